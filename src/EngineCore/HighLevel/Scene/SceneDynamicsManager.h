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

    // Steps the world by the frame's time (see RunOneFrame in the source).
    void RunOneFrame(float fDt);
    // Forgets the controller lists.
    void Clear();
    // After a scene load: the lists forgotten, the stepping settings back to
    // their defaults.
    void Reinit();

    // The manager's part of a scene file: one byte.
    bool Save(File& oFile);
    bool Load(File& oFile);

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
};

} // namespace EngineCore
} // namespace Torvane
