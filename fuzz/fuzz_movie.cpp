// Reads arbitrary bytes as a movie file and plays it.
//
// Input: the whole file. It is written to a scratch file and opened as an
// external movie, the way the game opens one; whatever opens gets its texture
// from a graphics device on a surfaceless context, so that its frames are
// converted (any chroma layout, any picture region the header gives), and is
// played by the worker's operations for a few seconds of movie time, with a
// rewind half-way and late frames, and its progress figures are read.
// Checks: figures stay within 0 and 1, the picture within the texture.
#include "FuzzSupport.h"
#include "OffscreenFuzzSupport.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{
std::string ScratchPath()
{
    return "/tmp/qel-fuzz-movie-" + std::to_string((long)getpid()) + ".ogg";
}

void Play(MOVMovie* pMovie, uint32 iPasses, float fStep)
{
    for (uint32 i = 0; i < iPasses && pMovie->GetFrameRate() > 0.0f; i++)
    {
        pMovie->Lock();
        pMovie->AdvancePlaybackTime(fStep);
        pMovie->BufferAndDecodeAudio();
        pMovie->BufferFrame();
        pMovie->DecodeFrame();
        pMovie->EndPrebufferingIfReady();
        pMovie->Unlock();
        if (i % 8 == 7) pMovie->ClearDecodedAudioBuffer();
        const float fBuffer = pMovie->GetBufferringProgress();
        const float fPlayback = pMovie->GetPlaybackProgress();
        Check(fBuffer >= 0.0f && fBuffer <= 1.0f);
        Check(fPlayback >= 0.0f && fPlayback <= 1.0f);
        Check(pMovie->GetVideoWidth() <= pMovie->GetTextureWidth() || pMovie->GetTextureWidth() == 0);
        Check(pMovie->GetVideoHeight() <= pMovie->GetTextureHeight() || pMovie->GetTextureHeight() == 0);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = StartWithOffscreenDevice();
    Check(bStarted);
    MOVPlayer* pPlayer = Kernel::GetInstance()->GetMOVPlayer();
    pPlayer->GetWorker().SetStartOnRegistration(false);
    static const std::string sPath = ScratchPath();
    FILE* pFile = fopen(sPath.c_str(), "wb");
    Check(pFile != nullptr);
    if (iSize) Check(fwrite(pData, 1, iSize, pFile) == iSize);
    fclose(pFile);

    MOVMovie* pMovie = static_cast<MOVMovie*>(
        Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMovie));
    Check(pMovie != nullptr);
    pMovie->LoadExternal(String(("file://" + sPath).c_str()));
    // Small steps, then a jump that makes frames late, then a rewind.
    Play(pMovie, 24, 0.02f);
    Play(pMovie, 4, 0.7f);
    pMovie->Stop();
    pMovie->GetTexture();
    pMovie->Play();
    pMovie->GetTexture();
    Play(pMovie, 12, 0.05f);
    pMovie->Release();
    Check(pPlayer->GetWorker().GetMovieCount() == 0);
    return 0;
}
