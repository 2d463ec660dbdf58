#pragma once
// Date-time values as the card records and device clocks carry them: days
// since 30 December 1899 as a double, the fraction being the time of day;
// 0 means none.

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace emitdt {

// Whole days of a date (no time part).
double FromDate(const QDate& date);
// Fraction of a day for a time of day.
double FromTime(int h, int m, int s, int ms);
double FromDateTime(const QDateTime& dt);
double Now();
double Today();
// The local date-time a value stands for; invalid for 0.
QDateTime ToDateTime(double value);
// "YYYY-MM-DD hh:mm:ss", empty for 0.
QString Format(double value);

} // namespace emitdt
