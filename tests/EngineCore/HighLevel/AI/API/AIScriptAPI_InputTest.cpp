// The input package through its slots: what the kernel's input device holds
// afterwards, for a local user, a remote user and a bad handle.
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Torvane::EngineCore;
using QelTest::ScriptBoolean;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
namespace Slot = QelX::AIEngineAPISlot;

namespace Torvane
{
namespace EngineCore
{
// Lets a test declare a joypad present without hardware, by writing the device's own joypad table.
struct INPDeviceTestAccess
{
    // The flag written is bPresent, and the index goes straight into aJoypads with no range check
    // here, so the caller has to pass a valid one.
    static void SetForceFeedback(INPDevice& o, uint8 iJoypad, bool b) { o.aJoypads[iJoypad].bPresent = b; }
};
} // namespace EngineCore
} // namespace Torvane

namespace
{

// Gives each test one game with a local and a remote player, plus the input device. That device
// comes from the kernel singleton and not from the game, so state a test leaves on it has to be
// undone by hand.
class InputBindings : public QelTest::GameSupport::OneGameTest
{
protected:
    void SetUp() override
    {
        OneGameTest::SetUp();
        // Taking the game's default player ID matters: the bindEvent test expects its mapping on
        // the tree of exactly this player.
        pLocal = pGame->CreatePlayer(pGame->GetDefaultPlayerID(), 0, 0);
        pRemote = pGame->CreatePlayer(3, 0, 0);
        ASSERT_TRUE(pLocal && pRemote);
        pRemote->SetLocal(false);
        pDevice = Kernel::GetInstance()->GetINPDevice();
        ASSERT_NE(nullptr, pDevice);
        pCalls.reset(new QelTest::ScriptCalls(pGame));
    }
    void TearDown() override
    {
        // The script calls were built on pGame, so they go before the players and the game do.
        pCalls.reset();
        // A failed ASSERT in SetUp still leads to TearDown, possibly before pDevice was set.
        if (pDevice)
        {
            pDevice->DisableVirtualMouseHandling();
            pDevice->SetVirtualMouseButtonState(1, false);
            INPDeviceTestAccess::SetForceFeedback(*pDevice, 0, false);
        }
        pGame->DestroyAllPlayers();
        OneGameTest::TearDown();
    }
    ScriptValue User(GamePlayer* p) { return pCalls->HandleTo(AIStack::kHandleUser, p); }

    GamePlayer* pLocal = nullptr;
    GamePlayer* pRemote = nullptr;
    INPDevice* pDevice = nullptr;
    std::unique_ptr<QelTest::ScriptCalls> pCalls;
};

TEST_F(InputBindings, TheVirtualMouseIsReadBackThroughTheDevice)
{
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            // The refused handles run first, while the mouse is still off, so the check after the
            // loop shows that none of them switched it on.
            for (const ScriptValue& oBad : {User(pRemote), QelTest::ScriptNil(), QelTest::ScriptHandle(77)})
            {
                EXPECT_FALSE(c.Slot(Slot::input_enableVirtualMouse, {oBad, ScriptBoolean(true)}, 1)[0].bBoolean);
                c.Slot0(Slot::input_setVirtualMousePosition, {oBad, ScriptNumber(0.9f), ScriptNumber(0.9f)});
            }
            EXPECT_FALSE(pDevice->IsVirtualMouseHandled());
            EXPECT_TRUE(c.Slot(Slot::input_enableVirtualMouse, {User(pLocal), ScriptBoolean(true)}, 1)[0].bBoolean);
            EXPECT_TRUE(pDevice->IsVirtualMouseHandled());
            c.Slot0(Slot::input_setVirtualMousePosition, {User(pLocal), ScriptNumber(0.25f), ScriptNumber(-1.5f)});
            // 0.25 and -1.5 are exact in binary floating point, so plain equality is enough here.
            EXPECT_EQ(0.25f, pDevice->GetMousePos().x);
            EXPECT_EQ(-1.5f, pDevice->GetMousePos().y) << "stored unchanged";

            // Buttons keep their low 8 bits; 8 and above name none.
            const struct
            {
                float fButton;
                bool bDown;
                uint8 iSeen; // the button to look at
                bool bSeenDown;
            } aButtons[] = {{1, true, 1, true}, {257, false, 1, false}, {8, true, 0, false}, {263, true, 7, true}};
            // The rows build on each other. 257 keeps 1 in its low 8 bits, so its release lets go
            // of the button pressed by the first row; 263 keeps 7. 8 stays 8, and looking at
            // button 0 shows that it did not wrap round to the first button.
            for (const auto& o : aButtons)
            {
                c.Slot0(Slot::input_setVirtualMouseButtonDown,
                        {User(pLocal), ScriptNumber(o.fButton), ScriptBoolean(o.bDown)});
                EXPECT_EQ(o.bSeenDown, pDevice->IsMouseButtonDown(o.iSeen)) << o.fButton;
            }
            // TearDown releases button 1 only, so button 7 is let go here.
            c.Slot0(Slot::input_setVirtualMouseButtonDown, {User(pLocal), ScriptNumber(7), ScriptBoolean(false)});

            // The result tells that the user was accepted, not the new state: switching off
            // answers true as well.
            EXPECT_TRUE(c.Slot(Slot::input_enableVirtualMouse, {User(pLocal), ScriptBoolean(false)}, 1)[0].bBoolean);
            EXPECT_FALSE(pDevice->IsVirtualMouseHandled());
            EXPECT_TRUE(c.Slot(Slot::input_enableMultiTouch, {User(pLocal), ScriptBoolean(true)}, 1)[0].bBoolean);
            EXPECT_TRUE(pDevice->IsMultiTouchHandled());
            EXPECT_TRUE(c.Slot(Slot::input_enableMultiTouch, {User(pLocal), ScriptBoolean(false)}, 1)[0].bBoolean);
            EXPECT_FALSE(pDevice->IsMultiTouchHandled());
        });
}

TEST_F(InputBindings, JoypadTypeAndVibration)
{
    QelTest::ScriptCalls& c = *pCalls;
    // Has to come before the type table, whose rows expect 3 for joypad 0. Joypad 1 is left as it
    // was and serves as the one without force feedback.
    INPDeviceTestAccess::SetForceFeedback(*pDevice, 0, true);
    c.Run(
        [&]
        {
            const struct
            {
                ScriptValue oUser;
                float fJoypad, fType;
            } aTypes[] = {{User(pLocal), 0, 3},  {User(pLocal), 1, 0},   {User(pLocal), 256, 3},
                          {User(pLocal), -1, 3}, {User(pRemote), 0, 0}, {QelTest::ScriptNil(), 0, 0}};
            // 256 has 0 in its low 8 bits and reads joypad 0. -1 reads joypad 0 too, so a negative
            // number becomes 0 and does not wrap to 255. A remote user or nil gets the number 0,
            // the same answer as joypad 1.
            for (const auto& o : aTypes)
                EXPECT_EQ(o.fType, c.Slot(Slot::input_getJoypadType, {o.oUser, ScriptNumber(o.fJoypad)}, 1)[0].fNumber)
                    << o.fJoypad;

            const struct
            {
                float fIn, fStored;
            } aMagnitudes[] = {{2, 1}, {-3, -1}, {0.5f, 0.5f}, {NAN, 0}, {-0.25f, -0.25f}};
            // Values are clamped to the range -1 to 1. NaN follows 0.5, so finding 0 proves that
            // it was stored as 0 and not skipped. The last row leaves -0.25 behind, which the
            // remote user's check below relies on.
            for (const auto& o : aMagnitudes)
            {
                c.Slot0(Slot::input_setJoypadVibrationsMagnitude, {User(pLocal), ScriptNumber(0), ScriptNumber(o.fIn)});
                EXPECT_EQ(o.fStored, pDevice->GetJoypad(0).fMagnitude) << o.fIn;
            }
            // A joypad without force feedback, and a remote user: nothing.
            c.Slot0(Slot::input_setJoypadVibrationsMagnitude, {User(pLocal), ScriptNumber(1), ScriptNumber(1)});
            EXPECT_EQ(0.0f, pDevice->GetJoypad(1).fMagnitude);
            c.Slot0(Slot::input_setJoypadVibrationsMagnitude, {User(pRemote), ScriptNumber(0), ScriptNumber(1)});
            EXPECT_EQ(-0.25f, pDevice->GetJoypad(0).fMagnitude);
        });
}

TEST_F(InputBindings, BindEventForwardsOnTheDefaultUsersTree)
{
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            // Exported only: called by its name. The first argument is not
            // read.
            const ScriptValue a[] = {User(pRemote), ScriptNumber(4), ScriptNumber(65), ScriptNumber(1),
                                     ScriptText("CamAI")};
            // The count has to match the five entries of the array. No result is expected, so the
            // result pointer is null.
            EXPECT_EQ(0, QelX_AIScriptAPI_input_bindEvent(5, a, nullptr));
        });
    const Array<HUDTree::InputEventMapping>& a = pLocal->GetHUDTree()->GetInputEventMappings();
    // The handle passed was the remote player's, yet the single mapping is on the local player's
    // tree.
    ASSERT_EQ(1u, a.GetCount());
    // The second argument lands in the top byte and the third below it: 4 and 65 give 0x04000041.
    EXPECT_EQ((4u << 24) | 65u, a[0].iEventCode);
    EXPECT_EQ(1u, a[0].iTarget);
    EXPECT_STREQ("CamAI", a[0].sAIModelName.GetBuffer());
    EXPECT_EQ(0u, pRemote->GetHUDTree()->GetInputEventMappings().GetCount());
}

} // namespace
