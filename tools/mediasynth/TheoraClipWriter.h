//------------------------------------------------------------------------------
// Generated movie clips: one Theora video stream (libtheoraenc) whose frame k
// is a known flat colour, and optionally one Vorbis audio stream
// (libvorbisenc), interleaved in one Ogg file as players expect them. The
// content tool writes the game's clips with it, the movie tests their
// fixtures.
//------------------------------------------------------------------------------
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace QelMedia
{

struct ClipRecipe
{
    // The picture; the encoded frame is rounded up to multiples of 16 and
    // holds the picture at (iPictureX, iPictureY) from its top-left corner.
    uint32_t iWidth = 64;
    uint32_t iHeight = 48;
    uint32_t iPictureX = 0;
    uint32_t iPictureY = 0;
    // Chroma subsampling: 420, 422 or 444.
    uint32_t iPixelFormat = 420;
    uint32_t iFrameCount = 12;
    uint32_t iFpsNumerator = 12;
    uint32_t iFpsDenominator = 1;
    // 0xRRGGBB of frame k is aColours[k % size]; empty: ClipDefaultColour.
    std::vector<uint32_t> aColours;
    // When set, 0xRRGGBB of pixel (x, y) of frame k's picture (rows from the
    // top) instead of a flat colour; the padding around the picture is grey.
    std::function<uint32_t(uint32_t k, uint32_t x, uint32_t y)> fPixel;
    // A key frame at least this often (1: every frame is a key frame).
    uint32_t iKeyFrameInterval = 64;
    // A mono sine tone of the clip's length; no Vorbis stream when the rate is 0.
    uint32_t iAudioRate = 22050;
    float fToneHz = 440.0f;
    float fToneAmplitude = 0.3f;
};

// 0xRRGGBB of frame k.
uint32_t ClipFrameColour(const ClipRecipe& o, uint32_t k);

// The colour wheel the default recipe steps through: twelve colours far apart
// in Y'CbCr, so that a frame is told from its neighbours after decoding.
uint32_t ClipDefaultColour(uint32_t k);

// Full-range ITU-R BT.601, as the movie decoder converts back.
void RGBToYCbCr(uint32_t iRGB, uint8_t& y, uint8_t& cb, uint8_t& cr);

// The whole Ogg file; false when an encoder refuses the recipe.
bool EncodeTheoraClip(const ClipRecipe& o, std::vector<uint8_t>& aOut);

} // namespace QelMedia
