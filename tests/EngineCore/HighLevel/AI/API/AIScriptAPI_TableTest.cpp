// The table and hashtable packages through their slots, inside real AI
// calls: the storing, reading and matching rules, the edge cases of each
// function, the shuffle against an independent Park-Miller computation,
// handles to nested containers that stop resolving when their element goes,
// and containers nested deeper than one call per level would allow.
#include "EngineCore/HighLevel/AI/API/DataBindingTestSupport.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "support/ScriptValues.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace QelTest
{
namespace
{

using namespace ShortValues;

class TableBindings : public DataBindingTest
{
protected:
    // A new owned table holding the numbers given.
    ScriptValue NewTable(std::initializer_list<float> aNumbers = {})
    {
        const ScriptValue h = Call1(Slot::table_newInstance, {});
        for (float f : aNumbers) Call0(Slot::table_add, {h, N(f)});
        return h;
    }
    // The numbers of a table, NaN for other elements.
    std::vector<float> Numbers(const ScriptValue& h)
    {
        std::vector<float> a;
        const int n = (int)NumberOf(Call1(Slot::table_getSize, {h}));
        for (int i = 0; i < n; i++) a.push_back(NumberOf(Call1(Slot::table_getAt, {h, N((float)i)})));
        return a;
    }
    std::vector<std::string> Keys(const ScriptValue& h)
    {
        std::vector<std::string> a;
        const int n = (int)NumberOf(Call1(Slot::hashtable_getSize, {h}));
        for (int i = 0; i < n; i++) a.push_back(TextOf(Call1(Slot::hashtable_getKeyAt, {h, N((float)i)})));
        return a;
    }
};

using F = std::vector<float>;

TEST_F(TableBindings, ElementFunctionsFollowTheirIndexRules)
{
    Run(
        [&]
        {
            struct EditCase
            {
                const char* pWhat;
                uint32_t iSlot;
                std::vector<float> aArguments;
                F aExpected;
            };
            const std::vector<EditCase> aCases = {
                {"insert at the count appends", Slot::table_insertAt, {3, 9}, {1, 2, 3, 9}},
                {"insert past the count does nothing", Slot::table_insertAt, {4, 9}, {1, 2, 3}},
                {"insert at 0", Slot::table_insertAt, {0, 9}, {9, 1, 2, 3}},
                {"insert at -1 reads as 0", Slot::table_insertAt, {-1, 9}, {9, 1, 2, 3}},
                {"set at 1", Slot::table_setAt, {1, 9}, {1, 9, 3}},
                {"set at the count does nothing", Slot::table_setAt, {3, 9}, {1, 2, 3}},
                {"range from 1 with four values stops at the end", Slot::table_setRangeAt, {1, 7, 8, 9, 10}, {1, 7, 8}},
                {"range from 3 changes nothing", Slot::table_setRangeAt, {3, 7, 8}, {1, 2, 3}},
                {"range without values changes nothing", Slot::table_setRangeAt, {0}, {1, 2, 3}},
                {"remove at 1", Slot::table_removeAt, {1}, {1, 3}},
                {"remove at the count does nothing", Slot::table_removeAt, {3}, {1, 2, 3}},
                {"remove the first", Slot::table_removeFirst, {}, {2, 3}},
                {"remove the last", Slot::table_removeLast, {}, {1, 2}},
                {"swap", Slot::table_swap, {0, 2}, {3, 2, 1}},
                {"swap past the end does nothing", Slot::table_swap, {0, 3}, {1, 2, 3}},
                {"reverse", Slot::table_reverse, {}, {3, 2, 1}},
                {"empty", Slot::table_empty, {}, {}},
            };
            for (const EditCase& o : aCases)
            {
                const ScriptValue h = NewTable({1, 2, 3});
                std::vector<ScriptValue> aIn = {h};
                for (float f : o.aArguments) aIn.push_back(N(f));
                Call0(o.iSlot, aIn);
                EXPECT_EQ(o.aExpected, Numbers(h)) << o.pWhat;
            }

            // Reversal of an even and of an odd count, removal from an empty table.
            const ScriptValue hFour = NewTable({1, 2, 3, 4});
            Call0(Slot::table_reverse, {hFour});
            EXPECT_EQ(F({4, 3, 2, 1}), Numbers(hFour));
            const ScriptValue hNone = NewTable();
            Call0(Slot::table_removeFirst, {hNone});
            Call0(Slot::table_removeLast, {hNone});
            EXPECT_TRUE(IsTrue(Call1(Slot::table_isEmpty, {hNone})));
            EXPECT_TRUE(Call1(Slot::table_getFirst, {hNone}).IsNil());
            EXPECT_TRUE(Call1(Slot::table_getLast, {hNone}).IsNil());

            // Ranges: as many results as the table holds from the start.
            const ScriptValue hFive = NewTable({10, 11, 12, 13, 14});
            const std::vector<ScriptValue> r = Call(Slot::table_getRangeAt, {hFive, N(3), N(10)}, 10, 2);
            EXPECT_EQ(13.0f, NumberOf(r[0]));
            EXPECT_EQ(14.0f, NumberOf(r[1]));
            for (size_t i = 2; i < r.size(); i++) EXPECT_EQ(kUnwrittenResult, NumberOf(r[i]));
            Call(Slot::table_getRangeAt, {hFive, N(3), N(0)}, 0, 0);
            Call(Slot::table_getRangeAt, {hFive, N(5), N(2)}, 2, 0);
            EXPECT_EQ(10.0f, NumberOf(Call1(Slot::table_getFirst, {hFive})));
            EXPECT_EQ(14.0f, NumberOf(Call1(Slot::table_getLast, {hFive})));
            EXPECT_TRUE(Call1(Slot::table_getAt, {hFive, N(5)}).IsNil());

            // Emptying keeps the room; reserving grows it.
            AIVariableArray* p = static_cast<AIVariableArray*>(Resolved(hFive, AIStack::kHandleTable));
            ASSERT_NE(nullptr, p);
            EXPECT_TRUE(IsTrue(Call1(Slot::table_reserve, {hFive, N(100)})));
            EXPECT_GE(p->GetCapacity(), 105u);
            const uint32_t iCapacity = p->GetCapacity();
            Call0(Slot::table_empty, {hFive});
            EXPECT_EQ(0u, p->GetCount());
            EXPECT_EQ(iCapacity, p->GetCapacity());
        });
}

TEST_F(TableBindings, ValuesAreStoredReadAndMatchedByTheirRules)
{
    Object* pObject = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_NE(nullptr, pObject);
    Run(
        [&]
        {
            const ScriptValue h = NewTable();
            const ScriptValue hNested = NewTable({5, 6});
            const ScriptValue hHash = Call1(Slot::hashtable_newInstance, {});
            Call0(Slot::hashtable_add, {hHash, T("k"), N(1)});
            const ScriptValue hXML = Call1(Slot::xml_newInstance, {});
            const ScriptValue hObject = pCalls->HandleTo(pObject);
            const ScriptValue hBad = ScriptHandle(0xFFFFFF);
            // A handle of a kind no element holds.
            const ScriptValue hRoot = Call1(Slot::xml_getRootElement, {hXML});
            for (const ScriptValue& v :
                 {ScriptBoolean(true), N(2.5f), T("text"), ScriptNil(), hObject, hNested, hHash, hXML, hBad, hRoot})
                Call0(Slot::table_add, {h, v});
            AIVariableArray& a = *static_cast<AIVariableArray*>(Resolved(h, AIStack::kHandleTable));
            ASSERT_EQ(10u, a.GetCount());
            const uint8_t aTypes[] = {AIVariable::kTypeBoolean, AIVariable::kTypeNumber, AIVariable::kTypeString,
                                      AIVariable::kTypeObject,  AIVariable::kTypeObject, AIVariable::kTypeTable,
                                      AIVariable::kTypeHashTable, AIVariable::kTypeXML,  AIVariable::kTypeNil,
                                      AIVariable::kTypeNil};
            for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(aTypes[i], a[i].GetType()) << "element " << i;

            // Reading back.
            EXPECT_TRUE(IsTrue(Call1(Slot::table_getAt, {h, N(0)})));
            EXPECT_EQ(2.5f, NumberOf(Call1(Slot::table_getAt, {h, N(1)})));
            EXPECT_EQ("text", TextOf(Call1(Slot::table_getAt, {h, N(2)})));
            EXPECT_TRUE(Call1(Slot::table_getAt, {h, N(3)}).IsNil());
            EXPECT_EQ(pObject, Resolved(Call1(Slot::table_getAt, {h, N(4)}), AIStack::kHandleObject));
            EXPECT_EQ(a[5].GetTableValue(), Resolved(Call1(Slot::table_getAt, {h, N(5)}), AIStack::kHandleTable));
            EXPECT_EQ(a[6].GetHashTableValue(),
                      Resolved(Call1(Slot::table_getAt, {h, N(6)}), AIStack::kHandleHashTable));
            EXPECT_EQ(a[7].GetXMLObjectValue(),
                      Resolved(Call1(Slot::table_getAt, {h, N(7)}), AIStack::kHandleXMLObject));
            EXPECT_TRUE(Call1(Slot::table_getAt, {h, N(8)}).IsNil());

            // A stored container is a copy: the source changes alone, and the
            // element's own handle changes the element.
            Call0(Slot::table_add, {hNested, N(7)});
            const ScriptValue hElement = Call1(Slot::table_getAt, {h, N(5)});
            EXPECT_EQ(F({5, 6}), Numbers(hElement));
            Call0(Slot::table_add, {hElement, N(8)});
            EXPECT_EQ(F({5, 6, 8}), Numbers(Call1(Slot::table_getAt, {h, N(5)})));
            EXPECT_EQ(F({5, 6, 7}), Numbers(hNested));

            // Setting from a handle that names nothing leaves the element.
            Call0(Slot::table_setAt, {h, N(1), hBad});
            Call0(Slot::table_setRangeAt, {h, N(1), hRoot, N(3)});
            EXPECT_EQ(2.5f, NumberOf(Call1(Slot::table_getAt, {h, N(1)})));
            EXPECT_EQ(3.0f, NumberOf(Call1(Slot::table_getAt, {h, N(2)})));

            // Matching: by type and value; nil finds a stored nil, an object its reference.
            struct MatchCase
            {
                ScriptValue v;
                bool bFound;
            };
            const std::vector<MatchCase> aMatches = {
                {ScriptBoolean(true), true}, {ScriptBoolean(false), false}, {N(2.5f), true},  {N(2.4f), false},
                {T("text"), false},          {N(3), true},                  {T("3"), false},   {ScriptNil(), true},
                {hObject, true},             {hNested, true},               {hBad, true},      {T("TEXT"), false},
            };
            for (const MatchCase& o : aMatches)
            {
                const ScriptValue v = Call1(Slot::table_contains, {h, o.v});
                EXPECT_TRUE(o.bFound ? IsTrue(v) : IsFalse(v)) << "type " << (int)o.v.iType;
            }
            // A table without a nil reference holds no match for nil or for
            // a handle of another kind; containers never match.
            const ScriptValue hPlain = NewTable({1});
            Call0(Slot::table_add, {hPlain, hNested});
            EXPECT_TRUE(IsFalse(Call1(Slot::table_contains, {hPlain, ScriptNil()})));
            EXPECT_TRUE(IsFalse(Call1(Slot::table_contains, {hPlain, hNested})));
            EXPECT_TRUE(IsFalse(Call1(Slot::table_contains, {hPlain, hObject})));
        });

    // An object that goes: its reference reads nil and matches nil.
    Run(
        [&]
        {
            const ScriptValue h = NewTable({1});
            Call0(Slot::table_add, {h, pCalls->HandleTo(pObject)});
            EXPECT_TRUE(IsFalse(Call1(Slot::table_contains, {h, ScriptNil()})));
            pGame->DestroyRuntimeObject(pObject->GetID(), false, true);
            EXPECT_TRUE(Call1(Slot::table_getAt, {h, N(1)}).IsNil());
            EXPECT_TRUE(IsTrue(Call1(Slot::table_contains, {h, ScriptNil()})));
        });
}

// The order an independent Park-Miller computation predicts: each position
// in turn exchanged with r x (n - 0.000001), cut to an index.
TEST_F(TableBindings, ShuffleFollowsTheSharedGenerator)
{
    Run(
        [&]
        {
            Call0(Slot::math_resetRandomSeed, {N(42)});
            const ScriptValue h = NewTable({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
            Call0(Slot::table_shuffle, {h});

            F aWant = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
            uint32_t iState = 42;
            for (uint32_t i = 0; i < 10; i++)
            {
                iState = (uint32_t)(((uint64_t)iState * 16807u) % 2147483647u);
                const float r = (float)iState * (1.0f / 2147483648.0f);
                uint32_t j = (uint32_t)(r * (10.0f - 0.000001f));
                if (j > 9) j = 9;
                std::swap(aWant[i], aWant[j]);
            }
            EXPECT_EQ(aWant, Numbers(h));
            // The next draw follows the shuffle's ten.
            iState = (uint32_t)(((uint64_t)iState * 16807u) % 2147483647u);
            EXPECT_EQ((float)iState * (1.0f / 2147483648.0f), NumberOf(Call1(Slot::math_random, {N(0), N(1)})));

            // The same seed, the same order; an empty table draws nothing.
            Call0(Slot::math_resetRandomSeed, {N(42)});
            const ScriptValue hAgain = NewTable({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
            Call0(Slot::table_shuffle, {NewTable()});
            Call0(Slot::table_shuffle, {hAgain});
            EXPECT_EQ(aWant, Numbers(hAgain));
        });
}

TEST_F(TableBindings, CopiesAreDeepAndACopyOntoItselfKeepsTheContents)
{
    Run(
        [&]
        {
            const ScriptValue hSource = NewTable({1, 2});
            const ScriptValue hInner = NewTable({7});
            Call0(Slot::table_add, {hSource, hInner});
            const ScriptValue hTarget = NewTable({9, 9, 9});
            Call0(Slot::table_copy, {hTarget, hSource});
            EXPECT_EQ(3.0f, NumberOf(Call1(Slot::table_getSize, {hTarget})));
            Call0(Slot::table_add, {Call1(Slot::table_getAt, {hTarget, N(2)}), N(8)});
            EXPECT_EQ(F({7}), Numbers(Call1(Slot::table_getAt, {hSource, N(2)})));

            Call0(Slot::table_copy, {hSource, hSource});
            EXPECT_EQ(3.0f, NumberOf(Call1(Slot::table_getSize, {hSource})));

            // The source may be an element of the destination.
            const ScriptValue hOwnElement = Call1(Slot::table_getAt, {hTarget, N(2)});
            Call0(Slot::table_copy, {hTarget, hOwnElement});
            EXPECT_EQ(F({7, 8}), Numbers(hTarget));
            // And a table may be added to itself: the copy is of the table
            // as it was.
            Call0(Slot::table_add, {hTarget, hTarget});
            EXPECT_EQ(F({7, 8}), Numbers(Call1(Slot::table_getAt, {hTarget, N(2)})));

            const ScriptValue hHash = Call1(Slot::hashtable_newInstance, {});
            Call0(Slot::hashtable_add, {hHash, T("a"), N(1)});
            Call0(Slot::hashtable_copy, {hHash, hHash});
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::hashtable_getSize, {hHash})));
            const ScriptValue hOther = Call1(Slot::hashtable_newInstance, {});
            Call0(Slot::hashtable_add, {hOther, T("z"), hHash});
            Call0(Slot::hashtable_copy, {hOther, Call1(Slot::hashtable_get, {hOther, T("z")})});
            EXPECT_EQ(std::vector<std::string>({"a"}), Keys(hOther));
        });
}

// Nesting built the way a script can: an empty container stored, a handle
// to the stored copy taken, and so on, tables and hash tables (under the
// empty key, which takes no string buffer) in turn, far deeper than one call
// per level would take. Both copies reach the innermost value, and the end
// of the call frees every level.
TEST_F(TableBindings, ContainersNestedFarDeeperThanTheStackCopyAndGo)
{
    const uint32_t kLevels = 200000;
    Run(
        [&]
        {
            const ScriptValue hEmptyTable = NewTable();
            const ScriptValue hEmptyHash = Call1(Slot::hashtable_newInstance, {});
            const ScriptValue hRoot = NewTable();
            ScriptValue hFirstHash;
            ScriptValue h = hRoot;
            for (uint32_t i = 0; i < kLevels; i++)
            {
                if (i % 2)
                {
                    Call0(Slot::hashtable_add, {h, T(""), hEmptyTable});
                    h = Call1(Slot::hashtable_get, {h, T("")});
                }
                else
                {
                    Call0(Slot::table_add, {h, hEmptyHash});
                    h = Call1(Slot::table_getAt, {h, N(0)});
                    if (i == 0) hFirstHash = h;
                }
            }
            // An even count of levels: the innermost is a table.
            Call0(Slot::table_add, {h, N(5)});

            const ScriptValue hTableCopy = NewTable();
            Call0(Slot::table_copy, {hTableCopy, hRoot});
            const ScriptValue hHashCopy = Call1(Slot::hashtable_newInstance, {});
            Call0(Slot::hashtable_copy, {hHashCopy, hFirstHash});
            // The first items, the containers below the handles, compared.
            const AIVariableArray* pRoot =
                static_cast<AIVariableArray*>(Resolved(hRoot, AIStack::kHandleTable));
            const AIVariableArray* pTableCopy =
                static_cast<AIVariableArray*>(Resolved(hTableCopy, AIStack::kHandleTable));
            const AIVariableHashTable* pHash =
                static_cast<AIVariableHashTable*>(Resolved(hFirstHash, AIStack::kHandleHashTable));
            const AIVariableHashTable* pHashCopy =
                static_cast<AIVariableHashTable*>(Resolved(hHashCopy, AIStack::kHandleHashTable));
            ASSERT_TRUE(pRoot && pTableCopy && pHash && pHashCopy);
            ASSERT_EQ(1u, pTableCopy->GetCount());
            ASSERT_EQ(1u, pHashCopy->GetCount());
            const struct
            {
                const char* pWhat;
                const AIVariable& oSource;
                const AIVariable& oCopy;
                uint32_t iLevels;
            } aCopies[] = {{"table", (*pRoot)[0], (*pTableCopy)[0], kLevels},
                           {"hash table", pHash->GetAt(0), pHashCopy->GetAt(0), kLevels - 1}};
            for (const auto& o : aCopies)
            {
                uint32_t n = 0;
                EXPECT_EQ(5.0f, Innermost(o.oCopy, n)->GetNumberValue()) << o.pWhat;
                EXPECT_EQ(o.iLevels, n) << o.pWhat;
                EXPECT_TRUE(o.oCopy == o.oSource) << o.pWhat;
            }
        });
}

TEST_F(TableBindings, HashTableKeepsKeysInLengthThenByteOrder)
{
    Run(
        [&]
        {
            const ScriptValue h = Call1(Slot::hashtable_newInstance, {});
            EXPECT_TRUE(IsTrue(Call1(Slot::hashtable_isEmpty, {h})));
            for (const char* p : {"b", "aa", "a"}) Call0(Slot::hashtable_add, {h, T(p), T(p)});
            EXPECT_EQ(std::vector<std::string>({"a", "b", "aa"}), Keys(h));
            EXPECT_EQ("", TextOf(Call1(Slot::hashtable_getKeyAt, {h, N(3)})));
            EXPECT_EQ(2.0f, NumberOf(Call1(Slot::hashtable_getIndex, {h, T("aa")})));
            EXPECT_EQ(-1.0f, NumberOf(Call1(Slot::hashtable_getIndex, {h, T("c")})));
            EXPECT_EQ("b", TextOf(Call1(Slot::hashtable_getAt, {h, N(1)})));
            EXPECT_TRUE(Call1(Slot::hashtable_getAt, {h, N(3)}).IsNil());

            // Adding keeps an existing value; setting adds no key.
            Call0(Slot::hashtable_add, {h, T("a"), N(5)});
            EXPECT_EQ("a", TextOf(Call1(Slot::hashtable_get, {h, T("a")})));
            Call0(Slot::hashtable_set, {h, T("c"), N(5)});
            EXPECT_FALSE(IsTrue(Call1(Slot::hashtable_contains, {h, T("c")})));
            Call0(Slot::hashtable_set, {h, T("a"), N(5)});
            EXPECT_EQ(5.0f, NumberOf(Call1(Slot::hashtable_get, {h, T("a")})));
            // Setting from a handle that names nothing leaves the value.
            Call0(Slot::hashtable_set, {h, T("a"), ScriptHandle(0xFFFFFF)});
            EXPECT_EQ(5.0f, NumberOf(Call1(Slot::hashtable_get, {h, T("a")})));

            // Number keys are their "%g" text; other values the empty key.
            Call0(Slot::hashtable_add, {h, N(1), T("one")});
            EXPECT_EQ("one", TextOf(Call1(Slot::hashtable_get, {h, T("1")})));
            Call0(Slot::hashtable_add, {h, ScriptBoolean(true), T("empty")});
            EXPECT_EQ("empty", TextOf(Call1(Slot::hashtable_get, {h, T("")})));
            EXPECT_EQ(std::vector<std::string>({"", "1", "a", "b", "aa"}), Keys(h));

            Call0(Slot::hashtable_remove, {h, T("b")});
            EXPECT_EQ(std::vector<std::string>({"", "1", "a", "aa"}), Keys(h));
            EXPECT_TRUE(Call1(Slot::hashtable_get, {h, T("b")}).IsNil());
            Call0(Slot::hashtable_empty, {h});
            EXPECT_EQ(0.0f, NumberOf(Call1(Slot::hashtable_getSize, {h})));
        });
}

// Decimal keys sort as their numbers in the hash table's order (shorter
// first, then by bytes). The order of 0 .. n - 1 that a fixed Park-Miller
// Fisher-Yates gives.
std::vector<uint32_t> ShuffledNumbers(uint32_t n)
{
    std::vector<uint32_t> a(n);
    for (uint32_t i = 0; i < n; i++) a[i] = i;
    uint64_t iSeed = 1;
    for (uint32_t i = n - 1; i > 0; i--)
    {
        iSeed = iSeed * 48271 % 2147483647;
        std::swap(a[i], a[iSeed % (i + 1)]);
    }
    return a;
}

// 100,000 keys added in descending and in random order, then removed in
// ascending and in random order, walked by index up and down in between:
// the orders of changes that shifted the whole table at every call.
TEST_F(TableBindings, HashTableOfManyKeysKeepsKeyOrderWhateverTheOrderOfChanges)
{
    const uint32_t kKeys = 100000;
    std::vector<std::string> aKeys;
    for (uint32_t i = 0; i < kKeys; i++) aKeys.push_back(std::to_string(i));
    const std::vector<uint32_t> aRandom = ShuffledNumbers(kKeys);
    // The string pools keep the room they grow to for the keys of both
    // tables.
    oMemory.Untracked(
        [&]
        {
            std::vector<String> aWarm;
            for (int iTable = 0; iTable < 2; iTable++)
                for (const std::string& s : aKeys) aWarm.push_back(String(s.c_str()));
        });
    Run(
        [&]
        {
            // The first index, walking up or down, whose key or value is not
            // the next of the numbers present (each key's value is its
            // number); -1 when all match and the size does.
            std::vector<bool> aDownPresent(kKeys, true), aRandomPresent(kKeys, true);
            const auto FirstWrong = [&](const ScriptValue& h, const std::vector<bool>& aPresent, bool bDown)
            {
                std::vector<uint32_t> aExpected;
                for (uint32_t i = 0; i < kKeys; i++)
                    if (aPresent[i]) aExpected.push_back(i);
                if (NumberOf(Call1(Slot::hashtable_getSize, {h})) != (float)aExpected.size()) return -2;
                for (uint32_t j = 0; j < aExpected.size(); j++)
                {
                    const uint32_t i = bDown ? (uint32_t)aExpected.size() - 1 - j : j;
                    const ScriptValue oIndex = N((float)i);
                    if (TextOf(Call1(Slot::hashtable_getKeyAt, {h, oIndex})) != aKeys[aExpected[i]] ||
                        NumberOf(Call1(Slot::hashtable_getAt, {h, oIndex})) != (float)aExpected[i])
                        return (int)i;
                }
                return -1;
            };

            const ScriptValue hDown = Call1(Slot::hashtable_newInstance, {});
            const ScriptValue hRandom = Call1(Slot::hashtable_newInstance, {});
            for (uint32_t i = kKeys; i-- > 0;)
                Call0(Slot::hashtable_add, {hDown, T(aKeys[i].c_str()), N((float)i)});
            for (uint32_t i : aRandom)
                Call0(Slot::hashtable_add, {hRandom, T(aKeys[i].c_str()), N((float)i)});
            EXPECT_EQ(-1, FirstWrong(hDown, aDownPresent, false));
            EXPECT_EQ(-1, FirstWrong(hRandom, aRandomPresent, true));
            // By key: the index, the value, and an add that keeps it.
            for (uint32_t i = 0; i < kKeys; i += 997)
            {
                const ScriptValue oKey = T(aKeys[i].c_str());
                EXPECT_EQ((float)i, NumberOf(Call1(Slot::hashtable_getIndex, {hRandom, oKey}))) << i;
                Call0(Slot::hashtable_add, {hRandom, oKey, N(-1.0f)});
                EXPECT_EQ((float)i, NumberOf(Call1(Slot::hashtable_get, {hDown, oKey}))) << i;
            }
            EXPECT_EQ(-1, FirstWrong(hRandom, aRandomPresent, false));

            // Removed in ascending and in random order, walked at each
            // quarter.
            for (uint32_t iQuarter = 0; iQuarter < 4; iQuarter++)
            {
                for (uint32_t j = iQuarter * kKeys / 4; j < (iQuarter + 1) * kKeys / 4; j++)
                {
                    Call0(Slot::hashtable_remove, {hRandom, T(aKeys[j].c_str())});
                    aRandomPresent[j] = false;
                    Call0(Slot::hashtable_remove, {hDown, T(aKeys[aRandom[j]].c_str())});
                    aDownPresent[aRandom[j]] = false;
                }
                EXPECT_EQ(-1, FirstWrong(hRandom, aRandomPresent, iQuarter % 2 == 1)) << iQuarter;
                EXPECT_EQ(-1, FirstWrong(hDown, aDownPresent, iQuarter % 2 == 0)) << iQuarter;
            }
            EXPECT_TRUE(IsTrue(Call1(Slot::hashtable_isEmpty, {hDown})));
            // Emptied, it takes keys again.
            Call0(Slot::hashtable_add, {hRandom, T("7"), N(7)});
            EXPECT_EQ(0.0f, NumberOf(Call1(Slot::hashtable_getIndex, {hRandom, T("7")})));
        });
}

// Adds, removes by key and by index and look-ups in a random mix, against a
// model, on tables large enough to hold many blocks; removals from the end
// between adds; then copies and comparisons between tables of the same pairs
// built in different orders.
TEST(ScriptHashTable, ManyBlocksFollowAModelAndCopyAndCompareByContent)
{
    const uint32_t kRange = 6000;
    std::vector<int> aModel(kRange, -1); // the value of each key, -1 when absent
    std::vector<std::string> aKeys;
    for (uint32_t i = 0; i < kRange; i++) aKeys.push_back(std::to_string(i));
    AIVariable oMixed;
    oMixed.SetType(AIVariable::kTypeHashTable);
    AIVariableHashTable& oTable = *oMixed.GetHashTableValue();
    const auto ExpectModel = [&](int iStep)
    {
        uint32_t iIndex = 0;
        for (uint32_t i = 0; i < kRange; i++)
        {
            if (aModel[i] < 0) continue;
            ASSERT_LT(iIndex, oTable.GetCount()) << iStep;
            ASSERT_EQ(aKeys[i], oTable.GetKeyAt(iIndex).GetBuffer()) << iStep;
            ASSERT_EQ((float)aModel[i], oTable.GetAt(iIndex).GetNumberValue()) << iStep;
            iIndex++;
        }
        ASSERT_EQ(iIndex, oTable.GetCount()) << iStep;
    };
    uint64_t iSeed = 7;
    const auto Next = [&](uint32_t n)
    {
        iSeed = iSeed * 48271 % 2147483647;
        return (uint32_t)(iSeed % n);
    };
    for (int iStep = 0; iStep < 60000; iStep++)
    {
        // Mostly adds early on, mostly removes later, so the table grows to
        // thousands of keys and shrinks back.
        const uint32_t k = Next(kRange), iKind = Next(10);
        const String sKey(aKeys[k].c_str());
        if (iKind < (iStep < 30000 ? 6u : 2u))
        {
            const bool bAdded = oTable.Add(sKey, Number((float)iStep));
            EXPECT_EQ(aModel[k] < 0, bAdded) << iStep;
            if (bAdded) aModel[k] = iStep;
        }
        else if (iKind < 8)
        {
            EXPECT_EQ(aModel[k] >= 0, oTable.Remove(sKey)) << iStep;
            aModel[k] = -1;
        }
        else if (oTable.GetCount() > 0)
        {
            // By index: the key there, found again by key, then removed.
            const uint32_t i = Next(oTable.GetCount());
            const String sThere = oTable.GetKeyAt(i);
            uint32_t iFound = 0;
            ASSERT_TRUE(oTable.SearchIndex(sThere, iFound)) << iStep;
            EXPECT_EQ(i, iFound) << iStep;
            oTable.RemoveAt(i);
            aModel[(uint32_t)std::stoul(sThere.GetBuffer())] = -1;
        }
        if (iStep % 5000 == 4999) ExpectModel(iStep);
    }
    ExpectModel(-1);

    // Taken from the end, as a release takes them, then added to again: the
    // blocks left behind keep their order and their indices.
    for (int iRound = 0; iRound < 4; iRound++)
    {
        for (uint32_t iLeft = oTable.GetCount() * 2 / 3; oTable.GetCount() > iLeft;)
        {
            const uint32_t iLast = oTable.GetCount() - 1;
            const uint32_t k = (uint32_t)std::stoul(oTable.GetKeyAt(iLast).GetBuffer());
            EXPECT_EQ((float)aModel[k], oTable.GetLast().GetNumberValue()) << iRound;
            oTable.RemoveLast();
            aModel[k] = -1;
            if (oTable.GetCount() % 997 == 0) ExpectModel(-10 - iRound);
        }
        ExpectModel(-10 - iRound);
        for (int i = 0; i < 1500; i++)
        {
            const uint32_t k = Next(kRange);
            if (oTable.Add(String(aKeys[k].c_str()), Number((float)i))) aModel[k] = i;
        }
        ExpectModel(-20 - iRound);
    }
    while (oTable.GetCount()) oTable.RemoveLast();
    oTable.RemoveLast();
    EXPECT_EQ(0u, oTable.GetCount());
    for (uint32_t i = 0; i < kRange; i++) aModel[i] = -1;
    ExpectModel(-30);

    // The same pairs in ascending order, then compared, copied and
    // changed.
    for (uint32_t i = 0; i < kRange; i++) aModel[i] = (int)i;
    AIVariable oUp;
    oUp.SetType(AIVariable::kTypeHashTable);
    oTable.RemoveAll();
    for (uint32_t i : ShuffledNumbers(kRange)) oTable.Add(String(aKeys[i].c_str()), Number((float)i));
    for (uint32_t i = 0; i < kRange; i++)
        oUp.GetHashTableValue()->Add(String(aKeys[i].c_str()), Number((float)i));
    ExpectModel(-2);
    EXPECT_TRUE(oMixed == oUp);
    AIVariable oCopy = oMixed;
    EXPECT_TRUE(oCopy == oUp);
    oCopy.GetHashTableValue()->GetAt(kRange / 2).SetNumberValue(-1.0f);
    EXPECT_FALSE(oCopy == oUp);
    EXPECT_TRUE(oMixed == oUp);
    // A copy whose source is a value of the target.
    oUp.GetHashTableValue()->GetAt(kRange - 1) = oMixed;
    oUp.SetHashTableValue(*oUp.GetHashTableValue()->GetAt(kRange - 1).GetHashTableValue());
    EXPECT_TRUE(oUp == oMixed);
    ExpectModel(-3);
}

// A handle a call made for a nested container, or for an XML document held
// in an element, stops resolving when the element goes in the same call.
TEST_F(TableBindings, HandlesToContainersOfElementsThatGoStopResolving)
{
    struct GoneCase
    {
        const char* pWhat;
        std::function<void(const ScriptValue& hOuter, const ScriptValue& hHash)> fRemove;
    };
    const std::vector<GoneCase> aCases = {
        {"removeAt", [&](const ScriptValue& h, const ScriptValue&) { Call0(Slot::table_removeAt, {h, N(0)}); }},
        {"removeFirst", [&](const ScriptValue& h, const ScriptValue&) { Call0(Slot::table_removeFirst, {h}); }},
        {"empty", [&](const ScriptValue& h, const ScriptValue&) { Call0(Slot::table_empty, {h}); }},
        {"setAt", [&](const ScriptValue& h, const ScriptValue&) { Call0(Slot::table_setAt, {h, N(0), N(1)}); }},
        {"setRangeAt",
         [&](const ScriptValue& h, const ScriptValue&) { Call0(Slot::table_setRangeAt, {h, N(0), N(1)}); }},
        {"copy over", [&](const ScriptValue& h, const ScriptValue&) { Call0(Slot::table_copy, {h, NewTable()}); }},
        {"hash remove",
         [&](const ScriptValue&, const ScriptValue& h) { Call0(Slot::hashtable_remove, {h, T("k")}); }},
        {"hash set", [&](const ScriptValue&, const ScriptValue& h) { Call0(Slot::hashtable_set, {h, T("k"), N(1)}); }},
        {"hash empty", [&](const ScriptValue&, const ScriptValue& h) { Call0(Slot::hashtable_empty, {h}); }},
    };
    for (const GoneCase& o : aCases)
        Run(
            [&]
            {
                const ScriptValue hOuter = NewTable();
                const ScriptValue hHash = Call1(Slot::hashtable_newInstance, {});
                const ScriptValue hXML = Call1(Slot::xml_newInstance, {});
                const bool bHash = std::string(o.pWhat).rfind("hash", 0) == 0;
                if (bHash)
                    Call0(Slot::hashtable_add, {hHash, T("k"), NewTable({4})});
                else
                    Call0(Slot::table_add, {hOuter, NewTable({4})});
                Call0(Slot::table_add, {hOuter, hXML});
                const ScriptValue hInner = bHash ? Call1(Slot::hashtable_get, {hHash, T("k")})
                                                 : Call1(Slot::table_getAt, {hOuter, N(0)});
                ASSERT_NE(nullptr, Resolved(hInner, AIStack::kHandleTable)) << o.pWhat;
                o.fRemove(hOuter, hHash);
                EXPECT_EQ(nullptr, Resolved(hInner, AIStack::kHandleTable)) << o.pWhat;
                // The bindings take it for a bad handle.
                Call0(Slot::table_add, {hInner, N(1)});
                EXPECT_EQ(0.0f, NumberOf(Call1(Slot::table_getSize, {hInner}))) << o.pWhat;
            });

    // A document held in an element, and an element handle into it.
    Run(
        [&]
        {
            const ScriptValue hOuter = NewTable();
            Call0(Slot::table_add, {hOuter, Call1(Slot::xml_newInstance, {})});
            const ScriptValue hDocument = Call1(Slot::table_getAt, {hOuter, N(0)});
            const ScriptValue hRoot = Call1(Slot::xml_getRootElement, {hDocument});
            ASSERT_NE(nullptr, Resolved(hRoot, AIStack::kHandleXMLElement));
            Call0(Slot::table_removeAt, {hOuter, N(0)});
            EXPECT_EQ(nullptr, Resolved(hDocument, AIStack::kHandleXMLObject));
            EXPECT_EQ(nullptr, Resolved(hRoot, AIStack::kHandleXMLElement));
            EXPECT_EQ("", TextOf(Call1(Slot::xml_getElementName, {hRoot})));
        });
}

} // namespace
} // namespace QelTest
