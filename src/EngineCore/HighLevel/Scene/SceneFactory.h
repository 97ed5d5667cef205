//------------------------------------------------------------------------------
// The factory of scenes, found under "Scenes/": the persistent scenes in
// creation order, found by name (case sensitive). The list holds no
// reference: each scene leaves it when it is destroyed. The kernel makes the
// factory at start-up; at shut-down its content report names the scenes
// still alive. The host may hook scene loads and unloads; nothing in the
// engine sets the hooks.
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
    typedef void (*SceneCallback)(const String& sSceneName, void* pUserData);

    SceneFactory()
        : sDirectory("Scenes/"), pLoadedCallback(nullptr), pLoadedUserData(nullptr), pUnloadedCallback(nullptr),
          pUnloadedUserData(nullptr)
    {
    }
    // The scenes still alive are not released.
    ~SceneFactory() {}

    const String& GetDirectory() const { return sDirectory; }

    // The listed scene of that name with one more reference, else a new
    // persistent scene (not loaded) whose one reference is the caller's.
    Scene* GetScene(const String& sName);
    // Null when the name is taken or memory runs out.
    Scene* CreatePersistantScene(const String& sName);
    // A scene of its own, neither listed nor persistent, named after the
    // name when one is given; the caller holds its one reference.
    Scene* CreateTemporaryScene(const String* pName);
    // Names the scene and sets its checksum and persistent flag; false when
    // a listed scene has the name.
    bool SetScenePersistant(Scene* pScene, const String& sName);
    bool RemoveScene(Scene* pScene);
    // The scenes go with their last reference only: this does nothing.
    void RemoveAllScenes() {}
    uint32 GetSceneCount() const { return aScenes.GetCount(); }
    Scene* GetSceneAt(uint32 i) const { return aScenes[i]; }

    void SetSceneLoadedCallback(SceneCallback p, void* pUserData)
    {
        pLoadedCallback = p;
        pLoadedUserData = pUserData;
    }
    void SetSceneUnloadedCallback(SceneCallback p, void* pUserData)
    {
        pUnloadedCallback = p;
        pUnloadedUserData = pUserData;
    }
    // Call the hook, when set, with the scene's name.
    void OnSceneLoaded(const Scene* pScene) const;
    void OnSceneUnloaded(const Scene* pScene) const;

    // Logs the scenes still listed.
    void DumpContent() const;

    // Every scene alive, persistent or temporary, made through the factory or
    // not: each notes itself when made and when destroyed.
    void NoteSceneMade(Scene* pScene);
    void NoteSceneDestroyed(Scene* pScene);
    uint32 GetLiveSceneCount() const { return aLiveScenes.GetCount(); }
    // At shut-down, before the objects' pool goes: every scene still alive
    // (never released) gives up its objects, terrain and ocean, so that its
    // release after the kernel stopped reads none of them.
    void ClearLiveScenes();

private:
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    Scene* FindScene(const String& sName) const;

    Array<Scene*> aScenes;
    Array<Scene*> aLiveScenes;
    String sDirectory;
    SceneCallback pLoadedCallback;
    void* pLoadedUserData;
    SceneCallback pUnloadedCallback;
    void* pUnloadedUserData;
};

} // namespace EngineCore
} // namespace Torvane
