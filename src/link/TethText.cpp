/*
 * Builds and parses the "identifier#code#" hint and the two-field ";" texts, reads quoted or
 * separated fields from a 1-based position, trims blanks and control characters, and cuts the
 * short form out of an identifier. The functions share no state. The parsing ones reset their
 * outputs before looking at the input, so a failed parse never leaves an earlier value behind.
 */
#include "link/TethText.h"

QString TethBuildHint(const QString& identifier, int code)
{
    return identifier + QLatin1Char('#') + QString::number(code) + QLatin1Char('#');
}

// Decimal digits only; signs, blanks and values beyond int give -1.
static int ParseCode(QStringView text)
{
    // Nine digits at most keep value * 10 inside int (999999999 fits), so the loop needs no
    // overflow check.
    if (text.isEmpty() || text.size() > 9)
        return -1;
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

bool TethParseHint(const QString& hint, QString& identifier, int& code)
{
    const qsizetype first = hint.indexOf(QLatin1Char('#'));
    // "ABC#21#" gives first = 3, identifier "ABC", second = 6 and code text "21", so code 21 and
    // true. "ABC#" has no second "#", so code stays -1 and the result is false.
    identifier = first < 0 ? QString() : hint.left(first);
    code = -1;
    if (first >= 0) {
        const qsizetype second = hint.indexOf(QLatin1Char('#'), first + 1);
        if (second >= 0)
            code = ParseCode(QStringView(hint).mid(first + 1, second - first - 1));
    }
    return !identifier.isEmpty() && code >= 0;
}

QString TethJoinFields(const QString& a, const QString& b)
{
    return a + QLatin1Char(';') + b + QLatin1Char(';');
}

void TethSplitFields(const QString& s, QString& a, QString& b)
{
    a.clear();
    b.clear();
    const qsizetype first = s.indexOf(QLatin1Char(';'));
    if (first < 0)
        return;
    a = s.left(first);
    // "x;y;" gives a = "x" and b = "y". "x;y" has no second ";", so b stays empty.
    const qsizetype second = s.indexOf(QLatin1Char(';'), first + 1);
    if (second >= 0)
        b = s.mid(first + 1, second - first - 1);
}

QString TethTrim(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    // Every character up to U+0020 counts as blank, so tabs, line breaks and other controls go
    // too.
    while (begin < end && s[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && s[end - 1].unicode() <= 0x20)
        --end;
    return s.mid(begin, end - begin);
}

void TethReadField(const QString& s, int& pos, QChar separator, QString& field, QChar quote)
{
    field.clear();
    if (pos < 1 || pos > s.size())
        return;
    // Trace of "a,b" with separator ",": pos 1 reads "a" and leaves pos 3. Pos 3 reads "b" and
    // leaves pos 4, one past the end. A further call sees pos > size and returns an empty field.
    qsizetype i = pos - 1; // 0-based
    if (s[i] == quote) {
        const qsizetype close = s.indexOf(quote, i + 1);
        // An unclosed quote takes the rest of the string. After a closing quote only a directly
        // following separator is skipped; any other character starts the next field.
        const qsizetype end = close < 0 ? s.size() : close;
        field = s.mid(i + 1, end - i - 1);
        i = end;
        if (close >= 0) {
            ++i;
            if (i < s.size() && s[i] == separator)
                ++i;
        }
    } else {
        const qsizetype sep = s.indexOf(separator, i);
        const qsizetype end = sep < 0 ? s.size() : sep;
        field = s.mid(i, end - i);
        i = sep < 0 ? end : end + 1;
    }
    pos = int(i + 1);
    field = TethTrim(field);
}

QString TethShortId(const QString& identifier)
{
    // In "{1A2B-x}" the dash is at 5, giving "1A2B". A dash at index 0 or 1 gives an empty result.
    const qsizetype dash = identifier.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return identifier.mid(1);
    return dash <= 1 ? QString() : identifier.mid(1, dash - 1);
}
