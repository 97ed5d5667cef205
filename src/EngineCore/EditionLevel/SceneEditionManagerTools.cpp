//------------------------------------------------------------------------------
// SceneEditionManager: the manipulation tools (mode, option, constraints, the
// axis under the mouse and the four drags), the pick under the mouse, the
// display filters and the measure, paint, grid, info-box and prelighting
// settings.
//
// Mouse rays are segments; their hit distances are squared distances from
// the origin and are compared squared. A segment whose origin and end
// coincide has no direction: the tools answer their neutral values for it
// (axis 0, a zero move, a unit scale, no turn) and the pick finds nothing.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <cmath>
#include <limits>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Hits this near the eye (squared) never count: an object round the eye is
// not picked by its own surface.
constexpr float kMinPickDistance = 0.0025f;
// Where a drop ray starts and how far it runs outside every sector.
constexpr float kDropTop = 250.0f;
// Starting at height 250, the ray ends at 250 - 300 = -50, so outside the sectors ground lower
// than y = -50 is not found by the drop.
constexpr float kDropLength = 300.0f;
// Where the pick point goes when the ground is not under the mouse.
constexpr float kFallbackPickDistance = 20.0f;
// Radius share of the eye distance for the handles of objects without
// attributes and of sound sources.
constexpr float kBareObjectPickFactor = 0.015f;
// Unlike the factor above, this one is not multiplied by the view scale: at 40 units from the
// camera the sphere has a radius of 40 * 0.025 = 1, whatever the field of view.
constexpr float kSfxPickFactor = 0.025f;
// Floor for both distance-dependent radii, so that the sphere does not shrink to nothing when the
// camera sits on the object's position.
constexpr float kMinPickRadius = 0.001f;
// Bit 9 of an object's tool-constraint mask: the scale tool scales it
// uniformly.
constexpr uint16 kUniformScaleConstraint = 0x200;
// A sensor's cylinder shape, along the object's Z axis.
constexpr uint8 kSensorShapeCylinder = 3;
// The ten attribute kinds of an object's type mask.
constexpr uint32 kAttributeTypeMask = 0x3FF;

// Indexed by the tool axis minus one: axis 1 is X at index 0, axis 3 is Z at index 2.
const Vector3 kWorldAxes[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};

// A segment without a direction: the drags and the pick leave it alone.
bool IsDegenerate(const Ray3& oRay)
{
    // The translation and gravity drags divide by the length of the starting ray, so this test has
    // to come before those divisions.
    return oRay.GetDirection().IsZero();
}

// Where the ray enters the cylinder (its side or a cap; the origin when it
// starts inside), as the squared distance from the origin: what a pick
// compares, like the other shapes' hit points. The hit counts only within
// the segment.
bool IntersectCylinderSegment(const Ray3& oRay, const Cylinder& oCylinder, float& fOut)
{
    // The segment is clipped twice, first between the cap planes and then against the endless
    // tube. What is left of the interval from fLow to fHigh is the part of the line inside the
    // cylinder.
    const Vector3 vAxis = oCylinder.oB - oCylinder.oA;
    const float fLength = oRay.GetLength();
    // The comparisons are written negated so that a NaN length or radius is refused as well; a
    // plain "<= 0" test would let it through.
    if (!(fLength > 0.0f) || !(vAxis.GetSquaredLength() > Math::kSquaredLengthEpsilon) ||
        !(oCylinder.fRadius > 0.0f))
        return false;
    const Vector3 w = vAxis.GetNormalized(), d = oRay.GetDirection();
    // Taking the origin relative to the cylinder's middle puts the caps at -h and +h along the
    // axis, and any point of the axis serves for the radius test.
    const Vector3 p = oRay.oOrigin - (oCylinder.oA + oCylinder.oB) * 0.5f;
    const float h = vAxis.GetLength() * 0.5f, r = oCylinder.fRadius;
    // The interval starts without bounds because one of the two clips may add none, as when the
    // ray runs parallel to the caps or to the axis.
    float fLow = -std::numeric_limits<float>::infinity(), fHigh = std::numeric_limits<float>::infinity();

    // Between the caps.
    const float pw = p.Dot(w), dw = d.Dot(w);
    // The ray runs parallel to the caps, so dividing by dw would blow up. It is between them for
    // its whole length or not at all, which the origin alone decides.
    if (std::fabs(dw) < 1e-7f)
    {
        if (std::fabs(pw) > h) return false;
    }
    else
    {
        // Example: with h = 1, pw = -3 and dw = 1 the caps are crossed at t = 2 and t = 4. A
        // negative dw swaps the two, hence the min and max below.
        const float t0 = (-h - pw) / dw, t1 = (h - pw) / dw;
        fLow = std::fmax(fLow, std::fmin(t0, t1));
        fHigh = std::fmin(fHigh, std::fmax(t0, t1));
    }
    // Within the radius: the parts across the axis.
    const Vector3 pr = p - w * pw, dr = d - w * dw;
    // Coefficients of a*t*t + 2*b*t + c = 0. With the factor 2 kept out of b, the discriminant is
    // b*b - a*c and the roots are (-b -+ root) / a.
    const float a = dr.Dot(dr), b = pr.Dot(dr), c = pr.Dot(pr) - r * r;
    // The ray runs along the axis, so its distance from the axis never changes: a positive c means
    // it stays outside the radius.
    if (a < 1e-12f)
    {
        if (c > 0.0f) return false;
    }
    else
    {
        // Example: an origin 5 units from the axis, aimed straight at it, with radius 1 gives a =
        // 1, b = -5, c = 24 and a discriminant of 1, so the tube spans t = 4 to t = 6.
        const float fDisc = b * b - a * c;
        if (fDisc < 0.0f) return false;
        const float fRoot = std::sqrt(fDisc);
        fLow = std::fmax(fLow, (-b - fRoot) / a);
        fHigh = std::fmin(fHigh, (-b + fRoot) / a);
    }
    // An empty interval means the tube and the caps are crossed at separate times; a negative end
    // means the cylinder lies wholly behind the origin.
    if (fLow > fHigh || fHigh < 0.0f) return false;
    // For an origin inside the cylinder fLow is negative and the hit moves to t = 0. The pick then
    // drops it through its eye margin, while the tool handles, which ignore the distance, still
    // count it.
    const float t = std::fmax(fLow, 0.0f);
    if (t > fLength) return false;
    fOut = t * t;
    return true;
}

// Twice the tangent of the camera's field of view; 0 for an object that is
// no camera.
float ViewScale(const Object* pCamera)
{
    // A null camera gives 0 as well. Callers that multiply by the result test the camera first, or
    // their size would collapse to zero. A field value of pi/4 gives a scale of 2.
    const ObjectCameraAttributes* p =
        pCamera ? static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera)) : nullptr;
    return p ? 2.0f * std::tan(p->fFieldOfView) : 0.0f;
}

// The object must not be null; the callers test for that beforehand.
Vector3 GlobalPosition(const Object* pObject)
{
    return pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
}

// The object's global X, Y or Z axis (iAxis 0 to 2).
Vector3 GlobalAxis(const Object* pObject, uint32 iAxis)
{
    // An index above 1 falls through to Z, so callers must pass a tool axis of 1 to 3 minus one
    // and never the "all axes" value 4.
    const Transform& t = pObject->GetTransform();
    return iAxis == 0 ? t.GetXAxis(Transform::kSpaceGlobal)
                      : (iAxis == 1 ? t.GetYAxis(Transform::kSpaceGlobal) : t.GetZAxis(Transform::kSpaceGlobal));
}

// Five units along each ray from its origin: how far apart the two points
// are measures a scale or rotation drag.
float DragSpan(const Ray3& oFrom, const Ray3& oTo)
{
    // For rays from one origin that differ by a small angle the span is about five times that
    // angle: 0.1 radians gives roughly 0.5. The result has no sign, so each drag works out the
    // direction itself.
    const Vector3 a = oFrom.oOrigin + oFrom.GetDirection() * 5.0f;
    const Vector3 b = oTo.oOrigin + oTo.GetDirection() * 5.0f;
    return (a - b).GetLength();
}

// The cast is unchecked: the type bit asked for and the class cast to must stay a matching pair.
const ObjectShapeAttributes* ShapeOf(const Object* pObject)
{
    return static_cast<const ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
}

// A shape drawn from both sides is picked from both sides: from inside a
// tube the wall in view is its back.
bool IsPickedFromBothSides(const ObjectShapeAttributes* pShape)
{
    // One double-sided material is enough to make the whole shape pickable from behind. A shape
    // without a mesh instance skips the loop and answers false.
    const GFXMeshInstance* pInstance = pShape->GetMeshInstance();
    for (uint32 i = 0; pInstance && i < pInstance->GetMaterialCount(); i++)
    {
        // A material slot may be empty, so the pointer is tested before its flags are read.
        const GFXMaterial* m = pInstance->GetMaterial(i);
        if (m && (m->GetMaterialFlags() & GFXMaterial::kFlagDoubleSided)) return true;
    }
    return false;
}

// The nearest hit of the mouse ray on a shape's mesh, as the pick sees it;
// kept with the candidate so that the picked face needs no second search.
struct ShapeHit
{
    // Tells "not searched" apart from "searched and missed". ComputePickedObject runs the search
    // late when this is still false, and a miss is not searched again.
    bool bSearched = false;
    bool bHit = false;
    uint32 iSubset = 0;
    uint32 iFace = 0;
    float fDistance = 0.0f;

    // Overwrites the results of an earlier search. The subset, face and distance are to be read
    // only when bHit is true.
    void Search(const ObjectShapeAttributes* pShape, const Ray3& oRay)
    {
        bSearched = true;
        bHit = pShape->SearchNearestIntersectingMeshSubset(oRay, iSubset, &fDistance, &iFace,
                                                           !IsPickedFromBothSides(pShape));
    }
};

// The twelve edges of a frustum: the four of each end face, then the four
// joining them. False when three of its planes meet in no point.
bool ComputeFrustumEdges(const Frustum& oFrustum, Vector3 aEdges[12][2])
{
    const Plane* p = oFrustum.aPlanes;
    // The corners go round the frustum so that neighbours share a side plane: left-bottom and
    // right-bottom share the bottom, right-bottom and right-top the right. Another order would
    // join corners across a diagonal.
    const int aSides[4][2] = {{Frustum::kPlaneLeft, Frustum::kPlaneBottom},
                              {Frustum::kPlaneRight, Frustum::kPlaneBottom},
                              {Frustum::kPlaneRight, Frustum::kPlaneTop},
                              {Frustum::kPlaneLeft, Frustum::kPlaneTop}};
    Vector3 aNear[4], aFar[4];
    for (int i = 0; i < 4; i++)
    {
        // All corners are computed before an edge is written, so a failure leaves aEdges as it
        // was.
        if (!p[Frustum::kPlaneNear].ComputeIntersectionPoint(p[aSides[i][0]], p[aSides[i][1]], aNear[i]))
            return false;
        if (!p[Frustum::kPlaneFar].ComputeIntersectionPoint(p[aSides[i][0]], p[aSides[i][1]], aFar[i]))
            return false;
    }
    for (int i = 0; i < 4; i++)
    {
        // The last corner joins back to the first: i = 3 gives j = 0 and closes the ring.
        const int j = (i + 1) % 4;
        aEdges[i][0] = aNear[i];
        aEdges[i][1] = aNear[j];
        aEdges[4 + i][0] = aFar[i];
        aEdges[4 + i][1] = aFar[j];
        aEdges[8 + i][0] = aNear[i];
        aEdges[8 + i][1] = aFar[i];
    }
    return true;
}

// The tools act on the last selected object, or without one on the last
// selected road point.
const Object* ReferenceObject(const SceneEditionManager& m)
{
    return m.GetLastSelectedObject(SceneEditionManager::kAnyType, false);
}

// Refuses when there is no scene or no selected point. The position in vOut is to be used only
// after a true result.
bool ReferenceRoadPoint(const SceneEditionManager& m, Vector3& vOut)
{
    // A code that names no point (the terrain changed under the selection)
    // gives no reference.
    const uint32 iCode = m.GetLastSelectedTerrainRoadPoint();
    return m.GetScene() && iCode != SceneEditionManager::kNone && m.GetTerrainRoadPointPosition(iCode, vOut);
}

// The nearest hit (squared) of the mouse ray on the object's handles that
// the selection filter lets through, passing over hits within the eye
// margin; the largest float when none is hit. The mesh search of a shape
// goes to oShapeHit.
float ComputePickDistance(const SceneEditionManager& m, const Object* pObject, const Object* pCamera,
                          ShapeHit& oShapeHit)
{
    // Filter 0 admits every handle kind; another value narrows the test, so filter 3 leaves only
    // light handles and filter 6 only sensors. An object with several attribute kinds is tested
    // for each admitted one and the nearest hit wins.
    const Ray3& r = m.GetMouseRay();
    const uint32 iType = pObject->GetType();
    const uint32 f = m.GetSelectionFilter();
    const Vector3 P = GlobalPosition(pObject);
    float fNearest = Math::kMaxFloat;
    // Each test that hits beyond the eye margin may give the nearest hit.
    auto Take = [&](bool bHit, float d) {
        // The margin is a squared distance: 0.0025 stands for 0.05 units from the ray's origin. A
        // hit at or within it is skipped without hiding a farther hit on another handle.
        if (bHit && d > kMinPickDistance && d < fNearest) fNearest = d;
    };
    // The intersection runs in its own statement because it fills d. Inside the call to Take, C++
    // would not fix whether d is read before or after it is written.
    auto TakeSphere = [&](const Sphere& o) {
        float d = 0.0f;
        const bool bHit = r.Intersect(o, d);
        Take(bHit, d);
    };
    auto TakeCylinder = [&](const Cylinder& o) {
        float d = 0.0f;
        const bool bHit = IntersectCylinderSegment(r, o, d);
        Take(bHit, d);
    };

    if ((iType & Object::kTypeShape) && (f == 0 || f == 5 || f == 10 || f == 12 || f == 13 || f == 14))
    {
        // This runs only when the filter admits shapes. Otherwise oShapeHit stays unsearched, and
        // ComputePickedObject makes up for it if the object is picked through another handle.
        oShapeHit.Search(ShapeOf(pObject), r);
        Take(oShapeHit.bHit, oShapeHit.fDistance);
    }
    if ((iType & Object::kTypeLight) && (f == 0 || f == 3))
    {
        const ObjectLightAttributes* pLight =
            static_cast<const ObjectLightAttributes*>(pObject->GetAttributes(Object::kTypeLight));
        // A point light is a sphere of radius 0.2 at its position, a directional light a cylinder
        // reaching from there against its Z axis. Other light types add no handle of their own.
        if (pLight->GetType() == GFXLight::kTypePoint)
            TakeSphere(Sphere(P, 0.2f));
        else if (pLight->GetType() == GFXLight::kTypeDirectional)
            TakeCylinder(Cylinder(P, P - GlobalAxis(pObject, 2), 0.2f));
    }
    if ((iType & Object::kTypeSensor) && (f == 0 || f == 6))
    {
        const ObjectSensorAttributes* pSensors =
            static_cast<const ObjectSensorAttributes*>(pObject->GetAttributes(Object::kTypeSensor));
        // One object can carry several sensors, and each adds its own handle to the same
        // nearest-hit search.
        for (uint32 i = 0; i < pSensors->GetSensorCount(); i++)
        {
            // The cast to an integer lets the cylinder constant defined above stand as a case
            // beside the named shape types.
            switch ((uint8)pSensors->GetSensorShapeTypeAt(i))
            {
            case kObjectSensorShapeTypeSphere: TakeSphere(pSensors->GetSensorSphereAt(i)); break;
            case kObjectSensorShapeTypeBox:
            {
                // The ray in the object's frame, against the box there.
                const Quaternion q = pObject->GetTransform().GetRotation(Transform::kSpaceGlobal);
                // The ray is only shifted and rotated, which keeps lengths, so the distance found
                // here compares directly with the ones found in world space. Scaling the ray as
                // well would break that; the box brings the scale instead.
                Ray3 oLocal;
                oLocal.oOrigin = q.TransformVector(r.oOrigin - P);
                oLocal.oEnd = q.TransformVector(r.oEnd - P);
                float d = 0.0f;
                const bool bHit = oLocal.Intersect(pSensors->GetSensorLocalBoxScaledAt(i), d);
                Take(bHit, d);
                break;
            }
            case kSensorShapeCylinder: TakeCylinder(pSensors->GetSensorCylinderAt(i)); break;
            default: break;
            }
        }
    }
    // Groups get a small fixed sphere at their position, independent of how far the camera is.
    if ((iType & Object::kTypeGroup) && (f == 0 || f == 2)) TakeSphere(Sphere(P, 0.1f));
    // The handles of objects without attributes and of sound sources grow
    // with the eye distance, so they need the active camera.
    if ((iType & kAttributeTypeMask) == 0 && f == 0 && pCamera)
        TakeSphere(Sphere(pObject->GetBoundingBox().GetCenter(),
                          std::fmax(kMinPickRadius, pCamera->DistTo(P) * kBareObjectPickFactor * ViewScale(pCamera))));
    // The radius follows the distance to the object's position, but the sphere sits at the centre
    // of its bounding box. Without an active camera there is no size to give it and the handle is
    // left out.
    if ((iType & Object::kTypeSfx) && (f == 0 || f == 4) && pCamera)
        TakeSphere(
            Sphere(pObject->GetBoundingBox().GetCenter(), std::fmax(kMinPickRadius, pCamera->DistTo(P) * kSfxPickFactor)));
    // The active camera never gets this far: ComputePickedObject skips it, since the eye would sit
    // inside its own sphere.
    if ((iType & Object::kTypeCamera) && (f == 0 || f == 1)) TakeSphere(Sphere(P, 0.5f));
    // A projector is picked by the outline of its frustum: twelve cylinders of radius 0.1. A ray
    // through the open space between the edges misses, and a frustum without proper corners has no
    // handle.
    if ((iType & Object::kTypeProjector) && (f == 0 || f > 14))
    {
        const ObjectProjectorAttributes* pProjector =
            static_cast<const ObjectProjectorAttributes*>(pObject->GetAttributes(Object::kTypeProjector));
        Vector3 aEdges[12][2];
        if (ComputeFrustumEdges(pProjector->GetFrustum(), aEdges))
            for (const Vector3* e : aEdges) TakeCylinder(Cylinder(e[0], e[1], 0.1f));
    }
    // The largest float fails the caller's "nearer than" test, so an object without a hit can
    // never become the candidate.
    return fNearest;
}

} // namespace

//------------------------------------------------------------------------------
// Mouse rays and tool state
//------------------------------------------------------------------------------
void SceneEditionManager::SetMouseRay(const Ray3& oRay)
{
    // The old ray has to be saved before it is overwritten, or both would be equal and a drag
    // between them would be zero. Neither the tool axis nor the pick is updated here; those are
    // separate calls.
    oPreviousMouseRay = oMouseRay;
    oMouseRay = oRay;
}

const Ray3& SceneEditionManager::GetMouseRay() const
{
    return oMouseRay;
}

const Ray3& SceneEditionManager::GetPreviousMouseRay() const
{
    return oPreviousMouseRay;
}

void SceneEditionManager::SetToolMode(ToolMode e)
{
    // The order matters: the axis search reads the mode and then checks what it found against the
    // constraints, so both must be current. The tool scale is not refreshed; the value last
    // computed is used.
    eToolMode = e;
    ComputeToolConstraints();
    ComputeToolSelectedAxis();
}

SceneEditionManager::ToolMode SceneEditionManager::GetToolMode() const
{
    return eToolMode;
}

void SceneEditionManager::SetToolOption(ToolOption e)
{
    // The option chooses between world and object axes for the handles, and gravity rules out Y
    // for translation, so the axis under the mouse has to be found again.
    eToolOption = e;
    ComputeToolConstraints();
    ComputeToolSelectedAxis();
}

SceneEditionManager::ToolOption SceneEditionManager::GetToolOption() const
{
    return eToolOption;
}

uint8 SceneEditionManager::GetToolSelectedAxis() const
{
    return iToolSelectedAxis;
}

float SceneEditionManager::GetToolScale() const
{
    return fToolScale;
}

void SceneEditionManager::SetToolDisabled(bool b)
{
    // The flag makes IsAxisEnabled answer false for every axis. The search for the axis under the
    // mouse does not look at it.
    bToolDisabled = b;
}

bool SceneEditionManager::IsToolDisabled() const
{
    return bToolDisabled;
}

void SceneEditionManager::StartToolUsage()
{
    // From here on IsAxisEnabled narrows to the axis being dragged. The axis itself is not locked:
    // another call of ComputeToolSelectedAxis still replaces it.
    bToolInUse = true;
}

void SceneEditionManager::StopToolUsage()
{
    bToolInUse = false;
}

bool SceneEditionManager::IsToolInUse() const
{
    return bToolInUse;
}

void SceneEditionManager::SetTranslationToolAxisMode(TranslationToolAxisMode e)
{
    // Unlike the mode and the option, this does not search the axis again. Translation drags use
    // the new axes at once, the handles at the next axis search.
    eTranslationToolAxisMode = e;
}

SceneEditionManager::TranslationToolAxisMode SceneEditionManager::GetTranslationToolAxisMode() const
{
    return eTranslationToolAxisMode;
}

void SceneEditionManager::SetTranslationToolSnapMode(TranslationToolSnapMode e)
{
    // The drag computations below do not read this mode; the moves they return are not snapped.
    eTranslationToolSnapMode = e;
}

SceneEditionManager::TranslationToolSnapMode SceneEditionManager::GetTranslationToolSnapMode() const
{
    return eTranslationToolSnapMode;
}

//------------------------------------------------------------------------------
// Axis constraints: translation X, Y, Z, rotation X, Y, Z, scale X, Y, Z
//------------------------------------------------------------------------------
void SceneEditionManager::ResetToolConstraints(bool bValue)
{
    for (bool& b : aAxisConstraints) b = bValue;
}

// This only takes permissions away. Called for one object after another it leaves what all of them
// allow, provided ResetToolConstraints(true) ran first. Example: a mask of 0x1FD lacks bit 1 and
// bars translation along Y for the whole selection.
void SceneEditionManager::UpdateToolConstraints(Object* pObject)
{
    const ObjectEditionData* pEdition = pObject ? pObject->GetEditionData() : nullptr;
    // An object without edition data sets no limits, so the constraints stay as they are.
    if (!pEdition) return;
    const uint16 iMask = pEdition->GetToolConstraints();
    for (uint32 i = 0; i < kAxisConstraintCount; i++)
        if (!(iMask & (1u << i))) aAxisConstraints[i] = false;
}

void SceneEditionManager::ComputeToolConstraints()
{
    // Without a scene both special cases below are passed over and the masks of the selected
    // objects decide alone.
    const SceneEditionManager* pManager = pScene ? pScene->GetEditionManager() : nullptr;
    if (pManager)
    {
        const Object* pMain = pManager->GetMainObject();
        if (pMain && pMain->GetEditionData() && pManager->IsObjectSelected(pMain))
        {
            // Entries 0 to 5 are translation and rotation, those from 6 on are scale: while the
            // main object is selected it can be scaled but neither moved nor turned.
            for (uint32 i = 0; i < kAxisConstraintCount; i++) aAxisConstraints[i] = i >= 6;
            return;
        }
        // A selection that is exactly one group has every axis free; the masks of the objects in
        // it are not consulted.
        if (pManager->IsSelectionMatchingPattern(kSelectionPatternSingleGroup))
        {
            ResetToolConstraints(true);
            return;
        }
    }
    ResetToolConstraints(true);
    // With nothing selected the loop does nothing and every axis stays allowed, which is what a
    // selected road point relies on.
    for (uint32 i = 0; i < aSelectedObjects.GetCount(); i++) UpdateToolConstraints(aSelectedObjects[i]);
}

bool SceneEditionManager::IsAxisEnabled(uint8 iAxis) const
{
    // The question is put for X, Y or Z (1 to 3). The value 4, all axes at once, is a selection
    // state and not an axis that can be asked for.
    if (bToolDisabled || iAxis < 1 || iAxis > 3) return false;
    uint32 iFirst = 0;
    switch (eToolMode)
    {
    case kToolModeTranslation: iFirst = 0; break;
    case kToolModeRotation: iFirst = 3; break;
    case kToolModeScale: iFirst = 6; break;
    default: return false;
    }
    // Example: rotation about Y is 3 + 2 - 1 = entry 4.
    if (!aAxisConstraints[iFirst + iAxis - 1]) return false;
    if (!bToolInUse) return true;
    // During a drag only the held axis stays enabled, except for uniform scaling (4), where all
    // three count as held.
    return iToolSelectedAxis == iAxis || (eToolMode == kToolModeScale && iToolSelectedAxis == 4);
}

//------------------------------------------------------------------------------
// Tool scale and the axis under the mouse
//------------------------------------------------------------------------------
void SceneEditionManager::ComputeToolScale()
{
    // The handles must look equally large at any distance, so their size grows with it. Example: a
    // reference 16 units away gives 16 * 0.125 = 2, and a camera with view scale 2 makes it 2 *
    // 1.5 * 2 = 6.
    fToolScale = 1.0f;
    if (eToolMode != kToolModeNone)
    {
        Vector3 vReference;
        bool bReference = false;
        if (const Object* pObject = ReferenceObject(*this))
        {
            vReference = GlobalPosition(pObject);
            bReference = true;
        }
        else
        {
            bReference = ReferenceRoadPoint(*this, vReference);
        }
        // The distance is measured from the mouse ray's origin, so SetMouseRay has to come before
        // this. Without a reference the factor stays at 1.
        if (bReference) fToolScale = oMouseRay.oOrigin.DistTo(vReference) * 0.125f;
    }
    // Without an active camera the factor is left out altogether; multiplying by the view scale of
    // no camera would give a tool of size 0.
    if (const Object* pCamera = pScene ? pScene->GetActiveCamera() : nullptr)
        fToolScale *= 1.5f * ViewScale(pCamera);
}

void SceneEditionManager::ComputeToolAxisOnMouseRay()
{
    // The scale comes first because the axis search uses it for the length and thickness of the
    // handles.
    ComputeToolScale();
    ComputeToolSelectedAxis();
}

void SceneEditionManager::ComputeToolSelectedAxis()
{
    // The result is 0 for none, 1 to 3 for X, Y and Z, and 4 for all at once. Clearing it first
    // means that each path that finds nothing ends with 0.
    iToolSelectedAxis = 0;
    const float S = fToolScale;
    const Object* pObject = ReferenceObject(*this);
    const bool bToolMode =
        eToolMode == kToolModeTranslation || eToolMode == kToolModeRotation || eToolMode == kToolModeScale;
    // The handles: a cylinder along each axis vector from the reference point.
    auto TryAxes = [&](const Vector3& P, const Vector3 aAxes[3]) {
        // The first axis hit in the order X, Y, Z wins, not the nearest one; the distance d is not
        // compared.
        for (uint8 i = 0; i < 3; i++)
        {
            float d = 0.0f;
            if (IntersectCylinderSegment(oMouseRay, Cylinder(P, P + aAxes[i], 0.1f * S), d))
            {
                iToolSelectedAxis = (uint8)(i + 1);
                return;
            }
        }
    };
    Vector3 P;
    if (IsDegenerate(oMouseRay))
    {
        // No direction: no handle lies under it.
    }
    else if (pObject)
    {
        P = GlobalPosition(pObject);
        // The handles are S long from the reference point, so a ray that misses the sphere of
        // radius S is not tested against them.
        if (bToolMode && oMouseRay.Intersect(Sphere(P, S)))
        {
            // Gravity uses world axes in every mode, because its drag moves along world X and Z.
            // Otherwise world axes apply only to translation in the world axis mode.
            const bool bWorld = eToolOption == kToolOptionGravity ||
                                (eToolMode == kToolModeTranslation && eTranslationToolAxisMode == kTranslationAxesWorld);
            Vector3 aAxes[3];
            for (uint32 i = 0; i < 3; i++) aAxes[i] = (bWorld ? kWorldAxes[i] : GlobalAxis(pObject, i)) * S;
            // The ball at the centre covers the inner ends of all three handles. It is tested
            // first, or one of the axes would be taken there and uniform scaling could hardly be
            // reached.
            if (eToolMode == kToolModeScale && oMouseRay.Intersect(Sphere(P, 0.175f * S)))
                iToolSelectedAxis = 4;
            else
                TryAxes(P, aAxes);
        }
    }
    else if (ReferenceRoadPoint(*this, P))
    {
        // A road point can only be moved: it has no rotation or scale, and with no axes of its own
        // it takes those of the world.
        if (eToolMode == kToolModeTranslation && oMouseRay.Intersect(Sphere(P, S)))
        {
            const Vector3 aAxes[3] = {kWorldAxes[0] * S, kWorldAxes[1] * S, kWorldAxes[2] * S};
            TryAxes(P, aAxes);
        }
    }

    // The axis found must be one the constraints allow.
    const bool* c = aAxisConstraints;
    // A reference to the member, so setting it to 0 or 4 below changes the selected axis itself.
    uint8& a = iToolSelectedAxis;
    switch (eToolMode)
    {
    case kToolModeTranslation:
        // Gravity bars Y because the height then comes from the drop in ComputeGravityVector and
        // not from the mouse.
        if ((a == 1 && !c[0]) || (a == 2 && (!c[1] || eToolOption == kToolOptionGravity)) || (a == 3 && !c[2]) ||
            (a == 4 && !(c[0] && c[1] && c[2])))
            a = 0;
        break;
    case kToolModeRotation:
        // Rotation entries start at 3, so axis 3 is checked at 3 + 3 - 1 = 5.
        if ((a >= 1 && a <= 3 && !c[3 + a - 1]) || (a == 4 && !(c[3] && c[4] && c[5]))) a = 0;
        break;
    case kToolModeScale:
    {
        const ObjectEditionData* pEdition = pObject ? pObject->GetEditionData() : nullptr;
        // This conversion has to come before the check below: a hit on any handle becomes a
        // uniform scale, which then needs all three scale entries and not just the one that was
        // hit.
        if (pEdition && (pEdition->GetToolConstraints() & kUniformScaleConstraint) && a != 0) a = 4;
        if ((a >= 1 && a <= 3 && !c[6 + a - 1]) || (a == 4 && !(c[6] && c[7] && c[8]))) a = 0;
        break;
    }
    default: break;
    }
}

//------------------------------------------------------------------------------
// Drags: from one mouse ray to the next
//------------------------------------------------------------------------------
Vector3 SceneEditionManager::ComputeTranslationVector(const Ray3& oFrom, const Ray3& oTo) const
{
    const Vector3 vZero(0, 0, 0);
    const uint8 a = iToolSelectedAxis;
    // The tests also guard the division by the ray's length further down. An axis of 4 moves
    // nothing here.
    if (a == 0 || a > 3 || IsDegenerate(oFrom) || IsDegenerate(oTo)) return vZero;
    Vector3 P, D;
    if (const Object* pObject = ReferenceObject(*this))
    {
        P = GlobalPosition(pObject);
        // The axis must be the one the handle was drawn along, or the object would slide off in a
        // direction the user did not grab.
        D = eTranslationToolAxisMode == kTranslationAxesObject ? GlobalAxis(pObject, a - 1u) : kWorldAxes[a - 1];
    }
    else if (ReferenceRoadPoint(*this, P))
    {
        D = kWorldAxes[a - 1];
    }
    else
    {
        return vZero;
    }
    // The ray end's movement, carried from the ray's length to the
    // reference point's distance.
    const Vector3 vMove = oTo.oEnd - oFrom.oEnd;
    // By similar triangles: with a ray 100 units long and the reference 20 units away, an end that
    // moves by 5 gives a move of 5 * 20 / 100 = 1 unit. The whole movement counts, not just its
    // part along the axis.
    float m = vMove.GetLength() * (oFrom.oOrigin - P).GetLength() / (oFrom.oOrigin - oFrom.oEnd).GetLength();
    // The axis settles the sign only: dragging against it moves the object backwards.
    if (D.Dot(vMove) < 0.0f) m = -m;
    return D * m;
}

Vector3 SceneEditionManager::ComputeScaleVector(const Ray3& oFrom, const Ray3& oTo, const Vector3& vUniformAxis) const
{
    Vector3 vScale(1, 1, 1);
    const uint8 a = iToolSelectedAxis;
    const Object* pObject = ReferenceObject(*this);
    // Scaling needs an object; a selected road point does not count as a reference here. The
    // neutral answer is a factor of 1 on each axis, not 0.
    if (!pObject || a == 0 || a > 4 || IsDegenerate(oFrom) || IsDegenerate(oTo)) return vScale;
    // The caller's vector is used only for uniform scaling, where no single axis can say which
    // mouse direction means growing.
    const Vector3 D = a == 4 ? vUniformAxis : GlobalAxis(pObject, a - 1u);
    float t = DragSpan(oFrom, oTo);
    if (D.Dot(oTo.oEnd - oFrom.oEnd) < 0.0f) t = -t;
    if (a == 4)
    {
        // The uniform factor never falls below 0.1.
        if (t < -0.9f) t = -0.9f;
        vScale += Vector3(t, t, t);
    }
    else
    {
        // The factor is relative to the current size: a span of 0.5 on Y gives (1, 1.5, 1) and
        // leaves the other axes alone.
        vScale[a - 1] += t;
    }
    return vScale;
}

Quaternion SceneEditionManager::ComputeRotationQuaternion(const Ray3& oFrom, const Ray3& oTo, const Vector3&) const
{
    const uint8 a = iToolSelectedAxis;
    const Object* pObject = ReferenceObject(*this);
    // The rotation tool never selects all three axes at once.
    if (!pObject || a == 0 || a > 3 || IsDegenerate(oFrom) || IsDegenerate(oTo)) return Quaternion();
    // The global axis is used only to find the sense of the turn. The quaternion itself is built
    // about the plain unit axis of the same number.
    const Vector3 G = GlobalAxis(pObject, a - 1u);
    float fAngle = DragSpan(oFrom, oTo);
    // The cross product lies across both the view and the axis, so it tells the two drag
    // directions apart. Example: looking along +Z with the Y axis it is -X, so a drag towards -X
    // gives a negative angle and one towards +X a positive angle.
    if (oFrom.GetDirection().Cross(G).Dot(oTo.oEnd - oFrom.oEnd) > 0.0f) fAngle = -fAngle;
    Quaternion q;
    q.SetAxisAngle(kWorldAxes[a - 1], fAngle);
    return q;
}

Vector3 SceneEditionManager::ComputeGravityVector(const Ray3& oFrom, const Ray3& oTo) const
{
    Vector3 v(0, 0, 0);
    const uint8 a = iToolSelectedAxis;
    const Object* pObject = ReferenceObject(*this);
    // Axis 4 is accepted here, unlike in the other moves: it slides along X and Z together.
    if (!pObject || a == 0 || IsDegenerate(oFrom) || IsDegenerate(oTo)) return v;
    const Vector3 P = GlobalPosition(pObject);
    // The same ratio as in the translation drag: it carries a movement at the ray's end back to
    // the object's distance.
    const float k = (oFrom.oOrigin - P).GetLength() / (oFrom.oOrigin - oFrom.oEnd).GetLength();
    // Axis 2 matches neither line, so the object stays in place sideways and is only dropped.
    if (a == 1 || a == 4) v.x = (oTo.oEnd.x - oFrom.oEnd.x) * k;
    if (a == 3 || a == 4) v.z = (oTo.oEnd.z - oFrom.oEnd.z) * k;
    // Without a scene there is no ground to look for; the sideways move alone is returned.
    if (!pScene) return v;

    // Straight down through the leaf sector that holds the object, or from
    // high above to below the ground outside every sector.
    float fTop = kDropTop, fLength = kDropLength;
    if (const SceneSectorManager* pSectors = pScene->GetSectorManager())
    {
        // The sector is looked up at the position before the move, while the drop ray stands over
        // the position after it.
        const uint32 iSector = pSectors->FindSector(P);
        if (const SceneSectorManager::Sector* pSector =
                iSector == SceneSectorManager::kNoSector ? nullptr : pSectors->GetSectorAt(iSector))
        {
            // The ray runs exactly from the top to the bottom of the sector's box, so ground in a
            // storey above or below is not found.
            fTop = pSector->oBox.oMax.y;
            fLength = pSector->oBox.oMax.y - pSector->oBox.oMin.y;
        }
    }
    Ray3 oDrop;
    oDrop.oOrigin = Vector3(P.x + v.x, fTop, P.z + v.z);
    oDrop.oEnd = Vector3(P.x + v.x, fTop - fLength, P.z + v.z);

    // The nearest ground below: another shape, or the terrain.
    bool bHit = false;
    float fNearest = Math::kMaxFloat;
    Array<Object*> aShapes;
    pScene->SearchAllObjects(Object::kTypeShape, aShapes);
    for (uint32 i = 0; i < aShapes.GetCount(); i++)
    {
        const Object* p = aShapes[i];
        // The object itself, the rest of the selection and the object's descendants move along
        // with it. If they counted as ground, the object would come to rest on its own parts.
        if (!p || p == pObject || IsObjectSelected(p) || pObject->IsAncestorOf(p)) continue;
        uint32 iSubset = 0;
        float d = Math::kMaxFloat;
        // Here fNearest holds plain lengths, not squared ones, because it is subtracted from a
        // height below. Each squared distance therefore goes through the root before it is
        // compared.
        if (ShapeOf(p)->SearchNearestIntersectingMeshSubset(oDrop, iSubset, &d, nullptr) && std::sqrt(d) < fNearest)
        {
            fNearest = std::sqrt(d);
            bHit = true;
        }
    }
    float d = Math::kMaxFloat;
    // The terrain wins only when it lies nearer than every shape found, so an object dropped over
    // a table lands on the table.
    if (const Terrain* pTerrain = pScene->GetTerrain())
        if (pTerrain->SearchNearestActiveNodeIntersection(oDrop, &d) && std::sqrt(d) < fNearest)
        {
            fNearest = std::sqrt(d);
            bHit = true;
        }
    // With nothing below, the height stays unchanged and only the sideways move is returned.
    if (!bHit) return v;

    // Example: a drop from 250 that hits after 240 units puts the ground at height 10.
    const float fGround = fTop - fNearest;
    const ObjectShapeAttributes* pShape = ShapeOf(pObject);
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    if (pMesh)
    {
        // The object's bottom on the ground.
        Vector3 vLow = pMesh->GetBoundingBox().oMin, vHigh = pMesh->GetBoundingBox().oMax;
        // The corners are converted in place. Rotation may turn the box over, so the lower corner
        // can end up above the other; the absolute difference below allows for that.
        pObject->GetTransform().LocalToGlobal(vLow, true, true, true, true);
        pObject->GetTransform().LocalToGlobal(vHigh, true, true, true, true);
        const float fHalfHeight = std::fabs(vHigh.y - vLow.y) * 0.5f;
        // Puts the centre half a height above the ground. Example: ground at 10, half height 1 and
        // centre at 14 give 10 + 1 - 14 = -3, a move down by 3.
        v.y = fGround + fHalfHeight - pObject->GetBoundingBox().GetCenter().y;
    }
    else
    {
        // Without a mesh there is no bottom to rest on, so the object's position itself goes to
        // the ground.
        v.y = fGround - P.y;
    }
    return v;
}

//------------------------------------------------------------------------------
// The pick under the mouse
//------------------------------------------------------------------------------
void SceneEditionManager::ComputePickedObject()
{
    Object* pCandidate = nullptr;
    ShapeHit oCandidateShapeHit;
    float fNearest = Math::kMaxFloat;
    bool bHit = false;
    // Reset up front, so a chunk from an earlier pick does not survive when an object is in front
    // or nothing is hit.
    iPickedTerrainChunk = kNone;
    const bool bUsable = pScene && !IsDegenerate(oMouseRay);
    Object* pCamera = pScene ? pScene->GetActiveCamera() : nullptr;
    const Vector3 vDirection = oMouseRay.GetDirection();

    if (bUsable)
    {
        Array<Object*> aListed;
        // The scene gives the objects that may be under the ray; the exact test against their
        // handles follows for each.
        pScene->SearchCollidingObjects(kAnyType, oMouseRay, aListed);
        for (uint32 i = 0; i < aListed.GetCount(); i++)
        {
            Object* p = aListed[i];
            // What the user cannot see or may not change is not picked: hidden or filtered-out
            // objects, the camera being looked through, and objects on a frozen layer.
            if (!p || !TestObjectVisibility(p) || p == pCamera || GetLayerFreeze(GetObjectLayer(p))) continue;
            ShapeHit oShapeHit;
            const float d = ComputePickDistance(*this, p, pCamera, oShapeHit);
            // The comparison is strict, so of two equally near objects the one listed first is
            // kept.
            if (d < fNearest)
            {
                fNearest = d;
                pCandidate = p;
                // The mesh result travels with its object; keeping the one last searched would
                // pair the picked object with another shape's face.
                oCandidateShapeHit = oShapeHit;
                bHit = true;
            }
        }
        float d = Math::kMaxFloat;
        const Terrain* pTerrain = pScene->GetTerrain();
        // The terrain competes on the same squared distances and under the same eye margin. On a
        // tie the object stays picked.
        if (pTerrain && pTerrain->SearchNearestActiveNodeIntersection(oMouseRay, &d) && d > kMinPickDistance &&
            d < fNearest)
        {
            // The terrain lies in front, so no object is picked. The shape hit left over from the
            // former candidate is not used, because its use below needs a picked object.
            pCandidate = nullptr;
            fNearest = d;
            bHit = true;
            uint32 iChunk = kNone;
            if (pTerrain->GetNearestChunk(iChunk, oMouseRay.oOrigin + vDirection * std::sqrt(d)))
                iPickedTerrainChunk = iChunk;
        }
    }
    pPickedObject = pCandidate;

    if (bHit)
    {
        // The stored distance is squared: 25 means a point 5 units along the ray. When there is
        // neither a hit nor a usable ray with a camera, the previous point is kept.
        vPickedPoint = oMouseRay.oOrigin + vDirection * std::sqrt(fNearest);
    }
    else if (bUsable && pCamera)
    {
        // The ground plane inside the grid's square, or a point ahead.
        const Vector3 vEye = GlobalPosition(pCamera);
        // The cell count applies to each side of the origin: 10 cells of size 2 reach from -20 to
        // 20.
        const float fHalfSide = (float)iGridCellCount * fGridCellSize;
        float d = 0.0f;
        Vector3 vGround;
        bool bGround = oMouseRay.Intersect(Plane(Vector3(0, 1, 0), Vector3(0, 0, 0)), d, false);
        if (bGround)
        {
            vGround = vEye + vDirection * std::sqrt(d);
            // Removes the rounding error of the computed point, so that it lies exactly on the
            // ground plane.
            vGround.y = 0.0f;
            bGround = std::fabs(vGround.x) <= fHalfSide && std::fabs(vGround.z) <= fHalfSide;
        }
        // A ray that misses the ground, or meets it outside the grid, gives a point 20 units
        // ahead, so the picked point stays within reach even when looking at the sky.
        vPickedPoint = bGround ? vGround : vEye + vDirection * kFallbackPickDistance;
    }

    // The subset and face of the picked shape, from its mesh search unless
    // the selection filter passed that search over.
    pPickedMaterial = nullptr;
    iPickedMeshSubset = kNone;
    const ObjectShapeAttributes* pShape =
        pPickedObject && pPickedObject->HasAttributes(Object::kTypeShape) ? ShapeOf(pPickedObject) : nullptr;
    if (pShape && !oCandidateShapeHit.bSearched) oCandidateShapeHit.Search(pShape, oMouseRay);
    if (pShape && oCandidateShapeHit.bHit)
    {
        iPickedMeshSubset = oCandidateShapeHit.iSubset;
        // The face is written only together with a subset, so it means something only while the
        // picked subset is not kNone.
        iPickedMeshFace = oCandidateShapeHit.iFace;
        const GFXMeshInstance* pInstance = pShape->GetMeshInstance();
        // The mesh may have more subsets than the instance has materials; such a subset is still
        // reported, with a null material.
        if (pInstance && iPickedMeshSubset < pInstance->GetMaterialCount())
            pPickedMaterial = pInstance->GetMaterial(iPickedMeshSubset);
    }
}

Object* SceneEditionManager::GetPickedObject() const
{
    return pPickedObject;
}

const Vector3& SceneEditionManager::GetPickedPoint() const
{
    return vPickedPoint;
}

GFXMaterial* SceneEditionManager::GetPickedMaterial() const
{
    return pPickedMaterial;
}

uint32 SceneEditionManager::GetPickedMeshSubset() const
{
    return iPickedMeshSubset;
}

uint32 SceneEditionManager::GetPickedMeshFace() const
{
    return iPickedMeshFace;
}

uint32 SceneEditionManager::GetPickedTerrainChunk() const
{
    return iPickedTerrainChunk;
}

uint32 SceneEditionManager::GetPickedTerrainRoadPoint() const
{
    // ComputePickedObject does not set this value, so it does not follow from the pick under the
    // mouse.
    return iPickedTerrainRoadPoint;
}

void* SceneEditionManager::GetPickedParticleSystem() const
{
    return pPickedParticleSystem;
}

bool SceneEditionManager::SearchCollidingObjectsInFrustum(uint32 iTypeFilter, const Ray3& oRay,
                                                          Array<Object*>& aOut) const
{
    // Passes the scene's result on unfiltered: visibility, frozen layers and the active camera are
    // not considered, unlike in the pick. Without a scene the answer is false and aOut is left
    // alone.
    return pScene && pScene->SearchCollidingObjects(iTypeFilter, oRay, aOut);
}

//------------------------------------------------------------------------------
// Display filters
//------------------------------------------------------------------------------
void SceneEditionManager::SetDisplayFilter(uint32 iBits)
{
    iDisplayFilter = iBits;
}

uint32 SceneEditionManager::GetDisplayFilter() const
{
    return iDisplayFilter;
}

void SceneEditionManager::AddDisplayFilter(uint32 iBits)
{
    iDisplayFilter |= iBits;
}

void SceneEditionManager::RemoveDisplayFilter(uint32 iBits)
{
    iDisplayFilter &= ~iBits;
}

bool SceneEditionManager::TestDisplayFilter(uint32 iBits) const
{
    // One common bit is enough: testing 0x6 against a filter of 0x2 is true. Testing 0 is always
    // false.
    return (iDisplayFilter & iBits) != 0;
}

void SceneEditionManager::SetDisplayFilterString(const String& s)
{
    const uint32 n = s.GetCharCount();
    // The same text keeps the existing word list. Lengths are compared first, so memcmp reads
    // within both buffers, and for two empty strings it is not called at all.
    if (n == sDisplayFilterString.GetCharCount() &&
        (n == 0 || std::memcmp(s.GetBuffer(), sDisplayFilterString.GetBuffer(), n) == 0))
        return;
    sDisplayFilterString = s;
    aDisplayFilterWords.RemoveAll(false);
    // The words between spaces, in order.
    const char* p = s.GetBuffer();
    uint32 iStart = 0;
    // The loop runs one step past the last character so that a word at the end is closed too; i <
    // n is tested first, so p[n] is not read.
    for (uint32 i = 0; i <= n; i++)
    {
        if (i < n && p[i] != ' ') continue;
        // Skips the empty words that leading, trailing or doubled spaces would give. Example: "ab
        // cd" adds characters 0 to 1 at i = 2, nothing at i = 3, and characters 4 to 5 at i = 6.
        if (i > iStart)
        {
            String sWord;
            sWord.SetData(i - iStart, p + iStart);
            aDisplayFilterWords.Add(sWord);
        }
        iStart = i + 1;
    }
}

const String& SceneEditionManager::GetDisplayFilterString() const
{
    return sDisplayFilterString;
}

bool SceneEditionManager::TestObjectDisplayFilterString(const Object* pObject) const
{
    const ObjectEditionData* pEdition = pObject ? pObject->GetEditionData() : nullptr;
    // Without a filter text, or without edition data to take a name from, there is nothing to
    // compare and the object passes.
    if (sDisplayFilterString.IsEmpty() || !pEdition) return true;
    // One matching word is enough; the words are alternatives, not conditions that must all hold.
    // A text of spaces alone yields no words and so matches no name.
    for (uint32 i = 0; i < aDisplayFilterWords.GetCount(); i++)
        if (pEdition->GetName().FindFirst(aDisplayFilterWords[i].GetBuffer(), 0, String::kNoPosition, false, false) >=
            0)
            return true;
    return false;
}

bool SceneEditionManager::TestObjectVisibility(const Object* pObject) const
{
    // The object's own flag is tested here and its parent is asked separately, so a visible child
    // under a hidden parent counts as hidden.
    if (!pObject || !pObject->HasFlags(Object::kFlagVisible)) return false;
    if (const Object* pParent = pObject->GetParent())
        if (!pParent->IsVisible()) return false;
    if (!TestObjectDisplayFilterString(pObject)) return false;
    // Each attribute kind has the display bit one above its type bit.
    const uint32 iType = pObject->GetType() & kAttributeTypeMask;
    // Shifting the filter down lines the two masks up: an object of type bit 0x4 is shown by
    // display bit 0x8. With several attribute kinds one displayed kind is enough.
    if (iType & (iDisplayFilter >> 1)) return true;
    // An object without attributes has no type bit to match, so a display bit of its own decides.
    return iType == 0 && (iDisplayFilter & kDisplayObjectsWithoutAttributes) != 0;
}

//------------------------------------------------------------------------------
// Measure, paint, rectangle, grid and info box
//------------------------------------------------------------------------------
void SceneEditionManager::SetMeasureMode(MeasureMode e)
{
    eMeasureMode = e;
}

SceneEditionManager::MeasureMode SceneEditionManager::GetMeasureMode() const
{
    return eMeasureMode;
}

void SceneEditionManager::SetMeasureDistanceStart(const Vector3& v)
{
    vMeasureDistanceStart = v;
}

const Vector3& SceneEditionManager::GetMeasureDistanceStart() const
{
    return vMeasureDistanceStart;
}

void SceneEditionManager::SetMeasureDistanceEnd(const Vector3& v)
{
    vMeasureDistanceEnd = v;
}

const Vector3& SceneEditionManager::GetMeasureDistanceEnd() const
{
    return vMeasureDistanceEnd;
}

void SceneEditionManager::SetPaintMode(PaintMode e)
{
    ePaintMode = e;
}

SceneEditionManager::PaintMode SceneEditionManager::GetPaintMode() const
{
    return ePaintMode;
}

void SceneEditionManager::SetPaintBrushSize(float f)
{
    fPaintBrushSize = f;
}

float SceneEditionManager::GetPaintBrushSize() const
{
    return fPaintBrushSize;
}

void SceneEditionManager::SetPaintBrushPosition(const Vector3& v)
{
    vPaintBrushPosition = v;
}

const Vector3& SceneEditionManager::GetPaintBrushPosition() const
{
    return vPaintBrushPosition;
}

void SceneEditionManager::SetPaintBrushNormal(const Vector3& v)
{
    vPaintBrushNormal = v;
}

const Vector3& SceneEditionManager::GetPaintBrushNormal() const
{
    return vPaintBrushNormal;
}

void SceneEditionManager::AddPaintBrushInnerCircleVertex(const Vector3& v)
{
    // Vertices pile up until the matching clear function is called, so clear the circle before
    // building it again for a new brush position.
    aPaintBrushInnerCircle.Add(v);
}

void SceneEditionManager::AddPaintBrushOuterCircleVertex(const Vector3& v)
{
    aPaintBrushOuterCircle.Add(v);
}

void SceneEditionManager::ClearPaintBrushInnerCircleVertices()
{
    aPaintBrushInnerCircle.RemoveAll(false);
}

void SceneEditionManager::ClearPaintBrushOuterCircleVertices()
{
    aPaintBrushOuterCircle.RemoveAll(false);
}

uint32 SceneEditionManager::GetPaintBrushInnerCircleVertexCount() const
{
    return aPaintBrushInnerCircle.GetCount();
}

uint32 SceneEditionManager::GetPaintBrushOuterCircleVertexCount() const
{
    return aPaintBrushOuterCircle.GetCount();
}

const Vector3& SceneEditionManager::GetPaintBrushInnerCircleVertexAt(uint32 i) const
{
    // The index must be below GetPaintBrushInnerCircleVertexCount(); it is not checked here. The
    // same goes for the outer circle below.
    return aPaintBrushInnerCircle[i];
}

const Vector3& SceneEditionManager::GetPaintBrushOuterCircleVertexAt(uint32 i) const
{
    return aPaintBrushOuterCircle[i];
}

bool SceneEditionManager::ComputePaintBrushSplatVB(const Vector2& vPosition, const Vector2& vSize, float f)
{
    // The old vertices go first, so without a scene or terrain the list is left empty rather than
    // showing the previous brush position.
    aPaintBrushSplatVertices.RemoveAll(false);
    Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    return pTerrain && pTerrain->ComputeSplatVertices(vPosition, vSize, f, aPaintBrushSplatVertices);
}

GFXVertexBuffer* SceneEditionManager::GetPaintBrushSplatVB() const
{
    return pPaintBrushSplatVB;
}

void SceneEditionManager::SetRectangleSelectionStart(const Vector2& v)
{
    // The start and end corners are kept as given and not sorted, so the end may lie to either
    // side of the start.
    vRectangleSelectionStart = v;
}

const Vector2& SceneEditionManager::GetRectangleSelectionStart() const
{
    return vRectangleSelectionStart;
}

void SceneEditionManager::SetRectangleSelectionEnd(const Vector2& v)
{
    vRectangleSelectionEnd = v;
}

const Vector2& SceneEditionManager::GetRectangleSelectionEnd() const
{
    return vRectangleSelectionEnd;
}

void SceneEditionManager::SetGridCellSize(float f)
{
    // Also affects picking: cell size times cell count bounds the ground area in which
    // ComputePickedObject places the picked point when nothing is hit.
    fGridCellSize = f;
}

float SceneEditionManager::GetGridCellSize() const
{
    return fGridCellSize;
}

void SceneEditionManager::SetGridCellCount(uint32 i)
{
    iGridCellCount = i;
}

uint32 SceneEditionManager::GetGridCellCount() const
{
    return iGridCellCount;
}

void SceneEditionManager::SetInfoBoxText(const String& s)
{
    sInfoBoxText = s;
}

const String& SceneEditionManager::GetInfoBoxText() const
{
    return sInfoBoxText;
}

//------------------------------------------------------------------------------
// Prelighting settings; the flags are stored as bytes
//------------------------------------------------------------------------------
#define QEL_PRELIGHTING_VALUE(Name, Type, Field)                                                                     \
    void SceneEditionManager::Set##Name(Type v) { Field = v; }                                                       \
    Type SceneEditionManager::Get##Name() const { return Field; }
// The setter stores exactly 1 or 0, while the getter takes any non-zero byte as true, so values
// written to the field by other means still read correctly.
#define QEL_PRELIGHTING_FLAG(Name, Field)                                                                            \
    void SceneEditionManager::Set##Name(bool b) { Field = b ? 1 : 0; }                                               \
    bool SceneEditionManager::Get##Name() const { return Field != 0; }

// Each line defines a setter and a getter, named Set and Get plus the first argument, and both
// must be declared in the class. The macros expand to whole function bodies, so no semicolon
// follows.
QEL_PRELIGHTING_VALUE(PrelightingClipDistance, float, fPrelightingClipDistance)
QEL_PRELIGHTING_VALUE(PrelightingLightmapSurfaceOffset, float, fPrelightingLightmapSurfaceOffset)
QEL_PRELIGHTING_VALUE(PrelightingSkylightColor, GFXColor, cPrelightingSkylightColor)
QEL_PRELIGHTING_FLAG(PrelightingUseAmbientOcclusion, iPrelightingUseAmbientOcclusion)
QEL_PRELIGHTING_FLAG(PrelightingUseBackfaceRayCasting, iPrelightingUseBackfaceRayCasting)
QEL_PRELIGHTING_VALUE(PrelightingAmbientOcclusionQuality, uint16, iPrelightingAmbientOcclusionQuality)
QEL_PRELIGHTING_VALUE(PrelightingAmbientOcclusionSurfaceOffset, float, fPrelightingAmbientOcclusionSurfaceOffset)
QEL_PRELIGHTING_VALUE(PrelightingAmbientOcclusionAmount, float, fPrelightingAmbientOcclusionAmount)
QEL_PRELIGHTING_VALUE(PrelightingAmbientOcclusionDistance, float, fPrelightingAmbientOcclusionDistance)
QEL_PRELIGHTING_FLAG(PrelightingAmbientOcclusionUseDistanceAttenuation,
                     iPrelightingAmbientOcclusionUseDistanceAttenuation)
QEL_PRELIGHTING_FLAG(PrelightingAmbientOcclusionUseAveragedNormals, iPrelightingAmbientOcclusionUseAveragedNormals)
QEL_PRELIGHTING_VALUE(PrelightingLightmapResolution, uint8, iPrelightingLightmapResolution)
QEL_PRELIGHTING_VALUE(PrelightingLightmapCompression, uint8, iPrelightingLightmapCompression)
QEL_PRELIGHTING_VALUE(PrelightingLightmapSubsampling, uint8, iPrelightingLightmapSubsampling)
QEL_PRELIGHTING_FLAG(PrelightingLightmapUseQuantizer, iPrelightingLightmapUseQuantizer)
QEL_PRELIGHTING_VALUE(PrelightingLightmapQuantizerDecimals, uint8, iPrelightingLightmapQuantizerDecimals)
QEL_PRELIGHTING_FLAG(PrelightingLightmapUseBlur, iPrelightingLightmapUseBlur)
QEL_PRELIGHTING_VALUE(TerrainPrelightingAmbientOcclusionAmount, float, fTerrainPrelightingAmbientOcclusionAmount)
QEL_PRELIGHTING_VALUE(TerrainPrelightingAmbientOcclusionDistance, float, fTerrainPrelightingAmbientOcclusionDistance)

#undef QEL_PRELIGHTING_VALUE
#undef QEL_PRELIGHTING_FLAG

} // namespace EngineCore
} // namespace Torvane
