// Listening to decoded music by measure: level, the pitch of its strongest
// partials against the tempered scale, where notes start (rises of band
// energies), the tempo by onset autocorrelation, and where the low band
// first sounds.
#pragma once

#include "EngineCore/External/ogg/OGGMemoryFile.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace QelTest
{

struct DecodedMusic
{
    std::vector<float> aSamples; // mono, -1 .. 1
    uint32_t iRate = 0;
    double Seconds() const { return iRate ? (double)aSamples.size() / iRate : 0.0; }
};

// Through the engine's own Ogg Vorbis reader; channels are averaged. Empty
// when the bytes do not decode.
inline DecodedMusic DecodeMusic(const std::string& sBytes)
{
    DecodedMusic o;
    Torvane::EngineCore::OGGMemoryFile oFile;
    if (!oFile.Open(sBytes.data(), (uint32_t)sBytes.size())) return o;
    const uint32_t iChannels = oFile.GetChannelCount();
    o.iRate = oFile.GetFrequency();
    std::vector<int16_t> aBlock(8192);
    for (;;)
    {
        const int32_t n = oFile.Read(aBlock.data(), (uint32_t)(aBlock.size() * sizeof(int16_t)));
        if (n <= 0) break;
        const size_t iFrames = (size_t)n / (2 * iChannels);
        for (size_t i = 0; i < iFrames; i++)
        {
            float f = 0.0f;
            for (uint32_t c = 0; c < iChannels; c++) f += aBlock[i * iChannels + c];
            o.aSamples.push_back(f / (32768.0f * iChannels));
        }
    }
    if (oFile.HasFailed()) o.aSamples.clear();
    oFile.Close();
    return o;
}

inline double RMS(const std::vector<float>& a, size_t iFrom, size_t iCount)
{
    double f = 0.0;
    const size_t iEnd = std::min(a.size(), iFrom + iCount);
    for (size_t i = iFrom; i < iEnd; i++) f += (double)a[i] * a[i];
    return iEnd > iFrom ? std::sqrt(f / (double)(iEnd - iFrom)) : 0.0;
}

// In place, radix 2; the size must be a power of two.
inline void FFT(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++)
    {
        size_t iBit = n >> 1;
        for (; j & iBit; iBit >>= 1) j ^= iBit;
        j ^= iBit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t iLength = 2; iLength <= n; iLength <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / (double)iLength);
        for (size_t i = 0; i < n; i += iLength)
        {
            std::complex<double> v(1.0);
            for (size_t k = 0; k < iLength / 2; k++)
            {
                const std::complex<double> x = a[i + k], y = a[i + k + iLength / 2] * v;
                a[i + k] = x + y;
                a[i + k + iLength / 2] = x - y;
                v *= w;
            }
        }
    }
}

// The frequencies of the strongest spectral peaks of a Hann-windowed stretch
// between two frequencies, strongest first, each refined by the parabola
// through its bin and its neighbours (in log magnitude).
inline std::vector<double> SpectralPeaks(const DecodedMusic& m, size_t iFrom, size_t iSize, double fLow,
                                         double fHigh, size_t iCount)
{
    std::vector<std::complex<double>> a(iSize);
    for (size_t i = 0; i < iSize; i++)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (double)iSize);
        a[i] = iFrom + i < m.aSamples.size() ? w * m.aSamples[iFrom + i] : 0.0;
    }
    FFT(a);
    std::vector<double> aLog(iSize / 2);
    for (size_t i = 0; i < iSize / 2; i++) aLog[i] = std::log(std::abs(a[i]) + 1e-12);
    std::vector<std::pair<double, double>> aPeaks; // log magnitude, Hz
    const double fBin = (double)m.iRate / (double)iSize;
    for (size_t i = 2; i + 2 < iSize / 2; i++)
    {
        const double f = i * fBin;
        if (f < fLow || f > fHigh) continue;
        if (aLog[i] <= aLog[i - 1] || aLog[i] < aLog[i + 1] || aLog[i] <= aLog[i - 2] ||
            aLog[i] < aLog[i + 2])
            continue;
        const double l = aLog[i - 1], c = aLog[i], r = aLog[i + 1];
        const double d = l - 2.0 * c + r;
        const double fOffset = d != 0.0 ? 0.5 * (l - r) / d : 0.0;
        aPeaks.push_back({c, (i + fOffset) * fBin});
    }
    std::sort(aPeaks.rbegin(), aPeaks.rend());
    std::vector<double> o;
    for (size_t i = 0; i < aPeaks.size() && i < iCount; i++) o.push_back(aPeaks[i].second);
    return o;
}

// Cents from the nearest note of the tempered scale on A4 = 440 Hz.
inline double CentsFromScale(double fHz)
{
    const double fNotes = 12.0 * std::log2(fHz / 440.0);
    return 100.0 * (fNotes - std::round(fNotes));
}

// Energy in four bands split by one-pole low passes at 150, 600 and 3000 Hz,
// smoothed over about 10 ms (enough to calm the ripple of low partials),
// taken every hop, on a log scale whose floor is a hundredth of the band's
// mean, so that what is quiet beside the rest does not count as change.
// Band 0 is the low band (kick and bass).
struct BandEnvelopes
{
    double fHopSeconds = 0.0;
    std::vector<double> aBands[4];
    const std::vector<double>& Low() const { return aBands[0]; }
};

inline BandEnvelopes Envelopes(const DecodedMusic& m, size_t iHop)
{
    BandEnvelopes o;
    o.fHopSeconds = (double)iHop / m.iRate;
    const double aSplits[3] = {150.0, 600.0, 3000.0};
    double aCoefficients[3], aLow[3][2] = {}, aEnergy[4] = {};
    for (int k = 0; k < 3; k++) aCoefficients[k] = 1.0 - std::exp(-2.0 * M_PI * aSplits[k] / m.iRate);
    const double fSmooth = 1.0 - std::exp(-1.0 / (0.01 * m.iRate));
    for (size_t i = 0; i < m.aSamples.size(); i++)
    {
        const double x = m.aSamples[i];
        double aBelow[3];
        for (int k = 0; k < 3; k++)
        {
            // Two poles a split: steeper edges between the bands.
            aLow[k][0] += aCoefficients[k] * (x - aLow[k][0]);
            aLow[k][1] += aCoefficients[k] * (aLow[k][0] - aLow[k][1]);
            aBelow[k] = aLow[k][1];
        }
        const double aBand[4] = {aBelow[0], aBelow[1] - aBelow[0], aBelow[2] - aBelow[1], x - aBelow[2]};
        for (int k = 0; k < 4; k++) aEnergy[k] += fSmooth * (aBand[k] * aBand[k] - aEnergy[k]);
        if ((i + 1) % iHop == 0)
            for (int k = 0; k < 4; k++) o.aBands[k].push_back(aEnergy[k]);
    }
    for (std::vector<double>& a : o.aBands)
    {
        double fMean = 0.0;
        for (double f : a) fMean += f;
        const double fFloor = 1e-2 * fMean / std::max<size_t>(1, a.size()) + 1e-12;
        for (double& f : a) f = std::log(f + fFloor);
    }
    return o;
}

// The rise of a log envelope over two hops, falls as 0.
inline std::vector<double> Flux(const std::vector<double>& a)
{
    std::vector<double> o(a.size(), 0.0);
    for (size_t i = 2; i < a.size(); i++) o[i] = std::max(0.0, a[i] - a[i - 2]);
    return o;
}

// The rises of the bands above the low one together: where a note above
// the bass starts.
inline std::vector<double> OnsetStrength(const BandEnvelopes& e)
{
    std::vector<double> o(e.Low().size(), 0.0);
    for (int k = 1; k < 4; k++)
    {
        const std::vector<double>& a = e.aBands[k];
        const std::vector<double> f = Flux(a);
        for (size_t i = 0; i < o.size(); i++) o[i] += f[i];
    }
    return o;
}

// The value below which the share of the values lies.
inline double Percentile(std::vector<double> a, double fShare)
{
    if (a.empty()) return 0.0;
    const size_t k = std::min(a.size() - 1, (size_t)(fShare * a.size()));
    std::nth_element(a.begin(), a.begin() + k, a.end());
    return a[k];
}

inline double Median(std::vector<double> a)
{
    if (a.empty()) return 0.0;
    std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
    return a[a.size() / 2];
}

// Beats a minute between the bounds: the onset strength
// autocorrelated, and each candidate period scored by the autocorrelation at
// its first eight multiples, so that the answer is finer than one hop.
inline double MeasureTempo(const DecodedMusic& m, double fFromBPM, double fToBPM)
{
    const BandEnvelopes e = Envelopes(m, 128);
    std::vector<double> aOnset = OnsetStrength(e);
    const std::vector<double> aLow = Flux(e.Low());
    for (size_t i = 0; i < aOnset.size(); i++) aOnset[i] += aLow[i];
    double fMean = 0.0;
    for (double f : aOnset) fMean += f;
    fMean /= std::max<size_t>(1, aOnset.size());
    for (double& f : aOnset) f -= fMean;
    const double fHopsPerMinute = 60.0 / e.fHopSeconds;
    const size_t iMaxLag = (size_t)(8.0 * fHopsPerMinute / fFromBPM) + 2;
    std::vector<double> aCorrelation(iMaxLag + 1, 0.0);
    for (size_t iLag = 1; iLag <= iMaxLag && iLag < aOnset.size(); iLag++)
        for (size_t i = iLag; i < aOnset.size(); i++) aCorrelation[iLag] += aOnset[i] * aOnset[i - iLag];
    auto At = [&](double fLag)
    {
        const size_t i = (size_t)fLag;
        const double f = fLag - (double)i;
        return i + 1 < aCorrelation.size() ? (1.0 - f) * aCorrelation[i] + f * aCorrelation[i + 1] : 0.0;
    };
    double fBest = 0.0, fBestScore = -1e300;
    for (double fBPM = fFromBPM; fBPM <= fToBPM; fBPM += 0.05)
    {
        const double fPeriod = fHopsPerMinute / fBPM;
        double fScore = 0.0;
        for (int k = 1; k <= 8; k++) fScore += At(k * fPeriod);
        if (fScore > fBestScore)
        {
            fBestScore = fScore;
            fBest = fBPM;
        }
    }
    return fBest;
}

// The first time after the start at which the low band reaches a third of
// its typical level in the rest of the music: where kick and bass come in.
inline double LowBandEntry(const DecodedMusic& m, double fAfter)
{
    const size_t iHop = m.iRate / 100;
    std::vector<double> aLevel;
    for (size_t i = 0; i + iHop <= m.aSamples.size(); i += iHop) aLevel.push_back(0.0);
    const double a = 1.0 - std::exp(-2.0 * M_PI * 150.0 / m.iRate);
    double l1 = 0.0, l2 = 0.0;
    for (size_t i = 0; i < aLevel.size() * iHop; i++)
    {
        l1 += a * (m.aSamples[i] - l1);
        l2 += a * (l1 - l2);
        aLevel[i / iHop] += l2 * l2;
    }
    const size_t iStart = (size_t)(fAfter * 100.0);
    const double fTypical =
        Median(std::vector<double>(aLevel.begin() + std::min(aLevel.size(), iStart), aLevel.end()));
    for (size_t i = iStart; i < aLevel.size(); i++)
        if (aLevel[i] >= fTypical / 3.0) return i / 100.0;
    return -1.0;
}

} // namespace QelTest
