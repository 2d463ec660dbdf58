// Runs inputs through a fuzz entry point without a fuzzer, e.g. to look at a
// finding in the ordinary build: fuzz-run <target> <file|folder>...
#include "FuzzTargets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A target name and at least one path are needed; otherwise the usage and target names are
    // printed.
    const FuzzTarget* target = args.size() > 2 ? FindFuzzTarget(args.at(1).toLatin1().constData()) : nullptr;
    if (!target) {
        std::fprintf(stderr, "usage: fuzz-run <target> <file|folder>...\ntargets:");
        for (const FuzzTarget& t : FuzzTargets())
            std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        // Exit code 2 for wrong usage, 1 for an unreadable file.
        return 2;
    }
    QStringList files;
    for (const QString& a : args.mid(2)) {
        const QDir dir(a);
        // A folder adds its files sorted by name, without going into subfolders; any other
        // argument is taken as a file path.
        if (dir.exists())
            for (const QString& f : dir.entryList(QDir::Files, QDir::Name))
                files << dir.filePath(f);
        else
            files << a;
    }
    QElapsedTimer clock;
    clock.start();
    for (const QString& name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
            return 1;
        }
        const QByteArray input = f.readAll();
        // All inputs run one after another in this process under one application object; the time
        // printed covers them all.
        target->run(reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()));
    }
    std::fprintf(stderr, "%lld inputs in %lld ms\n", static_cast<long long>(files.size()),
                 static_cast<long long>(clock.elapsed()));
    return 0;
}
