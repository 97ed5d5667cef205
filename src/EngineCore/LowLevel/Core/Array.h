//------------------------------------------------------------------------------
// Growable array. Capacity grows 0, 4, doubling up to 1,024, then by half
// its size and at least 1,024 at a time (1,024, 2,048, 3,072, 4,608, ...), so
// that filling a large array one element at a time copies each element a
// bounded number of times.
// Elements move bitwise: no constructor or destructor runs when storage grows
// or elements shift; added elements are cleared then assigned, removed ones
// destroyed. Index access is unchecked, as callers keep indices in range.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

template <typename T, uint8 kCategory = 0>
class Array
{
public:
    Array() : pItems(nullptr), iCount(0), iCapacity(0) {}
    Array(const Array& o) : pItems(nullptr), iCount(0), iCapacity(0) { Copy(o); }
    ~Array() { RemoveAll(true, true); }

    Array& operator=(const Array& o)
    {
        Copy(o);
        return *this;
    }

    uint32 GetCount() const { return iCount; }
    uint32 GetCapacity() const { return iCapacity; }
    bool IsEmpty() const { return iCount == 0; }

    T& operator[](uint32 i) { return pItems[i]; }
    const T& operator[](uint32 i) const { return pItems[i]; }
    T* GetItems() { return pItems; }
    const T* GetItems() const { return pItems; }
    T& GetLast() { return pItems[iCount - 1]; }
    const T& GetLast() const { return pItems[iCount - 1]; }

    bool Grow(uint32 iExtra = 0)
    {
        uint64 iNew;
        if (iExtra) iNew = (uint64)iCapacity + iExtra;
        else
        {
            if (iCapacity == 0) iNew = 4;
            else if (iCapacity < 1024) iNew = (uint64)iCapacity * 2;
            else iNew = (uint64)iCapacity + (iCapacity / 2 > 1024 ? iCapacity / 2 : 1024);
            // Near the limit the step is cut to what still fits; the growth
            // fails only when not even one more element does.
            if (iNew > kMaxCapacity) iNew = kMaxCapacity;
            if (iNew <= iCapacity) return false;
        }
        if (iNew > 0xFFFFFFFFu) return false;
        return Reallocate((uint32)iNew);
    }

    bool Reserve(uint32 n)
    {
        const uint64 iNeeded = (uint64)iCount + n;
        if (iNeeded <= iCapacity) return true;
        if (iNeeded > 0xFFFFFFFFu) return false;
        return Grow((uint32)(iNeeded - iCapacity));
    }

    int32 Add(const T& x)
    {
        if (iCount == iCapacity && !Grow()) return -1;
        T* p = pItems + iCount;
        Memory::ConstructObject(p);
        *p = x;
        return (int32)iCount++;
    }

    int32 AddEmpty(uint32 n = 1, bool bConstruct = true)
    {
        const uint32 iFirst = iCount;
        for (uint32 i = 0; i < n; i++)
        {
            if (iCount == iCapacity && !Grow()) return -1;
            if (bConstruct) Memory::ConstructObject(pItems + iCount);
            iCount++;
        }
        return (int32)iFirst;
    }

    bool AddIfNotPresent(const T& x)
    {
        uint32 i;
        if (Search(x, i)) return false;
        return Add(x) >= 0;
    }

    bool InsertAt(uint32 iIndex, const T& x)
    {
        if (!InsertEmptyAt(iIndex)) return false;
        pItems[iIndex] = x;
        return true;
    }

    bool InsertEmptyAt(uint32 iIndex)
    {
        if (iIndex > iCount) return false;
        if (iCount == iCapacity && !Grow()) return false;
        if (iIndex < iCount)
            memmove(static_cast<void*>(pItems + iIndex + 1), static_cast<const void*>(pItems + iIndex),
                    (size_t)(iCount - iIndex) * sizeof(T));
        Memory::ConstructObject(pItems + iIndex);
        iCount++;
        return true;
    }

    void SetAt(uint32 iIndex, const T& x) { pItems[iIndex] = x; }

    void RemoveAt(uint32 iIndex, uint32 n = 1)
    {
        if (n == 0 || (uint64)iIndex + n - 1 >= iCount) return;
        for (uint32 i = 0; i < n; i++) Memory::DestructObject(pItems + iIndex + i);
        const uint32 iTail = iCount - (iIndex + n);
        if (iTail)
            memmove(static_cast<void*>(pItems + iIndex), static_cast<const void*>(pItems + iIndex + n),
                    (size_t)iTail * sizeof(T));
        iCount -= n;
    }

    bool Remove(const T& x)
    {
        uint32 i;
        if (!Search(x, i)) return false;
        RemoveAt(i);
        return true;
    }

    bool RemoveLast()
    {
        if (iCount == 0) return false;
        Memory::DestructObject(pItems + iCount - 1);
        iCount--;
        return true;
    }

    void RemoveAll(bool bReleaseMemory = true, bool bDestroyElements = true)
    {
        if (bDestroyElements)
            for (uint32 i = 0; i < iCount; i++) Memory::DestructObject(pItems + i);
        iCount = 0;
        if (bReleaseMemory && pItems)
        {
            Memory::FreeArray(pItems, false);
            iCapacity = 0;
        }
    }

    void FreeExtra()
    {
        if (iCount == 0)
        {
            RemoveAll(true, false);
            return;
        }
        if (iCount < iCapacity) Reallocate(iCount);
    }

    void Copy(const Array& o)
    {
        if (&o == this) return;
        RemoveAll(false, true);
        if (!Reserve(o.iCount)) return;
        for (uint32 i = 0; i < o.iCount; i++) Add(o.pItems[i]);
    }

    uint32 Append(const Array& o)
    {
        const uint32 iFormer = iCount;
        const uint32 n = o.iCount; // o may be this array
        if (!Reserve(n)) return iFormer;
        for (uint32 i = 0; i < n; i++) Add(o.pItems[i]);
        return iFormer;
    }

    bool Search(const T& x, uint32& iIndex) const
    {
        for (uint32 i = 0; i < iCount; i++)
        {
            if (pItems[i] == x)
            {
                iIndex = i;
                return true;
            }
        }
        return false;
    }

    bool Contains(const T& x) const
    {
        uint32 i;
        return Search(x, i);
    }

    // Exchanges the whole contents (storage, count and capacity) with
    // another array: nothing is copied, constructed or destroyed.
    void SwapWith(Array& o)
    {
        T* p = pItems;
        pItems = o.pItems;
        o.pItems = p;
        const uint32 n = iCount;
        iCount = o.iCount;
        o.iCount = n;
        const uint32 c = iCapacity;
        iCapacity = o.iCapacity;
        o.iCapacity = c;
    }

    void Swap(uint32 i, uint32 j)
    {
        if (i == j) return;
        alignas(T) unsigned char aTemp[sizeof(T)];
        memcpy(aTemp, static_cast<const void*>(pItems + i), sizeof(T));
        memcpy(static_cast<void*>(pItems + i), static_cast<const void*>(pItems + j), sizeof(T));
        memcpy(static_cast<void*>(pItems + j), aTemp, sizeof(T));
    }

private:
    // The most elements one block holds: its size, with the allocator's
    // count in front (16 bytes at most), is a 32-bit number.
    static constexpr uint64 kMaxCapacity = (0xFFFFFFFFull - 16) / sizeof(T);

    bool Reallocate(uint32 iNewCapacity)
    {
        T* pNew = nullptr;
        if (!QEL_ALLOC_ARRAY(pNew, iNewCapacity, false, kCategory)) return false;
        if (pItems)
        {
            if (iCount) memcpy(static_cast<void*>(pNew), static_cast<const void*>(pItems), (size_t)iCount * sizeof(T));
            Memory::FreeArray(pItems, false);
        }
        pItems = pNew;
        iCapacity = iNewCapacity;
        return true;
    }

    T* pItems;
    uint32 iCount;
    uint32 iCapacity;
};

} // namespace EngineCore
} // namespace Torvane
