// The main HUD's sound bank "menu" from the shipped pack, played by a HUD
// tree on SDL's disk audio driver: the captured mix holds the menu music at
// its level and on the notes of its arpeggio, and a second play does not
// restart it.
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "support/ShippedPack.h"

#include <chrono>
#include <cmath>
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
        const std::string s = oTree.Read("capture.raw");
        std::vector<int16_t> a(n, 0);
        if (s.size() >= iOffset + n * 2) memcpy(a.data(), s.data() + iOffset, n * 2);
        return a;
    }

    HUDTree* pTree = nullptr;
};

} // namespace

TEST_F(HUDSoundPackTest, TheMenuMusicIsHeardOnTheNotesOfItsArpeggio)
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

    // Two and a half seconds: more than the whole loop.
    const std::vector<int16_t> a = Capture(iStart + 16 * 1024, 2.5);
    double fSum = 0.0;
    for (int16_t i : a) fSum += (double)i * i;
    const double fRMS = std::sqrt(fSum / (double)a.size());
    EXPECT_GT(fRMS, 1000.0) << "the music is heard";
    EXPECT_LT(fRMS, 0.5 * 32767.0);

    // Pitch by rising zero crossings in windows of 50 ms: the loud windows
    // sit on the arpeggio's notes, and each of its three notes is heard.
    const double aNotes[] = {440.0, 523.25, 659.26};
    int aHeard[3] = {0, 0, 0}, iLoud = 0, iOnNote = 0;
    const size_t iWindow = kRate / 20;
    for (size_t w = 0; w + iWindow <= a.size(); w += iWindow)
    {
        double fWindowSum = 0.0;
        int iCrossings = 0;
        for (size_t i = w; i < w + iWindow; i++)
        {
            fWindowSum += (double)a[i] * a[i];
            if (i > w && a[i - 1] < 0 && a[i] >= 0) iCrossings++;
        }
        if (std::sqrt(fWindowSum / (double)iWindow) < 0.5 * fRMS) continue;
        iLoud++;
        const double fHz = iCrossings * 20.0;
        for (int k = 0; k < 3; k++)
        {
            if (std::fabs(fHz - aNotes[k]) > 0.04 * aNotes[k]) continue;
            aHeard[k]++;
            iOnNote++;
        }
    }
    EXPECT_GT(iLoud, 10);
    EXPECT_GE(iOnNote * 10, iLoud * 6) << iOnNote << " of " << iLoud << " loud windows on a note";
    for (int k = 0; k < 3; k++) EXPECT_GT(aHeard[k], 0) << aNotes[k];
}
