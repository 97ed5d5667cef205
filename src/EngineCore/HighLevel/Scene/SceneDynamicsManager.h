//------------------------------------------------------------------------------
// Rigid-body dynamics of a scene, over the physics library: the scene's world,
// its collision space and the group of the contacts of a step. Each frame
// steps the world in fixed sub-steps and calls the dynamics controllers of the
// scene's objects around each sub-step.
//
// It also keeps the scene's static collision geometry: one triangle-mesh geom
// per triangle subset of each collider object's shape, one per terrain chunk,
// and answers ray casts against them.
//
// The library is started and stopped once for the program by the kernel
// (Init, Shutdown); each manager also holds the library open while it lives,
// so that a scene made without the kernel (tools, tests) still works. All the
// library's memory goes through the engine's allocator.
//
// Threads: the particle updater casts rays against the object geoms while the
// main thread steps. The manager's mutex (LockDynamics) is held by the main
// thread around each step's collision pass, every change of static geometry
// and its own casts, and by the updater around its casts; the updater's cast
// has a ray geom of its own, outside the space.
//
// Index:
//   settings and frame      Set..., RunOneFrame, ODENearCollisionCallback
//   life                    Clear, Reinit, Save, Load
//   static geometry         CreateObjectStaticGeom, ...Terrain..., Enable...
//   ray casts               LaunchRayOn...
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <atomic>

struct dxWorld;
struct dxSpace;
struct dxJointGroup;
struct dxGeom;
struct dxTriMeshData;
struct dxHeightfieldData;

namespace Torvane
{
namespace EngineCore
{

class DYNController;
class File;
class Object;
class Ray3;
class Scene;
struct GFXParticleSceneQueries;

class SceneDynamicsManager
{
public:
    SceneDynamicsManager();
    ~SceneDynamicsManager();

    static bool Init();
    static void Shutdown();

    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    // Stepping settings. The gravity reaches the world only when it changed;
    // the iterations are kept in 1..100; a step that is not finite or is
    // shorter than kShortestFixedTimeStep is refused with a warning (the
    // frame would never end).
    void SetGlobalGravity(const Vector3& v);
    const Vector3& GetGlobalGravity() const { return vGravity; }
    void SetFixedTimeStep(float f);
    float GetFixedTimeStep() const { return fFixedTimeStep; }
    void SetIterationsPerStep(uint32 i);
    uint32 GetIterationsPerStep() const { return iIterationsPerStep; }
    float GetAccumulatedTime() const { return fAccumulatedTime; }

    // The most steps one frame runs: a second of the default step. Time a
    // frame's steps cannot cover within it is dropped (a very short step
    // would otherwise hold the frame for ever).
    static const uint32 kMaxStepsPerFrame = 120;
    static constexpr float kShortestFixedTimeStep = 1e-4f;

    // The frame: the scene's dynamics controllers build their bodies and
    // joints, then the world advances in whole fixed steps of the time
    // accumulated (the frame's time kept in 1e-5..1 s), the controllers'
    // hooks around each step; what is left of a step is carried over and
    // places the objects between the last two steps. A frame without a
    // whole step only counts it for the controllers. Nothing happens for a
    // frame of 1e-5 s or less.
    void RunOneFrame(float fDt);
    // The near callback of the collision pass: contact joints between two
    // bodies (not both idle, not otherwise joined) and the contact records
    // of their controllers.
    static void ODENearCollisionCallback(void* pData, dxGeom* pGeom1, dxGeom* pGeom2);
    // Forgets the controller lists and the terrain geoms; the object geoms
    // belong to their objects' colliders.
    void Clear();
    // After a scene load: the lists forgotten, the terrain geoms built again,
    // the stepping settings and the world's gravity back to their defaults.
    void Reinit();

    // The manager's part of a scene file: one byte.
    bool Save(File& oFile);
    bool Load(File& oFile);
    // The manager references no resources: false, the list untouched.
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly);
    // Logs the physics library's configuration, one word a line after
    // "ODE Configuration :". Nothing in the engine calls it.
    static void PrintODEConfiguration();

    // Tests reach the world through these; null when it was not created.
    dxWorld* GetWorld() const { return pWorld; }
    dxSpace* GetSpace() const { return pSpace; }

    //--------------------------------------------------------------------------
    // Static geometry
    //--------------------------------------------------------------------------
    // One static mesh: a geom in the space with the triangles it reads.
    struct ODEStaticGeom
    {
        // Holds a reference for object geoms; null for terrain geoms.
        Object* pOwner;
        dxGeom* pGeom;
        dxTriMeshData* pTriMeshData;
        dxHeightfieldData* pHeightfieldData;
        Array<Vector3, 13> aVertices;
        Array<int, 13> aIndices;
        // The subset in the owner's mesh, or the terrain chunk.
        uint32 iIndex;
    };

    // One geom per triangle subset of the object's shape mesh (the object's
    // scale applied to the triangles, its placement to the geom), the IDs
    // given to its collider; its former geoms go first. Only for an object
    // with a shape and a collider.
    void CreateObjectStaticGeom(Object* pObject);
    // Destroys every geom the object's collider lists, emptying the list.
    void RemoveObjectStaticGeom(Object* pObject);
    // Places the geom at its owner's global translation and rotation.
    void UpdateStaticGeom(uint32 iID);
    void EnableStaticGeom(uint32 iID, bool bOn);
    // The terrain chunk's heights as one geom, when the scene's terrain asks
    // for collision geometry.
    void CreateTerrainStaticGeom(uint32 iChunk);
    void RemoveTerrainStaticGeom(uint32 iChunk);
    // Every chunk's geom built again; every chunk's geom removed.
    void ODERebuildSceneStaticGeom();
    void ODEClearSceneStaticGeom();

    uint32 GetObjectStaticGeomCount() const { return oObjectGeoms.GetCount(); }
    uint32 GetTerrainStaticGeomCount() const { return oTerrainGeoms.GetCount(); }
    // Null for an ID that is not filed.
    const ODEStaticGeom* GetObjectStaticGeom(uint32 iID) const;
    const ODEStaticGeom* GetTerrainStaticGeom(uint32 iChunk) const;
    // Whether any object geom lives; any thread may ask.
    bool HasObjectStaticGeoms() const { return iObjectGeomCount.load(std::memory_order_acquire) != 0; }

    //--------------------------------------------------------------------------
    // Ray casts
    //--------------------------------------------------------------------------
    // The nearest hit of the segment on the enabled object geoms: the object,
    // point, normal, distance from the origin and the hit subset's surface ID
    // (0 without a material). A hit exactly at the end is not taken; nothing
    // is written without a hit but the distance, which then holds the length.
    bool LaunchRayOnObjectStaticGeom(const Ray3& oRay, Object*& pObject, Vector3& vPoint, Vector3& vNormal,
                                     float& fDistance, uint8& iSurfaceID);
    // The same over the subsets whose material has the surface ID.
    bool LaunchRayOnObjectStaticGeomWithSurfaceID(const Ray3& oRay, Object*& pObject, Vector3& vPoint,
                                                  Vector3& vNormal, float& fDistance, uint8 iSurfaceID);
    // The same over the terrain chunks; the surface ID is always 0.
    bool LaunchRayOnTerrainStaticGeom(const Ray3& oRay, uint32& iChunk, Vector3& vPoint, Vector3& vNormal,
                                      float& fDistance, uint8& iSurfaceID);
    // Any hit on the enabled object geoms, the first found in ID order, not
    // the nearest: the point and the surface normal there. The caller holds
    // the lock (LockDynamics); made for the particles.
    bool LaunchRayOnObjectStaticGeomFast(const Vector3& vOrigin, const Vector3& vDirection, float fLength,
                                         Vector3& vPoint, Vector3& vNormal);

    // The particles' answers about colliders, through the scene's manager,
    // and about the scene's terrain (the kernel installs them).
    static const GFXParticleSceneQueries* GetParticleSceneQueries();

    // The manager's mutex, for the particle updater's casts.
    void LockDynamics(bool bLock)
    {
        if (bLock)
            oMutex.Lock();
        else
            oMutex.Unlock();
    }

private:
    SceneDynamicsManager(const SceneDynamicsManager&) = delete;
    SceneDynamicsManager& operator=(const SceneDynamicsManager&) = delete;

    Scene* pScene;
    float fAccumulatedTime;
    float fFixedTimeStep;
    uint32 iIterationsPerStep;
    Vector3 vGravity;

    dxWorld* pWorld;
    dxSpace* pSpace;
    dxJointGroup* pContactGroup;

    // Rebuilt each frame (storage kept): the controllers that take part,
    // those whose body is to be built and those whose joints are.
    Array<DYNController*, 13> aActive;
    Array<DYNController*, 13> aBodiesToBuild;
    Array<DYNController*, 13> aJointsToBuild;
    // No active controller holds a joint or belongs to an object with a
    // parent: the hooks may run one controller at a time.
    bool bIndependentControllers;

    // True when a controller takes part in the frame.
    bool UpdateObjectCaches();
    void BuildBodiesAndJoints();
    void UpdateObjectsBeforeODE(float fDt);
    void UpdateObjectsAndStepBeforeODE(float fDt, float fStep);
    void StepAndUpdateObjectsAfterODE(float fStep, float fFraction);
    void UpdateObjectsJustBeforeODE(float fStep);
    void UpdateObjectsJustAfterODE(float fStep);
    void UpdateObjectsAfterODE(float fFraction);
    void UpdateObjectsOnSkipODE();

    typedef IntegerHashTable<ODEStaticGeom*, 13> StaticGeomTable;

    // Geom changes and casts, with the mutex held.
    void RemoveObjectStaticGeomLocked(Object* pObject);
    // Object geoms go with their objects, which leave the scene before the
    // manager goes; any left over still lets its object go.
    void DestroyLeftoverObjectGeoms();
    void DestroyStaticGeom(ODEStaticGeom* p);
    bool BuildStaticGeom(ODEStaticGeom* p, const Array<Vector3, 13>& aVertices,
                         const Array<int, 13>& aIndices);
    // The nearest hit over one table; the filter says which records count.
    template <typename Filter>
    bool LaunchNearestRay(const StaticGeomTable& oTable, const Ray3& oRay, Filter&& fnFilter,
                          const ODEStaticGeom*& pHit, Vector3& vPoint, Vector3& vNormal, float& fDistance);
    uint32 NextStaticGeomID();

    // The nearest casts' ray and the particle updater's, both outside the
    // space.
    dxGeom* pRay;
    dxGeom* pFastRay;
    // Object geoms by ID, terrain geoms by chunk, both ascending.
    StaticGeomTable oObjectGeoms;
    StaticGeomTable oTerrainGeoms;
    uint32 iLastStaticGeomID;
    std::atomic<uint32> iObjectGeomCount;
    Thread::Mutex oMutex;

    // The stepping manager's world and contact group, for the callback.
    static dxWorld* pODECurrentWorld;
    static dxSpace* pODECurrentSpace;
    static dxJointGroup* pODECurrentJointGroup;
};

} // namespace EngineCore
} // namespace Torvane
