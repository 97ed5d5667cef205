// The shipped pack's models, as the game reaches them: QelMain.zpk made by
// the content tool and mounted as the program mounts it.
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/ShippedPack.h"

#include <string>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameTest;

namespace
{

class ObjectModelPackTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        ASSERT_TRUE(QelTest::BuildShippedPack(oTree.Path()));
        ASSERT_TRUE(QelTest::MountShippedPack(oTree.Path()));
        // The pack's tables are made on the first look-up.
        Models().GetObjectModel(String("dummy"))->Release();
        oMemory.Rebase();
        pGame = NewGame();
    }
    void TearDown() override
    {
        if (pGame) pGame->Release();
        GameTest::TearDown();
    }

    Game* pGame = nullptr;

    QelTest::TempTree oTree;
};

TEST_F(ObjectModelPackTest, RuntimeObjectsOfTheDummyModelReferToIt)
{
    ObjectModel* pModel = Models().GetObjectModel(String("dummy"));
    ASSERT_NE(nullptr, pModel);
    EXPECT_TRUE(pModel->IsReady());
    ASSERT_NE(nullptr, pModel->GetDefaultObject());
    EXPECT_EQ(0u, pModel->GetDefaultObject()->GetType()) << "an empty object";
    EXPECT_EQ(String("dummy"), pModel->GetName());

    Object* p = pGame->CreateRuntimeObject(pModel, Game::kNextRuntimeObjectID);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(p->IsRuntime());
    EXPECT_EQ(pModel, p->GetModel());
    EXPECT_EQ(2, pModel->GetRefCount());
    pModel->Release();

    // With the last object gone the model goes too, and the next request
    // reads it from the pack again.
    ASSERT_TRUE(pGame->DestroyRuntimeObject(p->GetID(), false, true));
    EXPECT_EQ(nullptr, Models().SearchObjectModel(String("dummy")));
    ObjectModel* pAgain = Models().GetObjectModel(String("dummy"));
    ASSERT_NE(nullptr, pAgain);
    EXPECT_EQ(1, pAgain->GetRefCount());
    Object* q = pGame->CreateRuntimeObject(pAgain, Game::kNextRuntimeObjectID);
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(pAgain, q->GetModel());
    pAgain->Release();
    ASSERT_TRUE(pGame->DestroyRuntimeObject(q->GetID(), false, true));
    EXPECT_EQ(0u, Models().GetObjectModelCount());
}

} // namespace
