// A script binding written with the binding frame, called through its slot
// of the engine's native API table as compiled models call it, against the
// same work written by hand on the same values, in the same run: resolve an
// object handle in the current game's handle table, read a number, write
// three numbers. 10 million calls each; the engine's memory counters are
// read before and after.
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

const int64_t kCalls = 10000000;

// The bound slot, the input values and where the results go.
uint32 iSlot = 0;
QelX::AIVariable aInputs[2];
QelX::AIVariable aResults[3];

// An object getter of the usual shape: the object, a scale factor; three
// numbers, or three neutral zeros when the handle does not resolve.
int ScaledObjectNumbers(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Object* pObject = ScriptBinding::ResolveObject(pIn[0]);
    if (!pObject)
        return ScriptBinding::WriteNeutralResults(pOut, ScriptBinding::Neutral::Number,
                                                  ScriptBinding::Neutral::Number,
                                                  ScriptBinding::Neutral::Number);
    const float f = ScriptBinding::ReadNumber(pIn[1]);
    return ScriptBinding::WriteNumbers(pOut, f, f * 2.0f, (float)(pObject->GetID() & 0xFFFF) * f);
}

// The same by hand: the game checked, the table entry looked up directly,
// the number read in place (a text through the value's conversion), the
// results set in place. Called directly, not through a table.
__attribute__((noinline, noclone)) int ByHand(const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    const Object* pObject = pGame && pIn[0].iType == QelX::AIVariable::kTypeHandle
                                ? static_cast<const Object*>(pGame->GetAIStack()->GetTemporaryHandlePointer(
                                      pIn[0].iHandle, AIStack::kHandleObject))
                                : nullptr;
    if (!pObject)
    {
        for (int i = 0; i < 3; i++) pOut[i].SetNumberValue(0.0f);
        return 3;
    }
    const float f = pIn[1].iType == QelX::AIVariable::kTypeNumber ? pIn[1].fNumber : pIn[1].GetNumberValue();
    pOut[0].SetNumberValue(f);
    pOut[1].SetNumberValue(f * 2.0f);
    pOut[2].SetNumberValue((float)(pObject->GetID() & 0xFFFF) * f);
    return 3;
}

void BM_BindingThroughItsSlot(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(QelX::CallNativeAPISlot(iSlot, 2, aInputs, aResults));
        benchmark::ClobberMemory();
    }
}

void BM_SameWorkByHand(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ByHand(aInputs, aResults));
        benchmark::ClobberMemory();
    }
}

// The identifier of the object getter whose slot the bench binding takes.
uint32 IdentifierOfGetTranslation()
{
#define QEL_API_FUNCTION(package, function, slot, id, ...)                                                   \
    if (slot == QelX::AIEngineAPISlot::object_getTranslation) return id;
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Game* pGame = QelBench::StartHeadlessGame();
    Kernel* pKernel = Kernel::GetInstance();
    Object* pObject = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);

    // The engine's table, filled by the game, with the bench binding in one
    // slot; an object handle among others in the running call's table.
    AINativeAPI* pTable = pKernel->GetAINativeAPI();
    iSlot = QelX::AIEngineAPISlot::object_getTranslation;
    pTable->RegisterCallback(IdentifierOfGetTranslation(), &ScaledObjectNumbers);
    AIStack* pStack = pGame->GetAIStack();
    for (int i = 0; i < 7; i++) pStack->CreateTemporaryHandle(AIStack::kHandleScene, pGame, false);
    aInputs[0].SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleObject, pObject, false));
    aInputs[1].SetNumberValue(1.5f);

    // Both give the same answer; warm both paths before timing.
    QelX::AIVariable aCheck[3];
    const bool bSame = QelX::CallNativeAPISlot(iSlot, 2, aInputs, aResults) == ByHand(aInputs, aCheck) &&
                       aResults[0] == aCheck[0].fNumber && aResults[1] == aCheck[1].fNumber &&
                       aResults[2] == aCheck[2].fNumber && aResults[1] == 3.0f;
    for (int i = 0; i < 1000000; i++)
    {
        QelX::CallNativeAPISlot(iSlot, 2, aInputs, aResults);
        ByHand(aInputs, aResults);
    }

    const QelBench::EngineMemory oBefore = QelBench::ReadEngineMemory();
    benchmark::RegisterBenchmark("BM_BindingThroughItsSlot", BM_BindingThroughItsSlot)
        ->Iterations(kCalls)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_SameWorkByHand", BM_SameWorkByHand)
        ->Iterations(kCalls)
        ->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    // Each benchmark's CPU time per call, the fastest repetition.
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const QelBench::EngineMemory oAfter = QelBench::ReadEngineMemory();

    const double fSlot = oReporter.Figure("BM_BindingThroughItsSlot");
    const double fHand = oReporter.Figure("BM_SameWorkByHand");
    printf("\nSame results through the slot and by hand: %s\n", bSame ? "yes" : "NO");
    printf("Binding through its slot against the same work by hand (fastest repetition, CPU time): %.1f ns "
           "against %.1f ns, %.2fx (goal: within 1.3x)\n",
           fSlot, fHand, fHand > 0 ? fSlot / fHand : -1.0);
    QelBench::PrintEngineMemory(oBefore, oAfter);

    QelBench::ReleaseHeadlessGame(pGame);
    QelBench::StopHeadlessEngine();
    benchmark::Shutdown();
    return 0;
}
