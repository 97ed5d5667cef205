//------------------------------------------------------------------------------
// The shape package on the pose of a skinned object: joints read by name in
// the space a script asks for, translation and rotation overrides with a
// blend factor, custom scales, the inherit-uniform-scale flag, and one
// object's pose following another's.
//
// Index:
//   skeleton        getSkeletonName, getSkeletonJointCount,
//                   getSkeletonJointNameAt, getSkeletonJointParentJointName
//   reading         getSkeletonJoint{Translation,Rotation,XAxis,YAxis,ZAxis}
//   writing         overrideSkeletonJoint{Translation,Rotation},
//                   setSkeletonJointCustomScale,
//                   setSkeletonJointInheritsParentUniformScale,
//                   setSkeletonJointRuntime*OLD (exported only)
//   copies          addSkeletonCloneModifier
//
// Angles cross the script boundary in degrees with their signs inverted
// against the quaternion's own Euler angles.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

// A skinned object's pose and the joint a script names.
struct JointRef
{
    Object* pObject = nullptr;
    GFXSkinningData* pPose = nullptr;
    uint32 iJoint = 0;
};

// The pose of an object handle's skinned instance, or null.
GFXSkinningData* ResolvePose(const QelX::AIVariable& v, Object** ppObject = nullptr)
{
    Object* pObject = ResolveObjectWithPart(v, Object::kTypeShape);
    const ObjectShapeAttributes* pShape =
        pObject ? static_cast<const ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape)) : nullptr;
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    if (!pInstance || !(pInstance->GetFlags() & GFXMeshInstance::kFlagSkinningData)) return nullptr;
    GFXSkinningData* pPose = pInstance->GetSkinningData();
    if (!pPose || !pPose->GetSkeleton()) return nullptr;
    if (ppObject) *ppObject = pObject;
    return pPose;
}

// The joint of the pose whose key is the name's CRC-32. Two names can share
// a key: a joint that knows its own name answers only to that name, so a
// script never moves another joint than the one it named.
bool FindJoint(const QelX::AIVariable& oObject, const QelX::AIVariable& oName, JointRef& r)
{
    r.pPose = ResolvePose(oObject, &r.pObject);
    if (!r.pPose) return false;
    const GFXSkeleton* pSkeleton = r.pPose->GetSkeleton();
    const String sName(ReadString(oName));
    if (!pSkeleton->SearchJointIndex(GFXSkeleton::ComputeJointKey(sName), r.iJoint) ||
        r.iJoint >= r.pPose->GetJointCount())
        return false;
    const String& sOwn = pSkeleton->GetJointAt(r.iJoint).sName;
    return sOwn.IsEmpty() || sOwn == sName;
}

// A written joint: the pose recomputed and the object's bounds marked.
void EndWrite(JointRef& r, bool bRecompute)
{
    if (bRecompute) r.pPose->SetChanged();
    r.pPose->Unlock();
    r.pObject->InvalidateBoundingVolumes(false);
}

// The joint's absolute rotation in the space asked for.
Quaternion ReadJointRotation(const JointRef& r, uint32 iSpace)
{
    r.pPose->Lock(GFXSkinningData::kLockModeRead);
    Quaternion q = r.pPose->GetJointAt(r.iJoint).oRotation;
    r.pPose->Unlock();
    const Transform& t = r.pObject->GetTransform();
    if (iSpace == Transform::kSpaceGlobal)
        t.LocalToGlobal(q);
    else if (iSpace == Transform::kSpaceParent)
        t.LocalToParent(q);
    return q;
}

// A rotation given as script angles: degrees, signs inverted.
Quaternion ReadAngles(const QelX::AIVariable* p)
{
    Quaternion q;
    q.SetAngles(-ReadNumber(p[0]) * Math::kDegreesToRadians, -ReadNumber(p[1]) * Math::kDegreesToRadians,
                -ReadNumber(p[2]) * Math::kDegreesToRadians);
    return q;
}

// One axis of a joint: object, name, space; three nils when it is not there.
int GetJointAxis(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, int iAxis)
{
    JointRef r;
    if (!FindJoint(pIn[0], pIn[1], r)) return WriteNilResults(pOut, 3);
    const Quaternion q = ReadJointRotation(r, ReadSpace(pIn[2]));
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    switch (iAxis)
    {
    case 0:
        return WriteNumbers(pOut, w * w + x * x - y * y - z * z, 2.0f * (x * y - w * z), 2.0f * (x * z + w * y));
    case 1:
        return WriteNumbers(pOut, 2.0f * (x * y + w * z), w * w - x * x + y * y - z * z, 2.0f * (y * z - w * x));
    default:
        return WriteNumbers(pOut, 2.0f * (x * z - w * y), 2.0f * (y * z + w * x), w * w - x * x - y * y + z * z);
    }
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Skeleton
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_getSkeletonName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMesh* pMesh = ResolveMesh(pIn[0]);
    const GFXSkeleton* pSkeleton = pMesh ? pMesh->GetSkeleton() : nullptr;
    return WriteString(pOut[0], pSkeleton ? pSkeleton->GetName().GetBuffer() : "");
}

int QelX_AIScriptAPI_shape_getSkeletonJointCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXSkinningData* pPose = ResolvePose(pIn[0]);
    return WriteNumber(pOut[0], pPose ? (float)pPose->GetJointCount() : 0.0f);
}

int QelX_AIScriptAPI_shape_getSkeletonJointNameAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXSkinningData* pPose = ResolvePose(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]) & 0xFFu;
    const GFXSkeleton* pSkeleton = pPose ? pPose->GetSkeleton() : nullptr;
    const bool bThere = pSkeleton && i < pPose->GetJointCount() && i < pSkeleton->GetJointCount();
    return WriteString(pOut[0], bThere ? pSkeleton->GetJointAt(i).sName.GetBuffer() : "");
}

int QelX_AIScriptAPI_shape_getSkeletonJointParentJointName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    JointRef r;
    const GFXSkeleton::Joint* pParent = nullptr;
    if (FindJoint(pIn[0], pIn[1], r))
    {
        const GFXSkeleton* pSkeleton = r.pPose->GetSkeleton();
        const uint32 iParentKey = pSkeleton->GetJointAt(r.iJoint).iParentKey;
        if (iParentKey != GFXSkeleton::kNoParent) pParent = pSkeleton->GetJoint(iParentKey);
    }
    return WriteString(pOut[0], pParent ? pParent->sName.GetBuffer() : "");
}

//------------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_getSkeletonJointTranslation(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    JointRef r;
    if (!FindJoint(pIn[0], pIn[1], r)) return WriteNilResults(pOut, 3);
    r.pPose->Lock(GFXSkinningData::kLockModeRead);
    Vector3 v = r.pPose->GetJointAt(r.iJoint).oTranslation;
    r.pPose->Unlock();
    const uint32 iSpace = ReadSpace(pIn[2]);
    const Transform& t = r.pObject->GetTransform();
    if (iSpace == Transform::kSpaceGlobal)
        t.LocalToGlobal(v, true, true, true, true);
    else if (iSpace == Transform::kSpaceParent)
        t.LocalToParent(v, true, true, true, true);
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

int QelX_AIScriptAPI_shape_getSkeletonJointRotation(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    JointRef r;
    if (!FindJoint(pIn[0], pIn[1], r)) return WriteNilResults(pOut, 3);
    Vector3 a;
    ReadJointRotation(r, ReadSpace(pIn[2])).GetAngles(a);
    const float k = -Math::kRadiansToDegrees;
    return WriteNumbers(pOut, a.x * k, a.y * k, a.z * k);
}

int QelX_AIScriptAPI_shape_getSkeletonJointXAxis(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetJointAxis(pIn, pOut, 0);
}

int QelX_AIScriptAPI_shape_getSkeletonJointYAxis(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetJointAxis(pIn, pOut, 1);
}

int QelX_AIScriptAPI_shape_getSkeletonJointZAxis(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetJointAxis(pIn, pOut, 2);
}

//------------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------------
// Object, name, x, y, z, space, blend factor.
int QelX_AIScriptAPI_shape_overrideSkeletonJointTranslation(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    JointRef r;
    if (!FindJoint(pIn[0], pIn[1], r)) return 0;
    r.pPose->Lock(GFXSkinningData::kLockModeWrite);
    Vector3 v = ReadVector(pIn + 2);
    const uint32 iSpace = ReadSpace(pIn[5]);
    const Transform& t = r.pObject->GetTransform();
    if (iSpace == Transform::kSpaceGlobal)
        t.GlobalToLocal(v, true, true, true, true);
    else if (iSpace == Transform::kSpaceParent)
        t.ParentToLocal(v, true, true, true, true);
    GFXSkinningData::Joint& j = r.pPose->GetJointAt(r.iJoint);
    j.fTranslationOverrideWeight = ReadUnit(pIn[6]);
    j.oOverrideTranslation = v;
    EndWrite(r, true);
    return 0;
}

// Object, name, angles x, y, z in degrees, space, blend factor.
int QelX_AIScriptAPI_shape_overrideSkeletonJointRotation(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    JointRef r;
    if (!FindJoint(pIn[0], pIn[1], r)) return 0;
    r.pPose->Lock(GFXSkinningData::kLockModeWrite);
    Quaternion q = ReadAngles(pIn + 2);
    const uint32 iSpace = ReadSpace(pIn[5]);
    const Transform& t = r.pObject->GetTransform();
    if (iSpace == Transform::kSpaceGlobal)
        t.GlobalToLocal(q);
    else if (iSpace == Transform::kSpaceParent)
        t.ParentToLocal(q);
    GFXSkinningData::Joint& j = r.pPose->GetJointAt(r.iJoint);
    j.fRotationOverrideWeight = ReadUnit(pIn[6]);
    j.oOverrideRotation = q;
    EndWrite(r, true);
    return 0;
}

int QelX_AIScriptAPI_shape_setSkeletonJointCustomScale(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    JointRef r;
    if (!FindJoint(pIn[0], pIn[1], r)) return 0;
    r.pPose->Lock(GFXSkinningData::kLockModeWrite);
    r.pPose->GetJointAt(r.iJoint).oCustomScale = ReadVector(pIn + 2);
    EndWrite(r, true);
    return 0;
}

// Nothing at all (no lock, no recomputation) when the flag already has the
// value.
int QelX_AIScriptAPI_shape_setSkeletonJointInheritsParentUniformScale(int, const QelX::AIVariable* pIn,
                                                                     QelX::AIVariable*)
{
    JointRef r;
    if (!FindJoint(pIn[0], pIn[1], r)) return 0;
    const bool bInherit = ReadBoolean(pIn[2]);
    uint32& iOptions = r.pPose->GetJointAt(r.iJoint).iOptions;
    if (((iOptions & GFXSkinningData::kJointOptionInheritUniformScale) != 0) == bInherit) return 0;
    r.pPose->Lock(GFXSkinningData::kLockModeWrite);
    if (bInherit)
        iOptions |= GFXSkinningData::kJointOptionInheritUniformScale;
    else
        iOptions &= ~(uint32)GFXSkinningData::kJointOptionInheritUniformScale;
    EndWrite(r, true);
    return 0;
}

int QelX_AIScriptAPI_shape_setSkeletonJointRuntimeTranslationOLD(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    JointRef r;
    if (!FindJoint(pIn[0], pIn[1], r)) return 0;
    r.pPose->Lock(GFXSkinningData::kLockModeWrite);
    r.pPose->GetJointAt(r.iJoint).oRuntimeOffset = ReadVector(pIn + 2);
    EndWrite(r, true);
    return 0;
}

int QelX_AIScriptAPI_shape_setSkeletonJointRuntimeUniformScaleOLD(int, const QelX::AIVariable* pIn,
                                                                  QelX::AIVariable*)
{
    JointRef r;
    if (!FindJoint(pIn[0], pIn[1], r)) return 0;
    const float f = ReadNumber(pIn[2]);
    r.pPose->Lock(GFXSkinningData::kLockModeWrite);
    r.pPose->GetJointAt(r.iJoint).oCustomScale = Vector3(f, f, f);
    EndWrite(r, true);
    return 0;
}

// The pose does not read the runtime rotation: nothing is recomputed.
int QelX_AIScriptAPI_shape_setSkeletonJointRuntimeRotationOLD(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    JointRef r;
    if (!FindJoint(pIn[0], pIn[1], r)) return 0;
    const Quaternion q = ReadAngles(pIn + 2);
    r.pPose->Lock(GFXSkinningData::kLockModeWrite);
    r.pPose->GetJointAt(r.iJoint).oLegacyRuntimeRotation = q;
    EndWrite(r, false);
    return 0;
}

//------------------------------------------------------------------------------
// Copies
//------------------------------------------------------------------------------
// The clone's pose follows the model's. A pose never follows itself, nor one
// that already follows it: each copy holds a reference, and a loop of them
// would keep its poses alive for ever.
int QelX_AIScriptAPI_shape_addSkeletonCloneModifier(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    GFXSkinningData* pClone = ResolvePose(pIn[0]);
    GFXSkinningData* pModel = ResolvePose(pIn[1]);
    if (pClone && pModel && !pClone->Controls(pModel)) pModel->AddControlledInstance(pClone);
    return 0;
}

} // extern "C"
