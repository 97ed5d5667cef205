//------------------------------------------------------------------------------
// The object package, transform: where an object is, how it is turned and
// sized, aiming, turning about a pivot, moving or turning part of the way,
// conversions between the three spaces and the transform options.
//
// Every binding acts on the object's Transform alone; every one that changes
// it then marks the bounding volumes of the object, its ancestors and its
// descendants for recomputation. No binding limits angles, factors or
// coordinates: only the interpolations clamp their factor.
//
// Angles cross in degrees. The three forms of a rotation differ in sign:
// Euler angles are all negated, an axis is negated but not its angle, yaw,
// pitch and roll are not negated.
//
// Index:
//   reading        Space, TargetSpace, Euler, AxisAngle, YawPitchRoll
//   translation    get, set, translate, translateTo, interpolate, reset, match
//   rotation       the three forms x (set, rotate, rotateTo), get, reset,
//                  match, interpolateRotation
//   scale, axes    getScale, setScale, setUniformScale, get?Axis, getDirection
//   aiming         lookAt, lookAtWithUp, rotateAround, rotateAroundTo
//   conversions    transformPoint, transformVector
//   options        getTransformOption, setTransformOption
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

const float kDegreesToRadians = 0.017453292f;
const float kRadiansToDegrees = 57.29578f;

//------------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------------
// The space of the getters and setters: anything but global and parent is
// local. Read as the index argument truncates it (below 1, NaN included, is
// 0; below 2 is 1), without the integer.
Transform::Space Space(const QelX::AIVariable& v)
{
    const float f = ReadNumber(v);
    return f >= 2.0f ? Transform::kSpaceLocal : f >= 1.0f ? Transform::kSpaceParent : Transform::kSpaceGlobal;
}

// The space of an aim: anything but parent and local is global.
Transform::Space TargetSpace(const QelX::AIVariable& v)
{
    const uint32 i = ReadSpace(v);
    return i == 1 ? Transform::kSpaceParent : i == 2 ? Transform::kSpaceLocal : Transform::kSpaceGlobal;
}

// x, y and z degrees at p[0..2], each negated.
Quaternion Euler(const QelX::AIVariable* p)
{
    Quaternion q;
    q.SetAngles(-ReadNumber(p[0]) * kDegreesToRadians, -ReadNumber(p[1]) * kDegreesToRadians,
                -ReadNumber(p[2]) * kDegreesToRadians);
    return q;
}

// An axis at p[0..2], negated, and an angle in degrees at p[3].
Quaternion AxisAngle(const QelX::AIVariable* p)
{
    Quaternion q;
    q.SetAxisAngle(-ReadVector(p), ReadNumber(p[3]) * kDegreesToRadians);
    return q;
}

// Yaw, pitch and roll in degrees at p[0..2].
Quaternion YawPitchRoll(const QelX::AIVariable* p)
{
    Quaternion q;
    q.SetYawPitchRoll(ReadNumber(p[0]) * kDegreesToRadians, ReadNumber(p[1]) * kDegreesToRadians,
                      ReadNumber(p[2]) * kDegreesToRadians);
    return q;
}

// Degrees, negated, of a rotation's Euler angles.
int WriteEuler(QelX::AIVariable* pOut, const Quaternion& q)
{
    Vector3 a;
    q.GetAngles(a);
    return WriteNumbers(pOut, a.x * -kRadiansToDegrees, a.y * -kRadiansToDegrees, a.z * -kRadiansToDegrees);
}

int WriteVector(QelX::AIVariable* pOut, const Vector3& v)
{
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

// The end of every change: the bounds of the object, its ancestors and its
// descendants are out of date.
void Changed(Object* p)
{
    p->InvalidateBoundingVolumes(true);
}

//------------------------------------------------------------------------------
// Rotations: the three forms share set, rotate and rotateTo
//------------------------------------------------------------------------------
typedef Quaternion (*RotationReader)(const QelX::AIVariable*);

// (object, rotation..., space)
template <RotationReader Read, int iSpace>
int SetRotation(const QelX::AIVariable* pIn)
{
    if (Object* p = ResolveObject(pIn[0]))
    {
        p->GetTransform().SetRotation(Read(pIn + 1), Space(pIn[iSpace]));
        Changed(p);
    }
    return 0;
}

template <RotationReader Read, int iSpace>
int Rotate(const QelX::AIVariable* pIn)
{
    if (Object* p = ResolveObject(pIn[0]))
    {
        p->GetTransform().Rotate(Read(pIn + 1), Space(pIn[iSpace]));
        Changed(p);
    }
    return 0;
}

// (object, rotation..., space, factor)
template <RotationReader Read, int iSpace>
int RotateTo(const QelX::AIVariable* pIn)
{
    if (Object* p = ResolveObject(pIn[0]))
    {
        Transform& o = p->GetTransform();
        const Transform::Space e = Space(pIn[iSpace]);
        o.InterpolateRotation(o.GetRotation(e), Read(pIn + 1), e, ReadNumber(pIn[iSpace + 1]));
        Changed(p);
    }
    return 0;
}

// (object, x, y, z, space): one axis of the object in the space.
template <Vector3 (Transform::*Axis)(Transform::Space) const>
int GetAxis(const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Object* p = ResolveObject(pIn[0]);
    return WriteVector(pOut, p ? (p->GetTransform().*Axis)(Space(pIn[1])) : Vector3());
}

// (object, x, y, z, source space, destination space).
int Convert(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, bool t, bool s)
{
    Vector3 v = ReadVector(pIn + 1);
    const Object* p = ResolveObject(pIn[0]);
    if (!p) return WriteVector(pOut, v);
    const Transform& o = p->GetTransform();
    const uint32 iFrom = ReadIndex(pIn[4]), iTo = ReadIndex(pIn[5]);
    // Rotation and shear always; translation and scale for points.
    const bool r = true, sh = true;
    if (iFrom == 1 && iTo == 0)
        o.ParentToGlobal(v, t, r, s, sh);
    else if (iFrom == 1 && iTo == 2)
        o.ParentToLocal(v, t, r, s, sh);
    else if (iFrom == 0 && iTo == 1)
        o.GlobalToParent(v, t, r, s, sh);
    else if (iFrom == 0 && iTo == 2)
        o.GlobalToLocal(v, t, r, s, sh);
    else if (iFrom == 2 && iTo == 0)
        o.LocalToGlobal(v, t, r, s, sh);
    else if (iFrom == 2 && iTo == 1)
        o.LocalToParent(v, t, r, s, sh);
    return WriteVector(pOut, v);
}

// (object, pivot, x, y, z degrees, space).
int RotateAround(const QelX::AIVariable* pIn)
{
    Object* p = ResolveObject(pIn[0]);
    if (!p) return 0;
    // The pivot's space has no meaning beyond the three.
    const uint32 iSpace = ReadSpace(pIn[7]);
    if (iSpace <= 2)
        p->GetTransform().RotateAround(ReadVector(pIn + 1), Euler(pIn + 4), (Transform::Space)iSpace);
    Changed(p);
    return 0;
}

//------------------------------------------------------------------------------
// Transform options: five inheritance bits, each with what it needs
//------------------------------------------------------------------------------
const uint32 kOptionBits[] = {Transform::kFlagInheritTranslation, Transform::kFlagInheritRotation,
                              Transform::kFlagInheritScale, Transform::kFlagTranslationFollowsRotation,
                              Transform::kFlagTranslationFollowsScale};
const uint32 kOptionCount = sizeof(kOptionBits) / sizeof(kOptionBits[0]);

// Whether the option may take the wish: rotation follows only a followed
// translation, scale only a followed rotation, and none may lose what a set
// option above it needs.
bool OptionChangeAllowed(uint32 iFlags, uint32 iOption, bool bOn)
{
    const bool b0 = (iFlags & kOptionBits[0]) != 0, b1 = (iFlags & kOptionBits[1]) != 0,
               b2 = (iFlags & kOptionBits[2]) != 0;
    switch (iOption)
    {
    case 0:
        return bOn || !(b1 && b2);
    case 1:
        return bOn ? b0 : !b2;
    case 2:
        return bOn ? (b0 && b1) : true;
    case 3:
    case 4:
        return true;
    default:
        return false;
    }
}

} // namespace

#define QEL_OBJECT_BINDING(function)                                                                         \
    extern "C" int QelX_AIScriptAPI_object_##function(int, const QelX::AIVariable* pIn,                      \
                                                      QelX::AIVariable* pOut)

//------------------------------------------------------------------------------
// Translation
//------------------------------------------------------------------------------
QEL_OBJECT_BINDING(getTranslation)
{
    const Object* p = ResolveObject(pIn[0]);
    return WriteVector(pOut, p ? p->GetTransform().GetTranslation(Space(pIn[1])) : Vector3());
}

QEL_OBJECT_BINDING(setTranslation)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        p->GetTransform().SetTranslation(ReadVector(pIn + 1), Space(pIn[4]));
        Changed(p);
    }
    return 0;
}

QEL_OBJECT_BINDING(translate)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        p->GetTransform().Translate(ReadVector(pIn + 1), Space(pIn[4]));
        Changed(p);
    }
    return 0;
}

QEL_OBJECT_BINDING(translateTo)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        Transform& o = p->GetTransform();
        const Transform::Space e = Space(pIn[4]);
        o.InterpolateTranslation(o.GetTranslation(e), ReadVector(pIn + 1), e, ReadNumber(pIn[5]));
        Changed(p);
    }
    return 0;
}

// Input 5 is read and has no effect.
QEL_OBJECT_BINDING(interpolateTranslation)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        (void)ReadNumber(pIn[4]);
        p->GetTransform().InterpolateTranslation(ReadVector(pIn + 1), ReadVector(pIn + 5), Space(pIn[8]),
                                                 ReadNumber(pIn[9]));
        Changed(p);
    }
    return 0;
}

QEL_OBJECT_BINDING(resetTranslation)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        p->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, 0.0f), Space(pIn[1]));
        Changed(p);
    }
    return 0;
}

QEL_OBJECT_BINDING(matchTranslation)
{
    (void)pOut;
    Object* p = ResolveObject(pIn[0]);
    const Object* pSource = ResolveObject(pIn[1]);
    if (p && pSource)
    {
        const Transform::Space e = Space(pIn[2]);
        p->GetTransform().SetTranslation(pSource->GetTransform().GetTranslation(e), e);
        Changed(p);
    }
    return 0;
}

//------------------------------------------------------------------------------
// Rotation
//------------------------------------------------------------------------------
QEL_OBJECT_BINDING(getRotation)
{
    const Object* p = ResolveObject(pIn[0]);
    if (!p) return WriteNumbers(pOut, 0.0f, 0.0f, 0.0f);
    return WriteEuler(pOut, p->GetTransform().GetRotation(Space(pIn[1])));
}

#define QEL_OBJECT_ROTATION_BINDING(function, body)                                                          \
    QEL_OBJECT_BINDING(function)                                                                             \
    {                                                                                                        \
        (void)pOut;                                                                                          \
        return body(pIn);                                                                                    \
    }

// Euler angles and yaw-pitch-roll: three numbers, then the space (input 5);
// axis and angle: four numbers, then the space (input 6).
QEL_OBJECT_ROTATION_BINDING(setRotation, (SetRotation<Euler, 4>))
QEL_OBJECT_ROTATION_BINDING(rotate, (Rotate<Euler, 4>))
QEL_OBJECT_ROTATION_BINDING(rotateTo, (RotateTo<Euler, 4>))
QEL_OBJECT_ROTATION_BINDING(setRotationYPR, (SetRotation<YawPitchRoll, 4>))
QEL_OBJECT_ROTATION_BINDING(rotateYPR, (Rotate<YawPitchRoll, 4>))
QEL_OBJECT_ROTATION_BINDING(rotateToYPR, (RotateTo<YawPitchRoll, 4>))
QEL_OBJECT_ROTATION_BINDING(setRotationAxisAngle, (SetRotation<AxisAngle, 5>))
QEL_OBJECT_ROTATION_BINDING(rotateAxisAngle, (Rotate<AxisAngle, 5>))
QEL_OBJECT_ROTATION_BINDING(rotateToAxisAngle, (RotateTo<AxisAngle, 5>))

// Input 5 is read and has no effect.
QEL_OBJECT_BINDING(interpolateRotation)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        (void)ReadNumber(pIn[4]);
        p->GetTransform().InterpolateRotation(Euler(pIn + 1), Euler(pIn + 5), Space(pIn[8]),
                                              ReadNumber(pIn[9]));
        Changed(p);
    }
    return 0;
}

QEL_OBJECT_BINDING(resetRotation)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        p->GetTransform().SetRotation(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Space(pIn[1]));
        Changed(p);
    }
    return 0;
}

QEL_OBJECT_BINDING(matchRotation)
{
    (void)pOut;
    Object* p = ResolveObject(pIn[0]);
    const Object* pSource = ResolveObject(pIn[1]);
    if (p && pSource)
    {
        const Transform::Space e = Space(pIn[2]);
        p->GetTransform().SetRotation(pSource->GetTransform().GetRotation(e), e);
        Changed(p);
    }
    return 0;
}

//------------------------------------------------------------------------------
// Scale, axes and direction
//------------------------------------------------------------------------------
QEL_OBJECT_BINDING(getScale)
{
    const Object* p = ResolveObject(pIn[0]);
    return WriteVector(pOut, p ? p->GetTransform().oScale : Vector3(1.0f, 1.0f, 1.0f));
}

namespace
{
void StoreScale(Object* p, const Vector3& v)
{
    Transform& o = p->GetTransform();
    o.oScale = v;
    o.iFlags |= Transform::kFlagHasScale;
    o.Invalidate();
    Changed(p);
}
} // namespace

QEL_OBJECT_BINDING(setScale)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0])) StoreScale(p, ReadVector(pIn + 1));
    return 0;
}

QEL_OBJECT_BINDING(setUniformScale)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        const float f = ReadNumber(pIn[1]);
        StoreScale(p, Vector3(f, f, f));
    }
    return 0;
}

QEL_OBJECT_BINDING(getXAxis)
{
    return GetAxis<&Transform::GetXAxis>(pIn, pOut);
}
QEL_OBJECT_BINDING(getYAxis)
{
    return GetAxis<&Transform::GetYAxis>(pIn, pOut);
}
QEL_OBJECT_BINDING(getZAxis)
{
    return GetAxis<&Transform::GetZAxis>(pIn, pOut);
}
QEL_OBJECT_BINDING(getDirection)
{
    return GetAxis<&Transform::GetDirection>(pIn, pOut);
}

//------------------------------------------------------------------------------
// Aiming and turning about a pivot
//------------------------------------------------------------------------------
QEL_OBJECT_BINDING(lookAt)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        p->GetTransform().Target(ReadVector(pIn + 1), Vector3(0.0f, 1.0f, 0.0f), ReadNumber(pIn[5]),
                                 TargetSpace(pIn[4]));
        Changed(p);
    }
    return 0;
}

QEL_OBJECT_BINDING(lookAtWithUp)
{
    (void)pOut;
    if (Object* p = ResolveObject(pIn[0]))
    {
        p->GetTransform().Target(ReadVector(pIn + 1), ReadVector(pIn + 4), ReadNumber(pIn[8]),
                                 TargetSpace(pIn[7]));
        Changed(p);
    }
    return 0;
}

QEL_OBJECT_BINDING(rotateAround)
{
    (void)pOut;
    return RotateAround(pIn);
}

QEL_OBJECT_BINDING(rotateAroundTo)
{
    (void)pOut;
    return RotateAround(pIn);
}

//------------------------------------------------------------------------------
// Conversions between spaces
//------------------------------------------------------------------------------
QEL_OBJECT_BINDING(transformPoint)
{
    return Convert(pIn, pOut, true, true);
}

QEL_OBJECT_BINDING(transformVector)
{
    return Convert(pIn, pOut, false, false);
}

//------------------------------------------------------------------------------
// Transform options
//------------------------------------------------------------------------------
QEL_OBJECT_BINDING(getTransformOption)
{
    const Object* p = ResolveObject(pIn[0]);
    const uint32 iOption = ReadIndex(pIn[1]);
    return WriteBoolean(pOut[0], p && iOption < kOptionCount &&
                                     (p->GetTransform().iFlags & kOptionBits[iOption]) != 0);
}

QEL_OBJECT_BINDING(setTransformOption)
{
    Object* p = ResolveObject(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    Transform& o = p->GetTransform();
    const uint32 iOption = ReadIndex(pIn[1]);
    const bool bOn = ReadBoolean(pIn[2]);
    const bool bChanged = OptionChangeAllowed(o.iFlags, iOption, bOn);
    if (bChanged)
    {
        o.iFlags = bOn ? (o.iFlags | kOptionBits[iOption]) : (o.iFlags & ~kOptionBits[iOption]);
        o.Invalidate();
    }
    Changed(p);
    return WriteBoolean(pOut[0], bChanged);
}
