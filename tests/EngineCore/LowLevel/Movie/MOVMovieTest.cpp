// The movie resource on generated clips: opening, frame timing (a frame k
// at k frame durations, late frames skipped, pause, stop and restart, the
// end), conversion and colour key, audio, and the files that fail.
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"

#include "EngineCore/LowLevel/Core/FileManager.h"
#include "OggVorbisWriter.h"

#include <ogg/ogg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{

//------------------------------------------------------------------------------
// Conversion and colour key: tables on small planes
//------------------------------------------------------------------------------
TEST(MovieConversion, PixelsFollowTheFixedPointFormulasAndClamp)
{
    struct Case
    {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    };
    const Case aCases[] = {
        {128, 128, 128, 128, 128, 128},
        {255, 128, 255, 255, 165, 255}, // red clamped; green 255 - 90
        {0, 128, 0, 0, 92, 0},          // red below 0 clamped to 0
        {76, 85, 255, 254, 1, 0},       // pure red's Y'CbCr
        {16, 128, 128, 16, 16, 16},
        {100, 255, 128, 100, 57, 255}, // blue clamps
    };
    for (const Case& c : aCases)
    {
        // 2 x 2 picture: one chroma sample.
        const uint8_t aY[4] = {c.y, c.y, c.y, c.y};
        const MOVMovie::Plane oY = {aY, 2}, oCb = {&c.cb, 1}, oCr = {&c.cr, 1};
        uint8_t aOut[16];
        memset(aOut, 0xAB, sizeof(aOut));
        MOVMovie::ConvertYCbCrFrame(oY, oCb, oCr, 1, 2, 2, aOut, 2, 4, 3);
        for (int i = 0; i < 4; i++)
        {
            SCOPED_TRACE(testing::Message() << "Y " << (int)c.y << " Cb " << (int)c.cb << " Cr " << (int)c.cr);
            EXPECT_EQ(c.r, aOut[i * 4 + 0]);
            EXPECT_EQ(c.g, aOut[i * 4 + 1]);
            EXPECT_EQ(c.b, aOut[i * 4 + 2]);
            EXPECT_EQ(0xAB, aOut[i * 4 + 3]) << "alpha is left alone";
        }
    }
}

TEST(MovieConversion, RowsRunBottomUpAndTexelsFollowTheFormatsByteOrder)
{
    // A 2 x 4 picture: luma rows 10, 20, 30, 40 from the top, grey chroma.
    const uint8_t aY[8] = {10, 10, 20, 20, 30, 30, 40, 40};
    const uint8_t aC[2] = {128, 128};
    const MOVMovie::Plane oY = {aY, 2}, oC = {aC, 1};
    uint8_t aOut[4 * 4 * 4];
    memset(aOut, 0, sizeof(aOut));
    // Rows of 4 texels (a wider texture): only the first 2 are written.
    MOVMovie::ConvertYCbCrFrame(oY, oC, oC, 1, 4, 4, aOut, 4, 4, 3);
    const uint8_t aBottomUp[4] = {40, 30, 20, 10};
    for (int r = 0; r < 4; r++)
    {
        EXPECT_EQ(aBottomUp[r], aOut[r * 16]) << "row " << r;
        EXPECT_EQ(aBottomUp[r], aOut[r * 16 + 4]) << "row " << r;
        EXPECT_EQ(0, aOut[r * 16 + 8]) << "past the picture, row " << r;
    }

    // Byte orders: red 255, green 0, blue 0 written by format.
    struct Order
    {
        uint8_t iFormat;
        uint32_t iTexelSize;
        int aRGB[3]; // offsets of red, green, blue
    };
    const Order aOrders[] = {{3, 4, {0, 1, 2}}, {1, 3, {0, 1, 2}}, {2, 3, {2, 1, 0}}, {5, 4, {2, 1, 0}},
                             {7, 4, {1, 2, 3}}, {8, 4, {1, 2, 3}}, {9, 4, {3, 2, 1}}, {10, 4, {3, 2, 1}}};
    const uint8_t aRed[4] = {76, 76, 76, 76}, iCb = 85, iCr = 255;
    const MOVMovie::Plane oRY = {aRed, 2}, oRCb = {&iCb, 1}, oRCr = {&iCr, 1};
    for (const Order& o : aOrders)
    {
        uint8_t aTexels[16];
        memset(aTexels, 0x11, sizeof(aTexels));
        MOVMovie::ConvertYCbCrFrame(oRY, oRCb, oRCr, 1, 1, 2, aTexels, 2, o.iTexelSize, o.iFormat);
        EXPECT_GE(aTexels[o.aRGB[0]], 250) << "format " << (int)o.iFormat;
        EXPECT_EQ(1, aTexels[o.aRGB[1]]) << "format " << (int)o.iFormat;
        EXPECT_EQ(0, aTexels[o.aRGB[2]]) << "format " << (int)o.iFormat;
    }
}

TEST(MovieColorKey, TexelsWithinTheToleranceOfTheKeyBecomeTransparent)
{
    struct Case
    {
        uint8_t r, g, b;
        uint8_t iTolerance;
        uint8_t iAlpha;
    };
    const Case aCases[] = {
        {255, 0, 0, 10, 0},   {245, 0, 0, 10, 0},     {244, 0, 0, 10, 255}, {255, 10, 10, 10, 0},
        {255, 11, 0, 10, 255}, {250, 5, 11, 10, 255}, {255, 0, 0, 0, 0},    {254, 0, 0, 0, 255},
        {255, 1, 0, 0, 255},
    };
    for (const Case& c : aCases)
    {
        uint8_t aTexel[4] = {c.r, c.g, c.b, 77};
        MOVMovie::ApplyColorKey(aTexel, 1, 1, 1, 3, GFXColor::FromBytes(255, 0, 0, c.iTolerance));
        EXPECT_EQ(c.iAlpha, aTexel[3]) << (int)c.r << ", " << (int)c.g << ", " << (int)c.b << " tolerance "
                                       << (int)c.iTolerance;
    }
    // Formats with alpha first key their first byte.
    uint8_t aARGB[4] = {9, 255, 0, 0};
    MOVMovie::ApplyColorKey(aARGB, 1, 1, 1, 7, GFXColor::FromBytes(255, 0, 0, 0));
    EXPECT_EQ(0, aARGB[0]);
    EXPECT_EQ(255, aARGB[1]);
}

//------------------------------------------------------------------------------
// Generated clips
//------------------------------------------------------------------------------
class MovieTest : public MovieKernelTest
{
protected:
    QelMedia::ClipRecipe oRecipe;
};

TEST_F(MovieTest, ClipOpensWithItsVideoAndAudioStreams)
{
    MOVMovie* pMovie = OpenClip(MakeClip(oRecipe));
    ASSERT_NE(nullptr, pMovie);
    EXPECT_EQ(MOVMovie::kStreamOgg, pMovie->GetStreamKind());
    EXPECT_FLOAT_EQ(12.0f, pMovie->GetFrameRate());
    EXPECT_FLOAT_EQ(1.0f / 12.0f, pMovie->GetFrameDuration());
    EXPECT_EQ(64, pMovie->GetVideoWidth());
    EXPECT_EQ(48, pMovie->GetVideoHeight());
    EXPECT_EQ(64, pMovie->GetTextureWidth());
    EXPECT_EQ(64, pMovie->GetTextureHeight());
    EXPECT_EQ(1u, pMovie->GetAudioChannelCount());
    EXPECT_EQ(22050u, pMovie->GetAudioFrequency());
    EXPECT_GT(pMovie->GetAudioNominalBitRate() + pMovie->GetAudioMaximalBitRate(), 0u);
    EXPECT_TRUE(pMovie->IsPlaying()) << "a new movie plays at once";
    EXPECT_TRUE(Player()->GetWorker().IsMovieRegistered(pMovie));
    EXPECT_FLOAT_EQ(1.0f, pMovie->GetBufferringProgress()) << "a whole file on disk";
    EXPECT_LT(pMovie->GetPlaybackProgress(), 1.0f);
    pMovie->Release();
    EXPECT_EQ(0u, Player()->GetWorker().GetMovieCount()) << "the destructor unregisters";
}

TEST_F(MovieTest, FrameKShowsAfterKFrameDurationsBottomUpWithTheRestBlackAndOpaque)
{
    MOVMovie* pMovie = OpenClip(MakeClip(oRecipe));
    ASSERT_NE(nullptr, pMovie);
    const float d = pMovie->GetFrameDuration();
    for (uint32_t k = 0; k < 12; k++)
    {
        Player()->GetWorker().RunOneFrame(k == 0 ? 0.0f : d);
        GFXTexture* pTexture = pMovie->GetTexture();
        ASSERT_NE(nullptr, pTexture);
        EXPECT_FALSE(pMovie->IsFrameDecoded()) << "frame " << k << " was uploaded when due";
        // What the driver holds: a 64 x 64 texture whose first 48 rows are
        // the picture, the rest black and opaque.
        ASSERT_EQ(64, pTexture->iWidth);
        ASSERT_EQ(64, pTexture->iHeight);
        const std::vector<uint8_t> aTexels = ReadTexture(pTexture);
        ASSERT_EQ(64u * 64u * 4u, aTexels.size());
        const uint32_t iWant = QelMedia::ClipDefaultColour(k);
        for (uint32_t y : {0u, 23u, 47u})
            for (uint32_t x : {0u, 31u, 63u})
            {
                const uint8_t* p = &aTexels[(y * 64 + x) * 4];
                EXPECT_TRUE(NearColour(p, iWant)) << "frame " << k << " at (" << x << ", " << y << "): " << ColourText(p);
                EXPECT_EQ(255, p[3]);
            }
        for (uint32_t y : {48u, 63u})
            EXPECT_EQ("(0, 0, 0, 255)", ColourText(&aTexels[(y * 64 + 5) * 4])) << "row " << y;
    }
    pMovie->Release();
}

TEST_F(MovieTest, AFrameDueLaterWaitsAndLateFramesAreSkippedToTheDueOne)
{
    MOVMovie* pMovie = OpenClip(MakeClip(oRecipe));
    ASSERT_NE(nullptr, pMovie);
    const float d = pMovie->GetFrameDuration();
    Step(pMovie, 0.0f);
    ASSERT_TRUE(NearColour(Texel(pMovie, 1, 1), QelMedia::ClipDefaultColour(0)));

    // Half a frame on: frame 1 is converted but waits for its time.
    Step(pMovie, d * 0.5f);
    EXPECT_TRUE(pMovie->IsFrameDecoded());
    Step(pMovie, d * 0.5f);
    EXPECT_FALSE(pMovie->IsFrameDecoded());
    EXPECT_TRUE(NearColour(Texel(pMovie, 1, 1), QelMedia::ClipDefaultColour(1)));

    // Almost six frames at once: 3 to 5 have ended already and are decoded
    // without being shown; 6 shows.
    const int32 iLevel = pMovie->GetPostProcessingLevel();
    Step(pMovie, d * 5.8f);
    EXPECT_TRUE(NearColour(Texel(pMovie, 1, 1), QelMedia::ClipDefaultColour(6)))
        << ColourText(Texel(pMovie, 1, 1));
    EXPECT_EQ(4, pMovie->GetCatchUpCount());
    EXPECT_NEAR(4.0f * d, pMovie->GetCatchUpDuration(), 1e-5f);
    EXPECT_NEAR(7.0 * d, pMovie->GetVideoCursor(), 1e-5);
    // Late frames lower the post-processing level at the next pass, unless
    // the frame shown was well early.
    Step(pMovie, d * 0.1f);
    EXPECT_EQ(iLevel > 0 ? iLevel - 1 : 0, pMovie->GetPostProcessingLevel());
    pMovie->Release();
}

TEST_F(MovieTest, PauseFreezesPlaybackAndStopThenPlayRestartsAtFrameZero)
{
    MOVMovie* pMovie = OpenClip(MakeClip(oRecipe));
    ASSERT_NE(nullptr, pMovie);
    const float d = pMovie->GetFrameDuration();
    Step(pMovie, 0.0f);
    for (int i = 0; i < 3; i++) Step(pMovie, d);
    ASSERT_TRUE(NearColour(Texel(pMovie, 1, 1), QelMedia::ClipDefaultColour(3)));

    pMovie->Pause();
    const float fTime = pMovie->GetPlaybackTime();
    for (int i = 0; i < 3; i++) Step(pMovie, d);
    EXPECT_EQ(fTime, pMovie->GetPlaybackTime());
    EXPECT_TRUE(NearColour(Texel(pMovie, 1, 1), QelMedia::ClipDefaultColour(3)));
    pMovie->Play();
    Step(pMovie, d);
    EXPECT_TRUE(NearColour(Texel(pMovie, 1, 1), QelMedia::ClipDefaultColour(4)));

    // Stop: the next texture request rewinds to a black frame, paused.
    pMovie->Stop();
    EXPECT_FALSE(pMovie->IsPlaying());
    pMovie->GetTexture();
    EXPECT_FALSE(pMovie->GetFlags() & MOVMovie::kFlagStopRequested);
    EXPECT_EQ(0.0f, pMovie->GetPlaybackTime());
    EXPECT_EQ("(0, 0, 0, 255)", ColourText(Texel(pMovie, 1, 1)));
    EXPECT_TRUE(Player()->GetWorker().IsMovieRegistered(pMovie));
    pMovie->Play();
    Step(pMovie, 0.0f);
    EXPECT_TRUE(NearColour(Texel(pMovie, 1, 1), QelMedia::ClipDefaultColour(0))) << ColourText(Texel(pMovie, 1, 1));
    Step(pMovie, d);
    EXPECT_TRUE(NearColour(Texel(pMovie, 1, 1), QelMedia::ClipDefaultColour(1)));
    pMovie->Release();
}

TEST_F(MovieTest, ACompleteClipPlaysToItsLastFrameThenPausesWithProgressOne)
{
    // The last page ends the file: its frames decode only if the file's
    // last byte is fed too.
    oRecipe.iAudioRate = 0;
    MOVMovie* pMovie = OpenClip(MakeClip(oRecipe));
    ASSERT_NE(nullptr, pMovie);
    const float d = pMovie->GetFrameDuration();
    Step(pMovie, 0.0f);
    bool bSawLast = false;
    for (int i = 0; i < 20 && pMovie->IsPlaying(); i++)
    {
        Step(pMovie, d);
        bSawLast = bSawLast || NearColour(Texel(pMovie, 1, 1), QelMedia::ClipDefaultColour(11));
    }
    EXPECT_TRUE(bSawLast);
    EXPECT_TRUE(pMovie->IsPaused());
    EXPECT_FLOAT_EQ(1.0f, pMovie->GetPlaybackProgress());
    EXPECT_NEAR(12.0 * d, pMovie->GetPlaybackCursorInSeconds(), 1e-4);
    pMovie->Release();
}

TEST_F(MovieTest, ColourKeyMakesTheKeyedFrameTransparentAndItsRemovalOpaque)
{
    MOVMovie* pMovie = OpenClip(MakeClip(oRecipe));
    ASSERT_NE(nullptr, pMovie);
    pMovie->EnableTransparentColorKey(GFXColor::FromBytes(255, 0, 0, 8));
    Step(pMovie, 0.0f); // frame 0 is red
    std::vector<uint8_t> aTexels = ReadTexture(pMovie->GetTexture());
    ASSERT_EQ(64u * 64u * 4u, aTexels.size());
    EXPECT_EQ(0, aTexels[(3 * 64 + 3) * 4 + 3]);
    EXPECT_EQ(255, aTexels[(60 * 64 + 3) * 4 + 3]) << "only the picture is keyed";
    Step(pMovie, pMovie->GetFrameDuration()); // frame 1 is green
    aTexels = ReadTexture(pMovie->GetTexture());
    EXPECT_EQ(255, aTexels[(3 * 64 + 3) * 4 + 3]);
    pMovie->EnableTransparentColorKey(GFXColor::FromBytes(0, 255, 0, 8));
    pMovie->DisableTransparentColorKey();
    EXPECT_EQ(255, Texel(pMovie, 3, 3)[3]);
    EXPECT_FALSE(pMovie->GetFlags() & MOVMovie::kFlagColorKey);
    pMovie->Release();
}

TEST_F(MovieTest, AudioIsDecodedIntoInterleavedSamplesThatWait)
{
    MOVMovie* pMovie = OpenClip(MakeClip(oRecipe));
    ASSERT_NE(nullptr, pMovie);
    const float d = pMovie->GetFrameDuration();
    Step(pMovie, 0.0f);
    for (int i = 0; i < 4; i++) Step(pMovie, d);
    EXPECT_TRUE(pMovie->IsDecodedAudioBufferReady());
    pMovie->LockDecodedAudioBuffer();
    const Array<int16>& a = pMovie->GetDecodedAudioBuffer();
    const uint32_t n = a.GetCount();
    int iPeak = 0;
    for (uint32_t i = 0; i < n; i++) iPeak = std::max(iPeak, std::abs((int)a[i]));
    pMovie->UnlockDecodedAudioBuffer();
    EXPECT_GT(n, 1000u);
    // The tone's amplitude is 0.3 of full scale.
    EXPECT_GT(iPeak, 8000);
    EXPECT_LT(iPeak, 12500);
    // The samples wait for the sound device; clearing lets decoding go on.
    Step(pMovie, d);
    pMovie->LockDecodedAudioBuffer();
    EXPECT_EQ(n, pMovie->GetDecodedAudioBuffer().GetCount());
    pMovie->UnlockDecodedAudioBuffer();
    pMovie->ClearDecodedAudioBuffer();
    EXPECT_FALSE(pMovie->IsDecodedAudioBufferReady());
    pMovie->Release();
}

TEST_F(MovieTest, AMovieOfThePackLoadsThroughTheFactory)
{
    oTree.Write("Resources/Movies/Intro.ogg", MakeClip(oRecipe));
    MOVMovie* pMovie = Player()->OpenMovie(String("Intro"));
    ASSERT_NE(nullptr, pMovie);
    EXPECT_EQ(Resource::kTypeMovie, pMovie->GetType());
    EXPECT_EQ(12.0f, pMovie->GetFrameRate());
    EXPECT_FALSE(pMovie->HasFlags(Resource::kFlagModified));
    EXPECT_TRUE(pMovie->Save());
    Step(pMovie, 0.0f);
    EXPECT_TRUE(NearColour(Texel(pMovie, 1, 1), QelMedia::ClipDefaultColour(0)));
    EXPECT_TRUE(pMovie->Reload());
    EXPECT_EQ(0.0f, pMovie->GetPlaybackTime());
    pMovie->Release();
    EXPECT_EQ(nullptr, Player()->OpenMovie(String("Missing")));
}

TEST_F(MovieTest, FilesThatAreNoMovieFailWithAWarning)
{
    std::vector<uint8_t> aVorbis;
    ASSERT_TRUE(QelMedia::EncodeOggVorbis(QelMedia::SineTone(440.0f, 0.5f, 0.3f, 22050), 22050, 0.1f, aVorbis));
    const std::string sClip = MakeClip(oRecipe);
    struct Case
    {
        const char* pWhat;
        std::string sBytes;
    };
    const Case aCases[] = {
        {"text", std::string(3000, 'x')},
        {"audio only", std::string(aVorbis.begin(), aVorbis.end())},
        {"headers cut", sClip.substr(0, 200)},
        {"one byte", "O"},
    };
    for (const Case& c : aCases)
    {
        LogCapture oCapture;
        oTree.Write("bad.ogg", c.sBytes);
        const std::string sPath = "file://" + oTree.Path("bad.ogg");
        EXPECT_EQ(nullptr, Player()->OpenExternalMovie(String(sPath.c_str()))) << c.pWhat;
        EXPECT_TRUE(oCapture.Has('W', "Error while opening movie '" + sPath + "'")) << c.pWhat;
    }
    {
        LogCapture oCapture;
        EXPECT_EQ(nullptr, Player()->OpenExternalMovie(String("clip.avi")));
        EXPECT_TRUE(oCapture.Has('W', "Error while opening movie 'clip.avi' : unsupported file extension."));
    }
    {
        LogCapture oCapture;
        EXPECT_EQ(nullptr, Player()->OpenExternalMovie(String("ogg")));
        EXPECT_EQ(nullptr, Player()->OpenExternalMovie(String("clipogg")));
        EXPECT_TRUE(oCapture.Lines().empty()) << "a path without an extension fails silently";
    }
    EXPECT_EQ(0u, Player()->GetWorker().GetMovieCount());
}

// The clip reaches the movie as a download would: the cache hands the file
// over while it is still being written, 7 bytes at a time.
struct GrowingDownload
{
    std::string sRequested;
    std::string sLocal;
    // Read by the file thread.
    std::atomic<uint32_t> iWritten{0};
    uint32_t iTotal = 0;

    // Also when a test stops half-way: the cache never calls a download
    // that is gone.
    ~GrowingDownload() { File::SetOpenCacheFileCallback(nullptr, nullptr); }

    static bool Open(String& sPath, Buffer&, float& fProgress, uint32&, uint32& iTotalSize, void* pOwner)
    {
        GrowingDownload* p = static_cast<GrowingDownload*>(pOwner);
        if (sPath != String(p->sRequested.c_str()) || p->iWritten == 0) return false;
        sPath = String(p->sLocal.c_str());
        fProgress = (float)p->iWritten / (float)p->iTotal;
        iTotalSize = p->iTotal;
        return true;
    }
};

// The bytes of the clip up to the end of the page that holds the last header
// packet of its streams (Theora headers have the top bit of their first byte
// set, Vorbis headers the bottom one).
uint32_t HeaderBytes(const std::string& sClip)
{
    ogg_sync_state oSync;
    ogg_sync_init(&oSync);
    char* p = ogg_sync_buffer(&oSync, (long)sClip.size());
    memcpy(p, sClip.data(), sClip.size());
    ogg_sync_wrote(&oSync, (long)sClip.size());
    struct Stream
    {
        ogg_stream_state o;
        bool bTheora;
    };
    std::vector<Stream> aStreams;
    uint32_t iOffset = 0, iEnd = 0;
    ogg_page oPage;
    while (ogg_sync_pageout(&oSync, &oPage) > 0)
    {
        iOffset += (uint32_t)(oPage.header_len + oPage.body_len);
        Stream* pStream = nullptr;
        for (Stream& o : aStreams)
            if (o.o.serialno == ogg_page_serialno(&oPage)) pStream = &o;
        if (!pStream && ogg_page_bos(&oPage))
        {
            aStreams.push_back(Stream());
            pStream = &aStreams.back();
            ogg_stream_init(&pStream->o, ogg_page_serialno(&oPage));
            pStream->bTheora = oPage.body_len > 0 && (oPage.body[0] & 0x80) != 0;
        }
        if (!pStream) continue;
        ogg_stream_pagein(&pStream->o, &oPage);
        ogg_packet oPacket;
        while (ogg_stream_packetout(&pStream->o, &oPacket) > 0)
        {
            const bool bHeader = oPacket.bytes > 0 && (pStream->bTheora ? (oPacket.packet[0] & 0x80) != 0
                                                                          : (oPacket.packet[0] & 1) != 0);
            if (bHeader) iEnd = iOffset;
        }
    }
    for (Stream& o : aStreams) ogg_stream_clear(&o.o);
    ogg_sync_clear(&oSync);
    return iEnd;
}

// Calls the step until the condition holds, a millisecond apart, for at most
// a minute; whether it holds.
template <typename Condition, typename Step>
bool AwaitWhileStepping(Condition fCondition, Step fStep)
{
    for (int i = 0; i < 60000 && !fCondition(); i++)
    {
        usleep(1000);
        fStep();
    }
    return fCondition();
}

TEST_F(MovieTest, AClipArrivingInSevenBytePiecesOpensLateRetriesAndPlaysTheSameFrames)
{
    const std::string sClip = MakeClip(oRecipe);
    GrowingDownload oDownload;
    oDownload.sRequested = oTree.Path("remote.ogg");
    oDownload.sLocal = oTree.Path("partial.ogg");
    oDownload.iTotal = (uint32_t)sClip.size();
    std::ofstream oOut(oDownload.sLocal, std::ios::binary);
    File::SetOpenCacheFileCallback(GrowingDownload::Open, &oDownload);

    // The headers end well before the clip does.
    const uint32_t iHeaders = HeaderBytes(sClip);
    ASSERT_GT(iHeaders, 0u);
    ASSERT_LT(iHeaders + 7, oDownload.iTotal);

    MOVMovie* pMovie = nullptr;
    uint32_t iOpenedAt = 0;
    while (oDownload.iWritten < oDownload.iTotal)
    {
        const uint32_t n = std::min<uint32_t>(7, oDownload.iTotal - oDownload.iWritten);
        oOut.write(sClip.data() + oDownload.iWritten.load(), n);
        oOut.flush();
        oDownload.iWritten += n;
        if (!pMovie)
        {
            pMovie = Player()->OpenExternalMovie(String(("file://" + oDownload.sRequested).c_str()));
            ASSERT_NE(nullptr, pMovie) << "a stream that has begun opens, to be retried";
            EXPECT_TRUE(pMovie->IsNotOpen());
        }
        // The file thread reads the new bytes in its own time; the movie
        // retries its open on every texture request until the headers are in.
        // A frame of the game every ten pieces; once the headers are all
        // written the download waits for the movie to open, however slowly
        // the file thread comes round.
        const bool bHeadersIn = oDownload.iWritten >= iHeaders;
        if ((oDownload.iWritten / 7) % 10 != 0 && !(bHeadersIn && !iOpenedAt)) continue;
        usleep(200);
        pMovie->GetTexture();
        if (bHeadersIn && !iOpenedAt)
        {
            ASSERT_TRUE(AwaitWhileStepping([&] { return !pMovie->IsNotOpen(); }, [&] { pMovie->GetTexture(); }))
                << "the movie opens once its headers are in";
        }
        if (!iOpenedAt && !pMovie->IsNotOpen()) iOpenedAt = oDownload.iWritten;
    }
    oOut.close();
    ASSERT_NE(nullptr, pMovie);
    EXPECT_GT(iOpenedAt, 7u) << "the headers came first";
    EXPECT_LT(iOpenedAt, oDownload.iTotal) << "the movie opened before the file was whole";
    EXPECT_EQ(12.0f, pMovie->GetFrameRate());

    // Once the file is whole the movie plays the frames a whole file plays.
    const float d = pMovie->GetFrameDuration();
    ASSERT_TRUE(AwaitWhileStepping([&] { return !pMovie->IsStillStreaming(); }, [] {}))
        << "the file thread reads the whole file";
    Step(pMovie, 0.0f);
    for (uint32_t k = 0; k < 12; k++)
    {
        if (k) Step(pMovie, d);
        EXPECT_TRUE(NearColour(Texel(pMovie, 2, 2), QelMedia::ClipDefaultColour(k)))
            << "frame " << k << ": " << ColourText(Texel(pMovie, 2, 2));
    }
    pMovie->Release();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
}

} // namespace

namespace
{
TEST_F(MovieTest, AMovieWhoseDataRunsOutPrebuffersThenResumesWhenTheRestArrives)
{
    oRecipe.iFrameCount = 48; // four seconds
    const std::string sClip = MakeClip(oRecipe);
    GrowingDownload oDownload;
    oDownload.sRequested = oTree.Path("remote.ogg");
    oDownload.sLocal = oTree.Path("partial.ogg");
    oDownload.iTotal = (uint32_t)sClip.size();
    // Past the headers, short of the video page.
    oDownload.iWritten = oDownload.iTotal * 7 / 10;
    {
        std::ofstream oOut(oDownload.sLocal, std::ios::binary);
        oOut.write(sClip.data(), oDownload.iWritten.load());
    }
    File::SetOpenCacheFileCallback(GrowingDownload::Open, &oDownload);
    MOVMovie* pMovie = Player()->OpenExternalMovie(String(("file://" + oDownload.sRequested).c_str()));
    ASSERT_NE(nullptr, pMovie);
    ASSERT_TRUE(AwaitWhileStepping([&] { return !pMovie->IsNotOpen(); }, [&] { pMovie->GetTexture(); }));
    const float d = pMovie->GetFrameDuration();

    // Part of the file, all of it fed: the data ran out while the file
    // still fills, and the movie waits.
    Step(pMovie, 0.0f);
    for (int i = 0; i < 80 && !pMovie->IsPrebuffering(); i++) Step(pMovie, d);
    ASSERT_TRUE(pMovie->IsPrebuffering());
    EXPECT_FALSE(pMovie->IsPaused());
    const float fTime = pMovie->GetPlaybackTime();
    Step(pMovie, d);
    EXPECT_EQ(fTime, pMovie->GetPlaybackTime()) << "playback waits while prebuffering";
    EXPECT_TRUE(pMovie->IsPrebuffering());

    // The rest arrives: the video catches up with the playback time, and
    // playback and audio go on from there.
    {
        std::ofstream oOut(oDownload.sLocal, std::ios::binary | std::ios::app);
        oOut.write(sClip.data() + oDownload.iWritten.load(), oDownload.iTotal - oDownload.iWritten.load());
    }
    oDownload.iWritten = oDownload.iTotal;
    // (While the file still fills with less than a feed waiting, a pass
    // would end the wait by the lag rule instead: let the download end.)
    ASSERT_TRUE(AwaitWhileStepping([&] { return !pMovie->IsStillStreaming(); }, [] {}));
    for (int i = 0; i < 3000 && pMovie->IsPrebuffering(); i++) Step(pMovie, d);
    EXPECT_FALSE(pMovie->IsPrebuffering());
    EXPECT_GE(pMovie->GetVideoCursor(), (double)fTime);
    EXPECT_EQ(pMovie->GetVideoCursor(), pMovie->GetAudioCursor());
    Step(pMovie, d);
    EXPECT_GT(pMovie->GetPlaybackTime(), fTime);
    pMovie->Release();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
}
} // namespace
