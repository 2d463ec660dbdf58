/*
 * Prints what an Emit driver hands its owner. A read message triggers Drain, which takes cards and
 * punches out of the driver's lists and prints them. Each error prints one line and is passed on
 * to onError. Nothing happens before SetDriver.
 */
#include "EmitToolOwner.h"

#include "EmitJson.h"
#include "chip/emit/EmitTreiber.h"

void EmitToolOwner::ChipMessage(int msg, quint16, qintptr)
{
    if (!driver_)
        return;
    if (msg == WM_CHIPREAD)
        Drain();
}

void EmitToolOwner::ChipError(quint16, const TChipErrorReport& report)
{
    if (!driver_)
        return;
    ++errors;
    PrintLine(ErrorJson(report.code, report.text));
    if (onError)
        onError(report);
}

void EmitToolOwner::Drain()
{
    if (!driver_)
        return;
    // Taken out before printing: a nested idle cycle may add more meanwhile.
    const auto taken = driver_->ControlcardListe;
    // Clearing right after the copy keeps a later Drain from printing the same card again.
    driver_->ControlcardListe.clear();
    int printed = 0;
    for (const auto& c : taken) {
        if (const auto* card = dynamic_cast<const TEmitControlCard*>(c.get())) {
            PrintLine(EmitCardJson(*card));
            ++printed;
        }
    }
    cards += printed;
    if (driver_->PunchListe) {
        TOnlineItemList& list = driver_->PunchListe->LockList();
        const TOnlineItemList punches = list;
        // The punches are copied and cleared while the list is locked; they are printed only after
        // unlocking.
        TBAseOnlineStempelList::ClearTempList(list, 0);
        driver_->PunchListe->UnlockList();
        for (const auto& p : punches)
            PrintLine(EmitPunchJson(*p));
        this->punches += int(punches.size());
    }
    if (printed > 0 && onCards)
        onCards(printed);
}
