//------------------------------------------------------------------------------
// Terrain editing: the layers (adds, removals, swaps, chunk influences,
// fields), the geometry modifiers (record, fields, resources, affected
// chunks), the road curves, the road search and the brush quad.
//
// The chunks' material and vegetation tables are keyed by layer index: every
// operation that moves a layer to another index moves its keys with it, so
// that a table holds key l exactly when layer l lists the chunk (a material
// swap is the one exception: it leaves the tables as they are).
//
// Index:
//   helpers                 AppendDefault, MoveAnchors, MoveVegetationEntry
//   modifier record         GeometryModifier
//   material layers         Add, Remove, Swap, influences, fields
//   vegetation layers       Add, Remove, Swap, influences, fields
//   road layers             Add, Remove, Swap, fields, curves, FindClosestRoad
//   geometry modifiers      Add, Remove, fields, resources, affected chunks
//   brush                   ComputeSplatVertices
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// SwapAnchors binds references of this type to VegetationInfos::aAnchors, so element type and
// memory category have to match that field exactly.
typedef Array<TerrainChunk::EntityAnchor, TerrainGrid::kMemoryCategory> AnchorArray;

// Grows the array by one item and hands its index back. AddEmpty answers with a negative number on
// failure, which becomes 0xFFFFFFFF here, so a caller that ignores the result still holds an index
// no layer can have.
template <typename T, uint8 kCategory>
bool AppendDefault(Array<T, kCategory>& a, uint32& iIndex)
{
    const int32 i = a.AddEmpty(1, true);
    iIndex = i < 0 ? 0xFFFFFFFFu : (uint32)i;
    return i >= 0;
}

// Two anchor lists change places. Arrays move bitwise (as they move their
// own items), so nothing is copied and nothing can fail.
void SwapAnchors(AnchorArray& a, AnchorArray& b)
{
    // memcpy must not be given overlapping blocks. SwapVegetationLayers gets here with one and the
    // same list when both its indices are equal.
    if (&a == &b) return;
    // The buffer is raw bytes and not an AnchorArray, so no destructor runs on it at the end of
    // the scope. A real array here would free the storage that b has just taken over. The trick
    // holds as long as an Array keeps no pointer into itself.
    alignas(AnchorArray) unsigned char aTemp[sizeof(AnchorArray)];
    memcpy(aTemp, static_cast<const void*>(&a), sizeof(AnchorArray));
    memcpy(static_cast<void*>(&a), static_cast<const void*>(&b), sizeof(AnchorArray));
    memcpy(static_cast<void*>(&b), aTemp, sizeof(AnchorArray));
}

// The entry under key j goes to key k, which the table does not hold: its
// anchors always, its last sort camera when asked (else the new entry's
// camera is the origin, which makes the next update sort again). False,
// with the entry left under j, when the table cannot grow.
bool MoveVegetationEntry(TerrainChunk::VegetationTable& t, uint32 j, uint32 k, bool bKeepCamera)
{
    // The new entry comes first: if this fails, nothing has been touched yet and j keeps its
    // anchors. Keys j and k must differ, or the removal at the end would drop the only entry.
    if (!t.AddEmpty(k)) return false;
    // Both references are taken after AddEmpty, because growing the table may move its entries.
    // For the same reason a caller must not go on using entry pointers it fetched before this
    // call.
    TerrainChunk::VegetationInfos& oTo = *t.Get(k);
    TerrainChunk::VegetationInfos& oFrom = *t.Get(j);
    if (bKeepCamera) oTo.vLastSortCamera = oFrom.vLastSortCamera;
    SwapAnchors(oTo.aAnchors, oFrom.aAnchors);
    // After the swap the entry under j holds only the empty list that came with k, so removing it
    // loses no anchors.
    t.Remove(j);
    return true;
}

// Sets or clears just the bits of iFlag and leaves the others alone: with flags 0x05 and iFlag
// 0x04, false gives 0x01, while 0x05 with iFlag 0x02 and true gives 0x07. The casts bring the int
// results of | and & back to the eight bits SetFlags takes.
void SetFlag(TerrainMaterialLayer& o, uint8 iFlag, bool b)
{
    o.SetFlags(b ? (uint8)(o.GetFlags() | iFlag) : (uint8)(o.GetFlags() & ~iFlag));
}
} // namespace

// Before layer i goes: its key leaves the tables of the chunks it names, and
// each later layer's key moves down one in the tables of its chunks that
// hold it.
template <typename Layers, typename TableOf, typename MoveDown>
void Terrain::RemoveLayerKeys(const Layers& aLayers, uint32 i, const TableOf& fTableOf,
                              const MoveDown& fMoveDown)
{
    // The upward order keeps each target key free. For a chunk that holds keys 2, 3 and 5,
    // removing layer 2 drops key 2, then moves 3 to 2 and 5 to 4. Going downward, 3 would be moved
    // onto 2 while that key is still in use.
    for (uint32 j = i; j < aLayers.GetCount(); j++)
    {
        // The chunks are found through the layers' own lists, still at their old indices, so this
        // has to run before the layer is taken out of its array.
        const Array<uint32, TerrainGrid::kMemoryCategory>& a = aLayers[j].GetAffectedChunks().GetChunks();
        for (uint32 k = 0; k < a.GetCount(); k++)
        {
            TerrainChunk* p = GetChunkAt(a[k]);
            // A listed chunk may be gone, or its table may lack the key, as can happen after a
            // material swap. Without the test a move would create a key j - 1 out of nothing.
            if (!p || !fTableOf(*p).Contains(j)) continue;
            if (j == i)
                fTableOf(*p).Remove(j);
            else
                fMoveDown(fTableOf(*p), j);
        }
    }
}

//------------------------------------------------------------------------------
// Modifier record
//------------------------------------------------------------------------------
Terrain::GeometryModifier::GeometryModifier()
    : iOption(0), iType(0), iOperatorType(0), fAmount(1.0f), fSoftness(0.5f),
      fHeightMin(TerrainGrid::kMaxStart), fHeightMax(TerrainGrid::kMinStart), fDotMin(TerrainGrid::kMaxStart),
      fDotMax(TerrainGrid::kMinStart)
{
    // The two minimums start from kMaxStart and the two maximums from kMinStart, the reverse of
    // what the names suggest. kMinStart is also the far value from which FindClosestRoad starts
    // its search.
    for (float& f : aParameters) f = 0.0f;
    // Null marks an empty slot. The destructor and SetGeometryModifierResourceAt both test for it
    // before they release, so the slots must be null before either runs.
    aResources[0] = aResources[1] = nullptr;
}

// Gives back the one reference that SetGeometryModifierResourceAt took for each filled slot. A
// record therefore must not be duplicated byte by byte while both copies live, or the same
// reference would be released twice.
Terrain::GeometryModifier::~GeometryModifier()
{
    for (Resource*& p : aResources)
    {
        if (p) p->Release();
        p = nullptr;
    }
}

//------------------------------------------------------------------------------
// Material layers
//------------------------------------------------------------------------------
bool Terrain::AddMaterialLayer(uint32& iIndex)
{
    return AppendDefault(aMaterialLayers, iIndex);
}

// Removes the layer and renumbers the chunk keys of the layers behind it. An index past the end
// does nothing.
void Terrain::RemoveMaterialLayerAt(uint32 i)
{
    if (i >= aMaterialLayers.GetCount()) return;
    RemoveLayerKeys(
        aMaterialLayers, i,
        [](TerrainChunk& c) -> TerrainChunk::MaterialTable& { return c.GetMaterialTable(); },
        [](TerrainChunk::MaterialTable& t, uint32 j)
        {
            // The moved key gets a fresh MaterialInfos, so nothing stored under the old key is
            // carried over, unlike a vegetation entry. Removing before adding means the table
            // never needs room for more entries than it had.
            t.Remove(j);
            t.Add(j - 1, TerrainChunk::MaterialInfos());
        });
    // The layer goes last, since its chunk list and those behind it were needed to find the keys.
    aMaterialLayers.RemoveAt(i);
}

// Layers go from the back, so there is never a later layer whose keys would have to move down.
// Each step only deletes the keys of the layer it removes.
void Terrain::RemoveAllMaterialLayers()
{
    while (!aMaterialLayers.IsEmpty()) RemoveMaterialLayerAt(aMaterialLayers.GetCount() - 1);
    aMaterialLayers.RemoveAll();
}

void Terrain::SwapMaterialLayers(uint32 a, uint32 b)
{
    if (a < aMaterialLayers.GetCount() && b < aMaterialLayers.GetCount()) aMaterialLayers.Swap(a, b);
}

// Ties a chunk to a layer on both sides: the key in the chunk's table and the chunk in the layer's
// list. False for an unknown chunk or layer, and also when the table already holds the key, so a
// second call for the same pair changes nothing.
bool Terrain::AddChunkMaterialLayerInfluence(uint32 iChunk, uint32 iLayer)
{
    TerrainChunk* p = GetChunkAt(iChunk);
    if (!p || iLayer >= aMaterialLayers.GetCount() || p->GetMaterialTable().Contains(iLayer)) return false;
    // The table is filled before the list, so a failure here leaves the layer's list as it was.
    if (!p->GetMaterialTable().Add(iLayer, TerrainChunk::MaterialInfos())) return false;
    aMaterialLayers[iLayer].GetAffectedChunks().Add(iChunk);
    return true;
}

// Undoes both sides of the influence. The chunk leaves the layer's list even when GetChunkAt finds
// no such chunk, so an index that no longer leads anywhere can still be cleared.
void Terrain::RemoveChunkMaterialLayerInfluence(uint32 iChunk, uint32 iLayer)
{
    if (iLayer >= aMaterialLayers.GetCount()) return;
    if (TerrainChunk* p = GetChunkAt(iChunk)) p->GetMaterialTable().Remove(iLayer);
    aMaterialLayers[iLayer].GetAffectedChunks().Remove(iChunk);
}

// This and the setters below look the layer up and do nothing when GetMaterialLayerAt gives null.
// They change the layer's field only and leave the chunk tables alone.
void Terrain::SetMaterialLayerNameAt(uint32 i, const String& s)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetName(s);
}

void Terrain::SetMaterialLayerAlbedoMapNameAt(uint32 i, const String& s)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetAlbedoMapName(s);
}

void Terrain::SetMaterialLayerNormalMapNameAt(uint32 i, const String& s)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetNormalMapName(s);
}

void Terrain::SetMaterialLayerOperatorAt(uint32 i, Operator e)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetOperator(e);
}

void Terrain::SetMaterialLayerColorAt(uint32 i, const GFXColor& c)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetColor(c);
}

void Terrain::SetMaterialLayerUVOffsetAt(uint32 i, const Vector2& v)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetUVOffset(v);
}

void Terrain::SetMaterialLayerUVScaleAt(uint32 i, const Vector2& v)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetUVScale(v);
}

void Terrain::SetMaterialLayerRelaxingIterationsAt(uint32 i, uint16 n)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetRelaxingIterations(n);
}

void Terrain::SetMaterialLayerSoftnessAt(uint32 i, float f)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetSoftness(f);
}

// The four bounds go through in the order given; this method neither sorts them nor checks them.
void Terrain::SetMaterialLayerHeightRangeAt(uint32 i, float a, float b, float c, float d)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetHeightRange(a, b, c, d);
}

void Terrain::SetMaterialLayerSlopeRangeAt(uint32 i, float a, float b, float c, float d)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i)) p->SetSlopeRange(a, b, c, d);
}

void Terrain::SetMaterialLayerUseTerrainUVSpaceAt(uint32 i, bool b)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i))
        SetFlag(*p, TerrainMaterialLayer::kFlagUseTerrainUVSpace, b);
}

void Terrain::SetMaterialLayerDisappearUnderRoadsAt(uint32 i, bool b)
{
    if (TerrainMaterialLayer* p = GetMaterialLayerAt(i))
        SetFlag(*p, TerrainMaterialLayer::kFlagDisappearUnderRoads, b);
}

//------------------------------------------------------------------------------
// Vegetation layers
//------------------------------------------------------------------------------
bool Terrain::AddVegetationLayer(uint32& iIndex)
{
    return AppendDefault(aVegetationLayers, iIndex);
}

// Same scheme as for material layers, except that the entry under each later key is moved and not
// rebuilt, so its anchors and its sort camera survive the renumbering.
void Terrain::RemoveVegetationLayerAt(uint32 i)
{
    if (i >= aVegetationLayers.GetCount()) return;
    // An entry moves whole: its last sort camera and its anchors.
    RemoveLayerKeys(
        aVegetationLayers, i,
        [](TerrainChunk& c) -> TerrainChunk::VegetationTable& { return c.GetVegetationTable(); },
        [](TerrainChunk::VegetationTable& t, uint32 j) { MoveVegetationEntry(t, j, j - 1, true); });
    aVegetationLayers.RemoveAt(i);
}

// Working from the back keeps MoveVegetationEntry out of it: no keys move down, so no table has to
// grow while the layers are cleared.
void Terrain::RemoveAllVegetationLayers()
{
    while (!aVegetationLayers.IsEmpty()) RemoveVegetationLayerAt(aVegetationLayers.GetCount() - 1);
    aVegetationLayers.RemoveAll();
}

void Terrain::SwapVegetationLayers(uint32 a, uint32 b)
{
    if (a >= aVegetationLayers.GetCount() || b >= aVegetationLayers.GetCount()) return;
    // All chunks are visited, not just those in the two lists, and each falls into one of four
    // cases. If a chunk holds key 1 but not key 4, swapping layers 1 and 4 moves its entry to key
    // 4; a chunk with neither key is left as it is.
    for (uint32 c = 0; c < aChunks.GetCount(); c++)
    {
        TerrainChunk::VegetationTable& t = aChunks[c].GetVegetationTable();
        // Either pointer may be null. They are fetched anew for each chunk and not used after
        // MoveVegetationEntry, which can move or remove the entries they point to.
        TerrainChunk::VegetationInfos* pA = t.Get(a);
        TerrainChunk::VegetationInfos* pB = t.Get(b);
        // The anchors change keys; the last sort cameras stay where they are.
        if (pA && pB)
            SwapAnchors(pA->aAnchors, pB->aAnchors);
        else if (pA)
            MoveVegetationEntry(t, a, b, false);
        else if (pB)
            MoveVegetationEntry(t, b, a, false);
    }
    // The affected chunk lists travel with the layers, which is why the keys had to change places
    // too: afterwards each key again stands for the layer at that index.
    aVegetationLayers.Swap(a, b);
    // Last frame's instances belong to the other layer now.
    aVegetationLayers[a].GetFrameInstances().RemoveAll(true);
    aVegetationLayers[b].GetFrameInstances().RemoveAll(true);
}

// The vegetation twin of AddChunkMaterialLayerInfluence, with the same refusals. The new entry
// starts without anchors.
bool Terrain::AddChunkVegetationLayerInfluence(uint32 iChunk, uint32 iLayer)
{
    TerrainChunk* p = GetChunkAt(iChunk);
    if (!p || iLayer >= aVegetationLayers.GetCount() || p->GetVegetationTable().Contains(iLayer))
        return false;
    // Table first, list second: when the table cannot take the key, the layer does not name the
    // chunk.
    if (!p->GetVegetationTable().AddEmpty(iLayer)) return false;
    aVegetationLayers[iLayer].GetAffectedChunks().Add(iChunk);
    return true;
}

void Terrain::RemoveChunkVegetationLayerInfluence(uint32 iChunk, uint32 iLayer)
{
    if (iLayer >= aVegetationLayers.GetCount()) return;
    if (TerrainChunk* p = GetChunkAt(iChunk)) p->GetVegetationTable().Remove(iLayer);
    aVegetationLayers[iLayer].GetAffectedChunks().Remove(iChunk);
}

void Terrain::SetVegetationLayerTypeAt(uint32 i, uint8 iType)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetType(iType);
}

void Terrain::SetVegetationLayerGrassTextureFilteringModeAt(uint32 i, uint8 iMode)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassTextureFilteringMode(iMode);
}

// Setting the texture that is already in place is skipped, so SetGrassTexture runs only for a real
// change. A null pTexture is passed on like any other value. SetVegetationLayerMeshModelAt follows
// the same rule.
void Terrain::SetVegetationLayerGrassTextureAt(uint32 i, GFXTexture* pTexture)
{
    TerrainVegetationLayer* p = GetVegetationLayerAt(i);
    if (p && p->GetGrassTexture() != pTexture) p->SetGrassTexture(pTexture);
}

void Terrain::SetVegetationLayerMeshModelAt(uint32 i, ObjectModel* pModel)
{
    TerrainVegetationLayer* p = GetVegetationLayerAt(i);
    if (p && p->GetMeshModel() != pModel) p->SetMeshModel(pModel);
}

void Terrain::SetVegetationLayerGrassColorAt(uint32 i, const GFXColor& c)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassColor(c);
}

void Terrain::SetVegetationLayerGrassSizeAt(uint32 i, const Vector2& v)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassSize(v);
}

void Terrain::SetVegetationLayerScaleRandomFactorAt(uint32 i, float f)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetScaleRandomFactor(f);
}

void Terrain::SetVegetationLayerGrassViewDistanceAt(uint32 i, float f)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassViewDistance(f);
}

void Terrain::SetVegetationLayerGrassAlphaRefAt(uint32 i, float f)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassAlphaRef(f);
}

void Terrain::SetVegetationLayerGrassDensityAt(uint32 i, float f)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassDensity(f);
}

void Terrain::SetVegetationLayerGrassSlopeInfluenceAt(uint32 i, float f)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassSlopeInfluence(f);
}

void Terrain::SetVegetationLayerGrassWindAmplitudeAt(uint32 i, float f)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassWindAmplitude(f);
}

void Terrain::SetVegetationLayerGrassWindSpeedAt(uint32 i, float f)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassWindSpeed(f);
}

void Terrain::SetVegetationLayerGrassAlbedoMapMixAt(uint32 i, float f)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassAlbedoMapMix(f);
}

void Terrain::SetVegetationLayerGrassLightMapMixAt(uint32 i, float f)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassLightMapMix(f);
}

void Terrain::SetVegetationLayerGrassSlopeRangeAt(uint32 i, float a, float b, float c, float d)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassSlopeRange(a, b, c, d);
}

void Terrain::SetVegetationLayerGrassHeightRangeAt(uint32 i, float a, float b, float c, float d)
{
    if (TerrainVegetationLayer* p = GetVegetationLayerAt(i)) p->SetGrassHeightRange(a, b, c, d);
}

//------------------------------------------------------------------------------
// Road layers
//------------------------------------------------------------------------------
bool Terrain::AddRoadLayer(uint32& iIndex)
{
    return AppendDefault(aRoadLayers, iIndex);
}

// Road layers have no keys in the chunk tables, so later roads can slide down without any
// renumbering. An index a caller kept for a later road is off by one afterwards.
void Terrain::RemoveRoadLayerAt(uint32 i)
{
    aRoadLayers.RemoveAt(i);
}

void Terrain::RemoveAllRoadLayers()
{
    while (!aRoadLayers.IsEmpty()) aRoadLayers.RemoveLast();
    aRoadLayers.RemoveAll();
}

void Terrain::SwapRoadLayers(uint32 a, uint32 b)
{
    if (a < aRoadLayers.GetCount() && b < aRoadLayers.GetCount()) aRoadLayers.Swap(a, b);
}

void Terrain::SetRoadLayerNameAt(uint32 i, const String& s)
{
    if (TerrainRoadLayer* p = GetRoadLayerAt(i)) p->SetName(s);
}

void Terrain::SetRoadLayerInnerWidthAt(uint32 i, float f)
{
    if (TerrainRoadLayer* p = GetRoadLayerAt(i)) p->SetInnerWidth(f);
}

void Terrain::SetRoadLayerOuterWidthAt(uint32 i, float f)
{
    if (TerrainRoadLayer* p = GetRoadLayerAt(i)) p->SetOuterWidth(f);
}

// Appends an empty curve to the layer. It needs at least two points before FindClosestRoad takes
// it into account.
bool Terrain::AddRoadLayerCurveAt(uint32 iLayer, uint32& iCurve)
{
    // Set before the layer is looked up, so an unknown layer reports the same invalid index as a
    // failed append.
    iCurve = 0xFFFFFFFF;
    TerrainRoadLayer* p = GetRoadLayerAt(iLayer);
    if (!p || !AppendDefault(p->GetCurves(), iCurve)) return false;
    // A Catmull-Rom curve interpolates its control points, so the points added later lie on the
    // road and do not merely pull at it.
    p->GetCurves()[iCurve].SetType(Curve3::kTypeCatmullRom);
    return true;
}

void Terrain::RemoveRoadLayerCurveAt(uint32 iLayer, uint32 iCurve)
{
    // The curve's destructor frees its points.
    if (TerrainRoadLayer* p = GetRoadLayerAt(iLayer)) p->GetCurves().RemoveAt(iCurve);
}

// The tests run left to right, so the curve is touched only once the layer and the curve index are
// known to be valid. False means either a bad index or a point that could not be added.
bool Terrain::AddRoadLayerCurvePointAt(uint32 iLayer, uint32 iCurve, const Vector3& v)
{
    TerrainRoadLayer* p = GetRoadLayerAt(iLayer);
    return p && iCurve < p->GetCurves().GetCount() && p->GetCurves()[iCurve].AddPoint(v);
}

void Terrain::SetRoadLayerCurvePointAt(uint32 iLayer, uint32 iCurve, uint32 iPoint, const Vector3& v)
{
    TerrainRoadLayer* p = GetRoadLayerAt(iLayer);
    if (p && iCurve < p->GetCurves().GetCount()) p->GetCurves()[iCurve].SetPointAt(iPoint, v);
}

void Terrain::RemoveRoadLayerCurvePointAt(uint32 iLayer, uint32 iCurve, uint32 iPoint)
{
    TerrainRoadLayer* p = GetRoadLayerAt(iLayer);
    if (p && iCurve < p->GetCurves().GetCount()) p->GetCurves()[iCurve].RemovePointAt(iPoint);
}

bool Terrain::FindClosestRoad(const Vector3& q, uint32& iLayer, uint32& iCurve, Vector3& vPoint,
                              float fPrecision, bool bIgnoreHeight)
{
    // A squared distance has to beat this value to count as a hit. It also fills vPoint, so that a
    // search without a hit returns a point far from everything.
    const float kFar = TerrainGrid::kMinStart;
    iLayer = iCurve = 0xFFFFFFFF;
    vPoint = Vector3(kFar, kFar, kFar);
    // The passes halve the step until it is below half the precision: one
    // that is not above 0 (or not a number) would never get there.
    if (!(fPrecision > 0.0f)) return false;
    // Holds the square of the best distance and is shared by all layers and curves, so a later
    // curve takes over only when it comes closer.
    float fBest = kFar;
    for (uint32 l = 0; l < aRoadLayers.GetCount(); l++)
    {
        TerrainRoadLayer& oLayer = aRoadLayers[l];
        if (oLayer.GetFlags() & TerrainRoadLayer::kFlagSkippedBySearch) continue;
        for (uint32 c = 0; c < oLayer.GetCurves().GetCount(); c++)
        {
            Curve3& oCurve = oLayer.GetCurves()[c];
            const uint32 n = oCurve.GetPointCount();
            // Fewer than two points make no road, and the test also protects the division by n - 1
            // below, which would be by zero for one point and wrap around for none.
            if (n < 2) continue;
            // L is the summed length of the straight lines between the points, not the true length
            // of the curve. It serves as the scale for t, which runs from 0 to L and is divided by
            // L for Evaluate.
            float L = 0.0f;
            for (uint32 k = 1; k < n; k++)
                L += (oCurve.GetPointAt(k).oPosition - oCurve.GetPointAt(k - 1).oPosition).GetLength();
            // Points that all coincide leave nothing to walk (t / L would
            // be 0 / 0), and a length that is not finite cannot be walked.
            if (!(L > 0.0f) || !std::isfinite(L)) continue;
            // The coarse pass starts with the larger of the two steps. With 5 points and a
            // precision of 0.1 that is 0.25; the passes then use 0.25, 0.125 and 0.0625, and the
            // loop ends at 0.03125, which is not above 0.05.
            float fStep = std::max(fPrecision, 1.0f / (float)(n - 1));
            float t = 0.0f, fEnd = L, tBest = 0.0f;
            while (fStep > fPrecision * 0.5f)
            {
                while (t <= fEnd)
                {
                    const Vector3 x = oCurve.Evaluate(t / L, true);
                    // Ignoring the height only drops y from the distance; vPoint still receives
                    // the curve's own height at that place.
                    const float dx = x.x - q.x, dy = bIgnoreHeight ? 0.0f : x.y - q.y, dz = x.z - q.z;
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    // The strict comparison lets the first of several equally close samples win. A
                    // distance that is not a number fails the test and is never recorded.
                    if (d2 < fBest)
                    {
                        fBest = d2;
                        tBest = t;
                        iLayer = l;
                        iCurve = c;
                        vPoint = x;
                    }
                    // Far along a long road a small step no longer moves t
                    // in single precision: the pass ends there.
                    const float tNext = t + fStep;
                    // With a step of 0.25 this happens at t = 4194304, where neighbouring floats
                    // lie 0.5 apart and the sum rounds back to t. Without the break the inner loop
                    // would never end.
                    if (tNext == t) break;
                    t = tNext;
                }
                // The next pass covers one old step to each side of tBest, cut to the range 0 to
                // L. With tBest at 3 and a step of 0.25 it runs from 2.75 to 3.25 in steps of
                // 0.125. The window must be set before the step is halved.
                fEnd = std::min(tBest + fStep, L);
                t = std::max(tBest - fStep, 0.0f);
                fStep *= 0.5f;
            }
        }
    }
    // iLayer is written only together with a hit, so it tells whether any sample was recorded.
    return iLayer != 0xFFFFFFFF;
}

//------------------------------------------------------------------------------
// Geometry modifiers
//------------------------------------------------------------------------------
bool Terrain::AddGeometryModifier(uint32& iIndex)
{
    return AppendDefault(aGeometryModifiers, iIndex);
}

void Terrain::RemoveGeometryModifierAt(uint32 i)
{
    // The record's destructor releases its resources.
    aGeometryModifiers.RemoveAt(i);
}

void Terrain::RemoveAllGeometryModifiers()
{
    while (!aGeometryModifiers.IsEmpty()) aGeometryModifiers.RemoveLast();
    aGeometryModifiers.RemoveAll();
}

// Puts a resource into slot 0 or 1 and takes a reference of its own; the caller's reference stays
// the caller's. Null empties the slot, and a bad index or slot changes nothing.
void Terrain::SetGeometryModifierResourceAt(uint32 i, uint8 iSlot, Resource* p)
{
    if (i >= aGeometryModifiers.GetCount() || iSlot > 1) return;
    Resource*& pSlot = aGeometryModifiers[i].aResources[iSlot];
    // Needed for more than speed: releasing the slot's reference could destroy the very resource
    // that AddRef is then called on.
    if (pSlot == p) return;
    if (pSlot) pSlot->Release();
    pSlot = p;
    if (p) p->AddRef();
}

void Terrain::SetGeometryModifierTypeAt(uint32 i, uint8 iType)
{
    if (GeometryModifier* p = GetGeometryModifierAt(i)) p->iType = iType;
}

void Terrain::SetGeometryModifierOperatorTypeAt(uint32 i, uint8 iType)
{
    if (GeometryModifier* p = GetGeometryModifierAt(i)) p->iOperatorType = iType;
}

void Terrain::SetGeometryModifierAmountAt(uint32 i, float f)
{
    if (GeometryModifier* p = GetGeometryModifierAt(i)) p->fAmount = f;
}

void Terrain::SetGeometryModifierSoftnessAt(uint32 i, float f)
{
    if (GeometryModifier* p = GetGeometryModifierAt(i)) p->fSoftness = f;
}

// Each limit is stored by itself and not compared with its partner, so minimum and maximum can be
// set in either order.
void Terrain::SetGeometryModifierHeightMinAt(uint32 i, float f)
{
    if (GeometryModifier* p = GetGeometryModifierAt(i)) p->fHeightMin = f;
}

void Terrain::SetGeometryModifierHeightMaxAt(uint32 i, float f)
{
    if (GeometryModifier* p = GetGeometryModifierAt(i)) p->fHeightMax = f;
}

void Terrain::SetGeometryModifierDotMinAt(uint32 i, float f)
{
    if (GeometryModifier* p = GetGeometryModifierAt(i)) p->fDotMin = f;
}

void Terrain::SetGeometryModifierDotMaxAt(uint32 i, float f)
{
    if (GeometryModifier* p = GetGeometryModifierAt(i)) p->fDotMax = f;
}

void Terrain::SetGeometryModifierParameterAt(uint32 i, uint8 iParameter, float f)
{
    GeometryModifier* p = GetGeometryModifierAt(i);
    // The parameters are numbered 0 to 7; a higher number is ignored and does not write past the
    // array.
    if (p && iParameter < 8) p->aParameters[iParameter] = f;
}

// The chunk is noted only in the modifier's own list. No chunk table is keyed by modifier index,
// which is why removing a modifier needs no renumbering.
bool Terrain::AddGeometryModifierAffectedChunkAt(uint32 i, uint32 iChunk)
{
    GeometryModifier* p = GetGeometryModifierAt(i);
    return p && p->oAffectedChunks.Add(iChunk);
}

void Terrain::RemoveGeometryModifierAffectedChunkAt(uint32 i, uint32 iChunk)
{
    if (GeometryModifier* p = GetGeometryModifierAt(i)) p->oAffectedChunks.Remove(iChunk);
}

void Terrain::RemoveGeometryModifierAllAffectedChunksAt(uint32 i)
{
    if (GeometryModifier* p = GetGeometryModifierAt(i)) p->oAffectedChunks.RemoveAll();
}

//------------------------------------------------------------------------------
// Brush
//------------------------------------------------------------------------------
bool Terrain::ComputeSplatVertices(const Vector2& p, const Vector2& s, float,
                                   Array<GFXVertexV1N1T2>& aVertices)
{
    // Old contents are dropped first, so the caller gets exactly four vertices on success and an
    // empty array on failure.
    aVertices.RemoveAll(false);
    if (aVertices.AddEmpty(4) < 0)
    {
        aVertices.RemoveAll(false);
        return false;
    }
    // For p = (10, 20) and s = (4, 6) the halves are 2 and 3. The first corner then lies at x 17,
    // z 8 and the third, opposite one at x 23, z 12.
    const float hw = s.x / 2.0f, hh = s.y / 2.0f;
    // The position's first component runs along z, its second along x.
    const float aCorners[4][4] = {{p.y - hh, p.x - hw, -1.0f, -1.0f},
                                  {p.y + hh, p.x - hw, -1.0f, 1.0f},
                                  {p.y + hh, p.x + hw, 1.0f, 1.0f},
                                  {p.y - hh, p.x + hw, 1.0f, -1.0f}};
    // The corners come in order around the rectangle, not in zigzag order, so an index list has to
    // be built for that. Height is left at 0. The texture coordinates run from -1 to 1, which puts
    // 0, 0 at the centre of the brush.
    for (uint32 k = 0; k < 4; k++)
    {
        aVertices[k].vPosition = Vector3(aCorners[k][0], 0.0f, aCorners[k][1]);
        aVertices[k].vTexCoord0 = Vector2(aCorners[k][2], aCorners[k][3]);
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
