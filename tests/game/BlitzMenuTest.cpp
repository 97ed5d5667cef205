// The credits and the Blitz items in the whole program (the game harness):
// purchases against the balance, the three slots, refunds, the speed the
// items give a run, and the balance kept whole over a long random session
// with the program restarted from its saved file.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "game/MenuStart.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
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
         "hud.setComponentContainer", "hud.setComponentActive", "hud.setButtonOnClickAction", "hud.getAction",
         "hud.setButtonText", "hud.setComponentBackgroundImageUVOffset", "hud.setLabelText", "string.format",
         "application.getLastFrameTime", "application.saveCurrentUserEnvironment",
         "application.setCurrentUserEnvironmentVariable"});
}

const auto StartInTheMainMenu = QelTest::StartInTheMainMenuWithTheIntroCut;

bool IsActive(const GameHarness& oGame, const char* pTag)
{
    const HUDElement* p = oGame.Component(pTag);
    return p && p->IsActive();
}

std::string Text(const GameHarness& oGame, const char* pTag)
{
    const HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

// Opens the Blitz menu and waits for its first item to rest.
bool OpenBlitzMenu(GameHarness& oGame)
{
    oGame.SendEvent("MainAI", "onBlitzMode", {true});
    return oGame.RunUntil(
        [&]
        {
            return oGame.State("MainAI") == "BlitzMenu" &&
                   oGame.Number("MainAI", "nSelectedTrophy") == 0.0f &&
                   oGame.Number("MainAI", "nMenuInterpolateFactor") == 0.0f;
        },
        40);
}

// The carousel to item k, then a press of its buy button's event.
void Buy(GameHarness& oGame, float k)
{
    oGame.SetVariable("MainAI", "nTargetBlitzItem", k);
    oGame.RunUntil(
        [&]
        {
            return oGame.Number("MainAI", "nSelectedTrophy") == k &&
                   oGame.Number("MainAI", "nMenuInterpolateFactor") == 0.0f;
        },
        60);
    oGame.SendEvent("MainAI", "onBuyBlitzItem");
    oGame.RunFrames(3);
}

void EmptySlot(GameHarness& oGame, int n)
{
    oGame.SendEvent("MainAI", "onResetBlitzBoughtItem", {n});
    oGame.RunFrames(3);
}

struct Stored
{
    const char* pKey;
    const char* pValue;
};

// The saved file holds these values (the file is read again each time).
void ExpectSaved(const GameHarness& oGame, const std::vector<Stored>& aValues, const std::string& sWhen)
{
    for (const Stored& o : aValues)
        EXPECT_EQ(o.pValue, oGame.StoredValue("kpsave", o.pKey)) << o.pKey << " " << sWhen;
}

} // namespace

// One price short is refused with the message and nothing saved; the exact
// price buys.
TEST(GameBlitzItems, APurchaseNeedsTheWholePrice)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    for (const float fBalance : {1499.0f, 1500.0f})
    {
        SCOPED_TRACE(fBalance);
        const bool bBought = fBalance >= 1500.0f;
        GameHarness oGame;
        oGame.WriteEnvironment("kpsave", {{"Credits", fBalance}, {"uniqueID", "storedIdentifier"}});
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        ASSERT_TRUE(OpenBlitzMenu(oGame));
        oGame.SendEvent("MainAI", "onMoveMouse", {true});
        Buy(oGame, 2);
        EXPECT_TRUE(IsActive(oGame, "LevelMenu.BuyButton3"));
        EXPECT_FALSE(IsActive(oGame, "LevelMenu.BuyButton1"));
        EXPECT_EQ("GEMS PRODUCE MORE SPEED", Text(oGame, "LevelMenu.itemTXT"));
        EXPECT_EQ(!bBought, oGame.IsVisible("LevelMenu.NoEnoughCoins"));
        EXPECT_EQ(bBought, oGame.IsVisible("LevelMenu.Levels"));
        EXPECT_EQ(bBought, oGame.Boolean("MainAI", "bMoveMouse"));
        if (bBought)
            ExpectSaved(
                oGame,
                {{"Credits", "0"}, {"firstItem", "true"}, {"Item1", "'speed'"}, {"Item1Value", "1500"}},
                "bought");
        else
            ExpectSaved(oGame, {{"Credits", "1499"}, {"firstItem", "false"}, {"Item1Value", "0"}}, "refused");
        EXPECT_EQ(bBought ? "0" : "1499", Text(oGame, "LevelMenu.Credits"));
    }
}

// Shield, time and speed fill the slots in turn, each purchase saved; a
// fourth changes nothing; emptying a slot refunds it once and frees it for
// the next purchase.
TEST(GameBlitzItems, ThreeSlotsFillInTurnAndEmptyForARefund)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Credits", 10000.0f}, {"uniqueID", "storedIdentifier"}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenBlitzMenu(oGame));
    EXPECT_TRUE(oGame.IsVisible("Game.TrophiesContainer"));
    EXPECT_TRUE(oGame.IsVisible("Game.BackToLevelButton1"));
    EXPECT_FALSE(oGame.IsVisible("Game.GameLogo"));
    EXPECT_EQ("distance", oGame.Text("MainAI", "sGameMode"));
    EXPECT_EQ(oGame.Action("LevelMenu.PLAYBLITZ"), oGame.Component("LevelMenu.PlayBlitz")->pPrimaryAction);
    EXPECT_EQ(oGame.Action("Game.TROPHYtoMenu"), oGame.Component("Game.BackToLevelButton1")->pPrimaryAction);

    const struct
    {
        float fItem;
        const char* pSlotTag;
        const char* pIconTag;
        float u, v;
        std::vector<Stored> aSaved;
    } aPurchases[] = {
        {0,
         "LevelMenu.Item1",
         "Game.Item1",
         0.405f,
         0.407f,
         {{"Credits", "9500"}, {"firstItem", "true"}, {"Item1", "'shield'"}, {"Item1Value", "500"}}},
        {1,
         "LevelMenu.Item2",
         "Game.Item2",
         0.736f,
         0.784f,
         {{"Credits", "8500"}, {"SecondItem", "true"}, {"Item2", "'time'"}, {"Item2Value", "1000"}}},
        {2,
         "LevelMenu.Item3",
         "Game.Item3",
         0.874f,
         0.784f,
         {{"Credits", "7000"}, {"ThirdItem", "true"}, {"Item3", "'speed'"}, {"Item3Value", "1500"}}},
    };
    for (const auto& p : aPurchases)
    {
        Buy(oGame, p.fItem);
        ExpectSaved(oGame, p.aSaved, std::string("after buying ") + p.pSlotTag);
        const HUDElement* pSlot = oGame.Component(p.pSlotTag);
        const HUDElement* pIcon = oGame.Component(p.pIconTag);
        ASSERT_NE(nullptr, pSlot);
        ASSERT_NE(nullptr, pIcon);
        EXPECT_TRUE(pSlot->IsActive());
        EXPECT_EQ(" -", std::string(pSlot->sText.GetBuffer()));
        EXPECT_FLOAT_EQ(p.u, pSlot->vBackgroundImageUVOffset.x);
        EXPECT_FLOAT_EQ(p.v, pSlot->vBackgroundImageUVOffset.y);
        EXPECT_FLOAT_EQ(p.u, pIcon->vBackgroundImageUVOffset.x);
        EXPECT_TRUE(pIcon->IsVisible());
    }
    EXPECT_EQ("7000", Text(oGame, "LevelMenu.Credits"));
    Buy(oGame, 0);
    ExpectSaved(oGame,
                {{"Credits", "7000"}, {"Item1", "'shield'"}, {"Item2", "'time'"}, {"Item3", "'speed'"}},
                "after a fourth purchase");

    EmptySlot(oGame, 2);
    ExpectSaved(oGame, {{"Credits", "8000"}, {"SecondItem", "false"}, {"Item2", "''"}, {"Item2Value", "0"}},
                "after emptying slot 2");
    EXPECT_EQ(" +", Text(oGame, "LevelMenu.Item2"));
    EXPECT_FALSE(IsActive(oGame, "LevelMenu.Item2"));
    EXPECT_FALSE(oGame.IsVisible("Game.Item2"));
    EmptySlot(oGame, 2);
    ExpectSaved(oGame, {{"Credits", "8000"}}, "after emptying slot 2 again");
    EmptySlot(oGame, 4);
    ExpectSaved(oGame, {{"Credits", "8000"}, {"Item1Value", "500"}, {"Item3Value", "1500"}}, "after slot 4");

    // A freed slot is the next one filled.
    Buy(oGame, 2);
    ExpectSaved(oGame,
                {{"Credits", "6500"}, {"SecondItem", "true"}, {"Item2", "'speed'"}, {"Item2Value", "1500"}},
                "after buying into the freed slot");
}

// Items bought on an earlier visit and never taken into a run are refunded
// when the menu opens again with empty slots.
TEST(GameBlitzItems, ReopeningTheMenuRefundsItemsNeverTakenIntoARun)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Credits", 3000.0f}, {"uniqueID", "storedIdentifier"}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenBlitzMenu(oGame));
    Buy(oGame, 0);
    Buy(oGame, 1);
    ExpectSaved(oGame, {{"Credits", "1500"}}, "after two purchases");
    oGame.SendEvent("MainAI", "onBlitzMode", {false});
    oGame.RunFrames(3);
    ASSERT_EQ("Idle", oGame.State("MainAI"));
    ASSERT_TRUE(OpenBlitzMenu(oGame));
    ExpectSaved(oGame,
                {{"Credits", "3000"},
                 {"firstItem", "false"},
                 {"SecondItem", "false"},
                 {"Item1Value", "0"},
                 {"Item2Value", "0"},
                 {"Item1", "''"}},
                "after reopening");
    EXPECT_EQ("3000", Text(oGame, "LevelMenu.Credits"));
    EXPECT_FALSE(oGame.IsVisible("Game.Item1"));
}

// A balance that is no number is the player's: reported, and neither a
// purchase, a refund nor a close writes over it.
TEST(GameBlitzItems, ABalanceThatIsNoNumberIsReportedAndKept)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Credits", "lots"}, {"uniqueID", "storedIdentifier"}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenBlitzMenu(oGame));
    Buy(oGame, 0);
    EmptySlot(oGame, 1);
    oGame.SendEvent("MainAI", "onTrophyRoom", {false});
    oGame.RunFrames(3);
    EXPECT_EQ("'lots'", GameHarness::Describe(oGame.Environment("Credits")));
    EXPECT_NE("true", GameHarness::Describe(oGame.Environment("firstItem")));
    EXPECT_TRUE(oGame.Log().HasPart('E', "\"Credits\" is not a number"));
}

// Two speed items make the run's speed factor 1.5: the ride's start sets it
// to 1, and its change of state out of the menu adds a quarter per item.
TEST(GameBlitzItems, TwoSpeedItemsGiveTheRunASpeedFactorOfOneAndAHalf)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Credits", 5000.0f}, {"uniqueID", "storedIdentifier"}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenBlitzMenu(oGame));
    Buy(oGame, 2);
    Buy(oGame, 2);
    ExpectSaved(oGame, {{"Item1", "'speed'"}, {"Item2", "'speed'"}, {"Credits", "2000"}},
                "after two speed items");
    oGame.SetVariable("MainAI", "nBlitzProgress", 7);
    oGame.SetVariable("MainAI", "nBlitzBonusSpeed", 1);
    oGame.SendEvent("MainAI", "onShowLoadAnimation");
    oGame.RunFrames(3);
    EXPECT_EQ("Idle", oGame.State("MainAI"));
    EXPECT_FLOAT_EQ(1.5f, oGame.Number("MainAI", "nBlitzBonusSpeed"));
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nBlitzProgress"));
    EXPECT_EQ(nullptr, oGame.Component("LevelMenu.Page"));
}

// The same through the menu's PLAY, whose action leaves the menu and starts
// the run in one go: the run rides with the factor of its items.
TEST(GameBlitzItems, TheRunThatPlayStartsRidesWithTheSpeedOfItsItems)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    for (const int iSpeedItems : {0, 2})
    {
        SCOPED_TRACE(iSpeedItems);
        GameHarness oGame;
        oGame.WriteEnvironment("kpsave", {{"Credits", 5000.0f}, {"uniqueID", "storedIdentifier"}});
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        ASSERT_TRUE(OpenBlitzMenu(oGame));
        for (int i = 0; i < iSpeedItems; i++) Buy(oGame, 2);
        ASSERT_TRUE(oGame.Hud()->CallActionWithTag("LevelMenu.PLAYBLITZ"));
        ASSERT_TRUE(oGame.RunUntil(
            [&]
            {
                return oGame.Boolean("MainAI", "bUpdateClocks") &&
                       oGame.Text("MainAI", "sGameMode") == "distance";
            },
            1800))
            << "the Blitz run never started";
        const float fFactor = 1.0f + 0.25f * (float)iSpeedItems;
        EXPECT_FLOAT_EQ(fFactor, oGame.Number("MainAI", "nBlitzBonusSpeed"));
    }
}

// A long session of purchases, refunds, menu changes and restarts of the
// program from its saved file: the saved credits and the prices held in the
// slots always add up to the balance it started with. A suite of its own, as
// it takes as long as the others together.
TEST(GameBlitzItemsSession, CreditsAreConservedOverARandomSessionWithRestarts)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    const float kStart = 4000.0f;
    std::vector<std::pair<std::string, GameHarness::Value>> aSaved = {{"Credits", kStart},
                                                                      {"uniqueID", "storedIdentifier"}};
    std::mt19937 oRandom(5489);
    auto Held = [](const GameHarness& oGame)
    {
        float f = 0.0f;
        for (const char* p : {"Credits", "Item1Value", "Item2Value", "Item3Value"})
        {
            const std::string s = oGame.StoredValue("kpsave", p);
            if (s != "nil") f += std::strtof(s.c_str(), nullptr);
        }
        return f;
    };
    int iOperation = 0;
    int iPurchases = 0;
    while (iOperation < 200)
    {
        GameHarness oGame;
        oGame.WriteEnvironment("kpsave", aSaved);
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        ASSERT_EQ(kStart, Held(oGame)) << "after a restart, operation " << iOperation;
        // Until the next restart.
        for (bool bRestart = false; !bRestart && iOperation < 200; iOperation++)
        {
            const int iKind = (int)(oRandom() % 10);
            std::string sWhat;
            switch (iKind)
            {
            case 0:
            case 1:
            case 2:
            case 3:
                sWhat = "buy";
                if (oGame.State("MainAI") != "BlitzMenu")
                {
                    ASSERT_TRUE(OpenBlitzMenu(oGame));
                }
                oGame.SetVariable("MainAI", "nSelectedTrophy", (float)(oRandom() % 3));
                oGame.SendEvent("MainAI", "onBuyBlitzItem");
                oGame.RunFrames(3);
                iPurchases++;
                break;
            case 4:
            case 5:
                sWhat = "empty a slot";
                EmptySlot(oGame, 1 + (int)(oRandom() % 3));
                break;
            case 6:
                sWhat = "close the room";
                oGame.SendEvent("MainAI", "onTrophyRoom", {false});
                oGame.RunFrames(3);
                break;
            case 7:
                sWhat = "open a page";
                oGame.SendEvent("MainAI", oRandom() % 2 ? "onLevelSelection" : "onTrophyRoom", {true});
                oGame.RunFrames(3);
                break;
            case 8:
                sWhat = "leave the menu";
                oGame.SendEvent("MainAI", "onBlitzMode", {false});
                oGame.RunFrames(3);
                break;
            default:
                sWhat = "restart";
                bRestart = true;
                break;
            }
            ASSERT_EQ(kStart, Held(oGame)) << "operation " << iOperation << ": " << sWhat;
        }
        // The saved file, as the next start finds it.
        std::vector<std::pair<std::string, std::string>> aFile;
        ASSERT_TRUE(oGame.ReadEnvironment("kpsave", aFile));
        oGame.Stop();
        aSaved.clear();
        for (const auto& o : aFile)
        {
            if (o.second == "true" || o.second == "false")
                aSaved.push_back({o.first, GameHarness::Value(o.second == "true")});
            else if (!o.second.empty() && o.second[0] == '\'')
                aSaved.push_back(
                    {o.first, GameHarness::Value(o.second.substr(1, o.second.size() - 2).c_str())});
            else
                aSaved.push_back({o.first, GameHarness::Value(std::strtof(o.second.c_str(), nullptr))});
        }
    }
    EXPECT_GT(iPurchases, 40);
}
