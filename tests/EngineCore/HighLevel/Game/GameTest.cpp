/*
 * Checks a Game from construction to release: its default options, its run, pause and stop states,
 * the default player it creates and destroys, reloading, frame timing, paths, overlay movies and
 * application messages. The tests get their games and models from the GameTest fixture and release
 * them themselves, so the object and model counts at the end reveal a reference that was kept.
 * Devices, renderer and current game belong to the Kernel singleton, so changes there outlive a
 * single Game. A GameLog is created just before the step whose log lines are to be counted.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "GameTestSupport.h"

#include <cstdlib>
#include <cstring>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;

namespace
{

// Options are 32-bit integers, and some carry the bit pattern of a float. Copying the bytes
// reinterprets them, where a cast would convert the number: 0x3F800000 becomes 1.0, not
// 1065353216.
float Bits(uint32 i)
{
    float f;
    memcpy(&f, &i, 4);
    return f;
}

class GameLifecycleTest : public GameTest
{
};

TEST_F(GameLifecycleTest, ConstructionAppliesTheDefaults)
{
    Game* pGame = NewGame();
    ASSERT_NE(nullptr, pGame);
    EXPECT_EQ(1, pGame->GetRefCount());

    // Pairs of option index and expected value. Options 31 and 32 hold floats and are checked
    // separately below.
    const struct
    {
        uint32 iIndex;
        uint32 iValue;
    } aDefaults[] = {{1, 1},     {4, 0},  {9, 0},  {10, 1}, {11, 2}, {12, 0}, {13, 0}, {16, 4},
                     {17, 1024}, {18, 1}, {19, 0}, {20, 0}, {21, 1}, {23, 1}, {25, 1}, {27, 512},
                     {33, 4096}, {34, 0}, {37, 1}, {38, 1}, {39, 1}, {40, 1}, {0, 0},  {2, 0},
                     {14, 0},    {22, 0}, {30, 0}, {35, 0}, {36, 0}};
    for (const auto& o : aDefaults) EXPECT_EQ(o.iValue, pGame->GetOption(o.iIndex)) << "option " << o.iIndex;
    EXPECT_FLOAT_EQ(0.045f, Bits(pGame->GetOption(31)));
    EXPECT_FLOAT_EQ(0.45f, Bits(pGame->GetOption(32)));

    // Applied at once: the renderer and the device took them.
    RendererShadowManager* pShadows = Kernel::GetInstance()->GetMainRenderer()->GetShadowManager();
    EXPECT_TRUE(pShadows->IsEnabled());
    // Four cascades asked; drivers other than 1 and 7 keep two.
    EXPECT_EQ(2, pShadows->GetShadowCascadeCount());
    EXPECT_EQ(1024, pShadows->GetShadowMapSize());
    EXPECT_TRUE(pShadows->GetSoftShadows());
    EXPECT_EQ(1, pShadows->GetShadowScreenSpaceBlurPassCount());
    EXPECT_TRUE(Kernel::GetInstance()->GetMainRenderer()->GetOcclusionManager()->IsEnabled());
    EXPECT_TRUE(Kernel::GetInstance()->GetMainRenderer()->GetUseBatching());
    EXPECT_EQ(1u, Kernel::GetInstance()->GetGFXDevice()->iAnisotropy);

    // No frame has been timed yet, so these are starting values, and the average begins equal to
    // the frame time.
    EXPECT_FLOAT_EQ(0.03f, pGame->GetFrameTime());
    EXPECT_FLOAT_EQ(0.03f, pGame->GetAverageFrameTime());
    EXPECT_FLOAT_EQ(0.0001f, pGame->GetMinFrameTime());
    EXPECT_FLOAT_EQ(0.1f, pGame->GetMaxFrameTime());
    EXPECT_EQ(3, pGame->GetFileFormatKind());
    EXPECT_STREQ("Plugins/", pGame->GetPluginDirectory().GetBuffer());
    EXPECT_TRUE(pGame->GetPackDirectory().IsEmpty());
    EXPECT_NE(nullptr, pGame->GetMessageManager());
    EXPECT_NE(nullptr, pGame->GetAIStack());
    EXPECT_NE(nullptr, pGame->GetEditionData());
    EXPECT_EQ(Game::kFirstRuntimeObjectID, pGame->GetNextRuntimeObjectID());
    EXPECT_FALSE(pGame->IsRunning() || pGame->IsPaused());

    // The log has to exist before the release, since releasing the game is what writes the
    // average. With no frame timed that is 1 / 0.03 = 33.33.
    GameLog oLog;
    pGame->Release();
    EXPECT_EQ(1, oLog.CountContaining("Average FPS : 33.33"));
}

// Covers the four operations from each of the three states, twelve cases in all. Pausing a stopped
// game and stopping one twice change nothing, while Resume also starts a stopped game.
TEST_F(GameLifecycleTest, StatesFollowTheOperations)
{
    enum State
    {
        kStopped,
        kRunning,
        kPaused
    };
    // The lambdas capture nothing, so they convert to the plain function pointer kept in the
    // table.
    const struct
    {
        State eFrom;
        void (*pOperation)(Game&);
        State eTo;
        const char* pWhat;
    } aCases[] = {
        {kStopped, [](Game& g) { g.Run(); }, kRunning, "run a stopped game"},
        {kRunning, [](Game& g) { g.Run(); }, kRunning, "run a running game"},
        {kPaused, [](Game& g) { g.Run(); }, kRunning, "run a paused game"},
        {kStopped, [](Game& g) { g.Pause(); }, kStopped, "pause a stopped game"},
        {kRunning, [](Game& g) { g.Pause(); }, kPaused, "pause a running game"},
        {kPaused, [](Game& g) { g.Pause(); }, kPaused, "pause a paused game"},
        {kStopped, [](Game& g) { g.Resume(); }, kRunning, "resume a stopped game"},
        {kPaused, [](Game& g) { g.Resume(); }, kRunning, "resume a paused game"},
        {kRunning, [](Game& g) { g.Resume(); }, kRunning, "resume a running game"},
        {kRunning, [](Game& g) { g.Stop(); }, kStopped, "stop a running game"},
        {kPaused, [](Game& g) { g.Stop(); }, kStopped, "stop a paused game"},
        {kStopped, [](Game& g) { g.Stop(); }, kStopped, "stop a stopped game"},
    };
    for (const auto& c : aCases)
    {
        Game* pGame = NewGame();
        // A paused game must be run first, because Pause leaves a stopped game stopped.
        if (c.eFrom != kStopped) pGame->Run();
        if (c.eFrom == kPaused) pGame->Pause();
        c.pOperation(*pGame);
        // This picks running before paused and would hide a game that reports both, so the next
        // check but one rules that out.
        const State eNow = pGame->IsRunning() ? kRunning : (pGame->IsPaused() ? kPaused : kStopped);
        EXPECT_EQ(c.eTo, eNow) << c.pWhat;
        EXPECT_FALSE(pGame->IsRunning() && pGame->IsPaused()) << c.pWhat;
        // A running or paused game has its default player; a stopped one none.
        EXPECT_EQ(c.eTo == kStopped ? 0u : 1u, pGame->GetPlayerCount()) << c.pWhat;
        pGame->Release();
    }
    // Twelve games have come and gone by now, so an object left behind by any of them would be
    // counted here.
    EXPECT_EQ(0u, Objects().GetObjectCount());
}

TEST_F(GameLifecycleTest, PauseSilencesTheSoundAndResumeBringsItBack)
{
    SNDDevice* pSound = Kernel::GetInstance()->GetSNDDevice();
    // The dummy driver lets the device open on a machine without sound hardware. It must be set
    // before Init, when SDL chooses its driver, and a driver already named in the environment is
    // kept.
    if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(pSound->Init());
    Game* pGame = NewGame();
    pGame->Run();
    pGame->Pause();
    EXPECT_TRUE(pSound->IsMuted());
    EXPECT_FALSE(pSound->IsSuspended()) << "SDL_mixer cannot suspend; the mute pauses what plays";
    pGame->Resume();
    EXPECT_FALSE(pSound->IsMuted());

    // In player mode a stop after a pause leaves the sound as the pause did.
    pGame->Pause();
    pGame->Stop();
    EXPECT_TRUE(pSound->IsMuted());
    pGame->Release();
    // The device was opened by this test and belongs to the kernel, not to the game, so releasing
    // the game is not relied on to close it.
    pSound->Shutdown();
}

TEST_F(GameLifecycleTest, RunGivesTheDefaultPlayerItsModelsAndStopTakesThemBack)
{
    Game* pGame = NewGame();
    AIModel* pBrain = NewAIModel("Folder/Brain");
    ObjectModel* pBody = NewModel("Body", 0);
    ObjectModel* pEye = NewModel("Eye", Object::kTypeCamera);
    // The models and variables are given before Run, because Run creates the default player and
    // hands them over at that moment.
    pGame->AddDefaultPlayerAIModel(pBrain);
    pGame->SetDefaultPlayerMainObjectModel(pBody);
    pGame->SetDefaultPlayerMainCameraModel(pEye);
    AIVariable oValue;
    oValue.SetNumberValue(7.0f);
    pGame->GetInitialEnvironmentVariables().Add("nCredits", oValue);

    GameLog oLog;
    ASSERT_TRUE(pGame->Run());
    GamePlayer* pPlayer = pGame->GetDefaultPlayer();
    ASSERT_NE(nullptr, pPlayer);
    EXPECT_EQ(0u, pPlayer->GetID());
    EXPECT_EQ(1, oLog.Count("M6 Created player 0"));
    ASSERT_EQ(1u, pPlayer->GetAIController()->GetAIInstanceCount());
    // The instance is found by the last part of the model's name: "Folder/Brain" is looked up as
    // "Brain".
    EXPECT_NE(nullptr, pPlayer->GetAIController()->GetAIInstance("Brain"));
    ASSERT_NE(nullptr, pPlayer->GetMainObject());
    ASSERT_NE(nullptr, pPlayer->GetMainCamera());
    // The two ids are consecutive with the main object first, so a changed creation order in Run
    // would show here.
    EXPECT_EQ(0x80000008u, pPlayer->GetMainObject()->GetID());
    EXPECT_EQ(0x80000009u, pPlayer->GetMainCamera()->GetID());
    EXPECT_TRUE(pPlayer->GetMainObject()->HasFlags(Object::kFlagTemporary));
    const AIVariable* pCopied = pPlayer->GetEnvironmentVariables().Get("nCredits");
    ASSERT_NE(nullptr, pCopied);
    EXPECT_FLOAT_EQ(7.0f, pCopied->GetNumberValue());
    EXPECT_TRUE(pGame->GetNewlyConnectedPlayers().Contains(0));

    ASSERT_TRUE(pGame->Stop());
    EXPECT_EQ(0u, pGame->GetPlayerCount());
    EXPECT_EQ(0u, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(1, oLog.Count("M6 Destroyed player 0"));
    // The default models' own objects are all that is left.
    EXPECT_EQ(2u, Objects().GetObjectCount());

    // The test holds its own reference to each model besides the game's. Both have to go before
    // the object and model counts can reach zero.
    pBrain->Release();
    pBody->Release();
    pEye->Release();
    pGame->Release();
    EXPECT_EQ(0u, Objects().GetObjectCount());
    EXPECT_EQ(0u, Models().GetObjectModelCount());
}

TEST_F(GameLifecycleTest, ReloadDropsWhatTheFileGaveBeforeReadingItAgain)
{
    Game* pGame = NewGame();
    AIModel* pBrain = NewAIModel("Brain");
    ObjectModel* pBody = NewModel("Body", 0);
    // The name already contains a folder, and the log line below shows that the path is still
    // built by putting "Games/" in front and ".gam" behind.
    pGame->SetName("Games/Ride");
    pGame->AddDefaultPlayerAIModel(pBrain);
    pGame->SetDefaultPlayerMainObjectModel(pBody);
    pGame->AddReferencedScene("Track", 0);
    pGame->Run();
    // Gives the runtime object count something to lose, so the zero after the reload means that
    // objects were really removed.
    pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);

    GameLog oLog;
    // No game file exists, so the reload fails once the old content is gone.
    EXPECT_FALSE(pGame->Reload());
    EXPECT_EQ(1, oLog.CountContaining("Cannot open Games/Games/Ride.gam"));
    EXPECT_EQ(0u, pGame->GetPlayerCount());
    EXPECT_EQ(0u, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(0u, pGame->GetDefaultPlayerAIModelCount());
    EXPECT_EQ(nullptr, pGame->GetDefaultPlayerMainObjectModel());
    EXPECT_EQ(0u, pGame->GetReferencedSceneCount());
    // One reference is the test's own, which shows that the reload gave up the game's references
    // to both models.
    EXPECT_EQ(1, pBrain->GetRefCount());
    EXPECT_EQ(1, pBody->GetRefCount());
    EXPECT_EQ(0u, Scenes().GetSceneCount());

    pBrain->Release();
    pBody->Release();
    pGame->Release();
}

TEST_F(GameLifecycleTest, FrameTimeIsClampedAndTheAverageDropsTheExtremes)
{
    // The measured time is multiplied by the factor and then clamped, so 0.07 at factor 2 is 0.14
    // and is cut to 0.1.
    const struct
    {
        float fFactor;
        float fMeasured;
        float fExpected;
        const char* pWhat;
    } aFrames[] = {
        {1.0f, 0.00005f, 0.0001f, "below the minimum: raised to it (0 ms slept)"},
        {2.0f, 0.07f, 0.1f, "scaled above the maximum: cut to it"},
        {1.0f, 0.05f, 0.05f, "in range"},
        {0.5f, 0.05f, 0.025f, "scaled"},
    };
    Game* pGame = NewGame();
    for (const auto& f : aFrames)
    {
        pGame->SetFrameTimeFactor(f.fFactor);
        const float fTotal = pGame->GetTotalFrameTime();
        // The measured time is passed in directly, so the results do not depend on how fast the
        // machine runs.
        GameTestAccess::AccountFrameTime(*pGame, f.fMeasured);
        EXPECT_FLOAT_EQ(f.fExpected, pGame->GetFrameTime()) << f.pWhat;
        // The total grows by the scaled and clamped time, not by the measured one.
        EXPECT_FLOAT_EQ(fTotal + f.fExpected, pGame->GetTotalFrameTime()) << f.pWhat;
    }

    pGame->SetFrameTimeFactor(1.0f);
    // Setting the ring size also empties it, so the frames timed above do not enter the averages
    // below. The factor is back at 1 for the samples to be stored as given.
    pGame->ResetAverageFrameTimeSampleQueue(16);
    GameTestAccess::AccountFrameTime(*pGame, 0.01f);
    EXPECT_FLOAT_EQ(0.01f, pGame->GetAverageFrameTime()) << "one sample";
    GameTestAccess::AccountFrameTime(*pGame, 0.02f);
    GameTestAccess::AccountFrameTime(*pGame, 0.03f);
    // With 0.01, 0.02 and 0.03 stored, dropping one smallest and one largest leaves 0.02.
    EXPECT_FLOAT_EQ(0.02f, pGame->GetAverageFrameTime()) << "smallest and largest left out";
    GameTestAccess::AccountFrameTime(*pGame, 0.01f);
    // 0.01, 0.02, 0.03, 0.01: the first 0.01 and the 0.03 are left out.
    EXPECT_FLOAT_EQ(0.015f, pGame->GetAverageFrameTime());

    // A full ring drops its oldest sample.
    pGame->ResetAverageFrameTimeSampleQueue(3);
    // Four samples go into a ring of three, so 0.05 falls out and 0.02 is the middle of the rest.
    // Were 0.05 still there, 0.02 and 0.03 would remain and average 0.025.
    for (float f : {0.05f, 0.01f, 0.02f, 0.03f}) GameTestAccess::AccountFrameTime(*pGame, f);
    EXPECT_FLOAT_EQ(0.02f, pGame->GetAverageFrameTime());
    pGame->Release();
}

TEST_F(GameLifecycleTest, AFixedFrameTimeStandsForTheClockUnderTheSameClamps)
{
    const struct
    {
        float fFixed;
        float fMin;
        float fFactor;
        float fExpected;
    } aCases[] = {
        {0.05f, 0.0001f, 1.0f, 0.05f}, // the clock's few microseconds are not used
        {0.01f, 0.032f, 1.0f, 0.032f}, // raised to the minimum, as a paced frame would be
        {0.05f, 0.0001f, 4.0f, 0.1f},  // scaled, then cut to the maximum
    };
    Game* pGame = NewGame();
    for (const auto& c : aCases)
    {
        // The setting is static and applies to every Game, which is why it is put back after the
        // loop; otherwise later tests would run on the last fixed time.
        Game::SetFixedFrameTime(c.fFixed);
        pGame->SetMinFrameTime(c.fMin);
        pGame->SetFrameTimeFactor(c.fFactor);
        const float fTotal = pGame->GetTotalFrameTime();
        // The real timer is called here, not AccountFrameTime, because the fixed time replaces the
        // measurement itself. In the last case 0.05 times 4 is 0.2, which the maximum cuts to 0.1.
        pGame->UpdateFrameTimer();
        EXPECT_FLOAT_EQ(c.fExpected, pGame->GetFrameTime()) << c.fFixed;
        EXPECT_FLOAT_EQ(fTotal + c.fExpected, pGame->GetTotalFrameTime()) << c.fFixed;
    }
    Game::SetFixedFrameTime(-1.0f);
    EXPECT_EQ(0.0f, Game::GetFixedFrameTime()) << "back to the clock";
    pGame->Release();
}

TEST_F(GameLifecycleTest, FrameTimerSettingsAreBounded)
{
    // Pointers to member functions let one table drive four setter and getter pairs. The minimum
    // has a floor of 0.0001, the factor and the total a floor of 0. The maximum is capped at 1 but
    // has no floor, so -1 is kept as given.
    const struct
    {
        void (Game::*pSet)(float);
        float (Game::*pGet)() const;
        float fValue;
        float fExpected;
    } aCases[] = {
        {&Game::SetMinFrameTime, &Game::GetMinFrameTime, 0.0f, 0.0001f},
        {&Game::SetMinFrameTime, &Game::GetMinFrameTime, 0.02f, 0.02f},
        {&Game::SetMaxFrameTime, &Game::GetMaxFrameTime, 5.0f, 1.0f},
        {&Game::SetMaxFrameTime, &Game::GetMaxFrameTime, -1.0f, -1.0f},
        {&Game::SetFrameTimeFactor, &Game::GetFrameTimeFactor, -2.0f, 0.0f},
        {&Game::SetFrameTimeFactor, &Game::GetFrameTimeFactor, 3.0f, 3.0f},
        {&Game::SetTotalFrameTime, &Game::GetTotalFrameTime, -1.0f, 0.0f},
    };
    Game* pGame = NewGame();
    for (const auto& c : aCases)
    {
        (pGame->*c.pSet)(c.fValue);
        EXPECT_FLOAT_EQ(c.fExpected, (pGame->*c.pGet)()) << c.fValue;
    }

    // The capacity is held between 3 and 64. Three is the fewest samples that leave one over when
    // the smallest and the largest are dropped.
    const struct
    {
        uint32 iRequested;
        uint32 iCapacity;
    } aRings[] = {{1, 3}, {3, 3}, {16, 16}, {64, 64}, {100, 64}};
    for (const auto& r : aRings)
    {
        pGame->ResetAverageFrameTimeSampleQueue(r.iRequested);
        EXPECT_EQ(r.iCapacity, pGame->GetFrameTimeSampleCapacity()) << r.iRequested;
    }

    // Reset puts the settings back.
    pGame->Reset();
    // The loops above left a minimum of 0.02, a maximum of -1, a factor of 3 and a ring of 64, so
    // each of these checks sees a value that Reset had to change.
    EXPECT_FLOAT_EQ(0.0001f, pGame->GetMinFrameTime());
    EXPECT_FLOAT_EQ(0.1f, pGame->GetMaxFrameTime());
    EXPECT_FLOAT_EQ(1.0f, pGame->GetFrameTimeFactor());
    EXPECT_EQ(16u, pGame->GetFrameTimeSampleCapacity());
    pGame->Release();
}

TEST_F(GameLifecycleTest, IdentifierAndPackPath)
{
    Game* pGame = NewGame();
    pGame->SetGameID(255);
    EXPECT_STREQ("04bec3cbd7075304712690341ee56a62", pGame->GetGUID().GetBuffer()); // "@Qel#0x000000ff"
    pGame->SetGameID(0);
    EXPECT_STREQ("2395d9d114cffb8fa9477651291fb5a8", pGame->GetGUID().GetBuffer()); // "@Qel#00000000"

    // Backslashes become slashes, and the directory keeps its final slash so that a file name can
    // be appended to it. A bare file name gives "./" rather than an empty directory.
    const struct
    {
        const char* pPath;
        const char* pPack;
        const char* pDirectory;
    } aPaths[] = {
        {"C:\\Games\\Qel\\Main.zpk", "C:/Games/Qel/Main.zpk", "C:/Games/Qel/"},
        {"/data/Main.zpk", "/data/Main.zpk", "/data/"},
        {"Main.zpk", "Main.zpk", "./"},
    };
    for (const auto& p : aPaths)
    {
        pGame->SetPackPath(p.pPath);
        EXPECT_STREQ(p.pPack, pGame->GetPackPath().GetBuffer());
        EXPECT_STREQ(p.pDirectory, pGame->GetPackDirectory().GetBuffer());
    }
    pGame->Release();
}

TEST_F(GameLifecycleTest, OverlayMoviesPlayOnceAndStopThroughTheHost)
{
    // Stands for the application that shows the movies. It counts the calls, and bAccept decides
    // what the play callback returns.
    struct Host
    {
        int iPlays = 0;
        int iStops = 0;
        bool bAccept = true;
    } oHost;
    Game* pGame = NewGame();
    // The callbacks are plain function pointers, so the lambdas capture nothing and reach oHost
    // through the context pointer.
    pGame->SetPlayOverlayExternalMovieCallback(
        [](Game*, const String&, void* p)
        {
            static_cast<Host*>(p)->iPlays++;
            return static_cast<Host*>(p)->bAccept;
        },
        &oHost);
    pGame->SetStopOverlayExternalMovieCallback([](Game*, void* p) { static_cast<Host*>(p)->iStops++; },
                                               &oHost);

    EXPECT_TRUE(pGame->PlayOverlayExternalMovie("Intro.ogg"));
    EXPECT_STREQ("Intro.ogg", pGame->GetOverlayMovieName().GetBuffer());
    EXPECT_TRUE(pGame->PlayOverlayExternalMovie("Intro.ogg")) << "the same movie is not restarted";
    EXPECT_EQ(1, oHost.iPlays);

    oHost.bAccept = false;
    EXPECT_FALSE(pGame->PlayOverlayExternalMovie("Outro.ogg"));
    // A refused movie leaves the name empty: neither the new name nor the old one is kept.
    EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
    EXPECT_EQ(2, oHost.iStops) << "the new movie stops the old one first";

    // No movie can be opened from the pack here: nothing is left playing.
    EXPECT_FALSE(pGame->PlayOverlayMovie("Movies/Intro"));
    EXPECT_EQ(nullptr, pGame->GetOverlayMovie());
    pGame->Release();
}

TEST_F(GameLifecycleTest, ApplicationMessagesReachTheModelsThatHandleThem)
{
    Game* pGame = NewGame();
    // Each of the other models misses one condition. CustomAI has the handler only in the third
    // argument's list, OtherAI handles a different event, and SleeperAI is disabled below.
    AIModel* pMenu = NewAIModel("UI/MenuAI", {"onApplicationWillPause"});
    AIModel* pCustom = NewAIModel("CustomAI", {}, {"onApplicationWillPause"});
    AIModel* pOther = NewAIModel("OtherAI", {"onInit"});
    AIModel* pSleeper = NewAIModel("SleeperAI", {"onApplicationWillPause"});
    for (AIModel* p : {pMenu, pCustom, pOther, pSleeper}) pGame->AddDefaultPlayerAIModel(p);
    pGame->Run();
    GamePlayer* pRemote = pGame->CreatePlayer(7, 0, 0);
    // This player has an enabled MenuAI too, so being remote is the only reason why it gets no
    // message.
    pRemote->SetLocal(false);
    pRemote->GetAIController()->AddAIInstance(pMenu);
    // The instance can be disabled only after Run, which creates the default player and its
    // instances.
    pGame->GetDefaultPlayer()->GetAIController()->GetAIInstance("SleeperAI")->Enable(false);

    GameLog oLog;
    // The message is queued rather than delivered, so the test can read it back from the immediate
    // queue.
    pGame->SendOnApplicationWillPause();
    const auto aMessages =
        QelTest::GameSupport::ReadUserMessages(pGame->GetMessageManager()->GetImmediateQueue(), false);
    ASSERT_EQ(1u, aMessages.size()) << "only an enabled instance with an engine handler, of a local user";
    EXPECT_EQ(0u, aMessages[0].iTarget);
    EXPECT_EQ("MenuAI", aMessages[0].sModel);
    EXPECT_EQ("onApplicationWillPause", aMessages[0].sFirstArgument);
    EXPECT_EQ(1, oLog.Count("M6 Sent application message: onApplicationWillPause to user: 0"));
    // The exact line was found once, and this wider count shows that no line was logged for user 7
    // or another model.
    EXPECT_EQ(1, oLog.CountContaining("Sent application message"));

    // The lookup that delivery makes goes through the current game.
    EXPECT_EQ(nullptr, pGame->FindPlayerAIInstance(0, "MenuAI"));
    Kernel::GetInstance()->SetCurrentGame(pGame);
    EXPECT_EQ(pGame->GetDefaultPlayer()->GetAIController()->GetAIInstance("MenuAI"),
              pGame->FindPlayerAIInstance(0, "MenuAI"));
    // Cleared before the release below, so the kernel does not go on pointing at a game this test
    // has given up.
    Kernel::GetInstance()->SetCurrentGame(nullptr);

    for (AIModel* p : {pMenu, pCustom, pOther, pSleeper}) p->Release();
    pGame->Release();
}

} // namespace
