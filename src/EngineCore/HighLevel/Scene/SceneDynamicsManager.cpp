//------------------------------------------------------------------------------
// Scene dynamics: the scene's world and its frame step.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/LowLevel/Core/File.h"

#include <ode/ode.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const float kDefaultFixedTimeStep = 1.0f / 120.0f;
const uint32 kDefaultIterationsPerStep = 10;
const Vector3 kDefaultGravity(0.0f, -9.81f, 0.0f);
} // namespace

bool SceneDynamicsManager::Init()
{
    return dInitODE2(0) != 0;
}

void SceneDynamicsManager::Shutdown()
{
    dCloseODE();
}

SceneDynamicsManager::SceneDynamicsManager()
    : pScene(nullptr), fAccumulatedTime(0.0f), fFixedTimeStep(kDefaultFixedTimeStep),
      iIterationsPerStep(kDefaultIterationsPerStep), vGravity(kDefaultGravity), pWorld(nullptr), pSpace(nullptr),
      pContactGroup(nullptr)
{
    dInitODE2(0);
    pWorld = dWorldCreate();
    if (!pWorld) return;
    dWorldSetContactSurfaceLayer(pWorld, 0.001);
    dWorldSetGravity(pWorld, vGravity.x, vGravity.y, vGravity.z);
    dWorldSetAutoDisableLinearThreshold(pWorld, 0.01);
    dWorldSetAutoDisableAngularThreshold(pWorld, 0.01);
    dWorldSetAutoDisableTime(pWorld, 0.1);
    dWorldSetAutoDisableSteps(pWorld, 0);
    pSpace = dHashSpaceCreate(nullptr);
    pContactGroup = dJointGroupCreate(0);
}

SceneDynamicsManager::~SceneDynamicsManager()
{
    Clear();
    if (pContactGroup) dJointGroupDestroy(pContactGroup);
    if (pSpace) dSpaceDestroy(pSpace);
    if (pWorld) dWorldDestroy(pWorld);
    pContactGroup = nullptr;
    pSpace = nullptr;
    pWorld = nullptr;
    dCloseODE();
}

void SceneDynamicsManager::RunOneFrame(float fDt)
{
    if (!pWorld || !pSpace || !pContactGroup || !(fDt > 1e-5f)) return;
    fAccumulatedTime = 0.0f;
}

void SceneDynamicsManager::Clear()
{
}

void SceneDynamicsManager::Reinit()
{
    fAccumulatedTime = 0.0f;
    fFixedTimeStep = kDefaultFixedTimeStep;
    iIterationsPerStep = kDefaultIterationsPerStep;
    vGravity = kDefaultGravity;
}

bool SceneDynamicsManager::Save(File& oFile)
{
    oFile << (uint8)1;
    return true;
}

bool SceneDynamicsManager::Load(File& oFile)
{
    uint8 iIgnored = 0;
    oFile >> iIgnored;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
