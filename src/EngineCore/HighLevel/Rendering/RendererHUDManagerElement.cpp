//------------------------------------------------------------------------------
// One HUD element on screen, through the device's 2D primitives: its opacity
// and box, then background, content by kind, border and children.
//
// Index:
//   frame        opacity, box, origin, culling, pixel snapping, colours
//   shapes       background (with the progress cut) and border
//   text kinds   buttons, labels, edit fields, check boxes
//   lists        scroll bar and rows
//   media        movie, video, render map and pixel map surfaces
//   slider       the thumb
//
// Colours: an element's own alpha enters squared (half alpha at full opacity
// shows a quarter), so that faded colours fall off faster than the opacity.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// The cut-off below which an opacity, a size or a thumb part counts as nothing. The faintest
// nonzero opacity step, 1/255 or about 0.0039, lies well above it.
const float kNearZero = 1e-6f;
// Icons keep their own colours: mid grey is the device's neutral tint.
const GFXColor kIconColor(0x808080FFu);
// Cuts are fractions of the box, handed to the device in this order. The third trims the top and
// the fourth the bottom, as the list rows use them.
const float kNoCuts[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const uint8 kFiltering = 1;
// Stands for no cursor and no selection, and as the end of a display range for no upper limit.
const uint16 kNone16 = 0xFFFF;
// Both addressing modes of pieces the element's image settings do not reach.
const uint8 kAddressing = 1;

// The colour with its alpha replaced by 255 x o x (alpha / 255)^2 x k,
// truncated and held in 0..255.
GFXColor SquaredAlpha(GFXColor c, float o, float k = 1.0f)
{
    // Example: alpha 128 at full opacity gives a = 0.502, so 255 x 0.252 = 64.25 is stored as 64.
    const float a = c.GetAlpha() / 255.0f;
    // The clamp has to come before the cast, because converting a negative float to uint32 is
    // undefined and a value above 255 would spill into the colour bytes.
    const float f = Math::Clamp(255.0f * o * a * a * k, 0.0f, 255.0f);
    return GFXColor((c.iRGBA & 0xFFFFFF00u) | (uint32)f);
}

// The colour with its alpha multiplied by o (lists fade linearly).
GFXColor FadedAlpha(GFXColor c, float o)
{
    // At full opacity the colour goes through untouched, with no rounding. Below that, alpha 200
    // at opacity 0.5 becomes 100.
    if (o >= 1.0f) return c;
    const float f = Math::Clamp(c.GetAlpha() * o, 0.0f, 255.0f);
    return GFXColor((c.iRGBA & 0xFFFFFF00u) | (uint32)f);
}

// Fades linearly like the list colours, not squared: at opacity 0.5 the alpha is 127, while the
// grey stays neutral.
GFXColor IconColor(float o)
{
    if (o >= 1.0f) return kIconColor;
    return GFXColor((kIconColor.iRGBA & 0xFFFFFF00u) | (uint32)Math::Clamp(255.0f * o, 0.0f, 255.0f));
}

// A coordinate moved onto the pixel grid of a side of n pixels; an exact
// half rounds down.
float Snap(float x, float n)
{
    // x runs from -1 to 1, so x * n / 2 counts pixels from the centre; the result lies half a
    // pixel off a whole count. With n = 800, 0.1 is pixel 40, moved to 40.5, which gives 0.10125.
    // n must not be zero.
    return (2.0f / n) * (Math::GetNearestInteger(x * n * 0.5f) + 0.5f);
}

bool HasText(const String& s)
{
    // A length of 1 counts as empty just like 0, so callers skip drawing in both cases.
    return s.GetLength() >= 2;
}

// The shared clock of the edit cursors, in seconds.
float CursorSeconds(Timer& oClock)
{
    oClock.Update();
    return oClock.GetElapsed();
}

} // namespace

// A dynamic font forces UTF-8 even when the element's encoding is 0. Without a font the device's
// default decides, so pDevice must be valid whenever pFont is null.
bool RendererHUDManager::IsTextUTF8(uint8 iEncoding, const GFXFont* pFont, const GFXDevice* pDevice)
{
    const GFXFont* p = pFont ? pFont : pDevice->pDefaultFont;
    return iEncoding != 0 || (p && p->GetFontType() == GFXFont::kFontTypeDynamic);
}

// Gives null for a missing map, a map without a colour texture, or a texture with a zero side, so
// the caller has one case to handle.
GFXTexture* RendererHUDManager::MapTexture(const GFXRenderMap* pMap)
{
    GFXTexture* p = pMap ? pMap->GetColorTexture() : nullptr;
    return p && p->iWidth && p->iHeight ? p : nullptr;
}

// Worked out once per element by DrawTreeElement and then only read by the drawing methods. It
// keeps two boxes, the exact one and the drawn one, which differ when the element is snapped to
// pixels.
struct RendererHUDManager::ElementFrame
{
    // Effective opacity, 0 to 1.
    float o;
    // Centre and full size on screen, before pixel snapping: what the
    // children and the local spaces of lists and sliders are measured in.
    float cx, cy, w, h;
    // The drawn box.
    Vector2 vMin, vMax;
    // These carry the squared alpha. Lists do not use them for their rows and scroll bar, but fade
    // the element's own colours linearly instead.
    GFXColor cForeground, cBackground, cBorder, cShadow;
    // Decided from the plain product of opacity and alpha, before squaring.
    bool bBackground, bBorder, bShadow;

    // Maps the unit square onto the exact box: (0, 0) is the left bottom corner and (1, 1) the
    // right top. With cx = 0.2 and w = 0.4, u = 0.25 gives 0.1.
    Vector2 Local(float u, float v) const { return Vector2(cx + (u - 0.5f) * w, cy + (v - 0.5f) * h); }
};

//------------------------------------------------------------------------------
// Frame
//------------------------------------------------------------------------------
void RendererHUDManager::DrawTreeElement(HUDElement* pElement, const Vector2& vParentOrigin,
                                         const Vector2& vParentScale, float fParentOpacity)
{
    // The drawing methods below use the device without testing it again, so this is the check they
    // rely on.
    GFXDevice* pDevice = Device();
    if (!pElement || !pDevice) return;
    HUDElement& e = *pElement;

    ElementFrame f;
    // Opacity multiplies down the tree: a parent at 0.5 and an element at 128 give about 0.25.
    f.o = fParentOpacity * e.iOpacity / 255.0f;
    // The wave scales the inherited opacity rather than replacing it. The clamp keeps a wave above
    // 1 from making the element more than opaque. An element without a tree is evaluated at time
    // 0.
    if (e.pOpacityWave)
        f.o =
            Math::Clamp(f.o * e.pOpacityWave->Evaluate(e.pTree ? e.pTree->GetWaveTime() : 0.0f), 0.0f, 1.0f);
    // Also refuses a NaN from a wave.
    if (!(f.o >= kNearZero)) return;

    // The parent's scale is half its size, so a position of -1 or 1 lies on the parent's edge,
    // whatever size the parent has.
    f.cx = vParentOrigin.x + e.vPosition.x * vParentScale.x;
    f.cy = vParentOrigin.y + e.vPosition.y * vParentScale.y;
    // Sizes are full extents measured in the same half-size units, so a size of 2 fills the parent
    // and 1 covers half of it.
    f.h = e.vSize.y * vParentScale.y;
    // Width follows from the height here and the parent's horizontal scale is ignored, so the
    // proportions hold when the parent is stretched. A 2 by 1 element of height 0.5 with an
    // inverse aspect ratio of 0.75 is 0.75 wide. A zero height gives zero width instead of a
    // division by zero.
    if (e.iFlags & HUDElement::kFlagAspectInvariant)
        f.w = std::fabs(e.vSize.y) < kNearZero ? 0.0f : f.h * (e.vSize.x / e.vSize.y) * fInverseAspectRatio;
    else
        f.w = e.vSize.x * vParentScale.x;
    const float hw = 0.5f * f.w, hh = 0.5f * f.h;
    // The shift is in half sizes of this element, so it can be applied only once the final width
    // is known, including the aspect case above.
    const Vector2 vShift = e.GetPositionOffsetDependingOfOrigin();
    f.cx += vShift.x * hw;
    f.cy += vShift.y * hh;
    float fLeft = f.cx - hw, fRight = f.cx + hw, fBottom = f.cy - hh, fTop = f.cy + hh;

    // Off screen, children included. A box that is not a number (a script's
    // 0/0 size) is off screen too.
    if (!(fRight >= -1.0f && fLeft <= 1.0f && fTop >= -1.0f && fBottom <= 1.0f)) return;

    // Only the drawn edges are snapped. The centre and size stay exact, so rounding does not add
    // up from parent to child. The viewport test protects the division in Snap.
    if ((e.iFlags & HUDElement::kFlagAdjustedToPixels) && pDevice->fViewportWidth > 0.0f &&
        pDevice->fViewportHeight > 0.0f)
    {
        fLeft = Snap(fLeft, pDevice->fViewportWidth);
        fRight = Snap(fRight, pDevice->fViewportWidth);
        fBottom = Snap(fBottom, pDevice->fViewportHeight);
        fTop = Snap(fTop, pDevice->fViewportHeight);
    }
    f.vMin = Vector2(fLeft, fBottom);
    f.vMax = Vector2(fRight, fTop);

    const float aF = e.cForegroundColor.GetAlpha() / 255.0f;
    const float aB = e.cBackgroundColor.GetAlpha() / 255.0f;
    const float aK = e.cBorderColor.GetAlpha() / 255.0f;
    const GFXColor cTreeShadow = e.pTree ? e.pTree->GetDefaultTextShadowColor() : GFXColor();
    const float aS = cTreeShadow.GetAlpha() / 255.0f;
    f.cForeground = SquaredAlpha(e.cForegroundColor, f.o);
    f.cBackground = SquaredAlpha(e.cBackgroundColor, f.o);
    f.cBorder = SquaredAlpha(e.cBorderColor, f.o);
    // The shadow is also scaled by the text's own alpha, so it fades with the text: a foreground
    // at half alpha halves the shadow.
    f.cShadow = SquaredAlpha(cTreeShadow, f.o, aF);
    f.bBackground = f.o * aB >= kNearZero;
    f.bBorder = f.o * aK >= kNearZero;
    f.bShadow = f.o * aF * aS >= kNearZero;

    // The background image is tinted by this colour, so a background colour with zero alpha hides
    // the image as well.
    if (f.bBackground) DrawElementBackground(e, f);
    // A slider's border goes in before its thumb, so that the thumb lies over it. The other kinds
    // get their border after the content.
    if (e.iType == HUDElement::kTypeSlider && f.bBorder) DrawElementBorder(e, f);

    // Containers and progress bars have no case here: a progress bar is complete with its cut
    // background, and a container's content is its children. An early return inside a content
    // method still lets the border below be drawn.
    switch (e.iType)
    {
    case HUDElement::kTypeButton:
    case HUDElement::kTypeLabel:
    case HUDElement::kTypeEdit:
    case HUDElement::kTypeCheck:
        DrawElementText(e, f);
        break;
    case HUDElement::kTypeList:
        DrawElementList(e, f);
        break;
    case HUDElement::kTypeMovie:
    case HUDElement::kTypeVideo:
    case HUDElement::kTypeRenderMap:
    case HUDElement::kTypePixelMap:
        DrawElementMedia(e, f);
        break;
    case HUDElement::kTypeSlider:
        DrawElementSliderThumb(e, f);
        break;
    default:
        break;
    }

    if (e.iType != HUDElement::kTypeSlider && f.bBorder) DrawElementBorder(e, f);

    // The container's rotation turns only its own shapes.
    if (e.iType == HUDElement::kTypeContainer)
        for (uint32 i = 0; i < e.aChildren.GetCount(); i++)
        {
            // Children are drawn in array order, after the container's own border. They receive
            // the exact centre, the half sizes as their scale and the combined opacity, which is
            // what the position and size formulas above expect.
            HUDElement* pChild = e.aChildren[i];
            if (pChild && pChild->IsVisible() && pChild->iOpacity != 0)
                DrawTreeElement(pChild, Vector2(f.cx, f.cy), Vector2(hw, hh), f.o);
        }
}

//------------------------------------------------------------------------------
// Shapes
//------------------------------------------------------------------------------
void RendererHUDManager::DrawShape(const HUDElement& e, const Vector2& vMin, const Vector2& vMax,
                                   float fRotation, bool bFilled, GFXColor c, GFXTexture* pTexture,
                                   const float aCuts[4], const Vector2& vOffset, const Vector2& vScale,
                                   uint8 iAddressU, uint8 iAddressV)
{
    GFXDevice* pDevice = Device();
    // The three primitives take the same arguments up to the filtering; the round rectangle adds
    // its radius and the ellipse its angles. An unknown shape draws nothing.
    switch (e.iShape)
    {
    case HUDElement::kShapeRectangle:
        pDevice->Draw2DRectangle(vMin, vMax, fRotation, bFilled, c, e.iBlendMode, pTexture, aCuts[0],
                                 aCuts[1], aCuts[2], aCuts[3], vOffset.x, vOffset.y, vScale.x, vScale.y,
                                 iAddressU, iAddressV, kFiltering);
        break;
    case HUDElement::kShapeRoundRectangle:
        pDevice->Draw2DRoundRectangle(vMin, vMax, fRotation, bFilled, c, e.iBlendMode, pTexture, aCuts[0],
                                      aCuts[1], aCuts[2], aCuts[3], vOffset.x, vOffset.y, vScale.x, vScale.y,
                                      iAddressU, iAddressV, kFiltering, e.fCornerRadius);
        break;
    case HUDElement::kShapeEllipse:
        pDevice->Draw2DEllipsoid(vMin, vMax, fRotation, bFilled, c, e.iBlendMode, pTexture, aCuts[0],
                                 aCuts[1], aCuts[2], aCuts[3], vOffset.x, vOffset.y, vScale.x, vScale.y,
                                 iAddressU, iAddressV, kFiltering, e.fEllipseMinAngle, e.fEllipseMaxAngle);
        break;
    default:
        break;
    }
}

void RendererHUDManager::DrawElementBackground(const HUDElement& e, const ElementFrame& f)
{
    float aCuts[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (e.iType == HUDElement::kTypeProgress)
    {
        // The bar grows from the edge its type names: the opposite side is
        // cut by what is missing.
        static const int8 kCutOfBarType[4] = {1, 0, 2, 3};
        // The value 255 cuts nothing, and 64 cuts 1 - 64/255, about 0.75, leaving a quarter. Bar
        // type 2 cuts the top and so grows from the bottom. The range test guards the table, and
        // an unknown type is drawn as a full bar.
        if (e.iBarType < 4) aCuts[kCutOfBarType[e.iBarType]] = 1.0f - e.iProgressValue / 255.0f;
    }
    DrawShape(e, f.vMin, f.vMax, e.fRotation, true, f.cBackground, e.pBackgroundImage, aCuts,
              e.vBackgroundImageUVOffset, e.vBackgroundImageUVScale, e.iBackgroundImageAddressingModeU,
              e.iBackgroundImageAddressingModeV);
}

void RendererHUDManager::DrawElementBorder(const HUDElement& e, const ElementFrame& f)
{
    // An outline without texture or cuts, so a progress bar's border keeps its full size however
    // little of the bar is filled.
    DrawShape(e, f.vMin, f.vMax, e.fRotation, false, f.cBorder, nullptr, kNoCuts, Vector2(0, 0),
              Vector2(1, 1), kAddressing, kAddressing);
}

//------------------------------------------------------------------------------
// Text kinds
//------------------------------------------------------------------------------
void RendererHUDManager::DrawElementText(const HUDElement& e, const ElementFrame& f)
{
    GFXDevice* pDevice = Device();
    const bool bEdit = e.iType == HUDElement::kTypeEdit;
    // The element's own font wins over the tree's default. If both are missing, a label is not
    // drawn, while the other kinds pass a null font on.
    GFXFont* pFont = e.pFont ? e.pFont : (e.pTree ? e.pTree->GetDefaultFont() : nullptr);
    if (e.iType == HUDElement::kTypeLabel && !pFont) return;

    Vector2 vMin = f.vMin;
    const Vector2 vMax = f.vMax;
    if (e.iType == HUDElement::kTypeCheck)
    {
        // A square in pixels at the left end, the text after it.
        if (GFXTexture* pIcon = e.CheckIsChecked() ? e.pImage : e.pUncheckedIcon)
        {
            // Height times the inverse aspect ratio gives a width that covers as many pixels as
            // the height.
            const float fIconWidth = f.h * fInverseAspectRatio;
            pDevice->Draw2DRectangle(vMin, Vector2(vMin.x + fIconWidth, vMax.y), 0.0f, true, IconColor(f.o),
                                     e.iBlendMode, pIcon, 0, 0, 0, 0, 0, 0, 1, 1, kAddressing, kAddressing,
                                     kFiltering);
            // The text box shrinks only when there is an icon; otherwise the text starts at the
            // left edge. The icon is drawn before the empty text test, so a check box without text
            // still shows its state.
            vMin.x += fIconWidth;
        }
    }
    // An edit field draws even an empty text: its cursor.
    if (!HasText(e.sText) && !bEdit) return;

    const char* pText = e.sText.GetBuffer();
    uint16 iFirst = 0, iLast = kNone16;
    uint16 iCursor = kNone16, iSelectionStart = kNone16, iSelectionEnd = kNone16;
    GFXColor cCursor(0xFFFFFFFFu);
    // Buttons and check boxes ignore the display range and show their whole text.
    if (e.iType == HUDElement::kTypeLabel || bEdit)
    {
        iFirst = e.iTextDisplayRangeStart;
        iLast = e.iTextDisplayRangeEnd;
    }
    if (bEdit)
    {
        if (e.EditIsSecure())
        {
            // Written in one go: a star at a time copies the whole text
            // again for each character, every frame.
            const uint32 n = e.sText.GetCharCount();
            // All stars look alike, so an equal count means the buffer already holds the right
            // text. The buffer is shared, so secure fields of different lengths make it be rebuilt
            // in turn.
            if (sSecureText.GetCharCount() != n)
            {
                Array<char> aStars;
                // An empty text or a failed allocation leaves the star text empty, never the real
                // one. After a failure the counts still differ, so the next draw tries again.
                if (n && aStars.Reserve(n) && aStars.AddEmpty(n, false) >= 0)
                {
                    memset(aStars.GetItems(), '*', n);
                    // The array has no terminating zero, so the count must be passed with it.
                    sSecureText.SetData(n, aStars.GetItems());
                }
                else
                    sSecureText.Empty();
            }
            pText = sSecureText.GetBuffer();
        }
        iSelectionStart = e.iEditSelectionStart;
        iSelectionEnd = e.iEditSelectionEnd;
        // Only the focused field gets a cursor; the others keep kNone16.
        if (e.pTree && e.pTree->GetFocusedElement() == &e) iCursor = e.EditGetCursorPos(false);
        // Every cursor blinks in step: on while sin(5 t) > 0.
        const bool bOn = std::sin(5.0f * CursorSeconds(oCursorClock)) > 0.0f;
        // The cursor takes the text's colour but not its alpha: it is either fully opaque or
        // invisible, even in a faded field. One blink lasts 2 pi / 5, about 1.26 seconds, half of
        // it on.
        cCursor = GFXColor((f.cForeground.iRGBA & 0xFFFFFF00u) | (bOn ? 0xFFu : 0x00u));
    }

    const bool bAntialiased = (e.iFlags & HUDElement::kFlagTextAntialiased) != 0;
    const bool bUTF8 = IsTextUTF8(e.iTextEncoding, pFont, pDevice);
    // Shadow and text share every layout setting through this lambda, so that they break lines and
    // align alike; only box, colour, cursor and selection differ.
    const auto Text =
        [&](const Vector2& v0, const Vector2& v1, GFXColor c, uint16 iCur, uint16 iSel0, uint16 iSel1)
    {
        pDevice->Draw2DText(v0, v1, e.fRotation, pText, bUTF8, e.iTextDirection != 0, pFont, c, e.iBlendMode,
                            e.fTextHeight, e.iTextHorizontalAlignment, e.iTextVerticalAlignment,
                            e.iTextCase != 0, e.fTextLetterSpacing, e.fTextLineSpacing, iCur, cCursor, iFirst,
                            iLast, iSel0, iSel1, 0.0f, 0.0f, 0.0f, 0.0f, bAntialiased, false,
                            e.oTextLayoutCache.pVertices);
    };
    // Drawn first so that the text covers it.
    if (f.bShadow)
    {
        // The offset is in screen units, right and down, and does not grow with the text height.
        // On an 800 by 600 viewport it is 1.2 by 1.8 pixels.
        const Vector2 vShadow(0.003f, -0.006f);
        // Without cursor and selection, which would otherwise appear twice.
        Text(vMin + vShadow, vMax + vShadow, f.cShadow, kNone16, kNone16, kNone16);
    }
    Text(vMin, vMax, f.cForeground, iCursor, iSelectionStart, iSelectionEnd);
}

//------------------------------------------------------------------------------
// Lists
//------------------------------------------------------------------------------
void RendererHUDManager::DrawListPiece(const HUDElement& e, const ElementFrame& f, float u0, float v0,
                                       float u1, float v1, GFXColor c, GFXTexture* pTexture)
{
    // Corners are given in the list's unit square, so the pieces follow the exact box and not the
    // snapped one.
    Device()->Draw2DRectangle(f.Local(u0, v0), f.Local(u1, v1), e.fRotation, true, c, e.iBlendMode, pTexture,
                              0, 0, 0, 0, 0, 0, 1, 1, kAddressing, kAddressing, kFiltering);
}

void RendererHUDManager::DrawElementList(HUDElement& e, const ElementFrame& f)
{
    // Must come first: the scroll bar and the rows both read the scroll state from the element,
    // and would disagree with the new position if it changed between them. This is why the element
    // is not const here.
    e.ListUpdateVScrollPos();
    DrawElementListScrollBar(e, f, FadedAlpha(e.cListScrollBarBackgroundColor, f.o),
                             FadedAlpha(e.cListScrollBarForegroundColor, f.o),
                             FadedAlpha(e.cListScrollBarArrowColor, f.o));
    DrawElementListRows(e, f, FadedAlpha(e.cForegroundColor, f.o),
                        FadedAlpha(e.cListItemsForegroundColorSelected, f.o), IconColor(f.o));
}

void RendererHUDManager::DrawElementListScrollBar(const HUDElement& e, const ElementFrame& f,
                                                  GFXColor cBackground, GFXColor cThumb, GFXColor cArrows)
{
    // Both are fractions of the list's box, the width measured from its right edge.
    const float bw = e.fListVScrollBarWidth, ah = e.fListVScrollBarArrowsHeight;
    const float u0 = 1.0f - bw, u1 = 1.0f;

    // The track: its middle stretches between the end pieces that exist.
    GFXTexture* pTop = e.pListScrollBarBackgroundTopImage;
    GFXTexture* pBottom = e.pListScrollBarBackgroundBottomImage;
    // With arrows of 0.1 and both end images, the middle runs from 0.2 to 0.8, the end pieces fill
    // 0.1 to 0.2 and 0.8 to 0.9, and the arrows take the rest. Without an end image the middle
    // reaches the arrow on that side.
    const float fMiddleBottom = pBottom ? 2.0f * ah : ah;
    const float fMiddleTop = pTop ? 1.0f - 2.0f * ah : 1.0f - ah;
    DrawListPiece(e, f, u0, fMiddleBottom, u1, fMiddleTop, cBackground,
                  e.pListScrollBarBackgroundMiddleImage);
    if (pTop) DrawListPiece(e, f, u0, 1.0f - 2.0f * ah, u1, 1.0f - ah, cBackground, pTop);
    if (pBottom) DrawListPiece(e, f, u0, ah, u1, 2.0f * ah, cBackground, pBottom);

    DrawListPiece(e, f, u0, 1.0f - ah, u1, 1.0f, cArrows, e.pListScrollBarArrowTopImage);
    DrawListPiece(e, f, u0, 0.0f, u1, ah, cArrows, e.pListScrollBarArrowBottomImage);

    // The thumb, with caps of at most an arrow's height at the ends that
    // have an image.
    const float fThumbBottom = e.ListGetVScrollBarForegroundMin().y;
    const float fThumbTop = e.ListGetVScrollBarForegroundMax().y;
    const float tH = fThumbTop - fThumbBottom;
    // Half the thumb at most, so two caps cannot overlap. A thumb of 0.1 with arrows of 0.08 gets
    // caps of 0.05 and no middle, which the test below then skips.
    const float fCap = std::fmin(0.5f * tH, ah);
    // An end without an image has a cap of zero, and the middle piece extends over it.
    const float cT = e.pListScrollBarForegroundTopImage ? fCap : 0.0f;
    const float cB = e.pListScrollBarForegroundBottomImage ? fCap : 0.0f;
    if (tH - cT - cB > kNearZero)
        DrawListPiece(e, f, u0, fThumbBottom + cB, u1, fThumbTop - cT, cThumb,
                      e.pListScrollBarForegroundMiddleImage);
    if (e.pListScrollBarForegroundTopImage)
        DrawListPiece(e, f, u0, fThumbTop - cT, u1, fThumbTop, cThumb, e.pListScrollBarForegroundTopImage);
    if (e.pListScrollBarForegroundBottomImage)
        DrawListPiece(e, f, u0, fThumbBottom, u1, fThumbBottom + cB, cThumb,
                      e.pListScrollBarForegroundBottomImage);
}

void RendererHUDManager::DrawElementListRows(const HUDElement& e, const ElementFrame& f, GFXColor cForeground,
                                             GFXColor cSelectedForeground, GFXColor cIcon)
{
    // These receive the hidden fractions of the first and last visible rows, used below as top and
    // bottom cuts.
    float fF = 0.0f, fL = 0.0f;
    const int32 iFirst = e.ListGetFirstVisibleItem(fF);
    const int32 iLast = e.ListGetLastVisibleItem(fL);
    const uint32 n = e.aListItems.GetCount();
    // The count test also keeps n - 1 below from wrapping around to a huge index.
    if (n == 0 || iFirst < 0) return;

    GFXDevice* pDevice = Device();
    GFXFont* pFont = e.pFont ? e.pFont : (e.pTree ? e.pTree->GetDefaultFont() : nullptr);
    const bool bAntialiased = (e.iFlags & HUDElement::kFlagTextAntialiased) != 0;
    const bool bUTF8 = IsTextUTF8(e.iTextEncoding, pFont, pDevice);
    const float iH = f.h * e.fListItemsHeight;
    const float fItemsTop = f.Local(0.0f, 1.0f).y;
    const float fRowLeft = f.Local(0.0f, 0.0f).x;
    // Rows end where the scroll bar begins, and column widths are fractions of this narrower
    // width.
    const float fRowRight = f.Local(1.0f - e.fListVScrollBarWidth, 0.0f).x;
    const float fRowWidth = fRowRight - fRowLeft;
    // The last visible index may lie past the items: with 5 items and a last index of 7, the loop
    // ends at 4.
    const uint32 iEnd = iLast < 0 ? 0 : ((uint32)iLast < n ? (uint32)iLast : n - 1);

    for (uint32 i = (uint32)iFirst; i <= iEnd; i++)
    {
        const float fTopCut = i == (uint32)iFirst ? fF : 0.0f;
        // Only a row that really is the last visible one is cut. When the items run out earlier,
        // the final row is shown whole.
        const float fBottomCut = i == iEnd && (int32)i == iLast ? fL : 0.0f;
        // A fully hidden row is skipped. Written as a negated test so that a cut that is not a
        // number is skipped too.
        if (!(fTopCut < 1.0f && fBottomCut < 1.0f)) continue;
        // The first row starts above the list by its hidden part, which the cut then trims. With
        // rows of 0.1 and a quarter hidden, row one starts 0.025 above the top and row two 0.075
        // below it.
        const float fTop = fItemsTop - iH * (float)(i - (uint32)iFirst) + iH * fF;
        const float fBottom = fTop - iH;
        const HUDElement::ListItem& oItem = e.aListItems[i];
        const bool bSelected = (oItem.iItemFlags & HUDElement::ListItem::kFlagSelected) != 0;

        // The stripe depends on the item's index and not its place on screen, so colours stay with
        // their items while scrolling. Selection overrides both stripes.
        const GFXColor cRow = bSelected ? e.cListItemsBackgroundColorSelected
                              : (i & 1) ? e.cListItemsBackgroundColorOdd
                                        : e.cListItemsBackgroundColorEven;
        pDevice->Draw2DRectangle(
            Vector2(fRowLeft, fBottom), Vector2(fRowRight, fTop), e.fRotation, true, FadedAlpha(cRow, f.o),
            e.iBlendMode, bSelected ? e.pListItemsBackgroundImageSelected : e.pListItemsBackgroundImage, 0, 0,
            fTopCut, fBottomCut, 0, 0, 1, 1, kAddressing, kAddressing, kFiltering);

        // Cells left to right; a cell beyond the item's texts and icons is
        // empty.
        float fCellLeft = fRowLeft;
        for (uint32 c = 0; c < e.aListColumns.GetCount(); c++)
        {
            const HUDElement::ListColumn& oColumn = e.aListColumns[c];
            const float fCellWidth = oColumn.fWidth * fRowWidth;
            const float fCellRight = fCellLeft + fCellWidth;
            GFXTexture* pIcon = c < oItem.aIcons.GetCount() ? oItem.aIcons[c] : nullptr;
            // An icon takes the cell for itself; a text in the same cell is not drawn.
            if (pIcon)
            {
                const float fIconWidth = iH * fInverseAspectRatio;
                // Any alignment other than left or right centres the icon in its cell.
                const float x = oColumn.iHorizontalAlignment == HUDElement::kAlignmentLeft ? fCellLeft
                                : oColumn.iHorizontalAlignment == HUDElement::kAlignmentRight
                                    ? fCellRight - fIconWidth
                                    : 0.5f * (fCellLeft + fCellRight - fIconWidth);
                pDevice->Draw2DRectangle(Vector2(x, fBottom), Vector2(x + fIconWidth, fTop), e.fRotation,
                                         true, cIcon, e.iBlendMode, pIcon, 0, 0, fTopCut, fBottomCut, 0, 0, 1,
                                         1, kAddressing, kAddressing, kFiltering);
            }
            else if (c < oItem.aTexts.GetCount() && HasText(oItem.aTexts[c]))
            {
                // Margins are fractions of the cell: 0.05 of a cell 0.4 wide is 0.02. The text
                // gets the row's cuts, so it is trimmed with its background. It passes no layout
                // cache, because the element has one cache and a list has many texts.
                pDevice->Draw2DText(Vector2(fCellLeft + e.fListTextLeftMargin * fCellWidth, fBottom),
                                    Vector2(fCellRight - e.fListTextRightMargin * fCellWidth, fTop),
                                    e.fRotation, oItem.aTexts[c].GetBuffer(), bUTF8, e.iTextDirection != 0,
                                    pFont, bSelected ? cSelectedForeground : cForeground, e.iBlendMode,
                                    e.fTextHeight, oColumn.iHorizontalAlignment, oColumn.iVerticalAlignment,
                                    e.iTextCase == 1, e.fTextLetterSpacing, e.fTextLineSpacing, kNone16,
                                    GFXColor(0xFFFFFFFFu), 0, kNone16, kNone16, kNone16, 0.0f, 0.0f, fTopCut,
                                    fBottomCut, bAntialiased, false, nullptr);
            }
            // Advances for empty cells too, so later columns stay in place.
            fCellLeft = fCellRight;
        }
    }
}

//------------------------------------------------------------------------------
// Media
//------------------------------------------------------------------------------
void RendererHUDManager::DrawElementMedia(const HUDElement& e, const ElementFrame& f)
{
    GFXTexture* pTexture = nullptr;
    Vector2 vScale(1.0f, 1.0f);
    switch (e.iType)
    {
    case HUDElement::kTypeMovie:
        // Without a movie or its texture the shape is still drawn, filled with the plain
        // foreground colour. Render maps and pixel maps behave the same way.
        if (e.pMovie && (pTexture = e.pMovie->GetTexture()) != nullptr)
        {
            // The picture fills only part of a power-of-two texture.
            const float tw = (float)e.pMovie->GetTextureWidth(), th = (float)e.pMovie->GetTextureHeight();
            // A 640 wide picture in a 1024 wide texture gives 0.625. A texture size of zero falls
            // back to 1 instead of dividing by it.
            vScale = Vector2(tw > 0.0f ? e.pMovie->GetVideoWidth() / tw : 1.0f,
                             th > 0.0f ? e.pMovie->GetVideoHeight() / th : 1.0f);
        }
        break;
    case HUDElement::kTypeVideo:
    {
        VIDDevice* pVideo = Kernel::GetInstance()->GetVIDDevice();
        uint16 iWidth = 0, iHeight = 0;
        pTexture = pVideo ? pVideo->CaptureGetTexture() : nullptr;
        // Unlike the other media, a video with no captured image draws no surface at all. The
        // texture is tested first: a non-null one also proves that pVideo is valid for the call
        // after it.
        if (!pTexture || !pVideo->CaptureGetImageSize(iWidth, iHeight) || !pTexture->iWidth ||
            !pTexture->iHeight)
            return;
        vScale = Vector2((float)iWidth / pTexture->iWidth, (float)iHeight / pTexture->iHeight);
        break;
    }
    case HUDElement::kTypeRenderMap:
        pTexture = MapTexture(e.pRenderMap);
        break;
    case HUDElement::kTypePixelMap:
        pTexture = e.pPixelMap ? e.pPixelMap->GetTexture() : nullptr;
        break;
    default:
        return;
    }
    // The picture takes the element's shape and rotation and is tinted by the foreground colour,
    // so it fades with the squared alpha.
    DrawShape(e, f.vMin, f.vMax, e.fRotation, true, f.cForeground, pTexture, kNoCuts, Vector2(0, 0), vScale,
              kAddressing, kAddressing);
}

//------------------------------------------------------------------------------
// Slider
//------------------------------------------------------------------------------
void RendererHUDManager::DrawElementSliderThumb(const HUDElement& e, const ElementFrame& f)
{
    // A square in pixels as thick as the slider; a slider without width or
    // height has no square to show.
    if (!(std::fabs(f.w) >= kNearZero && std::fabs(f.h) >= kNearZero)) return;
    // The square's width as a fraction of the slider's: height 0.1, width 0.5 and an inverse
    // aspect ratio of 0.75 give 0.15.
    const float s = (f.h / f.w) * fInverseAspectRatio;
    if (!(std::fabs(s) >= kNearZero) || !std::isfinite(s)) return;
    // Both corners must use the same s, and come back in the slider's unit square, which Local
    // then puts on screen.
    const Vector2 vMin = e.SliderGetThumbMin(s), vMax = e.SliderGetThumbMax(s);
    Device()->Draw2DRectangle(f.Local(vMin.x, vMin.y), f.Local(vMax.x, vMax.y), 0.0f, true, f.cForeground,
                              e.iBlendMode, e.pImage, 0, 0, 0, 0, 0, 0, 1, 1, kAddressing, kAddressing,
                              kFiltering);
}

} // namespace EngineCore
} // namespace Torvane
