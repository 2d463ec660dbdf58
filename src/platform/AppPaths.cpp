/*
 * Locates shipped files. Paths come from the executable's folder, the folder next to an install
 * that was moved, and the configured data folder, each with a trailing slash. Tests may replace
 * the whole search list.
 */
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QStringList& overrideDirs()
{
    static QStringList dirs;
    return dirs;
}

QString withSlash(QString dir)
{
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}
} // namespace

QString AppPaths::ProgramDir()
{
    return withSlash(QCoreApplication::applicationDirPath());
}

QString AppPaths::DataDir()
{
    return withSlash(QStringLiteral(VARNEL_DATA_DIR));
}

QStringList AppPaths::DataFileCandidates(const QString& fileName)
{
    QStringList dirs = overrideDirs();
    if (dirs.isEmpty()) {
        // Beside the program (the build tree), the data folder of an install
        // that was moved (bin/../share/varnel-station), the configured one.
        const QString relocated = QDir::cleanPath(ProgramDir() + QStringLiteral("../share/varnel-station")) + QLatin1Char('/');
        dirs = {ProgramDir(), relocated};
        // When the moved-install folder equals the configured one, it is listed only once.
        if (relocated != DataDir())
            dirs << DataDir();
    }
    QStringList result;
    for (const QString& d : dirs)
        result << withSlash(d) + fileName;
    return result;
}

void AppPaths::SetDataSearchDirs(const QStringList& dirs)
{
    overrideDirs() = dirs;
}
