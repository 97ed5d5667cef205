// The editor overlay's material-layer preview of 64 selected terrain chunks
// at resolution 32 (1,089 vertices, a 32 x 32 mask each) against a
// hand-written loop that writes the same colour bytes into buffers of its
// own and draws the same chunks with Renderer::DrawShapeObjectGeometry, in
// one run and one offscreen context. Prints the ratio of their process CPU
// times (goal: within 1.2x).
#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "FigureReporter.h"
#include "OffscreenBench.h"

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kChunks = 64;
const uint32 kResolution = 32;
// A chunk of 32 cells a side has 33 vertices a side, 33 * 33 = 1,089. The mask has 32 weights a
// side, one fewer than the vertices.
const uint32 kVertices = (kResolution + 1) * (kResolution + 1);
const uint32 kMaskSize = 32;

// Everything both ways of drawing share. The benchmark functions receive only the benchmark state,
// so they reach it through pPreview, which main sets before anything runs.
struct PreviewScene
{
    GFXDevice* pDevice = nullptr;
    Renderer* pRenderer = nullptr;
    RendererEditionManager* pOverlay = nullptr;
    Scene* pScene = nullptr;
    Object* pCamera = nullptr;
    SceneEditionManager* pEdition = nullptr;
    GFXMesh* pMesh = nullptr;
    // The hand-written loop's own colour buffers, one per chunk.
    std::vector<GFXVertexBuffer*> aBuffers;
};
PreviewScene* pPreview = nullptr;

// A chunk mesh: (r + 1)^2 vertices on a unit grid, two triangles a cell.
GFXMesh* NewChunkMesh()
{
    GFXMesh* pMesh = nullptr;
    GFXVertexBuffer* pVB = nullptr;
    GFXIndexBuffer* pIB = nullptr;
    // Six indices for each of the 32 * 32 cells, 6,144 in all.
    const uint32 iIndices = kResolution * kResolution * 6;
    if (!GFXMesh::Create(&pMesh) ||
        !GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, GFXVertexBuffer::kUsageStatic, 0, kVertices,
                                 &pVB) ||
        !GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, iIndices, &pIB))
        return nullptr;
    pVB->Lock(GFXVertexBuffer::kLockModeWrite);
    for (uint32 v = 0; v < kVertices; v++)
    {
        // Position, then an upward normal. The remainder gives the column and the quotient the
        // row: vertex 34 is column 1, row 1, at (1, 0, 1).
        const float a[6] = {
            (float)(v % (kResolution + 1)), 0.0f, (float)(v / (kResolution + 1)), 0.0f, 1.0f, 0.0f};
        // The stride and the component offsets come from the buffer, so the loop does not depend
        // on how the format lays out a vertex. Each copy of 12 bytes is three floats.
        uint8* p = pVB->GetLockedData() + v * pVB->GetStride();
        memcpy(p + pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition), a, 12);
        memcpy(p + pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal), a + 3, 12);
    }
    pVB->Unlock();
    pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0);
    uint32 k = 0;
    for (uint32 z = 0; z < kResolution; z++)
        for (uint32 x = 0; x < kResolution; x++)
        {
            // The corners of a cell: a and b on row z, c and d below them on the next row. Cell
            // (0, 0) has 0, 1, 33 and 34. The highest index, 1,088, fits the 16-bit indices the
            // buffer was created with.
            const uint16 a = (uint16)(z * (kResolution + 1) + x), b = (uint16)(a + 1),
                         c = (uint16)(a + kResolution + 1), d = (uint16)(c + 1);
            // The first cell gives the triangles 0, 33, 1 and 1, 33, 34. This order winds both so
            // that their face normal points up, like the vertex normals. k runs on across cells
            // and counts indices, not bytes.
            for (uint16 i : {a, c, b, b, c, d}) memcpy(pIB->GetLockedData() + 2 * k++, &i, 2);
        }
    pIB->Unlock();
    GFXMeshSubset* pSubset = pMesh->CreateSubset();
    pSubset->SetVB(pVB);
    pSubset->SetIB(pIB);
    // The subset now holds both buffers, so the references from their creation are given up here.
    pVB->Release();
    pIB->Release();
    pMesh->ComputeBoundingVolumes();
    return pMesh;
}

uint8 MaskValue(uint32 c, uint32 i, uint32 j)
{
    // The sum wraps at 256: chunk 10 at (20, 5) gives 30 + 140 + 145 = 315, stored as 59. The
    // chunk's share makes the masks differ, even once the weights are halved, so a preview that
    // mixed up two chunks would show in SameBytes.
    return (uint8)(c * 3 + i * 7 + j * 29);
}

bool MakeScene(PreviewScene& s)
{
    s.pRenderer = Kernel::GetInstance()->GetMainRenderer();
    s.pOverlay = s.pRenderer ? s.pRenderer->GetEditionManager() : nullptr;
    s.pScene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene(nullptr);
    if (!s.pOverlay || !s.pScene || !s.pScene->CreateTerrain()) return false;
    s.pCamera = s.pScene->CreateObject(Object::kTypeCamera);
    if (!s.pCamera) return false;
    // Above the 8 x 8 chunks, looking down on them all.
    static_cast<ObjectCameraAttributes*>(s.pCamera->GetAttributes(Object::kTypeCamera))->fFieldOfView =
        std::atan(0.5f);
    s.pCamera->GetTransform().SetTranslation(Vector3(128, 300, 128), Transform::kSpaceGlobal);
    // The camera looks straight down on the middle of the field, which spans 0 to 256 in x and z.
    // The up vector is -z because the y axis lies along the view and could not serve.
    s.pCamera->GetTransform().Target(Vector3(128, 0, 128), Vector3(0, 0, -1), 1.0f, Transform::kSpaceGlobal);
    s.pCamera->Update(true);
    s.pScene->SetActiveCamera(s.pCamera);

    Terrain* t = s.pScene->GetTerrain();
    t->SetChunkSize((uint8)kResolution);
    s.pMesh = NewChunkMesh();
    uint32 iLayer = 0;
    // DrawByHand reads layer 0 directly, so this must stay the first layer added to the terrain.
    if (!s.pMesh || !t->AddMaterialLayer(iLayer)) return false;
    if (!QEL_ALLOC(s.pEdition, true, 0)) return false;
    s.pEdition->SetScene(s.pScene);
    s.pScene->SetEditionManager(s.pEdition);
    s.pEdition->SetDisplayFilter(0);
    s.pEdition->SetTerrainMaterialLayerSelected(iLayer, true);
    s.pEdition->SetPaintMode((SceneEditionManager::PaintMode)4);
    for (uint32 c = 0; c < kChunks; c++)
    {
        uint32 i = 0;
        if (!t->AddChunk(i)) return false;
        // All chunks share one mesh, so the colours that differ from chunk to chunk have to come
        // from a separate buffer for each.
        t->SetChunkMeshAt(i, s.pMesh);
        // Eight chunks to a row, 32 units apart, so that they meet edge to edge: chunk 10 is
        // column 2, row 1, at (64, 0, 32).
        t->SetChunkPositionAt(i, Vector3((float)(i % 8) * 32.0f, 0.0f, (float)(i / 8) * 32.0f));
        // Ties the chunk to the layer first; the mask fetched next belongs to that pairing.
        if (!t->AddChunkMaterialLayerInfluence(i, iLayer)) return false;
        TerrainMaskMap* pMask = t->GetMaterialLayerAt(iLayer)->GetAffectedChunks().GetMask(i);
        if (!pMask || !pMask->SetSize((uint8)kMaskSize)) return false;
        for (uint32 y = 0; y < kMaskSize; y++)
            for (uint32 x = 0; x < kMaskSize; x++) pMask->SetWeight((uint8)x, (uint8)y, MaskValue(c, x, y));
        s.pEdition->SetTerrainChunkSelected(i, true, false);
        GFXVertexBuffer* pBuffer = nullptr;
        if (!GFXVertexBuffer::Create(GFXVertexBuffer::kFormatColor, GFXVertexBuffer::kUsageDynamic, 0,
                                     kVertices, &pBuffer))
            return false;
        // DrawByHand and SameBytes take buffer c for chunk c, so the buffers must be added in the
        // order of the chunk indices.
        s.aBuffers.push_back(pBuffer);
    }
    // A first frame readies the camera's matrices, the overlay (its preview
    // buffers among them) and the engine's buffers.
    if (!s.pRenderer->Draw(s.pScene, true)) return false;
    // Requires one overlay colour buffer per chunk, which shows that the first frame previewed all
    // 64 and lets SameBytes pair the buffers by index.
    return s.pOverlay->GetColorBufferCount() == kChunks;
}

// The preview as the overlay draws it, in a device scene.
void DrawPreview(PreviewScene& s)
{
    s.pDevice->BeginScene(false, false, false);
    s.pOverlay->DrawTerrainMaterialLayerPreview(s.pScene);
    s.pDevice->EndScene();
    // Waits until GL has finished, so work the driver put off is counted in this iteration and not
    // in the next. DrawByHand ends the same way.
    glFinish();
}

// The same bytes written and the same chunks drawn by hand.
void DrawByHand(PreviewScene& s)
{
    s.pDevice->BeginScene(false, false, false);
    // State that holds for all the chunks is set once before the loop. Clearing the skinning
    // matrices and lights keeps those of an earlier draw from affecting this one.
    s.pDevice->SetColorBufferAcces(true);
    s.pDevice->SetDepthBufferAcces(true, false);
    s.pDevice->aSkinningMatrices.RemoveAll(false);
    s.pDevice->RemoveAllLights();
    Terrain* t = s.pScene->GetTerrain();
    for (uint32 c = 0; c < kChunks; c++)
    {
        const uint8* pMask =
            t->GetMaterialLayerAt(0)->GetAffectedChunks().GetMask(c)->GetWeights().GetItems();
        GFXVertexBuffer* pBuffer = s.aBuffers[c];
        pBuffer->Lock(GFXVertexBuffer::kLockModeWrite);
        uint8* pData = pBuffer->GetLockedData();
        // Each weight goes to the vertex at its own column and row, as mask size and resolution
        // are both 32, but a vertex row is 33 long. Weight (5, 2) goes to vertex 2 * 33 + 5 = 71,
        // at byte 284. Halved, a weight of 200 puts 100 into all four colour bytes, and no byte
        // exceeds 127.
        for (uint32 j = 0; j < kMaskSize; j++)
            for (uint32 i = 0; i < kMaskSize; i++)
                memset(pData + 4 * ((j * kResolution / 32) * (kResolution + 1) + i * kResolution / 32),
                       pMask[kMaskSize * j + i] / 2, 4);
        pBuffer->Unlock();
        // Draws the chunk's shape with the buffer just written as its vertex colours, so the
        // buffer has to be unlocked by now.
        s.pRenderer->DrawShapeObjectGeometry(s.pCamera, t->GetChunkAt(c)->GetObject(), GFXColor(0x000000C0u),
                                             false, true, false, false, false, 1.0f, pBuffer);
    }
    s.pDevice->EndScene();
    glFinish();
}

void BM_OverlayPreview(benchmark::State& oState)
{
    for (auto _ : oState) DrawPreview(*pPreview);
}
void BM_HandWrittenPreview(benchmark::State& oState)
{
    for (auto _ : oState) DrawByHand(*pPreview);
}

// Both leave the same bytes in their buffers.
bool SameBytes(PreviewScene& s)
{
    for (uint32 c = 0; c < kChunks; c++)
    {
        GFXVertexBuffer* a = s.pOverlay->GetColorBufferAt(c);
        GFXVertexBuffer* b = s.aBuffers[c];
        if (!a || !a->Lock(GFXVertexBuffer::kLockModeRead)) return false;
        b->Lock(GFXVertexBuffer::kLockModeRead);
        // The result is kept so that both buffers are unlocked before the function can return.
        const bool bSame = memcmp(a->GetLockedData(), b->GetLockedData(), kVertices * 4) == 0;
        a->Unlock();
        b->Unlock();
        if (!bSame) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace QelBench;
    static PreviewScene oScene;
    pPreview = &oScene;
    // The device is needed by both ways of drawing; null means the engine did not start.
    oScene.pDevice = StartEngine("bench_edition_preview", Kernel::kModeEditor);
    if (!oScene.pDevice) return 1;
    if (!MakeScene(oScene))
    {
        fprintf(stderr, "bench_edition_preview: the editor scene could not be made\n");
        return 1;
    }
    // Warms both paths, and also fills the buffers that SameBytes reads, so it has to come before
    // that check.
    for (int i = 0; i < 3; i++)
    {
        DrawPreview(oScene);
        DrawByHand(oScene);
    }
    // Checked before anything is timed, so the ratio is only reported for two loops that produce
    // the same colours.
    if (!SameBytes(oScene))
    {
        fprintf(stderr, "bench_edition_preview: the two previews wrote different bytes\n");
        return 1;
    }

    // Both are registered with identical settings. Process CPU time also counts work done on other
    // threads, such as a driver's, which the main thread's time would miss.
    for (auto p : {std::make_pair("BM_OverlayPreview", BM_OverlayPreview),
                   std::make_pair("BM_HandWrittenPreview", BM_HandWrittenPreview)})
        benchmark::RegisterBenchmark(p.first, p.second)
            ->MeasureProcessCPUTime()
            ->ComputeStatistics("min", Fastest)
            ->Unit(benchmark::kMillisecond);
    if (!InitializeRepeated(argc, argv)) return 1;
    // The ratio is taken from CPU time per iteration, in keeping with the process CPU time
    // measured above, rather than from wall-clock time.
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf(
        "\nLayer preview of %u chunks at resolution %u / hand-written loop, process CPU time (goal at most "
        "1.2): %.3f\n",
        kChunks, kResolution, oReporter.Ratio("BM_OverlayPreview", "BM_HandWrittenPreview"));
    benchmark::Shutdown();

    // The scene drops the edition manager before it is freed. The loop's buffers, the scene and
    // the mesh are released next, while the engine is still up, and the kernel shuts down last.
    oScene.pScene->SetEditionManager(nullptr);
    Memory::Free(oScene.pEdition);
    for (GFXVertexBuffer* p : oScene.aBuffers) p->Release();
    oScene.pScene->Release();
    oScene.pMesh->Release();
    Kernel::GetInstance()->Shutdown();
    return 0;
}
