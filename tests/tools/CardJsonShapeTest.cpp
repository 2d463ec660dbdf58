// Cards of both systems come out of varnel-tool in one envelope with the same
// common fields, and every field they carry is written down in the docs.

#include "support/SiCardImages.h"
#include "support/ToolRun.h"

#include "chip/emit/EmitCardEncode.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The card object of the first line that has one.
QJsonObject firstCard(const ToolRun& r)
{
    // Lines without a card key, such as error lines, are skipped. When no line has one, an empty
    // object is returned.
    for (const QJsonObject& line : r.lines)
        if (line.contains(QStringLiteral("card")))
            return line[QStringLiteral("card")].toObject();
    return {};
}

QSet<QString> documentedFields()
{
    QFile doc(QStringLiteral(VARNEL_SOURCE_DIR "/docs/card-json.md"));
    QSet<QString> names;
    // A docs file that cannot be opened gives an empty set, which the test reports as one clear
    // failure instead of one per key.
    if (!doc.open(QIODevice::ReadOnly))
        return names;
    // Only table rows whose first cell is a backticked word count: a row starting with | `ChipNr`
    // | gives ChipNr. MultilineOption makes ^ match at each line start.
    const QRegularExpression row(QStringLiteral("^\\| `(\\w+)` \\|"), QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(QString::fromUtf8(doc.readAll())); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

} // namespace

TEST(CardJsonShape, BothSystemsShareTheEnvelopeAndTheCommonFields)
{
    QTemporaryDir dir;
    const QString image = WriteImage(dir.path(), QStringLiteral("9.bin"), SyntheticImage(9, 1061511));
    const ToolRun si = RunTool({QStringLiteral("decode-si"), QStringLiteral("--card-version"), QStringLiteral("9"), image});
    ASSERT_EQ(si.exitCode, 0);

    EmitCardDesc desc;
    // The Emit card is built from a parsed description, encoded as a 250 image and passed through
    // Scramble250 before writing, so replay reads it like a capture.
    ASSERT_TRUE(ParseEmitCardDesc(QStringLiteral("204512:12:24:0/0,31/312,32/655,250/1290"), desc));
    const QString capture = WriteImage(dir.path(), QStringLiteral("250.bin"), Scramble250(EncodeECard250(desc)));
    const ToolRun emitRun = RunTool({QStringLiteral("replay"), QStringLiteral("--system"), QStringLiteral("emit"),
                                  QStringLiteral("--emit-type"), QStringLiteral("0"), capture});
    ASSERT_EQ(emitRun.exitCode, 0);

    const QJsonObject siCard = firstCard(si), emitCard = firstCard(emitRun);
    EXPECT_EQ(siCard[QStringLiteral("system")].toString(), QStringLiteral("si"));
    EXPECT_EQ(emitCard[QStringLiteral("system")].toString(), QStringLiteral("emit"));
    EXPECT_EQ(siCard[QStringLiteral("ChipNr")].toInt(), 1061511);
    EXPECT_EQ(emitCard[QStringLiteral("ChipNr")].toInt(), 204512);
    // Both cards must carry the common keys. Each punch must have exactly these three keys,
    // compared in the sorted order that QJsonObject::keys returns.
    for (const QJsonObject& card : {siCard, emitCard}) {
        for (const char* common : {"system", "ChipNr", "StartNr", "Posten"})
            EXPECT_TRUE(card.contains(QLatin1String(common))) << common;
        const QJsonArray punches = card[QStringLiteral("Posten")].toArray();
        ASSERT_FALSE(punches.isEmpty());
        for (const QJsonValue& p : punches)
            EXPECT_EQ(p.toObject().keys(), (QStringList{"CodeNr", "CodeTag", "CodeZeit"}));
    }
    // Older scripts read SPORTident fields at the top of the line.
    EXPECT_EQ(si.lines[0][QStringLiteral("ChipNr")].toInt(), 1061511);

    // Every key of either card must have its own row in the docs table.
    const QSet<QString> documented = documentedFields();
    ASSERT_FALSE(documented.isEmpty()) << "docs/card-json.md not found";
    for (const QJsonObject& card : {siCard, emitCard})
        for (const QString& key : card.keys())
            EXPECT_TRUE(documented.contains(key)) << key.toStdString() << " is not in docs/card-json.md";
}
