// A test-side writer of sector sections (their content, without the size
// word) of any scene version, a small tree to write in them, and a reader and
// writer of the manager's sections through temporary files.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/SavedBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QelTest
{
namespace Sectors
{

using Records::F32;
using Records::U16;
using Records::U32;
using Records::U8;

const uint32_t kNone = 0xFFFFFFFF;

struct SectorBytes
{
    uint32_t iParent = kNone, iFirst = kNone, iSecond = kNone;
    unsigned iAxis = 0;
    float fSplit = 0.0f;
    float aMin[3] = {0, 0, 0}, aMax[3] = {0, 0, 0};
    // The visibility bytes, stored after their count.
    std::string sPVS;
    // Overrides the stored byte count when not negative.
    int64_t iPVSCount = -1;
};

struct SectionBytes
{
    unsigned v = 40;
    // Every value differs from a new manager's, so that a test sees which
    // ones were read.
    uint32_t iFlags = 0x3;
    unsigned iMaxDepth = 7, iMinLeafObjects = 2;
    float aMinLeafSize[3] = {4, 5, 6};
    unsigned iResolution = 12;
    float aArea[6] = {-50, -60, -70, 50, 60, 70};
    std::vector<SectorBytes> aSectors;
    // Overrides the sector count when not negative.
    int64_t iCount = -1;
    float aMaxArea[6] = {-500, -600, -700, 500, 600, 700};

    static std::string Floats(const float* p, unsigned n)
    {
        std::string s;
        for (unsigned i = 0; i < n; i++) s += F32(p[i]);
        return s;
    }
    std::string Bytes() const
    {
        std::string s = v > 29 ? U32(iFlags) : "";
        s += U16(iMaxDepth) + U16(iMinLeafObjects) + Floats(aMinLeafSize, 3);
        if (v > 34) s += U16(iResolution) + U16(1) + Floats(aArea, 6);
        s += U32(iCount >= 0 ? (uint32_t)iCount : (uint32_t)aSectors.size());
        for (const SectorBytes& o : aSectors)
        {
            s += U32(o.iParent) + U32(o.iFirst) + U32(o.iSecond) + U8(o.iAxis) + F32(o.fSplit) +
                 U32(o.iPVSCount >= 0 ? (uint32_t)o.iPVSCount : (uint32_t)o.sPVS.size()) + o.sPVS +
                 Floats(o.aMin, 3) + Floats(o.aMax, 3);
        }
        if (v > 38) s += Floats(aMaxArea, 6);
        return s;
    }
};

inline SectorBytes Sector(uint32_t iParent, uint32_t iFirst, uint32_t iSecond, unsigned iAxis, float fSplit,
                          std::vector<float> aBox)
{
    SectorBytes o;
    o.iParent = iParent;
    o.iFirst = iFirst;
    o.iSecond = iSecond;
    o.iAxis = iAxis;
    o.fSplit = fSplit;
    for (int k = 0; k < 3; k++)
    {
        o.aMin[k] = aBox[k];
        o.aMax[k] = aBox[3 + k];
    }
    return o;
}

// The cube -10..10 split across x at 0 (1 upper, 2 lower), the upper part
// split across z at 5 (3 upper, 4 lower); 2, 3 and 4 are leaves.
inline std::vector<SectorBytes> SmallTree()
{
    return {
        Sector(kNone, 1, 2, 1, 0.0f, {-10, -10, -10, 10, 10, 10}),
        Sector(0, 3, 4, 3, 5.0f, {0, -10, -10, 10, 10, 10}),
        Sector(0, kNone, kNone, 0, 0.0f, {-10, -10, -10, 0, 10, 10}),
        Sector(1, kNone, kNone, 0, 0.0f, {0, -10, 5, 10, 10, 10}),
        Sector(1, kNone, kNone, 0, 0.0f, {0, -10, -10, 10, 10, 5}),
    };
}

// Nine sectors: the small tree with sector 2 cut across y (5 upper, 6
// lower) and 5 across z (7 upper, 8 lower); leaves 3, 4, 6, 7 and 8.
inline std::vector<SectorBytes> NineSectors()
{
    std::vector<SectorBytes> a = SmallTree();
    a[2] = Sector(0, 5, 6, 2, 0.0f, {-10, -10, -10, 0, 10, 10});
    a.push_back(Sector(2, 7, 8, 3, 0.0f, {-10, 0, -10, 0, 10, 10}));
    a.push_back(Sector(2, kNone, kNone, 0, 0.0f, {-10, -10, -10, 0, 0, 10}));
    a.push_back(Sector(5, kNone, kNone, 0, 0.0f, {-10, 0, 0, 0, 10, 10}));
    a.push_back(Sector(5, kNone, kNone, 0, 0.0f, {-10, 0, -10, 0, 10, 0}));
    return a;
}

// Sections read by a manager and written by it, through files of their own.
class SectionFiles
{
public:
    bool Load(Torvane::EngineCore::SceneSectorManager& o, const std::string& sBytes, unsigned v)
    {
        oTree.Write("in", sBytes);
        Torvane::EngineCore::File oFile;
        EXPECT_TRUE(oFile.OpenForLoad(oTree.Path("in").c_str(), true));
        const bool b = o.Load(oFile, (Torvane::EngineCore::uint8)v);
        iLeft = oFile.GetSize() - oFile.GetCursor();
        oFile.Close();
        return b;
    }
    std::string Save(const Torvane::EngineCore::SceneSectorManager& o)
    {
        return SavedBytes(o);
    }
    // Bytes the last load left unread.
    uint32_t iLeft = 0;

private:
    TempTree oTree;
};

} // namespace Sectors
} // namespace QelTest
