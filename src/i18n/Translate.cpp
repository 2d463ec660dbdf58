#include "i18n/Translate.h"

namespace {
std::function<QString(const QString&)>& current()
{
    static std::function<QString(const QString&)> fn;
    return fn;
}
} // namespace

QString Translate(const QString& text)
{
    if (current())
        return current()(text);
    QString s = text;
    s.replace(QLatin1String("\\\\n"), QLatin1String("\n"));
    return s;
}

void SetTranslateFunction(std::function<QString(const QString&)> fn)
{
    current() = std::move(fn);
}
