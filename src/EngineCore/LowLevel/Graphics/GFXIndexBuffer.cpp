//------------------------------------------------------------------------------
// Index buffers: system copy, hardware mirror, file sub-record, narrowing and
// triangle reordering.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstdlib>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// The marker that opens the current form of the sub-record.
const uint32 kRecordMarker = 0xFFFFFFFFu;
// Follows the marker in the record, ahead of the count and the index size. Save and Load must keep
// that order in step.
const uint8 kRecordVersion = 1;

// May return null, and a device that exists may not be initialized yet. AllocDeviceData tests for
// both, and the other callers test the pointer before use.
GFXDevice* Device()
{
    return Kernel::GetInstance()->GetGFXDevice();
}

// Widens an index of 2 or 4 bytes to 32 bits. The data is held as plain bytes, so memcpy reads it
// without asking for alignment. Another width gives 0xFFFFFFFF, the same value GetIndex returns
// outside the buffer.
uint32 ReadIndex(const uint8* p, uint8 iSize)
{
    if (iSize == 2)
    {
        uint16 i;
        memcpy(&i, p, 2);
        return i;
    }
    if (iSize == 4)
    {
        uint32 i;
        memcpy(&i, p, 4);
        return i;
    }
    return 0xFFFFFFFFu;
}

// The counterpart of ReadIndex. With 2 bytes only the low 16 bits are kept, so 65537 is stored as
// 1; callers that narrow have to check the range first, as Optimize does. Another width writes
// nothing.
void WriteIndex(uint8* p, uint8 iSize, uint32 iValue)
{
    if (iSize == 2)
    {
        const uint16 i = (uint16)iValue;
        memcpy(p, &i, 2);
    }
    else if (iSize == 4)
    {
        memcpy(p, &iValue, 4);
    }
}

// The first of the n ascending values at p that is not below x.
uint32 FirstNotBelow(const uint32* p, uint32 n, uint32 x)
{
    // The answer stays within iLow to iHigh, and n means that every value is below x. For 2, 5, 9
    // and x = 6: the middle 5 is below, so iLow becomes 2; then 9 is not, so iHigh becomes 2 and 2
    // is returned.
    uint32 iLow = 0, iHigh = n;
    while (iLow < iHigh)
    {
        const uint32 iMiddle = iLow + (iHigh - iLow) / 2;
        if (p[iMiddle] < x)
            iLow = iMiddle + 1;
        else
            iHigh = iMiddle;
    }
    return iLow;
}

// Replaces the value iFrom of the n ascending values at p by iTo, keeping
// them ascending.
void MoveValue(uint32* p, uint32 n, uint32 iFrom, uint32 iTo)
{
    uint32 j = FirstNotBelow(p, n, iFrom);
    // A value that is not in the list leaves the list as it is.
    if (j >= n || p[j] != iFrom) return;
    // Values between the old and the new one shift by one place to close the gap. In 1, 4, 7, 9,
    // moving 4 to 8 shifts the 7 down and gives 1, 7, 8, 9. This loop serves a larger iTo, the
    // next one a smaller iTo; at most one of them runs.
    while (j + 1 < n && p[j + 1] < iTo)
    {
        p[j] = p[j + 1];
        j++;
    }
    while (j > 0 && p[j - 1] > iTo)
    {
        p[j] = p[j - 1];
        j--;
    }
    p[j] = iTo;
}

} // namespace

// Order for qsort. The values are compared rather than subtracted, because an unsigned difference
// would wrap. The tie on iPlace matters: qsort does not keep equal elements in order, and
// ReorderTriangles relies on ascending places within a vertex.
int GFXIndexBuffer::CompareVertexUses(const void* p0, const void* p1)
{
    const VertexUse& a = *static_cast<const VertexUse*>(p0);
    const VertexUse& b = *static_cast<const VertexUse*>(p1);
    if (a.iVertex != b.iVertex) return a.iVertex < b.iVertex ? -1 : 1;
    return a.iPlace < b.iPlace ? -1 : (a.iPlace > b.iPlace ? 1 : 0);
}

// The lowest and highest index start as the widest possible range, which claims nothing about the
// contents until an Unlock recomputes them.
GFXIndexBuffer::GFXIndexBuffer()
    : iCount(0), iActiveCount(0), iShadowCount(0), iLowestIndex(0), iHighestIndex(0xFFFFFFFFu), iIndexSize(4),
      eUsage(kUsageStatic), eLockMode(kLockModeNone), eLockOption(kLockOptionNone), pIndexData(nullptr),
      pLocked(nullptr), iLockedOffset(0), iLockedSize(0), iCreationFlags(0), iHardwareBuffer(0)
{
}

GFXIndexBuffer::~GFXIndexBuffer()
{
    FreeIndexData();
    Kernel::GetInstance()->UnregisterAsSensibleToGraphicContextLoss(this);
}

// The output is set to null before the allocation, so a failed call leaves the caller with null
// and not with an old pointer.
bool GFXIndexBuffer::CreateEmpty(GFXIndexBuffer** ppOut)
{
    if (!ppOut) return false;
    *ppOut = nullptr;
    GFXIndexBuffer* p = nullptr;
    if (!QEL_ALLOC(p, true, kMemoryCategory))
    {
        Log::Error(0, "Not enougth memory to allocate index buffer");
        return false;
    }
    // Paired with the unregistration in the destructor; the kernel must not keep a pointer to a
    // buffer that is gone.
    Kernel::GetInstance()->RegisterAsSensibleToGraphicContextLoss(p);
    *ppOut = p;
    return true;
}

bool GFXIndexBuffer::Create(uint8 iIndexSize, uint8 iUsage, uint32 iCreationFlags, uint32 iCount,
                            GFXIndexBuffer** ppOut)
{
    // When the data allocation fails, the result is false but *ppOut still holds an empty buffer,
    // whose reference the caller has to release. A missing hardware buffer does not make the call
    // fail.
    if (!CreateEmpty(ppOut)) return false;
    GFXIndexBuffer* p = *ppOut;
    p->iIndexSize = iIndexSize;
    p->eUsage = iUsage;
    p->iCreationFlags = iCreationFlags;
    p->iCount = p->iActiveCount = p->iShadowCount = iCount;
    return p->AllocIndexData();
}

void GFXIndexBuffer::Release()
{
    // The object frees itself with its last reference, so no member may be touched after this.
    if (--iRefCount > 0) return;
    GFXIndexBuffer* p = this;
    Memory::Free(p);
}

// Makes a zeroed system copy for the current iCount and iIndexSize, then tries for the hardware
// buffer. It does not free an earlier copy: Load, Optimize and Resize call FreeIndexData first.
bool GFXIndexBuffer::AllocIndexData()
{
    // Multiplied in 64 bits, since 0x40000001 indices of 4 bytes would wrap to 4 bytes in 32. The
    // limit below then keeps GetByteSize and all the lock offsets within 32 bits.
    const uint64 iBytes = (uint64)iCount * iIndexSize;
    if (iBytes > 0)
    {
        if (iBytes > 0x7FFFFFFFu || !QEL_ALLOC_ARRAY(pIndexData, (uint32)iBytes, false, kMemoryCategory))
        {
            pIndexData = nullptr;
            // Nothing may draw from data that does not exist.
            iCount = iActiveCount = iShadowCount = 0;
            Log::Error(0, "Not enougth memory to allocate Index buffer data");
            return false;
        }
        memset(pIndexData, 0, (size_t)iBytes);
    }
    // The result is ignored because the system copy is enough to work with. Nothing is uploaded
    // yet: callers that have contents to store lock and unlock afterwards, which uploads them.
    AllocDeviceData(false);
    return true;
}

bool GFXIndexBuffer::AllocDeviceData(bool bUpload)
{
    // An existing hardware buffer is kept as it is, without an upload even if bUpload is set. To
    // rebuild one, FreeDeviceData has to come first.
    if (iHardwareBuffer != 0) return true;
    GFXDevice* pDevice = Device();
    if (!pDevice || !pDevice->IsInitialized()) return false;
    const uint32 iBytes = GetByteSize();
    if (iBytes == 0) return false;
    uint32 iName = 0;
    // A zero name counts as failure too, because zero in iHardwareBuffer means that there is none.
    if (!pDevice->CreateHardwareIndexBuffer(&iName, iIndexSize, iBytes, eUsage, iCreationFlags) || iName == 0)
        return false;
    iHardwareBuffer = iName;
    Memory::AddDeviceAlloc(kMemoryCategory, iBytes);
    // The upload is a write lock over the whole buffer, released at once. The contents have not
    // changed, so the index range is not recomputed. This takes the buffer's single lock, so no
    // other lock should be open here.
    if (bUpload && Lock(kLockModeWrite, 0, 0, kLockOptionNone)) Unlock(false);
    return true;
}

void GFXIndexBuffer::FreeDeviceData()
{
    if (iHardwareBuffer == 0) return;
    // Without a device there is nothing to destroy, but the name is still cleared and the bytes
    // are taken off the account.
    if (GFXDevice* pDevice = Device()) pDevice->DestroyHardwareIndexBuffer(&iHardwareBuffer);
    iHardwareBuffer = 0;
    // Must be the same number of bytes that AllocDeviceData added. Callers therefore change iCount
    // or iIndexSize only after the device data has been freed.
    Memory::RemoveDeviceAlloc(kMemoryCategory, GetByteSize());
}

// Leaves iCount and iIndexSize alone, since FreeDeviceData computes its byte count from them. The
// caller sets the new values afterwards.
void GFXIndexBuffer::FreeIndexData()
{
    if (pIndexData) Memory::FreeArray(pIndexData);
    FreeDeviceData();
}

// Sends just the locked range, so it must run while the lock fields are still set. Without a
// hardware buffer it synchronizes the cache for that range and returns false, which Unlock
// ignores.
bool GFXIndexBuffer::UpdateDeviceData()
{
    if (iHardwareBuffer != 0)
    {
        GFXDevice* pDevice = Device();
        return pDevice &&
               pDevice->UpdateHardwareIndexBuffer(iHardwareBuffer, iLockedOffset, iLockedSize, pLocked, eLockOption);
    }
    Memory::SynchronizeDataCacheRange(pLocked, iLockedSize);
    return false;
}

bool GFXIndexBuffer::Lock(uint8 iMode, uint32 iFirst, uint32 iLockCount, uint8 iOption)
{
    if (iCount == 0) Log::Warning(1, "Locking an empty index buffer");
    // With 10 indices and iFirst 4 this gives 6; with iFirst 12 it gives 0, and the lock is
    // refused. The range test that follows adds in 64 bits, so a huge iFirst cannot wrap round to
    // a small end.
    if (iLockCount == 0) iLockCount = iCount > iFirst ? iCount - iFirst : 0;
    // Refused rather than clamped: a range past the end is a caller's fault
    // that must not reach memory outside the copy.
    if ((uint64)iFirst + iLockCount > iCount || !pIndexData) iLockCount = 0;
    if (iLockCount == 0)
    {
        // With pLocked null, an Unlock after a refused lock uploads nothing and just resets the
        // lock state.
        pLocked = nullptr;
        return false;
    }
    iLockedOffset = iFirst * iIndexSize;
    iLockedSize = iLockCount * iIndexSize;
    eLockMode = iMode;
    eLockOption = iOption;
    // Points straight into the system copy, so what a writer changes is there at once. Unlock is
    // what carries it to the hardware buffer.
    pLocked = pIndexData + iLockedOffset;
    return true;
}

void GFXIndexBuffer::Unlock(bool bRecompute)
{
    if (pLocked && eLockMode != kLockModeRead)
    {
        // Has to come before the reset at the end, which clears the pointer, offset, size and
        // option that the upload reads.
        UpdateDeviceData();
        if (bRecompute && pIndexData)
        {
            if (iIndexSize == 2 || iIndexSize == 4)
            {
                // Scans the whole buffer and not just the locked range, as a partial write may
                // have replaced the old lowest or highest index. Indices 3, 7, 5 give 3 and 7.
                uint32 iLow = 0xFFFFFFFFu, iHigh = 0;
                for (uint32 i = 0; i < iCount; i++)
                {
                    const uint32 v = ReadIndex(pIndexData + i * iIndexSize, iIndexSize);
                    if (v < iLow) iLow = v;
                    if (v > iHigh) iHigh = v;
                }
                iLowestIndex = iLow;
                iHighestIndex = iHigh;
            }
            else
            {
                // Indices of another width cannot be read, so the range falls back to the widest
                // one.
                iLowestIndex = 0;
                iHighestIndex = 0xFFFFFFFFu;
            }
        }
    }
    eLockMode = kLockModeNone;
    eLockOption = kLockOptionNone;
    pLocked = nullptr;
    iLockedOffset = iLockedSize = 0;
}

// The usage is fixed when the hardware buffer is created, so a change means a new one. The system
// copy is untouched. False means that no hardware buffer was made, as for an empty buffer; the new
// usage is kept all the same.
bool GFXIndexBuffer::ChangeUsage(uint8 iUsage)
{
    if (iUsage == eUsage) return true;
    FreeDeviceData();
    eUsage = iUsage;
    // The new hardware buffer starts empty: fill it from the system copy so
    // that it can be drawn at once.
    return AllocDeviceData(true);
}

bool GFXIndexBuffer::Save(File& oFile)
{
    // An empty buffer has nothing to lock but still writes its record.
    if (iCount != 0 && !Lock(kLockModeRead, 0, 0, kLockOptionNone))
    {
        Log::Warning(3, "Could not lock index buffer data while attempting to save it");
        return false;
    }
    // Load reads the fields in this order. The count and size are written for an empty buffer too,
    // so that a record always has its full head.
    oFile << kRecordMarker << kRecordVersion << iCount << iIndexSize;
    if (iCount != 0)
    {
        oFile.WriteBuffer(pLocked, 1, iLockedSize);
        Unlock();
    }
    return true;
}

bool GFXIndexBuffer::Load(File& oFile)
{
    // Done before any field changes, while the count and index size still describe the data being
    // freed.
    FreeIndexData();
    uint32 iFirst = 0;
    oFile >> iFirst;
    // Two forms are accepted. If the first word is not the marker, it is the count itself: a first
    // word of 36 means 36 indices, followed by the index size. The marker cannot be mistaken for a
    // usable count, as that many indices would exceed the limit in AllocIndexData.
    uint32 iNewCount = iFirst;
    if (iFirst == kRecordMarker)
    {
        uint8 iVersion = 0;
        oFile >> iVersion >> iNewCount;
    }
    uint8 iNewSize = 0;
    oFile >> iNewSize;
    // Cleared before the checks, so that each refusal below leaves an empty buffer and not a count
    // without data.
    iCount = iActiveCount = iShadowCount = 0;
    // A cursor beyond the end shows that the reads above ran past the file, so their values mean
    // nothing.
    if (oFile.GetCursor() > oFile.GetSize())
    {
        Log::Warning(3, "Index buffer record is cut short");
        return false;
    }
    if (iNewCount == 0)
    {
        iIndexSize = iNewSize;
        return true;
    }
    // A damaged record must not size a buffer beyond the bytes that follow,
    // nor hold indices of a width the device cannot draw.
    const uint64 iBytes = (uint64)iNewCount * iNewSize;
    // Both values are unsigned, so the subtraction is made only when it cannot wrap. A record of
    // 100 indices of 4 bytes needs 400 bytes and is refused if 300 are left.
    const uint32 iLeft = oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
    if ((iNewSize != 2 && iNewSize != 4) || iBytes > iLeft)
    {
        Log::WarningF(3, "Index buffer record of %u indices of %u bytes does not match its data", iNewCount,
                      (uint32)iNewSize);
        return false;
    }
    iIndexSize = iNewSize;
    iCount = iActiveCount = iShadowCount = iNewCount;
    if (!AllocIndexData()) return false;
    if (!Lock(kLockModeWrite, 0, 0, kLockOptionNone))
    {
        Log::Warning(3, "Could not lock index buffer data while attempting to load it");
        return false;
    }
    oFile.ReadBuffer(pLocked, 1, iLockedSize);
    // Uploads the indices and, for a static buffer, computes the lowest and highest index.
    Unlock();
    return true;
}

bool GFXIndexBuffer::CopyRange(GFXIndexBuffer* pSource, uint32 iSourceFirst, uint32 iFirst, uint32 n,
                               const uint32* pBaseOffset)
{
    if (!pSource || n == 0) return false;
    // This lock also checks the source range, including that the source has data.
    if (!pSource->Lock(kLockModeRead, iSourceFirst, n, kLockOptionNone)) return false;
    if (pSource == this)
    {
        // One buffer holds a single lock: copy through the system copy.
        pSource->Unlock(false);
        if ((uint64)iFirst + n > iCount) return false;
    }
    if (!Lock(kLockModeWrite, iFirst, n, kLockOptionNone))
    {
        if (pSource != this) pSource->Unlock();
        return false;
    }
    // Taken from the system copy and not from pLocked, which belongs to the destination range when
    // the source is this buffer.
    const uint8* pFrom = pSource->pIndexData + iSourceFirst * pSource->iIndexSize;
    if (!pBaseOffset && pSource->iIndexSize == iIndexSize)
    {
        // The two ranges may overlap when a buffer is copied onto itself, which memcpy does not
        // allow.
        memmove(pLocked, pFrom, (size_t)n * iIndexSize);
    }
    else
    {
        // With base 100 the indices 0, 1, 2 become 100, 101, 102. Without an offset this path just
        // converts between the widths.
        const uint32 iBase = pBaseOffset ? *pBaseOffset : 0;
        for (uint32 i = 0; i < n; i++)
            WriteIndex(pLocked + i * iIndexSize, iIndexSize, ReadIndex(pFrom + i * pSource->iIndexSize,
                                                                      pSource->iIndexSize) + iBase);
    }
    Unlock();
    if (pSource != this) pSource->Unlock();
    return true;
}

// Narrowing and reordering are separate steps, and true means that at least one changed the
// buffer. False is also the normal answer when there was nothing to gain.
bool GFXIndexBuffer::Optimize(bool bReorder)
{
    if (iCount == 0) return false;
    bool bResult = false;

    if (iIndexSize > 2 && Lock(kLockModeRead, 0, 0, kLockOptionNone))
    {
        bool bFits = true;
        // Stops at the first index that needs more than 16 bits: 65535 still fits, 65536 does not.
        for (uint32 i = 0; i < iCount && bFits; i++)
            bFits = iIndexSize == 2 || (iIndexSize == 4 && ReadIndex(pIndexData + i * 4, 4) <= 0xFFFFu);
        if (!bFits)
        {
            Unlock();
        }
        else
        {
            // The narrowed values need a place of their own, because the system copy they come
            // from is freed before the new one is made.
            uint16* pValues = nullptr;
            const uint32 n = iCount;
            if (QEL_ALLOC_ARRAY(pValues, n, false, kMemoryCategory))
            {
                for (uint32 i = 0; i < n; i++) pValues[i] = (uint16)ReadIndex(pIndexData + i * 4, 4);
                // Released before the data is freed, so that pLocked does not point into freed
                // memory. The index size changes after the free, which still accounts for 4 bytes
                // per index, and before the new allocation.
                Unlock();
                FreeIndexData();
                iIndexSize = 2;
                if (AllocIndexData() && Lock(kLockModeWrite, 0, 0, kLockOptionNone))
                {
                    memcpy(pLocked, pValues, (size_t)n * 2);
                    Unlock();
                    bResult = true;
                }
                Memory::FreeArray(pValues);
            }
            else
            {
                Unlock();
            }
        }
    }

    // The lock must cover the whole buffer: Swap counts positions from the start of the locked
    // range, while ReorderTriangles uses positions in the buffer.
    if (bReorder && Lock(kLockModeReadWrite, 0, 0, kLockOptionNone))
    {
        if (ReorderTriangles()) bResult = true;
        Unlock();
    }
    return bResult;
}

// Each triangle in turn is followed by the first later triangle that shares
// the most corners with it (a corner counted once per equal corner of the
// other), when one shares any. Only triangles that hold one of its vertices
// can share a corner: each vertex keeps the ascending positions of the
// triangles that hold it, so that a triangle visits its neighbours instead of
// every later triangle. A vertex held by most triangles (a large fan) still
// makes each of them visit all the later ones.
bool GFXIndexBuffer::ReorderTriangles()
{
    // Indices left over after the last full triangle stay where they are: 11 indices make 3
    // triangles, and the last 2 are not touched.
    const uint32 iTriangles = iCount / 3;
    if (iTriangles < 2) return false;
    const uint32 iCorners = iTriangles * 3;

    // The corners sorted by vertex, then position: the triangles of each
    // vertex in order, a triangle that repeats a vertex listed once.
    Array<VertexUse, kMemoryCategory> aSorted;
    // aVertexOf gives each corner a dense vertex number. aFirst holds where each vertex's list
    // starts in aTriangles, plus a closing entry, hence the extra place reserved. All the room is
    // taken before anything moves, so a shortage leaves the order unchanged.
    Array<uint32, kMemoryCategory> aVertexOf, aFirst, aTriangles;
    if (!aSorted.Reserve(iCorners) || aSorted.AddEmpty(iCorners, false) < 0 || !aVertexOf.Reserve(iCorners) ||
        aVertexOf.AddEmpty(iCorners, false) < 0 || !aTriangles.Reserve(iCorners) ||
        !aFirst.Reserve(iCorners + 1))
    {
        Log::Warning(1, "Not enough memory to reorder the triangles of an index buffer");
        return false;
    }
    for (uint32 i = 0; i < iCorners; i++)
    {
        aSorted[i].iVertex = GetIndex(i);
        aSorted[i].iPlace = i;
    }
    qsort(aSorted.GetItems(), iCorners, sizeof(VertexUse), CompareVertexUses);
    // Triangles (5,6,7) and (7,6,8) give the vertices 5, 6, 7, 8 the numbers 0 to 3. aTriangles
    // becomes 0, 0, 1, 0, 1, 1, aFirst becomes 0, 1, 3, 5, 6 and aVertexOf becomes 0, 1, 2, 2, 1,
    // 3.
    for (uint32 i = 0; i < iCorners; i++)
    {
        const VertexUse& c = aSorted[i];
        if (i == 0 || c.iVertex != aSorted[i - 1].iVertex)
            aFirst.Add(aTriangles.GetCount());
        else if (c.iPlace / 3 == aTriangles.GetLast())
        {
            // A triangle that repeats a vertex has its corners side by side in the sorted order,
            // so comparing with the last entry is enough. The corner still needs its vertex
            // number.
            aVertexOf[c.iPlace] = aFirst.GetCount() - 1;
            continue;
        }
        aVertexOf[c.iPlace] = aFirst.GetCount() - 1;
        aTriangles.Add(c.iPlace / 3);
    }
    // The closing entry lets aFirst[v + 1] end the list of the last vertex as well.
    aFirst.Add(aTriangles.GetCount());
    aSorted.RemoveAll();
    uint32* pTriangles = aTriangles.GetItems();

    bool bMoved = false;
    // Triangles up to t have their final place; each round chooses the one for place t + 1.
    for (uint32 t = 0; t + 1 < iTriangles; t++)
    {
        const uint32 i = t * 3;
        const uint32 a[3] = {GetIndex(i), GetIndex(i + 1), GetIndex(i + 2)};
        const auto Count = [&](uint32 v) { return (uint32)(v == a[0]) + (v == a[1]) + (v == a[2]); };
        // No triangle can share more than three corners, each counted as
        // often as the most repeated of this one's.
        uint32 iMost = 0;
        for (uint32 v : a)
            if (Count(v) > iMost) iMost = Count(v);
        // The upper bound for a score: 3 when the corners differ, 6 for a triangle like (4,4,9),
        // where one vertex counts twice. Reaching it ends the search early.
        iMost *= 3;

        // The later triangles of the (up to three) vertices, merged in order.
        uint32 aAt[3], aEnd[3];
        for (uint32 k = 0; k < 3; k++)
        {
            const uint32 iVertex = aVertexOf[i + k];
            const uint32 iFirst = aFirst[iVertex];
            aEnd[k] = aFirst[iVertex + 1];
            // Skips the triangles already placed, which must not be moved again.
            aAt[k] = iFirst + FirstNotBelow(pTriangles + iFirst, aEnd[k] - iFirst, t + 1);
        }
        uint32 iBestScore = 0, iBest = 0;
        for (;;)
        {
            // Takes the lowest triangle at the head of the three lists; iTriangles means that all
            // are used up. Every list showing that triangle then advances, so a neighbour sharing
            // several vertices is scored once.
            uint32 c = iTriangles;
            for (uint32 k = 0; k < 3; k++)
                if (aAt[k] < aEnd[k] && pTriangles[aAt[k]] < c) c = pTriangles[aAt[k]];
            if (c == iTriangles) break;
            for (uint32 k = 0; k < 3; k++)
                if (aAt[k] < aEnd[k] && pTriangles[aAt[k]] == c) aAt[k]++;
            const uint32 iScore =
                Count(GetIndex(c * 3)) + Count(GetIndex(c * 3 + 1)) + Count(GetIndex(c * 3 + 2));
            // Strictly greater, so the earliest of equally good triangles wins. For (1,2,3), the
            // triangle (3,2,4) scores 2.
            if (iScore > iBestScore)
            {
                iBestScore = iScore;
                iBest = c;
                if (iScore >= iMost) break;
            }
        }
        if (iBestScore > 0 && iBest != t + 1)
        {
            // The vertices of only one of the two triangles change lists.
            const uint32 iNext = t + 1;
            // The lists are updated from the vertex numbers as they are before the exchange, so
            // this must precede the swaps below.
            const uint32* pNext = aVertexOf.GetItems() + iNext * 3;
            const uint32* pBest = aVertexOf.GetItems() + iBest * 3;
            for (uint32 k = 0; k < 3; k++)
            {
                // A vertex in both triangles keeps its list, which holds both places already. A
                // vertex repeated within one triangle is handled at its first corner only. With
                // (1,2,3) at 4 and (3,5,6) at 9, the lists of 1 and 2 change 4 to 9, those of 5
                // and 6 change 9 to 4, and 3 stays.
                const uint32 n = pNext[k], b = pBest[k];
                if (n != pBest[0] && n != pBest[1] && n != pBest[2] && (k == 0 || n != pNext[0]) &&
                    (k < 2 || n != pNext[1]))
                    MoveValue(pTriangles + aFirst[n], aFirst[n + 1] - aFirst[n], iNext, iBest);
                if (b != pNext[0] && b != pNext[1] && b != pNext[2] && (k == 0 || b != pBest[0]) &&
                    (k < 2 || b != pBest[1]))
                    MoveValue(pTriangles + aFirst[b], aFirst[b + 1] - aFirst[b], iBest, iNext);
            }
            for (uint32 k = 0; k < 3; k++)
            {
                // Indices and vertex numbers move together, or later rounds would look up the
                // wrong lists.
                Swap(iNext * 3 + k, iBest * 3 + k);
                aVertexOf.Swap(iNext * 3 + k, iBest * 3 + k);
            }
            bMoved = true;
        }
    }
    return bMoved;
}

// Keeps the leading indices and sets the active and shadow counts to the new count, whatever they
// were before.
bool GFXIndexBuffer::Resize(uint32 iNewCount)
{
    if (iNewCount == iCount) return true;
    if (iNewCount == 0)
    {
        FreeIndexData();
        iCount = iActiveCount = iShadowCount = 0;
        return true;
    }
    const uint32 iOldBytes = pIndexData ? GetByteSize() : 0;
    uint8* pOld = nullptr;
    if (iOldBytes)
    {
        // The old contents are set aside before anything is freed, so a failure here leaves the
        // buffer unchanged. A failure further down leaves it empty.
        if (!QEL_ALLOC_ARRAY(pOld, iOldBytes, false, kMemoryCategory)) return false;
        memcpy(pOld, pIndexData, iOldBytes);
    }
    FreeIndexData();
    iCount = iActiveCount = iShadowCount = iNewCount;
    if (!AllocIndexData())
    {
        iCount = iActiveCount = iShadowCount = 0;
        if (pOld) Memory::FreeArray(pOld);
        return false;
    }
    if (Lock(kLockModeWrite, 0, 0, kLockOptionNone))
    {
        const uint32 iNewBytes = GetByteSize();
        // Copies the shorter of the two sizes. Growing from 6 to 9 indices of 2 bytes copies 12
        // bytes, and the last 3 indices stay zero.
        if (iOldBytes) memcpy(pLocked, pOld, iOldBytes < iNewBytes ? iOldBytes : iNewBytes);
        Unlock();
    }
    if (pOld) Memory::FreeArray(pOld);
    return true;
}

// Positions count from the start of the locked range, not of the buffer. Without a lock, or with a
// position outside the range, nothing happens. The change reaches the hardware buffer at Unlock.
void GFXIndexBuffer::Swap(uint32 iPosition0, uint32 iPosition1)
{
    if (!pLocked || iIndexSize == 0) return;
    const uint32 n = iLockedSize / iIndexSize;
    if (iPosition0 >= n || iPosition1 >= n) return;
    uint8 aTmp[4];
    uint8* p0 = pLocked + iPosition0 * iIndexSize;
    uint8* p1 = pLocked + iPosition1 * iIndexSize;
    memcpy(aTmp, p0, iIndexSize);
    memcpy(p0, p1, iIndexSize);
    memcpy(p1, aTmp, iIndexSize);
}

uint32 GFXIndexBuffer::GetIndex(uint32 i) const
{
    // Needs no lock. A 32-bit buffer can also hold 0xFFFFFFFF as a real index, so the value alone
    // does not prove that i was outside.
    if (!pIndexData || i >= iCount) return 0xFFFFFFFFu;
    return ReadIndex(pIndexData + i * iIndexSize, iIndexSize);
}

bool GFXIndexBuffer::IndicesFitVertexCount(uint32 iVertexCount) const
{
    if (iCount == 0) return true;
    if (!pIndexData || (iIndexSize != 2 && iIndexSize != 4)) return false;
    // Reads every index instead of trusting iHighestIndex, which not every Unlock recomputes.
    // Vertices count from 0, so with 24 of them index 23 passes and 24 fails.
    for (uint32 i = 0; i < iCount; i++)
        if (ReadIndex(pIndexData + i * iIndexSize, iIndexSize) >= iVertexCount) return false;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
