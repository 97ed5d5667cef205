// Animation fixtures: a test-side writer of curve, channel, clip ("ani") and
// bank ("anb") bytes in the layout of each file version, written byte by
// byte, and a kernel test that loads what it wrote through the factory.
#pragma once

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace QelTest
{

using Torvane::EngineCore::AnimBank;
using Torvane::EngineCore::AnimChannel;
using Torvane::EngineCore::AnimClip;
using Torvane::EngineCore::AnimCurve;
using Torvane::EngineCore::AnimTrack;

// A key as files hold it: a frame and up to four floats (the key type says
// how many are written).
struct AnimKey
{
    uint32 iFrame;
    std::vector<float> aValues;
};

struct AnimCurveRecord
{
    uint8 iKeyType = 1;
    std::vector<AnimKey> aKeys;
    // The key byte count written; -1: the keys' own.
    int64_t iKeyBytes = -1;
};

struct AnimTrackRecord
{
    uint32 iType;
    AnimCurveRecord oCurve;
};

struct AnimChannelRecord
{
    std::string sName;
    std::vector<AnimTrackRecord> aTracks;
    // The ID written from version 2; -1: the CRC-32 of the name.
    int64_t iID = -1;
};

inline uint32 AnimNameID(const std::string& s)
{
    return Torvane::EngineCore::Crc32::Compute((uint32)s.size(), s.data());
}

inline void AnimPut16(std::string& s, uint32 v)
{
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}
inline void AnimPut32(std::string& s, uint32 v)
{
    for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}
inline void AnimPutFloat(std::string& s, float f)
{
    uint32 v;
    memcpy(&v, &f, 4);
    AnimPut32(s, v);
}
inline void AnimPutString(std::string& s, const std::string& sText)
{
    AnimPut32(s, (uint32)sText.size());
    s += sText;
}
inline std::string AnimSection(const std::string& sContents)
{
    std::string s;
    AnimPut32(s, (uint32)sContents.size());
    return s + sContents;
}

// Floats per key of each key type; 0 outside the table.
inline uint32 AnimFloatCount(uint8 iKeyType)
{
    static const uint32 a[6] = {0, 3, 4, 1, 2, 4};
    return iKeyType < 6 ? a[iKeyType] : 0;
}

// A curve section of file version v: uint16 key frames before version 4.
inline std::string AnimCurveSection(uint8 v, const AnimCurveRecord& c)
{
    std::string sKeys;
    for (const AnimKey& k : c.aKeys)
    {
        if (v >= 4)
            AnimPut32(sKeys, k.iFrame);
        else
            AnimPut16(sKeys, k.iFrame);
        for (uint32 i = 0; i < AnimFloatCount(c.iKeyType); i++)
            AnimPutFloat(sKeys, i < k.aValues.size() ? k.aValues[i] : 0.0f);
    }
    std::string s;
    s += (char)c.iKeyType;
    AnimPut32(s, c.iKeyBytes < 0 ? (uint32)sKeys.size() : (uint32)c.iKeyBytes);
    return AnimSection(s + sKeys);
}

inline std::string AnimChannelSection(uint8 v, const std::vector<AnimTrackRecord>& aTracks)
{
    std::string s;
    AnimPut32(s, (uint32)aTracks.size());
    for (const AnimTrackRecord& t : aTracks)
    {
        AnimPut32(s, t.iType);
        s += AnimCurveSection(v, t.oCurve);
    }
    return AnimSection(s);
}

inline std::string AnimHeader(uint8 v)
{
    std::string s("\x03\x00\x00\x00NcX", 7);
    s += (char)v;
    return s;
}

// An "ani" file of version v: names before version 2, IDs from 2, both
// from 3.
inline std::string ClipFileBytes(uint8 v, const std::vector<AnimChannelRecord>& aChannels,
                                 int64_t iCount = -1)
{
    std::string s = AnimHeader(v);
    AnimPut32(s, iCount < 0 ? (uint32)aChannels.size() : (uint32)iCount);
    for (const AnimChannelRecord& c : aChannels)
    {
        if (v <= 1)
            AnimPutString(s, c.sName);
        else
            AnimPut32(s, c.iID < 0 ? AnimNameID(c.sName) : (uint32)c.iID);
        if (v >= 3) AnimPutString(s, c.sName);
        s += AnimChannelSection(v, c.aTracks);
    }
    return s;
}

// An "anb" file of version v: IDs are written from version 2.
inline std::string BankFileBytes(uint8 v, const std::vector<std::pair<uint32, std::string>>& aClips)
{
    std::string s = AnimHeader(v);
    AnimPut32(s, (uint32)aClips.size());
    for (const auto& c : aClips)
    {
        if (v >= 2) AnimPut32(s, c.first);
        AnimPutString(s, c.second);
    }
    return s;
}

// Keys at the frames, each value a Vector3 (f, 2f, 3f) of its frame f.
inline AnimCurveRecord AnimRamp(std::vector<uint32> aFrames)
{
    AnimCurveRecord c;
    for (uint32 f : aFrames) c.aKeys.push_back({f, {(float)f, 2.0f * f, 3.0f * f}});
    return c;
}

class AnimKernelTest : public ResourceKernelTest
{
protected:
    void WriteClip(const std::string& sName, const std::string& sBytes)
    {
        oTree.Write("Resources/AnimClips/" + sName + ".ani", sBytes);
    }
    std::string ReadClip(const std::string& sName)
    {
        return oTree.Read("Resources/AnimClips/" + sName + ".ani");
    }
    void WriteBank(const std::string& sName, const std::string& sBytes)
    {
        oTree.Write("Resources/AnimBanks/" + sName + ".anb", sBytes);
    }
    std::string ReadBank(const std::string& sName)
    {
        return oTree.Read("Resources/AnimBanks/" + sName + ".anb");
    }

    // Through the factory; null when it does not load.
    AnimClip* GetClip(const std::string& sName)
    {
        return static_cast<AnimClip*>(Factory()->GetResource(Resource::kTypeAnimClip, String(sName.c_str())));
    }
    AnimBank* GetBank(const std::string& sName)
    {
        return static_cast<AnimBank*>(Factory()->GetResource(Resource::kTypeAnimBank, String(sName.c_str())));
    }

    // Reads one curve or channel section of the file version from the bytes;
    // the reader must resume after the section.
    template <typename T>
    bool LoadSection(T& o, uint8 v, const std::string& sSection)
    {
        oTree.Write("section", sSection);
        File oFile;
        if (!oFile.OpenForLoad(oTree.Path("section").c_str(), true)) return false;
        const bool b = o.Load(oFile, v);
        EXPECT_EQ(oFile.GetSize(), oFile.GetCursor()) << "a reader resumes after the section";
        oFile.Close();
        return b;
    }

    // Restarts the kernel in the mode over the same work path.
    void RestartIn(Kernel::Mode eMode)
    {
        Kernel::GetInstance()->Shutdown();
        ASSERT_TRUE(Kernel::GetInstance()->Init(eMode));
        StartOn();
    }
};

} // namespace QelTest
