// A script-built mesh refilled every frame: a subset of 1,000 vertices filled
// through the mesh package's vertex setters (position, normal, texture
// coordinates) under a write lock, unlocked (uploaded) and drawn by the
// graphics device in the offscreen ES 1.1 context, against the same buffer
// filled in C++ and drawn the same way, in one run. Prints the ratio of
// their CPU times per frame (goal: within 1.5x). Also prints the time of
// mesh.computeSubsetVertexNormals on an indexed grid of 51,200 triangles,
// whose reindexing puts neighbouring triangles together, and of
// GFXMeshSubset::SmoothNormals on a sheet of 101,400 vertices, every triangle
// with its own corners (goal: under 10 s).
//
// With --once, runs 200 frames of each side after a warm-up, without the
// timing harness, for an instruction count of each under
//   valgrind --tool=callgrind --toggle-collect='*CountedFramesThroughSlots*' bench_mesh_bindings --once
//   valgrind --tool=callgrind --toggle-collect='*CountedFramesInCpp*' bench_mesh_bindings --once
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPI.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineMemory.h"
#include "FigureReporter.h"
#include "SlotsAgainstCpp.h"
#include "OffscreenBench.h"

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace Torvane::EngineCore;
namespace Slot = QelX::AIEngineAPISlot;
using VB = GFXVertexBuffer;

namespace
{

const int kVertices = 1000;

GFXDevice* pDevice = nullptr;
GFXMaterial* pMaterial = nullptr;
GFXMesh* pScripted = nullptr;
GFXMesh* pBuilt = nullptr;
QelX::AIVariable oMesh;
float fTime = 0.0f;

// Vertex v of a ring of triangles that breathes with the time.
void Corner(int v, float& x, float& y, float& u)
{
    const float a = (float)(v / 3) * 0.0189f + (float)(v % 3) * 0.05f;
    const float r = (v % 3) ? 0.9f + 0.05f * std::sin(fTime) : 0.0f;
    x = r * std::cos(a);
    y = r * std::sin(a);
    u = (float)v / kVertices;
}

QelX::AIVariable Number(float f)
{
    QelX::AIVariable o;
    o.SetNumberValue(f);
    return o;
}

void Draw(GFXMesh* pMesh)
{
    pDevice->BeginScene(false, false, false);
    pDevice->Clear(true, true, true, true, GFXColor(0x000000FFu), true, true, true, true);
    Matrix44 mIdentity;
    pDevice->SetModelMatrix(&mIdentity, nullptr);
    pDevice->SetVertexSource(pMesh->GetSubsetAt(0)->GetVB());
    pDevice->SetIndexSource(nullptr);
    pDevice->SetMaterial(pMaterial);
    pDevice->ResetMaterialOverrides();
    pDevice->ePrimitiveType = 0;
    pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
    pDevice->EndScene();
    glFinish();
}

// Three setter calls per vertex through the slots, as a model fills a mesh.
__attribute__((noinline)) void FrameThroughSlots()
{
    fTime += 0.016f;
    QelX::AIVariable aIn[7];
    aIn[0] = oMesh;
    aIn[1] = Number(0.0f);
    aIn[2] = Number(2.0f);
    QelX::CallNativeAPISlot(Slot::mesh_lockSubsetVertexBuffer, 3, aIn, aIn + 6);
    for (int v = 0; v < kVertices; v++)
    {
        float x, y, u;
        Corner(v, x, y, u);
        aIn[2] = Number((float)v);
        aIn[3] = Number(x);
        aIn[4] = Number(y);
        aIn[5] = Number(0.0f);
        QelX::CallNativeAPISlot(Slot::mesh_setSubsetVertexPosition, 6, aIn, nullptr);
        aIn[3] = Number(0.0f);
        aIn[4] = Number(0.0f);
        aIn[5] = Number(1.0f);
        QelX::CallNativeAPISlot(Slot::mesh_setSubsetVertexNormal, 6, aIn, nullptr);
        aIn[3] = Number(0.0f);
        aIn[4] = Number(u);
        aIn[5] = Number(0.5f);
        QelX::CallNativeAPISlot(Slot::mesh_setSubsetVertexTexCoord, 6, aIn, nullptr);
    }
    QelX::CallNativeAPISlot(Slot::mesh_unlockSubsetVertexBuffer, 2, aIn, nullptr);
    Draw(pScripted);
}

// The same buffer filled in C++ through the same lock, at the format's
// offsets.
__attribute__((noinline)) void FrameInCpp()
{
    fTime += 0.016f;
    VB* p = pBuilt->GetSubsetAt(0)->GetVB();
    p->Lock(VB::kLockModeWrite);
    uint8* pData = p->GetLockedData();
    const uint32 iStride = p->GetStride();
    const int8 iPosition = p->GetComponentOffset(VB::kComponentPosition);
    const int8 iNormal = p->GetComponentOffset(VB::kComponentNormal);
    const int8 iUV = p->GetComponentOffset(VB::kComponentTexCoord0);
    for (int v = 0; v < kVertices; v++)
    {
        float x, y, u;
        Corner(v, x, y, u);
        uint8* q = pData + v * iStride;
        const float aPosition[3] = {x, y, 0.0f}, aNormal[3] = {0.0f, 0.0f, 1.0f}, aUV[2] = {u, 0.5f};
        memcpy(q + iPosition, aPosition, 12);
        memcpy(q + iNormal, aNormal, 12);
        memcpy(q + iUV, aUV, 8);
    }
    p->Unlock();
    Draw(pBuilt);
}

void BM_FrameThroughSlots(benchmark::State& state)
{
    for (auto _ : state) FrameThroughSlots();
}

void BM_FrameInCpp(benchmark::State& state)
{
    for (auto _ : state) FrameInCpp();
}

// A mesh of one subset of the package's vertex format.
GFXMesh* NewMesh()
{
    GFXMesh* p = nullptr;
    GFXMesh::Create(&p);
    VB* pVB = nullptr;
    VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, kVertices, &pVB);
    p->CreateSubset()->SetVB(pVB);
    pVB->Release();
    return p;
}

// Whether both sides leave the same bytes in their buffers.
bool SameBytes()
{
    fTime = 1.0f;
    FrameThroughSlots();
    fTime = 1.0f;
    FrameInCpp();
    const VB* a = pScripted->GetSubsetAt(0)->GetVB();
    const VB* b = pBuilt->GetSubsetAt(0)->GetVB();
    return memcmp(a->GetVertexData(), b->GetVertexData(), (size_t)kVertices * a->GetStride()) == 0;
}

// The frames an instruction count covers, after the warm-up.
__attribute__((noinline)) void CountedFramesThroughSlots()
{
    for (int i = 0; i < 200; i++) FrameThroughSlots();
}

__attribute__((noinline)) void CountedFramesInCpp()
{
    for (int i = 0; i < 200; i++) FrameInCpp();
}

// A flat grid of kGrid x kGrid quads, two indexed triangles each.
const int kGrid = 160;

GFXMesh* NewGrid()
{
    const int iVertices = (kGrid + 1) * (kGrid + 1);
    GFXMesh* p = nullptr;
    GFXMesh::Create(&p);
    VB* pVB = nullptr;
    VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, iVertices, &pVB);
    pVB->Lock(VB::kLockModeWrite);
    const int8 iPosition = pVB->GetComponentOffset(VB::kComponentPosition);
    for (int v = 0; v < iVertices; v++)
    {
        const float aPosition[3] = {(float)(v % (kGrid + 1)), (float)(v / (kGrid + 1)), 0.0f};
        memcpy(pVB->GetLockedData() + v * pVB->GetStride() + iPosition, aPosition, 12);
    }
    pVB->Unlock();
    GFXIndexBuffer* pIB = nullptr;
    GFXIndexBuffer::Create(4, GFXIndexBuffer::kUsageStatic, 0, kGrid * kGrid * 6, &pIB);
    pIB->Lock(GFXIndexBuffer::kLockModeWrite);
    uint32* pIndex = reinterpret_cast<uint32*>(pIB->GetLockedData());
    for (int y = 0; y < kGrid; y++)
        for (int x = 0; x < kGrid; x++)
        {
            const uint32 a = x + y * (kGrid + 1), b = a + 1, c = a + kGrid + 1, d = c + 1;
            for (uint32 i : {a, b, d, a, d, c}) *pIndex++ = i;
        }
    pIB->Unlock();
    GFXMeshSubset* pSubset = p->CreateSubset();
    pSubset->SetVB(pVB);
    pSubset->SetIB(pIB);
    pVB->Release();
    pIB->Release();
    return p;
}

// The median of five calls, each on a fresh grid, in milliseconds of wall
// time; also whether the grid came back with all its indices.
double GridNormalsMilliseconds(bool& bWhole)
{
    Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    GFXMesh* pGrid = nullptr;
    QelX::AIVariable aIn[3];
    bWhole = true;
    return MedianOfFiveMilliseconds(
        [&] { QelX::CallNativeAPISlot(Slot::mesh_computeSubsetVertexNormals, 3, aIn, nullptr); },
        [&]
        {
            pGrid = NewGrid();
            aIn[0].SetHandleValue(
                pGame->GetAIStack()->CreateTemporaryHandle(AIStack::kHandleMesh, pGrid, false));
            aIn[1] = Number(0.0f);
            aIn[2] = Number(30.0f);
        },
        [&]
        {
            const GFXIndexBuffer* pIB = pGrid->GetSubsetAt(0)->GetIB();
            bWhole = bWhole && pIB && pIB->GetCount() == (uint32)(kGrid * kGrid * 6);
            pGrid->Release();
        });
}

// A sheet of kSheet x kSheet quads, two triangles each with their own
// corners, the normals tilted at random: six vertices share each inner
// corner of the grid.
const uint32 kSheet = 130;

void SheetVertices(std::vector<Vector3>& aPositions, std::vector<Vector3>& aNormals)
{
    std::mt19937 oRandom(11);
    std::uniform_real_distribution<float> oUnit(-1.0f, 1.0f);
    const int kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32 i = 0; i < kSheet; i++)
        for (uint32 j = 0; j < kSheet; j++)
            for (const auto& a : kCorners)
            {
                aPositions.push_back(Vector3(0.01f * (float)(i + a[0]), 0.0f, 0.01f * (float)(j + a[1])));
                aNormals.push_back(Vector3(0.1f * oUnit(oRandom), 1.0f, 0.0f).GetNormalized());
            }
}

// The median of five calls, each on the sheet filled afresh, in milliseconds
// of wall time; also whether every call succeeded.
double SheetSmoothingMilliseconds(bool& bDone)
{
    std::vector<Vector3> aPositions, aNormals;
    SheetVertices(aPositions, aNormals);
    const uint32 n = (uint32)aPositions.size();
    GFXMesh* pSheet = nullptr;
    GFXMesh::Create(&pSheet);
    VB* pVB = nullptr;
    VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, n, &pVB);
    GFXMeshSubset* pSubset = pSheet->CreateSubset();
    pSubset->SetVB(pVB);
    pVB->Release();
    const int8 iPosition = pVB->GetComponentOffset(VB::kComponentPosition);
    const int8 iNormal = pVB->GetComponentOffset(VB::kComponentNormal);
    bDone = true;
    const double f = MedianOfFiveMilliseconds(
        [&] { bDone = pSubset->SmoothNormals(1.2f) && bDone; },
        [&]
        {
            for (uint32 v = 0; v < n; v++)
            {
                memcpy(pVB->GetVertexData() + v * pVB->GetStride() + iPosition, &aPositions[v].x, 12);
                memcpy(pVB->GetVertexData() + v * pVB->GetStride() + iNormal, &aNormals[v].x, 12);
            }
        },
        [] {});
    pSheet->Release();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    pDevice = QelBench::StartEngine("bench_mesh_bindings");
    if (!pDevice) return 1;
    Kernel* pKernel = Kernel::GetInstance();
    Game* pGame = nullptr;
    QEL_ALLOC(pGame, true, 0);
    pKernel->SetCurrentGame(pGame);
    GFXMaterial::Create(&pMaterial);
    pMaterial->cEmissive = GFXColor(0xFFFFFFFFu);
    pScripted = NewMesh();
    pBuilt = NewMesh();
    oMesh.SetHandleValue(pGame->GetAIStack()->CreateTemporaryHandle(AIStack::kHandleMesh, pScripted, false));

    const bool bSame = SameBytes();
    const QelBench::SlotsAgainstCpp oRun = {
        FrameThroughSlots, FrameInCpp, CountedFramesThroughSlots, CountedFramesInCpp, BM_FrameThroughSlots,
        BM_FrameInCpp,     200};
    if (QelBench::IsOnce(argc, argv))
    {
        QelBench::RunOnce(oRun);
        printf("Same vertex bytes through the slots and in C++: %s\n", bSame ? "yes" : "NO");
    }
    else
    {
        QelBench::SlotsAgainstCppFigures o;
        if (!QelBench::RunTimed(oRun, argc, argv, o)) return 1;
        printf("\nSame vertex bytes through the slots and in C++: %s\n", bSame ? "yes" : "NO");
        printf("Filling %d vertices and drawing them, through the slots against in C++ (fastest repetition, CPU "
               "time): %.1f us against %.1f us, %.2fx (goal: within 1.5x)\n",
               kVertices, o.fSlots / 1000.0, o.fCpp / 1000.0, o.fCpp > 0 ? o.fSlots / o.fCpp : -1.0);
        QelBench::PrintEngineMemory(o.oBefore, o.oAfter);
        bool bWhole = false;
        const double fNormals = GridNormalsMilliseconds(bWhole);
        printf("mesh.computeSubsetVertexNormals on an indexed grid of %d triangles (median of 5, wall time): "
               "%.1f ms, "
               "indices %s\n",
               kGrid * kGrid * 2, fNormals, bWhole ? "whole" : "NOT WHOLE");
        bool bSmoothed = false;
        const double fSmoothing = SheetSmoothingMilliseconds(bSmoothed);
        printf(
            "SmoothNormals on a sheet of %u vertices, each triangle with its own corners (median of 5, wall "
            "time): %.1f ms%s (goal: under 10 s)\n",
            kSheet * kSheet * 6, fSmoothing, bSmoothed ? "" : ", FAILED");
    }

    pDevice->SetVertexSource(nullptr);
    pDevice->SetMaterial(nullptr);
    pScripted->Release();
    pBuilt->Release();
    pMaterial->Release();
    pKernel->SetCurrentGame(nullptr);
    pGame->Release();
    pKernel->Shutdown();
    benchmark::Shutdown();
    return 0;
}
