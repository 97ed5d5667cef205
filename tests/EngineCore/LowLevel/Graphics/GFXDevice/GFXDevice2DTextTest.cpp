// Text in the 2D mode, in a 128 x 128 frame: a static font whose 256 cells
// are distinct solid colours shows where each glyph lands (columns,
// alignment, lines, clipping, the visible range), the cursor's placement,
// and a dynamic font over DejaVu Sans whose glyphs span two pages draws once
// per page.
#include "GFXDevice2DTestSupport.h"

#include "../GFXFontTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <string>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{

const uint32 kCellTexels = 4;

// The colour of cell c: its column and row in red and green.
RGB CellColour(uint32 c)
{
    return RGB{(int)(16 * (c % 16) + 8), (int)(16 * (c / 16) + 8), 200};
}

class GFXDevice2DTextTest : public Device2DTest
{
protected:
    void SetUp() override
    {
        Device2DTest::SetUp();
        if (HasFatalFailure()) return;
        // 16 x 16 cells of 4 x 4 texels, cell row 0 at the top of the
        // picture (the last rows of the data).
        const uint32 N = 16 * kCellTexels;
        std::vector<uint8> aTexels(N * N * 3);
        for (uint32 y = 0; y < N; y++)
            for (uint32 x = 0; x < N; x++)
            {
                const RGB c = CellColour((15 - y / kCellTexels) * 16 + x / kCellTexels);
                uint8* p = &aTexels[(y * N + x) * 3];
                p[0] = (uint8)c.r;
                p[1] = (uint8)c.g;
                p[2] = (uint8)c.b;
            }
        ASSERT_TRUE(GFXTexture::CreateEmpty(&pTexture));
        ASSERT_TRUE(pTexture->CreateFromMemory(1, 0, 0, (uint16)N, (uint16)N, aTexels.data(), 1, GFXColor()));
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &pFont));
        pFont->StaticFontSetTexture(pTexture);
    }
    void TearDown() override
    {
        if (pFont) pFont->Release();
        if (pDynamic) pDynamic->Release();
        Device2DTest::TearDown();
    }

    // Text in the box from (-1, -1) to (1, 1), one line a quarter of the box
    // high: 32 pixels, and cells 32 pixels wide.
    bool Text(const char* pText, uint8 iHAlign = 1, uint8 iVAlign = 1, float fClipTop = 0.0f,
              uint16 iCursor = 0xFFFF, uint16 iFirst = 0, uint16 iEnd = 0xFFFF, GFXFont* pWith = nullptr,
              bool bUTF8 = false)
    {
        return pDevice->Draw2DText(Vector2(-1, -1), Vector2(1, 1), 0.0f, pText, bUTF8, false, pWith ? pWith : pFont,
                                   GFXColor::FromBytes(128, 128, 128, 255), 0, 0.25f, iHAlign, iVAlign, false, 0.0f,
                                   0.0f, iCursor, GFXColor::FromBytes(128, 0, 0, 255), iFirst, iEnd, 0xFFFF, 0xFFFF,
                                   0, 0, fClipTop, 0.0f, false, false, nullptr);
    }
    // The glyph drawn in the 32-pixel cell of column and row (row 0 the
    // top line), probed iDy pixels above the row's bottom.
    static RGB CellPixel(int iColumn, int iRow, int iDy = 16) { return Pixel(iColumn * 32 + 16, 128 - 32 * (iRow + 1) + iDy); }

    GFXFont* pFont = nullptr;
    GFXFont* pDynamic = nullptr;
};

const RGB kBackground = {0, 0, 0};

TEST_F(GFXDevice2DTextTest, GlyphsLandInTheirColumnsByAlignment)
{
    struct Case
    {
        const char* pName;
        uint8 iHAlign, iVAlign;
        int iFirstColumn; // of four 32-pixel columns
        int y;            // pixel row through the middle of the line
    };
    const Case aCases[] = {
        {"left, top", 1, 1, 0, 112},
        {"right: W - 2 cells", 2, 1, 2, 112},
        {"centred: (W - 2 cells) / 2", 0, 1, 1, 112},
        // The line from pixel 48 to 80.
        {"left, centred vertically: (H - lineH) / 2 lower", 1, 0, 0, 64},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        ClearTo(kBackground);
        ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
        const uint32 iDrawCalls = pDevice->iDrawCalls;
        ASSERT_TRUE(Text("AB", o.iHAlign, o.iVAlign));
        EXPECT_EQ(iDrawCalls + 1, pDevice->iDrawCalls) << "one page, one draw";
        EXPECT_EQ(12u, LastVertices().size()) << "two glyphs of two triangles";
        pDevice->Draw2DEnd();
        auto At = [&](int iColumn) { return Pixel(iColumn * 32 + 16, o.y); };
        EXPECT_TRUE(Near(At(o.iFirstColumn), CellColour('A'), 3)) << At(o.iFirstColumn);
        EXPECT_TRUE(Near(At(o.iFirstColumn + 1), CellColour('B'), 3)) << At(o.iFirstColumn + 1);
        for (int k = 0; k < 4; k++)
        {
            if (k != o.iFirstColumn && k != o.iFirstColumn + 1)
            {
                EXPECT_TRUE(Near(At(k), kBackground)) << "column " << k;
            }
        }
    }
}

TEST_F(GFXDevice2DTextTest, LinesTheTopClipAndTheVisibleRange)
{
    // A line feed starts the second line below the first.
    ClearTo(kBackground);
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    ASSERT_TRUE(Text("A\nBC"));
    pDevice->Draw2DEnd();
    EXPECT_TRUE(Near(CellPixel(0, 0), CellColour('A'), 3));
    EXPECT_TRUE(Near(CellPixel(0, 1), CellColour('B'), 3));
    EXPECT_TRUE(Near(CellPixel(1, 1), CellColour('C'), 3));
    EXPECT_TRUE(Near(CellPixel(1, 0), kBackground));

    // A clip of a quarter of the box at the top takes the first line away.
    ClearTo(kBackground);
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    ASSERT_TRUE(Text("A\nBC", 1, 1, 0.25f));
    pDevice->Draw2DEnd();
    EXPECT_TRUE(Near(CellPixel(0, 0), kBackground)) << CellPixel(0, 0);
    EXPECT_TRUE(Near(CellPixel(0, 1), CellColour('B'), 3));

    // An eighth: the lower half of the first line stays, with the lower half
    // of its cell.
    ClearTo(kBackground);
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    ASSERT_TRUE(Text("A\nBC", 1, 1, 0.125f));
    const std::vector<Device2DTest::Vertex> a = LastVertices();
    pDevice->Draw2DEnd();
    EXPECT_TRUE(Near(CellPixel(0, 0, 8), CellColour('A'), 3)) << CellPixel(0, 0, 8);
    EXPECT_TRUE(Near(CellPixel(0, 0, 24), kBackground)) << CellPixel(0, 0, 24);
    ASSERT_EQ(18u, a.size());
    // Box-local: the first line's bottom is 1.5 above the box's bottom.
    EXPECT_FLOAT_EQ(1.5f, a[0].y) << "the line's bottom";
    EXPECT_FLOAT_EQ(1.75f, a[1].y) << "half a line up";
    // 'A' is cell 65: row 4, so v from 1 - 5/16 to 1 - 4/16; half of it.
    EXPECT_NEAR(1.0f - 5.0f / 16.0f, a[0].v, 1e-6f);
    EXPECT_NEAR(1.0f - 4.0f / 16.0f - 0.5f / 16.0f, a[1].v, 1e-6f);

    // Only the fourth and fifth glyphs show; the others keep their space.
    ClearTo(kBackground);
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    ASSERT_TRUE(Text("ABCDE", 1, 1, 0.0f, 0xFFFF, 3, 5));
    const std::vector<Device2DTest::Vertex> b = LastVertices();
    pDevice->Draw2DEnd();
    ASSERT_EQ(30u, b.size());
    for (int k = 0; k < 18; k++) EXPECT_EQ(0.0f, b[k].x + b[k].y + b[k].u + b[k].v) << "zero quads, vertex " << k;
    // Four cells to a line of this box, and a glyph fits only when it ends
    // before the line's end: D and E make the second line.
    EXPECT_TRUE(Near(CellPixel(0, 0), kBackground));
    EXPECT_TRUE(Near(CellPixel(2, 0), kBackground));
    EXPECT_TRUE(Near(CellPixel(0, 1), CellColour('D'), 3)) << CellPixel(0, 1);
    EXPECT_TRUE(Near(CellPixel(1, 1), CellColour('E'), 3)) << CellPixel(1, 1);
}

TEST_F(GFXDevice2DTextTest, JustifiedCutTextFillsTheBoxAndRotationTurnsTheBlock)
{
    // Three cells to a line, five lines needed and four fit: the text is
    // cut, and justified lines stretch their three cells over the box.
    const char* pLong = "ABCDEFGHIJKLM";
    for (uint8 iHAlign : {1, 3})
    {
        SCOPED_TRACE(iHAlign);
        ClearTo(kBackground);
        ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
        ASSERT_TRUE(Text(pLong, iHAlign));
        pDevice->Draw2DEnd();
        const RGB cAt100 = Pixel(100, 112), cAt120 = Pixel(120, 16);
        if (iHAlign == 3)
        {
            EXPECT_TRUE(Near(cAt100, CellColour('C'), 3)) << cAt100 << ": C from 85 to 128";
            EXPECT_TRUE(Near(cAt120, CellColour('L'), 3)) << cAt120;
        }
        else
        {
            EXPECT_TRUE(Near(cAt100, kBackground)) << cAt100 << ": C from 64 to 96";
            EXPECT_TRUE(Near(Pixel(80, 112), CellColour('C'), 3));
        }
        EXPECT_TRUE(Near(Pixel(16, 16), CellColour('J'), 3)) << "the fourth line";
    }

    // Half a turn about the box's centre: the first line's A lands in the
    // lower right corner, B left of it.
    ClearTo(kBackground);
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    ASSERT_TRUE(pDevice->Draw2DText(Vector2(-1, -1), Vector2(1, 1), 3.14159265f, "AB", false, false, pFont,
                                    GFXColor::FromBytes(128, 128, 128, 255), 0, 0.25f, 1, 1, false, 0, 0, 0xFFFF,
                                    GFXColor(), 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, false, false, nullptr));
    pDevice->Draw2DEnd();
    EXPECT_TRUE(Near(Pixel(112, 16), CellColour('A'), 3)) << Pixel(112, 16);
    EXPECT_TRUE(Near(Pixel(80, 16), CellColour('B'), 3)) << Pixel(80, 16);
    EXPECT_TRUE(Near(Pixel(16, 112), kBackground));
}

TEST_F(GFXDevice2DTextTest, TheCursorAndTheRefusals)
{
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    uint32 iDrawCalls = pDevice->iDrawCalls;
    // After the second glyph: the right edge of B, the line's height.
    ASSERT_TRUE(Text("AB", 1, 1, 0.0f, 2));
    EXPECT_EQ(iDrawCalls + 2, pDevice->iDrawCalls) << "the glyphs, then the cursor";
    EXPECT_EQ(4u, pDevice->ePrimitiveType) << "an outline";
    EXPECT_FLOAT_EQ(0.0f, pDevice->mModel[12]) << "x of two cells from the left";
    EXPECT_FLOAT_EQ(0.5f, pDevice->mModel[13]) << "the line's bottom";
    EXPECT_FLOAT_EQ(0.5f, pDevice->mModel[5]) << "one line high";
    // Before the first glyph.
    ASSERT_TRUE(Text("AB", 1, 1, 0.0f, 0));
    EXPECT_FLOAT_EQ(-1.0f, pDevice->mModel[12]);
    // An empty text draws only the cursor, in the middle for centring.
    iDrawCalls = pDevice->iDrawCalls;
    ASSERT_TRUE(Text("", 0, 1, 0.0f, 0));
    EXPECT_EQ(iDrawCalls + 1, pDevice->iDrawCalls);
    EXPECT_FLOAT_EQ(0.0f, pDevice->mModel[12]);
    EXPECT_FLOAT_EQ(-0.25f, pDevice->mModel[13]) << "one line high, centred in the box";

    iDrawCalls = pDevice->iDrawCalls;
    EXPECT_TRUE(Text(nullptr)) << "a null text is nothing to draw";
    EXPECT_TRUE(Text("")) << "nor is an empty one without cursor";
    EXPECT_EQ(iDrawCalls, pDevice->iDrawCalls);
    pDevice->SetDefaultFont(nullptr);
    EXPECT_FALSE(pDevice->Draw2DText(Vector2(-1, -1), Vector2(1, 1), 0.0f, "A", false, false, nullptr,
                                     GFXColor::FromBytes(128, 128, 128, 255), 0, 0.25f, 1, 1, false, 0, 0, 0xFFFF,
                                     GFXColor(), 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, false, false, nullptr))
        << "no font at all";
    pFont->StaticFontSetTexture(nullptr);
    EXPECT_FALSE(Text("A")) << "a static font without texture";
    EXPECT_EQ(iDrawCalls, pDevice->iDrawCalls);
    pDevice->Draw2DEnd();
}

TEST_F(GFXDevice2DTextTest, ADynamicTextOverTwoPagesDrawsOncePerPage)
{
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeDynamic, &pDynamic));
    pDynamic->DynamicFontSetPreferredTextureSize(128);
    ASSERT_TRUE(pDynamic->DynamicFontImportData(String(kDejaVuSansPath))) << "needs fonts-dejavu-core";
    // 300 letters from U+0100 on: the space and 254 of them fill page 0.
    std::string sMany;
    auto UTF8 = [](uint32 c) {
        std::string s;
        s += (char)(0xC0 | (c >> 6));
        s += (char)(0x80 | (c & 0x3F));
        return s;
    };
    for (uint32 c = 0x100; c < 0x100 + 300; c++) sMany += UTF8(c);
    ASSERT_TRUE(pDynamic->DynamicFontGenerateGlyphs(sMany.c_str(), (uint32)sMany.size(), true));
    ASSERT_GE(pDynamic->DynamicFontGetPageCount(), 2u);
    const uint16 iFirst = pDynamic->GetGlyphIndexFromCharCode(0x100);
    const uint16 iLast = pDynamic->GetGlyphIndexFromCharCode(0x100 + 299);
    ASSERT_EQ(0, iFirst >> 8);
    ASSERT_EQ(1, iLast >> 8);

    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    const uint32 iDrawCalls = pDevice->iDrawCalls, iVertices = pDevice->iVertices;
    const std::string sText = UTF8(0x100) + UTF8(0x100 + 299) + UTF8(0x101);
    ASSERT_TRUE(Text(sText.c_str(), 1, 1, 0.0f, 0xFFFF, 0, 0xFFFF, pDynamic, true));
    EXPECT_EQ(iDrawCalls + 2, pDevice->iDrawCalls);
    EXPECT_EQ(iVertices + 2 * 18, pDevice->iVertices) << "each page writes every glyph, zero quads included";
    const std::vector<Device2DTest::Vertex> a = LastVertices();
    pDevice->Draw2DEnd();
    ASSERT_EQ(18u, a.size());
    // The last page drawn is page 1: only the middle glyph is there.
    EXPECT_EQ(0.0f, a[0].x + a[0].y + a[1].y + a[2].x);
    EXPECT_GT(a[8].x, a[6].x) << "the glyph of page 1 has its quad";
    EXPECT_EQ(0.0f, a[12].x + a[13].y + a[14].x);
}

} // namespace
