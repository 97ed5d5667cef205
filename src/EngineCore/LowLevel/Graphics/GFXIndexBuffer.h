//------------------------------------------------------------------------------
// The vertex indices of one primitive list, with a system copy that is the
// authority and, where the device can make one, a hardware buffer mirroring
// it. Writers lock a range, change it and unlock it; unlocking uploads the
// range. A lost graphics context is rebuilt from the system copy: the kernel
// calls FreeDeviceData, then AllocDeviceData(true), on every live buffer.
// Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace EngineCore
{

class File;

class GFXIndexBuffer : public RefCounter
{
public:
    // A vertex and a place that uses it (a corner, a triangle): sorted with
    // CompareVertexUses, by vertex and then place, they give each vertex's
    // uses in order, found by bisection.
    struct VertexUse
    {
        uint32 iVertex;
        uint32 iPlace;
    };
    static int CompareVertexUses(const void* p0, const void* p1);

    enum Usage : uint8
    {
        kUsageStatic = 0,
        kUsageDynamic = 1,
    };

    enum LockMode : uint8
    {
        kLockModeNone = 0,
        kLockModeRead = 1,
        kLockModeWrite = 2,
        kLockModeReadWrite = 3,
    };

    enum LockOption : uint8
    {
        kLockOptionNone = 0,
        // The device drops the hardware buffer's previous contents first.
        kLockOptionDiscard = 1,
    };

    // Memory category of the system copy and of the device bytes.
    static constexpr uint8 kMemoryCategory = 14;

    // A new empty buffer (index size 4) with one reference, registered for
    // context-loss handling.
    static bool CreateEmpty(GFXIndexBuffer** ppOut);
    // A buffer of iCount zeroed indices of iIndexSize (2 or 4) bytes.
    static bool Create(uint8 iIndexSize, uint8 iUsage, uint32 iCreationFlags, uint32 iCount,
                       GFXIndexBuffer** ppOut);

    void Release() override;

    bool AllocIndexData();
    bool AllocDeviceData(bool bUpload);
    void FreeDeviceData();
    void FreeIndexData();
    bool UpdateDeviceData();

    // iCount 0 means up to the end. A range that does not lie inside the
    // buffer is refused.
    bool Lock(uint8 iMode, uint32 iFirst = 0, uint32 iCount = 0, uint8 iOption = kLockOptionNone);
    // With bRecompute the lowest and highest index are recomputed over the
    // whole buffer; without argument only static buffers recompute.
    void Unlock(bool bRecompute);
    void Unlock() { Unlock(eUsage == kUsageStatic); }

    bool ChangeUsage(uint8 iUsage);
    bool Save(File& oFile);
    bool Load(File& oFile);
    // Copies n indices of the source; with a base offset, or between buffers
    // of different index sizes, index by index with the offset added.
    bool CopyRange(GFXIndexBuffer* pSource, uint32 iSourceFirst, uint32 iFirst, uint32 iCount,
                   const uint32* pBaseOffset = nullptr);
    // Narrows 32-bit indices that all fit into 16 bits; with bReorder also
    // moves neighbouring triangles next to each other.
    bool Optimize(bool bReorder);
    bool Resize(uint32 iNewCount);
    // Exchanges two indices of the locked range.
    void Swap(uint32 iPosition0, uint32 iPosition1);

    // Whether every index names one of iVertexCount vertices: a buffer read
    // from a file must not make a draw read past its vertex array.
    bool IndicesFitVertexCount(uint32 iVertexCount) const;
    // The value of index i of the system copy (0xFFFFFFFF outside it).
    uint32 GetIndex(uint32 i) const;

    uint32 GetCount() const { return iCount; }
    uint32 GetActiveCount() const { return iActiveCount; }
    void SetActiveCount(uint32 n) { iActiveCount = n < iCount ? n : iCount; }
    uint32 GetShadowCount() const { return iShadowCount; }
    void SetShadowCount(uint32 n) { iShadowCount = n; }
    uint32 GetLowestIndex() const { return iLowestIndex; }
    uint32 GetHighestIndex() const { return iHighestIndex; }
    uint8 GetIndexSize() const { return iIndexSize; }
    uint8 GetUsage() const { return eUsage; }
    uint8 GetLockMode() const { return eLockMode; }
    uint8 GetLockOption() const { return eLockOption; }
    uint8* GetIndexData() { return pIndexData; }
    const uint8* GetIndexData() const { return pIndexData; }
    uint8* GetLockedData() { return pLocked; }
    uint32 GetLockedOffset() const { return iLockedOffset; }
    uint32 GetLockedSize() const { return iLockedSize; }
    uint32 GetCreationFlags() const { return iCreationFlags; }
    uint32 GetHardwareBuffer() const { return iHardwareBuffer; }

    GFXIndexBuffer();
    ~GFXIndexBuffer() override;

private:
    GFXIndexBuffer(const GFXIndexBuffer&) = delete;
    GFXIndexBuffer& operator=(const GFXIndexBuffer&) = delete;

    uint32 GetByteSize() const { return iCount * iIndexSize; }
    // Optimize's reordering, on the locked buffer; whether anything moved.
    bool ReorderTriangles();

    uint32 iCount;
    uint32 iActiveCount;
    uint32 iShadowCount;
    uint32 iLowestIndex;
    uint32 iHighestIndex;
    uint8 iIndexSize;
    uint8 eUsage;
    uint8 eLockMode;
    uint8 eLockOption;
    uint8* pIndexData;
    uint8* pLocked;
    uint32 iLockedOffset;
    uint32 iLockedSize;
    uint32 iCreationFlags;
    uint32 iHardwareBuffer;
};

} // namespace EngineCore
} // namespace Torvane
