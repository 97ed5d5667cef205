// Makes, appends to and destroys strings of 8 to 200 bytes three ways in one
// run: the engine's String (pooled buffers on this, the creating thread),
// std::string, and plain malloc/free doing the same buffer work as String
// (a buffer for the first part, a new one for the whole, the first freed);
// and that buffer work through the string manager alone. Then prints each
// time against malloc's.
//
// 64 strings stay alive in a ring, so blocks are released out of order. Each
// benchmark warms up before timing: the first touch of fresh memory is slow
// on this machine and would otherwise be charged to whoever touches first.
//
// Then the exact search and the replacement with a needle that nearly
// matches at every start (64 KB of "a" then "b", in 256 KB and 4 MB of "a"),
// and a replacement whose result would be 10 GB, too long to keep: medians
// of five (goal: each within a frame's 100 ms; comparing the needle at every
// start, or sizing the result a byte at a time, took tens of seconds).
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

using Torvane::EngineCore::String;
using Torvane::EngineCore::StringManager;

namespace
{
const unsigned kSlots = 64;
// Long enough that branch predictors cannot learn the sequence of sizes.
const unsigned kSizes = 1 << 16;

struct Workload
{
    unsigned aSizes[kSizes]; // 8 .. 200
    char aText[256];
    Workload()
    {
        unsigned iState = 2463534242u;
        for (unsigned& n : aSizes)
        {
            iState ^= iState << 13;
            iState ^= iState >> 17;
            iState ^= iState << 5;
            n = 8 + iState % 193;
        }
        for (unsigned i = 0; i < sizeof(aText); i++) aText[i] = (char)('a' + i % 26);
    }
};
const Workload oWork;

void BM_EngineString(benchmark::State& state)
{
    alignas(String) unsigned char aStorage[kSlots * sizeof(String)];
    String* aSlots = reinterpret_cast<String*>(aStorage);
    for (unsigned k = 0; k < kSlots; k++) new (&aSlots[k]) String();
    unsigned i = 0;
    for (auto _ : state)
    {
        const unsigned n = oWork.aSizes[i % kSizes], h = n / 2;
        String& s = aSlots[i % kSlots];
        s.~String();
        new (&s) String();
        s.AddData(h, oWork.aText);
        s.AddData(n - h, oWork.aText + h);
        benchmark::DoNotOptimize(s.GetBuffer());
        i++;
    }
    for (unsigned k = 0; k < kSlots; k++) aSlots[k].~String();
}

void BM_StdString(benchmark::State& state)
{
    alignas(std::string) unsigned char aStorage[kSlots * sizeof(std::string)];
    std::string* aSlots = reinterpret_cast<std::string*>(aStorage);
    for (unsigned k = 0; k < kSlots; k++) new (&aSlots[k]) std::string();
    unsigned i = 0;
    for (auto _ : state)
    {
        const unsigned n = oWork.aSizes[i % kSizes], h = n / 2;
        std::string& s = aSlots[i % kSlots];
        s.~basic_string();
        new (&s) std::string(oWork.aText, h);
        s.append(oWork.aText + h, n - h);
        benchmark::DoNotOptimize(s.data());
        i++;
    }
    for (unsigned k = 0; k < kSlots; k++) aSlots[k].~basic_string();
}

void BM_Malloc(benchmark::State& state)
{
    char* aSlots[kSlots] = {};
    unsigned i = 0;
    for (auto _ : state)
    {
        const unsigned n = oWork.aSizes[i % kSizes], h = n / 2;
        char*& p = aSlots[i % kSlots];
        free(p);
        char* pFirst = static_cast<char*>(malloc(h + 1));
        memcpy(pFirst, oWork.aText, h);
        pFirst[h] = 0;
        p = static_cast<char*>(malloc(n + 1));
        memcpy(p, pFirst, h);
        memcpy(p + h, oWork.aText + h, n - h);
        p[n] = 0;
        free(pFirst);
        // By value: with GCC 12 the in-out form on a reference lost the
        // store to the slot, so the blocks were never freed.
        benchmark::DoNotOptimize(static_cast<const char*>(p));
        i++;
    }
    for (char* p : aSlots) free(p);
}

// The pooled path alone: the same buffer work as BM_Malloc through the string
// manager, without String around it.
void BM_ManagerBuffers(benchmark::State& state)
{
    StringManager* pManager = StringManager::GetInstance();
    char* aSlots[kSlots] = {};
    unsigned aSizes[kSlots] = {};
    unsigned i = 0;
    for (auto _ : state)
    {
        const unsigned n = oWork.aSizes[i % kSizes], h = n / 2, k = i % kSlots;
        pManager->ReleaseBuffer(aSizes[k], aSlots[k]);
        char* pFirst = pManager->GetBuffer(h + 1);
        memcpy(pFirst, oWork.aText, h);
        pFirst[h] = 0;
        char* p = pManager->GetBuffer(n + 1);
        memcpy(p, pFirst, h);
        memcpy(p + h, oWork.aText + h, n - h);
        p[n] = 0;
        pManager->ReleaseBuffer(h + 1, pFirst);
        aSlots[k] = p;
        aSizes[k] = n + 1;
        benchmark::DoNotOptimize(static_cast<const char*>(p));
        i++;
    }
    for (unsigned k = 0; k < kSlots; k++) pManager->ReleaseBuffer(aSizes[k], aSlots[k]);
}

BENCHMARK(BM_EngineString)->MinWarmUpTime(0.5)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_StdString)->MinWarmUpTime(0.5)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Malloc)->MinWarmUpTime(0.5)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ManagerBuffers)->MinWarmUpTime(0.5)->ComputeStatistics("min", Fastest);

void PrintNeedlesThatNearlyMatch()
{
    const std::string sNeedle = std::string(64u << 10, 'a') + "b";
    const std::string sText(256u << 10, 'a'), sLong(4u << 20, 'a'), sShort(100000, 'a'), sWith(100000, 'b');
    const String oText(sText.c_str()), oNeedle(sNeedle.c_str()), oX("x"), oA("a"), oWith(sWith.c_str());
    int iFound = 0;
    const double fFind = MedianOfFiveMilliseconds([&] { iFound = oText.FindFirst(sNeedle.c_str()); });
    const double fReplace = MedianOfFiveMilliseconds(
        [&]
        {
            String o(sLong.c_str());
            o.Replace(oNeedle, oX);
        });
    const double fHuge = MedianOfFiveMilliseconds(
        [&]
        {
            String o(sShort.c_str());
            o.Replace(oA, oWith);
        });
    printf("\nA needle of 64 KB that nearly matches everywhere (median of five; goal: each within a frame's "
           "100 ms):\n  found in 256 KB: %.2f ms (%s); replaced in 4 MB: %.2f ms\n",
           fFind, iFound < 0 ? "not there" : "FOUND", fReplace);
    printf("Each of 100,000 letters replaced by 100,000 (a 10 GB result, refused): %.2f ms\n", fHuge);
}

// A script may encode a text of tens of megabytes, each byte of which may
// take three or six.
void PrintLongURLEncoding()
{
    std::string sControl(20u << 20, '\0');
    for (size_t i = 0; i < sControl.size(); i++) sControl[i] = (char)(1 + i % 31);
    const String oControl(sControl.c_str());
    unsigned iLength = 0;
    const double fEncode = MedianOfFiveMilliseconds(
        [&]
        {
            String o(oControl);
            iLength = o.URLEncode().GetCharCount();
        });
    const std::string sLatin(20u << 20, '\xE9');
    const String oLatin(sLatin.c_str());
    unsigned iHTMLLength = 0;
    const double fHTML = MedianOfFiveMilliseconds(
        [&]
        {
            String o(oLatin);
            iHTMLLength = o.HTMLEncode().GetCharCount();
        });
    printf("\nEncoding 20 MB (median of five; goal: each within a second): control bytes for a URL %.1f ms "
           "(%u bytes), accented letters for HTML %.1f ms (%u bytes)\n",
           fEncode, iLength, fHTML, iHTMLLength);
}

} // namespace

int main(int argc, char** argv)
{
    if (!InitializeRepeated(argc, argv)) return 1;
    // Each benchmark's CPU time per iteration, the fastest repetition.
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    benchmark::Shutdown();

    const auto& t = oReporter.Figures();
    if (t.count("BM_Malloc") && t.at("BM_Malloc") > 0)
    {
        const double fMalloc = t.at("BM_Malloc");
        printf("\nTime per make + append + destroy against malloc (fastest repetition, CPU time; lower is "
               "faster):\n");
        for (const char* pName : {"BM_EngineString", "BM_StdString", "BM_ManagerBuffers", "BM_Malloc"})
            if (t.count(pName))
                printf("  %-18s %.3f x malloc (%.1f ns)\n", pName, t.at(pName) / fMalloc, t.at(pName));
    }
    PrintNeedlesThatNearlyMatch();
    PrintLongURLEncoding();
    return 0;
}
