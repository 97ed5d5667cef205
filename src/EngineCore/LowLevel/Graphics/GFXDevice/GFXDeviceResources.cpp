//------------------------------------------------------------------------------
// Graphics device: the resources every draw path can count on (the white
// dummy texture, the dummy material, the noise texture, the unit quad) and
// the six growable vertex buffers of the immediate-mode paths, with their
// growth and texture-coordinate preparation.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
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
// Answers null when the kernel has no resource factory. The callers static_cast the result to a
// concrete class, so eType has to name the class they cast to.
Resource* CreateTemporary(Resource::Type eType)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    return pFactory ? pFactory->CreateTemporaryResource(eType) : nullptr;
}

// Takes the pointer by reference and clears it, so releasing the same slot twice does nothing the
// second time.
template <typename T> void ReleaseResource(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}

// Writes u, v of one vertex as floats or 16.16 fixed point.
void WriteCoordinates(uint8* p, bool bFixed, float u, float v)
{
    // Both forms take eight bytes, so offsets and stride arithmetic are the same for either. A
    // value of 1.0 is stored as 65536 in fixed point. The memcpy spares p any alignment
    // requirement.
    if (bFixed)
    {
        const int32 a[2] = {Math::ToFixed(u), Math::ToFixed(v)};
        memcpy(p, a, sizeof(a));
    }
    else
    {
        const float a[2] = {u, v};
        memcpy(p, a, sizeof(a));
    }
}
} // namespace

//------------------------------------------------------------------------------
// Dummy, noise and quad resources
//------------------------------------------------------------------------------
bool GFXDevice::CreateDummyTexture()
{
    // An existing texture object is kept and filled again, so a repeated call does not make a
    // second one.
    if (!pDummyTexture) pDummyTexture = static_cast<GFXTexture*>(CreateTemporary(Resource::kTypeTexture));
    if (!pDummyTexture) return false;
    uint8 aTexels[8 * 8 * 4];
    memset(aTexels, 255, sizeof(aTexels));
    return pDummyTexture->CreateColor32(8, 8, 0, 0, GFXColor(0xFFFFFFFFu), aTexels, (uint8)iColorFormat32, 1);
}

// ppTexture may be null when the caller just wants to know whether the texture exists. No
// reference is added here for the pointer handed out.
bool GFXDevice::GetDummyTexture(GFXTexture** ppTexture) const
{
    if (ppTexture) *ppTexture = pDummyTexture;
    return pDummyTexture != nullptr;
}

// Each texel holds the cosine and sine of one random angle, a random unit vector squeezed into
// bytes.
bool GFXDevice::CreateNoiseTexture()
{
    pNoiseTexture = static_cast<GFXTexture*>(CreateTemporary(Resource::kTypeTexture));
    if (!pNoiseTexture) return false;
    // Static keeps these 16384 bytes off the stack. The array is shared by all calls and refilled
    // on each one.
    static uint8 aTexels[64 * 64 * 4];
    for (uint32 i = 0; i < 64 * 64; i++)
    {
        // Math::Rand answers (0, 1]; the angle's draw is taken in [0, 1).
        float r = Math::Rand();
        // Turning 1 into 0 leaves the direction unchanged, since a full turn and no turn are the
        // same angle.
        if (r >= 1.0f) r = 0.0f;
        const float fAngle = 6.2831853f * r;
        // Maps -1..1 to 0..254 with 127 standing for zero. An angle of 0 gives c = 254 and s =
        // 127.
        const uint8 c = (uint8)(127.0f + 127.0f * std::cos(fAngle));
        const uint8 s = (uint8)(127.0f + 127.0f * std::sin(fAngle));
        uint8* p = aTexels + i * 4;
        p[0] = c;
        p[1] = s;
        p[2] = c;
        p[3] = s;
    }
    return pNoiseTexture->CreateColor32(64, 64, 0, 0, GFXColor(0u), aTexels, 3, 1);
}

bool GFXDevice::CheckNoiseTexture()
{
    // Creates on first use; later calls find the pointer set and create nothing.
    if (!pNoiseTexture) CreateNoiseTexture();
    return pNoiseTexture != nullptr;
}

void GFXDevice::ReleaseDummyTexture()
{
    ReleaseResource(pDummyTexture);
}

void GFXDevice::ReleaseNoiseTexture()
{
    ReleaseResource(pNoiseTexture);
}

bool GFXDevice::CreateDummyMaterial()
{
    if (!pDummyMaterial) pDummyMaterial = static_cast<GFXMaterial*>(CreateTemporary(Resource::kTypeMaterial));
    return pDummyMaterial != nullptr;
}

void GFXDevice::ReleaseDummyMaterial()
{
    ReleaseResource(pDummyMaterial);
}

// Rebuilds the quad from scratch: any earlier buffer is released first, so a failed creation
// leaves the device without the old quad too.
bool GFXDevice::Create2DQuadBuffer()
{
    Destroy2DQuadBuffer();
    const uint8 eFormat = bPackedVertexFormats ? 21 : 20;
    if (!GFXVertexBuffer::Create(eFormat, 0, 0, 5, &p2DQuadBuffer)) return false;
    if (!p2DQuadBuffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, 5, GFXVertexBuffer::kLockOptionNone)) return true;
    // The corners run round the unit square and come back to the start. The first four form a
    // triangle fan; all five form a closed outline.
    static const float aCorners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const bool bFixed = p2DQuadBuffer->UsesFixedPointValues();
    // A negative offset means the vertex format lacks that component, and the loop then skips it.
    const int8 iPosition = p2DQuadBuffer->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    const int8 iCoordinates = p2DQuadBuffer->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
    for (uint32 i = 0; i < 5; i++)
    {
        uint8* p = p2DQuadBuffer->GetLockedData() + i * p2DQuadBuffer->GetStride();
        const float x = aCorners[i][0], y = aCorners[i][1];
        if (iPosition >= 0)
        {
            WriteCoordinates(p + iPosition, bFixed, x, y);
            const int32 iZero = 0;
            // Clears the third position component, which follows two four-byte values. Zero has
            // the same bits as a float and in fixed point, so bFixed does not matter here.
            memcpy(p + iPosition + 8, &iZero, 4);
        }
        if (iCoordinates >= 0) WriteCoordinates(p + iCoordinates, bFixed, x, y);
    }
    p2DQuadBuffer->Unlock();
    return true;
}

void GFXDevice::Destroy2DQuadBuffer()
{
    ReleaseResource(p2DQuadBuffer);
}

bool GFXDevice::DrawPoints(const void*, uint32, uint32, GFXColor, float)
{
    return false;
}

//------------------------------------------------------------------------------
// Dynamic buffers
//------------------------------------------------------------------------------
namespace
{
// How CheckDynamicBuffer_ enlarges a buffer that is too small: to just the count asked for, or in
// steps of 1024 or 256 vertices so that slowly rising counts resize less often.
enum Growth : uint8
{
    kGrowExact,
    kGrowBy1024,
    kGrowBy256
};
} // namespace

// Fills a slot with a new buffer, releasing the one it held. The range start and next free
// position go back to 0 because they referred to the old buffer.
bool GFXDevice::CreateDynamicBuffer_(DynamicBuffer& o, uint8 eFormat, uint32 iThird, uint32 iCount)
{
    if (o.pBuffer) ReleaseResource(o.pBuffer);
    o.iRangeStart = o.iNextFree = 0;
    if (GFXVertexBuffer::Create(eFormat, 1, iThird, iCount, &o.pBuffer)) return true;
    // A buffer that could not be made leaves the slot empty, not holding an
    // empty buffer.
    if (o.pBuffer) ReleaseResource(o.pBuffer);
    o.pBuffer = nullptr;
    return false;
}

// Makes sure the slot holds at least iCount vertices: creates the buffer when the slot is empty,
// grows it when it is too small, and never shrinks it. eFormat and iThird matter just for
// creation; with bCoordinates, new vertices also get their quad corners.
bool GFXDevice::CheckDynamicBuffer_(DynamicBuffer& o, uint8 eFormat, uint32 iThird, uint32 iCount, uint8 eGrowth,
                                    bool bCoordinates)
{
    if (!o.pBuffer)
    {
        if (!CreateDynamicBuffer_(o, eFormat, iThird, iCount)) return false;
        return bCoordinates ? InitQuadCoordinates_(o, 0, iCount) : true;
    }
    const uint32 iSize = o.pBuffer->GetVertexCount();
    if (iSize >= iCount) return true;
    uint32 iNew = iCount;
    if (eGrowth != kGrowExact)
    {
        const uint32 iStep = eGrowth == kGrowBy1024 ? 1024 : 256;
        // Steps are counted from the present size, not from zero: with 1000 vertices, a request
        // for 2100 and steps of 1024, the size goes 1000, 2024, 3048.
        iNew = iSize;
        while (iNew < iCount) iNew += iStep;
    }
    const bool bResized = o.pBuffer->Resize(iNew);
    if (!bCoordinates) return bResized;
    // Writes corners just for the added vertices; the earlier ones are expected to keep theirs
    // through the resize.
    return bResized && InitQuadCoordinates_(o, iSize, iNew - iSize);
}

// Writes the repeating corner pattern into a range of vertices. The pattern starts afresh at
// iFirst, so iFirst must be a multiple of the vertices per quad, or the corners fall out of step
// with the quads around them.
bool GFXDevice::InitQuadCoordinates_(DynamicBuffer& o, uint32 iFirst, uint32 iCount)
{
    if (!o.pBuffer || !o.pBuffer->Lock(GFXVertexBuffer::kLockModeWrite, iFirst, iCount,
                                       GFXVertexBuffer::kLockOptionNone))
        return false;
    // Four vertices a quad when the device draws quads, otherwise six for two triangles: entries 0
    // to 2 are the first, 3 to 5 the second.
    const uint32 k = bQuads ? 4 : 6;
    static const float aQuad[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
    const bool bFixed = o.pBuffer->UsesFixedPointValues();
    const int8 iOffset = o.pBuffer->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
    const uint32 iStride = o.pBuffer->GetStride();
    if (iOffset >= 0)
    {
        // Covers whole quads and leaves a remainder alone: with iCount 10 and k 4, the first 8
        // vertices are written. The index counts from the start of the locked range.
        for (uint32 i = 0; i < iCount / k * k; i++)
            WriteCoordinates(o.pBuffer->GetLockedData() + i * iStride + iOffset, bFixed, aQuad[i % k][0],
                             aQuad[i % k][1]);
    }
    o.pBuffer->Unlock();
    return true;
}

// The format and third argument here must stay equal to those in Check2DRenderingBuffer, which
// creates the same buffer when it is missing. The other Create and Check pairs follow the same
// rule.
bool GFXDevice::Create2DRenderingBuffer(uint32 iCount)
{
    return CreateDynamicBuffer_(o2DBuffer, bPackedVertexFormats ? 21 : 20, 1, iCount);
}

bool GFXDevice::CreateCurveBuffer(uint32 iCount)
{
    return CreateDynamicBuffer_(oCurveBuffer, bPackedVertexFormats ? 19 : 5, 1, iCount);
}

// Grass quads have fixed corners, so the coordinates are written once here and not on each fill.
// Particles do the same; trails do not.
bool GFXDevice::CreateGrassBuffer(uint32 iCount)
{
    return CreateDynamicBuffer_(oGrassBuffer, bPackedVertexFormats ? 16 : 6, 1, iCount) &&
           InitQuadCoordinates_(oGrassBuffer, 0, iCount);
}

bool GFXDevice::CreateTrailBuffer(uint32 iCount)
{
    return CreateDynamicBuffer_(oTrailBuffer, bPackedVertexFormats ? 16 : 6, 1, iCount);
}

bool GFXDevice::CreateParticleBuffer(uint32 iCount)
{
    return CreateDynamicBuffer_(oParticleBuffer, bPackedVertexFormats ? 16 : 6, 1, iCount) &&
           InitQuadCoordinates_(oParticleBuffer, 0, iCount);
}

// The packed format is used just when texture combine is off, unlike in the other buffers, which
// look at bPackedVertexFormats alone.
bool GFXDevice::CreateSkinningBuffer(uint32 iCount)
{
    return CreateDynamicBuffer_(oSkinningBuffer, (bPackedVertexFormats && !bTextureCombine) ? 18 : 8, 0, iCount);
}

bool GFXDevice::Check2DRenderingBuffer(uint32 iCount)
{
    return CheckDynamicBuffer_(o2DBuffer, bPackedVertexFormats ? 21 : 20, 1, iCount, kGrowBy1024, false);
}

bool GFXDevice::CheckCurveBuffer(uint32 iCount)
{
    return CheckDynamicBuffer_(oCurveBuffer, bPackedVertexFormats ? 19 : 5, 1, iCount, kGrowBy256, false);
}

bool GFXDevice::CheckGrassBuffer(uint32 iCount)
{
    return CheckDynamicBuffer_(oGrassBuffer, bPackedVertexFormats ? 16 : 6, 1, iCount, kGrowExact, true);
}

bool GFXDevice::CheckTrailBuffer(uint32 iCount)
{
    return CheckDynamicBuffer_(oTrailBuffer, bPackedVertexFormats ? 16 : 6, 1, iCount, kGrowExact, false);
}

bool GFXDevice::CheckParticleBuffer(uint32 iCount)
{
    return CheckDynamicBuffer_(oParticleBuffer, bPackedVertexFormats ? 16 : 6, 1, iCount, kGrowExact, true);
}

bool GFXDevice::CheckSkinningBuffer(uint32 iCount)
{
    return CheckDynamicBuffer_(oSkinningBuffer, (bPackedVertexFormats && !bTextureCombine) ? 18 : 8, 0, iCount,
                               kGrowExact, false);
}

bool GFXDevice::InitGrassBufferRange(uint32 iFirst, uint32 iCount)
{
    return oGrassBuffer.pBuffer && InitQuadCoordinates_(oGrassBuffer, iFirst, iCount);
}

bool GFXDevice::InitParticleBufferRange(uint32 iFirst, uint32 iCount)
{
    return InitQuadCoordinates_(oParticleBuffer, iFirst, iCount);
}

// The release must come before the reset, which clears the pointer together with the range start
// and next free position. The slot is then as empty as before its first creation, and the next
// check builds it anew. The other Destroy methods work alike.
void GFXDevice::Destroy2DRenderingBuffer()
{
    ReleaseResource(o2DBuffer.pBuffer);
    o2DBuffer = DynamicBuffer{};
}

void GFXDevice::DestroySkinningBuffer()
{
    ReleaseResource(oSkinningBuffer.pBuffer);
    oSkinningBuffer = DynamicBuffer{};
}

void GFXDevice::DestroyParticleBuffer()
{
    ReleaseResource(oParticleBuffer.pBuffer);
    oParticleBuffer = DynamicBuffer{};
}

void GFXDevice::DestroyTrailBuffer()
{
    ReleaseResource(oTrailBuffer.pBuffer);
    oTrailBuffer = DynamicBuffer{};
}

void GFXDevice::DestroyGrassBuffer()
{
    ReleaseResource(oGrassBuffer.pBuffer);
    oGrassBuffer = DynamicBuffer{};
}

void GFXDevice::DestroyCurveBuffer()
{
    ReleaseResource(oCurveBuffer.pBuffer);
    oCurveBuffer = DynamicBuffer{};
}

} // namespace EngineCore
} // namespace Torvane
