/*
 * Fills transfer records from online punches and keeps the punch list behind one mutex. Add,
 * Clear, GetCount, GetLastItem and Items each lock only for their own call. LockList returns with
 * the mutex still held so a consumer can work on the list in place, for example with
 * ClearTempList, and it must be paired with UnlockList. QMutex is not recursive, so the other
 * locking methods must not be called in between.
 */
#include "chip/OnlineStempel.h"

void TBaseOnlineStempel::CopyToRec(TOnlineStempelRec& ARecord) const
{
    // Only the low byte of opTyp is kept, so 255 passes but 256 becomes 0.
    ARecord.opTyp = quint8(opTyp & 0xFF);
    ARecord.CodeNr = CodeNr;
    ARecord.ChipNr = ChipNr;
    ARecord.CodeTag = CodeTag;
    ARecord.CodeZeit = CodeZeit;
}

TOnlineItemList& TBAseOnlineStempelList::LockList()
{
    lock_.lock();
    return items_;
}

void TBAseOnlineStempelList::UnlockList()
{
    lock_.unlock();
}

void TBAseOnlineStempelList::Add(TOnlineItemPtr item)
{
    QMutexLocker l(&lock_);
    items_.append(std::move(item));
}

void TBAseOnlineStempelList::Clear()
{
    QMutexLocker l(&lock_);
    items_.clear();
}

qint32 TBAseOnlineStempelList::GetCount() const
{
    QMutexLocker l(&lock_);
    return qint32(items_.size());
}

TOnlineItemPtr TBAseOnlineStempelList::GetLastItem() const
{
    QMutexLocker l(&lock_);
    return items_.isEmpty() ? nullptr : items_.last();
}

TOnlineItemList TBAseOnlineStempelList::Items() const
{
    QMutexLocker l(&lock_);
    return items_;
}

void TBAseOnlineStempelList::ClearTempList(TOnlineItemList& AList, int ACount)
{
    if (ACount <= 0 || ACount > AList.size())
        AList.clear();
    else
        AList.remove(0, ACount);
}

void TTimeOnlineStempelList::Add(quint16 AzTyp, qint32 AStartNr, qint32 ALNr, qint32 ACodeZeit)
{
    auto p = std::make_shared<TTimeOnlineStempel>();
    p->zTyp = AzTyp;
    p->StartNr = AStartNr;
    p->LNr = ALNr;
    p->CodeZeit = ACodeZeit;
    Add(std::move(p));
}
