// The ocean's main-thread pass (Scene::UpdateOcean) on a 128 x 128 grid on
// the vertex-colour path, against a hand-written loop that writes the same
// heights and colours into the same locked vertex buffer. Before timing the
// bench checks that both write the same bytes. Both are timed on the main
// thread's CPU clock, each after a height-field job of the updater thread
// (which runs while the timing is paused). The ratio printed at the end is
// the pass's time over the loop's (goal: at most 1.1).
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "FigureReporter.h"
#include "OffscreenBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const uint16 kGrid = 128;
const Vector3 kEye(3.3f, 4.0f, -7.7f);

Scene* pScene = nullptr;

GFXVertexBuffer* GridVB()
{
    return pScene->GetOcean().pMeshInstance->GetMesh()->GetSubsetAt(0)->GetVB();
}

void WaitForJob()
{
    while (pScene->GetOcean().IsUpdatePending()) std::this_thread::yield();
}

// The same surface written plainly: heights with the falloff at the wrapped
// indices, then each interior vertex's alpha from the fresnel term of its
// normal against the camera's Z axis plus its distance.
void HandWrittenPass()
{
    SceneOcean& o = pScene->GetOcean();
    GFXVertexBuffer* pVB = GridVB();
    if (!pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionDiscard)) return;
    uint8* pData = pVB->GetLockedData();
    const uint32 iStride = pVB->GetStride(), n = kGrid;
    const uint32 iColor = (uint32)pVB->GetComponentOffset(GFXVertexBuffer::kComponentColor);
    const float fStep = 2.0f * o.fCellSize;
    const float cx = kEye.x - fmodf(kEye.x, fStep), cz = kEye.z - fmodf(kEye.z, fStep);
    const int32 ix = (int32)(cx / o.fCellSize) % (int32)n, iz = (int32)(cz / o.fCellSize) % (int32)n;
    const uint32 ox = (uint32)(ix < 0 ? ix + (int32)n : ix), oz = (uint32)(iz < 0 ? iz + (int32)n : iz);
    const float qx = kEye.x - cx, qy = kEye.y - o.vCenter.y, qz = kEye.z - cz;
    const float fInvRadius = 1.0f / (o.fCellSize * 1.5f * (float)n * 0.5f);
    const float* pH = o.pHeightTransform->GetOutput();
    for (uint32 r = 0; r < n; r++)
    {
        for (uint32 c = 0; c < n; c++)
        {
            float* v = reinterpret_cast<float*>(pData + (r * n + c) * iStride);
            const float dx = qx - v[0], dz = qz - v[2];
            const float w = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + qy * qy + dz * dz) * fInvRadius);
            v[1] = w * o.fWavesAmplitude * (pH[((r + ox) % n) * n + (c + oz) % n] - 0.5f);
        }
    }
    const float fInvDistance = 1.0f / o.fSurfaceColorMaxDistance;
    const Vector3 vAxis = pScene->GetActiveCamera()->GetTransform().GetZAxis(Transform::kSpaceParent);
    const GFXColor k = o.cUnderwaterFogColor;
    for (uint32 r = 1; r + 1 < n; r++)
    {
        for (uint32 c = 1; c + 1 < n; c++)
        {
            const float* p = reinterpret_cast<const float*>(pData + (r * n + c) * iStride);
            const float* pUp = reinterpret_cast<const float*>(pData + ((r + 1) * n + c) * iStride);
            const float* pDown = reinterpret_cast<const float*>(pData + ((r - 1) * n + c) * iStride);
            const float* pRight = reinterpret_cast<const float*>(pData + (r * n + c + 1) * iStride);
            const float* pLeft = reinterpret_cast<const float*>(pData + (r * n + c - 1) * iStride);
            float ax = pUp[0] - pDown[0], ay = pUp[1] - pDown[1], az = pUp[2] - pDown[2];
            float bx = pRight[0] - pLeft[0], by = pRight[1] - pLeft[1], bz = pRight[2] - pLeft[2];
            const float la = std::sqrt(ax * ax + ay * ay + az * az),
                        lb = std::sqrt(bx * bx + by * by + bz * bz);
            ax /= la, ay /= la, az /= la;
            bx /= lb, by /= lb, bz /= lb;
            const float nx = by * az - bz * ay, ny = bz * ax - bx * az, nz = bx * ay - by * ax;
            const float fFacing = nx * vAxis.x + ny * vAxis.y + nz * vAxis.z;
            const float f =
                std::fmin(1.0f, std::fmax(0.0f, powf(1.0f - fFacing, o.fFresnelPower) + o.fFresnelBias));
            const float dx = qx - p[0], dz = qz - p[2];
            const float g = std::fmin(1.0f, std::sqrt(dx * dx + qy * qy + dz * dz) * fInvDistance);
            const uint8 aBytes[4] = {k.GetRed(), k.GetGreen(), k.GetBlue(),
                                     (uint8)(std::fmin(f + g, 1.0f) * 255.0f)};
            memcpy(pData + (r * n + c) * iStride + iColor, aBytes, 4);
        }
    }
    pVB->Unlock();
}

std::vector<uint8> GridBytes()
{
    GFXVertexBuffer* pVB = GridVB();
    return std::vector<uint8>(pVB->GetVertexData(),
                              pVB->GetVertexData() + pVB->GetVertexCount() * pVB->GetStride());
}

void BM_OceanPass(benchmark::State& oState)
{
    for (auto _ : oState)
    {
        oState.PauseTiming();
        WaitForJob();
        oState.ResumeTiming();
        pScene->UpdateOcean(0.0f);
    }
    oState.SetItemsProcessed((int64_t)oState.iterations() * kGrid * kGrid);
}

void BM_HandWrittenPass(benchmark::State& oState)
{
    for (auto _ : oState)
    {
        // As for the pass, the height field comes fresh from the updater
        // thread, so both read it from another core's cache.
        oState.PauseTiming();
        Kernel::GetInstance()->GetOceanUpdater()->PushScene(pScene, kEye);
        WaitForJob();
        oState.ResumeTiming();
        HandWrittenPass();
    }
    oState.SetItemsProcessed((int64_t)oState.iterations() * kGrid * kGrid);
}

} // namespace

int main(int argc, char** argv)
{
    Kernel* pKernel = Kernel::GetInstance();
    GFXDevice* pDevice = QelBench::StartEngine("bench_ocean_frame");
    if (!pDevice) return 1;
    pScene = pKernel->GetSceneFactory()->CreateTemporaryScene(nullptr);
    Object* pCamera = pKernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
    pCamera->GetTransform().SetTranslation(kEye, Transform::kSpaceGlobal);
    pCamera->Update(true);
    pScene->AddObject(pCamera, true);
    pCamera->Release();
    pScene->SetActiveCamera(pCamera);
    if (!pScene->CreateOcean(kGrid, 1.0f, 16.0f) || GridVB()->HasComponent(GFXVertexBuffer::kComponentNormal))
    {
        fprintf(stderr, "bench_ocean_frame: no vertex-colour ocean\n");
        return 1;
    }

    // A frame's pass and the plain loop write the same bytes from the same
    // height field (the wave clock stands still, so every job draws it).
    for (int i = 0; i < 3; i++)
    {
        WaitForJob();
        pScene->UpdateOcean(0.0f);
    }
    WaitForJob();
    pScene->UpdateOcean(0.0f);
    const std::vector<uint8> aPass = GridBytes();
    WaitForJob();
    HandWrittenPass();
    if (aPass != GridBytes())
    {
        fprintf(stderr, "bench_ocean_frame: the pass and the plain loop write different vertices\n");
        return 1;
    }

    benchmark::RegisterBenchmark("BM_OceanPass", BM_OceanPass)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_HandWrittenPass", BM_HandWrittenPass)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\n%u x %u ocean grid, main-thread CPU time pass / hand-written loop (goal at most 1.1): %.3f\n",
           (unsigned)kGrid, (unsigned)kGrid, oReporter.Ratio("BM_OceanPass", "BM_HandWrittenPass"));
    benchmark::Shutdown();
    WaitForJob();
    pScene->Release();
    pDevice->Shutdown();
    pKernel->Shutdown();
    return 0;
}
