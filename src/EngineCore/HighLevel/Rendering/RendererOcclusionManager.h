//------------------------------------------------------------------------------
// Lets the camera pass skip objects that stayed hidden behind occluders, from
// hardware occlusion queries drawn as bounding boxes.
//
// Each main-view camera pass collects the previous results first, then
// reports the occluders it meets and hands over the objects to query.
//
// The OpenGL ES 1.1 device answers no query, so no object is ever found
// occluded here: collection only empties the lists. The manager holds the
// switch the game's occlusion option writes.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Torvane
{
namespace EngineCore
{

class Object;
class Renderer;

class RendererOcclusionManager
{
public:
    RendererOcclusionManager() {}

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }

    // Culling happens only while enabled (the default).
    void SetEnabled(bool b) { bEnabled = b; }
    bool IsEnabled() const { return bEnabled; }

    // Without query results nothing is hidden.
    bool IsOccluded(const Object*) const { return false; }

    // An occluder was drawn this pass (the object itself is not kept).
    void AddOccluder(Object*) { bOccluderSeen = true; }
    // A candidate for this pass's queries.
    void AddQuery(Object* p) { aCandidates.Add(p); }
    // The previous pass's answers; without queries on the device there are
    // none, and the candidates are let go, their storage kept.
    void CollectResults()
    {
        aCandidates.RemoveAll(false);
        bOccluderSeen = false;
    }
    bool HasSeenOccluder() const { return bOccluderSeen; }
    uint32 GetQueryCount() const { return aCandidates.GetCount(); }
    Object* GetQueryAt(uint32 i) const { return aCandidates[i]; }

    // The opaque shape pass hands the queries over once its occluders are
    // drawn; with the debug drawing on, the query boxes show in colour.
    void SetDebugDraw(bool b) { bDebugDraw = b; }
    bool GetDebugDraw() const { return bDebugDraw; }
    // Objects larger than this are never queried.
    void SetOccludeeMaxSize(float f) { fOccludeeMaxSize = f; }
    float GetOccludeeMaxSize() const { return fOccludeeMaxSize; }
    // The device has no queries to draw: only the hand-over is counted.
    void SubmitQueries() { iSubmissions++; }
    uint32 GetSubmissionCount() const { return iSubmissions; }

private:
    RendererOcclusionManager(const RendererOcclusionManager&) = delete;
    RendererOcclusionManager& operator=(const RendererOcclusionManager&) = delete;

    Renderer* pRenderer = nullptr;
    bool bEnabled = true;
    bool bOccluderSeen = false;
    bool bDebugDraw = false;
    float fOccludeeMaxSize = 0.0f;
    uint32 iSubmissions = 0;
    Array<Object*> aCandidates;
};

} // namespace EngineCore
} // namespace Torvane
