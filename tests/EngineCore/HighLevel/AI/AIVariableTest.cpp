// The engine's script value: type changes, strings, deep copies (also when
// the source lies inside the target or holds it), objects and the file form,
// also of values nested far deeper than one call per level would allow.
#include "support/ScriptValues.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"

#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/EngineAllocations.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TempTree;

using QelTest::Innermost;
using QelTest::NestedValue;
using QelTest::Number;
using QelTest::Text;

namespace
{

std::string Bytes(File& oFile)
{
    const Buffer& o = oFile.GetStream();
    return std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
}

std::string U32(uint32 n)
{
    std::string s;
    for (int i = 0; i < 4; i++) s += (char)(n >> (8 * i));
    return s;
}

std::string F32(float f)
{
    char a[4];
    memcpy(a, &f, 4);
    return std::string(a, 4);
}

// The file form of a value.
std::string Saved(const AIVariable& v, const TempTree& oTree)
{
    File oFile;
    EXPECT_TRUE(oFile.OpenForSave(oTree.Path("out").c_str(), true));
    EXPECT_TRUE(v.Save(oFile));
    const std::string s = Bytes(oFile);
    oFile.Close();
    return s;
}

// A value loaded from bytes; the cursor's end position in iEnd.
void Loaded(const std::string& sBytes, const TempTree& oTree, AIVariable& v, uint32* pEnd = nullptr)
{
    oTree.Write("in", sBytes);
    File oFile;
    ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("in").c_str(), true));
    EXPECT_TRUE(v.Load(oFile));
    if (pEnd) *pEnd = oFile.GetCursor();
    oFile.Close();
}

// A table of a number, "ab" and an empty table.
AIVariable ExampleTable()
{
    AIVariable v;
    v.SetType(AIVariable::kTypeTable);
    AIVariableArray* p = v.GetTableValue();
    p->Add(Number(1.5f));
    p->Add(Text("ab"));
    AIVariable oEmpty;
    oEmpty.SetType(AIVariable::kTypeTable);
    p->Add(oEmpty);
    return v;
}

} // namespace

TEST(AIVariable, SetTypeToTheSameTypeKeepsTheContent)
{
    AIVariable v = ExampleTable();
    v.SetType(AIVariable::kTypeTable);
    EXPECT_EQ(3u, v.GetTableValue()->GetCount());

    AIVariable h;
    h.SetType(AIVariable::kTypeHashTable);
    h.GetHashTableValue()->Add(String("k"), Number(2));
    h.SetType(AIVariable::kTypeHashTable);
    EXPECT_EQ(1u, h.GetHashTableValue()->GetCount());

    AIVariable x;
    x.SetType(AIVariable::kTypeXML);
    ASSERT_NE(nullptr, x.GetXMLObjectValue()->RootElement());
    EXPECT_STREQ("xml", x.GetXMLObjectValue()->RootElement()->GetName().GetBuffer());
    x.GetXMLObjectValue()->CreateFromString("<a><b/></a>");
    x.SetType(AIVariable::kTypeXML);
    EXPECT_STREQ("a", x.GetXMLObjectValue()->RootElement()->GetName().GetBuffer());

    // A new type clears both words and leaves flags and auxiliary word.
    v.SetFlags(7);
    v.SetAuxiliary(300);
    v.SetType(AIVariable::kTypeNumber);
    EXPECT_EQ(0.0f, v.GetNumberValue());
    EXPECT_EQ(7, v.GetFlags());
    EXPECT_EQ(300, v.GetAuxiliary());
}

TEST(AIVariable, EmptyStringsHaveNoBufferAndSaveACountOfZero)
{
    TempTree oTree;
    const struct
    {
        const char* pWhat;
        String s;
    } aCases[] = {{"length 0", String()}, {"only the terminator", String("")}};
    for (const auto& c : aCases)
    {
        AIVariable v;
        v.SetStringValue(c.s);
        EXPECT_EQ(AIVariable::kTypeString, v.GetType()) << c.pWhat;
        EXPECT_EQ(0u, v.GetStringLength()) << c.pWhat;
        EXPECT_STREQ("", v.GetStringValue()) << c.pWhat;
        EXPECT_EQ(std::string("\x02", 1) + U32(0), Saved(v, oTree)) << c.pWhat;
    }
    // A string of unchanged length keeps its buffer.
    AIVariable v = Text("abc");
    const char* pBefore = v.GetStringValue();
    v.SetStringValue(String("xyz"));
    EXPECT_EQ(pBefore, v.GetStringValue());
    EXPECT_STREQ("xyz", v.GetStringValue());
    // Its own text, shortened, survives the new buffer.
    v.SetStringValue(v.GetStringValue() + 1, 3);
    EXPECT_STREQ("yz", v.GetStringValue());
}

TEST(AIVariable, ExampleTableWritesTheDocumentedBytes)
{
    TempTree oTree;
    const std::string sExpected = std::string("\x04", 1) + U32(3) +                    //
                                  U32(5) + std::string("\x01", 1) + F32(1.5f) +        //
                                  U32(7) + std::string("\x02", 1) + U32(2) + "ab" +    //
                                  U32(5) + std::string("\x04", 1) + U32(0);
    EXPECT_EQ(sExpected, Saved(ExampleTable(), oTree));

    AIVariable v;
    uint32 iEnd = 0;
    Loaded(sExpected, oTree, v, &iEnd);
    EXPECT_EQ(sExpected.size(), iEnd);
    EXPECT_TRUE(v == ExampleTable());
}

TEST(AIVariable, TagOnlyKindsAndXMLFileForms)
{
    TempTree oTree;
    AIVariable o;
    o.SetObjectValue(3, 7);
    EXPECT_EQ(std::string("\x05", 1), Saved(o, oTree));
    AIVariable h;
    h.SetType(AIVariable::kTypeHashTable);
    h.GetHashTableValue()->Add(String("k"), Number(2));
    EXPECT_EQ(std::string("\x06", 1), Saved(h, oTree));
    AIVariable n;
    EXPECT_EQ(std::string("\x00", 1), Saved(n, oTree));

    AIVariable v;
    Loaded(std::string("\x05", 1), oTree, v);
    EXPECT_EQ(AIVariable::kTypeObject, v.GetType());
    EXPECT_EQ(nullptr, v.GetObjectValue());
    Loaded(std::string("\x06", 1), oTree, v);
    ASSERT_EQ(AIVariable::kTypeHashTable, v.GetType());
    EXPECT_EQ(0u, v.GetHashTableValue()->GetCount());

    // An empty text leaves the fresh document with its "xml" root.
    AIVariable x;
    Loaded(std::string("\x07", 1) + U32(0), oTree, x);
    ASSERT_EQ(AIVariable::kTypeXML, x.GetType());
    ASSERT_NE(nullptr, x.GetXMLObjectValue()->RootElement());
    EXPECT_STREQ("xml", x.GetXMLObjectValue()->RootElement()->GetName().GetBuffer());
    // A document goes out as its text and comes back.
    x.GetXMLObjectValue()->CreateFromString("<root a=\"1\"><c>t</c></root>");
    const std::string sSaved = Saved(x, oTree);
    AIVariable y;
    Loaded(sSaved, oTree, y);
    EXPECT_STREQ("root", y.GetXMLObjectValue()->RootElement()->GetName().GetBuffer());
    EXPECT_TRUE(x == y);

    // An unknown type byte stays and saves back alone.
    AIVariable u;
    Loaded(std::string("\x2a", 1), oTree, u);
    EXPECT_EQ(0x2a, u.GetType());
    EXPECT_EQ(std::string("\x2a", 1), Saved(u, oTree));
}

TEST(AIVariable, CopiesAreDeepAndSafeWhenTheSourceIsInsideOrHoldsTheTarget)
{
    AIVariable a = ExampleTable();
    AIVariable b;
    b = a;
    EXPECT_TRUE(a == b);
    (*b.GetTableValue())[1].SetStringValue(String("changed"));
    EXPECT_STREQ("ab", (*a.GetTableValue())[1].GetStringValue());

    // A table takes its own item.
    AIVariable c = ExampleTable();
    c = (*c.GetTableValue())[1];
    EXPECT_EQ(AIVariable::kTypeString, c.GetType());
    EXPECT_STREQ("ab", c.GetStringValue());

    // An item takes the table that holds it.
    AIVariable d = ExampleTable();
    (*d.GetTableValue())[2] = d;
    ASSERT_EQ(3u, d.GetTableValue()->GetCount());
    EXPECT_TRUE((*d.GetTableValue())[2] == ExampleTable());

    // Self-assignment and a table given its own container.
    AIVariable e = ExampleTable();
    AIVariable& eRef = e;
    e = eRef;
    e.SetTableValue(*e.GetTableValue());
    EXPECT_TRUE(e == ExampleTable());

    // Hash tables: a value takes the hash table that holds it.
    AIVariable h;
    h.SetType(AIVariable::kTypeHashTable);
    h.GetHashTableValue()->Add(String("a"), Text("x"));
    h.GetHashTableValue()->Add(String("b"), Number(1));
    AIVariable hCopy = h;
    h.GetHashTableValue()->GetAt(0) = h;
    EXPECT_TRUE(h.GetHashTableValue()->GetAt(0) == hCopy);
    h.SetHashTableValue(*h.GetHashTableValue());
    EXPECT_EQ(2u, h.GetHashTableValue()->GetCount());

    // Flags and auxiliary word come along.
    AIVariable f = Number(4);
    f.SetFlags(9);
    f.SetStatus(2);
    AIVariable g;
    g = f;
    EXPECT_EQ(9, g.GetFlags());
    EXPECT_EQ(2, g.GetStatus());
}

TEST(AIVariable, WritingAContainerKeepsItWhateverTheSource)
{
    // A table takes another table, then a table held by its own item: the
    // container stays the one a script may hold, its content is new.
    AIVariable t = ExampleTable();
    AIVariableArray* pTable = t.GetTableValue();
    AIVariable oOther;
    oOther.SetType(AIVariable::kTypeTable);
    oOther.GetTableValue()->Add(Number(7));
    t.SetTableValue(*oOther.GetTableValue());
    ASSERT_EQ(pTable, t.GetTableValue());
    ASSERT_EQ(1u, pTable->GetCount());
    EXPECT_TRUE((*pTable)[0] == Number(7));
    (*pTable)[0] = ExampleTable();
    t.SetTableValue(*(*pTable)[0].GetTableValue());
    ASSERT_EQ(pTable, t.GetTableValue());
    EXPECT_TRUE(t == ExampleTable());

    // A hash table.
    AIVariable h;
    h.SetType(AIVariable::kTypeHashTable);
    AIVariableHashTable* pHash = h.GetHashTableValue();
    pHash->Add(String("old"), Number(1));
    AIVariable oSource;
    oSource.SetType(AIVariable::kTypeHashTable);
    oSource.GetHashTableValue()->Add(String("a"), Text("x"));
    oSource.GetHashTableValue()->Add(String("b"), Number(2));
    h.SetHashTableValue(*oSource.GetHashTableValue());
    ASSERT_EQ(pHash, h.GetHashTableValue());
    EXPECT_TRUE(h == oSource);

    // A document.
    AIVariable x;
    x.SetType(AIVariable::kTypeXML);
    XMLObject* pDoc = x.GetXMLObjectValue();
    XMLObject oDoc;
    ASSERT_TRUE(oDoc.CreateFromString("<a><b/></a>"));
    x.SetXMLObjectValue(oDoc);
    ASSERT_EQ(pDoc, x.GetXMLObjectValue());
    String sText;
    pDoc->DumpToString(sText);
    EXPECT_NE(nullptr, strstr(sText.GetBuffer(), "<b")) << sText.GetBuffer();
    x.SetXMLObjectValue(*pDoc);
    EXPECT_EQ(pDoc, x.GetXMLObjectValue());
}

TEST(AIVariable, ComparisonByKind)
{
    AIVariable oNil1, oNil2, oTrue, oFalse, x1, x2;
    oTrue.SetBooleanValue(true);
    oFalse.SetBooleanValue(false);
    x1.SetType(AIVariable::kTypeXML);
    x2.SetType(AIVariable::kTypeXML);
    const struct
    {
        const char* pWhat;
        AIVariable a, b;
        bool bEqual;
    } aCases[] = {
        {"numbers", Number(2), Number(2), true},
        {"different numbers", Number(2), Number(3), false},
        {"number and text", Number(2), Text("2"), false},
        {"texts", Text("ab"), Text("ab"), true},
        {"different texts", Text("ab"), Text("abc"), false},
        {"booleans", oTrue, oTrue, true},
        {"different booleans", oTrue, oFalse, false},
        {"nils", oNil1, oNil2, true},
        {"tables", ExampleTable(), ExampleTable(), true},
        {"table and empty table", ExampleTable(), AIVariable(), false},
        {"documents", x1, x2, true},
    };
    for (const auto& c : aCases) EXPECT_EQ(c.bEqual, c.a == c.b) << c.pWhat;
}

TEST(AIVariable, LoadBoundsCountsAndDepth)
{
    TempTree oTree;
    // A count far beyond the data: no huge reservation, the items present
    // load, the cursor ends at the data's end.
    const std::string sHuge = std::string("\x04", 1) + U32(0xFFFFFFFFu) + U32(5) + std::string("\x01", 1) + F32(2);
    AIVariable v;
    uint32 iEnd = 0;
    Loaded(sHuge, oTree, v, &iEnd);
    ASSERT_EQ(AIVariable::kTypeTable, v.GetType());
    EXPECT_LE(v.GetTableValue()->GetCapacity(), sHuge.size());
    EXPECT_EQ(sHuge.size(), iEnd);
    ASSERT_GE(v.GetTableValue()->GetCount(), 1u);
    EXPECT_EQ(2.0f, (*v.GetTableValue())[0].GetNumberValue());

    // Tables nested far deeper than the limit load without exhausting the
    // stack; the levels past it are empty, with one logged error.
    const uint32 iLevels = 5000;
    std::string sDeep;
    for (uint32 i = 0; i < iLevels; i++) sDeep += std::string("\x04", 1) + U32(1) + U32(0);
    sDeep += std::string("\x04", 1) + U32(0);
    // Each section size covers what follows it.
    for (uint32 i = 0; i < iLevels; i++)
    {
        const size_t iAt = (size_t)i * 9 + 5;
        const std::string sSize = U32((uint32)(sDeep.size() - iAt - 4));
        sDeep.replace(iAt, 4, sSize);
    }
    QelTest::LogCapture oLog;
    AIVariable d;
    Loaded(sDeep, oTree, d, &iEnd);
    EXPECT_EQ(sDeep.size(), iEnd);
    EXPECT_EQ(1u, oLog.Count('E'));
    uint32 iDepth = 0;
    for (const AIVariable* p = &d; p->GetType() == AIVariable::kTypeTable && p->GetTableValue()->GetCount();
         p = &(*p->GetTableValue())[0])
        iDepth++;
    EXPECT_EQ(AIVariable::kMaxLoadDepth, iDepth);
}

TEST(AIVariable, LoadAppendsToATableItHolds)
{
    TempTree oTree;
    AIVariable v = ExampleTable();
    Loaded(std::string("\x04", 1) + U32(1) + U32(5) + std::string("\x01", 1) + F32(8), oTree, v);
    ASSERT_EQ(4u, v.GetTableValue()->GetCount());
    EXPECT_EQ(8.0f, (*v.GetTableValue())[3].GetNumberValue());
}

// Far deeper than the stack takes one call per level for: a copy, a
// comparison and the releases all reach the innermost value.
TEST(AIVariable, ValuesNestedFarDeeperThanTheStackCopyCompareAndGo)
{
    const uint32 kLevels = 200000;
    AIVariable v;
    NestedValue(v, kLevels, true)->SetNumberValue(1);
    AIVariable c = v;
    uint32 n = 0;
    AIVariable* pInner = const_cast<AIVariable*>(Innermost(c, n));
    EXPECT_EQ(kLevels, n);
    EXPECT_EQ(1.0f, pInner->GetNumberValue());
    EXPECT_TRUE(c == v);

    // The innermost values decide the comparison; the source stays as it was.
    pInner->SetNumberValue(2);
    EXPECT_FALSE(c == v);
    EXPECT_EQ(1.0f, Innermost(v, n)->GetNumberValue());

    // Copied into its own first item, the value is one level deeper.
    (*c.GetTableValue())[0] = c;
    EXPECT_EQ(2.0f, Innermost(c, n)->GetNumberValue());
    EXPECT_EQ(kLevels + 1, n);
    EXPECT_FALSE(c == v);

    // Written over by the other: the old levels go, the new compare equal.
    c = v;
    EXPECT_TRUE(c == v);
    v.SetType(AIVariable::kTypeNil);
    EXPECT_EQ(1.0f, Innermost(c, n)->GetNumberValue());
    EXPECT_EQ(kLevels, n);
}

// Tables nested deeper than Load takes are written as Load reads them: the
// table at the limit empty, with one warning; shallower values unchanged.
TEST(AIVariable, SaveWritesTheTableAtTheLoadLimitEmpty)
{
    TempTree oTree;
    AIVariable oAtLimit;
    NestedValue(oAtLimit, AIVariable::kMaxLoadDepth, false)->SetType(AIVariable::kTypeTable);
    const struct
    {
        uint32 iLevels;
        bool bCut;
    } aCases[] = {{AIVariable::kMaxLoadDepth, false}, {AIVariable::kMaxLoadDepth + 1, true}, {200000, true}};
    for (const auto& o : aCases)
    {
        AIVariable v;
        NestedValue(v, o.iLevels, false)->SetNumberValue(1);
        QelTest::LogCapture oLog;
        const std::string sBytes = Saved(v, oTree);
        EXPECT_EQ(o.bCut ? 1u : 0u, oLog.Count('W')) << o.iLevels;
        AIVariable oBack;
        Loaded(sBytes, oTree, oBack);
        EXPECT_EQ(0u, oLog.Count('E')) << o.iLevels;
        EXPECT_TRUE(oBack == (o.bCut ? oAtLimit : v)) << o.iLevels;
        if (o.bCut)
        {
            EXPECT_EQ(Saved(oAtLimit, oTree), sBytes) << o.iLevels;
        }
    }
}

// Hash tables of many blocks whose values hold more of them at every
// position: released from the last item up, with the way back kept in the
// items gone down by, the whole tree goes without a single allocation (no
// two blocks are joined into one), and the memory it took comes back. Keys
// added in descending order leave blocks with no room to spare; the nested
// tables take theirs in a shuffled order.
TEST(AIVariable, HashTablesOfManyBlocksHoldingContainersGoWithoutAllocating)
{
    // Decimal keys 0 .. n - 1 in the order of a fixed Park-Miller
    // Fisher-Yates.
    const auto Shuffled = [](uint32 n)
    {
        std::vector<std::string> a;
        for (uint32 i = 0; i < n; i++) a.push_back(std::to_string(i));
        uint64 iSeed = 3;
        for (uint32 i = n - 1; i > 0; i--)
        {
            iSeed = iSeed * 48271 % 2147483647;
            std::swap(a[i], a[iSeed % (i + 1)]);
        }
        return a;
    };
    std::vector<std::string> aOuter;
    for (uint32 i = 3000; i-- > 0;) aOuter.push_back(std::to_string(i));
    const std::vector<std::string> aInner = Shuffled(700);
    // Every seventh outer value a hash table of its own, every fifth of
    // those values a table holding a text.
    const auto Build = [&](AIVariable& v)
    {
        v.SetType(AIVariable::kTypeHashTable);
        for (const std::string& sOuter : aOuter)
        {
            AIVariable* pOuter = v.GetHashTableValue()->Get(String(sOuter.c_str()));
            if (!pOuter && v.GetHashTableValue()->AddEmpty(String(sOuter.c_str())))
                pOuter = v.GetHashTableValue()->Get(String(sOuter.c_str()));
            ASSERT_NE(nullptr, pOuter);
            if (std::stoul(sOuter) % 7)
            {
                pOuter->SetNumberValue(1.0f);
                continue;
            }
            pOuter->SetType(AIVariable::kTypeHashTable);
            for (const std::string& sInner : aInner)
            {
                AIVariableHashTable& oInner = *pOuter->GetHashTableValue();
                ASSERT_TRUE(oInner.AddEmpty(String(sInner.c_str())));
                AIVariable& oValue = *oInner.Get(String(sInner.c_str()));
                if (std::stoul(sInner) % 5) continue;
                oValue.SetType(AIVariable::kTypeTable);
                oValue.GetTableValue()->Add(Text(sInner.c_str()));
            }
        }
        ASSERT_EQ(aOuter.size(), v.GetHashTableValue()->GetCount());
    };
    // A first tree leaves the string pools the room the second takes.
    {
        AIVariable v;
        Build(v);
    }
    const int64 iBefore = Memory::GetAllocSize();
    AIVariable v;
    Build(v);
    {
        QelTest::EngineAllocations oAllocations;
        v.SetType(AIVariable::kTypeNil);
        EXPECT_EQ(0, oAllocations.GetAllocated());
    }
    EXPECT_EQ(iBefore, Memory::GetAllocSize());
}
