/*
 * Decodes raw station data blocks into TPostenDaten and the flags the driver takes over, without
 * touching driver state. Dates are days since 1899-12-30 and times are fractions of a day, so a
 * timestamp is their sum. DecodePostenDaten reads model and configuration from block 0 and the
 * operating period from block 7, and the two text functions map the hardware word read there to
 * names.
 */
#include "chip/si/SiPostenDaten.h"

#include "chip/ByteOrder.h"

#include <QDate>
#include <cmath>

namespace si {

namespace {

const QDate kEpoch(1899, 12, 30);

quint8 byteOf(const QByteArray& block, int i)
{
    return bytes::u8(block, i);
}

// Day of the week with Sunday = 1 ... Saturday = 7.
int dayOfWeek(double date)
{
    const qint64 n = qint64(std::floor(date));
    return int(((n + 6) % 7 + 7) % 7) + 1;
}

} // namespace

// Years above 90 are taken as 19yy and the rest as 20yy, so 24 gives 2024 and 95 gives 1995. An
// impossible date such as month 13 falls back to 1900-01-01, which is day 2.
double SiDate(quint8 yy, quint8 mm, quint8 dd)
{
    if (yy == 0 && mm == 0 && dd == 0)
        return 0;
    const int year = yy > 90 ? 1900 + yy : 2000 + yy;
    QDate d(year, mm, dd);
    if (!d.isValid())
        d = QDate(1900, 1, 1);
    return double(kEpoch.daysTo(d));
}

// H and L form seconds within a half day, and bit 0 of t adds 12 hours: t = 1, H = 0x38, L = 0x40
// give 14400 s, so 16 h and 0.6667. A result of 24 hours or more yields 0.
double SiTimeOfDay(quint8 t, quint8 h, quint8 l)
{
    const int s = h * 256 + l;
    const int hours = s / 3600 + ((t & 1) ? 12 : 0);
    const int minutes = (s % 3600) / 60;
    const int seconds = s % 60;
    if (hours >= 24)
        return 0;
    return (hours * 3600 + minutes * 60 + seconds) / 86400.0;
}

// Before version 270 the day offset is bits 1 to 7 of t; from 270 on it is bits 1 to 3 plus 7
// times bits 4 and 5, so t = 0x26 gives 3 + 7 * 2 = 17. The weekday adjustment subtracts
// dayOfWeek(date) - 1, leaving a Sunday date unchanged.
double SiStationTime(quint8 t, quint8 h, quint8 l, double date, qint32 bsfVersion, bool weekdayAdjust)
{
    int offset;
    if (bsfVersion < 270) {
        offset = ((t - (t & 1)) >> 1) % 128;
    } else {
        offset = ((t >> 1) & 0x07) + 7 * ((t >> 4) & 0x03);
        if (weekdayAdjust)
            offset += 1 - dayOfWeek(date);
    }
    return SiTimeOfDay(t, h, l) + date + offset;
}

// Ids 50 to 52, also with 64, 128 or 192 added, map to 50 to 52, so 115 gives 51; any other id
// from 50 up gives 2.
quint8 MapModeId(quint8 id)
{
    if (id < 50)
        return id;
    for (int k = 0; k <= 3; ++k)
        for (int v = 50; v <= 52; ++v)
            if (id == 64 * k + v)
                return quint8(v);
    return 2;
}

// Block 0 is decoded only when it was read; otherwise the driver's bsfVersion passes through.
// Fields of the record that a branch does not write keep the values they had.
StationFlags DecodePostenDaten(TPostenDaten& d, qint32 bsfVersion)
{
    StationFlags f;
    f.BSFVersion = bsfVersion;
    const bool ext = d.IsBS7Posten;
    const QByteArray& b0 = d.OrgDaten[0];
    const QByteArray& b7 = d.OrgDaten[7];
    if (!b0.isEmpty()) {
        d.SoftVersion = QString::fromLatin1(b0.mid(5, 3));
        bool ok = false;
        const int v = d.SoftVersion.toInt(&ok);
        // A version field that is not a number counts as 500 for extended and 270 for legacy
        // stations.
        f.BSFVersion = ok ? v : (ext ? 500 : 270);
        d.Boardnumber = ext ? qint32(bytes::readU32be(b0, 0)) : qint32(bytes::readU16be(b0, 0));
        d.ProdDate = SiDate(byteOf(b0, 8), byteOf(b0, 9), byteOf(b0, 10));
        d.Cfg1 = byteOf(b0, 11) & 0x7F;
        d.CfgValid = byteOf(b0, 11) & 0x80;
        d.ActiveOn = d.Cfg1 & 0x10;
        d.RSPower = d.Cfg1 & 0x08;
        d.ExtTimer = d.Cfg1 & 0x04;
        d.RFModule = d.Cfg1 & 0x02;
        d.RTClock = d.Cfg1 & 0x01;
        d.Cfg0 = byteOf(b0, 12);
        d.BoardVersionAlt = d.Cfg0 & 0x0F;
        d.BMS = byteOf(b0, 13);
        d.HWCfg = bytes::readU16be(b0, 11);
        d.Is192ExtMode = !d.OrgDaten[3].isEmpty() && byteOf(d.OrgDaten[3], 3) == 0xFF;
        f.IsBSF192ExtMode = d.Is192ExtMode;
        if (ext) {
            d.BAckupPointer = qint32((quint32(byteOf(d.OrgDaten[1], 12)) << 24) | (quint32(byteOf(d.OrgDaten[1], 13)) << 16)
                                     | (quint32(byteOf(d.OrgDaten[2], 1)) << 8) | byteOf(d.OrgDaten[2], 2));
            d.IsBackupOverflow = byteOf(d.OrgDaten[3], 13) != 0;
        }
    }

    TPostenwPeriod& w = d.wPeriod;
    w.IsValid = false;
    // The period is invalid only when block 7 reaches byte 15 and bytes 8 to 15 are all 0xFF.
    for (int i = 8; i <= 15; ++i)
        if (byteOf(b7, i) != 0xFF || i >= b7.size())
            w.IsValid = true;
    w.SC = byteOf(b7, 0);
    w.SCTraining = w.SC & 0x20;
    if (w.IsValid) {
        quint8 mode = byteOf(b7, 1);
        if (mode == 6)
            mode = 7;
        w.ModeId = MapModeId(mode);
        w.CodeNr = byteOf(b7, 2);
        const quint8 s = byteOf(b7, 3);
        w.SignalOpt = (s & 0x31) == 0x31;
        w.SignalAkust = (s & 0x34) == 0x34;
        const quint8 p = byteOf(b7, 4);
        w.CPCAutoSend = p & 0x02;
        w.CPCPAssword = p & 0x10;
        w.CPCExtendedProtocol = p & 0x01;
        const auto t = [&](int i) { return byteOf(b7, i); };
        // Extended periods carry no date and are relative to day 0, a Saturday, so the weekday
        // adjustment subtracts 6 days.
        if (ext) {
            w.Weckzeit = SiStationTime(t(8), t(9), t(10), 0, f.BSFVersion, true);
            w.EndeZeit = SiStationTime(t(11), t(12), t(13), 0, f.BSFVersion, true);
        } else {
            const double date = SiDate(t(5), t(6), t(7));
            // In training, the wake time has no day offset, and the end time counts from the wake
            // day without the weekday adjustment.
            if (w.SCTraining) {
                w.Weckzeit = date + SiTimeOfDay(t(8), t(9), t(10));
                w.EndeZeit = SiStationTime(t(11), t(12), t(13), std::floor(w.Weckzeit), f.BSFVersion, false);
            } else {
                w.Weckzeit = SiStationTime(t(8), t(9), t(10), date, f.BSFVersion, true);
                w.EndeZeit = SiStationTime(t(11), t(12), t(13), date, f.BSFVersion, true);
            }
        }
    } else {
        // Without a period, the configuration HWFunctionText names as the SRR dongle gets mode 20
        // and autosend, any other mode 2.
        const bool dongle = d.HWCfg == 0x6F21;
        w.ModeId = dongle ? 20 : 2;
        w.CodeNr = 0;
        w.CPCAutoSend = dongle;
    }
    f.IsExtended = w.CPCExtendedProtocol;
    f.IsAutoSend = w.CPCAutoSend;
    return f;
}

// Legacy stations are named only by the mode given and extended ones by HWCfg, where 0x9198 counts
// as a master station when its valid period is in mode 5 or 11. Texts are untranslated;
// GetHWFunction translates them.
QString HWFunctionText(char AProgMSMode, const TPostenDaten& d)
{
    if (!d.IsBS7Posten)
        return AProgMSMode == 'M' ? QStringLiteral("Master-Station") : QStringLiteral("Normale Station");
    switch (d.HWCfg) {
    case 0x6F21: return QStringLiteral("SRR Dongle");
    case 0x8188: return QStringLiteral("SI-Master");
    case 0x8197:
    case 0x8198: return QStringLiteral("Normale Station");
    case 0x898A: return QStringLiteral("UFO Reader SI-GOLF");
    case 0x898B: return QStringLiteral("UFO Reader SportIdent");
    case 0x90F1: return QStringLiteral("SI-Point");
    case 0x9197: return QStringLiteral("Master-Station");
    case 0x9198:
        return d.wPeriod.IsValid && (d.wPeriod.ModeId == 5 || d.wPeriod.ModeId == 11) ? QStringLiteral("Master-Station")
                                                                                       : QStringLiteral("SRR Station");
    case 0x9597: return QStringLiteral("Zeitnahme");
    case 0x9D9A: return QStringLiteral("Beacon Large");
    case 0xB197: return QStringLiteral("Thermo-Drucker");
    case 0xC99D: return QStringLiteral("GSM SRR");
    case 0xCD9B: return QStringLiteral("Beacon Small");
    case 0xDC9C: return QStringLiteral("GSM RFID");
    default: return QStringLiteral("Unbekanntes SI-Geraet");
    }
}

QString HWNameText(const TPostenDaten& d)
{
    const QString generic = QStringLiteral("BSF") + QString::number(d.BoardVersionAlt);
    if (!d.IsBS7Posten)
        return generic;
    switch (d.HWCfg) {
    case 0x6F21: return QStringLiteral("SIMSRR");
    case 0x8188: return QStringLiteral("BS8-M");
    case 0x8197: return QStringLiteral("BSF7");
    case 0x8198: return QStringLiteral("BSF8");
    case 0x898A:
    case 0x898B: return QStringLiteral("BS10");
    case 0x90F1: return QStringLiteral("SI-P");
    case 0x9197: return QStringLiteral("BSM7");
    case 0x9198:
        return d.wPeriod.IsValid && (d.wPeriod.ModeId == 5 || d.wPeriod.ModeId == 11) ? QStringLiteral("BSM8")
                                                                                       : QStringLiteral("BSF8-SRR");
    case 0x9597: return QStringLiteral("BS7-S");
    case 0x9D9A: return QStringLiteral("BS11");
    case 0xB197: return QStringLiteral("BS7-P");
    case 0xC99D: return QStringLiteral("BS12");
    case 0xCD9B: return QStringLiteral("BS11");
    case 0xDC9C: return QStringLiteral("BS12");
    default: return generic;
    }
}

} // namespace si
