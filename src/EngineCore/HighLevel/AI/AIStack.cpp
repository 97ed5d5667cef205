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

// A table left larger than this by a call gives its memory back when the
// call ends: one large document read keeps nothing for the calls after it.
const uint32 kKeptHandleCapacity = 65536;
const uint32 kFirstIndexSize = 64;

uint32 IndexHash(uint32 iKind, const void* pPointer)
{
    const uint64 x = ((uint64)(uintptr_t)pPointer ^ ((uint64)iKind << 56)) * 0x9E3779B97F4A7C15ull;
    return (uint32)(x >> 32);
}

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
    : iFlags(0), pCurrentInstance(nullptr), pScriptAPI(nullptr), pNativeAPI(nullptr), iHandleBase(0),
      iIndexUsed(0), iIndexGeneration(1), iCallSerial(1)
{
    memset(aIndexedKinds, 0, sizeof(aIndexedKinds));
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
    // Members free their storage in reverse order: the handle table last
    // but for the fields before it.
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
    if ((uint64)iHandleBase + aHandles.GetCount() + 1 >= kHandleValueLimit)
    {
        if (aHandles.GetCount()) return kInvalidHandle;
        iHandleBase = 0;
    }
    Handle oHandle;
    oHandle.iKind = iKind | (bOwned ? (uint32)kHandleOwned : 0u);
    oHandle.pPointer = pPointer;
    if (aHandles.Add(oHandle) < 0) return kInvalidHandle;
    if (bOwned) iFlags |= kFlagOwnedHandles;
    else if (pPointer && !IndexHandle(aHandles.GetCount())) iFlags |= kFlagUnindexed;
    return iHandleBase + aHandles.GetCount();
}

uint32 AIStack::FindIndexedHandle(uint32 iKind, const void* pPointer) const
{
    if (!iIndexUsed) return 0;
    const uint32 iMask = aIndex.GetCount() - 1;
    for (uint32 i = IndexHash(iKind, pPointer) & iMask;; i = (i + 1) & iMask)
    {
        const IndexSlot& oSlot = aIndex[i];
        if (oSlot.iGeneration != iIndexGeneration) return 0;
        const Handle& oHandle = aHandles[oSlot.iPosition - 1];
        if (oHandle.pPointer == pPointer && oHandle.iKind == iKind) return oSlot.iPosition;
    }
}

bool AIStack::IndexHandle(uint32 iPosition)
{
    if ((uint64)(iIndexUsed + 1) * 2 > aIndex.GetCount())
    {
        // Twice the slots; the entries whose thing went are left behind.
        const uint32 iSize = aIndex.GetCount() ? aIndex.GetCount() * 2 : kFirstIndexSize;
        Array<IndexSlot, 11> aLarger;
        if (iSize < aIndex.GetCount() || !aLarger.Reserve(iSize) || aLarger.AddEmpty(iSize, false) < 0) return false;
        memset(static_cast<void*>(aLarger.GetItems()), 0, (size_t)iSize * sizeof(IndexSlot));
        aLarger.SwapWith(aIndex);
        const uint32 iFormerGeneration = iIndexGeneration;
        iIndexGeneration = 1;
        iIndexUsed = 0;
        for (uint32 i = 0; i < aLarger.GetCount(); i++)
        {
            const IndexSlot& oSlot = aLarger[i];
            if (oSlot.iGeneration == iFormerGeneration && aHandles[oSlot.iPosition - 1].pPointer)
                IndexHandle(oSlot.iPosition);
        }
    }
    const Handle& oHandle = aHandles[iPosition - 1];
    const uint32 iMask = aIndex.GetCount() - 1;
    uint32 i = IndexHash(oHandle.iKind, oHandle.pPointer) & iMask;
    while (aIndex[i].iGeneration == iIndexGeneration) i = (i + 1) & iMask;
    aIndex[i].iPosition = iPosition;
    aIndex[i].iGeneration = iIndexGeneration;
    iIndexUsed++;
    aIndexedKinds[oHandle.iKind >> 5] |= 1u << (oHandle.iKind & 31);
    return true;
}

void AIStack::ClearIndex()
{
    iIndexUsed = 0;
    memset(aIndexedKinds, 0, sizeof(aIndexedKinds));
    iFlags &= ~kFlagUnindexed;
    if (++iIndexGeneration != 0) return;
    // Once in four billion calls: every slot could read as in use again.
    if (aIndex.GetCount())
        memset(static_cast<void*>(aIndex.GetItems()), 0, (size_t)aIndex.GetCount() * sizeof(IndexSlot));
    iIndexGeneration = 1;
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
        for (uint32 i = 0; i < aHandles.GetCount(); i++)
        {
            Handle& oHandle = aHandles[i];
            if (!(oHandle.iKind & kHandleOwned) || !oHandle.pPointer) continue;
            switch (oHandle.iKind & 0xFF)
            {
            case kHandleTable:
            {
                // Items are set to nil as the array destroys them.
                AIVariableArray* pTable = static_cast<AIVariableArray*>(oHandle.pPointer);
                Memory::Free(pTable);
                break;
            }
            case kHandleHashTable:
            {
                AIVariableHashTable* pHashTable = static_cast<AIVariableHashTable*>(oHandle.pPointer);
                Memory::Free(pHashTable);
                break;
            }
            case kHandleXMLObject:
            {
                XMLObject* pXML = static_cast<XMLObject*>(oHandle.pPointer);
                Memory::Free(pXML);
                break;
            }
            default:
                break;
            }
            oHandle.pPointer = nullptr;
        }
        XMLNode::SetReleaseHook(pXMLHook);
        iFlags &= ~kFlagOwnedHandles;
    }
    // The values handed out in this call are never valid again.
    iHandleBase += aHandles.GetCount();
    const bool bRelease = aHandles.GetCapacity() > kKeptHandleCapacity;
    aHandles.RemoveAll(bRelease, true);
    ClearIndex();
    if (bRelease) aIndex.RemoveAll(true, false);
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
        for (uint32 i = 0; i < aHandles.GetCount(); i++)
        {
            Handle& oHandle = aHandles[i];
            if (oHandle.pPointer == pPointer && !(oHandle.iKind & kHandleOwned)) oHandle.pPointer = nullptr;
        }
        return;
    }
    // Each kind has at most one live borrowed entry for the thing.
    for (uint32 iWord = 0; iWord < 8; iWord++)
    {
        for (uint32 iBits = aIndexedKinds[iWord]; iBits; iBits &= iBits - 1)
        {
            const uint32 iKind = iWord * 32 + (uint32)__builtin_ctz(iBits);
            if (const uint32 iPosition = FindIndexedHandle(iKind, pPointer))
                aHandles[iPosition - 1].pPointer = nullptr;
        }
    }
}

void AIStack::InvalidateCurrentGameHandles(const void* pPointer)
{
    const Kernel* pKernel = Kernel::GetInstance();
    if (!pPointer || !Thread::IsSameThread(Thread::GetCallingThreadID(), pKernel->GetMainThreadID())) return;
    const Game* pGame = pKernel->GetCurrentGame();
    AIStack* pStack = pGame ? pGame->GetAIStack() : nullptr;
    if (pStack && pStack->aHandles.GetCount()) pStack->InvalidateTemporaryHandles(pPointer);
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
