#pragma once
// Command texts of the Emit devices; every byte goes out unchanged.

#include <QByteArray>

namespace emitcmd {

QByteArray GetStatusBinary();            // "/ST"            MTR
QByteArray GetStatus();                  // "/ST" CR LF      ECU/ETS
QByteArray ClearBinary();                // "/CL"            MTR
QByteArray Clear();                      // "/CL" CR LF      ECU/ETS
QByteArray ReadBackup(int n, int sel);   // "/QD", "/QF" n or "/QC" n, CR LF
QByteArray SetClockBinary(double now);   // "/SC" + 6 clock bytes
QByteArray SetClock(double now);         // "/SC" hh:nn:ss CR LF
QByteArray SpoolAll();                   // "/SP"
QByteArray SpoolBinary(qint32 pack);     // "/SB" + 4 package bytes
QByteArray GetMessageBinary(qint32 pack); // "/GB" + 4 package bytes
QByteArray SetCodeNr(qint32 n);          // "/CD" n CR LF
QByteArray SetXMode(qint32 n);           // "/PP" n CR LF
QByteArray Poll();                       // "?" CR           ETR/RTR
QByteArray Acknowledge();                // "+" CR           ETR/RTR

// Waits until the millisecond part of the clock lies in 101..179 and returns
// the time then; the clock commands are built for that moment.
double WaitForClockWindow();

} // namespace emitcmd
