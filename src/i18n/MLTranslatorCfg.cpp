/*
 * Keeps an optional INI file of translation overrides: Open creates the file object, Translate
 * reads the entry for the trimmed native text from the Overrides section, and SaveTranslation
 * writes or deletes it. Both return without effect while no file is open.
 */
#include "i18n/MLTranslatorCfg.h"

#include "i18n/LanguageFile.h"
#include "platform/IniFile.h"

namespace {
const QString OverridesSection = QStringLiteral("Overrides");
}

TMLTranslatorCfg::TMLTranslatorCfg() = default;
TMLTranslatorCfg::~TMLTranslatorCfg() = default;

void TMLTranslatorCfg::Open(const QString& AFileName)
{
    MLTRanslatorCfgFileName = AFileName;
    // Replaces any file opened before; the old object is destroyed when the pointer is reassigned.
    MLIniFile = std::make_unique<IniFile>(AFileName);
}

void TMLTranslatorCfg::Close()
{
    MLIniFile.reset();
}

QString TMLTranslatorCfg::Translate(const QString& NativeStr) const
{
    const QString key = LanguageFile::TrimBlanks(NativeStr);
    if (key.isEmpty() || !MLIniFile)
        return {};
    return MLIniFile->ReadString(OverridesSection, key, QString());
}

void TMLTranslatorCfg::SaveTranslation(const QString& NativeStr, const QString& TransStr)
{
    const QString key = LanguageFile::TrimBlanks(NativeStr);
    if (key.isEmpty() || !MLIniFile)
        return;
    if (TransStr.isEmpty())
        MLIniFile->DeleteKey(OverridesSection, key);
    else
        MLIniFile->WriteString(OverridesSection, key, TransStr);
}
