#pragma once
// Where the program finds files that ship with it.

#include <QString>
#include <QStringList>

namespace AppPaths {
// Folder of the running executable, with a trailing '/'.
QString ProgramDir();
// Installed data folder (<prefix>/share/varnel-station/), with a trailing '/'.
QString DataDir();
// Candidate paths for a shipped file, in search order: beside the program
// (build tree), <program folder>/../share/varnel-station/, then the installed
// data folder.
QStringList DataFileCandidates(const QString& fileName);
// Replaces the search folders (tests and portable installs); empty restores them.
void SetDataSearchDirs(const QStringList& dirs);
} // namespace AppPaths
