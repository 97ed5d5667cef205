//------------------------------------------------------------------------------
// Resource factory: the type tables, creation, sharing by name, loading,
// pending resources and the content report.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <cctype>
#include <climits>

namespace Torvane
{
namespace EngineCore
{

const char* const ResourceFactory::kTemporaryResourceName = "Temporary resource";
uint64 ResourceFactory::iContentGeneration = 0;

namespace
{
//------------------------------------------------------------------------------
// Type tables
//------------------------------------------------------------------------------
struct TypeEntry
{
    const char* pDirectory;
    // Null-terminated; the first is the one file names are built with.
    const char* aExtensions[ResourceFactory::kMaxExtensionCount];
    uint8 iLoadingPriority;
    bool bCanHaveReferences;
};

// Indexed by type, 0 to 24.
const TypeEntry aTypes[Resource::kTypeCount] = {
    /*  0 */ {"", {nullptr}, 255, false},
    /*  1 */ {"Textures/", {"tga", "jpg", "dds", "ddz", "pvr", "etc", "tpl", nullptr}, 21, false},
    /*  2 */ {"Meshes/", {"msh", nullptr}, 4, true},
    /*  3 */ {"Materials/", {"mat", nullptr}, 1, true},
    /*  4 */ {"Fonts/", {"fnt", nullptr}, 5, true},
    /*  5 */ {"Scripts/", {"lua", "lub", nullptr}, 11, false},
    /*  6 */ {"", {nullptr}, 255, true},
    /*  7 */ {"", {nullptr}, 255, true},
    /*  8 */ {"AIModels/", {"aim", nullptr}, 8, true},
    /*  9 */ {"AnimClips/", {"ani", nullptr}, 12, false},
    /* 10 */ {"AnimBanks/", {"anb", nullptr}, 9, true},
    /* 11 */ {"Skeletons/", {"ske", nullptr}, 13, false},
    /* 12 */ {"Sounds/", {"snd", nullptr}, 19, false},
    /* 13 */ {"Musics/", {"mus", nullptr}, 20, false},
    /* 14 */ {"Particles/", {"par", nullptr}, 6, true},
    /* 15 */ {"Cursors/", {"cur", nullptr}, 14, false},
    /* 16 */ {"Movies/", {"ogg", nullptr}, 15, false},
    /* 17 */ {"TextureClips/", {"txc", nullptr}, 7, true},
    /* 18 */ {"SoundBanks/", {"snb", nullptr}, 10, true},
    /* 19 */ {"HUD/", {"hud", nullptr}, 0, true},
    /* 20 */ {"Trails/", {"tra", nullptr}, 2, true},
    /* 21 */ {"TextureCubes/", {"tcm", nullptr}, 3, true},
    /* 22 */ {"RenderMaps/", {"rmp", nullptr}, 16, false},
    /* 23 */ {"HeightMaps/", {"hmp", nullptr}, 17, false},
    /* 24 */ {"PixelMaps/", {"pmp", nullptr}, 18, false},
};

//------------------------------------------------------------------------------
// The class of each type. A type's subsystem adds its class here when it
// brings it; until then making a resource of that type fails.
//------------------------------------------------------------------------------
template <typename T>
Resource* CreateThrough()
{
    T* p = nullptr;
    return T::Create(&p) ? p : nullptr;
}

// Textures are made empty: their creation is named for it.
Resource* CreateTexture()
{
    GFXTexture* p = nullptr;
    return GFXTexture::CreateEmpty(&p) ? p : nullptr;
}

// Fonts are made static; loading sets their kind.
Resource* CreateFont()
{
    GFXFont* p = nullptr;
    return GFXFont::Create(GFXFont::kFontTypeStatic, &p) ? p : nullptr;
}

const ResourceFactory::CreateFunction aClassCreateFunctions[Resource::kTypeCount] = {
    /*  0 */ nullptr,
    /*  1 */ CreateTexture,
    /*  2 */ CreateThrough<GFXMesh>,
    /*  3 */ CreateThrough<GFXMaterial>,
    /*  4 */ CreateFont,
    /*  5 */ CreateThrough<Script>,
    /*  6 */ nullptr,
    /*  7 */ nullptr,
    /*  8 */ CreateThrough<AIModel>,
    /*  9 */ CreateThrough<AnimClip>,
    /* 10 */ CreateThrough<AnimBank>,
    /* 11 */ CreateThrough<GFXSkeleton>,
    /* 12 */ CreateThrough<SNDSound>,
    /* 13 */ CreateThrough<SNDMusic>,
    /* 14 */ CreateThrough<GFXParticleSystem>,
    /* 15 */ CreateThrough<HUDCursor>,
    /* 16 */ CreateThrough<MOVMovie>,
    /* 17 */ CreateThrough<GFXTextureClip>,
    /* 18 */ CreateThrough<SoundBank>,
    /* 19 */ CreateThrough<HUDTemplate>,
    /* 20 */ CreateThrough<GFXPolygonTrail>,
    /* 21 */ CreateThrough<GFXTextureCube>,
    /* 22 */ CreateThrough<GFXRenderMap>,
    /* 23 */ CreateThrough<TerrainHeightMap>,
    /* 24 */ CreateThrough<GFXPixelMap>,
};

// "    [%#.3d] ..." as the report writes it; kept out of the format checker,
// which does not know that '#' leaves a decimal conversion unchanged.
const char* const aDumpLineFormats[2] = {
    "    [%#.3d] '%s' (type: T, cat: %d, ref: %d)",
    "    [%#.3d] '%s' (type: P, cat: %d, ref: %d)",
};

// Part of the name up to and including its last "/"; empty without one.
String PackPrefix(const String& sName)
{
    return sName.TrimAfterLastSlash(false, true);
}
} // namespace

//------------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------------
ResourceFactory::ResourceFactory()
    : sResourceDirectory("Resources/"), sUnknownDirectory("Unknown/"),
      sUnknownExtension("xxx"), oLoadedCallback{nullptr, nullptr}, oUnloadedCallback{nullptr, nullptr},
      oModifiedCallback{nullptr, nullptr}
{
    OnContentChanged();
    for (uint32 i = 0; i < Resource::kTypeCount; i++)
    {
        const TypeEntry& o = aTypes[i];
        aDirectories[i] = o.pDirectory;
        aExtensionCounts[i] = 0;
        for (uint32 j = 0; j < kMaxExtensionCount && o.aExtensions[j]; j++)
        {
            aExtensions[i][j] = o.aExtensions[j];
            aExtensionCounts[i]++;
        }
        aCreateFunctions[i] = aClassCreateFunctions[i];
    }
}

ResourceFactory::~ResourceFactory()
{
    OnContentChanged();
    for (uint32 i = 0; i < Resource::kTypeCount; i++)
    {
        aTemporaryResources[i].RemoveAll(true);
        aPersistantResources[i].RemoveAll(true);
        aDirectories[i].Empty();
        for (String& s : aExtensions[i]) s.Empty();
    }
    aPendingResources.RemoveAll(true);
    sResourceDirectory.Empty();
    sUnknownDirectory.Empty();
    sUnknownExtension.Empty();
}

//------------------------------------------------------------------------------
// Host callbacks
//------------------------------------------------------------------------------
void ResourceFactory::SetResourceLoadedCallback(ResourceCallback pCallback, void* pUserData)
{
    oLoadedCallback = {pCallback, pUserData};
}

void ResourceFactory::SetResourceUnloadedCallback(ResourceCallback pCallback, void* pUserData)
{
    oUnloadedCallback = {pCallback, pUserData};
}

void ResourceFactory::SetResourceModifiedCallback(ResourceCallback pCallback, void* pUserData)
{
    oModifiedCallback = {pCallback, pUserData};
}

void ResourceFactory::OnResourceModified(Resource::Type eType, const String& sName)
{
    if (oModifiedCallback.pFunction) oModifiedCallback.pFunction(eType, sName, oModifiedCallback.pUserData);
}

//------------------------------------------------------------------------------
// Creation and lists
//------------------------------------------------------------------------------
Resource* ResourceFactory::CreateGenericResource(Resource::Type eType)
{
    Resource* pResource = nullptr;
    if ((uint32)eType < Resource::kTypeCount && aCreateFunctions[eType])
        pResource = aCreateFunctions[eType]();
    if (!pResource) Log::Warning(Log::kCategoryNone, "Cannot allocate memory for a resource");
    return pResource;
}

Resource* ResourceFactory::CreatePersistantResource(Resource::Type eType, const String& sName,
                                                    bool bAddToTable)
{
    if (sName.IsEmpty())
    {
        Log::Warning(Log::kCategoryLoadSave, "Bad resource file name");
        return nullptr;
    }
    Resource* pResource = CreateGenericResource(eType);
    if (!pResource) return nullptr;
    pResource->SetName(sName);
    pResource->AddFlags(Resource::kFlagPersistent);
    if (bAddToTable) AddPersistantResource(pResource);
    return pResource;
}

Resource* ResourceFactory::CreateTemporaryResource(Resource::Type eType)
{
    Resource* pResource = CreateGenericResource(eType);
    if (!pResource) return nullptr;
    pResource->SetName(String(kTemporaryResourceName));
    AddTemporaryResource(pResource);
    return pResource;
}

bool ResourceFactory::AddPersistantResource(Resource* pResource)
{
    if (!pResource || (uint32)pResource->GetType() >= Resource::kTypeCount) return false;
    OnContentChanged();
    return aPersistantResources[pResource->GetType()].Add(pResource->GetName(), pResource);
}

void ResourceFactory::RemovePersistantResource(Resource* pResource)
{
    if (!pResource || (uint32)pResource->GetType() >= Resource::kTypeCount) return;
    StringHashTable<Resource*>& oTable = aPersistantResources[pResource->GetType()];
    uint32 i;
    // A failed load or a second resource of a listed name was never in the
    // table: removing by name alone would drop the live one.
    if (!oTable.SearchIndex(pResource->GetName(), i) || oTable.GetAt(i) != pResource) return;
    oTable.RemoveAt(i);
    OnContentChanged();
    if (oUnloadedCallback.pFunction)
        oUnloadedCallback.pFunction(pResource->GetType(), pResource->GetName(), oUnloadedCallback.pUserData);
}

void ResourceFactory::AddTemporaryResource(Resource* pResource)
{
    if (!pResource || (uint32)pResource->GetType() >= Resource::kTypeCount) return;
    aTemporaryResources[pResource->GetType()].Add(pResource);
    OnContentChanged();
}

void ResourceFactory::RemoveTemporaryResource(Resource* pResource)
{
    if (!pResource || (uint32)pResource->GetType() >= Resource::kTypeCount) return;
    aTemporaryResources[pResource->GetType()].Remove(pResource);
    OnContentChanged();
}

//------------------------------------------------------------------------------
// Lookup and loading
//------------------------------------------------------------------------------
Resource* ResourceFactory::SearchResource(Resource::Type eType, const String& sName) const
{
    if ((uint32)eType < Resource::kTypeCount)
    {
        if (Resource* const* ppFound = aPersistantResources[eType].Get(sName)) return *ppFound;
    }
    for (const Array<Resource*>& aList : aTemporaryResources)
    {
        for (uint32 i = 0; i < aList.GetCount(); i++)
        {
            if (aList[i]->GetName() == sName) return aList[i];
        }
    }
    return nullptr;
}

Resource* ResourceFactory::GetResource(Resource::Type eType, const String& sName)
{
    if (sName.IsEmpty())
    {
        Log::Warning(Log::kCategoryLoadSave, "Bad resource file name");
        return nullptr;
    }
    if (Resource* pFound = SearchResource(eType, sName))
    {
        pFound->AddRef();
        return pFound;
    }
    Resource* pLoaded = LoadResource(eType, sName);
    if (!pLoaded) Log::WarningF(Log::kCategoryLoadSave, "Cannot load Resource '%s'", sName.GetBuffer());
    return pLoaded;
}

Resource* ResourceFactory::LoadResource(Resource::Type eType, const String& sName)
{
    Kernel* pKernel = Kernel::GetInstance();
    if (pKernel->GetWillShutdown())
    {
        Log::Warning(Log::kCategoryLoadSave, "Cancelled resource loading because engine will shutdown");
        return nullptr;
    }
    if (eType == Resource::kTypeNone)
    {
        Log::Warning(Log::kCategoryLoadSave, "Could not load resource : unknown file extension");
        return nullptr;
    }
    // No file has a path as long as this: there is nothing to find, and each
    // place a loader looks in would copy the whole name again (seconds for a
    // script's name of megabytes).
    if (sName.GetCharCount() >= PATH_MAX) return nullptr;
    Resource* pResource = CreatePersistantResource(eType, sName, false);
    if (!pResource) return nullptr;

    // The resources this one names resolve in the same pack.
    pKernel->PushPackName(PackPrefix(sName));
    if (pResource->Load())
    {
        pResource->AddFlags(Resource::kFlagLoaded);
        AddPersistantResource(pResource);
        if (oLoadedCallback.pFunction) oLoadedCallback.pFunction(eType, sName, oLoadedCallback.pUserData);
    }
    else
    {
        pResource->Release();
        pResource = nullptr;
    }
    pKernel->PopPackName();
    return pResource;
}

String ResourceFactory::BuildFilePath(Resource::Type eType, const String& sName) const
{
    return Kernel::GetInstance()->GetWorkPath() + sResourceDirectory + GetDirectory(eType) + sName + "." +
           GetExtension(eType);
}

Resource* ResourceFactory::DuplicatePersistantResource(Resource::Type eType, const String& sSourceName,
                                                       const String& sTargetName)
{
    if (sSourceName == sTargetName) return nullptr;
    if (eType == Resource::kTypeAIModel)
    {
        // A model copies itself; its file alone would keep the old model name.
        if (Resource* pSource = GetResource(eType, sSourceName))
        {
            const bool bDuplicated = pSource->Duplicate(sTargetName);
            pSource->Release();
            if (bDuplicated) return GetResource(eType, sTargetName);
        }
    }
    const String sSource = BuildFilePath(eType, sSourceName);
    const String sTarget = BuildFilePath(eType, sTargetName);
    if (!FileUtils::CopyFile(sSource, sTarget, false)) return nullptr;
    return GetResource(eType, sTargetName);
}

//------------------------------------------------------------------------------
// Pending resources
//------------------------------------------------------------------------------
void ResourceFactory::AddPendingResource(Resource* pResource)
{
    if (!pResource || aPendingResources.Contains(pResource)) return;
    if (aPendingResources.Add(pResource) >= 0) pResource->AddRef();
}

void ResourceFactory::RemovePendingResource(Resource* pResource)
{
    // Array::Remove takes the first equal entry and keeps the others' order.
    if (pResource && aPendingResources.Remove(pResource)) pResource->Release();
}

uint32 ResourceFactory::FlushPendingResources()
{
    uint32 i = 0;
    while (i < aPendingResources.GetCount())
    {
        Resource* pResource = aPendingResources[i];
        // A finished resource leaves the list, which brings the next to i.
        if (pResource->FinishLoading())
            RemovePendingResource(pResource);
        else
            i++;
    }
    return aPendingResources.GetCount();
}

//------------------------------------------------------------------------------
// Types
//------------------------------------------------------------------------------
Resource::Type ResourceFactory::GetResourceTypeFromExtension(const String& sExtension)
{
    if (sExtension.GetCharCount() != 3)
    {
        Log::WarningF(Log::kCategoryLoadSave, "Invalid file extension ( '%s' )", sExtension.GetBuffer());
        return Resource::kTypeNone;
    }
    for (uint32 i = 1; i < Resource::kTypeCount; i++)
    {
        for (const char* pExtension : aTypes[i].aExtensions)
        {
            if (!pExtension) break;
            if (sExtension == pExtension) return (Resource::Type)i;
        }
    }
    return Resource::kTypeNone;
}

Resource::Type ResourceFactory::GetResourceTypeFromFileName(const String& sFileName)
{
    const uint32 n = sFileName.GetCharCount();
    if (n < 5 || sFileName.FindFirst(".", n - 4, n - 3) != (int32)(n - 4))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Invalid file name ( '%s' ) : format must be 'filename.ext'",
                      sFileName.GetBuffer());
        return Resource::kTypeNone;
    }
    String sExtension(sFileName.GetBuffer() + n - 3);
    sExtension.ToLower();
    return GetResourceTypeFromExtension(sExtension);
}

uint32 ResourceFactory::GetResourceTypeLoadingPriority(Resource::Type eType)
{
    return (uint32)eType < Resource::kTypeCount ? aTypes[eType].iLoadingPriority : kLowestLoadingPriority;
}

bool ResourceFactory::CanResourceTypeHaveReferences(Resource::Type eType)
{
    return (uint32)eType < Resource::kTypeCount ? aTypes[eType].bCanHaveReferences : true;
}

bool ResourceFactory::CanResourceTypeBeStreamed(Resource::Type eType)
{
    return eType == Resource::kTypeMovie;
}

const String& ResourceFactory::GetDirectory(Resource::Type eType) const
{
    if (!IsKnownType(eType))
    {
        Log::Warning(Log::kCategoryNone, "Unknown resource type");
        return sUnknownDirectory;
    }
    return aDirectories[eType];
}

const String& ResourceFactory::GetExtension(Resource::Type eType, uint32 iIndex) const
{
    if (!IsKnownType(eType))
    {
        Log::Warning(Log::kCategoryNone, "Unknown resource type");
        return sUnknownExtension;
    }
    // Types 6 and 7, and indices past the list, have an empty extension.
    return aExtensions[eType][iIndex < kMaxExtensionCount ? iIndex : 0];
}

uint32 ResourceFactory::GetExtensionCount(Resource::Type eType) const
{
    return (uint32)eType < Resource::kTypeCount ? aExtensionCounts[eType] : 0;
}

void ResourceFactory::SetDirectory(Resource::Type eType, const String& sDirectory)
{
    if (!IsKnownType(eType))
    {
        Log::Warning(Log::kCategoryNone, "Unknown resource type");
        return;
    }
    aDirectories[eType] = sDirectory;
}

uint32 ResourceFactory::GetTemporaryResourceCount(Resource::Type eType) const
{
    return (uint32)eType < Resource::kTypeCount ? aTemporaryResources[eType].GetCount() : 0;
}

uint32 ResourceFactory::GetPersistantResourceCount(Resource::Type eType) const
{
    return (uint32)eType < Resource::kTypeCount ? aPersistantResources[eType].GetCount() : 0;
}

//------------------------------------------------------------------------------
// The end
//------------------------------------------------------------------------------
void ResourceFactory::ReleaseEach(Array<Resource*>& aResources)
{
    // Releasing one resource may destroy others of the list, which then
    // leave it: each round takes the first entry not yet released. Entries
    // before the start were all released; removals can only move later
    // entries down by as many places as left the list.
    PointerHashTable<bool> oReleased;
    uint32 iStart = 0;
    for (;;)
    {
        Resource* pNext = nullptr;
        uint32 i = iStart;
        for (; i < aResources.GetCount(); i++)
        {
            if (oReleased.Contains(aResources[i])) continue;
            pNext = aResources[i];
            break;
        }
        if (!pNext) break;
        oReleased.Add(pNext, true);
        const uint32 iCountBefore = aResources.GetCount();
        pNext->Release();
        const uint32 iCountAfter = aResources.GetCount();
        if (iCountAfter > iCountBefore)
            iStart = 0;
        else
            iStart = i + 1 > iCountBefore - iCountAfter ? i + 1 - (iCountBefore - iCountAfter) : 0;
    }
}

void ResourceFactory::ReleaseAllResources()
{
    for (uint32 i = 0; i < Resource::kTypeCount; i++)
    {
        ReleaseEach(aTemporaryResources[i]);
        aTemporaryResources[i].RemoveAll(true);

        // The table's values in name order; the table itself shrinks as
        // resources leave it.
        Array<Resource*>& aByName = aPersistantResources[i].GetValues();
        ReleaseEach(aByName);
        aPersistantResources[i].RemoveAll(true);
    }
    OnContentChanged();
}

void ResourceFactory::DumpContent() const
{
    const char* const pSeparator = "==========================";
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::Message(Log::kCategoryDebug, "Dumping Resource Factory :");
    Log::Message(Log::kCategoryDebug, pSeparator);
    int32 iIndex = 0;
    for (uint32 i = 1; i < Resource::kTypeCount; i++)
    {
        const Array<Resource*>& aTemporary = aTemporaryResources[i];
        const Array<Resource*>& aPersistant = aPersistantResources[i].GetValues();
        for (uint32 iKind = 0; iKind < 2; iKind++)
        {
            const Array<Resource*>& aList = iKind == 0 ? aTemporary : aPersistant;
            for (uint32 j = 0; j < aList.GetCount(); j++)
            {
                const Resource* p = aList[j];
                const char* pName = p->GetName().IsEmpty() ? "Unknown" : p->GetName().GetBuffer();
                Log::MessageF(Log::kCategoryDebug, aDumpLineFormats[iKind], iIndex++, pName,
                              (int)p->GetType(), (int)p->GetRefCount());
            }
        }
    }
    Log::Message(Log::kCategoryDebug, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
