// Texture loads from file bytes to an uploaded texture (GFXTexture's TGA and
// JPEG loaders: decode, layout, software mip chain, upload) against the plain
// reads of the same bytes in the same run: a TGA read that swaps B, G, R into
// R, G, B rows, and a libjpeg decode into R, G, B rows. The ratios are
// printed at the end. Also times GFXPixelMap's box filter with a radius of
// 65,535 on a 7 x 5 map, which takes the box that just covers the map (goal:
// under 5 s). The device runs on a surfaceless EGL context (Mesa).
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "FigureReporter.h"
#include "OffscreenBench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kSide = 512;
std::vector<uint8> aTGA, aJPG;

// A picture with detail in every channel, bottom row first.
std::vector<uint8> Picture()
{
    std::vector<uint8> a(kSide * kSide * 3);
    for (uint32 y = 0; y < kSide; y++)
        for (uint32 x = 0; x < kSide; x++)
        {
            uint8* p = &a[(y * kSide + x) * 3];
            p[0] = (uint8)(x ^ y);
            p[1] = (uint8)(x * 255 / kSide);
            p[2] = (uint8)((x / 32 + y / 32) % 2 ? 200 : 40);
        }
    return a;
}

bool MakeFiles()
{
    const std::vector<uint8> aPixels = Picture();
    aTGA.resize(ImageUtils::GetCompressTGAMaxSize(kSide, kSide, 3));
    uint32 n = (uint32)aTGA.size();
    if (!ImageUtils::CompressTGA(kSide, kSide, 3, aPixels.data(), aTGA.data(), n, false, false)) return false;
    aTGA.resize(n);
    aJPG.resize(kSide * kSide * 3);
    n = (uint32)aJPG.size();
    if (!ImageUtils::CompressJPG(kSide, kSide, 3, aPixels.data(), aJPG.data(), n, 90)) return false;
    aJPG.resize(n);
    return true;
}

// The plain TGA read: header fields, then every B, G, R pixel into R, G, B.
bool PlainTGARead(const std::vector<uint8>& a, std::vector<uint8>& aOut)
{
    if (a.size() < 18 || a[2] != 2 || a[16] != 24) return false;
    const uint32 w = a[12] | (a[13] << 8), h = a[14] | (a[15] << 8);
    const uint8* p = a.data() + 18 + a[0];
    if ((size_t)(p - a.data()) + (size_t)w * h * 3 > a.size()) return false;
    aOut.resize((size_t)w * h * 3);
    uint8* d = aOut.data();
    for (size_t i = 0, n = (size_t)w * h; i < n; i++, p += 3, d += 3)
    {
        d[0] = p[2];
        d[1] = p[1];
        d[2] = p[0];
    }
    return true;
}

// The plain libjpeg decode into R, G, B rows.
bool LibjpegDecode(const std::vector<uint8>& a, std::vector<uint8>& aOut)
{
    jpeg_decompress_struct oInfo;
    jpeg_error_mgr oErrors;
    oInfo.err = jpeg_std_error(&oErrors);
    jpeg_create_decompress(&oInfo);
    jpeg_mem_src(&oInfo, a.data(), (unsigned long)a.size());
    jpeg_read_header(&oInfo, TRUE);
    oInfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&oInfo);
    const size_t iRow = (size_t)oInfo.output_width * 3;
    aOut.resize(iRow * oInfo.output_height);
    while (oInfo.output_scanline < oInfo.output_height)
    {
        JSAMPROW pRow = aOut.data() + iRow * oInfo.output_scanline;
        jpeg_read_scanlines(&oInfo, &pRow, 1);
    }
    jpeg_finish_decompress(&oInfo);
    jpeg_destroy_decompress(&oInfo);
    return true;
}

void BM_TextureLoadTGA(benchmark::State& oState)
{
    GFXTexture* p = nullptr;
    GFXTexture::CreateEmpty(&p);
    for (auto _ : oState)
    {
        if (!p->CreateFromMemoryTGA(aTGA.data(), (uint32)aTGA.size(), "bench.tga")) oState.SkipWithError("load");
        p->Destroy();
    }
    p->Release();
    oState.SetBytesProcessed((int64_t)oState.iterations() * aTGA.size());
}

void BM_PlainTGARead(benchmark::State& oState)
{
    std::vector<uint8> aOut;
    for (auto _ : oState)
    {
        benchmark::DoNotOptimize(PlainTGARead(aTGA, aOut));
        benchmark::ClobberMemory();
    }
    oState.SetBytesProcessed((int64_t)oState.iterations() * aTGA.size());
}

void BM_TextureLoadJPG(benchmark::State& oState)
{
    GFXTexture* p = nullptr;
    GFXTexture::CreateEmpty(&p);
    for (auto _ : oState)
    {
        if (!p->CreateFromMemoryJPG(aJPG.data(), (uint32)aJPG.size())) oState.SkipWithError("load");
        p->Destroy();
    }
    p->Release();
    oState.SetBytesProcessed((int64_t)oState.iterations() * aJPG.size());
}

void BM_LibjpegDecode(benchmark::State& oState)
{
    std::vector<uint8> aOut;
    for (auto _ : oState)
    {
        benchmark::DoNotOptimize(LibjpegDecode(aJPG, aOut));
        benchmark::ClobberMemory();
    }
    oState.SetBytesProcessed((int64_t)oState.iterations() * aJPG.size());
}

// A box far wider than a small map, as a script may ask for.
const uint16 kBoxMapWidth = 7, kBoxMapHeight = 5, kBoxRadius = 65535;

void BM_PixelMapBoxWiderThanTheMap(benchmark::State& oState)
{
    GFXPixelMap* p = nullptr;
    if (!GFXPixelMap::Create(&p) || !p->Resize(kBoxMapWidth, kBoxMapHeight) || !p->Lock())
    {
        oState.SkipWithError("no pixel map");
        if (p) p->Release();
        return;
    }
    for (uint16 y = 0; y < kBoxMapHeight; y++)
        for (uint16 x = 0; x < kBoxMapWidth; x++)
            p->SetPixel(x, y,
                        GFXColor::FromBytes((uint8)(x * 37 + y * 11), (uint8)(255 - x * y * 9),
                                            (uint8)(y * 50), 255));
    for (auto _ : oState)
    {
        p->ApplyFilterBox(kBoxRadius);
        benchmark::ClobberMemory();
    }
    p->Unlock();
    p->Release();
}

} // namespace

int main(int argc, char** argv)
{
    if (!MakeFiles())
    {
        fprintf(stderr, "bench_texture: the test images could not be made\n");
        return 1;
    }
    Kernel* pKernel = Kernel::GetInstance();
    GFXDevice* pDevice = QelBench::StartEngine("bench_texture");
    if (!pDevice) return 1;
    // Warm every path (fresh memory is slow to touch the first time).
    {
        std::vector<uint8> a;
        GFXTexture* p = nullptr;
        GFXTexture::CreateEmpty(&p);
        for (int i = 0; i < 3; i++)
        {
            PlainTGARead(aTGA, a);
            LibjpegDecode(aJPG, a);
            if (!p->CreateFromMemoryTGA(aTGA.data(), (uint32)aTGA.size(), "bench.tga") ||
                !p->CreateFromMemoryJPG(aJPG.data(), (uint32)aJPG.size()))
            {
                fprintf(stderr, "bench_texture: the texture loads fail\n");
                return 1;
            }
            p->Destroy();
        }
        p->Release();
    }
    benchmark::RegisterBenchmark("BM_TextureLoadTGA", BM_TextureLoadTGA)->Repetitions(5);
    benchmark::RegisterBenchmark("BM_PlainTGARead", BM_PlainTGARead)->Repetitions(5);
    benchmark::RegisterBenchmark("BM_TextureLoadJPG", BM_TextureLoadJPG)->Repetitions(5);
    benchmark::RegisterBenchmark("BM_LibjpegDecode", BM_LibjpegDecode)->Repetitions(5);
    benchmark::RegisterBenchmark("BM_PixelMapBoxWiderThanTheMap", BM_PixelMapBoxWiderThanTheMap)
        ->Repetitions(5);
    benchmark::Initialize(&argc, argv);
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\n%u x %u RGB: texture load (decode, mip chain, upload) time / plain decode time\n", kSide, kSide);
    printf("  TGA (%zu bytes) vs plain TGA read:  %.3f\n", aTGA.size(),
           oReporter.Ratio("BM_TextureLoadTGA", "BM_PlainTGARead"));
    printf("  JPEG (%zu bytes) vs libjpeg decode: %.3f\n", aJPG.size(),
           oReporter.Ratio("BM_TextureLoadJPG", "BM_LibjpegDecode"));
    printf("Box filter of radius %u on a %u x %u pixel map: %.2f us (goal: under 5 s)\n", kBoxRadius,
           kBoxMapWidth, kBoxMapHeight, oReporter.Figure("BM_PixelMapBoxWiderThanTheMap") / 1000.0);
    benchmark::Shutdown();
    pDevice->Shutdown();
    pKernel->Shutdown();
    return 0;
}
