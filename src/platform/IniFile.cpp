#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>
#include <QStringConverter>

#include <SimpleIni.h>

#include <functional>
#include <map>
#include <memory>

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

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A header line that lost its closing bracket ("[Settings") would make the
// parser skip it and file the next key under a name that runs across the
// line break; every save then writes that name back, one more line longer.
// Closing the bracket at the end of the line keeps the section what its
// line says it is.
QByteArray closeOpenHeaders(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size() + 16);
    qsizetype i = 0;
    const qsizetype n = in.size();
    while (i < n) {
        qsizetype end = i;
        while (end < n && !isLineEnd(in[end]))
            ++end;
        qsizetype first = i;
        while (first < end && isBlank(in[first]))
            ++first;
        bool openHeader = first < end && in[first] == '[';
        for (qsizetype k = first; openHeader && k < end; ++k)
            openHeader = in[k] != ']';
        if (openHeader) {
            qsizetype last = end;
            while (last > first && isBlank(in[last - 1]))
                --last;
            out.append(in.constData() + i, last - i);
            out.append(']');
            out.append(in.constData() + last, end - last);
        } else {
            out.append(in.constData() + i, end - i);
        }
        while (end < n && isLineEnd(in[end]))
            out.append(in[end++]);
        i = end;
    }
    return out;
}

bool hasAny(const QString& s, QLatin1StringView chars)
{
    for (const QChar c : s)
        if (chars.contains(c))
            return true;
    return false;
}

bool hasOuterBlank(const QString& s)
{
    return !s.isEmpty() && (s.front().isSpace() || s.back().isSpace());
}

// What the file can hold on one line and give back unchanged.
bool fitsSection(const QString& s)
{
    return !hasAny(s, QLatin1StringView("]\r\n", 3)) && !s.contains(QChar(0)) && !hasOuterBlank(s);
}

bool fitsKey(const QString& s)
{
    return !s.isEmpty() && !hasAny(s, QLatin1StringView("=\r\n", 3)) && !s.contains(QChar(0))
        && !hasOuterBlank(s) && !s.startsWith('[') && !s.startsWith(';') && !s.startsWith('#');
}

bool fitsValue(const QString& s)
{
    return !hasAny(s, QLatin1StringView("\r\n", 2)) && !s.contains(QChar(0));
}

// Reading trims blanks around a value and strips one pair of quotes, as the
// profile API does; a value that would lose something that way is quoted.
QString quotedIfNeeded(const QString& v)
{
    const bool quoted = v.size() >= 2
        && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\'')));
    if (quoted || hasOuterBlank(v))
        return QLatin1Char('"') + v + QLatin1Char('"');
    return v;
}

QString unquoted(QString s)
{
    // The profile API strips one pair of surrounding quotes.
    if (s.size() >= 2 && ((s.startsWith('"') && s.endsWith('"')) || (s.startsWith('\'') && s.endsWith('\''))))
        s = s.mid(1, s.size() - 2);
    return s;
}

enum class LoadResult { Loaded, Missing, Failed };

// Why the last write that failed did so (all settings work is on one thread).
QString lastWriteError;

// Reads the whole file.
LoadResult loadIniFile(const QString& path, IniText& ini)
{
    QFile f(path);
    if (!f.exists())
        return LoadResult::Missing;
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxIniSize)
        return LoadResult::Failed;
    // Sized by what is there: read(MaxIniSize + 1) reserves the whole cap
    // (16 MB) for every read of a small file.
    const qint64 size = f.size();
    QByteArray data = f.read(size + 1);
    if (data.size() > size) // it grew since: the rest, within the cap
        data += f.read(MaxIniSize + 1 - data.size());
    if (data.size() > MaxIniSize || f.error() != QFileDevice::NoError)
        return LoadResult::Failed;
    return ini.load(data) ? LoadResult::Loaded : LoadResult::Failed;
}

// Files held by the running write batch, by path.
struct HeldFile {
    IniText text;
    bool unreadable = false; // left alone, as outside a batch
    bool changed = false;
};
struct HeldFiles {
    std::map<QString, std::unique_ptr<HeldFile>> files;
    bool refused = false; // a write was refused while held
};
HeldFiles* heldFiles = nullptr;

HeldFile* heldFile(const QString& path)
{
    if (!heldFiles)
        return nullptr;
    const auto it = heldFiles->files.find(path);
    return it == heldFiles->files.end() ? nullptr : it->second.get();
}

// A missing or unreadable file reads as empty.
bool loadIni(const QString& path, IniText& ini)
{
    if (const HeldFile* held = heldFile(path))
        return !held->unreadable && ini.load(held->text.save());
    return loadIniFile(path, ini) == LoadResult::Loaded;
}

// The file already holds exactly these bytes, closed to others, and could be
// written.
bool holdsAlready(const QString& path, const QByteArray& out)
{
    const QFileInfo info(path);
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (!info.isFile() || info.size() != out.size() || (info.permissions() & others) || !info.isWritable()
        || !QFileInfo(info.absolutePath()).isWritable())
        return false;
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(out.size() + 1) == out;
}

bool saveIni(const QString& path, const IniText& ini)
{
    const QByteArray out = ini.save();
    // The station writes its settings at every start and close, mostly
    // unchanged; rewriting the same bytes costs a flush to the disk each time
    // (tens of ms on a busy disk, before the window shows). Whether the file
    // could be written is still checked, so a read-only folder is reported.
    if (holdsAlready(path, out))
        return true;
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
    if (f.write(out) != out.size() || !f.commit()) {
        // A full disk shows here: the old file stays as it was.
        lastWriteError = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool modify(const QString& path, const std::function<bool(IniText&)>& change)
{
    if (heldFiles) {
        std::unique_ptr<HeldFile>& held = heldFiles->files[path];
        if (!held) {
            held = std::make_unique<HeldFile>();
            held->unreadable = loadIniFile(path, held->text) == LoadResult::Failed;
        }
        bool ok = true;
        if (held->unreadable) {
            lastWriteError = QStringLiteral("%1: cannot be read, left as it is").arg(path);
            ok = false;
        } else if (!change(held->text)) {
            lastWriteError = QStringLiteral("%1: a name or value that the file cannot hold").arg(path);
            ok = false;
        } else {
            held->changed = true;
        }
        heldFiles->refused = heldFiles->refused || !ok;
        return ok;
    }
    IniText ini;
    // A file that exists but cannot be read is left alone rather than
    // replaced by one holding only this change.
    if (loadIniFile(path, ini) == LoadResult::Failed) {
        lastWriteError = QStringLiteral("%1: cannot be read, left as it is").arg(path);
        return false;
    }
    if (!change(ini)) {
        lastWriteError = QStringLiteral("%1: a name or value that the file cannot hold").arg(path);
        return false;
    }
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

struct IniText::Parser : CSimpleIniA {
    // ANSI text, one value per key, no multi-line values.
    Parser() : CSimpleIniA(false, false, false) {}
};

IniText::IniText() : ini_(std::make_unique<Parser>()) {}

IniText::~IniText() = default;

bool IniText::load(const QByteArray& bytes)
{
    ini_->Reset();
    const QByteArray text = closeOpenHeaders(bytes);
    if (ini_->LoadData(text.constData(), size_t(text.size())) < 0) {
        ini_->Reset();
        return false;
    }
    // A header without a name ("[]", or "[" closed above) and without keys
    // would be saved as a blank line and vanish on the next load; dropping it
    // now keeps a saved file the same through every later save.
    const CSimpleIniA::TKeyVal* unnamed = ini_->GetSection("");
    if (unnamed && unnamed->empty())
        ini_->Delete("", nullptr);
    return true;
}

QByteArray IniText::save() const
{
    // key=value without blanks, as the profile API writes it.
    ini_->SetSpaces(false);
    std::string out;
    if (ini_->Save(out, false) < 0)
        return {};
    return QByteArray(out.data(), qsizetype(out.size()));
}

QString IniText::value(const QString& section, const QString& key) const
{
    const char* v = ini_->GetValue(toAnsi(section).constData(), toAnsi(key).constData(), nullptr);
    if (!v)
        return {};
    QString s = fromAnsi(v);
    if (s.isNull())
        s = QLatin1String("");
    return unquoted(s);
}

bool IniText::hasSection(const QString& section) const
{
    return ini_->GetSection(toAnsi(section).constData()) != nullptr;
}

QStringList IniText::sections() const
{
    QStringList result;
    CSimpleIniA::TNamesDepend names;
    ini_->GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& n : names)
        result << fromAnsi(n.pItem);
    return result;
}

QStringList IniText::keys(const QString& section) const
{
    QStringList result;
    CSimpleIniA::TNamesDepend names;
    ini_->GetAllKeys(toAnsi(section).constData(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& n : names)
        result << fromAnsi(n.pItem);
    return result;
}

bool IniText::setValue(const QString& section, const QString& key, const QString& value)
{
    if (!fitsSection(section) || !fitsKey(key) || !fitsValue(value))
        return false;
    return ini_->SetValue(toAnsi(section).constData(), toAnsi(key).constData(),
                          toAnsi(quotedIfNeeded(value)).constData())
        >= 0;
}

void IniText::removeKey(const QString& section, const QString& key)
{
    ini_->Delete(toAnsi(section).constData(), toAnsi(key).constData(), true);
}

void IniText::removeSection(const QString& section)
{
    ini_->Delete(toAnsi(section).constData(), nullptr);
}

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    IniText ini;
    if (!loadIni(path_, ini))
        return def;
    const QString v = ini.value(section, key);
    return v.isNull() ? def : v;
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
    IniText ini;
    return loadIni(path_, ini) && ini.hasSection(section);
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    IniText ini;
    return loadIni(path_, ini) && !ini.value(section, key).isNull();
}

QStringList IniFile::ReadSections() const
{
    IniText ini;
    return loadIni(path_, ini) ? ini.sections() : QStringList();
}

QStringList IniFile::ReadSection(const QString& section) const
{
    IniText ini;
    return loadIni(path_, ini) ? ini.keys(section) : QStringList();
}

QString LastIniWriteError()
{
    return lastWriteError;
}

IniWriteBatch::IniWriteBatch()
{
    if (!heldFiles) {
        heldFiles = new HeldFiles;
        outer_ = true;
    }
}

IniWriteBatch::~IniWriteBatch()
{
    if (!outer_)
        return;
    Commit();
    delete heldFiles;
    heldFiles = nullptr;
}

bool IniWriteBatch::Commit()
{
    if (!outer_ || !heldFiles)
        return true;
    bool ok = !heldFiles->refused;
    for (auto& [path, held] : heldFiles->files) {
        if (held->changed && !saveIni(path, held->text))
            ok = false;
        held->changed = false;
    }
    heldFiles->refused = false;
    return ok;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    return track(modify(path_, [&](IniText& ini) { return ini.setValue(section, key, value); }));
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
    return track(modify(path_, [&](IniText& ini) {
        ini.removeKey(section, key);
        return true;
    }));
}

bool IniFile::EraseSection(const QString& section)
{
    return track(modify(path_, [&](IniText& ini) {
        ini.removeSection(section);
        return true;
    }));
}
