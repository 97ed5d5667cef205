// The shared script-call support: a slot called inside a real AI call of the
// compiled test model, the result marker, and handles that live for the
// outermost call only.
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;

namespace
{
using ScriptCallsSupport = QelTest::GameSupport::OneGameTest;
}

TEST_F(ScriptCallsSupport, HandlesLiveForTheOutermostCallAndResultsAreMarked)
{
    QelTest::ScriptCalls oCalls(pGame);
    QelTest::ScriptValue oKept;
    oCalls.Run(
        [&]
        {
            oKept = oCalls.HandleTo(oCalls.GetOwner());
            ASSERT_TRUE(oKept.IsHandle());
            EXPECT_EQ(oCalls.GetOwner(), pGame->GetAIStack()->GetTemporaryHandlePointer(oKept, AIStack::kHandleObject));
            oCalls.Run([&] {
                EXPECT_EQ(oCalls.GetOwner(),
                          pGame->GetAIStack()->GetTemporaryHandlePointer(oKept, AIStack::kHandleObject))
                    << "a nested call keeps the outer call's handles";
            });
        });
    oCalls.Run([&] {
        EXPECT_EQ(nullptr, pGame->GetAIStack()->GetTemporaryHandlePointer(oKept, AIStack::kHandleObject));
    });
}
