//------------------------------------------------------------------------------
// Terrain vegetation layer: defaults, shared resources, copy and record.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

// Holds the settings of one terrain vegetation layer, shares its texture or model by reference
// count, and turns the layer into a file record and back. Both setters own the reference counting,
// so Copy, the resource lookup and the destructor all go through them. The type decides which
// resource is copied, saved or looked up, so it has to be set before any of these steps. Save and
// Load must walk the items in the same order, with Load skipping those that the record's version
// does not have.
TerrainVegetationLayer::TerrainVegetationLayer()
    : iType(kTypeGrass), iFlags(0), iGrassTextureFilteringMode(1), pGrassTexture(nullptr),
      pMeshModel(nullptr), cGrassColor(GFXColor::FromBytes(128, 128, 128, 255)), vGrassSize(1.0f, 1.0f),
      fScaleRandomFactor(0.7f), fGrassViewDistance(0.0f), fGrassAlphaRef(0.0f),
      fGrassDensity(0.5f), aGrassSlopeRange{0.0f, 1.0f, 0.0f, 0.0f}, fGrassSlopeInfluence(1.0f),
      fGrassWindAmplitude(0.2f), fGrassWindSpeed(1.0f), fGrassAlbedoMapMix(0.0f),
      fGrassLightMapMix(0.0f), aGrassHeightRange{-10000.0f, 10000.0f, 0.0f, 0.0f}, iMaxDrawnInstances(1000000)
{
}

TerrainVegetationLayer::~TerrainVegetationLayer()
{
    // Passing null makes the setters give back the references this layer holds, without taking new
    // ones.
    SetGrassTexture(nullptr);
    SetMeshModel(nullptr);
}

void TerrainVegetationLayer::SetGrassTexture(GFXTexture* p)
{
    // The new reference first: the old texture may be the same one.
    if (p) p->AddRef();
    if (pGrassTexture) pGrassTexture->Release();
    pGrassTexture = p;
}

void TerrainVegetationLayer::SetMeshModel(ObjectModel* p)
{
    // Same order as for the texture: if this layer held the last reference to the same model,
    // releasing first could destroy it before it is taken again.
    if (p) p->AddRef();
    if (pMeshModel) pMeshModel->Release();
    pMeshModel = p;
}

void TerrainVegetationLayer::Copy(const TerrainVegetationLayer& o)
{
    // Past this point a copy onto itself would hand memcpy overlapping ranges, which is undefined.
    if (&o == this) return;
    iType = o.iType;
    iFlags = o.iFlags;
    cGrassColor = o.cGrassColor;
    vGrassSize = o.vGrassSize;
    fGrassViewDistance = o.fGrassViewDistance;
    fGrassAlphaRef = o.fGrassAlphaRef;
    fGrassDensity = o.fGrassDensity;
    // sizeof sees a member array here, so all four floats are copied; on a pointer it would give
    // only the pointer's size.
    memcpy(aGrassSlopeRange, o.aGrassSlopeRange, sizeof aGrassSlopeRange);
    fGrassSlopeInfluence = o.fGrassSlopeInfluence;
    memcpy(aGrassHeightRange, o.aGrassHeightRange, sizeof aGrassHeightRange);
    fGrassWindAmplitude = o.fGrassWindAmplitude;
    fGrassWindSpeed = o.fGrassWindSpeed;
    fGrassAlbedoMapMix = o.fGrassAlbedoMapMix;
    fGrassLightMapMix = o.fGrassLightMapMix;
    fScaleRandomFactor = o.fScaleRandomFactor;
    sName = o.sName;
    // iType already holds the source's type, so this shares the resource that the copied type
    // uses.
    if (iType == kTypeGrass)
        SetGrassTexture(o.pGrassTexture);
    else if (iType == kTypeMesh)
        SetMeshModel(o.pMeshModel);
    oAffectedChunks.Copy(o.oAffectedChunks);
}

String TerrainVegetationLayer::GetResourceName() const
{
    // Type and pointer must both fit: a mesh layer that still holds a texture answers its model's
    // name.
    if (iType == kTypeGrass && pGrassTexture) return pGrassTexture->GetName();
    if (iType == kTypeMesh && pMeshModel) return pMeshModel->GetName();
    return String();
}

void TerrainVegetationLayer::ResolveResource(const String& sStoredName)
{
    // An empty name is what Save writes for a layer without a resource; the texture or model held
    // now is then left alone.
    if (sStoredName.IsEmpty()) return;
    Kernel* pKernel = Kernel::GetInstance();
    const String sFullName = pKernel->GetPackName() + sStoredName;
    if (iType == kTypeGrass)
    {
        ResourceFactory* pFactory = pKernel->GetResourceFactory();
        Resource* p = pFactory ? pFactory->GetResource(Resource::kTypeTexture, sFullName) : nullptr;
        SetGrassTexture(static_cast<GFXTexture*>(p));
        // The setter took the layer's own reference, so the one that came with the lookup is given
        // back; without this the texture would never be freed.
        if (p) p->Release();
    }
    else
    {
        // Load calls this for types 0 and 1 only, so this branch means a mesh layer.
        ObjectModelFactory* pModels = pKernel->GetObjectModelFactory();
        ObjectModel* p = pModels ? pModels->GetObjectModel(sFullName) : nullptr;
        SetMeshModel(p);
        if (p) p->Release();
    }
}

bool TerrainVegetationLayer::Save(File& oFile)
{
    oFile << iType << iFlags << cGrassColor << vGrassSize << fGrassViewDistance << fGrassAlphaRef
          << fGrassDensity;
    for (float f : aGrassSlopeRange) oFile << f;
    oFile << fGrassSlopeInfluence;
    for (float f : aGrassHeightRange) oFile << f;
    oFile << fGrassWindAmplitude << fGrassWindSpeed << fGrassAlbedoMapMix << fGrassLightMapMix
          << fScaleRandomFactor;
    // The name is written even when empty, because Load decides by type alone whether a string
    // follows.
    if (iType == kTypeGrass || iType == kTypeMesh) oFile << GetResourceName();
    oAffectedChunks.Save(oFile);
    oFile << sName;
    return true;
}

bool TerrainVegetationLayer::Load(File& oFile, uint8 iVersion)
{
    oFile >> iType >> iFlags >> cGrassColor >> vGrassSize >> fGrassViewDistance >> fGrassAlphaRef >>
        fGrassDensity;
    // Each test names the last version without the item. A version 20 record, for example, gives
    // slope values 1-2, wind and the two map mixes, but no slope values 3-4, slope influence,
    // height range, scale factor or name.
    if (iVersion > 1) oFile >> aGrassSlopeRange[0] >> aGrassSlopeRange[1];
    if (iVersion > 20) oFile >> aGrassSlopeRange[2] >> aGrassSlopeRange[3];
    if (iVersion > 36) oFile >> fGrassSlopeInfluence;
    if (iVersion > 28)
    {
        for (float& f : aGrassHeightRange) oFile >> f;
    }
    if (iVersion > 2) oFile >> fGrassWindAmplitude >> fGrassWindSpeed;
    if (iVersion > 19) oFile >> fGrassAlbedoMapMix >> fGrassLightMapMix;
    if (iVersion > 32) oFile >> fScaleRandomFactor;
    if (iType == kTypeGrass || iType == kTypeMesh)
    {
        String sResource;
        oFile >> sResource;
        ResolveResource(sResource);
    }
    // On failure the items read so far stay in the layer and the name is not read.
    if (!oAffectedChunks.Load(oFile, iVersion > 26, "Terrain vegetation layer record")) return false;
    if (iVersion > 35) oFile >> sName;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
