// The sound controller over a real device (SDL's dummy audio): play once,
// restart only after the sound ended and a frame ran, resume a paused sound
// with new settings, channels lost to another sound, its object-file section
// and its reference search. Its owner is a bare test object.
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

#include <SDL/SDL_mixer.h>

using namespace Torvane::EngineCore;
using QelTest::BankBytes;
using QelTest::OggTone;
using QelTest::SoundKernelTest;

namespace
{

// The bank holds a 0.05 s sound under id 0 and a 2 s sound under id 2, with id 1 left empty
// between them. Tests use id 0 where a sound has to end by itself, id 2 where it must still be
// playing when the checks run, and id 1 as an id inside the range that has no sound.
class SoundControllerTest : public SoundKernelTest
{
protected:
    // The base set-up comes first because the device, the factory and the file tree used here come
    // from it. The sound files and the bank file are written before GetResource, which loads them
    // by name. A failed assertion here skips the test body but not TearDown.
    void SetUp() override
    {
        SoundKernelTest::SetUp();
        ASSERT_TRUE(Device()->Init());
        WriteSound("blip", OggTone(880.0f, 0.05f));
        WriteSound("hum", OggTone(220.0f, 2.0f));
        oTree.Write("Resources/SoundBanks/object.snb", BankBytes(2, {{0, "blip"}, {2, "hum"}}));
        // The reference returned here belongs to the fixture, and TearDown releases it.
        pBank = static_cast<SoundBank*>(Factory()->GetResource(Resource::kTypeSoundBank, String("object")));
        ASSERT_NE(nullptr, pBank) << oLog.Problems();
        oController.SetOwner(&oOwner);
        oController.SetSoundBank(pBank);
    }
    // The controller is a member, so its destructor runs after this method. It therefore gives up
    // the bank here, while the base fixture is still up. pBank is null if SetUp stopped early.
    void TearDown() override
    {
        oController.SetSoundBank(nullptr);
        if (pBank) pBank->Release();
        SoundKernelTest::TearDown();
    }

    // Declared before the controller that is given its address, so it is destroyed after it.
    Object oOwner;
    SoundController oController;
    SoundBank* pBank = nullptr;
};

} // namespace

TEST_F(SoundControllerTest, PlaysOnceAndRestartsOnlyAfterItEndedAndAFrameRan)
{
    oController.PlaySound(0, 1.0f, false, 0.0f);
    const int32 iChannel = oController.GetChannel(0);
    ASSERT_GE(iChannel, 1);
    // The start serial tells one start on a channel from the next: an unchanged serial means that
    // PlaySound began nothing new.
    const uint32 iSerial = Device()->GetChannelStartSerial(iChannel);
    oController.PlaySound(0, 1.0f, false, 0.0f);
    EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(iChannel)) << "a playing sound is not restarted";

    ASSERT_TRUE(WaitForChannelEnd(iChannel));
    EXPECT_FALSE(oController.IsSoundPlaying(0));
    oController.PlaySound(0, 1.0f, false, 0.0f);
    EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(iChannel)) << "no frame ran since it ended";

    // The frame is what clears the ended sound's channel, turning GetChannel to -1. Until then the
    // entry still names the old channel and PlaySound does nothing.
    EXPECT_TRUE(oController.RunOneFrame(0.016f));
    EXPECT_EQ(-1, oController.GetChannel(0));
    oController.PlaySound(0, 1.0f, false, 0.0f);
    ASSERT_GE(oController.GetChannel(0), 1);
    // Comparing serials, not channel numbers, matters here because the mixer may hand out the same
    // channel again.
    EXPECT_NE(iSerial, Device()->GetChannelStartSerial(oController.GetChannel(0)));
    EXPECT_TRUE(oController.IsSoundPlaying(0));
}

TEST_F(SoundControllerTest, APausedSoundResumesWithTheNewVolume)
{
    Device()->SetSoundsVolume(0.5f);
    oController.PlaySound(2, 1.0f, true, 0.0f);
    const int32 iChannel = oController.GetChannel(2);
    ASSERT_GE(iChannel, 1);
    // Mix_Volume with -1 reads the volume without changing it. SDL_mixer's full volume is 128, so
    // device 0.5 times sound 1.0 gives 64, and the 0.5 passed on resuming gives 128 * 0.5 * 0.5 =
    // 32.
    EXPECT_EQ(64, Mix_Volume(iChannel, -1));
    oController.PauseSound(2);
    EXPECT_TRUE(oController.IsSoundPaused(2));
    const uint32 iSerial = Device()->GetChannelStartSerial(iChannel);

    oController.PlaySound(2, 0.5f, true, 0.0f);
    EXPECT_EQ(iChannel, oController.GetChannel(2));
    EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(iChannel)) << "resumed, not started a second time";
    EXPECT_FALSE(oController.IsSoundPaused(2));
    EXPECT_TRUE(oController.IsSoundPlaying(2));
    EXPECT_EQ(32, Mix_Volume(iChannel, -1));

    oController.SetSoundVolume(2, 1.0f);
    EXPECT_EQ(64, Mix_Volume(iChannel, -1));
    // An explicit stop clears the channel at once, with no frame needed, unlike a sound that ends
    // by itself.
    oController.StopSound(2);
    EXPECT_EQ(-1, oController.GetChannel(2));
    EXPECT_FALSE(Device()->IsChannelPlaying(iChannel));
}

TEST_F(SoundControllerTest, AChannelGivenToAnotherSoundIsLeftAlone)
{
    oController.PlaySound(2, 1.0f, true, 0.0f);
    const int32 iChannel = oController.GetChannel(2);
    ASSERT_GE(iChannel, 1);
    // Someone else stops it and the mixer hands the channel to another
    // controller's sound before this controller ran a frame.
    Device()->StopChannel(iChannel);
    SoundController oOther;
    oOther.SetOwner(&oOwner);
    oOther.SetSoundBank(pBank);
    oOther.PlaySound(2, 1.0f, true, 0.0f);
    // The rest of the test depends on the mixer reusing the channel, so that oController still
    // remembers a number that now belongs to oOther.
    ASSERT_EQ(iChannel, oOther.GetChannel(2));

    // The calls run one after another on the same controller, with no reset between them. Volume 0
    // is used so that a change reaching the other's channel would show as 0 instead of the full
    // 128.
    const struct
    {
        void (*pCall)(SoundController&);
        const char* pWhat;
    } aCalls[] = {
        {[](SoundController& o) { o.StopSound(2); }, "stop"},
        {[](SoundController& o) { o.PauseSound(2); }, "pause"},
        {[](SoundController& o) { o.SetSoundVolume(2, 0.0f); }, "volume"},
        {[](SoundController& o) { o.Reinit(); }, "reinit"},
    };
    for (const auto& c : aCalls)
    {
        c.pCall(oController);
        EXPECT_TRUE(Device()->IsChannelPlaying(iChannel)) << c.pWhat;
        EXPECT_FALSE(Device()->IsChannelPaused(iChannel)) << c.pWhat;
        EXPECT_EQ(128, Mix_Volume(iChannel, -1)) << c.pWhat;
    }
    EXPECT_FALSE(oController.IsSoundPlaying(2)) << "the other's sound is not this one's";
    EXPECT_EQ(-1, oController.GetChannel(2));

    // Playing again starts a new copy instead of taking the other's.
    oController.PlaySound(2, 1.0f, true, 0.0f);
    // The old channel is still busy with oOther's sound, so a fresh start has to land on a
    // different one.
    EXPECT_NE(iChannel, oController.GetChannel(2));
    EXPECT_GE(oController.GetChannel(2), 1);
    oController.Reinit();
    oOther.Reinit();
    // oOther is local and is destroyed before TearDown runs, so it drops the bank here.
    oOther.SetSoundBank(nullptr);
}

TEST_F(SoundControllerTest, IdsOutsideTheBankDoNothingAndDoNotGrowTheTable)
{
    EXPECT_FALSE(oController.IsSoundPlaying(2));
    EXPECT_EQ(0u, oController.GetChannelTableSize()) << "questions do not grow the table";
    oController.PlaySound(1, 1.0f, false, 0.0f);
    EXPECT_EQ(0u, oController.GetChannelTableSize()) << "id 1 holds no sound";
    // 3 is the first id past the bank's last one, and 0xFFFFFFFF is the id for which id + 1 wraps
    // round to 0.
    for (uint32 iID : {3u, 1000u, 0xFFFFFFFFu})
    {
        oController.PlaySound(iID, 1.0f, false, 0.0f);
        oController.StopSound(iID);
        oController.SetSoundVolume(iID, 1.0f);
        EXPECT_EQ(0.0f, oController.GetSoundPlaybackProgress(iID));
    }
    EXPECT_EQ(0u, oController.GetChannelTableSize());
    // Id 1 lies inside the bank's range though it has no sound, so stopping it makes entries 0 and
    // 1. PlaySound with the same id left the table empty.
    oController.StopSound(1);
    EXPECT_EQ(2u, oController.GetChannelTableSize()) << "grown up to the id";
}

TEST_F(SoundControllerTest, SectionRoundTripAndOldVersions)
{
    oController.EnableDistanceAttenuation(true);
    oController.SetAttenuationReferenceDistance(4.0f);
    oController.SetAttenuationRolloffFactor(0.25f);
    File oOut;
    ASSERT_TRUE(oOut.OpenForSave(oTree.Path("object.bin").c_str()));
    ASSERT_TRUE(oController.Save(oOut));
    // A marker after the section: reading it back intact shows that Load stopped exactly at the
    // section's end.
    oOut << (uint32)0xC0FFEE;
    ASSERT_TRUE(oOut.Close());
    const std::string sBytes = oTree.Read("object.bin");
    // The size 0x16 is 22: 4 for the name length, 6 for "object", 4 for the flags and 4 for each
    // of the two floats. The explicit lengths are needed because the strings contain zero bytes.
    std::string sExpected("\x16\x00\x00\x00\x06\x00\x00\x00object\x02\x00\x00\x00", 18);
    sExpected += std::string("\x00\x00\x80\x40\x00\x00\x80\x3e\xee\xff\xc0\x00", 12);
    EXPECT_EQ(sExpected, sBytes);

    const struct
    {
        uint32 iVersion;
        bool bAttenuation;
        float fReference, fRolloff;
    } aCases[] = {{42, true, 4.0f, 0.25f}, {41, false, 1.0f, 1.0f}};
    // Both versions read the same bytes. At 41 the attenuation fields are passed over and the
    // defaults stay, yet the marker must still come next.
    for (const auto& c : aCases)
    {
        SoundController oRead;
        File oIn;
        ASSERT_TRUE(oIn.OpenForLoad(oTree.Path("object.bin").c_str()));
        ASSERT_TRUE(oRead.Load(oIn, c.iVersion));
        uint32 iAfter = 0;
        oIn >> iAfter;
        EXPECT_EQ(0xC0FFEEu, iAfter) << "the section is left whole";
        EXPECT_EQ(pBank, oRead.GetSoundBank());
        EXPECT_EQ(c.bAttenuation, oRead.IsDistanceAttenuationEnabled()) << c.iVersion;
        EXPECT_EQ(c.fReference, oRead.GetAttenuationReferenceDistance()) << c.iVersion;
        EXPECT_EQ(c.fRolloff, oRead.GetAttenuationRolloffFactor()) << c.iVersion;
        oIn.Close();
    }

    // No bank, a missing bank, a section with its fields cut, no section.
    const struct
    {
        std::string sBytes;
        bool bLoads;
        const char* pWhat;
    } aDamaged[] = {
        {std::string("\x04\x00\x00\x00\x00\x00\x00\x00", 8), true, "no bank"},
        {std::string("\x0b\x00\x00\x00\x07\x00\x00\x00missing", 15), true, "a bank that is not there"},
        {std::string("\x0a\x00\x00\x00\x06\x00\x00\x00object", 14), true, "fields cut"},
        {std::string("\x40\x00\x00\x00\xff\xff\x00\x00obj", 11), true, "a name past the section"},
        {std::string("\x02\x00", 2), false, "no section"},
    };
    // Load fails just for the last row, whose two bytes cannot hold the four-byte size. Sizes in
    // the others: 4 is an empty name alone, 11 is 4 + 7, and 10 is 4 + 6 with nothing left for the
    // attenuation fields.
    for (const auto& c : aDamaged)
    {
        oTree.Write("damaged.bin", c.sBytes);
        SoundController oRead;
        File oIn;
        ASSERT_TRUE(oIn.OpenForLoad(oTree.Path("damaged.bin").c_str()));
        EXPECT_EQ(c.bLoads, oRead.Load(oIn, 42)) << c.pWhat;
        // In the row with cut fields the name is whole, so the bank is found although the
        // attenuation values stay at their defaults.
        EXPECT_EQ(std::string(c.pWhat) == "fields cut" ? pBank : nullptr, oRead.GetSoundBank()) << c.pWhat;
        EXPECT_EQ(1.0f, oRead.GetAttenuationReferenceDistance()) << c.pWhat;
        oIn.Close();
    }
}

TEST_F(SoundControllerTest, ReferenceSearchThroughTheController)
{
    Array<ResourceRef> aSounds;
    EXPECT_TRUE(oController.SearchReferencedResources(Resource::kTypeSound, aSounds, false, false));
    ASSERT_EQ(2u, aSounds.GetCount()) << "the sounds, not the bank";
    for (uint32 i = 0; i < aSounds.GetCount(); i++) EXPECT_EQ(Resource::kTypeSound, aSounds[i].eType);

    Array<ResourceRef> aAll;
    EXPECT_TRUE(oController.SearchReferencedResources(Resource::kTypeAll, aAll, false, false));
    EXPECT_EQ(3u, aAll.GetCount());
    // The result tells whether the search added anything; aAll already holds all three resources,
    // so this one returns false.
    EXPECT_FALSE(oController.SearchReferencedResources(Resource::kTypeAll, aAll, false, false)) << "each once";

    SoundController oEmpty;
    EXPECT_FALSE(oEmpty.SearchReferencedResources(Resource::kTypeAll, aAll, false, false));
}
