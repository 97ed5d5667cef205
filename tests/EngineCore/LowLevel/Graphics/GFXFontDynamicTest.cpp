// Dynamic fonts over DejaVu Sans in the offscreen device: glyph slots and
// metrics, cells compared with FreeType's own rendering, clipping to the
// cell, page uploads counted at the driver, page destruction and reloads,
// and the page and size helpers.
#include "GFXFontTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "support/OffscreenDevice.h"

#include <gtest/gtest.h>

#include <GLES/gl.h>
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <string>
#include <vector>

using namespace QelTest;
using Torvane::EngineCore::GFXColor;
using Torvane::EngineCore::GFXTexture;
using Torvane::EngineCore::uint16;

//------------------------------------------------------------------------------
// Uploads counted at the driver: the engine's calls reach this definition,
// which counts them per bound texture and passes them on to the driver.
//------------------------------------------------------------------------------
namespace
{
std::map<GLuint, int>& UploadsPerTexture()
{
    static std::map<GLuint, int> o;
    return o;
}
} // namespace

extern "C" void glTexSubImage2D(GLenum eTarget, GLint iLevel, GLint x, GLint y, GLsizei w, GLsizei h, GLenum eFormat,
                                GLenum eType, const void* pPixels)
{
    typedef void (*Function)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
    static Function pNext = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "glTexSubImage2D"));
    GLint iBound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &iBound);
    UploadsPerTexture()[(GLuint)iBound]++;
    if (pNext) pNext(eTarget, iLevel, x, y, w, h, eFormat, eType, pPixels);
}

namespace
{

class GFXFontDynamicTest : public OffscreenDeviceTest
{
protected:
    void SetUp() override
    {
        OffscreenDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        UploadsPerTexture().clear();
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeDynamic, &pFont));
        ASSERT_TRUE(pFont->DynamicFontImportData(String(kDejaVuSansPath))) << "needs fonts-dejavu-core";
    }
    void TearDown() override
    {
        if (pFont) pFont->Release();
        pFont = nullptr;
        if (pLibrary) FT_Done_FreeType(pLibrary);
        OffscreenDeviceTest::TearDown();
    }

    int Uploads(uint32 iPage) const
    {
        const GFXTexture* p = pFont->DynamicFontGetPageTexture(iPage);
        if (!p) return -1;
        auto it = UploadsPerTexture().find(p->iHandle);
        return it == UploadsPerTexture().end() ? 0 : it->second;
    }

    // Texel (x, y) of a slot's cell in the texel cache, y from the cell's
    // top row.
    uint8 CellTexel(uint32 iSlot, uint32 x, uint32 y) const
    {
        const uint32 N = pFont->DynamicFontGetPreferredTextureSize(), d = N / 16;
        const uint32 iRow = (15 - iSlot / 16) * d + (d - 1 - y);
        return pFont->DynamicFontGetTexelCache()[iRow * N + (iSlot % 16) * d + x].GetRed();
    }
    bool CellHasInk(uint32 iSlot) const
    {
        const uint32 d = pFont->DynamicFontGetPreferredTextureSize() / 16;
        for (uint32 y = 0; y < d; y++)
            for (uint32 x = 0; x < d; x++)
                if (CellTexel(iSlot, x, y)) return true;
        return false;
    }

    // FreeType's own rendering of a character at a cell size.
    FT_Face Reference(uint32 d)
    {
        if (!pLibrary) FT_Init_FreeType(&pLibrary);
        if (!pFace) FT_New_Face(pLibrary, kDejaVuSansPath, 0, &pFace);
        EXPECT_NE(pFace, nullptr);
        EXPECT_EQ(FT_Set_Char_Size(pFace, d * 64, d * 64, 72, 72), 0);
        return pFace;
    }

    // Fills slots until the next one is iSlot, with characters from iFrom
    // on; returns the next character not used.
    uint32 FillUpTo(uint32 iSlot, uint32 iFrom)
    {
        uint32 c = iFrom;
        while (pFont->DynamicFontGetNextGlyphSlot() < iSlot && c < 0x3000)
        {
            if (pFont->GetGlyphIndexFromCharCode(c) == 0) pFont->DynamicFontGenerateGlyph(c);
            c++;
        }
        EXPECT_EQ(pFont->DynamicFontGetNextGlyphSlot(), iSlot);
        return c;
    }

    GFXFont* pFont = nullptr;
    FT_Library pLibrary = nullptr;
    FT_Face pFace = nullptr;
};

TEST_F(GFXFontDynamicTest, SpaceIsGlyph1AndLettersFollowWithInkInTheirCell)
{
    const uint16 iSpace = pFont->GetGlyphIndexFromCharCode(' ');
    EXPECT_EQ(iSpace, 1);
    ASSERT_EQ(pFont->DynamicFontGetPageCount(), 1u);
    EXPECT_EQ(pFont->DynamicFontGetPage(0)->aWidths[1], 127) << "half a cell";
    EXPECT_EQ(pFont->GetGlyphHeight(iSpace), 0.0f);

    ASSERT_TRUE(pFont->DynamicFontGenerateGlyphs("Ag", 2, false));
    const uint16 iA = pFont->GetGlyphIndexFromCharCode('A'), iG = pFont->GetGlyphIndexFromCharCode('g');
    EXPECT_EQ(iA, 2);
    EXPECT_EQ(iG, 3);
    EXPECT_TRUE(CellHasInk(2));
    EXPECT_TRUE(CellHasInk(3));
    EXPECT_FALSE(CellHasInk(4));
    EXPECT_GT(pFont->GetGlyphWidth(iA), 0.5f);
    EXPECT_LE(pFont->GetGlyphWidth(iA), 1.0f);
    EXPECT_GT(pFont->GetGlyphHeight(iA), 0.5f);
    EXPECT_LT(pFont->GetGlyphYOffset(iG), pFont->GetGlyphYOffset(iA)) << "the descender sits lower";
    EXPECT_EQ(Uploads(0), 1) << "one upload for the batch";

    // The cell holds FreeType's bitmap on its bottom edge, at its bearing.
    FT_Face pRef = Reference(32);
    ASSERT_EQ(FT_Load_Char(pRef, 'A', FT_LOAD_RENDER), 0);
    const FT_Bitmap& o = pRef->glyph->bitmap;
    const int iLeft = pRef->glyph->bitmap_left;
    ASSERT_LE(o.rows, 32u);
    for (uint32 r = 0; r < o.rows; r++)
        for (uint32 j = 0; j < o.width; j++)
            ASSERT_EQ(CellTexel(2, iLeft + j, 32 - o.rows + r), o.buffer[r * o.pitch + j]) << r << "," << j;
    const GFXColor c = pFont->DynamicFontGetTexelCache()[0];
    EXPECT_EQ(c.GetRed(), c.GetAlpha());
}

TEST_F(GFXFontDynamicTest, TheCharacterWithoutGlyphShowsTheSpace)
{
    uint16 aGlyphs[8];
    uint32 iCount = 0;
    uint16 iCursor = 0xFFFF;
    // The no-break space renders no pixels: only the space may be empty.
    const char aText[] = "A\xC2\xA0";
    ASSERT_TRUE(pFont->DynamicFontGenerateGlyphs(aText, 3, true));
    EXPECT_EQ(pFont->GetGlyphIndexFromCharCode(0xA0), 0);
    ASSERT_TRUE(pFont->ConvertTextToGlyphList(aGlyphs, iCount, aText, 3, iCursor, true));
    ASSERT_EQ(iCount, 2u);
    EXPECT_EQ(aGlyphs[0], 2);
    EXPECT_EQ(aGlyphs[1], 1) << "the space glyph, not 32";
    EXPECT_EQ(pFont->DynamicFontGetNextGlyphSlot(), 3) << "no slot taken";
}

TEST_F(GFXFontDynamicTest, TheFullPageIsUploadedOnceAndTheNextGlyphStartsPage1)
{
    std::string sText;
    for (uint32 c = 0x21; c < 0x7F; c++) sText += (char)c;
    // Latin-1 and Latin Extended-A, as UTF-8, minus the no-break space.
    for (uint32 c = 0xA1; c < 0x180; c++)
    {
        sText += (char)(0xC0 | (c >> 6));
        sText += (char)(0x80 | (c & 0x3F));
    }
    ASSERT_TRUE(pFont->DynamicFontGenerateGlyphs(sText.data(), (uint32)sText.size(), true));
    ASSERT_EQ(pFont->DynamicFontGetPageCount(), 2u);
    EXPECT_EQ(Uploads(0), 1) << "page 0 when its slot 255 was filled";
    EXPECT_EQ(Uploads(1), 1) << "page 1 at the end of the batch";

    // The 256th glyph given out is the first of page 1.
    uint32 iSeen = 0;
    for (uint32 c : {0x21u, 0x7Eu})
        EXPECT_LT(pFont->GetGlyphIndexFromCharCode(c), 0x100) << c;
    for (uint32 c = 0xA1; c < 0x180 && iSeen < 300; c++)
        if (pFont->GetGlyphIndexFromCharCode(c) == 0x0100) iSeen = c;
    ASSERT_NE(iSeen, 0u) << "some character became glyph 0x0100";
    const uint16 iNext = pFont->DynamicFontGetNextGlyphSlot();
    EXPECT_GT(iNext, 0x100);
    EXPECT_LT(iNext, 0x200);

    // A text whose glyphs exist uploads nothing.
    UploadsPerTexture().clear();
    ASSERT_TRUE(pFont->DynamicFontGenerateGlyphs(sText.data(), (uint32)sText.size(), true));
    EXPECT_TRUE(UploadsPerTexture().empty());
    EXPECT_EQ(pFont->DynamicFontGetNextGlyphSlot(), iNext);
}

// A glyph wider than its cell, one drawn left of its origin, and one taller
// than the cell: each stays inside its own cell. The wide one sits in the
// last column, whose right neighbour would be the next texel row, and in
// the top row, the end of the texel cache.
TEST_F(GFXFontDynamicTest, EveryBitmapIsClippedToItsCell)
{
    struct Case
    {
        const char* pWhat;
        uint32 iCode;
        uint32 iSlot;
    };
    const Case aCases[] = {
        {"per mille, wider than a cell", 0x2030, 15},
        {"J, left of its origin", 'J', 16},
        {"box-drawing bar, taller than a cell", 0x2502, 17},
    };
    uint32 c = 'a';
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        c = FillUpTo(o.iSlot, c);
        const std::vector<GFXColor> aBefore(pFont->DynamicFontGetTexelCache().GetItems(),
                                            pFont->DynamicFontGetTexelCache().GetItems() +
                                                pFont->DynamicFontGetTexelCache().GetCount());
        FT_Face pRef = Reference(32);
        ASSERT_EQ(FT_Load_Char(pRef, o.iCode, FT_LOAD_RENDER), 0);
        const FT_Bitmap& oBitmap = pRef->glyph->bitmap;
        const int iLeft = pRef->glyph->bitmap_left;
        EXPECT_TRUE(iLeft < 0 || iLeft + (int)oBitmap.width > 32 || oBitmap.rows > 32) << "the case reaches out";

        ASSERT_TRUE(pFont->DynamicFontGenerateGlyph(o.iCode));
        EXPECT_EQ(pFont->GetGlyphIndexFromCharCode(o.iCode), o.iSlot);
        const uint32 N = 512, d = 32;
        const uint32 iCellX = (o.iSlot % 16) * d, iCellY = (15 - o.iSlot / 16) * d;
        uint32 iChangedOutside = 0;
        for (uint32 i = 0; i < N * N; i++)
        {
            const uint32 x = i % N, y = i / N;
            const bool bInside = x >= iCellX && x < iCellX + d && y >= iCellY && y < iCellY + d;
            if (!bInside && pFont->DynamicFontGetTexelCache()[i] != aBefore[i]) iChangedOutside++;
        }
        EXPECT_EQ(iChangedOutside, 0u);
        EXPECT_TRUE(CellHasInk(o.iSlot));
        // What is kept is FreeType's bitmap: the top rows, the columns that
        // fall in the cell.
        const uint32 iRows = oBitmap.rows < d ? oBitmap.rows : d;
        for (uint32 r = 0; r < iRows; r++)
            for (uint32 j = 0; j < oBitmap.width; j++)
            {
                const int x = iLeft + (int)j;
                if (x < 0 || x >= (int)d) continue;
                ASSERT_EQ(CellTexel(o.iSlot, (uint32)x, d - iRows + r), oBitmap.buffer[r * oBitmap.pitch + j]);
            }
    }
}

// Every character map entry names a slot of a page that exists, and the
// next slot is on the last page or the one after it.
void ExpectConsistent(const GFXFont* p, const std::vector<uint32>& aCodes)
{
    const uint32 iPages = p->DynamicFontGetPageCount();
    for (uint32 c : aCodes)
    {
        const uint16 g = p->GetGlyphIndexFromCharCode(c);
        EXPECT_TRUE(g == 0 || (uint32)(g >> 8) < iPages) << "character " << c << " glyph " << g;
    }
    const uint32 iNextPage = p->DynamicFontGetNextGlyphSlot() >> 8;
    EXPECT_TRUE(iNextPage + 1 == iPages || iNextPage == iPages) << iNextPage << " of " << iPages;
    EXPECT_NE(p->DynamicFontGetNextGlyphSlot(), 0);
}

TEST_F(GFXFontDynamicTest, DestroyedPagesLeaveNoGlyphBehind)
{
    std::vector<uint32> aCodes;
    for (uint32 c = 0x21; c < 0x7F; c++) aCodes.push_back(c);
    for (uint32 c = 0xA1; c < 0x250; c++) aCodes.push_back(c);
    for (uint32 c : aCodes)
        if (pFont->GetGlyphIndexFromCharCode(c) == 0) pFont->DynamicFontGenerateGlyph(c);
    ASSERT_EQ(pFont->DynamicFontGetPageCount(), 3u);
    uint32 iOnPage2 = 0;
    for (uint32 c : aCodes)
        if ((pFont->GetGlyphIndexFromCharCode(c) >> 8) == 2 && (pFont->GetGlyphIndexFromCharCode(c) & 0xFF) != 0)
            iOnPage2 = c;
    ASSERT_NE(iOnPage2, 0u);
    const uint16 iWas = pFont->GetGlyphIndexFromCharCode(iOnPage2);
    const float fWidth = pFont->GetGlyphWidth(iWas);

    // A middle page: later glyphs move down with their page.
    pFont->DynamicFontPageDestroy(1);
    ASSERT_EQ(pFont->DynamicFontGetPageCount(), 2u);
    ExpectConsistent(pFont, aCodes);
    EXPECT_EQ(pFont->GetGlyphIndexFromCharCode(iOnPage2), iWas - 256);
    EXPECT_EQ(pFont->GetGlyphWidth(iWas - 256), fWidth);
    // The page being filled: its characters are generated again on a new page.
    pFont->DynamicFontPageDestroy(1);
    pFont->DynamicFontPageDestroy(7);
    ASSERT_EQ(pFont->DynamicFontGetPageCount(), 1u);
    ExpectConsistent(pFont, aCodes);
    EXPECT_EQ(pFont->GetGlyphIndexFromCharCode(iOnPage2), 0);
    ASSERT_TRUE(pFont->DynamicFontGenerateGlyphs("\xC9\x8F", 2, true));
    EXPECT_EQ(pFont->GetGlyphIndexFromCharCode(0x24F) >> 8, 1) << "on a new page 1";
    ExpectConsistent(pFont, aCodes);
    // The first page: none is left, the space is gone too.
    pFont->DynamicFontPageDestroy(0);
    pFont->DynamicFontPageDestroy(0);
    ExpectConsistent(pFont, aCodes);
    EXPECT_EQ(pFont->DynamicFontGetNextGlyphSlot(), 1);
    ASSERT_TRUE(pFont->DynamicFontGenerateGlyphs("Q", 1, false));
    EXPECT_EQ(pFont->GetGlyphIndexFromCharCode('Q'), 1);
}

TEST_F(GFXFontDynamicTest, AReloadedFontStartsAgainFromItsFile)
{
    TempTree oTree;
    pKernel->SetWorkPath(String(oTree.Path().c_str()));
    oTree.MakeFolder("Resources/Fonts");
    pFont->SetName(String("Sans"));
    ASSERT_TRUE(pFont->DynamicFontGenerateGlyphs("Hello", 5, false));
    EXPECT_EQ(pFont->GetGlyphIndexFromCharCode('o'), 5);
    // A new size while page 0 is being filled: the next glyph starts a page
    // of that size.
    pFont->DynamicFontSetPreferredTextureSize(256);
    ASSERT_TRUE(pFont->DynamicFontGenerateGlyphs("W", 1, false));
    EXPECT_EQ(pFont->GetGlyphIndexFromCharCode('W'), 0x100);
    EXPECT_EQ(pFont->DynamicFontGetPageTexture(1)->iWidth, 256);
    ASSERT_TRUE(pFont->Save());

    ASSERT_TRUE(pFont->Reload());
    EXPECT_EQ(pFont->DynamicFontGetPreferredTextureSize(), 256);
    EXPECT_EQ(pFont->GetCharMapCount(), 1u) << "only the space";
    EXPECT_EQ(pFont->GetGlyphIndexFromCharCode('o'), 0);
    EXPECT_EQ(pFont->GetGlyphIndexFromCharCode(' '), 1);
    ExpectConsistent(pFont, {' ', 'H', 'e', 'l', 'o'});
    EXPECT_EQ(pFont->DynamicFontGetTexelCache().GetCount(), 256u * 256u);

    // Data that is no font: the face stays closed and nothing converts.
    oTree.Write("junk.ttf", "not a font at all");
    EXPECT_FALSE(pFont->DynamicFontImportData(String(oTree.Path("junk.ttf").c_str())));
    EXPECT_FALSE(pFont->DynamicFontHasFace());
    EXPECT_EQ(pFont->DynamicFontGetPageCount(), 0u);
    uint16 aGlyphs[4];
    uint32 iCount = 0;
    uint16 iCursor = 0xFFFF;
    EXPECT_FALSE(pFont->ConvertTextToGlyphList(aGlyphs, iCount, "ab", 2, iCursor, true));
    // A file that cannot be read changes nothing.
    EXPECT_FALSE(pFont->DynamicFontImportData(String(oTree.Path("absent.ttf").c_str())));
    EXPECT_EQ(pFont->DynamicFontGetData().GetSize(), 17u);
}

//------------------------------------------------------------------------------
// Without a device
//------------------------------------------------------------------------------
TEST(GFXFontPagesTest, PreferredSizesRoundToTheNearestPowerOfTwo)
{
    GFXFont* p = nullptr;
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeDynamic, &p));
    struct Case
    {
        uint16 iIn, iOut;
    };
    const Case aCases[] = {{768, 512},  {769, 1024}, {0, 2},      {1, 1},       {3, 2},
                           {6, 4},      {700, 512},  {800, 1024}, {512, 512},   {2, 2},
                           {5, 4},      {7, 8},      {40000, 32768}, {65535, 32768}};
    for (const Case& o : aCases)
    {
        p->DynamicFontSetPreferredTextureSize(o.iIn);
        EXPECT_EQ(p->DynamicFontGetPreferredTextureSize(), o.iOut) << o.iIn;
    }
    p->Release();
}

TEST(GFXFontPagesTest, PagesOfAGlyphListInOrderOfFirstUse)
{
    GFXFont* p = nullptr;
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeDynamic, &p));
    const uint16 aGlyphs[] = {0x0105, 0x0003, 0x0107, 0xFF0A, 0x0001};
    uint8 aPages[255] = {0};
    uint32 iPages = 0;
    ASSERT_TRUE(p->DynamicFontComputeGlyphListPages(aGlyphs, 5, aPages, iPages));
    ASSERT_EQ(iPages, 2u);
    EXPECT_EQ(aPages[0], 1);
    EXPECT_EQ(aPages[1], 0);
    p->SetType(GFXFont::kFontTypeStatic);
    iPages = 0;
    EXPECT_FALSE(p->DynamicFontComputeGlyphListPages(aGlyphs, 5, aPages, iPages));
    EXPECT_EQ(iPages, 0u);
    p->Release();
}

} // namespace
