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

class AINativeAPI;
class AIScriptAPI;
class FileManager;
class GFXDevice;
class GFXParticleSystemUpdater;
class GFXRenderTarget;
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
    // A second resource root tried before the work path; nothing sets it.
    const String& GetAdditionalPath() const { return sAdditionalPath; }
    Mode GetMode() const { return iMode; }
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

    // The window's target, handed in by the client; the kernel holds the
    // reference it is given and releases it at shut-down.
    void SetMainRenderTarget(GFXRenderTarget* pTarget);
    GFXRenderTarget* GetMainRenderTarget() const { return pMainRenderTarget; }

    // The services Init creates, in creation order: a name and the object.
    static uint32 GetServiceCount();
    static const char* GetServiceName(uint32 iIndex);
    const void* GetService(uint32 iIndex) const;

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

    bool bInitialized;
    bool bWillShutdown;
    // Editor or player; the constructor sets player mode.
    Mode iMode;
    uint32 iDefaultResourceFileKind;
    Thread::ThreadID iMainThreadID;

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

    // Drawn when no game is current; not owned.
    Scene* pSceneToRender;
    // Made by the first render that finds the graphics device started.
    Renderer* pRenderer;
    GFXRenderTarget* pMainRenderTarget;

    FileManager* pFileManager;
    Localization* pLocalization;
    NetworkInfos* pNetworkInfos;
    LocationManager* pLocationManager;
};

} // namespace EngineCore
} // namespace Torvane
