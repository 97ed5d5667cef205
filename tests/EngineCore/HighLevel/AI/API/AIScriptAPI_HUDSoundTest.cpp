// The hud sound bindings, called through their slots from a real AI call,
// heard in the mix SDL's disk audio driver writes: the pack's "menu" bank
// (the menu music, then the click) played, replayed without a restart, set
// to half volume, paused and resumed; the click given up once it ended and
// the tree's frame noticed; the bank changed and cleared.
#include "HUDBindingTestSupport.h"

#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

#include <SDL/SDL_mixer.h>

#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <thread>

using namespace Torvane::EngineCore;
using namespace QelTest;
using namespace QelTest::HUDBinding;

namespace
{

class HUDSoundBindingTest : public HUDBindingTest
{
protected:
    static constexpr uint64_t kRate = 44100;

    void BeforeTheGame() override
    {
        sCapture = oTree.Path("capture.raw");
        oDriver.reset(new ScopedEnvironment("SDL_AUDIODRIVER", "disk"));
        oFile.reset(new ScopedEnvironment("SDL_DISKAUDIOFILE", sCapture.c_str()));
        oDelay.reset(new ScopedEnvironment("SDL_DISKAUDIODELAY", "1"));
        ASSERT_TRUE(Device()->Init()) << oLog.Problems();
    }
    void AfterTheGame() override
    {
        Device()->Shutdown();
        oDelay.reset();
        oFile.reset();
        oDriver.reset();
    }
    static SNDDevice* Device() { return Kernel::GetInstance()->GetSNDDevice(); }

    uint64_t CapturedBytes() const
    {
        struct stat o;
        return stat(sCapture.c_str(), &o) == 0 ? (uint64_t)o.st_size : 0;
    }
    // The level of a quarter second of the mix made after this call, past
    // what the mixer had prepared before it.
    double LevelFromNow() const
    {
        const uint64_t iFrom = CapturedBytes() + 16 * 1024, n = kRate / 4;
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (CapturedBytes() < iFrom + n * 2 && std::chrono::steady_clock::now() < oEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::string s = QelTest::ReadCapture(sCapture, iFrom, n * 2);
        EXPECT_EQ(n * 2, s.size()) << "the mix did not arrive";
        if (s.size() < n * 2) return 0.0;
        const int16_t* a = reinterpret_cast<const int16_t*>(s.data());
        double fSum = 0.0;
        for (uint64_t i = 0; i < n; i++) fSum += (double)a[i] * a[i];
        return std::sqrt(fSum / (double)n);
    }
    // The mixer's volume of the index's channel, 0 to 128; -1 for none.
    // The menu music's own level changes from bar to bar, so levels are
    // compared here and only silence and sound are read from the mix.
    int MixerVolume(uint32 i) const
    {
        const int32 iChannel = pTree->GetSoundChannel(i);
        return iChannel >= 0 ? Mix_Volume(iChannel, -1) : -1;
    }
    uint32 Serial(uint32 i) const
    {
        const int32 iChannel = pTree->GetSoundChannel(i);
        return iChannel >= 0 ? Device()->GetChannelStartSerial(iChannel) : 0;
    }

    std::string sCapture;
    std::unique_ptr<ScopedEnvironment> oDriver, oFile, oDelay;
};

} // namespace

TEST_F(HUDSoundBindingTest, TheMenuBankIsHeardAtTheLevelsItIsGiven)
{
    Run(
        [&]
        {
            EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getSoundBankName, {User()})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_setSoundBank, {Nil(), T("menu")}))) << oLog.Problems();
            EXPECT_EQ("\"menu\"", Show(Call1(Slot::hud_getSoundBankName, {User()})));
            EXPECT_EQ("\"MenuMusic\"", Show(Call1(Slot::hud_getSoundName, {User(), N(0)})));
            EXPECT_EQ("\"Select\"", Show(Call1(Slot::hud_getSoundName, {User(), N(1)})));
            EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getSoundName, {User(), N(2)})));
            EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getSoundName, {Nil(), N(0)}))) << "only the user given";

            EXPECT_LT(LevelFromNow(), 50.0) << "silence first";
            Call0(Slot::hud_playSound, {User(), N(255), N(255), B(true)});
            EXPECT_EQ(-1, pTree->GetSoundChannel(255)) << "an index the bank does not reach";
            Call0(Slot::hud_playSound, {User(), N(0), N(255), B(true)});
            const uint32 iSerial = Serial(0);
            ASSERT_NE(0u, iSerial);
            const double fFull = LevelFromNow();
            EXPECT_GT(fFull, 1000.0);
            const int iFull = MixerVolume(0);
            EXPECT_EQ(MIX_MAX_VOLUME, iFull);
            Call0(Slot::hud_playSound, {User(), N(0), N(60), B(true)});
            EXPECT_EQ(iSerial, Serial(0)) << "a sound that plays is not restarted";
            EXPECT_EQ(iFull, MixerVolume(0)) << "nor its volume changed";

            Call0(Slot::hud_setSoundVolume, {User(), N(128), N(128)});
            Call0(Slot::hud_setSoundVolume, {User(), N(0), N(128)});
            EXPECT_NEAR(iFull / 2, MixerVolume(0), 1);
            EXPECT_GT(LevelFromNow(), 100.0) << "heard";

            Call0(Slot::hud_pauseSound, {User(), N(0)});
            EXPECT_EQ("true", Show(Call1(Slot::hud_isSoundPaused, {User(), N(0)})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_isSoundPlaying, {User(), N(0)})));
            EXPECT_LT(LevelFromNow(), 50.0);
            // A play of a paused sound resumes it with the new settings.
            Call0(Slot::hud_playSound, {User(), N(0), N(300), B(true)});
            EXPECT_EQ(iSerial, Serial(0));
            EXPECT_EQ("false", Show(Call1(Slot::hud_isSoundPaused, {User(), N(0)})));
            EXPECT_EQ(iFull, MixerVolume(0)) << "300 is full volume";
            Call0(Slot::hud_pauseSound, {User(), N(0)});
            Call0(Slot::hud_resumeSound, {User(), N(0)});
            EXPECT_GT(LevelFromNow(), 1000.0);

            // The click plays once; its end counts from the tree's next frame.
            EXPECT_EQ(0.0f, Call1(Slot::hud_getSoundPlaybackProgress, {User(), N(1)}).fNumber)
                << "never played";
            Call0(Slot::hud_playSound, {User(), N(1), N(255), B(false)});
            const int32 iClick = pTree->GetSoundChannel(1);
            ASSERT_GE(iClick, 0);
            const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (Device()->IsChannelPlaying(iClick) && std::chrono::steady_clock::now() < oEnd)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ("true", Show(Call1(Slot::hud_isSoundPlaying, {User(), N(1)})));
            pTree->RunOneFrame(0.016f);
            EXPECT_EQ("false", Show(Call1(Slot::hud_isSoundPlaying, {User(), N(1)})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_isSoundPlaying, {User(), N(0)})));
            const float fProgress = Call1(Slot::hud_getSoundPlaybackProgress, {User(), N(0)}).fNumber;
            EXPECT_GE(fProgress, 0.0f);
            EXPECT_LE(fProgress, 255.0f);

            // A bank that cannot be found leaves the one there is; none
            // stops every sound.
            EXPECT_EQ("false", Show(Call1(Slot::hud_setSoundBank, {User(), T("nope")})));
            EXPECT_EQ("\"menu\"", Show(Call1(Slot::hud_getSoundBankName, {User()})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_isSoundPlaying, {User(), N(0)})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_setSoundBank, {User(), T("")})));
            EXPECT_EQ("false", Show(Call1(Slot::hud_isSoundPlaying, {User(), N(0)})));
            EXPECT_LT(LevelFromNow(), 50.0);

            // Silent from -10 on; stopAllSounds ends it.
            EXPECT_EQ("true", Show(Call1(Slot::hud_setSoundBank, {User(), T("menu")})));
            Call0(Slot::hud_playSound, {User(), N(0), N(-10), B(true)});
            EXPECT_EQ("true", Show(Call1(Slot::hud_isSoundPlaying, {User(), N(0)})));
            EXPECT_LT(LevelFromNow(), 50.0);
            Call0(Slot::hud_stopAllSounds, {User()});
            EXPECT_EQ("false", Show(Call1(Slot::hud_isSoundPlaying, {User(), N(0)})));
            Call0(Slot::hud_playSound, {User(), N(0), N(255), B(false)});
            Call0(Slot::hud_stopSound, {User(), N(0)});
            EXPECT_EQ("false", Show(Call1(Slot::hud_isSoundPlaying, {User(), N(0)})));
        });
}
