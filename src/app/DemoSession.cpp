/*
 * Runs a self-contained demo for the station. It starts a local varnel-server on demo entries and
 * courses and a varnel-sim SPORTident or Emit simulator, both as children working in a temporary
 * directory, and writes the station's settings there. Start must succeed before Port, Link and
 * SettingsDir describe a working setup; on failure it stops whatever already runs and leaves the
 * reason in error_. Once the server's journal shows a handshake, a timer feeds the listed demo
 * cards in turn, and simulator ACK or NAK lines mark a card as taken. Stop, also run by the
 * destructor, halts both timers and ends the children.
 */
#include "app/DemoSession.h"

#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Ports of the stand-in server; a few bases are tried when one is taken.
constexpr quint16 kFirstPortBase = 47320;
constexpr int kPortBaseTries = 5;
constexpr int kStartTimeoutMs = 15000;
// A demo card every few seconds; a card still in the station after this many
// intervals is taken out anyway.
constexpr int kCardIntervalMs = 4000;
// With 4000 ms ticks, a card left unanswered for five ticks is taken out after about 20 s.
constexpr int kMaxTicksWithCard = 5;

// The child ends when the station ends, also when it is killed outright.
void dieWithParent(QProcess& p)
{
    // The parent's pid is taken before the fork; the modifier then runs in the child before exec.
    const pid_t parent = ::getpid();
    // PR_SET_PDEATHSIG sends SIGTERM when the parent dies, but only from that call on. Comparing
    // getppid with the saved pid catches a parent that died before the call.
    p.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // the station is gone already
            ::_exit(1);
    });
}

// Waits for a line containing `text` on the child's stdout; false when the
// child ends or the time is up.
bool waitForLine(QProcess& p, const QString& text, QByteArray& seen)
{
    // Output is gathered into seen across reads, so text split over two reads still matches, and
    // the caller can quote it if the start fails.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStartTimeoutMs) {
        seen += p.readAllStandardOutput();
        if (QString::fromUtf8(seen).contains(text))
            return true;
        if (p.state() == QProcess::NotRunning)
            return false;
        // waitForReadyRead sleeps up to 200 ms so the loop does not spin; state is checked on each
        // round, so a dead child ends the wait early.
        p.waitForReadyRead(200);
    }
    return false;
}

// Asks the children to end, all at once, and waits for each (forced after a
// while): one after the other, their exit times added up on closing.
void stopProcesses(std::initializer_list<std::unique_ptr<QProcess>*> children)
{
    for (auto* p : children)
        if (*p && (*p)->state() != QProcess::NotRunning)
            (*p)->terminate();
    for (auto* p : children) {
        if (!*p)
            continue;
        if ((*p)->state() != QProcess::NotRunning && !(*p)->waitForFinished(2000)) {
            (*p)->kill();
            (*p)->waitForFinished(2000);
        }
        // reset destroys the QProcess and leaves a null pointer, so a later stop, such as the
        // destructor's after a failed Start, skips it.
        p->reset();
    }
}

void stopProcess(std::unique_ptr<QProcess>& p)
{
    stopProcesses({&p});
}

QStringList cardLines(const QString& file)
{
    QStringList lines;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    // Only the first 64 KiB are read; blank lines and lines starting with # are skipped.
    for (const QByteArray& raw : f.read(64 * 1024).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            lines << line;
    }
    return lines;
}

} // namespace

DemoSession::DemoSession(System system) : system_(system)
{
    // The journal poll starts in Start; the card timer starts only once the first handshake is
    // seen.
    journalPoll_.setInterval(500);
    connect(&journalPoll_, &QTimer::timeout, this, [this] { pollJournal(); });
    cardTimer_.setInterval(kCardIntervalMs);
    connect(&cardTimer_, &QTimer::timeout, this, [this] { nextCard(); });
}

DemoSession::~DemoSession()
{
    Stop();
}

QString DemoSession::FindProgram(const QString& name)
{
    const QString dir = AppPaths::ProgramDir();
    // Looks first beside this program, then at tools/<name>/<name> next to its folder. The first
    // regular executable file wins, returned as a canonical path.
    for (const QString& candidate : {dir + name, dir + QStringLiteral("../tools/") + name + QLatin1Char('/') + name}) {
        const QFileInfo fi(candidate);
        if (fi.isFile() && fi.isExecutable())
            return fi.canonicalFilePath();
    }
    return {};
}

QString DemoSession::FindDemoData()
{
    // The first candidate folder that holds entries.csv is taken, and the other demo files are
    // read from that same folder.
    for (const QString& candidate : AppPaths::DataFileCandidates(QStringLiteral("demo")))
        if (QFileInfo::exists(candidate + QStringLiteral("/entries.csv")))
            return candidate;
    return {};
}

bool DemoSession::Start()
{
    // A temporary directory that could not be created is reported before anything is started.
    if (!dir_.isValid()) {
        error_ = QStringLiteral("cannot create a temporary folder: %1").arg(dir_.errorString());
        return false;
    }
    if (FindDemoData().isEmpty()) {
        error_ = QStringLiteral("the demo data (entries.csv) was not found in: %1")
                     .arg(AppPaths::DataFileCandidates(QStringLiteral("demo")).join(QStringLiteral(", ")));
        return false;
    }
    bool serverUp = false;
    for (int i = 0; i < kPortBaseTries && !serverUp; ++i)
        serverUp = startServer(quint16(kFirstPortBase + 40 * i + (::getpid() % 8) * 200));
    if (!serverUp || !startSimulator() || !writeSettings()) {
        // Stop also ends a server already running when the simulator or the settings fail.
        Stop();
        return false;
    }
    journalPoll_.start();
    QTextStream(stdout) << "demo: server on 127.0.0.1 (discovery ports from " << portBase_ << "), simulated "
                        << (system_ == System::Emit ? "Emit 250 reader" : "SPORTident station") << " on " << Port()
                        << "; password " << password_ << Qt::endl;
    return true;
}

std::unique_ptr<QProcess> DemoSession::startChild(const QString& name, const QStringList& args,
                                                  const QProcessEnvironment& env, const QString& readyLine,
                                                  const QString& what, bool takesCommands)
{
    const QString program = FindProgram(name);
    if (program.isEmpty()) {
        error_ = QStringLiteral("%1 was not found beside %2").arg(name, AppPaths::ProgramDir());
        return nullptr;
    }
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::SeparateChannels);
    // Children that take no commands get the null device as stdin; the simulator keeps its pipe
    // for insert and remove commands.
    if (!takesCommands)
        p->setStandardInputFile(QProcess::nullDevice());
    p->setProcessEnvironment(env);
    dieWithParent(*p);
    p->start(program, args);
    QByteArray out;
    if (p->waitForStarted(kStartTimeoutMs) && waitForLine(*p, readyLine, out))
        return p;
    // The error quotes what the child printed on stdout while being waited for, followed by its
    // stderr.
    error_ = QStringLiteral("%1 did not start: %2").arg(what, QString::fromUtf8(out + p->readAllStandardError()).trimmed());
    stopProcess(p);
    return nullptr;
}

bool DemoSession::startServer(quint16 base)
{
    const QString data = FindDemoData();
    // The password through the environment: not in the process list.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARNEL_SERVER_PASSWORD"), password_);
    server_ = startChild(QStringLiteral("varnel-server"),
                         {QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--discovery-port-base"),
                          QString::number(base), QStringLiteral("--name"), QStringLiteral("Demo Server"),
                          QStringLiteral("--entries"), data + QStringLiteral("/entries.csv"), QStringLiteral("--courses"),
                          data + QStringLiteral("/courses.csv"), QStringLiteral("--journal"),
                          dir_.filePath(QStringLiteral("journal.jsonl"))},
                         env, QStringLiteral("listening"), QStringLiteral("the demo server"), false);
    if (!server_)
        return false;
    // portBase_ is set only for the server that actually started, and Link passes it on to the
    // station.
    portBase_ = base;
    return true;
}

bool DemoSession::startSimulator()
{
    const QString data = FindDemoData();
    const bool isEmit = system_ == System::Emit;
    QStringList args{isEmit ? QStringLiteral("emit") : QStringLiteral("si"), QStringLiteral("--link"), Port()};
    if (isEmit)
        args << QStringLiteral("--type") << QStringLiteral("0");
    // The card list is rebuilt from the file on each start.
    cards_.clear();
    for (const QString& line : cardLines(data + (isEmit ? QStringLiteral("/cards-emit.txt") : QStringLiteral("/cards-si.txt")))) {
        QString card = line;
        if (!isEmit) { // version:number:file, the file beside the list
            const QStringList parts = line.split(QLatin1Char(':'));
            // Lines that do not split into exactly three parts are passed on unchanged.
            if (parts.size() == 3)
                card = parts[0] + QLatin1Char(':') + parts[1] + QLatin1Char(':') + data + QLatin1Char('/') + parts[2];
        }
        cards_ << card;
    }
    if (cards_.isEmpty()) {
        error_ = QStringLiteral("no demo cards found in %1").arg(data);
        return false;
    }
    sim_ = startChild(QStringLiteral("varnel-sim"), args, QProcessEnvironment::systemEnvironment(),
                      QStringLiteral("READY"), QStringLiteral("the simulated station"), true);
    if (!sim_)
        return false;
    connect(sim_.get(), &QProcess::readyReadStandardOutput, this, [this] { simOutput(); });
    // stdout is parsed for ACK and NAK; stderr is read and dropped so its pipe never fills.
    connect(sim_.get(), &QProcess::readyReadStandardError, this, [this] { sim_->readAllStandardError(); });
    return true;
}

bool DemoSession::writeSettings()
{
    const QString cfg = SettingsDir() + QStringLiteral("Cfg");
    if (!QDir().mkpath(cfg)) {
        error_ = QStringLiteral("cannot create %1").arg(cfg);
        return false;
    }
    // The file is named after this program's base name, e.g. varnel-station.ini for
    // varnel-station.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QFile ini(cfg + QLatin1Char('/') + program + QStringLiteral(".ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Text)) {
        error_ = QStringLiteral("cannot write %1: %2").arg(ini.fileName(), ini.errorString());
        return false;
    }
    QTextStream s(&ini);
    // ChipSystem is 0 for Emit and 1 for SPORTident; Port points at the simulator's link.
    s << "[Settings]\nName=Ziel Demo\nPassword=" << password_ << "\nChipSystem=" << (system_ == System::Emit ? 0 : 1)
      << "\nEmitType=0\n[VNWindowsMainForm_ChipSystem]\nPort=" << Port() << "\n";
    return true;
}

QString DemoSession::SettingsDir() const
{
    // Ends in a slash so callers can append a subpath directly, as writeSettings does with Cfg.
    return dir_.filePath(QStringLiteral("settings")) + QLatin1Char('/');
}

QString DemoSession::Port() const
{
    // The link path depends on the system: <temp>/emit or <temp>/si.
    return dir_.filePath(system_ == System::Emit ? QStringLiteral("emit") : QStringLiteral("si"));
}

TStationLinkOptions DemoSession::Link() const
{
    TStationLinkOptions o;
    o.DiscoveryTargets = QStringLiteral("127.0.0.1");
    o.DiscoveryPortBase = portBase_;
    return o;
}

qint64 DemoSession::ServerPid() const
{
    // Returns 0 when there is no server process.
    return server_ ? server_->processId() : 0;
}

qint64 DemoSession::SimulatorPid() const
{
    return sim_ ? sim_->processId() : 0;
}

void DemoSession::Stop()
{
    journalPoll_.stop();
    cardTimer_.stop();
    // The folder (the simulator's link, the journal) goes only with the
    // session, after both have ended.
    stopProcesses({&sim_, &server_});
}

void DemoSession::simOutput()
{
    // simPending_ holds a partial line until its newline arrives in a later read.
    simPending_ += sim_->readAllStandardOutput();
    qsizetype nl;
    while ((nl = simPending_.indexOf('\n')) >= 0) {
        const QByteArray line = simPending_.left(nl);
        simPending_.remove(0, nl + 1);
        // The station has signalled the card; the simulator takes it out.
        if (line.startsWith("ACK") || line.startsWith("NAK"))
            cardInStation_ = false;
    }
    // A run of more than 64 KiB without a newline is discarded, which bounds the buffer.
    if (simPending_.size() > 64 * 1024)
        simPending_.clear();
}

void DemoSession::nextCard()
{
    // Nothing is inserted before the first handshake, without a simulator, or without cards.
    if (!connected_ || !sim_ || cards_.isEmpty())
        return;
    // With a card still in, ticks are counted: after an insert, ticks 1 to 4 return, and on tick 5
    // the card is removed and the next one goes in, about 20 s later.
    if (cardInStation_ && ++ticksWithCard_ < kMaxTicksWithCard)
        return;
    if (cardInStation_)
        sim_->write("remove\n");
    // Cards cycle: with 3 cards, nextCard_ values 0, 1, 2, 3 pick indexes 0, 1, 2, 0.
    const QString card = cards_[nextCard_ % cards_.size()];
    ++nextCard_;
    sim_->write("insert " + card.toUtf8() + '\n');
    // Only SPORTident waits for the station's ACK or NAK; an Emit card is never held as still in
    // the station.
    cardInStation_ = system_ == System::SportIdent;
    ticksWithCard_ = 0;
}

void DemoSession::pollJournal()
{
    // What the server answered, for whoever runs the demo from a terminal.
    QFile f(dir_.filePath(QStringLiteral("journal.jsonl")));
    // journalPos_ is the offset of the first unread byte; nothing happens until the file has grown
    // past it.
    if (!f.open(QIODevice::ReadOnly) || f.size() <= journalPos_)
        return;
    f.seek(journalPos_);
    const QByteArray chunk = f.read(1024 * 1024);
    // Only complete lines are taken: a trailing partial line stays unread, and journalPos_ stops
    // before it so the next poll reads it whole.
    const qsizetype end = chunk.lastIndexOf('\n');
    if (end < 0)
        return;
    journalPos_ += end + 1;
    QTextStream out(stdout);
    for (const QByteArray& line : chunk.left(end).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString event = o.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("handshake")) {
            out << "demo: the station is connected to the server" << Qt::endl;
            // The card timer starts on the first handshake only; later handshakes just print the
            // line.
            if (!connected_) {
                connected_ = true;
                cardTimer_.start();
            }
        }
        else if (event == QLatin1String("answer") && connected_) // not the handshake's
            out << "demo: answer: " << o.value(QStringLiteral("text")).toString() << Qt::endl;
    }
}
