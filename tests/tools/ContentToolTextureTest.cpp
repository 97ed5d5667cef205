// The textures the content tool draws by code, and the materials over them,
// load back from the pack it makes, by name, through the engine's loaders on
// the offscreen device.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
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

// The colour of texel (x, y) as drawn 1:1.
void DrawnTexel(uint32 iHandle, uint32 w, uint32 h, uint32 x, uint32 y, uint8 aRGBA[4])
{
    // The quad fills a w by h viewport under identity matrices, so one pixel covers one texel and
    // pixel centres fall on texel centres: at w = 64, pixel 8 samples s = 8.5 / 64. Texture row 0
    // and surface row 0 are both at the bottom, so nothing is flipped. The surface must be at
    // least w by h: SetUp opens 256 by 256, and the largest texture drawn here is 128 a side.
    glBindTexture(GL_TEXTURE_2D, iHandle);
    glViewport(0, 0, (GLsizei)w, (GLsizei)h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Blending, dithering or a depth test left on could change or drop the pixel read back, and
    // some rows of the table allow no difference at all.
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // GL_REPLACE takes the colour from the texture alone, so the current colour and lighting have
    // no part in the result.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const GLfloat aCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat aTexels[] = {0, 0, 1, 0, 0, 1, 1, 1};
    // While a buffer is bound to GL_ARRAY_BUFFER, glVertexPointer takes its last argument as an
    // offset into it. aCorners and aTexels are plain memory, so the arrays must be taken over
    // before the pointers are set.
    QelTest::OffscreenGL::TakeArraysFromDevice();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, aCorners);
    glTexCoordPointer(2, GL_FLOAT, 0, aTexels);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // One RGBA pixel of bytes fills aRGBA exactly. The read waits for the draw, so no glFinish is
    // needed before it.
    glReadPixels((GLint)x, (GLint)y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, aRGBA);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
}

} // namespace

// The main pack built from the shipped description, opened by a kernel on
// the offscreen device.
class ContentToolTextures : public ::testing::Test
{
protected:
    // The tool must finish the pack before it can be loaded, and the GL context must be open
    // before the device is given it. A failed assertion leaves SetUp; gtest then skips the test's
    // body but still calls TearDown.
    void SetUp() override
    {
        const std::string sPack = oScratch.Path() + "/QelMain.zpk";
        ASSERT_EQ(0, RunContentTool(std::string(QEL_TEST_DATA_DIR) + "/../../content/QelMain.xml", sPack,
                                    oScratch.Path() + "/log"))
            << ReadFile(oScratch.Path() + "/log");

        ASSERT_TRUE(oGL.Open(256, 256));
        pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        // Set once Init has succeeded, so that TearDown doesn't shut down a kernel that never
        // started.
        bKernel = true;
        pKernel->SetWorkPath(String((oScratch.Path() + "/").c_str()));
        ASSERT_TRUE(pKernel->GetGFXDevice()->Init(0, 0, 256, 256, false, true, 0, false, &oGL, false, false));
        {
            // Making a texture of one texel shows whether the device can make hardware textures at
            // all. If it can't, GTEST_SKIP leaves SetUp and the test counts as skipped, not
            // failed.
            uint32 iName = 0, i0 = 0, i1 = 0;
            const uint8 aTexel[4] = {1, 2, 3, 4};
            if (!pKernel->GetGFXDevice()->CreateHardwareTexture2D(&iName, 3, 1, 1, 1, 0, 0, aTexel, 3, &i0, &i1, 0))
                GTEST_SKIP() << "the device's back end makes no hardware textures";
            pKernel->GetGFXDevice()->DestroyHardwareTexture2D(&iName, &i0, &i1);
        }
        PakFile* pPak = nullptr;
        ASSERT_TRUE(QEL_ALLOC(pPak, true, 0) && pPak);
        ASSERT_TRUE(pPak->LoadPakFile(String(sPack.c_str()), false, nullptr, String("gam"), 0, nullptr));
        pPak->SetUsePakSystem(true);
        pKernel->GetFileManager()->AddPakFile(pPak);
        pFactory = pKernel->GetResourceFactory();
    }

    void TearDown() override
    {
        // oGL is a member and outlives this call, so the device still has its context while the
        // kernel shuts down.
        if (bKernel) pKernel->Shutdown();
    }

    void Flush()
    {
        // Repeats while the factory reports work left, a millisecond or more apart. After 5000
        // tries it gives up without failing, and the caller's own checks then meet the unfinished
        // resource.
        for (int i = 0; i < 5000 && pFactory->FlushPendingResources(); i++) usleep(1000);
    }

    ScratchFolder oScratch;
    QelTest::OffscreenGL oGL;
    Kernel* pKernel = nullptr;
    bool bKernel = false;
    ResourceFactory* pFactory = nullptr;
};

// Each row fetches its texture by name, waits for it, compares format and size, then draws it to
// read one texel. A name appears again where another texel of the same picture matters.
TEST_F(ContentToolTextures, ShippedTexturesLoadFromThePackByName)
{

    // Name, format, side, and a texel with its colour (R, G, B).
    const struct
    {
        const char* pName;
        uint8 iFormat;
        uint16 iSide;
        // Both must be below iSide. Sky's rows 0 and 127 are its first and last. TubeColors is 64
        // wide, so its thirds fall at 21.33 and 42.67, hence columns 21 and 43.
        uint32 x, y;
        uint8 aColor[3];
        // The largest difference allowed in one channel: 0 for plain colours, more for Sky and the
        // wheel, whose colours change from texel to texel.
        int iTolerance;
    } aTable[] = {
        {"Checker", 1, 64, 0, 0, {255, 255, 255}, 0},  {"Checker", 1, 64, 8, 0, {32, 32, 32}, 0},
        {"White", 1, 4, 2, 2, {255, 255, 255}, 0},     {"Track", 3, 16, 3, 3, {200, 60, 40}, 0},
        {"Sky", 1, 128, 64, 0, {40, 90, 200}, 8},       {"Sky", 1, 128, 64, 127, {200, 230, 255}, 8},
        // The colour wheel: red, green and blue a third of the way round
        // each, between its low and high values.
        {"TubeColors", 1, 64, 0, 5, {180, 110, 110}, 2}, {"TubeColors", 1, 64, 21, 5, {112, 180, 110}, 2},
        {"TubeColors", 1, 64, 43, 5, {112, 110, 180}, 2},
    };
    for (const auto& o : aTable)
    {
        GFXTexture* p = static_cast<GFXTexture*>(pFactory->GetResource(Resource::kTypeTexture, String(o.pName)));
        ASSERT_NE(nullptr, p) << o.pName;
        // The load may still be pending when GetResource returns, so the fields and the handle are
        // read after the wait.
        Flush();
        EXPECT_EQ(o.iFormat, p->iFormat) << o.pName;
        EXPECT_EQ(o.iSide, p->iWidth) << o.pName;
        EXPECT_EQ(o.iSide, p->iHeight) << o.pName;
        uint8 a[4];
        DrawnTexel(p->iHandle, p->iWidth, p->iHeight, o.x, o.y, a);
        for (int c = 0; c < 3; c++) EXPECT_NEAR(o.aColor[c], a[c], o.iTolerance) << o.pName << " " << c;
        p->Release();
    }
}

TEST_F(ContentToolTextures, ShippedMaterialsLoadFromThePackWithTheirTexture)
{
    // Name, texture, diffuse and ambient colours as the description sets them.
    const struct
    {
        const char* pName;
        const char* pTexture;
        uint32 iDiffuse, iAmbient;
        uint16 iSide;
    } aTable[] = {
        {"Checker", "Checker", 0xFFFFFFFF, 0x808080FF, 64},
        {"White", "White", 0xFFFFFFFF, 0x3F3F3FFF, 4},
        {"Track", "Track", 0xFFFFFFFF, 0xA0A0A0FF, 16},
        {"Sky", "Sky", 0xFFFFFFFF, 0xFFFFFFFF, 128},
    };
    for (const auto& o : aTable)
    {
        GFXMaterial* p =
            static_cast<GFXMaterial*>(pFactory->GetResource(Resource::kTypeMaterial, String(o.pName)));
        ASSERT_NE(nullptr, p) << o.pName;
        Flush();
        // A map can hold something other than a texture, so its type is settled before the texture
        // is asked for.
        ASSERT_EQ(GFXMaterial::kTextureMapTypeTexture, p->GetEffectMap0Type()) << o.pName;
        GFXTexture* pTexture = p->GetEffectMap0Texture(0.0f);
        ASSERT_NE(nullptr, pTexture) << o.pName;
        EXPECT_STREQ(o.pTexture, pTexture->GetName().GetBuffer()) << o.pName;
        EXPECT_EQ(o.iSide, pTexture->iWidth) << o.pName;
        // GL never hands out 0 as a texture name, so any other handle shows that the device made
        // the texture.
        EXPECT_NE(0u, pTexture->iHandle) << o.pName;
        EXPECT_EQ(GFXColor(o.iDiffuse), p->cDiffuse) << o.pName;
        EXPECT_EQ(GFXColor(o.iAmbient), p->cAmbient) << o.pName;
        p->Release();
    }
}

// The ride's tubes, walls and barriers are tinted by the colour wheel on
// their effect map 1, which modulates their lit map (effect 2); the glass
// wears the wheel itself as its map.
TEST_F(ContentToolTextures, TheRideMaterialsWearTheColourWheelTheRideScrolls)
{
    // The lists come to 25 tinted materials and 7 of glass. PaintBarrier counts from 0, the other
    // numbered names from 1.
    std::vector<std::string> aTinted = {"blitz"};
    for (int i = 1; i <= 5; i++) aTinted.push_back("SongTube" + std::to_string(i));
    for (int i = 1; i <= 4; i++) aTinted.push_back("loop" + std::to_string(i));
    for (int i = 1; i <= 4; i++) aTinted.push_back("Stage" + std::to_string(i));
    for (int i = 1; i <= 5; i++) aTinted.push_back("songObj" + std::to_string(i));
    for (int i = 0; i <= 5; i++) aTinted.push_back("PaintBarrier" + std::to_string(i));
    std::vector<std::string> aGlass;
    for (int i = 1; i <= 7; i++) aGlass.push_back("glass" + std::to_string(i));
    // The loop goes over the lists' addresses, not copies, because the body tells glass from
    // tinted by comparing pList with &aGlass.
    for (const std::vector<std::string>* pList : {&aTinted, &aGlass})
        for (const std::string& sName : *pList)
        {
            SCOPED_TRACE(sName);
            GFXMaterial* p =
                static_cast<GFXMaterial*>(pFactory->GetResource(Resource::kTypeMaterial, String(sName.c_str())));
            ASSERT_NE(nullptr, p);
            Flush();
            const bool bGlass = pList == &aGlass;
            ASSERT_EQ(GFXMaterial::kTextureMapTypeTexture, bGlass ? p->GetEffectMap0Type() : p->GetEffectMap1Type());
            // Glass carries the wheel on map 0 and the rest on map 1, so the same checks serve
            // both once the right map is picked.
            GFXTexture* pWheel = bGlass ? p->GetEffectMap0Texture(0.0f) : p->GetEffectMap1Texture(0.0f);
            ASSERT_NE(nullptr, pWheel);
            EXPECT_STREQ("TubeColors", pWheel->GetName().GetBuffer());
            EXPECT_NE(0u, pWheel->iHandle);
            if (!bGlass)
            {
                EXPECT_EQ(2, p->GetTextureEffectType());
                EXPECT_TRUE(p->HasEffectMap0Texture());
            }
            p->Release();
        }
}

// The shipped particle system and trail load from the pack with the texture
// they name, drawn by the tool too.
TEST_F(ContentToolTextures, ShippedParticlesAndTrailsLoadWithTheirTexture)
{
    GFXParticleSystem* pSparks =
        static_cast<GFXParticleSystem*>(pFactory->GetResource(Resource::kTypeParticleSystem, String("Sparks")));
    ASSERT_NE(nullptr, pSparks);
    GFXPolygonTrail* pStreak =
        static_cast<GFXPolygonTrail*>(pFactory->GetResource(Resource::kTypePolygonTrail, String("Streak")));
    ASSERT_NE(nullptr, pStreak);
    // One wait serves both resources, which were asked for before it. The textures are fetched
    // further down, after it.
    Flush();
    EXPECT_EQ(GFXParticleSystem::kEmitterTypeCone, pSparks->iEmitterType);
    EXPECT_EQ(64, pSparks->iMaxCount);
    EXPECT_EQ(12, pSparks->iLifeTime);
    EXPECT_EQ(38, pSparks->iGravity);
    EXPECT_TRUE(pSparks->HasSystemFlag(GFXParticleSystem::kFlagAdditiveBlending | GFXParticleSystem::kFlagAutoStart));
    EXPECT_EQ(32, pStreak->iMaxCount);
    EXPECT_FLOAT_EQ(0.05f, pStreak->fGenerationStep);
    // Compares the whole flag word, so a flag beyond these two would fail as well.
    EXPECT_EQ(GFXPolygonTrail::kFlagAdditiveBlending | GFXPolygonTrail::kFlagAutoStart, pStreak->iTrailFlags);
    const struct
    {
        GFXTexture* pTexture;
        const char* pName;
        uint16 iSide;
    } aTextures[] = {{pSparks->GetParticleTexture(), "Spark", 32}, {pStreak->GetTexture(), "Streak", 16}};
    for (const auto& o : aTextures)
    {
        ASSERT_NE(nullptr, o.pTexture) << o.pName;
        EXPECT_STREQ(o.pName, o.pTexture->GetName().GetBuffer());
        EXPECT_EQ(o.iSide, o.pTexture->iWidth) << o.pName;
        EXPECT_NE(0u, o.pTexture->iHandle) << o.pName;
    }
    // The two resources from GetResource are released; the textures were only looked at through
    // them and are not.
    pSparks->Release();
    pStreak->Release();
}
