// `varnel-tool si-station`: the data a SPORTident station reports about
// itself, as one JSON line.

#include "SiStationSession.h"
#include "Subcommands.h"
#include "ToolOutput.h"

#include <QCommandLineParser>
#include <QJsonObject>

namespace {

int runSiStation(const QStringList& args)
{
    const QString name = QStringLiteral("si-station");
    QCommandLineParser p;
    p.addOption({QStringLiteral("port"), QStringLiteral("Serial device."), QStringLiteral("PATH")});
    if (!p.parse(QStringList{name} + args))
        return UsageError(name, p.errorText());
    if (!p.isSet(QStringLiteral("port")))
        return UsageError(name, QStringLiteral("--port PATH is required"));
    SiStationSession s;
    if (!s.Open(p.value(QStringLiteral("port"))))
        return 1;
    const TPostenDaten& pd = s.Daten();
    TSITreiber& d = s.Driver();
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
    return 0;
}

const SubcommandRegistration reg(QStringLiteral("si-station"),
                                 QStringLiteral("print a SPORTident station's own data as JSON"), &runSiStation);

} // namespace
