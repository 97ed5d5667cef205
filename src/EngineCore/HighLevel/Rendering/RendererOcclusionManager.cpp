//------------------------------------------------------------------------------
// Occlusion queries: the candidates and occluders a pass reports, one
// instanced draw of their boxes, and the answers read back a frame later.
//
// The tables are keyed by object address and never follow the pointer: an
// object that left the scene only leaves a key behind, pruned at the next
// submission it takes no part in.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Keeps the shuffle's draw below the count.
const double kShuffleMargin = 0.000001;

// The pointer comes in by reference so that it can be nulled after the release; a second call on
// it then does nothing.
template <typename T>
void ReleaseResource(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}
} // namespace

//------------------------------------------------------------------------------
// Construction and destruction
//------------------------------------------------------------------------------
RendererOcclusionManager::RendererOcclusionManager()
{
    // Without a factory both resources keep their null default, and SubmitQueries tests for each
    // of them before it draws.
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    if (!pFactory) return;
    pBoxMesh = static_cast<GFXMesh*>(pFactory->CreateTemporaryResource(Resource::kTypeMesh));
    if (pBoxMesh)
    {
        // The box must have sides of 1 and be centred on the origin, because ComputeBoxMatrix
        // scales by full extents and then moves to the centre. If it cannot be built the mesh is
        // released, so a half-made one is never submitted.
        GFXMeshSubset* pSubset = pBoxMesh->CreateSubset();
        if (!pSubset || !GFXMeshGenerator::GetInstance()->GenerateBox(pSubset, Vector3(1.0f, 1.0f, 1.0f),
                                                                      Vector3(0.0f, 0.0f, 0.0f)))
            ReleaseResource(pBoxMesh);
    }
    pDebugMaterial = static_cast<GFXMaterial*>(pFactory->CreateTemporaryResource(Resource::kTypeMaterial));
    if (pDebugMaterial)
    {
        pDebugMaterial->cEmissive = GFXColor(kDebugEmissiveColor);
        pDebugMaterial->cAmbient = GFXColor(kDebugAmbientColor);
        // Depth writing follows the debug switch, which starts off, so the query boxes do not
        // change the depth they are tested against.
        pDebugMaterial->SetUseDepthWrite(bDebugDraw);
    }
}

// The queries can be destroyed only through the renderer's device, so the renderer must still be
// alive and set at this point.
RendererOcclusionManager::~RendererOcclusionManager()
{
    ReleaseResource(pBoxMesh);
    ReleaseResource(pDebugMaterial);
    GFXDevice* pDevice = pRenderer ? pRenderer->GetDevice() : nullptr;
    // The pool holds each handle TakeQueryHandle ever gave out, pending or not, so this one walk
    // covers them all.
    if (pDevice)
        for (uint32 i = 0; i < aQueryPool.GetCount(); i++) pDevice->DestroyOcclusionQuery(aQueryPool[i]);
}

//------------------------------------------------------------------------------
// Gathering
//------------------------------------------------------------------------------
void RendererOcclusionManager::AddOccluder(Object*)
{
    // One occluder is enough to let SubmitQueries draw; CollectResults clears the flag again once
    // all answers are read.
    if (!bResultsPending) bOccluderSeen = true;
}

void RendererOcclusionManager::AddQuery(Object* pObject)
{
    // The same object may be added twice here; GatherBatch sees its pending entry and queries it
    // once.
    if (!bResultsPending) aCandidates.Add(pObject);
}

bool RendererOcclusionManager::IsOccluded(const Object* pObject) const
{
    // The first empty collection sets the count to 1 and the second to 2, which is where culling
    // begins. While disabled the counts are kept but ignored.
    return bEnabled && GetOccludedCount(pObject) > 1;
}

uint32 RendererOcclusionManager::GetOccludedCount(const Object* pObject) const
{
    const uint32* p = oOccludedObjects.Get(pObject);
    return p ? *p : 0;
}

bool RendererOcclusionManager::GetPendingQuery(const Object* pObject, uint32& iQuery) const
{
    // On failure iQuery is left as the caller had it.
    const uint32* p = oPendingQueries.Get(pObject);
    if (!p) return false;
    iQuery = *p;
    return true;
}

void RendererOcclusionManager::EnableDebugDraw(bool bEnable)
{
    if (bEnable == bDebugDraw) return;
    bDebugDraw = bEnable;
    // Without a material the switch is still recorded; only the depth setting has nowhere to go.
    if (pDebugMaterial) pDebugMaterial->SetUseDepthWrite(bEnable);
}

// A box from (2, 0, -1) to (6, 2, 1) gives the diagonal 4, 2, 2 and the last row 4, 1, 0. The unit
// box's corner (0.5, 0.5, 0.5) then lands on (6, 2, 1), the world box's maximum.
Matrix44 RendererOcclusionManager::ComputeBoxMatrix(const Box& oBox)
{
    const Vector3 c = oBox.GetCenter();
    Matrix44 m;
    m.SetZero();
    m[0] = std::fabs(oBox.oMax.x - oBox.oMin.x);
    m[5] = std::fabs(oBox.oMax.y - oBox.oMin.y);
    m[10] = std::fabs(oBox.oMax.z - oBox.oMin.z);
    m[12] = c.x;
    m[13] = c.y;
    m[14] = c.z;
    m[15] = 1.0f;
    return m;
}

// Sets only the model matrix, so the box sources and the material must already be on the device,
// as PrepareBoxDrawing leaves them.
bool RendererOcclusionManager::DrawObjectAABox(Object* pObject)
{
    GFXDevice* pDevice = pRenderer ? pRenderer->GetDevice() : nullptr;
    if (!pDevice || !pObject) return true;
    const Matrix44 m = ComputeBoxMatrix(pObject->GetBoundingBox());
    pDevice->SetModelMatrix(&m, nullptr);
    pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
    return true;
}

//------------------------------------------------------------------------------
// Submission
//------------------------------------------------------------------------------
void RendererOcclusionManager::SubmitQueries()
{
    GFXDevice* pDevice = pRenderer ? pRenderer->GetDevice() : nullptr;
    // If the device has no query support or a resource is missing, nothing is drawn and only the
    // candidate list is emptied.
    if (pDevice && pDevice->bOcclusionQueries && pBoxMesh && pDebugMaterial && pBoxMesh->GetSubsetAt(0))
    {
        // The pending table is still being read and iResumeIndex points into it, so no new queries
        // may join it yet.
        if (bResultsPending) return;
        // No new answers will come from this pass, so the old counts are dropped; otherwise a
        // hidden object could stay hidden with nothing left to show it again.
        if (!bEnabled || !bOccluderSeen || aCandidates.GetCount() == 0)
            oOccludedObjects.RemoveAll(false);
        else
        {
            if (pDevice->bRandomOcclusionQueryOrder) ShuffleCandidates();
            PrepareBoxDrawing();
            // The program switches are saved here, turned off for the box draw and put back after
            // it.
            const bool bVertexPrograms = pDevice->bUseVertexPrograms;
            const bool bFragmentPrograms = pDevice->bUseFragmentPrograms;
            pDevice->bUseVertexPrograms = pDevice->bUseFragmentPrograms = false;

            GatherBatch();
            // The batch can be empty, for instance when all candidates are too large or no handle
            // could be had.
            if (aBatchQueries.GetCount() > 0)
                pDevice->SubmitInstancedOcclusionQueries(aBatchQueries.GetCount(), aBatchMatrices.GetItems(),
                                                         aBatchQueries.GetItems());

            // A switch comes back on only where the device runs programs.
            pDevice->bUseVertexPrograms = bVertexPrograms && pDevice->bVertexPrograms;
            pDevice->bUseFragmentPrograms = bFragmentPrograms && pDevice->bFragmentPrograms;
            // Must follow GatherBatch, whose pending table tells which objects took part. An
            // object left out would otherwise keep its last count with no query to correct it.
            PruneOccludedObjects();
        }
    }
    aCandidates.RemoveAll(false);
}

// Swaps each entry with one drawn from the whole list, so no candidate is lost or doubled. With
// four candidates a draw of 0.5 gives 1.9999995, hence index 1, and a draw of 1 gives index 3.
void RendererOcclusionManager::ShuffleCandidates()
{
    const uint32 n = aCandidates.GetCount();
    for (uint32 i = 0; i < n; i++)
    {
        // The generator may answer 1 itself: the draw is kept in range.
        uint32 j = (uint32)((double)Math::Rand() * ((double)n - kShuffleMargin));
        if (j >= n) j = n - 1;
        if (j == i) continue;
        Object* p = aCandidates[i];
        aCandidates[i] = aCandidates[j];
        aCandidates[j] = p;
    }
}

// Relies on SubmitQueries having checked the renderer, the box mesh and its first subset; nothing
// is tested again here.
void RendererOcclusionManager::PrepareBoxDrawing()
{
    GFXDevice* pDevice = pRenderer->GetDevice();
    GFXMeshSubset* pSubset = pBoxMesh->GetSubsetAt(0);
    // Lights, sources and overrides left by earlier draws are cleared, since the box brings only
    // vertices, indices and its own material.
    pDevice->RemoveAllLights();
    pDevice->SetColorSource(nullptr);
    pDevice->SetTangentSource(nullptr);
    pDevice->SetLightMapSource(nullptr);
    pDevice->SetLightMap(nullptr);
    pDevice->ResetMaterialOverrides();
    pDevice->SetMaterial(pDebugMaterial);
    pDevice->ePrimitiveType = pSubset->GetPrimitiveType();
    pDevice->SetVertexSource(pSubset->GetVB());
    pDevice->SetIndexSource(pSubset->GetIB());
}

void RendererOcclusionManager::GatherBatch()
{
    aBatchQueries.RemoveAll(false);
    aBatchMatrices.RemoveAll(false);
    // The limit is a diameter while the sphere stores a radius: 9999 allows radii up to 4999.5.
    const float fMaxRadius = 0.5f * fOccludeeMaxSize;
    for (uint32 i = 0; i < aCandidates.GetCount(); i++)
    {
        Object* pObject = aCandidates[i];
        // An object skipped for its size gets no pending query, so pruning also removes any count
        // it had.
        if (!pObject || pObject->GetBoundingSphere().fRadius > fMaxRadius) continue;
        if (oPendingQueries.Contains(pObject)) continue;
        uint32 iQuery;
        // With no handle left the walk ends, and the remaining candidates simply go without a
        // query this time.
        if (!TakeQueryHandle(iQuery)) break;
        // The device reads one matrix per handle, and every pending query
        // must have been submitted: the three grow together or not at all.
        if (aBatchQueries.Add(iQuery) < 0) break;
        if (aBatchMatrices.Add(ComputeBoxMatrix(pObject->GetBoundingBox())) < 0)
        {
            aBatchQueries.RemoveLast();
            break;
        }
        if (!oPendingQueries.Add(pObject, iQuery))
        {
            aBatchQueries.RemoveLast();
            aBatchMatrices.RemoveLast();
            break;
        }
    }
}

// The number of pending queries doubles as the index of the next free pool entry: with 3 pending
// and 5 pooled, entry 3 is given out; with 3 pooled a new one is created. A handle counts as taken
// only once it is in the pending table, so the caller must add it before asking again.
bool RendererOcclusionManager::TakeQueryHandle(uint32& iQuery)
{
    const uint32 k = oPendingQueries.GetCount();
    if (aQueryPool.GetCount() > k)
    {
        iQuery = aQueryPool[k];
        return true;
    }
    GFXDevice* pDevice = pRenderer->GetDevice();
    if (!pDevice->CreateOcclusionQuery(&iQuery)) return false;
    if (aQueryPool.Add(iQuery) >= 0) return true;
    // A handle the pool cannot hold would never be destroyed.
    pDevice->DestroyOcclusionQuery(iQuery);
    return false;
}

void RendererOcclusionManager::PruneOccludedObjects()
{
    // Walking backwards keeps the entries still to be visited in reach when one is removed.
    for (uint32 i = oOccludedObjects.GetCount(); i-- > 0;)
        if (!oPendingQueries.Contains(oOccludedObjects.GetKeyAt(i))) oOccludedObjects.RemoveAt(i);
}

//------------------------------------------------------------------------------
// Collection
//------------------------------------------------------------------------------
void RendererOcclusionManager::CollectResults()
{
    // Without a device, query support or pending entries the walk is skipped and only the state at
    // the end is reset.
    GFXDevice* pDevice = pRenderer ? pRenderer->GetDevice() : nullptr;
    if (pDevice && pDevice->bOcclusionQueries && oPendingQueries.GetCount() > 0)
    {
        if (GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent()) pContext->Flush(false);
        // Entries before iResumeIndex were already counted by an earlier call; reading them again
        // would raise their counts twice.
        for (uint32 i = iResumeIndex; i < oPendingQueries.GetCount(); i++)
        {
            uint32 iPixels = 0;
            if (!pDevice->CheckOcclusionQuery(oPendingQueries.GetAt(i), &iPixels))
            {
                // If the third of five answers is not ready, 2 is stored and the next call starts
                // there. Returning here skips the reset below, so the pending table and the
                // occluder flag survive until the rest has been read.
                iResumeIndex = i;
                bResultsPending = true;
                return;
            }
            const void* pObject = oPendingQueries.GetKeyAt(i);
            if (!pObject) continue;
            // A single visible pixel wipes the entry, so hidden, visible, hidden ends at a count
            // of 1 and not 2.
            if (iPixels != 0)
                oOccludedObjects.Remove(pObject);
            else if (uint32* pCount = oOccludedObjects.Get(pObject))
                (*pCount)++;
            else
                oOccludedObjects.Add(pObject, 1u);
        }
    }
    // Only the object-to-handle table is emptied. The handles stay in the pool, where the next
    // submission takes them again from entry 0.
    oPendingQueries.RemoveAll(false);
    bResultsPending = false;
    bOccluderSeen = false;
    iResumeIndex = 0;
}

} // namespace EngineCore
} // namespace Torvane
