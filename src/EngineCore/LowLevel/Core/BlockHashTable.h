//------------------------------------------------------------------------------
// Keyed table for tables that grow large in any key order: keys in the order
// of a sorted HashTable kind and their values, in sorted blocks of at most
// kBlockMax pairs. Adding or removing shifts only the pairs of one block; a
// key is found by bisecting the blocks' first keys, then the block.
//
// Indices are positions in key order, as in the sorted HashTable kinds. A
// binary indexed tree over the block sizes finds the block of an index, and
// the block a read by index found last is kept, so a walk by index (up or
// down) costs a constant per step; that memory is a cache, so reading one
// table from two threads at once is not safe.
//
// The first block lives in the table, so a table of up to kBlockMax pairs
// holds no more allocations than its two arrays. Blocks other than the first
// are never empty; one that falls under kBlockMin pairs joins a neighbour
// when the two fit in one block. Pairs move bitwise between blocks, as they
// do within an Array.
//
// With kFirstKeysApart the first keys of the blocks after the first are also
// kept in one array of their own, so that a look-up bisects two contiguous
// arrays and never reads a block it does not search: for small plain keys
// (addresses), where following each block to its first key would cost more
// than the comparisons.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"

namespace Torvane
{
namespace EngineCore
{

template <typename K, typename V, uint8 kCategory, typename Order, bool kFirstKeysApart>
class BlockHashTable
{
public:
    static const uint32 kBlockMax = 128;
    static const uint32 kBlockMin = kBlockMax / 4;

    BlockHashTable() : iCount(0), iWalkBlock(kNoBlock), iWalkStart(0) {}
    BlockHashTable(const BlockHashTable& o) : iCount(0), iWalkBlock(kNoBlock), iWalkStart(0) { Copy(o); }
    ~BlockHashTable() { RemoveAll(true); }

    BlockHashTable& operator=(const BlockHashTable& o)
    {
        Copy(o);
        return *this;
    }

    // False, and nothing changes, when the key is present or memory runs out.
    bool Add(const K& k, const V& v) { return Insert(k, &v); }
    bool AddEmpty(const K& k) { return Insert(k, nullptr); }

    bool Remove(const K& k)
    {
        uint32 b, iOffset;
        if (!Find(k, b, iOffset)) return false;
        RemoveFrom(b, iOffset);
        return true;
    }

    // Nothing for an index out of range.
    void RemoveAt(uint32 i)
    {
        if (i >= iCount) return;
        uint32 b, iStart;
        Locate(i, b, iStart);
        RemoveFrom(b, i - iStart);
    }

    // The other blocks are always freed; bReleaseMemory is for the first.
    void RemoveAll(bool bReleaseMemory = true)
    {
        aMore.RemoveAll(true, true);
        aTree.RemoveAll(true, false);
        aFirstKeys.RemoveAll(true, true);
        oHead.aKeys.RemoveAll(bReleaseMemory, true);
        oHead.aValues.RemoveAll(bReleaseMemory, true);
        iCount = 0;
        iWalkBlock = kNoBlock;
    }

    // The copy is made apart, then takes the place of the contents: o may
    // be held by a value of this table. When memory runs out the copy stops
    // at a block, and holds fewer pairs than o.
    void Copy(const BlockHashTable& o)
    {
        if (&o == this) return;
        BlockHashTable oCopy;
        if (CopyBlock(o.oHead, oCopy.oHead) && oCopy.aTree.Reserve(o.BlockCount()) &&
            oCopy.aMore.Reserve(o.aMore.GetCount()) &&
            (!kFirstKeysApart || oCopy.aFirstKeys.Reserve(o.aMore.GetCount())))
        {
            for (uint32 i = 0; i < o.aMore.GetCount(); i++)
            {
                oCopy.aMore.AddEmpty(1, true);
                if (!CopyBlock(o.aMore[i], oCopy.aMore.GetLast()))
                {
                    oCopy.aMore.RemoveLast();
                    break;
                }
            }
        }
        oCopy.iCount = 0;
        for (uint32 b = 0; b < oCopy.BlockCount(); b++) oCopy.iCount += oCopy.BlockAt(b).aKeys.GetCount();
        oCopy.RebuildTree();
        SwapWith(oCopy);
    }

    // Exchanges the whole contents with another table: nothing is copied,
    // constructed or destroyed.
    void SwapWith(BlockHashTable& o)
    {
        oHead.aKeys.SwapWith(o.oHead.aKeys);
        oHead.aValues.SwapWith(o.oHead.aValues);
        aMore.SwapWith(o.aMore);
        aTree.SwapWith(o.aTree);
        aFirstKeys.SwapWith(o.aFirstKeys);
        const uint32 n = iCount;
        iCount = o.iCount;
        o.iCount = n;
        iWalkBlock = o.iWalkBlock = kNoBlock;
    }

    bool SearchIndex(const K& k, uint32& iIndex) const
    {
        uint32 b, iOffset;
        if (!Find(k, b, iOffset)) return false;
        iIndex = EntriesBefore(b) + iOffset;
        return true;
    }

    V* Get(const K& k)
    {
        uint32 b, iOffset;
        return Find(k, b, iOffset) ? &BlockAt(b).aValues[iOffset] : nullptr;
    }
    const V* Get(const K& k) const
    {
        uint32 b, iOffset;
        return Find(k, b, iOffset) ? &BlockAt(b).aValues[iOffset] : nullptr;
    }
    bool Set(const K& k, const V& v)
    {
        V* p = Get(k);
        if (!p) return false;
        *p = v;
        return true;
    }
    bool Contains(const K& k) const
    {
        if constexpr (kFirstKeysApart)
        {
            // Inline and without branches on the keys: the last key not
            // above k, then whether it is k.
            const Block& o = BlockAt(BlockFor(k));
            uint32 n = o.aKeys.GetCount();
            if (n == 0) return false;
            const K* p = LastKeyNotAbove<Order>(o.aKeys.GetItems(), n, k);
            return Order::Compare(*p, k) == 0;
        }
        else
        {
            uint32 b, iOffset;
            return Find(k, b, iOffset);
        }
    }

    uint32 GetCount() const { return iCount; }
    // Unchecked, as for an Array: i < GetCount().
    const K& GetKeyAt(uint32 i) const
    {
        uint32 b, iStart;
        Locate(i, b, iStart);
        return BlockAt(b).aKeys[i - iStart];
    }
    V& GetAt(uint32 i)
    {
        uint32 b, iStart;
        Locate(i, b, iStart);
        return BlockAt(b).aValues[i - iStart];
    }
    const V& GetAt(uint32 i) const
    {
        uint32 b, iStart;
        Locate(i, b, iStart);
        return BlockAt(b).aValues[i - iStart];
    }

    // The value of the last key. Unchecked, as for an Array: GetCount() > 0.
    V& GetLast() { return LastBlock().aValues.GetLast(); }

    // Removes the pair of the last key, if any, and frees its block when that
    // empties. Blocks are never joined, so this needs no memory: a table can
    // always be emptied from its end.
    void RemoveLast()
    {
        if (iCount == 0) return;
        Block& o = LastBlock();
        o.aKeys.RemoveLast();
        o.aValues.RemoveLast();
        iCount--;
        iWalkBlock = kNoBlock;
        if (aMore.GetCount() == 0) return;
        TreeAdd(aMore.GetCount(), -1);
        if (o.aKeys.GetCount()) return;
        // The last block counts in no other tree entry than its own.
        aMore.RemoveLast();
        if (aMore.GetCount())
        {
            aTree.RemoveLast();
            if (kFirstKeysApart) aFirstKeys.RemoveLast();
        }
        else
        {
            aTree.RemoveAll(true, false);
            aFirstKeys.RemoveAll(true, true);
        }
    }

private:
    static const uint32 kNoBlock = 0xFFFFFFFFu;

    struct Block
    {
        Array<K, kCategory> aKeys;
        Array<V, kCategory> aValues;
    };

    uint32 BlockCount() const { return 1 + aMore.GetCount(); }
    Block& LastBlock() { return aMore.GetCount() ? aMore.GetLast() : oHead; }
    Block& BlockAt(uint32 b) { return b ? aMore[b - 1] : oHead; }
    const Block& BlockAt(uint32 b) const { return b ? aMore[b - 1] : oHead; }

    //--------------------------------------------------------------------------
    // Look-ups
    //--------------------------------------------------------------------------
    // The block a key belongs in: the last whose first key is not above it,
    // the first for a key below them all.
    uint32 BlockFor(const K& k) const
    {
        if constexpr (kFirstKeysApart)
        {
            // The count of first keys not above k, aFirstKeys[j] being the
            // first key of block j + 1.
            uint32 n = aFirstKeys.GetCount();
            if (n == 0) return 0;
            const K* pFirst = aFirstKeys.GetItems();
            const K* p = LastKeyNotAbove<Order>(pFirst, n, k);
            return (uint32)(p - pFirst) + (Order::Compare(*p, k) <= 0 ? 1u : 0u);
        }
        uint32 lo = 0, hi = BlockCount();
        while (hi - lo > 1)
        {
            const uint32 mid = (lo + hi) / 2;
            if (Order::Compare(k, BlockAt(mid).aKeys[0]) < 0)
                hi = mid;
            else
                lo = mid;
        }
        return lo;
    }

    // True with the key's position in its block; otherwise false with the
    // position that keeps the order.
    static bool SearchBlock(const Block& o, const K& k, uint32& iOffset)
    {
        uint32 lo = 0, hi = o.aKeys.GetCount();
        while (lo < hi)
        {
            const uint32 mid = lo + (hi - lo) / 2;
            const int c = Order::Compare(k, o.aKeys[mid]);
            if (c == 0)
            {
                iOffset = mid;
                return true;
            }
            if (c < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        iOffset = lo;
        return false;
    }

    bool Find(const K& k, uint32& b, uint32& iOffset) const
    {
        b = BlockFor(k);
        return SearchBlock(BlockAt(b), k, iOffset);
    }

    // The block of index i (< iCount) and the index of its first pair.
    void Locate(uint32 i, uint32& b, uint32& iStart) const
    {
        if (iWalkBlock != kNoBlock)
        {
            const uint32 n = BlockAt(iWalkBlock).aKeys.GetCount();
            if (i >= iWalkStart && i - iWalkStart < n)
            {
                b = iWalkBlock;
                iStart = iWalkStart;
                return;
            }
            // The next block or the one before, as a walk moves on.
            if (i - iWalkStart == n && iWalkBlock + 1 < BlockCount())
            {
                iWalkStart += n;
                b = ++iWalkBlock;
                iStart = iWalkStart;
                return;
            }
            if (i < iWalkStart && iWalkBlock > 0 &&
                iWalkStart - i <= BlockAt(iWalkBlock - 1).aKeys.GetCount())
            {
                iWalkStart -= BlockAt(iWalkBlock - 1).aKeys.GetCount();
                b = --iWalkBlock;
                iStart = iWalkStart;
                return;
            }
        }
        // Down the tree: the most blocks whose pairs all lie before i.
        const uint32 nBlocks = aTree.GetCount();
        uint32 iBlocks = 0, iRest = i;
        if (nBlocks)
        {
            uint32 iStep = 1;
            while (iStep * 2 <= nBlocks) iStep *= 2;
            for (; iStep; iStep /= 2)
            {
                if (iBlocks + iStep <= nBlocks && aTree[iBlocks + iStep - 1] <= iRest)
                {
                    iBlocks += iStep;
                    iRest -= aTree[iBlocks - 1];
                }
            }
        }
        b = iWalkBlock = iBlocks;
        iStart = iWalkStart = i - iRest;
    }

    //--------------------------------------------------------------------------
    // The tree of block sizes, kept only while there are several blocks:
    // aTree[j - 1] sums the sizes of blocks j - (j & -j) .. j - 1.
    //--------------------------------------------------------------------------
    uint32 EntriesBefore(uint32 b) const
    {
        uint32 n = 0;
        for (; b > 0; b -= b & (0u - b)) n += aTree[b - 1];
        return n;
    }

    void TreeAdd(uint32 b, int32 iDelta)
    {
        const uint32 nBlocks = aTree.GetCount();
        for (uint32 j = b + 1; j <= nBlocks; j += j & (0u - j)) aTree[j - 1] += (uint32)iDelta;
    }

    // Rebuilds the tree, and the first keys when they are kept apart. Room
    // for both was reserved before the blocks grew in number.
    void RebuildTree()
    {
        if constexpr (kFirstKeysApart)
        {
            const uint32 nMore = aMore.GetCount();
            if (aFirstKeys.GetCount() > nMore)
                aFirstKeys.RemoveAt(nMore, aFirstKeys.GetCount() - nMore);
            else
                aFirstKeys.AddEmpty(nMore - aFirstKeys.GetCount(), true);
            for (uint32 j = 0; j < nMore; j++) aFirstKeys[j] = aMore[j].aKeys[0];
        }
        const uint32 nBlocks = aMore.GetCount() ? BlockCount() : 0;
        if (aTree.GetCount() > nBlocks)
            aTree.RemoveAt(nBlocks, aTree.GetCount() - nBlocks);
        else
            aTree.AddEmpty(nBlocks - aTree.GetCount(), false);
        for (uint32 j = 1; j <= nBlocks; j++) aTree[j - 1] = BlockAt(j - 1).aKeys.GetCount();
        for (uint32 j = 1; j <= nBlocks; j++)
        {
            const uint32 iUp = j + (j & (0u - j));
            if (iUp <= nBlocks) aTree[iUp - 1] += aTree[j - 1];
        }
        iWalkBlock = kNoBlock;
    }

    //--------------------------------------------------------------------------
    // Changes
    //--------------------------------------------------------------------------
    bool Insert(const K& k, const V* pV)
    {
        uint32 b, iOffset;
        if (Find(k, b, iOffset)) return false;
        if (BlockAt(b).aKeys.GetCount() >= kBlockMax)
        {
            if (!Split(b)) return false;
            const uint32 iLeft = BlockAt(b).aKeys.GetCount();
            if (iOffset > iLeft)
            {
                iOffset -= iLeft;
                b++;
            }
        }
        Block& o = BlockAt(b);
        if (!o.aKeys.InsertAt(iOffset, k)) return false;
        if (!(pV ? o.aValues.InsertAt(iOffset, *pV) : o.aValues.InsertEmptyAt(iOffset)))
        {
            o.aKeys.RemoveAt(iOffset);
            return false;
        }
        iCount++;
        TreeAdd(b, 1);
        if (kFirstKeysApart && b > 0 && iOffset == 0) aFirstKeys[b - 1] = k;
        iWalkBlock = kNoBlock;
        return true;
    }

    void RemoveFrom(uint32 b, uint32 iOffset)
    {
        Block& o = BlockAt(b);
        o.aKeys.RemoveAt(iOffset);
        o.aValues.RemoveAt(iOffset);
        iCount--;
        TreeAdd(b, -1);
        iWalkBlock = kNoBlock;
        const uint32 n = o.aKeys.GetCount();
        if (kFirstKeysApart && b > 0 && iOffset == 0 && n > 0) aFirstKeys[b - 1] = o.aKeys[0];
        if (n >= kBlockMin || aMore.GetCount() == 0) return;
        if (n == 0 && b > 0)
        {
            aMore.RemoveAt(b - 1);
            RebuildTree();
        }
        else if (b + 1 < BlockCount() && n + BlockAt(b + 1).aKeys.GetCount() <= kBlockMax)
            Join(b);
        else if (b > 0 && BlockAt(b - 1).aKeys.GetCount() + n <= kBlockMax)
            Join(b - 1);
    }

    // Moves the upper half of block b into a new block after it. False, and
    // nothing changes, when memory runs out.
    bool Split(uint32 b)
    {
        if (!aMore.Reserve(1) || !aTree.Reserve(BlockCount() + 1 - aTree.GetCount()) ||
            (kFirstKeysApart && !aFirstKeys.Reserve(aMore.GetCount() + 1 - aFirstKeys.GetCount())))
            return false;
        // Block b + 1 is aMore[b]; room was reserved, so block b stays where
        // it is.
        aMore.InsertEmptyAt(b);
        Block& o = BlockAt(b);
        Block& oNew = aMore[b];
        const uint32 n = o.aKeys.GetCount(), iFirst = n / 2, iMoved = n - iFirst;
        if (!oNew.aKeys.Reserve(iMoved) || !oNew.aValues.Reserve(iMoved))
        {
            aMore.RemoveAt(b);
            return false;
        }
        MoveOut(o.aKeys, iFirst, oNew.aKeys);
        MoveOut(o.aValues, iFirst, oNew.aValues);
        RebuildTree();
        return true;
    }

    // Moves the pairs of block b + 1 to the end of block b and frees it. When
    // memory runs out the blocks stay as they are.
    void Join(uint32 b)
    {
        Block& o = BlockAt(b);
        Block& oNext = aMore[b];
        if (o.aKeys.GetCount() == 0)
        {
            o.aKeys.SwapWith(oNext.aKeys);
            o.aValues.SwapWith(oNext.aValues);
        }
        else
        {
            const uint32 n = oNext.aKeys.GetCount();
            if (!o.aKeys.Reserve(n) || !o.aValues.Reserve(n)) return;
            MoveOut(oNext.aKeys, 0, o.aKeys);
            MoveOut(oNext.aValues, 0, o.aValues);
        }
        aMore.RemoveAt(b);
        RebuildTree();
    }

    // Moves a[iFirst ..] bitwise to the end of aTo, which has room for them.
    // The slots left are refilled with empty items before a drops them.
    template <typename T>
    static void MoveOut(Array<T, kCategory>& a, uint32 iFirst, Array<T, kCategory>& aTo)
    {
        const uint32 n = a.GetCount() - iFirst;
        if (n == 0) return;
        const int32 iTo = aTo.AddEmpty(n, false);
        memcpy(static_cast<void*>(aTo.GetItems() + iTo), static_cast<const void*>(a.GetItems() + iFirst),
               (size_t)n * sizeof(T));
        for (uint32 i = iFirst; i < a.GetCount(); i++) Memory::ConstructObject(a.GetItems() + i);
        a.RemoveAt(iFirst, n);
    }

    // False, with oTo left empty, when memory runs out.
    static bool CopyBlock(const Block& o, Block& oTo)
    {
        oTo.aKeys.Copy(o.aKeys);
        oTo.aValues.Copy(o.aValues);
        if (oTo.aKeys.GetCount() == o.aKeys.GetCount() && oTo.aValues.GetCount() == o.aValues.GetCount())
            return true;
        oTo.aKeys.RemoveAll(true, true);
        oTo.aValues.RemoveAll(true, true);
        return false;
    }

    Block oHead;
    // The blocks after the first, in key order. They move bitwise, as
    // their arrays do.
    Array<Block, kCategory> aMore;
    Array<uint32, kCategory> aTree;
    // With kFirstKeysApart, the first key of each block after the first, in
    // step with aMore; otherwise empty.
    Array<K, kCategory> aFirstKeys;
    uint32 iCount;
    // The block a look-up by index found last and the index of its first
    // pair; kNoBlock after every change.
    mutable uint32 iWalkBlock;
    mutable uint32 iWalkStart;
};

template <typename V, uint8 kCategory = 0>
using StringBlockHashTable = BlockHashTable<String, V, kCategory, HashTableOrder::ByString, false>;

//------------------------------------------------------------------------------
// Address-keyed block table: PointerHashTable's interface and order.
//------------------------------------------------------------------------------
template <typename V, uint8 kCategory = 0>
using PointerBlockHashTable =
    AddressKeyedTable<BlockHashTable<uintptr_t, V, kCategory, HashTableOrder::ByUnsigned<uintptr_t, 3>, true>,
                      V>;

} // namespace EngineCore
} // namespace Torvane
