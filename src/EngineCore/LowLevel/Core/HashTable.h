//------------------------------------------------------------------------------
// Keyed tables: two parallel arrays of keys and values. No hashing: the base
// searches linearly; the sorted kinds keep their keys in order and search by
// bisection. Removal shifts the remaining pairs, so order is never rebuilt.
// Iterate by index (0 .. count - 1); sorted kinds iterate in key order.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

template <typename K, typename V, uint8 kCategory = 0>
class HashTable
{
public:
    HashTable() {}
    HashTable(const HashTable& o) { Copy(o); }
    virtual ~HashTable() {}

    HashTable& operator=(const HashTable& o)
    {
        Copy(o);
        return *this;
    }

    virtual bool Add(const K& k, const V& v)
    {
        uint32 i;
        if (SearchIndex(k, i)) return false;
        return AppendPair(k, &v);
    }

    virtual bool AddEmpty(const K& k)
    {
        uint32 i;
        if (SearchIndex(k, i)) return false;
        return AppendPair(k, nullptr);
    }

    virtual bool Remove(const K& k)
    {
        uint32 i;
        if (!SearchIndex(k, i)) return false;
        RemoveAt(i);
        return true;
    }

    virtual void RemoveAt(uint32 i)
    {
        aKeys.RemoveAt(i);
        aValues.RemoveAt(i);
    }

    virtual void RemoveAll(bool bReleaseMemory = true)
    {
        aKeys.RemoveAll(bReleaseMemory, true);
        aValues.RemoveAll(bReleaseMemory, true);
    }

    virtual void Copy(const HashTable& o)
    {
        if (&o == this) return;
        aKeys.Copy(o.aKeys);
        aValues.Copy(o.aValues);
    }

    // Exchanges the whole contents with another table of the same kind:
    // nothing is copied, constructed or destroyed.
    void SwapWith(HashTable& o)
    {
        aKeys.SwapWith(o.aKeys);
        aValues.SwapWith(o.aValues);
    }

    virtual bool SearchIndex(const K& k, uint32& iIndex) const
    {
        for (uint32 i = 0; i < aKeys.GetCount(); i++)
        {
            if (aKeys[i] == k)
            {
                iIndex = i;
                return true;
            }
        }
        return false;
    }

    V* Get(const K& k)
    {
        uint32 i;
        return SearchIndex(k, i) ? &aValues[i] : nullptr;
    }
    const V* Get(const K& k) const
    {
        uint32 i;
        return SearchIndex(k, i) ? &aValues[i] : nullptr;
    }
    bool Set(const K& k, const V& v)
    {
        uint32 i;
        if (!SearchIndex(k, i)) return false;
        aValues[i] = v;
        return true;
    }
    bool Contains(const K& k) const
    {
        uint32 i;
        return SearchIndex(k, i);
    }

    uint32 GetCount() const { return aKeys.GetCount(); }
    const K& GetKeyAt(uint32 i) const { return aKeys[i]; }
    V& GetAt(uint32 i) { return aValues[i]; }
    const V& GetAt(uint32 i) const { return aValues[i]; }
    const Array<K, kCategory>& GetKeys() const { return aKeys; }
    Array<V, kCategory>& GetValues() { return aValues; }
    const Array<V, kCategory>& GetValues() const { return aValues; }

protected:
    bool AppendPair(const K& k, const V* pV)
    {
        if (aKeys.Add(k) < 0) return false;
        const int32 iValue = pV ? aValues.Add(*pV) : aValues.AddEmpty(1, true);
        if (iValue < 0)
        {
            aKeys.RemoveLast();
            return false;
        }
        return true;
    }

    bool InsertPair(uint32 iIndex, const K& k, const V* pV)
    {
        if (!aKeys.InsertAt(iIndex, k)) return false;
        const bool bOk = pV ? aValues.InsertAt(iIndex, *pV) : aValues.InsertEmptyAt(iIndex);
        if (!bOk)
        {
            aKeys.RemoveAt(iIndex);
            return false;
        }
        return true;
    }

    Array<K, kCategory> aKeys;
    Array<V, kCategory> aValues;
};

//------------------------------------------------------------------------------
// Sorted kinds. Compare(a, b) gives the sign of a - b in the key order.
//------------------------------------------------------------------------------
template <typename K, typename V, uint8 kCategory, typename Order>
class SortedHashTable : public HashTable<K, V, kCategory>
{
    typedef HashTable<K, V, kCategory> Base;

public:
    bool Add(const K& k, const V& v) override { return AddSorted(k, &v); }
    bool AddEmpty(const K& k) override { return AddSorted(k, nullptr); }

    bool SearchIndex(const K& k, uint32& iIndex) const override
    {
        const uint32 n = this->aKeys.GetCount();
        if (n == 0) return false;
        uint32 lo = 0, hi = n;
        while (hi != lo + 1)
        {
            const uint32 mid = (lo + hi) / 2;
            const int c = Order::Compare(k, this->aKeys[mid]);
            if (c == 0)
            {
                iIndex = mid;
                return true;
            }
            if (c < 0) hi = mid;
            else lo = mid;
        }
        if (Order::Compare(k, this->aKeys[lo]) == 0)
        {
            iIndex = lo;
            return true;
        }
        return false;
    }

    // False when the key is present; otherwise the index that keeps the order.
    bool SearchInsertionIndex(const K& k, uint32& iIndex) const
    {
        const uint32 n = this->aKeys.GetCount();
        if (n == 0)
        {
            iIndex = 0;
            return true;
        }
        uint32 lo;
        if (n >= Order::kShortcutMinimum && Order::Compare(k, this->aKeys[0]) < 0) lo = 0;
        else if (n >= Order::kShortcutMinimum && Order::Compare(k, this->aKeys[n - 1]) > 0) lo = n - 1;
        else
        {
            lo = 0;
            uint32 hi = n;
            while (hi != lo + 1)
            {
                const uint32 mid = (lo + hi) / 2;
                if (Order::Compare(k, this->aKeys[mid]) < 0) hi = mid;
                else lo = mid;
            }
        }
        const int c = Order::Compare(k, this->aKeys[lo]);
        if (c == 0) return false;
        iIndex = c > 0 ? lo + 1 : lo;
        return true;
    }

private:
    bool AddSorted(const K& k, const V* pV)
    {
        if (this->aKeys.GetCount() == 0) return this->AppendPair(k, pV);
        uint32 i;
        if (!SearchInsertionIndex(k, i)) return false;
        return this->InsertPair(i, k, pV);
    }
};

struct uint128
{
    uint32 w[4]; // w[3] is the most significant word

    bool operator==(const uint128& o) const
    {
        return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2] && w[3] == o.w[3];
    }
    bool operator!=(const uint128& o) const { return !(*this == o); }
};

namespace HashTableOrder
{
struct ByString
{
    static const uint32 kShortcutMinimum = 2;
    static int Compare(const String& a, const String& b) { return a.CompareFast(b); }
};

template <typename I, uint32 kShortcut>
struct ByUnsigned
{
    static const uint32 kShortcutMinimum = kShortcut;
    static int Compare(I a, I b) { return a < b ? -1 : (a > b ? 1 : 0); }
};

struct By128
{
    static const uint32 kShortcutMinimum = 2;
    static int Compare(const uint128& a, const uint128& b)
    {
        for (int i = 3; i >= 0; i--)
        {
            if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
        }
        return 0;
    }
};
} // namespace HashTableOrder

template <typename V, uint8 kCategory = 0>
class StringHashTable : public SortedHashTable<String, V, kCategory, HashTableOrder::ByString>
{
public:
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "CompareBytes reads words as little-endian");

    // The order of strncmp over n bytes that hold no zero, eight at a time:
    // inline, as the bisections of the HUD's tag look-ups run it at every
    // step.
    static int CompareBytes(const char* a, const char* b, uint32 n)
    {
        for (; n >= 8; n -= 8, a += 8, b += 8)
        {
            uint64 x, y;
            memcpy(&x, a, 8);
            memcpy(&y, b, 8);
            // Byte-swapped, the first differing byte decides, as in strncmp.
            if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
        }
        for (; n; n--, a++, b++)
        {
            if (*a != *b) return (uint8)*a < (uint8)*b ? -1 : 1;
        }
        return 0;
    }

    // SearchIndex for iChars characters of a C text, without making a String
    // of them: the same key order, length first, then the bytes.
    bool SearchIndexOfText(const char* pText, uint32 iChars, uint32& iIndex) const
    {
        uint32 lo = 0, hi = this->aKeys.GetCount();
        while (lo < hi)
        {
            const uint32 mid = lo + (hi - lo) / 2;
            const String& sKey = this->aKeys[mid];
            const uint32 iKeyChars = sKey.GetCharCount();
            const int c = iChars != iKeyChars ? (iChars < iKeyChars ? -1 : 1)
                                              : CompareBytes(pText, sKey.GetBuffer(), iChars);
            if (c == 0)
            {
                iIndex = mid;
                return true;
            }
            if (c < 0) hi = mid;
            else lo = mid + 1;
        }
        return false;
    }
};

template <typename V, uint8 kCategory = 0>
class IntegerHashTable : public SortedHashTable<uint32, V, kCategory, HashTableOrder::ByUnsigned<uint32, 3>>
{
};

template <typename V, uint8 kCategory = 0>
class IntegerHashTable64 : public SortedHashTable<uint64, V, kCategory, HashTableOrder::ByUnsigned<uint64, 2>>
{
};

template <typename V, uint8 kCategory = 0>
class IntegerHashTable128 : public SortedHashTable<uint128, V, kCategory, HashTableOrder::By128>
{
};

//------------------------------------------------------------------------------
// The last of n > 0 keys in order that is not above k, or the first when all
// are: a bisection without branches on the keys, for look-ups that run inline
// at every step of a walk.
//------------------------------------------------------------------------------
template <typename Order, typename K>
inline const K* LastKeyNotAbove(const K* p, uint32 n, const K& k)
{
    while (n > 1)
    {
        const uint32 iHalf = n / 2;
        p = Order::Compare(p[iHalf], k) <= 0 ? p + iHalf : p;
        n -= iHalf;
    }
    return p;
}

//------------------------------------------------------------------------------
// Address-keyed tables: the interface of an address key over a table keyed by
// the address's value, in address order. Keys are pointer-sized on this
// target.
//------------------------------------------------------------------------------
template <typename Table, typename V>
class AddressKeyedTable
{
public:
    bool Add(const void* pKey, const V& v) { return oTable.Add(Key(pKey), v); }
    bool AddEmpty(const void* pKey) { return oTable.AddEmpty(Key(pKey)); }
    bool Remove(const void* pKey) { return oTable.Remove(Key(pKey)); }
    void RemoveAt(uint32 i) { oTable.RemoveAt(i); }
    void RemoveAll(bool bReleaseMemory = true) { oTable.RemoveAll(bReleaseMemory); }
    bool SearchIndex(const void* pKey, uint32& iIndex) const { return oTable.SearchIndex(Key(pKey), iIndex); }
    V* Get(const void* pKey) { return oTable.Get(Key(pKey)); }
    const V* Get(const void* pKey) const { return oTable.Get(Key(pKey)); }
    bool Set(const void* pKey, const V& v) { return oTable.Set(Key(pKey), v); }
    bool Contains(const void* pKey) const { return oTable.Contains(Key(pKey)); }
    uint32 GetCount() const { return oTable.GetCount(); }
    void* GetKeyAt(uint32 i) const { return reinterpret_cast<void*>(oTable.GetKeyAt(i)); }
    V& GetAt(uint32 i) { return oTable.GetAt(i); }
    const V& GetAt(uint32 i) const { return oTable.GetAt(i); }

protected:
    static uintptr_t Key(const void* p) { return reinterpret_cast<uintptr_t>(p); }
    Table oTable;
};

template <typename V, uint8 kCategory = 0>
class PointerHashTable
    : public AddressKeyedTable<
          SortedHashTable<uintptr_t, V, kCategory, HashTableOrder::ByUnsigned<uintptr_t, 3>>, V>
{
public:
    virtual ~PointerHashTable() {}

    // Inline and without branches on the keys: the HUD tests every pointer it
    // follows this way.
    bool Contains(const void* pKey) const
    {
        const uint32 n = this->oTable.GetCount();
        if (n == 0) return false;
        const uintptr_t k = this->Key(pKey);
        return *LastKeyNotAbove<HashTableOrder::ByUnsigned<uintptr_t, 3>>(this->oTable.GetKeys().GetItems(),
                                                                          n, k) == k;
    }
};

} // namespace EngineCore
} // namespace Torvane
