//------------------------------------------------------------------------------
// The GL driver, absent on this platform: empty versions.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXEmptyDriver.h"

namespace Torvane
{
namespace EngineCore
{

QEL_GFX_EMPTY_DRIVER(GL)
QEL_GFX_EMPTY_TEXTURE_OBJECTS(GL, true)
QEL_GFX_EMPTY_FRAMEBUFFER_OBJECTS(GL, true)

} // namespace EngineCore
} // namespace Torvane
