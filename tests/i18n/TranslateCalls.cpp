/*
 * Finds string literals in C++ source text by scanning, without a parser. StripComments blanks
 * comments while stepping over string and character literals, so both finders match their call
 * names in text where commented calls are gone but positions and newlines are unchanged. Each
 * match hands the index after its opening parenthesis to readArgument, which accepts an optional
 * string wrapper and one or more adjacent literals, read and unescaped by readLiteral, and rejects
 * the match unless the literals form the whole argument. A result's line is one more than the
 * count of newlines before the match.
 */
#include "TranslateCalls.h"

#include <QRegularExpression>

namespace {

// Skips a string or character literal starting at i (at the quote); returns
// the index after it.
qsizetype skipLiteral(const QString& s, qsizetype i)
{
    // A backslash skips the following character, so an escaped quote does not end the literal; an
    // unescaped newline ends it too, which keeps an unmatched quote or apostrophe from swallowing
    // more than the rest of its line. Returns the text's length when the text ends first.
    const QChar quote = s.at(i);
    for (++i; i < s.size(); ++i) {
        if (s.at(i) == u'\\')
            ++i;
        else if (s.at(i) == quote || s.at(i) == u'\n')
            return i + 1;
    }
    return i;
}

void skipSpace(const QString& s, qsizetype& i)
{
    while (i < s.size() && s.at(i).isSpace())
        ++i;
}

// Reads one "..." literal at i (prefixes u, u8, L allowed), resolving escapes.
bool readLiteral(const QString& s, qsizetype& i, QString& out)
{
    qsizetype j = i;
    // A prefix is accepted only when a quote follows it directly, so a name such as Label is not
    // taken as an L prefix.
    for (const char* prefix : {"u8", "u", "L"}) {
        if (s.mid(j).startsWith(QLatin1String(prefix)) && s.mid(j + qstrlen(prefix)).startsWith(u'"')) {
            j += qstrlen(prefix);
            break;
        }
    }
    // i moves only on success; on failure out may hold a partial value, which is why readArgument
    // reads each literal into a fresh string.
    if (j >= s.size() || s.at(j) != u'"')
        return false;
    for (++j; j < s.size(); ++j) {
        const QChar c = s.at(j);
        if (c == u'"') {
            i = j + 1;
            return true;
        }
        if (c == u'\n')
            return false;
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++j >= s.size())
            return false;
        const QChar e = s.at(j);
        switch (e.unicode()) {
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case '0': out += QChar(0); break;
        case 'x': {
            qsizetype k = j + 1;
            while (k < s.size() && QStringLiteral("0123456789abcdefABCDEF").contains(s.at(k)))
                ++k;
            out += QChar(s.mid(j + 1, k - j - 1).toUInt(nullptr, 16));
            j = k - 1;
            break;
        }
        case 'u':
            out += QChar(s.mid(j + 1, 4).toUShort(nullptr, 16));
            j += 4;
            break;
        default: out += e; break; // \\ \" \' \?
        }
    }
    return false;
}

// One or more adjacent literals, optionally inside a string wrapper and with
// a user-defined suffix.
bool readArgument(const QString& s, qsizetype i, QString& out, bool firstOfSeveral = false)
{
    skipSpace(s, i);
    // \G anchors the match at i, so a wrapper counts only when it is the first thing in the
    // argument.
    static const QRegularExpression wrapper(
        QStringLiteral("\\G(?:QStringLiteral|QLatin1String|QLatin1StringView|QStringView|QString::fromLatin1|"
                       "QString::fromUtf8|QString)\\s*\\("));
    bool wrapped = false;
    if (const auto m = wrapper.match(s, i); m.hasMatch()) {
        i = m.capturedEnd();
        wrapped = true;
    }
    bool any = false;
    // Adjacent literals are joined as the compiler would join them, so "a" "b" gives ab; each
    // literal's suffix is skipped before the next is tried.
    for (;;) {
        skipSpace(s, i);
        QString part;
        if (!readLiteral(s, i, part))
            break;
        out += part;
        any = true;
        while (i < s.size() && (s.at(i) == u'_' || s.at(i).isLetterOrNumber()))
            ++i; // _s, _L1
    }
    // No literal at all, as in Translate(text).
    if (!any)
        return false;
    skipSpace(s, i);
    // A wrapper must close right after its literals, so QStringLiteral("a") + b fails here.
    if (wrapped) {
        if (i >= s.size() || s.at(i) != u')')
            return false;
        ++i;
        skipSpace(s, i);
    }
    // Only a whole argument counts: Translate("a" + x) is not a text of its own.
    return i < s.size() && (s.at(i) == u')' || (firstOfSeveral && s.at(i) == u','));
}

} // namespace

QString StripComments(const QString& source)
{
    QString out = source;
    qsizetype i = 0;
    while (i < out.size()) {
        const QChar c = out.at(i);
        if (c == u'"' || c == u'\'') {
            i = skipLiteral(out, i);
        } else if (c == u'/' && i + 1 < out.size() && out.at(i + 1) == u'/') {
            while (i < out.size() && out.at(i) != u'\n')
                out[i++] = u' ';
        } else if (c == u'/' && i + 1 < out.size() && out.at(i + 1) == u'*') {
            while (i < out.size() && !(out.at(i) == u'*' && i + 1 < out.size() && out.at(i + 1) == u'/')) {
                // Newlines inside a block comment are kept, so a call after a multi-line comment
                // keeps its line.
                if (out.at(i) != u'\n')
                    out[i] = u' ';
                ++i;
            }
            for (int k = 0; k < 2 && i < out.size(); ++k)
                out[i++] = u' ';
        } else {
            ++i;
        }
    }
    return out;
}

QList<TranslateCall> FindTranslateCalls(const QString& source, const QString& fileName)
{
    QList<TranslateCall> calls;
    const QString code = StripComments(source);
    // The look-behind rejects names ending in Translate, such as MyTranslate; requiring \s*\(
    // right after the name rejects longer names such as TranslateOwner.
    static const QRegularExpression call(QStringLiteral("(?<![A-Za-z0-9_])(?:Translate|NativeText)\\s*\\("));
    for (auto it = call.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        QString text;
        // Calls without a whole literal argument are dropped without a report.
        if (!readArgument(code, m.capturedEnd(), text))
            continue;
        calls << TranslateCall{fileName, int(code.left(m.capturedStart()).count(u'\n')) + 1, text};
    }
    return calls;
}

QList<TranslateCall> FindWidgetLiterals(const QString& source, const QString& fileName)
{
    QList<TranslateCall> calls;
    const QString code = StripComments(source);
    // Setters that put a text on a widget, and widgets built with their caption.
    static const QRegularExpression sink(QStringLiteral(
        "(?<![A-Za-z0-9_])(?:setText|setToolTip|setWindowTitle|setTitle|setPlaceholderText|setStatusTip|addItem|"
        "SetMessage|new\\s+(?:QLabel|FitLabel|TextPanel|QPushButton|QRadioButton|QCheckBox|QGroupBox)|MakeGroup)"
        "\\s*\\("));
    for (auto it = sink.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        QString text;
        // Passing true lets the literal be followed by a comma, for setters and constructors whose
        // text comes before further arguments such as a parent.
        if (!readArgument(code, m.capturedEnd(), text, true))
            continue;
        calls << TranslateCall{fileName, int(code.left(m.capturedStart()).count(u'\n')) + 1, text};
    }
    return calls;
}
