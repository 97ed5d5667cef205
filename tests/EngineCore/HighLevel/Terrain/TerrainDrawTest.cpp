// Terrain node meshes drawn by the graphics device in the offscreen context:
// a side view of every leaf shows the terrain's analytic top edge, and a
// grazing view over a seam between a coarse and a fine node shows no
// background through the seam while the skirts hang there.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenDevice.h"

#include "TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TerrainSupport::BuildGrid;

namespace
{

const int kSide = 64;

class TerrainDrawTest : public QelTest::OffscreenDeviceTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
        pMaterial->cEmissive = pMaterial->cAmbient = pMaterial->cDiffuse = GFXColor(0xFFFFFFFFu);
        pMaterial->cSpecular = GFXColor(0x000000FFu);
        pTerrain = new Terrain;
        // Lit, so that the material's white emission is what shows.
        oLight.eType = GFXLight::kTypeDirectional;
        oLight.cColor = GFXColor::FromBytes(255, 255, 255, 255);
        oLight.vPosition = Vector3(0.0f, -1.0f, 0.0f);
        pDevice->AddLight(&oLight);
    }
    void TearDown() override
    {
        delete pTerrain;
        if (pDevice)
        {
            pDevice->SetVertexSource(nullptr);
            pDevice->SetIndexSource(nullptr);
            pDevice->SetMaterial(nullptr);
            pDevice->RemoveAllLights();
            pDevice->Reset();
        }
        if (pMaterial) pMaterial->Release();
        QelTest::OffscreenDeviceTest::TearDown();
    }

    static GFXMesh* MeshOf(const TerrainChunkTree::Node* p)
    {
        ObjectShapeAttributes* s =
            p && p->pObject
                ? static_cast<ObjectShapeAttributes*>(p->pObject->GetAttributes(Object::kTypeShape))
                : nullptr;
        return s && s->GetMeshInstance() ? s->GetMeshInstance()->GetMesh() : nullptr;
    }

    // Clears to black and sets the projection (row vectors, translation in
    // the last row) with an identity view.
    void Begin(const Matrix44& mProjection)
    {
        ASSERT_TRUE(pDevice->BeginScene(true, true, false));
        pDevice->ResetMaterialOverrides();
        pDevice->Clear(true, true, false, true, GFXColor(0x000000FFu), true, true, true, true);
        pDevice->mProjection = mProjection;
        Matrix44 mIdentity;
        pDevice->SetViewMatrix(&mIdentity, nullptr);
    }
    // One node's mesh at its object, its indices cut to iIndices when given.
    void DrawNode(uint32 iNode, uint32 iIndices = 0)
    {
        const TerrainChunkTree::Node* p = pTerrain->GetChunkTree().GetNodeAt(iNode);
        GFXMesh* pMesh = MeshOf(p);
        ASSERT_NE(nullptr, pMesh) << iNode;
        GFXMeshSubset* s = pMesh->GetSubsetAt(0);
        GFXIndexBuffer* pIB = s->GetIB();
        const uint32 iFull = pIB->GetActiveCount();
        if (iIndices) pIB->SetActiveCount(iIndices);
        Matrix44 mModel;
        const Vector3 t = p->pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        mModel.SetIdentity();
        mModel[12] = t.x;
        mModel[13] = t.y;
        mModel[14] = t.z;
        pDevice->SetModelMatrix(&mModel, nullptr);
        pDevice->SetVertexSource(s->GetVB());
        pDevice->SetIndexSource(pIB);
        pDevice->SetMaterial(pMaterial);
        pDevice->ePrimitiveType = 0;
        EXPECT_TRUE(pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
        pIB->SetActiveCount(iFull);
    }
    static bool Covered(int x, int y)
    {
        unsigned char c[4];
        QelTest::OffscreenGL::ReadPixel(x, y, c);
        return c[0] > 64 || c[1] > 64 || c[2] > 64;
    }

    GFXMaterial* pMaterial = nullptr;
    Terrain* pTerrain = nullptr;
    GFXLight oLight;
};

float Waves(float x, float z)
{
    return 6.0f * std::sin(x / 10.0f) + z / 8.0f;
}

TEST_F(TerrainDrawTest, ASideViewOfTheActiveNodesShowsTheAnalyticTopEdge)
{
    // 4 x 4 chunks 32 wide, samples every 2 units, leaves of 16 quads: the
    // mesh vertices sit on the samples.
    pTerrain->SetChunkSize(16);
    BuildGrid(*pTerrain, {4, 4, 32, 17, 0, 0}, Waves);
    pTerrain->SetNodeScreenSizeThreshold(0);
    Object* pCamera = Object::GetFactory()->CreateObject(Object::kTypeCamera, 0);
    static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))->ComputeMatrices(1, 0);
    pTerrain->GetChunkTree().Update(pCamera);
    pCamera->Release();
    const Array<TerrainChunkTree::ActiveNode>& aActive = pTerrain->GetChunkTree().GetActiveNodes();
    ASSERT_EQ(16u, aActive.GetCount());

    // Seen from the low-z side looking along +z: x from 0 to 128 across
    // (mirrored, so that the view keeps the winding), y from -8 to 24 up,
    // nearer z in front.
    Matrix44 m;
    m.SetIdentity();
    m[0] = -2.0f / 128.0f;
    m[12] = 1.0f;
    m[5] = 2.0f / 32.0f;
    m[13] = -1.0f - (-8.0f) * (2.0f / 32.0f);
    m[10] = 1.0f / 64.0f;
    m[14] = -1.0f;
    Begin(m);
    for (uint32 i = 0; i < aActive.GetCount(); i++) DrawNode(aActive[i].iNodeIndex);

    // Column by column, the highest covered pixel against the far edge's
    // height (the terrain rises with z).
    int iChecked = 0;
    for (int px = 1; px < kSide - 1; px++)
    {
        const float x = 128.0f - ((float)px + 0.5f) * 2.0f;
        const float fTop = (Waves(x, 128) + 8.0f) * (float)kSide / 32.0f;
        int iTop = -1;
        for (int py = kSide - 1; py >= 0 && iTop < 0; py--)
            if (Covered(px, py)) iTop = py;
        ASSERT_GE(iTop, 0) << "column " << px;
        EXPECT_NEAR(fTop, (float)iTop + 1.0f, 1.0f) << "column " << px << " at x " << x;
        iChecked++;
        // No hole from the near skirt's foot (10 below the near edge, not
        // below the terrain's floor) up to the far edge.
        const float fFoot = std::max(Waves(x, 0) - 10.0f, pTerrain->GetBoundingBox().oMin.y);
        const int iFloor = (int)std::ceil((fFoot + 8.0f) * (float)kSide / 32.0f) + 1;
        for (int py = iFloor; py <= iTop; py++) EXPECT_TRUE(Covered(px, py)) << px << ", " << py;
    }
    EXPECT_EQ(kSide - 2, iChecked);
}

TEST_F(TerrainDrawTest, SkirtsCloseTheSeamBetweenACoarseAndAFineNode)
{
    // Two roots side by side along x, 64 wide; the heights wave along z with
    // a period of 8, so that the coarse root (samples every 4) lies flat at
    // 0 while the fine leaves (every 2) dip to -3 beside it.
    pTerrain->SetChunkSize(16);
    BuildGrid(*pTerrain, {4, 2, 32, 17, 0, 0},
              [](float, float z) { return 3.0f * std::sin(z * 3.14159265f / 4.0f); });
    TerrainChunkTree& t = pTerrain->GetChunkTree();
    ASSERT_EQ(2u, t.GetRoots().GetCount());
    const uint32 iCoarse = t.GetRoots()[0];
    const TerrainChunkTree::Node& oFine = *t.GetNodeAt(t.GetRoots()[1]);
    ASSERT_TRUE(t.BuildNodeMesh(iCoarse));
    for (int32 c : oFine.aChildren) ASSERT_TRUE(t.BuildNodeMesh((uint32)c));
    ASSERT_EQ(64.0f, t.GetNodeAt(iCoarse)->oBoundingBox.oMax.x);

    // Looking along -x from the fine side, down by 1 in 64: screen x is -z
    // (0..64), screen y is v = y - x / 64 (-6..4), nearer x in front.
    const float v0 = -6.0f, v1 = 4.0f;
    Matrix44 m;
    m.SetIdentity();
    m[0] = 0.0f;
    m[2] = -1.0f / 64.0f; // clip z from x: x = 128 near, x = 0 far
    m[1] = -(2.0f / (v1 - v0)) / 64.0f;
    m[5] = 2.0f / (v1 - v0);
    m[8] = -2.0f / 64.0f;
    m[9] = 0.0f;
    m[10] = 0.0f;
    m[12] = 1.0f;
    m[13] = -1.0f - v0 * (2.0f / (v1 - v0));
    m[14] = 1.0f;
    // Rows of v in (-3, -1.1): a ray there passes over the fine leaves and
    // meets the seam between the two edges where the fine edge dips.
    auto Background = [&]()
    {
        int n = 0;
        for (int py = 0; py < kSide; py++)
        {
            const float v = v0 + ((float)py + 0.5f) * (v1 - v0) / (float)kSide;
            if (v <= -3.0f || v >= -1.1f) continue;
            for (int px = 0; px < kSide; px++) n += !Covered(px, py);
        }
        return n;
    };
    const uint32 n = 16, iGrid = 6 * n * n;
    for (bool bSkirts : {true, false})
    {
        Begin(m);
        DrawNode(iCoarse, bSkirts ? 0 : iGrid);
        for (int32 c : oFine.aChildren) DrawNode((uint32)c, bSkirts ? 0 : iGrid);
        if (bSkirts)
            EXPECT_EQ(0, Background()) << "the coarse node's skirt fills the seam";
        else
            EXPECT_GT(Background(), 8) << "without skirts the seam lets the background through";
        pDevice->EndScene();
    }
}

} // namespace
