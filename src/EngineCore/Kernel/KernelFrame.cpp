//------------------------------------------------------------------------------
// The kernel's frame: the engine-wide services, focus and quit, each game's
// frame, and the render entry that presents and draws into the main render
// target.
//
// The last rendering error is set by a Render that could not make the main
// render target current, whose renderer failed to draw (no target or
// context to draw into), or whose present failed. A missing target,
// renderer or device is not an error of the frame: Render then draws
// nothing, as before the window exists.
//------------------------------------------------------------------------------
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/LocationManager.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// A player viewport below this in either size is not drawn.
const float kMinViewportSize = 0.000001f;

// Some game options are floats stored as the raw bits of a 32-bit word, so the value is
// reinterpreted and not converted.
float OptionFloat(const Game* pGame, uint32 iIndex)
{
    // A word of 0x3F800000 comes out as 1.0; a numeric cast would give 1065353216.0. Copying the
    // bytes also avoids reading an integer through a float pointer, which the language does not
    // allow.
    const uint32 iBits = pGame->GetOption(iIndex);
    float f;
    memcpy(&f, &iBits, sizeof(f));
    return f;
}
} // namespace

//------------------------------------------------------------------------------
// Frame
//------------------------------------------------------------------------------
bool Kernel::RunOneFrame()
{
    if (!bInitialized) return false;

    // The services advance before the games, so the focus, quit and draw events read in the loop
    // below are those left by this frame's input update.
    pTimer->Update();
    if (pFileManager) pFileManager->Update();
    if (pLocationManager) pLocationManager->Update();
    if (pINPDevice) pINPDevice->Update();

    // One failed game turns this false for the whole frame, but the loop goes on and the games
    // after it still run and draw.
    bool bResult = true;
    // A game's frame may load or release games: the count is read each time.
    for (uint32 i = 0; pGameFactory && i < pGameFactory->GetGameCount(); i++)
    {
        Game* pGame = pGameFactory->GetGameAt(i);
        if (!pGame) continue;

        bool bRedraw = false;
        bool bPresentFirst = true;
        // Without an input device the focus counts as held, so games are not paused here. With
        // focus, a paused game is resumed whatever paused it.
        if (!pINPDevice || pINPDevice->HasFocus())
        {
            if (pGame->IsPaused()) pGame->Resume();
        }
        else if (pGame->IsRunning() && !pGame->IsPaused())
        {
            // Drawn once more so that the paused picture is the last one.
            pGame->Pause();
            bRedraw = true;
            // The new picture has to be presented after drawing. Presenting first would show the
            // older frame and leave this last one unseen while the game stays paused.
            bPresentFirst = false;
        }
        // Placed before the running test below, so that test sees the state Stop leaves behind.
        if (pINPDevice && pINPDevice->DidReceiveQuitEvent()) pGame->Stop();
        // This matters to a game that is paused or not running. One that runs unpaused takes the
        // first branch below, which draws anyway and presents first.
        if (pINPDevice && pINPDevice->DidReceiveDrawEvent())
        {
            bRedraw = true;
            bPresentFirst = false;
        }

        if (pGame->IsRunning() && !pGame->IsPaused())
        {
            // While the persistent pool manager runs, its update takes the place of the game's
            // frame. The game is still drawn, and the result is left as it was.
            if (FileUtils::IsPersistentPoolManagerRunning())
                FileUtils::UpdatePersistentPoolManager();
            else if (!pGame->RunOneFrame())
                bResult = false;
            // Render finds its game through the current-game field. It is cleared again straight
            // after, so a Render call made outside this loop falls back to the scene to render.
            SetCurrentGame(pGame);
            Render(true);
            SetCurrentGame(nullptr);
        }
        else if (bRedraw)
        {
            SetCurrentGame(pGame);
            Render(bPresentFirst);
            SetCurrentGame(nullptr);
        }
    }
    return bResult;
}

//------------------------------------------------------------------------------
// Render
//------------------------------------------------------------------------------
void Kernel::Render(bool bPresentFirst)
{
    // This return comes before the error flag is cleared, so the flag keeps the outcome of the
    // previous Render. The returns further down leave it false.
    if (!bInitialized || bWillShutdown) return;
    bLastRenderingError = false;

    if (!pMainRenderTarget)
    {
        Log::Warning(Log::kCategoryRendering, "Kernel::Render ( ) failed : main render target not set");
        return;
    }
    Renderer* pDrawer = GetMainRenderer();
    if (!pDrawer)
    {
        Log::Warning(Log::kCategoryRendering, "Kernel::Render ( ) failed : main renderer not set");
        return;
    }
    if (!pGFXDevice || !pGFXDevice->IsInitialized()) return;

    if (pResourceFactory) pResourceFactory->FlushPendingResources();

    // Held while the main target is drawn: it is made current again after.
    GFXRenderTarget* pPrevious = pGFXDevice->GetRenderTarget();
    if (pPrevious) pPrevious->AddRef();
    // A failure here does not stop the render: drawing goes on and the failure is carried in bOk
    // to the end.
    bool bOk = pGFXDevice->SetRenderTarget(pMainRenderTarget);

    Game* pGame = pCurrentGame;
    if (pGame)
    {
        if (bPresentFirst)
        {
            // The call stands to the left of && on purpose: with bOk first, an earlier failure
            // would short-circuit and skip the swap. The draws below follow the same pattern.
            bOk = pGFXDevice->Swap() && bOk;
            pGame->UpdateFrameTimer();
        }

        // An overlay movie replaces the players' views altogether. With a name set but neither a
        // movie nor a native player picture, nothing is drawn, yet the swap still takes place and
        // no error is recorded.
        if (!pGame->GetOverlayMovieName().IsEmpty())
        {
            if (pGame->GetOverlayMovie())
                bOk = pDrawer->DrawOverlayMovie(pGame->GetOverlayMovie()) && bOk;
            else if (GFXTexture* pPicture =
                         pMOVPlayer ? pMOVPlayer->GetNativeOverlayPlayerTexture() : nullptr)
                bOk = pDrawer->DrawOverlayMovieTexture(pPicture) && bOk;
        }
        else if (pGame->GetOption(25) != 0)
        {
            pGame->SendPluginEvent(Game::kPluginEventRenderBegin);
            // Each player's view overwrites the target's viewport, so the original rectangle is
            // kept here and put back after the last one.
            const float aSaved[4] = {pMainRenderTarget->GetViewportX(), pMainRenderTarget->GetViewportY(),
                                     pMainRenderTarget->GetViewportWidth(),
                                     pMainRenderTarget->GetViewportHeight()};
            // Only the low byte selects stereo: 0x0102 gives 2, while 0x0100 gives 0 and so the
            // plain draw.
            const uint8 iStereo = (uint8)(pGame->GetOption(30) & 0xFF);
            const float fEyes = OptionFloat(pGame, 31);
            const float fFocal = OptionFloat(pGame, 32);
            const uint32 iRotation = pGame->GetOption(12);

            for (uint32 i = 0; i < pGame->GetLocalPlayerCount(); i++)
            {
                GamePlayer* pPlayer = pGame->GetLocalPlayerByRenderPriorityAt(i);
                if (!pPlayer || !pPlayer->IsRenderingEnabled()) continue;
                const GFXViewport& v = pPlayer->GetViewport();
                if (v.fWidth < kMinViewportSize || v.fHeight < kMinViewportSize) continue;
                // Viewports are fractions of the target. The cases turn the player's rectangle in
                // quarter steps, and the odd ones swap width and height. The examples below use x
                // 0, y 0, width 1, height 0.25.
                switch (iRotation)
                {
                case 0:
                    pMainRenderTarget->SetViewport(v.fX, v.fY, v.fWidth, v.fHeight);
                    break;
                case 1:
                    // The example becomes x 0.75, y 0, width 0.25, height 1.
                    pMainRenderTarget->SetViewport(1.0f - v.fY - v.fHeight, v.fX, v.fHeight, v.fWidth);
                    break;
                case 2:
                    // The example becomes x 0, y 0.75, width 1, height 0.25.
                    pMainRenderTarget->SetViewport(1.0f - v.fX - v.fWidth, 1.0f - v.fY - v.fHeight, v.fWidth,
                                                   v.fHeight);
                    break;
                case 3:
                    // The example becomes x 0, y 0, width 0.25, height 1.
                    pMainRenderTarget->SetViewport(v.fY, 1.0f - v.fX - v.fWidth, v.fHeight, v.fWidth);
                    break;
                default:
                    break;
                }
                pPlayer->SetupCamera();
                if (HUDTree* pTree = pPlayer->GetHUDTree())
                {
                    // The HUD tree is given the player's own rectangle, not the turned one set on
                    // the target.
                    pTree->SetViewport(v);
                    if (RendererHUDManager* pHUD = pDrawer->GetHUDManager()) pHUD->DrawTree(pTree);
                }
                Scene* pScene = pPlayer->GetScene();
                if (pScene)
                {
                    // The player's active camera wins over its main camera. With neither, the
                    // scene keeps the camera it already has.
                    Object* pCamera =
                        pPlayer->GetActiveCamera() ? pPlayer->GetActiveCamera() : pPlayer->GetMainCamera();
                    if (pCamera) pScene->SetActiveCamera(pCamera);
                }
                if (iStereo)
                    bOk = pDrawer->DrawStereo(pScene, fEyes, fFocal, iStereo, true) && bOk;
                else
                    bOk = pDrawer->Draw(pScene, pPlayer->GetClearMode() == 0) && bOk;
            }
            // The test is on the number of players, not on how many were drawn: if all of them
            // were skipped above, this draw does not happen either.
            if (pGame->GetLocalPlayerCount() == 0)
            {
                if (iStereo)
                    bOk = pDrawer->DrawStereo(nullptr, fEyes, fFocal, iStereo, true) && bOk;
                else
                    bOk = pDrawer->Draw(nullptr, true) && bOk;
            }
            // Done once, after all the views are in the target.
            if (pGame->GetOption(35) != 0) pMainRenderTarget->PerformFSAA();

            pMainRenderTarget->SetViewport(aSaved[0], aSaved[1], aSaved[2], aSaved[3]);
            pGame->SendPluginEvent(Game::kPluginEventRenderEnd);
        }

        if (!bPresentFirst)
        {
            bOk = pGFXDevice->Swap() && bOk;
            pGame->UpdateFrameTimer();
        }
    }
    else
    {
        // Without a game there is no frame timer to update. The order of swap and draw follows the
        // flag as above.
        if (bPresentFirst) bOk = pGFXDevice->Swap() && bOk;
        bOk = pDrawer->Draw(pSceneToRender, true) && bOk;
        if (!bPresentFirst) bOk = pGFXDevice->Swap() && bOk;
    }

    // Handed back even when it is null, and its result does not count towards the rendering error.
    // The reference is dropped only after this call.
    pGFXDevice->SetRenderTarget(pPrevious);
    if (pPrevious) pPrevious->Release();
    bLastRenderingError = !bOk;
}

void Kernel::SetSceneToRenderOnMainRenderTarget(Scene* pScene)
{
    // No reference is taken, so the caller has to set another scene or null before this one is
    // destroyed.
    if (bInitialized) pSceneToRender = pScene;
}

//------------------------------------------------------------------------------
// Graphics-context loss
//------------------------------------------------------------------------------
bool Kernel::HandleGraphicContextLoss()
{
    GFXDevice* pDevice = pGFXDevice;
    // Does nothing until the device reports a loss, so it can be called repeatedly.
    if (!pDevice || !pDevice->IsGraphicContextLost()) return true;
    Log::Message(Log::kCategoryDebug, "Handling graphic context loss...");
    // Every object is freed before any is made again: the new names must not
    // collide with names of the lost context still held by other objects.
    for (uint32 i = 0; i < aLossSensitiveVertexBuffers.GetCount(); i++) aLossSensitiveVertexBuffers[i]->FreeDeviceData();
    // The loops index the live registration lists. Freeing or allocating must not register or
    // unregister an object, or entries would shift and one could be skipped.
    for (uint32 i = 0; i < aLossSensitiveIndexBuffers.GetCount(); i++) aLossSensitiveIndexBuffers[i]->FreeDeviceData();
    for (uint32 i = 0; i < aLossSensitiveTextures.GetCount(); i++) aLossSensitiveTextures[i]->FreeDeviceData();
    for (uint32 i = 0; i < aLossSensitiveVertexBuffers.GetCount(); i++)
        aLossSensitiveVertexBuffers[i]->AllocDeviceData(true);
    for (uint32 i = 0; i < aLossSensitiveIndexBuffers.GetCount(); i++)
        aLossSensitiveIndexBuffers[i]->AllocDeviceData(true);
    for (uint32 i = 0; i < aLossSensitiveTextures.GetCount(); i++) aLossSensitiveTextures[i]->AllocDeviceData(true);
    pDevice->HandleGraphicContextLoss();
    // Cleared last, once the objects and the device have been handled; the next call then returns
    // early until another loss.
    pDevice->SetGraphicContextLost(false);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
