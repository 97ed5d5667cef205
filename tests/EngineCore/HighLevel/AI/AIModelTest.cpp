// AI models: files of versions 1 to 9 made by a writer of the tests' own,
// saving version 9, the names, reload under running instances and the
// editing operations.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/GameFileBytes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using namespace Torvane::EngineCore;
using QelTest::TempTree;

namespace
{

// Builds the bytes of a file field by field.
class Bytes
{
public:
    // Every writer returns the object itself, so that a record can be written as one chain in the
    // order of its fields.
    Bytes& U8(uint8 i)
    {
        s += (char)i;
        return *this;
    }
    // Writes the low byte first: 0x11 becomes 11 00 00 00.
    Bytes& U32(uint32 n)
    {
        for (int i = 0; i < 4; i++) s += (char)(n >> (8 * i));
        return *this;
    }
    // Copies the float's bytes as they lie in memory, without converting the value.
    Bytes& F32(float f)
    {
        char a[4];
        memcpy(a, &f, 4);
        s.append(a, 4);
        return *this;
    }
    // The length goes first as 32 bits and no terminator follows, so "ab" takes 6 bytes: 02 00 00
    // 00 and the two letters.
    Bytes& Str(const std::string& t)
    {
        U32((uint32)t.size());
        s += t;
        return *this;
    }
    // A section: its byte count, then what fFill writes.
    Bytes& Section(const std::function<void(Bytes&)>& fFill)
    {
        // The content is built in a buffer of its own because its size has to be written ahead of
        // it. A section holding only Str("help") has the count 8 and takes 12 bytes in all.
        Bytes o;
        fFill(o);
        U32((uint32)o.s.size());
        s += o.s;
        return *this;
    }
    // The mark takes 4 bytes of length and 3 letters, which puts the version at byte index 7,
    // where the test of rewritten files looks for it.
    Bytes& Header(uint8 iVersion)
    {
        Str("NcX");
        return U8(iVersion);
    }
    std::string s;
};

// A started kernel over a scratch work path.
class AIModelTest : public ::testing::Test
{
protected:
    void SetUp() override { Start(Kernel::kModePlayer); }
    // The scratch tree is a member of the fixture and is destroyed only after TearDown, so its
    // files still exist while the kernel shuts down.
    void TearDown() override { Kernel::GetInstance()->Shutdown(); }

    // A failed ASSERT in here leaves only this function, and the calling test goes on. Tests that
    // need another mode must shut the kernel down first and then call this again; the scratch tree
    // stays the same.
    void Start(Kernel::Mode eMode)
    {
        ASSERT_TRUE(Kernel::GetInstance()->Init(eMode));
        Kernel::GetInstance()->SetWorkPath(String(oTree.Path().c_str()));
    }

    static ResourceFactory* Factory() { return Kernel::GetInstance()->GetResourceFactory(); }

    void WriteModel(const char* pName, const Bytes& o)
    {
        oTree.Write(std::string("Resources/AIModels/") + pName + ".aim", o.s);
    }
    std::string ReadModel(const char* pName) { return oTree.Read(std::string("Resources/AIModels/") + pName + ".aim"); }

    // Gives null when the load fails. Otherwise the caller holds a reference and must call
    // Release.
    AIModel* Fetch(const char* pName)
    {
        return static_cast<AIModel*>(Factory()->GetResource(Resource::kTypeAIModel, String(pName)));
    }

    static std::string Keys(const AIModel::VariableTable& o)
    {
        std::string s;
        for (uint32 i = 0; i < o.GetCount(); i++) s += std::string(i ? " " : "") + o.GetKeyAt(i).GetBuffer();
        return s;
    }
    // Joins the keys with single spaces in index order, so one string comparison checks both
    // contents and order. The overload above has the same body and is the one chosen for variable
    // tables; a change to one belongs in both.
    template <typename T>
    static std::string Keys(const T& o)
    {
        std::string s;
        for (uint32 i = 0; i < o.GetCount(); i++) s += std::string(i ? " " : "") + o.GetKeyAt(i).GetBuffer();
        return s;
    }

    // A version 9 file with every kind of record and value.
    static Bytes Version9()
    {
        Bytes o;
        // The sections must follow in this order: option word, variables, functions, states, name
        // of the initial state, handlers. Each table starts with its count, and each record is a
        // section of its own.
        o.Header(9).U32(0x11);
        o.U32(5);
        // The fields of a variable are name, type, description, value, designer view type, flags
        // and designer view parameters. The values here all differ from zero, so a field read from
        // the wrong place is noticed.
        o.Section([](Bytes& b) { b.Str("nScore").U32(1).Str("the score").F32(7.5f).U8(2).U8(1).Str("0;100"); });
        o.Section([](Bytes& b) { b.Str("sName").U32(2).Str("").Str("Zed").U8(0).U8(0).Str(""); });
        o.Section(
            [](Bytes& b)
            {
                // A table's value is its item count and then one section per item. An item's type
                // is a single byte, while the type of a variable takes four.
                b.Str("tList").U32(4).Str("").U32(2);
                b.Section([](Bytes& c) { c.U8(1).F32(3); });
                b.Section([](Bytes& c) { c.U8(2).Str("ab"); });
                b.U8(0).U8(0).Str("");
            });
        o.Section([](Bytes& b) { b.Str("xDoc").U32(7).Str("").Str("<a><b>t</b></a>").U8(0).U8(0).Str(""); });
        o.Section([](Bytes& b) { b.Str("hMap").U32(6).Str("").U32(0).U8(0).U8(0).Str(""); });
        o.U32(1).Section([](Bytes& b) { b.Str("help"); });
        o.U32(2).Section([](Bytes& b) { b.Str("Idle").U8(0x05); }).Section([](Bytes& b) { b.Str("Run").U8(0); });
        o.Str("Run");
        o.U32(2).Section([](Bytes& b) { b.Str("onInit").U8(0x04); }).Section([](Bytes& b) {
            b.Str("onShowShip").U8(0x02);
        });
        return o;
    }

    TempTree oTree;
};

} // namespace

// The handmade file lists its records in another order than the loaded tables hold them, so the
// key checks cover sorting as well as reading.
TEST_F(AIModelTest, Version9LoadsEveryRecordAndSavesTheSameBytes)
{
    WriteModel("Ship", Version9());
    AIModel* p = Fetch("Ship");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0x11u, p->GetOptions());
    // hMap and xDoc have four letters, sName and tList five, nScore six; letters decide within a
    // length. Indexes into the table follow this order and not the file's, so index 1 is xDoc.
    EXPECT_EQ("hMap xDoc sName tList nScore", Keys(p->GetVariables())) << "by length, then bytes";
    AIModel::VariableTable& o = p->GetVariables();
    ASSERT_EQ(5u, o.GetCount());
    const AIVariableTemplate* pScore = o.Get(String("nScore"));
    ASSERT_NE(nullptr, pScore);
    EXPECT_EQ(7.5f, pScore->oInitValue.GetNumberValue());
    EXPECT_STREQ("the score", pScore->sDescription.GetBuffer());
    EXPECT_EQ(2, pScore->iDesignerViewType);
    EXPECT_EQ(1, pScore->iFlags);
    EXPECT_STREQ("0;100", pScore->sDesignerViewParams.GetBuffer());
    EXPECT_STREQ("Zed", o.Get(String("sName"))->oInitValue.GetStringValue());
    const AIVariableArray* pList = o.Get(String("tList"))->oInitValue.GetTableValue();
    ASSERT_NE(nullptr, pList);
    ASSERT_EQ(2u, pList->GetCount());
    EXPECT_STREQ("ab", (*pList)[1].GetStringValue());
    const XMLObject* pDoc = o.Get(String("xDoc"))->oInitValue.GetXMLObjectValue();
    ASSERT_NE(nullptr, pDoc);
    EXPECT_STREQ("a", pDoc->RootElement()->GetName().GetBuffer());
    EXPECT_EQ(AIVariable::kTypeHashTable, o.Get(String("hMap"))->oInitValue.GetType());

    EXPECT_EQ("help", Keys(p->GetFunctions()));
    // No script file was written for this model, yet the function has a script object. Its name is
    // put together from the model, the kind of entry and the entry's own name.
    ASSERT_NE(nullptr, p->GetFunctions().GetAt(0).GetScript());
    EXPECT_STREQ("Ship_Function_help", p->GetFunctions().GetAt(0).GetScript()->GetName().GetBuffer());
    // Run is shorter than Idle and so comes first, although the file has them the other way round.
    EXPECT_EQ("Run Idle", Keys(p->GetStates()));
    EXPECT_EQ(0x05, p->GetStates().Get(String("Idle"))->iFlags);
    EXPECT_STREQ("Ship_State_Idle_onLeave", p->GetStates().Get(String("Idle"))->pOnLeaveScript->GetName().GetBuffer());
    EXPECT_STREQ("Run", p->GetInitialState().GetBuffer());
    EXPECT_EQ(0x04u, p->GetHandler(String("onInit"))->iFlags);
    EXPECT_EQ(0x02u, p->GetHandler(String("onShowShip"))->iFlags);
    EXPECT_TRUE(p->GetHandler(String("onShowShip"))->IsDisabled());
    EXPECT_FALSE(p->HasBeenModified());

    // Saved, loaded again and saved again: the same bytes twice.
    ASSERT_TRUE(p->Save());
    // The comparison is between two saved files and not with the handmade bytes, whose variables
    // are not in table order.
    const std::string sFirst = ReadModel("Ship");
    p->Release();
    // Giving up the test's reference and emptying the factory comes before the second fetch, so
    // that the model is read from the saved file instead of being handed out again from memory.
    Factory()->ReleaseAllResources();
    AIModel* pAgain = Fetch("Ship");
    ASSERT_NE(nullptr, pAgain);
    ASSERT_TRUE(pAgain->Save());
    EXPECT_EQ(sFirst, ReadModel("Ship"));
    EXPECT_EQ(5u, pAgain->GetVariables().GetCount());
    EXPECT_TRUE(pAgain->GetVariables().Get(String("tList"))->oInitValue ==
                pAgain->GetVariables().Get(String("tList"))->oInitValue);
    pAgain->Release();
}

TEST_F(AIModelTest, OldAndCurrentVersionsLoadAsTheirLayoutsSay)
{
    // Version 9: a second "nScore" is skipped with its section.
    Bytes o9;
    // The count says three although only two variables will remain: the repeated name still takes
    // up a record in the file.
    o9.Header(9).U32(0).U32(3);
    o9.Section([](Bytes& b) { b.Str("nScore").U32(1).Str("").F32(1).U8(0).U8(0).Str(""); });
    // The extra string makes this section longer than its fields. The next variable is found only
    // if the reader moves on by the section's byte count and not by the fields it knows.
    o9.Section([](Bytes& b) { b.Str("nScore").U32(1).Str("second").F32(2).U8(0).U8(0).Str("").Str("junk"); });
    // The boolean is stored as 5 to show that a byte other than 1 also reads as true.
    o9.Section([](Bytes& b) { b.Str("bOn").U32(3).Str("").U8(5).U8(0).U8(0).Str(""); });
    o9.U32(0).U32(0).Str("Nowhere").U32(0);
    WriteModel("Dup", o9);

    // Version 5: a table stores no items; the next variable reads right.
    Bytes o5;
    // Version 5 variables end after the value, without designer fields, and its state records hold
    // a name and no flags byte.
    o5.Header(5).U32(0).U32(2);
    o5.Section([](Bytes& b) { b.Str("tList").U32(4).Str("a table"); });
    o5.Section([](Bytes& b) { b.Str("nNext").U32(1).Str("after").F32(4); });
    o5.U32(0).U32(1).Section([](Bytes& b) { b.Str("Idle"); }).Str("Idle").U32(0);
    WriteModel("V5", o5);

    // Version 7: designer fields, and an XML variable without text.
    Bytes o7;
    o7.Header(7).U32(0).U32(2);
    // The designer fields follow the description directly. A reader that expected XML text here
    // would take 3 and 1 for part of a string length and lose the rest of the record.
    o7.Section([](Bytes& b) { b.Str("xDoc").U32(7).Str("").U8(3).U8(1).Str("p"); });
    o7.Section([](Bytes& b) { b.Str("sText").U32(2).Str("").Str("hi").U8(4).U8(0).Str("q"); });
    o7.U32(0).U32(1).Section([](Bytes& b) { b.Str("Idle"); }).Str("").U32(0);
    WriteModel("V7", o7);

    // Version 2: base and meta parts; meta handler flags from their names.
    Bytes o2;
    o2.Header(2);
    // A version 2 variable has one byte between description and value. The 9 must be stepped over,
    // or the 6 would be read from the wrong place.
    o2.U32(1).Section([](Bytes& b) { b.Str("nBase").U32(1).Str("").U8(9).F32(6); });
    // A base function carries an extra byte after its name, while the meta function of the same
    // name below does not. The two parts need different readers, and only one "go" may be left at
    // the end.
    o2.U32(1).Section([](Bytes& b) { b.Str("go").U8(1); });
    o2.U32(1).Section([](Bytes& b) { b.Str("Start"); }).Str("Start");
    // Repeats a name of the base part with another value, 99 against 6, so the result shows which
    // record was kept.
    o2.U32(2).Section([](Bytes& b) { b.Str("nBase").U32(1).Str("").U8(0).F32(99); });
    o2.Section([](Bytes& b) { b.Str("bMeta").U32(3).Str("").U8(0).U8(1); });
    o2.U32(1).Section([](Bytes& b) { b.Str("go"); });
    o2.U32(2).Section([](Bytes& b) { b.Str("onInit"); }).Section([](Bytes& b) { b.Str("onShowShip"); });
    WriteModel("V2", o2);

    // Version 1: extra strings in base states, functions and handlers.
    Bytes o1;
    // Version 1 uses the same order of parts as version 2, so the two zero counts after the
    // initial state are the meta variables and meta functions.
    o1.Header(1);
    o1.U32(0);
    o1.U32(1).Section([](Bytes& b) { b.Str("f").U8(0).Str("old"); });
    // Two states are needed here: if the four extra strings of A were not passed over, B would not
    // be read correctly.
    o1.U32(2);
    o1.Section([](Bytes& b) { b.Str("A").Str("1").Str("2").Str("3").Str("4"); });
    o1.Section([](Bytes& b) { b.Str("B").Str("1").Str("2").Str("3").Str("4"); });
    o1.Str("B").U32(0).U32(0);
    o1.U32(1).Section([](Bytes& b) { b.Str("onMouseMove").Str("old"); });
    WriteModel("V1", o1);

    AIModel* p = Fetch("Dup");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ("bOn nScore", Keys(p->GetVariables()));
    // The value 1 is that of the first record; a later duplicate would have brought 2.
    EXPECT_EQ(1.0f, p->GetVariables().Get(String("nScore"))->oInitValue.GetNumberValue());
    EXPECT_STREQ("", p->GetVariables().Get(String("nScore"))->sDescription.GetBuffer());
    EXPECT_TRUE(p->GetVariables().Get(String("bOn"))->oInitValue.GetBooleanValue());
    EXPECT_TRUE(p->GetInitialState().IsEmpty()) << "no state of that name";
    p->Release();

    p = Fetch("V5");
    ASSERT_NE(nullptr, p);
    ASSERT_NE(nullptr, p->GetVariables().Get(String("tList"))->oInitValue.GetTableValue());
    // A table without stored items must still exist as an empty table, not as a missing one.
    EXPECT_EQ(0u, p->GetVariables().Get(String("tList"))->oInitValue.GetTableValue()->GetCount());
    EXPECT_EQ(4.0f, p->GetVariables().Get(String("nNext"))->oInitValue.GetNumberValue());
    EXPECT_STREQ("after", p->GetVariables().Get(String("nNext"))->sDescription.GetBuffer());
    EXPECT_EQ(0, p->GetStates().Get(String("Idle"))->iFlags);
    EXPECT_STREQ("Idle", p->GetInitialState().GetBuffer());
    p->Release();

    p = Fetch("V7");
    ASSERT_NE(nullptr, p);
    const AIVariableTemplate* pDoc = p->GetVariables().Get(String("xDoc"));
    ASSERT_NE(nullptr, pDoc->oInitValue.GetXMLObjectValue());
    // A variable without XML text still gets a document with a root element, so code that asks for
    // the root finds one.
    EXPECT_STREQ("xml", pDoc->oInitValue.GetXMLObjectValue()->RootElement()->GetName().GetBuffer());
    EXPECT_EQ(3, pDoc->iDesignerViewType);
    EXPECT_EQ(1, pDoc->iFlags);
    EXPECT_STREQ("hi", p->GetVariables().Get(String("sText"))->oInitValue.GetStringValue());
    EXPECT_STREQ("q", p->GetVariables().Get(String("sText"))->sDesignerViewParams.GetBuffer());
    p->Release();

    p = Fetch("V2");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ("bMeta nBase", Keys(p->GetVariables()));
    EXPECT_EQ(6.0f, p->GetVariables().Get(String("nBase"))->oInitValue.GetNumberValue()) << "the base record wins";
    EXPECT_EQ("go", Keys(p->GetFunctions()));
    // In player mode the scripts of an old file keep the names of their old parts, with Base or
    // Meta in them. The editor gives them the current names, as a later test shows.
    EXPECT_STREQ("V2_BaseFunction_go", p->GetFunctions().GetAt(0).GetScript()->GetName().GetBuffer());
    EXPECT_STREQ("V2_BaseState_Start_onLoop",
                 p->GetStates().Get(String("Start"))->pOnLoopScript->GetName().GetBuffer());
    EXPECT_STREQ("Start", p->GetInitialState().GetBuffer());
    EXPECT_EQ(0u, p->GetHandler(String("onInit"))->iFlags);
    // The file holds no flags for either handler. onInit gets 0 and onShowShip 0x02, worked out
    // from the names alone.
    EXPECT_EQ(0x02u, p->GetHandler(String("onShowShip"))->iFlags);
    EXPECT_STREQ("V2_MetaHandler_onShowShip", p->GetHandler(String("onShowShip"))->pScript->GetName().GetBuffer());
    p->Release();

    p = Fetch("V1");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ("A B", Keys(p->GetStates()));
    EXPECT_STREQ("B", p->GetInitialState().GetBuffer());
    EXPECT_EQ("f", Keys(p->GetFunctions()));
    EXPECT_EQ(0u, p->GetHandler(String("onMouseMove"))->iFlags);
    p->Release();

    // Player mode rewrites no old file.
    EXPECT_EQ(o2.s, ReadModel("V2"));
}

TEST_F(AIModelTest, ImpossibleCountsFailTheLoadWithoutAllocating)
{
    // Every file ends right after the bad count, so no bytes can back it. States asks for only 3
    // records, which shows that the test must be against the bytes that are left and not against
    // some large fixed limit. Items puts the count inside a variable, and Old puts it in the
    // layout of version 3.
    const struct
    {
        const char* pName;
        Bytes o;
    } aCases[] = {
        {"Vars", Bytes().Header(9).U32(0).U32(0xFFFFFFFFu)},
        {"Funcs", Bytes().Header(9).U32(0).U32(0).U32(0x40000000u)},
        {"States", Bytes().Header(9).U32(0).U32(0).U32(0).U32(3)},
        {"Items", Bytes().Header(9).U32(0).U32(1).Section([](Bytes& b)
                                                          { b.Str("t").U32(4).Str("").U32(0xFFFFFFFFu); })},
        {"Old", Bytes().Header(3).U32(0).U32(0xFFFFFFFFu)},
    };
    for (const auto& c : aCases)
    {
        WriteModel(c.pName, c.o);
        // A new capture for every case lets the count of errors start from zero.
        QelTest::LogCapture oLog;
        // A reservation sized by the count would raise the peak far above
        // what is live now.
        const int64 iLimit = std::max<int64>(Memory::GetMaxAllocSize(), (int64)Memory::GetAllocSize() + (1 << 20));
        AIModel* p = Fetch(c.pName);
        EXPECT_EQ(nullptr, p) << c.pName;
        if (p) p->Release();
        // The limit is the larger of the earlier peak and 1 MiB above what was live before the
        // load. The earlier peak has to be allowed for because a maximum does not go down again
        // when memory is freed.
        EXPECT_LE(Memory::GetMaxAllocSize(), iLimit) << c.pName;
        // Exactly one error is wanted: the failure must be reported, and not once more by each
        // caller on the way out.
        EXPECT_EQ(1u, oLog.Count('E')) << c.pName;
    }
}

TEST_F(AIModelTest, NamesAndReloadUnderRunningInstances)
{
    // The part after the last slash is the Lua name and everything before it is one namespace.
    // "a/b/MainAI" gives the single entry "a/b", not two entries.
    const struct
    {
        const char* pName;
        const char* pLua;
        const char* pNamespace;
    } aCases[] = {{"MainAI", "MainAI", nullptr}, {"a/b/MainAI", "MainAI", "a/b"}, {"menus/MainAI", "MainAI", "menus"}};
    for (const auto& c : aCases)
    {
        AIModel* p = nullptr;
        ASSERT_TRUE(AIModel::Create(&p));
        p->SetName(String(c.pName));
        EXPECT_STREQ(c.pLua, p->GetLuaName().GetBuffer()) << c.pName;
        ASSERT_EQ(c.pNamespace ? 1u : 0u, p->GetNamespaces().GetCount()) << c.pName;
        if (c.pNamespace) { EXPECT_STREQ(c.pNamespace, p->GetNamespaces()[0].GetBuffer()); }
        p->Release();
    }

    WriteModel("Ship", Version9());
    AIModel* p = Fetch("Ship");
    ASSERT_NE(nullptr, p);
    {
        // The block limits the life of the instance. It must be gone before the second Reload
        // below, which would otherwise be refused as well.
        AIInstance oInstance;
        oInstance.SetModel(p);
        QelTest::LogCapture oLog;
        EXPECT_FALSE(p->Reload());
        EXPECT_TRUE(oLog.Has('E', "Cannot reload AI model 'Ship' while 1 instances of it exist"));
        // A refused reload must leave the tables as they were.
        EXPECT_EQ(5u, p->GetVariables().GetCount());
    }
    // Without instances the tables are read again.
    p->RemoveAllVariables();
    // The variables were removed just before, so the five found afterwards can only come from the
    // file.
    EXPECT_TRUE(p->Reload());
    EXPECT_EQ(5u, p->GetVariables().GetCount());
    EXPECT_STREQ("Run", p->GetInitialState().GetBuffer());
    p->Release();
}

TEST_F(AIModelTest, AReloadLeavesTheFirstGamesAIStack)
{
    oTree.Write("Games/Test.gam", QelTest::GameFileBytes());
    Game* pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Test"));
    ASSERT_NE(nullptr, pGame);
    AIStack* pStack = pGame->GetAIStack();
    ASSERT_NE(nullptr, pStack);
    // A model of a compiled class the test program carries.
    WriteModel("AIStackTestAI", Version9());
    AIModel* p = Fetch("AIStackTestAI");
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(pStack->RegisterAIModel(p));
    // Taken after the registration, so it includes the reference held by the stack. That reference
    // is the one missing after the reload.
    const int32 iReferences = p->GetRefCount();
    // Unlike a running instance, a registration does not block the reload; the model is taken off
    // the stack instead.
    EXPECT_TRUE(p->Reload());
    EXPECT_FALSE(pStack->IsAIModelRegistered(p));
    EXPECT_EQ(iReferences - 1, p->GetRefCount()) << "the stack let go of its reference";
    EXPECT_EQ(5u, p->GetVariables().GetCount());
    // Registered again, it runs as the reloaded model.
    EXPECT_TRUE(pStack->RegisterAIModel(p));
    // The test gives up only its own reference. The stack was obtained from the game, so the game
    // is released last, once the stack is no longer used.
    p->Release();
    pGame->Release();
}

TEST_F(AIModelTest, EditorKeepsTheScriptsOfACurrentFileUnderTheirOwnNames)
{
    // SetUp has already started the kernel in player mode, so it is shut down before the start in
    // editor mode. Files are written only after that, into the same tree.
    Kernel::GetInstance()->Shutdown();
    Start(Kernel::kModeEditor);
    WriteModel("Ship", Version9());
    oTree.Write("Resources/Scripts/Ship_Function_help.lua", "function Ship.help ( )\nend");
    oTree.Write("Resources/Scripts/Ship_Handler_onInit.lua", "function Ship.onInit ( )\nend");
    AIModel* p = Fetch("Ship");
    ASSERT_NE(nullptr, p);
    const Script* pHelp = p->GetFunctions().GetAt(0).GetScript();
    ASSERT_NE(nullptr, pHelp);
    EXPECT_STREQ("Ship_Function_help", pHelp->GetName().GetBuffer());
    ASSERT_NE(nullptr, p->GetHandler(String("onInit"))->pScript);
    EXPECT_STREQ("Ship_Handler_onInit", p->GetHandler(String("onInit"))->pScript->GetName().GetBuffer());
    // Loading a version 9 file must not rewrite its scripts, so the text on disk is still the one
    // written above.
    EXPECT_EQ("function Ship.help ( )\nend", oTree.Read("Resources/Scripts/Ship_Function_help.lua"));
    p->Release();
}

TEST_F(AIModelTest, EditingOperations)
{
    // The scripts and the model are saved before this test writes any file of its own, so the
    // folders are made by hand.
    oTree.MakeFolder("Resources/Scripts");
    oTree.MakeFolder("Resources/AIModels");
    AIModel* p = static_cast<AIModel*>(Factory()->CreatePersistantResource(Resource::kTypeAIModel, String("Ed")));
    ASSERT_NE(nullptr, p);
    // Counted before the refused call, to show that a state without a valid name is turned down
    // before any script is made for it.
    const uint32 iScriptsBefore = Factory()->GetPersistantResourceCount(Resource::kTypeScript);
    EXPECT_FALSE(p->AddState(String(""), String("me"), String(""), String(""), String("")));
    EXPECT_EQ(iScriptsBefore, Factory()->GetPersistantResourceCount(Resource::kTypeScript));
    EXPECT_TRUE(p->AddState(String("Idle"), String("me"), String("x = 1\n"), String(""), String("")));
    // A name that is taken is refused, so the first state keeps its scripts.
    EXPECT_FALSE(p->AddState(String("Idle"), String("me"), String(""), String(""), String("")));
    EXPECT_TRUE(p->AddHandler(String("onHit"), String("nDamage"), true, String("me"), String("")));
    EXPECT_TRUE(p->AddFunction(String("help"), String("me"), String("return 1\n")));
    EXPECT_TRUE(p->HasBeenModified());

    // The template around a body.
    const Script* pEnter = p->GetStates().Get(String("Idle"))->pOnEnterScript;
    ASSERT_NE(nullptr, pEnter);
    const std::string sRule(80, '-');
    // The text is compared character by character, tabs and blank lines included, so any change to
    // the template has to be made here too. The function is named after model, state and event:
    // Ed.Idle_onEnter.
    EXPECT_EQ(sRule + "\n--  State............ : Idle\n--  Author........... : me\n--  Description...... : \n" + sRule +
                  "\n\n" + sRule + "\nfunction Ed.Idle_onEnter ( )\n" + sRule + "\n\t\nx = 1\n\t\n" + sRule +
                  "\nend\n" + sRule + "\n",
              std::string(pEnter->GetText().GetBuffer()));
    // Adding the state has already written the script to disk; the model itself is not saved until
    // later.
    EXPECT_EQ(pEnter->GetText().GetBuffer(), oTree.Read("Resources/Scripts/Ed_State_Idle_onEnter.lua"));
    String sName;
    // The name found is the part after the model's prefix, "onHit" and not "Ed.onHit".
    EXPECT_TRUE(p->GetHandler(String("onHit"))->pScript->FindFunctionName(sName));
    EXPECT_STREQ("onHit", sName.GetBuffer());
    EXPECT_TRUE(p->GetHandler(String("onHit"))->IsCustom());

    // Optimize: empty bodies flagged, a missing onLoop script too.
    p->GetStates().Get(String("Idle"))->SetOnLoopScript(nullptr);
    p->Optimize();
    const uint8 iFlags = p->GetStates().Get(String("Idle"))->iFlags;
    EXPECT_EQ(0, iFlags & AIState::kFlagOnEnterEmpty);
    EXPECT_NE(0, iFlags & AIState::kFlagOnLoopEmpty);
    EXPECT_NE(0, iFlags & AIState::kFlagOnLeaveEmpty);
    EXPECT_TRUE(p->GetHandler(String("onHit"))->IsEmpty());
    Array<Script*> aScripts;
    // The scripts of onLeave and onHit exist but were flagged empty by Optimize, so they are not
    // counted. The list therefore depends on Optimize having run first.
    EXPECT_TRUE(p->SearchReferencedScripts(aScripts));
    EXPECT_EQ(2u, aScripts.GetCount()) << "the onEnter body and the function";

    // Saved, the model is unmodified until one of its scripts is.
    ASSERT_TRUE(p->Save());
    EXPECT_FALSE(p->HasBeenModified());
    // The model's own data stays untouched here. It counts as modified because one of its scripts
    // is.
    p->GetFunctions().GetAt(0).GetScript()->SetModified(true);
    EXPECT_TRUE(p->HasBeenModified());
    Array<ResourceRef> aRefs;
    // Called this way, the search reports only the changed script and none of the others the model
    // uses.
    EXPECT_TRUE(p->SearchReferencedResources(Resource::kTypeScript, aRefs, true, false));
    ASSERT_EQ(1u, aRefs.GetCount());
    EXPECT_STREQ("Ed_Function_help", aRefs[0].sName.GetBuffer());

    // Variables come from a file; their setters.
    WriteModel("Ship", Version9());
    AIModel* pShip = Fetch("Ship");
    ASSERT_NE(nullptr, pShip);
    // The flag works the other way round: bit 0 set means not exposed. Index 1 is xDoc, loaded
    // with flags 0, so the first call sets the bit and the second clears it.
    pShip->SetVariableExposedToDesigners(1, false);
    EXPECT_EQ(1, pShip->GetVariables().GetAt(1).iFlags & 1);
    pShip->SetVariableExposedToDesigners(1, true);
    EXPECT_EQ(0, pShip->GetVariables().GetAt(1).iFlags & 1);
    // Index 1 in the sorted table is Idle, while the file names Run as the initial state, so the
    // change is visible.
    pShip->SetStateAsInitial(1);
    EXPECT_STREQ("Idle", pShip->GetInitialState().GetBuffer());
    pShip->Optimize();
    // The file was loaded with 0x11. Optimize clears the lowest bit and leaves the other one,
    // which gives 0x10.
    EXPECT_EQ(0x10u, pShip->GetOptions());
    pShip->Release();
    p->Release();
}

TEST_F(AIModelTest, EditorRewritesOldFilesAsVersion9)
{
    Kernel::GetInstance()->Shutdown();
    Start(Kernel::kModeEditor);
    Bytes o3;
    o3.Header(3); // no option word before version 4
    o3.U32(0).U32(0).U32(1).Section([](Bytes& b) { b.Str("Start"); }).Str("Start").U32(0).U32(0);
    // A version 3 handler stores its flags byte, where version 2 has only the name.
    o3.U32(1).Section([](Bytes& b) { b.Str("onInit").U8(0x04); });
    WriteModel("Old", o3);
    // The script has to lie under its old name before the model is fetched, because the load
    // itself moves it to the new one.
    oTree.Write("Resources/Scripts/Old_MetaHandler_onInit.lua", "function Old.onInit ( )\nend");
    AIModel* p = Fetch("Old");
    ASSERT_NE(nullptr, p);
    const std::string sFile = ReadModel("Old");
    // Makes sure that index 7, the version byte behind the 7 bytes of the mark, exists before it
    // is read. Save was never called, so a 9 there was written by the load.
    ASSERT_GE(sFile.size(), 8u);
    EXPECT_EQ(9, sFile[7]);
    EXPECT_FALSE(p->HasBeenModified());
    EXPECT_STREQ("Old_Handler_onInit", p->GetHandler(String("onInit"))->pScript->GetName().GetBuffer());
    // Only the file name changes from MetaHandler to Handler; the text of the script is carried
    // over as it was.
    EXPECT_EQ("function Old.onInit ( )\nend", oTree.Read("Resources/Scripts/Old_Handler_onInit.lua"));
    p->Release();
}

TEST_F(AIModelTest, DuplicateCopiesTheFileAndRenamesTheScripts)
{
    Kernel::GetInstance()->Shutdown();
    Start(Kernel::kModeEditor);
    oTree.MakeFolder("Resources/Scripts");
    oTree.MakeFolder("Resources/AIModels");
    AIModel* p = static_cast<AIModel*>(Factory()->CreatePersistantResource(Resource::kTypeAIModel, String("Src")));
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(p->AddState(String("Idle"), String("me"), String(""), String("y = 2\n"), String("")));
    ASSERT_TRUE(p->AddHandler(String("onInit"), String(""), false, String("me"), String("x = 1\n")));
    ASSERT_TRUE(p->AddFunction(String("help"), String("me"), String("")));
    ASSERT_TRUE(p->Save());

    EXPECT_TRUE(p->Duplicate(String("Dst")));
    // The file holds the names of states, functions and handlers but not the model's own, so the
    // copy can match byte for byte. Script names are built from the model's name when it loads.
    EXPECT_EQ(ReadModel("Src"), ReadModel("Dst"));
    AIModel* pCopy = Fetch("Dst");
    ASSERT_NE(nullptr, pCopy);
    const Script* pLoop = pCopy->GetStates().Get(String("Idle"))->pOnLoopScript;
    ASSERT_NE(nullptr, pLoop);
    EXPECT_STREQ("Dst_State_Idle_onLoop", pLoop->GetName().GetBuffer());
    String sOwner;
    // The new name must also be inside the script text. With only the file renamed, the copy's
    // script would still define its function on Src.
    EXPECT_TRUE(pLoop->FindFunctionMetatable(sOwner));
    EXPECT_STREQ("Dst", sOwner.GetBuffer());
    EXPECT_NE(std::string::npos, oTree.Read("Resources/Scripts/Dst_Handler_onInit.lua").find("function Dst.onInit ("));
    EXPECT_STREQ("Dst_Function_help", pCopy->GetFunctions().GetAt(0).GetScript()->GetName().GetBuffer());
    pCopy->Release();
    p->Release();
}
