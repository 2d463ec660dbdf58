/*
 * Reads the language file and turns it into language names and a text table. ReadLines caps the
 * file at MaxFileSize, and DecodeLines decodes Windows-1252 and splits the text into lines.
 * Languages reads the header's fields. TextTable builds the upper-cased native-to-translation hash
 * from the remaining lines through Field and TrimBlanks. Encode writes lines back in the same code
 * page, and DefaultFileName looks for the file beside the program or in the data folder.
 */
#include "i18n/LanguageFile.h"

#include "platform/AppPaths.h"
#include "platform/SettingsPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>

namespace LanguageFile {

bool ReadLines(const QString& path, QStringList& lines, QString* error)
{
    lines.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open the language file %1: %2").arg(path, f.errorString());
        return false;
    }
    // A file already over the cap is refused without reading its contents.
    if (f.size() > MaxFileSize) {
        if (error)
            *error = QStringLiteral("The language file %1 is too large").arg(path);
        return false;
    }
    // Sized by what is there: read(MaxFileSize + 1) reserves the whole cap
    // (16 MB) for a file of a few KB.
    const qint64 size = f.size();
    // Asking for one byte more than the known size shows whether the file grew after it was
    // opened.
    QByteArray data = f.read(size + 1);
    // For example, a 1000-byte file that grew yields 1001 bytes here, then at most MaxFileSize + 1
    // - 1001 more. The total never passes MaxFileSize + 1, so the check below catches any
    // overflow.
    if (data.size() > size) // it grew since: the rest, within the cap
        data += f.read(MaxFileSize + 1 - data.size());
    if (data.size() > MaxFileSize) {
        if (error)
            *error = QStringLiteral("The language file %1 is too large").arg(path);
        return false;
    }
    lines = DecodeLines(data);
    return true;
}

QStringList DecodeLines(QByteArrayView data)
{
    QStringList lines;
    // Windows-1252 maps every byte, so decoding cannot fail; no byte-order
    // mark is looked for, as the file never had one.
    QStringDecoder dec("windows-1252", QStringDecoder::Flag::Stateless);
    // If the codec is unavailable, the bytes are decoded as Latin-1 instead.
    const QString text = dec.isValid() ? QString(dec.decode(data)) : QString::fromLatin1(data);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines << text.mid(start, i - start);
            // CR LF counts as one break: "a\r\nb" gives "a", "b", while "a\r\rb" gives "a", "",
            // "b".
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // A last line without a break is kept, and text that ends in a break adds no empty line.
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

QStringList Languages(const QStringList& lines)
{
    QStringList languages;
    if (lines.isEmpty())
        return languages;
    const QString& header = lines.first();
    const int n = CountFields(header);
    // A header with one field, or with more than sixteen, yields no languages.
    if (n < 2 || n > 16)
        return languages;
    for (int k = 1; k <= n; ++k)
        languages << TrimBlanks(Field(header, k));
    return languages;
}

bool TextTable(const QStringList& lines, int language, QHash<QString, QString>& table, int* duplicateLine,
               const std::function<QString(const QString&)>& replacement)
{
    table.clear();
    // The loop starts at index 1 to skip the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString native = TrimBlanks(Field(lines.at(i), 1));
        QString translation = replacement ? replacement(native) : QString();
        if (translation.isEmpty())
            translation = TrimBlanks(Field(lines.at(i), language));
        // Lines lacking a native text or a translation are skipped, so they never count as
        // duplicates.
        if (native.isEmpty() || translation.isEmpty())
            continue;
        // Keys are upper-cased, so "Ok" and "OK" on two lines collide; the line reported is i + 1,
        // which is 1-based.
        const QString key = native.toUpper();
        if (table.contains(key)) {
            if (duplicateLine)
                *duplicateLine = int(i + 1);
            return false;
        }
        table.insert(key, ExpandLineBreaks(translation));
    }
    return true;
}

int CountFields(const QString& line)
{
    // Text after the last terminator is not counted as a field.
    return int(line.count(QChar(FieldEnd)));
}

QString Field(const QString& line, int k)
{
    if (k < 1)
        return {};
    qsizetype start = 0;
    for (int n = 1;; ++n) {
        // Text after the last terminator is never returned: in "a¦b", field 1 is "a" and field 2
        // is empty.
        const qsizetype end = line.indexOf(QChar(FieldEnd), start);
        if (end < 0)
            return {};
        if (n == k)
            return line.mid(start, end - start);
        start = end + 1;
    }
}

QString TrimBlanks(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    // Code units up to 0x20 cover the space, tab, CR, LF and the other control characters.
    // Untouched text is returned as it is.
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}

QString ExpandLineBreaks(QString text)
{
    // The literal "\\\\n" is two backslash characters followed by n.
    return text.replace(QLatin1String("\\\\n"), QLatin1String("\r\n"));
}

QByteArray Encode(const QStringList& lines)
{
    QStringEncoder enc("windows-1252");
    QByteArray out;
    for (const QString& l : lines) {
        out += enc.isValid() ? QByteArray(enc.encode(l)) : l.toLatin1();
        // Every line gets an LF, the last one included.
        out += '\n';
    }
    return out;
}

QString DefaultFileName()
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QStringList candidates = AppPaths::DataFileCandidates(ChangeFileExt(program, QStringLiteral(".MLF")));
    for (const QString& c : candidates)
        if (QFileInfo::exists(c))
            return c;
    // The result is an empty string when there are no candidates at all.
    return candidates.value(0);
}

} // namespace LanguageFile
