//------------------------------------------------------------------------------
// Whether the texts on the screen can be read: each text's glyphs as the
// game's own renderer places them, and the contrast of the colour they are
// drawn in against the pixels just around them in a picture of the screen.
//
// The glyphs come from the game harness: each text component that is shown
// is drawn alone, in white on black, through its parents as the renderer
// places it (the HUD tree is put back as it was afterwards). The pixels its
// glyphs cover fully are its text; those one to three pixels away from any
// glyph pixel are what lies around it. The picture may be the harness's own
// frame or a capture of the real program's window of the same size.
//
// Use:
//     std::vector<QelTest::LabelInk> a = QelTest::ReadLabelInk(oGame);
//     const QelTest::ScreenRGB oFrame = QelTest::ReadFrame(oGame);
//     for (const auto& o : a) EXPECT_GE(QelTest::InkContrast(o, oFrame), 3.0) << o.sTag;
//------------------------------------------------------------------------------
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QelTest
{

class GameHarness;

// Pixels of one text: indices y * width + x, rows from the top.
struct LabelInk
{
    std::string sTag;
    int iWidth = 0;
    std::vector<int> aText;
    std::vector<int> aAround;
};

// A picture: 8-bit red, green and blue per pixel, rows from the top.
struct ScreenRGB
{
    int iWidth = 0;
    int iHeight = 0;
    std::vector<uint8_t> aRGB;
};

// Every label, button and edit field that is shown now (visible through its
// parents, at nearly full opacity) with a text; buttons only while they take
// taps, as an inactive one may be dimmed on purpose.
std::vector<LabelInk> ReadLabelInk(GameHarness& oGame);

// The glyphs of one component's text wherever it is and however faded; an
// empty ink when the component is absent or draws no text.
LabelInk InkOfComponent(GameHarness& oGame, const char* pTag);

// The frame the harness drew last.
ScreenRGB ReadFrame(GameHarness& oGame);

// The contrast ratio (1 to 21, as the WCAG measure it from relative
// luminance) of the text's colour against the colour around it in the
// picture: each the median of its pixels. 1 when the text is not there in
// one colour (fewer than four fifths of its pixels near that median) or the
// picture is of another size.
double InkContrast(const LabelInk& o, const ScreenRGB& oPicture);

} // namespace QelTest
