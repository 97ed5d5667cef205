// What the sound device really plays: SDL's disk audio driver writes the mix
// (signed 16-bit mono at 44100 Hz) to a file, a 1024-sample chunk every
// millisecond, about twenty times faster than it would play; the tests
// measure the level and the frequency of what landed there. (With no delay
// at all its thread retakes the audio lock at once and can starve the test's
// own calls, which need that lock, on a busy machine.)
#include "SoundTestSupport.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <SDL/SDL_mixer.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <thread>

using namespace Torvane::EngineCore;
using QelTest::OggTone;
using QelTest::ScopedEnvironment;
using QelTest::SoundKernelTest;

namespace
{

const uint32 kRate = 44100;

class SNDCaptureTest : public QelTest::DiskCaptureTest
{
};

} // namespace

TEST_F(SNDCaptureTest, ASoundPlaysAtItsVolumeTimesTheSoundsVolume)
{
    WriteSound("la", OggTone(440.0f, 1.0f, 0.5f));
    SNDSound* pSound = GetSound("la");
    ASSERT_NE(nullptr, pSound) << oLog.Problems();
    Device()->SetSoundsVolume(0.4f);
    const uint64_t iStart = CapturedBytes();
    ASSERT_GE(Device()->PlaySound(pSound, 0.5f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f), 1);
    const Measure o = MeasureAt(AfterLatency(iStart), 0.5);
    // SDL_mixer scales by the integer volume 0.2 x 128 = 25 of 128.
    const double fExpected = 0.5 * 32767.0 * (25.0 / 128.0) / std::sqrt(2.0);
    EXPECT_NEAR(fExpected, o.fRMS, 0.08 * fExpected);
    EXPECT_NEAR(440.0, o.fHz, 4.0);
    pSound->Release();
}

TEST_F(SNDCaptureTest, MusicPlaysAndLoops)
{
    WriteMusic("loop", OggTone(660.0f, 0.25f, 0.5f));
    SNDMusic* pMusic = static_cast<SNDMusic*>(Factory()->GetResource(Resource::kTypeMusic, String("loop")));
    ASSERT_NE(nullptr, pMusic) << oLog.Problems();
    const double fFull = 0.5 * 32767.0 / std::sqrt(2.0);

    // Once: over after its 0.25 s.
    uint64_t iStart = CapturedBytes();
    ASSERT_EQ(0, Device()->PlayMusic(pMusic, 1.0f, false, 1.0f, 0.0f));
    // A mixer chunk after it begins, well inside its length.
    const uint64_t iBegins = SoundStart(iStart, 1.0);
    Measure o = MeasureAt(iBegins + 2048, 0.1);
    EXPECT_NEAR(fFull, o.fRMS, 0.1 * fFull);
    EXPECT_NEAR(660.0, o.fHz, 10.0);
    o = MeasureAt(iBegins + kRate, 0.1);
    EXPECT_EQ(0, o.iPeak) << "half a second later, silence";
    EXPECT_FALSE(Device()->IsChannelPlaying(0));

    // Looping: still there after four lengths of it.
    iStart = CapturedBytes();
    ASSERT_EQ(0, Device()->PlayMusic(pMusic, 1.0f, true, 1.0f, 0.0f));
    o = MeasureAt(iStart + 2 * kRate, 0.2);
    EXPECT_NEAR(fFull, o.fRMS, 0.15 * fFull);
    EXPECT_NEAR(660.0, o.fHz, 10.0);
    EXPECT_TRUE(Device()->IsChannelPlaying(0));
    Device()->StopChannel(0);
    pMusic->Release();
}

TEST_F(SNDCaptureTest, APausedGameIsSilentAndComesBackOnResume)
{
    WriteSound("la", OggTone(440.0f, 1.0f, 0.5f));
    WriteMusic("loop", OggTone(660.0f, 0.3f, 0.5f));
    SNDSound* pSound = GetSound("la");
    SNDMusic* pMusic = static_cast<SNDMusic*>(Factory()->GetResource(Resource::kTypeMusic, String("loop")));
    ASSERT_TRUE(pSound && pMusic) << oLog.Problems();
    Game* pGame = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pGame, true, 0));
    ASSERT_TRUE(pGame->Run());

    uint64_t iStart = CapturedBytes();
    ASSERT_GE(Device()->PlaySound(pSound, 1.0f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f), 1);
    ASSERT_EQ(0, Device()->PlayMusic(pMusic, 1.0f, true, 1.0f, 0.0f));
    EXPECT_GT(MeasureAt(AfterLatency(iStart), 0.1).fRMS, 1000.0);

    pGame->Pause();
    iStart = CapturedBytes();
    EXPECT_EQ(0, MeasureAt(AfterLatency(iStart), 0.3).iPeak) << "nothing plays while the game is paused";

    pGame->Resume();
    iStart = CapturedBytes();
    EXPECT_GT(MeasureAt(AfterLatency(iStart), 0.1).fRMS, 1000.0) << "both play again";
    EXPECT_TRUE(Device()->IsChannelPlaying(0));

    pGame->Stop();
    pGame->Release();
    pSound->Release();
    pMusic->Release();
}
