// `varnel-tool decode-si`: runs the read-out's decoder of a card family on a
// card image file and prints the card as JSON.

#include "SiCardJson.h"
#include "Subcommands.h"
#include "ToolOutput.h"

#include "chip/ByteOrder.h"
#include "chip/si/SiCardDecode.h"

#include <QCommandLineParser>
#include <QFile>

namespace {

int runDecodeSi(const QStringList& args)
{
    const QString name = QStringLiteral("decode-si");
    QCommandLineParser p;
    p.addOptions({
        {QStringLiteral("version"), QStringLiteral("Card version code (5, 6, 7, 8, 9, 10, 13)."), QStringLiteral("V")},
        {QStringLiteral("number"), QStringLiteral("Card number as the detection reported it."), QStringLiteral("N")},
        {QStringLiteral("ext192"), QStringLiteral("Station in the 192-punch SICard 6 mode.")},
        {QStringLiteral("siac-ms"), QStringLiteral("The image holds the SIAC fraction blocks.")},
        {QStringLiteral("station-code"), QStringLiteral("Code number of the reading station."), QStringLiteral("N"), QStringLiteral("0")},
    });
    p.addPositionalArgument(QStringLiteral("IMAGE"), QStringLiteral("card image file"));
    if (!p.parse(QStringList{name} + args))
        return UsageError(name, p.errorText());
    if (p.positionalArguments().size() != 1 || !p.isSet(QStringLiteral("version")))
        return UsageError(name, QStringLiteral("usage: decode-si --version V [--number N] [--ext192] [--siac-ms] IMAGE"));
    bool ok = false;
    const int version = p.value(QStringLiteral("version")).toInt(&ok);
    if (!ok || !(version == 5 || version == 6 || version == 7 || version == 8 || version == 9 || version == 10
                 || version == 13))
        return UsageError(name, QStringLiteral("unknown version %1").arg(p.value(QStringLiteral("version"))));

    QFile f(p.positionalArguments().first());
    if (!f.open(QIODevice::ReadOnly))
        return UsageError(name, QStringLiteral("cannot read %1").arg(f.fileName()));
    // An image holds at most 8 blocks; anything beyond is not card memory.
    if (f.size() > 1024)
        return UsageError(name, QStringLiteral("%1 is larger than a card image (1024 bytes)").arg(f.fileName()));
    QByteArray image = f.readAll();
    image.append(QByteArray(1024 - image.size(), '\0'));

    si::DecodeContext ctx;
    ctx.Ext192 = p.isSet(QStringLiteral("ext192"));
    ctx.SiacMs = p.isSet(QStringLiteral("siac-ms"));
    ctx.StationCode = quint8(p.value(QStringLiteral("station-code")).toUInt());
    if (p.isSet(QStringLiteral("number"))) {
        ctx.DetectedNr = p.value(QStringLiteral("number")).toInt(&ok);
        if (!ok)
            return UsageError(name, QStringLiteral("--number needs a number"));
    } else if (version == 6) {
        ctx.DetectedNr = qint32(bytes::readU32be(image, 10));
    } else if (version != 5) {
        ctx.DetectedNr = qint32(bytes::readU24be(image, 25));
    }
    TSIControlCard card;
    si::DecodeImage(quint8(version), image, ctx, card);
    PrintJsonLine(SiCardToJson(card));
    return 0;
}

const SubcommandRegistration reg(QStringLiteral("decode-si"), QStringLiteral("decode a SPORTident card image"),
                                 &runDecodeSi);

} // namespace
