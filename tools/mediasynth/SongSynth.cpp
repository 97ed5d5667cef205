//------------------------------------------------------------------------------
// Song composition and rendering.
//
//   notes      the sections become note events on a sixteenth grid: drums by
//              rhythm, bass on the chord roots, pad chords, arpeggios, and a
//              lead whose two-bar motifs follow the chords
//   voices     each event is rendered by its instrument into the mix
//   master     a feedback delay on the lead, a soft limiter, the peak level,
//              and the tail past the end folded onto the start
//
// Every random choice comes from the recipe's seed: the same recipe gives the
// same samples on every build.
//------------------------------------------------------------------------------
#include "SongSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace QelMedia
{

namespace
{

// Turns a song recipe into one mono loop and a timeline of the parts that start on each sixteenth.
// Composer walks the sections bar by bar; its part methods place notes through Add, which stores
// an event and marks the onset, with lead events in a list of their own so that only they get the
// echo. RenderSong draws the events into two buffers, joins them, folds the tail back and sets the
// level, while ComposeSong keeps just the timeline. Compose must run before the events or the
// timeline are read.
const double kTwoPi = 6.283185307179586;

// A small fixed generator (xorshift32) for the composition and the noise.
struct Random
{
    uint32_t iState;
    // A zero state would give zeros for ever, since shifts and xors of zero stay zero, so a zero
    // seed is replaced.
    explicit Random(uint32_t iSeed) : iState(iSeed ? iSeed : 0x9E3779B9u) {}
    uint32_t Next()
    {
        iState ^= iState << 13;
        iState ^= iState >> 17;
        iState ^= iState << 5;
        return iState;
    }
    // 0 .. 1
    float Unit() { return (float)(Next() >> 8) / 16777216.0f; }
    // -1 .. 1
    float Signed() { return 2.0f * Unit() - 1.0f; }
    // Both ends are included: Range(1, 2) gives 1 or 2. iTo must not be below iFrom.
    int Range(int iFrom, int iTo) { return iFrom + (int)(Next() % (uint32_t)(iTo - iFrom + 1)); }
};

// DegreeNote picks a row by the value of the scale enum, so the rows must stay in the enum's
// order.
const int aScales[][7] = {
    {0, 2, 4, 5, 7, 9, 11}, // major
    {0, 2, 3, 5, 7, 8, 10}, // minor
    {0, 2, 3, 5, 7, 9, 10}, // dorian
    {0, 1, 3, 5, 7, 8, 10}, // phrygian
    {0, 2, 4, 5, 7, 9, 10}, // mixolydian
    {0, 2, 3, 5, 7, 8, 11}, // harmonic minor
};

// The MIDI note of a scale degree (any integer) above the key.
int DegreeNote(const SongRecipe& o, int iDegree)
{
    // Division that rounds down for negative degrees too, which keeps iStep in 0 .. 6. Degree -1
    // gives octave -1 and step 6, one semitone below the key in major; degree -7 gives octave -1
    // and step 0.
    const int iOctave = iDegree >= 0 ? iDegree / 7 : -((6 - iDegree) / 7);
    const int iStep = iDegree - 7 * iOctave;
    return o.iKey + 12 * iOctave + aScales[(int)o.eScale][iStep];
}

double NoteHz(int iNote)
{
    // Note 69 is 440 Hz and 12 notes double the pitch, so note 57 is 220 Hz.
    return 440.0 * std::pow(2.0, (iNote - 69) / 12.0);
}

enum class Voice
{
    kKick,
    kSnare,
    kHat,
    kBass,
    kLead,
    kPad,
    kArp,
};

// One note or drum hit, placed in frames. Drums carry 0 Hz, because their pitches are fixed in
// RenderEvent.
struct Event
{
    Voice eVoice;
    size_t iStart;  // sample frame
    size_t iLength; // sample frames the note is held
    double fHz;
    float fLevel;
};

// PolyBLEP correction of a naive saw or square edge at the phase.
float Blep(double t, double dt)
{
    // The first sample step after the wrap: the correction runs from -1 at the edge up to 0.
    if (t < dt)
    {
        t /= dt;
        return (float)(t + t - t * t - 1.0);
    }
    // The last step before the wrap: it runs from 0 up to 1. Elsewhere the naive wave is left
    // alone.
    if (t > 1.0 - dt)
    {
        t = (t - 1.0) / dt;
        return (float)(t * t + t + t + 1.0);
    }
    return 0.0f;
}

float Saw(double fPhase, double dt)
{
    // At the wrap the naive saw jumps from 1 to -1; less the correction, both sides meet at 0. The
    // phase must lie in 0 .. 1.
    return (float)(2.0 * fPhase - 1.0) - Blep(fPhase, dt);
}

float Square(double fPhase, double dt)
{
    // Half a turn ahead, so that the falling edge at 0.5 lands where Blep expects a wrap. The two
    // edges go opposite ways, hence the opposite signs.
    double f2 = fPhase + 0.5;
    if (f2 >= 1.0) f2 -= 1.0;
    return (fPhase < 0.5 ? 1.0f : -1.0f) + Blep(fPhase, dt) - Blep(f2, dt);
}

float Triangle(double fPhase)
{
    return (float)(fPhase < 0.5 ? 4.0 * fPhase - 1.0 : 3.0 - 4.0 * fPhase);
}

float OnePole(double fHz, uint32_t iRate)
{
    // The weight a in low += a * (x - low), a one-pole low-pass. A higher cutoff brings it nearer
    // to 1: 1100 Hz at 44100 gives about 0.145.
    return (float)(1.0 - std::exp(-kTwoPi * fHz / iRate));
}

// The per-sample factor of an exponential decay at the rate (per second).
double Decay(double fRate, uint32_t iRate)
{
    // Multiplying a level by this once per sample saves an exponential per sample. At rate 8 the
    // level is down to e^-2.8, about 0.06, after 0.35 s.
    return std::exp(-fRate / iRate);
}

// A sine of a phase in turns (any value), within a thousandth: voices call
// it every sample.
float FastSine(double fTurns)
{
    float x = (float)(fTurns - std::floor(fTurns)); // 0 .. 1
    x = x < 0.5f ? x : x - 1.0f;                    // -0.5 .. 0.5
    // A parabola through the sine's zeros and peaks, which the next line bends closer. A twelfth
    // of a turn gives 0.556 here and 0.5 after it.
    const float y = 8.0f * x - 16.0f * x * std::fabs(x);
    return 0.225f * (y * std::fabs(y) - y) + y;
}

// The sounding length of a voice beyond the note it holds.
double Release(Voice e)
{
    // For the drums and the arpeggio this is the whole length, because RenderEvent leaves out
    // their held time.
    switch (e)
    {
    case Voice::kKick:
        return 0.35;
    case Voice::kSnare:
        return 0.25;
    case Voice::kHat:
        return 0.08;
    case Voice::kBass:
        return 0.03;
    case Voice::kLead:
        return 0.12;
    case Voice::kPad:
        return 0.4;
    case Voice::kArp:
        return 0.25;
    }
    return 0.0;
}

// Adds one event to what aOut already holds, so notes may overlap. The noise generator is shared
// between events, so their order decides which noise each one gets.
void RenderEvent(const Event& e, const SongRecipe& r, uint32_t iRate, Random& oNoise, Samples& aOut)
{
    const bool bHeld = e.eVoice == Voice::kBass || e.eVoice == Voice::kLead || e.eVoice == Voice::kPad;
    const size_t iRelease = (size_t)(Release(e.eVoice) * iRate);
    // The inner min keeps the unsigned subtraction from wrapping: a start past the end leaves 0
    // frames. Otherwise the note is cut at the end of the buffer.
    const size_t n =
        std::min(aOut.size() - std::min(aOut.size(), e.iStart), (bHeld ? e.iLength : 0) + iRelease);
    float* p = aOut.data() + e.iStart;
    const double dt = 1.0 / iRate;
    // The second oscillator starts out of step, so the pair does not sound as one wave at the
    // onset.
    double fPhase = 0.0, fPhase2 = 0.37;
    float fLow = 0.0f, fLow2 = 0.0f, fLast = 0.0f;
    const double fStep = e.fHz * dt;
    switch (e.eVoice)
    {
    case Voice::kKick:
    {
        // The pitch falls fast from a knock to the body's note.
        const double kSweep = Decay(28.0, iRate), kBody = Decay(8.0, iRate), kClick = Decay(500.0, iRate);
        double fSweep = 1.0, fBody = 1.0, fClick = 0.25;
        for (size_t i = 0; i < n; i++)
        {
            // The pitch starts at 143 Hz and sinks towards 48 Hz.
            fPhase += (48.0 + 95.0 * fSweep) * dt;
            const double fAttack = std::min(1.0, i * dt * 1000.0);
            // Noise is drawn only for the first 1/300 s, 147 frames at 44100 Hz.
            const float fKnock = (i < iRate / 300) ? (float)fClick * oNoise.Signed() : 0.0f;
            p[i] += e.fLevel * ((float)(FastSine(fPhase) * fBody * fAttack) + fKnock);
            fSweep *= kSweep;
            fBody *= kBody;
            fClick *= kClick;
        }
        break;
    }
    case Voice::kSnare:
    {
        const float a = OnePole(1800.0, iRate);
        const double kNoise = Decay(17.0, iRate), kTone = Decay(30.0, iRate);
        double fNoiseLevel = 1.0, fToneLevel = 1.0;
        for (size_t i = 0; i < n; i++)
        {
            const double t = i * dt;
            const float x = oNoise.Signed();
            // fLow follows the slow part of the noise; taking it away below leaves the bright
            // part.
            fLow += a * (x - fLow);
            const float fNoise = (x - fLow) * (float)fNoiseLevel;
            const float fTone = FastSine(185.0 * t) * (float)fToneLevel;
            p[i] += e.fLevel * (0.55f * fTone + 0.8f * fNoise) * (float)std::min(1.0, t * 2000.0);
            fNoiseLevel *= kNoise;
            fToneLevel *= kTone;
        }
        break;
    }
    case Voice::kHat:
    {
        const float a = OnePole(5000.0, iRate);
        const double k = Decay(65.0, iRate);
        double fLevel = 1.0;
        for (size_t i = 0; i < n; i++)
        {
            const float x = oNoise.Signed();
            fLow += a * (x - fLow);
            const float fHigh = x - fLow;
            // Taking off half of the previous sample thins the low end further.
            p[i] += e.fLevel * (fHigh - 0.5f * fLast) * (float)fLevel;
            fLast = fHigh;
            fLevel *= k;
        }
        break;
    }
    case Voice::kBass:
    {
        const double kOpen = Decay(18.0, iRate), kFall = Decay(6.0, iRate);
        double fOpen = 1.0, fFall = 1.0;
        // Set on the first pass, as 0 % 32 is 0, then refreshed every 32 samples to spare an
        // exponential per sample. The cutoff moves from 1150 Hz down towards 250 Hz.
        float a = 0.0f;
        for (size_t i = 0; i < n; i++)
        {
            const double t = i * dt;
            // The filter opens at the pluck and closes as the note holds.
            if (i % 32 == 0) a = OnePole(250.0 + 900.0 * fOpen, iRate);
            fLow += a * (Saw(fPhase, fStep) - fLow);
            // A second pass through the same filter cuts the highs more steeply than one.
            fLow2 += a * (fLow - fLow2);
            // An unfiltered sine at the note's own pitch keeps the bottom firm as the filter
            // closes.
            const float fSub = FastSine(fPhase);
            // A 1/300 s rise, then a fall from full level towards 65 per cent for as long as the
            // note is held.
            double fEnvelope = std::min(1.0, t * 300.0) * (0.65 + 0.35 * fFall);
            fOpen *= kOpen;
            fFall *= kFall;
            // After the held length the level goes down in a straight line and nears 0 at the last
            // frame, so the note does not stop with a click.
            if (i >= e.iLength)
                fEnvelope *= 1.0 - (double)(i - e.iLength) / (double)std::max<size_t>(iRelease, 1);
            p[i] += e.fLevel * (float)fEnvelope * (0.8f * fLow2 + 0.55f * fSub);
            fPhase += fStep;
            // One subtraction is enough while a step is less than a whole turn. Blep relies on the
            // phase staying below 1.
            if (fPhase >= 1.0) fPhase -= 1.0;
        }
        break;
    }
    case Voice::kLead:
    {
        const float a = OnePole(2600.0, iRate);
        const double kFall = Decay(9.0, iRate);
        double fFall = 1.0;
        for (size_t i = 0; i < n; i++)
        {
            const double t = i * dt;
            // Vibrato waits 0.18 s, so short notes stay steady. It swings 0.4 per cent, about 7
            // cents, 5.5 times a second.
            const double fVibrato = t > 0.18 ? 1.0 + 0.004 * FastSine(5.5 * t) : 1.0;
            const double fNow = fStep * fVibrato;
            float x = 0.0f;
            switch (r.eLead)
            {
            case Wave::kSine:
                x = FastSine(fPhase);
                break;
            case Wave::kTriangle:
                x = Triangle(fPhase);
                break;
            // A noise lead would carry no tune, so it shares the square's sound.
            case Wave::kNoise:
            case Wave::kSquare:
                x = 0.7f * Square(fPhase, fNow) + 0.3f * Saw(fPhase2, fNow);
                break;
            }
            fLow += a * (x - fLow);
            double fEnvelope = std::min(1.0, t * 120.0) * (0.75 + 0.25 * fFall);
            fFall *= kFall;
            if (i >= e.iLength)
                fEnvelope *= 1.0 - (double)(i - e.iLength) / (double)std::max<size_t>(iRelease, 1);
            p[i] += e.fLevel * (float)fEnvelope * fLow;
            fPhase += fNow;
            if (fPhase >= 1.0) fPhase -= 1.0;
            fPhase2 += fNow;
            if (fPhase2 >= 1.0) fPhase2 -= 1.0;
        }
        break;
    }
    case Voice::kPad:
    {
        // Two saws a few cents apart: a slow chorus.
        const double fWide = fStep * 1.0015, fNarrow = fStep / 1.0015;
        const float a = OnePole(1100.0, iRate);
        const size_t iAttack = iRate / 4;
        for (size_t i = 0; i < n; i++)
        {
            // At 220 Hz the two saws lie about 0.66 Hz apart, so they drift through each other
            // roughly every 1.5 s.
            fLow += a * (0.5f * (Saw(fPhase, fWide) + Saw(fPhase2, fNarrow)) - fLow);
            // The rise takes a quarter of a second; a shorter chord starts its release before it
            // reaches full level.
            double fEnvelope = std::min(1.0, (double)i / iAttack);
            if (i >= e.iLength)
                fEnvelope *= 1.0 - (double)(i - e.iLength) / (double)std::max<size_t>(iRelease, 1);
            p[i] += e.fLevel * (float)fEnvelope * fLow;
            fPhase += fWide;
            if (fPhase >= 1.0) fPhase -= 1.0;
            fPhase2 += fNarrow;
            if (fPhase2 >= 1.0) fPhase2 -= 1.0;
        }
        break;
    }
    case Voice::kArp:
    {
        // The pluck ignores the held length: it decays from its onset and is at about 0.04 when
        // its 0.25 s are over.
        const double k = Decay(13.0, iRate);
        double fLevel = 1.0;
        for (size_t i = 0; i < n; i++)
        {
            // A triangle with some square on top: a pluck that carries.
            const float x = 0.65f * Triangle(fPhase) + 0.35f * Square(fPhase, fStep);
            p[i] += e.fLevel * x * (float)(std::min(1.0, i * dt * 400.0) * fLevel);
            fPhase += fStep;
            if (fPhase >= 1.0) fPhase -= 1.0;
            fLevel *= k;
        }
        break;
    }
    }
}

// A rhythm's character at a sixteenth of its bar (two-bar rhythms run over
// two bars); '.' for an empty rhythm.
char RhythmAt(const std::string& s, uint32_t iBar, uint32_t iSixteenth)
{
    if (s.empty()) return '.';
    // The position counts on from the section's first bar and wraps at the rhythm's length. With
    // 16 to a bar, sixteenth 3 of bar 1 in a 12-character rhythm reads 19 % 12 = 7.
    const size_t k = ((size_t)iBar * kSongSixteenthsPerBar + iSixteenth) % s.size();
    return s[k];
}

struct DefaultRhythms
{
    std::string sKick, sSnare, sHat, sBass;
};

DefaultRhythms Defaults(float fEnergy)
{
    DefaultRhythms o;
    o.sKick = "X...x...X...x...";
    o.sSnare = fEnergy >= 0.75f ? "....X.......X..x" : "....X.......X...";
    o.sHat =
        fEnergy < 0.4f ? "..x...x...x...x." : (fEnergy < 0.75f ? "x.x.x.x.x.x.x.x." : "xxXxxxXxxxXxxxXx");
    o.sBass = fEnergy < 0.6f ? "x..x..x.x..x..x." : "x.xox.x.x.xox.x.";
    return o;
}

// One note of a motif: where it starts and ends, in eighths of the two
// bars, and its scale step above the chord's root.
struct MotifNote
{
    int iStart;
    int iEighths;
    int iDegree;
};

// Two bars of melody, the same for every section that names the motif.
std::vector<MotifNote> MakeMotif(uint32_t iSeed, uint32_t iMotif)
{
    // A generator of its own, seeded from the song and the motif number, so a motif does not
    // depend on what was composed before it.
    Random o(iSeed * 2654435761u + iMotif * 40503u + 17u);
    bool aStarts[16] = {};
    aStarts[0] = true;
    // Even eighths, on the beat, start a note about twice as often as odd ones. Eighth 15 never
    // does, so the bar line gets some room.
    for (int i = 1; i < 15; i++) aStarts[i] = o.Unit() < (i % 2 == 0 ? 0.62f : 0.33f);
    // The second bar answers the first: its downbeat sounds.
    aStarts[8] = true;
    std::vector<MotifNote> a;
    // The opening note is the root, third or fifth: 0, 2 or 4.
    int iDegree = o.Range(0, 2) * 2;
    for (int i = 0; i < 16; i++)
    {
        if (!aStarts[i]) continue;
        int iNext = i + 1;
        while (iNext < 16 && !aStarts[iNext]) iNext++;
        // A note lasts until the next start but at most three eighths; the rest of a longer gap is
        // silent.
        int iLength = std::min(iNext - i, 3);
        if (iLength > 1 && o.Unit() < 0.2f) iLength = 1;
        if (!a.empty())
        {
            if (i % 2 == 0)
            {
                // Beats land on the chord: its root, third, fifth or octave.
                static const int aChordTones[] = {0, 2, 4, 7};
                // A tone replaces the best so far if its distance plus 0 to 2 at random is less
                // than the best distance plus 1. From degree 3, tone 2 is always taken over 0, 4
                // then replaces it one time in three, and 7 is too far.
                int iBest = 0;
                for (int c : aChordTones)
                    if (std::abs(c - iDegree) + o.Range(0, 2) < std::abs(iBest - iDegree) + 1) iBest = c;
                iDegree = iBest;
            }
            else
            {
                // Between beats the line moves by step, back towards the middle.
                const int iMove = o.Range(1, 2);
                // Above degree 3 the line goes down 7 times in 10; at 3 or below it goes up as
                // often.
                iDegree += (o.Unit() < (iDegree > 3 ? 0.7f : 0.3f)) ? -iMove : iMove;
            }
            // Holds the line between two steps below the root and two above the octave, however
            // the moves add up.
            iDegree = std::max(-2, std::min(9, iDegree));
        }
        a.push_back({i, iLength, iDegree});
    }
    return a;
}

// Places the notes of the whole song on the grid. It keeps a reference to the recipe, which must
// outlive it.
struct Composer
{
    const SongRecipe& r;
    uint32_t iRate;
    // Seconds per sixteenth: 0.125 at tempo 120. The tempo divides, so it must not be zero.
    double fSixteenth;
    std::vector<Event> aEvents;
    std::vector<Event> aLead;
    SongTimeline oTimeline;

    Composer(const SongRecipe& o, uint32_t i) : r(o), iRate(i), fSixteenth(60.0 / o.fTempo / 4.0) {}

    // Rounds the position from the song's start, so errors do not pile up. At tempo 130 and 44100
    // Hz a sixteenth is 5088.46 frames, and the grid falls on 0, 5088, 10177 and 15265.
    size_t Frame(uint64_t iSixteenth) const { return (size_t)std::llround(iSixteenth * fSixteenth * iRate); }

    void Add(Voice e, uint64_t iSixteenth, uint32_t iSixteenths, double fHz, float fLevel, uint32_t iPart)
    {
        const size_t iStart = Frame(iSixteenth);
        // The length is the gap between two rounded positions, so a note ends on the very frame
        // where the next one starts.
        const Event o{e, iStart, Frame(iSixteenth + iSixteenths) - iStart, fHz, fLevel};
        (e == Voice::kLead ? aLead : aEvents).push_back(o);
        // Parts that start together share a slot, one bit for each.
        if (iSixteenth < oTimeline.aOnsets.size()) oTimeline.aOnsets[iSixteenth] |= iPart;
    }

    void Compose()
    {
        uint64_t iTotal = 0;
        for (const SongSection& s : r.aSections) iTotal += (uint64_t)s.iBars * kSongSixteenthsPerBar;
        oTimeline.fSixteenth = fSixteenth;
        // Sized before any part is placed, because Add marks only onsets that fall inside the
        // array.
        oTimeline.aOnsets.assign(iTotal, 0);
        oTimeline.aSections.assign(iTotal, 0);
        oTimeline.fSeconds = iTotal * fSixteenth;

        uint64_t iAt = 0;
        for (uint32_t iSection = 0; iSection < r.aSections.size(); iSection++)
        {
            const SongSection& s = r.aSections[iSection];
            const std::vector<int>& aChords = s.aChords.empty() ? r.aChords : s.aChords;
            const DefaultRhythms oDefaults = Defaults(s.fEnergy);
            // Quiet sections keep 60 per cent of the level; an energy of 1 gives all of it.
            const float fDrive = 0.6f + 0.4f * s.fEnergy;
            const std::vector<MotifNote> aMotif = MakeMotif(r.iSeed, s.iMotif);
            for (uint64_t k = 0; k < (uint64_t)s.iBars * kSongSixteenthsPerBar; k++)
                oTimeline.aSections[iAt + k] = iSection;
            for (uint32_t iBar = 0; iBar < s.iBars; iBar++)
            {
                const uint64_t iBarStart = iAt + (uint64_t)iBar * kSongSixteenthsPerBar;
                // Chords repeat through the section: with four of them, bar 5 takes the second.
                // With none at all the song stays on the key's own chord.
                const int iRoot = aChords.empty() ? 0 : aChords[iBar % aChords.size()];
                // Called whatever the parts are, since it tests each drum's bit itself.
                Drums(s, oDefaults, iBar, iBarStart, fDrive);
                if (s.iParts & kPartBass) Bass(s, oDefaults, iBar, iBarStart, iRoot, fDrive);
                if (s.iParts & kPartPad) Pad(iBarStart, iRoot, fDrive);
                if (s.iParts & kPartArp) Arp(iBar, iBarStart, iRoot, fDrive);
                if (s.iParts & kPartLead) Lead(aMotif, s, iBar, iBarStart, iRoot, fDrive);
            }
            iAt += (uint64_t)s.iBars * kSongSixteenthsPerBar;
        }
    }

    void Drums(const SongSection& s, const DefaultRhythms& d, uint32_t iBar, uint64_t iBarStart, float fDrive)
    {
        // The rows hold references to the caller's strings, so the table is good only within this
        // call.
        const struct
        {
            uint32_t iPart;
            const std::string& sRhythm;
            const std::string& sDefault;
            Voice eVoice;
            float fLevel;
        } aDrums[] = {
            {kPartKick, s.sKick, d.sKick, Voice::kKick, 0.95f},
            {kPartSnare, s.sSnare, d.sSnare, Voice::kSnare, 0.5f},
            {kPartHat, s.sHat, d.sHat, Voice::kHat, 0.35f},
        };
        for (const auto& o : aDrums)
        {
            if (!(s.iParts & o.iPart)) continue;
            const std::string& sRhythm = o.sRhythm.empty() ? o.sDefault : o.sRhythm;
            for (uint32_t i = 0; i < kSongSixteenthsPerBar; i++)
            {
                const char c = RhythmAt(sRhythm, iBar, i);
                if (c == '.') continue;
                // Hats between the eighths are softer: an 'x' on sixteenth 3 at full drive gives
                // 0.35 * 0.7 = 0.245.
                const float fAccent = c == 'X' ? 1.0f : (o.eVoice == Voice::kHat && i % 2 ? 0.7f : 0.8f);
                Add(o.eVoice, iBarStart + i, 1, 0.0, o.fLevel * fAccent * fDrive, o.iPart);
            }
        }
    }

    void Bass(const SongSection& s, const DefaultRhythms& d, uint32_t iBar, uint64_t iBarStart, int iRoot,
              float fDrive)
    {
        const std::string& sRhythm = s.sBass.empty() ? d.sBass : s.sBass;
        for (uint32_t i = 0; i < kSongSixteenthsPerBar; i++)
        {
            const char c = RhythmAt(sRhythm, iBar, i);
            if (c == '.') continue;
            // A note holds through the dots after it, up to four sixteenths and never past the
            // bar, where the root may change. In "x..x" the first lasts three.
            uint32_t iLength = 1;
            while (i + iLength < kSongSixteenthsPerBar && RhythmAt(sRhythm, iBar, i + iLength) == '.' &&
                   iLength < 4)
                iLength++;
            int iNote = DegreeNote(r, iRoot);
            // Roots more than a fifth above the key drop an octave to keep the line low: in major,
            // degree 5 goes from 9 semitones above the key to 3 below. The octave for 'o' is added
            // afterwards.
            if (iNote > r.iKey + 7) iNote -= 12;
            if (c == 'o') iNote += 12;
            // '5' replaces the note with the chord's fifth, folded by a limit of its own: over
            // root 4 in major it is 14 semitones up and becomes 2.
            if (c == '5')
                iNote = DegreeNote(r, iRoot + 4) - (DegreeNote(r, iRoot + 4) > r.iKey + 12 ? 12 : 0);
            Add(Voice::kBass, iBarStart + i, iLength, NoteHz(iNote), 0.42f * fDrive, kPartBass);
        }
    }

    // The triad folded into one octave above the bass, so chords move little.
    void Pad(uint64_t iBarStart, int iRoot, float fDrive)
    {
        for (int k = 0; k < 3; k++)
        {
            // The two loops below bring each note into key + 15 .. key + 26, exactly one octave,
            // so neither undoes the other. On the key's chord in major, 12, 16 and 19 become 24,
            // 16 and 19.
            int iNote = DegreeNote(r, iRoot + 2 * k) + 12;
            while (iNote >= r.iKey + 27) iNote -= 12;
            while (iNote < r.iKey + 15) iNote += 12;
            Add(Voice::kPad, iBarStart, kSongSixteenthsPerBar, NoteHz(iNote), 0.11f * fDrive, kPartPad);
        }
    }

    void Arp(uint32_t iBar, uint64_t iBarStart, int iRoot, float fDrive)
    {
        static const int aSteps[] = {0, 2, 4, 7, 9, 7, 4, 2};
        for (uint32_t i = 0; i < kSongSixteenthsPerBar; i++)
        {
            // Each bar enters the figure three steps further on: bar 0 begins on the root, bar 1
            // on the octave. The starting points come round again after eight bars.
            const int iDegree = iRoot + aSteps[(i + iBar * 3) % 8];
            const float fAccent = i % 4 == 0 ? 1.0f : 0.7f;
            Add(Voice::kArp, iBarStart + i, 1, NoteHz(DegreeNote(r, iDegree) + 24), 0.17f * fDrive * fAccent,
                kPartArp);
        }
    }

    // Bars two and four of each four-bar phrase repeat the motif's answer;
    // the last note of a phrase comes home to the chord's root.
    void Lead(const std::vector<MotifNote>& aMotif, const SongSection& s, uint32_t iBar, uint64_t iBarStart,
              int iRoot, float fDrive)
    {
        (void)s;
        // Even bars play the motif's first half and odd bars its second.
        const int iHalf = (int)(iBar % 2);
        const bool bPhraseEnd = iBar % 4 == 3;
        for (size_t n = 0; n < aMotif.size(); n++)
        {
            const MotifNote& m = aMotif[n];
            if (m.iStart / 8 != iHalf) continue;
            int iDegree = m.iDegree;
            // MakeMotif always starts a note on eighth 8, so the motif's last note falls in this
            // half and is reached here. It goes to the upper root if it lies above degree 3,
            // otherwise to the lower.
            if (bPhraseEnd && n + 1 == aMotif.size()) iDegree = iDegree > 3 ? 7 : 0;
            const uint32_t iStart = (uint32_t)(m.iStart % 8) * 2;
            // Cut at the bar line, so a long note does not sound on over the next chord.
            const uint32_t iLength =
                std::min<uint32_t>((uint32_t)m.iEighths * 2, kSongSixteenthsPerBar - iStart);
            const int iNote = DegreeNote(r, iRoot + iDegree) + 24;
            Add(Voice::kLead, iBarStart + iStart, iLength, NoteHz(iNote), 0.3f * fDrive, kPartLead);
        }
    }
};

} // namespace

bool ParseSongParts(const std::string& sWords, uint32_t& iParts)
{
    static const struct
    {
        const char* pName;
        uint32_t iPart;
    } aParts[] = {{"kick", kPartKick}, {"snare", kPartSnare}, {"hat", kPartHat}, {"bass", kPartBass},
                  {"lead", kPartLead}, {"pad", kPartPad},     {"arp", kPartArp}};
    // Starts from no parts, so an empty string succeeds with 0. An unknown word returns false with
    // the bits of the words before it already set.
    iParts = 0;
    std::istringstream oWords(sWords);
    std::string s;
    while (oWords >> s)
    {
        bool bKnown = false;
        for (const auto& o : aParts)
        {
            if (s != o.pName) continue;
            iParts |= o.iPart;
            bKnown = true;
        }
        if (!bKnown) return false;
    }
    return true;
}

// A null or unknown name returns false and leaves eScale unchanged.
bool ParseSongScale(const char* pName, SongScale& eScale)
{
    static const struct
    {
        const char* pName;
        SongScale e;
    } aNames[] = {{"major", SongScale::kMajor},           {"minor", SongScale::kMinor},
                  {"dorian", SongScale::kDorian},         {"phrygian", SongScale::kPhrygian},
                  {"mixolydian", SongScale::kMixolydian}, {"harmonic", SongScale::kHarmonicMinor}};
    for (const auto& o : aNames)
    {
        if (pName && strcmp(pName, o.pName) == 0)
        {
            eScale = o.e;
            return true;
        }
    }
    return false;
}

bool ParseChords(const std::string& sWords, std::vector<int>& aDegrees)
{
    static const char* const aNumerals[] = {"i", "ii", "iii", "iv", "v", "vi", "vii"};
    aDegrees.clear();
    std::istringstream oWords(sWords);
    std::string s;
    while (oWords >> s)
    {
        std::string sLower;
        // Case carries no meaning: "IV" and "iv" both give degree 3, and the scale decides whether
        // a chord is major or minor.
        for (char c : s) sLower += (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
        int iDegree = -1;
        for (int i = 0; i < 7; i++)
            if (sLower == aNumerals[i]) iDegree = i;
        if (iDegree < 0) return false;
        aDegrees.push_back(iDegree);
    }
    // Needs at least one chord. After an unknown numeral, the degrees read before it stay in the
    // list.
    return !aDegrees.empty();
}

Samples RenderSong(const SongRecipe& o, uint32_t iRate, SongTimeline* pTimeline)
{
    Composer c(o, iRate);
    c.Compose();
    // Measured with the same rounding as the notes, so the loop point falls exactly on the grid.
    const size_t iLength = c.Frame(c.oTimeline.aOnsets.size());
    // An empty song returns here, with the caller's timeline untouched.
    if (iLength == 0) return Samples();
    // Room for the last notes to ring; folded onto the start below.
    const size_t iTail = (size_t)(1.5 * iRate);
    Samples aMix(iLength + iTail, 0.0f), aLead(iLength + iTail, 0.0f);
    Random oNoise(o.iSeed ^ 0x5bd1e995u);
    for (const Event& e : c.aEvents) RenderEvent(e, o, iRate, oNoise, aMix);
    for (const Event& e : c.aLead) RenderEvent(e, o, iRate, oNoise, aLead);

    // The lead echoes a dotted eighth later.
    const size_t iDelay = c.Frame(3);
    // Runs forwards over samples that already hold their echo, so the repeats feed on themselves:
    // 0.32, then about 0.10, then 0.03.
    for (size_t i = iDelay; i < aLead.size(); i++) aLead[i] += 0.32f * aLead[i - iDelay];
    for (size_t i = 0; i < aMix.size(); i++) aMix[i] += aLead[i];

    // Done before the level is measured, so the folded sound counts towards the loudness and the
    // peak.
    for (size_t i = 0; i < iTail; i++) aMix[i] += aMix[iLength + i];
    aMix.resize(iLength);

    // A soft limiter keeps the drums' peaks from ruling the level.
    double fSum = 0.0;
    for (float f : aMix) fSum += (double)f * f;
    const float fRMS = (float)std::sqrt(fSum / (double)aMix.size());
    // Brings the average level to 0.3 before the curve, which leaves quiet parts nearly straight
    // and bends peaks: 1.5 becomes about 0.91. Silence keeps a gain of 1, so nothing divides by
    // zero.
    const float fGain = fRMS > 0.0f ? 0.3f / fRMS : 1.0f;
    float fPeak = 0.0f;
    for (float& f : aMix)
    {
        f = std::tanh(f * fGain);
        fPeak = std::max(fPeak, std::fabs(f));
    }
    // The curve changes the peak, so the final scaling comes after it and puts the loudest sample
    // at fAmplitude.
    if (fPeak > 0.0f)
        for (float& f : aMix) f *= o.fAmplitude / fPeak;
    if (pTimeline) *pTimeline = std::move(c.oTimeline);
    return aMix;
}

SongTimeline ComposeSong(const SongRecipe& o)
{
    // Any rate will do, because the timeline is kept in sixteenths and seconds. Only the event
    // frames depend on the rate, and they are thrown away here.
    Composer c(o, 1);
    c.Compose();
    return std::move(c.oTimeline);
}

} // namespace QelMedia
