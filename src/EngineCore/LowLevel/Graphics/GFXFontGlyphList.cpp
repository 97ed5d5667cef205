//------------------------------------------------------------------------------
// Glyph lists: text to glyphs (with the Arabic lam-alef ligature), joined
// cursive forms, right-to-left order, widths and line breaking.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "EngineCore/LowLevel/Core/Unicode.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const float kByteToCell = 0.003921569f;

// Glyph bytes that interrupt cursive joining.
bool IsGlyphBreakChar(uint8 c)
{
    switch (c)
    {
    case 0x0A:
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x28:
    case 0x29:
    case 0x2E:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3E:
    case 0x3F:
    case 0x40:
    case 0x5B:
    case 0x5D:
    case 0xBF: // the Arabic question mark of code page 6
        return true;
    default:
        return false;
    }
}

// Letters that never join the one after them, and their final forms.
bool IsNonJoiningForward(uint8 c)
{
    switch (c)
    {
    case 0xC4:
    case 0xCF:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xE8:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97:
    case 0xF8:
        return true;
    default:
        return false;
    }
}

// The letters of code page 6 (cells 0xC0 to 0xFF) that change form: the
// cells of their isolated, initial, medial and final forms. Any other letter
// keeps its cell in every form.
struct CursiveRow
{
    uint8 iGlyph;
    uint8 aForms[4];
};
const CursiveRow GFXFont_CharMap_ISO8859_6_CursiveVariationMap[] = {
    {0xC6, {0xC6, 0xFE, 0xFF, 0xFD}}, {0xC7, {0xC7, 0xC7, 0x80, 0x80}}, {0xC8, {0xC8, 0x82, 0x83, 0x81}},
    {0xC9, {0xC9, 0x84, 0x84, 0x84}}, {0xCA, {0xCA, 0x86, 0x87, 0x85}}, {0xCB, {0xCB, 0x89, 0x8A, 0x88}},
    {0xCC, {0xCC, 0x8C, 0x8D, 0x8B}}, {0xCD, {0xCD, 0x8F, 0x90, 0x8E}}, {0xCE, {0xCE, 0x92, 0x93, 0x91}},
    {0xCF, {0xCF, 0xCF, 0x94, 0x94}}, {0xD0, {0xD0, 0xD0, 0x95, 0x95}}, {0xD1, {0xD1, 0xD1, 0x96, 0x96}},
    {0xD2, {0xD2, 0xD2, 0x97, 0x97}}, {0xD3, {0xD3, 0x99, 0x9A, 0x98}}, {0xD4, {0xD4, 0x9C, 0x9D, 0x9B}},
    {0xD5, {0xD5, 0x9F, 0xA1, 0x9E}}, {0xD6, {0xD6, 0xA3, 0xA5, 0xA2}}, {0xD7, {0xD7, 0xA7, 0xA8, 0xA6}},
    {0xD8, {0xD8, 0xAA, 0xAB, 0xA9}}, {0xD9, {0xD9, 0xAF, 0xB0, 0xAE}}, {0xDA, {0xDA, 0xB2, 0xB3, 0xB1}},
    {0xE1, {0xE1, 0xB5, 0xB6, 0xB4}}, {0xE2, {0xE2, 0xB8, 0xB9, 0xB7}}, {0xE3, {0xE3, 0xBC, 0xBD, 0xBA}},
    {0xE4, {0xE4, 0xC0, 0xDB, 0xBE}}, {0xE5, {0xE5, 0xDD, 0xDE, 0xDC}}, {0xE6, {0xE6, 0xF3, 0xF4, 0xDF}},
    {0xE7, {0xE7, 0xF6, 0xF7, 0xF5}}, {0xE8, {0xE8, 0xE8, 0xF8, 0xF8}}, {0xE9, {0xE9, 0xE9, 0xE9, 0xF9}},
    {0xEA, {0xEA, 0xFB, 0xFC, 0xFA}},
};

uint8 CursiveForm(uint8 iGlyph, uint32 iForm)
{
    for (const CursiveRow& o : GFXFont_CharMap_ISO8859_6_CursiveVariationMap)
        if (o.iGlyph == iGlyph) return o.aForms[iForm];
    return iGlyph;
}

bool IsDigitGlyph(uint16 g)
{
    return g >= 0x30 && g <= 0x39;
}
} // namespace

//------------------------------------------------------------------------------
// Conversion
//------------------------------------------------------------------------------
bool GFXFont::ConvertTextToGlyphList(uint16* pGlyphs, uint32& iCount, const char* pText, uint32 iLength,
                                     uint16& iCursor, bool bUTF8) const
{
    iCount = 0;
    if (!pGlyphs) return false;
    pGlyphs[0] = 0;
    const uint8* p = reinterpret_cast<const uint8*>(pText);
    if (!p) iLength = 0;

    if (eFontType == kFontTypeNumeric)
    {
        for (uint32 i = 0; i < iLength; i++) pGlyphs[i] = GetGlyphIndexFromCharCode(p[i]);
        iCount = iLength;
        pGlyphs[iCount] = 0;
        return true;
    }
    if ((eFontType == kFontTypeDynamic && !pFace) || (eFontType != kFontTypeStatic && eFontType != kFontTypeDynamic))
        return false;
    if (!bUTF8)
    {
        for (uint32 i = 0; i < iLength; i++) pGlyphs[i] = p[i];
        iCount = iLength;
        pGlyphs[iCount] = 0;
        return true;
    }

    const uint16 iSpace = GetGlyphIndexFromCharCode(32);
    const uint16 iCursorOffset = iCursor;
    bool bCursorFound = false;
    uint32 iCode = 0, iPrevious = 0, iBeforePrevious = 0;
    uint32 iOffset = 0;
    while (iOffset < iLength)
    {
        uint32 iNew = 0;
        const uint32 n = Unicode::UTF8toUCS4(p + iOffset, iLength - iOffset, &iNew);
        if (n == 0) iNew = 0;
        iBeforePrevious = iPrevious;
        iPrevious = iCode;
        iCode = iNew;

        uint16 iGlyph;
        if (eCodePage == kCodePageISO8859_6 && iPrevious == 0x0644 &&
            (iCode == 0x0623 || iCode == 0x0625 || iCode == 0x0627) && iCount > 0)
        {
            // Lam and alef become one glyph in the lam's entry: isolated at
            // a word's start or with a hamza, else the final form.
            iCount--;
            const bool bIsolated = iBeforePrevious == 0x20 || iBeforePrevious == 0xA0 || iBeforePrevious <= 0x1E ||
                                   iCode == 0x0623 || iCode == 0x0625;
            iGlyph = bIsolated ? 0x7F : 0x1F;
        }
        else
            iGlyph = GetGlyphIndexFromCharCode(iCode);

        if (!bCursorFound && iCursorOffset != kNoCursor && iCursorOffset == iOffset)
        {
            iCursor = (uint16)iCount;
            bCursorFound = true;
        }
        if (iGlyph == 0) iGlyph = iSpace;
        pGlyphs[iCount++] = iGlyph;
        if (n == 0) break;
        iOffset += n;
    }
    // A cursor inside a sequence or past the text stands at the end.
    if (iCursorOffset != kNoCursor && (!bCursorFound || iCursor > iCount)) iCursor = (uint16)iCount;
    pGlyphs[iCount] = 0;
    return true;
}

bool GFXFont::ConvertGlyphListToCursive(uint16* pGlyphs, uint32 iFirst, uint32 iCount) const
{
    if (eFontType == kFontTypeNumeric) return true;
    if (eFontType != kFontTypeStatic) return false;
    if (eCodePage != kCodePageISO8859_6 || !pGlyphs) return true;
    const uint32 iEnd = iFirst + iCount;
    for (uint32 i = iFirst; i < iEnd; i++)
    {
        const uint8 c = (uint8)(pGlyphs[i] & 0xFF);
        if (c < 0xC0) continue;
        // The previous entry is read as already converted, the next one not.
        const uint8 iPrevious = i == iFirst ? 0x20 : (uint8)(pGlyphs[i - 1] & 0xFF);
        const uint8 iNext = i + 1 == iEnd ? 0x20 : (uint8)(pGlyphs[i + 1] & 0xFF);
        const bool bJoinsBefore = !IsGlyphBreakChar(iPrevious) && !IsNonJoiningForward(iPrevious);
        const bool bBreaksAfter = IsGlyphBreakChar(iNext);
        uint32 iForm;
        if (bJoinsBefore) iForm = bBreaksAfter ? 3 : 2;
        else if (!bBreaksAfter) iForm = 1;
        else continue;
        pGlyphs[i] = CursiveForm(c, iForm);
    }
    return true;
}

bool GFXFont::ConvertGlyphListToRTL(uint16* pGlyphs, uint32 iFirst, uint32 iCount) const
{
    if (eFontType == kFontTypeNumeric) return true;
    if (eFontType != kFontTypeStatic) return false;
    if (!pGlyphs || iCount < 2) return true;
    Array<uint16> aCopy;
    if (!aCopy.Reserve(iCount) || aCopy.AddEmpty(iCount, false) < 0) return false;
    memcpy(aCopy.GetItems(), pGlyphs + iFirst, (size_t)iCount * sizeof(uint16));
    uint32 w = iFirst;
    for (uint32 j = iCount; j-- > 0;)
    {
        if (!IsDigitGlyph(aCopy[j]))
        {
            pGlyphs[w++] = aCopy[j];
            continue;
        }
        // A run of digits keeps its order.
        uint32 k = j;
        while (k > 0 && IsDigitGlyph(aCopy[k - 1])) k--;
        for (uint32 m = k; m <= j; m++) pGlyphs[w++] = aCopy[m];
        j = k;
    }
    return true;
}

//------------------------------------------------------------------------------
// Measures
//------------------------------------------------------------------------------
float GFXFont::ComputeGlyphListWidth(const uint16* pGlyphs, bool bFixedWidth, float fSpacing, uint32 iFirst,
                                     uint32 iCount) const
{
    if (!pGlyphs) return 0.0f;
    const uint16 iReturn = GetGlyphIndexFromCharCode(13);
    uint32 n = 0, iSum = 0;
    for (uint32 i = iFirst; i < iFirst + iCount; i++)
    {
        const uint16 g = pGlyphs[i];
        if (g == iReturn) continue;
        n++;
        if (bFixedWidth) iSum += 255;
        else if (eFontType == kFontTypeStatic || eFontType == kFontTypeNumeric) iSum += g < 256 ? aWidths[g] : 0;
        else if (const GlyphPage* pPage = PageOfGlyph(g)) iSum += pPage->aWidths[g & 0xFF];
    }
    return n ? fSpacing * (float)(n - 1) + (float)iSum * kByteToCell : 0.0f;
}

uint32 GFXFont::ComputeGlyphListBreaks(uint16* pGlyphs, uint32 iCapacity, uint32& iCount, bool bFixedWidth,
                                       float fSpacing, float fLineSpacing, float fTextSize, float fBoxRatio,
                                       bool bClip, bool& bTruncated, uint16& iCursor, Vector2* pPositions,
                                       float* pWidths) const
{
    bTruncated = false;
    if (!pGlyphs || iCount == 0) return 0;
    // The list and its end entry must fit in the buffer.
    if (iCount >= iCapacity) iCount = iCapacity ? iCapacity - 1 : 0;
    if (iCount == 0) return 0;

    const uint16 iLineFeed = GetGlyphIndexFromCharCode(10), iReturn = GetGlyphIndexFromCharCode(13);
    const uint16 iTab = GetGlyphIndexFromCharCode(9), iSpace = GetGlyphIndexFromCharCode(32);
    const uint16 iComma = GetGlyphIndexFromCharCode(0x2C), iStop = GetGlyphIndexFromCharCode(0x2E),
                 iExclamation = GetGlyphIndexFromCharCode(0x21);

    const float fMaxWidth = fabsf(fTextSize) < 1e-6f ? 0.0f : fBoxRatio / fTextSize;
    const float fAdvance = fTextSize + fLineSpacing * fTextSize;
    float y = fTextSize, x = 0.0f;
    uint32 iBreaks = 0, iRun = 0;
    int64 iCandidate = -1;
    bool bCandidatePunctuation = false;

    auto Place = [&](uint32 i, float fX, float w) {
        if (pPositions) pPositions[i] = Vector2(fX / fMaxWidth * 2.0f - 1.0f, (1.0f - y) * 2.0f - 1.0f);
        if (pWidths) pWidths[i] = w / fMaxWidth * 2.0f;
    };

    // The entries not yet reached (the end entry included) wait at the end
    // of the buffer, the free room lying between them and the entries laid
    // out: a line feed goes in where the layout stands without moving the
    // rest of the list, which would make a long word quadratic.
    uint32 iHead = 0, iTail = iCapacity - (iCount + 1);
    memmove(pGlyphs + iTail, pGlyphs, (size_t)(iCount + 1) * sizeof(uint16));
    // Entries up to i laid out in place.
    auto Reach = [&](uint32 i)
    {
        while (iHead <= i) pGlyphs[iHead++] = pGlyphs[iTail++];
    };
    // The whole list in place again, before any return.
    auto Close = [&]
    {
        memmove(pGlyphs + iHead, pGlyphs + iTail, (size_t)(iCount + 1 - iHead) * sizeof(uint16));
        iTail = iHead = iCount + 1;
    };
    // A line feed before entry iAt (at most one past what is laid out);
    // false when the buffer is full.
    auto InsertLineFeed = [&](uint32 iAt) {
        if ((uint64)iCount + 2 > iCapacity) return false;
        if (iAt > iHead) Reach(iAt - 1);
        const uint32 iBack = iHead - iAt;
        iTail -= iBack;
        memmove(pGlyphs + iTail, pGlyphs + iAt, (size_t)iBack * sizeof(uint16));
        iHead = iAt;
        pGlyphs[iHead++] = iLineFeed;
        iCount++;
        if (iCursor != kNoCursor && iCursor > iAt) iCursor++;
        return true;
    };

    for (uint32 i = 0; i < iCount; i++)
    {
        Reach(i);
        const uint16 g = pGlyphs[i];
        if (g == iReturn) continue;
        const float w = bFixedWidth ? 1.0f : GetGlyphWidth(g);
        Place(i, x, w);
        iRun++;

        if (x + w < fMaxWidth)
        {
            if (g == iLineFeed)
            {
                iCandidate = i;
                bCandidatePunctuation = false;
                iRun = 0;
                iBreaks++;
                y += fAdvance;
                x = 0.0f;
            }
            else if (g == iTab || g == iSpace)
            {
                if (g == iTab) pGlyphs[i] = iSpace;
                iCandidate = i;
                bCandidatePunctuation = false;
                iRun = 0;
                x += w + fSpacing;
            }
            else if ((g == iComma || g == iStop || g == iExclamation) && (iCandidate < 0 || bCandidatePunctuation))
            {
                iCandidate = i;
                bCandidatePunctuation = true;
                iRun = 0;
                x += w + fSpacing;
            }
            else
                x += w + fSpacing;
        }
        else if (g == iSpace || g == iLineFeed || g == iTab)
        {
            pGlyphs[i] = iLineFeed;
            iCandidate = i;
            iRun = 0;
            iBreaks++;
            y += fAdvance;
            x = 0.0f;
        }
        else if (iCandidate >= 0 && pGlyphs[iCandidate] != iLineFeed)
        {
            // Back to the last space, or just after the last mark; what
            // follows is laid out again on the next line.
            const uint32 iAt = (uint32)iCandidate;
            if (!bCandidatePunctuation)
            {
                pGlyphs[iAt] = iLineFeed;
                i = iAt;
            }
            else
            {
                if (!InsertLineFeed(iAt + 1))
                {
                    Close();
                    return iBreaks;
                }
                i = iAt + 1;
            }
            iBreaks++;
            y += fAdvance;
            x = 0.0f;
            iRun = 0;
            iCandidate = -1;
        }
        else if (i == 0)
        {
            Close();
            if (!bClip) return iBreaks;
            pGlyphs[0] = iLineFeed;
            iCount = 0;
            bTruncated = true;
            return 0;
        }
        else
        {
            // Inside a word: g starts the next line.
            if (!InsertLineFeed(i))
            {
                Close();
                return iBreaks;
            }
            i++;
            iBreaks++;
            y += fAdvance;
            Place(i, 0.0f, w);
            x = w + fSpacing;
            iRun = 1;
        }

        if (bClip && y > 1.0001f)
        {
            // The current line ends below the box: the text stops before it.
            Close();
            const uint32 iCut = iCandidate >= 0 ? (uint32)iCandidate : i + 1 - iRun;
            if (iCut < iCapacity) pGlyphs[iCut] = iLineFeed;
            if (iCut < iCount) iCount = iCut;
            if (iBreaks > 0) iBreaks--;
            bTruncated = true;
            return iBreaks;
        }
    }
    Close();
    return iBreaks;
}

} // namespace EngineCore
} // namespace Torvane
