// The journal's cost per card: a card line with its 2504-byte record in hex
// and an answer line, each on the disk (fdatasync) before Append returns, as
// the station writes them. Reports the time per card and per line.
//
//   build/bench/bench_journal_append [N=2000] [FOLDER=a temporary folder]
#include "station/CardJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.filePath(QStringLiteral("Journal"));
    TCardJournal journal(folder);
    const QString record = QString::fromLatin1(QByteArray(2504, '\x5a').toHex());
    std::vector<double> perCard;
    perCard.reserve(size_t(n));
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        const QString id = TCardJournal::NewId();
        if (!journal.Append({{"id", id}, {"event", "card"}, {"system", "SI"}, {"code", 21}, {"ChipNr", 1000000 + i},
                             {"valid", true}, {"station", "Ziel 1"}, {"hint", "{1A2B3C4D-0000}#21#"}, {"record", record}})
            || !journal.Append({{"id", id}, {"event", "answer"}, {"text", "1000000;Anna Berg;OK Nord;D21;0;4;0:45:12;0;;"}})) {
            std::fprintf(stderr, "journal_append: cannot write %s\n", qPrintable(folder));
            return 1;
        }
        perCard.push_back(t.nsecsElapsed() / 1e3);
    }
    const double total = all.nsecsElapsed() / 1e6;
    std::sort(perCard.begin(), perCard.end());
    std::printf("%d cards (2 lines each, fdatasync per line) in %.0f ms: mean %.0f us/card, median %.0f us, 99%% %.0f us, "
                "max %.0f us\n",
                n, total, total * 1000 / n, perCard[size_t(n / 2)], perCard[size_t(n * 99 / 100)], perCard.back());
    return 0;
}
