// The shipped pack in editor mode, as the content tool made it: the game
// lists the models it creates by name, whose resources the rebuilt implicit
// table names, and the models' and scenes' objects carry the names the game
// knows them by. The player passes over those names: a scene reads the same
// with its objects' edition sections written empty.
#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/ShippedPack.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;

namespace
{

class GameEditionPackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QelTest::SuitePack::Build(); }
    static void TearDownTestSuite() { QelTest::SuitePack::Drop(); }
    void SetUp() override
    {
        ASSERT_TRUE(QelTest::SuitePack::Built());
        Start(Kernel::kModeEditor);
    }
    void TearDown() override { Stop(); }

    // The kernel in the mode, over the mounted pack.
    static void Start(Kernel::Mode eMode)
    {
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(eMode));
        GFXDevice* pDevice = pKernel->GetGFXDevice();
        pDevice->bInitialized = true;
        pDevice->bSuspend = true;
        pDevice->bFixedFunction = true;
        ASSERT_TRUE(QelTest::SuitePack::Mount());
    }
    static void Stop()
    {
        Kernel::GetInstance()->GetGFXDevice()->bInitialized = false;
        Kernel::GetInstance()->Shutdown();
    }
    // The scene of that name, loaded; the caller releases it.
    static Scene* LoadScene(const char* pName)
    {
        Scene* p = Kernel::GetInstance()->GetSceneFactory()->GetScene(String(pName));
        EXPECT_TRUE(p && p->Load()) << pName;
        return p;
    }
};

} // namespace

TEST_F(GameEditionPackTest, TheGameListsItsModelsAndTheirResources)
{
    Game* pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
    ASSERT_NE(nullptr, pGame);
    for (const char* p :
         {"dummy", "glass", "trail_dummy", "scene_1_3_6_animation", "diamondBLUE", "tron_obs20", "levelEnd"})
        EXPECT_TRUE(pGame->HasAdditionalObjectModelReference(String(p))) << p;

    GameLog oLog;
    GameEditionData* pEdition = pGame->GetEditionData();
    ASSERT_NE(nullptr, pEdition);
    pEdition->RebuildImplicitResourcesReferences();
    EXPECT_TRUE(pEdition->HasImplicitResourceReference(Resource::kTypeMesh, String("Pane")));
    EXPECT_TRUE(pEdition->HasImplicitResourceReference(Resource::kTypeMaterial, String("PaintGlass")));
    // A wall's mesh is named after its model.
    EXPECT_TRUE(pEdition->HasImplicitResourceReference(Resource::kTypeMesh, String("tron_obs20")));
    EXPECT_EQ(1, oLog.Count("M6 Rebuilt implicit resources references (" +
                            std::to_string(pEdition->GetImplicitResourceReferenceCount()) + ")"));
    pGame->Release();
}

TEST_F(GameEditionPackTest, ModelObjectsCarryTheNamesTheGameKnowsThemBy)
{
    ObjectModelFactory* pModels = Kernel::GetInstance()->GetObjectModelFactory();
    ObjectModel* pGlass = pModels->GetObjectModel(String("glass"));
    ASSERT_NE(nullptr, pGlass);
    Object* pDefault = pGlass->GetDefaultObject();
    ASSERT_NE(nullptr, pDefault);
    EXPECT_STREQ("glass", pDefault->GetName());
    std::vector<std::string> aParts;
    for (uint32 i = 0; i < pDefault->GetGroupAttributes()->GetSubObjectCount(); i++)
        aParts.push_back(pDefault->GetGroupAttributes()->GetSubObjectAt(i)->GetName());
    EXPECT_EQ((std::vector<std::string>{"glass1", "glass2", "glass3", "glass4"}), aParts);
    pGlass->Release();

    ObjectModel* pDummy = pModels->GetObjectModel(String("dummy"));
    ASSERT_NE(nullptr, pDummy);
    EXPECT_STREQ("dummy", pDummy->GetDefaultObject()->GetName());
    pDummy->Release();
}

TEST_F(GameEditionPackTest, SceneObjectsCarryTheirNamesWhichThePlayerPassesOver)
{
    // In the editor the tagged objects carry their tags as names. A copy
    // whose objects have no edition data writes their sections empty.
    Scene* pScene = LoadScene("stage1");
    ASSERT_NE(nullptr, pScene);
    ASSERT_EQ(3u, pScene->GetObjectTagCount());
    for (uint32 i = 0; i < pScene->GetObjectTagCount(); i++)
        EXPECT_STREQ(pScene->GetObjectTagAt(i).GetBuffer(), pScene->GetTaggedObjectAt(i)->GetName());
    EXPECT_STREQ("putki", pScene->GetTaggedObject(String("putki"))->GetName());
    for (uint32 i = 0; i < pScene->GetObjectCount(); i++)
        pScene->GetObjectAt(i)->DestroyEditionData();
    Kernel* pKernel = Kernel::GetInstance();
    std::error_code oError;
    std::filesystem::create_directories(std::string(pKernel->GetWorkPath().GetBuffer()) +
                                            pKernel->GetSceneFactory()->GetDirectory().GetBuffer(),
                                        oError);
    pScene->SetName(String("stage1_plain"));
    EXPECT_TRUE(pScene->Save());
    pScene->SetName(String("stage1"));
    pScene->Release();
    Stop();

    // The player reads both alike: objects, transforms and tags.
    Start(Kernel::kModePlayer);
    ASSERT_FALSE(HasFatalFailure());
    Scene* pNamed = LoadScene("stage1");
    Scene* pPlain = LoadScene("stage1_plain");
    ASSERT_TRUE(pNamed && pPlain);
    // The camera and its two children, the tube, its light and the two
    // path helpers.
    ASSERT_EQ(7u, pNamed->GetObjectCount());
    ASSERT_EQ(pPlain->GetObjectCount(), pNamed->GetObjectCount());
    for (uint32 i = 0; i < pNamed->GetObjectCount(); i++)
    {
        const Object& a = *pNamed->GetObjectAt(i);
        const Object& b = *pPlain->GetObjectAt(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(nullptr, a.GetEditionData());
        EXPECT_EQ(b.GetID(), a.GetID());
        EXPECT_EQ(b.GetType(), a.GetType());
        EXPECT_EQ(b.GetFlags(), a.GetFlags());
        const Vector3 vA = a.GetTransform().GetTranslation(Transform::kSpaceParent);
        const Vector3 vB = b.GetTransform().GetTranslation(Transform::kSpaceParent);
        const Quaternion qA = a.GetTransform().GetRotation(Transform::kSpaceParent);
        const Quaternion qB = b.GetTransform().GetRotation(Transform::kSpaceParent);
        EXPECT_EQ((std::vector<float>{vB.x, vB.y, vB.z, qB.x, qB.y, qB.z, qB.w}),
                  (std::vector<float>{vA.x, vA.y, vA.z, qA.x, qA.y, qA.z, qA.w}));
        EXPECT_EQ(b.GetAnimController() != nullptr, a.GetAnimController() != nullptr);
    }
    ASSERT_EQ(3u, pNamed->GetObjectTagCount());
    ASSERT_EQ(pPlain->GetObjectTagCount(), pNamed->GetObjectTagCount());
    for (uint32 i = 0; i < pNamed->GetObjectTagCount(); i++)
    {
        EXPECT_STREQ(pPlain->GetObjectTagAt(i).GetBuffer(), pNamed->GetObjectTagAt(i).GetBuffer());
        EXPECT_EQ(pPlain->GetTaggedObjectAt(i)->GetID(), pNamed->GetTaggedObjectAt(i)->GetID());
    }
    pNamed->Release();
    pPlain->Release();
}
