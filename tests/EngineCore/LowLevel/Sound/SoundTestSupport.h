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

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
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
