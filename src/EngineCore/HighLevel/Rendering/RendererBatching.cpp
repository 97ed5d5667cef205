//------------------------------------------------------------------------------
// Draw batching: the shared batch buffers, the append of one small subset
// moved into world space, and the open batch's set-up for drawing.
//
// A batch's layout and indexing are fixed by its first subset. Each later
// subset is copied vertex by vertex through one of a set of loops chosen
// once per subset (colour or not, expanded through its indices or not,
// texture coordinates moved or not, and the matrix's kind), so the inner
// loops make no per-vertex decisions.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
typedef GFXVertexBuffer VB;
typedef GFXIndexBuffer IB;

// One tolerance serves three tests below: a model matrix element 15 close to zero, a determinant
// close to 1, and texture coordinate offsets and scales that change nothing.
const float kEpsilon = 1e-6f;
// The items of the largest batchable size kept free by the room test.
const uint32 kHeadroomItems = 8;

// The batch vertex buffer slots, one per batch layout.
const uint8 kSlotFormats[5] = {VB::kFormatPNT, VB::kFormatPNCT, VB::kFormatPNCTT, VB::kFormatTNP, VB::kFormatTCNP};

// The position in kSlotFormats is also the index into aBatchVertexBuffers, so the table's order
// and that array must stay in step. A layout outside the table gives -1, which GetBatchVB turns
// into null.
int32 SlotOf(uint8 iFormat)
{
    for (int32 i = 0; i < 5; i++)
        if (kSlotFormats[i] == iFormat) return i;
    return -1;
}

// The batch layout a first subset of this layout opens: its colours (a
// separate buffer) move layouts 1 and 17 to their coloured peers.
uint8 BatchFormatFor(uint8 iFormat, bool bHasColorBuffer)
{
    switch (iFormat)
    {
    case VB::kFormatPNT:
        return bHasColorBuffer ? VB::kFormatPNCT : VB::kFormatPNT;
    case VB::kFormatPNCT:
        return VB::kFormatPNCT;
    case VB::kFormatTNP:
        return bHasColorBuffer ? VB::kFormatTCNP : VB::kFormatTNP;
    case VB::kFormatTCNP:
        return VB::kFormatTCNP;
    case VB::kFormatPNCTT:
        return VB::kFormatPNCTT;
    default:
        // This value has no slot, so GetBatchVB finds no buffer and CanAddToCurrentBatch refuses
        // the subset.
        return VB::kFormatNone;
    }
}

// Vertices a subset writes and indices it writes into the batch.
struct ItemCounts
{
    // Set when the subset has indices but the batch has none: the copy then writes one vertex per
    // index instead of one per source vertex.
    bool bExpand;
    uint32 n;
    uint32 m;
};

// A quad of 4 vertices and 6 indices gives n = 4 and m = 6 in an indexed batch. In a batch without
// indices it is expanded to n = 6, and m goes unused as a write count. A subset of 4 vertices
// without indices gives 4 and 4, since an indexed batch needs a made-up sequence for it.
ItemCounts CountItem(const VB* pVB, const IB* pIB, bool bBatchIndexed)
{
    ItemCounts o;
    o.bExpand = pIB && !bBatchIndexed;
    o.n = o.bExpand ? pIB->GetActiveCount() : pVB->GetVertexCount();
    o.m = (pIB && !o.bExpand) ? pIB->GetActiveCount() : pVB->GetVertexCount();
    return o;
}

bool HasComponents(const VB* p)
{
    return p->HasComponent(VB::kComponentPosition) && p->HasComponent(VB::kComponentNormal) &&
           p->HasComponent(VB::kComponentTexCoord0);
}

// The copy loops use the indices unchecked to address the locked source vertices, so one index at
// or past the vertex count rejects the whole subset. Sizes other than 2 and 4 are rejected because
// ReadIndex takes everything that is not 2 as 4 bytes.
bool IndicesFit(const IB* p, uint32 iVertexCount)
{
    if (p->GetIndexSize() != 2 && p->GetIndexSize() != 4) return false;
    for (uint32 i = 0, n = p->GetActiveCount(); i < n; i++)
        if (p->GetIndex(i) >= iVertexCount) return false;
    return true;
}

// The bytes are copied out rather than read through a cast pointer, so the locked data needs no
// particular alignment.
uint32 ReadIndex(const uint8* p, uint8 iSize, uint32 i)
{
    if (iSize == 2)
    {
        uint16 v;
        memcpy(&v, p + i * 2, 2);
        return v;
    }
    uint32 v;
    memcpy(&v, p + i * 4, 4);
    return v;
}

void WriteIndex(uint8* p, uint8 iSize, uint32 i, uint32 v)
{
    if (iSize == 2)
    {
        // Only the low 16 bits are kept: 70000 would be stored as 4464. Base plus index therefore
        // has to stay below 65536 in a batch with two-byte indices.
        const uint16 w = (uint16)v;
        memcpy(p + i * 2, &w, 2);
    }
    else
        memcpy(p + i * 4, &v, 4);
}

//------------------------------------------------------------------------------
// The vertex copy
//------------------------------------------------------------------------------
enum MatrixKind
{
    kMatrixTranslation = 0,
    // The determinant is within the tolerance of 1, as for a pure rotation, so normals are turned
    // but not rescaled.
    kMatrixGeneral,
    kMatrixGeneralRenormalised,
};

// What one subset's copy reads and writes. The colour source is the
// separate colour buffer, the subset's own vertices, or a single opaque
// white colour (stride 0) when neither holds colours.
struct CopyJob
{
    const uint8* pSource;
    uint32 iSourceStride;
    int32 iSourcePosition, iSourceNormal, iSourceUV;
    const uint8* pColor;
    uint32 iColorStride;
    uint8* pTarget;
    uint32 iTargetStride;
    int32 iTargetPosition, iTargetNormal, iTargetUV, iTargetColor;
    uint32 n;
    // Points at the device's own model matrix, which must not change while the copy runs.
    const float* m;
    // Filled in only for kMatrixTranslation; the other two kinds leave it unset and never read it.
    float t[3];
    Vector2 vUVOffset;
    Vector2 vUVScale;
};

// Source vertex of batch slot k: itself, or the k-th index of the subset.
struct Sequential
{
    uint32 operator()(uint32 k) const { return k; }
};
// T must match the size of the subset's indices, and p must stay locked for the whole copy.
template <typename T>
struct Through
{
    const uint8* p;
    uint32 operator()(uint32 k) const
    {
        T v;
        memcpy(&v, p + k * sizeof(T), sizeof(T));
        return v;
    }
};

// The three settings are compile-time constants, so each instantiation can drop the branches it
// does not need. With three source types this makes 36 loops; a further setting multiplies that
// number.
template <bool bColor, bool bUV, int eMatrix, typename Source>
void CopyVertices(const CopyJob& c, Source oSource)
{
    const float* m = c.m;
    for (uint32 k = 0; k < c.n; k++)
    {
        // s picks the source vertex and k the slot written. They differ only for an expanded
        // subset, where the same s can turn up for several slots.
        const uint32 s = oSource(k);
        const uint8* pIn = c.pSource + s * c.iSourceStride;
        uint8* pOut = c.pTarget + k * c.iTargetStride;
        float p[3], n[3], uv[2];
        memcpy(p, pIn + c.iSourcePosition, 12);
        memcpy(n, pIn + c.iSourceNormal, 12);
        memcpy(uv, pIn + c.iSourceUV, 8);
        if (eMatrix == kMatrixTranslation)
        {
            p[0] += c.t[0];
            p[1] += c.t[1];
            p[2] += c.t[2];
        }
        else
        {
            // The old values are kept aside because each output component needs all three inputs,
            // and p is overwritten line by line.
            const float x = p[0], y = p[1], z = p[2];
            p[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
            p[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
            p[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
            // Normals are directions, so they take the upper 3x3 part of the matrix without the
            // translation.
            const float nx = n[0], ny = n[1], nz = n[2];
            n[0] = nx * m[0] + ny * m[4] + nz * m[8];
            n[1] = nx * m[1] + ny * m[5] + nz * m[9];
            n[2] = nx * m[2] + ny * m[6] + nz * m[10];
            if (eMatrix == kMatrixGeneralRenormalised)
            {
                const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // A zero normal stays zero rather than turning into NaNs.
                const float f = l > 0.0f ? 1.0f / l : 0.0f;
                n[0] *= f;
                n[1] *= f;
                n[2] *= f;
            }
        }
        if (bUV)
        {
            // Scale comes before offset: 0.5 with scale 0.25 and offset 0.5 becomes 0.625.
            uv[0] = uv[0] * c.vUVScale.x + c.vUVOffset.x;
            uv[1] = uv[1] * c.vUVScale.y + c.vUVOffset.y;
        }
        memcpy(pOut + c.iTargetPosition, p, 12);
        memcpy(pOut + c.iTargetNormal, n, 12);
        memcpy(pOut + c.iTargetUV, uv, 8);
        // Colours are looked up by source vertex, like positions. With stride 0 every vertex reads
        // the same four white bytes.
        if (bColor) memcpy(pOut + c.iTargetColor, c.pColor + s * c.iColorStride, 4);
    }
}

template <bool bColor, bool bUV, typename Source>
void CopyWithMatrix(const CopyJob& c, int eMatrix, Source o)
{
    // Turns the run-time matrix kind into a template argument, once per subset. Any value other
    // than the first two takes the renormalising loop, so a new kind needs its own branch here.
    if (eMatrix == kMatrixTranslation)
        CopyVertices<bColor, bUV, kMatrixTranslation>(c, o);
    else if (eMatrix == kMatrixGeneral)
        CopyVertices<bColor, bUV, kMatrixGeneral>(c, o);
    else
        CopyVertices<bColor, bUV, kMatrixGeneralRenormalised>(c, o);
}

template <typename Source>
void CopyFrom(const CopyJob& c, bool bColor, bool bUV, int eMatrix, Source o)
{
    if (bColor)
        bUV ? CopyWithMatrix<true, true>(c, eMatrix, o) : CopyWithMatrix<true, false>(c, eMatrix, o);
    else
        bUV ? CopyWithMatrix<false, true>(c, eMatrix, o) : CopyWithMatrix<false, false>(c, eMatrix, o);
}

// The kind of the model matrix (column-major: element column * 4 + row,
// translation in 12 to 14) and, for a translation, the offset it adds.
int ClassifyMatrix(const float* m, float* t)
{
    // The comparison is exact: a matrix that is even slightly off identity takes the general path,
    // which costs more but still applies its small rotation or scale.
    const bool bIdentity3 = m[0] == 1.0f && m[1] == 0.0f && m[2] == 0.0f && m[4] == 0.0f && m[5] == 1.0f &&
                            m[6] == 0.0f && m[8] == 0.0f && m[9] == 0.0f && m[10] == 1.0f;
    if (bIdentity3)
    {
        // The translation is divided by element 15: (4, 0, 2) with 2 there gives w = 0.5 and an
        // offset of (2, 0, 1). An element close to zero gives a zero offset instead of a division
        // by it.
        const float w = std::fabs(m[15]) < kEpsilon ? 0.0f : 1.0f / m[15];
        t[0] = m[12] * w;
        t[1] = m[13] * w;
        t[2] = m[14] * w;
        return kMatrixTranslation;
    }
    // Determinant of the upper 3x3 part. A rotation gives 1, while a uniform scale by 2 gives 8
    // and so has its normals brought back to unit length.
    const float fDet = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                       m[8] * (m[1] * m[6] - m[5] * m[2]);
    return std::fabs(fDet - 1.0f) >= kEpsilon ? kMatrixGeneralRenormalised : kMatrixGeneral;
}

const uint8 kOpaqueWhite[4] = {255, 255, 255, 255};
} // namespace

//------------------------------------------------------------------------------
// Buffers
//------------------------------------------------------------------------------
bool Renderer::CreateBatchingBuffers()
{
    // Buffers that already exist are kept, so a repeated call creates just those still missing.
    if (!pBatchIndexBuffer)
    {
        GFXIndexBuffer* p = nullptr;
        if (IB::Create(2, IB::kUsageDynamic, 0, iBatchIndexCapacity, &p))
        {
            p->SetActiveCount(0);
            pBatchIndexBuffer = p;
        }
        else if (p)
            p->Release();
    }
    // Two of the five slots are filled here, an uncoloured and a coloured layout of the same
    // family. A subset whose batch layout has an empty slot cannot open a batch.
    const bool bTexCoordsFirst = pDevice && pDevice->bPackedVertexFormats;
    const uint8 aFormats[2] = {bTexCoordsFirst ? VB::kFormatTNP : VB::kFormatPNT,
                               bTexCoordsFirst ? VB::kFormatTCNP : VB::kFormatPNCT};
    for (uint8 iFormat : aFormats)
    {
        // Both layouts are in kSlotFormats, so the index cannot be -1 here; a layout added to
        // aFormats must be added to that table too.
        GFXVertexBuffer*& rSlot = aBatchVertexBuffers[SlotOf(iFormat)];
        if (rSlot) continue;
        GFXVertexBuffer* p = nullptr;
        if (VB::Create(iFormat, VB::kUsageDynamic, 0, iBatchVertexCapacity, &p))
        {
            p->SetDrawCount(0);
            rSlot = p;
        }
        else if (p)
            p->Release();
    }
    // True is returned even if a creation failed. Without a vertex buffer CanAddToCurrentBatch
    // refuses the layout; without the index buffer, indexed subsets are expanded instead.
    return true;
}

void Renderer::DestroyBatchingBuffers()
{
    if (pBatchIndexBuffer) pBatchIndexBuffer->Release();
    pBatchIndexBuffer = nullptr;
    for (GFXVertexBuffer*& p : aBatchVertexBuffers)
    {
        if (p) p->Release();
        p = nullptr;
    }
    // The current pointers are aliases of the buffers released above and hold no reference of
    // their own, so they are cleared and not released.
    pCurrentBatchVertexBuffer = nullptr;
    pCurrentBatchIndexBuffer = nullptr;
    bBatchOpen = false;
}

GFXVertexBuffer* Renderer::GetBatchVB(uint8 iFormat) const
{
    const int32 i = SlotOf(iFormat);
    return i < 0 ? nullptr : aBatchVertexBuffers[i];
}

//------------------------------------------------------------------------------
// Appending
//------------------------------------------------------------------------------
bool Renderer::CanAddToCurrentBatch(GFXVertexBuffer* pVB, GFXIndexBuffer* pIB, GFXVertexBuffer* pColorVB) const
{
    // Nothing is changed by this test; with no batch begun it works out which buffers
    // AddToCurrentBatch would choose, so the two selections must stay alike.
    if (!pDevice || !pVB || !HasComponents(pVB)) return false;
    GFXVertexBuffer* pTarget = pCurrentBatchVertexBuffer;
    bool bIndexed = pCurrentBatchIndexBuffer != nullptr;
    if (!pTarget)
    {
        pTarget = GetBatchVB(BatchFormatFor(pVB->GetFormat(), pColorVB != nullptr));
        bIndexed = pIB && pBatchIndexBuffer;
    }
    if (!pTarget) return false;
    if (pIB && !IndicesFit(pIB, pVB->GetVertexCount())) return false;

    const ItemCounts o = CountItem(pVB, pIB, bIndexed);
    // Summed in 64 bits so that a huge count cannot wrap round and appear to fit.
    const uint64 iVertices = (uint64)pTarget->GetDrawCount() + o.n;
    if (iVertices > pTarget->GetVertexCount()) return false;
    if (!bIndexed) return true;
    const GFXIndexBuffer* pIndices = pCurrentBatchIndexBuffer ? pCurrentBatchIndexBuffer : pBatchIndexBuffer;
    return (uint64)pIndices->GetActiveCount() + o.m <= pIndices->GetCount();
}

// False has two meanings: the subset was refused and nothing was written, or it was handled and
// the batch is now nearly full. A caller that must tell them apart has to ask CanAddToCurrentBatch
// first. The device's model matrix must already be the subset's own, since the vertices are moved
// through it here.
bool Renderer::AddToCurrentBatch(GFXVertexBuffer* pVB, GFXIndexBuffer* pIB, GFXVertexBuffer* pColorVB,
                                 const Vector2& vUVOffset, const Vector2& vUVScale)
{
    if (!CanAddToCurrentBatch(pVB, pIB, pColorVB)) return false;
    if (!pCurrentBatchVertexBuffer)
    {
        pCurrentBatchVertexBuffer = GetBatchVB(BatchFormatFor(pVB->GetFormat(), pColorVB != nullptr));
        // Without indices in the first subset the batch stays unindexed until it is cleared, and
        // later indexed subsets are expanded.
        pCurrentBatchIndexBuffer = pIB ? pBatchIndexBuffer : nullptr;
    }
    GFXVertexBuffer* pTarget = pCurrentBatchVertexBuffer;
    GFXIndexBuffer* pIndices = pCurrentBatchIndexBuffer;
    const ItemCounts o = CountItem(pVB, pIB, pIndices != nullptr);
    // The number of vertices already in the batch is both the first slot to write and the amount
    // added to the subset's indices.
    uint32 iBase = pTarget->GetDrawCount();

    // The item's own indices, read once for both the index and the vertex
    // copy. Without them nothing of the item can be written.
    const uint8* pItemIndices = nullptr;
    if (pIB && o.n > 0 && o.m > 0)
    {
        if (!pIB->Lock(IB::kLockModeRead, 0, pIB->GetActiveCount()))
        {
            pIB->Unlock(false);
            return RoomLeftInCurrentBatch();
        }
        pItemIndices = pIB->GetLockedData();
    }

    // Indices: the item's own plus the base, or a sequence for an item
    // without them.
    if (pIndices && o.m > 0)
    {
        if (pIndices->Lock(IB::kLockModeWrite, pIndices->GetActiveCount(), o.m))
        {
            uint8* pOut = pIndices->GetLockedData();
            const uint8 iSize = pIndices->GetIndexSize();
            // With 100 vertices already in the batch, the subset's index 2 is written as 102.
            if (pItemIndices)
                for (uint32 i = 0; i < o.m; i++)
                    WriteIndex(pOut, iSize, i, ReadIndex(pItemIndices, pIB->GetIndexSize(), i) + iBase);
            else
                for (uint32 i = 0; i < o.m; i++) WriteIndex(pOut, iSize, i, iBase + i);
            pIndices->Unlock(false);
            pIndices->SetActiveCount(pIndices->GetActiveCount() + o.m);
        }
        else
            pIndices->Unlock(false);
    }

    // Vertices.
    if (o.n > 0 && pVB->Lock(VB::kLockModeRead))
    {
        if (pTarget->Lock(VB::kLockModeWrite, iBase, o.n))
        {
            const bool bColorTarget = pTarget->HasComponent(VB::kComponentColor);
            // A colour buffer that is the subset's own vertex buffer is already locked, so it is
            // read through the second branch below and not locked again.
            const bool bSeparateColors = pColorVB && pColorVB != pVB;
            bool bColorLocked = false;
            CopyJob c;
            c.pColor = kOpaqueWhite;
            c.iColorStride = 0;
            // A batch layout without colours ignores the subset's colours altogether.
            if (bColorTarget)
            {
                // Separate colours that cover every vertex of the item, else
                // the item's own, else opaque white.
                if (bSeparateColors && pColorVB->HasComponent(VB::kComponentColor) &&
                    pColorVB->GetVertexCount() >= pVB->GetVertexCount() && pColorVB->Lock(VB::kLockModeRead))
                {
                    bColorLocked = true;
                    c.pColor = pColorVB->GetLockedData() + pColorVB->GetComponentOffset(VB::kComponentColor);
                    c.iColorStride = pColorVB->GetStride();
                }
                else if (pVB->HasComponent(VB::kComponentColor))
                {
                    c.pColor = pVB->GetLockedData() + pVB->GetComponentOffset(VB::kComponentColor);
                    c.iColorStride = pVB->GetStride();
                }
            }
            c.pSource = pVB->GetLockedData();
            c.iSourceStride = pVB->GetStride();
            c.iSourcePosition = pVB->GetComponentOffset(VB::kComponentPosition);
            c.iSourceNormal = pVB->GetComponentOffset(VB::kComponentNormal);
            c.iSourceUV = pVB->GetComponentOffset(VB::kComponentTexCoord0);
            c.pTarget = pTarget->GetLockedData();
            c.iTargetStride = pTarget->GetStride();
            c.iTargetPosition = pTarget->GetComponentOffset(VB::kComponentPosition);
            c.iTargetNormal = pTarget->GetComponentOffset(VB::kComponentNormal);
            c.iTargetUV = pTarget->GetComponentOffset(VB::kComponentTexCoord0);
            c.iTargetColor = pTarget->GetComponentOffset(VB::kComponentColor);
            c.n = o.n;
            c.m = pDevice->mModel.GetElements();
            c.vUVOffset = vUVOffset;
            c.vUVScale = vUVScale;
            const int eMatrix = ClassifyMatrix(c.m, c.t);
            // An offset of (0, 0) with a scale of (1, 1), within the tolerance, selects the loops
            // that copy texture coordinates unchanged.
            const bool bUV = !(std::fabs(vUVOffset.x) < kEpsilon && std::fabs(vUVOffset.y) < kEpsilon &&
                               std::fabs(vUVScale.x - 1.0f) < kEpsilon && std::fabs(vUVScale.y - 1.0f) < kEpsilon);

            if (!o.bExpand)
                CopyFrom(c, bColorTarget, bUV, eMatrix, Sequential());
            else if (pIB->GetIndexSize() == 2)
                CopyFrom(c, bColorTarget, bUV, eMatrix, Through<uint16>{pItemIndices});
            else
                CopyFrom(c, bColorTarget, bUV, eMatrix, Through<uint32>{pItemIndices});
            // Advanced only after the copy, so a failed vertex lock leaves the draw count as it
            // was.
            iBase += o.n;

            if (bColorLocked) pColorVB->Unlock();
        }
        pTarget->Unlock();
    }
    pVB->Unlock();
    // The subset's indices stay locked until here because an expanding copy reads its source
    // vertices through them.
    if (pItemIndices) pIB->Unlock(false);

    pTarget->SetDrawCount(iBase < pTarget->GetVertexCount() ? iBase : pTarget->GetVertexCount());
    return RoomLeftInCurrentBatch();
}

// Stricter than CanAddToCurrentBatch, which fills a buffer to its end. If the item limit were 100
// vertices and the capacity 10000, 800 would be held back: 9199 used vertices still leave room,
// 9200 do not. Having no current batch also gives false.
bool Renderer::RoomLeftInCurrentBatch() const
{
    if (!pCurrentBatchVertexBuffer) return false;
    const uint32 iUsedIndices = pCurrentBatchIndexBuffer ? pCurrentBatchIndexBuffer->GetActiveCount() : 0;
    return pCurrentBatchVertexBuffer->GetDrawCount() + kHeadroomItems * iBatchItemVertexLimit <
               iBatchVertexCapacity &&
           iUsedIndices + kHeadroomItems * iBatchItemIndexLimit < iBatchIndexCapacity;
}

//------------------------------------------------------------------------------
// Drawing and closing
//------------------------------------------------------------------------------
bool Renderer::SetupCurrentBatchSources(bool bWithColors)
{
    if (!pCurrentBatchVertexBuffer) return false;
    // The vertices were moved to world space when appended; any other model matrix would transform
    // them a second time.
    const Matrix44 mIdentity;
    pDevice->SetModelMatrix(&mIdentity, &mIdentity);
    pDevice->SetVertexSource(pCurrentBatchVertexBuffer);
    // Null for a batch without indices, which is then drawn straight from its vertices.
    pDevice->SetIndexSource(pCurrentBatchIndexBuffer);
    pDevice->SetColorSource(bWithColors ? pCurrentBatchVertexBuffer : nullptr);
    return true;
}

// The buffers are kept and only their counts return to zero, so the next batch writes from the
// start again. Clearing the pointers lets its first subset choose layout and indexing anew, so the
// batch must have been drawn before this call.
void Renderer::ClearCurrentBatch()
{
    if (pCurrentBatchIndexBuffer) pCurrentBatchIndexBuffer->SetActiveCount(0);
    if (pCurrentBatchVertexBuffer) pCurrentBatchVertexBuffer->SetDrawCount(0);
    pCurrentBatchIndexBuffer = nullptr;
    pCurrentBatchVertexBuffer = nullptr;
}

} // namespace EngineCore
} // namespace Torvane
