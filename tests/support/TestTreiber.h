/*
 * Test double of TBaseChipTreiber that turns received bytes into messages and records what the
 * base asks of it. ProcessReceivedBytes logs the bytes with Protokoll, appends them to
 * TreiberPuffer, and cuts whole frames and ACK/NAK bytes into CmdLIste. DoIdle then moves every
 * message into idleMessages, so a test reads them in arrival order. initStation scripts the start,
 * and the flags and counters record the calls to CreateLists, PresetComPort and ResetChipSystem.
 */
#pragma once
// A minimal driver on the base for testing what the base does: messages are
// STX..ETX frames (the message is what lies between) or a lone ACK/NAK byte.

#include "chip/BaseChipTreiber.h"

#include <functional>

class TestTreiber : public TBaseChipTreiber {
public:
    explicit TestTreiber(const TChipTreiberArgs& args) : TBaseChipTreiber(args) {}

    // Without a scripted initStation, the start counts as successful.
    bool InitStation() override { return initStation ? initStation() : true; }
    void DoIdle() override
    {
        // Each pass takes the oldest message and removes it with DeleteFirstCmd, so the list ends
        // empty and idleMessages keeps the arrival order.
        while (!CmdLIste.isEmpty()) {
            idleMessages << CmdLIste.first();
            DeleteFirstCmd();
        }
    }
    bool HandleMessage(const QByteArray&) override { return false; }
    void CreateLists() override
    {
        TBaseChipTreiber::CreateLists();
        // This is set after the base call, so it replaces any PunchListe that call left.
        PunchListe = std::make_unique<TTimeOnlineStempelList>();
        createListsRan = true;
    }
    bool CheckMessage(const QByteArray&) override { return true; }
    void PresetComPort() override { presetRan = true; }
    void ResetChipSystem() override { ++resets; }
    void ProcessReceivedBytes(bool AIsIntern, const QByteArray& data) override
    {
        // Empty input returns before logging, so nothing is written to the protocol and nothing is
        // cut.
        if (data.isEmpty())
            return;
        Protokoll(true, AIsIntern, data);
        // cut is handed to AppendToBuffer as its callback and is run again once the append
        // returns.
        AppendToBuffer(data, [this] { cut(); });
        cut();
        // Messages are drained only while the base reports idle; otherwise they wait in CmdLIste.
        if (IsIdle() && !CmdLIste.isEmpty())
            DoIdle();
    }

    std::function<bool()> initStation;
    QList<QByteArray> idleMessages;
    bool createListsRan = false;
    bool presetRan = false;
    int resets = 0;

private:
    void cut()
    {
        // Buffer positions run from 1 to Counter inclusive, as At and Slice are used here.
        int pos = 1;
        while (pos <= TreiberPuffer.Counter) {
            const quint8 b = TreiberPuffer.At(pos);
            if (b == 0x06 || b == 0x15) {
                CmdLIste << QByteArray(1, char(b));
                ++pos;
                continue;
            }
            if (b != 0x02) {
                ++pos; // garbage outside a frame
                continue;
            }
            // This scans for ETX. For example, with the buffer 02 41 42 03, pos is 1 and end
            // becomes 4, so Slice(2,3) gives the two bytes between and pos moves to 5.
            int end = pos + 1;
            while (end <= TreiberPuffer.Counter && TreiberPuffer.At(end) != 0x03)
                ++end;
            // pos still points at the STX here, so the unfinished frame is kept for the next
            // arrival.
            if (end > TreiberPuffer.Counter)
                break; // incomplete frame waits for more bytes
            CmdLIste << TreiberPuffer.Slice(pos + 1, end - 1);
            pos = end + 1;
        }
        // CompactFrom gets the first unused position: Counter+1 when every byte was used, or the
        // STX of an unfinished frame.
        TreiberPuffer.CompactFrom(pos);
    }
};
