// The game's start in the whole program (the game harness): a first start
// writes and saves the player's record, a stored record of each shape gives
// the model what the game reads from it, an unreadable record is left as it
// is, and the reset, resize and statistics events keep the record on disk.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "support/EndedProcess.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using QelTest::GameHarness;
using Torvane::EngineCore::Game;

namespace
{

// Start-up has run when the statistics it sets up are in the record.
bool StartAndSetUp(GameHarness& oGame)
{
    // If the program does not start, no event is sent and the caller's ASSERT_TRUE ends its test
    // here.
    if (!oGame.Start()) return false;
    oGame.SendEvent("MainAI", "onSetup");
    // The wait asks whether game_started is there, not what it holds: a new record has it at 0. It
    // looks at the record in memory, so callers that go on to read the file run a few more frames
    // first.
    return oGame.RunUntil([&] { return oGame.Environment("game_started") != nullptr; }, 10);
}

// Reads the file on disk, not the record in memory. A failed read is noted as a test failure but
// does not stop the test, so a caller then compares whatever was read, possibly an empty map.
std::map<std::string, std::string> StoredRecord(const GameHarness& oGame)
{
    std::vector<std::pair<std::string, std::string>> a;
    EXPECT_TRUE(oGame.ReadEnvironment("kpsave", a)) << "a readable record is stored";
    // A map puts the keys in order, so the comparisons do not depend on the order in which the
    // file holds them. A key stored twice would count once.
    return std::map<std::string, std::string>(a.begin(), a.end());
}

// The length check rejects an empty text, which all_of alone would accept. The cast is needed
// because isalnum is undefined for a negative char. Stored texts carry single quotes, so callers
// cut these off first.
bool IsIdentifier(const std::string& s)
{
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum((unsigned char)c); });
}

} // namespace

// Compares the whole stored record with an exact list, so a key added to or dropped from a new
// player's record fails here until the list follows. The model, the engine settings and the log
// are checked after it, in the same session.
TEST(GameFirstStart, WritesAndSavesTheNewPlayersRecordWithItsStatistics)
{
    GameHarness oGame;
    ASSERT_TRUE(StartAndSetUp(oGame));
    // StartAndSetUp returns as soon as the record in memory is filled; the checks below read the
    // file.
    oGame.RunFrames(2);

    // Every key of a new record, and nothing else.
    std::map<std::string, std::string> oExpected = {
        {"PlayerName", "'Player'"}, {"Credits", "125000"},     {"bSounds", "true"},       {"bMusics", "true"},
        {"bFlipScreen", "false"},   {"bFlipControls", "false"}, {"nTiltSens", "1"},        {"nGamesPlayed", "0"},
        {"nTotalTimePlayed", "0"},  {"nHighscoresViewed", "0"}, {"stage1", "0"},           {"stage2", "0"},
        {"stage3", "0"},            {"stage4", "0"},            {"resizeScreen", "false"}, {"showPause", "false"},
        {"openfeint", "false"},
    };
    // These 24 statistics join the 17 keys above, which makes 41 keys, and each starts at 0.
    for (const char* p : {"stage1_best", "stage1_average", "stage1_playtimes", "stage2_best", "stage2_average",
                          "stage2_playtimes", "stage3_best", "stage3_average", "stage3_playtimes", "stage4_best",
                          "stage4_average", "stage4_playtimes", "blitz_best", "blitz_average", "blitz_playtimes",
                          "shield_bought", "time_bought", "speed_bought", "game_started", "stage_reset",
                          "ingame_quit", "facebook", "twitter", "gamecenter"})
        oExpected[p] = "0";
    // The identifier is drawn at random, so it is taken out before the exact comparison and
    // checked by its form instead.
    std::map<std::string, std::string> oStored = StoredRecord(oGame);
    const std::string sIdentifier = oStored["uniqueID"];
    oStored.erase("uniqueID");
    EXPECT_EQ(oExpected, oStored);
    // If the key was missing, the lookup above gave an empty text, and substr(1) on that would
    // throw. The assertion ends the test before it comes to that; two characters are the least a
    // quoted text can have.
    ASSERT_GE(sIdentifier.size(), 2u);
    EXPECT_TRUE(IsIdentifier(sIdentifier.substr(1, sIdentifier.size() - 2))) << sIdentifier;
    // The file holds the text in single quotes and the model without them, so the quotes are added
    // before comparing.
    EXPECT_EQ(sIdentifier, "'" + oGame.Text("MainAI", "sUniqueID") + "'") << "the model keeps the identifier";

    // The model: the content's initial values where the record was new,
    // the balance and the menu's stage from onGameLoaded.
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nCenter"));
    EXPECT_EQ(125000.0f, oGame.Number("MainAI", "nCredits"));
    EXPECT_EQ(5.0f, oGame.Number("MainAI", "nStage"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bSoundOnOff"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bMusicOnOff"));
    EXPECT_EQ(1.0f, oGame.Number("MainAI", "nTiltSensitivity"));

    // The engine settings of start-up, and the ride's models held loaded.
    Game* pGame = oGame.GetGame();
    // The checks below go through this pointer, so a null one has to end the test.
    ASSERT_NE(nullptr, pGame);
    EXPECT_FLOAT_EQ(0.032f, pGame->GetMinFrameTime());
    EXPECT_EQ(1u, pGame->GetOption(23));
    EXPECT_EQ(0u, pGame->GetOption(1));
    EXPECT_EQ(0u, pGame->GetOption(12)) << "nothing flipped";
    EXPECT_EQ(35u, pGame->GetForcedObjectModelCount());
    EXPECT_EQ(0u, oGame.Log().Count('E')) << "a first start is no error";
}

// Each row is a record stored before the program starts; the checks read
// the model (M), the record in memory (E) or the file on disk after start
// (S), or the game's viewport rotation option (O).
TEST(GameSavedProgress, EachStoredRecordGivesTheModelWhatTheGameReadsFromIt)
{
    // One expectation about a started game: where to look, what to read there and the text it must
    // give.
    struct Check
    {
        // M, E or S as described above the test; any other letter is taken as O.
        char cWhere;
        // The name of a variable or key. For O it is the option's number in digits, as in "12",
        // which std::stoi turns back into a number.
        const char* pName;
        // Written as Describe and StoredValue write values: texts in single quotes, so '' is an
        // empty text, and nil for a key that is not there.
        const char* pExpected;
    };
    // A key that is stored as 0 or false is not the same as one that is missing. In the first
    // record stage1 is 0, so the classic best of 5000 is not taken and nHighScore is 0. In the
    // third stage1 is missing, so nHighScore becomes 3000 from classic, while stage1 and stage2
    // are both stored as 0, the old 800 included.
    const struct
    {
        const char* pWhat;
        // The type of each value matters as well as its key: numbers, booleans and texts are
        // stored as given here.
        std::vector<std::pair<std::string, GameHarness::Value>> aStored;
        // The refund adds up the prices of the items marked true: in the last record 1000 + 500 +
        // 250 gives 1750, and the flags and prices are cleared so that the next start does not pay
        // again. In the third record firstItem is false, so its price of 900 is cleared and the
        // balance stays at 4000.
        std::vector<Check> aChecks;
    } aRecords[] = {
        {"zeros and false kept, flips on, stage 1 best of 0 counts",
         {{"Credits", 0}, {"nTiltSens", 0}, {"bSounds", false}, {"bMusics", false}, {"bFlipScreen", true},
          {"classic", 5000}, {"stage1", 0}, {"stage2", 700}, {"calib", 0.25f}, {"nGamesPlayed", 7},
          {"bFlipControls", true}, {"uniqueID", "storedIdentifier"}, {"openfeint", true}, {"showPause", true},
          {"CUSTOMSONGS", 2}},
         {{'M', "nCredits", "0"},          {'E', "Credits", "0"},          {'M', "nTiltSensitivity", "0"},
          {'M', "bSoundOnOff", "false"},   {'M', "bMusicOnOff", "false"},  {'M', "bFlipScreen", "true"},
          {'O', "12", "2"},                {'M', "nHighScore", "0"},       {'S', "stage2", "700"},
          {'M', "nCenter", "0.25"},        {'M', "nPlayedGames", "7"},     {'M', "bFlipControls", "true"},
          {'M', "bFlipHandleness", "true"}, {'S', "uniqueID", "'storedIdentifier'"}, {'M', "sUniqueID", "''"},
          {'S', "openfeint", "false"},     {'S', "showPause", "false"}}},
        {"missing keys take their defaults",
         {{"PlayerName", "Ann"}},
         {{'M', "nCredits", "125000"},     {'S', "Credits", "125000"},    {'M', "nTiltSensitivity", "1"},
          {'M', "bSoundOnOff", "true"},    {'M', "bMusicOnOff", "true"},  {'M', "bFlipScreen", "false"},
          {'S', "bFlipScreen", "false"},   {'O', "12", "0"},              {'M', "nHighScore", "0"},
          {'S', "stage1", "0"},            {'S', "stage4", "0"},          {'M', "nCenter", "0"},
          {'M', "nPlayedGames", "0"},      {'M', "bFlipControls", "false"}, {'M', "bFlipHandleness", "false"},
          {'S', "PlayerName", "'Ann'"},    {'S', "bSounds", "nil"},       {'S', "nTotalTimePlayed", "nil"}}},
        {"false flips, the classic best without stage 1, a price without its item",
         {{"bFlipScreen", false}, {"bFlipControls", false}, {"classic", 3000}, {"stage2", 800}, {"Credits", 4000},
          {"firstItem", false}, {"Item1Value", 900}, {"nTiltSens", 3}},
         {{'M', "bFlipScreen", "false"},   {'S', "bFlipScreen", "false"},  {'M', "bFlipControls", "false"},
          {'M', "bFlipHandleness", "false"}, {'M', "nHighScore", "3000"}, {'S', "stage1", "0"},
          {'S', "stage2", "0"},            {'S', "Credits", "4000"},      {'S', "Item1Value", "0"},
          {'M', "nTiltSensitivity", "3"}}},
        {"items bought for a Blitz run that never started are refunded",
         {{"Credits", 1000}, {"firstItem", true}, {"Item1Value", 500}, {"Item1", "shield"}, {"SecondItem", true},
          {"Item2Value", 250}, {"ThirdItem", false}, {"Item3Value", 0}},
         {{'S', "Credits", "1750"},        {'M', "nCredits", "1750"},     {'S', "firstItem", "false"},
          {'S', "Item1Value", "0"},        {'S', "SecondItem", "false"},  {'S', "Item2Value", "0"},
          {'S', "ThirdItem", "false"},     {'S', "Item3Value", "0"}}},
    };
    for (const auto& r : aRecords)
    {
        SCOPED_TRACE(r.pWhat);
        // Each record gets its own harness, gone at the end of the pass, so nothing of one start
        // reaches the next.
        GameHarness oGame;
        // This has to come before the start, which is when the game reads the record.
        oGame.WriteEnvironment("kpsave", r.aStored);
        ASSERT_TRUE(StartAndSetUp(oGame));
        oGame.RunFrames(2);
        for (const Check& c : r.aChecks)
        {
            std::string sActual;
            if (c.cWhere == 'M')
                sActual = GameHarness::Describe(oGame.Variable("MainAI", c.pName));
            else if (c.cWhere == 'E')
                sActual = GameHarness::Describe(oGame.Environment(c.pName));
            else if (c.cWhere == 'S')
                sActual = oGame.StoredValue("kpsave", c.pName);
            else
                sActual = std::to_string(oGame.GetGame()->GetOption((uint32_t)std::stoi(c.pName)));
            // The right side is a std::string, so the texts themselves are compared, not pointers.
            EXPECT_EQ(c.pExpected, sActual) << c.cWhere << " " << c.pName;
        }
        // The first record brings its own identifier, which is kept although its 16 characters
        // would not pass IsIdentifier. The other records have none, so start-up must have made and
        // saved one of full length. A key still missing would read nil, and the "i" left after
        // cutting both ends fails the length check.
        const std::string sIdentifier = oGame.StoredValue("kpsave", "uniqueID");
        if (sIdentifier != "'storedIdentifier'")
        {
            EXPECT_TRUE(IsIdentifier(sIdentifier.substr(1, sIdentifier.size() - 2))) << "made: " << sIdentifier;
        }
        EXPECT_EQ(0u, oGame.Log().Count('E'));
    }
}

// A balance that is no number is the player's: the start-up refund of items
// bought for a run that never started leaves it, and the slots that hold the
// refund, as they are, and says why.
TEST(GameSavedProgress, AStartUpRefundLeavesABalanceThatIsNoNumberAsItIs)
{
    const struct
    {
        const char* pWhat;
        GameHarness::Value oBalance;
        // The balance is compared as text because a NaN is unequal even to itself, so comparing
        // numbers could not show that it was kept.
        const char* pStored;
    } aBalances[] = {
        {"a text", GameHarness::Value("lots"), "'lots'"},
        {"not a number", GameHarness::Value(NAN), "nan"},
    };
    for (const auto& b : aBalances)
    {
        SCOPED_TRACE(b.pWhat);
        GameHarness oGame;
        // One item of 500 waits for its refund, so start-up has a reason to touch the balance.
        oGame.WriteEnvironment("kpsave", {{"Credits", b.oBalance}, {"firstItem", true}, {"Item1Value", 500},
                                          {"Item1", "shield"}, {"uniqueID", "storedIdentifier"}});
        ASSERT_TRUE(StartAndSetUp(oGame));
        oGame.RunFrames(2);
        // Both copies are checked: the record in memory, which the session goes on with, and the
        // file, which the next start reads.
        EXPECT_EQ(b.pStored, GameHarness::Describe(oGame.Environment("Credits")));
        EXPECT_EQ(b.pStored, oGame.StoredValue("kpsave", "Credits"));
        // The flag and the price stay as they were, so the 500 owed are still on record and not
        // lost with the refund that could not be made.
        EXPECT_EQ("true", oGame.StoredValue("kpsave", "firstItem"));
        EXPECT_EQ("500", oGame.StoredValue("kpsave", "Item1Value"));
        EXPECT_TRUE(oGame.Log().HasPart('E', "\"Credits\" is not a number"));
    }
}

// An unreadable record must not cost the player the file: the session plays on defaults and
// neither the start nor the quit writes over it.
TEST(GameSavedProgress, AnUnreadableRecordIsKeptByteForByteThroughAStartAndAQuit)
{
    // A record's header (binary form, 64 bytes of content) over bytes that
    // do not unpack.
    const std::string sBytes = std::string("\x02\x40\x00\x00\x00", 5) + "not a packed record";
    GameHarness oGame;
    // The game has not started yet, and an ofstream does not create missing folders.
    std::filesystem::create_directories(oGame.DataFolder() + "/Saves");
    // Written in binary mode and by length, because the header holds zero bytes that would end a C
    // string. The stream is a temporary, so the file is complete and closed when this statement
    // ends, before the game starts.
    std::ofstream(oGame.SavePath("kpsave"), std::ios::binary).write(sBytes.data(), (std::streamsize)sBytes.size());
    ASSERT_TRUE(StartAndSetUp(oGame));
    oGame.RunFrames(5);

    // The session runs on the defaults of a new player.
    EXPECT_EQ("125000", GameHarness::Describe(oGame.Environment("Credits")));
    EXPECT_EQ("'Player'", GameHarness::Describe(oGame.Environment("PlayerName")));
    EXPECT_EQ(125000.0f, oGame.Number("MainAI", "nCredits"));
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nCenter"));
    EXPECT_TRUE(oGame.Log().Has('E', "The saved progress \"kpsave\" cannot be read: it is kept as it is, and this "
                                     "session runs on the default settings without saving over it"));
    // The file is compared after the quit, so that a save made on the way out would show as well.
    oGame.Stop();
    // Comparing std::string objects covers the zero bytes too.
    EXPECT_EQ(sBytes, QelTest::TempTree::ReadPath(oGame.SavePath("kpsave")));
}

// Saves cut short by a kill of the program leave their temporary files beside
// the record: the next start removes them, and only them.
TEST(GameSavedProgress, AStartRemovesTheTemporaryFilesOfSavesCutShort)
{
    // The names of the temporary files carry a process id. This one stands for a program that is
    // no longer running, as after a kill.
    const pid_t iGone = QelTest::EndedProcessId();
    ASSERT_GT(iGone, 0);

    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Credits", 4321}, {"uniqueID", "storedIdentifier"}});
    const std::string sRecord = oGame.SavePath("kpsave");
    const std::string sFolder = std::filesystem::path(sRecord).parent_path().string();
    // With process id 4242 the files would be kpsave.qvs.tmp4242.0, kpsave.qvs.tmp4242.1 and
    // kpsave.qvs.tmp4242.12; the last has a number of two digits.
    const std::string sTemporary = "kpsave.qvs.tmp" + std::to_string(iGone) + ".";
    for (const char* p : {"0", "1", "12"}) std::ofstream(sFolder + "/" + sTemporary + p) << "part of a save";
    // A file that has nothing to do with saves, which must still be there after the clean-up.
    std::ofstream(sFolder + "/notes.txt") << "the player's";

    ASSERT_TRUE(StartAndSetUp(oGame));
    oGame.RunFrames(2);
    std::vector<std::string> aLeft;
    for (const auto& e : std::filesystem::directory_iterator(sFolder)) aLeft.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared
    // with the list.
    std::sort(aLeft.begin(), aLeft.end());
    // The exact list also fails if the start leaves a new file of its own in the folder. The extra
    // parentheses keep the macro from splitting the braces at the comma.
    EXPECT_EQ((std::vector<std::string>{"kpsave.qvs", "notes.txt"}), aLeft);
    EXPECT_EQ("4321", oGame.StoredValue("kpsave", "Credits"));
    // The three are the files ending in 0, 1 and 12 written above.
    EXPECT_TRUE(oGame.Log().HasPart('M', "Removed 3 temporary files of interrupted saves of "));
}

// A reset puts the settings and the best results back to their starting values but leaves the
// balance and the identifier. The stored values differ from the starting ones, so a reset that did
// nothing would show.
TEST(GameSavedProgress, AResetIsSavedAtOnceAndKeepsTheRestOfTheRecord)
{
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"bSounds", false}, {"bMusics", false}, {"bFlipScreen", true},
                                      {"nTiltSens", 3}, {"stage1", 900}, {"stage3", 40}, {"distance", 75},
                                      {"Credits", 5000}, {"uniqueID", "storedIdentifier"}});
    ASSERT_TRUE(StartAndSetUp(oGame));
    oGame.SendEvent("MainAI", "onResetGame");
    oGame.RunFrames(2);
    // Quit before any other save: the reset is on disk all the same.
    oGame.Stop();
    // Read after the quit, so this is what the next start would find.
    std::map<std::string, std::string> oStored = StoredRecord(oGame);
    const std::map<std::string, std::string> oExpected = {
        {"bSounds", "true"}, {"bMusics", "true"}, {"bFlipScreen", "false"}, {"nTiltSens", "1"},
        {"stage1", "0"},     {"stage2", "0"},     {"stage3", "0"},          {"stage4", "0"},
        {"distance", "0"},   {"Credits", "5000"}, {"uniqueID", "'storedIdentifier'"}};
    // Just the listed keys are compared; the statistics that start-up added to the record are left
    // out. A listed key that is missing gives an empty text here and fails.
    for (const auto& [sKey, sValue] : oExpected) EXPECT_EQ(sValue, oStored[sKey]) << sKey;
}

// The balance in memory is made to differ from the one on disk, so that a save of the whole record
// can be told from a save of one key.
TEST(GameSavedProgress, AResizeSavesThatKeyAlone)
{
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Credits", 5000}, {"resizeScreen", false}, {"uniqueID", "storedIdentifier"}});
    ASSERT_TRUE(StartAndSetUp(oGame));
    // A change the game has not saved yet.
    Torvane::EngineCore::AIVariable oOne;
    oOne.SetNumberValue(1.0f);
    // Memory now holds 1 and the file still 5000.
    oGame.User()->SetEnvironmentVariable("Credits", oOne);
    oGame.SendEvent("MainAI", "onResizeScreen");
    oGame.RunFrames(2);
    EXPECT_EQ("true", oGame.StoredValue("kpsave", "resizeScreen"));
    // A save of the whole record would have written the 1.
    EXPECT_EQ("5000", oGame.StoredValue("kpsave", "Credits"));
    EXPECT_TRUE(oGame.Log().Has('M', "resize screen FOR iPHONE / iPAD "));
}

// Sends the writes one after another to one running game, so later rows build on what earlier ones
// left in the record and the model.
TEST(GameStatistics, WritesReplaceABestAndAddToCountsAndEverySave)
{
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"stage2_best", 90}, {"stage2_average", 100}, {"uniqueID", "storedIdentifier"}});
    ASSERT_TRUE(StartAndSetUp(oGame));
    const struct
    {
        // The record starts with a best of 90 and a stage2_average of 100. Writing 120 to the best
        // gives 120, while writing 30 to stage2_average gives 100 + 30 = 130. A key not set
        // before, total_gamesPlayed, is stored as 1, and an unknown key is not stored at all,
        // hence nil.
        const char* pKey;
        float fValue;
        const char* pStored;
        // What sLastStats reads after the write. Keys that name no stage or Blitz do not change
        // it: total_gamesPlayed still reads stage2 and unknownStatistic still blitz, so the order
        // of the rows matters.
        const char* pGroup;
    } aWrites[] = {
        {"stage2_best", 120, "120", "stage2"},   {"stage2_average", 30, "130", "stage2"},
        {"total_gamesPlayed", 1, "1", "stage2"}, {"blitz_playtimes", 1, "1", "blitz"},
        {"shield_bought", 2, "2", "blitz"},      {"unknownStatistic", 5, "nil", "blitz"},
    };
    for (const auto& w : aWrites)
    {
        oGame.SendEvent("MainAI", "onCollectData", {"write", w.pKey, w.fValue});
        oGame.RunFrames(2);
        // The file is read after each write, before the next is sent, so a write that waited for a
        // later save would fail.
        EXPECT_EQ(w.pStored, oGame.StoredValue("kpsave", w.pKey)) << w.pKey;
        EXPECT_EQ(w.pGroup, oGame.Text("MainAI", "sLastStats")) << w.pKey;
    }
    // "setup" fills only what is unset.
    oGame.SendEvent("MainAI", "onCollectData", {"setup"});
    oGame.RunFrames(2);
    // The best written above is still there, not put back to 0.
    EXPECT_EQ("120", oGame.StoredValue("kpsave", "stage2_best"));
    EXPECT_EQ("0", oGame.StoredValue("kpsave", "stage3_best"));
}

// The default song list of a start that finds no analysed song, in memory
// and in the songs folder where the song library reads it.
TEST(GameSongList, StartUpWritesTheBuiltInSongsUnlessThePlayerHasAnalysedSome)
{
    const std::string sMissing =
        GameHarness::MissingBindings({"xml.createFromString", "xml.getRootElement", "xml.getElementFirstChildWithName",
                                      "xml.appendElementChild", "xml.appendElementAttribute", "xml.send"});
    // GTEST_SKIP returns from the test, so nothing below runs while one of the named bindings is
    // missing.
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    const struct
    {
        const char* pWhat;
        std::vector<std::pair<std::string, GameHarness::Value>> aStored;
        // Whether start-up is expected to write the built-in list: it is not once CUSTOMSONGS
        // counts a song.
        bool bWritten;
    } aStarts[] = {
        {"a first start", {}, true},
        {"no analysed song", {{"CUSTOMSONGS", 0}, {"uniqueID", "storedIdentifier"}}, true},
        {"one analysed song", {{"CUSTOMSONGS", 1}, {"uniqueID", "storedIdentifier"}}, false},
    };
    for (const auto& s : aStarts)
    {
        SCOPED_TRACE(s.pWhat);
        GameHarness oGame;
        // For a first start no record may exist at all, so an empty one is not written either.
        if (!s.aStored.empty()) oGame.WriteEnvironment("kpsave", s.aStored);
        ASSERT_TRUE(StartAndSetUp(oGame));
        oGame.RunFrames(2);
        const std::string sFile = QelTest::TempTree::ReadPath(oGame.SongsFolder() + "/songs.xml");
        const std::string sList = oGame.Xml("MainAI", "SonglistXML");
        if (!s.bWritten)
        {
            // ReadPath gives this text for a file that does not exist.
            EXPECT_EQ("<missing>", sFile);
            // The space after SONG matters: it matches the opening tag of a row, but not the SONGS
            // element, which may well be there with no rows.
            EXPECT_EQ(std::string::npos, sList.find("SONG ")) << sList;
            continue;
        }
        // The file and the model's copy go through the same checks.
        for (const std::string& sText : {sFile, sList})
        {
            size_t iAt = sText.find("<SONGS>");
            ASSERT_NE(std::string::npos, iAt) << sText;
            // Scores are expected in the shape of the %g format, which turns to exponents from a
            // million on: 1110000 is 1.11e+06, while 890000 stays as it is.
            for (const char* pRow :
                 {"<SONG TITLE=\"NEON TUBE\" ARTIST=\"GLASS CIRCUIT\" FILE=\"neontube.xml\" SCORE=\"890000\"",
                  "<SONG TITLE=\"SIGNAL BLOOM\" ARTIST=\"GLASS CIRCUIT\" FILE=\"signalbloom.xml\" SCORE=\"830000\"",
                  "<SONG TITLE=\"LOW ORBIT\" ARTIST=\"GLASS CIRCUIT\" FILE=\"loworbit.xml\" SCORE=\"1.11e+06\"",
                  "<SONG TITLE=\"AFTERGLOW RUN\" ARTIST=\"GLASS CIRCUIT\" FILE=\"afterglowrun.xml\" SCORE=\"834000\"",
                  "<SONG TITLE=\"PRISM DRIVE\" ARTIST=\"GLASS CIRCUIT\" FILE=\"prismdrive.xml\" SCORE=\"1.28e+06\"",
                  "<SONG TITLE=\"NIGHT CURRENT\" ARTIST=\"MIRA VALE\" FILE=\"nightcurrent.xml\" SCORE=\"1.096e+06\""})
            {
                // The row's attributes in order, then its value: the tag may
                // close after a space.
                const size_t iRow = sText.find(pRow, iAt);
                // A missing row is reported without ending the test, and the search for the next
                // one goes on from the last row found.
                EXPECT_NE(std::string::npos, iRow) << "in order: " << pRow << "\n" << sText;
                if (iRow != std::string::npos)
                {
                    // Skips the space that may stand before the closing bracket. If nothing
                    // follows, the search gives npos, which min brings down to the text's length,
                    // so substr returns an empty text instead of throwing.
                    const size_t iValue = std::min(sText.find_first_not_of(" ", iRow + strlen(pRow)), sText.size());
                    EXPECT_EQ(">nil</SONG", sText.substr(iValue, 10)) << pRow << "\n" << sText;
                }
                // The next row is looked for from here on, so a row that stands earlier in the
                // text than its predecessor is not found.
                if (iRow != std::string::npos) iAt = iRow;
            }
        }
    }
}

// A start that needs an identifier draws 32 letters and digits of both
// cases; one that has the start of one keeps it and completes it.
TEST(GameIdentifier, StartUpDrawsTheMissingCharactersOfTheIdentifier)
{
    const std::string sMissing = GameHarness::MissingBindings({"math.random", "math.roundToNearestInteger"});
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    // One harness at a time.
    {
        GameHarness oGame;
        // A record without uniqueID, so start-up has an identifier to complete.
        oGame.WriteEnvironment("kpsave", {{"Credits", 10}});
        // Start alone, not StartAndSetUp: the partial identifier has to be in the model before
        // onSetup is sent.
        ASSERT_TRUE(oGame.Start());
        // 30 characters, so two are left to draw to reach 32.
        const std::string sStart = "abcdefghijABCDEFGHIJ0123456789";
        ASSERT_TRUE(oGame.SetVariable("MainAI", "sUniqueID", sStart.c_str()));
        oGame.SendEvent("MainAI", "onSetup");
        oGame.RunFrames(3);
        const std::string sIdentifier = oGame.Text("MainAI", "sUniqueID");
        EXPECT_EQ(32u, sIdentifier.size());
        EXPECT_EQ(sStart, sIdentifier.substr(0, sStart.size()));
        // The completed identifier is saved, not just held in the model.
        EXPECT_EQ("'" + sIdentifier + "'", oGame.StoredValue("kpsave", "uniqueID"));
    }

    // No record is written here, so the whole identifier is drawn.
    GameHarness oFresh;
    ASSERT_TRUE(StartAndSetUp(oFresh));
    const std::string sDrawn = oFresh.Text("MainAI", "sUniqueID");
    ASSERT_TRUE(IsIdentifier(sDrawn)) << sDrawn;
    // Counts the characters between the two given ones, both included. A random draw could by
    // chance lack a whole kind, but the harness's fixed seed gives the same draw on each run.
    const auto Count = [&](const char* pFrom, const char* pTo)
    { return std::count_if(sDrawn.begin(), sDrawn.end(), [&](char c) { return c >= *pFrom && c <= *pTo; }); };
    EXPECT_GT(Count("a", "z"), 0) << sDrawn;
    EXPECT_GT(Count("A", "Z"), 0) << sDrawn;
    EXPECT_GT(Count("0", "9"), 0) << sDrawn;
}
