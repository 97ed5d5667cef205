// A user of a game over the pack the build ships, mounted in a kernel that
// plays movies: the fixture of the tests that instantiate the pack's HUD
// templates on a user's tree.
#pragma once

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/ShippedPack.h"

#include <string>
#include <vector>

namespace QelTest
{

class PackHUDUserTest : public MovieKernelTest
{
protected:
    static void SetUpTestSuite() { SuitePack::Build(); }
    static void TearDownTestSuite() { SuitePack::Drop(); }

    void SetUp() override
    {
        MovieKernelTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(SuitePack::Built());
        ASSERT_TRUE(SuitePack::Mount());
        BeforeTheGame();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QEL_ALLOC(pGame, true, 0));
        Torvane::EngineCore::Kernel::GetInstance()->SetCurrentGame(pGame);
        pUser = pGame->CreatePlayer(Torvane::EngineCore::Game::kAnyPlayerID, 0, 0);
        ASSERT_NE(nullptr, pUser);
        pTree = pUser->GetHUDTree();
        ASSERT_NE(nullptr, pTree);
    }
    void TearDown() override
    {
        for (Torvane::EngineCore::HUDTemplate* p : aTemplates) p->Release();
        Torvane::EngineCore::Kernel::GetInstance()->SetCurrentGame(nullptr);
        if (pGame) pGame->Release();
        AfterTheGame();
        MovieKernelTest::TearDown();
    }
    // What a test needs before the game and its user are made, and what it
    // takes down once they are gone.
    virtual void BeforeTheGame() {}
    virtual void AfterTheGame() {}

    // The pack's template of that name, held until the test ends.
    Torvane::EngineCore::HUDTemplate* Template(const char* pName)
    {
        using namespace Torvane::EngineCore;
        Resource* p = Factory()->GetResource(Resource::kTypeHUDTemplate, String(pName));
        EXPECT_NE(nullptr, p) << pName << "\n" << oLog.Problems();
        if (!p) return nullptr;
        aTemplates.push_back(static_cast<HUDTemplate*>(p));
        return aTemplates.back();
    }
    void ExpectComponents(const char* pInstance, const std::vector<const char*>& aNames)
    {
        for (const char* p : aNames)
            EXPECT_NE(nullptr, pTree->GetElementFromTag((std::string(pInstance) + "." + p).c_str())) << p;
    }

    Torvane::EngineCore::Game* pGame = nullptr;
    Torvane::EngineCore::GamePlayer* pUser = nullptr;
    Torvane::EngineCore::HUDTree* pTree = nullptr;
    std::vector<Torvane::EngineCore::HUDTemplate*> aTemplates;
};

} // namespace QelTest
