// The shipped pack in editor mode, as the content tool made it: the game
// lists the models it creates by name, whose resources the rebuilt implicit
// table names, and the models' objects carry the names the game knows them by.
#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/ShippedPack.h"

#include <string>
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
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModeEditor));
        GFXDevice* pDevice = pKernel->GetGFXDevice();
        pDevice->bInitialized = true;
        pDevice->bSuspend = true;
        pDevice->bFixedFunction = true;
        ASSERT_TRUE(QelTest::SuitePack::Mount());
    }
    void TearDown() override
    {
        Kernel::GetInstance()->GetGFXDevice()->bInitialized = false;
        Kernel::GetInstance()->Shutdown();
    }
};

} // namespace

TEST_F(GameEditionPackTest, TheGameListsItsModelsAndTheirResources)
{
    Game* pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
    ASSERT_NE(nullptr, pGame);
    for (const char* p : {"dummy", "glass", "trail_dummy", "scene_1_3_6_animation", "diamondBLUE", "tron_obs20"})
        EXPECT_TRUE(pGame->HasAdditionalObjectModelReference(String(p))) << p;

    GameLog oLog;
    GameEditionData* pEdition = pGame->GetEditionData();
    ASSERT_NE(nullptr, pEdition);
    pEdition->RebuildImplicitResourcesReferences();
    EXPECT_TRUE(pEdition->HasImplicitResourceReference(Resource::kTypeMesh, String("Pane")));
    EXPECT_TRUE(pEdition->HasImplicitResourceReference(Resource::kTypeMaterial, String("PaintGlass")));
    EXPECT_TRUE(pEdition->HasImplicitResourceReference(Resource::kTypeMesh, String("Wall")));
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
