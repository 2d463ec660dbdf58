#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>
#include <QStringConverter>

#include <SimpleIni.h>

#include <functional>

namespace {

QByteArray toAnsi(const QString& s)
{
    QStringEncoder enc("windows-1252");
    if (!enc.isValid())
        return s.toLatin1();
    QByteArray bytes = enc.encode(s);
    return bytes;
}

QString fromAnsi(const char* s)
{
    if (!s)
        return {};
    QStringDecoder dec("windows-1252");
    if (!dec.isValid())
        return QString::fromLatin1(s);
    return dec.decode(QByteArrayView(s));
}

// Settings files are small; a larger file is not read (nor overwritten).
constexpr qint64 MaxIniSize = 16 * 1024 * 1024;

enum class LoadResult { Loaded, Missing, Failed };

// Why the last write that failed did so (all settings work is on one thread).
QString lastWriteError;

// Reads the whole file into a fresh parser.
LoadResult loadIniFile(const QString& path, CSimpleIniA& ini)
{
    QFile f(path);
    if (!f.exists())
        return LoadResult::Missing;
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxIniSize)
        return LoadResult::Failed;
    const QByteArray data = f.read(MaxIniSize + 1);
    if (data.size() > MaxIniSize || f.error() != QFileDevice::NoError)
        return LoadResult::Failed;
    return ini.LoadData(data.constData(), size_t(data.size())) >= 0 ? LoadResult::Loaded : LoadResult::Failed;
}

// A missing or unreadable file reads as empty.
bool loadIni(const QString& path, CSimpleIniA& ini)
{
    return loadIniFile(path, ini) == LoadResult::Loaded;
}

bool saveIni(const QString& path, CSimpleIniA& ini)
{
    std::string out;
    if (ini.Save(out, false) < 0) {
        lastWriteError = QStringLiteral("%1: cannot format the settings").arg(path);
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        lastWriteError = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    // The file holds the station password in clear text: only its owner may
    // read it, also when an older copy was readable by others (the saved file
    // would otherwise inherit that mode).
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(out.data(), qint64(out.size())) != qint64(out.size()) || !f.commit()) {
        // A full disk shows here: the old file stays as it was.
        lastWriteError = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool modify(const QString& path, const std::function<void(CSimpleIniA&)>& change)
{
    CSimpleIniA ini(false, false, false);
    // A file that exists but cannot be read is left alone rather than
    // replaced by one holding only this change.
    if (loadIniFile(path, ini) == LoadResult::Failed) {
        lastWriteError = QStringLiteral("%1: cannot be read, left as it is").arg(path);
        return false;
    }
    change(ini);
    // key=value without blanks, as the profile API writes it.
    ini.SetSpaces(false);
    return saveIni(path, ini);
}

bool parseInt(QString text, int& value)
{
    text = text.trimmed();
    bool ok = false;
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toInt(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok;
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    CSimpleIniA ini(false, false, false);
    if (!loadIni(path_, ini))
        return def;
    const char* v = ini.GetValue(toAnsi(section).constData(), toAnsi(key).constData(), nullptr);
    if (!v)
        return def;
    QString s = fromAnsi(v);
    // The profile API strips one pair of surrounding quotes.
    if (s.size() >= 2 && ((s.startsWith('"') && s.endsWith('"')) || (s.startsWith('\'') && s.endsWith('\''))))
        s = s.mid(1, s.size() - 2);
    return s;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    int value = def;
    if (!parseInt(ReadString(section, key, QString()), value))
        return def;
    return value;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const QString& section) const
{
    CSimpleIniA ini(false, false, false);
    if (!loadIni(path_, ini))
        return false;
    return ini.GetSection(toAnsi(section).constData()) != nullptr;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    CSimpleIniA ini(false, false, false);
    if (!loadIni(path_, ini))
        return false;
    return ini.GetValue(toAnsi(section).constData(), toAnsi(key).constData(), nullptr) != nullptr;
}

QStringList IniFile::ReadSections() const
{
    CSimpleIniA ini(false, false, false);
    QStringList result;
    if (!loadIni(path_, ini))
        return result;
    CSimpleIniA::TNamesDepend names;
    ini.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& n : names)
        result << fromAnsi(n.pItem);
    return result;
}

QStringList IniFile::ReadSection(const QString& section) const
{
    CSimpleIniA ini(false, false, false);
    QStringList result;
    if (!loadIni(path_, ini))
        return result;
    CSimpleIniA::TNamesDepend names;
    ini.GetAllKeys(toAnsi(section).constData(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& n : names)
        result << fromAnsi(n.pItem);
    return result;
}

QString LastIniWriteError()
{
    return lastWriteError;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    return track(modify(path_, [&](CSimpleIniA& ini) {
        ini.SetValue(toAnsi(section).constData(), toAnsi(key).constData(), toAnsi(value).constData());
    }));
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::DeleteKey(const QString& section, const QString& key)
{
    return track(modify(path_, [&](CSimpleIniA& ini) {
        ini.Delete(toAnsi(section).constData(), toAnsi(key).constData(), true);
    }));
}

bool IniFile::EraseSection(const QString& section)
{
    return track(modify(path_, [&](CSimpleIniA& ini) { ini.Delete(toAnsi(section).constData(), nullptr); }));
}
