//------------------------------------------------------------------------------
// The GLES2 driver, absent on this platform: empty versions.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXEmptyDriver.h"

namespace Torvane
{
namespace EngineCore
{

QEL_GFX_EMPTY_DRIVER(GLES2)
QEL_GFX_EMPTY_TEXTURE_OBJECTS(GLES2, true)
QEL_GFX_EMPTY_FRAMEBUFFER_OBJECTS(GLES2, true)

} // namespace EngineCore
} // namespace Torvane
