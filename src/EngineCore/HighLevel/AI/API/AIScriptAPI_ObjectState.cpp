//------------------------------------------------------------------------------
// The object package, hierarchy and state: parent, children and scene, the
// link to a joint of the parent's skeleton, visibility, activation and
// rendering flags with their distances, kind and controllers, identity,
// bounding volumes and distance, the animation and sound banks, and the
// native-only static handles a plug-in keeps an object with across calls.
//
// Index:
//   hierarchy      getParent, setParent, getChildCount, getChildAt, getScene,
//                  bind/unbindTransform...ParentSkeletonJoint
//   flags          the flag table: isVisible ... setDistanceClippingFadeTime
//   identity       isKindOf, hasController, isEqualTo, getHashCode,
//                  getModelName
//   bounds         getBoundingBoxMin/Max, getBoundingSphereCenter/Radius,
//                  getDistanceToObject
//   resources      setAnimBank, setSoundBank
//   static handles getStaticHandle, releaseStaticHandle, fromStaticHandle
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cfloat>
#include <cstdio>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

#define QEL_OBJECT_BINDING(function)                                                                         \
    extern "C" int QelX_AIScriptAPI_object_##function(int, const QelX::AIVariable* pIn,                      \
                                                      QelX::AIVariable* pOut)

//------------------------------------------------------------------------------
// Hierarchy
//------------------------------------------------------------------------------
QEL_OBJECT_BINDING(getParent)
{
    const Object* p = ResolveObject(pIn[0]);
    Object* pParent = p ? p->GetParent() : nullptr;
    return pParent ? WriteHandle(pOut[0], AIStack::kHandleObject, pParent) : WriteNil(pOut[0]);
}

QEL_OBJECT_BINDING(setParent)
{
    (void)pOut;
    Object* p = ResolveObject(pIn[0]);
    if (!p) return 0;
    Object* pNew = ResolveObject(pIn[1]);
    if (pNew == p) pNew = nullptr;
    const bool bKeepGlobal = ReadBoolean(pIn[2]);
    // A parent under the object itself would close a loop: refused before
    // anything moves, so the object stays where it was.
    if (pNew && p->IsAncestorOf(pNew)) return 0;

    // The object lives through its moves even if a group held its last
    // reference.
    p->AddRef();
    if (Object* pOld = p->GetParent())
    {
        pOld->AddRef();
        if (ObjectGroupAttributes* pGroup = pOld->GetGroupAttributes())
        {
            pGroup->RemoveSubObject(p, true);
            if (pGroup->GetSubObjectCount() == 0) pOld->DestroyAttributes(Object::kTypeGroup);
        }
        else
        {
            p->SetParent(nullptr, true);
        }
        pOld->Release();
    }
    if (pNew)
    {
        if (!pNew->GetGroupAttributes()) pNew->CreateAttributes(Object::kTypeGroup);
        if (ObjectGroupAttributes* pGroup = pNew->GetGroupAttributes())
            pGroup->AddSubObject(p, bKeepGlobal, ObjectGroupAttributes::kAppend);
    }
    p->InvalidateBoundingVolumes(true);
    p->Release();
    return 0;
}

QEL_OBJECT_BINDING(getChildCount)
{
    const Object* p = ResolveObject(pIn[0]);
    const ObjectGroupAttributes* pGroup = p ? p->GetGroupAttributes() : nullptr;
    return WriteNumber(pOut[0], pGroup ? (float)pGroup->GetSubObjectCount() : 0.0f);
}

QEL_OBJECT_BINDING(getChildAt)
{
    const Object* p = ResolveObject(pIn[0]);
    const ObjectGroupAttributes* pGroup = p ? p->GetGroupAttributes() : nullptr;
    const uint32 i = ReadIndex(pIn[1]);
    if (!pGroup || i >= pGroup->GetSubObjectCount()) return WriteNil(pOut[0]);
    return WriteHandle(pOut[0], AIStack::kHandleObject, pGroup->GetSubObjectAt(i));
}

// An object in no scene gets a handle that designates nothing.
QEL_OBJECT_BINDING(getScene)
{
    const Object* p = ResolveObject(pIn[0]);
    return p ? WriteHandle(pOut[0], AIStack::kHandleScene, p->GetScene()) : WriteNil(pOut[0]);
}

QEL_OBJECT_BINDING(bindTransformToParentSkeletonJoint)
{
    Object* p = ResolveObject(pIn[0]);
    const Object* pParent = p ? p->GetParent() : nullptr;
    const ObjectShapeAttributes* pShape =
        pParent ? static_cast<const ObjectShapeAttributes*>(pParent->GetAttributes(Object::kTypeShape))
                : nullptr;
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    const GFXSkinningData* pPose = pInstance ? pInstance->GetSkinningData() : nullptr;
    const GFXSkeleton* pSkeleton = pPose ? pPose->GetSkeleton() : nullptr;
    if (!pSkeleton) return WriteBoolean(pOut[0], false);
    const uint32 iJoint = GFXSkeleton::ComputeJointKey(String(ReadString(pIn[1])));
    if (!pSkeleton->GetJoint(iJoint)) return WriteBoolean(pOut[0], false);
    p->SetTransformLinkedToParentSkeletonJoint(iJoint);
    return WriteBoolean(pOut[0], true);
}

QEL_OBJECT_BINDING(unbindTransformFromParentSkeletonJoint)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0])) p->SetTransformLinkedToParentSkeletonJoint(Object::kNoJoint);
    return 0;
}

//------------------------------------------------------------------------------
// Flags: each setter sets or clears one flag bit for a true argument; the
// "can be" ones clear a "not" bit.
//------------------------------------------------------------------------------
namespace
{
int SetFlag(const QelX::AIVariable* pIn, uint32 iFlag, bool bInverted)
{
    if (Object* p = ResolveObject(pIn[0]))
    {
        if (ReadBoolean(pIn[1]) != bInverted)
            p->AddFlags(iFlag);
        else
            p->RemoveFlags(iFlag);
    }
    return 0;
}

int GetQuery(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, bool (*Query)(const Object&))
{
    const Object* p = ResolveObject(pIn[0]);
    return WriteBoolean(pOut[0], p && Query(*p));
}
} // namespace

#define QEL_OBJECT_FLAG_SETTER(function, flag, inverted)                                                     \
    QEL_OBJECT_BINDING(function)                                                                             \
    {                                                                                                        \
        (void)pOut;                                                                                          \
        return SetFlag(pIn, Object::flag, inverted);                                                         \
    }
#define QEL_OBJECT_QUERY(function, expression)                                                               \
    QEL_OBJECT_BINDING(function)                                                                             \
    {                                                                                                        \
        return GetQuery(pIn, pOut, [](const Object& o) -> bool { return expression; });                      \
    }

QEL_OBJECT_FLAG_SETTER(setVisible, kFlagVisible, false)
QEL_OBJECT_FLAG_SETTER(setCanBeOccluded, kFlagNeverOccluded, true)
QEL_OBJECT_FLAG_SETTER(setCanBeReflected, kFlagNotReflected, true)
QEL_OBJECT_FLAG_SETTER(setCanBeRefracted, kFlagNotRefracted, true)
QEL_OBJECT_FLAG_SETTER(enableFrustumActivation, kFlagActivateInFrustumOnly, false)
QEL_OBJECT_FLAG_SETTER(enableDistanceActivation, kFlagActivateByDistance, false)
QEL_OBJECT_FLAG_SETTER(enableDistanceClipping, kFlagDistanceClipping, false)

// Visibility, reflection and refraction hold only with the whole parent
// chain; occlusion is the object's own.
QEL_OBJECT_QUERY(isVisible, o.IsVisible())
QEL_OBJECT_QUERY(isActive, o.IsActive())
QEL_OBJECT_QUERY(canBeOccluded, !(o.GetFlags() & Object::kFlagNeverOccluded))
QEL_OBJECT_QUERY(canBeReflected, o.IsReflectable())
QEL_OBJECT_QUERY(canBeRefracted, o.IsRefractable())

QEL_OBJECT_BINDING(forceInactive)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0])) p->SetNeverActive(ReadBoolean(pIn[1]), ReadBoolean(pIn[2]));
    return 0;
}

// Distances and times are stored as given: no clamp and no ordering.
QEL_OBJECT_BINDING(setDistanceActivationThresholds)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        p->SetActivationDistance(ReadNumber(pIn[1]));
        p->SetDeactivationDistance(ReadNumber(pIn[2]));
    }
    return 0;
}

QEL_OBJECT_BINDING(setDistanceClippingThresholds)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        p->SetClipStart(ReadNumber(pIn[1]));
        p->SetClipEnd(ReadNumber(pIn[2]));
    }
    return 0;
}

QEL_OBJECT_BINDING(setDistanceClippingFadeTime)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0])) p->SetFadeTime(ReadNumber(pIn[1]));
    return 0;
}

//------------------------------------------------------------------------------
// Kind, controllers and identity
//------------------------------------------------------------------------------
// 0: an object without parts; the any-kind value, which a script's number
// 2147483647 reaches as 2147483648: every object; otherwise any shared bit.
QEL_OBJECT_BINDING(isKindOf)
{
    const Object* p = ResolveObject(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    const uint32 iKind = ReadIndex(pIn[1]);
    if (iKind == 0) return WriteBoolean(pOut[0], p->GetType() == 0);
    if (iKind == Object::kTypeAll || iKind == 0x80000000u) return WriteBoolean(pOut[0], true);
    return WriteBoolean(pOut[0], (p->GetType() & iKind) != 0);
}

QEL_OBJECT_BINDING(hasController)
{
    static const uint32 kControllerFlags[] = {
        Object::kFlagHasAIController | Object::kFlagHasAnimController | Object::kFlagHasDYNController |
            Object::kFlagHasNAVController | Object::kFlagHasSoundController,
        Object::kFlagHasAIController,
        Object::kFlagHasAnimController,
        Object::kFlagHasDYNController,
        Object::kFlagHasNAVController,
        Object::kFlagHasSoundController,
    };
    const Object* p = ResolveObject(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    const bool b = p && i < sizeof(kControllerFlags) / sizeof(kControllerFlags[0]) &&
                   (p->GetFlags() & kControllerFlags[i]) != 0;
    return WriteBoolean(pOut[0], b);
}

// Two handles that both fail to resolve are equal too.
QEL_OBJECT_BINDING(isEqualTo)
{
    return WriteBoolean(pOut[0], ResolveObject(pIn[0]) == ResolveObject(pIn[1]));
}

QEL_OBJECT_BINDING(getHashCode)
{
    const Object* p = ResolveObject(pIn[0]);
    char aText[16];
    snprintf(aText, sizeof(aText), "%08x", p ? (unsigned)p->GetID() : 0u);
    return WriteString(pOut[0], aText);
}

QEL_OBJECT_BINDING(getModelName)
{
    const Object* p = ResolveObject(pIn[0]);
    const ObjectModel* pModel = p ? p->GetModel() : nullptr;
    return WriteString(pOut[0], pModel ? pModel->GetName().GetBuffer() : "");
}

//------------------------------------------------------------------------------
// Bounding volumes and distance
//------------------------------------------------------------------------------
namespace
{
// The object with its bounds brought up to date, or null.
const Object* Bounded(const QelX::AIVariable& v)
{
    Object* p = ResolveObject(v);
    if (p && (p->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty)) p->UpdateBoundingVolumes();
    return p;
}
} // namespace

// Without an object the minimum corner and the centre are the largest
// float and the maximum corner its negative, as an empty box has them.
QEL_OBJECT_BINDING(getBoundingBoxMin)
{
    const Object* p = Bounded(pIn[0]);
    const Vector3 v = p ? p->GetBoundingBox().oMin : Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

QEL_OBJECT_BINDING(getBoundingBoxMax)
{
    const Object* p = Bounded(pIn[0]);
    const Vector3 v = p ? p->GetBoundingBox().oMax : Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

QEL_OBJECT_BINDING(getBoundingSphereCenter)
{
    const Object* p = Bounded(pIn[0]);
    const Vector3 v = p ? p->GetBoundingSphere().oCenter : Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

QEL_OBJECT_BINDING(getBoundingSphereRadius)
{
    const Object* p = Bounded(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetBoundingSphere().fRadius : 0.0f);
}

QEL_OBJECT_BINDING(getDistanceToObject)
{
    const Object* a = ResolveObject(pIn[0]);
    const Object* b = ResolveObject(pIn[1]);
    if (!a || !b) return WriteNil(pOut[0]);
    const Vector3 d = a->GetTransform().GetTranslation(Transform::kSpaceGlobal) -
                      b->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    return WriteNumber(pOut[0], d.GetLength());
}

//------------------------------------------------------------------------------
// Resources: a bank named by the script, under the running model's folders;
// an empty name drops the controller, a bank that cannot be found too.
//------------------------------------------------------------------------------
namespace
{
struct BankController
{
    uint32 iFlag;
    Resource::Type eType;
    bool (Object::*Create)();
    void (Object::*Destroy)();
    // Hands the bank, of the right type, to the object's controller.
    void (*Set)(Object&, Resource*);
};

int SetBank(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, const BankController& c)
{
    Object* p = ResolveObject(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    const String sName(ReadString(pIn[1]));
    if (sName.IsEmpty())
    {
        (p->*c.Destroy)();
        return WriteBoolean(pOut[0], true);
    }
    if (!p->HasFlags(c.iFlag) && !(p->*c.Create)()) return WriteBoolean(pOut[0], false);
    Resource* pBank = GetResourceOfType(c.eType, AIScriptAPIBuildFullResourceName(sName));
    if (!pBank)
    {
        (p->*c.Destroy)();
        return WriteBoolean(pOut[0], false);
    }
    c.Set(*p, pBank);
    pBank->Release();
    return WriteBoolean(pOut[0], true);
}

const BankController kAnimBank = {Object::kFlagHasAnimController, Resource::kTypeAnimBank,
                                  &Object::CreateAnimController, &Object::DestroyAnimController,
                                  [](Object& o, Resource* p)
                                  { o.GetAnimController()->SetAnimBank(static_cast<AnimBank*>(p)); }};
const BankController kSoundBank = {Object::kFlagHasSoundController, Resource::kTypeSoundBank,
                                   &Object::CreateSoundController, &Object::DestroySoundController,
                                   [](Object& o, Resource* p)
                                   { o.GetSoundController()->SetSoundBank(static_cast<SoundBank*>(p)); }};
} // namespace

QEL_OBJECT_BINDING(setAnimBank)
{
    return SetBank(pIn, pOut, kAnimBank);
}

QEL_OBJECT_BINDING(setSoundBank)
{
    return SetBank(pIn, pOut, kSoundBank);
}

//------------------------------------------------------------------------------
// Static handles: an object's address in a native-pointer value, with a
// reference of its own, for a plug-in to keep across AI calls. An address
// coming back is used only while the factory still lists it as alive, so a
// stale or made-up one does nothing; a release gives back only a reference
// that a static handle took, so one release too many cannot take the
// reference of the object's scene or creator.
//------------------------------------------------------------------------------
namespace
{
Object* LiveObjectAt(const QelX::AIVariable& v)
{
    Object* p = static_cast<Object*>(QelX::GetNativePointerValue(v));
    const ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();
    return p && pFactory && pFactory->IsObjectAlive(p) ? p : nullptr;
}
} // namespace

extern "C" int QelX_AIStack_Callback_object_getStaticHandle(int, const QelX::AIVariable* pIn,
                                                            QelX::AIVariable* pOut)
{
    Object* p = ResolveObject(pIn[0]);
    if (!p) return 0;
    p->AddStaticRef();
    QelX::SetNativePointerValue(pOut[0], p);
    return 1;
}

extern "C" int QelX_AIStack_Callback_object_releaseStaticHandle(int, const QelX::AIVariable* pIn,
                                                                QelX::AIVariable*)
{
    Object* p = LiveObjectAt(pIn[0]);
    if (p && !p->ReleaseStaticRef())
        Log::Warning(Log::kCategoryScripting,
                     "object.releaseStaticHandle : the object holds no static handle, release refused");
    return 0;
}

// Anything but a live object's address gives a handle that designates
// nothing.
extern "C" int QelX_AIStack_Callback_object_fromStaticHandle(int, const QelX::AIVariable* pIn,
                                                             QelX::AIVariable* pOut)
{
    return WriteHandle(pOut[0], AIStack::kHandleObject, LiveObjectAt(pIn[0]));
}
