/*
 * Resolves the per-application settings folder from, in turn, an override set in code, the command
 * line, an environment variable and a platform default. It also supplies the path helpers it uses,
 * and every folder it returns ends in a delimiter.
 */
#include "platform/SettingsPaths.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QDir>

namespace SettingsPaths {

namespace {
// A function-local static, so the override exists before any caller sets it and is shared by all
// calls.
QString& overrideDir()
{
    static QString dir;
    return dir;
}

QString defaultBaseDir()
{
#ifdef Q_OS_WIN
    // The roaming application data folder; only its drive is used.
    QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty())
        appData = IncludeTrailingDelimiter(QDir::toNativeSeparators(QDir(appData).absolutePath()));
    const QString drive = QDir::fromNativeSeparators(DrivePart(appData));
    // Without a drive the folder starts at the root of the current drive.
    return drive.isEmpty() ? QStringLiteral("/") : drive;
#else
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and ignored.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    // cleanPath drops a trailing slash and IncludeTrailingDelimiter puts exactly one back:
    // /home/u/.config/ stays /home/u/.config/.
    return IncludeTrailingDelimiter(QDir::cleanPath(config));
#endif
}
} // namespace

QString SettingsDirFromArguments(const QStringList& args)
{
    const QString flag = QStringLiteral("--") + QLatin1String(OptionName);
    // Index 0 is the program name; a bare "--" ends the options, and a flag with no value after it
    // is skipped.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--"))
            break;
        if (a == flag && i + 1 < args.size())
            return args.at(i + 1);
        // --settings-dir=/tmp/s gives mid(15), /tmp/s; --settings-dir= gives an empty string,
        // which SettingsDir treats as absent.
        if (a.startsWith(flag + QLatin1Char('=')))
            return a.mid(flag.size() + 1);
    }
    return {};
}

QCommandLineOption SettingsDirOption()
{
    return QCommandLineOption(QString::fromLatin1(OptionName),
                              QStringLiteral("Keep the settings in <dir> instead of the user's configuration folder."),
                              QStringLiteral("dir"));
}

void SetSettingsDirOverride(const QString& dir)
{
    overrideDir() = dir;
}

QString SettingsDir(const QString& appName)
{
    QString dir = overrideDir();
    // QCoreApplication::arguments needs an application object, so without one the command line is
    // not consulted.
    if (dir.isEmpty() && QCoreApplication::instance())
        dir = SettingsDirFromArguments(QCoreApplication::arguments());
    if (dir.isEmpty())
        dir = qEnvironmentVariable(EnvironmentVariable);
    if (!dir.isEmpty())
        return IncludeTrailingDelimiter(QDir(dir).absolutePath());
    return defaultBaseDir() + QLatin1String(CompanyFolder) + QLatin1Char('/') + appName + QLatin1Char('/');
}

QString DrivePart(const QString& path)
{
    if (path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter())
        return path.left(2) + QLatin1Char('\\');
    if (path.startsWith(QLatin1String("\\\\"))) {
        // \\server\share: up to the separator after the share name.
        const qsizetype server = path.indexOf(u'\\', 2);
        if (server < 0)
            return {};
        const qsizetype share = path.indexOf(u'\\', server + 1);
        return (share < 0 ? path : path.left(share)) + QLatin1Char('\\');
    }
    return {};
}

} // namespace SettingsPaths

QString ChangeFileExt(const QString& fileName, const QString& ext)
{
    const qsizetype slash = qMax(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot > slash)
        return fileName.left(dot) + ext;
    return fileName + ext;
}

QString IncludeTrailingDelimiter(const QString& path)
{
    if (path.isEmpty() || path.endsWith(u'/') || path.endsWith(u'\\'))
        return path;
    return path + QLatin1Char('/');
}
