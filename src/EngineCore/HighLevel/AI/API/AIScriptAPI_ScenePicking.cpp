//------------------------------------------------------------------------------
// The scene package: rays cast into the scene (the collider geometry of the
// dynamics manager, the sensors of active objects, the terrain chunks) and
// the terrain's height, normal and loading status at a point. The ride asks
// getFirstHitSensorWithIDInRange every frame for what lies ahead.
//
// Every ray takes, after the scene, its origin, direction and length. The
// collider and terrain casts normalise the direction; the sensor casts take
// it as it is, and a sensor hit beyond the length given is a miss.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
// Where a ray's filters start: after the scene, origin, direction and length.
const int kFilterInput = 8;

// The scene and ray of a cast.
struct RayInputs
{
    Scene* pScene;
    Ray3 oRay;
    float fLength;

    RayInputs(const ScriptValue* pIn, bool bNormalize) : pScene(ResolveScene(pIn[0]))
    {
        const Vector3 vOrigin = ReadVector(pIn + 1);
        Vector3 vDirection = ReadVector(pIn + 4);
        fLength = ReadNumber(pIn[7]);
        if (bNormalize) vDirection.Normalize();
        oRay = Ray3(vOrigin, vDirection, fLength);
    }
};

// An identifier filter: the low 8 bits of an index argument.
uint8 ReadID(const ScriptValue& v)
{
    return (uint8)ReadIndex(v);
}

// The nearest collider hit of a cast, with what every collider form writes.
struct ColliderHit
{
    Object* pObject = nullptr;
    Vector3 vPoint, vNormal;
    float fDistance = 0.0f;
    uint8 iSurfaceID = 0;

    bool Cast(const RayInputs& o)
    {
        SceneDynamicsManager* p = o.pScene ? o.pScene->GetDynamicsManager() : nullptr;
        return p && p->LaunchRayOnObjectStaticGeom(o.oRay, pObject, vPoint, vNormal, fDistance, iSurfaceID) &&
               pObject;
    }
    bool CastWithSurface(const RayInputs& o, uint8 iSurface)
    {
        SceneDynamicsManager* p = o.pScene ? o.pScene->GetDynamicsManager() : nullptr;
        return p && p->LaunchRayOnObjectStaticGeomWithSurfaceID(o.oRay, pObject, vPoint, vNormal, fDistance,
                                                                iSurface) &&
               pObject;
    }
    // The point and the normal from p on.
    void WritePointAndNormal(ScriptValue* p) const
    {
        WriteNumbers(p, vPoint.x, vPoint.y, vPoint.z);
        WriteNumbers(p + 3, vNormal.x, vNormal.y, vNormal.z);
    }
};

// The nil and zero results of a miss: a nil, then n - 1 zeros.
int WriteMiss(ScriptValue* p, int n)
{
    WriteNil(p[0]);
    for (int i = 1; i < n; i++) WriteNumber(p[i], 0.0f);
    return n;
}

int WriteObject(ScriptValue& o, Object* p)
{
    return WriteHandle(o, AIStack::kHandleObject, p);
}

// A sensor hit counts only up to the length the script gave.
int WriteSensorHit(bool bHit, Object* pObject, float fDistance, const RayInputs& o, ScriptValue* pOut, int n,
                   uint8 iSensorID)
{
    if (!bHit || !pObject || !(fDistance <= o.fLength)) return WriteMiss(pOut, n);
    WriteObject(pOut[0], pObject);
    WriteNumber(pOut[1], fDistance);
    if (n > 2) WriteNumber(pOut[2], (float)iSensorID);
    return n;
}
} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Colliders
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_getFirstHitCollider(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    ColliderHit h;
    if (!h.Cast(RayInputs(pIn, true))) return WriteMiss(pOut, 3);
    WriteObject(pOut[0], h.pObject);
    WriteNumber(pOut[1], h.fDistance);
    WriteNumber(pOut[2], (float)h.iSurfaceID);
    return 3;
}

int QelX_AIScriptAPI_scene_getFirstHitColliderEx(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    ColliderHit h;
    if (!h.Cast(RayInputs(pIn, true))) return WriteMiss(pOut, 9);
    WriteObject(pOut[0], h.pObject);
    WriteNumber(pOut[1], h.fDistance);
    WriteNumber(pOut[2], (float)h.iSurfaceID);
    h.WritePointAndNormal(pOut + 3);
    return 9;
}

int QelX_AIScriptAPI_scene_getFirstHitColliderWithID(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    ColliderHit h;
    if (!h.CastWithSurface(RayInputs(pIn, true), ReadID(pIn[kFilterInput]))) return WriteMiss(pOut, 2);
    WriteObject(pOut[0], h.pObject);
    WriteNumber(pOut[1], h.fDistance);
    return 2;
}

int QelX_AIScriptAPI_scene_getFirstHitColliderWithIDEx(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    ColliderHit h;
    if (!h.CastWithSurface(RayInputs(pIn, true), ReadID(pIn[kFilterInput]))) return WriteMiss(pOut, 8);
    WriteObject(pOut[0], h.pObject);
    WriteNumber(pOut[1], h.fDistance);
    h.WritePointAndNormal(pOut + 2);
    return 8;
}

int QelX_AIScriptAPI_scene_launchRay(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    ColliderHit h;
    const bool bHit = h.Cast(RayInputs(pIn, true));
    WriteBoolean(pOut[0], bHit);
    if (!bHit)
    {
        for (int i = 1; i < 8; i++) WriteNumber(pOut[i], 0.0f);
        return 8;
    }
    h.WritePointAndNormal(pOut + 1);
    WriteNumber(pOut[7], h.fDistance);
    return 8;
}

//------------------------------------------------------------------------------
// Sensors
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_getFirstHitSensor(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const RayInputs o(pIn, false);
    Object* pObject = nullptr;
    float fDistance = 0.0f;
    uint8 iID = 0;
    const bool bHit = o.pScene && o.pScene->GetFirstHitSensorObject(o.oRay, pObject, fDistance, iID);
    return WriteSensorHit(bHit, pObject, fDistance, o, pOut, 3, iID);
}

int QelX_AIScriptAPI_scene_getFirstHitSensorWithID(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const RayInputs o(pIn, false);
    Object* pObject = nullptr;
    float fDistance = 0.0f;
    const uint8 iID = ReadID(pIn[kFilterInput]);
    const bool bHit = o.pScene && o.pScene->GetFirstHitSensorObjectWithID(o.oRay, pObject, fDistance, iID);
    return WriteSensorHit(bHit, pObject, fDistance, o, pOut, 2, iID);
}

int QelX_AIScriptAPI_scene_getFirstHitSensorWithIDInRange(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const RayInputs o(pIn, false);
    Object* pObject = nullptr;
    float fDistance = 0.0f;
    uint8 iID = 0;
    const uint8 iLow = ReadID(pIn[kFilterInput]), iHigh = ReadID(pIn[kFilterInput + 1]);
    const bool bHit =
        o.pScene && o.pScene->GetFirstHitSensorObjectWithIDInRange(o.oRay, pObject, fDistance, iID, iLow, iHigh);
    return WriteSensorHit(bHit, pObject, fDistance, o, pOut, 3, iID);
}

//------------------------------------------------------------------------------
// Terrain
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_getFirstHitTerrainChunk(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const RayInputs o(pIn, true);
    SceneDynamicsManager* p = o.pScene ? o.pScene->GetDynamicsManager() : nullptr;
    uint32 iChunk = 0;
    Vector3 vPoint, vNormal;
    float fDistance = 0.0f;
    uint8 iSurfaceID = 0;
    if (!p || !p->LaunchRayOnTerrainStaticGeom(o.oRay, iChunk, vPoint, vNormal, fDistance, iSurfaceID) ||
        !(fDistance <= o.fLength))
        return WriteMiss(pOut, 3);
    return WriteNumbers(pOut, (float)iChunk, fDistance, 0.0f);
}

int QelX_AIScriptAPI_scene_getTerrainHeight(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* pScene = ResolveScene(pIn[0]);
    const Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    float fHeight = 0.0f;
    if (!pTerrain || !pTerrain->GetHeight(ReadNumber(pIn[1]), ReadNumber(pIn[2]), fHeight)) return WriteNil(pOut[0]);
    return WriteNumber(pOut[0], fHeight);
}

int QelX_AIScriptAPI_scene_getTerrainNormal(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* pScene = ResolveScene(pIn[0]);
    const Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    Vector3 v(0.0f, 1.0f, 0.0f);
    if (pTerrain && !pTerrain->GetNormal(ReadNumber(pIn[1]), ReadNumber(pIn[2]), v)) v = Vector3(0.0f, 1.0f, 0.0f);
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

int QelX_AIScriptAPI_scene_getTerrainStatus(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* pScene = ResolveScene(pIn[0]);
    const Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    return WriteNumber(pOut[0], pTerrain ? pTerrain->GetLoadingProgress() : -1.0f);
}

} // extern "C"
