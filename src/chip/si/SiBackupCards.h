#pragma once
// Card-data blocks of a read-out station's backup memory. An entry is a
// prefix byte followed by 128 memory bytes (entry byte 1 + n is memory byte n).
// Pure rules: which card family a block starts, and where an SICard 10 family
// block belongs.

#include <QByteArray>
#include <QByteArrayView>

namespace si {

// The version code of the card whose first block the entry is; -1 (or 0 for
// an unknown card type) when it starts no card.
int ClassifyBackupEntry(QByteArrayView entry);

// Block number (1..7) of a block of an SICard 10 family card, given the block
// stored last (0: none yet); 0 when the block belongs nowhere.
int SI10BackupBlockNumber(QByteArrayView memory, int lastStored);

// An empty (never written) card entry: its first run of 40 0xEE bytes
// begins right after the prefix byte.
bool IsBlankBackupEntry(QByteArrayView entry);

} // namespace si
