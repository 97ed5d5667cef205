//------------------------------------------------------------------------------
// The scene editor's layers, its persistent section and Copy.
//
// A layer lists its members; each member also carries the layer's index in
// its edition data (0xFFFF for none). SetObjectLayer, RemoveLayer, SwapLayers
// and Load keep both sides in step; Copy fills the lists only. An index that
// names no layer is stored all the same, and the object is then in no list.
// The default layer index is stored as given: it reaches into the layers
// only while it names one.
//
// The persistent section (little-endian; a string is a u32 byte count and
// the bytes; a colour the word's four bytes, alpha first):
//   version                                    u8, 9 written
//   selection filter (14 written as 0)         u32
//   display filter (read back with 0x200000)   u32
//   grid cell count, cell size                 u32, f32            version 1 on
//   clip distance, skylight colour,            f32, colour, u8,    version 2 on
//   ambient occlusion use, quality, surface    u16, f32, f32, u8
//   offset, distance, distance attenuation,
//   lightmap resolution, compression,          six u8
//   subsampling, quantizer use, quantizer
//   decimals, blur use
//   lightmap surface offset                    f32                 version 3 on
//   ambient occlusion amount                   f32                 version 4 on
//   terrain ambient occlusion amount, distance f32, f32            version 7 on
//   default layer, layer count n               u16, u16            version 5 on
//   n layers: name, colour, flags,             string, colour,     version 5 on
//   member count m, m member identifiers       u32, u32, m u32
//   backface ray casting use                   u8                  version 8 on
//   averaged normals use                       u8                  version 9 on
// Versions above 9 read as 9. The loader takes counts only as far as the
// remaining bytes can hold them and answers false when the data ends early.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{

constexpr uint8 kSectionVersion = 9;
// The edition data's "no layer" is the one index no layer may take.
constexpr uint32 kMaxLayerCount = ObjectEditionData::kNoLayer;
// An empty name, the colour, the flags and the member count.
constexpr uint32 kSmallestLayerRecord = 16;
constexpr uint32 kLoadedDisplayFilterBit = 0x200000;
const GFXColor kNoLayerColor(0x808080FF);

// A layer colour as the editor shows it: opaque, and neither too dark nor
// too light to stand out. Lightness 0 to 239 from the brightest and darkest
// of red, green and blue.
GFXColor NormalizeLayerColor(GFXColor c)
{
    const uint32 aChannels[3] = {c.GetRed(), c.GetGreen(), c.GetBlue()};
    uint32 iMax = aChannels[0], iMin = aChannels[0];
    for (uint32 i : aChannels)
    {
        if (i > iMax) iMax = i;
        if (i < iMin) iMin = i;
    }
    const uint32 iLightness = ((iMax + iMin) * 240 + 256) >> 9;
    if (c.GetAlpha() == 255 && iLightness >= 15 && iLightness <= 220) return c;
    int32 iShift = 0;
    if (iLightness <= 14)
        iShift = 16;
    else if (iLightness > 220)
        iShift = -16;
    return GFXColor::FromBytes((uint8)(c.GetRed() + iShift), (uint8)(c.GetGreen() + iShift),
                               (uint8)(c.GetBlue() + iShift), 255);
}

uint32 BytesLeft(const File& oFile)
{
    return oFile.GetCursor() < oFile.GetSize() ? oFile.GetSize() - oFile.GetCursor() : 0;
}

// A read went past the data.
bool HasEnded(const File& oFile)
{
    return oFile.GetCursor() > oFile.GetSize();
}

} // namespace

bool SceneEditionManager::AddLayer(uint16& iNewIndex)
{
    if (aLayers.GetCount() >= kMaxLayerCount) return false;
    const int32 i = aLayers.AddEmpty();
    if (i < 0) return false;
    static const uint32 kBaseColors[4] = {0x575757FF, 0x57CC57FF, 0x5757CCFF, 0x575700FF};
    const GFXColor cBase(kBaseColors[i & 3]);
    const uint32 k = ((uint32)i >> 2) & 0xFF;
    Layer& oLayer = aLayers[(uint32)i];
    oLayer.cColor = GFXColor::FromBytes(cBase.GetRed(), (uint8)(cBase.GetGreen() + 35 * k),
                                        (uint8)(cBase.GetBlue() + 51 * k), cBase.GetAlpha());
    oLayer.iFlags = 0;
    iNewIndex = (uint16)i;
    return true;
}

void SceneEditionManager::RemoveLayer(uint16 iLayer)
{
    const uint32 iCount = aLayers.GetCount();
    if (iLayer == iDefaultLayer || iLayer >= iCount) return;
    Array<Object*>& aMembers = aLayers[iLayer].aObjects;
    Array<Object*>* pDefaultMembers = iDefaultLayer < iCount ? &aLayers[iDefaultLayer].aObjects : nullptr;
    for (uint32 i = 0; i < aMembers.GetCount(); i++)
    {
        Object* p = aMembers[i];
        if (!p || !p->GetEditionData()) continue;
        p->GetEditionData()->SetLayer(iDefaultLayer);
        if (pDefaultMembers) pDefaultMembers->Add(p);
    }
    aLayers.RemoveAt(iLayer);
    if (iLayer < iDefaultLayer) iDefaultLayer--;
    for (uint32 j = iLayer; j < aLayers.GetCount(); j++) RenumberLayerMembers((uint16)j);
}

// The outcome of removing, again and again, the lowest layer that is not the
// default one until one is left, in one pass over the layers: the default
// layer (or, for a default index naming none, the last layer) stays as layer
// 0 and takes every member the others list.
void SceneEditionManager::RemoveAllLayers()
{
    const uint32 iCount = aLayers.GetCount();
    if (iCount > 1)
    {
        const bool bDefaultKept = iDefaultLayer < iCount;
        const uint32 iKept = bDefaultKept ? iDefaultLayer : iCount - 1;
        // The default index each removed layer's members take in turn.
        uint16 iMembersIndex = iDefaultLayer;
        for (uint32 j = 0; j < iCount; j++)
        {
            if (j == iKept) continue;
            const Array<Object*>& aMembers = aLayers[j].aObjects;
            for (uint32 i = 0; i < aMembers.GetCount(); i++)
            {
                Object* p = aMembers[i];
                if (!p || !p->GetEditionData()) continue;
                p->GetEditionData()->SetLayer(iMembersIndex);
                if (bDefaultKept) aLayers[iKept].aObjects.Add(p);
            }
            if (j < iKept) iMembersIndex--;
        }
        aLayers.RemoveAt(iKept + 1, iCount - 1 - iKept);
        aLayers.RemoveAt(0, iKept);
        RenumberLayerMembers(0);
    }
    iDefaultLayer = 0;
}

void SceneEditionManager::SwapLayers(uint16 a, uint16 b)
{
    if (a == b || a >= aLayers.GetCount() || b >= aLayers.GetCount()) return;
    Layer& oA = aLayers[a];
    Layer& oB = aLayers[b];
    const String sName = oA.sName;
    oA.sName = oB.sName;
    oB.sName = sName;
    const GFXColor cColor = oA.cColor;
    oA.cColor = oB.cColor;
    oB.cColor = cColor;
    const uint32 iFlags = oA.iFlags;
    oA.iFlags = oB.iFlags;
    oB.iFlags = iFlags;
    oA.aObjects.SwapWith(oB.aObjects);
    RenumberLayerMembers(a);
    RenumberLayerMembers(b);
}

void SceneEditionManager::RenumberLayerMembers(uint16 iLayer)
{
    const Array<Object*>& aMembers = aLayers[iLayer].aObjects;
    for (uint32 i = 0; i < aMembers.GetCount(); i++)
        if (aMembers[i] && aMembers[i]->GetEditionData()) aMembers[i]->GetEditionData()->SetLayer(iLayer);
}

uint16 SceneEditionManager::GetLayerCount() const
{
    return (uint16)aLayers.GetCount();
}

bool SceneEditionManager::SetLayerName(uint16 iLayer, const String& s)
{
    if (iLayer >= aLayers.GetCount()) return false;
    aLayers[iLayer].sName = s;
    return true;
}

String SceneEditionManager::GetLayerName(uint16 iLayer) const
{
    return iLayer < aLayers.GetCount() ? aLayers[iLayer].sName : String();
}

bool SceneEditionManager::SetLayerColor(uint16 iLayer, GFXColor c)
{
    if (iLayer >= aLayers.GetCount()) return false;
    aLayers[iLayer].cColor = NormalizeLayerColor(c);
    return true;
}

GFXColor SceneEditionManager::GetLayerColor(uint16 iLayer) const
{
    return iLayer < aLayers.GetCount() ? aLayers[iLayer].cColor : kNoLayerColor;
}

bool SceneEditionManager::SetLayerFlag(uint16 iLayer, uint32 iFlag, bool b)
{
    if (iLayer >= aLayers.GetCount()) return false;
    uint32& iFlags = aLayers[iLayer].iFlags;
    iFlags = b ? (iFlags | iFlag) : (iFlags & ~iFlag);
    return true;
}

bool SceneEditionManager::SetLayerHide(uint16 iLayer, bool b)
{
    return SetLayerFlag(iLayer, Layer::kFlagHidden, b);
}

bool SceneEditionManager::GetLayerHide(uint16 iLayer) const
{
    return iLayer < aLayers.GetCount() && (aLayers[iLayer].iFlags & Layer::kFlagHidden) != 0;
}

bool SceneEditionManager::SetLayerFreeze(uint16 iLayer, bool b)
{
    return SetLayerFlag(iLayer, Layer::kFlagFrozen, b);
}

bool SceneEditionManager::GetLayerFreeze(uint16 iLayer) const
{
    return iLayer < aLayers.GetCount() && (aLayers[iLayer].iFlags & Layer::kFlagFrozen) != 0;
}

uint32 SceneEditionManager::GetLayerObjectCount(uint16 iLayer) const
{
    return iLayer < aLayers.GetCount() ? aLayers[iLayer].aObjects.GetCount() : 0;
}

Object* SceneEditionManager::GetLayerObjectAt(uint16 iLayer, uint32 i) const
{
    if (iLayer >= aLayers.GetCount() || i >= aLayers[iLayer].aObjects.GetCount()) return nullptr;
    return aLayers[iLayer].aObjects[i];
}

bool SceneEditionManager::SetObjectLayer(Object* pObject, uint16 iLayer)
{
    if (!pObject || !pObject->GetEditionData()) return false;
    ObjectEditionData* pData = pObject->GetEditionData();
    const uint16 iFormer = pData->GetLayer();
    if (iFormer == iLayer) return true;
    // Joining first: a list that cannot grow leaves the object where it was.
    if (iLayer < aLayers.GetCount() && aLayers[iLayer].aObjects.Add(pObject) < 0) return false;
    if (iFormer < aLayers.GetCount()) aLayers[iFormer].aObjects.Remove(pObject);
    pData->SetLayer(iLayer);
    return true;
}

uint16 SceneEditionManager::GetObjectLayer(const Object* pObject) const
{
    return pObject && pObject->GetEditionData() ? pObject->GetEditionData()->GetLayer() : iDefaultLayer;
}

void SceneEditionManager::SetDefaultLayer(uint16 iLayer)
{
    iDefaultLayer = iLayer;
}

uint16 SceneEditionManager::GetDefaultLayer() const
{
    return iDefaultLayer;
}

void SceneEditionManager::LeaveLayerList(Object* pObject)
{
    if (!pObject) return;
    // Every list: Copy lists objects whatever index they carry.
    for (uint32 i = 0; i < aLayers.GetCount(); i++)
    {
        Array<Object*>& aMembers = aLayers[i].aObjects;
        for (uint32 j = aMembers.GetCount(); j-- > 0;)
            if (aMembers[j] == pObject) aMembers.RemoveAt(j);
    }
    if (const ObjectGroupAttributes* pGroup = pObject->GetGroupAttributes())
        for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++) LeaveLayerList(pGroup->GetSubObjectAt(i));
}

void SceneEditionManager::RejoinLayerList(Object* pObject)
{
    if (!pObject) return;
    const ObjectEditionData* pData = pObject->GetEditionData();
    if (pData && pData->GetLayer() < aLayers.GetCount())
        aLayers[pData->GetLayer()].aObjects.AddIfNotPresent(pObject);
    if (const ObjectGroupAttributes* pGroup = pObject->GetGroupAttributes())
        for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++) RejoinLayerList(pGroup->GetSubObjectAt(i));
}

int32 SceneEditionManager::TakeLayerForRecord(uint32 iRecord)
{
    if (iRecord == 0 && aLayers.GetCount() > 0) return 0;
    uint16 iNew;
    return AddLayer(iNew) ? (int32)iNew : -1;
}

//------------------------------------------------------------------------------
// The persistent section
//------------------------------------------------------------------------------

bool SceneEditionManager::Save(File& oFile) const
{
    const uint32 iSelectionFilter =
        eSelectionFilter == kSelectionFilterMeshFaces ? 0 : (uint32)eSelectionFilter;
    oFile << kSectionVersion << iSelectionFilter << iDisplayFilter << iGridCellCount << fGridCellSize;
    oFile << fPrelightingClipDistance << cPrelightingSkylightColor << iPrelightingUseAmbientOcclusion
          << iPrelightingAmbientOcclusionQuality << fPrelightingAmbientOcclusionSurfaceOffset
          << fPrelightingAmbientOcclusionDistance << iPrelightingAmbientOcclusionUseDistanceAttenuation;
    oFile << iPrelightingLightmapResolution << iPrelightingLightmapCompression
          << iPrelightingLightmapSubsampling << iPrelightingLightmapUseQuantizer
          << iPrelightingLightmapQuantizerDecimals << iPrelightingLightmapUseBlur;
    oFile << fPrelightingLightmapSurfaceOffset << fPrelightingAmbientOcclusionAmount
          << fTerrainPrelightingAmbientOcclusionAmount << fTerrainPrelightingAmbientOcclusionDistance;
    oFile << iDefaultLayer << (uint16)aLayers.GetCount();
    for (uint32 i = 0; i < aLayers.GetCount(); i++)
    {
        const Layer& oLayer = aLayers[i];
        oFile << oLayer.sName << oLayer.cColor << oLayer.iFlags << oLayer.aObjects.GetCount();
        for (uint32 j = 0; j < oLayer.aObjects.GetCount(); j++)
            oFile << (oLayer.aObjects[j] ? oLayer.aObjects[j]->GetID() : 0u);
    }
    oFile << iPrelightingUseBackfaceRayCasting << iPrelightingAmbientOcclusionUseAveragedNormals;
    return true;
}

bool SceneEditionManager::Load(File& oFile)
{
    uint8 iVersion = 0;
    uint32 iSelectionFilter = 0;
    oFile >> iVersion >> iSelectionFilter >> iDisplayFilter;
    if (iVersion > kSectionVersion) iVersion = kSectionVersion;
    eSelectionFilter = (SelectionFilter)iSelectionFilter;
    iDisplayFilter |= kLoadedDisplayFilterBit;
    if (iVersion < 1) return !HasEnded(oFile);

    oFile >> iGridCellCount >> fGridCellSize;
    if (iVersion < 2) return !HasEnded(oFile);

    oFile >> fPrelightingClipDistance >> cPrelightingSkylightColor >> iPrelightingUseAmbientOcclusion >>
        iPrelightingAmbientOcclusionQuality >> fPrelightingAmbientOcclusionSurfaceOffset >>
        fPrelightingAmbientOcclusionDistance >> iPrelightingAmbientOcclusionUseDistanceAttenuation;
    oFile >> iPrelightingLightmapResolution >> iPrelightingLightmapCompression >>
        iPrelightingLightmapSubsampling >> iPrelightingLightmapUseQuantizer >>
        iPrelightingLightmapQuantizerDecimals >> iPrelightingLightmapUseBlur;
    if (iVersion < 3) return !HasEnded(oFile);

    oFile >> fPrelightingLightmapSurfaceOffset;
    if (iVersion < 4) return !HasEnded(oFile);

    oFile >> fPrelightingAmbientOcclusionAmount;
    if (iVersion < 5) return !HasEnded(oFile);

    if (iVersion >= 7)
        oFile >> fTerrainPrelightingAmbientOcclusionAmount >> fTerrainPrelightingAmbientOcclusionDistance;
    uint16 iLayerCount = 0;
    oFile >> iDefaultLayer >> iLayerCount;
    if (HasEnded(oFile) || iLayerCount > BytesLeft(oFile) / kSmallestLayerRecord) return false;
    for (uint32 i = 0; i < iLayerCount; i++)
    {
        // A layer that cannot be made still has its record read, so that
        // the rest of the section stays in step.
        const int32 iLayer = TakeLayerForRecord(i);
        String sName;
        GFXColor cColor;
        uint32 iFlags = 0, iMemberCount = 0;
        oFile >> sName >> cColor >> iFlags >> iMemberCount;
        if (HasEnded(oFile) || iMemberCount > BytesLeft(oFile) / 4) return false;
        if (iLayer >= 0)
        {
            Layer& oLayer = aLayers[(uint32)iLayer];
            oLayer.sName = sName;
            oLayer.cColor = NormalizeLayerColor(cColor);
            oLayer.iFlags = iFlags;
        }
        for (uint32 j = 0; j < iMemberCount; j++)
        {
            uint32 iID = 0;
            oFile >> iID;
            Object* pMember = iLayer >= 0 && pScene ? pScene->GetObjectWithID(iID) : nullptr;
            if (!pMember || !pMember->GetEditionData()) continue;
            // A member whose index already names the layer (a former
            // manager's, say) still joins its list.
            if (pMember->GetEditionData()->GetLayer() == (uint16)iLayer)
                aLayers[(uint32)iLayer].aObjects.AddIfNotPresent(pMember);
            else
                SetObjectLayer(pMember, (uint16)iLayer);
        }
    }
    if (iVersion < 8) return !HasEnded(oFile);

    oFile >> iPrelightingUseBackfaceRayCasting;
    if (iVersion < 9) return !HasEnded(oFile);

    oFile >> iPrelightingAmbientOcclusionUseAveragedNormals;
    return !HasEnded(oFile);
}

bool SceneEditionManager::Copy(const SceneEditionManager& oSource)
{
    // Filling a list while reading it would read what it just appended.
    if (&oSource == this) return true;
    eSelectionFilter = oSource.eSelectionFilter;
    iDisplayFilter = oSource.iDisplayFilter;
    iGridCellCount = oSource.iGridCellCount;
    fGridCellSize = oSource.fGridCellSize;
    fPrelightingClipDistance = oSource.fPrelightingClipDistance;
    cPrelightingSkylightColor = oSource.cPrelightingSkylightColor;
    iPrelightingUseBackfaceRayCasting = oSource.iPrelightingUseBackfaceRayCasting;
    iPrelightingUseAmbientOcclusion = oSource.iPrelightingUseAmbientOcclusion;
    iPrelightingAmbientOcclusionQuality = oSource.iPrelightingAmbientOcclusionQuality;
    fPrelightingAmbientOcclusionSurfaceOffset = oSource.fPrelightingAmbientOcclusionSurfaceOffset;
    fPrelightingAmbientOcclusionAmount = oSource.fPrelightingAmbientOcclusionAmount;
    fPrelightingAmbientOcclusionDistance = oSource.fPrelightingAmbientOcclusionDistance;
    iPrelightingAmbientOcclusionUseDistanceAttenuation =
        oSource.iPrelightingAmbientOcclusionUseDistanceAttenuation;
    iPrelightingAmbientOcclusionUseAveragedNormals = oSource.iPrelightingAmbientOcclusionUseAveragedNormals;
    iPrelightingLightmapResolution = oSource.iPrelightingLightmapResolution;
    iPrelightingLightmapCompression = oSource.iPrelightingLightmapCompression;
    iPrelightingLightmapSubsampling = oSource.iPrelightingLightmapSubsampling;
    iPrelightingLightmapUseQuantizer = oSource.iPrelightingLightmapUseQuantizer;
    iPrelightingLightmapQuantizerDecimals = oSource.iPrelightingLightmapQuantizerDecimals;
    iPrelightingLightmapUseBlur = oSource.iPrelightingLightmapUseBlur;
    fPrelightingLightmapSurfaceOffset = oSource.fPrelightingLightmapSurfaceOffset;
    fTerrainPrelightingAmbientOcclusionAmount = oSource.fTerrainPrelightingAmbientOcclusionAmount;
    fTerrainPrelightingAmbientOcclusionDistance = oSource.fTerrainPrelightingAmbientOcclusionDistance;
    iDefaultLayer = oSource.iDefaultLayer;
    for (uint32 i = 0; i < oSource.aLayers.GetCount(); i++)
    {
        const int32 iLayer = TakeLayerForRecord(i);
        if (iLayer < 0) continue;
        const Layer& oFrom = oSource.aLayers[i];
        Layer& oTo = aLayers[(uint32)iLayer];
        oTo.sName = oFrom.sName;
        oTo.cColor = oFrom.cColor;
        oTo.iFlags = oFrom.iFlags;
        for (uint32 j = 0; pScene && j < oFrom.aObjects.GetCount(); j++)
        {
            Object* pMember =
                oFrom.aObjects[j] ? pScene->GetObjectWithID(oFrom.aObjects[j]->GetID()) : nullptr;
            if (pMember) oTo.aObjects.Add(pMember);
        }
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
