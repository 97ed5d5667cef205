// The file manager's frames while its thread writes a 16 MB file safely
// (temporary file, sync, rename), as the main loop runs them: Update, then
// the rest of a frame (0.2 ms asleep). Each iteration is one whole write; its
// counters give the longest frame and the 99th percentile. The peer is the
// same loop with nothing to write, over as many frames: the ratio says how
// much longer the longest frame gets while a file is being written (the
// thread holds the write lock all along; a frame that waited for it would
// last as long as the write), and the longest frame is also given as a share
// of the quickest write.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"

#include "FrameTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using Torvane::EngineCore::Buffer;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::String;

namespace
{
const uint32_t kSize = 16u << 20;
std::string sPath;
Buffer oContent;
// Frames of the last write, for the idle loop to match.
int iLastFrames = 1000;
// The quickest counted write, start to finish.
double fShortestWriteMs = 0.0;

typedef std::chrono::steady_clock Clock;

// One frame as the main loop runs it; its length in milliseconds.
double Frame()
{
    const Clock::time_point t0 = Clock::now();
    Kernel::GetInstance()->GetFileManager()->Update();
    const double f = Milliseconds(Clock::now() - t0);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return f;
}

void Writing(benchmark::State& oState)
{
    Torvane::EngineCore::FileManager* pManager = Kernel::GetInstance()->GetFileManager();
    const String sFile(sPath.c_str());
    std::vector<double> aFrames;
    double fLongest = 0.0;
    int iFrames = 0, iIteration = 0;
    for (auto _ : oState)
    {
        // The first write warms the memory and the file system: its frames
        // are not counted.
        const bool bCounted = iIteration++ > 0;
        if (!pManager->WriteFile(sFile, oContent))
        {
            oState.SkipWithError("the write was not queued");
            break;
        }
        iFrames = 0;
        const Clock::time_point oStart = Clock::now();
        const Clock::time_point oEnd = oStart + std::chrono::seconds(60);
        while (pManager->IsFileWriting(sFile) && Clock::now() < oEnd)
        {
            const double f = Frame();
            iFrames++;
            if (!bCounted) continue;
            aFrames.push_back(f);
            fLongest = std::max(fLongest, f);
        }
        if (pManager->IsFileWriting(sFile)) oState.SkipWithError("the write did not finish");
        const double fWriteMs = Milliseconds(Clock::now() - oStart);
        if (bCounted && (fShortestWriteMs == 0.0 || fWriteMs < fShortestWriteMs)) fShortestWriteMs = fWriteMs;
    }
    iLastFrames = std::max(iFrames, 1);
    oState.counters["longest_ms"] = fLongest;
    oState.counters["p99_ms"] = Percentile99(aFrames);
    oState.counters["frames"] = iFrames;
    oState.SetBytesProcessed((int64_t)oState.iterations() * (int64_t)kSize);
}

void Idle(benchmark::State& oState)
{
    std::vector<double> aFrames;
    double fLongest = 0.0;
    for (auto _ : oState)
    {
        for (int i = 0; i < iLastFrames; i++)
        {
            aFrames.push_back(Frame());
            fLongest = std::max(fLongest, aFrames.back());
        }
    }
    oState.counters["longest_ms"] = fLongest;
    oState.counters["p99_ms"] = Percentile99(aFrames);
    oState.counters["frames"] = iLastFrames;
}
} // namespace

int main(int argc, char** argv)
{
    char aTemplate[] = "/tmp/qel-bench-write-XXXXXX";
    if (!mkdtemp(aTemplate)) return 1;
    const std::string sFolder = aTemplate;
    sPath = sFolder + "/large.bin";
    std::string sBytes(kSize, '\0');
    for (uint32_t i = 0; i < kSize; i++) sBytes[i] = (char)(i * 131u + (i >> 12));
    if (!oContent.AddData(kSize, sBytes.data())) return 1;
    if (!Kernel::GetInstance()->Init(Kernel::kModePlayer)) return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Writing/16MB", Writing)->Iterations(4)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Idle/SameFrames", Idle)->Iterations(1)->Unit(benchmark::kMillisecond);
    FigureReporter oReporter(CounterFigure("longest_ms"));
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\nLongest file-manager frame while its thread writes %u MB\n", kSize >> 20);
    printf("  with the write:    %8.3f ms\n", oReporter.Figure("Writing/16MB"));
    printf("  idle, same frames: %8.3f ms\n", oReporter.Figure("Idle/SameFrames"));
    const double f = oReporter.Ratio("Writing/16MB", "Idle/SameFrames");
    if (f >= 0) printf("  ratio:             %8.2f\n", f);
    if (fShortestWriteMs > 0.0)
        printf("  quickest write:    %8.3f ms (longest frame: %.2f%% of it)\n", fShortestWriteMs,
               100.0 * oReporter.Figure("Writing/16MB") / fShortestWriteMs);
    Kernel::GetInstance()->Shutdown();
    remove(sPath.c_str());
    rmdir(sFolder.c_str());
    return 0;
}
