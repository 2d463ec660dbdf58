#pragma once
// The SPORTident control card and its 2504-byte record for the server. The
// record layout is a wire contract: every offset below is fixed.

#include "chip/ControlCard.h"

#include <QByteArray>

class TSIControlCard : public TBaseControlCard {
public:
    static constexpr int RecSize = 2504;
    static constexpr int OffProdDatum = 2416;
    static constexpr int OffSCVersion = 2424;
    static constexpr int OffQuellCodeNr = 2426;
    static constexpr int OffSNrSerie = 2428;
    static constexpr int OffSNrKarte = 2432;
    static constexpr int OffDatenSIKartenNr = 2436;
    static constexpr int OffPostenZeiger = 2440;
    static constexpr int OffPointerOK = 2441;
    static constexpr int OffClearStempel = 2444;
    static constexpr int OffCHeckStempel = 2456;
    static constexpr int OffStartStempel = 2468;
    static constexpr int OffZielStempel = 2480;
    static constexpr int OffLastpostenStempel = 2492;

    bool IsValid() const override { return PointerOK; }

    // Number of meaningful Posten entries: SICard 5 keeps pointer + 1.
    int PunchCount() const;

    // The record; padding bytes are zero.
    QByteArray WriteToRec() const;
    // Reads the record fields back; names and the SICard 5 function fields stay.
    void ReadFromRec(QByteArrayView ARec);

    double ProdDatum = 0;
    quint8 SCVersion = 0;
    quint16 QuellCodeNr = 0;
    quint8 SNrSerie = 0;
    qint32 SNrKarte = 0;
    qint32 DatenSIKartenNr = 0;
    quint8 PostenZeiger = 0;
    bool PointerOK = false;
    TStempelRec ClearStempel;
    TStempelRec CHeckStempel;
    TStempelRec StartStempel;
    TStempelRec ZielStempel;
    TStempelRec LastpostenStempel;
    QByteArray XPasswort;
    quint8 XFunktion = 0;
    QByteArray Nachname;
    QByteArray Vorname;
};
