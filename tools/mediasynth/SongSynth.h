//------------------------------------------------------------------------------
// Songs composed by code: drums, bass, pad, arpeggio and a lead melody over a
// chord progression, section by section, rendered to mono samples that loop
// without a seam. The timeline of every note start comes back with the
// samples, so that documents written from it fall on what is heard.
//------------------------------------------------------------------------------
#pragma once

#include "OggVorbisWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QelMedia
{

// The instruments of a song; a section plays a set of them.
enum SongPart : uint32_t
{
    kPartKick = 1u << 0,
    kPartSnare = 1u << 1,
    kPartHat = 1u << 2,
    kPartBass = 1u << 3,
    kPartLead = 1u << 4,
    kPartPad = 1u << 5,
    kPartArp = 1u << 6,
};

// Space-separated part names: "kick snare hat bass lead pad arp".
bool ParseSongParts(const std::string& sWords, uint32_t& iParts);

enum class SongScale
{
    kMajor,
    kMinor,
    kDorian,
    kPhrygian,
    kMixolydian,
    kHarmonicMinor,
};

// "major", "minor", "dorian", "phrygian", "mixolydian", "harmonic".
bool ParseSongScale(const char* pName, SongScale& eScale);

// Roman numerals, one chord per bar ("i VI III VII"): the scale degrees 0 to
// 6 of the chords' roots, the triads being the scale's own.
bool ParseChords(const std::string& sWords, std::vector<int>& aDegrees);

// A run of bars with the same instruments. Rhythms are bars of sixteen
// sixteenths (or two bars, 32): 'x' a hit, 'X' an accented one, '.' none; a
// bass rhythm may say 'o' for the octave and '5' for the fifth instead of the
// root. An empty rhythm takes the part's default.
struct SongSection
{
    uint32_t iBars = 4;
    uint32_t iParts = 0;
    // 0 .. 1: how hard the parts play and how busy the drums are.
    float fEnergy = 0.5f;
    // Sections with the same motif share their melody.
    uint32_t iMotif = 0;
    // Empty: the song's progression.
    std::vector<int> aChords;
    std::string sKick;
    std::string sSnare;
    std::string sHat;
    std::string sBass;
};

struct SongRecipe
{
    float fTempo = 120.0f;
    // The bass's tonic as a MIDI note number (45 is A2, 110 Hz).
    int iKey = 45;
    SongScale eScale = SongScale::kMinor;
    std::vector<int> aChords;
    uint32_t iSeed = 1;
    Wave eLead = Wave::kSquare;
    // Peak level of the mix.
    float fAmplitude = 0.8f;
    std::vector<SongSection> aSections;
};

// Every sixteenth of a rendered song, from its start: the parts that start a
// note there and the section it belongs to. Sixteenth k starts at exactly
// k times fSixteenth seconds.
struct SongTimeline
{
    double fSixteenth = 0.0;
    std::vector<uint32_t> aOnsets;
    std::vector<uint32_t> aSections;
    // The song's length: every section's bars.
    double fSeconds = 0.0;
};

// Sixteenths per bar; songs are in four.
constexpr uint32_t kSongSixteenthsPerBar = 16;

// A whole number of bars at the tempo; the end wraps onto the start, so the
// samples loop without a seam. Empty for a recipe without bars.
Samples RenderSong(const SongRecipe& o, uint32_t iRate, SongTimeline* pTimeline = nullptr);

// The timeline alone, as RenderSong gives it, without the sound.
SongTimeline ComposeSong(const SongRecipe& o);

} // namespace QelMedia
