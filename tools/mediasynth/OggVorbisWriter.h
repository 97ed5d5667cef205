//------------------------------------------------------------------------------
// Sound synthesis and Ogg Vorbis encoding for generated media: the content
// tool's sounds and music, and the sound tests' fixtures.
//------------------------------------------------------------------------------
#pragma once

#include <cstdint>
#include <string>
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
// The same with one stream of as many channels as given (all of one
// length). The fixed serial number keeps generated files the same from run
// to run; links of a chained file need serials of their own.
bool EncodeOggVorbis(const std::vector<Samples>& aChannels, uint32_t iRate, float fQuality, std::vector<uint8_t>& aOut,
                     int iSerial = 0x51656C);

// A RIFF WAVE file of signed 16-bit mono samples.
std::vector<uint8_t> EncodeWave(const Samples& aSamples, uint32_t iRate);

// Waveforms of the synthesised effects.
enum class Wave
{
    kSine,
    kSquare,
    kTriangle,
    kNoise,
};

// "sine", "square", "triangle" or "noise".
bool ParseWave(const char* pName, Wave& eWave);

// A short effect: the pitch glides from one frequency to another over the
// length, under an exponential decay (0: none).
struct EffectRecipe
{
    Wave eWave;
    float fFromHz;
    float fToHz;
    float fSeconds;
    float fAmplitude;
    float fDecay;
};
Samples Effect(const EffectRecipe& o, uint32_t iRate);

// A loop: one lead note per beat (0 Hz rests) over bass notes that share the
// loop evenly; scaled to the amplitude at its peak. It starts and ends
// silent, so it loops without a click.
struct MelodyRecipe
{
    std::vector<float> aNotes;
    std::vector<float> aBass;
    float fBeatSeconds;
    float fAmplitude;
};
Samples Melody(const MelodyRecipe& o, uint32_t iRate);

// "A4" is 440 Hz; letters A to G, an optional '#' or 'b', octaves 0 to 8.
bool NoteHz(const std::string& sNote, float& fHz);

} // namespace QelMedia
