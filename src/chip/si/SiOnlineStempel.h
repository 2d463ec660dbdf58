/*
 * SPORTident punch and punch list; the list adds a field-wise Add and keeps the base Add overloads
 * visible.
 */
#pragma once
// Online punches of a SPORTident station.

#include "chip/OnlineStempel.h"

class TSIOnlineStempel : public TBaseOnlineStempel {};

class TSIOnlineStempelList : public TBAseOnlineStempelList {
public:
    void Add(quint16 AopTyp, quint16 ACodeNr, qint32 AChipNr, qint32 ACodeTag, qint32 ACodeZeit);
    using TBAseOnlineStempelList::Add;
};
