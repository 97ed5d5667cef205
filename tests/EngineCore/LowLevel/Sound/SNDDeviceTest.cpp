// The sound device over SDL_mixer (SDL's dummy audio): the driver table,
// volumes, the start-up block, playback progress by a hand-stepped clock,
// channel bounds and start serials, music volume and the platform's music
// notice, and the game's pause.
#include "SoundTestSupport.h"

#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "Platform/PDL.h"

#include <SDL/SDL_mixer.h>

#include <cmath>
#include <thread>
#include <chrono>

using namespace Torvane::EngineCore;
using QelTest::OggTone;
using QelTest::SoundKernelTest;

namespace
{

// Fixture for the device tests: the base supplies the kernel, the device, the resource factory,
// the log capture and the clock that tests step by hand, and this class adds a short way to get a
// playable tone. Starting the device is left to each test, because some check what it does before
// Init or when Init fails.
class SNDDeviceTest : public SoundKernelTest
{
protected:
    // Writes the tone as a sound file and then loads it through the resource factory, so the
    // device must already be started. A failed load is reported here but does not end the test:
    // the caller has to check for null before using the pointer, and releases the sound when done.
    SNDSound* LoadTone(const char* pName, float fSeconds)
    {
        WriteSound(pName, OggTone(440.0f, fSeconds));
        SNDSound* p = GetSound(pName);
        EXPECT_NE(nullptr, p) << oLog.Problems();
        return p;
    }
};

} // namespace

//------------------------------------------------------------------------------
// Drivers
//------------------------------------------------------------------------------
TEST_F(SNDDeviceTest, EveryDriverButSDLMixerAnswersNeutrally)
{
    // Sound and music are created without loading a file, so that the play calls below get real
    // objects and a refusal comes from the driver, not from a null argument.
    SNDSound* pSound = nullptr;
    ASSERT_TRUE(SNDSound::Create(&pSound));
    SNDMusic* pMusic = nullptr;
    ASSERT_TRUE(SNDMusic::Create(&pMusic));
    // Just the four letters that open an Ogg page, followed by zeros.
    const uint8 aBytes[8] = {'O', 'g', 'g', 'S'};
    for (uint32 iDriver = 0; iDriver <= 11; iDriver++)
    {
        if (iDriver == SNDDevice::kDriverSDL) continue;
        // A new device for each driver, since a started device refuses to change its driver.
        SNDDevice o;
        ASSERT_TRUE(o.SetDriver(iDriver));
        // The empty OpenSL back end is the one that starts.
        EXPECT_EQ(iDriver == SNDDevice::kDriverOpenSL, o.Init()) << iDriver;
        // A failed start is -1 and not 0, because 0 is a valid channel, the one music plays on.
        EXPECT_EQ(-1, o.PlaySound(pSound, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f)) << iDriver;
        EXPECT_EQ(-1, o.PlayMusic(pMusic, 1.0f, true, 1.0f, 0.0f)) << iDriver;
        // The music channel, the first sound channel and the last of the 32 that the SDL driver
        // offers.
        for (int32 iChannel : {0, 1, 31})
        {
            EXPECT_FALSE(o.StopChannel(iChannel)) << iDriver;
            EXPECT_FALSE(o.PauseChannel(iChannel, true)) << iDriver;
            EXPECT_FALSE(o.IsChannelPlaying(iChannel)) << iDriver;
            EXPECT_FALSE(o.IsChannelPaused(iChannel)) << iDriver;
            EXPECT_EQ(0.0f, o.GetChannelPlaybackProgress(iChannel)) << iDriver;
            EXPECT_EQ(0u, o.GetChannelStartSerial(iChannel)) << iDriver;
            o.SetSoundChannelVolume(iChannel, 0.5f);
            o.SetMusicChannelVolume(iChannel, 0.5f);
        }
        EXPECT_FALSE(o.StopAllChannels()) << iDriver;
        EXPECT_FALSE(o.PauseAllChannels(true)) << iDriver;
        // The handle starts at 0 and has to stay 0 through both refused loads; the length and
        // cursor calls below then run on that null handle and must answer 0.
        SNDDevice::Handle h = 0;
        EXPECT_FALSE(o.SampleLoad(h, aBytes, sizeof(aBytes), false, 1, 44100)) << iDriver;
        EXPECT_FALSE(o.StreamOpen(h, aBytes, sizeof(aBytes))) << iDriver;
        EXPECT_EQ(0u, h) << iDriver;
        EXPECT_EQ(0.0f, o.SampleGetLength(h));
        EXPECT_EQ(0.0f, o.StreamGetCursor(h));
        o.Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0));
        EXPECT_EQ(nullptr, o.GetXAudio2());
        EXPECT_FALSE(o.RegisterMovie(reinterpret_cast<MOVMovie*>(&o))) << iDriver;
        EXPECT_EQ(0.0f, o.GetMovieQueuedTime(reinterpret_cast<MOVMovie*>(&o)));
        // Shutdown reports success even for the drivers whose Init returned false above.
        EXPECT_TRUE(o.Shutdown()) << iDriver;
    }
    pSound->Release();
    pMusic->Release();
}

// The loaders depend on a started device: with the driver set to none, Init fails and the factory
// then hands out null for sounds and music alike.
TEST_F(SNDDeviceTest, WithoutSoundNothingLoads)
{
    // The files are written first and hold valid tones, so a missing or broken file cannot be the
    // cause of the null results below.
    WriteSound("tone", OggTone(440.0f, 0.1f));
    WriteMusic("tune", OggTone(440.0f, 0.1f));
    ASSERT_TRUE(Device()->SetDriver(SNDDevice::kDriverNone));
    EXPECT_FALSE(Device()->Init());
    EXPECT_EQ(nullptr, GetSound("tone"));
    EXPECT_EQ(nullptr, Factory()->GetResource(Resource::kTypeMusic, String("tune")));
}

TEST_F(SNDDeviceTest, StartUpWritesItsBlockAndKeepsTheDriver)
{
    // Remembers how many lines were logged before the start, so that the comparison covers just
    // what Init adds.
    const size_t iBefore = oLog.Lines().size();
    ASSERT_TRUE(Device()->Init()) << oLog.Problems();
    const std::vector<std::string> aExpected = {"--------------------------------------------",
                                                "SND Driver : SDL_mixer", "SND Max Channels : 32",
                                                "--------------------------------------------"};
    std::vector<std::string> aLogged;
    for (size_t i = iBefore; i < oLog.Lines().size(); i++) aLogged.push_back(oLog.Lines()[i].sText);
    EXPECT_EQ(aExpected, aLogged);
    EXPECT_EQ(32u, Device()->GetCaps().iMaxChannels);
    EXPECT_EQ(1u, Device()->GetCaps().iMaxMusicStreams);
    EXPECT_TRUE(Device()->GetCaps().bDecodesOGG);
    EXPECT_FALSE(Device()->GetCaps().bCanSuspend);
    // A running device refuses a new driver and keeps the one it has; after Shutdown the same call
    // is accepted again, as the end of this test checks.
    EXPECT_FALSE(Device()->SetDriver(SNDDevice::kDriverNone));
    EXPECT_EQ((uint32)SNDDevice::kDriverSDL, Device()->GetDriver());

    // SDL_mixer cannot suspend: nothing changes and nothing is logged.
    Device()->Suspend(true);
    EXPECT_FALSE(Device()->IsSuspended());
    // Still the four lines of the start-up block: neither the refused driver change nor the
    // suspend request has logged anything.
    EXPECT_EQ(iBefore + 4, oLog.Lines().size());

    EXPECT_TRUE(Device()->Shutdown());
    EXPECT_FALSE(Device()->IsInitialized());
    EXPECT_TRUE(Device()->Shutdown()) << "an inert device";
    EXPECT_TRUE(Device()->SetDriver(SNDDevice::kDriverSDL));
}

TEST_F(SNDDeviceTest, AFailedStartLogsItsOwnReasonNotAStaleOne)
{
    // No such driver: SDL counts its audio as started all the same, and a
    // second open fails without setting an error of its own.
    {
        // The variable is set for this block alone, so the last Init of the test looks for a
        // driver under the normal settings again.
        QelTest::ScopedEnvironment oNoDriver("SDL_AUDIODRIVER", "nosuchdriver");
        for (int i = 0; i < 2; i++)
        {
            // Plants an unrelated SDL error before each attempt. SDL keeps its last error text
            // until it is replaced or cleared, so a start that merely read it back would blame the
            // joystick.
            SDL_SetError("There are 0 joysticks available");
            EXPECT_FALSE(Device()->Init()) << i;
        }
    }
    const std::vector<std::string> aWarnings = oLog.Texts('W');
    ASSERT_EQ(2u, aWarnings.size());
    for (const std::string& s : aWarnings)
    {
        // Position 0 means that the warning begins with this text; the reason follows in the
        // brackets.
        EXPECT_EQ(0u, s.find("SND Driver : SDL_mixer cannot open the audio output (")) << s;
        EXPECT_EQ(std::string::npos, s.find("joystick")) << s;
    }
    EXPECT_EQ(aWarnings[0], aWarnings[1]) << "the second attempt looks for a driver again";
    // With a driver there, the device starts.
    EXPECT_TRUE(Device()->Init()) << oLog.Problems();
}

TEST_F(SNDDeviceTest, GlobalVolumesAreClampedAndTakenOnlyOnceStarted)
{
    // Set before Init, these values are dropped: the getters still give the defaults, 1 for sounds
    // and music and 0.5 for the master volume.
    Device()->SetSoundsVolume(0.3f);
    Device()->SetMusicsVolume(0.3f);
    Device()->SetMasterVolume(0.3f);
    EXPECT_EQ(1.0f, Device()->GetSoundsVolume());
    EXPECT_EQ(1.0f, Device()->GetMusicsVolume());
    EXPECT_EQ(0.5f, Device()->GetMasterVolume());
    ASSERT_TRUE(Device()->Init());
    const struct
    {
        // One value above the range, one below it and one inside it, which must come back
        // unchanged.
        float fIn, fStored;
    } aCases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.4f, 0.4f}};
    for (const auto& c : aCases)
    {
        Device()->SetSoundsVolume(c.fIn);
        Device()->SetMusicsVolume(c.fIn);
        Device()->SetMasterVolume(c.fIn);
        EXPECT_EQ(c.fStored, Device()->GetSoundsVolume()) << c.fIn;
        EXPECT_EQ(c.fStored, Device()->GetMusicsVolume()) << c.fIn;
        EXPECT_EQ(c.fStored, Device()->GetMasterVolume()) << c.fIn;
    }
}

//------------------------------------------------------------------------------
// Playback
//------------------------------------------------------------------------------
TEST_F(SNDDeviceTest, SoundGainIsTheVolumeTimesTheSoundsVolumeFromTheStart)
{
    ASSERT_TRUE(Device()->Init());
    SNDSound* pSound = LoadTone("tone", 1.0f);
    ASSERT_NE(nullptr, pSound);
    // Has to be set before the sound starts, because the gain is worked out at the start: 0.5 x
    // 0.4 = 0.2, and 0.2 x 128 = 25.6, cut to 25 for the mixer.
    Device()->SetSoundsVolume(0.4f);
    const int32 iChannel = Device()->PlaySound(pSound, 0.5f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_GE(iChannel, 1) << "channel 0 is the music's";
    // A volume of -1 asks SDL_mixer for the current value without changing it.
    EXPECT_EQ((int)(0.2f * 128.0f), Mix_Volume(iChannel, -1));
    Device()->SetSoundsVolume(1.0f);
    EXPECT_EQ((int)(0.2f * 128.0f), Mix_Volume(iChannel, -1)) << "a playing channel keeps its gain";
    // Setting the channel's volume works the gain out anew, now with a sounds volume of 1: 0.5 x
    // 128 = 64.
    Device()->SetSoundChannelVolume(iChannel, 0.5f);
    EXPECT_EQ(64, Mix_Volume(iChannel, -1));
    // Volumes below 0 (or not numbers) are silence, above 1 full volume.
    const struct
    {
        // SDL_mixer takes a negative volume as a question and leaves the old one in place, so
        // negative input must become 0 before it gets there. NaN fails both range comparisons, so
        // a plain clamp could let it through. Each case that expects 0 follows a louder setting on
        // the sound channel, which shows up a call that was ignored.
        float fVolume;
        int iMixer;
    } aCases[] = {{-0.5f, 0}, {0.25f, 32}, {NAN, 0}, {3.0f, 128}, {-1e30f, 0}};
    for (const auto& c : aCases)
    {
        Device()->SetSoundChannelVolume(iChannel, c.fVolume);
        EXPECT_EQ(c.iMixer, Mix_Volume(iChannel, -1)) << c.fVolume;
        Device()->SetMusicChannelVolume(SNDDevice::kMusicChannel, c.fVolume);
        EXPECT_EQ(c.iMixer, Mix_VolumeMusic(-1)) << c.fVolume;
    }
    Device()->SetSoundChannelVolume(iChannel, 1.0f);
    // The first sound is still looping, so this one gets a channel of its own and the check sees
    // the volume given at its start.
    const int32 iQuiet = Device()->PlaySound(pSound, -2.0f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_GE(iQuiet, 1);
    EXPECT_EQ(0, Mix_Volume(iQuiet, -1)) << "a negative volume from the start";
    EXPECT_TRUE(Device()->IsChannelPlaying(iChannel));
    EXPECT_TRUE(Device()->StopChannel(iChannel));
    EXPECT_FALSE(Device()->IsChannelPlaying(iChannel));
    pSound->Release();
}

// Progress is the channel's time divided by the sound's length. The time moves with Advance, so
// the expected values can be worked out exactly, whatever the real time spent.
TEST_F(SNDDeviceTest, ProgressFollowsTheBackEndClock)
{
    ASSERT_TRUE(Device()->Init());
    UseManualClock();
    SNDSound* pShort = LoadTone("short", 0.5f);
    SNDSound* pLoop = LoadTone("loop", 2.0f);
    ASSERT_TRUE(pShort && pLoop);
    EXPECT_NEAR(0.5f, pShort->GetLength(), 0.001f) << "from the Ogg header: SDL_mixer tells no length";
    EXPECT_NEAR(2.0f, pLoop->GetLength(), 0.001f);

    const int32 iShort = Device()->PlaySound(pShort, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    const int32 iLoop = Device()->PlaySound(pLoop, 1.0f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_GE(iShort, 1);
    ASSERT_GE(iLoop, 1);
    // Seven steps make 0.7 s, past the end of the 0.5 s sound: progress stops at 1 instead of
    // going on to 1.4.
    for (int i = 0; i < 7; i++) Advance(0.1f);
    EXPECT_FLOAT_EQ(1.0f, Device()->GetChannelPlaybackProgress(iShort)) << "0.5 s sound after 0.7 s";
    Advance(1.0f);
    EXPECT_FLOAT_EQ(1.0f, Device()->GetChannelPlaybackProgress(iShort)) << "and it stays there";

    // The loop has already run for 1.7 s, so it is stopped and started again to count from 0. Ten
    // steps of 0.5 s then make 5 s, which is two whole loops and 1 s of the third: 1 / 2 = 0.5.
    Device()->StopChannel(iLoop);
    const int32 iLoop2 = Device()->PlaySound(pLoop, 1.0f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_GE(iLoop2, 1);
    for (int i = 0; i < 10; i++) Advance(0.5f);
    EXPECT_NEAR(0.5f, Device()->GetChannelPlaybackProgress(iLoop2), 1e-5f) << "2 s loop after 5 s";

    // Paused, the channel's time stands still; resumed, it goes on.
    ASSERT_TRUE(Device()->PauseChannel(iLoop2, true));
    // Had this time counted, the progress would be 1.6 / 2 = 0.8.
    Advance(0.6f);
    EXPECT_NEAR(0.5f, Device()->GetChannelPlaybackProgress(iLoop2), 1e-5f);
    ASSERT_TRUE(Device()->PauseChannel(iLoop2, false));
    // The channel goes on from 1.0 s to 1.2 s, and 1.2 / 2 = 0.6.
    Advance(0.2f);
    EXPECT_NEAR(0.6f, Device()->GetChannelPlaybackProgress(iLoop2), 1e-5f);

    // One update longer than the loop takes the length off once only.
    Advance(3.0f);
    // 1.2 + 3.0 = 4.2 s, less one length of 2 s, leaves 2.2 s, so the progress of a loop can be
    // above 1 (here 1.1) after a long update.
    EXPECT_NEAR((1.2f + 3.0f - 2.0f) / 2.0f, Device()->GetChannelPlaybackProgress(iLoop2), 1e-5f);
    pShort->Release();
    pLoop->Release();
}

// Under the back-end clock a sound plays until that clock has run its length,
// however soon the mixer's thread gets through it, and a new sound takes the
// first channel whose sound is over by that clock.
TEST_F(SNDDeviceTest, UnderTheBackEndClockASoundEndsByThatClock)
{
    ASSERT_TRUE(Device()->Init());
    UseManualClock();
    SNDSound* pShort = LoadTone("short", 0.2f);
    ASSERT_NE(nullptr, pShort);
    const int32 iFirst = Device()->PlaySound(pShort, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_GE(iFirst, 1);
    // Well past the sound's end in the mixer's time (the dummy output plays
    // in real time).
    const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits in real time while the hand-stepped clock stands still. The limit of 10 s turns a
    // mixer that never finishes into a failed check instead of a hang.
    while (Mix_Playing(iFirst) && std::chrono::steady_clock::now() < oEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(0, Mix_Playing(iFirst)) << "the mixer is through with the sound";
    Advance(0.1f);
    EXPECT_TRUE(Device()->IsChannelPlaying(iFirst)) << "0.1 s of 0.2 s by the clock";
    // To SDL_mixer the first channel is free by now, so the device must go by its own clock to
    // pick another one.
    const int32 iSecond = Device()->PlaySound(pShort, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_GE(iSecond, 1);
    EXPECT_NE(iFirst, iSecond) << "a sound that plays by the clock keeps its channel";
    // The first sound is now at 0.1 + 0.15 = 0.25 s and over; the second started 0.1 s later and
    // has 0.05 s left.
    Advance(0.15f);
    EXPECT_FALSE(Device()->IsChannelPlaying(iFirst)) << "0.25 s of 0.2 s";
    EXPECT_TRUE(Device()->IsChannelPlaying(iSecond)) << "0.15 s of 0.2 s";
    // Read before the channel is taken again, to show below that the new start has a different
    // serial although the channel number is the same.
    const uint32 iSerial = Device()->GetChannelStartSerial(iFirst);
    EXPECT_EQ(iFirst, Device()->PlaySound(pShort, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f))
        << "the first channel over is taken again";
    EXPECT_NE(iSerial, Device()->GetChannelStartSerial(iFirst));
    pShort->Release();
}

TEST_F(SNDDeviceTest, ChannelsOutsideTheTableAreAnsweredNeutrally)
{
    ASSERT_TRUE(Device()->Init());
    // -1 is what a failed PlaySound returns, so callers may well pass it on; 32 is the first
    // number past the table, whose channels run from 0 to 31, and the last value is the largest
    // int32.
    for (int32 iChannel : {-1, 32, 33, 1000, 0x7FFFFFFF})
    {
        EXPECT_FALSE(Device()->StopChannel(iChannel)) << iChannel;
        EXPECT_FALSE(Device()->PauseChannel(iChannel, true)) << iChannel;
        EXPECT_FALSE(Device()->IsChannelPlaying(iChannel)) << iChannel;
        EXPECT_FALSE(Device()->IsChannelPaused(iChannel)) << iChannel;
        EXPECT_EQ(0.0f, Device()->GetChannelPlaybackProgress(iChannel)) << iChannel;
        EXPECT_EQ(0u, Device()->GetChannelStartSerial(iChannel)) << iChannel;
        Device()->SetSoundChannelVolume(iChannel, 1.0f);
        Device()->SetMusicChannelVolume(iChannel, 1.0f);
    }
}

// Channel numbers are used again, so a number alone cannot tell an old sound from the one that
// took its place; the serial can.
TEST_F(SNDDeviceTest, EachStartOfAChannelHasItsOwnSerial)
{
    ASSERT_TRUE(Device()->Init());
    SNDSound* pSound = LoadTone("tone", 1.0f);
    ASSERT_NE(nullptr, pSound);
    const int32 iFirst = Device()->PlaySound(pSound, 1.0f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_GE(iFirst, 1);
    const uint32 iFirstSerial = Device()->GetChannelStartSerial(iFirst);
    // 0 is the answer for a channel outside the table, so a real start must not use it.
    EXPECT_NE(0u, iFirstSerial);
    Device()->StopChannel(iFirst);
    // SDL_mixer hands the lowest free channel out again.
    const int32 iSecond = Device()->PlaySound(pSound, 1.0f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_EQ(iFirst, iSecond);
    EXPECT_NE(iFirstSerial, Device()->GetChannelStartSerial(iSecond));
    pSound->Release();
}

TEST_F(SNDDeviceTest, MusicStartsAtItsGainAndTellsThePlatform)
{
    ASSERT_TRUE(Device()->Init());
    WriteMusic("tune", OggTone(330.0f, 1.0f));
    SNDMusic* pMusic = static_cast<SNDMusic*>(Factory()->GetResource(Resource::kTypeMusic, String("tune")));
    ASSERT_NE(nullptr, pMusic) << oLog.Problems();
    EXPECT_NE(0u, pMusic->GetStreamHandle());
    EXPECT_EQ(0.0f, pMusic->GetCursor());
    // 0.5 x 0.6 = 0.3, and 0.3 x 128 = 38.4, cut to 38.
    Device()->SetMusicsVolume(0.5f);
    EXPECT_EQ(SNDDevice::kMusicChannel, Device()->PlayMusic(pMusic, 0.6f, true, 1.0f, 0.0f));
    EXPECT_EQ(38, Mix_VolumeMusic(-1)) << "0.3 x 128 from the first sample";
    EXPECT_TRUE(PDLStandIn_IsMusicPlaying());
    EXPECT_TRUE(Device()->IsChannelPlaying(0));
    EXPECT_EQ(0.0f, Device()->GetChannelPlaybackProgress(0)) << "SDL_mixer tells no music length";

    Device()->PauseChannel(0, true);
    EXPECT_TRUE(Device()->IsChannelPaused(0));
    EXPECT_TRUE(PDLStandIn_IsMusicPlaying()) << "a pause is no stop";
    // Stopping a paused music still has to withdraw the notice to the platform.
    Device()->StopChannel(0);
    EXPECT_FALSE(PDLStandIn_IsMusicPlaying());
    EXPECT_EQ(0, Mix_PlayingMusic());

    // The same music object can be started again after a stop without being loaded anew.
    EXPECT_EQ(0, Device()->PlayMusic(pMusic, 1.0f, false, 1.0f, 0.0f));
    EXPECT_TRUE(PDLStandIn_IsMusicPlaying());
    // Stopping all channels includes the music channel and must give the platform the same notice
    // as stopping that channel by itself.
    Device()->StopAllChannels();
    EXPECT_FALSE(PDLStandIn_IsMusicPlaying());
    pMusic->Release();
}

TEST_F(SNDDeviceTest, MuteFreezesWhatPlaysAndUnmuteResumesOnlyThat)
{
    ASSERT_TRUE(Device()->Init());
    UseManualClock();
    SNDSound* pSound = LoadTone("tone", 2.0f);
    ASSERT_NE(nullptr, pSound);
    const int32 iPlaying = Device()->PlaySound(pSound, 1.0f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    const int32 iPausedBefore = Device()->PlaySound(pSound, 1.0f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_GE(iPlaying, 1);
    ASSERT_GE(iPausedBefore, 1);
    // Paused by hand before the mute, so that the unmute has a channel it must leave alone.
    Device()->PauseChannel(iPausedBefore, true);
    Advance(0.4f);

    Device()->Mute(true);
    EXPECT_TRUE(Device()->IsMuted());
    EXPECT_TRUE(Device()->IsChannelPaused(iPlaying));
    // The playing loop stood at 0.4 of 2 s when muted. With this second counted it would be at 1.4
    // / 2 = 0.7 instead of 0.2.
    Advance(1.0f);
    EXPECT_NEAR(0.2f, Device()->GetChannelPlaybackProgress(iPlaying), 1e-5f);

    Device()->Mute(false);
    EXPECT_FALSE(Device()->IsChannelPaused(iPlaying));
    EXPECT_TRUE(Device()->IsChannelPaused(iPausedBefore)) << "paused before the mute, it stays paused";
    pSound->Release();
}

TEST_F(SNDDeviceTest, SampleLoadTakesWholeFilesOnly)
{
    ASSERT_TRUE(Device()->Init());
    const std::string& sOgg = OggTone(440.0f, 0.1f);
    // Starts at a value other than 0, so the check below proves that a refused load resets the
    // handle.
    SNDDevice::Handle h = 1;
    // The bytes are a valid Ogg file; it is the raw PCM flag that makes the device refuse them.
    EXPECT_FALSE(Device()->SampleLoad(h, sOgg.data(), (uint32)sOgg.size(), true, 1, 44100)) << "raw PCM";
    EXPECT_EQ(0u, h);
    // Then a null pointer with a size, real data with size 0, and 11 bytes of text in no sound
    // format.
    EXPECT_FALSE(Device()->SampleLoad(h, nullptr, 10, false, 0, 0));
    EXPECT_FALSE(Device()->SampleLoad(h, sOgg.data(), 0, false, 0, 0));
    EXPECT_FALSE(Device()->SampleLoad(h, "not a sound", 11, false, 0, 0));
    // The bytes refused above now load as a whole file. Rate and channel count can be 0 here, as
    // the Ogg header carries them.
    ASSERT_TRUE(Device()->SampleLoad(h, sOgg.data(), (uint32)sOgg.size(), false, 0, 0));
    EXPECT_NE(0u, h);
    Device()->SampleFree(h);
}
