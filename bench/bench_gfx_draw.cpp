// 10,000 draws of 100 materials through the graphics device's OpenGL ES back
// end against a hand-written OpenGL ES 1.1 loop drawing the same thing, in one
// run and one offscreen context. Prints the ratio of their process CPU times
// (the median of 15 rounds, each timing one frame of each side back to back)
// and the GL calls per draw of each (goal: the device within 1.15x). Mesa's
// llvmpipe rasterises on the calling thread (LP_NUM_THREADS=0): both sides'
// figures are one thread's work, which the machine's load does not spread
// over its rasteriser threads.
//
// A material here is what the back end sends per draw for one: a texture on
// stage 0 with its combiner, a current colour and a blend mode. Each draw
// has its own model matrix; the material changes at every draw (the worst
// order). GL calls are counted by the tests' counter, which interposes the GL
// entry points both sides use and forwards to the driver.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "FigureReporter.h"
#include "OffscreenBench.h"
#include "support/GLCallCounter.h"

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
const int kDraws = 10000;
const int kMaterials = 100;

struct Vertex
{
    float x, y, z;
    uint8 aColor[4];
    float u, v;
};

struct DrawScene
{
    GFXDevice oDevice;
    GFXDeviceContext* pContext = nullptr;
    uint32 iVB = 0, iIB = 0;
    uint32 aTextures[kMaterials] = {};
    GFXColor aColors[kMaterials];
    std::vector<Matrix44> aModels;
};

DrawScene* pScene = nullptr;

bool MakeScene(DrawScene& s)
{
    static int iWindow = 0;
    if (!s.oDevice.Init(0, 0, 64, 64, false, true, 0, false, &iWindow, false, false)) return false;
    s.pContext = GFXDeviceContext::GetCurrent();
    const Vertex aVertices[4] = {{-0.1f, -0.1f, 0, {255, 0, 0, 255}, 0, 0},
                                 {0.1f, -0.1f, 0, {0, 255, 0, 255}, 1, 0},
                                 {0.1f, 0.1f, 0, {0, 0, 255, 255}, 1, 1},
                                 {-0.1f, 0.1f, 0, {255, 255, 255, 255}, 0, 1}};
    const uint16 aIndices[6] = {0, 1, 2, 0, 2, 3};
    if (!s.oDevice.CreateHardwareVertexBuffer(&s.iVB, sizeof(Vertex), sizeof(aVertices), 0, 0) ||
        !s.oDevice.UpdateHardwareVertexBuffer(s.iVB, 0, sizeof(aVertices), aVertices, 0) ||
        !s.oDevice.CreateHardwareIndexBuffer(&s.iIB, 2, sizeof(aIndices), 0, 0) ||
        !s.oDevice.UpdateHardwareIndexBuffer(s.iIB, 0, sizeof(aIndices), aIndices, 0))
        return false;
    for (int m = 0; m < kMaterials; m++)
    {
        uint8 aTexels[4 * 4 * 4];
        for (int i = 0; i < 64; i++) aTexels[i] = (uint8)(m * 37 + i * 11);
        if (!s.oDevice.CreateHardwareTexture2D(&s.aTextures[m], 3, 4, 4, 1, 0, 0, aTexels, 3, nullptr, nullptr, 0))
            return false;
        s.aColors[m] = GFXColor::FromBytes((uint8)(m * 5), (uint8)(255 - m), (uint8)(m * 2), 255);
    }
    for (int i = 0; i < kDraws; i++)
    {
        Matrix44 m;
        m.SetIdentity();
        m.aElements[12] = -0.9f + 1.8f * (float)(i % 100) / 100.0f;
        m.aElements[13] = -0.9f + 1.8f * (float)(i / 100) / 100.0f;
        s.aModels.push_back(m);
    }
    return true;
}

// The device: per draw the material's requests, the model matrix, the
// streams of the shared buffers, one application and one indexed draw.
void DrawThroughDevice(DrawScene& s)
{
    GFXDeviceContext& c = *s.pContext;
    // The hand-written loop changed GL behind the device: a frame starts from
    // a reset context, which sends everything once.
    c.Reset();
    c.SetViewport(0, 0, 64, 64);
    for (int i = 0; i < kDraws; i++)
    {
        const int m = i % kMaterials;
        c.SetStageTexture(0, s.aTextures[m], true);
        c.SetStageState(0, GFXDeviceContext::kStageColorOp, 0u);
        c.SetStageState(0, GFXDeviceContext::kStageColorArg0, 9u);
        c.SetStageState(0, GFXDeviceContext::kStageColorArg1, 6u);
        c.SetStageState(0, GFXDeviceContext::kStageMagFilter, 29u);
        c.RequestState(GFXDeviceContext::kColor, s.aColors[m]);
        c.RequestState(GFXDeviceContext::kBlend, (m & 1) != 0);
        c.RequestState(GFXDeviceContext::kBlendSource, 0x100u);
        c.RequestState(GFXDeviceContext::kBlendDestination, 0x200u);
        c.mModel = s.aModels[i];
        c.aStreams[GFXDeviceContext::kStreamPosition] = {nullptr, s.iVB, sizeof(Vertex), 0};
        c.aStreams[GFXDeviceContext::kStreamColor] = {nullptr, s.iVB, sizeof(Vertex), offsetof(Vertex, aColor)};
        c.aStreams[GFXDeviceContext::kStreamTexCoord0] = {nullptr, s.iVB, sizeof(Vertex), offsetof(Vertex, u)};
        c.ApplyChanges();
        c.DrawIndexedPrimitiveBuffer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, s.iIB, 0, 0);
    }
    glFinish();
}

// The hand-written loop: streams bound once, then per draw the matrix, the
// material's texture, colour and blend switch, and the draw.
void DrawByHand(DrawScene& s)
{
    // The device leaves its arrays on after a draw: they are closed first.
    s.pContext->CloseStreams();
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindBuffer(GL_ARRAY_BUFFER, s.iVB);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(0));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, aColor)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u)));
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.iIB);
    for (int i = 0; i < kDraws; i++)
    {
        const int m = i % kMaterials;
        glLoadMatrixf(s.aModels[i].aElements);
        glBindTexture(GL_TEXTURE_2D, s.aTextures[m]);
        const GFXColor c = s.aColors[m];
        glColor4x(c.GetRed() * 257, c.GetGreen() * 257, c.GetBlue() * 257, c.GetAlpha() * 257);
        if (m & 1)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glFinish();
}

double CallsPerDraw(void (*pDraw)(DrawScene&))
{
    return (double)QelTest::CountGLCalls([pDraw] { pDraw(*pScene); }) / kDraws;
}

void BM_DeviceDraws(benchmark::State& oState)
{
    for (auto _ : oState) DrawThroughDevice(*pScene);
    oState.SetItemsProcessed((int64_t)oState.iterations() * kDraws);
}

void BM_HandWrittenDraws(benchmark::State& oState)
{
    for (auto _ : oState) DrawByHand(*pScene);
    oState.SetItemsProcessed((int64_t)oState.iterations() * kDraws);
}
} // namespace

int main(int argc, char** argv)
{
    // Set before the context exists: the driver reads it when it starts.
    setenv("LP_NUM_THREADS", "0", 1);
    if (!QelBench::OpenContext())
    {
        fprintf(stderr, "no offscreen OpenGL ES 1.1 context\n");
        return 1;
    }
    static DrawScene oScene;
    pScene = &oScene;
    if (!MakeScene(oScene))
    {
        fprintf(stderr, "the scene could not be made\n");
        return 1;
    }
    // Warm both paths (driver state, shader variants, caches) before timing.
    for (int i = 0; i < 3; i++)
    {
        DrawThroughDevice(oScene);
        DrawByHand(oScene);
    }
    const double fDeviceCalls = CallsPerDraw(DrawThroughDevice);
    const double fHandCalls = CallsPerDraw(DrawByHand);

    benchmark::RegisterBenchmark("BM_DeviceDraws", BM_DeviceDraws)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_HandWrittenDraws", BM_HandWrittenDraws)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    if (!InitializeRepeated(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The ratio comes from paired rounds, not from the table's medians, which
    // were taken seconds apart.
    printf("\n10,000 draws of 100 materials, process CPU time device / hand-written, median of paired rounds "
           "(goal at most 1.15): %.3f\n",
           PairedRatio([] { DrawThroughDevice(*pScene); }, [] { DrawByHand(*pScene); }, 15, 1));
    printf("GL calls per draw: device %.2f, hand-written %.2f\n", fDeviceCalls, fHandCalls);
    benchmark::Shutdown();
    return 0;
}
