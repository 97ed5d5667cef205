// The software block decoders against Mesa's: the same blocks are uploaded
// as a compressed texture in the OpenGL ES 1.1 test context, drawn 1:1 with
// nearest filtering and read back. Mesa names the DXT extensions in OpenGL ES
// 1.1 but refuses the uploads there; its same decoder is then reached
// through a desktop OpenGL context on the same display, and the decoded
// texels read back with glGetTexImage.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "ImageTestSupport.h"
#include "support/OffscreenGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

using namespace Torvane::EngineCore;
using QelTest::Pixels;

namespace
{

#ifndef GL_COMPRESSED_RGB_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif

typedef QelTest::OffscreenGLTest ImageUtilsGL;

bool HasExtension(const char* pName)
{
    const char* p = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return p &&
           std::string(" ").append(p).append(" ").find(std::string(" ") + pName + " ") != std::string::npos;
}

// Draws the texture over a w x h viewport, texel (i, j) onto pixel (i, j),
// and reads it back as R, G, B, A rows, the first stored row first.
bool DrawnByTheDriver(GLenum eFormat, uint32 w, uint32 h, const Pixels& aBlocks, Pixels& aOut)
{
    GLuint iTexture = 0;
    glGenTextures(1, &iTexture);
    glBindTexture(GL_TEXTURE_2D, iTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, eFormat, (GLsizei)w, (GLsizei)h, 0, (GLsizei)aBlocks.size(),
                           aBlocks.data());
    if (glGetError() != GL_NO_ERROR) return false;

    glViewport(0, 0, (GLsizei)w, (GLsizei)h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    const GLfloat aCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat aTexels[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, aCorners);
    glTexCoordPointer(2, GL_FLOAT, 0, aTexels);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    aOut.assign(w * h * 4, 0);
    glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_RGBA, GL_UNSIGNED_BYTE, aOut.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDeleteTextures(1, &iTexture);
    return glGetError() == GL_NO_ERROR;
}

// Mesa's decoding of the blocks through a desktop OpenGL context, as R, G, B,
// A rows; the test context is current again afterwards.
bool DecodedByMesa(QelTest::OffscreenGL& oTestContext, GLenum eFormat, uint32 w, uint32 h,
                   const Pixels& aBlocks, Pixels& aOut)
{
    typedef void (*GetTexImage)(GLenum, GLint, GLenum, GLenum, void*);
    auto pGetDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    auto pGetTexImage = (GetTexImage)eglGetProcAddress("glGetTexImage");
    if (!pGetDisplay || !pGetTexImage) return false;
    EGLDisplay pDisplay = pGetDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint iMajor, iMinor, iConfigs = 0;
    EGLConfig pConfig;
    const EGLint aConfig[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                              EGL_NONE};
    if (!eglInitialize(pDisplay, &iMajor, &iMinor) ||
        !eglChooseConfig(pDisplay, aConfig, &pConfig, 1, &iConfigs) || iConfigs < 1 ||
        !eglBindAPI(EGL_OPENGL_API))
        return false;
    EGLContext pContext = eglCreateContext(pDisplay, pConfig, EGL_NO_CONTEXT, nullptr);
    bool bOk =
        pContext != EGL_NO_CONTEXT && eglMakeCurrent(pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, pContext);
    if (bOk)
    {
        GLuint iTexture = 0;
        glGenTextures(1, &iTexture);
        glBindTexture(GL_TEXTURE_2D, iTexture);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, eFormat, (GLsizei)w, (GLsizei)h, 0, (GLsizei)aBlocks.size(),
                               aBlocks.data());
        aOut.assign(w * h * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        pGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, aOut.data());
        bOk = glGetError() == GL_NO_ERROR;
        glDeleteTextures(1, &iTexture);
        eglMakeCurrent(pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (pContext != EGL_NO_CONTEXT) eglDestroyContext(pDisplay, pContext);
    eglBindAPI(EGL_OPENGL_ES_API);
    return oTestContext.MakeCurrent() && bOk;
}

// Largest channel difference; alpha compared only for 4-byte outputs.
int MaxDifference(const Pixels& aOurs, uint32 n, const Pixels& aDriver)
{
    int iMax = 0;
    for (size_t i = 0; i < aOurs.size() / n; i++)
        for (uint32 c = 0; c < n; c++)
            iMax = std::max(iMax, std::abs((int)aOurs[i * n + c] - (int)aDriver[i * 4 + c]));
    return iMax;
}

// Random blocks, with a share of DXT1 blocks in their three-colour mode and
// DXT5 blocks in their six-alpha mode, which random words give anyway.
Pixels RandomBlocks(uint32 iCount, uint32 iBlockBytes, uint32 iSeed)
{
    std::mt19937 oRandom(iSeed);
    Pixels a(iCount * iBlockBytes);
    for (auto& b : a) b = (uint8)oRandom();
    return a;
}

} // namespace

// The driver widens 5- and 6-bit endpoints by repeating their high bits,
// where the engine leaves the low bits 0 (as its R5G6B5 pixels): a channel
// may differ by up to 8 (7 for the endpoint, 1 for rounding the blend).
TEST_F(ImageUtilsGL, DXTBlocksDecodeAsMesaDoes)
{
    const uint32 w = 32, h = 16;
    const struct
    {
        const char* pExtension;
        GLenum eFormat;
        uint32 iBlockBytes, n;
        bool (*pDecode)(uint16, uint16, const void*, uint32, void*);
    } aCases[] = {
        {"GL_EXT_texture_compression_dxt1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 3,
         ImageUtils::DecompressDXT1},
        {"GL_ANGLE_texture_compression_dxt3", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16, 4,
         ImageUtils::DecompressDXT3},
        {"GL_ANGLE_texture_compression_dxt5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, 4,
         ImageUtils::DecompressDXT5},
    };
    for (const auto& c : aCases)
    {
        if (!HasExtension(c.pExtension))
        {
            ADD_FAILURE() << "the driver lacks " << c.pExtension;
            continue;
        }
        const Pixels aBlocks = RandomBlocks(w * h / 16, c.iBlockBytes, c.eFormat);
        Pixels aOurs(w * h * c.n), aDriver;
        ASSERT_TRUE(c.pDecode(w, h, aBlocks.data(), (uint32)aBlocks.size(), aOurs.data()));
        const bool bDrawn = DrawnByTheDriver(c.eFormat, w, h, aBlocks, aDriver);
        if (!bDrawn)
        {
            ASSERT_TRUE(DecodedByMesa(oGL, c.eFormat, w, h, aBlocks, aDriver)) << c.pExtension;
        }
        EXPECT_LE(MaxDifference(aOurs, c.n, aDriver), 8) << c.pExtension;
    }
}

TEST_F(ImageUtilsGL, ETC1BlocksDecodeAsTheDriverDoes)
{
    if (!HasExtension("GL_OES_compressed_ETC1_RGB8_texture")) GTEST_SKIP() << "the driver lacks ETC1";
    const uint32 w = 32, h = 32;
    Pixels aBlocks = RandomBlocks(w * h / 16, 8, 23);
    // A differential block whose second base leaves 0..31 is invalid (its
    // decoding undefined): such deltas are cut to the range.
    for (size_t i = 0; i < aBlocks.size(); i += 8)
    {
        if (!(aBlocks[i + 3] & 2)) continue;
        for (int c = 0; c < 3; c++)
        {
            const int iBase = aBlocks[i + c] >> 3, iBits = aBlocks[i + c] & 7;
            const int iDelta = std::min(std::max(iBits >= 4 ? iBits - 8 : iBits, -iBase), 31 - iBase);
            aBlocks[i + c] = (uint8)((iBase << 3) | (iDelta & 7));
        }
    }
    Pixels aOurs(w * h * 3), aDriver;
    ASSERT_TRUE(ImageUtils::DecompressETC1(w, h, aBlocks.data(), (uint32)aBlocks.size(), aOurs.data()));
    ASSERT_TRUE(DrawnByTheDriver(GL_ETC1_RGB8_OES, w, h, aBlocks, aDriver));
    EXPECT_EQ(0, MaxDifference(aOurs, 3, aDriver));
}
