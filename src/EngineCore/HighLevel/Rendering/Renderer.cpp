//------------------------------------------------------------------------------
// The main renderer's draw entries.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

namespace Torvane
{
namespace EngineCore
{

bool Renderer::Draw(Scene* /*pScene*/, bool bClear)
{
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    if (!pDevice || !pDevice->IsInitialized() || !GFXDeviceContext::GetCurrent()) return false;
    if (bClear && !pDevice->Clear(true, true, false, true, pDevice->cClearColor, true, true, true, true))
        return false;
    return true;
}

bool Renderer::DrawStereo(Scene* pScene, float, float, uint8, bool bClear)
{
    // Both eyes see the same picture until scenes are drawn.
    return Draw(pScene, bClear);
}

} // namespace EngineCore
} // namespace Torvane
