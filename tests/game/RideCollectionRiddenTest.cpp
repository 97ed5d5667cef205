// Collecting by riding, in the whole program: diamonds on the ride's path
// met by the stage camera's own sensors as the camera rides through them,
// reported by its contact model and counted by MainAI.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "RideSituation.h"

#include <gtest/gtest.h>

#include <string>

using QelTest::GameHarness;
using namespace QelTest::Ride;
using QelX::AIVariable;

namespace
{
const int kFramesPerSecond = 30;

std::string Label(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}
} // namespace

// A Classic run from the menu, moving at its speed with the camera's sensors
// on and nothing else on the track; five blue diamonds, each laid a little
// ahead of the camera on its line of sight as the track lies ahead of it.
// The camera rides through each: it is taken off the track and counted once,
// 50 each, and the fifth of the series fills the bank (2X).
TEST(RideCollectionRidden, FiveDiamondsOnThePathAreCollectedByRidingThroughThem)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(StartRunFromTheMenu(oGame, "classic"));
    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onLevelIntro").empty(); }, 5 * kFramesPerSecond));
    oGame.RunFrames(1);
    InMain(oGame,
           [](MainAI& ai)
           {
               // The intro left behind (its later steps are dropped), the
               // ride under way as its end leaves it, the generators off.
               ai.nIntroRun(ai.nIntroRun() + 1);
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               for (const AIVariable& h : {ai.oCamHelp(), QelX::scene.getTaggedObject(hScene, "obj_helper")})
                   QelX::animation.setPlaybackSpeed(h, 0, 12);
               ai.nSpeed(12);
               ai.bMoveCamera(true);
               ai.bStartGenerating(false);
               ai.bStartGeneratingAudioData(false);
               ai.nScore(0);
               ai.nBankCombo(1);
               QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), true);
           });
    oGame.ClearEvents();

    for (int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(i);
        const std::string sTag = "ridden" + std::to_string(i);
        InMain(oGame,
               [&](MainAI&)
               {
                   const AIVariable hScene = QelX::application.getCurrentUserScene();
                   const AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
                   const AIVariable h = QelX::scene.createRuntimeObject(hScene, "diamondBLUE");
                   ASSERT_TRUE((bool)h);
                   QelX::scene.setRuntimeObjectTag(hScene, h, sTag.c_str());
                   QelX::object.matchTranslation(h, hCamera, 0);
                   const auto d = QelX::object.getDirection(hCamera, 0);
                   const float fAhead = 2.5f;
                   QelX::object.translate(h, d[0] * fAhead, d[1] * fAhead, d[2] * fAhead, 0);
               });
        ASSERT_NE(nullptr, oGame.TaggedObject(sTag.c_str()));
        ASSERT_TRUE(oGame.RunUntil(
            [&]
            {
                const Torvane::EngineCore::Object* p = oGame.TaggedObject(sTag.c_str());
                return p && !p->IsVisible();
            },
            2 * kFramesPerSecond))
            << "the camera rode through it";
        oGame.RunFrames(5);
        EXPECT_EQ((size_t)i + 1, oGame.EventsOf("onHitColor").size()) << "each counted once";
    }
    EXPECT_EQ(250.0f, oGame.Number("MainAI", "nScore"));
    EXPECT_EQ(2.0f, oGame.Number("MainAI", "nBankCombo"));
    EXPECT_EQ("2X", Label(oGame, "Game.bankScore"));
    for (const GameHarness::Event& e : oGame.EventsOf("onHitColor"))
    {
        ASSERT_EQ(3u, e.aArguments.size());
        EXPECT_EQ("'red'", e.aArguments[0]);
        EXPECT_EQ("6", e.aArguments[2]);
    }
}
