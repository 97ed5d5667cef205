//------------------------------------------------------------------------------
// Fixed ring buffer. Element i (0 = oldest) is items[(head + i) mod capacity].
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace EngineCore
{

// A push constructs its element in place and a pop destructs it, so only the iCount slots from
// iHead on, wrapping round, hold live elements.
template <typename T>
class Queue
{
public:
    Queue() : pItems(nullptr), iCount(0), iCapacity(0), iHead(0) {}
    ~Queue() { Destroy(); }

    bool Create(uint32 iSize)
    {
        // The old elements go first, so a failed Create leaves an empty queue of capacity 0.
        Destroy();
        if (!QEL_ALLOC_ARRAY(pItems, iSize, false, 0) || !pItems) return false;
        iCapacity = iSize;
        return true;
    }

    void Destroy()
    {
        // Elements must be destructed while their block still exists.
        Empty();
        if (pItems) Memory::FreeArray(pItems, false);
        pItems = nullptr;
        iCount = iCapacity = iHead = 0;
    }

    bool PushBack(const T& x)
    {
        // Also refuses a queue without storage, where the modulo below would divide by zero.
        if (iCount == iCapacity) return false;
        // With capacity 4, head 3 and count 2 the new element wraps to slot (3 + 2) % 4 = 1.
        T* p = pItems + (iHead + iCount) % iCapacity;
        Memory::ConstructObject(p);
        *p = x;
        iCount++;
        return true;
    }

    void PopFront()
    {
        if (iCount == 0) return;
        Memory::DestructObject(pItems + iHead);
        iCount--;
        iHead = (iHead + 1) % iCapacity;
    }

    T* Front() { return iCount ? pItems + iHead : nullptr; }
    // i must be below GetCount(); it is not checked.
    T& At(uint32 i) { return pItems[(iHead + i) % iCapacity]; }

    void Empty()
    {
        while (iCount) PopFront();
        iHead = 0;
    }

    uint32 GetCount() const { return iCount; }
    uint32 GetCapacity() const { return iCapacity; }
    bool IsFull() const { return iCount == iCapacity; }

private:
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    T* pItems;
    uint32 iCount;
    uint32 iCapacity;
    uint32 iHead;
};

} // namespace EngineCore
} // namespace Torvane
