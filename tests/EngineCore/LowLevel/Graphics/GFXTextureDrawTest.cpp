// Textures on the offscreen OpenGL ES 1.1 device: created from memory and
// from every loader's fixtures, drawn on a quad and read back; render maps
// rendered into through their render-to-texture objects.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{

// Writes texture files or builds texels in memory, creates GFXTexture objects from them, draws the
// result and compares what comes back with a reference worked out on the CPU. SetUp must have
// found texture objects, or the test body does not run. LoadFixture covers the path from file to
// texture and ExpectDrawn the path from texture to pixels. Tests write capability flags straight
// into pDevice to choose between the compressed and the software path whatever the driver offers.
class GFXTextureDraw : public TextureKernelTest
{
protected:
    void SetUp() override
    {
        TextureKernelTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure is
        // asked for first and pDevice is not touched after it.
        if (!HasFatalFailure() && !HasTextureObjects(pDevice))
            GTEST_SKIP() << "the device's back end makes no hardware textures";
    }
    // Loads a fixture file through the loader its extension chooses.
    GFXTexture* LoadFixture(const std::string& sName, const Bytes& aFile)
    {
        WriteFile(sName, aFile);
        GFXTexture* p = NewTexture();
        // A fatal assertion cannot be used in a function that returns a value, so a failed load is
        // recorded and the texture still goes back. The caller has to release it in both cases.
        EXPECT_TRUE(p->CreateFromFile(String(Path(sName).c_str()))) << sName;
        return p;
    }
    // Expects the drawn level 0 to hold the pixels (R, G, B, A rows).
    void ExpectDrawn(GFXTexture* p, const Bytes& aRGBA, const std::string& sWhat)
    {
        // This returns from ExpectDrawn alone: the calling test goes on, so code after the call
        // must cope with a texture that was not created.
        ASSERT_NE(0u, p->iHandle) << sWhat;
        // Drawing at the texture's own size gives one pixel per texel, which is what lets the
        // comparison be exact instead of within a tolerance.
        const Bytes aDrawn = DrawTexture(p->iHandle, p->iWidth, p->iHeight);
        EXPECT_TRUE(aDrawn == aRGBA) << sWhat << ": drawn pixels differ";
    }
};

// A picture of distinct texels, bottom row first.
Bytes Picture(uint32_t w, uint32_t h, uint32_t n, uint32_t iSeed = 1)
{
    // The cast comes first so that the whole product is computed in size_t, not in 32 bits.
    Bytes a = RandomBytes((size_t)w * h * n, iSeed);
    if (n == 4)
        for (size_t i = 3; i < a.size(); i += 4) a[i] |= 0x80; // visible alpha, kept by GL_REPLACE
    return a;
}

} // namespace

TEST_F(GFXTextureDraw, MemoryTexturesReadBackTheirTexels)
{
    GFXTexture* p = NewTexture();
    const Bytes aRGB = Picture(4, 4, 3);
    // A level count of 0 asks for the whole chain: 4 x 4, 2 x 2 and 1 x 1 make the three levels
    // expected below.
    ASSERT_TRUE(p->CreateFromMemory(1, GFXTexture::kUsageStatic, 0, 4, 4, aRGB.data(), 0, GFXColor()));
    EXPECT_EQ(1, p->iFormat);
    EXPECT_EQ(3, p->iMipCount) << "a full chain down to 1 x 1";
    ExpectDrawn(p, ToRGBA(aRGB, 3), "4 x 4 RGB");
    // Three bytes a texel over the chain: 16 texels take 48 bytes, 4 take 12 and 1 takes 3.
    EXPECT_EQ(48u + 12u + 3u, p->ComputeDeviceMemoryUsed());

    // B, G, R data becomes the device's R, G, B layout... only R, G, B, A
    // and R, G, B are converted on creation: format 3 data stays.
    const Bytes aRGBA = Picture(8, 2, 4, 2);
    // The same object is created again with another size and format, so the values checked next
    // must replace those of the RGB texture.
    ASSERT_TRUE(p->CreateFromMemory(3, GFXTexture::kUsageStatic, GFXTexture::kOptionCompress, 8, 2, aRGBA.data(), 1,
                                    GFXColor()));
    EXPECT_EQ(3, p->iFormat) << "the device never compresses on upload";
    EXPECT_EQ(1, p->iMipCount);
    ExpectDrawn(p, aRGBA, "8 x 2 RGBA");

    // Without data: one level whatever was asked, and white where static.
    ASSERT_TRUE(p->CreateColor32(4, 4, GFXTexture::kUsageStatic, 0, GFXColor(), nullptr, 0, 5));
    EXPECT_EQ(1, p->iMipCount);
    ExpectDrawn(p, Bytes(64, 255), "white");
    // Here the level count asked for is 0, which would be five levels for 16 x 16 with data;
    // without data it is one.
    ASSERT_TRUE(p->CreateColor16(16, 16, GFXTexture::kUsageDynamic, 0, GFXColor(), nullptr, 0, 0));
    EXPECT_EQ(22, p->iFormat);
    EXPECT_EQ(1, p->iMipCount);
    // Render-buffer usage is refused for this colour texture, while the depth texture in
    // UpdatesReplaceRectanglesAndLevels is created with it.
    EXPECT_FALSE(p->CreateColor24(4, 4, GFXTexture::kUsageRenderBuffer, 0, GFXColor(), nullptr, 1, 1));
    p->Release();
}

TEST_F(GFXTextureDraw, NonPowerOfTwoSidesFollowTheDevice)
{
    GFXTexture* p = NewTexture();
    const Bytes aRGB = Picture(100, 64, 3);
    // The flag is set by hand in both directions, so the two outcomes are tested with one driver.
    pDevice->bTextureNPOT = true;
    ASSERT_TRUE(p->CreateFromMemory(1, 0, 0, 100, 64, aRGB.data(), 0, GFXColor()));
    // The whole chain was asked for with 0, but a 100 texel wide texture gets its first level
    // alone.
    EXPECT_EQ(1, p->iMipCount);
    EXPECT_FALSE(p->IsPowerOfTwo());
    pDevice->bTextureNPOT = false;
    EXPECT_FALSE(p->CreateFromMemory(1, 0, 0, 100, 64, aRGB.data(), 0, GFXColor()));
    EXPECT_TRUE(oLog.Has('W', "Graphic device does not support non power of two textures"));
    // The object held a 100 x 64 texture before the refused call: a failed creation leaves no old
    // size behind.
    EXPECT_EQ(0, p->iWidth);
    // A side above the device's maximum: refused without a message.
    oLog.Clear();
    EXPECT_FALSE(p->CreateFromMemory(1, 0, 0, (uint16)(pDevice->iMaxTextureSize * 2), 1, nullptr, 1, GFXColor()));
    // The log had to be emptied first, since the warning of the refused 100 x 64 texture would
    // still be found in it.
    EXPECT_TRUE(oLog.Texts('W').empty());
    p->Release();
}

TEST_F(GFXTextureDraw, DXTBecomesUncompressedWithItsLevelsWhereTheDeviceLacksS3TC)
{
    // With the flag off the blocks are decoded in software, even on a driver that could take them
    // as they are.
    pDevice->bTextureS3TC = false;
    GFXTexture* p = NewTexture();
    // Any bytes are valid blocks: level 0 then the file's own smaller levels.
    const Bytes aBlocks = RandomBytes(256 / 4 * 64 / 4 * 16 * 2, 5);
    // Level 0 is 64 x 16 blocks of 16 bytes, 16384 bytes. The buffer is twice that, and the eight
    // smaller levels need 345 blocks, 5520 bytes, so reading the full chain stays inside it.
    ASSERT_TRUE(p->CreateFromMemory(13, 0, 0, 256, 64, aBlocks.data(), 0, GFXColor()));
    EXPECT_EQ(3, p->iFormat) << "the preferred 32-bit format";
    // The longer side decides the count: 256 halves eight times to reach 1, which makes nine
    // levels.
    EXPECT_EQ(9, p->iMipCount);
    Bytes aExpected(256 * 64 * 4);
    // DXT5 takes one byte per texel, so the compressed size passed here equals the texel count,
    // 256 * 64.
    ASSERT_TRUE(ImageUtils::DecompressDXT5(256, 64, aBlocks.data(), 256 * 64, aExpected.data()));
    ExpectDrawn(p, aExpected, "DXT5 level 0");
    // The smallest level is the resampled picture, not the file's: drawn
    // into one pixel it is close to the picture's mean.
    const Bytes aOne = DrawTexture(p->iHandle, 1, 1);
    // Alpha is left out. The tolerance of 12 allows for rounding at each halving and for the
    // filter, while the file's own last level is random and unrelated to the mean.
    for (int c = 0; c < 3; c++)
    {
        double fMean = 0;
        for (size_t i = c; i < aExpected.size(); i += 4) fMean += aExpected[i];
        fMean /= 256 * 64;
        EXPECT_NEAR(fMean, aOne[c], 12) << c;
    }
    // DXT1 and DXT3 the same way, one level.
    const Bytes aDXT1 = RandomBytes(8 * 8 / 16 * 8, 6);
    // DXT1 takes 8 bytes per 4 x 4 block, so 8 x 8 texels need 32 bytes. It decodes to three
    // channels here, hence format 1 where DXT5 gave format 3.
    ASSERT_TRUE(p->CreateFromMemory(11, 0, 0, 8, 8, aDXT1.data(), 1, GFXColor()));
    EXPECT_EQ(1, p->iFormat);
    Bytes aRGB(8 * 8 * 3);
    ImageUtils::DecompressDXT1(8, 8, aDXT1.data(), (uint32)aDXT1.size(), aRGB.data());
    ExpectDrawn(p, ToRGBA(aRGB, 3), "DXT1");
    p->Release();
}

TEST_F(GFXTextureDraw, ETC1BlocksUploadCompressed)
{
    if (!pDevice->bTextureETC1) GTEST_SKIP() << "the driver has no ETC1";
    GFXTexture* p = NewTexture();
    const Bytes aBlock = RandomBytes(8, 9);
    ASSERT_TRUE(p->CreateFromMemory(23, 0, GFXTexture::kOptionCompress, 4, 4, aBlock.data(), 1, GFXColor()));
    EXPECT_EQ(23, p->iFormat);
    Bytes aRGB(4 * 4 * 3);
    // The software decoder supplies the reference, so the driver's own decoding has to agree with
    // it to the last bit.
    ASSERT_TRUE(ImageUtils::DecompressETC1(4, 4, aBlock.data(), 8, aRGB.data()));
    ExpectDrawn(p, ToRGBA(aRGB, 3), "ETC1");
    EXPECT_FALSE(p->UpdateData(aRGB.data(), 0, 0, 0, 0, 1)) << "only uncompressed layouts update";
    // The ETC loader: 8 x 8 with its three further levels in the file.
    const Bytes aData = RandomBytes(32 + 8 * 3, 10);
    // 8 x 8 is four blocks, 32 bytes; the 4 x 4, 2 x 2 and 1 x 1 levels each still fill a whole
    // block of 8. The header's count of 3 leaves out the first level, so the texture reports 4.
    GFXTexture* pFile = LoadFixture("a.etc", MakePVR(0x36, 8, 8, 3, 0, aData));
    EXPECT_EQ(23, pFile->iFormat);
    EXPECT_EQ(4, pFile->iMipCount);
    Bytes aRGB8(8 * 8 * 3);
    ImageUtils::DecompressETC1(8, 8, aData.data(), 32, aRGB8.data());
    ExpectDrawn(pFile, ToRGBA(aRGB8, 3), "ETC file");
    // A file claiming levels it does not hold keeps those it does.
    GFXTexture* pShort = LoadFixture("b.etc", MakePVR(0x36, 8, 8, 6, 0, aData));
    // The header announces six further levels but the 56 bytes end after three, so the count comes
    // from the data that is there.
    EXPECT_EQ(4, pShort->iMipCount);
    pShort->Release();
    pFile->Release();
    p->Release();
}

TEST_F(GFXTextureDraw, TGAFixturesGiveTheirFormatSizeAndPixels)
{
    // 4 x 4 pictures with runs that cross row ends.
    Bytes aRGB(4 * 4 * 3), aRGBA(4 * 4 * 4);
    for (int i = 0; i < 16; i++)
    {
        // Red steps every five pixels while a row has four: pixels 0-4 hold 10, 5-9 hold 70, 10-14
        // hold 130 and 15 holds 190. The first run therefore ends one pixel into the second row.
        const uint8_t v = (uint8_t)((i / 5) * 60 + 10);
        // Blue changes at pixel 7, inside the second run of red, so a run has to be ended by a
        // change in one channel alone.
        aRGB[i * 3] = v, aRGB[i * 3 + 1] = (uint8_t)(255 - v), aRGB[i * 3 + 2] = (uint8_t)(i < 7 ? 9 : 200);
        // Alpha counts up with the pixel, so no two neighbours are equal and the 32-bit picture
        // has no repeats to pack.
        aRGBA[i * 4] = v, aRGBA[i * 4 + 1] = 20, aRGBA[i * 4 + 2] = 30, aRGBA[i * 4 + 3] = (uint8_t)(128 + i);
    }
    // In TGA, image type 2 is uncompressed true colour and type 10 its run-length form. The
    // expected picture is the same for both row orders, so the origin flag may not change what is
    // drawn.
    const struct
    {
        const char* pName;
        uint8_t iType;
        bool bTopLeft;
        uint32_t n;
    } aCases[] = {{"raw24.tga", 2, false, 3}, {"rle24.tga", 10, false, 3}, {"rle24top.tga", 10, true, 3},
                  {"raw32top.tga", 2, true, 4}, {"rle32.tga", 10, false, 4}};
    for (const auto& o : aCases)
    {
        const Bytes& aPixels = o.n == 3 ? aRGB : aRGBA;
        GFXTexture* p = LoadFixture(o.pName, MakeTGA(4, 4, o.n, aPixels, o.iType, o.bTopLeft));
        EXPECT_EQ(o.n == 3 ? 1 : 3, p->iFormat) << o.pName;
        EXPECT_EQ(4, p->iWidth);
        // The file holds a single picture; the levels below it are made during the load.
        EXPECT_EQ(3, p->iMipCount) << o.pName;
        ExpectDrawn(p, ToRGBA(aPixels, o.n), o.pName);
        p->Release();
    }

    // 300 x 200 is resampled to 512 x 256, with the message.
    const Bytes aBig = Picture(300, 200, 3, 4);
    // Each side goes up to the next power of two, 300 to 512 and 200 to 256, and the chain from
    // 512 down to 1 has ten levels.
    GFXTexture* p = LoadFixture("big.tga", MakeTGA(300, 200, 3, aBig, 2, false));
    EXPECT_TRUE(oLog.Has('W', "Bad texture size (300x200) : '" + Path("big.tga") + "'"));
    EXPECT_EQ(512, p->iWidth);
    EXPECT_EQ(256, p->iHeight);
    EXPECT_EQ(10, p->iMipCount);
    // The reference comes from the same Resample function, so this checks that the loader applies
    // it to the right pixels and sizes, not how good the filter is.
    Bytes aResampled(512 * 256 * 3);
    ImageUtils::Resample(300, 200, 3, aBig.data(), 512, 256, aResampled.data());
    ExpectDrawn(p, ToRGBA(aResampled, 3), "resampled");

    // An origin offset is warned about and the load goes on.
    oLog.Clear();
    WriteFile("offset.tga", MakeTGA(4, 4, 3, aRGB, 2, false, 0, 0, 7));
    EXPECT_TRUE(p->CreateFromFile(String(Path("offset.tga").c_str())));
    EXPECT_TRUE(oLog.Has('W', "TGA internal offset not supported, image wil be incorrect : '" + Path("offset.tga") + "'"));

    // Data that ends before the last pixel fails the texture.
    Bytes aCut = MakeTGA(4, 4, 3, aRGB, 10, false);
    aCut.resize(aCut.size() - 4);
    WriteFile("cut.tga", aCut);
    p->Release();
    p = NewTexture();
    EXPECT_FALSE(p->CreateFromFile(String(Path("cut.tga").c_str())));
    EXPECT_EQ(0, p->iFormat);
    EXPECT_EQ(0u, p->iHandle);
    p->Release();
}

TEST_F(GFXTextureDraw, DDSAndDDZFixturesGiveTheirFormatSizeAndPixels)
{
    pDevice->bTextureS3TC = false;
    // 24- and 32-bit: B, G, R (, A) in the file.
    const Bytes aRGB = Picture(8, 8, 3, 11), aRGBA = Picture(8, 8, 4, 12);
    auto Swapped = [](Bytes a, uint32_t n)
    {
        // Exchanging the first and third channel turns R, G, B into B, G, R and back, and leaves
        // alpha alone. The array is taken by value, so the originals stay usable as expected
        // pixels.
        for (size_t i = 0; i + n <= a.size(); i += n) std::swap(a[i], a[i + 2]);
        return a;
    };
    const Bytes aDXT1 = RandomBytes(8 * 8 / 16 * 8, 13), aDXT3 = RandomBytes(8 * 8, 14), aDXT5 = RandomBytes(8 * 8, 15);
    Bytes aDecoded1(8 * 8 * 3), aDecoded3(8 * 8 * 4), aDecoded5(8 * 8 * 4);
    ImageUtils::DecompressDXT1(8, 8, aDXT1.data(), 32, aDecoded1.data());
    ImageUtils::DecompressDXT3(8, 8, aDXT3.data(), 64, aDecoded3.data());
    ImageUtils::DecompressDXT5(8, 8, aDXT5.data(), 64, aDecoded5.data());
    // A null pData marks the uncompressed kinds, whose file bytes are made in the loop. The
    // expected pixels are held by value because ToRGBA returns temporaries.
    const struct
    {
        const char* pName;
        DDSKind eKind;
        const Bytes* pData;
        Bytes aExpected;
        uint8_t iFormat;
        bool bDDZ;
    } aCases[] = {
        {"bgr.dds", DDSKind::BGR, nullptr, ToRGBA(aRGB, 3), 1, false},
        {"bgra.dds", DDSKind::BGRA, nullptr, aRGBA, 3, false},
        {"dxt1.dds", DDSKind::DXT1, &aDXT1, ToRGBA(aDecoded1, 3), 1, false},
        {"dxt3.dds", DDSKind::DXT3, &aDXT3, aDecoded3, 3, false},
        {"dxt5.dds", DDSKind::DXT5, &aDXT5, aDecoded5, 3, false},
        {"bgra.ddz", DDSKind::BGRA, nullptr, aRGBA, 3, true},
        {"dxt5.ddz", DDSKind::DXT5, &aDXT5, aDecoded5, 3, true},
    };
    for (const auto& o : aCases)
    {
        const Bytes aData = o.pData ? *o.pData
                                    : (o.eKind == DDSKind::BGR ? Swapped(aRGB, 3) : Swapped(aRGBA, 4));
        GFXTexture* p = LoadFixture(o.pName, MakeDDS(o.eKind, 8, 8, 1, aData, o.bDDZ));
        EXPECT_EQ(o.iFormat, p->iFormat) << o.pName;
        EXPECT_EQ(8, p->iWidth) << o.pName;
        // The header counts one level and the texture keeps to that, unlike the TGA loader, which
        // completes the chain.
        EXPECT_EQ(1, p->iMipCount) << o.pName;
        ExpectDrawn(p, o.aExpected, o.pName);
        p->Release();
    }

    // A header that counts more levels than the chain has (found by the
    // fuzz target: the software chain ran past its buffer) is cut to it.
    GFXTexture* pMany = LoadFixture("many.dds", MakeDDS(DDSKind::DXT1, 8, 8, 20, RandomBytes(64, 18)));
    // An 8 x 8 chain ends after 8, 4, 2 and 1. Those four levels take 32 + 8 + 8 + 8 = 56 of the
    // 64 bytes, so here the size sets the limit and not the data.
    EXPECT_EQ(4, pMany->iMipCount);
    pMany->Release();

    // A 4 x 4 DXT1 warns about its size and still loads.
    GFXTexture* p = LoadFixture("small.dds", MakeDDS(DDSKind::DXT1, 4, 4, 1, RandomBytes(8, 16)));
    EXPECT_TRUE(oLog.Has('W', "The file \"" + Path("small.dds") +
                                  "\" has a width and/or height smaller than 8, this may crash on some systems"));
    EXPECT_EQ(4, p->iWidth);
    // Files that promise more than they hold fail their texture.
    for (const char* pName : {"cut.dds", "cut.ddz"})
    {
        const bool bDDZ = pName[5] == 'z';
        Bytes aCut = MakeDDS(DDSKind::DXT5, 64, 64, 1, RandomBytes(64 * 64, 17), bDDZ);
        aCut.resize(aCut.size() - (bDDZ ? 40 : 1000));
        WriteFile(pName, aCut);
        GFXTexture* pCut = NewTexture();
        EXPECT_FALSE(pCut->CreateFromFile(String(Path(pName).c_str()))) << pName;
        EXPECT_EQ(0, pCut->iFormat) << pName;
        pCut->Release();
    }
    p->Release();
}

TEST_F(GFXTextureDraw, JPEGDecodesInTheBackgroundAndFinishesOnTheMainThread)
{
    const Bytes aPixels = Picture(30, 20, 3, 21);
    Bytes aJPG(30 * 20 * 3 + 1024);
    uint32 iSize = (uint32)aJPG.size();
    // iSize goes in as the room in the buffer and comes back as the bytes written; the array is
    // then cut to it so that the file has no trailing filler.
    ASSERT_TRUE(ImageUtils::CompressJPG(30, 20, 3, aPixels.data(), aJPG.data(), iSize, 95));
    aJPG.resize(iSize);
    WriteFile("Resources/Textures/Photo.jpg", aJPG);
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // The resource can come back before its picture is decoded, so its format and size are not
    // looked at until the loop below has ended.
    GFXTexture* p = static_cast<GFXTexture*>(pFactory->GetResource(Resource::kTypeTexture, String("Photo")));
    ASSERT_NE(nullptr, p);
    // Each call gives the main thread the chance to finish decoded textures. The 5000 rounds of at
    // least a millisecond bound the wait, so a decoder that never ends fails the next check and
    // does not hang the run.
    for (int i = 0; i < 5000 && pFactory->FlushPendingResources(); i++) usleep(1000);
    EXPECT_FALSE(p->HasPendingDecoder());
    EXPECT_EQ(1, p->iFormat);
    // 30 x 20 becomes 32 x 32, each side raised to a power of two on its own, with six levels.
    EXPECT_EQ(32, p->iWidth);
    EXPECT_EQ(32, p->iHeight);
    EXPECT_EQ(6, p->iMipCount);
    Bytes aDecoded(32 * 32 * 3);
    // JPEG is lossy, so the reference is decoded from the compressed bytes at the final size and
    // not taken from aPixels.
    ASSERT_TRUE(ImageUtils::DecompressJPG(aJPG.data(), (uint32)aJPG.size(), 32, 32, aDecoded.data()));
    ExpectDrawn(p, ToRGBA(aDecoded, 3), "JPEG");
    p->Release();

    // Not a JPEG: refused without a message.
    oLog.Clear();
    WriteFile("bad.jpg", Bytes{0x12, 0x34});
    GFXTexture* pBad = NewTexture();
    EXPECT_FALSE(pBad->CreateFromFile(String(Path("bad.jpg").c_str())));
    // The file is turned down before a background decoder is attached, so nothing is left to wait
    // for.
    EXPECT_FALSE(pBad->HasPendingDecoder());
    EXPECT_TRUE(oLog.Texts('W').empty());
    pBad->Release();
}

TEST_F(GFXTextureDraw, ThePlayerOrderPrefersCompressedFilesTheDeviceTakes)
{
    const Bytes aRGB = Picture(4, 4, 3, 31);
    // Both folders get a .tga and a .pvr of the same name and of different sizes, so the choice
    // between file types arises in whichever folder is searched.
    WriteFile("Resources/Textures/Pack/Both.tga", MakeTGA(4, 4, 3, aRGB, 2, false));
    WriteFile("Resources/Textures/Pack/Both.pvr", MakePVR(0x19, 8, 8, 0, 0, RandomBytes(32, 32)));
    // "Pack/Both": the folder part comes before the resource folders.
    WriteFile("Pack/Resources/Textures/Both.tga", MakeTGA(4, 4, 3, aRGB, 2, false));
    WriteFile("Pack/Resources/Textures/Both.pvr", MakePVR(0x19, 8, 8, 0, 0, RandomBytes(32, 32)));
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // The flag has to be off before the resource is asked for, because the file is chosen during
    // that request.
    pDevice->bTexturePVRTC = false;
    GFXTexture* p = static_cast<GFXTexture*>(pFactory->GetResource(Resource::kTypeTexture, String("Pack/Both")));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, p->iFormat) << "without PVRTC the TGA loads";
    // Passing over the .pvr file is normal behaviour and must not be logged as a warning.
    EXPECT_TRUE(oLog.Texts('W').empty());
    p->Release();
}

TEST_F(GFXTextureDraw, UpdatesReplaceRectanglesAndLevels)
{
    GFXTexture* p = NewTexture();
    // The texture starts as all zeros, so texels outside the updated rectangle can be told from
    // those written.
    ASSERT_TRUE(p->CreateFromMemory(3, GFXTexture::kUsageDynamic, 0, 4, 4, Bytes(64, 0).data(), 1, GFXColor()));
    // Rows of the data are a texture width long: the 2 x 2 rectangle at
    // (1, 2) takes texels 0-1 of the first two data rows.
    Bytes aData = Picture(4, 2, 4, 41);
    ASSERT_TRUE(p->UpdateData(aData.data(), 1, 2, 2, 2, 1));
    Bytes aExpected(64, 0);
    // Source texel (x, y) lands at (x + 1, y + 2): data texel 0 goes to texel 9 and data texel 5
    // to texel 14. Taking the rows as two texels long would read texels 2 and 3 for the second row
    // instead of 4 and 5.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            std::copy(aData.begin() + (y * 4 + x) * 4, aData.begin() + (y * 4 + x) * 4 + 4,
                      aExpected.begin() + ((y + 2) * 4 + x + 1) * 4);
    ExpectDrawn(p, aExpected, "rectangle");
    EXPECT_FALSE(p->UpdateData(aData.data(), 1, 0, 2, 2, 2)) << "a rectangle with whole levels";
    // The rectangle starts at 3 and is 2 wide, so it would end at 5 in a texture of 4.
    EXPECT_FALSE(p->UpdateData(aData.data(), 3, 3, 2, 2, 1)) << "outside the texture";
    const Bytes aWhole = Picture(4, 4, 4, 42);
    // All zeros for the rectangle mean the whole picture, and a level count of 0 updates the full
    // chain.
    ASSERT_TRUE(p->UpdateData(aWhole.data(), 0, 0, 0, 0, 0));
    ExpectDrawn(p, aWhole, "whole");
    if (pDevice->bFramebufferObjects)
    {
        ASSERT_TRUE(p->CreateDepth16(16, 16, GFXTexture::kUsageRenderBuffer, 0, GFXColor()));
        EXPECT_NE(0u, p->iHandle);
        EXPECT_FALSE(p->UpdateData(aWhole.data(), 0, 0, 0, 0, 1)) << "a depth buffer";
    }
    p->Release();
}

// Textures made, filled or copied into between two draws leave the current
// context's stage-0 texture bound: the second draw shows the same texture.
TEST_F(GFXTextureDraw, UploadsAndCopiesBetweenDrawsKeepTheStageTexture)
{
    using C = GFXDeviceContext;
    C* pContext = C::GetCurrent();
    ASSERT_NE(nullptr, pContext);
    // Four equal texels make a 2 x 2 picture, so the drawn colour does not depend on filtering or
    // on texture coordinates.
    auto Solid = [](uint8 r, uint8 g, uint8 b) {
        Bytes a;
        for (int i = 0; i < 4; i++) a.insert(a.end(), {r, g, b, 255});
        return a;
    };
    struct Vertex
    {
        float x, y, z, u, v;
    };
    static const Vertex aQuad[4] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
    // The texture of stage 0 replaces the colour over the whole frame.
    auto DrawnCentre = [&]() {
        // Nothing in this lambda binds a texture. It draws with whatever stage 0 still has, which
        // is what the checks between the uploads rely on.
        pContext->SetViewport(0, 0, 512, 512);
        pContext->SetStageState(0, C::kStageColorOp, 4u);
        pContext->SetStageState(0, C::kStageColorArg0, 9u);
        // Both streams walk the same interleaved array with the same stride; the texture
        // coordinates begin after the three position floats.
        pContext->aStreams[C::kStreamPosition] = {aQuad, 0, sizeof(Vertex), 0};
        pContext->aStreams[C::kStreamTexCoord0] = {aQuad, 0, sizeof(Vertex), offsetof(Vertex, u)};
        pContext->ApplyChanges();
        pContext->DrawPrimitive(GL_TRIANGLE_FAN, 0, 4);
        // The streams are cleared after the draw so that the context keeps no pointer into this
        // test's vertices.
        for (C::Stream& o : pContext->aStreams) o = C::Stream{};
        uint8 a[4];
        OffscreenGL::ReadPixel(256, 256, a);
        return Bytes{a[0], a[1], a[2]};
    };
    const Bytes aRed{255, 0, 0};

    GFXTexture* pRed = NewTexture();
    ASSERT_TRUE(pRed->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, 2, 2, Solid(255, 0, 0).data(), 1, GFXColor()));
    // Red is bound once here. The draws up to the GL query below must show it without another
    // bind, though each step in between works on a different texture.
    pContext->SetStageTexture(0, pRed->iHandle, true);
    EXPECT_EQ(aRed, DrawnCentre());

    GFXTexture* pOther = NewTexture();
    ASSERT_TRUE(
        pOther->CreateFromMemory(3, GFXTexture::kUsageDynamic, 0, 2, 2, Solid(0, 0, 255).data(), 1, GFXColor()));
    EXPECT_EQ(aRed, DrawnCentre()) << "after a creation";
    ASSERT_TRUE(pOther->UpdateData(Solid(0, 255, 0).data(), 0, 0, 2, 2, 1));
    EXPECT_EQ(aRed, DrawnCentre()) << "after an update";
    ASSERT_TRUE(pOther->CreateColor32(2, 2, GFXTexture::kUsageDynamic, 0, GFXColor(), Solid(0, 255, 255).data(), 3, 1));
    EXPECT_EQ(aRed, DrawnCentre()) << "after a colour texture";
    GFXTexture* pCopy = NewTexture();
    ASSERT_TRUE(pCopy->CreateColor32(64, 64, GFXTexture::kUsageRenderTarget, 0, GFXColor(), nullptr, 0, 0));
    EXPECT_TRUE(pDevice->GetMainRenderTarget()->CopyToTexture(pCopy));
    EXPECT_EQ(aRed, DrawnCentre()) << "after a copy of the frame";
    GLint iBound = 0;
    // GL itself is asked as well, because the context's own record could be right while the real
    // binding had moved.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &iBound);
    EXPECT_EQ((GLint)pRed->iHandle, iBound);

    // A deleted texture is unbound by GL, and the context forgets it: a new
    // texture given the same name is bound again.
    pContext->SetStageTexture(0, pOther->iHandle, true);
    EXPECT_EQ((Bytes{0, 255, 255}), DrawnCentre());
    // The name is saved now because pOther may not be read after its release.
    const uint32 iFreed = pOther->iHandle;
    pOther->Release();
    EXPECT_EQ(0u, pContext->aStages[0].iTexture);
    GFXTexture* pReused = NewTexture();
    ASSERT_TRUE(
        pReused->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, 2, 2, Solid(255, 255, 0).data(), 1, GFXColor()));
    // GL is free to hand out another name, so the reuse check runs when the freed one really comes
    // back. A stale record of that name would make the bind look unnecessary and leave the stage
    // without the yellow texture.
    if (pReused->iHandle == iFreed)
    {
        pContext->SetStageTexture(0, pReused->iHandle, true);
        EXPECT_EQ((Bytes{255, 255, 0}), DrawnCentre()) << "a reused name";
    }
    pContext->SetStageTexture(0, 0, true);
    pReused->Release();
    pCopy->Release();
    pRed->Release();
}

//------------------------------------------------------------------------------
// Render maps
//------------------------------------------------------------------------------
TEST_F(GFXTextureDraw, RenderMapSizesFollowTheFrameBufferAndTheWish)
{
    GFXRenderMap* pMap = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(&pMap));
    // The expected side is the largest power of two not above the smallest of the four sizes, and
    // at least 1. For a wish of 1024 x 1024 and a frame of 1024 x 768 the smallest is 768, which
    // gives 512; a frame width of 0 gives 1.
    const struct
    {
        uint16 iDesiredW, iDesiredH, iFrameW, iFrameH, iSide;
    } aTable[] = {{512, 256, 480, 320, 256}, {1024, 1024, 1024, 768, 512}, {256, 256, 0, 1, 1},
                  {64, 128, 512, 512, 64},   {256, 256, 300, 1000, 256}};
    for (const auto& o : aTable)
    {
        pMap->SetDesiredWidth(o.iDesiredW);
        pMap->SetDesiredHeight(o.iDesiredH);
        ASSERT_TRUE(pMap->AdjustSizeToFrameBuffer(o.iFrameW, o.iFrameH));
        ASSERT_NE(nullptr, pMap->GetColorTexture());
        EXPECT_EQ(o.iSide, pMap->GetColorTexture()->iWidth) << o.iFrameW << "x" << o.iFrameH;
        EXPECT_EQ(o.iSide, pMap->GetColorTexture()->iHeight);
    }
    // The same sizes again: nothing is made and nothing logged.
    oLog.Clear();
    // These are the sizes of the table's last row, whose wish of 256 x 256 is still set.
    ASSERT_TRUE(pMap->AdjustSizeToFrameBuffer(300, 1000));
    EXPECT_TRUE(oLog.Lines().empty());
    // Changing the wish does nothing until the next adjustment. The smallest size is then 128, and
    // both sides follow it although the desired height stays 256.
    pMap->SetDesiredWidth(128);
    ASSERT_TRUE(pMap->AdjustSizeToFrameBuffer(300, 1000));
    EXPECT_TRUE(oLog.Has('M', "Resized RenderMap : 128x128 (desired : 128x256)"));
    pMap->Release();
}

TEST_F(GFXTextureDraw, RenderMapClearedThroughItsObjectDrawsGreen)
{
    if (!pDevice->bFramebufferObjects) GTEST_SKIP() << "the driver has no framebuffer objects";
    GFXRenderMap* pMap = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(&pMap));
    ASSERT_TRUE(pMap->AdjustSizeToFrameBuffer(512, 512));
    // Drivers may refuse the object even with framebuffer support. The map must then have logged
    // why and given up its depth texture before the test is skipped.
    if (!pMap->GetRenderToTextureObject())
    {
        EXPECT_TRUE(oLog.Has('W', "Could not create RenderMap RTT object") ||
                    oLog.Has('W', "Could not create RenderMap depth texture"));
        EXPECT_EQ(nullptr, pMap->GetDepthTexture()) << "dropped with the object";
        pMap->Release();
        GTEST_SKIP() << "the device made no render-to-texture object";
    }
    ASSERT_NE(nullptr, pMap->GetDepthTexture());
    GFXTexture* pColor = pMap->GetColorTexture();
    EXPECT_EQ(256, pColor->iWidth);
    ASSERT_TRUE(pDevice->EnableRenderToTexture(pMap->GetRenderToTextureObject()));
    glViewport(0, 0, 256, 256);
    pDevice->Clear(true, true, false, false, GFXColor::FromBytes(0, 255, 0, 255), true, true, true, true);
    // Rendering has to leave the map before DrawTexture uses its colour texture as a source.
    pDevice->DisableRenderToTexture();
    const Bytes aDrawn = DrawTexture(pColor->iHandle, 256, 256);
    // Every 97th pixel is looked at, about 676 of 65536. Since 97 shares no factor with the width
    // of 256, the samples move across the columns from row to row.
    for (size_t i = 0; i < aDrawn.size(); i += 4 * 97)
        ASSERT_TRUE(aDrawn[i] == 0 && aDrawn[i + 1] == 255 && aDrawn[i + 2] == 0) << i;

    // The file holds the wish.
    oTree.MakeFolder("Resources/RenderMaps");
    pMap->SetName(String("Mirror"));
    // The width and flags are changed while the height keeps its default, so the loaded map shows
    // that both set and untouched values reach the file.
    pMap->SetDesiredWidth(128);
    pMap->SetFlags(5);
    EXPECT_TRUE(pMap->Save());
    GFXRenderMap* pLoaded = static_cast<GFXRenderMap*>(
        Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeRenderMap, String("Mirror")));
    ASSERT_NE(nullptr, pLoaded);
    EXPECT_EQ(128, pLoaded->GetDesiredWidth());
    EXPECT_EQ(256, pLoaded->GetDesiredHeight());
    EXPECT_EQ(5u, pLoaded->GetFlags());
    pLoaded->Release();
    pMap->Release();
}
