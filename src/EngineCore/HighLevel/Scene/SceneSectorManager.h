//------------------------------------------------------------------------------
// The sectors of a scene: a binary tree of axis-aligned boxes that cuts the
// scene's space, each inner sector split in two by a plane across one axis.
// Every object records the smallest sector that holds its bounding box, so
// that the sensor pass, the renderer and the terrain can skip objects in
// unrelated sectors. Each scene owns one manager.
//
// Sector 0 is the root; a parent always precedes its children in the array.
// The first child is the upper part of a split (coordinates at or above the
// split position), the second the lower part.
//
// Leaf sectors may carry visibility sets (SceneSectorPVS): for each sector of
// the tree, whether anything in it can be seen from the leaf. RebuildPVS
// computes them by sampling sight lines against the visible shape meshes and
// the terrain; it reports progress through the ProgressData base and stops
// when asked to.
//
// Index:
//   settings                 Set.../Get..., flags
//   building                 Sectorize, UpdateObject
//   queries                  FindSector, IsInValidPVSArea, AreSectorsOverlapping,
//                            MarkSectorsInFrustum, FindTerrainHeightMaxInBox
//   tree access              GetSectorCount, GetSectorAt, GetFrameMark, ...
//   visibility sets          RebuildPVS, ClearPVS, ComputePVSAverageGain
//   life, copy, file         Clear, Copy, Load, Save
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Scene/SceneSectorPVS.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class FileSectionReader;
class Frustum;
class Object;
class Octree;
class Scene;

class SceneSectorManager : public ProgressData
{
public:
    static constexpr uint32 kNoSector = 0xFFFFFFFF;
    static constexpr uint8 kMemoryCategory = 18;

    enum Flag : uint32
    {
        // The root box keeps to the terrain's horizontal bounds.
        kFlagConstraintToTerrainHBounds = 0x1,
        kFlagAdaptiveSplits = 0x2,
        // The leaves' visibility sets were computed.
        kFlagPVSComputed = 0x4,
    };

    enum Axis : uint8
    {
        kAxisNone = 0,
        kAxisX = 1,
        kAxisY = 2,
        kAxisZ = 3,
    };

    struct Sector
    {
        Sector()
            : iParent(kNoSector), iFirstChild(kNoSector), iSecondChild(kNoSector), iDepth(0), iFrameMark(0),
              iSplitAxis(kAxisNone), fSplitPosition(0.0f)
        {
        }
        bool IsLeaf() const { return iFirstChild == kNoSector && iSecondChild == kNoSector; }

        uint32 iParent;
        // The part at or above the split; kNoSector for a leaf.
        uint32 iFirstChild;
        // The part at or below it; kNoSector for a leaf.
        uint32 iSecondChild;
        uint16 iDepth;
        // Equal to the manager's frame mark when the last frustum marking
        // reached this sector.
        uint8 iFrameMark;
        uint8 iSplitAxis;
        float fSplitPosition;
        Box oBox;
        SceneSectorPVS oPVS;

    private:
        Sector(const Sector&) = delete;
        Sector& operator=(const Sector&) = delete;
    };

    SceneSectorManager();
    ~SceneSectorManager() override;

    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    //--------------------------------------------------------------------------
    // Settings
    //--------------------------------------------------------------------------
    uint32 GetFlags() const { return iFlags; }
    const Vector3& GetMinLeafSize() const { return vMinLeafSize; }
    void SetMinLeafSize(const Vector3& v) { vMinLeafSize = v; }
    uint16 GetMinLeafObjects() const { return iMinLeafObjects; }
    void SetMinLeafObjects(uint16 n) { iMinLeafObjects = n; }
    // Kept as set; a build goes at most kMaxBuildDepth levels deep.
    uint16 GetMaxDepth() const { return iMaxDepth; }
    void SetMaxDepth(uint16 n) { iMaxDepth = n; }
    const Box& GetMaxArea() const { return oMaxArea; }
    void SetMaxArea(const Box& o) { oMaxArea = o; }
    bool GetConstraintToTerrainHBounds() const { return (iFlags & kFlagConstraintToTerrainHBounds) != 0; }
    void SetConstraintToTerrainHBounds(bool b) { SetFlag(kFlagConstraintToTerrainHBounds, b); }
    bool UseAdaptiveSplits() const { return (iFlags & kFlagAdaptiveSplits) != 0; }
    void SetUseAdaptiveSplits(bool b) { SetFlag(kFlagAdaptiveSplits, b); }
    const Box& GetPVSComputationArea() const { return oPVSComputationArea; }
    void SetPVSComputationArea(const Box& o) { oPVSComputationArea = o; }
    uint16 GetPVSComputationResolution() const { return iPVSComputationResolution; }
    // Clamped to 4..512.
    void SetPVSComputationResolution(uint16 n);

    //--------------------------------------------------------------------------
    // Building
    //--------------------------------------------------------------------------
    // Builds the tree over the scene's shape objects and terrain chunks, then
    // files every object (and the terrain's nodes) again. The visibility sets
    // are gone afterwards. False without a scene.
    bool Sectorize();
    // Files the object by the box, or by its own bounding box when none is
    // given: the smallest sector holding it, or none when it leaves the
    // root. With no sectors the object keeps its index.
    void UpdateObject(Object* pObject, const Box* pBox);

    //--------------------------------------------------------------------------
    // Queries (kNoSector or false while the tree is empty)
    //--------------------------------------------------------------------------
    // The deepest sector holding the point; a point on a split plane goes to
    // the first child.
    uint32 FindSector(const Vector3& v) const;
    // The point lies in the visibility computation area (bounds inclusive).
    bool IsInValidPVSArea(const Vector3& v) const { return oPVSComputationArea.IsInside(v); }
    // Whether objects of the two sectors may meet: one sector is the other's
    // ancestor (or the same), or either is kNoSector.
    bool AreSectorsOverlapping(uint32 iSectorA, uint32 iSectorB) const;
    // Advances the frame mark and marks every sector the frustum reaches.
    bool MarkSectorsInFrustum(const Frustum& oFrustum);
    // The highest top of the terrain chunks lying inside the box.
    bool FindTerrainHeightMaxInBox(const Box& oBox, float& fHeight) const;

    //--------------------------------------------------------------------------
    // Tree access
    //--------------------------------------------------------------------------
    uint32 GetSectorCount() const { return aSectors.GetCount(); }
    // There is a root sector and its box has extent on every axis.
    bool HasUsableTree() const;
    uint32 GetLeafCount() const { return iLeafCount; }
    // Null past the count.
    const Sector* GetSectorAt(uint32 i) const { return i < aSectors.GetCount() ? &aSectors[i] : nullptr; }
    uint8 GetFrameMark() const { return iFrameMark; }
    // Reached by this frame's frustum marking.
    bool IsSectorInFrustum(uint32 i) const
    {
        return i < aSectors.GetCount() && aSectors[i].iFrameMark == iFrameMark;
    }
    // The sector's visibility set; null past the count. A set without a block
    // carries no information.
    const SceneSectorPVS* GetSectorPVS(uint32 i) const
    {
        return i < aSectors.GetCount() ? &aSectors[i].oPVS : nullptr;
    }
    // Whether sector j can be seen from sector i: false only when i has a
    // set and bit j of it is clear (true when either is kNoSector).
    bool IsSectorVisibleFrom(uint32 i, uint32 j) const;

    //--------------------------------------------------------------------------
    // Visibility sets
    //--------------------------------------------------------------------------
    // Sectorizes, then computes every leaf's set. False when the tree has
    // fewer than 8 sectors, the build fails or it was cancelled (the tree is
    // then built again without sets).
    bool RebuildPVS();
    void ClearPVS();
    // The share of hidden pairs among the ordered pairs of distinct leaves
    // whose first leaf has a set; 0 when there is none.
    float ComputePVSAverageGain() const;

    //--------------------------------------------------------------------------
    // Life, copy, file
    //--------------------------------------------------------------------------
    // Empties the tree (sets freed), the leaf count and flag 0x4.
    void Clear();
    // This manager becomes a copy of the other: settings, flags and tree.
    void Copy(const SceneSectorManager& oOther);
    // The manager's section of the scene file, of that scene file version.
    // False, with a warning, when the tree read is refused (the tree is then
    // left as it was).
    bool Load(File& oFile, uint8 iVersion);
    bool Save(File& oFile) const;

    // Most levels a build makes, whatever the maximum depth says; the tree
    // also stops growing at 131,072 sectors.
    static constexpr uint16 kMaxBuildDepth = 30;

private:
    SceneSectorManager(const SceneSectorManager&) = delete;
    SceneSectorManager& operator=(const SceneSectorManager&) = delete;

    struct BoxStatistics;

    void SetFlag(uint32 iFlag, bool b) { iFlags = b ? (iFlags | iFlag) : (iFlags & ~iFlag); }

    // Building steps.
    Box ComputeRootSectorBoundingBox() const;
    void ComputeBoxStatistics(const Box& oBox, BoxStatistics& oStats, Array<Vector3>* pPoints) const;
    uint8 FindBestSplitAxis(uint32 iSector, bool bAllowAllAxes, bool bAllowVertical, float& fSplit) const;
    void RecursivelySectorize(uint32 iSector, uint32 iLevelsLeft);
    uint32 RecursivelyFindSector(uint32 iSector, const Vector3& v) const;
    uint32 RecursivelyFindBestSector(uint32 iSector, const Box& oBox) const;
    void RecursivelyMarkSectorsInFrustum(uint32 iSector, const Frustum& oFrustum);
    // Reads the n stored sectors in place of the tree; false, with a
    // warning, when they do not fit the section or their indices would lead
    // a descent astray.
    bool LoadSectors(FileSectionReader& r, uint32 n);
    // Appends a sector; kNoSector when the array cannot grow.
    uint32 AddSector(uint32 iParent, uint16 iDepth, const Box& oBox);

    // Visibility steps.
    bool CreateOctree();
    void DestroyOctree();
    bool ComputeIfSectorIsVisible(uint32 iA, uint32 iB) const;
    void RecursivelyUpdatePVS(uint32 iSector);

    Scene* pScene;
    Array<Sector, kMemoryCategory> aSectors;
    uint32 iFlags;
    uint16 iMaxDepth;
    uint16 iMinLeafObjects;
    Vector3 vMinLeafSize;
    Box oMaxArea;
    Box oPVSComputationArea;
    uint16 iPVSComputationResolution;
    uint8 iFrameMark;
    uint32 iLeafCount;
    Octree* pOctree;
    // The frustum marking's walk, kept from frame to frame.
    Array<uint32, kMemoryCategory> aMarkStack;
    // The build stopped cutting at its bound on the sector count.
    bool bSectorBoundReached;
};

} // namespace EngineCore
} // namespace Torvane
