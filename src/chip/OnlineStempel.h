#pragma once
// Online punches: single punches a station reports as they happen, waiting in
// a locked list for their consumer. Punch objects never change once appended,
// so a consumer may keep one after the lock is released.

#include "chip/StempelRec.h"

#include <QList>
#include <QMutex>

#include <memory>

// Common root of everything the punch lists hold.
class TOnlineItem {
public:
    virtual ~TOnlineItem() = default;
};

class TBaseOnlineStempel : public TOnlineItem {
public:
    quint16 opTyp = 0; // 0 ordinary punch; 255 special records of the drivers
    quint16 CodeNr = 0;
    qint32 ChipNr = -1;
    qint32 CodeTag = 0;
    qint32 CodeZeit = 0;

    // Copies the punch into the record; ClientName stays as it is.
    virtual void CopyToRec(TOnlineStempelRec& ARecord) const;
};

// A timing-mode record (finish line), not a punch of a card.
class TTimeOnlineStempel : public TOnlineItem {
public:
    quint16 zTyp = 0;
    qint32 StartNr = 0;
    qint32 LNr = 0;
    qint32 CodeZeit = 0;
};

using TOnlineItemPtr = std::shared_ptr<const TOnlineItem>;
using TOnlineItemList = QList<TOnlineItemPtr>;

class TBAseOnlineStempelList {
public:
    virtual ~TBAseOnlineStempelList() = default;

    // The thread list's own operations: every call locks for its whole duration.
    TOnlineItemList& LockList();
    void UnlockList();
    void Add(TOnlineItemPtr item);
    void Clear();

    qint32 GetCount() const;
    // The most recently appended entry, or null; it stays in the list.
    TOnlineItemPtr GetLastItem() const;
    // Snapshot of all entries, for consumers that read without removing.
    TOnlineItemList Items() const;

    // On a list the caller has locked: removes the first ACount entries;
    // ACount <= 0 or beyond the list removes all.
    static void ClearTempList(TOnlineItemList& AList, int ACount);

private:
    mutable QMutex lock_;
    TOnlineItemList items_;
};

class TTimeOnlineStempelList : public TBAseOnlineStempelList {
public:
    void Add(quint16 AzTyp, qint32 AStartNr, qint32 ALNr, qint32 ACodeZeit);
    using TBAseOnlineStempelList::Add;
};
