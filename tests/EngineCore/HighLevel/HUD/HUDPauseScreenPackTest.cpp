// The pack's settings and pause screen, "PauseHUD", instantiated on a user of
// a game and clicked and typed into through the kernel's input device with
// pushed SDL events: its components are there, the sound button's click
// queues its event for the user's "MainAI" model, and the player name field
// takes a typed name.
#include "HUDInputTestSupport.h"
#include "HUDPackTestSupport.h"
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/ShippedPack.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Torvane::EngineCore;

namespace
{

// The handlers the user's queue holds for the model "MainAI", in order.
std::string QueuedMainAIEvents(const Game& oGame)
{
    // Each handler name is followed by a space, so one queued event reads "onSoundOnOff ", two
    // would read as two names in queue order, and an empty queue gives "". Messages for other
    // models are left out.
    std::string s;
    for (const QelTest::GameSupport::UserMessage& o :
         QelTest::GameSupport::ReadUserMessages(oGame.GetMessageManager()->GetImmediateQueue(), false))
        if (o.sModel == "MainAI") s += o.sFirstArgument + " ";
    return s;
}

} // namespace

namespace
{

// The base fixture calls the two hooks around the life of the game: SDL and the input device are
// ready before the user and its HUD tree exist, and SDL is shut down only after the game is
// released.
class HUDPauseScreenPackTest : public QelTest::PackHUDUserTest
{
protected:
    void BeforeTheGame() override
    {
        // SDL reads this variable when its video part starts, so it has to be set before SDL_Init.
        // The dummy driver needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE));
        pInput = Kernel::GetInstance()->GetINPDevice();
        ASSERT_NE(nullptr, pInput);
        // A square of 1000 pixels makes half the window 500 pixels, the factor Click uses. A
        // change to this size has to be made there too.
        pInput->SetWindowRect(0, 0, 1000, 1000);
        pInput->EnableMouseHandling();
    }
    void AfterTheGame() override { SDL_Quit(); }

    // A press and a release at the centre of the component, a frame each.
    void Click(const HUDElement* p)
    {
        // The component's own origin is its centre. The result is in the tree's global space,
        // which runs from -1 to 1 on both axes with y pointing up.
        const Vector2 g = p->LocalToGlobal(Vector2(0, 0), pTree->GetInverseAspectRatio());
        // The press is pushed, read by the device and handed to the tree before the release is
        // pushed, so the tree sees the two as separate steps.
        for (uint8_t iType : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP})
        {
            SDL_Event o;
            memset(&o, 0, sizeof(o));
            o.type = iType;
            o.button.button = SDL_BUTTON_LEFT;
            // Global -1 to 1 becomes pixel 0 to 1000, and y is turned over because pixels count
            // downwards. A centre at (0.5, 0.5) gives x = 1.5 * 500 = 750 and y = 0.5 * 500 = 250.
            o.button.x = (Uint16)std::lround((g.x + 1.0f) * 500.0f);
            o.button.y = (Uint16)std::lround((1.0f - g.y) * 500.0f);
            ASSERT_EQ(0, SDL_PushEvent(&o));
            pInput->Update();
            pTree->UpdateFromInput(false);
        }
    }

    INPDevice* pInput = nullptr;
};

TEST_F(HUDPauseScreenPackTest, TheSoundButtonsClickReachesTheUsersMainAIModel)
{
    HUDTemplate* pTemplate = Template("PauseHUD");
    ASSERT_NE(nullptr, pTemplate);
    // The instance name becomes the prefix of the tags, hence "PauseHUD.SoundsButton" and the
    // others below.
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "PauseHUD"));
    EXPECT_EQ("", oLog.Problems());
    for (const char* p : {"Page", "BUTTONS", "PauseTxt", "SoundsButton", "MusicsButton", "SensitivityButton",
                          "FlipControls", "PlayerNameTxt", "ResetGameButton", "quitxt", "Restart", "Component4",
                          "gamekey"})
        EXPECT_NE(nullptr, pTree->GetElementFromTag((std::string("PauseHUD.") + p).c_str())) << p;
    EXPECT_NE(nullptr, pTree->GetActionFromTag("PauseHUD.FadeTxtInOUT"));
    EXPECT_EQ(HUDElement::kTypeEdit, pTree->GetElementFromTag("PauseHUD.PlayerNameTxt")->iType);
    // Opening, the screen lets the on-screen keyboard serve the name field.
    pTree->RunOneFrame(0.1f);
    EXPECT_EQ("onShowVirtualKeyboard ", QueuedMainAIEvents(*pGame));
    // The queue keeps its messages until flushed. Without this the next comparison would find the
    // opening event in front of the click's.
    pGame->GetMessageManager()->FlushAIMessages();
    const HUDElement* pSounds = pTree->GetElementFromTag("PauseHUD.SoundsButton");
    ASSERT_NE(nullptr, pSounds);
    EXPECT_NE(nullptr, pSounds->pBackgroundImage) << "the sprite sheet";
    EXPECT_FLOAT_EQ(0.8f, pSounds->vBackgroundImageUVOffset.y) << "the sound-on sprite";

    // Click only feeds the input in; the frame run after it comes before the queue is read.
    Click(pSounds);
    pTree->RunOneFrame(0.1f);
    EXPECT_EQ("onSoundOnOff ", QueuedMainAIEvents(*pGame)) << "queued for the user's MainAI";
    pGame->GetMessageManager()->FlushAIMessages();

    Click(pTree->GetElementFromTag("PauseHUD.MusicsButton"));
    pTree->RunOneFrame(0.1f);
    EXPECT_EQ("onMusicOnOff ", QueuedMainAIEvents(*pGame));
    pGame->GetMessageManager()->FlushAIMessages();

    pTree->DestroyTemplateInstance("PauseHUD");
}

TEST_F(HUDPauseScreenPackTest, ANameTypedIntoThePlayerNameFieldBecomesItsText)
{
    using QelTest::HUDInput::Key;
    // The fixture turns on the mouse alone, so a test that types has to enable the keyboard and
    // disable it again at its end.
    pInput->EnableKeyboardHandling();
    HUDTemplate* pTemplate = Template("PauseHUD");
    ASSERT_NE(nullptr, pTemplate);
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "PauseHUD"));
    HUDElement* pName = pTree->GetElementFromTag("PauseHUD.PlayerNameTxt");
    ASSERT_NE(nullptr, pName);
    EXPECT_STREQ("Player", pName->sText.GetBuffer());

    // A click gives it the focus; End and six Backspaces empty it.
    Click(pName);
    // The keys below are meant for the focused component, so there is no point in going on if the
    // click did not give the field the focus.
    ASSERT_EQ(pName, pTree->GetFocusedElement());
    // Backspace deletes what stands before the cursor, and the click may have put it in mid-text.
    // From the end, six presses remove the six characters of "Player".
    Key(true, SDLK_END);
    Key(false, SDLK_END);
    for (int i = 0; i < 6; i++)
    {
        Key(true, SDLK_BACKSPACE, 8);
        Key(false, SDLK_BACKSPACE);
    }
    // The keys pushed so far reach the field here, so the text can be checked only after this
    // call.
    QelTest::HUDInput::TakeAllKeys(pInput, pTree);
    EXPECT_EQ(0u, pName->sText.GetCharCount());

    QelTest::HUDInput::Type("Player 1");
    QelTest::HUDInput::TakeAllKeys(pInput, pTree);
    EXPECT_STREQ("Player 1", pName->sText.GetBuffer());
    // "Player 1" has eight characters, so the cursor stands behind the last one.
    EXPECT_EQ(8u, pName->EditGetCursorPos(false));
    Key(true, SDLK_BACKSPACE, 8);
    Key(false, SDLK_BACKSPACE);
    QelTest::HUDInput::TakeAllKeys(pInput, pTree);
    // Only the "1" is gone; the space before it is kept and not trimmed.
    EXPECT_STREQ("Player ", pName->sText.GetBuffer());
    EXPECT_EQ(pName, pTree->GetFocusedElement());

    pTree->DestroyTemplateInstance("PauseHUD");
    pInput->DisableKeyboardHandling();
}

} // namespace
