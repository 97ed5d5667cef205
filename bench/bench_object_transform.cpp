// The object package's transform bindings through their slots, as compiled
// models call them, against the same Transform work written in C++, in the
// same run: 10,000 rounds of setTranslation (parent space), getRotation
// (global space, as Euler degrees) and translate (local space) on an object
// under a turned parent. The C++ side makes the calls a native caller makes
// for the same effect: the Transform setter, the bounds marked, the global
// rotation read and turned into Euler degrees.
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPI.h"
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

const int kRounds = 10000;

Object* pObject = nullptr;
QelX::AIVariable aSet[5], aGet[2], aMove[5];
QelX::AIVariable aResults[3];
float fSink = 0.0f;

__attribute__((noinline)) void ThroughTheSlots()
{
    for (int i = 0; i < kRounds; i++)
    {
        aSet[1].SetNumberValue((float)(i & 255));
        QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::object_setTranslation, 5, aSet, nullptr);
        QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::object_getRotation, 2, aGet, aResults);
        QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::object_translate, 5, aMove, nullptr);
        fSink += aResults[1].fNumber;
    }
}

__attribute__((noinline)) void InCPlusPlus()
{
    Transform& o = pObject->GetTransform();
    for (int i = 0; i < kRounds; i++)
    {
        o.SetTranslation(Vector3((float)(i & 255), 2.0f, 3.0f), Transform::kSpaceParent);
        pObject->InvalidateBoundingVolumes(true);
        Vector3 a;
        o.GetRotation(Transform::kSpaceGlobal).GetAngles(a);
        a *= -57.29578f;
        o.Translate(Vector3(0.0f, 0.0f, -1.0f), Transform::kSpaceLocal);
        pObject->InvalidateBoundingVolumes(true);
        fSink += a.y;
    }
}

void BM_TransformBindingsThroughTheirSlots(benchmark::State& state)
{
    for (auto _ : state)
    {
        ThroughTheSlots();
        benchmark::ClobberMemory();
    }
}

void BM_SameTransformCallsInCPlusPlus(benchmark::State& state)
{
    for (auto _ : state)
    {
        InCPlusPlus();
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    Game* pGame = QelBench::StartHeadlessGame();

    // The object under a parent turned about Y; a handle to it among others
    // in the running call's table.
    Object* pParent = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    pObject = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    Quaternion q;
    q.SetAngles(0.0f, 0.5f, 0.0f);
    pParent->GetTransform().SetRotation(q, Transform::kSpaceParent);
    pObject->SetParent(pParent, false);
    AIStack* pStack = pGame->GetAIStack();
    for (int i = 0; i < 7; i++) pStack->CreateTemporaryHandle(AIStack::kHandleScene, pGame, false);
    const uint32 iHandle = pStack->CreateTemporaryHandle(AIStack::kHandleObject, pObject, false);
    for (QelX::AIVariable* a : {aSet, aGet, aMove}) a[0].SetHandleValue(iHandle);
    aSet[2].SetNumberValue(2.0f);
    aSet[3].SetNumberValue(3.0f);
    aSet[4].SetNumberValue(1.0f);
    aGet[1].SetNumberValue(0.0f);
    aMove[1].SetNumberValue(0.0f);
    aMove[2].SetNumberValue(0.0f);
    aMove[3].SetNumberValue(-1.0f);
    aMove[4].SetNumberValue(2.0f);

    // Both end on the same placement and angles; warm both before timing.
    ThroughTheSlots();
    const Vector3 oBySlots = pObject->GetTransform().GetTranslation(Transform::kSpaceParent);
    const float fAngleBySlots = aResults[1].fNumber;
    InCPlusPlus();
    const Vector3 oByHand = pObject->GetTransform().GetTranslation(Transform::kSpaceParent);
    Vector3 a;
    pObject->GetTransform().GetRotation(Transform::kSpaceGlobal).GetAngles(a);
    const bool bSame = oBySlots == oByHand && fAngleBySlots == a.y * -57.29578f;
    for (int i = 0; i < 20; i++)
    {
        ThroughTheSlots();
        InCPlusPlus();
    }

    const QelBench::EngineMemory oBefore = QelBench::ReadEngineMemory();
    benchmark::RegisterBenchmark("BM_TransformBindingsThroughTheirSlots",
                                 BM_TransformBindingsThroughTheirSlots)
        ->Iterations(200);
    benchmark::RegisterBenchmark("BM_SameTransformCallsInCPlusPlus", BM_SameTransformCallsInCPlusPlus)
        ->Iterations(200);
    if (!InitializeRepeated(argc, argv)) return 1;
    // Each benchmark's CPU time per 10,000 rounds, the median repetition.
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const QelBench::EngineMemory oAfter = QelBench::ReadEngineMemory();

    const double fSlots = oReporter.Figure("BM_TransformBindingsThroughTheirSlots");
    const double fHand = oReporter.Figure("BM_SameTransformCallsInCPlusPlus");
    printf("\nSame placement and angles through the slots and in C++: %s\n", bSame ? "yes" : "NO");
    printf(
        "10,000 setTranslation, getRotation and translate through the slots against the same Transform calls "
        "in C++ (median repetition, CPU time): %.1f us against %.1f us, %.2fx (goal: within 1.3x)\n",
        fSlots / 1000.0, fHand / 1000.0, fHand > 0 ? fSlots / fHand : -1.0);
    QelBench::PrintEngineMemory(oBefore, oAfter);
    benchmark::DoNotOptimize(fSink);

    QelBench::ReleaseHeadlessGame(pGame);
    QelBench::StopHeadlessEngine();
    benchmark::Shutdown();
    return 0;
}
