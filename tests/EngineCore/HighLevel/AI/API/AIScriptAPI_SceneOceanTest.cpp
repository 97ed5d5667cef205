// The scene package's ocean through its slots, on a real game and a scene of
// the offscreen device with the kernel's ocean worker: creation and its
// refusals, heights and normals, every setting, the wait for a worker that
// does not finish, and an ocean made, changed and destroyed again and again
// while the worker runs.
#include "EngineCore/HighLevel/AI/API/SceneScriptTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneKernelTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "support/EngineAllocations.h"
#include "support/MemoryCheck.h"

#include <chrono>
#include <memory>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelX::AIEngineAPISlot;
using QelTest::ScriptBoolean;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
using QelTest::SceneScripts::CallSlot;
using QelTest::SceneScripts::ResultsAre;

namespace
{

// Drives the ocean slots as a script would and checks their answers against the SceneOcean they
// work on. SetUp builds a game, its script calls, a scene and an active camera on top of the
// kernel fixture, and TearDown takes them apart in reverse. Run makes the game current and
// executes a body as one script call; inside it, Call puts the scene's handle before the numbers
// and goes to a slot. The tests then read the SceneOcean, its reflector, the log and the worker's
// pending flag directly, so a wrong getter cannot hide a wrong setter.
class SceneOceanScriptTest : public QelTest::SceneKernelTest
{
protected:
    void SetUp() override
    {
        SceneKernelTest::SetUp();
        // An ASSERT in the base SetUp only leaves that function, so a failure there has to be
        // asked for before anything is built on it.
        if (HasFatalFailure()) return;
        QEL_ALLOC(pGame, true, 0);
        ASSERT_NE(nullptr, pGame);
        pCalls.reset(new QelTest::ScriptCalls(pGame));
        pScene = NewScene("ocean");
        ASSERT_NE(nullptr, pScene);
        Object* pCamera = pScene->CreateObject(Object::kTypeCamera);
        ASSERT_NE(nullptr, pCamera);
        pCamera->GetTransform().SetTranslation(Vector3(3, 10, 5), Transform::kSpaceGlobal);
        pScene->SetActiveCamera(pCamera);
    }
    void TearDown() override
    {
        // The script calls were built on the game's pointer, so they go before the game, and the
        // game goes before the fixture it was made on.
        pCalls.reset();
        // TearDown runs even when SetUp stopped early, so the game may still be null here.
        if (pGame) pGame->Release();
        pGame = nullptr;
        SceneKernelTest::TearDown();
    }

    void Run(std::function<void()> f)
    {
        // The current game is state of the kernel, not of the script calls, so it is set again
        // before each call.
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pCalls->Run(std::move(f));
    }
    ScriptValue S() { return pCalls->HandleTo(AIStack::kHandleScene, pScene); }
    // A binding with the scene and the numbers.
    std::vector<ScriptValue> Call(uint32 iSlot, std::vector<float> a, int iResults)
    {
        // The scene's handle is the first argument and the numbers follow in order: {500, 1}
        // reaches the slot as scene, 500, 1.
        std::vector<ScriptValue> aIn{S()};
        for (float f : a) aIn.push_back(ScriptNumber(f));
        return CallSlot(iSlot, aIn, iResults);
    }
    bool Create(float n)
    {
        // Only the grid size varies between tests; the other two arguments stay 1 and 16. The
        // single result is the boolean that tells whether an ocean was built.
        return Call(scene_createOcean, {n, 1.0f, 16.0f}, 1)[0].GetBooleanValue();
    }

    Game* pGame = nullptr;
    std::unique_ptr<QelTest::ScriptCalls> pCalls;
    Scene* pScene = nullptr;
};

// Each row replaces a small ocean through the slot and then checks four things together: the
// result, whether an ocean is left, the number of warnings and their text.
TEST_F(SceneOceanScriptTest, GridSizesAreRefusedUnlessAPowerOfTwoUpTo1024AndARefusalLeavesNoOcean)
{
    // A null pWarning means that the row must log no warning at all.
    struct Case
    {
        float fGrid;
        bool bBuilt;
        const char* pWarning;
    };
    // 48 is under the limit and fails for not being a power of two, while 2048 is a power of two
    // and fails on the limit alone. The warning for -5 names size 0, so a negative number has
    // become 0 by the time the size is judged.
    const Case aCases[] = {
        {0, false, "Ocean grid size 0 is neither 1 nor a power of two"},
        {48, false, "Ocean grid size 48 is neither 1 nor a power of two"},
        {64, true, nullptr},
        {2048, false, "Refused ocean grid size 2048: the largest is 1024"},
        // 65600 keeps 64 in its low 16 bits: refused all the same.
        {65600, false, "Refused ocean grid size 65600: the largest is 1024"},
        {-5, false, "Ocean grid size 0 is neither 1 nor a power of two"},
    };
    Run([&] {
        for (const Case& c : aCases)
        {
            SCOPED_TRACE(c.fGrid);
            // Built by the engine directly, so a refusal by the slot has something to remove. Its
            // size 8 differs from the 64 checked below, which shows that the new ocean really took
            // its place.
            ASSERT_TRUE(pScene->CreateOcean(8, 1.0f, 4.0f)) << "an ocean to replace";
            // Cleared after the first ocean is made, so the warnings counted below come from the
            // slot's call only.
            oLog.Clear();
            EXPECT_EQ(c.bBuilt, Create(c.fGrid));
            EXPECT_EQ(c.bBuilt, pScene->HasOcean()) << "the former ocean is gone either way";
            EXPECT_EQ(c.pWarning ? 1u : 0u, oLog.Texts('W').size());
            // The test for null comes first and keeps Has from being called without a text. The
            // message is streamed only on a failure, which needs a row with a warning, so it is
            // not null there either.
            EXPECT_TRUE(!c.pWarning || oLog.Has('W', c.pWarning)) << c.pWarning;
            EXPECT_TRUE(!c.bBuilt || pScene->GetOcean().iGridSize == 64u);
        }
    });
}

TEST_F(SceneOceanScriptTest, HeightsAndNormalsInsideOutsideAndWithoutAnOcean)
{
    // Set while there is no ocean. The height slot must still answer 0 then, not 2.5, and the
    // creation must keep the value for the check outside the grid.
    pScene->GetOcean().vCenter.y = 2.5f;
    Run([&] {
        EXPECT_TRUE(ResultsAre(Call(scene_getOceanHeight, {1, 1}, 1), "0")) << "no ocean";
        EXPECT_TRUE(ResultsAre(Call(scene_getOceanNormal, {1, 1}, 3), "0 1 0"));
        ASSERT_TRUE(Create(16));
        // Outside the grid's square: the mean height, straight up.
        EXPECT_TRUE(ResultsAre(Call(scene_getOceanHeight, {500, 1}, 1), "2.5"));
        EXPECT_TRUE(ResultsAre(Call(scene_getOceanNormal, {500, 1}, 3), "0 1 0"));
        // Inside: the grid's own answer, wave by wave.
        for (float x : {0.3f, -2.6f, 5.1f})
        {
            // The second coordinate follows the first, so 0.3 asks at (0.3, 0.21) and 5.1 at (5.1,
            // 3.57), with a negative pair between them.
            const std::vector<ScriptValue> h = Call(scene_getOceanHeight, {x, 0.7f * x}, 1);
            // std::to_string writes six decimals, so the expected text is already rounded; the
            // tolerance of 1e-5 leaves room for that.
            EXPECT_TRUE(ResultsAre(h, std::to_string(pScene->GetOceanHeightAtPoint(x, 0.7f * x)), 1e-5f)) << x;
        }
    });
}

// Two tables of steps run in order, one before and one after the creation, and the engine's own
// fields are compared at the end. Later checks depend on what earlier rows left behind, so rows
// can't be moved freely.
TEST_F(SceneOceanScriptTest, EverySettingIsStoredAsItsRowSays)
{
    ResourceFactory& oFactory = *Kernel::GetInstance()->GetResourceFactory();
    // The texture needs its name before the slot can find it. The test keeps this reference to the
    // end, which makes the count checked there meaningful.
    GFXTexture* pFoam = static_cast<GFXTexture*>(oFactory.CreatePersistantResource(Resource::kTypeTexture, String("Foam")));
    ASSERT_NE(nullptr, pFoam);
    // One row sets a value and reads it back; iSetter 0 means that the row only reads.
    struct Step
    {
        const char* pWhat;
        uint32 iSetter;
        std::vector<float> aSet;
        uint32 iGetter;
        int iResults;
        const char* pExpected;
    };
    auto RunSteps = [&](const std::vector<Step>& a) {
        for (const Step& s : a)
        {
            SCOPED_TRACE(s.pWhat);
            // Setters are called for no results and getters with the scene alone, so the value
            // compared can only come from what the scene stored.
            if (s.iSetter) Call(s.iSetter, s.aSet, 0);
            EXPECT_TRUE(ResultsAre(Call(s.iGetter, {}, s.iResults), s.pExpected, 1e-6f));
        }
    };
    // Without an ocean the surface colour and its factor and distance, which
    // live with the ocean, neither change nor answer.
    Run([&] {
        // The first three rows must read back 0 although a value was just sent. The fresnel bias
        // is stored without an ocean, and the last row of the second table finds the same 0.3
        // after the creation.
        RunSteps({
            {"factor without an ocean", scene_setOceanSurfaceColorFactor, {0.5f}, scene_getOceanSurfaceColorFactor, 1,
             "0"},
            {"colour without an ocean", scene_setOceanSurfaceColor, {1, 0, 0}, scene_getOceanSurfaceColor, 3, "0 0 0"},
            {"distance without an ocean", scene_setOceanSurfaceColorMaxDistance, {7}, scene_getOceanSurfaceColorMaxDistance,
             1, "0"},
            {"fresnel bias without an ocean", scene_setOceanFresnelBias, {0.3f}, scene_getOceanFresnelBias, 1, "0.3"},
        });
        ASSERT_TRUE(Create(8));
        // The row for no number expects the 10000 that the infinite one left. In the fog colour 2
        // becomes 1, -1 becomes 0, and 0.5 comes back as 127/255, which is 0.49803922, because
        // channels are kept as bytes. The surface colour is set while its factor is full, and the
        // factor of -1 after it leaves the colour's alpha at 0.
        RunSteps({
            // Heights and normals are the amplitude times the height field:
            // an amplitude past 10000 is 10000, one that is no number is
            // refused.
            {"infinite amplitude", scene_setOceanWavesAmplitude, {INFINITY}, scene_getOceanWavesAmplitude, 1, "10000"},
            {"amplitude no number", scene_setOceanWavesAmplitude, {NAN}, scene_getOceanWavesAmplitude, 1, "10000"},
            {"amplitude -1e30", scene_setOceanWavesAmplitude, {-1e30f}, scene_getOceanWavesAmplitude, 1, "-10000"},
            {"amplitude", scene_setOceanWavesAmplitude, {3}, scene_getOceanWavesAmplitude, 1, "3"},
            {"mean height", scene_setOceanWavesMeanHeight, {-4}, scene_getOceanWavesMeanHeight, 1, "-4"},
            {"frequency", scene_setOceanWavesFrequency, {0.5f}, scene_getOceanWavesFrequency, 1, "0.5"},
            {"fog density", scene_setOceanUnderwaterFogDensity, {0.2f}, scene_getOceanUnderwaterFogDensity, 1, "0.2"},
            {"fog colour", scene_setOceanUnderwaterFogColor, {2, 0.5f, -1}, scene_getOceanUnderwaterFogColor, 3,
             "1 0.49803922 0"},
            {"factor 1.5 is 255", scene_setOceanSurfaceColorFactor, {1.5f}, scene_getOceanSurfaceColorFactor, 1, "1"},
            {"surface colour keeps its factor", scene_setOceanSurfaceColor, {0.2f, 0.4f, 0.6f}, scene_getOceanSurfaceColor,
             3, "0.2 0.4 0.6"},
            {"factor -1 is 0", scene_setOceanSurfaceColorFactor, {-1}, scene_getOceanSurfaceColorFactor, 1, "0"},
            {"colour distance", scene_setOceanSurfaceColorMaxDistance, {70}, scene_getOceanSurfaceColorMaxDistance, 1,
             "70"},
            {"foam tiling", scene_setOceanFoamMapTiling, {0.125f}, scene_getOceanFoamMapTiling, 1, "0.125"},
            {"normal tiling", scene_setOceanNormalMapTiling, {0.5f}, scene_getOceanNormalMapTiling, 1, "0.5"},
            {"reflection noise", scene_setOceanReflectionNoiseScale, {0.3f}, scene_getOceanReflectionNoiseScale, 1, "0.3"},
            {"refraction noise", scene_setOceanRefractionNoiseScale, {0.4f}, scene_getOceanRefractionNoiseScale, 1, "0.4"},
            {"fresnel power", scene_setOceanFresnelPower, {5}, scene_getOceanFresnelPower, 1, "5"},
            {"reflector bias", scene_setOceanReflectorBias, {-0.5f}, scene_getOceanReflectorBias, 1, "-0.5"},
            {"depth attenuation 40 to 32", scene_setOceanDepthAttenuationFactor, {40}, scene_getOceanDepthAttenuationFactor,
             1, "32"},
            {"depth attenuation -1 to 0", scene_setOceanDepthAttenuationFactor, {-1},
             scene_getOceanDepthAttenuationFactor, 1, "0"},
            {"reflected objects", scene_setOceanReflectedObjectsMaxSurfaceDistance, {-3},
             scene_getOceanReflectedObjectsMaxSurfaceDistance, 1, "-3"},
            {"foam scrolling", scene_setOceanFoamMapScrollingSpeed, {0.1f, -0.2f}, scene_getOceanFoamMapScrollingSpeed, 2,
             "0.1 -0.2"},
            {"normal scrolling", scene_setOceanNormalMapScrollingSpeed, {3, 4}, scene_getOceanNormalMapScrollingSpeed, 2,
             "3 4"},
            {"fresnel bias kept through the creation", 0, {}, scene_getOceanFresnelBias, 1, "0.3"},
        });
        // The flag needs a boolean, which Call cannot pass, so the slot is called with its
        // arguments written out.
        CallSlot(scene_setOceanUseFramebufferAsRefractionMap, {S(), ScriptBoolean(true)}, 0);
        EXPECT_TRUE(ResultsAre(Call(scene_getOceanUseFramebufferAsRefractionMap, {}, 1), "true"));
        // Nil counts as false. The flag was turned on first, so this shows a real change and not
        // the starting value.
        CallSlot(scene_setOceanUseFramebufferAsRefractionMap, {S(), QelTest::ScriptNil()}, 0);
        EXPECT_TRUE(ResultsAre(Call(scene_getOceanUseFramebufferAsRefractionMap, {}, 1), "false"));

        CallSlot(scene_setOceanFoamMap, {S(), ScriptText("Foam")}, 0);
        EXPECT_EQ(pFoam, pScene->GetOcean().pFoamMap);
        CallSlot(scene_setOceanFoamMap, {S(), ScriptText("Missing")}, 0);
        EXPECT_EQ(nullptr, pScene->GetOcean().pFoamMap) << "a missing texture removes the foam map";
    });
    // The reflector carries the colours and the fog; the surface colour its
    // factor in the alpha byte.
    const SceneOcean& o = pScene->GetOcean();
    // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153. The alpha is 0 because the last factor set
    // was -1.
    EXPECT_EQ(GFXColor::FromBytes(51, 102, 153, 0), o.cReflectionColor);
    const ObjectReflectorAttributes* pReflector =
        static_cast<const ObjectReflectorAttributes*>(o.pReflector->GetAttributes(Object::kTypeReflector));
    ASSERT_NE(nullptr, pReflector);
    EXPECT_EQ(o.cReflectionColor, pReflector->cReflectionClearColor);
    // The fog colour (2, 0.5, -1) as bytes: 2 is limited to 255, 0.5 times 255 is 127.5 and is cut
    // to 127, and -1 is limited to 0.
    EXPECT_EQ(GFXColor::FromBytes(255, 127, 0, 255), pReflector->cRefractionFogColor);
    EXPECT_EQ(0.2f, pReflector->fRefractionFogDensity);
    // The mean height has no field of its own here: it is the y of the ocean's centre.
    EXPECT_EQ(-4.0f, o.vCenter.y);
    // One reference is left, the test's own, so whatever the ocean took with the foam map was
    // given back when the missing name removed it.
    EXPECT_EQ(1, pFoam->GetRefCount());
    pFoam->Release();
}

// A foam map name of megabytes names no texture: the foam map goes, as for
// any missing name, and the texture loader is not asked to look for it.
TEST_F(SceneOceanScriptTest, AFoamMapNameOfMegabytesRemovesTheMapAndIsNotSearchedFor)
{
    ResourceFactory& oFactory = *Kernel::GetInstance()->GetResourceFactory();
    GFXTexture* pFoam =
        static_cast<GFXTexture*>(oFactory.CreatePersistantResource(Resource::kTypeTexture, String("Foam")));
    ASSERT_NE(nullptr, pFoam);
    // 20 shifted left by 20 is 20,971,520 characters.
    const std::string sLong(20u << 20, 'f');
    Run(
        [&]
        {
            CallSlot(scene_setOceanFoamMap, {S(), ScriptText("Foam")}, 0);
            ASSERT_EQ(pFoam, pScene->GetOcean().pFoamMap);
            // Counting starts after the first, ordinary name was set, so only the long name's call
            // is measured.
            QelTest::EngineAllocations oAllocations;
            CallSlot(scene_setOceanFoamMap, {S(), ScriptText(sLong.c_str())}, 0);
            // Three times the name is about 63 million bytes: room for a few copies on the way in,
            // but not for the further ones that building paths and searching would add.
            EXPECT_LE(oAllocations.GetAllocated(), (int64_t)sLong.size() * 3);
            EXPECT_EQ(nullptr, pScene->GetOcean().pFoamMap);
        });
    EXPECT_EQ(1, pFoam->GetRefCount());
    pFoam->Release();
}

// The pending flag is raised by hand, with no job behind it, so destruction and creation both have
// to run into their time limit. Both must then leave the ocean as it was.
TEST_F(SceneOceanScriptTest, AWorkerThatDoesNotFinishHoldsCreationAndDestructionOneSecondAndKeepsTheOcean)
{
    Run([&] { ASSERT_TRUE(Create(16)); });
    // The mesh instance's address identifies this ocean: the same pointer afterwards means that it
    // was neither freed nor rebuilt.
    const GFXMeshInstance* pSurface = pScene->GetOcean().pMeshInstance;
    // A job that never ends, as far as the scene can tell.
    pScene->GetOcean().iUpdatePending.store(1);
    // Both slots meet the same raised flag. The creation asks for size 32, so a grid still at 16
    // proves that nothing was replaced.
    for (uint32 iSlot : {scene_destroyOcean, scene_createOcean})
    {
        oLog.Clear();
        const auto tStart = std::chrono::steady_clock::now();
        Run([&] {
            if (iSlot == scene_createOcean)
                EXPECT_FALSE(Create(32));
            else
                Call(scene_destroyOcean, {}, 0);
        });
        const double fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        // The lower bound lies a little under the 1000 ms of the warning, to allow for timer
        // differences; the upper one is wide so that a slow machine passes.
        EXPECT_GE(fSeconds, 0.9);
        EXPECT_LT(fSeconds, 10.0) << "bounded";
        EXPECT_TRUE(oLog.Has('W', "The ocean worker is still busy after 1000 ms: the ocean is kept"));
        EXPECT_EQ(pSurface, pScene->GetOcean().pMeshInstance) << "its buffers are the worker's";
        EXPECT_EQ(16u, pScene->GetOcean().iGridSize);
    }
    // No job will ever lower this flag, so the test does. Otherwise the destruction below would
    // wait and keep the ocean again.
    pScene->GetOcean().iUpdatePending.store(0);
    Run([&] { Call(scene_destroyOcean, {}, 0); });
    EXPECT_FALSE(pScene->HasOcean());
}

// The same iteration runs twice as a warm-up and then 200 times under a memory count, with frames
// queuing jobs between the script calls.
TEST_F(SceneOceanScriptTest, AnOceanMadeChangedAndDestroyed200TimesWhileTheWorkerRuns)
{
    SceneOceanUpdater* pUpdater = Kernel::GetInstance()->GetOceanUpdater();
    ASSERT_NE(nullptr, pUpdater);
    int iQueued = 0;
    auto Iteration = [&](int i) {
        Run([&] {
            // Odd rounds use 32 and even ones 16, so buffers change size. Round 0 ends without an
            // ocean, round 1 creates afresh, and round 2 replaces a live one.
            ASSERT_TRUE(Create(i % 2 ? 32.0f : 16.0f));
            // Each fifth round has an amplitude of 0, so flat water is covered too.
            Call(scene_setOceanWavesAmplitude, {i % 5 ? 1.5f : 0.0f}, 0);
            Call(scene_setOceanWavesFrequency, {0.5f + 0.01f * (float)i}, 0);
            Call(scene_setOceanSurfaceColor, {0.1f, 0.2f, 0.3f}, 0);
            Call(scene_setOceanUnderwaterFogDensity, {0.01f * (float)i}, 0);
        });
        // Frames queue jobs on the worker; the bindings read and destroy
        // the surface while one may be running.
        for (int f = 0; f < 3; f++)
        {
            pScene->UpdateOcean(0.02f);
            // Adds 1 when a job is still pending right after the update. A worker that has already
            // finished is not counted, so the sum can be lower than the number of jobs.
            iQueued += pScene->GetOcean().IsUpdatePending();
            Run([&] {
                Call(scene_getOceanHeight, {(float)f, 1.0f}, 1);
                Call(scene_getOceanNormal, {(float)f, 1.0f}, 3);
            });
        }
        if (i % 3 == 0) Run([&] { Call(scene_destroyOcean, {}, 0); });
    };
    // The worker's thread, both grids' tables and the calls' handle room,
    // before the count.
    for (int i = 0; i < 2; i++) Iteration(i);
    // The count has to start without an ocean, because it also ends without one.
    Run([&] { Call(scene_destroyOcean, {}, 0); });
    QelTest::MemoryCheck oMemory;
    // Drops what the warm-up added, so the total covers the 200 measured rounds only.
    iQueued = 0;
    for (int i = 0; i < 200; i++) Iteration(i);
    Run([&] { Call(scene_destroyOcean, {}, 0); });
    // 200 rounds of three frames give 600 chances. Asking for just over 100 leaves room for frames
    // whose job had ended before the flag was read.
    EXPECT_LT(100, iQueued) << "the worker had jobs to run";
    EXPECT_FALSE(pScene->HasOcean());
    // Comes before the memory comparison, which must not be made while the worker can still be
    // busy.
    pUpdater->Flush();
    oMemory.Expect();
    // The log is not cleared anywhere in this test, so this covers the warm-up too. A wait for the
    // worker that ran out of time would show up here as a warning.
    EXPECT_EQ(0u, oLog.Texts('W').size());
}

} // namespace
