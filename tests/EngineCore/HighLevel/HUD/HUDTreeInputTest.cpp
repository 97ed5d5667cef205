// The HUD tree's input step with the kernel's real input device, fed with
// SDL events pushed through SDL's dummy video driver: the frame's snapshot
// (edges, window bounds, warps, wheel, touches, joypads, viewport), then
// what the pointer does to buttons, lists, sliders and check boxes.
#include "HUDInputTestSupport.h"
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <cmath>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelTest::HUDInput;

namespace
{

// A running kernel with a current game, its input device over a window of
// 1000 x 1000 pixels (one pixel is 0.002 of the -1..1 span), and a tree on
// the whole screen.
class HUDTreeInputTest : public QelTest::GameSupport::OneGameTest
{
protected:
    // An ASSERT that fails here skips the test body, but TearDown still runs, so the members start
    // as null and are checked there.
    void SetUp() override
    {
        OneGameTest::SetUp();
        // SDL reads this variable while its video part starts, so it has to be set before
        // SDL_Init. The last argument overwrites a value already in the environment, which would
        // otherwise open a real window.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Without the parachute SDL installs no handlers for fatal signals, so a crash reaches the
        // test runner as it happened.
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE));
        pInput = Kernel::GetInstance()->GetINPDevice();
        ASSERT_NE(nullptr, pInput);
        ASSERT_TRUE(pInput->IsInitialized());
        pInput->SetWindowRect(0, 0, 1000, 1000);
        pInput->EnableMouseHandling();
        Kernel::GetInstance()->SetCurrentGame(pGame);
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
    }
    // Undoes SetUp in reverse: the tree goes while the kernel still has its game, and the base
    // class comes down last.
    void TearDown() override
    {
        if (pTree) pTree->Release();
        pTree = nullptr;
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        if (pInput)
        {
            // Single tests switch these two on. The joypads are switched off while the driver they
            // were opened with is still installed; the driver is reset after that.
            pInput->DisableJoypadHandling();
            pInput->DisableMultiTouchHandling();
        }
        INPDevice::SetJoystickDriver(nullptr);
        SDL_Quit();
        OneGameTest::TearDown();
    }

    // These three queue an SDL event and do nothing else; the tree sees it at the next Frame(). A
    // button event carries its own position, so a Down needs no Move before it.
    static void Move(float x, float y) { Pointer(SDL_MOUSEMOTION, x, y); }
    static void Down(float x, float y) { Pointer(SDL_MOUSEBUTTONDOWN, x, y); }
    static void Up(float x, float y) { Pointer(SDL_MOUSEBUTTONUP, x, y); }

    // One frame of input. The device has to take in the queued events first, because the tree
    // builds its snapshot from the device's state; the other way round, each event would show a
    // frame late.
    void Frame(bool bBlocked = false)
    {
        pInput->Update();
        pTree->UpdateFromInput(bBlocked);
    }
    const HUDTree::InputState& State() const { return pTree->GetInputState(); }

    // vPosition is the element's centre and vSize its full extent: a button at (0.5, 0) of size
    // (0.5, 0.5) covers x from 0.25 to 0.75 and y from -0.25 to 0.25. The check is an EXPECT
    // because gtest's ASSERT macros need a function that returns void.
    HUDElement* Element(uint8_t iKind, const char* pTag, Vector2 vPosition, Vector2 vSize)
    {
        HUDElement* p = pTree->CreateElement(iKind, pTag);
        EXPECT_NE(nullptr, p);
        p->vPosition = vPosition;
        p->vSize = vSize;
        return p;
    }
    HUDAction* Action(const char* pTag) { return pTree->CreateAction(pTag); }
    // The tags of the actions the last frame's pointer step called.
    std::string Called() const { return CollectedTags(*pTree); }

    // Borrowed from the kernel, so TearDown does not release it; pTree is this fixture's own and
    // is.
    INPDevice* pInput = nullptr;
    HUDTree* pTree = nullptr;
};

//------------------------------------------------------------------------------
// Snapshot
//------------------------------------------------------------------------------
TEST_F(HUDTreeInputTest, APressOutsideTheWindowIsNoneAndADragOutIsReleasedOutside)
{
    // A first frame with the pointer inside gives the later frames a known state to differ from.
    Move(0.0f, 0.0f);
    Frame();
    // The pointer leaves the window, and the button goes down there.
    Move(1.5f, 0.0f);
    Frame();
    // The span ends at 1, so 1.5 is outside. The press must leave no trace at all: no edge, no
    // held button, and a press position still at 0.
    Down(1.5f, 0.0f);
    Frame();
    EXPECT_EQ(0, State().iMouseButtonsDown);
    EXPECT_EQ(0, State().iMouseButtonsPressed);
    EXPECT_FLOAT_EQ(0.0f, pTree->GetButtonPressPosition(0).x);
    // As the press was not taken, its release must not show either, or a component could get a
    // release without a press.
    Up(1.5f, 0.0f);
    Frame();
    EXPECT_EQ(0, State().iMouseButtonsReleased);

    // Pressed inside, dragged out: held, then released wherever it is.
    Down(0.5f, 0.25f);
    Frame();
    EXPECT_EQ(1, State().iMouseButtonsPressed);
    EXPECT_EQ(1, State().iMouseButtonsDown);
    EXPECT_NEAR(0.5f, pTree->GetButtonPressPosition(0).x, 1e-5f);
    EXPECT_NEAR(0.25f, pTree->GetButtonPressPosition(0).y, 1e-5f);
    // Once a press has begun inside, leaving the window does not end it: the button stays down,
    // and moves outside still count as moves.
    Move(1.5f, 0.25f);
    Frame();
    EXPECT_EQ(0, State().iMouseButtonsPressed);
    EXPECT_EQ(1, State().iMouseButtonsDown);
    EXPECT_TRUE(State().bMouseMoved);
    Up(1.5f, 0.25f);
    Frame();
    EXPECT_EQ(1, State().iMouseButtonsReleased);
    EXPECT_EQ(0, State().iMouseButtonsDown);
    EXPECT_FALSE(State().bMouseInsideWindow);
    // A frame without events shows that the release and the move each last for a single frame.
    Frame();
    EXPECT_EQ(0, State().iMouseButtonsReleased);
    EXPECT_FALSE(State().bMouseMoved);
}

TEST_F(HUDTreeInputTest, AWarpHidesOneMoveAndTheWheelDownWins)
{
    Move(0.0f, 0.0f);
    Frame();
    // The jump from (0, 0) to (0.5, 0.5) is the program's own, so the position changes while
    // bMouseMoved stays false. The real move after it is reported again.
    pTree->SetCursorPosition(Vector2(0.5f, 0.5f));
    Frame();
    EXPECT_FLOAT_EQ(0.5f, pTree->GetCursorPosition().x);
    EXPECT_FALSE(State().bMouseMoved);
    Move(0.25f, 0.5f);
    Frame();
    EXPECT_TRUE(State().bMouseMoved);

    // SDL 1.2 reports a wheel step as the press of a button, which is why this goes through the
    // pointer helper.
    Pointer(SDL_MOUSEBUTTONDOWN, 0.25f, 0.5f, SDL_BUTTON_WHEELUP);
    Frame();
    EXPECT_EQ(1, State().iMouseWheel);
    Pointer(SDL_MOUSEBUTTONDOWN, 0.25f, 0.5f, SDL_BUTTON_WHEELUP);
    // Both directions in one frame do not add up to 0: the step down decides, and the result is
    // -1.
    Pointer(SDL_MOUSEBUTTONDOWN, 0.25f, 0.5f, SDL_BUTTON_WHEELDOWN);
    Frame();
    EXPECT_EQ(-1, State().iMouseWheel);
    Frame();
    EXPECT_EQ(0, State().iMouseWheel);
}

TEST_F(HUDTreeInputTest, TheFirstTouchBeginsAndTheLastLiftEndsASequence)
{
    // With multi-touch handling on, the pointer's press and release play the part of a finger.
    pInput->EnableMultiTouchHandling();
    Down(0.0f, 0.0f);
    Frame();
    EXPECT_TRUE(State().bTouchSequenceBegan);
    EXPECT_TRUE(State().bTouchesChanged);
    EXPECT_FALSE(State().bTouchSequenceEnded);
    // A finger that rests in place changes nothing, so both flags drop although the touch goes on.
    Frame();
    EXPECT_FALSE(State().bTouchSequenceBegan);
    EXPECT_FALSE(State().bTouchesChanged);
    Up(0.0f, 0.0f);
    Frame();
    EXPECT_TRUE(State().bTouchSequenceEnded);
    EXPECT_TRUE(State().bTouchesChanged);
    EXPECT_FALSE(State().bTouchSequenceBegan);
}

TEST_F(HUDTreeInputTest, AJoypadChangeShowsOneFrameAfterItsRead)
{
    INPDevice::SetJoystickDriver(&StandInJoystick::oDriver);
    // The axes are static and outlive a test, so they are put to rest here.
    StandInJoystick::aAxes[0] = StandInJoystick::aAxes[1] = StandInJoystick::aAxes[2] = 0;
    ASSERT_TRUE(pInput->EnableJoypadHandling());
    // A change is flagged a frame after it is read, so a few frames at rest let the flags settle
    // first.
    for (int i = 0; i < 3; i++) Frame();
    EXPECT_FALSE(State().aJoypadAxes0Changed[0]);
    StandInJoystick::aAxes[0] = 16384;
    // The new value is in the snapshot at once, while its flag is still clear. Code that waits for
    // the flag therefore acts one frame after the value arrived.
    Frame();
    EXPECT_NE(0.0f, State().aJoypadAxes0[0].x);
    EXPECT_FALSE(State().aJoypadAxes0Changed[0]);
    Frame();
    EXPECT_TRUE(State().aJoypadAxes0Changed[0]);
    EXPECT_FALSE(State().aJoypadAxes1Changed[0]);
    // The axis still holds the same value, so its flag falls again: it marks a change, not a
    // deflection.
    Frame();
    EXPECT_FALSE(State().aJoypadAxes0Changed[0]);
}

TEST_F(HUDTreeInputTest, KeysAndTheViewportShapeTheSnapshot)
{
    pInput->EnableKeyboardHandling();
    // The expected key comes from the device's own mapping, so the test does not depend on how
    // keys are numbered.
    const INPDevice::Key k = INPDevice::MapSDLKeyToKey(SDLK_a, 0);
    Key(true, SDLK_a);
    Frame();
    EXPECT_TRUE(State().oKeysPressed.Get(k));
    EXPECT_TRUE(State().oKeysDown.Get(k));
    ASSERT_EQ(1u, State().aKeyboardEvents.GetCount());
    EXPECT_EQ(k, State().aKeyboardEvents[0].iKey);
    // The key is still held but no new event came: the edge and the event list are emptied each
    // frame, and the down state stays.
    Frame();
    EXPECT_FALSE(State().oKeysPressed.Get(k));
    EXPECT_TRUE(State().oKeysDown.Get(k));
    EXPECT_EQ(0u, State().aKeyboardEvents.GetCount());
    Key(false, SDLK_a);
    Frame();
    EXPECT_TRUE(State().oKeysReleased.Get(k));
    EXPECT_FALSE(State().oKeysDown.Get(k));

    // The right half of the screen: its centre is the viewport's left edge.
    GFXViewport oRight;
    // The viewport is given in fractions of the screen. Window x 0 is 0.5 of the width, which is 0
    // of the way across this viewport, hence -1; window x 1 is its far edge, hence 1. The height
    // is left alone, so y 0.5 stays 0.5.
    oRight.fX = 0.5f;
    oRight.fWidth = 0.5f;
    pTree->SetViewport(oRight);
    Move(0.0f, 0.0f);
    Frame();
    EXPECT_FLOAT_EQ(-1.0f, pTree->GetCursorPosition().x);
    Move(1.0f, 0.5f);
    Frame();
    EXPECT_NEAR(1.0f, pTree->GetCursorPosition().x, 1e-5f);
    EXPECT_NEAR(0.5f, pTree->GetCursorPosition().y, 1e-5f);
}

//------------------------------------------------------------------------------
// Components under the pointer
//------------------------------------------------------------------------------
TEST_F(HUDTreeInputTest, AButtonClicksOnPressAndIsClickedOnlyWhenReleasedOverItself)
{
    HUDElement* b = Element(HUDElement::kTypeButton, "b", Vector2(0, 0), Vector2(0.5f, 0.5f));
    // A button runs its primary action on the press and its secondary one on a release over
    // itself. The tree's two defaults below stand in when the pointer is over nothing.
    b->pPrimaryAction = Action("click");
    b->pSecondaryAction = Action("clicked");
    pTree->SetDefaultOnClickAction(Action("defaultClick"));
    pTree->SetDefaultOnClickedAction(Action("defaultClicked"));
    // Kept in variables because Called() lists what the pointer step called, and the focus actions
    // are started outside it; they are looked up with IsActionRunning instead.
    HUDAction* pGained = b->aEventActions[HUDElement::kEventFocusGained] = Action("gained");
    HUDAction* pLost = b->aEventActions[HUDElement::kEventFocusLost] = Action("lost");

    Down(0.1f, 0.1f);
    Frame();
    EXPECT_EQ("click", Called());
    EXPECT_EQ(b, pTree->GetFocusedElement());
    // The focus change starts its action after the pointer's.
    EXPECT_TRUE(pTree->IsActionRunning(pGained));
    EXPECT_FALSE(pTree->IsActionRunning(pLost));
    Up(0.1f, 0.1f);
    Frame();
    EXPECT_EQ("clicked", Called());

    // Released elsewhere: the click alone, and the release on nothing is
    // the tree's.
    Down(0.1f, 0.1f);
    Frame();
    EXPECT_EQ("click", Called());
    Move(0.8f, 0.8f);
    Frame();
    Up(0.8f, 0.8f);
    Frame();
    EXPECT_EQ("defaultClicked", Called());

    // A press on nothing drops the focus and is the tree's click.
    ASSERT_TRUE(pTree->SetFocusedElement(b));
    Down(0.8f, 0.8f);
    Frame();
    EXPECT_EQ("defaultClick", Called());
    EXPECT_EQ(nullptr, pTree->GetFocusedElement());
    EXPECT_TRUE(pTree->IsActionRunning(pLost));
    Up(0.8f, 0.8f);
    Frame();
}

TEST_F(HUDTreeInputTest, UnderAModalComponentTheOthersNeitherHoverNorClick)
{
    HUDElement* dialog = Element(HUDElement::kTypeButton, "dialog", Vector2(-0.5f, 0), Vector2(0.5f, 0.5f));
    HUDElement* other = Element(HUDElement::kTypeButton, "other", Vector2(0.5f, 0), Vector2(0.5f, 0.5f));
    other->pPrimaryAction = Action("otherClick");
    other->aEventActions[HUDElement::kEventMouseEnter] = Action("otherEnter");
    dialog->aEventActions[HUDElement::kEventMouseEnter] = Action("dialogEnter");
    pTree->SetDefaultOnClickAction(Action("defaultClick"));
    // From here on the dialog alone takes the pointer, although the two buttons do not overlap.
    ASSERT_TRUE(pTree->EnterModalLoop(dialog));

    Move(0.5f, 0.0f);
    Frame();
    EXPECT_EQ("", Called());
    // A button under the pointer would give shape 2; the blocked one counts as nothing and gives
    // 0.
    EXPECT_EQ(0, pTree->GetCursorShape());
    Down(0.5f, 0.0f);
    Frame();
    // The press over the blocked button is handled like a press on empty space: the tree's default
    // runs, and the button gets no focus.
    EXPECT_EQ("defaultClick", Called());
    EXPECT_EQ(nullptr, pTree->GetFocusedElement());
    Up(0.5f, 0.0f);
    Frame();
    Move(-0.5f, 0.0f);
    Frame();
    EXPECT_EQ("dialogEnter", Called());
    EXPECT_EQ(2, pTree->GetCursorShape());
}

TEST_F(HUDTreeInputTest, EnterAndLeaveFollowThePointerAndTheCapture)
{
    HUDElement* a = Element(HUDElement::kTypeButton, "a", Vector2(-0.5f, 0), Vector2(0.5f, 0.5f));
    HUDElement* b = Element(HUDElement::kTypeButton, "b", Vector2(0.5f, 0), Vector2(0.5f, 0.5f));
    a->aEventActions[HUDElement::kEventMouseEnter] = Action("aEnter");
    a->aEventActions[HUDElement::kEventMouseLeave] = Action("aLeave");
    b->aEventActions[HUDElement::kEventMouseEnter] = Action("bEnter");
    b->aEventActions[HUDElement::kEventMouseLeave] = Action("bLeave");

    Move(-0.5f, 0.0f);
    Frame();
    EXPECT_EQ("aEnter", Called());
    Move(0.5f, 0.0f);
    Frame();
    // Both events fall in one frame. The tags come in calling order, so the old component is left
    // before the new one is entered.
    EXPECT_EQ("aLeave bEnter", Called());
    // Off everything: the late leave.
    Move(0.0f, 0.9f);
    Frame();
    EXPECT_EQ("bLeave", Called());

    // Pressed on b, dragged onto a and back, released on a.
    Move(0.5f, 0.0f);
    Frame();
    EXPECT_EQ("bEnter", Called());
    // The press captures the pointer for b. Until the release, b still gets its own leave and
    // enter, but a is not entered even with the pointer on it.
    Down(0.5f, 0.0f);
    Frame();
    Move(-0.5f, 0.0f);
    Frame();
    EXPECT_EQ("bLeave", Called());
    Move(0.5f, 0.0f);
    Frame();
    EXPECT_EQ("bEnter", Called());
    Move(-0.5f, 0.0f);
    Frame();
    EXPECT_EQ("bLeave", Called());
    // The release ends the capture, and a is entered in that same frame without a further move.
    Up(-0.5f, 0.0f);
    Frame();
    EXPECT_EQ("aEnter", Called());
}

TEST_F(HUDTreeInputTest, ACheckBoxTogglesWithItsTwoActions)
{
    HUDElement* c = Element(HUDElement::kTypeCheck, "c", Vector2(0, 0), Vector2(0.5f, 0.5f));
    c->pPrimaryAction = Action("ticked");
    c->pSecondaryAction = Action("unticked");
    const char* aExpected[] = {"ticked", "unticked", "ticked"};
    for (const char* p : aExpected)
    {
        // The press changes nothing yet; the box toggles on the release. It starts unticked, so
        // the first round runs the primary action and the next the secondary one.
        Down(0.0f, 0.0f);
        Frame();
        EXPECT_EQ("", Called());
        Up(0.0f, 0.0f);
        Frame();
        EXPECT_EQ(p, Called());
        EXPECT_EQ(std::string(p) == "ticked", c->CheckIsChecked());
    }
}

TEST_F(HUDTreeInputTest, AFingerScrollingListSelectsOnATapButNotAfterAScroll)
{
    HUDElement* l = Element(HUDElement::kTypeList, "l", Vector2(0, 0), Vector2(1.6f, 1.6f));
    // The height is a fraction of the list's own: 0.25 of 1.6 is 0.4 on screen. The first row thus
    // runs from y 0.8 down to 0.4, and the presses at 0.7 land on it.
    l->ListSetItemsHeight(0.25f);
    l->ListSetVScrollBarWidth(0.1f);
    for (int i = 0; i < 10; i++) l->ListAddItem(String("row"), nullptr);
    l->ListEnableFingerScrolling(true);
    l->pPrimaryAction = Action("selected");
    // Ten rows a quarter high: 2.5 list heights, a range of 0.6; the list
    // is 1.6 high, so 0.024 of pointer travel scrolls it by 0.006.
    ASSERT_FLOAT_EQ(0.6f, l->ListGetVScrollRange());

    Down(-0.2f, 0.7f);
    Frame();
    // Twelve pixels of travel are enough to make this a scroll, so the release that follows must
    // not select the row under it.
    Move(-0.2f, 0.724f);
    Frame();
    EXPECT_NEAR(0.006f, l->ListGetVScrollPos(), 1e-4f);
    Up(-0.2f, 0.724f);
    Frame();
    EXPECT_EQ("", Called());
    EXPECT_EQ(0u, l->ListGetSelectedItemCount());

    // Press and release at the same point make a tap, and that selects on the release.
    Down(-0.2f, 0.7f);
    Frame();
    Up(-0.2f, 0.7f);
    Frame();
    EXPECT_EQ("selected", Called());
    ASSERT_EQ(1u, l->ListGetSelectedItemCount());
    EXPECT_EQ(0, l->ListGetSelectedItemAt(0));
}

TEST_F(HUDTreeInputTest, ASliderTakesTheValueUnderThePointerAndHoldsItsEnds)
{
    // No height: a thumb of no width, so the track is the whole slider.
    HUDElement* s = Element(HUDElement::kTypeSlider, "s", Vector2(0, 0), Vector2(2, 0));
    // The track runs from x -1 to 1, so -0.5 lies 0.25 along and gives 2.5, and 0.6 lies 0.8 along
    // and gives 8.
    s->iSliderMax = 10;
    s->pSecondaryAction = Action("changed");
    // A quarter along: 2.5, which rounds down.
    Down(-0.5f, 0.0f);
    Frame();
    EXPECT_EQ(2, s->iSliderValue);
    EXPECT_EQ("changed", Called());

    // A blocked tree hovers nothing, and the held drag still follows.
    Move(0.6f, 0.0f);
    Frame(true);
    EXPECT_EQ(nullptr, pTree->GetInputElements().pHovered);
    EXPECT_EQ(8, s->iSliderValue);
    // The shape of the held thumb.
    EXPECT_EQ(2, pTree->GetCursorShape());
    // The first slider has to let go of the pointer, or it would keep the drag meant for the next
    // one.
    Up(0.6f, 0.0f);
    Frame();

    // Dragged far past the right end of the widest range, the value holds
    // that end.
    HUDElement* w = Element(HUDElement::kTypeSlider, "w", Vector2(0, -0.5f), Vector2(1, 0.1f));
    // These are the limits of a signed 16-bit number. The slider covers x from -0.5 to 0.5, so
    // leaving the thumb aside, x 1 lies 1.5 along: unclamped that is 1.5 * 65535 - 32768, about
    // 65534, which would not fit. The value must be held to the range before it is stored.
    w->iSliderMin = -32768;
    w->iSliderMax = 32767;
    w->iSliderValue = 0;
    Down(0.0f, -0.5f);
    Frame();
    Move(1.0f, -0.5f);
    Frame();
    EXPECT_EQ(32767, w->iSliderValue);
    Move(-1.0f, -0.5f);
    Frame();
    EXPECT_EQ(-32768, w->iSliderValue);
    Up(-1.0f, -0.5f);
    Frame();
}

TEST_F(HUDTreeInputTest, TheCursorShapeFollowsWhatLiesUnderIt)
{
    Element(HUDElement::kTypeButton, "button", Vector2(-0.5f, 0.5f), Vector2(0.4f, 0.4f));
    Element(HUDElement::kTypeEdit, "edit", Vector2(0.5f, 0.5f), Vector2(0.4f, 0.4f));
    Element(HUDElement::kTypeLabel, "label", Vector2(0.5f, -0.5f), Vector2(0.4f, 0.4f));
    HUDElement* l = Element(HUDElement::kTypeList, "list", Vector2(-0.5f, -0.5f), Vector2(0.8f, 0.8f));
    // The list covers -0.9 to -0.1 both ways and a row is 0.25 * 0.8 = 0.2 high. Its single row
    // runs from y -0.1 to -0.3, so the case at -0.2 hits it and the one at -0.8 lies below.
    l->ListSetItemsHeight(0.25f);
    l->ListSetVScrollBarWidth(0.2f);
    l->ListAddItem(String("row"), nullptr);
    const struct
    {
        const char* pName;
        float x, y;
        // A forced shape of 1 means none is forced and the component under the pointer decides;
        // the other values used here, 3 and 5, replace the shape even over a button.
        uint8_t iForced;
        int iShape;
    } aCases[] = {
        {"a button", -0.5f, 0.5f, 1, 2},
        {"an edit field", 0.5f, 0.5f, 1, 7},
        {"a label, which takes no pointer", 0.5f, -0.5f, 1, 0},
        {"nothing", 0.0f, 0.0f, 1, 0},
        {"a list row", -0.7f, -0.2f, 1, 2},
        {"a list's items below its rows", -0.7f, -0.8f, 1, 0},
        {"a button, forced", -0.5f, 0.5f, 5, 5},
        {"nothing, forced", 0.0f, 0.0f, 3, 3},
    };
    for (const auto& c : aCases)
    {
        pTree->SetForcedCursorShape(c.iForced);
        Move(c.x, c.y);
        Frame();
        EXPECT_EQ(c.iShape, pTree->GetCursorShape()) << c.pName;
    }
    // The last case left shape 3 forced, which would hide what is checked next.
    pTree->SetForcedCursorShape(1);
    // Held: the captured component decides, wherever the pointer is.
    Move(0.5f, 0.5f);
    Frame();
    Down(0.5f, 0.5f);
    Frame();
    Move(0.0f, 0.0f);
    Frame();
    EXPECT_EQ(7, pTree->GetCursorShape());
    // The release ends the capture, so the shape again follows what is under the pointer, here
    // nothing.
    Up(0.0f, 0.0f);
    Frame();
    EXPECT_EQ(0, pTree->GetCursorShape());
}

//------------------------------------------------------------------------------
// Pick ray
//------------------------------------------------------------------------------
TEST_F(HUDTreeInputTest, ThePickRayLeavesTheCameraThroughThePointUnderTheCursor)
{
    GamePlayer* pPlayer = pGame->CreatePlayer(0, 0, 0);
    ASSERT_NE(nullptr, pPlayer);
    Object* pCamera = Objects().CreateObject(Object::kTypeCamera, 0);
    ASSERT_NE(nullptr, pCamera);
    pCamera->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kSpaceGlobal);
    pPlayer->SetActiveCamera(pCamera);
    // The tree reaches the camera through its user: the player set here and that player's active
    // camera.
    pTree->SetUser(pPlayer);
    auto* pAttributes = static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    ASSERT_NE(nullptr, pAttributes);
    // The expected origin lies this far from the camera, measured along the unit direction of the
    // ray.
    pAttributes->fNear = 0.5f;
    const float fFieldOfView = pAttributes->fFieldOfView, fAspect = 0.75f;

    GFXDevice* pGFX = Kernel::GetInstance()->GetGFXDevice();
    const float x = 0.4f, y = -0.3f;
    // One move is enough for all four rounds, since the pointer stays there when no further event
    // comes.
    Move(x, y);
    for (int16_t iRotation : {0, 90, 180, -90})
    {
        SCOPED_TRACE(iRotation);
        pGFX->iViewportRotation = iRotation;
        // The matrices depend on the rotation, so they are computed again before the frame that
        // builds the ray.
        pAttributes->ComputeMatrices(fAspect, (float)iRotation);
        Frame();
        // The camera looks down -z: the cursor's point on the near plane,
        // with the frustum's half-extents tan(fov) / aspect across and
        // tan(fov) up (the aspect inverted on a quarter-turned screen).
        const float a = std::abs(iRotation) == 90 ? 1.0f / fAspect : fAspect;
        const float t = std::tan(fFieldOfView);
        Vector3 d(x * t / a, y * t, -1.0f);
        d.Normalize();
        const Vector3 o = Vector3(1, 2, 3) + d * 0.5f;
        const Vector3& rOrigin = State().vCursorRayOrigin;
        // The ray is 100 long. Dividing by that instead of normalizing checks its length along
        // with its direction.
        const Vector3 vDirection = (State().vCursorRayEnd - rOrigin) / 100.0f;
        EXPECT_NEAR(o.x, rOrigin.x, 1e-5f);
        EXPECT_NEAR(o.y, rOrigin.y, 1e-5f);
        EXPECT_NEAR(o.z, rOrigin.z, 1e-5f);
        EXPECT_NEAR(d.x, vDirection.x, 1e-5f);
        EXPECT_NEAR(d.y, vDirection.y, 1e-5f);
        EXPECT_NEAR(d.z, vDirection.z, 1e-5f);
    }
    // The graphics device is the kernel's, not this test's, so its rotation is put back.
    pGFX->iViewportRotation = 0;
    // The references are cut from the tree down to the camera before the camera is released, so
    // neither the tree nor the player still points to it.
    pTree->SetUser(nullptr);
    pPlayer->SetActiveCamera(nullptr);
    pCamera->Release();
}

} // namespace
