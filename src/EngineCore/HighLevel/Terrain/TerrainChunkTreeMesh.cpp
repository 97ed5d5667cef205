//------------------------------------------------------------------------------
// TerrainChunkTree: node meshes, the mesh cache, and the sampling of the
// chunks' heights and normals.
//
// A node mesh is a grid of (n + 1) x (n + 1) vertices round the node's object,
// n the terrain's chunk size setting, with a skirt of n + 1 vertices along
// each edge hanging down by kSkirtDepth (never below the terrain's box).
// Grid vertex (r, c) is r + c (n + 1), r along z and c along x; the skirts
// follow in the order low z, high z, low x, high x. Shadow passes draw the
// grid's indices only.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// trunc(f) as an unsigned grid index in 0..iLast; negative and NaN give 0.
uint32 GridIndex(float f, uint32 iLast)
{
    // Written as a negated test because NaN fails every comparison and so lands here too.
    if (!(f > 0.0f)) return 0;
    // The clamp comes before the cast, since converting a float too large for uint32 is undefined.
    // With iLast 7, 6.9 gives 6 and 9.5 gives 7.
    return f >= (float)iLast ? iLast : (uint32)f;
}

// Copies bytes, so p need not be aligned for float; n counts floats, not bytes.
void PutFloats(uint8* p, const float* a, uint32 n)
{
    memcpy(p, a, n * sizeof(float));
}

ObjectShapeAttributes* ShapeOf(Object* p)
{
    return p ? static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape)) : nullptr;
}

// The indices of a node mesh of n quads a side, grid first, then the skirts
// in the order low z, high z, low x, high x.
void FillNodeIndices(uint16* p, uint32 n)
{
    // g is both the number of grid vertices and the index of the first skirt vertex. Indices are
    // 16 bits wide, which bounds n: 253 quads need 254 * 258 = 65532 vertices, 254 would need
    // 66045.
    const uint32 w = n + 1, g = w * w;
    auto v = [w](uint32 r, uint32 c) { return (uint16)(r + c * w); };
    // Advances p itself, so the order of the calls is the order in the buffer. The grid has to
    // come first, because the shadow count set in CreateNodeMesh covers just the leading 6 n * n
    // indices.
    auto put = [&p](uint16 a, uint16 b, uint16 c)
    {
        *p++ = a;
        *p++ = b;
        *p++ = c;
    };
    for (uint32 r = 0; r < n; r++)
        for (uint32 c = 0; c < n; c++)
        {
            // Both triangles share the diagonal from (r, c) to (r + 1, c + 1) and wind the same
            // way, facing up. For n = 4 the first quad is 0, 1, 6 and 6, 5, 0.
            put(v(r, c), v(r + 1, c), v(r + 1, c + 1));
            put(v(r + 1, c + 1), v(r, c + 1), v(r, c));
        }
    // These bases must match the places where CreateNodeMesh writes the skirts. For n = 4 they are
    // 25, 30, 35 and 40.
    const uint16 z0 = (uint16)g, z1 = (uint16)(g + w), x0 = (uint16)(g + 2 * w), x1 = (uint16)(g + 3 * w);
    for (uint32 c = 0; c < n; c++)
    {
        // Each skirt is wound to face away from the grid, with the same handedness as the grid's
        // upward faces. That is why the vertex order differs between opposite edges.
        put(v(0, c), (uint16)(z0 + c + 1), (uint16)(z0 + c));
        put((uint16)(z0 + c + 1), v(0, c), v(0, c + 1));
    }
    for (uint32 c = 0; c < n; c++)
    {
        put(v(n, c), (uint16)(z1 + c), (uint16)(z1 + c + 1));
        put((uint16)(z1 + c + 1), v(n, c + 1), v(n, c));
    }
    for (uint32 r = 0; r < n; r++)
    {
        put(v(r, 0), (uint16)(x0 + r), (uint16)(x0 + r + 1));
        put((uint16)(x0 + r + 1), v(r + 1, 0), v(r, 0));
    }
    for (uint32 r = 0; r < n; r++)
    {
        put(v(r, n), (uint16)(x1 + r + 1), (uint16)(x1 + r));
        put(v(r + 1, n), (uint16)(x1 + r + 1), v(r, n));
    }
}
} // namespace

//------------------------------------------------------------------------------
// Sampling
//------------------------------------------------------------------------------
bool TerrainChunkTree::SampleVertex(float x, float z, bool bInterpolate, float* pHeight,
                                    Vector3* pNormal) const
{
    const float fWidthX = std::fabs(vBoundsMax.x - vBoundsMin.x);
    const float fWidthZ = std::fabs(vBoundsMax.z - vBoundsMin.z);
    // Guards the divisions below and the count - 1 terms, which would wrap for a count of zero;
    // the negated tests also refuse NaN. On false the outputs are left untouched, so callers set
    // them beforehand.
    if (!pTerrain || iChunkCountX == 0 || iChunkCountZ == 0 || !(fChunkWidth > 0.0f) || !(fWidthX > 0.0f) ||
        !(fWidthZ > 0.0f))
        return false;
    // The chunk is found by the point's share of the bounds, and a point outside them goes to the
    // nearest edge chunk. With bounds 0 to 200 and 4 chunks, x = 130 gives 2.6, so chunk 2.
    const uint32 cx = GridIndex((x - vBoundsMin.x) / fWidthX * (float)iChunkCountX, iChunkCountX - 1);
    const uint32 cz = GridIndex((z - vBoundsMin.z) / fWidthZ * (float)iChunkCountZ, iChunkCountZ - 1);
    // Unrounded: a chunk width that is no whole number would otherwise take
    // each point further into the next chunk the further it lies.
    const float s = fChunkWidth;
    // Position inside the chunk, 0 to 1 for a point within it: x = 130 in chunk 2 of width 50
    // gives 0.6. Points outside the bounds fall out of that range; the uninterpolated path clamps
    // them again through GridIndex.
    const float u = (x - vBoundsMin.x - (float)cx * s) / s;
    const float v = (z - vBoundsMin.z - (float)cz * s) / s;
    const TerrainChunk* pChunk = pTerrain->GetChunkAt(cz * iChunkCountX + cx);
    if (!pChunk) return false;
    const TerrainGeometryMap& oMap = pChunk->GetGeometryMap();
    if (bInterpolate)
    {
        // The map's first coordinate runs along z and its second along x, hence v before u here
        // and gi before gj below.
        if (pHeight && pNormal)
            oMap.GetInterpolatedHeightAndNormal(v, u, *pHeight, *pNormal);
        else if (pHeight)
            *pHeight = oMap.GetInterpolatedHeight(v, u);
        else if (pNormal)
            *pNormal = oMap.GetInterpolatedNormal(v, u);
        return true;
    }
    const uint32 m = oMap.GetSize();
    // An empty map counts as a successful sample of zeros; going on would wrap m - 1.
    if (m == 0)
    {
        if (pHeight) *pHeight = 0.0f;
        if (pNormal) *pNormal = Vector3(0.0f, 0.0f, 0.0f);
        return true;
    }
    // Takes the sample at or below the point instead of the nearest one: with m = 33, u = 0.6
    // gives 19.2, so sample 19.
    const uint8 gi = (uint8)GridIndex(v * (float)(m - 1), m - 1);
    const uint8 gj = (uint8)GridIndex(u * (float)(m - 1), m - 1);
    if (pHeight) *pHeight = oMap.GetHeight(gi, gj);
    if (pNormal) *pNormal = oMap.GetNormal(gi, gj);
    return true;
}

// A failed sample reads as height 0, which the caller cannot tell from real ground at 0.
float TerrainChunkTree::GetVertexHeight(float x, float z, bool bInterpolate) const
{
    float h = 0.0f;
    SampleVertex(x, z, bInterpolate, &h, nullptr);
    return h;
}

// A failed sample gives the zero vector, so the result is not certain to have unit length.
Vector3 TerrainChunkTree::GetVertexNormal(float x, float z, bool bInterpolate) const
{
    Vector3 n(0.0f, 0.0f, 0.0f);
    SampleVertex(x, z, bInterpolate, nullptr, &n);
    return n;
}

//------------------------------------------------------------------------------
// Mesh cache
//------------------------------------------------------------------------------
GFXMesh* TerrainChunkTree::GetMeshFromLRUCache(uint32 iNode)
{
    // The pointer is borrowed: the caller must add its own reference before anything can evict the
    // entry. A hit does not move the entry, so eviction goes by age of insertion.
    for (uint32 i = 0; i < oMeshCache.GetCount(); i++)
        if (oMeshCache.At(i).iNodeIndex == iNode) return oMeshCache.At(i).pMesh;
    return nullptr;
}

// The cache owns one reference per entry. Entries are keyed by node index alone, so once heights
// change ClearCaches must run before the rebuild, as UpdateLeafModifications does, or
// BuildNodeMesh would pick up the old mesh. Duplicates are not looked for; BuildNodeMesh gets here
// only after a miss.
void TerrainChunkTree::AddMeshToLRUCache(uint32 iNode, GFXMesh* pMesh)
{
    if (!pMesh || oMeshCache.GetCapacity() == 0) return;
    if (oMeshCache.IsFull())
    {
        if (GFXMesh* pOld = oMeshCache.Front()->pMesh) pOld->Release();
        oMeshCache.PopFront();
    }
    LRUMeshInfo o;
    o.iNodeIndex = iNode;
    o.pMesh = pMesh;
    // The reference is taken only if the entry went in, so that each later Release has its match.
    if (oMeshCache.PushBack(o)) pMesh->AddRef();
}

// Gives up the caches' own references only; a texture that a node still holds stays alive through
// the node's reference.
void TerrainChunkTree::ClearCaches()
{
    while (oTextureCache.GetCount())
    {
        if (GFXTexture* p = *oTextureCache.Front()) p->Release();
        oTextureCache.PopFront();
    }
    while (oMeshCache.GetCount())
    {
        if (GFXMesh* p = oMeshCache.Front()->pMesh) p->Release();
        oMeshCache.PopFront();
    }
}

//------------------------------------------------------------------------------
// Node meshes
//------------------------------------------------------------------------------
GFXMesh* TerrainChunkTree::CreateNodeMesh(uint32 iNode, uint32 n, const Vector3& vT)
{
    ResourceFactory* pFactory = Kernel::GetInstance() ? Kernel::GetInstance()->GetResourceFactory() : nullptr;
    GFXMesh* pMesh =
        pFactory ? static_cast<GFXMesh*>(pFactory->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;
    // Null means that no mesh object could be made. The later failures return the mesh without
    // buffers, and the caller owns one reference to it either way.
    if (!pMesh) return nullptr;
    AddMeshToLRUCache(iNode, pMesh);
    GFXMeshSubset* pSubset = pMesh->CreateSubset();
    if (!pSubset) return pMesh;

    const uint32 w = n + 1;
    GFXVertexBuffer* pVB = nullptr;
    GFXIndexBuffer* pIB = nullptr;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, GFXVertexBuffer::kUsageStatic, 0, w * w + 4 * w,
                                 &pVB))
        return pMesh;
    // Six indices per quad: n * n quads in the grid and n in each of the four skirts. For n = 4
    // that is 96 + 96 = 192 indices over 25 + 20 = 45 vertices.
    if (!GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, 6 * n * n + 24 * n, &pIB))
    {
        pVB->Release();
        return pMesh;
    }
    // The two results are kept apart so that a buffer is unlocked exactly when its own lock
    // succeeded.
    const bool bVB = pVB->Lock(GFXVertexBuffer::kLockModeWrite);
    const bool bIB = pIB->Lock(GFXIndexBuffer::kLockModeWrite);
    if (bVB && bIB)
    {
        const Box& oBox = aNodes[iNode]->oBoundingBox;
        // In floating point: a node narrower than its quad count, or of a
        // width that is no whole number, still spans its whole box.
        const float fStep = std::fabs(oBox.oMax.x - oBox.oMin.x) / (float)n;
        // Offset of the first row and column from the object: a box 64 wide with n = 16 gives a
        // step of 4 and runs from -32 to 32. The step comes from the x width and serves z as well,
        // so the box has to be square in plan.
        const float o = -fStep * (float)(n / 2);
        const float fInvN = 1.0f / (float)n;
        // A negative offset means the vertex format lacks the component, and put then skips it.
        const int8 iNormal = pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
        const int8 iUV = pVB->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
        uint8* const pBase = pVB->GetLockedData();
        const uint32 iStride = pVB->GetStride();
        // One vertex at (px, pz) round the node's object; a skirt vertex
        // hangs below the height there.
        auto put = [&](uint32 k, float px, float pz, float fU, float fV, bool bSkirt)
        {
            // Heights are sampled at world positions, while the vertex keeps its position relative
            // to the object.
            const float wx = vT.x + px, wz = vT.z + pz;
            const float h = GetVertexHeight(wx, wz, false);
            float y = h;
            if (bSkirt) y = vBoundsMin.y <= h - kSkirtDepth ? h - kSkirtDepth : vBoundsMin.y;
            const Vector3 vN = GetVertexNormal(wx, wz, false);
            uint8* p = pBase + k * iStride;
            const float aPosition[3] = {px, y, pz}, aNormal[3] = {vN.x, vN.y, vN.z}, aUV[2] = {fU, fV};
            PutFloats(p, aPosition, 3);
            if (iNormal >= 0) PutFloats(p + iNormal, aNormal, 3);
            if (iUV >= 0) PutFloats(p + iUV, aUV, 2);
        };
        // U follows z and V follows x, the same pairing ChooseBestTexturesAndUVsForActiveNode uses
        // for its offsets and scales. For n = 4, r = 1 and c = 2 make vertex 11 with uv (0.25,
        // 0.5).
        for (uint32 c = 0; c <= n; c++)
            for (uint32 r = 0; r <= n; r++)
                put(r + c * w, o + (float)c * fStep, o + (float)r * fStep, (float)r * fInvN, (float)c * fInvN,
                    false);
        // The same expression as the grid's last row and column, so the far skirts lie exactly
        // under that edge without a rounding gap.
        const float fFar = o + (float)n * fStep;
        for (uint32 c = 0; c <= n; c++)
        {
            const float px = o + (float)c * fStep, fV = (float)c * fInvN;
            // Skirt vertices repeat the uv of the edge vertex above them, so the edge's texels are
            // drawn down the skirt.
            put(w * w + c, px, o, 0.0f, fV, true);
            put(w * w + w + c, px, fFar, 1.0f, fV, true);
        }
        for (uint32 r = 0; r <= n; r++)
        {
            const float pz = o + (float)r * fStep, fU = (float)r * fInvN;
            put(w * w + 2 * w + r, o, pz, fU, 0.0f, true);
            put(w * w + 3 * w + r, fFar, pz, fU, 1.0f, true);
        }
        FillNodeIndices(reinterpret_cast<uint16*>(pIB->GetLockedData()), n);
        pIB->SetShadowCount(6 * n * n < pIB->GetCount() ? 6 * n * n : pIB->GetCount());
        pIB->Unlock();
    }
    else if (bIB)
        pIB->Unlock();
    if (bVB) pVB->Unlock();
    pSubset->SetVB(pVB);
    pSubset->SetIB(pIB);
    pMesh->ComputeBoundingVolumes();
    // Drops the references that came from Create; from here on the subset keeps the buffers alive.
    pVB->Release();
    pIB->Release();
    return pMesh;
}

// Returns true on every path, so the result does not tell whether a mesh was made. Once node and
// terrain are known, each way out clears kNodeFlagBuildMesh, and a failed build is not asked for
// again until something sets the flag.
bool TerrainChunkTree::BuildNodeMesh(uint32 iNode)
{
    Node* pNode = GetNodeAt(iNode);
    if (!pNode || !pTerrain) return true;
    const uint32 n = pTerrain->GetChunkSize();
    // Zero would divide by zero in CreateNodeMesh, and the upper limit protects the 16-bit
    // indices. Both warnings here share bChunkSizeLogged, so the first one logged silences the
    // other.
    if (n == 0 || n > kMaxChunkSize)
    {
        if (!bChunkSizeLogged)
            Log::WarningF(Log::kCategoryRendering, "Terrain chunk size %u makes no node mesh (1 to %u)", n,
                          kMaxChunkSize);
        bChunkSizeLogged = true;
        pNode->iFlags &= ~(uint32)kNodeFlagBuildMesh;
        return true;
    }
    // More quads than units across a chunk: built, but finer than its
    // heights can show.
    if ((float)n > fChunkWidth && !bChunkSizeLogged)
    {
        Log::WarningF(Log::kCategoryRendering, "Terrain chunk size %u is wider than a chunk (%g units)", n,
                      (double)fChunkWidth);
        bChunkSizeLogged = true;
    }
    GFXMesh* pMesh = GetMeshFromLRUCache(iNode);
    if (pMesh)
        pMesh->AddRef();
    else
    {
        // Heights are baked in for where the object stands now, so it must be placed before this
        // runs.
        const Vector3 vT = pNode->pObject
                               ? pNode->pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal)
                               : Vector3();
        pMesh = CreateNodeMesh(iNode, n, vT);
        if (!pMesh)
        {
            pNode->iFlags &= ~(uint32)kNodeFlagBuildMesh;
            return true;
        }
    }
    if (ObjectShapeAttributes* pShape = ShapeOf(pNode->pObject))
    {
        if (!pShape->GetMeshInstance())
            pShape->CreateMeshInstance(pMesh);
        else
            pShape->GetMeshInstance()->SetMesh(pMesh);
        if (GFXMeshInstance* pInstance = pShape->GetMeshInstance())
        {
            pInstance->SetMaterial(0, pNodeMaterial);
            // Option 0x01: the renderer takes the node as an occluder.
            pInstance->iRenderingOptions |= GFXMeshInstance::kRenderingOptionDrawOrder;
        }
        pNode->pObject->Update(true);
    }
    pMesh->Release();
    pNode->iFlags &= ~(uint32)kNodeFlagBuildMesh;
    return true;
}

// Detaches the mesh but keeps the instance for BuildNodeMesh to reuse. The cache may still hold
// the mesh, which makes a rebuild cheap.
void TerrainChunkTree::DestroyNodeMesh(uint32 iNode)
{
    Node* pNode = GetNodeAt(iNode);
    if (!pNode) return;
    ObjectShapeAttributes* pShape = ShapeOf(pNode->pObject);
    GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    if (pInstance && pInstance->GetMesh()) pInstance->SetMesh(nullptr);
    pNode->iFlags |= kNodeFlagBuildMesh;
}

void TerrainChunkTree::EditionNeedsChunkMeshToBeLoaded(uint32 iChunk, bool bLoad)
{
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        // Inner nodes carry -1 here, so a real chunk index matches leaves only. The search ends at
        // the first match, and a chunk without a leaf changes nothing.
        if (aNodes[i]->iChunkIndex != (int32)iChunk) continue;
        if (bLoad)
            BuildNodeMesh(i);
        else
            DestroyNodeMesh(i);
        return;
    }
}

} // namespace EngineCore
} // namespace Torvane
