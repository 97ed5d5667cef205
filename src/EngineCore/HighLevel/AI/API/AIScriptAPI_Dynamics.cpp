//------------------------------------------------------------------------------
// The dynamics package, bodies and motion: an object made a rigid body of its
// scene's physics world (sphere, box, capsule or composite), its mass and
// surface, damping, forces, impulses and velocities, speed limits, guard box,
// switches, collision bits and sleeping. Joints and contacts are in
// AIScriptAPI_DynamicsJoints.cpp.
//
// Index:
//   access        Controller, MadeController, directions between spaces
//   body          getBodyType, create...Body, composite geoms, destroyBody,
//                 offset
//   properties    tables: clamped numbers, switches, vectors in spaces
//   mass          setMass (the largest float makes the body kinematic)
//   bits          collision category and mask bits
//
// Every value lands in the object's dynamics controller and reaches the
// physics library at the scene's next physics step, never from here. The
// controller refuses, with a warning, every value the library would abort on
// or spread as NaN (sizes of 0, masses that are not positive, vectors that
// are not finite): the bindings pass values on and let it judge.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

// Looks up a controller but never makes one. Null stands both for a handle that does not resolve
// and for an object without a controller, so callers must test the result. The flag is checked
// before the controller is fetched.
DYNController* Controller(const QelX::AIVariable& v)
{
    const Object* p = ResolveObject(v);
    return p && p->HasFlags(Object::kFlagHasDYNController) ? p->GetDYNController() : nullptr;
}

// The object's controller, made when it has none; null when the handle does
// not resolve or the controller cannot be made.
DYNController* MadeController(const QelX::AIVariable& v)
{
    Object* p = ResolveObject(v);
    if (!p) return nullptr;
    // An existing controller is reused, so a second create call on the same object works on the
    // controller that already holds its settings. CreateDYNController runs only when the flag is
    // clear.
    if (!p->HasFlags(Object::kFlagHasDYNController) && !p->CreateDYNController()) return nullptr;
    return p->GetDYNController();
}

// Directions: rotation and shear apply, translation and scale do not. A
// space other than parent (1) and local (2) is global.
Vector3 DirectionToGlobal(const DYNController& c, Vector3 v, uint32 iSpace)
{
    // The vector is a by-value copy and is turned in place. The owner's position plays no part:
    // with no shear, a local (1, 0, 0) on an owner given a quarter turn becomes a unit vector at
    // right angles, wherever the object stands.
    const Transform& t = c.GetOwner()->GetTransform();
    if (iSpace == (uint32)Transform::kSpaceParent)
        t.ParentToGlobal(v, false, true, false, true);
    else if (iSpace == (uint32)Transform::kSpaceLocal)
        t.LocalToGlobal(v, false, true, false, true);
    return v;
}

Vector3 DirectionFromGlobal(const DYNController& c, Vector3 v, uint32 iSpace)
{
    // The inverse of DirectionToGlobal, with the same four switches. The two must stay matched, or
    // a velocity set in a space would not read back the same in that space while the object keeps
    // its orientation.
    const Transform& t = c.GetOwner()->GetTransform();
    if (iSpace == (uint32)Transform::kSpaceParent)
        t.GlobalToParent(v, false, true, false, true);
    else if (iSpace == (uint32)Transform::kSpaceLocal)
        t.GlobalToLocal(v, false, true, false, true);
    return v;
}

//------------------------------------------------------------------------------
// Numbers kept at least 0. A value that is no number goes to the controller
// as it is, which refuses it with a warning.
//------------------------------------------------------------------------------
float AtLeastZero(float f)
{
    // The form of the test matters: NaN compares false and is returned unchanged, while -3 gives 0
    // and 2.5 stays 2.5. Written as f > 0.0f ? f : 0.0f it would turn NaN into 0 and the
    // controller's warning would be lost.
    return f < 0.0f ? 0.0f : f;
}

// Shared body of the setters made by QEL_DYN_CLAMPED. The controller's setter comes in as a member
// pointer; without a controller the value is not even read and the script gets no sign of it.
int SetClamped(const QelX::AIVariable* pIn, void (DYNController::*pSet)(float))
{
    if (DYNController* c = Controller(pIn[0])) (c->*pSet)(AtLeastZero(ReadNumber(pIn[1])));
    return 0;
}

// As SetClamped, but a negative number reaches the controller unchanged. The three auto idle
// setters use it.
int SetUnclamped(const QelX::AIVariable* pIn, void (DYNController::*pSet)(float))
{
    if (DYNController* c = Controller(pIn[0])) (c->*pSet)(ReadNumber(pIn[1]));
    return 0;
}

// fMissing is what the script sees when there is no controller. It is an ordinary number, so the
// script cannot tell it from a real setting of the same value.
int GetNumber(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, float (DYNController::*pGet)() const,
              float fMissing = 0.0f)
{
    const DYNController* c = Controller(pIn[0]);
    return WriteNumber(pOut[0], c ? (c->*pGet)() : fMissing);
}

int SetSwitch(const QelX::AIVariable* pIn, void (DYNController::*pSet)(bool))
{
    if (DYNController* c = Controller(pIn[0])) (c->*pSet)(ReadBoolean(pIn[1]));
    return 0;
}

// A vector of the space, turned into a global direction.
int SetGlobalVector(const QelX::AIVariable* pIn, void (DYNController::*pSet)(const Vector3&))
{
    // Argument layout: object in pIn[0], vector in pIn[1] to pIn[3], space in pIn[4]. The
    // direction is worked out from the owner's transform at the time of the call, so the
    // controller receives a global vector and a later turn of the object does not change what was
    // passed.
    if (DYNController* c = Controller(pIn[0]))
        (c->*pSet)(DirectionToGlobal(*c, ReadVector(pIn + 1), ReadSpace(pIn[4])));
    return 0;
}

int GetVelocity(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, const Vector3& (DYNController::*pGet)() const)
{
    // The controller's velocity is global and is turned into the space asked for in pIn[1].
    // Without a controller three neutral numbers are written, so the script still receives three
    // results.
    const DYNController* c = Controller(pIn[0]);
    if (!c) return WriteNeutralResults(pOut, Neutral::Number, Neutral::Number, Neutral::Number);
    const Vector3 v = DirectionFromGlobal(*c, (c->*pGet)(), ReadSpace(pIn[1]));
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

int WriteVector(QelX::AIVariable* pOut, const Vector3* p)
{
    // Takes a pointer so that null can stand for a missing controller. Callers pass the address of
    // a vector held by the controller and it is read at once, never kept.
    return p ? WriteNumbers(pOut, p->x, p->y, p->z)
             : WriteNeutralResults(pOut, Neutral::Number, Neutral::Number, Neutral::Number);
}

//------------------------------------------------------------------------------
// Collision bits: the setters mark the bits changed even for a bit number
// that names no bit.
//------------------------------------------------------------------------------
int SetCollisionBit(const QelX::AIVariable* pIn, uint16 (DYNController::*pGet)() const,
                    void (DYNController::*pSet)(uint16))
{
    DYNController* c = Controller(pIn[0]);
    if (!c) return 0;
    const int iBit = ReadMaskBitNumber(pIn[1]);
    // Read, change one bit, write back, so the other fifteen bits survive. From bits 0101, setting
    // bit 1 gives 0111 and clearing bit 2 gives 0001.
    uint16 iBits = (c->*pGet)();
    // A negative number means no such bit. Shifting by it would be undefined, so the bits are then
    // left alone and the setter below receives the value just read.
    if (iBit >= 0)
    {
        // The arithmetic runs in int, where ~iMask also sets the bits above 15; the casts bring
        // each result back to 16 bits.
        const uint16 iMask = (uint16)(1u << iBit);
        iBits = ReadBoolean(pIn[2]) ? (uint16)(iBits | iMask) : (uint16)(iBits & ~iMask);
    }
    (c->*pSet)(iBits);
    return 0;
}

int GetCollisionBit(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, uint16 (DYNController::*pGet)() const)
{
    const DYNController* c = Controller(pIn[0]);
    const int iBit = ReadMaskBitNumber(pIn[1]);
    // The order of the tests matters: the controller and the bit number are checked before the
    // call and the shift. With bits 0101, bit 2 gives 0101 >> 2 = 1, true, and bit 1 gives 10 & 1
    // = 0, false.
    return WriteBoolean(pOut[0], c && iBit >= 0 && (((c->*pGet)() >> iBit) & 1u));
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// The body
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_dynamics_getBodyType(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const DYNController* c = Controller(pIn[0]);
    // A controller whose shape was never created counts as no body, so the script gets nil in both
    // cases. Otherwise the enum value itself goes to the script, and renumbering the shape kinds
    // would change what scripts compare against.
    if (!c || c->GetShapeKind() == DYNController::kShapeNone) return WriteNil(pOut[0]);
    return WriteNumber(pOut[0], (float)c->GetShapeKind());
}

int QelX_AIScriptAPI_dynamics_createSphereBody(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    DYNController* c = MadeController(pIn[0]);
    // False means either no controller or a refused size. A controller made just before is not
    // removed on refusal, so the object may keep one after a failed call. The box and capsule
    // versions behave alike.
    return WriteBoolean(pOut[0], c && c->CreateSphereBody(ReadNumber(pIn[1])));
}

int QelX_AIScriptAPI_dynamics_createBoxBody(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    DYNController* c = MadeController(pIn[0]);
    return WriteBoolean(pOut[0], c && c->CreateBoxBody(ReadVector(pIn + 1)));
}

int QelX_AIScriptAPI_dynamics_createCapsuleBody(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    DYNController* c = MadeController(pIn[0]);
    // Only the low byte of the index is kept before it is narrowed to uint8, so 258 would arrive
    // as 2. Whether the value is acceptable is left to the controller.
    return WriteBoolean(pOut[0], c && c->CreateCapsuleBody(ReadNumber(pIn[1]), ReadNumber(pIn[2]),
                                                           (uint8)(ReadIndex(pIn[3]) & 0xFFu)));
}

int QelX_AIScriptAPI_dynamics_createCompositeBody(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    DYNController* c = MadeController(pIn[0]);
    // CreateCompositeBody's outcome is not looked at: true here means only that the object has a
    // controller. This call comes before the geometry and finalize calls, which look a controller
    // up but do not make one and return false without it.
    if (c) c->CreateCompositeBody();
    return WriteBoolean(pOut[0], c != nullptr);
}

int QelX_AIScriptAPI_dynamics_addCompositeBodySphereGeometry(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    DYNController* c = Controller(pIn[0]);
    // The script passes the number first and the vector from pIn[2] on, while the controller takes
    // them the other way round.
    return WriteBoolean(pOut[0], c && c->AddCompositeBodySphereGeom(ReadVector(pIn + 2), ReadNumber(pIn[1])));
}

int QelX_AIScriptAPI_dynamics_addCompositeBodyBoxGeometry(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    DYNController* c = Controller(pIn[0]);
    // The controller takes the vector at pIn[4] first and the one at pIn[1] second. Both are
    // Vector3, so swapping them would still compile and only show up as wrong geometry.
    return WriteBoolean(pOut[0], c && c->AddCompositeBodyBoxGeom(ReadVector(pIn + 4), ReadVector(pIn + 1)));
}

int QelX_AIScriptAPI_dynamics_addCompositeBodyCapsuleGeometry(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    DYNController* c = Controller(pIn[0]);
    // The two numbers and the index fill pIn[1] to pIn[3], so the vector starts at pIn[4]. The
    // index is cut to its low byte as in createCapsuleBody.
    return WriteBoolean(pOut[0], c && c->AddCompositeBodyCapsuleGeom(ReadVector(pIn + 4), ReadNumber(pIn[1]),
                                                                     ReadNumber(pIn[2]),
                                                                     (uint8)(ReadIndex(pIn[3]) & 0xFFu)));
}

int QelX_AIScriptAPI_dynamics_finalizeCompositeBody(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    DYNController* c = Controller(pIn[0]);
    // The last step of building a composite, after its geometries were added. The controller's
    // verdict is passed to the script, so false covers both a missing controller and a refusal.
    return WriteBoolean(pOut[0], c && c->FinalizeCompositeBody());
}

int QelX_AIScriptAPI_dynamics_destroyBody(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    Object* p = ResolveObject(pIn[0]);
    // The whole controller goes, not just the shape, so what was set on it goes too. Setters
    // called afterwards do nothing until a create call makes a new controller. An object without
    // one is left alone.
    if (p && p->HasFlags(Object::kFlagHasDYNController)) p->DestroyDYNController();
    return 0;
}

int QelX_AIScriptAPI_dynamics_setOffset(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // Needs an existing controller, so an offset set before the body is created is silently
    // dropped.
    if (DYNController* c = Controller(pIn[0])) c->SetBodyOffset(ReadVector(pIn + 1));
    return 0;
}

int QelX_AIScriptAPI_dynamics_getOffset(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const DYNController* c = Controller(pIn[0]);
    return WriteVector(pOut, c ? &c->GetBodyOffset() : nullptr);
}

//------------------------------------------------------------------------------
// Mass and surface
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_dynamics_setMass(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    DYNController* c = Controller(pIn[0]);
    if (!c) return 0;
    const float f = ReadNumber(pIn[1]);
    // Read before anything changes, so that SetKinematic is called only on a real change. Example:
    // on a kinematic body a mass of 5 is accepted and the body becomes dynamic again; a mass of -1
    // is refused, the second test is skipped and the body stays kinematic.
    const bool bKinematic = (c->GetBodyFlags() & DYNController::kBodyKinematic) != 0;
    // The largest float is an infinite mass: a kinematic body, the stored
    // mass left as it was.
    if (f == DYNController::kInfiniteMass)
    {
        if (!bKinematic) c->SetKinematic(true);
        return 0;
    }
    // A mass that is not positive, or not finite, is refused with a warning
    // and changes nothing.
    if (c->SetMass(f) && bKinematic) c->SetKinematic(false);
    return 0;
}

int QelX_AIScriptAPI_dynamics_getMass(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    // Uses the default fMissing of 0. Since masses must be positive to be accepted, 0 cannot be
    // mistaken for one that was set.
    return GetNumber(pIn, pOut, &DYNController::GetMass);
}

int QelX_AIScriptAPI_dynamics_setKinematic(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    DYNController* c = Controller(pIn[0]);
    const bool b = ReadBoolean(pIn[1]);
    // Acts only when the wanted state differs from the current one. The masked flag is reduced to
    // a bool first, because the raw result is the flag's own bit value and need not equal 1.
    if (c && b != ((c->GetBodyFlags() & DYNController::kBodyKinematic) != 0)) c->SetKinematic(b);
    return 0;
}

int QelX_AIScriptAPI_dynamics_isKinematic(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const DYNController* c = Controller(pIn[0]);
    return WriteBoolean(pOut[0], c && (c->GetBodyFlags() & DYNController::kBodyKinematic));
}

// One token builds both the script function's name and the controller method's name, so they must
// be spelled alike. Friction gives setFriction calling SetFriction, where -0.5 is stored as 0 if
// the controller accepts it.
#define QEL_DYN_CLAMPED(Property)                                                                            \
    int QelX_AIScriptAPI_dynamics_set##Property(int, const QelX::AIVariable* pIn, QelX::AIVariable*)         \
    {                                                                                                        \
        return SetClamped(pIn, &DYNController::Set##Property);                                               \
    }
// Missing is the number reported when the object has no controller. It is given for each property
// because the speed limits do not fall back to 0.
#define QEL_DYN_GETTER(Property, Missing)                                                                    \
    int QelX_AIScriptAPI_dynamics_get##Property(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)    \
    {                                                                                                        \
        return GetNumber(pIn, pOut, &DYNController::Get##Property, Missing);                                 \
    }
// Without a controller the speed limits read 9999 and 999, so a script sees a high limit rather
// than a limit of 0, which would look like a body that may not move.
QEL_DYN_CLAMPED(Friction)
QEL_DYN_GETTER(Friction, 0.0f)
QEL_DYN_CLAMPED(Bounce)
QEL_DYN_GETTER(Bounce, 0.0f)
QEL_DYN_CLAMPED(BounceThreshold)
QEL_DYN_GETTER(BounceThreshold, 0.0f)
QEL_DYN_CLAMPED(Softness)
QEL_DYN_GETTER(Softness, 0.0f)
QEL_DYN_CLAMPED(LinearSpeedLimit)
QEL_DYN_GETTER(LinearSpeedLimit, 9999.0f)
QEL_DYN_CLAMPED(AngularSpeedLimit)
QEL_DYN_GETTER(AngularSpeedLimit, 999.0f)
#undef QEL_DYN_CLAMPED
#undef QEL_DYN_GETTER

// Kept for compiled code that still names them: no centre of gravity of its
// own, always at the body's centre.
int QelX_AIScriptAPI_dynamics_setCenterOfGravityOffset(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}

int QelX_AIScriptAPI_dynamics_getCenterOfGravityOffset(int, const QelX::AIVariable*, QelX::AIVariable* pOut)
{
    // The object is not looked at, so even a handle that does not resolve yields three zeros.
    return WriteNumbers(pOut, 0.0f, 0.0f, 0.0f);
}

//------------------------------------------------------------------------------
// Damping, forces and velocities
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_dynamics_setLinearDamping(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    const float f = ReadNumber(pIn[1]);
    // One number serves all three axes: 0.2 becomes (0.2, 0.2, 0.2). Unlike friction or bounce it
    // is not raised to 0 here, so a negative value reaches the controller.
    if (DYNController* c = Controller(pIn[0])) c->SetLinearDamping(f, f, f);
    return 0;
}

int QelX_AIScriptAPI_dynamics_setLinearDampingEx(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    const Vector3 v = ReadVector(pIn + 1);
    // Sets each axis on its own. No space argument is read and no direction is converted; the
    // three numbers are passed on as given.
    if (DYNController* c = Controller(pIn[0])) c->SetLinearDamping(v.x, v.y, v.z);
    return 0;
}

int QelX_AIScriptAPI_dynamics_getLinearDamping(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const DYNController* c = Controller(pIn[0]);
    // Three numbers come back even when the damping was set with the single number form.
    return WriteVector(pOut, c ? &c->GetLinearDamping() : nullptr);
}

int QelX_AIScriptAPI_dynamics_setAngularDamping(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    const float f = ReadNumber(pIn[1]);
    // The same single number form as for linear damping, also passed on without clamping.
    if (DYNController* c = Controller(pIn[0])) c->SetAngularDamping(f, f, f);
    return 0;
}

int QelX_AIScriptAPI_dynamics_setAngularDampingEx(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    const Vector3 v = ReadVector(pIn + 1);
    if (DYNController* c = Controller(pIn[0])) c->SetAngularDamping(v.x, v.y, v.z);
    return 0;
}

int QelX_AIScriptAPI_dynamics_getAngularDamping(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const DYNController* c = Controller(pIn[0]);
    return WriteVector(pOut, c ? &c->GetAngularDamping() : nullptr);
}

// The script name and the controller method are separate arguments here because they differ in the
// case of the first letter. SetGlobalVector does the work, so each function made this way takes
// object, vector and space in the same layout.
#define QEL_DYN_GLOBAL_VECTOR(Name, Method)                                                                 \
    int QelX_AIScriptAPI_dynamics_##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable*)                \
    {                                                                                                        \
        return SetGlobalVector(pIn, &DYNController::Method);                                                 \
    }
QEL_DYN_GLOBAL_VECTOR(addForce, AddForce)
QEL_DYN_GLOBAL_VECTOR(addTorque, AddTorque)
QEL_DYN_GLOBAL_VECTOR(addLinearImpulse, AddLinearImpulse)
QEL_DYN_GLOBAL_VECTOR(addAngularImpulse, AddAngularImpulse)
QEL_DYN_GLOBAL_VECTOR(setLinearVelocity, SetLinearVelocity)
QEL_DYN_GLOBAL_VECTOR(setAngularVelocity, SetAngularVelocity)
#undef QEL_DYN_GLOBAL_VECTOR

int QelX_AIScriptAPI_dynamics_getLinearVelocity(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    // GetVelocity reads the space from pIn[1], directly after the object, whereas the matching
    // setter reads it from pIn[4], after the vector.
    return GetVelocity(pIn, pOut, &DYNController::GetLinearVelocity);
}

int QelX_AIScriptAPI_dynamics_getAngularVelocity(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetVelocity(pIn, pOut, &DYNController::GetAngularVelocity);
}

int QelX_AIScriptAPI_dynamics_getLinearSpeed(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const DYNController* c = Controller(pIn[0]);
    // Taken from the velocity as the controller holds it, so no space is asked for: (3, 0, 4)
    // gives 5.
    return WriteNumber(pOut[0], c ? c->GetLinearVelocity().GetLength() : 0.0f);
}

int QelX_AIScriptAPI_dynamics_setGuardBox(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // The two vectors fill pIn[1] to pIn[3] and pIn[4] to pIn[6] and are handed on in that order.
    // Nothing here sorts or checks them.
    if (DYNController* c = Controller(pIn[0])) c->SetGuardBox(ReadVector(pIn + 1), ReadVector(pIn + 4));
    return 0;
}

//------------------------------------------------------------------------------
// Switches and sleeping
//------------------------------------------------------------------------------
#define QEL_DYN_SWITCH(Name, Method)                                                                        \
    int QelX_AIScriptAPI_dynamics_##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable*)                \
    {                                                                                                        \
        return SetSwitch(pIn, &DYNController::Method);                                                       \
    }
// Each of these passes the boolean in pIn[1] through SetSwitch. setIdle is one of them, so the
// same function both puts a body to sleep and, with false, wakes it.
QEL_DYN_SWITCH(enableDynamics, EnableDynamics)
QEL_DYN_SWITCH(enableCollisions, EnableCollisions)
QEL_DYN_SWITCH(enableRotations, EnableRotations)
QEL_DYN_SWITCH(enableGuardBox, EnableGuardBox)
QEL_DYN_SWITCH(enableGravity, EnableGravity)
QEL_DYN_SWITCH(enableAutoIdle, EnableAutoIdle)
QEL_DYN_SWITCH(setIdle, SetIdle)
#undef QEL_DYN_SWITCH

int QelX_AIScriptAPI_dynamics_isIdle(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const DYNController* c = Controller(pIn[0]);
    // Without a controller the answer is true, the opposite of isKinematic, which answers false:
    // an object with no body counts as at rest, so a script waiting for rest does not wait
    // forever.
    return WriteBoolean(pOut[0], !c || c->IsIdle());
}

int QelX_AIScriptAPI_dynamics_setAutoIdleLinearThreshold(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // This and the next two setters do no clamping, so a negative number is for the controller to
    // judge.
    return SetUnclamped(pIn, &DYNController::SetAutoIdleLinearThreshold);
}

int QelX_AIScriptAPI_dynamics_setAutoIdleAngularThreshold(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return SetUnclamped(pIn, &DYNController::SetAutoIdleAngularThreshold);
}

int QelX_AIScriptAPI_dynamics_setAutoIdleTime(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return SetUnclamped(pIn, &DYNController::SetAutoIdleTime);
}

//------------------------------------------------------------------------------
// Collision bits
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_dynamics_setCollisionCategoryBit(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // The getter and setter must belong to the same set of bits. The category and mask methods
    // have identical types, so a mixed pair would compile and copy one set over the other.
    return SetCollisionBit(pIn, &DYNController::GetCollisionCategoryBits, &DYNController::SetCollisionCategoryBits);
}

int QelX_AIScriptAPI_dynamics_getCollisionCategoryBit(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetCollisionBit(pIn, pOut, &DYNController::GetCollisionCategoryBits);
}

int QelX_AIScriptAPI_dynamics_setCollisionMaskBit(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return SetCollisionBit(pIn, &DYNController::GetCollisionMaskBits, &DYNController::SetCollisionMaskBits);
}

int QelX_AIScriptAPI_dynamics_getCollisionMaskBit(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    // False can mean a clear bit, a number that names no bit, or an object without a controller;
    // the script cannot tell these apart.
    return GetCollisionBit(pIn, pOut, &DYNController::GetCollisionMaskBits);
}

} // extern "C"
