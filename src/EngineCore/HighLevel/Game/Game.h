//------------------------------------------------------------------------------
// A game: the content of one game file and everything that exists only while
// it runs: its players, its runtime objects, the scenes and models it refers
// to, its options, its AI messages and script stack, the overlay movie and
// the frame timer.
//
// Sections, and the file that holds each:
//   object and lifecycle      Game.cpp          (Run, Stop, Pause, Resume,
//                                                Reset, Reload, frame timer,
//                                                application messages, overlay
//                                                movie, identifier)
//   options                   GameOptions.cpp
//   players                   GamePlayers.cpp   (GamePlayer.cpp: the player)
//   runtime objects, scenes,
//   models and references     GameRuntimeObjects.cpp
//   native plug-ins           GamePlugins.cpp
//   game file                 GameFile.cpp
//   frame                     GameFrame.cpp     (RunOneFrame, session and
//                                                scene messages)
//
// Runtime objects are objects the game makes while it runs; their
// identifiers have bit 31 set and count up from 0x80000008. Every iteration
// over players, scenes and runtime objects runs in ascending key order.
// While the game does work that reaches scripts, devices or plug-ins it is
// the kernel's current game. Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/SharedLibrary.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace QelX
{
class Plugin;
} // namespace QelX

namespace Torvane
{
namespace EngineCore
{

class AIModel;
class File;
class AIStack;
class GameEditionData;
class GameFactory;
class GamePlayer;
class MOVMovie;
class Object;
class ObjectModel;
class Scene;

class Game : public RefCounter, public MessageManager::Owner
{
public:
    //--------------------------------------------------------------------------
    // Constants
    //--------------------------------------------------------------------------
    static constexpr uint32 kOptionSlotCount = 64;
    // Options 0 to 40 have a meaning; the other slots only store. SetOption
    // and GetOption refuse indices from kOptionSlotCount on.
    static constexpr uint32 kOptionCount = 41;
    // Asks CreatePlayer for a free identifier.
    static constexpr uint32 kAnyPlayerID = 0xFFFFFFFF;
    // Asks for the next free runtime identifier.
    static constexpr uint32 kNextRuntimeObjectID = 0x80000000;
    static constexpr uint32 kFirstRuntimeObjectID = 0x80000008;
    static constexpr uint32 kDefaultSampleCount = 16;

    // What a script number means in each option word.
    enum OptionKind : uint8
    {
        kOptionKindUnsigned = 0,
        kOptionKindSigned = 1,
        kOptionKindFloat = 2,
    };

    // The engine events native plug-ins receive.
    enum PluginEvent : uint32
    {
        kPluginEventRun = 0x7CBB0AEF,
        kPluginEventStop = 0x1802643E,
        kPluginEventPause = 0x3458CD8D,
        kPluginEventResume = 0x2D9073A7,
        kPluginEventFrameBegin = 0x9791C035,
        kPluginEventFrameEnd = 0x6A05F39A,
        kPluginEventRenderBegin = 0x7D99BEB9,
        kPluginEventRenderEnd = 0x5ECCBEF5,
    };

    struct SceneRef
    {
        enum Flag : uint32
        {
            // Its failure to load does not fail LoadAllReferencedScenes.
            kFlagExternal = 1,
            // Added at run time: neither saved nor loaded with the game.
            kFlagRuntime = 2,
        };
        Scene* pScene = nullptr;
        uint32 iFlags = 0;
    };

    //--------------------------------------------------------------------------
    // Host callbacks: a function and an owner passed back as the last
    // argument
    //--------------------------------------------------------------------------
    typedef void (*PlayerSceneChangedCallback)(GamePlayer* pPlayer, void* pOwner);
    typedef bool (*PlayerEnvironmentCallback)(GamePlayer* pPlayer, const String& sEnvironment, void* pOwner);
    typedef bool (*PlayerEnvironmentVariableCallback)(GamePlayer* pPlayer, const String& sEnvironment,
                                                      const String& sVariable, void* pOwner);
    typedef bool (*PlayerFileSaveCallback)(GamePlayer* pPlayer, const String& sFile, const Buffer& oContent,
                                           void* pOwner);
    typedef void (*StopCallback)(Game* pGame, void* pOwner);
    typedef bool (*PlayOverlayExternalMovieCallback)(Game* pGame, const String& sMovie, void* pOwner);
    typedef void (*StopOverlayExternalMovieCallback)(Game* pGame, void* pOwner);
    typedef void (*OptionCallback)(Game* pGame, uint32 iIndex, uint32 iValue, void* pOwner);

    // Not loaded yet: the factory loads it.
    Game();
    ~Game() override;
    // The last release destroys the game.
    void Release() override;

    static GameFactory* GetFactory();

    //--------------------------------------------------------------------------
    // Lifecycle: stopped, running or paused
    //--------------------------------------------------------------------------
    bool Run();
    bool Stop();
    // Drops players, runtime objects, forced loads and scene contents, and
    // returns the game to stopped. Always true.
    bool Reset();
    // Drops everything the game file gave, then reads it again.
    bool Reload();
    void Pause();
    void Resume();
    // Honoured at the start of the next frame.
    void RestartNextFrame() { bRestartRequested = true; }
    void StopNextFrame() { bStopRequested = true; }
    bool IsRunning() const { return bRunning; }
    bool IsPaused() const { return bPaused; }
    bool IsRestartRequested() const { return bRestartRequested; }
    bool IsStopRequested() const { return bStopRequested; }

    //--------------------------------------------------------------------------
    // Game file (GameFile.cpp): "Games/<name>.gam" under the work path
    //--------------------------------------------------------------------------
    // The version Save writes; Load reads every version up to it.
    static constexpr uint8 kFileVersion = 16;
    // Reads the game file named after the game; clears the modified flag.
    bool Load();
    // The rows after the version byte of a file of that version. False, with
    // an error, when a count claims more entries than the data holds; what
    // was read before stays.
    bool Load(File& oFile, uint8 iVersion);
    // Writes the game file at the current version; clears the modified flag.
    bool Save();
    bool Save(File& oFile);
    // One reader and writer per row of the file. A reader whose row the
    // version lacks reads nothing and answers true; false as for Load.
    bool LoadGeneralOptions(File& oFile, uint8 iVersion);
    bool LoadDefaultPlayerAIModels(File& oFile, uint8 iVersion);
    bool LoadDefaultPlayerMainModels(File& oFile, uint8 iVersion);
    bool LoadReferencedScenes(File& oFile, uint8 iVersion);
    bool LoadAdditionalResourcesReferences(File& oFile, uint8 iVersion);
    bool LoadAdditionalModelsReferences(File& oFile, uint8 iVersion);
    bool LoadPlayerInitialEnvironment(File& oFile, uint8 iVersion);
    bool LoadOptionsData(File& oFile, uint8 iVersion);
    bool LoadEditionData(File& oFile, uint8 iVersion);
    bool LoadReferencedNativePlugins(File& oFile, uint8 iVersion);
    void SaveGeneralOptions(File& oFile);
    void SaveDefaultPlayerAIModels(File& oFile);
    void SaveDefaultPlayerMainModels(File& oFile);
    void SaveReferencedScenes(File& oFile);
    void SaveAdditionalResourcesReferences(File& oFile);
    void SaveAdditionalModelsReferences(File& oFile);
    void SavePlayerInitialEnvironment(File& oFile);
    void SaveOptionsData(File& oFile);
    void SaveEditionData(File& oFile);
    void SaveReferencedNativePlugins(File& oFile);
    // The general options the game only carries.
    const String& GetGeneralOptionsString() const { return sGeneralOptions; }
    uint8 GetGeneralOptionsByte() const { return iGeneralOptions; }
    void SetGeneralOptions(const String& s, uint8 i)
    {
        sGeneralOptions = s;
        iGeneralOptions = i;
    }

    //--------------------------------------------------------------------------
    // Frame (GameFrame.cpp)
    //--------------------------------------------------------------------------
    // The game's share of a kernel frame: the result of the last AI
    // controller stepped, true when none was.
    bool RunOneFrame();
    // Tell the local users' models who joined or left the session since the
    // last frame, then forget them.
    void HandleNewConnectedPlayers();
    void HandleNewDisconnectedPlayers();
    // Tell the local users' models who entered or left their scene, then
    // bring the scenes' user lists up to date.
    void UpdateScenesPlayerList();

    //--------------------------------------------------------------------------
    // Frame timer
    //--------------------------------------------------------------------------
    // Once per rendered frame, after the swap.
    void UpdateFrameTimer();
    // For tests that replay a game: every frame of every game measures this
    // many seconds instead of the clock's time, and no frame waits for the
    // minimum frame time (the clamps still apply). 0 restores the clock.
    static void SetFixedFrameTime(float f) { fFixedFrameTime = f > 0.0f ? f : 0.0f; }
    static float GetFixedFrameTime() { return fFixedFrameTime; }
    void SetMinFrameTime(float f);
    void SetMaxFrameTime(float f);
    void SetFrameTimeFactor(float f);
    void SetTotalFrameTime(float f);
    // n clamped to 3 .. 64; the ring is emptied.
    void ResetAverageFrameTimeSampleQueue(uint32 n);
    float GetFrameTime() const { return fFrameTime; }
    float GetAverageFrameTime() const { return fAverageFrameTime; }
    float GetTotalFrameTime() const { return fTotalFrameTime; }
    float GetMinFrameTime() const { return fMinFrameTime; }
    float GetMaxFrameTime() const { return fMaxFrameTime; }
    float GetFrameTimeFactor() const { return fTimeFactor; }
    uint32 GetFrameCount() const { return iFrameCount; }
    uint32 GetFrameTimeSampleCapacity() const { return oFrameTimeSamples.GetCapacity(); }

    //--------------------------------------------------------------------------
    // Application messages, to the local users' AI models
    //--------------------------------------------------------------------------
    void SendOnApplicationMessage(const char* pHandler);
    void SendOnApplicationWillQuit() { SendOnApplicationMessage("onApplicationWillQuit"); }
    void SendOnApplicationWillPause() { SendOnApplicationMessage("onApplicationWillPause"); }
    void SendOnApplicationHasResumed() { SendOnApplicationMessage("onApplicationHasResumed"); }

    //--------------------------------------------------------------------------
    // Overlay movie: while its name is set, it is drawn instead of the scene
    //--------------------------------------------------------------------------
    // Each answers whether an overlay movie name is set afterwards.
    bool PlayOverlayMovie(const String& sName);
    bool PlayOverlayExternalMovie(const String& sName);
    void StopOverlayMovie();
    const String& GetOverlayMovieName() const { return sOverlayMovieName; }
    MOVMovie* GetOverlayMovie() const { return pOverlayMovie; }

    //--------------------------------------------------------------------------
    // Identity and settings
    //--------------------------------------------------------------------------
    const String& GetName() const { return sName; }
    void SetName(const String& s) { sName = s; }
    // 32 lower-case hexadecimal characters.
    String GetGUID() const;
    uint32 GetGameID() const { return iGameID; }
    void SetGameID(uint32 i) { iGameID = i; }
    // '\' become '/'; the pack directory is the part up to the last '/'.
    void SetPackPath(const String& sPath);
    const String& GetPackPath() const { return sPackPath; }
    const String& GetPackDirectory() const { return sPackDirectory; }
    const String& GetPluginDirectory() const { return sPluginDirectory; }
    // Where the pack's plug-ins were extracted, when it carries any.
    void SetPluginDirectory(const String& s) { sPluginDirectory = s; }
    uint8 GetFileFormatKind() const { return iFileFormatKind; }
    bool IsModified() const { return (iFlags & kFlagModified) != 0; }
    void SetModified(bool b) { iFlags = b ? (iFlags | kFlagModified) : (iFlags & ~kFlagModified); }

    MessageManager* GetMessageManager() const { return pMessageManager; }
    AIStack* GetAIStack() const { return pAIStack; }
    GameEditionData* GetEditionData() const { return pEditionData; }
    bool CreateMessageManager();
    void DestroyMessageManager();
    bool CreateEditionData();
    void DestroyEditionData();

    //--------------------------------------------------------------------------
    // Host callbacks
    //--------------------------------------------------------------------------
    void SetPlayerSceneChangedCallback(PlayerSceneChangedCallback p, void* pOwner);
    void SetPlayerEnvironmentSaveCallback(PlayerEnvironmentCallback p, void* pOwner);
    void SetPlayerEnvironmentLoadCallback(PlayerEnvironmentCallback p, void* pOwner);
    void SetPlayerEnvironmentVariableSaveCallback(PlayerEnvironmentVariableCallback p, void* pOwner);
    void SetPlayerEnvironmentVariableLoadCallback(PlayerEnvironmentVariableCallback p, void* pOwner);
    void SetPlayerFileSaveCallback(PlayerFileSaveCallback p, void* pOwner);
    void SetStopCallback(StopCallback p, void* pOwner);
    void SetPlayOverlayExternalMovieCallback(PlayOverlayExternalMovieCallback p, void* pOwner);
    void SetStopOverlayExternalMovieCallback(StopOverlayExternalMovieCallback p, void* pOwner);
    void SetOptionCallback(OptionCallback p, void* pOwner);
    PlayerSceneChangedCallback GetPlayerSceneChangedCallback() const { return oPlayerSceneChanged.pFunction; }
    void* GetPlayerSceneChangedCallbackOwner() const { return oPlayerSceneChanged.pOwner; }

    //--------------------------------------------------------------------------
    // Options (GameOptions.cpp)
    //--------------------------------------------------------------------------
    // Stores the word and, with bApply, calls the option callback and acts
    // on the device or manager the option governs. An index above 40 is
    // refused with an error.
    void SetOption(uint32 iIndex, uint32 iValue, bool bApply);
    // 0, with an error, for an index above 40.
    uint32 GetOption(uint32 iIndex) const;
    static OptionKind GetOptionKind(uint32 iIndex);
    // A script number as the option's word and back, by the option's kind.
    static uint32 OptionFromNumber(uint32 iIndex, float fNumber);
    static float OptionToNumber(uint32 iIndex, uint32 iValue);

    //--------------------------------------------------------------------------
    // Players (GamePlayers.cpp)
    //--------------------------------------------------------------------------
    // The player of that identifier, made when there is none (kAnyPlayerID:
    // a free one). The default player gets the default AI models, main
    // object, main camera and initial environment. Null when memory runs out.
    GamePlayer* CreatePlayer(uint32 iID, uint32 iMainObjectID, uint32 iMainCameraID);
    bool DestroyPlayer(uint32 iID);
    void DestroyAllPlayers();
    GamePlayer* GetPlayer(uint32 iID) const;
    GamePlayer* GetDefaultPlayer() const { return GetPlayer(iDefaultPlayerID); }
    uint32 GetPlayerCount() const { return oPlayers.GetCount(); }
    GamePlayer* GetPlayerAt(uint32 i) const { return oPlayers.GetAt(i); }
    uint32 GetDefaultPlayerID() const { return iDefaultPlayerID; }
    bool SetPlayerID(uint32 iOldID, uint32 iNewID);
    bool SetDefaultPlayerID(uint32 iNewID);
    void RebuildLocalPlayerList();
    // Local players in identifier order, and by render priority (higher
    // first, then lower identifier).
    uint32 GetLocalPlayerCount() const { return aLocalPlayers.GetCount(); }
    GamePlayer* GetLocalPlayerAt(uint32 i) const { return aLocalPlayers[i]; }
    GamePlayer* GetLocalPlayerByRenderPriorityAt(uint32 i) const { return aLocalPlayersByPriority[i]; }
    bool HasLocalPlayerInScene(uint32 iSceneKey) const;
    const IntegerHashTable<uint32>& GetNewlyConnectedPlayers() const { return oNewlyConnectedPlayers; }
    const IntegerHashTable<uint32>& GetNewlyDisconnectedPlayers() const { return oNewlyDisconnectedPlayers; }
    // The player's environment variables become a copy of the initial ones.
    void AffectPlayerInitialEnvironment(GamePlayer* pPlayer);
    EnvironmentVariableTable& GetInitialEnvironmentVariables() { return oInitialEnvironment; }
    // The variable of that name, added nil when absent (the game is then
    // modified); null when the table cannot grow.
    AIVariable* AddPlayerInitialEnvironmentVariable(const String& sName);

    //--------------------------------------------------------------------------
    // Runtime objects (GameRuntimeObjects.cpp)
    //--------------------------------------------------------------------------
    // kNextRuntimeObjectID takes the next free identifier; an identifier
    // without bit 31 is refused. The caller places the object in a scene.
    Object* CreateRuntimeObject(ObjectModel* pModel, uint32 iID);
    // Deferred: marked now, destroyed at the end of the frame.
    bool DestroyRuntimeObject(uint32 iID, bool bDeferred, bool bRecursive);
    void DestroyAllRuntimeObjects();
    // Numbers a group's sub-objects from the next runtime identifier, depth
    // first.
    bool AddRuntimeObjectRecursive(uint32 iID, Object* pObject);
    void AdjustNextValidRuntimeObjectID();
    uint32 GetNextRuntimeObjectID() const { return iNextRuntimeObjectID; }
    uint32 GetRuntimeObjectCount() const { return oRuntimeObjects.GetCount(); }
    const Array<uint32>& GetRuntimeObjectsAwaitingDestruction() const { return aRuntimeObjectsToDestroy; }
    // Scene key 0: the runtime objects; otherwise the loaded scene's objects.
    Object* GetObject(uint32 iObjectID, uint32 iSceneKey) const;
    // Pending messages and every player forget the object.
    void InvalidateObjectReferences(const Object* pObject);

    //--------------------------------------------------------------------------
    // Referenced scenes
    //--------------------------------------------------------------------------
    bool AddReferencedScene(const String& sName, uint32 iFlags);
    bool RemoveReferencedScene(const String& sName);
    void RemoveReferencedSceneAt(uint32 iIndex);
    void RemoveAllReferencedScenes();
    Scene* GetReferencedScene(const String& sName) const;
    uint32 GetReferencedSceneCount() const { return oScenes.GetCount(); }
    const SceneRef& GetReferencedSceneAt(uint32 i) const { return oScenes.GetAt(i); }
    // Null past the end.
    const char* GetReferencedSceneNameAt(uint32 iIndex) const;
    void SetReferencedSceneExternalAt(uint32 iIndex, bool bExternal);
    // Unloaded by the frame.
    void UnloadReferencedScene(uint32 iKey);
    void UnloadAllReferencedScenes();
    bool LoadAllReferencedScenes();
    const Array<uint32>& GetSceneUnloadRequests() const { return aSceneUnloadRequests; }
    static uint32 ComputeSceneKey(const String& sName);

    //--------------------------------------------------------------------------
    // Default player models
    //--------------------------------------------------------------------------
    bool AddDefaultPlayerAIModel(AIModel* pModel);
    void RemoveDefaultPlayerAIModelAt(uint32 iIndex);
    void RemoveAllDefaultPlayerAIModels();
    void SwapDefaultPlayerAIModels(uint32 i, uint32 j);
    uint32 GetDefaultPlayerAIModelCount() const { return aDefaultPlayerAIModels.GetCount(); }
    AIModel* GetDefaultPlayerAIModelAt(uint32 i) const { return aDefaultPlayerAIModels[i]; }
    void SetDefaultPlayerMainObjectModel(ObjectModel* pModel);
    void SetDefaultPlayerMainCameraModel(ObjectModel* pModel);
    ObjectModel* GetDefaultPlayerMainObjectModel() const { return pDefaultPlayerMainObjectModel; }
    ObjectModel* GetDefaultPlayerMainCameraModel() const { return pDefaultPlayerMainCameraModel; }

    //--------------------------------------------------------------------------
    // Additional references and forced loads
    //--------------------------------------------------------------------------
    void AddAdditionalResourceReference(Resource::Type eType, const String& sName);
    void RemoveAdditionalResourceReference(Resource::Type eType, const String& sName);
    void RemoveAdditionalResourceReferenceAt(uint32 iIndex);
    bool HasAdditionalResourceReference(Resource::Type eType, const String& sName) const;
    uint32 GetAdditionalResourceReferenceCount() const { return aAdditionalResources.GetCount(); }
    const ResourceRef& GetAdditionalResourceReferenceAt(uint32 i) const { return aAdditionalResources[i]; }
    void AddAdditionalObjectModelReference(const String& sName);
    void RemoveAdditionalObjectModelReference(const String& sName);
    void RemoveAdditionalObjectModelReferenceAt(uint32 iIndex);
    bool HasAdditionalObjectModelReference(const String& sName) const;
    uint32 GetAdditionalObjectModelReferenceCount() const { return aAdditionalObjectModels.GetCount(); }
    const String& GetAdditionalObjectModelReferenceAt(uint32 i) const { return aAdditionalObjectModels[i]; }

    // bKeep holds the resource loaded (false when there is none); without,
    // lets it go.
    bool ForceResourceToBeLoaded(Resource::Type eType, const String& sName, bool bKeep);
    bool ForceObjectModelToBeLoaded(const String& sName, bool bKeep);
    void RemoveAllResourcesForcedToBeLoaded();
    void RemoveAllObjectModelsForcedToBeLoaded();
    uint32 GetForcedResourceCount() const { return aForcedResources.GetCount(); }
    uint32 GetForcedObjectModelCount() const { return aForcedObjectModels.GetCount(); }

    // Editor side: what the game refers to, without duplicates. True when
    // anything was added.
    bool SearchReferencedResources(Resource::Type eType, Array<ResourceRef>& aOut, bool bModifiedOnly,
                                   bool bPass);
    bool SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aOut, bool bFlag);

    //--------------------------------------------------------------------------
    // Native plug-ins (GamePlugins.cpp). On this platform no library is ever
    // opened: a plug-in the game names is found, its manifest read and
    // refused; only plug-ins linked into the executable can register.
    //--------------------------------------------------------------------------
    struct PluginInfo
    {
        // Never opened here: nothing is loaded from a pack's plug-in folder.
        SharedLibrary oLibrary;
        // Null until registered.
        QelX::Plugin* pPlugin = nullptr;
        // As the manifest or the static registry names it.
        String sName;
    };

    // The statically linked plug-ins, then the referenced ones; true when
    // every registration succeeded (all are tried).
    bool RegisterAllNativePlugins();
    bool RegisterStaticallyLinkedNativePluginAt(uint32 iIndex);
    bool RegisterNativePlugin(const String& sName);
    // Reads the manifest; on success the plug-in's name and the library file
    // for this platform. No platform entry names this one, so it answers
    // false for every manifest.
    bool ParseAndValidateNativePluginManifest(const String& sPath, String& sPluginName, String& sLibraryFile);
    // Nothing while the plug-ins are forced loaded.
    void UnregisterAllNativePlugins();
    // Answers the forced state afterwards.
    bool ForceAllNativePluginsToBeLoaded(bool bForce);
    // Only the eight engine events reach plug-ins, and only plug-ins built for
    // an interface that has them.
    void SendPluginEvent(uint32 iEvent);
    uint32 GetNativePluginCount() const { return oPlugins.GetCount(); }
    const PluginInfo* GetNativePluginAt(uint32 i) const { return oPlugins.GetAt(i); }

    // The game file's plug-in names, without duplicates. Unlike the other
    // references these leave the modified flag alone.
    void AddNativePluginReference(const String& sName) { aNativePluginReferences.AddIfNotPresent(sName); }
    void RemoveNativePluginReference(const String& sName) { aNativePluginReferences.Remove(sName); }
    void RemoveNativePluginReferenceAt(uint32 iIndex) { aNativePluginReferences.RemoveAt(iIndex); }
    bool HasNativePluginReference(const String& sName) const
    {
        return aNativePluginReferences.Contains(sName);
    }
    uint32 GetNativePluginReferenceCount() const { return aNativePluginReferences.GetCount(); }
    const String& GetNativePluginReferenceAt(uint32 i) const { return aNativePluginReferences[i]; }

    //--------------------------------------------------------------------------
    // Initial player environment, the current environment address and
    // screenshots (GamePlayerEnvironment.cpp, GameScreenshot.cpp)
    //--------------------------------------------------------------------------
    // Setting and removing mark the game modified (adding, which the game
    // file reader uses, does not). Out-of-range indices give an
    // empty name, a nil value or nothing.
    uint32 GetPlayerInitialEnvironmentVariableCount() const { return oInitialEnvironment.GetCount(); }
    String GetPlayerInitialEnvironmentVariableNameAt(uint32 iIndex) const;
    AIVariable GetPlayerInitialEnvironmentVariableAt(uint32 iIndex) const;
    AIVariable* GetPlayerInitialEnvironmentVariable(const String& sName)
    {
        return oInitialEnvironment.Get(sName);
    }
    AIVariable* SetPlayerInitialEnvironmentVariable(const String& sName, const AIVariable& oValue);
    void RemovePlayerInitialEnvironmentVariableAt(uint32 iIndex);
    void RemovePlayerInitialEnvironmentVariable(const String& sName);
    void RemoveAllPlayerInitialEnvironmentVariables();
    // Kept in the kernel's network information; empty without one.
    String GetCurrentPlayerEnvironmentURL() const;
    void SetCurrentPlayerEnvironmentURL(const String& sURL);
    uint8 GetCurrentPlayerEnvironmentMethod() const;
    void SetCurrentPlayerEnvironmentMethod(uint8 iMethod);
    // Copies the main render target, optionally resized (both sides must
    // change) and turned by the viewport rotation, encodes it by the name's
    // extension (bmp, jpg, tga) and hands it to the player-file-save callback,
    // or with bToCache makes it a cache file and reloads the texture of that
    // name.
    bool TakeScreenshot(const String& sFileName, bool bToCache, uint16 iWidth, uint16 iHeight);
    // The encoders TakeScreenshot uses, exposed for their tests. Pixels
    // bottom row first; RGB and RGBA have red and blue swapped in a BMP.
    static bool EncodeScreenshotBMP(uint32 iWidth, uint32 iHeight, uint32 iPixelFormat, const uint8* pPixels,
                                    Buffer& oOut);
    // The player's environment requests reach the host callbacks.
    friend class GamePlayer;

    //--------------------------------------------------------------------------
    // What the message manager asks of its game
    //--------------------------------------------------------------------------
    AIInstance* FindObjectAIInstance(uint32 iSceneID, uint32 iObjectID,
                                     const ConstString& oModelName) override;
    AIInstance* FindPlayerAIInstance(uint32 iUserID, const ConstString& oModelName) override;
    bool GetObjectIDs(const Object* pObject, uint32& iSceneID, uint32& iObjectID) override;
    uint32 GetPlayerID(const GamePlayer* pPlayer) override;
    uint32 GetSceneID(const Scene* pScene) override;

private:
    friend struct GameTestAccess;

    enum Flag : uint8
    {
        kFlagModified = 1,
    };

    template <typename F>
    struct HostCallback
    {
        F pFunction = nullptr;
        void* pOwner = nullptr;
    };

    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // The frame timer's work once the frame has been measured.
    void AccountFrameTime(float fMeasured);
    static float fFixedFrameTime;
    void ApplyOption(uint32 iIndex, uint32 iValue);
    // The player's main object and camera, destroyed at once with their
    // sub-objects.
    void DestroyPlayerObjects(GamePlayer* pPlayer);
    // Takes the object and its sub-objects out of the runtime table where
    // the table holds them.
    void RemoveRuntimeEntries(Object* pObject);
    // Used by the destruction and Reload: everything the game file gave.
    void RemoveContent();
    // Plug-in table entries, by name.
    void RemovePluginEntry(const String& sName);
    // Gives a registered plug-in its folder and the platform handles.
    void PreparePlugin(QelX::Plugin* pPlugin, const String& sContentsDirectory);
    // The session messages of one set, then the set emptied.
    void HandlePlayerSet(IntegerHashTable<uint32>& oSet, const char* pHandler);

    String sName;
    bool bRunning;
    bool bPaused;
    bool bRestartRequested;
    bool bStopRequested;
    MessageManager* pMessageManager;
    AIStack* pAIStack;
    uint32 iDefaultPlayerID;
    IntegerHashTable<SceneRef> oScenes;
    IntegerHashTable<GamePlayer*> oPlayers;
    Array<GamePlayer*> aLocalPlayers;
    Array<GamePlayer*> aLocalPlayersByPriority;
    IntegerHashTable<Object*> oRuntimeObjects;
    uint32 iNextRuntimeObjectID;
    Array<AIModel*> aDefaultPlayerAIModels;
    ObjectModel* pDefaultPlayerMainObjectModel;
    ObjectModel* pDefaultPlayerMainCameraModel;
    GameEditionData* pEditionData;

    float fFrameTime;
    Timer oFrameTimer;
    float fAverageFrameTime;
    Queue<float> oFrameTimeSamples;
    float fTotalFrameTime;
    float fMinFrameTime;
    float fMaxFrameTime;
    float fTimeFactor;
    uint32 iFrameCount;

    Array<ResourceRef> aAdditionalResources;
    Array<String> aAdditionalObjectModels;
    Array<String> aNativePluginReferences;
    EnvironmentVariableTable oInitialEnvironment;
    Array<uint32> aSceneUnloadRequests;
    Array<uint32> aRuntimeObjectsToDestroy;
    Array<ObjectModel*> aForcedObjectModels;
    Array<Resource*> aForcedResources;

    String sPackPath;
    String sPackDirectory;
    String sPluginDirectory;
    uint32 aOptions[kOptionSlotCount];
    uint32 iGameID;
    String sGeneralOptions;
    uint8 iGeneralOptions;
    String sOverlayMovieName;
    MOVMovie* pOverlayMovie;
    uint8 iFileFormatKind;
    uint8 iFlags;

    HostCallback<PlayerSceneChangedCallback> oPlayerSceneChanged;
    HostCallback<PlayerEnvironmentCallback> oPlayerEnvironmentSave;
    HostCallback<PlayerEnvironmentCallback> oPlayerEnvironmentLoad;
    HostCallback<PlayerEnvironmentVariableCallback> oPlayerEnvironmentVariableSave;
    HostCallback<PlayerEnvironmentVariableCallback> oPlayerEnvironmentVariableLoad;
    HostCallback<PlayerFileSaveCallback> oPlayerFileSave;
    HostCallback<StopCallback> oStop;
    HostCallback<PlayOverlayExternalMovieCallback> oPlayOverlayExternalMovie;
    HostCallback<StopOverlayExternalMovieCallback> oStopOverlayExternalMovie;
    HostCallback<OptionCallback> oOption;

    IntegerHashTable<uint32> oNewlyConnectedPlayers;
    IntegerHashTable<uint32> oNewlyDisconnectedPlayers;
    uint8 iPluginsForcedLoaded;
    // Owned entries, by plug-in name in ascending order.
    StringHashTable<PluginInfo*> oPlugins;
};

} // namespace EngineCore
} // namespace Torvane
