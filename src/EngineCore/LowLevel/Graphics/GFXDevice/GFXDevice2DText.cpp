//------------------------------------------------------------------------------
// Graphics device: text in the 2D mode. The text becomes a glyph list of its
// font, is broken into lines that fit the box, and every line is laid out in
// box-local coordinates (origin at the box's lower-left corner) under the
// placement that turns the block about the box's centre. Glyphs are quads in
// the 2D ring, one locked range and one draw call per glyph page.
//
// Performance rules: the glyph scratch list and the ring persist and only
// grow. Every page pass walks the same glyphs and writes the same number of
// quads: a glyph of another page, or outside the visible range, or clipped
// away, is a quad of zeros.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

using namespace GFXDeviceCodes;

using C = GFXDeviceContext;
const uint64 kVertexProgram2D = 7;
const uint64 kFragmentProgram2D = 60;
const uint64 kFragmentProgram2DModulate = 84;
// Marks "no cursor" both for the caller's iCursor and for a line that does not hold it.
const uint16 kNoCursor = 0xFFFF;
// A text longer than this (in bytes) cannot be laid out in the 2D ring.
const uint32 kMaxTextLength = 0x1000000;

// Where the cursor stands: a vertical segment in box-local coordinates.
struct Cursor
{
    // Stays false when no laid-out line reaches the cursor's position; the final step then draws
    // no cursor.
    bool bPlaced = false;
    float x = 0.0f;
    float fBottom = 0.0f;
};

} // namespace

// Nothing to draw counts as success: no current context, 2D mode off or a null text return true.
// False means there is no usable font, the text is too long, or the ring, the program or the
// scratch list could not be set up.
bool GFXDevice::Draw2DText(const Vector2& vMin, const Vector2& vMax, float fRotation, const char* pText, bool bUTF8,
                           bool bRightToLeft, GFXFont* pFont, GFXColor cColor, uint8 iBlendKind, float fTextSize,
                           uint8 iHAlign, uint8 iVAlign, bool bFixedWidth, float fCharSpacing, float fLineSpacing,
                           uint16 iCursor, GFXColor cCursorColor, uint16 iFirstVisible, uint16 iEndVisible, uint16,
                           uint16, float, float, float fClipTop, float fClipBottom, bool bMipmaps, bool,
                           GFXVertexBuffer*)
{
    C* p = C::GetCurrent();
    if (!p || !bIn2D) return true;
    if (!pText) return true;
    if (!pFont) pFont = pDefaultFont;
    if (!pFont) return false;
    const uint8 eKind = pFont->GetFontType();
    const bool bDynamic = eKind == GFXFont::kFontTypeDynamic;
    const bool bNumeric = eKind == GFXFont::kFontTypeNumeric;
    if (!bDynamic && !pFont->GetStaticTexture()) return false;

    const GFXColor c = Draw2DStageColor(cColor);
    p->RequestState(C::kColor, c);
    p->RequestState(C::kEmissive, c);
    p->RequestState(C::kTextureEnvColor, c);

    // Scanning one byte past the limit tells a text of exactly the maximum length from a longer
    // one without reading further.
    const uint32 iLength = (uint32)strnlen(pText, kMaxTextLength + 1);
    if (iLength > kMaxTextLength) return false;
    const uint32 iPerGlyph = bQuads ? 4 : 6;
    // Taken before the ring is checked, because the check may replace or enlarge it. The old
    // pointer is only compared afterwards; if pointer, vertex count or hardware handle changed,
    // the vertex source and streams are set again.
    const GFXVertexBuffer* pOldRing = o2DBuffer.pBuffer;
    const uint32 iOldSize = pOldRing ? pOldRing->GetVertexCount() : 0;
    const uint32 iOldHardware = pOldRing ? pOldRing->GetHardwareBuffer() : 0;
    // Room for two glyphs per byte of text: 10 bytes with quads ask for 80 vertices. At the length
    // limit with six vertices per glyph this is 201326592, which still fits 32 bits.
    if (!Check2DRenderingBuffer(iPerGlyph * 2 * iLength)) return false;
    if (o2DBuffer.pBuffer != pOldRing || o2DBuffer.pBuffer->GetVertexCount() != iOldSize ||
        o2DBuffer.pBuffer->GetHardwareBuffer() != iOldHardware)
    {
        SetVertexSource(o2DBuffer.pBuffer);
        SetupVPU_Streams();
    }

    const float x0 = vMin.x, y0 = vMin.y, x1 = vMax.x, y1 = vMax.y;
    const float W = x1 - x0, H = y1 - y0;
    const float a = fViewportAspectRatio;
    const float fLineH = H * fTextSize;
    const bool bCursor = iCursor != kNoCursor;

    // The cursor alone, unturned, one line high and centred in the box.
    auto DrawCursorAlone = [&](float x) {
        if (!bCursor) return true;
        const float yc = (y0 + y1) * 0.5f;
        return Draw2DRectangle(Vector2(x, yc - fLineH * 0.5f), Vector2(x, yc + fLineH * 0.5f), 0.0f, false,
                               cCursorColor, 0, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, true, true, 1);
    };
    const float fAlignedX = iHAlign == 0 ? (x0 + x1) * 0.5f : (iHAlign == 2 ? x1 : x0);
    if (iLength == 0) return DrawCursorAlone(fAlignedX);
    // W and H are divided below, so a box without extent stops here and shows at most the cursor
    // at its left edge.
    if (W <= 1e-6f || H <= 1e-6f) return DrawCursorAlone(x0);

    // Placement: glyphs are written in box-local coordinates.
    Draw2DBuildPlacement(Vector2((x0 + x1) * 0.5f, (y0 + y1) * 0.5f), fRotation);
    // Moves the origin from the screen's to the box's lower-left corner, so the glyph quads can be
    // written from 0 to W and 0 to H. It has to come before the matrices are set up.
    mModel.Translate(Vector3(x0, y0, 0.0f));
    SetupRS_Matrices();

    p->SetStageState(0, C::kStageAddressU, kAddressClamp);
    p->SetStageState(0, C::kStageAddressV, kAddressClamp);
    p->SetStageState(0, C::kStageMagFilter, kMagLinear);
    // Mip filtering needs the caller's wish, the device's permission and a static font; dynamic
    // page textures stay with plain linear filtering.
    p->SetStageState(0, C::kStageMinFilter,
                     bMipmaps && !bNoTrilinearTextFiltering && !bDynamic ? kMinLinearMipLinear : kMinLinear);
    Draw2DSetupBlending(iBlendKind);
    if (!bFixedFunction)
    {
        if (!SetupSpecialLinkedProgram(kVertexProgram2D,
                                       iBlendKind == 1 ? kFragmentProgram2DModulate : kFragmentProgram2D))
            return false;
        p->SetVertexProgramConstant(0, 0x40, 0.0f, 0.0f, 0.0f, 0.0f);
        p->SetVertexProgramConstant(1, 0x41, 1.0f, 1.0f, 1.0f, 1.0f);
    }

    // The glyph list, in the scratch list that only grows.
    const uint32 iCapacity = 2 * iLength + 1;
    if (aTextIndices.GetCount() < iCapacity)
    {
        // Only the added entries are cleared; older ones may still hold a previous text, so iCount
        // and not the list's size bounds the valid glyphs. The item pointer is fetched after this
        // growth, since growing can move the storage.
        const uint32 iOld = aTextIndices.GetCount();
        if (!aTextIndices.Reserve(iCapacity - iOld) || aTextIndices.AddEmpty(iCapacity - iOld) < 0) return false;
        for (uint32 i = iOld; i < iCapacity; i++) aTextIndices[i] = 0;
    }
    uint16* pGlyphs = aTextIndices.GetItems();
    if (bDynamic) pFont->DynamicFontGenerateGlyphs(pText, iLength, bUTF8);
    uint32 iCount = 0;
    uint16 iGlyphCursor = iCursor;
    if (!pFont->ConvertTextToGlyphList(pGlyphs, iCount, pText, iLength, iGlyphCursor, bUTF8) || iCount == 0)
        return DrawCursorAlone(fAlignedX);

    // Lines.
    bool bTruncated = false;
    // The width handed over is the box's width in units of its height, corrected by the viewport
    // aspect. With W 0.8, H 0.2 and a 0.5 it is 8, and at text size 0.5 a cell is 0.05 wide, so 16
    // cells fit a line.
    const uint32 iBreaks =
        pFont->ComputeGlyphListBreaks(pGlyphs, iCapacity, iCount, bFixedWidth, fCharSpacing, fLineSpacing, fTextSize,
                                      W / H / a, true, bTruncated, iGlyphCursor, nullptr, nullptr);
    if (iCount == 0) return DrawCursorAlone(fAlignedX);
    const uint32 iLines = iBreaks + 1;
    // Spacing is a fraction of the line height and lies only between lines: three lines of 0.1
    // with spacing 0.5 make 0.3 + 0.1 = 0.4, and the advance is 0.15.
    const float fTextH = fLineH * (float)iLines + fLineSpacing * fLineH * (float)iBreaks;
    const float fAdvance = fLineH * (1.0f + fLineSpacing);
    float fFirst = H - fLineH;
    if (iVAlign == 0) fFirst -= (H - fTextH) * 0.5f;

    // Line limit: a block taller than the screen draws only what can show.
    uint32 iLimit = iLines;
    if (fTextH > 2.0f && iLines > 1)
    {
        // Finds how many lines fit a height of 2.0 and adds two for lines that show only partly.
        // Ten lines of 0.5 without spacing: r falls from 9 to 4, so the limit is 6.
        uint32 r = iBreaks;
        while (r > 1 && fLineSpacing * fLineH * (float)(r - 1) + fLineH * (float)r > 2.0f) r--;
        if (r < 1) r = 1;
        if (r + 2 < iLines) iLimit = r + 2;
    }
    const uint16 iLineFeed = pFont->GetGlyphIndexFromCharCode(10);
    const uint16 iReturn = pFont->GetGlyphIndexFromCharCode(13);
    uint32 iFirstLine = 0, iFirstEntry = 0;
    // Lines whose bottom lies above the screen's top edge at 1.0 are passed over. The limit moves
    // along with them, so the number of lines still to draw is not reduced.
    while (iFirstLine < iLines && y0 + fFirst - (float)iFirstLine * fAdvance > 1.0f)
    {
        while (iFirstEntry < iCount && pGlyphs[iFirstEntry] != iLineFeed) iFirstEntry++;
        if (iFirstEntry < iCount) iFirstEntry++;
        iFirstLine++;
        iLimit++;
    }
    if (iFirstLine >= iLines || iFirstEntry >= iCount) return DrawCursorAlone(fAlignedX);

    // Pages.
    uint8 aPages[256];
    uint32 iPageCount = 0;
    if (bDynamic)
    {
        pFont->DynamicFontComputeGlyphListPages(pGlyphs + iFirstEntry, iCount - iFirstEntry, aPages, iPageCount);
        // One page is kept even if none was reported, so the pass that places the cursor still
        // runs.
        if (iPageCount == 0) aPages[iPageCount++] = 0;
    }
    else
    {
        aPages[iPageCount++] = 0;
    }
    const float n = bNumeric ? 4.0f : 16.0f;
    const uint32 iCells = bNumeric ? 4 : 16;
    // An upper bound, one quad per remaining entry; line feeds and carriage returns write none, so
    // a pass may use less.
    const uint32 iReserved = iPerGlyph * (iCount - iFirstEntry);
    const float fCellW0 = fLineH * a;
    Cursor oCursor;

    for (uint32 iPage = 0; iPage < iPageCount; iPage++)
    {
        const bool bLastPage = iPage + 1 == iPageCount;
        GFXTexture* pTexture = bDynamic ? pFont->DynamicFontGetPageTexture(aPages[iPage]) : pFont->GetStaticTexture();
        p->SetStageTexture(0, pTexture ? pTexture->iHandle : 0, pTexture ? pTexture->IsPowerOfTwo() : false);
        Draw2DVertices o;
        if (!Draw2DReserve(iReserved, o)) continue;
        uint32 iQuads = 0;
        auto Quad = [&](float xl, float xr, float yb, float yt, float ul, float ur, float vb, float vt) {
            const uint32 k = iQuads++ * iPerGlyph;
            o.Set(k, xl, yb, ul, vb);
            o.Set(k + 1, xl, yt, ul, vt);
            o.Set(k + 2, xr, yt, ur, vt);
            o.Set(k + 3, xr, yb, ur, vb);
            // Without quads the glyph is two triangles: the first three corners, then lower right,
            // lower left and upper right.
            if (iPerGlyph == 6)
            {
                o.Set(k + 4, xl, yb, ul, vb);
                o.Set(k + 5, xr, yt, ur, vt);
            }
        };

        float fCellW = fCellW0;
        uint32 iEntry = iFirstEntry, iLine = iFirstLine, iDrawn = 0;
        // A copy for this pass, because carriage returns lower it while the lines are walked.
        uint16 iPageCursor = iGlyphCursor;
        while (iEntry < iCount && iLine < iLimit)
        {
            // A run ends at a line feed or at a zero entry. In a numeric font zero is an ordinary
            // glyph and does not end it.
            uint32 iEnd = iEntry;
            while (iEnd < iCount && pGlyphs[iEnd] != iLineFeed && (bNumeric || pGlyphs[iEnd] != 0)) iEnd++;
            const uint32 iRun = iEnd - iEntry;
            const float fBottom = fFirst - (float)iLine * fAdvance;
            const uint32 iLineStart = iDrawn + iLine;
            float fWidth = 0.0f;
            if (iRun > 0)
            {
                pFont->ConvertGlyphListToCursive(pGlyphs, iEntry, iRun);
                if (bRightToLeft) pFont->ConvertGlyphListToRTL(pGlyphs, iEntry, iRun);
                fWidth = pFont->ComputeGlyphListWidth(pGlyphs, bFixedWidth, fCharSpacing, iEntry, iRun);
            }
            float xs = 0.0f;
            // fWidth is in cells, so it is scaled by the cell width here. With W 1.0, cell 0.1 and
            // 6 cells, right alignment starts at 0.4 and centring at 0.2.
            switch (iHAlign)
            {
            case 2:
                xs = W - fWidth * fCellW;
                break;
            case 0:
                xs = (W - fWidth * fCellW) * 0.5f;
                break;
            case 3:
                // Justifying widens the cell itself: 8 cells in a width of 1.0 become 0.125 each.
                // Unless the text was truncated, it takes a further line and an end at a zero
                // entry, not at a line feed.
                if (fWidth > 0.0f && (bTruncated || (iLine + 1 < iLines && iEnd < iCount && pGlyphs[iEnd] != iLineFeed)))
                    fCellW = W / fWidth;
                break;
            default:
                break;
            }
            // The cursor of this line: a right-to-left line mirrors it.
            uint16 iLineCursor = bLastPage ? iPageCursor : kNoCursor;
            if (bRightToLeft && iLineCursor != kNoCursor)
                iLineCursor = iLineCursor >= iLineStart && iLineCursor <= iLineStart + iRun
                                  ? (uint16)(2 * iLineStart + iRun - iLineCursor)
                                  : kNoCursor;
            if (iRun == 0 || fWidth <= 0.0f)
            {
                if (iLineCursor != kNoCursor && iLineCursor == iLineStart)
                {
                    oCursor.bPlaced = true;
                    oCursor.x = xs;
                    oCursor.fBottom = fBottom;
                }
                // Glyphs of a line without width write no quads but are still counted, which keeps
                // later cursor positions and the visible range in step.
                for (uint32 i = iEntry; i < iEnd; i++)
                    if (pGlyphs[i] != iReturn || bNumeric) iDrawn++;
            }
            else
            {
                // Clip edges as fractions of the line height above this line's bottom. H 1.0,
                // fClipTop 0.25, bottom 0.7 and line height 0.1 give 0.5, so the upper half goes.
                // The lower edge also cuts lines that hang below the box when fClipBottom is 0.
                const float fTop = fClipTop > 1e-6f ? ((y1 - fClipTop * H) - y0 - fBottom) / fLineH : 1.0f;
                const float fLow = (fClipBottom * H - fBottom) / fLineH;
                float fAdv = 0.0f;
                for (uint32 i = iEntry; i < iEnd; i++)
                {
                    const uint16 g = pGlyphs[i];
                    if (g == iReturn && !bNumeric)
                    {
                        // A carriage return has a place in the cursor's count but not in iDrawn,
                        // so the cursor steps back by one, for the rest of this line and for the
                        // lines after it.
                        if (bLastPage && iPageCursor != kNoCursor && iPageCursor > 0) iPageCursor--;
                        if (bLastPage && iLineCursor != kNoCursor && iLineCursor > 0) iLineCursor--;
                        continue;
                    }
                    if (iLineCursor != kNoCursor && iLineCursor == iDrawn + iLine)
                    {
                        oCursor.bPlaced = true;
                        oCursor.x = xs + fCellW * fAdv;
                        oCursor.fBottom = fBottom;
                    }
                    const float w = pFont->GetGlyphWidth(g), h = pFont->GetGlyphHeight(g);
                    const float yo = pFont->GetGlyphYOffset(g);
                    // The upper byte of a dynamic glyph index is its page, the lower byte its slot
                    // there.
                    const bool bOtherPage = bDynamic && (uint32)(g >> 8) != aPages[iPage];
                    const bool bHidden = iDrawn < iFirstVisible || iDrawn >= iEndVisible;
                    // Both limits are measured from the glyph's own bottom: fLow 0.5 with offset
                    // 0.2 cuts the lowest 0.3. A glyph without height fails t > b and becomes a
                    // zero quad.
                    const float b = fLow - yo > 0.0f ? fLow - yo : 0.0f;
                    const float t = fTop - yo < h ? fTop - yo : h;
                    if (bOtherPage || bHidden || t <= b)
                    {
                        Quad(0, 0, 0, 0, 0, 0, 0, 0);
                    }
                    else
                    {
                        // Slots run row by row from the texture's top, where v is 1. Slot 37 of 16
                        // columns is column 5, row 2: u starts at 0.3125 and the cell spans v
                        // 0.8125 to 0.875, narrowed by what was clipped.
                        const uint32 iSlot = g & 255;
                        const float u = (float)(iSlot % iCells) / n;
                        const float fRow = (float)(iSlot / iCells);
                        Quad(xs + fCellW * fAdv, xs + fCellW * (fAdv + w), fBottom + fLineH * (yo + b),
                             fBottom + fLineH * (yo + t), u, u + w / n, 1.0f - (fRow + 1.0f) / n + b / n,
                             1.0f - fRow / n - (1.0f - t) / n);
                    }
                    // Zero quads advance too, so a glyph's position does not depend on the page
                    // being drawn.
                    fAdv += (bFixedWidth ? 1.0f : w) + fCharSpacing;
                    iDrawn++;
                    // Checked again after the advance, so that a cursor behind the line's last
                    // glyph finds its place.
                    if (iLineCursor != kNoCursor && iLineCursor == iDrawn + iLine)
                    {
                        oCursor.bPlaced = true;
                        oCursor.x = xs + fCellW * fAdv;
                        oCursor.fBottom = fBottom;
                    }
                }
            }
            iEntry = iEnd < iCount ? iEnd + 1 : iEnd;
            iLine++;
        }

        o2DBuffer.pBuffer->Unlock();
        const uint32 iWritten = iQuads * iPerGlyph;
        if (iWritten >= 1 && iWritten <= iReserved)
        {
            // The next free vertex follows the ones written, not the reserved range: start 1000
            // and 40 written of 48 give 1040.
            o2DBuffer.iNextFree = o2DBuffer.iRangeStart + iWritten;
            ePrimitiveType = bQuads ? kPrimitiveQuads : kPrimitiveTriangles;
            DrawPrimitives();
        }
    }

    if (bCursor && oCursor.bPlaced)
    {
        // The cursor was stored in box-local coordinates, so both ends go through the model matrix
        // and it turns with the text; the rectangle itself is then drawn with rotation 0.
        const Vector3 vA = mModel.TransformVector34(Vector3(oCursor.x, oCursor.fBottom, 0.0f));
        const Vector3 vB = mModel.TransformVector34(Vector3(oCursor.x, oCursor.fBottom + fLineH, 0.0f));
        return Draw2DRectangle(Vector2(vA.x, vA.y), Vector2(vB.x, vB.y), 0.0f, false, cCursorColor, 0, nullptr, 0, 0,
                               0, 0, 0, 0, 1, 1, true, true, 1);
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
