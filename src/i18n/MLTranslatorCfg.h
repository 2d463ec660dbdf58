#pragma once
// The override file of the translator: an INI file whose section "Overrides"
// maps a native text to the translation that replaces the language file's.

#include <QString>
#include <memory>

class IniFile;

class TMLTranslatorCfg {
public:
    TMLTranslatorCfg();
    ~TMLTranslatorCfg();

    void Open(const QString& AFileName);
    void Close();
    bool IsOpen() const { return MLIniFile != nullptr; }

    // The override for NativeStr; empty when there is none, NativeStr is
    // empty, the file is not open or cannot be read.
    QString Translate(const QString& NativeStr) const;
    // Writes the override, or removes it when TransStr is empty. Nothing for
    // an empty NativeStr; write errors are ignored.
    void SaveTranslation(const QString& NativeStr, const QString& TransStr);

    QString MLTRanslatorCfgFileName;

private:
    std::unique_ptr<IniFile> MLIniFile;
};
