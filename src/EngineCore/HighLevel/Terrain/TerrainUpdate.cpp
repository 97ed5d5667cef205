//------------------------------------------------------------------------------
// Terrain: the per-frame step. The chunk tree chooses its nodes, then the
// chunks that can be seen are sorted farthest first and every vegetation
// layer's frame instances are filled from their anchors, back to front.
//
// Culling goes from the coarse to the fine: whole chunks by the camera
// sector's visibility set and the frustum, whole chunk entries by the layer's
// view distance, then single anchors by distance and, only in chunks that
// cross the frustum, by the six planes with a margin of twice the instance's
// extent. The lists are emptied and refilled, never freed: after the first
// frames nothing here allocates.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <cmath>
#include <cstdlib>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// An anchor's scale byte is 0..255 for 0..1 and its axis components are 127
// times the real ones.
const float kScaleUnpack = 0.003921569f * 0.007874016f;

Vector3 GlobalPosition(const Object* p)
{
    return p->GetTransform().GetTranslation(Transform::kSpaceGlobal);
}

// The size of one instance of the layer, the margin of the plane tests: the
// blade's diagonal for grass, else the bounding sphere of the mesh model's
// shape. False when a mesh layer has no mesh to draw.
bool GetInstanceExtent(const TerrainVegetationLayer& o, float& fExtent)
{
    if (o.GetType() == TerrainVegetationLayer::kTypeGrass)
    {
        const Vector2& s = o.GetGrassSize();
        fExtent = std::sqrt(s.x * s.x + s.y * s.y);
        return true;
    }
    const ObjectModel* pModel = o.GetMeshModel();
    const Object* pObject = pModel ? pModel->GetDefaultObject() : nullptr;
    const ObjectShapeAttributes* pShape =
        pObject ? static_cast<const ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape))
                : nullptr;
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    if (!pMesh) return false;
    fExtent = pMesh->GetBoundingSphere().fRadius;
    return true;
}
} // namespace

void Terrain::Update(Object* pCamera)
{
    if (!pCamera) return;
    oChunkTree.Update(pCamera);
    if (aVegetationLayers.IsEmpty()) return;
    for (uint32 i = 0; i < aVegetationLayers.GetCount(); i++)
        aVegetationLayers[i].GetFrameInstances().RemoveAll(false);

    // Without a view volume nothing can be culled: nothing is drawn.
    const ObjectCameraAttributes* pAttributes =
        static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    if (!pAttributes)
    {
        aSortedChunks.RemoveAll(false);
        return;
    }
    const Vector3 vCamera = GlobalPosition(pCamera);
    SortVisibleChunks(vCamera, pAttributes->GetFrustum());
    FillVegetationInstances(vCamera, pAttributes->GetFrustum());
}

void Terrain::SortVisibleChunks(const Vector3& vCamera, const Frustum& oFrustum)
{
    const SceneSectorManager* pSectors = pScene ? pScene->GetSectorManager() : nullptr;
    const uint32 iCameraSector = pSectors ? pSectors->FindSector(vCamera) : SceneSectorManager::kNoSector;

    aSortedChunks.RemoveAll(false);
    for (uint32 i = 0; i < aChunks.GetCount(); i++)
    {
        const TerrainChunk& oChunk = aChunks[i];
        const Object* pObject = oChunk.GetObject();
        if (!pObject) continue;
        // Hidden from the camera's sector by the chunk sector's set.
        if (pSectors && !pSectors->IsSectorVisibleFrom(pObject->GetSector(), iCameraSector)) continue;
        const int32 r = oFrustum.Intersect(oChunk.GetBoundingBox());
        if (r == Frustum::kOutside) continue;
        const int32 k = aSortedChunks.AddEmpty(1, false);
        if (k < 0) continue;
        SortedChunk& o = aSortedChunks[(uint32)k];
        const float d = (GlobalPosition(pObject) - vCamera).GetSquaredLength();
        // A position that is not a number sorts as the nearest: the
        // comparison must stay a consistent order for qsort.
        o.fDistance = std::isnan(d) ? 0.0f : d;
        o.iInside = r == Frustum::kInside ? 2u : 0u;
        o.iChunk = i;
    }
    if (aSortedChunks.GetCount() > 1)
        qsort(aSortedChunks.GetItems(), aSortedChunks.GetCount(), sizeof(SortedChunk), ChunkSortFunc);
}

void Terrain::FillVegetationInstances(const Vector3& vCamera, const Frustum& oFrustum)
{
    for (uint32 c = 0; c < aSortedChunks.GetCount(); c++)
    {
        const SortedChunk& oSorted = aSortedChunks[c];
        TerrainChunk& oChunk = aChunks[oSorted.iChunk];
        const Vector3 P = GlobalPosition(oChunk.GetObject());
        const Box& oBox = oChunk.GetBoundingBox();
        const float fChunkNear = (vCamera - P).GetLength() - 0.5f * (oBox.oMax - oBox.oMin).GetLength();
        const bool bPlaneTests = oSorted.iInside != 2;
        const TerrainChunk::VegetationTable& oTable = oChunk.GetVegetationTable();

        for (uint32 k = 0; k < oTable.GetCount(); k++)
        {
            const uint32 iLayer = oTable.GetKeyAt(k);
            // Entries are keyed by layer; one without its layer draws nothing.
            if (iLayer >= aVegetationLayers.GetCount()) continue;
            TerrainVegetationLayer& oLayer = aVegetationLayers[iLayer];
            const float d = oLayer.GetGrassViewDistance();
            float fExtent = 0.0f;
            if (!GetInstanceExtent(oLayer, fExtent)) continue;
            // The whole chunk lies beyond the view distance.
            if ((fChunkNear > 0.0f ? fChunkNear : 0.0f) > d) continue;
            oChunk.UpdateVegetationLayer(vCamera, k);

            const float fMaxDistance2 = d * d;
            const float h = fMaxDistance2 * 0.5f;
            const float g = std::fabs(h) < 0.000001f ? 0.0f : 1.0f / h;
            const float fMargin = -2.0f * fExtent;
            const Vector2& vSize = oLayer.GetGrassSize();
            Array<GFXEntityAnchor>& aOut = oLayer.GetFrameInstances();
            const Array<TerrainChunk::EntityAnchor, TerrainGrid::kMemoryCategory>& aAnchors =
                oTable.GetAt(k).aAnchors;

            for (uint32 a = 0; a < aAnchors.GetCount(); a++)
            {
                const TerrainChunk::EntityAnchor& oAnchor = aAnchors[a];
                const Vector3 W = P + oAnchor.vPosition;
                const float D2 = (vCamera - W).GetSquaredLength();
                if (D2 > fMaxDistance2) continue;
                if (bPlaneTests)
                {
                    bool bOutside = false;
                    for (uint32 p = 0; p < Frustum::kPlaneCount && !bOutside; p++)
                        bOutside = oFrustum.aPlanes[p].GetDistance(W) < fMargin;
                    if (bOutside) continue;
                }
                const int32 i = aOut.AddEmpty(1, false);
                if (i < 0) continue;
                GFXEntityAnchor& o = aOut[(uint32)i];

                const float s = (float)oAnchor.cColor.GetAlpha() * kScaleUnpack;
                const float sx = s * vSize.x, sy = s * vSize.y;
                const int8* x = oAnchor.aAxes;
                float* m = &o.mPlacement[0];
                m[0] = (float)x[0] * sx;
                m[1] = (float)x[1] * sx;
                m[2] = (float)x[2] * sx;
                m[3] = 0.0f;
                m[4] = (float)x[3] * sy;
                m[5] = (float)x[4] * sy;
                m[6] = (float)x[5] * sy;
                m[7] = 0.0f;
                m[8] = (float)x[6] * sx;
                m[9] = (float)x[7] * sx;
                m[10] = (float)x[8] * sx;
                m[11] = 0.0f;
                m[12] = W.x;
                m[13] = W.y;
                m[14] = W.z;
                m[15] = 1.0f;

                // Full up to half the squared view distance, then falling
                // linearly in squared distance to nothing at the view distance.
                const float f = D2 <= h ? 1.0f : 1.0f - (D2 - h) * g;
                o.cColor = GFXColor((oAnchor.cColor.iRGBA & 0xFFFFFF00u) | TerrainChunk::PackAnchorScale(f));
            }
        }
    }
}

int Terrain::ChunkSortFunc(const void* pA, const void* pB)
{
    const float a = static_cast<const SortedChunk*>(pA)->fDistance;
    const float b = static_cast<const SortedChunk*>(pB)->fDistance;
    if (a > b) return -1;
    if (a < b) return 1;
    return 0;
}

} // namespace EngineCore
} // namespace Torvane
