// Movie fixtures: generated clips (flat-colour frames, a Vorbis tone), a
// started kernel whose movie worker is stepped by the test, and colour checks.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "TheoraClipWriter.h"
#include "support/OffscreenGL.h"
#include "support/TextureReadback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace QelTest
{

using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::MOVMovie;
using Torvane::EngineCore::MOVPlayer;

inline std::string MakeClip(const QelMedia::ClipRecipe& o)
{
    std::vector<uint8_t> a;
    EXPECT_TRUE(QelMedia::EncodeTheoraClip(o, a));
    return std::string(a.begin(), a.end());
}

// Decoding is lossy: a flat colour comes back within a few steps.
inline bool NearColour(const uint8_t* pRGB, uint32_t iRGB, int iTolerance = 6)
{
    const int aWant[3] = {(int)(iRGB >> 16) & 0xFF, (int)(iRGB >> 8) & 0xFF, (int)iRGB & 0xFF};
    for (int c = 0; c < 3; c++)
        if (std::abs((int)pRGB[c] - aWant[c]) > iTolerance) return false;
    return true;
}

inline std::string ColourText(const uint8_t* p)
{
    char a[32];
    snprintf(a, sizeof(a), "(%d, %d, %d, %d)", p[0], p[1], p[2], p[3]);
    return a;
}

// A kernel over a scratch work path with a graphics device on an offscreen
// context; the movie worker runs only when a test steps it.
class MovieKernelTest : public ResourceKernelTest
{
protected:
    void SetUp() override
    {
        const int iHeight = iSurfaceHeight ? iSurfaceHeight : iSurfaceSide;
        ASSERT_TRUE(oGL.Open(iSurfaceSide, iHeight)) << "no offscreen OpenGL ES 1.1 context";
        ResourceKernelTest::SetUp();
        if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_TRUE(Kernel::GetInstance()->GetGFXDevice()->Init(0, 0, (uint16_t)iSurfaceSide, (uint16_t)iHeight,
                                                                false, true, 0, false, &oGL, false, false));
        Player()->GetWorker().SetStartOnRegistration(false);
    }
    void TearDown() override
    {
        ResourceKernelTest::TearDown();
        oGL.Close();
    }

    static MOVPlayer* Player() { return Kernel::GetInstance()->GetMOVPlayer(); }

    // Writes the clip outside the pack and opens it as an external movie.
    MOVMovie* OpenClip(const std::string& sBytes, const std::string& sName = "clip.ogg")
    {
        oTree.Write(sName, sBytes);
        return Player()->OpenExternalMovie(Torvane::EngineCore::String(("file://" + oTree.Path(sName)).c_str()));
    }

    // One worker pass of the given length, then the main thread's texture
    // request.
    static void Step(MOVMovie* pMovie, float fSeconds)
    {
        Player()->GetWorker().RunOneFrame(fSeconds);
        pMovie->GetTexture();
    }

    // Texel (x, y) of the last converted frame; row 0 is the bottom line.
    static const uint8_t* Texel(const MOVMovie* pMovie, uint32_t x, uint32_t y)
    {
        return pMovie->GetFrameBuffer() + ((size_t)y * pMovie->GetTextureWidth() + x) * 4;
    }

    OffscreenGL oGL;
    // Set before SetUp by fixtures that draw on a larger square surface.
    int iSurfaceSide = 64;
    // The surface's height when it is no square (0: the side).
    int iSurfaceHeight = 0;
};

} // namespace QelTest
