/*
 * TMLTranslator tracks the live translator created last, loads the language names when it is built
 * and loads the text table in SetLanguage. SetLanguage freezes the owner's painting, restores each
 * string property to its saved native value, reloads the table and translates the owner's
 * components again. Entries from TMLTranslatorCfg take precedence over the file's column. Native
 * values are keyed by component key, the broken-bar separator and the upper-cased property name.
 * SaveOwnerNative must therefore run before the first SetLanguage, or RestoreOwnerNative has
 * nothing to restore.
 */
#include "i18n/MLTranslator.h"

#include "i18n/LanguageFile.h"
#include "i18n/MLTranslatorCfg.h"
#include "i18n/TranslatableProperties.h"

#include <QMetaProperty>

namespace {
// The constructor sets this pointer. The destructor clears it only while it still points to
// itself, so destroying an older translator leaves a newer one current.
TMLTranslator*& current()
{
    static TMLTranslator* t = nullptr;
    return t;
}

const QString Separator = QString(QChar(LanguageFile::FieldEnd));

// Freezes painting of a widget owner while its texts change, without the core
// knowing about widgets: QWidget exposes updatesEnabled and repaint() by name.
class PaintFreeze {
public:
    explicit PaintFreeze(QObject* owner) : owner_(owner)
    {
        // Only owners with an updatesEnabled property are frozen; for other owners active_ stays
        // false and the destructor does nothing.
        if (owner_ && owner_->metaObject()->indexOfProperty("updatesEnabled") >= 0) {
            wasEnabled_ = owner_->property("updatesEnabled").toBool();
            owner_->setProperty("updatesEnabled", false);
            active_ = true;
        }
    }
    ~PaintFreeze()
    {
        if (!active_ || !owner_)
            return;
        // The earlier value is restored rather than true, so an owner that was already frozen
        // stays frozen. The repaint runs only if the owner has that method.
        owner_->setProperty("updatesEnabled", wasEnabled_);
        if (owner_->metaObject()->indexOfMethod("repaint()") >= 0)
            QMetaObject::invokeMethod(owner_, "repaint", Qt::DirectConnection);
    }

private:
    // Holding a QPointer means an owner destroyed during the freeze is not touched.
    QPointer<QObject> owner_;
    bool wasEnabled_ = true;
    bool active_ = false;
};
} // namespace

TMLTranslator::TMLTranslator(QObject* AOwner, const QString& AMLTRanslatorCfgFilename,
                             const QString& languageFileName)
    : QObject(AOwner), FOwner(AOwner)
{
    AllowMLTranslatorCfg = !AMLTRanslatorCfgFilename.isEmpty();
    MLTRanslatorCfgFilename = AMLTRanslatorCfgFilename;
    FMLTransFileName = languageFileName.isEmpty() ? LanguageFile::DefaultFileName() : languageFileName;
    LoadLanguageList();
    current() = this;
}

TMLTranslator::~TMLTranslator()
{
    if (current() == this)
        current() = nullptr;
}

TMLTranslator* TMLTranslator::Current()
{
    return current();
}

void TMLTranslator::LoadLanguageList()
{
    LanguageList.clear();
    QStringList lines;
    if (LanguageFile::ReadLines(FMLTransFileName, lines, nullptr))
        LanguageList = LanguageFile::Languages(lines);
    if (!LanguageList.isEmpty())
        return;
    LanguageList = {QStringLiteral("Native"), QStringLiteral("Deutsch"), QStringLiteral("English")};
    // Language 3 is selected from the fallback list.
    FMLLanguage = 3;
}

bool TMLTranslator::LoadTextTable(QString* error)
{
    FMLTextTable.clear();
    // Language 1 is the native one: the table stays empty, so Lookup returns texts only trimmed.
    if (FMLLanguage == 1)
        return true;
    TMLTranslatorCfg overrides;
    // If no override file is open, the replacement returns empty and the file's column is used.
    if (AllowMLTranslatorCfg)
        overrides.Open(MLTRanslatorCfgFilename);
    QStringList lines;
    if (!LanguageFile::ReadLines(FMLTransFileName, lines, error))
        return false;
    int duplicate = 0;
    const auto replacement = [&](const QString& native) {
        return overrides.IsOpen() ? overrides.Translate(native) : QString();
    };
    if (!LanguageFile::TextTable(lines, FMLLanguage, FMLTextTable, &duplicate, replacement)) {
        if (error)
            *error = QStringLiteral("The language file %1 holds the text \"%2\" twice (line %3)")
                         .arg(FMLTransFileName, LanguageFile::TrimBlanks(LanguageFile::Field(lines.at(duplicate - 1), 1)))
                         .arg(duplicate);
        return false;
    }
    return true;
}

bool TMLTranslator::SetLanguage(int ALanguage)
{
    FMLLanguage = quint8(ALanguage);
    FLastError.clear();
    // The freeze lasts until return, covering both the failure and the success path, and repaints
    // once at the end.
    PaintFreeze freeze(FOwner);
    // Restoring before loading means a failed load leaves the owner showing its native texts.
    RestoreOwnerNative();
    if (!LoadTextTable(&FLastError))
        return false;
    TranslateOwner(FOwner);
    return true;
}

QString TMLTranslator::Lookup(const QString& text) const
{
    const QString trimmed = LanguageFile::TrimBlanks(text);
    const auto it = FMLTextTable.constFind(trimmed.toUpper());
    if (it != FMLTextTable.constEnd())
        return it.value();
    // Unknown text comes back trimmed with its escapes expanded, for example " Save " becomes
    // "Save".
    return LanguageFile::ExpandLineBreaks(trimmed);
}

void TMLTranslator::translateObject(QObject* C)
{
    for (const QMetaProperty& p : TranslatableProperties::StringProperties(C)) {
        const QString value = p.read(C).toString();
        if (value.isEmpty() || value == QLatin1String("-"))
            continue;
        QString text = value;
        // Tabs are removed before the lookup. A value with a tab and no translation still differs
        // from its original, so it is written back without tabs.
        text.remove(QLatin1Char('\t'));
        const QString translated = Lookup(text);
        if (translated != value)
            p.write(C, translated);
    }
}

void TMLTranslator::TranslateComponent(QObject* C)
{
    // Objects without a name are not translated.
    if (C && !C->objectName().isEmpty())
        translateObject(C);
}

void TMLTranslator::TranslateOwner(QObject* AOwner)
{
    for (QObject* c : TranslatableProperties::OwnedComponents(AOwner))
        translateObject(c);
}

void TMLTranslator::SaveOwnerNative()
{
    FMLOwnerNative.clear();
    for (QObject* c : TranslatableProperties::OwnedComponents(FOwner)) {
        const QString prefix = TranslatableProperties::ComponentKey(FOwner, c) + Separator;
        for (const QMetaProperty& p : TranslatableProperties::StringProperties(c)) {
            const QString value = p.read(c).toString();
            // The same values are skipped here as in translateObject, so only translatable texts
            // are remembered.
            if (!value.isEmpty() && value != QLatin1String("-"))
                FMLOwnerNative.insert(prefix + QString::fromLatin1(p.name()).toUpper(), value);
        }
    }
}

void TMLTranslator::RestoreOwnerNative()
{
    for (QObject* c : TranslatableProperties::OwnedComponents(FOwner)) {
        for (const QMetaProperty& p : TranslatableProperties::StringProperties(c)) {
            const QString native = FindOwnerNative(c, QString::fromLatin1(p.name()).toUpper());
            // A property is written only when a native value is stored and the current value
            // differs from it.
            if (!native.isEmpty() && p.read(c).toString() != native)
                p.write(c, native);
        }
    }
}

QString TMLTranslator::FindOwnerNative(const QObject* C, const QString& AName) const
{
    if (!C)
        return {};
    // The key is built the same way as in SaveOwnerNative; a null object gives an empty result.
    return FMLOwnerNative.value(TranslatableProperties::ComponentKey(FOwner, C) + Separator + AName);
}
