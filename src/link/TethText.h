#pragma once
// Text helpers of the reader–server messages: the hint that names sender and
// message code, and the ";"-separated fields of handshakes and answers.
// Pure functions; no network, no window.

#include <QChar>
#include <QString>

// Texts both ends of the link agree on.
inline const QString kTethStationText = QStringLiteral("Quillmark Varnel");
inline const QString kTethStationGroup = QStringLiteral("Quillmark Chip");
inline const QString kTethServerManagerText = QStringLiteral("Quillmark Chip Server");
inline const QString kTethAppVersion = QStringLiteral("VN120AB");
// What a remote manager must present to pair with the station's manager.
inline const QString kTethStationManagerPassword = QStringLiteral("Palkov");

// Message codes carried in the hint.
enum TethMsgCode : int {
    TethCodeHandshake = 11,
    TethCodeSICard = 21,
    TethCodeEmitCard = 22,
    TethCodeError = 9999,
};

// Identifier + "#" + decimal code + "#".
QString TethBuildHint(const QString& identifier, int code);

// Identifier: the text before the first "#" (empty without "#"); code: the
// number between the first and the second "#", or -1 when there is no second
// "#" or the text between is not a decimal number. Returns whether the hint is
// valid (non-empty identifier and code >= 0).
bool TethParseHint(const QString& hint, QString& identifier, int& code);

// A + ";" + B + ";".
QString TethJoinFields(const QString& a, const QString& b);

// A: the text before the first ";"; B: the text between the first and the
// second ";" (empty without a second ";"). Both empty when S has no ";".
void TethSplitFields(const QString& s, QString& a, QString& b);

// Reads the field that starts at the 1-based position pos and moves pos past
// it and its separator. A field that starts with the quote character runs to
// the next quote (no escapes) and may contain separators. The field is trimmed
// of blanks and control characters. Beyond the end: empty field, pos unchanged.
void TethReadField(const QString& s, int& pos, QChar separator, QString& field, QChar quote = QLatin1Char('"'));

// Characters from the second up to the first "-" (to the end without "-"):
// "{1A2B3C4D-....}" gives "1A2B3C4D".
QString TethShortId(const QString& identifier);

// Trims leading and trailing characters up to and including the blank.
QString TethTrim(const QString& s);
