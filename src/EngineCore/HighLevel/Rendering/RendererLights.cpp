//------------------------------------------------------------------------------
// What each draw of the camera pass is given besides its geometry: the
// dynamic lights and texture projectors that touch it, chosen from the
// pass's visible lists per drawn object (shape passes) or per world box
// (terrain and vegetation), and the joint matrices of a skinned subset.
//
// The device applies what it is given; the choice here is only which
// lights and projectors reach a draw, in list order.
//
// Sections: linking rules, lights, projectors, skinning.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Inverse ranges smaller than this in magnitude count as zero, so RangeOf never divides by them.
const float kNearZero = 0.000001f;
// A joint list entry that names no joint.
const uint8 kNoJoint = 255;

//------------------------------------------------------------------------------
// Linking rules: a light or projector may be kept to the object it is
// linked to, or to the objects under that object.
//------------------------------------------------------------------------------
bool IsLinkedTo(const Object* pSource, const Object* pObject)
{
    // The null test matters: without it a source with no parent would compare equal to a null
    // object.
    const Object* pParent = pSource->GetParent();
    return pParent && pParent == pObject;
}

// Climbs from the object's parent upwards, so the object the source hangs from is not matched
// itself. With A above B above C and a source linked to A, the objects B and C pass and A fails.
bool IsLinkedAbove(const Object* pSource, const Object* pObject)
{
    const Object* pParent = pSource->GetParent();
    // A source with no parent can match nothing, so the climb is skipped.
    if (!pParent) return false;
    for (const Object* p = pObject->GetParent(); p; p = p->GetParent())
        if (p == pParent) return true;
    return false;
}

// Whether the linking flags let the source reach the object.
bool PassesLinking(const Object* pSource, uint32 iFlags, uint32 iOnlyParent, uint32 iOnlyUnderParent,
                   const Object* pObject)
{
    // The parent-only flag is tested first, so a source carrying both flags reaches its parent
    // alone. With neither flag the source reaches any object.
    if (iFlags & iOnlyParent) return IsLinkedTo(pSource, pObject);
    if (iFlags & iOnlyUnderParent) return IsLinkedAbove(pSource, pObject);
    return true;
}

// Colours are laid out as 0xRRGGBBAA and the mask drops the alpha byte: 0x000000FF is black,
// 0x010000FF is not.
bool IsBlack(const GFXLight& o)
{
    return (o.cColor.iRGBA & 0xFFFFFF00u) == 0;
}

// An inverse range of 0.1 gives 10. A near-zero one gives a range of 0, not an endless one.
float RangeOf(const GFXLight& o)
{
    return std::fabs(o.fInverseRange) < kNearZero ? 0.0f : 1.0f / o.fInverseRange;
}

// Adds up the squared gap on each axis, where an axis on which the point lies within the box adds
// nothing. For the point (12, 5, -3) and a box from 0 to 10 on all axes this is 4 + 0 + 9 = 13,
// which a range of 4 reaches (16) and a range of 3 does not (9).
float SquaredDistanceToBox(const Vector3& p, const Box& b)
{
    auto Axis = [](float v, float lo, float hi) {
        const float d = v < lo ? lo - v : (v > hi ? v - hi : 0.0f);
        return d * d;
    };
    return Axis(p.x, b.oMin.x, b.oMax.x) + Axis(p.y, b.oMin.y, b.oMax.y) + Axis(p.z, b.oMin.z, b.oMax.z);
}

// Two boxes are apart as soon as one axis separates them. The comparisons include equality, so
// boxes that only touch count as overlapping.
bool BoxesOverlap(const Box& a, const Box& b)
{
    return a.oMin.x <= b.oMax.x && b.oMin.x <= a.oMax.x && a.oMin.y <= b.oMax.y && b.oMin.y <= a.oMax.y &&
           a.oMin.z <= b.oMax.z && b.oMin.z <= a.oMax.z;
}

// The projector's colour with its alpha faded: alpha / 255 x fade x 255,
// truncated and kept within a byte.
GFXColor FadeProjectorColor(GFXColor c, float fFade)
{
    // With alpha 255 and a fade of 0.5 this is 127.5, which the cast below cuts to 127.
    const float f = (float)c.GetAlpha() / 255.0f * fFade * 255.0f;
    // Both bounds are tested before the cast because converting an out-of-range float to an
    // integer is undefined. The negated comparison also sends a NaN to 0.
    const uint8 iAlpha = !(f > 0.0f) ? 0 : (f >= 255.0f ? 255 : (uint8)(int32)f);
    return GFXColor::FromBytes(c.GetRed(), c.GetGreen(), c.GetBlue(), iAlpha);
}

// The projector as the device takes it, its alpha faded.
void GiveProjector(GFXDevice* pDevice, const Object* pProjectorObject, const ObjectProjectorAttributes& o,
                   float fFade)
{
    // Both matrices go by address, straight from the projector object's transform and its
    // projector part; only the faded colour is made here.
    pDevice->AddProjector(&pProjectorObject->GetTransform().GetInverseGlobalMatrix(), &o.GetProjectionMatrix(),
                          o.GetClipMin(), o.GetClipMax(), o.GetMapType(), o.GetMap(),
                          FadeProjectorColor(o.GetColor(), fFade), o.GetBlendMode());
}

// The cast relies on GetAttributes answering a part of the type asked for. The result may be null,
// and both lighting overloads skip such an object.
const ObjectLightAttributes* LightPart(const Object* p)
{
    return static_cast<const ObjectLightAttributes*>(p->GetAttributes(Object::kTypeLight));
}

// The projector counterpart of LightPart, with the same null case left to the callers.
const ObjectProjectorAttributes* ProjectorPart(const Object* p)
{
    return static_cast<const ObjectProjectorAttributes*>(p->GetAttributes(Object::kTypeProjector));
}
} // namespace

//------------------------------------------------------------------------------
// Lights
//------------------------------------------------------------------------------
bool Renderer::SetupLighting(Object* pObject, GFXMeshSubset* pSubset, uint16 iLightMask)
{
    // With no scene or no sector manager the sector test further down is skipped and distance
    // alone decides.
    const SceneSectorManager* pSectors = pCurrentScene ? pCurrentScene->GetSectorManager() : nullptr;
    const Sphere& oSphere = pObject->GetBoundingSphere();
    const Transform& oTransform = pObject->GetTransform();

    // The two lists are parallel: light i belongs to visible object i. Stopping at the shorter one
    // keeps both indices in range. Lights are only added here, so a caller that wants a fresh set
    // must empty the device's list first.
    for (uint32 i = 0; i < aLights.GetCount() && i < aVisibleLightObjects.GetCount(); i++)
    {
        GFXLight& oLight = aLights[i];
        const Object* pLightObject = aVisibleLightObjects[i];
        const ObjectLightAttributes* pPart = LightPart(pLightObject);
        // A black light would add nothing, so it is dropped before the costlier tests.
        if (!pPart || IsBlack(oLight)) continue;
        const uint32 iFlags = pPart->GetFlags();
        // One shared bit is enough: a clip mask of 3 passes a light mask of 2, while a clip mask
        // of 0 passes none.
        if ((iFlags & ObjectLightAttributes::kFlagNotLightingShapes) || !(pPart->GetClipMask() & iLightMask))
            continue;
        if (!PassesLinking(pLightObject, iFlags, ObjectLightAttributes::kFlagLightsParentOnly,
                           ObjectLightAttributes::kFlagLightsParentDescendantsOnly, pObject))
            continue;
        // A directional light has no range to test, so it skips the sector and distance checks.
        // The flags, mask and linking rules above still bind it.
        if (oLight.eType == GFXLight::kTypeDirectional)
        {
            // The address of the list entry is handed over, so aLights must keep its storage for
            // as long as the device uses the light.
            pDevice->AddLight(&oLight);
            continue;
        }
        // Beyond this point only point lights remain; other types are ignored for shapes.
        if (oLight.eType != GFXLight::kTypePoint) continue;
        if (pSectors && !pSectors->AreSectorsOverlapping(pObject->GetSector(), pLightObject->GetSector())) continue;

        const Vector3& p = oLight.vPosition;
        const float r = RangeOf(oLight);
        const float g = (oSphere.oCenter - p).GetLength();
        // The distance g sorts the light into three bands. With a range of 10 and an object radius
        // of 3, a light 14 away is dropped, one 9 away is added at once because the object's
        // centre is in range, and one 12 away goes on to the box test, which needs a subset.
        if (g > r + oSphere.fRadius) continue;
        if (g <= r)
        {
            pDevice->AddLight(&oLight);
            continue;
        }
        // The range sphere meets the bounding sphere only: the subset's box
        // in the object's placement decides, face by face.
        if (!pSubset) continue;
        // These are copies because LocalToGlobal writes its result into its argument, and the
        // subset's own box must stay local. Once rotated, the two corners are no longer a
        // world-aligned box, which is why the faces are tested along the object's axes.
        Vector3 vMin = pSubset->GetBoundingBox().oMin, vMax = pSubset->GetBoundingBox().oMax;
        oTransform.LocalToGlobal(vMin, true, true, true, true);
        oTransform.LocalToGlobal(vMax, true, true, true, true);
        const Vector3 aAxes[3] = {oTransform.GetXAxis(Transform::kSpaceGlobal),
                                  oTransform.GetYAxis(Transform::kSpaceGlobal),
                                  oTransform.GetZAxis(Transform::kSpaceGlobal)};
        bool bOutside = false;
        for (uint32 a = 0; a < 3 && !bOutside; a++)
        {
            // The upper face passes through vMax and looks along the axis; the lower one passes
            // through vMin and looks the other way. A light farther than its range outside any
            // single face is rejected. The test leans towards adding: with a range of 5, a light 4
            // beyond two neighbouring faces is kept although the edge is about 5.7 away.
            const Plane oUpper(aAxes[a], vMax);
            const Plane oLower(-aAxes[a], vMin);
            bOutside = oUpper.GetDistance(p) > r || oLower.GetDistance(p) > r;
        }
        if (!bOutside) pDevice->AddLight(&oLight);
    }
    // The result does not say whether a light was added, unlike that of SetupProjectors.
    return true;
}

// A world box has no object behind it, so linking, clip mask and sectors play no part; a light
// linked to a parent can still reach the box. The terrain flag takes the place of the shape flag.
bool Renderer::SetupLighting(const Box& oBox)
{
    for (uint32 i = 0; i < aLights.GetCount() && i < aVisibleLightObjects.GetCount(); i++)
    {
        GFXLight& oLight = aLights[i];
        const ObjectLightAttributes* pPart = LightPart(aVisibleLightObjects[i]);
        if (!pPart || IsBlack(oLight) || (pPart->GetFlags() & ObjectLightAttributes::kFlagNotLightingTerrain))
            continue;
        if (oLight.eType == GFXLight::kTypeDirectional)
            pDevice->AddLight(&oLight);
        else if (oLight.eType == GFXLight::kTypePoint)
        {
            // Comparing squares avoids a root. A light with range 0 reaches only a box that
            // contains or touches its position.
            const float r = RangeOf(oLight);
            if (SquaredDistanceToBox(oLight.vPosition, oBox) <= r * r) pDevice->AddLight(&oLight);
        }
    }
    return true;
}

//------------------------------------------------------------------------------
// Projectors
//------------------------------------------------------------------------------
bool Renderer::SetupProjectors(Object* pObject, GFXMeshSubset* /*pSubset*/, uint16 iProjectorMask)
{
    // Reports whether at least one projector was given to the device. The list is only added to,
    // so the caller has to empty it beforehand.
    bool bAny = false;
    const Box& oBox = pObject->GetBoundingBox();
    // Projector i and fade factor i belong together, and the shorter list ends the walk.
    for (uint32 i = 0; i < aVisibleProjectorObjects.GetCount() && i < aProjectorFadeFactors.GetCount(); i++)
    {
        Object* pProjectorObject = aVisibleProjectorObjects[i];
        const ObjectProjectorAttributes* pPart = ProjectorPart(pProjectorObject);
        if (!pPart) continue;
        const uint32 iFlags = pPart->GetFlags();
        if ((iFlags & ObjectProjectorAttributes::kFlagNotOnShapes) || !(pPart->GetClipMask() & iProjectorMask))
            continue;
        if (!PassesLinking(pProjectorObject, iFlags, ObjectProjectorAttributes::kFlagParentOnly,
                           ObjectProjectorAttributes::kFlagParentDescendantsOnly, pObject))
            continue;
        // The cheap box comparison runs first and spares most of the cost of the frustum test when
        // the boxes are apart. The object's whole box is used and the subset ignored, so the
        // subsets of one object get the same projectors.
        if (!BoxesOverlap(pProjectorObject->GetBoundingBox(), oBox) || !pPart->GetFrustum().IntersectFast(oBox))
            continue;
        GiveProjector(pDevice, pProjectorObject, *pPart, aProjectorFadeFactors[i]);
        bAny = true;
    }
    return bAny;
}

// As with lights, the box version drops the linking and mask rules and obeys the terrain flag. The
// terrain and vegetation steps store the answer in the device's bProjectorsAllowed.
bool Renderer::SetupProjectors(const Box& oBox)
{
    bool bAny = false;
    for (uint32 i = 0; i < aVisibleProjectorObjects.GetCount() && i < aProjectorFadeFactors.GetCount(); i++)
    {
        Object* pProjectorObject = aVisibleProjectorObjects[i];
        const ObjectProjectorAttributes* pPart = ProjectorPart(pProjectorObject);
        if (!pPart || (pPart->GetFlags() & ObjectProjectorAttributes::kFlagNotOnTerrain)) continue;
        if (!BoxesOverlap(pProjectorObject->GetBoundingBox(), oBox) || !pPart->GetFrustum().IntersectFast(oBox))
            continue;
        GiveProjector(pDevice, pProjectorObject, *pPart, aProjectorFadeFactors[i]);
        bAny = true;
    }
    return bAny;
}

//------------------------------------------------------------------------------
// Skinning
//------------------------------------------------------------------------------
void Renderer::SetupSkinning(const GFXMesh* pMesh, const GFXMeshInstance* pInstance, const GFXMeshSubset* pSubset)
{
    Array<const Matrix44*>& aMatrices = pDevice->aSkinningMatrices;
    // The device's list is emptied before any check can return, so an unskinned subset never draws
    // with the joints of the one before.
    aMatrices.RemoveAll(false);
    if (!pMesh || !pInstance || !pSubset) return;
    // Mesh, instance and subset must all carry their skinning flag; if one lacks it the list stays
    // empty.
    if (!(pMesh->GetMeshFlags() & GFXMesh::kFlagSkinned) ||
        !(pInstance->GetFlags() & GFXMeshInstance::kFlagSkinningData) ||
        !(pSubset->GetFlags() & GFXMeshSubset::kFlagJointMap))
        return;
    GFXSkinningData* pPose = pInstance->GetSkinningData();
    // From here on the pose is locked, so a new exit added below must also unlock it.
    if (!pPose || !pPose->Lock(GFXSkinningData::kLockModeRead)) return;
    const uint32 iJoints = pPose->GetJointCount();
    for (uint32 i = 0; i < pSubset->GetInfluencingJointCount(); i++)
    {
        // An index the pose does not hold names no joint either: its
        // matrix would lie past the pose's table.
        const uint8 iJoint = pSubset->GetInfluencingJoint(i).iSkeletonIndex;
        if (iJoint == kNoJoint || iJoint >= iJoints) continue;
        // The list stores addresses into the pose's joints, not copies, so the pose has to stay
        // alive until the draw has read them.
        aMatrices.Add(&pPose->GetJointAt(iJoint).oSkinningMatrix);
    }
    pPose->Unlock();
}

} // namespace EngineCore
} // namespace Torvane
