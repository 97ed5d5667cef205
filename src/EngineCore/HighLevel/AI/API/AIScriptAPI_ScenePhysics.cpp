//------------------------------------------------------------------------------
// The scene package: the terrain's rendering settings (texture filtering,
// level-of-detail threshold, vegetation layers) and the physics world's
// stepping (fixed time step, solver iterations, gravity). The dynamics
// manager keeps its values in range itself: it refuses a step that is not
// positive and finite, with a warning, and keeps the iterations in 1..100.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
// The dynamics manager's own defaults, answered without a scene.
const float kDefaultTimeStep = 1.0f / 120.0f;
// Kept as a float because the getter answers a script number, and the real count is converted in
// the same way.
const float kDefaultIterations = 10.0f;

// A missing scene and a scene without a terrain both give null, so each binding needs a single
// test. The scene is only read here, yet the terrain returned can be changed.
Terrain* TerrainOf(const ScriptValue& v)
{
    const Scene* p = ResolveScene(v);
    return p ? p->GetTerrain() : nullptr;
}

// The vegetation layer the scene and layer inputs name, or null.
TerrainVegetationLayer* LayerOf(const ScriptValue* pIn)
{
    // Uses up the first two inputs, so the value a layer setting stores is read from pIn[2]
    // onwards.
    Terrain* p = TerrainOf(pIn[0]);
    return p ? p->GetVegetationLayerAt(ReadIndex(pIn[1])) : nullptr;
}

// Works as TerrainOf does: null covers both an unresolved scene and one without a dynamics
// manager. The setters then do nothing and the getters answer their defaults.
SceneDynamicsManager* DynamicsOf(const ScriptValue& v)
{
    const Scene* p = ResolveScene(v);
    return p ? p->GetDynamicsManager() : nullptr;
}
} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Terrain
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_setTerrainTextureFilteringMode(int, const ScriptValue* pIn, ScriptValue*)
{
    if (Terrain* p = TerrainOf(pIn[0])) p->SetTextureFilteringMode((uint8)ReadIndex(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_scene_setTerrainLODSwitchThreshold(int, const ScriptValue* pIn, ScriptValue*)
{
    if (Terrain* p = TerrainOf(pIn[0])) p->SetNodeScreenSizeThreshold(ReadNumber(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_scene_setTerrainVegetationLayerMaxVisibleInstances(int, const ScriptValue* pIn, ScriptValue*)
{
    if (TerrainVegetationLayer* p = LayerOf(pIn)) p->SetMaxDrawnInstances(ReadIndex(pIn[2]));
    return 0;
}

int QelX_AIScriptAPI_scene_setTerrainVegetationLayerVisible(int, const ScriptValue* pIn, ScriptValue*)
{
    if (TerrainVegetationLayer* p = LayerOf(pIn))
    {
        const uint8 iHidden = TerrainVegetationLayer::kFlagHidden;
        // The layer stores a hidden flag while the script passes visible, so true clears the bit
        // and false sets it. The other flags are kept: if the hidden bit were 4, flags of 5 would
        // become 1 for true and return to 5 for false. The casts are needed because the bit
        // operators widen a uint8 to int.
        p->SetFlags(ReadBoolean(pIn[2]) ? (uint8)(p->GetFlags() & ~iHidden) : (uint8)(p->GetFlags() | iHidden));
    }
    return 0;
}

int QelX_AIScriptAPI_scene_setTerrainVegetationLayerTextureFilteringMode(int, const ScriptValue* pIn, ScriptValue*)
{
    // The terrain passes over a layer past its last.
    if (Terrain* p = TerrainOf(pIn[0]))
        p->SetVegetationLayerGrassTextureFilteringModeAt(ReadIndex(pIn[1]), (uint8)ReadIndex(pIn[2]));
    return 0;
}

int QelX_AIScriptAPI_scene_getTerrainVegetationLayerCount(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Terrain* p = TerrainOf(pIn[0]);
    // An answer of 0 can mean no layers, no terrain or no scene; the script cannot tell these
    // apart.
    return WriteNumber(pOut[0], p ? (float)p->GetVegetationLayerCount() : 0.0f);
}

//------------------------------------------------------------------------------
// Physics world
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_setDynamicsTimeStep(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SceneDynamicsManager* p = DynamicsOf(pIn[0])) p->SetFixedTimeStep(ReadNumber(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_scene_getDynamicsTimeStep(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const SceneDynamicsManager* p = DynamicsOf(pIn[0]);
    // Without a manager the answer is 1/120, about 0.00833, so a script that divides by the step
    // does not meet a zero.
    return WriteNumber(pOut[0], p ? p->GetFixedTimeStep() : kDefaultTimeStep);
}

int QelX_AIScriptAPI_scene_setDynamicsIterationsPerStep(int, const ScriptValue* pIn, ScriptValue*)
{
    // The input is read as an index, so the manager receives an unsigned whole number and applies
    // its own limits to that. A script that needs the value in force should read it back with the
    // getter.
    if (SceneDynamicsManager* p = DynamicsOf(pIn[0])) p->SetIterationsPerStep(ReadIndex(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_scene_getDynamicsIterationsPerStep(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const SceneDynamicsManager* p = DynamicsOf(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetIterationsPerStep() : kDefaultIterations);
}

int QelX_AIScriptAPI_scene_setDynamicsGravity(int, const ScriptValue* pIn, ScriptValue*)
{
    // The vector starts after the scene handle, at pIn[1], and its components come in the order x,
    // y, z that the getter answers.
    if (SceneDynamicsManager* p = DynamicsOf(pIn[0])) p->SetGlobalGravity(ReadVector(pIn + 1));
    return 0;
}

int QelX_AIScriptAPI_scene_getDynamicsGravity(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const SceneDynamicsManager* p = DynamicsOf(pIn[0]);
    // A zero vector stands in when there is no manager, which looks the same to a script as a
    // world whose gravity was set to zero. Choosing the value here lets both cases write their
    // three results through one return.
    const Vector3 v = p ? p->GetGlobalGravity() : Vector3(0.0f, 0.0f, 0.0f);
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

} // extern "C"
