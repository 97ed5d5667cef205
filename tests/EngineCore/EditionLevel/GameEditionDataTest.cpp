// A game's edition data: the command list and its section body, and the
// table of resources the game's additional models reference, rebuilt from
// model files the engine wrote.
#include "EngineCore/EditionLevel/GameEditionData.h"

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;

namespace
{

// Copies the list into standard strings so that one comparison covers order, count and empty
// entries alike.
std::vector<std::string> Commands(const GameEditionData& o)
{
    std::vector<std::string> a;
    for (uint32 i = 0; i < o.GetTestScriptCommandCount(); i++) a.push_back(o.GetTestScriptCommandAt(i).GetBuffer());
    return a;
}

} // namespace

TEST(GameEditionData, CommandsRoundTripAndACutListKeepsItsWholeCommands)
{
    QelTest::TempTree oTree;
    QelTest::MemoryCheck oCheck;
    {
        // The data objects live in this inner block, so they and their strings are gone before
        // oCheck.Expect() runs at the end of the test.
        GameEditionData oOut;
        oOut.AddTestScriptCommand("spawn player");
        oOut.AddTestScriptCommand("");
        oOut.AddTestScriptCommand("goto level 3");
        File oFile;
        ASSERT_TRUE(oFile.OpenForSave(oTree.Path("edition").c_str(), true));
        ASSERT_TRUE(oOut.Save(oFile));
        ASSERT_TRUE(oFile.Close());
        // Version 1, count 3, then each command as a length and its bytes.
        const std::string sBytes = oTree.Read("edition");
        // The sizes are those of the two header bytes, then 4 + 12 for "spawn player", 4 + 0 for
        // the empty command and 4 + 12 for "goto level 3": 38 bytes. The empty command still costs
        // its length field, which is how it survives the round trip.
        ASSERT_EQ(2u + 4 + 12 + 4 + 4 + 12, sBytes.size());
        EXPECT_EQ(1, sBytes[0]);
        EXPECT_EQ(3, sBytes[1]);

        GameEditionData oIn;
        oIn.AddTestScriptCommand("kept");
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("edition").c_str(), true));
        EXPECT_TRUE(oIn.Load(oFile));
        oFile.Close();
        EXPECT_EQ((std::vector<std::string>{"kept", "spawn player", "", "goto level 3"}), Commands(oIn))
            << "loading appends";

        // The count promises three commands; one is there.
        oTree.Write("cut", sBytes.substr(0, 2 + 4 + 12));
        // The 18 bytes kept are the header and the first command, so reading fails at the second
        // command's length. Load reports the failure but does not roll back: what was read whole
        // stays in the list.
        GameEditionData oCut;
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("cut").c_str(), true));
        EXPECT_FALSE(oCut.Load(oFile));
        oFile.Close();
        EXPECT_EQ(std::vector<std::string>{"spawn player"}, Commands(oCut));

        // A last command whose length runs past the data.
        oTree.Write("short", std::string("\x01\x01\x05\x00\x00\x00" "ab", 8));
        // The header announces one command of 5 bytes, low byte first, and only "ab" follows. The
        // explicit size 8 keeps the embedded zeros, and the literal is split before "ab" because a
        // and b are hex digits that the \x00 escape would otherwise swallow.
        GameEditionData oShort;
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("short").c_str(), true));
        EXPECT_FALSE(oShort.Load(oFile));
        oFile.Close();
        EXPECT_EQ(0u, oShort.GetTestScriptCommandCount());
    }
    oCheck.Expect();
}

TEST(GameEditionData, TheListTakesAtMostWhatItsCountByteCarries)
{
    GameEditionData o;
    EXPECT_TRUE(o.AddTestScriptCommand("b"));
    // An index may run from 0 up to the count: 0 puts "a" before "b", and 2, the count by then,
    // appends "c". With three entries 3 would still be accepted, so 4 is the first index refused.
    EXPECT_TRUE(o.InsertTestScriptCommandAt(0, "a"));
    EXPECT_TRUE(o.InsertTestScriptCommandAt(2, "c"));
    EXPECT_FALSE(o.InsertTestScriptCommandAt(4, "past the end"));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Commands(o));
    o.RemoveTestScriptCommandAt(1);
    // Two entries are left here, so index 7 names nothing and the call must leave the list as it
    // is.
    o.RemoveTestScriptCommandAt(7);
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), Commands(o));
    o.RemoveAllTestScriptCommands();
    EXPECT_EQ(0u, o.GetTestScriptCommandCount());

    // Fills the list to 255, the largest count one byte can hold, with the texts "0" to "254". One
    // more would wrap the stored count to 0.
    for (int i = 0; i < 255; i++) ASSERT_TRUE(o.AddTestScriptCommand(String(i)));
    EXPECT_FALSE(o.AddTestScriptCommand("256th"));
    EXPECT_FALSE(o.InsertTestScriptCommandAt(0, "256th"));
    ASSERT_EQ(255u, o.GetTestScriptCommandCount());
    // The first and last entries show that the refused calls neither shifted the list nor pushed
    // an entry out.
    EXPECT_STREQ("0", o.GetTestScriptCommandAt(0).GetBuffer());
    EXPECT_STREQ("254", o.GetTestScriptCommandAt(254).GetBuffer());
}

TEST(GameEditionData, ImplicitResourceKeys)
{
    // The type is written as eight hex digits with a 0x prefix, except that zero has no prefix,
    // just as printf's %#.8x prints it. The name follows ## unchanged, slash included, and an
    // empty name still leaves the separator.
    const struct
    {
        uint32 iType;
        const char* pName;
        const char* pKey;
    } aCases[] = {
        {0, "a", "00000000##a"},
        {2, "a", "0x00000002##a"},
        {0x2A, "Sky/Blue", "0x0000002a##Sky/Blue"},
        {1, "", "0x00000001##"},
    };
    for (const auto& c : aCases)
        EXPECT_STREQ(c.pKey,
                     GameEditionData::MakeImplicitResourceKey((Resource::Type)c.iType, String(c.pName)).GetBuffer());
}

namespace
{

// Runs the rebuild against real model files in a temporary work folder, with the resources they
// link registered in the kernel's factory.
class GameEditionRebuildTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        Kernel::GetInstance()->SetWorkPath(String((oTree.Path() + "/").c_str()));
        oTree.MakeFolder("Models");
        {
            // The factories and the file lookups keep what they set up.
            GameLog oQuiet;
            std::vector<Resource*> aWarm;
            for (uint8 iType : {Resource::kTypeTexture, Resource::kTypeMesh, Resource::kTypeSound})
                for (const char* p : {"warm", "warmer", "warmest", "hot"}) aWarm.push_back(NewResource(iType, p));
            SaveModel("Warm", aWarm);
            Models().GetObjectModel(String("Warm"))->Release();
            // Runs the whole path once, from a listed model to a rebuilt table, so that whatever
            // it sets up for good exists before the measured part.
            Game* pGame = NewGame();
            pGame->AddAdditionalObjectModelReference(String("Warm"));
            pGame->GetEditionData()->RebuildImplicitResourcesReferences();
            pGame->Release();
            ReleaseResources();
        }
        // Must come last: what the warm-up left allocated becomes part of the baseline instead of
        // counting against the test.
        oMemory.Rebase();
    }
    void TearDown() override
    {
        // Needs the kernel's resource factory, so it goes before the base fixture's tear-down.
        ReleaseResources();
        GameTest::TearDown();
    }
    void ReleaseResources()
    {
        for (Resource* p : aResources)
        {
            // The factory lets go of the resource first, while the fixture's own reference still
            // keeps the pointer valid.
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        // Emptying the list lets this run again, as it does after the warm-up and in TearDown,
        // without releasing anything twice.
        aResources.clear();
    }
    Resource* NewResource(uint8 iType, const char* pName)
    {
        // The fixture keeps the reference; tests use the returned pointer and do not release it.
        aResources.push_back(Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(
            (Resource::Type)iType, String(pName)));
        return aResources.back();
    }
    // Writes a model whose default object links the resources.
    void SaveModel(const char* pName, std::vector<Resource*> aLinked)
    {
        ObjectModel* p = NewModel(pName, Object::kTypeGroup);
        for (Resource* r : aLinked) p->GetDefaultObject()->AddLinkedResource(r);
        ASSERT_TRUE(p->SaveToDisk());
        p->Release();
    }

    // A fixture member, so the model files outlast the test body and TearDown.
    QelTest::TempTree oTree;
    std::vector<Resource*> aResources;
};

} // namespace

TEST_F(GameEditionRebuildTest, TheTableHoldsEachResourceOfTheModelsOnce)
{
    Resource* pGlass = NewResource(Resource::kTypeTexture, "glass");
    Resource* pPane = NewResource(Resource::kTypeMesh, "pane");
    Resource* pBeat = NewResource(Resource::kTypeSound, "beat");
    SaveModel("Pane", {pGlass, pPane});
    SaveModel("Window", {pGlass});
    SaveModel("Drum", {pBeat});
    {
        GameLog oLog;
        Game* pGame = NewGame();
        GameEditionData* pEdition = pGame->GetEditionData();
        // "Missing" has no file, and "Window" links only the glass that "Pane" already brought, so
        // three names give two entries.
        for (const char* p : {"Pane", "Missing", "Window"}) pGame->AddAdditionalObjectModelReference(String(p));
        pEdition->RebuildImplicitResourcesReferences();
        EXPECT_EQ(2u, pEdition->GetImplicitResourceReferenceCount()) << "one entry for the texture both name";
        EXPECT_TRUE(pEdition->HasImplicitResourceReference(Resource::kTypeTexture, String("glass")));
        EXPECT_TRUE(pEdition->HasImplicitResourceReference(Resource::kTypeMesh, String("pane")));
        // Type and name must both match: "glass" is in the table as a texture, not as a mesh.
        EXPECT_FALSE(pEdition->HasImplicitResourceReference(Resource::kTypeMesh, String("glass")));
        // The "Drum" model is on disk but not yet listed by the game, so its sound stays out.
        EXPECT_FALSE(pEdition->HasImplicitResourceReference(Resource::kTypeSound, String("beat")));
        EXPECT_EQ(1, oLog.Count("M6 Rebuilt implicit resources references (2)"));
        EXPECT_EQ(0, oLog.CountContaining("Missing")) << "a missing model is not named";

        // A rebuild starts over from the models listed now.
        pGame->RemoveAdditionalObjectModelReference(String("Pane"));
        pGame->AddAdditionalObjectModelReference(String("Drum"));
        pEdition->RebuildImplicitResourcesReferences();
        EXPECT_FALSE(pEdition->HasImplicitResourceReference(Resource::kTypeMesh, String("pane")));
        EXPECT_TRUE(pEdition->HasImplicitResourceReference(Resource::kTypeSound, String("beat")));
        // The list is now Missing, Window and Drum. The glass stays through "Window", the pane
        // goes with "Pane" and the beat comes in, so the count is 2 again and the same log line
        // appears a second time.
        EXPECT_EQ(2u, pEdition->GetImplicitResourceReferenceCount());
        EXPECT_EQ(2, oLog.Count("M6 Rebuilt implicit resources references (2)"));
        pGame->Release();
    }

    // Without a game the table is emptied and nothing is logged.
    GameLog oLog;
    // Built directly rather than taken from a game, so there is no model list to read.
    GameEditionData oAlone;
    oAlone.RebuildImplicitResourcesReferences();
    EXPECT_EQ(0u, oAlone.GetImplicitResourceReferenceCount());
    EXPECT_TRUE(oLog.aLines.empty());
}
