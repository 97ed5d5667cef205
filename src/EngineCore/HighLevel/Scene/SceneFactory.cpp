//------------------------------------------------------------------------------
// Scene factory: the list of persistent scenes and the content report.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

Scene* SceneFactory::FindScene(const String& sName) const
{
    for (uint32 i = 0; i < aScenes.GetCount(); i++)
    {
        if (aScenes[i]->GetName() == sName) return aScenes[i];
    }
    return nullptr;
}

Scene* SceneFactory::GetScene(const String& sName)
{
    if (Scene* p = FindScene(sName))
    {
        p->AddRef();
        return p;
    }
    return CreatePersistantScene(sName);
}

Scene* SceneFactory::CreatePersistantScene(const String& sName)
{
    Scene* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    if (!SetScenePersistant(p, sName))
    {
        p->Release();
        return nullptr;
    }
    aScenes.Add(p);
    return p;
}

bool SceneFactory::SetScenePersistant(Scene* pScene, const String& sName)
{
    if (FindScene(sName)) return false;
    pScene->SetName(sName);
    pScene->SetNameChecksum(Crc32::Compute(sName.GetCharCount(), sName.GetBuffer()));
    pScene->AddStateFlags(Scene::kStatePersistent);
    return true;
}

bool SceneFactory::RemoveScene(Scene* pScene)
{
    const bool bListed = aScenes.Remove(pScene);
    // An empty factory holds no storage either.
    if (aScenes.IsEmpty()) aScenes.RemoveAll(true);
    return bListed;
}

void SceneFactory::DumpContent() const
{
    const char* const pSeparator = "=======================";
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::Message(Log::kCategoryDebug, "Dumping Scene Factory :");
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::MessageF(Log::kCategoryDebug, "Scenes (%d) :", (int)aScenes.GetCount());
    for (uint32 i = 0; i < aScenes.GetCount(); i++)
    {
        const String& s = aScenes[i]->GetName();
        Log::MessageF(Log::kCategoryDebug, "    -> '%s' (%d)", s.IsEmpty() ? "Unknown" : s.GetBuffer(),
                      (int)aScenes[i]->GetRefCount());
    }
    Log::Message(Log::kCategoryDebug, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
