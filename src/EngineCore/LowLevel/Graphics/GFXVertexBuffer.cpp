//------------------------------------------------------------------------------
// Vertex buffers: the format table, system copy and hardware mirror, the file
// record, conversions, skinning weights and vertex comparison.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Tells the two record forms apart in Load: -1 announces a version byte and then the count, while
// any other first value is the vertex count itself.
const int32 kRecordMarker = -1;
const uint8 kRecordVersion = 1;
const uint8 kMemoryCategory = 2;

// Component offsets in the order position, normal, uv0, uv1, uv2, colour,
// weights, joint indices; then the tangent.
#define QEL_VB_FORMAT(stride, p, n, t0, t1, t2, c, w, j, tg)                                                 \
    {                                                                                                        \
        stride, {p, n, t0, t1, t2, c, w, j}, tg                                                              \
    }
// Indexed by format number, so the order of the entries is fixed; -1 marks a component the format
// lacks. Entry 6 reads as 24 bytes per vertex with the position at 0, the colour at 12 and uv0 at
// 16.
const GFXVertexBuffer::FormatInfo aFormats[GFXVertexBuffer::kFormatCount] = {
    QEL_VB_FORMAT(0, -1, -1, -1, -1, -1, -1, -1, -1, -1), // 0: none
    QEL_VB_FORMAT(32, 0, 12, 24, -1, -1, -1, -1, -1, -1), // 1
    QEL_VB_FORMAT(40, 0, 12, 24, -1, -1, -1, 32, 36, -1), // 2
    QEL_VB_FORMAT(4, -1, -1, -1, -1, -1, 0, -1, -1, -1),  // 3: per-instance colour
    QEL_VB_FORMAT(16, -1, -1, -1, -1, -1, -1, -1, -1, 0), // 4: tangent space
    QEL_VB_FORMAT(16, 0, -1, -1, -1, -1, 12, -1, -1, -1), // 5
    QEL_VB_FORMAT(24, 0, -1, 16, -1, -1, 12, -1, -1, -1), // 6
    QEL_VB_FORMAT(8, -1, -1, 0, -1, -1, -1, -1, -1, -1),  // 7: light-map coordinates
    QEL_VB_FORMAT(44, 0, 12, 28, 36, -1, 24, -1, -1, -1), // 8
    QEL_VB_FORMAT(40, 0, 12, 24, 32, -1, -1, -1, -1, -1), // 9
    QEL_VB_FORMAT(48, 0, 12, 24, 32, -1, -1, 40, 44, -1), // 10
    QEL_VB_FORMAT(52, 0, 12, 28, 36, 44, 24, -1, -1, -1), // 11
    QEL_VB_FORMAT(44, 0, 12, 28, -1, -1, 24, 36, 40, -1), // 12
    QEL_VB_FORMAT(52, 0, 12, 28, 36, -1, 24, 44, 48, -1), // 13
    QEL_VB_FORMAT(60, 0, 12, 28, 36, 44, 24, 52, 56, -1), // 14
    QEL_VB_FORMAT(36, 0, 12, 28, -1, -1, 24, -1, -1, -1), // 15
    QEL_VB_FORMAT(24, 12, -1, 0, -1, -1, 8, -1, -1, -1),  // 16
    QEL_VB_FORMAT(32, 20, 8, 0, -1, -1, -1, -1, -1, -1),  // 17
    QEL_VB_FORMAT(36, 24, 12, 0, -1, -1, 8, -1, -1, -1),  // 18
    QEL_VB_FORMAT(16, 4, -1, -1, -1, -1, 0, -1, -1, -1),  // 19
    QEL_VB_FORMAT(20, 0, -1, 12, -1, -1, -1, -1, -1, -1), // 20
    QEL_VB_FORMAT(20, 8, -1, 0, -1, -1, -1, -1, -1, -1),  // 21
};
#undef QEL_VB_FORMAT

// The formats Compare knows; every other one answers false.
bool IsComparable(uint8 iFormat)
{
    switch (iFormat)
    {
    case 1: case 2: case 3: case 5: case 6: case 7: case 9: case 10: case 16: case 17: case 19:
        return true;
    default:
        return false;
    }
}

// Float words of each vertex that hold coordinates: converted to and from
// 16.16 fixed point. A bit per word, word 0 lowest.
uint32 FixedPointWords(uint8 iFormat)
{
    // Colours, weights and joint indices are packed bytes and must keep their bits, so their words
    // are left out. Format 2 has ten words, but only the first eight are coordinates. A format not
    // listed converts nothing.
    switch (iFormat)
    {
    case 1: case 2: case 17:
        return 0xFF;
    case 4: case 7:
        return 0x3;
    case 5:
        return 0x7;
    case 6:
        return 0x37; // words 0-2 and 4-5: word 3 is the colour
    case 9: case 10:
        return 0x3FF;
    case 16:
        return 0x3B; // words 0-1 and 3-5: word 2 is the colour
    default:
        return 0;
    }
}

// The result can be null, and each caller tests it before use.
GFXDevice* Device()
{
    return Kernel::GetInstance()->GetGFXDevice();
}

// Goes through memcpy, so the address needs no float alignment and no byte pointer is read as a
// float.
float GetFloat(const uint8* p)
{
    float f;
    memcpy(&f, p, 4);
    return f;
}

void SetFloat(uint8* p, float f)
{
    memcpy(p, &f, 4);
}

// Scales by 65536 and drops the rest towards zero: 1.5 becomes 98304. Working in double keeps the
// scaling exact for a float.
int32 ToFixed(float f)
{
    // Saturated: a float out of the 16.16 range has no fixed-point value.
    const double d = (double)f * 65536.0;
    // Only NaN differs from itself. It has to be caught before the cast, which has no defined
    // result for it.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return 0x7FFFFFFF;
    if (d <= -2147483648.0) return (int32)0x80000000u;
    return (int32)d;
}

// Whether a vertex record of the formats stride and the table's component
// offsets fits: a stride read from a file shorter than the layout would make
// the last vertex's components lie past the array.
bool StrideHoldsFormat(uint8 iStride, uint8 iFormat)
{
    // Format 0 and unknown numbers pass, because GetFormatInfo gives them no component offsets
    // that could lie outside a vertex. A stride larger than the layout is fine; the extra bytes
    // are just carried along.
    return iFormat == 0 || iFormat >= GFXVertexBuffer::kFormatCount || iStride >= aFormats[iFormat].iStride;
}

} // namespace

// A number beyond the table falls back to entry 0, with stride 0 and no components, so the
// reference is valid for any input.
const GFXVertexBuffer::FormatInfo& GFXVertexBuffer::GetFormatInfo(uint8 iFormat)
{
    return aFormats[iFormat < kFormatCount ? iFormat : 0];
}

GFXVertexBuffer::GFXVertexBuffer()
    : iVertexCount(0), iStride(0), eFormat(kFormatNone), eLockMode(kLockModeNone), eUsage(kUsageStatic),
      iCreationOption(0), iDrawCount(0), pVertexData(nullptr), pLocked(nullptr), iFlags(0),
      iSkinningInfluences(4), iLockedOffset(0), iLockedSize(0), eLockOption(kLockOptionNone),
      iTangentOffset(-1), iLightMapSet(0), iHardwareBuffer(0)
{
    for (int8& i : aOffsets) i = -1;
}

// Takes back the registration made in CreateEmpty, so the kernel keeps no pointer to a destroyed
// buffer.
GFXVertexBuffer::~GFXVertexBuffer()
{
    FreeVertexData();
    Kernel::GetInstance()->UnregisterAsSensibleToGraphicContextLoss(this);
}

// Makes a buffer without format or vertices and registers it for loss of the graphics context.
// *ppOut is null whenever the allocation fails.
bool GFXVertexBuffer::CreateEmpty(GFXVertexBuffer** ppOut)
{
    if (!ppOut) return false;
    *ppOut = nullptr;
    GFXVertexBuffer* p = nullptr;
    if (!QEL_ALLOC(p, true, kMemoryCategory))
    {
        Log::Error(2, "Not enougth memory to allocate vertex buffer");
        return false;
    }
    Kernel::GetInstance()->RegisterAsSensibleToGraphicContextLoss(p);
    *ppOut = p;
    return true;
}

// When the vertex storage cannot be allocated this returns false, yet *ppOut still holds the
// buffer, now with a vertex count of 0, and the caller still owns it.
bool GFXVertexBuffer::Create(uint8 iFormat, uint8 iUsage, uint32 iCreationOption, uint32 iVertexCount,
                             GFXVertexBuffer** ppOut)
{
    if (!CreateEmpty(ppOut)) return false;
    GFXVertexBuffer* p = *ppOut;
    p->iVertexCount = p->iDrawCount = iVertexCount;
    p->eFormat = iFormat;
    p->eUsage = iUsage;
    p->iCreationOption = iCreationOption;
    // Stride and count must be in place before AllocVertexData, which computes the storage size
    // from them.
    p->iStride = GetFormatInfo(iFormat).iStride;
    p->CalculateOffsets();
    return p->AllocVertexData();
}

void GFXVertexBuffer::Release()
{
    if (--iRefCount > 0) return;
    GFXVertexBuffer* p = this;
    Memory::Free(p);
}

// Has to follow every change of eFormat, since the other methods find components through these
// cached offsets and not through the table.
void GFXVertexBuffer::CalculateOffsets()
{
    const FormatInfo& o = GetFormatInfo(eFormat);
    memcpy(aOffsets, o.aOffsets, sizeof(aOffsets));
    iTangentOffset = o.iTangentOffset;
}

//------------------------------------------------------------------------------
// Storage and locking
//------------------------------------------------------------------------------
bool GFXVertexBuffer::Lock(uint8 iMode, uint32 iFirst, uint32 iCount, uint8 iOption)
{
    if (iVertexCount == 0)
    {
        Log::Warning(1, "Locking an empty vertex buffer");
        return false;
    }
    // A count of 0 means up to the end. With 1000 vertices of 32 bytes, locking from 100 gives
    // offset 3200 and size 28800. A start at or past the end leaves 0 and is refused below.
    if (iCount == 0) iCount = iVertexCount > iFirst ? iVertexCount - iFirst : 0;
    // The sum is made in 64 bits, so a large start and count cannot wrap round and pass as a valid
    // range.
    if (!pVertexData || iStride == 0 || iCount == 0 || (uint64)iFirst + iCount > iVertexCount) return false;
    // There is one lock state per buffer and no nesting: a second Lock replaces the range of the
    // first, and the first Unlock ends it.
    eLockMode = iMode;
    eLockOption = iOption;
    iLockedOffset = iFirst * iStride;
    iLockedSize = iCount * iStride;
    pLocked = pVertexData + iLockedOffset;
    return true;
}

// Ends the lock and, unless it was for reading only, sends the locked range to the device. The
// upload must come before the fields are cleared, because UpdateDeviceData takes its range and
// pointer from them.
void GFXVertexBuffer::Unlock()
{
    if (pLocked && eLockMode != kLockModeRead) UpdateDeviceData();
    eLockMode = kLockModeNone;
    eLockOption = kLockOptionNone;
    iLockedOffset = iLockedSize = 0;
    pLocked = nullptr;
}

// Works on the locked range only, so it is meaningful just between Lock and Unlock. Without a
// hardware buffer it returns false even though the system copy is in order; Unlock ignores the
// result.
bool GFXVertexBuffer::UpdateDeviceData()
{
    if (iHardwareBuffer != 0)
    {
        GFXDevice* pDevice = Device();
        return pDevice &&
               pDevice->UpdateHardwareVertexBuffer(iHardwareBuffer, iLockedOffset, iLockedSize, pLocked, eLockOption);
    }
    Memory::SynchronizeDataCacheRange(pLocked, iLockedSize);
    return false;
}

// Allocates the zeroed system copy and then tries for a hardware mirror. With no bytes to store it
// succeeds without allocating.
bool GFXVertexBuffer::AllocVertexData()
{
    const uint64 iBytes = (uint64)iVertexCount * iStride;
    if (iBytes > 0)
    {
        // The size is computed in 64 bits and limited before the cast, so a huge count fails here
        // instead of wrapping to a small block.
        if (iBytes > 0x7FFFFFFFu || !QEL_ALLOC_ARRAY(pVertexData, (uint32)iBytes, false, kMemoryCategory))
        {
            pVertexData = nullptr;
            // Nothing may draw from vertices that do not exist.
            iVertexCount = iDrawCount = 0;
            Log::Error(2, "Not enougth memory to allocate vertex buffer data");
            return false;
        }
        memset(pVertexData, 0, (size_t)iBytes);
    }
    // The result is deliberately unused: without a device the system copy alone is enough for
    // success. Nothing is uploaded yet; the first writing lock does that when it ends.
    AllocDeviceData(false);
    return true;
}

bool GFXVertexBuffer::AllocDeviceData(bool bUpload)
{
    if (iHardwareBuffer != 0) return true;
    GFXDevice* pDevice = Device();
    if (!pDevice || !pDevice->IsInitialized()) return false;
    const uint32 iBytes = GetByteSize();
    if (iBytes == 0) return false;
    uint32 iName = 0;
    // A call that succeeds but hands back the name 0 counts as a failure, since 0 stands for "no
    // hardware buffer" throughout this class.
    if (!pDevice->CreateHardwareVertexBuffer(&iName, iStride, iBytes, eUsage, iCreationOption) || iName == 0)
        return false;
    iHardwareBuffer = iName;
    Memory::AddDeviceAlloc(kMemoryCategory, iBytes);
    // Locking everything for writing and unlocking at once changes no vertex; it is the way to
    // send the whole system copy to the device.
    if (bUpload && Lock(kLockModeWrite, 0, 0, kLockOptionNone)) Unlock();
    return true;
}

void GFXVertexBuffer::FreeDeviceData()
{
    if (iHardwareBuffer == 0) return;
    if (GFXDevice* pDevice = Device()) pDevice->DestroyHardwareVertexBuffer(&iHardwareBuffer);
    iHardwareBuffer = 0;
    // Subtracts the size as computed now, so the count and stride must still be those
    // AllocDeviceData added. Resize and Load therefore free first and change the count afterwards.
    Memory::RemoveDeviceAlloc(kMemoryCategory, GetByteSize());
}

void GFXVertexBuffer::FreeVertexData()
{
    if (pVertexData) Memory::FreeArray(pVertexData);
    FreeDeviceData();
}

// Only the hardware mirror is rebuilt, filled again from the system copy. The new usage is kept
// even when no mirror can be made and the result is false.
bool GFXVertexBuffer::ChangeUsage(uint8 iUsage)
{
    if (iUsage == eUsage) return true;
    FreeDeviceData();
    eUsage = iUsage;
    return AllocDeviceData(true);
}

// Keeps the vertices that fit by way of a temporary copy. Vertices added at the end are zero, and
// the draw count is reset to the new count.
bool GFXVertexBuffer::Resize(uint32 iNewCount)
{
    if (iNewCount == iVertexCount) return true;
    if (iNewCount == 0)
    {
        FreeVertexData();
        iVertexCount = iDrawCount = 0;
        return true;
    }
    const uint32 iOldBytes = pVertexData ? GetByteSize() : 0;
    uint8* pOld = nullptr;
    if (iOldBytes)
    {
        // Fails before anything has been freed, so the buffer is unchanged in this case. If the
        // later AllocVertexData fails, the old vertices are gone and the count is 0.
        if (!QEL_ALLOC_ARRAY(pOld, iOldBytes, false, kMemoryCategory)) return false;
        memcpy(pOld, pVertexData, iOldBytes);
    }
    FreeVertexData();
    iVertexCount = iDrawCount = iNewCount;
    const bool bOk = AllocVertexData();
    if (bOk && iOldBytes && Lock(kLockModeWrite, 0, 0, kLockOptionNone))
    {
        // Copies the smaller of the two sizes. At 32 bytes per vertex, going from 100 to 150
        // copies 3200 of 4800 bytes, and going to 50 copies 1600.
        memcpy(pLocked, pOld, iOldBytes < iLockedSize ? iOldBytes : iLockedSize);
        Unlock();
    }
    if (pOld) Memory::FreeArray(pOld);
    return bOk;
}

//------------------------------------------------------------------------------
// Copies and conversions
//------------------------------------------------------------------------------
bool GFXVertexBuffer::CopyRange(GFXVertexBuffer* pSource, uint32 iSourceFirst, uint32 iFirst, uint32 iCount,
                                const Matrix44* pTransform)
{
    // A buffer cannot be its own source, because the second Lock would replace the range set by
    // the first.
    if (!pSource || pSource == this || iCount == 0) return false;
    if (!pSource->Lock(kLockModeRead, iSourceFirst, iCount, kLockOptionNone)) return false;
    if (!Lock(kLockModeWrite, iFirst, iCount, kLockOptionNone))
    {
        // The source is already locked at this point and must not stay so when the copy is given
        // up.
        pSource->Unlock();
        return false;
    }
    const uint8* pFrom = pSource->pLocked;
    uint8* pTo = pLocked;
    const uint32 iFromStride = pSource->iStride, iToStride = iStride;
    // With the same layout on both sides whole vertices are copied at once; otherwise each
    // component is copied on its own.
    if (pSource->eFormat == eFormat && iFromStride == iToStride)
    {
        memcpy(pTo, pFrom, (size_t)iCount * iStride);
    }
    else
    {
        // Bytes per component; skinning goes only where both have weights.
        static const uint8 aSizes[kComponentCount] = {12, 12, 8, 8, 8, 4, 4, 4};
        const bool bSkinning = HasComponent(kComponentWeights) && pSource->HasComponent(kComponentWeights) &&
                               HasComponent(kComponentJointIndices) &&
                               pSource->HasComponent(kComponentJointIndices);
        for (uint32 c = 0; c < kComponentCount; c++)
        {
            const int8 iFrom = pSource->aOffsets[c], iTo = aOffsets[c];
            // A component the source lacks leaves the destination's bytes as they were; one the
            // destination lacks is dropped.
            if (iFrom < 0 || iTo < 0) continue;
            if ((c == kComponentWeights || c == kComponentJointIndices) && !bSkinning) continue;
            for (uint32 v = 0; v < iCount; v++)
                memcpy(pTo + v * iToStride + iTo, pFrom + v * iFromStride + iFrom, aSizes[c]);
        }
    }
    // Comes after the copy and overwrites its positions and normals with transformed ones, read
    // again from the source. Both sides need the component for this.
    if (pTransform)
    {
        const int8 iFromP = pSource->aOffsets[kComponentPosition], iToP = aOffsets[kComponentPosition];
        if (iFromP >= 0 && iToP >= 0)
            pTransform->BatchTransformVector34(iCount, pFrom + iFromP, iFromStride, pTo + iToP, iToStride);
        const int8 iFromN = pSource->aOffsets[kComponentNormal], iToN = aOffsets[kComponentNormal];
        if (iFromN >= 0 && iToN >= 0)
            pTransform->BatchTransformVector33(iCount, pFrom + iFromN, iFromStride, pTo + iToN, iToStride);
    }
    pSource->Unlock();
    Unlock();
    return true;
}

// Exchanges two vertices inside a lock the caller already holds. The indices count from the first
// locked vertex, and the caller's Unlock sends the change to the device.
void GFXVertexBuffer::Swap(uint32 iVertex0, uint32 iVertex1)
{
    if (!pLocked || iStride == 0) return;
    const uint32 n = iLockedSize / iStride;
    if (iVertex0 >= n || iVertex1 >= n || iVertex0 == iVertex1) return;
    uint8* p0 = pLocked + iVertex0 * iStride;
    uint8* p1 = pLocked + iVertex1 * iStride;
    for (uint32 i = 0; i < iStride; i++)
    {
        const uint8 b = p0[i];
        p0[i] = p1[i];
        p1[i] = b;
    }
}

// Reorders the vertices in place for three pairs of formats and refuses all others. The stride is
// left alone: the first two pairs have equal strides of 24 and 32 bytes.
bool GFXVertexBuffer::ChangeVertexFormat(uint8 iFormat)
{
    const bool b6To16 = eFormat == kFormatPCT && iFormat == kFormatTCP;
    const bool b1To17 = eFormat == kFormatPNT && iFormat == kFormatTNP;
    const bool b9To1 = eFormat == kFormatPNTT && iFormat == kFormatPNT;
    if (!b6To16 && !b1To17 && !b9To1) return false;
    if (iVertexCount != 0)
    {
        if (!Lock(kLockModeReadWrite, 0, 0, kLockOptionNone)) return false;
        for (uint32 v = 0; v < iVertexCount; v++)
        {
            uint8* p = pLocked + v * iStride;
            // Holds one whole vertex, at most 32 bytes. Old and new component places overlap, so
            // writing directly would destroy components not yet moved.
            uint8 a[32];
            if (b6To16)
            {
                // (position 12, colour 4, uv0 8) becomes (uv0, colour, position).
                memcpy(a, p + 16, 8);
                memcpy(a + 8, p + 12, 4);
                memcpy(a + 12, p, 12);
                memcpy(p, a, 24);
            }
            else if (b1To17)
            {
                // (position 12, normal 12, uv0 8) becomes (uv0, normal, position).
                memcpy(a, p + 24, 8);
                memcpy(a + 8, p + 12, 12);
                memcpy(a + 20, p, 12);
                memcpy(p, a, 32);
            }
        }
    }
    // For the third pair this is the only change: uv1 stays in the bytes of each vertex, and the
    // new format has no offset for it.
    eFormat = iFormat;
    CalculateOffsets();
    // An empty buffer was never locked and only changes its format number. Otherwise this uploads
    // the reordered vertices.
    if (pLocked) Unlock();
    return true;
}

// Converts the coordinate words of all vertices in place and records the state in iFlags. An empty
// buffer cannot be locked and returns false.
bool GFXVertexBuffer::SetUseFixedPointValues(bool bFixed)
{
    if (!Lock(kLockModeReadWrite, 0, 0, kLockOptionNone)) return false;
    // The flag guards against converting twice, which would scale the values by 65536 once more.
    if (bFixed != UsesFixedPointValues())
    {
        const uint32 iWords = FixedPointWords(eFormat);
        for (uint32 v = 0; v < iVertexCount && iWords; v++)
        {
            uint8* p = pLocked + v * iStride;
            // Ten words are enough for the largest mask, 0x3FF, and the stride test keeps the last
            // word inside the vertex.
            for (uint32 w = 0; w < 10 && (w + 1) * 4 <= iStride; w++)
            {
                if (!(iWords & (1u << w))) continue;
                uint8* pWord = p + w * 4;
                if (bFixed)
                {
                    const int32 i = ToFixed(GetFloat(pWord));
                    memcpy(pWord, &i, 4);
                }
                else
                {
                    int32 i;
                    memcpy(&i, pWord, 4);
                    SetFloat(pWord, (float)((double)i / 65536.0));
                }
            }
        }
        // Set even for a format with no words to convert. The coordinate accessors test the word
        // as well as the flag, so they still read floats there.
        if (bFixed)
            iFlags |= kFlagFixedPoint;
        else
            iFlags &= (uint8)~kFlagFixedPoint;
    }
    Unlock();
    return true;
}

namespace
{
// Whether the word at a byte of a vertex is one SetUseFixedPointValues
// converts.
bool IsFixedPointWord(uint8 iFormat, uint8 iStride, uint32 iByte)
{
    // Reduces an offset into the whole array to a word of its vertex. For format 6 with stride 24,
    // byte 60 is byte 12 of its vertex, thus word 3, the colour, and is not converted. A stride of
    // 0 yields word 10, which is never converted.
    const uint32 w = iStride ? (iByte % iStride) / 4 : 10;
    return w < 10 && ((FixedPointWords(iFormat) >> w) & 1u);
}
} // namespace

// Gives the value as a float whichever form is stored. The offset is in bytes from the start of
// the array and is not checked, so the caller must keep it inside the data.
float GFXVertexBuffer::GetCoordinateAt(uint32 iByte) const
{
    const uint8* p = pVertexData + iByte;
    if (UsesFixedPointValues() && IsFixedPointWord(eFormat, iStride, iByte))
    {
        int32 i;
        memcpy(&i, p, 4);
        return (float)((double)i / 65536.0);
    }
    return GetFloat(p);
}

// The writing counterpart of GetCoordinateAt. It changes the system copy only; the hardware mirror
// follows with the next writing lock over that range.
void GFXVertexBuffer::SetCoordinateAt(uint32 iByte, float f)
{
    uint8* p = pVertexData + iByte;
    if (UsesFixedPointValues() && IsFixedPointWord(eFormat, iStride, iByte))
    {
        const int32 i = ToFixed(f);
        memcpy(p, &i, 4);
        return;
    }
    SetFloat(p, f);
}

void GFXVertexBuffer::AnalyzeColorValues(bool& bHasColor, bool& bHasAlpha)
{
    bHasColor = bHasAlpha = false;
    const int8 iColor = aOffsets[kComponentColor];
    if (iColor < 0 || !pVertexData) return;
    // Stops as soon as both answers are known. Without a colour component both stay false.
    for (uint32 v = 0; v < iVertexCount && !(bHasColor && bHasAlpha); v++)
    {
        const uint8* p = pVertexData + v * iStride + iColor;
        // Any nonzero byte among the first three counts as colour, so an all-black buffer has
        // none. Alpha is reported once a fourth byte differs from 255.
        if (p[0] || p[1] || p[2]) bHasColor = true;
        if (p[3] != 255) bHasAlpha = true;
    }
}

// Mirrors uv0 around the middle of the 0 to 1 range: 0.25 becomes 0.75. The other texture
// coordinate sets are not touched.
void GFXVertexBuffer::FlipTexCoords(bool bFlipU, bool bFlipV)
{
    const int8 iUV = aOffsets[kComponentTexCoord0];
    if ((!bFlipU && !bFlipV) || iUV < 0 || !Lock(kLockModeReadWrite, 0, 0, kLockOptionNone)) return;
    for (uint32 v = 0; v < iVertexCount; v++)
    {
        uint8* p = pLocked + v * iStride + iUV;
        if (bFlipU) SetFloat(p, 1.0f - GetFloat(p));
        if (bFlipV) SetFloat(p + 4, 1.0f - GetFloat(p + 4));
    }
    Unlock();
}

//------------------------------------------------------------------------------
// Skinning weights
//------------------------------------------------------------------------------
uint8 GFXVertexBuffer::CountInfluences(const uint8* pWeights)
{
    // Gives the position of the last nonzero weight and not how many are nonzero: 0, 0, 7, 0
    // yields 3. A gap before it must still be processed when skinning.
    for (uint8 n = 4; n > 0; n--)
        if (pWeights[n - 1] != 0) return n;
    return 0;
}

void GFXVertexBuffer::CalculateSkinningMaxWeights()
{
    const int8 iWeights = aOffsets[kComponentWeights];
    // Without weights, or without data, iSkinningInfluences keeps its earlier value.
    if (iWeights < 0 || !pVertexData) return;
    uint8 iMax = 0;
    for (uint32 v = 0; v < iVertexCount; v++)
    {
        const uint8 n = CountInfluences(pVertexData + v * iStride + iWeights);
        if (n > iMax) iMax = n;
    }
    iSkinningInfluences = iMax;
}

// Brings the four weights to a sum of 255 in steps of one, going round them in turn. 100, 50, 0, 0
// lacks 105 and ends as 153, 102, 0, 0. If all are zero there is nothing to scale, and it returns
// false.
bool GFXVertexBuffer::NormalizeSkinningWeights(uint8& w0, uint8& w1, uint8& w2, uint8& w3)
{
    uint8* aWeights[4] = {&w0, &w1, &w2, &w3};
    const int32 s = (int32)w0 + w1 + w2 + w3;
    if (s == 0) return false;
    int32 d = 255 - s;
    while (d != 0)
    {
        bool bChanged = false;
        for (uint32 i = 0; i < 4 && d != 0; i++)
        {
            uint8& w = *aWeights[i];
            // A zero weight is never raised, so an influence that was removed does not come back.
            if (d > 0 && w >= 1 && w <= 254)
            {
                w++;
                d--;
                bChanged = true;
            }
            else if (d < 0 && w != 0)
            {
                w--;
                d++;
                bChanged = true;
            }
        }
        if (!bChanged) break;
    }
    return true;
}

// Sorts each vertex's influences by weight, drops those beyond iMaxInfluences and finds the new
// maximum over the buffer. Weights and joint indices must both be present.
void GFXVertexBuffer::OptimizeSkinningData(uint8 iMaxInfluences)
{
    const int8 iWeights = aOffsets[kComponentWeights], iJoints = aOffsets[kComponentJointIndices];
    if (iWeights < 0 || iJoints < 0 || !Lock(kLockModeReadWrite, 0, 0, kLockOptionNone)) return;
    iSkinningInfluences = 0;
    for (uint32 v = 0; v < iVertexCount; v++)
    {
        uint8* pW = pLocked + v * iStride + iWeights;
        uint8* pJ = pLocked + v * iStride + iJoints;
        uint8 w[4], j[4];
        memcpy(w, pW, 4);
        memcpy(j, pJ, 4);
        // Sorts from the largest weight to the smallest. Each joint index moves with its weight,
        // or the vertex would follow the wrong joint.
        for (uint32 a = 0; a < 3; a++)
            for (uint32 b = a + 1; b < 4; b++)
                if (w[a] < w[b])
                {
                    const uint8 tw = w[a], tj = j[a];
                    w[a] = w[b];
                    j[a] = j[b];
                    w[b] = tw;
                    j[b] = tj;
                }
        // With a limit of 2, the weights 120, 80, 40, 15 become 120, 80, 0, 0 and then 148, 107,
        // 0, 0. A limit of 4 or more only sorts and leaves the sum as it is.
        if (iMaxInfluences <= 3)
        {
            for (uint32 k = iMaxInfluences; k < 4; k++) w[k] = 0;
            NormalizeSkinningWeights(w[0], w[1], w[2], w[3]);
        }
        // An unused slot gets joint 0, so vertices with the same influences also have the same
        // bytes there, as Compare requires.
        for (uint32 k = 0; k < 4; k++)
            if (w[k] == 0) j[k] = 0;
        if (memcmp(w, pW, 4) != 0 || memcmp(j, pJ, 4) != 0)
        {
            memcpy(pW, w, 4);
            memcpy(pJ, j, 4);
        }
        const uint8 n = CountInfluences(w);
        if (n > iSkinningInfluences) iSkinningInfluences = n;
    }
    Unlock();
}

//------------------------------------------------------------------------------
// Comparison
//------------------------------------------------------------------------------
bool GFXVertexBuffer::Compare(uint32 a, uint32 b) const
{
    // Two vertices are equal when every component of the format matches: coordinates within a
    // tolerance, packed bytes exactly. An index out of range makes the answer false.
    if (!IsComparable(eFormat) || !pVertexData || a >= iVertexCount || b >= iVertexCount) return false;
    const uint8* pA = pVertexData + a * iStride;
    const uint8* pB = pVertexData + b * iStride;
    auto Near = [&](int8 iOffset, uint32 n, float fTolerance) {
        // A component the format lacks has offset -1 and counts as equal, so one expression serves
        // all comparable formats.
        if (iOffset < 0) return true;
        for (uint32 i = 0; i < n; i++)
            if (!(std::fabs(GetFloat(pA + iOffset + i * 4) - GetFloat(pB + iOffset + i * 4)) < fTolerance))
                return false;
        return true;
    };
    auto Same = [&](int8 iOffset) { return iOffset < 0 || memcmp(pA + iOffset, pB + iOffset, 4) == 0; };
    return Near(aOffsets[kComponentPosition], 3, 0.0001f) && Near(aOffsets[kComponentNormal], 3, 0.001f) &&
           Near(aOffsets[kComponentTexCoord0], 2, 0.001f) && Near(aOffsets[kComponentTexCoord1], 2, 0.001f) &&
           Near(aOffsets[kComponentTexCoord2], 2, 0.001f) && Same(aOffsets[kComponentColor]) &&
           Same(aOffsets[kComponentWeights]) && Same(aOffsets[kComponentJointIndices]);
}

//------------------------------------------------------------------------------
// The file record
//------------------------------------------------------------------------------
bool GFXVertexBuffer::Save(File& oFile)
{
    // An empty buffer cannot be locked, yet is still saved: its record consists of the header
    // fields alone.
    const bool bLocked = iVertexCount != 0 && Lock(kLockModeRead, 0, 0, kLockOptionNone);
    if (iVertexCount != 0 && !bLocked)
    {
        Log::Warning(2, "Could not lock vertex buffer data while attempting to save it");
        return false;
    }
    // Load reads the fields back in this very order, so any change here needs the same change
    // there.
    oFile << kRecordMarker << kRecordVersion << iVertexCount << iStride << eFormat;
    if (bLocked)
    {
        oFile.WriteBuffer(pLocked, 1, iLockedSize);
        Unlock();
    }
    return true;
}

bool GFXVertexBuffer::Load(File& oFile)
{
    // Replaces the whole content. The old storage is freed while the old count still holds,
    // because FreeDeviceData computes its size from it; only then is the count cleared.
    FreeVertexData();
    iVertexCount = iDrawCount = 0;
    int32 iFirst = 0;
    oFile >> iFirst;
    uint32 iCount = (uint32)iFirst;
    uint8 iNewStride = 0, iNewFormat = 0;
    if (iFirst == kRecordMarker)
    {
        uint8 iVersion = 0;
        oFile >> iVersion >> iCount >> iNewStride >> iNewFormat;
    }
    else
    {
        oFile >> iNewStride >> iNewFormat;
        // In the form without a marker, a stride of 4 decides the format by itself, whatever
        // format byte was stored.
        if (iNewStride == 4) iNewFormat = kFormatColor;
    }
    // A cursor beyond the size means the fields above were not all in the file, so their values
    // cannot be used.
    if (oFile.GetCursor() > oFile.GetSize())
    {
        Log::Warning(3, "Vertex buffer record is cut short");
        return false;
    }
    // A damaged record must not size a buffer beyond the bytes that follow,
    // nor give the layout's components offsets past a vertex.
    const uint64 iBytes = (uint64)iCount * iNewStride;
    const uint32 iLeft = oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
    if (iBytes > iLeft || (iCount != 0 && iNewStride == 0) || !StrideHoldsFormat(iNewStride, iNewFormat))
    {
        Log::WarningF(3, "Vertex buffer record of %u vertices of %u bytes (format %u) does not match its data",
                      iCount, (uint32)iNewStride, (uint32)iNewFormat);
        return false;
    }
    // The fields are set only once all checks have passed, so a rejected record leaves a buffer
    // without vertices.
    iStride = iNewStride;
    eFormat = iNewFormat;
    iVertexCount = iDrawCount = iCount;
    CalculateOffsets();
    if (iCount == 0) return true;
    if (!AllocVertexData()) return false;
    if (!Lock(kLockModeReadWrite, 0, 0, kLockOptionNone))
    {
        Log::Warning(3, "Could not lock vertex buffer data while attempting to load it");
        return false;
    }
    oFile.ReadBuffer(pLocked, 1, iLockedSize);
    // Ending the lock also uploads the vertices just read, if there is a hardware buffer.
    Unlock();
    // Needs the offsets and the data, hence its place at the end. A layout without weights is left
    // alone by it.
    CalculateSkinningMaxWeights();
    // The OpenGL ES device draws the layouts as stored; only a device that
    // prefers position-last layouts would have them converted here.
    return true;
}

} // namespace EngineCore
} // namespace Torvane
