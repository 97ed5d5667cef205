//------------------------------------------------------------------------------
// The renderable base.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Before the kernel starts there is no timer: time stands at 0.
float Now()
{
    const Timer* pTimer = Kernel::GetInstance()->GetTimer();
    return pTimer ? pTimer->GetElapsed() : 0.0f;
}

} // namespace

GFXRenderable::GFXRenderable() : fLastRenderingTime(Now()) {}

void GFXRenderable::UpdateRenderingTime()
{
    fLastRenderingTime = Now();
}

float GFXRenderable::GetLastRenderingTimeDelta() const
{
    return Now() - fLastRenderingTime;
}

} // namespace EngineCore
} // namespace Torvane
