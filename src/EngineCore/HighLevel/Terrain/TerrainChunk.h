//------------------------------------------------------------------------------
// One square cell of the terrain grid: its flags, box, scene object (a shape
// and collider whose global translation is the chunk's position), height and
// normal grid, baked texture names, and the two influence tables: the
// vegetation layers placed on the chunk, with their placed instances (the
// anchors), and the material layers that touch it. The terrain keeps its
// chunks by value and addresses them by index.
//
// Anchors are small: the orientation packed into nine signed bytes (127 x
// each axis component) and the scale (0..1 as 0..255) in the colour's alpha
// byte. Each vegetation entry keeps its anchors sorted farthest first from
// the camera that last sorted them, and sorts again only when the camera has
// moved enough.
//
// Record (the first version of an item in brackets): uint32 flags, Vector3
// position, Vector3 box min, Vector3 box max, geometry map record, String
// albedo texture name, String normal texture name, String light texture
// name [18], uint32 entry count, per entry (uint32 layer index, uint32 anchor
// count, anchors). Anchor: Vector3 position, 9 x int8 axes (X, Y, Z), then
// GFXColor with the scale as alpha [30], or before that a uint8 scale and a
// GFXColor whose alpha the scale replaces.
//
// Index:
//   flags, names, object    Set...Modified, Set...TextureName, SetObject, SetMesh
//   anchors                 AddVegetationAnchor, ClearVegetationAnchorList
//   record and copy         Save, Load, Copy
//   sorting                 UpdateVegetationLayer, VegetationAnchorSortFunc
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainGrid.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXMesh;
class Object;

class TerrainChunk
{
public:
    enum Flag : uint32
    {
        kFlagGeometryModified = 0x02,
        kFlagAlbedoMapModified = 0x04,
        kFlagNormalMapModified = 0x08,
        kFlagLightMapModified = 0x10,
    };
    static const uint32 kModifiedFlags =
        kFlagGeometryModified | kFlagAlbedoMapModified | kFlagNormalMapModified | kFlagLightMapModified;

    // One placed vegetation instance.
    struct EntityAnchor
    {
        // Relative to the chunk's position.
        Vector3 vPosition;
        // X axis x, y, z, Y axis x, y, z, Z axis x, y, z, each 127 x the
        // component.
        int8 aAxes[9];
        // The alpha byte holds the scale, 0..255 for 0..1.
        GFXColor cColor;
        // Squared distance from the camera of the last sort.
        float fSortDistance;
    };

    struct VegetationInfos
    {
        Vector3 vLastSortCamera;
        Array<EntityAnchor, TerrainGrid::kMemoryCategory> aAnchors;
    };

    // The material table is a set of layer indices: its entries hold nothing.
    struct MaterialInfos
    {
    };

    typedef IntegerHashTable<VegetationInfos, TerrainGrid::kMemoryCategory> VegetationTable;
    typedef IntegerHashTable<MaterialInfos, TerrainGrid::kMemoryCategory> MaterialTable;

    TerrainChunk();
    ~TerrainChunk();

    //--------------------------------------------------------------------------
    // Flags, box, names, object
    //--------------------------------------------------------------------------
    uint32 GetFlags() const { return iFlags; }
    void SetGeometryModified(bool b) { SetFlag(kFlagGeometryModified, b); }
    void SetAlbedoMapModified(bool b) { SetFlag(kFlagAlbedoMapModified, b); }
    void SetNormalMapModified(bool b) { SetFlag(kFlagNormalMapModified, b); }
    void SetLightMapModified(bool b) { SetFlag(kFlagLightMapModified, b); }

    const Box& GetBoundingBox() const { return oBoundingBox; }
    void SetBoundingBox(const Box& o) { oBoundingBox = o; }

    const String& GetAlbedoTextureName() const { return sAlbedoTextureName; }
    void SetAlbedoTextureName(const String& s) { sAlbedoTextureName = s; }
    const String& GetNormalTextureName() const { return sNormalTextureName; }
    void SetNormalTextureName(const String& s) { sNormalTextureName = s; }
    const String& GetLightTextureName() const { return sLightTextureName; }
    void SetLightTextureName(const String& s) { sLightTextureName = s; }

    TerrainGeometryMap& GetGeometryMap() { return oGeometryMap; }
    const TerrainGeometryMap& GetGeometryMap() const { return oGeometryMap; }

    Object* GetObject() const { return pObject; }
    // The chunk takes over the reference given with the object and releases
    // the former object.
    void SetObject(Object* p);
    // Gives the object's shape a mesh instance on the mesh, with a material
    // of its own that casts and receives dynamic shadows. Nothing more when
    // the instance cannot be made.
    void SetMesh(GFXMesh* pMesh);

    //--------------------------------------------------------------------------
    // Influence tables and anchors
    //--------------------------------------------------------------------------
    // Key: vegetation layer index. The terrain adds and removes the entries
    // as layers come to the chunk and leave it.
    VegetationTable& GetVegetationTable() { return oVegetationTable; }
    const VegetationTable& GetVegetationTable() const { return oVegetationTable; }
    // Key: material layer index.
    MaterialTable& GetMaterialTable() { return oMaterialTable; }
    const MaterialTable& GetMaterialTable() const { return oMaterialTable; }

    // Appends an anchor to the layer's entry: axis components (expected in
    // -1..1) packed as 127 x each, the scale packed into the colour's alpha.
    // False when the chunk has no entry for the layer or the entry cannot
    // grow (the entry is then unchanged).
    bool AddVegetationAnchor(uint32 iLayer, const Vector3& vPosition, const Vector3& vXAxis,
                             const Vector3& vYAxis, const Vector3& vZAxis, float fScale,
                             const GFXColor& cColor);
    // Removes the anchors of the layer's entry and frees their storage.
    void ClearVegetationAnchorList(uint32 iLayer);
    // trunc(255 x scale), the scale taken in 0..1 (NaN as 0).
    static uint8 PackAnchorScale(float fScale);

    //--------------------------------------------------------------------------
    // Record and copy
    //--------------------------------------------------------------------------
    // The newest form, the entries in ascending layer order. True.
    bool Save(File& oFile);
    // Reads the record of the version. The four modified flags are cleared,
    // the position goes to the object, the vegetation table is replaced by
    // the record's entries. False, with a logged error, when a count does not
    // fit the bytes left or the geometry map does not load (the rest of the
    // record is then not read).
    bool Load(File& oFile, uint8 iVersion);
    // Everything but the object and the material table; the object (when
    // both chunks have one) moves to the source's position, and the anchors'
    // sort state starts over.
    void Copy(const TerrainChunk& oSource);

    //--------------------------------------------------------------------------
    // Sorting
    //--------------------------------------------------------------------------
    // Sorts the anchors of the entry at position iEntry of the vegetation
    // table farthest first from the camera, when the camera has moved enough
    // since the entry's last sort (always for a camera at the origin).
    void UpdateVegetationLayer(const Vector3& vCamera, uint32 iEntry);
    // qsort comparison of two EntityAnchor: the greater sort distance first.
    static int VegetationAnchorSortFunc(const void* pA, const void* pB);

private:
    TerrainChunk(const TerrainChunk&) = delete;
    TerrainChunk& operator=(const TerrainChunk&) = delete;

    void SetFlag(uint32 iFlag, bool b) { iFlags = b ? (iFlags | iFlag) : (iFlags & ~iFlag); }
    bool LoadVegetationEntries(File& oFile, uint8 iVersion);
    bool NeedsSort(const Vector3& vCamera, const Vector3& vLastCamera) const;

    uint32 iFlags;
    Box oBoundingBox;
    Object* pObject;
    TerrainGeometryMap oGeometryMap;
    String sAlbedoTextureName;
    String sNormalTextureName;
    String sLightTextureName;
    VegetationTable oVegetationTable;
    MaterialTable oMaterialTable;
};

} // namespace EngineCore
} // namespace Torvane
