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
    // The model counts its instances: it refuses to reload under them.
    if (pModel)
    {
        pModel->RemoveInstance();
        pModel->Release();
    }
    pModel = p;
    if (pModel)
    {
        pModel->AddRef();
        pModel->AddInstance();
    }
}

} // namespace EngineCore
} // namespace Torvane
