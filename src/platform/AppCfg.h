#pragma once
// The application configuration: where the program and its settings live,
// and the general settings (language, UI font) of section "General".
// One instance per process, created early in start-up and kept to the end:
//     SetAppName("Varnel");
//     auto cfg = TUWPAppCfg::Create<TVNWindowsAppCfg>();

#include <QString>
#include <memory>

class IniFile;

// The process-wide application name; it names the last folder of the
// settings path. The main window sets it before the configuration exists.
void SetAppName(const QString& name);
QString AppName();

// The help file assigned by AssignHelpFile (the application's help file).
QString ApplicationHelpFile();

class TUWPAppCfg {
public:
    virtual ~TUWPAppCfg();

    // Builds the object and runs the creation steps: folders found and
    // created, section General read. programFile: the program file's full
    // name (empty for the running program); it names the INI file.
    template <class T = TUWPAppCfg>
    static std::unique_ptr<T> Create(const QString& programFile = QString())
    {
        std::unique_ptr<T> cfg(new T());
        cfg->AfterCreate(programFile);
        return cfg;
    }

    QString GetAppVerz() const;
    QString GetAppSettingsDefaultVerz() const;
    QString GetAppSettingsVerz() const;
    QString GetAppSettingsSubVerz(const QString& ASubVerz) const;
    void CheckAppSettingsSubFolders() const;
    QString GetIniDateiName() const;
    // Read or write section General; false when the file cannot be written.
    void ReadAppCfg();
    bool WriteAppCfg();
    // Sets the application's help file for the current language; false when
    // that file is missing and the language-3 name was taken instead.
    bool AssignHelpFile();
    QString HelpFileName(int language) const;

    virtual void LoadFromIni(const IniFile& ini);
    virtual void SaveToIni(IniFile& ini);

    QString AppInstallVerz;
    bool AppIsAddon = false;
    bool VerzRegKeyFound = false;
    QString AppSettingsVerz;
    qint32 Sprache = 3;
    bool UseWindowsFont = false;

protected:
    TUWPAppCfg();

private:
    void AfterCreate(const QString& programFile);
    QString programFile_;
};

// The station's configuration object; it changes nothing of the base.
class TVNWindowsAppCfg : public TUWPAppCfg {
protected:
    TVNWindowsAppCfg() = default;
    friend class TUWPAppCfg;
};
