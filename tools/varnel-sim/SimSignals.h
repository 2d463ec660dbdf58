#pragma once
// Ends a simulator's event loop on SIGINT/SIGTERM/SIGHUP, so it still removes
// its link and hangs up its line on the way out.
void QuitOnTerminationSignals();
