// A game with the script-call support, for the bindings of the string, math,
// table, hash table, xml, cache, server, session and network packages: calls
// with any number of arguments, and readers of the values they answer.
#pragma once

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QelTest
{

namespace Slot = QelX::AIEngineAPISlot;

class DataBindingTest : public GameSupport::OneGameTest
{
protected:
    void SetUp() override
    {
        GameSupport::OneGameTest::SetUp();
        pCalls.reset(new ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        GameSupport::OneGameTest::TearDown();
    }

    // One outermost AI call running the body.
    void Run(std::function<void()> fBody) { pCalls->Run(std::move(fBody)); }

    // The slot with the arguments, from inside a Run; iResults values come
    // back, each slot past them checked unwritten.
    std::vector<ScriptValue> Call(uint32_t iSlot, const std::vector<ScriptValue>& aIn, int iResults,
                                  int iExpectedCount = -1)
    {
        std::vector<ScriptValue> aOut((size_t)iResults + 2);
        for (ScriptValue& v : aOut) v.SetNumberValue(kUnwrittenResult);
        const int iCount = QelX::CallNativeAPISlot(iSlot, (int)aIn.size(), aIn.empty() ? nullptr : aIn.data(),
                                                   aOut.data());
        EXPECT_EQ(iExpectedCount < 0 ? iResults : iExpectedCount, iCount) << "slot " << iSlot;
        for (size_t i = (size_t)iResults; i < aOut.size(); i++)
            EXPECT_TRUE(aOut[i].IsNumber() && aOut[i].fNumber == kUnwrittenResult)
                << "slot " << iSlot << " wrote past its results";
        aOut.resize((size_t)iResults);
        return aOut;
    }
    ScriptValue Call1(uint32_t iSlot, const std::vector<ScriptValue>& aIn) { return Call(iSlot, aIn, 1)[0]; }
    void Call0(uint32_t iSlot, const std::vector<ScriptValue>& aIn) { Call(iSlot, aIn, 0); }

    // A string result's text; "<type n>" for a value of another type.
    static std::string TextOf(const ScriptValue& v)
    {
        if (!v.IsString()) return "<type " + std::to_string(v.iType) + ">";
        return v.pString ? v.pString : "";
    }
    // A number result; NaN for a value of another type.
    static float NumberOf(const ScriptValue& v) { return v.IsNumber() ? v.fNumber : std::nanf(""); }
    static bool IsTrue(const ScriptValue& v) { return v.IsBoolean() && v.bBoolean; }
    static bool IsFalse(const ScriptValue& v) { return v.IsBoolean() && !v.bBoolean; }

    // The engine thing a handle names in the running call, of that kind.
    void* Resolved(const ScriptValue& v, uint8_t iKind) const
    {
        return pGame->GetAIStack()->GetTemporaryHandlePointer(v, iKind);
    }

    std::unique_ptr<ScriptCalls> pCalls;
    LogCapture oLog;
};

} // namespace QelTest
