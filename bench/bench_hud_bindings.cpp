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
//
// And the slots on a large list and large trees, of other users: selecting
// all 60,000 rows of a list, under multiple and under single selection
// (goal: under 0.5 s each, one pass over the rows), and building 100,000
// containers chained each under the last or the last under each new one,
// and destroying them with the tree (goal: under 60 s each, linear). Their
// medians are printed.
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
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
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const int kComponents = 200;

HUDElement* aComponents[kComponents];
uint32 aHandles[kComponents];
uint32 iFrame = 0;
AIStack* pStack = nullptr;
GamePlayer* pUser = nullptr;

// The frame's components and the user, as handles in the running call's
// table; again after each outermost call that the large rows end.
void MakeFrameHandles()
{
    for (int i = 0; i < 16; i++) pStack->CreateTemporaryHandle(AIStack::kHandleUser, pUser, false);
    for (int i = 0; i < kComponents; i++)
        aHandles[i] = pStack->CreateTemporaryHandle(AIStack::kHandleHUDComponent, aComponents[i], false);
}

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

//------------------------------------------------------------------------------
// A large list and large trees, of other users
//------------------------------------------------------------------------------
const int kListRows = 60000;
const uint32 kChainedComponents = 100000;
GamePlayer* pOtherUser = nullptr;
GamePlayer* pChainUser = nullptr;
QelX::AIVariable hList;
uint32 iRefusedLinks = 0;

QelX::AIVariable Call1(uint32 iSlot, std::initializer_list<QelX::AIVariable> aIn)
{
    QelX::AIVariable oOut;
    QelX::CallNativeAPISlot(iSlot, (int)aIn.size(), aIn.begin(), &oOut);
    return oOut;
}

QelX::AIVariable Boolean(bool b)
{
    QelX::AIVariable v;
    v.SetBooleanValue(b);
    return v;
}

QelX::AIVariable UserHandle(GamePlayer* p)
{
    QelX::AIVariable v;
    v.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleUser, p, false));
    return v;
}

// The rows "item 0" to "item 59999" in a new list of the second user's.
void MakeLongList()
{
    namespace Slot = QelX::AIEngineAPISlot;
    pStack->Reset();
    hList = Call1(Slot::hud_newComponent,
                  {UserHandle(pOtherUser), QelX::AIVariable((float)HUDElement::kTypeList)});
    for (int i = 0; i < kListRows; i++)
    {
        QelX::AIVariable vText;
        const std::string sText = "item " + std::to_string(i);
        vText.SetStringValue(sText.c_str());
        Call1(Slot::hud_addListItem, {hList, vText});
    }
}

// Rows 1 and 2 selected, then the switches: the selection all rows start from.
void SelectTwoRows(bool bSingle)
{
    namespace Slot = QelX::AIEngineAPISlot;
    Call1(Slot::hud_enableListSingleSelection, {hList, Boolean(false)});
    Call1(Slot::hud_selectListAllItems, {hList, Boolean(false)});
    Call1(Slot::hud_selectListItemAt, {hList, QelX::AIVariable(1.0f), Boolean(true)});
    Call1(Slot::hud_selectListItemAt, {hList, QelX::AIVariable(2.0f), Boolean(true)});
    Call1(Slot::hud_enableListSingleSelection, {hList, Boolean(bSingle)});
    Call1(Slot::hud_enableListSingleSelectionToggling, {hList, Boolean(true)});
}

void BM_SelectAllRowsOfALongList(benchmark::State& state)
{
    namespace Slot = QelX::AIEngineAPISlot;
    const bool bSingle = state.range(0) != 0;
    pStack->Reset();
    hList.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleHUDComponent,
                                                       pOtherUser->GetHUDTree()->GetElementAt(0), false));
    for (auto _ : state)
    {
        state.PauseTiming();
        SelectTwoRows(bSingle);
        state.ResumeTiming();
        Call1(Slot::hud_selectListAllItems, {hList, Boolean(true)});
    }
    state.SetLabel(bSingle ? "single selection" : "multiple selection");
    pStack->Reset();
    MakeFrameHandles();
}

// 100,000 containers made and sized through the slots, each linked to the
// one before through hud.setComponentContainer, in one outermost call.
void BuildChains(bool bNewUnderLast)
{
    namespace Slot = QelX::AIEngineAPISlot;
    pStack->Reset();
    const QelX::AIVariable hUser = UserHandle(pChainUser);
    const QelX::AIVariable vKind((float)HUDElement::kTypeContainer), v100(100.0f);
    QelX::AIVariable hLast;
    iRefusedLinks = 0;
    for (uint32 i = 0; i < kChainedComponents; i++)
    {
        const QelX::AIVariable c = Call1(Slot::hud_newComponent, {hUser, vKind});
        Call1(Slot::hud_setComponentSize, {c, v100, v100});
        if (i > 0)
        {
            const QelX::AIVariable r = bNewUnderLast ? Call1(Slot::hud_setComponentContainer, {c, hLast})
                                                     : Call1(Slot::hud_setComponentContainer, {hLast, c});
            iRefusedLinks += !r.GetBooleanValue();
        }
        hLast = c;
    }
    pStack->Reset();
}

void BM_BuildContainerChains(benchmark::State& state)
{
    HUDTree* pTree = pChainUser->GetHUDTree();
    for (auto _ : state)
    {
        BuildChains(state.range(0) != 0);
        state.PauseTiming();
        pTree->Reset();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) ? "each new one under the last" : "the last under each new one");
    MakeFrameHandles();
}

void BM_DestroyContainerChains(benchmark::State& state)
{
    HUDTree* pTree = pChainUser->GetHUDTree();
    for (auto _ : state)
    {
        state.PauseTiming();
        BuildChains(state.range(0) != 0);
        state.ResumeTiming();
        pTree->Reset();
    }
    state.SetLabel(state.range(0) ? "each new one under the last" : "the last under each new one");
    MakeFrameHandles();
}

// 100,000 actions of a fourth user's tree, each waiting a second, made
// through the slots in one outermost call; then those components.
const uint32 kManyActions = 100000;
const uint32 kComponentsAmongActions = 10000;
GamePlayer* pActionUser = nullptr;
std::vector<QelX::AIVariable> aActionHandles;
std::vector<QelX::AIVariable> aComponentHandles;

void MakeManyActions()
{
    namespace Slot = QelX::AIEngineAPISlot;
    pStack->Reset();
    const QelX::AIVariable hUser = UserHandle(pActionUser);
    const QelX::AIVariable vWait((float)HUDAction::kCommandWait), vMilliseconds(1000.0f);
    aActionHandles.clear();
    for (uint32 i = 0; i < kManyActions; i++)
    {
        const QelX::AIVariable a = Call1(Slot::hud_newAction, {hUser});
        Call1(Slot::hud_beginActionCommand, {a, vWait});
        Call1(Slot::hud_pushActionCommandArgument, {a, vMilliseconds});
        Call1(Slot::hud_endActionCommand, {a});
        aActionHandles.push_back(a);
    }
}

void MakeComponents()
{
    namespace Slot = QelX::AIEngineAPISlot;
    const QelX::AIVariable hUser = UserHandle(pActionUser);
    const QelX::AIVariable vKind((float)HUDElement::kTypeLabel);
    aComponentHandles.clear();
    for (uint32 i = 0; i < kComponentsAmongActions; i++)
        aComponentHandles.push_back(Call1(Slot::hud_newComponent, {hUser, vKind}));
}

void DestroyAll(uint32 iSlot, const std::vector<QelX::AIVariable>& aHandles)
{
    for (const QelX::AIVariable& h : aHandles) Call1(iSlot, {h});
}

// The medians of making and destroying the actions, and of destroying the
// components among them; the counts left, which should be 0.
struct ManyActionsFigures
{
    double fActions = 0.0;
    double fComponents = 0.0;
    uint32 iActionsLeft = 0;
    uint32 iComponentsLeft = 0;
};

ManyActionsFigures MeasureManyActions()
{
    namespace Slot = QelX::AIEngineAPISlot;
    HUDTree* pTree = pActionUser->GetHUDTree();
    ManyActionsFigures o;
    o.fActions = MedianOfFiveMilliseconds(
        [&]
        {
            MakeManyActions();
            DestroyAll(Slot::hud_destroyAction, aActionHandles);
        },
        [] {},
        [&]
        {
            o.iActionsLeft += pTree->GetActionCount();
            pStack->Reset();
            pTree->Reset();
        });
    o.fComponents =
        MedianOfFiveMilliseconds([&] { DestroyAll(Slot::hud_destroyComponent, aComponentHandles); },
                                 [&]
                                 {
                                     MakeManyActions();
                                     MakeComponents();
                                 },
                                 [&]
                                 {
                                     o.iComponentsLeft += pTree->GetElementCount();
                                     pStack->Reset();
                                     pTree->Reset();
                                 });
    MakeFrameHandles();
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    Game* pGame = QelBench::StartHeadlessGame();
    pUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    HUDTree* pTree = pUser->GetHUDTree();

    // A second user's long list, the only component of its tree, and a
    // third user's tree for the chains, which each run makes and destroys.
    pStack = pGame->GetAIStack();
    pOtherUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    pChainUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    pActionUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    MakeLongList();
    BuildChains(true);
    const uint32 iChainedCount = pChainUser->GetHUDTree()->GetElementCount();
    const uint32 iRefusedUnder = iRefusedLinks;
    pChainUser->GetHUDTree()->Reset();
    pStack->Reset();

    // The components and their handles in the running call's table, among
    // handles of other kinds as a handler's table holds them.
    for (int i = 0; i < kComponents; i++)
        aComponents[i] = pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    MakeFrameHandles();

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
    benchmark::RegisterBenchmark("BM_SelectAllRowsOfALongList", BM_SelectAllRowsOfALongList)
        ->DenseRange(0, 1)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_BuildContainerChains", BM_BuildContainerChains)
        ->DenseRange(0, 1)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_DestroyContainerChains", BM_DestroyContainerChains)
        ->DenseRange(0, 1)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const ManyActionsFigures oManyActions = MeasureManyActions();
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

    printf("\n%u containers chained each under the last: %u in the tree, %u links refused at the nesting "
           "limit\n",
           kChainedComponents, iChainedCount, iRefusedUnder);
    printf("hud.selectListAllItems on %d rows (median, CPU time): %.0f us under multiple selection, "
           "%.0f us under single selection (goal: under 0.5 s each)\n",
           kListRows, oReporter.Median("BM_SelectAllRowsOfALongList/0"),
           oReporter.Median("BM_SelectAllRowsOfALongList/1"));
    printf("%u chained containers (median, CPU time): built each under the last in %.0f ms, the last "
           "under each new one in %.0f ms; destroyed with the tree in %.0f ms and %.0f ms (goal: under "
           "60 s each)\n",
           kChainedComponents, oReporter.Median("BM_BuildContainerChains/1"),
           oReporter.Median("BM_BuildContainerChains/0"), oReporter.Median("BM_DestroyContainerChains/1"),
           oReporter.Median("BM_DestroyContainerChains/0"));
    printf("%u actions made and destroyed one by one through the slots (median of five, wall time): %.0f ms; "
           "%u components destroyed among as many actions: %.0f ms (goal: under 1 s each); left: %u actions, "
           "%u components\n",
           kManyActions, oManyActions.fActions, kComponentsAmongActions, oManyActions.fComponents,
           oManyActions.iActionsLeft, oManyActions.iComponentsLeft);
    QelBench::PrintEngineMemory(oBefore, oAfter);

    QelBench::ReleaseHeadlessGame(pGame);
    QelBench::StopHeadlessEngine();
    benchmark::Shutdown();
    return 0;
}
