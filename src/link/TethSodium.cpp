#include "link/TethSodium.h"

#include <sodium.h>

#include <stdexcept>

void TethSodiumInit()
{
    // sodium_init is safe to call from several threads and more than once.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium cannot be initialised");
}
