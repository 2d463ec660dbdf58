#include "chip/PortNames.h"

namespace {
const QString kPrefix = QStringLiteral("\\\\.\\");
}

QString AddDevicePrefix(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('\\')))
        return name;
    qsizetype i = name.size();
    while (i > 0 && name[i - 1].isDigit())
        --i;
    const QString digits = name.mid(i);
    if (digits.isEmpty() || digits.toLongLong() < 10)
        return name;
    return kPrefix + name;
}

QString RemoveDevicePrefix(const QString& name)
{
    // The prefix is four characters long, hence mid(4).
    return name.startsWith(kPrefix) ? name.mid(4) : name;
}
