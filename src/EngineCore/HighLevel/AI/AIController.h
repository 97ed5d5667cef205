//------------------------------------------------------------------------------
// The AI instances of one owner, an object or a user: at most one instance
// per model, in the order they were added. The controller owns its instances,
// runs the enabled ones each frame, forwards its owner's activation, and
// writes and reads the owner's AI section:
//   section  uint32  byte count of what follows
//   version  uint8   3 (1 and 2 are read too)
//   count    uint8   instances
//   per instance: the model's resource name (string); from version 2 a
//   section holding the saved values (one group from version 3, two before):
//   a uint8 count, then names (string) with values (AIVariable file form).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/ConstString.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class AIInstance;
class AIModel;
class File;
class GamePlayer;
class Object;

class AIController
{
public:
    static const uint8 kSectionVersion = 3;
    // The counts of the section are single bytes.
    static const uint32 kMaxSavedCount = 255;

    AIController() : pOwnerObject(nullptr), pOwnerUser(nullptr) {}
    ~AIController() { RemoveAllAIInstances(); }

    void SetOwnerObject(Object* p) { pOwnerObject = p; }
    Object* GetOwnerObject() const { return pOwnerObject; }
    void SetOwnerUser(GamePlayer* p) { pOwnerUser = p; }
    GamePlayer* GetOwnerUser() const { return pOwnerUser; }

    // A new instance of the model, bound to the owner; null for no model, a
    // model that has an instance here already, or when memory runs out.
    AIInstance* AddAIInstance(AIModel* pModel);
    // An instance whose call is running goes when that call returns.
    void RemoveAIInstanceAt(uint32 iIndex);
    void RemoveAIInstance(const AIModel* pModel);
    void RemoveAllAIInstances();
    uint32 GetAIInstanceCount() const { return aInstances.GetCount(); }
    AIInstance* GetAIInstanceAt(uint32 iIndex) const { return aInstances[iIndex]; }
    // The instance whose model's short name is the name (case sensitive).
    AIInstance* GetAIInstance(const ConstString& oModelName) const;

    // Reinit of every instance; the AND of the results.
    bool Reinit();
    // Steps every enabled instance in order, the count read again before
    // each, so that one added meanwhile runs this frame too.
    bool RunOneFrame(float fElapsed);
    void OnObjectActivate();
    void OnObjectDeactivate();
    void InvalidateObjectReferences(const Object* pObject);
    // Replaces the instances by instances of the other's models, with deep
    // copies of their saved values.
    bool Copy(const AIController* pOther);
    bool SearchReferencedResources(Resource::Type eType, Array<ResourceRef>& aReferences, bool bModifiedOnly);

    // False, writing nothing, for more than 255 instances or an instance
    // with more than 255 saved values.
    bool Save(File& oFile) const;
    bool Load(File& oFile);

private:
    AIController(const AIController&) = delete;
    AIController& operator=(const AIController&) = delete;

    Array<AIInstance*, 11> aInstances;
    Object* pOwnerObject;
    GamePlayer* pOwnerUser;
};

} // namespace EngineCore
} // namespace Torvane
