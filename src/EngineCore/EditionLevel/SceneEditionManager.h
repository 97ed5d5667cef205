//------------------------------------------------------------------------------
// The scene editor's working state for one scene: what is selected (objects,
// navigation nodes, terrain chunks, road points, modifiers, vegetation,
// material and road layers, mesh faces), the editor layers of objects, the
// manipulation tools and the pick under the mouse, the display filters, the
// grid and the prelighting settings.
//
// The player never makes one. A host that edits scenes makes one per scene,
// links it with SetScene and hands it to Scene::SetEditionManager, through
// which every reader reaches it. Objects it handles carry edition data (the
// kernel's editor mode); their selection bits live there:
//   bit 0 selected, bit 1 selected as a member of a selected group.
//
// Index (source files):
//   SceneEditionManager.cpp        life, Clear, object selection, iteration,
//                                  patterns, nodes, chunks, road points,
//                                  modifiers and terrain layers, bounding
//                                  volumes, backups, deletion
//   SceneEditionManagerTools.cpp   rays, tools, constraints, drags, gravity,
//                                  picking, display filters, measure, paint,
//                                  grid, info box, prelighting accessors
//   SceneEditionManagerLayers.cpp  layers, Save, Load, Copy
//   SceneEditionManagerSelection.cpp  rectangle selection, face preview
//                                  and the split of a mesh subset
//
// Road point code: bits 20 to 31 the road layer, 8 to 19 the curve within
// it, 0 to 7 the point within the curve.
//
// Main thread only; nothing is locked.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexV1N1T2.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXMaterial;
class GFXMesh;
class GFXVertexBuffer;
class Object;
class Scene;

class SceneEditionManager
{
public:
    static constexpr uint32 kNone = 0xFFFFFFFF;
    // The type filter of the iteration and counting operations that takes
    // every object; 0 takes the objects without attributes, any other value
    // those sharing a type bit with it.
    static constexpr uint32 kAnyType = 0x7FFFFFFF;
    static constexpr uint32 kConstructionDisplayFilter = 0x2627FF;
    static constexpr uint32 kClearedDisplayFilter = 0x2607FF;
    static constexpr uint32 kAxisConstraintCount = 9;

    // Values without a name of their own pass through unchanged.
    enum ToolMode : uint32
    {
        kToolModeNone = 0,
        kToolModeTranslation = 1,
        kToolModeRotation = 2,
        kToolModeScale = 3,
    };
    enum ToolOption : uint32
    {
        kToolOptionNone = 0,
        kToolOptionGravity = 1,
    };
    // 0 selects groups as a whole; any other value objects singly.
    enum GroupMode : uint32
    {
        kGroupModeWhole = 0,
    };
    // In group mode 0, for an object with a parent: 0 hands the click to
    // its topmost ancestor, anything else ignores it.
    enum SelectionMode : uint32
    {
        kSelectionModeTopmostAncestor = 0,
    };
    enum SelectionFilter : uint32
    {
        kSelectionFilterAll = 0,
        kSelectionFilterCameras = 1,
        kSelectionFilterGroups = 2,
        kSelectionFilterLights = 3,
        kSelectionFilterSfx = 4,
        kSelectionFilterShapes = 5,
        kSelectionFilterSensors = 6,
        kSelectionFilterOccluders = 7,
        kSelectionFilterNavigationNodes = 10,
        kSelectionFilterNone = 11,
        kSelectionFilterTerrainChunks = 12,
        kSelectionFilterTerrainRoadPoints = 13,
        kSelectionFilterMeshFaces = 14,
    };
    enum SelectionPattern : uint32
    {
        kSelectionPatternEmpty = 0,
        kSelectionPatternSingleObject = 1,
        kSelectionPatternSingleGroup = 2,
        kSelectionPatternMultipleObjects = 3,
        kSelectionPatternMainObject = 4,
        kSelectionPatternAnyGroup = 5,
    };
    enum DisplayFilter : uint32
    {
        kDisplayObjectsWithoutAttributes = 0x1,
        kDisplayCameras = 0x2,
        kDisplayGroups = 0x4,
        kDisplayLights = 0x8,
        kDisplaySfx = 0x10,
        kDisplayShapes = 0x20,
        kDisplaySensors = 0x40,
        kDisplayOccluders = 0x80,
        kDisplayColliders = 0x100,
        kDisplayReflectors = 0x200,
        kDisplayProjectors = 0x400,
        kDisplayNavigation = 0x1000,
        kDisplaySkeletonBones = 0x2000,
        kDisplaySkeletonJoints = 0x4000,
        kDisplayBoundingVolumes = 0x8000,
        kDisplayGrid = 0x20000,
        kDisplayGridFlag = 0x40000,
        kDisplaySectors = 0x80000,
        kDisplayObjectTags = 0x100000,
        kDisplayAxisCross = 0x200000,
    };
    enum TranslationToolAxisMode : uint32
    {
        kTranslationAxesWorld = 0,
        kTranslationAxesObject = 1,
    };
    enum TranslationToolSnapMode : uint32
    {
        kTranslationSnapNone = 0,
    };
    enum MeasureMode : uint32
    {
        kMeasureModeNone = 0,
        kMeasureModeDistance = 1,
    };
    enum PaintMode : uint32
    {
        kPaintModeNone = 0,
    };

    // One editor layer. Flags: bit 0 hidden, bit 1 frozen; the other bits
    // keep what was loaded. Members are objects the scene owns.
    struct Layer
    {
        enum Flag : uint32
        {
            kFlagHidden = 0x1,
            kFlagFrozen = 0x2,
        };
        String sName;
        GFXColor cColor;
        uint32 iFlags;
        Array<Object*> aObjects;
    };

    // Every field at its starting value, then one layer (the default one).
    SceneEditionManager();
    // Clear, then frees every list.
    ~SceneEditionManager();

    // An object leaving the linked scene (the scene calls it, whatever
    // removes the object): the selection, the main object, the preview
    // source, the pick and the layer lists forget it, so that none of them
    // names it once it is freed.
    void ForgetObject(Object* pObject);

    // Back to an empty editing state. The grid, the prelighting settings,
    // the scene, the main object, the preview source, the navigation node
    // and face selections and the picked point and face stay.
    void Clear();

    //--------------------------------------------------------------------------
    // Links and modes
    //--------------------------------------------------------------------------
    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }
    void SetMainObject(Object* p) { pMainObject = p; }
    Object* GetMainObject() const { return pMainObject; }
    void SetGroupMode(GroupMode e) { eGroupMode = e; }
    GroupMode GetGroupMode() const { return eGroupMode; }
    void SetSelectionMode(SelectionMode e) { eSelectionMode = e; }
    SelectionMode GetSelectionMode() const { return eSelectionMode; }
    // Leaving the face filter ends the face preview; entering it previews
    // the first selected shape, any other filter empties the object
    // selection. The node selection is emptied in both cases. An unchanged
    // filter does nothing.
    void SetSelectionFilter(SelectionFilter e);
    SelectionFilter GetSelectionFilter() const { return eSelectionFilter; }
    void SetSelectionGrayed(bool b) { bSelectionGrayed = b; }
    bool IsSelectionGrayed() const { return bSelectionGrayed; }

    //--------------------------------------------------------------------------
    // Object selection. In group mode 0 a click on a member acts on its
    // topmost ancestor and a group takes its descendants with it. The tool
    // constraints are recomputed after each call that had an object.
    //--------------------------------------------------------------------------
    void ToggleObjectSelection(Object* pObject);
    void SelectObject(Object* pObject, bool bSelect);
    // Children stand in the list before their group; they carry bits 0
    // and 1, the group bit 0 only.
    void SetGroupSelected(Object* pGroup, bool bSelect);
    // Clears the bits of the whole scene's objects, or of the selected ones;
    // the list keeps its storage.
    void ClearObjectSelection(bool bWholeScene);
    // The scene's objects whose bit 0 is set, in scene order.
    void RebuildObjectSelectionFromScene();
    bool IsObjectSelected(const Object* pObject) const;
    uint32 GetSelectedObjectCount() const { return aSelectedObjects.GetCount(); }
    uint32 SearchSelectedObjectCount(uint32 iTypeFilter) const;
    // True for an empty selection.
    bool AreAllSelectedObjectsOfClass(uint32 iTypeFilter) const;
    bool IsSelectionMatchingPattern(SelectionPattern ePattern) const;
    // With bSkipChildren objects that have a parent never match. Neither
    // moves the cursor.
    Object* GetFirstSelectedObject(uint32 iTypeFilter, bool bSkipChildren) const;
    Object* GetLastSelectedObject(uint32 iTypeFilter, bool bSkipChildren) const;
    // The next match after the current object; the cursor follows it. None,
    // with the cursor kept, past the last match or for an unselected object.
    Object* GetNextSelectedObject(const Object* pCurrent, uint32 iTypeFilter, bool bSkipChildren);

    //--------------------------------------------------------------------------
    // Navigation nodes (filled by the rectangle selection)
    //--------------------------------------------------------------------------
    uint32 GetSelectedNavigationNodeCount() const { return aSelectedNavigationNodes.GetCount(); }
    uint32 GetSelectedNavigationNodeAt(uint32 i) const { return aSelectedNavigationNodes[i]; }
    // Clears the selected bit of every node of the scene's navigation mesh.
    void ClearNavigationNodeSelection();

    //--------------------------------------------------------------------------
    // Terrain chunks, road points, modifiers and terrain layers. A toggle
    // removes a listed value and appends another; selecting appends only an
    // unlisted value (but for chunks with bAllowRepeat); deselecting removes
    // the first occurrence. Indexed reads are unchecked.
    //--------------------------------------------------------------------------
    uint32 GetSelectedTerrainChunkCount() const { return aSelectedTerrainChunks.GetCount(); }
    uint32 GetSelectedTerrainChunkAt(uint32 i) const { return aSelectedTerrainChunks[i]; }
    void ToggleTerrainChunkSelection(uint32 iChunk);
    void SetTerrainChunkSelected(uint32 iChunk, bool bSelect, bool bAllowRepeat);
    void ClearTerrainChunkSelection() { aSelectedTerrainChunks.RemoveAll(false); }

    static uint32 EncodeTerrainRoadPoint(uint32 iLayer, uint32 iCurve, uint32 iPoint)
    {
        return iPoint | (iCurve << 8) | (iLayer << 20);
    }
    static void DecodeTerrainRoadPoint(uint32 iCode, uint32& iLayer, uint32& iCurve, uint32& iPoint)
    {
        iPoint = iCode & 0xFF;
        iCurve = (iCode >> 8) & 0xFFF;
        iLayer = iCode >> 20;
    }
    uint32 GetSelectedTerrainRoadPointCount() const { return aSelectedTerrainRoadPoints.GetCount(); }
    uint32 GetSelectedTerrainRoadPointAt(uint32 i) const { return aSelectedTerrainRoadPoints[i]; }
    // kNone when none is selected.
    uint32 GetLastSelectedTerrainRoadPoint() const;
    // The point's position on the scene's terrain; zero when the code names
    // no point there.
    Vector3 GetSelectedTerrainRoadPointPositionAt(uint32 i) const;
    Vector3 GetLastSelectedTerrainRoadPointPosition() const;
    // The position of a road point of the scene's terrain; false when the
    // code names none.
    bool GetTerrainRoadPointPosition(uint32 iCode, Vector3& vOut) const;
    void ToggleTerrainRoadPointSelection(uint32 iCode);
    void SetTerrainRoadPointSelected(uint32 iCode, bool bSelect);
    void ClearTerrainRoadPointSelection() { aSelectedTerrainRoadPoints.RemoveAll(false); }
    // Removes each distinct listed point once, highest code first, and a
    // curve left without points; then empties the selection.
    void DeleteSelectedTerrainRoadPoints();

    uint32 GetSelectedTerrainModifierCount() const { return aSelectedTerrainModifiers.GetCount(); }
    uint32 GetSelectedTerrainModifierAt(uint32 i) const { return aSelectedTerrainModifiers[i]; }
    void SetTerrainModifierSelected(uint32 i, bool bSelect);
    void ClearTerrainModifierSelection() { aSelectedTerrainModifiers.RemoveAll(false); }
    uint32 GetSelectedTerrainVegetationLayerCount() const
    {
        return aSelectedTerrainVegetationLayers.GetCount();
    }
    uint32 GetSelectedTerrainVegetationLayerAt(uint32 i) const { return aSelectedTerrainVegetationLayers[i]; }
    void SetTerrainVegetationLayerSelected(uint32 i, bool bSelect);
    void ClearTerrainVegetationLayerSelection() { aSelectedTerrainVegetationLayers.RemoveAll(false); }
    uint32 GetSelectedTerrainMaterialLayerCount() const { return aSelectedTerrainMaterialLayers.GetCount(); }
    uint32 GetSelectedTerrainMaterialLayerAt(uint32 i) const { return aSelectedTerrainMaterialLayers[i]; }
    void SetTerrainMaterialLayerSelected(uint32 i, bool bSelect);
    void ClearTerrainMaterialLayerSelection() { aSelectedTerrainMaterialLayers.RemoveAll(false); }
    uint32 GetSelectedTerrainRoadLayerCount() const { return aSelectedTerrainRoadLayers.GetCount(); }
    uint32 GetSelectedTerrainRoadLayerAt(uint32 i) const { return aSelectedTerrainRoadLayers[i]; }
    void SetTerrainRoadLayerSelected(uint32 i, bool bSelect);
    void ClearTerrainRoadLayerSelection() { aSelectedTerrainRoadLayers.RemoveAll(false); }

    //--------------------------------------------------------------------------
    // Bounding volumes of the selected objects, nodes, chunks and road
    // points; false, the argument untouched, when none is selected.
    //--------------------------------------------------------------------------
    bool ComputeSelectionBoundingBox(Box& oBox) const;
    bool ComputeSelectionBoundingSphere(Sphere& oSphere) const;

    //--------------------------------------------------------------------------
    // Copies kept for pasting, and objects taken out of the scene for undo
    //--------------------------------------------------------------------------
    // Unselected copies of the selected objects (not of group members in
    // group mode 0), with identifier 0.
    void BackupObjectSelection();
    void ClearObjectSelectionBackup();
    const Array<Object*>& GetCopyBuffer() const { return aSelectionBackup; }
    // Takes the object (a group with its children) out of the scene and the
    // selection and keeps one reference to it. False without a scene.
    bool SetObjectAsToBeDeleted(Object* pObject);
    // Puts the last one back into the scene under its identifier.
    Object* RestoreLastToBeDeletedObject();
    void ReleaseToBeDeletedObjects();

    //--------------------------------------------------------------------------
    // Face preview (the face selection of one shape's mesh subset)
    //--------------------------------------------------------------------------
    // A shape other than the current source becomes the source, with an
    // empty face list; none ends the preview (the preview object is kept).
    void SetTemporaryPreviewObject(Object* pObject);
    Object* GetPreviewObject() const { return pPreviewSourceObject; }
    // None while no source is set.
    Object* GetTemporaryPreviewObject() const
    {
        return pPreviewSourceObject ? pTemporaryPreviewObject : nullptr;
    }

    //--------------------------------------------------------------------------
    // Rectangle and face selection (SceneEditionManagerSelection.cpp)
    //--------------------------------------------------------------------------
    // Selects or deselects what the active camera sees strictly inside the
    // rectangle (start to end, either order) by the selection filter:
    // objects of the filter's kinds through the group rules, navigation
    // nodes, terrain chunks or road points. Nothing without an active
    // camera, and for the terrain filters without a terrain.
    void SelectObjectInRectangle(bool bSelect);
    void ToggleInRectangleSelection();
    // Adds the face of the picked subset to the preview, or takes it out
    // when listed. False for another subset, without a preview, for a face
    // the subset does not hold, or when the preview buffer is full.
    bool ToggleObjectFaceSelection(uint32 iSubset, uint32 iFace);
    // Splits the picked subset into two new persistent meshes, the listed
    // faces and the rest, each in source order; the source subset is
    // indexed again. Nothing is handed out on failure.
    bool ExplodeMeshFromSelection(GFXMesh** ppRest, GFXMesh** ppSelected, const String& sRestName,
                                  const String& sSelectedName);

private:
    friend class SceneEditionSelectionProbe;
    enum RectangleAction : uint8
    {
        kRectangleDeselect = 0,
        kRectangleSelect = 1,
        kRectangleToggle = 2,
    };
    void ApplyRectangleSelection(RectangleAction eAction);

public:

    //--------------------------------------------------------------------------
    // Tools, picking and settings (SceneEditionManagerTools.cpp)
    //--------------------------------------------------------------------------
    // The previous ray takes the current one, which takes the argument.
    void SetMouseRay(const Ray3& oRay);
    const Ray3& GetMouseRay() const;
    const Ray3& GetPreviousMouseRay() const;
    // Both recompute the constraints and the selected axis.
    void SetToolMode(ToolMode e);
    ToolMode GetToolMode() const;
    void SetToolOption(ToolOption e);
    ToolOption GetToolOption() const;
    // 0 none, 1 X, 2 Y, 3 Z, 4 all three.
    uint8 GetToolSelectedAxis() const;
    float GetToolScale() const;
    void SetToolDisabled(bool b);
    bool IsToolDisabled() const;
    void StartToolUsage();
    void StopToolUsage();
    bool IsToolInUse() const;
    void SetTranslationToolAxisMode(TranslationToolAxisMode e);
    TranslationToolAxisMode GetTranslationToolAxisMode() const;
    void SetTranslationToolSnapMode(TranslationToolSnapMode e);
    TranslationToolSnapMode GetTranslationToolSnapMode() const;
    void ResetToolConstraints(bool bValue);
    // Narrows the constraints by the object's tool-constraint mask.
    void UpdateToolConstraints(Object* pObject);
    void ComputeToolConstraints();
    bool IsAxisEnabled(uint8 iAxis) const;
    void ComputeToolScale();
    void ComputeToolSelectedAxis();
    void ComputeToolAxisOnMouseRay();
    Vector3 ComputeTranslationVector(const Ray3& oFrom, const Ray3& oTo) const;
    Vector3 ComputeScaleVector(const Ray3& oFrom, const Ray3& oTo, const Vector3& vUniformAxis) const;
    Quaternion ComputeRotationQuaternion(const Ray3& oFrom, const Ray3& oTo, const Vector3& vUnused) const;
    Vector3 ComputeGravityVector(const Ray3& oFrom, const Ray3& oTo) const;
    void ComputePickedObject();
    Object* GetPickedObject() const;
    const Vector3& GetPickedPoint() const;
    GFXMaterial* GetPickedMaterial() const;
    uint32 GetPickedMeshSubset() const;
    uint32 GetPickedMeshFace() const;
    uint32 GetPickedTerrainChunk() const;
    uint32 GetPickedTerrainRoadPoint() const;
    void* GetPickedParticleSystem() const;
    bool SearchCollidingObjectsInFrustum(uint32 iTypeFilter, const Ray3& oRay, Array<Object*>& aOut) const;

    void SetDisplayFilter(uint32 iBits);
    uint32 GetDisplayFilter() const;
    void AddDisplayFilter(uint32 iBits);
    void RemoveDisplayFilter(uint32 iBits);
    bool TestDisplayFilter(uint32 iBits) const;
    void SetDisplayFilterString(const String& s);
    const String& GetDisplayFilterString() const;
    bool TestObjectDisplayFilterString(const Object* pObject) const;
    bool TestObjectVisibility(const Object* pObject) const;

    void SetMeasureMode(MeasureMode e);
    MeasureMode GetMeasureMode() const;
    void SetMeasureDistanceStart(const Vector3& v);
    const Vector3& GetMeasureDistanceStart() const;
    void SetMeasureDistanceEnd(const Vector3& v);
    const Vector3& GetMeasureDistanceEnd() const;

    void SetPaintMode(PaintMode e);
    PaintMode GetPaintMode() const;
    void SetPaintBrushSize(float f);
    float GetPaintBrushSize() const;
    void SetPaintBrushPosition(const Vector3& v);
    const Vector3& GetPaintBrushPosition() const;
    void SetPaintBrushNormal(const Vector3& v);
    const Vector3& GetPaintBrushNormal() const;
    void AddPaintBrushInnerCircleVertex(const Vector3& v);
    void AddPaintBrushOuterCircleVertex(const Vector3& v);
    void ClearPaintBrushInnerCircleVertices();
    void ClearPaintBrushOuterCircleVertices();
    uint32 GetPaintBrushInnerCircleVertexCount() const;
    uint32 GetPaintBrushOuterCircleVertexCount() const;
    const Vector3& GetPaintBrushInnerCircleVertexAt(uint32 i) const;
    const Vector3& GetPaintBrushOuterCircleVertexAt(uint32 i) const;
    bool ComputePaintBrushSplatVB(const Vector2& vPosition, const Vector2& vSize, float f);
    GFXVertexBuffer* GetPaintBrushSplatVB() const;

    void SetRectangleSelectionStart(const Vector2& v);
    const Vector2& GetRectangleSelectionStart() const;
    void SetRectangleSelectionEnd(const Vector2& v);
    const Vector2& GetRectangleSelectionEnd() const;

    void SetGridCellSize(float f);
    float GetGridCellSize() const;
    void SetGridCellCount(uint32 i);
    uint32 GetGridCellCount() const;
    void SetInfoBoxText(const String& s);
    const String& GetInfoBoxText() const;

    void SetPrelightingClipDistance(float f);
    float GetPrelightingClipDistance() const;
    void SetPrelightingLightmapSurfaceOffset(float f);
    float GetPrelightingLightmapSurfaceOffset() const;
    void SetPrelightingSkylightColor(GFXColor c);
    GFXColor GetPrelightingSkylightColor() const;
    void SetPrelightingUseAmbientOcclusion(bool b);
    bool GetPrelightingUseAmbientOcclusion() const;
    void SetPrelightingUseBackfaceRayCasting(bool b);
    bool GetPrelightingUseBackfaceRayCasting() const;
    void SetPrelightingAmbientOcclusionQuality(uint16 i);
    uint16 GetPrelightingAmbientOcclusionQuality() const;
    void SetPrelightingAmbientOcclusionSurfaceOffset(float f);
    float GetPrelightingAmbientOcclusionSurfaceOffset() const;
    void SetPrelightingAmbientOcclusionAmount(float f);
    float GetPrelightingAmbientOcclusionAmount() const;
    void SetPrelightingAmbientOcclusionDistance(float f);
    float GetPrelightingAmbientOcclusionDistance() const;
    void SetPrelightingAmbientOcclusionUseDistanceAttenuation(bool b);
    bool GetPrelightingAmbientOcclusionUseDistanceAttenuation() const;
    void SetPrelightingAmbientOcclusionUseAveragedNormals(bool b);
    bool GetPrelightingAmbientOcclusionUseAveragedNormals() const;
    void SetPrelightingLightmapResolution(uint8 i);
    uint8 GetPrelightingLightmapResolution() const;
    void SetPrelightingLightmapCompression(uint8 i);
    uint8 GetPrelightingLightmapCompression() const;
    void SetPrelightingLightmapSubsampling(uint8 i);
    uint8 GetPrelightingLightmapSubsampling() const;
    void SetPrelightingLightmapUseQuantizer(bool b);
    bool GetPrelightingLightmapUseQuantizer() const;
    void SetPrelightingLightmapQuantizerDecimals(uint8 i);
    uint8 GetPrelightingLightmapQuantizerDecimals() const;
    void SetPrelightingLightmapUseBlur(bool b);
    bool GetPrelightingLightmapUseBlur() const;
    void SetTerrainPrelightingAmbientOcclusionAmount(float f);
    float GetTerrainPrelightingAmbientOcclusionAmount() const;
    void SetTerrainPrelightingAmbientOcclusionDistance(float f);
    float GetTerrainPrelightingAmbientOcclusionDistance() const;

    //--------------------------------------------------------------------------
    // Layers and the persistent section (SceneEditionManagerLayers.cpp)
    //--------------------------------------------------------------------------
    bool AddLayer(uint16& iNewIndex);
    void RemoveLayer(uint16 iLayer);
    void RemoveAllLayers();
    void SwapLayers(uint16 a, uint16 b);
    uint16 GetLayerCount() const;
    bool SetLayerName(uint16 iLayer, const String& s);
    String GetLayerName(uint16 iLayer) const;
    bool SetLayerColor(uint16 iLayer, GFXColor c);
    GFXColor GetLayerColor(uint16 iLayer) const;
    bool SetLayerHide(uint16 iLayer, bool b);
    bool GetLayerHide(uint16 iLayer) const;
    bool SetLayerFreeze(uint16 iLayer, bool b);
    bool GetLayerFreeze(uint16 iLayer) const;
    uint32 GetLayerObjectCount(uint16 iLayer) const;
    Object* GetLayerObjectAt(uint16 iLayer, uint32 i) const;
    bool SetObjectLayer(Object* pObject, uint16 iLayer);
    uint16 GetObjectLayer(const Object* pObject) const;
    void SetDefaultLayer(uint16 iLayer);
    uint16 GetDefaultLayer() const;
    bool Save(File& oFile) const;
    bool Load(File& oFile);
    bool Copy(const SceneEditionManager& oSource);

private:
    // The tests' view of the lists that only the rectangle selection fills.
    friend class SceneEditionManagerProbe;

    SceneEditionManager(const SceneEditionManager&) = delete;
    SceneEditionManager& operator=(const SceneEditionManager&) = delete;

    // Follows the parent links to the object without a parent.
    static Object* GetTopmostAncestor(Object* pObject);
    static bool MatchesTypeFilter(const Object* pObject, uint32 iTypeFilter, bool bSkipChildren);
    // Lists the object and sets bit 0, or unlists it and clears bits 0 and 1.
    void SetSingleObjectSelected(Object* pObject, bool bSelect);
    // Selects or deselects by the group and selection modes (the shared
    // steps of the toggle and of SelectObject).
    void ApplyObjectSelection(Object* pObject, bool bSelect);
    // Takes the object, and a group's descendants, out of the list.
    void UnlistObjectAndDescendants(Object* pObject);
    bool GetNavigationNodePosition(uint32 iNode, Vector3& vOut) const;
    bool GetTerrainChunkBox(uint32 iChunk, Box& oOut) const;

    //--------------------------------------------------------------------------
    // Layer helpers (SceneEditionManagerLayers.cpp)
    //--------------------------------------------------------------------------
    // Gives each member of the layer the layer's index.
    void RenumberLayerMembers(uint16 iLayer);
    bool SetLayerFlag(uint16 iLayer, uint32 iFlag, bool b);
    // The layer that takes record i of a load or a copy: layer 0 for the
    // first, else a new one; -1 when none can be made.
    int32 TakeLayerForRecord(uint32 iRecord);
    // An object taken out of the scene (a group with its descendants)
    // leaves every layer list and keeps its index; put back, it rejoins the
    // list of the layer its index names.
    void LeaveLayerList(Object* pObject);
    void RejoinLayerList(Object* pObject);

    //--------------------------------------------------------------------------
    // State, in this order
    //--------------------------------------------------------------------------
    Scene* pScene;
    Object* pMainObject;
    Object* pPreviewSourceObject;
    Object* pTemporaryPreviewObject; // owned
    uint32 iSelectionCursor;
    Array<Object*> aSelectedObjects;
    Array<Object*> aSelectionBackup;    // owned copies
    Array<Object*> aToBeDeletedObjects; // one reference each
    Array<uint32> aSelectedNavigationNodes;
    Array<uint32> aSelectedTerrainChunks;
    Array<uint32> aSelectedTerrainModifiers;
    Array<uint32> aSelectedTerrainVegetationLayers;
    Array<uint32> aSelectedTerrainMaterialLayers;
    Array<uint32> aSelectedTerrainRoadLayers;
    Array<uint32> aSelectedTerrainRoadPoints;
    Array<uint32> aSelectedFaces;
    Array<Layer> aLayers;
    uint16 iDefaultLayer;
    Object* pPickedObject;
    GFXMaterial* pPickedMaterial;
    void* pPickedParticleSystem;
    Vector3 vPickedPoint;
    uint32 iPickedMeshSubset;
    uint32 iPickedMeshFace;
    uint32 iPickedTerrainChunk;
    uint32 iPickedTerrainRoadPoint;
    ToolMode eToolMode;
    ToolOption eToolOption;
    float fToolScale;
    uint8 iToolSelectedAxis;
    Ray3 oMouseRay;
    Ray3 oPreviousMouseRay;
    bool bToolDisabled;
    bool bToolInUse;
    bool aAxisConstraints[kAxisConstraintCount];
    GroupMode eGroupMode;
    SelectionMode eSelectionMode;
    SelectionFilter eSelectionFilter;
    uint32 iDisplayFilter;
    TranslationToolAxisMode eTranslationToolAxisMode;
    TranslationToolSnapMode eTranslationToolSnapMode;
    Vector2 vRectangleSelectionStart;
    Vector2 vRectangleSelectionEnd;
    MeasureMode eMeasureMode;
    Vector3 vMeasureDistanceStart;
    Vector3 vMeasureDistanceEnd;
    PaintMode ePaintMode;
    float fPaintBrushSize;
    Vector3 vPaintBrushPosition;
    Vector3 vPaintBrushNormal;
    Array<Vector3> aPaintBrushInnerCircle;
    Array<Vector3> aPaintBrushOuterCircle;
    Array<GFXVertexV1N1T2> aPaintBrushSplatVertices;
    GFXVertexBuffer* pPaintBrushSplatVB; // owned
    bool bSelectionGrayed;
    float fGridCellSize;
    uint32 iGridCellCount;
    String sInfoBoxText;
    String sDisplayFilterString;
    Array<String> aDisplayFilterWords;

    // Prelighting; the flags are bytes, true when nonzero.
    float fPrelightingClipDistance;
    GFXColor cPrelightingSkylightColor;
    uint8 iPrelightingUseBackfaceRayCasting;
    uint8 iPrelightingUseAmbientOcclusion;
    uint16 iPrelightingAmbientOcclusionQuality;
    float fPrelightingAmbientOcclusionSurfaceOffset;
    float fPrelightingAmbientOcclusionAmount;
    float fPrelightingAmbientOcclusionDistance;
    uint8 iPrelightingAmbientOcclusionUseDistanceAttenuation;
    uint8 iPrelightingAmbientOcclusionUseAveragedNormals;
    uint8 iPrelightingLightmapResolution;
    uint8 iPrelightingLightmapCompression;
    uint8 iPrelightingLightmapSubsampling;
    uint8 iPrelightingLightmapUseQuantizer;
    uint8 iPrelightingLightmapQuantizerDecimals;
    uint8 iPrelightingLightmapUseBlur;
    float fPrelightingLightmapSurfaceOffset;
    float fTerrainPrelightingAmbientOcclusionAmount;
    float fTerrainPrelightingAmbientOcclusionDistance;
};

} // namespace EngineCore
} // namespace Torvane
