// Byte-string helpers and the waiting helper.

#include "platform/Allgemein.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(Allgemein, AnsiCopy)
{
    const QByteArray s("abcdef");
    struct Case {
        int index, count;
        QByteArray result;
    };
    // Indexes are one-based and counts are clipped at the end: starting at 5 with count 10 gives
    // "ef". A start past the end, a zero count or a negative count gives an empty result.
    const Case cases[] = {
        {5, 10, "ef"}, {7, 1, ""}, {1, 6, "abcdef"}, {2, 3, "bcd"}, {3, 0, ""}, {3, -2, ""}, {6, 1, "f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnsiCopy(s, c.index, c.count), c.result) << c.index << "," << c.count;
}

TEST(Allgemein, AnsiDelete)
{
    struct Case {
        int index, count;
        QByteArray result;
    };
    // Deleting from 2 with count 3 removes "bcd". A start past the end leaves the string
    // unchanged, and a count running past the end stops there.
    const Case cases[] = {{2, 3, "aef"}, {1, 6, ""}, {5, 10, "abcd"}, {7, 2, "abcdef"}, {1, 0, "abcdef"}};
    for (const Case& c : cases) {
        QByteArray s("abcdef");
        AnsiDelete(s, c.index, c.count);
        EXPECT_EQ(s, c.result) << c.index << "," << c.count;
    }
    // The array is built with an explicit length so the leading zero byte is part of the data.
    QByteArray bin("\x00\x01\x02\x03", 4);
    AnsiDelete(bin, 2, 2);
    EXPECT_EQ(bin, QByteArray("\x00\x03", 2)) << "any byte value survives";
}

TEST(Allgemein, DelayTicksLetsMessagesRun)
{
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    // Even with 0 ms, DelayTicks processes pending events once, which runs the zero-delay timer.
    DelayTicks(0);
    EXPECT_TRUE(posted) << "0 ms lets pending messages run once";

    int fired = 0;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] { ++fired; });
    t.start(10);
    QElapsedTimer clock;
    clock.start();
    // A 10 ms timer must fire at least twice during a 120 ms wait, so the wait has to keep the
    // event loop running rather than sleep.
    DelayTicks(120);
    EXPECT_GE(clock.elapsed(), 120);
    EXPECT_GE(fired, 2) << "timers keep running during the wait";
}

} // namespace
