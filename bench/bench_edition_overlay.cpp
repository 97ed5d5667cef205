// 1,000 sphere and 1,000 line queries drawn by the editor overlay's Draw
// against a hand-written OpenGL ES 1.1 loop drawing the same meshes with the
// same matrices and materials, in one run and one offscreen context. Prints
// the ratio of their process CPU times (goal: the overlay within 1.2x) and the
// GL calls per query of each.
//
// The overlay queues every query, then draws each with its own model matrix
// and its colour in the query material. The hand-written loop binds the two
// meshes' buffers itself and sends per query the matrix, the colour (unlit:
// the material's emissive colour is all that shows without lights) and the
// draw, switching depth testing between spheres and lines as the overlay
// does.
#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "FigureReporter.h"
#include "OffscreenBench.h"
#include "support/GLCallCounter.h"

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
const int kQueries = 1000;

struct Query
{
    Vector3 a;
    Vector3 b;
    float r;
    GFXColor c;
};

struct OverlayScene
{
    Renderer* pRenderer = nullptr;
    RendererEditionManager* pOverlay = nullptr;
    SceneEditionManager* pEditor = nullptr;
    Scene* pScene = nullptr;
    Object* pCamera = nullptr;
    std::vector<Query> aSpheres;
    std::vector<Query> aLines;
};

OverlayScene* pBench = nullptr;

bool MakeScene(OverlayScene& s)
{
    Kernel* pKernel = Kernel::GetInstance();
    if (!QelBench::StartEngine("bench_edition_overlay", Kernel::kModeEditor)) return false;
    s.pRenderer = pKernel->GetMainRenderer();
    s.pOverlay = s.pRenderer ? s.pRenderer->GetEditionManager() : nullptr;
    s.pScene = pKernel->GetSceneFactory()->CreateTemporaryScene(nullptr);
    if (!s.pOverlay || !s.pScene) return false;
    s.pCamera = s.pScene->CreateObject(Object::kTypeCamera);
    if (!s.pCamera) return false;
    static_cast<ObjectCameraAttributes*>(s.pCamera->GetAttributes(Object::kTypeCamera))->fFieldOfView =
        std::atan(0.5f);
    s.pScene->SetActiveCamera(s.pCamera);
    if (!QEL_ALLOC(s.pEditor, true, 0)) return false;
    s.pEditor->SetScene(s.pScene);
    s.pScene->SetEditionManager(s.pEditor);
    s.pEditor->SetDisplayFilter(0);
    for (int i = 0; i < kQueries; i++)
    {
        const float x = -2.0f + 4.0f * (float)(i % 32) / 32.0f, y = -2.0f + 4.0f * (float)(i / 32) / 32.0f;
        const GFXColor c = GFXColor::FromBytes((uint8)(i * 7), (uint8)(255 - i), (uint8)(i * 3), 255);
        s.aSpheres.push_back({Vector3(x, y, -8.0f), Vector3(), 0.05f + 0.001f * (float)(i % 50), c});
        s.aLines.push_back({Vector3(x, y, -6.0f), Vector3(x + 0.3f, y - 0.2f, -7.0f), 0.0f, c});
    }
    // One frame sets the camera's view on the device and makes the meshes'
    // buffers.
    return s.pRenderer->Draw(s.pScene, true);
}

// The overlay: every query queued, then drawn by Draw.
void DrawThroughOverlay(OverlayScene& s)
{
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    pDevice->BeginScene(true, true, false);
    for (const Query& q : s.aSpheres) s.pOverlay->QueryDraw3DSphere(q.a, q.r, q.c);
    for (const Query& q : s.aLines) s.pOverlay->QueryDraw3DLine(q.a, q.b, q.c);
    s.pOverlay->Draw(s.pScene, s.pCamera);
    pDevice->EndScene();
    glFinish();
}

// The first subset of a mesh bound as the vertex (and index) arrays.
struct BoundMesh
{
    GLsizei iCount = 0;
    bool bIndexed = false;
    void Draw(GLenum eMode) const
    {
        if (bIndexed)
            glDrawElements(eMode, iCount, GL_UNSIGNED_SHORT, nullptr);
        else
            glDrawArrays(eMode, 0, iCount);
    }
};

// False without hardware buffers or with 32-bit indices.
bool BindMesh(GFXMesh* pMesh, BoundMesh& o)
{
    GFXMeshSubset* p = pMesh ? pMesh->GetSubsetAt(0) : nullptr;
    GFXVertexBuffer* pVB = p ? p->GetVB() : nullptr;
    GFXIndexBuffer* pIB = p ? p->GetIB() : nullptr;
    if (!pVB || !pVB->GetHardwareBuffer() || (pIB && (!pIB->GetHardwareBuffer() || pIB->GetIndexSize() != 2)))
        return false;
    glBindBuffer(GL_ARRAY_BUFFER, pVB->GetHardwareBuffer());
    glVertexPointer(3, GL_FLOAT, pVB->GetStride(),
                    reinterpret_cast<const void*>((size_t)pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pIB ? pIB->GetHardwareBuffer() : 0);
    o.bIndexed = pIB != nullptr;
    o.iCount = (GLsizei)(pIB ? pIB->GetCount() : pVB->GetVertexCount());
    return true;
}

// Without lights a material shows its emissive colour: unlit, the current
// colour, on the device's doubled scale (a byte of 128 is full).
void Emissive(GFXColor c)
{
    auto Doubled = [](uint8 i) { return i >= 128 ? 1.0f : (float)(2 * i) / 255.0f; };
    glColor4f(Doubled(c.GetRed()), Doubled(c.GetGreen()), Doubled(c.GetBlue()), c.GetAlpha() / 255.0f);
}

// The hand-written loop: per query the matrix (the view times the same model
// matrix the overlay builds), the colour and the draw.
bool DrawByHand(OverlayScene& s)
{
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    const ObjectCameraAttributes* pAttributes =
        static_cast<const ObjectCameraAttributes*>(s.pCamera->GetAttributes(Object::kTypeCamera));
    glViewport(0, 0, QelBench::kContextSide, QelBench::kContextSide);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(pDevice->mProjection.GetElements());
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glEnableClientState(GL_VERTEX_ARRAY);
    const Matrix44& mView = pAttributes->GetViewMatrix();
    BoundMesh o;
    if (!BindMesh(s.pOverlay->GetInternalMesh(RendererEditionManager::kMeshSphere), o)) return false;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    for (const Query& q : s.aSpheres)
    {
        Matrix44 m;
        m.Scale(Vector3(q.r, q.r, q.r));
        m.SetColumn(3, q.a);
        const Matrix44 mv = mView * m;
        glLoadMatrixf(mv.GetElements());
        Emissive(q.c);
        o.Draw(GL_TRIANGLES);
    }
    if (!BindMesh(s.pOverlay->GetInternalMesh(RendererEditionManager::kMeshLine), o)) return false;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    for (const Query& q : s.aLines)
    {
        Matrix44 m;
        m.Translate(q.a);
        m.Scale(q.b - q.a);
        const Matrix44 mv = mView * m;
        glLoadMatrixf(mv.GetElements());
        Emissive(q.c);
        o.Draw(GL_LINES);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDepthMask(GL_TRUE);
    glFinish();
    // The loop changed GL behind the device's record: the next frame starts
    // from a reset context, which sends everything once.
    GFXDeviceContext::GetCurrent()->Reset();
    return true;
}

// The frame's pixels: both ways must draw the same.
std::vector<unsigned char> ReadFrame()
{
    std::vector<unsigned char> a(QelBench::kContextSide * QelBench::kContextSide * 4);
    glReadPixels(0, 0, QelBench::kContextSide, QelBench::kContextSide, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
    return a;
}

double CallsPerQuery(void (*pDraw)(OverlayScene&))
{
    return (double)QelTest::CountGLCalls([pDraw] { pDraw(*pBench); }) / (2 * kQueries);
}

void DrawByHandOnce(OverlayScene& s)
{
    DrawByHand(s);
}

void BM_OverlayQueries(benchmark::State& oState)
{
    for (auto _ : oState) DrawThroughOverlay(*pBench);
    oState.SetItemsProcessed((int64_t)oState.iterations() * 2 * kQueries);
}

void BM_HandWrittenQueries(benchmark::State& oState)
{
    for (auto _ : oState) DrawByHand(*pBench);
    oState.SetItemsProcessed((int64_t)oState.iterations() * 2 * kQueries);
}
} // namespace

int main(int argc, char** argv)
{
    static OverlayScene oScene;
    pBench = &oScene;
    if (!MakeScene(oScene))
    {
        fprintf(stderr, "no offscreen OpenGL ES 1.1 context, editor-mode engine or scene\n");
        return 1;
    }
    // Warm both paths (driver state, caches, the queues' storage).
    for (int i = 0; i < 3; i++)
    {
        DrawThroughOverlay(oScene);
        if (!DrawByHand(oScene))
        {
            fprintf(stderr, "the overlay's meshes have no hardware buffers\n");
            return 1;
        }
    }
    DrawThroughOverlay(oScene);
    const std::vector<unsigned char> aOverlay = ReadFrame();
    DrawByHand(oScene);
    const std::vector<unsigned char> aHand = ReadFrame();
    int iDiffering = 0;
    for (size_t i = 0; i < aHand.size(); i += 4)
    {
        const bool b = aHand[i] != aOverlay[i] || aHand[i + 1] != aOverlay[i + 1] || aHand[i + 2] != aOverlay[i + 2];
        iDiffering += b;
    }
    printf("pixels that differ between the two frames: %d of %d\n", iDiffering,
           QelBench::kContextSide * QelBench::kContextSide);
    const double fOverlayCalls = CallsPerQuery(DrawThroughOverlay);
    const double fHandCalls = CallsPerQuery(DrawByHandOnce);

    benchmark::RegisterBenchmark("BM_OverlayQueries", BM_OverlayQueries)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_HandWrittenQueries", BM_HandWrittenQueries)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\n1,000 spheres and 1,000 lines, process CPU time overlay / hand-written (goal at most 1.2): %.3f\n",
           oReporter.Ratio("BM_OverlayQueries", "BM_HandWrittenQueries"));
    printf("GL calls per query: overlay %.2f, hand-written %.2f\n", fOverlayCalls, fHandCalls);
    benchmark::Shutdown();
    oScene.pScene->SetEditionManager(nullptr);
    Memory::Free(oScene.pEditor);
    oScene.pScene->Release();
    Kernel::GetInstance()->Shutdown();
    return 0;
}
