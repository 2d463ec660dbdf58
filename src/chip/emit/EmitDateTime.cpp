/*
 * Converts through whole days counted from kEpoch plus the milliseconds of the day divided by
 * kMsPerDay. Invalid dates become 0, and ToDateTime turns 0, non-finite or out-of-range values
 * into an invalid QDateTime.
 */
#include "chip/emit/EmitDateTime.h"

#include <cmath>

namespace emitdt {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

double FromDate(const QDate& date)
{
    return date.isValid() ? double(kEpoch.daysTo(date)) : 0.0;
}

double FromTime(int h, int m, int s, int ms)
{
    // 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    return (((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms) / kMsPerDay;
}

double FromDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return 0.0;
    return FromDate(dt.date()) + dt.time().msecsSinceStartOfDay() / kMsPerDay;
}

double Now()
{
    return FromDateTime(QDateTime::currentDateTime());
}

double Today()
{
    return FromDate(QDate::currentDate());
}

QDateTime ToDateTime(double value)
{
    // Values beyond 3e6 days are refused before the day count is converted to qint64.
    if (value == 0.0 || !std::isfinite(value) || std::fabs(value) > 3e6)
        return {};
    const double days = std::floor(value);
    // Rounded to the millisecond: the double cannot hold the value exactly.
    qint64 ms = qint64(std::llround((value - days) * kMsPerDay));
    qint64 d = qint64(days);
    // Rounding can reach a whole day: a fraction of 0.9999999999 gives 86400000 ms, which is
    // carried over as midnight of the next day.
    if (ms >= qint64(kMsPerDay)) {
        ms -= qint64(kMsPerDay);
        ++d;
    }
    return QDateTime(kEpoch.addDays(d), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString Format(double value)
{
    const QDateTime dt = ToDateTime(value);
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace emitdt
