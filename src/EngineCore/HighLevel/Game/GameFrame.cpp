//------------------------------------------------------------------------------
// The game's share of a kernel frame: restart and stop requests, overlay
// movies, the users' session and scene messages, AI message delivery, the
// step of every local player, the sound listener, and the destructions and
// scene unloads asked for during the frame.
//
// Handlers run inside the message flush and the players' steps and may
// change the player lists, pause or stop the game: the loops read the counts
// and the running flag anew each time.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Each name does two jobs: it is looked up with ReceivesEvent and it travels as the first message
// argument, so a changed spelling here stops the models' handlers from being found.
const char* const kEnterSession = "onUserEnterSession";
const char* const kLeaveSession = "onUserLeaveSession";
const char* const kEnterScene = "onUserEnterScene";
const char* const kLeaveScene = "onUserLeaveScene";

// Sends the handler call, with the user ID as its argument, to every enabled
// AI instance of the player whose model has the handler switched on.
void SendUserHandler(MessageManager* pMessages, GamePlayer* pPlayer, const char* pHandler, uint32 iUserID)
{
    // Without a message manager or an AI controller nothing is pushed, so no arguments are left
    // behind without a message to take them.
    AIController* pController = pPlayer->GetAIController();
    if (!pMessages || !pController) return;
    for (uint32 i = 0; i < pController->GetAIInstanceCount(); i++)
    {
        const AIInstance* pInstance = pController->GetAIInstanceAt(i);
        if (!pInstance || !pInstance->ReceivesEvent(pHandler)) continue;
        // The arguments go in before the send, handler name first and user ID second.
        // HandlePlayerSet keeps the same order.
        pMessages->PushMessageArgument(pHandler);
        pMessages->PushMessageArgument((float)iUserID);
        pMessages->SendAIMessage(pPlayer, pInstance->GetModel()->GetShortName().GetBuffer(),
                                 MessageManager::kAIMessageTypeUserEvent);
    }
}
} // namespace

// Both early exits return true. Otherwise the result is that of the last AI controller stepped, or
// true if none was.
bool Game::RunOneFrame()
{
    Kernel* pKernel = Kernel::GetInstance();

    // A restart does not end the frame: the new run goes straight on below. The flag is cleared
    // last, so a request raised inside Stop or Run counts as served by this one. With both flags
    // set, the game restarts and is then stopped.
    if (bRestartRequested)
    {
        Stop();
        Run();
        bRestartRequested = false;
    }
    if (bStopRequested)
    {
        // The callback comes after Stop, so its owner hears of a game already stopped. Returning
        // here skips the plugin events and the frame count.
        Stop();
        if (oStop.pFunction) oStop.pFunction(this, oStop.pOwner);
        bStopRequested = false;
        return true;
    }
    if (pKernel->GetWillShutdown()) return true;

    if (VIDDevice* pVideo = pKernel->GetVIDDevice()) pVideo->Update();

    // A non-empty name marks an overlay movie as showing. It can end in two ways: the native
    // player is no longer running, which counts only when the first capability flag is set, or
    // pOverlayMovie has reached progress 1.0.
    if (!sOverlayMovieName.IsEmpty())
    {
        MOVPlayer* pPlayer = pKernel->GetMOVPlayer();
        const bool bNativeEnded =
            pPlayer && pPlayer->GetCaps()[0] && !pPlayer->IsNativeOverlayPlayerRunning();
        const bool bMovieEnded = pOverlayMovie && pOverlayMovie->GetPlaybackProgress() >= 1.0f;
        if (bNativeEnded || bMovieEnded) StopOverlayMovie();
    }

    // The game stays current until the end of the frame. No return lies between here and the
    // reset, which also keeps the begin and end plugin events paired.
    pKernel->SetCurrentGame(this);
    SendPluginEvent(kPluginEventFrameBegin);

    // A player made by Run is announced from the second frame on.
    if (iFrameCount != 0)
    {
        // Joins go before leaves, so a user in both sets is announced as entering and then as
        // leaving. Frame 0 does not touch the sets: what they hold waits for the next frame.
        HandleNewConnectedPlayers();
        HandleNewDisconnectedPlayers();
        UpdateScenesPlayerList();
    }

    if (pMessageManager) pMessageManager->UpdateAIPendingMessages(fFrameTime);
    for (uint32 i = 0; i < aLocalPlayers.GetCount(); i++)
    {
        GamePlayer* pPlayer = aLocalPlayers[i];
        if (HUDTree* pTree = pPlayer->GetHUDTree())
        {
            // The viewport is set before the input is read, so the tree works with this frame's
            // viewport. The flag passed on is true while an overlay movie is showing.
            pTree->SetViewport(pPlayer->GetViewport());
            pTree->UpdateFromInput(!sOverlayMovieName.IsEmpty());
        }
    }
    if (pMessageManager) pMessageManager->FlushAIMessages();

    bool bResult = true;
    for (uint32 i = 0; i < aLocalPlayers.GetCount(); i++)
    {
        GamePlayer* pPlayer = aLocalPlayers[i];
        // Preloading and a loading or saving environment advance even when the game is not
        // running; the three steps below need bRunning.
        if (Scene* pPreloading = pPlayer->GetPreloadingScene()) pPreloading->StepPreloading();
        const uint32 iStatus = pPlayer->GetEnvironmentStatus();
        if (iStatus == GamePlayer::kEnvironmentLoading || iStatus == GamePlayer::kEnvironmentSaving)
            pPlayer->UpdateEnvironmentStatus();
        // If a handler pauses the game in this call, the scene and HUD steps of this player and
        // the steps of later players are skipped. The scene is fetched after the AI step, so a
        // scene change made there takes effect at once.
        if (bRunning && pPlayer->GetAIController())
            bResult = pPlayer->GetAIController()->RunOneFrame(fFrameTime);
        if (bRunning && pPlayer->GetScene()) pPlayer->GetScene()->RunOneFrame(fFrameTime, iFrameCount);
        if (bRunning && pPlayer->GetHUDTree()) pPlayer->GetHUDTree()->RunOneFrame(fFrameTime);
    }

    // A handler may have asked for shutdown during the steps. The deferred work is then skipped,
    // but the frame still closes normally.
    if (!pKernel->GetWillShutdown())
    {
        // The listener is the default player's active camera, else its main
        // camera; without either it stays at the origin facing -Z.
        Vector3 vPosition(0.0f, 0.0f, 0.0f);
        Vector3 vForward(0.0f, 0.0f, -1.0f);
        Vector3 vUp(0.0f, 1.0f, 0.0f);
        const GamePlayer* pDefault = GetDefaultPlayer();
        const Object* pListener =
            pDefault ? (pDefault->GetActiveCamera() ? pDefault->GetActiveCamera() : pDefault->GetMainCamera())
                     : nullptr;
        if (pListener)
        {
            const Transform& oPlacement = pListener->GetTransform();
            vPosition = oPlacement.GetTranslation(Transform::kSpaceGlobal);
            // A camera looks along its negative Z axis, hence the sign: an unrotated camera gives
            // (0, 0, -1), the same as the default above.
            vForward = -oPlacement.GetZAxis(Transform::kSpaceGlobal);
            vUp = oPlacement.GetYAxis(Transform::kSpaceGlobal);
        }
        if (SNDDevice* pSound = pKernel->GetSNDDevice()) pSound->Update(vPosition, vForward, vUp);
        if (MOVPlayer* pMovies = pKernel->GetMOVPlayer()) pMovies->Update();

        // Latest request first.
        while (aRuntimeObjectsToDestroy.GetCount())
        {
            // The loop condition guarantees a count of at least 1, so the unsigned subtraction
            // cannot wrap. The count is tested again before the removal for the same reason.
            const uint32 iLast = aRuntimeObjectsToDestroy.GetCount() - 1;
            DestroyRuntimeObject(aRuntimeObjectsToDestroy[iLast], false, true);
            // The destruction may have changed the list; the last entry goes.
            if (aRuntimeObjectsToDestroy.GetCount())
                aRuntimeObjectsToDestroy.RemoveAt(aRuntimeObjectsToDestroy.GetCount() - 1);
        }

        // Remembered across the loop so that the AI stack is reinitialised once, however many
        // scenes go.
        bool bSceneUnloaded = false;
        while (aSceneUnloadRequests.GetCount())
        {
            const uint32 iKey = aSceneUnloadRequests[aSceneUnloadRequests.GetCount() - 1];
            const SceneRef* pRef = oScenes.Get(iKey);
            Scene* pScene = pRef ? pRef->pScene : nullptr;
            // Local players alone are asked. An unknown scene key leaves pScene null, and the
            // request is dropped without any work.
            bool bInUse = false;
            for (uint32 i = 0; pScene && i < aLocalPlayers.GetCount(); i++)
                bInUse = bInUse || aLocalPlayers[i]->GetSceneID() == iKey;
            if (pScene && !bInUse)
            {
                // Destroying shrinks the table: walk it from the end.
                for (uint32 i = oRuntimeObjects.GetCount(); i > 0; i--)
                {
                    // One destruction may remove several entries. With 10 entries and i at 10, a
                    // call that leaves 6 makes i = 9, 8 and 7 skip, and the walk resumes at 6.
                    if (i > oRuntimeObjects.GetCount()) continue;
                    Object* pObject = oRuntimeObjects.GetAt(i - 1);
                    if (pObject && pObject->GetScene() == pScene)
                        DestroyRuntimeObject(oRuntimeObjects.GetKeyAt(i - 1), false, false);
                }
                AdjustNextValidRuntimeObjectID();
                // The scene's objects are gone by now, having been found through their scene
                // pointer. Preloading stops before the contents are cleared.
                pScene->StopPreloading(true);
                pScene->Clear();
                bSceneUnloaded = true;
            }
            // A request for a scene still in use is dropped, not kept.
            if (aSceneUnloadRequests.GetCount())
                aSceneUnloadRequests.RemoveAt(aSceneUnloadRequests.GetCount() - 1);
        }

        if (pAIStack)
        {
            if (bSceneUnloaded)
                pAIStack->Reinit();
            else
                pAIStack->CallGC(false);
        }
    }

    // Sent while the game is still current and before the count moves on, so plugins see the same
    // frame number at both events.
    SendPluginEvent(kPluginEventFrameEnd);
    iFrameCount++;
    pKernel->SetCurrentGame(nullptr);
    return bResult;
}

//------------------------------------------------------------------------------
// Session and scene messages
//------------------------------------------------------------------------------
void Game::HandlePlayerSet(IntegerHashTable<uint32>& oSet, const char* pHandler)
{
    // Frames without a change end here, before the walk over players and models.
    if (!oSet.GetCount()) return;
    for (uint32 i = 0; i < aLocalPlayers.GetCount(); i++)
    {
        GamePlayer* pLocal = aLocalPlayers[i];
        AIController* pController = pLocal->GetAIController();
        if (!pController) continue;
        for (uint32 j = 0; j < pController->GetAIInstanceCount(); j++)
        {
            const AIInstance* pInstance = pController->GetAIInstanceAt(j);
            if (!pInstance || !pInstance->ReceivesEvent(pHandler)) continue;
            const AIModel* pModel = pInstance->GetModel();
            for (uint32 k = 0; k < oSet.GetCount(); k++)
            {
                // A player is not told about itself, but other local players are. With the set {1,
                // 5}, a model of local player 1 gets one call, for 5, while a model of local
                // player 2 gets two.
                const uint32 iID = oSet.GetKeyAt(k);
                if (iID == pLocal->GetID() || !pMessageManager) continue;
                pMessageManager->PushMessageArgument(pHandler);
                pMessageManager->PushMessageArgument((float)iID);
                pMessageManager->SendAIMessage(pLocal, pModel->GetShortName().GetBuffer(),
                                               MessageManager::kAIMessageTypeUserEvent);
            }
        }
    }
    // Emptied even if no model listened, so a change is announced in one frame and not repeated.
    oSet.RemoveAll();
}

void Game::HandleNewConnectedPlayers()
{
    HandlePlayerSet(oNewlyConnectedPlayers, kEnterSession);
}

void Game::HandleNewDisconnectedPlayers()
{
    HandlePlayerSet(oNewlyDisconnectedPlayers, kLeaveSession);
}

// Two passes are needed because local players can share a scene. If the first one added user 5 to
// the list at once, the second would find 5 already listed and its models would miss the enter
// message.
void Game::UpdateScenesPlayerList()
{
    // Every model hears about the changes before any scene's list follows.
    for (uint32 i = 0; i < aLocalPlayers.GetCount(); i++) aLocalPlayers[i]->UpdateScenePlayerList(true);
    for (uint32 i = 0; i < aLocalPlayers.GetCount(); i++) aLocalPlayers[i]->UpdateScenePlayerList(false);
}

// Compares the scene's player list with the scene IDs the players hold now. With bNotify it sends
// messages and leaves the list alone; without it, it edits the list and sends nothing.
void GamePlayer::UpdateScenePlayerList(bool bNotify)
{
    Game* pOwner = GetGame();
    Scene* pMyScene = GetScene();
    if (!pOwner || !pMyScene) return;
    MessageManager* pMessages = pOwner->GetMessageManager();

    for (uint32 i = 0; i < pOwner->GetPlayerCount(); i++)
    {
        GamePlayer* pOther = pOwner->GetPlayerAt(i);
        if (!pOther || pOther->GetSceneID() != GetSceneID() || pMyScene->HasPlayer(pOther->GetID())) continue;
        // The player itself is added to the list like the others, but its own arrival is not
        // announced to it.
        if (!bNotify)
            pMyScene->AddPlayer(pOther->GetID());
        else if (pOther != this)
            SendUserHandler(pMessages, this, kEnterScene, pOther->GetID());
    }

    // The index moves on only past entries that stay. After a removal the same index is read
    // again, since another entry may have taken that place.
    for (uint32 i = 0; i < pMyScene->GetPlayerCount();)
    {
        const uint32 iID = pMyScene->GetPlayerAt(i);
        const GamePlayer* pUser = pOwner->GetPlayer(iID);
        // A user has left when it is no longer in the game or when its scene ID differs from this
        // player's.
        if (pUser && pUser->GetSceneID() == GetSceneID())
        {
            i++;
            continue;
        }
        if (bNotify)
        {
            if (iID != GetID()) SendUserHandler(pMessages, this, kLeaveScene, iID);
            // Nothing is removed in this pass, so the index must advance or the loop would not
            // end.
            i++;
        }
        else
            pMyScene->RemovePlayer(iID);
    }
}

} // namespace EngineCore
} // namespace Torvane
