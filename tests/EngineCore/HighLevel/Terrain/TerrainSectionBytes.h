// A test-side writer of the terrain's data inside the scene file's terrain
// section, of any version: the sub-sections and items each version holds,
// independent of the engine's writers.
#pragma once

#include "TerrainRecordBytes.h"

#include <string>
#include <vector>

namespace QelTest
{
namespace TerrainSection
{

inline std::string Framed(const std::string& s)
{
    return TerrainBytes().U32((uint32_t)s.size()).Raw(s).Str();
}

// One placed instance in the newest form: position, axes X, Y, Z as 127 x
// the unit vectors, colour with the scale as alpha.
inline std::string Anchor(float x, float z, uint8_t iScale)
{
    return TerrainBytes()
        .Floats({x, 0.0f, z})
        .Raw(std::string("\x7F\0\0\0\x7F\0\0\0\x7F", 9))
        .Color(0x10203000u | iScale)
        .Str();
}

// A chunk of a grid of fWidth-wide square chunks: column c, row r, a 2 x 2
// geometry map of float heights h at its corners (normals up), the texture
// names "a<i>", "n<i>", "l<i>" for chunk index i, and the vegetation entries
// given (layer index, anchors).
struct ChunkRecord
{
    uint32_t c = 0;
    uint32_t r = 0;
    float fWidth = 16.0f;
    float h = 1.0f;
    uint32_t iIndex = 0;
    uint32_t iFlags = 0x40;
    std::vector<std::pair<uint32_t, std::vector<std::string>>> aEntries;

    std::string Bytes(unsigned v) const
    {
        const float x0 = (float)c * fWidth, z0 = (float)r * fWidth;
        TerrainBytes o;
        o.U32(iFlags)
            .Floats({x0 + fWidth / 2, 0.0f, z0 + fWidth / 2})
            .Floats({x0, h, z0})
            .Floats({x0 + fWidth, h, z0 + fWidth});
        // Map: record version 1, side 2, unit 1, float heights, no extra.
        o.U8(1).U8(2).U8(1).U8(0).U8(0).U16(4);
        for (int k = 0; k < 4; k++) o.F32(h).U8(0).U8(0);
        const std::string i = std::to_string(iIndex);
        o.Name("a" + i).Name("n" + i);
        if (v > 17) o.Name("l" + i);
        o.U32((uint32_t)aEntries.size());
        for (const auto& e : aEntries)
        {
            o.U32(e.first).U32((uint32_t)e.second.size());
            for (const std::string& a : e.second) o.Raw(a);
        }
        return o.Str();
    }
};

// One node of a tree section; an inner node (chunk all bits set) carries
// its box, names and children.
struct Node
{
    uint32_t iParent;
    uint32_t iChunk;
    uint32_t iFlags;
    std::vector<uint32_t> aChildren;
    std::vector<float> aBox = {0, 0, 0, 32, 1, 32};
    std::string aNames[3] = {"A", "N", "L"};
};

inline std::string TreeBytes(const std::vector<uint32_t>& aRoots, const std::vector<Node>& aNodes, unsigned v)
{
    TerrainBytes o;
    o.U16((uint32_t)aRoots.size());
    for (uint32_t r : aRoots) o.U16(r);
    o.U16((uint32_t)aNodes.size());
    for (const Node& n : aNodes)
    {
        o.U32(n.iParent).U32(n.iChunk).U32(n.iFlags);
        if (n.iChunk != 0xFFFFFFFFu) continue;
        o.Floats(n.aBox).Name(n.aNames[0]).Name(n.aNames[1]);
        if (v > 17) o.Name(n.aNames[2]);
        for (uint32_t c : n.aChildren) o.U32(c);
    }
    return o.Str();
}

// The tree a 2 x 2 grid builds: root 0 over leaves 1 to 4 for chunks 0, 2,
// 1, 3 (rows split before columns).
inline std::vector<Node> TwoByTwoTree(uint32_t iFlags)
{
    const uint32_t kNone = 0xFFFFFFFFu;
    return {{kNone, kNone, iFlags, {1, 2, 3, 4}},
            {0, 0, iFlags, {}},
            {0, 2, iFlags, {}},
            {0, 1, iFlags, {}},
            {0, 3, iFlags, {}}};
}

// The whole terrain data of a version; each sub-section's content is given
// without its size, and the writer leaves out what the version lacks.
struct Data
{
    unsigned v = 37;
    uint32_t nx = 2;
    uint32_t nz = 2;
    std::vector<std::string> aChunks;
    // Overrides the stored chunk count when not negative.
    int64_t iChunkCount = -1;
    std::string sModifiers = TerrainBytes().U16(0).Str();
    // Colours, then the count and records.
    std::string sMaterialLayers = TerrainBytes().U16(0).Str();
    std::string sVegetation = TerrainBytes().U16(0).Str();
    std::string sRoads = TerrainBytes().U16(0).Str();
    std::string sTree;
    uint32_t iFlags = 0;

    std::string Bytes() const
    {
        TerrainBytes c;
        const uint32_t n = iChunkCount >= 0 ? (uint32_t)iChunkCount : (uint32_t)aChunks.size();
        if (v > 10)
        {
            c.Floats({0, 1, 0, 16.0f * (float)nx, 1, 16.0f * (float)nz}).U16(n).U16(nx).U16(nz);
            if (v > 30) c.U8(4);
            if (v > 33) c.U16(256);
        }
        else
            c.U16(n);
        for (const std::string& s : aChunks) c.Raw(s);

        TerrainBytes m;
        if (v > 25) m.Color(0x01020304);
        if (v > 3) m.Color(0x05060708).Color(0x090A0B0C).Color(0x0D0E0F10);
        m.Raw(sMaterialLayers);

        TerrainBytes o;
        o.U8(v).Raw(Framed(c.Str())).Raw(Framed(sModifiers)).Raw(Framed(m.Str())).Raw(Framed(sVegetation));
        if (v > 31) o.Raw(Framed(sRoads));
        if (v > 11) o.Raw(Framed(sTree));
        if (v > 16) o.U32(iFlags);
        return o.Str();
    }
};

// A 2 x 2 grid of chunks with flat heights of 1 and the tree it builds.
inline Data TwoByTwo(unsigned v, uint32_t iNodeFlags = 0x02)
{
    Data d;
    d.v = v;
    const uint32_t aColumn[4] = {0, 1, 0, 1}, aRow[4] = {0, 0, 1, 1};
    for (uint32_t i = 0; i < 4; i++)
    {
        ChunkRecord o;
        o.c = aColumn[i];
        o.r = aRow[i];
        o.iIndex = i;
        d.aChunks.push_back(o.Bytes(v));
    }
    d.sTree = TreeBytes({0}, TwoByTwoTree(iNodeFlags), v);
    return d;
}

} // namespace TerrainSection
} // namespace QelTest
