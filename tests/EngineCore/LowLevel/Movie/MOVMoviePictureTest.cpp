// What a movie shows of its stream: the picture region its header gives
// (inside a frame padded to whole blocks) in any of Theora's chroma layouts,
// checked pixel by pixel against libtheora's own decode of the same clip;
// and what it keeps of its audio while nothing takes it.
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{

// The first frame of a clip as libtheora decodes it through its own
// interface, post-processed as the movie's first frame is: the frame's
// planes and the stream's header.
struct ReferenceFrame
{
    th_info oInfo;
    std::vector<uint8_t> aPlanes[3];
    int aStrides[3] = {0, 0, 0};

    explicit ReferenceFrame(const std::string& sClip)
    {
        th_info_init(&oInfo);
        th_comment oComment;
        th_comment_init(&oComment);
        th_setup_info* pSetup = nullptr;
        th_dec_ctx* pDecoder = nullptr;
        ogg_sync_state oSync;
        ogg_sync_init(&oSync);
        char* p = ogg_sync_buffer(&oSync, (long)sClip.size());
        memcpy(p, sClip.data(), sClip.size());
        ogg_sync_wrote(&oSync, (long)sClip.size());
        ogg_stream_state oStream;
        bool bStream = false, bDone = false;
        int iHeaders = 0;
        ogg_page oPage;
        while (!bDone && ogg_sync_pageout(&oSync, &oPage) > 0)
        {
            if (ogg_page_bos(&oPage) && !bStream)
            {
                ogg_stream_init(&oStream, ogg_page_serialno(&oPage));
                bStream = true;
            }
            if (!bStream || ogg_page_serialno(&oPage) != oStream.serialno) continue;
            ogg_stream_pagein(&oStream, &oPage);
            ogg_packet oPacket;
            while (!bDone && ogg_stream_packetout(&oStream, &oPacket) > 0)
            {
                if (iHeaders < 3)
                {
                    if (th_decode_headerin(&oInfo, &oComment, &pSetup, &oPacket) <= 0) return;
                    if (++iHeaders == 3 && (pDecoder = th_decode_alloc(&oInfo, pSetup)) != nullptr)
                    {
                        // The movie shows its first frame at the decoder's
                        // highest post-processing level.
                        int iLevel = 0;
                        th_decode_ctl(pDecoder, TH_DECCTL_GET_PPLEVEL_MAX, &iLevel, sizeof(iLevel));
                        th_decode_ctl(pDecoder, TH_DECCTL_SET_PPLEVEL, &iLevel, sizeof(iLevel));
                    }
                    continue;
                }
                if (!pDecoder || th_decode_packetin(pDecoder, &oPacket, nullptr) != 0) continue;
                th_ycbcr_buffer aBuffer;
                th_decode_ycbcr_out(pDecoder, aBuffer);
                for (int i = 0; i < 3; i++)
                {
                    // Copied top row first with a positive stride.
                    aStrides[i] = aBuffer[i].width;
                    for (int y = 0; y < aBuffer[i].height; y++)
                        aPlanes[i].insert(aPlanes[i].end(), aBuffer[i].data + (ptrdiff_t)y * aBuffer[i].stride,
                                          aBuffer[i].data + (ptrdiff_t)y * aBuffer[i].stride + aBuffer[i].width);
                }
                bDone = true;
            }
        }
        if (bStream) ogg_stream_clear(&oStream);
        ogg_sync_clear(&oSync);
        if (pDecoder) th_decode_free(pDecoder);
        th_setup_free(pSetup);
        th_comment_clear(&oComment);
    }
    ~ReferenceFrame() { th_info_clear(&oInfo); }
    bool IsValid() const { return !aPlanes[0].empty(); }

    // Picture pixel (x, y), rows from the top, with the chroma sample that
    // covers it in the stream's own layout, in the engine's BT.601 fixed
    // point.
    void Pixel(uint32_t x, uint32_t y, int aRGB[3]) const
    {
        const uint32_t fx = oInfo.pic_x + x, fy = oInfo.pic_y + y;
        const uint32_t sx = oInfo.pixel_fmt == TH_PF_444 ? 0 : 1, sy = oInfo.pixel_fmt == TH_PF_420 ? 1 : 0;
        const int Y = aPlanes[0][fy * aStrides[0] + fx];
        const int U = aPlanes[1][(fy >> sy) * aStrides[1] + (fx >> sx)] - 128;
        const int V = aPlanes[2][(fy >> sy) * aStrides[2] + (fx >> sx)] - 128;
        aRGB[0] = std::clamp(Y + ((91881 * V) >> 16), 0, 255);
        aRGB[1] = std::clamp(Y - (((22553 * U) >> 16) + ((46801 * V) >> 16)), 0, 255);
        aRGB[2] = std::clamp(Y + ((116129 * U) >> 16), 0, 255);
    }
};

// Four quadrants (red, blue / green, magenta) under a soft diagonal ramp,
// so that neighbouring pixels differ in chroma as well as in luma.
uint32_t Quadrants(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    static const uint32_t aColours[4] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFF00FF};
    const uint32_t c = aColours[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
    const uint32_t iRamp = (x * 3 + y * 5) % 64;
    uint32_t iOut = 0;
    for (int s = 0; s < 24; s += 8)
    {
        const uint32_t v = (c >> s) & 0xFF;
        iOut |= (v > iRamp ? v - iRamp : iRamp) << s;
    }
    return iOut;
}

class MoviePictureTest : public MovieKernelTest
{
};

} // namespace

TEST_F(MoviePictureTest, EveryChromaLayoutShowsThePictureRegionAsLibtheoraDecodesIt)
{
    struct Case
    {
        uint32_t iFormat, iWidth, iHeight, iX, iY;
    };
    const Case aCases[] = {
        {420, 16, 16, 0, 0}, {422, 16, 16, 0, 0},  {444, 16, 16, 0, 0},  {420, 17, 13, 3, 5},
        {422, 17, 13, 3, 5}, {444, 17, 13, 3, 5},  {420, 322, 242, 0, 0}, {422, 322, 242, 0, 0},
        {444, 322, 242, 0, 0}, {422, 30, 20, 6, 2},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.iFormat << " " << c.iWidth << "x" << c.iHeight << " at " << c.iX << ","
                                        << c.iY);
        QelMedia::ClipRecipe oRecipe;
        oRecipe.iPixelFormat = c.iFormat;
        oRecipe.iWidth = c.iWidth;
        oRecipe.iHeight = c.iHeight;
        oRecipe.iPictureX = c.iX;
        oRecipe.iPictureY = c.iY;
        oRecipe.iFrameCount = 2;
        oRecipe.iAudioRate = 0;
        oRecipe.fPixel = [&c](uint32_t, uint32_t x, uint32_t y) { return Quadrants(x, y, c.iWidth, c.iHeight); };
        const std::string sClip = MakeClip(oRecipe);
        const ReferenceFrame oReference(sClip);
        ASSERT_TRUE(oReference.IsValid());
        ASSERT_EQ(c.iX, oReference.oInfo.pic_x);

        MOVMovie* pMovie = OpenClip(sClip);
        ASSERT_NE(nullptr, pMovie);
        EXPECT_EQ(c.iWidth, pMovie->GetVideoWidth());
        EXPECT_EQ(c.iHeight, pMovie->GetVideoHeight());
        uint32_t iTextureWidth = 1, iTextureHeight = 1;
        while (iTextureWidth < c.iWidth) iTextureWidth *= 2;
        while (iTextureHeight < c.iHeight) iTextureHeight *= 2;
        EXPECT_EQ(iTextureWidth, pMovie->GetTextureWidth());
        EXPECT_EQ(iTextureHeight, pMovie->GetTextureHeight());
        Player()->GetWorker().RunOneFrame(0.0f);
        ASSERT_TRUE(pMovie->IsFrameDecoded());

        int iWorst = 0, iWorstX = -1, iWorstY = -1;
        for (uint32_t y = 0; y < c.iHeight; y++)
        {
            for (uint32_t x = 0; x < c.iWidth; x++)
            {
                int aWant[3];
                oReference.Pixel(x, y, aWant);
                // Texel rows run bottom-up.
                const uint8_t* p = Texel(pMovie, x, c.iHeight - 1 - y);
                for (int k = 0; k < 3; k++)
                {
                    const int d = std::abs((int)p[k] - aWant[k]);
                    if (d > iWorst) iWorst = d, iWorstX = (int)x, iWorstY = (int)y;
                }
            }
        }
        EXPECT_LE(iWorst, 1) << "worst at " << iWorstX << "," << iWorstY;
        // Beyond the picture the texture stays black and opaque.
        if (c.iWidth < iTextureWidth)
        {
            const uint8_t* p = Texel(pMovie, c.iWidth, 0);
            EXPECT_EQ(ColourText(p), "(0, 0, 0, 255)");
        }
        // Without subsampling, the quadrants' centres come out in their own
        // colours.
        if (c.iWidth == 16 && c.iFormat == 444)
        {
            const uint32_t aCentres[4][3] = {{4, 4, 0xFF0000}, {12, 4, 0x0000FF}, {4, 12, 0x00FF00}, {12, 12, 0xFF00FF}};
            for (const auto& q : aCentres)
            {
                const uint8_t* p = Texel(pMovie, q[0], 15 - q[1]);
                EXPECT_TRUE(NearColour(p, Quadrants(q[0], q[1], 16, 16), 12))
                    << ColourText(p) << " at " << q[0] << "," << q[1];
            }
        }
        pMovie->Release();
    }
}

TEST_F(MoviePictureTest, AudioNothingTakesIsKeptOnlyWhileItCanStillPlay)
{
    // Thirty seconds at four frames a second with a tone: the worker steps
    // through it all while nothing takes the decoded samples.
    QelMedia::ClipRecipe oRecipe;
    oRecipe.iWidth = 32;
    oRecipe.iHeight = 32;
    oRecipe.iFpsNumerator = 4;
    oRecipe.iFrameCount = 120;
    oRecipe.iAudioRate = 22050;
    const std::string sClip = MakeClip(oRecipe);
    MOVMovie* pMovie = OpenClip(sClip);
    ASSERT_NE(nullptr, pMovie);
    const float d = pMovie->GetFrameDuration();
    uint32_t iMostSamples = 0;
    for (int i = 0; i < 118; i++)
    {
        Step(pMovie, i ? d : 0.0f);
        pMovie->LockDecodedAudioBuffer();
        iMostSamples = std::max(iMostSamples, pMovie->GetDecodedAudioBuffer().GetCount());
        pMovie->UnlockDecodedAudioBuffer();
    }
    EXPECT_TRUE(pMovie->IsDecodedAudioBufferReady()) << "the first samples still wait";
    // The audio's pages in the file, for scale.
    uint32_t iAudioBytes = 0;
    for (size_t i = 0; i + 27 <= sClip.size() && sClip.compare(i, 4, "OggS") == 0;)
    {
        const size_t iSegments = (uint8_t)sClip[i + 26];
        size_t iBody = 0;
        for (size_t k = 0; k < iSegments; k++) iBody += (uint8_t)sClip[i + 27 + k];
        uint32_t iSerial;
        memcpy(&iSerial, &sClip[i + 14], 4);
        if (iSerial != 0x516D76) iAudioBytes += (uint32_t)iBody;
        i += 27 + iSegments + iBody;
    }
    ASSERT_GT(iAudioBytes, 30000u);
    // The small file was fed whole early on; half a second before its end,
    // what waits is the audio still to come, not the movie's so far.
    EXPECT_LT(pMovie->GetQueuedAudioBytes(), 6000u) << "of " << iAudioBytes << " bytes of audio";
    EXPECT_LE(iMostSamples, 22050u) << "at most a second of samples waits";
    pMovie->Release();
}
