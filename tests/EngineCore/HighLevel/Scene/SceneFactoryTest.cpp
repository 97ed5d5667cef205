// The kernel's scene factory: persistent scenes found by exact name and
// counted by their users, temporary scenes, the host's hooks and the content
// report.
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "support/MemoryCheck.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;

namespace
{

class SceneFactoryTest : public GameTest
{
protected:
    static std::vector<std::string> aHooked;
    static void Hook(const String& sName, void* pUserData)
    {
        aHooked.push_back(std::string(static_cast<const char*>(pUserData)) + " " + sName.GetBuffer());
    }
};
std::vector<std::string> SceneFactoryTest::aHooked;

TEST_F(SceneFactoryTest, PersistentScenesAreSharedByExactName)
{
    SceneFactory& o = Scenes();
    const uint32 iBefore = o.GetSceneCount();
    Scene* a = o.GetScene(String("Level"));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, a->GetRefCount());
    EXPECT_NE(0u, a->GetStateFlags() & Scene::kStatePersistent);
    EXPECT_EQ(Crc32::Compute(5, "Level"), a->GetNameChecksum());
    EXPECT_FALSE(a->IsLoaded());
    EXPECT_EQ(a, o.GetScene(String("Level")));
    EXPECT_EQ(2, a->GetRefCount());

    Scene* b = o.GetScene(String("level"));
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(nullptr, o.CreatePersistantScene(String("Level")));
    EXPECT_EQ(iBefore + 2, o.GetSceneCount());

    // The empty name is a name like any other: once only.
    Scene* pEmpty = o.CreatePersistantScene(String(""));
    ASSERT_NE(nullptr, pEmpty);
    EXPECT_EQ(nullptr, o.CreatePersistantScene(String("")));
    EXPECT_EQ(0u, pEmpty->GetNameChecksum());

    // A temporary scene is neither listed nor persistent; naming it through
    // the factory checks the list but does not list it.
    const String sTemporary("Temporary");
    Scene* pTemporary = o.CreateTemporaryScene(&sTemporary);
    ASSERT_NE(nullptr, pTemporary);
    EXPECT_TRUE(pTemporary->GetName() == sTemporary);
    EXPECT_EQ(0u, pTemporary->GetNameChecksum());
    EXPECT_EQ(0u, pTemporary->GetStateFlags());
    EXPECT_EQ(iBefore + 3, o.GetSceneCount());
    EXPECT_FALSE(pTemporary->SetPersistant(String("Level")));
    EXPECT_TRUE(pTemporary->SetPersistant(String("Other")));
    EXPECT_NE(0u, pTemporary->GetStateFlags() & Scene::kStatePersistent);
    EXPECT_EQ(iBefore + 3, o.GetSceneCount());
    EXPECT_FALSE(o.RemoveScene(pTemporary));
    Scene* pUnnamed = o.CreateTemporaryScene(nullptr);
    ASSERT_NE(nullptr, pUnnamed);
    EXPECT_TRUE(pUnnamed->GetName().IsEmpty());

    // The last release unlists a scene; the factory never releases one.
    for (Scene* p : {pTemporary, pUnnamed, pEmpty, b}) p->Release();
    a->Release();
    EXPECT_EQ(iBefore + 1, o.GetSceneCount());
    o.RemoveAllScenes();
    EXPECT_EQ(1, a->GetRefCount());
    a->Release();
    EXPECT_EQ(iBefore, o.GetSceneCount());
}

TEST_F(SceneFactoryTest, HooksHearTheSceneNames)
{
    SceneFactory& o = Scenes();
    Scene* p = o.GetScene(String("Hooked"));
    // Without hooks nothing is called.
    o.OnSceneLoaded(p);
    p->Clear();
    aHooked.clear();
    static char aLoaded[] = "loaded", aUnloaded[] = "unloaded";
    o.SetSceneLoadedCallback(&Hook, aLoaded);
    o.SetSceneUnloadedCallback(&Hook, aUnloaded);
    o.OnSceneLoaded(p);
    p->Clear();
    p->Release();
    o.SetSceneLoadedCallback(nullptr, nullptr);
    o.SetSceneUnloadedCallback(nullptr, nullptr);
    // The destructor clears the scene too.
    EXPECT_EQ((std::vector<std::string>{"loaded Hooked", "unloaded Hooked", "unloaded Hooked"}), aHooked);
}

TEST_F(SceneFactoryTest, DumpContentListsTheScenesStillAlive)
{
    const std::string sRule = "M0 ========================";
    {
        GameLog oLog;
        Scenes().DumpContent();
        EXPECT_EQ((std::vector<std::string>{sRule, "M0 Dumping Scene Factory :", sRule, "M0 Scenes (0) :", sRule}),
                  oLog.aLines);
    }
    Scene* a = Scenes().GetScene(String("Alpha"));
    Scenes().GetScene(String("Alpha"));
    Scene* b = Scenes().CreatePersistantScene(String(""));
    GameLog oLog;
    Scenes().DumpContent();
    EXPECT_EQ((std::vector<std::string>{sRule, "M0 Dumping Scene Factory :", sRule, "M0 Scenes (2) :",
                                        "M0     -> 'Alpha' (2)", "M0     -> 'Unknown' (1)", sRule}),
              oLog.aLines);
    oLog.Clear();
    a->Release();
    a->Release();
    b->Release();
    EXPECT_EQ(1, oLog.Count("M0 Closed Scene 'Alpha'"));
    EXPECT_EQ(0, oLog.CountContaining("Closed Scene ''"));
}

// Scenes still held when the kernel stops, one persistent and one temporary,
// with objects in them: they give their objects up before the objects' pool
// goes, and their release afterwards reads none of it.
TEST(SceneFactoryShutdownTest, ScenesReleasedAfterTheKernelStoppedHoldNoObjects)
{
    Kernel* pKernel = Kernel::GetInstance();
    QelTest::WarmStringPools();
    ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
    pKernel->Shutdown();
    const int32 iBlocks = Memory::GetAllocCount();
    const int32 iBytes = Memory::GetAllocSize();

    ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
    Scene* aScenes[] = {pKernel->GetSceneFactory()->GetScene(String("Kept")),
                        pKernel->GetSceneFactory()->CreateTemporaryScene(nullptr)};
    EXPECT_EQ(2u, pKernel->GetSceneFactory()->GetLiveSceneCount());
    for (Scene* pScene : aScenes)
    {
        ASSERT_NE(nullptr, pScene);
        for (int i = 0; i < 3; i++)
        {
            Object* p = pKernel->GetObjectFactory()->CreateObject(Object::kTypeGroup, 0);
            ASSERT_NE(nullptr, p);
            EXPECT_TRUE(pScene->AddObject(p, true));
            p->Release();
        }
        EXPECT_EQ(3u, pScene->GetObjectCount());
    }
    pKernel->Shutdown();
    for (Scene* pScene : aScenes)
    {
        EXPECT_EQ(0u, pScene->GetObjectCount());
        pScene->Release();
    }
    EXPECT_EQ(iBlocks, Memory::GetAllocCount());
    EXPECT_EQ(iBytes, Memory::GetAllocSize());
}

} // namespace
