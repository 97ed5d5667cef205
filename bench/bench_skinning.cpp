// Software skinning of a 1,000-vertex mesh with four influences per vertex:
// the graphics device's processor skinning into its skinning ring (lit, so
// normals are skinned too) against a plain scalar loop over the same vertices
// and joints in the same run. Prints the ratio of their times.
//
// The device is not initialised: the ring is a system-memory buffer, as on
// every driver without hardware dynamic buffers, so both sides do the same
// memory work.
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kVertices = 1000;
const uint32 kJoints = 24;

// The mesh as the plain loop sees it, and the joints both sides use.
struct PlainVertex
{
    float p[3], n[3], uv[2];
    uint8 w[4], j[4];
};
struct PlainOut
{
    float p[3], n[3], uv[2];
};

struct Scene
{
    std::vector<Matrix44> aJoints = std::vector<Matrix44>(kJoints);
    std::vector<PlainVertex> aVertices = std::vector<PlainVertex>(kVertices);
    std::vector<PlainOut> aOut = std::vector<PlainOut>(kVertices);

    Scene()
    {
        uint32 s = 12345;
        auto Next = [&s]() { return (s = s * 1103515245u + 12345u) >> 8; };
        for (uint32 i = 0; i < kJoints; i++)
        {
            const float a = 0.1f * (float)i;
            Matrix44& m = aJoints[i];
            m[0] = std::cos(a);
            m[1] = std::sin(a);
            m[4] = -std::sin(a);
            m[5] = std::cos(a);
            m[12] = 0.5f * (float)i;
            m[13] = 0.25f;
        }
        for (PlainVertex& v : aVertices)
        {
            for (float& f : v.p) f = (float)(Next() % 2000) / 100.0f - 10.0f;
            v.n[0] = 0.0f;
            v.n[1] = 1.0f;
            v.n[2] = 0.0f;
            v.uv[0] = (float)(Next() % 100) / 100.0f;
            v.uv[1] = (float)(Next() % 100) / 100.0f;
            // Four weights summing to 255 over four different joints.
            const uint8 a = (uint8)(100 + Next() % 60), b = (uint8)(40 + Next() % 40), c = (uint8)(10 + Next() % 20);
            v.w[0] = a;
            v.w[1] = b;
            v.w[2] = c;
            v.w[3] = (uint8)(255 - a - b - c);
            const uint8 j = (uint8)(Next() % (kJoints - 3));
            for (int k = 0; k < 4; k++) v.j[k] = (uint8)(j + k);
        }
    }
};

Scene& TheScene()
{
    static Scene o;
    return o;
}

// The plain loop: the same sums, read from and written to plain structs.
void PlainSkin(const Scene& o, PlainOut* pOut)
{
    for (uint32 i = 0; i < kVertices; i++)
    {
        const PlainVertex& v = o.aVertices[i];
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
        for (int k = 0; k < 4 && v.w[k] > 0; k++)
        {
            const float* m = o.aJoints[v.j[k]].GetElements();
            const float w = (float)v.w[k];
            for (int r = 0; r < 3; r++)
            {
                p[r] += w * (m[r] * v.p[0] + m[r + 4] * v.p[1] + m[r + 8] * v.p[2] + m[r + 12]);
                n[r] += w * (m[r] * v.n[0] + m[r + 4] * v.n[1] + m[r + 8] * v.n[2]);
            }
        }
        PlainOut& q = pOut[i];
        float l = 0;
        for (int r = 0; r < 3; r++)
        {
            q.p[r] = p[r] / 255.0f;
            n[r] /= 255.0f;
            l += n[r] * n[r];
        }
        const float s = l < 1e-10f ? 0.0f : 1.0f / std::sqrt(l);
        for (int r = 0; r < 3; r++) q.n[r] = n[r] * s;
        q.uv[0] = v.uv[0];
        q.uv[1] = v.uv[1];
    }
}

// The device, its skinned vertex source in the engine's layout and the pass
// light that makes it skin normals.
struct DeviceSide
{
    GFXDevice oDevice;
    GFXVertexBuffer* pSource = nullptr;
    GFXLight oLight;

    DeviceSide()
    {
        const Scene& o = TheScene();
        GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNTWJ, GFXVertexBuffer::kUsageStatic, 0, kVertices, &pSource);
        pSource->Lock(GFXVertexBuffer::kLockModeWrite);
        const int8 iP = pSource->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
        const int8 iN = pSource->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
        const int8 iT = pSource->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
        const int8 iW = pSource->GetComponentOffset(GFXVertexBuffer::kComponentWeights);
        const int8 iJ = pSource->GetComponentOffset(GFXVertexBuffer::kComponentJointIndices);
        for (uint32 i = 0; i < kVertices; i++)
        {
            uint8* p = pSource->GetLockedData() + i * pSource->GetStride();
            const PlainVertex& v = o.aVertices[i];
            memcpy(p + iP, v.p, 12);
            memcpy(p + iN, v.n, 12);
            memcpy(p + iT, v.uv, 8);
            memcpy(p + iW, v.w, 4);
            memcpy(p + iJ, v.j, 4);
        }
        pSource->Unlock();
        oDevice.pVertexSource = pSource;
        for (const Matrix44& m : o.aJoints) oDevice.aSkinningMatrices.Add(&m);
        oLight.eType = GFXLight::kTypeDirectional;
        oLight.cColor = GFXColor(0xFFFFFFFFu);
        oDevice.aPassDirLights.Add(&oLight);
        oDevice.aPerDrawFlags[GFXDevice::kPerDrawSkinning] = true;
    }
    ~DeviceSide()
    {
        oDevice.pVertexSource = nullptr;
        oDevice.DestroySkinningBuffer();
        pSource->Release();
    }
};

DeviceSide* pDeviceSide = nullptr;

void BM_DeviceSkinning(benchmark::State& oState)
{
    GFXDevice& oDevice = pDeviceSide->oDevice;
    for (auto _ : oState)
    {
        if (!oDevice.SetupVPU_SkinningC()) oState.SkipWithError("skinning refused");
        benchmark::DoNotOptimize(oDevice.oSkinningBuffer.pBuffer->GetVertexData());
        benchmark::ClobberMemory();
    }
    oState.SetItemsProcessed((int64_t)oState.iterations() * kVertices);
}

void BM_PlainSkinning(benchmark::State& oState)
{
    Scene& o = TheScene();
    for (auto _ : oState)
    {
        PlainSkin(o, o.aOut.data());
        benchmark::DoNotOptimize(o.aOut.data());
        benchmark::ClobberMemory();
    }
    oState.SetItemsProcessed((int64_t)oState.iterations() * kVertices);
}

} // namespace

int main(int argc, char** argv)
{
    DeviceSide oDeviceSide;
    pDeviceSide = &oDeviceSide;
    // Warm both sides (and the ring's fresh memory) before timing.
    for (int i = 0; i < 200; i++)
    {
        oDeviceSide.oDevice.SetupVPU_SkinningC();
        PlainSkin(TheScene(), TheScene().aOut.data());
    }
    // Both sides must compute the same positions.
    {
        GFXVertexBuffer* pRing = oDeviceSide.oDevice.oSkinningBuffer.pBuffer;
        const uint8* pRange =
            pRing->GetVertexData() + oDeviceSide.oDevice.oSkinningBuffer.iRangeStart * pRing->GetStride();
        float p[3];
        memcpy(p, pRange + (kVertices - 1) * pRing->GetStride(), 12);
        const float* q = TheScene().aOut[kVertices - 1].p;
        if (std::fabs(p[0] - q[0]) > 1e-3f || std::fabs(p[1] - q[1]) > 1e-3f || std::fabs(p[2] - q[2]) > 1e-3f)
        {
            fprintf(stderr, "the two sides disagree\n");
            return 1;
        }
    }
    benchmark::RegisterBenchmark("BM_DeviceSkinning", BM_DeviceSkinning);
    benchmark::RegisterBenchmark("BM_PlainSkinning", BM_PlainSkinning);
    benchmark::Initialize(&argc, argv);
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double f = oReporter.Ratio("BM_DeviceSkinning", "BM_PlainSkinning");
    if (f >= 0) printf("\nDevice skinning time / plain scalar loop time (1,000 vertices, 4 influences): %.3f\n", f);
    benchmark::Shutdown();
    return 0;
}
