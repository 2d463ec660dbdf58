#pragma once
// The station's helpers over its tethering manager and app profile.

#include <QString>

class TTethManager;
class TTethAppProfile;

// Manager and profile text "Quillmark Varnel", profile group "Quillmark Chip".
void TethSetTexts(TTethManager& manager, TTethAppProfile& profile);
// Starts pairing with every remote manager whose text is "Quillmark Chip
// Server" in any letter case, in list order; true when at least one pairing
// is under way (its outcome arrives as an event).
bool TethPairServers(TTethManager& manager);
// Disconnects every connected profile, last first.
void TethDisconnectProfiles(TTethAppProfile& profile);
// Disconnects every profile and unpairs every manager (last first); then
// clears the lists of connected profiles, remote managers and remote profiles.
void TethDisconnectAll(TTethManager& manager, TTethAppProfile& profile);
