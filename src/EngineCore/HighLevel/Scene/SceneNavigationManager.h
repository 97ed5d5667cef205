//------------------------------------------------------------------------------
// The navigation mesh of a scene: nodes that objects walk between. So far
// a scene has no nodes.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Scene;

class SceneNavigationManager
{
public:
    SceneNavigationManager() : pScene(nullptr) {}
    ~SceneNavigationManager() {}

    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    // Forgets everything the scene gave it.
    void Clear() {}

    // The manager's section of the scene file: nothing is kept yet, so
    // nothing is read or written.
    bool Load(File& /*oFile*/) { return true; }
    bool Save(File& /*oFile*/) const { return true; }

private:
    SceneNavigationManager(const SceneNavigationManager&) = delete;
    SceneNavigationManager& operator=(const SceneNavigationManager&) = delete;

    Scene* pScene;
};

} // namespace EngineCore
} // namespace Torvane
