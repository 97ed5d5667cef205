// The shipped pack's models, as the game reaches them: QelMain.zpk made by
// the content tool and mounted as the program mounts it.
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>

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
        const std::string sPack = oTree.Path("QelMain.zpk");
        const std::string sTool = std::string(QEL_BINARY_DIR) + "/bin/contenttool";
        const std::string sDescription = std::string(QEL_TEST_DATA_DIR) + "/../../content/QelMain.xml";
        const pid_t iChild = fork();
        if (iChild == 0)
        {
            execl(sTool.c_str(), sTool.c_str(), sDescription.c_str(), sPack.c_str(), (char*)nullptr);
            _exit(127);
        }
        int iStatus = 0;
        waitpid(iChild, &iStatus, 0);
        ASSERT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);

        Kernel* pKernel = Kernel::GetInstance();
        pKernel->SetWorkPath(String((oTree.Path() + "/").c_str()));
        PakFile* pPak = nullptr;
        ASSERT_TRUE(QEL_ALLOC(pPak, true, 0) && pPak);
        ASSERT_TRUE(pPak->LoadPakFile(String(sPack.c_str()), false, nullptr, String("gam"), 0, nullptr));
        pPak->SetUsePakSystem(true);
        pKernel->GetFileManager()->AddPakFile(pPak);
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
