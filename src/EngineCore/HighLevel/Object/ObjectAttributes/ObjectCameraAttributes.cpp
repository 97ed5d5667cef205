//------------------------------------------------------------------------------
// Camera parts: projection, view and frustum, the render map and distortion
// resources, copies, searches and the camera section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributesSection.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Holds one reference on what the pointer names.
template <typename T>
void Hold(T*& pHeld, T* pNew)
{
    // Setting the same pointer must stop here: releasing first could destroy a resource whose only
    // reference is this one, before AddRef runs.
    if (pNew == pHeld) return;
    if (pHeld) pHeld->Release();
    pHeld = pNew;
    if (pNew) pNew->AddRef();
}

bool Near(float a, float b)
{
    return std::fabs(a - b) < 1e-6f;
}
} // namespace

// The default field of view is about 22 degrees in radians. Both frustum width factors hold
// placeholders until OnObjectUpdate derives them.
ObjectCameraAttributes::ObjectCameraAttributes()
    : fFieldOfView(0.38397244f), fAspectRatioScale(1.0f), fNear(0.1f), fFar(1000.0f), fVelocityBlurFactor(0.0f),
      fMotionBlurFactor(0.0f), fDepthBlurFactor(0.0f), fDepthBlurFocusRangeMin(0.0f),
      fDepthBlurFocusRangeMax(kMaxFocusRange), fDistortionFactor(0.0f), fDistortionAmplitude(0.01f),
      fDistortionFrequency(0.15f), fDistortionTiling(1.0f), fDistortionMapFactor(0.0f),
      fDistortionMapAmplitude(0.01f), oDistortionMapUVOffset(0.0f, 0.0f), oDistortionMapUVScale(1.0f, 1.0f),
      aDistortionMapAddressingModes{0, 0}, bDistortionMeshEnabled(1), bDistortionMeshClear(0),
      aDistortionMeshClearColor{0, 0, 0}, aScreenTile{0.0f, 0.0f, 1.0f, 1.0f}, fStereoEyeOffset(0.0f),
      fStereoParameter(0.0f), bInverseViewProjection(1), fFrustumWidthFactor(2.0f), fInverseFrustumWidthFactor(2.0f), oFrustum(),
      pRenderMap(nullptr), iDistortionMapKind(kDistortionMapNone), pDistortionMap(nullptr),
      pDistortionMesh(nullptr)
{
}

// Setting null gives each reference back. The texture setter also drops a pixel map, since
// SetDistortionMap clears whichever kind is held.
ObjectCameraAttributes::~ObjectCameraAttributes()
{
    SetRenderMap(nullptr);
    SetDistortionMapTexture(nullptr);
    SetDistortionMesh(nullptr);
}

//------------------------------------------------------------------------------
// Projection and view
//------------------------------------------------------------------------------
void ObjectCameraAttributes::ComputeMatrices(float fAspect, float fRotation)
{
    // The rotation is in degrees. A quarter turn inverts the aspect, so 1.6 becomes 0.625; an
    // aspect near zero gives 0 instead of a division by zero.
    float a = fAspect;
    // A quarter-turned screen swaps width and height.
    if (std::fabs(fRotation) == 90.0f) a = std::fabs(a) < 1e-6f ? 0.0f : 1.0f / a;
    const float w = fFieldOfView * fAspectRatioScale * a;

    const bool bWhole =
        Near(aScreenTile[0], 0.0f) && Near(aScreenTile[1], 0.0f) && Near(aScreenTile[2], 1.0f) && Near(aScreenTile[3], 1.0f);
    // A partial tile takes precedence over stereo: the eye offset counts only when the tile covers
    // the whole screen. The offset is scaled by the near distance before it is passed on.
    if (!bWhole)
        oProjection.CreatePerspTile(w, fFieldOfView, fNear, fFar, aScreenTile[0], aScreenTile[1], aScreenTile[2],
                                    aScreenTile[3]);
    else if (std::fabs(fStereoEyeOffset) < 1e-6f)
        oProjection.CreatePersp(w, fFieldOfView, fNear, fFar, false);
    else
        oProjection.CreatePerspStereo(w, fFieldOfView, fNear, fFar, fStereoEyeOffset * fNear, fStereoParameter);

    // The comparisons are exact: 90, 180 and -90 give a turn in radians, and another value leaves
    // the projection unturned.
    float fTurn = 0.0f;
    if (fRotation == 90.0f)
        fTurn = 1.5707964f;
    else if (fRotation == 180.0f)
        fTurn = 3.1415927f;
    else if (fRotation == -90.0f)
        fTurn = -1.5707964f;
    if (fTurn != 0.0f)
    {
        Quaternion q;
        q.SetAngles(0.0f, 0.0f, fTurn);
        Matrix44 oTurn;
        oTurn.CreateRotation(q);
        // Multiplied on the left, the turn applies after the projection, so it rotates the
        // projected image and not the scene.
        oProjection = oTurn * oProjection;
    }
    // The view-projection, its inverse and the frustum all depend on the projection, so they are
    // derived again at once.
    OnObjectUpdate();
}

// Rebuilds what depends on the owner's transform, using the projection that ComputeMatrices last
// built. The owner must be set before this runs.
void ObjectCameraAttributes::OnObjectUpdate()
{
    const Transform& oTransform = pOwner->GetTransform();
    // The inverse of the camera's rigid placement: the inverse turn, and the
    // position taken back through it.
    const Quaternion qInverse = oTransform.GetRotation(Transform::kSpaceGlobal).GetInverse();
    const Vector3 t = oTransform.GetTranslation(Transform::kSpaceGlobal);
    oView.CreateRotation(qInverse);
    // The first CreateRotation is needed only so that TransformVector33 can turn the position;
    // this call then rebuilds the matrix with both parts. With no turn and a camera at (0, 0, 5),
    // the translation is (0, 0, -5).
    oView.CreateTransfo(-oView.TransformVector33(t), qInverse);
    const Vector3& s = oTransform.oScale;
    // Scales elements 0 to 2 by x, 4 to 6 by y and 8 to 10 by z; the other elements, 12 to 15
    // among them, keep their values.
    for (int i = 0; i < 3; i++)
    {
        oView[i] *= s.x;
        oView[4 + i] *= s.y;
        oView[8 + i] *= s.z;
    }
    // The scale means the view may no longer be a rigid transform, so its inverse comes from a
    // general inversion and not from the owner's rotation and position.
    oInverseView = oView;
    oInverseView.Invert();
    oViewProjection = oProjection * oView;
    oInverseViewProjection = oViewProjection;
    // Records whether the inversion succeeded; the inverse is meaningful only while this is 1.
    bInverseViewProjection = oInverseViewProjection.Invert() ? 1 : 0;
    // The field of view enters the tangent unhalved, so it acts here as a half angle: the default
    // gives a width of about 0.808 at distance 1, and an inverse of about 1.238. A width near zero
    // gives an inverse of 0.
    fFrustumWidthFactor = 2.0f * std::tan(fFieldOfView);
    fInverseFrustumWidthFactor = std::fabs(fFrustumWidthFactor) < 1e-6f ? 0.0f : 1.0f / fFrustumWidthFactor;
    oFrustum.Setup(oView, oProjection);
}

// Divides the box's diagonal by the frustum's width at the box's distance, and clamps to 0..1.
// With the default field of view, a diagonal of 2 at distance 10 gives 2 * 0.1 * 1.238, about
// 0.25. A camera at the box's centre gets 0, not 1, because the inverse distance is then 0.
float ObjectCameraAttributes::ComputeScreenSize(const Object* pObject) const
{
    const Box& oBox = pObject->GetBoundingBox();
    const float r = (oBox.GetCenter() - pOwner->GetTransform().GetTranslation(Transform::kSpaceGlobal)).GetLength();
    const float fInverseDistance = std::fabs(r) < 1e-6f ? 0.0f : 1.0f / r;
    const float f = oBox.GetDiagonal() * fInverseDistance * fInverseFrustumWidthFactor;
    // Written so that a NaN reads as 0.
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

bool ObjectCameraAttributes::ComputeBoundingBox(Box& oBox) const
{
    oBox = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    return true;
}

//------------------------------------------------------------------------------
// Resources
//------------------------------------------------------------------------------
void ObjectCameraAttributes::SetRenderMap(GFXRenderMap* p)
{
    Hold(pRenderMap, p);
}

void ObjectCameraAttributes::SetDistortionMesh(GFXMesh* p)
{
    Hold(pDistortionMesh, p);
}

// Pointer and kind are reset together, so that the kind is none whenever no map is held.
void ObjectCameraAttributes::DropDistortionMap()
{
    if (pDistortionMap) pDistortionMap->Release();
    pDistortionMap = nullptr;
    iDistortionMapKind = kDistortionMapNone;
}

void ObjectCameraAttributes::SetDistortionMap(Resource* p, uint8 iKind)
{
    // A map of the other kind goes first; the same map again changes nothing.
    if (iDistortionMapKind != iKind) DropDistortionMap();
    if (pDistortionMap == p) return;
    DropDistortionMap();
    // Null ends here with the old map already dropped and the kind back to none.
    if (!p) return;
    p->AddRef();
    pDistortionMap = p;
    iDistortionMapKind = iKind;
}

void ObjectCameraAttributes::SetDistortionMapTexture(GFXTexture* p)
{
    SetDistortionMap(p, kDistortionMapTexture);
}

void ObjectCameraAttributes::SetDistortionMapPixelMap(GFXPixelMap* p)
{
    SetDistortionMap(p, kDistortionMapPixelMap);
}

//------------------------------------------------------------------------------
// Copies and searches
//------------------------------------------------------------------------------
bool ObjectCameraAttributes::Copy(const Object* pSource)
{
    const ObjectCameraAttributes* p =
        pSource ? static_cast<const ObjectCameraAttributes*>(pSource->GetAttributes(Object::kTypeCamera)) : nullptr;
    // A source without a camera part counts as success and leaves this part unchanged.
    if (!p || p == this) return true;
    fFieldOfView = p->fFieldOfView;
    fNear = p->fNear;
    fFar = p->fFar;
    // The render map is shared, not duplicated: this part takes its own reference.
    SetRenderMap(p->pRenderMap);
    fVelocityBlurFactor = p->fVelocityBlurFactor;
    fMotionBlurFactor = p->fMotionBlurFactor;
    fDepthBlurFactor = p->fDepthBlurFactor;
    fDepthBlurFocusRangeMin = p->fDepthBlurFocusRangeMin;
    fDepthBlurFocusRangeMax = p->fDepthBlurFocusRangeMax;
    fDistortionFactor = p->fDistortionFactor;
    fDistortionAmplitude = p->fDistortionAmplitude;
    fDistortionFrequency = p->fDistortionFrequency;
    fDistortionTiling = p->fDistortionTiling;
    fDistortionMapFactor = p->fDistortionMapFactor;
    fDistortionMapAmplitude = p->fDistortionMapAmplitude;
    oDistortionMapUVOffset = p->oDistortionMapUVOffset;
    oDistortionMapUVScale = p->oDistortionMapUVScale;
    aDistortionMapAddressingModes[0] = p->aDistortionMapAddressingModes[0];
    aDistortionMapAddressingModes[1] = p->aDistortionMapAddressingModes[1];
    // The aspect scale, screen tile, stereo values, distortion map and distortion mesh are not
    // copied. Nor is the projection rebuilt; ComputeMatrices does that from the new values.
    return true;
}

bool ObjectCameraAttributes::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                       bool bModifiedOnly, bool) const
{
    // The render map is the only resource reported, just as it is the only one Save names.
    return Resource::AddReference(pRenderMap, Resource::kTypeRenderMap, eFilter, aReferences, bModifiedOnly);
}

//------------------------------------------------------------------------------
// The camera section
//------------------------------------------------------------------------------
bool ObjectCameraAttributes::Save(File& oFile)
{
    // The order is the format: Load reads the same sequence, each group from the version that
    // introduced it. A new field belongs at the end, behind a higher version test in Load.
    oFile.BeginWriteSection();
    oFile << fFieldOfView << fNear << fFar;
    // A name is written even without a map, so that the fields after it keep their place.
    oFile << (pRenderMap ? Resource::GetNameForSave(pRenderMap->GetName()) : String());
    oFile << fMotionBlurFactor << fDepthBlurFactor << fDepthBlurFocusRangeMin << fDepthBlurFocusRangeMax;
    oFile << fDistortionFactor << fDistortionAmplitude << fDistortionFrequency << fDistortionTiling;
    oFile << fVelocityBlurFactor;
    oFile.EndWriteSection();
    return true;
}

bool ObjectCameraAttributes::Load(File& oFile, uint8 iVersion)
{
    // Read into locals: a section too short for its fields changes nothing.
    ObjectAttributesSection oSection(oFile);
    // The locals start from the current values, so fields that the record's version lacks keep
    // what the part already had.
    float aProjection[3] = {fFieldOfView, fNear, fFar};
    float aEffects[8] = {fMotionBlurFactor,     fDepthBlurFactor,     fDepthBlurFocusRangeMin,
                         fDepthBlurFocusRangeMax, fDistortionFactor,  fDistortionAmplitude,
                         fDistortionFrequency,  fDistortionTiling};
    float fVelocityBlur = fVelocityBlurFactor;
    String sMap;
    // The tests rise in the order of the fields. A version 30 record, for example, yields the
    // projection values and the map name, while the effects and the velocity blur stay as they
    // are.
    if (iVersion >= 19) oFile >> aProjection[0] >> aProjection[1] >> aProjection[2];
    if (iVersion >= 27) oFile >> sMap;
    if (iVersion >= 36)
        for (float& f : aEffects) oFile >> f;
    if (iVersion >= 39) oFile >> fVelocityBlur;
    // The members are written only after this check.
    if (!oSection.Close("camera")) return false;

    fFieldOfView = aProjection[0];
    fNear = aProjection[1];
    fFar = aProjection[2];
    if (iVersion >= 36)
    {
        fMotionBlurFactor = aEffects[0];
        fDepthBlurFactor = aEffects[1];
        fDepthBlurFocusRangeMin = aEffects[2];
        // Only the far end of the focus range is capped; the other effects are taken as read.
        fDepthBlurFocusRangeMax = aEffects[3] > kMaxFocusRange ? kMaxFocusRange : aEffects[3];
        fDistortionFactor = aEffects[4];
        fDistortionAmplitude = aEffects[5];
        fDistortionFrequency = aEffects[6];
        fDistortionTiling = aEffects[7];
    }
    fVelocityBlurFactor = fVelocityBlur;
    // A record without a map name leaves the current render map in place.
    if (!sMap.IsEmpty())
    {
        // Typed: a temporary resource of another type may bear the name.
        if (Resource* p = ObjectAttributesSection::GetNamedResource(Resource::kTypeRenderMap, sMap))
        {
            // The cast relies on GetNamedResource having checked the type.
            SetRenderMap(static_cast<GFXRenderMap*>(p));
            // SetRenderMap holds its own reference, so the one from the lookup is returned. This
            // balances even when the same map was already set.
            p->Release();
        }
        else
            Log::WarningF(Log::kCategoryLoadSave, "Could not load render map : '%s'", sMap.GetBuffer());
    }
    // A render map that cannot be found only logs a warning; the load still succeeds and the
    // previous map stays.
    return true;
}

} // namespace EngineCore
} // namespace Torvane
