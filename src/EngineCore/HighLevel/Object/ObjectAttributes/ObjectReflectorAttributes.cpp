//------------------------------------------------------------------------------
// Reflector parts: render maps, the mirror plane and quad, the section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributesSection.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <cmath>
#include <initializer_list>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Keeps an object's reflecting surface: two render map references with clip, clear and fog values
// for each pass, and a plane and box worked out from the owner's transform on request. The
// setters, Copy, Load and the destructor change the map slots through SetMap, which keeps the
// reference counts balanced. Load reads a whole section into locals and touches the fields only
// once the section has closed well, while Save writes the newest layout in the same order. The
// plane and the box need an owner to be set.
const GFXColor kOpaqueBlack(0x000000FFu);

// Holds one reference on the map in the slot.
void SetMap(GFXRenderMap*& pSlot, GFXRenderMap* p)
{
    // Without this test, setting the same map again would release it first and could destroy it
    // when the slot holds its last reference.
    if (pSlot == p) return;
    if (pSlot) pSlot->Release();
    pSlot = p;
    if (p) p->AddRef();
}

// The render map a section names, set in the slot; a missing one is
// reported and leaves the slot as it was.
void LoadMap(GFXRenderMap*& pSlot, const String& sName)
{
    // Save writes an empty name for a missing map, so an empty name is no error; the slot keeps
    // what it holds and is not cleared.
    if (sName.IsEmpty()) return;
    Resource* p = ObjectAttributesSection::GetNamedResource(Resource::kTypeRenderMap, sName);
    if (!p)
    {
        Log::WarningF(Log::kCategoryLoadSave, "Could not load render map : '%s'", sName.GetBuffer());
        return;
    }
    SetMap(pSlot, static_cast<GFXRenderMap*>(p));
    // SetMap has taken the slot's own reference, so the one that came with the lookup is given
    // back here.
    p->Release();
}
} // namespace

// Both map slots must start null, because SetMap releases any other pointer it finds in them.
ObjectReflectorAttributes::ObjectReflectorAttributes()
    : iFlags(0), fReflectionFarClip(1000.0f), fRefractionFarClip(1000.0f), fReflectionClipOffset(1000.0f),
      fFourthDistance(1000.0f), cReflectionClearColor(kOpaqueBlack), cRefractionClearColor(kOpaqueBlack),
      cReflectionFogColor(kOpaqueBlack), cRefractionFogColor(kOpaqueBlack), fReflectionFogDensity(0.0f),
      fRefractionFogDensity(0.0f), fReflectionFogHeight(0.0f), fRefractionFogHeight(0.0f), aFactors{1.0f, 1.0f},
      aValues{0.0f, 0.0f}, pReflectionMap(nullptr), pRefractionMap(nullptr)
{
}

ObjectReflectorAttributes::~ObjectReflectorAttributes()
{
    // Setting null gives back the reference that each slot holds.
    SetReflectionRenderMap(nullptr);
    SetRefractionRenderMap(nullptr);
}

void ObjectReflectorAttributes::SetReflectionRenderMap(GFXRenderMap* p)
{
    SetMap(pReflectionMap, p);
}

void ObjectReflectorAttributes::SetRefractionRenderMap(GFXRenderMap* p)
{
    SetMap(pRefractionMap, p);
}

Plane ObjectReflectorAttributes::GetPlane() const
{
    const Transform& oTransform = pOwner->GetTransform();
    const Vector3 z = oTransform.GetZAxis(Transform::kSpaceGlobal);
    const float fLength2 = z.Dot(z);
    // The limit applies to the squared length, so an axis shorter than about 0.00001 gives a zero
    // normal instead of a division by almost nothing.
    const Vector3 n = fLength2 > 1e-10f ? -z / std::sqrt(fLength2) : Vector3();
    Plane oPlane;
    oPlane.oNormal = n;
    // Chosen so that the normal's dot product with the object's position, plus fD, is zero. With
    // the Z axis (0, 0, 2) and the position (0, 0, 5), the normal is (0, 0, -1) and fD is 5.
    oPlane.fD = -n.Dot(oTransform.GetTranslation(Transform::kSpaceGlobal));
    return oPlane;
}

bool ObjectReflectorAttributes::Copy(const Object* pSourceObject)
{
    const ObjectReflectorAttributes* pSource =
        pSourceObject
            ? static_cast<const ObjectReflectorAttributes*>(pSourceObject->GetAttributes(Object::kTypeReflector))
            : nullptr;
    // No source, or one without a reflector part, counts as success and changes nothing.
    if (!pSource) return true;
    SetReflectionRenderMap(pSource->pReflectionMap);
    SetRefractionRenderMap(pSource->pRefractionMap);
    for (uint32 iBit : {kFlag04, kFlag08, kFlagReflectionFog, kFlagRefractionFog})
        iFlags = (iFlags & ~iBit) | (pSource->iFlags & iBit);
    fReflectionFarClip = pSource->fReflectionFarClip;
    fRefractionFarClip = pSource->fRefractionFarClip;
    fReflectionClipOffset = pSource->fReflectionClipOffset;
    fFourthDistance = pSource->fFourthDistance;
    cReflectionClearColor = pSource->cReflectionClearColor;
    cRefractionClearColor = pSource->cRefractionClearColor;
    cReflectionFogColor = pSource->cReflectionFogColor;
    cRefractionFogColor = pSource->cRefractionFogColor;
    fReflectionFogDensity = pSource->fReflectionFogDensity;
    fRefractionFogDensity = pSource->fRefractionFogDensity;
    fReflectionFogHeight = pSource->fReflectionFogHeight;
    fRefractionFogHeight = pSource->fRefractionFogHeight;
    for (uint32 i = 0; i < 2; i++)
    {
        aFactors[i] = pSource->aFactors[i];
        aValues[i] = pSource->aValues[i];
    }
    return true;
}

bool ObjectReflectorAttributes::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                          bool bModifiedOnly, bool) const
{
    bool bAdded = false;
    for (GFXRenderMap* p : {pReflectionMap, pRefractionMap})
    {
        // The call comes before any look at bAdded, so the second map is still offered after the
        // first was added.
        if (Resource::AddReference(p, Resource::kTypeRenderMap, eFilter, aReferences, bModifiedOnly)) bAdded = true;
    }
    return bAdded;
}

bool ObjectReflectorAttributes::ComputeBoundingBox(Box& oBox) const
{
    const Transform& oTransform = pOwner->GetTransform();
    const Vector3& s = oTransform.oScale;
    const float aSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (uint32 i = 0; i < 4; i++)
    {
        // With a scale of (2, 3, 1) the corners start at x = +-2 and y = +-3, and the transform's
        // own scale then takes them to +-4 and +-9 before turning and moving.
        Vector3 v(aSigns[i][0] * s.x, aSigns[i][1] * s.y, 0.0f);
        oTransform.LocalToGlobal(v, true, true, true, false);
        if (i == 0)
            oBox = Box(v, v);
        else
            oBox.Extend(v);
    }
    return true;
}

bool ObjectReflectorAttributes::Load(File& oFile, uint8 iVersion)
{
    ObjectAttributesSection oSection(oFile);
    float fReflectionFar = 0.0f;
    oFile >> fReflectionFar;
    // Records before version 32 hold a single far clip, which then serves both passes.
    float fRefractionFar = fReflectionFar;
    // The locals start from the present values, so whatever an older record lacks stays as it is
    // in the object.
    GFXColor aColors[4] = {cReflectionClearColor, cRefractionClearColor, cReflectionFogColor, cRefractionFogColor};
    float aDensities[2] = {fReflectionFogDensity, fRefractionFogDensity};
    if (iVersion >= kColorsVersion)
    {
        oFile >> fRefractionFar;
        for (GFXColor& c : aColors) oFile >> c;
        oFile >> aDensities[0] >> aDensities[1];
    }
    String sReflectionMap, sRefractionMap;
    oFile >> sReflectionMap;
    // The version tests follow the order of the data, not of the versions: a version 30 record has
    // both map names but no colours, densities, flags or heights.
    if (iVersion >= kRefractionMapVersion) oFile >> sRefractionMap;
    uint32 iNewFlags = iFlags;
    float aHeights[2] = {fReflectionFogHeight, fRefractionFogHeight};
    if (iVersion >= kFlagsVersion) oFile >> iNewFlags >> aHeights[0] >> aHeights[1];
    // A section that does not close well ends the load here, before a field or a map has changed.
    if (!oSection.Close("reflector")) return false;

    fReflectionFarClip = fReflectionFar;
    fRefractionFarClip = fRefractionFar;
    cReflectionClearColor = aColors[0];
    cRefractionClearColor = aColors[1];
    cReflectionFogColor = aColors[2];
    cRefractionFogColor = aColors[3];
    fReflectionFogDensity = aDensities[0];
    fRefractionFogDensity = aDensities[1];
    iFlags = iNewFlags;
    fReflectionFogHeight = aHeights[0];
    fRefractionFogHeight = aHeights[1];
    LoadMap(pReflectionMap, sReflectionMap);
    LoadMap(pRefractionMap, sRefractionMap);
    return true;
}

bool ObjectReflectorAttributes::Save(File& oFile)
{
    oFile.BeginWriteSection();
    // Written without version tests, this order must match what Load reads from version 34 on.
    oFile << fReflectionFarClip << fRefractionFarClip;
    oFile << cReflectionClearColor << cRefractionClearColor << cReflectionFogColor << cRefractionFogColor;
    oFile << fReflectionFogDensity << fRefractionFogDensity;
    oFile << (pReflectionMap ? pReflectionMap->GetNameForSave() : String());
    oFile << (pRefractionMap ? pRefractionMap->GetNameForSave() : String());
    oFile << iFlags << fReflectionFogHeight << fRefractionFogHeight;
    oFile.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
