//------------------------------------------------------------------------------
// The PSGL driver, absent on this platform: empty versions.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXEmptyDriver.h"

namespace Torvane
{
namespace EngineCore
{

QEL_GFX_EMPTY_DRIVER(PSGL)
QEL_GFX_EMPTY_TEXTURE_OBJECTS(PSGL, false)
QEL_GFX_EMPTY_FRAMEBUFFER_OBJECTS(PSGL, false)

} // namespace EngineCore
} // namespace Torvane
