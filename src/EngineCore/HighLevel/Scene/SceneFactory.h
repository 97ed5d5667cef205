//------------------------------------------------------------------------------
// The factory of scenes, found under "Scenes/": the persistent scenes in
// creation order, found by name (case sensitive). The list holds no
// reference: each scene leaves it when it is destroyed. The kernel makes the
// factory at start-up; at shut-down its content report names the scenes
// still alive.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class Scene;

class SceneFactory
{
public:
    SceneFactory() : sDirectory("Scenes/") {}
    ~SceneFactory() {}

    const String& GetDirectory() const { return sDirectory; }

    // The listed scene of that name with one more reference, else a new
    // persistent scene (not loaded) whose one reference is the caller's.
    Scene* GetScene(const String& sName);
    // Null when the name is taken or memory runs out.
    Scene* CreatePersistantScene(const String& sName);
    // Names the scene and sets its checksum and persistent flag; false when
    // a listed scene has the name.
    bool SetScenePersistant(Scene* pScene, const String& sName);
    bool RemoveScene(Scene* pScene);
    uint32 GetSceneCount() const { return aScenes.GetCount(); }

    // Logs the scenes still listed.
    void DumpContent() const;

private:
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    Scene* FindScene(const String& sName) const;

    Array<Scene*> aScenes;
    String sDirectory;
};

} // namespace EngineCore
} // namespace Torvane
