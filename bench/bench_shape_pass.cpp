// The renderer's camera pass over 1,000 box shapes of 24 vertices, 500 of
// them in the view and 500 behind the camera, against hand-written OpenGL
// ES 1.1 loops, in one run and one offscreen context. Prints the ratio of
// their process CPU times (the median of 101 rounds, each timing ten frames
// of each side back to back) with batching off
// (goal: within 1.2x of the fair loop) and on (goal: at most 1.0x), and the
// GL calls per visible shape of each. `--instructions` runs the same frames
// again under callgrind (valgrind must be installed) and prints each side's
// instructions per draw, and the engine's own (those of this program's code,
// not the driver's) for the pass.
//
// The pass does everything a frame's camera pass does for the boxes: the
// camera set-up, the visibility tests and sorted queues, then per subset the
// model matrix, lights, projectors, overrides and the device draw (or the
// batch). The fair loop does what a user writing their own loop needs for
// the same 1,000 boxes: per box a frustum test of its bounding sphere, then a
// sort of the visible ones by material and depth, then per box its model-view
// matrix, its colour when it changes and the draw. The precomputed loop (the
// second row) only draws the 500 visible boxes from model-view matrices made
// once, grouped by colour: it has none of the work that finds them.
//
// Mesa's llvmpipe rasterises on the calling thread (LP_NUM_THREADS=0), so
// that both sides' figures are the work of one thread and do not wander with
// the machine's load.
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

#include "CallgrindCounts.h"
#include "FigureReporter.h"
#include "OffscreenBench.h"
#include "support/GLCallCounter.h"

#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    // The fair loop's: every box with its material, and the boxes it found
    // in view in a frame.
    std::vector<Object*> aShapes;
    std::vector<int> aShapeMaterials;
    struct Candidate
    {
        int iMaterial;
        float fDepth;
        int iShape;
    };
    std::vector<Candidate> aCandidates;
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
        s.aShapes.push_back(p);
        s.aShapeMaterials.push_back(i % kMaterials);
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

// The GL state both hand-written loops draw with, and its end.
void BeginHandLoop(PassScene& s)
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
}

void EndHandLoop()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glFinish();
}

void SetColor(const GFXColor& c)
{
    glColor4f(GFXColor::ToFloat(c.GetRed()), GFXColor::ToFloat(c.GetGreen()), GFXColor::ToFloat(c.GetBlue()),
              GFXColor::ToFloat(c.GetAlpha()));
}

// The 500 visible boxes from matrices made once, grouped by colour.
void DrawByHand(PassScene& s)
{
    BeginHandLoop(s);
    for (int i = 0; i < kVisible; i++)
    {
        glLoadMatrixf(s.aModelViews[i].aElements);
        const GFXColor c = s.aColors[i];
        if (i == 0 || c != s.aColors[i - 1]) SetColor(c);
        glDrawElements(GL_TRIANGLES, s.iIndices, GL_UNSIGNED_SHORT, nullptr);
    }
    EndHandLoop();
}

// The 1,000 boxes as a user's own loop draws them: each box's bounding
// sphere tested against the six planes of the view, the boxes in view sorted
// by material, then front to back, then drawn with their model-view matrix
// made from the camera's and their own.
void DrawByHandFair(PassScene& s)
{
    const ObjectCameraAttributes& oCamera =
        *static_cast<const ObjectCameraAttributes*>(s.pCamera->GetAttributes(Object::kTypeCamera));
    const Matrix44& mView = oCamera.GetViewMatrix();
    const Matrix44 m = Product(oCamera.GetProjectionMatrix(), mView);
    // The planes of the view (inside: non-negative), of rows 3 + and - rows 0,
    // 1 and 2 of the view-projection matrix, and their normals' lengths.
    float aPlanes[6][4], aLengths[6];
    for (int k = 0; k < 6; k++)
    {
        const int iRow = k / 2;
        const float fSign = (k % 2) ? -1.0f : 1.0f;
        for (int c = 0; c < 4; c++) aPlanes[k][c] = m[c * 4 + 3] + fSign * m[c * 4 + iRow];
        aLengths[k] = std::sqrt(aPlanes[k][0] * aPlanes[k][0] + aPlanes[k][1] * aPlanes[k][1] +
                                aPlanes[k][2] * aPlanes[k][2]);
    }
    // Half the box's diagonal.
    const float fRadius = 0.15f * std::sqrt(3.0f);
    s.aCandidates.clear();
    for (int i = 0; i < kShapes; i++)
    {
        const Matrix44& g = s.aShapes[i]->GetTransform().GetGlobalMatrix();
        const float x = g[12], y = g[13], z = g[14];
        bool bIn = true;
        for (int k = 0; k < 6 && bIn; k++)
            bIn = aPlanes[k][0] * x + aPlanes[k][1] * y + aPlanes[k][2] * z + aPlanes[k][3] >= -fRadius * aLengths[k];
        if (!bIn) continue;
        const float fDepth = -(mView[2] * x + mView[6] * y + mView[10] * z + mView[14]);
        s.aCandidates.push_back({s.aShapeMaterials[i], fDepth, i});
    }
    std::sort(s.aCandidates.begin(), s.aCandidates.end(),
              [](const PassScene::Candidate& a, const PassScene::Candidate& b)
              { return a.iMaterial != b.iMaterial ? a.iMaterial < b.iMaterial : a.fDepth < b.fDepth; });
    BeginHandLoop(s);
    int iMaterial = -1;
    for (const PassScene::Candidate& o : s.aCandidates)
    {
        const Matrix44 mModelView = Product(mView, s.aShapes[o.iShape]->GetTransform().GetGlobalMatrix());
        glLoadMatrixf(mModelView.aElements);
        if (o.iMaterial != iMaterial) SetColor(s.aMaterials[o.iMaterial]->cEmissive);
        iMaterial = o.iMaterial;
        glDrawElements(GL_TRIANGLES, s.iIndices, GL_UNSIGNED_SHORT, nullptr);
    }
    EndHandLoop();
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

void BM_FairHandWrittenLoop(benchmark::State& oState)
{
    for (auto _ : oState) DrawByHandFair(*pPass);
    oState.SetItemsProcessed((int64_t)oState.iterations() * kVisible);
}

bool Start(PassScene& s)
{
    // Set before the context exists: the driver reads it when it starts.
    setenv("LP_NUM_THREADS", "0", 1);
    s.pDevice = QelBench::StartEngine("bench_shape_pass");
    if (!s.pDevice) return false;
    if (!MakeScene(s))
    {
        fprintf(stderr, "bench_shape_pass: the scene could not be made\n");
        return false;
    }
    // Warm every path (driver state, shader variants, caches) before timing.
    for (int i = 0; i < 3; i++)
    {
        for (bool bBatching : {false, true})
        {
            s.pRenderer->SetUseBatching(bBatching);
            DrawPass(s);
        }
        DrawByHand(s);
        DrawByHandFair(s);
    }
    return true;
}

//------------------------------------------------------------------------------
// Instruction counts under callgrind
//------------------------------------------------------------------------------
const int kCountedFrames = 10;

void PassUnbatched(PassScene& s)
{
    s.pRenderer->SetUseBatching(false);
    DrawPass(s);
}

void PassBatched(PassScene& s)
{
    s.pRenderer->SetUseBatching(true);
    DrawPass(s);
}

// In the child under valgrind: the frames of each side, each set dumped on
// its own.
int CountUnderCallgrind()
{
    static PassScene oScene;
    pPass = &oScene;
    if (!Start(oScene)) return 1;
    CALLGRIND_START_INSTRUMENTATION;
    for (void (*f)(PassScene&) : {PassUnbatched, PassBatched, DrawByHandFair, DrawByHand})
    {
        f(oScene);
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < kCountedFrames; i++) f(oScene);
        CALLGRIND_DUMP_STATS;
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
}

int CountInstructions(const char* pSelf)
{
    char aFolder[] = "/tmp/qel-shape-pass-bench-XXXXXX";
    char aSelf[4096] = {};
    if (!mkdtemp(aFolder) || readlink("/proc/self/exe", aSelf, sizeof(aSelf) - 1) <= 0) return 1;
    const std::string sOut = std::string(aFolder) + "/pass";
    const int iStatus = QelBench::RunUnderCallgrind(pSelf, "QEL_SHAPE_PASS_BENCH_CHILD", sOut);
    const char* aSides[] = {"pass, batching off", "pass, batching on", "fair hand-written loop",
                            "precomputed hand-written loop"};
    QelBench::Instructions aCounts[4];
    for (int i = 0; i < 4; i++) aCounts[i] = QelBench::InstructionsOf(sOut + "." + std::to_string(i + 1), aSelf);
    for (int i = 0; i < 4; i++) unlink((sOut + "." + std::to_string(i + 1)).c_str());
    unlink(sOut.c_str());
    rmdir(aFolder);
    const double fDraws = (double)kCountedFrames * kVisible;
    for (const QelBench::Instructions& o : aCounts)
        if (o.fAll <= 0)
        {
            fprintf(stderr, "no callgrind counts (status %d)\n", iStatus);
            return 1;
        }
    printf("Instructions per visible box (callgrind, %d frames):\n", kCountedFrames);
    for (int i = 0; i < 4; i++)
        printf("  %-30s %8.0f in all, %8.0f of the engine and the loop (the rest is the driver's)\n", aSides[i],
               aCounts[i].fAll / fDraws, aCounts[i].fOwn / fDraws);
    printf("Pass / fair loop, in all: %.3f unbatched, %.3f batched\n", aCounts[0].fAll / aCounts[2].fAll,
           aCounts[1].fAll / aCounts[2].fAll);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (getenv("QEL_SHAPE_PASS_BENCH_CHILD")) return CountUnderCallgrind();
    if (argc > 1 && strcmp(argv[1], "--instructions") == 0) return CountInstructions(argv[0]);
    static PassScene oScene;
    pPass = &oScene;
    if (!Start(oScene)) return 1;
    oScene.pRenderer->SetUseBatching(false);
    const double fUnbatchedCalls = CallsPerShape(DrawPass);
    oScene.pRenderer->SetUseBatching(true);
    const double fBatchedCalls = CallsPerShape(DrawPass);
    const double fHandCalls = CallsPerShape(DrawByHand);
    const double fFairCalls = CallsPerShape(DrawByHandFair);

    for (auto p : {std::make_pair("BM_CameraPassUnbatched", BM_CameraPassUnbatched),
                   std::make_pair("BM_CameraPassBatched", BM_CameraPassBatched),
                   std::make_pair("BM_FairHandWrittenLoop", BM_FairHandWrittenLoop),
                   std::make_pair("BM_HandWrittenLoop", BM_HandWrittenLoop)})
        benchmark::RegisterBenchmark(p.first, p.second)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    if (!InitializeRepeated(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The ratios come from paired rounds, not from the table's medians, which
    // were taken seconds apart.
    PassScene& s = oScene;
    auto Unbatched = [&s] { PassUnbatched(s); };
    auto Batched = [&s] { PassBatched(s); };
    auto Fair = [&s] { DrawByHandFair(s); };
    auto Precomputed = [&s] { DrawByHand(s); };
    printf("\nCamera pass of 1,000 boxes (500 in view), process CPU time, medians of paired rounds:\n");
    printf("  / fair loop (culls and sorts the 1,000), batching off (goal at most 1.2): %.3f\n",
           PairedRatio(Unbatched, Fair));
    printf("  / fair loop, batching on (goal at most 1.0): %.3f\n", PairedRatio(Batched, Fair));
    printf("  / precomputed loop of the 500, batching off: %.3f, on: %.3f\n",
           PairedRatio(Unbatched, Precomputed), PairedRatio(Batched, Precomputed));
    printf("GL calls per visible shape: pass %.2f unbatched, %.2f batched; fair loop %.2f, precomputed loop %.2f\n",
           fUnbatchedCalls, fBatchedCalls, fFairCalls, fHandCalls);
    benchmark::Shutdown();
    return 0;
}
