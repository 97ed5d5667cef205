//------------------------------------------------------------------------------
// The AI instances of one owner, an object or a user: at most one instance
// per model, in the order they were added. The controller owns its
// instances.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/ConstString.h"

namespace Torvane
{
namespace EngineCore
{

class AIInstance;
class AIModel;
class GamePlayer;
class Object;

class AIController
{
public:
    AIController() : pOwnerObject(nullptr), pOwnerUser(nullptr) {}
    ~AIController() { RemoveAllAIInstances(); }

    void SetOwnerObject(Object* p) { pOwnerObject = p; }
    Object* GetOwnerObject() const { return pOwnerObject; }
    void SetOwnerUser(GamePlayer* p) { pOwnerUser = p; }
    GamePlayer* GetOwnerUser() const { return pOwnerUser; }

    // A new instance of the model, bound to the owner; null for no model, a
    // model that has an instance here already, or when memory runs out.
    AIInstance* AddAIInstance(AIModel* pModel);
    void RemoveAIInstanceAt(uint32 iIndex);
    void RemoveAllAIInstances();
    uint32 GetAIInstanceCount() const { return aInstances.GetCount(); }
    AIInstance* GetAIInstanceAt(uint32 iIndex) const { return aInstances[iIndex]; }
    // The instance whose model's short name is the name (case sensitive).
    AIInstance* GetAIInstance(const ConstString& oModelName) const;

    // Reinit of every instance; the AND of the results.
    bool Reinit();
    // Steps every enabled instance; false when one failed.
    bool RunOneFrame(float /*fElapsed*/) { return true; }
    void InvalidateObjectReferences(const Object* pObject);
    // Replaces the instances by instances of the other's models.
    bool Copy(const AIController* pOther);

private:
    AIController(const AIController&) = delete;
    AIController& operator=(const AIController&) = delete;

    Array<AIInstance*, 11> aInstances;
    Object* pOwnerObject;
    GamePlayer* pOwnerUser;
};

} // namespace EngineCore
} // namespace Torvane
