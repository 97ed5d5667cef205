//------------------------------------------------------------------------------
// The worker that advances ocean surfaces off the main thread. The kernel
// makes it at start-up; its thread starts only when first needed.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class SceneOceanUpdater
{
public:
    SceneOceanUpdater() {}
    ~SceneOceanUpdater() {}

private:
    SceneOceanUpdater(const SceneOceanUpdater&) = delete;
    SceneOceanUpdater& operator=(const SceneOceanUpdater&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
