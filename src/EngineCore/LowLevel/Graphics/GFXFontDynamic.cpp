//------------------------------------------------------------------------------
// Dynamic fonts: glyphs rendered by FreeType from the font data, one cell of a
// 16 x 16 page each, the page being filled mirrored in a texel cache.
//
// Performance rule: a page texture is uploaded whole, once when it is full
// and once after each batch of new glyphs, never per glyph.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Unicode.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_BITMAP_H

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

FT_LibraryRec_* GFXFont::pFreeTypeLibrary = nullptr;

namespace
{
// trunc(f) as a 32-bit integer, saturated: metrics of a damaged face may be
// anything, and a float out of range has no integer conversion.
int32 TruncSaturated(float f)
{
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return 0x7FFFFFFF;
    if (f <= -2147483648.0f) return (int32)0x80000000;
    return (int32)f;
}

// Row r (0 the top) of a coverage bitmap of 8 bits a pixel, whichever way
// its rows run in memory.
const uint8* BitmapRow(const FT_Bitmap& o, uint32 r)
{
    if (o.pitch >= 0) return o.buffer + (size_t)r * (uint32)o.pitch;
    return o.buffer + (size_t)(o.rows - 1 - r) * (uint32)(-o.pitch);
}
} // namespace

void GFXFont::Shutdown()
{
    if (!pFreeTypeLibrary) return;
    FT_Done_FreeType(pFreeTypeLibrary);
    pFreeTypeLibrary = nullptr;
}

//------------------------------------------------------------------------------
// Data and face
//------------------------------------------------------------------------------
bool GFXFont::DynamicFontImportData(const String& sPath)
{
    Buffer oNew;
    if (!oNew.LoadFromFile(sPath.GetBuffer(), 0, 0)) return false;
    DynamicFontFaceClose();
    DynamicFontPageDestroyAll();
    oFontData.Empty(true);
    if (!oFontData.AddData(oNew.GetSize(), oNew.GetData())) return false;
    return DynamicFontFaceOpen();
}

bool GFXFont::DynamicFontFaceOpen()
{
    if (pFace) return true;
    if (oFontData.GetSize() == 0) return false;
    if (!pFreeTypeLibrary)
    {
        FT_Library pLibrary = nullptr;
        if (FT_Init_FreeType(&pLibrary) != 0) return false;
        pFreeTypeLibrary = pLibrary;
    }
    FT_Face pNewFace = nullptr;
    if (FT_New_Memory_Face(pFreeTypeLibrary, oFontData.GetData(), (FT_Long)oFontData.GetSize(), 0, &pNewFace) != 0)
        return false;
    pFace = pNewFace;
    DynamicFontGenerateGlyph(32);
    return true;
}

void GFXFont::DynamicFontFaceClose()
{
    if (!pFace) return;
    FT_Done_Face(pFace);
    pFace = nullptr;
}

//------------------------------------------------------------------------------
// Glyphs
//------------------------------------------------------------------------------
bool GFXFont::DynamicFontGenerateGlyphs(const char* pText, uint32 iLength, bool bUTF8)
{
    if (eFontType != kFontTypeDynamic) return false;
    const uint8* p = reinterpret_cast<const uint8*>(pText);
    uint32 iOffset = 0;
    while (p && iOffset < iLength)
    {
        uint32 iCode = 0;
        if (bUTF8)
        {
            const uint32 n = Unicode::UTF8toUCS4(p + iOffset, iLength - iOffset, &iCode);
            if (n == 0) break;
            iOffset += n;
        }
        else
            iCode = p[iOffset++];
        if (GetGlyphIndexFromCharCode(iCode) == 0) DynamicFontGenerateGlyph(iCode);
    }
    if (bTexelCacheDirty && aPages.GetCount()) DynamicFontPageUploadTexelCache(aPages.GetCount() - 1);
    return true;
}

bool GFXFont::DynamicFontGenerateGlyph(uint32 iCode)
{
    if (!pFace) return false;
    const uint32 d = iPreferredTextureSize / 16;
    // A page under 16 texels has cells of no texel at all.
    if (d == 0) return false;
    // The page being filled was made at another size (the preferred size
    // changed since): the glyph starts a page of the new size instead.
    if ((uint32)(iNextGlyphSlot >> 8) < aPages.GetCount() &&
        aTexelCache.GetCount() != (uint32)iPreferredTextureSize * iPreferredTextureSize)
    {
        if ((uint32)(iNextGlyphSlot >> 8) + 1 >= kMaxPageCount) return false;
        iNextGlyphSlot = (uint16)(((iNextGlyphSlot >> 8) + 1) * 256);
        bTexelCacheDirty = 0;
    }
    const uint32 iPage = iNextGlyphSlot >> 8, iSlot = iNextGlyphSlot & 0xFF;
    // Page 255 holds the control codes: it is never made.
    if (iPage >= kMaxPageCount) return false;

    // One em is d pixels. A face already at that size is not asked again:
    // a new size request reruns the face's hinting set-up.
    const bool bSized = pFace->size && pFace->size->metrics.x_ppem == d && pFace->size->metrics.y_ppem == d;
    if (!bSized && FT_Set_Char_Size(pFace, (FT_F26Dot6)(d * 64), (FT_F26Dot6)(d * 64), 72, 72) != 0) return false;
    if (FT_Load_Char(pFace, iCode, FT_LOAD_DEFAULT) != 0) return false;
    FT_Glyph pGlyph = nullptr;
    if (FT_Get_Glyph(pFace->glyph, &pGlyph) != 0) return false;
    FT_BBox oBox;
    FT_Glyph_Get_CBox(pGlyph, FT_GLYPH_BBOX_PIXELS, &oBox);
    if (FT_Glyph_To_Bitmap(&pGlyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
    {
        FT_Done_Glyph(pGlyph);
        return false;
    }
    FT_BitmapGlyph pBitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(pGlyph);

    // Coverage of 8 bits a pixel: anything else (a bitmap font's 1-bit
    // strikes) is converted first, its levels spread over 0..255.
    FT_Bitmap oConverted;
    FT_Bitmap_Init(&oConverted);
    const FT_Bitmap* pBitmap = &pBitmapGlyph->bitmap;
    uint32 iLevelScale = 1;
    if (pBitmap->buffer && pBitmap->pixel_mode != FT_PIXEL_MODE_GRAY)
    {
        if (FT_Bitmap_Convert(pFreeTypeLibrary, pBitmap, &oConverted, 1) != 0)
        {
            FT_Bitmap_Done(pFreeTypeLibrary, &oConverted);
            FT_Done_Glyph(pGlyph);
            return false;
        }
        pBitmap = &oConverted;
        if (oConverted.num_grays > 1) iLevelScale = 255 / (uint32)(oConverted.num_grays - 1);
    }
    else if (pBitmap->buffer && pBitmap->num_grays > 1 && pBitmap->num_grays < 256)
        iLevelScale = 255 / (uint32)(pBitmap->num_grays - 1);

    const bool bEmpty = !pBitmap->buffer || pBitmap->rows == 0 || pBitmap->width == 0;
    bool bOk = !bEmpty || iCode == 32;
    if (bOk && iPage == aPages.GetCount()) bOk = DynamicFontPageCreate();
    // The cache mirrors the page being filled at the size it was made with.
    if (bOk && (iPage >= aPages.GetCount() || aTexelCache.GetCount() != iPreferredTextureSize * iPreferredTextureSize))
        bOk = false;
    if (bOk)
    {
        GlyphPage& oPage = aPages[iPage];
        if (bEmpty)
        {
            oPage.aWidths[iSlot] = 127;
            oPage.aHeights[iSlot] = 0;
            oPage.aYOffsets[iSlot] = 0;
        }
        else
        {
            const uint32 N = iPreferredTextureSize;
            const uint32 iRows = pBitmap->rows < d ? pBitmap->rows : d;
            const uint32 iCellX = (iSlot & 15) * d, iCellY = (15 - (iSlot >> 4)) * d;
            const int32 iLeft = pBitmapGlyph->left;
            GFXColor* pTexels = aTexelCache.GetItems();
            uint32 h = 0;
            // Bottom row first, so that the first inked row met gives h.
            for (uint32 r = iRows; r-- > 0;)
            {
                const uint8* pRow = BitmapRow(*pBitmap, r);
                GFXColor* pOut = pTexels + (size_t)(iCellY + (iRows - 1 - r)) * N + iCellX;
                for (uint32 j = 0; j < pBitmap->width; j++)
                {
                    const uint32 v = pRow[j] * iLevelScale > 255 ? 255 : pRow[j] * iLevelScale;
                    if (v && h == 0) h = r + 1;
                    // Each bitmap is clipped to its cell: a negative bearing
                    // or a wide glyph would write into the neighbour.
                    const int64 x = (int64)iLeft + j;
                    if (x < 0 || x >= (int64)d) continue;
                    pOut[x] = GFXColor::FromBytes((uint8)v, (uint8)v, (uint8)v, (uint8)v);
                }
            }
            const float fInvD = 1.0f / (float)d;
            const float fWidth = ((float)iLeft + (float)pBitmap->width) * fInvD * 255.0f;
            const int32 iWidth = TruncSaturated(fWidth);
            oPage.aWidths[iSlot] = (uint8)(iWidth < 0 ? 0 : (iWidth > 255 ? 255 : iWidth));
            const int32 iHeight = TruncSaturated((float)h / (float)d * 255.0f);
            oPage.aHeights[iSlot] = (uint8)(iHeight > 255 ? 255 : iHeight);
            const float fFaceHeight = (float)(pFace->bbox.yMax - pFace->bbox.yMin);
            const float k = fabsf(fFaceHeight) < 1e-6f ? 0.0f : 1.0f / fFaceHeight;
            const int32 iYOffset =
                TruncSaturated(127.0f * (-(float)pFace->bbox.yMin * k) + 127.0f * ((float)oBox.yMin / (float)d));
            oPage.aYOffsets[iSlot] = (int8)(uint8)((uint32)iYOffset & 0xFF);
            bTexelCacheDirty = 1;
        }
        oCharMap.Add(iCode, (uint16)(iPage * 256 + iSlot));
        if (iSlot == 255)
        {
            DynamicFontPageUploadTexelCache(iPage);
            iNextGlyphSlot = (uint16)((iPage + 1) * 256);
        }
        else
            iNextGlyphSlot++;
    }
    FT_Bitmap_Done(pFreeTypeLibrary, &oConverted);
    FT_Done_Glyph(pGlyph);
    return bOk;
}

//------------------------------------------------------------------------------
// Pages
//------------------------------------------------------------------------------
bool GFXFont::DynamicFontPageCreate()
{
    if (eFontType != kFontTypeDynamic) return false;
    const uint32 N = iPreferredTextureSize;
    // The page is a texture of N x N: a size the device cannot make fails
    // here, before its texels are allocated.
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    if (N < 16 || !pDevice || N > pDevice->iMaxTextureSize) return false;
    if (aTexelCache.GetCount() != N * N)
    {
        aTexelCache.RemoveAll(true);
        if (!aTexelCache.Reserve(N * N) || aTexelCache.AddEmpty(N * N, false) < 0)
        {
            aTexelCache.RemoveAll(true);
            return false;
        }
    }
    memset(static_cast<void*>(aTexelCache.GetItems()), 0, (size_t)N * N * sizeof(GFXColor));
    bTexelCacheDirty = 0;

    ResourceFactory* pFactory = GetFactory();
    GFXTexture* pTexture =
        pFactory ? static_cast<GFXTexture*>(pFactory->CreateTemporaryResource(kTypeTexture)) : nullptr;
    if (!pTexture) return false;
    const int32 iIndex = aPages.AddEmpty(1, true);
    if (iIndex < 0)
    {
        pTexture->Release();
        return false;
    }
    if (!pTexture->CreateColor32((uint16)N, (uint16)N, GFXTexture::kUsageStatic, 0, GFXColor(0u),
                                 aTexelCache.GetItems(), 3, 1))
    {
        pTexture->Release();
        aPages.RemoveAt((uint32)iIndex);
        return false;
    }
    GlyphPage& oPage = aPages[(uint32)iIndex];
    oPage.pTexture = pTexture;
    memset(oPage.aWidths, 255, sizeof(oPage.aWidths));
    memset(oPage.aHeights, 255, sizeof(oPage.aHeights));
    return true;
}

void GFXFont::DynamicFontPageUploadTexelCache(uint32 iPage)
{
    if (!bTexelCacheDirty || iPage >= aPages.GetCount()) return;
    GFXTexture* pTexture = aPages[iPage].pTexture;
    if (pTexture) pTexture->UpdateData(aTexelCache.GetItems(), 0, 0, 0, 0, 1);
    // A failed upload leaves the texture as it was; the glyphs stay in the
    // cache for the next one.
    bTexelCacheDirty = 0;
}

void GFXFont::DynamicFontForgetPage(uint32 iPage)
{
    for (uint32 i = oCharMap.GetCount(); i-- > 0;)
    {
        uint16& iGlyph = oCharMap.GetAt(i);
        const uint32 iGlyphPage = iGlyph >> 8;
        if (iGlyphPage == 255 || iGlyphPage < iPage) continue;
        // Slot 0 of page 0 would read as "no glyph": that entry goes too.
        if (iGlyphPage == iPage || iGlyph - 256 == 0) oCharMap.RemoveAt(i);
        else iGlyph = (uint16)(iGlyph - 256);
    }
    const uint32 iNextPage = iNextGlyphSlot >> 8;
    if (iNextPage == iPage)
    {
        // The page being filled is gone, and with it what the cache mirrored.
        iNextGlyphSlot = (uint16)(iPage * 256);
        bTexelCacheDirty = 0;
    }
    else if (iNextPage > iPage)
        iNextGlyphSlot = (uint16)(iNextGlyphSlot - 256);
    // Glyph index 0 means "no glyph": it is never given out.
    if (iNextGlyphSlot == 0) iNextGlyphSlot = 1;
}

void GFXFont::DynamicFontPageDestroy(uint32 iPage)
{
    if (iPage >= aPages.GetCount()) return;
    if (aPages[iPage].pTexture) aPages[iPage].pTexture->Release();
    aPages.RemoveAt(iPage);
    DynamicFontForgetPage(iPage);
}

void GFXFont::DynamicFontPageDestroyAll()
{
    for (uint32 i = 0; i < aPages.GetCount(); i++)
        if (aPages[i].pTexture) aPages[i].pTexture->Release();
    aPages.RemoveAll(true);
    // No glyph of the old pages may stay reachable through the map.
    oCharMap.RemoveAll(true);
    iNextGlyphSlot = 1;
    bTexelCacheDirty = 0;
}

bool GFXFont::DynamicFontComputeGlyphListPages(const uint16* pGlyphs, uint32 iCount, uint8* aPageList,
                                               uint32& iPageCount) const
{
    if (eFontType != kFontTypeDynamic) return false;
    for (uint32 i = 0; i < iCount; i++)
    {
        if (pGlyphs[i] >= kControlGlyphBase) continue;
        const uint8 iPage = (uint8)(pGlyphs[i] >> 8);
        bool bKnown = false;
        for (uint32 j = 0; j < iPageCount && !bKnown; j++) bKnown = aPageList[j] == iPage;
        if (!bKnown && iPageCount < kMaxPageCount) aPageList[iPageCount++] = iPage;
    }
    return true;
}

void GFXFont::DynamicFontSetPreferredTextureSize(uint16 iSize)
{
    if (iSize == 1 || (iSize & (iSize - 1)) == 0)
    {
        // 0 is not a power of two: it rounds up to 2 below.
        if (iSize != 0)
        {
            iPreferredTextureSize = iSize;
            return;
        }
    }
    uint32 iLower = 1;
    while (iLower * 2 < iSize) iLower *= 2;
    uint32 iUpper = iLower * 2;
    if (iUpper < 2) iUpper = 2;
    if (iSize == 0) iLower = 1;
    const uint32 iStored = (iUpper - iSize) < (uint32)(iSize - iLower) ? iUpper : iLower;
    iPreferredTextureSize = (uint16)(iStored > 0x8000 ? 0x8000 : iStored);
}

} // namespace EngineCore
} // namespace Torvane
