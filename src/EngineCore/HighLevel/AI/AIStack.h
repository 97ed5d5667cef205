//------------------------------------------------------------------------------
// A game's script stack: the temporary handles through which script values
// name engine things during one outermost AI call, the registry of the AI
// models that have run in the game, the native API table it installed and
// the native plug-ins with their script packages. One per game, made and
// destroyed with it. There is no script interpreter: the operations a script
// build would serve report failure or do nothing.
//
// Handles. A handle value is the running call's window base plus the entry's
// 1-based position. The base moves past every value handed out when the
// outermost call ends, so a value kept by compiled code never names a later
// call's entry: readers refuse it, as they refuse 0, 0xFFFFFFFF, values past
// the table and entries whose object has gone (InvalidateTemporaryHandles).
//
// A call that hands out the same borrowed thing again (a model variable's
// table read in a loop, an element reached twice) gets the entry it already
// has, found through an index by address that lives as long as the call:
// the table grows with the things a call names, not with the times it names
// them, and finding the entries of a thing that goes costs no walk over the
// table. An entry whose thing went is never handed out again; a later thing
// at the same address gets an entry of its own.
//
// A call reading a large document names millions of things, so an entry is
// small: its thing's address, its kind in a byte and the link to the next
// entry of its index bucket, in pages that never move (the table grows
// without copying). Each bucket's head is a handle value: one of an ended
// call is at most the base and reads as an empty bucket, so ending a call
// empties the index without touching it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace QelX
{
class AIEngineAPI;
class Plugin;
struct AIVariable;
struct AIFunction;
struct AIConstant;
} // namespace QelX

namespace Torvane
{
namespace EngineCore
{

class AIInstance;
class AIModel;
class AIVariable;
class ScriptAPI;
class ScriptAPIPackage;
class ScriptAPIFunction;
class ScriptAPIConstant;

class AIStack
{
public:
    // What a handle names; kinds are kept, and compared, in a byte.
    enum HandleKind : uint32
    {
        kHandleObject = 2,
        kHandleUser = 3,
        kHandleScene = 4,
        kHandleHUDComponent = 5,
        kHandleHUDAction = 6,
        kHandleHUDTimer = 7,
        kHandleTable = 8,
        kHandleServer = 9,
        kHandleSession = 10,
        kHandleHashTable = 11,
        kHandleXMLObject = 12,
        kHandleXMLElement = 13,
        kHandleXMLAttribute = 14,
        kHandlePixelMap = 15,
        kHandleMesh = 16,
    };
    // An entry as the readers see it: its kind and the thing it names, null
    // when the value names nothing.
    struct Handle
    {
        uint32 iKind;
        void* pPointer;
    };
    static const uint32 kInvalidHandle = 0xFFFFFFFF;

    AIStack();
    ~AIStack();

    //--------------------------------------------------------------------------
    // Temporary handles
    //--------------------------------------------------------------------------
    // The new handle value, or kInvalidHandle when the table cannot grow.
    // Asking twice in one call for one borrowed thing of one kind gives the
    // same value; every owned entry is a new one.
    uint32 CreateTemporaryHandle(uint32 iKind, void* pPointer, bool bOwned);
    // Frees the owned entries (tables, hash tables, XML objects) and empties
    // the table, keeping its memory unless a call left it very large; values
    // handed out so far stay invalid.
    void ClearTemporaryHandles();
    // The entry a value names in the running call; a null pointer (and kind
    // 0) when it names none. Every script call resolves its handles here: a
    // bounds test and a page.
    Handle GetTemporaryHandle(uint32 iValue) const
    {
        Handle oHandle = {0, nullptr};
        if (iValue == 0 || iValue == kInvalidHandle || iValue <= iHandleBase) return oHandle;
        const uint32 i = iValue - iHandleBase - 1;
        if (i >= iHandleCount) return oHandle;
        const HandlePage& oPage = *aPages[i >> kPageShift];
        oHandle.pPointer = oPage.aPointers[i & kPageMask];
        if (oHandle.pPointer) oHandle.iKind = oPage.aKinds[i & kPageMask];
        return oHandle;
    }
    // The pointer of an entry of that kind, or null.
    void* GetTemporaryHandlePointer(uint32 iValue, uint8 iKind) const
    {
        const Handle oHandle = GetTemporaryHandle(iValue);
        return oHandle.iKind == iKind ? oHandle.pPointer : nullptr;
    }
    // The same for a script value, which must be of the handle type.
    void* GetTemporaryHandlePointer(const QelX::AIVariable& oValue, uint8 iKind) const;
    // Borrowed entries naming an object that goes away stop naming it.
    // Nothing while the table is being cleared: every entry goes then.
    void InvalidateTemporaryHandles(const void* pPointer);
    // The same on the current game's stack, for things that may go away
    // outside any script call or off the main thread (where no handle can
    // name them): nothing then.
    static void InvalidateCurrentGameHandles(const void* pPointer);
    uint32 GetTemporaryHandleCount() const { return iHandleCount; }
    // Names the outermost call whose handles the table holds: it changes
    // each time the table is cleared, and is never 0. A thing that marks
    // itself with it when a handle to it is made knows, when it goes, whether
    // a handle of the running call may still name it.
    uint32 GetCallSerial() const { return iCallSerial; }

    //--------------------------------------------------------------------------
    // The running call
    //--------------------------------------------------------------------------
    // No current instance; the handles cleared. Called when the outermost
    // call ends.
    void Reset();
    void SetupAIInstance(AIInstance* p) { pCurrentInstance = p; }
    AIInstance* GetCurrentAIInstance() const { return pCurrentInstance; }

    //--------------------------------------------------------------------------
    // Script and native API
    //--------------------------------------------------------------------------
    // No script interpreter: refused, nothing stored.
    bool LoadScriptAPI(ScriptAPI* p);
    // Registers every binding into the table and makes it current; false,
    // registering nothing, when it is current already.
    bool LoadNativeAPI(QelX::AIEngineAPI* pAPI);
    QelX::AIEngineAPI* GetNativeAPI() const { return pNativeAPI; }
    ScriptAPI* GetScriptAPI() const { return pScriptAPI; }
    // Every binding and native-only callback, each under its identifier.
    static bool RegisterNativeAPICallbacks(QelX::AIEngineAPI* pAPI);

    // Drops the models and the API registries, loads the APIs again and
    // re-registers the plug-ins' packages.
    bool Reinit();

    // A script build's calls; nothing to run here.
    bool CallFunction(const Array<String, 11>& aNamespaces, const char* pModelName, const char* pFunction,
                      uint8 iArgumentCount, const AIVariable* pArguments);
    void CallGC(bool) {}
    uint32 GetGCCount() const { return 0; }
    uint32 GetGCThreshold() const { return 0; }
    bool RegisterScriptAPIPackage(const ScriptAPIPackage*) { return false; }
    bool RegisterAIModelAPIDependencies(AIModel*) { return false; }
    void UnregisterAllAPIPackages() { oAPIPackages.RemoveAll(false); }
    void UnregisterAllAPIFunctions() { oAPIFunctions.RemoveAll(false); }
    void UnregisterAllAPIConstants() { oAPIConstants.RemoveAll(false); }

    //--------------------------------------------------------------------------
    // AI models
    //--------------------------------------------------------------------------
    // Keeps a reference to a model bound to a compiled class; false, with a
    // warning, for a model without one or one registered already.
    bool RegisterAIModel(AIModel* pModel);
    void UnregisterAIModel(AIModel* pModel);
    void UnregisterAllAIModels();
    bool IsAIModelRegistered(const AIModel* pModel) const { return oModels.Contains(pModel); }
    uint32 GetAIModelCount() const { return oModels.GetCount(); }

    //--------------------------------------------------------------------------
    // Native plug-ins
    //--------------------------------------------------------------------------
    // False when listed already or its packages fail; otherwise lists it and
    // registers every callback into its own table, if it has one.
    bool RegisterNativePlugin(QelX::Plugin* pPlugin);
    void UnregisterAllNativePlugins();
    void UnregisterAllNativePluginsAPIPackages();
    bool RegisterNativePluginAPIPackages(QelX::Plugin* pPlugin);
    bool RegisterAllNativePluginsAPIPackages();
    uint32 GetNativePluginCount() const { return aPlugins.GetCount(); }
    const Array<QelX::AIFunction*, 11>& GetNativePluginFunctions() const { return aPluginFunctions; }

private:
    AIStack(const AIStack&) = delete;
    AIStack& operator=(const AIStack&) = delete;

    // Bit 0 of the flags: at least one owned handle exists; bit 1: the
    // table is being cleared.
    static const uint32 kFlagOwnedHandles = 1;
    static const uint32 kFlagClearing = 2;
    // Some borrowed entry of the running call is missing from the index
    // (it had no bucket): invalidation walks the table then.
    static const uint32 kFlagUnindexed = 4;

    // Entries a page at a time: the address of each entry's thing (null once
    // it went), the 1-based position of the next entry in its bucket (0 at
    // the end; kOwnedEntry marks the owned entries, which are in none) and
    // its kind.
    static const uint32 kPageShift = 10;
    static const uint32 kPageSize = 1u << kPageShift;
    static const uint32 kPageMask = kPageSize - 1;
    static const uint32 kOwnedEntry = 0xFFFFFFFF;
    struct HandlePage
    {
        void* aPointers[kPageSize];
        uint32 aNext[kPageSize];
        uint8 aKinds[kPageSize];
    };
    // The position of the running call's live borrowed entry of that kind
    // naming that thing, or 0.
    uint32 FindIndexedHandle(uint32 iKind, const void* pPointer) const;
    // Puts a new borrowed entry at the head of its bucket; false when there
    // is no bucket to put it in.
    bool IndexHandle(uint32 iPosition);
    // Twice the buckets, the live borrowed entries before that position put
    // in them again; nothing when they cannot grow (the chains get longer).
    void GrowIndex(uint32 iPositionLimit);
    uint32 GetBucket(const void* pPointer) const
    {
        return (uint32)(((uint64)(uintptr_t)pPointer * 0x9E3779B97F4A7C15ull) >> iBucketShift);
    }
    // The position a bucket's head names in the running call, or 0.
    uint32 GetHeadPosition(uint32 iBucket) const
    {
        const uint32 iHead = aBuckets[iBucket];
        return iHead > iHandleBase ? iHead - iHandleBase : 0;
    }
    // Frees the pages past the first iKept.
    void ReleasePages(uint32 iKept);

    uint32 iFlags;
    AIInstance* pCurrentInstance;
    ScriptAPI* pScriptAPI;
    QelX::AIEngineAPI* pNativeAPI;
    // The running call's entries are the first iHandleCount of the pages;
    // the pages past them wait for later calls.
    Array<HandlePage*, 11> aPages;
    uint32 iHandleCount;
    // Handle values of the running call are iHandleBase + 1 onwards.
    uint32 iHandleBase;
    // The index: a power-of-two count of buckets, each the handle value of
    // its latest entry. iBucketShift takes a hash down to a bucket;
    // iIndexed counts the entries put in them in the running call.
    Array<uint32, 11> aBuckets;
    uint32 iBucketShift;
    uint32 iIndexed;
    uint32 iCallSerial;
    PointerHashTable<AIModel*, 11> oModels;
    StringHashTable<String, 11> oStrings;
    Array<QelX::Plugin*, 11> aPlugins;
    Array<QelX::AIFunction*, 11> aPluginFunctions;
    Array<QelX::AIConstant*, 11> aPluginConstants;
    PointerHashTable<ScriptAPIPackage*, 11> oAPIPackages;
    PointerHashTable<ScriptAPIFunction*, 11> oAPIFunctions;
    PointerHashTable<ScriptAPIConstant*, 11> oAPIConstants;
};

} // namespace EngineCore
} // namespace Torvane
