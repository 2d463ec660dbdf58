#pragma once
// Serial devices added by path on the command line (virtual ports such as a
// simulator's pty). They count as serial ports and appear in the device list.

#include <QString>
#include <QStringList>

void AddPortPath(const QString& path);
QStringList AddedPortPaths();
bool IsAddedPortPath(const QString& name);
// Forgets every added path (tests).
void ClearAddedPortPaths();
