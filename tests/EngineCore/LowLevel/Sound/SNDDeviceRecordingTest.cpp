// Audio capture and recording on the sound device: SDL_mixer alone captures
// nothing; with the capture stand-in feeding a sine, the levels follow it,
// a music recording reaches the cache as Ogg Vorbis and a stream recording
// comes out as ADPCM.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "support/AudioCaptureStandIn.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::AudioCaptureStandIn;

namespace
{
class SNDRecording : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(oDevice.Init()); }
    void TearDown() override
    {
        oDevice.Shutdown();
        Kernel::GetInstance()->SetCacheCreateFileCallback(nullptr, nullptr);
    }

    SNDDevice oDevice;
};

struct CacheFiles
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> aFiles;
    bool bAccept = true;

    static bool Create(const String& sName, const Buffer& o, void* p)
    {
        CacheFiles& c = *static_cast<CacheFiles*>(p);
        c.aFiles.push_back({sName.GetBuffer(), std::vector<uint8_t>(o.GetData(), o.GetData() + o.GetSize())});
        return c.bAccept;
    }
};

// Reads Ogg Vorbis bytes held in memory.
struct MemoryOgg
{
    const std::vector<uint8_t>* p;
    size_t iAt = 0;
    static size_t Read(void* d, size_t s, size_t n, void* u)
    {
        MemoryOgg& o = *static_cast<MemoryOgg*>(u);
        const size_t k = std::min(s * n, o.p->size() - o.iAt);
        memcpy(d, o.p->data() + o.iAt, k);
        o.iAt += k;
        return s ? k / s : 0;
    }
};

std::vector<int16_t> Block(uint32_t n, int16_t v) { return std::vector<int16_t>(n, v); }
} // namespace

TEST_F(SNDRecording, SDLMixerAloneCapturesNothing)
{
    EXPECT_FALSE(oDevice.EnableAudioCapture(true));
    EXPECT_FALSE(oDevice.EnableAudioCaptureSpectrumAnalyzer(true));
    EXPECT_FALSE(oDevice.IsAudioCaptureSpectrumAnalyzerEnabled());
    EXPECT_EQ(0.0f, oDevice.GetAudioCaptureActivityLevel());
    EXPECT_EQ(1, oDevice.GetAudioCaptureChannels());
    // A music recording without data ends without a cache file.
    CacheFiles oCache;
    Kernel::GetInstance()->SetCacheCreateFileCallback(&CacheFiles::Create, &oCache);
    ASSERT_TRUE(oDevice.StartRecordingAsMusic("voice"));
    EXPECT_STREQ("voice.mus", oDevice.GetRecordFileName().GetBuffer());
    EXPECT_FALSE(oDevice.StartRecordingAsMusic("again"));
    EXPECT_FALSE(oDevice.StartRecordingAsStream());
    oDevice.StopRecording();
    EXPECT_FALSE(oDevice.IsRecording());
    EXPECT_TRUE(oCache.aFiles.empty());
}

TEST_F(SNDRecording, CaptureSettingsSnap)
{
    struct Case
    {
        uint32_t iAsked, iStored;
    };
    const Case aCases[] = {{30000, 22050}, {44099, 22050}, {7999, 5000}, {44100, 44100}, {96000, 44100},
                           {11025, 11025}, {8000, 8000},   {0, 5000}};
    for (const Case& c : aCases)
    {
        oDevice.SetAudioCaptureFrequency(c.iAsked);
        EXPECT_EQ(c.iStored, oDevice.GetAudioCaptureFrequency()) << c.iAsked;
    }
    SNDDevice oIdle;
    oIdle.SetAudioCaptureFrequency(44100);
    EXPECT_EQ(11025u, oIdle.GetAudioCaptureFrequency());
    oDevice.SetAudioCaptureSpectrumLevelCount(1000);
    EXPECT_EQ(256u, oDevice.GetAudioCaptureSpectrumLevelCount());
    oDevice.SetRecordingQuality(1.5f);
    EXPECT_EQ(1.0f, oDevice.GetRecordingQuality());
    oDevice.SetRecordingQuality(-1.0f);
    EXPECT_EQ(0.0f, oDevice.GetRecordingQuality());
}

TEST_F(SNDRecording, ActivityFollowsTheAmplitude)
{
    AudioCaptureStandIn oStandIn(oDevice);
    ASSERT_TRUE(oDevice.EnableAudioCapture(true));
    for (double fAmplitude : {32767.0, 16384.0, 8192.0, 1000.0, 0.0})
    {
        oStandIn.Feed(AudioCaptureStandIn::Sine(11025, 1000.0, 0.1, fAmplitude));
        EXPECT_NEAR(fAmplitude / 32768.0, oDevice.GetAudioCaptureActivityLevel(), 0.002) << fAmplitude;
    }
    // Turning capture off stops a recording first.
    ASSERT_TRUE(oDevice.StartRecordingAsMusic("off"));
    EXPECT_TRUE(oDevice.EnableAudioCapture(false));
    EXPECT_FALSE(oDevice.IsRecording());
}

TEST_F(SNDRecording, SpectrumPeakIsInTheBandHoldingTheTone)
{
    AudioCaptureStandIn oStandIn(oDevice);
    oDevice.SetAudioCaptureFrequency(8000);
    ASSERT_TRUE(oDevice.EnableAudioCapture(true));
    ASSERT_TRUE(oDevice.EnableAudioCaptureSpectrumAnalyzer(true));
    EXPECT_TRUE(oDevice.EnableAudioCaptureSpectrumAnalyzer(true));
    const uint32_t iBands = 16;
    oDevice.SetAudioCaptureSpectrumLevelCount(iBands);
    // One block of 1,500 samples: the transform takes 1,024 (512 bins of
    // 7.8125 Hz), so 1 kHz is bin 128. The levels are the bins' real parts,
    // so the sine starts a quarter turn in (a block starting at phase 0 has
    // all of the tone in the imaginary part).
    oStandIn.Feed(AudioCaptureStandIn::Sine(8000, 1000.0, 1500.0 / 8000.0, 16000.0, 1.5707963267948966), 1500);
    const uint32_t b = 512 / (iBands + 1);
    const uint32_t iBand = (128 - (b + 2)) / (b + 1);
    uint32_t iPeak = 0;
    for (uint32_t i = 0; i < iBands; i++)
        if (oDevice.GetAudioCaptureSpectrumLevelAt(i) > oDevice.GetAudioCaptureSpectrumLevelAt(iPeak)) iPeak = i;
    EXPECT_EQ(iBand, iPeak);
    EXPECT_GT(oDevice.GetAudioCaptureSpectrumLevelAt(iBand), 1.0f);

    // A block of 100 samples changes the activity level only.
    const float fBefore = oDevice.GetAudioCaptureSpectrumLevelAt(iBand);
    oStandIn.Feed(Block(100, 3000), 100);
    EXPECT_EQ(fBefore, oDevice.GetAudioCaptureSpectrumLevelAt(iBand));
    EXPECT_NEAR(3000.0 / 32768.0, oDevice.GetAudioCaptureActivityLevel(), 1e-6);

    EXPECT_TRUE(oDevice.EnableAudioCaptureSpectrumAnalyzer(false));
    EXPECT_FALSE(oDevice.IsAudioCaptureSpectrumAnalyzerEnabled());
}

TEST_F(SNDRecording, BandsGroupTheBinsAsWritten)
{
    // 4 bands over 512 bins: b = 102; bins 0..103 are dropped, bands 0..2
    // take 104..206, 207..309, 310..412 and band 3 the 99 bins left.
    AudioCaptureStandIn oStandIn(oDevice);
    ASSERT_TRUE(oDevice.EnableAudioCapture(true));
    ASSERT_TRUE(oDevice.EnableAudioCaptureSpectrumAnalyzer(true));
    oDevice.SetAudioCaptureSpectrumLevelCount(4);
    struct Case
    {
        uint32_t iBin;
        int iBand; // -1: in no band
    };
    const Case aCases[] = {{103, -1}, {104, 0}, {206, 0}, {207, 1}, {309, 1}, {310, 2}, {412, 2}, {413, 3}, {511, 3}};
    for (const Case& c : aCases)
    {
        // A cosine on the bin: its real part is the amplitude.
        std::vector<int16_t> a(1024);
        for (size_t i = 0; i < a.size(); i++) a[i] = (int16_t)std::lround(10000.0 * std::cos(6.283185307179586 * c.iBin * i / 1024.0));
        oStandIn.Feed(a, 1024);
        for (int i = 0; i < 4; i++)
        {
            const float f = oDevice.GetAudioCaptureSpectrumLevelAt(i);
            if (i == c.iBand) EXPECT_NEAR(10000.0 / 255.0, f, 0.5) << "bin " << c.iBin;
            else EXPECT_LT(f, 0.1f) << "bin " << c.iBin << " band " << i;
        }
    }
}

TEST_F(SNDRecording, NormalisingReachesTheTopWithoutWrapping)
{
    AudioCaptureStandIn oStandIn(oDevice);
    ASSERT_TRUE(oDevice.EnableAudioCapture(true));
    struct Case
    {
        std::vector<int16_t> aIn, aOut;
    };
    const Case aCases[] = {
        {{16384, -16384, 8192, 0}, {32767, -32767, 16383, 0}},
        {{32767, -5, 100}, {32767, -5, 100}},   // already at the top
        {{-32768, 5, 100}, {-32768, 5, 100}},
        {{0, 0}, {0, 0}},                       // silence stays
        {{-12000, 11999}, {-32767, 32764}},
    };
    for (const Case& c : aCases)
    {
        ASSERT_TRUE(oDevice.StartRecordingAsMusic("n"));
        oStandIn.Feed(c.aIn);
        oDevice.NormalizeCapturedData();
        oDevice.LockRecordingBuffer();
        const Buffer& o = oDevice.GetRecordingBuffer();
        std::vector<int16_t> aOut(o.GetSize() / 2);
        memcpy(aOut.data(), o.GetData(), o.GetSize());
        oDevice.UnlockRecordingBuffer();
        EXPECT_EQ(c.aOut, aOut);
        oDevice.LockRecordingBuffer();
        oDevice.ClearRecordingBuffer();
        oDevice.UnlockRecordingBuffer();
        oDevice.StopRecording();
    }
}

TEST_F(SNDRecording, MusicRecordingBecomesAnOggVorbisCacheFile)
{
    AudioCaptureStandIn oStandIn(oDevice);
    CacheFiles oCache;
    Kernel::GetInstance()->SetCacheCreateFileCallback(&CacheFiles::Create, &oCache);
    ASSERT_TRUE(oDevice.EnableAudioCapture(true));
    ASSERT_TRUE(oDevice.StartRecordingAsMusic("voice"));
    EXPECT_TRUE(oDevice.IsRecording());
    EXPECT_FALSE(oDevice.IsRecordingForStream());
    oStandIn.Feed(AudioCaptureStandIn::Sine(11025, 1000.0, 1.0, 12000.0));
    oDevice.StopRecording();
    EXPECT_FALSE(oDevice.IsRecording());
    ASSERT_EQ(1u, oCache.aFiles.size());
    EXPECT_EQ("voice.mus", oCache.aFiles[0].first);

    MemoryOgg oReader{&oCache.aFiles[0].second};
    ov_callbacks oCallbacks = {&MemoryOgg::Read, nullptr, nullptr, nullptr};
    OggVorbis_File oFile;
    ASSERT_EQ(0, ov_open_callbacks(&oReader, &oFile, nullptr, 0, oCallbacks));
    vorbis_info* pInfo = ov_info(&oFile, -1);
    EXPECT_EQ(1, pInfo->channels);
    EXPECT_EQ(11025, pInfo->rate);
    vorbis_comment* pComment = ov_comment(&oFile, -1);
    const char* pEncoder = vorbis_comment_query(pComment, "ENCODER", 0);
    ASSERT_NE(nullptr, pEncoder);
    EXPECT_STREQ("Morvel/Velkor", pEncoder);
    // Normalised: the tone comes back near full scale, for about a second.
    std::vector<int16_t> aPCM;
    char aChunk[4096];
    int iSection = 0;
    long n;
    while ((n = ov_read(&oFile, aChunk, sizeof(aChunk), 0, 2, 1, &iSection)) > 0)
    {
        const size_t iAt = aPCM.size();
        aPCM.resize(iAt + (size_t)n / 2);
        memcpy(aPCM.data() + iAt, aChunk, (size_t)n);
    }
    ov_clear(&oFile);
    EXPECT_NEAR(11025.0, (double)aPCM.size(), 1100.0);
    int iPeak = 0;
    for (int16_t v : aPCM) iPeak = std::max(iPeak, std::abs((int)v));
    EXPECT_GT(iPeak, 26000);
}

TEST_F(SNDRecording, ARecordingTheCacheRefusesIsKept)
{
    AudioCaptureStandIn oStandIn(oDevice);
    CacheFiles oCache;
    oCache.bAccept = false;
    Kernel::GetInstance()->SetCacheCreateFileCallback(&CacheFiles::Create, &oCache);
    ASSERT_TRUE(oDevice.EnableAudioCapture(true));
    ASSERT_TRUE(oDevice.StartRecordingAsMusic("lost"));
    oStandIn.Feed(AudioCaptureStandIn::Sine(11025, 500.0, 0.3, 8000.0));
    QelTest::LogCapture oLog;
    oDevice.StopRecording();
    ASSERT_EQ(1u, oCache.aFiles.size());
    EXPECT_EQ(oCache.aFiles[0].second.size(), oDevice.GetEncodedData().GetSize());
    bool bLogged = false;
    for (const QelTest::LogLine& l : QelTest::CapturedLines())
        bLogged = bLogged || (l.cLevel == 'E' && l.sText.find("lost.mus") != std::string::npos);
    EXPECT_TRUE(bLogged);
}

// A recording fed block by block must not copy everything captured so far
// with each block (that stalled the capture thread inside its lock once a
// recording grew): the buffer moves a handful of times, not once per block.
TEST_F(SNDRecording, LongRecordingsGrowWithoutRecopyingEveryBlock)
{
    AudioCaptureStandIn oStandIn(oDevice);
    ASSERT_TRUE(oDevice.EnableAudioCapture(true));
    ASSERT_TRUE(oDevice.StartRecordingAsMusic(String("long")));
    const std::vector<int16_t> aBlock = AudioCaptureStandIn::Sine(11025, 1000.0, 128.0 / 11025.0, 8000.0);
    int iMoves = 0;
    const uint8* pLast = nullptr;
    for (int i = 0; i < 4000; i++)
    {
        ASSERT_TRUE(oStandIn.Feed(aBlock, aBlock.size()));
        oDevice.LockRecordingBuffer();
        const uint8* p = oDevice.GetRecordingBuffer().GetData();
        oDevice.UnlockRecordingBuffer();
        if (p != pLast) iMoves++;
        pLast = p;
    }
    oDevice.LockRecordingBuffer();
    EXPECT_EQ(4000u * 256u, oDevice.GetRecordingBuffer().GetSize());
    oDevice.UnlockRecordingBuffer();
    EXPECT_LT(iMoves, 40);
}

TEST_F(SNDRecording, StreamRecordingComesOutAsADPCM)
{
    AudioCaptureStandIn oStandIn(oDevice);
    ASSERT_TRUE(oDevice.EnableAudioCapture(true));
    oDevice.SetAudioCaptureFrequency(8000);
    oDevice.SetRecordingQuality(0.5f);
    ASSERT_TRUE(oDevice.StartRecordingAsStream());
    ASSERT_TRUE(oDevice.IsRecordingForStream());
    SNDStream* pStream = oDevice.GetRecordStream();
    ASSERT_NE(nullptr, pStream);
    EXPECT_EQ(8000, pStream->GetAudioFrequency());

    // The voice diffusion's consumer: lock, copy out, clear, unlock.
    std::vector<uint8_t> aBytes;
    const std::vector<int16_t> aSine = AudioCaptureStandIn::Sine(8000, 1000.0, 0.5, 12000.0);
    for (size_t i = 0; i < aSine.size(); i += 1000)
    {
        oStandIn.Feed(std::vector<int16_t>(aSine.begin() + i, aSine.begin() + std::min(aSine.size(), i + 1000)), 1000);
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < tEnd)
        {
            oDevice.LockRecordingBuffer();
            const Buffer& o = oDevice.GetRecordingBuffer();
            const bool bGot = o.GetSize() > 0;
            aBytes.insert(aBytes.end(), o.GetData(), o.GetData() + o.GetSize());
            oDevice.ClearRecordingBuffer();
            oDevice.UnlockRecordingBuffer();
            if (bGot) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_GE(aBytes.size(), 260u);
    EXPECT_EQ(0x55, aBytes[0]);
    EXPECT_EQ(0x55, aBytes[260]);

    oDevice.StopRecording();
    EXPECT_FALSE(oDevice.IsRecording());
    EXPECT_EQ(pStream, oDevice.GetRecordStream()); // kept until the next recording
    EXPECT_FALSE(oDevice.GetConverterThread().IsStreamRegistered(pStream));

    // Quality 0: the encoder does not open, yet the device records.
    oDevice.SetRecordingQuality(0.0f);
    ASSERT_TRUE(oDevice.StartRecordingAsStream());
    EXPECT_TRUE(oDevice.IsRecording());
    EXPECT_FALSE(oDevice.GetConverterThread().IsStreamRegistered(oDevice.GetRecordStream()));
    oDevice.Reset();
    EXPECT_FALSE(oDevice.IsRecording());
    EXPECT_FALSE(oStandIn.IsEnabled());
}

// The capture driver's thread submits blocks while the main thread starts,
// replaces and stops recordings of both kinds, turns the spectrum on and
// off and reads the levels and the recording buffer: no block may reach a
// stream or an analyser that is being freed.
TEST_F(SNDRecording, CaptureFromItsOwnThreadWhileRecordingsComeAndGo)
{
    AudioCaptureStandIn oStandIn(oDevice);
    oDevice.SetAudioCaptureFrequency(8000);
    oDevice.SetRecordingQuality(0.5f);
    ASSERT_TRUE(oDevice.EnableAudioCapture(true));
    oStandIn.StartFeeding(AudioCaptureStandIn::Sine(8000, 440.0, 0.25, 12000.0), 256);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    float fLevels = 0.0f;
    for (int i = 0; i < 300 && std::chrono::steady_clock::now() < tEnd; i++)
    {
        ASSERT_TRUE(i % 3 == 2 ? oDevice.StartRecordingAsMusic(String("voice")) : oDevice.StartRecordingAsStream());
        oDevice.EnableAudioCaptureSpectrumAnalyzer(i % 2 == 0);
        // Let a few blocks in.
        const size_t iFed = oStandIn.GetFedBlockCount();
        for (int k = 0; k < 1000 && oStandIn.GetFedBlockCount() < iFed + 2; k++)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        fLevels += oDevice.GetAudioCaptureActivityLevel() + oDevice.GetAudioCaptureSpectrumLevelAt(3);
        oDevice.LockRecordingBuffer();
        oDevice.ClearRecordingBuffer();
        oDevice.UnlockRecordingBuffer();
        // A stream recording's stream stays after the stop, until the next
        // recording replaces it; turning capture off stops recording too.
        if (i % 5 == 4)
        {
            ASSERT_TRUE(oDevice.EnableAudioCapture(false));
            ASSERT_TRUE(oDevice.EnableAudioCapture(true));
        }
        else
        {
            oDevice.StopRecording();
        }
    }
    oStandIn.StopFeeding();
    EXPECT_GT(oStandIn.GetFedBlockCount(), 300u);
    EXPECT_GT(fLevels, 0.0f);
    oDevice.StopRecording();
    EXPECT_TRUE(oDevice.EnableAudioCaptureSpectrumAnalyzer(false));
}
