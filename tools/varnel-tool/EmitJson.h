#pragma once
// JSON lines of what the Emit driver delivers: cards, online punches, errors.

#include <QByteArray>
#include <QString>

#include <memory>

class TEmitControlCard;
class TEmitTreiber;
class TOnlineItem;

QByteArray EmitCardJson(const TEmitControlCard& card);
QByteArray EmitPunchJson(const TOnlineItem& item);
QByteArray ErrorJson(int code, const QString& text);
// Writes one line to standard output at once (scripts read it live).
void PrintLine(const QByteArray& line);
// A JSON string literal of single-byte text.
QByteArray JsonBytes(const QByteArray& text);
