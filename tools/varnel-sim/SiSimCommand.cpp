// `varnel-sim si`: a SPORTident read-out station on a pseudo-terminal.

#include "SiSimStation.h"
#include "SimCardSchedule.h"
#include "SimOptions.h"
#include "SimPacer.h"
#include "SimPty.h"
#include "SimStdin.h"
#include "Subcommands.h"

#include "platform/BoundedFileRead.h"
#include "platform/CommandLine.h"

#include <QCoreApplication>

namespace {

// The station and the stdin handler print their event lines through this one function.
const auto printLine = SimPrintLine;

// Reports a failure under the "si" subcommand name; runSiSim returns the result as its own.
int fail(const QString& text)
{
    return SimFail(QStringLiteral("si"), text);
}

// Parses and checks every option, reads the punch file, then opens the pty. After that it wires
// the station, the card schedule and the stdin commands together and runs the loop. All checks run
// before the pty is opened, so bad input ends the command without creating a line.
int runSiSim(const QStringList& args)
{
    Cli::Parser p(QStringLiteral("varnel-sim si"),
                  QStringLiteral("Plays a SPORTident read-out station on a pseudo-terminal: station detection, card "
                                 "read-out of every SI family, backup memory and clock. One line per event on stdout "
                                 "(READY PATH first)."));
    p.addOptions(SimOptionList(
        {{QStringLiteral("card"), QStringLiteral("Card to insert: VERSION:NUMBER:FILE (repeatable)."), QStringLiteral("CARD")}},
        QStringLiteral("Quiet time of the line before each card, in ms."),
        QStringLiteral("Station reaction time before each reply, in ms."),
        {{QStringLiteral("legacy"), QStringLiteral("Report and read cards in the legacy protocol.")},
        {QStringLiteral("autosend"), QStringLiteral("Station configured for autosend.")},
        {QStringLiteral("ext192"), QStringLiteral("Station in the 192-punch SICard 6 mode.")},
        {QStringLiteral("code"), QStringLiteral("Station code number (0..65535)."), QStringLiteral("N"), QStringLiteral("11")},
        {QStringLiteral("nak"), QStringLiteral("Answer the first N commands with NAK."), QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("silent"), QStringLiteral("Answer nothing.")},
        {QStringLiteral("pull-after"), QStringLiteral("Pull each card after K block replies; -1 = never."), QStringLiteral("K"), QStringLiteral("-1")},
        {QStringLiteral("garbage"), QStringLiteral("Noise bytes before each card report (0..100000)."), QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("noise"), QStringLiteral("Kind of the noise: plain (bytes that frame nothing) or any (every byte value, "
                                                 "framing bytes and cut-off station frames among them)."),
         QStringLiteral("KIND"), QStringLiteral("plain")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the noise of kind any."), QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("exit-when-done"), QStringLiteral("Quit once the last card has left the station.")},
        {QStringLiteral("backup-format"), QStringLiteral("Backup records: old (4 bytes), new (6) or extended (8)."),
         QStringLiteral("F"), QStringLiteral("extended")},
        {QStringLiteral("backup-pointer"), QStringLiteral("Top address of the backup memory (0x200..0xFFFE)."),
         QStringLiteral("ADDR"), QStringLiteral("0xFFF0")},
        {QStringLiteral("punches"), QStringLiteral("Punches in backup memory, one a line: NUMBER HH:MM:SS[.cc] [YYYY-MM-DD]."),
         QStringLiteral("FILE")},
        }));
    // A value from SimParse ends the command at once with that code, before any station exists.
    if (const auto done = SimParse(p, args,
                                   QStringLiteral("Commands on stdin: insert CARD | remove | pull [K] | nak N | silent on|off | send HEX | "
                                                  "punch NUMBER HH:MM:SS[.cc] [YYYY-MM-DD] | quit")))
        return *done;

    const auto intOpt = [&](const char* name, int& out) { return SimIntOption(p, name, out); };
    SiSimOptions o;
    SimLineOptions lineOpts;
    int code = 11;
    int seed = 1;
    // pull-after is not range checked here: readAllowed pulls only for values of 0 and above, so
    // any negative value means never.
    if (!SimReadLineOptions(p, lineOpts) || !intOpt("code", code) || !intOpt("nak", o.nak)
        || !intOpt("pull-after", o.pullAfter) || !intOpt("garbage", o.garbage) || !intOpt("seed", seed) || code < 0
        || code > 0xFFFF || o.nak < 0 || o.garbage < 0 || o.garbage > 100000 || seed < 0)
        return fail(QStringLiteral("numeric options need non-negative numbers in range"));
    const QString noiseKind = p.value(QStringLiteral("noise"));
    if (noiseKind != QLatin1String("plain") && noiseKind != QLatin1String("any"))
        return fail(QStringLiteral("--noise must be plain or any"));
    o.noiseAny = noiseKind == QLatin1String("any");
    o.seed = quint32(seed);
    o.stationMs = lineOpts.stationMs;
    const int interval = lineOpts.interval, repeat = lineOpts.repeat, baud = lineOpts.baud;
    o.code = quint16(code);
    o.legacy = p.isSet(QStringLiteral("legacy"));
    o.autosend = p.isSet(QStringLiteral("autosend"));
    o.ext192 = p.isSet(QStringLiteral("ext192"));
    o.silent = p.isSet(QStringLiteral("silent"));
    if (!SiSimBackup::ParseFormat(p.value(QStringLiteral("backup-format")), o.backupFormat))
        return fail(QStringLiteral("--backup-format must be old, new or extended"));
    bool pointerOk = false;
    // Base 0 lets the pointer be written in hex with 0x, in octal with a leading 0, or in decimal.
    const uint pointer = p.value(QStringLiteral("backup-pointer")).toUInt(&pointerOk, 0);
    // At the lowest pointer, 0x200, the ring still holds three card blocks and 43 six-byte
    // records.
    if (!pointerOk || pointer < 0x200 || pointer > 0xFFFE)
        return fail(QStringLiteral("--backup-pointer must lie in 0x200..0xFFFE"));
    o.backupPointer = quint16(pointer);

    QList<SimCard> cards;
    for (const QString& arg : p.values(QStringLiteral("card"))) {
        SimCard c;
        QString error;
        // Each card is checked against the protocol chosen by --legacy, so a card the protocol
        // cannot read fails before start.
        if (!ParseCardArg(arg, c, error) || !SiSimStation::CheckCard(c, o.legacy, error))
            return fail(error);
        cards << c;
    }

    QList<SimPunch> punches;
    if (p.isSet(QStringLiteral("punches"))) {
        const QString path = p.value(QStringLiteral("punches"));
        const BoundedRead in = ReadFileBounded(path, 16 * 1024 * 1024);
        if (!in.ok)
            return SimFailure(QStringLiteral("si"), in.error);
        // A separate backup with the same format and pointer parses the file, so the old format's
        // limits apply. Its clock offset is zero, so punches without a date get the PC's date.
        const SiSimBackup check(o.backupFormat, o.backupPointer);
        int lineNo = 0;
        // lineNo counts every line, blank and comment lines included, so an error names the line
        // as it stands in the file.
        for (const QByteArray& raw : in.data.split('\n')) {
            ++lineNo;
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            SimPunch punch;
            QString error;
            if (!check.ParsePunch(line, punch, error))
                return SimFailure(QStringLiteral("si"), QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(error));
            punches << punch;
        }
    }

    SimPty pty;
    if (!pty.Open(p.value(QStringLiteral("link"))))
        return SimFailure(QStringLiteral("si"), pty.Error());
    Cli::QuitOnTerminationSignals();

    SimPacer pacer(pty.MasterFd(), baud);
    SiSimStation station(pacer, o, printLine);
    // Punches go in before any reader command, in file order, so the file's last punch is the
    // newest backup record.
    for (const SimPunch& punch : punches)
        station.Backup().AddPunch(punch);
    // The first hook lets the station compare its speed with the one set on the pty. The second
    // follows a speed switch ordered by the reader. The pacer's rate changes only when the run
    // started with a positive baud.
    station.SetLineHooks([&pty] { return pty.LineBaud(); },
                         [&pty, &pacer, baud](int next) {
                             pty.SetLineBaud(next);
                             if (baud > 0)
                                 pacer.SetBaud(next);
                         });
    SimCardSchedule schedule(cards, interval, repeat);
    const bool exitWhenDone = p.isSet(QStringLiteral("exit-when-done"));

    // Data path: pty bytes go to the station. Its first 0xF0 answer starts the schedule, each
    // handled command is signalled to the schedule, and each card that leaves lets the schedule go
    // on and insert the next card through Insert.
    QObject::connect(&pty, &SimPty::Received, &station, &SiSimStation::Receive);
    QObject::connect(&station, &SiSimStation::ReaderReady, &schedule, &SimCardSchedule::Start);
    QObject::connect(&station, &SiSimStation::CardLeft, &schedule, &SimCardSchedule::CardLeft);
    QObject::connect(&station, &SiSimStation::ReaderActive, &schedule, &SimCardSchedule::ReaderActive);
    QObject::connect(&schedule, &SimCardSchedule::Insert, &station, &SiSimStation::Insert);
    // Prints DONE when the schedule finishes; without --exit-when-done the station keeps
    // answering.
    QObject::connect(&schedule, &SimCardSchedule::Finished, [&] {
        printLine(QStringLiteral("DONE"));
        if (exitWhenDone)
            QCoreApplication::quit();
    });

    SimStdin input;
    QObject::connect(&input, &SimStdin::Line, [&](const QString& line) {
        // Words are split on spaces; a known command with the wrong word count falls through to
        // the unknown-command error.
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString cmd = w.value(0);
        if (cmd == QLatin1String("insert") && w.size() == 2) {
            SimCard c;
            QString error;
            // Checked against the station's current legacy option, the same way as cards given at
            // start.
            if (ParseCardArg(w[1], c, error) && SiSimStation::CheckCard(c, station.Options().legacy, error))
                station.Insert(c);
            else
                printLine(QStringLiteral("ERROR ") + error);
        } else if (cmd == QLatin1String("remove")) {
            station.Remove();
        } else if (cmd == QLatin1String("pull")) {
            // With K, the current card is pulled once K block replies have been counted since its
            // insertion; a card already past K is pulled at its next block read. Without K, the
            // card leaves at once.
            if (w.size() > 1)
                station.Options().pullAfter = w[1].toInt();
            else
                station.Remove();
        } else if (cmd == QLatin1String("nak") && w.size() == 2) {
            // Counts below zero become zero.
            station.Options().nak = qMax(0, w[1].toInt());
        } else if (cmd == QLatin1String("silent") && w.size() == 2) {
            // Any word other than "on" turns silence off.
            station.Options().silent = w[1] == QLatin1String("on");
        } else if (cmd == QLatin1String("send") && w.size() >= 2) {
            // The words are joined before decoding, so "02 F0" and "02F0" send the same bytes.
            // They go out through the pacer without a reply time.
            station.SendRaw(QByteArray::fromHex(w.mid(1).join(QString()).toLatin1()));
        } else if (cmd == QLatin1String("punch") && w.size() >= 3) {
            SimPunch punch;
            QString error;
            // Parsed by the station's own backup, so a punch without a date gets the date of the
            // station clock, which the reader may have set.
            if (station.Backup().ParsePunch(w.mid(1).join(QLatin1Char(' ')), punch, error))
                station.Backup().AddPunch(punch);
            else
                printLine(QStringLiteral("ERROR ") + error);
        } else if (cmd == QLatin1String("quit")) {
            QCoreApplication::quit();
        } else {
            printLine(QStringLiteral("ERROR unknown command: ") + line);
        }
    });

    // The command's exit code is whatever SimRunLoop returns.
    return SimRunLoop(pty, pacer);
}

// This namespace-scope object registers the "si" subcommand during static initialisation.
const SubcommandRegistration reg(QStringLiteral("si"), QStringLiteral("play a SPORTident read-out station on a pty"),
                                 &runSiSim);

} // namespace
