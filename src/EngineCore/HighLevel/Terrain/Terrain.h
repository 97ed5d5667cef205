//------------------------------------------------------------------------------
// The landscape of a scene: a rectangular grid of square chunks, each with
// its heights, its box and its scene object; the chunk tree that chooses the
// level of detail and answers the height queries; the material, vegetation
// and road layers; and the geometry modifiers (stored editing records).
// Owned by the scene (Scene::CreateTerrain).
//
// Grid: the chunk at column c (from the low x side) and row r (from the low
// z side) has index r x (chunk count along x) + c. The neighbours are named
// after the index step: N +1, S -1, E +count x, W -count x, and the four
// diagonals from them.
//
// Threads: particle systems ask GetHeightAndNormal from the particle updater
// thread without a lock. Whatever rewrites what that query reads (the box,
// the chunk list, the tree's grid values, the maps) flushes the updater
// first.
//
// Index:
//   lifecycle, settings     Terrain, SetScene, Set..., Copy
//   chunks                  AddChunk, RemoveChunkAt, SetChunk...At, ...
//   grid                    ComputeBoundingBox, UpdateChunkBoundingBoxAt,
//                           RebuildChunkTree, UnifyChunkBorders, Get...AdjacentChunk
//   queries                 GetContainingChunk, GetNearestChunk, GetHeight, ...
//   layers and modifiers    Add...Layer, Remove...LayerAt, ...GeometryModifier...
//   editing                 Swap...Layers, ...LayerInfluence, Set...LayerXAt,
//                           road curves, FindClosestRoad, ComputeSplatVertices
//   resources               SearchReferencedResources, SearchReferencedObjectModels
//   per frame               Update, ChunkSortFunc, GetSortedChunks
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainAffectedChunks.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainGrid.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexV1N1T2.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXMesh;
class GFXTexture;
class Object;
class ObjectModel;
class Scene;

class Terrain
{
public:
    enum Flag : uint32
    {
        // The renderer applies each node's light-map offset and scale.
        kFlagLightMapTransform = 0x02,
        kFlagReceiveDynamicShadows = 0x04,
        kFlagCastDynamicShadows = 0x08,
        // The renderer lights the nodes with the scene's dynamic lights.
        kFlagDynamicLighting = 0x10,
        // The physics builds static collision geometry for the chunks.
        kFlagCollisionGeometry = 0x20,
        // Geometry maps are saved with normals on their border only.
        kFlagBorderNormalsOnly = 0x40,
        // Resource searches leave out the node texture names.
        kFlagSkipNodeTextures = 0x80,
    };

    // A stored editing record: nothing here applies it to the geometry.
    struct GeometryModifier
    {
        uint8 iOption;
        uint8 iType;
        uint8 iOperatorType;
        float fAmount;
        float fSoftness;
        float fHeightMin;
        float fHeightMax;
        float fDotMin;
        float fDotMax;
        float aParameters[8];
        // One reference each.
        Resource* aResources[2];
        TerrainAffectedChunks oAffectedChunks;

        GeometryModifier();
        ~GeometryModifier();
    };

    Terrain();
    ~Terrain();

    //--------------------------------------------------------------------------
    // Lifecycle and settings
    //--------------------------------------------------------------------------
    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    uint32 GetFlags() const { return iFlags; }
    void SetFlags(uint32 i) { iFlags = i; }
    // Also the chunk tree's.
    void SetNodeScreenSizeThreshold(float f);
    float GetNodeScreenSizeThreshold() const { return fNodeScreenSizeThreshold; }
    // Quads along each side of every node mesh.
    void SetChunkSize(uint8 i) { iChunkSize = i; }
    uint8 GetChunkSize() const { return iChunkSize; }
    void SetChunkTextureSize(uint16 i) { iChunkTextureSize = i; }
    uint16 GetChunkTextureSize() const { return iChunkTextureSize; }
    void SetTextureFilteringMode(uint8 i) { iTextureFilteringMode = i; }
    uint8 GetTextureFilteringMode() const { return iTextureFilteringMode; }
    void SetMaterialEmissive(const GFXColor& c) { cMaterialEmissive = c; }
    void SetMaterialAmbient(const GFXColor& c) { cMaterialAmbient = c; }
    void SetMaterialDiffuse(const GFXColor& c) { cMaterialDiffuse = c; }
    void SetMaterialSpecular(const GFXColor& c) { cMaterialSpecular = c; }
    const GFXColor& GetMaterialEmissive() const { return cMaterialEmissive; }
    const GFXColor& GetMaterialAmbient() const { return cMaterialAmbient; }
    const GFXColor& GetMaterialDiffuse() const { return cMaterialDiffuse; }
    const GFXColor& GetMaterialSpecular() const { return cMaterialSpecular; }
    // A non-empty address gets a final '/'.
    void SetDatasURL(const String& sURL);
    const String& GetDatasURL() const { return sDatasURL; }
    float GetLoadingProgress() const { return oChunkTree.GetLoadingProgress(); }

    const Box& GetBoundingBox() const { return oBoundingBox; }
    uint16 GetChunkCountX() const { return iChunkCountX; }
    uint16 GetChunkCountZ() const { return iChunkCountZ; }
    TerrainChunkTree& GetChunkTree() { return oChunkTree; }
    const TerrainChunkTree& GetChunkTree() const { return oChunkTree; }

    // This terrain made a copy of the source: grid, settings, modifiers,
    // layers and chunks (with objects of their own), then the chunk tree.
    void Copy(const Terrain& oSource);

    //--------------------------------------------------------------------------
    // Chunks. Operations on an index past the count do nothing.
    //--------------------------------------------------------------------------
    // Appends a chunk: flags 0, the box -16..16 on each axis and a new
    // object with a shape and a collider. False, with iIndex 0xFFFFFFFF, when
    // the list cannot grow.
    bool AddChunk(uint32& iIndex);
    // Later chunks move down one index; nothing else is adjusted.
    void RemoveChunkAt(uint32 i);
    void RemoveAllChunks();
    uint32 GetChunkCount() const { return aChunks.GetCount(); }
    // Null past the count.
    TerrainChunk* GetChunkAt(uint32 i) { return i < aChunks.GetCount() ? &aChunks[i] : nullptr; }
    const TerrainChunk* GetChunkAt(uint32 i) const { return i < aChunks.GetCount() ? &aChunks[i] : nullptr; }

    // In global space.
    void SetChunkPositionAt(uint32 i, const Vector3& v);
    void SetChunkBoundingBoxAt(uint32 i, const Box& o);
    void SetChunkMeshAt(uint32 i, GFXMesh* pMesh);
    void SetChunkAlbedoMapNameAt(uint32 i, const String& s);
    void SetChunkNormalMapNameAt(uint32 i, const String& s);
    void SetChunkLightMapNameAt(uint32 i, const String& s);
    void SetChunkGeometryModifiedFlagAt(uint32 i, bool b);
    void SetChunkAlbedoMapModifiedFlagAt(uint32 i, bool b);
    void SetChunkNormalMapModifiedFlagAt(uint32 i, bool b);
    void SetChunkLightMapModifiedFlagAt(uint32 i, bool b);
    bool AddChunkVegetationAnchor(uint32 i, uint32 iLayer, const Vector3& vPosition, const Vector3& vXAxis,
                                  const Vector3& vYAxis, const Vector3& vZAxis, float fScale,
                                  const GFXColor& cColor);
    void ClearChunkVegetationAnchorList(uint32 i, uint32 iLayer);

    //--------------------------------------------------------------------------
    // Grid
    //--------------------------------------------------------------------------
    // The box and the grid counts from the chunk boxes; an edge counts as a
    // new column or row only when it lies beyond the box by more than 0.5.
    void ComputeBoundingBox();
    // The chunk's height range from its map; the terrain box follows when
    // the chunk held or now passes one of its limits.
    void UpdateChunkBoundingBoxAt(uint32 i);
    void RebuildChunkTree();
    // Each border sample of the chunk and its neighbour's take the mean
    // height and normal. Only maps of the same size are paired.
    void UnifyChunkBorders(uint32 i);
    void UnifyChunksBorders();

    bool GetChunkNAdjacentChunk(uint32 i, uint32& iOut) const;
    bool GetChunkSAdjacentChunk(uint32 i, uint32& iOut) const;
    bool GetChunkEAdjacentChunk(uint32 i, uint32& iOut) const;
    bool GetChunkWAdjacentChunk(uint32 i, uint32& iOut) const;
    bool GetChunkNEAdjacentChunk(uint32 i, uint32& iOut) const;
    bool GetChunkSEAdjacentChunk(uint32 i, uint32& iOut) const;
    bool GetChunkNWAdjacentChunk(uint32 i, uint32& iOut) const;
    bool GetChunkSWAdjacentChunk(uint32 i, uint32& iOut) const;

    //--------------------------------------------------------------------------
    // Queries. Outside the terrain box the answer is false and the outputs
    // are untouched.
    //--------------------------------------------------------------------------
    bool GetContainingChunk(uint32& iOut, const Vector3& vPoint, bool bIgnoreHeight) const;
    // By the chunk objects' positions; false without chunks.
    bool GetNearestChunk(uint32& iOut, const Vector3& vPoint) const;
    // Bilinear between the chunk's samples. Also false where no chunk holds
    // the point's grid cell.
    bool GetHeight(float x, float z, float& fHeight) const;
    bool GetNormal(float x, float z, Vector3& vNormal) const;
    // Called from the particle updater thread as well.
    bool GetHeightAndNormal(float x, float z, float& fHeight, Vector3& vNormal) const;
    // count points round the centre on the terrain (at the centre's height
    // where there is none), appended. False for fewer than 3 points.
    bool SearchActiveNodeProjectedCirclePoints(const Vector3& vCenter, float fRadius, uint32 iCount,
                                               Array<Vector3>& aPoints) const;
    // Over the meshes of the active nodes; the nearest hit's squared
    // distance so far goes to pDistance, and a near-vertical ray stops at its
    // first hit node.
    bool SearchNearestActiveNodeIntersection(const Ray3& oRay, float* pDistance) const;

    //--------------------------------------------------------------------------
    // Layers and modifiers: the adds and removals. Removing a layer moves the
    // chunks' table keys of the later layers down with it.
    //--------------------------------------------------------------------------
    bool AddMaterialLayer(uint32& iIndex);
    void RemoveMaterialLayerAt(uint32 i);
    void RemoveAllMaterialLayers();
    uint32 GetMaterialLayerCount() const { return aMaterialLayers.GetCount(); }
    TerrainMaterialLayer* GetMaterialLayerAt(uint32 i)
    {
        return i < aMaterialLayers.GetCount() ? &aMaterialLayers[i] : nullptr;
    }
    bool AddVegetationLayer(uint32& iIndex);
    void RemoveVegetationLayerAt(uint32 i);
    void RemoveAllVegetationLayers();
    uint32 GetVegetationLayerCount() const { return aVegetationLayers.GetCount(); }
    TerrainVegetationLayer* GetVegetationLayerAt(uint32 i)
    {
        return i < aVegetationLayers.GetCount() ? &aVegetationLayers[i] : nullptr;
    }
    bool AddRoadLayer(uint32& iIndex);
    void RemoveAllRoadLayers();
    uint32 GetRoadLayerCount() const { return aRoadLayers.GetCount(); }
    TerrainRoadLayer* GetRoadLayerAt(uint32 i)
    {
        return i < aRoadLayers.GetCount() ? &aRoadLayers[i] : nullptr;
    }

    bool AddGeometryModifier(uint32& iIndex);
    // Releases the modifier's resources.
    void RemoveGeometryModifierAt(uint32 i);
    void RemoveAllGeometryModifiers();
    uint32 GetGeometryModifierCount() const { return aGeometryModifiers.GetCount(); }
    GeometryModifier* GetGeometryModifierAt(uint32 i)
    {
        return i < aGeometryModifiers.GetCount() ? &aGeometryModifiers[i] : nullptr;
    }
    const GeometryModifier* GetGeometryModifierAt(uint32 i) const
    {
        return i < aGeometryModifiers.GetCount() ? &aGeometryModifiers[i] : nullptr;
    }
    // The current one released, the new one given one more reference.
    void SetGeometryModifierResourceAt(uint32 i, uint8 iSlot, Resource* p);

    //--------------------------------------------------------------------------
    // Editing: swaps, chunk influences, layer and modifier fields, affected
    // chunks, road curves, the road search and the brush quad. An index out
    // of range does nothing (and answers false where there is an answer).
    //--------------------------------------------------------------------------
    // How a material layer combines with those below it: read by the tools
    // that bake the terrain's textures; any value is stored.
    typedef uint8 Operator;

    // The two records change places; the chunks' material tables stay as
    // they are.
    void SwapMaterialLayers(uint32 a, uint32 b);
    // The layer's key into the chunk's table and the chunk (with an empty
    // mask) into the layer's affected chunks. False when an index is out of
    // range or the chunk's table holds the layer already.
    bool AddChunkMaterialLayerInfluence(uint32 iChunk, uint32 iLayer);
    void RemoveChunkMaterialLayerInfluence(uint32 iChunk, uint32 iLayer);
    void SetMaterialLayerNameAt(uint32 i, const String& s);
    void SetMaterialLayerAlbedoMapNameAt(uint32 i, const String& s);
    void SetMaterialLayerNormalMapNameAt(uint32 i, const String& s);
    void SetMaterialLayerOperatorAt(uint32 i, Operator e);
    void SetMaterialLayerColorAt(uint32 i, const GFXColor& c);
    void SetMaterialLayerUVOffsetAt(uint32 i, const Vector2& v);
    void SetMaterialLayerUVScaleAt(uint32 i, const Vector2& v);
    void SetMaterialLayerRelaxingIterationsAt(uint32 i, uint16 n);
    void SetMaterialLayerSoftnessAt(uint32 i, float f);
    void SetMaterialLayerHeightRangeAt(uint32 i, float a, float b, float c, float d);
    void SetMaterialLayerSlopeRangeAt(uint32 i, float a, float b, float c, float d);
    void SetMaterialLayerUseTerrainUVSpaceAt(uint32 i, bool b);
    void SetMaterialLayerDisappearUnderRoadsAt(uint32 i, bool b);

    // The chunks' anchors change keys with the layers, and both layers'
    // frame instances are emptied.
    void SwapVegetationLayers(uint32 a, uint32 b);
    // As for material layers; the chunk's new entry has no anchor.
    bool AddChunkVegetationLayerInfluence(uint32 iChunk, uint32 iLayer);
    // The chunk's entry goes with its anchors.
    void RemoveChunkVegetationLayerInfluence(uint32 iChunk, uint32 iLayer);
    void SetVegetationLayerTypeAt(uint32 i, uint8 iType);
    void SetVegetationLayerGrassTextureFilteringModeAt(uint32 i, uint8 iMode);
    // The layer holds one reference; the same pointer again changes nothing.
    void SetVegetationLayerGrassTextureAt(uint32 i, GFXTexture* p);
    void SetVegetationLayerMeshModelAt(uint32 i, ObjectModel* p);
    void SetVegetationLayerGrassColorAt(uint32 i, const GFXColor& c);
    void SetVegetationLayerGrassSizeAt(uint32 i, const Vector2& v);
    void SetVegetationLayerScaleRandomFactorAt(uint32 i, float f);
    void SetVegetationLayerGrassViewDistanceAt(uint32 i, float f);
    void SetVegetationLayerGrassAlphaRefAt(uint32 i, float f);
    void SetVegetationLayerGrassDensityAt(uint32 i, float f);
    void SetVegetationLayerGrassSlopeInfluenceAt(uint32 i, float f);
    void SetVegetationLayerGrassWindAmplitudeAt(uint32 i, float f);
    void SetVegetationLayerGrassWindSpeedAt(uint32 i, float f);
    void SetVegetationLayerGrassAlbedoMapMixAt(uint32 i, float f);
    void SetVegetationLayerGrassLightMapMixAt(uint32 i, float f);
    void SetVegetationLayerGrassSlopeRangeAt(uint32 i, float a, float b, float c, float d);
    void SetVegetationLayerGrassHeightRangeAt(uint32 i, float a, float b, float c, float d);

    void RemoveRoadLayerAt(uint32 i);
    void SwapRoadLayers(uint32 a, uint32 b);
    void SetRoadLayerNameAt(uint32 i, const String& s);
    void SetRoadLayerInnerWidthAt(uint32 i, float f);
    void SetRoadLayerOuterWidthAt(uint32 i, float f);
    // Appends a Catmull-Rom curve. False, with iCurve 0xFFFFFFFF, when the
    // layer is out of range or its curves cannot grow.
    bool AddRoadLayerCurveAt(uint32 iLayer, uint32& iCurve);
    // The curve goes with its points; the later curves move down one.
    void RemoveRoadLayerCurveAt(uint32 iLayer, uint32 iCurve);
    // False when the curve is out of range or cannot grow.
    bool AddRoadLayerCurvePointAt(uint32 iLayer, uint32 iCurve, const Vector3& v);
    void SetRoadLayerCurvePointAt(uint32 iLayer, uint32 iCurve, uint32 iPoint, const Vector3& v);
    void RemoveRoadLayerCurvePointAt(uint32 iLayer, uint32 iCurve, uint32 iPoint);
    // The point of the visible roads' curves nearest to the position, by a
    // coarse walk along each curve's arc length then passes that halve the
    // step round the best point until it is below the precision (in arc
    // length units). Ignoring height measures in the horizontal plane. False,
    // with the indices 0xFFFFFFFF and the point at the largest float, when
    // no curve of two points or more is found or the precision is not above
    // 0.
    bool FindClosestRoad(const Vector3& vPosition, uint32& iLayer, uint32& iCurve, Vector3& vPoint,
                         float fPrecision, bool bIgnoreHeight);

    void SetGeometryModifierTypeAt(uint32 i, uint8 iType);
    void SetGeometryModifierOperatorTypeAt(uint32 i, uint8 iType);
    void SetGeometryModifierAmountAt(uint32 i, float f);
    void SetGeometryModifierSoftnessAt(uint32 i, float f);
    void SetGeometryModifierHeightMinAt(uint32 i, float f);
    void SetGeometryModifierHeightMaxAt(uint32 i, float f);
    void SetGeometryModifierDotMinAt(uint32 i, float f);
    void SetGeometryModifierDotMaxAt(uint32 i, float f);
    // Parameter 0..7.
    void SetGeometryModifierParameterAt(uint32 i, uint8 iParameter, float f);
    // Appends the chunk with an empty mask; false when it is listed already.
    bool AddGeometryModifierAffectedChunkAt(uint32 i, uint32 iChunk);
    // The chunk and its mask.
    void RemoveGeometryModifierAffectedChunkAt(uint32 i, uint32 iChunk);
    void RemoveGeometryModifierAllAffectedChunksAt(uint32 i);

    // The brush quad at the position (its first component along z, its
    // second along x) on the y = 0 plane, size x along z and size y along
    // x, texture coordinates -1..1; four vertices replace the array's. The
    // float is not read. False when the array cannot grow.
    bool ComputeSplatVertices(const Vector2& vPosition, const Vector2& vSize, float fUnused,
                              Array<GFXVertexV1N1T2>& aVertices);

    //--------------------------------------------------------------------------
    // Resources
    //--------------------------------------------------------------------------
    bool SearchReferencedResources(Resource::Type eType, Array<ResourceRef>& aRefs, bool bOnlyModified,
                                   bool bSkipModifiersAndMaterials) const;
    bool SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels) const;

    // Waits until the particle updater thread has no job in flight: called
    // before anything it reads is rewritten.
    static void FlushParticleUpdater();

    //--------------------------------------------------------------------------
    // Per frame: the chunks seen from the camera and the vegetation instances
    // to draw (TerrainUpdate.cpp)
    //--------------------------------------------------------------------------
    // A chunk that passed this frame's culling.
    struct SortedChunk
    {
        // Squared distance between the chunk's position and the camera.
        float fDistance;
        // 2 when the chunk box lies wholly inside the view frustum, else 0.
        uint32 iInside;
        uint32 iChunk;
    };

    // Lets the chunk tree choose its nodes for the camera, then refills every
    // vegetation layer's frame instances: the chunks seen from the camera's
    // sector and touching its frustum, farthest first, and in each the
    // anchors within the layer's view distance, farthest first, their alpha
    // fading out between d / sqrt(2) and d. Without vegetation layers only
    // the tree is updated. Nothing for a null camera.
    void Update(Object* pCamera);
    // qsort comparison of two SortedChunk: the greater distance first.
    static int ChunkSortFunc(const void* pA, const void* pB);
    // The chunks of the last update that had vegetation layers, farthest
    // first.
    const Array<SortedChunk, TerrainGrid::kMemoryCategory>& GetSortedChunks() const { return aSortedChunks; }

    //--------------------------------------------------------------------------
    // File: the terrain's data inside the scene file's terrain section. A
    // version byte (37 is written), then six sections (chunks, geometry
    // modifiers, materials, vegetation, roads, chunk tree) and the flags;
    // older versions lack some items (TerrainFile.cpp lists them).
    //--------------------------------------------------------------------------
    // False, with a logged error and nothing written, when a count does not
    // fit its 16-bit field.
    bool Save(File& oFile);
    // Into a fresh terrain. A sub-section that cannot be opened is skipped
    // and a damaged record ends its section; the tree is rebuilt from the
    // chunks when the file has none or its tree does not hold together. True.
    bool Load(File& oFile);
    // Each opens its section, writes or reads it, and closes it; a loader
    // answers false, reading nothing, when its section cannot be opened or
    // its count does not fit the section.
    bool SaveChunks(File& oFile);
    bool LoadChunks(File& oFile, uint8 iVersion);
    bool SaveGeometryModifiers(File& oFile);
    bool LoadGeometryModifiers(File& oFile, uint8 iVersion);
    bool SaveTerrainMaterialLayers(File& oFile);
    bool LoadTerrainMaterialLayers(File& oFile, uint8 iVersion);
    bool SaveTerrainVegetationLayers(File& oFile);
    bool LoadTerrainVegetationLayers(File& oFile, uint8 iVersion);
    bool SaveTerrainRoadLayers(File& oFile);
    bool LoadTerrainRoadLayers(File& oFile, uint8 iVersion);
    bool SaveChunkTree(File& oFile);
    bool LoadChunkTree(File& oFile, uint8 iVersion);

private:
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    void AskTreeToUpdateModificationFlags();
    template <typename Layers, typename TableOf, typename MoveDown>
    void RemoveLayerKeys(const Layers& aLayers, uint32 i, const TableOf& fTableOf, const MoveDown& fMoveDown);
    bool StepNeighbour(uint32 i, int32 iStep, bool bNeedsNotLastColumn, bool bNeedsNotFirstColumn,
                       uint32& iOut) const;

    Array<TerrainChunk, TerrainGrid::kMemoryCategory> aChunks;
    Array<GeometryModifier, TerrainGrid::kMemoryCategory> aGeometryModifiers;
    Array<TerrainVegetationLayer, TerrainGrid::kMemoryCategory> aVegetationLayers;
    Array<TerrainRoadLayer, TerrainGrid::kMemoryCategory> aRoadLayers;
    Array<TerrainMaterialLayer, TerrainGrid::kMemoryCategory> aMaterialLayers;
    GFXColor cMaterialEmissive;
    GFXColor cMaterialAmbient;
    GFXColor cMaterialDiffuse;
    GFXColor cMaterialSpecular;
    Box oBoundingBox;
    uint16 iChunkCountX;
    uint16 iChunkCountZ;
    uint8 iChunkSize;
    uint8 iTextureFilteringMode;
    uint16 iChunkTextureSize;
    uint32 iFlags;
    float fNodeScreenSizeThreshold;
    Scene* pScene;
    TerrainChunkTree oChunkTree;
    String sDatasURL;

    // Per frame: emptied and refilled by Update, never freed between frames.
    void SortVisibleChunks(const Vector3& vCamera, const Frustum& oFrustum);
    void FillVegetationInstances(const Vector3& vCamera, const Frustum& oFrustum);
    Array<SortedChunk, TerrainGrid::kMemoryCategory> aSortedChunks;
};

} // namespace EngineCore
} // namespace Torvane
