// The level selection and the trophy room in the whole program (the game
// harness): opening and closing, the carousel's slide-in step and what it
// leaves live at rest, the stars and scores of the stages, the game-mode
// handlers, and the trophy room's OK button and refund on closing.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "game/MenuStart.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QelTest::GameHarness;
using Torvane::EngineCore::HUDElement;

namespace
{

std::string MissingMenuBindings()
{
    return GameHarness::MissingBindings(
        {"hud.getComponent", "hud.newTemplateInstance", "hud.destroyTemplateInstance",
         "hud.setComponentContainer", "hud.setComponentPosition", "hud.setComponentSize",
         "hud.setComponentBackgroundColor", "hud.setComponentZOrder", "hud.setComponentActive",
         "hud.setButtonOnClickAction", "hud.getAction", "hud.setComponentBackgroundImageUVOffset",
         "hud.setLabelText", "hud.setButtonText", "string.format", "application.getLastFrameTime",
         "application.saveCurrentUserEnvironment"});
}

const auto StartInTheMainMenu = QelTest::StartInTheMainMenuWithTheIntroCut;

std::string Text(const GameHarness& oGame, const char* pTag)
{
    const HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

// A log line of any level holds the text.
bool Logged(const GameHarness& oGame, const std::string& sPart)
{
    for (const QelTest::LogLine& o : oGame.Log().Lines())
        if (o.sText.find(sPart) != std::string::npos) return true;
    return false;
}

bool IsActive(const GameHarness& oGame, const char* pTag)
{
    const HUDElement* p = oGame.Component(pTag);
    return p && p->IsActive();
}

int Grey(const GameHarness& oGame, const char* pTag)
{
    const HUDElement* p = oGame.Component(pTag);
    return p ? p->cBackgroundColor.GetRed() : -1;
}

float StarU(const GameHarness& oGame, const std::string& sTag)
{
    const HUDElement* p = oGame.Component(sTag.c_str());
    return p ? p->vBackgroundImageUVOffset.x : -1.0f;
}

// Runs frames until the carousel rests on a step's end (progress back to 0
// with the selection at the target), at most iBound frames; the frames run.
int RunUntilAtRest(GameHarness& oGame, const char* pSelected, const char* pTarget, int iBound)
{
    int n = 0;
    while (n < iBound)
    {
        oGame.RunFrames(1);
        n++;
        if (oGame.Number("MainAI", "nMenuInterpolateFactor") == 0.0f &&
            oGame.Number("MainAI", pSelected) == oGame.Number("MainAI", pTarget))
            break;
    }
    return n;
}

} // namespace

// Opening slides stage 0 in with exactly one forward step, during which
// nothing can be started; at its end the play button starts the stage.
TEST(GameLevelSelection, OpeningRunsOneForwardStepAndLeavesThePlayButtonLive)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"stage1", 9999.0f},
                                      {"stage2", 10000.0f},
                                      {"stage3", 500000.0f},
                                      {"stage4", 150000.7f},
                                      {"Credits", 4321.9f}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    oGame.SendEvent("MainAI", "onLevelSelection", {true});
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "LevelSelection"; }, 5));
    EXPECT_TRUE(oGame.IsVisible("Game.MenuContainer"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bLevelSelection"));
    EXPECT_EQ("classic", oGame.Text("MainAI", "sGameMode"));
    ASSERT_NE(nullptr, oGame.Component("LevelMenu.Page"));
    EXPECT_EQ("4321", Text(oGame, "LevelMenu.Credits"));

    // Scores and stars: 0, 1, 5 and 3 stars; the first-named star of a
    // stage lights first.
    const struct
    {
        const char* pScore;
        const char* pText;
        int iFirstStar, iLit;
    } aStages[] = {{"LevelMenu.Stage1Score", "9999", 0, 0},
                   {"LevelMenu.Stage2Score", "10000", 5, 1},
                   {"LevelMenu.Stage3Score", "500000", 10, 5},
                   {"LevelMenu.Stage4Score", "150000", 15, 3}};
    for (const auto& s : aStages)
    {
        EXPECT_EQ(s.pText, Text(oGame, s.pScore));
        for (int i = 0; i < 5; i++)
        {
            const int iStar = s.iFirstStar + i;
            const std::string sTag = iStar == 0 ? "LevelMenu.star" : "LevelMenu.star" + std::to_string(iStar);
            EXPECT_FLOAT_EQ(i < s.iLit ? 0.691f : 0.755f, StarU(oGame, sTag)) << sTag;
        }
    }

    // The slide-in: one forward step from -1 to 0, the buttons off and grey
    // on every frame of it.
    std::vector<float> aSelected;
    int iFrames = 0;
    while (iFrames < 30)
    {
        const float f = oGame.Number("MainAI", "nMenuInterpolateFactor");
        aSelected.push_back(oGame.Number("MainAI", "nSelectedLevel"));
        if (f > 0.0f)
        {
            EXPECT_FALSE(IsActive(oGame, "Game.PlayButton1")) << "during the step, f " << f;
            EXPECT_EQ(66, Grey(oGame, "Game.PlayButton1")) << "during the step, f " << f;
            EXPECT_FALSE(IsActive(oGame, "LevelMenu.Stage1Buttton")) << "during the step";
        }
        if (oGame.Number("MainAI", "nSelectedLevel") == 0.0f && f == 0.0f && iFrames > 0) break;
        oGame.RunFrames(1);
        iFrames++;
    }
    EXPECT_EQ(-1.0f, aSelected.front());
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nSelectedLevel"));
    EXPECT_GT(iFrames, 2) << "a step spans several frames";
    EXPECT_LT(iFrames, 15);
    ASSERT_NE(nullptr, oGame.Component("Game.PlayButton1"));
    EXPECT_TRUE(IsActive(oGame, "Game.PlayButton1"));
    EXPECT_EQ(127, Grey(oGame, "Game.PlayButton1"));
    EXPECT_EQ("PLAY", Text(oGame, "Game.PlayButton1"));
    EXPECT_EQ(oGame.Action("Game.PLAYLEVEL"), oGame.Component("Game.PlayButton1")->pPrimaryAction);
    EXPECT_TRUE(IsActive(oGame, "LevelMenu.Stage1Buttton"));
    for (const char* p : {"LevelMenu.Stage2Buttton", "LevelMenu.Stage3Buttton", "LevelMenu.Stage4Buttton"})
        EXPECT_FALSE(IsActive(oGame, p)) << p;
    // Stage 0 stands at the centre at full size; stage 1 waits on the right.
    const HUDElement* pCentre = oGame.Component("LevelMenu.LabelLevel0");
    ASSERT_NE(nullptr, pCentre);
    EXPECT_NEAR(0.0f, pCentre->vPosition.x, 1e-4f) << "x 50 %";
    EXPECT_NEAR(1.2f, pCentre->vSize.y, 1e-4f) << "size 60 %";
    oGame.RunFrames(5);
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nMenuInterpolateFactor")) << "at rest, nothing moves";

    // A swipe forward: stage 1 at rest with its own button and action.
    oGame.SetVariable("MainAI", "nTargetLevel", 1);
    RunUntilAtRest(oGame, "nSelectedLevel", "nTargetLevel", 30);
    EXPECT_EQ(1.0f, oGame.Number("MainAI", "nSelectedLevel"));
    EXPECT_TRUE(IsActive(oGame, "LevelMenu.Stage2Buttton"));
    EXPECT_FALSE(IsActive(oGame, "LevelMenu.Stage1Buttton"));
    EXPECT_EQ(oGame.Action("LevelMenu.Stage2Button"),
              oGame.Component("LevelMenu.Stage2Buttton")->pPrimaryAction);

    // Leaving destroys the page and gives the tube its menu texture back.
    oGame.SendEvent("MainAI", "onLevelSelection", {false});
    oGame.RunFrames(3);
    EXPECT_EQ("Idle", oGame.State("MainAI"));
    EXPECT_EQ(nullptr, oGame.Component("LevelMenu.Page"));
    EXPECT_FALSE(oGame.IsVisible("Game.MenuContainer"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bLevelSelection"));
    EXPECT_TRUE(Logged(oGame, "DESTROY LEVEL SELECTION"));
}

// A swipe and a swipe back within one step: the carousel settles where it
// was and the screen is live again, not stuck half-way with every button
// off.
TEST(GameLevelSelection, ATargetThatComesBackMidStepLeavesTheScreenLiveAtRest)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    oGame.SendEvent("MainAI", "onLevelSelection", {true});
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "LevelSelection"; }, 5));
    RunUntilAtRest(oGame, "nSelectedLevel", "nTargetLevel", 30);
    ASSERT_EQ(0.0f, oGame.Number("MainAI", "nSelectedLevel"));

    oGame.SetVariable("MainAI", "nTargetLevel", 1);
    oGame.RunFrames(3);
    ASSERT_GT(oGame.Number("MainAI", "nMenuInterpolateFactor"), 0.0f);
    ASSERT_FALSE(IsActive(oGame, "Game.PlayButton1"));
    oGame.SetVariable("MainAI", "nTargetLevel", 0);
    oGame.RunFrames(2);
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nMenuInterpolateFactor"));
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nSelectedLevel"));
    EXPECT_TRUE(IsActive(oGame, "Game.PlayButton1"));
    EXPECT_TRUE(IsActive(oGame, "LevelMenu.Stage1Buttton"));
    const HUDElement* pCentre = oGame.Component("LevelMenu.LabelLevel0");
    ASSERT_NE(nullptr, pCentre);
    EXPECT_NEAR(0.0f, pCentre->vPosition.x, 1e-4f);
    EXPECT_NEAR(1.2f, pCentre->vSize.y, 1e-4f);
    const HUDElement* pNext = oGame.Component("LevelMenu.LabelLevel1");
    ASSERT_NE(nullptr, pNext);
    EXPECT_NEAR(0.7f, pNext->vPosition.x, 1e-4f) << "back at x 85 %";
}

// Each row: the events sent one frame apart from the main menu, then the
// state and flags they leave.
TEST(GameLevelSelection, OpenCloseAndTheGameModeHandlers)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));

    // A second request while open closes; no argument only hides.
    oGame.SendEvent("MainAI", "onLevelSelection", {true});
    oGame.RunFrames(3);
    ASSERT_EQ("LevelSelection", oGame.State("MainAI"));
    oGame.SendEvent("MainAI", "onLevelSelection");
    oGame.RunFrames(3);
    EXPECT_EQ("LevelSelection", oGame.State("MainAI"));
    EXPECT_FALSE(oGame.IsVisible("Game.MenuContainer"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bLevelSelection"));
    oGame.SendEvent("MainAI", "onLevelSelection", {true});
    oGame.RunFrames(3);
    EXPECT_TRUE(oGame.IsVisible("Game.MenuContainer"));
    oGame.SendEvent("MainAI", "onLevelSelection", {true});
    oGame.RunFrames(3);
    EXPECT_EQ("Idle", oGame.State("MainAI"));
    EXPECT_FALSE(oGame.IsVisible("Game.MenuContainer"));

    // The stage toggle: 2 or more gives 1, 1 gives 2.
    const struct
    {
        float fFrom, fTo;
        const char* pText;
    } aToggles[] = {{1, 2, "STAGE 2"}, {2, 1, "STAGE 1"}, {5, 1, "STAGE 1"}, {0, 1, "STAGE 1"}};
    oGame.SetVariable("MainAI", "nHighScore", 1234.6f);
    for (const auto& t : aToggles)
    {
        oGame.SetVariable("MainAI", "nStage", t.fFrom);
        oGame.SetVariable("MainAI", "sGameMode", "distance");
        oGame.SendEvent("MainAI", "onChangeGameMode");
        oGame.RunFrames(3);
        EXPECT_EQ(t.fTo, oGame.Number("MainAI", "nStage")) << "from " << t.fFrom;
        EXPECT_EQ(t.pText, Text(oGame, "Game.GameMode")) << "from " << t.fFrom;
        EXPECT_EQ("classic", oGame.Text("MainAI", "sGameMode"));
        EXPECT_EQ("BEST 1235", Text(oGame, "Game.LevelHighScoreTxt"));
    }

    // The mode chosen by name; nil and false leave it.
    oGame.SendEvent("MainAI", "onSelectGameMode", {"songmode"});
    oGame.RunFrames(3);
    EXPECT_EQ("songmode", oGame.Text("MainAI", "sGameMode"));
    oGame.SendEvent("MainAI", "onSelectGameMode", {false});
    oGame.SendEvent("MainAI", "onSelectGameMode");
    oGame.RunFrames(3);
    EXPECT_EQ("songmode", oGame.Text("MainAI", "sGameMode"));

    // Blitz: true opens its menu with every carousel variable at 0 (the
    // selection then one below, to slide in); anything else goes back.
    for (const char* p : {"nSelectedTrophy", "nTargetTrophy", "nTargetBlitzItem", "nMenuInterpolateFactor"})
        oGame.SetVariable("MainAI", p, 0.5f);
    oGame.SendEvent("MainAI", "onBlitzMode", {true});
    oGame.RunFrames(3);
    EXPECT_EQ("BlitzMenu", oGame.State("MainAI"));
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nTargetTrophy"));
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nTargetBlitzItem"));
    oGame.SendEvent("MainAI", "onBlitzMode", {1});
    oGame.RunFrames(3);
    EXPECT_EQ("Idle", oGame.State("MainAI"));
}

// The OK button is live at rest exactly on an unlocked trophy, and keeps
// its state during a step.
TEST(GameTrophyRoom, TheOKButtonIsLiveOnUnlockedTrophiesOnly)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "nLockedTrophy", 3));
    oGame.SetVariable("MainAI", "nTargetTrophy", 4);
    oGame.SendEvent("MainAI", "onTrophyRoom", {true});
    oGame.RunFrames(3);
    ASSERT_EQ("TrophyRoom", oGame.State("MainAI"));
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nTargetTrophy")) << "opening starts from the first trophy";
    RunUntilAtRest(oGame, "nSelectedTrophy", "nTargetTrophy", 30);
    ASSERT_NE(nullptr, oGame.Component("LevelMenu.ButtonLevelOK"));
    EXPECT_TRUE(Logged(oGame, "trophy room"));

    const struct
    {
        float fTarget;
        bool bLive;
    } aRests[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {2, true}};
    for (const auto& r : aRests)
    {
        const bool bBefore = IsActive(oGame, "LevelMenu.ButtonLevelOK");
        oGame.SetVariable("MainAI", "nTargetTrophy", r.fTarget);
        // Every frame of the steps keeps the state of the last rest.
        for (int iFrame = 0; iFrame < 60 && oGame.Number("MainAI", "nSelectedTrophy") != r.fTarget; iFrame++)
        {
            oGame.RunFrames(1);
            if (oGame.Number("MainAI", "nMenuInterpolateFactor") != 0.0f)
                ASSERT_EQ(bBefore, IsActive(oGame, "LevelMenu.ButtonLevelOK")) << "stepping to " << r.fTarget;
            else
                break;
        }
        RunUntilAtRest(oGame, "nSelectedTrophy", "nTargetTrophy", 60);
        ASSERT_EQ("TrophyRoom", oGame.State("MainAI"));
        EXPECT_EQ(r.fTarget, oGame.Number("MainAI", "nSelectedTrophy"))
            << "f " << oGame.Number("MainAI", "nMenuInterpolateFactor");
        EXPECT_EQ(r.bLive, IsActive(oGame, "LevelMenu.ButtonLevelOK")) << "at trophy " << r.fTarget;
        EXPECT_EQ(r.bLive ? 127 : 66, Grey(oGame, "LevelMenu.ButtonLevelOK")) << "at trophy " << r.fTarget;
    }

    // With no trophy unlocked the button is never live.
    oGame.SetVariable("MainAI", "nLockedTrophy", 0);
    for (float t : {0.0f, 1.0f})
    {
        oGame.SetVariable("MainAI", "nTargetTrophy", t);
        RunUntilAtRest(oGame, "nSelectedTrophy", "nTargetTrophy", 60);
        EXPECT_FALSE(IsActive(oGame, "LevelMenu.ButtonLevelOK")) << "at trophy " << t;
    }
    oGame.SendEvent("MainAI", "onTrophyRoom", {false});
    oGame.RunFrames(3);
    EXPECT_EQ("Idle", oGame.State("MainAI"));
    EXPECT_EQ(nullptr, oGame.Component("LevelMenu.Page"));
}

// Closing gives the slots' prices back, frees the slots but keeps their
// names, and saves at once; a second close gives nothing more. The slots
// are filled by purchases: 500 and 1000 bought from 1700 leave 200.
TEST(GameTrophyRoom, ClosingRefundsTheSlotsOnceAndSavesAtOnce)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Credits", 1700.0f}, {"uniqueID", "storedIdentifier"}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (float fItem : {0.0f, 1.0f})
    {
        oGame.SetVariable("MainAI", "nSelectedTrophy", fItem);
        oGame.SendEvent("MainAI", "onBuyBlitzItem");
        oGame.RunFrames(3);
    }
    ASSERT_EQ("200", oGame.StoredValue("kpsave", "Credits"));
    ASSERT_EQ("1000", oGame.StoredValue("kpsave", "Item2Value"));
    oGame.SendEvent("MainAI", "onTrophyRoom", {true});
    oGame.RunFrames(3);
    ASSERT_EQ("TrophyRoom", oGame.State("MainAI"));

    const struct
    {
        const char* pKey;
        const char* pValue;
    } aAfter[] = {{"Credits", "1700"},    {"firstItem", "false"}, {"SecondItem", "false"},
                  {"ThirdItem", "false"}, {"Item1Value", "0"},    {"Item2Value", "0"},
                  {"Item3Value", "0"},    {"Item1", "'shield'"},  {"Item2", "'time'"}};
    for (int iClose = 0; iClose < 2; iClose++)
    {
        oGame.SendEvent("MainAI", "onTrophyRoom", {false});
        oGame.RunFrames(3);
        EXPECT_EQ("Idle", oGame.State("MainAI"));
        for (const auto& a : aAfter)
        {
            EXPECT_EQ(a.pValue, GameHarness::Describe(oGame.Environment(a.pKey)))
                << a.pKey << ", close " << iClose;
            EXPECT_EQ(a.pValue, oGame.StoredValue("kpsave", a.pKey))
                << a.pKey << " on disk, close " << iClose;
        }
    }
}
