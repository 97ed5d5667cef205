//------------------------------------------------------------------------------
// Terrain: its data inside the scene file's terrain section. Little-endian,
// in order (the first terrain file version of an item in brackets):
//
//   uint8 version (37 is written)
//   chunks section             Vector3 box min and max [11], uint16 chunk
//                              count, uint16 counts along x and z [11],
//                              uint8 chunk size [31], uint16 chunk texture
//                              size [34], the chunk records
//   geometry modifiers section uint16 count, per modifier: uint8 type, uint8
//                              operator, uint8 option [19], float amount,
//                              float softness [14], height min and max, dot
//                              min and max, 8 parameters (floats), two
//                              resource references [10] (uint8 type, 0 for
//                              none, else a String name), affected chunks
//                              (masks [13])
//   materials section          GFXColor emissive [26], ambient, diffuse and
//                              specular [4], uint16 count, the layer records
//   vegetation section         uint16 count, the layer records
//   roads section [32]         uint16 count, the layer records
//   chunk tree section [12]    the tree's record
//   uint32 flags [17]          flag 0x10 is set on load before version 22
//
// The records inside the sections carry their own version gates and are
// read with the terrain file's version. A reader takes only what a section
// holds and moves to its end when it closes.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
const uint8 kNewestVersion = 37;
const uint32 kMaxCount = 0xFFFF;
const char* const kModifierRecord = "Terrain geometry modifier record";

// The least bytes a record of each kind can take, whatever its version: a
// count that would need more than its section holds is refused whole.
const uint32 kLeastChunkRecord = 4 + 12 + 24 + 7 + 4 + 4 + 4;
const uint32 kLeastModifierRecord = 1 + 1 + 4 + 16 + 32 + 2;
const uint32 kLeastMaterialLayerRecord = 1 + 1 + 4 + 4 + 16 + 2;
const uint32 kLeastVegetationLayerRecord = 1 + 1 + 4 + 8 + 12 + 2;
const uint32 kLeastRoadLayerRecord = 4 + 1 + 1 + 4 + 4 + 4 + 4 + 2 + 2;

// One sub-section being read: opened when its size field is there, closed
// (the cursor at its end) when this goes. One whose size runs past the
// terrain's section ends the terrain's data: the reader moves to the end of
// that section, so that nothing after it is read from other bytes.
class SubSection
{
public:
    explicit SubSection(File& o) : oFile(o), bOpen(false)
    {
        const uint32 iLeft = TerrainGrid::BytesLeft(oFile);
        if (iLeft < 4) return;
        uint32 iSize = 0;
        oFile >> iSize;
        oFile.SetCursor(oFile.GetCursor() - 4);
        if (iSize > iLeft - 4)
        {
            Log::ErrorF(Log::kCategoryLoadSave,
                        "Terrain section: a sub-section of %u bytes runs past the %u bytes left; the rest is "
                        "not read",
                        iSize, iLeft - 4);
            oFile.SetCursor(oFile.GetCursor() + iLeft);
            return;
        }
        oFile.BeginReadSection();
        bOpen = true;
    }
    ~SubSection()
    {
        if (bOpen) oFile.EndReadSection();
    }
    bool IsOpen() const { return bOpen; }

private:
    SubSection(const SubSection&) = delete;
    SubSection& operator=(const SubSection&) = delete;

    File& oFile;
    bool bOpen;
};

// A uint16 count, then as many records of at least iLeast bytes: false,
// with the error, when the count cannot fit in what the section has left.
bool ReadCount(File& oFile, uint32 iLeast, const char* pWhat, uint32& iCount)
{
    iCount = 0;
    if (TerrainGrid::BytesLeft(oFile) < 2)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Terrain section: the %s section is cut short before its count",
                    pWhat);
        return false;
    }
    uint16 n = 0;
    oFile >> n;
    if ((uint64)n * iLeast > TerrainGrid::BytesLeft(oFile))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Terrain section: %u %s do not fit in their section", (uint32)n,
                    pWhat);
        return false;
    }
    iCount = n;
    return true;
}

// False, with the error, when a count bound for a 16-bit field is larger.
bool Fits(uint32 iCount, const char* pWhat)
{
    if (iCount <= kMaxCount) return true;
    Log::ErrorF(Log::kCategoryLoadSave, "Terrain not saved: %u %s do not fit in a 16-bit count", iCount,
                pWhat);
    return false;
}

bool AffectedChunksFit(const TerrainAffectedChunks& o)
{
    return Fits(o.GetChunks().GetCount(), "affected chunks");
}

// The counts of one section, each bound for a 16-bit field.
bool ModifierCountsFit(Terrain& o)
{
    bool bFit = Fits(o.GetGeometryModifierCount(), "geometry modifiers");
    for (uint32 i = 0; bFit && i < o.GetGeometryModifierCount(); i++)
        bFit = AffectedChunksFit(o.GetGeometryModifierAt(i)->oAffectedChunks);
    return bFit;
}

bool MaterialCountsFit(Terrain& o)
{
    bool bFit = Fits(o.GetMaterialLayerCount(), "material layers");
    for (uint32 i = 0; bFit && i < o.GetMaterialLayerCount(); i++)
        bFit = AffectedChunksFit(o.GetMaterialLayerAt(i)->GetAffectedChunks());
    return bFit;
}

bool VegetationCountsFit(Terrain& o)
{
    bool bFit = Fits(o.GetVegetationLayerCount(), "vegetation layers");
    for (uint32 i = 0; bFit && i < o.GetVegetationLayerCount(); i++)
        bFit = AffectedChunksFit(o.GetVegetationLayerAt(i)->GetAffectedChunks());
    return bFit;
}

bool RoadCountsFit(Terrain& o)
{
    bool bFit = Fits(o.GetRoadLayerCount(), "road layers");
    for (uint32 i = 0; bFit && i < o.GetRoadLayerCount(); i++)
    {
        const TerrainRoadLayer& r = *o.GetRoadLayerAt(i);
        bFit =
            Fits(r.GetCurves().GetCount(), "road curves") && Fits(r.GetIndices().GetCount(), "road indices");
        for (uint32 k = 0; bFit && k < r.GetCurves().GetCount(); k++)
            bFit = Fits(r.GetCurves()[k].GetPointCount(), "road curve points");
    }
    return bFit;
}

bool TreeCountsFit(const TerrainChunkTree& o)
{
    return Fits(o.GetRoots().GetCount(), "chunk tree roots") && Fits(o.GetNodeCount(), "chunk tree nodes");
}

void SaveResourceReference(File& oFile, const Resource* p)
{
    oFile << (uint8)(p ? p->GetType() : Resource::kTypeNone);
    if (p) oFile << p->GetName();
}

// The resource the factory holds under the stored type and name, with the
// reference it gives; null for none or one it cannot provide.
Resource* LoadResourceReference(File& oFile)
{
    uint8 iType = 0;
    oFile >> iType;
    if (iType == Resource::kTypeNone) return nullptr;
    String sName;
    oFile >> sName;
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    return pFactory ? pFactory->GetResource((Resource::Type)iType, sName) : nullptr;
}
} // namespace

//------------------------------------------------------------------------------
// Saving
//------------------------------------------------------------------------------
bool Terrain::Save(File& oFile)
{
    // Every count the file stores in 16 bits, checked before a byte is
    // written: a cut count would make the file unreadable.
    if (!Fits(aChunks.GetCount(), "chunks") || !ModifierCountsFit(*this) || !MaterialCountsFit(*this) ||
        !VegetationCountsFit(*this) || !RoadCountsFit(*this) || !TreeCountsFit(oChunkTree))
        return false;
    oFile << kNewestVersion;
    if (!(SaveChunks(oFile) && SaveGeometryModifiers(oFile) && SaveTerrainMaterialLayers(oFile) &&
          SaveTerrainVegetationLayers(oFile) && SaveTerrainRoadLayers(oFile) && SaveChunkTree(oFile)))
        return false;
    oFile << iFlags;
    return true;
}

bool Terrain::SaveChunks(File& oFile)
{
    if (!Fits(aChunks.GetCount(), "chunks")) return false;
    ComputeBoundingBox();
    UnifyChunksBorders();
    oFile.BeginWriteSection();
    oFile << oBoundingBox.oMin << oBoundingBox.oMax << (uint16)aChunks.GetCount() << iChunkCountX
          << iChunkCountZ << iChunkSize << iChunkTextureSize;
    const bool bBorderNormals = (iFlags & kFlagBorderNormalsOnly) != 0;
    for (uint32 i = 0; i < aChunks.GetCount(); i++)
    {
        TerrainGeometryMap& oMap = aChunks[i].GetGeometryMap();
        const uint8 iStorage = oMap.GetStorageFlags();
        oMap.SetStorageFlags(bBorderNormals
                                 ? (uint8)(iStorage | TerrainGeometryMap::kStorageBorderNormalsOnly)
                                 : (uint8)(iStorage & ~TerrainGeometryMap::kStorageBorderNormalsOnly));
        aChunks[i].Save(oFile);
    }
    oFile.EndWriteSection();
    return true;
}

bool Terrain::SaveGeometryModifiers(File& oFile)
{
    if (!ModifierCountsFit(*this)) return false;
    oFile.BeginWriteSection();
    oFile << (uint16)aGeometryModifiers.GetCount();
    for (uint32 i = 0; i < aGeometryModifiers.GetCount(); i++)
    {
        GeometryModifier& o = aGeometryModifiers[i];
        oFile << o.iType << o.iOperatorType << o.iOption << o.fAmount << o.fSoftness << o.fHeightMin
              << o.fHeightMax << o.fDotMin << o.fDotMax;
        for (float f : o.aParameters) oFile << f;
        SaveResourceReference(oFile, o.aResources[0]);
        SaveResourceReference(oFile, o.aResources[1]);
        o.oAffectedChunks.Save(oFile);
    }
    oFile.EndWriteSection();
    return true;
}

bool Terrain::SaveTerrainMaterialLayers(File& oFile)
{
    if (!MaterialCountsFit(*this)) return false;
    oFile.BeginWriteSection();
    oFile << cMaterialEmissive << cMaterialAmbient << cMaterialDiffuse << cMaterialSpecular
          << (uint16)aMaterialLayers.GetCount();
    for (uint32 i = 0; i < aMaterialLayers.GetCount(); i++) aMaterialLayers[i].Save(oFile);
    oFile.EndWriteSection();
    return true;
}

bool Terrain::SaveTerrainVegetationLayers(File& oFile)
{
    if (!VegetationCountsFit(*this)) return false;
    oFile.BeginWriteSection();
    oFile << (uint16)aVegetationLayers.GetCount();
    for (uint32 i = 0; i < aVegetationLayers.GetCount(); i++) aVegetationLayers[i].Save(oFile);
    oFile.EndWriteSection();
    return true;
}

bool Terrain::SaveTerrainRoadLayers(File& oFile)
{
    if (!RoadCountsFit(*this)) return false;
    oFile.BeginWriteSection();
    oFile << (uint16)aRoadLayers.GetCount();
    for (uint32 i = 0; i < aRoadLayers.GetCount(); i++) aRoadLayers[i].Save(oFile);
    oFile.EndWriteSection();
    return true;
}

bool Terrain::SaveChunkTree(File& oFile)
{
    if (!TreeCountsFit(oChunkTree)) return false;
    oFile.BeginWriteSection();
    const bool bSaved = oChunkTree.Save(oFile);
    oFile.EndWriteSection();
    return bSaved;
}

//------------------------------------------------------------------------------
// Loading
//------------------------------------------------------------------------------
bool Terrain::Load(File& oFile)
{
    FlushParticleUpdater();
    uint8 v = 0;
    oFile >> v;
    LoadChunks(oFile, v);
    LoadGeometryModifiers(oFile, v);
    LoadTerrainMaterialLayers(oFile, v);
    LoadTerrainVegetationLayers(oFile, v);
    if (v > 31) LoadTerrainRoadLayers(oFile, v);
    bool bTreeLoaded = false;
    if (v > 11)
    {
        ComputeBoundingBox();
        bTreeLoaded = LoadChunkTree(oFile, v);
    }
    else
        RebuildChunkTree();
    // A loaded tree readies its roots itself; a built one is readied here.
    if (!bTreeLoaded) oChunkTree.ReadyRoots();
    if (v > 16)
    {
        if (TerrainGrid::BytesLeft(oFile) >= 4)
            oFile >> iFlags;
        else
            Log::Warning(Log::kCategoryLoadSave,
                         "Terrain section: cut short before its flags, which stay as they were");
    }
    if (v < 22) iFlags |= kFlagDynamicLighting;
    Log::MessageF(Log::kCategoryLoadSave, "Terrain loaded (%d chunks, %d nodes, %d levels)",
                  (int)aChunks.GetCount(), (int)oChunkTree.GetNodeCount(), (int)oChunkTree.GetDepth());
    return true;
}

bool Terrain::LoadChunks(File& oFile, uint8 v)
{
    SubSection oSection(oFile);
    if (!oSection.IsOpen()) return false;
    // Box, count, grid counts, chunk size, texture size; the count alone
    // before version 11.
    const uint32 iHeader = v > 10 ? 24 + 2 + 4 + (v > 30 ? 1 : 0) + (v > 33 ? 2 : 0) : 2;
    if (TerrainGrid::BytesLeft(oFile) < iHeader)
    {
        Log::Error(Log::kCategoryLoadSave,
                   "Terrain section: the chunks section is cut short before its chunks");
        return false;
    }
    uint16 iCount = 0;
    if (v > 10)
    {
        oFile >> oBoundingBox.oMin >> oBoundingBox.oMax >> iCount >> iChunkCountX >> iChunkCountZ;
        if (v > 30) oFile >> iChunkSize;
        if (v > 33) oFile >> iChunkTextureSize;
    }
    else
        oFile >> iCount;
    const uint32 n = iCount;
    if ((uint64)n * kLeastChunkRecord > TerrainGrid::BytesLeft(oFile))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Terrain section: %u chunks do not fit in their section", n);
        return false;
    }
    if (!aChunks.Reserve(n))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Terrain section: not enough memory for %u chunks", n);
        return false;
    }
    bool bWhole = true;
    for (uint32 i = 0; i < n && bWhole; i++)
    {
        uint32 k = 0;
        bWhole = AddChunk(k);
        if (!bWhole) continue;
        // A record that does not load leaves the rest of the section out of
        // step: its chunk goes, and so do the ones after it.
        bWhole = aChunks[k].Load(oFile, v);
        if (!bWhole) RemoveChunkAt(k);
    }
    if (v <= 10) ComputeBoundingBox();
    return bWhole;
}

bool Terrain::LoadGeometryModifiers(File& oFile, uint8 v)
{
    SubSection oSection(oFile);
    uint32 n = 0;
    if (!oSection.IsOpen() || !ReadCount(oFile, kLeastModifierRecord, "geometry modifiers", n)) return false;
    for (uint32 i = 0; i < n; i++)
    {
        uint32 k = 0;
        if (!AddGeometryModifier(k)) return false;
        GeometryModifier& o = aGeometryModifiers[k];
        oFile >> o.iType >> o.iOperatorType;
        if (v > 18) oFile >> o.iOption;
        oFile >> o.fAmount;
        if (v > 13) oFile >> o.fSoftness;
        oFile >> o.fHeightMin >> o.fHeightMax >> o.fDotMin >> o.fDotMax;
        for (float& f : o.aParameters) oFile >> f;
        if (v > 9)
        {
            // The factory's reference is the modifier's.
            o.aResources[0] = LoadResourceReference(oFile);
            o.aResources[1] = LoadResourceReference(oFile);
        }
        if (!o.oAffectedChunks.Load(oFile, v > 12, kModifierRecord))
        {
            RemoveGeometryModifierAt(k);
            return false;
        }
    }
    return true;
}

bool Terrain::LoadTerrainMaterialLayers(File& oFile, uint8 v)
{
    SubSection oSection(oFile);
    if (!oSection.IsOpen()) return false;
    if (v > 25) oFile >> cMaterialEmissive;
    if (v > 3) oFile >> cMaterialAmbient >> cMaterialDiffuse >> cMaterialSpecular;
    uint32 n = 0;
    if (!ReadCount(oFile, kLeastMaterialLayerRecord, "material layers", n)) return false;
    for (uint32 i = 0; i < n; i++)
    {
        uint32 k = 0;
        if (!AddMaterialLayer(k)) return false;
        TerrainMaterialLayer& o = aMaterialLayers[k];
        if (!o.Load(oFile, v))
        {
            RemoveMaterialLayerAt(k);
            return false;
        }
        const Array<uint32, TerrainGrid::kMemoryCategory>& a = o.GetAffectedChunks().GetChunks();
        for (uint32 c = 0; c < a.GetCount(); c++)
        {
            TerrainChunk* p = GetChunkAt(a[c]);
            if (p && !p->GetMaterialTable().Contains(k)) p->GetMaterialTable().AddEmpty(k);
        }
    }
    return true;
}

bool Terrain::LoadTerrainVegetationLayers(File& oFile, uint8 v)
{
    bool bRead = false;
    {
        SubSection oSection(oFile);
        uint32 n = 0;
        bRead = oSection.IsOpen() && ReadCount(oFile, kLeastVegetationLayerRecord, "vegetation layers", n);
        for (uint32 i = 0; bRead && i < n; i++)
        {
            uint32 k = 0;
            bRead = AddVegetationLayer(k);
            if (!bRead) break;
            TerrainVegetationLayer& o = aVegetationLayers[k];
            bRead = o.Load(oFile, v);
            if (!bRead)
            {
                RemoveVegetationLayerAt(k);
                break;
            }
            // A chunk whose own record holds the layer keeps that entry and
            // its anchors.
            const Array<uint32, TerrainGrid::kMemoryCategory>& a = o.GetAffectedChunks().GetChunks();
            for (uint32 c = 0; c < a.GetCount(); c++)
            {
                TerrainChunk* p = GetChunkAt(a[c]);
                if (p && !p->GetVegetationTable().Contains(k)) p->GetVegetationTable().AddEmpty(k);
            }
        }
    }
    // The vegetation update indexes the layers by the chunks' keys.
    const uint32 iLayers = aVegetationLayers.GetCount();
    for (uint32 i = 0; i < aChunks.GetCount(); i++)
    {
        TerrainChunk::VegetationTable& t = aChunks[i].GetVegetationTable();
        for (uint32 e = t.GetCount(); e-- > 0;)
        {
            if (t.GetKeyAt(e) < iLayers) continue;
            Log::WarningF(Log::kCategoryLoadSave,
                          "Terrain section: chunk %u names vegetation layer %u of %u; its entry is dropped",
                          i, t.GetKeyAt(e), iLayers);
            t.RemoveAt(e);
        }
    }
    return bRead;
}

bool Terrain::LoadTerrainRoadLayers(File& oFile, uint8 v)
{
    SubSection oSection(oFile);
    uint32 n = 0;
    if (!oSection.IsOpen() || !ReadCount(oFile, kLeastRoadLayerRecord, "road layers", n)) return false;
    for (uint32 i = 0; i < n; i++)
    {
        uint32 k = 0;
        if (!AddRoadLayer(k)) return false;
        if (!aRoadLayers[k].Load(oFile, v))
        {
            aRoadLayers.RemoveLast();
            return false;
        }
    }
    return true;
}

bool Terrain::LoadChunkTree(File& oFile, uint8 v)
{
    bool bLoaded = false;
    {
        SubSection oSection(oFile);
        if (oSection.IsOpen())
            bLoaded = oChunkTree.Load(oFile, v, this);
        else
            Log::Error(Log::kCategoryLoadSave, "Terrain section: the chunk tree section is missing");
    }
    // As for a file that has no tree.
    if (!bLoaded) RebuildChunkTree();
    return bLoaded;
}

} // namespace EngineCore
} // namespace Torvane
