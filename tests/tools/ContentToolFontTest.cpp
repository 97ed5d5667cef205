// The fonts the content tool makes from DejaVu Sans load back from the pack
// it builds, by name, on the offscreen device: the dynamic one renders
// glyphs, the static one finds its cell texture, whose cells hold ink where
// the code page has a character.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "launcher/StandInEnvironment.h"
#include "support/FileContents.h"
#include "support/ShippedPack.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ReadFile;
using QelTest::RunContentTool;
using QelTest::ScratchFolder;

namespace
{

// The alpha of every texel of the texture, drawn 1:1 into the 512 x 512
// surface; bottom row first. The device leaves alpha writes off: they are
// turned on here.
std::vector<uint8> DrawnAlpha(uint32 iHandle)
{
    glBindTexture(GL_TEXTURE_2D, iHandle);
    glViewport(0, 0, 512, 512);
    // With both matrices at identity the corners are clip coordinates, so the strip from -1 to 1
    // covers the whole viewport. Texture coordinates 0 to 1 then give one texel a pixel only for a
    // 512 x 512 texture, which is why the static font's test asserts the width before calling
    // this.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Blending, dithering or a failed depth, scissor or alpha test would change or drop fragments,
    // and the bytes read back would no longer be the texture's own alpha.
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_ALPHA_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    // Replace mode takes the fragment's alpha from the texture alone, whatever vertex colour the
    // device left set.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const GLfloat aCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat aTexels[] = {0, 0, 1, 0, 0, 1, 1, 1};
    QelTest::OffscreenGL::TakeArraysFromDevice();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The pointers are read when glDrawArrays runs, so both local arrays have to live until then.
    glVertexPointer(2, GL_FLOAT, 0, aCorners);
    glTexCoordPointer(2, GL_FLOAT, 0, aTexels);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<uint8> aRGBA(512 * 512 * 4);
    glReadPixels(0, 0, 512, 512, GL_RGBA, GL_UNSIGNED_BYTE, aRGBA.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    std::vector<uint8> aAlpha(512 * 512);
    // Alpha is the fourth byte of each RGBA texel. The texel at column x, row y from the bottom
    // ends up at y * 512 + x.
    for (size_t i = 0; i < aAlpha.size(); i++) aAlpha[i] = aRGBA[i * 4 + 3];
    return aAlpha;
}

// Each test builds its own pack in its own scratch folder and mounts it on a freshly started
// kernel. The context and the folder are members, so they outlive the shutdown in TearDown.
class ContentToolFonts : public ::testing::Test
{
protected:
    // The order matters: the pack must exist before it is loaded, the context must be open before
    // the device is given it, and the kernel must be started before its device and file manager
    // are used. A failed assertion skips the test body, but TearDown still runs.
    void SetUp() override
    {
        const std::string sPack = oScratch.Path() + "/QelMain.zpk";
        ASSERT_EQ(0, RunContentTool(std::string(QEL_TEST_DATA_DIR) + "/../../content/QelMain.xml", sPack,
                                    oScratch.Path() + "/log"))
            << ReadFile(oScratch.Path() + "/log");
        ASSERT_TRUE(oGL.Open(512, 512));
        pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        // Set only once Init has succeeded, so that TearDown does not shut down a kernel that
        // never started, or follow a null pKernel.
        bKernel = true;
        pKernel->SetWorkPath(String((oScratch.Path() + "/").c_str()));
        ASSERT_TRUE(pKernel->GetGFXDevice()->Init(0, 0, 512, 512, false, true, 0, false, &oGL, false, false));
        PakFile* pPak = nullptr;
        ASSERT_TRUE(QEL_ALLOC(pPak, true, 0) && pPak);
        ASSERT_TRUE(pPak->LoadPakFile(String(sPack.c_str()), false, nullptr, String("gam"), 0, nullptr));
        pPak->SetUsePakSystem(true);
        pKernel->GetFileManager()->AddPakFile(pPak);
        pFactory = pKernel->GetResourceFactory();
    }
    void TearDown() override
    {
        if (bKernel) pKernel->Shutdown();
    }
    void Flush()
    {
        // Ends as soon as the call returns false. The bound of 5000 rounds, each with a 1 ms
        // sleep, lets a load that never finishes end in a failed check after some 5 seconds
        // instead of a hang.
        for (int i = 0; i < 5000 && pFactory->FlushPendingResources(); i++) usleep(1000);
    }
    GFXFont* LoadFont(const char* pName)
    {
        // The cast is unchecked and relies on the font type asked for. The tests check the result
        // for null and release it when done.
        return static_cast<GFXFont*>(pFactory->GetResource(Resource::kTypeFont, String(pName)));
    }

    ScratchFolder oScratch;
    QelTest::OffscreenGL oGL;
    Kernel* pKernel = nullptr;
    bool bKernel = false;
    ResourceFactory* pFactory = nullptr;
};

TEST_F(ContentToolFonts, TheDynamicFontRendersDejaVuSans)
{
    GFXFont* p = LoadFont("Sans");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(p->GetFontType(), GFXFont::kFontTypeDynamic);
    EXPECT_EQ(p->DynamicFontGetPreferredTextureSize(), 512);
    EXPECT_TRUE(p->DynamicFontHasFace());
    EXPECT_EQ(p->GetGlyphIndexFromCharCode(' '), 1);
    ASSERT_TRUE(p->DynamicFontGenerateGlyphs("Qel", 3, false));
    // The index fits glyphs numbered in the order asked for: space 1, then Q 2, e 3 and l 4.
    EXPECT_EQ(p->GetGlyphIndexFromCharCode('l'), 4);
    EXPECT_GT(p->GetGlyphHeight(4), 0.5f);
    p->Release();
}

TEST_F(ContentToolFonts, TheStaticFontHasItsCellTextureAndWidths)
{
    GFXFont* p = LoadFont("SansCells");
    ASSERT_NE(nullptr, p);
    // Pending loads are run out first, because the checks below need the font's texture and its
    // texels.
    Flush();
    EXPECT_EQ(p->GetFontType(), GFXFont::kFontTypeStatic);
    EXPECT_EQ(p->GetCodePage(), 0);
    GFXTexture* pTexture = p->GetStaticTexture();
    ASSERT_NE(nullptr, pTexture);
    EXPECT_STREQ(pTexture->GetName().GetBuffer(), "SansCells");
    // Fatal, because DrawnAlpha and CellInk both count on 512 texels a row.
    ASSERT_EQ(pTexture->iWidth, 512);
    EXPECT_EQ(pTexture->iFormat, 3) << "RGBA";
    EXPECT_LT(p->GetGlyphWidth('i'), p->GetGlyphWidth('W'));
    EXPECT_GT(p->GetGlyphWidth('W'), 0.5f);
    // 10/32 is 0.3125. The tolerance is a little over one texel of a 32-texel cell (0.03125), so
    // rounding to a whole texel still passes.
    EXPECT_NEAR(p->GetGlyphWidth(' '), 10.0f / 32.0f, 0.04f) << "DejaVu's space is about 0.32 em";

    // Ink in the cells of 'A' and the euro sign (0x80), none in cell 1 (a
    // control character) or in the space's cell.
    const std::vector<uint8> aAlpha = DrawnAlpha(pTexture->iHandle);
    // Counts the texels of a character's cell with alpha above 128, in a grid of 16 x 16 cells of
    // 32 texels. Cells are numbered from the top while aAlpha starts at the bottom, hence the 511
    // - row. For 'A' (65) the column is 1 and the row 4, so x0 is 32, yTop is 128, and the cell's
    // top line is row 383 of aAlpha.
    auto CellInk = [&](uint32 c) {
        uint32 n = 0;
        const uint32 x0 = (c % 16) * 32, yTop = (c / 16) * 32;
        for (uint32 y = 0; y < 32; y++)
            for (uint32 x = 0; x < 32; x++) n += aAlpha[(511 - (yTop + y)) * 512 + x0 + x] > 128;
        return n;
    };
    EXPECT_GT(CellInk('A'), 20u);
    EXPECT_GT(CellInk(0x80), 20u);
    EXPECT_EQ(CellInk(1), 0u);
    EXPECT_EQ(CellInk(' '), 0u);
    p->Release();
}

} // namespace
