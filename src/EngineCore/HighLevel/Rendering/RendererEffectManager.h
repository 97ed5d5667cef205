//------------------------------------------------------------------------------
// The screen-wide effects the frame pass applies last: a colour fade over the
// finished frame and a mask of two black bands. Only settings are kept here;
// the renderer reads them every frame.
//
// Fade modes: 0 none, 1 colour fade; any other value makes the frame pass draw
// nothing at all (not even a clear), which lets a game hold the last picture.
// Mask modes: 0 none, 1 bands at the top and bottom, 2 bands at the left and
// right; other values draw no band.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;
class Object;
class Renderer;
class Scene;

class RendererEffectManager
{
public:
    typedef uint32 FadeMode;
    typedef uint32 MaskMode;

    RendererEffectManager() {}

    bool SetRenderer(Renderer* p)
    {
        pRenderer = p;
        return true;
    }
    Renderer* GetRenderer() const { return pRenderer; }

    // The setters keep their value as given; the device clamps the fade
    // factor when it blends.
    bool SetFadeMode(FadeMode e)
    {
        eFadeMode = e;
        return true;
    }
    bool SetFadeColor(GFXColor c)
    {
        cFadeColor = c;
        return true;
    }
    bool SetFadeFactor(float f)
    {
        fFadeFactor = f;
        return true;
    }
    bool SetMaskMode(MaskMode e)
    {
        eMaskMode = e;
        return true;
    }
    // Fades through a texture, a camera or a scene, and a mask strength, are
    // accepted and have no effect.
    bool SetFadeTexture(GFXTexture*) { return true; }
    bool SetFadeCamera(Object*) { return true; }
    bool SetFadeScene(Scene*) { return true; }
    bool SetMaskFactor(float) { return true; }

    FadeMode GetFadeMode() const { return eFadeMode; }
    MaskMode GetMaskMode() const { return eMaskMode; }
    GFXColor GetFadeColor() const { return cFadeColor; }
    float GetFadeFactor() const { return fFadeFactor; }

private:
    RendererEffectManager(const RendererEffectManager&) = delete;
    RendererEffectManager& operator=(const RendererEffectManager&) = delete;

    Renderer* pRenderer = nullptr;
    FadeMode eFadeMode = 0;
    MaskMode eMaskMode = 0;
    GFXColor cFadeColor = GFXColor(0x00000000u);
    // Read only in fade mode 1; starts with no fade.
    float fFadeFactor = 0.0f;
};

} // namespace EngineCore
} // namespace Torvane
