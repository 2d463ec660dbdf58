// `varnel-tool si-split`: the SPORTident receive path over a capture file;
// one JSON line per message cut out, with both checks.

#include "Subcommands.h"
#include "ToolOutput.h"

#include "chip/si/SiFrame.h"

#include "platform/BoundedFileRead.h"
#include "platform/CommandLine.h"

#include <QJsonObject>

namespace {

int runSiSplit(const QStringList& args)
{
    Cli::Parser p(QStringLiteral("varnel-tool si-split"),
                  QStringLiteral("Cuts SPORTident traffic (a capture of the serial line) into messages the way the "
                                 "driver's receive path does; one JSON line per message with both checks."));
    p.addOption({QStringLiteral("hex"), QStringLiteral("The file is hex text (one frame per line allowed).")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Capture: raw bytes, or hex text with --hex."));
    if (const auto done = p.Run(args))
        return *done;
    if (p.positionalArguments().size() != 1)
        return p.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("FILE")));
    const QString path = p.positionalArguments().first();
    // Captures are read up to 64 MiB.
    BoundedRead in = ReadFileBounded(path, 64 * 1024 * 1024);
    if (!in.ok)
        return p.Failure(in.error);
    QByteArray data = std::move(in.data);
    if (data.isEmpty())
        return p.Failure(Cli::Text("%1 is empty").arg(path));
    if (p.isSet(QStringLiteral("hex"))) {
        QByteArray digits;
        // Hex digits are kept; whitespace, commas and colons are skipped as separators, and any
        // other character stops the command. Example: "02 d3:0D" becomes 02D30D.
        for (char c : data) {
            if (std::isxdigit(quint8(c)))
                digits.append(c);
            else if (!std::isspace(quint8(c)) && c != ',' && c != ':')
                return p.Failure(QStringLiteral("%1: not hex text: '%2'").arg(path, QString(QLatin1Char(c))));
        }
        // fromHex pairs the digits, so an odd count would leave one digit without a partner.
        if (digits.size() % 2)
            return p.Failure(QStringLiteral("%1: odd number of hex digits").arg(path));
        data = QByteArray::fromHex(digits);
    }

    // One delivery, cut in buffer-sized pieces only where the receive buffer
    // would overflow: whole messages are taken out before more bytes go in.
    TReadArray buffer;
    QList<QByteArray> messages;
    int found = 0;
    // Prints each message cut out by the last split as uppercase spaced hex together with both
    // checks, adds them to the count, and then empties the list for the next split.
    const auto flush = [&] {
        found += int(messages.size());
        for (const QByteArray& m : messages)
            PrintJsonLine(QJsonObject{{QStringLiteral("hex"), QString::fromLatin1(m.toHex(' ').toUpper())},
                                      {QStringLiteral("CheckCRC"), si::CheckCRC(m)},
                                      {QStringLiteral("CheckMessage"), si::CheckMessage(m)}});
        messages.clear();
    };
    for (char c : data) {
        if (buffer.Full()) {
            si::SplitBuffer(buffer, messages);
            flush();
            if (buffer.Full())
                buffer.CompactFrom(2); // one frame larger than the buffer: drop its oldest byte
        }
        buffer.Append(quint8(c));
    }
    // The bytes after the last full buffer still hold messages, so one last split and flush is
    // needed.
    si::SplitBuffer(buffer, messages);
    flush();
    // Finding no message is reported, but the exit code stays 0.
    if (found == 0)
        Cli::PrintError(p.Command(), Cli::Text("nothing found in %1").arg(path));
    return 0;
}

// Registers the subcommand under the name si-split.
const SubcommandRegistration reg(QStringLiteral("si-split"), QStringLiteral("split SPORTident traffic into messages"),
                                 &runSiSplit);

} // namespace
