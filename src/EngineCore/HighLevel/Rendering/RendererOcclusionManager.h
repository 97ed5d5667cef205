//------------------------------------------------------------------------------
// Lets the camera pass skip objects that stayed hidden behind occluders, from
// hardware occlusion queries drawn as bounding boxes.
//
// Each main-view camera pass collects the previous pass's answers first,
// then reports the occluders it meets and hands over the objects to query;
// once the occluders' depth is drawn, the opaque shape pass submits one box
// per candidate in a single instanced draw. An object whose box drew no
// pixel in two consecutive collections counts as occluded.
//
// Everything hangs on the device reporting query support. The OpenGL ES 1.1
// device reports none: submission and collection only empty their lists and
// no object is ever occluded. The manager holds the switch the game's
// occlusion option writes.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

namespace Torvane
{
namespace EngineCore
{

class Box;
class GFXMaterial;
class GFXMesh;
class Object;
class Renderer;

class RendererOcclusionManager
{
public:
    // The default occludee maximum size: objects with a bounding-sphere
    // radius above half of it are never queried.
    static constexpr float kDefaultOccludeeMaxSize = 9999.0f;
    // The debug material's colours, 0xRRGGBBAA.
    static const uint32 kDebugEmissiveColor = 0x203040FFu;
    static const uint32 kDebugAmbientColor = 0x000000FFu;

    // Creates the unit box and the debug material; either may be missing
    // when the resource factory fails, which leaves submission idle.
    RendererOcclusionManager();
    // Releases the box and the material and destroys every pooled query.
    ~RendererOcclusionManager();

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }

    // Culling happens only while enabled (the default).
    void SetEnabled(bool b) { bEnabled = b; }
    bool IsEnabled() const { return bEnabled; }

    void SetOccludeeMaxSize(float f) { fOccludeeMaxSize = f; }
    float GetOccludeeMaxSize() const { return fOccludeeMaxSize; }

    // An occluder was reported this pass (the object itself is not kept).
    // Nothing while results are pending.
    void AddOccluder(Object* pObject);
    // A candidate for this pass's queries. Nothing while results are
    // pending.
    void AddQuery(Object* pObject);
    // Draws this pass's queries and empties the candidate list; returns at
    // once, the candidates kept, while results are pending.
    void SubmitQueries();
    // Reads the previous submission's answers; a result not ready stops the
    // walk, to resume there at the next call.
    void CollectResults();
    // Enabled, and the object's box drew no pixel in at least two
    // consecutive collections.
    bool IsOccluded(const Object* pObject) const;

    // Boxes drawn in colour and into the depth buffer.
    void EnableDebugDraw(bool bEnable);
    bool GetDebugDraw() const { return bDebugDraw; }
    // Draws the current sources with the object's world box as model
    // matrix (draw pass 15). True.
    bool DrawObjectAABox(Object* pObject);

    // The box matrix of a world box: the extents |max - min| on the
    // diagonal, the centre in the last row (row-major), no rotation.
    static Matrix44 ComputeBoxMatrix(const Box& oBox);

    //--------------------------------------------------------------------------
    // State, as the passes and tests read it
    //--------------------------------------------------------------------------
    bool HasSeenOccluder() const { return bOccluderSeen; }
    bool AreResultsPending() const { return bResultsPending; }
    uint32 GetResumeIndex() const { return iResumeIndex; }
    uint32 GetQueryCount() const { return aCandidates.GetCount(); }
    Object* GetQueryAt(uint32 i) const { return aCandidates[i]; }
    // Consecutive collections without a pixel; 0 for an object not listed.
    uint32 GetOccludedCount(const Object* pObject) const;
    uint32 GetOccludedObjectCount() const { return oOccludedObjects.GetCount(); }
    uint32 GetPendingQueryCount() const { return oPendingQueries.GetCount(); }
    bool HasPendingQuery(const Object* pObject) const { return oPendingQueries.Contains(pObject); }
    // The handle of the object's pending query; false when it holds none.
    bool GetPendingQuery(const Object* pObject, uint32& iQuery) const;
    uint32 GetQueryPoolSize() const { return aQueryPool.GetCount(); }
    GFXMesh* GetBoxMesh() const { return pBoxMesh; }
    GFXMaterial* GetDebugMaterial() const { return pDebugMaterial; }

private:
    RendererOcclusionManager(const RendererOcclusionManager&) = delete;
    RendererOcclusionManager& operator=(const RendererOcclusionManager&) = delete;

    // The candidates in a random order, when the device asks for it.
    void ShuffleCandidates();
    // The box as the device's draw inputs, lights and overrides off.
    void PrepareBoxDrawing();
    // Queries for the candidates into the batch lists and the pending
    // table.
    void GatherBatch();
    // A handle for the next pending query: the pool's next free one, or a
    // new one; false when none can be had.
    bool TakeQueryHandle(uint32& iQuery);
    // Removes every occluded entry whose object holds no pending query.
    void PruneOccludedObjects();

    Renderer* pRenderer = nullptr;
    bool bEnabled = true;
    bool bDebugDraw = false;
    bool bOccluderSeen = false;
    bool bResultsPending = false;
    uint32 iResumeIndex = 0;
    float fOccludeeMaxSize = kDefaultOccludeeMaxSize;
    PointerHashTable<uint32> oOccludedObjects;
    PointerHashTable<uint32> oPendingQueries;
    Array<uint32> aQueryPool;
    Array<Object*> aCandidates;
    GFXMesh* pBoxMesh = nullptr;
    GFXMaterial* pDebugMaterial = nullptr;
    // Parallel: one box matrix per submitted handle.
    Array<uint32> aBatchQueries;
    Array<Matrix44> aBatchMatrices;
};

} // namespace EngineCore
} // namespace Torvane
