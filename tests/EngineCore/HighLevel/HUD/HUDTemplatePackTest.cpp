// The game's HUD templates from the pack the build ships, loaded with their
// textures, font and clip in the offscreen context and instantiated on a
// user of a game: every component and action the game names exists, the
// trees are consistent, the start page moves into the main HUD's host, and
// the intro's first action tells the user's "LoadAI" model to go on.
#include "HUDPackTestSupport.h"
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/ShippedPack.h"

using namespace Torvane::EngineCore;

namespace
{

// How many "onContinue" events the user's queue holds for the model "LoadAI".
int QueuedContinues(const Game& oGame)
{
    int n = 0;
    for (const QelTest::GameSupport::UserMessage& o :
         QelTest::GameSupport::ReadUserMessages(oGame.GetMessageManager()->GetImmediateQueue(), false))
        n += o.sModel == "LoadAI" && o.sFirstArgument == "onContinue";
    return n;
}

} // namespace

namespace
{

class HUDTemplatePackTest : public QelTest::PackHUDUserTest
{
protected:
};

} // namespace

TEST_F(HUDTemplatePackTest, EveryTemplateTheGameNamesInstantiatesWithItsComponentsAndActions)
{
    for (const char* p : {"Intro", "SplashScreen", "StartAnimationHud", "MenuCloseAnimation", "Game"})
    {
        HUDTemplate* t = Template(p);
        ASSERT_NE(nullptr, t);
        ASSERT_TRUE(pTree->InstanciateTemplate(t, p));
    }
    EXPECT_EQ("", oLog.Problems());

    ExpectComponents("Intro", {"Movie"});
    EXPECT_NE(nullptr, pTree->GetElementFromTag("Intro.Movie")->pMovie) << "the pack's clip";
    ExpectComponents("SplashScreen", {"LoadingBall"});
    EXPECT_NE(nullptr, pTree->GetElementFromTag("SplashScreen.LoadingBall")->pBackgroundImage);
    ExpectComponents("StartAnimationHud", {"Page"});
    ExpectComponents("MenuCloseAnimation", {"Page"});
    ExpectComponents("Game", {"GamePausedButton", "GameStartAnimation", "loading", "GameLogo", "LEVELSELECTION",
                              "LevelContainer", "MenuContainer", "TrophiesContainer", "Settings", "INGAMEHUD",
                              "OFFLINE", "timeFREEZE", "timeFREEZE1", "BlitzMultiplier", "RedBonusTimerTXT",
                              "REDBONUS", "messageRSS", "messageTwitter", "messageTXT", "ReadySteadyGo",
                              "LevelHighScoreTxt", "bankScore", "OptionsContainer", "AboutContainer",
                              "gamePausedTxt", "scoreTxt", "timeTxt", "CollectProgressLeft",
                              "CollectProgressRight"});
    for (const char* p : {"ReadySteadGoGo", "ReadySteadGoGo1", "BlinkRedBonus", "blinkRed", "blinkBlue", "AAfadeIn",
                          "FadeOut", "FadeOut1"})
        EXPECT_NE(nullptr, pTree->GetActionFromTag((std::string("Game.") + p).c_str())) << p;
    for (const char* p : {"Game.messageTXT", "Game.ReadySteadyGo", "Game.LevelHighScoreTxt", "Game.bankScore"})
    {
        const HUDElement* e = pTree->GetElementFromTag(p);
        EXPECT_EQ(HUDElement::kTypeLabel, e->iType) << p;
        EXPECT_NE(nullptr, e->pFont) << p << ": the pack's font";
    }
    EXPECT_TRUE(pTree->CheckValidity());

    // The game moves the start page into its host, then ends both pages.
    HUDElement* pHost = pTree->GetElementFromTag("Game.GameStartAnimation");
    HUDElement* pPage = pTree->GetElementFromTag("StartAnimationHud.Page");
    ASSERT_TRUE(pHost->ContainerAddChild(pPage));
    EXPECT_EQ(pHost, pPage->pParent);
    ASSERT_TRUE(pTree->CallActionWithTag("Game.ReadySteadGoGo"));
    for (int i = 0; i < 10; i++) pTree->RunOneFrame(0.5f);
    pTree->DestroyTemplateInstance("StartAnimationHud");
    pTree->DestroyTemplateInstance("MenuCloseAnimation");
    EXPECT_EQ(nullptr, pTree->GetElementFromTag("StartAnimationHud.Page"));
    EXPECT_EQ(0u, pHost->aChildren.GetCount());
    EXPECT_TRUE(pTree->CheckValidity());
}

TEST_F(HUDTemplatePackTest, TheIntroTellsTheUsersLoadAIModelToGoOn)
{
    HUDTemplate* t = Template("Intro");
    ASSERT_NE(nullptr, t);
    ASSERT_TRUE(pTree->InstanciateTemplate(t, "Intro"));
    EXPECT_TRUE(pTree->IsActionRunning(pTree->GetActionFromTag("Intro.Start"))) << "started at once";
    // Until the clip has played, nothing.
    pTree->RunOneFrame(0.5f);
    EXPECT_EQ(0, QueuedContinues(*pGame));
    // The clip and a second after it: well within four seconds more.
    int iQueued = 0;
    for (int i = 0; i < 8; i++)
    {
        pTree->RunOneFrame(0.5f);
        iQueued += QueuedContinues(*pGame);
        pGame->GetMessageManager()->FlushAIMessages();
    }
    EXPECT_EQ(1, iQueued) << "once, for the user's LoadAI";
    EXPECT_FALSE(pTree->IsActionRunning(pTree->GetActionFromTag("Intro.Start")));
    pTree->DestroyTemplateInstance("Intro");
}
