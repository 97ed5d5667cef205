//------------------------------------------------------------------------------
// The engine's root object: one static instance, reached through GetInstance.
//
// It owns every engine-wide factory, device and manager. Init creates them in
// a fixed order and Shutdown destroys them in another fixed order; both
// orders are tables in Kernel.cpp. The constructor only clears fields, so the
// kernel exists from static initialisation on and can be started, stopped
// and started again.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Torvane
{
namespace EngineCore
{

class AIInstance;
class AIModel;
class AINativeAPI;
class AIScriptAPI;
class Buffer;
class FileManager;
class GFXDevice;
class GFXIndexBuffer;
class GFXTexture;
class GFXVertexBuffer;
class GFXParticleSystemUpdater;
class GFXRenderTarget;
class Game;
class GameFactory;
class INPDevice;
class LocationManager;
class Localization;
class MOVPlayer;
class ObjectFactory;
class ObjectModelFactory;
class Renderer;
class ResourceFactory;
class SNDDevice;
class Scene;
class SceneFactory;
class SceneOceanUpdater;
class Script;
class Timer;
class VIDDevice;

class Kernel
{
public:
    enum Mode : int32
    {
        kModeEditor = 0,
        kModePlayer = 1,
    };

    // Resource files written with this header kind unless a resource says
    // otherwise (3: "NcX").
    static const uint32 kDefaultResourceFileKind = 3;

    //--------------------------------------------------------------------------
    // Network information record, kept up to date by the network layer
    //--------------------------------------------------------------------------
    struct SessionInfos
    {
        String sName;
        uint32 iUserCount = 0;
    };

    struct ServerInfos
    {
        String sName;
        // Sessions by the CRC-32 of their name.
        IntegerHashTable<SessionInfos> oSessions;
    };

    struct NetworkInfos
    {
        // Server records come from scripts and from what the network finds
        // or is told (LAN searches, environment replies): at most this many.
        static constexpr uint32 kMaxServers = 256;
        // Session records of one server, likewise.
        static constexpr uint32 kMaxSessions = 256;

        // Servers by the CRC-32 of their name.
        IntegerHashTable<ServerInfos> oServers;
        int32 iStatus = 0;
        uint32 iCurrentServerID = 0;
        int32 iCurrentServerStatus = 0;
        float fCurrentPingDelay = 0.0f;
        float fAveragePingDelay = 0.0f;
        uint32 iCurrentSessionID = 0;
        int32 iCurrentSessionStatus = 0;
        String sPlayerEnvironmentURL;
        uint8 iPlayerEnvironmentMethod = 0;
        uint8 aFlags[2] = {0, 0};
    };

    // The address of oTheKernel; never null.
    static Kernel* GetInstance() { return &oTheKernel; }

    //--------------------------------------------------------------------------
    // Start and stop
    //--------------------------------------------------------------------------
    // Starts the engine in the mode; true, also when it already runs. A
    // service whose allocation fails stays null.
    bool Init(Mode eMode);
    // Waits for resources still loading, then destroys every service and
    // returns the kernel to its constructed state. Nothing when not started.
    void Shutdown();
    bool IsInitialized() const { return bInitialized; }
    // Frames still run afterwards, but nothing is drawn or loaded.
    void SetWillShutdown() { bWillShutdown = true; }
    bool GetWillShutdown() const { return bWillShutdown; }

    void HaltAndStopAllGames() {}
    void HaltAndRestartAllGames() {}
    void RegisterCounters() {}
    void RegisterTimers() {}
    void RegisterAllocCategories();
    void RegisterLogCategories();

    //--------------------------------------------------------------------------
    // Settings
    //--------------------------------------------------------------------------
    // Stores the path with a trailing '/' added when it ends in neither '/'
    // nor '\'; an empty path stays empty.
    void SetWorkPath(const String& oPath);
    const String& GetWorkPath() const { return sWorkPath; }
    // A second resource root tried before the work path, ending in '/'.
    // Nothing in the program sets it; tools and tests may.
    const String& GetAdditionalPath() const { return sAdditionalPath; }
    void SetAdditionalPath(const String& sPath) { sAdditionalPath = sPath; }
    Mode GetMode() const { return iMode; }
    // What a script asking for the client type is told: 0 stand-alone
    // program, 1 embedded client; set by the client engine.
    void SetClientKind(uint8 iKind) { iClientKind = iKind; }
    uint8 GetClientKind() const { return iClientKind; }
    uint32 GetDefaultResourceFileKind() const { return iDefaultResourceFileKind; }
    Thread::ThreadID GetMainThreadID() const { return iMainThreadID; }

    //--------------------------------------------------------------------------
    // Services
    //--------------------------------------------------------------------------
    Timer* GetTimer() const { return pTimer; }
    ObjectFactory* GetObjectFactory() const { return pObjectFactory; }
    ObjectModelFactory* GetObjectModelFactory() const { return pObjectModelFactory; }
    ResourceFactory* GetResourceFactory() const { return pResourceFactory; }
    SceneFactory* GetSceneFactory() const { return pSceneFactory; }
    GameFactory* GetGameFactory() const { return pGameFactory; }
    GFXDevice* GetGFXDevice() const { return pGFXDevice; }
    INPDevice* GetINPDevice() const { return pINPDevice; }
    SNDDevice* GetSNDDevice() const { return pSNDDevice; }
    MOVPlayer* GetMOVPlayer() const { return pMOVPlayer; }
    VIDDevice* GetVIDDevice() const { return pVIDDevice; }
    GFXParticleSystemUpdater* GetParticleSystemUpdater() const { return pParticleSystemUpdater; }
    SceneOceanUpdater* GetOceanUpdater() const { return pOceanUpdater; }
    AIScriptAPI* GetAIScriptAPI() const { return pAIScriptAPI; }
    AINativeAPI* GetAINativeAPI() const { return pAINativeAPI; }
    FileManager* GetFileManager() const { return pFileManager; }
    LocationManager* GetLocationManager() const { return pLocationManager; }
    Localization* GetLocalization() const { return pLocalization; }
    NetworkInfos* GetNetworkInfos() const { return pNetworkInfos; }

    // The game whose frame or render is under way, with a reference held
    // while set; setting the same game again changes nothing.
    void SetCurrentGame(Game* pGame);
    Game* GetCurrentGame() const { return pCurrentGame; }
    // Made on the first request that finds the graphics device initialised;
    // null before that.
    Renderer* GetMainRenderer();

    // The window's target, handed in by the client; the kernel holds the
    // reference it is given and releases it at shut-down.
    void SetMainRenderTarget(GFXRenderTarget* pTarget);
    GFXRenderTarget* GetMainRenderTarget() const { return pMainRenderTarget; }

    // The services Init creates, in creation order: a name and the object.
    static uint32 GetServiceCount();
    static const char* GetServiceName(uint32 iIndex);
    const void* GetService(uint32 iIndex) const;

    //--------------------------------------------------------------------------
    // Frame and render (KernelFrame.cpp)
    //--------------------------------------------------------------------------
    // Advances the engine's services, follows the focus and quit requests,
    // and runs and draws every game. False when not started or when a
    // game's frame failed (that game is still drawn).
    bool RunOneFrame();
    // Draws the current game, or the scene to render, into the main render
    // target; bPresentFirst presents the previous frame before drawing,
    // otherwise the new one is presented after drawing.
    void Render(bool bPresentFirst);
    // Whether the last Render failed to make the main render target
    // current, to draw or to present.
    bool GetLastRenderingError() const { return bLastRenderingError; }
    // Drawn when no game is current; ignored while not started.
    void SetSceneToRenderOnMainRenderTarget(Scene* pScene);
    Scene* GetSceneToRenderOnMainRenderTarget() const { return pSceneToRender; }

    // Device objects rebuilt when the graphics context is lost: their
    // constructors register them and their destructors unregister them.
    void RegisterAsSensibleToGraphicContextLoss(GFXTexture* pTexture)
    {
        aLossSensitiveTextures.Add(pTexture);
    }
    void RegisterAsSensibleToGraphicContextLoss(GFXIndexBuffer* pBuffer)
    {
        aLossSensitiveIndexBuffers.Add(pBuffer);
    }
    void RegisterAsSensibleToGraphicContextLoss(GFXVertexBuffer* pBuffer)
    {
        aLossSensitiveVertexBuffers.Add(pBuffer);
    }
    // The first entry equal to the pointer goes, the others keep their order.
    void UnregisterAsSensibleToGraphicContextLoss(GFXTexture* pTexture)
    {
        aLossSensitiveTextures.Remove(pTexture);
    }
    void UnregisterAsSensibleToGraphicContextLoss(GFXIndexBuffer* pBuffer)
    {
        aLossSensitiveIndexBuffers.Remove(pBuffer);
    }
    void UnregisterAsSensibleToGraphicContextLoss(GFXVertexBuffer* pBuffer)
    {
        aLossSensitiveVertexBuffers.Remove(pBuffer);
    }
    uint32 GetLossSensitiveTextureCount() const { return aLossSensitiveTextures.GetCount(); }
    // Always true.
    bool HandleGraphicContextLoss();

    //--------------------------------------------------------------------------
    // Host services (KernelServices.cpp). The host installs a function and a
    // user pointer handed back as the last argument; null removes it. An
    // operation whose callback is missing answers a neutral value, most with
    // a warning. Main thread only; a callback must not wait for a download.
    //--------------------------------------------------------------------------
    typedef void (*CacheAddFileCallback)(const String& sName, const String& sURL, const String& sPostData,
                                         bool bStream, void* pUserData);
    typedef float (*CacheFileStatusCallback)(const String& sName, void* pUserData);
    typedef void (*CacheFileCallback)(const String& sName, void* pUserData);
    typedef bool (*CacheCreateFileCallback)(const String& sName, const Buffer& oContent, void* pUserData);
    typedef bool (*CacheDeleteFileCallback)(const String& sName, void* pUserData);
    typedef bool (*CacheSendFileCallback)(const String& sName, const String& sURL, void* pUserData);
    typedef void (*CacheClearCallback)(void* pUserData);
    typedef bool (*PackLaunchCallback)(const String& sPack, const String& sArguments, void* pUserData);
    typedef void (*OpenURLCallback)(const String& sURL, const String& sTarget, void* pUserData);
    typedef void (*NetworkPortCallback)(uint16 iPort, void* pUserData);
    typedef void (*NetworkAuthenticateCallback)(const String& s1, const String& s2, const String& s3,
                                                void* pUserData);
    typedef void (*NetworkDisconnectCallback)(void* pUserData);
    typedef void (*DebugAIScriptCallback)(const String& sText, AIInstance* pInstance, void* pUserData);
    typedef bool (*BreakAIScriptCallback)(const String& sText, AIInstance* pInstance, void* pUserData);
    typedef void (*RefreshEditorUICallback)();
    typedef void (*SetEditorProgressCallback)(float fProgress);

    // Properties GetCacheFileProperty answers; every other number answers false.
    enum FileProperty : uint32
    {
        kFilePropertyImageWidth = 1,
        kFilePropertyImageHeight = 2,
        kFilePropertySize = 6,
    };

    void SetCacheAddFileCallback(CacheAddFileCallback pCallback, void* pUserData);
    void SetCacheGetFileStatusCallback(CacheFileStatusCallback pCallback, void* pUserData);
    void SetCachePauseFileReceiveCallback(CacheFileCallback pCallback, void* pUserData);
    void SetCacheResumeFileReceiveCallback(CacheFileCallback pCallback, void* pUserData);
    void SetCacheGetFileSendStatusCallback(CacheFileStatusCallback pCallback, void* pUserData);
    void SetCacheCreateFileCallback(CacheCreateFileCallback pCallback, void* pUserData);
    void SetCacheDeleteFileCallback(CacheDeleteFileCallback pCallback, void* pUserData);
    void SetCacheSendFileCallback(CacheSendFileCallback pCallback, void* pUserData);
    void SetCacheClearCallback(CacheClearCallback pCallback, void* pUserData);
    void SetPackLaunchCallback(PackLaunchCallback pCallback, void* pUserData);
    void SetOpenURLCallback(OpenURLCallback pCallback, void* pUserData);
    void SetNetworkCreateHostCallback(NetworkPortCallback pCallback, void* pUserData);
    void SetNetworkSearchLANServerCallback(NetworkPortCallback pCallback, void* pUserData);
    void SetNetworkAuthenticateCallback(NetworkAuthenticateCallback pCallback, void* pUserData);
    void SetNetworkDisconnectCallback(NetworkDisconnectCallback pCallback, void* pUserData);
    void SetDebugAIScriptCallback(DebugAIScriptCallback pDebug, BreakAIScriptCallback pBreak,
                                  void* pUserData);
    void SetRefreshEditorUICallback(RefreshEditorUICallback pCallback);
    void SetSetEditorProgressCallback(SetEditorProgressCallback pCallback);

    // Cache files: a name "file.ext" reaches the host under the relative
    // path a pack would hold it at: packs (".zpk") and unknown extensions as
    // they are, scenes and models in their factory's folder, resources in
    // "Resources/" and their type's folder. Any other name is refused with
    // the warning "Cache : invalid file name ...".
    // The stream flag reaches the host for movies only.
    void AddCacheFile(const String& sName, const String& sURL, const String& sPostData, bool bStream);
    // Below 0 error, 0 to below 1 loading, 1 complete; -1 without a cache.
    float GetCacheFileStatus(const String& sName);
    float GetCacheFileSendStatus(const String& sName);
    void PauseCacheFileReceive(const String& sName);
    void ResumeCacheFileReceive(const String& sName);
    // Deletes the file unless it is complete.
    void CancelCacheFileReceive(const String& sName);
    bool CreateCacheFile(const String& sName, const Buffer& oContent);
    bool DeleteCacheFile(const String& sName);
    bool SendCacheFile(const String& sName, const String& sURL);
    void ClearCache();
    // Image width and height from the header of a texture file under the
    // work path, or the size of the file as the file layer finds it.
    bool GetCacheFileProperty(const String& sName, uint32 iProperty, float& fValue);

    // Packs and pages, through the host.
    void Install(const String& sPackURL);
    float GetInstallationStatus(const String& sPack);
    bool IsInstalled(const String& sPack);
    bool Launch(const String& sPack, const String& sArguments);
    void OpenURL(const String& sURL, const String& sTarget);

    // Network, through the host; the status in the record follows the calls.
    void NetworkCreateHost(uint16 iPort);
    void NetworkSearchLANServer(uint16 iPort);
    void NetworkAuthenticate(const String& s1, const String& s2, const String& s3);
    void NetworkDisconnect();
    float GetConnectionPing() const { return 0.0f; }
    float GetConnectionAveragePing() const { return 0.0f; }

    // Pack folders ("name/" or "") of what is being loaded, innermost on top.
    void PushPackName(const String& sName);
    void PopPackName();
    const String& GetPackName() const;

    // The last AI error; the model and the script each hold a reference.
    void SetLastAIErrorModel(AIModel* pModel);
    void SetLastAIErrorScript(Script* pScript);
    void SetLastAIErrorScriptLine(uint32 iLine) { iLastAIErrorScriptLine = iLine; }
    AIModel* GetLastAIErrorModel() const { return pLastAIErrorModel; }
    Script* GetLastAIErrorScript() const { return pLastAIErrorScript; }
    uint32 GetLastAIErrorScriptLine() const { return iLastAIErrorScriptLine; }

    // Debugger and editor hooks.
    bool IsDebugAIScriptActive() const { return pDebugAIScript && pBreakAIScript; }
    void DebugAIScript(const String& sText, AIInstance* pInstance);
    bool BreakAIScript(const String& sText, AIInstance* pInstance);
    void RefreshEditorUI();
    void SetEditorProgress(float fProgress);

private:
    struct ServiceStep;
    template <typename T, T* Kernel::*pMember, uint8 kCategory>
    static void CreateService(Kernel& oKernel);
    template <typename T, T* Kernel::*pMember>
    static void DestroyService(Kernel& oKernel);
    template <typename T, T* Kernel::*pMember>
    static const void* FindService(const Kernel& oKernel);
    static const ServiceStep aCreationSteps[];
    static const ServiceStep aDestructionSteps[];

    Kernel();
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    static Kernel oTheKernel;

    // "" for a name that is not "file.ext" (with the warning), else the name
    // the host knows the file by.
    String NormalizeCacheFileName(const String& sName) const;

    template <typename F>
    struct HostCallback
    {
        F pFunction = nullptr;
        void* pUserData = nullptr;
    };

    bool bInitialized;
    bool bWillShutdown;
    // Editor or player; the constructor sets player mode.
    Mode iMode;
    uint32 iDefaultResourceFileKind;
    Thread::ThreadID iMainThreadID;
    uint8 iClientKind = 0;

    Timer* pTimer;
    ObjectFactory* pObjectFactory;
    ObjectModelFactory* pObjectModelFactory;
    ResourceFactory* pResourceFactory;
    SceneFactory* pSceneFactory;
    GameFactory* pGameFactory;
    AIScriptAPI* pAIScriptAPI;
    AINativeAPI* pAINativeAPI;

    // Resources, scenes, models and edition files are found under it.
    String sWorkPath;
    String sAdditionalPath;
    // Pack folders of the resources being loaded, innermost last.
    Array<String> aPackNames;
    String sEmptyPackName;

    GFXDevice* pGFXDevice;
    INPDevice* pINPDevice;
    SNDDevice* pSNDDevice;
    MOVPlayer* pMOVPlayer;
    VIDDevice* pVIDDevice;
    GFXParticleSystemUpdater* pParticleSystemUpdater;
    SceneOceanUpdater* pOceanUpdater;

    Game* pCurrentGame = nullptr;
    // Drawn when no game is current; not owned.
    Scene* pSceneToRender;
    // Made by the first render that finds the graphics device started.
    Renderer* pRenderer;
    GFXRenderTarget* pMainRenderTarget;
    // Set by a Render that failed; cleared when the next one starts.
    bool bLastRenderingError = false;
    Array<GFXVertexBuffer*> aLossSensitiveVertexBuffers;
    Array<GFXIndexBuffer*> aLossSensitiveIndexBuffers;
    Array<GFXTexture*> aLossSensitiveTextures;

    FileManager* pFileManager;
    Localization* pLocalization;
    NetworkInfos* pNetworkInfos;
    LocationManager* pLocationManager;

    uint32 iLastAIErrorScriptLine = 0;
    Script* pLastAIErrorScript = nullptr;
    AIModel* pLastAIErrorModel = nullptr;

    // Host callbacks: null until the host installs them.
    HostCallback<CacheAddFileCallback> oCacheAddFile;
    HostCallback<CacheFileStatusCallback> oCacheGetFileStatus;
    HostCallback<CacheFileCallback> oCachePauseFileReceive;
    HostCallback<CacheFileCallback> oCacheResumeFileReceive;
    HostCallback<CacheFileStatusCallback> oCacheGetFileSendStatus;
    HostCallback<CacheCreateFileCallback> oCacheCreateFile;
    HostCallback<CacheDeleteFileCallback> oCacheDeleteFile;
    HostCallback<CacheSendFileCallback> oCacheSendFile;
    HostCallback<CacheClearCallback> oCacheClear;
    HostCallback<PackLaunchCallback> oPackLaunch;
    HostCallback<OpenURLCallback> oOpenURL;
    HostCallback<NetworkPortCallback> oNetworkCreateHost;
    HostCallback<NetworkPortCallback> oNetworkSearchLANServer;
    HostCallback<NetworkAuthenticateCallback> oNetworkAuthenticate;
    HostCallback<NetworkDisconnectCallback> oNetworkDisconnect;
    // One user pointer serves both.
    DebugAIScriptCallback pDebugAIScript = nullptr;
    BreakAIScriptCallback pBreakAIScript = nullptr;
    void* pDebugAIScriptUserData = nullptr;
    RefreshEditorUICallback pRefreshEditorUI = nullptr;
    SetEditorProgressCallback pSetEditorProgress = nullptr;
};

} // namespace EngineCore
} // namespace Torvane
