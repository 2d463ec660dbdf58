/*
 * Helpers that drive the station's tethering manager and app profile together: they set the texts
 * both announce, start pairing with each remote manager that announces the server text, and tear
 * down every profile connection and pairing. Each helper only calls public methods of the manager
 * and profile, and all outcomes of pairing arrive later as the manager's events.
 */
#include "link/TethProc.h"

#include "link/TethAppProfile.h"
#include "link/TethManager.h"
#include "link/TethText.h"

void TethSetTexts(TTethManager& manager, TTethAppProfile& profile)
{
    manager.SetText(kTethStationText);
    profile.SetText(kTethStationText);
    profile.SetGroup(kTethStationGroup);
}

bool TethPairServers(TTethManager& manager)
{
    bool any = false;
    // auto drops the reference, so the loop walks its own copy of the list and is unaffected by
    // any change PairManager makes to the manager's list.
    const auto managers = manager.RemoteManagers();
    for (const TTethManagerInfo& m : managers)
        if (m.ManagerText.compare(kTethServerManagerText, Qt::CaseInsensitive) == 0)
            any = manager.PairManager(m) || any;
    return any;
}

void TethDisconnectProfiles(TTethAppProfile& profile)
{
    // A copy again, walked from the end, so each Disconnect cannot shift the entries still to be
    // visited.
    const auto connected = profile.ConnectedProfiles();
    for (qsizetype i = connected.size() - 1; i >= 0; --i)
        profile.Disconnect(connected[i]);
}

void TethDisconnectAll(TTethManager& manager, TTethAppProfile& profile)
{
    TethDisconnectProfiles(profile);
    const auto paired = manager.PairedManagers();
    for (qsizetype i = paired.size() - 1; i >= 0; --i)
        manager.UnPairManager(paired[i]);
    // Pairings still under way end too, so no late result revives them.
    manager.CancelPairings();
    // The lists are emptied even if the calls above left entries in them.
    profile.ConnectedProfiles().clear();
    manager.RemoteManagers().clear();
    manager.RemoteProfiles().clear();
}
