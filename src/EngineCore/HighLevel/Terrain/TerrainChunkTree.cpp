//------------------------------------------------------------------------------
// TerrainChunkTree: building, copying, levels, boxes, sectors and the frame's
// choice of active nodes. Meshes, caches and sampling are in
// TerrainChunkTreeMesh.cpp, the node textures in TerrainChunkTreeTextures.cpp.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstdlib>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Deeper than any tree over 16-bit chunk counts; bounds the walks.
const uint32 kMaxWalkDepth = 64;
// The largest chunk grid a tree covers: 256 x 256, room for the 65,535
// chunks a terrain file holds.
const uint64 kMostGridCells = 0x10000;

// Takes the pointer by reference so the caller's own field becomes null; a second call on the same
// field then does nothing.
template <typename T>
void ReleaseAndClear(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}
} // namespace

// The links and the chunk index start at -1, so IsLeaf answers false until TakeChunk succeeds or
// Copy writes the index.
TerrainChunkTree::Node::Node()
    : iParent(-1), iChunkIndex(-1), iFlags(0), oBoundingBox(), iLevel(0), pObject(nullptr),
      pAlbedoTexture(nullptr), pNormalTexture(nullptr), pLightTexture(nullptr), iAlbedoCRC(0), iNormalCRC(0),
      iLightCRC(0)
{
    for (int32& i : aChildren) i = -1;
}

TerrainChunkTree::TerrainChunkTree()
    : pTerrain(nullptr), vBoundsMin(), vBoundsMax(), iChunkCountX(0), iChunkCountZ(0), iChunkSize(0), fChunkWidth(0.0f),
      iTextureLoadInterval(1), iFramesSinceTextureLoad(0), vCameraPosition(), fLoadingProgress(0.0f),
      fScreenSizeThreshold(0.5f), pNodeMaterial(nullptr), iVisualQuality(0), iDepth(0),
      bChunkSizeLogged(false)
{
    // These planes stand until Update is given a camera with camera attributes and takes over its
    // frustum.
    for (Plane& o : oCameraFrustum.aPlanes) o.Set(Vector3(0.0f, 1.0f, 0.0f), 0.0f);
    oTextureCache.Create(kCacheCapacity);
    oMeshCache.Create(kCacheCapacity);
    // Without a kernel or a resource factory the tree still constructs, with a null pNodeMaterial.
    ResourceFactory* pFactory = Kernel::GetInstance() ? Kernel::GetInstance()->GetResourceFactory() : nullptr;
    pNodeMaterial =
        pFactory ? static_cast<GFXMaterial*>(pFactory->CreateTemporaryResource(Resource::kTypeMaterial))
                 : nullptr;
    if (pNodeMaterial)
    {
        pNodeMaterial->SetDynLightingShadowCaster(true);
        pNodeMaterial->SetDynLightingShadowReceiver(true);
        pNodeMaterial->SetPreLightingReceiver(true);
        pNodeMaterial->SetPreLightingType(GFXMaterial::kPreLightingTypeLightMap);
    }
}

TerrainChunkTree::~TerrainChunkTree()
{
    // Roots and active nodes are indices into aNodes, so they go before the nodes do.
    aRoots.RemoveAll();
    aActiveNodes.RemoveAll();
    DestroyNodes();
    ReleaseAndClear(pNodeMaterial);
}

//------------------------------------------------------------------------------
// Building
//------------------------------------------------------------------------------
void TerrainChunkTree::SetBounds(const Box& oBox)
{
    // Update passes the terrain's box through here, so the corners are compared one by one and an
    // unchanged one is never written.
    if (vBoundsMin != oBox.oMin) vBoundsMin = oBox.oMin;
    if (vBoundsMax != oBox.oMax) vBoundsMax = oBox.oMax;
}

void TerrainChunkTree::CopyGridFrom(const Terrain& oTerrain)
{
    SetBounds(oTerrain.GetBoundingBox());
    iChunkCountX = oTerrain.GetChunkCountX();
    iChunkCountZ = oTerrain.GetChunkCountZ();
    fScreenSizeThreshold = oTerrain.GetNodeScreenSizeThreshold();
    // A width that is not a number or beyond 32 bits (a box from a damaged
    // file) gives no chunk size rather than reaching the conversion.
    const float fSize = iChunkCountX ? std::fabs(vBoundsMax.x - vBoundsMin.x) / (float)iChunkCountX : 0.0f;
    // The cast truncates while fChunkWidth keeps the fraction: a box 100 wide over 8 chunks gives
    // iChunkSize 12 and fChunkWidth 12.5. A NaN fails both comparisons and so takes the 0 branch.
    iChunkSize = fSize >= 0.0f && fSize < 4294967040.0f ? (uint32)fSize : 0;
    fChunkWidth = fSize >= 0.0f && fSize < 4294967040.0f ? fSize : 0.0f;
}

// Answers the new node's index, or -1 when the allocation or the array fails. The node starts
// flagged for a mesh, which Update builds the first time the node is active. The parent's
// aChildren is not touched; linking is the caller's job.
int32 TerrainChunkTree::NewNode(int32 iParent)
{
    Node* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return -1;
    p->iFlags = kNodeFlagBuildMesh;
    p->iParent = iParent;
    const int32 i = aNodes.Add(p);
    // A node the array did not take has no other owner, so it is freed here.
    if (i < 0) Memory::Free(p);
    return i;
}

// Without a terrain or chunks this returns before anything is cleared: pTerrain has changed, but
// the old nodes remain. Past that point the old tree is gone, whatever the result.
bool TerrainChunkTree::Build(Terrain* pNewTerrain)
{
    pTerrain = pNewTerrain;
    if (!pTerrain || pTerrain->GetChunkCount() == 0) return false;
    // A rebuild starts over rather than adding a second tree to the first.
    aRoots.RemoveAll();
    // Active nodes hold node indices and texture pointers without a reference, so none may outlive
    // the nodes destroyed next.
    aActiveNodes.RemoveAll(false);
    DestroyNodes();
    CopyGridFrom(*pTerrain);
    // Chunks laid out as no terrain is (a diagonal line, say) make a grid far
    // larger than their count, and the tree would cover all of it.
    if ((uint64)iChunkCountX * iChunkCountZ > kMostGridCells)
    {
        // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32 and pass the
        // test. The tree is empty at this point, but the chunk counts and sizes already describe
        // the new terrain.
        Log::ErrorF(Log::kCategoryNone,
                    "Terrain quadtree: a %u x %u chunk grid is larger than any terrain holds; no tree built",
                    (unsigned)iChunkCountX, (unsigned)iChunkCountZ);
        return false;
    }

    // Each root covers an m x m block, m being the shorter side. A grid 8 chunks wide and 4 deep
    // gives m = 4 and two roots, over columns [0, 4) and [4, 8). An m of 0 makes no root and
    // avoids the division.
    const uint32 m = iChunkCountX < iChunkCountZ ? iChunkCountX : iChunkCountZ;
    const uint32 iCount = m ? (iChunkCountX > iChunkCountZ ? iChunkCountX : iChunkCountZ) / m : 0;
    for (uint32 r = 0; r < iCount; r++)
    {
        const int32 iRoot = NewNode(-1);
        if (iRoot < 0) continue;
        if (aRoots.Add((uint32)iRoot) < 0)
        {
            {
                // BuildNode has not run for this root yet, so it is still the last node and
                // RemoveLast takes out exactly this one.
                Node* pDropped = aNodes[(uint32)iRoot];
                Memory::Free(pDropped);
            }
            aNodes.RemoveLast();
            continue;
        }
        if (iCount == 1)
            BuildNode((uint32)iRoot, 0, m, 0, m);
        else if (iChunkCountZ > iChunkCountX)
            BuildNode((uint32)iRoot, r * m, (r + 1) * m, 0, m);
        else
            BuildNode((uint32)iRoot, 0, m, r * m, (r + 1) * m);
    }
    // Levels need the finished tree, and the depth logged below comes from them.
    UpdateLevels();
    Log::MessageF(Log::kCategoryNone, "Terrain quadtree built : %d nodes (total depth : %d)",
                  (int)aNodes.GetCount(), (int)iDepth);
    return true;
}

// Fills a leaf from its chunk. When the terrain does not hold the chunk the node is left as it
// was, with index -1 and no object; BuildNode recognises a leaf to drop by that.
void TerrainChunkTree::TakeChunk(Node& o, uint32 iChunk)
{
    const TerrainChunk* pChunk = pTerrain ? pTerrain->GetChunkAt(iChunk) : nullptr;
    if (!pChunk) return;
    o.iChunkIndex = (int32)iChunk;
    o.pObject = pChunk->GetObject();
    // The node's own reference, given back in DestroyNodes.
    if (o.pObject) o.pObject->AddRef();
    o.oBoundingBox = pChunk->GetBoundingBox();
    o.sAlbedoMapName = pChunk->GetAlbedoTextureName();
    o.sNormalMapName = pChunk->GetNormalTextureName();
    o.sLightMapName = pChunk->GetLightTextureName();
}

// Uses the box's centre in x and z but height 0: a box over x 0 to 32 and z 32 to 64 puts the
// object at (16, 0, 48). The box must be complete before this is called.
void TerrainChunkTree::PlaceInnerObject(Node& o)
{
    if (!o.pObject) return;
    const Box& b = o.oBoundingBox;
    o.pObject->GetTransform().SetTranslation(
        Vector3((b.oMin.x + b.oMax.x) * 0.5f, 0.0f, (b.oMin.z + b.oMax.z) * 0.5f), Transform::kSpaceGlobal);
    o.pObject->Update(true);
}

// The node at iNode covers rows [z0, z1) and columns [x0, x1). Nodes are
// reached by index each time: building children grows the node array.
void TerrainChunkTree::BuildNode(uint32 iNode, uint32 z0, uint32 z1, uint32 x0, uint32 x1)
{
    // An empty range counts as a single cell too, so a chunk can get two leaves. Row [0, 1) with
    // columns [1, 3) splits at zm = 0 and xm = 2; children 0 and 1 then cover rows [0, 0) and [0,
    // 1) of column 1, and both take chunk 1.
    if (z0 + 1 >= z1 && x0 + 1 >= x1)
    {
        // Chunks are numbered row by row: with 4 columns, column 2 of row 1 is chunk 6.
        TakeChunk(*aNodes[iNode], x0 + z0 * iChunkCountX);
        return;
    }
    ObjectFactory* pFactory = Object::GetFactory();
    aNodes[iNode]->pObject = pFactory ? pFactory->CreateObject(Object::kTypeShape, 0) : nullptr;
    // An odd range gives its larger half to the upper side: [0, 3) splits into [0, 1) and [1, 3).
    // Children 0 and 1 take the lower columns, 2 and 3 the upper; within each pair the lower rows
    // come first.
    const uint32 zm = z0 + (z1 - z0) / 2, xm = x0 + (x1 - x0) / 2;
    const uint32 aRanges[4][4] = {{z0, zm, x0, xm}, {zm, z1, x0, xm}, {z0, zm, xm, x1}, {zm, z1, xm, x1}};
    for (uint32 k = 0; k < 4; k++)
    {
        const int32 iChild = NewNode((int32)iNode);
        aNodes[iNode]->aChildren[k] = iChild;
        if (iChild < 0) continue;
        BuildNode((uint32)iChild, aRanges[k][0], aRanges[k][1], aRanges[k][2], aRanges[k][3]);
        // A leaf whose chunk the terrain does not hold is dropped again.
        Node* pChild = aNodes[(uint32)iChild];
        // Only the last node may be dropped, as removing one from the middle would shift indices
        // already stored as parents, children and roots. An inner child that has its shape object
        // stays, even with no children.
        if (pChild->iChunkIndex < 0 && pChild->aChildren[0] < 0 && pChild->aChildren[1] < 0 &&
            pChild->aChildren[2] < 0 && pChild->aChildren[3] < 0 && !pChild->pObject &&
            (uint32)iChild + 1 == aNodes.GetCount())
        {
            Memory::Free(pChild);
            aNodes.RemoveLast();
            aNodes[iNode]->aChildren[k] = -1;
        }
    }
    // The children are finished here, so their boxes can be joined; PlaceInnerObject then reads
    // the result.
    UpdateBoxesBelow(iNode, kMaxWalkDepth - 1);
    PlaceInnerObject(*aNodes[iNode]);
}

// Nodes are remade in the source's order, so its root, parent and child indices hold here
// unchanged. The source must be another tree, because this one's nodes are destroyed before the
// source's are read.
bool TerrainChunkTree::Copy(const TerrainChunkTree& oSource)
{
    SetBounds(Box(oSource.vBoundsMin, oSource.vBoundsMax));
    iChunkCountX = oSource.iChunkCountX;
    iChunkCountZ = oSource.iChunkCountZ;
    iChunkSize = oSource.iChunkSize;
    fChunkWidth = oSource.fChunkWidth;
    fScreenSizeThreshold = oSource.fScreenSizeThreshold;
    aRoots.Copy(oSource.aRoots);
    aActiveNodes.RemoveAll(false);
    DestroyNodes();
    ObjectFactory* pFactory = Object::GetFactory();
    for (uint32 i = 0; i < oSource.aNodes.GetCount(); i++)
    {
        const Node& s = *oSource.aNodes[i];
        const int32 iNode = NewNode(s.iParent);
        // Stops rather than skips, since a gap would shift every later index. Links to nodes that
        // were not made get null from GetNodeAt.
        if (iNode < 0) break;
        Node& o = *aNodes[(uint32)iNode];
        // Meshes and textures are not copied, so the mesh flag is forced on; the source's other
        // flags, such as failed textures, carry over.
        o.iFlags = s.iFlags | kNodeFlagBuildMesh;
        if (s.IsLeaf())
        {
            // A leaf whose chunk this terrain does not hold keeps no object.
            TakeChunk(o, (uint32)s.iChunkIndex);
            // TakeChunk leaves -1 when the chunk is not there. Writing the index back keeps the
            // node a leaf, which HasLiveChunk can then turn away.
            o.iChunkIndex = s.iChunkIndex;
            continue;
        }
        o.oBoundingBox = s.oBoundingBox;
        o.sAlbedoMapName = s.sAlbedoMapName;
        o.sNormalMapName = s.sNormalMapName;
        o.sLightMapName = s.sLightMapName;
        for (uint32 k = 0; k < 4; k++) o.aChildren[k] = s.aChildren[k];
        o.pObject = pFactory ? pFactory->CreateObject(Object::kTypeShape, 0) : nullptr;
        PlaceInnerObject(o);
    }
    UpdateLevels();
    return true;
}

// Leaves aRoots and aActiveNodes to the caller: Copy has already filled aRoots when it calls this,
// so clearing them here would lose the new roots.
void TerrainChunkTree::DestroyNodes()
{
    ClearCaches();
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        Node* p = aNodes[i];
        if (!p) continue;
        ReleaseAndClear(p->pObject);
        ReleaseAndClear(p->pAlbedoTexture);
        ReleaseAndClear(p->pNormalTexture);
        ReleaseAndClear(p->pLightTexture);
        Memory::Free(p);
    }
    aNodes.RemoveAll();
    // The table counts the nodes that hold each texture, so its entries mean nothing once the
    // nodes are gone.
    oTextureTable.RemoveAll();
}

//------------------------------------------------------------------------------
// Levels, boxes, sectors
//------------------------------------------------------------------------------
uint8 TerrainChunkTree::UpdateLevelsBelow(uint32 iNode, uint32 iWalkDepth)
{
    Node* p = GetNodeAt(iNode);
    if (!p) return 0;
    if (p->IsLeaf() || iWalkDepth == 0)
    {
        p->iLevel = 0;
        return 0;
    }
    // The level follows the first child the node has.
    int32 iFirst = -1;
    uint8 iFirstLevel = 0;
    for (int32 c : p->aChildren)
    {
        if (c < 0) continue;
        // Every child is walked although one sets the level, because the walk also stores the
        // children's own levels.
        const uint8 iLevel = UpdateLevelsBelow((uint32)c, iWalkDepth - 1);
        if (iFirst < 0)
        {
            iFirst = c;
            iFirstLevel = iLevel;
        }
    }
    p->iLevel = iFirst < 0 ? 0 : (uint8)(iFirstLevel + 1);
    return p->iLevel;
}

void TerrainChunkTree::UpdateLevels()
{
    for (uint32 i = 0; i < aRoots.GetCount(); i++) UpdateLevelsBelow(aRoots[i], kMaxWalkDepth);
    // Node 0 is the first root Build makes. Over a full 4 x 4 block the leaves are level 0, their
    // parents 1 and the root 2, giving a depth of 3.
    iDepth = aRoots.IsEmpty() || aNodes.IsEmpty() ? 0 : (uint8)(aNodes[0]->iLevel + 1);
}

void TerrainChunkTree::UpdateBoxesBelow(uint32 iNode, uint32 iWalkDepth)
{
    Node* p = GetNodeAt(iNode);
    if (!p || p->IsLeaf() || iWalkDepth == 0) return;
    bool bFirst = true;
    for (int32 c : p->aChildren)
    {
        const Node* pChild = c >= 0 ? GetNodeAt((uint32)c) : nullptr;
        if (!pChild) continue;
        // The child's own box is refreshed before it is read. The first child's box then replaces
        // the old one, so a box can shrink as well as grow; a node without children keeps its box.
        UpdateBoxesBelow((uint32)c, iWalkDepth - 1);
        if (bFirst)
            p->oBoundingBox = pChild->oBoundingBox;
        else
            p->oBoundingBox.Extend(pChild->oBoundingBox);
        bFirst = false;
    }
}

void TerrainChunkTree::UpdateBoundingVolumes()
{
    for (uint32 i = 0; i < aRoots.GetCount(); i++) UpdateBoxesBelow(aRoots[i], kMaxWalkDepth);
}

// Inner nodes always pass. A leaf passes while its index is below the terrain's current chunk
// count, so leaves left over from a larger terrain are skipped.
bool TerrainChunkTree::HasLiveChunk(const Node& o) const
{
    return !o.IsLeaf() || (pTerrain && (uint32)o.iChunkIndex < pTerrain->GetChunkCount());
}

void TerrainChunkTree::UpdateNodesSectors()
{
    Scene* pScene = pTerrain ? pTerrain->GetScene() : nullptr;
    SceneSectorManager* pSectors = pScene ? pScene->GetSectorManager() : nullptr;
    if (!pSectors) return;
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        Node& o = *aNodes[i];
        if (o.pObject && HasLiveChunk(o)) pSectors->UpdateObject(o.pObject, &o.oBoundingBox);
    }
}

//------------------------------------------------------------------------------
// The frame's active nodes
//------------------------------------------------------------------------------
void TerrainChunkTree::Update(Object* pCamera)
{
    if (!pTerrain || !pCamera) return;
    vCameraPosition = pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    const ObjectCameraAttributes* pAttributes =
        static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    // A camera without attributes keeps the last frustum and gets factor 0. Every screen size is
    // then 0, so with a threshold above 0 the roots themselves become active.
    if (pAttributes) oCameraFrustum = pAttributes->GetFrustum();
    const float fFactor = pAttributes ? pAttributes->GetInverseFrustumWidthFactor() : 0.0f;
    SetBounds(pTerrain->GetBoundingBox());
    UpdatePackName();
    UpdateVisualQuality();

    aActiveNodes.RemoveAll(false);
    aActiveNodes.Reserve(pTerrain->GetChunkCount());
    for (uint32 i = 0; i < aRoots.GetCount(); i++)
    {
        const Node* pRoot = GetNodeAt(aRoots[i]);
        if (!pRoot || !HasLiveChunk(*pRoot)) continue;
        // False means that nothing was added for this root, so it is added whole.
        if (!SelectBelow(aRoots[i], pCamera, fFactor, kMaxWalkDepth)) AddActiveNode(aRoots[i], pCamera);
    }
    // The texture step below is handed positions in this array, so the order must be settled
    // first.
    if (aActiveNodes.GetCount() > 1)
        qsort(aActiveNodes.GetItems(), aActiveNodes.GetCount(), sizeof(ActiveNode), NodeSortFunc);

    BeginTextureStep();
    uint32 iPendingTextures = 0;
    for (uint32 i = 0; i < aActiveNodes.GetCount(); i++)
    {
        const uint32 iNode = aActiveNodes[i].iNodeIndex;
        if (aNodes[iNode]->iFlags & kNodeFlagBuildMesh) BuildNodeMesh(iNode);
        // The pending count is passed by reference through the whole loop and handed to
        // EndTextureStep.
        ActiveNodeTextureStep(i, iPendingTextures);
    }
    EndTextureStep(iPendingTextures);
}

// True when the node's area is covered, by itself or by nodes below it; false when nothing was
// added and the caller must decide. A leaf that is large enough adds itself and answers true.
bool TerrainChunkTree::SelectBelow(uint32 iNode, Object* pCamera, float fFactor, uint32 iWalkDepth)
{
    const Node& o = *aNodes[iNode];
    const float d = o.oBoundingBox.GetCenter().DistTo(vCameraPosition);
    const float fInverse = d < 1e-6f ? 0.0f : 1.0f / d;
    // Screen size is the box diagonal times the factor over the distance. With diagonal 40 and
    // factor 1, a distance of 50 gives 0.8 and passes a threshold of 0.5; a distance of 100 gives
    // 0.4 and does not.
    float s = (o.oBoundingBox.oMax - o.oBoundingBox.oMin).GetLength() * fFactor * fInverse;
    // Written as a negated test so that a NaN also becomes 0.
    s = !(s > 0.0f) ? 0.0f : (s > 1.0f ? 1.0f : s);
    if (s < fScreenSizeThreshold || iWalkDepth == 0) return false;

    bool aRefined[4] = {false, false, false, false};
    bool bAny = false;
    for (uint32 k = 0; k < 4; k++)
    {
        const int32 c = o.aChildren[k];
        const Node* pChild = c >= 0 ? GetNodeAt((uint32)c) : nullptr;
        if (!pChild || !HasLiveChunk(*pChild)) continue;
        aRefined[k] = SelectBelow((uint32)c, pCamera, fFactor, iWalkDepth - 1);
        bAny = bAny || aRefined[k];
    }
    // No child wanted to be drawn by itself, so this node stands for the whole block, and the
    // meshes and textures below it are given back.
    if (!bAny)
    {
        AddActiveNode(iNode, pCamera);
        if (!o.IsLeaf())
            for (int32 c : o.aChildren)
                if (c >= 0 && GetNodeAt((uint32)c)) UnloadResourcesRecursive((uint32)c);
        return true;
    }
    // Some children are covered already, so this node must not be drawn over them; the others are
    // added whole to fill the gaps. With leaf sizes 0.6, 0.4, 0.4 and 0.4 at threshold 0.5, the
    // first adds itself and the other three are added here.
    for (uint32 k = 0; k < 4; k++)
    {
        const int32 c = o.aChildren[k];
        const Node* pChild = c >= 0 ? GetNodeAt((uint32)c) : nullptr;
        if (pChild && HasLiveChunk(*pChild) && !aRefined[k]) AddActiveNode((uint32)c, pCamera);
    }
    return true;
}

void TerrainChunkTree::AddActiveNode(uint32 iNode, Object* pCamera)
{
    const Node& o = *aNodes[iNode];
    ActiveNode a;
    a.iNodeIndex = iNode;
    // A node without an object gets distance 0 and so sorts to the front of its visibility group.
    a.fSqrDistance =
        o.pObject ? o.pObject->SqrDistTo(pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal))
                  : 0.0f;
    // Nodes outside the frustum stay in the list marked 0; a box that is partly inside counts as
    // visible.
    a.iVisible = oCameraFrustum.Intersect(o.oBoundingBox) != Frustum::kOutside ? 1 : 0;
    // Copied without a reference. The node's own textures and the identity offset and scale are
    // the starting values; an ancestor's may take their place in the texture step.
    a.pAlbedoTexture = o.pAlbedoTexture;
    a.pNormalTexture = o.pNormalTexture;
    a.pLightTexture = o.pLightTexture;
    a.aUVOffset[0] = a.aUVOffset[1] = 0.0f;
    a.aUVScale[0] = a.aUVScale[1] = 1.0f;
    aActiveNodes.Add(a);
}

int TerrainChunkTree::NodeSortFunc(const void* pA, const void* pB)
{
    const ActiveNode& a = *static_cast<const ActiveNode*>(pA);
    const ActiveNode& b = *static_cast<const ActiveNode*>(pB);
    if (a.iVisible && !b.iVisible) return -1;
    if (b.iVisible && !a.iVisible) return 1;
    // Compared rather than subtracted: 0.25 and 0.5 differ by less than 1, which would become 0 as
    // an int and read as equal.
    if (a.fSqrDistance < b.fSqrDistance) return -1;
    if (a.fSqrDistance > b.fSqrDistance) return 1;
    return 0;
}

void TerrainChunkTree::UnloadResourcesRecursive(uint32 iNode)
{
    // An explicit stack: the walk covers the node and every descendant.
    Array<uint32> aStack;
    aStack.Add(iNode);
    uint32 iVisited = 0;
    // The visit count ends the walk after at most one more step than there are nodes, even if
    // child links form a loop.
    while (!aStack.IsEmpty() && iVisited++ <= aNodes.GetCount())
    {
        const uint32 i = aStack[aStack.GetCount() - 1];
        aStack.RemoveLast();
        const Node* p = GetNodeAt(i);
        // A link past the node count is skipped, and the rest of the stack is still walked.
        if (!p) continue;
        DestroyNodeMesh(i);
        UnloadNodeAlbedoTexture(i);
        UnloadNodeNormalTexture(i);
        UnloadNodeLightTexture(i);
        if (p->IsLeaf()) continue;
        for (int32 c : p->aChildren)
            if (c >= 0) aStack.Add((uint32)c);
    }
}

} // namespace EngineCore
} // namespace Torvane
