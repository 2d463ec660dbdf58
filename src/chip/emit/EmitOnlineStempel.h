#pragma once
// Online punches of Emit devices (punch-reception mode) and their list.

#include "chip/OnlineStempel.h"

class TEmitOnlineStempel : public TBaseOnlineStempel {
public:
    quint8 ProdWeek = 0;
    qint32 ProdYear = 0;
    double Uhrzeit = 0.0; // date and time of the punch
};

class TEmitOnlineStempelList : public TBAseOnlineStempelList {
public:
    virtual void Add(quint16 AopTyp, quint16 ACodeNr, qint32 AChipNr, quint8 AProdWeek, qint32 AProdYear,
                     double AUhrzeit);
    using TBAseOnlineStempelList::Add;
};
