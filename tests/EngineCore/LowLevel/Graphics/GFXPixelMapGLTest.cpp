// Pixel maps on the device: sizes bounded by the device, uploads at Unlock
// read back through a framebuffer object, and SaveToTexture reloading the
// texture of its name.
#include "TextureTestSupport.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <EGL/egl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <vector>

using namespace QelTest;
using Torvane::EngineCore::Buffer;
using Torvane::EngineCore::GFXColor;
using Torvane::EngineCore::GFXPixelMap;
using Torvane::EngineCore::GFXTexture;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::Resource;
using Torvane::EngineCore::String;
using Torvane::EngineCore::uint16;
using Torvane::EngineCore::uint32;
using Torvane::EngineCore::uint8;

namespace
{

// Gives each test a new pixel map on the device and two views of its picture: ReadTexture fetches
// what the driver holds, PixelBytes what the map keeps on the CPU. Both return tightly packed rows
// of four bytes a pixel, so a test can compare them whole without working out a blended colour.
// The tests draw between Lock and Unlock and compare afterwards; the last one goes through the
// cache file and a texture resource instead.
class PixelMapGLTest : public TextureKernelTest
{
protected:
    void SetUp() override
    {
        TextureKernelTest::SetUp();
        ASSERT_TRUE(GFXPixelMap::Create(&pMap));
    }
    void TearDown() override
    {
        // A fatal failure in SetUp skips the test body but still runs TearDown, so the map may be
        // null here.
        if (pMap) pMap->Release();
        // The callback's pointer leads to this fixture's oTree. Clearing it here also covers a
        // test that an ASSERT ended early.
        Kernel::GetInstance()->SetCacheCreateFileCallback(nullptr, nullptr);
        TextureKernelTest::TearDown();
    }

    // The texture's level 0 as the driver holds it, rows from y 0.
    static std::vector<uint8> ReadTexture(const GFXTexture* pTexture)
    {
        auto pGen = (PFNGLGENFRAMEBUFFERSOESPROC)eglGetProcAddress("glGenFramebuffersOES");
        auto pBind = (PFNGLBINDFRAMEBUFFEROESPROC)eglGetProcAddress("glBindFramebufferOES");
        auto pAttach = (PFNGLFRAMEBUFFERTEXTURE2DOESPROC)eglGetProcAddress("glFramebufferTexture2DOES");
        auto pStatus = (PFNGLCHECKFRAMEBUFFERSTATUSOESPROC)eglGetProcAddress("glCheckFramebufferStatusOES");
        auto pDelete = (PFNGLDELETEFRAMEBUFFERSOESPROC)eglGetProcAddress("glDeleteFramebuffersOES");
        std::vector<uint8> a((size_t)pTexture->iWidth * pTexture->iHeight * 4);
        if (!pGen || !pBind || !pAttach || !pStatus || !pDelete)
        {
            // The function returns a value, so a fatal ASSERT cannot be used; the failure is
            // recorded and the caller gets zeros of the expected size.
            ADD_FAILURE() << "no framebuffer objects";
            return a;
        }
        GLuint iFramebuffer = 0;
        pGen(1, &iFramebuffer);
        pBind(GL_FRAMEBUFFER_OES, iFramebuffer);
        pAttach(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, pTexture->iHandle, 0);
        EXPECT_EQ(pStatus(GL_FRAMEBUFFER_OES), (GLenum)GL_FRAMEBUFFER_COMPLETE_OES);
        // Without row padding, pixel (x, y) starts at byte (x + y * iWidth) * 4, as in PixelBytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, pTexture->iWidth, pTexture->iHeight, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        // Later drawing goes to the default framebuffer again; deleting the object leaves the
        // attached texture alive.
        pBind(GL_FRAMEBUFFER_OES, 0);
        pDelete(1, &iFramebuffer);
        return a;
    }
    std::vector<uint8> PixelBytes() const
    {
        // The bytes are copied, so a result kept by a test does not follow later changes to the
        // map.
        const uint8* p = reinterpret_cast<const uint8*>(pMap->GetPixels().GetItems());
        return std::vector<uint8>(p, p + pMap->GetPixels().GetCount() * 4);
    }

    GFXPixelMap* pMap = nullptr;
};

TEST_F(PixelMapGLTest, ResizeIsBoundedByTheDevice)
{
    // Sizes are 16-bit, so the smaller limit wins: a device limit of 4096 turns the 65535 asked
    // for into 4096, with 40960 pixels for 10 rows.
    const uint32 iMax = pDevice->iMaxTextureSize < 0xFFFF ? pDevice->iMaxTextureSize : 0xFFFF;
    ASSERT_GT(iMax, 0u);
    ASSERT_TRUE(pMap->Resize(65535, 10)) << oLog.Texts('E').size();
    EXPECT_EQ(pMap->GetWidth(), iMax);
    EXPECT_EQ(pMap->GetHeight(), 10);
    EXPECT_EQ(pMap->GetTexture()->iWidth, iMax);
    EXPECT_EQ(pMap->GetPixels().GetCount(), iMax * 10);
    // The device's format stores red first.
    EXPECT_EQ(pMap->GetFlags() & 3, 0);
    EXPECT_TRUE(pMap->Lock());
    pMap->Unlock();
}

TEST_F(PixelMapGLTest, UnlockUploadsTheWholeMapOnlyWhenSomethingChanged)
{
    ASSERT_TRUE(pMap->Resize(16, 8));
    ASSERT_TRUE(pMap->Lock());
    pMap->iFillMode = 1;
    pMap->cFillColor = GFXColor::FromBytes(20, 40, 60, 255);
    // Both corners are included, so this covers all 128 pixels.
    pMap->DrawRectangle(0, 0, 15, 7);
    pMap->cPenColor = GFXColor::FromBytes(250, 10, 10, 200);
    pMap->DrawLine(0, 0, 15, 7);
    pMap->DrawPoint(3, 6);
    pMap->Unlock();
    EXPECT_FALSE(pMap->IsLocked());
    EXPECT_EQ(ReadTexture(pMap->GetTexture()), PixelBytes());
    uint16 x0, y0, x1, y1;
    pMap->GetDirtyRect(x0, y0, x1, y1);
    // Unlock has emptied the changed area, which is kept as a minimum at the map's size and a
    // maximum of 0.
    EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{16, 8, 0, 0}));

    // Nothing drawn since: nothing goes up, even when the pixels changed
    // behind the map's back.
    const std::vector<uint8> aUploaded = PixelBytes();
    // Index 127 is 15 + 7 * 16, the last pixel. Writing through GetPixels does not mark it as
    // changed.
    pMap->GetPixels()[127] = GFXColor(0x11223344u);
    ASSERT_TRUE(pMap->Lock());
    pMap->Unlock();
    EXPECT_EQ(ReadTexture(pMap->GetTexture()), aUploaded);

    // A filter alone is no change either.
    ASSERT_TRUE(pMap->Lock());
    pMap->ApplyFilterBox(1);
    pMap->Unlock();
    EXPECT_EQ(ReadTexture(pMap->GetTexture()), aUploaded);

    // One point, and the whole map goes up.
    ASSERT_TRUE(pMap->Lock());
    // The point marks only pixel (0, 0), so the comparison below holds only if the filtered pixels
    // elsewhere go up too.
    pMap->DrawPoint(0, 0);
    pMap->Unlock();
    EXPECT_EQ(ReadTexture(pMap->GetTexture()), PixelBytes());
}

// Cache callback that writes the file into the TempTree passed as p, where the texture reload can
// find it. The explicit length keeps zero bytes, and returning true accepts the file; a refusal
// would fail the save.
bool KeepInTree(const String& sName, const Buffer& o, void* p)
{
    static_cast<TempTree*>(p)->Write(sName.GetBuffer(),
                                     std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize()));
    return true;
}

TEST_F(PixelMapGLTest, SaveToTextureReloadsTheTextureOfItsName)
{
    Kernel::GetInstance()->SetCacheCreateFileCallback(KeepInTree, &oTree);
    const uint8 aRed[2 * 2 * 3] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    oTree.MakeFolder("Resources/Textures");
    ASSERT_TRUE(Torvane::EngineCore::ImageUtils::WriteTGA(Path("Resources/Textures/Shot.tga").c_str(), 2, 2, 3,
                                                          aRed, false, false));
    // This reference is held across the save, so pTexture can show the reload in place: its width
    // is 2 now and 4 afterwards.
    Resource* pResource = Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeTexture, String("Shot"));
    ASSERT_NE(pResource, nullptr);
    GFXTexture* pTexture = static_cast<GFXTexture*>(pResource);
    ASSERT_EQ(pTexture->iWidth, 2);

    ASSERT_TRUE(pMap->Resize(4, 4));
    ASSERT_TRUE(pMap->Lock());
    pMap->iFillMode = 1;
    pMap->cFillColor = GFXColor::FromBytes(10, 200, 30, 255);
    pMap->DrawRectangle(0, 0, 3, 3);
    EXPECT_TRUE(pMap->SaveToTexture(String("Shot")));
    EXPECT_FALSE(pMap->IsLocked());
    // The texture took the map's size from the cache file.
    EXPECT_EQ(pTexture->iWidth, 4);
    EXPECT_EQ(pTexture->iHeight, 4);
    EXPECT_NE(pTexture->iFormat, 0);
    const std::string sCached = oTree.Read("Resources/Textures/Shot.tga");
    std::vector<uint8> aDecoded(4 * 4 * 4);
    // The save replaced the 2 x 2 source at the same path. TGA loses nothing, so the decoded bytes
    // must match the map exactly.
    ASSERT_TRUE(Torvane::EngineCore::ImageUtils::DecompressTGA(sCached.data(), (uint32)sCached.size(), 4, 4,
                                                               aDecoded.data()));
    EXPECT_EQ(aDecoded, PixelBytes());
    pResource->Release();
}

} // namespace
