// Fourier transforms: the spectrum of PCM blocks against a naive DFT and the
// worked figures, the sample reader's layouts and its bounds, the 2-D inverse
// against a naive inverse DFT, forward then inverse, and normalisation.
#include "EngineCore/LowLevel/Core/FFTransform.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::MathRandom;

namespace
{
// Double precision throughout the reference side, so the tolerances below measure the float
// transform and not the expected values.
const double kTwoPi = 6.283185307179586476925;

// Writes each sample as two bytes, low byte first, in two's complement: -700 is 0xFD44 and becomes
// 0x44, 0xFD. Values must fit in 16 bits, because the higher bits are dropped.
std::vector<uint8> Pcm16(const std::vector<int>& aSamples)
{
    std::vector<uint8> a;
    for (int s : aSamples)
    {
        a.push_back((uint8)(s & 0xFF));
        a.push_back((uint8)((s >> 8) & 0xFF));
    }
    return a;
}

// The iterator only points into aBytes, so the vector must outlive it and must not grow meanwhile;
// a named vector is passed for that reason. The length is in bytes, not samples: 1024 samples of
// two bytes give 2048.
FFTSampleIter Iter(const std::vector<uint8>& aBytes, uint32 iBytesPerSample, bool bStereo = false,
                   int32 iChannel = 0)
{
    FFTSampleIter o;
    o.iChannel = iChannel;
    o.pData = aBytes.data();
    o.iLength = (uint32)aBytes.size();
    o.iBytesPerSample = iBytesPerSample;
    o.bStereo = bStereo;
    o.iPosition = 0;
    return o;
}

// Unscaled forward sum of x[n] e^(-2 pi i k n / N), the reference for the real and imaginary
// arrays. The product k * n is reduced modulo N first, which leaves the factor unchanged but keeps
// the angle within one turn: for N = 1024 and k = n = 1023 it is 1 instead of 1046529.
std::vector<std::complex<double>> NaiveDft(const std::vector<int>& x)
{
    const size_t N = x.size();
    std::vector<std::complex<double>> X(N);
    for (size_t k = 0; k < N; k++)
        for (size_t n = 0; n < N; n++)
            X[k] += (double)x[n] * std::polar(1.0, -kTwoPi * (double)(k * n % N) / N);
    return X;
}

// A whole fBin fits a whole number of cycles into the block, so the tone falls into one bin
// without leaking into its neighbours. Rounding to integers adds an error of up to half a unit per
// sample, which is why the other bins are only required to be small, not zero. A phase of a
// quarter turn makes the sine a cosine.
std::vector<int> Tone(int N, double fBin, double fAmplitude, double fPhase = 0.0)
{
    std::vector<int> a(N);
    for (int i = 0; i < N; i++)
        a[i] = (int)std::lround(fAmplitude * std::sin(kTwoPi * fBin * i / N + fPhase));
    return a;
}
} // namespace

TEST(FFTransform, TablesHoldTheFirstQuarterTurn)
{
    FFTransform oTransform;
    const float* pCos = FFTransform::GetCosineTable();
    const float* pSin = FFTransform::GetSineTable();
    EXPECT_EQ(pCos[0], 1.0f);
    EXPECT_EQ(pSin[0], 0.0f);
    for (uint32 k = 0; k < FFTransform::kTableSize; k += 97)
    {
        EXPECT_NEAR(pCos[k], std::cos(kTwoPi * k / 8192), 1e-6) << k;
        EXPECT_NEAR(pSin[k], std::sin(kTwoPi * k / 8192), 1e-6) << k;
    }
    // The last checked entry is one step short of the quarter turn: cos(2 pi / 8192) is about 1 -
    // 2.9e-7, within the tolerance of 1.
    EXPECT_NEAR(pSin[2047], 1.0, 1e-6);
}

TEST(FFTransform, SineAndConstantFigures)
{
    FFTransform oTransform;
    ASSERT_TRUE(oTransform.Init(11025, 2048));
    // A pure sine at bin 64 peaks there with its amplitude, and nowhere else.
    const std::vector<uint8> aSine = Pcm16(Tone(1024, 64, 12000.0, 0.3));
    FFTSampleIter oIter = Iter(aSine, 2);
    ASSERT_TRUE(oTransform.fftTransformMag(oIter, false));
    EXPECT_EQ(oTransform.GetCount(), 1024u);
    EXPECT_EQ(oIter.iPosition, 2048u);
    // This pointer is read again after each later transform, so the test also relies on the output
    // staying at the same address between calls.
    const float* pOut = oTransform.GetOutput();
    // Magnitudes are given a relative margin, here 36, while the real parts further down are held
    // to half a unit.
    EXPECT_NEAR(pOut[64], 12000.0f, 12000.0f * 0.003f);
    for (int j = 0; j < 512; j++)
    {
        if (j == 64) continue;
        EXPECT_LT(pOut[j], 5.0f) << j;
    }

    // A constant block gives its value at bin 0.
    const std::vector<uint8> aConstant = Pcm16(std::vector<int>(256, -700));
    oIter = Iter(aConstant, 2);
    ASSERT_TRUE(oTransform.fftTransformMag(oIter, false));
    // The magnitude loses the sign of -700. Bin 0 is the sum divided by N, 256 * 700 / 256,
    // without the factor 2 of the other bins.
    EXPECT_NEAR(pOut[0], 700.0f, 700.0f * 0.003f);
    for (int j = 1; j < 128; j++) EXPECT_LT(pOut[j], 1e-2f) << j;

    // Real parts: a cosine's amplitude at its bin; the samples stay in the
    // upper half of the output.
    const std::vector<int> aCosine = Tone(512, 32, 9000.0, kTwoPi / 4);
    const std::vector<uint8> aCosineBytes = Pcm16(aCosine);
    oIter = Iter(aCosineBytes, 2);
    ASSERT_TRUE(oTransform.fftTransformMag(oIter, true));
    // A cosine of amplitude A has the real part A * N / 2 at its bin, which the scale 2 / N turns
    // back into A. A sine without phase would show nothing here, as its spectrum is imaginary.
    EXPECT_NEAR(pOut[32], 9000.0f, 0.5f);
    EXPECT_NEAR(pOut[31], 0.0f, 0.5f);
    // Exact comparison works because a float holds every 16-bit integer exactly.
    for (int j = 256; j < 512; j++) EXPECT_EQ(pOut[j], (float)aCosine[j]) << j;
}

TEST(FFTransform, AgreesWithANaiveDft)
{
    MathRandom oRandom(17);
    FFTransform oTransform;
    ASSERT_TRUE(oTransform.Init(44100, 1024));
    // One transform object serves every size up to its capacity. N = 1 is the edge case: N / 2 is
    // 0, so the loops over the output are empty and only bin 0 is checked.
    for (int N : {1, 2, 4, 8, 64, 256, 1024})
    {
        std::vector<int> x(N);
        for (int& s : x) s = oRandom.Int(-32768, 32767);
        const std::vector<uint8> aBytes = Pcm16(x);
        const std::vector<std::complex<double>> X = NaiveDft(x);
        // Grows with the largest possible sum, 32768 * N: about 0.5 for N = 8 and 67 for N = 1024.
        // After the 2 / N scale of the output the margin is the same 0.13 for every size.
        const double fTolerance = 2e-6 * 32768.0 * N;

        FFTSampleIter oIter = Iter(aBytes, 2);
        ASSERT_TRUE(oTransform.fftTransformMag(oIter, true)) << N;
        for (int k = 0; k < N; k++)
        {
            EXPECT_NEAR(oTransform.GetReal()[k], X[k].real(), fTolerance) << N << " bin " << k;
            EXPECT_NEAR(oTransform.GetImaginary()[k], X[k].imag(), fTolerance) << N << " bin " << k;
        }
        // In this mode bin 0 is doubled like the others: a constant block of 5 gives 10 here, but
        // 5 as a magnitude.
        for (int j = 0; j < N / 2; j++)
            EXPECT_NEAR(oTransform.GetOutput()[j], 2.0 * X[j].real() / N, 2.0 * fTolerance / N)
                << N << " " << j;

        // A fresh iterator is needed, since a successful call moves iPosition to the end of the
        // data and a block is accepted only from the start.
        oIter = Iter(aBytes, 2);
        ASSERT_TRUE(oTransform.fftTransformMag(oIter, false)) << N;
        // Bins 1 to N / 2 - 1 share their amplitude with a mirror bin at N - j, hence their factor
        // 2. Bin 0 has no mirror.
        const double fScale0 = 1.0 / N;
        EXPECT_NEAR(oTransform.GetOutput()[0], std::abs(X[0]) * fScale0,
                    0.002 * std::abs(X[0]) * fScale0 + 1e-3);
        for (int j = 1; j < N / 2; j++)
        {
            const double fExpected = 2.0 * std::abs(X[j]) / N;
            EXPECT_NEAR(oTransform.GetOutput()[j], fExpected, 0.002 * fExpected + 1e-3) << N << " " << j;
        }
    }
}

TEST(FFTransform, SampleLayouts)
{
    FFTransform oTransform;
    ASSERT_TRUE(oTransform.Init(8000, 64));
    const float* pOut = oTransform.GetOutput();

    // Interleaved pairs: a tone on the left, a constant on the right.
    const std::vector<int> aLeft = Tone(64, 4, 5000.0);
    std::vector<int> aPairs;
    for (int s : aLeft)
    {
        aPairs.push_back(s);
        aPairs.push_back(300);
    }
    const std::vector<uint8> aStereo = Pcm16(aPairs);
    FFTSampleIter oIter = Iter(aStereo, 2, true, 0);
    ASSERT_TRUE(oTransform.fftTransformMag(oIter, false));
    EXPECT_EQ(oTransform.GetCount(), 64u);
    // 64 pairs of two 2-byte samples: the position moves over both channels, though only one was
    // transformed.
    EXPECT_EQ(oIter.iPosition, 256u);
    EXPECT_NEAR(pOut[4], 5000.0f, 20.0f);
    EXPECT_LT(pOut[0], 1.0f);
    oIter = Iter(aStereo, 2, true, 1);
    ASSERT_TRUE(oTransform.fftTransformMag(oIter, false));
    EXPECT_NEAR(pOut[0], 300.0f, 1.0f);
    EXPECT_LT(pOut[4], 1.0f);

    // Signed 8-bit samples.
    std::vector<uint8> aBytes;
    // Going through int8 stores -100 as the byte 156, so reading the data as unsigned would fail
    // the checks below.
    for (int i = 0; i < 32; i++) aBytes.push_back((uint8)(int8)(i % 2 ? -100 : 100));
    oIter = Iter(aBytes, 1);
    ASSERT_TRUE(oTransform.fftTransformMag(oIter, true));
    EXPECT_EQ(oTransform.GetCount(), 32u);
    EXPECT_EQ(oIter.iPosition, 32u);
    // Index 16 is not bin 16, where this alternating signal has its peak: from N / 2 on the output
    // holds the samples, and sample 16 is even, so 100.
    EXPECT_EQ(pOut[16], 100.0f); // the samples above N / 2
    EXPECT_EQ(pOut[17], -100.0f);
    EXPECT_NEAR(pOut[0], 0.0f, 1e-3f);

    // Other sample widths read every sample as -1 without touching the data.
    oIter = Iter(aBytes, 4);
    ASSERT_TRUE(oTransform.fftTransformMag(oIter, false));
    // 32 bytes at a width of 4 are 8 samples; a constant -1 then has the magnitude 1 at bin 0.
    EXPECT_EQ(oTransform.GetCount(), 8u);
    EXPECT_NEAR(pOut[0], 1.0f, 0.003f);
}

TEST(FFTransform, RefusedBlocksLeaveTheOutputAlone)
{
    FFTransform oTransform;
    std::vector<uint8> aBytes = Pcm16(Tone(128, 3, 1000.0));
    FFTSampleIter oIter = Iter(aBytes, 2);
    EXPECT_FALSE(oTransform.fftTransformMag(oIter, false)); // not initialised

    ASSERT_TRUE(oTransform.Init(8000, 64));
    const std::vector<uint8> aFive = Pcm16(std::vector<int>(64, 5));
    oIter = Iter(aFive, 2);
    ASSERT_TRUE(oTransform.fftTransformMag(oIter, false));
    // A known result in all 64 entries, so that a refused block writing any part of the output
    // shows up below.
    const std::vector<float> aBefore(oTransform.GetOutput(), oTransform.GetOutput() + 64);

    const std::vector<uint8> aShort(aBytes.begin(), aBytes.begin() + 2 * 64);
    // 48 samples are under the capacity of 64, so only the power-of-two rule can refuse them.
    const std::vector<uint8> aOdd(aBytes.begin(), aBytes.begin() + 2 * 48);
    struct Case
    {
        const char* pName;
        FFTSampleIter oIter;
    } aCases[] = {
        {"more samples than the capacity", Iter(aBytes, 2)},
        {"not a power of two", Iter(aOdd, 2)},
        {"no sample width", Iter(aBytes, 0)},
        // The count comes from the whole length: the second sample of a
        // pair, or a later start, would read past the data.
        {"second channel of mono data", Iter(aShort, 2, false, 1)},
        {"position past the start", Iter(aShort, 2)},
    };
    // The index is tied to the order of the table: a case inserted before the last one must change
    // it. The position counts bytes, so 2 skips one sample and the 64th read would begin at byte
    // 128, the end of the data.
    aCases[4].oIter.iPosition = 2;
    for (Case& k : aCases)
    {
        const uint32 iPosition = k.oIter.iPosition;
        EXPECT_FALSE(oTransform.fftTransformMag(k.oIter, true)) << k.pName;
        // A refused call must leave the iterator alone as well, so the caller can still use it.
        EXPECT_EQ(k.oIter.iPosition, iPosition) << k.pName;
        for (int j = 0; j < 64; j++) ASSERT_EQ(oTransform.GetOutput()[j], aBefore[j]) << k.pName;
    }
    FFTSampleIter oEmpty = Iter(aBytes, 2);
    oEmpty.pData = nullptr;
    EXPECT_FALSE(oTransform.fftTransformMag(oEmpty, true));
}

namespace
{
// Naive inverse: (-1)^(r + c + 1) Re sum src[u][v] e^(+2 pi i (u r + v c) / R).
double NaiveInverse(const std::vector<Vector2>& aSource, int R, int r, int c)
{
    std::complex<double> fSum;
    for (int u = 0; u < R; u++)
        for (int v = 0; v < R; v++)
            fSum += std::complex<double>(aSource[u * R + v].x, aSource[u * R + v].y) *
                    std::polar(1.0, kTwoPi * (double)((u * r + v * c) % R) / R);
    return ((r + c) % 2 == 0 ? -1.0 : 1.0) * fSum.real();
}
} // namespace

TEST(IFFTransform, AgreesWithANaiveInverseDft)
{
    MathRandom oRandom(41);
    // The naive sum costs R^4 terms per grid, 65536 for R = 16 but 16.7 million for 64, so the
    // larger size is checked with an impulse instead.
    for (int R : {1, 2, 4, 8, 16})
    {
        std::vector<Vector2> aSource(R * R);
        for (Vector2& v : aSource) v = Vector2(oRandom.Uniform(-1, 1), oRandom.Uniform(-1, 1));
        IFFTransform oTransform;
        ASSERT_TRUE(oTransform.Initialize(R));
        ASSERT_TRUE(oTransform.SetSource(aSource.data()));
        ASSERT_TRUE(oTransform.Execute());
        for (int r = 0; r < R; r++)
            for (int c = 0; c < R; c++)
                EXPECT_NEAR(oTransform.GetValue(r, c), NaiveInverse(aSource, R, r, c), 1e-5 * R * R)
                    << R << ": " << r << ", " << c;
    }

    // A single 1 at (0, 0): -1 where row + column is even, else 1.
    std::vector<Vector2> aImpulse(64 * 64);
    aImpulse[0] = Vector2(1, 0);
    IFFTransform oTransform;
    ASSERT_TRUE(oTransform.Initialize(64));
    ASSERT_TRUE(oTransform.SetSource(aImpulse.data()));
    ASSERT_TRUE(oTransform.Execute());
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++) ASSERT_EQ(oTransform.GetValue(r, c), (r + c) % 2 == 0 ? -1.0f : 1.0f);
}

// The spectrum of a PCM block, placed in the first row of a grid, comes back
// from the inverse as N times the block in every row (with the alternating
// sign of the result).
TEST(IFFTransform, ForwardThenInverseGivesBackTheInput)
{
    MathRandom oRandom(8);
    for (int N : {8, 256, 1024})
    {
        std::vector<int> x(N);
        for (int& s : x) s = oRandom.Int(-32768, 32767);
        const std::vector<uint8> aBytes = Pcm16(x);
        FFTransform oForward;
        ASSERT_TRUE(oForward.Init(22050, N));
        FFTSampleIter oIter = Iter(aBytes, 2);
        ASSERT_TRUE(oForward.fftTransformMag(oIter, false));

        std::vector<Vector2> aGrid(N * N);
        // Filling only row 0 means u = 0 in the inverse sum, so the result does not depend on the
        // row. The other rows must be zero for this.
        for (int k = 0; k < N; k++) aGrid[k] = Vector2(oForward.GetReal()[k], oForward.GetImaginary()[k]);
        IFFTransform oInverse;
        ASSERT_TRUE(oInverse.Initialize(N));
        ASSERT_TRUE(oInverse.SetSource(aGrid.data()));
        ASSERT_TRUE(oInverse.Execute());
        double fWorst = 0.0;
        // The odd step visits rows of both parities, so both signs are covered without reading the
        // whole grid: 7 rows for N = 256, 28 for 1024.
        for (int r = 0; r < N; r += (N > 8 ? 37 : 1))
        {
            for (int c = 0; c < N; c++)
            {
                const double fBack = ((r + c) % 2 == 0 ? -1.0 : 1.0) * oInverse.GetValue(r, c) / N;
                fWorst = std::fmax(fWorst, std::fabs(fBack - x[c]));
            }
        }
        // Well under half a unit, so rounding would give back the exact samples.
        EXPECT_LT(fWorst, 0.05) << N;
    }
}

TEST(IFFTransform, InitializationAndRefusals)
{
    IFFTransform oTransform;
    EXPECT_EQ(oTransform.GetFFTResolution(), -1);
    EXPECT_EQ(oTransform.GetMaximalValue(), -1.0f);
    EXPECT_FALSE(oTransform.Execute());
    EXPECT_FALSE(oTransform.Normalize(0.0f));
    EXPECT_EQ(oTransform.GetValue(0, 0), 0.0f);
    for (int32 R : {48, 0, -4, 3, 65537})
    {
        EXPECT_FALSE(oTransform.Initialize(R)) << R;
        EXPECT_EQ(oTransform.GetFFTResolution(), -1);
    }
    // Beyond what 32-bit array sizes can hold.
    EXPECT_FALSE(oTransform.Initialize(65536));
    // 65536 is a power of two, but its square is 2^32, one more than a 32-bit count can hold.
    EXPECT_EQ(oTransform.GetOutput(), nullptr);

    ASSERT_TRUE(oTransform.Initialize(64));
    EXPECT_EQ(oTransform.GetFFTResolution(), 64);
    EXPECT_EQ(Memory::GetArrayCount(oTransform.GetOutput()), 4096u);
    // Rows run from 0 to 63; an index outside answers 0 instead of reading past the output.
    EXPECT_EQ(oTransform.GetValue(64, 0), 0.0f);
    EXPECT_FALSE(oTransform.Execute()); // no source yet
    EXPECT_FALSE(oTransform.SetSource(nullptr));
    ASSERT_TRUE(oTransform.Initialize(1));
    Vector2 oOne(2.5f, 1.0f);
    ASSERT_TRUE(oTransform.SetSource(&oOne));
    ASSERT_TRUE(oTransform.Execute());
    // With R = 1 the sum is the single source value; the sign at (0, 0) is negative and the
    // imaginary part is dropped.
    EXPECT_EQ(oTransform.GetValue(0, 0), -2.5f);
}

TEST(IFFTransform, NormalizeFigures)
{
    IFFTransform oTransform;
    ASSERT_TRUE(oTransform.Initialize(2));
    // For R = 2 the result is out[r][c] = -(-1)^(r+c) S[r][c] with
    // S[r][c] = s00 + (-1)^c s01 + (-1)^r s10 + (-1)^(r+c) s11: the source
    // below gives out = [-3, 0; 2, 1] from S = [3, 0; 2, -1].
    std::vector<Vector2> aSource(4);
    const double S00 = 3, S01 = 0, S10 = 2, S11 = -1;
    // Solves the four sums for the source, giving 1, 1.5, 0.5 and 0. Check: 1 + 1.5 + 0.5 + 0 = 3
    // = S00.
    aSource[0].x = (float)((S00 + S01 + S10 + S11) / 4);
    aSource[1].x = (float)((S00 - S01 + S10 - S11) / 4);
    aSource[2].x = (float)((S00 + S01 - S10 - S11) / 4);
    aSource[3].x = (float)((S00 - S01 - S10 + S11) / 4);
    ASSERT_TRUE(oTransform.SetSource(aSource.data()));
    ASSERT_TRUE(oTransform.Execute());
    ASSERT_NEAR(oTransform.GetValue(0, 0), -3.0f, 1e-6f);
    ASSERT_NEAR(oTransform.GetValue(0, 1), 0.0f, 1e-6f);
    ASSERT_NEAR(oTransform.GetValue(1, 0), 2.0f, 1e-6f);
    ASSERT_NEAR(oTransform.GetValue(1, 1), 1.0f, 1e-6f);

    // Zero asks for the peak to be found: the largest absolute value, 3 from the -3. Each value
    // then becomes (v + 3) / 6, so 2 gives 5 / 6 and 0 lands on one half.
    ASSERT_TRUE(oTransform.Normalize(0.0f));
    EXPECT_EQ(oTransform.GetMaximalValue(), 3.0f);
    EXPECT_NEAR(oTransform.GetValue(0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(oTransform.GetValue(0, 1), 0.5f, 1e-6f);
    EXPECT_NEAR(oTransform.GetValue(1, 0), 5.0f / 6.0f, 1e-6f);
    EXPECT_NEAR(oTransform.GetValue(1, 1), 4.0f / 6.0f, 1e-6f);

    // A later, quieter output keeps the largest peak seen.
    aSource[0].x = 0.0f; // sums [0, 1; -1, 0] -> out [0, 1; -1, 0]
    aSource[1].x = -0.5f;
    aSource[2].x = 0.5f;
    aSource[3].x = 0.0f;
    // The source is not set again after the edit: Execute reads the caller's array anew, so that
    // array must stay alive between the calls.
    ASSERT_TRUE(oTransform.Execute());
    ASSERT_TRUE(oTransform.Normalize(0.0f));
    EXPECT_EQ(oTransform.GetMaximalValue(), 3.0f);
    EXPECT_NEAR(oTransform.GetValue(0, 1), (1.0f + 3.0f) / 6.0f, 1e-6f);

    // An explicit peak is used as given, and the result clamped.
    ASSERT_TRUE(oTransform.Execute());
    // Normalize rewrites the output in place, hence the Execute before it to bring back the raw
    // values. With the peak 0.5 the mapping is (v + 0.5) / 1: 1 gives 1.5, clamped to 1, and -1
    // gives -0.5, clamped to 0.
    ASSERT_TRUE(oTransform.Normalize(0.5f));
    EXPECT_EQ(oTransform.GetValue(0, 1), 1.0f);
    EXPECT_EQ(oTransform.GetValue(1, 0), 0.0f);
    EXPECT_EQ(oTransform.GetValue(0, 0), 0.5f);
}
