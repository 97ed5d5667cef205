// Builds triangle trees from arbitrary vertex data and queries them with a
// segment from the same input. The first byte chooses the depth limit and
// the coordinate form: raw floats (NaN, infinities, huge values) or small
// grid values, where shared coordinates and segments ending on split planes
// are common. With finite data the tree must find exactly the triangles that
// a test of every triangle finds.
#include "EngineCore/LowLevel/Core/Octree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 2) return 0;
    const bool bRaw = (pData[0] & 0x80) != 0;
    const bool bCull = (pData[0] & 0x40) != 0;
    const int32 iMaxDepth = (int32)(pData[0] & 0x3F) - 4; // a few negative limits too
    const uint8* p = pData + 1;
    size_t n = iSize - 1;

    std::vector<float> aValues;
    if (bRaw)
    {
        for (size_t i = 0; i + 4 <= n && aValues.size() < 6 + 9 * 3000; i += 4)
        {
            float f;
            std::memcpy(&f, p + i, 4);
            aValues.push_back(f);
        }
    }
    else
    {
        for (size_t i = 0; i < n && aValues.size() < 6 + 9 * 3000; i++)
            aValues.push_back(((int)p[i] - 128) / 8.0f);
    }
    if (aValues.size() < 6) return 0;
    Ray3 s;
    s.oOrigin = Vector3(aValues[0], aValues[1], aValues[2]);
    s.oEnd = Vector3(aValues[3], aValues[4], aValues[5]);

    Array<Vector3> aVertices;
    for (size_t i = 6; i + 3 <= aValues.size(); i += 3)
        aVertices.Add(Vector3(aValues[i], aValues[i + 1], aValues[i + 2]));
    // Any count: counts that are not a multiple of 3 leave the tree empty.
    Octree oTree;
    oTree.Build(aVertices, iMaxDepth);

    const bool bAny = oTree.CheckIntersection(s, bCull);
    const bool bAgain = oTree.CheckIntersection(s, bCull);
    if (bAny != bAgain) abort();
    Array<uint32> aFound;
    const bool bFound = oTree.FindAllIntersections(s, bCull, aFound);
    if (bFound != (aFound.GetCount() > 0)) abort();
    float fDistance;
    Vector3 oNormal;
    const bool bNearest = oTree.FindNearestIntersection(s, bCull, fDistance, oNormal);

    // Leaves (nodes that did not split) stop at 16 triangles unless the
    // depth limit stopped them; a node that split keeps whatever straddles.
    for (uint32 i = 0; i < oTree.GetNodeCount(); i++)
    {
        const Octree::Node& oNode = oTree.GetNode(i);
        if (oNode.iSplitAxis == Octree::kAxisNone && oNode.aTriangles.GetCount() > 16 &&
            oTree.GetDepth() < iMaxDepth)
            abort();
    }

    bool bFinite = true;
    for (float f : aValues) bFinite = bFinite && std::isfinite(f) && std::fabs(f) < 1e15f;
    if (!bFinite) return 0;
    // A squared distance that overflows is no nearest hit: only here must
    // every hit also give a nearest one.
    if (bNearest != bFound) abort();
    std::vector<uint32> aExpected;
    for (uint32 i = 0; i < oTree.GetTriangleCount(); i++)
    {
        const Octree::Triangle& t = oTree.GetTriangle(i);
        float f;
        if (s.Intersect(t.aVertices[0], t.aVertices[1], t.aVertices[2], t.oNormal, f, bCull))
            aExpected.push_back(i);
    }
    std::vector<uint32> aSorted(aFound.GetItems(), aFound.GetItems() + aFound.GetCount());
    std::sort(aSorted.begin(), aSorted.end());
    if (aSorted != aExpected) abort();
    return 0;
}
