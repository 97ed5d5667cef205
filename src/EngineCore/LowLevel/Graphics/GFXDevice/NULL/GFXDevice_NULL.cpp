//------------------------------------------------------------------------------
// The NULL driver: start-up and window-target creation only, both empty.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXEmptyDriver.h"

namespace Torvane
{
namespace EngineCore
{

QEL_GFX_EMPTY_DRIVER_INIT(NULL)

} // namespace EngineCore
} // namespace Torvane
