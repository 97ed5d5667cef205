//------------------------------------------------------------------------------
// The D3D driver, absent on this platform: empty versions.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXEmptyDriver.h"

namespace Torvane
{
namespace EngineCore
{

QEL_GFX_EMPTY_DRIVER(D3D)
QEL_GFX_EMPTY_TEXTURE_OBJECTS(D3D, false)

// The only driver told about suspension.
void GFXDevice::Suspend_D3D(bool) {}

} // namespace EngineCore
} // namespace Torvane
