#pragma once
// Port names in the form for opening and for display.

#include <QString>

// "\\.\" in front of a name ending in a number of 10 or more (COM10 and up).
QString AddDevicePrefix(const QString& name);
// Drops a leading "\\.\".
QString RemoveDevicePrefix(const QString& name);
