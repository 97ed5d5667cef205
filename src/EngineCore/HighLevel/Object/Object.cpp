//------------------------------------------------------------------------------
// Objects: references, parts, controllers, scene, parent and model links,
// copies, the frame and its notifications, bounds, distance fade, queries.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/Object.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/NAVController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
//------------------------------------------------------------------------------
// The part maker: the part of one type bit, and its destruction as the class
// it was made as (the allocator accounts by the size of the type it is
// given). A kind without a class yet is never made: its bit stays clear.
//------------------------------------------------------------------------------
template <typename T>
ObjectAttributes* MakePart()
{
    // Starts as null so that a failed allocation comes back as null, which CreateAttributes takes
    // as "part not made".
    T* p = nullptr;
    QEL_ALLOC(p, true, 0);
    return p;
}

// The pointer must really be of the class named by T: the static_cast checks nothing. DestroyPart
// picks T from the same bit that CreatePart used.
template <typename T>
void FreePart(ObjectAttributes* p)
{
    T* pKind = static_cast<T*>(p);
    Memory::Free(pKind);
}

// This switch and the one in DestroyPart have to name the same class for a bit. A kind added here
// alone would be freed there through the default case, as a plain ObjectAttributes.
ObjectAttributes* CreatePart(uint32 iBit)
{
    switch (iBit)
    {
    case Object::kTypeCamera:
        return MakePart<ObjectCameraAttributes>();
    case Object::kTypeGroup:
        return MakePart<ObjectGroupAttributes>();
    case Object::kTypeLight:
        return MakePart<ObjectLightAttributes>();
    case Object::kTypeSfx:
        return MakePart<ObjectSfxAttributes>();
    case Object::kTypeShape:
        return MakePart<ObjectShapeAttributes>();
    case Object::kTypeSensor:
        return MakePart<ObjectSensorAttributes>();
    case Object::kTypeOccluder:
        return MakePart<ObjectOccluderAttributes>();
    case Object::kTypeCollider:
        return MakePart<ObjectColliderAttributes>();
    case Object::kTypeReflector:
        return MakePart<ObjectReflectorAttributes>();
    case Object::kTypeProjector:
        return MakePart<ObjectProjectorAttributes>();
    default:
        return nullptr;
    }
}

void DestroyPart(uint32 iBit, ObjectAttributes* p)
{
    switch (iBit)
    {
    case Object::kTypeCamera:
        FreePart<ObjectCameraAttributes>(p);
        break;
    case Object::kTypeGroup:
        FreePart<ObjectGroupAttributes>(p);
        break;
    case Object::kTypeLight:
        FreePart<ObjectLightAttributes>(p);
        break;
    case Object::kTypeSfx:
        FreePart<ObjectSfxAttributes>(p);
        break;
    case Object::kTypeShape:
        FreePart<ObjectShapeAttributes>(p);
        break;
    case Object::kTypeSensor:
        FreePart<ObjectSensorAttributes>(p);
        break;
    case Object::kTypeOccluder:
        FreePart<ObjectOccluderAttributes>(p);
        break;
    case Object::kTypeCollider:
        FreePart<ObjectColliderAttributes>(p);
        break;
    case Object::kTypeReflector:
        FreePart<ObjectReflectorAttributes>(p);
        break;
    case Object::kTypeProjector:
        FreePart<ObjectProjectorAttributes>(p);
        break;
    default:
        Memory::Free(p);
        break;
    }
}

// The parts that make up the object's box, in the order they are asked; the
// camera and the collider never add to it.
const uint32 kBoundingBoxOrder[] = {Object::kTypeShape,     Object::kTypeOccluder,  Object::kTypeGroup,
                                    Object::kTypeSensor,    Object::kTypeLight,     Object::kTypeReflector,
                                    Object::kTypeProjector, Object::kTypeSfx};

template <typename T>
void SetControllerOwner(T* p, Object* pOwner)
{
    p->SetOwner(pOwner);
}

// The AI controller names its setter differently. For an AIController pointer this plain function
// is preferred over the template, so MakeController can make the same call for the five kinds.
void SetControllerOwner(AIController* p, Object* pOwner)
{
    p->SetOwnerObject(pOwner);
}

// A controller of the object: made in its memory category with the object as
// owner, or freed.
template <typename T>
bool MakeController(T*& p, Object* pOwner, uint8 iCategory)
{
    // An old controller goes before the new one is made, so a failed allocation leaves the object
    // with none rather than with the old one.
    if (p) Memory::Free(p);
    if (!QEL_ALLOC(p, true, iCategory) || !p)
    {
        p = nullptr;
        return false;
    }
    SetControllerOwner(p, pOwner);
    return true;
}

// Copies the placement values and their caches; the tree links and the
// has-parent bit stay the destination's own, and the destination is dirty.
void CopyPlacement(Transform& oTo, const Transform& oFrom)
{
    // Only this bit is kept from the destination. A source with a parent copied onto an object
    // without one leaves the bit clear, in step with the destination's own links.
    const uint32 kOwn = Transform::kFlagHasParent;
    oTo.iFlags = (oFrom.iFlags & ~kOwn) | (oTo.iFlags & kOwn) | Transform::kFlagDirty;
    oTo.oTranslation = oFrom.oTranslation;
    oTo.oRotation = oFrom.oRotation;
    oTo.oScale = oFrom.oScale;
    oTo.oShear = oFrom.oShear;
    oTo.oGlobalRotation = oFrom.oGlobalRotation;
    oTo.oGlobalMatrix = oFrom.oGlobalMatrix;
    oTo.oInverseGlobalMatrix = oFrom.oInverseGlobalMatrix;
    oTo.oGlobalXAxis = oFrom.oGlobalXAxis;
    oTo.oGlobalYAxis = oFrom.oGlobalYAxis;
    oTo.oGlobalZAxis = oFrom.oGlobalZAxis;
    // The copied global values were worked out under the source's parent. Invalidating makes the
    // next update derive them again from the destination's own.
    oTo.Invalidate();
}
} // namespace

// The reference count starts at 1: that reference belongs to whoever made the object and is given
// back with Release.
Object::Object()
    : iType(0), iFlags(0), iRuntimeFlags(kRuntimeFlagActive), iRefCount(1), iID(0), iSector(kNoSector),
      fActivationDistance(100.0f), fDeactivationDistance(100.0f), fClipStart(100.0f), fClipEnd(125.0f),
      fFadeTime(0.5f), fFadePosition(0.0f), fFadeFactor(0.0f), pModel(nullptr), pParent(nullptr), pScene(nullptr),
      fBoundingSphereDistanceFromOrigin(0.0f), iParentJointID(kNoJoint), aAttributes{}, pAIController(nullptr),
      pAnimController(nullptr), pNAVController(nullptr), pDYNController(nullptr), pSoundController(nullptr),
      pEditionData(nullptr), iStaticRefCount(0)
{
    // The bounds of an object without parts at the origin: what making no
    // part leaves, so that a new object needs no update.
    const Vector3 oHalf(0.5f, 0.5f, 0.5f);
    oBoundingBox = Box(-oHalf, oHalf);
    oBoundingSphere.oCenter = Vector3(0.0f, 0.0f, 0.0f);
    // The sphere goes round the box: the unit cube has a diagonal of about 1.732, which gives a
    // radius of about 0.866. UpdateBoundingVolumesInternal arrives at the same values for an
    // object at the origin without parts.
    oBoundingSphere.fRadius = oBoundingBox.GetDiagonal() * 0.5f;
    // Edition data, and with it the object's name, is made here in editor mode alone; otherwise
    // GetName gives an empty string unless CreateEditionData is called later.
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor) CreateEditionData();
}

Object::~Object()
{
    // A handle that the running AI call holds on this object must read as
    // invalid from now on, not as freed memory.
    if (Game* pGame = Kernel::GetInstance()->GetCurrentGame())
        if (AIStack* pStack = pGame->GetAIStack()) pStack->InvalidateTemporaryHandles(this);
    // Nor may a HUD program written at run time send to it any more.
    HUDTree::ForgetOutsider(this);
    DetachModel();
    // The parts go without the bounds update that DestroyAttributes makes.
    for (uint32 i = 0; i < kAttributeCount; i++)
    {
        ObjectAttributes* p = aAttributes[i];
        aAttributes[i] = nullptr;
        // Slot and type bit are cleared before the part is destroyed, as in DestroyAttributes, so
        // that code reached from the part's destructor does not find a half-destroyed part.
        iType &= ~(1u << i);
        if (p) DestroyPart(1u << i, p);
    }
    DestroyEditionData();
    RemoveAllLinkedResources();
    // Each of these calls also clears the controller's flag and goes through UpdateSceneCache,
    // which does nothing when the object has no scene.
    DestroyAIController();
    DestroyAnimController();
    DestroyNAVController();
    DestroyDYNController();
    DestroySoundController();
    aLinkedResources.RemoveAll(true);
}

ObjectFactory* Object::GetFactory()
{
    return Kernel::GetInstance()->GetObjectFactory();
}

// The last reference hands the object to the factory, or frees it here when there is no factory.
// Either way a caller must not touch the object after its own Release, which is why SetScene and
// SetParent call it as their last step.
void Object::Release()
{
    if (--iRefCount > 0) return;
    if (ObjectFactory* pFactory = GetFactory())
    {
        pFactory->RemoveObject(this);
        return;
    }
    Object* pThis = this;
    Memory::Free(pThis);
}

const char* Object::GetName() const
{
    // The name lives in the edition data. Both a missing record and a null buffer give "", so
    // callers can print the result without a test, as CreateModel does.
    const char* p = pEditionData ? pEditionData->GetName().GetBuffer() : nullptr;
    return p ? p : "";
}

bool Object::CreateEditionData()
{
    // Calling it again keeps the existing record and its contents.
    if (pEditionData) return true;
    if (!QEL_ALLOC(pEditionData, true, 0) || !pEditionData)
    {
        pEditionData = nullptr;
        return false;
    }
    // Copies, saves and loads use the shape record: without it, none.
    if (!pEditionData->GetShapeEditionData())
    {
        // An edition record without its shape record is given up whole, so code that finds
        // pEditionData set can count on both.
        Memory::Free(pEditionData);
        return false;
    }
    pEditionData->SetToolConstraints(ObjectEditionData::kAllToolConstraints);
    return true;
}

void Object::DestroyEditionData()
{
    if (pEditionData) Memory::Free(pEditionData);
}

// Copies between two existing records. A destination without one does not get one, and true is
// returned in that case as well.
bool Object::CopyEditionData(const Object& oOther)
{
    if (pEditionData && oOther.pEditionData) pEditionData->Copy(*oOther.pEditionData);
    return true;
}

// Sets or clears the flag here and, with bRecursive, on the whole tree of sub-objects below.
// Without it the sub-objects keep their own setting.
void Object::SetNeverActive(bool bOn, bool bRecursive)
{
    if (bOn)
        iFlags |= kFlagNeverActive;
    else
        iFlags &= ~(uint32)kFlagNeverActive;
    if (!bRecursive) return;
    if (const ObjectGroupAttributes* pGroup = GetGroupAttributes())
    {
        for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++) pGroup->GetSubObjectAt(i)->SetNeverActive(bOn, true);
    }
}

//------------------------------------------------------------------------------
// Attribute parts
//------------------------------------------------------------------------------
bool Object::CreateAttributes(uint32 iMask)
{
    bool bMade = false;
    for (uint32 i = 0; i < kAttributeCount; i++)
    {
        const uint32 iBit = 1u << i;
        // Kinds the object already has are passed over with their contents untouched: a mask of
        // camera and shape on an object with a shape makes just the camera.
        if (!(iMask & iBit) || aAttributes[i]) continue;
        ObjectAttributes* p = CreatePart(iBit);
        // A part that could not be made leaves its bit clear, and the method still returns true.
        // The type bits tell which parts exist.
        if (!p) continue;
        // The part is stored and given its owner before it is notified, so that OnObjectChanged
        // can reach the object. The type bit follows after the notification.
        aAttributes[i] = p;
        p->SetOwner(this);
        p->OnObjectChanged();
        iType |= iBit;
        bMade = true;
    }
    // Without a new part nothing changed.
    if (!bMade) return true;
    // Scene cache and bounds are refreshed once after the loop, not per part, since both depend on
    // the complete set of parts.
    UpdateSceneCache();
    UpdateBoundingVolumesInternal();
    return true;
}

void Object::DestroyAttributes(uint32 iMask)
{
    for (uint32 i = 0; i < kAttributeCount; i++)
    {
        const uint32 iBit = 1u << i;
        if (!(iMask & iBit) || !(iType & iBit)) continue;
        // Cleared first, so that what the part's destruction sets off sees
        // the object without it.
        ObjectAttributes* p = aAttributes[i];
        aAttributes[i] = nullptr;
        iType &= ~iBit;
        if (p) DestroyPart(iBit, p);
    }
    // Runs after the loop so that the scene's cache and the box no longer count the removed parts.
    // An object left without a box falls back to the unit cube around its position.
    UpdateSceneCache();
    UpdateBoundingVolumesInternal();
}

bool Object::CheckIntegrity(bool)
{
    for (uint32 i = 0; i < kAttributeCount; i++)
    {
        const uint32 iBit = 1u << i;
        // Repairs a type bit that has no part behind it. DestroyAttributes clears the bit and,
        // finding a null slot, destroys nothing.
        if ((iType & iBit) && !aAttributes[i]) DestroyAttributes(iBit);
    }
    return true;
}

bool Object::CopyAttributes(const Object& oOther)
{
    // First pass: bring the set of parts in line with the other object's. Kinds that both have are
    // kept and simply overwritten below.
    for (uint32 i = 0; i < kAttributeCount; i++)
    {
        const uint32 iBit = 1u << i;
        if ((oOther.iType & iBit) && !(iType & iBit))
            CreateAttributes(iBit);
        else if (!(oOther.iType & iBit) && (iType & iBit))
            DestroyAttributes(iBit);
    }
    // Second pass: copy the contents, once the set of parts is settled. A part that could not be
    // made has a null slot and is skipped.
    for (uint32 i = 0; i < kAttributeCount; i++)
    {
        if (aAttributes[i]) aAttributes[i]->Copy(&oOther);
    }
    return true;
}

ObjectGroupAttributes* Object::GetGroupAttributes() const
{
    return static_cast<ObjectGroupAttributes*>(GetAttributes(kTypeGroup));
}

void Object::CopyStatusFlags(const Object& oOther)
{
    // Takes the bits inside kStatusFlags from the other object and keeps the rest. With a mask of
    // 0011, own flags 1010 and other flags 0101, the result is 1001.
    iFlags = (iFlags & ~kStatusFlags) | (oOther.iFlags & kStatusFlags);
}

//------------------------------------------------------------------------------
// Controllers
//------------------------------------------------------------------------------
void Object::UpdateSceneCache()
{
    // Called after changes to parts and controllers, so that the scene's quick-access data matches
    // what the object has. Outside a scene there is nothing to refresh.
    if (pScene) pScene->UpdateFastAccessCacheForObject(this);
}

// Writes the create and destroy method of one controller kind. Create replaces an existing
// controller, and the flag ends up set exactly when the new one was made; destroy may be called
// without a controller. Both refresh the scene's cache last, when pointer and flag agree again.
#define QEL_OBJECT_CONTROLLER_PAIR(Kind, Member, Flag, Category)                                             \
    bool Object::Create##Kind##Controller()                                                                  \
    {                                                                                                        \
        const bool bMade = MakeController(Member, this, Category);                                           \
        if (bMade)                                                                                           \
            iFlags |= Flag;                                                                                  \
        else                                                                                                 \
            iFlags &= ~(uint32)Flag;                                                                         \
        UpdateSceneCache();                                                                                  \
        return bMade;                                                                                        \
    }                                                                                                        \
    void Object::Destroy##Kind##Controller()                                                                 \
    {                                                                                                        \
        if (Member) Memory::Free(Member);                                                                    \
        iFlags &= ~(uint32)Flag;                                                                             \
        UpdateSceneCache();                                                                                  \
    }

// The last argument is the memory category the controller is allocated in. A new kind needs a line
// here and an entry in the table of CopyControllers.
QEL_OBJECT_CONTROLLER_PAIR(AI, pAIController, kFlagHasAIController, 11)
QEL_OBJECT_CONTROLLER_PAIR(Anim, pAnimController, kFlagHasAnimController, 12)
QEL_OBJECT_CONTROLLER_PAIR(NAV, pNAVController, kFlagHasNAVController, 0)
QEL_OBJECT_CONTROLLER_PAIR(DYN, pDYNController, kFlagHasDYNController, 13)
QEL_OBJECT_CONTROLLER_PAIR(Sound, pSoundController, kFlagHasSoundController, 0)
#undef QEL_OBJECT_CONTROLLER_PAIR

bool Object::CopyControllers(const Object& oOther)
{
    // One row per controller kind: how to make it, how to destroy it, and the flag that tells
    // whether an object has it.
    struct Presence
    {
        bool (Object::*pCreate)();
        void (Object::*pDestroy)();
        uint32 iFlag;
    };
    static const Presence kOrder[] = {
        {&Object::CreateAIController, &Object::DestroyAIController, kFlagHasAIController},
        {&Object::CreateAnimController, &Object::DestroyAnimController, kFlagHasAnimController},
        {&Object::CreateNAVController, &Object::DestroyNAVController, kFlagHasNAVController},
        {&Object::CreateDYNController, &Object::DestroyDYNController, kFlagHasDYNController},
        {&Object::CreateSoundController, &Object::DestroySoundController, kFlagHasSoundController},
    };
    // Brings the presence of each kind in line before contents are copied. A kind both objects
    // have is left in place, so pointers to that controller stay valid.
    for (const Presence& o : kOrder)
    {
        const bool bOther = (oOther.iFlags & o.iFlag) != 0;
        if (!bOther && (iFlags & o.iFlag))
            (this->*o.pDestroy)();
        else if (bOther && !(iFlags & o.iFlag))
            (this->*o.pCreate)();
    }

    // From here on both pointers are tested, not the flags, because a controller may have failed
    // to be made in the loop above.
    if (pAIController && oOther.pAIController) pAIController->Copy(oOther.pAIController);
    if (pAnimController && oOther.pAnimController) pAnimController->Copy(oOther.pAnimController);
    if (pNAVController && oOther.pNAVController)
    {
        const NAVController& o = *oOther.pNAVController;
        // Written straight into the fields: SetCurrentNode would move the object onto the node and
        // clear the speed, and SetTargetNode would stop it.
        pNAVController->iCurrentNode = o.iCurrentNode;
        pNAVController->iTargetNode = o.iTargetNode;
        pNAVController->fMaxWaitTime = o.fMaxWaitTime;
        pNAVController->fSpeed = o.fSpeed;
        pNAVController->fAcceleration = o.fAcceleration;
        pNAVController->fSpeedLimit = o.fSpeedLimit;
    }
    if (pDYNController && oOther.pDYNController) pDYNController->Copy(oOther.pDYNController);
    if (pSoundController && oOther.pSoundController)
    {
        const SoundController& o = *oOther.pSoundController;
        // Takes over the sound bank and the distance attenuation settings; nothing else of the
        // other sound controller is read here.
        pSoundController->SetSoundBank(o.GetSoundBank());
        pSoundController->EnableDistanceAttenuation(o.IsDistanceAttenuationEnabled());
        pSoundController->SetAttenuationReferenceDistance(o.GetAttenuationReferenceDistance());
        pSoundController->SetAttenuationRolloffFactor(o.GetAttenuationRolloffFactor());
    }
    return true;
}

//------------------------------------------------------------------------------
// Scene, parent and model
//------------------------------------------------------------------------------
void Object::SetScene(Scene* p)
{
    if (p == pScene) return;
    // Sent while pScene still names the old scene, because the parts and the navigation controller
    // have to let go of what they hold there.
    OnSceneWillChange();
    pScene = p;
    if (p)
    {
        // The reference is taken before the parts and controllers hear of the new scene, so
        // nothing they do can drop the object's last one.
        AddRef();
        OnSceneChanged();
    }
    else
    {
        OnSceneChanged();
        // Last on purpose: this may be the final reference, and the object may be gone when the
        // call returns.
        Release();
    }
}

void Object::SetParent(Object* p, bool bKeepGlobalPlacement)
{
    if (p == GetParent()) return;
    // A parent among the object's own descendants would close a loop.
    if (p == this || IsAncestorOf(p)) return;
    // The joint is looked up through the current parent's skinned shape, so the link has to be
    // undone before pParent changes. Later the old joint could no longer be found and would keep
    // this transform attached.
    if (iFlags & kFlagLinkedToParentSkeletonJoint) SetTransformLinkedToParentSkeletonJoint(kNoJoint);
    pParent = p;
    if (p)
    {
        iFlags |= kFlagHasParent;
        AddRef();
        // The object link and the transform link are changed together. With bKeepGlobalPlacement
        // the transform is asked to keep its place in the world rather than its place relative to
        // the parent.
        oTransform.SetParent(&p->oTransform, bKeepGlobalPlacement);
        OnParentChanged();
    }
    else
    {
        iFlags &= ~(uint32)kFlagHasParent;
        oTransform.SetParent(nullptr, bKeepGlobalPlacement);
        OnParentChanged();
        // The parent link held a reference. It is given back after the notifications, since the
        // object may be destroyed by it.
        Release();
    }
}

bool Object::IsAncestorOf(const Object* pOther) const
{
    // Starts at the other object's parent, so an object does not count as its own ancestor;
    // SetParent tests that case separately. A null argument gives false.
    for (const Object* p = pOther ? pOther->GetParent() : nullptr; p; p = p->GetParent())
    {
        if (p == this) return true;
    }
    return false;
}

void Object::SetTransformLinkedToParentSkeletonJoint(uint32 iJointID)
{
    // Must stay ahead of the detaching below: asking for the same joint again would otherwise take
    // the transform off and put it back for nothing.
    if (iJointID == iParentJointID) return;
    // Only the pose of a parent's skinned shape drives the transform; the
    // joint is found by its identifier in the pose's skeleton.
    const Object* pParentObject = GetParent();
    const ObjectShapeAttributes* pShape =
        pParentObject ? static_cast<const ObjectShapeAttributes*>(pParentObject->GetAttributes(kTypeShape)) : nullptr;
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    GFXSkinningData* pPose = pInstance ? pInstance->GetSkinningData() : nullptr;
    const GFXSkeleton* pSkeleton = pPose ? pPose->GetSkeleton() : nullptr;
    uint32 i = 0;
    // Detach from the old joint first. The index found in the skeleton is also checked against the
    // pose, whose joint count need not match.
    if (pSkeleton && iParentJointID != kNoJoint && pSkeleton->SearchJointIndex(iParentJointID, i) &&
        i < pPose->GetJointCount())
    {
        GFXSkinningData::Joint& oJoint = pPose->GetJointAt(i);
        oJoint.aAttachedTransforms.Remove(&oTransform);
        // The option is dropped with the last attached transform, so the pose does no driving for
        // a joint with nothing attached. Other objects on the same joint keep it on.
        if (oJoint.aAttachedTransforms.IsEmpty())
            oJoint.iOptions &= ~(uint32)GFXSkinningData::kJointOptionDriveAttachedTransforms;
    }
    if (pSkeleton && iJointID != kNoJoint && pSkeleton->SearchJointIndex(iJointID, i) && i < pPose->GetJointCount())
    {
        GFXSkinningData::Joint& oJoint = pPose->GetJointAt(i);
        // The transform is listed at most once per joint. A negative result from Add means it
        // could not be listed, and the option is then not switched on for it.
        if (oJoint.aAttachedTransforms.Contains(&oTransform) || oJoint.aAttachedTransforms.Add(&oTransform) >= 0)
            oJoint.iOptions |= GFXSkinningData::kJointOptionDriveAttachedTransforms;
    }
    // Identifier and flag record what was asked for, also when the parent has no such joint; in
    // that case no joint drives the transform.
    iParentJointID = iJointID;
    if (iJointID != kNoJoint)
        iFlags |= kFlagLinkedToParentSkeletonJoint;
    else
        iFlags &= ~(uint32)kFlagLinkedToParentSkeletonJoint;
}

bool Object::IsDefaultObjectOf(const ObjectModel* pOf) const
{
    // Decides who counts references: a model's own default object links to it without one, and
    // SetModel relies on this for both taking and releasing.
    return pOf && pOf->GetDefaultObject() == this;
}

bool Object::SetModel(ObjectModel* p)
{
    if (p == pModel) return true;
    ObjectModel* pOld = pModel;
    pModel = p;
    // The new model is referenced before the old one is released, so that releasing the old one
    // cannot take the new one with it.
    if (p && !IsDefaultObjectOf(p)) p->AddRef();
    if (pOld && !IsDefaultObjectOf(pOld)) pOld->Release();
    oTransform.Invalidate();
    // The parts are told once pModel already names the new model, so they see the new state.
    OnModelChanged();
    return true;
}

bool Object::CreateModel()
{
    if (pModel)
    {
        Log::WarningF(Log::kCategoryNone, "Trying to create a model for object '%s' that have already a model",
                      GetName());
        // An object that already has a model keeps it; this counts as success, with the warning as
        // the only sign.
        return true;
    }
    ObjectModelFactory* pFactory = ObjectModel::GetFactory();
    // The type bits serve as the mask, so the model's default object is asked to have the same
    // kinds of parts as this one.
    ObjectModel* pNew = pFactory ? pFactory->CreateObjectModel(iType) : nullptr;
    if (!pNew) return false;
    // The creation reference is this object's.
    pModel = pNew;
    return pNew->UpdateDefaultObject(this);
}

// Resets the object to its model's default: status flags, distances, fade time, parts, controllers
// and linked resources. Placement, parent, scene, fade progress and edition data stay the object's
// own. False when there is no model or it has no default object.
bool Object::UpdateFromModel()
{
    const Object* pDefault = pModel ? pModel->GetDefaultObject() : nullptr;
    if (!pDefault) return false;
    CopyStatusFlags(*pDefault);
    fActivationDistance = pDefault->fActivationDistance;
    fDeactivationDistance = pDefault->fDeactivationDistance;
    fClipStart = pDefault->fClipStart;
    fClipEnd = pDefault->fClipEnd;
    fFadeTime = pDefault->fFadeTime;
    CopyAttributes(*pDefault);
    CopyControllers(*pDefault);
    CopyLinkedResources(*pDefault);
    // Forced, because the copied parts may change the box and the sub-objects although this
    // object's transform has not moved.
    return Update(true);
}

// Goes further than UpdateFromModel: the runtime flags, placement, fade progress and edition data
// come along as well, and the model link if asked for. Scene and parent stay as they are, and no
// update is run here.
bool Object::Copy(const Object& oOther, bool bWithModel)
{
    if (bWithModel) SetModel(oOther.pModel);
    iRuntimeFlags = oOther.iRuntimeFlags;
    oBoundingBox = oOther.oBoundingBox;
    fActivationDistance = oOther.fActivationDistance;
    fDeactivationDistance = oOther.fDeactivationDistance;
    fClipStart = oOther.fClipStart;
    fClipEnd = oOther.fClipEnd;
    fFadeTime = oOther.fFadeTime;
    fFadePosition = oOther.fFadePosition;
    fFadeFactor = oOther.fFadeFactor;
    // Leaves the transform dirty, so the next Update works out the global values under this
    // object's own parent.
    CopyPlacement(oTransform, oOther.oTransform);

    CopyStatusFlags(oOther);
    CopyControllers(oOther);
    CopyAttributes(oOther);
    CopyLinkedResources(oOther);
    CopyEditionData(oOther);
    return true;
}

//------------------------------------------------------------------------------
// Linked resources
//------------------------------------------------------------------------------
void Object::AddLinkedResource(Resource* p)
{
    if (!p || aLinkedResources.Contains(p)) return;
    // The list holds one reference per entry. If the entry could not be added, none is taken,
    // which keeps RemoveAllLinkedResources from releasing too much.
    if (aLinkedResources.Add(p) >= 0) p->AddRef();
}

void Object::RemoveAllLinkedResources()
{
    while (!aLinkedResources.IsEmpty())
    {
        // Taken from the end, so nothing has to shift, and removed from the list before it is
        // released, so the list does not name a resource that may be gone.
        Resource* p = aLinkedResources.GetLast();
        aLinkedResources.RemoveLast();
        p->Release();
    }
}

bool Object::CopyLinkedResources(const Object& oOther)
{
    // The old list is dropped first, so the result is the other object's list in its order and not
    // a mix of the two.
    RemoveAllLinkedResources();
    for (uint32 i = 0; i < oOther.aLinkedResources.GetCount(); i++) AddLinkedResource(oOther.aLinkedResources[i]);
    return true;
}

//------------------------------------------------------------------------------
// Frame and notifications
//------------------------------------------------------------------------------
void Object::RunOneFrame(float fFrameTime, Object* pCamera)
{
    // Fixed order: navigation, sound, animation, AI, then special effects. Since the AI runs after
    // the navigation step, a target it sets in this frame is walked towards from the next frame
    // on.
    if ((iFlags & kFlagHasNAVController) && pNAVController) pNAVController->RunOneFrame(fFrameTime);
    if ((iFlags & kFlagHasSoundController) && pSoundController) pSoundController->RunOneFrame(fFrameTime);
    if ((iFlags & kFlagHasAnimController) && pAnimController)
        pAnimController->RunOneFrame(fFrameTime, pCamera, false);
    if ((iFlags & kFlagHasAIController) && pAIController) pAIController->RunOneFrame(fFrameTime);
    if (ObjectAttributes* pSfx = GetAttributes(kTypeSfx)) pSfx->OnObjectRunOneFrame(fFrameTime);
}

bool Object::Update(bool bForce)
{
    // A change from here on marks the object again. A sub-object without the
    // mark has neither a stale transform nor stale bounds anywhere below it,
    // so that its update would change nothing and is passed over.
    oTransform.ClearChangeMark();
    const bool bTransform = bForce || oTransform.IsDirty();
    // Before the sub-objects, because their global placement is worked out from this one.
    if (bTransform) oTransform.Update();
    bool bUpdated = bTransform;
    if (const ObjectGroupAttributes* pGroup = GetGroupAttributes())
    {
        for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
        {
            Object* pSub = pGroup->GetSubObjectAt(i);
            // When this transform changed, every sub-object is updated by force, since its global
            // placement is stale too. Otherwise just the marked ones are entered: a moved
            // grandchild is reached through its marked parent while unmarked siblings are skipped.
            if ((bTransform || pSub->oTransform.IsMarkedChanged()) && pSub->Update(bTransform))
                bUpdated = true;
        }
    }
    // Also taken when only something below changed, because a group's box is built from its
    // sub-objects' boxes. The result passes the change on to the caller one level up.
    if (bUpdated)
    {
        OnUpdate();
        UpdateBoundingVolumesInternal();
    }
    else if (iRuntimeFlags & kRuntimeFlagBoundingVolumesDirty)
        UpdateBoundingVolumesInternal();
    return bUpdated;
}

void Object::OnModelChanged()
{
    for (ObjectAttributes* p : aAttributes)
        if (p) p->OnObjectModelChanged();
}

void Object::OnParentChanged()
{
    // The transform and the bounds are brought up to date under the new parent first, so that the
    // parts read the new global placement when they are told.
    oTransform.Invalidate();
    oTransform.Update();
    UpdateBoundingVolumesInternal();
    for (ObjectAttributes* p : aAttributes)
        if (p) p->OnObjectParentChanged();
}

void Object::OnSceneWillChange()
{
    for (ObjectAttributes* p : aAttributes)
        if (p) p->OnObjectSceneWillChange();
    // The navigation nodes held belong to the scene being left: they are
    // let go while it is still set.
    if ((iFlags & kFlagHasNAVController) && pNAVController) pNAVController->OnObjectSceneWillChange();
}

void Object::OnSceneChanged()
{
    // The parts come first, the controllers are put back to their starting state after them, with
    // pScene already naming the new scene or null.
    for (ObjectAttributes* p : aAttributes)
        if (p) p->OnObjectSceneChanged();
    if ((iFlags & kFlagHasAIController) && pAIController) pAIController->Reinit();
    if ((iFlags & kFlagHasAnimController) && pAnimController) pAnimController->Reinit();
    if ((iFlags & kFlagHasNAVController) && pNAVController) pNAVController->Reinit();
    if ((iFlags & kFlagHasDYNController) && pDYNController) pDYNController->Reinit();
    if ((iFlags & kFlagHasSoundController) && pSoundController) pSoundController->Reinit();
}

void Object::OnUpdate()
{
    // Called from Update after the transform and the sub-objects are done but before this object's
    // own box is worked out again, so a part can still affect that box.
    for (ObjectAttributes* p : aAttributes)
        if (p) p->OnObjectUpdate();
    if ((iFlags & kFlagHasSoundController) && pSoundController) pSoundController->OnObjectUpdate();
    if ((iFlags & kFlagHasDYNController) && pDYNController) pDYNController->OnObjectUpdate();
}

void Object::Reinit()
{
    // Unlike in OnSceneChanged, the controllers go before the parts here, with the AI controller
    // as the last of them.
    if ((iFlags & kFlagHasNAVController) && pNAVController) pNAVController->Reinit();
    if ((iFlags & kFlagHasDYNController) && pDYNController) pDYNController->Reinit();
    if ((iFlags & kFlagHasSoundController) && pSoundController) pSoundController->Reinit();
    if ((iFlags & kFlagHasAnimController) && pAnimController) pAnimController->Reinit();
    if ((iFlags & kFlagHasAIController) && pAIController) pAIController->Reinit();
    for (ObjectAttributes* p : aAttributes)
        if (p) p->OnObjectReinit();
}

void Object::OnActivate()
{
    // Activation concerns the AI controller and the collider part; the other parts and controllers
    // are not told.
    if ((iFlags & kFlagHasAIController) && pAIController) pAIController->OnObjectActivate();
    if (ObjectAttributes* p = GetAttributes(kTypeCollider)) p->OnObjectActivate();
}

void Object::OnDeactivate()
{
    if ((iFlags & kFlagHasAIController) && pAIController) pAIController->OnObjectDeactivate();
    if (ObjectAttributes* p = GetAttributes(kTypeCollider)) p->OnObjectDeactivate();
}

//------------------------------------------------------------------------------
// Bounds
//------------------------------------------------------------------------------
void Object::UpdateBoundingVolumesInternal()
{
    // A part's box that is not finite (a zero, infinite or not-a-number
    // scale or position on the way) says nothing of where the object is: it
    // is passed over like an empty one.
    bool bHasBox = false;
    // The first usable box is written straight into oBoundingBox and later ones extend it. A shape
    // from 0 to 2 and a light from 1 to 5 along x give 0 to 5.
    for (uint32 iBit : kBoundingBoxOrder)
    {
        const ObjectAttributes* p = GetAttributes(iBit);
        if (!p) continue;
        if (!bHasBox)
        {
            // While no usable box has been found, the next part overwrites whatever an unusable
            // one left behind, so a bad box does not leak into the result.
            bHasBox = p->ComputeBoundingBox(oBoundingBox) && oBoundingBox.IsFinite();
            continue;
        }
        Box oPart;
        p->ComputeBoundingBox(oPart);
        // Here the part's result is not needed: an empty box is recognised by IsNull and left out,
        // as extending by it would be meaningless.
        if (!oPart.IsNull() && oPart.IsFinite()) oBoundingBox.Extend(oPart);
    }
    // No part gave a box: the object gets a cube of side 1 around its global position, so that it
    // still has a place and a size for culling and sectors.
    if (!bHasBox || oBoundingBox.IsNull())
    {
        // Brought up to date first: the global position of a transform left
        // out of date is worked out anew at every level above it, which in a
        // deep chain (one link taken out after another) costs the square of
        // its depth each time.
        if (oTransform.IsDirty()) oTransform.Update();
        const Vector3 oCentre = oTransform.GetTranslation(Transform::kSpaceGlobal);
        const Vector3 oHalf(0.5f, 0.5f, 0.5f);
        oBoundingBox = Box(oCentre - oHalf, oCentre + oHalf);
    }
    oBoundingSphere.oCenter = oBoundingBox.GetCenter();
    // Half the diagonal makes the sphere enclose the box: a box of 2 by 2 by 1 has a diagonal of 3
    // and a radius of 1.5.
    oBoundingSphere.fRadius = oBoundingBox.GetDiagonal() * 0.5f;
    fBoundingSphereDistanceFromOrigin = oBoundingSphere.oCenter.GetLength();
    // Cleared before the sector manager is called, which then finds the object with up-to-date
    // bounds.
    iRuntimeFlags &= ~(uint32)kRuntimeFlagBoundingVolumesDirty;
    if (pScene)
        if (SceneSectorManager* pSectors = pScene->GetSectorManager()) pSectors->UpdateObject(this, nullptr);
}

namespace
{
// The out-of-date boxes below an object, each after those below it: a
// group's box is made of its sub-objects' boxes. A change marks an object
// and every object above it, so only marked sub-objects are entered.
// Without recursion, so that a deep chain cannot exhaust the stack; should
// the walk find no room, the boxes below stay as they were.
void UpdateOutOfDateBoxesBelow(Object* pTop)
{
    // One level of the walk: the object and the index of the sub-object to visit next. The array
    // of these steps stands in for the call stack.
    struct Step
    {
        Object* pObject;
        uint32 iNext;
    };
    const ObjectGroupAttributes* pTopGroup = pTop->GetGroupAttributes();
    if (!pTopGroup || pTopGroup->GetSubObjectCount() == 0) return;
    Array<Step> aPath;
    if (aPath.Add(Step{pTop, 0}) < 0) return;
    while (!aPath.IsEmpty())
    {
        Step& oStep = aPath.GetLast();
        const ObjectGroupAttributes* pGroup = oStep.pObject->GetGroupAttributes();
        if (pGroup && oStep.iNext < pGroup->GetSubObjectCount())
        {
            // The index moves on before the step is added: Add may move the array's storage, after
            // which oStep must not be used. The continue fetches the last step afresh.
            Object* pSub = pGroup->GetSubObjectAt(oStep.iNext++);
            if ((pSub->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty) &&
                aPath.Add(Step{pSub, 0}) < 0)
                return;
            continue;
        }
        // Copied out because removing the last step ends the life of the entry that oStep refers
        // to.
        Object* p = oStep.pObject;
        aPath.RemoveLast();
        // Reached when all sub-objects of p have been handled, so its box is built from fresh
        // ones. The top object is left to the caller, which updates it itself.
        if (p != pTop) p->UpdateBoundingVolumesInternal();
    }
}
} // namespace

void Object::UpdateBoundingVolumes()
{
    if (const ObjectGroupAttributes* pGroup = GetGroupAttributes())
    {
        for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
        {
            Object* pSub = pGroup->GetSubObjectAt(i);
            // Deeper levels first, then the direct sub-object. The direct ones are worked out
            // again even without a mark; below them just the marked ones are.
            UpdateOutOfDateBoxesBelow(pSub);
            pSub->UpdateBoundingVolumesInternal();
        }
    }
    // Comes last, since this object's box is made from the sub-objects' boxes refreshed above.
    if (iRuntimeFlags & kRuntimeFlagBoundingVolumesDirty) UpdateBoundingVolumesInternal();
}

void Object::InvalidateBoundingVolumesInternal(bool bUp, bool bDown)
{
    iRuntimeFlags |= kRuntimeFlagBoundingVolumesDirty;
    // The updates above reach the stale box through the change marks.
    oTransform.MarkChanged();
    // The ancestors' boxes may include this one, so they become stale with it. Without their bit,
    // UpdateOutOfDateBoxesBelow would stop at an unmarked ancestor and miss this object.
    if (bUp)
    {
        for (Object* p = GetParent(); p; p = p->GetParent())
            p->iRuntimeFlags |= kRuntimeFlagBoundingVolumesDirty;
    }
    if (bDown) InvalidateDescendantsBoundingVolumes();
}

void Object::InvalidateDescendantsBoundingVolumes()
{
    const ObjectGroupAttributes* pGroup = GetGroupAttributes();
    if (!pGroup) return;
    for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
    {
        // This object and its ancestors are marked already.
        Object* pSub = pGroup->GetSubObjectAt(i);
        pSub->iRuntimeFlags |= kRuntimeFlagBoundingVolumesDirty;
        // Set directly instead of through MarkChanged, which would climb to the top again for
        // every descendant.
        pSub->oTransform.iChangeMark = 1;
        pSub->InvalidateDescendantsBoundingVolumes();
    }
}

//------------------------------------------------------------------------------
// Distance fade
//------------------------------------------------------------------------------
void Object::UpdateDistanceClipping(float fDistance, float fFrameTime)
{
    if (!(iFlags & kFlagDistanceClipping)) return;
    const float T = fFadeTime;
    // A fade time that is not a number snaps too, so that the factor stays
    // a number.
    if (!(T > 1e-6f))
    {
        if (fDistance <= fClipStart)
            fFadeFactor = 1.0f;
        else if (fDistance >= fClipEnd)
            fFadeFactor = 0.0f;
        return;
    }
    // The position runs from -T to T: above 0 a fade-in is under way or done, below 0 a fade-out.
    // T means fully shown, -T fully hidden.
    float p = fFadePosition;
    if (fDistance <= fClipStart)
    {
        // Near: fade in, a fade-out under way restarting from nothing.
        if (p < T) p = std::fmin(T, std::fmax(0.0f, p) + fFrameTime);
    }
    else if (fDistance >= fClipEnd)
    {
        // Far: fade out, a fade-in under way starting from full view.
        if (p > -T) p = std::fmax(-T, std::fmin(0.0f, p) - fFrameTime);
    }
    else if (p > 0.0f && p < T)
        p = std::fmin(T, p + fFrameTime);
    else if (p < 0.0f && p > -T)
        p = std::fmax(-T, p - fFrameTime);
    // Nothing moved, so the factor still fits. This covers finished fades, and an object between
    // the two distances with no fade under way.
    if (p == fFadePosition) return;
    fFadePosition = p;
    // With T = 0.5, a fade-in at 0.25 gives 0.5. A fade-out starting from full view with a frame
    // of 0.1 goes to -0.1, which gives 0.4 / 0.5 = 0.8; at -0.5 it reaches 0.
    fFadeFactor = p >= 0.0f ? p / T : (p + T) / T;
}

//------------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------------
bool Object::IsVisible() const
{
    // One hidden ancestor is enough to hide the object, whatever its own flag says. The cost grows
    // with the depth in the tree.
    for (const Object* p = this; p; p = p->GetParent())
    {
        if (!(p->iFlags & kFlagVisible)) return false;
    }
    return true;
}

bool Object::IsReflectable() const
{
    // The flag is a refusal, so it also works downwards: setting it on a group keeps everything
    // below out of reflections.
    for (const Object* p = this; p; p = p->GetParent())
    {
        if (p->iFlags & kFlagNotReflected) return false;
    }
    return true;
}

bool Object::IsRefractable() const
{
    // Same walk as for reflections, with the refraction flag: a refusal on an ancestor holds for
    // this object too.
    for (const Object* p = this; p; p = p->GetParent())
    {
        if (p->iFlags & kFlagNotRefracted) return false;
    }
    return true;
}

bool Object::IsInFrustum(const Frustum& oFrustum) const
{
    for (const Plane& oPlane : oFrustum.aPlanes)
    {
        // A quick rejection before the box test: a sphere wholly behind one plane is out. With
        // radius 2, a centre at -2 is rejected and one at -1.9 goes on to the box. It reads the
        // stored bounds, so they must be up to date.
        if (oPlane.GetDistance(oBoundingSphere.oCenter) <= -oBoundingSphere.fRadius) return false;
    }
    return oFrustum.IntersectFast(oBoundingBox);
}

float Object::DistTo(const Vector3& v) const
{
    // Measured from the object's global position, not from its box or sphere.
    return oTransform.GetTranslation(Transform::kSpaceGlobal).DistTo(v);
}

float Object::SqrDistTo(const Vector3& v) const
{
    // The squared distance avoids the square root, for comparing against a squared limit.
    return oTransform.GetTranslation(Transform::kSpaceGlobal).SqrDistTo(v);
}

bool Object::SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels) const
{
    bool bAdded = false;
    // A model's default object leaves its own model out, so a search that starts from it does not
    // report the model as something it refers to.
    if (pModel && !IsDefaultObjectOf(pModel))
    {
        // The model is listed once however many objects share it. True is returned when this or a
        // later step added something new, not when the entries were there before.
        if (aModels.AddIfNotPresent(pModel)) bAdded = true;
        if (pModel->SearchReferencedObjectModels(iObjectType, aModels)) bAdded = true;
    }
    for (const ObjectAttributes* p : aAttributes)
    {
        if (p && p->SearchReferencedObjectModels(iObjectType, aModels)) bAdded = true;
    }
    return bAdded;
}

bool Object::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                       bool bSkipModel) const
{
    bool bAdded = false;
    // The resources of the model are left out on request and for the model's own default object.
    // The flag is also handed on to the sound controller, the parts and the linked resources.
    if (pModel && !IsDefaultObjectOf(pModel) && !bSkipModel)
    {
        if (pModel->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, bSkipModel)) bAdded = true;
    }
    if ((iFlags & kFlagHasAIController) && pAIController &&
        pAIController->SearchReferencedResources(eFilter, aReferences, bModifiedOnly))
        bAdded = true;
    if ((iFlags & kFlagHasAnimController) && pAnimController &&
        pAnimController->SearchReferencedResources(eFilter, aReferences, bModifiedOnly))
        bAdded = true;
    if ((iFlags & kFlagHasSoundController) && pSoundController &&
        pSoundController->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, bSkipModel))
        bAdded = true;
    for (const ObjectAttributes* p : aAttributes)
    {
        if (p && p->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, bSkipModel)) bAdded = true;
    }
    for (uint32 i = 0; i < aLinkedResources.GetCount(); i++)
    {
        Resource* p = aLinkedResources[i];
        // A linked resource is offered together with the resources it refers to itself, under the
        // same filter.
        if (Resource::AddReferenceAndItsOwn(p, p->GetType(), eFilter, aReferences, bModifiedOnly, bSkipModel))
            bAdded = true;
    }
    return bAdded;
}

} // namespace EngineCore
} // namespace Torvane
