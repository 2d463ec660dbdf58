/*
 * Builds a SPORTident punch from its five values and hands the shared pointer to the base list's
 * Add.
 */
#include "chip/si/SiOnlineStempel.h"

void TSIOnlineStempelList::Add(quint16 AopTyp, quint16 ACodeNr, qint32 AChipNr, qint32 ACodeTag, qint32 ACodeZeit)
{
    auto p = std::make_shared<TSIOnlineStempel>();
    p->opTyp = AopTyp;
    p->CodeNr = ACodeNr;
    p->ChipNr = AChipNr;
    p->CodeTag = ACodeTag;
    p->CodeZeit = ACodeZeit;
    TBAseOnlineStempelList::Add(std::move(p));
}
