// Textures without the hardware: the size tables, refused creations, the
// loaders' header checks and messages, texture clips and cube textures.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "TextureTestSupport.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{
// Hands over one reference, which the caller must drop with Release. EXPECT rather than ASSERT is
// used because ASSERT macros only compile in functions that return void, so a failed creation
// comes back as null.
GFXTexture* Texture()
{
    GFXTexture* p = nullptr;
    EXPECT_TRUE(GFXTexture::CreateEmpty(&p));
    return p;
}
} // namespace

TEST(GFXTextureSizes, TexelSizesAndDeviceMemoryFollowTheFormatTable)
{
    // Format, texel size, device bytes of a 16 x 16 level 0.
    const struct
    {
        // The device bytes of the plain formats are 16 * 16 * texel size, so 3 gives 768 and 4
        // gives 1024. A texel size of 0 does not mean no memory: formats 11 to 13 have none and
        // still report device bytes.
        uint32 eFormat, iTexel, iDevice;
    } aCases[] = {
        {1, 3, 768},  {2, 3, 768},  {3, 4, 1024}, {6, 4, 1024}, {10, 4, 1024}, {11, 0, 96},  {12, 0, 192},
        {13, 0, 192}, {14, 4, 1024}, {15, 3, 768}, {16, 2, 512}, {17, 4, 1024}, {18, 0, 0},  {21, 0, 0},
        {22, 2, 512}, {23, 0, 0},   {24, 0, 0},   {26, 2, 512}, {27, 0, 0},    {0, 0, 0},
    };
    for (const auto& o : aCases)
    {
        // The loop carries on after a mismatch, so the streamed format number is what tells the
        // failing row.
        EXPECT_EQ(o.iTexel, GFXTexture::GetTexelSize(o.eFormat)) << o.eFormat;
        EXPECT_EQ(o.iDevice, GFXTexture::ComputeDeviceMemory(o.eFormat, 16, 16, 1)) << o.eFormat;
    }
    // Each further level adds a quarter of the previous figure, rounded down:
    // 256 x 64 RGB, 9 levels: 49152 + 12288 + 3072 + 768 + 192 + 48 + 12 + 3 + 0.
    EXPECT_EQ(65535u, GFXTexture::ComputeDeviceMemory(1, 256, 64, 9));
    // Blocks: a 5 x 3 DXT1 image takes 2 x 1 blocks of 8 bytes.
    EXPECT_EQ(16u, GFXTexture::ComputeLevelSize(11, 5, 3));
    // A single texel still takes one whole block, 16 bytes in format 13.
    EXPECT_EQ(16u, GFXTexture::ComputeLevelSize(13, 1, 1));
    // Format 23 has a level size although the table above expects 0 device bytes for it, so
    // neither function can stand in for the other.
    EXPECT_EQ(8u, GFXTexture::ComputeLevelSize(23, 2, 2));
    // The 4 x 4 image is raised to 8 x 8, and 64 texels at 4 bits are 32 bytes. The next line
    // arrives at the same figure from 16 x 8 texels at 2 bits.
    EXPECT_EQ(32u, GFXTexture::ComputeLevelSize(19, 4, 4)) << "PVRTC 4 bits: at least 8 x 8";
    EXPECT_EQ(32u, GFXTexture::ComputeLevelSize(20, 4, 4)) << "PVRTC 2 bits: at least 16 x 8";
}

TEST(GFXTextureCreation, RefusedWithoutAnInitialisedDevice)
{
    LogCapture oLog;
    // The kernel's list of textures keeps its room once grown.
    Texture()->Release();
    // Starts after the warm-up texture, so growth of the kernel's list is not taken for a leak.
    // The inner block ends before Expect, so everything declared in it is gone by then.
    MemoryCheck oCheck;
    {
        GFXTexture* p = Texture();
        // Twelve bytes are exactly 2 x 2 texels of 3 bytes for format 1, so the pixel data gives
        // no cause for the refusal.
        const uint8 aPixels[12] = {};
        EXPECT_FALSE(p->CreateFromMemory(1, 0, 0, 2, 2, aPixels, 0, GFXColor()));
        EXPECT_TRUE(oLog.Has('W', "Graphic device not initialized"));
        // A refused creation leaves the texture in its empty state, with format and width still 0.
        // A size of 0 counts as a power of two.
        EXPECT_EQ(0, p->iFormat);
        EXPECT_EQ(0, p->iWidth);
        EXPECT_TRUE(p->IsPowerOfTwo());
        EXPECT_FALSE(p->CreateColor24(4, 4, GFXTexture::kUsageRenderBuffer, 0, GFXColor(), nullptr, 1, 1));
        EXPECT_FALSE(p->Save());
        EXPECT_FALSE(p->UpdateDeviceData());
        p->Release();
    }
    oCheck.Expect();
}

// The header checks come before any upload: each file is refused with its
// message (or silently) on a started device.
class GFXTextureLoaderHeaders : public TextureKernelTest
{
};

TEST_F(GFXTextureLoaderHeaders, BadFilesAreRefusedWithTheirMessages)
{
    // 4 x 4 texels of 3 bytes, the amount the TGA rows need, so those rows fail on their header
    // fields and not on missing pixels.
    const Bytes aRGB(4 * 4 * 3, 100);
    const std::string sDir = "Resources/Textures/";
    // The ending of the name picks the loader. A TGA header is 18 bytes, so 17 is one short. The
    // pair of numbers in the TGA messages follows the row: "0/8" for 1 byte per pixel, "1/24" for
    // 3 bytes with the last argument set to 1.
    const struct
    {
        const char* pName;
        Bytes aFile;
        const char* pWarning; // with %s for the path; null: silent
    } aCases[] = {
        {"short.tga", Bytes(17, 0), "Invalid size image file : '%s'"},
        {"type3.tga", MakeTGA(4, 4, 3, aRGB, 3, false), "Unknown TGA image format (3) : '%s'"},
        {"grey.tga", MakeTGA(4, 4, 1, Bytes(16, 1), 2, false), "Unknown TGA image format (0/8) : '%s'"},
        {"mapped.tga", MakeTGA(4, 4, 3, aRGB, 2, false, 1), "Unknown TGA image format (1/24) : '%s'"},
        {"short.dds", Bytes(124, 0), nullptr},
        {"magic.dds", MakeDDS(DDSKind::BGR, 8, 8, 1, Bytes(192), true), "The file \"%s\" doesn't appear to be a valid .dds file !"},
        {"alpha24.dds", MakeDDS(DDSKind::AlphaBGR, 8, 8, 1, Bytes(192)),
         "The file \"%s\" doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !"},
        {"magic.ddz", MakeDDS(DDSKind::BGR, 8, 8, 1, Bytes(192)), "The file \"%s\" doesn't appear to be a valid .ddz file !"},
        {"short.pvr", Bytes(52, 0), nullptr},
        {"bmp.bmp", Bytes(100, 0), nullptr},
        {"tpl.tpl", Bytes(100, 0), nullptr},
    };
    for (const auto& o : aCases)
    {
        WriteFile(sDir + o.pName, o.aFile);
        // Clearing for each row keeps the messages of earlier files out of the comparison below.
        oLog.Clear();
        GFXTexture* p = NewTexture();
        const std::string sPath = Path(sDir + o.pName);
        EXPECT_FALSE(p->CreateFromFile(String(sPath.c_str()))) << o.pName;
        // Stays empty for the silent rows. Comparing the whole list also catches a surplus
        // warning, which a search for one message would miss.
        std::vector<std::string> aExpected;
        if (o.pWarning)
        {
            // snprintf cuts a message that outgrows the buffer instead of overrunning it. A very
            // long temporary path would then show up as a failed comparison.
            char a[512];
            snprintf(a, sizeof(a), o.pWarning, sPath.c_str());
            aExpected.push_back(a);
        }
        EXPECT_EQ(aExpected, oLog.Texts('W')) << o.pName;
        EXPECT_EQ(0, p->iFormat) << o.pName;
        p->Release();
    }
    // Unknown endings and missing files.
    oLog.Clear();
    GFXTexture* p = NewTexture();
    // No such file was written, yet the warning is about the ending. A known ending on a missing
    // file, as in the next case, fails without a warning.
    EXPECT_FALSE(p->CreateFromFile(String("picture.png")));
    EXPECT_EQ(std::vector<std::string>{"Unknown texture file format"}, oLog.Texts('W'));
    oLog.Clear();
    EXPECT_FALSE(p->CreateFromFile(String(Path("missing.tga").c_str())));
    // The loader is called directly with a name too short to hold any ending.
    EXPECT_FALSE(p->CreateFromFileTGA(String("a")));
    EXPECT_TRUE(oLog.Texts('W').empty());
    p->Release();
}

TEST_F(GFXTextureLoaderHeaders, CompressedFamiliesTheDeviceLacksAreSkippedSilently)
{
    const Bytes aPVR = MakePVR(0x19, 8, 8, 0, 0, Bytes(32, 7));
    WriteFile("a.pvr", aPVR);
    WriteFile("a.etc", MakePVR(0x36, 8, 8, 0, 0, Bytes(32, 7)));
    GFXTexture* p = NewTexture();
    // Both families are switched off before the first load, so two files that are otherwise left
    // unremarked are turned down because of the device alone.
    pDevice->bTexturePVRTC = false;
    pDevice->bTextureETC1 = false;
    EXPECT_FALSE(p->CreateFromFile(String(Path("a.pvr").c_str())));
    EXPECT_FALSE(p->CreateFromFile(String(Path("a.etc").c_str())));
    // The list is still empty at this point, so the exact comparison further down needs no Clear.
    EXPECT_TRUE(oLog.Texts('W').empty());
    // With the families: the type and magic checks speak.
    pDevice->bTexturePVRTC = pDevice->bTextureETC1 = true;
    // The two type values are swapped between the endings. The third file keeps the type that
    // a.etc has and changes only the magic, so each message has a single cause.
    WriteFile("b.pvr", MakePVR(0x36, 8, 8, 0, 0, Bytes(32, 7)));
    WriteFile("b.etc", MakePVR(0x19, 8, 8, 0, 0, Bytes(32, 7)));
    WriteFile("c.etc", MakePVR(0x36, 8, 8, 0, 0, Bytes(32, 7), "RVP!"));
    EXPECT_FALSE(p->CreateFromFile(String(Path("b.pvr").c_str())));
    EXPECT_FALSE(p->CreateFromFile(String(Path("b.etc").c_str())));
    EXPECT_FALSE(p->CreateFromFile(String(Path("c.etc").c_str())));
    EXPECT_EQ((std::vector<std::string>{
                  "The file \"" + Path("b.pvr") + "\" doesn't appear to be compressed using PVRTC2 or PVRTC4 !",
                  "The file \"" + Path("b.etc") + "\" doesn't appear to be compressed using ETC1 !",
                  "The file \"" + Path("c.etc") + "\" doesn't appear to be a valid .etc file !"}),
              oLog.Texts('W'));
    p->Release();
}

TEST_F(GFXTextureLoaderHeaders, ANameThatNoFileAnswersFailsItsLoad)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // The warning names only the part after the slash. The result is null, so there is no
    // reference to release.
    EXPECT_EQ(nullptr, pFactory->GetResource(Resource::kTypeTexture, String("Pack/Nothing")));
    EXPECT_TRUE(oLog.Has('W', "Could not load texture 'Nothing'"));
}

//------------------------------------------------------------------------------
// Texture clips and cubes
//------------------------------------------------------------------------------
TEST(GFXTextureClip, TimeTableLoopsAndRunsBackwards)
{
    // Grows the kernel's texture list before the memory check starts, as in the creation test.
    Texture()->Release();
    MemoryCheck oCheck;
    {
        GFXTextureClip* pClip = nullptr;
        ASSERT_TRUE(GFXTextureClip::Create(&pClip));
        EXPECT_EQ(nullptr, pClip->GetTextureAtTime(0.5f)) << "no frames";
        EXPECT_FLOAT_EQ(1.0f, pClip->GetDuration());
        // The test keeps its own reference to each frame beside the clip's, so the pointers stay
        // valid after frames are removed.
        GFXTexture* aFrames[4];
        for (GFXTexture*& p : aFrames)
        {
            p = Texture();
            EXPECT_TRUE(pClip->AddTexture(p));
        }
        EXPECT_FALSE(pClip->AddTexture(nullptr));
        pClip->SetDuration(2.0f);
        // Four frames over 2 seconds last 0.5 each: 0.6 falls in frame 1, and 2.6 wraps to 0.6.
        // Negative times wrap from the end instead of mirroring: -0.5 becomes 1.5, frame 3, and
        // -1.1 becomes 0.9, frame 1.
        const struct
        {
            float fTime;
            int iFrame;
        } aTable[] = {{0.0f, 0}, {0.6f, 1}, {1.0f, 2}, {1.99f, 3}, {2.0f, 0}, {2.6f, 1}, {-0.5f, 3}, {-1.1f, 1}};
        for (const auto& o : aTable) EXPECT_EQ(aFrames[o.iFrame], pClip->GetTextureAtTime(o.fTime)) << o.fTime;
        pClip->SetDuration(0.0f);
        EXPECT_EQ(aFrames[0], pClip->GetTextureAtTime(1.7f)) << "a duration of 0 gives the first frame";

        // Frames hold references; the same texture twice is two frames.
        EXPECT_EQ(2, aFrames[1]->GetRefCount());
        uint32 iUntouched = 77;
        EXPECT_TRUE(pClip->AddTexture(aFrames[1], iUntouched));
        EXPECT_EQ(77u, iUntouched);
        EXPECT_EQ(5u, pClip->GetTextureCount());
        // Removal by pointer takes out both occurrences, so the count goes from 5 to 3 and only
        // the test's own reference is left.
        pClip->RemoveTexture(aFrames[1]);
        EXPECT_EQ(3u, pClip->GetTextureCount());
        EXPECT_EQ(1, aFrames[1]->GetRefCount());
        // An index past the end is ignored. Removing index 0 afterwards moves frame 2 to the
        // front, since frame 1 has already gone.
        pClip->RemoveTextureAt(7);
        pClip->RemoveTextureAt(0);
        EXPECT_EQ(aFrames[2], pClip->GetTextureAt(0));

        // Declared inside the block so that its storage is freed before the memory check is
        // evaluated.
        Array<ResourceRef> aRefs;
        EXPECT_FALSE(pClip->SearchReferencedResources(Resource::kTypeMesh, aRefs, false, false));
        EXPECT_FALSE(pClip->SearchReferencedResources(Resource::kTypeTexture, aRefs, true, false))
            << "no frame is modified";
        EXPECT_TRUE(pClip->SearchReferencedResources(Resource::kTypeAll, aRefs, false, false));
        EXPECT_EQ(1u, aRefs.GetCount()) << "two unnamed frames make one entry";
        pClip->Release();
        for (GFXTexture* p : aFrames) p->Release();
    }
    oCheck.Expect();
}

class GFXTextureClipFile : public TextureKernelTest
{
};

TEST_F(GFXTextureClipFile, FilesRoundTripAndMissingTexturesAreSkipped)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // Version 1: no duration; the clip keeps its own.
    Bytes a = {3, 0, 0, 0, 'N', 'c', 'X', 1};
    // The frame count, followed for each frame by a 32-bit length and the characters without a
    // terminator.
    PutLE32(a, 2);
    for (const char* pName : {"Gone", "Away"})
    {
        PutLE32(a, (uint32_t)strlen(pName));
        a.insert(a.end(), pName, pName + strlen(pName));
    }
    WriteFile("Resources/TextureClips/Old.txc", a);
    // A count far beyond what the file holds.
    Bytes b = {3, 0, 0, 0, 'N', 'c', 'X', 2};
    // The data ends right after this count. The load must still return a clip, with no frames.
    PutLE32(b, 0x7FFFFFFF);
    WriteFile("Resources/TextureClips/Huge.txc", b);

    GFXTextureClip* pOld = static_cast<GFXTextureClip*>(pFactory->GetResource(Resource::kTypeTextureClip, String("Old")));
    ASSERT_NE(nullptr, pOld);
    EXPECT_EQ(0u, pOld->GetTextureCount());
    EXPECT_FLOAT_EQ(1.0f, pOld->GetDuration());
    const std::vector<std::string> aWarnings = oLog.Texts('W');
    // Counts whole messages equal to this text, one for each of the two names that have no
    // texture.
    EXPECT_EQ(2, (int)std::count(aWarnings.begin(), aWarnings.end(), std::string("Could not load texture")));
    GFXTextureClip* pHuge = static_cast<GFXTextureClip*>(pFactory->GetResource(Resource::kTypeTextureClip, String("Huge")));
    ASSERT_NE(nullptr, pHuge);
    EXPECT_EQ(0u, pHuge->GetTextureCount());

    // The newest version is written by the clip's own save and read back.
    GFXTextureClip* pSaved = nullptr;
    ASSERT_TRUE(GFXTextureClip::Create(&pSaved));
    pSaved->SetDuration(3.5f);
    // The name leads Save and Load to the file, so it is set before either call. The duration 3.5
    // differs from the default 1.0, so the second clip can only have it from the file.
    pSaved->SetName(String("New"));
    EXPECT_TRUE(pSaved->Save());
    pSaved->Release();
    GFXTextureClip* pNew = nullptr;
    ASSERT_TRUE(GFXTextureClip::Create(&pNew));
    pNew->SetName(String("New"));
    EXPECT_TRUE(pNew->Load());
    EXPECT_FLOAT_EQ(3.5f, pNew->GetDuration());
    pNew->Release();
    pOld->Release();
    pHuge->Release();

    // Cube textures: the header and nothing else.
    GFXTextureCube* pCube = nullptr;
    ASSERT_TRUE(GFXTextureCube::Create(&pCube));
    pCube->SetName(String("Sky"));
    // Nothing has been written to this folder yet, so it is made before the cube is saved.
    oTree.MakeFolder("Resources/TextureCubes");
    EXPECT_TRUE(pCube->Save());
    // The explicit length of 8 is needed because the text holds zero bytes, at which the plain
    // constructor would stop. The N ends the hex escape before it, as it is no hex digit.
    EXPECT_EQ(std::string("\x03\x00\x00\x00NcX\x01", 8), oTree.Read("Resources/TextureCubes/Sky.tcm"));
    EXPECT_TRUE(pCube->Reload());
    EXPECT_FALSE(pCube->CreateNormalizationCubemap(64, 0));
    Array<ResourceRef> aRefs;
    EXPECT_FALSE(pCube->SearchReferencedResources(Resource::kTypeAll, aRefs, false, false));
    pCube->Release();
}
