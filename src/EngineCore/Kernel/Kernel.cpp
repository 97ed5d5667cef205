//------------------------------------------------------------------------------
// The engine's root object: start-up, shut-down and the service tables.
//------------------------------------------------------------------------------
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/AIScriptAPI.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"
#include "EngineCore/HighLevel/Scripting/LUAMemoryWrapper.h"
#include "EngineCore/Kernel/LocationManager.h"
#include "EngineCore/Kernel/Localization.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Perlin.h"
#include "EngineCore/LowLevel/Core/StringManager.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

// Starts, holds and tears down the engine around one static Kernel object. Init sets up the static
// modules, then walks a table of creation steps, and the same table answers lookups of services by
// index. Shutdown destroys the services in an order of its own, with the static modules after them
// and the log last. The bInitialized flag guards both, so a repeated call returns at once and the
// destructor can call Shutdown whatever the state. The game and the main render target are held by
// reference count, and the renderer is made on first demand.
Kernel Kernel::oTheKernel;

namespace
{
// Memory category of the script runtime's objects.
const uint8 kCategoryAI = 11;

// Numbers and names passed to Memory::RegisterCategory. Entry 11 must keep the number of
// kCategoryAI, under which the two script services are allocated.
const struct
{
    uint8 iNumber;
    const char* pName;
} aAllocCategories[] = {
    {1, "Debug0"},    {2, "Debug1"},     {3, "Debug2"},    {4, "Debug3"},
    {5, "Debug4"},    {6, "Debug5"},     {7, "Debug6"},    {8, "Debug7"},
    {9, "Debug8"},    {10, "Debug9"},    {11, "AI"},       {12, "Animations"},
    {13, "Dynamics"}, {14, "Meshes"},    {15, "Messages"}, {16, "Navigation"},
    {17, "Network"},  {18, "Sectoring"}, {19, "Shaders"},  {20, "Sounds"},
    {21, "Strings"},  {22, "Terrain"},   {23, "Textures"}, {24, "Editor::Scripting"},
};

// The numbers come from Log's own constants, so only the names are set here.
const struct
{
    int32 iNumber;
    const char* pName;
} aLogCategories[] = {
    {Log::kCategoryDebug, "Debug"},         {Log::kCategoryRendering, "Rendering"},
    {Log::kCategoryLoadSave, "Load/Save"},  {Log::kCategoryImportExport, "Import/Export"},
    {Log::kCategoryScripting, "Scripting"}, {Log::kCategoryGame, "Game"},
    {Log::kCategorySound, "Sound"},         {Log::kCategoryHUD, "HUD"},
    {Log::kCategoryAnimation, "Animation"}, {Log::kCategoryNetwork, "Network"},
};
} // namespace

//------------------------------------------------------------------------------
// Service tables
//------------------------------------------------------------------------------
struct Kernel::ServiceStep
{
    // The type name as spelled in the table row, made by the macro's # operator.
    const char* pName;
    // Allocates the service and stores it in its Kernel member.
    void (*pCreate)(Kernel&);
    // Returns an untyped pointer so that services of unrelated types fit in one table; the caller
    // has to know the type behind the index.
    const void* (*pFind)(const Kernel&);
};

// The member is a template argument, not a parameter, so each instance is a plain function that
// fits the pCreate pointer of a table row.
template <typename T, T* Kernel::*pMember, uint8 kCategory>
void Kernel::CreateService(Kernel& oKernel)
{
    QEL_ALLOC(oKernel.*pMember, true, kCategory);
}

// Not part of the table: Shutdown names each service itself, because its order is not the creation
// order reversed.
template <typename T, T* Kernel::*pMember>
void Kernel::DestroyService(Kernel& oKernel)
{
    Memory::Free(oKernel.*pMember);
}

// Reads the member at the time of the call, so a service that has not been created yet gives null.
template <typename T, T* Kernel::*pMember>
const void* Kernel::FindService(const Kernel& oKernel)
{
    return oKernel.*pMember;
}

// Builds one row; the order of the three parts must match the fields of ServiceStep. The category
// only reaches CreateService.
#define QEL_KERNEL_SERVICE(Type, Member, Category)                                                           \
    {                                                                                                        \
#Type, &Kernel::CreateService < Type, &Kernel::Member, Category>, &Kernel::FindService < Type,       \
            &Kernel::Member>                                                                                 \
    }

// The creation order of start-up.
const Kernel::ServiceStep Kernel::aCreationSteps[] = {
    QEL_KERNEL_SERVICE(Timer, pTimer, 0),
    QEL_KERNEL_SERVICE(ObjectFactory, pObjectFactory, 0),
    QEL_KERNEL_SERVICE(ObjectModelFactory, pObjectModelFactory, 0),
    QEL_KERNEL_SERVICE(ResourceFactory, pResourceFactory, 0),
    QEL_KERNEL_SERVICE(SceneFactory, pSceneFactory, 0),
    QEL_KERNEL_SERVICE(GameFactory, pGameFactory, 0),
    QEL_KERNEL_SERVICE(GFXDevice, pGFXDevice, 0),
    QEL_KERNEL_SERVICE(INPDevice, pINPDevice, 0),
    QEL_KERNEL_SERVICE(SNDDevice, pSNDDevice, 0),
    QEL_KERNEL_SERVICE(MOVPlayer, pMOVPlayer, 0),
    QEL_KERNEL_SERVICE(VIDDevice, pVIDDevice, 0),
    QEL_KERNEL_SERVICE(GFXParticleSystemUpdater, pParticleSystemUpdater, 0),
    QEL_KERNEL_SERVICE(SceneOceanUpdater, pOceanUpdater, 0),
    QEL_KERNEL_SERVICE(AIScriptAPI, pAIScriptAPI, kCategoryAI),
    QEL_KERNEL_SERVICE(AINativeAPI, pAINativeAPI, kCategoryAI),
    QEL_KERNEL_SERVICE(FileManager, pFileManager, 0),
    QEL_KERNEL_SERVICE(LocationManager, pLocationManager, 0),
    QEL_KERNEL_SERVICE(Localization, pLocalization, 0),
    QEL_KERNEL_SERVICE(NetworkInfos, pNetworkInfos, 0),
};

#undef QEL_KERNEL_SERVICE

// Taken from the array itself, so a new row is counted without further change.
uint32 Kernel::GetServiceCount()
{
    return (uint32)(sizeof(aCreationSteps) / sizeof(aCreationSteps[0]));
}

// Indices follow the creation order: 0 is Timer and 18 is NetworkInfos. Inserting a row shifts the
// index of each one after it.
const char* Kernel::GetServiceName(uint32 iIndex)
{
    return iIndex < GetServiceCount() ? aCreationSteps[iIndex].pName : nullptr;
}

// Null can mean an index out of range or a service that does not exist at the moment;
// GetServiceName tells the two apart, as it gives null only for the former.
const void* Kernel::GetService(uint32 iIndex) const
{
    return iIndex < GetServiceCount() ? aCreationSteps[iIndex].pFind(*this) : nullptr;
}

//------------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------------
Kernel::Kernel()
    : bInitialized(false), bWillShutdown(false), iMode(kModePlayer),
      iDefaultResourceFileKind(kDefaultResourceFileKind), iMainThreadID(Thread::GetCallingThreadID()),
      pTimer(nullptr), pObjectFactory(nullptr), pObjectModelFactory(nullptr), pResourceFactory(nullptr),
      pSceneFactory(nullptr), pGameFactory(nullptr), pAIScriptAPI(nullptr), pAINativeAPI(nullptr),
      pGFXDevice(nullptr), pINPDevice(nullptr), pSNDDevice(nullptr), pMOVPlayer(nullptr), pVIDDevice(nullptr),
      pParticleSystemUpdater(nullptr), pOceanUpdater(nullptr), pSceneToRender(nullptr), pRenderer(nullptr),
      pMainRenderTarget(nullptr), pFileManager(nullptr), pLocalization(nullptr), pNetworkInfos(nullptr),
      pLocationManager(nullptr)
{
}

Kernel::~Kernel()
{
    // Does nothing if Init never ran or Shutdown was already called, which is why the strings are
    // emptied here as well. Of these members, sAdditionalPath is one that Shutdown leaves alone.
    Shutdown();
    sWorkPath.Empty();
    sAdditionalPath.Empty();
    sEmptyPackName.Empty();
    aPackNames.RemoveAll(true);
}

void Kernel::RegisterAllocCategories()
{
    for (const auto& oEntry : aAllocCategories) Memory::RegisterCategory(oEntry.iNumber, oEntry.pName);
}

void Kernel::RegisterLogCategories()
{
    for (const auto& oEntry : aLogCategories) Log::RegisterCategory(oEntry.iNumber, oEntry.pName);
}

//------------------------------------------------------------------------------
// Start-up
//------------------------------------------------------------------------------
bool Kernel::Init(Mode eMode)
{
    // A second call keeps the running mode, even if eMode differs.
    if (bInitialized) return true;
    iMode = eMode;

    Crc32::Init();
    Math::Init();
    Perlin::Init();
    Log::Init();
    GFXFont::Init();
    // Both tables are registered before any service is created, so category 11 has its name by the
    // time the script services are allocated under it.
    RegisterLogCategories();
    RegisterAllocCategories();
    SceneDynamicsManager::Init();
    // Particle systems reach the scene through these queries, which come from
    // SceneDynamicsManager; Shutdown takes them away again before that manager goes down.
    GFXParticleSystemInstance::SetSceneQueries(SceneDynamicsManager::GetParticleSceneQueries());
    LUAMemoryWrapper_Init();

    // Steps run from the top of the table down, so a constructor can count only on services in
    // earlier rows: ResourceFactory, for example, is created before GFXDevice.
    for (const ServiceStep& oStep : aCreationSteps) oStep.pCreate(*this);

    SetLastAIErrorModel(nullptr);
    SetLastAIErrorScript(nullptr);
    iLastAIErrorScriptLine = 0;
    SetCurrentGame(nullptr);
    pSceneToRender = nullptr;
    pMainRenderTarget = nullptr;
    pRenderer = nullptr;
    // A work path set before Init is lost here, so SetWorkPath has to be called afterwards.
    sWorkPath.Empty();

    Log::MessageF(Log::kCategoryDebug, "QelKernel initialized (memory used: %d, main thread ID: %p)",
                  (int)Memory::GetAllocSize(), (void*)iMainThreadID);
    // Set last, so the flag is still false while the services are being constructed.
    bInitialized = true;
    return true;
}

//------------------------------------------------------------------------------
// Shut-down
//------------------------------------------------------------------------------
void Kernel::Shutdown()
{
    if (!bInitialized) return;

    // Resources still loading may be completed only here, on the main
    // thread; nothing may be destroyed under them.
    while (pResourceFactory && pResourceFactory->FlushPendingResources() > 0) usleep(100000);

    // The renderer is not in the service table, as GetMainRenderer makes it on demand, so it is
    // freed by hand, before the graphics device is shut down.
    if (pRenderer) Memory::Free(pRenderer);
    pRenderer = nullptr;
    pSceneToRender = nullptr;
    bLastRenderingError = false;
    aLossSensitiveVertexBuffers.RemoveAll(true);
    aLossSensitiveIndexBuffers.RemoveAll(true);
    aLossSensitiveTextures.RemoveAll(true);
    iLastAIErrorScriptLine = 0;
    SetLastAIErrorScript(nullptr);
    SetLastAIErrorModel(nullptr);
    // Passing null gives back the kernel's own reference. This and the render target below are let
    // go while the factories still exist, and before the dumps, so the kernel's references do not
    // keep objects listed as leaks.
    SetCurrentGame(nullptr);
    SetMainRenderTarget(nullptr);
    // Done while the script services still exist; they are destroyed further down.
    AIInstance::EmptyRunningInstanceStack();

    // Devices end in two stages: they are shut down here, with the factories still alive, and
    // their objects are destroyed only after the factories.
    if (pSNDDevice) pSNDDevice->Shutdown();
    if (pVIDDevice) pVIDDevice->Shutdown();
    if (pGFXDevice) pGFXDevice->Shutdown();

    DestroyService<GameFactory, &Kernel::pGameFactory>(*this);
    DestroyService<Timer, &Kernel::pTimer>(*this);

    // What is still listed here was never released: the leaks.
    if (pObjectFactory) pObjectFactory->DumpContent();
    // All four dumps come before the first of these factories is destroyed, so each list is taken
    // while the others are still intact.
    if (pObjectModelFactory) pObjectModelFactory->DumpContent();
    if (pResourceFactory) pResourceFactory->DumpContent();
    if (pSceneFactory) pSceneFactory->DumpContent();

    // Scenes never released would otherwise hand their objects back to a
    // pool that is gone.
    if (pSceneFactory) pSceneFactory->ClearLiveScenes();
    // The object factory goes before the scene factory, which relies on the live scenes having
    // been cleared just above.
    DestroyService<ObjectFactory, &Kernel::pObjectFactory>(*this);
    DestroyService<ObjectModelFactory, &Kernel::pObjectModelFactory>(*this);
    DestroyService<ResourceFactory, &Kernel::pResourceFactory>(*this);
    DestroyService<SceneFactory, &Kernel::pSceneFactory>(*this);
    DestroyService<AIScriptAPI, &Kernel::pAIScriptAPI>(*this);
    DestroyService<AINativeAPI, &Kernel::pAINativeAPI>(*this);
    if (pNetworkInfos) pNetworkInfos->sPlayerEnvironmentURL.Empty();
    DestroyService<NetworkInfos, &Kernel::pNetworkInfos>(*this);
    DestroyService<Localization, &Kernel::pLocalization>(*this);
    DestroyService<FileManager, &Kernel::pFileManager>(*this);
    DestroyService<LocationManager, &Kernel::pLocationManager>(*this);
    DestroyService<SceneOceanUpdater, &Kernel::pOceanUpdater>(*this);
    DestroyService<GFXParticleSystemUpdater, &Kernel::pParticleSystemUpdater>(*this);
    DestroyService<VIDDevice, &Kernel::pVIDDevice>(*this);
    DestroyService<MOVPlayer, &Kernel::pMOVPlayer>(*this);
    DestroyService<INPDevice, &Kernel::pINPDevice>(*this);
    DestroyService<SNDDevice, &Kernel::pSNDDevice>(*this);
    // The graphics device is the last service destroyed, after the resource factory and the other
    // devices.
    DestroyService<GFXDevice, &Kernel::pGFXDevice>(*this);

    // The script memory wrapper outlives both script services, just as Init sets it up before
    // creating them.
    LUAMemoryWrapper_Shutdown();
    // Cleared first, so particle systems hold no queries from a manager that has been shut down.
    GFXParticleSystemInstance::SetSceneQueries(nullptr);
    SceneDynamicsManager::Shutdown();
    GFXFont::Shutdown();

    // The kernel's own strings are emptied before the statistics and the leak dump, so their
    // storage does not show up there.
    sWorkPath.Empty();
    sEmptyPackName.Empty();
    aPackNames.RemoveAll(true);

    StringManager::GetInstance()->DumpStatistics();
    Memory::DumpMemoryLeaks();
    // The log closes after the dumps, so every earlier step can still write messages.
    Log::Shutdown();

    // With both flags cleared, Init can start the engine again on the same object.
    bWillShutdown = false;
    bInitialized = false;
}

//------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------
void Kernel::SetWorkPath(const String& oPath)
{
    sWorkPath = oPath;
    const uint32 n = sWorkPath.GetCharCount();
    // An empty path stays empty; adding a slash would turn it into the root directory.
    if (n == 0) return;
    const char cLast = sWorkPath.GetBuffer()[n - 1];
    if (cLast != '/' && cLast != '\\') sWorkPath += '/';
}

void Kernel::SetCurrentGame(Game* pGame)
{
    // Setting the same game again must stop here: if the kernel held the last reference, the
    // Release below would destroy the game before AddRef could keep it.
    if (pGame == pCurrentGame) return;
    if (pCurrentGame) pCurrentGame->Release();
    pCurrentGame = pGame;
    if (pGame) pGame->AddRef();
}

Renderer* Kernel::GetMainRenderer()
{
    // Until the graphics device is initialized this returns null, and a later call tries again, so
    // callers must check the result and not remember an early null.
    if (!pRenderer && pGFXDevice && pGFXDevice->IsInitialized()) QEL_ALLOC(pRenderer, true, 0);
    return pRenderer;
}

void Kernel::SetMainRenderTarget(GFXRenderTarget* pTarget)
{
    // The same guard as in SetCurrentGame: releasing first could destroy the very target being
    // set. The kernel holds one reference to the target until another one or null replaces it.
    if (pTarget == pMainRenderTarget) return;
    if (pMainRenderTarget) pMainRenderTarget->Release();
    pMainRenderTarget = pTarget;
    if (pTarget) pTarget->AddRef();
}

} // namespace EngineCore
} // namespace Torvane
