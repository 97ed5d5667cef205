// FFTransform (1,024 16-bit samples into a spectrum) and IFFTransform (2-D
// inverse over a square grid) against FFTW in single precision, in one run;
// the ratio of their times is printed at the end (ours / FFTW, lower is
// better). Each side does the same whole job: read the PCM samples, transform,
// scale the spectrum (magnitudes or real parts).
#include "EngineCore/LowLevel/Core/FFTransform.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#if QEL_HAVE_FFTW3F
#include <fftw3.h>
#endif

using namespace Torvane::EngineCore;

namespace
{
// Both sides' sizes follow from this count: 2,048 bytes of PCM, and 513 complex bins from FFTW's
// real transform.
const uint32 kPoints = 1024;

// A chord of three tones and a little noise, as 16-bit little-endian PCM.
const std::vector<uint8>& Pcm()
{
    // Built by the lambda on the first call and kept until the program ends, so pointers from
    // data() stay valid in iterators and timed loops.
    static std::vector<uint8> a = []
    {
        std::vector<uint8> v;
        // A fixed seed: the noise, and so the input, is the same in every run.
        uint32 s = 12345;
        for (uint32 i = 0; i < kPoints; i++)
        {
            s = s * 1103515245u + 12345u;
            const double t = (double)i / kPoints;
            // Each tone makes a whole number of cycles in the block (64, 101 and 250), so it falls
            // on one bin instead of spreading over its neighbours. The noise spans -512 to 511,
            // which keeps the sum within 17,512 of zero and the cast to 16 bits in range.
            const double f = 9000 * std::sin(6.2831853 * 64 * t) + 5000 * std::sin(6.2831853 * 101 * t) +
                             3000 * std::sin(6.2831853 * 250 * t) + (double)((s >> 16) & 1023) - 512;
            const int16 iSample = (int16)std::lround(f);
            v.push_back((uint8)(iSample & 0xFF));
            v.push_back((uint8)((iSample >> 8) & 0xFF));
        }
        return v;
    }();
    return a;
}

// A repeatable R x R grid of complex values, each part in [-0.5, 0.5). Both inverse benchmarks
// read the same grid, so their inputs are equal.
const std::vector<Vector2>& Spectrum(uint32 R)
{
    // Adding a size to a std::map moves no other entry: references to the 64 grid outlive the
    // making of the 128 one.
    static std::map<uint32, std::vector<Vector2>> aGrids;
    std::vector<Vector2>& a = aGrids[R];
    if (a.empty())
    {
        uint32 s = 777;
        for (uint32 i = 0; i < R * R; i++)
        {
            s = s * 1103515245u + 12345u;
            const float x = (float)((s >> 8) & 0xFFFF) / 65536.0f - 0.5f;
            s = s * 1103515245u + 12345u;
            const float y = (float)((s >> 8) & 0xFFFF) / 65536.0f - 0.5f;
            a.push_back(Vector2(x, y));
        }
    }
    return a;
}

FFTSampleIter PcmIter()
{
    FFTSampleIter o;
    o.iChannel = 0;
    o.pData = Pcm().data();
    // The length is in bytes, not samples: 2,048 for 1,024 samples.
    o.iLength = (uint32)Pcm().size();
    o.iBytesPerSample = 2;
    o.bStereo = false;
    o.iPosition = 0;
    return o;
}

void BM_FFTransform(benchmark::State& oState)
{
    const bool bRealParts = oState.range(0) != 0;
    FFTransform oTransform;
    oTransform.Init(11025, 2048);
    for (auto _ : oState)
    {
        // A new iterator each time starts at position 0, whatever the previous transform left in
        // the old one.
        FFTSampleIter oIter = PcmIter();
        benchmark::DoNotOptimize(oTransform.fftTransformMag(oIter, bRealParts));
        benchmark::DoNotOptimize(oTransform.GetOutput()[64]);
    }
}

void BM_IFFTransform(benchmark::State& oState)
{
    const uint32 R = (uint32)oState.range(0);
    IFFTransform oTransform;
    oTransform.Initialize((int32)R);
    // The source is set once, outside the timing, and read again by each Execute. It is the cached
    // grid itself, not a copy, so a write through this pointer would also change FFTW's input.
    oTransform.SetSource(const_cast<Vector2*>(Spectrum(R).data()));
    for (auto _ : oState)
    {
        benchmark::DoNotOptimize(oTransform.Execute());
        benchmark::DoNotOptimize(oTransform.GetValue(1, 1));
    }
}

#if QEL_HAVE_FFTW3F
// Real-input transform, the best FFTW offers for PCM.
void BM_FftwReal(benchmark::State& oState)
{
    const bool bRealParts = oState.range(0) != 0;
    float* pIn = fftwf_alloc_real(kPoints);
    // A real input gives a spectrum whose upper half mirrors the lower, so FFTW stores only N/2 +
    // 1 bins. The loops below use the first 512.
    fftwf_complex* pOut = fftwf_alloc_complex(kPoints / 2 + 1);
    // FFTW_MEASURE overwrites both arrays while planning, so the input can only be filled
    // afterwards. Planning stays out of the timed loop.
    fftwf_plan oPlan = fftwf_plan_dft_r2c_1d((int)kPoints, pIn, pOut, FFTW_MEASURE);
    std::vector<float> aSpectrum(kPoints);
    const uint8* p = Pcm().data();
    for (auto _ : oState)
    {
        // The cast through int16 restores the sign: bytes FE FF give 0xFFFE, which is -2.
        for (uint32 i = 0; i < kPoints; i++) pIn[i] = (float)(int16)(uint16)(p[2 * i] | (p[2 * i + 1] << 8));
        fftwf_execute(oPlan);
        // A real tone of amplitude A splits between a bin and its mirror, A * N / 2 in each.
        // Scaling by 2 / N gives A back: 9000 * 512 * 2 / 1024 = 9000.
        const float fScale = 2.0f / kPoints;
        if (bRealParts)
        {
            for (uint32 j = 0; j < kPoints / 2; j++) aSpectrum[j] = pOut[j][0] * fScale;
        }
        else
        {
            // Bin 0 has no mirror, so its magnitude is divided by N alone.
            aSpectrum[0] = std::sqrt(pOut[0][0] * pOut[0][0] + pOut[0][1] * pOut[0][1]) / kPoints;
            for (uint32 j = 1; j < kPoints / 2; j++)
                aSpectrum[j] = std::sqrt(pOut[j][0] * pOut[j][0] + pOut[j][1] * pOut[j][1]) * fScale;
        }
        benchmark::DoNotOptimize(aSpectrum[64]);
    }
    fftwf_destroy_plan(oPlan);
    fftwf_free(pIn);
    fftwf_free(pOut);
}

void BM_FftwInverse2D(benchmark::State& oState)
{
    const uint32 R = (uint32)oState.range(0);
    fftwf_complex* pIn = fftwf_alloc_complex(R * R);
    fftwf_complex* pOut = fftwf_alloc_complex(R * R);
    // As above, planned before the input is filled. FFTW's backward transform is unnormalised, and
    // no division by R * R follows.
    fftwf_plan oPlan = fftwf_plan_dft_2d((int)R, (int)R, pIn, pOut, FFTW_BACKWARD, FFTW_MEASURE);
    std::vector<float> aHeights(R * R);
    const std::vector<Vector2>& aSource = Spectrum(R);
    for (auto _ : oState)
    {
        for (uint32 i = 0; i < R * R; i++)
        {
            pIn[i][0] = aSource[i].x;
            pIn[i][1] = aSource[i].y;
        }
        fftwf_execute(oPlan);
        // The same sign pattern as IFFTransform's result.
        for (uint32 r = 0; r < R; r++)
            for (uint32 c = 0; c < R; c++)
                aHeights[r * R + c] = ((r + c) & 1) ? pOut[r * R + c][0] : -pOut[r * R + c][0];
        // Row 1, column 1, the element the other side reads with GetValue(1, 1).
        benchmark::DoNotOptimize(aHeights[R + 1]);
    }
    fftwf_destroy_plan(oPlan);
    fftwf_free(pIn);
    fftwf_free(pOut);
}
#endif

// Registered in pairs so that both sides of a ratio run one after the other.
void RegisterPairs()
{
    for (int64_t iRealParts : {0, 1})
    {
        // The argument becomes the name's suffix, as in "BM_FFTransform/1"; PrintRatios looks the
        // figures up by these names.
        benchmark::RegisterBenchmark("BM_FFTransform", BM_FFTransform)->Arg(iRealParts);
#if QEL_HAVE_FFTW3F
        benchmark::RegisterBenchmark("BM_FftwReal", BM_FftwReal)->Arg(iRealParts);
#endif
    }
    for (int64_t R : {64, 128})
    {
        benchmark::RegisterBenchmark("BM_IFFTransform", BM_IFFTransform)->Arg(R);
#if QEL_HAVE_FFTW3F
        benchmark::RegisterBenchmark("BM_FftwInverse2D", BM_FftwInverse2D)->Arg(R);
#endif
    }
}

void PrintRatios(const FigureReporter& oReporter)
{
    const auto& a = oReporter.Figures();
    struct Pair
    {
        const char* pLabel;
        const char* pOurs;
        const char* pPeer;
    } aPairs[] = {
        {"1,024 points, magnitudes ", "BM_FFTransform/0", "BM_FftwReal/0"},
        {"1,024 points, real parts ", "BM_FFTransform/1", "BM_FftwReal/1"},
        {"64 x 64 inverse          ", "BM_IFFTransform/64", "BM_FftwInverse2D/64"},
        {"128 x 128 inverse        ", "BM_IFFTransform/128", "BM_FftwInverse2D/128"},
    };
    printf("\nFFTransform / IFFTransform time against FFTW (single precision, FFTW_MEASURE plans)\n");
    for (const Pair& p : aPairs)
    {
        const auto ours = a.find(p.pOurs);
        const auto peer = a.find(p.pPeer);
        // A benchmark that did not run, for instance because a command-line filter left it out,
        // has no figure and gets no line.
        if (ours == a.end()) continue;
        // This also keeps a zero time out of the division. Figures are taken as nanoseconds: 4,500
        // prints as 4.50 us.
        if (peer == a.end() || peer->second <= 0)
            printf("  %s ours %.2f us, FFTW not built in\n", p.pLabel, ours->second / 1000.0);
        else
            printf("  %s ours %.2f us, FFTW %.2f us, ratio %.2f\n", p.pLabel, ours->second / 1000.0,
                   peer->second / 1000.0, ours->second / peer->second);
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Warm the data, the tables and the processor before the first timed run.
    FFTransform oWarm;
    oWarm.Init(11025, 2048);
    for (int i = 0; i < 2000; i++)
    {
        FFTSampleIter oIter = PcmIter();
        oWarm.fftTransformMag(oIter, false);
    }
    Spectrum(64);
    Spectrum(128);
    RegisterPairs();
    // Takes the library's own flags out of argv, such as the filter that selects among the
    // registered pairs.
    benchmark::Initialize(&argc, argv);
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    // The reporter has its figures only once the run is over.
    PrintRatios(oReporter);
    benchmark::Shutdown();
    return 0;
}
