// The renderer's camera pass over 1,000 box shapes of 24 vertices, 500 of
// them in the view and 500 behind the camera, against a hand-written OpenGL
// ES 1.1 loop drawing the 500 visible boxes with the same matrices and
// colours, in one run and one offscreen context. Prints the ratio of their
// process CPU times with batching off (goal: within 1.2x) and on (goal: at
// most 1.0x), and the GL calls per visible shape of each.
//
// The pass does everything a frame's camera pass does for the boxes: the
// camera set-up, the visibility tests and sorted queues, then per subset the
// model matrix, lights, projectors, overrides and the device draw (or the
// batch). The hand-written loop binds the box's buffers once, then per box,
// grouped by colour as the pass groups them by material, loads its
// model-view matrix, sets its colour when it changes and draws.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "FigureReporter.h"
#include "OffscreenBench.h"
#include "support/GLCallCounter.h"

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
const int kShapes = 1000;
const int kVisible = 500;
const int kMaterials = 10;

struct PassScene
{
    GFXDevice* pDevice = nullptr;
    Renderer* pRenderer = nullptr;
    Scene* pScene = nullptr;
    Object* pCamera = nullptr;
    GFXMesh* pBox = nullptr;
    GFXMaterial* aMaterials[kMaterials] = {};
    // The hand-written loop's copies: the box's buffers, white texture,
    // model-view matrices and colours of the visible boxes.
    GLuint iVB = 0, iIB = 0, iTexture = 0;
    GLsizei iIndices = 0;
    std::vector<Object*> aVisible;
    std::vector<Matrix44> aModelViews;
    std::vector<GFXColor> aColors;
};

PassScene* pPass = nullptr;

// a x b for matrices applied to columns (element c x 4 + r is row r,
// column c): b applies first.
Matrix44 Product(const Matrix44& a, const Matrix44& b)
{
    Matrix44 m;
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
        {
            float f = 0.0f;
            for (int k = 0; k < 4; k++) f += a[k * 4 + r] * b[c * 4 + k];
            m.aElements[c * 4 + r] = f;
        }
    return m;
}

bool MakeScene(PassScene& s)
{
    Kernel* pKernel = Kernel::GetInstance();
    s.pRenderer = pKernel->GetMainRenderer();
    s.pScene = pKernel->GetSceneFactory()->CreateTemporaryScene(nullptr);
    if (!s.pRenderer || !s.pScene || !GFXMesh::Create(&s.pBox)) return false;
    if (!GFXMeshGenerator::GetInstance()->GenerateBox(s.pBox->CreateSubset(), Vector3(0.3f, 0.3f, 0.3f),
                                                      Vector3(0, 0, 0)))
        return false;
    s.pBox->ComputeBoundingVolumes();
    for (int m = 0; m < kMaterials; m++)
    {
        if (!GFXMaterial::Create(&s.aMaterials[m])) return false;
        GFXMaterial& o = *s.aMaterials[m];
        o.cEmissive = GFXColor::FromBytes((uint8)(m * 25), (uint8)(255 - m * 20), (uint8)(m * 11), 255);
        o.cAmbient = o.cDiffuse = o.cSpecular = GFXColor(0x000000FFu);
    }
    s.pCamera = s.pScene->CreateObject(Object::kTypeCamera);
    if (!s.pCamera) return false;
    static_cast<ObjectCameraAttributes*>(s.pCamera->GetAttributes(Object::kTypeCamera))->fFieldOfView =
        std::atan(0.5f);
    s.pScene->SetActiveCamera(s.pCamera);

    // 25 x 20 boxes fill the view between 8 and 12 units ahead; as many
    // stand behind the camera.
    for (int i = 0; i < kShapes; i++)
    {
        const int k = i % kVisible;
        const float x = -3.6f + 0.3f * (float)(k % 25), y = -2.85f + 0.3f * (float)((k / 25) % 20);
        const float z = i < kVisible ? -8.0f - 4.0f * (float)k / kVisible : 10.0f;
        Object* p = s.pScene->CreateObject(Object::kTypeShape);
        if (!p) return false;
        p->AddFlags(Object::kFlagVisible);
        p->GetTransform().SetTranslation(Vector3(x, y, z), Transform::kSpaceGlobal);
        ObjectShapeAttributes* pShape = static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
        if (!pShape->CreateMeshInstance(s.pBox)) return false;
        pShape->GetMeshInstance()->SetMaterial(0, s.aMaterials[i % kMaterials]);
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
        if (i < kVisible) s.aVisible.push_back(p);
    }
    s.pScene->UpdateAllObjects();

    // A first pass readies the camera's matrices and the engine's buffers.
    if (!s.pDevice->BeginScene(true, true, false)) return false;
    s.pRenderer->Draw(s.pScene, true);
    s.pDevice->EndScene();
    const ObjectCameraAttributes& oCamera =
        *static_cast<const ObjectCameraAttributes*>(s.pCamera->GetAttributes(Object::kTypeCamera));
    // Grouped by material, as the pass sorts them: each colour is set once.
    for (int m = 0; m < kMaterials; m++)
        for (int i = m; i < kVisible; i += kMaterials)
        {
            const Object* p = s.aVisible[i];
            s.aModelViews.push_back(Product(oCamera.GetViewMatrix(), p->GetTransform().GetGlobalMatrix()));
            s.aColors.push_back(s.aMaterials[m]->cEmissive);
        }

    // The box's vertices and indices, as the hand-written loop draws them.
    GFXMeshSubset* pSubset = s.pBox->GetSubsetAt(0);
    GFXVertexBuffer* pVB = pSubset->GetVB();
    GFXIndexBuffer* pIB = pSubset->GetIB();
    if (!pVB || !pIB || pIB->GetIndexSize() != 2 || !pVB->Lock(GFXVertexBuffer::kLockModeRead)) return false;
    std::vector<float> aPositions;
    for (uint32 v = 0; v < pVB->GetVertexCount(); v++)
    {
        float a[3];
        memcpy(a, pVB->GetLockedData() + v * pVB->GetStride() + pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
               12);
        aPositions.insert(aPositions.end(), a, a + 3);
    }
    pVB->Unlock();
    std::vector<uint16> aIndices;
    for (uint32 i = 0; i < pIB->GetCount(); i++) aIndices.push_back((uint16)pIB->GetIndex(i));
    s.iIndices = (GLsizei)aIndices.size();
    glGenBuffers(1, &s.iVB);
    glBindBuffer(GL_ARRAY_BUFFER, s.iVB);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(aPositions.size() * 4), aPositions.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &s.iIB);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.iIB);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(aIndices.size() * 2), aIndices.data(), GL_STATIC_DRAW);
    const uint8 aWhite[4 * 8 * 8] = {};
    std::vector<uint8> aTexels(sizeof(aWhite), 255);
    glGenTextures(1, &s.iTexture);
    glBindTexture(GL_TEXTURE_2D, s.iTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, aTexels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// The camera pass of the scene's camera, in a device scene.
void DrawPass(PassScene& s)
{
    // The hand-written loop changed GL behind the device.
    if (GFXDeviceContext* p = GFXDeviceContext::GetCurrent()) p->Reset();
    s.pDevice->BeginScene(false, false, false);
    s.pRenderer->Draw(s.pCamera, nullptr, nullptr);
    s.pDevice->EndScene();
    glFinish();
}

void DrawByHand(PassScene& s)
{
    glViewport(0, 0, QelBench::kContextSide, QelBench::kContextSide);
    glMatrixMode(GL_PROJECTION);
    const ObjectCameraAttributes& oCamera =
        *static_cast<const ObjectCameraAttributes*>(s.pCamera->GetAttributes(Object::kTypeCamera));
    glLoadMatrixf(oCamera.GetProjectionMatrix().aElements);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, s.iTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindBuffer(GL_ARRAY_BUFFER, s.iVB);
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.iIB);
    for (int i = 0; i < kVisible; i++)
    {
        glLoadMatrixf(s.aModelViews[i].aElements);
        const GFXColor c = s.aColors[i];
        if (i == 0 || c != s.aColors[i - 1])
            glColor4f(GFXColor::ToFloat(c.GetRed()), GFXColor::ToFloat(c.GetGreen()),
                      GFXColor::ToFloat(c.GetBlue()), GFXColor::ToFloat(c.GetAlpha()));
        glDrawElements(GL_TRIANGLES, s.iIndices, GL_UNSIGNED_SHORT, nullptr);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glFinish();
}

double CallsPerShape(void (*pDraw)(PassScene&))
{
    return (double)QelTest::CountGLCalls([pDraw] { pDraw(*pPass); }) / kVisible;
}

void BM_CameraPassUnbatched(benchmark::State& oState)
{
    pPass->pRenderer->SetUseBatching(false);
    for (auto _ : oState) DrawPass(*pPass);
    oState.SetItemsProcessed((int64_t)oState.iterations() * kVisible);
}

void BM_CameraPassBatched(benchmark::State& oState)
{
    pPass->pRenderer->SetUseBatching(true);
    for (auto _ : oState) DrawPass(*pPass);
    oState.SetItemsProcessed((int64_t)oState.iterations() * kVisible);
}

void BM_HandWrittenLoop(benchmark::State& oState)
{
    for (auto _ : oState) DrawByHand(*pPass);
    oState.SetItemsProcessed((int64_t)oState.iterations() * kVisible);
}
} // namespace

int main(int argc, char** argv)
{
    static PassScene oScene;
    pPass = &oScene;
    oScene.pDevice = QelBench::StartEngine("bench_shape_pass");
    if (!oScene.pDevice) return 1;
    if (!MakeScene(oScene))
    {
        fprintf(stderr, "bench_shape_pass: the scene could not be made\n");
        return 1;
    }
    // Warm every path (driver state, shader variants, caches) before timing.
    for (int i = 0; i < 3; i++)
    {
        for (bool bBatching : {false, true})
        {
            oScene.pRenderer->SetUseBatching(bBatching);
            DrawPass(oScene);
        }
        DrawByHand(oScene);
    }
    oScene.pRenderer->SetUseBatching(false);
    const double fUnbatchedCalls = CallsPerShape(DrawPass);
    oScene.pRenderer->SetUseBatching(true);
    const double fBatchedCalls = CallsPerShape(DrawPass);
    const double fHandCalls = CallsPerShape(DrawByHand);

    for (auto p : {std::make_pair("BM_CameraPassUnbatched", BM_CameraPassUnbatched),
                   std::make_pair("BM_CameraPassBatched", BM_CameraPassBatched),
                   std::make_pair("BM_HandWrittenLoop", BM_HandWrittenLoop)})
        benchmark::RegisterBenchmark(p.first, p.second)
            ->MeasureProcessCPUTime()
            ->ComputeStatistics("min", Fastest)
            ->Unit(benchmark::kMillisecond);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\nCamera pass of 1,000 boxes (500 in view) / hand-written loop of the 500, process CPU time:\n");
    printf("  batching off (goal at most 1.2): %.3f\n",
           oReporter.Ratio("BM_CameraPassUnbatched", "BM_HandWrittenLoop"));
    printf("  batching on (goal at most 1.0): %.3f\n", oReporter.Ratio("BM_CameraPassBatched", "BM_HandWrittenLoop"));
    printf("GL calls per visible shape: pass %.2f unbatched, %.2f batched; hand-written %.2f\n", fUnbatchedCalls,
           fBatchedCalls, fHandCalls);
    benchmark::Shutdown();
    return 0;
}
