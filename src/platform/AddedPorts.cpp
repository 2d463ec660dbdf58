/*
 * Keeps one process-wide list of port paths added by name, ignoring empty and duplicate paths. The
 * list has no locking.
 */
#include "platform/AddedPorts.h"

namespace {
QStringList& paths()
{
    static QStringList list;
    return list;
}
} // namespace

void AddPortPath(const QString& path)
{
    if (!path.isEmpty() && !paths().contains(path))
        paths() << path;
}

QStringList AddedPortPaths()
{
    return paths();
}

bool IsAddedPortPath(const QString& name)
{
    return !name.isEmpty() && paths().contains(name);
}

void ClearAddedPortPaths()
{
    paths().clear();
}
