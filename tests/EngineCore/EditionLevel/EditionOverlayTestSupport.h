// Test side of the editor overlay: the kernel in editor mode over a 128 x 128
// offscreen target, a scene whose active camera stands at the origin looking
// down -Z with tan(field of view) = 0.5, a scene editor linked to it, frames
// drawn through the renderer and pixels read back.
#pragma once

#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/HighLevel/Rendering/CameraPassTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"

#include <cmath>
#include <functional>

namespace QelTest
{

class EditionOverlayTest : public CameraPassTest
{
protected:
    static constexpr int kSide = 128;

    EditionOverlayTest()
    {
        iSurfaceWidth = kSide;
        iSurfaceHeight = kSide;
    }
    Kernel::Mode KernelMode() const override { return Kernel::kModeEditor; }

    void SetUp() override
    {
        CameraPassTest::SetUp();
        if (HasFatalFailure()) return;
        pOverlay = pRenderer->GetEditionManager();
        ASSERT_NE(nullptr, pOverlay);
        ASSERT_TRUE(QEL_ALLOC(pEditor, true, 0));
        pEditor->SetScene(pScene);
        pScene->SetEditionManager(pEditor);
        // Nothing of the overlay's own unless a test asks for it.
        pEditor->SetDisplayFilter(0);
        pScene->SetBackgroundColor(GFXColor(kBackground << 8 | 0xFFu));
        UseDefaultFont();
    }

    // The device's default font: DejaVu Sans, which the overlay's texts use.
    void UseDefaultFont()
    {
        GFXFont* p = nullptr;
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeDynamic, &p));
        aResources.push_back(p);
        p->DynamicFontSetPreferredTextureSize(256);
        ASSERT_TRUE(p->DynamicFontImportData(String("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")))
            << "needs fonts-dejavu-core";
        pDevice->SetDefaultFont(p);
    }
    void TearDown() override
    {
        if (pScene && pEditor) pScene->SetEditionManager(nullptr);
        Memory::Free(pEditor);
        CameraPassTest::TearDown();
    }

    // Starts the kernel again in the mode over the same target, with a new
    // scene and camera (and, in editor mode, a new linked scene editor).
    void RestartKernel(Kernel::Mode eMode)
    {
        if (pScene && pEditor) pScene->SetEditionManager(nullptr);
        Memory::Free(pEditor);
        for (Scene* p : aScenes) p->Release();
        aScenes.clear();
        for (Resource* p : aResources) p->Release();
        aResources.clear();
        pKernel->Shutdown();
        ASSERT_TRUE(pKernel->Init(eMode));
        pDevice = pKernel->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, kSide, kSide, false, true, 0, false, &oGL, false, false));
        pContext = GFXDeviceContext::GetCurrent();
        pRenderer = pKernel->GetMainRenderer();
        ASSERT_NE(nullptr, pRenderer);
        pScene = NewScene();
        ASSERT_NE(nullptr, pScene);
        pCamera = pScene->GetActiveCamera();
        pScene->SetBackgroundColor(GFXColor(kBackground << 8 | 0xFFu));
        pOverlay = pRenderer->GetEditionManager();
        UseDefaultFont();
        if (eMode != Kernel::kModeEditor) return;
        ASSERT_TRUE(QEL_ALLOC(pEditor, true, 0));
        pEditor->SetScene(pScene);
        pScene->SetEditionManager(pEditor);
        pEditor->SetDisplayFilter(0);
    }

    // One frame of the scene through its active camera, cleared first.
    void Frame() { CameraPassTest::Frame(pScene); }

    // A box mesh of the size round the origin, held by the fixture.
    GFXMesh* NewBoxMesh(const Vector3& vSize)
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        if (!pMesh) return nullptr;
        aResources.push_back(pMesh);
        GFXMeshSubset* pSubset = pMesh->CreateSubset();
        EXPECT_TRUE(pSubset && GFXMeshGenerator::GetInstance()->GenerateBox(pSubset, vSize, Vector3(0, 0, 0)));
        pMesh->ComputeBoundingVolumes();
        return pMesh;
    }
    // A material showing the colour whatever the lights, held by the fixture.
    GFXMaterial* NewFlatMaterial(uint32 iRGBA)
    {
        GFXMaterial* p = NewMaterial();
        if (!p) return nullptr;
        p->cEmissive = GFXColor(iRGBA);
        p->cAmbient = p->cDiffuse = p->cSpecular = GFXColor(0x000000FFu);
        return p;
    }
    // An opaque box shape of the size and colour at the position.
    Object* AddBox(const Vector3& vAt, const Vector3& vSize, uint32 iRGBA)
    {
        return AddShape(pScene, vAt, NewBoxMesh(vSize), NewFlatMaterial(iRGBA));
    }

    // Pixel coordinates (origin bottom left, may fall off the target) of a
    // point in front of the camera at the origin looking down -Z.
    static void ToPixel(const Vector3& p, float& x, float& y)
    {
        const float d = -p.z * 0.5f;
        x = (p.x / d + 1.0f) * 0.5f * kSide;
        y = (p.y / d + 1.0f) * 0.5f * kSide;
    }

    // Every pixel of the target, as 0xRRGGBB, row by row from the bottom.
    static std::vector<uint32> ReadFrame()
    {
        std::vector<uint32> a((size_t)kSide * kSide);
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
            {
                const RGB c = ReadRGB(x, y);
                a[(size_t)y * kSide + x] = (uint32)(c[0] << 16 | c[1] << 8 | c[2]);
            }
        return a;
    }
    // The pixels that differ from the background.
    static std::vector<bool> Covered(const std::vector<uint32>& aFrame)
    {
        std::vector<bool> a(aFrame.size());
        for (size_t i = 0; i < aFrame.size(); i++) a[i] = aFrame[i] != kBackground;
        return a;
    }
    // Pixels where the frame's coverage disagrees with the analytic shape,
    // pixels within the margin of the shape's edge left out: inside(x, y)
    // answers for a pixel centre, edge(x, y) its distance to the edge in
    // pixels.
    static int CountMismatches(const std::vector<bool>& aCovered, const std::function<bool(float, float)>& inside,
                               const std::function<float(float, float)>& edge, float fMargin)
    {
        int n = 0;
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
            {
                const float cx = x + 0.5f, cy = y + 0.5f;
                if (edge(cx, cy) <= fMargin) continue;
                n += aCovered[(size_t)y * kSide + x] != inside(cx, cy);
            }
        return n;
    }

    static constexpr uint32 kBackground = 0x000000u;

    RendererEditionManager* pOverlay = nullptr;
    SceneEditionManager* pEditor = nullptr;
};

} // namespace QelTest
