//------------------------------------------------------------------------------
// A user of a game: the local user of this device or a remote user of a
// session. Each has an identifier, a scene, a main object and camera, an
// active camera, an AI controller with the user's model instances, a HUD
// tree, a viewport, a render priority, a sound source, a sound diffusion
// list and an environment of variables.
//
// The object and scene slots hold counted references; a camera slot takes
// only objects with the camera part. Players are made and destroyed by their
// game (Game::CreatePlayer, Game::DestroyPlayer) and released by it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXViewport.h"

namespace Torvane
{
namespace EngineCore
{

class AIController;
class Buffer;
class Game;
class HUDTree;
class Object;
class Scene;

class GamePlayer : public RefCounter
{
public:
    enum Flag : uint32
    {
        kFlagRemote = 2,
        kFlagSoundDiffusionListChanged = 4,
        kFlagRenderingEnabled = 8,
    };

    // Player environment operations: 2 loading, 3 saving, 0 idle.
    enum EnvironmentStatus : uint32
    {
        kEnvironmentIdle = 0,
        kEnvironmentLoading = 2,
        kEnvironmentSaving = 3,
    };

    GamePlayer();
    ~GamePlayer() override;
    void Release() override;

    uint32 GetID() const { return iID; }
    void SetID(uint32 i) { iID = i; }
    Game* GetGame() const { return pGame; }
    void SetGame(Game* p) { pGame = p; }
    uint32 GetFlags() const { return iFlags; }
    bool IsLocal() const { return (iFlags & kFlagRemote) == 0; }
    // Rebuilds the game's local lists when it changes.
    void SetLocal(bool bLocal);
    bool IsRenderingEnabled() const { return (iFlags & kFlagRenderingEnabled) != 0; }
    void SetRenderingEnabled(bool b);
    void ClearSoundDiffusionListChanged() { iFlags &= ~(uint32)kFlagSoundDiffusionListChanged; }

    //--------------------------------------------------------------------------
    // Scene and objects
    //--------------------------------------------------------------------------
    // Moves the player (its main object and camera with it) to the scene,
    // or out of every scene for null.
    void SetScene(Scene* pScene);
    Scene* GetScene() const { return pScene; }
    // For remote players, whose scene is known only by its key.
    void SetSceneID(uint32 iKey) { iSceneKey = iKey; }
    uint32 GetSceneID() const { return iSceneKey; }
    void SetMainObject(Object* p);
    void SetMainCamera(Object* p);
    void SetActiveCamera(Object* p);
    void SetSoundSourceObject(Object* p);
    Object* GetMainObject() const { return pMainObject; }
    Object* GetMainCamera() const { return pMainCamera; }
    Object* GetActiveCamera() const { return pActiveCamera; }
    Object* GetSoundSourceObject() const { return pSoundSourceObject; }
    // Makes the active camera, else the main camera, the scene's.
    void SetupCamera();
    // Rebuilds the scene's list of users from the game's players and tells
    // the other local users' models that this one entered.
    void RebuildScenePlayerList();
    // Against the players now in this player's scene: with bNotify the
    // models hear who entered or left, without it the scene's list follows.
    void UpdateScenePlayerList(bool bNotify);
    // The AI of the player and of its main camera forget the object.
    void InvalidateObjectReferences(const Object* pObject);

    bool StartScenePreloading(Scene* pScene, const Array<String>& aNames, uint8 iFlags);
    // -1 without a preloading scene.
    float GetScenePreloadingStatus() const;
    Scene* GetPreloadingScene() const { return pPreloadingScene; }

    AIController* GetAIController() const { return pAIController; }
    HUDTree* GetHUDTree() const { return pHUDTree; }
    bool CreateHUDTree();
    void DestroyHUDTree();

    //--------------------------------------------------------------------------
    // Rendering
    //--------------------------------------------------------------------------
    // Null restores the whole target.
    void SetViewport(const GFXViewport* pViewport);
    const GFXViewport& GetViewport() const { return oViewport; }
    void SetClearMode(uint8 i) { iClearMode = i; }
    uint8 GetClearMode() const { return iClearMode; }
    // Rebuilds the game's local lists when it changes.
    void SetRenderPriority(uint8 i);
    uint8 GetRenderPriority() const { return iRenderPriority; }

    //--------------------------------------------------------------------------
    // Sound
    //--------------------------------------------------------------------------
    // Negative values are stored as 0.
    void SetSoundSourceReferenceDistance(float f) { fSoundSourceReferenceDistance = f < 0.0f ? 0.0f : f; }
    void SetSoundSourceRolloffFactor(float f) { fSoundSourceRolloffFactor = f < 0.0f ? 0.0f : f; }
    float GetSoundSourceReferenceDistance() const { return fSoundSourceReferenceDistance; }
    float GetSoundSourceRolloffFactor() const { return fSoundSourceRolloffFactor; }
    // True also when listed already; false only when the list cannot grow.
    bool AddUserToSoundDiffusionList(uint32 iUserID);
    void RemoveUserFromSoundDiffusionList(uint32 iUserID);
    void EmptySoundDiffusionList();
    const Array<uint32>& GetSoundDiffusionList() const { return aSoundDiffusionList; }
    // Moves what the sound device captured for streaming into oOut.
    void FlushSoundDiffusionCaptureStream(Buffer& oOut, uint8& iChannels, uint16& iFrequency);

    //--------------------------------------------------------------------------
    // Environment
    //--------------------------------------------------------------------------
    uint32 GetEnvironmentStatus() const { return iEnvironmentStatus; }
    // Completes a pending environment operation when it has finished.
    void UpdateEnvironmentStatus();
    const String& GetEnvironmentName() const { return sEnvironmentName; }
    uint32 GetEnvironmentSystemUserID() const { return iEnvironmentSystemUserID; }
    EnvironmentVariableTable& GetEnvironmentVariables() { return oEnvironmentVariables; }

    //--------------------------------------------------------------------------
    // Environment requests to the host and the variable table
    // (GamePlayerEnvironment.cpp)
    //--------------------------------------------------------------------------
    enum EnvironmentVariableStatus : uint16
    {
        kVariableDone = 0,
        kVariableNotFound = 1,
        kVariableLoading = 2,
        kVariableSaving = 3,
    };

    // Through the game's host callbacks; false without a game or callback.
    bool SaveEnvironment();
    // The environment name becomes sName first, whatever follows.
    bool LoadEnvironment(const String& sName);
    bool SaveEnvironmentVariable(const String& sVariable);
    bool LoadEnvironmentVariable(const String& sVariable);
    // 1 success, -1 or the pool's code on failure, 0 while pending. A load
    // whose stored environment exists but could not be read answers
    // kEnvironmentResultUnreadable, so that a caller can tell it from "none
    // stored" and does not write defaults over the player's progress.
    int32 GetEnvironmentSaveResult() const { return iEnvironmentSaveResult; }
    int32 GetEnvironmentLoadResult() const { return iEnvironmentLoadResult; }
    static constexpr int32 kEnvironmentResultUnreadable = -2;
    // Called by the host's load callback, before it answers false, when the
    // stored environment is there but cannot be read.
    void ReportEnvironmentUnreadable() { bEnvironmentUnreadable = true; }
    void SetEnvironmentName(const String& s) { sEnvironmentName = s; }
    const String& GetEnvironmentTitle() const { return sEnvironmentTitle; }
    void SetEnvironmentTitle(const String& s) { sEnvironmentTitle = s; }
    const String& GetEnvironmentDescription() const { return sEnvironmentDescription; }
    void SetEnvironmentDescription(const String& s) { sEnvironmentDescription = s; }
    void SetEnvironmentSystemUserID(uint32 i) { iEnvironmentSystemUserID = i; }

    // Names stay sorted. Null when the table cannot grow.
    AIVariable* SetEnvironmentVariable(const String& sName, const AIVariable& oValue);
    // The variable of that name, added as nil when absent.
    AIVariable* AddEnvironmentVariable(const String& sName);
    AIVariable* GetEnvironmentVariable(const String& sName) { return oEnvironmentVariables.Get(sName); }
    void RemoveEnvironmentVariable(const String& sName) { oEnvironmentVariables.Remove(sName); }
    void RemoveEnvironmentVariableAt(uint32 i);
    void RemoveAllEnvironmentVariables() { oEnvironmentVariables.RemoveAll(); }
    // Nothing when the player has no variable of that name.
    void SetEnvironmentVariableStatus(const String& sName, uint16 iStatus);
    // A pattern holding '*' is a wildcard over names; any other must equal
    // the name.
    static bool EnvironmentVariableMatches(const String& sName, const String& sPattern);

private:
    GamePlayer(const GamePlayer&) = delete;
    GamePlayer& operator=(const GamePlayer&) = delete;

    // Releases the slot's object and takes a reference on the new one.
    static void SetSlot(Object*& pSlot, Object* pObject);
    void RebuildGameLocalLists();

    uint32 iFlags;
    uint32 iID;
    uint32 iSceneKey;
    Game* pGame;
    AIController* pAIController;
    Object* pMainObject;
    Object* pMainCamera;
    Object* pActiveCamera;
    HUDTree* pHUDTree;
    Scene* pScene;
    Scene* pPreloadingScene;
    uint32 iEnvironmentStatus;
    int32 iEnvironmentSaveResult;
    int32 iEnvironmentLoadResult;
    bool bEnvironmentUnreadable = false;
    String sEnvironmentName;
    String sEnvironmentTitle;
    String sEnvironmentDescription;
    uint32 iEnvironmentSystemUserID;
    EnvironmentVariableTable oEnvironmentVariables;
    GFXViewport oViewport;
    uint8 iRenderPriority;
    uint8 iClearMode;
    Object* pSoundSourceObject;
    // Kept for its place beside the sound source settings; nothing reads it.
    [[maybe_unused]] float fSoundSourceReserved;
    float fSoundSourceReferenceDistance;
    float fSoundSourceRolloffFactor;
    Array<uint32> aSoundDiffusionList;
};

} // namespace EngineCore
} // namespace Torvane
