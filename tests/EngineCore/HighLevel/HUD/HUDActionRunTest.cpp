// The HUD action interpreter on a tree of its own: timed commands and their
// curves, waits, calls and their registers, loops, the tree's frame order,
// instant commands on components, and programs cut short.
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/HUD/HUDTimer.h"

#include <cmath>

using namespace Torvane::EngineCore;
using QelTest::Program;

namespace
{

class HUDActionRunTest : public QelTest::HUDTreeFixture
{
protected:
    // Checks with EXPECT_NE because ASSERT_NE returns without a value and cannot be used in a
    // function that returns one. Without a tag the action is created untagged.
    HUDAction* NewAction(const char* pTag = nullptr)
    {
        HUDAction* p = pTree->CreateAction(pTag);
        EXPECT_NE(nullptr, p);
        return p;
    }
};

} // namespace

TEST_F(HUDActionRunTest, OpacityStepsAlongTheCurveAndCompletesInTheFrameAfter)
{
    HUDElement* E = Make(HUDElement::kTypeLabel);
    E->SetOpacity(255);
    HUDAction* A = NewAction();
    // Operands after the component: target 0, curve 1, duration 1000 ms. The command behind it
    // hides the component and so marks the moment the program moves on.
    Program(A).Command(12).Pointer(E).Number(0).Number(1).Number(1000).End();
    Program(A).Command(4).Pointer(E).Boolean(false).End();
    ASSERT_TRUE(pTree->CallAction(A));

    // At 250 ms a frame, what is left of 255 is 191.25, 127.5, 63.75 and 0; the fractions are
    // dropped.
    const int aExpected[] = {191, 127, 63, 0};
    for (int iExpected : aExpected)
    {
        pTree->RunOneFrame(0.25f);
        EXPECT_EQ(iExpected, E->iOpacity);
        EXPECT_TRUE(E->IsVisible()) << "the next command waits";
        EXPECT_TRUE(A->IsRunning());
    }
    // The fourth frame reached the target but left the command open. This fifth one finds the time
    // used up, closes it and runs the rest of the program.
    pTree->RunOneFrame(0.25f);
    EXPECT_EQ(0, E->iOpacity);
    EXPECT_FALSE(E->IsVisible()) << "the next command runs in the frame the interpolation completes";
    EXPECT_FALSE(A->IsRunning());
    EXPECT_EQ(0.0f, A->GetElapsed());
}

TEST_F(HUDActionRunTest, AComponentDestroyedMidwayIsNeverTouchedAgain)
{
    // The action has found its component valid frame after frame; once the
    // component is gone (its memory freed: AddressSanitizer), the command
    // ends without it and the action goes on to the next.
    HUDElement* E = Make(HUDElement::kTypeLabel);
    // A second component, so that the following command still has a living one to act on.
    HUDElement* F = Make(HUDElement::kTypeLabel);
    HUDAction* A = NewAction();
    Program(A).Command(10).Pointer(E).Number(100).Number(100).Number(1).Number(1000).End();
    Program(A).Command(4).Pointer(F).Boolean(false).End();
    ASSERT_TRUE(pTree->CallAction(A));
    // Two frames cover 500 of the 1000 ms, which leaves the move half done when its component is
    // destroyed.
    pTree->RunOneFrame(0.25f);
    pTree->RunOneFrame(0.25f);
    ASSERT_TRUE(A->IsRunning());
    ASSERT_TRUE(F->IsVisible());

    // The program still contains the address of E; the next frame has to notice that it no longer
    // names a component.
    pTree->DestroyElement(E);
    pTree->RunOneFrame(0.25f);
    EXPECT_FALSE(A->IsRunning());
    EXPECT_FALSE(F->IsVisible()) << "the next command ran in the same frame";
}

TEST_F(HUDActionRunTest, CurvesHoldSnapOrOvershoot)
{
    HUDElement* E = Make(HUDElement::kTypeLabel);
    HUDAction* A = NewAction();
    // From the left edge (x -1) to the right (x 1) over one second.
    const struct
    {
        uint8_t iCurve;
        bool bHolds;
        bool bOvershoots;
    } aCases[] = {
        {0, true, false}, {14, true, false}, {255, true, false}, {1, false, false}, {9, false, true}};
    for (const auto& c : aCases)
    {
        A->GetProgram().Empty();
        Program(A).Command(10).Pointer(E).Number(100).Number(50).Number(c.iCurve).Number(1000).End();
        // Back to the left edge for each curve. Positions are given in percent and stored as
        // percent / 50 - 1, so the target 100, 50 is x 1, y 0.
        E->vPosition = Vector2(-1.0f, 0.0f);
        ASSERT_TRUE(pTree->CallAction(A));
        float fMost = -1.0f;
        int iFrames = 0;
        // The limit of 100 frames turns an action that does not end into a failed check instead of
        // a hang.
        while (A->IsRunning() && iFrames < 100)
        {
            pTree->RunOneFrame(0.25f);
            iFrames++;
            // Still true after the fourth frame, when the whole second has passed: a holding curve
            // jumps to the target in the fifth, the one that ends the action.
            if (A->IsRunning() && c.bHolds)
            {
                EXPECT_EQ(-1.0f, E->vPosition.x) << (int)c.iCurve;
            }
            // The farthest x seen in any frame. An overshoot shows here and not in the final
            // position, which is the target for all the curves.
            fMost = std::max(fMost, E->vPosition.x);
        }
        EXPECT_EQ(5, iFrames) << (int)c.iCurve << ": four steps, then the frame that completes";
        EXPECT_EQ(1.0f, E->vPosition.x) << (int)c.iCurve << ": it ends on the target";
        EXPECT_EQ(0.0f, E->vPosition.y) << (int)c.iCurve;
        if (c.bOvershoots)
            EXPECT_GT(fMost, 1.01f) << (int)c.iCurve;
        else
            EXPECT_EQ(1.0f, fMost) << (int)c.iCurve;
    }

    // The steps add up to the curve exactly: x squared at a quarter, a half.
    float fCovered = 0.0f;
    float t = 0.0f;
    const float aAt[] = {0.25f, 0.5f, 1.0f};
    for (float t1 : aAt)
    {
        // The factor is the share of the remaining distance, not of the whole. For curve 2 the
        // first step is 0.0625. The second is 0.1875 of the remaining 0.9375, a factor of 0.2,
        // which brings the sum to 0.25. The last factor is 1 and covers the rest.
        fCovered += (1.0f - fCovered) * HUDAction::ComputeDeltaFactor(2, t, t1, 1.0f);
        EXPECT_NEAR(t1 * t1, fCovered, 1e-6f);
        t = t1;
    }
    EXPECT_EQ(0.0f, HUDAction::ComputeDeltaFactor(1, 0.0f, 0.5f, 0.0f)) << "no duration: no step";
}

TEST_F(HUDActionRunTest, APropertyAtItsTargetCompletesAtOnce)
{
    HUDElement* E = Make(HUDElement::kTypeLabel);
    E->vPosition = Vector2(0.0f, 0.0f);
    HUDAction* A = NewAction();
    // 50 percent on both axes is 0, 0, where the component already stands, so the 1000 ms must not
    // be waited for.
    Program(A).Command(10).Pointer(E).Number(50).Number(50).Number(1).Number(1000).End();
    Program(A).Command(9).Pointer(E).Number(7).End();
    ASSERT_TRUE(pTree->CallAction(A));
    // One frame of 10 ms has to be enough for both commands.
    pTree->RunOneFrame(0.01f);
    EXPECT_EQ(7, E->iOpacity);
    EXPECT_FALSE(A->IsRunning());
}

TEST_F(HUDActionRunTest, EveryTimedPropertyReachesItsTarget)
{
    HUDElement* E = Make(HUDElement::kTypeProgress);
    // Starts with all four channels at 0, so that each has to move to reach the target colour.
    E->cBackgroundColor = GFXColor::FromBytes(0, 0, 0, 0);
    HUDAction* A = NewAction();
    // Its result, 0.4 by 0.8, is replaced by the next two commands: 45 sets the width to 60
    // percent, stored as 1.2, and 46 the height to 10 percent, stored as 0.2.
    Program(A).Command(11).Pointer(E).Number(20).Number(40).Number(1).Number(100).End();
    Program(A).Command(45).Pointer(E).Number(60).Number(2).Number(100).End();
    Program(A).Command(46).Pointer(E).Number(10).Number(2).Number(100).End();
    Program(A).Command(22).Pointer(E).Number(200).Number(3).Number(100).End();
    Program(A).Command(59).Pointer(E).Number(-450).Number(1).Number(100).End();
    Program(A)
        .Command(31)
        .Pointer(E)
        .Number(255)
        .Number(128)
        .Number(1)
        .Number(64)
        .Number(1)
        .Number(100)
        .End();
    Program(A).Command(32).Pointer(E).Number(1).Number(2).Number(3).Number(4).Number(1).Number(100).End();
    Program(A).Command(33).Pointer(E).Number(9).Number(8).Number(7).Number(6).Number(1).Number(100).End();
    ASSERT_TRUE(pTree->CallAction(A));
    // Eight commands of 100 ms run one after another. The 200 frames of 30 ms allow 6 seconds, far
    // more than they need, and stop the loop if the program hangs.
    for (int i = 0; i < 200 && A->IsRunning(); i++) pTree->RunOneFrame(0.03f);
    EXPECT_FALSE(A->IsRunning());
    EXPECT_FLOAT_EQ(1.2f, E->vSize.x);
    EXPECT_FLOAT_EQ(0.2f, E->vSize.y);
    EXPECT_EQ(200, E->iProgressValue);
    // -450 degrees is one full turn and 90 degrees backwards; the remainder is about -1.571
    // radians, not the equivalent positive 270 degrees.
    EXPECT_FLOAT_EQ(std::fmod(-450.0f * 0.017453292f, 6.2831855f), E->fRotation)
        << "negative angles stay negative";
    EXPECT_EQ(GFXColor::FromBytes(255, 128, 1, 64), E->cBackgroundColor);
    EXPECT_EQ(GFXColor::FromBytes(1, 2, 3, 4), E->cForegroundColor);
    EXPECT_EQ(GFXColor::FromBytes(9, 8, 7, 6), E->cBorderColor);
}

TEST_F(HUDActionRunTest, WaitsYieldUntilTheirTimeHasPassed)
{
    HUDElement* E = Make(HUDElement::kTypeLabel);
    // With frames of 50 ms, a wait of 100 ms takes two frames to pass and ends in the third. Zero,
    // a negative time and NaN all end in the first frame instead of blocking the action.
    const struct
    {
        float fMilliseconds;
        int iFrames;
    } aCases[] = {{0, 1}, {100, 3}, {-5, 1}, {NAN, 1}};
    for (const auto& c : aCases)
    {
        HUDAction* A = NewAction();
        Program(A).Command(13).Number(c.fMilliseconds).End();
        Program(A).Command(9).Pointer(E).Number(1).End();
        E->SetOpacity(255);
        ASSERT_TRUE(pTree->CallAction(A));
        int iFrames = 0;
        while (A->IsRunning() && iFrames < 10)
        {
            pTree->RunOneFrame(0.05f);
            iFrames++;
            // Ties the two together: the opacity stays at 255 while the action runs and is 1 in
            // the very frame it ends, so the command behind the wait runs without another frame's
            // delay.
            EXPECT_EQ(A->IsRunning() ? 255 : 1, E->iOpacity) << c.fMilliseconds;
        }
        EXPECT_EQ(c.iFrames, iFrames) << c.fMilliseconds;
        // The next case creates an action of its own, with an empty program and no time elapsed.
        pTree->DestroyAction(A);
    }
}

TEST_F(HUDActionRunTest, AWaitingCallResumesInTheFrameItsCalleeIsGone)
{
    HUDElement* E = Make(HUDElement::kTypeLabel);
    HUDAction* pCallee = NewAction("callee");
    // Three frames at 50 ms.
    Program(pCallee).Command(13).Number(100).End();
    HUDAction* pCaller = NewAction("caller");
    // The boolean after the callee asks the caller to wait for it; the number behind it is an
    // argument for the callee.
    Program(pCaller).Command(2).Pointer(pCallee).Boolean(true).Number(1).End();
    Program(pCaller).Command(9).Pointer(E).Number(9).End();
    ASSERT_TRUE(pTree->CallAction(pCaller));

    int iCalleeGone = 0, iCallerOn = 0;
    // The callee starts in frame 1, behind its caller, and its 100 ms wait ends in frame 3. The
    // caller has had its turn by then and still saw the callee running, so it goes on in frame 4.
    for (int iFrame = 1; iFrame <= 6; iFrame++)
    {
        pTree->RunOneFrame(0.05f);
        if (!iCalleeGone && !pCallee->IsRunning()) iCalleeGone = iFrame;
        if (!iCallerOn && E->iOpacity == 9) iCallerOn = iFrame;
    }
    EXPECT_EQ(3, iCalleeGone);
    EXPECT_EQ(4, iCallerOn) << "the caller goes on in the first frame that finds its callee gone";
    EXPECT_FALSE(pCaller->IsRunning());

    // Without waiting, the caller goes on at once.
    pCaller->GetProgram().Empty();
    Program(pCaller).Command(2).Pointer(pCallee).Boolean(false).End();
    Program(pCaller).Command(9).Pointer(E).Number(3).End();
    ASSERT_TRUE(pTree->CallAction(pCaller));
    // One frame is enough for the caller to start the callee and set the opacity, while the callee
    // is still in its wait.
    pTree->RunOneFrame(0.05f);
    EXPECT_EQ(3, E->iOpacity);
    EXPECT_TRUE(pCallee->IsRunning());
}

TEST_F(HUDActionRunTest, CallArgumentsReplaceTheCalleesRegisters)
{
    HUDAction* pCallee = NewAction();
    // A wait of one second keeps the callee running through the following frames, so that the
    // second call meets it in mid-run.
    Program(pCallee).Command(13).Number(1000).End();
    HUDAction* pCaller = NewAction();
    Program(pCaller).Command(2).Pointer(pCallee).Boolean(false).Number(3).Text("x").Boolean(true).End();
    ASSERT_TRUE(pTree->CallAction(pCaller));
    pTree->RunOneFrame(0.01f);
    // Arguments go into registers counted from 1 and keep the kind they were written with.
    ASSERT_EQ(3, pCallee->GetArgumentCount());
    EXPECT_EQ(HUDAction::kArgumentNumber, pCallee->GetRegister(1).iKind);
    EXPECT_EQ(3.0f, pCallee->GetRegister(1).GetNumber());
    EXPECT_EQ(HUDAction::kArgumentString, pCallee->GetRegister(2).iKind);
    EXPECT_STREQ("x", pCallee->GetRegister(2).GetString());
    EXPECT_EQ(HUDAction::kArgumentBoolean, pCallee->GetRegister(3).iKind);
    EXPECT_TRUE(pCallee->GetRegister(3).GetBoolean());

    // A later call with one argument empties 2 and 3, also while the callee
    // runs (which goes on where it was).
    pCaller->GetProgram().Empty();
    Program(pCaller).Command(2).Pointer(pCallee).Boolean(false).Text("y").End();
    ASSERT_TRUE(pTree->CallAction(pCaller));
    pTree->RunOneFrame(0.01f);
    EXPECT_EQ(1, pCallee->GetArgumentCount());
    EXPECT_STREQ("y", pCallee->GetRegister(1).GetString());
    EXPECT_EQ(HUDAction::kArgumentNone, pCallee->GetRegister(2).iKind);
    EXPECT_EQ(HUDAction::kArgumentNone, pCallee->GetRegister(3).iKind);
    // Two frames of 10 ms have passed since the callee started; the second call replaced its
    // registers and left its time alone.
    EXPECT_NEAR(0.02f, pCallee->GetElapsed(), 1e-6f) << "not rewound";

    // Ten arguments: eight are kept. A pointer literal and an empty register
    // carry nothing and are skipped.
    pCaller->GetProgram().Empty();
    Program o(pCaller);
    // The two operands that carry nothing come first, so the number 0 lands in register 1 and 7 in
    // register 8; 8 and 9 find no room.
    o.Command(2).Pointer(pCallee).Boolean(false).Pointer(pCaller).Runtime(16);
    for (int i = 0; i < 10; i++) o.Number((float)i);
    o.End();
    // A further command behind the long call. The program can only end properly if the dropped
    // arguments were read past as well.
    Program(pCaller).Command(5).Pointer(nullptr).Boolean(true).End();
    ASSERT_TRUE(pTree->CallAction(pCaller));
    pTree->RunOneFrame(0.01f);
    EXPECT_EQ(8, pCallee->GetArgumentCount());
    EXPECT_EQ(7.0f, pCallee->GetRegister(8).GetNumber());
    EXPECT_FALSE(pCaller->IsRunning()) << "the program went on past the long call";
}

TEST_F(HUDActionRunTest, RestartLoopsUntilTheActionIsStopped)
{
    HUDElement* E = Make(HUDElement::kTypeLabel);
    HUDAction* A = NewAction();
    // Command 66 turns the component by one degree, which makes the rotation a counter of the
    // passes through the program.
    Program(A).Command(66).Pointer(E).Number(1).End();
    Program(A).Command(67).End();
    ASSERT_TRUE(pTree->CallAction(A));
    // Twenty frames give twenty degrees: the restart puts the next pass off to the following frame
    // instead of looping within the current one.
    for (int i = 0; i < 20; i++) pTree->RunOneFrame(0.01f);
    EXPECT_TRUE(A->IsRunning());
    EXPECT_NEAR(20 * 0.017453292f, E->fRotation, 1e-5f) << "once per frame";
    // The action still has to go through the next frame for this check: had it been given its turn
    // there, the rotation would be at 21 degrees.
    pTree->StopAction(A, true);
    pTree->RunOneFrame(0.01f);
    EXPECT_FALSE(A->IsRunning());
    EXPECT_NEAR(20 * 0.017453292f, E->fRotation, 1e-5f) << "stopped before its turn";
}

// The order of the tree's frame: stops before and after an action's turn,
// finished actions, calls during the walk, pauses.
TEST_F(HUDActionRunTest, TheFrameRunsEveryRunningActionOnceInCallOrder)
{
    HUDElement* E = Make(HUDElement::kTypeLabel);
    // Each adds one degree to the rotation of a component of its own.
    HUDElement* aCounter[3];
    HUDAction* aLoop[3];
    for (int i = 0; i < 3; i++)
    {
        aCounter[i] = Make(HUDElement::kTypeLabel);
        aLoop[i] = NewAction();
        Program(aLoop[i]).Command(66).Pointer(aCounter[i]).Number(1).End();
        Program(aLoop[i]).Command(67).End();
    }
    // Turns the rotation in radians back into whole degrees. Rounding takes out the small errors
    // of the repeated additions; the count holds as long as it stays below a full turn.
    auto Steps = [&](int i) { return (int)std::lround(aCounter[i]->fRotation / 0.017453292f); };

    // The first stops the second (before its turn) and the third (after
    // its turn) at the frame's end.
    HUDAction* pStopper = NewAction();
    // Called between the first two loops, so it has its turn after aLoop[0] and before aLoop[1].
    Program(pStopper).Command(24).Pointer(aLoop[1]).End();
    ASSERT_TRUE(pTree->CallAction(aLoop[0]));
    ASSERT_TRUE(pTree->CallAction(pStopper));
    ASSERT_TRUE(pTree->CallAction(aLoop[1]));
    ASSERT_TRUE(pTree->CallAction(aLoop[2]));
    HUDAction* pLate = NewAction();
    // Called last, so the loop it stops has already had its turn when the request is made.
    Program(pLate).Command(24).Pointer(aLoop[0]).End();
    ASSERT_TRUE(pTree->CallAction(pLate));
    // Calling a running action again is refused and does not give it a second turn in the frame.
    EXPECT_FALSE(pTree->CallAction(aLoop[0])) << "already running";
    pTree->RunOneFrame(0.01f);
    EXPECT_EQ(1, Steps(0)) << "stopped after its turn: it ran in this frame";
    EXPECT_EQ(0, Steps(1)) << "stopped before its turn";
    EXPECT_EQ(1, Steps(2)) << "behind a finished action, it still ran";
    EXPECT_FALSE(aLoop[0]->IsRunning());
    EXPECT_FALSE(aLoop[1]->IsRunning());
    EXPECT_TRUE(aLoop[2]->IsRunning());

    // A finished action called again by one behind it runs again, from its
    // first command, in the same frame.
    HUDAction* pOnce = NewAction();
    // Finishes in one pass. Its first turn gives one degree, the call by pAgain another, so two
    // degrees after a single frame show that it ran twice.
    Program(pOnce).Command(66).Pointer(E).Number(1).End();
    HUDAction* pAgain = NewAction();
    Program(pAgain).Command(2).Pointer(pOnce).Boolean(false).End();
    ASSERT_TRUE(pTree->CallAction(pOnce));
    ASSERT_TRUE(pTree->CallAction(pAgain));
    pTree->RunOneFrame(0.01f);
    EXPECT_NEAR(2 * 0.017453292f, E->fRotation, 1e-6f);
    EXPECT_FALSE(pOnce->IsRunning());

    // Paused actions stay and do nothing; those started later are not
    // paused.
    pTree->PauseAllActions();
    // Started after the pause, so it runs while aLoop[2], which was running when the pause came,
    // stands still.
    ASSERT_TRUE(pTree->CallAction(aLoop[0]));
    pTree->RunOneFrame(0.01f);
    // One step from the first frame and one from this; the action was stopped in between and did
    // not run in the frame of pOnce and pAgain.
    EXPECT_EQ(2, Steps(0));
    EXPECT_EQ(2, Steps(2)) << "paused";
    EXPECT_TRUE(aLoop[2]->IsRunning());
    pTree->ResumeAllActions();
    pTree->RunOneFrame(0.01f);
    EXPECT_EQ(3, Steps(2));

    // Stopping everything at once leaves nothing running or pending.
    pTree->StopAllActions(true);
    pTree->StopAllActions(false);
    EXPECT_EQ(0u, pTree->GetRunningActionCount());
    ASSERT_TRUE(pTree->CallAction(aLoop[2]));
    pTree->RunOneFrame(0.01f);
    EXPECT_EQ(4, Steps(2)) << "no stop request was left behind";
}

// Actions that call each other without waiting finish and call the other
// again at once: each frame still ends, every action having taken its runs
// of the frame, and the calls go on at the next frame.
TEST_F(HUDActionRunTest, ActionsThatCallEachOtherWithoutWaitingLetTheFrameEnd)
{
    HUDElement* aCounter[3];
    HUDAction* aRing[3];
    for (int i = 0; i < 3; i++)
    {
        aCounter[i] = Make(HUDElement::kTypeLabel);
        aRing[i] = NewAction();
    }
    // Two that call each other, and a third that calls the first.
    for (int i = 0; i < 3; i++)
    {
        // Each action first counts its own pass and then makes its call, so the rotation tells how
        // often it ran.
        Program(aRing[i]).Command(66).Pointer(aCounter[i]).Number(1).End();
        // The first calls the second; the second and the third both call the first.
        Program(aRing[i]).Command(2).Pointer(aRing[i == 0 ? 1 : 0]).Boolean(false).End();
    }
    auto Steps = [&](int i) { return (int)std::lround(aCounter[i]->fRotation / 0.017453292f); };
    // The limit on the passes one action may take in a frame. Without it the first two would keep
    // starting each other and the frame would not end.
    const int k = (int)HUDAction::kMaxRunsPerFrame;

    ASSERT_TRUE(pTree->CallAction(aRing[0]));
    pTree->RunOneFrame(0.01f);
    // The two alternate until each has made k passes. The last pass of the second calls the first
    // once more, but the first has used up its share, so it stays in the list for the next frame
    // while the second is finished.
    EXPECT_EQ(k, Steps(0));
    EXPECT_EQ(k, Steps(1));
    EXPECT_TRUE(aRing[0]->IsRunning()) << "called again: it runs at the next frame";
    EXPECT_FALSE(aRing[1]->IsRunning());
    pTree->RunOneFrame(0.01f);
    EXPECT_EQ(2 * k, Steps(0));
    EXPECT_EQ(2 * k, Steps(1));

    // The third joins in: the two still take their runs of the frame and
    // the walk ends.
    ASSERT_TRUE(pTree->CallAction(aRing[2]));
    pTree->RunOneFrame(0.01f);
    // The third also calls the first, yet that call gives it no pass beyond its k for this frame.
    EXPECT_EQ(3 * k, Steps(0));
    EXPECT_EQ(3 * k, Steps(1));
    EXPECT_EQ(1, Steps(2)) << "nothing calls it again";
    pTree->StopAllActions(false);
    EXPECT_EQ(0u, pTree->GetRunningActionCount());
}

TEST_F(HUDActionRunTest, InstantCommandsSetTheirComponents)
{
    HUDElement* E = Make(HUDElement::kTypeLabel, "label");
    HUDElement* B = Make(HUDElement::kTypeButton);
    HUDElement* C = Make(HUDElement::kTypeCheck);
    HUDElement* G = Make(HUDElement::kTypeLabel);
    // Some text to begin with, so that the check below can tell that command 38 replaced it.
    C->sText = "old";
    HUDAction* A = NewAction();
    // Percent to tree coordinates, percent / 50 - 1: 75 gives 0.5 and 25 gives -0.5.
    Program(A).Command(7).Pointer(E).Number(75).Number(25).End();
    // Sizes are percent / 50: the width 50 gives 1. The height of 10 set here is replaced by the
    // next command, 30, which gives 0.6.
    Program(A).Command(8).Pointer(E).Number(50).Number(10).End();
    Program(A).Command(48).Pointer(E).Number(30).End();
    Program(A).Command(26).Pointer(E).Number(1).Number(2).Number(3).Number(260).End();
    // One full turn and 40 degrees backwards; the stored angle is -40 degrees, about -0.698
    // radians.
    Program(A).Command(58).Pointer(E).Number(-400).End();
    Program(A).Command(60).Pointer(E).Number(0.5f).Number(-2).End();
    Program(A).Command(29).Pointer(E).Text("Hello").End();
    Program(A).Command(29).Pointer(B).Text("not a label").End();
    Program(A).Command(34).Pointer(B).Text("Go").End();
    Program(A).Command(38).Pointer(C).Pointer(E).End();
    Program(A).Command(39).Pointer(C).Boolean(true).End();
    // The last number of the commands that copy a value picks the register, counted from 5: 0 here
    // is register 5, and 1, 2 and 3 below are registers 6, 7 and 8.
    Program(A).Command(53).Pointer(C).Number(0).End();
    Program(A).Command(52).Pointer(E).Number(1).End();
    Program(A).Command(52).Pointer(G).Number(2).End();
    Program(A).Command(57).Pointer(E).Number(3).End();
    Program(A).Command(14).Boolean(false).End();
    Program(A).Command(18).Number(0.5f).Number(-0.25f).End();
    Program(A).Command(36).Pointer(B).End();
    Program(A).Command(6).Pointer(B).End();
    ASSERT_TRUE(pTree->CallAction(A));
    // All the commands are instant, so the whole program has to run in this one frame.
    pTree->RunOneFrame(0.01f);
    EXPECT_FALSE(A->IsRunning());

    EXPECT_FLOAT_EQ(0.5f, E->vPosition.x);
    EXPECT_FLOAT_EQ(-0.5f, E->vPosition.y);
    EXPECT_FLOAT_EQ(1.0f, E->vSize.x);
    EXPECT_FLOAT_EQ(0.6f, E->vSize.y);
    EXPECT_EQ(GFXColor::FromBytes(1, 2, 3, 4), E->cBackgroundColor) << "260 keeps its low byte";
    EXPECT_FLOAT_EQ(std::fmod(-400.0f * 0.017453292f, 6.2831855f), E->fRotation);
    EXPECT_EQ(0.5f, E->vBackgroundImageUVOffset.x);
    EXPECT_EQ(-2.0f, E->vBackgroundImageUVOffset.y);
    EXPECT_STREQ("Hello", E->sText.GetBuffer());
    EXPECT_STREQ("Go", B->sText.GetBuffer()) << "29 leaves a button alone, 34 sets it";
    EXPECT_STREQ("", C->sText.GetBuffer()) << "an address is no text";
    EXPECT_TRUE(C->iKindFlags & HUDElement::kCheckChecked);
    EXPECT_TRUE(A->GetRegister(5).GetBoolean());
    EXPECT_STREQ("label", A->GetRegister(6).GetString());
    EXPECT_EQ(HUDAction::kArgumentString, A->GetRegister(7).iKind);
    EXPECT_STREQ("", A->GetRegister(7).GetString()) << "an untagged component";
    EXPECT_EQ(HUDAction::kArgumentNumber, A->GetRegister(8).iKind);
    EXPECT_EQ(0.0f, A->GetRegister(8).GetNumber()) << "not a slider";
    EXPECT_FALSE(pTree->IsCursorVisible());
    EXPECT_EQ(0.5f, pTree->GetCursorPosition().x);
    EXPECT_EQ(-0.25f, pTree->GetCursorPosition().y);
    EXPECT_EQ(1u, pTree->GetModalElements().GetCount());
    EXPECT_EQ(B, pTree->GetFocusedElement());

    // The same commands naming a destroyed component change nothing, and
    // their arguments are still stepped over.
    A->GetProgram().Empty();
    // G is gone, but its address can still be written into the program as an operand that no
    // longer names a component.
    pTree->DestroyElement(G);
    // If the operands of a skipped command were not read past, the reader would lose its place and
    // the commands behind it would not take effect. The last two are checked for that.
    Program(A).Command(7).Pointer(G).Number(75).Number(25).End();
    Program(A).Command(29).Pointer(G).Text("x").End();
    Program(A).Command(6).Pointer(G).End();
    Program(A).Command(57).Pointer(G).Number(0).End();
    ASSERT_TRUE(pTree->CallAction(A));
    pTree->RunOneFrame(0.01f);
    EXPECT_EQ(nullptr, pTree->GetFocusedElement()) << "focus on an invalid component clears it";
    EXPECT_EQ(0.0f, A->GetRegister(5).GetNumber()) << "the copy writes its register anyway";
    // After the first program this register held a boolean, so the number seen now was written by
    // command 57.
    EXPECT_EQ(HUDAction::kArgumentNumber, A->GetRegister(5).iKind);
}

TEST_F(HUDActionRunTest, TimerCommandsStartPauseAndStop)
{
    HUDTimer* T = pTree->CreateTimer("t");
    ASSERT_NE(nullptr, T);
    HUDAction* A = NewAction();
    // Commands 15, 16 and 17 start, pause and stop the timer. Each gets a program and a frame of
    // its own, so that the state after it can be checked.
    Program(A).Command(15).Pointer(T).End();
    ASSERT_TRUE(pTree->CallAction(A));
    pTree->RunOneFrame(0.1f);
    EXPECT_TRUE(T->IsRunning());

    A->GetProgram().Empty();
    Program(A).Command(16).Pointer(T).End();
    ASSERT_TRUE(pTree->CallAction(A));
    pTree->RunOneFrame(0.1f);
    EXPECT_TRUE(T->IsPaused());
    // A paused timer does not count as running; the two states exclude each other here.
    EXPECT_FALSE(T->IsRunning());

    A->GetProgram().Empty();
    Program(A).Command(17).Pointer(T).End();
    ASSERT_TRUE(pTree->CallAction(A));
    pTree->RunOneFrame(0.1f);
    // Checks the whole flag word, so neither the running nor the paused state may be left over
    // from the steps before.
    EXPECT_EQ(0u, T->iFlags);
}

TEST_F(HUDActionRunTest, AProgramCutShortEndsTheRun)
{
    HUDElement* E = Make(HUDElement::kTypeLabel);
    HUDAction* A = NewAction();
    // Sets the opacity to 5 first, so that the 0 found later must come from the shortened command.
    Program(A).Command(9).Pointer(E).Number(5).End();
    Program(A).Command(12).Pointer(E).Number(0).Number(1).Number(1000).End();
    // Cut inside the duration of the interpolation.
    CommandBuffer& o = A->GetProgram();
    // The duration is the last operand, so taking three bytes off the end leaves the target and
    // the curve whole and the duration incomplete. The buffer is the action's own, not a copy.
    o.SetDataSize(o.GetSize() - 3);
    ASSERT_TRUE(pTree->CallAction(A));
    pTree->RunOneFrame(0.25f);
    EXPECT_EQ(0, E->iOpacity) << "the cut duration reads as 0: the target at once";
    EXPECT_FALSE(A->IsRunning()) << "and the run ends there";
    // A further frame shows that the run has really ended and is not taken up again at the cut.
    pTree->RunOneFrame(0.25f);
    EXPECT_FALSE(A->IsRunning());

    // Bytes that are no command are stepped over alone.
    o.Empty();
    const uint8_t aJunk[] = {0, 1, 68, 200, 255};
    o.AddData(sizeof(aJunk), aJunk);
    // Follows directly on the junk. It is found only if the reader steps over one byte at a time
    // and so arrives exactly at its first byte.
    Program(A).Command(9).Pointer(E).Number(6).End();
    ASSERT_TRUE(pTree->CallAction(A));
    pTree->RunOneFrame(0.25f);
    EXPECT_EQ(6, E->iOpacity);
    EXPECT_FALSE(A->IsRunning());
}

TEST_F(HUDActionRunTest, EditCheckAndListCommandsGoThroughTheirComponents)
{
    HUDElement* pEdit = Make(HUDElement::kTypeEdit);
    HUDElement* pCheck = Make(HUDElement::kTypeCheck);
    HUDElement* pList = Make(HUDElement::kTypeList);
    HUDElement* pEmptyList = Make(HUDElement::kTypeList);
    // The limit is below the five letters of "hello", so the text must arrive cut to "hell".
    pEdit->iEditMaxLength = 4;
    for (const char* p : {"a", "b", "c"}) pList->ListAddItem(String(p), nullptr);
    // Gives the middle row a text of its own, which the lookup by row and column must return
    // further down.
    pList->ListSetItemTextAt(1, 0, String("middle"));
    // Selects the first and the third item together, so that command 55 has two to choose from and
    // the result tells which it reports.
    ASSERT_TRUE(pList->ListSelectItemAt(0, true));
    ASSERT_TRUE(pList->ListSelectItemAt(2, true));
    HUDAction* A = NewAction();
    Program(A).Command(35).Pointer(pEdit).Text("hello").End();
    // Reads the edit field back into register 5 within the same frame, so it must see the text as
    // cut by the command before.
    Program(A).Command(51).Pointer(pEdit).Number(0).End();
    Program(A).Command(39).Pointer(pCheck).Boolean(true).End();
    Program(A).Command(53).Pointer(pCheck).Number(1).End();
    Program(A).Command(55).Pointer(pList).Number(2).End();
    Program(A).Command(55).Pointer(pEmptyList).Number(3).End();
    ASSERT_TRUE(pTree->CallAction(A));
    pTree->RunOneFrame(0.01f);

    EXPECT_STREQ("hell", pEdit->sText.GetBuffer()) << "the edit field keeps to its maximum length";
    EXPECT_EQ(4, pEdit->iEditCursorPos) << "and its cursor goes to the end";
    EXPECT_STREQ("hell", A->GetRegister(5).GetString());
    EXPECT_TRUE(pCheck->CheckIsChecked());
    EXPECT_TRUE(A->GetRegister(6).GetBoolean());
    EXPECT_EQ(2.0f, A->GetRegister(7).GetNumber()) << "the last selected item";
    EXPECT_EQ(-1.0f, A->GetRegister(8).GetNumber()) << "no selection";

    // The list's item text by row and column; out of range gives "".
    A->GetProgram().Empty();
    // The operands are row, column and register, the last again counted from 5. Row 1, column 0
    // goes to register 5. The next two ask for row 3 of a list with rows 0 to 2 and for column 5
    // of row 0, and answer in registers 6 and 7.
    Program(A).Command(54).Pointer(pList).Number(1).Number(0).Number(0).End();
    Program(A).Command(54).Pointer(pList).Number(3).Number(0).Number(1).End();
    Program(A).Command(54).Pointer(pList).Number(0).Number(5).Number(2).End();
    ASSERT_TRUE(pTree->CallAction(A));
    pTree->RunOneFrame(0.01f);
    EXPECT_STREQ("middle", A->GetRegister(5).GetString());
    EXPECT_STREQ("", A->GetRegister(6).GetString());
    EXPECT_STREQ("", A->GetRegister(7).GetString());
}
