/*
 * Builds a shared Emit punch from the arguments, with CodeTag -1 and CodeZeit kNoTime, and hands
 * it to the base list's Add.
 */
#include "chip/emit/EmitOnlineStempel.h"

void TEmitOnlineStempelList::Add(quint16 AopTyp, quint16 ACodeNr, qint32 AChipNr, quint8 AProdWeek,
                                 qint32 AProdYear, double AUhrzeit)
{
    auto p = std::make_shared<TEmitOnlineStempel>();
    p->opTyp = AopTyp;
    p->CodeNr = ACodeNr;
    p->ChipNr = AChipNr;
    p->ProdWeek = AProdWeek;
    p->ProdYear = AProdYear;
    p->Uhrzeit = AUhrzeit;
    p->CodeTag = -1;
    p->CodeZeit = kNoTime;
    TBAseOnlineStempelList::Add(std::move(p));
}
