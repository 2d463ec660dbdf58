#pragma once
// Emit link layer without the port: cutting messages out of the received
// bytes for each device family, the per-type message check, the text-frame
// predicates and the junk clean-up of the message list.

#include "chip/emit/EmitTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

struct EmitFrameRules {
    quint8 emTyp = Emit250Reader;
    bool punchMode = false; // ReceivingPunches
};

// Cuts the next message from held, starting at pos (0-based). Returns the
// message, or an empty array when none is ready; pos tells where the bytes
// still to keep begin.
QByteArray EmitGetCmd(QByteArrayView held, qsizetype& pos, const EmitFrameRules& rules);

// Cuts every complete message from held; returns them in order and sets
// consumed to the number of leading bytes that are done with. CR LF and lone
// STX messages of the text families are dropped here.
QList<QByteArray> EmitCutMessages(QByteArrayView held, qsizetype& consumed, const EmitFrameRules& rules);

bool EmitCheckMessage(QByteArrayView msg, const EmitFrameRules& rules);

// Text-frame predicates of the emiTag devices.
bool IsEmitagStatusMsg(const QByteArray& msg);
bool IsEmitagCardMsg(const QByteArray& msg);
bool IsEmitagPunchMsg(const QByteArray& msg);
bool IsEmitagTimeMsg(const QByteArray& msg);

// Drops junk from the list once there is junk at index 5 or later: entries
// without a frame end that fail their check. Checked messages, good frames
// and binary messages (cards, statuses, read errors) always stay. True when
// it dropped.
bool EmitFixCmdListOverflow(QList<QByteArray>& list, const EmitFrameRules& rules);

// Message lengths after the sync run.
constexpr int kEmit250Length = 215;
constexpr int kEmit250PunchLength = 8;
constexpr int kMtrCardLength = 230;
constexpr int kMtrStatusLength = 55;
