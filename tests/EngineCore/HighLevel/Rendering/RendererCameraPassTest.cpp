// The camera pass in the offscreen ES 1.1 context: the camera's matrices
// reach the device and GL, a rectangle drawn with them covers its projected
// outline (turned under a rotated screen), a near clip plane cuts what lies
// on the camera's side and replaces the frustum's near plane, the object and
// subset visibility tests, the cameras and targets that cannot be drawn, and
// what a render-map camera's pass leaves undone.
#include "EngineCore/HighLevel/Rendering/CameraPassTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kWhite = 0xFFFFFF;
const uint32 kBlack = 0x000000;

class RendererCameraPassTest : public QelTest::CameraPassTest
{
protected:
    void TearDown() override
    {
        if (pQuad) pQuad->Release();
        if (pWhite) pWhite->Release();
        if (pDevice)
        {
            pDevice->SetVertexSource(nullptr);
            pDevice->SetMaterial(nullptr);
            pDevice->iViewportRotation = 0;
        }
        QelTest::CameraPassTest::TearDown();
    }

    // A flat rectangle facing the camera at z, from (-hx, -hy) to (hx, hy),
    // drawn with the device's current projection and view in unlit white
    // over black.
    void DrawRectangle(float hx, float hy, float z)
    {
        if (!pQuad)
        {
            ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, GFXVertexBuffer::kUsageStatic, 0, 4,
                                                &pQuad));
            ASSERT_TRUE(GFXMaterial::Create(&pWhite));
            pWhite->cEmissive = GFXColor(0xFFFFFFFFu);
            pWhite->cAmbient = pWhite->cDiffuse = pWhite->cSpecular = GFXColor(0x000000FFu);
        }
        ASSERT_TRUE(pQuad->Lock(GFXVertexBuffer::kLockModeWrite));
        const float aCorners[4][3] = {{-hx, -hy, z}, {hx, -hy, z}, {-hx, hy, z}, {hx, hy, z}};
        for (uint32 i = 0; i < 4; i++)
            memcpy(pQuad->GetLockedData() + i * pQuad->GetStride() +
                       pQuad->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                   aCorners[i], 12);
        pQuad->Unlock();
        Matrix44 mIdentity;
        pDevice->SetModelMatrix(&mIdentity, nullptr);
        pDevice->SetVertexSource(pQuad);
        pDevice->SetMaterial(pWhite);
        pDevice->ResetMaterialOverrides();
        pDevice->ePrimitiveType = 1;
        const uint32 iCalls = pDevice->iDrawCalls;
        ASSERT_TRUE(pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
        EXPECT_LT(iCalls, pDevice->iDrawCalls);
    }
    // The camera pass, then the rectangle, in one device scene over black.
    void DrawPassAndRectangle(const Plane* pNear, float hx, float hy, float z)
    {
        ASSERT_TRUE(pDevice->BeginScene(false, false, false));
        pDevice->Clear(true, true, true, true, GFXColor(0x000000FFu), true, true, true, true);
        EXPECT_TRUE(pRenderer->Draw(pCamera, pNear, nullptr));
        DrawRectangle(hx, hy, z);
        // What GL was given for the draw.
        glGetFloatv(GL_PROJECTION_MATRIX, aGLProjection);
        pDevice->EndScene();
    }
    // Pixels whose centre lies more than one pixel inside the rectangle
    // [x0, x1] x [y0, y1] must be white, those more than one pixel outside
    // black; answers the number that are not.
    static int Mismatches(float x0, float x1, float y0, float y1)
    {
        int n = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
            {
                const float cx = x + 0.5f, cy = y + 0.5f;
                const bool bInside = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
                const bool bOutside = cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1;
                if (!bInside && !bOutside) continue;
                unsigned char a[4];
                QelTest::OffscreenGL::ReadPixel(x, y, a);
                const uint32 c = ((uint32)a[0] << 16) | ((uint32)a[1] << 8) | a[2];
                if (c != (bInside ? kWhite : kBlack)) n++;
            }
        return n;
    }
    static void ExpectMatrix(const Matrix44& a, const Matrix44& b, const char* pWhat)
    {
        for (int i = 0; i < 16; i++) EXPECT_NEAR(a[i], b[i], 1e-6f) << pWhat << " element " << i;
    }

    GFXVertexBuffer* pQuad = nullptr;
    GFXMaterial* pWhite = nullptr;
    float aGLProjection[16] = {};
};

//------------------------------------------------------------------------------
// Camera set-up
//------------------------------------------------------------------------------
TEST_F(RendererCameraPassTest, TheDeviceDrawsWithTheCameraMatricesTurnedWithTheScreen)
{
    Frame(pScene);
    // A 2 x 1 rectangle 4 units ahead: tan(fov) = 0.5 puts its edges at
    // half and a quarter of the way from the centre to the border.
    struct Case
    {
        int16 iRotation;
        float x0, x1, y0, y1;
    };
    const Case aCases[] = {{0, 16, 48, 24, 40}, {90, 24, 40, 16, 48}, {-90, 24, 40, 16, 48}, {180, 16, 48, 24, 40}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.iRotation);
        pDevice->iViewportRotation = c.iRotation;
        DrawPassAndRectangle(nullptr, 1.0f, 0.5f, -4.0f);
        const ObjectCameraAttributes& a = Camera(pCamera);
        ExpectMatrix(a.GetProjectionMatrix(), pDevice->mProjection, "projection");
        ExpectMatrix(a.GetViewMatrix(), pDevice->mView, "view");
        Matrix44 oGL;
        for (int i = 0; i < 16; i++) oGL[i] = aGLProjection[i];
        ExpectMatrix(a.GetProjectionMatrix(), oGL, "GL projection");
        EXPECT_EQ(0, Mismatches(c.x0, c.x1, c.y0, c.y1));
        const Frustum& f = pRenderer->GetViewFrustum();
        for (int i = 0; i < Frustum::kPlaneCount; i++)
        {
            EXPECT_EQ(a.GetFrustum().aPlanes[i].oNormal, f.aPlanes[i].oNormal) << "plane " << i;
            EXPECT_EQ(a.GetFrustum().aPlanes[i].fD, f.aPlanes[i].fD) << "plane " << i;
        }
    }

    // A camera drawing into a render map keeps the map's own orientation.
    GFXRenderMap* pMap =
        static_cast<GFXRenderMap*>(pKernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeRenderMap));
    ASSERT_NE(nullptr, pMap);
    aResources.push_back(pMap);
    Camera(pCamera).SetRenderMap(pMap);
    pDevice->iViewportRotation = 90;
    DrawPassAndRectangle(nullptr, 1.0f, 0.5f, -4.0f);
    EXPECT_EQ(0, Mismatches(16, 48, 24, 40));
    Camera(pCamera).SetRenderMap(nullptr);
}

TEST_F(RendererCameraPassTest, ANearClipPlaneCutsTheCameraSideAndReplacesTheNearPlane)
{
    Frame(pScene);
    // Through the rectangle's vertical centre line, turned 45 degrees: the
    // rectangle's left half lies on the camera's side.
    const float k = std::sqrt(0.5f);
    Plane oNear;
    oNear.Set(Vector3(k, 0.0f, -k), Vector3(0.0f, 0.0f, -4.0f));
    Plane oFar;
    oFar.Set(Vector3(0.0f, 0.0f, 1.0f), 100.0f);
    ASSERT_TRUE(pDevice->BeginScene(false, false, false));
    pDevice->Clear(true, true, true, true, GFXColor(0x000000FFu), true, true, true, true);
    EXPECT_TRUE(pRenderer->Draw(pCamera, &oNear, &oFar));
    DrawRectangle(1.0f, 0.5f, -4.0f);
    pDevice->EndScene();
    EXPECT_EQ(0, Mismatches(32, 48, 24, 40)) << "the right half alone";
    unsigned char a[4];
    QelTest::OffscreenGL::ReadPixel(24, 32, a);
    EXPECT_EQ(0, a[0]) << "the left half is cut";

    const Frustum& f = pRenderer->GetViewFrustum();
    EXPECT_EQ(oNear.oNormal, f.aPlanes[Frustum::kPlaneNear].oNormal);
    EXPECT_EQ(oNear.fD, f.aPlanes[Frustum::kPlaneNear].fD);
    EXPECT_EQ(oFar.oNormal, f.aPlanes[Frustum::kPlaneFar].oNormal);
    EXPECT_EQ(100.0f, f.aPlanes[Frustum::kPlaneFar].fD);
    EXPECT_NE(Camera(pCamera).GetProjectionMatrix()[10], pDevice->mProjection[10]) << "an oblique projection";
}

TEST_F(RendererCameraPassTest, ACameraOrTargetThatCannotBeDrawnGivesFalseAndLeavesEverything)
{
    Object* pShape = AddShape(pScene, Vector3(0, 0, -10), NewCube(), NewMaterial());
    Object* pNotACamera = pScene->CreateObject(Object::kTypeLight);
    Frame(pScene);
    ASSERT_EQ(1u, pRenderer->GetVisibleShapeObjectCount());
    // Hidden now: a pass that ran would empty the list.
    pShape->RemoveFlags(Object::kFlagVisible);
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    ASSERT_NE(nullptr, pTarget);

    struct Case
    {
        const char* pName;
        Object* pCamera;
        std::function<void()> fnBreak;
        std::function<void()> fnMend;
    };
    const Case aCases[] = {
        {"no camera", nullptr, [] {}, [] {}},
        {"no camera part", pNotACamera, [] {}, [] {}},
        {"zero width", pCamera, [&] { pTarget->Resize(0, 64); }, [&] { pTarget->Resize(64, 64); }},
        {"zero height", pCamera, [&] { pTarget->Resize(64, 0); }, [&] { pTarget->Resize(64, 64); }},
        {"viewport narrower than 0.001", pCamera, [&] { pTarget->SetViewport(0, 0, 0.0009f, 1); },
         [&] { pTarget->SetViewport(0, 0, 1, 1); }},
    };
    Matrix44 mMarker;
    mMarker[0] = 7.0f;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        pDevice->mProjection = mMarker;
        c.fnBreak();
        EXPECT_FALSE(pRenderer->Draw(c.pCamera, nullptr, nullptr));
        c.fnMend();
        EXPECT_EQ(7.0f, pDevice->mProjection[0]) << "the device's matrices untouched";
        EXPECT_EQ(1u, pRenderer->GetVisibleShapeObjectCount()) << "no lists built";
    }
    // The same pass on a drawable target runs.
    EXPECT_TRUE(pRenderer->Draw(pCamera, nullptr, nullptr));
    EXPECT_EQ(0u, pRenderer->GetVisibleShapeObjectCount());
}

//------------------------------------------------------------------------------
// Visibility tests
//------------------------------------------------------------------------------
TEST_F(RendererCameraPassTest, ObjectsAndSubsetsAreVisibleByTheirVolumes)
{
    // A flat shape of box -1..1 along x only: its sphere has radius 1
    // exactly, round the origin; the camera looks at it from 20 units.
    pCamera->GetTransform().SetTranslation(Vector3(0, 0, 20), Transform::kSpaceGlobal);
    Object* pFlat = AddShape(pScene, Vector3(0, 0, 0),
                             NewMesh({{4, Vector3(-1, 0, 0), Vector3(1, 0, 0)}}), NewMaterial());
    ASSERT_EQ(1.0f, pFlat->GetBoundingSphere().fRadius);
    Frame(pScene);
    struct PlaneCase
    {
        const char* pName;
        float fD;
        bool bVisible;
    };
    // The near plane x = -d, facing -x: the sphere's centre lies at d from it.
    const PlaneCase aPlanes[] = {
        {"sphere touching from outside", -1.0f, false},
        {"sphere reaching in", -0.99f, true},
        {"sphere well inside", 0.5f, true},
    };
    for (const PlaneCase& c : aPlanes)
    {
        SCOPED_TRACE(c.pName);
        Plane oNear;
        oNear.Set(Vector3(-1, 0, 0), c.fD);
        ASSERT_TRUE(pRenderer->SetupCamera(pCamera, &oNear, nullptr));
        EXPECT_EQ(c.bVisible, pRenderer->IsInFrustum(pFlat));
    }

    // Subsets of a mesh placed at the origin, against the camera's own
    // frustum.
    ASSERT_TRUE(pRenderer->SetupCamera(pCamera, nullptr, nullptr));
    struct SubsetCase
    {
        const char* pName;
        Vector3 vMin, vMax;
        bool bVisible;
    };
    const SubsetCase aSubsets[] = {
        {"centre inside", Vector3(-1, -1, -1), Vector3(1, 1, 1), true},
        {"centre behind the camera, box reaching in", Vector3(-1, -1, 10), Vector3(1, 1, 40), true},
        {"wholly behind the camera", Vector3(-1, -1, 25), Vector3(1, 1, 30), false},
        {"wholly to the side", Vector3(50, -1, -1), Vector3(52, 1, 1), false},
    };
    Transform oAtOrigin;
    for (const SubsetCase& c : aSubsets)
    {
        SCOPED_TRACE(c.pName);
        GFXMesh* pMesh = NewMesh({{4, c.vMin, c.vMax}});
        EXPECT_EQ(c.bVisible, pRenderer->IsInFrustum(pMesh->GetSubsetAt(0), oAtOrigin));
    }
    // A placed subset is tested where its transform puts it.
    Transform oAside;
    oAside.SetTranslation(Vector3(51, 0, 0), Transform::kSpaceGlobal);
    oAside.Update();
    EXPECT_FALSE(pRenderer->IsInFrustum(NewMesh({{4, Vector3(-1, -1, -1), Vector3(1, 1, 1)}})->GetSubsetAt(0), oAside));
}

TEST_F(RendererCameraPassTest, AnObjectInASectorThePassDidNotMarkIsInvisible)
{
    // One shape ahead and one behind the camera, in sectors of their own.
    Object* pAhead = AddShape(pScene, Vector3(0, 0, -10), NewCube(), NewMaterial());
    Object* pBehind = AddShape(pScene, Vector3(0, 0, 40), NewCube(), NewMaterial());
    SceneSectorManager* pSectors = pScene->GetSectorManager();
    ASSERT_NE(nullptr, pSectors);
    pSectors->SetMinLeafSize(Vector3(1, 1, 1));
    pSectors->SetMaxDepth(4);
    ASSERT_TRUE(pSectors->Sectorize());
    Frame(pScene);
    const uint32 iAhead = pAhead->GetSector(), iBehind = pBehind->GetSector();
    ASSERT_NE(Object::kNoSector, iAhead);
    ASSERT_NE(Object::kNoSector, iBehind);
    ASSERT_TRUE(pSectors->IsSectorInFrustum(iAhead));
    ASSERT_FALSE(pSectors->IsSectorInFrustum(iBehind));
    EXPECT_EQ(1u, pRenderer->GetVisibleShapeObjectCount());

    struct Case
    {
        const char* pName;
        uint32 iSector;
        bool bVisible;
    };
    // The object ahead stays where it is: only the sector it claims changes.
    const Case aCases[] = {
        {"its own sector, marked", iAhead, true},
        {"a sector the frustum missed", iBehind, false},
        {"no sector: sphere and box alone", Object::kNoSector, true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        pAhead->SetSector(c.iSector);
        EXPECT_EQ(c.bVisible, pRenderer->IsInFrustum(pAhead));
    }
}

//------------------------------------------------------------------------------
// Main view and render-map views
//------------------------------------------------------------------------------
TEST_F(RendererCameraPassTest, ARenderMapCameraIsNoMainView)
{
    // The editor mode draws overlays in a main view.
    RestartInEditorMode();
    if (HasFatalFailure()) return;
    Object* pShape = AddShape(pScene, Vector3(0, 0, -10), NewCube(), NewMaterial());
    GFXRenderMap* pMap =
        static_cast<GFXRenderMap*>(pKernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeRenderMap));
    ASSERT_NE(nullptr, pMap);
    aResources.push_back(pMap);
    RendererShadowManager* pShadows = pRenderer->GetShadowManager();
    RendererOcclusionManager* pOcclusion = pRenderer->GetOcclusionManager();
    ASSERT_TRUE(pShadows && pOcclusion);
    pShadows->Enable(true);
    Frame(pScene);

    Plane oClip;
    oClip.Set(Vector3(0, 0, -1), -2.0f);
    for (bool bMainView : {true, false})
    {
        SCOPED_TRACE(bMainView ? "main view" : "render map");
        Camera(pCamera).SetRenderMap(bMainView ? nullptr : pMap);
        // What a pass that prepared shadows and queries would replace.
        Object* pMarker = pCamera;
        pShadows->Reset();
        pShadows->AddShadowCaster(pMarker);
        pShadows->SetShadowCasterMinScreenSize(7.0f);
        pOcclusion->CollectResults();
        pOcclusion->AddQuery(pMarker);

        ASSERT_TRUE(pRenderer->Draw(pCamera, &oClip, nullptr));
        // Shapes are listed and queued in every view.
        ASSERT_EQ(1u, pRenderer->GetVisibleShapeObjectCount());
        EXPECT_EQ(pShape, pRenderer->GetVisibleShapeObjectAt(0));
        EXPECT_EQ(1u, Count(*pRenderer, Renderer::kQueueOpaqueShapes));
        if (bMainView)
        {
            EXPECT_EQ(0u, pShadows->GetShadowCasterCount()) << "reset for the pass";
            EXPECT_EQ(pScene->GetShadowCasterMinScreenSize(), pShadows->GetShadowCasterMinScreenSize());
            // The candidates, the shape among them, went to the opaque
            // pass's submission, which empties the list.
            EXPECT_EQ(0u, pOcclusion->GetQueryCount());
            // The overlays are drawn without the clip plane's oblique
            // projection.
            EXPECT_EQ(Camera(pCamera).GetProjectionMatrix()[10], pDevice->mProjection[10]);
        }
        else
        {
            ASSERT_EQ(1u, pShadows->GetShadowCasterCount());
            EXPECT_EQ(pMarker, pShadows->GetShadowCasterAt(0));
            EXPECT_EQ(7.0f, pShadows->GetShadowCasterMinScreenSize());
            ASSERT_EQ(1u, pOcclusion->GetQueryCount());
            EXPECT_EQ(pMarker, pOcclusion->GetQueryAt(0));
            EXPECT_NE(Camera(pCamera).GetProjectionMatrix()[10], pDevice->mProjection[10]) << "no overlay step";
        }
    }
    Camera(pCamera).SetRenderMap(nullptr);
}

} // namespace
