//------------------------------------------------------------------------------
// The scene editor's state: life, Clear, the selections, their bounding
// volumes, the backup copies and the objects kept for undo.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

//------------------------------------------------------------------------------
// Life
//------------------------------------------------------------------------------
SceneEditionManager::SceneEditionManager()
    : pScene(nullptr), pMainObject(nullptr), pPreviewSourceObject(nullptr), pTemporaryPreviewObject(nullptr),
      iSelectionCursor(0), iDefaultLayer(0), pPickedObject(nullptr), pPickedMaterial(nullptr),
      pPickedParticleSystem(nullptr), iPickedMeshSubset(kNone), iPickedMeshFace(kNone),
      iPickedTerrainChunk(kNone), iPickedTerrainRoadPoint(kNone), eToolMode(kToolModeNone),
      eToolOption(kToolOptionNone), fToolScale(1.0f), iToolSelectedAxis(0), bToolDisabled(false),
      bToolInUse(false), eGroupMode(kGroupModeWhole), eSelectionMode(kSelectionModeTopmostAncestor),
      eSelectionFilter(kSelectionFilterAll), iDisplayFilter(kConstructionDisplayFilter),
      eTranslationToolAxisMode(kTranslationAxesWorld), eTranslationToolSnapMode(kTranslationSnapNone),
      eMeasureMode(kMeasureModeNone), ePaintMode(kPaintModeNone), fPaintBrushSize(1.0f),
      vPaintBrushNormal(0.0f, 1.0f, 0.0f), pPaintBrushSplatVB(nullptr), bSelectionGrayed(false),
      fGridCellSize(1.0f), iGridCellCount(20), fPrelightingClipDistance(10.0f), cPrelightingSkylightColor(0u),
      iPrelightingUseBackfaceRayCasting(1), iPrelightingUseAmbientOcclusion(0),
      iPrelightingAmbientOcclusionQuality(50), fPrelightingAmbientOcclusionSurfaceOffset(0.01f),
      fPrelightingAmbientOcclusionAmount(0.5f), fPrelightingAmbientOcclusionDistance(10.0f),
      iPrelightingAmbientOcclusionUseDistanceAttenuation(0),
      iPrelightingAmbientOcclusionUseAveragedNormals(1), iPrelightingLightmapResolution(5),
      iPrelightingLightmapCompression(1), iPrelightingLightmapSubsampling(2),
      iPrelightingLightmapUseQuantizer(1), iPrelightingLightmapQuantizerDecimals(3),
      iPrelightingLightmapUseBlur(0), fPrelightingLightmapSurfaceOffset(0.01f),
      fTerrainPrelightingAmbientOcclusionAmount(0.0f), fTerrainPrelightingAmbientOcclusionDistance(10.0f)
{
    // The array has no entry in the initializer list, so its elements are set here, before
    // anything can read a constraint.
    for (uint32 i = 0; i < kAxisConstraintCount; i++) aAxisConstraints[i] = false;
    uint16 iFirst;
    // The editor starts out with one layer. The value iFirst receives is not read here.
    AddLayer(iFirst);
}

SceneEditionManager::~SceneEditionManager()
{
    // Clear comes first because it still needs pScene to reach the flags of the scene's objects
    // and the navigation and terrain data.
    Clear();
    // The scene is detached only if it still points at this manager. If another manager has been
    // installed since, its registration is left alone.
    if (pScene && pScene->GetEditionManager() == this) pScene->SetEditionManager(nullptr);
    // The lists free their storage as members.
}

// Returns the editor to an idle state, and also runs from the destructor, so it must be able to
// run twice. Selections go while their objects are still held, and the references this manager
// owns (backup copies, objects kept for undo, splat buffer, preview object) are released after
// that.
void SceneEditionManager::Clear()
{
    SetDisplayFilterString(String());
    RemoveAllLayers();
    for (uint32 i = 0; i < kAxisConstraintCount; i++) aAxisConstraints[i] = false;
    // Asking for the whole scene also takes the selection bits off objects that carry them without
    // being in the list.
    ClearObjectSelection(true);
    ClearTerrainChunkSelection();
    ClearTerrainMaterialLayerSelection();
    ClearTerrainModifierSelection();
    ClearTerrainRoadLayerSelection();
    ClearTerrainRoadPointSelection();
    ClearTerrainVegetationLayerSelection();
    ClearObjectSelectionBackup();
    // This ends the undo of deletions: afterwards RestoreLastToBeDeletedObject finds an empty list
    // and returns null.
    ReleaseToBeDeletedObjects();
    if (pPaintBrushSplatVB)
    {
        pPaintBrushSplatVB->Release();
        // Nulling the pointer after the release keeps a second Clear, such as the destructor's,
        // from releasing the same buffer again. The preview object below follows the same rule.
        pPaintBrushSplatVB = nullptr;
    }
    if (pTemporaryPreviewObject)
    {
        pTemporaryPreviewObject->Release();
        pTemporaryPreviewObject = nullptr;
    }
    eMeasureMode = kMeasureModeNone;
    eToolMode = kToolModeNone;
    eToolOption = kToolOptionNone;
    iToolSelectedAxis = 0;
    bToolDisabled = false;
    eTranslationToolAxisMode = kTranslationAxesWorld;
    eTranslationToolSnapMode = kTranslationSnapNone;
    pPickedObject = nullptr;
    pPickedMaterial = nullptr;
    pPickedParticleSystem = nullptr;
    eGroupMode = kGroupModeWhole;
    bSelectionGrayed = false;
    bToolInUse = false;
    eSelectionMode = kSelectionModeTopmostAncestor;
    eSelectionFilter = kSelectionFilterAll;
    // Clearing has its own constant here. The constructor starts from kConstructionDisplayFilter
    // instead.
    iDisplayFilter = kClearedDisplayFilter;
    iPickedTerrainChunk = kNone;
    iPickedMeshSubset = kNone;
}

//------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------
namespace
{

// Deselecting takes both bits off at once. Of the two, only kFlagSelected is tested by
// IsObjectSelected; kFlagSelectedWithGroup is added to members selected through their group.
constexpr uint32 kSelectedBits = ObjectEditionData::kFlagSelected | ObjectEditionData::kFlagSelectedWithGroup;

bool IsGroup(const Object* p)
{
    // Both the type bit and the pointer are checked, so callers can use GetGroupAttributes without
    // a null test of their own.
    return p->HasAttributes(Object::kTypeGroup) && p->GetGroupAttributes();
}

void AddEditionFlags(Object* p, uint32 iBits)
{
    // An object without edition data is passed over in silence. For such an object
    // aSelectedObjects alone records the selection.
    if (ObjectEditionData* pData = p->GetEditionData()) pData->SetFlags(pData->GetFlags() | iBits);
}

void RemoveEditionFlags(Object* p, uint32 iBits)
{
    if (ObjectEditionData* pData = p->GetEditionData()) pData->SetFlags(pData->GetFlags() & ~iBits);
}

// Selecting appends an unlisted value (any value with bAllowRepeat);
// deselecting removes the first occurrence.
void SetListed(Array<uint32>& a, uint32 i, bool bSelect, bool bAllowRepeat = false)
{
    if (!bSelect)
        a.Remove(i);
    else if (bAllowRepeat || !a.Contains(i))
        a.Add(i);
}

// Takes out a single occurrence. Where repeats were allowed in, a list holding 4, 4 becomes 4
// after one toggle, so the value is still listed.
void ToggleListed(Array<uint32>& a, uint32 i)
{
    uint32 iAt;
    if (a.Search(i, iAt))
        a.RemoveAt(iAt);
    else
        a.Add(i);
}

} // namespace

// pObject must not be null. An object without a parent is its own topmost ancestor.
Object* SceneEditionManager::GetTopmostAncestor(Object* pObject)
{
    while (Object* pParent = pObject->GetParent()) pObject = pParent;
    return pObject;
}

// The filter is a mask, and one shared bit is enough: a filter of 6 accepts types 2 and 4 but not
// 8. A zero mask shares no bit with anything, so it needs its own case and accepts only objects
// whose type is 0. With bSkipChildren, an object that has a parent is refused before the mask is
// looked at.
bool SceneEditionManager::MatchesTypeFilter(const Object* pObject, uint32 iTypeFilter, bool bSkipChildren)
{
    if (bSkipChildren && pObject->GetParent()) return false;
    if (iTypeFilter == kAnyType) return true;
    if (iTypeFilter == 0) return pObject->GetType() == 0;
    return (pObject->GetType() & iTypeFilter) != 0;
}

//------------------------------------------------------------------------------
// Object selection
//------------------------------------------------------------------------------
bool SceneEditionManager::IsObjectSelected(const Object* pObject) const
{
    // With edition data present, the flag answers without a list search. Code that changes
    // aSelectedObjects must therefore change kFlagSelected too, or the two will disagree.
    if (!pObject) return false;
    // An object without edition data has no bits: the list alone says.
    if (const ObjectEditionData* pData = pObject->GetEditionData())
        return (pData->GetFlags() & ObjectEditionData::kFlagSelected) != 0;
    return aSelectedObjects.Contains(const_cast<Object*>(pObject));
}

void SceneEditionManager::SetSingleObjectSelected(Object* pObject, bool bSelect)
{
    if (bSelect)
    {
        // The list itself is asked, not the flag, so an object that carries the bit without being
        // listed still gets its entry.
        if (!aSelectedObjects.Contains(pObject)) aSelectedObjects.Add(pObject);
        AddEditionFlags(pObject, ObjectEditionData::kFlagSelected);
    }
    else
    {
        aSelectedObjects.Remove(pObject);
        // Both bits go, so a member that was selected through its group keeps no trace of it once
        // it is deselected alone.
        RemoveEditionFlags(pObject, kSelectedBits);
    }
}

void SceneEditionManager::ApplyObjectSelection(Object* pObject, bool bSelect)
{
    // In whole-group mode a member is never selected by itself here. With a selection mode other
    // than topmost ancestor, the request is dropped and nothing changes.
    if (pObject->GetParent() && eGroupMode == kGroupModeWhole)
    {
        // A member hands the click to its topmost ancestor, which is toggled
        // whatever was asked.
        if (eSelectionMode != kSelectionModeTopmostAncestor) return;
        Object* pTop = GetTopmostAncestor(pObject);
        // The recursion goes one level at most: the topmost ancestor has no parent, so the second
        // call skips this branch and selects either a group or a single object.
        ApplyObjectSelection(pTop, !IsObjectSelected(pTop));
        return;
    }
    if (eGroupMode == kGroupModeWhole && IsGroup(pObject))
        SetGroupSelected(pObject, bSelect);
    else
        SetSingleObjectSelected(pObject, bSelect);
}

void SceneEditionManager::ToggleObjectSelection(Object* pObject)
{
    if (!pObject) return;
    ApplyObjectSelection(pObject, !IsObjectSelected(pObject));
    // The constraints are recomputed after the list has changed, so that they are worked out from
    // the new selection.
    ComputeToolConstraints();
}

void SceneEditionManager::SelectObject(Object* pObject, bool bSelect)
{
    if (!pObject) return;
    ApplyObjectSelection(pObject, bSelect);
    ComputeToolConstraints();
}

// Applies the choice to the members at every depth, then to the group itself. Selecting G, which
// holds A and a group H holding B, lists A, H, B, G: H is listed as a member before the call for
// it adds B, and that call then finds H already selected. G comes last, so a search from the end
// meets the group before its members.
void SceneEditionManager::SetGroupSelected(Object* pGroup, bool bSelect)
{
    if (!pGroup) return;
    if (const ObjectGroupAttributes* pAttributes = IsGroup(pGroup) ? pGroup->GetGroupAttributes() : nullptr)
    {
        for (uint32 i = 0; i < pAttributes->GetSubObjectCount(); i++)
        {
            Object* pChild = pAttributes->GetSubObjectAt(i);
            if (!pChild) continue;
            if (bSelect)
            {
                // The test must come before the flags are set. Once kFlagSelected is on,
                // IsObjectSelected answers true for an object with edition data, and the child
                // would never be listed.
                if (!IsObjectSelected(pChild)) aSelectedObjects.Add(pChild);
                AddEditionFlags(pChild, kSelectedBits);
            }
            else
            {
                // The same order matters in reverse: with the bits removed first, the test would
                // answer false and the child would stay in the list.
                if (IsObjectSelected(pChild)) aSelectedObjects.Remove(pChild);
                RemoveEditionFlags(pChild, kSelectedBits);
            }
            if (IsGroup(pChild)) SetGroupSelected(pChild, bSelect);
        }
    }
    if (bSelect)
    {
        if (!IsObjectSelected(pGroup)) aSelectedObjects.Add(pGroup);
        // The group gets kFlagSelected alone. A nested group keeps the second bit it was given as
        // a member, since flags are only added here.
        AddEditionFlags(pGroup, ObjectEditionData::kFlagSelected);
    }
    else
    {
        // The flags can go first here because the removal below does not depend on
        // IsObjectSelected.
        RemoveEditionFlags(pGroup, kSelectedBits);
        aSelectedObjects.Remove(pGroup);
    }
}

void SceneEditionManager::ClearObjectSelection(bool bWholeScene)
{
    // Without a scene, a whole-scene request falls back to the listed objects. The flags are
    // removed before the list is emptied, as the list is then the only way to find them.
    if (bWholeScene && pScene)
    {
        for (uint32 i = 0; i < pScene->GetObjectCount(); i++)
            if (Object* p = pScene->GetObjectAt(i)) RemoveEditionFlags(p, kSelectedBits);
    }
    else
    {
        for (uint32 i = 0; i < aSelectedObjects.GetCount(); i++)
            RemoveEditionFlags(aSelectedObjects[i], kSelectedBits);
    }
    aSelectedObjects.RemoveAll(false);
}

void SceneEditionManager::RebuildObjectSelectionFromScene()
{
    ClearObjectSelection(false);
    if (!pScene) return;
    for (uint32 i = 0; i < pScene->GetObjectCount(); i++)
    {
        Object* p = pScene->GetObjectAt(i);
        const ObjectEditionData* pData = p ? p->GetEditionData() : nullptr;
        // Null entries and objects without edition data are passed over, since there is no flag to
        // read from them.
        if (!pData || !(pData->GetFlags() & ObjectEditionData::kFlagSelected)) continue;
        aSelectedObjects.Add(p);
        UpdateToolConstraints(p);
    }
}

// Drops the editor's uses of one object: selection, main object, preview source, picked object and
// layer membership. Descendants are not visited, unlike in UnlistObjectAndDescendants.
void SceneEditionManager::ForgetObject(Object* pObject)
{
    if (!pObject) return;
    if (aSelectedObjects.Contains(pObject))
    {
        // The loop repeats until Remove finds nothing, so an object listed more than once leaves
        // no entry behind.
        while (aSelectedObjects.Remove(pObject)) {}
        RemoveEditionFlags(pObject, kSelectedBits);
    }
    if (pObject == pMainObject) pMainObject = nullptr;
    if (pObject == pPreviewSourceObject) SetTemporaryPreviewObject(nullptr);
    if (pObject == pPickedObject)
    {
        // The picked material and particle system are dropped together with the picked object, so
        // neither stays set without it.
        pPickedObject = nullptr;
        pPickedMaterial = nullptr;
        pPickedParticleSystem = nullptr;
    }
    // Its layer index stays in its edition data for a restore to rejoin.
    for (uint32 i = 0; i < aLayers.GetCount(); i++)
    {
        Array<Object*>& aMembers = aLayers[i].aObjects;
        // Walking from the end means a removal shifts only entries already examined. The test
        // before the decrement suits an unsigned index: an empty list gives no pass, and index 0
        // is still visited.
        for (uint32 j = aMembers.GetCount(); j-- > 0;)
            if (aMembers[j] == pObject) aMembers.RemoveAt(j);
    }
}

// Takes an object and everything below it out of the selection, preview and picking. It finds the
// descendants through the group attributes, so it has to run while the members are still attached.
// Layer lists are not touched here.
void SceneEditionManager::UnlistObjectAndDescendants(Object* pObject)
{
    aSelectedObjects.Remove(pObject);
    RemoveEditionFlags(pObject, kSelectedBits);
    if (pObject == pPreviewSourceObject) SetTemporaryPreviewObject(nullptr);
    if (pObject == pPickedObject)
    {
        pPickedObject = nullptr;
        pPickedMaterial = nullptr;
        pPickedParticleSystem = nullptr;
    }
    if (const ObjectGroupAttributes* pAttributes = IsGroup(pObject) ? pObject->GetGroupAttributes() : nullptr)
    {
        for (uint32 i = 0; i < pAttributes->GetSubObjectCount(); i++)
            if (Object* pChild = pAttributes->GetSubObjectAt(i)) UnlistObjectAndDescendants(pChild);
    }
}

//------------------------------------------------------------------------------
// Iteration, counts and patterns
//------------------------------------------------------------------------------
uint32 SceneEditionManager::SearchSelectedObjectCount(uint32 iTypeFilter) const
{
    // This shortcut gives the same count as the loop would, because kAnyType accepts every object
    // when children are not skipped.
    if (iTypeFilter == kAnyType) return aSelectedObjects.GetCount();
    uint32 n = 0;
    for (uint32 i = 0; i < aSelectedObjects.GetCount(); i++)
        if (MatchesTypeFilter(aSelectedObjects[i], iTypeFilter, false)) n++;
    return n;
}

bool SceneEditionManager::AreAllSelectedObjectsOfClass(uint32 iTypeFilter) const
{
    // An empty selection answers true for any filter, since both counts are 0. Callers that need
    // at least one object must check for that separately.
    return SearchSelectedObjectCount(iTypeFilter) == aSelectedObjects.GetCount();
}

bool SceneEditionManager::IsSelectionMatchingPattern(SelectionPattern ePattern) const
{
    const uint32 n = aSelectedObjects.GetCount();
    switch (ePattern)
    {
    case kSelectionPatternEmpty:
        return n == 0;
    case kSelectionPatternSingleObject:
        return n == 1;
    case kSelectionPatternMultipleObjects:
        return n > 1;
    case kSelectionPatternMainObject:
        // The pointer is tested first, so having no main object simply means no match.
        return pMainObject && IsObjectSelected(pMainObject);
    case kSelectionPatternAnyGroup:
        for (uint32 i = 0; i < n; i++)
            if (aSelectedObjects[i]->HasAttributes(Object::kTypeGroup)) return true;
        return false;
    // Looks for one selected group that contains the rest of the selection. With A, B, G listed
    // and A and B inside G, the outer loop skips A and B and succeeds on G. Two separate groups
    // fail, as neither is an ancestor of the other. A group selected alone matches, having nothing
    // to compare with.
    case kSelectionPatternSingleGroup:
        for (uint32 i = 0; i < n; i++)
        {
            const Object* pGroup = aSelectedObjects[i];
            if (!pGroup->HasAttributes(Object::kTypeGroup)) continue;
            bool bAllInside = true;
            for (uint32 j = 0; j < n && bAllInside; j++)
                if (j != i && aSelectedObjects[j] != pGroup && !pGroup->IsAncestorOf(aSelectedObjects[j]))
                    bAllInside = false;
            if (bAllInside) return true;
        }
        return false;
    }
    return false;
}

Object* SceneEditionManager::GetFirstSelectedObject(uint32 iTypeFilter, bool bSkipChildren) const
{
    for (uint32 i = 0; i < aSelectedObjects.GetCount(); i++)
        if (MatchesTypeFilter(aSelectedObjects[i], iTypeFilter, bSkipChildren)) return aSelectedObjects[i];
    return nullptr;
}

Object* SceneEditionManager::GetLastSelectedObject(uint32 iTypeFilter, bool bSkipChildren) const
{
    // The decrement happens inside the test, so index 0 is visited and an empty list ends at once
    // without the unsigned index wrapping into the loop.
    for (uint32 i = aSelectedObjects.GetCount(); i-- > 0;)
        if (MatchesTypeFilter(aSelectedObjects[i], iTypeFilter, bSkipChildren)) return aSelectedObjects[i];
    return nullptr;
}

Object* SceneEditionManager::GetNextSelectedObject(const Object* pCurrent, uint32 iTypeFilter,
                                                   bool bSkipChildren)
{
    // The cursor remembers where the previous call stopped, which spares a search at each step of
    // a walk. It is only a hint: if the list has changed and that slot no longer holds pCurrent,
    // the position is searched for again.
    uint32 iAt = iSelectionCursor;
    if (iAt >= aSelectedObjects.GetCount() || aSelectedObjects[iAt] != pCurrent)
    {
        // An object that has left the list has no successor, so the walk ends. A caller that
        // deselects while iterating should fetch the next object first.
        if (!pCurrent || !aSelectedObjects.Search(const_cast<Object*>(pCurrent), iAt)) return nullptr;
    }
    for (uint32 i = iAt + 1; i < aSelectedObjects.GetCount(); i++)
    {
        if (MatchesTypeFilter(aSelectedObjects[i], iTypeFilter, bSkipChildren))
        {
            iSelectionCursor = i;
            return aSelectedObjects[i];
        }
    }
    return nullptr;
}

void SceneEditionManager::SetSelectionFilter(SelectionFilter e)
{
    // Setting the filter already in use does nothing, so the current selection survives.
    if (e == eSelectionFilter) return;
    if (eSelectionFilter == kSelectionFilterMeshFaces) SetTemporaryPreviewObject(nullptr);
    eSelectionFilter = e;
    // Entering mesh face mode keeps the object selection and previews its first shape, or passes
    // null if no shape is selected. A change to another filter empties the object selection
    // instead.
    if (e == kSelectionFilterMeshFaces)
        SetTemporaryPreviewObject(GetFirstSelectedObject(Object::kTypeShape, false));
    else
        ClearObjectSelection(false);
    ClearNavigationNodeSelection();
}

//------------------------------------------------------------------------------
// Navigation nodes, terrain chunks, modifiers and terrain layers
//------------------------------------------------------------------------------
void SceneEditionManager::ClearNavigationNodeSelection()
{
    if (SceneNavigationManager* pNavigation = pScene ? pScene->GetNavigationManager() : nullptr)
    {
        // Every node is visited, not just the listed ones, and only bit 0 of the mark is cleared;
        // the other bits keep their values.
        for (uint32 i = 0; i < pNavigation->GetNodeCount(); i++)
            pNavigation->GetNodeAt(i).iSelectionMark &= ~1u;
    }
    aSelectedNavigationNodes.RemoveAll(false);
}

void SceneEditionManager::ToggleTerrainChunkSelection(uint32 iChunk)
{
    // Nothing checks the index against the terrain here. GetTerrainChunkBox does the lookup when
    // the box is needed.
    ToggleListed(aSelectedTerrainChunks, iChunk);
}

void SceneEditionManager::SetTerrainChunkSelected(uint32 iChunk, bool bSelect, bool bAllowRepeat)
{
    SetListed(aSelectedTerrainChunks, iChunk, bSelect, bAllowRepeat);
}

void SceneEditionManager::SetTerrainModifierSelected(uint32 i, bool bSelect)
{
    SetListed(aSelectedTerrainModifiers, i, bSelect);
}

void SceneEditionManager::SetTerrainVegetationLayerSelected(uint32 i, bool bSelect)
{
    SetListed(aSelectedTerrainVegetationLayers, i, bSelect);
}

void SceneEditionManager::SetTerrainMaterialLayerSelected(uint32 i, bool bSelect)
{
    SetListed(aSelectedTerrainMaterialLayers, i, bSelect);
}

void SceneEditionManager::SetTerrainRoadLayerSelected(uint32 i, bool bSelect)
{
    SetListed(aSelectedTerrainRoadLayers, i, bSelect);
}

bool SceneEditionManager::GetNavigationNodePosition(uint32 iNode, Vector3& vOut) const
{
    const SceneNavigationManager* pNavigation = pScene ? pScene->GetNavigationManager() : nullptr;
    // Selected indices can outlast the nodes they name, so the range is checked at each use. On
    // failure vOut is left as it was.
    if (!pNavigation || iNode >= pNavigation->GetNodeCount()) return false;
    vOut = pNavigation->GetNodeAt(iNode).oPosition;
    return true;
}

bool SceneEditionManager::GetTerrainChunkBox(uint32 iChunk, Box& oOut) const
{
    const Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    const TerrainChunk* pChunk = pTerrain ? pTerrain->GetChunkAt(iChunk) : nullptr;
    if (!pChunk) return false;
    oOut = pChunk->GetBoundingBox();
    return true;
}

//------------------------------------------------------------------------------
// Road points
//------------------------------------------------------------------------------
bool SceneEditionManager::GetTerrainRoadPointPosition(uint32 iCode, Vector3& vOut) const
{
    Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!pTerrain) return false;
    uint32 iLayer, iCurve, iPoint;
    // One code packs the layer, curve and point indices. They are checked in that order because
    // each is only meaningful inside the one before, and vOut is written only after all three
    // pass.
    DecodeTerrainRoadPoint(iCode, iLayer, iCurve, iPoint);
    const TerrainRoadLayer* pLayer = pTerrain->GetRoadLayerAt(iLayer);
    if (!pLayer || iCurve >= pLayer->GetCurves().GetCount()) return false;
    const Curve3& oCurve = pLayer->GetCurves()[iCurve];
    if (iPoint >= oCurve.GetPointCount()) return false;
    vOut = oCurve.GetPointAt(iPoint).oPosition;
    return true;
}

uint32 SceneEditionManager::GetLastSelectedTerrainRoadPoint() const
{
    return aSelectedTerrainRoadPoints.IsEmpty() ? kNone : aSelectedTerrainRoadPoints.GetLast();
}

Vector3 SceneEditionManager::GetSelectedTerrainRoadPointPositionAt(uint32 i) const
{
    Vector3 v;
    // i must be below the number of selected road points. If the code no longer names a point, v
    // is returned as it was constructed.
    GetTerrainRoadPointPosition(aSelectedTerrainRoadPoints[i], v);
    return v;
}

Vector3 SceneEditionManager::GetLastSelectedTerrainRoadPointPosition() const
{
    Vector3 v;
    // An empty selection also returns the default vector. GetLastSelectedTerrainRoadPoint tells
    // that case apart by returning kNone.
    if (!aSelectedTerrainRoadPoints.IsEmpty())
        GetTerrainRoadPointPosition(aSelectedTerrainRoadPoints.GetLast(), v);
    return v;
}

void SceneEditionManager::ToggleTerrainRoadPointSelection(uint32 iCode)
{
    ToggleListed(aSelectedTerrainRoadPoints, iCode);
}

void SceneEditionManager::SetTerrainRoadPointSelected(uint32 iCode, bool bSelect)
{
    SetListed(aSelectedTerrainRoadPoints, iCode, bSelect);
}

void SceneEditionManager::DeleteSelectedTerrainRoadPoints()
{
    Array<uint32>& a = aSelectedTerrainRoadPoints;
    // Highest code first: removing a point or a curve then never moves one
    // that is still to go.
    for (uint32 i = 0; i < a.GetCount(); i++)
    {
        // The exchange sort takes quadratic time in the number of selected points. It also brings
        // equal codes side by side, which the repeat test in the next loop relies on.
        for (uint32 j = i + 1; j < a.GetCount(); j++)
        {
            if (a[j] > a[i])
            {
                const uint32 t = a[i];
                a[i] = a[j];
                a[j] = t;
            }
        }
    }
    Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    for (uint32 i = 0; pTerrain && i < a.GetCount(); i++)
    {
        // A repeated code was removed already; a code that names no point
        // (the terrain changed since) is passed over.
        Vector3 v;
        // Take points 5, 2, 2 of one curve: 5 goes, then 2, and the second 2 is skipped. Without
        // that test it would remove the former point 3, which has just moved into slot 2.
        if ((i > 0 && a[i] == a[i - 1]) || !GetTerrainRoadPointPosition(a[i], v)) continue;
        uint32 iLayer, iCurve, iPoint;
        DecodeTerrainRoadPoint(a[i], iLayer, iCurve, iPoint);
        pTerrain->RemoveRoadLayerCurvePointAt(iLayer, iCurve, iPoint);
        // A curve that has lost its last point is removed as well. The codes still to come are
        // lower, so the curves they name keep their indices.
        if (pTerrain->GetRoadLayerAt(iLayer)->GetCurves()[iCurve].GetPointCount() == 0)
            pTerrain->RemoveRoadLayerCurveAt(iLayer, iCurve);
    }
    // The codes refer to positions that have now changed, so none is kept. The list is emptied
    // even when there is no terrain.
    ClearTerrainRoadPointSelection();
}

//------------------------------------------------------------------------------
// Bounding volumes
//------------------------------------------------------------------------------
bool SceneEditionManager::ComputeSelectionBoundingBox(Box& oBox) const
{
    // The box starts from the first item taken in, so an item however far
    // out is inside it.
    Box oResult;
    // Starting from a default box could pull its own corners into the result, so the first item
    // replaces the box and later ones extend it.
    bool bStarted = false;
    auto Take = [&](const Box& o)
    {
        if (bStarted)
            oResult.Extend(o);
        else
            oResult = o;
        bStarted = true;
    };
    for (uint32 i = 0; i < aSelectedObjects.GetCount(); i++) Take(aSelectedObjects[i]->GetBoundingBox());
    Vector3 v;
    Box o;
    // A node has no size and enters as a box whose two corners coincide. Road points below are
    // treated the same way, and indices that name nothing are passed over.
    for (uint32 i = 0; i < aSelectedNavigationNodes.GetCount(); i++)
        if (GetNavigationNodePosition(aSelectedNavigationNodes[i], v)) Take(Box(v, v));
    for (uint32 i = 0; i < aSelectedTerrainChunks.GetCount(); i++)
        if (GetTerrainChunkBox(aSelectedTerrainChunks[i], o)) Take(o);
    for (uint32 i = 0; i < aSelectedTerrainRoadPoints.GetCount(); i++)
        if (GetTerrainRoadPointPosition(aSelectedTerrainRoadPoints[i], v)) Take(Box(v, v));
    if (!bStarted) return false;
    oBox = oResult;
    // True requires some extent along x. A lone node at x = 3 fills oBox with a box running from 3
    // to 3 and returns false. When nothing was taken in, oBox is not written at all.
    return oBox.oMin.x < oBox.oMax.x;
}

bool SceneEditionManager::ComputeSelectionBoundingSphere(Sphere& oSphere) const
{
    // The items that name something: the mean of their centres first.
    Array<Vector3> aNodes, aRoadPoints;
    Array<Box> aChunks;
    Vector3 v;
    Box o;
    for (uint32 i = 0; i < aSelectedNavigationNodes.GetCount(); i++)
        if (GetNavigationNodePosition(aSelectedNavigationNodes[i], v)) aNodes.Add(v);
    for (uint32 i = 0; i < aSelectedTerrainChunks.GetCount(); i++)
        if (GetTerrainChunkBox(aSelectedTerrainChunks[i], o)) aChunks.Add(o);
    for (uint32 i = 0; i < aSelectedTerrainRoadPoints.GetCount(); i++)
        if (GetTerrainRoadPointPosition(aSelectedTerrainRoadPoints[i], v)) aRoadPoints.Add(v);
    // Only items that could be resolved are counted, so a stale index neither shifts the mean nor
    // adds to the divisor.
    const uint32 n =
        aSelectedObjects.GetCount() + aNodes.GetCount() + aChunks.GetCount() + aRoadPoints.GetCount();
    // This also guards the division by n below, and oSphere is left untouched.
    if (n == 0) return false;

    Vector3 vSum;
    for (uint32 i = 0; i < aSelectedObjects.GetCount(); i++)
        vSum += aSelectedObjects[i]->GetBoundingBox().GetCenter();
    for (uint32 i = 0; i < aNodes.GetCount(); i++) vSum += aNodes[i];
    for (uint32 i = 0; i < aChunks.GetCount(); i++) vSum += aChunks[i].GetCenter();
    for (uint32 i = 0; i < aRoadPoints.GetCount(); i++) vSum += aRoadPoints[i];
    // The sphere starts at the mean of the centres with radius 0 and then grows. Nodes at x = 0,
    // 10 and 20 give a centre at 10, and the outer two raise the radius to 10.
    Sphere oResult(vSum * (1.0f / (float)n), 0.0f);

    auto TakePoint = [&](const Vector3& p)
    {
        // Squared lengths are compared, so the root is taken only when the point lies outside. The
        // centre stays where it is and only the radius grows.
        const float d = (p - oResult.oCenter).GetSquaredLength();
        if (d > oResult.fRadius * oResult.fRadius) oResult.fRadius = std::sqrt(d);
    };
    for (uint32 i = 0; i < aSelectedObjects.GetCount(); i++)
        oResult.Extend(aSelectedObjects[i]->GetBoundingSphere());
    for (uint32 i = 0; i < aNodes.GetCount(); i++) TakePoint(aNodes[i]);
    // Half the diagonal reaches the corners of the chunk's box: sides of 6, 8 and 0 give a
    // diagonal of 10 and a radius of 5.
    for (uint32 i = 0; i < aChunks.GetCount(); i++)
        oResult.Extend(Sphere(aChunks[i].GetCenter(), aChunks[i].GetDiagonal() * 0.5f));
    for (uint32 i = 0; i < aRoadPoints.GetCount(); i++) TakePoint(aRoadPoints[i]);
    oSphere = oResult;
    return true;
}

//------------------------------------------------------------------------------
// Backups and deletion
//------------------------------------------------------------------------------
void SceneEditionManager::BackupObjectSelection()
{
    // The previous backup is released first, even if no factory is found below, so copies from two
    // selections never mix.
    ClearObjectSelectionBackup();
    ObjectFactory* pFactory = Object::GetFactory();
    if (!pFactory) return;
    for (uint32 i = 0; i < aSelectedObjects.GetCount(); i++)
    {
        const Object* pSource = aSelectedObjects[i];
        // Selecting a whole group lists its members as well. Skipping objects with a parent leaves
        // one copy for the group: a list of A, B, G with A and B inside G backs up G alone.
        if (eGroupMode == kGroupModeWhole && pSource->GetParent()) continue;
        Object* pCopy = pFactory->CreateObject(pSource->GetType(), 0);
        // A copy that cannot be created is left out, as are skipped members, so positions in the
        // backup need not match positions in the selection.
        if (!pCopy) continue;
        pCopy->Copy(*pSource, true);
        // Add reports failure with a negative result. The new object would then have no owner, so
        // its reference is released at once.
        if (aSelectionBackup.Add(pCopy) < 0) pCopy->Release();
    }
}

void SceneEditionManager::ClearObjectSelectionBackup()
{
    // The backup holds one reference on each copy, given up here before the pointers are dropped.
    for (uint32 i = 0; i < aSelectionBackup.GetCount(); i++) aSelectionBackup[i]->Release();
    aSelectionBackup.RemoveAll(false);
}

bool SceneEditionManager::SetObjectAsToBeDeleted(Object* pObject)
{
    if (!pObject || !pScene) return false;
    // Only what the scene holds can leave it and come back (an object
    // deleted twice, or the child of a deleted group, would be kept for a
    // restore the scene refuses, and block the restores before it).
    if (pScene->GetObjectWithID(pObject->GetID()) != pObject) return false;
    // The object is listed before anything else changes, so a failed Add leaves the selection, the
    // layers and the scene as they were.
    if (aToBeDeletedObjects.Add(pObject) < 0) return false;
    // This reference belongs to the undo list and has to be taken before RemoveObject, so that the
    // object outlives its removal from the scene.
    pObject->AddRef();
    // The object leaves the selection with what leaves the scene with it.
    UnlistObjectAndDescendants(pObject);
    LeaveLayerList(pObject);
    pScene->RemoveObject(pObject, true);
    return true;
}

Object* SceneEditionManager::RestoreLastToBeDeletedObject()
{
    if (!pScene || aToBeDeletedObjects.IsEmpty()) return nullptr;
    // Deletions are undone in reverse order, the latest first. An object that the scene refuses
    // stays last and is tried again by the next call.
    Object* pObject = aToBeDeletedObjects.GetLast();
    // An object the scene refuses (its identifier is taken) stays kept.
    if (!pScene->RestoreObject(pObject)) return nullptr;
    RejoinLayerList(pObject);
    aToBeDeletedObjects.RemoveLast();
    // The undo list gives up its reference only after the scene has taken the object back. The
    // caller gets a plain pointer with no reference of its own, and nothing here selects the
    // object again.
    pObject->Release();
    return pObject;
}

void SceneEditionManager::ReleaseToBeDeletedObjects()
{
    // Each entry holds the one reference taken in SetObjectAsToBeDeleted. An object with no other
    // owner ends here.
    for (uint32 i = 0; i < aToBeDeletedObjects.GetCount(); i++) aToBeDeletedObjects[i]->Release();
    aToBeDeletedObjects.RemoveAll(true);
}

} // namespace EngineCore
} // namespace Torvane
