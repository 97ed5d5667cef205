//------------------------------------------------------------------------------
// HUD component: the text kinds' fonts and icons, the check box's state, and
// the text laid out through the font's glyph functions: the line count and
// the edit field's hit test.
//
// The layout is the font's (glyph list, line breaks, glyph positions and
// widths in the element's local space); what is laid out is the text in the
// element's on-screen rectangle, measured in pixels through the tree's
// aspect ratio. Only the element's own font counts: a text without one has
// no lines here even though the renderer draws it in the tree's default
// font.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDElementReferences.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

using namespace HUDElementReferences;

//------------------------------------------------------------------------------
// Fonts, icons and the check box
//------------------------------------------------------------------------------
void HUDElement::LabelSetFont(GFXFont* p)
{
    if (p != pFont) MarkTextLayoutStale();
    SetCounted(pFont, p);
}

void HUDElement::ButtonSetFont(GFXFont* p)
{
    LabelSetFont(p);
}

void HUDElement::EditSetFont(GFXFont* p)
{
    LabelSetFont(p);
}

void HUDElement::CheckSetFont(GFXFont* p)
{
    LabelSetFont(p);
}

void HUDElement::LabelSetIcon(GFXTexture* p)
{
    SetCounted(pImage, p);
}

void HUDElement::ButtonSetIcon(GFXTexture* p)
{
    SetCounted(pImage, p);
}

void HUDElement::CheckSetCheckedIcon(GFXTexture* p)
{
    SetCounted(pImage, p);
}

void HUDElement::CheckSetUncheckedIcon(GFXTexture* p)
{
    SetCounted(pUncheckedIcon, p);
}

void HUDElement::CheckSetChecked(bool b)
{
    SetKindFlag(kCheckChecked, b);
}

//------------------------------------------------------------------------------
// Layout
//------------------------------------------------------------------------------
bool HUDElement::LayOutText(Array<uint16>& aGlyphs, uint32& rCount, uint32& rBreaks,
                            Array<Vector2>* pPositions, Array<float>* pWidths) const
{
    rCount = 0;
    rBreaks = 0;
    const uint32 n = sText.GetCharCount();
    if (!pFont || n == 0) return false;

    // The rectangle on screen, and its shape in pixels.
    const float fAspect = pTree ? pTree->GetInverseAspectRatio() : 1.0f;
    const float fRatio = pTree ? pTree->GetAspectRatio() : 1.0f;
    const Vector2 vMin = LocalToGlobal(Vector2(-1.0f, -1.0f), fAspect);
    const Vector2 vMax = LocalToGlobal(Vector2(1.0f, 1.0f), fAspect);
    const float fHeight = vMax.y - vMin.y;
    const float fPixelAspect = std::fabs(fHeight) < 1e-6f ? 0.0f : (vMax.x - vMin.x) / fHeight * fRatio;

    // Room for a line feed after every glyph.
    const uint32 iCapacity = 2 * n + 1;
    auto Zeroed = [&](auto& a) { return a.Reserve(iCapacity) && a.AddEmpty(iCapacity) >= 0; };
    if (!Zeroed(aGlyphs) || (pPositions && !Zeroed(*pPositions)) || (pWidths && !Zeroed(*pWidths)))
        return false;

    const bool bUTF8 = iTextEncoding == kEncodingUTF8;
    // A font rendered on demand knows the text's glyphs (and their widths)
    // only once they are made.
    if (pFont->GetFontType() == GFXFont::kFontTypeDynamic)
        pFont->DynamicFontGenerateGlyphs(sText.GetBuffer(), n, bUTF8);
    uint16 iCursor = kNoCursor;
    if (!pFont->ConvertTextToGlyphList(aGlyphs.GetItems(), rCount, sText.GetBuffer(), n, iCursor, bUTF8))
        return false;
    bool bTruncated = false;
    rBreaks = pFont->ComputeGlyphListBreaks(
        aGlyphs.GetItems(), iCapacity, rCount, iTextCase == kCaseFixed, fTextLetterSpacing, fTextLineSpacing,
        fTextHeight, fPixelAspect, false, bTruncated, iCursor, pPositions ? pPositions->GetItems() : nullptr,
        pWidths ? pWidths->GetItems() : nullptr);
    return true;
}

uint32 HUDElement::ComputeTextTotalLineCount() const
{
    Array<uint16> aGlyphs;
    uint32 iCount = 0, iBreaks = 0;
    if (!LayOutText(aGlyphs, iCount, iBreaks, nullptr, nullptr)) return 0;
    return iBreaks + 1;
}

//------------------------------------------------------------------------------
// Edit field hit test
//------------------------------------------------------------------------------
uint16 HUDElement::EditFindNearestCursorPos(const Vector2& vPoint) const
{
    Array<uint16> aGlyphs;
    Array<Vector2> aPositions;
    Array<float> aWidths;
    uint32 iCount = 0, iBreaks = 0;
    if (!LayOutText(aGlyphs, iCount, iBreaks, &aPositions, &aWidths) || iCount == 0) return iEditCursorPos;

    // A block of lines shorter than the element is centred in it.
    const float fBlock = fTextLineSpacing * (float)iBreaks + fTextHeight * (float)(iBreaks + 1);
    const float H = iTextVerticalAlignment == kAlignmentCenter && fBlock < 0.999999f ? 1.0f - fBlock : 0.0f;

    // Every glyph carries the width of its line, for the line's shift.
    Array<float> aLineWidths;
    if (!aLineWidths.Reserve(iCount) || aLineWidths.AddEmpty(iCount) < 0) return iEditCursorPos;
    const uint16 iLineFeed = pFont->GetGlyphIndexFromCharCode(10);
    uint32 iLineStart = 0;
    float fRunning = 0.0f;
    for (uint32 j = 0; j < iCount; j++)
    {
        const bool bLast = j + 1 == iCount;
        if (aGlyphs[j] != iLineFeed) fRunning += aWidths[j];
        if (aGlyphs[j] != iLineFeed && !bLast) continue;
        for (uint32 k = iLineStart; k <= j; k++) aLineWidths[k] = fRunning;
        iLineStart = j + 1;
        fRunning = 0.0f;
    }

    const float fAspect = pTree ? pTree->GetInverseAspectRatio() : 1.0f;
    const Vector2 p = GlobalToLocal(vPoint, fAspect);
    float fBestDx = 9999.0f, fBestDy = 9999.0f;
    uint32 iAnswer = 0;
    for (uint32 j = 0; j < iCount; j++)
    {
        const Vector2& g = aPositions[j];
        const float dy = std::fabs(p.y - g.y - 0.5f * fTextHeight + H);
        if (!(dy < fBestDy)) continue;
        float P = 0.0f;
        if (iTextHorizontalAlignment == kAlignmentCenter)
            P = 1.0f - 0.5f * aLineWidths[j];
        else if (iTextHorizontalAlignment == kAlignmentRight)
            P = 2.0f - aLineWidths[j];
        const float dx = std::fabs(p.x - g.x - P);
        // A row closer by more than half a line starts the search again.
        if (fBestDy - dy > 0.5f * fTextHeight)
        {
            fBestDx = 9999.0f;
            fBestDy = dy + 0.000001f;
        }
        if (dx < fBestDx)
        {
            fBestDx = dx + 0.000001f;
            const bool bAfterLast = j + 1 == iCount && p.x - P > g.x + 0.5f * aWidths[j];
            iAnswer = bAfterLast ? j + 1 : j;
        }
    }
    return (uint16)iAnswer;
}

} // namespace EngineCore
} // namespace Torvane
