// The ride's collection rules in the whole program: contact reports sent to
// the main model as the contact model sends them (the colour word, the
// collected piece and its kind), scored by the mode and the kind; the series
// of five that fills the bank and raises its multiplier; the "blue" report
// that breaks it; the Blitz power, time and Zephron items; the indicator,
// the labels, the sounds and the bursts; the bank cashed; the tunnel's
// colour cycle.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "RideSituation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using QelTest::GameHarness;
using namespace QelTest::Ride;
using QelX::AIVariable;

namespace
{

const unsigned char kGlobalSpace = 0;

std::string Label(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

// The component's colour as 0xRRGGBBAA.
unsigned Foreground(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
    return p ? p->cForegroundColor.iRGBA : 0u;
}

unsigned Background(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
    return p ? p->cBackgroundColor.iRGBA : 0u;
}

// The indicator as lit ('#') and unlit ('.') segments, "Game.Color1" first;
// '?' for a picture that is neither.
std::string Indicator(const GameHarness& oGame)
{
    std::string s;
    for (int i = 1; i <= 10; i++)
    {
        const std::string sTag = "Game.Color" + std::to_string(i);
        const Torvane::EngineCore::HUDElement* p = oGame.Component(sTag.c_str());
        const float u = p ? p->vBackgroundImageUVOffset.x : -1.0f;
        const float v = p ? p->vBackgroundImageUVOffset.y : -1.0f;
        const float fLit = i % 2 ? 0.802f : 0.867f;
        const float fUnlit = i % 2 ? 0.716f : 0.777f;
        const bool bRow = std::abs(v - 0.762f) < 1e-5f;
        s += bRow && std::abs(u - fLit) < 1e-5f ? '#' : bRow && std::abs(u - fUnlit) < 1e-5f ? '.' : '?';
    }
    return s;
}

// Which emitters of the camera's first child (the collection's bursts) play.
std::vector<bool> BurstEmitters(const GameHarness& oGame)
{
    using namespace Torvane::EngineCore;
    std::vector<bool> a;
    const Object* pCamera = oGame.User() ? oGame.User()->GetActiveCamera() : nullptr;
    const ObjectGroupAttributes* pGroup =
        pCamera ? static_cast<const ObjectGroupAttributes*>(pCamera->GetAttributes(Object::kTypeGroup)) : nullptr;
    const Object* pHost = pGroup && pGroup->GetSubObjectCount() ? pGroup->GetSubObjectAt(0) : nullptr;
    const ObjectSfxAttributes* pSfx =
        pHost ? static_cast<const ObjectSfxAttributes*>(pHost->GetAttributes(Object::kTypeSfx)) : nullptr;
    for (uint32 i = 0; pSfx && i < pSfx->GetParticleEmitterCount(); i++)
        a.push_back(!pSfx->GetParticleEmitterAt(i)->IsPaused());
    return a;
}

bool Running(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDAction* p = oGame.Action(pTag);
    return p && p->IsRunning();
}

// A contact: the colour word and the kind (0: the report has none).
struct Contact
{
    const char* pWord;
    float fKind;
};

// Each contact with a piece of its own: a new, untagged runtime diamond far
// from the camera's sensors, reported as the contact model reports it. Runs
// until every report is handled.
void Report(GameHarness& oGame, const std::vector<Contact>& aContacts)
{
    const size_t n = oGame.EventsOf("onHitColor").size();
    InMain(oGame,
           [&](MainAI&)
           {
               const AIVariable hUser = QelX::application.getCurrentUser();
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               for (const Contact& c : aContacts)
               {
                   const AIVariable h = QelX::scene.createRuntimeObject(hScene, "diamondBLUE");
                   QelX::object.setTranslation(h, 0, 500, 0, kGlobalSpace);
                   if (c.fKind > 0)
                       QelX::user.sendEvent(hUser, "MainAI", "onHitColor", c.pWord, h, c.fKind);
                   else
                       QelX::user.sendEvent(hUser, "MainAI", "onHitColor", c.pWord, h);
               }
           });
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.EventsOf("onHitColor").size() >= n + aContacts.size(); }, 5));
    oGame.RunFrames(1);
}

// A run of the mode on stage 1 standing still, its clocks stopped, so that
// only the contacts change the score.
void StandingRun(GameHarness& oGame, const char* pMode)
{
    EnterRun(oGame, "stage1", pMode, 0);
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.bUpdateClocks(false);
               ai.bMoveCamera(false);
               ai.oLastHitObj(AIVariable());
               ai.nColorsHit(0);
               ai.sLastcolor("");
               ai.sBankColor("");
               ai.nScoreInBank(0);
               ai.bAllRed(false);
               ai.bMaxiumSpeed(false);
           });
}

class RideCollection : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(StartInTheMainMenu(oGame)); }
    GameHarness oGame;
};

} // namespace

// The contact table: each row a run of the mode from its bank multiplier,
// the contacts reported one after another, and what the score, the series,
// the bank and its display show after the last.
TEST_F(RideCollection, ContactsScoreByModeAndKindAndFiveInARowFillTheBank)
{
    const unsigned kBlue = 0x007FFFFFu, kGrey = 0x7F7F7FFFu, kRed = 0xFF0000FFu;
    const struct
    {
        const char* pCase;
        const char* pMode;
        float fBank;
        bool bAllRed;
        std::vector<Contact> aContacts;
        float fScore, fCombo, fInBank, fColorsHit;
        const char* pBankLabel;
        unsigned iBankColour;
        const char* pGain;
        const char* pIndicator;
        unsigned iPanels;
        float fEffect;
    } aRows[] = {
        {"five kind-6 in Classic", "classic", 1, false, {{"red", 6}, {"red", 6}, {"red", 6}, {"red", 6}, {"red", 6}},
         250, 2, 10, 0, "2X", kBlue, "+50", "..........", kBlue, 0},
        {"four of them light four pairs", "classic", 1, false, {{"red", 6}, {"red", 6}, {"red", 6}, {"red", 6}},
         200, 1, 0, 4, "<unchanged>", 0, "+50", "..########", kBlue, 0},
        {"kind 9 in Classic, bank 2", "classic", 2, false, {{"red", 9}}, 1000, 2, 0, 1, "<unchanged>", 0, "+1000",
         "........##", kBlue, 0},
        {"kind 9 in the song mode, bank 2", "songmode", 2, false, {{"red", 9}}, 5000, 2, 0, 1, "<unchanged>", 0,
         "+5000", "........##", kBlue, 0},
        {"kinds 7 and 8 in Classic, bank 3", "classic", 3, false, {{"red", 7}, {"red", 8}}, 900 + 1350, 3, 0, 2,
         "<unchanged>", 0, "+1350", "......####", kBlue, 0},
        {"kind 12 in the song mode scores as 50", "songmode", 3, false, {{"red", 12}}, 150, 3, 0, 1, "<unchanged>", 0,
         "+150", "........##", kBlue, 0},
        {"blue after a filled bank", "classic", 1, false,
         {{"red", 6}, {"red", 6}, {"red", 6}, {"red", 6}, {"red", 6}, {"blue", 0}}, 250, 1, 10, 0, "1X", kGrey, "+50",
         "..........", kRed, 2},
        {"blue breaks a series of three", "classic", 1, false, {{"red", 6}, {"red", 6}, {"red", 6}, {"blue", 0}}, 150,
         1, 0, 0, "1X", 0, "+50", "..........", kRed, 0},
        {"blue during the red bonus", "classic", 1, true,
         {{"red", 6}, {"red", 6}, {"red", 6}, {"red", 6}, {"red", 6}, {"red", 6}, {"blue", 0}}, 250 + 200, 2, 10, 1,
         "2X", kBlue, "+200", "........##", kBlue, 0},
        {"a first blue", "classic", 1, false, {{"blue", 0}}, 0, 1, 0, 0, "1X", 0, "<unchanged>", "..........", kRed,
         0},
    };
    for (const auto& r : aRows)
    {
        SCOPED_TRACE(r.pCase);
        StandingRun(oGame, r.pMode);
        ASSERT_TRUE(oGame.SetVariable("MainAI", "nBankCombo", r.fBank));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "bAllRed", r.bAllRed));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "nCollectEmiter", 0.0f));
        InMain(oGame, [](MainAI& ai) { ai.ResetCollectColors(); });
        const std::string sBankLabel = Label(oGame, "Game.bankScore");
        const unsigned iBankColour = Foreground(oGame, "Game.bankScore");
        const std::string sGain = Label(oGame, "Game.CollectedScore");
        for (const Contact& c : r.aContacts) Report(oGame, {c});

        EXPECT_EQ(r.fScore, oGame.Number("MainAI", "nScore"));
        EXPECT_EQ(r.fCombo, oGame.Number("MainAI", "nBankCombo"));
        EXPECT_EQ(r.fInBank, oGame.Number("MainAI", "nScoreInBank"));
        EXPECT_EQ(r.fColorsHit, oGame.Number("MainAI", "nColorsHit"));
        EXPECT_EQ(std::string(r.pBankLabel) == "<unchanged>" ? sBankLabel : r.pBankLabel,
                  Label(oGame, "Game.bankScore"));
        EXPECT_EQ(r.iBankColour ? r.iBankColour : iBankColour, Foreground(oGame, "Game.bankScore"));
        EXPECT_EQ(std::string(r.pGain) == "<unchanged>" ? sGain : r.pGain, Label(oGame, "Game.CollectedScore"));
        EXPECT_EQ(Label(oGame, "Game.CollectedScore"), Label(oGame, "Game.CollectedScore1"));
        EXPECT_EQ(r.pIndicator, Indicator(oGame));
        for (const char* p : {"Game.Component4", "Game.Component5", "Game.Component6", "Game.Component7"})
            EXPECT_EQ(r.iPanels, Background(oGame, p)) << p;
        EXPECT_EQ(r.fEffect, oGame.Number("MainAI", "nCollectEmiter"));
    }
}

// The same piece reported again, in the next frames of an overlap or twice
// in one frame, counts once; two different pieces count twice, tagged or
// not, and so does a piece reported again after another one.
TEST_F(RideCollection, APieceCountsOnceWhateverItsTag)
{
    StandingRun(oGame, "classic");
    ASSERT_TRUE(oGame.SetVariable("MainAI", "nBankCombo", 1.0f));
    const struct
    {
        const char* pCase;
        std::vector<int> aPieces; // reported in this order, by number
        std::vector<const char*> aTags; // "" untagged
        float fScore;
    } aRows[] = {
        {"one piece reported three times", {0, 0, 0}, {""}, 50},
        {"two untagged pieces", {0, 1}, {"", ""}, 100},
        {"two pieces with one tag", {0, 1}, {"same", "same"}, 100},
        {"a piece again after another", {0, 1, 0}, {"", ""}, 150},
    };
    for (const auto& r : aRows)
    {
        SCOPED_TRACE(r.pCase);
        InMain(oGame,
               [](MainAI& ai)
               {
                   ai.oLastHitObj(AIVariable());
                   ai.nScore(0);
                   ai.nColorsHit(0);
               });
        const size_t n = oGame.EventsOf("onHitColor").size();
        InMain(oGame,
               [&](MainAI&)
               {
                   const AIVariable hUser = QelX::application.getCurrentUser();
                   const AIVariable hScene = QelX::application.getCurrentUserScene();
                   std::vector<AIVariable> aPieces;
                   for (const char* pTag : r.aTags)
                   {
                       aPieces.push_back(QelX::scene.createRuntimeObject(hScene, "diamondBLUE"));
                       QelX::object.setTranslation(aPieces.back(), 0, 500, 0, kGlobalSpace);
                       if (*pTag) QelX::scene.setRuntimeObjectTag(hScene, aPieces.back(), pTag);
                   }
                   for (int i : r.aPieces)
                       QelX::user.sendEvent(hUser, "MainAI", "onHitColor", "red", aPieces[i], 6);
               });
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.EventsOf("onHitColor").size() >= n + r.aPieces.size(); }, 5));
        oGame.RunFrames(1);
        EXPECT_EQ(r.fScore, oGame.Number("MainAI", "nScore"));
    }
    // A report of the last piece in a later frame, as the overlap goes on.
    const float fScore = oGame.Number("MainAI", "nScore");
    InMain(oGame,
           [](MainAI& ai)
           {
               QelX::user.sendEvent(QelX::application.getCurrentUser(), "MainAI", "onHitColor", "red",
                                    ai.oLastHitObj(), 6);
           });
    oGame.RunFrames(2);
    EXPECT_EQ(fScore, oGame.Number("MainAI", "nScore"));
}

// The Blitz mode: every collection adds power; the time item adds its
// seconds in every state; distance, credits and the multiplier only in the
// Zephron mode.
TEST_F(RideCollection, BlitzCollectionsAddPowerTimeAndTheZephronItems)
{
    const struct
    {
        const char* pCase;
        bool bZephron;
        float fKind;
        float fPower, fTime, fDistance, fCoins, fX;
        const char* pGain;
        const char* pMultiplier;
        float fEffect;
        float fGainHeight; // percent of the label's height; 0: not set here
    } aRows[] = {
        {"kind 8 outside the Zephron mode", false, 8, 0.75f, 30, 0, 0, 2, "<unchanged>", "<unchanged>", 0, 100},
        {"the time item outside it", false, 10, 0.75f, 32, 0, 0, 2, "+2 TIME", "<unchanged>", 1, 100},
        {"the time item in it", true, 10, 8.75f, 32, 0, 0, 2, "+2 TIME", "<unchanged>", 1, 100},
        {"kind 6 in it", true, 6, 8.75f, 30, 5000, 0, 2, "+5000", "2X", 0, 100},
        {"kind 8 in it", true, 8, 8.75f, 30, 10000, 0, 2, "+10000", "2X", 0, 100},
        {"kind 9 in it", true, 9, 8.75f, 30, 20000, 0, 2, "+20000", "2X", 0, 100},
        {"the credits in it", true, 11, 8.75f, 30, 0, 100, 2, "+100 CREDITS", "<unchanged>", 1, 70},
        {"the multiplier in it", true, 12, 8.75f, 30, 0, 0, 3, "+1 MULTIPLIER", "3X", 1, 70},
    };
    for (const auto& r : aRows)
    {
        SCOPED_TRACE(r.pCase);
        StandingRun(oGame, "distance");
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.nBlitzValue(r.bZephron ? 8 : 0);
                   ai.UpdateSpeed();
                   ai.nTime(30);
                   ai.nDistanceMoved(0);
                   ai.nZephronModeCoins(0);
                   ai.nZephronModeX(2);
                   ai.nCollectEmiter(0);
               });
        ASSERT_EQ(r.bZephron, oGame.Boolean("MainAI", "bMaxiumSpeed"));
        const std::string sGain = Label(oGame, "Game.CollectedScore");
        const std::string sMultiplier = Label(oGame, "Game.BlitzMultiplier");
        Report(oGame, {{"red", r.fKind}});

        EXPECT_FLOAT_EQ(r.fPower, oGame.Number("MainAI", "nBlitzValue"));
        EXPECT_FLOAT_EQ(r.fTime, oGame.Number("MainAI", "nTime"));
        EXPECT_EQ(r.fDistance, oGame.Number("MainAI", "nDistanceMoved"));
        EXPECT_EQ(r.fCoins, oGame.Number("MainAI", "nZephronModeCoins"));
        EXPECT_EQ(r.fX, oGame.Number("MainAI", "nZephronModeX"));
        EXPECT_EQ(0, oGame.Number("MainAI", "nScore")) << "the Blitz mode scores by distance";
        EXPECT_EQ(std::string(r.pGain) == "<unchanged>" ? sGain : r.pGain, Label(oGame, "Game.CollectedScore"));
        EXPECT_EQ(std::string(r.pMultiplier) == "<unchanged>" ? sMultiplier : r.pMultiplier,
                  Label(oGame, "Game.BlitzMultiplier"));
        EXPECT_EQ(r.fEffect, oGame.Number("MainAI", "nCollectEmiter"));
        if (r.fKind == 10) { EXPECT_EQ("32", Label(oGame, "Game.timeTxt")); }
        EXPECT_NEAR(r.fGainHeight / 100.0f, oGame.Component("Game.CollectedScore")->fTextHeight, 1e-5f);
    }
}

// The gain shows on the left and on the right in turn; the Blitz mode
// shows it only in the Zephron mode.
TEST_F(RideCollection, TheGainAnimationAlternatesLeftAndRight)
{
    StandingRun(oGame, "classic");
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bShowCollectScore", false));
    const char* aExpected[] = {"Game.ScoreCollectedLeft", "Game.ScoreCollectedRight", "Game.ScoreCollectedLeft"};
    for (const char* pExpected : aExpected)
    {
        InMain(oGame,
               [](MainAI&)
               {
                   const AIVariable hUser = QelX::application.getCurrentUser();
                   QelX::hud.stopAction(hUser, "Game.ScoreCollectedLeft");
                   QelX::hud.stopAction(hUser, "Game.ScoreCollectedRight");
               });
        Report(oGame, {{"red", 6}});
        EXPECT_EQ(std::string(pExpected) == "Game.ScoreCollectedLeft", Running(oGame, "Game.ScoreCollectedLeft"));
        EXPECT_EQ(std::string(pExpected) == "Game.ScoreCollectedRight", Running(oGame, "Game.ScoreCollectedRight"));
    }

    StandingRun(oGame, "distance");
    InMain(oGame,
           [](MainAI&)
           {
               const AIVariable hUser = QelX::application.getCurrentUser();
               QelX::hud.stopAction(hUser, "Game.ScoreCollectedLeft");
               QelX::hud.stopAction(hUser, "Game.ScoreCollectedRight");
           });
    const bool bSide = oGame.Boolean("MainAI", "bShowCollectScore");
    Report(oGame, {{"red", 6}});
    EXPECT_FALSE(Running(oGame, "Game.ScoreCollectedLeft"));
    EXPECT_FALSE(Running(oGame, "Game.ScoreCollectedRight"));
    EXPECT_EQ(bSide, oGame.Boolean("MainAI", "bShowCollectScore"));
}

// The effect of a contact: the sound on the camera's path and the burst of
// the camera's first child, as the contact left nCollectEmiter.
TEST_F(RideCollection, EachContactPlaysItsSoundAndBurst)
{
    const struct
    {
        const char* pCase;
        const char* pMode;
        float fSongSound;
        std::vector<Contact> aContacts;
        int iSound;
        int iSilent;
        unsigned iEmitter;
    } aRows[] = {
        {"a diamond", "classic", 0, {{"red", 6}}, 1, 13, 0},
        {"a diamond in the song mode", "songmode", 17, {{"red", 6}}, 17, 1, 0},
        {"the song mode's hit sound becomes its soft twin", "songmode", 15, {{"red", 6}}, 16, 15, 0},
        {"a bonus item", "distance", 0, {{"red", 10}}, 13, 1, 1},
        {"the bank's reset", "classic", 0,
         {{"red", 6}, {"red", 6}, {"red", 6}, {"red", 6}, {"red", 6}, {"blue", 0}}, 3, 1, 2},
    };
    for (const auto& r : aRows)
    {
        SCOPED_TRACE(r.pCase);
        StandingRun(oGame, r.pMode);
        ASSERT_TRUE(oGame.SetVariable("MainAI", "nMusicModeSFX", r.fSongSound));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "bSoundOnOff", true));
        InMain(oGame,
               [](MainAI& ai)
               {
                   for (int i = 0; i <= 17; i++) QelX::sound.stop(ai.oCamHelp(), i);
               });
        Report(oGame, r.aContacts);
        EXPECT_GE(EffectMixerVolume(oGame, r.iSound), 0) << "sound " << r.iSound;
        EXPECT_EQ(-1, EffectMixerVolume(oGame, r.iSilent)) << "sound " << r.iSilent;
        // The burst: only the contact's emitter of the camera's first child
        // plays.
        const std::vector<bool> aPlaying = BurstEmitters(oGame);
        ASSERT_EQ(3u, aPlaying.size());
        for (unsigned i = 0; i < 3; i++) EXPECT_EQ(i == r.iEmitter, (bool)aPlaying[i]) << "emitter " << i;
    }
}

// The bank shown: at most 4 in the Blitz mode; its height by the mode. The
// bank cashed into the score, only once it holds some.
TEST_F(RideCollection, TheBankShowsItsMultiplierAndIsCashedIntoTheScore)
{
    const struct
    {
        const char* pMode;
        float fCombo;
        float fShown;
        float fHeight; // 0: left as it was
    } aRows[] = {{"distance", 6, 4, 0}, {"classic", 6, 6, 65}, {"songmode", 3, 3, 50}};
    for (const auto& r : aRows)
    {
        SCOPED_TRACE(r.pMode);
        StandingRun(oGame, r.pMode);
        InMain(oGame, [](MainAI&)
               { QelX::hud.setLabelTextHeight(QelX::hud.getComponent(QelX::application.getCurrentUser(), "Game.bankScore"), 10); });
        ASSERT_TRUE(oGame.SetVariable("MainAI", "nBankCombo", r.fCombo));
        InMain(oGame, [](MainAI& ai) { ai.updateScoreInBank(); });
        EXPECT_EQ(r.fShown, oGame.Number("MainAI", "nBankCombo"));
        EXPECT_EQ(std::to_string((int)r.fShown) + "X", Label(oGame, "Game.bankScore"));
        EXPECT_NEAR((r.fHeight ? r.fHeight : 10) / 100.0f, oGame.Component("Game.bankScore")->fTextHeight, 1e-5f);
    }

    StandingRun(oGame, "classic");
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.nScore(300);
               ai.nScoreInBank(40);
               ai.nBankCombo(3);
               ai.bScoreInBank(false);
               QelX::hud.stopAction(QelX::application.getCurrentUser(), "Game.collectScore");
           });
    oGame.SendEvent("MainAI", "onCollectScore");
    oGame.RunFrames(2);
    EXPECT_EQ(300, oGame.Number("MainAI", "nScore")) << "an empty bank changes nothing";
    EXPECT_EQ(40, oGame.Number("MainAI", "nScoreInBank"));
    EXPECT_EQ(3, oGame.Number("MainAI", "nBankCombo"));
    EXPECT_FALSE(Running(oGame, "Game.collectScore"));

    ASSERT_TRUE(oGame.SetVariable("MainAI", "bScoreInBank", true));
    oGame.SendEvent("MainAI", "onCollectScore");
    oGame.RunFrames(2);
    EXPECT_EQ(340, oGame.Number("MainAI", "nScore"));
    EXPECT_EQ(0, oGame.Number("MainAI", "nScoreInBank"));
    EXPECT_EQ(1, oGame.Number("MainAI", "nBankCombo"));
    EXPECT_EQ("1X", Label(oGame, "Game.bankScore"));
    EXPECT_TRUE(Running(oGame, "Game.collectScore"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bScoreInBank"));
}

namespace
{
// The additional UV offset (u) of effect map 1 of subset 0 of the scene's
// tunnel, as the engine holds it.
float TunnelOffset(GameHarness& oGame)
{
    float u = -1.0f;
    InMain(oGame,
           [&](MainAI&)
           {
               AIVariable aIn[2];
               aIn[0] = QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "putki");
               aIn[1] = 0;
               AIVariable aOut[2];
               QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::shape_getMeshSubsetMaterialEffectMap1AdditionalUVOffset,
                                       2, aIn, aOut);
               u = aOut[0].GetNumberValue();
           });
    return u;
}
} // namespace

// The tunnel's colours scroll one step of 0.003 every tenth of a second in
// one chain, however many of the game's starts (the clocks, the end of the
// Zephron mode, the pause screen) ask for it; a pause or a cleared flag ends
// the chain, and the next start begins it again.
TEST_F(RideCollection, TheTunnelColoursScrollInOneChainOfTenthsOfASecond)
{
    StandingRun(oGame, "classic");
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.nUvOffset(0.5f);
               ai.bUVchangeDirection(false);
               ai.bCycleColors(true);
           });
    // Steps of 0.003 down from the offset before.
    auto Steps = [&](float fBefore) { return std::lround((fBefore - oGame.Number("MainAI", "nUvOffset")) / 0.003f); };
    for (int i = 0; i < 3; i++) oGame.SendEvent("MainAI", "onCycleColors");
    oGame.RunFrames(1);
    // One step now, then one every 0.1 s (three or four frames of 1/30 s).
    oGame.RunFrames(30);
    const float fAfter = oGame.Number("MainAI", "nUvOffset");
    const long iSteps = Steps(0.5f);
    EXPECT_GE(iSteps, 8);
    EXPECT_LE(iSteps, 11);
    // The tunnel shows the offset before the last step.
    EXPECT_NEAR(fAfter + 0.003f, TunnelOffset(oGame), 1e-5f);
    oGame.SendEvent("MainAI", "onCycleColors");
    oGame.RunFrames(30);
    EXPECT_GE(Steps(fAfter), 7) << "a start while the chain runs changes nothing";
    EXPECT_LE(Steps(fAfter), 10) << "a start while the chain runs changes nothing";

    // Paused, the chain ends; the closing of the pause screen starts it.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bGamePaused", true));
    oGame.RunFrames(6);
    const float fPaused = oGame.Number("MainAI", "nUvOffset");
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bGamePaused", false));
    oGame.RunFrames(30);
    EXPECT_EQ(fPaused, oGame.Number("MainAI", "nUvOffset")) << "no chain left";
    oGame.SendEvent("MainAI", "onCycleColors");
    oGame.RunFrames(31);
    EXPECT_GE(Steps(fPaused), 8);
    EXPECT_LE(Steps(fPaused), 11);

    // Without the flag the chain ends too.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bCycleColors", false));
    oGame.RunFrames(6);
    const float fStopped = oGame.Number("MainAI", "nUvOffset");
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bCycleColors", true));
    oGame.RunFrames(30);
    EXPECT_EQ(fStopped, oGame.Number("MainAI", "nUvOffset"));
}

// A step by the mode: the Blitz mode turns the direction upwards and starts
// over past 0.8; the song mode steps by its own offset and posts nothing (its
// generator calls each step).
TEST_F(RideCollection, ACycleStepFollowsTheMode)
{
    const struct
    {
        const char* pMode;
        float fOffset;
        bool bRising;
        float fAfter;
        bool bRisingAfter;
        float fShown;
    } aRows[] = {
        {"classic", 0.4f, false, 0.397f, false, 0.4f},
        {"classic", 0.4f, true, 0.403f, true, 0.4f},
        {"distance", 0.81f, true, 0.003f, true, 0.81f},
        {"distance", 0.5f, false, 0.497f, true, 0.5f},
        {"songmode", 0.4f, false, 0.409f, false, 0.4f},
    };
    for (const auto& r : aRows)
    {
        SCOPED_TRACE(std::string(r.pMode) + " from " + std::to_string(r.fOffset));
        StandingRun(oGame, r.pMode);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.nUvOffset(r.fOffset);
                   ai.bUVchangeDirection(r.bRising);
                   ai.nMusicModeOffset(0.009f);
                   ai.bCycleColors(false);
                   ai.CycleColors();
               });
        EXPECT_NEAR(r.fAfter, oGame.Number("MainAI", "nUvOffset"), 1e-6f);
        EXPECT_EQ(r.bRisingAfter, oGame.Boolean("MainAI", "bUVchangeDirection"));
        EXPECT_NEAR(r.fShown, TunnelOffset(oGame), 1e-6f);
        EXPECT_EQ(std::string(r.pMode) != "songmode", oGame.Boolean("MainAI", "bCycleColorsStepPosted"));
        oGame.RunFrames(6); // the posted step finds the flag cleared and ends
    }
    // In a menu, paused or in the Zephron mode a step does nothing.
    for (const char* p : {"bMainMenu", "bGamePaused", "bMaxiumSpeed"})
    {
        StandingRun(oGame, "classic");
        ASSERT_TRUE(oGame.SetVariable("MainAI", p, true));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "nUvOffset", 0.4f));
        InMain(oGame, [](MainAI& ai) { ai.CycleColors(); });
        EXPECT_EQ(0.4f, oGame.Number("MainAI", "nUvOffset")) << p;
        ASSERT_TRUE(oGame.SetVariable("MainAI", p, false));
    }
}
