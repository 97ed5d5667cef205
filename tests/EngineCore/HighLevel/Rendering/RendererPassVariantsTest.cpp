// The frame pass per stereo eye, per tile of a larger picture, per cube face
// and per panorama panel: where each draws, what it shows, and that the
// camera, the viewport and the device's route and tile come back.
#include "EngineCore/HighLevel/Rendering/RenderMapTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cstring>

using namespace Torvane::EngineCore;
using QelTest::Channels;
using QelTest::Near;
using QelTest::ReadRGB;
using QelTest::RGB;

namespace
{

const float kHalfPi = 1.5707964f;

//------------------------------------------------------------------------------
// Stereo
//------------------------------------------------------------------------------
class RendererStereoTest : public QelTest::RenderMapTest
{
protected:
    RendererStereoTest() { iStencilBits = 8; }

    // The columns the red unit quad at distance 5 covers for an eye (0 the
    // first, moved left) in a viewport of the given pixel origin and width:
    // the camera steps half the separation aside and its projection is
    // shifted by its eye offset times near squared over (near + focal).
    static std::pair<int, int> EyeColumns(int iEye, float e, float p, float fLeft, float fWidth)
    {
        const float n = 0.1f, fTop = n * 0.5f;
        const float fCameraX = iEye == 0 ? -0.5f * e : 0.5f * e;
        const float fShift = (iEye == 0 ? 0.5f * e : -0.5f * e) * n * n / (n + p);
        auto Column = [&](float x)
        { return fLeft + ((n * (x - fCameraX) / 5.0f - fShift) / fTop + 1.0f) * 0.5f * fWidth; };
        return Covered(Column(-0.5f), Column(0.5f));
    }
    static bool IsRed(int x, int y) { return Near(Channels(0xFF0000), ReadRGB(x, y), 8); }
};

TEST_F(RendererStereoTest, EachEyeDrawsWhereItsTypeSaysFromItsOwnPlace)
{
    const float e = 1.0f, p = 2.0f;
    AddShape(pScene, Vector3(0.0f, 0.0f, -5.0f), NewQuad(1.0f), NewUnlit(0xFF0000));
    Camera(pCamera).fAspectRatioScale = 1.0f;
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    const auto aFull1 = EyeColumns(0, e, p, 0.0f, 64.0f), aFull2 = EyeColumns(1, e, p, 0.0f, 64.0f);
    ASSERT_NE(aFull1, aFull2) << "the eyes must see the quad in different places";

    // Type, and for each eye the row to look along, the columns of its
    // viewport and those the quad covers.
    struct Case
    {
        uint8 iType;
        int aRows[2];
        int aViewports[2][2];
        std::pair<int, int> aColumns[2];
    };
    const Case aCases[] = {
        // One above the other: the first eye on top, each at full width.
        {1, {48, 16}, {{0, 64}, {0, 64}}, {aFull1, aFull2}},
        // Side by side: the first eye on the left, each half as wide.
        {2,
         {32, 32},
         {{0, 32}, {32, 64}},
         {EyeColumns(0, e, p, 0.0f, 32.0f), EyeColumns(1, e, p, 32.0f, 32.0f)}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "stereo type " << (int)c.iType);
        ASSERT_TRUE(pRenderer->DrawStereo(pScene, e, p, c.iType, true));
        for (int iEye = 0; iEye < 2; iEye++)
        {
            const int y = c.aRows[iEye], x0 = c.aViewports[iEye][0];
            auto aSpan = Span(c.aViewports[iEye][1] - x0, [&](int i) { return IsRed(x0 + i, y); });
            EXPECT_NEAR(c.aColumns[iEye].first, x0 + aSpan.first, 1) << "eye " << iEye + 1;
            EXPECT_NEAR(c.aColumns[iEye].second, x0 + aSpan.second, 1) << "eye " << iEye + 1;
        }
    }

    // Interlaced: one clear, then the eyes on alternate rows (type 3) or
    // columns (type 4) of the full view; the stencil marks the second eye's
    // on even lines.
    for (uint8 iType : {3, 4})
    {
        SCOPED_TRACE(testing::Message() << "stereo type " << (int)iType);
        ASSERT_TRUE(pRenderer->DrawStereo(pScene, e, p, iType, true));
        for (int y = 28; y < 36; y++)
            for (int x = 16; x < 48; x++)
            {
                const int iEye = ((iType == 3 ? y : x) % 2 == 0) ? 1 : 0;
                const auto& a = iEye == 0 ? aFull1 : aFull2;
                if (std::abs(x - a.first) <= 1 || std::abs(x - a.second) <= 1) continue;
                EXPECT_EQ(x >= a.first && x <= a.second, IsRed(x, y)) << "pixel " << x << ", " << y;
            }
    }

    // Everything the eyes borrowed is back.
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), pCamera->GetTransform().GetTranslation(Transform::kSpaceParent));
    EXPECT_EQ(1.0f, Camera(pCamera).fAspectRatioScale);
    EXPECT_EQ(0.0f, Camera(pCamera).fStereoEyeOffset);
    EXPECT_EQ(0.0f, Camera(pCamera).fStereoParameter);
    EXPECT_EQ(GFXDevice::kOutputRouteDefault, pDevice->eOutputRoute);
    EXPECT_EQ(0u, pRenderer->GetStereoType());
    EXPECT_EQ(1.0f, pTarget->GetViewportWidth());
    EXPECT_EQ(1.0f, pTarget->GetViewportHeight());
}

// Without a scene both eyes draw the background from nowhere; the frame is
// cleared with the default colour.
TEST_F(RendererStereoTest, WithoutASceneBothEyesDrawTheClearColour)
{
    pRenderer->SetDefaultClearColor(GFXColor(0x205080FFu));
    for (uint8 iType : {1, 2, 3, 4})
    {
        EXPECT_TRUE(pRenderer->DrawStereo(nullptr, 1.0f, 2.0f, iType, true));
        EXPECT_TRUE(Near(Channels(0x205080), ReadRGB(10, 10), 1)) << (int)iType;
        EXPECT_TRUE(Near(Channels(0x205080), ReadRGB(50, 50), 1)) << (int)iType;
        EXPECT_EQ(0u, pRenderer->GetStereoType());
    }
}

//------------------------------------------------------------------------------
// Tiles and pixel buffers: a 480 x 480 surface, narrowed to 320 x 480 for
// the tiled pictures.
//------------------------------------------------------------------------------
class RendererPixelBufferTest : public QelTest::RenderMapTest
{
protected:
    RendererPixelBufferTest()
    {
        iSurfaceWidth = 480;
        iSurfaceHeight = 480;
    }

    GFXPixelBuffer* NewBuffer(uint32 iPixels, uint32 iFormat = GFXPixelBuffer::kPixelFormatRGBA)
    {
        GFXPixelBuffer* p = nullptr;
        EXPECT_TRUE(GFXPixelBuffer::Create(iPixels, iFormat, &p));
        if (p) aBuffers.push_back(p);
        return p;
    }
    void TearDown() override
    {
        for (GFXPixelBuffer* p : aBuffers) p->Release();
        aBuffers.clear();
        RenderMapTest::TearDown();
    }
    std::vector<GFXPixelBuffer*> aBuffers;
};

TEST_F(RendererPixelBufferTest, ATiledPictureIsTheSameAsOneDrawOfIt)
{
    // Quads whose edges fall on whole pixels of a 480 x 320 picture (64
    // pixels a unit at distance 5); the green one spans both tiles.
    pScene->SetBackgroundColor(GFXColor(0x202020FFu));
    AddShape(pScene, Vector3(0.0f, 0.0f, -5.0f), NewQuad(1.0f), NewUnlit(0xFF0000));
    AddShape(pScene, Vector3(1.5f, 0.5f, -5.0f), NewQuad(1.0f), NewUnlit(0x00FF00));
    AddShape(pScene, Vector3(-2.5f, -1.0f, -5.0f), NewQuad(1.0f), NewUnlit(0x0000FF));
    const uint32 n = 480 * 320;

    GFXPixelBuffer* pWhole = NewBuffer(n);
    ASSERT_TRUE(pRenderer->DrawToPixelBuffer(pScene, 480, 320, pWhole));
    const uint8* a = pWhole->GetPixelData();
    // The red quad spans pixels 208 to 271 and rows 128 to 191.
    EXPECT_EQ(0xFF, a[(160 * 480 + 240) * 4]);
    EXPECT_EQ(0x20, a[(160 * 480 + 200) * 4]);

    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    ASSERT_TRUE(pTarget->Resize(320, 480));
    GFXPixelBuffer* pTiled = NewBuffer(n);
    memset(pTiled->GetPixelData(), 0x55, n * 4);
    ASSERT_TRUE(pRenderer->DrawToPixelBuffer(pScene, 480, 320, pTiled));
    const uint8* b = pTiled->GetPixelData();
    for (uint32 i = 0; i < n; i++)
        for (uint32 c = 0; c < 3; c++)
            ASSERT_NEAR(a[i * 4 + c], b[i * 4 + c], 2)
                << "pixel " << i % 480 << ", " << i / 480 << " channel " << c;

    // What the tiles borrowed is back.
    EXPECT_EQ(1.0f, Camera(pCamera).fAspectRatioScale);
    for (int i = 0; i < 2; i++) EXPECT_EQ(0.0f, Camera(pCamera).aScreenTile[i]);
    for (int i = 2; i < 4; i++) EXPECT_EQ(1.0f, Camera(pCamera).aScreenTile[i]);
    EXPECT_EQ(Vector2(0.0f, 0.0f), pDevice->vTileOffset);
    EXPECT_EQ(Vector2(1.0f, 1.0f), pDevice->vTileScale);
    EXPECT_EQ(1.0f, pTarget->GetViewportWidth());
    EXPECT_EQ(1.0f, pTarget->GetViewportHeight());
}

TEST_F(RendererPixelBufferTest, ImpossiblePicturesFailAtOnce)
{
    GFXPixelBuffer* pBuffer = NewBuffer(480 * 320);
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    // An empty target: no tile count exists.
    for (const auto& s : {std::make_pair(0, 480), std::make_pair(320, 0)})
    {
        ASSERT_TRUE(pTarget->Resize((uint16)s.first, (uint16)s.second));
        EXPECT_FALSE(pRenderer->DrawToPixelBuffer(pScene, 480, 320, pBuffer)) << s.first << " x " << s.second;
    }
    ASSERT_TRUE(pTarget->Resize(320, 480));
    // A buffer one pixel short of the picture, tiled or not.
    GFXPixelBuffer* pShort = NewBuffer(480 * 320 - 1);
    EXPECT_FALSE(pRenderer->DrawToPixelBuffer(pScene, 480, 320, pShort));
    EXPECT_FALSE(pRenderer->DrawToPixelBuffer(pScene, 480, 320, nullptr));
    GFXPixelBuffer* pSmall = NewBuffer(100 * 100 - 1);
    EXPECT_FALSE(pRenderer->DrawToPixelBuffer(pScene, 100, 100, pSmall));
    // Without an active camera a tile has nothing to draw through.
    pScene->SetActiveCamera(nullptr);
    EXPECT_FALSE(pRenderer->DrawTile(pScene, 0.0f, 0.0f, 0.5f, 0.5f, true));
    EXPECT_FALSE(pRenderer->DrawTile(nullptr, 0.0f, 0.0f, 0.5f, 0.5f, true));
}

//------------------------------------------------------------------------------
// Cube faces and panoramas
//------------------------------------------------------------------------------
// A box of its own colour 5 units away along each axis.
struct Direction
{
    float x, y, z;
    uint32 iRGB;
};
const Direction kCompass[6] = {{0, 0, -5, 0xFF0000}, {0, 0, 5, 0x00FF00}, {-5, 0, 0, 0x0000FF},
                               {5, 0, 0, 0xFFFF00},  {0, 5, 0, 0x00FFFF}, {0, -5, 0, 0xFF00FF}};
enum
{
    kNegZ,
    kPosZ,
    kNegX,
    kPosX,
    kPosY,
    kNegY
};

class RendererCubeFaceTest : public QelTest::RenderMapTest
{
protected:
    void AddCompass()
    {
        for (const Direction& c : kCompass) AddBox(Vector3(c.x, c.y, c.z), 2.0f, c.iRGB);
    }
};

TEST_F(RendererCubeFaceTest, EachFaceAndPanelLooksItsOwnWay)
{
    AddCompass();
    // Faces: ahead, then a quarter turn to the right, back, to the left,
    // then down and up.
    const int aFaces[6] = {kNegZ, kPosX, kPosZ, kNegX, kNegY, kPosY};
    for (uint8 i = 0; i < 6; i++)
    {
        ASSERT_TRUE(pRenderer->DrawCubeFace(pScene, i, true));
        EXPECT_TRUE(Near(Channels(kCompass[aFaces[i]].iRGB), ReadRGB(32, 32), 2)) << "face " << (int)i;
    }

    // Panels a quarter of the width each, turning right from the camera's
    // heading; its pitch is left out.
    struct Case
    {
        float fYaw;
        int aPanels[4];
    };
    const Case aCases[] = {{0.0f, {kNegZ, kPosX, kPosZ, kNegX}}, {kHalfPi, {kPosX, kPosZ, kNegX, kNegZ}}};
    for (const Case& c : aCases)
    {
        Quaternion q;
        q.SetAngles(0.3f, c.fYaw, 0.0f);
        pCamera->GetTransform().SetRotation(q, Transform::kSpaceParent);
        pCamera->Update(true);
        ASSERT_TRUE(pRenderer->DrawPanoramic(pScene, false));
        for (int i = 0; i < 4; i++)
            EXPECT_TRUE(Near(Channels(kCompass[c.aPanels[i]].iRGB), ReadRGB(16 * i + 8, 32), 2))
                << "yaw " << c.fYaw << ", panel " << i;
    }
}

TEST_F(RendererCubeFaceTest, FacesAndPanelsPutACameraUnderATurnedParentBack)
{
    Object* pParent = AddObject(pScene, Object::kTypeGroup, Vector3(1.0f, 2.0f, 3.0f));
    Quaternion qParent, qOwn;
    qParent.SetAngles(0.4f, 1.1f, -0.2f);
    qOwn.SetAngles(-0.3f, 0.7f, 0.5f);
    pParent->GetTransform().SetRotation(qParent, Transform::kSpaceGlobal);
    pCamera->SetParent(pParent, false);
    pCamera->GetTransform().SetRotation(qOwn, Transform::kSpaceParent);
    Camera(pCamera).fFieldOfView = 0.6f;
    pParent->Update(true);
    pCamera->Update(true);
    const Quaternion qGlobal = pCamera->GetTransform().GetRotation(Transform::kSpaceGlobal);

    for (uint8 i = 0; i < 6; i++) ASSERT_TRUE(pRenderer->DrawCubeFace(pScene, i, true));
    EXPECT_TRUE(pRenderer->DrawPanoramic(pScene, true));
    EXPECT_FALSE(pRenderer->DrawCubeFace(pScene, 6, true)) << "a cube has six faces";

    const Quaternion qAfterOwn = pCamera->GetTransform().GetRotation(Transform::kSpaceParent);
    const Quaternion qAfterGlobal = pCamera->GetTransform().GetRotation(Transform::kSpaceGlobal);
    const float aOwn[4][2] = {
        {qOwn.x, qAfterOwn.x}, {qOwn.y, qAfterOwn.y}, {qOwn.z, qAfterOwn.z}, {qOwn.w, qAfterOwn.w}};
    const float aGlobal[4][2] = {{qGlobal.x, qAfterGlobal.x},
                                 {qGlobal.y, qAfterGlobal.y},
                                 {qGlobal.z, qAfterGlobal.z},
                                 {qGlobal.w, qAfterGlobal.w}};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(aOwn[i][0], aOwn[i][1]) << "own rotation, component " << i;
        EXPECT_NEAR(aGlobal[i][0], aGlobal[i][1], 1e-6f) << "global rotation, component " << i;
    }
    EXPECT_EQ(0.6f, Camera(pCamera).fFieldOfView);
    EXPECT_EQ(1.0f, pDevice->GetRenderTarget()->GetViewportWidth());

    // Without a scene or an active camera nothing is drawn.
    EXPECT_FALSE(pRenderer->DrawCubeFace(nullptr, 0, true));
    EXPECT_FALSE(pRenderer->DrawPanoramic(nullptr, true));
    pScene->SetActiveCamera(nullptr);
    EXPECT_FALSE(pRenderer->DrawCubeFace(pScene, 0, true));
    EXPECT_FALSE(pRenderer->DrawPanoramic(pScene, true));
}

} // namespace
