// `varnel-tool si-backup`: reads a SPORTident station's backup memory and
// prints each punch (or, with --cards, each card) as one JSON line, then a
// summary line. A station in the extended protocol is read upward with its
// extended command up to its backup pointer; any other from the newest
// record down through the whole ring.

#include "SiCardJson.h"
#include "SiStationSession.h"
#include "Subcommands.h"
#include "ToolOutput.h"

#include "chip/si/SiOnlineStempel.h"

#include "platform/CommandLine.h"

#include <QJsonObject>

namespace {

// Default start address of the extended reads, used when --from is absent or 0.
constexpr qint32 kFirstAddress = 0x100;
// Largest address of the extended reads (24 bits). It is both the limit --from is parsed against
// and the bound that stops the extended loops.
constexpr qint32 kMaxExtAddress = 0xFFFFFF;

// Prints one punch line for each list item that is a TBaseOnlineStempel and skips any other kind.
// count is passed by reference and only ever incremented, so it totals every call across a whole
// read, and the summary reports that total.
void printPunches(const TSIOnlineStempelList& list, int& count)
{
    for (const auto& item : list.Items()) {
        const auto* p = dynamic_cast<const TBaseOnlineStempel*>(item.get());
        if (!p)
            continue;
        PrintJsonLine(QJsonObject{{QStringLiteral("punch"),
                                   QJsonObject{{QStringLiteral("opTyp"), int(p->opTyp)},
                                               {QStringLiteral("CodeNr"), int(p->CodeNr)},
                                               {QStringLiteral("ChipNr"), p->ChipNr},
                                               {QStringLiteral("CodeTag"), p->CodeTag},
                                               {QStringLiteral("CodeZeit"), p->CodeZeit}}}});
        ++count;
    }
}

// Used when the non-extended read reaches its call limit without the driver reporting the end. The
// error line carries code 1, and the command exits with 1 without printing a summary.
int endless()
{
    // A station that keeps sending data past its own memory would never end.
    PrintErrorLine(1, QStringLiteral("backup read did not end within the memory size"));
    return 1;
}

int runSiBackup(const QStringList& args)
{
    Cli::Parser p(QStringLiteral("varnel-tool si-backup"),
                  QStringLiteral("Reads a SPORTident station's backup memory: one JSON line per punch (or per card with "
                                 "--cards), then a summary line."));
    p.addOptions({
        {QStringLiteral("port"), QStringLiteral("Serial device of the station (required)."), QStringLiteral("PATH")},
        {QStringLiteral("cards"), QStringLiteral("Read the card data of a read-out station instead of punches.")},
        {QStringLiteral("from"), QStringLiteral("Start address in the backup memory (decimal or 0x...). Default: the first record."),
         QStringLiteral("ADDR")},
        {QStringLiteral("format"),
         QStringLiteral("Punch records of the extended read: auto, new (6 bytes) or extended (8 bytes)."),
         QStringLiteral("F"), QStringLiteral("auto")},
    });
    // When Run returns a value, parsing has already settled the outcome, and the command ends with
    // that exit code.
    if (const auto done = p.Run(args))
        return *done;
    if (!p.isSet(QStringLiteral("port")))
        return p.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("--port PATH")));
    qint64 from = 0;
    // from stays 0 when --from is absent. 0 means "default start" below, so an explicit --from 0
    // behaves the same as no option.
    if (p.isSet(QStringLiteral("from")) && !ParseAddress(p.value(QStringLiteral("from")), kMaxExtAddress, from))
        return p.UsageError(QStringLiteral("--from needs an address (decimal or 0x...) up to 0xFFFFFF"));
    const QString format = p.value(QStringLiteral("format"));
    if (format != QLatin1String("auto") && format != QLatin1String("new") && format != QLatin1String("extended"))
        return p.UsageError(QStringLiteral("--format must be auto, new or extended"));
    const bool cards = p.isSet(QStringLiteral("cards"));

    SiStationSession s;
    if (!s.Open(p.value(QStringLiteral("port")), p.Command()))
        return 1;
    TSITreiber& d = s.Driver();
    const TPostenDaten& pd = s.Daten();
    // The extended path needs both a BS7 station and a driver in extended mode; every other case
    // uses the 16-bit reads.
    const bool ext = pd.IsBS7Posten && d.IsExtended;
    // The non-extended reads carry the start as quint16, so a larger address is refused here
    // rather than cut short.
    if (!ext && from > 0xFFFF)
        return p.UsageError(QStringLiteral("--from must be at most 0xFFFF for this station"));

    if (cards) {
        QList<QByteArray> blocks;
        bool ok = false;
        if (ext) {
            // Example: no --from gives 0x100; --from 0x2000 starts at 0x2000.
            qint32 start = from > 0 ? qint32(from) : kFirstAddress;
            ok = s.Run([&] {
                // The body is empty, so the loop advances only through the call itself. It ends
                // when the read returns true or start passes kMaxExtAddress.
                while (start <= kMaxExtAddress && !d.ReadBDataSICardExt(start, blocks)) {
                }
                d.SetIsIdle(true);
            });
        } else {
            qint32 capacity = 0;
            bool finished = false;
            ok = s.Run([&] {
                capacity = d.GetBDatamaxSICard();
                quint16 start = quint16(from);
                // Caps the calls at capacity + 3 (n runs 0..capacity+2); a negative capacity
                // counts as 0. Example: capacity 10 allows at most 13 calls before endless() is
                // reported.
                for (int n = 0; n <= qMax(capacity, 0) + 2 && !finished; ++n)
                    finished = d.ReadBDataSICard(start, blocks);
                d.SetIsIdle(true);
            });
            if (ok && !finished)
                return endless();
        }
        if (!ok)
            return 1;
        // Emptied before decoding so that only cards built from these blocks print, and emptied
        // again after printing so none stay in the driver.
        d.ControlcardListe.clear();
        d.ComputeBackupSICards(blocks);
        for (const auto& c : d.ControlcardListe)
            PrintJsonLine(SiCardToJson(static_cast<const TSIControlCard&>(*c)));
        // An empty result is only reported on the error stream; the summary still prints and the
        // exit code stays 0.
        if (d.ControlcardListe.isEmpty())
            Cli::PrintError(p.Command(), Cli::Text("nothing found in %1").arg(p.value(QStringLiteral("port"))));
        PrintJsonLine(QJsonObject{{QStringLiteral("summary"),
                                   QJsonObject{{QStringLiteral("cards"), int(d.ControlcardListe.size())},
                                               {QStringLiteral("blocks"), int(blocks.size())}}}});
        d.ControlcardListe.clear();
        return 0;
    }

    TSIOnlineStempelList list;
    int count = 0;
    QJsonObject summary;
    if (ext) {
        // Firmware of this age and later keeps dated 8-byte records.
        const bool extendedFormat = format == QLatin1String("extended")
                                    || (format == QLatin1String("auto") && d.BSFVersion >= 600);
        // A pointer of 0 or below gives no end mark, so the read runs up to the highest 24-bit
        // address.
        const qint32 end = pd.BAckupPointer > 0 ? pd.BAckupPointer : kMaxExtAddress;
        qint32 start = from > 0 ? qint32(from) : kFirstAddress;
        const bool ok = s.Run([&] {
            // Stops when a read reports done, when start reaches end, or when start passes the
            // 24-bit limit; each read's punches are printed immediately.
            while (start < end && start <= kMaxExtAddress) {
                const bool done = d.ReadBDataPunchesExt(start, end, extendedFormat, list);
                printPunches(list, count);
                if (done)
                    break;
            }
            d.SetIsIdle(true);
        });
        if (!ok)
            return 1;
        summary = QJsonObject{{QStringLiteral("punches"), count},
                              {QStringLiteral("recordSize"), extendedFormat ? 8 : 6},
                              {QStringLiteral("backupPointer"), pd.BAckupPointer},
                              {QStringLiteral("overflow"), pd.IsBackupOverflow}};
    } else {
        qint32 capacity = 0;
        bool finished = false;
        // Record size in bytes: 4 below firmware 270, 6 from 270 on. It sets both the call limit
        // and the recordSize in the summary.
        const int k = d.BSFVersion < 270 ? 4 : 6;
        const bool ok = s.Run([&] {
            capacity = d.GetBDatamaxPunches();
            quint16 start = quint16(from);
            // Example: capacity 1000 with 6-byte records gives 1000*6/120 + 3 = 53, so at most 54
            // calls are made.
            const int blocks = qMax(capacity, 0) * k / 120 + 3;
            for (int n = 0; n <= blocks && !finished; ++n) {
                finished = d.ReadBDataPunches(start, list);
                printPunches(list, count);
            }
            d.SetIsIdle(true);
        });
        if (!ok)
            return 1;
        // Punches read so far have already been printed; only the summary is withheld.
        if (!finished)
            return endless();
        summary = QJsonObject{{QStringLiteral("punches"), count},
                              {QStringLiteral("recordSize"), k},
                              {QStringLiteral("capacity"), capacity}};
    }
    if (count == 0)
        Cli::PrintError(p.Command(), Cli::Text("nothing found in %1").arg(p.value(QStringLiteral("port"))));
    PrintJsonLine(QJsonObject{{QStringLiteral("summary"), summary}});
    return 0;
}

// Registers the subcommand under the name si-backup during static initialisation.
const SubcommandRegistration reg(QStringLiteral("si-backup"),
                                 QStringLiteral("read a SPORTident station's backup memory as JSON lines"), &runSiBackup);

} // namespace
