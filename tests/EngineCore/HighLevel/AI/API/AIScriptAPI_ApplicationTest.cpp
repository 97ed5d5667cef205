// The application package through its slots, from inside a real AI call, on
// a real game and its default player: environment variables, options, the
// frame clock, users, cameras and scenes.
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Torvane::EngineCore;
using QelTest::ScriptBoolean;
using QelTest::ScriptHandle;
using QelTest::ScriptNil;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
using QelTest::GameSupport::GameLog;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// A value that is not a string, nil included, and a string without a buffer both read as "". A
// comparison with "" therefore accepts a nil result as well as an empty text; the name past the
// last index below is compared that way.
std::string Text(const ScriptValue& v)
{
    return v.iType == QelX::AIVariable::kTypeString && v.pString ? v.pString : "";
}

// The base fixture supplies pGame. The native side is checked through pUser and pGame while
// scripts act through pCalls, so a test can set a value on one side and read it on the other.
class ApplicationBindings : public QelTest::GameSupport::OneGameTest
{
protected:
    void SetUp() override
    {
        // The base runs first because the next lines use pGame. The player takes the game's
        // default ID, which makes it the user that the application slots treat as current.
        OneGameTest::SetUp();
        pUser = pGame->CreatePlayer(pGame->GetDefaultPlayerID(), 0, 0);
        ASSERT_NE(nullptr, pUser);
        pCalls.reset(new QelTest::ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        OneGameTest::TearDown();
    }

    GamePlayer* pUser = nullptr;
    std::unique_ptr<QelTest::ScriptCalls> pCalls;
};

TEST_F(ApplicationBindings, EnvironmentVariablesKeepScriptValuesOnly)
{
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            GameLog oLog;
            // The nil and the handle rows carry 0: they must leave no entry at all, which differs
            // from an entry with a nil value. The first three rows are the types that can be
            // stored.
            const struct
            {
                const char* pName;
                ScriptValue oValue;
                uint8 iStoredType; // 0: nothing stored
            } aCases[] = {
                {"distance", ScriptNumber(12.5f), AIVariable::kTypeNumber},
                {"PlayerName", ScriptText("Ann"), AIVariable::kTypeString},
                {"bSounds", ScriptBoolean(false), AIVariable::kTypeBoolean},
                {"nothing", ScriptNil(), 0},
                {"handle", c.HandleTo(c.GetOwner()), 0},
            };
            for (const auto& o : aCases)
            {
                c.Slot0(Slot::application_setCurrentUserEnvironmentVariable, {ScriptText(o.pName), o.oValue});
                const AIVariable* p = pUser->GetEnvironmentVariable(o.pName);
                if (!o.iStoredType)
                {
                    EXPECT_EQ(nullptr, p) << o.pName << ": a value that cannot be saved makes no variable";
                    continue;
                }
                ASSERT_NE(nullptr, p) << o.pName;
                EXPECT_EQ(o.iStoredType, p->GetType()) << o.pName;
                const ScriptValue r =
                    c.Slot(Slot::application_getCurrentUserEnvironmentVariable, {ScriptText(o.pName)}, 1)[0];
                EXPECT_EQ(o.oValue.iType, r.iType) << o.pName;
            }
            // One warning for the nil row and one for the handle row. The count is taken before
            // "distance" is given a nil further down.
            EXPECT_EQ(2, oLog.Count("W5 application.setCurrentUserEnvironmentVariable : invalid variable type."));
            EXPECT_EQ(12.5f,
                      c.Slot(Slot::application_getCurrentUserEnvironmentVariable, {ScriptText("distance")}, 1)[0]
                          .fNumber);
            EXPECT_EQ("Ann",
                      Text(c.Slot(Slot::application_getCurrentUserEnvironmentVariable, {ScriptText("PlayerName")},
                                  1)[0]));

            // A value that cannot be saved leaves a stored one as it was.
            c.Slot0(Slot::application_setCurrentUserEnvironmentVariable, {ScriptText("distance"), ScriptNil()});
            EXPECT_EQ(12.5f, pUser->GetEnvironmentVariable("distance")->GetNumberValue());

            // Names in the table's order: shorter first, then by bytes.
            EXPECT_EQ(3.0f, c.Slot(Slot::application_getCurrentUserEnvironmentVariableCount, {}, 1)[0].fNumber);
            // The lengths are 7, 8 and 10, so length alone settles this order. Sorting by bytes
            // first would put "PlayerName" ahead, as 'P' comes before 'b'. The fourth entry stands
            // for index 3, one past the last name.
            const char* aOrder[] = {"bSounds", "distance", "PlayerName", ""};
            for (uint32 i = 0; i < 4; i++)
                EXPECT_EQ(aOrder[i], Text(c.Slot(Slot::application_getCurrentUserEnvironmentVariableNameAt,
                                                 {ScriptNumber((float)i)}, 1)[0]));

            // Status: 0 once set by a script, 1 for a name not there.
            EXPECT_EQ(0.0f, c.Slot(Slot::application_getCurrentUserEnvironmentVariableStatus,
                                   {ScriptText("distance")}, 1)[0]
                                .fNumber);
            EXPECT_EQ(1.0f, c.Slot(Slot::application_getCurrentUserEnvironmentVariableStatus,
                                   {ScriptText("missing")}, 1)[0]
                                .fNumber);
            EXPECT_TRUE(c.Slot(Slot::application_getCurrentUserEnvironmentVariable, {ScriptText("missing")}, 1)[0]
                            .IsNil());
        });
}

TEST_F(ApplicationBindings, UnsetTakesOneNameOrEveryMatchOfAPattern)
{
    QelTest::ScriptCalls& c = *pCalls;
    // "xstage1" tells an anchored pattern from a loose one: "stage*" and "stage1" must leave it,
    // while "*stage1" takes it together with "stage1", the star there matching nothing.
    const char* aNames[] = {"stage1", "stage2", "stage3", "stage4", "distance", "xstage1"};
    const struct
    {
        const char* pPattern;
        const char* pLeft;
    } aCases[] = {
        {"stage*", "distance xstage1 "},
        {"stage1", "distance stage2 stage3 stage4 xstage1 "},
        {"*stage1", "distance stage2 stage3 stage4 "},
        {"nothing", "distance stage1 stage2 stage3 stage4 xstage1 "},
        {"*", ""},
    };
    for (const auto& o : aCases)
    {
        // The pattern before has removed names, so the whole set is built again for every row.
        pUser->RemoveAllEnvironmentVariables();
        for (const char* p : aNames) pUser->SetEnvironmentVariable(p, AIVariable());
        for (const char* p : aNames) pUser->GetEnvironmentVariable(p)->SetNumberValue(1.0f);
        c.Run([&] { c.Slot0(Slot::application_unsetCurrentUserEnvironmentVariable, {ScriptText(o.pPattern)}); });
        std::string sLeft;
        EnvironmentVariableTable& t = pUser->GetEnvironmentVariables();
        // The table lists shorter names first, as in stage1, xstage1, distance. The copy is sorted
        // by bytes so that the expected strings can be written alphabetically, each name followed
        // by one space.
        std::vector<std::string> a;
        for (uint32 i = 0; i < t.GetCount(); i++) a.push_back(t.GetKeyAt(i).GetBuffer());
        std::sort(a.begin(), a.end());
        for (const std::string& s : a) sLeft += s + " ";
        EXPECT_EQ(o.pLeft, sLeft) << o.pPattern;
    }
    c.Run([&] { c.Slot0(Slot::application_clearCurrentUserEnvironment, {}); });
    EXPECT_EQ(0u, pUser->GetEnvironmentVariables().GetCount());
}

// One call writes every row and reads it straight back, so the second row for index 10 or 5
// overwrites the first. The kind of the word at an index decides the conversion: -3 survives at 10
// but becomes 0 at 5.
TEST_F(ApplicationBindings, OptionWordsFollowTheirKind)
{
    QelTest::ScriptCalls& c = *pCalls;
    const struct
    {
        float fIndex, fValue, fRead;
    } aCases[] = {
        {36, 0.5f, 0.5f},    // a float word
        {24, -2.25f, -2.25f}, // a float word
        {10, -3, -3},        // a signed word
        {10, 7.9f, 7},       // truncated toward zero
        {5, -3, 0},          // an unsigned word: negative stores 0
        {5, 300.7f, 300},
        {41, 7, 0},          // past the table: nothing stored
        {1000, 7, 0},
    };
    c.Run(
        [&]
        {
            for (const auto& o : aCases)
            {
                c.Slot0(Slot::application_setOption, {ScriptNumber(o.fIndex), ScriptNumber(o.fValue)});
                EXPECT_EQ(o.fRead, c.Slot(Slot::application_getOption, {ScriptNumber(o.fIndex)}, 1)[0].fNumber)
                    << o.fIndex << " " << o.fValue;
            }
        });
    // getOption answering 0 does not show that nothing was written. The spare words between
    // kOptionCount and kOptionSlotCount are therefore read natively: they must still be 0 after
    // the writes to 41 and 1000.
    for (uint32 i = Game::kOptionCount; i < Game::kOptionSlotCount; i++) EXPECT_EQ(0u, pGame->GetOption(i)) << i;
}

// The first call sets the clock up, frames are then accounted from outside any script call, and a
// second call reads the results. The clamps are tried on the way: the minimum rises from 0 to
// 0.0001, the maximum falls from 5 to 1, and a negative factor becomes 0.
TEST_F(ApplicationBindings, FrameClockWithAFixedFrameTime)
{
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            c.Slot0(Slot::application_setMinFrameTime, {ScriptNumber(0)});
            EXPECT_EQ(0.0001f, pGame->GetMinFrameTime());
            c.Slot0(Slot::application_setMaxFrameTime, {ScriptNumber(5)});
            EXPECT_EQ(1.0f, pGame->GetMaxFrameTime());
            c.Slot0(Slot::application_setFrameTimeFactor, {ScriptNumber(-2)});
            EXPECT_EQ(0.0f, c.Slot(Slot::application_getFrameTimeFactor, {}, 1)[0].fNumber);
            c.Slot0(Slot::application_setFrameTimeFactor, {ScriptNumber(2)});
            // A negative start is raised to 0. The total read after the frames depends on this
            // start: 0.02 + 0.04 + 0.06 + 0.08 = 0.2.
            c.Slot0(Slot::application_resetTotalFrameTime, {ScriptNumber(-1)});
            EXPECT_EQ(0.0f, c.Slot(Slot::application_getTotalFrameTime, {}, 1)[0].fNumber);
            // Sets the average to run over three frames, so the first of the four fed below drops
            // out.
            c.Slot0(Slot::application_resetAverageFrameTime, {ScriptNumber(3)});
        });
    // Frames measured at 10, 20, 30 and 40 ms, doubled by the factor.
    for (float f : {0.01f, 0.02f, 0.03f, 0.04f}) GameTestAccess::AccountFrameTime(*pGame, f);
    c.Run(
        [&]
        {
            EXPECT_FLOAT_EQ(0.08f, c.Slot(Slot::application_getLastFrameTime, {}, 1)[0].fNumber);
            EXPECT_FLOAT_EQ(0.2f, c.Slot(Slot::application_getTotalFrameTime, {}, 1)[0].fNumber);
            // The last three (40, 60, 80 ms) without the smallest and largest.
            EXPECT_FLOAT_EQ(0.06f, c.Slot(Slot::application_getAverageFrameTime, {}, 1)[0].fNumber);
            c.Slot0(Slot::application_setMaxFrameTime, {ScriptNumber(0.05f)});
        });
    // 0.04 doubled is 0.08, cut to the new maximum of 0.05. The limit applies after the factor;
    // applied before, it would let 0.04 through and give 0.08.
    GameTestAccess::AccountFrameTime(*pGame, 0.04f);
    c.Run([&] { EXPECT_FLOAT_EQ(0.05f, c.Slot(Slot::application_getLastFrameTime, {}, 1)[0].fNumber); });
}

// Each frame sleeps up to the minimum frame time: it stays within the
// longest frame the clock counts, and a value that is no number is refused.
TEST_F(ApplicationBindings, MinFrameTimeStaysWithinOneSecond)
{
    // The rows share one game and depend on their order: a NaN is refused, so its row expects what
    // the row before stored, 1.0 after the infinity and 0.032 later. The infinities are clamped
    // like other numbers, to 1.0 and 0.0001.
    const struct
    {
        float fGiven, fStored;
    } aCases[] = {
        {0.5f, 0.5f},
        {2.0f, 1.0f},
        {1e9f, 1.0f},
        {INFINITY, 1.0f},
        {std::nanf(""), 1.0f},
        {0.032f, 0.032f},
        {std::nanf(""), 0.032f},
        {-INFINITY, 0.0001f},
    };
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            for (const auto& o : aCases)
            {
                c.Slot0(Slot::application_setMinFrameTime, {ScriptNumber(o.fGiven)});
                EXPECT_EQ(o.fStored, pGame->GetMinFrameTime()) << o.fGiven;
            }
        });
}

// One user exists at the start, so the new one gets ID 1 and index 1, and the count of 2 makes
// index 2 the first without a user.
TEST_F(ApplicationBindings, UsersAreMadeFoundAndTheCurrentOneStays)
{
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            const ScriptValue oCurrent = c.Slot(Slot::application_getCurrentUser, {}, 1)[0];
            ASSERT_EQ(pUser, pGame->GetAIStack()->GetTemporaryHandlePointer(oCurrent, AIStack::kHandleUser));
            const ScriptValue oNew = c.Slot(Slot::application_createUser, {}, 1)[0];
            GamePlayer* pNew =
                static_cast<GamePlayer*>(pGame->GetAIStack()->GetTemporaryHandlePointer(oNew, AIStack::kHandleUser));
            ASSERT_NE(nullptr, pNew);
            EXPECT_EQ(1u, pNew->GetID()) << "the number of users, when free";
            EXPECT_EQ(2.0f, c.Slot(Slot::application_getUserCount, {}, 1)[0].fNumber);
            EXPECT_EQ(pNew, pGame->GetAIStack()->GetTemporaryHandlePointer(
                                c.Slot(Slot::application_getUserAt, {ScriptNumber(1)}, 1)[0], AIStack::kHandleUser));
            EXPECT_TRUE(c.Slot(Slot::application_getUserAt, {ScriptNumber(2)}, 1)[0].IsNil());
            EXPECT_TRUE(c.Slot(Slot::application_getUser, {ScriptNumber(7)}, 1)[0].IsNil());

            // The current user is never destroyed; another goes, and its
            // handle stops resolving in the same call.
            c.Slot0(Slot::application_destroyUser, {oCurrent});
            EXPECT_EQ(pUser, pGame->GetDefaultPlayer());
            // A second handle to the same user, taken before it is destroyed. It shows that a
            // handle other than the one given to destroyUser stops resolving too.
            const ScriptValue oAgain = c.Slot(Slot::application_getUser, {ScriptNumber(1)}, 1)[0];
            c.Slot0(Slot::application_destroyUser, {oNew});
            EXPECT_EQ(nullptr, pGame->GetPlayer(1));
            EXPECT_EQ(1.0f, c.Slot(Slot::application_getUserCount, {}, 1)[0].fNumber);
            // 0 is the answer for a handle that resolves to nothing; the user itself had ID 1, so
            // a live handle would have given 1.
            EXPECT_EQ(0.0f, c.Slot(Slot::user_getID, {oAgain}, 1)[0].fNumber);
            EXPECT_FALSE(c.Slot(Slot::user_isLocal, {oAgain}, 1)[0].bBoolean);
        });
}

// Without an active camera of its own the user answers with the main one. The steps go through
// that fallback, an override, a refused override and the reset that brings the fallback back.
TEST_F(ApplicationBindings, ActiveCameraFallsBackToTheMainCamera)
{
    QelTest::ScriptCalls& c = *pCalls;
    Object* pMain = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    Object* pOther = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_TRUE(pMain && pOther);
    pMain->CreateAttributes(Object::kTypeCamera);
    pOther->CreateAttributes(Object::kTypeCamera);
    pUser->SetMainCamera(pMain);
    // Turns a returned handle into the object behind it, so results are compared as pointers. It
    // is used inside the call that made the handle.
    const auto Resolve = [&](const ScriptValue& v) {
        return pGame->GetAIStack()->GetTemporaryHandlePointer(v, AIStack::kHandleObject);
    };
    c.Run(
        [&]
        {
            EXPECT_EQ(pMain, Resolve(c.Slot(Slot::application_getCurrentUserActiveCamera, {}, 1)[0]));
            c.Slot0(Slot::application_setCurrentUserActiveCamera, {c.HandleTo(pOther)});
            EXPECT_EQ(pOther, Resolve(c.Slot(Slot::application_getCurrentUserActiveCamera, {}, 1)[0]));
            // An object without the camera part changes nothing.
            c.Slot0(Slot::application_setCurrentUserActiveCamera, {c.HandleTo(c.GetOwner())});
            EXPECT_EQ(pOther, pUser->GetActiveCamera());
            c.Slot0(Slot::application_resetCurrentUserActiveCamera, {});
            EXPECT_EQ(pMain, Resolve(c.Slot(Slot::application_getCurrentUserActiveCamera, {}, 1)[0]));
            EXPECT_EQ(pMain, Resolve(c.Slot(Slot::application_getCurrentUserMainCamera, {}, 1)[0]));
        });
    // The player's pointer to the main camera is cleared before the objects are destroyed, and the
    // reset above has already dropped pOther as the active one.
    pUser->SetMainCamera(nullptr);
    pGame->DestroyRuntimeObject(pMain->GetID(), false, true);
    pGame->DestroyRuntimeObject(pOther->GetID(), false, true);
}

} // namespace
