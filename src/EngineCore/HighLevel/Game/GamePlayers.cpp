//------------------------------------------------------------------------------
// Game players: creation with free identifiers, destruction, the local lists
// in identifier and render-priority order, and identifier changes.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdlib>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Higher priority first; equal priorities by ascending identifier.
int CompareRenderPriority(const void* pA, const void* pB)
{
    // qsort passes the addresses of two array elements, and the elements are themselves GamePlayer
    // pointers, hence the one dereference.
    const GamePlayer* a = *static_cast<GamePlayer* const*>(pA);
    const GamePlayer* b = *static_cast<GamePlayer* const*>(pB);
    if (a->GetRenderPriority() != b->GetRenderPriority())
        return a->GetRenderPriority() > b->GetRenderPriority() ? -1 : 1;
    // Identifiers are unique among the players, so two different players never compare equal and
    // the order is the same every time, although qsort is not stable. Priorities 5, 5, 9 with
    // identifiers 2, 1, 3 come out as players 3, 1, 2.
    if (a->GetID() != b->GetID()) return a->GetID() < b->GetID() ? -1 : 1;
    return 0;
}
} // namespace

GamePlayer* Game::CreatePlayer(uint32 iID, uint32 iMainObjectID, uint32 iMainCameraID)
{
    // With players 0, 1 and 2 the count, 3, is free and taken at once; with players 1, 2 and 3 the
    // search steps down from 3 to 0.
    if (iID == kAnyPlayerID)
    {
        // Among count + 1 candidates one is always free.
        iID = oPlayers.GetCount();
        while (iID > 0 && oPlayers.Contains(iID)) iID--;
    }
    // A player already under this identifier is returned untouched, with no new connection entry;
    // a slot that holds null is filled below.
    if (GamePlayer* const* pp = oPlayers.Get(iID))
    {
        if (*pp) return *pp;
    }
    else if (!oPlayers.AddEmpty(iID))
        return nullptr;

    GamePlayer* pPlayer = nullptr;
    if (!QEL_ALLOC(pPlayer, true, 0) || !pPlayer)
    {
        oPlayers.Remove(iID);
        return nullptr;
    }
    oPlayers.Set(iID, pPlayer);
    // The identifier has to be set before the rebuild, which orders equal priorities by it.
    pPlayer->SetID(iID);
    pPlayer->SetGame(this);
    RebuildLocalPlayerList();

    // Any other player leaves here without AI models, main object, camera or initial environment
    // from the game.
    if (iID == iDefaultPlayerID)
    {
        if (AIController* pController = pPlayer->GetAIController())
        {
            for (uint32 i = 0; i < aDefaultPlayerAIModels.GetCount(); i++)
                pController->AddAIInstance(aDefaultPlayerAIModels[i]);
        }
        if (pDefaultPlayerMainObjectModel)
            pPlayer->SetMainObject(CreateRuntimeObject(pDefaultPlayerMainObjectModel, iMainObjectID));
        if (pDefaultPlayerMainCameraModel)
            pPlayer->SetMainCamera(CreateRuntimeObject(pDefaultPlayerMainCameraModel, iMainCameraID));
        AffectPlayerInitialEnvironment(pPlayer);
    }

    oNewlyConnectedPlayers.Add(iID, iID);
    Log::MessageF(Log::kCategoryGame, "Created player %d", (int)iID);
    return pPlayer;
}

void Game::DestroyPlayerObjects(GamePlayer* pPlayer)
{
    // The player's slots keep each object until the player lets go.
    if (Object* p = pPlayer->GetMainObject()) DestroyRuntimeObject(p->GetID(), false, true);
    // If one object fills both slots, the first call has already taken it out of the table and
    // this one returns false without effect.
    if (Object* p = pPlayer->GetMainCamera()) DestroyRuntimeObject(p->GetID(), false, true);
}

bool Game::DestroyPlayer(uint32 iID)
{
    uint32 iIndex;
    if (!oPlayers.SearchIndex(iID, iIndex)) return false;
    GamePlayer* pPlayer = oPlayers.GetAt(iIndex);
    // The player leaves the table first, so InvalidateObjectReferences, reached while its objects
    // are destroyed, no longer finds it there.
    oPlayers.RemoveAt(iIndex);
    // An empty slot counts as destroyed but records no disconnection.
    if (!pPlayer) return true;

    const bool bLocal = pPlayer->IsLocal();
    DestroyPlayerObjects(pPlayer);
    // Off the local lists before it goes.
    if (bLocal) RebuildLocalPlayerList();
    pPlayer->Release();
    oNewlyDisconnectedPlayers.Add(iID, iID);
    Log::MessageF(Log::kCategoryGame, "Destroyed player %d", (int)iID);
    return true;
}

void Game::DestroyAllPlayers()
{
    // DestroyPlayer takes the entry out even when its slot is null, so the count falls on each
    // pass and index 0 is the next player.
    while (oPlayers.GetCount())
    {
        const uint32 iID = oPlayers.GetKeyAt(0);
        if (GamePlayer* pPlayer = oPlayers.GetAt(0)) pPlayer->SetScene(nullptr);
        DestroyPlayer(iID);
    }
    aLocalPlayers.RemoveAll(true);
    aLocalPlayersByPriority.RemoveAll(true);
}

GamePlayer* Game::GetPlayer(uint32 iID) const
{
    GamePlayer* const* pp = oPlayers.Get(iID);
    return pp ? *pp : nullptr;
}

void Game::RebuildLocalPlayerList()
{
    aLocalPlayers.RemoveAll(false);
    aLocalPlayersByPriority.RemoveAll(false);
    for (uint32 i = 0; i < oPlayers.GetCount(); i++)
    {
        // Walking the table in order gives the first list its identifier order; the second list
        // starts the same and is sorted afterwards.
        GamePlayer* p = oPlayers.GetAt(i);
        if (!p || !p->IsLocal()) continue;
        aLocalPlayers.Add(p);
        aLocalPlayersByPriority.Add(p);
    }
    if (aLocalPlayersByPriority.GetCount() > 1)
        qsort(aLocalPlayersByPriority.GetItems(), aLocalPlayersByPriority.GetCount(), sizeof(GamePlayer*),
              CompareRenderPriority);
}

bool Game::HasLocalPlayerInScene(uint32 iSceneKey) const
{
    for (uint32 i = 0; i < aLocalPlayers.GetCount(); i++)
    {
        if (aLocalPlayers[i]->GetSceneID() == iSceneKey) return true;
    }
    return false;
}

bool Game::SetPlayerID(uint32 iOldID, uint32 iNewID)
{
    if (iOldID == iNewID) return true;
    if (iOldID == iDefaultPlayerID) iDefaultPlayerID = iNewID;
    uint32 iIndex;
    if (!oPlayers.SearchIndex(iOldID, iIndex)) return true;
    GamePlayer* pPlayer = oPlayers.GetAt(iIndex);
    if (!pPlayer || oPlayers.Contains(iNewID)) return false;
    // The player is added under the new identifier before the old one goes, so a failed add leaves
    // it reachable. The add may shift positions, so the removal goes by key and not by iIndex.
    if (!oPlayers.Add(iNewID, pPlayer)) return false;
    oPlayers.Remove(iOldID);
    pPlayer->SetID(iNewID);
    if (pMessageManager) pMessageManager->ChangePlayerIDReferences(iOldID, iNewID);
    if (Scene* pScene = pPlayer->GetScene())
    {
        pScene->RemovePlayer(iOldID);
        pScene->AddPlayer(iNewID);
    }
    RebuildLocalPlayerList();
    Log::MessageF(Log::kCategoryGame, "Changed default user ID from %#.8x to %#.8x", iOldID, iNewID);
    return true;
}

bool Game::SetDefaultPlayerID(uint32 iNewID)
{
    if (iNewID == iDefaultPlayerID) return true;
    const uint32 iOldID = iDefaultPlayerID;
    iDefaultPlayerID = iNewID;
    uint32 iIndex;
    // Without a player under the old identifier only the number changes; a later CreatePlayer with
    // the new one then gets the default set-up.
    if (!oPlayers.SearchIndex(iOldID, iIndex)) return true;
    GamePlayer* pPlayer = oPlayers.GetAt(iIndex);
    if (!pPlayer || oPlayers.Contains(iNewID)) return false;
    if (!oPlayers.Add(iNewID, pPlayer)) return false;
    oPlayers.Remove(iOldID);
    pPlayer->SetID(iNewID);
    RebuildLocalPlayerList();
    Log::MessageF(Log::kCategoryGame, "Changed default user ID from %#.8x to %#.8x", iOldID, iNewID);
    return true;
}

void Game::AffectPlayerInitialEnvironment(GamePlayer* pPlayer)
{
    if (!pPlayer) return;
    EnvironmentVariableTable& oVariables = pPlayer->GetEnvironmentVariables();
    // Emptied first, so the player ends up with the game's initial variables and nothing it held
    // before.
    oVariables.RemoveAll();
    oVariables.Copy(oInitialEnvironment);
}

} // namespace EngineCore
} // namespace Torvane
