//------------------------------------------------------------------------------
// Dynamics controller: shape, properties, the step hooks, the pose exchange
// with the body and the object record's section. Joints are in
// DYNControllerJoints.cpp.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/DYNControllerODE.h"

#include "EngineCore/HighLevel/Animation/AnimCurve.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cfloat>
#include <cstring>
#include <type_traits>

namespace Torvane
{
namespace EngineCore
{

// The largest finite float stands for an endless mass. It passes the isfinite test in SetMass,
// IsKinematic recognises it by equality, and ComputeMass never hands it to the library as a real
// mass.
const float DYNController::kInfiniteMass = FLT_MAX;

// Infinities pass here and NaN does not. A false result has already been logged, and the setters
// then return with their member and change bit untouched.
bool ODEValues::Accept(float f, const char* pWhat)
{
    if (!std::isnan(f)) return true;
    Log::WarningF(Log::kCategoryGame, "Refused %s: not a number", pWhat);
    return false;
}

bool ODEValues::AcceptFinite(float f, const char* pWhat)
{
    if (std::isfinite(f)) return true;
    Log::WarningF(Log::kCategoryGame, "Refused %s %g: not finite", pWhat, (double)f);
    return false;
}

bool ODEValues::AcceptFinite(const Vector3& v, const char* pWhat)
{
    if (IsFinite(v)) return true;
    Log::WarningF(Log::kCategoryGame, "Refused %s (%g, %g, %g): not finite", pWhat, (double)v.x, (double)v.y,
                  (double)v.z);
    return false;
}

namespace
{
// A new controller has no shape to build and no joints to rebuild, so those two bits start clear.
// SetShape and FinalizeCompositeBody raise the shape bit once there is something to build.
const uint32 kNewControllerChanges = DYNController::kChangeAll &
                                     ~(uint32)(DYNController::kChangeShape | DYNController::kChangeJoints);
// What a freshly built body must be told: every pushed setting.
const uint32 kPushedChanges = 0x1 | 0x100 | 0x200 | 0x400 | 0x1000 | 0x2000 | 0x4000 | 0x10000 | 0x20000 |
                              0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x400000 | 0x1000000;
// A limit at or above this value counts as no limit: ReadStep then skips measuring the speed
// altogether. An infinite limit takes the same path.
const float kNoLinearSpeedLimit = 9999.0f;
// Applied to each component on its own, not to a length or an angle. A pose counts as changed as
// soon as one component is off by this much.
const float kPoseTolerance = 1e-6f;
static_assert(std::is_same<dReal, double>::value, "the controller hands the library's vectors on as doubles");
// Bytes of the smallest geom record in the section: its size field, kind,
// reserved field, size and offset.
const uint32 kMinGeomRecordBytes = 4 + 1 + 2 + 12 + 12;

// Sizes are stored without their signs, so a radius of -2 becomes 2 before the mass and geom code
// sees it.
Vector3 Abs(const Vector3& v)
{
    return Vector3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
}

// Same bits differ by nothing: the pose the step last applied usually comes
// back unchanged, and that test is a comparison of words.
static_assert(sizeof(Vector3) == 12 && sizeof(Quaternion) == 16, "poses are compared word by word");
// A comparison of memory, not of values: 0 and -0 differ here, while two NaNs of the same pattern
// are equal. A false answer therefore doesn't prove a real change; Differs follows it with a
// numeric test.
template <typename T>
bool SameBits(const T& a, const T& b)
{
    return memcmp(&a, &b, sizeof(T)) == 0;
}

// A NaN component compares false against the tolerance and so adds no difference of its own.
// PushPose tests for finite values besides, so a broken pose is kept from the body either way.
bool Differs(const Vector3& a, const Vector3& b)
{
    if (SameBits(a, b)) return false;
    return std::fabs(a.x - b.x) >= kPoseTolerance || std::fabs(a.y - b.y) >= kPoseTolerance ||
           std::fabs(a.z - b.z) >= kPoseTolerance;
}

// The components are compared as they stand, so q and -q count as different although they describe
// the same rotation. The cost is one needless push to the body, not a wrong pose.
bool Differs(const Quaternion& a, const Quaternion& b)
{
    if (SameBits(a, b)) return false;
    return std::fabs(a.x - b.x) >= kPoseTolerance || std::fabs(a.y - b.y) >= kPoseTolerance ||
           std::fabs(a.z - b.z) >= kPoseTolerance || std::fabs(a.w - b.w) >= kPoseTolerance;
}

// A geom size the library takes: positive radius and sides, a capsule
// length of at least 0 and an axis of 0 to 2.
bool IsUsableSize(uint8 iKind, const Vector3& v)
{
    // Which components matter depends on the kind. A sphere uses x as its radius, a box all three
    // as sides, and a capsule has its radius in x, its length in y and its axis number in z. No
    // shape and a composite fall to the default and have no usable size of their own.
    if (!ODEValues::IsFinite(v)) return false;
    switch (iKind)
    {
    case DYNController::kShapeSphere: return v.x > 0.0f;
    case DYNController::kShapeBox: return v.x > 0.0f && v.y > 0.0f && v.z > 0.0f;
    case DYNController::kShapeCapsule: return v.x > 0.0f && v.y >= 0.0f && v.z >= 0.0f && v.z <= 2.0f;
    default: return false;
    }
}

// A size given to a shape or a geom that a body can be built with: within
// the world's limits (the collision space aborts on larger geoms), radius and
// sides not 0 (their signs are dropped). False, with a warning naming the
// value, otherwise.
bool AcceptSize(uint8 iKind, const Vector3& v, const char* pWhat)
{
    // Only x is tested against 0 for spheres and capsules, so a capsule of length 0 is accepted.
    // The signs are not tested because the callers store Abs of the size.
    bool bUsable = ODEValues::IsInWorld(v) && v.x != 0.0f;
    if (iKind == DYNController::kShapeBox) bUsable = bUsable && v.y != 0.0f && v.z != 0.0f;
    if (bUsable) return true;
    Log::WarningF(Log::kCategoryGame, "Refused dynamics %s (%g, %g, %g): sizes are finite and not 0", pWhat,
                  (double)v.x, (double)v.y, (double)v.z);
    return false;
}

// Axes 0 to 2; any other is z.
float CapsuleAxis(uint8 iAxis)
{
    return iAxis <= 2 ? (float)iAxis : 2.0f;
}

int CapsuleDirection(const Vector3& vSize)
{
    // The library numbers its directions 1 to 3 for x, y and z, while the stored axis runs from 0
    // to 2: axis 1 (y) gives direction 2.
    return (int)vSize.z + 1;
}

// The mass distribution of one geom of density 1 (composite) or of the
// total mass (single shape).
void SetGeomMass(dMass& m, uint8 iKind, const Vector3& v, bool bTotal, dReal fMass)
{
    // With bTotal the geom gets exactly fMass. Without it the geom is weighed at density 1, so its
    // mass equals its volume and several geoms can be added in their true proportions; ComputeMass
    // scales the sum afterwards.
    switch (iKind)
    {
    case DYNController::kShapeSphere:
        if (bTotal) dMassSetSphereTotal(&m, fMass, v.x);
        else dMassSetSphere(&m, 1.0, v.x);
        break;
    case DYNController::kShapeBox:
        if (bTotal) dMassSetBoxTotal(&m, fMass, v.x, v.y, v.z);
        else dMassSetBox(&m, 1.0, v.x, v.y, v.z);
        break;
    case DYNController::kShapeCapsule:
        if (bTotal) dMassSetCapsuleTotal(&m, fMass, CapsuleDirection(v), v.x, v.y);
        else dMassSetCapsule(&m, 1.0, CapsuleDirection(v), v.x, v.y);
        break;
    default: dMassSetZero(&m); break;
    }
}

// Returns null for a kind that is not a sphere, box or capsule, and the callers skip such a geom.
// The geom belongs to the space and the body from here on; DestroyBody frees it by walking the
// body's geoms.
dGeomID CreateGeom(dSpaceID pSpace, dBodyID pBody, uint8 iKind, const Vector3& v)
{
    dGeomID g = nullptr;
    switch (iKind)
    {
    case DYNController::kShapeSphere: g = dCreateSphere(pSpace, v.x); break;
    case DYNController::kShapeBox: g = dCreateBox(pSpace, v.x, v.y, v.z); break;
    case DYNController::kShapeCapsule: g = dCreateCapsule(pSpace, v.x, v.y); break;
    default: return nullptr;
    }
    if (!g) return nullptr;
    // The geom must be attached before the rotation below: the library keeps an offset only for a
    // geom that has a body.
    dGeomSetBody(g, pBody);
    if (iKind == DYNController::kShapeCapsule && v.z < 2.0f)
    {
        // The library's capsules lie along Z.
        dQuaternion q;
        // A quarter turn about y carries the z axis onto x, for axis 0. A quarter turn about x
        // carries it onto the y line, for axis 1. The end it points to doesn't matter, as a
        // capsule is symmetric. Axis 2 needs no turn and doesn't get here.
        if ((int)v.z == 0) dQFromAxisAndAngle(q, 0, 1, 0, Math::kPi * 0.5f);
        else dQFromAxisAndAngle(q, 1, 0, 0, Math::kPi * 0.5f);
        dGeomSetOffsetQuaternion(g, q);
    }
    return g;
}
} // namespace

//------------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------------
DYNController::DYNController()
    : pOwner(nullptr), iChangeFlags(kNewControllerChanges), iBodyFlags(kBodyRotations | kBodyGravity),
      iShapeKind(kShapeNone), iFramesWithoutStep(0), iCollisionCategoryBits(1), iCollisionMaskBits(1),
      fAutoIdleLinearThreshold(0.01f), fAutoIdleAngularThreshold(0.01f), fAutoIdleTime(0.1f), fMass(75.0f),
      fFriction(1.0f), fSoftness(1e-5f), fBounce(0.0f), fBounceThreshold(0.0f),
      vLinearDamping(0.01f, 0.01f, 0.01f), vAngularDamping(0.01f, 0.01f, 0.01f), vShapeSize(1.0f, 1.0f, 1.0f),
      fLinearSpeedLimit(kNoLinearSpeedLimit), fAngularSpeedLimit(999.0f), vGuardBoxMin(-9999.0f, -9999.0f, -9999.0f),
      vGuardBoxMax(9999.0f, 9999.0f, 9999.0f), fTimeSinceLastCollision(0.0f), bForcesPending(false),
      pBody(nullptr), pMass(nullptr)
{
    // A mass of 0 marks that no distribution has been computed yet; PushChanges tests for it
    // before it scales. If the allocation fails pMass stays null, and the later code tests for
    // that and leaves the body with the library's own mass.
    if (QEL_ALLOC(pMass, true, 13) && pMass) dMassSetZero(pMass);
}

// The body goes first, together with its joints and geoms, and the mass record is freed last.
DYNController::~DYNController()
{
    DestroyBody(true, true);
    if (pMass) Memory::Free(pMass);
}

// Only notes that the object moved. The pose itself is compared and pushed in UpdateBeforeODE, so
// many moves within one frame cost a single push.
void DYNController::OnObjectUpdate()
{
    if (iBodyFlags & (kBodyDynamics | kBodyCollisions)) iChangeFlags |= kChangeObjectMoved;
}

//------------------------------------------------------------------------------
// Shape
//------------------------------------------------------------------------------
void DYNController::SetShape(uint8 iKind, const Vector3& vSize)
{
    // Asking again for the present shape keeps the body and its joints. Any real change drops
    // both, and the joints have to be added again by the caller.
    if (iShapeKind == iKind && vShapeSize == vSize) return;
    // This must come before the new kind is stored: it also empties the composite geoms and their
    // centre, which belong to the old shape.
    DestroyBody(true, true);
    iShapeKind = iKind;
    vShapeSize = Abs(vSize);
    iChangeFlags |= kChangeShape;
}

bool DYNController::CreateSphereBody(float fRadius)
{
    // The two ones are fillers, since a sphere is judged by its radius alone.
    if (!AcceptSize(kShapeSphere, Vector3(fRadius, 1.0f, 1.0f), "sphere radius")) return false;
    // Keeping the present y and z lets a repeated call compare equal in SetShape. From (1, 1, 1) a
    // radius of 2 gives (2, 1, 1), and a second call with 2 then changes nothing.
    SetShape(kShapeSphere, Vector3(fRadius, vShapeSize.y, vShapeSize.z));
    return true;
}

bool DYNController::CreateBoxBody(const Vector3& vSizes)
{
    if (!AcceptSize(kShapeBox, vSizes, "box size")) return false;
    SetShape(kShapeBox, vSizes);
    return true;
}

bool DYNController::CreateCapsuleBody(float fRadius, float fLength, uint8 iAxis)
{
    // The axis travels in the size's z as a float: radius 0.5, length 2 and axis 1 are stored as
    // (0.5, 2, 1). Code that scales or swaps size components must leave z alone for capsules.
    const Vector3 v(fRadius, fLength, CapsuleAxis(iAxis));
    if (!AcceptSize(kShapeCapsule, v, "capsule radius and length")) return false;
    SetShape(kShapeCapsule, v);
    return true;
}

// Starts an empty composite and raises no shape bit; FinalizeCompositeBody does that once the
// geoms are in. Calling it again on a composite keeps the geoms already added.
void DYNController::CreateCompositeBody()
{
    if (iShapeKind == kShapeComposite) return;
    DestroyBody(true, true);
    iShapeKind = kShapeComposite;
}

bool DYNController::AddCompositeGeom(uint8 iKind, const Vector3& vOffset, const Vector3& vSize)
{
    // Geoms are taken only between CreateCompositeBody and a change to another shape. Adding one
    // doesn't touch a body that is already built, because the list is read when a body is created.
    if (iShapeKind != kShapeComposite) return false;
    if (!AcceptSize(iKind, vSize, "geom size")) return false;
    if (!ODEValues::IsInWorld(vOffset))
    {
        Log::WarningF(Log::kCategoryGame, "Refused dynamics geom offset (%g, %g, %g): not finite or too far",
                      (double)vOffset.x, (double)vOffset.y, (double)vOffset.z);
        return false;
    }
    CompositeGeom o;
    o.iReserved = 0;
    o.iKind = iKind;
    o.vSize = Abs(vSize);
    o.vOffset = vOffset;
    return aCompositeGeoms.Add(o) >= 0;
}

bool DYNController::AddCompositeBodySphereGeom(const Vector3& vOffset, float fRadius)
{
    return AddCompositeGeom(kShapeSphere, vOffset, Vector3(fRadius, 0.0f, 0.0f));
}

bool DYNController::AddCompositeBodyBoxGeom(const Vector3& vOffset, const Vector3& vSizes)
{
    return AddCompositeGeom(kShapeBox, vOffset, vSizes);
}

bool DYNController::AddCompositeBodyCapsuleGeom(const Vector3& vOffset, float fRadius, float fLength, uint8 iAxis)
{
    return AddCompositeGeom(kShapeCapsule, vOffset, Vector3(fRadius, fLength, CapsuleAxis(iAxis)));
}

// Asks for the body rather than building it: CreateODEBody acts on the bit later. An empty
// composite is refused here, so it raises no request.
bool DYNController::FinalizeCompositeBody()
{
    if (iShapeKind != kShapeComposite || aCompositeGeoms.IsEmpty()) return false;
    iChangeFlags |= kChangeShape;
    return true;
}

// bRemoveJoints drops the joints for good, and bResetShape forgets the composite's geoms and
// centre. The kind and size stay in both cases. Rebuilding callers pass false for both and so keep
// what the new body is made from.
void DYNController::DestroyBody(bool bRemoveJoints, bool bResetShape)
{
    if (bRemoveJoints) RemoveAllJoints();
    if (pBody)
    {
        while (dGeomID g = dBodyGetFirstGeom(pBody)) dGeomDestroy(g);
        // The geoms are destroyed first because the library only detaches them from a destroyed
        // body. They would stay in the space, still carrying the owner pointer set in
        // CreateBodyGeoms.
        dBodyDestroy(pBody);
        pBody = nullptr;
    }
    if (bResetShape)
    {
        aCompositeGeoms.RemoveAll();
        vCompositeCenterOfMass = Vector3();
    }
}

//------------------------------------------------------------------------------
// Properties
//------------------------------------------------------------------------------
bool DYNController::SetMass(float f)
{
    // Written as a negated comparison so that NaN is refused along with 0 and negative values.
    // kInfiniteMass is finite and positive and therefore passes, which makes the body kinematic.
    if (!(f > 0.0f) || !std::isfinite(f))
    {
        Log::WarningF(Log::kCategoryGame, "Refused dynamics mass %g: a mass is positive and finite", (double)f);
        return false;
    }
    fMass = f;
    // The bit makes PushChanges scale the existing distribution; the shape is not measured again.
    iChangeFlags |= kChangeMass;
    return true;
}

// Friction and the speed limits may be infinite; the contact softness and
// bounce values and the auto idle values must be finite.
#define QEL_DYN_FLOAT_SETTER(Name, Member, Bit, Check, Text)                                                 \
    void DYNController::Name(float f)                                                                        \
    {                                                                                                        \
        if (!ODEValues::Check(f, Text)) return;                                                              \
        Member = f;                                                                                          \
        iChangeFlags |= Bit;                                                                                 \
    }
// A refused value leaves both the member and its change bit as they were. SetFriction takes an
// infinite value because Accept stops only NaN, while SetBounce refuses the same value through
// AcceptFinite.
QEL_DYN_FLOAT_SETTER(SetFriction, fFriction, kChangeFriction, Accept, "dynamics friction")
QEL_DYN_FLOAT_SETTER(SetSoftness, fSoftness, kChangeSoftness, AcceptFinite, "dynamics softness")
QEL_DYN_FLOAT_SETTER(SetBounce, fBounce, kChangeBounce, AcceptFinite, "dynamics bounce")
QEL_DYN_FLOAT_SETTER(SetBounceThreshold, fBounceThreshold, kChangeBounceThreshold, AcceptFinite,
                     "dynamics bounce threshold")
QEL_DYN_FLOAT_SETTER(SetLinearSpeedLimit, fLinearSpeedLimit, kChangeLinearSpeedLimit, Accept, "linear speed limit")
QEL_DYN_FLOAT_SETTER(SetAngularSpeedLimit, fAngularSpeedLimit, kChangeAngularSpeedLimit, Accept,
                     "angular speed limit")
QEL_DYN_FLOAT_SETTER(SetAutoIdleLinearThreshold, fAutoIdleLinearThreshold, kChangeAutoIdleLinearThreshold,
                     AcceptFinite, "auto idle linear threshold")
QEL_DYN_FLOAT_SETTER(SetAutoIdleAngularThreshold, fAutoIdleAngularThreshold, kChangeAutoIdleAngularThreshold,
                     AcceptFinite, "auto idle angular threshold")
QEL_DYN_FLOAT_SETTER(SetAutoIdleTime, fAutoIdleTime, kChangeAutoIdleTime, AcceptFinite, "auto idle time")
#undef QEL_DYN_FLOAT_SETTER

bool DYNController::SetBodyOffset(const Vector3& v)
{
    if (!ODEValues::IsInWorld(v))
    {
        Log::WarningF(Log::kCategoryGame, "Refused dynamics body offset (%g, %g, %g): not finite or too far",
                      (double)v.x, (double)v.y, (double)v.z);
        return false;
    }
    // No change bit is needed: GetBodyOrigin reads the offset afresh each time a pose is pushed to
    // the body or taken from it.
    vBodyOffset = v;
    return true;
}

void DYNController::SetLinearDamping(float x, float y, float z)
{
    // NaN compares false and so becomes 0 too.
    vLinearDamping.Set(x > 0.0f ? x : 0.0f, y > 0.0f ? y : 0.0f, z > 0.0f ? z : 0.0f);
    iChangeFlags |= kChangeLinearDamping;
}

void DYNController::SetAngularDamping(float x, float y, float z)
{
    vAngularDamping.Set(x > 0.0f ? x : 0.0f, y > 0.0f ? y : 0.0f, z > 0.0f ? z : 0.0f);
    iChangeFlags |= kChangeAngularDamping;
}

// The velocity is stored here and reaches the body at the next PushChanges, which also wakes a
// sleeping body if the value is not zero. After each moving sub-step ReadStep overwrites the
// member with the body's own speed.
void DYNController::SetLinearVelocity(const Vector3& v)
{
    if (!ODEValues::AcceptFinite(v, "linear velocity")) return;
    vLinearVelocity = v;
    iChangeFlags |= kChangeLinearVelocity;
}

void DYNController::SetAngularVelocity(const Vector3& v)
{
    if (!ODEValues::AcceptFinite(v, "angular velocity")) return;
    vAngularVelocity = v;
    iChangeFlags |= kChangeAngularVelocity;
}

void DYNController::SetGuardBox(const Vector3& vMin, const Vector3& vMax)
{
    // Endless bounds are no bounds: the clamp after the step goes through
    // the world's limits. A sum of the six would read -inf + inf as NaN.
    for (int i = 0; i < 3; i++)
    {
        // All six bounds are tested before either corner is stored, so a refused call leaves the
        // old box whole.
        if (!ODEValues::Accept(vMin[i], "guard box") || !ODEValues::Accept(vMax[i], "guard box")) return;
    }
    vGuardBoxMin = vMin;
    vGuardBoxMax = vMax;
    iChangeFlags |= kChangeGuardBox;
}

#define QEL_DYN_FLAG_SETTER(Name, Flag, Bit)                                                                 \
    void DYNController::Name(bool b)                                                                         \
    {                                                                                                        \
        if (b)                                                                                               \
            iBodyFlags |= Flag;                                                                              \
        else                                                                                                 \
            iBodyFlags &= (uint16)~Flag;                                                                     \
        iChangeFlags |= Bit;                                                                                 \
    }
// The idle flag works in both directions: ReadStep overwrites it with the library's enabled state
// after every sub-step. SetIdle is therefore a request that a force or contact can undo, not a
// lock.
QEL_DYN_FLAG_SETTER(EnableGuardBox, kBodyGuardBox, kChangeGuardBoxEnable)
QEL_DYN_FLAG_SETTER(EnableCollisions, kBodyCollisions, kChangeCollisions)
QEL_DYN_FLAG_SETTER(EnableRotations, kBodyRotations, kChangeRotations)
QEL_DYN_FLAG_SETTER(EnableGravity, kBodyGravity, kChangeGravity)
QEL_DYN_FLAG_SETTER(EnableAutoIdle, kBodyAutoIdle, kChangeAutoIdle)
QEL_DYN_FLAG_SETTER(SetIdle, kBodyIdle, kChangeIdle)
QEL_DYN_FLAG_SETTER(SetKinematic, kBodyKinematic, kChangeKinematic)
#undef QEL_DYN_FLAG_SETTER

void DYNController::EnableDynamics(bool b)
{
    // A body switched off is disabled, which reads back as idle: switched
    // on again it starts awake, or gravity alone would never move it.
    if (b && !(iBodyFlags & kBodyDynamics)) iBodyFlags &= (uint16)~kBodyIdle;
    if (b)
        iBodyFlags |= kBodyDynamics;
    else
        iBodyFlags &= (uint16)~kBodyDynamics;
    iChangeFlags |= kChangeDynamicsState;
}

void DYNController::SetCollisionCategoryBits(uint16 i)
{
    iCollisionCategoryBits = i;
    iChangeFlags |= kChangeCollisionBits;
}

void DYNController::SetCollisionMaskBits(uint16 i)
{
    iCollisionMaskBits = i;
    iChangeFlags |= kChangeCollisionBits;
}

// The pushes add up until they are used. StepBeforeODE clears impulses after one sub-step, while
// forces and torques last until FinishFrame. bForcesPending must be raised with every addition,
// because the step code skips all four sums without it.
#define QEL_DYN_PUSH_ADDER(Name, Member, Text)                                                               \
    void DYNController::Name(const Vector3& v)                                                               \
    {                                                                                                        \
        if (!ODEValues::AcceptFinite(v, Text)) return;                                                       \
        Member += v;                                                                                         \
        bForcesPending = true;                                                                               \
    }
QEL_DYN_PUSH_ADDER(AddForce, vForce, "force")
QEL_DYN_PUSH_ADDER(AddTorque, vTorque, "torque")
QEL_DYN_PUSH_ADDER(AddLinearImpulse, vLinearImpulse, "linear impulse")
QEL_DYN_PUSH_ADDER(AddAngularImpulse, vAngularImpulse, "angular impulse")
#undef QEL_DYN_PUSH_ADDER

bool DYNController::IsKinematic() const
{
    // Either cause is enough on its own. Clearing the flag doesn't make a body of infinite mass
    // dynamic.
    return (iBodyFlags & kBodyKinematic) || fMass == kInfiniteMass;
}

// The point of the object, in its own space, where the body sits. The library wants a body's
// origin at its centre of mass, so a composite adds that centre: offset (0, 1, 0) and centre (0,
// 0.5, 0) give (0, 1.5, 0). PushPose adds this point and TakeNextStepPose takes it away again, so
// both must use the same one.
Vector3 DYNController::GetBodyOrigin() const
{
    return iShapeKind == kShapeComposite ? vBodyOffset + vCompositeCenterOfMass : vBodyOffset;
}

// Contacts hold object numbers instead of pointers, so an object that is gone since the step is
// looked up in vain and answers null. An index past the end, a contact without an object and an
// owner without a scene answer null too.
Object* DYNController::GetLastContactObjectAt(uint32 i) const
{
    if (i >= aLastContacts.GetCount() || aLastContacts[i].iOtherObjectID == kNoObject) return nullptr;
    const Scene* pScene = pOwner ? pOwner->GetScene() : nullptr;
    Object* p = pScene ? pScene->GetObjectWithID(aLastContacts[i].iOtherObjectID) : nullptr;
    return p && !p->IsBeingDestroyed() ? p : nullptr;
}

//------------------------------------------------------------------------------
// Building the body
//------------------------------------------------------------------------------
const char* DYNController::GetBodyRefusal() const
{
    // Load and Copy write the members without the setters' tests, so everything is tested again
    // before the library sees it. Null means the body can be built; otherwise the text completes
    // the warning in CreateODEBody.
    if (!(fMass > 0.0f) || !std::isfinite(fMass)) return "its mass is not positive and finite";
    if (!ODEValues::IsInWorld(vBodyOffset)) return "its body offset is not finite or too far";
    if (iShapeKind > kShapeComposite) return "its shape kind is unknown";
    // What a file may hold that would reach the library's contacts and steps.
    const float aFinite[] = {fSoftness, fBounce, fBounceThreshold, fAutoIdleLinearThreshold,
                             fAutoIdleAngularThreshold, fAutoIdleTime};
    for (float f : aFinite)
        if (!std::isfinite(f)) return "a contact or idle setting is not finite";
    const float aNumbers[] = {fFriction, fLinearSpeedLimit, vLinearDamping.x, vLinearDamping.y, vLinearDamping.z,
                              vAngularDamping.x, vAngularDamping.y, vAngularDamping.z, vGuardBoxMin.x,
                              vGuardBoxMin.y, vGuardBoxMin.z, vGuardBoxMax.x, vGuardBoxMax.y, vGuardBoxMax.z};
    // Infinity is allowed for these, as in their setters, so only NaN is refused.
    for (float f : aNumbers)
        if (std::isnan(f)) return "a setting is not a number";
    if (iShapeKind != kShapeComposite)
        return IsUsableSize(iShapeKind, vShapeSize) ? nullptr : "its size has no volume or is out of range";
    bool bAnyGeom = false;
    for (uint32 i = 0; i < aCompositeGeoms.GetCount(); i++)
    {
        const CompositeGeom& o = aCompositeGeoms[i];
        // Geoms of an unknown kind are passed over here, in ComputeMass and in CreateGeom alike.
        // The three must agree, or a geom would weigh something without colliding, or the reverse.
        // A composite made of nothing else is refused below.
        if (o.iKind < kShapeSphere || o.iKind > kShapeCapsule) continue;
        if (!IsUsableSize(o.iKind, o.vSize)) return "a geom's size has no volume or is out of range";
        if (!ODEValues::IsInWorld(o.vOffset)) return "a geom's offset is not finite or too far";
        bAnyGeom = true;
    }
    return bAnyGeom ? nullptr : "its composite shape has no geom";
}

// Fills m with the body's mass, centred on the origin. vCenter is written for a composite only;
// with a single shape the caller's value stays.
void DYNController::ComputeMass(dMass& m, Vector3& vCenter) const
{
    // An endless mass would overflow the inertia, so the distribution is made for a mass of 1. The
    // body is set kinematic afterwards and doesn't answer to forces.
    const dReal fTotal = fMass == kInfiniteMass ? 1.0 : (dReal)fMass;
    if (iShapeKind != kShapeComposite)
    {
        SetGeomMass(m, iShapeKind, vShapeSize, true, fTotal);
        return;
    }
    dMassSetZero(&m);
    for (uint32 i = 0; i < aCompositeGeoms.GetCount(); i++)
    {
        const CompositeGeom& o = aCompositeGeoms[i];
        if (o.iKind < kShapeSphere || o.iKind > kShapeCapsule) continue;
        dMass oGeom;
        // Each geom weighs its volume. Unit boxes make an easy case: volume 1 at x = 0 and volume
        // 2 at x = 3 put the centre at x = (0 + 6) / 3 = 2. With a mass of 75 the final adjustment
        // multiplies by 25, giving 25 and 50.
        SetGeomMass(oGeom, o.iKind, o.vSize, false, 1.0);
        dMassTranslate(&oGeom, o.vOffset.x, o.vOffset.y, o.vOffset.z);
        dMassAdd(&m, &oGeom);
    }
    vCenter.Set((float)m.c[0], (float)m.c[1], (float)m.c[2]);
    // The centre has to be read before this line, which moves it to the origin. dBodySetMass
    // requires a mass centred there.
    dMassTranslate(&m, -m.c[0], -m.c[1], -m.c[2]);
    dMassAdjust(&m, fTotal);
}

void DYNController::CreateBodyGeoms(dxSpace* pSpace)
{
    if (iShapeKind != kShapeComposite)
    {
        // A geom's data is the owning object, while the body's data, set in CreateODEBody, is the
        // controller. Code that reads either pointer back must cast it accordingly.
        if (dGeomID g = CreateGeom(pSpace, pBody, iShapeKind, vShapeSize)) dGeomSetData(g, pOwner);
        return;
    }
    for (uint32 i = 0; i < aCompositeGeoms.GetCount(); i++)
    {
        const CompositeGeom& o = aCompositeGeoms[i];
        dGeomID g = CreateGeom(pSpace, pBody, o.iKind, o.vSize);
        if (!g) continue;
        dGeomSetData(g, pOwner);
        // The body's origin is the centre of mass, so each geom is placed relative to it: a geom
        // at x = 3 with the centre at x = 2 sits at x = 1 on the body. The turn CreateGeom gave a
        // capsule is kept, as only the position is set.
        const Vector3 v = o.vOffset - vCompositeCenterOfMass;
        dGeomSetOffsetPosition(g, v.x, v.y, v.z);
    }
}

bool DYNController::CreateODEBody(dxWorld* pWorld, dxSpace* pSpace)
{
    // The shape bit is the request, and it is used up before anything can fail. A refused shape is
    // thus reported once and waits until something raises the bit again.
    if (!(iChangeFlags & kChangeShape)) return false;
    iChangeFlags &= ~(uint32)kChangeShape;
    // A standing body is kept as it is. To rebuild, the caller must destroy it first, as SetShape,
    // Copy and Reinit do.
    if (pBody || iShapeKind == kShapeNone || !pWorld) return false;
    if (const char* pWhy = GetBodyRefusal())
    {
        Log::WarningF(Log::kCategoryGame, "No dynamics body for object '%s': %s",
                      pOwner ? pOwner->GetName() : "", pWhy);
        return false;
    }
    // The mass distribution first: one the solver cannot work with leaves
    // the object without a body.
    dMass oMass;
    // The mass and centre are worked out in locals and stored only once the body exists, so a
    // refusal leaves the members as they were.
    Vector3 vCenter = vCompositeCenterOfMass;
    if (pMass)
    {
        ComputeMass(oMass, vCenter);
        if (!ODEValues::IsUsableMass(oMass))
        {
            Log::WarningF(Log::kCategoryGame, "No dynamics body for object '%s': %s", pOwner ? pOwner->GetName() : "",
                          "its mass or its size is too small for the solver");
            return false;
        }
    }
    pBody = dBodyCreate(pWorld);
    if (!pBody) return false;
    dBodySetPosition(pBody, 0, 0, 0);
    dBodySetForce(pBody, 0, 0, 0);
    dBodySetTorque(pBody, 0, 0, 0);
    dBodySetLinearVel(pBody, 0, 0, 0);
    dBodySetAngularVel(pBody, 0, 0, 0);
    dBodySetMaxAngularSpeed(pBody, 999.0);
    dBodySetData(pBody, this);
    if (pMass)
    {
        *pMass = oMass;
        vCompositeCenterOfMass = vCenter;
        dBodySetMass(pBody, pMass);
    }
    // This has to follow dBodySetMass, which gives the body a finite inverse mass again and would
    // undo the kinematic state.
    if (IsKinematic()) dBodySetKinematic(pBody);

    CreateBodyGeoms(pSpace);
    for (dGeomID g = dBodyGetFirstGeom(pBody); g; g = dBodyGetNextGeom(g))
    {
        dGeomSetCategoryBits(g, iCollisionCategoryBits);
        dGeomSetCollideBits(g, iCollisionMaskBits);
    }
    // A new body starts at the origin with the library's settings: it takes
    // the object's pose whatever was applied to an earlier body, and every
    // setting at the next push.
    PushPose(true);
    iChangeFlags |= kPushedChanges;
    return true;
}

//------------------------------------------------------------------------------
// Before the frame's sub-steps: the pending changes, the pose, the joints
//------------------------------------------------------------------------------
void DYNController::PushDynamicsState()
{
    // With dynamics off the body is both put to sleep and made kinematic, so neither a contact nor
    // gravity moves it. Its geoms are not touched here.
    if (!(iBodyFlags & kBodyDynamics))
    {
        dBodyDisable(pBody);
        dBodySetKinematic(pBody);
        return;
    }
    // Brings back the inverse mass that a spell as a kinematic body had cleared. A body that is
    // meant to be kinematic skips this.
    if (!IsKinematic()) dBodySetDynamic(pBody);
    // Idle is the library's sleep, not dynamics off: the body stays dynamic
    // and a force, an impulse, a velocity or a contact wakes it.
    if (iBodyFlags & kBodyIdle) dBodyDisable(pBody);
    else dBodyEnable(pBody);
}

void DYNController::PushChanges()
{
    // Tests a change bit and clears it in one go, so each change reaches the library once. A bit
    // raised by a later block can still be taken further down, which the mass and kinematic blocks
    // rely on.
    auto Take = [this](uint32 iBit) {
        const bool b = (iChangeFlags & iBit) != 0;
        iChangeFlags &= ~iBit;
        return b;
    };
    if (Take(kChangeAutoIdle)) dBodySetAutoDisableFlag(pBody, (iBodyFlags & kBodyAutoIdle) ? 1 : 0);
    if (Take(kChangeAutoIdleLinearThreshold)) dBodySetAutoDisableLinearThreshold(pBody, fAutoIdleLinearThreshold);
    if (Take(kChangeAutoIdleAngularThreshold))
        dBodySetAutoDisableAngularThreshold(pBody, fAutoIdleAngularThreshold);
    // Nothing is sent to the library for this one: ReadStep applies the linear limit itself after
    // each sub-step.
    iChangeFlags &= ~(uint32)kChangeLinearSpeedLimit;
    // Switching rotations off is done through a top angular speed of 0, so the limit may be sent
    // only while rotations are on. The rotations block below follows the same rule.
    if (Take(kChangeAngularSpeedLimit))
        dBodySetMaxAngularSpeed(pBody, (iBodyFlags & kBodyRotations) ? fAngularSpeedLimit : 0.0f);
    if (Take(kChangeAutoIdleTime)) dBodySetAutoDisableTime(pBody, fAutoIdleTime);
    if (Take(kChangeIdle))
    {
        if (!(iBodyFlags & kBodyDynamics) || (iBodyFlags & kBodyIdle)) dBodyDisable(pBody);
        else dBodyEnable(pBody);
    }
    if (Take(kChangeCollisions))
        for (dGeomID g = dBodyGetFirstGeom(pBody); g; g = dBodyGetNextGeom(g))
        {
            if (iBodyFlags & kBodyCollisions) dGeomEnable(g);
            else dGeomDisable(g);
        }
    if (Take(kChangeCollisionBits))
        for (dGeomID g = dBodyGetFirstGeom(pBody); g; g = dBodyGetNextGeom(g))
        {
            dGeomSetCategoryBits(g, iCollisionCategoryBits);
            dGeomSetCollideBits(g, iCollisionMaskBits);
        }
    if (Take(kChangeGravity)) dBodySetGravityMode(pBody, (iBodyFlags & kBodyGravity) ? 1 : 0);
    if (Take(kChangeRotations))
    {
        const bool bOn = (iBodyFlags & kBodyRotations) != 0;
        dBodySetGyroscopicMode(pBody, bOn ? 1 : 0);
        dBodySetMaxAngularSpeed(pBody, bOn ? fAngularSpeedLimit : 0.0f);
    }
    if (Take(kChangeLinearVelocity))
    {
        // The library doesn't wake a sleeping body when its velocity is set, so a real velocity
        // wakes it first. A velocity of zero lets a sleeping body sleep on.
        if ((iBodyFlags & kBodyDynamics) && !vLinearVelocity.IsZero()) dBodyEnable(pBody);
        dBodySetLinearVel(pBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
    }
    if (Take(kChangeAngularVelocity))
    {
        if ((iBodyFlags & kBodyDynamics) && !vAngularVelocity.IsZero()) dBodyEnable(pBody);
        dBodySetAngularVel(pBody, vAngularVelocity.x, vAngularVelocity.y, vAngularVelocity.z);
    }
    if (Take(kChangeMass))
    {
        // dMassAdjust scales by the new mass over the old one, so the old one must not be 0: going
        // from 75 to 150 doubles the mass and the inertia. An infinite mass is skipped here and
        // takes effect through IsKinematic.
        if (fMass < kInfiniteMass && pMass && pMass->mass > 0)
        {
            // The scaling is tried on a copy, so a result the solver can't use leaves the body's
            // present mass in place.
            dMass oMass = *pMass;
            dMassAdjust(&oMass, fMass);
            if (ODEValues::IsUsableMass(oMass))
            {
                *pMass = oMass;
                dBodySetMass(pBody, pMass);
            }
            else
            {
                Log::WarningF(Log::kCategoryGame, "Dynamics mass %g kept from object '%s': too small for the solver",
                              (double)fMass, pOwner ? pOwner->GetName() : "");
            }
        }
        // Setting a mass makes a kinematic body dynamic again, so the dynamics state has to be
        // pushed once more after it.
        iChangeFlags |= kChangeDynamicsState;
    }
    if (Take(kChangeKinematic))
    {
        if (IsKinematic()) dBodySetKinematic(pBody);
        else dBodySetDynamic(pBody);
        iChangeFlags |= kChangeDynamicsState;
    }
    // This stays last because the mass and kinematic blocks above raise the bit. It settles
    // whether the body ends up dynamic, kinematic or asleep.
    if (Take(kChangeDynamicsState)) PushDynamicsState();
}

void DYNController::UpdateBeforeODE(float fDt)
{
    if (pBody)
    {
        if (iChangeFlags) PushChanges();
        // A root object that did not move since its pose was applied has
        // nothing to push: no call for it.
        const Transform* pTransform = pOwner ? &pOwner->GetTransform() : nullptr;
        // The bit test suits root objects only, whose stored pose is the global one. A child may
        // have been carried along by its parent without its own values changing, so it goes to
        // PushPose each time and is compared there in global space.
        if (pTransform && (pTransform->GetParent() || !SameBits(pTransform->oTranslation, vLastAppliedPosition) ||
                           !SameBits(pTransform->oRotation, qLastAppliedRotation)))
            PushPose(false);
        iChangeFlags &= ~(uint32)kChangeObjectMoved;
        // Most bodies hold no joints: no calls for them.
        if (oJoints.GetCount())
        {
            PushJointParameters();
            KeepWheelAxes();
        }
    }
    // The clock runs on whether or not there is a body.
    fTimeSinceLastCollision += fDt;
    aStepContacts.RemoveAll(false);
    // Cleared once per frame, not per sub-step. ReadStep replaces the list after each sub-step
    // that had contacts, so after several sub-steps it holds those of the latest one that touched
    // something.
    aLastContacts.RemoveAll(false);
}

//------------------------------------------------------------------------------
// Around each sub-step
//------------------------------------------------------------------------------
void DYNController::StepBeforeODE(float fStep)
{
    if (pBody && (iBodyFlags & kBodyDynamics))
    {
        // Most bodies are pushed by nothing: no sums, lengths or calls then.
        if (bForcesPending &&
            (!ODEValues::IsZero(vForce) || !ODEValues::IsZero(vTorque) || !ODEValues::IsZero(vLinearImpulse) ||
             !ODEValues::IsZero(vAngularImpulse)))
        {
            // Forces gathered over frames that didn't step are averaged: with a count of 3, four
            // frames adding 10 each make 40, and 40 / 4 gives 10 again.
            const float s = 1.0f / ((float)iFramesWithoutStep + 1.0f);
            // The library multiplies a force by the step length, so an impulse is divided by it
            // first. An impulse of 2 with a step of 0.01 becomes a force of 200, which changes the
            // momentum by 2.
            const Vector3 vF = vForce * s + vLinearImpulse * (1.0f / fStep);
            const Vector3 vT = vTorque * s + vAngularImpulse * (1.0f / fStep);
            // Pushes this small are dropped, so they don't wake a sleeping body.
            if (vF.GetLength() >= 1e-6f || vT.GetLength() >= 1e-6f)
            {
                // Sums of accepted values can still overflow.
                if (ODEValues::IsFinite(vF) && ODEValues::IsFinite(vT))
                {
                    // A disabled body is left out of the step, so the force would have no effect
                    // without waking it.
                    if (!dBodyIsEnabled(pBody)) dBodyEnable(pBody);
                    dBodySetForce(pBody, vF.x, vF.y, vF.z);
                    dBodySetTorque(pBody, vT.x, vT.y, vT.z);
                }
            }
        }
        if (oJoints.GetCount()) KeepWheelAxes();
    }
    else if (pBody)
    {
        // With dynamics off everything is set to zero before each sub-step, so speed or force
        // given to the body in the meantime doesn't carry it away.
        dBodySetForce(pBody, 0, 0, 0);
        dBodySetTorque(pBody, 0, 0, 0);
        dBodySetLinearVel(pBody, 0, 0, 0);
        dBodySetAngularVel(pBody, 0, 0, 0);
    }
    iFramesWithoutStep = 0;
    // Impulses act in one sub-step; without any pending they are zero.
    if (bForcesPending)
    {
        vLinearImpulse = Vector3();
        vAngularImpulse = Vector3();
    }
    aStepContacts.RemoveAll(false);
}

// The three pointers are the body's own vectors, so the corrections made here show through them at
// once. ReadStep relies on that when it reads them again after this call.
void DYNController::KeepBodyInWorld(const double* pPosition, const double* pLinear, const double* pAngular)
{
    const Vector3 vPosition = ODEValues::ToVector(pPosition);
    if (!ODEValues::IsInWorld(vPosition))
    {
        Log::WarningF(Log::kCategoryGame, "Dynamics body of object '%s' left the world: stopped at its edge",
                      pOwner ? pOwner->GetName() : "");
        // A position that left the world is brought back to its edge with both speeds at zero;
        // otherwise the body would cross the edge again in the next sub-step.
        const Vector3 v = ODEValues::ClampToWorld(vPosition);
        dBodySetPosition(pBody, v.x, v.y, v.z);
        dBodySetLinearVel(pBody, 0, 0, 0);
        dBodySetAngularVel(pBody, 0, 0, 0);
        return;
    }
    if (!ODEValues::IsFinite(ODEValues::ToVector(pLinear))) dBodySetLinearVel(pBody, 0, 0, 0);
    if (!ODEValues::IsFinite(ODEValues::ToVector(pAngular))) dBodySetAngularVel(pBody, 0, 0, 0);
}

// The result is dropped because more sub-steps may follow. UpdateAfterODE works the same answer
// out again from the flags that ReadStep leaves behind.
void DYNController::StepAfterODE(float fStep)
{
    bool bRotationFinite = true;
    ReadStep(fStep, bRotationFinite);
}

// Returns whether the body exists, is awake and has dynamics on. bRotationFinite is written only
// in that case, so callers must set it to true beforehand.
bool DYNController::ReadStep(float fStep, bool& bRotationFinite)
{
    bool bMoving = false;
    // The body's own vectors: what is set through the library shows here.
    const dReal* pPosition = nullptr;
    const dReal* pLinear = nullptr;
    Vector3 vPosition, vLinear, vAngular;
    if (pBody)
    {
        pPosition = dBodyGetPosition(pBody);
        pLinear = dBodyGetLinearVel(pBody);
        const dReal* pAngular = dBodyGetAngularVel(pBody);
        vPosition = ODEValues::ToVector(pPosition);
        vLinear = ODEValues::ToVector(pLinear);
        vAngular = ODEValues::ToVector(pAngular);
        // The usual body is in the world with finite speeds: tested here,
        // mended out of line.
        if (!ODEValues::IsInWorld(vPosition) || !ODEValues::IsFinite(vLinear) || !ODEValues::IsFinite(vAngular))
        {
            KeepBodyInWorld(pPosition, pLinear, pAngular);
            vPosition = ODEValues::ToVector(pPosition);
            vLinear = ODEValues::ToVector(pLinear);
            vAngular = ODEValues::ToVector(pAngular);
        }
        const bool bEnabled = dBodyIsEnabled(pBody) != 0;
        // The library may put a body to sleep or wake it on its own, so the flag is brought up to
        // date here. UpdateAfterODE depends on this instead of asking the library again.
        if (bEnabled) iBodyFlags &= (uint16)~kBodyIdle;
        else iBodyFlags |= kBodyIdle;
        bMoving = bEnabled && (iBodyFlags & kBodyDynamics);
    }
    if (bMoving)
    {
        const bool bRotations = (iBodyFlags & kBodyRotations) != 0;
        vLinearVelocity = vLinear;
        if (bRotations) vAngularVelocity = vAngular;

        auto Damp = [fStep](Vector3& v, const Vector3& d) {
            // Each axis keeps the share 1 - step * damping. A damping of 0.01 with a step of 0.02
            // keeps 0.9998. A damping of 100 would give -1; the clamp turns that into 0, so strong
            // damping stops the body and doesn't reverse it.
            for (int i = 0; i < 3; i++) v[i] *= Math::Clamp(1.0f - fStep * d[i], 0.0f, 1.0f);
        };
        if (ODEValues::AnyAbove(vLinearDamping, 1e-6f))
        {
            Damp(vLinearVelocity, vLinearDamping);
            dBodySetLinearVel(pBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
        }
        // Without rotations the angular velocity is not read: there is
        // nothing to damp.
        if (bRotations && ODEValues::AnyAbove(vAngularDamping, 1e-6f))
        {
            Damp(vAngularVelocity, vAngularDamping);
            dBodySetAngularVel(pBody, vAngularVelocity.x, vAngularVelocity.y, vAngularVelocity.z);
        }
        if (fLinearSpeedLimit < kNoLinearSpeedLimit)
        {
            // A limit below 0 (from a file) stops the body rather than
            // turning it round.
            const float fLimit = fLinearSpeedLimit > 0.0f ? fLinearSpeedLimit : 0.0f;
            const float fSpeed = vLinearVelocity.GetLength();
            if (fSpeed > fLimit)
            {
                // Scaling the whole vector keeps its direction: a speed of 20 with a limit of 5 is
                // multiplied by 0.25. The tiny speeds that get here with a limit near 0 become
                // plain zero, without a division.
                vLinearVelocity *= fSpeed < 1e-6f ? 0.0f : fLimit / fSpeed;
                dBodySetLinearVel(pBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
            }
        }
        if (iBodyFlags & kBodyGuardBox)
        {
            const dReal* p = pPosition;
            dReal aClamped[3];
            bool bClamped = false;
            for (int i = 0; i < 3; i++)
            {
                aClamped[i] = p[i];
                // The lower bound is applied first and the upper one second, so the upper bound
                // wins where the two cross.
                if (aClamped[i] < vGuardBoxMin[i]) aClamped[i] = vGuardBoxMin[i];
                if (aClamped[i] > vGuardBoxMax[i]) aClamped[i] = vGuardBoxMax[i];
                if (aClamped[i] != p[i])
                {
                    bClamped = true;
                    // Only the axis that ran into the box loses its speed. A body at x = 12 with
                    // an upper bound of 10 goes back to 10 with no x speed and slides on along y
                    // and z.
                    vLinearVelocity[i] = 0.0f;
                }
            }
            if (bClamped)
            {
                const Vector3 v = ODEValues::ClampToWorld(Vector3((float)aClamped[0], (float)aClamped[1],
                                                                  (float)aClamped[2]));
                dBodySetPosition(pBody, v.x, v.y, v.z);
                dBodySetLinearVel(pBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
                // pPosition points into the body and now shows the clamped place. Without this the
                // object would be given the position from before the clamp.
                vPosition = ODEValues::ToVector(pPosition);
            }
        }
        bRotationFinite = TakeNextStepPose(vPosition);
    }
    else
    {
        // A body that is asleep, switched off or absent reports no speed, so callers don't read
        // values left from its last moving step.
        vLinearVelocity = Vector3();
        vAngularVelocity = Vector3();
    }
    // The step's contacts become the last ones; the former last ones'
    // storage takes the next step's.
    if (!aStepContacts.IsEmpty())
    {
        aLastContacts.SwapWith(aStepContacts);
        aStepContacts.RemoveAll(false);
    }
    return bMoving;
}

void DYNController::UpdateAfterODE(float fFraction)
{
    // The last sub-step read whether the body is enabled: not idle.
    FinishFrame(fFraction, pBody && pOwner && (iBodyFlags & kBodyDynamics) && !(iBodyFlags & kBodyIdle),
                ODEValues::IsFinite(qNextStepRotation));
}

// Closes a frame after its last sub-step. Forces are cleared here and not in the sub-steps, so a
// force added once acts through all sub-steps of its frame.
void DYNController::FinishFrame(float fFraction, bool bMoving, bool bNextRotationFinite)
{
    PlaceObject(fFraction, bMoving, bNextRotationFinite);
    // Without a force, torque or impulse added they are zero already.
    if (bForcesPending)
    {
        vForce = Vector3();
        vTorque = Vector3();
        bForcesPending = false;
    }
    // This wipes every bit, including those raised since the frame began, so a request meant for
    // the next frame, like the joint rebuild below, must be raised after it.
    iChangeFlags = 0;
    // Joints whose other body went away or was rebuilt are built again at
    // the next stepping frame.
    if (oJoints.GetCount() && DropStaleODEJoints()) iChangeFlags |= kChangeJoints;
}

// Each loop is one body of code: no calls between the parts of a pair.
__attribute__((flatten)) void DYNController::UpdateAndStepBeforeODE(DYNController* const* aControllers, uint32 n,
                                                                    float fDt, float fStep)
{
    // Does a frame's preparation and one sub-step's in a single pass. This loop has to finish for
    // all controllers before the world steps, and StepAndUpdateAfterODE follows the step, so the
    // pair fits frames with exactly one sub-step.
    for (uint32 i = 0; i < n; i++)
    {
        DYNController& c = *aControllers[i];
        c.UpdateBeforeODE(fDt);
        c.StepBeforeODE(fStep);
    }
}

__attribute__((flatten)) void DYNController::StepAndUpdateAfterODE(DYNController* const* aControllers, uint32 n,
                                                                   float fStep, float fFraction)
{
    for (uint32 i = 0; i < n; i++)
    {
        DYNController& c = *aControllers[i];
        // Starts as true because ReadStep leaves it alone for a body that is not moving.
        bool bRotationFinite = true;
        const bool bMoving = c.ReadStep(fStep, bRotationFinite);
        c.FinishFrame(fFraction, bMoving && c.pOwner, bRotationFinite);
    }
}

//------------------------------------------------------------------------------
// The pose exchange
//------------------------------------------------------------------------------
void DYNController::UpdateODETransform()
{
    PushPose(false);
}

// Carries the object's pose to the body, position and rotation each on its own. bForce skips the
// comparison for a new body, which sits at the origin whatever was applied before. A position that
// is not finite or an unusable rotation is not pushed, and the body keeps the one it has.
void DYNController::PushPose(bool bForce)
{
    if (!pBody || !pOwner) return;
    const Transform& oTransform = pOwner->GetTransform();
    // Without a parent the global pose is the stored one: no calls for it.
    const bool bRoot = oTransform.GetParent() == nullptr;
    const Vector3 t = bRoot ? oTransform.oTranslation : oTransform.GetTranslation(Transform::kSpaceGlobal);
    // A skipped move leaves the remembered position alone, so tiny moves add up against it and are
    // pushed together once they reach the tolerance.
    if ((bForce || Differs(t, vLastAppliedPosition)) && ODEValues::IsFinite(t))
    {
        Vector3 vOrigin = GetBodyOrigin();
        oTransform.LocalToGlobal(vOrigin, true, true, false, false);
        vOrigin = ODEValues::ClampToWorld(vOrigin);
        dBodySetPosition(pBody, vOrigin.x, vOrigin.y, vOrigin.z);
        // Both step positions jump along with the object. If the previous one stayed behind,
        // PlaceObject would sweep a moved object across the gap between its old and new place.
        vLastAppliedPosition = vPreviousStepPosition = vNextStepPosition = t;
    }
    const Quaternion r = bRoot ? oTransform.oRotation : oTransform.GetRotation(Transform::kSpaceGlobal);
    if ((bForce || Differs(r, qLastAppliedRotation)) && ODEValues::IsUsableRotation(r))
    {
        dQuaternion q;
        ODEValues::ToODE(r, q);
        dBodySetQuaternion(pBody, q);
        qLastAppliedRotation = qPreviousStepRotation = qNextStepRotation = r;
    }
}

// The owner must be set. A body that doesn't move gives no new pose, so the object's own global
// pose stands in as the next one.
void DYNController::ComputeNextStepTransform()
{
    if (pBody && (iBodyFlags & kBodyDynamics) && dBodyIsEnabled(pBody))
    {
        TakeNextStepPose(ODEValues::ToVector(dBodyGetPosition(pBody)));
        return;
    }
    const Transform& oTransform = pOwner->GetTransform();
    vNextStepPosition = oTransform.GetTranslation(Transform::kSpaceGlobal);
    qNextStepRotation = oTransform.GetRotation(Transform::kSpaceGlobal);
}

// Moves the last result into the previous pose and reads the new one, so it must run once per
// sub-step; a second call would lose the start of the interpolation. Returns whether the new
// rotation is finite, which saves PlaceObject a second test.
bool DYNController::TakeNextStepPose(const Vector3& vPosition)
{
    vPreviousStepPosition = vNextStepPosition;
    qPreviousStepRotation = qNextStepRotation;
    // With rotations off the body's rotation is ignored and the object keeps the one it was given.
    qNextStepRotation = (iBodyFlags & kBodyRotations) ? ODEValues::FromODE(dBodyGetQuaternion(pBody))
                                                     : pOwner->GetTransform().GetRotation(Transform::kSpaceGlobal);
    vNextStepPosition = vPosition;
    // The body sits at the object's origin unless an offset or a composite
    // centre moves it; a rotation that is not finite spoils the position as
    // it spoils the rotation.
    const Vector3 vOrigin = GetBodyOrigin();
    const bool bFinite = ODEValues::IsFinite(qNextStepRotation);
    if (!ODEValues::IsZero(vOrigin) || !bFinite)
    {
        Matrix44 m;
        m.CreateRotation(qNextStepRotation);
        // Undoes what PushPose added. With an offset of (0, 1, 0), no rotation and the body at (5,
        // 3, 0), the object belongs at (5, 2, 0).
        vNextStepPosition -= m.TransformVector33(vOrigin);
    }
    return bFinite;
}

void DYNController::ComputeCurrentTransform(float fFraction)
{
    PlaceObject(fFraction, pBody && pOwner && (iBodyFlags & kBodyDynamics) && dBodyIsEnabled(pBody),
                ODEValues::IsFinite(qNextStepRotation));
}

// Writes a pose between the last two steps to the object. A part that is not finite is left out,
// so the object keeps its old position or rotation there.
void DYNController::PlaceObject(float fFraction, bool bMoving, bool bNextRotationFinite)
{
    if (bMoving)
    {
        Transform& oTransform = pOwner->GetTransform();
        Quaternion q = qNextStepRotation;
        bool bRotate = false;
        if (iBodyFlags & kBodyRotations)
        {
            // At fraction 0 the interpolation answers its first rotation:
            // no trigonometry for a frame that ends on a step.
            q = fFraction == 0.0f && bNextRotationFinite
                    ? qPreviousStepRotation
                    : AnimCurve::InterpolateRotation(qPreviousStepRotation, qNextStepRotation, fFraction);
            bRotate = ODEValues::IsFinite(q);
        }
        // The applied pose is remembered so that the next frame's comparison finds a root object
        // unchanged. Otherwise the interpolated pose would be pushed back and pull the body behind
        // its own step.
        qLastAppliedRotation = q;
        // From 10 to 12 with a fraction of 0.25 the object stands at 10.5. Fraction 0 gives the
        // previous step's position, so the picture trails the body by up to one sub-step.
        const Vector3 p = vPreviousStepPosition + (vNextStepPosition - vPreviousStepPosition) * fFraction;
        const bool bMove = ODEValues::IsFinite(p);
        if (bRotate && bMove) oTransform.SetGlobalPose(p, q);
        else if (bRotate) oTransform.SetRotation(q, Transform::kSpaceGlobal);
        else if (bMove) oTransform.SetTranslation(p, Transform::kSpaceGlobal);
        vLastAppliedPosition = p;
    }
    else
    {
        // The object is not written here, so a sleeping body doesn't override a pose set by other
        // code. Such a pose differs from the one remembered and is pushed at the next frame.
        vLastAppliedPosition = vNextStepPosition;
        qLastAppliedRotation = qNextStepRotation;
    }
}

//------------------------------------------------------------------------------
// Life
//------------------------------------------------------------------------------
bool DYNController::Reinit()
{
    vLinearVelocity = vAngularVelocity = Vector3();
    vLinearImpulse = vAngularImpulse = vForce = vTorque = Vector3();
    bForcesPending = false;
    vPreviousStepPosition = vNextStepPosition = vLastAppliedPosition = Vector3();
    qPreviousStepRotation.SetIdentity();
    qNextStepRotation.SetIdentity();
    qLastAppliedRotation.SetIdentity();
    iFramesWithoutStep = 0;
    iChangeFlags = kChangeAll;
    // The joints' library joints go with the body and are built again with
    // the new one.
    DestroyODEJoints();
    // Both arguments are false: the joints' descriptions and the composite's geoms stay, as the
    // new body and its joints are made from them.
    DestroyBody(false, false);
    // Joints live in a scene: an object that left its scene drops them,
    // and with them its references on the other objects.
    if (pOwner && !pOwner->GetScene()) RemoveAllJoints();
    return true;
}

bool DYNController::Copy(const DYNController* pOther)
{
    if (!pOther) return false;
    // Copying onto itself must stop here, or it would destroy its own body for nothing.
    if (pOther == this) return true;
    const DYNController& o = *pOther;
    // Takes over shape and settings as they are, without the setters' tests; GetBodyRefusal looks
    // at them before a body is built. Velocities, pending forces, joints and contacts are not
    // taken over.
    iShapeKind = o.iShapeKind;
    vShapeSize = o.vShapeSize;
    iBodyFlags = o.iBodyFlags;
    iCollisionCategoryBits = o.iCollisionCategoryBits;
    iCollisionMaskBits = o.iCollisionMaskBits;
    fAutoIdleLinearThreshold = o.fAutoIdleLinearThreshold;
    fAutoIdleAngularThreshold = o.fAutoIdleAngularThreshold;
    fAutoIdleTime = o.fAutoIdleTime;
    fMass = o.fMass;
    fFriction = o.fFriction;
    fSoftness = o.fSoftness;
    fBounce = o.fBounce;
    fBounceThreshold = o.fBounceThreshold;
    vLinearDamping = o.vLinearDamping;
    vAngularDamping = o.vAngularDamping;
    fLinearSpeedLimit = o.fLinearSpeedLimit;
    fAngularSpeedLimit = o.fAngularSpeedLimit;
    vGuardBoxMin = o.vGuardBoxMin;
    vGuardBoxMax = o.vGuardBoxMax;
    vBodyOffset = o.vBodyOffset;
    aCompositeGeoms = o.aCompositeGeoms;
    vCompositeCenterOfMass = o.vCompositeCenterOfMass;
    iChangeFlags = kChangeAll;
    // A body built for the old shape would keep the new one from being
    // built.
    DestroyODEJoints();
    DestroyBody(false, false);
    return true;
}

bool DYNController::Load(File& oFile, uint8 iVersion)
{
    // Joints and geoms go first, because the geoms read below are added to the list and would
    // otherwise follow the old ones.
    DestroyBody(true, true);
    // The section begins with a size field of 4 bytes. The sum is made in 64 bits so that a cursor
    // near the 32 bit limit can't wrap and pass the test.
    if ((uint64)oFile.GetCursor() + 4 > oFile.GetSize())
    {
        Log::Error(Log::kCategoryLoadSave, "Dynamics controller section missing");
        return false;
    }
    oFile.BeginReadSection();
    // Sections older than this version are skipped whole, and the settings stay as they were.
    if (iVersion < kFirstBodyVersion)
    {
        oFile.EndReadSection();
        return true;
    }
    const uint32 iEnd = oFile.GetCursor() + oFile.GetCurrentSectionSize();
    oFile >> iShapeKind >> vShapeSize;
    if (iShapeKind == kShapeComposite)
    {
        uint16 iCount = 0;
        oFile >> iCount;
        const uint32 iLeft = oFile.GetCursor() < iEnd ? iEnd - oFile.GetCursor() : 0;
        // The count is tested against the bytes left before memory is reserved for it. A record
        // takes at least 4 + 1 + 2 + 12 + 12 = 31 bytes, so 620 bytes hold at most 20 geoms and a
        // count of 21 is refused.
        if ((uint64)iCount * kMinGeomRecordBytes > iLeft)
        {
            Log::ErrorF(Log::kCategoryLoadSave, "Dynamics controller section holds %u geoms in %u bytes",
                        (unsigned)iCount, (unsigned)iLeft);
            oFile.EndReadSection();
            return false;
        }
        if (!aCompositeGeoms.Reserve(iCount))
        {
            oFile.EndReadSection();
            return false;
        }
        for (uint32 i = 0; i < iCount; i++)
        {
            CompositeGeom o;
            oFile.BeginReadSection();
            oFile >> o.iKind >> o.iReserved >> o.vSize >> o.vOffset;
            oFile.EndReadSection();
            aCompositeGeoms.Add(o);
        }
    }
    Vector3 vReserved;
    // The order must match Save field by field, including the reserved vector, which is read and
    // dropped. The values are taken as they come and judged later by GetBodyRefusal. The angular
    // speed limit and the collision bits are not in the section and keep their present values.
    oFile >> vBodyOffset >> vReserved >> iBodyFlags >> fMass >> fFriction >> fSoftness >> fBounce >>
        fBounceThreshold >> vLinearDamping >> vAngularDamping >> fLinearSpeedLimit >> fAutoIdleLinearThreshold >>
        fAutoIdleAngularThreshold >> fAutoIdleTime >> vGuardBoxMin >> vGuardBoxMax;
    // Brings the flag in line with IsKinematic, which treats this mass as kinematic. The body then
    // stays kinematic even if a finite mass is set later.
    if (fMass == kInfiniteMass) iBodyFlags |= kBodyKinematic;
    oFile.EndReadSection();
    iChangeFlags = kChangeAll;
    return true;
}

bool DYNController::Save(File& oFile)
{
    // A count that wrapped would make the reader take the wrong geoms:
    // refuse instead.
    const uint32 iCount = iShapeKind == kShapeComposite ? aCompositeGeoms.GetCount() : 0;
    // Tested before the section is opened, so a refusal here writes nothing to the file.
    if (iCount > kMaxSavedGeoms)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Cannot save %u dynamics geoms (max %u)", iCount, kMaxSavedGeoms);
        return false;
    }
    oFile.BeginWriteSection();
    oFile << iShapeKind << vShapeSize;
    if (iShapeKind == kShapeComposite)
    {
        oFile << (uint16)iCount;
        for (uint32 i = 0; i < iCount; i++)
        {
            const CompositeGeom& o = aCompositeGeoms[i];
            oFile.BeginWriteSection();
            oFile << o.iKind << o.iReserved << o.vSize << o.vOffset;
            oFile.EndWriteSection();
        }
    }
    // The empty vector fills the reserved place that Load reads into vReserved. Leaving it out
    // would shift every later field by 12 bytes.
    oFile << vBodyOffset << Vector3() << iBodyFlags << fMass << fFriction << fSoftness << fBounce
          << fBounceThreshold << vLinearDamping << vAngularDamping << fLinearSpeedLimit << fAutoIdleLinearThreshold
          << fAutoIdleAngularThreshold << fAutoIdleTime << vGuardBoxMin << vGuardBoxMax;
    oFile.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
