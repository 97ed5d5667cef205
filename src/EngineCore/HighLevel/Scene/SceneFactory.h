//------------------------------------------------------------------------------
// The factory of scenes, found under "Scenes/". The kernel makes it at
// start-up; at shut-down its content report names the scenes still alive.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class SceneFactory
{
public:
    SceneFactory() : sDirectory("Scenes/") {}
    ~SceneFactory() {}

    const String& GetDirectory() const { return sDirectory; }
    // Logs the scenes still listed.
    void DumpContent() const;

private:
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    String sDirectory;
};

} // namespace EngineCore
} // namespace Torvane
