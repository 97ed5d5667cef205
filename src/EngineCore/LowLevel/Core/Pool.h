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

// The free list and the in-use list of a node pool, over nodes that start
// with a link to the next node and one to the previous. Freed nodes go to the
// head of the free list: reuse is last-in, first-out. Plain data, so that
// pools can live in arrays.
template <typename Node>
struct PoolLists
{
    Node* pFreeHead;
    Node* pUsedHead;
    uint32 iUsed;

    // pFree: the first node of the threaded free list (null for none).
    void Reset(Node* pFree)
    {
        pFreeHead = pFree;
        pUsedHead = nullptr;
        iUsed = 0;
    }

    // The free list's head, moved to the head of the in-use list.
    Node* Take()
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
        return p;
    }

    // p must be in use.
    void GiveBack(Node* p)
    {
        if (p->pPrev)
            p->pPrev->pNext = p->pNext;
        else
            pUsedHead = p->pNext;
        if (p->pNext) p->pNext->pPrev = p->pPrev;
        p->pPrev = nullptr;
        p->pNext = pFreeHead;
        if (pFreeHead) pFreeHead->pPrev = p;
        pFreeHead = p;
        iUsed--;
    }
};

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

    Pool() : pNodes(nullptr), iCapacity(0) { oLists.Reset(nullptr); }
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
        oLists.Reset(pNodes);
        iCapacity = iNodeCount;
        return true;
    }

    void Destroy()
    {
        if (pNodes) Memory::FreeArray(pNodes, true);
        oLists.Reset(nullptr);
        iCapacity = 0;
    }

    // Moves the head of the free list to the head of the in-use list.
    T* Take()
    {
        Node* p = oLists.Take();
        return p ? &p->oData : nullptr;
    }

    // The node must come from this pool and be in use.
    void GiveBack(T* pData) { oLists.GiveBack(NodeOf(pData)); }

    bool Holds(const void* pAddress) const
    {
        const char* a = static_cast<const char*>(pAddress);
        const char* pBegin = reinterpret_cast<const char*>(pNodes);
        return pNodes && a >= pBegin && a < pBegin + (size_t)iCapacity * sizeof(Node);
    }

    uint32 GetCapacity() const { return iCapacity; }
    uint32 GetUsedCount() const { return oLists.iUsed; }
    bool IsFull() const { return oLists.pFreeHead == nullptr; }
    // The in-use list, the most recently taken first.
    T* GetFirstUsed() { return oLists.pUsedHead ? &oLists.pUsedHead->oData : nullptr; }
    const T* GetFirstUsed() const { return oLists.pUsedHead ? &oLists.pUsedHead->oData : nullptr; }
    // The in-use node after this in-use one; null at the end.
    static const T* GetNextUsed(const T* pData)
    {
        const Node* p = NodeOf(const_cast<T*>(pData))->pNext;
        return p ? &p->oData : nullptr;
    }

    static Node* NodeOf(T* pData)
    {
        return reinterpret_cast<Node*>(reinterpret_cast<char*>(pData) - offsetof(Node, oData));
    }

private:
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    Node* pNodes;
    PoolLists<Node> oLists;
    uint32 iCapacity;
};

} // namespace EngineCore
} // namespace Torvane
