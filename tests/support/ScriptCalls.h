// Script bindings called as compiled models call them: through their slot of
// the native API table, from inside a real AI call of a compiled test model
// ("ScriptCallsAI") running on a game. Handles made in one Run live until
// that outermost call ends.
//
//     QelTest::ScriptCalls oCalls(pGame);          // after the game exists
//     oCalls.Run([&] {
//         auto r = oCalls.Slot(QelX::AIEngineAPISlot::light_getColor, {oLight}, 3);
//         EXPECT_TRUE(r[0] == 1.0f);
//     });
//
// Slot writes every result slot it hands the binding as a marker first (the
// number -12345), so a test sees a result the binding did not write, and
// checks that nothing is written past the count asked for.
#pragma once

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace QelTest
{

using ScriptValue = QelX::AIVariable;

inline ScriptValue ScriptNumber(float f)
{
    return ScriptValue(f);
}

// The text must outlive the call (a literal, or a string the test keeps).
inline ScriptValue ScriptText(const char* p)
{
    ScriptValue v;
    v.SetStringValue(p);
    return v;
}

inline ScriptValue ScriptBoolean(bool b)
{
    ScriptValue v;
    v.SetBooleanValue(b);
    return v;
}

inline ScriptValue ScriptNil()
{
    return ScriptValue();
}

// Short names for the values binding tests pass in long tables of calls; a
// test brings them in with `using namespace ShortValues;`.
namespace ShortValues
{
inline ScriptValue N(float f)
{
    return ScriptNumber(f);
}
inline ScriptValue T(const char* p)
{
    return ScriptText(p);
}
inline ScriptValue B(bool b)
{
    return ScriptBoolean(b);
}
} // namespace ShortValues

inline ScriptValue ScriptHandle(Torvane::EngineCore::uint32 i)
{
    ScriptValue v;
    v.SetHandleValue(i);
    return v;
}

// The marker Slot writes into every result slot before the call.
const float kUnwrittenResult = -12345.0f;

namespace ScriptCallsDetail
{
// The hook the test model's handler runs; a copy runs, so that a nested call
// may replace it meanwhile.
inline std::function<void()>& Hook()
{
    static std::function<void()> f;
    return f;
}
} // namespace ScriptCallsDetail

// Calls the slot with the arguments, from inside an AI call; answers
// iResults values (the binding's own count is checked against it unless
// iExpectedCount is given otherwise) and checks that the binding wrote nothing
// past them.
inline std::vector<ScriptValue> CallSlotCheckingResults(Torvane::EngineCore::uint32 iSlot,
                                                        const std::vector<ScriptValue>& aIn, int iResults,
                                                        int iExpectedCount = -1)
{
    std::vector<ScriptValue> aOut((size_t)iResults + 2);
    for (ScriptValue& v : aOut) v.SetNumberValue(kUnwrittenResult);
    const int iCount =
        QelX::CallNativeAPISlot(iSlot, (int)aIn.size(), aIn.empty() ? nullptr : aIn.data(), aOut.data());
    EXPECT_EQ(iExpectedCount < 0 ? iResults : iExpectedCount, iCount) << "slot " << iSlot;
    for (size_t i = (size_t)iResults; i < aOut.size(); i++)
        EXPECT_TRUE(aOut[i].iType == QelX::AIVariable::kTypeNumber && aOut[i].fNumber == kUnwrittenResult)
            << "slot " << iSlot << " wrote past its results";
    aOut.resize((size_t)iResults);
    return aOut;
}

class ScriptCallsAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

    int OnRun(int, const QelX::AIVariable*, QelX::AIVariable*)
    {
        const std::function<void()> f = ScriptCallsDetail::Hook();
        if (f) f();
        return 0;
    }
};

class ScriptCalls
{
public:
    // An instance of the test model on a new runtime object of the game;
    // the game must outlive this.
    explicit ScriptCalls(Torvane::EngineCore::Game* pGame) : pGame(pGame)
    {
        using namespace Torvane::EngineCore;
        Kernel::GetInstance()->SetCurrentGame(pGame);
        AIModel::Create(&pModel);
        pModel->SetName(String("ScriptCallsAI"));
        EXPECT_TRUE(pModel->ResolveNativeDependencies()) << "the compiled test model is registered";
        pOwner = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        if (pOwner)
        {
            pOwner->CreateAIController();
            pInstance = pOwner->GetAIController()->AddAIInstance(pModel);
        }
        EXPECT_NE(nullptr, pInstance);
    }
    ~ScriptCalls()
    {
        ScriptCallsDetail::Hook() = nullptr;
        if (pOwner) pGame->DestroyRuntimeObject(pOwner->GetID(), false, true);
        if (pModel) pModel->Release();
        if (Torvane::EngineCore::Kernel::GetInstance()->GetCurrentGame() == pGame)
            Torvane::EngineCore::Kernel::GetInstance()->SetCurrentGame(nullptr);
    }

    // Runs the body as one outermost AI call (or nested, when called inside
    // another Run).
    void Run(std::function<void()> fBody)
    {
        std::function<void()> fPrevious = ScriptCallsDetail::Hook();
        ScriptCallsDetail::Hook() = std::move(fBody);
        EXPECT_TRUE(pInstance && pInstance->CallHandler("onRun", 0, nullptr));
        ScriptCallsDetail::Hook() = std::move(fPrevious);
    }

    // Calls the slot with the arguments; answers iResults values (the
    // binding's own count is checked against it unless iExpectedCount is
    // given otherwise) and checks that the binding wrote nothing past them.
    std::vector<ScriptValue> Slot(Torvane::EngineCore::uint32 iSlot, std::initializer_list<ScriptValue> aArguments,
                                  int iResults, int iExpectedCount = -1)
    {
        return CallSlotCheckingResults(iSlot, std::vector<ScriptValue>(aArguments), iResults, iExpectedCount);
    }

    // The same, for a binding that answers nothing.
    void Slot0(Torvane::EngineCore::uint32 iSlot, std::initializer_list<ScriptValue> aArguments)
    {
        Slot(iSlot, aArguments, 0);
    }

    // A handle of the running call for an engine thing, as a binding makes it.
    ScriptValue HandleTo(Torvane::EngineCore::uint8 iKind, void* p)
    {
        Torvane::EngineCore::AIStack* pStack = pGame->GetAIStack();
        ScriptValue v;
        v.SetHandleValue(pStack ? pStack->CreateTemporaryHandle(iKind, p, false) : 0);
        return v;
    }
    ScriptValue HandleTo(Torvane::EngineCore::Object* p)
    {
        return HandleTo(Torvane::EngineCore::AIStack::kHandleObject, p);
    }

    Torvane::EngineCore::Game* GetGame() const { return pGame; }
    Torvane::EngineCore::AIInstance* GetInstance() const { return pInstance; }
    Torvane::EngineCore::Object* GetOwner() const { return pOwner; }

private:
    Torvane::EngineCore::Game* pGame = nullptr;
    Torvane::EngineCore::AIModel* pModel = nullptr;
    Torvane::EngineCore::Object* pOwner = nullptr;
    Torvane::EngineCore::AIInstance* pInstance = nullptr;
};

} // namespace QelTest
