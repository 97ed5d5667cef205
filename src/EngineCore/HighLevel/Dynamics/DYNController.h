//------------------------------------------------------------------------------
// An object's rigid-body dynamics controller (object flag 0x200): the body
// that the scene's physics world moves in the object's place, and the joints
// that tie it to other objects' bodies or to the world.
//
// Settings are stored at once and marked in change bits; the scene's dynamics
// manager builds the body and the joints at its next stepping frame and
// pushes the marked changes once per stepping frame (UpdateBeforeODE), calls
// StepBeforeODE and StepAfterODE around each fixed sub-step and
// UpdateAfterODE after the last one, which places the object between the
// last two sub-steps by the time left over.
//
// Rotations: the engine's rotation (x, y, z, w) is the library's quaternion
// (-w, x, y, z).
//
// The physics library aborts the program on some values (a zero size, a mass
// that is not positive, a zero or non-finite axis, parallel wheel axes, a
// non-finite rotation or torque). Every value is checked before it reaches
// the library: a body or joint that cannot be built is refused with a
// warning, a setter given such a value keeps the old one.
//
// The section in the object record (read from version 31; older sections
// are passed over whole):
//   uint32 section size, uint8 shape kind, Vector3 shape size,
//   [kind 4: uint16 geom count, then per geom a section: uint8 kind,
//    uint16 reserved, Vector3 size, Vector3 offset],
//   Vector3 body offset, Vector3 reserved (zeros), uint16 body flags,
//   float32 mass, friction, softness, bounce, bounce threshold,
//   Vector3 linear damping, Vector3 angular damping, float32 linear speed
//   limit, auto idle linear threshold, auto idle angular threshold, auto idle
//   time, Vector3 guard box minimum, Vector3 guard box maximum.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

struct dxWorld;
struct dxSpace;
struct dxBody;
struct dxJoint;
struct dMass;

namespace Torvane
{
namespace EngineCore
{

class File;
class Object;

class DYNController
{
public:
    // Pending changes. The first group is pushed to the body by
    // UpdateBeforeODE; the others are read where they are used.
    enum ChangeBit : uint32
    {
        kChangeMass = 0x1,
        kChangeFriction = 0x2,
        kChangeSoftness = 0x4,
        kChangeBounce = 0x8,
        kChangeBounceThreshold = 0x10,
        kChangeLinearDamping = 0x20,
        kChangeAngularDamping = 0x40,
        kChangeLinearSpeedLimit = 0x80,
        kChangeLinearVelocity = 0x100,
        kChangeAngularSpeedLimit = 0x200,
        kChangeAngularVelocity = 0x400,
        kChangeGuardBox = 0x800,
        kChangeDynamicsState = 0x1000,
        kChangeCollisions = 0x2000,
        kChangeRotations = 0x4000,
        kChangeGuardBoxEnable = 0x8000,
        kChangeGravity = 0x10000,
        kChangeAutoIdle = 0x20000,
        kChangeAutoIdleLinearThreshold = 0x40000,
        kChangeAutoIdleAngularThreshold = 0x80000,
        kChangeAutoIdleTime = 0x100000,
        kChangeIdle = 0x200000,
        kChangeKinematic = 0x400000,
        kChangeObjectMoved = 0x800000,
        kChangeCollisionBits = 0x1000000,
        kChangeShape = 0x2000000,
        kChangeJoints = 0x4000000,
        kChangeAll = 0x7FFFFFF,
    };

    enum BodyFlag : uint16
    {
        kBodyDynamics = 0x2,
        kBodyCollisions = 0x4,
        kBodyRotations = 0x8,
        kBodyGuardBox = 0x10,
        kBodyGravity = 0x20,
        kBodyAutoIdle = 0x40,
        kBodyIdle = 0x80,
        kBodyKinematic = 0x100,
    };

    enum ShapeKind : uint8
    {
        kShapeNone = 0,
        kShapeSphere = 1,
        kShapeBox = 2,
        kShapeCapsule = 3,
        kShapeComposite = 4,
    };

    enum JointKind : uint8
    {
        kJointBall = 1,
        kJointHinge = 2,
        kJointHinge2 = 3,
        kJointSlider = 4,
        kJointUniversal = 5,
    };

    // One geom of a composite body, in object space.
    struct CompositeGeom
    {
        uint16 iReserved;
        uint8 iKind;   // 1 sphere, 2 box, 3 capsule
        Vector3 vSize; // as the shape size
        Vector3 vOffset;
    };

    // One contact point of a step. The other object is named by its
    // identifier, which outlives it: a contact read after the object went
    // names none.
    struct Contact
    {
        Vector3 vPosition;
        Vector3 vNormal;
        uint32 iOtherObjectID; // kNoObject for geometry of no object (terrain)
    };
    static const uint32 kNoObject = 0;

    // A joint, kept in the owner object's space. Index 0 of the limit
    // arrays is axis 1, index 1 axis 2; the fields a kind does not use keep
    // their new-joint values.
    struct Joint
    {
        uint8 iKind;
        uint8 bParametersChanged;
        Object* pOtherObject; // referenced; null for the world
        dxJoint* pODEJoint;   // null while not built
        Vector3 vAnchor;
        Vector3 vAxis1;
        Vector3 vAxis2;
        float aLimitMin[2];
        float aLimitMax[2];
        float aLimitERP[2];
        float aLimitCFM[2];
        float fSuspensionERP;
        float fSuspensionCFM;
        float fMotorTargetSpeed;
        float fMotorPower;
        float fBounce;
    };

    // The largest float: an infinite mass, that is a kinematic body.
    static const float kInfiniteMass;
    static const uint8 kFirstBodyVersion = 31;
    // The section's geom count is 16 bits wide.
    static const uint32 kMaxSavedGeoms = 0xFFFF;

    DYNController();
    virtual ~DYNController();

    // Marks the body's pose to be pushed when dynamics or collisions are on.
    virtual void OnObjectUpdate();

    // Set by the object that creates the controller.
    void SetOwner(Object* p) { pOwner = p; }
    Object* GetOwner() const { return pOwner; }

    //--------------------------------------------------------------------------
    // Shape. A changed shape destroys the body and every joint; the body is
    // built at the next stepping frame. Sizes are taken by their absolute
    // values; a size of 0 (a capsule's length may be 0) or one that is not
    // finite or beyond the world's limits, and an offset that is not finite
    // or beyond the world, are refused with a warning (false), the shape and
    // geoms unchanged.
    //--------------------------------------------------------------------------
    bool CreateSphereBody(float fRadius);
    bool CreateBoxBody(const Vector3& vSizes);
    // Axis 0 x, 1 y, 2 z; any other axis is z.
    bool CreateCapsuleBody(float fRadius, float fLength, uint8 iAxis);
    void CreateCompositeBody();
    bool AddCompositeBodySphereGeom(const Vector3& vOffset, float fRadius);
    bool AddCompositeBodyBoxGeom(const Vector3& vOffset, const Vector3& vSizes);
    bool AddCompositeBodyCapsuleGeom(const Vector3& vOffset, float fRadius, float fLength, uint8 iAxis);
    bool FinalizeCompositeBody();
    // Destroys the body's geoms and the body; with bRemoveJoints every joint
    // first, with bResetShape the composite geoms too. The shape kind stays.
    void DestroyBody(bool bRemoveJoints, bool bResetShape);
    void DestroyBody() { DestroyBody(true, true); }

    uint8 GetShapeKind() const { return iShapeKind; }
    const Vector3& GetShapeSize() const { return vShapeSize; }
    uint32 GetCompositeGeomCount() const { return aCompositeGeoms.GetCount(); }
    const CompositeGeom& GetCompositeGeomAt(uint32 i) const { return aCompositeGeoms[i]; }
    const Vector3& GetCompositeCenterOfMass() const { return vCompositeCenterOfMass; }
    dxBody* GetBody() const { return pBody; }

    //--------------------------------------------------------------------------
    // Properties (each marks its change)
    //--------------------------------------------------------------------------
    // Not above 0 or not finite: refused with a warning (false), the old
    // mass stays.
    bool SetMass(float f);
    void SetFriction(float f);
    void SetSoftness(float f);
    void SetBounce(float f);
    void SetBounceThreshold(float f);
    // Each component at least 0.
    void SetLinearDamping(float x, float y, float z);
    void SetAngularDamping(float x, float y, float z);
    void SetLinearSpeedLimit(float f);
    void SetAngularSpeedLimit(float f);
    void SetLinearVelocity(const Vector3& v);
    void SetAngularVelocity(const Vector3& v);
    void SetGuardBox(const Vector3& vMin, const Vector3& vMax);
    void EnableGuardBox(bool b);
    // Switched on from off, the body starts awake.
    void EnableDynamics(bool b);
    void EnableCollisions(bool b);
    void EnableRotations(bool b);
    void EnableGravity(bool b);
    void EnableAutoIdle(bool b);
    void SetAutoIdleLinearThreshold(float f);
    void SetAutoIdleAngularThreshold(float f);
    void SetAutoIdleTime(float f);
    // Idle is the library's sleep: the body stays dynamic, and a force, an
    // impulse, a velocity or a contact wakes it.
    void SetIdle(bool b);
    void SetKinematic(bool b);
    void SetCollisionCategoryBits(uint16 i);
    void SetCollisionMaskBits(uint16 i);

    // Accumulated until the next sub-step: a force and a torque act in every
    // sub-step of the next stepping frame (averaged over the frames without
    // a step), an impulse in its first sub-step only. Global space.
    void AddForce(const Vector3& v);
    void AddTorque(const Vector3& v);
    void AddLinearImpulse(const Vector3& v);
    void AddAngularImpulse(const Vector3& v);

    uint32 GetChangeFlags() const { return iChangeFlags; }
    uint16 GetBodyFlags() const { return iBodyFlags; }
    bool IsDynamicsEnabled() const { return (iBodyFlags & kBodyDynamics) != 0; }
    bool IsCollisionsEnabled() const { return (iBodyFlags & kBodyCollisions) != 0; }
    bool IsIdle() const { return (iBodyFlags & kBodyIdle) != 0; }
    uint8 GetFramesWithoutStep() const { return iFramesWithoutStep; }
    // A frame of the scene without a physics step. The count stops at its
    // top instead of starting again from 0, which would divide the forces
    // summed over the frames by far too few.
    void AddFrameWithoutStep()
    {
        if (iFramesWithoutStep != 0xFF) iFramesWithoutStep++;
    }
    uint16 GetCollisionCategoryBits() const { return iCollisionCategoryBits; }
    uint16 GetCollisionMaskBits() const { return iCollisionMaskBits; }
    float GetMass() const { return fMass; }
    float GetFriction() const { return fFriction; }
    float GetSoftness() const { return fSoftness; }
    float GetBounce() const { return fBounce; }
    float GetBounceThreshold() const { return fBounceThreshold; }
    const Vector3& GetLinearDamping() const { return vLinearDamping; }
    const Vector3& GetAngularDamping() const { return vAngularDamping; }
    float GetLinearSpeedLimit() const { return fLinearSpeedLimit; }
    float GetAngularSpeedLimit() const { return fAngularSpeedLimit; }
    // The velocity last read from the body (or set and not yet pushed).
    const Vector3& GetLinearVelocity() const { return vLinearVelocity; }
    const Vector3& GetAngularVelocity() const { return vAngularVelocity; }
    const Vector3& GetGuardBoxMin() const { return vGuardBoxMin; }
    const Vector3& GetGuardBoxMax() const { return vGuardBoxMax; }
    const Vector3& GetBodyOffset() const { return vBodyOffset; }
    // Object space, used whenever the body and the object are next matched;
    // one that is not finite or beyond the world is refused with a warning.
    bool SetBodyOffset(const Vector3& v);
    float GetAutoIdleLinearThreshold() const { return fAutoIdleLinearThreshold; }
    float GetAutoIdleAngularThreshold() const { return fAutoIdleAngularThreshold; }
    float GetAutoIdleTime() const { return fAutoIdleTime; }
    float GetTimeSinceLastCollision() const { return fTimeSinceLastCollision; }

    //--------------------------------------------------------------------------
    // Contacts: those of the current sub-step, and those of the last sub-step
    // that had any (emptied at the start of each stepping frame).
    //--------------------------------------------------------------------------
    // Inline: the scene's contact callback records every contact point.
    // Filled in place: no cleared record first.
    void AddStepContact(const Vector3& vPosition, const Vector3& vNormal, uint32 iOtherObjectID)
    {
        const int32 i = aStepContacts.AddEmpty(1, false);
        if (i < 0) return;
        Contact& o = aStepContacts[(uint32)i];
        o.vPosition = vPosition;
        o.vNormal = vNormal;
        o.iOtherObjectID = iOtherObjectID;
    }
    void ResetTimeSinceLastCollision() { fTimeSinceLastCollision = 0.0f; }
    uint32 GetLastContactCount() const { return aLastContacts.GetCount(); }
    const Contact& GetLastContactAt(uint32 i) const { return aLastContacts[i]; }
    // The other object of a last contact as it is now: the object of the
    // owner's scene with that identifier, unless it is being destroyed; null
    // for none, for an object gone since, and for an index past the count.
    Object* GetLastContactObjectAt(uint32 i) const;

    //--------------------------------------------------------------------------
    // Hooks of the scene's physics step, in the order the scene calls them.
    //--------------------------------------------------------------------------
    bool CreateODEBody(dxWorld* pWorld, dxSpace* pSpace);
    bool CreateODEJoints(dxWorld* pWorld, dxSpace* pSpace);
    void UpdateBeforeODE(float fDt);
    void StepBeforeODE(float fStep);
    void StepAfterODE(float fStep);
    void UpdateAfterODE(float fFraction);
    // The hooks paired, for a frame in which no controller reaches another's
    // object or body (no joints, no parent objects), so that the order
    // between controllers does not matter: the frame's pushes with the first
    // sub-step's, and the last sub-step's read-back with the placing of the
    // object.
    // Over a frame's controllers in one loop each.
    static void UpdateAndStepBeforeODE(DYNController* const* aControllers, uint32 n, float fDt, float fStep);
    static void StepAndUpdateAfterODE(DYNController* const* aControllers, uint32 n, float fStep, float fFraction);

    // The pose exchange with the body.
    void ComputeNextStepTransform();
    void ComputeCurrentTransform(float fFraction);
    void UpdateODETransform();

    //--------------------------------------------------------------------------
    // Joints, by the caller's IDs. Creation fails without a shape, for an ID
    // in use and for a joint to the owner itself.
    //--------------------------------------------------------------------------
    bool CreateBallJoint(uint32 iID, Object* pOther);
    bool CreateHingeJoint(uint32 iID, Object* pOther);
    bool CreateHinge2Joint(uint32 iID, Object* pOther);
    bool CreateSliderJoint(uint32 iID, Object* pOther);
    bool CreateUniversalJoint(uint32 iID, Object* pOther);
    void RemoveJoint(uint32 iID);
    void RemoveAllJoints();
    // Every joint of the controllers of the object's scene that names the
    // object as its other one goes, its library joint first: for an object
    // being destroyed, before its body goes with it.
    static void RemoveJointsTo(const Object* pOther);
    uint32 GetJointCount() const { return oJoints.GetCount(); }
    // Null when absent.
    const Joint* GetJoint(uint32 iID) const { return oJoints.Get(iID); }
    // By position, 0 to the count less one, in the table's order.
    const Joint& GetJointAt(uint32 i) const { return oJoints.GetAt(i); }

    // Setters of one kind: nothing for an absent ID or another kind. Angle
    // limits are clamped to -pi..pi, ERP, CFM and bounce to 0..1, the motor
    // power to at least 0; a zero or non-finite axis, a non-finite anchor
    // or value keeps the old value with a warning.
    void SetBallJointAnchor(uint32 iID, const Vector3& v);
    void SetHingeJointAnchor(uint32 iID, const Vector3& v);
    void SetHingeJointAxis(uint32 iID, const Vector3& v);
    void SetHingeJointAxisAngleLimitMin(uint32 iID, float f);
    void SetHingeJointAxisAngleLimitMax(uint32 iID, float f);
    void SetHingeJointAxisAngleLimitERP(uint32 iID, float f);
    void SetHingeJointAxisAngleLimitCFM(uint32 iID, float f);
    void SetHinge2JointAnchor(uint32 iID, const Vector3& v);
    void SetHinge2JointAxis1(uint32 iID, const Vector3& v);
    void SetHinge2JointAxis2(uint32 iID, const Vector3& v);
    void SetHinge2JointAxis1AngleLimitMin(uint32 iID, float f);
    void SetHinge2JointAxis1AngleLimitMax(uint32 iID, float f);
    void SetHinge2JointAxis1AngleLimitERP(uint32 iID, float f);
    void SetHinge2JointAxis1AngleLimitCFM(uint32 iID, float f);
    void SetHinge2JointAxis1SuspensionERP(uint32 iID, float f);
    void SetHinge2JointAxis1SuspensionCFM(uint32 iID, float f);
    void SetHinge2JointAxis2MotorTargetSpeed(uint32 iID, float f);
    void SetHinge2JointAxis2MotorPower(uint32 iID, float f);
    void SetSliderJointAxis(uint32 iID, const Vector3& v);
    void SetSliderJointAxisExtensionLimitMin(uint32 iID, float f);
    void SetSliderJointAxisExtensionLimitMax(uint32 iID, float f);
    void SetSliderJointAxisExtensionLimitERP(uint32 iID, float f);
    void SetSliderJointAxisExtensionLimitCFM(uint32 iID, float f);
    void SetSliderJointAxisExtensionLimitBounce(uint32 iID, float f);
    void SetUniversalJointAnchor(uint32 iID, const Vector3& v);
    void SetUniversalJointAxis1(uint32 iID, const Vector3& v);
    void SetUniversalJointAxis2(uint32 iID, const Vector3& v);
    void SetUniversalJointAxis1AngleLimitMin(uint32 iID, float f);
    void SetUniversalJointAxis1AngleLimitMax(uint32 iID, float f);
    void SetUniversalJointAxis1AngleLimitERP(uint32 iID, float f);
    void SetUniversalJointAxis1AngleLimitCFM(uint32 iID, float f);
    void SetUniversalJointAxis2AngleLimitMin(uint32 iID, float f);
    void SetUniversalJointAxis2AngleLimitMax(uint32 iID, float f);
    void SetUniversalJointAxis2AngleLimitERP(uint32 iID, float f);
    void SetUniversalJointAxis2AngleLimitCFM(uint32 iID, float f);

    //--------------------------------------------------------------------------
    // Life
    //--------------------------------------------------------------------------
    // Starts over: velocities, forces and the interpolation state zeroed,
    // the body destroyed (its joints are built again with the new body) and
    // every change marked. An owner that left its scene drops its joints.
    // True.
    bool Reinit();
    // The other's settings, shape and composite geoms; not its body, joints,
    // velocities, forces or contacts. False for no controller.
    bool Copy(const DYNController* pOther);
    // False when the section cannot be opened or its geom count exceeds its
    // bytes (with an error); the body and joints are gone either way.
    bool Load(File& oFile, uint8 iVersion);
    // False, with an error and nothing written, for more composite geoms
    // than the section can count.
    bool Save(File& oFile);

private:
    DYNController(const DYNController&) = delete;
    DYNController& operator=(const DYNController&) = delete;

    void SetShape(uint8 iKind, const Vector3& vSize);
    bool AddCompositeGeom(uint8 iKind, const Vector3& vOffset, const Vector3& vSize);
    // Why the stored shape, mass and offsets cannot make a body; null when
    // they can.
    const char* GetBodyRefusal() const;
    // The body's mass distribution and, for a composite, its centre.
    void ComputeMass(dMass& m, Vector3& vCenter) const;
    void CreateBodyGeoms(dxSpace* pSpace);
    void PushChanges();
    // Brings a body that went beyond the world's limits (or to values that
    // are not finite) back to the edge, stopped. Takes the body's own
    // position and velocity vectors.
    void KeepBodyInWorld(const double* pPosition, const double* pLinear, const double* pAngular);
    // StepAfterODE; true when the body moves by itself (built, dynamic,
    // enabled), and then whether the rotation it ended at is finite.
    bool ReadStep(float fStep, bool& bRotationFinite);
    // UpdateAfterODE once it is known whether the body moves by itself and
    // whether the last step's rotation is finite.
    void FinishFrame(float fFraction, bool bMoving, bool bNextRotationFinite);
    // ComputeNextStepTransform for a body that moves by itself (built,
    // dynamic, enabled): the pose the step ended at, from the body's
    // position. True when the rotation is finite.
    bool TakeNextStepPose(const Vector3& vPosition);
    // ComputeCurrentTransform once it is known whether the body moves by
    // itself (built, dynamic, enabled, with an owner).
    void PlaceObject(float fFraction, bool bMoving, bool bNextRotationFinite);
    // The object's pose to the body where it moved since it was last
    // applied; with bForce in any case.
    void PushPose(bool bForce);
    void PushDynamicsState();
    // Body offset (plus the composite centre of mass) in object space.
    Vector3 GetBodyOrigin() const;
    bool IsKinematic() const;

    bool CreateJoint(uint32 iID, Object* pOther, uint8 iKind);
    Joint* GetJointOfKind(uint32 iID, uint8 iKind);
    void DestroyODEJoint(Joint& oJoint);
    void DestroyODEJoints();
    // The body of the joint's other object when it can be joined now: in the
    // owner's scene with a built body. Null otherwise.
    dxBody* GetOtherBody(const Joint& oJoint) const;
    // Drops the built joints whose bodies are gone or were rebuilt; true
    // when one was dropped.
    bool DropStaleODEJoints();
    bool BuildODEJoint(dxWorld* pWorld, uint32 iID, Joint& oJoint);
    void PushJointParameters();
    void KeepWheelAxes();

    Object* pOwner;
    uint32 iChangeFlags;
    uint16 iBodyFlags;
    uint8 iShapeKind;
    uint8 iFramesWithoutStep;
    uint16 iCollisionCategoryBits;
    uint16 iCollisionMaskBits;
    float fAutoIdleLinearThreshold;
    float fAutoIdleAngularThreshold;
    float fAutoIdleTime;
    float fMass;
    float fFriction;
    float fSoftness;
    float fBounce;
    float fBounceThreshold;
    Vector3 vLinearDamping;
    Vector3 vAngularDamping;
    Vector3 vShapeSize;
    Vector3 vLinearImpulse;
    Vector3 vAngularImpulse;
    Vector3 vForce;
    Vector3 vTorque;
    Vector3 vLinearVelocity;
    Vector3 vAngularVelocity;
    float fLinearSpeedLimit;
    float fAngularSpeedLimit;
    Vector3 vPreviousStepPosition;
    Quaternion qPreviousStepRotation;
    Vector3 vNextStepPosition;
    Quaternion qNextStepRotation;
    Vector3 vLastAppliedPosition;
    Quaternion qLastAppliedRotation;
    Vector3 vGuardBoxMin;
    Vector3 vGuardBoxMax;
    Vector3 vBodyOffset;
    IntegerHashTable<Joint, 13> oJoints;
    Array<CompositeGeom, 13> aCompositeGeoms;
    Vector3 vCompositeCenterOfMass;
    Array<Contact, 13> aStepContacts;
    Array<Contact, 13> aLastContacts;
    float fTimeSinceLastCollision;
    // A force, torque or impulse was added since the forces were last
    // cleared; without one they are all zero.
    bool bForcesPending;
    dxBody* pBody;
    dMass* pMass;
};

} // namespace EngineCore
} // namespace Torvane
