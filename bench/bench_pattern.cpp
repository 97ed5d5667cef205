// How long a pattern search takes to give up: a 4,001-byte pattern that
// backtracks without end over 256 KiB and 8 MiB of text, and the runaways of
// other kinds (a back-reference, long sets, a look-behind) over 8 MiB, beside
// the linear searches (the blank-line test, the trim, a word before '@' in
// 64-byte words) over 8 MiB, which must finish. The runaway searches stop on
// the work budget, which follows the lengths of the text and the pattern.
#include "EngineCore/LowLevel/Core/String.h"

#include <benchmark/benchmark.h>

#include <string>

using Torvane::EngineCore::String;
using Torvane::EngineCore::uint32;

namespace
{
// Ten lazy captures of 4 bytes, 3,960 letters and the x make 4,001 bytes. The text is all a's, so
// the x is never met and each way of sharing the text among the captures is a fresh attempt.
std::string LongBacktrackingPattern()
{
    std::string s;
    for (int i = 0; i < 10; i++) s += "(.-)";
    return s + std::string(3960, 'a') + "x";
}

// Both texts are built at the first call, ahead of the timed loops. A size other than 256 KiB gets
// the 8 MiB text.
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
            // Steps of 7 through 9 words visit each word once every nine steps, as 7 and 9 share
            // no factor.
            for (uint32 i = 0; s.size() < (8u << 20); i++) s += aWords[(i * 7) % 9];
            // Ending on a letter keeps "%s*$" from matching before the very end of the text.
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

std::string BigSet()
{
    // The set reaches exactly 3,997 bytes, 1 + 1,332 * 3, so the substr cuts no range in half.
    std::string s = "[";
    while (s.size() < 3997) s += "a-z";
    return s.substr(0, 3997) + "_]";
}

std::string Set256()
{
    std::string s = "[";
    // Zero would end the C string, and the four punctuation marks have a meaning inside a set.
    // Without x the set cannot consume the x that follows it in the pattern. 250 characters
    // remain.
    for (int c = 1; c < 256; c++)
        if (c != ']' && c != '^' && c != '%' && c != '-' && c != 'x') s += (char)c;
    return s + "]";
}

void BM_RunawayKindsGiveUp(benchmark::State& state)
{
    // "^(.*)%1$" needs a text made of two equal halves, which 8 MiB of a's would be. With the
    // single b at the end, the half-length capture fails on the last byte compared.
    static const String oAB((std::string((8u << 20) - 1, 'a') + "b").c_str());
    const std::string aPatterns[] = {"^(.*)%1$", "(.-)(.-)(.-)x", BigSet() + "*" + BigSet() + "*x",
                                     Set256() + "*" + Set256() + "*x", "%f(.*b)a"};
    const std::string& sPattern = aPatterns[state.range(0)];
    const String& oText = state.range(0) == 0 ? oAB : Repeated(8u << 20);
    for (auto _ : state)
    {
        uint32 a = 0, b = 0;
        if (oText.FindFirstMatching(sPattern.c_str(), a, b)) state.SkipWithError("the runaway search found a match");
        benchmark::DoNotOptimize(a);
    }
    // Long patterns show 12 bytes and their size, such as "[a-za-za-za-... (8001 bytes)".
    state.SetLabel(sPattern.size() > 40 ? sPattern.substr(0, 12) + "... (" + std::to_string(sPattern.size()) + " bytes)"
                                        : sPattern);
}

// The only '@' stands in the last word, so each earlier start fails, but it looks no further than
// the end of its 64-byte word. That bound keeps the whole search linear.
void BM_WordBeforeAt(benchmark::State& state)
{
    static const String oWords(
        []
        {
            std::string s;
            for (uint32 i = 0; s.size() + 65 < (8u << 20); i++)
            {
                for (uint32 k = 0; k < 64; k++) s += (char)('a' + (i + k) % 26);
                s += ' ';
            }
            return s + "user_1@host";
        }()
            .c_str());
    for (auto _ : state)
    {
        uint32 a = 0, b = 0;
        if (!oWords.FindFirstMatching("[%w_]+@", a, b)) state.SkipWithError("a linear search gave up");
        benchmark::DoNotOptimize(b);
    }
}

// Both patterns match every text, if only with an empty run of spaces at its end, so a false
// result means the search gave up.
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

// The argument is the text size for Repeated. Three fixed iterations keep the library from
// choosing the count itself.
BENCHMARK(BM_RunawayGivesUp)->Arg(256 << 10)->Arg(8 << 20)->Iterations(3)->Unit(benchmark::kMillisecond);
// Both ends count: 0 to 4 index the five entries of aPatterns, and must follow its size.
BENCHMARK(BM_RunawayKindsGiveUp)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordBeforeAt)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearIdiom)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
