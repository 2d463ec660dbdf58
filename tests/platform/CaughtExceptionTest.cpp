// The reason a catch-all handler writes to the log.

#include "platform/CaughtException.h"
#include "platform/SilentAbort.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

TEST(CaughtException, SaysWhatWasThrown)
{
    struct Case {
        const char* name;
        std::function<void()> thrower;
        QString text;
    };
    const Case cases[] = {
        {"std::exception", [] { throw std::runtime_error("port gone"); }, QStringLiteral("port gone")},
        {"silent abort", [] { throw SilentAbort(); }, QStringLiteral("silent abort")},
        {"not a std::exception", [] { throw 42; }, QStringLiteral("unknown exception")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        try {
            c.thrower();
        } catch (...) {
            text = CaughtExceptionText();
        }
        EXPECT_EQ(text, c.text);
    }
    // Outside a handler there is nothing to report, and nothing is thrown.
    EXPECT_EQ(CaughtExceptionText(), QStringLiteral("no exception"));
}

} // namespace
