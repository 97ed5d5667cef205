//------------------------------------------------------------------------------
// TerrainChunkTree: the node textures. Each node names three baked textures
// (albedo, normal map, light map). They are streamed while the game runs:
// at most one successful load a frame, coarse levels before fine ones, the
// nearest nodes first. Until its own are there, an active node draws with
// the textures of its nearest ready ancestor through a uv offset and scale.
//
// Textures come from the mounted packs (preloaded on the file manager's
// thread, shared by the CRC the packs hold for the file) or, when the
// terrain has a data address, from the kernel's cache, one download at a
// time. Main thread only: the file manager's thread and the cache are polled.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Deeper than any tree over 16-bit chunk counts; bounds the walks.
const uint32 kMaxTextureWalkDepth = 64;
// The game option that holds the visual quality, 0 (coarsest) to 4.
const uint32 kOptionVisualQuality = 9;
const uint32 kMaxVisualQuality = 4;
const char* const kDownloadFolder = "Resources/Textures/";

// The three kinds of node texture, in the order they are tried.
enum TextureKind : uint32
{
    kKindAlbedo,
    kKindNormal,
    kKindLight,
    kKindCount
};

struct KindFields
{
    String TerrainChunkTree::Node::*pName;
    GFXTexture* TerrainChunkTree::Node::*pTexture;
    uint32 TerrainChunkTree::Node::*pCRC;
    uint32 iFailedFlag;
};

const KindFields kKinds[kKindCount] = {
    {&TerrainChunkTree::Node::sAlbedoMapName, &TerrainChunkTree::Node::pAlbedoTexture,
     &TerrainChunkTree::Node::iAlbedoCRC, TerrainChunkTree::kNodeFlagAlbedoMapFailed},
    {&TerrainChunkTree::Node::sNormalMapName, &TerrainChunkTree::Node::pNormalTexture,
     &TerrainChunkTree::Node::iNormalCRC, TerrainChunkTree::kNodeFlagNormalMapFailed},
    {&TerrainChunkTree::Node::sLightMapName, &TerrainChunkTree::Node::pLightTexture,
     &TerrainChunkTree::Node::iLightCRC, TerrainChunkTree::kNodeFlagLightMapFailed},
};

const uint32 kFailedFlags = TerrainChunkTree::kNodeFlagAlbedoMapFailed |
                            TerrainChunkTree::kNodeFlagNormalMapFailed |
                            TerrainChunkTree::kNodeFlagLightMapFailed;

bool KindIsReady(const TerrainChunkTree::Node& o, uint32 k)
{
    return (o.*kKinds[k].pName).IsEmpty() || (o.*kKinds[k].pTexture) != nullptr;
}

// A kind is worth asking for when it is named, missing and has not failed.
bool KindIsWanted(const TerrainChunkTree::Node& o, uint32 k)
{
    return !(o.*kKinds[k].pTexture) && !(o.*kKinds[k].pName).IsEmpty() && !(o.iFlags & kKinds[k].iFailedFlag);
}

GFXTexture* RequestTexture(const String& sName)
{
    Kernel* pKernel = Kernel::GetInstance();
    ResourceFactory* pFactory = pKernel ? pKernel->GetResourceFactory() : nullptr;
    return pFactory ? static_cast<GFXTexture*>(pFactory->GetResource(Resource::kTypeTexture, sName)) : nullptr;
}

// Where a span of the node falls in its ancestor's span; a flat ancestor
// box gives the identity rather than a division by zero.
float SpanRatio(float fSpan, float fAncestorSpan, float fFallback)
{
    const float f = fSpan / fAncestorSpan;
    return std::isfinite(f) ? f : fFallback;
}
} // namespace

bool TerrainChunkTree::NodeTexturesReady(const Node& o) const
{
    return KindIsReady(o, kKindAlbedo) && KindIsReady(o, kKindNormal) && KindIsReady(o, kKindLight);
}

//------------------------------------------------------------------------------
// Texture cache and sharing table
//------------------------------------------------------------------------------
void TerrainChunkTree::AddTextureToLRUCache(GFXTexture* pTexture)
{
    if (!pTexture) return;
    for (uint32 i = 0; i < oTextureCache.GetCount(); i++)
        if (oTextureCache.At(i) == pTexture) return;
    if (oTextureCache.IsFull())
    {
        if (GFXTexture* pOldest = *oTextureCache.Front()) pOldest->Release();
        oTextureCache.PopFront();
    }
    if (oTextureCache.PushBack(pTexture)) pTexture->AddRef();
}

GFXTexture* TerrainChunkTree::GetTextureCacheEntryAt(uint32 i) const
{
    return i < oTextureCache.GetCount() ? const_cast<Queue<GFXTexture*>&>(oTextureCache).At(i) : nullptr;
}

const TerrainChunkTree::TextureInfo* TerrainChunkTree::GetTextureInfo(uint32 iCRC) const
{
    return iCRC ? oTextureTable.Get(iCRC) : nullptr;
}

GFXTexture* TerrainChunkTree::SearchForTextureWithSameCrc32(uint32 iCRC) const
{
    const TextureInfo* p = GetTextureInfo(iCRC);
    return p ? p->pTexture : nullptr;
}

void TerrainChunkTree::RememberTextureWithCrc32(uint32 iCRC, GFXTexture* pTexture)
{
    if (!iCRC) return;
    if (TextureInfo* p = oTextureTable.Get(iCRC))
    {
        p->iCount++;
        return;
    }
    TextureInfo o;
    o.pTexture = pTexture;
    o.iCount = 1;
    oTextureTable.Add(iCRC, o);
}

void TerrainChunkTree::ForgetTextureWithCrc32(uint32 iCRC)
{
    TextureInfo* p = iCRC ? oTextureTable.Get(iCRC) : nullptr;
    if (!p) return;
    if (--p->iCount == 0) oTextureTable.Remove(iCRC);
}

//------------------------------------------------------------------------------
// Unloading and renaming
//------------------------------------------------------------------------------
void TerrainChunkTree::UnloadNodeTexture(uint32 iNode, uint32 iKind)
{
    Node* p = GetNodeAt(iNode);
    if (!p) return;
    GFXTexture*& pTexture = p->*kKinds[iKind].pTexture;
    if (!pTexture) return;
    uint32& iCRC = p->*kKinds[iKind].pCRC;
    ForgetTextureWithCrc32(iCRC);
    iCRC = 0;
    pTexture->Release();
    pTexture = nullptr;
}

void TerrainChunkTree::UnloadNodeAlbedoTexture(uint32 iNode)
{
    UnloadNodeTexture(iNode, kKindAlbedo);
}

void TerrainChunkTree::UnloadNodeNormalTexture(uint32 iNode)
{
    UnloadNodeTexture(iNode, kKindNormal);
}

void TerrainChunkTree::UnloadNodeLightTexture(uint32 iNode)
{
    UnloadNodeTexture(iNode, kKindLight);
}

void TerrainChunkTree::SetNodeTextureNameAt(uint32 iNode, uint32 iKind, const String& sName)
{
    Node* p = GetNodeAt(iNode);
    if (!p) return;
    String& sOld = p->*kKinds[iKind].pName;
    if (sOld == sName) return;
    sOld = sName;
    if (p->*kKinds[iKind].pTexture)
    {
        ClearCaches();
        // The CRC goes with the texture: a later unload must not count the
        // shared entry down a second time.
        UnloadNodeTexture(iNode, iKind);
    }
    p->iFlags &= ~kKinds[iKind].iFailedFlag;
}

void TerrainChunkTree::SetNodeAlbedoMapNameAt(uint32 iNode, const String& sName)
{
    SetNodeTextureNameAt(iNode, kKindAlbedo, sName);
}

void TerrainChunkTree::SetNodeNormalMapNameAt(uint32 iNode, const String& sName)
{
    SetNodeTextureNameAt(iNode, kKindNormal, sName);
}

void TerrainChunkTree::SetNodeLightMapNameAt(uint32 iNode, const String& sName)
{
    SetNodeTextureNameAt(iNode, kKindLight, sName);
}

//------------------------------------------------------------------------------
// Visual quality
//------------------------------------------------------------------------------
bool TerrainChunkTree::NodeTexturesCanBeIgnored(uint32 iNode) const
{
    const Node* p = GetNodeAt(iNode);
    if (!p) return true;
    const uint32 q = iVisualQuality > kMaxVisualQuality ? kMaxVisualQuality : iVisualQuality;
    if (q != kMaxVisualQuality && p->iParent >= 0 && !p->IsLeaf() && p->iLevel % (kMaxVisualQuality + 1 - q) != 0)
        return true;
    return (p->iFlags & kFailedFlags) != 0;
}

void TerrainChunkTree::HandleVisualQualityChange()
{
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        if (!NodeTexturesCanBeIgnored(i)) continue;
        for (uint32 k = 0; k < kKindCount; k++) UnloadNodeTexture(i, k);
    }
}

void TerrainChunkTree::UpdateVisualQuality()
{
    Kernel* pKernel = Kernel::GetInstance();
    const Game* pGame = pKernel ? pKernel->GetCurrentGame() : nullptr;
    if (!pGame) return;
    // Above the finest setting the level rule would divide by zero or less.
    const uint32 iOption = pGame->GetOption(kOptionVisualQuality);
    const uint8 q = (uint8)(iOption > kMaxVisualQuality ? kMaxVisualQuality : iOption);
    if (q == iVisualQuality) return;
    iVisualQuality = q;
    HandleVisualQualityChange();
}

void TerrainChunkTree::UpdatePackName()
{
    if (!sPackName.IsEmpty()) return;
    const Scene* pScene = pTerrain ? pTerrain->GetScene() : nullptr;
    if (pScene) sPackName = pScene->GetName().TrimAfterLastSlash(false, true);
}

//------------------------------------------------------------------------------
// Borrowing an ancestor's textures
//------------------------------------------------------------------------------
int32 TerrainChunkTree::ChooseBestTexturesAndUVsForActiveNode(uint32 iActive)
{
    if (iActive >= aActiveNodes.GetCount()) return -1;
    ActiveNode& a = aActiveNodes[iActive];
    const Node* pNode = GetNodeAt(a.iNodeIndex);
    if (!pNode) return -1;
    const Box& b = pNode->oBoundingBox;
    int32 iResult = -1;
    uint32 iWalk = 0;
    for (int32 i = pNode->iParent; i >= 0 && iWalk < kMaxTextureWalkDepth; iWalk++)
    {
        const Node* pAncestor = GetNodeAt((uint32)i);
        if (!pAncestor) break;
        if (!NodeTexturesCanBeIgnored((uint32)i))
        {
            if (NodeTexturesReady(*pAncestor))
            {
                const Box& pb = pAncestor->oBoundingBox;
                const float fSpanZ = std::fabs(pb.oMax.z - pb.oMin.z);
                const float fSpanX = std::fabs(pb.oMax.x - pb.oMin.x);
                a.pAlbedoTexture = pAncestor->pAlbedoTexture;
                a.pNormalTexture = pAncestor->pNormalTexture;
                a.pLightTexture = pAncestor->pLightTexture;
                a.aUVOffset[0] = SpanRatio(b.oMin.z - pb.oMin.z, fSpanZ, 0.0f);
                a.aUVOffset[1] = SpanRatio(b.oMin.x - pb.oMin.x, fSpanX, 0.0f);
                a.aUVScale[0] = SpanRatio(std::fabs(b.oMax.z - b.oMin.z), fSpanZ, 1.0f);
                a.aUVScale[1] = SpanRatio(std::fabs(b.oMax.x - b.oMin.x), fSpanX, 1.0f);
                return iResult;
            }
            iResult = i;
        }
        i = pAncestor->iParent;
    }
    return iResult;
}

//------------------------------------------------------------------------------
// Loading
//------------------------------------------------------------------------------
bool TerrainChunkTree::LoadRootTextures(uint32 iNode)
{
    Node& o = *aNodes[iNode];
    Kernel* pKernel = Kernel::GetInstance();
    if (!pKernel) return false;
    // While the terrain loads, the pack being read names the folder; once
    // the frames know the terrain's folder, a root whose textures an edit
    // dropped is looked for there, as every other node is.
    const bool bPush = !sPackName.IsEmpty();
    if (bPush) pKernel->PushPackName(sPackName);
    bool bLoaded = false;
    for (uint32 k = 0; k < kKindCount; k++)
    {
        if (!KindIsWanted(o, k)) continue;
        GFXTexture* p = RequestTexture(pKernel->GetPackName() + (o.*kKinds[k].pName));
        if (!p)
        {
            o.iFlags |= kKinds[k].iFailedFlag;
            continue;
        }
        o.*kKinds[k].pTexture = p;
        AddTextureToLRUCache(p);
        bLoaded = true;
    }
    if (bPush) pKernel->PopPackName();
    return bLoaded;
}

String TerrainChunkTree::GetPackedNodeTexturePath(const String& sName) const
{
    Kernel* pKernel = Kernel::GetInstance();
    ResourceFactory* pFactory = pKernel ? pKernel->GetResourceFactory() : nullptr;
    if (!pFactory) return String();
    pKernel->PushPackName(sPackName);
    const String sPath = pKernel->GetWorkPath() + pKernel->GetPackName() + pFactory->GetResourceDirectory() +
                         pFactory->GetDirectory(Resource::kTypeTexture) + sName + ".dds";
    pKernel->PopPackName();
    return sPath;
}

// One kind from the mounted packs: shared by CRC when another node has the
// same file, else preloaded on the file manager's thread and then loaded.
bool TerrainChunkTree::LoadPackedNodeTexture(uint32 iNode, uint32 iKind)
{
    Kernel* pKernel = Kernel::GetInstance();
    FileManager* pFiles = pKernel ? pKernel->GetFileManager() : nullptr;
    ResourceFactory* pFactory = pKernel ? pKernel->GetResourceFactory() : nullptr;
    if (!pFiles || !pFactory) return false;
    Node& o = *aNodes[iNode];
    const String& sName = o.*kKinds[iKind].pName;
    bool bLoaded = false;

    const String sPath = GetPackedNodeTexturePath(sName);
    pKernel->PushPackName(sPackName);
    const uint32 iCRC = File::GetCRC(sPath);
    if (GFXTexture* pShared = SearchForTextureWithSameCrc32(iCRC))
    {
        pShared->AddRef();
        o.*kKinds[iKind].pTexture = pShared;
        o.*kKinds[iKind].pCRC = iCRC;
        RememberTextureWithCrc32(iCRC, pShared);
        bLoaded = true;
    }
    else if (pFiles->IsFilePreloading(sPath))
    {
    }
    else if (pFiles->IsFilePreloaded(sPath))
    {
        GFXTexture* p = RequestTexture(pKernel->GetPackName() + sName);
        if (p)
        {
            o.*kKinds[iKind].pTexture = p;
            o.*kKinds[iKind].pCRC = iCRC;
            RememberTextureWithCrc32(iCRC, p);
            AddTextureToLRUCache(p);
            bLoaded = true;
        }
        else
            o.iFlags |= kKinds[iKind].iFailedFlag;
    }
    else
        pFiles->PreloadFile(sPath);
    // Popped on every way out, the kind that got its texture included.
    pKernel->PopPackName();
    return bLoaded;
}

// One kind from the data address: 1 loaded, 0 go on with the next kind.
int32 TerrainChunkTree::LoadDownloadedNodeTexture(uint32 iNode, uint32 iKind)
{
    Kernel* pKernel = Kernel::GetInstance();
    if (!pKernel || !pTerrain) return 0;
    Node& o = *aNodes[iNode];
    const String& sName = o.*kKinds[iKind].pName;
    const String sFile = sName + ".dds";
    float fStatus;
    if (sPendingDownload.IsEmpty())
    {
        sPendingDownload = sFile;
        fStatus = pKernel->GetCacheFileStatus(sPendingDownload);
        if (fStatus < 0.0f)
        {
            pKernel->AddCacheFile(sPendingDownload, pTerrain->GetDatasURL() + kDownloadFolder + sPendingDownload,
                                  String(), false);
            return 0;
        }
    }
    // The download in flight is this kind's only when it names the same
    // whole file: "tile_1" is not the owner of "tile_10.dds".
    else if (sPendingDownload == sFile)
    {
        fStatus = pKernel->GetCacheFileStatus(sPendingDownload);
        if (fStatus < 0.0f)
        {
            sPendingDownload.Empty();
            o.iFlags |= kKinds[iKind].iFailedFlag;
            return 0;
        }
    }
    else
        return 0;
    if (fStatus < 1.0f) return 0;

    sPendingDownload.Empty();
    GFXTexture* p = RequestTexture(sName);
    if (!p)
    {
        // A downloaded file that is no texture fails like a missing one.
        o.iFlags |= kKinds[iKind].iFailedFlag;
        return 0;
    }
    o.*kKinds[iKind].pTexture = p;
    AddTextureToLRUCache(p);
    return 1;
}

bool TerrainChunkTree::LoadNodeTextures(uint32 iNode)
{
    const Node* p = GetNodeAt(iNode);
    if (!p) return false;
    if (p->iParent < 0) return LoadRootTextures(iNode);
    const bool bDownload = pTerrain && !pTerrain->GetDatasURL().IsEmpty();
    for (uint32 k = 0; k < kKindCount; k++)
    {
        if (!KindIsWanted(*aNodes[iNode], k)) continue;
        if (bDownload ? LoadDownloadedNodeTexture(iNode, k) != 0 : LoadPackedNodeTexture(iNode, k)) return true;
    }
    return false;
}

//------------------------------------------------------------------------------
// The frame's texture step
//------------------------------------------------------------------------------
void TerrainChunkTree::BeginTextureStep()
{
    Kernel* pKernel = Kernel::GetInstance();
    if (!sPendingDownload.IsEmpty() && pKernel && pKernel->GetCacheFileStatus(sPendingDownload) >= 1.0f)
        sPendingDownload.Empty();
    iFramesSinceTextureLoad++;
}

void TerrainChunkTree::ActiveNodeTextureStep(uint32 iActive, uint32& iPending)
{
    const uint32 iNode = aActiveNodes[iActive].iNodeIndex;
    const Node* pNode = GetNodeAt(iNode);
    if (!pNode || NodeTexturesReady(*pNode)) return;
    int32 g = ChooseBestTexturesAndUVsForActiveNode(iActive);
    if (g < 0)
    {
        if (NodeTexturesCanBeIgnored(iNode)) return;
        g = (int32)iNode;
    }
    if (iFramesSinceTextureLoad >= iTextureLoadInterval && LoadNodeTextures((uint32)g)) iFramesSinceTextureLoad = 0;
    // A load brings one texture, perhaps an ancestor's: the node waits until
    // its own are all there (or cannot come), so that the progress is the
    // share of active nodes that are done, and never goes back.
    if (!NodeTexturesReady(*pNode) && !NodeTexturesCanBeIgnored(iNode)) iPending++;
}

void TerrainChunkTree::EndTextureStep(uint32 iPending)
{
    const uint32 n = aActiveNodes.GetCount();
    fLoadingProgress = n ? 1.0f - (float)iPending / (float)n : 1.0f;
}

//------------------------------------------------------------------------------
// Chunk edits reaching the tree
//------------------------------------------------------------------------------
void TerrainChunkTree::UpdateLeafModifications(uint32 iLeaf)
{
    Node& o = *aNodes[iLeaf];
    const TerrainChunk* pChunk = pTerrain->GetChunkAt((uint32)o.iChunkIndex);
    if (!pChunk) return;
    const uint32 iModified = pChunk->GetFlags() & TerrainChunk::kModifiedFlags;
    if (!iModified) return;

    if (iModified & TerrainChunk::kFlagGeometryModified)
    {
        ClearCaches();
        o.iFlags |= kNodeFlagBuildMesh;
    }
    static const uint32 aChunkFlags[kKindCount] = {TerrainChunk::kFlagAlbedoMapModified,
                                                   TerrainChunk::kFlagNormalMapModified,
                                                   TerrainChunk::kFlagLightMapModified};
    const String* aChunkNames[kKindCount] = {&pChunk->GetAlbedoTextureName(), &pChunk->GetNormalTextureName(),
                                             &pChunk->GetLightTextureName()};
    for (uint32 k = 0; k < kKindCount; k++)
    {
        if (!(iModified & aChunkFlags[k])) continue;
        UnloadNodeTexture(iLeaf, k);
        ClearCaches();
        o.*kKinds[k].pName = *aChunkNames[k];
        o.iFlags &= ~kKinds[k].iFailedFlag;
    }

    uint32 iWalk = 0;
    for (int32 i = o.iParent; i >= 0 && iWalk < kMaxTextureWalkDepth; iWalk++)
    {
        Node* pAncestor = GetNodeAt((uint32)i);
        if (!pAncestor) break;
        if (iModified & TerrainChunk::kFlagGeometryModified) pAncestor->iFlags |= kNodeFlagBuildMesh;
        for (uint32 k = 0; k < kKindCount; k++)
        {
            if (!(iModified & aChunkFlags[k])) continue;
            pAncestor->iFlags &= ~kKinds[k].iFailedFlag;
            UnloadNodeTexture((uint32)i, k);
        }
        i = pAncestor->iParent;
    }
}

void TerrainChunkTree::UpdateModificationFlags()
{
    if (!pTerrain) return;
    // An explicit stack over every root's tree, bounded by the node count.
    Array<uint32> aStack;
    for (uint32 r = 0; r < aRoots.GetCount(); r++) aStack.Add(aRoots[r]);
    uint32 iVisited = 0;
    while (!aStack.IsEmpty() && iVisited++ <= aNodes.GetCount() * 2 + aRoots.GetCount())
    {
        const uint32 i = aStack[aStack.GetCount() - 1];
        aStack.RemoveLast();
        const Node* p = GetNodeAt(i);
        if (!p) continue;
        if (p->IsLeaf())
        {
            UpdateLeafModifications(i);
            continue;
        }
        for (int k = 3; k >= 0; k--)
            if (p->aChildren[k] >= 0) aStack.Add((uint32)p->aChildren[k]);
    }
    // Cleared once every leaf has taken them, through the terrain, which
    // does not call back for false.
    for (uint32 iChunk = 0; iChunk < pTerrain->GetChunkCount(); iChunk++)
    {
        const TerrainChunk* pChunk = pTerrain->GetChunkAt(iChunk);
        const uint32 iModified = pChunk ? pChunk->GetFlags() & TerrainChunk::kModifiedFlags : 0;
        if (iModified & TerrainChunk::kFlagGeometryModified) pTerrain->SetChunkGeometryModifiedFlagAt(iChunk, false);
        if (iModified & TerrainChunk::kFlagAlbedoMapModified) pTerrain->SetChunkAlbedoMapModifiedFlagAt(iChunk, false);
        if (iModified & TerrainChunk::kFlagNormalMapModified) pTerrain->SetChunkNormalMapModifiedFlagAt(iChunk, false);
        if (iModified & TerrainChunk::kFlagLightMapModified) pTerrain->SetChunkLightMapModifiedFlagAt(iChunk, false);
    }
}

} // namespace EngineCore
} // namespace Torvane
