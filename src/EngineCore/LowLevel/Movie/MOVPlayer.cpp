//------------------------------------------------------------------------------
// Movie player: opening movies and the full-screen overlay player.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Platform/CIN.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include <SDL/SDL.h>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const uint8 kSDLUserEvent = 24;

// Clears the screen to black with the given alpha and swaps, twice (both
// buffers of the window), then leaves alpha out of the colour writes.
void ClearAndSwapTwice(float fAlpha)
{
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext) return;
    const GFXColor cBlack(0.0f, 0.0f, 0.0f, fAlpha);
    for (int i = 0; i < 2; i++)
    {
        pContext->Clear(true, false, false, cBlack, true, true, true, true);
        pContext->Swap();
    }
    pContext->SetColorWriteMask(true, true, true, false);
}

// A quit, or the window losing the input focus or being hidden: the user
// wants out, and the engine must hear of it.
bool EndsOverlay(const SDL_Event& o)
{
    if (o.type == SDL_QUIT) return true;
    return o.type == SDL_ACTIVEEVENT && o.active.gain == 0 &&
           (o.active.state & (SDL_APPINPUTFOCUS | SDL_APPACTIVE)) != 0;
}
} // namespace

MOVPlayer::MOVPlayer()
    : aCaps{0, 0, 0, 0}, bInitialized(false), pNativeOverlayPlayerTexture(nullptr),
      fOverlayWaitLimit(kDefaultOverlayWaitLimit)
{
    Init();
}

MOVPlayer::~MOVPlayer() {}

bool MOVPlayer::Init()
{
    aCaps[0] = 1;
    bInitialized = true;
    return true;
}

MOVMovie* MOVPlayer::OpenMovie(const String& sName)
{
    Kernel* pKernel = Kernel::GetInstance();
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    if (!pFactory) return nullptr;
    return static_cast<MOVMovie*>(pFactory->GetResource(Resource::kTypeMovie, pKernel->GetPackName() + sName));
}

MOVMovie* MOVPlayer::OpenExternalMovie(const String& sPath)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    if (!pFactory) return nullptr;
    MOVMovie* pMovie = static_cast<MOVMovie*>(pFactory->CreateTemporaryResource(Resource::kTypeMovie));
    if (!pMovie) return nullptr;
    if (!pMovie->LoadExternal(sPath))
    {
        pMovie->Release();
        return nullptr;
    }
    return pMovie;
}

bool MOVPlayer::StartNativeOverlayPlayer(const String& sPath)
{
    if (CIN_Init() == 0) return false;
    if (CIN_LoadCIN(sPath.IsEmpty() ? "" : sPath.GetBuffer()) == 0) return false;
    CIN_Play();

    // Blank the screen under the movie.
    ClearAndSwapTwice(0.0f);

    // Wait for the end. A quit or a loss of focus is not swallowed: it ends
    // the movie and goes back to the queue for the input device. An end
    // event that never comes does not hold the program for ever.
    Timer oWait;
    oWait.Reset();
    bool bEnded = false;
    while (!bEnded)
    {
        SDL_Event oEvent;
        if (SDL_PollEvent(&oEvent))
        {
            if (oEvent.type == kSDLUserEvent)
            {
                bEnded = oEvent.user.code == CIN_END_EVENT_CODE || oEvent.user.code == CIN_FAILED_EVENT_CODE;
                continue;
            }
            if (EndsOverlay(oEvent))
            {
                SDL_PushEvent(&oEvent);
                break;
            }
            usleep(0);
            continue;
        }
        oWait.Update();
        if (oWait.GetElapsed() > fOverlayWaitLimit) break;
    }
    CIN_Stop();

    ClearAndSwapTwice(1.0f);
    return true;
}

void MOVPlayer::StopNativeOverlayPlayer()
{
    CIN_Stop();
}

} // namespace EngineCore
} // namespace Torvane
