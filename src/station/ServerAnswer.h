#pragma once
// The server's answer to a card, split into what the station shows.

#include <QString>
#include <optional>

struct TServerAnswer {
    QString ChipNr, Name, Club, Kat, Zeit;
    // The result status; none when field 8 is not a whole number (the
    // answer is then shown as faulty, and no comment is read).
    std::optional<int> Status;
    QString Comment;
    // The card number as a number, -1 when field 1 is not one.
    qint32 ChipNrValue() const;
};

// Fields 1–4, 7, 8 and 9 of the ";"-separated answer (5 and 6 are skipped).
TServerAnswer ParseServerAnswer(const QString& text);
