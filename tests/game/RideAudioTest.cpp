// The ride's sounds in the whole program, heard in the mix SDL's disk audio
// driver writes: the menu music's fade in and out on the HUD's channel 0
// (frame by frame), a fade that takes over from a running one, the effects
// on the camera path at their own levels under the global one, and the
// music switch choosing between the HUD's menu music and a silent scene
// music.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "RideSituation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using QelTest::GameHarness;
using namespace QelTest::Ride;
using namespace Torvane::EngineCore;

namespace
{

// The game with its mix captured to a file, in the main menu with the
// menu's scene music stopped, so that what is heard is what a test plays.
class RideAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GameHarness::Options o;
        o.sDiskAudioFile = oCapture.Path("mix.raw");
        ASSERT_TRUE(StartInTheMainMenu(oGame, o));
        InMain(oGame, [](MainAI&) { QelX::music.stop(QelX::application.getCurrentUserScene(), 0); });
        oGame.RunFrames(2);
    }

    uint64_t CapturedBytes() const
    {
        struct stat o;
        return stat(oCapture.Path("mix.raw").c_str(), &o) == 0 ? (uint64_t)o.st_size : 0;
    }
    // The level (RMS) of a tenth of a second of the mix made after this
    // call, past what the mixer had prepared before it.
    double LevelFromNow() const
    {
        const uint64_t kRate = 44100, n = kRate / 10 * 2;
        const uint64_t iFrom = CapturedBytes() + 64 * 1024;
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (CapturedBytes() < iFrom + n * 2 && std::chrono::steady_clock::now() < oEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::ifstream oIn(oCapture.Path("mix.raw"), std::ios::binary);
        oIn.seekg((std::streamoff)iFrom);
        std::vector<int16_t> a(n);
        oIn.read(reinterpret_cast<char*>(a.data()), (std::streamsize)(n * 2));
        EXPECT_EQ((std::streamsize)(n * 2), oIn.gcount()) << "the mix did not arrive";
        double fSum = 0.0;
        for (int16_t i : a) fSum += (double)i * i;
        return std::sqrt(fSum / (double)n);
    }

    // The mixer's volume of the HUD's channel 0, -1 when it holds none.
    int MenuMusicVolume() const
    {
        const int32 iChannel = oGame.Hud() ? oGame.Hud()->GetSoundChannel(0) : -1;
        return iChannel >= 0 ? Mix_Volume(iChannel, -1) : -1;
    }

    // Frames until the channel has held the same volume for half a second;
    // each change of volume with the time it came, from now.
    std::vector<std::pair<float, int>> FollowMenuMusic(int iMostFrames)
    {
        std::vector<std::pair<float, int>> a;
        int iLast = -2, iSame = 0;
        for (int i = 1; i <= iMostFrames && iSame < 50; i++)
        {
            oGame.RunFrames(1);
            const int v = MenuMusicVolume();
            if (v != iLast) a.push_back({i * kFrame, v}), iSame = 0;
            else iSame++;
            iLast = v;
        }
        return a;
    }

    static std::vector<int> Volumes(const std::vector<std::pair<float, int>>& a)
    {
        std::vector<int> v;
        for (const auto& o : a) v.push_back(o.second);
        return v;
    }

    float Sounds() const { return Device()->GetSoundsVolume(); }

    // Plays the effect as the handler's event does, at once.
    void PlayEffect(float fIndex, bool bLoop)
    {
        InMain(oGame,
               [&](MainAI& ai)
               {
                   const QelX::AIVariable a[] = {fIndex, bLoop};
                   ai.onPlaySound(2, a, nullptr);
               });
    }

    static constexpr float kFrame = 1.0f / 30.0f;

    QelTest::TempTree oCapture;
    GameHarness oGame;
};

} // namespace

TEST_F(RideAudioTest, TheMenuMusicFadesInInElevenStepsOverASecondAndAFifthAndFadesOutToAStop)
{
    ASSERT_EQ(-1, MenuMusicVolume()) << "the menu stopped the HUD's music";
    oGame.SendEvent("MainAI", "onPlayMusics", {0, true, true, 0});
    const auto aIn = FollowMenuMusic(400);
    std::vector<int> aExpected;
    for (int iLevel = 25; iLevel <= 250; iLevel += 25) aExpected.push_back(MixerVolume(iLevel / 255.0f * Sounds()));
    aExpected.push_back(MixerVolume(Sounds()));
    EXPECT_EQ(aExpected, Volumes(aIn));
    ASSERT_EQ(11u, aIn.size());
    // Ten steps 0.12 s apart, each taken in the first frame at or past its
    // time.
    const float fSpan = aIn.back().first - aIn.front().first;
    EXPECT_GE(fSpan, 1.2f - 0.001f);
    EXPECT_LE(fSpan, 1.2f + 10 * kFrame + 0.001f);
    EXPECT_GT(LevelFromNow(), 1000.0) << "the menu music is heard at full volume";

    oGame.SendEvent("MainAI", "onFadeMenuMusic", {false, 0});
    const auto aOut = FollowMenuMusic(400);
    aExpected.clear();
    for (int iLevel = 255; iLevel > 0; iLevel -= 25) aExpected.push_back(MixerVolume(iLevel / 255.0f * Sounds()));
    aExpected.push_back(-1);
    EXPECT_EQ(aExpected, Volumes(aOut)) << "the sound stops and gives its channel back";
    EXPECT_LT(LevelFromNow(), 50.0) << "silence";
}

TEST_F(RideAudioTest, ANewFadeTakesOverFromTheRunningOneAndFullAttenuationStops)
{
    // A fade-out started while a fade-in runs: the fade-in's remaining
    // steps do not raise the volume again.
    oGame.SendEvent("MainAI", "onPlayMusics", {0, true, true, 0});
    oGame.RunFrames(30);
    const int iBefore = MenuMusicVolume();
    ASSERT_GT(iBefore, 0);
    ASSERT_LT(iBefore, MixerVolume(Sounds())) << "the fade-in still runs";
    oGame.SendEvent("MainAI", "onFadeMenuMusic", {false, 0});
    const auto aOut = FollowMenuMusic(400);
    ASSERT_FALSE(aOut.empty());
    EXPECT_EQ(-1, aOut.back().second);
    for (size_t i = 1; i + 1 < aOut.size(); i++) EXPECT_LT(aOut[i].second, aOut[i - 1].second) << "step " << i;
    oGame.RunFrames(200);
    EXPECT_EQ(-1, MenuMusicVolume()) << "no step of the old fade comes back";

    // A fade-out whose level reaches exactly 255 silences the channel,
    // which then stops at once.
    oGame.SendEvent("MainAI", "onPlayMusics", {0, true, true, 255});
    oGame.RunFrames(2);
    EXPECT_EQ(MixerVolume(Sounds()), MenuMusicVolume());
    oGame.SendEvent("MainAI", "onFadeMenuMusic", {false, 255});
    oGame.RunFrames(2);
    EXPECT_EQ(-1, MenuMusicVolume());
}

TEST_F(RideAudioTest, EffectsPlayOnTheCameraPathAtTheirOwnLevelsUnderTheGlobalOne)
{
    ASSERT_NE(nullptr, oGame.TaggedObject("cam_helper"));
    Device()->SetSoundsVolume(0.8f);
    const struct
    {
        int iIndex;
        float fVolume;
    } aEffects[] = {{1, 1.0f}, {11, 0.45f}, {12, 0.65f}, {13, 1.0f}, {15, 1.0f}, {16, 0.5f}, {17, 0.3f}};
    for (const auto& e : aEffects)
    {
        PlayEffect((float)e.iIndex, false);
        EXPECT_EQ(MixerVolume(e.fVolume * 0.8f), EffectMixerVolume(oGame, (unsigned)e.iIndex)) << e.iIndex;
    }

    // Sound 17 looped is heard; with the effects switched off a new effect
    // stays silent and the one that plays goes on.
    PlayEffect(17, true);
    const int32 iChannel = oGame.TaggedObject("cam_helper")->GetSoundController()->GetChannel(17);
    ASSERT_GE(iChannel, 0);
    const uint32 iSerial = Device()->GetChannelStartSerial(iChannel);
    EXPECT_EQ(MixerVolume(0.3f * 0.8f), Mix_Volume(iChannel, -1));
    EXPECT_GT(LevelFromNow(), 100.0);
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bSoundOnOff", false));
    PlayEffect(2, false);
    PlayEffect(17, false);
    EXPECT_EQ(-1, EffectMixerVolume(oGame, 2));
    EXPECT_EQ(iChannel, oGame.TaggedObject("cam_helper")->GetSoundController()->GetChannel(17));
    EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(iChannel)) << "not restarted";
    EXPECT_GT(LevelFromNow(), 100.0);
}

TEST_F(RideAudioTest, TheMusicSwitchChoosesTheMenuSoundOrASilentSceneMusic)
{
    EnterRun(oGame, "stage1", "classic", 0);
    SceneSoundManager* pMusics = oGame.UserScene()->GetSoundManager();
    ASSERT_NE(nullptr, pMusics);
    ASSERT_EQ(2u, pMusics->GetReferencedMusicCount());
    const float fFades = oGame.Number("MainAI", "nMenuMusicFade");

    // Music off: the menu music as a scene music, silent.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMusicOnOff", false));
    oGame.SendEvent("MainAI", "onPlayMusics", {0, true, true, 0});
    oGame.RunFrames(3);
    EXPECT_EQ(-1, MenuMusicVolume());
    EXPECT_EQ(fFades, oGame.Number("MainAI", "nMenuMusicFade")) << "no fade";
    EXPECT_EQ(pMusics->GetReferencedMusicAt(0), pMusics->GetCurrentMusic());
    EXPECT_EQ(0.0f, pMusics->GetMusicVolume());
    EXPECT_LT(LevelFromNow(), 50.0);

    // Music on: a scene music at full volume, heard.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMusicOnOff", true));
    oGame.SendEvent("MainAI", "onPlayMusics", {1, true});
    oGame.RunFrames(120);
    EXPECT_EQ(pMusics->GetReferencedMusicAt(1), pMusics->GetCurrentMusic());
    EXPECT_EQ(1.0f, pMusics->GetMusicVolume());
    EXPECT_GT(LevelFromNow(), 300.0);

    // Song mode plays only the band's own track.
    InMain(oGame, [](MainAI& ai) { ai.sGameMode("songmode"); });
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bTolvanlinnaSong", false));
    ASSERT_NE(nullptr, oGame.Component("Game.Settings"));
    oGame.Component("Game.Settings")->SetActive(false);
    oGame.SendEvent("MainAI", "onPlayMusics", {0, true, true, 0});
    oGame.RunFrames(2);
    EXPECT_EQ(-1, MenuMusicVolume());
    EXPECT_EQ(pMusics->GetReferencedMusicAt(1), pMusics->GetCurrentMusic());
    EXPECT_FALSE(oGame.Component("Game.Settings")->IsActive());
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bTolvanlinnaSong", true));
    oGame.SendEvent("MainAI", "onPlayMusics", {0, true, true, 0});
    oGame.RunFrames(2);
    EXPECT_GE(MenuMusicVolume(), 0);
    EXPECT_TRUE(oGame.Component("Game.Settings")->IsActive());
    EXPECT_EQ(fFades + 1, oGame.Number("MainAI", "nMenuMusicFade")) << "the fade-in started";
}

TEST_F(RideAudioTest, TheSecondMusicRestartsWhenThePathsOwnSoundHasStopped)
{
    EnterRun(oGame, "stage1", "classic", 0);
    SceneSoundManager* pMusics = oGame.UserScene()->GetSoundManager();
    ASSERT_NE(nullptr, pMusics);
    // The object path's sound 1 plays: nothing changes.
    InMain(oGame,
           [](MainAI&)
           {
               const QelX::AIVariable hScene = QelX::application.getCurrentUserScene();
               QelX::sound.play(QelX::scene.getTaggedObject(hScene, "obj_helper"), 1, 1, true, 1);
           });
    oGame.SendEvent("MainAI", "onCheckIsMusicPlaying");
    oGame.RunFrames(3);
    EXPECT_NE(pMusics->GetReferencedMusicAt(1), pMusics->GetCurrentMusic());
    // Stopped: the scene's music 1 starts.
    InMain(oGame,
           [](MainAI&)
           {
               const QelX::AIVariable hScene = QelX::application.getCurrentUserScene();
               QelX::sound.stop(QelX::scene.getTaggedObject(hScene, "obj_helper"), 1);
           });
    oGame.SendEvent("MainAI", "onCheckIsMusicPlaying");
    oGame.RunFrames(3);
    EXPECT_EQ(pMusics->GetReferencedMusicAt(1), pMusics->GetCurrentMusic());
    EXPECT_EQ(1.0f, pMusics->GetMusicVolume());
}
