//------------------------------------------------------------------------------
// Sound synthesis and Ogg Vorbis encoding for generated media: the content
// tool's sounds and music, and the sound tests' fixtures.
//------------------------------------------------------------------------------
#pragma once

#include <cstdint>
#include <vector>

namespace QelMedia
{

// Mono samples in -1 .. 1.
typedef std::vector<float> Samples;

// A sine of the given frequency, amplitude and length.
Samples SineTone(float fHz, float fSeconds, float fAmplitude, uint32_t iRate);

// Encodes mono samples as one VBR Ogg Vorbis stream (quality -0.1 .. 1).
// False when the encoder refuses the settings.
bool EncodeOggVorbis(const Samples& aSamples, uint32_t iRate, float fQuality, std::vector<uint8_t>& aOut);

// A RIFF WAVE file of signed 16-bit mono samples.
std::vector<uint8_t> EncodeWave(const Samples& aSamples, uint32_t iRate);

} // namespace QelMedia
