//------------------------------------------------------------------------------
// Movie frames: the engine's path (the movie resource demuxing its file in
// 16 KiB feeds, decoding with libtheora's legacy interface, converting in
// fixed point into a bottom-up power-of-two RGBA frame) against a plain
// libtheora loop (th_decode_* on the whole file, then a straightforward
// per-pixel floating-point BT.601 conversion into a top-down RGBA picture).
//
// The clip is generated: 320 x 240 frames of flat colours at 24 frames a
// second, video only. Each iteration reads the headers and decodes and
// converts every frame of the clip once (the engine's movie by a rewind), and
// both sides send each frame to a 512 x 256 texture of an offscreen OpenGL ES
// context (the engine's movie always uploads what it converted). The ratio
// (engine / peer, goal at most 1.0) is printed after the table.
//------------------------------------------------------------------------------
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "FigureReporter.h"
#include "TheoraClipWriter.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>

#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

std::vector<uint8_t> aClip;
std::string sClipPath;
const uint32_t kFrames = 48;
GLuint iPeerTexture = 0;

// The peer: every frame decoded and converted, nothing else.
// bPostProcess: at the decoder's highest post-processing level, as the movie
// decodes frames that are on time.
uint64_t PlainTheoraLoop(std::vector<uint8_t>& aPicture, bool bPostProcess)
{
    ogg_sync_state oSync;
    ogg_sync_init(&oSync);
    char* p = ogg_sync_buffer(&oSync, (long)aClip.size());
    std::copy(aClip.begin(), aClip.end(), p);
    ogg_sync_wrote(&oSync, (long)aClip.size());
    th_info oInfo;
    th_comment oComment;
    th_setup_info* pSetup = nullptr;
    th_info_init(&oInfo);
    th_comment_init(&oComment);
    ogg_stream_state oStream;
    bool bStream = false;
    th_dec_ctx* pDecoder = nullptr;
    ogg_page oPage;
    ogg_packet oPacket;
    uint64_t iSum = 0;
    int iHeaders = 0;
    while (ogg_sync_pageout(&oSync, &oPage) > 0)
    {
        if (ogg_page_bos(&oPage) && !bStream)
        {
            ogg_stream_init(&oStream, ogg_page_serialno(&oPage));
            ogg_stream_pagein(&oStream, &oPage);
            bStream = true;
        }
        else if (bStream && ogg_page_serialno(&oPage) == oStream.serialno)
            ogg_stream_pagein(&oStream, &oPage);
        while (bStream && ogg_stream_packetout(&oStream, &oPacket) > 0)
        {
            if (iHeaders < 3)
            {
                if (th_decode_headerin(&oInfo, &oComment, &pSetup, &oPacket) <= 0) break;
                if (++iHeaders == 3)
                {
                    pDecoder = th_decode_alloc(&oInfo, pSetup);
                    int iLevel = 0;
                    if (pDecoder && bPostProcess &&
                        th_decode_ctl(pDecoder, TH_DECCTL_GET_PPLEVEL_MAX, &iLevel, sizeof(iLevel)) == 0)
                        th_decode_ctl(pDecoder, TH_DECCTL_SET_PPLEVEL, &iLevel, sizeof(iLevel));
                }
                continue;
            }
            if (!pDecoder || th_decode_packetin(pDecoder, &oPacket, nullptr) < 0) continue;
            th_ycbcr_buffer aPlanes;
            th_decode_ycbcr_out(pDecoder, aPlanes);
            const int w = (int)oInfo.pic_width, h = (int)oInfo.pic_height;
            aPicture.resize((size_t)w * h * 4);
            for (int y = 0; y < h; y++)
            {
                const uint8_t* pY = aPlanes[0].data + y * aPlanes[0].stride;
                const uint8_t* pCb = aPlanes[1].data + (y / 2) * aPlanes[1].stride;
                const uint8_t* pCr = aPlanes[2].data + (y / 2) * aPlanes[2].stride;
                uint8_t* pOut = aPicture.data() + (size_t)y * w * 4;
                for (int x = 0; x < w; x++)
                {
                    const float Y = pY[x], U = pCb[x / 2] - 128.0f, V = pCr[x / 2] - 128.0f;
                    const float r = Y + 1.402f * V, g = Y - 0.344f * U - 0.714f * V, b = Y + 1.772f * U;
                    pOut[4 * x + 0] = (uint8_t)std::min(255.0f, std::max(0.0f, r));
                    pOut[4 * x + 1] = (uint8_t)std::min(255.0f, std::max(0.0f, g));
                    pOut[4 * x + 2] = (uint8_t)std::min(255.0f, std::max(0.0f, b));
                    pOut[4 * x + 3] = 255;
                }
            }
            glBindTexture(GL_TEXTURE_2D, iPeerTexture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, aPicture.data());
            iSum += aPicture[(size_t)(h / 2) * w * 4];
        }
    }
    if (pDecoder) th_decode_free(pDecoder);
    th_setup_free(pSetup);
    th_comment_clear(&oComment);
    th_info_clear(&oInfo);
    if (bStream) ogg_stream_clear(&oStream);
    ogg_sync_clear(&oSync);
    return iSum;
}

void BM_PlainTheoraLoop(benchmark::State& oState)
{
    std::vector<uint8_t> aPicture;
    for (auto _ : oState) benchmark::DoNotOptimize(PlainTheoraLoop(aPicture, false));
    oState.SetItemsProcessed((int64_t)oState.iterations() * kFrames);
}

void BM_PlainTheoraLoopPostProcessed(benchmark::State& oState)
{
    std::vector<uint8_t> aPicture;
    for (auto _ : oState) benchmark::DoNotOptimize(PlainTheoraLoop(aPicture, true));
    oState.SetItemsProcessed((int64_t)oState.iterations() * kFrames);
}

// The engine: the movie opened from its file and stepped frame by frame by
// the worker's operations; the main thread's texture request uploads each
// converted frame.
void BM_MovieResource(benchmark::State& oState)
{
    MOVPlayer* pPlayer = Kernel::GetInstance()->GetMOVPlayer();
    pPlayer->GetWorker().SetStartOnRegistration(false);
    MOVMovie* pMovie = static_cast<MOVMovie*>(
        Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMovie));
    if (!pMovie->LoadExternal(String(("file://" + sClipPath).c_str())))
    {
        oState.SkipWithError("the clip does not open");
        pMovie->Release();
        return;
    }
    uint64_t iFrames = 0;
    for (auto _ : oState)
    {
        // A rewind opens the file and reads its headers again, as the peer
        // does for each of its runs.
        pMovie->Stop();
        pMovie->GetTexture();
        pMovie->Play();
        const float d = pMovie->GetFrameDuration();
        for (uint32_t k = 0; k < kFrames + 2 && pMovie->IsPlaying(); k++)
        {
            pMovie->Lock();
            pMovie->AdvancePlaybackTime(k ? d : 0.0f);
            pMovie->BufferFrame();
            if (pMovie->DecodeFrame()) iFrames++;
            pMovie->Unlock();
            pMovie->GetTexture();
        }
    }
    pMovie->Release();
    oState.SetItemsProcessed((int64_t)oState.iterations() * kFrames);
    oState.counters["converted"] = (double)iFrames / (double)oState.iterations();
}

} // namespace

BENCHMARK(BM_PlainTheoraLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainTheoraLoopPostProcessed)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MovieResource)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    QelMedia::ClipRecipe oRecipe;
    oRecipe.iWidth = 320;
    oRecipe.iHeight = 240;
    oRecipe.iFrameCount = kFrames;
    oRecipe.iFpsNumerator = 24;
    oRecipe.iAudioRate = 0;
    if (!QelMedia::EncodeTheoraClip(oRecipe, aClip)) return 1;
    sClipPath = "/tmp/qel-bench-movie-" + std::to_string((long)getpid()) + ".ogg";
    FILE* pFile = fopen(sClipPath.c_str(), "wb");
    if (!pFile) return 1;
    fwrite(aClip.data(), 1, aClip.size(), pFile);
    fclose(pFile);
    QelTest::OffscreenGL oGL;
    if (!oGL.Open(64, 64) || !Kernel::GetInstance()->Init(Kernel::kModePlayer) ||
        !Kernel::GetInstance()->GetGFXDevice()->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false))
    {
        fprintf(stderr, "bench_movie: no offscreen OpenGL ES context\n");
        return 1;
    }
    glGenTextures(1, &iPeerTexture);
    glBindTexture(GL_TEXTURE_2D, iPeerTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    // Warm-up: the first touch of fresh memory is slow here.
    std::vector<uint8_t> aWarm;
    for (int i = 0; i < 3; i++) PlainTheoraLoop(aWarm, i == 1);

    benchmark::Initialize(&argc, argv);
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\nMovie resource time / plain libtheora loop time, %u frames of %ux%u (goal at most 1.0)\n", kFrames,
           oRecipe.iWidth, oRecipe.iHeight);
    printf("  against the loop at the decoder's default (no post-processing): %.3f\n",
           oReporter.Ratio("BM_MovieResource", "BM_PlainTheoraLoop"));
    printf("  against the loop at the highest post-processing level, as the movie decodes: %.3f\n",
           oReporter.Ratio("BM_MovieResource", "BM_PlainTheoraLoopPostProcessed"));
    glDeleteTextures(1, &iPeerTexture);
    Kernel::GetInstance()->Shutdown();
    oGL.Close();
    remove(sClipPath.c_str());
    return 0;
}
