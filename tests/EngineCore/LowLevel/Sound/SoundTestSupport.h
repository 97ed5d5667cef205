// Sound fixtures: a started kernel over a scratch work path whose sound
// device runs on SDL_mixer (SDL's dummy audio unless a test captures to
// disk), generated Ogg Vorbis tones, sound and bank files, and a hand-stepped
// clock for the back end's channel clocks.
#pragma once

#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "OggVorbisWriter.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace QelTest
{

using Torvane::EngineCore::SNDDevice;
using Torvane::EngineCore::SNDSound;

// An Ogg Vorbis sine, generated once per set of parameters.
inline const std::string& OggTone(float fHz, float fSeconds, float fAmplitude = 0.5f)
{
    static std::map<std::tuple<float, float, float>, std::string> oCache;
    std::string& s = oCache[std::make_tuple(fHz, fSeconds, fAmplitude)];
    if (s.empty())
    {
        std::vector<uint8_t> a;
        EXPECT_TRUE(QelMedia::EncodeOggVorbis(QelMedia::SineTone(fHz, fSeconds, fAmplitude, 44100), 44100, 0.5f, a));
        s.assign(a.begin(), a.end());
    }
    return s;
}

// An Ogg Vorbis file of that many channels, each a tone of its own pitch.
inline std::string OggChannels(uint32_t iChannels, uint32_t iFrames, uint32_t iRate, int iSerial = 0x51656C)
{
    std::vector<QelMedia::Samples> a(iChannels);
    for (uint32_t c = 0; c < iChannels; c++)
    {
        a[c].resize(iFrames);
        for (uint32_t i = 0; i < iFrames; i++)
            a[c][i] = 0.4f * (float)std::sin(6.283185307179586 * (300.0 + 110.0 * c) * i / iRate);
    }
    std::vector<uint8_t> o;
    EXPECT_TRUE(QelMedia::EncodeOggVorbis(a, iRate, 0.3f, o, iSerial)) << iChannels << " channels at " << iRate;
    return std::string(o.begin(), o.end());
}

// The PCM vorbisfile itself gives for a file in memory: ov_read in a loop
// until it answers 0 or an error (or, with bPastErrors, 0 alone), or for
// iMostReads calls (-1: no limit). The last answer (OV_ENOTVORBIS when the
// file does not open) goes to pLastResult.
inline std::string DirectDecode(const std::string& sOgg, long* pLastResult = nullptr, int iMostReads = -1,
                                bool bPastErrors = false)
{
    struct Source
    {
        const std::string* p;
        size_t iCursor;
    } o = {&sOgg, 0};
    ov_callbacks oCallbacks = {
        [](void* pOut, size_t iSize, size_t iCount, void* pUser) -> size_t {
            Source& s = *static_cast<Source*>(pUser);
            const size_t n = std::min(iSize * iCount, s.p->size() - s.iCursor);
            memcpy(pOut, s.p->data() + s.iCursor, n);
            s.iCursor += n;
            return n;
        },
        [](void* pUser, ogg_int64_t iOffset, int iWhence) -> int {
            Source& s = *static_cast<Source*>(pUser);
            const long long t = iWhence == SEEK_SET ? iOffset
                                : iWhence == SEEK_CUR ? (long long)s.iCursor + iOffset
                                                      : (long long)s.p->size() + iOffset;
            s.iCursor = (size_t)std::max(0LL, std::min(t, (long long)s.p->size()));
            return 0;
        },
        nullptr, [](void* pUser) -> long { return (long)static_cast<Source*>(pUser)->iCursor; }};
    OggVorbis_File oFile;
    std::string sPCM;
    if (ov_open_callbacks(&o, &oFile, nullptr, 0, oCallbacks) != 0)
    {
        if (pLastResult) *pLastResult = OV_ENOTVORBIS;
        return sPCM;
    }
    char aBlock[4096];
    long n = 0;
    int iSection;
    while (iMostReads-- != 0)
    {
        n = ov_read(&oFile, aBlock, sizeof(aBlock), 0, 2, 1, &iSection);
        if (n > 0)
            sPCM.append(aBlock, (size_t)n);
        else if (n == 0 || !bPastErrors)
            break;
    }
    if (pLastResult) *pLastResult = n;
    ov_clear(&oFile);
    return sPCM;
}

// The pages of an Ogg file: where each starts, and its header and body sizes.
struct OggPage
{
    size_t iOffset, iHeader, iBody;
};
inline std::vector<OggPage> OggPages(const std::string& s)
{
    std::vector<OggPage> a;
    for (size_t i = 0; i + 27 <= s.size() && s.compare(i, 4, "OggS") == 0;)
    {
        const size_t iSegments = (uint8_t)s[i + 26];
        size_t iBody = 0;
        for (size_t k = 0; k < iSegments; k++) iBody += (uint8_t)s[i + 27 + k];
        a.push_back({i, 27 + iSegments, iBody});
        i += 27 + iSegments + iBody;
    }
    return a;
}

// Makes the page's checksum right again after its bytes were changed.
inline void FixChecksum(std::string& s, const OggPage& o)
{
    ogg_page oPage;
    oPage.header = reinterpret_cast<unsigned char*>(&s[o.iOffset]);
    oPage.header_len = (long)o.iHeader;
    oPage.body = oPage.header + o.iHeader;
    oPage.body_len = (long)o.iBody;
    ogg_page_checksum_set(&oPage);
}

// At most that many bytes of a sound capture from the offset: fewer where
// the file ends first, none where it is missing. The mixer keeps growing the
// file, so it is read only where a test looks.
inline std::string ReadCapture(const std::string& sPath, uint64_t iOffset, uint64_t iSize)
{
    std::ifstream oIn(sPath, std::ios::binary);
    if (!oIn || !oIn.seekg((std::streamoff)iOffset)) return std::string();
    std::string s((size_t)iSize, '\0');
    oIn.read(&s[0], (std::streamsize)iSize);
    s.resize((size_t)std::max<std::streamsize>(oIn.gcount(), 0));
    return s;
}

// A sample driver that keeps the PCM each sound hands it.
class PCMSampleStandIn
{
public:
    struct Sample
    {
        std::string sPCM;
        uint32_t iChannels, iFrequency;
    };
    PCMSampleStandIn()
    {
        oDriver.pLoad = &PCMSampleStandIn::Load;
        oDriver.pFree = &PCMSampleStandIn::Free;
        oDriver.pUser = this;
        SNDDevice::SetPCMSampleDriver(&oDriver);
    }
    ~PCMSampleStandIn() { SNDDevice::SetPCMSampleDriver(nullptr); }
    const Sample* Find(SNDDevice::Handle h) const
    {
        auto i = oSamples.find(h);
        return i == oSamples.end() ? nullptr : &i->second;
    }
    size_t Count() const { return oSamples.size(); }

private:
    static bool Load(SNDDevice::Handle& h, const void* p, uint32_t n, uint32_t iChannels, uint32_t iHz, void* pUser)
    {
        PCMSampleStandIn& o = *static_cast<PCMSampleStandIn*>(pUser);
        h = ++o.iLast;
        o.oSamples[h] = {std::string(static_cast<const char*>(p), n), iChannels, iHz};
        return true;
    }
    static void Free(SNDDevice::Handle h, void* pUser) { static_cast<PCMSampleStandIn*>(pUser)->oSamples.erase(h); }

    SNDDevice::PCMSampleDriver oDriver;
    std::map<SNDDevice::Handle, Sample> oSamples;
    SNDDevice::Handle iLast = 0;
};

// The seconds the next back-end update adds; tests set it before Update.
struct ManualClock
{
    static float& Step()
    {
        static float f = 0.0f;
        return f;
    }
    // Each step is read once.
    static float Read(void*)
    {
        const float f = Step();
        Step() = 0.0f;
        return f;
    }
};

// Sets an environment variable for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* pName, const char* pValue) : sName(pName)
    {
        const char* pOld = getenv(pName);
        bHad = pOld != nullptr;
        if (bHad) sOld = pOld;
        setenv(pName, pValue, 1);
    }
    ~ScopedEnvironment()
    {
        if (bHad)
            setenv(sName.c_str(), sOld.c_str(), 1);
        else
            unsetenv(sName.c_str());
    }

private:
    std::string sName, sOld;
    bool bHad = false;
};

class SoundKernelTest : public ResourceKernelTest
{
protected:
    void SetUp() override
    {
        ResourceKernelTest::SetUp();
        // Run by hand the test program has no audio environment of its own.
        if (!getenv("SDL_AUDIODRIVER")) oDummy.reset(new ScopedEnvironment("SDL_AUDIODRIVER", "dummy"));
    }
    void TearDown() override
    {
        SNDDevice::SetClockFunction(nullptr, nullptr);
        ResourceKernelTest::TearDown();
    }

    static SNDDevice* Device() { return Kernel::GetInstance()->GetSNDDevice(); }

    // Waits, bounded, until the device says the channel has ended.
    static bool WaitForChannelEnd(int32_t iChannel)
    {
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Device()->IsChannelPlaying(iChannel))
        {
            if (std::chrono::steady_clock::now() > oEnd) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void WriteSound(const std::string& sName, const std::string& sBytes)
    {
        oTree.Write("Resources/Sounds/" + sName + ".snd", sBytes);
    }
    void WriteMusic(const std::string& sName, const std::string& sBytes)
    {
        oTree.Write("Resources/Musics/" + sName + ".mus", sBytes);
    }
    SNDSound* GetSound(const char* pName)
    {
        return static_cast<SNDSound*>(Factory()->GetResource(Resource::kTypeSound, String(pName)));
    }

    // Back-end updates step by the manual clock from here on.
    static void UseManualClock()
    {
        ManualClock::Step() = 0.0f;
        SNDDevice::SetClockFunction(ManualClock::Read, nullptr);
    }
    static void Advance(float fSeconds)
    {
        ManualClock::Step() = fSeconds;
        Device()->Update(Torvane::EngineCore::Vector3(), Torvane::EngineCore::Vector3(0, 0, -1),
                         Torvane::EngineCore::Vector3(0, 1, 0));
    }

    std::unique_ptr<ScopedEnvironment> oDummy;
};

// SDL's disk audio driver writes the device's mix (signed 16-bit mono at 44100
// Hz) to capture.raw in the test's folder, a 1024-sample chunk every
// millisecond; tests read back what really played.
class DiskCaptureTest : public SoundKernelTest
{
protected:
    static constexpr uint32_t kCaptureRate = 44100;

    void SetUp() override
    {
        SoundKernelTest::SetUp();
        sCapture = oTree.Path("capture.raw");
        oDriver.reset(new ScopedEnvironment("SDL_AUDIODRIVER", "disk"));
        oFile.reset(new ScopedEnvironment("SDL_DISKAUDIOFILE", sCapture.c_str()));
        oDelay.reset(new ScopedEnvironment("SDL_DISKAUDIODELAY", "1"));
        ASSERT_TRUE(Device()->Init()) << oLog.Problems();
    }
    void TearDown() override
    {
        Device()->Shutdown();
        oDelay.reset();
        oFile.reset();
        oDriver.reset();
        SoundKernelTest::TearDown();
    }

    uint64_t CapturedBytes() const
    {
        struct stat o;
        return stat(sCapture.c_str(), &o) == 0 ? (uint64_t)o.st_size : 0;
    }

    // Waits until the capture holds the offset plus the seconds of sound.
    bool WaitFor(uint64_t iOffset, double fSeconds) const
    {
        const uint64_t iWanted = iOffset + (uint64_t)(fSeconds * kCaptureRate) * 2;
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (CapturedBytes() < iWanted)
        {
            if (std::chrono::steady_clock::now() > oEnd) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The seconds of capture that start at the offset (zeros for what never
    // arrived, with a failure).
    std::vector<int16_t> Captured(uint64_t iOffset, double fSeconds) const
    {
        EXPECT_TRUE(WaitFor(iOffset, fSeconds));
        std::vector<int16_t> a((size_t)(fSeconds * kCaptureRate));
        const std::string s = ReadCapture(sCapture, iOffset, a.size() * 2);
        if (s.size() == a.size() * 2) memcpy(a.data(), s.data(), s.size());
        return a;
    }

    struct Measure
    {
        double fRMS;
        double fHz;
        int iPeak;
    };
    // Level and frequency (from the rising zero crossings) of the seconds of
    // capture that start at the offset.
    Measure MeasureAt(uint64_t iOffset, double fSeconds) const
    {
        const std::vector<int16_t> a = Captured(iOffset, fSeconds);
        Measure o{0.0, 0.0, 0};
        double fSum = 0.0;
        int iCrossings = 0;
        for (size_t i = 0; i < a.size(); i++)
        {
            fSum += (double)a[i] * a[i];
            o.iPeak = std::max(o.iPeak, std::abs((int)a[i]));
            if (i && a[i - 1] < 0 && a[i] >= 0) iCrossings++;
        }
        o.fRMS = a.empty() ? 0.0 : std::sqrt(fSum / (double)a.size());
        o.fHz = iCrossings / fSeconds;
        return o;
    }

    // Past what the mixer may have prepared before the last change.
    static uint64_t AfterLatency(uint64_t iOffset) { return iOffset + 16 * 1024; }

    // Where the first sound after the offset begins, looking that many
    // seconds ahead (the end of them when all is silence): a busy machine can
    // let the mixer write many chunks between a measure and the call after it.
    uint64_t SoundStart(uint64_t iOffset, double fWithin) const
    {
        const std::vector<int16_t> a = Captured(iOffset, fWithin);
        size_t i = 0;
        while (i < a.size() && a[i] == 0) i++;
        return iOffset + i * 2;
    }

    std::string sCapture;
    std::unique_ptr<ScopedEnvironment> oDriver, oFile, oDelay;
};

// The energy of the samples at each semitone from C2 to B6 (Goertzel), by
// note number (69 is A4, 440 Hz), strongest first.
inline std::vector<std::pair<double, int>> SemitoneEnergies(const std::vector<int16_t>& a, uint32_t iRate)
{
    std::vector<std::pair<double, int>> aEnergies;
    for (int iNote = 36; iNote < 96; iNote++)
    {
        const double fHz = 440.0 * std::pow(2.0, (iNote - 69) / 12.0);
        const double fCoefficient = 2.0 * std::cos(2.0 * M_PI * fHz / iRate);
        double s1 = 0.0, s2 = 0.0;
        for (int16_t x : a)
        {
            const double s = x + fCoefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        aEnergies.push_back({s1 * s1 + s2 * s2 - fCoefficient * s1 * s2, iNote});
    }
    std::sort(aEnergies.rbegin(), aEnergies.rend());
    return aEnergies;
}

// A bank file: the header of the version, the count, then each entry's id
// (version 2 and above) and name.
inline std::string BankBytes(uint8 iVersion, const std::vector<std::pair<uint32, std::string>>& aEntries)
{
    std::string s("\x03\x00\x00\x00NcX", 7);
    s += (char)iVersion;
    auto Put32 = [&s](uint32 v) {
        for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
    };
    Put32((uint32)aEntries.size());
    for (const auto& o : aEntries)
    {
        if (iVersion >= 2) Put32(o.first);
        Put32((uint32)o.second.size());
        s += o.second;
    }
    return s;
}

} // namespace QelTest
