// What a scene's music really sounds like: SDL's disk audio driver writes the
// mix to a file far faster than it would play, so the tests never time
// anything by the clock. They step the scene's music by hand, frame by
// frame, then measure a stretch of the capture that begins past what the
// mixer had prepared before the step: each level is that of the volume the
// last frame applied.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "support/ShippedPack.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace Torvane::EngineCore;
using QelTest::OggTone;

namespace
{

// A game's frame.
const float kFrame = 1.0f / 32.0f;
// A tone of amplitude 0.5 at full volume.
const double kFullLevel = 0.5 * 32767.0 / std::sqrt(2.0);

class SceneMusicCaptureTest : public QelTest::DiskCaptureTest
{
protected:
    void SetUp() override
    {
        DiskCaptureTest::SetUp();
        if (HasFatalFailure()) return;
        // Whole numbers of periods: they loop without a click.
        WriteMusic("la", OggTone(440.0f, 0.5f, 0.5f));
        WriteMusic("mi", OggTone(660.0f, 0.5f, 0.5f));
        for (const char* p : {"la", "mi"})
        {
            Resource* pMusic = Factory()->GetResource(Resource::kTypeMusic, String(p));
            ASSERT_NE(nullptr, pMusic) << oLog.Problems();
            m.AddReferencedMusic(static_cast<SNDMusic*>(pMusic));
            pMusic->Release();
        }
    }
    void TearDown() override
    {
        m.Clear();
        DiskCaptureTest::TearDown();
    }

    void Frames(uint32 n)
    {
        for (uint32 i = 0; i < n; i++) m.RunOneFrame(kFrame);
    }
    // A quarter of a second of what plays now.
    Measure Now() const { return MeasureAt(AfterLatency(CapturedBytes()), 0.25); }

    SceneSoundManager m;
};

} // namespace

TEST_F(SceneMusicCaptureTest, FadingToSilenceFallsLinearlyThenStops)
{
    m.SetMusicVolume(1.0f, 0.0f);
    m.SetNextMusic(0, 0.0f, 0.0f);
    Frames(1);
    const Measure oFull = Now();
    EXPECT_NEAR(kFullLevel, oFull.fRMS, 0.1 * kFullLevel);
    EXPECT_NEAR(440.0, oFull.fHz, 6.0);

    // Two seconds of frames: the level read after each quarter of them lies
    // on the line from full to silence.
    m.SetNextMusic(-1, 2.0f, 0.0f);
    for (int k = 0; k < 8; k++)
    {
        Frames(k == 0 ? 1 : 8);
        const double fLine = (1.0 - k / 8.0) * oFull.fRMS;
        EXPECT_NEAR(fLine, Now().fRMS, 0.1 * fLine) << "at " << k * 0.25 << " s";
        EXPECT_EQ(0, m.GetPlayingChannel()) << "at " << k * 0.25 << " s";
    }
    Frames(8);
    EXPECT_EQ(0, Now().iPeak) << "silence after two seconds";
    EXPECT_FALSE(Device()->IsChannelPlaying(0));
    EXPECT_EQ(-1, m.GetPlayingChannel());
    EXPECT_EQ(nullptr, m.GetCurrentMusic());
    EXPECT_EQ(nullptr, m.GetPlayingMusic());
}

TEST_F(SceneMusicCaptureTest, TheNextMusicStartsAtTheVolumeAppliedOnceTheFirstHasFadedOut)
{
    m.SetMusicVolume(0.5f, 0.0f);
    m.SetNextMusic(0, 0.0f, 0.0f);
    Frames(1);
    const Measure oLa = Now();
    EXPECT_NEAR(0.5 * kFullLevel, oLa.fRMS, 0.05 * kFullLevel);
    EXPECT_NEAR(440.0, oLa.fHz, 6.0);

    SNDMusic* pMi = m.GetReferencedMusicAt(1);
    m.SetNextMusic(1, 1.0f, 0.0f);
    EXPECT_EQ(pMi, m.GetCurrentMusic()) << "from the request on";
    for (int k = 0; k < 4; k++)
    {
        // Asking again halfway changes nothing.
        if (k == 2) m.SetNextMusic(1, 0.0f, 0.0f);
        Frames(k == 0 ? 1 : 8);
        const Measure o = Now();
        const double fLine = (1.0 - k / 4.0) * oLa.fRMS;
        EXPECT_NEAR(fLine, o.fRMS, 0.1 * fLine) << "at " << k * 0.25 << " s";
        EXPECT_NEAR(440.0, o.fHz, 6.0) << "at " << k * 0.25 << " s";
        EXPECT_EQ(pMi, m.GetCurrentMusic());
    }
    Frames(8);
    const Measure oMi = Now();
    EXPECT_NEAR(oLa.fRMS, oMi.fRMS, 0.1 * oLa.fRMS) << "at the volume applied, 0.5";
    EXPECT_NEAR(660.0, oMi.fHz, 8.0);
    EXPECT_EQ(pMi, m.GetPlayingMusic());
}

TEST_F(SceneMusicCaptureTest, PausingTheMusicSilencesItUntilItResumes)
{
    m.SetMusicVolume(1.0f, 0.0f);
    m.SetNextMusic(1, 0.0f, 0.0f);
    Frames(1);
    EXPECT_NEAR(kFullLevel, Now().fRMS, 0.1 * kFullLevel);
    m.SetMusicPaused(true, 0.0f);
    Frames(4);
    EXPECT_EQ(0, Now().iPeak);
    m.SetMusicPaused(false, 0.0f);
    const Measure o = Now();
    EXPECT_NEAR(kFullLevel, o.fRMS, 0.1 * kFullLevel);
    EXPECT_NEAR(660.0, o.fHz, 8.0);
}

//------------------------------------------------------------------------------
// The stages' music, from the pack the build ships
//------------------------------------------------------------------------------
namespace
{

class SceneMusicPackTest : public QelTest::DiskCaptureTest
{
protected:
    static void SetUpTestSuite() { QelTest::SuitePack::Build(); }
    static void TearDownTestSuite() { QelTest::SuitePack::Drop(); }

    void SetUp() override
    {
        DiskCaptureTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QelTest::SuitePack::Built());
        ASSERT_TRUE(QelTest::SuitePack::Mount());
    }
    void TearDown() override
    {
        for (Scene* p : aScenes) p->Release();
        DiskCaptureTest::TearDown();
    }

    Scene* LoadScene(const char* pName)
    {
        Scene* p = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String(pName));
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        aScenes.push_back(p);
        EXPECT_TRUE(p->Load()) << pName;
        return p;
    }

    std::vector<Scene*> aScenes;
};

// Stage 1's song (content/music/Songs.xml) is in A minor: the pitch classes
// of its notes, C being 0.
const std::set<int> kAMinor = {9, 11, 0, 2, 4, 5, 7};
// A stretch of its intro, in seconds.
const double kIntroSeconds = 4.0;

} // namespace

TEST_F(SceneMusicPackTest, EverySceneListsItsMusicsBySlot)
{
    const struct
    {
        const char* pScene;
        std::vector<const char*> aMusics;
    } aCases[] = {
        {"menu", {"menu_music0"}},
        {"stage1", {"stage1_music0", "stage1_music1"}},
        {"stage2", {"stage2_music0", "stage2_music1"}},
        {"stage3", {"stage3_music0", "stage3_music1"}},
        {"stage4", {"stage4_music0", "stage4_music1"}},
        {"stage5", {"stage5_music0", "stage5_music1"}},
    };
    for (const auto& c : aCases)
    {
        Scene* p = LoadScene(c.pScene);
        ASSERT_NE(nullptr, p);
        const SceneSoundManager& o = *p->GetSoundManager();
        ASSERT_EQ(c.aMusics.size(), o.GetReferencedMusicCount()) << c.pScene << ": " << oLog.Problems();
        for (uint32 i = 0; i < c.aMusics.size(); i++)
            EXPECT_EQ(String(c.aMusics[i]), o.GetReferencedMusicAt(i)->GetName()) << c.pScene << " music " << i;
    }
}

TEST_F(SceneMusicPackTest, AStageSongPlaysAsItWouldStraightThroughTheDevice)
{
    Scene* pScene = LoadScene("stage1");
    ASSERT_NE(nullptr, pScene);
    SceneSoundManager& m = *pScene->GetSoundManager();
    ASSERT_LT(0u, m.GetReferencedMusicCount());
    SNDMusic* pSong = m.GetReferencedMusicAt(0);
    ASSERT_EQ(String("stage1_music0"), pSong->GetName());

    // The scene's first frames: its volume rises to full in half a second.
    m.SetNextMusic(0, 0.0f, 0.0f);
    for (uint32 i = 1; i <= 20; i++) pScene->RunOneFrame(kFrame, i);
    ASSERT_EQ(1.0f, m.GetMusicVolume());
    // Seconds of the song's intro, from wherever the capture begins.
    const std::vector<int16_t> aScene = Captured(AfterLatency(CapturedBytes()), kIntroSeconds);

    ASSERT_TRUE(Device()->StopChannel(0));
    ASSERT_EQ(0, Device()->PlayMusic(pSong, 1.0f, true, 1.0f, 0.0f));
    const std::vector<int16_t> aDirect = Captured(AfterLatency(CapturedBytes()), kIntroSeconds);

    auto RMS = [](const std::vector<int16_t>& a) {
        double f = 0.0;
        for (int16_t x : a) f += (double)x * x;
        return std::sqrt(f / (double)a.size());
    };
    const double fDirect = RMS(aDirect);
    EXPECT_GT(fDirect, 1000.0);
    EXPECT_NEAR(fDirect, RMS(aScene), 0.1 * fDirect);

    const auto aEnergies = QelTest::SemitoneEnergies(aScene, kCaptureRate);
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(1u, kAMinor.count(aEnergies[i].second % 12))
            << "the " << i + 1 << "th strongest semitone, note " << aEnergies[i].second;
}
