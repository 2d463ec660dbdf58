#pragma once
// The language file: a Windows-1252 text file whose fields each end in the
// broken bar. Line 1 names the languages (field 1 the native one); every
// further line holds a native text and its translations, field k being
// language k.

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace LanguageFile {

// The field terminator, U+00A6 (byte A6 in Windows-1252).
constexpr char16_t FieldEnd = u'\u00A6';
// Language files are small; anything larger is not one and is refused.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

// Reads and decodes the file and splits it into lines (CR LF, LF or CR).
// False with `error` set when it cannot be read.
bool ReadLines(const QString& path, QStringList& lines, QString* error);
// The same for bytes already read.
QStringList DecodeLines(QByteArrayView data);

// Number of terminators on a line: for the header, the number of languages.
int CountFields(const QString& line);

// Field k (1-based) untrimmed: the text between the (k-1)-th and the k-th
// terminator; empty when the line has fewer than k terminators.
QString Field(const QString& line, int k);

// Removes blanks and control characters at both ends (everything up to U+0020).
QString TrimBlanks(const QString& text);

// The stored line-break escape (backslash, backslash, n) becomes CR LF.
QString ExpandLineBreaks(QString text);

// The languages the header (the first line) names, field k being language
// k; empty when it names fewer than two or more than sixteen.
QStringList Languages(const QStringList& lines);

// The text table of language k: the upper-cased native text of every further
// line to its translation, line breaks expanded; lines without either are
// skipped. `replacement`, when set, gives a translation that takes the
// file's place (empty: none). False, with `duplicateLine` (1-based) set, when
// a native text appears twice.
bool TextTable(const QStringList& lines, int language, QHash<QString, QString>& table, int* duplicateLine,
               const std::function<QString(const QString&)>& replacement = {});

// Encodes lines into the file's form (Windows-1252, LF line ends).
QByteArray Encode(const QStringList& lines);

// <program file name with ".MLF">, beside the program, else in the installed
// data folder; the first candidate when neither exists.
QString DefaultFileName();

} // namespace LanguageFile
