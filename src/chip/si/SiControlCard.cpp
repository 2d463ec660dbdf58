/*
 * Turns a SPORTident control card into its fixed 2504-byte server record and back, and counts its
 * meaningful punches. WriteToRec writes the base fields first and then the SI fields at their
 * fixed offsets. ReadFromRec reads them back in the same order, so the two methods must stay in
 * step with each other and with the offsets.
 */
#include "chip/si/SiControlCard.h"

#include "chip/ByteOrder.h"

int TSIControlCard::PunchCount() const
{
    // The SICard 5 pointer runs one ahead. Pointer 5 gives 4 punches, pointer 0 gives 0, and the
    // result never exceeds 36.
    if (SCVersion == 5)
        return qBound(0, int(PostenZeiger) - 1, 36);
    // Other versions take the pointer as is, capped at the array size.
    return qMin(int(PostenZeiger), TPostenArray::Count);
}

QByteArray TSIControlCard::WriteToRec() const
{
    // Zeroed first, so the padding carries no leftovers of other memory.
    QByteArray rec(RecSize, '\0');
    WriteBaseToRec(rec);
    bytes::writeF64le(rec, OffProdDatum, ProdDatum);
    bytes::writeU8(rec, OffSCVersion, SCVersion);
    bytes::writeU16le(rec, OffQuellCodeNr, QuellCodeNr);
    bytes::writeU8(rec, OffSNrSerie, SNrSerie);
    bytes::writeI32le(rec, OffSNrKarte, SNrKarte);
    bytes::writeI32le(rec, OffDatenSIKartenNr, DatenSIKartenNr);
    bytes::writeU8(rec, OffPostenZeiger, PostenZeiger);
    // Stored as 0 or 1; ReadFromRec treats any nonzero byte as true.
    bytes::writeU8(rec, OffPointerOK, PointerOK ? 1 : 0);
    ClearStempel.WriteTo(rec, OffClearStempel);
    CHeckStempel.WriteTo(rec, OffCHeckStempel);
    StartStempel.WriteTo(rec, OffStartStempel);
    ZielStempel.WriteTo(rec, OffZielStempel);
    LastpostenStempel.WriteTo(rec, OffLastpostenStempel);
    return rec;
}

void TSIControlCard::ReadFromRec(QByteArrayView ARec)
{
    ReadBaseFromRec(ARec);
    ProdDatum = bytes::readF64le(ARec, OffProdDatum);
    SCVersion = bytes::u8(ARec, OffSCVersion);
    QuellCodeNr = bytes::readU16le(ARec, OffQuellCodeNr);
    SNrSerie = bytes::u8(ARec, OffSNrSerie);
    SNrKarte = bytes::readI32le(ARec, OffSNrKarte);
    DatenSIKartenNr = bytes::readI32le(ARec, OffDatenSIKartenNr);
    PostenZeiger = bytes::u8(ARec, OffPostenZeiger);
    PointerOK = bytes::u8(ARec, OffPointerOK) != 0;
    ClearStempel = TStempelRec::ReadFrom(ARec, OffClearStempel);
    CHeckStempel = TStempelRec::ReadFrom(ARec, OffCHeckStempel);
    StartStempel = TStempelRec::ReadFrom(ARec, OffStartStempel);
    ZielStempel = TStempelRec::ReadFrom(ARec, OffZielStempel);
    LastpostenStempel = TStempelRec::ReadFrom(ARec, OffLastpostenStempel);
}
