// Skeleton fixtures: a test-side writer of the skeleton file in the layout
// of each version, byte by byte, and a kernel test that loads what it wrote.
#pragma once

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace QelTest
{

using Torvane::EngineCore::GFXSkeleton;

struct SkeletonJointRecord
{
    std::string sName;
    // Versions 2 and 3 store keys; version 1 stores the parent's name.
    uint32 iKey = 0;
    uint32 iParentKey = 0xFFFFFFFFu;
    std::string sParentName;
    float aTranslation[3] = {0.0f, 0.0f, 0.0f};
    float aRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float aOrientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float aScale[3] = {1.0f, 1.0f, 1.0f};
};

inline uint32 JointKey(const std::string& s)
{
    return Torvane::EngineCore::Crc32::Compute((uint32)s.size(), s.data());
}

inline void SkeletonPutWord(std::string& s, uint32 v)
{
    for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}
inline void SkeletonPutFloats(std::string& s, const float* p, int n)
{
    for (int i = 0; i < n; i++)
    {
        uint32 v;
        memcpy(&v, &p[i], 4);
        SkeletonPutWord(s, v);
    }
}
inline void SkeletonPutString(std::string& s, const std::string& sText)
{
    SkeletonPutWord(s, (uint32)sText.size());
    s += sText;
}

// One joint's section contents in the layout of version v.
inline std::string SkeletonJointSection(uint8 v, const SkeletonJointRecord& j)
{
    std::string s;
    if (v <= 1)
        SkeletonPutString(s, j.sName);
    else
        SkeletonPutWord(s, j.iKey);
    SkeletonPutFloats(s, j.aTranslation, 3);
    SkeletonPutFloats(s, j.aRotation, 4);
    SkeletonPutFloats(s, j.aOrientation, 4);
    SkeletonPutFloats(s, j.aScale, 3);
    if (v <= 1)
        SkeletonPutString(s, j.sParentName);
    else
        SkeletonPutWord(s, j.iParentKey);
    if (v >= 3) SkeletonPutString(s, j.sName);
    return s;
}

// The header, flags, the count (the joints' own unless given) and one
// section per joint.
inline std::string SkeletonFileBytes(uint8 v, uint32 iFlags, const std::vector<SkeletonJointRecord>& aJoints,
                                     int64_t iCount = -1)
{
    std::string s("\x03\x00\x00\x00NcX", 7);
    s += (char)v;
    SkeletonPutWord(s, iFlags);
    SkeletonPutWord(s, iCount < 0 ? (uint32)aJoints.size() : (uint32)iCount);
    for (const SkeletonJointRecord& j : aJoints)
    {
        const std::string sSection = SkeletonJointSection(v, j);
        SkeletonPutWord(s, (uint32)sSection.size());
        s += sSection;
    }
    return s;
}

class SkeletonKernelTest : public ResourceKernelTest
{
protected:
    void WriteSkeleton(const char* pName, const std::string& sBytes)
    {
        oTree.Write(std::string("Resources/Skeletons/") + pName + ".ske", sBytes);
    }
    std::string ReadSkeleton(const char* pName)
    {
        return oTree.Read(std::string("Resources/Skeletons/") + pName + ".ske");
    }
    // A new skeleton loaded from the file of that name; null when it does
    // not load.
    GFXSkeleton* LoadSkeleton(const char* pName)
    {
        GFXSkeleton* p = nullptr;
        if (!GFXSkeleton::Create(&p)) return nullptr;
        p->SetName(String(pName));
        if (p->Load()) return p;
        p->Release();
        return nullptr;
    }
};

} // namespace QelTest
