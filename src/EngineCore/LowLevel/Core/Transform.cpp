//------------------------------------------------------------------------------
// Transform tree, cache and space conversions.
//
// What a child inherits:
// - translation (0x10000): its stored translation is taken through the
//   parent's placement, turned by the parent's rotation with 0x80000 and
//   scaled by the parent's scale with 0x100000; without 0x10000 the stored
//   translation is global;
// - rotation (0x20000): the parent's global rotation applies before its own;
// - scale (0x40000), together with rotation: the parent's scale and shear
//   apply too, so the whole parent matrix does.
// The cached matrix, the dirty-path queries and the inverse conversions all
// follow these rules, so a query gives the same value before and after an
// Update.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Transform.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The five bits that together make a child follow its parent's whole placement. Compare the masked
// flags with this value; a plain non-zero test would accept a single bit.
const uint32 kInheritAll = Transform::kFlagInheritTranslation | Transform::kFlagInheritRotation |
                           Transform::kFlagInheritScale | Transform::kFlagTranslationFollowsRotation |
                           Transform::kFlagTranslationFollowsScale;

// Turns a direction by the quaternion, using the 3x3 part only, so no translation enters.
Vector3 RotateByMatrix(const Quaternion& q, const Vector3& v)
{
    Matrix44 m;
    m.CreateRotation(q);
    return m.TransformVector33(v);
}

// The transpose of the rotation matrix: the inverse rotation.
Vector3 RotateByInverseMatrix(const Quaternion& q, const Vector3& v)
{
    Matrix44 m;
    m.CreateRotation(q);
    return Vector3(m.GetColumn(0).Dot(v), m.GetColumn(1).Dot(v), m.GetColumn(2).Dot(v));
}

// Spherical interpolation along the shorter arc, not renormalised.
Quaternion Slerp(const Quaternion& a, const Quaternion& bIn, float f)
{
    // A copy, because it may have to be negated below.
    Quaternion b = bIn;
    float c = a.Dot(b);
    if (c < 0.0f)
    {
        // A quaternion and its negative are the same rotation; a negative dot product means that
        // the other sign lies on the shorter arc.
        b = -b;
        c = -c;
    }
    float w1, w2;
    // For nearly equal rotations the sine below approaches zero, so plain linear weights replace
    // the division. Otherwise, at 90 degrees between the quaternions and f = 0.5, both weights are
    // sin 45 / sin 90 = 0.707.
    if (1.0f - c > Math::kEpsilon)
    {
        const float fTheta = std::acos(c);
        const float fSin = std::sin(fTheta);
        w1 = std::sin((1.0f - f) * fTheta) / fSin;
        w2 = std::sin(f * fTheta) / fSin;
    }
    else
    {
        w1 = 1.0f - f;
        w2 = f;
    }
    return Quaternion(a.x * w1 + b.x * w2, a.y * w1 + b.y * w2, a.z * w1 + b.z * w2, a.w * w1 + b.w * w2);
}

// Compares axis by axis with a strict bound, not by distance.
bool NearlyEqual(const Vector3& a, const Vector3& b)
{
    return std::fabs(a.x - b.x) < Math::kEpsilon && std::fabs(a.y - b.y) < Math::kEpsilon &&
           std::fabs(a.z - b.z) < Math::kEpsilon;
}
} // namespace

// Starts as a root with the identity placement. The links are null before Invalidate runs, since
// it walks both up and down from here. The transform begins dirty, so queries that depend on the
// cache compute their answer until the first Update.
Transform::Transform()
    : iFlags(kFlagsDefaultInheritance), iChangeMark(0), pParent(nullptr), pFirstChild(nullptr),
      pNextSibling(nullptr), oTranslation(0.0f, 0.0f, 0.0f), oScale(1.0f, 1.0f, 1.0f),
      oShear(0.0f, 0.0f, 0.0f), oGlobalXAxis(1.0f, 0.0f, 0.0f), oGlobalYAxis(0.0f, 1.0f, 0.0f),
      oGlobalZAxis(0.0f, 0.0f, 1.0f)
{
    Invalidate();
}

// Children are not deleted. They become roots and keep their stored values, which from then on
// count as global.
Transform::~Transform()
{
    // Taken out of the parent's list first, or that list would keep a pointer to a destroyed
    // object.
    Unlink();
    Transform* pChild = pFirstChild;
    while (pChild)
    {
        // Read before the link is cleared two lines below.
        Transform* pNext = pChild->pNextSibling;
        pChild->pParent = nullptr;
        pChild->pNextSibling = nullptr;
        pChild->iFlags &= ~kFlagHasParent;
        // Comes after the parent link and flag are cleared, so the upward marking stays within the
        // child and does not climb into this object.
        pChild->Invalidate();
        pChild = pNext;
    }
    pFirstChild = nullptr;
}

// Tree and cache -----------------------------------------------------------

void Transform::Invalidate()
{
    // Depth first without recursion, so that deep trees cannot exhaust the stack.
    iFlags |= kFlagDirty;
    // Marks this transform and its ancestors; the loop below marks the descendants. Ancestors get
    // the change mark only, as their own matrices do not depend on a child.
    MarkChanged();
    Transform* p = pFirstChild;
    while (p)
    {
        p->iFlags |= kFlagDirty;
        p->iChangeMark = 1;
        if (p->pFirstChild)
        {
            // Down first, then sideways, then up. With children B and D, and C under B, the order
            // is B, C, back up through B, D, and back to this transform, where the walk ends.
            p = p->pFirstChild;
            continue;
        }
        while (p != this && !p->pNextSibling) p = p->pParent;
        // The climb has come back to the start, so the whole subtree is done. Going on to its
        // sibling would dirty transforms outside it.
        if (p == this) break;
        p = p->pNextSibling;
    }
}

void Transform::MarkChanged()
{
    // Up to the root every time: a walk clears an owner's mark as it starts
    // on it, while the marks below it are still set.
    for (Transform* p = this; p; p = p->GetParent()) p->iChangeMark = 1;
}

// Takes this transform out of its parent's child list. pParent and kFlagHasParent stay as they
// were, so a caller that keeps the object must set them afterwards.
void Transform::Unlink()
{
    if (!Has(kFlagHasParent) || !pParent) return;
    // Walks the links rather than the nodes, so removing the first child, where the link is the
    // parent's pFirstChild, needs no case of its own.
    Transform** ppLink = &pParent->pFirstChild;
    while (*ppLink && *ppLink != this) ppLink = &(*ppLink)->pNextSibling;
    if (*ppLink) *ppLink = pNextSibling;
    pNextSibling = nullptr;
}

bool Transform::SetParent(Transform* pNewParent, bool bKeepGlobal)
{
    // Also covers a root that is given null. Nothing is invalidated, as nothing moves.
    if (pNewParent == GetParent()) return true;
    // A transform under itself would loop every walk up the tree.
    for (const Transform* p = pNewParent; p; p = p->GetParent())
        if (p == this) return false;

    if (bKeepGlobal)
    {
        // Must be read before the Update below, which clears the dirty flag.
        const bool bWasDirtyWithParent = IsDirty() && Has(kFlagHasParent);
        if (IsDirty()) Update();
        // Splits the global matrix into the stored parts, so that for the moment they hold global
        // values. A root skips this because its stored values are global already.
        if (Has(kFlagHasParent)) oGlobalMatrix.ExtractTransfo(oTranslation, oRotation, oScale, oShear);
        if (pNewParent)
        {
            if (Has(kFlagInheritTranslation))
            {
                // Global values become relative to the new parent, but only for the parts this
                // transform inherits from it; the others stay global.
                pNewParent->GlobalToLocal(oTranslation, true, Has(kFlagTranslationFollowsRotation),
                                          Has(kFlagTranslationFollowsScale),
                                          Has(kFlagTranslationFollowsScale));
            }
            if (Has(kFlagInheritRotation))
            {
                pNewParent->GlobalToLocal(oRotation);
                // Scale is inherited only together with rotation, the same condition that Update
                // uses.
                if (Has(kFlagInheritScale))
                {
                    pNewParent->GlobalToLocal(oScale, false, false, true, true);
                    pNewParent->GlobalToLocal(oShear, false, false, true, true);
                }
            }
        }
        if (bWasDirtyWithParent)
        {
            // The Update above may have cleaned ancestors as well, so the old tree is marked dirty
            // again from its root. This has to happen while pParent is still the old parent; the
            // flag tested above ensures that there was one.
            Transform* pRoot = pParent;
            while (pRoot->GetParent()) pRoot = pRoot->pParent;
            pRoot->Invalidate();
        }
    }

    // Must come before pParent is overwritten, because it searches the old parent's list.
    Unlink();
    pParent = pNewParent;
    if (pNewParent)
    {
        // Goes to the front of the list, so the child attached last is the first one visited.
        pNextSibling = pNewParent->pFirstChild;
        pNewParent->pFirstChild = this;
        iFlags |= kFlagHasParent;
    }
    else
    {
        pNextSibling = nullptr;
        iFlags &= ~kFlagHasParent;
    }
    // After linking, so that the change marks climb the new chain of ancestors and not the old
    // one.
    Invalidate();
    return true;
}

void Transform::Update()
{
    // Set even if it was clear: the global queries used below then compute from the stored values
    // instead of returning the old cache.
    iFlags |= kFlagDirty;
    // Normalised before use, because products and interpolations can leave the stored rotation
    // slightly off unit length.
    oRotation.Normalize();
    // The setters raise these flags without looking at the value; here they are derived again from
    // what is stored.
    iFlags &= ~(kFlagHasTranslation | kFlagHasRotation | kFlagHasScale | kFlagHasShear);
    if (!oTranslation.IsZero()) iFlags |= kFlagHasTranslation;
    if (!oRotation.IsIdentity()) iFlags |= kFlagHasRotation;
    // The flag stays off while each axis is within 0.001 of one: (1, 1, 1.002) sets it, (1, 1,
    // 1.0005) does not.
    if (std::fabs(oScale.x - 1.0f) >= 0.001f || std::fabs(oScale.y - 1.0f) >= 0.001f ||
        std::fabs(oScale.z - 1.0f) >= 0.001f)
        iFlags |= kFlagHasScale;
    if (!oShear.IsZero()) iFlags |= kFlagHasShear;

    if (Has(kFlagHasParent))
    {
        // The parent's matrix and rotation are read below, so it goes first. The recursion climbs
        // until it meets a clean ancestor or the root.
        if (pParent->IsDirty()) pParent->Update();
        // This transform is dirty and its parent is clean by now, so the query yields the parent's
        // global rotation times its own.
        oGlobalRotation = Has(kFlagInheritRotation) ? GetRotation(kSpaceGlobal) : oRotation;
        if (Has(kFlagInheritScale) && Has(kFlagInheritRotation))
        {
            Matrix44 oLocal;
            oLocal.CreateTransfo(oTranslation, oRotation, oScale, oShear);
            // The parent stands on the left: a point passes through the local placement first and
            // the parent's after it.
            oGlobalMatrix = pParent->oGlobalMatrix * oLocal;
            // The product places the translation through the whole parent
            // matrix, which is right only when the translation follows all of it.
            if (!(Has(kFlagInheritTranslation) && Has(kFlagTranslationFollowsRotation) &&
                  Has(kFlagTranslationFollowsScale)))
                oGlobalMatrix.SetColumn(3, GetTranslation(kSpaceGlobal));
        }
        else
        {
            // Only position and rotation can come from the parent here; scale and shear stay this
            // transform's own.
            const Vector3 oGlobalTranslation =
                Has(kFlagInheritTranslation) ? GetTranslation(kSpaceGlobal) : oTranslation;
            oGlobalMatrix.CreateTransfo(oGlobalTranslation, oGlobalRotation, oScale, oShear);
        }
    }
    else
    {
        oGlobalMatrix.CreateTransfo(oTranslation, oRotation, oScale, oShear);
        oGlobalRotation = oRotation;
    }

    // The axes follow from the rotation alone. For the identity they are the unit axes, with no
    // matrix to build.
    if (oGlobalRotation.IsIdentity())
    {
        oGlobalXAxis.Set(1.0f, 0.0f, 0.0f);
        oGlobalYAxis.Set(0.0f, 1.0f, 0.0f);
        oGlobalZAxis.Set(0.0f, 0.0f, 1.0f);
    }
    else
    {
        Matrix44 oRotationMatrix;
        oRotationMatrix.CreateRotation(oGlobalRotation);
        oGlobalXAxis = oRotationMatrix.GetColumn(0);
        oGlobalYAxis = oRotationMatrix.GetColumn(1);
        oGlobalZAxis = oRotationMatrix.GetColumn(2);
    }
    // Derived from the finished global matrix, so it has to follow both branches above.
    oInverseGlobalMatrix.SetInverse(oGlobalMatrix);
    // Cleared last: until here the queries must take their computing path.
    iFlags &= ~kFlagDirty;
}

// Reads flags, not values. A setter raises the flag even for a zero vector, so the answer can be
// true until the next Update looks at the value.
bool Transform::HasTranslation(Space eSpace) const
{
    switch (eSpace)
    {
    case kSpaceParent:
        return Has(kFlagHasTranslation);
    case kSpaceGlobal:
        for (const Transform* p = this; p; p = p->GetParent())
            if (p->Has(kFlagHasTranslation)) return true;
        return false;
    default:
        return false;
    }
}

bool Transform::HasRotation(Space eSpace) const
{
    switch (eSpace)
    {
    case kSpaceParent:
        return Has(kFlagHasRotation);
    case kSpaceGlobal:
        for (const Transform* p = this; p; p = p->GetParent())
            if (p->Has(kFlagHasRotation)) return true;
        return false;
    default:
        return false;
    }
}

// Queries --------------------------------------------------------------------

Vector3 Transform::GetTranslation(Space eSpace) const
{
    switch (eSpace)
    {
    case kSpaceGlobal:
        if (!Has(kFlagHasParent)) return oTranslation;
        // The cached matrix is out of date, so the position is worked out from the stored values
        // without changing the cache.
        if (IsDirty()) return ComputeGlobalTranslation();
        // Guards the division below against a homogeneous weight near zero.
        if (std::fabs(oGlobalMatrix[15]) < Math::kEpsilon) return Vector3();
        return oGlobalMatrix.GetTranslation() / oGlobalMatrix[15];
    case kSpaceParent:
        return oTranslation;
    default:
        return Vector3();
    }
}

// The stored translation is a point in the parent's space. The parent's LocalToGlobal places it
// and may itself climb further while ancestors are dirty. Without inheritance the stored value is
// global already.
Vector3 Transform::ComputeGlobalTranslation() const
{
    Vector3 v = oTranslation;
    if (Has(kFlagHasParent) && Has(kFlagInheritTranslation))
        pParent->LocalToGlobal(v, true, Has(kFlagTranslationFollowsRotation),
                               Has(kFlagTranslationFollowsScale), true);
    return v;
}

Quaternion Transform::GetRotation(Space eSpace) const
{
    switch (eSpace)
    {
    case kSpaceGlobal:
        if (!Has(kFlagHasParent)) return oRotation;
        return IsDirty() ? ComputeGlobalRotation() : oGlobalRotation;
    case kSpaceParent:
        return oRotation;
    default:
        return Quaternion();
    }
}

// Multiplies rotations from this transform upwards, each ancestor on the left.
Quaternion Transform::ComputeGlobalRotation() const
{
    Quaternion q = oRotation;
    if (!Has(kFlagInheritRotation) || !Has(kFlagHasParent)) return q;
    for (const Transform* p = pParent; p;)
    {
        if (!p->IsDirty())
        {
            // A clean ancestor's rotation already contains everything above it. With P dirty and G
            // clean above it, the result is G's global rotation times P's rotation times this one.
            q = p->oGlobalRotation * q;
            break;
        }
        if (p->Has(kFlagHasRotation)) q = p->oRotation * q;
        // The chain ends at a root, or at an ancestor that does not take its own parent's
        // rotation.
        p = (p->Has(kFlagHasParent) && p->Has(kFlagInheritRotation)) ? p->pParent : nullptr;
    }
    return q;
}

Vector3 Transform::GetRotationColumn(int iColumn) const
{
    Matrix44 m;
    m.CreateRotation(oRotation);
    return m.GetColumn(iColumn);
}

Vector3 Transform::GetXAxis(Space eSpace) const
{
    switch (eSpace)
    {
    case kSpaceGlobal:
        if (!IsDirty()) return oGlobalXAxis;
        // For a dirty root, parent space and global space are the same, so the stored rotation is
        // enough.
        return Has(kFlagHasParent) ? ComputeGlobalXAxis() : GetXAxis(kSpaceParent);
    case kSpaceParent:
        return Has(kFlagHasRotation) ? GetRotationColumn(0) : Vector3(1.0f, 0.0f, 0.0f);
    case kSpaceLocal:
        return Vector3(1.0f, 0.0f, 0.0f);
    default:
        return Vector3();
    }
}

Vector3 Transform::GetYAxis(Space eSpace) const
{
    switch (eSpace)
    {
    case kSpaceGlobal:
        if (!IsDirty()) return oGlobalYAxis;
        return Has(kFlagHasParent) ? ComputeGlobalYAxis() : GetYAxis(kSpaceParent);
    case kSpaceParent:
        return Has(kFlagHasRotation) ? GetRotationColumn(1) : Vector3(0.0f, 1.0f, 0.0f);
    case kSpaceLocal:
        return Vector3(0.0f, 1.0f, 0.0f);
    default:
        return Vector3();
    }
}

Vector3 Transform::GetZAxis(Space eSpace) const
{
    switch (eSpace)
    {
    case kSpaceGlobal:
        if (!IsDirty()) return oGlobalZAxis;
        return Has(kFlagHasParent) ? ComputeGlobalZAxis() : GetZAxis(kSpaceParent);
    case kSpaceParent:
        return Has(kFlagHasRotation) ? GetRotationColumn(2) : Vector3(0.0f, 0.0f, 1.0f);
    case kSpaceLocal:
        return Vector3(0.0f, 0.0f, 1.0f);
    default:
        return Vector3();
    }
}

// The cached axes are the unit axes of the global rotation, without scale or
// shear: the dirty path turns the unit axis by the rotations only.
Vector3 Transform::ComputeGlobalAxis(const Vector3& oUnit) const
{
    Vector3 v = oUnit;
    // Rotation only, so the shortcut through the cached matrix, which would bring in scale, is not
    // taken.
    LocalToGlobal(v, false, true, false, false);
    return v;
}

Vector3 Transform::ComputeGlobalXAxis() const
{
    return ComputeGlobalAxis(Vector3(1.0f, 0.0f, 0.0f));
}

Vector3 Transform::ComputeGlobalYAxis() const
{
    return ComputeGlobalAxis(Vector3(0.0f, 1.0f, 0.0f));
}

Vector3 Transform::ComputeGlobalZAxis() const
{
    return ComputeGlobalAxis(Vector3(0.0f, 0.0f, 1.0f));
}

// Multiplies the mean of the three scale axes along the chain for as long as scale is inherited.
// An own scale of (1, 2, 3) has mean 2; under a parent of (2, 2, 2) the result is 4.
float Transform::GetGlobalUniformScale() const
{
    float fScale = 1.0f;
    for (const Transform* p = this; p;)
    {
        fScale *= (p->oScale.x + p->oScale.y + p->oScale.z) / 3.0f;
        p = (p->Has(kFlagHasParent) && p->Has(kFlagInheritScale)) ? p->pParent : nullptr;
    }
    return fScale;
}

// Setters ------------------------------------------------------------------

void Transform::SetTranslation(const Vector3& v, Space eSpace)
{
    switch (eSpace)
    {
    case kSpaceGlobal:
        // Stored first because the conversion below works in place on the member.
        oTranslation = v;
        // The inverse of the parent placement that ComputeGlobalTranslation applies.
        if (Has(kFlagHasParent) && Has(kFlagInheritTranslation))
            pParent->GlobalToLocal(oTranslation, true, Has(kFlagTranslationFollowsRotation),
                                   Has(kFlagTranslationFollowsScale), Has(kFlagTranslationFollowsScale));
        break;
    case kSpaceParent:
        oTranslation = v;
        break;
    case kSpaceLocal:
        // In local space the value is an offset along the transform's own axes, so calling again
        // moves it again. Translate raises the flag and invalidates, hence the early return.
        Translate(v, kSpaceLocal);
        return;
    default:
        return;
    }
    iFlags |= kFlagHasTranslation;
    Invalidate();
}

void Transform::Translate(const Vector3& v, Space eSpace)
{
    switch (eSpace)
    {
    case kSpaceGlobal:
    {
        // An offset is a direction, so the parent's position is left out of the conversion. Only
        // the turn and scale that the translation follows are undone.
        Vector3 w = v;
        // A translation that does not follow the parent is global already.
        if (Has(kFlagHasParent) && Has(kFlagInheritTranslation))
            pParent->GlobalToLocal(w, false, Has(kFlagTranslationFollowsRotation),
                                   Has(kFlagTranslationFollowsScale), true);
        oTranslation += w;
        break;
    }
    case kSpaceParent:
        oTranslation += v;
        break;
    case kSpaceLocal:
        // The offset is turned by the own rotation but not multiplied by the own scale.
        oTranslation += RotateByMatrix(oRotation, v);
        break;
    default:
        return;
    }
    iFlags |= kFlagHasTranslation;
    Invalidate();
}

void Transform::SetRotation(const Quaternion& q, Space eSpace)
{
    switch (eSpace)
    {
    case kSpaceGlobal:
        oRotation = q;
        // Removes the parent's global rotation, so that applying it again in Update gives the
        // requested value.
        if (Has(kFlagHasParent) && Has(kFlagInheritRotation)) pParent->GlobalToLocal(oRotation);
        break;
    case kSpaceParent:
        oRotation = q;
        break;
    case kSpaceLocal:
        // As with translations, the local form adds a turn to the current rotation instead of
        // replacing it.
        Rotate(q, kSpaceLocal);
        return;
    default:
        return;
    }
    iFlags |= kFlagHasRotation;
    Invalidate();
}

void Transform::SetGlobalPose(const Vector3& v, const Quaternion& q)
{
    if (Has(kFlagHasParent))
    {
        // Each setter converts its value into the parent's space by the inheritance flags. A root
        // needs no conversion and invalidates its subtree only once.
        SetRotation(q, kSpaceGlobal);
        SetTranslation(v, kSpaceGlobal);
        return;
    }
    oTranslation = v;
    oRotation = q;
    iFlags |= kFlagHasTranslation | kFlagHasRotation;
    Invalidate();
}

void Transform::Rotate(const Quaternion& q, Space eSpace)
{
    switch (eSpace)
    {
    case kSpaceGlobal:
        if (Has(kFlagHasParent) && Has(kFlagInheritRotation))
        {
            // The global turn q seen from the parent: P⁻¹ q P, P the parent's
            // global rotation (converting q alone would also undo P).
            Quaternion oTurn = q * pParent->GetRotation(kSpaceGlobal);
            // Multiplies by the inverse of P on the left, which completes the product described
            // above.
            pParent->GlobalToLocal(oTurn);
            oRotation = oTurn * oRotation;
        }
        else
        {
            oRotation = q * oRotation;
        }
        break;
    case kSpaceParent:
        // On the left, the turn is about the parent's axes; on the right, as in the local case
        // below, it is about the transform's own.
        oRotation = q * oRotation;
        break;
    case kSpaceLocal:
        oRotation = oRotation * q;
        break;
    default:
        return;
    }
    iFlags |= kFlagHasRotation;
    Invalidate();
}

// Moves the transform round the pivot and leaves its own rotation as it is. In parent space, with
// pivot (1, 0, 0), translation (3, 0, 0) and a half turn about Y, the offset (2, 0, 0) becomes
// (-2, 0, 0) and the new translation is (-1, 0, 0).
void Transform::RotateAround(const Vector3& oPivot, const Quaternion& q, Space eSpace)
{
    Quaternion r;
    switch (eSpace)
    {
    case kSpaceParent:
        r = q;
        break;
    case kSpaceLocal:
        // Expresses a turn about the own axes as the same turn in the parent's space, where the
        // offset from the pivot is measured.
        r = oRotation * q * oRotation.GetInverse();
        break;
    case kSpaceGlobal:
        if (Has(kFlagHasParent))
        {
            const Quaternion g = pParent->GetRotation(kSpaceGlobal);
            r = g * q * g.GetInverse();
        }
        else
        {
            r = q;
        }
        break;
    default:
        return;
    }
    SetTranslation(oPivot + r.TransformVector(oTranslation - oPivot), kSpaceParent);
}

// Turns the transform so that its negative Z axis points at the target. Point and up vector are
// first brought into global space, where the frame is built, and the result is stored by
// SetRotation.
void Transform::Target(const Vector3& oPointIn, const Vector3& oUpIn, float fFactor, Space eSpace)
{
    const Vector3 oPosition = GetTranslation(kSpaceGlobal);
    Vector3 oPoint = oPointIn, oUp = oUpIn;
    switch (eSpace)
    {
    case kSpaceParent:
        if (Has(kFlagHasParent))
        {
            pParent->LocalToGlobal(oPoint, true, true, true, true);
            // Up is a direction, so the parent's position must not be added, unlike for the point
            // above.
            pParent->LocalToGlobal(oUp, false, true, false, true);
        }
        break;
    case kSpaceLocal:
        LocalToGlobal(oPoint, true, true, true, true);
        LocalToGlobal(oUp, false, true, false, true);
        break;
    case kSpaceGlobal:
        break;
    default:
        return;
    }
    // Without a distance there is no direction, and without an up vector no frame; the rotation
    // then stays as it was, as it does for a negative factor.
    if (oPosition == oPoint || oUp.IsZero() || fFactor < 0.0f) return;

    const Vector3 d = (oPoint - oPosition).Normalize();
    oUp.Normalize();
    // Looking along up leaves no frame: take the side from the X axis.
    if (NearlyEqual(d, oUp) || NearlyEqual(d, -oUp)) oUp = GetXAxis(kSpaceGlobal).Cross(d).Normalize();
    // With d = (0, 0, -1) and up = (0, 1, 0), this gives X = (1, 0, 0) and then Y = (0, 1, 0): the
    // identity.
    const Vector3 oX = d.Cross(oUp).Normalize();
    // Y is worked out anew because the given up vector need not be perpendicular to the viewing
    // direction.
    const Vector3 oY = oX.Cross(d).Normalize();
    Quaternion q;
    q.SetAxis(oX, oY, -d);
    // A factor of one or more takes the new rotation in full; a smaller one goes that part of the
    // way from the current rotation.
    if (fFactor >= 1.0f)
        SetRotation(q, kSpaceGlobal);
    else
        SetRotation(Slerp(GetRotation(kSpaceGlobal), q, fFactor), kSpaceGlobal);
}

void Transform::InterpolateTranslation(const Vector3& a, const Vector3& b, Space eSpace, float fFactor)
{
    // The factor is held to the range, so there is no overshoot: 1.5 ends at b. From (0, 0, 0) to
    // (4, 0, 0), a factor of 0.25 gives (1, 0, 0).
    const float f = Math::Clamp(fFactor, 0.0f, 1.0f);
    SetTranslation(a + (b - a) * f, eSpace);
}

void Transform::InterpolateRotation(const Quaternion& a, const Quaternion& b, Space eSpace, float fFactor)
{
    // Slerp does not renormalise; the next Update normalises the stored rotation.
    SetRotation(Slerp(a, b, Math::Clamp(fFactor, 0.0f, 1.0f)), eSpace);
}

// Point conversions ----------------------------------------------------------

void Transform::LocalToParent(Vector3& v, bool t, bool r, bool s, bool sh) const
{
    // Scale, shear and rotation leave a zero vector at zero, so only the translation below can
    // matter for it.
    if (!v.IsZero())
    {
        // The order is scale, shear, rotation, translation; the steps do not commute.
        if (s && Has(kFlagHasScale)) v *= oScale;
        // X takes parts of Y and Z, and Y a part of Z. With oShear = (0.5, 0, 0), the vector (1,
        // 2, 0) becomes (2, 2, 0).
        if (sh && Has(kFlagHasShear)) v.Set(v.x + oShear.x * v.y + oShear.y * v.z, v.y + oShear.z * v.z, v.z);
        if (r && HasRotation(kSpaceParent)) v = RotateByMatrix(oRotation, v);
    }
    if (t && HasTranslation(kSpaceParent)) v += oTranslation;
}

void Transform::ParentToLocal(Vector3& v, bool t, bool r, bool s, bool) const
{
    // Undone first because it was applied last. It stays outside the zero test, since a zero point
    // still has to be moved.
    if (t && HasTranslation(kSpaceParent)) v -= oTranslation;
    if (!v.IsZero())
    {
        if (r && HasRotation(kSpaceParent)) v = RotateByInverseMatrix(oRotation, v);
        // Comes after the inverse rotation, because the scale is along the own axes. Each scale
        // component must be non-zero.
        if (s && Has(kFlagHasScale)) v = v / oScale;
    }
}

void Transform::LocalToGlobal(Vector3& v, bool t, bool r, bool s, bool sh) const
{
    // The cached matrix holds rotation, scale and shear together, so it serves only when the three
    // are wanted; the flag t then chooses between a point and a direction.
    if (r && s && sh && !IsDirty())
    {
        v = t ? oGlobalMatrix.TransformVector34(v) : oGlobalMatrix.TransformVector33(v);
        return;
    }
    if (!Has(kFlagHasParent))
    {
        LocalToParent(v, t, r, s, sh);
        return;
    }
    // Own scale, shear and rotation, then the parent's linear part as far as
    // it is inherited, then the global position (which already says how the
    // translation follows the parent).
    LocalToParent(v, false, r, s, sh);
    const bool bScale = Has(kFlagInheritScale);
    // The parent's position is left out here and comes in through the next line, or it would be
    // added twice.
    if (Has(kFlagInheritRotation)) pParent->LocalToGlobal(v, false, r, s && bScale, sh && bScale);
    if (t) v += GetTranslation(kSpaceGlobal);
}

void Transform::GlobalToLocal(Vector3& v, bool t, bool r, bool s, bool sh) const
{
    if (!Has(kFlagHasParent))
    {
        ParentToLocal(v, t, r, s, sh);
        return;
    }
    // A request for rotation or scale alone cannot take this way, nor can a transform that
    // inherits only in part.
    if ((iFlags & kInheritAll) == kInheritAll && r && s)
    {
        // Everything follows the parent and the whole placement is undone:
        // the parent's inverse placement first.
        pParent->GlobalToLocal(v, t, r, s, sh);
        // Follows the parent's conversion because the own placement was applied first and so is
        // undone last.
        ParentToLocal(v, t, r, s, sh);
        return;
    }
    // The inverse of LocalToGlobal, step by step.
    if (t) v -= GetTranslation(kSpaceGlobal);
    if (Has(kFlagInheritRotation)) pParent->GlobalToLocal(v, false, r, s && Has(kFlagInheritScale), sh);
    // No translation here: the global position was already subtracted above.
    ParentToLocal(v, false, r, s, sh);
}

void Transform::ParentToGlobal(Vector3& v, bool t, bool r, bool s, bool sh) const
{
    // For a root, parent space is global space, so the vector stays unchanged.
    if (Has(kFlagHasParent)) pParent->LocalToGlobal(v, t, r, s, sh);
}

void Transform::GlobalToParent(Vector3& v, bool t, bool r, bool s, bool sh) const
{
    if (Has(kFlagHasParent)) pParent->GlobalToLocal(v, t, r, s, sh);
}

// Rotation conversions -----------------------------------------------------

void Transform::LocalToParent(Quaternion& q) const
{
    if (HasRotation(kSpaceParent)) q = oRotation * q;
}

void Transform::ParentToLocal(Quaternion& q) const
{
    if (HasRotation(kSpaceParent)) q = oRotation.GetInverse() * q;
}

void Transform::LocalToGlobal(Quaternion& q) const
{
    const Transform* p = this;
    // Climbs while the ancestors are dirty, applying each stored rotation. The loop leaves at the
    // first clean one, whose global rotation covers the rest, or returns where the inheritance
    // ends.
    while (p->IsDirty())
    {
        p->LocalToParent(q);
        if (!p->Has(kFlagHasParent) || !p->Has(kFlagInheritRotation)) return;
        p = p->pParent;
    }
    q = p->oGlobalRotation * q;
}

void Transform::GlobalToLocal(Quaternion& q) const
{
    // The inverse of P R is R⁻¹ P⁻¹, so the ancestors' rotations are undone before the own one.
    if (Has(kFlagHasParent) && Has(kFlagInheritRotation)) pParent->GlobalToLocal(q);
    ParentToLocal(q);
}

// Sphere conversions -----------------------------------------------------

void Transform::LocalToParent(Sphere& oSphere) const
{
    LocalToParent(oSphere.oCenter, true, true, true, true);
    // The radius travels as a diagonal vector of that length, and its length afterwards is the new
    // radius. Uneven axes are thereby averaged: without shear, scale (2, 1, 1) takes radius 1 to
    // sqrt(6 / 3), about 1.41.
    Vector3 oRadius = Vector3(1.0f, 1.0f, 1.0f).SetLength(oSphere.fRadius);
    LocalToParent(oRadius, false, true, true, true);
    oSphere.fRadius = oRadius.GetLength();
}

void Transform::ParentToLocal(Sphere&) const {}

void Transform::LocalToGlobal(Sphere& oSphere) const
{
    LocalToGlobal(oSphere.oCenter, true, true, true, true);
    oSphere.fRadius *= Math::Max(oScale.x, oScale.y, oScale.z);
}

void Transform::GlobalToLocal(Sphere& oSphere) const
{
    GlobalToLocal(oSphere.oCenter, true, true, true, true);
    Vector3 oRadius = Vector3(1.0f, 1.0f, 1.0f).SetLength(oSphere.fRadius);
    // A length has no position, so translation is left out. For a root with a uniform scale of 2,
    // radius 6 becomes 3.
    GlobalToLocal(oRadius, false, false, true, true);
    oSphere.fRadius = oRadius.GetLength();
}

} // namespace EngineCore
} // namespace Torvane
