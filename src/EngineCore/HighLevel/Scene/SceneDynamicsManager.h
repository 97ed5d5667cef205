//------------------------------------------------------------------------------
// Rigid-body dynamics of a scene, over the physics library: the scene's world,
// its collision space and the group of the contacts of a step. Each frame
// steps the world in fixed sub-steps and calls the dynamics controllers of the
// scene's objects around each sub-step.
//
// The library is started and stopped once for the program by the kernel
// (Init, Shutdown); each manager also holds the library open while it lives,
// so that a scene made without the kernel (tools, tests) still works.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

struct dxWorld;
struct dxSpace;
struct dxJointGroup;
struct dxGeom;

namespace Torvane
{
namespace EngineCore
{

class DYNController;
class File;
class Scene;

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
    // the iterations are kept in 1..100; a step that is not positive and
    // finite is refused with a warning (the frame would never end).
    void SetGlobalGravity(const Vector3& v);
    const Vector3& GetGlobalGravity() const { return vGravity; }
    void SetFixedTimeStep(float f);
    float GetFixedTimeStep() const { return fFixedTimeStep; }
    void SetIterationsPerStep(uint32 i);
    uint32 GetIterationsPerStep() const { return iIterationsPerStep; }
    float GetAccumulatedTime() const { return fAccumulatedTime; }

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
    // Forgets the controller lists.
    void Clear();
    // After a scene load: the lists forgotten, the stepping settings back to
    // their defaults.
    void Reinit();

    // The manager's part of a scene file: one byte.
    bool Save(File& oFile);
    bool Load(File& oFile);

    // Tests reach the world through these; null when it was not created.
    dxWorld* GetWorld() const { return pWorld; }
    dxSpace* GetSpace() const { return pSpace; }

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

    // True when a controller takes part in the frame.
    bool UpdateObjectCaches();
    void UpdateObjectsBeforeODE(float fDt);
    void UpdateObjectsJustBeforeODE(float fStep);
    void UpdateObjectsJustAfterODE(float fStep);
    void UpdateObjectsAfterODE(float fFraction);
    void UpdateObjectsOnSkipODE();

    // The stepping manager's world and contact group, for the callback.
    static dxWorld* pODECurrentWorld;
    static dxSpace* pODECurrentSpace;
    static dxJointGroup* pODECurrentJointGroup;
};

} // namespace EngineCore
} // namespace Torvane
