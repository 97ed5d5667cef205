// A frame of the ride (game logic, physics, sensors, animation and drawing:
// the client's whole frame) on Classic stage 1 at 1024 x 768, against the
// renderer alone drawing the same scene, objects and HUD (the kernel's render
// pass: present, HUD tree, scene) in the same run and the same context. The
// game is the real one in the game harness, reached through the menus by
// taps; both sides wait for the driver at the end of each frame.
//
// Prints the median of five repetitions of each side, the game's share (ride
// frame / renderer alone; goal: at most 1.3) and the ride's frames per second
// on this machine's software renderer.
//
// Instruction counts: `bench_ride_frame --instructions` runs the same frames
// again under callgrind (valgrind must be installed) and prints each side's
// instructions per frame and their ratio.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "game/ScriptedPlay.h"
#include "support/GameHarness.h"

#include "CallgrindCounts.h"
#include "FigureReporter.h"

#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameHarness;
using QelTest::ScriptedPlay;

namespace
{
const int kWidth = 1024, kHeight = 768;
// Frames per repetition: three seconds of the ride.
const int kFrames = 90;

GameHarness* pGame = nullptr;
ScriptedPlay* pPlay = nullptr;
int iRestarts = 0;

// From the main menu into the ride of Classic stage 1 (past its intro).
bool IntoTheRide()
{
    GameHarness& g = *pGame;
    if (pPlay->Riding()) return true;
    if (g.IsVisible("Game.gameOver") && !pPlay->BackToTheMenu()) return false;
    iRestarts++;
    return pPlay->StartClassicStage1();
}

void RideFrame()
{
    pGame->RunFrames(1);
    glFinish();
}

void RendererAlone()
{
    Kernel* pKernel = Kernel::GetInstance();
    pKernel->SetCurrentGame(pGame->GetGame());
    pKernel->Render(true);
    pKernel->SetCurrentGame(nullptr);
    glFinish();
}

void Timed(benchmark::State& state, void (*fFrame)())
{
    if (!IntoTheRide())
    {
        state.SkipWithError(("the ride did not start: " + pPlay->Failure()).c_str());
        return;
    }
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        fFrame();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

void BM_RideFrame(benchmark::State& state)
{
    Timed(state, RideFrame);
}
void BM_RendererAlone(benchmark::State& state)
{
    Timed(state, RendererAlone);
}

bool StartTheGame()
{
    GameHarness::Options o;
    o.iWidth = kWidth;
    o.iHeight = kHeight;
    o.bJoystick = false;
    pGame = new GameHarness;
    pPlay = new ScriptedPlay(*pGame, kWidth, kHeight, o.fFrameTime);
    if (!pGame->Start(o)) return false;
    pGame->SendEvent("LoadAI", "onContinue");
    return pGame->RunUntil([] { return pGame->State("MainAI") == "Idle" && pPlay->InTheMainMenu(); }, 30 * 30) &&
           IntoTheRide();
}

void StopTheGame()
{
    delete pPlay;
    delete pGame;
}

//------------------------------------------------------------------------------
// Instruction counts under callgrind
//------------------------------------------------------------------------------
// In the child under valgrind: the frames of each side, each set dumped on
// its own.
int CountUnderCallgrind()
{
    if (!StartTheGame()) return 1;
    CALLGRIND_START_INSTRUMENTATION;
    for (void (*f)() : {RideFrame, RendererAlone})
    {
        f();
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < 10; i++) f();
        CALLGRIND_DUMP_STATS;
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    StopTheGame();
    return 0;
}

int CountInstructions(const char* pSelf)
{
    char aFolder[] = "/tmp/qel-ride-bench-XXXXXX";
    if (!mkdtemp(aFolder)) return 1;
    const std::string sOut = std::string(aFolder) + "/ride";
    const int iStatus = QelBench::RunUnderCallgrind(pSelf, "QEL_RIDE_BENCH_CHILD", sOut);
    const double fRide = QelBench::InstructionsOf(sOut + ".1").fAll / 10,
                 fRenderer = QelBench::InstructionsOf(sOut + ".2").fAll / 10;
    for (const char* p : {".1", ".2", ""}) unlink((sOut + p).c_str());
    rmdir(aFolder);
    if (fRide <= 0 || fRenderer <= 0)
    {
        fprintf(stderr, "no callgrind counts (status %d)\n", iStatus);
        return 1;
    }
    printf("Instructions per frame: ride frame %.0f, renderer alone %.0f; ride / renderer: %.3f\n", fRide,
           fRenderer, fRide / fRenderer);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (getenv("QEL_RIDE_BENCH_CHILD")) return CountUnderCallgrind();
    if (argc > 1 && strcmp(argv[1], "--instructions") == 0) return CountInstructions(argv[0]);

    static char aRepetitions[] = "--benchmark_repetitions=5";
    static char aAggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> aArgs(argv, argv + argc);
    aArgs.insert(aArgs.begin() + 1, {aRepetitions, aAggregates});
    int iArgs = (int)aArgs.size();
    benchmark::Initialize(&iArgs, aArgs.data());
    if (benchmark::ReportUnrecognizedArguments(iArgs, aArgs.data())) return 1;

    if (!StartTheGame())
    {
        fprintf(stderr, "the ride did not start: %s\n", pPlay ? pPlay->Failure().c_str() : "");
        StopTheGame();
        return 1;
    }
    // The pieces, sounds and textures of the first frames are made once.
    for (int i = 0; i < 30; i++) RideFrame();

    benchmark::RegisterBenchmark("BM_RideFrame", BM_RideFrame)
        ->UseManualTime()
        ->Iterations(kFrames)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RendererAlone", BM_RendererAlone)
        ->UseManualTime()
        ->Iterations(kFrames)
        ->Unit(benchmark::kMillisecond);
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double fRide = oReporter.Figure("BM_RideFrame"), fRenderer = oReporter.Figure("BM_RendererAlone");
    if (fRide > 0 && fRenderer > 0)
    {
        printf("Ride frame / renderer alone (medians of five): %.3f (goal: at most 1.3)\n", fRide / fRenderer);
        printf("Ride frames per second at %d x %d on this renderer: %.1f\n", kWidth, kHeight, 1e3 / fRide);
    }
    if (iRestarts > 1) printf("(the ride was started %d times: a wall ended it between repetitions)\n", iRestarts);
    StopTheGame();
    return 0;
}
