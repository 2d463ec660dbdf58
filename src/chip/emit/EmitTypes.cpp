/*
 * Maps each Emit device type to a translated display name and a serial baud rate. Any other value
 * gets a generic name and baud rate 0, and the radio flag changes only the 250 reader and emiTag
 * names.
 */
#include "chip/emit/EmitTypes.h"

#include "i18n/Translate.h"

QString EmitTypeName(quint8 AType, bool ARadio)
{
    const char* name = "Unbekanntes Emit-Geraet";
    switch (AType) {
    case Emit250Reader: name = ARadio ? "RS232" : "250 Reader"; break;
    case EmitMTR: name = "MTR"; break;
    case EmitETR: name = "ETR"; break;
    case EmitRTR: name = "RTR"; break;
    case EmitOnline: name = "Online"; break;
    case EmitEmitag: name = ARadio ? "ETS/ECB" : "ECU/MTR5"; break;
    default: break;
    }
    return Translate(QString::fromLatin1(name));
}

qint32 EmitBaudRate(quint8 AType)
{
    switch (AType) {
    case Emit250Reader:
    case EmitMTR: return 9600;
    case EmitETR:
    case EmitRTR: return 4800;
    case EmitEmitag: return 115200;
    default: return 0;
    }
}
