// varnel-tool replay --system emit --emit-type T [--chunk N] [--punches] FILE
// Feeds the bytes of a capture, as they came off the wire, into the Emit
// driver's receive path N bytes per delivery and prints what it delivers.

#include "EmitToolOwner.h"
#include "Subcommands.h"
#include "chip/emit/EmitTreiber.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// A replay never reads more than this; captures are far smaller.
constexpr qint64 kMaxCapture = 64 * 1024 * 1024;

int runReplay(const QStringList& args)
{
    QTextStream err(stderr);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Replays a captured byte stream through a chip driver."));
    p.addOption({QStringLiteral("system"), QStringLiteral("chip system (emit)"), QStringLiteral("SYSTEM")});
    p.addOption({QStringLiteral("emit-type"), QStringLiteral("Emit reader type 0..5"), QStringLiteral("T")});
    p.addOption({QStringLiteral("chunk"), QStringLiteral("bytes per delivery (default: all at once)"), QStringLiteral("N")});
    p.addOption({QStringLiteral("punches"), QStringLiteral("punch-reception mode (single punches instead of cards)")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("raw bytes as they came off the wire"));
    if (!p.parse(QStringList{QStringLiteral("replay")} + args)) {
        err << "replay: " << p.errorText() << '\n';
        return 2;
    }
    if (p.value(QStringLiteral("system")) != QLatin1String("emit")) {
        err << "replay: --system emit is required (the only system with replay)\n";
        return 2;
    }
    bool ok = false;
    const int typ = p.value(QStringLiteral("emit-type")).toInt(&ok);
    if (!ok || typ < 0 || typ > 5) {
        err << "replay: --emit-type must be 0..5\n";
        return 2;
    }
    int chunk = 0;
    if (p.isSet(QStringLiteral("chunk"))) {
        chunk = p.value(QStringLiteral("chunk")).toInt(&ok);
        if (!ok || chunk < 1) {
            err << "replay: --chunk must be a positive number\n";
            return 2;
        }
    }
    if (p.positionalArguments().size() != 1) {
        err << "replay: exactly one FILE expected\n";
        return 2;
    }
    QFile f(p.positionalArguments().first());
    if (!f.open(QIODevice::ReadOnly)) {
        err << "replay: cannot open " << f.fileName() << ": " << f.errorString() << '\n';
        return 2;
    }
    if (f.size() > kMaxCapture) {
        err << "replay: " << f.fileName() << " is larger than " << kMaxCapture << " bytes\n";
        return 2;
    }
    const QByteArray bytes = f.readAll();

    QTemporaryDir settings;
    EmitToolOwner owner;
    TChipTreiberArgs a;
    a.AOwnerForm = &owner;
    a.AIniDateiName = settings.filePath(QStringLiteral("replay.ini"));
    a.AChipSystem = 0;
    auto d = TBaseChipTreiber::Create<TEmitTreiber>(a, quint8(typ));
    owner.SetDriver(d.get());
    d->KeepQuiet = true;
    d->IsChipsLesen = true;
    d->ReceivingPunches = p.isSet(QStringLiteral("punches"));
    d->SetIsIdle(true);

    const qsizetype step = chunk > 0 ? chunk : qMax<qsizetype>(1, bytes.size());
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        d->ProcessReceivedBytes(false, bytes.mid(i, step));
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    owner.Drain();
    return 0;
}

const SubcommandRegistration reg(QStringLiteral("replay"),
                                 QStringLiteral("feed a captured byte stream through a chip driver's receive path"),
                                 &runReplay);

} // namespace
