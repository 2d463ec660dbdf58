/*
 * Turns the two device status messages into records. The MTR status is read from fixed byte
 * offsets as little-endian numbers. The emiTag status is split into fields whose first character
 * names the value and whose rest holds it. Unknown or missing fields keep the record's defaults,
 * and the date and time of day are joined only after all fields are read. The two kind tests work
 * on the device type text taken from the 'I' field.
 */
#include "chip/emit/EmitStatus.h"

#include "chip/ByteOrder.h"
#include "chip/emit/EmitDateTime.h"
#include "chip/emit/EmitEncodings.h"

#include <stdexcept>

using namespace emitenc;

TMTRStatusRec ParseMTRStatus(QByteArrayView msg)
{
    if (msg.isEmpty())
        throw std::runtime_error("empty MTR status");
    TMTRStatusRec s;
    s.MTRId = LittleEndian(msg, 6, 2);
    s.CurrentTime = msg.size() >= 14 ? MtrClock(msg.sliced(8, 6)) : 0.0;
    s.BatteryStatus = bytes::u8(msg, 16);
    s.RecentPackage = LittleEndian(msg, 17, 4);
    s.OldestPackage = LittleEndian(msg, 21, 4);
    s.CurrentSessionStart = LittleEndian(msg, 25, 4);
    for (int i = 0; i < 7; ++i)
        s.PrevSessionStart[std::size_t(i)] = LittleEndian(msg, 29 + 4 * i, 4);
    return s;
}

namespace {
double parseDate(const QByteArray& v)
{
    // Accepts only dd.mm.yyyy with dots at positions 2 and 5; anything else returns 0, which
    // ParseEmitagStatus replaces by today.
    if (v.size() != 10 || v[2] != '.' || v[5] != '.')
        return 0.0;
    qint32 d, m, y;
    if (!ParseInt(v.mid(0, 2), d) || !ParseInt(v.mid(3, 2), m) || !ParseInt(v.mid(6, 4), y))
        return 0.0;
    return emitdt::FromDate(QDate(y, m, d));
}
} // namespace

TEmitagStatusRec ParseEmitagStatus(const QByteArray& frame, double today)
{
    if (frame.isEmpty())
        throw std::runtime_error("empty emiTag status");
    TEmitagStatusRec s;
    for (const QByteArray& f : SplitFields(frame)) {
        if (f.isEmpty())
            continue;
        const QByteArray v = f.mid(1);
        switch (f[0]) {
        case 'I': {
            const qsizetype dash = v.indexOf('-');
            s.EmitagTyp = dash < 0 ? v : v.left(dash);
            // The version is searched in the whole field and taken from the 'V' up to the next
            // dash: the field "IECU-V2.1-x" gives type "ECU" and version "V2.1".
            const qsizetype ver = f.indexOf("-V");
            if (ver >= 0) {
                const qsizetype from = ver + 1;
                const qsizetype end = f.indexOf('-', from);
                s.SWVersion = end < 0 ? f.mid(from) : f.mid(from, end - from);
            }
            break;
        }
        case 'C': s.CodeNr = IntOr(v, -1); break;
        case 'Y': s.EmitagId = IntOr(v, -1); break;
        case 'X': s.XMode = IntOr(v, 7); break;
        case 'A': {
            const qsizetype first = v.indexOf('-');
            const qsizetype last = v.lastIndexOf('-');
            // Volt is the text before the first dash and percent the text after the last:
            // "A12-x-85" gives 12 and 85; with no dash the whole value is the volt and percent
            // stays -1.
            s.BatteryVolt = IntOr(first < 0 ? v : v.left(first), -1);
            s.BatteryPercent = last < 0 ? -1 : IntOr(v.mid(last + 1), -1);
            break;
        }
        case 'H':
            if (f.size() >= 5) {
                s.Loop1OK = f[1] == '0' || f[1] == '3';
                s.Loop2OK = f[2] == '0' || f[2] == '3';
                s.RadioOK = f[3] == '1';
                s.GprsOK = f[4] != '0';
            }
            break;
        case 'M': {
            s.Incidents = v;
            const qsizetype dash = v.indexOf('-');
            if (dash >= 0) {
                s.Incid1 = IntOr(v.left(dash), 1);
                s.IncidN = IntOr(v.mid(dash + 1), 1);
            }
            break;
        }
        case 'U': s.CurrentDate = parseDate(v); break;
        case 'W': s.CurrentTime = RunTimeOfDay(v); break;
        default: break;
        }
    }
    if (s.CurrentDate == 0.0)
        s.CurrentDate = today;
    // The sum is formed after the loop, so the 'U' and 'W' fields may arrive in either order.
    s.CurrentTime = s.CurrentDate + s.CurrentTime;
    return s;
}

bool EmitagIsECU(const TEmitagStatusRec& s)
{
    return s.EmitagTyp.contains("ECU") || s.EmitagTyp.contains("MTR");
}

bool EmitagIsETS(const TEmitagStatusRec& s)
{
    return s.EmitagTyp.contains("ETS") || s.EmitagTyp.contains("ECB");
}
