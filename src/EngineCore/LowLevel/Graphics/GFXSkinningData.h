//------------------------------------------------------------------------------
// The pose of one skinned mesh instance: one state per joint of the mesh's
// skeleton, at the skeleton joint's index. Writers Lock in write mode, write
// joint states, set the changed flag and Unlock, which recomputes the whole
// pose once, the joints' box and the poses that copy this one. Readers lock
// in read mode and never trigger a recomputation. Main thread only: the lock
// is a protocol, not a thread lock.
//
// Index:
//   skeleton       SetSkeleton, SetInitialPose
//   lock           Lock, Unlock, SetChanged
//   update steps   UpdateJoint, UpdateJointsBoundingBox, UpdateControlledInstances
//   copies         Add/Remove(All)ControlledInstance(s)
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class GFXSkeleton;
class Transform;

class GFXSkinningData : public RefCounter
{
public:
    static const uint32 kNoParent = 255;

    enum Flag : uint8
    {
        kFlagChanged = 0x02,
        // Set while this pose hands its values to its copies: a loop of
        // copies stops where it started.
        kFlagUpdatingCopies = 0x80,
        // Set only during Controls, on the poses its walk has reached.
        kFlagReached = 0x40,
    };

    enum LockMode : uint8
    {
        kLockModeNone = 0,
        kLockModeRead = 1,
        kLockModeWrite = 2,
    };

    enum JointOption : uint32
    {
        kJointOptionUpdated = 0x02,
        kJointOptionInheritUniformScale = 0x04,
        kJointOptionDriveAttachedTransforms = 0x08,
        // Set while the joint's parents are being updated: a parent chain
        // that loops back is cut there.
        kJointOptionUpdating = 0x80000000u,
    };

    struct Joint
    {
        Joint()
            : iParent(kNoParent), oScale(1.0f, 1.0f, 1.0f), oLocalScale(1.0f, 1.0f, 1.0f),
              oSkinningScale(1.0f, 1.0f, 1.0f), iOptions(0), oCustomScale(1.0f, 1.0f, 1.0f),
              fTranslationOverrideWeight(0.0f), fRotationOverrideWeight(0.0f)
        {
            oSkinningMatrix.SetIdentity();
        }

        uint32 iParent;
        Vector3 oTranslation;
        Quaternion oRotation;
        Vector3 oScale;
        Vector3 oLocalTranslation;
        Quaternion oLocalRotation;
        Vector3 oLocalScale;
        Vector3 oSkinningTranslation;
        Quaternion oSkinningRotation;
        Vector3 oSkinningScale;
        Matrix44 oSkinningMatrix;
        uint32 iOptions;
        Vector3 oRuntimeOffset;
        Quaternion oLegacyRuntimeRotation;
        Vector3 oCustomScale;
        float fTranslationOverrideWeight;
        Vector3 oOverrideTranslation;
        float fRotationOverrideWeight;
        Quaternion oOverrideRotation;
        Array<Transform*> aAttachedTransforms;
    };

    GFXSkinningData();
    ~GFXSkinningData() override;

    // A new empty pose with one reference; false, with null, when memory
    // runs out.
    static bool Create(GFXSkinningData** ppData);
    void Release() override;

    void SetSkeleton(GFXSkeleton* pSkeleton);
    GFXSkeleton* GetSkeleton() const { return pSkeleton; }
    void SetInitialPose();

    bool Lock(LockMode eMode);
    void Unlock();
    void SetChanged() { iFlags |= kFlagChanged; }
    bool IsChanged() const { return (iFlags & kFlagChanged) != 0; }
    LockMode GetLockMode() const { return (LockMode)iLockMode; }

    void UpdateJoint(uint32 iIndex);
    void UpdateJointsBoundingBox();
    void UpdateControlledInstances();

    bool AddControlledInstance(GFXSkinningData* p);
    // Whether p is this pose or receives its values, directly or through
    // copies of copies.
    bool Controls(const GFXSkinningData* p) const;
    bool RemoveControlledInstance(GFXSkinningData* p);
    void RemoveAllControlledInstances();

    uint32 GetJointCount() const { return aJoints.GetCount(); }
    Joint& GetJointAt(uint32 i) { return aJoints[i]; }
    const Joint& GetJointAt(uint32 i) const { return aJoints[i]; }
    const Box& GetJointsBoundingBox() const { return oJointsBox; }

private:
    // Steps 1 to 3 of an unlock that recomputes (the pose and the joints
    // box), without handing the pose on; false when nothing is recomputed.
    bool RecomputePose();
    // Copies this pose's values into a copy's joints; true when the copy has
    // another skeleton and is now marked to recompute its own pose.
    bool CopyInto(GFXSkinningData& d) const;

public:
    // Fields, in their documented order
    uint8 iFlags;
    uint8 iLockMode;
    GFXSkeleton* pSkeleton;
    Array<Joint> aJoints;
    Array<GFXSkinningData*> aControlledInstances;
    Box oJointsBox;
};

} // namespace EngineCore
} // namespace Torvane
