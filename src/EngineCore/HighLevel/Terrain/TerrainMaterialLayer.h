//------------------------------------------------------------------------------
// A texture layer of the terrain: albedo and normal map names, colour, UV
// mapping and the height and slope ranges it covers, on the chunks it
// affects, with one mask map per affected chunk. The terrain keeps its
// material layers by value and addresses them by index; a tool that bakes
// the terrain's textures reads them, this program only stores them.
//
// Record (newest form; the first version of each item in brackets):
//   uint8 value, uint8 operator [6], uint8 flags, String albedo map name,
//   String normal map name, Vector2 UV offset, Vector2 UV scale,
//   (three uint32 skipped up to version 3), 3 floats slope range [7],
//   float fourth slope value [8], 4 floats height range [24], float softness
//   [24], uint16 relaxing iterations [25], affected chunks (masks [28]),
//   String name [15], GFXColor colour [16].
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainAffectedChunks.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Resource;

class TerrainMaterialLayer
{
public:
    enum Flag : uint8
    {
        kFlagUseTerrainUVSpace = 0x04,
        kFlagDisappearUnderRoads = 0x08,
    };

    TerrainMaterialLayer();
    ~TerrainMaterialLayer();

    // Every field but the two texture references.
    void Copy(const TerrainMaterialLayer& oSource);
    // The newest form; true.
    bool Save(File& oFile);
    // The items of the version; the others keep their values. False, with a
    // logged error, when the affected chunks do not fit the record (the
    // items after them are then not read).
    bool Load(File& oFile, uint8 iVersion);

    uint8 GetValue() const { return iValue; }
    void SetValue(uint8 i) { iValue = i; }
    uint8 GetFlags() const { return iFlags; }
    void SetFlags(uint8 i) { iFlags = i; }
    uint8 GetOperator() const { return iOperator; }
    void SetOperator(uint8 i) { iOperator = i; }
    const String& GetAlbedoMapName() const { return sAlbedoMapName; }
    void SetAlbedoMapName(const String& s) { sAlbedoMapName = s; }
    const String& GetNormalMapName() const { return sNormalMapName; }
    void SetNormalMapName(const String& s) { sNormalMapName = s; }
    const GFXColor& GetColor() const { return cColor; }
    void SetColor(const GFXColor& c) { cColor = c; }
    const Vector2& GetUVOffset() const { return vUVOffset; }
    void SetUVOffset(const Vector2& v) { vUVOffset = v; }
    const Vector2& GetUVScale() const { return vUVScale; }
    void SetUVScale(const Vector2& v) { vUVScale = v; }
    float GetSoftness() const { return fSoftness; }
    void SetSoftness(float f) { fSoftness = f; }
    // Four values, kept in the order given.
    const float* GetHeightRange() const { return aHeightRange; }
    void SetHeightRange(float a, float b, float c, float d)
    {
        SetTerrainLayerRange(aHeightRange, a, b, c, d);
    }
    const float* GetSlopeRange() const { return aSlopeRange; }
    void SetSlopeRange(float a, float b, float c, float d) { SetTerrainLayerRange(aSlopeRange, a, b, c, d); }
    uint16 GetRelaxingIterations() const { return iRelaxingIterations; }
    void SetRelaxingIterations(uint16 i) { iRelaxingIterations = i; }
    TerrainAffectedChunks& GetAffectedChunks() { return oAffectedChunks; }
    const TerrainAffectedChunks& GetAffectedChunks() const { return oAffectedChunks; }
    const String& GetName() const { return sName; }
    void SetName(const String& s) { sName = s; }

private:
    TerrainMaterialLayer(const TerrainMaterialLayer&) = delete;
    TerrainMaterialLayer& operator=(const TerrainMaterialLayer&) = delete;

    uint8 iValue;
    uint8 iFlags;
    uint8 iOperator;
    String sAlbedoMapName;
    String sNormalMapName;
    // Released with the layer; nothing here sets them.
    Resource* aTextures[2];
    GFXColor cColor;
    Vector2 vUVOffset;
    Vector2 vUVScale;
    float fSoftness;
    float aHeightRange[4];
    float aSlopeRange[4];
    uint16 iRelaxingIterations;
    TerrainAffectedChunks oAffectedChunks;
    String sName;
};

} // namespace EngineCore
} // namespace Torvane
