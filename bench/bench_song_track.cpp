//------------------------------------------------------------------------------
// The song-mode track generator against the frame budget: one minute of the
// densest song-mode track (an event in every tenth: a step in every other
// one, a bass hit in the rest, so a flare every 0.2 s as well, the wall
// cycle and a diamond ring every 40 hits) generated and placed through the
// bindings in the whole game, frame by frame at the game's minimum frame
// time of 32 ms. Each frame the engine runs (scene, animation, drawing into
// a small offscreen surface), then the generator's call is timed on its own.
//
// Figures, the median of five runs of the minute: the generator's time in
// its worst frame (worst_us) and that frame's share of the 32 ms budget
// (worst_share_pct, the goal is under 10 %); the same by the thread's own
// processor time (worst_cpu_us, worst_cpu_share_pct), which a busy shared
// machine does not inflate, also split into the worst frame that placed a
// wall and the worst other one; the instructions of the worst frame's call
// (worst_instructions, user space, from the processor's counter; -1 where
// the machine has no counter to read); and the mean per frame.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"
#include "MainAI/MainAI.h"
#include "support/GameHarness.h"

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

using QelX::AIVariable;

namespace
{

const float kFrameTime = 0.032f;
const int kFramesAMinute = (int)(60.0f / kFrameTime);
const char* const kPools[][2] = {{"diamondBLUE", "blue"},     {"diamondRED", "red"}, {"diamondGREEN", "green"},
                                 {"diamondYELLOW", "yellow"}, {"RedStar", "mine"},   {"hoploop", "hoploop"}};

// The processor's instruction counter for this thread, user space only.
class Instructions
{
public:
    Instructions()
    {
        perf_event_attr o;
        std::memset(&o, 0, sizeof(o));
        o.type = PERF_TYPE_HARDWARE;
        o.size = sizeof(o);
        o.config = PERF_COUNT_HW_INSTRUCTIONS;
        o.exclude_kernel = 1;
        o.exclude_hv = 1;
        iFile = (int)syscall(SYS_perf_event_open, &o, 0, -1, -1, 0);
        if (iFile >= 0) ioctl(iFile, PERF_EVENT_IOC_ENABLE, 0);
    }
    ~Instructions()
    {
        if (iFile >= 0) close(iFile);
    }
    long long Read() const
    {
        long long n = -1;
        if (iFile < 0 || read(iFile, &n, sizeof(n)) != (ssize_t)sizeof(n)) return -1;
        return n;
    }

private:
    int iFile = -1;
};

// The processor time this thread has used, in microseconds.
double ThreadMicroseconds()
{
    timespec o;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &o);
    return (double)o.tv_sec * 1e6 + (double)o.tv_nsec * 1e-3;
}

QelTest::GameHarness* pGame = nullptr;

MainAI& Main(QelX::AIModel& m)
{
    return static_cast<MainAI&>(m);
}

// A song run on stage 1 as the level set-up leaves it (the six pools of 31
// hidden objects), the song's tables filled with the densest track, the
// previous run's objects gone.
void StartSong()
{
    pGame->CallInModel("MainAI",
                       [](QelX::AIModel& m)
                       {
                           MainAI& ai = Main(m);
                           ai.ClearLevel();
                           QelX::application.setCurrentUserScene("stage1");
                           const AIVariable hScene = QelX::application.getCurrentUserScene();
                           const AIVariable hCamPath = QelX::scene.getTaggedObject(hScene, "cam_helper");
                           ai.oCamHelp(hCamPath);
                           for (const AIVariable& h : {hCamPath, QelX::scene.getTaggedObject(hScene, "obj_helper")})
                           {
                               QelX::animation.setPlaybackKeyFrameBegin(h, 0, 2);
                               QelX::animation.setPlaybackSpeed(h, 0, 16);
                           }
                           ai.sGameMode("songmode");
                           ai.bMainMenu(false);
                           ai.bMenuOn(false);
                           ai.bGamePaused(false);
                           ai.bMoveCamera(true);
                           ai.bStartGeneratingAudioData(false);
                           for (const auto& p : kPools)
                               for (int i = 0; i <= 30; ++i)
                               {
                                   const AIVariable o = QelX::scene.createRuntimeObject(hScene, p[0]);
                                   QelX::object.setVisible(o, false);
                                   QelX::table.add(ai.tLevelObjects(), o);
                                   char aTag[32];
                                   std::snprintf(aTag, sizeof(aTag), "%s%d", p[1], i);
                                   QelX::scene.setRuntimeObjectTag(hScene, o, aTag);
                               }
                           typedef void (MainAI::*Setter)(const AIVariable&) const;
                           for (Setter f : std::initializer_list<Setter>{
                                    &MainAI::nBlueDiamonds, &MainAI::nRedDiamonds, &MainAI::nGreenDiamonds,
                                    &MainAI::nYellowDiamonds, &MainAI::nSongMines, &MainAI::nBassSnareFX})
                               (ai.*f)(1);
                           const char* const aWords[] = {"YELLOW", "BLUE", "GREEN", "RED"};
                           typedef AIVariable (MainAI::*Getter)() const;
                           for (Getter f : std::initializer_list<Getter>{
                                    &MainAI::tAudioTimeTable, &MainAI::tFlareTimeTable, &MainAI::aClassicModel,
                                    &MainAI::songModeSpeed, &MainAI::tGeneratorTime, &MainAI::tBassSnareFX})
                               QelX::table.empty((ai.*f)());
                           for (int i = 0; i < 305; ++i)
                           {
                               // Steps in the odd tenths, bass hits in the even ones.
                               const AIVariable t = QelX::math.trunc(0.12f + 0.2f * (float)i, 1);
                               QelX::table.add(ai.tAudioTimeTable(), t);
                               QelX::table.add(ai.tFlareTimeTable(), t + 3.0f);
                               QelX::table.add(ai.aClassicModel(), aWords[i % 4]);
                               QelX::table.add(ai.songModeSpeed(), 0.7f + 0.1f * (float)(i % 3));
                               QelX::table.add(ai.tGeneratorTime(), 0.7f + 0.1f * (float)(i % 3));
                               QelX::table.add(ai.tBassSnareFX(), QelX::math.trunc(0.22f + 0.2f * (float)i, 1));
                           }
                           QelX::table.empty(ai.hSongModeTable());
                           for (int i = 1; i <= 30; ++i) QelX::table.add(ai.hSongModeTable(), i);
                           ai.songModeAverageSpeed(20);
                           ai.nAudioTime(0);
                           ai.nAudioResetTime(QelX::table.getLast(ai.tAudioTimeTable()));
                       });
}

void BM_SongTrackMinute(benchmark::State& oState)
{
    Instructions oCounter;
    std::vector<double> aWorst, aShare, aMean;
    long long iWorstInstructions = -1;
    for (auto _ : oState)
    {
        StartSong();
        double fWorst = 0, fTotal = 0, fWorstWallCpu = 0, fWorstOtherCpu = 0;
        long long iWorst = -1;
        for (int i = 0; i < kFramesAMinute; ++i)
        {
            pGame->RunFrames(1);
            pGame->CallInModel("MainAI",
                               [&](QelX::AIModel& m)
                               {
                                   MainAI& ai = Main(m);
                                   ai.nAudioTime(ai.nAudioTime().GetNumberValue() + kFrameTime);
                                   const float fWalls = ai.nDummyTag().GetNumberValue();
                                   const long long n0 = oCounter.Read();
                                   const double c0 = ThreadMicroseconds();
                                   const auto t0 = std::chrono::steady_clock::now();
                                   ai.CreateSongLevel();
                                   const auto t1 = std::chrono::steady_clock::now();
                                   const double c1 = ThreadMicroseconds();
                                   const long long n1 = oCounter.Read();
                                   const double f = std::chrono::duration<double, std::micro>(t1 - t0).count();
                                   fTotal += f;
                                   if (f > fWorst)
                                   {
                                       fWorst = f;
                                       iWorst = n0 >= 0 && n1 >= 0 ? n1 - n0 : -1;
                                   }
                                   // The thread's own processor time leaves
                                   // out the time other programs of a busy
                                   // machine take from it.
                                   const bool bWall = ai.hLevelObstacle() && ai.nDummyTag().GetNumberValue() != fWalls;
                                   (bWall ? fWorstWallCpu : fWorstOtherCpu) =
                                       std::max(bWall ? fWorstWallCpu : fWorstOtherCpu, c1 - c0);
                               });
        }
        oState.SetIterationTime(fTotal * 1e-6);
        oState.counters["worst_us"] = fWorst;
        oState.counters["worst_share_pct"] = fWorst / (kFrameTime * 1e6) * 100.0;
        oState.counters["worst_instructions"] = (double)iWorst;
        oState.counters["mean_us"] = fTotal / kFramesAMinute;
        const double fWorstCpu = std::max(fWorstWallCpu, fWorstOtherCpu);
        oState.counters["worst_cpu_us"] = fWorstCpu;
        oState.counters["worst_cpu_share_pct"] = fWorstCpu / (kFrameTime * 1e6) * 100.0;
        oState.counters["worst_wall_frame_cpu_us"] = fWorstWallCpu;
        oState.counters["worst_other_frame_cpu_us"] = fWorstOtherCpu;
        iWorstInstructions = iWorst;
    }
    (void)iWorstInstructions;
}
BENCHMARK(BM_SongTrackMinute)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QelTest::GameHarness oGame;
    QelTest::GameHarness::Options o;
    o.iWidth = 320;
    o.iHeight = 240;
    o.fFrameTime = kFrameTime;
    if (!oGame.Start(o))
    {
        std::fprintf(stderr, "bench_song_track: the game did not start\n");
        return 1;
    }
    oGame.SendEvent("LoadAI", "onContinue");
    oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 600);
    pGame = &oGame;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pGame = nullptr;
    oGame.Stop();
    return 0;
}
