//------------------------------------------------------------------------------
// Fixed node pool: one block of nodes threaded on a free list and an in-use
// list. Never allocates after Create.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstddef>

namespace Torvane
{
namespace EngineCore
{

template <typename T, uint8 kCategory = 0>
class Pool
{
public:
    struct Node
    {
        Node* pNext;
        Node* pPrev;
        T oData;
    };

    Pool() : pNodes(nullptr), pUsedHead(nullptr), pFreeHead(nullptr), iCapacity(0), iUsed(0) {}
    ~Pool() { Destroy(); }

    bool Create(uint32 iNodeCount)
    {
        Destroy();
        if (iNodeCount == 0) return false;
        if (!QEL_ALLOC_ARRAY(pNodes, iNodeCount, true, kCategory)) return false;
        for (uint32 i = 0; i < iNodeCount; i++)
        {
            pNodes[i].pPrev = i ? &pNodes[i - 1] : nullptr;
            pNodes[i].pNext = i + 1 < iNodeCount ? &pNodes[i + 1] : nullptr;
        }
        pFreeHead = pNodes;
        pUsedHead = nullptr;
        iCapacity = iNodeCount;
        iUsed = 0;
        return true;
    }

    void Destroy()
    {
        if (pNodes) Memory::FreeArray(pNodes, true);
        pUsedHead = pFreeHead = nullptr;
        iCapacity = iUsed = 0;
    }

    // Moves the head of the free list to the head of the in-use list.
    T* Take()
    {
        Node* p = pFreeHead;
        if (!p) return nullptr;
        pFreeHead = p->pNext;
        if (pFreeHead) pFreeHead->pPrev = nullptr;
        p->pPrev = nullptr;
        p->pNext = pUsedHead;
        if (pUsedHead) pUsedHead->pPrev = p;
        pUsedHead = p;
        iUsed++;
        return &p->oData;
    }

    // The node must come from this pool and be in use.
    void GiveBack(T* pData)
    {
        Node* p = NodeOf(pData);
        if (p->pPrev) p->pPrev->pNext = p->pNext;
        else pUsedHead = p->pNext;
        if (p->pNext) p->pNext->pPrev = p->pPrev;
        p->pPrev = nullptr;
        p->pNext = pFreeHead;
        if (pFreeHead) pFreeHead->pPrev = p;
        pFreeHead = p;
        iUsed--;
    }

    bool Holds(const void* pAddress) const
    {
        const char* a = static_cast<const char*>(pAddress);
        const char* pBegin = reinterpret_cast<const char*>(pNodes);
        return pNodes && a >= pBegin && a < pBegin + (size_t)iCapacity * sizeof(Node);
    }

    uint32 GetCapacity() const { return iCapacity; }
    uint32 GetUsedCount() const { return iUsed; }
    bool IsFull() const { return pFreeHead == nullptr; }
    T* GetFirstUsed() { return pUsedHead ? &pUsedHead->oData : nullptr; }

    static Node* NodeOf(T* pData)
    {
        return reinterpret_cast<Node*>(reinterpret_cast<char*>(pData) - offsetof(Node, oData));
    }

private:
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    Node* pNodes;
    Node* pUsedHead;
    Node* pFreeHead;
    uint32 iCapacity;
    uint32 iUsed;
};

} // namespace EngineCore
} // namespace Torvane
