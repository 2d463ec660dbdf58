/*
 * Table tests for the text helpers of the tethering layer: building and parsing "id#code#" hints,
 * joining and splitting two ';'-terminated fields, reading trimmed, optionally quoted fields by a
 * 1-based position, and shortening identifiers for display. The cases start every output at a
 * marker value, so they also show that the functions overwrite their outputs even when input is
 * bad.
 */
#include "support/LinkPair.h"
#include "link/TethInfo.h"
#include "link/TethText.h"

#include <gtest/gtest.h>


TEST(TethHint, BuildAndParseRoundTrip)
{
    EXPECT_EQ(TethBuildHint(QStringLiteral("{AB-1}"), 21), QStringLiteral("{AB-1}#21#"));
    QString id;
    int code = 0;
    EXPECT_TRUE(TethParseHint(TethBuildHint(QStringLiteral("X"), 9999), id, code));
    EXPECT_EQ(id, QStringLiteral("X"));
    EXPECT_EQ(code, 9999);
}

TEST(TethHint, ParseTable)
{
    struct Case {
        const char* hint;
        const char* id;
        int code;
        bool valid;
    } cases[] = {
        {"X#21#", "X", 21, true},
        {"X#0#", "X", 0, true},
        {"X#22#tail#", "X", 22, true},
        {"#21#", "", 21, false},          // empty identifier
        {"X##", "X", -1, false},          // no number
        {"X#2a#", "X", -1, false},        // not a number
        {"X#-5#", "X", -1, false},        // negative is no code
        {"X# 5#", "X", -1, false},        // blanks are not digits
        {"X#21", "X", -1, false},         // no second "#"
        {"X", "", -1, false},             // no "#" at all
        {"", "", -1, false},
        {"X#99999999999#", "X", -1, false}, // beyond int
        {"a#b#11#", "a", -1, false},      // code is what stands between the first two
    };
    for (const Case& c : cases) {
        // Markers "old" and 7 show that every case overwrites both outputs; on failure the code
        // becomes -1, and the id is what stands before the first '#', or empty when there is none.
        QString id = QStringLiteral("old");
        int code = 7;
        const bool valid = TethParseHint(QString::fromUtf8(c.hint), id, code);
        EXPECT_EQ(valid, c.valid) << c.hint;
        EXPECT_EQ(id, QString::fromUtf8(c.id)) << c.hint;
        EXPECT_EQ(code, c.code) << c.hint;
    }
}

TEST(TethFields, JoinAndSplit)
{
    // Each field is followed by its own ';', the last one too.
    EXPECT_EQ(TethJoinFields(QStringLiteral("VN120AB"), QStringLiteral("Ziel 1")), QStringLiteral("VN120AB;Ziel 1;"));
    struct Case {
        const char* s;
        const char* a;
        const char* b;
    } cases[] = {
        {"VN120AB;Server;", "VN120AB", "Server"},
        {"VN120AB;Server", "VN120AB", ""}, // no second ";": empty name
        {"VN120AB;", "VN120AB", ""},
        {"VN120AB", "", ""},               // no ";" at all
        {";;", "", ""},
        {"a;b;c;", "a", "b"},
    };
    for (const Case& c : cases) {
        // Even input without any ';' clears both markers.
        QString a = QStringLiteral("x"), b = QStringLiteral("y");
        TethSplitFields(QString::fromUtf8(c.s), a, b);
        EXPECT_EQ(a, QString::fromUtf8(c.a)) << c.s;
        EXPECT_EQ(b, QString::fromUtf8(c.b)) << c.s;
    }
}

// Reads all fields from position 1 until the position stops moving or runs out.
static QStringList ReadAll(const QString& s, QList<int>* positions = nullptr)
{
    QStringList out;
    // Positions are 1-based, so reading starts at 1 and goes on until the position passes the end.
    int pos = 1;
    while (pos <= s.size()) {
        QString field;
        const int before = pos;
        TethReadField(s, pos, QLatin1Char(';'), field, QLatin1Char('"'));
        out << field;
        if (positions)
            *positions << pos;
        // Without this guard, a call that does not move the position would loop forever.
        if (pos == before)
            break;
    }
    return out;
}

TEST(TethReadField, SplitsAnswers)
{
    struct Case {
        const char* s;
        QStringList fields;
    } cases[] = {
        {"1;Anna;OLV;H21;;;0:45:12;0;;", {"1", "Anna", "OLV", "H21", "", "", "0:45:12", "0", ""}},
        {"1;2", {"1", "2"}},
        {"  a \t;  b  ", {"a", "b"}},                        // trimmed
        {"\"x;y\";z", {"x;y", "z"}},                        // quoted field keeps ";"
        {"\"open;end", {"open;end"}},                       // quote never closed
        {"a\"b;c", {"a\"b", "c"}},                          // quote inside is ordinary
        {"\"ab\"cd;e", {"ab", "cd", "e"}},                  // text after a closing quote starts a new field
        {"\" q \";r", {"q", "r"}},
        {"\x01z\x02;", {"z"}},                              // control characters trimmed
    };
    // Each case reads the whole string field by field and compares the trimmed, unquoted fields.
    for (const Case& c : cases)
        EXPECT_EQ(ReadAll(QString::fromUtf8(c.s)), c.fields) << c.s;
}

TEST(TethReadField, PositionRules)
{
    const QString s = QStringLiteral("ab;\"c;d\";e");
    int pos = 1;
    QString f;
    TethReadField(s, pos, QLatin1Char(';'), f, QLatin1Char('"'));
    // After "ab;" the position is 4, the opening quote in 1-based counting.
    EXPECT_EQ(pos, 4);
    TethReadField(s, pos, QLatin1Char(';'), f, QLatin1Char('"'));
    EXPECT_EQ(f, QStringLiteral("c;d"));
    EXPECT_EQ(pos, 10); // past the closing quote and the separator
    TethReadField(s, pos, QLatin1Char(';'), f, QLatin1Char('"'));
    EXPECT_EQ(f, QStringLiteral("e"));
    // The string has 10 characters, so 11 is one past its end.
    EXPECT_EQ(pos, 11);
    f = QStringLiteral("stale");
    TethReadField(s, pos, QLatin1Char(';'), f, QLatin1Char('"'));
    EXPECT_EQ(f, QString()); // beyond the end: empty, position kept
    EXPECT_EQ(pos, 11);
}

TEST(TethIds, ShortIdAndProfileDisplay)
{
    struct Case {
        const char* id;
        const char* shortId;
    } cases[] = {
        {"{1A2B3C4D-0000-1111-2222-333344445555}", "1A2B3C4D"},
        {"{ABC}", "ABC}"}, // no "-": second character to the end
        {"-x", ""},
        {"", ""},
        {"X", ""},
    };
    // The short id is the text after the first character up to the first '-', or to the end when
    // there is no '-'; one character or a leading '-' gives empty.
    for (const Case& c : cases)
        EXPECT_EQ(TethShortId(QString::fromUtf8(c.id)), QString::fromUtf8(c.shortId)) << c.id;

    TTethProfileInfo p;
    p.ManagerIdentifier = QStringLiteral("{DEADBEEF-1-2}");
    // The display is the name or the short id, then the host part before '$' of the first allowed
    // connection, in brackets, which stay empty when no connection is listed.
    EXPECT_EQ(TethProfileDisplay(QString(), p), QStringLiteral("DEADBEEF []")); // no connection listed
    p.AllowedConnections << TTethAllowedConnection{};
    p.AllowedConnections[0].Connection = QStringLiteral("192.168.1.5$2021");
    EXPECT_EQ(TethProfileDisplay(QString(), p), QStringLiteral("DEADBEEF [192.168.1.5]"));
    EXPECT_EQ(TethProfileDisplay(QStringLiteral("Zentrale"), p), QStringLiteral("Zentrale [192.168.1.5]"));
    p.AllowedConnections[0].Connection = QStringLiteral("10.0.0.1");
    // A connection without '$' is shown whole.
    EXPECT_EQ(TethProfileDisplay(QString(), p), QStringLiteral("DEADBEEF [10.0.0.1]"));
}
