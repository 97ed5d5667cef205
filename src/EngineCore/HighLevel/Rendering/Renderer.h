//------------------------------------------------------------------------------
// The kernel's main renderer: draws a scene through its cameras, then the HUD.
// The kernel makes it on the first request that finds the graphics device
// started, and destroys it at shut-down.
//
// So far it keeps the settings the game options give it (the shadow manager,
// the occlusion switch, soft particles and batching) and a draw clears the
// current target to the device's clear colour; no scene is drawn yet.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;
class MOVMovie;
class Scene;

class Renderer
{
public:
    Renderer() {}
    ~Renderer() {}

    RendererShadowManager* GetShadowManager() { return &oShadowManager; }
    RendererHUDManager* GetHUDManager() { return &oHUDManager; }

    // Draws the scene (or none) into the current render target, cleared
    // first to the device's clear colour when asked. False when there is no
    // started device or no target to draw into.
    bool Draw(Scene* pScene, bool bClear);
    // The same for both eyes; the eye separation, the focal distance and
    // the stereo mode byte come from the game options.
    bool DrawStereo(Scene* pScene, float fEyeSeparation, float fFocalDistance, uint8 iMode, bool bClear);
    // Only the movie: the game's own or the platform player's picture.
    bool DrawOverlayMovie(MOVMovie* /*pMovie*/) { return true; }
    bool DrawOverlayMovieTexture(GFXTexture* /*pTexture*/) { return true; }

    // The occlusion manager culls only while enabled.
    void SetOcclusionEnabled(bool b) { bOcclusionEnabled = b; }
    bool IsOcclusionEnabled() const { return bOcclusionEnabled; }
    void SetUseSoftParticles(bool b) { bSoftParticles = b; }
    bool GetUseSoftParticles() const { return bSoftParticles; }
    void SetUseBatching(bool b) { bBatching = b; }
    bool GetUseBatching() const { return bBatching; }

private:
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    RendererShadowManager oShadowManager;
    RendererHUDManager oHUDManager;
    bool bOcclusionEnabled = false;
    bool bSoftParticles = false;
    bool bBatching = false;
};

} // namespace EngineCore
} // namespace Torvane
