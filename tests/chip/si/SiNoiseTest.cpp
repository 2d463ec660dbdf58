// Cards between line noise, through the real receive path and read-out: every
// card that goes into the station comes out once, or a read error is reported
// for it; no card comes out that was not put in; and how the bytes are cut
// into reads changes nothing.

#include "support/SiRig.h"
#include "chip/si/SiCardDecode.h"
#include "chip/si/SiFrame.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr quint8 kStation = 0x0B;

QByteArray extFrame(const QByteArray& body)
{
    return QByteArray(1, '\x02') + body + si::CalcCRC(body) + QByteArray(1, '\x03');
}

QByteArray be(quint32 v, int n)
{
    QByteArray out;
    for (int i = n - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// A card as the station holds it: version, number and memory image.
struct Card {
    quint8 version = 0;
    quint32 number = 0;
    QByteArray image;
};

// Random memory with the fields the read-out checks made to agree with the number.
Card makeCard(std::mt19937& rng, bool legacy)
{
    const auto byte = [&] { return char(rng() & 0xFF); };
    Card c;
    const int family = int(rng() % (legacy ? 2 : 3));
    if (family == 0) {
        c.version = 5;
        c.number = 1 + rng() % 65535; // series 1: the number is the 16-bit part
        c.image.resize(128);
        for (auto& b : c.image)
            b = byte();
        c.image[4] = char(c.number >> 8);
        c.image[5] = char(c.number);
        c.image[6] = 1;
        c.image[23] = char(1 + rng() % 37);
    } else if (family == 1) {
        c.version = 6;
        c.number = 500000 + rng() % 500000;
        c.image.resize(1024);
        for (auto& b : c.image)
            b = byte();
        c.image.replace(10, 4, be(c.number, 4));
        c.image[18] = char(rng() % 65);
    } else {
        c.version = 8;
        c.number = 2000000 + rng() % 900000;
        c.image.resize(256);
        for (auto& b : c.image)
            b = byte();
        c.image[22] = char(rng() % 31);
        c.image[24] = 2; // card type of an SICard 8
        c.image.replace(25, 3, be(c.number, 3));
    }
    return c;
}

QByteArray detection(const Card& c, bool legacy)
{
    if (legacy)
        return c.version == 5 ? LegacyFrame("FI")
                              : LegacyFrame(QByteArray("f") + char(0) + char(kStation) + char(0) + be(c.number, 4));
    const QByteArray head = QByteArray(1, char(0x06)) + char(0) + char(kStation);
    if (c.version == 5)
        return extFrame(QByteArray(1, char(si::MsgSI5In)) + head + char(0) + char(1) + be(c.number, 2));
    if (c.version == 6)
        return extFrame(QByteArray(1, char(si::MsgSI6In)) + head + be(c.number, 4));
    return extFrame(QByteArray(1, char(si::MsgSI8In)) + head + char(2) + be(c.number, 3));
}

QByteArray removal(const Card& c, bool legacy)
{
    if (legacy)
        return LegacyFrame("FO");
    return extFrame(QByteArray(1, char(si::MsgCardOut)) + char(0x06) + char(0) + char(kStation) + char(0)
                    + be(c.number, 3));
}

// The station's answer to a block read of the card in it.
QByteArray answer(const QByteArray& written, const Card& c)
{
    QByteArray w = written.mid(1); // without the wake-up byte
    if (w.size() < 3)
        return {};
    const quint8 code = quint8(w[1]);
    if (code < 0x80) {
        w.replace(QByteArray(1, '\x10'), QByteArray());
        if (code == '1')
            return LegacyFrame(WithSum(QByteArray("1") + char(kStation) + c.image.left(128)));
        if (code == 'a') {
            const int block = quint8(w[2]);
            return LegacyFrame(WithSum(QByteArray("a") + char(kStation) + char(block) + c.image.mid(128 * block, 128)));
        }
        return QByteArray(1, '\x15');
    }
    if (code == 0xB1)
        return extFrame(QByteArray(1, char(0xB1)) + char(0x82) + char(0) + char(kStation) + c.image.left(128));
    if ((code == 0xE1 || code == 0xEF) && w.size() > 3) {
        const int block = quint8(w[3]);
        return extFrame(QByteArray(1, char(code)) + char(0x83) + char(0) + char(kStation) + char(block)
                        + c.image.mid(128 * block, 128).leftJustified(128, '\0'));
    }
    return QByteArray(1, '\x15');
}

// A reference reading of the protocol, kept apart from the splitter: does a
// complete frame (any known code, its end byte in place, extended frames with
// a good CRC) start at the STX at i? Noise must never hold one, or it would be
// a card or punch that really was sent.
bool frameAt(const QByteArray& s, qsizetype i)
{
    if (i + 1 >= s.size())
        return false;
    const quint8 code = quint8(s[i + 1]);
    if (code > 0x80 && !si::UsesDle(code)) {
        if (i + 2 >= s.size())
            return false;
        const qsizetype len = quint8(s[i + 2]) + 4;
        const qsizetype etx = i + 1 + len;
        return etx < s.size() && s[etx] == '\x03' && si::CheckCRC(s.mid(i + 1, len));
    }
    // Legacy: the DLE rule, whatever the bytes, then ETX.
    qsizetype p = i + 2;
    QByteArray m(1, char(code));
    int len = si::LegacyMessageLength(code);
    if (code == 0x74 || code == 0xC4 || code >= 0x80)
        len = 300; // looked at below
    while (m.size() < len && p < s.size()) {
        if (s[p] == '\x10')
            ++p;
        if (p < s.size())
            m.append(s[p++]);
        if ((code == 0x74 || code == 0xC4) && m.size() == 5)
            len = quint8(m[4]) + 5;
        if (code >= 0x80 && code != 0xC4 && m.size() == 2)
            len = quint8(m[1]) + 4;
    }
    return len > 0 && m.size() == len && p < s.size() && s[p] == '\x03';
}

struct Noise {
    std::mt19937& rng;
    QList<QByteArray> fragmentsOf; // real frames to cut pieces from

    QByteArray operator()()
    {
        QByteArray n;
        const int length = int(rng() % 48);
        while (n.size() < length) {
            const quint32 r = rng() % 100;
            if (r < 30) {
                const char hot[] = {'\x02', '\x03', '\x10', '\x15', '\x06'};
                n.append(hot[rng() % 5]);
            } else if (r < 40 && !fragmentsOf.isEmpty()) {
                // A piece of a real frame: its start, its end or a middle part.
                const QByteArray& f = fragmentsOf[rng() % fragmentsOf.size()];
                const int from = rng() % 3 == 0 ? 0 : int(rng() % f.size());
                const int size = 1 + int(rng() % qMin<qsizetype>(f.size() - from, 24));
                n.append(f.mid(from, size));
            } else {
                n.append(char(rng() & 0xFF));
            }
        }
        return n;
    }
};

struct NoiseCase {
    const char* name;
    bool legacy;
    quint32 seed;
    int maxChunk; // 0: every segment in one read
};

void PrintTo(const NoiseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SiNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(SiNoise, EveryCardOnceOrAReadErrorAndNothingMadeUp)
{
    const NoiseCase nc = GetParam();
    std::mt19937 rng(nc.seed);
    SiRig rig;
    rig.Started(!nc.legacy);
    rig.d->TImeOutSek = 1;

    const Card* inStation = nullptr;
    rig.port.answer = [&](const QByteArray& w) { return inStation ? answer(w, *inStation) : QByteArray(); };

    constexpr int kCards = 30;
    QList<Card> cards;
    for (int i = 0; i < kCards; ++i)
        cards << makeCard(rng, nc.legacy);
    Noise noise{rng, {}};
    for (int i = 0; i < 3; ++i) {
        noise.fragmentsOf << detection(cards[i], nc.legacy) << removal(cards[i], nc.legacy);
        noise.fragmentsOf << answer(HexBytes(nc.legacy ? "FF 02 31 03" : "FF 02 EF 01 00"),
                                    cards[i]);
    }

    int errorsSeen = 0;
    int lost = 0;
    for (int i = 0; i < kCards; ++i) {
        // Noise between the last card leaving and this one coming: the station
        // says nothing else until the reader asks for the card.
        const QByteArray before = i > 0 ? removal(cards[i - 1], nc.legacy) : QByteArray();
        const QByteArray det = detection(cards[i], nc.legacy);
        QByteArray n, segment;
        for (;;) {
            n = noise();
            segment = before + n + det;
            bool clean = true;
            for (qsizetype k = before.size(); k < before.size() + n.size() && clean; ++k)
                clean = !(segment[k] == '\x02' && frameAt(segment, k));
            if (clean)
                break;
        }
        inStation = &cards[i];
        const qsizetype cardsBefore = rig.d->ControlcardListe.size();
        for (qsizetype at = 0; at < segment.size();) {
            const qsizetype size = nc.maxChunk == 0 ? segment.size() : 1 + qsizetype(rng() % quint32(nc.maxChunk));
            rig.port.Feed(segment.mid(at, size));
            at += size;
        }
        rig.Deliver();
        const int errors = rig.owner.Count(WM_CHIPERROR) - errorsSeen;
        errorsSeen += errors;
        const qsizetype got = rig.d->ControlcardListe.size() - cardsBefore;
        const QString where = QStringLiteral("card %1 (version %2, no. %3) after noise %4")
                                  .arg(i)
                                  .arg(cards[i].version)
                                  .arg(cards[i].number)
                                  .arg(QString::fromLatin1(n.toHex(' ')));
        ASSERT_LE(got, 1) << qPrintable(where);
        if (got == 0) {
            ASSERT_GT(errors, 0) << "lost without a word: " << qPrintable(where);
            ++lost;
            continue;
        }
        const auto card = rig.Card(int(cardsBefore));
        si::DecodeContext ctx;
        ctx.StationCode = kStation;
        ctx.DetectedNr = qint32(cards[i].number);
        TSIControlCard want;
        ASSERT_TRUE(si::DecodeImage(cards[i].version, cards[i].image, ctx, want));
        ASSERT_EQ(card->ChipNr, qint32(cards[i].number)) << qPrintable(where);
        ASSERT_EQ(card->WriteToRec(), want.WriteToRec()) << qPrintable(where);
        rig.d->SetSignal(true);
    }
    // Noise found as noise: a read error at most where a frame-like piece of
    // it failed its check, never a lost card in a clean stretch.
    EXPECT_EQ(lost, 0);
    RecordProperty("read_errors", errorsSeen);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, SiNoise,
    ::testing::Values(NoiseCase{"extended_whole", false, 1, 0}, NoiseCase{"extended_bytes", false, 2, 1},
                      NoiseCase{"extended_odd", false, 3, 7}, NoiseCase{"extended_mixed", false, 4, 40},
                      NoiseCase{"legacy_whole", true, 5, 0}, NoiseCase{"legacy_bytes", true, 6, 1},
                      NoiseCase{"legacy_odd", true, 7, 5}, NoiseCase{"legacy_mixed", true, 8, 40}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
