// Throughput of the Emit receive path (framing, check, decoding, idle cycle)
// for each binary and text family, with deliveries of 1, 16 and all bytes;
// then the cost per byte of a long 0xFF run against ordinary junk, delivered
// one byte at a time (it must stay flat, not grow with the run).
// Run by hand: build/bench/bench_emit_receive [cards]

#include "chip/emit/EmitCardEncode.h"
#include "chip/emit/EmitTreiber.h"
#include "support/Recorders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double run(quint8 typ, const QByteArray& stream, int chunk, int expect)
{
    QTemporaryDir dir;
    RecordingOwner owner;
    TChipTreiberArgs a;
    a.AOwnerForm = &owner;
    a.AIniDateiName = dir.filePath(QStringLiteral("bench.ini"));
    a.AChipSystem = 0;
    auto d = TBaseChipTreiber::Create<TEmitTreiber>(a, typ);
    d->KeepQuiet = true;
    d->SetIsIdle(true);
    QElapsedTimer t;
    t.start();
    const int step = chunk > 0 ? chunk : int(stream.size());
    int cards = 0;
    for (qsizetype i = 0; i < stream.size(); i += step) {
        d->ProcessReceivedBytes(false, stream.mid(i, step));
        cards += int(d->ControlcardListe.size());
        d->ControlcardListe.clear();
    }
    const double secs = t.nsecsElapsed() / 1e9;
    if (cards != expect)
        std::fprintf(stderr, "type %d: %d cards, expected %d\n", typ, cards, expect);
    return secs;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    QByteArray s250, mtr, ecu;
    for (int i = 0; i < n; ++i) {
        EmitCardDesc c;
        c.number = 100000 + i;
        for (int k = 0; k < 50; ++k)
            c.punches << EmitCardPunch{quint16(31 + k), quint32(60 * (k + 1))};
        s250 += Scramble250(EncodeECard250(c));
        mtr += EncodeMTRCard(c, 1, QByteArray("\x13\x08\x0A\x0C\x09\x07", 6), i + 1);
        ecu += EncodeEmitagCard(c, 9);
    }
    std::printf("%d cards of 50 punches each\n", n);
    std::printf("%-10s %8s %12s %14s\n", "family", "chunk", "us/card", "MB/s");
    struct Case {
        const char* name;
        quint8 typ;
        const QByteArray* stream;
    };
    for (const Case& c : {Case{"250", 0, &s250}, Case{"MTR", 1, &mtr}, Case{"ECU", 5, &ecu}}) {
        for (int chunk : {1, 16, 0}) {
            const double secs = run(c.typ, *c.stream, chunk, n);
            std::printf("%-10s %8s %12.2f %14.2f\n", c.name, chunk ? QByteArray::number(chunk).constData() : "all",
                        secs * 1e6 / n, c.stream->size() / secs / 1e6);
        }
    }

    // 9,000 bytes before one card, one byte per delivery. The plain bytes are
    // scrambled as the 250 reader sends them.
    std::printf("\n%-28s %8s %12s\n", "before one card, bytewise", "bytes", "ns/byte");
    EmitCardDesc card;
    card.number = 208560;
    card.punches = {{0, 0}, {31, 168}};
    struct Junk {
        const char* name;
        quint8 typ;
        QByteArray plain;
    };
    QByteArray ordinary;
    for (int i = 0; i < 9000; ++i)
        ordinary += char((i * 37 + 11) % 0xFF); // never 0xFF
    const QByteArray mtrCard = EncodeMTRCard(card, 1, QByteArray("\x13\x08\x0A\x0C\x09\x07", 6), 1);
    for (const Junk& j : {Junk{"250, ordinary junk", 0, ordinary}, Junk{"250, 0xFF run", 0, QByteArray(9000, char(0xFF))},
                          Junk{"MTR, ordinary junk", 1, ordinary}, Junk{"MTR, 0xFF run", 1, QByteArray(9000, char(0xFF))}}) {
        const QByteArray tail = j.typ == 0 ? EncodeECard250(card) : mtrCard;
        QByteArray stream = j.plain + tail;
        if (j.typ == 0)
            stream = Scramble250(stream);
        const double secs = run(j.typ, stream, 1, 1);
        std::printf("%-28s %8lld %12.1f\n", j.name, static_cast<long long>(stream.size()), secs * 1e9 / stream.size());
    }
    return 0;
}
