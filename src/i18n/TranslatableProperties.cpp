#include "i18n/TranslatableProperties.h"

#include "i18n/MLTranslator.h"

#include <QObject>
#include <QStringList>

namespace TranslatableProperties {

namespace {
// Captions are what gets translated; names, geometry, keys and secrets are not.
constexpr const char* NeverTranslated[] = {
    "NAME",     "ITEMNAME",     "FIELD",       "LOOKUP",      "VERSION", "KEYTIP",
    "GROUPS",   "APPLICATION",  "TOUCH",       "ACTION",      "HELPKEYWORD", "PADDING",
    "MARGINS",  "POPUPMENU",    "POSITION",    "ROTATION",    "SCALE",   "SIZE",
    "FOCUSCONTROL", "TEXTSETTINGS", "PROFILETYPE", "GROUP",   "PASSWORD", "ALLOWEDADAPTERS",
};
// Qt exposes whole documents and style code as string properties too; a
// memo's contents were never a caption, so they are left alone.
constexpr const char* ContentProperties[] = {"html", "markdown", "plainText", "styleSheet", "inputMask"};
} // namespace

bool IsTranslatable(const char* propertyName)
{
    const QByteArray upper = QByteArray(propertyName).toUpper();
    for (const char* f : NeverTranslated)
        if (upper.contains(f))
            return false;
    for (const char* c : ContentProperties)
        if (qstrcmp(propertyName, c) == 0)
            return false;
    return true;
}

bool IsInputField(const QObject* object)
{
    return object->inherits("QLineEdit") || object->inherits("QAbstractSpinBox");
}

QList<QMetaProperty> StringProperties(const QObject* object)
{
    QList<QMetaProperty> result;
    const QMetaObject* mo = object->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (p.metaType().id() != QMetaType::QString || !p.isWritable() || !IsTranslatable(p.name()))
            continue;
        // What the operator typed into an edit field (station name, password)
        // is data, not a caption: translating it would change what is saved.
        if (IsInputField(object) && qstrcmp(p.name(), "text") == 0)
            continue;
        result << p;
    }
    return result;
}

QList<QObject*> OwnedComponents(QObject* owner)
{
    QList<QObject*> result;
    if (!owner)
        return result;
    result << owner;
    const QList<QObject*> all = owner->findChildren<QObject*>();
    for (QObject* o : all) {
        const QString name = o->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || qobject_cast<TMLTranslator*>(o))
            continue;
        result << o;
    }
    return result;
}

QString ComponentKey(const QObject* owner, const QObject* component)
{
    if (component == owner)
        return owner->objectName();
    QStringList steps;
    for (const QObject* o = component; o && o != owner; o = o->parent()) {
        if (!o->objectName().isEmpty())
            steps.prepend(o->objectName());
        else
            steps.prepend(QLatin1Char('#') + QString::number(o->parent() ? o->parent()->children().indexOf(const_cast<QObject*>(o)) : -1));
    }
    return steps.join(QLatin1Char('/'));
}

} // namespace TranslatableProperties
