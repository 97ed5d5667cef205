// A test-side writer of navigation sections (their content, without the
// size word) of any version, and a reader of the manager's sections through
// temporary files.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/SavedBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QelTest
{
namespace Navigation
{

using Records::F32;
using Records::U16;
using Records::U32;
using Records::U8;

struct NodeBytes
{
    float x, y, z;
    unsigned iFlags = 0;
    std::vector<uint32_t> aConnections = std::vector<uint32_t>(8, 0xFFFFFFFF);
    uint32_t iCluster = 0xFFFFFFFF;
};

struct LookupBytes
{
    float x;
    uint32_t iFirst, iCount;
};

struct SectionBytes
{
    unsigned v = 6;
    float fPrecision = 1.0f;
    std::vector<NodeBytes> aNodes;
    std::vector<LookupBytes> aLookup;
    std::vector<std::vector<uint32_t>> aClusters;
    // Overrides the node count when not negative.
    int64_t iNodeCount = -1;

    std::string Bytes() const
    {
        std::string s = U8(v);
        if (v > 2) s += F32(fPrecision);
        s += U32(iNodeCount >= 0 ? (uint32_t)iNodeCount : (uint32_t)aNodes.size());
        for (const NodeBytes& o : aNodes)
        {
            s += U16(o.iFlags) + F32(o.x) + F32(o.y) + F32(o.z);
            for (unsigned k = 0; k < (v > 3 ? 8u : 4u); k++) s += U32(o.aConnections[k]);
            if (v > 5) s += U32(o.iCluster);
        }
        if (v > 1)
        {
            s += U32((uint32_t)aLookup.size());
            for (const LookupBytes& e : aLookup) s += F32(e.x) + U32(e.iFirst) + U32(e.iCount);
        }
        if (v > 5)
        {
            s += U32((uint32_t)aClusters.size());
            for (const std::vector<uint32_t>& a : aClusters)
            {
                s += U32((uint32_t)a.size());
                for (uint32_t i : a) s += U32(i);
            }
        }
        return s;
    }
};

// Nodes at the positions, unconnected (for the versions that remesh).
inline SectionBytes Positions(const std::vector<Torvane::EngineCore::Vector3>& a, float fPrecision = 1.0f,
                              unsigned v = 5)
{
    SectionBytes o;
    o.v = v;
    o.fPrecision = fPrecision;
    for (const Torvane::EngineCore::Vector3& p : a)
    {
        NodeBytes n;
        n.x = p.x;
        n.y = p.y;
        n.z = p.z;
        o.aNodes.push_back(n);
    }
    return o;
}

// Sections read by a manager and written by it, through files of their own.
class SectionFiles
{
public:
    bool Load(Torvane::EngineCore::SceneNavigationManager& o, const std::string& sBytes)
    {
        oTree.Write("in", sBytes);
        Torvane::EngineCore::File oFile;
        EXPECT_TRUE(oFile.OpenForLoad(oTree.Path("in").c_str(), true));
        const bool b = o.Load(oFile);
        oFile.Close();
        return b;
    }
    std::string Save(const Torvane::EngineCore::SceneNavigationManager& o)
    {
        return SavedBytes(o);
    }

private:
    TempTree oTree;
};

} // namespace Navigation
} // namespace QelTest
