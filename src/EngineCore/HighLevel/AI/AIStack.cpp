//------------------------------------------------------------------------------
// The AI stack: temporary handles, the model registry, the native API and
// the plug-ins.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIStack.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIScriptAPI.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/NativeAIModelRegistry.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXPlugin.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
const int32 kLogDebug = 1;
const int32 kLogScripting = 5;

// Handle values stop short of this, so that a handle never reads as the
// failure value.
const uint64 kHandleValueLimit = 0xFFFFFFFFu;

// A call that left more entries or buckets than this gives their memory
// back when it ends, but for one page: one large document read keeps
// nothing for the calls after it.
const uint32 kKeptHandleCapacity = 65536;
const uint32 kKeptBucketCount = 32768;
const uint32 kFirstBucketCount = 64;

// The compiled class registered under the model's name, if any.
bool HasCompiledCounterpart(const AIModel* pModel)
{
    const NativeAIModelRegistry& oRegistry = NativeAIModelRegistry::GetStatic();
    const String& sName = pModel->GetName();
    for (uint32 i = 0; i < oRegistry.GetCount(); i++)
    {
        const char* pName = oRegistry.GetNameAt(i);
        if (pName && sName == pName) return oRegistry.GetCreateInstanceProcAt(i) != nullptr;
    }
    return false;
}
} // namespace

AIStack::AIStack()
    : iFlags(0), pCurrentInstance(nullptr), pScriptAPI(nullptr), pNativeAPI(nullptr), iHandleCount(0), iHandleBase(0),
      iBucketShift(64), iIndexed(0), iCallSerial(1)
{
    Reinit();
}

AIStack::~AIStack()
{
    UnregisterAllAIModels();
    UnregisterAllAPIPackages();
    UnregisterAllAPIFunctions();
    UnregisterAllAPIConstants();
    UnregisterAllNativePlugins();
    ClearTemporaryHandles();
    ReleasePages(0);
}

//------------------------------------------------------------------------------
// Temporary handles
//------------------------------------------------------------------------------
uint32 AIStack::CreateTemporaryHandle(uint32 iKind, void* pPointer, bool bOwned)
{
    iKind &= 0xFF;
    if (!bOwned && pPointer)
    {
        if (const uint32 iPosition = FindIndexedHandle(iKind, pPointer)) return iHandleBase + iPosition;
    }
    // A table that starts empty may start its values again from the bottom
    // when the top is near; a full window cannot take one more.
    if ((uint64)iHandleBase + iHandleCount + 1 >= kHandleValueLimit)
    {
        if (iHandleCount) return kInvalidHandle;
        iHandleBase = 0;
        // The heads ended calls left would read as values of this one.
        if (aBuckets.GetCount()) memset(aBuckets.GetItems(), 0, (size_t)aBuckets.GetCount() * sizeof(uint32));
    }
    if ((iHandleCount >> kPageShift) >= aPages.GetCount())
    {
        HandlePage* pPage = nullptr;
        if (!QEL_ALLOC(pPage, false, 11)) return kInvalidHandle;
        if (aPages.Add(pPage) < 0)
        {
            Memory::Free(pPage, false);
            return kInvalidHandle;
        }
    }
    const uint32 i = iHandleCount++;
    HandlePage& oPage = *aPages[i >> kPageShift];
    oPage.aPointers[i & kPageMask] = pPointer;
    oPage.aNext[i & kPageMask] = bOwned ? kOwnedEntry : 0;
    oPage.aKinds[i & kPageMask] = (uint8)iKind;
    if (bOwned) iFlags |= kFlagOwnedHandles;
    else if (pPointer && !IndexHandle(iHandleCount)) iFlags |= kFlagUnindexed;
    return iHandleBase + iHandleCount;
}

uint32 AIStack::FindIndexedHandle(uint32 iKind, const void* pPointer) const
{
    if (!iIndexed) return 0;
    for (uint32 iPosition = GetHeadPosition(GetBucket(pPointer)); iPosition;)
    {
        const uint32 i = iPosition - 1;
        const HandlePage& oPage = *aPages[i >> kPageShift];
        if (oPage.aPointers[i & kPageMask] == pPointer && oPage.aKinds[i & kPageMask] == iKind) return iPosition;
        iPosition = oPage.aNext[i & kPageMask];
    }
    return 0;
}

bool AIStack::IndexHandle(uint32 iPosition)
{
    // Two entries a bucket on average at most.
    if ((uint64)iIndexed >= (uint64)aBuckets.GetCount() * 2) GrowIndex(iPosition);
    if (!aBuckets.GetCount()) return false;
    const uint32 i = iPosition - 1;
    HandlePage& oPage = *aPages[i >> kPageShift];
    const uint32 iBucket = GetBucket(oPage.aPointers[i & kPageMask]);
    oPage.aNext[i & kPageMask] = GetHeadPosition(iBucket);
    aBuckets[iBucket] = iHandleBase + iPosition;
    iIndexed++;
    return true;
}

void AIStack::GrowIndex(uint32 iPositionLimit)
{
    const uint32 iCount = aBuckets.GetCount() ? aBuckets.GetCount() * 2 : kFirstBucketCount;
    Array<uint32, 11> aLarger;
    if (iCount <= aBuckets.GetCount() || !aLarger.Reserve(iCount) || aLarger.AddEmpty(iCount, false) < 0) return;
    memset(aLarger.GetItems(), 0, (size_t)iCount * sizeof(uint32));
    aLarger.SwapWith(aBuckets);
    iBucketShift = 64 - (uint32)__builtin_ctz(iCount);
    // The entries whose thing went are left out.
    iIndexed = 0;
    for (uint32 i = 0; i + 1 < iPositionLimit; i++)
    {
        HandlePage& oPage = *aPages[i >> kPageShift];
        const void* pPointer = oPage.aPointers[i & kPageMask];
        if (!pPointer || oPage.aNext[i & kPageMask] == kOwnedEntry) continue;
        const uint32 iBucket = GetBucket(pPointer);
        oPage.aNext[i & kPageMask] = GetHeadPosition(iBucket);
        aBuckets[iBucket] = iHandleBase + i + 1;
        iIndexed++;
    }
}

void AIStack::ReleasePages(uint32 iKept)
{
    while (aPages.GetCount() > iKept)
    {
        Memory::Free(aPages.GetLast(), false);
        aPages.RemoveLast();
    }
    aPages.FreeExtra();
}

void AIStack::ClearTemporaryHandles()
{
    // From here on no handle of the ending call is looked for: what the
    // owned containers free on their way needs no invalidation.
    iFlags |= kFlagClearing;
    if (++iCallSerial == 0) iCallSerial = 1;
    if (iFlags & kFlagOwnedHandles)
    {
        // The documents freed here take their handles along: nobody needs to
        // hear of their nodes one by one.
        const XMLNode::ReleaseHook pXMLHook = XMLNode::GetReleaseHook();
        XMLNode::SetReleaseHook(nullptr);
        for (uint32 i = 0; i < iHandleCount; i++)
        {
            HandlePage& oPage = *aPages[i >> kPageShift];
            void*& pPointer = oPage.aPointers[i & kPageMask];
            if (oPage.aNext[i & kPageMask] != kOwnedEntry || !pPointer) continue;
            switch (oPage.aKinds[i & kPageMask])
            {
            case kHandleTable:
            {
                // Items are set to nil as the array destroys them.
                AIVariableArray* pTable = static_cast<AIVariableArray*>(pPointer);
                Memory::Free(pTable);
                break;
            }
            case kHandleHashTable:
            {
                AIVariableHashTable* pHashTable = static_cast<AIVariableHashTable*>(pPointer);
                Memory::Free(pHashTable);
                break;
            }
            case kHandleXMLObject:
            {
                XMLObject* pXML = static_cast<XMLObject*>(pPointer);
                Memory::Free(pXML);
                break;
            }
            default:
                break;
            }
            pPointer = nullptr;
        }
        XMLNode::SetReleaseHook(pXMLHook);
        iFlags &= ~kFlagOwnedHandles;
    }
    // The values handed out in this call are never valid again, and the
    // buckets' heads all read as empty from here on.
    iHandleBase += iHandleCount;
    iHandleCount = 0;
    iIndexed = 0;
    iFlags &= ~kFlagUnindexed;
    if (aPages.GetCount() > kKeptHandleCapacity / kPageSize) ReleasePages(1);
    if (aBuckets.GetCount() > kKeptBucketCount) aBuckets.RemoveAll(true, false);
    iFlags &= ~kFlagClearing;
}

void* AIStack::GetTemporaryHandlePointer(const QelX::AIVariable& oValue, uint8 iKind) const
{
    return oValue.iType == QelX::AIVariable::kTypeHandle ? GetTemporaryHandlePointer(oValue.iHandle, iKind)
                                                         : nullptr;
}

void AIStack::InvalidateTemporaryHandles(const void* pPointer)
{
    if (!pPointer || (iFlags & kFlagClearing)) return;
    if (iFlags & kFlagUnindexed)
    {
        for (uint32 i = 0; i < iHandleCount; i++)
        {
            HandlePage& oPage = *aPages[i >> kPageShift];
            if (oPage.aPointers[i & kPageMask] == pPointer && oPage.aNext[i & kPageMask] != kOwnedEntry)
                oPage.aPointers[i & kPageMask] = nullptr;
        }
        return;
    }
    // Every borrowed entry naming the thing, whatever its kind, is in the
    // bucket of its address.
    if (!iIndexed) return;
    for (uint32 iPosition = GetHeadPosition(GetBucket(pPointer)); iPosition;)
    {
        const uint32 i = iPosition - 1;
        HandlePage& oPage = *aPages[i >> kPageShift];
        if (oPage.aPointers[i & kPageMask] == pPointer) oPage.aPointers[i & kPageMask] = nullptr;
        iPosition = oPage.aNext[i & kPageMask];
    }
}

void AIStack::InvalidateCurrentGameHandles(const void* pPointer)
{
    const Kernel* pKernel = Kernel::GetInstance();
    if (!pPointer || !Thread::IsSameThread(Thread::GetCallingThreadID(), pKernel->GetMainThreadID())) return;
    const Game* pGame = pKernel->GetCurrentGame();
    AIStack* pStack = pGame ? pGame->GetAIStack() : nullptr;
    if (pStack && pStack->iHandleCount) pStack->InvalidateTemporaryHandles(pPointer);
}

void AIStack::Reset()
{
    pCurrentInstance = nullptr;
    ClearTemporaryHandles();
}

//------------------------------------------------------------------------------
// Script and native API
//------------------------------------------------------------------------------
bool AIStack::LoadScriptAPI(ScriptAPI*)
{
    return false;
}

bool AIStack::LoadNativeAPI(QelX::AIEngineAPI* pAPI)
{
    if (!pAPI || pAPI == QelX::__pQelXEAPIMI) return false;
    if (!RegisterNativeAPICallbacks(pAPI)) return false;
    pNativeAPI = pAPI;
    QelX::__pQelXEAPIMI = pAPI;
    return true;
}

bool AIStack::Reinit()
{
    UnregisterAllAIModels();
    UnregisterAllAPIPackages();
    UnregisterAllAPIFunctions();
    UnregisterAllAPIConstants();
    UnregisterAllNativePluginsAPIPackages();
    // A recorded native API that is still current is refused here, so its
    // callbacks are not registered twice.
    if (pNativeAPI) LoadNativeAPI(pNativeAPI);
    Log::Message(kLogDebug, "Registered scripting packages");
    RegisterAllNativePluginsAPIPackages();
    CallGC(false);
    return true;
}

bool AIStack::CallFunction(const Array<String, 11>&, const char*, const char*, uint8, const AIVariable*)
{
    return false;
}

//------------------------------------------------------------------------------
// AI models
//------------------------------------------------------------------------------
bool AIStack::RegisterAIModel(AIModel* pModel)
{
    if (!pModel) return false;
    if (!HasCompiledCounterpart(pModel) || oModels.Contains(pModel))
    {
        Log::WarningF(kLogScripting, "Failed Registering AIModel '%s'", pModel->GetName().GetBuffer());
        return false;
    }
    if (!oModels.Add(pModel, pModel))
    {
        Log::WarningF(kLogScripting, "Failed Registering AIModel '%s'", pModel->GetName().GetBuffer());
        return false;
    }
    pModel->AddRef();
    Log::MessageF(kLogDebug, "Registered AIModel '%s'", pModel->GetName().GetBuffer());
    return true;
}

void AIStack::UnregisterAIModel(AIModel* pModel)
{
    uint32 i;
    if (!pModel || !oModels.SearchIndex(pModel, i)) return;
    oModels.RemoveAt(i);
    Log::MessageF(kLogDebug, "Unregistered AIModel '%s'", pModel->GetName().GetBuffer());
    pModel->Release();
}

void AIStack::UnregisterAllAIModels()
{
    while (oModels.GetCount()) UnregisterAIModel(oModels.GetAt(0));
    oStrings.RemoveAll(false);
    Log::Message(kLogDebug, "Unregistered all AIModels");
}

//------------------------------------------------------------------------------
// Native plug-ins
//------------------------------------------------------------------------------
bool AIStack::RegisterNativePlugin(QelX::Plugin* pPlugin)
{
    if (!pPlugin || aPlugins.Contains(pPlugin)) return false;
    if (aPlugins.Add(pPlugin) < 0) return false;
    if (!RegisterNativePluginAPIPackages(pPlugin)) return false;
    QelX::AIEngineAPI* pAPI = pPlugin->GetAIEngineAPI();
    return pAPI ? RegisterNativeAPICallbacks(pAPI) : true;
}

void AIStack::UnregisterAllNativePlugins()
{
    aPlugins.RemoveAll(false);
    aPluginFunctions.RemoveAll(false);
    aPluginConstants.RemoveAll(false);
}

void AIStack::UnregisterAllNativePluginsAPIPackages()
{
    aPluginFunctions.RemoveAll(false);
    aPluginConstants.RemoveAll(false);
}

bool AIStack::RegisterNativePluginAPIPackages(QelX::Plugin* pPlugin)
{
    // The packages are asked for and nothing of them is kept: their
    // functions are reached through the plug-in's own table.
    return pPlugin && QelX::RegisterDynamicallyLinkedPlugin(pPlugin);
}

bool AIStack::RegisterAllNativePluginsAPIPackages()
{
    bool bAll = true;
    for (uint32 i = 0; i < aPlugins.GetCount(); i++)
        bAll = RegisterNativePluginAPIPackages(aPlugins[i]) && bAll;
    return bAll;
}

} // namespace EngineCore
} // namespace Torvane
