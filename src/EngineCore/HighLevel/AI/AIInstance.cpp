//------------------------------------------------------------------------------
// AI instances: the model reference and the running-instance stack.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIInstance.h"

#include "EngineCore/HighLevel/AI/AIModel.h"

namespace Torvane
{
namespace EngineCore
{

Array<AIInstance*> AIInstance::aRunningInstances;

void AIInstance::SetModel(AIModel* p)
{
    if (p == pModel) return;
    if (pModel) pModel->Release();
    pModel = p;
    if (pModel) pModel->AddRef();
}

} // namespace EngineCore
} // namespace Torvane
