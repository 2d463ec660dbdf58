#include "chip/emit/EmitTypes.h"

#include "i18n/Translate.h"

QString EmitTypeName(quint8 AType, bool ARadio)
{
    const char* name = "Unbekanntes Emit-Geraet";
    switch (AType) {
    case 0: name = ARadio ? "RS232" : "250 Reader"; break;
    case 1: name = "MTR"; break;
    case 2: name = "ETR"; break;
    case 3: name = "RTR"; break;
    case 4: name = "Online"; break;
    case 5: name = ARadio ? "ETS/ECB" : "ECU/MTR5"; break;
    default: break;
    }
    return Translate(QString::fromLatin1(name));
}

qint32 EmitBaudRate(quint8 AType)
{
    switch (AType) {
    case 0:
    case 1: return 9600;
    case 2:
    case 3: return 4800;
    case 5: return 115200;
    default: return 0;
    }
}
