#pragma once
// For catch-all handlers that go on after a failure: the log line should say
// why, not only that something failed.

#include <QString>

// What the exception being handled says. Call it only inside a catch block.
QString CaughtExceptionText();
