// The terrain's frame instances drawn by the graphics device's grass path in
// the offscreen context, through the camera that filled them: the back to
// front order blends, the fade reaches the frame, and a blade covers the
// silhouette its anchor's scale and the layer's grass size make.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "support/OffscreenDevice.h"

#include "TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace Torvane::EngineCore;
using QelTest::TerrainSupport::BuildGrid;
using QelTest::TerrainSupport::Flat;

namespace
{

const int kSide = 64;
// Camera position: above chunk 7 of a 3 x 3 grid of 16-wide chunks, looking
// down -z.
const Vector3 kCamera(24, 1, 60);

class TerrainVegetationDrawTest : public QelTest::OffscreenDeviceTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        pTerrain = new Terrain;
        pTerrain->SetChunkSize(4);
        BuildGrid(*pTerrain, {3, 3, 16, 5, 0, 0}, Flat);
        uint32 i = 0;
        ASSERT_TRUE(pTerrain->AddVegetationLayer(i));
        Layer().SetGrassSize(Vector2(4, 4));
        Layer().SetGrassViewDistance(20);
        ASSERT_TRUE(pTerrain->GetChunkAt(7)->GetVegetationTable().AddEmpty(0));

        pCamera = Object::GetFactory()->CreateObject(Object::kTypeCamera, 0);
        ASSERT_NE(nullptr, pCamera);
        pCamera->GetTransform().SetTranslation(kCamera, Transform::kSpaceGlobal);
        pCamera->Update(true);
        Camera().ComputeMatrices(1.0f, 0.0f);
    }
    void TearDown() override
    {
        if (pCamera) pCamera->Release();
        delete pTerrain;
        if (pDevice) pDevice->Reset();
        QelTest::OffscreenDeviceTest::TearDown();
    }

    TerrainVegetationLayer& Layer() { return *pTerrain->GetVegetationLayerAt(0); }
    ObjectCameraAttributes& Camera()
    {
        return *static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    }
    // A blade of the colour at the offset from the camera, standing on it.
    void Place(const Vector3& vOffset, GFXColor c, float fScale = 1.0f)
    {
        const Vector3 P =
            pTerrain->GetChunkAt(7)->GetObject()->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        ASSERT_TRUE(pTerrain->AddChunkVegetationAnchor(7, 0, kCamera + vOffset - P, Vector3(1, 0, 0),
                                                       Vector3(0, 1, 0), Vector3(0, 0, 1), fScale, c));
    }

    // Updates the terrain and draws the layer's frame instances through the
    // camera on black, untextured (the white dummy texture).
    void UpdateAndDraw()
    {
        pTerrain->Update(pCamera);
        ASSERT_TRUE(pDevice->BeginScene(true, true, false));
        pDevice->Clear(true, true, false, true, GFXColor(0x000000FFu), true, true, true, true);
        pDevice->mProjection = Camera().GetProjectionMatrix();
        Matrix44 mIdentity;
        pDevice->SetViewMatrix(&Camera().GetViewMatrix(), nullptr);
        pDevice->SetModelMatrix(&mIdentity, nullptr);
        GFXTexture* pWhite = nullptr;
        ASSERT_TRUE(pDevice->GetDummyTexture(&pWhite));
        ASSERT_TRUE(pDevice->DrawGrassBegin());
        const Array<GFXEntityAnchor>& a = Layer().GetFrameInstances();
        EXPECT_TRUE(pDevice->DrawGrass(a.GetItems(), a.GetCount(), pWhite, 0.0f, 0.0f, 0.0f, 4));
        EXPECT_TRUE(pDevice->DrawGrassEnd());
        pDevice->EndScene();
    }

    static std::array<int, 3> Pixel(int x, int y)
    {
        unsigned char c[4];
        QelTest::OffscreenGL::ReadPixel(x, y, c);
        return {c[0], c[1], c[2]};
    }
    // Where the camera shows a world point, in pixels from the lower left.
    Vector2 Project(const Vector3& p)
    {
        const Vector3 v = Camera().GetViewProjectionMatrix().TransformVector44(p);
        return Vector2((v.x + 1.0f) * 0.5f * kSide, (v.y + 1.0f) * 0.5f * kSide);
    }
    static float Alpha(const GFXEntityAnchor& o) { return (float)o.cColor.GetAlpha() / 255.0f; }

    Terrain* pTerrain = nullptr;
    Object* pCamera = nullptr;
};

TEST_F(TerrainVegetationDrawTest, HalfTransparentBladesBlendFarthestFirst)
{
    // Red 17 away, blue 16 away, each faded part of the way.
    Place(Vector3(0, -2, -17), GFXColor::FromBytes(255, 0, 0, 255));
    Place(Vector3(0, -2, -16), GFXColor::FromBytes(0, 0, 255, 255));
    UpdateAndDraw();
    const Array<GFXEntityAnchor>& a = Layer().GetFrameInstances();
    ASSERT_EQ(2u, a.GetCount());
    const float r = Alpha(a[0]), b = Alpha(a[1]);
    ASSERT_EQ(0xFF0000u, a[0].cColor.iRGBA >> 8) << "red first";
    ASSERT_GT(r, 0.2f);
    ASSERT_LT(r, 0.8f);
    ASSERT_GT(b, 0.2f);
    ASSERT_LT(b, 0.8f);
    // Both blades cover the middle of the view.
    const std::array<int, 3> c = Pixel(kSide / 2, kSide / 2);
    EXPECT_NEAR(255.0f * r * (1.0f - b), (float)c[0], 3.0f);
    EXPECT_EQ(0, c[1]);
    EXPECT_NEAR(255.0f * b, (float)c[2], 3.0f);
}

TEST_F(TerrainVegetationDrawTest, ABladeBeyondTheFullOpacityDistanceShowsTheFade)
{
    // d / sqrt(2) = 14.14 < 18.03 < 20: f = 1 - (325 - 200) / 200.
    Place(Vector3(0, -1, -18), GFXColor::FromBytes(255, 255, 255, 255));
    UpdateAndDraw();
    ASSERT_EQ(1u, Layer().GetFrameInstances().GetCount());
    const float f = 1.0f - (325.0f - 200.0f) / 200.0f;
    const std::array<int, 3> c = Pixel(kSide / 2, kSide / 2);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(255.0f * f, (float)c[i], 3.0f) << i;
}

TEST_F(TerrainVegetationDrawTest, ABladeOfFullScaleCoversTheGrassSizeSilhouette)
{
    // A blade 4 wide and 4 high standing 2 below the camera, 10 away.
    const Vector3 W = kCamera + Vector3(0, -2, -10);
    Place(W - kCamera, GFXColor::FromBytes(255, 255, 255, 255));
    UpdateAndDraw();
    ASSERT_EQ(1u, Layer().GetFrameInstances().GetCount());
    const Vector2 vLow = Project(W + Vector3(-2, 0, 0)), vHigh = Project(W + Vector3(2, 4, 0));
    ASSERT_GT(vHigh.x - vLow.x, 8.0f) << "a silhouette worth measuring";
    int iChecked = 0;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++)
        {
            const float cx = (float)x + 0.5f, cy = (float)y + 0.5f;
            const bool bInside = cx > vLow.x + 1 && cx < vHigh.x - 1 && cy > vLow.y + 1 && cy < vHigh.y - 1;
            const bool bOutside = cx < vLow.x - 1 || cx > vHigh.x + 1 || cy < vLow.y - 1 || cy > vHigh.y + 1;
            if (!bInside && !bOutside) continue;
            EXPECT_EQ(bInside ? 255 : 0, Pixel(x, y)[0]) << x << ", " << y;
            iChecked++;
        }
    EXPECT_GT(iChecked, kSide * kSide / 2);
}

} // namespace
