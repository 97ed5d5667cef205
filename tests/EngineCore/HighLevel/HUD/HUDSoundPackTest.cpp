// The main HUD's sound bank "menu" from the shipped pack, played by a HUD
// tree on SDL's disk audio driver: the captured mix holds the menu music at
// its level and in its key, and a second play does not restart it.
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "support/ShippedPack.h"

#include <chrono>
#include <cmath>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace Torvane::EngineCore;
using QelTest::ScopedEnvironment;

namespace
{

const uint32 kRate = 44100;

class HUDSoundPackTest : public QelTest::DiskCaptureTest
{
protected:
    void SetUp() override
    {
        DiskCaptureTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QelTest::BuildShippedPack(oTree.Path()));
        ASSERT_TRUE(QelTest::MountShippedPack(oTree.Path()));
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
    }
    void TearDown() override
    {
        if (pTree) pTree->Release();
        DiskCaptureTest::TearDown();
    }
    // The seconds of capture from the offset, waited for (bounded).
    std::vector<int16_t> Capture(uint64_t iOffset, double fSeconds) const
    {
        const size_t n = (size_t)(fSeconds * kRate);
        WaitFor(iOffset, fSeconds);
        const std::string s = QelTest::ReadCapture(sCapture, iOffset, n * 2);
        std::vector<int16_t> a(n, 0);
        if (s.size() == n * 2) memcpy(a.data(), s.data(), n * 2);
        return a;
    }

    HUDTree* pTree = nullptr;
};

} // namespace

TEST_F(HUDSoundPackTest, TheMenuMusicIsHeardInItsKey)
{
    SoundBank* pBank =
        static_cast<SoundBank*>(Factory()->GetResource(Resource::kTypeSoundBank, String("menu")));
    ASSERT_NE(nullptr, pBank) << oLog.Problems();
    EXPECT_EQ(2u, pBank->GetSoundIDLimit()) << "the music, then the click";
    pTree->SetSoundBank(pBank);
    pBank->Release();

    const uint64_t iStart = CapturedBytes();
    pTree->PlaySound(0, 1.0f, true);
    const int32 iChannel = pTree->GetSoundChannel(0);
    ASSERT_GE(iChannel, 1);
    const uint32 iSerial = Device()->GetChannelStartSerial(iChannel);
    pTree->RunOneFrame(0.016f);
    pTree->PlaySound(0, 1.0f, true);
    EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(pTree->GetSoundChannel(0))) << "not restarted";

    // Four seconds: two bars of it.
    const std::vector<int16_t> a = Capture(iStart + 16 * 1024, 4.0);
    double fSum = 0.0;
    for (int16_t i : a) fSum += (double)i * i;
    const double fRMS = std::sqrt(fSum / (double)a.size());
    EXPECT_GT(fRMS, 1000.0) << "the music is heard";
    EXPECT_LT(fRMS, 0.5 * 32767.0);

    // The menu's song (content/music/Songs.xml) is in F major: every
    // semitone from C3 up (above the fall of its kick drum) within 20 dB of
    // the strongest is a note of that scale (pitch classes, C being 0).
    const std::set<int> oFMajor = {5, 7, 9, 10, 0, 2, 4};
    const auto aEnergies = QelTest::SemitoneEnergies(a, kRate);
    double fStrongest = 0.0;
    for (const auto& o : aEnergies)
        if (o.second >= 48) fStrongest = std::max(fStrongest, o.first);
    size_t iNotes = 0;
    for (const auto& o : aEnergies)
    {
        if (o.second < 48 || o.first < fStrongest / 100.0) continue;
        iNotes++;
        EXPECT_EQ(1u, oFMajor.count(o.second % 12)) << "note " << o.second;
    }
    EXPECT_GE(iNotes, 3u) << "a melody over a chord";
}
