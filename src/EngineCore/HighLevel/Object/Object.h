//------------------------------------------------------------------------------
// A scene object: its attribute parts (one per bit of its type mask), its
// controllers, its place in a scene and under a group, and the model it was
// made from. Objects come from the ObjectFactory with one reference and go
// back to it when the last one is released.
//
// So far the parts are the camera and the group, and the only controller is
// the AI controller: what the game, its players and its messages need.
// Identifiers with bit 31 set belong to runtime objects that the game made.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class AIController;
class ObjectAttributes;
class ObjectFactory;
class ObjectGroupAttributes;
class ObjectModel;
class Scene;

class Object
{
public:
    // The attribute bits, in the order operations visit them.
    enum Type : uint32
    {
        kTypeCamera = 0x001,
        kTypeGroup = 0x002,
        kTypeLight = 0x004,
        kTypeSfx = 0x008,
        kTypeShape = 0x010,
        kTypeSensor = 0x020,
        kTypeOccluder = 0x040,
        kTypeCollider = 0x080,
        kTypeReflector = 0x100,
        kTypeProjector = 0x200,
        kTypeAll = 0x7FFFFFFF,
    };
    static constexpr uint32 kAttributeCount = 10;

    enum Flag : uint32
    {
        kFlagVisible = 0x00000001,
        kFlagTemporary = 0x00000004,
        kFlagHasParent = 0x00000020,
        kFlagHasAIController = 0x00000040,
        // AI messages reach the object's instances also while it is inactive.
        kFlagAIWhileInactive = 0x00008000,
        kFlagNeverActive = 0x00020000,
    };

    enum RuntimeFlag : uint32
    {
        kRuntimeFlagActive = 0x1,
        // The game destroys the object at the end of the frame; script values
        // that refer to it read as no object.
        kRuntimeFlagDestructionPending = 0x2,
    };

    static constexpr uint32 kRuntimeIDFlag = 0x80000000;

    Object();
    ~Object();

    static ObjectFactory* GetFactory();

    //--------------------------------------------------------------------------
    // References: the creator's, a scene's, a parent's and every holder's
    //--------------------------------------------------------------------------
    void AddRef() { iRefCount++; }
    // The last release hands the object back to the factory.
    void Release();
    int32 GetRefCount() const { return iRefCount; }

    uint32 GetID() const { return iID; }
    void SetID(uint32 i) { iID = i; }
    bool IsRuntime() const { return (iID & kRuntimeIDFlag) != 0; }

    //--------------------------------------------------------------------------
    // Attribute parts
    //--------------------------------------------------------------------------
    uint32 GetType() const { return iType; }
    bool HasAttributes(uint32 iMask) const { return (iType & iMask) != 0; }
    // Creates each missing part of the mask; a part that cannot be made (or
    // whose kind does not exist yet) leaves its bit clear. True.
    bool CreateAttributes(uint32 iMask);
    // Destroys each present part of the mask.
    void DestroyAttributes(uint32 iMask);
    ObjectGroupAttributes* GetGroupAttributes() const;

    //--------------------------------------------------------------------------
    // Flags and state
    //--------------------------------------------------------------------------
    uint32 GetFlags() const { return iFlags; }
    bool HasFlags(uint32 iMask) const { return (iFlags & iMask) == iMask; }
    void AddFlags(uint32 iMask) { iFlags |= iMask; }
    void RemoveFlags(uint32 iMask) { iFlags &= ~iMask; }
    uint32 GetRuntimeFlags() const { return iRuntimeFlags; }
    void AddRuntimeFlags(uint32 iMask) { iRuntimeFlags |= iMask; }
    void RemoveRuntimeFlags(uint32 iMask) { iRuntimeFlags &= ~iMask; }
    bool IsActive() const { return (iRuntimeFlags & kRuntimeFlagActive) != 0; }
    bool IsBeingDestroyed() const { return (iRuntimeFlags & kRuntimeFlagDestructionPending) != 0; }
    // Tells the AI of the change of the active bit, which the caller made.
    void OnActivate() {}
    void OnDeactivate() {}
    // Re-initialises the controllers.
    void Reinit();

    //--------------------------------------------------------------------------
    // Controllers
    //--------------------------------------------------------------------------
    // False when memory runs out. Callers create only while the flag is clear.
    bool CreateAIController();
    void DestroyAIController();
    AIController* GetAIController() const { return pAIController; }

    //--------------------------------------------------------------------------
    // Scene, parent and model
    //--------------------------------------------------------------------------
    Scene* GetScene() const { return pScene; }
    // Entering a scene takes a reference; leaving releases it, which may
    // destroy the object.
    void SetScene(Scene* p);
    Object* GetParent() const { return (iFlags & kFlagHasParent) ? pParent : nullptr; }
    // A parent holds a reference; unparenting releases it.
    void SetParent(Object* p, bool bKeepGlobalPlacement);
    ObjectModel* GetModel() const { return pModel; }
    // A model's own default object holds no reference on it.
    void SetModel(ObjectModel* p);
    // Copies the kind, the status flags, the controllers and the group of
    // the other object (not its identifier, scene, parent or references).
    bool Copy(const Object& oOther, bool bWithModel);

private:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint32 iType;
    uint32 iFlags;
    uint32 iRuntimeFlags;
    int32 iRefCount;
    uint32 iID;
    ObjectModel* pModel;
    Object* pParent;
    Scene* pScene;
    ObjectAttributes* aAttributes[kAttributeCount];
    AIController* pAIController;
};

} // namespace EngineCore
} // namespace Torvane
