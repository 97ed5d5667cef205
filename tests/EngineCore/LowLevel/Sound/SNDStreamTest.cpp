// Voice streams: the ADPCM codec round trip through the converter thread,
// the codec's timing rules, hostile records, the mixer and the thread's
// self-ending under registrations.
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
const double kPi = 3.14159265358979323846;

std::vector<int16_t> Sine(uint32_t iRate, double fHz, double fSeconds, double fAmplitude)
{
    std::vector<int16_t> a((size_t)(iRate * fSeconds));
    for (size_t i = 0; i < a.size(); i++) a[i] = (int16_t)std::lround(fAmplitude * std::sin(2.0 * kPi * fHz * i / iRate));
    return a;
}

std::vector<int16_t> Samples(const Buffer& o, uint32_t iFrom = 0)
{
    std::vector<int16_t> a((o.GetSize() - iFrom) / 2);
    if (!a.empty()) memcpy(a.data(), o.GetData() + iFrom, a.size() * 2);
    return a;
}

void Append(SNDStream& s, const void* p, size_t n)
{
    s.LockInputAudioBuffer();
    s.GetInputAudioBuffer().AddData((uint32)n, p);
    s.UnlockInputAudioBuffer();
}

// Output bytes moved out under the output lock, as a consumer does.
std::vector<uint8_t> Drain(SNDStream& s)
{
    s.LockOutputAudioBuffer();
    Buffer& o = s.GetOutputAudioBuffer().oBuffer;
    std::vector<uint8_t> a(o.GetData(), o.GetData() + o.GetSize());
    s.ClearOutputAudioBuffer(o.GetSize());
    s.UnlockOutputAudioBuffer();
    return a;
}

void ConfigureEncoder(SNDStream& s, uint16_t iHz)
{
    s.SetMode(SNDStream::kModeEncode);
    s.SetAudioChannelCount(1);
    s.SetAudioFrequency(iHz);
    s.SetAudioEncodeQuality(0.5f);
}

void ConfigureDecoder(SNDStream& s, uint16_t iHz, uint32_t iExtraMode = 0)
{
    s.SetMode(SNDStream::kModeDecode | iExtraMode);
    s.SetAudioChannelCount(1);
    s.SetAudioFrequency(iHz);
}

// Decodes the whole byte stream on the calling thread, 0.05 s of clock a pass.
std::vector<int16_t> DecodeAll(const std::vector<uint8_t>& aBytes, uint16_t iHz)
{
    SNDStream s;
    ConfigureDecoder(s, iHz);
    EXPECT_TRUE(s.OpenStreamForDecode(nullptr, true));
    Append(s, aBytes.data(), aBytes.size());
    std::vector<int16_t> aOut;
    s.BufferAndDecodeAudio(); // starts the clock
    for (int i = 0; i < 1000 && s.GetInputPosition() < aBytes.size(); i++)
    {
        const uint32_t iBefore = s.GetInputPosition();
        s.AddClockTime(0.05f);
        s.BufferAndDecodeAudio();
        if (s.GetInputPosition() == iBefore) break;
    }
    return Samples(s.GetOutputAudioBuffer().oBuffer);
}

// Signal to noise of the decoded samples against the source scaled by the
// least-squares gain (the encoder levels voices down).
double SNR(const std::vector<int16_t>& aSource, const std::vector<int16_t>& aDecoded)
{
    const size_t n = std::min(aSource.size(), aDecoded.size());
    double fSD = 0, fSS = 0;
    for (size_t i = 0; i < n; i++)
    {
        fSD += (double)aSource[i] * aDecoded[i];
        fSS += (double)aSource[i] * aSource[i];
    }
    const double g = fSD / fSS;
    double fSignal = 0, fNoise = 0;
    for (size_t i = 0; i < n; i++)
    {
        const double e = aDecoded[i] - g * aSource[i];
        fSignal += g * aSource[i] * g * aSource[i];
        fNoise += e * e;
    }
    return 10.0 * std::log10(fSignal / std::max(fNoise, 1e-9));
}

template <typename F> bool WaitFor(F f, int iMilliseconds = 3000)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMilliseconds);
    while (!f())
    {
        if (std::chrono::steady_clock::now() > tEnd) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One second of a 440 Hz sine at 8 kHz, encoded on the converter thread as
// a capture would feed it: 2,000-byte blocks, the output taken as it comes.
struct EncodedSine
{
    std::vector<int16_t> aSource = Sine(8000, 440.0, 1.0, 16000.0);
    std::vector<uint8_t> aBytes;
    uint32_t iConsumed = 0;

    EncodedSine()
    {
        SNDConverterThread oConverter;
        SNDStream s;
        ConfigureEncoder(s, 8000);
        EXPECT_TRUE(oConverter.RegisterStream(&s));
        EXPECT_EQ((int32)SNDStream::kCodecADPCM, s.GetCodec());
        const uint8_t* p = reinterpret_cast<const uint8_t*>(aSource.data());
        const size_t iTotal = aSource.size() * 2;
        for (size_t iFed = 0; iFed < iTotal; iFed += 2000)
        {
            Append(s, p + iFed, std::min<size_t>(2000, iTotal - iFed));
            // Each block waits for the previous output to be taken.
            WaitFor([&] {
                std::vector<uint8_t> a = Drain(s);
                aBytes.insert(aBytes.end(), a.begin(), a.end());
                s.LockInputAudioBuffer();
                const bool bDone = s.GetInputAudioBuffer().GetSize() - s.GetInputPosition() <= 1000;
                s.UnlockInputAudioBuffer();
                return bDone;
            });
        }
        std::vector<uint8_t> a = Drain(s);
        aBytes.insert(aBytes.end(), a.begin(), a.end());
        s.LockInputAudioBuffer();
        iConsumed = s.GetInputPosition();
        s.UnlockInputAudioBuffer();
        oConverter.UnregisterStream(&s);
    }
};
} // namespace

TEST(SNDStreamADPCM, SineRoundTripThroughTheConverterThread)
{
    EncodedSine o;
    // All but less than an eighth of a second is coded.
    ASSERT_GT(o.iConsumed, 16000u - 1000u);
    // A record stands before data bytes 0, 256, 512, ...: every 260 bytes.
    const size_t iRuns = (o.aBytes.size() + 259) / 260;
    ASSERT_GE(iRuns, 2u);
    for (size_t k = 0; k < iRuns; k++)
    {
        ASSERT_EQ(0x55, o.aBytes[k * 260]) << "record " << k;
        EXPECT_LE(o.aBytes[k * 260 + 1], 88);
    }
    const size_t iData = o.iConsumed / 4;
    EXPECT_EQ(iData + (iData + 255) / 256 * 4, o.aBytes.size());

    const std::vector<int16_t> aDecoded = DecodeAll(o.aBytes, 8000);
    ASSERT_GT(aDecoded.size(), 7000u);
    const double fSNR = SNR(o.aSource, aDecoded);
    RecordProperty("snr_db", std::to_string(fSNR));
    EXPECT_GE(fSNR, 20.0);
}

TEST(SNDStreamADPCM, DecoderRestoresItsStateFromEachRecord)
{
    EncodedSine o;
    const std::vector<int16_t> aClean = DecodeAll(o.aBytes, 8000);
    // Wreck the first run's data and the third record's neighbourhood: from
    // the next record on, the decoder is back in step.
    std::vector<uint8_t> aBroken = o.aBytes;
    for (size_t i = 4; i < 260; i++) aBroken[i] = 0x77;
    const std::vector<int16_t> aDecoded = DecodeAll(aBroken, 8000);
    ASSERT_GT(aDecoded.size(), 1024u);
    EXPECT_NE(0, memcmp(aClean.data(), aDecoded.data(), 512 * 2));
    const size_t n = std::min(aClean.size(), aDecoded.size());
    for (size_t i = 512; i < n; i++) ASSERT_EQ(aClean[i], aDecoded[i]) << "sample " << i;
}

TEST(SNDStreamADPCM, APassEndingAtARecordKeepsTheByteCountInStep)
{
    // Four runs as the encoder lays them out, a record before each 256 data
    // bytes. The last data byte of the second run is 0x55: only a decoder
    // whose byte count ran one ahead takes it for a record.
    std::vector<uint8_t> aBytes;
    for (int r = 0; r < 4; r++)
    {
        aBytes.insert(aBytes.end(), {0x55, (uint8_t)(30 + 5 * r), 0x00, (uint8_t)(0x10 * r)});
        for (int k = 0; k < 256; k++) aBytes.push_back((uint8_t)((k * 37 + r * 11) & 0xFF));
    }
    aBytes[260 + 4 + 255] = 0x55;
    // Passes of 400 samples never end next to a record.
    const std::vector<int16_t> aReference = DecodeAll(aBytes, 8000);
    ASSERT_GE(aReference.size(), 1512u);

    SNDStream s;
    ConfigureDecoder(s, 8000);
    ASSERT_TRUE(s.OpenStreamForDecode(nullptr, true));
    Append(s, aBytes.data(), aBytes.size());
    s.BufferAndDecodeAudio(); // starts the clock
    // 516 samples owed: the first run's 512, then the second record with 4
    // samples left, where the pass ends.
    s.AddClockTime(516.0f / 8000.0f);
    s.BufferAndDecodeAudio();
    ASSERT_EQ(512u * 2, s.GetOutputAudioBuffer().oBuffer.GetSize());
    EXPECT_EQ(264u, s.GetInputPosition()) << "the record is read";
    // The next pass starts with the second run's first data byte.
    s.AddClockTime(1000.0f / 8000.0f);
    s.BufferAndDecodeAudio();
    const std::vector<int16_t> aDecoded = Samples(s.GetOutputAudioBuffer().oBuffer);
    ASSERT_EQ(1512u, aDecoded.size());
    for (size_t i = 0; i < aDecoded.size(); i++) ASSERT_EQ(aReference[i], aDecoded[i]) << "sample " << i;
}

TEST(SNDStreamADPCM, EncoderWaitsForAnEighthOfASecond)
{
    struct Case
    {
        uint16_t iHz;
        uint32_t iPending;
        uint32_t iConsumed;
        uint32_t iOutput;
    };
    const Case aCases[] = {
        {8000, 1000, 0, 0},          // N = 512 is not above 1000
        {8000, 2000, 1024, 4 + 256}, // 512 samples: a record and 256 bytes
        {11025, 2048, 0, 0},         // N = 1024 is not above 1378
        {11025, 2049, 2048, 8 + 512}, // records before data bytes 0 and 256
        {11025, 4000, 2048, 8 + 512},
    };
    for (const Case& c : aCases)
    {
        SNDStream s;
        ConfigureEncoder(s, c.iHz);
        ASSERT_TRUE(s.OpenStreamForEncode(nullptr, true));
        std::vector<uint8_t> aInput(c.iPending, 0);
        Append(s, aInput.data(), aInput.size());
        EXPECT_TRUE(s.BufferAndEncodeAudio());
        EXPECT_EQ(c.iConsumed, s.GetInputPosition()) << c.iHz << " Hz, " << c.iPending << " bytes";
        EXPECT_EQ(c.iOutput, s.GetOutputAudioBuffer().oBuffer.GetSize()) << c.iHz << " Hz, " << c.iPending;
        // Output not taken yet: the next pass does nothing.
        if (c.iOutput)
        {
            EXPECT_FALSE(s.BufferAndEncodeAudio());
        }
    }
}

TEST(SNDStreamADPCM, EncoderNeedsQualityChannelsAndRate)
{
    SNDStream s;
    s.SetAudioChannelCount(1);
    s.SetAudioFrequency(8000);
    EXPECT_FALSE(s.OpenStreamForEncode(nullptr, true)); // quality 0
    s.SetAudioEncodeQuality(0.1f);
    EXPECT_FALSE(s.OpenStreamForEncode(nullptr, false));
    EXPECT_TRUE(s.OpenStreamForEncode(nullptr, true));
    SNDStream d;
    EXPECT_FALSE(d.OpenStreamForDecode(nullptr, true)); // no format
    SNDConverterThread oConverter;
    SNDStream e;
    e.SetMode(SNDStream::kModeEncode);
    EXPECT_FALSE(oConverter.RegisterStream(&e));
    EXPECT_FALSE(oConverter.IsStreamRegistered(&e));
}

TEST(SNDStreamADPCM, DecoderFollowsTheClock)
{
    struct Case
    {
        uint32_t iWaiting;
        uint32_t iSamples;
    };
    // 0.1 s at 8 kHz owes 800 samples: 400 bytes plus records.
    const Case aCases[] = {{1000, 800}, {300, 0}};
    for (const Case& c : aCases)
    {
        SNDStream s;
        ConfigureDecoder(s, 8000);
        ASSERT_TRUE(s.OpenStreamForDecode(nullptr, true));
        std::vector<uint8_t> aInput(c.iWaiting, 0x08);
        aInput[0] = 0x55;
        aInput[1] = 0;
        aInput[2] = aInput[3] = 0;
        Append(s, aInput.data(), aInput.size());
        s.BufferAndDecodeAudio();
        EXPECT_EQ(0u, s.GetOutputAudioBuffer().oBuffer.GetSize()); // the first pass starts the clock
        s.AddClockTime(0.1f);
        s.BufferAndDecodeAudio();
        EXPECT_EQ(c.iSamples * 2, s.GetOutputAudioBuffer().oBuffer.GetSize()) << c.iWaiting << " bytes waiting";
        // Either way the cursor has caught up with the clock.
        EXPECT_FLOAT_EQ(s.GetClock(), s.GetPlaybackCursorInSeconds());
        EXPECT_EQ(c.iSamples ? 4u + 400u : 0u, s.GetInputPosition());
    }
}

TEST(SNDStreamADPCM, HostileRecordsDecodeWithinBounds)
{
    struct Case
    {
        const char* pName;
        std::vector<uint8_t> aBytes;
    };
    std::vector<uint8_t> aIndex200 = {0x55, 200, 0x00, 0x80};
    aIndex200.resize(3000, 0x77);
    std::vector<uint8_t> aNegative = {0x55, 0x80, 0xFF, 0x7F};
    aNegative.resize(3000, 0xF7);
    // Every byte a marker: each would be a record at counter 0.
    std::vector<uint8_t> aMarkers(3000, 0x55);
    // A record cut short at the end of the input.
    std::vector<uint8_t> aCut(1200, 0x11);
    aCut[0] = 0x55;
    aCut[1] = 10;
    aCut[2] = aCut[3] = 0;
    aCut[1196] = 0x55;
    const Case aCases[] = {{"index 200", aIndex200}, {"index -128", aNegative}, {"markers", aMarkers}, {"cut", aCut}};
    for (const Case& c : aCases)
    {
        SNDStream s;
        ConfigureDecoder(s, 8000);
        ASSERT_TRUE(s.OpenStreamForDecode(nullptr, true));
        Append(s, c.aBytes.data(), c.aBytes.size());
        s.BufferAndDecodeAudio();
        for (int i = 0; i < 20; i++)
        {
            s.AddClockTime(0.05f);
            s.BufferAndDecodeAudio();
        }
        EXPECT_LE(s.GetInputPosition(), c.aBytes.size()) << c.pName;
        EXPECT_GT(s.GetOutputAudioBuffer().oBuffer.GetSize(), 0u) << c.pName;
    }
}

TEST(SNDStreamBuffers, TrimAsTheirConsumersSay)
{
    // Input: the consumed front goes.
    SNDStream s;
    ConfigureDecoder(s, 8000);
    s.OpenStreamForDecode(nullptr, true);
    std::vector<uint8_t> a(2000, 0x08);
    Append(s, a.data(), a.size());
    s.BufferAndDecodeAudio();
    s.AddClockTime(0.1f);
    s.BufferAndDecodeAudio();
    ASSERT_EQ(400u, s.GetInputPosition());
    s.LockInputAudioBuffer();
    s.ClearInputAudioBuffer();
    s.UnlockInputAudioBuffer();
    EXPECT_EQ(1600u, s.GetInputAudioBuffer().GetSize());
    EXPECT_EQ(0u, s.GetInputPosition());

    // Output: less than held removes the front; more than held, after a
    // decode, is owed from the next output.
    struct Case
    {
        uint32_t iHeld;
        uint32_t iCleared;
        uint32_t iLeft;
        uint32_t iSkip;
    };
    const Case aCases[] = {{10, 4, 6, 0}, {10, 10, 0, 0}, {10, 16, 0, 6}, {0, 8, 0, 8}};
    for (const Case& c : aCases)
    {
        SNDStream o;
        ConfigureDecoder(o, 8000);
        o.OpenStreamForDecode(nullptr, true);
        std::vector<uint8_t> aIn(2000, 0x08);
        Append(o, aIn.data(), aIn.size());
        o.BufferAndDecodeAudio();
        o.AddClockTime(0.01f);
        o.BufferAndDecodeAudio(); // decoded once
        ASSERT_TRUE(o.HasDecodedOnce());
        o.LockOutputAudioBuffer();
        o.ClearOutputAudioBuffer(o.GetOutputAudioBuffer().oBuffer.GetSize());
        o.GetOutputAudioBuffer().oBuffer.AddData(c.iHeld, aIn.data());
        o.ClearOutputAudioBuffer(c.iCleared);
        EXPECT_EQ(c.iLeft, o.GetOutputAudioBuffer().oBuffer.GetSize());
        EXPECT_EQ(c.iSkip, o.GetOutputSkip());
        o.UnlockOutputAudioBuffer();
    }
}

TEST(SNDStreamFFT, MatchesTheDirectTransformBothWays)
{
    const uint32_t n = 16;
    std::vector<float> a(2 * n), b;
    for (uint32_t i = 0; i < 2 * n; i++) a[i] = (float)std::sin(0.7 * i) * 100.0f + (float)(i % 5);
    for (int32_t iSign : {1, -1})
    {
        b = a;
        FastFourierTransform(b.data(), n, iSign);
        for (uint32_t k = 0; k < n; k++)
        {
            double re = 0, im = 0;
            for (uint32_t j = 0; j < n; j++)
            {
                const double t = iSign * 2.0 * kPi * j * k / n;
                re += a[2 * j] * std::cos(t) - a[2 * j + 1] * std::sin(t);
                im += a[2 * j] * std::sin(t) + a[2 * j + 1] * std::cos(t);
            }
            EXPECT_NEAR(re, b[2 * k], 1e-2) << iSign << " bin " << k;
            EXPECT_NEAR(im, b[2 * k + 1], 1e-2) << iSign << " bin " << k;
        }
    }
    b = a;
    FastFourierTransform(b.data(), n, 1);
    FastFourierTransform(b.data(), n, -1);
    for (uint32_t i = 0; i < 2 * n; i++) EXPECT_NEAR(a[i] * n, b[i], 1e-2);
}

TEST(SNDConverterMix, SoftSumSaturates)
{
    struct Case
    {
        int32_t a, b, iMixed;
    };
    const Case aCases[] = {
        {16384, 16384, 28672},    {-16384, -16384, -32768}, {16384, -16384, 4096}, {0, -1234, -1234},
        {32767, 32767, 32767},    {-32768, -32768, -32768}, {-100, -100, -200},    {-32768, 32767, 16383},
    };
    for (const Case& c : aCases) EXPECT_EQ(c.iMixed, SNDConverterThread::MixSamples(c.a, c.b)) << c.a << " + " << c.b;
}

// An ADPCM stream that decodes to one constant: each record sets the
// predictor with step index 0, and code 0 then moves it by 7 >> 3 = 0.
std::vector<uint8_t> ConstantVoice(int16_t iValue, uint32_t iRuns)
{
    std::vector<uint8_t> a;
    for (uint32_t r = 0; r < iRuns; r++)
    {
        a.insert(a.end(), {0x55, 0, (uint8_t)(iValue & 0xFF), (uint8_t)((uint16_t)iValue >> 8)});
        a.insert(a.end(), 256, 0x00);
    }
    return a;
}

TEST(SNDConverterMix, VoicesMixOnTheThreadByTheTable)
{
    struct Case
    {
        int16_t a, b;
        int32_t iGainB;
        int16_t iMixed;
    };
    const Case aCases[] = {
        {16384, 16384, 65536, 28672},
        {-16384, -16384, 65536, -32768}, // wrapped, this was +28672: a loud click
        {-20000, -20000, 65536, -32768},
        {16384, -16384, 65536, 4096},
        {-16384, -16384, 32768, -26624}, // the second voice at half gain
    };
    for (const Case& c : aCases)
    {
        SNDConverterThread oConverter;
        SNDStream oA, oB;
        const std::vector<uint8_t> aA = ConstantVoice(c.a, 8), aB = ConstantVoice(c.b, 8);
        ConfigureDecoder(oA, 8000, SNDStream::kModeMixedPCMVoice);
        ConfigureDecoder(oB, 8000, SNDStream::kModeMixedPCMVoice);
        oB.SetGains(c.iGainB, c.iGainB);
        Append(oA, aA.data(), aA.size());
        Append(oB, aB.data(), aB.size());
        ASSERT_TRUE(oConverter.RegisterStream(&oA));
        ASSERT_TRUE(oConverter.RegisterStream(&oB));
        SNDStream::AudioBuffer& oMix = oConverter.GetMixBuffer();
        auto CountMixed = [&] {
            ScopedLock o(oMix.oMutex);
            const std::vector<int16_t> a = Samples(oMix.oBuffer);
            return (size_t)std::count(a.begin(), a.end(), c.iMixed);
        };
        EXPECT_TRUE(WaitFor([&] { return CountMixed() >= 2 * 400; })) << c.a << " + " << c.b;
        oConverter.UnregisterStream(&oA);
        oConverter.UnregisterStream(&oB);

        // Frames where one voice alone had data carry that voice.
        const int16_t iB = (int16_t)(((int64_t)c.iGainB * c.b) >> 16);
        ScopedLock o(oMix.oMutex);
        const std::vector<int16_t> aMix = Samples(oMix.oBuffer);
        for (size_t k = 0; k + 1 < aMix.size(); k += 2)
        {
            ASSERT_EQ(aMix[k], aMix[k + 1]);
            ASSERT_TRUE(aMix[k] == c.iMixed || aMix[k] == c.a || aMix[k] == iB)
                << aMix[k] << " at " << k << " of " << aMix.size() << " mixing " << c.a << " and " << c.b;
        }
    }
}

TEST(SNDConverterMix, OnlyMonoVoicesAtOneRateAreMixed)
{
    SNDConverterThread oConverter;
    SNDStream oFirst, oStereo, oOtherRate;
    ConfigureDecoder(oFirst, 8000, SNDStream::kModeMixedPCMVoice);
    ConfigureDecoder(oStereo, 8000, SNDStream::kModeMixedPCMVoice);
    oStereo.SetAudioChannelCount(2);
    ConfigureDecoder(oOtherRate, 11025, SNDStream::kModeMixedPCMVoice);
    ASSERT_TRUE(oConverter.RegisterStream(&oFirst));
    ASSERT_TRUE(oConverter.RegisterStream(&oStereo));
    ASSERT_TRUE(oConverter.RegisterStream(&oOtherRate));
    EXPECT_EQ(1u, oConverter.GetMixedVoiceCount());
    EXPECT_TRUE(oFirst.GetMode() & SNDStream::kModeMixedPCMVoice);
    EXPECT_FALSE(oStereo.GetMode() & SNDStream::kModeMixedPCMVoice);
    EXPECT_FALSE(oOtherRate.GetMode() & SNDStream::kModeMixedPCMVoice);
    // Registered twice: listed once, counted once.
    ASSERT_TRUE(oConverter.RegisterStream(&oFirst));
    EXPECT_EQ(1u, oConverter.GetMixedVoiceCount());
    for (SNDStream* p : {&oFirst, &oStereo, &oOtherRate}) oConverter.UnregisterStream(p);
    EXPECT_EQ(0u, oConverter.GetMixedVoiceCount());
}

TEST(SNDConverterThreadLife, RegistrationsRacingTheThreadsEndAreServed)
{
    // The thread ends one pass after its list empties; registrations land
    // just before, during and after that pass. Every stream registered must
    // still be worked on.
    SNDConverterThread oConverter;
    std::vector<uint8_t> aSilence(2000, 0);
    for (int i = 0; i < 60; i++)
    {
        SNDStream s;
        ConfigureEncoder(s, 8000);
        Append(s, aSilence.data(), aSilence.size());
        ASSERT_TRUE(oConverter.RegisterStream(&s));
        ASSERT_TRUE(WaitFor([&] {
            s.LockOutputAudioBuffer();
            const bool b = s.IsOutputAudioBufferReady();
            s.UnlockOutputAudioBuffer();
            return b;
        })) << "pass " << i;
        oConverter.UnregisterStream(&s);
        EXPECT_FALSE(s.IsOutputAudioBufferReady());
        EXPECT_EQ(0u, s.GetInputPosition());
        // Vary where the next registration meets the ending thread.
        std::this_thread::sleep_for(std::chrono::microseconds((i % 6) * 400));
    }
    EXPECT_TRUE(WaitFor([&] { return !oConverter.IsRunning(); }));
}
