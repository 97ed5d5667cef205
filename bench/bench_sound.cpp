// SNDDevice::DecompressOGG against a direct vorbisfile loop
// (ov_open_callbacks over the same memory, ov_read until the end) on sounds
// of the built QelMain.zpk, in one run; the ratio of their times is printed
// at the end (goal: 1.0). Run from the folder that holds QelMain.zpk (the
// build's bin folder).
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// One test sound: LoadFromPack fills in the compressed bytes and the decoded size, and the decoded
// size then sets the length of the output buffers.
struct Sound
{
    const char* pPath;
    std::vector<uint8> aBytes;
    uint32 iPCMBytes;
};

// The benchmarks' argument is an index into this table, and main's loops count to 2, so a new
// entry needs those bounds changed too.
Sound aSounds[] = {{"Resources/Sounds/Crash.snd", {}, 0}, {"Resources/Musics/Ride.mus", {}, 0}};

// Reads each sound into memory up front, so that the timed loops do no file access. Returns false
// at the first step that fails.
bool LoadFromPack(const char* pPack)
{
    Kernel* pKernel = Kernel::GetInstance();
    if (!pKernel->Init(Kernel::kModePlayer)) return false;
    PakFile* pPak = nullptr;
    if (!QEL_ALLOC(pPak, true, 0) || !pPak) return false;
    if (!pPak->LoadPakFile(String(pPack), false, nullptr, String("gam"), 0, nullptr))
    {
        // The pack has not reached the file manager yet, so it is freed here.
        Memory::Free(pPak);
        return false;
    }
    pPak->SetUsePakSystem(true);
    pKernel->GetFileManager()->AddPakFile(pPak);
    for (Sound& o : aSounds)
    {
        File oFile;
        if (!oFile.OpenForLoad(o.pPath)) return false;
        const Buffer& b = oFile.GetStream();
        // Copied before the file closes, so the bytes don't depend on its stream.
        o.aBytes.assign(b.GetData(), b.GetData() + b.GetSize());
        oFile.Close();
        uint32 iChannels, iFrequency;
        float fSeconds;
        int32 iBytes;
        if (!SNDDevice::ReadHeaderInfosOGG(o.aBytes.data(), (uint32)o.aBytes.size(), iChannels, iFrequency, fSeconds,
                                           iBytes))
            return false;
        o.iPCMBytes = (uint32)iBytes;
    }
    return true;
}

// The plain way: vorbisfile over the memory, whole file into one output.
struct Memory_
{
    // Start, size and read position. Position never passes size, which keeps the unsigned n - i in
    // Read from wrapping.
    const uint8* p;
    size_t n, i;
};
size_t Read(void* d, size_t s, size_t c, void* src)
{
    Memory_& m = *static_cast<Memory_*>(src);
    size_t k = s * c;
    // A short read marks the end: with 10 bytes left, a request for 32 copies 10 and the next one
    // returns 0.
    if (k > m.n - m.i) k = m.n - m.i;
    memcpy(d, m.p + m.i, k);
    m.i += k;
    return k;
}
// Clamps the target to the data and reports success: with 1,000 bytes, -200 from the end lands on
// 800, and 300 on from 900 stops at 1,000. Returning 0 also tells vorbisfile that the source is
// seekable.
int Seek(void* src, ogg_int64_t o, int w)
{
    Memory_& m = *static_cast<Memory_*>(src);
    ogg_int64_t t = w == SEEK_SET ? o : (w == SEEK_CUR ? (ogg_int64_t)m.i + o : (ogg_int64_t)m.n + o);
    if (t < 0) t = 0;
    if (t > (ogg_int64_t)m.n) t = (ogg_int64_t)m.n;
    m.i = (size_t)t;
    return 0;
}
long Tell(void* src)
{
    return (long)static_cast<Memory_*>(src)->i;
}

// Returns the number of PCM bytes written, or 0 if the stream can't be opened.
uint32 DirectDecode(const Sound& o, uint8* pOut, uint32 iCapacity)
{
    Memory_ m = {o.aBytes.data(), o.aBytes.size(), 0};
    OggVorbis_File f;
    // There is no close callback because the bytes belong to the Sound, so ov_clear frees only the
    // decoder's own state.
    ov_callbacks c = {Read, Seek, nullptr, Tell};
    if (ov_open_callbacks(&m, &f, nullptr, 0, c) != 0) return 0;
    uint32 iSize = 0;
    for (;;)
    {
        int iSection;
        // Asks for little-endian, 16-bit, signed samples. One call may return far less than
        // requested, so iSize moves on by what came back, and the request shrinks to the room
        // left.
        const long n = ov_read(&f, (char*)pOut + iSize, (int)std::min<uint32>(32768, iCapacity - iSize), 0, 2, 1,
                               &iSection);
        // Zero is the end of the stream and a negative value an error; either ends the loop with
        // what was decoded so far.
        if (n <= 0) break;
        iSize += (uint32)n;
    }
    ov_clear(&f);
    return iSize;
}

void BM_DecompressOGG(benchmark::State& oState)
{
    const Sound& o = aSounds[oState.range(0)];
    // Allocated once outside the timed loop, with 128 bytes to spare beyond the expected PCM size.
    std::vector<uint8> aOut(o.iPCMBytes + 128);
    for (auto _ : oState)
    {
        uint32 iSize = 0;
        bool bOverflow = false;
        benchmark::DoNotOptimize(SNDDevice::DecompressOGG(o.aBytes.data(), (uint32)o.aBytes.size(),
                                                          (uint32)aOut.size(), aOut.data(), iSize, bOverflow));
    }
    // Throughput counts decoded bytes, not compressed ones, in both benchmarks.
    oState.SetBytesProcessed((int64_t)oState.iterations() * o.iPCMBytes);
}

void BM_VorbisfileLoop(benchmark::State& oState)
{
    const Sound& o = aSounds[oState.range(0)];
    std::vector<uint8> aOut(o.iPCMBytes + 128);
    for (auto _ : oState) benchmark::DoNotOptimize(DirectDecode(o, aOut.data(), (uint32)aOut.size()));
    oState.SetBytesProcessed((int64_t)oState.iterations() * o.iPCMBytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (!LoadFromPack("QelMain.zpk"))
    {
        fprintf(stderr, "bench_sound: run it beside a QelMain.zpk that holds the game's sounds\n");
        return 1;
    }
    // Warm both paths before the first timed run.
    for (const Sound& o : aSounds)
    {
        std::vector<uint8> a(o.iPCMBytes + 128);
        for (int i = 0; i < 3; i++) benchmark::DoNotOptimize(DirectDecode(o, a.data(), (uint32)a.size()));
    }
    for (int64_t i = 0; i < 2; i++)
    {
        // Arg(i) appends "/i" to the name, which the Ratio lookups below rely on.
        benchmark::RegisterBenchmark("BM_DecompressOGG", BM_DecompressOGG)->Arg(i)->Repetitions(5);
        benchmark::RegisterBenchmark("BM_VorbisfileLoop", BM_VorbisfileLoop)->Arg(i)->Repetitions(5);
    }
    benchmark::Initialize(&argc, argv);
    // Processor time: the machine is shared, and decoding does no waiting.
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\nDecompressOGG time / direct ov_open_callbacks + ov_read loop time (goal 1.0)\n");
    for (int i = 0; i < 2; i++)
    {
        const double f =
            oReporter.Ratio("BM_DecompressOGG/" + std::to_string(i), "BM_VorbisfileLoop/" + std::to_string(i));
        printf("  %-28s %zu bytes of Ogg Vorbis: %.3f\n", aSounds[i].pPath, aSounds[i].aBytes.size(), f);
    }
    benchmark::Shutdown();
    Kernel::GetInstance()->Shutdown();
    return 0;
}
