#pragma once
// Waiting in tests on what happens rather than on the clock: the event loop
// runs until a condition holds, and the timeout is only a safety net for a
// test that is failing anyway.

#include <functional>

// Runs the event loop (and deferred deletes) until pred holds or timeoutMs
// passed; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 20000);

// Lets the event loop run for ms. Only for showing that something does not
// happen in that time; never to wait for something that should.
void Spin(int ms);
