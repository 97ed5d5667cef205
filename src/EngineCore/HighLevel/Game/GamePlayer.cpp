//------------------------------------------------------------------------------
// Game players: slots, scene moves, the scene's user list, sound diffusion
// and preloading.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Torvane
{
namespace EngineCore
{

// Moves a player between scenes and keeps its references and lists in step. SetScene drops the
// active camera and sound source, leaves the old scene, enters the new one with the main object
// and camera, then has RebuildScenePlayerList refill the scene's list from the game's players with
// the same scene key. Object slots change through SetSlot, which does the reference counting.
// Changes of locality or render priority make the game rebuild its local list instead. A pending
// environment operation advances only through repeated calls to UpdateEnvironmentStatus.
GamePlayer::GamePlayer()
    : iFlags(kFlagRenderingEnabled), iID(Game::kAnyPlayerID), iSceneKey(0), pGame(nullptr),
      pAIController(nullptr), pMainObject(nullptr), pMainCamera(nullptr), pActiveCamera(nullptr),
      pHUDTree(nullptr), pScene(nullptr), pPreloadingScene(nullptr), iEnvironmentStatus(kEnvironmentIdle),
      iEnvironmentSaveResult(0), iEnvironmentLoadResult(0), sEnvironmentName("Default"),
      iEnvironmentSystemUserID(0), iRenderPriority(127), iClearMode(0), pSoundSourceObject(nullptr),
      fSoundSourceReserved(1.0f), fSoundSourceReferenceDistance(1.0f), fSoundSourceRolloffFactor(1.0f)
{
    // The player goes on without a controller when this allocation fails, so users of
    // pAIController test it for null.
    if (QEL_ALLOC(pAIController, true, 11) && pAIController) pAIController->SetOwnerUser(this);
    CreateHUDTree();
}

GamePlayer::~GamePlayer()
{
    // A user handle that the running AI call holds must read as invalid from
    // now on, not as freed memory.
    if (Game* pCurrent = Kernel::GetInstance()->GetCurrentGame())
        if (AIStack* pStack = pCurrent->GetAIStack()) pStack->InvalidateTemporaryHandles(this);
    // Nor may a HUD program written at run time send to it any more.
    HUDTree::ForgetOutsider(this);
    // Blocks until a pending operation ends. Each pass either pumps the pool once or stores the
    // result and sets the status to idle, which ends the loop.
    while (iEnvironmentStatus == kEnvironmentLoading || iEnvironmentStatus == kEnvironmentSaving)
        UpdateEnvironmentStatus();
    DestroyHUDTree();
    iID = Game::kAnyPlayerID;
    pGame = nullptr;
    SetSlot(pActiveCamera, nullptr);
    SetSlot(pMainCamera, nullptr);
    SetSlot(pMainObject, nullptr);
    SetSlot(pSoundSourceObject, nullptr);
    // A player destroyed while still in a scene gives its reference back.
    pPreloadingScene = nullptr;
    if (pScene)
    {
        // The member is emptied before the release, so anything the release sets off finds the
        // player already out of the scene.
        Scene* p = pScene;
        pScene = nullptr;
        p->Release();
    }
    aSoundDiffusionList.RemoveAll(true);
    if (pAIController) Memory::Free(pAIController);
    oEnvironmentVariables.RemoveAll();
}

void GamePlayer::Release()
{
    // The last reference destroys the player, so no member may be touched after the Free below.
    if (--iRefCount > 0) return;
    GamePlayer* pThis = this;
    Memory::Free(pThis);
}

void GamePlayer::RebuildGameLocalLists()
{
    if (pGame) pGame->RebuildLocalPlayerList();
}

void GamePlayer::SetLocal(bool bLocal)
{
    if (bLocal == IsLocal()) return;
    // Local is the absence of kFlagRemote. Flags 8 (rendering only) become 10 for a remote player
    // and 8 again for a local one.
    iFlags = bLocal ? (iFlags & ~(uint32)kFlagRemote) : (iFlags | kFlagRemote);
    RebuildGameLocalLists();
}

void GamePlayer::SetRenderingEnabled(bool b)
{
    iFlags = b ? (iFlags | kFlagRenderingEnabled) : (iFlags & ~(uint32)kFlagRenderingEnabled);
}

void GamePlayer::SetRenderPriority(uint8 i)
{
    // An unchanged priority returns here and spares the game a rebuild of its list.
    if (i == iRenderPriority) return;
    iRenderPriority = i;
    RebuildGameLocalLists();
}

void GamePlayer::SetViewport(const GFXViewport* pViewport)
{
    oViewport = pViewport ? *pViewport : GFXViewport();
}

//------------------------------------------------------------------------------
// Object slots
//------------------------------------------------------------------------------
void GamePlayer::SetSlot(Object*& pSlot, Object* pObject)
{
    // Without this test, setting the same object again would still be harmless to the count but
    // would touch it twice for nothing.
    if (pSlot == pObject) return;
    Object* pOld = pSlot;
    // The slot already holds the new object, with its reference taken, when the old one is
    // released, so that release cannot leave a dangling pointer in the slot.
    pSlot = pObject;
    if (pObject) pObject->AddRef();
    if (pOld) pOld->Release();
}

// Changes the slot only. The object is not put into the player's current scene here; SetScene does
// that on the next move. The object replaced keeps its temporary flag.
void GamePlayer::SetMainObject(Object* p)
{
    if (p == pMainObject) return;
    SetSlot(pMainObject, p);
    if (p) p->AddFlags(Object::kFlagTemporary);
}

void GamePlayer::SetMainCamera(Object* p)
{
    if (p == pMainCamera) return;
    // An object without the camera part counts as null, so the slot is emptied and does not keep
    // the previous camera.
    if (p && !p->HasAttributes(Object::kTypeCamera)) p = nullptr;
    SetSlot(pMainCamera, p);
    if (p) p->AddFlags(Object::kFlagTemporary);
}

void GamePlayer::SetActiveCamera(Object* p)
{
    if (p == pActiveCamera) return;
    if (p && !p->HasAttributes(Object::kTypeCamera)) p = nullptr;
    SetSlot(pActiveCamera, p);
    // Only the new camera is flagged; the one replaced keeps its active flag.
    if (p) p->AddRuntimeFlags(Object::kRuntimeFlagActive);
}

void GamePlayer::SetSoundSourceObject(Object* p)
{
    SetSlot(pSoundSourceObject, p);
}

//------------------------------------------------------------------------------
// Scene
//------------------------------------------------------------------------------
void GamePlayer::SetScene(Scene* pNewScene)
{
    // Any preloading is forgotten here, even when the scene stays the same. It is not stopped, so
    // the scene being entered may still be loading.
    pPreloadingScene = nullptr;
    if (pNewScene == pScene) return;

    // Both may belong to the scene being left. The sound source stays empty afterwards, and the
    // active camera is filled again only when there is no main camera.
    SetActiveCamera(nullptr);
    SetSoundSourceObject(nullptr);

    if (Scene* pOld = pScene)
    {
        // The key is kept for the question to the game below, while the player's own pointer and
        // key are cleared so that it no longer counts as being in the old scene.
        const uint32 iOldKey = iSceneKey;
        pScene = nullptr;
        iSceneKey = 0;
        if (pMainObject && pMainObject->GetScene() == pOld) pOld->RemoveObject(pMainObject, false);
        if (pMainCamera && pMainCamera->GetScene() == pOld) pOld->RemoveObject(pMainCamera, false);
        // The scene stays awake while another local user is in it.
        if (!pGame || !pGame->HasLocalPlayerInScene(iOldKey)) pOld->DeactivateAllObjects();
        // This comes last because the player's reference may be the one that keeps pOld alive
        // through the calls above.
        pOld->Release();
    }

    pScene = pNewScene;
    if (pNewScene)
    {
        pNewScene->AddRef();
        if (pMainObject)
        {
            pNewScene->AddObject(pMainObject);
            pMainObject->AddRuntimeFlags(Object::kRuntimeFlagActive);
        }
        // With a main camera, pActiveCamera stays null and SetupCamera falls back to the main one.
        // Without it, the player adopts the scene's own active camera.
        if (pMainCamera)
        {
            pNewScene->AddObject(pMainCamera);
            pNewScene->SetActiveCamera(pMainCamera);
        }
        else
            SetActiveCamera(pNewScene->GetActiveCamera());
    }
    // The key must be set before the list is rebuilt, since players are matched by it. Zero stands
    // for no scene.
    iSceneKey = pNewScene ? pNewScene->GetNameChecksum() : 0;

    RebuildScenePlayerList();
    // Called last, when slots, key and list are settled. It also runs when the player leaves for
    // no scene.
    if (pGame && pGame->GetPlayerSceneChangedCallback())
        pGame->GetPlayerSceneChangedCallback()(this, pGame->GetPlayerSceneChangedCallbackOwner());
}

void GamePlayer::SetupCamera()
{
    // A remote player leaves the scene's camera alone.
    if (!pScene || !IsLocal()) return;
    if (pActiveCamera)
        pScene->SetActiveCamera(pActiveCamera);
    else if (pMainCamera)
        pScene->SetActiveCamera(pMainCamera);
}

void GamePlayer::RebuildScenePlayerList()
{
    if (!pGame || !pScene) return;
    pScene->RemoveAllPlayers();
    MessageManager* pMessages = pGame->GetMessageManager();
    static const char* const kEnterScene = "onUserEnterScene";
    for (uint32 i = 0; i < pGame->GetPlayerCount(); i++)
    {
        GamePlayer* pOther = pGame->GetPlayerAt(i);
        // Keys are compared, not scene pointers, because a remote player's scene is known only by
        // its key. This player matches too and so is listed.
        if (!pOther || pOther->iSceneKey != iSceneKey) continue;
        pScene->AddPlayer(pOther->iID);
        // From here on it is only about messages, which go to the other local players.
        if (!pOther->IsLocal() || pOther == this || !pOther->pAIController || !pMessages) continue;
        for (uint32 j = 0; j < pOther->pAIController->GetAIInstanceCount(); j++)
        {
            const AIInstance* pInstance = pOther->pAIController->GetAIInstanceAt(j);
            // Models without a handler for the event get no message.
            if (!pInstance || !pInstance->ReceivesEvent(kEnterScene)) continue;
            // The arguments are pushed again for each message: the event name first, then the
            // identifier of the player who entered.
            pMessages->PushMessageArgument(kEnterScene);
            pMessages->PushMessageArgument((float)iID);
            pMessages->PostAIMessage(pOther, pInstance->GetModel()->GetShortName().GetBuffer(),
                                     MessageManager::kAIMessageTypeUserEvent, 0.0f);
        }
    }
}

// Only the AI side forgets the object; the player's own slots keep their references.
void GamePlayer::InvalidateObjectReferences(const Object* pObject)
{
    if (pAIController) pAIController->InvalidateObjectReferences(pObject);
    if (pMainCamera && pMainCamera->GetAIController())
        pMainCamera->GetAIController()->InvalidateObjectReferences(pObject);
}

//------------------------------------------------------------------------------
// Preloading
//------------------------------------------------------------------------------
bool GamePlayer::StartScenePreloading(Scene* pNewScene, const Array<String>& aNames, uint8 iPreloadFlags)
{
    // A repeated request for the same scene does not restart the loading, and its names and flags
    // are ignored.
    if (pNewScene && pNewScene == pPreloadingScene) return true;
    // The scene the player is already in is refused, and a preloading under way goes on.
    if (pNewScene == pScene) return false;
    if (pPreloadingScene) pPreloadingScene->StopPreloading(true);
    // No reference is taken on this scene, which is why other methods simply clear the pointer.
    pPreloadingScene = pNewScene;
    return pNewScene ? pNewScene->StartPreloading(aNames, iPreloadFlags) : false;
}

float GamePlayer::GetScenePreloadingStatus() const
{
    return pPreloadingScene ? pPreloadingScene->GetPreloadingStatus() : -1.0f;
}

//------------------------------------------------------------------------------
// HUD
//------------------------------------------------------------------------------
bool GamePlayer::CreateHUDTree()
{
    if (pHUDTree) return true;
    if (!QEL_ALLOC(pHUDTree, true, 0) || !pHUDTree) return false;
    pHUDTree->SetUser(this);
    return true;
}

void GamePlayer::DestroyHUDTree()
{
    if (!pHUDTree) return;
    pHUDTree->Release();
    pHUDTree = nullptr;
}

//------------------------------------------------------------------------------
// Sound diffusion
//------------------------------------------------------------------------------
bool GamePlayer::AddUserToSoundDiffusionList(uint32 iUserID)
{
    // Keeps identifiers unique and leaves the changed flag alone when nothing is added.
    if (aSoundDiffusionList.Contains(iUserID)) return true;
    if (aSoundDiffusionList.Add(iUserID) < 0) return false;
    iFlags |= kFlagSoundDiffusionListChanged;
    return true;
}

void GamePlayer::RemoveUserFromSoundDiffusionList(uint32 iUserID)
{
    if (aSoundDiffusionList.Remove(iUserID)) iFlags |= kFlagSoundDiffusionListChanged;
}

void GamePlayer::EmptySoundDiffusionList()
{
    // Emptying an empty list is not a change, so the flag stays as it was.
    if (aSoundDiffusionList.IsEmpty()) return;
    aSoundDiffusionList.RemoveAll(true);
    iFlags |= kFlagSoundDiffusionListChanged;
}

void GamePlayer::FlushSoundDiffusionCaptureStream(Buffer& oOut, uint8& iChannels, uint16& iFrequency)
{
    SNDDevice* pSound = Kernel::GetInstance()->GetSNDDevice();
    // The outputs are left untouched here, so the caller must give them values beforehand.
    if (!pSound || !pSound->IsRecordingForStream()) return;
    // The lock is held from the copy to the clear; otherwise sound captured in between would be
    // cleared without having been copied.
    pSound->LockRecordingBuffer();
    const Buffer& oRecorded = pSound->GetRecordingBuffer();
    if (oRecorded.GetSize()) oOut.AddData(oRecorded.GetSize(), oRecorded.GetData());
    iChannels = pSound->GetAudioCaptureChannels();
    iFrequency = pSound->GetAudioCaptureFrequency();
    pSound->ClearRecordingBuffer();
    pSound->UnlockRecordingBuffer();
}

//------------------------------------------------------------------------------
// Environment
//------------------------------------------------------------------------------
void GamePlayer::UpdateEnvironmentStatus()
{
    if (iEnvironmentStatus != kEnvironmentLoading && iEnvironmentStatus != kEnvironmentSaving) return;
    // A busy pool gets one update and the operation stays pending. The result is read on a later
    // call that finds the pool idle.
    if (FileUtils::IsPersistentPoolBusy())
    {
        FileUtils::UpdatePersistentPool();
        return;
    }
    const int32 iResult = (int32)FileUtils::GetPersistentPoolLastOperationResult();
    if (iEnvironmentStatus == kEnvironmentSaving)
        iEnvironmentSaveResult = iResult;
    else
        iEnvironmentLoadResult = iResult;
    // Reset last, because the status decides above which result field is written.
    iEnvironmentStatus = kEnvironmentIdle;
}

} // namespace EngineCore
} // namespace Torvane
