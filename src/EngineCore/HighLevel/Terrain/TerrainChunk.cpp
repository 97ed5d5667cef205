//------------------------------------------------------------------------------
// Terrain chunk: object and mesh, anchors, record, copy and anchor sorting.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Manages one terrain cell: its scene object, its record and the vegetation anchors placed on it.
// Load and Copy rebuild the vegetation table, AddVegetationAnchor appends to an entry that already
// exists, and UpdateVegetationLayer reorders one entry's anchors by distance from the camera.
// Anchor positions are relative to the chunk, so sorting needs the object's global translation and
// does nothing while there is no object. The anchor scale lives in the low byte of the colour, and
// adding, saving and loading all rely on that packing.
const char* const kRecord = "Terrain chunk record";

// A layer index and an anchor count.
const uint32 kEntryHeaderSize = 8;

// Position and axes, then the colour, preceded by the scale byte in records
// before version 30.
uint32 AnchorSize(uint8 iVersion)
{
    // 25 bytes from version 30 on, 26 before. This must match what the anchor loop reads, because
    // both the size check and the skipping of a repeated layer multiply by it.
    return 12 + 9 + (iVersion > 29 ? 4 : 5);
}

bool CountDoesNotFit(uint32 iCount, const char* pWhat)
{
    Log::ErrorF(Log::kCategoryLoadSave, "%s: %u %s do not fit in the record", kRecord, iCount, pWhat);
    return false;
}

bool OutOfMemory()
{
    Log::ErrorF(Log::kCategoryLoadSave, "%s: not enough memory for its vegetation anchors", kRecord);
    return false;
}

// Horizontal squared distance.
float SquaredDistanceXZ(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}
} // namespace

TerrainChunk::TerrainChunk() : iFlags(0), pObject(nullptr) {}

TerrainChunk::~TerrainChunk()
{
    // Gives back the held reference. SetObject takes none of its own, so a caller that goes on
    // using the object needs a separate one.
    SetObject(nullptr);
}

void TerrainChunk::SetObject(Object* p)
{
    if (pObject == p) return;
    if (pObject) pObject->Release();
    pObject = p;
}

void TerrainChunk::SetMesh(GFXMesh* pMesh)
{
    ObjectShapeAttributes* pShape =
        pObject ? static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape)) : nullptr;
    // Without an object, a shape or a mesh instance the method stops here, before it creates a
    // material that would have to be released.
    if (!pShape || !pShape->CreateMeshInstance(pMesh)) return;
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    GFXMaterial* pMaterial =
        pFactory ? static_cast<GFXMaterial*>(pFactory->CreateTemporaryResource(Resource::kTypeMaterial))
                 : nullptr;
    if (pMaterial)
    {
        pMaterial->SetDynLightingShadowCaster(true);
        pMaterial->SetDynLightingShadowReceiver(true);
    }
    pObject->Update(true);
    if (!pMaterial) return;
    if (GFXMeshInstance* pInstance = pShape->GetMeshInstance()) pInstance->SetMaterial(0, pMaterial);
    // Gives up the creation reference whether or not an instance was there to take the material.
    pMaterial->Release();
}

//------------------------------------------------------------------------------
// Anchors
//------------------------------------------------------------------------------
uint8 TerrainChunk::PackAnchorScale(float fScale)
{
    // Clamped as a float: a large negative product must not wrap into range
    // through an integer conversion, and NaN must not reach one.
    if (!(fScale > 0.0f)) return 0;
    // The cast truncates: 0.5 gives 127.5 and is stored as 127, while 1.0 and anything above give
    // 255.
    return (uint8)(int32)((fScale < 1.0f ? fScale : 1.0f) * 255.0f);
}

bool TerrainChunk::AddVegetationAnchor(uint32 iLayer, const Vector3& vPosition, const Vector3& vXAxis,
                                       const Vector3& vYAxis, const Vector3& vZAxis, float fScale,
                                       const GFXColor& cColor)
{
    VegetationInfos* pEntry = oVegetationTable.Get(iLayer);
    if (!pEntry) return false;
    EntityAnchor o;
    o.vPosition = vPosition;
    const Vector3* aAxes[3] = {&vXAxis, &vYAxis, &vZAxis};
    for (uint32 a = 0; a < 3; a++)
    {
        for (uint32 c = 0; c < 3; c++)
            o.aAxes[a * 3 + c] = TerrainGeometryMap::PackNormalComponent((*aAxes[a])[c]);
    }
    // The low byte is the alpha: colour 0x336699FF with scale 0.5 becomes 0x3366997F, so the alpha
    // passed in is lost.
    o.cColor = GFXColor((cColor.iRGBA & 0xFFFFFF00u) | PackAnchorScale(fScale));
    o.fSortDistance = 0.0f;
    return pEntry->aAnchors.Add(o) >= 0;
}

void TerrainChunk::ClearVegetationAnchorList(uint32 iLayer)
{
    if (VegetationInfos* pEntry = oVegetationTable.Get(iLayer)) pEntry->aAnchors.RemoveAll(true);
}

//------------------------------------------------------------------------------
// Record
//------------------------------------------------------------------------------
bool TerrainChunk::Save(File& oFile)
{
    Kernel::GetInstance()->RefreshEditorUI();
    const Vector3 vPosition =
        pObject ? pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal) : Vector3();
    // The modified marks are the editor's of this run: a load clears them,
    // so a save that kept them would not give back its own bytes.
    oFile << (uint32)(iFlags & ~kModifiedFlags) << vPosition << oBoundingBox.oMin << oBoundingBox.oMax;
    oGeometryMap.Save(oFile);
    oFile << sAlbedoTextureName << sNormalTextureName << sLightTextureName;
    oFile << oVegetationTable.GetCount();
    for (uint32 i = 0; i < oVegetationTable.GetCount(); i++)
    {
        const Array<EntityAnchor, TerrainGrid::kMemoryCategory>& aAnchors =
            oVegetationTable.GetAt(i).aAnchors;
        oFile << oVegetationTable.GetKeyAt(i) << aAnchors.GetCount();
        for (uint32 k = 0; k < aAnchors.GetCount(); k++)
        {
            const EntityAnchor& o = aAnchors[k];
            // The sort distance is left out: it depends on the camera, and a sort computes it
            // afresh.
            oFile << o.vPosition;
            oFile.WriteBuffer(o.aAxes, 1, 9);
            oFile << o.cColor;
        }
    }
    return true;
}

bool TerrainChunk::Load(File& oFile, uint8 iVersion)
{
    // The old entries go first, so a load that fails later leaves the chunk with the record's
    // flags and position but none of its former anchors. The material table is not in the record
    // and stays as it was.
    oVegetationTable.RemoveAll(true);
    oFile >> iFlags;
    iFlags &= ~kModifiedFlags;
    Vector3 vPosition;
    oFile >> vPosition >> oBoundingBox.oMin >> oBoundingBox.oMax;
    if (pObject) pObject->GetTransform().SetTranslation(vPosition, Transform::kSpaceGlobal);
    if (!oGeometryMap.Load(oFile))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "%s: its geometry map does not load", kRecord);
        return false;
    }
    oFile >> sAlbedoTextureName >> sNormalTextureName;
    // In version 17 and older the entry count comes next, and its bytes would otherwise be taken
    // for a string.
    if (iVersion > 17) oFile >> sLightTextureName;
    return LoadVegetationEntries(oFile, iVersion);
}

bool TerrainChunk::LoadVegetationEntries(File& oFile, uint8 iVersion)
{
    uint32 iCount = 0;
    oFile >> iCount;
    // The product is taken in 64 bits: a count of 0x20000000 times 8 is 2^32, which would wrap to
    // 0 in 32 bits and pass the test.
    if ((uint64)iCount * kEntryHeaderSize > TerrainGrid::BytesLeft(oFile))
        return CountDoesNotFit(iCount, "vegetation entries");
    const uint32 iAnchorSize = AnchorSize(iVersion);
    for (uint32 i = 0; i < iCount; i++)
    {
        uint32 iLayer = 0, iAnchors = 0;
        oFile >> iLayer >> iAnchors;
        // Tested before the check for a repeat, so that the skip below stays within the bytes
        // left.
        if ((uint64)iAnchors * iAnchorSize > TerrainGrid::BytesLeft(oFile))
            return CountDoesNotFit(iAnchors, "vegetation anchors");
        if (oVegetationTable.Contains(iLayer))
        {
            Log::WarningF(Log::kCategoryLoadSave, "%s holds vegetation layer %u twice: the repeat is ignored",
                          kRecord, iLayer);
            // Steps over the repeat's anchors, 250 bytes for ten of them in version 30, so that
            // the cursor stands on the next entry's layer index.
            oFile.SetCursor(oFile.GetCursor() + iAnchors * iAnchorSize);
            continue;
        }
        if (!oVegetationTable.AddEmpty(iLayer)) return OutOfMemory();
        Array<EntityAnchor, TerrainGrid::kMemoryCategory>& aAnchors = oVegetationTable.Get(iLayer)->aAnchors;
        // Makes room for the whole entry up front; the loop below does not check the result of
        // Add.
        if (!aAnchors.Reserve(iAnchors)) return OutOfMemory();
        for (uint32 k = 0; k < iAnchors; k++)
        {
            EntityAnchor o;
            oFile >> o.vPosition;
            oFile.ReadBuffer(o.aAxes, 1, 9);
            if (iVersion > 29)
                oFile >> o.cColor;
            else
            {
                uint8 iScale = 0;
                oFile >> iScale >> o.cColor;
                // The scale byte replaces the colour's own alpha, which gives the form newer
                // records store: scale 200 and colour 0x10203040 become 0x102030C8.
                o.cColor.iRGBA = (o.cColor.iRGBA & 0xFFFFFF00u) | iScale;
            }
            o.fSortDistance = 0.0f;
            aAnchors.Add(o);
        }
    }
    return true;
}

//------------------------------------------------------------------------------
// Copy
//------------------------------------------------------------------------------
void TerrainChunk::Copy(const TerrainChunk& o)
{
    // Clearing the table below would otherwise destroy the anchors about to be copied.
    if (&o == this) return;
    iFlags = o.iFlags;
    if (pObject && o.pObject)
        pObject->GetTransform().SetTranslation(
            o.pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal), Transform::kSpaceGlobal);
    oBoundingBox = o.oBoundingBox;
    oGeometryMap.Copy(o.oGeometryMap);
    sAlbedoTextureName = o.sAlbedoTextureName;
    sNormalTextureName = o.sNormalTextureName;
    sLightTextureName = o.sLightTextureName;

    oVegetationTable.RemoveAll(true);
    for (uint32 i = 0; i < o.oVegetationTable.GetCount(); i++)
    {
        const uint32 iLayer = o.oVegetationTable.GetKeyAt(i);
        if (!oVegetationTable.AddEmpty(iLayer)) continue;
        const Array<EntityAnchor, TerrainGrid::kMemoryCategory>& aSource =
            o.oVegetationTable.GetAt(i).aAnchors;
        Array<EntityAnchor, TerrainGrid::kMemoryCategory>& aAnchors = oVegetationTable.Get(iLayer)->aAnchors;
        // The entry stays in the table with an empty list when its storage cannot be reserved.
        if (!aAnchors.Reserve(aSource.GetCount())) continue;
        for (uint32 k = 0; k < aSource.GetCount(); k++)
        {
            EntityAnchor a = aSource[k];
            // The source entry's last sort camera is not copied, so its distances would describe a
            // sort this entry has not made.
            a.fSortDistance = 0.0f;
            aAnchors.Add(a);
        }
    }
}

//------------------------------------------------------------------------------
// Sorting
//------------------------------------------------------------------------------
bool TerrainChunk::NeedsSort(const Vector3& vCamera, const Vector3& vLastCamera) const
{
    if (vCamera.x == 0.0f && vCamera.y == 0.0f && vCamera.z == 0.0f) return true;
    // The object is used unchecked: a caller must test it first, as UpdateVegetationLayer does.
    const Vector3 vPosition = pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    const Vector3& vMin = oBoundingBox.oMin;
    const Vector3& vMax = oBoundingBox.oMax;
    // Squared like the other lengths here, to compare without roots: a box of 30 by 40 gives 2500,
    // so the near case covers distances below 50.
    const float fDiagonal2 = SquaredDistanceXZ(vMin, vMax);
    // Height is left out, so a camera that only rises or sinks does not count as moved.
    const float fMoved2 = SquaredDistanceXZ(vCamera, vLastCamera);
    // Near the chunk the anchors' order changes with the smallest move.
    if ((Vector3(vCamera.x, 0.0f, vCamera.z) - vPosition).GetSquaredLength() < fDiagonal2)
        return fMoved2 > 0.0001f;
    // Far from it, only when the direction seen from the chunk has turned
    // enough, or the camera has moved by more than the chunk's size.
    const Vector3 u = Vector3(vCamera.x - vPosition.x, 0.0f, vCamera.z - vPosition.z).GetNormalized();
    const Vector3 v = Vector3(vLastCamera.x - vPosition.x, 0.0f, vLastCamera.z - vPosition.z).GetNormalized();
    // 0.9 is the cosine of about 26 degrees. The second test catches a camera moving straight
    // towards the chunk, whose direction does not turn: with a diagonal of 50, a move of more than
    // 50 sorts again.
    return u.Dot(v) < 0.9f || fMoved2 > fDiagonal2;
}

void TerrainChunk::UpdateVegetationLayer(const Vector3& vCamera, uint32 iEntry)
{
    if (!pObject || iEntry >= oVegetationTable.GetCount()) return;
    VegetationInfos& oEntry = oVegetationTable.GetAt(iEntry);
    if (!NeedsSort(vCamera, oEntry.vLastSortCamera)) return;
    const Vector3 vPosition = pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    Array<EntityAnchor, TerrainGrid::kMemoryCategory>& aAnchors = oEntry.aAnchors;
    for (uint32 k = 0; k < aAnchors.GetCount(); k++)
    {
        // A position that is not a number sorts as the nearest: the
        // comparison must stay a consistent order for qsort.
        const float d = (vCamera - (vPosition + aAnchors[k].vPosition)).GetSquaredLength();
        aAnchors[k].fSortDistance = std::isnan(d) ? 0.0f : d;
    }
    // The order of VegetationAnchorSortFunc, its comparison inlined: this
    // sort runs every frame for each entry near a moving camera. Equal
    // distances keep no defined order, as with qsort.
    if (aAnchors.GetCount() > 1)
        std::sort(aAnchors.GetItems(), aAnchors.GetItems() + aAnchors.GetCount(),
                  [](const EntityAnchor& a, const EntityAnchor& b)
                  { return a.fSortDistance > b.fSortDistance; });
    // Stored only after a sort, so that small moves add up. Near the chunk, a first step of 0.006
    // gives 0.000036 and no sort; a second one in the same direction makes 0.012 from the stored
    // camera, 0.000144, which exceeds 0.0001 and sorts.
    oEntry.vLastSortCamera = vCamera;
}

int TerrainChunk::VegetationAnchorSortFunc(const void* pA, const void* pB)
{
    const float a = static_cast<const EntityAnchor*>(pA)->fSortDistance;
    const float b = static_cast<const EntityAnchor*>(pB)->fSortDistance;
    // Compared rather than subtracted: the difference between 0.3 and 0.1 would become 0 as an int
    // and read as equal.
    if (a > b) return -1;
    if (a < b) return 1;
    return 0;
}

} // namespace EngineCore
} // namespace Torvane
