//------------------------------------------------------------------------------
// An instance of an AI model on an object or a player: its flags, its model,
// its owner, the calls that AI messages end in (handlers, state changes,
// variables by name) and the stack of instances whose handlers are running,
// which the kernel empties at shut-down.
//
// Until the script runtime binds models, an instance handles nothing: the
// calls are virtual so that test doubles can stand behind them.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/ConstString.h"

namespace Torvane
{
namespace EngineCore
{

class AIModel;
class AIVariable;
class GamePlayer;
class Object;

class AIInstance
{
public:
    enum Flag : uint32
    {
        kFlagInitialized = 1,
        kFlagEnabled = 2,
    };

    AIInstance() : iFlags(kFlagEnabled), pModel(nullptr), pOwnerObject(nullptr), pOwnerUser(nullptr) {}
    // Drops the model's reference. Defined here: the class keeps no key
    // function, so that test doubles built with type information link.
    virtual ~AIInstance() { SetModel(nullptr); }

    bool IsEnabled() const { return (iFlags & kFlagEnabled) != 0; }
    void Enable(bool bEnable)
    {
        iFlags = bEnable ? (iFlags | kFlagEnabled) : (iFlags & ~(uint32)kFlagEnabled);
    }

    // Holds a reference on the model while set.
    void SetModel(AIModel* p);
    AIModel* GetModel() const { return pModel; }
    void SetOwnerObject(Object* p) { pOwnerObject = p; }
    Object* GetOwnerObject() const { return pOwnerObject; }
    void SetOwnerUser(GamePlayer* p) { pOwnerUser = p; }
    GamePlayer* GetOwnerUser() const { return pOwnerUser; }

    // Runs the handler of that name with the arguments; false when nothing
    // handled it.
    virtual bool CallHandler(const ConstString& /*oName*/, uint8 /*iArgumentCount*/,
                             const AIVariable* /*pArguments*/)
    {
        return false;
    }
    // Leaves the current state and enters the named one; false when the
    // model has no such state.
    virtual bool CallState(const ConstString& /*oName*/) { return false; }
    // This instance's value of the model's variable of that name; null when
    // the model has none.
    virtual AIVariable* GetVariable(const ConstString& /*oName*/) { return nullptr; }

    // Rebuilds the variables from the model; nothing to rebuild yet.
    bool Reinit() { return true; }
    // Variables refer to objects by identifiers, never by address: nothing
    // to forget yet.
    void InvalidateObjectReferences(const Object* /*pObject*/) {}

    static uint32 GetRunningInstanceCount() { return aRunningInstances.GetCount(); }
    // Empties the stack and frees its storage.
    static void EmptyRunningInstanceStack() { aRunningInstances.RemoveAll(true); }

private:
    AIInstance(const AIInstance&) = delete;
    AIInstance& operator=(const AIInstance&) = delete;

    uint32 iFlags;
    AIModel* pModel;
    Object* pOwnerObject;
    GamePlayer* pOwnerUser;

    static Array<AIInstance*> aRunningInstances;
};

} // namespace EngineCore
} // namespace Torvane
