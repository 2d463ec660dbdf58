#pragma once
// A card as the server evaluates it: number, start and finish times and the
// control codes in punch order, decoded from the record a station sends.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct TServerCard {
    int code = 0; // 21 SPORTident, 22 Emit
    qint32 ChipNr = 0;
    qint32 StartNr = 0;
    std::optional<qint32> start;  // hundredths of a second
    std::optional<qint32> finish; // hundredths of a second
    QList<quint16> controls;
};

constexpr int kSIRecordSize = 2504;
constexpr int kEmitRecordSize = 2512;

// Decodes a card record of message code 21 or 22. On a wrong size or code
// returns nothing and says why.
std::optional<TServerCard> DecodeCardRecord(int code, const QByteArray& record, QString& error);
