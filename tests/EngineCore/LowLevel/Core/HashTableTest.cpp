/*
 * Checks the sorted hash tables against reference containers and hand-worked results. Each kind
 * struct pairs a table type with a std::map key, an order and conversions both ways, so one typed
 * test can drive unlike tables through the same sort of random sequence. The map's order has to
 * match the table's own, because that test ends by walking both side by side. Where a MemoryCheck
 * is used, the tables live in an inner block so that they are destroyed before Expect runs.
 */
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/BlockHashTable.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
// Orders and keys of the std::map reference, one per table kind.
struct StringKind
{
    typedef StringHashTable<int> Table;
    typedef String Key;
    // Length decides first and bytes only break ties, so "b" comes before "aa". Plain std::string
    // order would fail the final walk.
    struct Less
    {
        bool operator()(const std::string& a, const std::string& b) const
        {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        }
    };
    typedef std::string Ref;
    static Ref Make(std::mt19937& r)
    {
        std::string s;
        // Lengths run from 0 to 5, so the empty string is drawn about one time in six and serves
        // as a key too.
        const int n = (int)(r() % 6);
        for (int i = 0; i < n; i++) s += (char)('a' + r() % 4);
        return s;
    }
    static Key ToKey(const Ref& s) { return String(s.c_str()); }
    static Ref FromKey(const Key& k) { return k.GetBuffer(); }
};

template <typename TTable, typename TKey, uint32 kBits>
struct IntegerKind
{
    typedef TTable Table;
    typedef TKey Key;
    typedef std::less<TKey> Less;
    typedef TKey Ref;
    static Ref Make(std::mt19937& r)
    {
        // Few distinct values so that inserts collide and removals hit; both
        // ends of the range so that the unsigned order matters.
        const uint64 v = r() % 64;
        const uint64 iTop = kBits == 32 ? 0x80000000u : 0x8000000000000000ull;
        // For 32 bits the upper group spans 0x7FFFFFE0 to 0x8000001F, straddling the sign bit.
        // With the lower group that makes 128 distinct keys.
        return (TKey)(r() % 2 ? iTop - 32 + v : v);
    }
    static Key ToKey(const Ref& k) { return k; }
    static Ref FromKey(const Key& k) { return k; }
};

struct Int128Kind
{
    typedef IntegerHashTable128<int> Table;
    typedef uint128 Key;
    struct Less
    {
        // The order is borrowed from By128, so this kind shows that the table follows that
        // comparer, not that the comparer itself is right.
        bool operator()(const Key& a, const Key& b) const { return HashTableOrder::By128::Compare(a, b) < 0; }
    };
    typedef uint128 Ref;
    static Ref Make(std::mt19937& r)
    {
        uint128 k;
        // A word is 0, 1, 2 or all ones, giving 256 possible keys. Many share some words, so a
        // comparison often has to look past the first one.
        for (int i = 0; i < 4; i++) k.w[i] = (r() % 3) ? (uint32)(r() % 3) : 0xFFFFFFFFu;
        return k;
    }
    static Key ToKey(const Ref& k) { return k; }
    static Ref FromKey(const Key& k) { return k; }
};

struct PointerKind
{
    typedef PointerHashTable<int> Table;
    typedef const void* Key;
    typedef std::less<const void*> Less;
    typedef const void* Ref;
    // Only the addresses serve as keys; the bytes are not read.
    static char aBytes[128];
    static Ref Make(std::mt19937& r) { return aBytes + r() % 128; }
    static Key ToKey(const Ref& k) { return k; }
    static Ref FromKey(const void* k) { return k; }
};
char PointerKind::aBytes[128];

// Enough addresses that the table holds thousands, in many blocks.
struct PointerBlockKind : PointerKind
{
    typedef PointerBlockHashTable<int> Table;
    static char aMany[4096];
    // Hides the inherited Make, since the test calls K::Make by name. Adds are drawn twice as
    // often as removals, so the table settles near two thirds full, roughly 2700 of the 4096
    // addresses.
    static Ref Make(std::mt19937& r) { return aMany + r() % 4096; }
};
char PointerBlockKind::aMany[4096];

template <typename Kind>
class SortedTables : public ::testing::Test
{
};

typedef ::testing::Types<StringKind, IntegerKind<IntegerHashTable<int>, uint32, 32>,
                         IntegerKind<IntegerHashTable64<int>, uint64, 64>, Int128Kind, PointerKind,
                         PointerBlockKind>
    Kinds;
TYPED_TEST_SUITE(SortedTables, Kinds);
} // namespace

TYPED_TEST(SortedTables, AgreeWithStdMapOverARandomSequence)
{
    typedef TypeParam K;
    QelTest::MemoryCheck oCheck;
    {
        typename K::Table oTable;
        std::map<typename K::Ref, int, typename K::Less> oReference;
        // The fixed seed makes a failure repeatable.
        std::mt19937 r(1234);
        for (int step = 0; step < 20000; step++)
        {
            const typename K::Ref k = K::Make(r);
            const int v = (int)(r() % 1000);
            switch (r() % 4)
            {
            case 0:
            case 1:
            {
                const bool bNew = oReference.find(k) == oReference.end();
                // A repeated key must be refused and its old value kept. The reference is left
                // alone then, so an overwrite would show up in a later Get or in the final walk.
                ASSERT_EQ(bNew, oTable.Add(K::ToKey(k), v));
                if (bNew) oReference[k] = v;
                break;
            }
            case 2: ASSERT_EQ(oReference.erase(k) == 1, oTable.Remove(K::ToKey(k))); break;
            default:
            {
                auto it = oReference.find(k);
                const int* p = oTable.Get(K::ToKey(k));
                ASSERT_EQ(it != oReference.end(), p != nullptr);
                ASSERT_EQ(it != oReference.end(), oTable.Contains(K::ToKey(k)));
                // The assertions above have tied p to the iterator, so a non-null p means that it
                // is not end().
                if (p)
                {
                    ASSERT_EQ(it->second, *p);
                }
                break;
            }
            }
            // Comparing after each step pins a wrong count to the operation that caused it, and
            // makes the indices of the final walk valid.
            ASSERT_EQ(oReference.size(), oTable.GetCount());
        }
        uint32 i = 0;
        for (const auto& o : oReference)
        {
            ASSERT_TRUE(K::FromKey(oTable.GetKeyAt(i)) == o.first) << "iteration follows the key order";
            ASSERT_EQ(o.second, oTable.GetAt(i));
            i++;
        }
    }
    oCheck.Expect();
}

TEST(HashTable, StringKeysSortShorterFirst)
{
    QelTest::MemoryCheck oCheck;
    {
        StringHashTable<int> t;
        EXPECT_TRUE(t.Add("b", 1));
        EXPECT_TRUE(t.Add("aa", 2));
        EXPECT_TRUE(t.Add("a", 3));
        ASSERT_EQ(3u, t.GetCount());
        EXPECT_TRUE(t.GetKeyAt(0) == "a");
        EXPECT_TRUE(t.GetKeyAt(1) == "b");
        EXPECT_TRUE(t.GetKeyAt(2) == "aa");

        // Add leaves an existing value alone, while Set changes existing keys only and does not
        // insert.
        EXPECT_FALSE(t.Add("b", 9));
        EXPECT_EQ(1, *t.Get("b"));
        EXPECT_FALSE(t.Set("zz", 4));
        EXPECT_TRUE(t.Set("b", 4));
        EXPECT_EQ(4, *t.Get("b"));
        EXPECT_TRUE(t.AddEmpty("ccc"));
        EXPECT_EQ(0, *t.Get("ccc"));

        uint32 i = 0;
        EXPECT_FALSE(t.SearchInsertionIndex("aa", i));
        // The keys now stand as a, b, aa, ccc, so "ab" belongs between "aa" and "ccc", at index 3.
        EXPECT_TRUE(t.SearchInsertionIndex("ab", i));
        EXPECT_EQ(3u, i);

        StringHashTable<int> u;
        u.Copy(t);
        // Emptying the source shows that the copy holds its own entries.
        t.RemoveAll();
        EXPECT_EQ(4u, u.GetCount());
        EXPECT_TRUE(u.Contains("ccc"));
    }
    oCheck.Expect();
}

// Keys that differ at every place of an eight-byte word and beyond it, in
// bytes on both sides of 0x80: the search from a C text finds each key where
// the String search does, and its byte order is strncmp's.
TEST(HashTable, StringKeysAreFoundFromTextInTheTablesOwnOrder)
{
    std::vector<std::string> aKeys = {""};
    // At 21 bytes this covers two full eight-byte words and a tail of five.
    const std::string sBase = "Screen.button.label.x";
    for (size_t n = 1; n <= sBase.size(); n++)
    {
        aKeys.push_back(sBase.substr(0, n));
        for (char c : {'\x01', 'A', '\x7f', '\x80', '\xff'})
        {
            std::string s = sBase.substr(0, n);
            s[n - 1] = c;
            aKeys.push_back(s);
            if (n > 1)
            {
                // The last byte is already changed, so this key differs from the base in two
                // places. For n = 2 both are the same byte, and the duplicate is simply refused by
                // Add.
                s[n / 2] = c;
                aKeys.push_back(s);
            }
        }
    }
    QelTest::MemoryCheck oCheck;
    {
        StringHashTable<int> t;
        for (size_t i = 0; i < aKeys.size(); i++) t.Add(String(aKeys[i].c_str()), (int)i);
        for (const std::string& s : aKeys)
        {
            uint32 iByString = 0, iByText = 0;
            ASSERT_TRUE(t.SearchIndex(String(s.c_str()), iByString));
            ASSERT_TRUE(t.SearchIndexOfText(s.c_str(), (uint32)s.size(), iByText)) << s;
            EXPECT_EQ(iByString, iByText) << s;
            // No key contains a tilde, so this text is absent, yet up to 21 bytes there are keys
            // of equal length to compare it with.
            std::string sMissing = s + "~";
            EXPECT_FALSE(t.SearchIndexOfText(sMissing.c_str(), (uint32)sMissing.size(), iByText)) << sMissing;
        }
    }
    oCheck.Expect();
    for (const std::string& a : aKeys)
    {
        for (const std::string& b : aKeys)
        {
            // CompareBytes takes a single length, so only keys of equal size can be paired.
            if (a.size() != b.size()) continue;
            const int iExpected = strncmp(a.c_str(), b.c_str(), a.size());
            const int iGot = StringHashTable<int>::CompareBytes(a.c_str(), b.c_str(), (uint32)a.size());
            // strncmp promises only a sign, so it is reduced to -1, 0 or 1, which CompareBytes
            // must return exactly.
            ASSERT_EQ((iExpected > 0) - (iExpected < 0), iGot) << a << " " << b;
        }
    }
}

TEST(HashTable, IntegerKeysAreUnsigned)
{
    // Read as signed, 0x80000000 would be negative and come first; here it must come last.
    IntegerHashTable<int> t;
    t.Add(0x80000000u, 1);
    t.Add(0x7FFFFFFFu, 2);
    t.Add(5, 3);
    EXPECT_EQ(5u, t.GetKeyAt(0));
    EXPECT_EQ(0x7FFFFFFFu, t.GetKeyAt(1));
    EXPECT_EQ(0x80000000u, t.GetKeyAt(2));
}

TEST(HashTable, BaseTableSearchesLinearlyInInsertionOrder)
{
    // Added as "b" then "a", the keys stay in that order, and a duplicate is still refused.
    // Removing the first entry must leave "a" reachable with its value.
    HashTable<String, int> t;
    t.Add("b", 1);
    t.Add("a", 2);
    EXPECT_FALSE(t.Add("a", 3));
    EXPECT_TRUE(t.GetKeyAt(0) == "b");
    EXPECT_TRUE(t.Remove("b"));
    EXPECT_EQ(2, *t.Get("a"));
}
