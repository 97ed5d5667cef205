//------------------------------------------------------------------------------
// A road layer of the terrain: road centre lines as 3-D curves (every one a
// Catmull-Rom curve) with an inner and an outer width. The terrain's road
// search reads them; the map names, value byte, value float and index list
// are data for a tool that bakes the terrain, stored and copied here.
//
// Record (the first version of an item in brackets): String name, uint8
// value, uint8 flags, String first map name, String second map name, float
// value, GFXColor colour, floats inner and outer width [35], uint16 curve
// count, per curve (uint8 type, uint16 point count, Vector3 points), uint16
// index count, uint16 indices.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainGrid.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Resource;

class TerrainRoadLayer
{
public:
    enum Flag : uint8
    {
        // Terrain::FindClosestRoad passes the layer over.
        kFlagSkippedBySearch = 0x02,
    };

    TerrainRoadLayer();
    ~TerrainRoadLayer();

    // Everything but the two texture references, the curves in full.
    void Copy(const TerrainRoadLayer& oSource);
    // True.
    bool Save(File& oFile);
    // Curves come back as Catmull-Rom curves whatever type the record
    // names. False, with a logged error, when a count does not fit the
    // record (the items after it are then not read).
    bool Load(File& oFile, uint8 iVersion);

    const String& GetName() const { return sName; }
    void SetName(const String& s) { sName = s; }
    uint8 GetValue() const { return iValue; }
    void SetValue(uint8 i) { iValue = i; }
    uint8 GetFlags() const { return iFlags; }
    void SetFlags(uint8 i) { iFlags = i; }
    const String& GetFirstMapName() const { return sFirstMapName; }
    void SetFirstMapName(const String& s) { sFirstMapName = s; }
    const String& GetSecondMapName() const { return sSecondMapName; }
    void SetSecondMapName(const String& s) { sSecondMapName = s; }
    const GFXColor& GetColor() const { return cColor; }
    void SetColor(const GFXColor& c) { cColor = c; }
    float GetValueFloat() const { return fValue; }
    void SetValueFloat(float f) { fValue = f; }
    float GetInnerWidth() const { return fInnerWidth; }
    void SetInnerWidth(float f) { fInnerWidth = f; }
    float GetOuterWidth() const { return fOuterWidth; }
    void SetOuterWidth(float f) { fOuterWidth = f; }
    Array<Curve3, TerrainGrid::kMemoryCategory>& GetCurves() { return aCurves; }
    const Array<Curve3, TerrainGrid::kMemoryCategory>& GetCurves() const { return aCurves; }
    Array<uint32, TerrainGrid::kMemoryCategory>& GetIndices() { return aIndices; }
    const Array<uint32, TerrainGrid::kMemoryCategory>& GetIndices() const { return aIndices; }

private:
    TerrainRoadLayer(const TerrainRoadLayer&) = delete;
    TerrainRoadLayer& operator=(const TerrainRoadLayer&) = delete;

    bool LoadCurves(File& oFile);
    bool LoadIndices(File& oFile);

    uint8 iValue;
    uint8 iFlags;
    String sFirstMapName;
    String sSecondMapName;
    // Released with the layer; nothing here sets them.
    Resource* aTextures[2];
    GFXColor cColor;
    float fValue;
    float fInnerWidth;
    float fOuterWidth;
    Array<Curve3, TerrainGrid::kMemoryCategory> aCurves;
    Array<uint32, TerrainGrid::kMemoryCategory> aIndices;
    String sName;
};

} // namespace EngineCore
} // namespace Torvane
