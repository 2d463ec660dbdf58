// Every card that goes into the reader comes out exactly once, or a read
// error is reported where it was; no card comes out that was not sent; and
// none of it depends on how the line split the bytes into reads.

#include "chip/emit/EmitCardDecode.h"
#include "chip/emit/EmitCardEncode.h"
#include "chip/emit/EmitEncodings.h"
#include "chip/emit/EmitTreiber.h"
#include "support/EmitReader.h"
#include "support/FakeComPort.h"
#include "support/Recorders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the owner hears, in order: "E" for a read error, else the card's
// signature.
using Events = QStringList;

// A card as the owner sees it: its number and a digest of its punches and
// text (not the read time).
QString Signature(const TEmitControlCard& c)
{
    QByteArray all = c.InfoStr;
    for (int i = 1; i <= TPostenArray::Count; ++i)
        all += QByteArray::number(c.Posten[i].CodeNr) + ':' + QByteArray::number(c.Posten[i].CodeZeit) + ';';
    return QString::number(c.ChipNr) + QLatin1Char('#')
           + QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex().left(8));
}

std::string Text(const Events& e)
{
    return e.join(QLatin1Char(' ')).toStdString();
}

struct Rig {
    explicit Rig(quint8 typ)
    {
        TChipTreiberArgs a;
        a.AOwnerForm = &owner;
        a.AIniDateiName = dir.filePath(QStringLiteral("VarnelWin.ini"));
        a.AChipSystem = 0;
        d = TBaseChipTreiber::Create<TEmitTreiber>(a, typ);
        d->KeepQuiet = true;
        d->IsChipsLesen = true;
        d->SetIsIdle(true);
    }
    void Deliver(const QByteArray& bytes) { d->ProcessReceivedBytes(false, bytes); }
    Events Heard()
    {
        QCoreApplication::processEvents();
        Events e;
        int card = 0;
        for (const auto& m : owner.messages) {
            if (m.msg == WM_CHIPERROR)
                e << QStringLiteral("E");
            else if (m.msg == WM_CHIPREAD)
                e << Signature(static_cast<const TEmitControlCard&>(*d->ControlcardListe.at(card++)));
        }
        return e;
    }

    QTemporaryDir dir;
    RecordingOwner owner;
    std::unique_ptr<TEmitTreiber> d;
};

// The bytes a device puts on the line for a card.
QByteArray Wire(quint8 typ, const EmitCardDesc& c)
{
    switch (typ) {
    case EmitMTR: return EncodeMTRCard(c, 4711, QByteArray("\x13\x08\x0A\x0C\x09\x07", 6), c.number);
    case EmitEmitag: return EncodeEmitagCard(c, 4711);
    default: return EncodeECard250(c); // scrambled when delivered
    }
}

// The signature the owner must see for a sent card.
QString Expected(quint8 typ, const EmitCardDesc& c)
{
    const QByteArray w = Wire(typ, c);
    switch (typ) {
    case EmitMTR: return Signature(*DecodeMTRCard(w, typ));
    case EmitEmitag: return Signature(*DecodeEmitagCard(w, typ, 0, {-1, -1, -1}));
    default: return Signature(*DecodeECard250(w, typ, 0));
    }
}

Events Feed(quint8 typ, const QByteArray& plain, const QList<int>& chunks)
{
    const QByteArray bytes = typ == Emit250Reader ? Scramble250(plain) : plain;
    Rig rig(typ);
    qsizetype at = 0;
    for (int i = 0; at < bytes.size(); ++i) {
        const int n = chunks.isEmpty() ? int(bytes.size()) : chunks[i % chunks.size()];
        rig.Deliver(bytes.mid(at, n));
        at += n;
    }
    return rig.Heard();
}

EmitCardDesc CardWith(qint32 number, QList<EmitCardPunch> punches, QByteArray text = {})
{
    EmitCardDesc c;
    c.number = number;
    c.punches = std::move(punches);
    c.text = std::move(text);
    return c;
}

QByteArray Ff(int n)
{
    return QByteArray(n, char(0xFF));
}

} // namespace

// Small inputs that each lost a card, made one up, or split differently;
// every one at several chunkings.
TEST(EmitReceive, RegressionInputsAtEveryChunking)
{
    const EmitCardDesc a = CardWith(208560, {{0, 0}, {31, 168}, {248, 900}}, "Emit EPT V4.20");
    const EmitCardDesc b = CardWith(206853, {{0, 0}, {32, 470}});
    const EmitCardDesc ffTime = CardWith(4242, {{0, 0}, {31, 65535}, {32, 65535}}, "x\xFF\xFFy");
    const EmitCardDesc ffNumber = CardWith(0x0301FF, {{0, 0}, {33, 70}});
    const QByteArray stx(1, 0x02);

    // Stray bytes after a lone 0xFF 0xFF whose 217-byte window sums to 0: the
    // sum alone would report card number 0x302010 as good and lose card a.
    QByteArray stray = Ff(2) + QByteArray("\x10\x20\x30\x40\x50\x60\x70\x01\x02", 9);
    stray += char(quint8(256 - emitenc::Sum(stray + Wire(0, a).left(217 - stray.size() - 1), 0, 215)) & 0xFF);
    // Six cards in one read, none holding a 0x03 byte.
    QByteArray six250, sixMtr;
    QList<EmitCardDesc> six;
    for (int i = 0; i < 6; ++i)
        six << CardWith(0x010101 * (i + 4), {{0, 0}, {31, quint32(100 + i)}});
    for (const auto& c : six) {
        six250 += Wire(0, c);
        sixMtr += Wire(1, c);
    }
    QByteArray damagedMtr = Wire(1, a);
    damagedMtr[100] = char(damagedMtr[100] ^ 0x40);
    const QByteArray ecuA = Wire(5, a);
    const QByteArray cutEcu = ecuA.left(ecuA.indexOf("\tP2")); // no ETX: the device started over
    QByteArray sevenEcu;
    for (const auto& c : six)
        sevenEcu += Wire(5, c);
    sevenEcu.insert(sevenEcu.size() - Wire(5, six.last()).size(), "junk without end");

    struct Case {
        const char* name;
        quint8 typ;
        QByteArray plain;
        QList<EmitCardDesc> cards; // the cards heard, in order
        QList<int> errorsAt;       // positions in the event list that are read errors
    };
    const QList<Case> cases = {
        {"250: stray window summing to 0 before a card", 0, stray + Wire(0, a), {a}, {}},
        {"250: card holding 0xFF 0xFF", 0, Wire(0, ffTime) + Wire(0, b), {ffTime, b}, {}},
        {"250: number beginning with 0xFF after a noise 0xFF", 0, Ff(1) + Wire(0, ffNumber), {ffNumber}, {}},
        {"250: long 0xFF run before a card", 0, Ff(3000) + Wire(0, a), {a}, {}},
        {"250: six cards in one read", 0, six250, six, {}},
        {"250: a reading started over", 0, Wire(0, b).left(64) + Wire(0, b), {b}, {}},
        {"MTR: one stray 0xFF before a card", 1, Ff(1) + Wire(1, a), {a}, {}},
        {"MTR: false sync before a card", 1, Ff(4) + "\xE6M" + QByteArray(30, 'x') + Wire(1, b), {b}, {}},
        {"MTR: damaged card, then a good one", 1, damagedMtr + Wire(1, b), {b}, {0}},
        {"MTR: six cards in one read", 1, sixMtr, six, {}},
        {"ECU: cut frame, then its resend", 5, cutEcu + ecuA, {a}, {0}},
        {"ECU: six frames and junk in one read", 5, sevenEcu, six, {}},
    };
    for (const Case& c : cases) {
        Events want;
        for (const auto& card : c.cards)
            want << Expected(c.typ, card);
        for (int at : c.errorsAt)
            want.insert(at, QStringLiteral("E"));
        for (const QList<int>& chunks : QList<QList<int>>{{}, {1}, {3}, {7}, {64, 5}, {211}}) {
            EXPECT_EQ(Text(Feed(c.typ, c.plain, chunks)), Text(want))
                << c.name << ", chunks " << (chunks.isEmpty() ? 0 : chunks[0]);
        }
    }
}

namespace {

// A random stream: cards with noise between them. The noise never touches a
// card's own bytes, so every card must come out. A frame's beginning appears
// only as a reading the device started over (followed by the whole frame):
// followed by anything else it can pass an 8-bit sum by chance, which no
// framing can tell from a card.
struct Generated {
    QByteArray plain;
    Events want; // the cards, in order
};

QByteArray RandomText(QRandomGenerator& r, bool binary)
{
    QByteArray t;
    const int n = r.bounded(0, 57);
    for (int i = 0; i < n; ++i)
        t += char(r.bounded(0x20, 0x7F));
    if (binary && n > 4 && r.bounded(3) == 0)
        t.replace(r.bounded(0, n - 2), 2, "\xFF\xFF");
    return t;
}

EmitCardDesc RandomCard(QRandomGenerator& r, quint8 typ, int index)
{
    EmitCardDesc c;
    const bool text = typ == EmitEmitag;
    // Distinct numbers; some begin with 0xFF or 0xFF 0xFF.
    c.number = 0x10000 * (index + 1) + r.bounded(0, 0x10000);
    if (!text && r.bounded(4) == 0)
        c.number = (c.number & 0xFFFF00) | 0xFF;
    if (!text && r.bounded(6) == 0)
        c.number = (c.number & 0xFF0000) | 0xFFFF;
    c.week = quint8(r.bounded(1, 53));
    c.year = quint8(r.bounded(0, 30));
    const int punches = r.bounded(1, text ? 30 : 51);
    quint32 t = 0;
    for (int k = 0; k < punches; ++k) {
        t += quint32(r.bounded(1, 400));
        const bool ffTime = !text && r.bounded(12) == 0;
        c.punches << EmitCardPunch{quint16(r.bounded(1, 240)), ffTime ? 65535u : t};
    }
    c.text = RandomText(r, !text);
    return c;
}

QByteArray Noise(QRandomGenerator& r, quint8 typ, const QByteArray& other)
{
    const bool text = typ == EmitEmitag;
    QByteArray n;
    switch (r.bounded(4)) {
    case 0: { // bytes of every value, the framing bytes weighted up
        const int len = r.bounded(1, 40);
        for (int i = 0; i < len; ++i) {
            const int k = r.bounded(10);
            if (!text)
                n += k < 3 ? char(0xFF) : char(r.bounded(256));
            else
                n += k == 0 ? '\x02' : k == 1 ? '\x03' : k == 2 ? '\t' : k == 3 ? '\r' : char(r.bounded(256));
        }
        break;
    }
    case 1: // a sync run, or what a frame starts with
        if (!text) {
            n = Ff(r.bounded(1, 14));
            if (typ == EmitMTR && r.bounded(2) == 0)
                n += r.bounded(2) ? "\xE6M" : "\x37S";
        } else {
            n = r.bounded(2) ? "\x02N" : "\r\n";
        }
        for (int i = r.bounded(0, 8); i > 0; --i)
            n += char(r.bounded(256));
        break;
    default: { // a piece of another card's frame, past its beginning
        const qsizetype from = r.bounded(text ? 1 : 26, int(other.size()) - 1);
        n = other.mid(from, r.bounded(1, int(other.size() - from) + 1));
        break;
    }
    }
    return n;
}

Generated Generate(quint32 seed, quint8 typ, int cards)
{
    QRandomGenerator r(seed);
    Generated g;
    for (int i = 0; i < cards; ++i) {
        for (int k = r.bounded(0, 4); k > 0; --k)
            g.plain += Noise(r, typ, Wire(typ, RandomCard(r, typ, 100 + i)));
        const EmitCardDesc c = RandomCard(r, typ, i);
        const QByteArray w = Wire(typ, c);
        if (r.bounded(6) == 0) { // started over: cut before the frame's end
            const qsizetype end = typ == EmitEmitag ? w.indexOf('\x03') : w.size() - 1;
            g.plain += w.left(r.bounded(1, int(end)));
        }
        g.plain += w;
        g.want << Expected(typ, c);
    }
    for (int k = r.bounded(0, 3); k > 0; --k)
        g.plain += Noise(r, typ, Wire(typ, RandomCard(r, typ, 99)));
    return g;
}

// Each sent card once, in order; a card may be missing only where a read
// error stands in its place; nothing else is a card.
void ExpectEveryCardOnce(const Events& heard, const Events& sent, const std::string& what)
{
    qsizetype next = 0;
    int errorsSince = 0;
    for (const QString& e : heard) {
        if (e == QLatin1String("E")) {
            ++errorsSince;
            continue;
        }
        const qsizetype at = sent.indexOf(e, next);
        ASSERT_GE(at, 0) << what << ": a card that was not sent (or twice): " << e.toStdString();
        ASSERT_TRUE(at == next || errorsSince > 0) << what << ": card " << next << " lost without an error";
        next = at + 1;
        errorsSince = 0;
    }
    ASSERT_TRUE(next == sent.size() || errorsSince > 0) << what << ": cards lost at the end without an error";
}

} // namespace

TEST(EmitReceive, EveryCardOnceWhateverTheNoiseAndTheSplit)
{
    struct Family {
        const char* name;
        quint8 typ;
    };
    for (const Family f : {Family{"250", Emit250Reader}, Family{"MTR", EmitMTR}, Family{"ECU", EmitEmitag}}) {
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            const Generated g = Generate(seed * 7919 + f.typ, f.typ, 25);
            const std::string what = std::string(f.name) + " seed " + std::to_string(seed);
            const Events whole = Feed(f.typ, g.plain, {});
            ExpectEveryCardOnce(whole, g.want, what + " heard " + Text(whole) + " sent " + Text(g.want));
            // Intact cards between noise are all read.
            EXPECT_EQ(whole.count() - whole.count(QStringLiteral("E")), g.want.size()) << what;
            QRandomGenerator r(seed);
            for (int round = 0; round < 3; ++round) {
                QList<int> chunks;
                for (int i = 0; i < 50; ++i)
                    chunks << r.bounded(1, round == 0 ? 4 : 80);
                EXPECT_EQ(Text(Feed(f.typ, g.plain, chunks)), Text(whole)) << what << " round " << round;
            }
        }
    }
}

// ETR/RTR: the driver polls; the line garbles some answers. A garbled record
// is asked for again and read, or reported; it is never acknowledged unread.
TEST(EmitReceive, EtrEveryRecordOnceWhateverTheLineDoes)
{
    for (quint32 seed : {11u, 12u, 13u, 14u}) {
        QRandomGenerator r(seed);
        QList<QByteArray> records;
        Events sent;
        for (int i = 0; i < 12; ++i) {
            const EmitCardDesc c = RandomCard(r, EmitETR, i);
            records << EncodeETRCardLine(c, r.bounded(2) ? 'K' : 'L', "720:00.000");
            sent << Signature(*DecodeETRCard(records.last(), EmitETR));
        }
        QTemporaryDir dir;
        RecordingOwner owner;
        RecordingLed led;
        FakeComPort port;
        QByteArray partial;
        int garbled = 0;
        port.answer = [&](const QByteArray& w) -> QByteArray {
            partial += w;
            if (!partial.endsWith('\r'))
                return {};
            const QByteArray cmd = partial;
            partial.clear();
            if (cmd == "+\r") {
                if (!records.isEmpty())
                    records.removeFirst();
                return {};
            }
            if (records.isEmpty())
                return "-\r";
            QByteArray a = records.first();
            switch (r.bounded(5)) {
            case 0: // one character of the data changed
                a[29 + r.bounded(0, 428)] ^= char(r.bounded(1, 32));
                ++garbled;
                break;
            case 1: // cut short
                a = a.left(r.bounded(1, int(a.size()) - 1)) + '\r';
                ++garbled;
                break;
            default: break;
            }
            return a;
        };
        auto d = CreateEmitReader(EmitETR, owner, port, led, dir.filePath(QStringLiteral("VarnelWin.ini")));
        port.Open();
        for (int cycle = 0; cycle < 40 && !records.isEmpty(); ++cycle)
            d->PollETR();
        QCoreApplication::processEvents();
        Events heard;
        int card = 0;
        for (const auto& m : owner.messages)
            heard << (m.msg == WM_CHIPERROR ? QStringLiteral("E")
                                            : Signature(static_cast<const TEmitControlCard&>(*d->ControlcardListe.at(card++))));
        const std::string what = "ETR seed " + std::to_string(seed);
        EXPECT_GT(garbled, 0) << what;
        EXPECT_TRUE(records.isEmpty()) << what;
        ExpectEveryCardOnce(heard, sent, what);
    }
}
