/*
 * Routes every text lookup in a fixed order: an installed function wins, otherwise the current
 * translator answers, and otherwise the text comes back unchanged. TranslateForm hands a window to
 * the current translator.
 */
#include "i18n/Translate.h"

#include "i18n/MLTranslator.h"

namespace {
std::function<QString(const QString&)>& installedFunction()
{
    // This is a function-local static, so it is constructed on first use.
    static std::function<QString(const QString&)> fn;
    return fn;
}
} // namespace

QString Translate(const QString& text)
{
    if (installedFunction())
        return installedFunction()(text);
    if (TMLTranslator* t = TMLTranslator::Current())
        return t->Lookup(text);
    return text;
}

void TranslateForm(QObject* form)
{
    if (TMLTranslator* t = TMLTranslator::Current(); t && form)
        t->TranslateOwner(form);
}

void SetTranslateFunction(std::function<QString(const QString&)> fn)
{
    installedFunction() = std::move(fn);
}
