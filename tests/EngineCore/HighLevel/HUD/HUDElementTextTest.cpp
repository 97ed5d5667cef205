// Text laid out with the pack's DejaVu font "Sans" on the offscreen ES 1.1
// device, against what the device's own 2D text drawing shows in the same
// box (the glyph quads it writes, the ink read back): the line count of a
// label, and the edit field's hit test touching the glyphs drawn.
#include "HUDTestSupport.h"

#include "../../LowLevel/Graphics/GFXDevice/GFXDevice2DTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "launcher/StandInEnvironment.h"
#include "support/ShippedPack.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

class HUDTextTest : public QelTest::Device2DTest
{
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(std::string(QEL_BINARY_DIR) + "/bin/QelMain.zpk",
                                   oScratch.Path() + "/QelMain.zpk");
        QelTest::Device2DTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QelTest::MountShippedPack(oScratch.Path()));
        pFont = static_cast<GFXFont*>(
            pKernel->GetResourceFactory()->GetResource(Resource::kTypeFont, String("Sans")));
        ASSERT_NE(nullptr, pFont);
        ASSERT_EQ(GFXFont::kFontTypeDynamic, pFont->GetFontType());
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
    }
    void TearDown() override
    {
        if (pTree) pTree->Release();
        if (pFont) pFont->Release();
        QelTest::Device2DTest::TearDown();
    }

    // A top-level element over the part of the viewport from y0 to y1, the
    // whole width.
    HUDElement* Element(uint8 iKind, const char* pText, float y0, float y1)
    {
        HUDElement* p = pTree->CreateElement(iKind, nullptr);
        EXPECT_NE(nullptr, p);
        p->vPosition = Vector2(0.0f, (y0 + y1) * 0.5f);
        p->SetSize(Vector2(2.0f, y1 - y0));
        p->LabelSetFont(pFont);
        // The font renders characters: its glyphs come from UTF-8 text.
        p->iTextEncoding = HUDElement::kEncodingUTF8;
        if (iKind == HUDElement::kTypeEdit) p->EditSetText(String(pText));
        else p->sText = pText;
        return p;
    }

    // A glyph the device drew: its quad's extent in the viewport.
    struct Glyph
    {
        float x0, x1, y0, y1;
        float CentreX() const { return 0.5f * (x0 + x1); }
        float CentreY() const { return 0.5f * (y0 + y1); }
    };
    // The element's text as the device draws it in the element's box: the
    // quads of the glyphs it shows, in drawing order.
    std::vector<Glyph> DrawnGlyphs(const HUDElement* p)
    {
        EXPECT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
        const Vector2 vMin = p->LocalToGlobal(Vector2(-1, -1), 1.0f), vMax = p->LocalToGlobal(Vector2(1, 1), 1.0f);
        EXPECT_TRUE(pDevice->Draw2DText(vMin, vMax, 0.0f, p->sText.GetBuffer(),
                                        p->iTextEncoding == HUDElement::kEncodingUTF8, false, pFont,
                                        GFXColor::FromBytes(255, 255, 255, 255), 0, p->fTextHeight,
                                        p->iTextHorizontalAlignment, p->iTextVerticalAlignment, false,
                                        p->fTextLetterSpacing, p->fTextLineSpacing, 0xFFFF, GFXColor(), 0, 0xFFFF,
                                        0xFFFF, 0xFFFF, 0, 0, 0.0f, 0.0f, false, false, nullptr));
        const std::vector<Vertex> a = LastVertices();
        pDevice->Draw2DEnd();
        // Glyphs are written from the box's lower-left corner; a glyph not
        // shown is a quad of zeros.
        const size_t iPerGlyph = pDevice->bQuads ? 4 : 6;
        std::vector<Glyph> aGlyphs;
        for (size_t i = 0; i + iPerGlyph <= a.size(); i += iPerGlyph)
        {
            Glyph g{1e9f, -1e9f, 1e9f, -1e9f};
            for (size_t k = i; k < i + iPerGlyph; k++)
            {
                g.x0 = std::min(g.x0, vMin.x + a[k].x);
                g.x1 = std::max(g.x1, vMin.x + a[k].x);
                g.y0 = std::min(g.y0, vMin.y + a[k].y);
                g.y1 = std::max(g.y1, vMin.y + a[k].y);
            }
            if (g.x1 > g.x0 && g.y1 > g.y0) aGlyphs.push_back(g);
        }
        return aGlyphs;
    }
    // Lines of drawn glyphs: a glyph whose middle lies lower than the line's
    // by more than half a line starts the next.
    static size_t Lines(const std::vector<Glyph>& aGlyphs, float fLineHeight)
    {
        size_t n = 0;
        float fLine = 1e9f;
        for (const Glyph& g : aGlyphs)
        {
            if (g.CentreY() < fLine - 0.5f * fLineHeight)
            {
                n++;
                fLine = g.CentreY();
            }
        }
        return n;
    }

    // Bands of rows holding ink after the element's text is drawn in white
    // on black, bottom first.
    size_t InkBands(const HUDElement* p)
    {
        ClearTo(QelTest::RGB{0, 0, 0});
        DrawnGlyphs(p);
        std::vector<unsigned char> a(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        size_t n = 0;
        bool bIn = false;
        for (int y = 0; y < kSize; y++)
        {
            bool bInk = false;
            for (int x = 0; x < kSize && !bInk; x++) bInk = a[(y * kSize + x) * 4 + 1] > 96;
            if (bInk && !bIn) n++;
            bIn = bInk;
        }
        return n;
    }

    QelTest::ScratchFolder oScratch;
    GFXFont* pFont = nullptr;
    HUDTree* pTree = nullptr;
};

TEST_F(HUDTextTest, ALabelCountsTheLinesTheDeviceDraws)
{
    HUDElement* p = Element(HUDElement::kTypeLabel, "Qel\nride", -0.5f, 0.5f);
    EXPECT_EQ(2u, p->ComputeTextTotalLineCount());

    // A long capital text over the whole frame, lines a tenth of its
    // height, from the top: as many lines as the device lays out and as
    // bands of ink read back.
    p->sText = "QEL RIDES THE NIGHT WAVES ACROSS THE HARBOUR UNDER A COLD WHITE MOON";
    p->vPosition = Vector2(0.0f, 0.0f);
    p->SetSize(Vector2(2.0f, 2.0f));
    p->fTextHeight = 0.1f;
    p->iTextVerticalAlignment = 1;
    p->iTextHorizontalAlignment = HUDElement::kAlignmentLeft;
    const uint32 iLines = p->ComputeTextTotalLineCount();
    EXPECT_GE(iLines, 3u);
    EXPECT_EQ(iLines, Lines(DrawnGlyphs(p), 0.2f));
    EXPECT_EQ(iLines, InkBands(p));

    // Narrower, the same text takes more lines (all still inside the box,
    // which the drawing clips), and as many as drawn.
    p->SetSize(Vector2(1.5f, 2.0f));
    const uint32 iNarrow = p->ComputeTextTotalLineCount();
    EXPECT_GT(iNarrow, iLines);
    EXPECT_EQ(iNarrow, Lines(DrawnGlyphs(p), 0.2f));
    EXPECT_EQ(iNarrow, InkBands(p));

    // Without a font of its own, or without text, no lines.
    p->LabelSetFont(nullptr);
    pTree->SetDefaultFont(pFont);
    EXPECT_EQ(0u, p->ComputeTextTotalLineCount()) << "the tree's default font is not asked";
    p->LabelSetFont(pFont);
    p->sText = "";
    EXPECT_EQ(0u, p->ComputeTextTotalLineCount());
}

// One line, left aligned and centred vertically, as the device draws it:
// touching each glyph's middle puts the cursor at that glyph; right of the
// last glyph's middle, after it.
TEST_F(HUDTextTest, TouchingAGlyphOfAnEditFieldPutsTheCursorThere)
{
    HUDElement* p = Element(HUDElement::kTypeEdit, "H\xC3\x89IOU", -0.25f, 0.25f);
    p->iTextHorizontalAlignment = HUDElement::kAlignmentLeft;
    const std::vector<Glyph> aGlyphs = DrawnGlyphs(p);
    ASSERT_EQ(5u, aGlyphs.size());
    ASSERT_EQ(1u, Lines(aGlyphs, 0.25f));
    const float y = 0.0f;
    const uint16 aBytes[] = {0, 1, 3, 4, 5, 6};
    for (uint16 i = 0; i < 5; i++)
    {
        SCOPED_TRACE(i);
        const uint16 iAt = p->EditFindNearestCursorPos(Vector2(aGlyphs[i].CentreX(), aGlyphs[i].CentreY()));
        EXPECT_EQ(i, iAt);
        p->EditSetCursorPos(iAt, true);
        EXPECT_EQ(aBytes[i], p->iEditCursorPos);
    }
    const Glyph& oLast = aGlyphs[4];
    EXPECT_EQ(5, p->EditFindNearestCursorPos(Vector2(oLast.CentreX() + 0.02f, y)));
    EXPECT_EQ(5, p->EditFindNearestCursorPos(Vector2(0.99f, y)));
    EXPECT_EQ(4, p->EditFindNearestCursorPos(Vector2(oLast.CentreX() - 0.02f, y)));

    // Without a font of its own the cursor stays where it is.
    p->iEditCursorPos = 3;
    p->EditSetFont(nullptr);
    EXPECT_EQ(3, p->EditFindNearestCursorPos(Vector2(-0.99f, y)));
}

// Two lines of height 0.5 and spacing 0.05 stand 1.05 tall, more than the
// field: they are not moved down, so the rows' boundary for the touch lies
// where the lines stand from the top.
TEST_F(HUDTextTest, TwoLinesTallerThanTheFieldAreNotOffset)
{
    HUDElement* p = Element(HUDElement::kTypeEdit, "AB\nCD", -0.5f, 0.5f);
    ASSERT_EQ(0.5f, p->fTextHeight);
    ASSERT_EQ(0.05f, p->fTextLineSpacing);
    ASSERT_EQ(HUDElement::kAlignmentCenter, p->iTextVerticalAlignment);
    p->iTextHorizontalAlignment = HUDElement::kAlignmentLeft;
    // Glyph rows in the local space: the first line's at 0, the second's at
    // -1.05; a touch is measured from a quarter line above each.
    const std::vector<Glyph> aGlyphs = DrawnGlyphs(p);
    ASSERT_GE(aGlyphs.size(), 1u);
    const float x = aGlyphs[0].CentreX();
    const struct
    {
        float fLocalY;
        uint16 iExpected;
    } aTouches[] = {{0.5f, 0}, {-0.25f, 0}, {-0.3f, 3}, {-0.9f, 3}};
    for (const auto& t : aTouches)
    {
        // The field spans y -0.5 .. 0.5: local y maps to half of it.
        EXPECT_EQ(t.iExpected, p->EditFindNearestCursorPos(Vector2(x, 0.5f * t.fLocalY))) << t.fLocalY;
    }
}

} // namespace
