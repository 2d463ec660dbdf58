#pragma once
// A process's memory figures from /proc/PID/status.

#include <QtGlobal>

// The value of a kB line such as "VmRSS" or "VmHWM" of process pid (0: this
// one); -1 when not there.
long ProcStatusKb(qint64 pid, const char* key);
