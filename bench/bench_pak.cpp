// Reading every entry of a pack of a few hundred files (PakFile::OpenFile:
// file read, unscrambling, CRC check and inflation) against zlib's
// uncompress of the same compressed streams held in memory, in one run; the
// ratio of their times is printed at the end (goal: at most 0.6 over all the
// files).
//
// The pack is made by the engine's builder from generated files: text-like
// resources, mesh-like binary data and already-compressed media (random
// bytes). Argument 0 reads them all, 1 to 3 one kind each.
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

using namespace Torvane::EngineCore;

namespace
{
// The values pick the filler in MakeContent, index aKindNames and serve as the benchmark argument.
// kAll only selects; no entry is given it as its kind.
enum Kind
{
    kAll = 0,
    kText = 1,
    kMesh = 2,
    kMedia = 3,
};
// In the order of Kind, since the entry paths and the printed table index it by kind.
const char* const aKindNames[] = {"all", "text", "mesh", "media"};

struct Entry
{
    // The name the builder stores the file under, and the one OpenFile is later asked for.
    std::string sPath;
    Kind eKind;
    std::vector<uint8> aRaw;
    // A zlib stream at level 9, cut to its real length; the input of BM_ZlibUncompress.
    std::vector<uint8> aCompressed;
};

// Each branch appends whole items until at least iSize bytes are there, and the resize at the end
// cuts the surplus. The bytes depend on how far oRandom has already advanced, so adding or
// reordering calls changes the files made after them.
std::vector<uint8> MakeContent(Kind eKind, uint32 iSize, std::mt19937& oRandom)
{
    std::vector<uint8> a;
    a.reserve(iSize);
    if (eKind == kText)
    {
        static const char* aWords[] = {"position ",     "0.250000 ", "texture ",  "material ",
                                       "<node name=\"", "\"/>\n",    "rotation ", "-1.5 ",
                                       "scene ",        "sound ",    "1024 ",     "mesh\n"};
        while (a.size() < iSize)
        {
            // The 12 is the number of words in aWords and must follow it.
            const char* p = aWords[oRandom() % 12];
            a.insert(a.end(), p, p + strlen(p));
        }
    }
    else if (eKind == kMesh)
    {
        // Vertices on a smooth surface with a little noise: floats whose
        // high bytes repeat.
        std::normal_distribution<float> oNoise(0.0f, 0.01f);
        // i counts vertices of 12 bytes in rows of 64, so i = 130 lies at x = 0.2, y = 0.2. For
        // iSize 1024 the loop ends after 86 vertices, 1,032 bytes, and the last 8 are cut below.
        for (uint32 i = 0; a.size() < iSize; i++)
        {
            const float aVertex[3] = {(float)(i % 64) * 0.1f, (float)(i / 64) * 0.1f, oNoise(oRandom)};
            const uint8* p = reinterpret_cast<const uint8*>(aVertex);
            a.insert(a.end(), p, p + sizeof(aVertex));
        }
    }
    else
    {
        while (a.size() < iSize) a.push_back((uint8)oRandom());
    }
    a.resize(iSize);
    return a;
}

// The pack and the same streams in memory, made once before any timing.
struct Fixture
{
    std::string sFolder;
    std::string sPack;
    std::vector<Entry> aEntries;
    PakFile oPak;
    // Raw size of the largest entry, from which BM_ZlibUncompress sizes its output.
    uint32 iLargest = 0;

    Fixture()
    {
        char aTemplate[] = "/tmp/qel-bench-pak-XXXXXX";
        sFolder = mkdtemp(aTemplate) ? aTemplate : "/tmp";
        // A fixed seed, so that runs of the same build read the same sizes and contents.
        std::mt19937 oRandom(2024);
        PakFile oBuilder;
        for (uint32 i = 0; i < 300; i++)
        {
            Entry e;
            // By the last digit of i, 0 to 5 are text, 6 to 8 mesh and 9 media: 180, 90 and 30 of
            // the 300 entries.
            e.eKind = i % 10 < 6 ? kText : (i % 10 < 9 ? kMesh : kMedia);
            // From 1,024 up to 132,095 bytes, or up to 263,167 for media.
            const uint32 iSize = 1024 + oRandom() % (e.eKind == kMedia ? 262144 : 131072);
            e.sPath = std::string("Resources/") + aKindNames[e.eKind] + "/file" + std::to_string(i);
            e.aRaw = MakeContent(e.eKind, iSize, oRandom);
            // The worst-case length is the room offered to compress2, which writes the real length
            // back into n for the second resize.
            uLongf n = compressBound((uLong)e.aRaw.size());
            e.aCompressed.resize(n);
            compress2(e.aCompressed.data(), &n, e.aRaw.data(), (uLong)e.aRaw.size(), 9);
            e.aCompressed.resize(n);
            if (iSize > iLargest) iLargest = iSize;
            Buffer oData;
            oData.AddData((uint32)e.aRaw.size(), e.aRaw.data());
            oBuilder.AddFile(String(e.sPath.c_str()), oData, false);
            aEntries.push_back(std::move(e));
        }
        if (!oBuilder.BuildPakFile(String("bench"), String(sFolder.c_str()), false, true)) abort();
        sPack = oBuilder.GetBuiltFilePath().GetBuffer();
        if (!oPak.LoadPakFile(String(sPack.c_str()), false, nullptr, String("gam"), 0, nullptr)) abort();
        oPak.SetUsePakSystem(true);
    }
    ~Fixture()
    {
        std::error_code oError;
        std::filesystem::remove_all(sFolder, oError);
    }
};

// Built at the first call, which main makes before anything is timed, and destroyed at exit.
Fixture& TheFixture()
{
    static Fixture o;
    return o;
}

void BM_PakOpenFile(benchmark::State& oState)
{
    Fixture& o = TheFixture();
    const Kind eKind = (Kind)oState.range(0);
    // The paths are converted here so that the timed loop holds no string conversion.
    std::vector<String> aPaths;
    for (const Entry& e : o.aEntries)
        if (eKind == kAll || e.eKind == eKind) aPaths.push_back(String(e.sPath.c_str()));
    Buffer oOut;
    int64_t iBytes = 0;
    for (auto _ : oState)
    {
        // One iteration reads the whole selection, so the reported time is per pass, not per file.
        for (const String& sPath : aPaths)
        {
            uint32 iSize = 0;
            if (!o.oPak.OpenFile(sPath, &oOut, iSize, 0, 0)) abort();
            benchmark::DoNotOptimize(oOut.GetData());
            iBytes += iSize;
        }
    }
    oState.SetBytesProcessed(iBytes);
}

void BM_ZlibUncompress(benchmark::State& oState)
{
    Fixture& o = TheFixture();
    const Kind eKind = (Kind)oState.range(0);
    std::vector<const Entry*> aSelected;
    for (const Entry& e : o.aEntries)
        if (eKind == kAll || e.eKind == eKind) aSelected.push_back(&e);
    // Large enough for the output of each stream, and allocated outside the timed loop.
    std::vector<uint8> aOut(o.iLargest + 1);
    int64_t iBytes = 0;
    for (auto _ : oState)
    {
        for (const Entry* e : aSelected)
        {
            // uncompress takes n as the room available and returns the length in it, so it is set
            // again for each stream. Left at 2,000 after a small entry, it would make a 5,000-byte
            // one fail with Z_BUF_ERROR.
            uLongf n = (uLongf)aOut.size();
            if (uncompress(aOut.data(), &n, e->aCompressed.data(), (uLong)e->aCompressed.size()) != Z_OK)
                abort();
            benchmark::DoNotOptimize(aOut.data());
            iBytes += (int64_t)n;
        }
    }
    oState.SetBytesProcessed(iBytes);
}

} // namespace

int main(int argc, char** argv)
{
    Fixture& o = TheFixture();
    // Warm the page cache, the buffers and the processor before timing.
    Buffer oWarm;
    for (int iPass = 0; iPass < 3; iPass++)
    {
        for (const Entry& e : o.aEntries)
        {
            uint32 iSize = 0;
            o.oPak.OpenFile(String(e.sPath.c_str()), &oWarm, iSize, 0, 0);
        }
    }
    // Arg adds the kind to the name, as in BM_PakOpenFile/2, and each pair is registered together.
    for (int64_t iKind : {kAll, kText, kMesh, kMedia})
    {
        benchmark::RegisterBenchmark("BM_PakOpenFile", BM_PakOpenFile)
            ->Arg(iKind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ZlibUncompress", BM_ZlibUncompress)
            ->Arg(iKind)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\nPakFile::OpenFile time / zlib uncompress time (goal at most 0.6 for all)\n");
    for (long iKind : {(long)kAll, (long)kText, (long)kMesh, (long)kMedia})
    {
        // Rebuilds the suffix that Arg gave the names; both must change together.
        const std::string sArg = "/" + std::to_string(iKind);
        const double f = oReporter.Ratio("BM_PakOpenFile" + sArg, "BM_ZlibUncompress" + sArg);
        // A negative ratio prints no row.
        if (f >= 0) printf("  %-6s %.3f\n", aKindNames[iKind], f);
    }
    benchmark::Shutdown();
    return 0;
}
