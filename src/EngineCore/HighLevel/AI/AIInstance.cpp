//------------------------------------------------------------------------------
// AI instances.
//
//   Lookups           names found in the model's sorted tables without copies
//   Lifecycle         model, initialisation, frames, activation, reinit
//   Calls             the call bracket, handlers, state bodies, state changes
//   Variables         rebuilding, saved values and their file form
//   Running stack
//
// Performance: the per-frame path allocates nothing. Names are looked up as
// borrowed characters, the argument slots live on the stack, and the running
// stack keeps its capacity between calls.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIInstance.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

// Runs a model's handlers and state bodies for one owner, as compiled native procedures where they
// exist and through the AI stack's CallFunction otherwise. RunHandler and CallStateBody bracket
// the body with CallBegin and CallEnd, which keep a running stack shared by all instances and
// point the AI stack at the instance being run. A handler may remove the very instance it runs in,
// so Destroy only marks an instance that is in a call, and its memory goes when the outermost call
// returns. Live variables are parallel to the model's variable table and start from saved values
// or the model's initial ones.
AIInstance* AIInstance::aRunningInstances[kMaxRunningDepth];
// Also the index of the next free slot; pointers left in slots from here on are stale and not
// read.
uint32 AIInstance::iRunningInstanceCount = 0;

// Counts a public call; the outermost one to return destroys an instance
// removed meanwhile. Nothing may touch the instance after the guard ends.
class AIInstance::Guard
{
public:
    // Guards nest: a handler that changes state raises the depth again, and only the return to 0
    // can free the instance.
    explicit Guard(AIInstance* p) : pInstance(p) { pInstance->iCallDepth++; }
    ~Guard()
    {
        if (--pInstance->iCallDepth == 0 && (pInstance->iFlags & kFlagRemovalPending))
        {
            AIInstance* p = pInstance;
            Memory::Free(p);
        }
    }

private:
    AIInstance* pInstance;
};

//------------------------------------------------------------------------------
// Lookups
//------------------------------------------------------------------------------
namespace
{
// The name must end in a null character, as strlen measures it. iIndex is to be used only when the
// result is true.
template <typename Table>
bool FindName(const Table& oTable, const ConstString& oName, uint32& iIndex)
{
    const char* pName = oName.GetBuffer();
    return oTable.SearchIndexOfText(pName, (uint32)strlen(pName), iIndex);
}

// Null without a current game or without its stack. Callers ask again after running a handler
// instead of keeping the pointer.
AIStack* CurrentAIStack()
{
    Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    return pGame ? pGame->GetAIStack() : nullptr;
}

// Indexed by StateBody, as are kBodyEmptyFlags and the choice in NativeBody: 0 enter, 1 loop, 2
// leave. The three must keep the same order.
const char* const kBodySuffixes[] = {"_onEnter", "_onLoop", "_onLeave"};
const uint8 kBodyEmptyFlags[] = {AIState::kFlagOnEnterEmpty, AIState::kFlagOnLoopEmpty,
                                 AIState::kFlagOnLeaveEmpty};

void* NativeBody(const AIState& oState, uint32 iBody)
{
    return iBody == 0 ? oState.pOnEnterNative : iBody == 1 ? oState.pOnLoopNative : oState.pOnLeaveNative;
}

// pProc is the address of a pointer to member function, not of the code itself, because such a
// pointer need not fit in a void*. Both callers ignore the procedure's result.
int CallNativeProc(QelX::AIModel* pObject, void* pProc, int iCount, const QelX::AIVariable* pArguments)
{
    const QelX::AINativeProc& rProc = *static_cast<const QelX::AINativeProc*>(pProc);
    return (pObject->*rProc)(iCount, pArguments, nullptr);
}
} // namespace

//------------------------------------------------------------------------------
// Lifecycle
//------------------------------------------------------------------------------
AIInstance::AIInstance()
    : iFlags(kFlagEnabled), pModel(nullptr), pOwnerObject(nullptr), pOwnerUser(nullptr), iCurrentState(-1),
      pCompiledObject(nullptr), iCallDepth(0)
{
}

void AIInstance::Clear()
{
    delete pCompiledObject;
    pCompiledObject = nullptr;
    // Gives up the model's reference and instance count, and empties the live variables by
    // rebuilding them without a model.
    SetModel(nullptr);
    oSavedValues.RemoveAll(true);
}

void AIInstance::Destroy(AIInstance* p)
{
    if (!p) return;
    if (p->iCallDepth)
    {
        // The removed instance no longer speaks for its owner, which may be
        // on its way out too.
        p->iFlags |= kFlagRemovalPending;
        // With the owner cleared, the rest of the running call sees none; Initialize, for one,
        // sends no onActivate then.
        p->pOwnerObject = nullptr;
        p->pOwnerUser = nullptr;
        return;
    }
    Memory::Free(p);
}

bool AIInstance::HasEnabledHandler(const char* pHandler) const
{
    const AIModel::Handler* pEntry = pModel && pHandler ? pModel->GetHandler(String(pHandler)) : nullptr;
    return pEntry && !pEntry->IsDisabled();
}

void AIInstance::SetModel(AIModel* p)
{
    // Setting the same model again changes nothing: state, variables and compiled object stay.
    if (p == pModel) return;
    // The compiled object is of the old model's class.
    delete pCompiledObject;
    pCompiledObject = nullptr;
    // The model counts its instances: it refuses to reload under them.
    if (pModel)
    {
        // Before Release, which may give up the last reference to the model.
        pModel->RemoveInstance();
        pModel->Release();
    }
    pModel = p;
    // The old index refers to the old model's state table.
    iCurrentState = -1;
    if (pModel)
    {
        pModel->AddRef();
        pModel->AddInstance();
        uint32 i;
        // A model that names an initial state missing from its table leaves the index at -1.
        if (!pModel->GetInitialState().IsEmpty() &&
            pModel->GetStates().SearchIndex(pModel->GetInitialState(), i))
            iCurrentState = (int32)i;
    }
    // Runs for a null model too, which leaves no live variables.
    RebuildVariablesMapping();
}

const String* AIInstance::GetCurrentStateName() const
{
    // The upper bound matters as well as -1, as the index is only a position in the model's table.
    // The returned pointer is into that table and is not the caller's to keep.
    if (!pModel || iCurrentState < 0 || (uint32)iCurrentState >= pModel->GetStates().GetCount()) return nullptr;
    return &pModel->GetStates().GetKeyAt((uint32)iCurrentState);
}

void AIInstance::SendEngineEvent(const char* pName)
{
    if (!pModel) return;
    uint32 i;
    const ConstString oName(pName);
    if (!FindName(pModel->GetHandlers(), oName, i)) return;
    const AIHandler& oHandler = pModel->GetHandlers().GetAt(i);
    // Custom handlers are not the engine's to send, and an empty one is skipped to save the whole
    // call bracket on every frame.
    if (oHandler.IsCustom() || oHandler.IsEmpty()) return;
    CallHandler(oName, 0, nullptr);
}

bool AIInstance::Initialize()
{
    if (IsInitialized()) return true;
    Guard oGuard(this);
    // Set before any handler runs: RunHandler initialises on demand, so onInit would otherwise
    // start Initialize again without end.
    iFlags |= kFlagInitialized;
    // Reinit keeps the compiled object, so a second initialisation uses the one that is there.
    if (pModel && pModel->GetCreateInstanceProcedure() && !pCompiledObject)
    {
        QelX::AICreateInstanceProc pCreate =
            reinterpret_cast<QelX::AICreateInstanceProc>(pModel->GetCreateInstanceProcedure());
        pCompiledObject = pCreate();
    }
    // Left from before a Reinit: the state is left before starting again.
    if (const String* pState = GetCurrentStateName())
    {
        const AIState& oState = pModel->GetStates().GetAt((uint32)iCurrentState);
        if (!pModel->GetInitialState().IsEmpty() && !(oState.iFlags & AIState::kFlagOnLeaveEmpty))
            CallStateOnLeave(ConstString(pState->GetBuffer(), pState->GetLength()));
    }
    // ChangeState does nothing for a state that is current already; with the old index kept, the
    // initial state would not be entered again after a Reinit.
    iCurrentState = -1;
    // The handlers above may have removed this instance. The guard keeps its memory until return,
    // but no further event may be sent, hence the same test after each step.
    if (iFlags & kFlagRemovalPending) return true;
    SendEngineEvent("onInit");
    if (iFlags & kFlagRemovalPending) return true;
    // An instance owned by a user alone gets onInit without onActivate.
    if (pOwnerObject) SendEngineEvent("onActivate");
    if (iFlags & kFlagRemovalPending) return true;
    if (pModel && !pModel->GetInitialState().IsEmpty())
    {
        const String& s = pModel->GetInitialState();
        CallState(ConstString(s.GetBuffer(), s.GetLength()));
    }
    return true;
}

bool AIInstance::RunOneFrame()
{
    Guard oGuard(this);
    if (iFlags & kFlagRemovalPending) return true;
    if (!IsInitialized())
    {
        // The first frame only initialises; onEnterFrame and onLoop start with the next one.
        Initialize();
        return true;
    }
    // If this handler changes state from A to B, B's onLoop runs in this same frame.
    SendEngineEvent("onEnterFrame");
    if (iFlags & kFlagRemovalPending) return true;
    // Read after onEnterFrame, which may have changed it.
    if (const String* pState = GetCurrentStateName())
    {
        const AIState& oState = pModel->GetStates().GetAt((uint32)iCurrentState);
        if (!(oState.iFlags & AIState::kFlagOnLoopEmpty))
            CallStateOnLoop(ConstString(pState->GetBuffer(), pState->GetLength()));
    }
    return true;
}

bool AIInstance::OnObjectActivate()
{
    Guard oGuard(this);
    if (iFlags & kFlagRemovalPending) return true;
    // Initialize sends onActivate itself, so returning here keeps it from being sent twice.
    if (!IsInitialized()) return Initialize();
    SendEngineEvent("onActivate");
    return true;
}

void AIInstance::OnObjectDeactivate()
{
    Guard oGuard(this);
    // An instance not yet initialised is not initialised just to be told that its owner
    // deactivates.
    if ((iFlags & kFlagRemovalPending) || !IsInitialized()) return;
    SendEngineEvent("onDeactivate");
}

bool AIInstance::Reinit()
{
    // Variables go back to their saved or initial values at once, while onInit waits for the next
    // frame, activation or handler call.
    RebuildVariablesMapping();
    // The current state is kept on purpose: Initialize still has to run its onLeave.
    iFlags &= ~(uint32)kFlagInitialized;
    return true;
}

bool AIInstance::Copy(const AIInstance* pOther)
{
    if (!pOther) return false;
    if (pOther == this) return true;
    // Replaces the saved values only; the live variables take them up at the next
    // RebuildVariablesMapping, for instance through Reinit.
    oSavedValues.RemoveAll(false);
    for (uint32 i = 0; i < pOther->oSavedValues.GetCount(); i++)
        oSavedValues.Add(pOther->oSavedValues.GetKeyAt(i), pOther->oSavedValues.GetAt(i));
    return true;
}

//------------------------------------------------------------------------------
// Calls
//------------------------------------------------------------------------------
bool AIInstance::CallBegin()
{
    Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    // After a false result nothing has been pushed or counted, so the caller must not call
    // CallEnd.
    if (!pGame) return false;
    // Comes before the depth is raised, so a call refused for nesting leaves the depth balanced.
    if (!PushRunningInstance(this)) return false;
    iCallDepth++;
    if (AIStack* pStack = pGame->GetAIStack())
    {
        // Refused for a model without compiled class; asked again next call.
        if (pModel && !pStack->IsAIModelRegistered(pModel)) pStack->RegisterAIModel(pModel);
        pStack->SetupAIInstance(this);
    }
    return true;
}

// Undoes CallBegin. When A's handler has called B, B's end sets the AI stack up for A again; A's
// own end finds the running stack empty and resets the AI stack.
void AIInstance::CallEnd()
{
    PopRunningInstance();
    if (AIStack* pStack = CurrentAIStack())
    {
        if (iRunningInstanceCount == 0) pStack->Reset();
        else pStack->SetupAIInstance(GetRunningInstance());
    }
    // In RunHandler and CallStateBody the guard holds a count of its own, so the depth stays above
    // 0 here and the guard frees the instance. The free below serves a bracket used without a
    // guard.
    if (iCallDepth && --iCallDepth == 0 && (iFlags & kFlagRemovalPending))
    {
        AIInstance* p = this;
        Memory::Free(p);
    }
}

// True means a native procedure was called, whatever it returned. False lets RunHandler try the
// script function. The caller must have opened the call bracket.
bool AIInstance::CallNativeHandler(const ConstString& oName, uint8 iArgumentCount, const AIVariable* pArguments)
{
    if (!pModel || !pCompiledObject) return false;
    uint32 i;
    if (!FindName(pModel->GetHandlers(), oName, i)) return false;
    void* pProc = pModel->GetHandlers().GetAt(i).pNative;
    if (!pProc) return false;
    // Protects aSlots, whose size is fixed; RunHandler has already cut the count to this limit.
    if (iArgumentCount > kMaxNativeArgumentCount) return false;

    QelX::AIVariable aSlots[kMaxNativeArgumentCount];
    AIStack* pStack = CurrentAIStack();
    // With a null pArguments the slots stay as constructed, though the procedure is still given
    // the full count.
    for (uint32 k = 0; k < iArgumentCount && pArguments; k++)
    {
        const AIVariable& v = pArguments[k];
        QelX::AIVariable& s = aSlots[k];
        switch (v.GetType())
        {
        case AIVariable::kTypeNumber:
            s.SetNumberValue(v.GetNumberValue());
            break;
        case AIVariable::kTypeString:
            s.SetStringValue(v.GetStringValue());
            break;
        case AIVariable::kTypeBoolean:
            s.SetBooleanValue(v.GetBooleanValue());
            break;
        case AIVariable::kTypeObject:
        {
            Object* pObject = v.GetObjectValue();
            // Scripts get objects as handles, not pointers. A null object, a missing stack or a
            // refused handle leaves the slot as constructed, so the later arguments keep their
            // positions.
            const uint32 iHandle =
                pObject && pStack ? pStack->CreateTemporaryHandle(AIStack::kHandleObject, pObject, false)
                                  : AIStack::kInvalidHandle;
            if (iHandle != AIStack::kInvalidHandle) s.SetHandleValue(iHandle);
            break;
        }
        default:
            break;
        }
    }
    CallNativeProc(pCompiledObject, pProc, iArgumentCount, aSlots);
    return true;
}

// Returns true only if a native procedure ran; the script fallback does not change the result.
bool AIInstance::RunHandler(const ConstString& oName, uint8 iArgumentCount, const AIVariable* pArguments)
{
    if (oName.IsEmpty()) return false;
    Guard oGuard(this);
    if (iFlags & kFlagRemovalPending) return false;
    if (iArgumentCount > kMaxNativeArgumentCount)
    {
        // As an immediate event does: the first ones, as many as there are
        // slots, whatever queue the call came through.
        Log::WarningF(Log::kCategoryScripting,
                      "Too many arguments for handler '%s' (%u, max %u), the rest are left out", oName.GetBuffer(),
                      (unsigned)iArgumentCount, (unsigned)kMaxNativeArgumentCount);
        iArgumentCount = (uint8)kMaxNativeArgumentCount;
    }
    // Done before CallBegin, so onInit runs in a bracket of its own and has finished before the
    // requested handler starts.
    if (!IsInitialized()) Initialize();
    if (iFlags & kFlagRemovalPending) return false;
    // Refused without a current game or at the nesting limit; the handler is then not run at all.
    if (!CallBegin()) return false;
    bool bRan = CallNativeHandler(oName, iArgumentCount, pArguments);
    if (!bRan && pModel)
    {
        if (AIStack* pStack = CurrentAIStack())
            pStack->CallFunction(pModel->GetNamespaces(), pModel->GetLuaName().GetBuffer(), oName.GetBuffer(),
                                 iArgumentCount, pArguments);
    }
    CallEnd();
    return bRan;
}

bool AIInstance::CallNativeStateBody(const ConstString& oName, StateBody eBody)
{
    if (!pModel || !pCompiledObject) return false;
    uint32 i;
    if (!FindName(pModel->GetStates(), oName, i)) return false;
    void* pProc = NativeBody(pModel->GetStates().GetAt(i), eBody);
    if (!pProc) return false;
    CallNativeProc(pCompiledObject, pProc, 0, nullptr);
    return true;
}

bool AIInstance::CallStateBody(const ConstString& oName, StateBody eBody)
{
    if (oName.IsEmpty()) return false;
    // Unlike RunHandler, this neither initialises the instance nor tests for removal: ChangeState
    // and RunOneFrame do both before they come here.
    Guard oGuard(this);
    if (!CallBegin()) return false;
    bool bRan = CallNativeStateBody(oName, eBody);
    if (!bRan && pModel)
    {
        // Only a script build would run the composed name; one too long for
        // its buffer is not tried.
        char aName[kMaxStateFunctionNameLength + 1];
        // State "Idle" with the loop body gives "Idle_onLoop". snprintf returns the length the
        // whole name needs, so a result above the limit means it was cut, and a cut name could
        // match another function.
        const int n = snprintf(aName, sizeof(aName), "%s%s", oName.GetBuffer(), kBodySuffixes[eBody]);
        AIStack* pStack = CurrentAIStack();
        if (pStack && n > 0 && (uint32)n <= kMaxStateFunctionNameLength)
            pStack->CallFunction(pModel->GetNamespaces(), pModel->GetLuaName().GetBuffer(), aName, 0, nullptr);
    }
    CallEnd();
    return bRan;
}

bool AIInstance::CallStateOnEnter(const ConstString& oName)
{
    return CallStateBody(oName, kBodyOnEnter);
}
bool AIInstance::CallStateOnLoop(const ConstString& oName)
{
    return CallStateBody(oName, kBodyOnLoop);
}
bool AIInstance::CallStateOnLeave(const ConstString& oName)
{
    return CallStateBody(oName, kBodyOnLeave);
}
// The native forms call the procedure with no guard, bracket or script fallback, so the caller
// must already be inside a call.
bool AIInstance::CallNativeStateOnEnter(const ConstString& oName)
{
    return CallNativeStateBody(oName, kBodyOnEnter);
}
bool AIInstance::CallNativeStateOnLoop(const ConstString& oName)
{
    return CallNativeStateBody(oName, kBodyOnLoop);
}
bool AIInstance::CallNativeStateOnLeave(const ConstString& oName)
{
    return CallNativeStateBody(oName, kBodyOnLeave);
}

// True also covers cases with nothing left to do, such as a state that is current already. False
// means an empty or unknown name, a removed instance or a state body that did not run natively.
bool AIInstance::ChangeState(const ConstString& oName)
{
    if (oName.IsEmpty() || !pModel) return false;
    uint32 iState;
    if (!FindName(pModel->GetStates(), oName, iState)) return false;
    Guard oGuard(this);
    if (iFlags & kFlagRemovalPending) return false;
    if (!IsInitialized())
    {
        Initialize();
        if (iFlags & kFlagRemovalPending) return true;
    }
    // Looked up again because Initialize has run handlers since, and an index must not outlive a
    // change of the table.
    if (!FindName(pModel->GetStates(), oName, iState)) return true;
    // Initialize may just have entered this very state; entering it twice would repeat its
    // onEnter.
    if ((int32)iState == iCurrentState) return true;
    if (const String* pOld = GetCurrentStateName())
    {
        const AIState& oOld = pModel->GetStates().GetAt((uint32)iCurrentState);
        // An onLeave flagged empty is passed over. One that should run but does not stops the
        // change, and the old state stays current.
        if (!(oOld.iFlags & AIState::kFlagOnLeaveEmpty) &&
            !CallStateOnLeave(ConstString(pOld->GetBuffer(), pOld->GetLength())))
            return false;
    }
    // Set before onEnter, so that the body sees the new state as current and a change made inside
    // it leaves from there.
    iCurrentState = (int32)iState;
    if (iFlags & kFlagRemovalPending) return true;
    if (!(pModel->GetStates().GetAt(iState).iFlags & kBodyEmptyFlags[kBodyOnEnter]))
        return CallStateOnEnter(oName);
    return true;
}

//------------------------------------------------------------------------------
// Variables
//------------------------------------------------------------------------------
AIVariable* AIInstance::FindVariable(const ConstString& oName)
{
    if (!pModel) return nullptr;
    uint32 i;
    // aVariables has the order of the model's table, so one index serves both. The bound covers a
    // rebuild that stopped early.
    if (!FindName(pModel->GetVariables(), oName, i) || i >= aVariables.GetCount()) return nullptr;
    return &aVariables[i];
}

bool AIInstance::RebuildVariablesMapping()
{
    aVariables.RemoveAll(false, true);
    if (!pModel) return true;
    AIModel::VariableTable& oTemplates = pModel->GetVariables();
    aVariables.Reserve(oTemplates.GetCount());
    for (uint32 i = 0; i < oTemplates.GetCount(); i++)
    {
        // A saved value takes precedence over the model's initial one, matched by variable name.
        const AIVariable* pSaved = oSavedValues.Get(oTemplates.GetKeyAt(i));
        // Stopping keeps the entries made so far aligned with the table; going on after a failure
        // would shift the later ones.
        if (aVariables.AddEmpty(1, true) < 0) break;
        aVariables[aVariables.GetCount() - 1] = pSaved ? *pSaved : oTemplates.GetAt(i).oInitValue;
    }
    return true;
}

void AIInstance::InvalidateObjectReferences(const Object* pObject)
{
    for (uint32 i = 0; i < aVariables.GetCount(); i++) aVariables[i].InvalidateObjectReferences(pObject);
}

bool AIInstance::Save(File& oFile) const
{
    const uint32 n = oSavedValues.GetCount();
    // The count is a single byte: 256 would be written as 0 and the reader would miss every value.
    if (n > 255) return false;
    oFile << (uint8)n;
    for (uint32 i = 0; i < n; i++)
    {
        oFile << oSavedValues.GetKeyAt(i);
        oSavedValues.GetAt(i).Save(oFile);
    }
    return true;
}

bool AIInstance::Load(File& oFile, uint8 iVersion)
{
    // Each group has its own count byte. Reading one group of an older section would lose the
    // values of the second; both go into the same table here.
    const uint32 iGroups = iVersion <= 2 ? 2 : 1;
    for (uint32 g = 0; g < iGroups; g++)
    {
        uint8 n = 0;
        oFile >> n;
        for (uint32 k = 0; k < n; k++)
        {
            String sName;
            AIVariable oValue;
            oFile >> sName;
            // Read before the name is checked, so that a skipped value is still consumed and the
            // next name is read from the right place.
            oValue.Load(oFile);
            // A variable removed from the model since the save: its value
            // goes, the others still load.
            if (!pModel || !pModel->GetVariables().Contains(sName))
            {
                Log::WarningF(Log::kCategoryLoadSave,
                              "Saved value of '%s' skipped: AI model '%s' has no such variable",
                              sName.GetBuffer(), pModel ? pModel->GetName().GetBuffer() : "");
                continue;
            }
            // The first value of a name wins, across both groups and over a value held before the
            // load.
            if (oSavedValues.Contains(sName)) continue;
            oSavedValues.Add(sName, oValue);
        }
    }
    return true;
}

//------------------------------------------------------------------------------
// Running stack
//------------------------------------------------------------------------------
AIInstance* AIInstance::GetRunningInstance()
{
    // The innermost call's instance, which CallEnd uses to give the AI stack back to the caller.
    return iRunningInstanceCount ? aRunningInstances[iRunningInstanceCount - 1] : nullptr;
}

bool AIInstance::IsOnRunningStack(const AIInstance* p)
{
    // The whole stack is searched, so an instance waiting on a nested call is found too; a null p
    // gives false.
    for (uint32 i = 0; p && i < iRunningInstanceCount; i++)
        if (aRunningInstances[i] == p) return true;
    return false;
}

bool AIInstance::PushRunningInstance(AIInstance* p)
{
    if (!p) return false;
    // Guards the fixed array. The refusal makes CallBegin fail, so runaway recursion between
    // handlers ends with a warning and a call that is not made.
    if (iRunningInstanceCount >= kMaxRunningDepth)
    {
        Log::WarningF(Log::kCategoryScripting, "AI calls nested more than %u deep, call refused",
                      (unsigned)kMaxRunningDepth);
        return false;
    }
    aRunningInstances[iRunningInstanceCount++] = p;
    return true;
}

void AIInstance::PopRunningInstance()
{
    // A pop on an empty stack does nothing, which keeps the unsigned count from wrapping.
    if (iRunningInstanceCount) iRunningInstanceCount--;
}

} // namespace EngineCore
} // namespace Torvane
