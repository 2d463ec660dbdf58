// varnel-tool replay --system emit --emit-type T [--chunk N] [--punches] FILE
// Feeds the bytes of a capture, as they came off the wire, into the Emit
// driver's receive path N bytes per delivery and prints what it delivers.

#include "EmitToolOwner.h"
#include "Subcommands.h"
#include "chip/emit/EmitTreiber.h"

#include "platform/BoundedFileRead.h"
#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// A replay never reads more than this; captures are far smaller.
constexpr qint64 kMaxCapture = 64 * 1024 * 1024;

// Checks the options, reads the capture within kMaxCapture, and builds a driver with a throw-away
// settings file and no port. It then feeds the bytes in, and the owner prints what the driver
// delivers.
int runReplay(const QStringList& args)
{
    Cli::Parser p(QStringLiteral("varnel-tool replay"),
                  QStringLiteral("Replays a captured byte stream through a chip driver's receive path and prints what "
                                 "it delivers: one JSON line per card, punch or error."));
    p.addOption({QStringLiteral("system"), QStringLiteral("Chip system: emit (the only one with replay; required)."),
                 QStringLiteral("SYSTEM")});
    p.addOption({QStringLiteral("emit-type"), QStringLiteral("Emit reader type 0..5 (required)."), QStringLiteral("T")});
    p.addOption({QStringLiteral("chunk"), QStringLiteral("Bytes per delivery. Default: all at once."), QStringLiteral("N")});
    p.addOption({QStringLiteral("punches"), QStringLiteral("Punch-reception mode (single punches instead of cards).")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Raw bytes as they came off the wire."));
    // When Run returns a value, parsing has already ended the command, and that value is the exit
    // code.
    if (const auto done = p.Run(args))
        return *done;
    if (p.value(QStringLiteral("system")) != QLatin1String("emit"))
        return p.UsageError(QStringLiteral("--system emit is required (the only system with replay)"));
    if (!p.isSet(QStringLiteral("emit-type")))
        return p.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("--emit-type T")));
    const auto typ = p.Int(QStringLiteral("emit-type"), 0, 5);
    if (!typ)
        return Cli::kUsage;
    int chunk = 0;
    if (p.isSet(QStringLiteral("chunk"))) {
        // The upper bound of 64 MiB fits in an int, so the cast below cannot overflow.
        const auto n = p.Int(QStringLiteral("chunk"), 1, kMaxCapture);
        if (!n)
            return Cli::kUsage;
        chunk = int(*n);
    }
    if (p.positionalArguments().size() != 1)
        return p.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("FILE")));
    const QString path = p.positionalArguments().first();
    const BoundedRead in = ReadFileBounded(path, kMaxCapture);
    if (!in.ok)
        return p.Failure(in.error);
    const QByteArray& bytes = in.data;
    if (bytes.isEmpty())
        return p.Failure(Cli::Text("%1 is empty").arg(path));

    // The driver's ini file is placed in a temporary folder, which is removed when settings goes
    // out of scope.
    QTemporaryDir settings;
    EmitToolOwner owner;
    TChipTreiberArgs a;
    a.AOwnerForm = &owner;
    a.AIniDateiName = settings.filePath(QStringLiteral("replay.ini"));
    // 0 selects Emit, the same value ReadSession::Args uses for Emit.
    a.AChipSystem = 0;
    auto d = TBaseChipTreiber::Create<TEmitTreiber>(a, quint8(*typ));
    owner.SetDriver(d.get());
    d->KeepQuiet = true;
    d->IsChipsLesen = true;
    d->ReceivingPunches = p.isSet(QStringLiteral("punches"));
    d->SetIsIdle(true);

    // With 10 bytes and --chunk 4, the driver gets 4, 4 and 2 bytes; without --chunk, it gets all
    // 10 in one call.
    const qsizetype step = chunk > 0 ? chunk : qMax<qsizetype>(1, bytes.size());
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        d->ProcessReceivedBytes(false, bytes.mid(i, step));
        // Lets messages the driver posted during this delivery reach the owner before the next
        // chunk, as they would between arrivals on a live line.
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    // Prints whatever the last delivery left in the driver's lists, even if no read message
    // announced it.
    owner.Drain();
    // The exit code stays 0 even when nothing was found; only the message tells.
    if (owner.cards == 0 && owner.punches == 0 && owner.errors == 0)
        Cli::PrintError(p.Command(), Cli::Text("nothing found in %1").arg(path));
    return 0;
}

const SubcommandRegistration reg(QStringLiteral("replay"),
                                 QStringLiteral("feed a captured byte stream through a chip driver's receive path"),
                                 &runReplay);

} // namespace
