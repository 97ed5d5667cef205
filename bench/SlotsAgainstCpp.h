// The run of a bench whose frame of work goes through the bindings' slots on
// one side and through the same engine calls in C++ on the other. With
// "--once" first among the arguments: a few frames of each, then the counted
// frames an instruction count (callgrind) covers. Otherwise both sides warmed,
// then timed as "BM_FrameThroughSlots" and "BM_FrameInCpp": the fastest
// repetition of each by CPU time, the engine's memory read around the runs.
#pragma once

#include "EngineMemory.h"
#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace QelBench
{

struct SlotsAgainstCpp
{
    void (*pFrameThroughSlots)();
    void (*pFrameInCpp)();
    void (*pCountedFramesThroughSlots)();
    void (*pCountedFramesInCpp)();
    void (*pTimedThroughSlots)(benchmark::State&);
    void (*pTimedInCpp)(benchmark::State&);
    int iWarmFrames;
};

struct SlotsAgainstCppFigures
{
    double fSlots;
    double fCpp;
    EngineMemory oBefore;
    EngineMemory oAfter;
};

inline bool IsOnce(int argc, char** argv)
{
    return argc > 1 && strcmp(argv[1], "--once") == 0;
}

inline void RunOnce(const SlotsAgainstCpp& o)
{
    for (int i = 0; i < 20; i++)
    {
        o.pFrameThroughSlots();
        o.pFrameInCpp();
    }
    o.pCountedFramesThroughSlots();
    o.pCountedFramesInCpp();
}

// False for arguments Google Benchmark does not know.
inline bool RunTimed(const SlotsAgainstCpp& o, int argc, char** argv, SlotsAgainstCppFigures& oFigures)
{
    for (int i = 0; i < o.iWarmFrames; i++)
    {
        o.pFrameThroughSlots();
        o.pFrameInCpp();
    }
    oFigures.oBefore = ReadEngineMemory();
    benchmark::RegisterBenchmark("BM_FrameThroughSlots", o.pTimedThroughSlots)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_FrameInCpp", o.pTimedInCpp)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return false;
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    oFigures.oAfter = ReadEngineMemory();
    oFigures.fSlots = oReporter.Figure("BM_FrameThroughSlots");
    oFigures.fCpp = oReporter.Figure("BM_FrameInCpp");
    return true;
}

} // namespace QelBench
