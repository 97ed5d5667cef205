//------------------------------------------------------------------------------
// AI instances: the running-instance stack.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIInstance.h"

namespace Torvane
{
namespace EngineCore
{

Array<AIInstance*> AIInstance::aRunningInstances;

} // namespace EngineCore
} // namespace Torvane
