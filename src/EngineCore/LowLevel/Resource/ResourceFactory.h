//------------------------------------------------------------------------------
// The factory that creates, finds, loads, copies and lists resources. The
// kernel makes it at start-up; at shut-down it waits for the resources still
// loading and logs the content report, which names the leaks.
//
// Loaded resources are shared by name: every GetResource of one type and name
// answers the same object with one more reference. Neither the name tables
// nor the temporary lists hold a reference: a resource leaves them itself when
// it is destroyed. The pending list does hold one per entry, for resources
// whose loading ends in the background; they are completed on the main thread
// by FlushPendingResources. Main thread only.
//
// Index:
//   host callbacks            Set...Callback, OnResourceModified
//   creation and lookup       Create..., Search/Get/LoadResource, Duplicate...
//   pending resources         Add/RemovePendingResource, FlushPendingResources
//   types                     GetResourceTypeFrom..., priorities, folders
//   the end                   ReleaseAllResources, DumpContent
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class ResourceFactory
{
public:
    // Type, name and the user data given with the callback.
    typedef void (*ResourceCallback)(Resource::Type eType, const String& sName, void* pUserData);
    // Makes an empty resource of one type with one reference, or null.
    typedef Resource* (*CreateFunction)();

    static const uint32 kMaxExtensionCount = 8;
    // Priority of the types nothing preloads.
    static const uint32 kLowestLoadingPriority = 255;
    static const char* const kTemporaryResourceName;

    ResourceFactory();
    // Frees the factory's own storage; the resources still listed are not
    // released (the kernel reports them first).
    ~ResourceFactory();

    //--------------------------------------------------------------------------
    // Host callbacks: nothing in the engine installs them
    //--------------------------------------------------------------------------
    void SetResourceLoadedCallback(ResourceCallback pCallback, void* pUserData);
    void SetResourceUnloadedCallback(ResourceCallback pCallback, void* pUserData);
    void SetResourceModifiedCallback(ResourceCallback pCallback, void* pUserData);
    void OnResourceModified(Resource::Type eType, const String& sName);

    //--------------------------------------------------------------------------
    // Creation and lookup
    //--------------------------------------------------------------------------
    // A named, persistent resource of the type, added to the type's name
    // table on request (refused silently when the name is there already).
    // Null with "Bad resource file name" for an empty name.
    Resource* CreatePersistantResource(Resource::Type eType, const String& sName, bool bAddToTable = true);
    // An unnamed resource kept in the type's temporary list.
    Resource* CreateTemporaryResource(Resource::Type eType);
    bool AddPersistantResource(Resource* pResource);
    // Only the resource itself leaves the table, never another one of the
    // same name; the host hears of the unload.
    void RemovePersistantResource(Resource* pResource);
    void AddTemporaryResource(Resource* pResource);
    void RemoveTemporaryResource(Resource* pResource);

    // The name table of the type, then every temporary list; no reference.
    Resource* SearchResource(Resource::Type eType, const String& sName) const;
    // The shared resource with one more reference, loaded when needed.
    Resource* GetResource(Resource::Type eType, const String& sName);
    // A new resource read from its file, with its first reference. While it
    // loads, the pack part of its name is the kernel's current pack name.
    Resource* LoadResource(Resource::Type eType, const String& sName);
    Resource* DuplicatePersistantResource(Resource::Type eType, const String& sSourceName,
                                          const String& sTargetName);

    //--------------------------------------------------------------------------
    // Pending resources
    //--------------------------------------------------------------------------
    void AddPendingResource(Resource* pResource);
    void RemovePendingResource(Resource* pResource);
    // Drops the resources whose loading has finished; answers how many are
    // still loading.
    uint32 FlushPendingResources();
    uint32 GetPendingResourceCount() const { return aPendingResources.GetCount(); }

    //--------------------------------------------------------------------------
    // Types
    //--------------------------------------------------------------------------
    // Exactly three lower-case characters, else 0.
    static Resource::Type GetResourceTypeFromExtension(const String& sExtension);
    // "name.ext" (the extension taken in lower case), else 0.
    static Resource::Type GetResourceTypeFromFileName(const String& sFileName);
    // Lower loads first.
    static uint32 GetResourceTypeLoadingPriority(Resource::Type eType);
    static bool CanResourceTypeHaveReferences(Resource::Type eType);
    static bool CanResourceTypeBeStreamed(Resource::Type eType);
    static bool CheckFileName(const String& sName) { return !sName.IsEmpty(); }

    // "Resources/": the folder every type folder lies in.
    const String& GetResourceDirectory() const { return sResourceDirectory; }
    // Outside 1 to 24 these log "Unknown resource type" and answer "Unknown/"
    // and "xxx".
    const String& GetDirectory(Resource::Type eType) const;
    const String& GetExtension(Resource::Type eType, uint32 iIndex = 0) const;
    uint32 GetExtensionCount(Resource::Type eType) const;
    void SetDirectory(Resource::Type eType, const String& sDirectory);

    uint32 GetTemporaryResourceCount(Resource::Type eType) const;

    // Changes each time what a search of any factory could answer may have
    // changed: a factory made or gone, a resource listed, unlisted or
    // renamed. Never repeats, so that a resource remembered from a search is
    // still listed (and alive) for as long as the number is unchanged.
    static uint64 GetContentGeneration() { return iContentGeneration; }
    static void OnContentChanged() { iContentGeneration++; }
    uint32 GetPersistantResourceCount(Resource::Type eType) const;

    //--------------------------------------------------------------------------
    // The end
    //--------------------------------------------------------------------------
    // Releases each listed resource once and empties every list and table.
    void ReleaseAllResources();
    // Logs every resource still listed.
    void DumpContent() const;

private:
    friend struct ResourceFactoryTestAccess;

    struct HostCallback
    {
        ResourceCallback pFunction;
        void* pUserData;
    };

    ResourceFactory(const ResourceFactory&) = delete;
    ResourceFactory& operator=(const ResourceFactory&) = delete;

    static bool IsKnownType(Resource::Type eType) { return eType >= 1 && eType < Resource::kTypeCount; }
    Resource* CreateGenericResource(Resource::Type eType);
    // Path of a resource file for copying: work path, root, folder, name and
    // first extension.
    String BuildFilePath(Resource::Type eType, const String& sName) const;
    // Releases each resource of the list once, also when releasing one
    // destroys others of the list.
    static void ReleaseEach(Array<Resource*>& aResources);

    Array<Resource*> aTemporaryResources[Resource::kTypeCount];
    StringHashTable<Resource*> aPersistantResources[Resource::kTypeCount];
    Array<Resource*> aPendingResources;
    String sResourceDirectory;
    String aDirectories[Resource::kTypeCount];
    uint32 aExtensionCounts[Resource::kTypeCount];
    String aExtensions[Resource::kTypeCount][kMaxExtensionCount];
    String sUnknownDirectory;
    String sUnknownExtension;
    HostCallback oLoadedCallback;
    HostCallback oUnloadedCallback;
    HostCallback oModifiedCallback;
    // The class of each type, through its static Create; null for the types
    // whose class does not exist.
    CreateFunction aCreateFunctions[Resource::kTypeCount];

    static uint64 iContentGeneration;
};

} // namespace EngineCore
} // namespace Torvane
