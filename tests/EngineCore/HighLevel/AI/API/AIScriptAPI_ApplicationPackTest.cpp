// The application package's scene and movie bindings on the game of the pack
// the build ships: a stage preloaded with its status read frame by frame, the
// user moved into it, a name that matches no scene, and the pack's intro
// played as the overlay movie.
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/TextureTestSupport.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "support/ScriptCalls.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ScriptNil;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
using QelTest::GameSupport::GameLog;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// Runs the application slots against the game of the shipped pack instead of hand-made data. The
// pack is built once for the suite and mounted for each test, which then gets the game "Main", a
// default player and a script caller. Tests alternate between slot calls and frames and compare
// the results with the state of the game and the player. TearDown undoes this in reverse, so the
// caller goes before the game it was made with.
class ApplicationPackBindings : public QelTest::TextureKernelTest
{
protected:
    static void SetUpTestSuite() { QelTest::SuitePack::Build(); }
    static void TearDownTestSuite() { QelTest::SuitePack::Drop(); }

    void SetUp() override
    {
        TextureKernelTest::SetUp();
        // An ASSERT in the base SetUp returns from that function alone, so its failure has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        // The suite set-up can't hand its result to a test, so each test checks that the build
        // succeeded before mounting the pack.
        ASSERT_TRUE(QelTest::SuitePack::Built());
        ASSERT_TRUE(QelTest::SuitePack::Mount());
        pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
        ASSERT_NE(nullptr, pGame);
        pUser = pGame->CreatePlayer(pGame->GetDefaultPlayerID(), 0, 0);
        ASSERT_NE(nullptr, pUser);
        pCalls.reset(new QelTest::ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the game may still be
        // null here.
        if (pGame)
        {
            // Also covers a test that stopped at a failed ASSERT while its movie was open. The
            // movie, the players and the scenes go before the game is released, since they are all
            // reached through it.
            pGame->StopOverlayMovie();
            pGame->DestroyAllPlayers();
            pGame->UnloadAllReferencedScenes();
            pGame->Release();
        }
        TextureKernelTest::TearDown();
    }

    // One frame of the game, as the kernel runs it.
    void Frame()
    {
        Kernel::GetInstance()->GetFileManager()->Update();
        // The frame time is a fixed 0.02 s and not measured, so game time doesn't depend on the
        // speed of the machine.
        GameTestAccess::AccountFrameTime(*pGame, 0.02f);
        pGame->RunOneFrame();
        Kernel::GetInstance()->SetCurrentGame(pGame);
    }

    // Runs one slot in a script call of its own and copies its single result out. Tests that
    // resolve a returned handle use pCalls->Run directly, so that the lookup happens within the
    // same call.
    ScriptValue Call(uint32 iSlot, std::initializer_list<ScriptValue> a)
    {
        ScriptValue r;
        pCalls->Run([&] { r = pCalls->Slot(iSlot, a, 1)[0]; });
        return r;
    }

    Game* pGame = nullptr;
    GamePlayer* pUser = nullptr;
    std::unique_ptr<QelTest::ScriptCalls> pCalls;
};

TEST_F(ApplicationPackBindings, AStageIsPreloadedOverFramesThenEntered)
{
    Scene* pStage = pGame->GetReferencedScene("stage1");
    Scene* pMenu = pGame->GetReferencedScene("menu");
    ASSERT_TRUE(pStage && pMenu);
    // Starting in the menu makes "stage1" a real change of scene and leaves the menu as the scene
    // to unload later.
    pUser->SetScene(pMenu);

    // -1 means that no preload is under way, which keeps it apart from 0, a preload that has just
    // begun.
    EXPECT_EQ(-1.0f, Call(Slot::application_getCurrentUserScenePreloadingStatus, {}).fNumber);
    {
        GameLog oLog;
        EXPECT_FALSE(Call(Slot::application_startCurrentUserScenePreloading, {ScriptText("nosuch")}).bBoolean);
        EXPECT_TRUE(Call(Slot::application_startCurrentUserScenePreloading, {ScriptText("menu")}).bBoolean)
            << "the current scene: nothing to start";
        EXPECT_EQ(nullptr, pUser->GetPreloadingScene());
        EXPECT_TRUE(Call(Slot::application_startCurrentUserScenePreloading,
                         {ScriptText("stage1"), ScriptNil(), ScriptNumber(300)})
                        .bBoolean);
        EXPECT_EQ(1, oLog.Count("M5 Preloading current user scene : 'stage1'"));
    }
    EXPECT_EQ(pStage, pUser->GetPreloadingScene());

    // The status the game polls: from 0 up to 1, never back.
    std::vector<float> aStatus;
    // The limit turns a stuck preload into a failed check below instead of an endless loop. The
    // status is read before each frame, so the first value dates from before any frame ran, and
    // the sleep gives loading some real time.
    for (int i = 0; i < 5000; i++)
    {
        const float f = Call(Slot::application_getCurrentUserScenePreloadingStatus, {}).fNumber;
        aStatus.push_back(f);
        if (f >= 1.0f) break;
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(1.0f, aStatus.back());
    EXPECT_GE(aStatus.front(), 0.0f);
    // Equal neighbours are allowed, since a frame may pass without progress.
    for (size_t i = 1; i < aStatus.size(); i++) EXPECT_LE(aStatus[i - 1], aStatus[i]) << i;
    // Two readings, such as 0 and then 1, would mean that a single frame did all the work.
    EXPECT_GT(aStatus.size(), 2u) << "the preload takes frames";

    {
        GameLog oLog;
        EXPECT_TRUE(Call(Slot::application_setCurrentUserScene, {ScriptText("stage1")}).bBoolean);
        EXPECT_EQ(1, oLog.Count("M5 Changing current user scene to : 'stage1'"));
    }
    EXPECT_EQ(pStage, pUser->GetScene());
    EXPECT_TRUE(pStage->IsLoaded());
    // Entering the scene ends the preload, so the status goes from 1 back to -1.
    EXPECT_EQ(-1.0f, Call(Slot::application_getCurrentUserScenePreloadingStatus, {}).fNumber);
    const ScriptValue oName = Call(Slot::application_getCurrentUserSceneName, {});
    EXPECT_STREQ("stage1", oName.pString ? oName.pString : "");
    EXPECT_EQ(1u, pGame->GetSceneUnloadRequests().GetCount()) << "the menu goes at the end of the frame";
    pCalls->Run(
        [&]
        {
            const ScriptValue oScene = pCalls->Slot(Slot::application_getCurrentUserScene, {}, 1)[0];
            EXPECT_EQ(pStage, pGame->GetAIStack()->GetTemporaryHandlePointer(oScene, AIStack::kHandleScene));
            const ScriptValue oTube =
                pCalls->Slot(Slot::application_getCurrentUserSceneTaggedObject, {ScriptText("putki")}, 1)[0];
            EXPECT_EQ(pStage->GetTaggedObject("putki"),
                      pGame->GetAIStack()->GetTemporaryHandlePointer(oTube, AIStack::kHandleObject));
            // Tags are matched by case: "putki" finds the object, "Putki" gives nil.
            EXPECT_TRUE(
                pCalls->Slot(Slot::application_getCurrentUserSceneTaggedObject, {ScriptText("Putki")}, 1)[0].IsNil());
        });

    // Again the same scene: nothing happens. A name that matches no scene
    // keeps the user where it is.
    GameLog oLog;
    // Asking for the current scene counts as success, an unknown name as failure. Neither may log
    // a change or add a second unload request.
    EXPECT_TRUE(Call(Slot::application_setCurrentUserScene, {ScriptText("stage1")}).bBoolean);
    EXPECT_FALSE(Call(Slot::application_setCurrentUserScene, {ScriptText("stage9")}).bBoolean);
    EXPECT_EQ(pStage, pUser->GetScene());
    EXPECT_EQ(0, oLog.CountContaining("Changing current user scene"));
    EXPECT_EQ(1u, pGame->GetSceneUnloadRequests().GetCount());
}

// Follows one movie from start to stop, checking the slot's answer against the game's own movie
// pointer.
TEST_F(ApplicationPackBindings, TheIntroPlaysThroughTheOverlayMoviePath)
{
    EXPECT_FALSE(Call(Slot::application_isOverlayMoviePlaying, {}).bBoolean);
    EXPECT_FALSE(Call(Slot::application_playOverlayMovie, {ScriptText("NoSuchMovie")}).bBoolean);
    EXPECT_TRUE(Call(Slot::application_playOverlayMovie, {ScriptText("Intro")}).bBoolean);
    // A true result alone doesn't show where the movie plays; the pointer shows that the game
    // itself holds it.
    ASSERT_NE(nullptr, pGame->GetOverlayMovie()) << "opened from the pack, not handed to an outside player";
    EXPECT_STREQ("Intro", pGame->GetOverlayMovieName().GetBuffer());
    EXPECT_TRUE(Call(Slot::application_isOverlayMoviePlaying, {}).bBoolean);
    pCalls->Run([&] { pCalls->Slot0(Slot::application_stopOverlayMovie, {}); });
    // Stopping must clear the game's movie, and the status slot has to agree with that.
    EXPECT_EQ(nullptr, pGame->GetOverlayMovie());
    EXPECT_FALSE(Call(Slot::application_isOverlayMoviePlaying, {}).bBoolean);
}

} // namespace
