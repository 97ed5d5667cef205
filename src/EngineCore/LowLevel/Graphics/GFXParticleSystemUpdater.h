//------------------------------------------------------------------------------
// The worker that advances particle systems off the main thread. The kernel
// makes it at start-up; its thread starts only when first needed.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class GFXParticleSystemUpdater
{
public:
    GFXParticleSystemUpdater() {}
    ~GFXParticleSystemUpdater() {}

private:
    GFXParticleSystemUpdater(const GFXParticleSystemUpdater&) = delete;
    GFXParticleSystemUpdater& operator=(const GFXParticleSystemUpdater&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
