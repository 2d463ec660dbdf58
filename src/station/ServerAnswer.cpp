/*
 * Splits a server answer into the fields the station shows, reading them one after another with
 * the tethering field reader using ';' separators and '"' quotes. It reads the comment only when
 * the status field parses as a whole number.
 */
#include "station/ServerAnswer.h"

#include "link/TethText.h"

qint32 TServerAnswer::ChipNrValue() const
{
    bool ok = false;
    const int nr = ChipNr.toInt(&ok);
    return ok ? nr : -1;
}

TServerAnswer ParseServerAnswer(const QString& text)
{
    TServerAnswer a;
    int pos = 1;
    QString field;
    auto next = [&] {
        TethReadField(text, pos, QLatin1Char(';'), field, QLatin1Char('"'));
        return field;
    };
    a.ChipNr = next();
    a.Name = next();
    a.Club = next();
    a.Kat = next();
    next();
    next();
    a.Zeit = next();
    bool numeric = false;
    const int status = next().toInt(&numeric);
    if (numeric) {
        a.Status = status;
        a.Comment = next();
    }
    return a;
}
