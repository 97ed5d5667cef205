//------------------------------------------------------------------------------
// Scene factory: the list of persistent scenes and the content report.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Equal stored lengths, then the characters: case sensitive.
bool SameName(const String& a, const String& b)
{
    if (a.GetLength() != b.GetLength()) return false;
    // The length counts the closing zero: at 1 or less there is nothing to compare, and for "abc"
    // (length 4) three characters are.
    return a.GetLength() <= 1 || strncmp(a.GetBuffer(), b.GetBuffer(), a.GetLength() - 1) == 0;
}
} // namespace

Scene* SceneFactory::FindScene(const String& sName) const
{
    for (uint32 i = 0; i < aScenes.GetCount(); i++)
    {
        if (SameName(aScenes[i]->GetName(), sName)) return aScenes[i];
    }
    return nullptr;
}

Scene* SceneFactory::GetScene(const String& sName)
{
    if (Scene* p = FindScene(sName))
    {
        // The list holds no reference of its own, so the caller's is added here; a scene made
        // below already comes with one.
        p->AddRef();
        return p;
    }
    return CreatePersistantScene(sName);
}

Scene* SceneFactory::CreatePersistantScene(const String& sName)
{
    Scene* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    // The search for a taken name happens inside this call, before the new scene is listed.
    if (!SetScenePersistant(p, sName))
    {
        // Not listed yet, so giving up its one reference is all there is to undo.
        p->Release();
        return nullptr;
    }
    aScenes.Add(p);
    return p;
}

Scene* SceneFactory::CreateTemporaryScene(const String* pName)
{
    Scene* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    if (pName) p->SetName(*pName);
    return p;
}

// Does not list the scene: CreatePersistantScene adds it after this succeeds. On false the scene
// is left untouched.
bool SceneFactory::SetScenePersistant(Scene* pScene, const String& sName)
{
    if (FindScene(sName)) return false;
    pScene->SetName(sName);
    // Computed over the character count, so the closing zero takes no part in the checksum.
    pScene->SetNameChecksum(Crc32::Compute(sName.GetCharCount(), sName.GetBuffer()));
    pScene->AddStateFlags(Scene::kStatePersistent);
    return true;
}

bool SceneFactory::RemoveScene(Scene* pScene)
{
    // False for a scene that was never listed, such as one from CreateTemporaryScene.
    const bool bListed = aScenes.Remove(pScene);
    // An empty factory holds no storage either.
    if (aScenes.IsEmpty()) aScenes.RemoveAll(true);
    return bListed;
}

void SceneFactory::NoteSceneMade(Scene* pScene)
{
    aLiveScenes.Add(pScene);
}

void SceneFactory::NoteSceneDestroyed(Scene* pScene)
{
    aLiveScenes.Remove(pScene);
    if (aLiveScenes.IsEmpty()) aLiveScenes.RemoveAll(true);
}

void SceneFactory::ClearLiveScenes()
{
    // A scene's clearing may release the last reference of another scene
    // (an object holding one): walk a copy, and clear only those alive.
    Array<Scene*> aScenesThen;
    aScenesThen.Copy(aLiveScenes);
    for (uint32 i = 0; i < aScenesThen.GetCount(); i++)
    {
        // The live list, not the copy, tells whether the pointer still holds: NoteSceneDestroyed
        // takes a scene out as it goes. If clearing A destroys B, B is still in the copy but no
        // longer live, and is skipped.
        if (aLiveScenes.Contains(aScenesThen[i])) aScenesThen[i]->Clear();
    }
}

void SceneFactory::OnSceneLoaded(const Scene* pScene) const
{
    // Without a hook or a scene this does nothing, so callers need not test for either.
    if (pLoadedCallback && pScene) pLoadedCallback(pScene->GetName(), pLoadedUserData);
}

void SceneFactory::OnSceneUnloaded(const Scene* pScene) const
{
    if (pUnloadedCallback && pScene) pUnloadedCallback(pScene->GetName(), pUnloadedUserData);
}

void SceneFactory::DumpContent() const
{
    const char* const pSeparator = "========================";
    Log::Message(Log::kCategoryNone, pSeparator);
    Log::Message(Log::kCategoryNone, "Dumping Scene Factory :");
    Log::Message(Log::kCategoryNone, pSeparator);
    Log::MessageF(Log::kCategoryNone, "Scenes (%d) :", (int)aScenes.GetCount());
    for (uint32 i = 0; i < aScenes.GetCount(); i++)
    {
        const String& s = aScenes[i]->GetName();
        // The reference count shows how many holders still keep the scene alive.
        Log::MessageF(Log::kCategoryNone, "    -> '%s' (%d)", s.IsEmpty() ? "Unknown" : s.GetBuffer(),
                      (int)aScenes[i]->GetRefCount());
    }
    Log::Message(Log::kCategoryNone, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
