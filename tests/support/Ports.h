#pragma once
// Discovery port ranges for tests on 127.0.0.1. Test programs run in
// parallel (ctest -j); each range is claimed with a lock held until the
// program ends, so no two of them ever search or listen on the same ports.

#include <QtGlobal>

// The first of kDiscoveryPortCount UDP ports that no other test program
// holds and that are free now; 0 when none is left.
quint16 DiscoveryPortBase();
