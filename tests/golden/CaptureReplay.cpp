/*
 * Replays recorded station traffic through the SPORTident and Emit drivers. For SPORTident, the
 * frames of a capture's .frames.hex and .synth.hex files are split into replies, keyed by command
 * code and, for the two block-read codes, also by a block byte, and frames the station sends by
 * itself. The port's answer hook looks up a reply for each command written, while the unsolicited
 * frames are fed in steps of ch.feed with deliveries after each. For Emit, the .bin bytes are fed
 * in steps with Qt event processing between.
 */
#include "CaptureReplay.h"

#include "support/EmitReader.h"

#include <QCoreApplication>
#include <QDir>

namespace {

bool IsStationReply(int code)
{
    // Answers to the host's commands; everything else the station sends by itself.
    return code == 0xB1 || code == 0xE1 || code == 0xEF || code == 0xEA || code == 0xF0 || code == 0x83;
}

} // namespace

QStringList Captures(const QString& kind, const QString& suffix)
{
    QStringList names;
    const QString dir = FixturePath(kind);
    if (dir.isEmpty())
        return names;
    for (const QString& f : QDir(dir).entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name))
        names << f.chopped(suffix.size());
    return names;
}

std::unique_ptr<SiRig> ReplaySiCapture(const QString& name, const Chunking& ch)
{
    const QString base = QStringLiteral("si/") + name;
    const QList<QByteArray> frames = ReadFrames(FixturePath(base + QStringLiteral(".frames.hex")))
                                     + ReadFrames(FixturePath(base + QStringLiteral(".synth.hex")));
    QMap<QPair<int, int>, QByteArray> replies;
    QList<QByteArray> unsolicited;
    for (const QByteArray& f : frames) {
        // Frames under 3 bytes are ignored; byte 1 holds the code.
        if (f.size() < 3)
            continue;
        const int code = quint8(f[1]);
        // Block-read replies are keyed by their byte 5 (-1 if missing), others by code alone;
        // insert replaces, so of two frames with one key the later wins, and .synth.hex frames
        // come after .frames.hex ones.
        if (!IsStationReply(code))
            unsolicited << f;
        else if (code == 0xE1 || code == 0xEF)
            replies.insert({code, f.size() > 5 ? quint8(f[5]) : -1}, f);
        else
            replies.insert({code, -1}, f);
    }

    auto rig = std::make_unique<SiRig>();
    rig->Started(true);
    rig->d->IsBSF192ExtMode = name.contains(QLatin1String("192p"));
    rig->port.readLimit = ch.readLimit;
    if (ch.readLimit > 0)
        rig->port.SetBaudRate(0); // the scripted answer is all there: no waiting at line speed
    rig->port.answer = [replies](const QByteArray& w) -> QByteArray {
        // [FF] 02 code LEN [block] CRC CRC 03
        const int at = w.startsWith('\xFF') ? 1 : 0;
        if (w.size() < at + 3)
            return {};
        const int code = quint8(w[at + 1]);
        const bool blockRead = code == 0xE1 || code == 0xEF;
        // Example: a command FF 02 EF 01 08 gives at 1 and key {0xEF, 0x08}; a command with no
        // stored reply gets the single byte 0x15.
        const QPair<int, int> key{code, blockRead && w.size() > at + 3 ? quint8(w[at + 3]) : -1};
        return replies.value(key, QByteArray(1, '\x15'));
    };
    for (const QByteArray& frame : unsolicited) {
        const int step = ch.feed > 0 ? ch.feed : int(frame.size());
        for (qsizetype i = 0; i < frame.size(); i += step) {
            rig->port.Feed(frame.mid(i, step));
            // Up to 1000 deliveries drain what is pending, then one more runs even with nothing
            // pending.
            for (int turn = 0; turn < 1000 && rig->port.Pending() > 0; ++turn)
                rig->Deliver();
            rig->Deliver();
        }
    }
    return rig;
}

std::unique_ptr<EmitRig> ReplayEmitCapture(const QString& name, const Chunking& ch)
{
    const QByteArray bytes = ReadFileBytes(FixturePath(QStringLiteral("emit/") + name + QStringLiteral(".bin")));
    auto rig = std::make_unique<EmitRig>();
    const quint8 typ = name.startsWith(QLatin1String("mtr")) ? 1 : 0;
    rig->d = CreateEmitReader(typ, rig->owner, rig->port, rig->led, rig->dir.filePath(QStringLiteral("station.ini")));
    rig->port.Open();
    rig->d->SetIsIdle(true);
    // Feed 0 means all bytes in one step; the step is at least 1 so the loop always advances.
    const int step = ch.feed > 0 ? ch.feed : int(qMax<qsizetype>(1, bytes.size()));
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        rig->port.Feed(bytes.mid(i, step));
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return rig;
}
