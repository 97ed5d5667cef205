//------------------------------------------------------------------------------
// Allocator facade: every engine allocation, with live block and byte counters.
//
// The templates carry a source file, a line and a one-byte category tag; the
// facade itself ignores them. Array blocks carry a 4-byte element count just
// in front of the first element so that FreeArray knows what to destroy; for
// element types aligned on more than 4 bytes the header grows to their
// alignment so that the elements stay aligned on a 64-bit target.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <new>

namespace Torvane
{
namespace EngineCore
{

class Memory
{
public:
    static void* OptimizedMalloc(uint32 iSize, uint8 iCategory, const char* pFile, uint32 iLine);
    static void OptimizedFree(void* pBlock, uint32 iSize);

    static int32 GetAllocCount();
    static int32 GetAllocSize();
    static int32 GetMaxAllocCount();
    static int32 GetMaxAllocSize();

    // Category bookkeeping and diagnostics: kept as entry points for their
    // callers, nothing is recorded per category.
    static void RegisterCategory(uint8 iCategory, const char* pName);
    static uint32 GetCategoryCount();
    static const char* GetCategoryName(uint8 iCategory);
    static int32 GetCategoryAllocSize(uint8 iCategory);
    static int32 GetCategoryMaxAllocSize(uint8 iCategory);
    static int32 GetCategoryAllocCount(uint8 iCategory);
    static int32 GetCategoryMaxAllocCount(uint8 iCategory);
    static void AddDeviceAlloc(uint8 iCategory, uint32 iBytes);
    static void RemoveDeviceAlloc(uint8 iCategory, uint32 iBytes);
    static void AddStaticAlloc(uint8 iCategory, uint32 iBytes);
    static void RemoveStaticAlloc(uint8 iCategory, uint32 iBytes);
    static void DumpMemoryLeaks();
    static void DumpAllocsToFileStart(const char* pPath);
    static void DumpAllocsToFileStop();
    static void SynchronizeDataCacheRange(const void* pAddress, uint32 iBytes);
    static void SynchronizeDataCache();

    //--------------------------------------------------------------------------
    // Typed allocation
    //--------------------------------------------------------------------------
    template <typename T>
    static bool Alloc(T*& pOut, bool bConstruct, const char* pFile, uint32 iLine, uint8 iCategory = 0)
    {
        pOut = static_cast<T*>(OptimizedMalloc(sizeof(T), iCategory, pFile, iLine));
        if (pOut && bConstruct) ConstructObject(pOut);
        return pOut != nullptr;
    }

    template <typename T>
    static void Free(T*& p, bool bDestruct = true)
    {
        if (!p) return;
        if (bDestruct) DestructObject(p);
        OptimizedFree(const_cast<void*>(static_cast<const void*>(p)), sizeof(T));
        p = nullptr;
    }

    template <typename T>
    static bool AllocArray(T*& pOut, uint32 iCount, bool bConstruct, const char* pFile, uint32 iLine,
                           uint8 iCategory = 0)
    {
        pOut = nullptr;
        if (iCount == 0) return true;
        const uint64 iBytes = ArrayHeaderSize<T>() + (uint64)iCount * sizeof(T);
        if (iBytes > 0xFFFFFFFFu) return false;
        uint8* pBlock = static_cast<uint8*>(OptimizedMalloc((uint32)iBytes, iCategory, pFile, iLine));
        if (!pBlock) return false;
        pOut = reinterpret_cast<T*>(pBlock + ArrayHeaderSize<T>());
        ArrayCountOf(pOut) = iCount;
        if (bConstruct)
        {
            for (uint32 i = 0; i < iCount; i++) ConstructObject(pOut + i);
        }
        return true;
    }

    template <typename T>
    static bool FreeArray(T*& p, bool bDestruct = true)
    {
        if (!p) return false;
        const uint32 iCount = ArrayCountOf(p);
        uint8* pBlock = reinterpret_cast<uint8*>(p) - ArrayHeaderSize<T>();
        if (bDestruct)
        {
            for (uint32 i = 0; i < iCount; i++) DestructObject(p + i);
        }
        OptimizedFree(pBlock, ArrayHeaderSize<T>() + iCount * (uint32)sizeof(T));
        p = nullptr;
        return true;
    }

    // Plain records are cleared: value-initialisation zero-fills them.
    template <typename T>
    static void ConstructObject(T* p)
    {
        new (static_cast<void*>(p)) T();
    }

    template <typename T>
    static void DestructObject(T* p)
    {
        p->~T();
    }

    // Elements an array block was allocated with (0 for null).
    template <typename T>
    static uint32 GetArrayCount(const T* p)
    {
        return p ? ArrayCountOf(const_cast<T*>(p)) : 0;
    }

private:
    template <typename T>
    static constexpr uint32 ArrayHeaderSize()
    {
        static_assert(alignof(T) <= 16, "array elements aligned beyond malloc's guarantee");
        return alignof(T) > 4 ? (uint32)alignof(T) : 4u;
    }
    template <typename T>
    static uint32& ArrayCountOf(T* p)
    {
        return *reinterpret_cast<uint32*>(reinterpret_cast<uint8*>(p) - 4);
    }
};

//------------------------------------------------------------------------------
// Intrusive reference count; the creator holds the first reference.
//------------------------------------------------------------------------------
class RefCounter
{
public:
    RefCounter() : iRefCount(1) {}
    virtual void Release() = 0;
    virtual ~RefCounter() {}

    void AddRef() { iRefCount++; }
    int32 GetRefCount() const { return iRefCount; }

protected:
    int32 iRefCount;
};

} // namespace EngineCore
} // namespace Torvane

// Allocation helpers that fill in the source position.
#define QEL_ALLOC(p, construct, category)                                                                    \
    ::Torvane::EngineCore::Memory::Alloc((p), (construct), __FILE__, __LINE__, (category))
#define QEL_ALLOC_ARRAY(p, count, construct, category)                                                       \
    ::Torvane::EngineCore::Memory::AllocArray((p), (count), (construct), __FILE__, __LINE__, (category))
