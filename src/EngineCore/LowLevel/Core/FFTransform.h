//------------------------------------------------------------------------------
// Forward FFT of a block of PCM samples into a spectrum (the audio-capture
// spectrum analyser), with the sample reader that walks the PCM bytes.
//
// Twiddles come from shared quarter-turn cosine and sine tables built by the
// first constructor; build the first transform on the main thread.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

// Filled by the caller; the transform advances the position as it reads.
struct FFTSampleIter
{
    // 1 reads the second sample of each interleaved pair, any other value the first.
    int32 iChannel;
    const uint8* pData;
    // Size of the data in bytes.
    uint32 iLength;
    // 1: signed 8-bit; 2: signed 16-bit little-endian; any other value reads
    // every sample as -1 (and 0 as no samples at all).
    uint32 iBytesPerSample;
    // Samples come in pairs: each step skips the other channel.
    bool bStereo;
    // Byte offset of the next sample.
    uint32 iPosition;

    // Samples the data holds: length / bytes per sample, halved for pairs.
    uint32 GetSampleCount() const;
};

class FFTransform
{
public:
    // The tables cover a quarter turn in steps of a full turn / 8,192.
    static constexpr uint32 kTableSize = 2048;
    static constexpr uint32 kStepsPerTurn = 8192;

    FFTransform();
    ~FFTransform() { Free(); }
    FFTransform(const FFTransform&) = delete;
    FFTransform& operator=(const FFTransform&) = delete;

    // Keeps the rate (not used by the transform) and allocates the three
    // arrays of capacity entries. False when an allocation fails.
    bool Init(uint32 iRate, uint32 iCapacity);

    // Reads the iterator's samples and fills the output (Algorithms in the
    // source). False, with the output unchanged, when the arrays are
    // missing, the sample count exceeds the capacity, is not a power of two,
    // or the samples would run past the data.
    bool fftTransformMag(FFTSampleIter& oIter, bool bRealParts);

    uint32 GetRate() const { return iRate; }
    uint32 GetCount() const { return iCount; }
    uint32 GetCapacity() const { return iCapacity; }
    const float* GetOutput() const { return pOutput; }
    // The complex spectrum of the last transform, bins 0 ... count - 1 in
    // natural order, unscaled.
    const float* GetReal() const { return pReal; }
    const float* GetImaginary() const { return pImaginary; }

    static const float* GetCosineTable() { return aCosine; }
    static const float* GetSineTable() { return aSine; }

private:
    void Free();
    static void BuildTables();
    // cos and sin of 2 pi f / N (f below N / 2).
    static void GetTwiddle(uint32 f, uint32 N, float& fCos, float& fSin);

    uint32 iRate;
    uint32 iCount;
    uint32 iCapacity;
    float* pOutput;
    float* pReal;
    float* pImaginary;

    static bool bTablesBuilt;
    static float aCosine[kTableSize];
    static float aSine[kTableSize];
};

} // namespace EngineCore
} // namespace Torvane
