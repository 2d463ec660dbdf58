#pragma once
// A SPORTident driver on a scripted port, owner and LED that record what the
// driver does, and a station that answers block reads from captured frames.

#include "chip/si/SiTreiber.h"
#include "support/FakeComPort.h"
#include "support/Recorders.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

struct SiRig {
    QTemporaryDir dir;
    RecordingOwner owner;
    FakeComPort port;
    RecordingLed led;
    std::unique_ptr<TSITreiber> d;

    SiRig()
    {
        TChipTreiberArgs a;
        a.AOwnerForm = &owner;
        a.AIniDateiName = dir.filePath(QStringLiteral("station.ini"));
        a.AComport = &port;
        a.AComportLED = &led;
        a.AChipSystem = 1;
        d = TBaseChipTreiber::Create<TSITreiber>(a);
        d->KeepQuiet = true;
        d->IsChipsLesen = true;
    }
    // The state after a successful start: port open, idle.
    void Started(bool extended)
    {
        port.Open();
        d->IsExtended = extended;
        d->SetIsIdle(true);
    }
    void Deliver()
    {
        QCoreApplication::processEvents();
    }
    std::shared_ptr<TSIControlCard> Card(int i = 0) const
    {
        return std::static_pointer_cast<TSIControlCard>(d->ControlcardListe.value(i));
    }
};

// Lines of hex frames (STX .. ETX) from a capture file; empty when missing.
inline QList<QByteArray> ReadFrames(const QString& path)
{
    QList<QByteArray> frames;
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return frames;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            frames << HexBytes(QString::fromLatin1(line));
    return frames;
}

// Legacy frame with DLE protection of every parameter byte below 0x20.
inline QByteArray LegacyFrame(const QByteArray& message)
{
    QByteArray f(1, '\x02');
    f.append(message[0]);
    for (qsizetype i = 1; i < message.size(); ++i) {
        if (quint8(message[i]) < 0x20)
            f.append('\x10');
        f.append(message[i]);
    }
    f.append('\x03');
    return f;
}

inline QByteArray WithSum(QByteArray m)
{
    quint8 sum = 0;
    for (qsizetype i = 1; i < m.size(); ++i)
        sum = quint8(sum + quint8(m[i]));
    m.append(char(sum));
    return m;
}
