//------------------------------------------------------------------------------
// The terrain's level of detail: a quadtree over the chunk grid. A leaf stands
// for one chunk and shares its scene object; an inner node covers the square
// block of its four children and owns a shape object of its own, placed at
// the centre of its box. Each frame, from the camera, the walk down from the
// roots refines a node while its screen size reaches the threshold; the nodes
// where it stops are the active nodes, which get their meshes (a grid of
// chunk-size quads with a skirt on each edge, kept in a cache of the last 64
// built) and are what the renderer draws.
//
// The tree also samples the chunks' heights and normals for the terrain's
// queries; that sampling is read from the particle updater thread, so it
// reads only the bounds, the chunk counts, the chunk size and the maps.
//
// Index:
//   lifecycle           Build, Copy, DestroyNodes, UpdateLevels, ...
//   per frame           Update, NodeSortFunc, UnloadResourcesRecursive
//   meshes and caches   BuildNodeMesh, DestroyNodeMesh, ...LRUCache, ClearCaches
//   sampling            GetVertexHeight, GetVertexNormal, SampleVertex
//   node textures       LoadNodeTextures, ChooseBestTexturesAndUVsForActiveNode,
//                       the sharing table, UpdateModificationFlags
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXMaterial;
class GFXMesh;
class GFXTexture;
class Object;
class Terrain;

class TerrainChunkTree
{
public:
    enum NodeFlag : uint32
    {
        kNodeFlagBuildMesh = 0x02,
        kNodeFlagAlbedoMapFailed = 0x04,
        kNodeFlagNormalMapFailed = 0x08,
        kNodeFlagLightMapFailed = 0x10,
    };
    static const uint32 kCacheCapacity = 64;
    // Vertices of a larger node mesh go beyond 16-bit indices.
    static const uint32 kMaxChunkSize = 253;
    // A skirt hangs this far below its edge.
    static constexpr float kSkirtDepth = 10.0f;

    struct Node
    {
        int32 iParent;
        int32 aChildren[4];
        // The leaf's chunk; -1 for an inner node.
        int32 iChunkIndex;
        uint32 iFlags;
        Box oBoundingBox;
        uint8 iLevel;
        // A leaf's is its chunk's (one reference); an inner node's its own.
        Object* pObject;
        String sAlbedoMapName;
        String sNormalMapName;
        String sLightMapName;
        GFXTexture* pAlbedoTexture;
        GFXTexture* pNormalTexture;
        GFXTexture* pLightTexture;
        uint32 iAlbedoCRC;
        uint32 iNormalCRC;
        uint32 iLightCRC;

        Node();
        bool IsLeaf() const { return iChunkIndex >= 0; }
    };

    struct ActiveNode
    {
        uint32 iNodeIndex;
        float fSqrDistance;
        uint8 iVisible;
        GFXTexture* pAlbedoTexture;
        GFXTexture* pNormalTexture;
        GFXTexture* pLightTexture;
        float aUVOffset[2];
        float aUVScale[2];
    };

    struct LRUMeshInfo
    {
        uint32 iNodeIndex;
        GFXMesh* pMesh;
    };

    TerrainChunkTree();
    ~TerrainChunkTree();

    //--------------------------------------------------------------------------
    // Lifecycle
    //--------------------------------------------------------------------------
    // Roots over square blocks of chunks along the longer side of the grid,
    // replacing the nodes the tree held;
    // false without a terrain or without chunks. A chunk the grid names but
    // the terrain does not hold gets no leaf.
    bool Build(Terrain* pTerrain);
    // This tree as a copy of the source's; the leaves take the objects, boxes
    // and names of this tree's own terrain's chunks (which must be there).
    bool Copy(const TerrainChunkTree& oSource);
    // Gives back every object, texture and node.
    void DestroyNodes();
    void UpdateLevels();
    // Inner boxes from the leaves up.
    void UpdateBoundingVolumes();
    // Files every node's object in the scene's sectors with the node's box.
    void UpdateNodesSectors();

    void SetTerrain(Terrain* p) { pTerrain = p; }
    Terrain* GetTerrain() const { return pTerrain; }
    void SetScreenSizeThreshold(float f) { fScreenSizeThreshold = f; }
    float GetScreenSizeThreshold() const { return fScreenSizeThreshold; }
    // The terrain box the sampling works in; kept as it is when equal, since
    // the particle thread reads it.
    void SetBounds(const Box& oBox);
    const Vector3& GetBoundsMin() const { return vBoundsMin; }
    const Vector3& GetBoundsMax() const { return vBoundsMax; }
    uint32 GetChunkCountX() const { return iChunkCountX; }
    uint32 GetChunkCountZ() const { return iChunkCountZ; }
    uint32 GetChunkSize() const { return iChunkSize; }
    // The width of one chunk, unrounded: where the sampling finds a point
    // within its chunk. 0 for a box that is no number or too wide.
    float GetChunkWidth() const { return fChunkWidth; }
    uint8 GetDepth() const { return iDepth; }
    float GetLoadingProgress() const { return fLoadingProgress; }
    const Vector3& GetCameraPosition() const { return vCameraPosition; }
    GFXMaterial* GetNodeMaterial() const { return pNodeMaterial; }

    const Array<uint32>& GetRoots() const { return aRoots; }
    uint32 GetNodeCount() const { return aNodes.GetCount(); }
    // Null past the count.
    Node* GetNodeAt(uint32 i) const { return i < aNodes.GetCount() ? aNodes[i] : nullptr; }
    const Array<ActiveNode>& GetActiveNodes() const { return aActiveNodes; }

    //--------------------------------------------------------------------------
    // Per frame
    //--------------------------------------------------------------------------
    // Chooses the active nodes for the camera, sorts them and builds the
    // meshes they lack. Nothing without a terrain or a camera.
    void Update(Object* pCamera);
    // Visible first, then nearest first.
    static int NodeSortFunc(const void* pA, const void* pB);
    // The node's mesh, and below an inner node every descendant's, given back.
    void UnloadResourcesRecursive(uint32 iNode);

    //--------------------------------------------------------------------------
    // Meshes and caches
    //--------------------------------------------------------------------------
    // Builds or reuses the node's mesh and puts it on the node's object. True.
    bool BuildNodeMesh(uint32 iNode);
    void DestroyNodeMesh(uint32 iNode);
    // Builds (load) or gives back the mesh of the first leaf of the chunk.
    void EditionNeedsChunkMeshToBeLoaded(uint32 iChunk, bool bLoad);
    // No reference added; null when the node has none cached.
    GFXMesh* GetMeshFromLRUCache(uint32 iNode);
    // Evicts the oldest addition when full; the cache keeps one reference.
    void AddMeshToLRUCache(uint32 iNode, GFXMesh* pMesh);
    void ClearCaches();
    void RemoveMeshFromLRUCache(uint32) { ClearCaches(); }
    void RemoveTextureFromLRUCache(GFXTexture*) { ClearCaches(); }
    uint32 GetMeshCacheCount() const { return oMeshCache.GetCount(); }
    uint32 GetTextureCacheCount() const { return oTextureCache.GetCount(); }

    //--------------------------------------------------------------------------
    // Sampling. Without interpolation: the nearest lower sample.
    //--------------------------------------------------------------------------
    // 0 (or a zero normal) where no chunk answers.
    float GetVertexHeight(float x, float z, bool bInterpolate) const;
    Vector3 GetVertexNormal(float x, float z, bool bInterpolate) const;
    // Either output may be null. False, with the outputs untouched, when the
    // grid or chunk size is zero or the chunk the point falls in is not held.
    bool SampleVertex(float x, float z, bool bInterpolate, float* pHeight, Vector3* pNormal) const;

    //--------------------------------------------------------------------------
    // Node textures: streamed one successful load a frame, coarse levels
    // first, nearest first; a node without its own draws with its nearest
    // ready ancestor's through a uv offset and scale. Identical files (same
    // content CRC in the packs) are loaded once and counted in the table.
    //--------------------------------------------------------------------------
    struct TextureInfo
    {
        GFXTexture* pTexture;
        // Nodes that hold this texture under its CRC.
        uint32 iCount;
    };
    // Tries the node's missing textures: a root all three at once, any other
    // node up to its first success. True when a texture was loaded.
    bool LoadNodeTextures(uint32 iNode);
    // Null or queued already: nothing. A full queue first gives back its
    // oldest entry; the queue holds one reference on each entry.
    void AddTextureToLRUCache(GFXTexture* pTexture);
    // Null when crc is 0 or not in the table. No reference added.
    GFXTexture* SearchForTextureWithSameCrc32(uint32 iCRC) const;
    void RememberTextureWithCrc32(uint32 iCRC, GFXTexture* pTexture);
    void ForgetTextureWithCrc32(uint32 iCRC);
    // Null when crc is 0 or not in the table.
    const TextureInfo* GetTextureInfo(uint32 iCRC) const;
    uint32 GetTextureTableCount() const { return oTextureTable.GetCount(); }
    GFXTexture* GetTextureCacheEntryAt(uint32 i) const;
    void UnloadNodeAlbedoTexture(uint32 iNode);
    void UnloadNodeNormalTexture(uint32 iNode);
    void UnloadNodeLightTexture(uint32 iNode);
    // Lends the active node the textures of its nearest ready ancestor;
    // answers the ancestor to load next, or -1.
    int32 ChooseBestTexturesAndUVsForActiveNode(uint32 iActive);
    // True when the node goes without textures of its own: a level the
    // visual quality skips, or a kind that failed to load.
    bool NodeTexturesCanBeIgnored(uint32 iNode) const;
    void HandleVisualQualityChange();
    // A new name drops that kind's texture and clears its failure flag.
    void SetNodeAlbedoMapNameAt(uint32 iNode, const String& sName);
    void SetNodeNormalMapNameAt(uint32 iNode, const String& sName);
    void SetNodeLightMapNameAt(uint32 iNode, const String& sName);
    // Takes the chunks' modified flags into every leaf of each chunk (a
    // chunk may have several) and their ancestors, then clears them.
    void UpdateModificationFlags();
    // The file a node texture of that name is read from in the tree's pack,
    // as the file manager preloads it.
    String GetPackedNodeTexturePath(const String& sName) const;
    uint8 GetVisualQuality() const { return iVisualQuality; }
    const String& GetPackName() const { return sPackName; }
    const String& GetPendingDownload() const { return sPendingDownload; }
    uint32 GetTextureLoadInterval() const { return iTextureLoadInterval; }

    //--------------------------------------------------------------------------
    // File section: uint16 root count, the roots (uint16 node indices),
    // uint16 node count, then per node its parent, chunk index and flags
    // (uint32 each, all bits set for none); an inner node adds its box, its
    // three texture names (the light map's from version 18 of the terrain
    // file) and its four children (uint32 each).
    //--------------------------------------------------------------------------
    // Boxes refreshed first. False, with a logged error and nothing written,
    // when the roots or nodes do not fit their 16-bit counts.
    bool Save(File& oFile);
    // Into a fresh tree of the terrain, whose chunks are loaded. The section
    // is checked whole before any node is made: indices below the node
    // count, leaf chunks below the chunk count, every node reached once from
    // the roots under the parent it names, at most 32 levels. False, with a
    // logged error and no node, when it fails; otherwise the roots get their
    // meshes and textures at once.
    bool Load(File& oFile, uint8 iVersion, Terrain* pTerrain);
    // Builds the roots' meshes and loads their textures, so that the
    // coarsest level is there from the first frame.
    void ReadyRoots();

private:
    TerrainChunkTree(const TerrainChunkTree&) = delete;
    TerrainChunkTree& operator=(const TerrainChunkTree&) = delete;

    void CopyGridFrom(const Terrain& oTerrain);
    int32 NewNode(int32 iParent);
    void BuildNode(uint32 iNode, uint32 z0, uint32 z1, uint32 x0, uint32 x1);
    void TakeChunk(Node& o, uint32 iChunk);
    void PlaceInnerObject(Node& o);
    uint8 UpdateLevelsBelow(uint32 iNode, uint32 iDepth);
    void UpdateBoxesBelow(uint32 iNode, uint32 iDepth);
    bool HasLiveChunk(const Node& o) const;
    bool SelectBelow(uint32 iNode, Object* pCamera, float fFactor, uint32 iDepth);
    void AddActiveNode(uint32 iNode, Object* pCamera);
    GFXMesh* CreateNodeMesh(uint32 iNode, uint32 n, const Vector3& vT);
    // Node textures.
    void UpdatePackName();
    void UpdateVisualQuality();
    void BeginTextureStep();
    void ActiveNodeTextureStep(uint32 iActive, uint32& iPending);
    void EndTextureStep(uint32 iPending);
    bool LoadRootTextures(uint32 iNode);
    bool LoadPackedNodeTexture(uint32 iNode, uint32 iKind);
    int32 LoadDownloadedNodeTexture(uint32 iNode, uint32 iKind);
    void UnloadNodeTexture(uint32 iNode, uint32 iKind);
    void SetNodeTextureNameAt(uint32 iNode, uint32 iKind, const String& sName);
    bool NodeTexturesReady(const Node& o) const;
    // The leaf takes its chunk's modified flags, which stay set.
    void UpdateLeafModifications(uint32 iLeaf);

    Terrain* pTerrain;
    Vector3 vBoundsMin;
    Vector3 vBoundsMax;
    uint32 iChunkCountX;
    uint32 iChunkCountZ;
    uint32 iChunkSize;
    float fChunkWidth;
    Array<uint32> aRoots;
    Array<Node*> aNodes;
    Array<ActiveNode> aActiveNodes;
    IntegerHashTable<TextureInfo> oTextureTable;
    Queue<GFXTexture*> oTextureCache;
    Queue<LRUMeshInfo> oMeshCache;
    uint32 iTextureLoadInterval;
    uint32 iFramesSinceTextureLoad;
    Vector3 vCameraPosition;
    Frustum oCameraFrustum;
    float fLoadingProgress;
    float fScreenSizeThreshold;
    String sPendingDownload;
    GFXMaterial* pNodeMaterial;
    uint8 iVisualQuality;
    uint8 iDepth;
    String sPackName;
    bool bChunkSizeLogged;
};

} // namespace EngineCore
} // namespace Torvane
