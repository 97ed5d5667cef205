// The fixture of the hud binding tests: a user of a game over the pack the
// build ships (its HUD templates, textures and fonts), the default user of
// its game, and script calls made from a real AI call of the compiled test
// model; with short forms for script values and results.
#pragma once

#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDPackTestSupport.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "support/ScriptCalls.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace QelTest
{
namespace HUDBinding
{

namespace Slot = QelX::AIEngineAPISlot;
using Torvane::EngineCore::AIStack;
using Torvane::EngineCore::HUDAction;
using Torvane::EngineCore::HUDElement;
using Torvane::EngineCore::HUDTimer;
using Torvane::EngineCore::HUDTree;

using namespace ShortValues;
inline ScriptValue Nil()
{
    return ScriptNil();
}

// What a result holds, as text for comparisons and messages: "nil",
// "true", "false", a number in "%g", a text in quotes, "handle".
inline std::string Show(const ScriptValue& v)
{
    switch (v.iType)
    {
    case QelX::AIVariable::kTypeNil:
        return "nil";
    case QelX::AIVariable::kTypeBoolean:
        return v.bBoolean ? "true" : "false";
    case QelX::AIVariable::kTypeNumber:
    {
        char a[32];
        snprintf(a, sizeof(a), "%g", v.fNumber);
        return a;
    }
    case QelX::AIVariable::kTypeString:
        return std::string("\"") + (v.pString ? v.pString : "") + "\"";
    case QelX::AIVariable::kTypeHandle:
        return "handle";
    default:
        return "?";
    }
}

inline std::string Show(const std::vector<ScriptValue>& a)
{
    std::string s;
    for (const ScriptValue& v : a) s += (s.empty() ? "" : ", ") + Show(v);
    return s;
}

class HUDBindingTest : public PackHUDUserTest
{
protected:
    void SetUp() override
    {
        PackHUDUserTest::SetUp();
        if (HasFatalFailure()) return;
        if (pGame->GetDefaultPlayer() != pUser)
        {
            ASSERT_TRUE(pGame->SetDefaultPlayerID(pUser->GetID()));
        }
        ASSERT_EQ(pUser, pGame->GetDefaultPlayer());
        pCalls.reset(new ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        PackHUDUserTest::TearDown();
    }

    // The body as one outermost AI call: handles made in it die with it.
    void Run(std::function<void()> f) { pCalls->Run(std::move(f)); }
    std::vector<ScriptValue> Call(Torvane::EngineCore::uint32 iSlot, std::initializer_list<ScriptValue> a,
                                  int iResults)
    {
        return pCalls->Slot(iSlot, a, iResults);
    }
    void Call0(Torvane::EngineCore::uint32 iSlot, std::initializer_list<ScriptValue> a)
    {
        pCalls->Slot0(iSlot, a);
    }
    ScriptValue Call1(Torvane::EngineCore::uint32 iSlot, std::initializer_list<ScriptValue> a)
    {
        return pCalls->Slot(iSlot, a, 1)[0];
    }
    // The same for arguments built at run time: iResults values, checked
    // against the count the binding answers and against writes past them.
    std::vector<ScriptValue> CallWith(Torvane::EngineCore::uint32 iSlot, const std::vector<ScriptValue>& aIn,
                                      int iResults)
    {
        std::vector<ScriptValue> aOut((size_t)iResults + 2);
        for (ScriptValue& v : aOut) v.SetNumberValue(kUnwrittenResult);
        const int n = QelX::CallNativeAPISlot(iSlot, (int)aIn.size(), aIn.data(), aOut.data());
        EXPECT_EQ(iResults, n) << "slot " << iSlot;
        for (size_t i = (size_t)iResults; i < aOut.size(); i++)
            EXPECT_EQ(kUnwrittenResult, aOut[i].fNumber) << "slot " << iSlot << " wrote past its results";
        aOut.resize((size_t)iResults);
        return aOut;
    }

    ScriptValue User(Torvane::EngineCore::GamePlayer* p = nullptr)
    {
        return pCalls->HandleTo(AIStack::kHandleUser, p ? p : pUser);
    }
    ScriptValue Handle(HUDElement* p) { return pCalls->HandleTo(AIStack::kHandleHUDComponent, p); }
    ScriptValue Handle(HUDAction* p) { return pCalls->HandleTo(AIStack::kHandleHUDAction, p); }
    ScriptValue Handle(HUDTimer* p) { return pCalls->HandleTo(AIStack::kHandleHUDTimer, p); }
    // What a handle result names in the running call, of the kind.
    void* Named(const ScriptValue& v, Torvane::EngineCore::uint8 iKind) const
    {
        return pGame->GetAIStack()->GetTemporaryHandlePointer(v, iKind);
    }
    HUDElement* Component(const ScriptValue& v) const
    {
        return static_cast<HUDElement*>(Named(v, AIStack::kHandleHUDComponent));
    }
    HUDAction* Action(const ScriptValue& v) const
    {
        return static_cast<HUDAction*>(Named(v, AIStack::kHandleHUDAction));
    }

    // A component of the user's tree made by the binding, as a handle.
    ScriptValue NewComponent(HUDElement::Type eKind, const char* pTag = nullptr)
    {
        return pTag ? Call1(Slot::hud_newComponent, {User(), N((float)eKind), T(pTag)})
                    : Call1(Slot::hud_newComponent, {User(), N((float)eKind)});
    }
    // The game's main HUD as the game makes it, under the instance tag.
    void NewGameHUD(const char* pInstance = "Game")
    {
        const ScriptValue r = Call1(Slot::hud_newTemplateInstance, {User(), T("Game"), T(pInstance)});
        ASSERT_EQ("true", Show(r)) << oLog.Problems();
    }

    std::unique_ptr<ScriptCalls> pCalls;
};

// Two numbers within float rounding.
inline ::testing::AssertionResult NearPair(const std::vector<ScriptValue>& a, float x, float y,
                                           float t = 1e-3f)
{
    if (a.size() == 2 && a[0].IsNumber() && a[1].IsNumber() && std::fabs(a[0].fNumber - x) <= t &&
        std::fabs(a[1].fNumber - y) <= t)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Show(a) << " is not near " << x << ", " << y;
}

} // namespace HUDBinding
} // namespace QelTest
