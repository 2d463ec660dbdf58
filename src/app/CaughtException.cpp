/*
 * Turns a caught exception into text by rethrowing it and catching it by type; a null pointer gets
 * its own note.
 */
#include "app/CaughtException.h"

QString DescribeException(std::exception_ptr caught)
{
    if (!caught)
        return QStringLiteral("no exception");
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("exception of unknown type");
    }
}
