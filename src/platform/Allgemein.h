#pragma once
// Small byte-string and waiting helpers used by the drivers and dialogs.

#include <QByteArray>

// Bytes from 1-based position index through index + count - 1, cut at the end.
QByteArray AnsiCopy(const QByteArray& s, int index, int count);
// Removes count bytes starting at 1-based position index.
void AnsiDelete(QByteArray& s, int index, int count);
// Waits at least ms milliseconds while timers and posted messages keep running;
// callers must tolerate being re-entered meanwhile. 0 lets messages run once.
void DelayTicks(int ms);
void StartWaitCursor();
void StopWaitCursor();
