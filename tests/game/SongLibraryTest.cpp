// The song library in the whole program (the game harness): the song list
// read from the songs folder, choosing a song from it, and the intake of a
// song the host has analysed, raised here as the host would raise it.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "MainAI/BuiltInSongs.h"
#include "game/MenuStart.h"
#include "game/RideSituation.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using QelTest::GameHarness;
using Torvane::EngineCore::HUDElement;

namespace
{

std::string MissingSongBindings()
{
    return GameHarness::MissingBindings({"hud.getComponent",
                                         "hud.newTemplateInstance",
                                         "hud.addListItem",
                                         "hud.setListItemTextAt",
                                         "hud.setListItemIconAt",
                                         "hud.removeListAllItems",
                                         "hud.getListColumnCount",
                                         "hud.addListColumn",
                                         "hud.selectListItemAt",
                                         "hud.getListSelectedItemAt",
                                         "hud.setLabelText",
                                         "xml.receive",
                                         "xml.getReceiveStatus",
                                         "xml.send",
                                         "xml.insertElementChildAt",
                                         "xml.getElementAttributeAt",
                                         "xml.getAttributeValue",
                                         "table.add",
                                         "table.getAt",
                                         "table.getSize",
                                         "string.decodeHTML",
                                         "string.upper",
                                         "string.replace",
                                         "string.format",
                                         "system.getHomeDirectory"});
}

void WriteFile(const std::string& sPath, const std::string& sText)
{
    std::filesystem::create_directories(std::filesystem::path(sPath).parent_path());
    std::ofstream(sPath, std::ios::binary) << sText;
}

std::string ReadFile(const std::string& sPath)
{
    return QelTest::TempTree::ReadPath(sPath);
}

// A songs file of n songs: "TITLE k", "ARTIST k", "songk.xml", SCORE 1000 k.
std::string SongList(int n)
{
    std::string s = "<rss><SONGS>";
    for (int k = 1; k <= n; k++)
    {
        const std::string i = std::to_string(k);
        s += "<SONG TITLE=\"TITLE " + i + "\" ARTIST=\"ARTIST " + i + "\" FILE=\"song" + i +
             ".xml\" SCORE=\"" + std::to_string(1000 * k) + "\">nil</SONG>";
    }
    return s + "</SONGS></rss>";
}

// An analysis of n steps, with its title, artist and path on the device.
std::string Analysis(int n, const char* pTitle, const char* pArtist)
{
    std::string s = "<AUDIO><STEPS>";
    for (int k = 0; k < n; k++)
        s += "<STEP TIME=\"" + std::to_string(k) + ".5\" SPEED=\"nil\" COLOR=\"BLUE\"/>";
    return s + "</STEPS><SONG><INFO TITLE=\"" + pTitle + "\" ARTIST=\"" + pArtist +
           "\" PATH=\"/device/music/track.mp3\" SEED=\"12345\"/></SONG></AUDIO>";
}

const auto StartInTheMainMenu = QelTest::StartInTheMainMenuWithTheIntroCut;

// The song menu open and its list read (the list holds its blank row and
// one row per song).
bool OpenSongMenu(GameHarness& oGame, size_t iSongs)
{
    oGame.SendEvent("MainAI", "onMusicMode", {true});
    return oGame.RunUntil(
        [&]
        {
            const HUDElement* p = oGame.Component("LevelMenu.SongList");
            return oGame.State("MainAI") == "SongMenu" && p && p->aListItems.GetCount() == iSongs + 1 &&
                   oGame.Number("MainAI", "nScrollFactor") != 0.0f;
        },
        30);
}

// A quick tap on row d of the song list.
void TapRow(GameHarness& oGame, unsigned d)
{
    HUDElement* p = oGame.Component("LevelMenu.SongList");
    ASSERT_NE(nullptr, p);
    p->ListSelectItemAt(d, true);
    oGame.SendEvent("MainAI", "onMouseButtonDown", {0, 0.0f, 0.9f, 0, 0, 0, 0, 0, 0});
    oGame.SendEvent("MainAI", "onMouseButtonUp", {0, 0.0f, 0.9f, 0, 0, 0, 0, 0, 0});
    oGame.RunFrames(3);
}

std::string Text(const GameHarness& oGame, const char* pTag)
{
    const HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

bool Logged(const GameHarness& oGame, const std::string& sPart)
{
    for (const QelTest::LogLine& o : oGame.Log().Lines())
        if (o.sText.find(sPart) != std::string::npos) return true;
    return false;
}

} // namespace

// The drag step follows the number of songs, and the target scroll stays
// between it and 100.
TEST(GameSongLibrary, TheListIsReadFromTheSongsFolderAndScrollsByItsLength)
{
    const std::string sMissing = MissingSongBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    const struct
    {
        int iSongs;
        float fScrollFactor;
    } aCases[] = {{8, 12.5f}, {16, 5.0f}, {40, 2.0f}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.iSongs);
        GameHarness oGame;
        oGame.WriteEnvironment("kpsave", {{"CUSTOMSONGS", c.iSongs}, {"uniqueID", "storedIdentifier"}});
        WriteFile(oGame.SongsFolder() + "/songs.xml", SongList(c.iSongs));
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        ASSERT_TRUE(OpenSongMenu(oGame, (size_t)c.iSongs));
        EXPECT_FLOAT_EQ(c.fScrollFactor, oGame.Number("MainAI", "nScrollFactor"));
        EXPECT_EQ("songmode", oGame.Text("MainAI", "sGameMode"));
        EXPECT_EQ(15.0f, oGame.Number("MainAI", "nMusicModeSFX"));
        const HUDElement* pList = oGame.Component("LevelMenu.SongList");
        ASSERT_NE(nullptr, pList);
        EXPECT_EQ(3u, pList->aListColumns.GetCount());
        EXPECT_EQ("", std::string(pList->aListItems[0].aTexts.GetCount()
                                      ? pList->aListItems[0].aTexts[0].GetBuffer()
                                      : ""));
        const auto& oRow = pList->aListItems[2];
        ASSERT_GE(oRow.aTexts.GetCount(), 2u);
        EXPECT_EQ("\n\t    ARTIST 2\n\t    TITLE 2", std::string(oRow.aTexts[1].GetBuffer()));
        ASSERT_GE(oRow.aIcons.GetCount(), 1u);
        EXPECT_NE(nullptr, oRow.aIcons[0]) << "the list icon";

        // The target scroll is held between the drag step and 100.
        oGame.SetVariable("MainAI", "nSonglistScroll", 150);
        oGame.RunFrames(1);
        EXPECT_EQ(100.0f, oGame.Number("MainAI", "nSonglistScroll"));
        oGame.SetVariable("MainAI", "nSonglistScroll", 0);
        oGame.RunFrames(1);
        EXPECT_FLOAT_EQ(c.fScrollFactor, oGame.Number("MainAI", "nSonglistScroll"));

        // Leaving and coming back reads the list anew, scores paired as
        // before.
        oGame.SendEvent("MainAI", "onMusicMode", {false});
        oGame.RunFrames(3);
        EXPECT_EQ("Idle", oGame.State("MainAI"));
        EXPECT_EQ(nullptr, oGame.Component("LevelMenu.Page"));
        ASSERT_TRUE(OpenSongMenu(oGame, (size_t)c.iSongs));
        TapRow(oGame, 3);
        EXPECT_EQ("song3.xml", oGame.Text("MainAI", "sSongModeLevel"));
        EXPECT_EQ(3000.0f, oGame.Number("MainAI", "songModeCurrentMaxScores"));
    }
}

// The built-in songs each set their stage; the player's best against the
// song's maximum lights the stars by the song's bands.
TEST(GameSongLibrary, ChoosingABuiltInSongSetsItsStageScoresAndStars)
{
    const std::string sMissing = MissingSongBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"uniqueID", "storedIdentifier"},
                                      {"neontube.xml", 150000.0f},
                                      {"loworbit.xml", 1110000.0f},
                                      {"afterglowrun.xml", 50000.0f},
                                      {"prismdrive.xml", 640000.0f},
                                      {"nightcurrent.xml", 274000.0f}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSongMenu(oGame, 6));
    const struct
    {
        const char* pFile;
        float fLevel;
        const char* pBest;
        const char* pYours;
        int iFilled;     // star10 .. star(10 + n - 1) shown
        int iFirstEmpty; // starEmpty(k) .. starEmpty5 shown, 6 for none
        const char* pArtist;
        const char* pTitle;
    } aSongs[] = {
        {"neontube.xml", 0, "0,890,000", "0,150,000", 2, 3, "GLASS CIRCUIT ", "NEON TUBE"},
        {"signalbloom.xml", 1, "0,830,000", "0,000,000", 0, 1, "GLASS CIRCUIT ", "SIGNAL BLOOM"},
        {"loworbit.xml", 2, "1,110,000", "1,110,000", 5, 3, "GLASS CIRCUIT ", "LOW ORBIT"},
        {"afterglowrun.xml", 3, "0,834,000", "0,050,000", 1, 2, "GLASS CIRCUIT ", "AFTERGLOW RUN"},
        {"prismdrive.xml", 7, "1,280,000", "0,640,000", 4, 3, "GLASS CIRCUIT ", "PRISM DRIVE"},
        {"nightcurrent.xml", 5, "1,096,000", "0,274,000", 3, 3, "MIRA VALE ", "NIGHT CURRENT"},
    };
    for (unsigned i = 0; i < 6; i++)
    {
        const auto& s = aSongs[i];
        SCOPED_TRACE(s.pFile);
        oGame.SetVariable("MainAI", "bTolvanlinnaSong", false);
        TapRow(oGame, i + 1);
        EXPECT_EQ(s.pFile, oGame.Text("MainAI", "sSongModeLevel"));
        EXPECT_EQ(s.fLevel, oGame.Number("MainAI", "nTargetLevel"));
        EXPECT_TRUE(oGame.Boolean("MainAI", "bTolvanlinnaSong"));
        EXPECT_TRUE(oGame.IsVisible("LevelMenu.PlayButton"));
        EXPECT_TRUE(Logged(oGame, "LEVEL " + std::to_string(i + 1)));
        EXPECT_EQ(s.pBest, Text(oGame, "LevelMenu.bestScore"));
        EXPECT_EQ(s.pYours, Text(oGame, "LevelMenu.yourScore"));
        EXPECT_EQ(s.pArtist, Text(oGame, "LevelMenu.artistTXT"));
        EXPECT_EQ(s.pTitle, Text(oGame, "LevelMenu.trackTxt"));
        for (int k = 0; k < 5; k++)
        {
            const std::string sFilled = "LevelMenu.star" + std::to_string(10 + k);
            const std::string sEmpty = "LevelMenu.starEmpty" + std::to_string(k + 1);
            EXPECT_EQ(k < s.iFilled, oGame.IsVisible(sFilled.c_str())) << sFilled;
            EXPECT_EQ(k + 1 >= s.iFirstEmpty, oGame.IsVisible(sEmpty.c_str())) << sEmpty;
        }
        EXPECT_EQ(-1, oGame.Component("LevelMenu.SongList")->ListGetSelectedItemAt(0)) << "deselected";
    }
    // The last song's quarter and sixteenth of its maximum.
    EXPECT_EQ("0,274,000", Text(oGame, "LevelMenu.mediumScore"));
    EXPECT_EQ("0,068,500", Text(oGame, "LevelMenu.lowScore"));
}

// The host's intake of a fourth song: its analysis and the songs file are
// written in the songs folder, the song is listed first with 2000 points a
// step, and it costs 5000 credits. Chosen, it is read from the songs folder,
// and its ride loads its steps from there.
TEST(GameSongLibrary, AnAnalysedSongIsTakenIntoTheSongsFolderAndCanBeChosen)
{
    const std::string sMissing = MissingSongBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave",
                           {{"CUSTOMSONGS", 3}, {"Credits", 125000.0f}, {"uniqueID", "storedIdentifier"}});
    WriteFile(oGame.SongsFolder() + "/songs.xml", SongList(3));
    WriteFile(oGame.SongsFolder() + "/temp.xml", Analysis(445, "NEW SONG", "NEW &amp; BAND"));
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSongMenu(oGame, 3));
    oGame.SendEvent("MainAI", "SongAnalyzed");
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.StoredValue("kpsave", "CUSTOMSONGS") == "4"; }, 30));
    oGame.RunFrames(10);

    const std::string sList = ReadFile(oGame.SongsFolder() + "/songs.xml");
    const size_t iFirst = sList.find("<SONG ");
    ASSERT_NE(std::string::npos, iFirst) << sList;
    EXPECT_EQ(
        iFirst,
        sList.find("<SONG TITLE=\"NEW SONG\" ARTIST=\"NEW &amp; BAND\" FILE=\"song4.xml\" SCORE=\"890000\""))
        << sList;
    EXPECT_NE(std::string::npos, sList.find("FILE=\"song3.xml\"")) << "the other songs stay";
    const std::string sSong = ReadFile(oGame.SongsFolder() + "/song4.xml");
    EXPECT_NE("<missing>", sSong);
    EXPECT_NE(std::string::npos, sSong.find("PATH=\"/device/music/track.mp3\""));
    EXPECT_EQ("120000", oGame.StoredValue("kpsave", "Credits"));

    // The list is read again with the new song first.
    ASSERT_TRUE(oGame.RunUntil(
        [&] { return oGame.Component("LevelMenu.SongList")->aListItems.GetCount() == 5; }, 20));
    TapRow(oGame, 1);
    EXPECT_EQ("song4.xml", oGame.Text("MainAI", "sSongModeLevel"));
    EXPECT_EQ(890000.0f, oGame.Number("MainAI", "songModeCurrentMaxScores"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bTolvanlinnaSong"));
    const float fLevel = oGame.Number("MainAI", "nTargetLevel");
    EXPECT_TRUE(fLevel == 0.0f || fLevel == 1.0f || fLevel == 2.0f || fLevel == 3.0f) << fLevel;
    EXPECT_FALSE(oGame.IsVisible("LevelMenu.PlayButton")) << "waits for the host";
    EXPECT_EQ("NEW & BAND ", Text(oGame, "LevelMenu.artistTXT"));
    // Its own analysis, read from the songs folder, gives the device path.
    ASSERT_TRUE(oGame.RunUntil([&] { return Logged(oGame, "TITLETValue /device/music/track.mp3"); }, 20));
    oGame.SendEvent("MainAI", "CheckIsSongValid");
    oGame.RunFrames(3);
    EXPECT_TRUE(oGame.IsVisible("LevelMenu.PlayButton"));
    oGame.SendEvent("MainAI", "SongNotFound");
    oGame.RunFrames(3);
    EXPECT_TRUE(oGame.IsVisible("LevelMenu.SongNotFound"));

    // Found after all and played: the ride loads the song's own analysis.
    oGame.SendEvent("MainAI", "CheckIsSongValid");
    oGame.RunFrames(3);
    auto Loads = [&]
    {
        size_t n = 0;
        for (const std::string& s : oGame.StateChanges("MainAI")) n += s == "LoadLevel";
        return n;
    };
    const size_t iLoads = Loads();
    ASSERT_TRUE(oGame.Hud()->CallActionWithTag("LevelMenu.Play"));
    ASSERT_TRUE(oGame.RunUntil([&] { return Loads() > iLoads && oGame.State("MainAI") != "LoadLevel"; }, 1800))
        << "the song's ride never loaded";
    EXPECT_EQ("songmode", oGame.Text("MainAI", "sGameMode"));
    EXPECT_EQ("NEW SONG", oGame.Text("MainAI", "sSongTitle"));
    QelTest::Ride::InMain(oGame,
                          [](MainAI& ai)
                          {
                              EXPECT_EQ(445.0f, QelX::table.getSize(ai.tAudioTimeTable()).GetNumberValue());
                              EXPECT_EQ("BLUE", std::string(QelX::table.getAt(ai.aClassicModel(), 444)
                                                                .GetStringValue()));
                          });
}

// An intake that cannot be done leaves every file and value as it was, and
// the log says why.
TEST(GameSongLibrary, AnIntakeThatCannotBeDoneChangesNothing)
{
    const std::string sMissing = MissingSongBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    const std::string sGoodList = SongList(3);
    const std::string sGoodSong = Analysis(10, "NEW SONG", "BAND");
    const struct
    {
        const char* pWhat;
        std::string sList;
        std::string sTemp; // "" leaves no temp.xml
        float fCredits;
        bool bSongFileBlocked;
        const char* pWhy;
    } aCases[] = {
        {"a malformed songs file", "<rss><SONGS><SONG TITLE=\"A\"", sGoodSong, 125000, false,
         "songs.xml does not parse"},
        {"a malformed analysis", sGoodList, "<AUDIO><STEPS><STEP></AUDIO>", 125000, false,
         "temp.xml does not parse"},
        {"no analysis", sGoodList, "", 125000, false, "not taken in: temp.xml"},
        {"too few credits", sGoodList, sGoodSong, 4999, false, "the credits do not pay for it"},
        {"the song's file cannot be written", sGoodList, sGoodSong, 125000, true,
         "song4.xml cannot be written"},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        GameHarness oGame;
        oGame.WriteEnvironment(
            "kpsave", {{"CUSTOMSONGS", 3}, {"Credits", c.fCredits}, {"uniqueID", "storedIdentifier"}});
        const std::string sFolder = oGame.SongsFolder();
        WriteFile(sFolder + "/songs.xml", c.sList);
        if (!c.sTemp.empty()) WriteFile(sFolder + "/temp.xml", c.sTemp);
        if (c.bSongFileBlocked) std::filesystem::create_directories(sFolder + "/song4.xml/blocked");
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        oGame.SendEvent("MainAI", "onMusicMode", {true});
        oGame.RunFrames(10);
        oGame.SendEvent("MainAI", "SongAnalyzed");
        oGame.RunFrames(20);
        EXPECT_EQ(c.sList, ReadFile(sFolder + "/songs.xml"));
        if (!c.sTemp.empty())
        {
            EXPECT_EQ(c.sTemp, ReadFile(sFolder + "/temp.xml"));
        }
        if (!c.bSongFileBlocked)
        {
            EXPECT_EQ("<missing>", ReadFile(sFolder + "/song4.xml"));
        }
        EXPECT_EQ("3", oGame.StoredValue("kpsave", "CUSTOMSONGS"));
        char aCredits[32];
        std::snprintf(aCredits, sizeof(aCredits), "%g", c.fCredits);
        EXPECT_EQ(aCredits, oGame.StoredValue("kpsave", "Credits"));
        std::string sErrors;
        for (const std::string& e : oGame.Log().Texts('E')) sErrors += e + "\n";
        for (const std::string& e : oGame.Log().Texts('W')) sErrors += e + "\n";
        EXPECT_TRUE(Logged(oGame, c.pWhy)) << "the log says why:\n" << sErrors;
        EXPECT_EQ(c.fCredits < 5000.0f, oGame.IsVisible("LevelMenu.NoEnoughCoins"));
    }
}

// A FILE that names a place outside the songs folder is never opened: its
// row is left out, and a path asked for by name is refused.
TEST(GameSongLibrary, AFileNameOutsideTheSongsFolderIsRefused)
{
    const std::string sMissing = MissingSongBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"CUSTOMSONGS", 3}, {"uniqueID", "storedIdentifier"}});
    WriteFile(oGame.SongsFolder() + "/songs.xml",
              "<rss><SONGS>"
              "<SONG TITLE=\"UP\" ARTIST=\"A\" FILE=\"../kpsave\" SCORE=\"1\">nil</SONG>"
              "<SONG TITLE=\"SUB\" ARTIST=\"A\" FILE=\"sub/x.xml\" SCORE=\"1\">nil</SONG>"
              "<SONG TITLE=\"OK\" ARTIST=\"A\" FILE=\"song1.xml\" SCORE=\"1\">nil</SONG>"
              "</SONGS></rss>");
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSongMenu(oGame, 1));
    TapRow(oGame, 1);
    EXPECT_EQ("song1.xml", oGame.Text("MainAI", "sSongModeLevel"));
    EXPECT_TRUE(Logged(oGame, "\"../kpsave\" is not a plain name"));
    EXPECT_TRUE(Logged(oGame, "\"sub/x.xml\" is not a plain name"));
    oGame.SendEvent("MainAI", "GetSongPath", {0, "../../etc/passwd"});
    oGame.RunFrames(3);
    EXPECT_TRUE(Logged(oGame, "GetSongPath : \"../../etc/passwd\" is not a plain name"));
}

// The sound-effect button cycles the set 16, 17, 15 with its picture.
TEST(GameSongLibrary, TheSoundEffectButtonCyclesThreeSets)
{
    const std::string sMissing = MissingSongBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSongMenu(oGame, 6));
    const struct
    {
        float fSet, u;
    } aPresses[] = {{16, 0.38f}, {17, 0.585f}, {15, 0.8f}, {16, 0.38f}};
    for (const auto& p : aPresses)
    {
        oGame.SendEvent("MainAI", "onMusicSFX");
        oGame.RunFrames(3);
        EXPECT_EQ(p.fSet, oGame.Number("MainAI", "nMusicModeSFX"));
        ASSERT_NE(nullptr, oGame.Component("LevelMenu.SoundFX"));
        EXPECT_FLOAT_EQ(p.u, oGame.Component("LevelMenu.SoundFX")->vBackgroundImageUVOffset.x);
    }
    // The details page's back button closes the page; "1" gives it back to
    // the menu.
    TapRow(oGame, 1);
    EXPECT_EQ(oGame.Action("LevelMenu.HideInfoPage"),
              oGame.Component("LevelMenu.BackToLevelButton1")->pPrimaryAction);
    oGame.SendEvent("MainAI", "onMusicMode", {1});
    oGame.RunFrames(3);
    EXPECT_EQ(oGame.Action("LevelMenu.BackToMenu"),
              oGame.Component("LevelMenu.BackToLevelButton1")->pPrimaryAction);
}

// Real taps on the first song's row (mouse events at its place on the
// screen), from the SONGS button on: a quick tap in the first frames after
// the rows come (while the page fades in) or later, and a tap held over many
// frames (as a quick tap is when the list's first frames are slow), each
// chooses the song and shows its page with PLAY; the row does not stay
// selected, so a second tap chooses it again.
TEST(GameSongLibrary, ATapOnASongsRowAtAnyMomentShowsItsPage)
{
    const std::string sMissing = MissingSongBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    struct Case
    {
        int iFramesAfterTheRows;
        int iFramesHeld;
    };
    const Case aCases[] = {{0, 2}, {0, 12}, {4, 3}, {30, 12}};
    const int kRowX = 250, kRowY = 275;
    for (const Case& o : aCases)
    {
        SCOPED_TRACE("tapped " + std::to_string(o.iFramesAfterTheRows) + " frames after the rows came, held " +
                     std::to_string(o.iFramesHeld));
        GameHarness oGame;
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        oGame.RunFrames(30);
        oGame.MousePress(307, 399);
        oGame.RunFrames(2);
        oGame.MouseRelease(307, 399);
        ASSERT_TRUE(oGame.RunUntil(
            [&]
            {
                const HUDElement* p = oGame.Component("LevelMenu.SongList");
                return p && p->aListItems.GetCount() == 7;
            },
            30));
        oGame.RunFrames(o.iFramesAfterTheRows);
        for (int iTap = 0; iTap < 2; iTap++)
        {
            SCOPED_TRACE(iTap == 0 ? "first tap" : "second tap");
            oGame.SetVariable("MainAI", "sSongModeLevel", "");
            oGame.MousePress(kRowX, kRowY);
            oGame.RunFrames(o.iFramesHeld);
            oGame.MouseRelease(kRowX, kRowY);
            oGame.RunFrames(15);
            const HUDElement* p = oGame.Component("LevelMenu.SongList");
            ASSERT_NE(nullptr, p);
            EXPECT_EQ("neontube.xml", oGame.Text("MainAI", "sSongModeLevel"));
            EXPECT_TRUE(oGame.IsVisible("LevelMenu.InfoPage"));
            EXPECT_TRUE(oGame.IsVisible("LevelMenu.PlayButton"));
            EXPECT_EQ(-1, p->ListGetSelectedItemAt(0)) << "the row is drawn as it was";
        }
    }
}

// Every built-in song, as a player plays it: a tap on its row shows its page,
// a tap on PLAY starts its ride, and the ride, left alone, goes on to the
// level's end: the stage is cleared, and the game over follows a second
// later, the ride's only end.
TEST(GameSongRides, EveryBuiltInSongIsRiddenFromATapOnItsRowToItsLevelEnd)
{
    const std::string sMissing = MissingSongBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    // The songs last up to three and a half minutes; the loading and the
    // intro come before. Frames of a fifteenth of a second keep the six rides
    // short enough.
    const int kFramesPerSecond = 15;
    GameHarness::Options oOptions;
    oOptions.fFrameTime = 1.0f / kFramesPerSecond;
    // The stage preloads on the file thread: its frames wait for it, so that
    // a loaded machine spends no more of the ride's frames on the loading.
    oOptions.bWaitForFileThread = true;
    const int kRideBound = 300 * kFramesPerSecond;
    const int kPlayX = 788, kPlayY = 618;
    const unsigned iSongs = (unsigned)(sizeof(kBuiltInSongs) / sizeof(kBuiltInSongs[0]));
    for (unsigned i = 0; i < iSongs; i++)
    {
        const BuiltInSong& s = kBuiltInSongs[i];
        SCOPED_TRACE(s.pTitle);
        GameHarness oGame;
        ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame, oOptions));
        ASSERT_TRUE(OpenSongMenu(oGame, iSongs));
        TapRow(oGame, i + 1);
        ASSERT_EQ(s.pFile, oGame.Text("MainAI", "sSongModeLevel"));
        ASSERT_TRUE(oGame.IsVisible("LevelMenu.PlayButton"));
        oGame.ClearEvents();
        oGame.MousePress(kPlayX, kPlayY);
        oGame.RunFrames(2);
        oGame.MouseRelease(kPlayX, kPlayY);
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Text("MainAI", "sGameMode") == "songmode"; },
                                   10 * kFramesPerSecond))
            << "PLAY starts the song's ride";
        ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onEndSongMode").empty(); }, kRideBound))
            << "the level's end within " << kRideBound << " frames";
        EXPECT_EQ(1u, oGame.EventsOf("onHitLevelEnd").size());
        EXPECT_TRUE(oGame.EventsOf("onGameOver").empty()) << "nothing ended the ride before its level end";
        oGame.RunFrames(1);
        EXPECT_EQ("STAGE CLEAR", Text(oGame, "Game.gameoverText"));
        EXPECT_TRUE(oGame.IsVisible("Game.gameOver"));
        ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onGameOver").empty(); }, 2 * kFramesPerSecond));
        oGame.RunFrames(1);
        EXPECT_TRUE(oGame.Boolean("MainAI", "BgameOveri"));
    }
}
