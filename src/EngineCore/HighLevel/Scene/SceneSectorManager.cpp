//------------------------------------------------------------------------------
// Scene sectors: settings, building the tree, filing objects, queries, copy,
// the file section and the build of the visibility sets.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileSectionReader.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Octree.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Slack in world units for the box and split tests below. It is also the smallest triangle area
// kept for occluders and the tolerance when comparing sample fractions.
const float kEpsilon = 1e-6f;
// Start values of running maxima and minima over floats.
const float kMaxStart = 1.1754944e-38f;
const float kMinStart = 3.4028235e38f;
// Builds reserve room up front for trees of this many levels at most.
const uint32 kMaxReservedLevels = 11;
// Builds stop cutting when the tree holds this many sectors.
const uint32 kMaxBuildSectors = 1u << 17;

// Each face may stick out by kEpsilon, so a box that shares a face with the outer one still counts
// as inside despite rounding.
bool IsBoxInside(const Box& oOuter, const Box& oInner)
{
    for (int k = 0; k < 3; k++)
    {
        if (oOuter.oMin[k] - kEpsilon > oInner.oMin[k] || oInner.oMax[k] > oOuter.oMax[k] + kEpsilon)
            return false;
    }
    return true;
}

// The intervals are closed: boxes that merely share a face overlap, as the two halves of a split
// sector do.
bool AreBoxesOverlapping(const Box& a, const Box& b)
{
    for (int k = 0; k < 3; k++)
    {
        if (!(a.oMin[k] <= b.oMax[k] && b.oMin[k] <= a.oMax[k])) return false;
    }
    return true;
}

// The chunks of a terrain that has some; null otherwise.
const Terrain* TerrainWithChunks(const Scene* pScene)
{
    // A terrain without chunks is treated like no terrain, which lets callers read chunk 0 without
    // asking for the count.
    const Terrain* p = pScene ? pScene->GetTerrain() : nullptr;
    return p && p->GetChunkCount() ? p : nullptr;
}

// The union of the chunk boxes.
Box TerrainBoundingBox(const Terrain& oTerrain)
{
    // Needs at least one chunk, because the union starts from the box of chunk 0.
    Box o = oTerrain.GetChunkAt(0)->GetBoundingBox();
    for (uint32 i = 1; i < oTerrain.GetChunkCount(); i++) o.Extend(oTerrain.GetChunkAt(i)->GetBoundingBox());
    return o;
}
} // namespace

// What lies in a box: the counts and bounds of the shape objects and terrain
// chunks inside it, and of those only overlapping it.
struct SceneSectorManager::BoxStatistics
{
    // The inside and overlapping counts are disjoint: a box counted as inside is not counted again
    // as overlapping.
    uint32 iObjectsInside = 0;
    uint32 iChunksInside = 0;
    uint32 iObjectsOverlapping = 0;
    uint32 iChunksOverlapping = 0;
    // The two bounds cover inside boxes only and mean nothing while the matching inside count is
    // 0.
    Box oObjectsBox;
    Box oChunksBox;
};

//------------------------------------------------------------------------------
// Life and settings
//------------------------------------------------------------------------------
SceneSectorManager::SceneSectorManager()
    : pScene(nullptr), iFlags(0), iMaxDepth(10), iMinLeafObjects(0), vMinLeafSize(16.0f, 16.0f, 16.0f),
      oMaxArea(Vector3(-9999.0f, -9999.0f, -9999.0f), Vector3(9999.0f, 9999.0f, 9999.0f)),
      oPVSComputationArea(oMaxArea), iPVSComputationResolution(8), iFrameMark(0), iLeafCount(0),
      pOctree(nullptr), bSectorBoundReached(false)
{
}

SceneSectorManager::~SceneSectorManager()
{
    DestroyOctree();
    Clear();
    aSectors.RemoveAll(true);
}

void SceneSectorManager::SetPVSComputationResolution(uint16 n)
{
    iPVSComputationResolution = n < 4 ? 4 : (n > 512 ? 512 : n);
}

// Drops the tree with its visibility sets, the leaf count and the computed flag. The other flags
// and the build settings stay, so Sectorize can start with this call.
void SceneSectorManager::Clear()
{
    aSectors.RemoveAll(false);
    iLeafCount = 0;
    SetFlag(kFlagPVSComputed, false);
}

// Takes over settings, tree and visibility sets. The scene pointer is not copied and no object is
// filed again here; frame marks are not carried over either.
void SceneSectorManager::Copy(const SceneSectorManager& o)
{
    if (&o == this) return;
    Clear();
    // Must follow Clear, which drops kFlagPVSComputed: in the other order the copy would lose the
    // source's flag.
    iFlags = o.iFlags;
    iMaxDepth = o.iMaxDepth;
    iMinLeafObjects = o.iMinLeafObjects;
    vMinLeafSize = o.vMinLeafSize;
    oMaxArea = o.oMaxArea;
    oPVSComputationArea = o.oPVSComputationArea;
    iPVSComputationResolution = o.iPVSComputationResolution;
    iLeafCount = o.iLeafCount;
    const uint32 n = o.aSectors.GetCount();
    // Room for the whole tree is taken at once, so the appends in the loop below need no check of
    // their own.
    if (!aSectors.Reserve(n))
    {
        Log::Warning(Log::kCategoryNone, "Could not copy the scene's sectors: out of memory");
        // The leaf count and the flags were already copied, so both are set back to fit a tree
        // without sectors. The other copied settings stay.
        iLeafCount = 0;
        SetFlag(kFlagPVSComputed, false);
        return;
    }
    for (uint32 i = 0; i < n; i++)
    {
        const Sector& s = o.aSectors[i];
        Sector& d = aSectors[(uint32)aSectors.AddEmpty(1, true)];
        d.iParent = s.iParent;
        d.iFirstChild = s.iFirstChild;
        d.iSecondChild = s.iSecondChild;
        d.iDepth = s.iDepth;
        d.iSplitAxis = s.iSplitAxis;
        d.fSplitPosition = s.fSplitPosition;
        d.oBox = s.oBox;
        // If the set cannot be created the sector goes without one, and IsSectorVisibleFrom then
        // answers that everything is visible from it.
        if (s.oPVS.HasBlock() && d.oPVS.Create(n))
        {
            // The smaller of the two sizes is copied, so neither block is overrun when the
            // source's set was made for another sector count.
            const uint32 b = s.oPVS.GetByteCount() < d.oPVS.GetByteCount() ? s.oPVS.GetByteCount()
                                                                           : d.oPVS.GetByteCount();
            memcpy(d.oPVS.GetBlock(), s.oPVS.GetBlock(), b);
        }
    }
}

//------------------------------------------------------------------------------
// Building
//------------------------------------------------------------------------------
Box SceneSectorManager::ComputeRootSectorBoundingBox() const
{
    // The box starts from the terrain, or from the shape objects when there is no terrain, then
    // grows to the minimum leaf size and is finally clamped to oMaxArea.
    Box oBox;
    if (!pScene) return oBox;
    SceneObjectIterator it(pScene);
    if (const Terrain* pTerrain = TerrainWithChunks(pScene))
    {
        oBox = TerrainBoundingBox(*pTerrain);
        // The height range gets a tenth of itself at each end: terrain from 0 to 50 gives a box
        // from -5 to 55.
        const float g = 0.1f * std::fabs(oBox.oMax.y - oBox.oMin.y);
        oBox.oMin.y -= g;
        oBox.oMax.y += g;
        // With the constraint on, objects can stretch the box only up and down. Those beyond the
        // terrain's horizontal bounds then fall outside the root, and UpdateObject gives them
        // kNoSector.
        const bool bKeepToTerrain = GetConstraintToTerrainHBounds();
        for (Object* p = it.GetFirstObject(Object::kTypeShape); p; p = it.GetNextObject())
        {
            const Box& b = p->GetBoundingBox();
            if (!bKeepToTerrain)
            {
                oBox.Extend(b);
                continue;
            }
            if (b.oMin.y < oBox.oMin.y) oBox.oMin.y = b.oMin.y;
            if (b.oMax.y > oBox.oMax.y) oBox.oMax.y = b.oMax.y;
        }
    }
    else if (Object* p = it.GetFirstObject(Object::kTypeShape))
    {
        oBox.oMin = Vector3(kMinStart, kMinStart, kMinStart);
        oBox.oMax = Vector3(kMaxStart, kMaxStart, kMaxStart);
        for (; p; p = it.GetNextObject()) oBox.Extend(p->GetBoundingBox());
    }
    // A null box goes back as it is, neither grown to the minimum size nor clamped.
    if (oBox.IsNull()) return oBox;
    for (int k = 0; k < 3; k++)
    {
        const float e = std::fabs(oBox.oMax[k] - oBox.oMin[k]);
        // A side that is too short grows equally both ways: with a minimum of 16 and an extent of
        // 10, each end moves out by 3.
        if (e < vMinLeafSize[k])
        {
            const float h = (vMinLeafSize[k] - e) * 0.5f;
            oBox.oMin[k] -= h;
            oBox.oMax[k] += h;
        }
        // The clamp comes after the growth, so oMaxArea has the last word and the root may end up
        // thinner than the minimum leaf size.
        if (oMaxArea.oMin[k] > oBox.oMin[k]) oBox.oMin[k] = oMaxArea.oMin[k];
        if (oMaxArea.oMax[k] < oBox.oMax[k]) oBox.oMax[k] = oMaxArea.oMax[k];
    }
    return oBox;
}

// Walks all shape objects and terrain chunks on each call, so a build pays for at least one full
// walk per sector it tries to split. When pPoints is given it receives the two extreme corners of
// each box inside, the candidates for an adaptive split.
void SceneSectorManager::ComputeBoxStatistics(const Box& oBox, BoxStatistics& o, Array<Vector3>* pPoints) const
{
    // The result is reset first, so it holds zero counts even when there is no scene.
    o = BoxStatistics();
    if (!pScene) return;
    auto Tally = [&](const Box& b, uint32& iInside, uint32& iOverlapping, Box& oBounds) {
        if (IsBoxInside(oBox, b))
        {
            // The first box replaces the default bounds rather than extending them; otherwise the
            // default corners would leak into the result.
            if (iInside++ == 0) oBounds = b;
            else oBounds.Extend(b);
            if (pPoints)
            {
                pPoints->Add(b.oMin);
                pPoints->Add(b.oMax);
            }
        }
        else if (AreBoxesOverlapping(oBox, b))
            iOverlapping++;
    };
    SceneObjectIterator it(pScene);
    for (Object* p = it.GetFirstObject(Object::kTypeShape); p; p = it.GetNextObject())
        Tally(p->GetBoundingBox(), o.iObjectsInside, o.iObjectsOverlapping, o.oObjectsBox);
    if (const Terrain* pTerrain = pScene->GetTerrain())
    {
        for (uint32 i = 0; i < pTerrain->GetChunkCount(); i++)
            Tally(pTerrain->GetChunkAt(i)->GetBoundingBox(), o.iChunksInside, o.iChunksOverlapping, o.oChunksBox);
    }
}

// Returns kAxisNone when the sector should stay a leaf, and writes fSplit only when it returns an
// axis. The two switches allow all three axes, the two horizontal ones, or the vertical one alone.
uint8 SceneSectorManager::FindBestSplitAxis(uint32 iSector, bool bAllowAllAxes, bool bAllowVertical,
                                            float& fSplit) const
{
    const Box oBox = aSectors[iSector].oBox;
    const bool bAdaptive = UseAdaptiveSplits();
    BoxStatistics oStats;
    Array<Vector3> aPoints;
    ComputeBoxStatistics(oBox, oStats, bAdaptive ? &aPoints : nullptr);
    const uint32 n = oStats.iObjectsInside + oStats.iChunksInside;
    // A limit of 0 switches this test off. The count n holds only boxes wholly inside, so objects
    // straddling the sector's faces do not keep it splitting.
    if (iMinLeafObjects != 0 && n <= iMinLeafObjects) return kAxisNone;
    // Adaptive cuts go through corners of the contents, and with nothing inside there is no corner
    // to cut at.
    if (bAdaptive && n == 0) return kAxisNone;

    const Vector3 e(std::fabs(oBox.oMax.x - oBox.oMin.x), std::fabs(oBox.oMax.y - oBox.oMin.y),
                    std::fabs(oBox.oMax.z - oBox.oMin.z));
    uint8 iAxis;
    if (bAllowAllAxes && bAllowVertical)
    {
        // The longest extent wins, which keeps sectors from becoming slivers. The comparisons are
        // strict, so a cube is cut along z.
        if (e.x > e.y) iAxis = e.x > e.z ? kAxisX : kAxisZ;
        else iAxis = e.y > e.z ? kAxisY : kAxisZ;
    }
    else if (bAllowAllAxes)
        iAxis = e.x > e.z ? kAxisX : kAxisZ;
    else if (bAllowVertical)
        iAxis = kAxisY;
    else
        return kAxisNone;
    // The axis codes run one above the component index, so a code of kAxisNone must never get this
    // far.
    const int k = iAxis - 1;

    float f = 0.5f;
    if (bAdaptive && aPoints.GetCount())
    {
        // Picks the corner coordinate nearest the centre. For a side from 0 to 100 with corners at
        // 30 and 60, the distances are 20 and 10, so f becomes 0.6 and the cut falls at 60.
        const float fCentre = (oBox.oMin[k] + oBox.oMax[k]) * 0.5f;
        float fBest = oBox.GetDiagonal();
        for (uint32 i = 0; i < aPoints.GetCount(); i++)
        {
            const float d = std::fabs(aPoints[i][k] - fCentre);
            if (d < fBest)
            {
                fBest = d;
                f = (aPoints[i][k] - oBox.oMin[k]) / e[k];
            }
        }
        // A flat box makes the fraction NaN: no split then.
        if (!(f >= 0.05f && f <= 0.95f)) return kAxisNone;
    }
    const float fSize = e[k] * f;
    // With a cut in the middle and a minimum of 16, a side of 30 would give 15 and is refused,
    // while a side of 32 is still split.
    if (fSize < vMinLeafSize[k]) return kAxisNone;
    fSplit = oBox.oMin[k] + fSize;
    return iAxis;
}

// Appends an unlinked sector and returns its index, or kNoSector on failure. The caller sets the
// parent's child indices, and must not hold a reference into aSectors across the call because the
// array may grow.
uint32 SceneSectorManager::AddSector(uint32 iParent, uint16 iDepth, const Box& oBox)
{
    // Past the reservation the array doubles, up to the bound.
    const uint32 n = aSectors.GetCount();
    if (n == aSectors.GetCapacity() && n) aSectors.Reserve(n < kMaxBuildSectors - n ? n : kMaxBuildSectors - n);
    const int32 i = aSectors.AddEmpty(1, true);
    // A negative index means the append failed; it has to be caught before the cast to unsigned.
    if (i < 0) return kNoSector;
    Sector& s = aSectors[(uint32)i];
    s.iParent = iParent;
    s.iDepth = iDepth;
    s.oBox = oBox;
    return (uint32)i;
}

// Grows the tree depth first below iSector. A sector that gets no cut, for whatever reason, is
// counted as a leaf, so iLeafCount is complete once the outermost call returns.
void SceneSectorManager::RecursivelySectorize(uint32 iSector, uint32 iLevelsLeft)
{
    uint8 iAxis = kAxisNone;
    float fSplit = 0.0f;
    // Thirty levels of cuts can ask for two thousand million sectors (a
    // leaf size of 0, say): the tree stops growing at a bound.
    const bool bRoom = aSectors.GetCount() + 2 <= kMaxBuildSectors;
    // The flag limits the warning to one per build, since every sector still waiting to be cut
    // comes through here after the bound is hit.
    if (!bRoom && !bSectorBoundReached)
    {
        bSectorBoundReached = true;
        Log::WarningF(Log::kCategoryNone, "Scene '%s' has too many sectors: the tree stops at %u",
                      pScene->GetName().GetBuffer(), aSectors.GetCount());
    }
    if (iLevelsLeft && bRoom)
    {
        // Over terrain the horizontal axes are tried first and a vertical cut only when neither
        // works, so columns form before layers. Without terrain all three axes compete in one
        // call.
        const bool bTerrain = pScene->GetTerrain() != nullptr;
        if (bTerrain) iAxis = FindBestSplitAxis(iSector, true, false, fSplit);
        if (iAxis == kAxisNone) iAxis = FindBestSplitAxis(iSector, !bTerrain, true, fSplit);
    }
    if (iAxis == kAxisNone)
    {
        iLeafCount++;
        return;
    }
    // Appending may move the array: no reference into it is held across.
    const Box oBox = aSectors[iSector].oBox;
    const uint16 iDepth = (uint16)(aSectors[iSector].iDepth + 1);
    const uint32 iFirst = AddSector(iSector, iDepth, oBox);
    const uint32 iSecond = iFirst == kNoSector ? kNoSector : AddSector(iSector, iDepth, oBox);
    if (iSecond == kNoSector)
    {
        // A sector has two children or none. The first child is the last element at this point, so
        // removing the last one undoes its append and the sector stays a leaf.
        if (iFirst != kNoSector) aSectors.RemoveLast();
        Log::Warning(Log::kCategoryNone, "Could not split a scene sector: out of memory");
        iLeafCount++;
        return;
    }
    const int k = iAxis - 1;
    // The first child is the upper side and the second the lower: a box from 0 to 100 cut at 60
    // gives 60 to 100 and 0 to 60. RecursivelyFindBestSector relies on this order.
    aSectors[iFirst].oBox.oMin[k] = fSplit;
    aSectors[iSecond].oBox.oMax[k] = fSplit;
    // Taken only now, after both appends, since either could have moved the array.
    Sector& s = aSectors[iSector];
    s.iFirstChild = iFirst;
    s.iSecondChild = iSecond;
    s.iSplitAxis = iAxis;
    s.fSplitPosition = fSplit;
    // Children are appended after their parent, so their indices are larger than its own.
    // LoadSectors demands the same order of stored trees.
    RecursivelySectorize(iFirst, iLevelsLeft - 1);
    RecursivelySectorize(iSecond, iLevelsLeft - 1);
}

// Throws away the old tree, including its visibility sets, and builds a new one from the present
// settings and contents. Fails only without a scene or without memory for the root.
bool SceneSectorManager::Sectorize()
{
    if (!pScene) return false;
    Clear();
    const uint32 iLevels = iMaxDepth < kMaxBuildDepth ? iMaxDepth : kMaxBuildDepth;
    // Room for the largest tree the levels allow, 2^(levels + 1) sectors, up
    // to a bound: deep settings would ask for gigabytes before any cut, and
    // a deeper tree grows the array as it goes.
    const uint32 iReservedLevels = iLevels < kMaxReservedLevels ? iLevels : kMaxReservedLevels;
    // A depth of 10 reserves 2048 places, and a full tree of that depth needs 2047.
    aSectors.Reserve(1u << (iReservedLevels + 1));
    // The root must be the first sector added: index 0 is taken as the root by every descent and
    // by UpdateObject.
    if (AddSector(kNoSector, 0, ComputeRootSectorBoundingBox()) == kNoSector)
    {
        Log::WarningF(Log::kCategoryNone, "Scene '%s' could not be sectorized: out of memory",
                      pScene->GetName().GetBuffer());
        return false;
    }
    bSectorBoundReached = false;
    RecursivelySectorize(0, iLevels);
    // Sector indices held by objects and terrain nodes refer to the old tree, so both are filed
    // again before anything uses them.
    pScene->ForceUpdateAllObjectsSectors();
    if (Terrain* pTerrain = pScene->GetTerrain()) pTerrain->GetChunkTree().UpdateNodesSectors();
    Log::MessageF(Log::kCategoryNone, "Scene '%s' successfully sectorized (%d sectors)",
                  pScene->GetName().GetBuffer(), (int)aSectors.GetCount());
    return true;
}

// Descends to the deepest sector whose side of each cut holds the whole box. With a cut at 60, a
// box from 70 to 80 goes to the first child, one from 10 to 20 to the second, and one from 50 to
// 70 stays in the parent.
uint32 SceneSectorManager::RecursivelyFindBestSector(uint32 iSector, const Box& oBox) const
{
    for (;;)
    {
        const Sector& s = aSectors[iSector];
        // The axis is tested besides the children because a loaded sector may have children but no
        // split axis, and then k would be -1.
        if (s.IsLeaf() || s.iSplitAxis == kAxisNone) return iSector;
        const int k = s.iSplitAxis - 1;
        if (s.fSplitPosition <= oBox.oMin[k] + kEpsilon && s.iFirstChild != kNoSector)
            iSector = s.iFirstChild;
        else if (s.fSplitPosition >= oBox.oMax[k] - kEpsilon && s.iSecondChild != kNoSector)
            iSector = s.iSecondChild;
        else
            return iSector;
    }
}

// Files the object under the smallest sector holding its box; pBox, when given, stands in for the
// object's own box. The object must lie within the root, which the descent itself does not check.
void SceneSectorManager::UpdateObject(Object* pObject, const Box* pBox)
{
    // Without a tree the object's sector is left as it was.
    if (!pObject || aSectors.IsEmpty()) return;
    const Box& oBox = pBox ? *pBox : pObject->GetBoundingBox();
    const Box& oRoot = aSectors[0].oBox;
    for (int k = 0; k < 3; k++)
    {
        // Sticking out of the root on one axis is enough for kNoSector. AreSectorsOverlapping and
        // IsSectorVisibleFrom answer true for that value, so such an object is not ruled out by
        // them.
        if (oBox.oMin[k] + kEpsilon < oRoot.oMin[k] || oBox.oMax[k] - kEpsilon > oRoot.oMax[k])
        {
            pObject->SetSector(kNoSector);
            return;
        }
    }
    pObject->SetSector(RecursivelyFindBestSector(0, oBox));
}

//------------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------------
uint32 SceneSectorManager::RecursivelyFindSector(uint32 iSector, const Vector3& v) const
{
    for (;;)
    {
        const Sector& s = aSectors[iSector];
        // The first child is asked first, so a point that both boxes accept goes there. If neither
        // child accepts it, the search ends at this inner sector.
        if (s.iFirstChild != kNoSector && aSectors[s.iFirstChild].oBox.IsInside(v))
            iSector = s.iFirstChild;
        else if (s.iSecondChild != kNoSector && aSectors[s.iSecondChild].oBox.IsInside(v))
            iSector = s.iSecondChild;
        else
            return iSector;
    }
}

// The root is tested here because the descent only looks at children and would return the root for
// a point outside the tree.
uint32 SceneSectorManager::FindSector(const Vector3& v) const
{
    if (aSectors.IsEmpty() || !aSectors[0].oBox.IsInside(v)) return kNoSector;
    return RecursivelyFindSector(0, v);
}

// Two sectors overlap when they are the same or one is an ancestor of the other. The answer comes
// from the parent links, not the boxes, so neighbours that share a face do not count. kNoSector
// overlaps everything.
bool SceneSectorManager::AreSectorsOverlapping(uint32 a, uint32 b) const
{
    if (a == b || a == kNoSector || b == kNoSector) return true;
    const uint32 n = aSectors.GetCount();
    // An index the tree does not hold says nothing: the pair may meet.
    if (a >= n || b >= n) return true;
    while (aSectors[a].iDepth > aSectors[b].iDepth && aSectors[a].iParent < n) a = aSectors[a].iParent;
    while (aSectors[b].iDepth > aSectors[a].iDepth && aSectors[b].iParent < n) b = aSectors[b].iParent;
    // By now the deeper sector has climbed to the depth of the other: from depth 5 against depth 2
    // it took three steps. The two are equal exactly when the shallower one is an ancestor or the
    // same sector.
    return a == b;
}

void SceneSectorManager::RecursivelyMarkSectorsInFrustum(uint32 iRoot, const Frustum& oFrustum)
{
    // The subtree is walked with a stack of its own: a loaded tree may be
    // deeper than the call stack allows.
    aMarkStack.RemoveAll(false);
    aMarkStack.Add(iRoot);
    while (!aMarkStack.IsEmpty())
    {
        Sector& s = aSectors[aMarkStack.GetLast()];
        aMarkStack.RemoveLast();
        // A sector outside the frustum takes its whole subtree with it: the children are not
        // pushed and keep their older marks.
        if (!oFrustum.IntersectFast(s.oBox)) continue;
        // A sector counts as inside the frustum while its mark equals the manager's iFrameMark.
        s.iFrameMark = iFrameMark;
        // The first child's subtree, then the second's.
        if (s.iSecondChild != kNoSector) aMarkStack.Add(s.iSecondChild);
        if (s.iFirstChild != kNoSector) aMarkStack.Add(s.iFirstChild);
    }
}

bool SceneSectorManager::MarkSectorsInFrustum(const Frustum& oFrustum)
{
    if (aSectors.IsEmpty()) return false;
    // Raising the counter outdates all earlier marks at once, which saves a pass over the sectors
    // to clear them.
    iFrameMark++;
    RecursivelyMarkSectorsInFrustum(0, oFrustum);
    return true;
}

// Only chunks wholly inside the box count; one that crosses its edge is ignored. Once a terrain
// exists fHeight is overwritten, even if the result is false.
bool SceneSectorManager::FindTerrainHeightMaxInBox(const Box& oBox, float& fHeight) const
{
    const Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!pTerrain) return false;
    fHeight = kMaxStart;
    for (uint32 i = 0; i < pTerrain->GetChunkCount(); i++)
    {
        const Box& b = pTerrain->GetChunkAt(i)->GetBoundingBox();
        if (IsBoxInside(oBox, b) && b.oMax.y > fHeight) fHeight = b.oMax.y;
    }
    // A height still at its start value means that no chunk raised it.
    return fHeight != kMaxStart;
}

// A root that is flat along any axis encloses no volume, so its tree is reported as unusable.
bool SceneSectorManager::HasUsableTree() const
{
    if (aSectors.IsEmpty()) return false;
    const Box& o = aSectors[0].oBox;
    return o.oMax.x != o.oMin.x && o.oMax.y != o.oMin.y && o.oMax.z != o.oMin.z;
}

// Here i is the viewing sector and j the one looked at. Whatever is not known counts as visible:
// an unknown viewer, a target without a sector, or a viewer without a set. Missing data thus costs
// culling, not correctness of the picture.
bool SceneSectorManager::IsSectorVisibleFrom(uint32 i, uint32 j) const
{
    if (i >= aSectors.GetCount() || j == kNoSector) return true;
    const SceneSectorPVS& o = aSectors[i].oPVS;
    return !o.HasBlock() || o.IsSectorVisible(j);
}

//------------------------------------------------------------------------------
// File section
//------------------------------------------------------------------------------
namespace
{
// The bytes of a stored sector besides its visibility bytes.
const uint32 kSectorRecordSize = 3 * 4 + 1 + 4 + 4 + 24;

} // namespace

// Reads what Save writes, with older versions lacking some fields. On failure the tree is empty
// and false tells the caller to sectorize again, though settings read before the failure stay.
bool SceneSectorManager::Load(File& oFile, uint8 v)
{
    FileSectionReader r(oFile);
    iLeafCount = 0;
    // Read into locals that start at the present values, so versions without these fields keep the
    // current setting.
    uint32 iReadFlags = iFlags;
    uint16 iReserved = 0, iResolution = iPVSComputationResolution;
    uint32 n = 0;
    // The order of reads is the file layout and the chain stops at the first failure. Flags exist
    // from version 30 on; the resolution, the reserved word and the computation area from 35 on.
    const bool bHead = (v <= 29 || r.Get(iReadFlags)) && r.Get(iMaxDepth) && r.Get(iMinLeafObjects) &&
                       r.Get(vMinLeafSize) &&
                       (v <= 34 || (r.Get(iResolution) && r.Get(iReserved) && r.Get(oPVSComputationArea))) &&
                       r.Get(n);
    // The flags are stored before the failure test, so that a Clear below removes kFlagPVSComputed
    // from the new flags too.
    iFlags = iReadFlags;
    // Goes through the setter so that a stored value outside 4 to 512 is clamped.
    SetPVSComputationResolution(iResolution);
    if (!bHead)
    {
        Log::Warning(Log::kCategoryLoadSave, "Sector data is truncated: the scene will be sectorized again");
        Clear();
        return false;
    }
    if (n && !LoadSectors(r, n))
    {
        Clear();
        return false;
    }
    // The maximum area was added behind the sectors, so it can be read only once all of them are
    // consumed. Versions up to 38 keep the present area.
    if (v > 38 && !r.Get(oMaxArea))
    {
        Log::Warning(Log::kCategoryLoadSave, "Sector data is truncated: the scene will be sectorized again");
        Clear();
        return false;
    }
    return true;
}

// Reads and checks n sectors in one pass, then checks the links between them in a second. On false
// the array may hold part of a tree, which Load clears.
bool SceneSectorManager::LoadSectors(FileSectionReader& r, uint32 n)
{
    // Checked before any memory is reserved, so a damaged count cannot ask for a huge array.
    // Dividing avoids the overflow that n times the record size could cause. A record takes at
    // least 45 bytes, so 450 bytes allow at most 10 sectors.
    if (n > r.Left() / kSectorRecordSize)
    {
        Log::WarningF(Log::kCategoryLoadSave,
                      "Sector data holds %u sectors but only %u bytes: the scene will be sectorized again", n,
                      r.Left());
        return false;
    }
    // The flags just read stay: only the old tree goes.
    aSectors.RemoveAll(false);
    if (!aSectors.Reserve(n))
    {
        Log::Warning(Log::kCategoryLoadSave, "Could not load the scene's sectors: out of memory");
        return false;
    }
    for (uint32 i = 0; i < n; i++)
    {
        // The reservation above covers all n sectors, so this reference stays valid for the whole
        // round.
        Sector& s = aSectors[(uint32)aSectors.AddEmpty(1, true)];
        uint32 b = 0;
        bool bRead = r.Get(s.iParent) && r.Get(s.iFirstChild) && r.Get(s.iSecondChild) && r.Get(s.iSplitAxis) &&
                     r.Get(s.fSplitPosition) && r.Get(b);
        // A set is read only when it can be made for this tree; bytes past
        // its size, or of a set that cannot be made, are skipped.
        if (bRead && b)
        {
            // With 10 stored bytes and a set of 8, 8 are read and 2 skipped. If the set cannot be
            // made, iKept is 0 and all 10 are skipped, which keeps the reader in step with the box
            // that follows.
            const uint32 iKept = s.oPVS.Create(n) ? (b < s.oPVS.GetByteCount() ? b : s.oPVS.GetByteCount()) : 0;
            bRead = r.Read(s.oPVS.GetBlock(), iKept) && r.Skip(b - iKept);
        }
        bRead = bRead && r.Get(s.oBox);
        if (!bRead)
        {
            Log::Warning(Log::kCategoryLoadSave, "Sector data is truncated: the scene will be sectorized again");
            return false;
        }
        // Every descent of the tree runs on these indices: a parent must
        // come before its sector and children after it.
        const bool bParent = i == 0 ? s.iParent == kNoSector : s.iParent < i;
        const bool bChildren = (s.iFirstChild == kNoSector || (s.iFirstChild > i && s.iFirstChild < n)) &&
                               (s.iSecondChild == kNoSector || (s.iSecondChild > i && s.iSecondChild < n));
        // The depth is not stored but derived from the parent, which has already been read. A bad
        // parent gives 0 here, so its index is never used to look into the array.
        const uint32 iDepth = i == 0 || !bParent ? 0 : aSectors[s.iParent].iDepth + 1u;
        if (!bParent || !bChildren || s.iSplitAxis > kAxisZ || iDepth > 0xFFFF)
        {
            Log::WarningF(Log::kCategoryLoadSave,
                          "Sector %u of the scene's sector data is corrupt: the scene will be sectorized again", i);
            return false;
        }
        s.iDepth = (uint16)iDepth;
        s.iFrameMark = 0;
        // A leaf may have been stored with an axis; it is reset so that leaves look the same as
        // after a build.
        if (s.IsLeaf())
        {
            s.iSplitAxis = kAxisNone;
            iLeafCount++;
        }
    }
    // Each child names its sector as parent, and a sector's two children
    // differ: every sector is then reached by one path, and a walk of the
    // tree visits it once.
    for (uint32 i = 0; i < n; i++)
    {
        // This needs a pass of its own because children come after their parent and were not yet
        // read when it was checked.
        const Sector& s = aSectors[i];
        if ((s.iFirstChild != kNoSector && aSectors[s.iFirstChild].iParent != i) ||
            (s.iSecondChild != kNoSector && aSectors[s.iSecondChild].iParent != i) ||
            (s.iFirstChild != kNoSector && s.iFirstChild == s.iSecondChild))
        {
            Log::WarningF(Log::kCategoryLoadSave,
                          "Sector %u of the scene's sector data is corrupt: the scene will be sectorized again", i);
            return false;
        }
    }
    return true;
}

// Writes the newest layout; the order must match Load and LoadSectors. Depths and frame marks are
// left out, since loading derives the first and resets the second.
bool SceneSectorManager::Save(File& oFile) const
{
    const uint32 n = aSectors.GetCount();
    // The constant 1 fills the word that Load reads into iReserved and ignores.
    oFile << iFlags << iMaxDepth << iMinLeafObjects << vMinLeafSize << iPVSComputationResolution << (uint16)1
          << oPVSComputationArea.oMin << oPVSComputationArea.oMax << n;
    // All sets are written at the size fitting the present sector count, whatever size each one
    // holds.
    const uint32 iSetSize = SceneSectorPVS::GetByteCountFor(n);
    for (uint32 i = 0; i < n; i++)
    {
        const Sector& s = aSectors[i];
        oFile << s.iParent << s.iFirstChild << s.iSecondChild << s.iSplitAxis << s.fSplitPosition;
        if (!s.oPVS.HasBlock())
            oFile << (uint32)0;
        else
        {
            oFile << iSetSize;
            // A shorter set is filled up with zero bytes and a longer one is cut, so the bytes
            // written always match the size announced just before.
            const uint32 iHeld = s.oPVS.GetByteCount() < iSetSize ? s.oPVS.GetByteCount() : iSetSize;
            oFile.WriteBuffer(s.oPVS.GetBlock(), 1, iHeld);
            for (uint32 k = iHeld; k < iSetSize; k++) oFile << (uint8)0;
        }
        oFile << s.oBox.oMin << s.oBox.oMax;
    }
    // Stands last because Load expects it behind the sectors.
    oFile << oMaxArea.oMin << oMaxArea.oMax;
    return true;
}

//------------------------------------------------------------------------------
// Visibility sets
//------------------------------------------------------------------------------
namespace
{
// Vertices reserved up front for the occluders' triangles.
const uint32 kOccluderVertexReserve = 4096;
// Depth limit of the occluder octree.
const int32 kOccluderOctreeDepth = 32;
// Sight lines stop this short of the far sector's box.
const float kSightLineMargin = 0.1f;

// The index of a triangle corner, or -1 past the vertices.
int64_t ReadIndex(const GFXIndexBuffer& oIB, const uint8* pIndices, uint32 i, uint32 nVertices)
{
    // Indices are two bytes wide when the buffer says so and four otherwise. Starting from 0
    // leaves no stray bits above a two-byte value.
    uint32 k = 0;
    if (oIB.GetIndexSize() == 2)
    {
        uint16 s = 0;
        memcpy(&s, pIndices + (size_t)i * 2, 2);
        k = s;
    }
    else
        memcpy(&k, pIndices + (size_t)i * 4, 4);
    // The bound check lets the caller drop a triangle with a bad index instead of reading past the
    // vertex data.
    return k < nVertices ? (int64_t)k : -1;
}

// Appends the subset's triangles in world space, those of some area only.
void AppendSubsetTriangles(GFXMeshSubset& oSubset, const Transform& oTransform, Array<Vector3>& aOut)
{
    GFXVertexBuffer* pVB = oSubset.GetVB();
    // The lock is the last condition, so leaving here never leaves a locked buffer behind.
    if (!pVB || !pVB->HasComponent(GFXVertexBuffer::kComponentPosition) ||
        !pVB->Lock(GFXVertexBuffer::kLockModeRead))
        return;
    const uint8* pData = pVB->GetVertexData();
    // Without vertex data the count is 0: unindexed subsets then have no corners, and for indexed
    // ones every index fails the bound check.
    const uint32 nVertices = pData ? pVB->GetVertexCount() : 0;
    const uint32 iStride = pVB->GetStride();
    const int8 iOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    GFXIndexBuffer* pIB = oSubset.GetIB();
    const bool bIndexed = pIB != nullptr;
    // The vertex buffer is already locked and must be released before leaving.
    if (bIndexed && !pIB->Lock(GFXIndexBuffer::kLockModeRead))
    {
        pVB->Unlock();
        return;
    }
    const uint8* pIndices = bIndexed ? pIB->GetIndexData() : nullptr;
    // Without an index buffer the vertices themselves are taken in threes as triangles.
    const uint32 nCorners = bIndexed ? (pIndices ? pIB->GetCount() : 0) : nVertices;
    // An incomplete triangle at the end is dropped: 8 corners give two triangles.
    for (uint32 i = 0; i + 3 <= nCorners; i += 3)
    {
        Vector3 v[3];
        bool bValid = true;
        for (uint32 c = 0; c < 3 && bValid; c++)
        {
            const int64_t k = bIndexed ? ReadIndex(*pIB, pIndices, i + c, nVertices) : (int64_t)(i + c);
            bValid = k >= 0;
            if (!bValid) break;
            // The position is copied as three packed floats straight into x, y and z, then moved
            // into world space, because the octree holds triangles of many objects.
            memcpy(&v[c].x, pData + (size_t)k * iStride + iOffset, 12);
            oTransform.LocalToGlobal(v[c], true, true, true, true);
        }
        if (!bValid) continue;
        const float aPoints[9] = {v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z};
        // The area is taken after the transform, so a triangle flattened by the object's scale is
        // dropped as well.
        if (Math::Calculate3DPolygonArea(aPoints, 3) > kEpsilon)
        {
            aOut.Add(v[0]);
            aOut.Add(v[1]);
            aOut.Add(v[2]);
        }
    }
    if (bIndexed) pIB->Unlock(false);
    pVB->Unlock();
}

// The mesh of a visible shape object that occludes sector visibility.
GFXMesh* OccluderMesh(const Object& oObject)
{
    // An object blocks sight only if it is visible, has a mesh instance and that instance carries
    // the sector occluder option. Everything else is ignored when the sets are built.
    if (!oObject.IsVisible()) return nullptr;
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(oObject.GetAttributes(Object::kTypeShape));
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    if (!pInstance || !(pInstance->iRenderingOptions & GFXMeshInstance::kRenderingOptionSectorOccluder))
        return nullptr;
    return pInstance->GetMesh();
}
} // namespace

void SceneSectorManager::ClearPVS()
{
    for (uint32 i = 0; i < aSectors.GetCount(); i++) aSectors[i].oPVS.Destroy();
}

// Gathers the occluders' triangles and builds the octree for the sight tests. False means no
// memory or no triangles, and pOctree is then null. Needs a scene, which RebuildPVS ensures by
// calling Sectorize first.
bool SceneSectorManager::CreateOctree()
{
    DestroyOctree();
    if (!Memory::Alloc(pOctree, true, __FILE__, __LINE__, kMemoryCategory) || !pOctree)
    {
        pOctree = nullptr;
        return false;
    }
    Array<Vector3> aVertices;
    aVertices.Reserve(kOccluderVertexReserve);
    SceneObjectIterator it(pScene);
    for (Object* p = it.GetFirstObject(Object::kTypeShape); p; p = it.GetNextObject())
    {
        GFXMesh* pMesh = OccluderMesh(*p);
        if (!pMesh) continue;
        for (uint32 k = 0; k < pMesh->GetSubsetCount(); k++)
            if (GFXMeshSubset* pSubset = pMesh->GetSubsetAt(k))
                AppendSubsetTriangles(*pSubset, p->GetTransform(), aVertices);
    }
    if (aVertices.IsEmpty())
    {
        DestroyOctree();
        return false;
    }
    pOctree->Build(aVertices, kOccluderOctreeDepth);
    return true;
}

// The pointer is reset, so calling this twice, or without an octree, does nothing.
void SceneSectorManager::DestroyOctree()
{
    if (pOctree) Memory::Free(pOctree);
    pOctree = nullptr;
}

// Samples lines between the two boxes and returns true at the first clear one. Here a is the
// viewer, and only its box is cut to the computation area, so swapping a and b may change the
// answer. The end points in b are random, so a borderline pair may differ between builds.
bool SceneSectorManager::ComputeIfSectorIsVisible(uint32 a, uint32 b) const
{
    const Box& A = aSectors[a].oBox;
    const Box& B = aSectors[b].oBox;
    const float fReach = (A.GetDiagonal() + B.GetDiagonal()) * 0.5f;
    // Half the diagonals are the radii of spheres around the boxes. Diagonals of 20 and 30 give a
    // reach of 25, and centres no further apart than that count as visible without any sampling.
    if ((A.GetCenter() - B.GetCenter()).GetSquaredLength() <= fReach * fReach) return true;

    // A resolution of 4 gives fractions 0.25, 0.5 and 0.75 on each axis, so up to 27 lines; 8
    // gives up to 343. The cost per pair grows with the cube of the resolution.
    const float L = 1.0f / (float)iPVSComputationResolution;
    const float M = 1.0f - L;
    Box oClipped;
    for (int k = 0; k < 3; k++)
    {
        // Expects a's box to meet the computation area, which RebuildPVS tests first. Otherwise
        // the clipped box would be inverted.
        oClipped.oMin[k] = A.oMin[k] > oPVSComputationArea.oMin[k] ? A.oMin[k] : oPVSComputationArea.oMin[k];
        oClipped.oMax[k] = A.oMax[k] < oPVSComputationArea.oMax[k] ? A.oMax[k] : oPVSComputationArea.oMax[k];
    }
    const Vector3 Ea = oClipped.oMax - oClipped.oMin;
    const Vector3 Eb = B.oMax - B.oMin;
    const Terrain* pTerrain = TerrainWithChunks(pScene);
    auto Fraction = [&]() { return std::fabs(M - L) < kEpsilon ? L : L + Math::Rand() * (M - L); };

    for (float u = L; u <= M; u += L)
        for (float v = L; v <= M; v += L)
            for (float w = L; w <= M; w += L)
            {
                // P runs over a regular grid in the viewer's clipped box, while Q is drawn afresh
                // in b for each P, which spreads the targets without a second triple loop.
                const Vector3 P = oClipped.oMin + Vector3(u * Ea.x, v * Ea.y, w * Ea.z);
                const float fx = Fraction();
                const float fy = Fraction();
                const float fz = Fraction();
                const Vector3 Q = B.oMin + Vector3(fx * Eb.x, fy * Eb.y, fz * Eb.z);

                // From Q towards P, up to where the line enters a's box.
                Ray3 oLine;
                oLine.oOrigin = Q;
                oLine.oEnd = P;
                float d = 0.0f;
                if (!oLine.Intersect(A, d)) continue;
                // Intersect reports squared distances, hence the root. Starting at the box face
                // leaves the stretch inside a untested, so occluders within the viewer's own
                // sector do not block the line.
                const Vector3 E = Q + oLine.GetDirection() * std::sqrt(d);
                // Back from there to where it enters b's box.
                oLine.oOrigin = E;
                oLine.oEnd = Q;
                float fToB = 0.0f;
                if (!oLine.Intersect(B, fToB)) continue;
                const Vector3 oDirection = oLine.GetDirection();

                if (pTerrain)
                {
                    // The line is compared with the ground one unit at a time and the walk ends at
                    // the first point on or below it. Points where the terrain gives no height are
                    // passed over.
                    const float fLength = oLine.GetLength();
                    bool bMet = false, bUnder = false;
                    for (float t = 0.0f; t < fLength && !bUnder; t += 1.0f)
                    {
                        const Vector3 p = E + oDirection * t;
                        float h = 0.0f;
                        if (!pTerrain->GetHeight(p.x, p.z, h)) continue;
                        bMet = true;
                        bUnder = h >= p.y;
                    }
                    // A line that stays above the ground it crosses sees.
                    if (bMet && !bUnder) return true;
                }
                // Reached when the terrain did not already settle the line as clear.
                if (pOctree)
                {
                    const Ray3 oSight(E, oDirection, std::sqrt(fToB) - kSightLineMargin);
                    if (!pOctree->CheckIntersection(oSight, false)) return true;
                }
            }
    // No sampled line was clear. Hidden therefore rests on the samples, and a higher resolution
    // lowers the chance of missing a narrow opening.
    return false;
}

// Fills in the bits of inner sectors, which the pair tests leave out. Children are handled before
// their parent, because its bit is made from theirs.
void SceneSectorManager::RecursivelyUpdatePVS(uint32 iSector)
{
    const Sector& s = aSectors[iSector];
    if (s.IsLeaf()) return;
    const uint32 iFirst = s.iFirstChild, iSecond = s.iSecondChild;
    if (iFirst != kNoSector) RecursivelyUpdatePVS(iFirst);
    if (iSecond != kNoSector) RecursivelyUpdatePVS(iSecond);
    // In each leaf's set, an inner sector is visible as soon as one child is. Objects that
    // straddle a cut are filed under inner sectors and need these bits.
    for (uint32 i = 0; i < aSectors.GetCount(); i++)
    {
        SceneSectorPVS& o = aSectors[i].oPVS;
        if (!aSectors[i].IsLeaf() || !o.HasBlock()) continue;
        o.SetSectorVisible(iSector, (iFirst != kNoSector && o.IsSectorVisible(iFirst)) ||
                                        (iSecond != kNoSector && o.IsSectorVisible(iSecond)));
    }
}

// Builds the tree anew, tests all pairs of leaves in both directions, then derives the inner
// sectors. Returns false if the tree cannot be built, is too small or the build is stopped.
bool SceneSectorManager::RebuildPVS()
{
    // A stop asked of an earlier build does not stop this one.
    ResetProgress();
    if (!Sectorize()) return false;
    const uint32 n = aSectors.GetCount();
    if (n < SceneSectorPVS::kMinSectorCount) return false;
    // Only leaves get a set; from an inner sector everything counts as visible.
    for (uint32 i = 0; i < n; i++)
        if (aSectors[i].IsLeaf()) aSectors[i].oPVS.Create(n);
    const bool bOctree = CreateOctree();
    if (bOctree)
    {
        SetProgressMax(n);
        for (uint32 i = 0; i < n && !IsProgressStopped(); i++)
        {
            SetProgressValue(i);
            String sAction;
            sAction.Format("Sector %d of %d", (int)i, (int)n);
            SetProgressAction(sAction);
            if (!aSectors[i].IsLeaf()) continue;
            aSectors[i].oPVS.SetSectorVisible(i, true);
            const bool bInArea = AreBoxesOverlapping(aSectors[i].oBox, oPVSComputationArea);
            // Starting at i + 1 visits each pair once, and both directions are handled here. Each
            // needs its own test, since the viewer's box is the one cut to the computation area.
            // Viewers outside that area are not tested.
            for (uint32 k = i + 1; k < n && !IsProgressStopped(); k++)
            {
                if (!aSectors[k].IsLeaf()) continue;
                if (bInArea) aSectors[i].oPVS.SetSectorVisible(k, ComputeIfSectorIsVisible(i, k));
                if (AreBoxesOverlapping(aSectors[k].oBox, oPVSComputationArea))
                    aSectors[k].oPVS.SetSectorVisible(i, ComputeIfSectorIsVisible(k, i));
            }
        }
    }
    // Only the sight tests need the octree, so it goes before any of the exits below.
    DestroyOctree();
    // After a stop the sets are only partly filled and would hide sectors never tested.
    // Sectorizing again drops them and leaves a plain tree.
    if (bOctree && IsProgressStopped())
    {
        Sectorize();
        SetProgressAction(String("Cancelled"));
        return false;
    }
    // The inner sectors can be derived only now that all leaf bits are final. Without occluders
    // the tree is built again to drop the unfilled sets, so everything counts as visible and the
    // call still succeeds.
    if (bOctree)
    {
        RecursivelyUpdatePVS(0);
        SetFlag(kFlagPVSComputed, true);
    }
    else
        Sectorize();
    SetProgressValue(n);
    SetProgressAction(String("Complete"));
    return true;
}

// The share of ordered pairs of different leaves that the sets hide. With three leaves that each
// see one of the other two, 3 of 6 pairs are hidden and the gain is 0.5.
float SceneSectorManager::ComputePVSAverageGain() const
{
    uint32 iVisible = 0, iHidden = 0;
    for (uint32 j = 0; j < aSectors.GetCount(); j++)
    {
        const SceneSectorPVS& o = aSectors[j].oPVS;
        if (!aSectors[j].IsLeaf() || !o.HasBlock()) continue;
        for (uint32 l = 0; l < aSectors.GetCount(); l++)
        {
            if (l == j || !aSectors[l].IsLeaf()) continue;
            if (o.IsSectorVisible(l)) iVisible++;
            else iHidden++;
        }
    }
    // Without any set both counts are 0, and the test avoids dividing by zero.
    return iVisible + iHidden ? (float)iHidden / (float)(iVisible + iHidden) : 0.0f;
}

} // namespace EngineCore
} // namespace Torvane
