// The main loop's frames while the cache downloads a 20 MB file from lighttpd
// on loopback, as the client engine runs them: the network manager's frame
// and the file manager's update, then the rest of a frame (1 ms asleep). Each
// iteration is one whole download into a fresh cache; the counters give the
// longest frame while the body streams in and while the cache finishes the
// file. The peer is the same loop with no download, over as many frames: the
// ratio says how much longer the longest frame gets with a download going.
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"

#include "../tests/support/HTTPTestServers.h"
#include "FrameTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Torvane::ClientCore::CacheManager;
using Torvane::ClientCore::NetworkManager;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::String;

namespace
{
const size_t kSize = 20u << 20;
QelTest::Lighttpd* pServer = nullptr;
std::string sWorkPath;
// Frames of the last download, for the idle loop to match.
int iLastFrames = 1000;

typedef std::chrono::steady_clock Clock;

Kernel* K()
{
    return Kernel::GetInstance();
}

void RemoveCache()
{
    QelTest::Lighttpd::RemoveTree(sWorkPath + "Cache");
}

void Download(benchmark::State& oState)
{
    double fLongest = 0.0, fLongestFinish = 0.0;
    std::vector<double> aFrames;
    int iFrames = 0, iIteration = 0;
    for (auto _ : oState)
    {
        // The first download warms the memory and the file system: its
        // frames are not counted.
        const bool bCounted = iIteration++ > 0;
        oState.PauseTiming();
        RemoveCache();
        K()->GetFileManager()->Reset();
        std::unique_ptr<NetworkManager> pNetwork(new NetworkManager());
        pNetwork->Init(K(), nullptr);
        pNetwork->SetClientType(1);
        std::unique_ptr<CacheManager> pCache(new CacheManager());
        pCache->Init(pNetwork.get(), K());
        pCache->SetCachePath(K()->GetWorkPath() + "Cache");
        pCache->SetGameKey(String());
        oState.ResumeTiming();

        K()->AddCacheFile(String("big.bin"), String(pServer->URL("big.bin").c_str()), String(), false);
        float fStatus = 0.0f;
        iFrames = 0;
        const Clock::time_point oEnd = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < oEnd)
        {
            const Clock::time_point t0 = Clock::now();
            pNetwork->RunOneFrame();
            K()->GetFileManager()->Update();
            const double f = Milliseconds(Clock::now() - t0);
            double& fSlot = fStatus < 0.99f ? fLongest : fLongestFinish;
            if (bCounted)
            {
                fSlot = std::max(fSlot, f);
                aFrames.push_back(f);
            }
            iFrames++;
            // Outside the frame: reading the status of a finished file loads it.
            fStatus = pCache->GetCacheFileProgress(String("big.bin"), false);
            if (fStatus >= 1.0f || fStatus < 0.0f) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fStatus < 1.0f) oState.SkipWithError("the download did not finish");

        oState.PauseTiming();
        pNetwork.reset();
        pCache.reset();
        oState.ResumeTiming();
    }
    iLastFrames = iFrames;
    oState.counters["longest_ms"] = fLongest;
    oState.counters["longest_finish_ms"] = fLongestFinish;
    oState.counters["p99_ms"] = Percentile99(aFrames);
    oState.counters["frames"] = iFrames;
    oState.SetBytesProcessed((int64_t)oState.iterations() * (int64_t)kSize);
}

void Idle(benchmark::State& oState)
{
    std::unique_ptr<NetworkManager> pNetwork(new NetworkManager());
    pNetwork->Init(K(), nullptr);
    double fLongest = 0.0;
    std::vector<double> aFrames;
    for (auto _ : oState)
    {
        for (int i = 0; i < iLastFrames; i++)
        {
            const Clock::time_point t0 = Clock::now();
            pNetwork->RunOneFrame();
            K()->GetFileManager()->Update();
            aFrames.push_back(Milliseconds(Clock::now() - t0));
            fLongest = std::max(fLongest, aFrames.back());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    oState.counters["longest_ms"] = fLongest;
    oState.counters["p99_ms"] = Percentile99(aFrames);
    oState.counters["frames"] = iLastFrames;
}
} // namespace

int main(int argc, char** argv)
{
    QelTest::Lighttpd oServer;
    if (!oServer.Start())
    {
        fprintf(stderr, "bench_download_frame: %s\n", oServer.GetError().c_str());
        return 1;
    }
    pServer = &oServer;
    oServer.Put("big.bin", QelTest::PatternBytes(kSize, 11));
    char aTemplate[] = "/tmp/qel-bench-frame-XXXXXX";
    if (!mkdtemp(aTemplate)) return 1;
    sWorkPath = std::string(aTemplate) + "/";
    if (!K()->Init(Kernel::kModePlayer)) return 1;
    K()->SetWorkPath(String(sWorkPath.c_str()));

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Download/20MB", Download)->Iterations(4)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Idle/SameFrames", Idle)->Iterations(1)->Unit(benchmark::kMillisecond);
    FigureReporter oReporter(CounterFigure("longest_ms"));
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\nLongest frame while the cache downloads %zu MB from loopback lighttpd\n", kSize >> 20);
    printf("  with the download: %8.3f ms\n", oReporter.Figure("Download/20MB"));
    printf("  idle, same frames: %8.3f ms\n", oReporter.Figure("Idle/SameFrames"));
    printf("  download / idle:   %8.2f (longest-frame ratio)\n", oReporter.Ratio("Download/20MB", "Idle/SameFrames"));
    benchmark::Shutdown();
    K()->Shutdown();
    QelTest::Lighttpd::RemoveTree(aTemplate);
    return 0;
}
