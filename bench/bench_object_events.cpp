// object.sendEvent through its slot, as compiled models call it, against the
// message manager's own staging, queueing and flush written in C++, in the
// same run: 100,000 events with three arguments (a number, a text and an
// object) to a compiled model on an object, then one flush that delivers
// them all to the model's handler.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineMemory.h"
#include "HeadlessGame.h"
#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Torvane::EngineCore;

// The receiving model: counts the events and their arguments.
class BenchReceiverAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
    static inline uint64_t iEvents = 0, iArguments = 0;
    int OnHit(int n, const QelX::AIVariable*, QelX::AIVariable*)
    {
        iEvents++;
        iArguments += (uint64_t)n;
        return 0;
    }
};
const QelX::StateMapEntry BenchReceiverAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry BenchReceiverAI::kHandlerMap[] = {
    {"onHit", QELX_NATIVE_PROC(BenchReceiverAI, OnHit)}, {"", nullptr}};
const QelX::VariableMapEntry BenchReceiverAI::kVariableMap[] = {{"", 0}};
QELX_REGISTER_NATIVE_AI_MODEL(BenchReceiverAI);

namespace
{

const int kEvents = 100000;

Game* pGame = nullptr;
Object* pTarget = nullptr;
QelX::AIVariable aIn[6];

// The object's handle in a fresh call table: the flush's outermost handler
// call clears the table when it ends.
void RenewHandle()
{
    AIStack* pStack = pGame->GetAIStack();
    const uint32 iHandle = pStack->CreateTemporaryHandle(AIStack::kHandleObject, pTarget, false);
    aIn[0].SetHandleValue(iHandle);
    aIn[5].SetHandleValue(iHandle);
}

__attribute__((noinline)) void ThroughTheSlot()
{
    RenewHandle();
    for (int i = 0; i < kEvents; i++)
    {
        aIn[3].SetNumberValue((float)(i & 1023));
        QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::object_sendEvent, 6, aIn, nullptr);
    }
    pGame->GetMessageManager()->FlushAIMessages();
}

__attribute__((noinline)) void InCPlusPlus()
{
    RenewHandle();
    MessageManager& o = *pGame->GetMessageManager();
    for (int i = 0; i < kEvents; i++)
    {
        o.PushMessageArgument("onHit");
        o.PushMessageArgument((float)(i & 1023));
        o.PushMessageArgument("spark");
        o.PushMessageArgument(static_cast<const Object*>(pTarget));
        o.SendAIMessage(pTarget, "BenchReceiverAI", MessageManager::kAIMessageTypeObjectEvent);
    }
    o.FlushAIMessages();
}

void BM_SendEventThroughItsSlot(benchmark::State& state)
{
    for (auto _ : state)
    {
        ThroughTheSlot();
        benchmark::ClobberMemory();
    }
}

void BM_MessageManagerPushAndFlushInCPlusPlus(benchmark::State& state)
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
    pGame = QelBench::StartHeadlessGame();

    // The model on an object that takes its AI messages while inactive.
    AIModel* pModel = nullptr;
    AIModel::Create(&pModel);
    pModel->SetName(String("BenchReceiverAI"));
    const bool bBound = pModel->ResolveNativeDependencies();
    pTarget = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    pTarget->AddFlags(Object::kFlagAIWhileInactive);
    pTarget->CreateAIController();
    pTarget->GetAIController()->AddAIInstance(pModel);
    aIn[1].SetStringValue("BenchReceiverAI");
    aIn[2].SetStringValue("onHit");
    aIn[4].SetStringValue("spark");

    // Both deliver every event with its three arguments; warm both (the
    // queue grows to its size once) before timing.
    ThroughTheSlot();
    const uint64_t iBySlot = BenchReceiverAI::iEvents, iArgumentsBySlot = BenchReceiverAI::iArguments;
    InCPlusPlus();
    const bool bSame = bBound && iBySlot == (uint64_t)kEvents && iArgumentsBySlot == 3ull * kEvents &&
                       BenchReceiverAI::iEvents == 2ull * kEvents &&
                       BenchReceiverAI::iArguments == 6ull * kEvents;
    for (int i = 0; i < 3; i++)
    {
        ThroughTheSlot();
        InCPlusPlus();
    }

    const QelBench::EngineMemory oBefore = QelBench::ReadEngineMemory();
    benchmark::RegisterBenchmark("BM_SendEventThroughItsSlot", BM_SendEventThroughItsSlot)->Iterations(20);
    benchmark::RegisterBenchmark("BM_MessageManagerPushAndFlushInCPlusPlus",
                                 BM_MessageManagerPushAndFlushInCPlusPlus)
        ->Iterations(20);
    if (!InitializeRepeated(argc, argv)) return 1;
    // Each benchmark's CPU time per 100,000 events and their flush, the
    // median repetition.
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const QelBench::EngineMemory oAfter = QelBench::ReadEngineMemory();

    const double fSlot = oReporter.Figure("BM_SendEventThroughItsSlot");
    const double fHand = oReporter.Figure("BM_MessageManagerPushAndFlushInCPlusPlus");
    printf("\nEvery event delivered with its three arguments, through the slot and in C++: %s\n",
           bSame ? "yes" : "NO");
    printf("100,000 sendEvent with three arguments and their flush, through the slot against the message "
           "manager's push and flush in C++ (median repetition, CPU time): %.2f ms against %.2f ms, %.2fx "
           "(goal: "
           "within 1.3x)\n",
           fSlot / 1e6, fHand / 1e6, fHand > 0 ? fSlot / fHand : -1.0);
    QelBench::PrintEngineMemory(oBefore, oAfter);

    QelBench::ReleaseHeadlessGame(pGame);
    pModel->Release();
    QelBench::StopHeadlessEngine();
    benchmark::Shutdown();
    return 0;
}
