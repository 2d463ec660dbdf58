#pragma once
// The translator: reads the language file, translates the string properties
// of its owner window and the window's named descendants, and answers the
// global Translate while it lives.
//
// Start-up order: create it with the window as owner, SaveOwnerNative(),
// then SetLanguage(stored language); a false result ends the program.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class TMLTranslator : public QObject {
    Q_OBJECT
public:
    // AOwner: the window to translate (also the QObject parent); may be null.
    // AMLTRanslatorCfgFilename: override file, empty for none.
    // languageFileName: empty for LanguageFile::DefaultFileName().
    TMLTranslator(QObject* AOwner, const QString& AMLTRanslatorCfgFilename,
                  const QString& languageFileName = QString());
    ~TMLTranslator() override;

    // The translator that serves Translate and TranslateForm: the one created
    // last that still lives.
    static TMLTranslator* Current();

    quint8 Language() const { return FMLLanguage; }
    // Switches the language: the owner's texts return to German, the table of
    // the language is loaded and the owner translated again. False when the
    // language file cannot be read or holds a native text twice; LastError()
    // says which, and the owner then shows its German texts.
    bool SetLanguage(int ALanguage);
    QString LastError() const { return FLastError; }

    QString LanguageFileName() const { return FMLTransFileName; }
    // Trimmed, case-insensitive lookup; unknown texts come back trimmed with
    // the line-break escape turned into CR LF.
    QString Lookup(const QString& text) const;
    int TextCount() const { return int(FMLTextTable.size()); }

    void SaveOwnerNative();
    void RestoreOwnerNative();
    // The remembered native text of a property (name upper-cased); empty when none.
    QString FindOwnerNative(const QObject* C, const QString& AName) const;

    // The owner and every named descendant (translators excepted).
    void TranslateOwner(QObject* AOwner);
    // One object; nothing for an object without a name.
    void TranslateComponent(QObject* C);

    // The language names of the file's header; "Native", "Deutsch", "English"
    // when the file is missing or its header is not one.
    QStringList LanguageList;
    bool AllowMLTranslatorCfg = false;
    QString MLTRanslatorCfgFilename;

private:
    void LoadLanguageList();
    bool LoadTextTable(QString* error);
    void translateObject(QObject* C);

    QPointer<QObject> FOwner;
    quint8 FMLLanguage = 1;
    QString FMLTransFileName;
    QHash<QString, QString> FMLTextTable;
    QHash<QString, QString> FMLOwnerNative;
    QString FLastError;
};
