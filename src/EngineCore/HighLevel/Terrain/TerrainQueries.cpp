//------------------------------------------------------------------------------
// Terrain: spatial queries over the grid and the active nodes, and the
// resources and object models the terrain uses.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Answers point, circle and ray queries on the terrain and gathers the resources and models it
// refers to. Chunk lookup works out an index from the terrain's box and then confirms it with the
// chunk's own box, using this inclusive test for both. Height and normal queries check the
// terrain's footprint before sampling the chunk tree, and the circle query builds on the height
// query. The ray query tests the meshes of the tree's active nodes. The reference searches add to
// the caller's arrays without emptying them and report whether anything was added.
bool Within(const Vector3& p, const Box& b)
{
    return b.oMin.x <= p.x && p.x <= b.oMax.x && b.oMin.y <= p.y && p.y <= b.oMax.y && b.oMin.z <= p.z &&
           p.z <= b.oMax.z;
}

// 1 / width, 0 for a width near 0.
float InverseWidth(float fMin, float fMax)
{
    const float w = fMax - fMin;
    // With a width near 0 the fraction becomes 0, which selects the first column or row instead of
    // dividing by zero.
    return std::fabs(w) < 0.000001f ? 0.0f : 1.0f / w;
}

bool TakesTextures(Resource::Type eType)
{
    return eType == Resource::kTypeAll || eType == Resource::kTypeTexture;
}

// An empty name never reaches the list.
bool AddName(const String& s, Resource::Type eType, Array<ResourceRef>& aRefs)
{
    return !s.IsEmpty() && aRefs.AddIfNotPresent(ResourceRef{eType, s});
}
} // namespace

//------------------------------------------------------------------------------
// Grid queries
//------------------------------------------------------------------------------
bool Terrain::GetContainingChunk(uint32& iOut, const Vector3& vPoint, bool bIgnoreHeight) const
{
    Vector3 p = vPoint;
    const Box& b = oBoundingBox;
    // The middle of the box always passes the height part of the test, which leaves only x and z
    // to decide.
    if (bIgnoreHeight) p.y = (b.oMin.y + b.oMax.y) * 0.5f;
    if (!Within(p, b)) return false;
    // With 4 x 4 chunks over 0..400 on both axes, x = 250 and z = 130 give fractions 0.625 and
    // 0.325, so column 2, row 1 and index 1 * 4 + 2 = 6.
    const float fx = (p.x - b.oMin.x) * InverseWidth(b.oMin.x, b.oMax.x);
    const float fz = (p.z - b.oMin.z) * InverseWidth(b.oMin.z, b.oMax.z);
    // Both fractions lie in 0..1 here, so the products convert safely.
    const uint32 iCandidate =
        (uint16)((uint32)(fz * (float)iChunkCountZ) * iChunkCountX + (uint32)(fx * (float)iChunkCountX));
    const TerrainChunk* pChunk = GetChunkAt(iCandidate);
    if (!pChunk) return false;
    // The index assumes evenly spaced chunks, so the chunk's own box has the last word. The height
    // is centred again because this box can span other heights than the terrain's. iOut is written
    // only when the point passes.
    const Box& c = pChunk->GetBoundingBox();
    if (bIgnoreHeight) p.y = (c.oMin.y + c.oMax.y) * 0.5f;
    if (!Within(p, c)) return false;
    iOut = iCandidate;
    return true;
}

// Scans every chunk and compares squared distances in all three axes, which order the same as real
// ones without a square root. On a tie the lower index stays. False, with iOut untouched, only
// when there are no chunks.
bool Terrain::GetNearestChunk(uint32& iOut, const Vector3& vPoint) const
{
    bool bFound = false;
    float fBest = 0.0f;
    for (uint32 i = 0; i < aChunks.GetCount(); i++)
    {
        const Object* p = aChunks[i].GetObject();
        const Vector3 v = p ? p->GetTransform().GetTranslation(Transform::kSpaceGlobal) : Vector3();
        const float d = (v - vPoint).GetSquaredLength();
        if (!bFound || d < fBest)
        {
            fBest = d;
            iOut = i;
            bFound = true;
        }
    }
    return bFound;
}

// This and the next two queries share the footprint test and differ only in the outputs they ask
// of SampleVertex.
bool Terrain::GetHeight(float x, float z, float& fHeight) const
{
    const Box& b = oBoundingBox;
    // Written as a negated "inside" test, so a coordinate that is not a number is refused too.
    if (!(b.oMin.x <= x && x <= b.oMax.x && b.oMin.z <= z && z <= b.oMax.z)) return false;
    return oChunkTree.SampleVertex(x, z, true, &fHeight, nullptr);
}

bool Terrain::GetNormal(float x, float z, Vector3& vNormal) const
{
    const Box& b = oBoundingBox;
    if (!(b.oMin.x <= x && x <= b.oMax.x && b.oMin.z <= z && z <= b.oMax.z)) return false;
    return oChunkTree.SampleVertex(x, z, true, nullptr, &vNormal);
}

bool Terrain::GetHeightAndNormal(float x, float z, float& fHeight, Vector3& vNormal) const
{
    const Box& b = oBoundingBox;
    if (!(b.oMin.x <= x && x <= b.oMax.x && b.oMin.z <= z && z <= b.oMax.z)) return false;
    return oChunkTree.SampleVertex(x, z, true, &fHeight, &vNormal);
}

//------------------------------------------------------------------------------
// Active node queries
//------------------------------------------------------------------------------
bool Terrain::SearchActiveNodeProjectedCirclePoints(const Vector3& vCenter, float fRadius, uint32 iCount,
                                                    Array<Vector3>& aPoints) const
{
    // Refused before anything is added to aPoints.
    if (iCount < 3) return false;
    for (uint32 k = 0; k < iCount; k++)
    {
        // Steps evenly round the full circle from the +x side, without repeating the first point:
        // 4 points at radius 10 lie at x, z offsets (10, 0), (0, 10), (-10, 0) and (0, -10).
        const float a = (float)k * 6.2831855f / (float)iCount;
        const float x = vCenter.x + fRadius * std::cos(a);
        const float z = vCenter.z + fRadius * std::sin(a);
        float y = vCenter.y;
        // A circle may reach past the terrain's edge; such points take the centre's height, so the
        // caller still gets iCount points.
        if (!GetHeight(x, z, y)) y = vCenter.y;
        aPoints.Add(Vector3(x, y, z));
    }
    return true;
}

// Runs through the active nodes, tests the ray against each node's mesh and keeps the smallest
// distance. Nodes without an object, shape or mesh are passed over. On a miss *pDistance is not
// written.
bool Terrain::SearchNearestActiveNodeIntersection(const Ray3& oRay, float* pDistance) const
{
    const Vector3 vDirection = oRay.GetDirection();
    const Array<TerrainChunkTree::ActiveNode>& aActive = oChunkTree.GetActiveNodes();
    // The largest finite float, so that the first real distance replaces it.
    float fBest = 3.4028235e38f;
    bool bHit = false;
    Array<uint32> aSubsets;
    Array<float> aDistances;
    for (uint32 i = 0; i < aActive.GetCount(); i++)
    {
        const TerrainChunkTree::Node* pNode = oChunkTree.GetNodeAt(aActive[i].iNodeIndex);
        Object* pObject = pNode ? pNode->pObject : nullptr;
        const ObjectShapeAttributes* pShape =
            pObject ? static_cast<const ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape))
                    : nullptr;
        const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
        const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
        if (!pMesh) continue;
        const Vector3 t = pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        // The ray is moved into the node's space by translation alone. Both ends shift by the same
        // amount, so its length stays the same and distances from different nodes can be compared:
        // for a node at x = 100, an origin at x = 105 becomes 5.
        Ray3 oLocal = oRay;
        oLocal.oOrigin -= t;
        oLocal.oEnd -= t;
        // Emptied for each node, or hits of an earlier node would be counted again for this one.
        aSubsets.RemoveAll(false);
        aDistances.RemoveAll(false);
        if (!pMesh->SearchIntersectingSubsets(oLocal, aSubsets, &aDistances, nullptr) || aDistances.IsEmpty())
            continue;
        bHit = true;
        for (uint32 k = 0; k < aDistances.GetCount(); k++)
            if (aDistances[k] < fBest) fBest = aDistances[k];
        if (pDistance) *pDistance = fBest;
        // A nearly vertical ray ends the search at the first node it hits, so the distance is then
        // the nearest within the nodes tested so far.
        if (std::fabs(vDirection.y) > 0.99f) return true;
    }
    return bHit;
}

//------------------------------------------------------------------------------
// Resources and models
//------------------------------------------------------------------------------
bool Terrain::SearchReferencedResources(Resource::Type eType, Array<ResourceRef>& aRefs, bool bOnlyModified,
                                        bool bSkipModifiersAndMaterials) const
{
    // In each "call || bAdded" below the call stands on the left on purpose: the other way round,
    // the first success would short-circuit all later calls and leave their references out.
    bool bAdded = false;
    const Array<uint32>& aRoots = oChunkTree.GetRoots();
    if (TakesTextures(eType))
    {
        // Root nodes are listed through their texture objects, the other nodes further down
        // through their stored map names.
        for (uint32 i = 0; i < aRoots.GetCount(); i++)
        {
            const TerrainChunkTree::Node* p = oChunkTree.GetNodeAt(aRoots[i]);
            if (!p) continue;
            GFXTexture* aTextures[3] = {p->pAlbedoTexture, p->pNormalTexture, p->pLightTexture};
            for (GFXTexture* t : aTextures)
                bAdded =
                    Resource::AddReference(t, Resource::kTypeTexture, eType, aRefs, bOnlyModified) || bAdded;
        }
    }
    // A bare name has no resource whose modified state could be tested, so this pass is left out
    // when only modified resources are wanted.
    if (!(iFlags & kFlagSkipNodeTextures) && TakesTextures(eType) && !bOnlyModified)
    {
        for (uint32 i = 0; i < oChunkTree.GetNodeCount(); i++)
        {
            // Roots were handled above.
            if (aRoots.Contains(i)) continue;
            const TerrainChunkTree::Node* p = oChunkTree.GetNodeAt(i);
            bAdded = AddName(p->sAlbedoMapName, Resource::kTypeTexture, aRefs) || bAdded;
            bAdded = AddName(p->sNormalMapName, Resource::kTypeTexture, aRefs) || bAdded;
            bAdded = AddName(p->sLightMapName, Resource::kTypeTexture, aRefs) || bAdded;
        }
    }
    if (!bSkipModifiersAndMaterials)
    {
        // Not limited to texture requests, since these are height maps; eType goes along to
        // AddReference.
        for (uint32 i = 0; i < aGeometryModifiers.GetCount(); i++)
            for (Resource* r : aGeometryModifiers[i].aResources)
                bAdded = Resource::AddReference(r, Resource::kTypeHeightMap, eType, aRefs, bOnlyModified) ||
                         bAdded;
        if (TakesTextures(eType) && !bOnlyModified)
        {
            for (uint32 i = 0; i < aMaterialLayers.GetCount(); i++)
            {
                bAdded =
                    AddName(aMaterialLayers[i].GetAlbedoMapName(), Resource::kTypeTexture, aRefs) || bAdded;
                bAdded =
                    AddName(aMaterialLayers[i].GetNormalMapName(), Resource::kTypeTexture, aRefs) || bAdded;
            }
        }
    }
    // Vegetation is searched even when modifiers and materials are skipped. A grass layer gives
    // its texture, a mesh layer hands the search on to its model.
    for (uint32 i = 0; i < aVegetationLayers.GetCount(); i++)
    {
        const TerrainVegetationLayer& o = aVegetationLayers[i];
        if (o.GetType() == TerrainVegetationLayer::kTypeGrass && TakesTextures(eType))
            bAdded = Resource::AddReference(o.GetGrassTexture(), Resource::kTypeTexture, eType, aRefs,
                                            bOnlyModified) ||
                     bAdded;
        else if (o.GetType() == TerrainVegetationLayer::kTypeMesh && o.GetMeshModel())
            bAdded =
                o.GetMeshModel()->SearchReferencedResources(eType, aRefs, bOnlyModified, bOnlyModified) ||
                bAdded;
    }
    return bAdded;
}

// Adds the model of every mesh layer whatever iObjectType is; the type is only passed on to the
// search inside each model. That search runs even for a model already in the list.
bool Terrain::SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels) const
{
    bool bAdded = false;
    for (uint32 i = 0; i < aVegetationLayers.GetCount(); i++)
    {
        ObjectModel* p = aVegetationLayers[i].GetMeshModel();
        if (aVegetationLayers[i].GetType() != TerrainVegetationLayer::kTypeMesh || !p) continue;
        bAdded = aModels.AddIfNotPresent(p) || bAdded;
        bAdded = p->SearchReferencedObjectModels(iObjectType, aModels) || bAdded;
    }
    return bAdded;
}

} // namespace EngineCore
} // namespace Torvane
