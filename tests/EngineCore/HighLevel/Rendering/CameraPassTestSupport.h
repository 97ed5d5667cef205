// Test side of the camera-pass tests: the kernel's renderer over the
// offscreen 64 x 64 target, scenes whose active camera stands at the origin
// looking down -Z with tan(field of view) = 0.5, and hand-made shapes, lights
// and materials placed in them.
#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstanceTestSupport.h"
#include "support/OffscreenDevice.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace QelTest
{

using namespace Torvane::EngineCore;

class CameraPassTest : public OffscreenDeviceTest
{
protected:
    // One subset of a test mesh: its vertex count and format, and the box
    // its vertices span (they alternate between its two corners).
    struct SubsetSpec
    {
        uint32 iVertices;
        Vector3 vMin;
        Vector3 vMax;
        uint8 iFormat = GFXVertexBuffer::kFormatPNT;
    };

    void SetUp() override
    {
        OffscreenDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        pRenderer = pKernel->GetMainRenderer();
        ASSERT_NE(nullptr, pRenderer);
        pScene = NewScene();
        ASSERT_NE(nullptr, pScene);
        pCamera = pScene->GetActiveCamera();
    }
    void TearDown() override
    {
        for (Scene* p : aScenes) p->Release();
        aScenes.clear();
        for (Resource* p : aResources) p->Release();
        aResources.clear();
        OffscreenDeviceTest::TearDown();
    }

    // Starts the kernel again in editor mode, whose renderer has the edition
    // overlay, with a new scene and camera.
    void RestartInEditorMode()
    {
        pScene = nullptr;
        for (Scene* p : aScenes) p->Release();
        aScenes.clear();
        for (Resource* p : aResources) p->Release();
        aResources.clear();
        pKernel->Shutdown();
        ASSERT_TRUE(pKernel->Init(Kernel::kModeEditor));
        pDevice = pKernel->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
        pRenderer = pKernel->GetMainRenderer();
        ASSERT_NE(nullptr, pRenderer);
        ASSERT_NE(nullptr, pRenderer->GetEditionManager());
        pScene = NewScene();
        ASSERT_NE(nullptr, pScene);
        pCamera = pScene->GetActiveCamera();
    }

    // A scene held by the fixture, with its camera made active.
    Scene* NewScene()
    {
        Scene* p = pKernel->GetSceneFactory()->CreateTemporaryScene(nullptr);
        if (!p) return nullptr;
        aScenes.push_back(p);
        Object* pCam = p->CreateObject(Object::kTypeCamera);
        if (!pCam) return p;
        Camera(pCam).fFieldOfView = std::atan(0.5f);
        p->SetActiveCamera(pCam);
        return p;
    }
    static ObjectCameraAttributes& Camera(Object* p)
    {
        return *static_cast<ObjectCameraAttributes*>(p->GetAttributes(Object::kTypeCamera));
    }
    static ObjectShapeAttributes& Shape(Object* p)
    {
        return *static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    }
    static ObjectLightAttributes& Light(Object* p)
    {
        return *static_cast<ObjectLightAttributes*>(p->GetAttributes(Object::kTypeLight));
    }
    static GFXMeshInstance& Instance(Object* p) { return *Shape(p).GetMeshInstance(); }

    GFXMaterial* NewMaterial(uint8 iPriority = 127)
    {
        GFXMaterial* p = nullptr;
        EXPECT_TRUE(GFXMaterial::Create(&p));
        if (!p) return nullptr;
        p->iRenderPriority = iPriority;
        aResources.push_back(p);
        return p;
    }
    GFXMesh* NewMesh(const std::vector<SubsetSpec>& aSubsets)
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        if (!pMesh) return nullptr;
        aResources.push_back(pMesh);
        for (const SubsetSpec& s : aSubsets)
        {
            GFXVertexBuffer* pVB = NewVB(s.iFormat, s.iVertices);
            pVB->Lock(GFXVertexBuffer::kLockModeWrite);
            for (uint32 v = 0; v < s.iVertices; v++)
            {
                const Vector3& p = (v % 2) ? s.vMax : s.vMin;
                memcpy(pVB->GetLockedData() + v * pVB->GetStride() +
                           pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                       &p, 12);
            }
            pVB->Unlock();
            AddSubset(pMesh, pVB);
        }
        pMesh->ComputeBoundingVolumes();
        return pMesh;
    }
    // A unit cube of 4 vertices round the origin, of one subset.
    GFXMesh* NewCube(uint32 iVertices = 4)
    {
        return NewMesh({{iVertices, Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)}});
    }
    // A visible object of the kinds at the position.
    static Object* AddObject(Scene* pIn, uint32 iType, const Vector3& vAt)
    {
        Object* p = pIn->CreateObject(iType);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        p->AddFlags(Object::kFlagVisible);
        p->GetTransform().SetTranslation(vAt, Transform::kSpaceGlobal);
        return p;
    }
    // A shape of the scene at the position, with the mesh and one material
    // per subset.
    Object* AddShape(Scene* pIn, const Vector3& vAt, GFXMesh* pMesh, GFXMaterial* pMaterial)
    {
        Object* p = AddObject(pIn, Object::kTypeShape, vAt);
        EXPECT_TRUE(Shape(p).CreateMeshInstance(pMesh));
        for (uint32 i = 0; i < pMesh->GetSubsetCount(); i++) Instance(p).SetMaterial(i, pMaterial);
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
        return p;
    }
    // A dynamic, active light of the type and colour at the position.
    Object* AddLight(Scene* pIn, const Vector3& vAt, GFXLight::LightType eType, uint32 iColor, uint32 iExtraFlags = 0)
    {
        Object* p = AddObject(pIn, Object::kTypeLight, vAt);
        if (!p) return nullptr;
        Light(p).SetType(eType);
        Light(p).SetColor(GFXColor(iColor));
        Light(p).SetFlags(ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive | iExtraFlags);
        p->Update(true);
        return p;
    }
    // Distance fading with the factor f (a fade time of 1 s, f of it run;
    // 0 stays faded out).
    static void Fade(Object* p, float f)
    {
        p->AddFlags(Object::kFlagDistanceClipping);
        p->SetClipStart(1000.0f);
        p->SetClipEnd(2000.0f);
        p->SetFadeTime(1.0f);
        p->UpdateDistanceClipping(0.0f, f);
    }
    // One frame of the scene through its active camera.
    void Frame(Scene* pIn) { ASSERT_TRUE(pRenderer->Draw(pIn, true)); }

    static uint32 Count(const Renderer& r, Renderer::Queue e) { return r.GetRenderQueue(e).GetCount(); }
    static const RenderInfo& At(const Renderer& r, Renderer::Queue e, uint32 i) { return r.GetRenderQueue(e)[i]; }

    Renderer* pRenderer = nullptr;
    Scene* pScene = nullptr;
    Object* pCamera = nullptr;
    std::vector<Scene*> aScenes;
    std::vector<Resource*> aResources;
};

} // namespace QelTest
