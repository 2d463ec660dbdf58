#pragma once
// Words for what a catch-all caught, so that a failure that must not stop
// the operation around it still leaves a log line saying why.

#include <QString>

#include <exception>

// "what()" of a standard exception, else a note that the type is unknown.
QString DescribeException(std::exception_ptr caught);
