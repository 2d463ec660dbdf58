#pragma once
// Emit device types and their display names.

#include <QString>
#include <QtGlobal>

enum EmitDeviceType : quint8 {
    Emit250Reader = 0,
    EmitMTR = 1,
    EmitETR = 2,
    EmitRTR = 3,
    EmitOnline = 4,
    EmitEmitag = 5, // ECU, MTR5, ETS, ECB
};

// Display name of a device type; ARadio selects the radio-control names.
QString EmitTypeName(quint8 AType, bool ARadio);

// Baud rate of a device type; 0 when the type leaves the port unchanged.
qint32 EmitBaudRate(quint8 AType);
