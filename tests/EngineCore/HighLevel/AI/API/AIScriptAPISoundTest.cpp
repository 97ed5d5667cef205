// The sound and music packages called through their slots from a compiled
// test model, heard through SDL's disk audio driver: an object's bank of two
// Ogg tones played, replayed, paused, resumed and left to end; a scene's two
// musics switched with a fade and its volume ramped, read back from SDL_mixer
// frame by frame. The capture is written far faster than it plays, so
// nothing is timed by the clock: levels are measured past what the mixer had
// prepared before each call.
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScriptCalls.h"

#include <SDL/SDL_mixer.h>

#include <cmath>
#include <memory>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// A tone of amplitude 0.5 at full volume.
const double kFullLevel = 0.5 * 32767.0 / std::sqrt(2.0);
const float kFrame = 1.0f / 32.0f;

class AIScriptAPISoundTest : public DiskCaptureTest
{
protected:
    void SetUp() override
    {
        DiskCaptureTest::SetUp();
        if (HasFatalFailure()) return;
        // Whole numbers of periods: they loop without a click.
        WriteSound("la", OggTone(440.0f, 1.0f));
        WriteSound("blip", OggTone(880.0f, 0.5f));
        oTree.Write("Resources/SoundBanks/object.snb", BankBytes(2, {{0, "la"}, {1, "blip"}}));
        WriteMusic("la", OggTone(440.0f, 0.5f));
        WriteMusic("mi", OggTone(660.0f, 0.5f));

        ASSERT_TRUE(QEL_ALLOC(pGame, true, 0));
        pCalls.reset(new ScriptCalls(pGame));
        pObject = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0);
        ASSERT_NE(nullptr, pObject);
        ASSERT_TRUE(pObject->CreateSoundController());
        SoundBank* pBank =
            static_cast<SoundBank*>(Factory()->GetResource(Resource::kTypeSoundBank, String("object")));
        ASSERT_NE(nullptr, pBank) << oLog.Problems();
        pObject->GetSoundController()->SetSoundBank(pBank);
        pBank->Release();
        pBare = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0);
        ASSERT_NE(nullptr, pBare);

        pScene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String("music"));
        ASSERT_NE(nullptr, pScene);
        for (const char* p : {"la", "mi"})
        {
            Resource* pMusic = Factory()->GetResource(Resource::kTypeMusic, String(p));
            ASSERT_NE(nullptr, pMusic) << oLog.Problems();
            Music().AddReferencedMusic(static_cast<SNDMusic*>(pMusic));
            pMusic->Release();
        }
    }
    void TearDown() override
    {
        if (pScene)
        {
            Music().Clear();
            pScene->Release();
        }
        if (pObject) pObject->Release();
        if (pBare) pBare->Release();
        pCalls.reset();
        if (pGame) pGame->Release();
        DiskCaptureTest::TearDown();
    }

    SceneSoundManager& Music() { return *pScene->GetSoundManager(); }
    SoundController& Controller() { return *pObject->GetSoundController(); }

    // What plays now, over a quarter of a second.
    Measure Now() const { return MeasureAt(AfterLatency(CapturedBytes()), 0.25); }
    void Frames(uint32 n)
    {
        for (uint32 i = 0; i < n; i++) Music().RunOneFrame(kFrame);
    }

    Game* pGame = nullptr;
    std::unique_ptr<ScriptCalls> pCalls;
    Object* pObject = nullptr;
    Object* pBare = nullptr;
    Scene* pScene = nullptr;
};

} // namespace

TEST_F(AIScriptAPISoundTest, PlayReplayPauseResumeAndTheNaturalEndAreHeard)
{
    ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            const ScriptValue o = c.HandleTo(pObject);
            // Played: the tone at full level.
            c.Slot0(Slot::sound_play, {o, ScriptNumber(0), ScriptNumber(1), ScriptBoolean(true), ScriptNumber(0.5f)});
            const int32 iChannel = Controller().GetChannel(0);
            ASSERT_GE(iChannel, 0);
            EXPECT_TRUE(c.Slot(Slot::sound_isPlaying, {o, ScriptNumber(0)}, 1)[0].GetBooleanValue());
            Measure m = Now();
            EXPECT_NEAR(kFullLevel, m.fRMS, 0.1 * kFullLevel);
            EXPECT_NEAR(440.0, m.fHz, 6.0);

            // Played again while playing: not restarted, the volume kept.
            const uint32 iSerial = Device()->GetChannelStartSerial(iChannel);
            c.Slot0(Slot::sound_play, {o, ScriptNumber(0), ScriptNumber(0.25f), ScriptBoolean(true), ScriptNumber(0)});
            EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(iChannel));
            EXPECT_NEAR(kFullLevel, Now().fRMS, 0.1 * kFullLevel);

            // Paused: silence; played again: resumed at the new volume.
            c.Slot0(Slot::sound_pause, {o, ScriptNumber(0)});
            EXPECT_TRUE(c.Slot(Slot::sound_isPaused, {o, ScriptNumber(0)}, 1)[0].GetBooleanValue());
            EXPECT_LT(Now().fRMS, 0.01 * kFullLevel);
            c.Slot0(Slot::sound_play, {o, ScriptNumber(0), ScriptNumber(0.5f), ScriptBoolean(true), ScriptNumber(0)});
            EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(iChannel));
            EXPECT_FALSE(c.Slot(Slot::sound_isPaused, {o, ScriptNumber(0)}, 1)[0].GetBooleanValue());
            EXPECT_NEAR(0.5 * kFullLevel, Now().fRMS, 0.1 * kFullLevel);

            // Paused and resumed as it was.
            c.Slot0(Slot::sound_pause, {o, ScriptNumber(0)});
            c.Slot0(Slot::sound_resume, {o, ScriptNumber(0)});
            EXPECT_NEAR(0.5 * kFullLevel, Now().fRMS, 0.1 * kFullLevel);

            // A volume that is no number, or below 0, is silence.
            for (const float f : {std::nanf(""), -2.0f})
            {
                c.Slot0(Slot::sound_setVolume, {o, ScriptNumber(0), ScriptNumber(0.5f)});
                c.Slot0(Slot::sound_setVolume, {o, ScriptNumber(0), ScriptNumber(f)});
                EXPECT_EQ(0, Mix_Volume(iChannel, -1)) << f;
            }
            c.Slot0(Slot::sound_stop, {o, ScriptNumber(0)});
            EXPECT_FALSE(c.Slot(Slot::sound_isPlaying, {o, ScriptNumber(0)}, 1)[0].GetBooleanValue());
            EXPECT_LT(Now().fRMS, 0.01 * kFullLevel);
        });

    // The short tone, once: heard at its level, then not playing once it
    // has ended by itself.
    c.Run(
        [&]
        {
            const ScriptValue o = c.HandleTo(pObject);
            // Past what the mixer had prepared when the first tone stopped,
            // only the short tone sounds.
            const uint64_t iQuiet = AfterLatency(CapturedBytes());
            c.Slot0(Slot::sound_play, {o, ScriptNumber(1), ScriptNumber(1), ScriptBoolean(false), ScriptNumber(0)});
            const int32 iChannel = Controller().GetChannel(1);
            ASSERT_GE(iChannel, 0);
            const Measure m = MeasureAt(SoundStart(iQuiet, 2.0), 0.1);
            EXPECT_NEAR(kFullLevel, m.fRMS, 0.15 * kFullLevel);
            EXPECT_NEAR(880.0, m.fHz, 20.0);
            ASSERT_TRUE(WaitForChannelEnd(iChannel));
            EXPECT_FALSE(c.Slot(Slot::sound_isPlaying, {o, ScriptNumber(1)}, 1)[0].GetBooleanValue());
            EXPECT_EQ(0.0f, c.Slot(Slot::sound_getPlaybackProgress, {o, ScriptNumber(7)}, 1)[0].GetNumberValue());
        });
}

TEST_F(AIScriptAPISoundTest, NamesAttenuationAndObjectsWithoutAController)
{
    ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            const ScriptValue o = c.HandleTo(pObject);
            EXPECT_EQ(std::string("blip"), c.Slot(Slot::sound_getName, {o, ScriptNumber(1)}, 1)[0].GetStringValue());
            EXPECT_EQ(std::string(""), c.Slot(Slot::sound_getName, {o, ScriptNumber(5)}, 1)[0].GetStringValue());

            EXPECT_FALSE(c.Slot(Slot::sound_isSpatializationEnabled, {o}, 1)[0].GetBooleanValue());
            EXPECT_EQ(1.0f, c.Slot(Slot::sound_getSpatializationReferenceDistance, {o}, 1)[0].GetNumberValue());
            EXPECT_EQ(1.0f, c.Slot(Slot::sound_getSpatializationRolloffFactor, {o}, 1)[0].GetNumberValue());
            c.Slot0(Slot::sound_enableSpatialization, {o, ScriptNumber(0)}); // any value but nil is true
            c.Slot0(Slot::sound_setSpatializationReferenceDistance, {o, ScriptNumber(4)});
            c.Slot0(Slot::sound_setSpatializationRolloffFactor, {o, ScriptNumber(0.5f)});
            EXPECT_TRUE(c.Slot(Slot::sound_isSpatializationEnabled, {o}, 1)[0].GetBooleanValue());
            EXPECT_EQ(4.0f, c.Slot(Slot::sound_getSpatializationReferenceDistance, {o}, 1)[0].GetNumberValue());
            EXPECT_EQ(0.5f, c.Slot(Slot::sound_getSpatializationRolloffFactor, {o}, 1)[0].GetNumberValue());

            // An object without a controller, a number and an unknown handle:
            // the defaults, and nothing plays.
            for (const ScriptValue& v : {c.HandleTo(pBare), ScriptNumber(1), ScriptHandle(999)})
            {
                c.Slot0(Slot::sound_play, {v, ScriptNumber(0), ScriptNumber(1), ScriptBoolean(false), ScriptNumber(0)});
                EXPECT_FALSE(c.Slot(Slot::sound_isPlaying, {v, ScriptNumber(0)}, 1)[0].GetBooleanValue());
                EXPECT_FALSE(c.Slot(Slot::sound_isPaused, {v, ScriptNumber(0)}, 1)[0].GetBooleanValue());
                EXPECT_EQ(0.0f, c.Slot(Slot::sound_getPlaybackProgress, {v, ScriptNumber(0)}, 1)[0].GetNumberValue());
                const ScriptValue sName = c.Slot(Slot::sound_getName, {v, ScriptNumber(0)}, 1)[0];
                EXPECT_TRUE(sName.IsString());
                EXPECT_EQ(std::string(""), sName.GetStringValue());
                EXPECT_FALSE(c.Slot(Slot::sound_isSpatializationEnabled, {v}, 1)[0].GetBooleanValue());
                EXPECT_EQ(0.0f, c.Slot(Slot::sound_getSpatializationReferenceDistance, {v}, 1)[0].GetNumberValue());
                EXPECT_EQ(0.0f, c.Slot(Slot::sound_getSpatializationRolloffFactor, {v}, 1)[0].GetNumberValue());
            }
            EXPECT_EQ(-1, Controller().GetChannel(0));
        });
}

TEST_F(AIScriptAPISoundTest, MusicSwitchesWithAFadeAndItsVolumeRamps)
{
    ScriptCalls& c = *pCalls;
    LogCapture oCapture;
    c.Run(
        [&]
        {
            const ScriptValue s = c.HandleTo(AIStack::kHandleScene, pScene);
            c.Slot0(Slot::music_setVolume, {s, ScriptNumber(1), ScriptNumber(0)});
            c.Slot0(Slot::music_play, {s, ScriptNumber(0), ScriptNumber(0)});
        });
    Frames(1);
    Measure m = Now();
    EXPECT_NEAR(kFullLevel, m.fRMS, 0.1 * kFullLevel);
    EXPECT_NEAR(440.0, m.fHz, 6.0);

    // Index 0 to 1 over 2 s: the old music's volume falls frame by frame on
    // the line to silence, then the new one starts at the full volume.
    c.Run([&] { c.Slot0(Slot::music_play, {c.HandleTo(AIStack::kHandleScene, pScene), ScriptNumber(1), ScriptNumber(2)}); });
    int iLast = Mix_VolumeMusic(-1);
    for (int i = 1; i <= 63; i++)
    {
        Frames(1);
        const int iNow = Mix_VolumeMusic(-1);
        EXPECT_LE(iNow, iLast) << "frame " << i;
        EXPECT_NEAR(128.0 * (1.0 - (i - 1) / 64.0), iNow, 2.5) << "frame " << i;
        iLast = iNow;
    }
    EXPECT_EQ(Music().GetReferencedMusicAt(0), Music().GetPlayingMusic());
    Frames(2);
    EXPECT_EQ(Music().GetReferencedMusicAt(1), Music().GetPlayingMusic());
    EXPECT_EQ(128, Mix_VolumeMusic(-1));
    m = Now();
    EXPECT_NEAR(kFullLevel, m.fRMS, 0.1 * kFullLevel);
    EXPECT_NEAR(660.0, m.fHz, 8.0);

    // setVolume(0, 2): half after one second.
    c.Run([&] { c.Slot0(Slot::music_setVolume, {c.HandleTo(AIStack::kHandleScene, pScene), ScriptNumber(0), ScriptNumber(2)}); });
    Frames(32);
    EXPECT_NEAR(0.5f, Music().GetMusicVolume(), 0.01f);
    EXPECT_NEAR(64, Mix_VolumeMusic(-1), 1);
    EXPECT_NEAR(0.5 * kFullLevel, Now().fRMS, 0.1 * kFullLevel);
    EXPECT_EQ(0u, oCapture.Count('W'));
    EXPECT_EQ(0u, oCapture.Count('E'));
}

TEST_F(AIScriptAPISoundTest, MusicMendsUnknownNamesAndBadScenes)
{
    ScriptCalls& c = *pCalls;
    LogCapture oCapture;
    c.Run([&] { c.Slot0(Slot::music_play, {c.HandleTo(AIStack::kHandleScene, pScene), ScriptNumber(0), ScriptNumber(0)}); });
    Frames(1);
    SNDMusic* pFirst = Music().GetReferencedMusicAt(0);
    ASSERT_EQ(pFirst, Music().GetPlayingMusic());
    size_t iWarnings = 0;

    c.Run(
        [&]
        {
            const ScriptValue s = c.HandleTo(AIStack::kHandleScene, pScene);
            // A name no music has: false, the music plays on.
            EXPECT_FALSE(c.Slot(Slot::music_playAdditional, {s, ScriptText("nosuch"), ScriptNumber(0)}, 1)[0]
                             .GetBooleanValue());
            EXPECT_EQ(pFirst, Music().GetCurrentMusic());
            EXPECT_EQ(0.0f, c.Slot(Slot::music_getPlaybackProgress, {s}, 1)[0].GetNumberValue());
            // An index past the list selects no music: the music fades out.
            iWarnings = oCapture.Count('W');
            c.Slot0(Slot::music_play, {s, ScriptNumber(2), ScriptNumber(0.25f)});
            EXPECT_EQ(iWarnings, oCapture.Count('W'));
            EXPECT_EQ(nullptr, Music().GetCurrentMusic());
        });
    Frames(4);
    EXPECT_EQ(pFirst, Music().GetPlayingMusic());
    EXPECT_LT(Mix_VolumeMusic(-1), 128);
    Frames(6);
    EXPECT_EQ(nullptr, Music().GetPlayingMusic());
    for (const float fIndex : {0.0f, 1e9f, 3e9f})
    {
        c.Run(
            [&]
            {
                c.Slot0(Slot::music_play,
                        {c.HandleTo(AIStack::kHandleScene, pScene), ScriptNumber(fIndex), ScriptNumber(0)});
            });
        Frames(1);
        EXPECT_EQ(fIndex == 0.0f ? pFirst : nullptr, Music().GetPlayingMusic()) << fIndex;
    }

    c.Run(
        [&]
        {
            const ScriptValue s = c.HandleTo(AIStack::kHandleScene, pScene);

            // A fade time that is no number switches at once; a volume below
            // 0 is 0.
            c.Slot0(Slot::music_play, {s, ScriptNumber(1), ScriptNumber(std::nanf(""))});
            c.Slot0(Slot::music_setVolume, {s, ScriptNumber(-1), ScriptNumber(-3)});
        });
    Frames(1);
    EXPECT_EQ(Music().GetReferencedMusicAt(1), Music().GetPlayingMusic());
    EXPECT_EQ(0.0f, Music().GetMusicVolume());
    EXPECT_EQ(0, Mix_VolumeMusic(-1));

    c.Run(
        [&]
        {
            const ScriptValue s = c.HandleTo(AIStack::kHandleScene, pScene);
            // The music by name, though not listed; the empty name fades out.
            EXPECT_TRUE(c.Slot(Slot::music_playAdditional, {s, ScriptText("la"), ScriptNumber(0)}, 1)[0]
                            .GetBooleanValue());
            EXPECT_EQ(pFirst, Music().GetCurrentMusic());
            EXPECT_TRUE(c.Slot(Slot::music_playAdditional, {s, ScriptText(""), ScriptNumber(0)}, 1)[0]
                            .GetBooleanValue());
            EXPECT_EQ(nullptr, Music().GetCurrentMusic());
            c.Slot0(Slot::music_pause, {s, ScriptNumber(0)});
            c.Slot0(Slot::music_resume, {s, ScriptNumber(0)});

            // Handles that are not of a scene.
            for (const ScriptValue& v : {c.HandleTo(pObject), ScriptNumber(1), ScriptNil()})
            {
                c.Slot0(Slot::music_play, {v, ScriptNumber(0), ScriptNumber(0)});
                EXPECT_FALSE(c.Slot(Slot::music_playAdditional, {v, ScriptText("la"), ScriptNumber(0)}, 1)[0]
                                 .GetBooleanValue());
                EXPECT_EQ(0.0f, c.Slot(Slot::music_getPlaybackProgress, {v}, 1)[0].GetNumberValue());
            }
            EXPECT_EQ(nullptr, Music().GetCurrentMusic());
        });

    // The exported functions no slot reaches: every band is 0.
    c.Run(
        [&]
        {
            ScriptValue aIn[2] = {c.HandleTo(AIStack::kHandleScene, pScene), ScriptBoolean(true)};
            EXPECT_EQ(0, QelX_AIScriptAPI_music_enableSpectrumAnalyzer(2, aIn, nullptr));
            aIn[1] = ScriptNumber(3);
            ScriptValue oOut(kUnwrittenResult);
            EXPECT_EQ(1, QelX_AIScriptAPI_music_getSpectrumLevel(2, aIn, &oOut));
            EXPECT_EQ(0.0f, oOut.GetNumberValue());
        });
}
