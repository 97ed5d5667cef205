//------------------------------------------------------------------------------
// HUD component: the slider's thumb, and the pictures, movies, render maps
// and pixel maps the media views hold (counted references). Values and bar
// types are plain fields; a video view's use of the capture texture goes
// with its kind (HUDElement::SetType).
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDElementReferences.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Torvane
{
namespace EngineCore
{

using namespace HUDElementReferences;

namespace
{
// The thumb's corners for a value at e of the range (0 at the minimum).
void ThumbCorners(uint8 iBarType, float e, float fRatio, Vector2& vMin, Vector2& vMax)
{
    // A thumb is never longer than its track, whatever the ratio (0 for a
    // flat slider, or no number at all).
    float h = 0.5f * fRatio, v = 0.5f / fRatio;
    if (!(h <= 0.5f)) h = 0.5f;
    if (!(v <= 0.5f)) v = 0.5f;
    switch (iBarType)
    {
    case HUDElement::kBarLeftToRight:
    case HUDElement::kBarRightToLeft:
    {
        const float f = iBarType == HUDElement::kBarLeftToRight ? e : 1.0f - e;
        const float x = h + f * (1.0f - 2.0f * h);
        vMin = Vector2(x - h, 0.0f);
        vMax = Vector2(x + h, 1.0f);
        break;
    }
    case HUDElement::kBarBottomToTop:
    case HUDElement::kBarTopToBottom:
    {
        const float f = iBarType == HUDElement::kBarBottomToTop ? e : 1.0f - e;
        const float y = v + f * (1.0f - 2.0f * v);
        vMin = Vector2(0.0f, y - v);
        vMax = Vector2(1.0f, y + v);
        break;
    }
    default:
        vMin = Vector2(0.0f, 0.0f);
        vMax = Vector2(1.0f, 1.0f);
        break;
    }
}
} // namespace

void HUDElement::SliderSetThumbImage(GFXTexture* p)
{
    SetCounted(pImage, p);
}

float HUDElement::SliderGetThumbPosition() const
{
    // Equal or reversed bounds leave no room to travel: the thumb stays at
    // the start. A value outside the bounds (a range set after it) stays on
    // the track.
    if (iSliderMax <= iSliderMin) return 0.0f;
    const float e = (float)(iSliderValue - iSliderMin) / (float)(iSliderMax - iSliderMin);
    return e < 0.0f ? 0.0f : e > 1.0f ? 1.0f : e;
}

Vector2 HUDElement::SliderGetThumbMin(float fRatio) const
{
    Vector2 vMin, vMax;
    ThumbCorners(iBarType, SliderGetThumbPosition(), fRatio, vMin, vMax);
    return vMin;
}

Vector2 HUDElement::SliderGetThumbMax(float fRatio) const
{
    Vector2 vMin, vMax;
    ThumbCorners(iBarType, SliderGetThumbPosition(), fRatio, vMin, vMax);
    return vMax;
}

void HUDElement::PictureSetImage(GFXTexture* p)
{
    SetCounted(pImage, p);
}

void HUDElement::MovieSetClip(MOVMovie* p)
{
    SetCounted(pMovie, p);
}

void HUDElement::RenderMapSetRenderMap(GFXRenderMap* p)
{
    SetCounted(pRenderMap, p);
}

void HUDElement::PixelMapSetPixelMap(GFXPixelMap* p)
{
    SetCounted(pPixelMap, p);
}

} // namespace EngineCore
} // namespace Torvane
