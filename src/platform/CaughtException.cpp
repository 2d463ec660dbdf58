/*
 * Rethrows the active exception to learn its type. A std::exception yields what() as UTF-8,
 * anything else yields a fixed text, and with no active exception the result is "no exception".
 */
#include "platform/CaughtException.h"

#include <exception>

QString CaughtExceptionText()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return QStringLiteral("no exception");
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}
