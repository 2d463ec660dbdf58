/*
 * Delivers chip messages and error reports to an owner, either queued on the owner's QObject
 * through Qt's event loop or called at once. The posting functions drop the message when the owner
 * or its object is null. Their lambdas capture the owner pointer, the numbers and the report by
 * value.
 */
#include "chip/ChipOwner.h"

#include <QMetaObject>
#include <QObject>

void PostChipMessage(IChipOwner* owner, int msg, quint16 wParam, qintptr lParam)
{
    if (!owner || !owner->ChipOwnerObject())
        return;
    QMetaObject::invokeMethod(
        owner->ChipOwnerObject(), [owner, msg, wParam, lParam] { owner->ChipMessage(msg, wParam, lParam); },
        Qt::QueuedConnection);
}

void PostChipError(IChipOwner* owner, quint16 wParam, const TChipErrorReport& report)
{
    if (!owner || !owner->ChipOwnerObject())
        return;
    QMetaObject::invokeMethod(
        owner->ChipOwnerObject(), [owner, wParam, report] { owner->ChipError(wParam, report); }, Qt::QueuedConnection);
}

void SendChipMessage(IChipOwner* owner, int msg, quint16 wParam, qintptr lParam)
{
    // Unlike the posting functions, this call does not need a ChipOwnerObject.
    if (owner)
        owner->ChipMessage(msg, wParam, lParam);
}
