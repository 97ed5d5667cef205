//------------------------------------------------------------------------------
// Navigation controller: settings, re-initialisation and the empty section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/NAVController.h"

#include "EngineCore/LowLevel/Core/File.h"

#include <cfloat>

namespace Torvane
{
namespace EngineCore
{

NAVController::NAVController()
    : pOwner(nullptr), iReserved(0), fSpeed(0.0f), fSegmentProgress(0.0f), iPreviousNode(kNoNode),
      iCurrentNode(kNoNode), iNextNode(kNoNode), iTargetNode(kNoNode), fAcceleration(1.0f), fSpeedLimit(10.0f),
      oVelocity(0.0f, 0.0f, 0.0f), fTargetDistance(0.0f), fYOffset(0.0f), fPathMaxLength(FLT_MAX),
      iCluster(kNoNode), fMaxWaitTime(1.0f), fWaitTime(0.0f)
{
}

NAVController::~NAVController()
{
    Reinit();
    aPath.RemoveAll(true);
}

bool NAVController::RunOneFrame(float)
{
    // No navigation nodes to walk yet.
    return true;
}

bool NAVController::Reinit()
{
    iTargetNode = kNoNode;
    iPreviousNode = kNoNode;
    iCurrentNode = kNoNode;
    iNextNode = kNoNode;
    fPathMaxLength = FLT_MAX;
    iReserved = 0;
    fSpeed = 0.0f;
    fAcceleration = 1.0f;
    fSpeedLimit = 10.0f;
    aPath.RemoveAll(false);
    fWaitTime = 0.0f;
    fMaxWaitTime = 1.0f;
    oVelocity = Vector3(0.0f, 0.0f, 0.0f);
    return true;
}

bool NAVController::Load(File& oFile)
{
    oFile.BeginReadSection();
    oFile.EndReadSection();
    return true;
}

bool NAVController::Save(File& oFile)
{
    oFile.BeginWriteSection();
    oFile.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
