//------------------------------------------------------------------------------
// The lightmaps of a scene's objects, by object identifier. So far a scene
// has no lightmaps.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Scene;

class SceneLightmapManager
{
public:
    SceneLightmapManager() : pScene(nullptr) {}
    ~SceneLightmapManager() {}

    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    // Forgets everything the scene gave it.
    void Clear() {}

    // The manager's section of the scene file: nothing is kept yet, so
    // nothing is read or written.
    bool Load(File& /*oFile*/) { return true; }
    bool Save(File& /*oFile*/) const { return true; }

private:
    SceneLightmapManager(const SceneLightmapManager&) = delete;
    SceneLightmapManager& operator=(const SceneLightmapManager&) = delete;

    Scene* pScene;
};

} // namespace EngineCore
} // namespace Torvane
