// How long a pattern search takes to give up: a 4,001-byte pattern that
// backtracks without end over 256 KiB and 8 MiB of text, beside the two linear
// idioms (the blank-line test and the trim) over 8 MiB of prose, which must
// finish. The runaway searches stop on the work budget, which follows the
// text's length alone.
#include "EngineCore/LowLevel/Core/String.h"

#include <benchmark/benchmark.h>

#include <string>

using Torvane::EngineCore::String;
using Torvane::EngineCore::uint32;

namespace
{
std::string LongBacktrackingPattern()
{
    std::string s;
    for (int i = 0; i < 10; i++) s += "(.-)";
    return s + std::string(3960, 'a') + "x";
}

const String& Repeated(uint32 iBytes)
{
    static const String o256(std::string(256u << 10, 'a').c_str());
    static const String o8M(std::string(8u << 20, 'a').c_str());
    return iBytes == (256u << 10) ? o256 : o8M;
}

const String& Prose()
{
    static const String o(
        []
        {
            std::string s;
            const char* const aWords[] = {"the ", "quick, ", "brown ", "fox\n", "jumps ",
                                          "over\t", "a ", "lazy ", "dog. "};
            for (uint32 i = 0; s.size() < (8u << 20); i++) s += aWords[(i * 7) % 9];
            return s + "end";
        }()
            .c_str());
    return o;
}

void BM_RunawayGivesUp(benchmark::State& state)
{
    const String& oText = Repeated((uint32)state.range(0));
    const std::string sPattern = LongBacktrackingPattern();
    for (auto _ : state)
    {
        uint32 a = 0, b = 0;
        const bool bFound = oText.FindFirstMatching(sPattern.c_str(), a, b);
        if (bFound) state.SkipWithError("the runaway search found a match");
        benchmark::DoNotOptimize(a);
    }
    state.SetLabel(std::to_string(oText.GetLength() - 1) + " bytes of text");
}

void BM_LinearIdiom(benchmark::State& state)
{
    const char* pPattern = state.range(0) == 0 ? "%s*$" : "^%s*(.-)%s*$";
    const String& oText = Prose();
    for (auto _ : state)
    {
        uint32 a = 0, b = 0;
        if (!oText.FindFirstMatching(pPattern, a, b)) state.SkipWithError("a linear search gave up");
        benchmark::DoNotOptimize(b);
    }
    state.SetLabel(pPattern);
}
} // namespace

BENCHMARK(BM_RunawayGivesUp)->Arg(256 << 10)->Arg(8 << 20)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearIdiom)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
