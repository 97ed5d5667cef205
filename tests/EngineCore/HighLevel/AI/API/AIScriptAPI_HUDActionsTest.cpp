// The hud bindings of actions and timers, called through their slots from a
// real AI call on the user's tree: the registers a call fills, calls of
// running, unknown and half-built actions, programs written at run time
// byte for byte, targets destroyed under a program, timers stepped with
// fixed frame times, and pause, resume and stop by tag.
#include "HUDBindingTestSupport.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTreeTestAccess.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"

#include <cstring>

using namespace Torvane::EngineCore;
using namespace QelTest;
using namespace QelTest::HUDBinding;

namespace
{

// The helpers act on the tree directly and read results back as plain values: a program as bytes,
// its targets as addresses, a register as text. The tests change things through the script slots
// and then compare those values, so a failed expectation prints both sides. Actions built here
// bypass the bindings and write nothing through the slots under test.
class HUDActionBindingTest : public HUDBindingTest
{
protected:
    // An action of the user's tree that waits that many seconds, by tag.
    HUDAction* Waiting(const char* pTag, float fSeconds)
    {
        HUDAction* p = pTree->CreateAction(pTag);
        EXPECT_NE(nullptr, p);
        // EXPECT_NE only records the failure and goes on, and ASSERT cannot be used in a function
        // that returns a value. The null is passed on, and callers have to check it themselves.
        if (!p) return nullptr;
        p->BeginCommand(HUDAction::kCommandWait);
        // The wait is written in milliseconds and the argument is pushed as raw 32 bits. The float
        // is therefore copied bit for bit; a cast to uint32 would convert the value instead. For
        // 10 seconds the bits are those of 10000.0f.
        uint32 iBits;
        const float fMilliseconds = fSeconds * 1000.0f;
        memcpy(&iBits, &fMilliseconds, 4);
        p->PushCommandArgument(HUDAction::kArgumentNumber, iBits);
        // The command has to be closed here: an action with an open command is refused when it is
        // called.
        p->EndCommand();
        return p;
    }
    // Returns a copy, so a program saved before a change can be compared with the same program
    // after it. An empty program gives an empty vector.
    std::vector<uint8> Bytes(const HUDAction* p) const
    {
        const CommandBuffer& o = p->GetProgram();
        return std::vector<uint8>(o.GetData(), o.GetData() + o.GetSize());
    }
    // The address literal of each command of a program whose commands start
    // with one, in order; booleans and texts may follow it.
    std::vector<const void*> Targets(const HUDAction* p) const
    {
        std::vector<const void*> aTargets;
        const std::vector<uint8> aBytes = Bytes(p);
        // Walks the program command by command: command byte, tag 10, address, further arguments,
        // end byte 255. The condition keeps the address read inside the buffer. With 8-byte
        // addresses, a command with one boolean takes 13 bytes: the walk goes from 0 to 10 past
        // the address, to 12 past the boolean, and to 13 past the end byte.
        for (size_t iAt = 0; iAt + 2 + sizeof(void*) <= aBytes.size();)
        {
            EXPECT_EQ(10, aBytes[iAt + 1]);
            const void* pNamed;
            // The address starts two bytes into the command, where it need not be aligned for a
            // pointer, so it is copied out rather than read in place.
            memcpy(&pNamed, &aBytes[iAt + 2], sizeof(pNamed));
            aTargets.push_back(pNamed);
            iAt += 2 + sizeof(void*);
            // Arguments are skipped by their own size and not by looking for 255, because a byte
            // inside a length or a text could have that value too.
            for (;;)
            {
                // A boolean: tag and byte; a text: tag, length and bytes.
                if (iAt + 2 <= aBytes.size() && aBytes[iAt] == 1)
                    iAt += 2;
                else if (iAt + 5 <= aBytes.size() && aBytes[iAt] == 9)
                {
                    // The stored length counts the closing zero, so "Menu" has length 5 and takes
                    // 10 bytes in all: the tag, four bytes of length and five of text.
                    uint32 iLength;
                    memcpy(&iLength, &aBytes[iAt + 1], 4);
                    iAt += 5 + iLength;
                }
                else
                    break;
            }
            // Stands in a 0 when the walk has reached the end of the bytes, so a program cut short
            // fails the expectation instead of being read past its end. An argument tag the loop
            // above does not know fails here as well.
            EXPECT_EQ(255, iAt < aBytes.size() ? aBytes[iAt] : 0);
            iAt++;
        }
        return aTargets;
    }
    // Gives a register as text so that registers of different kinds fit in one list. A number
    // loses its fraction, so the cases use whole numbers. A string also shows its stored size:
    // "abc" gives "abc"/4, the closing zero included.
    static std::string Register(const HUDAction* p, uint32 i)
    {
        const HUDAction::Register& r = p->GetRegister(i);
        switch (r.iKind)
        {
        case HUDAction::kArgumentNumber:
            return std::to_string((int)r.GetNumber());
        case HUDAction::kArgumentString:
            return "\"" + std::string(r.GetString()) + "\"/" + std::to_string(r.oValue.GetSize());
        case HUDAction::kArgumentBoolean:
            return r.GetBoolean() ? "true" : "false";
        default:
            return "empty";
        }
    }
};

// Each case calls the same action, reads its registers and stops it again. No frame is run in
// between, so the registers are seen just as the call left them.
TEST_F(HUDActionBindingTest, ACallFillsOneRegisterPerValueInOrder)
{
    HUDAction* pAction = Waiting("menu.show", 10.0f);
    ASSERT_NE(nullptr, pAction);
    // Each row holds the values passed after the tag, the registers expected from them, the number
    // of unsupported values, and whether the warning about dropped values is due.
    const struct
    {
        const char* pWhat;
        std::vector<ScriptValue> aValues;
        std::vector<std::string> aRegisters;
        int iUnsupported;
        bool bDropped;
    } aCases[] = {
        {"number, text, boolean", {N(3), T("abc"), B(true)}, {"3", "\"abc\"/4", "true"}, 0, false},
        {"a nil takes no register", {N(3), Nil(), T("abc"), B(false)}, {"3", "\"abc\"/4", "false"}, 1, false},
        {"a handle takes none either", {Nil(), Nil(), N(7)}, {"7"}, 2, false},
        {"nothing", {}, {}, 0, false},
        {"eight fill every register",
         {N(1), N(2), N(3), N(4), N(5), N(6), N(7), N(8)},
         {"1", "2", "3", "4", "5", "6", "7", "8"},
         0,
         false},
        {"the ninth and after are dropped",
         {N(1), N(2), N(3), N(4), N(5), N(6), N(7), N(8), N(9), T("x")},
         {"1", "2", "3", "4", "5", "6", "7", "8"},
         0,
         true},
    };
    Run(
        [&]
        {
            // The previous case's registers are emptied by the next call.
            Call1(Slot::hud_callAction,
                  {User(), T("menu.show"), T("old"), T("old"), T("old"), T("old"), T("old")});
            // A call of a running action is refused, so the action is stopped before the first
            // case calls it again.
            Call0(Slot::hud_stopAction, {User(), T("menu.show")});
            for (const auto& c : aCases)
            {
                SCOPED_TRACE(c.pWhat);
                // The counts below are exact, so warnings of earlier cases must not be left in the
                // log.
                oLog.Clear();
                std::vector<ScriptValue> aIn = {User(), T("menu.show")};
                for (const ScriptValue& v : c.aValues) aIn.push_back(v);
                // The table has a nil where the handle belongs. Index 3 is the second value, after
                // the user, the tag and the first value, so this row passes nil, a handle and 7.
                // Both of the first two are counted as unsupported and 7 lands in register 1.
                if (c.pWhat == aCases[2].pWhat) aIn[3] = Handle(pAction);
                // Unsupported or surplus values only cause warnings. The action is started all the
                // same and the call answers true.
                EXPECT_EQ("true", Show(CallWith(Slot::hud_callAction, aIn, 1)[0]));
                std::vector<std::string> aRegisters;
                // Registers are numbered from 1, and the count is of registers filled, not of
                // values passed: 3, nil, "abc", false gives a count of 3.
                for (uint32 i = 1; i <= pAction->GetArgumentCount(); i++)
                    aRegisters.push_back(Register(pAction, i));
                EXPECT_EQ(c.aRegisters, aRegisters);
                // The first call left text in registers 1 to 5, so those are the ones that could
                // show something stale. A case with three values checks 4 and 5, the case with
                // none checks all five, and with eight registers filled the loop does not run.
                for (uint32 i = pAction->GetArgumentCount() + 1; i <= 5; i++)
                    EXPECT_EQ("empty", Register(pAction, i));
                EXPECT_EQ(c.iUnsupported, oLog.Count('W', "Unsupported argument type"));
                // The warning comes once a call, not once a value: the last case passes ten
                // values, loses two and still logs one line.
                EXPECT_EQ(
                    c.bDropped ? 1 : 0,
                    oLog.Count(
                        'W',
                        "hud.callAction : action 'menu.show' takes eight values, the others are dropped"));
                // Without this stop the next case would be refused as already running and would
                // read the registers of this one.
                Call0(Slot::hud_stopAction, {User(), T("menu.show")});
            }
        });
}

// Covers the reasons a call is turned down and that a refusal leaves a running action as it was.
// The half-built action is also offered as the initial action, which must not start it either.
TEST_F(HUDActionBindingTest, ACallOfARunningUnknownOrHalfBuiltActionIsRefused)
{
    HUDAction* pAction = Waiting("menu.show", 10.0f);
    ASSERT_NE(nullptr, pAction);
    Run(
        [&]
        {
            EXPECT_EQ("true", Show(Call1(Slot::hud_callAction, {User(), T("menu.show"), N(1)})));
            // Half a second of a ten-second wait leaves the action running, with an elapsed time
            // above zero that a restart would reset.
            pTree->RunOneFrame(0.5f);
            const float fElapsed = pAction->GetElapsed();
            EXPECT_GT(fElapsed, 0.0f);
            // The refused call passes 2 where the first passed 1, so register 1 shows whether the
            // refusal came before the registers were touched.
            EXPECT_EQ("false", Show(Call1(Slot::hud_callAction, {User(), T("menu.show"), N(2)})));
            EXPECT_TRUE(oLog.Has('W', "hud.callAction : action 'menu.show' already running"));
            // An exact comparison of floats holds here because no frame is run between the two
            // readings.
            EXPECT_EQ(fElapsed, pAction->GetElapsed()) << "not restarted";
            EXPECT_EQ("1", Register(pAction, 1)) << "the registers stay";

            EXPECT_EQ("false", Show(Call1(Slot::hud_callAction, {User(), T("menu.hide")})));
            EXPECT_TRUE(oLog.Has('W', "hud.callAction : action 'menu.hide' not found"));
            EXPECT_EQ("false", Show(Call1(Slot::hud_callAction, {Nil(), T("menu.hide")})))
                << "the default user's tree";

            // A command begun and never ended.
            const ScriptValue a = Call1(Slot::hud_newAction, {User(), T("built")});
            Call0(Slot::hud_beginActionCommand, {a, N(HUDAction::kCommandSetVisible)});
            EXPECT_EQ("false", Show(Call1(Slot::hud_callAction, {User(), T("built")})));
            EXPECT_TRUE(oLog.Has('W', "hud.callAction : action 'built' has a command that was never ended"));
            // Making the action the initial one is another way to start it, and the open command
            // has to hold that back too.
            Call0(Slot::hud_setInitialAction, {User(), a});
            EXPECT_FALSE(pTree->IsActionRunning(Action(a)));
            // Closing the command is all that was lacking. It has no arguments, and the call is
            // accepted nevertheless.
            Call0(Slot::hud_endActionCommand, {a});
            EXPECT_EQ("true", Show(Call1(Slot::hud_callAction, {User(), T("built")})));
        });
}

// Writes one command with every kind of argument the test knows, then two empty ones, and compares
// the whole program with bytes put together by hand. Running it afterwards shows that the written
// form is also one the tree can execute.
TEST_F(HUDActionBindingTest, AProgramWrittenAtRunTimeHasTheBytesOfItsArguments)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel, "panel");
            const ScriptValue a = Call1(Slot::hud_newAction, {User(), T("built")});
            ASSERT_EQ("handle", Show(a));
            HUDAction* p = Action(a);
            ASSERT_NE(nullptr, p);
            EXPECT_EQ("\"built\"", Show(Call1(Slot::hud_getActionTag, {a})));

            oLog.Clear();
            // No command is open yet, so the argument has nowhere to go: it is refused with a
            // message and the program stays empty.
            Call0(Slot::hud_pushActionCommandArgument, {a, N(1)});
            EXPECT_TRUE(oLog.Has('M', "HUD : Trying to push an argument into a locked action..."));
            EXPECT_EQ(0u, p->GetProgram().GetSize()) << "nothing before a command";

            // A command is stored in one byte, so only the low eight bits of the number count: 256
            // + n is written as n. The expected bytes start with the plain command.
            Call0(Slot::hud_beginActionCommand, {a, N(256 + HUDAction::kCommandSetVisible)});
            Call0(Slot::hud_pushActionCommandArgument, {a, c});
            Call0(Slot::hud_pushActionCommandArgument, {a, B(true)});
            Call0(Slot::hud_pushActionCommandArgument, {a, N(2.5f)});
            Call0(Slot::hud_pushActionCommandArgument, {a, T("ab")});
            // A nil is still written as an argument, an address literal of 0, so the arguments
            // after it keep their positions.
            Call0(Slot::hud_pushActionCommandArgument, {a, Nil()});
            // An action may name itself; its own address goes into its own program.
            Call0(Slot::hud_pushActionCommandArgument, {a, a});
            // A handle of a kind no command acts on passes no address.
            Call0(Slot::hud_pushActionCommandArgument,
                  {a, pCalls->HandleTo(AIStack::kHandleTable, Component(c))});
            // A runtime argument is written as tag 11 and the one-byte number of the source, not
            // as a value.
            Call0(Slot::hud_pushActionCommandRuntimeArgument, {a, N(HUDAction::kRuntimeRegister1)});
            Call0(Slot::hud_endActionCommand, {a});
            // A command begun while another is open closes that one.
            Call0(Slot::hud_beginActionCommand, {a, N(HUDAction::kCommandSetVisible)});
            // No end call stands between the two begins. The expected bytes still have a 255 after
            // the first command, so the second begin must write it.
            Call0(Slot::hud_beginActionCommand, {a, N(HUDAction::kCommandSetActive)});
            Call0(Slot::hud_endActionCommand, {a});

            // Expected bytes in the order of the pushes, each argument a tag followed by its data:
            // 10 address, 1 boolean, 8 number, 9 text, 11 runtime source, with 255 ending the
            // command. With 8-byte addresses the first command takes 55 bytes and the two empty
            // ones 2 each, 59 in all.
            std::vector<uint8> aWant = {HUDAction::kCommandSetVisible, 10};
            // Copies values as they lie in memory, so the expectation follows the pointer size and
            // byte order of the machine the test runs on.
            const auto Add = [&](const void* pBytes, size_t n)
            { aWant.insert(aWant.end(), (const uint8*)pBytes, (const uint8*)pBytes + n); };
            const HUDElement* pComponent = Component(c);
            Add(&pComponent, sizeof(pComponent));
            const float f = 2.5f;
            // Two letters and the closing zero.
            const uint32 iLength = 3;
            // Tag 1 with the value 1 for true, then tag 8, which opens the number added next.
            aWant.insert(aWant.end(), {1, 1, 8});
            Add(&f, 4);
            aWant.push_back(9);
            Add(&iLength, 4);
            // The text with its closing zero; the 10 after it already belongs to the nil, whose
            // zero address follows.
            aWant.insert(aWant.end(), {'a', 'b', 0, 10});
            const void* pNone = nullptr;
            Add(&pNone, sizeof(pNone));
            aWant.push_back(10);
            Add(&p, sizeof(p));
            aWant.push_back(10);
            Add(&pNone, sizeof(pNone));
            aWant.insert(aWant.end(), {11, HUDAction::kRuntimeRegister1, 255});
            aWant.insert(aWant.end(),
                         {HUDAction::kCommandSetVisible, 255, HUDAction::kCommandSetActive, 255});
            EXPECT_EQ(aWant, Bytes(p));

            // The program runs: the label shows.
            Call0(Slot::hud_setComponentVisible, {c, B(false)});
            // The label was hidden just before, so only the program can make it visible again.
            EXPECT_EQ("true", Show(Call1(Slot::hud_callAction, {User(), T("built")})));
            pTree->RunOneFrame(0.016f);
            EXPECT_TRUE(pComponent->IsVisible());
        });
}

// The program names a component, a timer and an action, and all three are destroyed while it still
// exists. New ones are made straight away, since they could be given the freed addresses, and
// running the program must leave them alone.
TEST_F(HUDActionBindingTest, AProgramForgetsTheComponentsActionsAndTimersThatGo)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel, "panel");
            const ScriptValue t = Call1(Slot::hud_newTimer, {User()});
            const ScriptValue other = Call1(Slot::hud_newAction, {User(), T("other")});
            const ScriptValue a = Call1(Slot::hud_newAction, {User(), T("built")});
            HUDAction* p = Action(a);
            ASSERT_NE(nullptr, p);
            const struct
            {
                uint8 iCommand;
                ScriptValue oTarget;
            } aCommands[] = {{HUDAction::kCommandSetVisible, c},
                             {HUDAction::kCommandStartTimer, t},
                             {HUDAction::kCommandCallAction, other}};
            // Every command gets its target first, as the walk below relies on. Setting visibility
            // and calling an action also take a boolean; starting a timer takes the target alone.
            for (const auto& o : aCommands)
            {
                Call0(Slot::hud_beginActionCommand, {a, N(o.iCommand)});
                Call0(Slot::hud_pushActionCommandArgument, {a, o.oTarget});
                if (o.iCommand == HUDAction::kCommandSetVisible)
                    Call0(Slot::hud_pushActionCommandArgument, {a, B(true)});
                if (o.iCommand == HUDAction::kCommandCallAction)
                    Call0(Slot::hud_pushActionCommandArgument, {a, B(false)});
                Call0(Slot::hud_endActionCommand, {a});
            }
            // Taken while all three targets still exist, as the size to compare with after they
            // are gone.
            const std::vector<uint8> aBefore = Bytes(p);

            Call0(Slot::hud_destroyComponent, {c});
            Call0(Slot::hud_destroyTimer, {t});
            Call0(Slot::hud_destroyAction, {other});
            // Whatever takes their places now is not what the program named.
            HUDElement* pNewComponent = pTree->CreateElement(HUDElement::kTypeLabel, "panel2");
            HUDTimer* pNewTimer = pTree->CreateTimer(nullptr);
            HUDAction* pNewAction = Waiting("other2", 10.0f);
            ASSERT_TRUE(pNewComponent && pNewTimer && pNewAction);
            // The program sets visibility to true, so a hidden label would give away a program
            // that still acted on an address it had kept.
            pNewComponent->SetVisible(false);

            const std::vector<uint8> aAfter = Bytes(p);
            // An address is cleared in place. The program keeps its length, so the commands after
            // it stay where they were.
            ASSERT_EQ(aBefore.size(), aAfter.size());
            // Each address literal (tag 10 after the command byte) is 0 now.
            size_t iAt = 0;
            // With 8-byte addresses the three commands take 13, 11 and 13 bytes, so the walk
            // starts at 0, 13 and 24 and ends at 37.
            for (int i = 0; i < 3; i++)
            {
                ASSERT_EQ(10, aAfter[iAt + 1]);
                const void* pNamed;
                memcpy(&pNamed, &aAfter[iAt + 2], sizeof(pNamed));
                EXPECT_EQ(nullptr, pNamed) << "command " << i;
                // After the address only booleans can follow in this program. They are skipped as
                // two bytes, so their value is not taken for a tag.
                iAt += 2 + sizeof(void*);
                while (aAfter[iAt] != 255) iAt += aAfter[iAt] == 1 ? 2 : 1;
                iAt++;
            }
            // The walk must end exactly at the last byte, which shows that the commands were read
            // at their right places.
            EXPECT_EQ(aAfter.size(), iAt);

            EXPECT_EQ("true", Show(Call1(Slot::hud_callAction, {User(), T("built")})));
            pTree->RunOneFrame(0.016f);
            EXPECT_FALSE(pNewComponent->IsVisible());
            EXPECT_FALSE(pNewTimer->IsRunning());
            EXPECT_FALSE(pTree->IsActionRunning(pNewAction));
            // Commands whose target is gone must not hold the program up: one short frame is
            // enough to finish all three.
            EXPECT_FALSE(pTree->IsActionRunning(p)) << "the program ran to its end";
        });
}

// Actions made and destroyed in great numbers: only the programs that name
// something are searched when one goes, and those still forget it.
TEST_F(HUDActionBindingTest, ManyActionsGoOneByOneAndOnlyTheProgramsNamingThemAreSearched)
{
    Run(
        [&]
        {
            // The tree may hold actions already, so later counts are taken relative to this one.
            const uint32 iActionsBefore = pTree->GetActionCount();
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel, "panel");
            const ScriptValue t = Call1(Slot::hud_newTimer, {User()});
            const uint32 n = 20000;
            std::vector<ScriptValue> aWaiting;
            for (uint32 i = 0; i < n; i++)
            {
                const ScriptValue a = Call1(Slot::hud_newAction, {User()});
                // A wait has only a number for an argument. These programs name nothing and must
                // not be among the searched ones, however many there are.
                Call0(Slot::hud_beginActionCommand, {a, N(HUDAction::kCommandWait)});
                Call0(Slot::hud_pushActionCommandArgument, {a, N(1000)});
                Call0(Slot::hud_endActionCommand, {a});
                aWaiting.push_back(a);
            }
            // A reference into the vector, later told apart from the others by its address. The
            // vector must not grow from here on, or the reference would dangle.
            const ScriptValue& kept = aWaiting[n / 2];
            HUDAction* pKept = Action(kept);
            ASSERT_NE(nullptr, pKept);
            const ScriptValue caller = Call1(Slot::hud_newAction, {User(), T("caller")});
            const ScriptValue stopper = Call1(Slot::hud_newAction, {User(), T("stopper")});
            HUDAction* pCaller = Action(caller);
            HUDAction* pStopper = Action(stopper);
            ASSERT_TRUE(pCaller && pStopper);
            // The caller names the first and the last of the waiting actions besides the component
            // and the timer, and the stopper names the one in the middle. Two programs thus lose
            // their targets at different times.
            const struct
            {
                ScriptValue oAction;
                uint8 iCommand;
                ScriptValue oTarget;
            } aCommands[] = {
                {caller, HUDAction::kCommandCallAction, aWaiting[0]},
                {caller, HUDAction::kCommandStopAction, aWaiting[n - 1]},
                {caller, HUDAction::kCommandSetVisible, c},
                {caller, HUDAction::kCommandStartTimer, t},
                {stopper, HUDAction::kCommandStopAction, kept},
            };
            for (const auto& o : aCommands)
            {
                Call0(Slot::hud_beginActionCommand, {o.oAction, N(o.iCommand)});
                Call0(Slot::hud_pushActionCommandArgument, {o.oAction, o.oTarget});
                // Stop and start take only a target; the other commands used here also get a
                // boolean.
                if (o.iCommand != HUDAction::kCommandStopAction &&
                    o.iCommand != HUDAction::kCommandStartTimer)
                    Call0(Slot::hud_pushActionCommandArgument, {o.oAction, B(false)});
                Call0(Slot::hud_endActionCommand, {o.oAction});
            }
            const HUDElement* pComponent = Component(c);
            const HUDTimer* pTimer = static_cast<const HUDTimer*>(Named(t, AIStack::kHandleHUDTimer));
            ASSERT_EQ(
                (std::vector<const void*>{Action(aWaiting[0]), Action(aWaiting[n - 1]), pComponent, pTimer}),
                Targets(pCaller));
            // A program counts once however many targets it names: the caller has four and the
            // stopper one, and the count is 2.
            EXPECT_EQ(2u, HUDTreeTestAccess::SearchedProgramCount(*pTree))
                << "only the two programs that name something";

            for (const ScriptValue& a : aWaiting)
            {
                // Compares addresses and not values, so exactly the one element that kept refers
                // to is spared.
                if (&a != &kept) Call0(Slot::hud_destroyAction, {a});
            }
            // The three left over are the kept action, the caller and the stopper.
            EXPECT_EQ(iActionsBefore + 3, pTree->GetActionCount());
            // A handle must stop resolving once its action is destroyed, even though the script
            // value holding it is still there.
            uint32 iStillResolved = 0;
            for (const ScriptValue& a : aWaiting) iStillResolved += Action(a) != nullptr;
            EXPECT_EQ(1u, iStillResolved) << "only the kept one";
            // Only the two destroyed actions are cleared. The component and the timer in the same
            // program still exist and keep their addresses.
            EXPECT_EQ((std::vector<const void*>{nullptr, nullptr, pComponent, pTimer}), Targets(pCaller));
            EXPECT_EQ((std::vector<const void*>{pKept}), Targets(pStopper));

            // The caller goes first: the stopper takes its place among the
            // searched programs, and still forgets the kept action.
            Call0(Slot::hud_destroyAction, {caller});
            EXPECT_EQ(1u, HUDTreeTestAccess::SearchedProgramCount(*pTree));
            Call0(Slot::hud_destroyAction, {kept});
            EXPECT_EQ((std::vector<const void*>{nullptr}), Targets(pStopper));
            Call0(Slot::hud_destroyComponent, {c});
            Call0(Slot::hud_destroyTimer, {t});

            // Whatever takes their places is not what the stopper named.
            std::vector<HUDAction*> aNew;
            for (int i = 0; i < 100; i++) aNew.push_back(Waiting(("new" + std::to_string(i)).c_str(), 10.0f));
            // All are set running before the stopper is called, so a stopper that had kept an old
            // address could end one of them and the count below would fall short.
            for (HUDAction* p : aNew) ASSERT_TRUE(pTree->CallAction(p));
            EXPECT_EQ("true", Show(Call1(Slot::hud_callAction, {User(), T("stopper")})));
            pTree->RunOneFrame(0.016f);
            // A wait of ten seconds outlasts the frame, so all 100 must still be running. A
            // stopper that had not finished would make it 101.
            EXPECT_EQ(100u, pTree->GetRunningActionCount())
                << "the new ones run on; the stopper ran to its end";
            pTree->StopAllActions(false);
            Call0(Slot::hud_destroyAction, {stopper});
            // With the last program that names something destroyed, no entry may be left behind in
            // the searched ones.
            EXPECT_EQ(0u, HUDTreeTestAccess::SearchedProgramCount(*pTree));
        });
}

// Objects and users belong to the game: their end reaches the programs of
// every tree all the same.
TEST_F(HUDActionBindingTest, AProgramForgetsTheObjectsAndUsersThatGo)
{
    ObjectFactory* pObjects = Kernel::GetInstance()->GetObjectFactory();
    Run(
        [&]
        {
            Object* pObject = pObjects->CreateObject(0u, 0);
            GamePlayer* pOther = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
            ASSERT_TRUE(pObject && pOther);
            // The number is read while the user exists, because the pointer must not be used once
            // the user is destroyed.
            const uint32 iOther = pOther->GetID();
            const ScriptValue a = Call1(Slot::hud_newAction, {User(), T("send")});
            HUDAction* p = Action(a);
            ASSERT_NE(nullptr, p);
            // The third command names the user that stays. It is the control: clearing has to
            // spare it while the two before it lose their targets.
            const struct
            {
                uint8 iCommand;
                ScriptValue oTarget;
            } aCommands[] = {
                {HUDAction::kCommandSendMessageToObject, pCalls->HandleTo(AIStack::kHandleObject, pObject)},
                {HUDAction::kCommandSendMessageToUser, User(pOther)},
                {HUDAction::kCommandSendMessageToUser, User()},
            };
            // Each command gets its target and then two texts, which Targets skips by their stored
            // length.
            for (const auto& o : aCommands)
            {
                Call0(Slot::hud_beginActionCommand, {a, N(o.iCommand)});
                Call0(Slot::hud_pushActionCommandArgument, {a, o.oTarget});
                Call0(Slot::hud_pushActionCommandArgument, {a, T("Menu")});
                Call0(Slot::hud_pushActionCommandArgument, {a, T("onShow")});
                Call0(Slot::hud_endActionCommand, {a});
            }
            EXPECT_EQ((std::vector<const void*>{pObject, pOther, pUser}), Targets(p));

            // Neither end goes through a hud slot, unlike the destroy calls for components,
            // actions and timers, and the program must still hear of both.
            pObject->Release();
            ASSERT_TRUE(pGame->DestroyPlayer(iOther));
            // Whatever takes their places now is not what the program named.
            Object* pNewObject = pObjects->CreateObject(0u, 0);
            ASSERT_NE(nullptr, pNewObject);
            // The first two addresses are cleared although the program belongs to another user's
            // tree, and the third stays.
            EXPECT_EQ((std::vector<const void*>{nullptr, nullptr, pUser}), Targets(p));

            // The program is run only after this, so the count that follows holds nothing from
            // writing it.
            oLog.Clear();
            EXPECT_EQ("true", Show(Call1(Slot::hud_callAction, {User(), T("send")})));
            pTree->RunOneFrame(0.016f);
            EXPECT_EQ(2, oLog.Count('W', "Could not send message to ai : \"Menu\""));
            pNewObject->Release();
        });
}

// A component, action or timer of another user's HUD is forgotten only by
// that HUD's programs when it goes: a program of this user's HUD would keep
// its address for whatever this HUD makes there next. It passes no address.
TEST_F(HUDActionBindingTest, AProgramTakesNoComponentActionOrTimerOfAnotherUsersHUD)
{
    Run(
        [&]
        {
            GamePlayer* pOther = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
            ASSERT_NE(nullptr, pOther);
            // A tree is made only if the new user has none yet, since the objects below need one
            // to live in.
            if (!pOther->GetHUDTree())
            {
                ASSERT_TRUE(pOther->CreateHUDTree());
            }
            const uint32 iOther = pOther->GetID();
            const ScriptValue a = Call1(Slot::hud_newAction, {User(), T("built")});
            HUDAction* p = Action(a);
            ASSERT_NE(nullptr, p);
            // Each kind comes as a pair, one object from this user's HUD and one from the other's,
            // written with the same command so that only the owner differs.
            const struct
            {
                const char* pKind;
                uint8 iCommand;
                ScriptValue oOwn;
                ScriptValue oOthers;
            } aCases[] = {
                {"component", HUDAction::kCommandSetVisible, NewComponent(HUDElement::kTypeLabel, "mine"),
                 Call1(Slot::hud_newComponent, {User(pOther), N((float)HUDElement::kTypeLabel), T("theirs")})},
                {"action", HUDAction::kCommandStopAction, Call1(Slot::hud_newAction, {User(), T("mine")}),
                 Call1(Slot::hud_newAction, {User(pOther), T("theirs")})},
                {"timer", HUDAction::kCommandStartTimer, Call1(Slot::hud_newTimer, {User()}),
                 Call1(Slot::hud_newTimer, {User(pOther)})},
            };
            for (const auto& c : aCases)
            {
                SCOPED_TRACE(c.pKind);
                ASSERT_EQ("handle", Show(c.oOwn));
                ASSERT_EQ("handle", Show(c.oOthers));
                // The own object goes first and shows that the address is written normally, so the
                // 0 for the other one is due to its owner and not to its kind.
                for (bool bOwn : {true, false})
                {
                    // Empties the program so that the command under test starts at byte 0 and is
                    // the only one in it.
                    p->GetProgram().SetDataSize(0);
                    oLog.Clear();
                    Call0(Slot::hud_beginActionCommand, {a, N(c.iCommand)});
                    Call0(Slot::hud_pushActionCommandArgument, {a, bOwn ? c.oOwn : c.oOthers});
                    Call0(Slot::hud_endActionCommand, {a});
                    const std::vector<uint8> aBytes = Bytes(p);
                    // Command, tag, address and end byte: 11 bytes with 8-byte addresses. The size
                    // is the same for a refused handle, since the argument is still written, with
                    // 0 as its address.
                    ASSERT_EQ(3 + sizeof(void*), aBytes.size());
                    EXPECT_EQ(10, aBytes[1]);
                    const void* pNamed;
                    memcpy(&pNamed, &aBytes[2], sizeof(pNamed));
                    const char* pWarning =
                        "hud.pushActionCommandArgument : the handle names a HUD object of another user";
                    if (bOwn)
                    {
                        EXPECT_NE(nullptr, pNamed) << "this HUD's own";
                    }
                    else
                    {
                        EXPECT_EQ(nullptr, pNamed) << "another user's";
                    }
                    // The other user's handle is reported once, and the own one must not raise the
                    // warning.
                    EXPECT_EQ(bOwn ? 0 : 1, oLog.Count('W', pWarning));
                }
            }
            p->GetProgram().SetDataSize(0);
            ASSERT_TRUE(pGame->DestroyPlayer(iOther));
        });
}

TEST_F(HUDActionBindingTest, ATimerTicksOnceAPeriodOfFixedFrameTimes)
{
    // The wait is far longer than all the frames of this test together, so an action called by a
    // tick cannot end by itself before it is looked at.
    HUDAction* pAction = Waiting("tick", 1000.0f);
    ASSERT_NE(nullptr, pAction);
    Run(
        [&]
        {
            const ScriptValue t = Call1(Slot::hud_newTimer, {User()});
            ASSERT_EQ("handle", Show(t));
            Call0(Slot::hud_setTimerOnTickAction, {t, Handle(pAction)});
            // The nil must not take the action away again: the counts below still expect the ticks
            // to call it.
            Call0(Slot::hud_setTimerOnTickAction, {t, Nil()});
            // Ticks in one second of frames of 1/16 s: the action is called
            // at a tick and stopped after each frame.
            const auto Ticks = [&]
            {
                int n = 0;
                // 16 frames of 0.0625 s make one second. A sixteenth is exact in binary, so the
                // sums carry no rounding error and the counts cannot be off by a tick.
                for (int i = 0; i < 16; i++)
                {
                    pTree->RunOneFrame(0.0625f);
                    // compare gives 0 for equal texts, so the count goes up when the action is
                    // running after the frame.
                    if (!Show(Call1(Slot::hud_isActionRunning, {User(), T("tick")})).compare("true")) n++;
                    // Without the stop, one tick would leave the action running and every later
                    // frame would count as a tick.
                    Call0(Slot::hud_stopAction, {User(), T("tick")});
                }
                return n;
            };
            EXPECT_EQ(0, Ticks()) << "a new timer is stopped";
            Call0(Slot::hud_startTimer, {t});
            // The tick falls in the 16th frame, when the elapsed time has just reached the period,
            // so reaching it is enough.
            EXPECT_EQ(1, Ticks()) << "a period of 1 s";
            Call0(Slot::hud_setTimerTickTime, {t, N(0.25f)});
            // A period of 0.25 s is four frames, which gives 16 / 4 = 4 ticks in the second.
            EXPECT_EQ(4, Ticks());
            // A start while running begins a new period.
            pTree->RunOneFrame(0.0625f);
            // One frame has been run since the last count, so there is time on the timer for the
            // new start to clear.
            Call0(Slot::hud_startTimer, {t});
            EXPECT_EQ(0.0f, static_cast<HUDTimer*>(Named(t, AIStack::kHandleHUDTimer))->fElapsed);
            Call0(Slot::hud_stopTimer, {t});
            EXPECT_EQ(0, Ticks());

            EXPECT_EQ("1", Show(Call1(Slot::hud_getTimerCount, {User()})));
            EXPECT_EQ("handle", Show(Call1(Slot::hud_getTimerAt, {User(), N(0)})));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getTimerAt, {User(), N(1)})));
            Call0(Slot::hud_destroyAction, {Handle(pAction)});
            // The timer outlives its action and must drop the pointer, or its next tick would call
            // an action that is gone.
            EXPECT_EQ(nullptr, static_cast<HUDTimer*>(Named(t, AIStack::kHandleHUDTimer))->pAction)
                << "the destroyed action leaves the timer";
            Call0(Slot::hud_destroyTimer, {t});
            EXPECT_EQ("0", Show(Call1(Slot::hud_getTimerCount, {User()})));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getTimerAt, {User(), N(0)})));
        });
}

// Follows one action through its states by tag, with both queries read together after each step,
// so a change that affects the wrong one of the two shows as well.
TEST_F(HUDActionBindingTest, PauseResumeAndStopByTag)
{
    HUDAction* pAction = Waiting("menu.fade", 10.0f);
    ASSERT_NE(nullptr, pAction);
    Run(
        [&]
        {
            // The user is a parameter and the tag is fixed; the answer comes back as text.
            const auto Query = [&](uint32 iSlot, ScriptValue oUser) {
                return Show(Call1(iSlot, {oUser, T("menu.fade")}));
            };
            // Reads as running/paused: "true/true" is a paused action, which still counts as
            // running.
            const auto State = [&] {
                return Query(Slot::hud_isActionRunning, User()) + "/" +
                       Query(Slot::hud_isActionPaused, User());
            };
            EXPECT_EQ("false/false", State());
            Call0(Slot::hud_pauseAction, {User(), T("menu.fade")});
            EXPECT_EQ("false/false", State()) << "an idle action is not paused";
            EXPECT_EQ("true", Show(Call1(Slot::hud_callAction, {User(), T("menu.fade")})));
            EXPECT_EQ("true/false", State()) << "runs unpaused";
            Call0(Slot::hud_pauseAction, {User(), T("menu.fade")});
            EXPECT_EQ("true/true", State());
            pTree->RunOneFrame(1.0f);
            // No frame has run since the call, so the elapsed time is still exactly 0 if the pause
            // held through the whole second.
            EXPECT_EQ(0.0f, pAction->GetElapsed()) << "a paused action does nothing";
            Call0(Slot::hud_resumeAction, {Nil(), T("menu.fade")});
            EXPECT_EQ("true/false", State()) << "the default user's tree";
            Call0(Slot::hud_pauseAllActions, {User()});
            EXPECT_EQ("true/true", State());
            Call0(Slot::hud_resumeAllActions, {User()});
            EXPECT_EQ("true/false", State());
            Call0(Slot::hud_stopAction, {User(), T("menu.fade")});
            EXPECT_EQ("false/false", State());

            // Paused, then stopped: no longer paused.
            EXPECT_EQ("true", Show(Call1(Slot::hud_callAction, {User(), T("menu.fade")})));
            Call0(Slot::hud_pauseAction, {User(), T("menu.fade")});
            // Stopped on the tree itself this time, so clearing the pause must be part of stopping
            // and not of the script binding.
            pTree->StopAction(pAction, false);
            EXPECT_EQ("false/false", State());

            EXPECT_EQ("true", Show(Call1(Slot::hud_callAction, {User(), T("menu.fade")})));
            Call0(Slot::hud_stopAllActions, {User()});
            EXPECT_EQ("false/false", State());

            // Unknown tags warn and answer false; for a user that is not
            // local the two queries write no result (the caller sees nil).
            oLog.Clear();
            EXPECT_EQ("false", Show(Call1(Slot::hud_isActionPaused, {User(), T("nope")})));
            EXPECT_TRUE(oLog.Has('W', "hud.isActionPaused : action 'nope' not found"));
            Call0(Slot::hud_resumeAction, {User(), T("nope")});
            EXPECT_TRUE(oLog.Has('W', "hud.resumeAction : action 'nope' not found"));
            EXPECT_EQ("true", Show(Call1(Slot::hud_callAction, {User(), T("menu.fade")})));
            // From here on the slots are called for a user that is not local; the flag is set back
            // at the end of the test.
            pUser->SetLocal(false);
            for (uint32 iSlot : {Slot::hud_isActionRunning, Slot::hud_isActionPaused})
            {
                const ScriptValue r = pCalls->Slot(iSlot, {User(), T("menu.fade")}, 1, 0)[0];
                // The result starts out as a marker number. Finding it unchanged tells a slot that
                // wrote nothing from one that wrote nil or false.
                EXPECT_TRUE(r.iType == QelX::AIVariable::kTypeNumber && r.fNumber == kUnwrittenResult)
                    << "slot " << iSlot << " wrote " << Show(r);
            }
            // Calling an action differs from the two queries here: it does write a result, and
            // that is false.
            EXPECT_EQ("false", Show(Call1(Slot::hud_callAction, {User(), T("menu.fade")})));
            pUser->SetLocal(true);
        });
}

TEST_F(HUDActionBindingTest, ActionsByTagAndIndex)
{
    Run(
        [&]
        {
            NewGameHUD();
            const uint32 n = pTree->GetActionCount();
            // With no actions the loop below would check nothing and still pass.
            ASSERT_GT(n, 0u);
            EXPECT_EQ(std::to_string(n), Show(Call1(Slot::hud_getActionCount, {User()})));
            // A nil user counts nothing here, whereas the lookup by tag below accepts nil and
            // finds the action.
            EXPECT_EQ("0", Show(Call1(Slot::hud_getActionCount, {Nil()}))) << "only the user given";
            for (uint32 i = 0; i < n; i++)
            {
                const ScriptValue a = Call1(Slot::hud_getActionAt, {User(), N((float)i)});
                EXPECT_EQ(pTree->GetActionAt(i), Action(a));
            }
            // Indices run from 0 to n - 1, so n is the first one outside.
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getActionAt, {User(), N((float)n)})));
            const ScriptValue go = Call1(Slot::hud_getAction, {Nil(), T("Game.ReadySteadGoGo")});
            EXPECT_EQ(pTree->GetActionFromTag("Game.ReadySteadGoGo"), Action(go));
            EXPECT_EQ("\"Game.ReadySteadGoGo\"", Show(Call1(Slot::hud_getActionTag, {go})));
            // The whole tag has to match; the part after the dot finds nothing.
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getAction, {User(), T("ReadySteadGoGo")})));

            // The tag counts only as the one argument after the user.
            const ScriptValue untagged = Call1(Slot::hud_newAction, {User()});
            // The number after the tag makes two arguments after the user, so the action is
            // created but gets no tag, and "x" stays free for the call further down.
            const ScriptValue ignored = Call1(Slot::hud_newAction, {User(), T("x"), N(1)});
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getActionTag, {untagged})));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getActionTag, {ignored})));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getAction, {User(), T("x")})));
            EXPECT_EQ("handle", Show(Call1(Slot::hud_newAction, {User(), T("x")})));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_newAction, {User(), T("x")}))) << "the tag is taken";
            // The three added are the untagged one, the one whose tag was ignored and "x". The
            // refused second "x" must not leave an action behind.
            EXPECT_EQ(std::to_string(n + 3), Show(Call1(Slot::hud_getActionCount, {User()})));

            Call0(Slot::hud_destroyAction, {go});
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getActionTag, {go}))) << "the handle stops resolving";
            EXPECT_EQ(nullptr, pTree->GetActionFromTag("Game.ReadySteadGoGo"));
            // Values that are not a handle to an action, including a handle of another kind, give
            // nil.
            for (const ScriptValue& v : {Nil(), N(1), T("Game.ReadySteadGoGo"), User()})
                EXPECT_EQ("nil", Show(Call1(Slot::hud_getActionTag, {v})));
        });
}

} // namespace
