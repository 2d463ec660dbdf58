#pragma once
// An INI file that behaves like the Windows profile API the settings were
// written for: section and key names without regard to case, Booleans as 0/1,
// Windows-1252 text, unknown sections and keys kept on write, and every read
// and write opening and closing the file (nothing is cached).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The text of an INI file held in memory: what IniFile parses and writes on
// every call. A section header that lost its closing bracket still opens
// that section, so a damaged line never takes the lines after it along.
class IniText {
public:
    IniText();
    ~IniText();
    IniText(const IniText&) = delete;
    IniText& operator=(const IniText&) = delete;

    // False when the bytes cannot be parsed; the text is then empty.
    bool load(const QByteArray& bytes);
    QByteArray save() const;

    // Null when the key is missing.
    QString value(const QString& section, const QString& key) const;
    bool hasSection(const QString& section) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // False, and nothing changed, for a name or value the file could not
    // hold on one line and read back as written.
    bool setValue(const QString& section, const QString& key, const QString& value);
    void removeKey(const QString& section, const QString& key);
    void removeSection(const QString& section);

private:
    struct Parser;
    std::unique_ptr<Parser> ini_;
};

// The file and reason of the last write that failed (for the operator).
QString LastIniWriteError();

// While one lives, writes to settings files are held in memory (reads see
// them) and each changed file is written once at Commit or at its end: many
// keys saved together, as on closing the window, cost one disk flush instead
// of one per key. One at a time, on the thread that does the settings work;
// a batch started inside another joins it.
class IniWriteBatch {
public:
    IniWriteBatch();
    ~IniWriteBatch();
    IniWriteBatch(const IniWriteBatch&) = delete;
    IniWriteBatch& operator=(const IniWriteBatch&) = delete;

    // Writes every changed file now; false (LastIniWriteError says why) when
    // one could not be written. A write refused while held is also reported here.
    bool Commit();

private:
    bool outer_ = false;
};

class IniFile {
public:
    explicit IniFile(QString path);

    const QString& FileName() const { return path_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;

    // Writes return false when the file could not be written.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    bool DeleteKey(const QString& section, const QString& key);
    bool EraseSection(const QString& section);
    // True while every write through this object has succeeded.
    bool WritesOk() const { return writesOk_; }

private:
    bool track(bool ok)
    {
        writesOk_ = writesOk_ && ok;
        return ok;
    }

    QString path_;
    bool writesOk_ = true;
};
