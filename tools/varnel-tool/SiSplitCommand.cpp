// `varnel-tool si-split`: the SPORTident receive path over a capture file;
// one JSON line per message cut out, with both checks.

#include "Subcommands.h"
#include "ToolOutput.h"

#include "chip/si/SiFrame.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonObject>

namespace {

int runSiSplit(const QStringList& args)
{
    const QString name = QStringLiteral("si-split");
    QCommandLineParser p;
    p.addOption({QStringLiteral("hex"), QStringLiteral("The file is hex text (one frame per line allowed).")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("capture"));
    if (!p.parse(QStringList{name} + args))
        return UsageError(name, p.errorText());
    if (p.positionalArguments().size() != 1)
        return UsageError(name, QStringLiteral("usage: si-split [--hex] FILE"));
    QFile f(p.positionalArguments().first());
    if (!f.open(QIODevice::ReadOnly))
        return UsageError(name, QStringLiteral("cannot read %1").arg(f.fileName()));
    if (f.size() > 64 * 1024 * 1024)
        return UsageError(name, QStringLiteral("%1 is too large for a capture").arg(f.fileName()));
    QByteArray data = f.readAll();
    if (p.isSet(QStringLiteral("hex"))) {
        QByteArray digits;
        for (char c : data) {
            if (std::isxdigit(quint8(c)))
                digits.append(c);
            else if (!std::isspace(quint8(c)) && c != ',' && c != ':')
                return UsageError(name, QStringLiteral("not hex text: '%1'").arg(QLatin1Char(c)));
        }
        if (digits.size() % 2)
            return UsageError(name, QStringLiteral("odd number of hex digits"));
        data = QByteArray::fromHex(digits);
    }

    // One delivery, cut in buffer-sized pieces only where the receive buffer
    // would overflow: whole messages are taken out before more bytes go in.
    TReadArray buffer;
    QList<QByteArray> messages;
    const auto flush = [&] {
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
    si::SplitBuffer(buffer, messages);
    flush();
    return 0;
}

const SubcommandRegistration reg(QStringLiteral("si-split"), QStringLiteral("split SPORTident traffic into messages"),
                                 &runSiSplit);

} // namespace
