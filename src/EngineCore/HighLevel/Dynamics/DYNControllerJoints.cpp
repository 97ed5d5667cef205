//------------------------------------------------------------------------------
// Dynamics controller: joints to other objects' bodies or to the world.
//
// A joint is kept in the owner object's space and built as a library joint
// at the first stepping frame when both bodies exist; its limits and motor
// settings are pushed at the next stepping frame after each change. A joint
// holds a reference on its other object; when that object's body goes
// (it left the scene, its shape changed, it was re-initialised) the library
// joint is dropped and built again once the body is back.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/DYNControllerODE.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// As a float this is a hair above pi, so a limit clamped to either end lies just outside the
// angles a joint can measure, between -pi and pi.
const float kAngleLimit = 3.1415927f;
// An infinite limit is an open one: CreateJoint starts both sides of each limit this way, so a new
// joint moves freely until a setter closes it.
const float kInfinity = std::numeric_limits<float>::infinity();
// Below this sine of their angle two wheel axes count as parallel.
const double kParallelSine = 1e-6;

// The vector is taken by value because LocalToGlobal converts it in place. Only the first three
// elements of the output are written; the fourth, padding in dVector3, keeps whatever it held, so
// nothing may read it.
void SetGlobalPoint(const Transform& o, Vector3 v, dVector3 out)
{
    o.LocalToGlobal(v, true, true, false, false);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Differs from SetGlobalPoint only in the first flag, which is false for a direction. The result
// is not normalised here.
void SetGlobalDirection(const Transform& o, Vector3 v, dVector3 out)
{
    o.LocalToGlobal(v, false, true, false, false);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Looks at three elements only, because the fourth is left unset by the two conversions above.
bool IsFinite(const dVector3 v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The finite test has to be there as well, since NaN compares unequal to 0 and would pass the
// second half. The comparison with zero is exact, so a tiny axis is still accepted.
bool IsUsableAxis(const dVector3 v)
{
    return IsFinite(v) && (v[0] != 0 || v[1] != 0 || v[2] != 0);
}

// The squared length of a cross product is |a|² |b|² sin², so comparing squares needs no root and
// does not depend on the lengths. (0,2,0) and (0,-3,0) give 0 and count as parallel although they
// point opposite ways; (1,0,0) and (0,1,0) give 1 against 1e-12 and do not. A zero vector counts
// as parallel to everything, since 0 <= 0.
bool AreParallel(const dVector3 a, const dVector3 b)
{
    dVector3 c;
    dCalcVectorCross3(c, a, b);
    const double n = dCalcVectorLengthSquare3(c);
    return n <= kParallelSine * kParallelSine * dCalcVectorLengthSquare3(a) * dCalcVectorLengthSquare3(b);
}

// Each axis of a universal joint is set alone, and the library builds the
// joint's frame from it and the other axis as it stands then, which must not
// be parallel to it. The new axes are set in an order (through a third
// direction when they swap the old ones) that never meets a parallel pair.
void SetUniversalAxes(dJointID j, const dVector3 n1, const dVector3 n2)
{
    dVector3 a1, a2;
    dJointGetUniversalAxis1(j, a1);
    dJointGetUniversalAxis2(j, a2);
    // The caller must have made sure that n1 and n2 are not parallel to each other. Then only the
    // first call can meet a bad pair, the new first axis against the old second one, and this test
    // rules that out.
    if (!AreParallel(n1, a2))
    {
        dJointSetUniversalAxis1(j, n1[0], n1[1], n1[2]);
        dJointSetUniversalAxis2(j, n2[0], n2[1], n2[2]);
        return;
    }
    if (!AreParallel(n2, a1))
    {
        dJointSetUniversalAxis2(j, n2[0], n2[1], n2[2]);
        dJointSetUniversalAxis1(j, n1[0], n1[1], n1[2]);
        return;
    }
    // Here n1 lies along a2 and n2 along a1, and since n1 and n2 are not parallel, neither are a1
    // and a2, so t is not zero. With a1 = (1,0,0), a2 = (0,1,0), n1 = (0,1,0) and n2 = (1,0,0), t
    // is (0,0,1): the pairs met on the way are x with z, y with z, then y with x.
    dVector3 t;
    dCalcVectorCross3(t, a1, a2);
    dJointSetUniversalAxis2(j, t[0], t[1], t[2]);
    dJointSetUniversalAxis1(j, n1[0], n1[1], n1[2]);
    dJointSetUniversalAxis2(j, n2[0], n2[1], n2[2]);
}

// Infinity becomes pi, so a limit that has been set once cannot return to the infinite default;
// passing plus or minus pi or more is the widest a setter gives. NaN is refused before this is
// called.
float ClampAngle(float f)
{
    return Math::Clamp(f, -kAngleLimit, kAngleLimit);
}

// The range for error reduction, constraint softness and bounce alike; infinity ends up as 1.
float ClampUnit(float f)
{
    return Math::Clamp(f, 0.0f, 1.0f);
}

void WarnJoint(uint32 iID, const char* pWhy)
{
    Log::WarningF(Log::kCategoryGame, "Dynamics joint %u: %s", (unsigned)iID, pWhy);
}
} // namespace

//------------------------------------------------------------------------------
// Records
//------------------------------------------------------------------------------
bool DYNController::CreateJoint(uint32 iID, Object* pOther, uint8 iKind)
{
    // A joint needs a shape on this controller. An identifier already in use is refused without a
    // warning and its record stays as it was; it has to be removed before it can be reused.
    if (iShapeKind == kShapeNone || oJoints.Contains(iID)) return false;
    if (pOther == pOwner)
    {
        WarnJoint(iID, "an object cannot be joined to itself");
        return false;
    }
    // A null other object stands for the world. The changed mark starts set, so the first push
    // after building hands over these defaults instead of leaving the library's own in force.
    Joint o;
    o.iKind = iKind;
    o.bParametersChanged = 1;
    o.pOtherObject = pOther;
    o.pODEJoint = nullptr;
    o.vAxis1.Set(0.0f, 1.0f, 0.0f);
    o.vAxis2.Set(1.0f, 0.0f, 0.0f);
    // Slot 0 is the limit of the first or only axis; slot 1 is used by the universal joint alone,
    // for its second axis.
    for (int i = 0; i < 2; i++)
    {
        o.aLimitMin[i] = -kInfinity;
        o.aLimitMax[i] = kInfinity;
        o.aLimitERP[i] = 0.5f;
        o.aLimitCFM[i] = 0.01f;
    }
    o.fSuspensionERP = 0.5f;
    o.fSuspensionCFM = 0.0f;
    o.fMotorTargetSpeed = 0.0f;
    // With no power the motor exerts no force, so a target speed has no effect until a power is
    // set too.
    o.fMotorPower = 0.0f;
    o.fBounce = 0.0f;

    // The geometry at creation, carried into the owner's space.
    const Transform* pOwnTransform = pOwner ? &pOwner->GetTransform() : nullptr;
    const Vector3 p = pOwnTransform ? pOwnTransform->GetTranslation(Transform::kSpaceGlobal) : Vector3();
    const Vector3 q = pOther ? pOther->GetTransform().GetTranslation(Transform::kSpaceGlobal) : p;
    auto ToLocalPoint = [pOwnTransform](Vector3 v) {
        if (pOwnTransform) pOwnTransform->GlobalToLocal(v, true, true, false, false);
        return v;
    };
    auto ToLocalDirection = [pOwnTransform](Vector3 v) {
        if (pOwnTransform) pOwnTransform->GlobalToLocal(v, false, true, false, false);
        return v;
    };
    switch (iKind)
    {
    case kJointBall:
    case kJointHinge:
        o.vAnchor = ToLocalPoint(p);
        o.vAxis1 = ToLocalDirection(Vector3(0.0f, 1.0f, 0.0f));
        break;
    case kJointHinge2:
    case kJointUniversal:
        // Halfway between the two objects: owner at (0,0,0) and other at (4,0,0) put the anchor at
        // (2,0,0). Joined to the world, it sits at the owner.
        o.vAnchor = ToLocalPoint(pOther ? (p + q) * 0.5f : p);
        o.vAxis1 = ToLocalDirection(Vector3(0.0f, 1.0f, 0.0f));
        o.vAxis2 = ToLocalDirection(Vector3(1.0f, 0.0f, 0.0f));
        break;
    case kJointSlider:
        // The axis runs from the owner towards the other object. A slider to the world has no such
        // direction and keeps the default (0,1,0), which is then the owner's own y axis and not
        // the global one.
        if (pOther)
        {
            const Vector3 d = q - p;
            const float n = d.GetSquaredLength();
            // Objects within 1e-5 of each other (1e-10 squared) give no dependable direction, and
            // dividing by their distance could yield NaN. Otherwise the offset is made unit
            // length: (0,0,2) has squared length 4 and becomes (0,0,1).
            o.vAxis1 = n <= 1e-10f ? Vector3() : ToLocalDirection(d / std::sqrt(n));
        }
        break;
    default: return false;
    }
    // The reference is taken only after the record is in the table, so a failed add leaves no
    // count behind. The flag is what makes CreateODEJoints look at the records at all.
    if (!oJoints.Add(iID, o)) return false;
    if (pOther) pOther->AddRef();
    iChangeFlags |= kChangeJoints;
    return true;
}

bool DYNController::CreateBallJoint(uint32 iID, Object* pOther)
{
    return CreateJoint(iID, pOther, kJointBall);
}

bool DYNController::CreateHingeJoint(uint32 iID, Object* pOther)
{
    return CreateJoint(iID, pOther, kJointHinge);
}

bool DYNController::CreateHinge2Joint(uint32 iID, Object* pOther)
{
    return CreateJoint(iID, pOther, kJointHinge2);
}

bool DYNController::CreateSliderJoint(uint32 iID, Object* pOther)
{
    return CreateJoint(iID, pOther, kJointSlider);
}

bool DYNController::CreateUniversalJoint(uint32 iID, Object* pOther)
{
    return CreateJoint(iID, pOther, kJointUniversal);
}

// Drops the library joint and keeps the record. The mark is set because a rebuilt joint starts
// with the library's defaults and needs every parameter pushed again. The kChangeJoints flag is
// not raised here, and without it CreateODEJoints builds nothing.
void DYNController::DestroyODEJoint(Joint& oJoint)
{
    if (!oJoint.pODEJoint) return;
    dJointDestroy(oJoint.pODEJoint);
    oJoint.pODEJoint = nullptr;
    oJoint.bParametersChanged = 1;
}

// Unlike RemoveAllJoints this keeps the records and the references they hold on other objects, so
// the joints can be built again.
void DYNController::DestroyODEJoints()
{
    for (uint32 i = 0; i < oJoints.GetCount(); i++) DestroyODEJoint(oJoints.GetAt(i));
}

void DYNController::RemoveJoint(uint32 iID)
{
    uint32 i;
    if (!oJoints.SearchIndex(iID, i)) return;
    Joint& o = oJoints.GetAt(i);
    DestroyODEJoint(o);
    // Copied out first, because the record reference is no longer valid once RemoveAt has run.
    Object* pOther = o.pOtherObject;
    oJoints.RemoveAt(i);
    // Last: the release may destroy the other object, whose joints may
    // refer to this one.
    if (pOther) pOther->Release();
}

// The count and the first key are read afresh on each pass, so no index or record reference has to
// survive a RemoveJoint, whose release may set off further removals.
void DYNController::RemoveAllJoints()
{
    while (oJoints.GetCount()) RemoveJoint(oJoints.GetKeyAt(0));
}

void DYNController::RemoveJointsTo(const Object* pOther)
{
    Scene* pScene = pOther ? pOther->GetScene() : nullptr;
    if (!pScene) return;
    // The object is held by the caller and by the scene: the releases below
    // never destroy it, nor any controller of the table.
    const Scene::ObjectTable& oTable = pScene->GetFastAccessTable(Scene::kKindDYNController);
    for (uint32 i = 0, n = oTable.GetCount(); i < n; i++)
    {
        const Object* pObject = oTable.GetAt(i);
        DYNController* c = pObject && pObject->HasFlags(Object::kFlagHasDYNController) ? pObject->GetDYNController()
                                                                                        : nullptr;
        if (!c || !c->oJoints.GetCount()) continue;
        // The index stays put after a removal, because another record may have moved into that
        // place and is still unchecked. With records to A, A and B and A being removed, j stays 0
        // for two removals and then steps past B.
        uint32 j = 0;
        while (j < c->oJoints.GetCount())
        {
            if (c->oJoints.GetAt(j).pOtherObject == pOther)
                c->RemoveJoint(c->oJoints.GetKeyAt(j));
            else
                j++;
        }
    }
}

// An unknown identifier and a joint of another kind both give null, which the setters ignore
// silently. The kind test matters because kinds share fields: slot 0 of the limits is an angle for
// a hinge but a distance for a slider.
DYNController::Joint* DYNController::GetJointOfKind(uint32 iID, uint8 iKind)
{
    Joint* p = oJoints.Get(iID);
    return p && p->iKind == iKind ? p : nullptr;
}

//------------------------------------------------------------------------------
// Parameter setters
//------------------------------------------------------------------------------
namespace
{
// Stores a value changed by fChange into a joint's field when the value is
// a number; marks the joint's parameters.
template <typename Change>
void SetJointFloat(DYNController::Joint* p, uint32 iID, float f, float& (*pField)(DYNController::Joint&),
                   Change fChange)
{
    if (!p) return;
    // Only NaN is stopped here. Infinities go on to fChange, which decides what they become:
    // ClampUnit makes +infinity 1, AtLeastZero and Unchanged let it through.
    if (std::isnan(f))
    {
        WarnJoint(iID, "a parameter that is not a number is refused");
        return;
    }
    // The field is reached through a function and not a member pointer, because a member pointer
    // cannot name a single element of the limit arrays.
    pField(*p) = fChange(f);
    p->bParametersChanged = 1;
}

// Stores a point or direction the check accepts; marks the joint's
// parameters.
void SetJointVector(DYNController::Joint* p, uint32 iID, const Vector3& v, Vector3 DYNController::Joint::*pField,
                    bool (*pAccept)(const Vector3&), const char* pRefusal)
{
    if (!p) return;
    if (!pAccept(v))
    {
        WarnJoint(iID, pRefusal);
        return;
    }
    // Stored as given, in the owner's space; BuildODEJoint converts it to global coordinates when
    // it builds the library joint.
    p->*pField = v;
    p->bParametersChanged = 1;
}

void SetJointPoint(DYNController::Joint* p, uint32 iID, const Vector3& v, Vector3 DYNController::Joint::*pField)
{
    SetJointVector(p, iID, v, pField, ODEValues::IsFinite, "an anchor that is not finite is refused");
}

void SetJointAxis(DYNController::Joint* p, uint32 iID, const Vector3& v, Vector3 DYNController::Joint::*pField)
{
    SetJointVector(p, iID, v, pField, ODEValues::IsUsableAxis, "a zero or infinite axis is refused");
}

float Unchanged(float f)
{
    return f;
}

// A negative power becomes 0, which switches the motor off; +infinity is kept.
float AtLeastZero(float f)
{
    return f > 0.0f ? f : 0.0f;
}
} // namespace

// Expr must be written in terms of o, the lambda's parameter. The lambda captures nothing, so it
// converts to the plain function pointer SetJointFloat takes.
#define QEL_JOINT_FIELD(Expr) [](DYNController::Joint & o) -> float& { return Expr; }
// Defines one whole setter: find the joint by identifier and kind, adjust the value, store it and
// mark the joint. SetHingeJointAxisAngleLimitMin(7, -4.0f) thus stores -3.1415927 in aLimitMin[0]
// of hinge 7, and does nothing if joint 7 is not a hinge.
#define QEL_JOINT_FLOAT_SETTER(Name, Kind, Expr, Change)                                                     \
    void DYNController::Name(uint32 iID, float f)                                                            \
    {                                                                                                        \
        SetJointFloat(GetJointOfKind(iID, Kind), iID, f, QEL_JOINT_FIELD(Expr), Change);                     \
    }
#define QEL_JOINT_VECTOR_SETTER(Name, Kind, Setter, Member)                                                  \
    void DYNController::Name(uint32 iID, const Vector3& v)                                                   \
    {                                                                                                        \
        Setter(GetJointOfKind(iID, Kind), iID, v, &Joint::Member);                                           \
    }

QEL_JOINT_VECTOR_SETTER(SetBallJointAnchor, kJointBall, SetJointPoint, vAnchor)

QEL_JOINT_VECTOR_SETTER(SetHingeJointAnchor, kJointHinge, SetJointPoint, vAnchor)
QEL_JOINT_VECTOR_SETTER(SetHingeJointAxis, kJointHinge, SetJointAxis, vAxis1)
QEL_JOINT_FLOAT_SETTER(SetHingeJointAxisAngleLimitMin, kJointHinge, o.aLimitMin[0], ClampAngle)
QEL_JOINT_FLOAT_SETTER(SetHingeJointAxisAngleLimitMax, kJointHinge, o.aLimitMax[0], ClampAngle)
QEL_JOINT_FLOAT_SETTER(SetHingeJointAxisAngleLimitERP, kJointHinge, o.aLimitERP[0], ClampUnit)
QEL_JOINT_FLOAT_SETTER(SetHingeJointAxisAngleLimitCFM, kJointHinge, o.aLimitCFM[0], ClampUnit)

QEL_JOINT_VECTOR_SETTER(SetHinge2JointAnchor, kJointHinge2, SetJointPoint, vAnchor)
QEL_JOINT_VECTOR_SETTER(SetHinge2JointAxis1, kJointHinge2, SetJointAxis, vAxis1)
QEL_JOINT_VECTOR_SETTER(SetHinge2JointAxis2, kJointHinge2, SetJointAxis, vAxis2)
QEL_JOINT_FLOAT_SETTER(SetHinge2JointAxis1AngleLimitMin, kJointHinge2, o.aLimitMin[0], ClampAngle)
QEL_JOINT_FLOAT_SETTER(SetHinge2JointAxis1AngleLimitMax, kJointHinge2, o.aLimitMax[0], ClampAngle)
QEL_JOINT_FLOAT_SETTER(SetHinge2JointAxis1AngleLimitERP, kJointHinge2, o.aLimitERP[0], ClampUnit)
QEL_JOINT_FLOAT_SETTER(SetHinge2JointAxis1AngleLimitCFM, kJointHinge2, o.aLimitCFM[0], ClampUnit)
QEL_JOINT_FLOAT_SETTER(SetHinge2JointAxis1SuspensionERP, kJointHinge2, o.fSuspensionERP, ClampUnit)
QEL_JOINT_FLOAT_SETTER(SetHinge2JointAxis1SuspensionCFM, kJointHinge2, o.fSuspensionCFM, ClampUnit)
QEL_JOINT_FLOAT_SETTER(SetHinge2JointAxis2MotorPower, kJointHinge2, o.fMotorPower, AtLeastZero)

void DYNController::SetHinge2JointAxis2MotorTargetSpeed(uint32 iID, float f)
{
    Joint* p = GetJointOfKind(iID, kJointHinge2);
    if (!p) return;
    // Written out instead of using the macro because infinity has to be refused as well, and
    // SetJointFloat turns away NaN only.
    if (!std::isfinite(f))
    {
        WarnJoint(iID, "a motor speed that is not finite is refused");
        return;
    }
    p->fMotorTargetSpeed = f;
    p->bParametersChanged = 1;
}

QEL_JOINT_VECTOR_SETTER(SetSliderJointAxis, kJointSlider, SetJointAxis, vAxis1)
// An extension limit may be open (-infinity below, +infinity above); one
// infinite on its far side would make the limit's error infinite, which the
// solver turns into velocities that are not numbers.
void DYNController::SetSliderJointAxisExtensionLimitMin(uint32 iID, float f)
{
    // The joint is looked up here so that the warning appears only for an existing slider. NaN
    // compares unequal and falls through to SetJointFloat, which refuses it; -infinity goes
    // through too and opens the limit.
    if (f == kInfinity && GetJointOfKind(iID, kJointSlider))
    {
        WarnJoint(iID, "a lower extension limit of +infinity is refused");
        return;
    }
    SetJointFloat(GetJointOfKind(iID, kJointSlider), iID, f, QEL_JOINT_FIELD(o.aLimitMin[0]), Unchanged);
}

void DYNController::SetSliderJointAxisExtensionLimitMax(uint32 iID, float f)
{
    if (f == -kInfinity && GetJointOfKind(iID, kJointSlider))
    {
        WarnJoint(iID, "an upper extension limit of -infinity is refused");
        return;
    }
    SetJointFloat(GetJointOfKind(iID, kJointSlider), iID, f, QEL_JOINT_FIELD(o.aLimitMax[0]), Unchanged);
}
QEL_JOINT_FLOAT_SETTER(SetSliderJointAxisExtensionLimitERP, kJointSlider, o.aLimitERP[0], ClampUnit)
QEL_JOINT_FLOAT_SETTER(SetSliderJointAxisExtensionLimitCFM, kJointSlider, o.aLimitCFM[0], ClampUnit)
QEL_JOINT_FLOAT_SETTER(SetSliderJointAxisExtensionLimitBounce, kJointSlider, o.fBounce, ClampUnit)

QEL_JOINT_VECTOR_SETTER(SetUniversalJointAnchor, kJointUniversal, SetJointPoint, vAnchor)
QEL_JOINT_VECTOR_SETTER(SetUniversalJointAxis1, kJointUniversal, SetJointAxis, vAxis1)
QEL_JOINT_VECTOR_SETTER(SetUniversalJointAxis2, kJointUniversal, SetJointAxis, vAxis2)
QEL_JOINT_FLOAT_SETTER(SetUniversalJointAxis1AngleLimitMin, kJointUniversal, o.aLimitMin[0], ClampAngle)
QEL_JOINT_FLOAT_SETTER(SetUniversalJointAxis1AngleLimitMax, kJointUniversal, o.aLimitMax[0], ClampAngle)
QEL_JOINT_FLOAT_SETTER(SetUniversalJointAxis1AngleLimitERP, kJointUniversal, o.aLimitERP[0], ClampUnit)
QEL_JOINT_FLOAT_SETTER(SetUniversalJointAxis1AngleLimitCFM, kJointUniversal, o.aLimitCFM[0], ClampUnit)
QEL_JOINT_FLOAT_SETTER(SetUniversalJointAxis2AngleLimitMin, kJointUniversal, o.aLimitMin[1], ClampAngle)
QEL_JOINT_FLOAT_SETTER(SetUniversalJointAxis2AngleLimitMax, kJointUniversal, o.aLimitMax[1], ClampAngle)
QEL_JOINT_FLOAT_SETTER(SetUniversalJointAxis2AngleLimitERP, kJointUniversal, o.aLimitERP[1], ClampUnit)
QEL_JOINT_FLOAT_SETTER(SetUniversalJointAxis2AngleLimitCFM, kJointUniversal, o.aLimitCFM[1], ClampUnit)

#undef QEL_JOINT_VECTOR_SETTER
#undef QEL_JOINT_FLOAT_SETTER
#undef QEL_JOINT_FIELD

//------------------------------------------------------------------------------
// Building and pushing
//------------------------------------------------------------------------------
dxBody* DYNController::GetOtherBody(const Joint& oJoint) const
{
    const Object* pOther = oJoint.pOtherObject;
    // Null means either the world or an object without a usable body, so callers have to look at
    // pOtherObject to tell them apart. An object in another scene counts as having no body, since
    // a library joint can only link bodies of one world.
    if (!pOther || !pOwner || pOther->GetScene() != pOwner->GetScene()) return nullptr;
    const DYNController* p = pOther->HasFlags(Object::kFlagHasDYNController) ? pOther->GetDYNController() : nullptr;
    return p ? p->pBody : nullptr;
}

bool DYNController::DropStaleODEJoints()
{
    bool bDropped = false;
    for (uint32 i = 0; i < oJoints.GetCount(); i++)
    {
        Joint& o = oJoints.GetAt(i);
        if (!o.pODEJoint) continue;
        const dxBody* pOther = GetOtherBody(o);
        // The joint must still be attached to the bodies both objects have now. The last condition
        // covers an other object that has lost its body: null would then match null, and the joint
        // would pass for one to the world.
        const bool bCurrent = pBody && dJointGetBody(o.pODEJoint, 0) == pBody &&
                              dJointGetBody(o.pODEJoint, 1) == pOther && (pOther || !o.pOtherObject);
        if (bCurrent) continue;
        DestroyODEJoint(o);
        bDropped = true;
    }
    return bDropped;
}

// Every check on the geometry comes before the library joint is created, so a refusal leaves
// nothing to clean up. The record stays with a null pODEJoint and can be tried again later.
bool DYNController::BuildODEJoint(dxWorld* pWorld, uint32 iID, Joint& o)
{
    dxBody* pOther = nullptr;
    if (o.pOtherObject)
    {
        pOther = GetOtherBody(o);
        if (!pOther) return false;
        // The library works out the joint's frame from where both bodies stand at that moment, so
        // the other body must be brought up to its object's transform first. The owner's body has
        // been updated by CreateODEJoints.
        o.pOtherObject->GetDYNController()->UpdateODETransform();
    }
    if (o.iKind == kJointHinge2 && !pOther)
    {
        WarnJoint(iID, "a hinge-2 joint needs a wheel body, not the world");
        return false;
    }
    const Transform& oTransform = pOwner->GetTransform();
    dVector3 vAnchor, vAxis1, vAxis2;
    SetGlobalPoint(oTransform, o.vAnchor, vAnchor);
    SetGlobalDirection(oTransform, o.vAxis1, vAxis1);
    SetGlobalDirection(oTransform, o.vAxis2, vAxis2);
    const bool bTwoAxes = o.iKind == kJointHinge2 || o.iKind == kJointUniversal;
    if (!IsFinite(vAnchor))
    {
        WarnJoint(iID, "its anchor is not finite");
        return false;
    }
    // A ball joint has no axis, and the second axis counts only for the two kinds that use it, so
    // a bad value in an unused field does not stop the build.
    if (o.iKind != kJointBall && (!IsUsableAxis(vAxis1) || (bTwoAxes && !IsUsableAxis(vAxis2))))
    {
        WarnJoint(iID, "its axis is zero");
        return false;
    }
    // The library cannot build a frame from two parallel axes: a wheel
    // aborts it, a universal joint gives it rotations that are not numbers.
    if (bTwoAxes && AreParallel(vAxis1, vAxis2))
    {
        WarnJoint(iID, "its two axes are parallel");
        return false;
    }

    // Created with no joint group, so each one lives until it is destroyed singly in
    // DestroyODEJoint.
    dJointID j = nullptr;
    switch (o.iKind)
    {
    case kJointBall: j = dJointCreateBall(pWorld, nullptr); break;
    case kJointHinge: j = dJointCreateHinge(pWorld, nullptr); break;
    case kJointHinge2: j = dJointCreateHinge2(pWorld, nullptr); break;
    case kJointSlider: j = dJointCreateSlider(pWorld, nullptr); break;
    case kJointUniversal: j = dJointCreateUniversal(pWorld, nullptr); break;
    default: break;
    }
    if (!j) return false;
    // Must come before the anchor and axes: they are given in global coordinates and the library
    // stores them relative to the attached bodies. The owner is body 0 and the other object body
    // 1, the order DropStaleODEJoints and KeepWheelAxes rely on; a null second body is the world.
    dJointAttach(j, pBody, pOther);
    switch (o.iKind)
    {
    case kJointBall: dJointSetBallAnchor(j, vAnchor[0], vAnchor[1], vAnchor[2]); break;
    case kJointHinge:
        dJointSetHingeAnchor(j, vAnchor[0], vAnchor[1], vAnchor[2]);
        dJointSetHingeAxis(j, vAxis1[0], vAxis1[1], vAxis1[2]);
        break;
    case kJointHinge2:
        dJointSetHinge2Anchor(j, vAnchor[0], vAnchor[1], vAnchor[2]);
        dJointSetHinge2Axes(j, vAxis1, vAxis2);
        // A wheel spins fast, and the library's default small-angle update loses accuracy at such
        // speeds. The finite mode needs the spin axis, which KeepWheelAxes supplies.
        dBodySetFiniteRotationMode(pOther, 1);
        break;
    case kJointSlider: dJointSetSliderAxis(j, vAxis1[0], vAxis1[1], vAxis1[2]); break;
    case kJointUniversal:
        dJointSetUniversalAnchor(j, vAnchor[0], vAnchor[1], vAnchor[2]);
        SetUniversalAxes(j, vAxis1, vAxis2);
        break;
    default: break;
    }
    o.pODEJoint = j;
    return true;
}

bool DYNController::CreateODEJoints(dxWorld* pWorld, dxSpace*)
{
    if (!(iChangeFlags & kChangeJoints)) return false;
    bool bBuilt = false;
    if (pBody && pOwner && pWorld)
    {
        // Stale joints go first so that the loop below finds their pointers null and rebuilds them
        // in the same pass. The owner's body is then moved into place once for all its joints.
        DropStaleODEJoints();
        UpdateODETransform();
        for (uint32 i = 0; i < oJoints.GetCount(); i++)
        {
            Joint& o = oJoints.GetAt(i);
            if (!o.pODEJoint && BuildODEJoint(pWorld, oJoints.GetKeyAt(i), o)) bBuilt = true;
        }
    }
    // Cleared even if a joint could not be built or there is no body yet, so another attempt waits
    // until the flag is raised again. This also keeps a refused joint from warning at every step.
    iChangeFlags &= ~(uint32)kChangeJoints;
    return bBuilt;
}

void DYNController::PushJointParameters()
{
    for (uint32 i = 0; i < oJoints.GetCount(); i++)
    {
        Joint& o = oJoints.GetAt(i);
        if (!o.pODEJoint || !o.bParametersChanged) continue;
        // The mark stays set when the other body is missing, so the values are pushed once there
        // is a current joint again.
        if (o.pOtherObject && !GetOtherBody(o)) continue;
        dJointID j = o.pODEJoint;
        switch (o.iKind)
        {
        case kJointHinge:
            // The low stop is written on both sides of the high one so that the result does not
            // hang on how the library treats a low stop above the high stop still in place. Going
            // from 0..1 to 2..3, the first call puts 2 against an old high of 1; the third repeats
            // it against 3.
            dJointSetHingeParam(j, dParamLoStop, o.aLimitMin[0]);
            dJointSetHingeParam(j, dParamHiStop, o.aLimitMax[0]);
            dJointSetHingeParam(j, dParamLoStop, o.aLimitMin[0]);
            dJointSetHingeParam(j, dParamStopERP, o.aLimitERP[0]);
            dJointSetHingeParam(j, dParamStopCFM, o.aLimitCFM[0]);
            break;
        case kJointHinge2:
            dJointSetHinge2Param(j, dParamLoStop, o.aLimitMin[0]);
            dJointSetHinge2Param(j, dParamHiStop, o.aLimitMax[0]);
            dJointSetHinge2Param(j, dParamLoStop, o.aLimitMin[0]);
            dJointSetHinge2Param(j, dParamStopERP, o.aLimitERP[0]);
            dJointSetHinge2Param(j, dParamStopCFM, o.aLimitCFM[0]);
            dJointSetHinge2Param(j, dParamSuspensionERP, o.fSuspensionERP);
            dJointSetHinge2Param(j, dParamSuspensionCFM, o.fSuspensionCFM);
            // The suffix 2 selects the second axis, the one the wheel spins about, while the
            // limits above act on the first, the steering axis.
            dJointSetHinge2Param(j, dParamVel2, o.fMotorTargetSpeed);
            dJointSetHinge2Param(j, dParamFMax2, o.fMotorPower);
            break;
        case kJointSlider:
            dJointSetSliderParam(j, dParamLoStop, o.aLimitMin[0]);
            dJointSetSliderParam(j, dParamHiStop, o.aLimitMax[0]);
            dJointSetSliderParam(j, dParamLoStop, o.aLimitMin[0]);
            dJointSetSliderParam(j, dParamStopERP, o.aLimitERP[0]);
            dJointSetSliderParam(j, dParamStopCFM, o.aLimitCFM[0]);
            dJointSetSliderParam(j, dParamBounce, o.fBounce);
            break;
        case kJointUniversal:
            dJointSetUniversalParam(j, dParamLoStop, o.aLimitMin[0]);
            dJointSetUniversalParam(j, dParamHiStop, o.aLimitMax[0]);
            dJointSetUniversalParam(j, dParamLoStop, o.aLimitMin[0]);
            dJointSetUniversalParam(j, dParamStopERP, o.aLimitERP[0]);
            dJointSetUniversalParam(j, dParamStopCFM, o.aLimitCFM[0]);
            // The same low, high, low order for the second axis, from slot 1.
            dJointSetUniversalParam(j, dParamLoStop2, o.aLimitMin[1]);
            dJointSetUniversalParam(j, dParamHiStop2, o.aLimitMax[1]);
            dJointSetUniversalParam(j, dParamLoStop2, o.aLimitMin[1]);
            dJointSetUniversalParam(j, dParamStopERP2, o.aLimitERP[1]);
            dJointSetUniversalParam(j, dParamStopCFM2, o.aLimitCFM[1]);
            break;
        // A ball joint has no parameters to push; it only gets its mark cleared below.
        default: break;
        }
        o.bParametersChanged = 0;
    }
}

// The library takes the finite rotation axis in global coordinates, while the wheel's axis turns
// with the bodies, so it has to be handed over anew as they move.
void DYNController::KeepWheelAxes()
{
    for (uint32 i = 0; i < oJoints.GetCount(); i++)
    {
        const Joint& o = oJoints.GetAt(i);
        if (o.iKind != kJointHinge2 || !o.pODEJoint) continue;
        dxBody* pOther = GetOtherBody(o);
        // Skips a joint still attached to an earlier body of the other object, whose axis would
        // not belong to the present one.
        if (!pOther || dJointGetBody(o.pODEJoint, 1) != pOther) continue;
        dVector3 a;
        dJointGetHinge2Axis2(o.pODEJoint, a);
        // An axis that is zero or not finite is not passed on; the body keeps the one set before.
        if (IsUsableAxis(a)) dBodySetFiniteRotationAxis(pOther, a[0], a[1], a[2]);
    }
}

} // namespace EngineCore
} // namespace Torvane
