#pragma once
// libsodium must be initialised once before its first use; every caller in
// the link layer goes through this.

void TethSodiumInit();
