#pragma once
#include <QString>

// The current time of day in the system's long time format.
QString StationTimeOfDay();
