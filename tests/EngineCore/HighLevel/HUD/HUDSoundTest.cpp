// HUD sounds over a real device (SDL's dummy audio): one channel per sound,
// resumed rather than restarted, given up in the first frame after the sound
// ended, identifiers outside the bank, a suspended device, a new bank, and
// the action commands that drive them.
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

#include <SDL/SDL_mixer.h>

using namespace Torvane::EngineCore;
using QelTest::BankBytes;
using QelTest::OggTone;
using QelTest::Program;

namespace
{

// The fixture has a tree playing from the bank "hud", where sound 0 is a short blip and sounds 1
// and 2 are one long hum. The tests compare the tree's own table of channels with what the device
// and SDL_mixer report.
class HUDSoundTest : public QelTest::SoundKernelTest
{
protected:
    void SetUp() override
    {
        SoundKernelTest::SetUp();
        ASSERT_TRUE(Device()->Init());
        // The blip lasts 0.05 seconds so that a test can wait for its end. The hum's two seconds
        // keep a sound playing while the test looks at it.
        WriteSound("blip", OggTone(880.0f, 0.05f));
        WriteSound("hum", OggTone(220.0f, 2.0f));
        // Identifiers 1 and 2 name the same file but are two sounds, which lets a test check that
        // each gets its own channel.
        oTree.Write("Resources/SoundBanks/hud.snb", BankBytes(2, {{0, "blip"}, {1, "hum"}, {2, "hum"}}));
        oTree.Write("Resources/SoundBanks/other.snb", BankBytes(2, {{0, "hum"}}));
        pBank = static_cast<SoundBank*>(Factory()->GetResource(Resource::kTypeSoundBank, String("hud")));
        ASSERT_NE(nullptr, pBank) << oLog.Problems();
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
        pTree->SetSoundBank(pBank);
    }
    void TearDown() override
    {
        // A test that fails between suspending and resuming would leave the device suspended, so
        // it is resumed before the tree and the bank go.
        if (Device() && Device()->IsSuspended()) Device()->Suspend(false);
        if (pTree) pTree->Release();
        if (pBank) pBank->Release();
        SoundKernelTest::TearDown();
    }

    SoundBank* pBank = nullptr;
    HUDTree* pTree = nullptr;
};

} // namespace

TEST_F(HUDSoundTest, ASoundPlaysOnceAndCountsAsStoppedFromTheFrameAfterItsEnd)
{
    pTree->PlaySound(0, 1.0f, false);
    const int32 iChannel = pTree->GetSoundChannel(0);
    ASSERT_GE(iChannel, 1);
    // The serial belongs to one start of the channel. An unchanged serial shows that the sound
    // went on, which the channel number alone could not show.
    const uint32 iSerial = Device()->GetChannelStartSerial(iChannel);
    pTree->PlaySound(0, 1.0f, false);
    EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(iChannel)) << "a playing sound is not restarted";

    ASSERT_TRUE(WaitForChannelEnd(iChannel));
    EXPECT_TRUE(pTree->IsSoundPlaying(0)) << "the device is not asked";
    // The tree notices the ended channel only while running a frame. Until then its table still
    // lists the sound as playing.
    pTree->RunOneFrame(0.016f);
    EXPECT_FALSE(pTree->IsSoundPlaying(0));
    pTree->PlaySound(0, 1.0f, false);
    ASSERT_GE(pTree->GetSoundChannel(0), 1);
    // The new start may well get the same channel back, so the serials are compared and not the
    // channel numbers.
    EXPECT_NE(iSerial, Device()->GetChannelStartSerial(pTree->GetSoundChannel(0))) << "started anew";
}

TEST_F(HUDSoundTest, APausedSoundResumesWithTheNewVolumeAndLoop)
{
    // With the device's sound volume at full, the mixer volume depends on the sound's own volume
    // alone: 0.5 of SDL_mixer's 128 is 64.
    Device()->SetSoundsVolume(1.0f);
    pTree->PlaySound(1, 1.0f, false);
    const int32 iChannel = pTree->GetSoundChannel(1);
    ASSERT_GE(iChannel, 1);
    pTree->PauseSound(1);
    EXPECT_TRUE(pTree->IsSoundPaused(1));
    EXPECT_TRUE(pTree->IsSoundPlaying(1)) << "a paused sound still counts as playing";
    pTree->RunOneFrame(0.016f);
    EXPECT_TRUE(pTree->IsSoundPlaying(1));

    const uint32 iSerial = Device()->GetChannelStartSerial(iChannel);
    // Playing a paused sound resumes it on its channel, with the serial unchanged, and applies the
    // new volume.
    pTree->PlaySound(1, 0.5f, true);
    EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(iChannel));
    EXPECT_FALSE(pTree->IsSoundPaused(1));
    // A volume of -1 makes Mix_Volume report the current value without setting it.
    EXPECT_EQ(64, Mix_Volume(iChannel, -1));
    pTree->SetSoundVolume(1, 1.0f);
    EXPECT_EQ(128, Mix_Volume(iChannel, -1));
    EXPECT_GE(pTree->GetSoundPlaybackProgress(1), 0.0f);

    pTree->StopSound(1);
    EXPECT_FALSE(pTree->IsSoundPlaying(1));
    EXPECT_FALSE(Device()->IsChannelPlaying(iChannel));
    EXPECT_EQ(0.0f, pTree->GetSoundPlaybackProgress(1));
}

TEST_F(HUDSoundTest, IdentifiersOutsideTheBankAndASuspendedDeviceChangeNothing)
{
    pTree->PlaySound(1, 1.0f, true);
    // The size is taken as a baseline, since only its growth matters here. The bank's identifiers
    // end at 2, so 5 lies outside it.
    const uint32 iEntries = pTree->GetSoundChannelCount();
    pTree->PlaySound(5, 1.0f, false);
    pTree->StopSound(5);
    pTree->PauseSound(5);
    EXPECT_FALSE(pTree->IsSoundPlaying(5));
    EXPECT_EQ(iEntries, pTree->GetSoundChannelCount()) << "the table does not grow past the bank";

    const int32 iChannel = pTree->GetSoundChannel(1);
    ASSERT_GE(iChannel, 1);
    // SDL_mixer cannot suspend; the capability stands in for a driver that
    // can, as when the application is paused.
    SNDDevice::Caps& oCaps = const_cast<SNDDevice::Caps&>(Device()->GetCaps());
    const bool bCouldSuspend = oCaps.bCanSuspend;
    oCaps.bCanSuspend = true;
    Device()->Suspend(true);
    ASSERT_TRUE(Device()->IsSuspended());
    // While the device is suspended, neither the stop nor the frame may give up the channel: the
    // entry and the table's size stay as they were.
    pTree->StopAllSounds();
    pTree->RunOneFrame(0.016f);
    EXPECT_EQ(iChannel, pTree->GetSoundChannel(1));
    EXPECT_EQ(iEntries, pTree->GetSoundChannelCount());
    Device()->Suspend(false);
    // The capability belongs to the device and not to this test, so its former value is put back
    // once the device has resumed.
    oCaps.bCanSuspend = bCouldSuspend;

    // Without a bank nothing plays.
    HUDTree* pBare = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pBare, true, 0));
    pBare->PlaySound(0, 1.0f, false);
    EXPECT_FALSE(pBare->IsSoundPlaying(0));
    EXPECT_EQ(0u, pBare->GetSoundChannelCount());
    pBare->Release();
}

TEST_F(HUDSoundTest, ANewBankStopsEverySoundOfTheOldOne)
{
    pTree->PlaySound(1, 1.0f, true);
    pTree->PlaySound(2, 1.0f, true);
    const int32 a = pTree->GetSoundChannel(1), b = pTree->GetSoundChannel(2);
    // Both sounds must be running on different channels, or the checks after the change of bank
    // would prove nothing.
    ASSERT_TRUE(a >= 1 && b >= 1 && a != b);
    SoundBank* pOther =
        static_cast<SoundBank*>(Factory()->GetResource(Resource::kTypeSoundBank, String("other")));
    ASSERT_NE(nullptr, pOther);
    pTree->SetSoundBank(pOther);
    EXPECT_FALSE(Device()->IsChannelPlaying(a));
    EXPECT_FALSE(Device()->IsChannelPlaying(b));
    EXPECT_EQ(0u, pTree->GetSoundChannelCount());
    // Setting the bank the tree already has must leave the tree's reference intact: the test drops
    // its own next, and sound 0 still has to play.
    pTree->SetSoundBank(pOther);
    pOther->Release();
    pTree->PlaySound(0, 1.0f, false);
    EXPECT_TRUE(pTree->IsSoundPlaying(0));
    pTree->Reset();
    EXPECT_EQ(nullptr, pTree->GetSoundBank());
}

TEST_F(HUDSoundTest, ActionCommandsPlayPauseResumeAndStop)
{
    HUDAction* A = pTree->CreateAction("sound");
    ASSERT_NE(nullptr, A);
    // Command 65 takes the sound's identifier and a volume from 0 to 255, where 255 comes out as
    // the mixer's 128.
    Program(A).Command(65).Number(1).Number(255).End();
    ASSERT_TRUE(pTree->CallAction(A));
    pTree->RunOneFrame(0.016f);
    const int32 iChannel = pTree->GetSoundChannel(1);
    ASSERT_GE(iChannel, 1);
    EXPECT_EQ(128, Mix_Volume(iChannel, -1)) << "255 is full volume";

    // The rows run in order on one sound, each starting from the state the last one left: 63
    // pauses, 64 resumes, 63 pauses again so that 25 has something to resume, and 62 stops.
    const struct
    {
        uint8_t iCommand;
        bool bPaused;
        bool bPlaying;
    } aSteps[] = {
        {63, true, true}, {64, false, true}, {63, true, true}, {25, false, true}, {62, false, false}};
    for (const auto& c : aSteps)
    {
        // The one action is used for every row, so its old program is emptied first; otherwise the
        // new command would be added behind the earlier ones.
        A->GetProgram().Empty();
        Program o(A);
        o.Command(c.iCommand).Number(1);
        // Command 25 is given a second number after the identifier; the other commands in the
        // table get the identifier alone.
        if (c.iCommand == 25) o.Number(128);
        o.End();
        ASSERT_TRUE(pTree->CallAction(A));
        pTree->RunOneFrame(0.016f);
        EXPECT_EQ(c.bPaused, pTree->IsSoundPaused(1)) << (int)c.iCommand;
        EXPECT_EQ(c.bPlaying, pTree->IsSoundPlaying(1)) << (int)c.iCommand;
    }
}
