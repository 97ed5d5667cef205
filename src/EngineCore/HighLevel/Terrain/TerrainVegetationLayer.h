//------------------------------------------------------------------------------
// A vegetation layer of the terrain: grass billboards (type 0, drawn with the
// grass texture) or instances of a mesh model (type 1) on the chunks it
// affects. The placed instances live in the chunks (TerrainChunk's anchors);
// every frame the terrain fills the layer's frame instances, which the
// renderer draws, at most the maximum count of them, taking the last ones.
//
// Record (newest form; the first version of each item in brackets):
//   uint8 type, uint8 flags, GFXColor grass colour, Vector2 grass size,
//   floats view distance, alpha reference, density, slope range 1-2 [2],
//   slope range 3-4 [21], slope influence [37], 4 floats height range [29],
//   wind amplitude and speed [3], albedo and light map mixes [20], scale
//   random factor [33]; String resource name (types 0 and 1 only); affected
//   chunks (masks [27]); String name [36].
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainAffectedChunks.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXTexture;
class ObjectModel;

class TerrainVegetationLayer
{
public:
    enum Type : uint8
    {
        kTypeGrass = 0,
        kTypeMesh = 1,
    };

    enum Flag : uint8
    {
        kFlagHidden = 0x02,
        kFlagDrawnInReflections = 0x04,
        kFlagDrawnInRefractions = 0x08,
    };

    TerrainVegetationLayer();
    ~TerrainVegetationLayer();

    // The settings, the texture (type 0) or model (type 1) shared with one
    // more reference, and the affected chunks; the filtering mode, the
    // maximum drawn instances and the frame instances stay this layer's.
    void Copy(const TerrainVegetationLayer& oSource);
    // The newest form; true.
    bool Save(File& oFile);
    // The items of the version; the others keep their values. The resource
    // name resolves under the kernel's current pack name; one that does not
    // resolve leaves the layer without texture or model. False, with a
    // logged error, when the affected chunks do not fit the record.
    bool Load(File& oFile, uint8 iVersion);

    uint8 GetType() const { return iType; }
    void SetType(uint8 i) { iType = i; }
    uint8 GetFlags() const { return iFlags; }
    void SetFlags(uint8 i) { iFlags = i; }
    uint8 GetGrassTextureFilteringMode() const { return iGrassTextureFilteringMode; }
    void SetGrassTextureFilteringMode(uint8 i) { iGrassTextureFilteringMode = i; }
    GFXTexture* GetGrassTexture() const { return pGrassTexture; }
    // Takes a reference of its own and gives back the former one's.
    void SetGrassTexture(GFXTexture* p);
    ObjectModel* GetMeshModel() const { return pMeshModel; }
    void SetMeshModel(ObjectModel* p);
    const GFXColor& GetGrassColor() const { return cGrassColor; }
    void SetGrassColor(const GFXColor& c) { cGrassColor = c; }
    const Vector2& GetGrassSize() const { return vGrassSize; }
    void SetGrassSize(const Vector2& v) { vGrassSize = v; }
    float GetScaleRandomFactor() const { return fScaleRandomFactor; }
    void SetScaleRandomFactor(float f) { fScaleRandomFactor = f; }
    float GetGrassViewDistance() const { return fGrassViewDistance; }
    void SetGrassViewDistance(float f) { fGrassViewDistance = f; }
    float GetGrassAlphaRef() const { return fGrassAlphaRef; }
    void SetGrassAlphaRef(float f) { fGrassAlphaRef = f; }
    float GetGrassDensity() const { return fGrassDensity; }
    void SetGrassDensity(float f) { fGrassDensity = f; }
    const float* GetGrassSlopeRange() const { return aGrassSlopeRange; }
    void SetGrassSlopeRange(float a, float b, float c, float d)
    {
        SetTerrainLayerRange(aGrassSlopeRange, a, b, c, d);
    }
    float GetGrassSlopeInfluence() const { return fGrassSlopeInfluence; }
    void SetGrassSlopeInfluence(float f) { fGrassSlopeInfluence = f; }
    float GetGrassWindAmplitude() const { return fGrassWindAmplitude; }
    void SetGrassWindAmplitude(float f) { fGrassWindAmplitude = f; }
    float GetGrassWindSpeed() const { return fGrassWindSpeed; }
    void SetGrassWindSpeed(float f) { fGrassWindSpeed = f; }
    TerrainAffectedChunks& GetAffectedChunks() { return oAffectedChunks; }
    const TerrainAffectedChunks& GetAffectedChunks() const { return oAffectedChunks; }
    float GetGrassAlbedoMapMix() const { return fGrassAlbedoMapMix; }
    void SetGrassAlbedoMapMix(float f) { fGrassAlbedoMapMix = f; }
    float GetGrassLightMapMix() const { return fGrassLightMapMix; }
    void SetGrassLightMapMix(float f) { fGrassLightMapMix = f; }
    const float* GetGrassHeightRange() const { return aGrassHeightRange; }
    void SetGrassHeightRange(float a, float b, float c, float d)
    {
        SetTerrainLayerRange(aGrassHeightRange, a, b, c, d);
    }
    uint32 GetMaxDrawnInstances() const { return iMaxDrawnInstances; }
    void SetMaxDrawnInstances(uint32 i) { iMaxDrawnInstances = i; }
    Array<GFXEntityAnchor>& GetFrameInstances() { return aFrameInstances; }
    const Array<GFXEntityAnchor>& GetFrameInstances() const { return aFrameInstances; }
    const String& GetName() const { return sName; }
    void SetName(const String& s) { sName = s; }

private:
    TerrainVegetationLayer(const TerrainVegetationLayer&) = delete;
    TerrainVegetationLayer& operator=(const TerrainVegetationLayer&) = delete;

    // The name of the texture (type 0) or model (type 1); empty without one.
    String GetResourceName() const;
    void ResolveResource(const String& sStoredName);

    uint8 iType;
    uint8 iFlags;
    uint8 iGrassTextureFilteringMode;
    GFXTexture* pGrassTexture;
    ObjectModel* pMeshModel;
    GFXColor cGrassColor;
    Vector2 vGrassSize;
    float fScaleRandomFactor;
    float fGrassViewDistance;
    float fGrassAlphaRef;
    float fGrassDensity;
    float aGrassSlopeRange[4];
    float fGrassSlopeInfluence;
    float fGrassWindAmplitude;
    float fGrassWindSpeed;
    TerrainAffectedChunks oAffectedChunks;
    float fGrassAlbedoMapMix;
    float fGrassLightMapMix;
    float aGrassHeightRange[4];
    uint32 iMaxDrawnInstances;
    Array<GFXEntityAnchor> aFrameInstances;
    String sName;
};

} // namespace EngineCore
} // namespace Torvane
