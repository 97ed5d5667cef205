//------------------------------------------------------------------------------
// The music of a scene: the musics it refers to, the one playing and the
// fade to the next. So far a scene has no music.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Scene;

class SceneSoundManager
{
public:
    SceneSoundManager() : pScene(nullptr) {}
    ~SceneSoundManager() {}

    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    // Forgets everything the scene gave it.
    void Clear() {}
    // Starts the scene's music over.
    void Reinit() {}
    // Advances the music fade; it runs also while the scene is paused.
    void RunOneFrame(float /*fElapsed*/) {}

    // The manager's section of the scene file: nothing is kept yet, so
    // nothing is read or written.
    bool Load(File& /*oFile*/) { return true; }
    bool Save(File& /*oFile*/) const { return true; }

private:
    SceneSoundManager(const SceneSoundManager&) = delete;
    SceneSoundManager& operator=(const SceneSoundManager&) = delete;

    Scene* pScene;
};

} // namespace EngineCore
} // namespace Torvane
