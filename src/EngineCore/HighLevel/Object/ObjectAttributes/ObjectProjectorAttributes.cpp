//------------------------------------------------------------------------------
// Projector parts: the map, the projection and its frustum, the section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributesSection.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>
#include <initializer_list>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Keeps a projector's settings and the two things derived from them: the projection matrix, and
// the global frustum, which also depends on the owner's placement. Projection setters store their
// value, rebuild both and mark the owner's bounds out of date, while an object update rebuilds
// just the frustum. The bounding box is read from the frustum planes, so these must be current
// first. The map is one counted reference whose kind selects its resource type; the kind and the
// pointer are set and cleared together.
constexpr float kTwoPi = 6.28318530718f;

// Resource type of each map kind, 0 to 5.
const Resource::Type kMapResourceTypes[] = {Resource::kTypeNone,       Resource::kTypeTexture,
                                            Resource::kTypeTextureClip, Resource::kTypeRenderMap,
                                            Resource::kTypeMovie,       Resource::kTypePixelMap};
// Taken from the table, so the range check in GetMapResourceType follows when a kind is added. The
// table's order must match the map kind values, which index it directly.
const uint8 kMapKindCount = sizeof(kMapResourceTypes) / sizeof(kMapResourceTypes[0]);

bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

// The matrix is not built here; a projection setter, a load or OnObjectChanged does that. The
// default field of view is in radians, 30 degrees.
ObjectProjectorAttributes::ObjectProjectorAttributes()
    : iFlags(0), iClipMask(0x0001), iBlendMode(0), iMapType(GFXMaterial::kTextureMapTypeNone), fNearClip(0.1f),
      fFarClip(50.0f), fAspect(1.0f), fFov(0.5235988f), fOrthoSize(2.0f), cColor(0x7F7F7FFFu), pMap(nullptr),
      oFrustum()
{
}

// Gives back the part's reference to its map.
ObjectProjectorAttributes::~ObjectProjectorAttributes()
{
    SetMapAsUnknown();
}

Resource::Type ObjectProjectorAttributes::GetMapResourceType(uint8 iKind)
{
    return iKind < kMapKindCount ? kMapResourceTypes[iKind] : Resource::kTypeNone;
}

//------------------------------------------------------------------------------
// The map
//------------------------------------------------------------------------------
void ObjectProjectorAttributes::SetMapAsUnknown()
{
    // The kind decides whether there is a reference to release, so it must still be the one stored
    // with this pointer; it is reset only afterwards.
    if (pMap && GetMapResourceType(iMapType) != Resource::kTypeNone) pMap->Release();
    pMap = nullptr;
    iMapType = GFXMaterial::kTextureMapTypeNone;
}

void ObjectProjectorAttributes::SetMap(Resource* p, GFXMaterial::TextureMapType eKind)
{
    // Releasing first and adding a reference after would be fatal for the map already held if the
    // part had its last reference.
    if (p == pMap) return;
    SetMapAsUnknown();
    if (!p) return;
    // The caller keeps its own reference; this one belongs to the part and is released by
    // SetMapAsUnknown.
    p->AddRef();
    pMap = p;
    iMapType = eKind;
}

void ObjectProjectorAttributes::SetMapAsTexture(GFXTexture* p)
{
    SetMap(p, GFXMaterial::kTextureMapTypeTexture);
}

void ObjectProjectorAttributes::SetMapAsTextureClip(GFXTextureClip* p)
{
    SetMap(p, GFXMaterial::kTextureMapTypeTextureClip);
}

void ObjectProjectorAttributes::SetMapAsRenderMap(GFXRenderMap* p)
{
    SetMap(p, GFXMaterial::kTextureMapTypeRenderMap);
}

void ObjectProjectorAttributes::SetMapAsMovie(MOVMovie* p)
{
    SetMap(p, GFXMaterial::kTextureMapTypeMovie);
}

void ObjectProjectorAttributes::SetMapAsPixelMap(GFXPixelMap* p)
{
    SetMap(p, GFXMaterial::kTextureMapTypePixelMap);
}

//------------------------------------------------------------------------------
// The projection
//------------------------------------------------------------------------------
void ObjectProjectorAttributes::Refresh()
{
    // The matrix and frustum come first, because the owner's box is computed from this frustum.
    UpdateProjectionMatrix();
    if (pOwner) pOwner->InvalidateBoundingVolumesInternal(true, false);
}

void ObjectProjectorAttributes::SetOrthographic(bool bOn)
{
    iFlags = bOn ? (iFlags | kFlagOrthographic) : (iFlags & ~(uint32)kFlagOrthographic);
    Refresh();
}

void ObjectProjectorAttributes::SetOrthoSize(float f)
{
    fOrthoSize = f;
    Refresh();
}

void ObjectProjectorAttributes::SetPerspFov(float fRadians)
{
    // Written so that a NaN ends at the smallest angle.
    fFov = fRadians >= kTwoPi ? kTwoPi : (fRadians > kMinFov ? fRadians : kMinFov);
    Refresh();
}

void ObjectProjectorAttributes::SetAspect(float f)
{
    fAspect = f;
    Refresh();
}

void ObjectProjectorAttributes::SetClipMin(float f)
{
    // A NaN fails the comparison and so also ends at kMinClip.
    fNearClip = f > kMinClip ? f : kMinClip;
    Refresh();
}

void ObjectProjectorAttributes::SetClipMax(float f)
{
    // Stored as given, even when it is not beyond the near clip; HasRange then returns false.
    fFarClip = f;
    Refresh();
}

void ObjectProjectorAttributes::UpdateProjectionMatrix()
{
    if (iFlags & kFlagOrthographic)
    {
        // Size 2 with aspect 1.5 gives e = 1, so x runs from -1.5 to 1.5 and y from -1 to 1.
        const float e = fOrthoSize * 0.5f;
        oProjection.CreateOrtho(Vector2(-e * fAspect, -e), Vector2(e * fAspect, e), fNearClip, fFarClip, false);
    }
    else
        oProjection.CreatePersp(fFov * fAspect, fFov, fNearClip, fFarClip, false);
    // The frustum needs a placement, so without an owner just the matrix is rebuilt and the
    // frustum keeps its old planes.
    if (pOwner) oFrustum.Setup(pOwner->GetTransform().GetInverseGlobalMatrix(), oProjection);
}

void ObjectProjectorAttributes::OnObjectChanged()
{
    if (pOwner) UpdateProjectionMatrix();
}

void ObjectProjectorAttributes::OnObjectUpdate()
{
    // Moving the owner does not alter the settings, so the matrix is reused as it stands.
    if (pOwner) oFrustum.Setup(pOwner->GetTransform().GetInverseGlobalMatrix(), oProjection);
}

//------------------------------------------------------------------------------
// Part operations
//------------------------------------------------------------------------------
bool ObjectProjectorAttributes::Copy(const Object* pSourceObject)
{
    const ObjectProjectorAttributes* pSource =
        pSourceObject
            ? static_cast<const ObjectProjectorAttributes*>(pSourceObject->GetAttributes(Object::kTypeProjector))
            : nullptr;
    if (!pSource) return true;
    fNearClip = pSource->fNearClip;
    fFarClip = pSource->fFarClip;
    fAspect = pSource->fAspect;
    fFov = pSource->fFov;
    fOrthoSize = pSource->fOrthoSize;
    cColor = pSource->cColor;
    iBlendMode = pSource->iBlendMode;
    iFlags = pSource->iFlags;
    oProjection = pSource->oProjection;
    // These planes are in global space and describe the source's placement until this part's own
    // owner is next updated.
    oFrustum = pSource->oFrustum;
    iClipMask = pSource->iClipMask;
    // SetMap takes a further reference, so both parts hold the resource independently. A source
    // without a usable kind makes this part drop its own map.
    if (GetMapResourceType(pSource->iMapType) != Resource::kTypeNone)
        SetMap(pSource->pMap, (GFXMaterial::TextureMapType)pSource->iMapType);
    else
        SetMapAsUnknown();
    return true;
}

bool ObjectProjectorAttributes::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                          bool bModifiedOnly, bool bSkipModel) const
{
    const Resource::Type eType = GetMapResourceType(iMapType);
    // False means there is nothing to report: no map, or a kind without a resource type.
    if (!pMap || eType == Resource::kTypeNone) return false;
    return Resource::AddReferenceAndItsOwn(pMap, eType, eFilter, aReferences, bModifiedOnly, bSkipModel);
}

bool ObjectProjectorAttributes::ComputeBoundingBox(Box& oBox) const
{
    const Plane* a = oFrustum.aPlanes;
    const Vector3 oPosition = pOwner->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    uint32 i = 0;
    // Two depths, two heights and two sides give the eight corners, each the meeting point of
    // three planes. The owner must be set, as its position is the fallback.
    for (uint32 iDepth : {Frustum::kPlaneNear, Frustum::kPlaneFar})
        for (uint32 iY : {Frustum::kPlaneBottom, Frustum::kPlaneTop})
            for (uint32 iX : {Frustum::kPlaneRight, Frustum::kPlaneLeft})
            {
                Vector3 v;
                // A projection without extent or depth range gives planes
                // that do not meet, or that are not numbers at all.
                if (!a[iDepth].ComputeIntersectionPoint(a[iY], a[iX], v) || !IsFinite(v)) v = oPosition;
                // The first corner seeds the box, so neither the origin nor the box's earlier
                // content gets into it.
                if (i++ == 0)
                    oBox = Box(v, v);
                else
                    oBox.Extend(v);
            }
    return true;
}

//------------------------------------------------------------------------------
// Section
//------------------------------------------------------------------------------
bool ObjectProjectorAttributes::Load(File& oFile, uint8 iVersion)
{
    // Returns before a section is opened, because these records have none and reading one would
    // consume the data that follows.
    if (iVersion < kFirstSectionVersion) return true;
    ObjectAttributesSection oSection(oFile);
    uint32 iNewFlags = 0;
    float aNumbers[5] = {};
    GFXColor cNewColor;
    uint8 iNewBlendMode = 0, iKind = 0;
    String sName;
    // Records of versions 38 to 46 have no mask, so the current one is written back unchanged.
    uint16 iNewClipMask = iClipMask;
    oFile >> iNewFlags;
    for (float& f : aNumbers) oFile >> f;
    oFile >> cNewColor >> iNewBlendMode >> iKind >> sName;
    if (iVersion >= kClipMaskVersion) oFile >> iNewClipMask;
    // Everything has gone into locals so far, so a failure here leaves the settings and the held
    // map as they were.
    if (!oSection.Close("projector")) return false;

    // Has to precede the new kind, since releasing the old map relies on the old one. It also
    // leaves kind 0 in place if the lookup below finds nothing.
    SetMapAsUnknown();
    iFlags = iNewFlags;
    fNearClip = aNumbers[0];
    fFarClip = aNumbers[1];
    fAspect = aNumbers[2];
    fFov = aNumbers[3];
    fOrthoSize = aNumbers[4];
    cColor = cNewColor;
    iBlendMode = iNewBlendMode;
    iClipMask = iNewClipMask;
    if (iKind != GFXMaterial::kTextureMapTypeNone)
    {
        const Resource::Type eType = GetMapResourceType(iKind);
        Resource* p = eType != Resource::kTypeNone ? ObjectAttributesSection::GetNamedResource(eType, sName) : nullptr;
        if (p)
        {
            // The factory's reference is the part's.
            pMap = p;
            iMapType = iKind;
        }
        else
            Log::WarningF(Log::kCategoryLoadSave, "Could not load projector map : '%s' (kind %u)",
                          sName.GetBuffer(), (unsigned)iKind);
    }
    // The matrix and frustum are not in the section and are derived again from the loaded
    // settings.
    UpdateProjectionMatrix();
    return true;
}

bool ObjectProjectorAttributes::Save(File& oFile)
{
    oFile.BeginWriteSection();
    // The order must match the reads in Load: flags, the five floats, colour, blend mode, kind,
    // then name and mask.
    oFile << iFlags << fNearClip << fFarClip << fAspect << fFov << fOrthoSize << cColor << iBlendMode << iMapType;
    // The map is stored by name alone; Load finds it again from that name and the kind.
    oFile << (pMap ? pMap->GetNameForSave() : String());
    oFile << iClipMask;
    oFile.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
