//------------------------------------------------------------------------------
// The kernel's main renderer: draws a scene through its cameras, then the HUD.
// The kernel makes it on the first request that finds the graphics device
// started, and destroys it at shut-down.
//
// So far it keeps the settings the game options give it: the shadow manager,
// the occlusion switch, soft particles and batching.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

namespace Torvane
{
namespace EngineCore
{

class Renderer
{
public:
    Renderer() {}
    ~Renderer() {}

    RendererShadowManager* GetShadowManager() { return &oShadowManager; }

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
    bool bOcclusionEnabled = false;
    bool bSoftParticles = false;
    bool bBatching = false;
};

} // namespace EngineCore
} // namespace Torvane
