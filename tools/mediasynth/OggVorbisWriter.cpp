//------------------------------------------------------------------------------
// Sound synthesis and Ogg Vorbis encoding through libvorbisenc.
//------------------------------------------------------------------------------
#include "OggVorbisWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace QelMedia
{

// Synthesises mono float samples, from a plain sine to gliding effects and two-part loops, and
// packs them as Ogg Vorbis or 16-bit WAVE bytes in memory. Effect and Melody build each sample
// from one shared waveform function, which takes a phase in turns and a noise state held by the
// caller, and shape it with the same edge fade. The mono Vorbis overload wraps its input as a
// single channel and hands it to the multichannel one, which does the encoding. No state is kept
// between calls, so equal arguments give equal samples.
Samples SineTone(float fHz, float fSeconds, float fAmplitude, uint32_t iRate)
{
    // The cast drops a partial frame: 0.5 s at 44100 Hz gives 22050 samples.
    const size_t n = (size_t)(fSeconds * (float)iRate);
    Samples a(n);
    for (size_t i = 0; i < n; i++)
        a[i] = fAmplitude * (float)sin(2.0 * M_PI * (double)fHz * (double)i / (double)iRate);
    return a;
}

namespace
{
// The page's pointers lead into buffers owned by the ogg stream and hold only until its next call,
// so both parts are copied out at once.
void AppendPage(const ogg_page& oPage, std::vector<uint8_t>& aOut)
{
    aOut.insert(aOut.end(), oPage.header, oPage.header + oPage.header_len);
    aOut.insert(aOut.end(), oPage.body, oPage.body + oPage.body_len);
}
} // namespace

bool EncodeOggVorbis(const Samples& aSamples, uint32_t iRate, float fQuality, std::vector<uint8_t>& aOut)
{
    return EncodeOggVorbis(std::vector<Samples>{aSamples}, iRate, fQuality, aOut);
}

bool EncodeOggVorbis(const std::vector<Samples>& aChannels, uint32_t iRate, float fQuality, std::vector<uint8_t>& aOut,
                     int iSerial)
{
    // Cleared before the checks, so a refused call leaves no stale bytes behind.
    aOut.clear();
    if (aChannels.empty()) return false;
    const size_t iFrames = aChannels[0].size();
    // The copy loop below uses the first channel's length for every channel, so lengths of 1000
    // and 999 are refused here.
    for (const Samples& a : aChannels)
        if (a.size() != iFrames) return false;
    vorbis_info oInfo;
    vorbis_info_init(&oInfo);
    if (vorbis_encode_init_vbr(&oInfo, (long)aChannels.size(), (long)iRate, fQuality) != 0)
    {
        // At this point only the info struct has been set up, so it is the only one to release.
        vorbis_info_clear(&oInfo);
        return false;
    }
    vorbis_comment oComment;
    vorbis_comment_init(&oComment);
    vorbis_dsp_state oDsp;
    vorbis_block oBlock;
    // Each state is built on the one before: the analysis state on the info, the block on the
    // analysis state.
    vorbis_analysis_init(&oDsp, &oInfo);
    vorbis_block_init(&oDsp, &oBlock);
    ogg_stream_state oStream;
    ogg_stream_init(&oStream, iSerial);

    ogg_packet aHeaders[3];
    vorbis_analysis_headerout(&oDsp, &oComment, &aHeaders[0], &aHeaders[1], &aHeaders[2]);
    // The three header packets go in first and are flushed instead of paged out, which ends their
    // page early so that audio starts on a fresh one.
    for (ogg_packet& o : aHeaders) ogg_stream_packetin(&oStream, &o);
    ogg_page oPage;
    while (ogg_stream_flush(&oStream, &oPage)) AppendPage(oPage, aOut);

    const size_t kBlock = 1024;
    size_t iDone = 0;
    bool bEnd = false;
    while (!bEnd)
    {
        // 2500 frames go in as 1024, 1024 and 452, and then a pass with zero.
        const size_t n = iFrames - iDone < kBlock ? iFrames - iDone : kBlock;
        if (n == 0)
        {
            // Writing zero frames tells the encoder that the input is over, so it can finish the
            // last blocks and mark the end of the stream. Empty input comes here on the first
            // pass.
            vorbis_analysis_wrote(&oDsp, 0);
        }
        else
        {
            float** pBuffer = vorbis_analysis_buffer(&oDsp, (int)n);
            for (size_t c = 0; c < aChannels.size(); c++) memcpy(pBuffer[c], aChannels[c].data() + iDone, n * sizeof(float));
            vorbis_analysis_wrote(&oDsp, (int)n);
            iDone += n;
        }
        // One write may complete no block or several, so blocks are drained until none is ready.
        while (vorbis_analysis_blockout(&oDsp, &oBlock) == 1)
        {
            // No packet is taken here: the block goes through the bitrate manager, which hands out
            // the packets below.
            vorbis_analysis(&oBlock, nullptr);
            vorbis_bitrate_addblock(&oBlock);
            ogg_packet oPacket;
            while (vorbis_bitrate_flushpacket(&oDsp, &oPacket))
            {
                ogg_stream_packetin(&oStream, &oPacket);
                while (ogg_stream_pageout(&oStream, &oPage)) AppendPage(oPage, aOut);
                if (ogg_page_eos(&oPage)) bEnd = true;
            }
        }
        // The zero-frame pass has drained every block, so the loop can end; the flush after it
        // writes packets still waiting for a full page.
        if (n == 0) bEnd = true;
    }
    while (ogg_stream_flush(&oStream, &oPage)) AppendPage(oPage, aOut);

    // Released in the reverse order of setup, since the later states refer to the earlier ones.
    ogg_stream_clear(&oStream);
    vorbis_block_clear(&oBlock);
    vorbis_dsp_clear(&oDsp);
    vorbis_comment_clear(&oComment);
    vorbis_info_clear(&oInfo);
    return !aOut.empty();
}

// Writes a 44-byte header and then two bytes per sample. 100 samples give 200 data bytes, a RIFF
// size of 236 and 244 bytes in all.
std::vector<uint8_t> EncodeWave(const Samples& aSamples, uint32_t iRate)
{
    std::vector<uint8_t> a;
    // Low byte first whatever the host's byte order: 44100 (0xAC44) becomes 44 AC 00 00.
    auto Put32 = [&a](uint32_t v) {
        for (int i = 0; i < 4; i++) a.push_back((uint8_t)(v >> (8 * i)));
    };
    auto Put16 = [&a](uint16_t v) {
        a.push_back((uint8_t)v);
        a.push_back((uint8_t)(v >> 8));
    };
    const uint32_t iData = (uint32_t)aSamples.size() * 2;
    a.insert(a.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own tag and size field: 36 is the rest of the header.
    Put32(36 + iData);
    a.insert(a.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(16);
    Put16(1);
    Put16(1);
    Put32(iRate);
    Put32(iRate * 2);
    Put16(2);
    Put16(16);
    a.insert(a.end(), {'d', 'a', 't', 'a'});
    Put32(iData);
    for (float f : aSamples)
    {
        // Clamped first, because a value past full scale would wrap to the opposite sign in 16
        // bits. Scaling by 32767 keeps both sides even, so -1 becomes -32767.
        const float c = f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
        Put16((uint16_t)(int16_t)lrintf(c * 32767.0f));
    }
    return a;
}

namespace
{
// A fixed generator: the same recipe gives the same noise on every build.
uint32_t NextNoise(uint32_t& iState)
{
    iState = iState * 1664525u + 1013904223u;
    return iState;
}

float Waveform(Wave eWave, double fPhase, uint32_t& iNoise)
{
    // Only the fraction of the phase counts, so callers may let it grow without wrapping it.
    const double a = fPhase - std::floor(fPhase);
    switch (eWave)
    {
    case Wave::kSine: return (float)std::sin(2.0 * M_PI * a);
    case Wave::kSquare: return a < 0.5 ? 1.0f : -1.0f;
    case Wave::kTriangle: return (float)(a < 0.5 ? 4.0 * a - 1.0 : 3.0 - 4.0 * a);
    // The shift drops the low 8 bits, which repeat within 256 steps in a generator of this kind.
    // The result runs from -1 to just under 1, and the phase is ignored.
    case Wave::kNoise: return (float)((NextNoise(iNoise) >> 8) & 0xFFFF) / 32768.0f - 1.0f;
    }
    return 0.0f;
}

// Short fades at both ends keep starts and loop points free of clicks.
float Edges(size_t i, size_t n, uint32_t iRate)
{
    const size_t iFade = iRate / 200; // 5 ms
    // At 44100 Hz the fade is 220 frames, rising from 0. In a clip shorter than two fades the rise
    // takes precedence. Below 200 Hz the fade is 0 frames and neither branch is taken, so nothing
    // divides by zero.
    if (i < iFade) return (float)i / (float)iFade;
    if (n - i <= iFade) return (float)(n - i) / (float)iFade;
    return 1.0f;
}
} // namespace

// The match is exact and case-sensitive. A null or unknown name returns false and leaves eWave as
// it was.
bool ParseWave(const char* pName, Wave& eWave)
{
    const struct
    {
        const char* pName;
        Wave eWave;
    } aWaves[] = {{"sine", Wave::kSine}, {"square", Wave::kSquare}, {"triangle", Wave::kTriangle}, {"noise", Wave::kNoise}};
    for (const auto& o : aWaves)
    {
        if (pName && strcmp(pName, o.pName) == 0)
        {
            eWave = o.eWave;
            return true;
        }
    }
    return false;
}

Samples Effect(const EffectRecipe& o, uint32_t iRate)
{
    const size_t n = (size_t)(o.fSeconds * (float)iRate);
    Samples a(n);
    double fPhase = 0.0;
    uint32_t iNoise = 0x1234567u;
    for (size_t i = 0; i < n; i++)
    {
        const double t = (double)i / (double)iRate;
        // The pitch glides geometrically from the first frequency to the last.
        const double fHz = o.fFromHz * std::pow((double)o.fToHz / o.fFromHz, t / o.fSeconds);
        // fDecay is the time in seconds in which the level falls to about 0.37.
        const double fEnvelope = o.fDecay > 0.0f ? std::exp(-t / o.fDecay) : 1.0;
        a[i] = (float)(o.fAmplitude * fEnvelope) * Waveform(o.eWave, fPhase, iNoise) * Edges(i, n, iRate);
        // The phase is summed step by step, because frequency times time would jump ahead while
        // the pitch is moving.
        fPhase += fHz / (double)iRate;
    }
    return a;
}

bool NoteHz(const std::string& sNote, float& fHz)
{
    // Letter, optional sharp or flat, octave digit: "A4" is 440 Hz.
    static const int aSemitones[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G from C
    // Only capital letters pass. On failure fHz keeps its old value.
    if (sNote.size() < 2 || sNote[0] < 'A' || sNote[0] > 'G') return false;
    int iSemitone = aSemitones[sNote[0] - 'A'];
    size_t i = 1;
    if (sNote[i] == '#' || sNote[i] == 'b')
    {
        iSemitone += sNote[i] == '#' ? 1 : -1;
        i++;
    }
    // Exactly one octave digit must remain. "A#" stops at the length test, before the missing
    // digit is read.
    if (i + 1 != sNote.size() || sNote[i] < '0' || sNote[i] > '8') return false;
    const int iOctave = sNote[i] - '0';
    // Semitones from A4: "C4" gives -9 (about 261.6 Hz) and "Bb3" gives -12 + 10 - 9 = -11 (about
    // 233.1 Hz).
    const int iFromA4 = (iOctave - 4) * 12 + iSemitone - 9;
    fHz = (float)(440.0 * std::pow(2.0, iFromA4 / 12.0));
    return true;
}

Samples Melody(const MelodyRecipe& o, uint32_t iRate)
{
    const size_t iBeat = (size_t)(o.fBeatSeconds * (float)iRate);
    // Built from whole beats, so the notes fill the loop without a gap.
    const size_t n = iBeat * o.aNotes.size();
    Samples a(n, 0.0f);
    uint32_t iNoise = 1;
    // Lead: one note per beat, a sine with a little octave, plucked.
    for (size_t b = 0; b < o.aNotes.size(); b++)
    {
        if (o.aNotes[b] <= 0.0f) continue;
        for (size_t i = 0; i < iBeat; i++)
        {
            const double t = (double)i / (double)iRate;
            const double fPhase = o.aNotes[b] * t;
            const float f = Waveform(Wave::kSine, fPhase, iNoise) + 0.3f * Waveform(Wave::kSine, 2.0 * fPhase, iNoise);
            // The pluck falls to about 0.19 by the end of its beat, and the edge fade then closes
            // it before the next note.
            a[b * iBeat + i] += 0.6f * f * (float)std::exp(-t / (o.fBeatSeconds * 0.6)) * Edges(i, iBeat, iRate);
        }
    }
    // Bass: the bar split evenly between its notes, held.
    if (!o.aBass.empty())
    {
        // Rounded down, so a few frames at the end may have no bass: 100000 frames over 3 notes
        // leave one.
        const size_t iSpan = n / o.aBass.size();
        for (size_t b = 0; b < o.aBass.size(); b++)
        {
            if (o.aBass[b] <= 0.0f) continue;
            for (size_t i = 0; i < iSpan; i++)
            {
                const double t = (double)i / (double)iRate;
                a[b * iSpan + i] += 0.4f * Waveform(Wave::kTriangle, o.aBass[b] * t, iNoise) * Edges(i, iSpan, iRate);
            }
        }
    }
    float fPeak = 0.0f;
    for (float f : a) fPeak = std::max(fPeak, std::fabs(f));
    // With nothing but rests the peak is 0, and the samples stay silent instead of being divided
    // by it.
    if (fPeak > 0.0f)
        for (float& f : a) f *= o.fAmplitude / fPeak;
    return a;
}

} // namespace QelMedia
