//------------------------------------------------------------------------------
// The dynamics package, joints and contacts: what a body last touched, and
// named joints (ball, hinge, hinge-2, slider, universal) between two bodies or
// a body and the world, with their anchors, axes, limits, suspension and
// motor.
//
// Index:
//   contacts     getLastCollisionTime, ...ContactCount, ...PositionAt,
//                ...NormalAt, ...ObjectAt
//   joints       create...Joint, destroyJoint
//   geometry     one row per anchor or axis setter (a point or a direction)
//   parameters   one row per limit, suspension or motor setter (its factor)
//
// A joint is named by the CRC-32 of its name's text; the text is not kept.
// Anchors and axes are kept in the object's local space: an anchor is turned
// as a point without scale, an axis as a direction. The controller clamps the
// parameters and refuses, with a warning, what the physics library would
// abort on (zero or non-finite axes, non-finite anchors and values).
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

const float kDegreesToRadians = 0.017453292f;

DYNController* Controller(const QelX::AIVariable& v)
{
    const Object* p = ResolveObject(v);
    return p && p->HasFlags(Object::kFlagHasDYNController) ? p->GetDYNController() : nullptr;
}

// The identifier of the joint a name input names: the CRC-32 of its text, of
// the empty text for an input without one.
uint32 JointID(const QelX::AIVariable& v)
{
    const char* p = ReadString(v);
    return Crc32::Compute(p ? p : "");
}

//------------------------------------------------------------------------------
// Contacts: an index past the count answers nil
//------------------------------------------------------------------------------
const DYNController::Contact* ContactAt(const QelX::AIVariable* pIn)
{
    const DYNController* c = Controller(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    return c && i < c->GetLastContactCount() ? &c->GetLastContactAt(i) : nullptr;
}

int WriteContactVector(QelX::AIVariable* pOut, const DYNController::Contact* p, Vector3 DYNController::Contact::*pField)
{
    if (!p) return WriteNilResults(pOut, 3);
    const Vector3& v = p->*pField;
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

//------------------------------------------------------------------------------
// Joints
//------------------------------------------------------------------------------
// Which other objects a kind of joint takes.
enum OtherRule
{
    // Any object that resolves; none joins the body to the world.
    kOtherAsResolved,
    // Only an object with a controller; any other joins to the world.
    kOtherWithControllerOrWorld,
    // An object with a controller, or no joint.
    kOtherWithController,
};

int CreateJoint(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, bool (DYNController::*pCreate)(uint32, Object*),
                OtherRule eRule)
{
    DYNController* c = Controller(pIn[0]);
    Object* pOther = ResolveObject(pIn[1]);
    const bool bOtherHasController = pOther && pOther->HasFlags(Object::kFlagHasDYNController);
    if (eRule == kOtherWithControllerOrWorld && !bOtherHasController) pOther = nullptr;
    if (!c || (eRule == kOtherWithController && !bOtherHasController)) return WriteBoolean(pOut[0], false);
    return WriteBoolean(pOut[0], (c->*pCreate)(JointID(pIn[2]), pOther));
}

// A vector of the space in the object's local space: an anchor as a point
// without scale, an axis as a direction.
int SetJointVector(const QelX::AIVariable* pIn, void (DYNController::*pSet)(uint32, const Vector3&), bool bPoint)
{
    DYNController* c = Controller(pIn[0]);
    if (!c) return 0;
    Vector3 v = ReadVector(pIn + 2);
    const uint32 iSpace = ReadSpace(pIn[5]);
    const Transform& t = c->GetOwner()->GetTransform();
    if (iSpace == (uint32)Transform::kSpaceGlobal)
        t.GlobalToLocal(v, bPoint, true, false, true);
    else if (iSpace == (uint32)Transform::kSpaceParent)
        t.ParentToLocal(v, bPoint, true, false, true);
    (c->*pSet)(JointID(pIn[1]), v);
    return 0;
}

int SetJointValue(const QelX::AIVariable* pIn, void (DYNController::*pSet)(uint32, float), float fFactor)
{
    if (DYNController* c = Controller(pIn[0])) (c->*pSet)(JointID(pIn[1]), ReadNumber(pIn[2]) * fFactor);
    return 0;
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Contacts
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_dynamics_getLastCollisionTime(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const DYNController* c = Controller(pIn[0]);
    return WriteNumber(pOut[0], c ? c->GetTimeSinceLastCollision() : 0.0f);
}

int QelX_AIScriptAPI_dynamics_getLastCollisionContactCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const DYNController* c = Controller(pIn[0]);
    return WriteNumber(pOut[0], c ? (float)c->GetLastContactCount() : 0.0f);
}

int QelX_AIScriptAPI_dynamics_getLastCollisionContactPositionAt(int, const QelX::AIVariable* pIn,
                                                                QelX::AIVariable* pOut)
{
    return WriteContactVector(pOut, ContactAt(pIn), &DYNController::Contact::vPosition);
}

int QelX_AIScriptAPI_dynamics_getLastCollisionContactNormalAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return WriteContactVector(pOut, ContactAt(pIn), &DYNController::Contact::vNormal);
}

// Nil for geometry of no object, and for an object destroyed since.
int QelX_AIScriptAPI_dynamics_getLastCollisionContactObjectAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const DYNController* c = Controller(pIn[0]);
    Object* pOther = c ? c->GetLastContactObjectAt(ReadIndex(pIn[1])) : nullptr;
    return pOther ? WriteHandle(pOut[0], AIStack::kHandleObject, pOther) : WriteNil(pOut[0]);
}

//------------------------------------------------------------------------------
// Creating and destroying joints
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_dynamics_createBallJoint(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return CreateJoint(pIn, pOut, &DYNController::CreateBallJoint, kOtherWithControllerOrWorld);
}

int QelX_AIScriptAPI_dynamics_createHingeJoint(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return CreateJoint(pIn, pOut, &DYNController::CreateHingeJoint, kOtherAsResolved);
}

int QelX_AIScriptAPI_dynamics_createHinge2Joint(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return CreateJoint(pIn, pOut, &DYNController::CreateHinge2Joint, kOtherWithController);
}

int QelX_AIScriptAPI_dynamics_createSliderJoint(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return CreateJoint(pIn, pOut, &DYNController::CreateSliderJoint, kOtherAsResolved);
}

int QelX_AIScriptAPI_dynamics_createUniversalJoint(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return CreateJoint(pIn, pOut, &DYNController::CreateUniversalJoint, kOtherAsResolved);
}

int QelX_AIScriptAPI_dynamics_destroyJoint(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (DYNController* c = Controller(pIn[0])) c->RemoveJoint(JointID(pIn[1]));
    return 0;
}

//------------------------------------------------------------------------------
// Anchors and axes
//------------------------------------------------------------------------------
#define QEL_DYN_JOINT_VECTOR(Name, Point)                                                                   \
    int QelX_AIScriptAPI_dynamics_set##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable*)             \
    {                                                                                                        \
        return SetJointVector(pIn, &DYNController::Set##Name, Point);                                        \
    }
QEL_DYN_JOINT_VECTOR(BallJointAnchor, true)
QEL_DYN_JOINT_VECTOR(HingeJointAnchor, true)
QEL_DYN_JOINT_VECTOR(HingeJointAxis, false)
QEL_DYN_JOINT_VECTOR(Hinge2JointAnchor, true)
QEL_DYN_JOINT_VECTOR(Hinge2JointAxis1, false)
QEL_DYN_JOINT_VECTOR(Hinge2JointAxis2, false)
QEL_DYN_JOINT_VECTOR(SliderJointAxis, false)
QEL_DYN_JOINT_VECTOR(UniversalJointAnchor, true)
QEL_DYN_JOINT_VECTOR(UniversalJointAxis1, false)
QEL_DYN_JOINT_VECTOR(UniversalJointAxis2, false)
#undef QEL_DYN_JOINT_VECTOR

//------------------------------------------------------------------------------
// Limits, suspension and motor: angles in degrees, the rest as they are
//------------------------------------------------------------------------------
#define QEL_DYN_JOINT_VALUE(Name, Method, Factor)                                                           \
    int QelX_AIScriptAPI_dynamics_##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable*)                \
    {                                                                                                        \
        return SetJointValue(pIn, &DYNController::Method, Factor);                                           \
    }
#define QEL_DYN_JOINT_ANGLE(Name) QEL_DYN_JOINT_VALUE(set##Name, Set##Name, kDegreesToRadians)
#define QEL_DYN_JOINT_PLAIN(Name) QEL_DYN_JOINT_VALUE(set##Name, Set##Name, 1.0f)
QEL_DYN_JOINT_ANGLE(HingeJointAxisAngleLimitMin)
QEL_DYN_JOINT_ANGLE(HingeJointAxisAngleLimitMax)
QEL_DYN_JOINT_PLAIN(HingeJointAxisAngleLimitERP)
QEL_DYN_JOINT_PLAIN(HingeJointAxisAngleLimitCFM)
QEL_DYN_JOINT_ANGLE(Hinge2JointAxis1AngleLimitMin)
QEL_DYN_JOINT_ANGLE(Hinge2JointAxis1AngleLimitMax)
QEL_DYN_JOINT_PLAIN(Hinge2JointAxis1AngleLimitERP)
QEL_DYN_JOINT_PLAIN(Hinge2JointAxis1AngleLimitCFM)
QEL_DYN_JOINT_PLAIN(Hinge2JointAxis1SuspensionERP)
QEL_DYN_JOINT_PLAIN(Hinge2JointAxis1SuspensionCFM)
// The motor's force takes the angle factor too.
QEL_DYN_JOINT_VALUE(setHinge2JointAxis2MotorSpeedLimit, SetHinge2JointAxis2MotorTargetSpeed, kDegreesToRadians)
QEL_DYN_JOINT_VALUE(setHinge2JointAxis2MotorAcceleration, SetHinge2JointAxis2MotorPower, kDegreesToRadians)
QEL_DYN_JOINT_PLAIN(SliderJointAxisExtensionLimitMin)
QEL_DYN_JOINT_PLAIN(SliderJointAxisExtensionLimitMax)
QEL_DYN_JOINT_PLAIN(SliderJointAxisExtensionLimitERP)
QEL_DYN_JOINT_PLAIN(SliderJointAxisExtensionLimitCFM)
QEL_DYN_JOINT_PLAIN(SliderJointAxisExtensionLimitBounce)
QEL_DYN_JOINT_ANGLE(UniversalJointAxis1AngleLimitMin)
QEL_DYN_JOINT_ANGLE(UniversalJointAxis1AngleLimitMax)
QEL_DYN_JOINT_PLAIN(UniversalJointAxis1AngleLimitERP)
QEL_DYN_JOINT_PLAIN(UniversalJointAxis1AngleLimitCFM)
QEL_DYN_JOINT_ANGLE(UniversalJointAxis2AngleLimitMin)
QEL_DYN_JOINT_ANGLE(UniversalJointAxis2AngleLimitMax)
QEL_DYN_JOINT_PLAIN(UniversalJointAxis2AngleLimitERP)
QEL_DYN_JOINT_PLAIN(UniversalJointAxis2AngleLimitCFM)
#undef QEL_DYN_JOINT_PLAIN
#undef QEL_DYN_JOINT_ANGLE
#undef QEL_DYN_JOINT_VALUE

} // extern "C"
