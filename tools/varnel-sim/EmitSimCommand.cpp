// `varnel-sim emit`: an Emit device (250 reader, MTR4, ETR/RTR, ECU/MTR5) on
// a pseudo-terminal.

#include "EmitSimDevice.h"
#include "SimOptions.h"
#include "SimPacer.h"
#include "SimPty.h"
#include "SimStdin.h"
#include "Subcommands.h"

#include "platform/BoundedFileRead.h"
#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// A replayed capture is never larger than this.
constexpr qint64 kMaxReplay = 16 * 1024 * 1024;

// Every event line of this command goes through SimPrintLine.
const auto printLine = SimPrintLine;

int fail(const QString& text)
{
    return SimFail(QStringLiteral("emit"), text);
}

int runEmitSim(const QStringList& args)
{
    Cli::Parser p(QStringLiteral("varnel-sim emit"),
                  QStringLiteral("Plays an Emit device (250 reader, MTR4, ETR, RTR, ECU/MTR5) on a pseudo-terminal. One "
                                 "line per event on stdout (READY PATH first)."));
    p.addOptions(SimOptionList(
        {{QStringLiteral("type"), QStringLiteral("Device: 0 250 reader, 1 MTR4, 2 ETR, 3 RTR, 5 ECU/MTR5."), QStringLiteral("T"), QStringLiteral("0")},
        {QStringLiteral("card"), QStringLiteral("Card to insert: NUMBER[:WEEK[:YEAR]][:CODE/SECONDS,...], times in seconds (repeatable)."), QStringLiteral("DESC")}},
        QStringLiteral("Pause before each card, in ms."),
        QStringLiteral("Device reaction time before each answer, in ms."),
        {{QStringLiteral("kind"), QStringLiteral("ECU/MTR5 kind text of the status."), QStringLiteral("TEXT"), QStringLiteral("ECU")},
        {QStringLiteral("code"), QStringLiteral("ECU/MTR5 code number."), QStringLiteral("N"), QStringLiteral("250")},
        {QStringLiteral("xmode"), QStringLiteral("ECU/MTR5 X mode."), QStringLiteral("N"), QStringLiteral("7")},
        {QStringLiteral("id"), QStringLiteral("MTR number / ECU serial number (0..65535)."), QStringLiteral("N"), QStringLiteral("4711")},
        {QStringLiteral("silent"), QStringLiteral("Answer nothing.")},
        {QStringLiteral("garbage"), QStringLiteral("Noise bytes before each card: every byte value, 0xFF runs among them."), QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("replay"), QStringLiteral("Write the raw bytes of FILE instead of cards."), QStringLiteral("FILE")},
        {QStringLiteral("chunk"), QStringLiteral("Replay in chunks of N bytes; 0 = all at once."), QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("pause-ms"), QStringLiteral("Pause between replay chunks, in ms."), QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("exit-when-done"), QStringLiteral("Quit once the last card or the replay is out.")},
        }));
    // When SimParse yields an exit code (for example after help), the command ends with it.
    if (const auto done = SimParse(p, args,
                                   QStringLiteral("Commands on stdin: insert DESC | silent on|off | code N | time MMM:SS.ZZZ | record TEXT | corrupt N | send HEX | quit")))
        return *done;

    const auto intOpt = [&](const char* name, int& out) { return SimIntOption(p, name, out); };
    EmitSimOptions o;
    SimLineOptions lineOpts;
    int chunk = 0, pauseMs = 0;
    // type, code and xmode are only read here. type is checked by KnownType below. The id must fit
    // the quint16 the device casts it to, and garbage is limited to 0..100000 noise bytes.
    if (!SimReadLineOptions(p, lineOpts) || !intOpt("type", o.type) || !intOpt("code", o.code)
        || !intOpt("xmode", o.xMode) || !intOpt("id", o.deviceId) || !intOpt("chunk", chunk)
        || !intOpt("garbage", o.garbage) || o.garbage < 0 || o.garbage > 100000
        || !intOpt("pause-ms", pauseMs) || chunk < 0 || pauseMs < 0 || o.deviceId < 0 || o.deviceId > 0xFFFF)
        return fail(QStringLiteral("numeric options need non-negative numbers in range"));
    o.stationMs = lineOpts.stationMs;
    // interval spaces the timed cards, repeat multiplies the card list, and baud paces the pacer's
    // output.
    const int interval = lineOpts.interval, repeat = lineOpts.repeat, baud = lineOpts.baud;
    if (!EmitSimDevice::KnownType(o.type))
        return fail(QStringLiteral("--type must be 0, 1, 2, 3 or 5"));
    o.kind = p.value(QStringLiteral("kind")).toLatin1();
    o.silent = p.isSet(QStringLiteral("silent"));

    QList<EmitCardDesc> cards;
    // The first card description that fails to parse ends the command with its error. Valid cards
    // keep their command-line order.
    for (const QString& text : p.values(QStringLiteral("card"))) {
        EmitCardDesc c;
        QString error;
        if (!ParseEmitCardDesc(text, c, &error))
            return fail(error);
        cards << c;
    }
    QByteArray replay;
    if (p.isSet(QStringLiteral("replay"))) {
        // A file larger than kMaxReplay is refused rather than cut short.
        BoundedRead in = ReadFileBounded(p.value(QStringLiteral("replay")), kMaxReplay);
        if (!in.ok)
            return SimFailure(QStringLiteral("emit"), in.error);
        replay = std::move(in.data);
    }

    SimPty pty;
    if (!pty.Open(p.value(QStringLiteral("link"))))
        return SimFailure(QStringLiteral("emit"), pty.Error());
    Cli::QuitOnTerminationSignals();

    SimPacer pacer(pty.MasterFd(), baud);
    EmitSimDevice device(pacer, o, printLine);
    // Bytes the reader writes to the pty reach the device, which parses them according to its
    // type.
    QObject::connect(&pty, &SimPty::Received, &device, &EmitSimDevice::Receive);
    const bool exitWhenDone = p.isSet(QStringLiteral("exit-when-done"));

    // Cards (or the replay) one interval apart, from when the reader has sent
    // its first command; for the 250 reader, which is never asked anything,
    // from the start.
    int next = 0;
    // Number of timer ticks. Example: 2 cards, repeat 3 and a replay make 7 ticks. Ticks 0 to 5
    // insert cards[0], cards[1], cards[0] and so on, and tick 6 writes the replay.
    const int total = int(cards.size()) * repeat + (replay.isEmpty() ? 0 : 1);
    QTimer timer;
    // Single-shot and restarted after each tick, so the interval counts from the end of each step.
    timer.setSingleShot(true);
    timer.setInterval(interval);
    bool started = false;
    // Prints DONE after the last step. With --exit-when-done it first waits up to 60 s for the
    // pacer to write out what is queued, so no bytes are lost on quit.
    auto finish = [&] {
        printLine(QStringLiteral("DONE"));
        if (exitWhenDone) {
            pacer.Flush(std::chrono::seconds(60));
            QCoreApplication::quit();
        }
    };
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Guards against a late timeout after the last step.
        if (next >= total)
            return;
        // The replay is always the last step. With no cards it is the only one, so the modulo
        // below is never reached with an empty list.
        if (!replay.isEmpty() && next == total - 1) {
            // Example: a 10-byte replay with chunk 4 goes out as 4, 4 and 2 bytes, at now, now +
            // pause-ms and now + 2·pause-ms.
            const qsizetype step = chunk > 0 ? chunk : replay.size();
            auto at = SimPacer::Clock::now();
            for (qsizetype i = 0; i < replay.size(); i += step) {
                pacer.Send(replay.mid(i, step), at);
                at += std::chrono::milliseconds(pauseMs);
            }
            printLine(QStringLiteral("REPLAY %1").arg(replay.size()));
        } else {
            device.Insert(cards[next % cards.size()]);
        }
        ++next;
        if (next < total)
            timer.start();
        else
            finish();
    });
    auto start = [&] {
        // Runs at most once. With nothing to send the timer never starts and DONE is never
        // printed.
        if (started || total == 0)
            return;
        started = true;
        timer.start();
    };
    // The first command the reader sends starts the cards.
    QObject::connect(&device, &EmitSimDevice::ReaderReady, start);
    // This type raises no ReaderReady, so its cards start at once.
    if (o.type == Emit250Reader)
        start();

    SimStdin input;
    QObject::connect(&input, &SimStdin::Line, [&](const QString& line) {
        // Splits on spaces with empty parts skipped, so runs of spaces count as one separator.
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString cmd = w.value(0);
        if (cmd == QLatin1String("insert") && w.size() == 2) {
            EmitCardDesc c;
            QString error;
            if (ParseEmitCardDesc(w[1], c, &error))
                device.Insert(c);
            else
                printLine(QStringLiteral("ERROR ") + error);
        } else if (cmd == QLatin1String("silent") && w.size() == 2) {
            // Any word other than "on" turns silence off.
            device.Options().silent = w[1] == QLatin1String("on");
        } else if (cmd == QLatin1String("code") && w.size() == 2) {
            // Text that is not a number sets the code to 0.
            device.Options().code = w[1].toInt();
        } else if (cmd == QLatin1String("time") && w.size() == 2) {
            // The encoded line loses its last two bytes before QueueRecord, which runs the body
            // through WithEtrCheck.
            device.QueueRecord(EncodeETRTimeLine(w[1].toLatin1()).chopped(2));
        } else if (cmd == QLatin1String("record") && w.size() >= 2) {
            // Everything after the first space is taken as the record text, inner spaces included.
            device.QueueRecord(line.section(QLatin1Char(' '), 1).toLatin1());
        } else if (cmd == QLatin1String("corrupt") && w.size() == 2) {
            device.CorruptNextRecords(w[1].toInt());
        } else if (cmd == QLatin1String("send") && w.size() >= 2) {
            // The hex words are joined first, so "send 02 41 03" and "send 024103" write the same
            // three bytes.
            device.SendRaw(QByteArray::fromHex(w.mid(1).join(QString()).toLatin1()));
        } else if (cmd == QLatin1String("quit")) {
            QCoreApplication::quit();
        } else {
            printLine(QStringLiteral("ERROR unknown command: ") + line);
        }
    });

    // Runs the event loop over the pty and the pacer until quit.
    return SimRunLoop(pty, pacer);
}

// Built at namespace scope before main runs; it passes runEmitSim to SubcommandRegistration under
// the name "emit".
const SubcommandRegistration reg(QStringLiteral("emit"), QStringLiteral("play an Emit device on a pty"), &runEmitSim);

} // namespace
