// Every input a fuzzing run found a fault with, run again through the same
// entry point, so that the fault stays mended without clang or a fuzzer.
#include "FuzzTargets.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

const QString regressions = QStringLiteral(VARNEL_SOURCE_DIR "/tests/fuzz/regressions");

TEST(FuzzReplay, EveryKeptInputPassesItsEntryPoint)
{
    const QStringList folders = QDir(regressions).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders) {
        const FuzzTarget* target = FindFuzzTarget(folder.toLatin1().constData());
        ASSERT_NE(target, nullptr) << "inputs kept for an unknown entry point: " << folder.toStdString();
        const QDir dir(regressions + QLatin1Char('/') + folder);
        for (const QString& name : dir.entryList(QDir::Files)) {
            SCOPED_TRACE((folder + QLatin1Char('/') + name).toStdString());
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray input = f.readAll();
            target->run(reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()));
        }
    }
}

} // namespace
