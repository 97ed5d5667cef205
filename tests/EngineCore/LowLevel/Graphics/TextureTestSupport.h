// Texture fixtures: a started kernel over a scratch work path with its
// graphics device on an offscreen OpenGL ES 1.1 context, the texture file
// formats written byte by byte, and a textured quad drawn and read back.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/LogCapture.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace QelTest
{

typedef std::vector<uint8_t> Bytes;

inline void PutLE16(Bytes& a, uint32_t i)
{
    a.push_back((uint8_t)i);
    a.push_back((uint8_t)(i >> 8));
}
inline void PutLE32(Bytes& a, uint32_t i)
{
    for (int k = 0; k < 4; k++) a.push_back((uint8_t)(i >> (8 * k)));
}

inline Bytes RandomBytes(size_t n, uint32_t iSeed)
{
    std::mt19937 oRandom(iSeed);
    Bytes a(n);
    for (uint8_t& b : a) b = (uint8_t)oRandom();
    return a;
}

// A TGA of R, G, B (, A) pixels given bottom row first. Type 10 packs the
// pixels in stored order into packets of up to five, runs where pixels
// repeat, so packets run on across row ends.
inline Bytes MakeTGA(uint32_t w, uint32_t h, uint32_t n, const Bytes& aPixels, uint8_t iType, bool bTopLeft,
                     uint8_t iColorMap = 0, uint8_t iDepth = 0, uint16_t iOriginX = 0)
{
    Bytes a;
    a.push_back(3); // identifier length
    a.push_back(iColorMap);
    a.push_back(iType);
    for (int i = 0; i < 5; i++) a.push_back(0);
    PutLE16(a, iOriginX);
    PutLE16(a, 0);
    PutLE16(a, w);
    PutLE16(a, h);
    a.push_back(iDepth ? iDepth : (uint8_t)(n * 8));
    a.push_back(bTopLeft ? 0x20 : 0);
    a.push_back('i');
    a.push_back('d');
    a.push_back('!');
    // Stored order: bottom row first, or top row first with the flag.
    std::vector<const uint8_t*> aStored;
    for (uint32_t j = 0; j < h; j++)
    {
        const uint32_t iRow = bTopLeft ? h - 1 - j : j;
        for (uint32_t i = 0; i < w; i++) aStored.push_back(&aPixels[((size_t)iRow * w + i) * n]);
    }
    auto PutPixel = [&](const uint8_t* p)
    {
        if (n == 1)
        {
            a.push_back(p[0]);
            return;
        }
        a.push_back(p[2]);
        a.push_back(p[1]);
        a.push_back(p[0]);
        if (n == 4) a.push_back(p[3]);
    };
    if (iType != 10)
    {
        for (const uint8_t* p : aStored) PutPixel(p);
        return a;
    }
    size_t k = 0;
    while (k < aStored.size())
    {
        size_t iRun = 1;
        while (k + iRun < aStored.size() && iRun < 5 && memcmp(aStored[k + iRun], aStored[k], n) == 0) iRun++;
        if (iRun >= 2)
        {
            a.push_back((uint8_t)(0x80 | (iRun - 1)));
            PutPixel(aStored[k]);
            k += iRun;
            continue;
        }
        size_t iRaw = 1;
        while (k + iRaw < aStored.size() && iRaw < 5) iRaw++;
        a.push_back((uint8_t)(iRaw - 1));
        for (size_t i = 0; i < iRaw; i++) PutPixel(aStored[k + i]);
        k += iRaw;
    }
    return a;
}

// DDS kinds of the fixtures.
enum class DDSKind
{
    BGR,
    BGRA,
    DXT1,
    DXT3,
    DXT5,
    AlphaBGR, // the alpha flag with 24 bits: refused
};

// The magic, the 124-byte header and the data (or, for DDZ, its zlib stream).
inline Bytes MakeDDS(DDSKind eKind, uint32_t w, uint32_t h, uint32_t iMips, const Bytes& aData, bool bDDZ = false)
{
    Bytes a;
    const char* pMagic = bDDZ ? "DDZ " : "DDS ";
    a.insert(a.end(), pMagic, pMagic + 4);
    const bool bBlocks = eKind == DDSKind::DXT1 || eKind == DDSKind::DXT3 || eKind == DDSKind::DXT5;
    const uint32_t iBlockBytes = eKind == DDSKind::DXT1 ? 8 : 16;
    const uint32_t iPixel = eKind == DDSKind::BGRA ? 4 : 3;
    const uint32_t iLevel0 = bBlocks ? ((w + 3) / 4) * ((h + 3) / 4) * iBlockBytes : w * h * iPixel;
    PutLE32(a, 124);
    PutLE32(a, bBlocks ? 0x81007 : 0x100F);
    PutLE32(a, h);
    PutLE32(a, w);
    // The DDZ loader takes this field as the level-0 size whatever the flags.
    PutLE32(a, bBlocks || bDDZ ? iLevel0 : w * iPixel);
    PutLE32(a, 0);
    PutLE32(a, iMips);
    for (int i = 0; i < 11; i++) PutLE32(a, 0);
    PutLE32(a, 32);
    uint32_t iPixelFlags = 0x40, iBits = 24;
    const char* pFourCC = "\0\0\0\0";
    switch (eKind)
    {
    case DDSKind::BGR:
        break;
    case DDSKind::BGRA:
        iPixelFlags = 0x41;
        iBits = 32;
        break;
    case DDSKind::AlphaBGR:
        iPixelFlags = 0x41;
        break;
    default:
        iPixelFlags = 0x4;
        iBits = 0;
        pFourCC = eKind == DDSKind::DXT1 ? "DXT1" : eKind == DDSKind::DXT3 ? "DXT3" : "DXT5";
    }
    PutLE32(a, iPixelFlags);
    a.insert(a.end(), pFourCC, pFourCC + 4);
    PutLE32(a, iBits);
    for (int i = 0; i < 4; i++) PutLE32(a, 0);
    for (int i = 0; i < 5; i++) PutLE32(a, 0);
    if (!bDDZ)
    {
        a.insert(a.end(), aData.begin(), aData.end());
        return a;
    }
    Bytes aPacked(aData.size() + aData.size() / 10 + 64);
    Torvane::EngineCore::uint32 iPacked = (Torvane::EngineCore::uint32)aPacked.size();
    Torvane::EngineCore::Compressor::CompressZLIB(aData.data(), (Torvane::EngineCore::uint32)aData.size(),
                                                  aPacked.data(), iPacked);
    a.insert(a.end(), aPacked.begin(), aPacked.begin() + iPacked);
    return a;
}

// A PVR container (also the ETC files): the 52-byte header, then the data.
inline Bytes MakePVR(uint32_t iType, uint32_t w, uint32_t h, uint32_t iMips, uint32_t iAlphaMask, const Bytes& aData,
                     const char* pMagic = "PVR!")
{
    Bytes a;
    PutLE32(a, 52);
    PutLE32(a, h);
    PutLE32(a, w);
    PutLE32(a, iMips);
    PutLE32(a, iType);
    PutLE32(a, (uint32_t)aData.size());
    PutLE32(a, 4);
    for (int i = 0; i < 3; i++) PutLE32(a, 0);
    PutLE32(a, iAlphaMask);
    a.insert(a.end(), pMagic, pMagic + 4);
    PutLE32(a, 1);
    a.insert(a.end(), aData.begin(), aData.end());
    return a;
}

// Draws the texture over a w x h viewport at the origin, texel (i, j) onto
// pixel (i, j) with nearest sampling, and reads the R, G, B, A rows back,
// bottom row first.
inline Bytes DrawTexture(Torvane::EngineCore::uint32 iHandle, uint32_t w, uint32_t h)
{
    glBindTexture(GL_TEXTURE_2D, iHandle);
    glViewport(0, 0, (GLsizei)w, (GLsizei)h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FOG);
    // The device writes alpha only into render-to-texture targets.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    const GLfloat aCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat aTexels[] = {0, 0, 1, 0, 0, 1, 1, 1};
    QelTest::OffscreenGL::TakeArraysFromDevice();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, aCorners);
    glTexCoordPointer(2, GL_FLOAT, 0, aTexels);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    Bytes a((size_t)w * h * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    return a;
}

// R, G, B (, A) pixels widened to R, G, B, A (alpha 255 for three channels).
inline Bytes ToRGBA(const Bytes& a, uint32_t n)
{
    Bytes b;
    for (size_t i = 0; i + n <= a.size(); i += n)
    {
        b.insert(b.end(), a.begin() + i, a.begin() + i + 3);
        b.push_back(n == 4 ? a[i + 3] : 255);
    }
    return b;
}

// Whether the device's back end makes hardware textures (a 1 x 1 one is
// made and destroyed).
inline bool HasTextureObjects(Torvane::EngineCore::GFXDevice* pDevice)
{
    Torvane::EngineCore::uint32 iName = 0, i0 = 0, i1 = 0;
    const uint8_t aTexel[4] = {1, 2, 3, 4};
    if (!pDevice->CreateHardwareTexture2D(&iName, 3, 1, 1, 1, 0, 0, aTexel, 3, &i0, &i1, 0)) return false;
    pDevice->DestroyHardwareTexture2D(&iName, &i0, &i1);
    return true;
}

// A started kernel (player mode unless a test asks otherwise) over a scratch
// work path; its graphics device runs on an offscreen context of 512 x 512.
class TextureKernelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using namespace Torvane::EngineCore;
        ASSERT_TRUE(oGL.Open(512, 512)) << "no offscreen OpenGL ES 1.1 context";
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(KernelMode()));
        pKernel->SetWorkPath(String((oTree.Path() + "/").c_str()));
        pDevice = pKernel->GetGFXDevice();
        ASSERT_NE(nullptr, pDevice);
        ASSERT_TRUE(pDevice->Init(0, 0, 512, 512, false, true, 0, false, &oGL, false, false));
        oLog.Clear();
    }
    void TearDown() override
    {
        Torvane::EngineCore::Kernel::GetInstance()->Shutdown();
        oGL.Close();
    }

    // The player's, unless a test needs what only the editor keeps.
    virtual Torvane::EngineCore::Kernel::Mode KernelMode() const
    {
        return Torvane::EngineCore::Kernel::kModePlayer;
    }

    // Writes bytes under the work path.
    void WriteFile(const std::string& sRelative, const Bytes& a)
    {
        oTree.Write(sRelative, std::string(a.begin(), a.end()));
    }
    std::string Path(const std::string& sRelative) const { return oTree.Path(sRelative); }

    // A new empty texture, released by the caller.
    static Torvane::EngineCore::GFXTexture* NewTexture()
    {
        Torvane::EngineCore::GFXTexture* p = nullptr;
        EXPECT_TRUE(Torvane::EngineCore::GFXTexture::CreateEmpty(&p));
        return p;
    }

    OffscreenGL oGL;
    TempTree oTree;
    LogCapture oLog;
    Torvane::EngineCore::GFXDevice* pDevice = nullptr;
};

// The kernel's device where its back end makes hardware textures (skipped
// elsewhere), with the context its texture stages are set on.
class TextureStageTest : public TextureKernelTest
{
protected:
    void SetUp() override
    {
        TextureKernelTest::SetUp();
        if (HasFatalFailure()) return;
        if (!HasTextureObjects(pDevice)) GTEST_SKIP() << "the device's back end makes no hardware textures";
        pContext = Torvane::EngineCore::GFXDeviceContext::GetCurrent();
        ASSERT_NE(nullptr, pContext);
    }

    Torvane::EngineCore::GFXDeviceContext* pContext = nullptr;
};

} // namespace QelTest
