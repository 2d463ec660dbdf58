#include "station/TimeOfDay.h"

#include <QLocale>
#include <QTime>

QString StationTimeOfDay()
{
    // The long format without the time zone Qt adds to it ("HH:mm:ss").
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return QTime::currentTime().toString(format.trimmed());
}
