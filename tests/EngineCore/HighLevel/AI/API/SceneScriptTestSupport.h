// The world bindings' tests: a game with a scene of its own (the scene test
// of SceneTestSupport.h), the script calls of support/ScriptCalls.h on it,
// and readers of the values the bindings answer.
#pragma once

#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace QelTest
{
namespace SceneScripts
{

using namespace Torvane::EngineCore;

// One expected result: "nil", "false", "true", "''" (the empty string), a
// quoted text, or a number.
inline ::testing::AssertionResult ResultIs(const ScriptValue& v, const std::string& sExpected, float fTolerance = 1e-6f)
{
    auto Fail = [&]() {
        return ::testing::AssertionFailure() << "type " << (int)v.iType << " value "
                                             << (v.IsNumber() ? std::to_string(v.fNumber) : std::string("?"))
                                             << ", expected " << sExpected;
    };
    if (sExpected == "nil") return v.IsNil() ? ::testing::AssertionSuccess() : Fail();
    if (sExpected == "false" || sExpected == "true")
        return v.IsBoolean() && v.GetBooleanValue() == (sExpected == "true") ? ::testing::AssertionSuccess() : Fail();
    if (sExpected.size() >= 2 && sExpected.front() == '\'' && sExpected.back() == '\'')
    {
        const std::string sText = sExpected.substr(1, sExpected.size() - 2);
        if (!v.IsString()) return Fail();
        const std::string sGot = v.pString ? v.pString : "";
        return sGot == sText ? ::testing::AssertionSuccess() : Fail() << " (text '" << sGot << "')";
    }
    if (sExpected == "handle") return v.IsHandle() ? ::testing::AssertionSuccess() : Fail();
    const float f = std::strtof(sExpected.c_str(), nullptr);
    return v.IsNumber() && std::fabs(v.fNumber - f) <= fTolerance ? ::testing::AssertionSuccess() : Fail();
}

// Every result against a list of expectations separated by blanks.
inline ::testing::AssertionResult ResultsAre(const std::vector<ScriptValue>& a, const std::string& sExpected,
                                             float fTolerance = 1e-6f)
{
    std::vector<std::string> aWords;
    size_t i = 0;
    while (i < sExpected.size())
    {
        while (i < sExpected.size() && sExpected[i] == ' ') i++;
        if (i >= sExpected.size()) break;
        size_t j = i;
        if (sExpected[i] == '\'')
        {
            j = sExpected.find('\'', i + 1);
            j = j == std::string::npos ? sExpected.size() : j + 1;
        }
        else
            while (j < sExpected.size() && sExpected[j] != ' ') j++;
        aWords.push_back(sExpected.substr(i, j - i));
        i = j;
    }
    if (aWords.size() != a.size())
        return ::testing::AssertionFailure() << a.size() << " results, expected " << aWords.size();
    for (size_t k = 0; k < a.size(); k++)
    {
        ::testing::AssertionResult r = ResultIs(a[k], aWords[k], fTolerance);
        if (!r) return ::testing::AssertionFailure() << "result " << k << ": " << r.message();
    }
    return ::testing::AssertionSuccess();
}

// A slot called with inputs built at run time: the binding's count is
// checked, and that nothing is written past it.
inline std::vector<ScriptValue> CallSlot(Torvane::EngineCore::uint32 iSlot, std::vector<ScriptValue> aIn, int iResults)
{
    std::vector<ScriptValue> aOut((size_t)iResults + 2, ScriptValue(kUnwrittenResult));
    const int iCount = QelX::CallNativeAPISlot(iSlot, (int)aIn.size(), aIn.empty() ? nullptr : aIn.data(), aOut.data());
    EXPECT_EQ(iResults, iCount) << "slot " << iSlot;
    for (size_t i = (size_t)iResults; i < aOut.size(); i++)
        EXPECT_TRUE(aOut[i].IsNumber() && aOut[i].fNumber == kUnwrittenResult) << "slot " << iSlot << " wrote past its results";
    aOut.resize((size_t)iResults);
    return aOut;
}

class SceneScriptTest : public SceneSupport::SceneTest
{
protected:
    void SetUp() override
    {
        SceneSupport::SceneTest::SetUp();
        if (HasFatalFailure()) return;
        pCalls.reset(new ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        SceneSupport::SceneTest::TearDown();
    }

    ScriptCalls& Calls() { return *pCalls; }
    // Runs the body inside one AI call; the game is current again after its
    // own frame.
    void Run(std::function<void()> f)
    {
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pCalls->Run(std::move(f));
    }
    std::vector<ScriptValue> Call(uint32 iSlot, std::initializer_list<ScriptValue> a, int iResults)
    {
        return pCalls->Slot(iSlot, a, iResults);
    }
    void Call0(uint32 iSlot, std::initializer_list<ScriptValue> a) { pCalls->Slot0(iSlot, a); }
    static std::vector<ScriptValue> CallWith(uint32 iSlot, std::vector<ScriptValue> aIn, int iResults)
    {
        return CallSlot(iSlot, std::move(aIn), iResults);
    }

    // Handles of the running call.
    ScriptValue SceneHandle(Scene* p) { return pCalls->HandleTo(AIStack::kHandleScene, p); }
    ScriptValue ObjectHandle(Object* p) { return pCalls->HandleTo(p); }
    // What an object handle a binding answered names in the running call.
    Object* ObjectOf(const ScriptValue& v) const
    {
        return v.IsHandle() ? static_cast<Object*>(pGame->GetAIStack()->GetTemporaryHandlePointer(
                                  v.GetHandleValue(), AIStack::kHandleObject))
                            : nullptr;
    }

    std::unique_ptr<ScriptCalls> pCalls;
};

} // namespace SceneScripts
} // namespace QelTest
