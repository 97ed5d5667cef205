// Game files: every version's layout from hand-made bytes, the round trip
// at the current version, counts that claim more than the file holds, and
// the game factory's registry.
#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "GameTestSupport.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace Torvane::EngineCore;
using namespace QelTest::GameSupport;

namespace
{

// Little-endian bytes in the file stream's forms.
struct Bytes
{
    std::string s;
    Bytes& U8(uint8 i)
    {
        s.push_back((char)i);
        return *this;
    }
    Bytes& U32(uint32 i)
    {
        // Lowest byte first: 0x40400000 is written as 00 00 40 40, whatever the byte order of the
        // machine running the test.
        for (int k = 0; k < 4; k++) s.push_back((char)((i >> (8 * k)) & 0xFF));
        return *this;
    }
    Bytes& Str(const std::string& t)
    {
        // The length counts the characters without a terminator, so an empty string is four zero
        // bytes and "NcX" is 03 00 00 00 followed by its three letters.
        U32((uint32)t.size());
        s += t;
        return *this;
    }
    // A section: its byte count, then the bytes.
    Bytes& Section(const Bytes& b)
    {
        // An empty body still writes its length, four zero bytes, which is how the tests make a
        // section that is present but holds nothing.
        U32((uint32)b.s.size());
        s += b.s;
        return *this;
    }
};

// Options of the options row, in file order, each given its index + 100.
Bytes OptionsSection(uint32 n)
{
    // The order is the file's and the indices have gaps. The first 13 values end with option 21;
    // options 23 and 24 need n = 15, which is also the largest n the table allows.
    static const uint32 aIndices[] = {1, 4, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 23, 24};
    Bytes b;
    // Option 12 is the exception to index + 100 and gets 2, the value the version test expects
    // back; option 19, for instance, gets 119.
    for (uint32 i = 0; i < n; i++) b.U32(aIndices[i] == 12 ? 2 : aIndices[i] + 100);
    return b;
}

Bytes Edition(std::vector<std::string> aCommands)
{
    Bytes b;
    // A byte of 1, then the number of commands in a single byte, so a list passed here can hold
    // 255 at the most before the count wraps.
    b.U8(1).U8((uint8)aCommands.size());
    for (const std::string& c : aCommands) b.Str(c);
    return b;
}

class GameFileTest : public GameTest
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name into this array, so it must be writable and not a string
        // literal.
        char aTemplate[] = "/tmp/qelgamefileXXXXXX";
        sRoot = mkdtemp(aTemplate);
        mkdir((sRoot + "/Games").c_str(), 0755);
        GameTest::SetUp();
        // Needs the kernel that GameTest::SetUp starts, while the directories above need nothing
        // from it.
        Kernel::GetInstance()->SetWorkPath(String(sRoot.c_str()));
        // The kernel's pack-name stack keeps the storage of its first use.
        Kernel::GetInstance()->PushPackName(String());
        Kernel::GetInstance()->PopPackName();
        // Comes last so that the storage kept by the pack-name stack belongs to the baseline and
        // is not held against the test.
        oMemory.Rebase();
    }
    void TearDown() override
    {
        GameTest::TearDown();
        // Both calls are made on each path and the unsuitable one simply fails. Directories must
        // be empty to go, so the files come before /Games and the root follows the loop. A test
        // that writes another name must add it here.
        for (const char* p : {"/Games/A.gam", "/Games/B.gam", "/Games/Main.gam", "/Games"})
        {
            unlink((sRoot + p).c_str());
            rmdir((sRoot + p).c_str());
        }
        rmdir(sRoot.c_str());
    }
    void Write(const char* pName, const std::string& sBytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a Load that follows. An existing file is replaced.
        std::ofstream(sRoot + "/Games/" + pName + ".gam", std::ios::binary) << sBytes;
    }
    std::string Read(const char* pName)
    {
        // A missing file reads as an empty string, so a comparison fails instead of the helper.
        std::ifstream f(sRoot + "/Games/" + pName + ".gam", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // A game named A read from the bytes; null when the load failed.
    Game* LoadA(const std::string& sBytes)
    {
        // Overwrites A.gam on each call, so a test that needs an earlier file must keep it under
        // another name. A game that is returned must be released by the caller.
        Write("A", sBytes);
        Game* p = NewGame();
        p->SetName("A");
        if (p->Load()) return p;
        p->Release();
        return nullptr;
    }

    std::string sRoot;
};

} // namespace

TEST_F(GameFileTest, EveryVersionLoadsItsRowsAndOptions)
{
    // Each version's own layout, built row by row as that version wrote it.
    struct Case
    {
        uint8 iVersion;
        std::string sMagic;
        uint32 iGameID;
        std::string sGeneral;
        uint8 iGeneral;
        uint32 iOptionCount; // option values in the file
        uint32 iResources;   // additional resource references kept
        uint32 iModels;
        uint32 iPlugins;
        uint32 iVariables;
        int iWarnings; // the newer-version warning
    } aCases[] = {
        {3, "NcP", 0, "", 0, 0, 0, 0, 0, 0, 0},       {5, "NcI", 0, "", 0, 0, 1, 0, 0, 0, 0},
        {7, "NcX", 0, "", 0, 0, 1, 1, 0, 0, 0},       {9, "NcX", 0, "", 0, 0, 1, 1, 0, 1, 0},
        {11, "NcX", 77, "", 0, 0, 1, 1, 0, 1, 0},     {12, "NcX", 77, "", 0, 13, 1, 1, 0, 1, 0},
        {13, "NcX", 77, "gen", 5, 13, 1, 1, 0, 1, 0}, {14, "NcX", 77, "gen", 5, 15, 1, 1, 0, 1, 0},
        {15, "NcX", 77, "gen", 5, 15, 1, 1, 1, 1, 0}, {16, "NcP", 77, "gen", 5, 15, 1, 1, 1, 1, 0},
        {17, "NcX", 77, "gen", 5, 15, 1, 1, 1, 1, 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE("version " + std::to_string(c.iVersion));
        const uint8 v = c.iVersion;
        Bytes b;
        b.Str(c.sMagic).U8(v);
        // This block is built once and placed by version: right after the version byte from 16 on,
        // and between the edition section and the plugin references before that. Versions up to 10
        // have none of it.
        Bytes oGeneral;
        if (v > 10) oGeneral.U32(c.iGameID);
        if (v > 12) oGeneral.Str(c.sGeneral).U8(c.iGeneral);
        if (v > 15) b.s += oGeneral.s;
        // From version 8 on the AI models are a counted list; before that a single name stands
        // there without a count. None of the names matches a model, so the game ends up with none.
        if (v > 7)
            b.U32(2).Str("").Str("NoSuchBrain");
        else
            b.Str("NoSuchBrain");
        if (v <= 3) b.Str("discarded");
        if (v > 2) b.Str("").Str("");
        // One scene with an empty name, which accounts for the single scene warning expected in
        // each version. From version 10 on a further number follows the scene's name.
        b.U32(1).Str("");
        if (v > 9) b.U32(1);
        // Two references of which one is kept: the empty name is dropped with a warning, so
        // iResources is 1 from version 5 on. The plugin list further down works the same way.
        if (v > 4) b.U32(2).U8(Resource::kTypeTexture).Str("Sky").U8(Resource::kTypeTexture).Str("");
        if (v > 6) b.U32(1).Str("Crate");
        // 0x40400000 is 3.0 as an IEEE single: the exponent field 128 gives a factor of 2 and the
        // fraction 1.5.
        if (v > 8) b.Section(Bytes().U32(1).Str("score").U8(AIVariable::kTypeNumber).U32(0x40400000));
        if (v > 11) b.Section(OptionsSection(c.iOptionCount));
        if (v > 5) b.Section(Edition({"test one"}));
        if (v <= 15) b.s += oGeneral.s;
        if (v > 14) b.Section(Bytes().U32(2).Str("Gauge").Str(""));

        GameLog oLog;
        Game* pGame = LoadA(b.s);
        ASSERT_NE(nullptr, pGame);
        EXPECT_EQ(c.sMagic == "NcP" ? 1 : c.sMagic == "NcI" ? 2 : 3, pGame->GetFileFormatKind());
        EXPECT_EQ(c.iGameID, pGame->GetGameID());
        EXPECT_STREQ(c.sGeneral.c_str(), pGame->GetGeneralOptionsString().GetBuffer());
        EXPECT_EQ(c.iGeneral, pGame->GetGeneralOptionsByte());
        EXPECT_EQ(0u, pGame->GetDefaultPlayerAIModelCount()) << "names without a model are skipped";
        EXPECT_EQ(c.iResources, pGame->GetAdditionalResourceReferenceCount());
        EXPECT_EQ(c.iModels, pGame->GetAdditionalObjectModelReferenceCount());
        EXPECT_EQ(c.iPlugins, pGame->GetNativePluginReferenceCount());
        EXPECT_EQ(c.iVariables, pGame->GetInitialEnvironmentVariables().GetCount());
        if (c.iVariables)
        {
            AIVariable* pScore = pGame->GetInitialEnvironmentVariables().Get(String("score"));
            ASSERT_NE(nullptr, pScore);
            EXPECT_FLOAT_EQ(3.0f, pScore->GetNumberValue());
        }
        // Present options carry their file value; the others their default.
        EXPECT_EQ(c.iOptionCount ? 2u : 0u, pGame->GetOption(12));
        EXPECT_EQ(c.iOptionCount ? 119u : 0u, pGame->GetOption(19));
        // Option 24 is the 15th value in the file, so versions 12 and 13 with their 13 values
        // leave it at 0.
        EXPECT_EQ(c.iOptionCount > 13 ? 124u : 0u, pGame->GetOption(24));
        EXPECT_EQ(1, oLog.CountContaining("Invalid Scene reference, discarding it"));
        EXPECT_EQ(v > 4 ? 1 : 0, oLog.CountContaining("Invalid file reference, discarding it"));
        EXPECT_EQ(v > 14 ? 1 : 0, oLog.CountContaining("Invalid native plugin reference, discarding it"));
        // Version 17 is one past the version Save writes. It still loads in full and differs just
        // by this warning.
        EXPECT_EQ(c.iWarnings, oLog.CountContaining("which has been saved in a more recent format..."));
        EXPECT_EQ(1, oLog.CountContaining("Loaded game 'A' (memory used: "));
        EXPECT_FALSE(pGame->IsModified());
        pGame->Release();
    }
}

TEST_F(GameFileTest, RefusalsNameTheCause)
{
    GameLog oLog;
    Game* pGame = NewGame();
    // The game has no name yet, so Load and Save are refused before a path can be formed.
    EXPECT_FALSE(pGame->Load());
    EXPECT_EQ(1, oLog.Count("W3 Trying to load a game file an empty file name"));
    EXPECT_FALSE(pGame->Save());
    EXPECT_EQ(1, oLog.Count("W3 Trying to save a Game file an empty file name"));
    pGame->SetName("Missing");
    EXPECT_FALSE(pGame->Load());
    EXPECT_EQ(1, oLog.Count("W3 Cannot open " + sRoot + "/Games/Missing.gam"));
    pGame->Release();

    // Right length, wrong last letter: the content of the magic word is what gets rejected here,
    // and the message names the full path.
    EXPECT_EQ(nullptr, LoadA(Bytes().Str("NcQ").U8(16).s));
    EXPECT_EQ(1,
              oLog.Count("W3 Trying to load game file '" + sRoot + "/Games/A.gam' with a bad magic number"));
}

TEST_F(GameFileTest, SavedAtTheCurrentVersionReadsBackToTheSameBytes)
{
    Game* pGame = NewGame();
    pGame->SetName("A");
    pGame->SetGeneralOptions(String("general"), 9);
    pGame->AddAdditionalResourceReference(Resource::kTypeTexture, String("Sky"));
    pGame->AddAdditionalObjectModelReference(String("Crate"));
    pGame->AddNativePluginReference(String("Gauge"));
    pGame->AddPlayerInitialEnvironmentVariable(String("name"))->SetStringValue(String("Ann"));
    pGame->AddPlayerInitialEnvironmentVariable(String("lives"))->SetNumberValue(3.0f);
    pGame->SetOption(12, 3, true);
    pGame->SetOption(24, 7, true);
    ASSERT_TRUE(pGame->Save());
    EXPECT_FALSE(pGame->IsModified());
    const std::string sFirst = Read("A");
    // A length of 3, the letters NcX and version 16 (0x10). The explicit 8 is needed because the
    // literal holds zero bytes, at the first of which a plain conversion would stop.
    EXPECT_EQ(std::string("\x03\0\0\0NcX\x10", 8), sFirst.substr(0, 8));

    // The copy gets its own name so that its save does not overwrite the bytes it is compared
    // with. A field that Load drops or Save writes differently shows up in the comparison.
    Write("B", sFirst);
    Game* pCopy = NewGame();
    pCopy->SetName("B");
    ASSERT_TRUE(pCopy->Load());
    EXPECT_EQ(3u, pCopy->GetOption(12));
    ASSERT_TRUE(pCopy->Save());
    EXPECT_EQ(sFirst, Read("B"));
    pCopy->Release();
    pGame->Release();
}

TEST_F(GameFileTest, CountsBeyondTheDataAndCutFilesFailCleanly)
{
    // A count that claims more entries than the bytes left can hold.
    const struct
    {
        const char* pWhat;
        std::string sBytes;
    } aCases[] = {
        {"AI model", Bytes().Str("NcX").U8(16).U32(0).Str("").U8(0).U32(0x7FFFFFFF).s},
        {"scene", Bytes().Str("NcX").U8(16).U32(0).Str("").U8(0).U32(0).Str("").Str("").U32(1000000).s},
        {"native plugin", Bytes()
                              .Str("NcX")
                              .U8(15)
                              .U32(0)
                              .Str("")
                              .Str("")
                              .U32(0)
                              .U32(0)
                              .U32(0)
                              .Section(Bytes().U32(0))
                              .Section(OptionsSection(15))
                              .Section(Edition({}))
                              .U32(0)
                              .Str("")
                              .U8(0)
                              .Section(Bytes().U32(50))
                              .s},
    };
    for (const auto& c : aCases)
    {
        GameLog oLog;
        EXPECT_EQ(nullptr, LoadA(c.sBytes)) << c.pWhat;
        // The message names the count that was refused, which shows that the load failed at the
        // intended place and not at an earlier field.
        EXPECT_EQ(1, oLog.CountContaining(std::string(c.pWhat) + " count")) << c.pWhat;
    }

    // Every cut of a full file loads or fails, never reading past the end.
    Game* pGame = NewGame();
    pGame->SetName("B");
    pGame->AddAdditionalResourceReference(Resource::kTypeTexture, String("Sky"));
    pGame->AddNativePluginReference(String("Gauge"));
    pGame->AddPlayerInitialEnvironmentVariable(String("name"))->SetStringValue(String("Ann"));
    // Saved as B because LoadA rewrites A.gam for each cut below.
    ASSERT_TRUE(pGame->Save());
    pGame->Release();
    const std::string sFull = Read("B");
    GameLog oQuiet;
    // Starts with an empty file and ends one byte short of the full one. Neither outcome is
    // asserted for a cut; the loop checks that loading survives it and that a game it does return
    // can be released.
    for (size_t n = 0; n < sFull.size(); n++)
    {
        if (Game* p = LoadA(sFull.substr(0, n))) p->Release();
    }
}

TEST_F(GameFileTest, TheEditionSectionIsReadInsideItsBounds)
{
    // A file of the version whose edition section holds the given body; the
    // blocks around it carry a game identifier and a plug-in reference.
    auto File = [](uint8 v, const Bytes& oEdition)
    {
        Bytes b;
        b.Str("NcX").U8(v);
        Bytes oGeneral;
        if (v > 10) oGeneral.U32(77);
        if (v > 12) oGeneral.Str("gen").U8(5);
        if (v > 15) b.s += oGeneral.s;
        if (v > 7)
            b.U32(0);
        else
            b.Str("");
        if (v <= 3) b.Str("");
        if (v > 2) b.Str("").Str("");
        // No scenes, and so none of the numbers that follow a scene's name from version 10 on.
        b.U32(0);
        // Written without a version check, although the references exist just from version 5 on,
        // so v must be at least 5, as it is in the cases below.
        b.U32(1).U8(Resource::kTypeTexture).Str("Sky");
        if (v > 6) b.U32(0);
        if (v > 8) b.Section(Bytes().U32(0));
        if (v > 11) b.Section(OptionsSection(v > 13 ? 15 : 13));
        if (v > 5) b.Section(oEdition);
        if (v <= 15) b.s += oGeneral.s;
        if (v > 14) b.Section(Bytes().U32(1).Str("Gauge"));
        return b.s;
    };
    const struct
    {
        const char* pWhat;
        uint8 iVersion;
        Bytes oEdition;
        std::vector<std::string> aCommands;
    } aCases[] = {
        {"no section", 5, Bytes(), {}},
        {"empty list", 6, Edition({}), {}},
        {"empty list", 15, Edition({}), {}},
        {"empty section", 16, Bytes(), {}},
        {"version only", 16, Bytes().U8(1), {}},
        {"any version", 16, Bytes().U8(9).U8(1).Str("x"), {"x"}},
        {"bytes after the last command", 15, Bytes(Edition({"a", "b"})).U32(0xFFFF).Str("junk"), {"a", "b"}},
        {"three promised, one present", 16, Bytes().U8(1).U8(3).Str("one"), {"one"}},
        {"three promised, one present", 15, Bytes().U8(1).U8(3).Str("one"), {"one"}},
        {"a command longer than the section", 16, Bytes().U8(1).U8(2).Str("one").U32(40).Str("t"), {"one"}},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(std::string(c.pWhat) + ", version " + std::to_string(c.iVersion));
        Game* pGame = LoadA(File(c.iVersion, c.oEdition));
        ASSERT_NE(nullptr, pGame);
        GameEditionData* pEdition = pGame->GetEditionData();
        // Expected for version 5 too, which has no edition section: a loaded game has an edition
        // record whether or not its file brought one.
        ASSERT_NE(nullptr, pEdition);
        // The commands that fit count, not the number promised. In the last case "one" is read,
        // then a length of 40 meets a single byte left in the section, and the list ends at one
        // command.
        ASSERT_EQ(c.aCommands.size(), pEdition->GetTestScriptCommandCount());
        for (size_t i = 0; i < c.aCommands.size(); i++)
            EXPECT_STREQ(c.aCommands[i].c_str(), pEdition->GetTestScriptCommandAt((uint32)i).GetBuffer());
        // These values prove that reading resumed at the end of the edition section. In version 15
        // the identifier, the general options and the plugin list all follow it; in version 16
        // just the plugin list does.
        EXPECT_EQ(c.iVersion > 10 ? 77u : 0u, pGame->GetGameID());
        EXPECT_STREQ(c.iVersion > 12 ? "gen" : "", pGame->GetGeneralOptionsString().GetBuffer());
        EXPECT_EQ(c.iVersion > 14 ? 1u : 0u, pGame->GetNativePluginReferenceCount());
        pGame->Release();
    }
}

TEST_F(GameFileTest, TheEditionSectionSavesEveryCommandAndNothingWithoutEditionData)
{
    Game* pGame = NewGame();
    pGame->SetName("A");
    GameEditionData* pEdition = pGame->GetEditionData();
    ASSERT_TRUE(pEdition->AddTestScriptCommand(String("spawn")));
    ASSERT_TRUE(pEdition->AddTestScriptCommand(String("go")));
    // Goes in at index 1, ahead of "go", so the saved order is spawn, wait, go.
    ASSERT_TRUE(pEdition->InsertTestScriptCommandAt(1, String("wait")));
    ASSERT_TRUE(pGame->Save());
    const std::string sSection = Bytes().Section(Edition({"spawn", "wait", "go"})).s;
    const std::string sFile = Read("A");
    // The edition section is followed by a plugin section of one zero count, and the two together
    // must be the tail of the file.
    const std::string sEnd = sSection + Bytes().Section(Bytes().U32(0)).s;
    // The sizes are unsigned, so a file shorter than the tail would wrap the subtraction below to
    // a huge offset.
    ASSERT_LT(sEnd.size(), sFile.size());
    EXPECT_EQ(sEnd, sFile.substr(sFile.size() - sEnd.size()));

    // The most commands the count byte can carry come back whole.
    for (int i = 3; i < 255; i++) ASSERT_TRUE(pEdition->AddTestScriptCommand(String(i)));
    // The loop added 252 commands to the first three, which makes 255. One more would not fit the
    // count byte, so adding and inserting are both refused and the list stays as it is.
    EXPECT_FALSE(pEdition->AddTestScriptCommand(String("one too many")));
    EXPECT_FALSE(pEdition->InsertTestScriptCommandAt(0, String("one too many")));
    ASSERT_EQ(255u, pEdition->GetTestScriptCommandCount());
    ASSERT_TRUE(pGame->Save());
    Write("B", Read("A"));
    Game* pCopy = NewGame();
    pCopy->SetName("B");
    ASSERT_TRUE(pCopy->Load());
    ASSERT_EQ(255u, pCopy->GetEditionData()->GetTestScriptCommandCount());
    EXPECT_STREQ("wait", pCopy->GetEditionData()->GetTestScriptCommandAt(1).GetBuffer());
    // Command i was added at index i, so the last slot holds "254"; a count or order that slipped
    // by one would show here.
    EXPECT_STREQ("254", pCopy->GetEditionData()->GetTestScriptCommandAt(254).GetBuffer());
    ASSERT_TRUE(pCopy->Save());
    EXPECT_EQ(Read("A").substr(4), Read("B").substr(4)) << "byte for byte past the name";
    pCopy->Release();

    // A new record replaces the old one; without one the section is empty.
    ASSERT_TRUE(pGame->CreateEditionData());
    EXPECT_EQ(0u, pGame->GetEditionData()->GetTestScriptCommandCount());
    EXPECT_EQ(pGame, pGame->GetEditionData()->GetGame());
    pGame->DestroyEditionData();
    EXPECT_EQ(nullptr, pGame->GetEditionData());
    ASSERT_TRUE(pGame->Save());
    // Without a record the edition section is a bare length of 0, not the two bytes that an empty
    // command list takes.
    const std::string sEmpty = Bytes().U32(0).Section(Bytes().U32(0)).s;
    EXPECT_EQ(sEmpty, Read("A").substr(Read("A").size() - sEmpty.size()));
    Write("B", Read("A"));
    pCopy = NewGame();
    pCopy->SetName("B");
    ASSERT_TRUE(pCopy->Load());
    EXPECT_EQ(0u, pCopy->GetEditionData()->GetTestScriptCommandCount());
    pCopy->Release();
    pGame->Release();
}

TEST_F(GameFileTest, FactoryListsEachGameOnceAndForgetsItWithItsLastReference)
{
    GameFactory* pFactory = Kernel::GetInstance()->GetGameFactory();
    Game* pSaved = NewGame();
    pSaved->SetName("Main");
    ASSERT_TRUE(pSaved->Save());
    // Released before the factory is asked, so that GetGame has to work from the saved file.
    pSaved->Release();

    GameLog oLog;
    Game* pGame = pFactory->GetGame(String("Main"));
    ASSERT_NE(nullptr, pGame);
    EXPECT_EQ(pGame, pFactory->GetGame(String("Main")));
    // Two successful GetGame calls make two references, so the factory's list adds none of its own
    // and the two releases at the end are the last ones.
    EXPECT_EQ(2, pGame->GetRefCount());
    EXPECT_EQ(1u, pFactory->GetGameCount());
    EXPECT_EQ(nullptr, pFactory->GetGame(String("Missing")));
    // A name whose file cannot be loaded must not leave an entry behind.
    EXPECT_EQ(1u, pFactory->GetGameCount());

    pFactory->DumpContent();
    EXPECT_EQ(1, oLog.Count("M0 Games (1) :"));
    EXPECT_EQ(1, oLog.Count("M0     -> 'Main' (2)"));
    EXPECT_TRUE(pFactory->RunAllGames());
    EXPECT_TRUE(pGame->IsRunning());
    pFactory->PauseAllGames();
    EXPECT_TRUE(pGame->IsPaused());
    pFactory->ResumeAllGames();
    pFactory->StopAllGames();
    EXPECT_FALSE(pGame->IsRunning());

    pGame->Release();
    pGame->Release();
    // The factory was not told to drop the game; the entry went with the last Release.
    EXPECT_EQ(0u, pFactory->GetGameCount());
    oLog.Clear();
    pFactory->DumpContent();
    EXPECT_EQ(1, oLog.Count("M0 Games (0) :"));
}
