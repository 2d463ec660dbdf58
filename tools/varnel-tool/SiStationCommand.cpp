// `varnel-tool si-station`: the data a SPORTident station reports about
// itself, as one JSON line.

#include "SiStationSession.h"
#include "Subcommands.h"
#include "ToolOutput.h"

#include "platform/CommandLine.h"

#include <QJsonObject>

namespace {

int runSiStation(const QStringList& args)
{
    Cli::Parser p(QStringLiteral("varnel-tool si-station"),
                  QStringLiteral("Prints the data a SPORTident station reports about itself (model, firmware, mode, "
                                 "code number, backup pointer) as one JSON line."));
    p.addOption({QStringLiteral("port"), QStringLiteral("Serial device of the station (required)."), QStringLiteral("PATH")});
    // When the parser yields a value (help shown or bad arguments), that value is the exit code
    // and the port is never touched.
    if (const auto done = p.Run(args))
        return *done;
    // Without --port nothing can be opened, so this ends with the parser's usage error and its
    // exit code.
    if (!p.isSet(QStringLiteral("port")))
        return p.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("--port PATH")));
    SiStationSession s;
    // Open has already printed the reason (stderr or an error line), so only the exit code is left
    // to set.
    if (!s.Open(p.value(QStringLiteral("port")), p.Command()))
        return 1;
    // Both are references into s, so they are valid only while s lives, which spans the printing
    // below.
    const TPostenDaten& pd = s.Daten();
    TSITreiber& d = s.Driver();
    // Mode and code number are converted to int so they appear as JSON numbers; everything sits
    // under one "station" key.
    PrintJsonLine(QJsonObject{
        {QStringLiteral("station"),
         QJsonObject{
             {QStringLiteral("model"), d.GetHWName(pd)},
             {QStringLiteral("function"), d.GetHWFunction('M', pd)},
             {QStringLiteral("firmware"), pd.SoftVersion},
             {QStringLiteral("BSFVersion"), d.BSFVersion},
             {QStringLiteral("serialNumber"), pd.Boardnumber},
             {QStringLiteral("mode"), int(pd.wPeriod.ModeId)},
             {QStringLiteral("codeNumber"), int(pd.wPeriod.CodeNr)},
             {QStringLiteral("autosend"), pd.wPeriod.CPCAutoSend},
             {QStringLiteral("extendedProtocol"), pd.wPeriod.CPCExtendedProtocol},
             {QStringLiteral("backupPointer"), pd.BAckupPointer},
             {QStringLiteral("backupOverflow"), pd.IsBackupOverflow},
             {QStringLiteral("extendedCommands"), pd.IsBS7Posten},
             {QStringLiteral("ext192"), pd.Is192ExtMode},
         }}});
    // The session's destructor closes the port after this return.
    return 0;
}

// This file-scope object is built before main, handing the name, summary and runner to
// SubcommandRegistration.
const SubcommandRegistration reg(QStringLiteral("si-station"),
                                 QStringLiteral("print a SPORTident station's own data as JSON"), &runSiStation);

} // namespace
