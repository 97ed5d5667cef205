//------------------------------------------------------------------------------
// The GLES2 driver, absent on this platform: empty versions.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXEmptyDriver.h"

namespace Torvane
{
namespace EngineCore
{

QEL_GFX_EMPTY_DRIVER(GLES2)

} // namespace EngineCore
} // namespace Torvane
