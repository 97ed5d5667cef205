// A frame of a script that moves, sizes, colours and fades 200 HUD
// components, through the hud bindings' slots of the engine's native API
// table as compiled models call them (the arguments packed per call as the
// package wrappers pack them), against the same HUDElement calls made in C++
// on the same values, in the same run. Every frame changes every value, so
// that no setter finds its value unchanged. Goal: within 1.3 times the C++
// frame.
//
// Beside it, the same frame by hand as a script frame: the same packed
// values, each handle looked up in the table, each number read in place,
// in one direct call per property instead of a slot; the difference to the
// slots is what the table and the binding frame cost. And the same slot
// calls with nil in place of the handles, which each binding refuses at its
// first test: what the calls and their packed values cost on their own.
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineMemory.h"
#include "HeadlessGame.h"
#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Torvane::EngineCore;

namespace
{

const int kComponents = 200;

HUDElement* aComponents[kComponents];
uint32 aHandles[kComponents];
uint32 iFrame = 0;

// The frame's values of component i: a position and a size in percent, a
// colour and an opacity in bytes.
struct Values
{
    float x, y, w, h, r, g, b, a, o;
};

inline Values ValuesOf(int i, uint32 f)
{
    const float t = (float)(f & 63);
    return {10.0f + (float)(i % 80) + t * 0.1f,
            20.0f + (float)(i % 60) + t * 0.1f,
            5.0f + t * 0.05f,
            4.0f + t * 0.05f,
            (float)(i & 255),
            (float)((i * 3 + f) & 255),
            (float)(f & 255),
            255.0f,
            (float)(128 + (f & 127))};
}

// One frame as compiled code makes it: each call packs its arguments and
// goes through its slot. Nil handles make every call a refused one.
template <bool bNilHandles>
__attribute__((noinline)) void ScriptFrame(uint32 f)
{
    namespace Slot = QelX::AIEngineAPISlot;
    for (int i = 0; i < kComponents; i++)
    {
        const Values v = ValuesOf(i, f);
        QelX::AIVariable h;
        if (!bNilHandles) h.SetHandleValue(aHandles[i]);
        {
            const QelX::AIVariable aIn[3] = {h, v.x, v.y};
            QelX::CallNativeAPISlot(Slot::hud_setComponentPosition, 3, aIn, nullptr);
        }
        {
            const QelX::AIVariable aIn[3] = {h, v.w, v.h};
            QelX::CallNativeAPISlot(Slot::hud_setComponentSize, 3, aIn, nullptr);
        }
        {
            const QelX::AIVariable aIn[5] = {h, v.r, v.g, v.b, v.a};
            QelX::CallNativeAPISlot(Slot::hud_setComponentBackgroundColor, 5, aIn, nullptr);
        }
        {
            const QelX::AIVariable aIn[2] = {h, v.o};
            QelX::CallNativeAPISlot(Slot::hud_setComponentOpacity, 2, aIn, nullptr);
        }
    }
}

inline uint8 Byte(float f)
{
    return (uint8)(uint32)f;
}

// The same frame in C++: the same conversions, the same element calls.
__attribute__((noinline)) void NativeFrame(uint32 f)
{
    for (int i = 0; i < kComponents; i++)
    {
        const Values v = ValuesOf(i, f);
        HUDElement* e = aComponents[i];
        e->vPosition = Vector2(v.x * 0.02f - 1.0f, v.y * 0.02f - 1.0f);
        e->SetSize(Vector2(v.w * 0.02f, v.h * 0.02f));
        e->cBackgroundColor = GFXColor::FromBytes(Byte(v.r), Byte(v.g), Byte(v.b), Byte(v.a));
        e->SetOpacity(Byte(v.o));
    }
}

// One property set by hand from packed script values: the handle looked up
// in the running call's table, the numbers read in place.
inline HUDElement* ByHandComponent(const QelX::AIVariable& v)
{
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    return pGame && v.iType == QelX::AIVariable::kTypeHandle
               ? static_cast<HUDElement*>(
                     pGame->GetAIStack()->GetTemporaryHandlePointer(v.iHandle, AIStack::kHandleHUDComponent))
               : nullptr;
}

inline float ByHandNumber(const QelX::AIVariable& v)
{
    return v.iType == QelX::AIVariable::kTypeNumber ? v.fNumber : v.GetNumberValue();
}

inline uint8 ByHandByte(const QelX::AIVariable& v)
{
    const float f = ByHandNumber(v);
    return f >= 1.0f ? (f >= 4294967296.0f ? 0xFF : (uint8)(uint32)f) : 0;
}

__attribute__((noinline)) void ByHandPosition(const QelX::AIVariable* p)
{
    if (HUDElement* e = ByHandComponent(p[0]))
        e->vPosition = Vector2(ByHandNumber(p[1]) * 0.02f - 1.0f, ByHandNumber(p[2]) * 0.02f - 1.0f);
}
__attribute__((noinline)) void ByHandSize(const QelX::AIVariable* p)
{
    if (HUDElement* e = ByHandComponent(p[0]))
        e->SetSize(Vector2(ByHandNumber(p[1]) * 0.02f, ByHandNumber(p[2]) * 0.02f));
}
__attribute__((noinline)) void ByHandColour(const QelX::AIVariable* p)
{
    if (HUDElement* e = ByHandComponent(p[0]))
        e->cBackgroundColor =
            GFXColor::FromBytes(ByHandByte(p[1]), ByHandByte(p[2]), ByHandByte(p[3]), ByHandByte(p[4]));
}
__attribute__((noinline)) void ByHandOpacity(const QelX::AIVariable* p)
{
    if (HUDElement* e = ByHandComponent(p[0])) e->SetOpacity(ByHandByte(p[1]));
}

__attribute__((noinline)) void ByHandFrame(uint32 f)
{
    for (int i = 0; i < kComponents; i++)
    {
        const Values v = ValuesOf(i, f);
        QelX::AIVariable h;
        h.SetHandleValue(aHandles[i]);
        {
            const QelX::AIVariable aIn[3] = {h, v.x, v.y};
            ByHandPosition(aIn);
        }
        {
            const QelX::AIVariable aIn[3] = {h, v.w, v.h};
            ByHandSize(aIn);
        }
        {
            const QelX::AIVariable aIn[5] = {h, v.r, v.g, v.b, v.a};
            ByHandColour(aIn);
        }
        {
            const QelX::AIVariable aIn[2] = {h, v.o};
            ByHandOpacity(aIn);
        }
    }
}

void BM_FrameThroughTheSlots(benchmark::State& state)
{
    for (auto _ : state)
    {
        ScriptFrame<false>(iFrame++);
        benchmark::ClobberMemory();
    }
}

void BM_SameCallsRefused(benchmark::State& state)
{
    for (auto _ : state)
    {
        ScriptFrame<true>(iFrame++);
        benchmark::ClobberMemory();
    }
}

void BM_SameFrameByHand(benchmark::State& state)
{
    for (auto _ : state)
    {
        ByHandFrame(iFrame++);
        benchmark::ClobberMemory();
    }
}

void BM_SameFrameInCpp(benchmark::State& state)
{
    for (auto _ : state)
    {
        NativeFrame(iFrame++);
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    Game* pGame = QelBench::StartHeadlessGame();
    GamePlayer* pUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    HUDTree* pTree = pUser->GetHUDTree();

    // The components and their handles in the running call's table, among
    // handles of other kinds as a handler's table holds them.
    AIStack* pStack = pGame->GetAIStack();
    for (int i = 0; i < 16; i++) pStack->CreateTemporaryHandle(AIStack::kHandleUser, pUser, false);
    for (int i = 0; i < kComponents; i++)
    {
        aComponents[i] = pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
        aHandles[i] = pStack->CreateTemporaryHandle(AIStack::kHandleHUDComponent, aComponents[i], false);
    }

    // Both sides leave the components alike; warm both paths.
    ScriptFrame<false>(7);
    bool bSame = true;
    std::vector<uint32> aColours;
    std::vector<float> aNumbers;
    for (int i = 0; i < kComponents; i++)
    {
        const HUDElement* e = aComponents[i];
        aColours.push_back(e->cBackgroundColor.iRGBA);
        aNumbers.insert(aNumbers.end(),
                        {e->vPosition.x, e->vPosition.y, e->vSize.x, e->vSize.y, (float)e->iOpacity});
    }
    NativeFrame(7);
    for (int i = 0; i < kComponents; i++)
    {
        const HUDElement* e = aComponents[i];
        const float a[5] = {e->vPosition.x, e->vPosition.y, e->vSize.x, e->vSize.y, (float)e->iOpacity};
        bSame = bSame && aColours[(size_t)i] == e->cBackgroundColor.iRGBA;
        for (int k = 0; k < 5; k++) bSame = bSame && aNumbers[(size_t)i * 5 + k] == a[k];
    }
    for (uint32 f = 0; f < 20000; f++)
    {
        ScriptFrame<false>(f);
        ScriptFrame<true>(f);
        ByHandFrame(f);
        NativeFrame(f);
    }

    const QelBench::EngineMemory oBefore = QelBench::ReadEngineMemory();
    benchmark::RegisterBenchmark("BM_FrameThroughTheSlots", BM_FrameThroughTheSlots)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_SameFrameByHand", BM_SameFrameByHand)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_SameCallsRefused", BM_SameCallsRefused)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_SameFrameInCpp", BM_SameFrameInCpp)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const QelBench::EngineMemory oAfter = QelBench::ReadEngineMemory();

    const double fSlots = oReporter.Figure("BM_FrameThroughTheSlots");
    const double fCpp = oReporter.Figure("BM_SameFrameInCpp");
    const double fHand = oReporter.Figure("BM_SameFrameByHand");
    const double fRefused = oReporter.Figure("BM_SameCallsRefused");
    printf("\nSame components through the slots and in C++: %s\n", bSame ? "yes" : "NO");
    printf(
        "A frame of 200 components (position, size, colour, opacity) through the slots against C++ (fastest "
        "repetition, CPU time): %.0f ns against %.0f ns, %.2fx (goal: within 1.3x)\n",
        fSlots, fCpp, fCpp > 0 ? fSlots / fCpp : -1.0);
    printf(
        "The same frame by hand from packed script values, one direct call per property: %.0f ns; the slots "
        "against it: %.2fx\n",
        fHand, fHand > 0 ? fSlots / fHand : -1.0);
    printf(
        "The same 800 slot calls with nil handles, each refused at its first test: %.0f ns, %.2fx the C++ frame "
        "on their own\n",
        fRefused, fCpp > 0 ? fRefused / fCpp : -1.0);
    QelBench::PrintEngineMemory(oBefore, oAfter);

    QelBench::ReleaseHeadlessGame(pGame);
    QelBench::StopHeadlessEngine();
    benchmark::Shutdown();
    return 0;
}
