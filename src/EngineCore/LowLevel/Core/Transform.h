//------------------------------------------------------------------------------
// Placement of a scene object: translation, rotation, scale and shear
// relative to an optional parent, with flags choosing what the child
// inherits. Converts points, directions, rotations and spheres between
// local, parent and global space, and caches its global placement (rotation,
// matrix, inverse, unit axes) until it or an ancestor changes.
//
// A transform is clean only between an Update and the next change to it or
// to an ancestor; every setter and SetParent invalidate the subtree, and the
// queries then compute from the stored values instead of the cache.
// Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Transform
{
public:
    // Other values make the operations that take a space do nothing.
    enum Space : int32
    {
        kSpaceGlobal = 0,
        kSpaceParent = 1,
        kSpaceLocal = 2
    };

    enum Flag : uint32
    {
        kFlagHasParent = 0x1,
        kFlagDirty = 0x2,
        kFlagHasTranslation = 0x4,
        kFlagHasRotation = 0x8,
        kFlagHasScale = 0x10,
        kFlagHasShear = 0x20,
        kFlagInheritTranslation = 0x10000,
        kFlagInheritRotation = 0x20000,
        kFlagInheritScale = 0x40000,
        // The own translation is turned by the parent's rotation.
        kFlagTranslationFollowsRotation = 0x80000,
        // The own translation is scaled by the parent's scale.
        kFlagTranslationFollowsScale = 0x100000,
        kFlagsDefaultInheritance = 0x1F0000
    };

    Transform();
    // Leaves the tree consistent: unlinks from the parent and makes the
    // children roots.
    ~Transform();
    // Links into a tree cannot be copied.
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    // Tree and cache -------------------------------------------------------
    void Invalidate();
    // False (nothing changed) when the new parent is this transform or one
    // of its descendants.
    bool SetParent(Transform* pNewParent, bool bKeepGlobal);
    void Update();
    bool IsDirty() const { return (iFlags & kFlagDirty) != 0; }
    // The change mark: Invalidate sets it on the transform, on every
    // transform below it and on every ancestor, so that a walk over a tree
    // of owners (an object updating its sub-objects) can pass over a subtree
    // whose root carries none. Only such a walk clears it, as it starts on
    // the transform's owner. MarkChanged marks the transform and its
    // ancestors alone, for an owner whose own state changed.
    void MarkChanged();
    bool IsMarkedChanged() const { return iChangeMark != 0; }
    void ClearChangeMark() { iChangeMark = 0; }
    Transform* GetParent() const { return (iFlags & kFlagHasParent) ? pParent : nullptr; }
    bool HasTranslation(Space eSpace) const;
    bool HasRotation(Space eSpace) const;

    // Queries ----------------------------------------------------------------
    Vector3 GetTranslation(Space eSpace) const;
    Vector3 ComputeGlobalTranslation() const;
    Quaternion GetRotation(Space eSpace) const;
    Quaternion ComputeGlobalRotation() const;
    Vector3 GetXAxis(Space eSpace) const;
    Vector3 GetYAxis(Space eSpace) const;
    Vector3 GetZAxis(Space eSpace) const;
    Vector3 ComputeGlobalXAxis() const;
    Vector3 ComputeGlobalYAxis() const;
    Vector3 ComputeGlobalZAxis() const;
    // Objects face their -Z axis.
    Vector3 GetDirection(Space eSpace) const { return -GetZAxis(eSpace); }
    float GetGlobalUniformScale() const;
    const Matrix44& GetGlobalMatrix() const { return oGlobalMatrix; }
    const Matrix44& GetInverseGlobalMatrix() const { return oInverseGlobalMatrix; }

    // Setters (each invalidates the subtree) ------------------------------
    void SetTranslation(const Vector3& v, Space eSpace);
    void Translate(const Vector3& v, Space eSpace);
    void SetRotation(const Quaternion& q, Space eSpace);
    // SetRotation and SetTranslation in global space, the subtree
    // invalidated once: the physics step places every moving body's object.
    void SetGlobalPose(const Vector3& v, const Quaternion& q);
    void Rotate(const Quaternion& q, Space eSpace);
    // Moves only the translation about the pivot; the rotation stays.
    void RotateAround(const Vector3& oPivot, const Quaternion& q, Space eSpace);
    // Turns the transform so that its -Z axis looks at the point.
    void Target(const Vector3& oPoint, const Vector3& oUp, float fFactor, Space eSpace);
    void InterpolateTranslation(const Vector3& a, const Vector3& b, Space eSpace, float fFactor);
    void InterpolateRotation(const Quaternion& a, const Quaternion& b, Space eSpace, float fFactor);

    // Point conversions; the four switches choose the parts applied -------
    void LocalToParent(Vector3& v, bool t, bool r, bool s, bool sh) const;
    // The shear is not undone: sh is ignored.
    void ParentToLocal(Vector3& v, bool t, bool r, bool s, bool sh) const;
    void LocalToGlobal(Vector3& v, bool t, bool r, bool s, bool sh) const;
    void GlobalToLocal(Vector3& v, bool t, bool r, bool s, bool sh) const;
    void ParentToGlobal(Vector3& v, bool t, bool r, bool s, bool sh) const;
    void GlobalToParent(Vector3& v, bool t, bool r, bool s, bool sh) const;

    // Rotation conversions ---------------------------------------------------
    void LocalToParent(Quaternion& q) const;
    void ParentToLocal(Quaternion& q) const;
    void LocalToGlobal(Quaternion& q) const;
    void GlobalToLocal(Quaternion& q) const;

    // Sphere and segment conversions --------------------------------------
    void LocalToParent(Sphere& oSphere) const;
    void ParentToLocal(Sphere& oSphere) const;
    void LocalToGlobal(Sphere& oSphere) const;
    void GlobalToLocal(Sphere& oSphere) const;
    // Segments are left as they are.
    void LocalToParent(Ray3&) const {}
    void ParentToLocal(Ray3&) const {}
    void LocalToGlobal(Ray3&) const {}
    void GlobalToLocal(Ray3&) const {}

    // Fields, in their documented order -------------------------------------
    uint32 iFlags;
    uint32 iChangeMark;      // in memory only, never stored: see MarkChanged
    Transform* pParent;      // not owned; valid with kFlagHasParent
    Transform* pFirstChild;  // not owned
    Transform* pNextSibling; // not owned; the parent's children are a list through this
    Vector3 oTranslation;    // in the parent's space
    Quaternion oRotation;    // relative to the parent
    Vector3 oScale;
    // x' = x + shear.x·y + shear.y·z, y' = y + shear.z·z, after the scale and
    // before the rotation.
    Vector3 oShear;
    Quaternion oGlobalRotation;    // cache
    Matrix44 oGlobalMatrix;        // cache
    Matrix44 oInverseGlobalMatrix; // cache
    Vector3 oGlobalXAxis;          // cache: unit axes of the global rotation
    Vector3 oGlobalYAxis;
    Vector3 oGlobalZAxis;

private:
    bool Has(uint32 iFlag) const { return (iFlags & iFlag) != 0; }
    void Unlink();
    Vector3 ComputeGlobalAxis(const Vector3& oUnit) const;
    Vector3 GetRotationColumn(int iColumn) const;
};

} // namespace EngineCore
} // namespace Torvane
