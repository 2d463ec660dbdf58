// `varnel-tool decode-si`: runs the read-out's decoder of a card family on
// card image files and prints each card as one JSON line.

#include "SiCardJson.h"
#include "Subcommands.h"
#include "ToolOutput.h"

#include "chip/ByteOrder.h"
#include "chip/si/SiCardDecode.h"

#include "platform/BoundedFileRead.h"
#include "platform/CommandLine.h"

namespace {

int runDecodeSi(const QStringList& args)
{
    Cli::Parser p(QStringLiteral("varnel-tool decode-si"),
                  QStringLiteral("Decodes a SPORTident card image (the card's memory blocks, as a station reads them) "
                                 "and prints the card as one JSON line."));
    p.addOptions({
        {QStringLiteral("card-version"), QStringLiteral("Card version code: 5, 6, 7, 8, 9, 10 or 13 (required)."),
         QStringLiteral("V")},
        {QStringLiteral("number"), QStringLiteral("Card number as the detection reported it. Default: from the image."),
         QStringLiteral("N")},
        {QStringLiteral("ext192"), QStringLiteral("Station in the 192-punch SICard 6 mode.")},
        {QStringLiteral("siac-ms"), QStringLiteral("The image holds the SIAC fraction blocks.")},
        {QStringLiteral("station-code"), QStringLiteral("Low byte of the reading station's code number (0..255)."),
         QStringLiteral("N"), QStringLiteral("0")},
    });
    // The card version used to be given as --version V.
    p.AddValueAlias(QStringLiteral("version"), QStringLiteral("card-version"), [](const QString& v) {
        // The lambda only tells whether the alias value parses as an integer; whether it is a
        // known version is checked below, the same as for --card-version.
        bool ok = false;
        v.toInt(&ok);
        return ok;
    });
    p.addPositionalArgument(QStringLiteral("IMAGE"),
                            QStringLiteral("Card image file: up to 8 blocks of 128 bytes. Several images (of the "
                                           "same card version) print one line each, in the order given."),
                            QStringLiteral("IMAGE..."));
    if (const auto done = p.Run(args))
        return *done;
    const QStringList images = p.positionalArguments();
    if (images.isEmpty())
        return p.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("IMAGE")));
    if (!p.isSet(QStringLiteral("card-version")))
        return p.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("--card-version V")));
    bool ok = false;
    const int version = p.value(QStringLiteral("card-version")).toInt(&ok);
    // Only these card version codes have a decoder here; any other number is a usage error.
    if (!ok || !(version == 5 || version == 6 || version == 7 || version == 8 || version == 9 || version == 10
                 || version == 13))
        return p.UsageError(QStringLiteral("unknown card version %1").arg(p.value(QStringLiteral("card-version"))));
    // An empty result means the value was refused, and the command ends with the usage exit code.
    const auto stationCode = p.Int(QStringLiteral("station-code"), 0, 255);
    if (!stationCode)
        return Cli::kUsage;
    std::optional<qint64> number;
    // The upper limit keeps the number within qint32, which is the type it is stored as in
    // DetectedNr.
    if (p.isSet(QStringLiteral("number")) && !(number = p.Int(QStringLiteral("number"), 0, 0x7FFFFFFF)))
        return Cli::kUsage;
    // One detected number cannot belong to several cards.
    if (number && images.size() > 1)
        return p.UsageError(QStringLiteral("--number takes a single IMAGE"));

    // A bad file is reported and skipped: the cards of the others still print.
    int result = 0;
    for (const QString& path : images) {
        // An image holds at most 8 blocks; anything beyond is not card memory.
        const BoundedRead in = ReadFileBounded(path, 1024);
        if (!in.ok) {
            // result keeps the code of the latest failure, and the loop goes on with the next
            // image.
            result = p.Failure(in.error);
            continue;
        }
        QByteArray image = in.data;
        // No card has empty memory: an empty file is a mistake, not card 0.
        if (image.isEmpty()) {
            result = p.Failure(Cli::Text("%1 is empty").arg(path));
            continue;
        }
        // Pads the image to 8 full blocks of zeros, so the decoder always gets 1024 bytes.
        // Example: a 300-byte file gets 724 zero bytes added.
        image.append(QByteArray(1024 - image.size(), '\0'));

        // A fresh context for each image, so nothing set while decoding one card carries over to
        // the next.
        si::DecodeContext ctx;
        ctx.Ext192 = p.isSet(QStringLiteral("ext192"));
        ctx.SiacMs = p.isSet(QStringLiteral("siac-ms"));
        ctx.StationCode = quint8(*stationCode);
        // Without --number, the number comes from the image: a big-endian 32-bit value at offset
        // 10 for version 6, or a 24-bit value at offset 25 for the other versions. Version 5
        // leaves the context's own default.
        if (number) {
            ctx.DetectedNr = qint32(*number);
        } else if (version == 6) {
            ctx.DetectedNr = qint32(bytes::readU32be(image, 10));
        } else if (version != 5) {
            ctx.DetectedNr = qint32(bytes::readU24be(image, 25));
        }
        TSIControlCard card;
        // The card is printed after decoding whatever the outcome, so every readable image yields
        // one line.
        si::DecodeImage(quint8(version), image, ctx, card);
        PrintJsonLine(SiCardToJson(card));
    }
    // 0 when every image was read; otherwise the failure code of the last bad file.
    return result;
}

// Registers the subcommand under the name decode-si.
const SubcommandRegistration reg(QStringLiteral("decode-si"), QStringLiteral("decode a SPORTident card image"),
                                 &runDecodeSi);

} // namespace
