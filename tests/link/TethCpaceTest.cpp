// The key exchange against the published vectors of its construction
// (ristretto255 with SHA-512), then what pairing derives from it.
#include "link/TethAuth.h"
#include "link/TethCpace.h"
#include "link/TethSeal.h"

#include <gtest/gtest.h>

using namespace TethCpace;

namespace {

QByteArray Hex(const char* text)
{
    // fromHex skips characters that are not hex digits.
    return QByteArray::fromHex(QByteArray(text));
}

// The published run: password "Password", identities of an initiator and a
// responder in the channel identifier, a 16-byte session identifier.
const QByteArray kPrs = "Password";
const QByteArray kCi = Hex("0b415f696e69746961746f720b425f726573706f6e646572");
const QByteArray kSid = Hex("7e4b4791d6a8ef019b936c79fb7f2c57");
// These are the fixed secret scalars of the two parties, which makes their shares and the shared
// secret reproducible.
const QByteArray kYa = Hex("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
const QByteArray kYb = Hex("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");

} // namespace

TEST(TethCpace, LengthPrefixes)
{
    // range127 holds the bytes 0 to 126, and range128 becomes the bytes 0 to 127. The two inputs
    // straddle the point where the length prefix needs a second byte.
    QByteArray range127, range128;
    for (int i = 0; i < 128; ++i)
        (i < 127 ? range127 : range128) += char(i);
    range128.prepend(range127);
    // The expected prefixes show the encoding: seven bits per byte, low group first, with the top
    // bit set when another byte follows. 127 fits in one byte, 7f. 128 becomes 80 01. 300 is
    // 2×128+44, and 44 with the top bit set is ac, so the prefix is ac 02. An empty item is the
    // single byte 00.
    struct Case {
        QByteArray got;
        QByteArray expected;
    } cases[] = {
        {PrependLen(""), Hex("00")},
        {PrependLen("1234"), Hex("0431323334")},
        {PrependLen(range127), Hex("7f") + range127},
        {PrependLen(range128), Hex("8001") + range128},
        {PrependLen(QByteArray(300, 'x')), Hex("ac02") + QByteArray(300, 'x')},
        {LvCat({"1234", "5", "", "678"}), Hex("043132333401350003363738")},
        {TranscriptIr("123", "PartyA", "234", "PartyB"), Hex("03313233065061727479410332333406506172747942")},
    };
    // Comparing hex makes a failure print readable bytes.
    for (const Case& c : cases)
        EXPECT_EQ(c.got.toHex(), c.expected.toHex());
}

TEST(TethCpace, PublishedRun)
{
    // The generator string, its SHA-512 hash and the generator derived from it are checked in
    // turn, so a mismatch shows which stage diverges.
    const QByteArray genStr = GeneratorString(kDsi, kPrs, kCi, kSid);
    EXPECT_EQ(genStr.size(), 170);
    EXPECT_EQ(genStr.toHex(),
              "11435061636552697374726574746f3235350850617373776f726464"
              "00000000000000000000000000000000000000000000000000000000"
              "00000000000000000000000000000000000000000000000000000000"
              "00000000000000000000000000000000000000000000000000000000"
              "00000000000000000000000000000000180b415f696e69746961746f"
              "720b425f726573706f6e646572107e4b4791d6a8ef019b936c79fb7f"
              "2c57");
    EXPECT_EQ(Sha512(genStr).toHex(),
              "da6d3ddc8802fca9058755ffd3ebde08a9c2c74945901a258482a288b6663af06bf645c93cd1c51512307199c80e8490"
              "8916d983b34af77205f90851a657ee27");
    EXPECT_EQ(CalculateGenerator(kPrs, kCi, kSid).toHex(), "222b6b195fe84b1652badb6f6a3ae3d24341e7306967f0b8115b40d5698c7e56");

    TTethCpaceParty a(kPrs, kCi, kSid, kYa), b(kPrs, kCi, kSid, kYb);
    EXPECT_EQ(a.Share().toHex(), "d6bac480f2c386c394efc7c47adb9925dcd2630b64f240c50f8d0eec482b9157");
    EXPECT_EQ(b.Share().toHex(), "3ea7e0b19560d7c0b0f5734f63b955286dfa8232b5ebe63324e2d9e7433f7258");
    const char* k = "80b69a8a76457ab6a4d7f887a4bf6b55a2f80ac19c333f917a05fc9887c8b40f";
    // Each secret times the other party's share must give the same point. That is the agreement
    // Finish builds on.
    EXPECT_EQ(ScalarMultVfy(kYa, b.Share()).toHex(), k);
    EXPECT_EQ(ScalarMultVfy(kYb, a.Share()).toHex(), k);

    // The roles and the associated data are mirrored between a and b, and both must reach the same
    // intermediate key.
    ASSERT_TRUE(a.Finish(true, "ADa", b.Share(), "ADb"));
    ASSERT_TRUE(b.Finish(false, "ADb", a.Share(), "ADa"));
    const char* isk = "b69effbf61b51d56401c0f65601abe428de8206feaaf0e32198896dcae7b35cd"
                      "2b38950a39dfd5d4a79164614c2984f7daa460b588c1e80c3fa2068af7900447";
    EXPECT_EQ(a.Isk().toHex(), isk);
    EXPECT_EQ(b.Isk().toHex(), isk);
}

TEST(TethCpace, InvalidSharesAbort)
{
    const QByteArray s = Hex("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
    const QByteArray valid = Hex("2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c");
    // The scalar and a valid share are checked first, so each failing case below fails only
    // because of its share. The first case differs from the valid share in its first byte only.
    EXPECT_EQ(ScalarMultVfy(s, valid).toHex(), "7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e");

    struct Case {
        const char* what;
        QByteArray share;
    } cases[] = {
        {"not a group element", Hex("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c")},
        {"the neutral element", Neutral()},
        {"too short", valid.left(31)},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every invalid share yields the neutral element. Finish then refuses and leaves Isk
        // empty.
        EXPECT_EQ(ScalarMultVfy(s, c.share), Neutral());
        TTethCpaceParty party(kPrs, kCi, kSid);
        EXPECT_FALSE(party.Finish(true, "", c.share, ""));
        EXPECT_TRUE(party.Isk().isEmpty());
    }
    // Our own share sent back to us (a reflection) is refused too.
    TTethCpaceParty party(kPrs, kCi, kSid);
    EXPECT_FALSE(party.Finish(true, "", party.Share(), ""));
}

TEST(TethCpace, KeysAgreeOnlyWhenEveryInputAgrees)
{
    const TTethPairingIdentity who{"{C}", "Quillmark Varnel", "ziel-pc", "{S}", "Quillmark Chip Server", "zentrale"};
    const QByteArray sid = TethSessionId(QByteArray(32, 'c'), QByteArray(32, 's'));
    const QByteArray prs = TethPasswordString("Zentrale-77", "Palkov");
    // Each case changes exactly one input on the client side against the unchanged server.
    struct Case {
        const char* what;
        QByteArray prs;
        TTethPairingIdentity who;
        QByteArray sid;
        bool agree;
    } cases[] = {
        {"all the same", prs, who, sid, true},
        {"another password", TethPasswordString("Zentrale-78", "Palkov"), who, sid, false},
        {"server presents another text", TethPasswordString("Zentrale-77", "Palkow"), who, sid, false},
        {"passwords swapped", TethPasswordString("Palkov", "Zentrale-77"), who, sid, false},
        {"another server identifier", prs, {"{C}", "Quillmark Varnel", "ziel-pc", "{T}", "Quillmark Chip Server", "zentrale"}, sid, false},
        {"another server name", prs, {"{C}", "Quillmark Varnel", "ziel-pc", "{S}", "Quillmark Chip Server", "fremd"}, sid, false},
        {"another client identifier", prs, {"{D}", "Quillmark Varnel", "ziel-pc", "{S}", "Quillmark Chip Server", "zentrale"}, sid, false},
        {"another nonce", prs, who, TethSessionId(QByteArray(32, 'c'), QByteArray(32, 't')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTethCpaceParty server(prs, TethChannelId(who), sid);
        TTethCpaceParty client(c.prs, TethChannelId(c.who), c.sid);
        // Finish succeeds even when inputs differ. A mismatch appears only in the derived keys and
        // confirm tags, which is why the proof message must be checked. The swapped case shows
        // that the order of the two passwords matters.
        ASSERT_TRUE(server.Finish(true, kTethServerAd, client.Share(), kTethClientAd));
        ASSERT_TRUE(client.Finish(false, kTethClientAd, server.Share(), kTethServerAd));
        const TTethSessionKeys ks = TethDeriveKeys(server.Isk(), sid);
        const TTethSessionKeys kc = TethDeriveKeys(client.Isk(), c.sid);
        EXPECT_EQ(TethSameProof(TethConfirmTag(ks.confirm, client.Share(), kTethClientAd),
                                TethConfirmTag(kc.confirm, client.Share(), kTethClientAd)),
                  c.agree);
        EXPECT_EQ(ks.clientToServer == kc.clientToServer, c.agree);
        // The two directions never share a key.
        EXPECT_NE(ks.clientToServer, ks.serverToClient);
    }
}

TEST(TethCpace, DecomposedPasswordIsComposedFirst)
{
    // "Ä" typed as A + combining diaeresis.
    EXPECT_EQ(TethPasswordString(QString::fromUtf8("L\u00e4ufer"), "x"), TethPasswordString(QString::fromUtf8("La\u0308ufer"), "x"));
}

TEST(TethSeal, EachFrameOpensOnceInOrder)
{
    // Start takes the sending key first, so b receives with a's sending key.
    const QByteArray k1(32, '\x11'), k2(32, '\x22');
    TTethSealedChannel a, b;
    a.Start(k1, k2);
    b.Start(k2, k1);
    const QByteArray s1 = a.Seal("eins"), s2 = a.Seal("zwei");
    EXPECT_FALSE(s1.contains("eins"));
    // Sealing the same text twice gives different bytes.
    EXPECT_NE(s1, a.Seal("eins")) << "the same text never seals the same twice";
    TTethSealedChannel c;
    c.Start(k2, k1);
    // Out of order: the second cannot be opened first.
    EXPECT_FALSE(c.Open(s2).has_value());
    EXPECT_EQ(b.Open(s1), std::optional<QByteArray>("eins"));
    EXPECT_FALSE(b.Open(s1).has_value()) << "a repeat fails";
    TTethSealedChannel d;
    d.Start(k2, k1);
    QByteArray flipped = s1;
    // d is fresh, so its refusal comes only from the flipped top bit of the first byte.
    flipped[0] = char(flipped[0] ^ 0x80);
    EXPECT_FALSE(d.Open(flipped).has_value());
    // Our own frame reflected back does not open with the other key.
    TTethSealedChannel e;
    e.Start(k1, k2);
    // e sends with k1 but opens with k2, so its own frame does not open.
    EXPECT_FALSE(e.Open(e.Seal("selbst")).has_value());
}
