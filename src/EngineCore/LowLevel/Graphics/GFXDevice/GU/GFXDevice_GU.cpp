//------------------------------------------------------------------------------
// The GU driver, absent on this platform: empty versions.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXEmptyDriver.h"

namespace Torvane
{
namespace EngineCore
{

QEL_GFX_EMPTY_DRIVER(GU)

// The only driver with a battery icon.
bool GFXDevice::DrawBatteryIcon_GU()
{
    return false;
}

} // namespace EngineCore
} // namespace Torvane
