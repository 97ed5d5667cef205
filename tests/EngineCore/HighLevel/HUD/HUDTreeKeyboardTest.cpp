// The keyboard's share of the HUD tree's input frame, through the kernel's
// input device fed with SDL key events (and, for keys no SDL key gives, with
// key events pushed into the device): typing into the focused edit box with
// and without the device's event queue, the arrows and Return on the focused
// component, and the wheel on a focused list.
#include "HUDInputTestSupport.h"
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/Game/GameTestSupport.h"

#include <string>

using namespace Torvane::EngineCore;
using namespace QelTest::HUDInput;

namespace
{

class HUDTreeKeyboardTest : public QelTest::GameSupport::OneGameTest
{
protected:
    void SetUp() override
    {
        OneGameTest::SetUp();
        pInput = Start();
        ASSERT_NE(nullptr, pInput);
        Kernel::GetInstance()->SetCurrentGame(pGame);
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
        pEdit = pTree->CreateElement(HUDElement::kTypeEdit, "edit");
        ASSERT_NE(nullptr, pEdit);
        pEdit->vSize = Vector2(0.5f, 0.2f);
        ASSERT_TRUE(pTree->SetFocusedElement(pEdit));
    }
    void TearDown() override
    {
        if (pTree) pTree->Release();
        pTree = nullptr;
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        Stop(pInput);
        OneGameTest::TearDown();
    }

    void Frame()
    {
        pInput->Update();
        pTree->UpdateFromInput(false);
    }
    void Frames() { TakeAllKeys(pInput, pTree); }
    void PushEvent(uint8_t iKey, uint16_t iCharacter, bool bDown)
    {
        const INPDevice::KeyboardEvent o = {iCharacter, iKey, (uint8_t)(bDown ? 1 : 0)};
        ASSERT_TRUE(pInput->PushKeyboardEvent(&o));
    }
    // Each key down in one frame, then up in the next.
    void Press(std::initializer_list<uint8_t> aKeys, uint16_t iCharacter = 0)
    {
        for (uint8_t k : aKeys) PushEvent(k, iCharacter, true);
        Frame();
        for (uint8_t k : aKeys) PushEvent(k, 0, false);
        Frame();
    }
    void SetText(const char* p)
    {
        pEdit->EditSetText(String(p));
    }
    std::string Text() const { return std::string(pEdit->sText.GetBuffer() ? pEdit->sText.GetBuffer() : ""); }
    std::string Called() const { return CollectedTags(*pTree); }

    INPDevice* pInput = nullptr;
    HUDTree* pTree = nullptr;
    HUDElement* pEdit = nullptr;
};

//------------------------------------------------------------------------------
// Typing
//------------------------------------------------------------------------------
TEST_F(HUDTreeKeyboardTest, KeysOfOneFrameTypeInArrivalOrderOnlyWithTheQueue)
{
    const struct
    {
        bool bQueue;
        const char* pExpected;
    } aCases[] = {
        {true, "ba11"},
        // Without the events: letters in alphabetical order, then digits,
        // one per digit though its main-row and keypad keys both went down.
        {false, "ab1"},
    };
    // "b", "a", then "1" on the main row and on the keypad.
    const uint8_t aKeys[] = {1, 0, 57, 67};
    const char aCharacters[] = "ba11";
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.bQueue);
        SetText("");
        if (c.bQueue)
            pInput->EnableKeyboardEventQueueHandling();
        else
            pInput->DisableKeyboardEventQueueHandling();
        for (int i = 0; i < 4; i++) PushEvent(aKeys[i], (uint8_t)aCharacters[i], true);
        Frame();
        EXPECT_EQ(c.pExpected, Text());
        EXPECT_EQ(strlen(c.pExpected), pEdit->EditGetCursorPos(false));
        for (uint8_t k : aKeys) PushEvent(k, 0, false);
        Frames();
        EXPECT_EQ(c.pExpected, Text()) << "releases type nothing";
    }

    // The same through SDL, with the characters it sends.
    pInput->EnableKeyboardEventQueueHandling();
    SetText("");
    Key(true, SDLK_b, 'b');
    Key(true, SDLK_a, 'a');
    Frame();
    EXPECT_EQ("ba", Text());
    Key(false, SDLK_b);
    Key(false, SDLK_a);
    Frames();
    pInput->DisableKeyboardEventQueueHandling();
    Key(true, SDLK_b, 'b');
    Key(true, SDLK_a, 'a');
    Frame();
    EXPECT_EQ("baab", Text());
}

TEST_F(HUDTreeKeyboardTest, EveryCharacterKeyTypesItsByteAndShiftChangesOnlyLetters)
{
    // Runs of consecutive key codes and the bytes they type.
    const struct
    {
        uint8_t iFirst;
        const char* pPlain;
        const char* pShifted;
    } aRuns[] = {
        {0, "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {36, " ", " "},
        {56, "0123456789", "0123456789"},
        {66, "0123456789", "0123456789"},
        {77, ",!:;<=>?@[]{}()_.#/\\$\x80&-+*'`\"|\xE8\xE9\xE0\xE7\xF9",
         ",!:;<=>?@[]{}()_.#/\\$\x80&-+*'`\"|\xE8\xE9\xE0\xE7\xF9"},
        {114, "%", "%"},
    };
    for (bool bQueue : {true, false})
    {
        if (bQueue)
            pInput->EnableKeyboardEventQueueHandling();
        else
            pInput->DisableKeyboardEventQueueHandling();
        for (uint8_t iShift : {0, 28, 29})
        {
            SetText("");
            std::string sExpected;
            for (const auto& r : aRuns)
            {
                const char* pBytes = iShift ? r.pShifted : r.pPlain;
                for (size_t i = 0; pBytes[i]; i++)
                {
                    if (iShift)
                        Press({iShift, (uint8_t)(r.iFirst + i)});
                    else
                        Press({(uint8_t)(r.iFirst + i)});
                    sExpected += pBytes[i];
                }
            }
            EXPECT_EQ(sExpected, Text()) << "queue " << bQueue << ", shift " << (int)iShift;
        }

        // Keys of no character type nothing in the one-byte encoding: the
        // controls, shifts, Escape, Return, Tab, Alt and keys past the table.
        SetText("");
        for (uint8_t k : {26, 27, 28, 29, 34, 35, 37, 38, 43, 112, 113, 115, 200, 255}) Press({k}, 'x');
        EXPECT_EQ("", Text()) << "queue " << bQueue;
    }
}

TEST_F(HUDTreeKeyboardTest, AUTF8BoxTypesTheEventsCharacterAndAOneByteBoxTheTablesByte)
{
    const struct
    {
        uint8_t iEncoding;
        uint8_t iKey;
        uint16_t iCharacter;
        const char* pExpected;
    } aCases[] = {
        // The character counts in UTF-8, whatever the key.
        {HUDElement::kEncodingUTF8, 255, 0x00E9, "ab\xC3\xA9"},
        {HUDElement::kEncodingUTF8, 108, 0x00E9, "ab\xC3\xA9"},
        {HUDElement::kEncodingUTF8, 0, 'q', "abq"},
        {HUDElement::kEncodingUTF8, 255, 0x20AC, "ab\xE2\x82\xAC"},
        // Space types a space whatever it carries; a character of 0 and the
        // ignored keys type nothing; the editing keys edit.
        {HUDElement::kEncodingUTF8, 36, 0, "ab "},
        {HUDElement::kEncodingUTF8, 255, 0, "ab"},
        {HUDElement::kEncodingUTF8, 35, '\r', "ab"},
        {HUDElement::kEncodingUTF8, 43, '\t', "ab"},
        {HUDElement::kEncodingUTF8, 34, 27, "ab"},
        {HUDElement::kEncodingUTF8, 112, 'x', "ab"},
        {HUDElement::kEncodingUTF8, 76, 8, "a"},
        // The one-byte encoding reads the key through its table.
        {HUDElement::kEncodingAscii, 108, 0x00E9, "ab\xE9"},
        {HUDElement::kEncodingAscii, 108, 0, "ab\xE9"},
        {HUDElement::kEncodingAscii, 255, 0x00E9, "ab"},
        {HUDElement::kEncodingAscii, 76, 8, "a"},
    };
    for (const auto& c : aCases)
    {
        pEdit->EditSetTextEncoding(c.iEncoding);
        SetText("ab");
        Press({c.iKey}, c.iCharacter);
        EXPECT_EQ(c.pExpected, Text()) << "encoding " << (int)c.iEncoding << ", key " << (int)c.iKey;
    }

    // Through SDL: a key SDL knows no engine key of comes as 255 with its
    // character.
    pEdit->EditSetTextEncoding(HUDElement::kEncodingUTF8);
    SetText("");
    Key(true, SDLK_WORLD_73, 0x00E9);
    Key(false, SDLK_WORLD_73);
    Frames();
    EXPECT_EQ("\xC3\xA9", Text());
    EXPECT_EQ(2u, pEdit->EditGetCursorPos(false));
}

TEST_F(HUDTreeKeyboardTest, EditingKeysMoveTheCursorAndRemoveCharacters)
{
    const struct
    {
        bool bQueue;
        uint8_t iEncoding;
    } aModes[] = {
        {true, HUDElement::kEncodingAscii},
        {true, HUDElement::kEncodingUTF8},
        {false, HUDElement::kEncodingAscii},
    };
    for (const auto& m : aModes)
    {
        SCOPED_TRACE(std::to_string(m.bQueue) + "/" + std::to_string(m.iEncoding));
        if (m.bQueue)
            pInput->EnableKeyboardEventQueueHandling();
        else
            pInput->DisableKeyboardEventQueueHandling();
        pEdit->EditSetTextEncoding(m.iEncoding);
        SetText("abcd");
        // Home, Right, Delete after, End, Left, Backspace, through SDL.
        const struct
        {
            SDLKey iSymbol;
            uint16_t iCharacter;
            const char* pText;
            uint16_t iCursor;
        } aSteps[] = {
            {SDLK_HOME, 0, "abcd", 0},  {SDLK_RIGHT, 0, "abcd", 1}, {SDLK_DELETE, 127, "acd", 1},
            {SDLK_END, 0, "acd", 3},    {SDLK_LEFT, 0, "acd", 2},   {SDLK_BACKSPACE, 8, "ad", 1},
            {SDLK_BACKSPACE, 8, "d", 0}, {SDLK_BACKSPACE, 8, "d", 0},
        };
        for (const auto& s : aSteps)
        {
            Key(true, s.iSymbol, s.iCharacter);
            Key(false, s.iSymbol);
            Frames();
            EXPECT_EQ(s.pText, Text()) << s.iSymbol;
            EXPECT_EQ(s.iCursor, pEdit->EditGetCursorPos(false)) << s.iSymbol;
        }
    }
}

//------------------------------------------------------------------------------
// Arrows, Return and the wheel
//------------------------------------------------------------------------------
TEST_F(HUDTreeKeyboardTest, ArrowsQueueTheFocusedEventActionsAndReturnItsOnClickedAction)
{
    const char* const aTags[] = {"up", "down", "right", "left"};
    for (uint8_t i = 0; i < 4; i++)
        pEdit->aEventActions[HUDElement::kEventUpArrowPressed + i] = pTree->CreateAction(aTags[i]);
    pEdit->pSecondaryAction = pTree->CreateAction("edit.return");
    SetText("abc");

    // In one frame the four go in the order of their event types, and the
    // side arrows also move the edit cursor.
    Key(true, SDLK_LEFT);
    Key(true, SDLK_DOWN);
    Key(true, SDLK_RIGHT);
    Key(true, SDLK_UP);
    Frame();
    EXPECT_EQ("up down right left", Called());
    EXPECT_EQ(3u, pEdit->EditGetCursorPos(false)) << "left, then right (stopped at the end)";
    Frame();
    EXPECT_EQ("", Called()) << "held keys do nothing";
    for (SDLKey k : {SDLK_LEFT, SDLK_DOWN, SDLK_RIGHT, SDLK_UP}) Key(false, k);
    Frames();
    Key(true, SDLK_LEFT);
    Frame();
    EXPECT_EQ("left", Called());
    EXPECT_EQ(2u, pEdit->EditGetCursorPos(false));
    Key(false, SDLK_LEFT);
    Frames();

    // Return: a button's and an edit box's on-clicked action, nothing on
    // other kinds, and nothing without the focus or the keyboard.
    HUDElement* pButton = pTree->CreateElement(HUDElement::kTypeButton, "button");
    HUDElement* pLabel = pTree->CreateElement(HUDElement::kTypeLabel, "label");
    ASSERT_NE(nullptr, pButton);
    ASSERT_NE(nullptr, pLabel);
    for (HUDElement* p : {pButton, pLabel}) p->vSize = Vector2(0.2f, 0.2f);
    pLabel->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    pButton->pPrimaryAction = pTree->CreateAction("button.click");
    pButton->pSecondaryAction = pTree->CreateAction("button.return");
    pLabel->pSecondaryAction = pTree->CreateAction("label.return");
    const struct
    {
        HUDElement* pFocus;
        bool bKeyboard;
        const char* pCalled;
    } aCases[] = {
        {pButton, true, "button.return"}, {pEdit, true, "edit.return"}, {pLabel, true, ""},
        {nullptr, true, ""},              {pButton, false, ""},
    };
    for (const auto& c : aCases)
    {
        pTree->SetFocusedElement(c.pFocus);
        if (!c.bKeyboard) pInput->DisableKeyboardHandling();
        Key(true, SDLK_RETURN, '\r');
        Frame();
        EXPECT_EQ(c.pCalled, Called()) << (c.pFocus ? pTree->GetElementTag(c.pFocus) : "none") << c.bKeyboard;
        pInput->EnableKeyboardHandling();
        Key(false, SDLK_RETURN);
        Frames();
    }
}

TEST_F(HUDTreeKeyboardTest, TheWheelScrollsOnlyAFocusedWheelListWhileKeysAreHandled)
{
    HUDElement* pList = pTree->CreateElement(HUDElement::kTypeList, "list");
    ASSERT_NE(nullptr, pList);
    pList->vSize = Vector2(0.5f, 0.5f);
    pList->fListItemsHeight = 0.25f;
    for (int i = 0; i < 10; i++) pList->ListAddItem(String("item"), nullptr);
    ASSERT_GT(pList->ListGetVScrollRange(), 0.0f);

    const struct
    {
        bool bFocus;
        bool bKeyboard;
        bool bWheelFlag;
        bool bScrolls;
    } aCases[] = {
        {true, true, true, true},
        {false, true, true, false},
        {true, false, true, false},
        {true, true, false, false},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(std::to_string(c.bFocus) + std::to_string(c.bKeyboard) + std::to_string(c.bWheelFlag));
        pList->ListEnableMouseScrollWheel(c.bWheelFlag);
        pList->ListSetVScrollPos(0.0f);
        pTree->SetFocusedElement(c.bFocus ? pList : nullptr);
        if (!c.bKeyboard) pInput->DisableKeyboardHandling();

        Pointer(SDL_MOUSEBUTTONDOWN, 0.9f, 0.9f, SDL_BUTTON_WHEELDOWN);
        Frame();
        const float fDown = pList->ListGetVScrollPos();
        EXPECT_EQ(c.bScrolls, fDown > 0.0f);
        Pointer(SDL_MOUSEBUTTONDOWN, 0.9f, 0.9f, SDL_BUTTON_WHEELUP);
        Frame();
        EXPECT_EQ(c.bScrolls, pList->ListGetVScrollPos() < fDown);
        EXPECT_FLOAT_EQ(0.0f, pList->ListGetVScrollPos());
        pInput->EnableKeyboardHandling();
    }
}

} // namespace
