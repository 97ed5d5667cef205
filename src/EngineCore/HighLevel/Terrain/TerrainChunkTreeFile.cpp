//------------------------------------------------------------------------------
// TerrainChunkTree: its section of the terrain file.
//
// A section is read whole into bare nodes first and checked as a tree; only
// a tree that holds together gets its scene objects and meshes, so a damaged
// one costs nothing but the logged error and the terrain's rebuild.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdarg>
#include <cstdio>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const char* const kSection = "Terrain chunk tree section";
const uint32 kNone = 0xFFFFFFFFu;
const uint32 kMaxCount = 0xFFFF;
// Deeper than a tree over 16-bit chunk counts can be.
const uint32 kMaxLevels = 32;
// Parent, chunk index and flags.
const uint32 kNodeHeaderSize = 12;
// Box, the three name lengths (two before version 18) and the children.
uint32 InnerRecordSize(uint8 iVersion)
{
    return 24 + 4 * (iVersion > 17 ? 3 : 2) + 16;
}

__attribute__((format(printf, 1, 2))) bool Refuse(const char* pFormat, ...)
{
    char aText[192];
    va_list oArgs;
    va_start(oArgs, pFormat);
    vsnprintf(aText, sizeof aText, pFormat, oArgs);
    va_end(oArgs);
    Log::ErrorF(Log::kCategoryLoadSave, "%s: %s; the tree is dropped", kSection, aText);
    return false;
}

void FreeAll(Array<TerrainChunkTree::Node*>& a)
{
    for (uint32 i = 0; i < a.GetCount(); i++)
    {
        TerrainChunkTree::Node* p = a[i];
        Memory::Free(p);
    }
    a.RemoveAll();
}

// The node records as the file holds them: children and parents as stored
// (all bits set for none), the chunk index all bits set for an inner node.
bool ReadNodes(File& oFile, uint8 iVersion, Array<uint32>& aRoots, Array<TerrainChunkTree::Node*>& aNodes)
{
    if (TerrainGrid::BytesLeft(oFile) < 2) return Refuse("cut short before its root count");
    uint16 iRoots = 0;
    oFile >> iRoots;
    // The roots and the node count.
    if ((uint32)iRoots * 2 + 2 > TerrainGrid::BytesLeft(oFile))
        return Refuse("%u roots do not fit in the section", (uint32)iRoots);
    if (!aRoots.Reserve(iRoots)) return Refuse("not enough memory for %u roots", (uint32)iRoots);
    for (uint32 i = 0; i < iRoots; i++)
    {
        uint16 iRoot = 0;
        oFile >> iRoot;
        aRoots.Add(iRoot);
    }
    uint16 iCount = 0;
    oFile >> iCount;
    if ((uint32)iCount * kNodeHeaderSize > TerrainGrid::BytesLeft(oFile))
        return Refuse("%u nodes do not fit in the section", (uint32)iCount);
    if (!aNodes.Reserve(iCount)) return Refuse("not enough memory for %u nodes", (uint32)iCount);
    for (uint32 i = 0; i < iCount; i++)
    {
        TerrainChunkTree::Node* p = nullptr;
        if (TerrainGrid::BytesLeft(oFile) < kNodeHeaderSize) return Refuse("node %u is cut short", i);
        if (!QEL_ALLOC(p, true, 0) || !p) return Refuse("not enough memory for node %u", i);
        aNodes.Add(p);
        uint32 iParent = 0, iChunk = 0;
        oFile >> iParent >> iChunk >> p->iFlags;
        p->iParent = (int32)iParent;
        p->iChunkIndex = (int32)iChunk;
        if (iChunk != kNone) continue;
        if (TerrainGrid::BytesLeft(oFile) < InnerRecordSize(iVersion))
            return Refuse("node %u is cut short", i);
        oFile >> p->oBoundingBox.oMin >> p->oBoundingBox.oMax >> p->sAlbedoMapName >> p->sNormalMapName;
        if (iVersion > 17) oFile >> p->sLightMapName;
        for (int32& c : p->aChildren)
        {
            uint32 iChild = 0;
            oFile >> iChild;
            c = (int32)iChild;
        }
    }
    return true;
}

// Every index inside the section, every leaf on a chunk the terrain holds,
// and a walk from the roots that reaches each node once, from the parent the
// node names, within the level limit.
bool CheckTree(const Array<uint32>& aRoots, const Array<TerrainChunkTree::Node*>& aNodes, uint32 iChunkCount)
{
    const uint32 n = aNodes.GetCount();
    for (uint32 i = 0; i < aRoots.GetCount(); i++)
        if (aRoots[i] >= n) return Refuse("root %u names node %u, past the nodes", i, aRoots[i]);
    for (uint32 i = 0; i < n; i++)
    {
        const TerrainChunkTree::Node& o = *aNodes[i];
        if ((uint32)o.iParent != kNone && (uint32)o.iParent >= n)
            return Refuse("node %u names parent %u, past the nodes", i, (uint32)o.iParent);
        // A record with a chunk index is a leaf, whatever the index.
        if ((uint32)o.iChunkIndex != kNone)
        {
            if ((uint32)o.iChunkIndex >= iChunkCount)
                return Refuse("leaf %u names chunk %u, past the chunks", i, (uint32)o.iChunkIndex);
            continue;
        }
        for (int32 c : o.aChildren)
            if ((uint32)c != kNone && (uint32)c >= n)
                return Refuse("node %u names child %u, past the nodes", i, (uint32)c);
    }

    struct Step
    {
        uint32 iNode;
        uint32 iParent;
        uint32 iLevel;
    };
    Array<uint8> aReached;
    Array<Step> aStack;
    if (!aReached.Reserve(n) || aReached.AddEmpty(n, false) < 0)
        return Refuse("not enough memory to check %u nodes", n);
    for (uint32 i = 0; i < n; i++) aReached[i] = 0;
    for (uint32 r = 0; r < aRoots.GetCount(); r++)
    {
        aStack.Add(Step{aRoots[r], kNone, 1});
        while (!aStack.IsEmpty())
        {
            const Step s = aStack.GetLast();
            aStack.RemoveLast();
            if (aReached[s.iNode]) return Refuse("node %u is reached twice from the roots", s.iNode);
            aReached[s.iNode] = 1;
            const TerrainChunkTree::Node& o = *aNodes[s.iNode];
            if ((uint32)o.iParent != s.iParent)
                return Refuse("node %u names parent %u, not the node above it", s.iNode, (uint32)o.iParent);
            if (s.iLevel > kMaxLevels)
                return Refuse("node %u lies deeper than %u levels", s.iNode, kMaxLevels);
            if (o.IsLeaf()) continue;
            for (int32 c : o.aChildren)
                if ((uint32)c != kNone) aStack.Add(Step{(uint32)c, s.iNode, s.iLevel + 1});
        }
    }
    for (uint32 i = 0; i < n; i++)
        if (!aReached[i]) return Refuse("node %u is not reached from the roots", i);
    return true;
}
} // namespace

bool TerrainChunkTree::Save(File& oFile)
{
    if (aRoots.GetCount() > kMaxCount || aNodes.GetCount() > kMaxCount)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "%s: %u roots and %u nodes do not fit in its 16-bit counts",
                    kSection, aRoots.GetCount(), aNodes.GetCount());
        return false;
    }
    UpdateBoundingVolumes();
    oFile << (uint16)aRoots.GetCount();
    for (uint32 i = 0; i < aRoots.GetCount(); i++) oFile << (uint16)aRoots[i];
    oFile << (uint16)aNodes.GetCount();
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        const Node& o = *aNodes[i];
        oFile << (uint32)o.iParent << (uint32)o.iChunkIndex << o.iFlags;
        if (o.IsLeaf()) continue;
        oFile << o.oBoundingBox.oMin << o.oBoundingBox.oMax << o.sAlbedoMapName << o.sNormalMapName
              << o.sLightMapName;
        for (int32 c : o.aChildren) oFile << (uint32)c;
    }
    return true;
}

bool TerrainChunkTree::Load(File& oFile, uint8 iVersion, Terrain* pNewTerrain)
{
    pTerrain = pNewTerrain;
    if (!pTerrain) return false;
    // The section's indices count from its own first node.
    aRoots.RemoveAll();
    aActiveNodes.RemoveAll(false);
    DestroyNodes();
    CopyGridFrom(*pTerrain);

    Array<uint32> aReadRoots;
    Array<Node*> aRead;
    if (!ReadNodes(oFile, iVersion, aReadRoots, aRead) ||
        !CheckTree(aReadRoots, aRead, pTerrain->GetChunkCount()) || !aRoots.Reserve(aReadRoots.GetCount()) ||
        !aNodes.Reserve(aRead.GetCount()))
    {
        FreeAll(aRead);
        return false;
    }

    ObjectFactory* pFactory = Object::GetFactory();
    for (uint32 i = 0; i < aReadRoots.GetCount(); i++) aRoots.Add(aReadRoots[i]);
    for (uint32 i = 0; i < aRead.GetCount(); i++)
    {
        Node& o = *aRead[i];
        aNodes.Add(&o);
        o.iFlags = (o.iFlags | kNodeFlagBuildMesh) &
                   ~(uint32)(kNodeFlagAlbedoMapFailed | kNodeFlagNormalMapFailed | kNodeFlagLightMapFailed);
        if (o.IsLeaf())
        {
            TakeChunk(o, (uint32)o.iChunkIndex);
            continue;
        }
        o.pObject = pFactory ? pFactory->CreateObject(Object::kTypeShape, 0) : nullptr;
        PlaceInnerObject(o);
    }
    aRead.RemoveAll();

    UpdateLevels();
    ReadyRoots();
    return true;
}

void TerrainChunkTree::ReadyRoots()
{
    for (uint32 i = 0; i < aRoots.GetCount(); i++)
    {
        BuildNodeMesh(aRoots[i]);
        LoadNodeTextures(aRoots[i]);
    }
}

} // namespace EngineCore
} // namespace Torvane
