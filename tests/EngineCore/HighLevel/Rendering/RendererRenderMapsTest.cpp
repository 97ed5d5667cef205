// Cameras drawing into render maps before the main view, through framebuffer
// objects or by copy out of the frame buffer's corner.
#include "EngineCore/HighLevel/Rendering/RenderMapTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

using namespace Torvane::EngineCore;
using QelTest::Channels;
using QelTest::Near;
using QelTest::ReadRGB;
using QelTest::RGB;

namespace
{

class RendererRenderMapsTest : public QelTest::RenderMapTest
{
protected:
    // A material that shows the map's texture as it is.
    GFXMaterial* NewMapMaterial(GFXRenderMap* pMap)
    {
        GFXMaterial* p = NewMaterial();
        if (!p) return nullptr;
        // The base stage modulates twice: a colour of one half leaves the
        // texture as it is.
        p->cEmissive = GFXColor(0x808080FFu);
        p->cAmbient = p->cDiffuse = p->cSpecular = GFXColor(0x000000FFu);
        p->SetDoubleSided(true);
        p->SetEffectMap0RenderMap(pMap);
        // A map copied out of the frame buffer takes the frame buffer's
        // alpha, which no pass keeps: only the colour is shown.
        p->SetEffectMap0AlphaMode(GFXMaterial::kTextureAlphaModeIgnore);
        return p;
    }
    uint32 DrawsOfOneFrame()
    {
        const uint32 n = pDevice->iDrawCalls;
        Frame(pScene);
        return pDevice->iDrawCalls - n;
    }
};

// The map camera stands far from the main view and sees a red box in the
// upper right of its view; the main view is filled by a quad that shows the
// map. Both ways of drawing the map give the same texels, and the main view
// shows them where they are in the map.
TEST_F(RendererRenderMapsTest, AMapCameraFillsItsTextureThroughEitherPath)
{
    ASSERT_TRUE(pDevice->bFramebufferObjects) << "the driver lists no framebuffer objects";
    pScene->SetBackgroundColor(GFXColor(0x000040FFu));
    GFXRenderMap* pMap = NewRenderMap(64);
    Object* pMapCamera = AddMapCamera(Vector3(100.0f, 0.0f, 0.0f), pMap);
    ASSERT_NE(pMapCamera, pScene->GetActiveCamera())
        << "the map is drawn by a camera that is not the active one";
    AddBox(Vector3(100.5f, 0.5f, -2.0f), 0.5f, 0xFF0000);
    // At distance 1 a side of 1 fills the view: texel for pixel.
    AddShape(pScene, Vector3(0.0f, 0.0f, -1.0f), NewQuad(1.0f), NewMapMaterial(pMap));

    Texels aMaps[2];
    for (int iPath = 0; iPath < 2; iPath++)
    {
        SCOPED_TRACE(iPath == 0 ? "framebuffer object" : "copy out of the frame buffer");
        pDevice->bFramebufferObjects = iPath == 0;
        Frame(pScene);
        const Texels o = ReadMap(pMap);
        ASSERT_EQ(64, o.iSide);
        // The box's front face spans pixels 39 to 58 of the map on both axes.
        EXPECT_TRUE(o.IsRed(50, 50));
        for (const auto& a : {std::make_pair(20, 50), std::make_pair(50, 20), std::make_pair(20, 20)})
            EXPECT_TRUE(Near(Channels(0x000040), o.At(a.first, a.second), 1))
                << "the map's background at " << a.first << ", " << a.second;
        for (int y = 0; y < 64; y += 3)
            for (int x = 0; x < 64; x += 3)
                ASSERT_TRUE(Near(o.At(x, y), ReadRGB(x, y), 2)) << "main view at " << x << ", " << y;
        aMaps[iPath] = o;
    }
    pDevice->bFramebufferObjects = true;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_TRUE(Near(aMaps[0].At(x, y), aMaps[1].At(x, y), 2)) << "texel " << x << ", " << y;
}

// A hidden map camera draws nothing: its map is never even sized.
TEST_F(RendererRenderMapsTest, AHiddenMapCameraDrawsNothing)
{
    AddBox(Vector3(0.0f, 0.0f, -5.0f), 1.0f, 0xFF0000);
    const uint32 iAlone = DrawsOfOneFrame();
    ASSERT_GT(iAlone, 0u);

    GFXRenderMap* pMap = NewRenderMap(64);
    Object* pMapCamera = AddMapCamera(Vector3(0.0f, 0.0f, 0.0f), pMap);
    pMapCamera->RemoveFlags(Object::kFlagVisible);
    EXPECT_EQ(iAlone, DrawsOfOneFrame());
    EXPECT_EQ(0, pMap->GetColorTexture()->iWidth);

    pMapCamera->AddFlags(Object::kFlagVisible);
    EXPECT_EQ(2 * iAlone, DrawsOfOneFrame()) << "the box once in the map and once in the view";
    EXPECT_TRUE(ReadMap(pMap).IsRed(32, 32));
}

// The pass leaves the map camera's aspect and stereo values, and the
// target's viewport, as it found them.
TEST_F(RendererRenderMapsTest, TheMapPassPutsBackWhatItChanged)
{
    GFXRenderMap* pMap = NewRenderMap(32);
    Object* pMapCamera = AddMapCamera(Vector3(0.0f, 0.0f, 0.0f), pMap);
    Camera(pMapCamera).fAspectRatioScale = 1.5f;
    Camera(pMapCamera).fStereoEyeOffset = 0.25f;
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    pTarget->SetViewport(0.0f, 0.0f, 0.75f, 0.5f);
    for (bool bFramebufferObjects : {true, false})
    {
        pDevice->bFramebufferObjects = bFramebufferObjects;
        Frame(pScene);
        EXPECT_EQ(32, pMap->GetColorTexture()->iWidth);
        EXPECT_EQ(1.5f, Camera(pMapCamera).fAspectRatioScale);
        EXPECT_EQ(0.25f, Camera(pMapCamera).fStereoEyeOffset);
        EXPECT_EQ(0.75f, pTarget->GetViewportWidth());
        EXPECT_EQ(0.5f, pTarget->GetViewportHeight());
        EXPECT_FALSE(pDevice->bFlipY);
        EXPECT_EQ(0u, pDevice->iTextureFramebufferCurrent);
    }
    pDevice->bFramebufferObjects = true;
}

} // namespace
