//------------------------------------------------------------------------------
// The base of every drawable instance: remembers when it was last drawn, in
// seconds of the kernel's timer.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class GFXRenderable
{
public:
    GFXRenderable();
    virtual ~GFXRenderable() {}

    void UpdateRenderingTime();
    float GetLastRenderingTimeDelta() const;
    float GetLastRenderingTime() const { return fLastRenderingTime; }

private:
    float fLastRenderingTime;
};

} // namespace EngineCore
} // namespace Torvane
