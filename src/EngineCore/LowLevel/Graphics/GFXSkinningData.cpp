/*
 * Turns the local transforms of joints into a composed pose and into the matrices that carry
 * vertices from the bind pose to it. A write goes Lock, edit the joints, SetChanged, Unlock: the
 * unlock seeds each joint from its local values, composes parents before children, rebuilds the
 * box and passes the pose to the controlled copies. Joints sit at the same index as in the
 * skeleton, on which the pose holds a reference, and parents are indices into that same table.
 * iFlags carries the change mark and the temporary marks that keep walks over linked poses finite.
 */
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const float kWeightEpsilon = 0.000001f;

// The tolerance does not chain, so all three pairs are tested: 0, 0.0000008 and 0.0000016 pass as
// neighbours, but the ends differ by more than 0.000001.
bool IsUniform(const Vector3& v)
{
    return std::fabs(v.x - v.y) < kWeightEpsilon && std::fabs(v.y - v.z) < kWeightEpsilon &&
           std::fabs(v.x - v.z) < kWeightEpsilon;
}

// Spherical interpolation toward the target; the result is not normalised.
Quaternion Slerp(const Quaternion& a, Quaternion b, float w)
{
    float c = a.Dot(b);
    // A quaternion and its negative are the same rotation; flipping b when the dot product is
    // negative takes the shorter arc.
    if (c < 0.0f)
    {
        b = -b;
        c = -c;
    }
    float k0 = 1.0f - w, k1 = w;
    // Nearly equal rotations keep the linear weights, since the sine below would approach zero and
    // the division would break down. With a dot product of 0 and w 0.25, k0 is sin 67.5 degrees =
    // 0.924 and k1 is sin 22.5 degrees = 0.383.
    if (1.0f - c > kWeightEpsilon)
    {
        const float fAngle = std::acos(c > 1.0f ? 1.0f : c);
        const float fSin = std::sin(fAngle);
        k0 = std::sin(fAngle * (1.0f - w)) / fSin;
        k1 = std::sin(fAngle * w) / fSin;
    }
    return Quaternion(k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w);
}
} // namespace

GFXSkinningData::GFXSkinningData() : iFlags(0), iLockMode(kLockModeNone), pSkeleton(nullptr) {}

GFXSkinningData::~GFXSkinningData()
{
    SetSkeleton(nullptr);
    RemoveAllControlledInstances();
    aJoints.RemoveAll();
}

bool GFXSkinningData::Create(GFXSkinningData** ppData)
{
    *ppData = nullptr;
    return QEL_ALLOC(*ppData, true, 0) && *ppData;
}

void GFXSkinningData::Release()
{
    if (--iRefCount > 0) return;
    GFXSkinningData* pThis = this;
    Memory::Free(pThis);
}

void GFXSkinningData::SetSkeleton(GFXSkeleton* pNew)
{
    if (pNew == pSkeleton) return;
    if (pSkeleton) pSkeleton->Release();
    pSkeleton = nullptr;
    aJoints.RemoveAll();
    if (!pNew) return;
    pNew->AddRef();
    pSkeleton = pNew;
    const uint32 n = pSkeleton->GetJointCount();
    if (n == 0 || aJoints.AddEmpty(n, true) < 0) return;
    for (uint32 i = 0; i < n; i++)
    {
        uint32 iParent = kNoParent;
        const uint32 iParentKey = pSkeleton->GetJointAt(i).iParentKey;
        // Parents are stored as keys in the skeleton and as indices here. Root and unknown keys
        // both give 255, which cannot be a real index because a skeleton holds at most 255 joints,
        // 0 to 254.
        if (iParentKey == GFXSkeleton::kNoParent || !pSkeleton->SearchJointIndex(iParentKey, iParent))
            iParent = kNoParent;
        aJoints[i].iParent = iParent;
    }
    SetInitialPose();
}

void GFXSkinningData::SetInitialPose()
{
    if (!pSkeleton) return;
    // Works as a complete write lock of its own and ends unlocked, so a caller inside its own Lock
    // loses that lock here. Joint options and attached transforms are left as they are.
    iLockMode = kLockModeWrite;
    iFlags &= (uint8)~kFlagChanged;
    for (uint32 i = 0; i < aJoints.GetCount(); i++)
    {
        const GFXSkeleton::Joint& s = pSkeleton->GetJointAt(i);
        Joint& o = aJoints[i];
        o.oLocalTranslation = s.oBindTranslation;
        o.oLocalRotation = s.oBindRotation;
        o.oLocalScale = s.oScale;
        o.oCustomScale = Vector3(1.0f, 1.0f, 1.0f);
        o.oRuntimeOffset = Vector3();
        o.oLegacyRuntimeRotation.SetIdentity();
        o.fTranslationOverrideWeight = 0.0f;
        o.fRotationOverrideWeight = 0.0f;
        o.oOverrideTranslation = Vector3();
        o.oOverrideRotation.SetIdentity();
    }
    iFlags |= kFlagChanged;
    Unlock();
}

bool GFXSkinningData::Lock(LockMode eMode)
{
    iLockMode = eMode;
    // Clears a mark left from before, so SetChanged must come after Lock or the unlock recomputes
    // nothing. Nothing waits or nests: a second Lock simply replaces the mode.
    iFlags &= (uint8)~kFlagChanged;
    return true;
}

void GFXSkinningData::Unlock()
{
    if (RecomputePose()) UpdateControlledInstances();
    iLockMode = kLockModeNone;
    iFlags &= (uint8)~kFlagChanged;
}

bool GFXSkinningData::RecomputePose()
{
    if (iLockMode == kLockModeRead || !(iFlags & kFlagChanged) || !pSkeleton) return false;
    const uint32 n = aJoints.GetCount();
    // Every joint is reset to its own uncomposed values before the first UpdateJoint, because that
    // call climbs to parents at any index; in one merged loop a child could compose with a parent
    // still holding the last pose.
    for (uint32 i = 0; i < n; i++)
    {
        Joint& o = aJoints[i];
        o.oTranslation = o.oLocalTranslation;
        o.oRotation = o.oLocalRotation * pSkeleton->GetJointAt(i).oOrientation;
        o.oScale = o.oLocalScale * o.oCustomScale;
        o.iOptions &= ~(uint32)(kJointOptionUpdated | kJointOptionUpdating);
    }
    for (uint32 i = 0; i < n; i++) UpdateJoint(i);
    UpdateJointsBoundingBox();
    return true;
}

void GFXSkinningData::UpdateJoint(uint32 iIndex)
{
    if (!pSkeleton || iIndex >= aJoints.GetCount()) return;
    Joint& o = aJoints[iIndex];
    // The updated mark makes a joint compose once per recomputation: its rotation and translation
    // are changed in place, so a second pass would apply the parent twice.
    if (o.iOptions & (kJointOptionUpdated | kJointOptionUpdating)) return;
    o.iOptions |= kJointOptionUpdating;

    // A parent that is itself waiting on this joint (a loop of parents) is
    // not composed: the joint acts as a root.
    const bool bHasParent = o.iParent < aJoints.GetCount() && o.iParent != iIndex;
    if (bHasParent) UpdateJoint(o.iParent);
    if (bHasParent && !(aJoints[o.iParent].iOptions & kJointOptionUpdating))
    {
        const Joint& p = aJoints[o.iParent];
        const Quaternion oParentInverse = p.oRotation.GetConjugate();
        o.oRotation = o.oRotation * p.oRotation;
        // The parent's scale stretches the offset even when the joint does not inherit the scale
        // itself: a parent at (0, 10, 0), unrotated, with scale 2 and an offset of (1, 0, 0) gives
        // (2, 10, 0).
        o.oTranslation = p.oTranslation + oParentInverse.TransformVector(p.oScale * o.oTranslation);
        if (!o.oRuntimeOffset.IsZero())
            o.oTranslation += o.oRotation.GetConjugate().TransformVector(o.oRuntimeOffset);
        if ((o.iOptions & kJointOptionInheritUniformScale) && IsUniform(p.oScale))
            o.oScale = o.oScale * p.oScale;
    }

    // Overrides act on the composed values, before children read them, so the children follow.
    // Weight 0.25 from 10 toward 20 gives 12.5; weights are not clamped.
    if (o.fTranslationOverrideWeight > kWeightEpsilon)
        o.oTranslation += (o.oOverrideTranslation - o.oTranslation) * o.fTranslationOverrideWeight;
    if (o.fRotationOverrideWeight > kWeightEpsilon)
        o.oRotation = Slerp(o.oRotation, o.oOverrideRotation, o.fRotationOverrideWeight);

    const GFXSkeleton::Joint& s = pSkeleton->GetJointAt(iIndex);
    o.oSkinningTranslation = o.oTranslation - s.oAbsoluteTranslation;
    o.oSkinningRotation = s.oAbsoluteRotation.GetConjugate() * o.oRotation;
    o.oSkinningScale = o.oScale;

    o.oSkinningMatrix.CreateTransfo(o.oTranslation, o.oSkinningRotation, o.oScale);
    // Subtracting the transformed bind position makes the matrix turn and scale about the joint.
    // With bind x 5, pose x 7 and scale 2, column 3 holds 7 - 10 = -3, so a vertex at x 6 lands at
    // 9: one unit from the joint becomes two.
    o.oSkinningMatrix.SetColumn(3, o.oSkinningMatrix.GetColumn(3) -
                                       o.oSkinningMatrix.TransformVector33(s.oAbsoluteTranslation));

    o.iOptions = (o.iOptions & ~(uint32)kJointOptionUpdating) | kJointOptionUpdated;

    if (o.iOptions & kJointOptionDriveAttachedTransforms)
    {
        for (uint32 i = 0; i < o.aAttachedTransforms.GetCount(); i++)
        {
            Transform* t = o.aAttachedTransforms[i];
            if (!t) continue;
            t->SetTranslation(o.oTranslation, Transform::kSpaceParent);
            t->SetRotation(o.oRotation, Transform::kSpaceParent);
            t->oScale = o.oScale;
            t->iFlags |= Transform::kFlagHasScale;
            t->Invalidate();
        }
    }
}

void GFXSkinningData::UpdateJointsBoundingBox()
{
    const uint32 n = aJoints.GetCount();
    if (n == 0)
    {
        oJointsBox = Box();
        return;
    }
    // Seeded from joint 0, so that the origin is not drawn into the box. The box spans joint
    // positions, not the skin around them.
    oJointsBox = Box(aJoints[0].oTranslation, aJoints[0].oTranslation);
    for (uint32 i = 1; i < n; i++) oJointsBox.Extend(aJoints[i].oTranslation);
}

void GFXSkinningData::UpdateControlledInstances()
{
    if (!pSkeleton || (iFlags & kFlagUpdatingCopies)) return;
    // A copy with another skeleton is unlocked, which recomputes its pose and
    // hands it on to its own copies before the next copy of this pose. The
    // walk keeps its own stack of the poses handing on, in that same order,
    // rather than one nested call per link: a chain of copies of any length
    // fits. Only a copy that has copies of its own goes on the stack, so an
    // update of a pose whose copies have none allocates nothing. A pose on
    // the stack is marked, so that a loop of copies stops where it started.
    struct Step
    {
        GFXSkinningData* pSource;
        uint32 iNext;
    };
    Step oRoot{this, 0};
    Array<Step> aDeeper;
    iFlags |= kFlagUpdatingCopies;
    for (;;)
    {
        Step& oStep = aDeeper.IsEmpty() ? oRoot : aDeeper.GetLast();
        GFXSkinningData* s = oStep.pSource;
        if (oStep.iNext >= s->aControlledInstances.GetCount())
        {
            s->iFlags &= (uint8)~kFlagUpdatingCopies;
            if (aDeeper.IsEmpty()) break;
            aDeeper.RemoveLast();
            continue;
        }
        // The index moves on before the copy is handled, so a skipped copy is not met again. oStep
        // may refer into aDeeper and should not be used after the Add below, which can grow that
        // array.
        GFXSkinningData* d = s->aControlledInstances[oStep.iNext++];
        if (!d || (d->iFlags & kFlagUpdatingCopies) || !d->pSkeleton) continue;
        if (!s->CopyInto(*d)) continue;
        // Unlocked: the pose recomputed, then handed on.
        const bool bRecomputed = d->RecomputePose();
        d->iLockMode = kLockModeNone;
        d->iFlags &= (uint8)~kFlagChanged;
        // Without room to go deeper the copies of d keep their last pose.
        if (bRecomputed && !d->aControlledInstances.IsEmpty() && aDeeper.Add(Step{d, 0}) >= 0)
            d->iFlags |= kFlagUpdatingCopies;
    }
}

bool GFXSkinningData::CopyInto(GFXSkinningData& d) const
{
    const bool bSame = d.pSkeleton == pSkeleton;
    if (!bSame)
    {
        d.iLockMode = kLockModeWrite;
        d.iFlags &= (uint8)~kFlagChanged;
    }
    for (uint32 j = 0; j < aJoints.GetCount(); j++)
    {
        uint32 k = 0;
        // Joints are matched by key; those the copy's skeleton lacks are skipped, and copy joints
        // without a match keep their local values.
        if (!d.pSkeleton->SearchJointIndex(pSkeleton->GetJointKeyAt(j), k) || k >= d.aJoints.GetCount())
            continue;
        const Joint& s = aJoints[j];
        Joint& t = d.aJoints[k];
        t.oLocalTranslation = s.oLocalTranslation;
        t.oLocalRotation = s.oLocalRotation;
        t.oLocalScale = s.oLocalScale;
        t.oCustomScale = s.oCustomScale;
        t.fTranslationOverrideWeight = s.fTranslationOverrideWeight;
        t.oOverrideTranslation = s.oOverrideTranslation;
        t.fRotationOverrideWeight = s.fRotationOverrideWeight;
        t.oOverrideRotation = s.oOverrideRotation;
        // With the same skeleton the composed result is valid as it stands, so it is copied and
        // the copy is not recomputed.
        if (bSame)
        {
            t.oTranslation = s.oTranslation;
            t.oRotation = s.oRotation;
            t.oScale = s.oScale;
            t.oSkinningMatrix = s.oSkinningMatrix;
        }
    }
    if (bSame) return false;
    d.iFlags |= kFlagChanged;
    return true;
}

bool GFXSkinningData::Controls(const GFXSkinningData* p) const
{
    if (!p) return false;
    // Breadth first over every pose reached, each visited once: copies may
    // be shared by several poses. A pose reached is marked, so that the walk
    // stays linear in the poses and links; the marks go before the answer.
    Array<GFXSkinningData*> aReached;
    GFXSkinningData* pThis = const_cast<GFXSkinningData*>(this);
    // Without room to look further the answer is the safe one.
    bool bFound = aReached.Add(pThis) < 0;
    if (!bFound) pThis->iFlags |= kFlagReached;
    for (uint32 n = 0; !bFound && n < aReached.GetCount(); n++)
    {
        const GFXSkinningData* d = aReached[n];
        if (d == p)
        {
            bFound = true;
            break;
        }
        for (uint32 i = 0; i < d->aControlledInstances.GetCount(); i++)
        {
            GFXSkinningData* c = d->aControlledInstances[i];
            if (!c || (c->iFlags & kFlagReached)) continue;
            if (aReached.Add(c) < 0)
            {
                bFound = true;
                break;
            }
            c->iFlags |= kFlagReached;
        }
    }
    for (uint32 n = 0; n < aReached.GetCount(); n++) aReached[n]->iFlags &= (uint8)~kFlagReached;
    return bFound;
}

bool GFXSkinningData::AddControlledInstance(GFXSkinningData* p)
{
    if (!p || aControlledInstances.Contains(p)) return false;
    // The reference is taken only once the pointer is stored. The copy receives no values here but
    // at a later hand-over.
    if (aControlledInstances.Add(p) < 0) return false;
    p->AddRef();
    return true;
}

bool GFXSkinningData::RemoveControlledInstance(GFXSkinningData* p)
{
    uint32 i = 0;
    if (!p || !aControlledInstances.Search(p, i)) return false;
    aControlledInstances.RemoveAt(i);
    p->Release();
    return true;
}

void GFXSkinningData::RemoveAllControlledInstances()
{
    for (uint32 i = 0; i < aControlledInstances.GetCount(); i++) aControlledInstances[i]->Release();
    aControlledInstances.RemoveAll();
}

} // namespace EngineCore
} // namespace Torvane
