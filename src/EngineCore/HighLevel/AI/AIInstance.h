//------------------------------------------------------------------------------
// An instance of an AI model on an object or a player: its own copy of the
// model's variables, the values saved with its owner, its current state, the
// object of the compiled class its procedures run on, and every call into the
// model (initialisation, frames, handlers, state changes).
//
// While an instance executes it sits on the static running-instance stack:
// the ai bindings serve the top one, and the game's AI stack keeps its
// temporary handles until the outermost call ends. Calls nest.
//
// Removal during a call. A handler may remove its own instance (or its model
// from its owner) or destroy its owner: the instance is then only marked, and
// the outermost of its calls destroys it on return, so no frame of the C++
// stack above it reads freed memory.
//
// The calls the message manager makes are virtual, so that test doubles can
// stand behind them.
//
// Index:
//   lifecycle          SetModel, Initialize, RunOneFrame, Reinit, Copy, Destroy
//   calls              CallHandler, CallState, CallStateOn..., the call bracket
//   variables          GetVariable, RebuildVariablesMapping, Save, Load
//   running stack      GetRunningInstance, Push/Pop/EmptyRunningInstanceStack
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/ConstString.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace QelX
{
class AIModel;
}

namespace Torvane
{
namespace EngineCore
{

class AIModel;
class File;
class GamePlayer;
class Object;

class AIInstance
{
public:
    enum Flag : uint32
    {
        kFlagInitialized = 1,
        kFlagEnabled = 2,
        // Removed from its owner during one of its calls: destroyed when the
        // outermost one returns.
        kFlagRemovalPending = 0x80000000,
    };

    // Native handlers receive at most this many arguments.
    static const uint32 kMaxNativeArgumentCount = 64;
    // Composed state function names ("<state>_onEnter") hold at most this
    // many bytes.
    static const uint32 kMaxStateFunctionNameLength = 255;

    AIInstance();
    // The virtual operations are all defined here: the class keeps no key
    // function, so that test doubles built with type information link.
    virtual ~AIInstance() { Clear(); }

    bool IsEnabled() const { return (iFlags & kFlagEnabled) != 0; }
    bool IsInitialized() const { return (iFlags & kFlagInitialized) != 0; }
    void Enable(bool bEnable)
    {
        iFlags = bEnable ? (iFlags | kFlagEnabled) : (iFlags & ~(uint32)kFlagEnabled);
    }
    uint32 GetFlags() const { return iFlags; }

    // Same model: nothing. Otherwise holds a reference on the new one, enters
    // its initial state's position and rebuilds the variables.
    void SetModel(AIModel* p);
    AIModel* GetModel() const { return pModel; }
    // Whether the model has the handler of that name switched on (false
    // without a model).
    bool HasEnabledHandler(const char* pHandler) const;
    // What the engine's events go to: an enabled instance whose model has
    // the handler switched on.
    bool ReceivesEvent(const char* pHandler) const { return IsEnabled() && HasEnabledHandler(pHandler); }
    void SetOwnerObject(Object* p) { pOwnerObject = p; }
    Object* GetOwnerObject() const { return pOwnerObject; }
    void SetOwnerUser(GamePlayer* p) { pOwnerUser = p; }
    GamePlayer* GetOwnerUser() const { return pOwnerUser; }
    int32 GetCurrentState() const { return iCurrentState; }
    void SetCurrentState(int32 i) { iCurrentState = i; }
    QelX::AIModel* GetCompiledObject() const { return pCompiledObject; }

    // The owner lets go of the instance: destroyed now, or marked and
    // destroyed when the outermost of its running calls returns.
    static void Destroy(AIInstance* p);

    //--------------------------------------------------------------------------
    // Lifecycle
    //--------------------------------------------------------------------------
    bool Initialize();
    bool RunOneFrame();
    bool OnObjectActivate();
    void OnObjectDeactivate();
    // Fresh variables and not initialised; the current state stays, so that
    // the next initialisation leaves it first.
    bool Reinit();
    // The saved values become deep copies of the other's; false for none.
    bool Copy(const AIInstance* pOther);

    //--------------------------------------------------------------------------
    // Calls
    //--------------------------------------------------------------------------
    // True when a compiled handler ran. Of more than kMaxNativeArgumentCount
    // arguments the first ones are passed, with a warning.
    virtual bool CallHandler(const ConstString& oName, uint8 iArgumentCount, const AIVariable* pArguments)
    {
        return RunHandler(oName, iArgumentCount, pArguments);
    }
    bool CallNativeHandler(const ConstString& oName, uint8 iArgumentCount, const AIVariable* pArguments);
    // Leaves the current state and enters the named one; false when the
    // model has no such state or the old state's onLeave failed.
    virtual bool CallState(const ConstString& oName) { return ChangeState(oName); }
    bool CallStateOnEnter(const ConstString& oName);
    bool CallStateOnLoop(const ConstString& oName);
    bool CallStateOnLeave(const ConstString& oName);
    bool CallNativeStateOnEnter(const ConstString& oName);
    bool CallNativeStateOnLoop(const ConstString& oName);
    bool CallNativeStateOnLeave(const ConstString& oName);

    // The call bracket: false without a current game (nothing pushed).
    bool CallBegin();
    void CallEnd();

    //--------------------------------------------------------------------------
    // Variables
    //--------------------------------------------------------------------------
    // This instance's value of the model's variable of that name; null when
    // the model has none.
    virtual AIVariable* GetVariable(const ConstString& oName) { return FindVariable(oName); }
    uint32 GetVariableCount() const { return aVariables.GetCount(); }
    AIVariable* GetVariableAt(uint32 i) { return i < aVariables.GetCount() ? &aVariables[i] : nullptr; }
    bool RebuildVariablesMapping();
    void InvalidateObjectReferences(const Object* pObject);
    StringHashTable<AIVariable, 11>& GetSavedValues() { return oSavedValues; }
    const StringHashTable<AIVariable, 11>& GetSavedValues() const { return oSavedValues; }
    // One group: a count byte, then names and values. False, writing
    // nothing, past 255 values.
    bool Save(File& oFile) const;
    // Two groups up to version 2, one from 3. A value whose variable the
    // model no longer declares, or one read already, is skipped.
    bool Load(File& oFile, uint8 iVersion);

    //--------------------------------------------------------------------------
    // Running-instance stack
    //--------------------------------------------------------------------------
    static AIInstance* GetRunningInstance();
    // Whether the instance runs code anywhere on the stack, not only on top.
    static bool IsOnRunningStack(const AIInstance* p);
    static bool PushRunningInstance(AIInstance* p);
    static void PopRunningInstance();
    static uint32 GetRunningInstanceCount() { return iRunningInstanceCount; }
    static void EmptyRunningInstanceStack() { iRunningInstanceCount = 0; }
    // Calls nested deeper than this are refused: runaway recursion between
    // handlers stops here rather than at the end of the thread's stack.
    static const uint32 kMaxRunningDepth = 1024;

private:
    AIInstance(const AIInstance&) = delete;
    AIInstance& operator=(const AIInstance&) = delete;

    // Holds the instance alive for the length of one public call.
    class Guard;
    friend class Guard;

    enum StateBody : uint8
    {
        kBodyOnEnter,
        kBodyOnLoop,
        kBodyOnLeave,
    };
    bool RunHandler(const ConstString& oName, uint8 iArgumentCount, const AIVariable* pArguments);
    bool ChangeState(const ConstString& oName);
    AIVariable* FindVariable(const ConstString& oName);
    // What the destructor frees.
    void Clear();
    bool CallStateBody(const ConstString& oName, StateBody eBody);
    bool CallNativeStateBody(const ConstString& oName, StateBody eBody);
    // Sends an engine event: only a handler that is neither custom nor empty.
    void SendEngineEvent(const char* pName);
    // The name of the current state, or null.
    const String* GetCurrentStateName() const;

    uint32 iFlags;
    AIModel* pModel;
    Object* pOwnerObject;
    GamePlayer* pOwnerUser;
    int32 iCurrentState;
    Array<AIVariable, 11> aVariables;
    StringHashTable<AIVariable, 11> oSavedValues;
    QelX::AIModel* pCompiledObject;
    // Public calls of this instance under way.
    uint32 iCallDepth;

    // Fixed storage: the outermost call neither allocates nor frees.
    static AIInstance* aRunningInstances[kMaxRunningDepth];
    static uint32 iRunningInstanceCount;
};

} // namespace EngineCore
} // namespace Torvane
