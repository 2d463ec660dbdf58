// Every real capture, replayed through the driver's receive path at several
// chunkings, must give exactly what the stored golden file beside this test
// says. The captures are found by listing the fixtures folder, so a new
// capture needs no code: run scripts/regen-golden and review the new file.
//
// Naming conventions the replay reads from a capture's file name:
//   si/<name>.frames.hex   with optional <name>.synth.hex; "192p" in the name
//                          puts the station in its 192-punch mode
//   emit/<name>.bin        "mtr" at the start means an MTR reader, else a 250

#include "CaptureReplay.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QString GoldenDir()
{
    // The path is fixed when compiling, from the VARNEL_SOURCE_DIR macro, so goldens are read and
    // written there whatever the working directory.
    return QStringLiteral(VARNEL_SOURCE_DIR "/tests/golden");
}

// Set by scripts/regen-golden: write the goldens instead of comparing.
bool Regenerating()
{
    return qEnvironmentVariableIsSet("VARNEL_GOLDEN_UPDATE");
}

QString MessageName(int msg)
{
    // Unknown message codes fall back to their number, so a new kind of message still shows up in
    // the golden.
    switch (msg) {
    case WM_CHIPERROR:
        return QStringLiteral("chip-error");
    case WM_CHIPPROGRESS:
        return QStringLiteral("chip-progress");
    case WM_CHIPREAD:
        return QStringLiteral("chip-read");
    default:
        return QString::number(msg);
    }
}

QJsonArray Messages(const RecordingOwner& owner)
{
    QJsonArray out;
    // One "name wParam" string per recorded message, kept in recorded order so the sequence is
    // compared as well as the contents.
    for (const auto& m : owner.messages)
        out.append(QStringLiteral("%1 %2").arg(MessageName(m.msg)).arg(m.wParam));
    return out;
}

QString Punch(const TStempelRec& p)
{
    // Code, day and time of the punch joined by slashes.
    return QStringLiteral("%1/%2/%3").arg(p.CodeNr).arg(p.CodeTag).arg(p.CodeZeit);
}

// The punch table up to its last entry that differs from the filler after it.
QJsonArray Punches(const TPostenArray& posten)
{
    // Entries run from 1 to Count. Example with Count 5 holding A B C C C: last goes 5, 4, 3 and
    // stops at B, so A B C come out; the first of the trailing run stays, and entry 1 is always
    // written.
    int last = TPostenArray::Count;
    while (last > 1 && posten[last - 1] == posten[last])
        --last;
    QJsonArray out;
    for (int i = 1; i <= last; ++i)
        out.append(Punch(posten[i]));
    return out;
}

// Covers the card's fields, its computed count and validity, and each special punch through Punch.
QJsonObject SiCardJson(const TSIControlCard& c)
{
    QJsonObject o;
    o[QStringLiteral("ChipNr")] = c.ChipNr;
    o[QStringLiteral("StartNr")] = c.StartNr;
    o[QStringLiteral("SCVersion")] = c.SCVersion;
    o[QStringLiteral("QuellCodeNr")] = c.QuellCodeNr;
    o[QStringLiteral("SNrSerie")] = c.SNrSerie;
    o[QStringLiteral("SNrKarte")] = c.SNrKarte;
    o[QStringLiteral("DatenSIKartenNr")] = c.DatenSIKartenNr;
    o[QStringLiteral("PostenZeiger")] = c.PostenZeiger;
    o[QStringLiteral("PointerOK")] = c.PointerOK;
    o[QStringLiteral("PunchCount")] = c.PunchCount();
    o[QStringLiteral("IsValid")] = c.IsValid();
    o[QStringLiteral("Clear")] = Punch(c.ClearStempel);
    o[QStringLiteral("Check")] = Punch(c.CHeckStempel);
    o[QStringLiteral("Start")] = Punch(c.StartStempel);
    o[QStringLiteral("Finish")] = Punch(c.ZielStempel);
    o[QStringLiteral("LastPosten")] = Punch(c.LastpostenStempel);
    o[QStringLiteral("Nachname")] = QString::fromLatin1(c.Nachname);
    o[QStringLiteral("Vorname")] = QString::fromLatin1(c.Vorname);
    o[QStringLiteral("Posten")] = Punches(c.Posten);
    // The hex of the whole serialized record catches any field the named keys leave out.
    o[QStringLiteral("record")] = QString::fromLatin1(c.WriteToRec().toHex());
    return o;
}

QJsonObject EmitCardJson(const TEmitControlCard& card)
{
    // The read time is the clock's, not the capture's.
    TEmitControlCard c = card;
    c.TimeStamp = 0;
    QJsonObject o;
    o[QStringLiteral("ChipNr")] = c.ChipNr;
    o[QStringLiteral("StartNr")] = c.StartNr;
    o[QStringLiteral("emTyp")] = c.emTyp;
    o[QStringLiteral("MTRId")] = c.MTRId;
    o[QStringLiteral("ProdWeek")] = c.ProdWeek;
    o[QStringLiteral("ProdYear")] = c.ProdYear;
    o[QStringLiteral("SerienNr")] = c.SerienNr;
    o[QStringLiteral("IsValid")] = c.IsValid();
    o[QStringLiteral("InfoStr")] = QString::fromLatin1(c.InfoStr);
    o[QStringLiteral("Posten")] = Punches(c.Posten);
    o[QStringLiteral("record")] = QString::fromLatin1(c.WriteToRec().toHex());
    return o;
}

QString ChunkingName(const Chunking& c)
{
    // E.g. "feed 1, read limit 7", shown with a failing comparison.
    return QStringLiteral("feed %1, read limit %2").arg(c.feed).arg(c.readLimit);
}

QJsonObject ReplaySi(const QString& name, const Chunking& ch)
{
    const auto rig = ReplaySiCapture(name, ch);
    QJsonObject o;
    QJsonArray cards;
    for (int i = 0; i < rig->d->ControlcardListe.size(); ++i)
        cards.append(SiCardJson(*rig->Card(i)));
    o[QStringLiteral("cards")] = cards;
    o[QStringLiteral("messages")] = Messages(rig->owner);
    QJsonArray written;
    // Every command the driver wrote, as spaced hex, so a change in what it asks the station fails
    // too.
    for (const QByteArray& w : rig->port.written)
        written.append(QString::fromLatin1(w.toHex(' ')));
    o[QStringLiteral("written")] = written;
    o[QStringLiteral("LastErrorCode")] = rig->d->LastErrorCode;
    o[QStringLiteral("idle")] = rig->d->IsIdle();
    return o;
}

QJsonObject ReplayEmit(const QString& name, const Chunking& ch)
{
    const auto rig = ReplayEmitCapture(name, ch);
    QJsonObject o;
    QJsonArray cards;
    for (int i = 0; i < rig->d->ControlcardListe.size(); ++i)
        cards.append(EmitCardJson(rig->Card(i)));
    o[QStringLiteral("cards")] = cards;
    o[QStringLiteral("messages")] = Messages(rig->owner);
    o[QStringLiteral("LastErrorCode")] = rig->d->LastErrorCode;
    // The driver buffer's Counter after the last feed, so different leftovers per chunking fail
    // the comparison.
    o[QStringLiteral("leftOver")] = int(rig->d->TreiberPuffer.Counter);
    o[QStringLiteral("MTRId")] = rig->d->MTRStatus.MTRId;
    return o;
}

void CheckAgainstGolden(const QString& kind, const QStringList& names,
                        const std::function<QJsonObject(const QString&, const Chunking&)>& replay,
                        const QList<Chunking>& chunkings)
{
    // Made first so regeneration can write goldens for a kind that has none yet.
    QDir().mkpath(GoldenDir() + QLatin1Char('/') + kind);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString goldenPath = GoldenDir() + QLatin1Char('/') + kind + QLatin1Char('/') + name + QStringLiteral(".json");
        // The first chunking is the reference: its result is what regeneration writes, and it is
        // reused below rather than replayed again.
        const QJsonObject first = replay(name, chunkings.first());
        if (Regenerating()) {
            QFile out(goldenPath);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << goldenPath.toStdString();
            out.write(QJsonDocument(first).toJson(QJsonDocument::Indented));
        }
        QFile in(goldenPath);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly))
            << "no golden file " << goldenPath.toStdString() << ": run scripts/regen-golden";
        // An unparsable file gives an empty object, which then fails every comparison instead of
        // stopping the test.
        const QJsonObject golden = QJsonDocument::fromJson(in.readAll()).object();
        for (const Chunking& ch : chunkings) {
            // Every chunking, the first included, is compared with the file, so even right after
            // regeneration the test still checks that the chunking changes nothing.
            const QJsonObject got = ch.feed == chunkings.first().feed && ch.readLimit == chunkings.first().readLimit
                                        ? first
                                        : replay(name, ch);
            // On a mismatch the message names the chunking and prints the whole result, ready to
            // compare with the file.
            EXPECT_EQ(got, golden) << ChunkingName(ch).toStdString() << "\n got:\n"
                                   << QJsonDocument(got).toJson().toStdString();
        }
    }
    // A golden whose capture is gone is stale.
    for (const QString& f : QDir(GoldenDir() + QLatin1Char('/') + kind).entryList({QStringLiteral("*.json")}, QDir::Files))
        EXPECT_TRUE(names.contains(f.chopped(5))) << "golden without capture: " << kind.toStdString() << "/"
                                                   << f.toStdString();
}

TEST(GoldenCaptures, Si)
{
    // Captures are named by .frames.hex; a .synth.hex file only adds frames to one of them.
    const QStringList names = Captures(QStringLiteral("si"), QStringLiteral(".frames.hex"));
    if (names.isEmpty())
        GTEST_SKIP() << "captures not present";
    QList<Chunking> chunkings;
    // Nine chunkings, feed and read limit each 0, 1 or 7; {0, 0} comes first and is the one
    // regenerated.
    for (int feed : {0, 1, 7})
        for (int readLimit : {0, 1, 7})
            chunkings << Chunking{feed, readLimit};
    CheckAgainstGolden(QStringLiteral("si"), names, ReplaySi, chunkings);
}

TEST(GoldenCaptures, Emit)
{
    const QStringList names = Captures(QStringLiteral("emit"), QStringLiteral(".bin"));
    if (names.isEmpty())
        GTEST_SKIP() << "captures not present";
    // Read limit stays 0: the Emit replay does not use it.
    CheckAgainstGolden(QStringLiteral("emit"), names, ReplayEmit, {{0, 0}, {1, 0}, {7, 0}, {64, 0}});
}

} // namespace
