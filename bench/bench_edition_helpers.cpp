// The editor overlay's helper pass over 1,000 objects without attributes and
// its light pass over 1,000 point lights, through the renderer of the
// editor's kernel, against a hand-written OpenGL ES 1.1 loop drawing the same
// meshes with the same matrices and materials, in one run and one offscreen
// context. Prints the ratio of their process CPU times for each pass (goal:
// the overlay within 1.2x) and the GL calls per object of each side.
//
// A helper box is one draw of the overlay's box; a point light is its wire
// sphere (three circles) and its solid sphere, four draws. The hand-written
// loop draws with the texture stage every device material uses (a white
// texture times the colour, doubled), binds each mesh's streams once per mesh
// change and per draw loads the matrix, sets the material's colour and
// opacity and draws; both sides must draw the same pixels. GL calls are
// counted by the tests' counter, which interposes the GL entry points both
// sides use and forwards to the driver.
#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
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
#include <utility>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
const int kObjects = 1000;
typedef RendererEditionManager REM;

// One internal mesh's first subset in buffers of the hand-written loop.
struct HandMesh
{
    GLuint iVB = 0, iIB = 0;
    GLenum ePrimitive = GL_TRIANGLES;
    GLsizei iCount = 0;
    bool bIndexed = false;
};

// One hand-written draw: the mesh, the model matrix and the material's
// emissive colour and opacity.
struct HandDraw
{
    const HandMesh* pMesh;
    Matrix44 mModel;
    GFXColor cColor;
    float fOpacity;
};

struct Bench
{
    Renderer* pRenderer = nullptr;
    RendererEditionManager* pOverlay = nullptr;
    Scene* pHelpers = nullptr;
    Scene* pLights = nullptr;
    HandMesh oBox, oCircle, oSphere;
    // The hand-written loop's white texture.
    GLuint iWhite = 0;
    std::vector<HandDraw> aHelperDraws, aLightDraws;
};
Bench* pBench = nullptr;

GLenum PrimitiveOf(uint32 e)
{
    switch (e)
    {
    case GFXMeshSubset::kPrimitiveTriangleStrip: return GL_TRIANGLE_STRIP;
    case GFXMeshSubset::kPrimitiveTriangleFan: return GL_TRIANGLE_FAN;
    case GFXMeshSubset::kPrimitiveLineList: return GL_LINES;
    case GFXMeshSubset::kPrimitiveLineStrip: return GL_LINE_STRIP;
    default: return GL_TRIANGLES;
    }
}

// The subset's positions and first texture coordinates (and indices) copied
// into buffers of our own.
bool MakeHandMesh(GFXMesh* pMesh, HandMesh& o)
{
    GFXMeshSubset* pSubset = pMesh ? pMesh->GetSubsetAt(0) : nullptr;
    GFXVertexBuffer* pVB = pSubset ? pSubset->GetVB() : nullptr;
    if (!pVB || !pVB->Lock(GFXVertexBuffer::kLockModeRead)) return false;
    std::vector<float> aPositions;
    const int8 iPosition = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    const int8 iTexCoord = pVB->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
    for (uint32 i = 0; i < pVB->GetVertexCount(); i++)
    {
        const uint8* pVertex = pVB->GetLockedData() + i * pVB->GetStride();
        const float* p = reinterpret_cast<const float*>(pVertex + iPosition);
        aPositions.insert(aPositions.end(), p, p + 3);
        float aUV[2] = {0.0f, 0.0f};
        if (iTexCoord >= 0) memcpy(aUV, pVertex + iTexCoord, sizeof(aUV));
        aPositions.insert(aPositions.end(), aUV, aUV + 2);
    }
    pVB->Unlock();
    glGenBuffers(1, &o.iVB);
    glBindBuffer(GL_ARRAY_BUFFER, o.iVB);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(aPositions.size() * 4), aPositions.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    o.ePrimitive = PrimitiveOf(pSubset->GetPrimitiveType());
    o.iCount = (GLsizei)pVB->GetVertexCount();
    GFXIndexBuffer* pIB = pSubset->GetIB();
    if (pIB && pIB->GetCount())
    {
        std::vector<uint16> aIndices;
        for (uint32 i = 0; i < pIB->GetCount(); i++) aIndices.push_back((uint16)pIB->GetIndex(i));
        glGenBuffers(1, &o.iIB);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, o.iIB);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(aIndices.size() * 2), aIndices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        o.iCount = (GLsizei)aIndices.size();
        o.bIndexed = true;
    }
    return true;
}

// An editor scene whose camera at the origin looks down -Z, its editor
// showing only the bits given.
Scene* NewScene(uint32 iFilter)
{
    Scene* p = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene(nullptr);
    if (!p) return nullptr;
    SceneEditionManager* pEditor = nullptr;
    if (!QEL_ALLOC(pEditor, true, 0) || !pEditor) return nullptr;
    pEditor->SetScene(p);
    pEditor->SetDisplayFilter(iFilter);
    p->SetEditionManager(pEditor);
    Object* pCamera = p->CreateObject(Object::kTypeCamera);
    if (!pCamera) return nullptr;
    static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))->fFieldOfView = std::atan(0.5f);
    pCamera->AddFlags(Object::kFlagVisible);
    p->SetActiveCamera(pCamera);
    return p;
}

// Object i of a 40 x 25 grid in front of the camera, 20 units away.
Vector3 GridPoint(int i)
{
    return Vector3(-9.75f + 0.5f * (float)(i % 40), -6.0f + 0.5f * (float)(i / 40), -20.0f);
}

bool MakeBench(Bench& b)
{
    Kernel* pKernel = Kernel::GetInstance();
    b.pRenderer = pKernel->GetMainRenderer();
    b.pOverlay = b.pRenderer ? b.pRenderer->GetEditionManager() : nullptr;
    if (!b.pOverlay) return false;
    b.pHelpers = NewScene(SceneEditionManager::kDisplayObjectsWithoutAttributes);
    b.pLights = NewScene(SceneEditionManager::kDisplayLights);
    if (!b.pHelpers || !b.pLights) return false;
    std::vector<const ObjectLightAttributes*> aLights;
    for (int i = 0; i < kObjects; i++)
    {
        Object* p = b.pHelpers->CreateObject(0u);
        Object* q = b.pLights->CreateObject(Object::kTypeLight);
        if (!p || !q) return false;
        for (Object* o : {p, q})
        {
            o->AddFlags(Object::kFlagVisible);
            o->GetTransform().SetTranslation(GridPoint(i), Transform::kSpaceGlobal);
        }
        ObjectLightAttributes* pLight = static_cast<ObjectLightAttributes*>(q->GetAttributes(Object::kTypeLight));
        pLight->SetType(GFXLight::kTypePoint);
        pLight->SetFlags(ObjectLightAttributes::kFlagDynamic);
        aLights.push_back(pLight);
        q->GetTransform().oScale = Vector3(0.2f, 0.2f, 0.2f);
        q->GetTransform().Invalidate();
        p->Update(true);
        q->Update(true);
    }

    const std::vector<uint8> aWhite(8 * 8 * 4, 255);
    glGenTextures(1, &b.iWhite);
    glBindTexture(GL_TEXTURE_2D, b.iWhite);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, aWhite.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!MakeHandMesh(b.pOverlay->GetInternalMesh(REM::kMeshHelperBox), b.oBox) ||
        !MakeHandMesh(b.pOverlay->GetInternalMesh(REM::kMeshCircle), b.oCircle) ||
        !MakeHandMesh(b.pOverlay->GetInternalMesh(REM::kMeshSphere), b.oSphere))
        return false;
    // The same matrices and materials as the overlay's; the material keeps
    // its opacity as a byte.
    const GFXColor cYellow(0x808000ffu);
    GFXMaterial* pYellow = b.pOverlay->GetInternalMaterial(REM::kMaterialFlatYellow);
    if (!pYellow) return false;
    pYellow->SetOpacity(0.5f);
    const float fDim = (float)pYellow->iOpacity / 255.0f;
    pYellow->SetOpacity(1.0f);
    Object* pCamera = b.pHelpers->GetActiveCamera();
    for (int i = 0; i < kObjects; i++)
    {
        const Vector3 v = GridPoint(i);
        HandDraw o = {&b.oBox, Matrix44(), cYellow, fDim};
        const float s = b.pOverlay->ComputeGlobalSize(pCamera, v, 0.015f);
        o.mModel.CreateTransfo(v, Quaternion(), s > 0.001f ? s : 0.001f);
        b.aHelperDraws.push_back(o);

        static const Quaternion aTurns[3] = {Quaternion(0.0f, -0.70710678f, 0.0f, 0.70710678f),
                                             Quaternion(0.70710678f, 0.0f, 0.0f, 0.70710678f), Quaternion()};
        const float r = aLights[i]->GetRange();
        for (const Quaternion& q : aTurns)
        {
            HandDraw w = {&b.oCircle, Matrix44(), cYellow, fDim};
            w.mModel.CreateTransfo(v, q, Vector3(r, r, r));
            b.aLightDraws.push_back(w);
        }
        HandDraw d = {&b.oSphere, Matrix44(), cYellow, fDim};
        d.mModel.CreateTransfo(v, Quaternion(), 0.2f);
        b.aLightDraws.push_back(d);
    }
    return true;
}

// One frame of each scene sets the renderer's camera, view and frustum up and
// gives the overlay its scene; the passes then draw on that set-up.
void PrepareFrame(Bench& b, Scene* pScene)
{
    b.pRenderer->Draw(pScene, true);
    b.pOverlay->Draw(pScene, pScene->GetActiveCamera());
}

void HelperPass(Bench& b)
{
    b.pOverlay->DrawHelperObjects(b.pHelpers);
    glFinish();
}

void LightPass(Bench& b)
{
    b.pOverlay->DrawLightObjects(b.pLights);
    glFinish();
}

// The hand-written loop: depth test without writes, blending on, no
// lighting, and the texture stage a device material draws with: a white
// texture times the colour, doubled (the device's colour scale, where a byte
// of 128 is full); per mesh change the streams, per draw the matrix, the
// colour and the draw.
void DrawByHand(const std::vector<HandDraw>& aDraws)
{
    const ObjectCameraAttributes* pCamera = static_cast<const ObjectCameraAttributes*>(
        pBench->pHelpers->GetActiveCamera()->GetAttributes(Object::kTypeCamera));
    const Matrix44& mView = pCamera->GetViewMatrix();
    // The device leaves its arrays on after a draw: they are closed first.
    GFXDeviceContext::GetCurrent()->CloseStreams();
    glViewport(0, 0, QelBench::kContextSide, QelBench::kContextSide);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(pCamera->GetProjectionMatrix().GetElements());
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, pBench->iWhite);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_TEXTURE);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2.0f);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_TEXTURE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const HandMesh* pBound = nullptr;
    for (const HandDraw& o : aDraws)
    {
        if (o.pMesh != pBound)
        {
            pBound = o.pMesh;
            glBindBuffer(GL_ARRAY_BUFFER, pBound->iVB);
            glVertexPointer(3, GL_FLOAT, 20, nullptr);
            glTexCoordPointer(2, GL_FLOAT, 20, reinterpret_cast<const void*>(12));
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pBound->bIndexed ? pBound->iIB : 0);
        }
        const Matrix44 m = mView * o.mModel;
        glLoadMatrixf(m.GetElements());
        glColor4f(o.cColor.GetRed() / 255.0f, o.cColor.GetGreen() / 255.0f, o.cColor.GetBlue() / 255.0f, o.fOpacity);
        if (pBound->bIndexed)
            glDrawElements(pBound->ePrimitive, pBound->iCount, GL_UNSIGNED_SHORT, nullptr);
        else
            glDrawArrays(pBound->ePrimitive, 0, pBound->iCount);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glFinish();
    // The loop changed GL behind the device's record: the device's next
    // draws start from a reset context, which sends everything once.
    GFXDeviceContext::GetCurrent()->Reset();
}

void BM_OverlayHelperPass(benchmark::State& oState)
{
    PrepareFrame(*pBench, pBench->pHelpers);
    for (auto _ : oState) HelperPass(*pBench);
    oState.SetItemsProcessed((int64_t)oState.iterations() * kObjects);
}
void BM_HandWrittenHelpers(benchmark::State& oState)
{
    PrepareFrame(*pBench, pBench->pHelpers);
    for (auto _ : oState) DrawByHand(pBench->aHelperDraws);
    oState.SetItemsProcessed((int64_t)oState.iterations() * kObjects);
}
void BM_OverlayLightPass(benchmark::State& oState)
{
    PrepareFrame(*pBench, pBench->pLights);
    for (auto _ : oState) LightPass(*pBench);
    oState.SetItemsProcessed((int64_t)oState.iterations() * kObjects);
}
void BM_HandWrittenLights(benchmark::State& oState)
{
    PrepareFrame(*pBench, pBench->pLights);
    for (auto _ : oState) DrawByHand(pBench->aLightDraws);
    oState.SetItemsProcessed((int64_t)oState.iterations() * kObjects);
}

// The picture a run draws on a black target with its depth cleared.
template <class F>
std::vector<unsigned char> Picture(F fRun)
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The clear changed GL behind the device's record.
    GFXDeviceContext::GetCurrent()->Reset();
    fRun();
    std::vector<unsigned char> a(QelBench::kContextSide * QelBench::kContextSide * 4);
    glReadPixels(0, 0, QelBench::kContextSide, QelBench::kContextSide, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
    return a;
}

// Both sides must draw the same picture for the times to compare: the
// pixels covered by the first, and the pixels whose colour differs.
std::pair<int, int> CoveredAndDiffering(const std::vector<unsigned char>& a,
                                        const std::vector<unsigned char>& b)
{
    int iCovered = 0, iDiffering = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
    {
        iCovered += (a[i] | a[i + 1] | a[i + 2]) != 0;
        iDiffering += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    }
    return {iCovered, iDiffering};
}

template <class F> double CallsPerObject(F fRun)
{
    return (double)QelTest::CountGLCalls(fRun) / kObjects;
}

// The draw calls a run makes.
template <class F> unsigned long long DrawCalls(F fRun)
{
    const unsigned long long n = QelTest::GLCallCount("glDrawElements") + QelTest::GLCallCount("glDrawArrays");
    fRun();
    return QelTest::GLCallCount("glDrawElements") + QelTest::GLCallCount("glDrawArrays") - n;
}
} // namespace

int main(int argc, char** argv)
{
    if (!QelBench::StartEngine("bench_edition_helpers", Kernel::kModeEditor)) return 1;
    static Bench oBench;
    pBench = &oBench;
    if (!MakeBench(oBench))
    {
        fprintf(stderr, "the editor's scenes could not be made\n");
        return 1;
    }
    // Warm both sides before timing; count calls on a warm context.
    for (int i = 0; i < 3; i++)
    {
        PrepareFrame(oBench, oBench.pHelpers);
        HelperPass(oBench);
        DrawByHand(oBench.aHelperDraws);
        PrepareFrame(oBench, oBench.pLights);
        LightPass(oBench);
        DrawByHand(oBench.aLightDraws);
    }
    PrepareFrame(oBench, oBench.pHelpers);
    const std::vector<unsigned char> aHelpers = Picture([] { HelperPass(*pBench); });
    const std::pair<int, int> oHelperPixels =
        CoveredAndDiffering(aHelpers, Picture([] { DrawByHand(pBench->aHelperDraws); }));
    PrepareFrame(oBench, oBench.pHelpers);
    const double fHelperCalls = CallsPerObject([] { HelperPass(*pBench); });
    const unsigned long long iHelperDraws = DrawCalls([] { HelperPass(*pBench); });
    const unsigned long long iHandHelperDraws = DrawCalls([] { DrawByHand(pBench->aHelperDraws); });
    const double fHandHelperCalls = CallsPerObject([] { DrawByHand(pBench->aHelperDraws); });
    PrepareFrame(oBench, oBench.pLights);
    const std::vector<unsigned char> aLights = Picture([] { LightPass(*pBench); });
    const std::pair<int, int> oLightPixels =
        CoveredAndDiffering(aLights, Picture([] { DrawByHand(pBench->aLightDraws); }));
    PrepareFrame(oBench, oBench.pLights);
    const double fLightCalls = CallsPerObject([] { LightPass(*pBench); });
    const unsigned long long iLightDraws = DrawCalls([] { LightPass(*pBench); });
    const unsigned long long iHandLightDraws = DrawCalls([] { DrawByHand(pBench->aLightDraws); });
    const double fHandLightCalls = CallsPerObject([] { DrawByHand(pBench->aLightDraws); });

    const std::pair<const char*, void (*)(benchmark::State&)> aBenches[] = {
        {"BM_OverlayHelperPass", BM_OverlayHelperPass},
        {"BM_HandWrittenHelpers", BM_HandWrittenHelpers},
        {"BM_OverlayLightPass", BM_OverlayLightPass},
        {"BM_HandWrittenLights", BM_HandWrittenLights}};
    for (const auto& o : aBenches)
        benchmark::RegisterBenchmark(o.first, o.second)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    // The fastest repetition of each, in CPU time.
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\n1,000 objects, process CPU time overlay / hand-written (goal at most 1.2): helpers %.3f, lights %.3f\n",
           oReporter.Ratio("BM_OverlayHelperPass", "BM_HandWrittenHelpers"),
           oReporter.Ratio("BM_OverlayLightPass", "BM_HandWrittenLights"));
    printf("GL calls per object: helpers overlay %.2f, hand-written %.2f; lights overlay %.2f, hand-written %.2f\n",
           fHelperCalls, fHandHelperCalls, fLightCalls, fHandLightCalls);
    printf("Draw calls: helpers %llu and %llu, lights %llu and %llu\n", iHelperDraws, iHandHelperDraws, iLightDraws,
           iHandLightDraws);
    printf("Pixels covered, and differing between the sides (the same picture): helpers %d and %d, lights %d "
           "and %d"
           " (of %d)\n",
           oHelperPixels.first, oHelperPixels.second, oLightPixels.first, oLightPixels.second,
           QelBench::kContextSide * QelBench::kContextSide);
    benchmark::Shutdown();
    return 0;
}
