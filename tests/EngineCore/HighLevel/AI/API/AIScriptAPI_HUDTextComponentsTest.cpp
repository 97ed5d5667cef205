// The hud bindings of labels, buttons, checks and edits, through their
// slots: texts on any kind, the edit's maximum length, cut (whole UTF-8
// characters), cursor in bytes and characters and the texts on either side
// of it, the action slots, the check's state and icons from the pack, and
// every binding's answer to bad handles; then the HUD's input path with
// real SDL events on components set up by the bindings: Return on an edit,
// a click on a button, and a secure edit whose typing stays out of the log.
#include "HUDBindingTestSupport.h"

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/HUD/HUDInputTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

using namespace Torvane::EngineCore;
using namespace QelTest;
using namespace QelTest::HUDBinding;

namespace
{

// Adds nothing to HUDBindingTest; it only gives these tests a suite name of their own.
class HUDTextComponentsBindingTest : public HUDBindingTest
{
};

TEST_F(HUDTextComponentsBindingTest, TextsGoOnAnyKindAndTheSameTextChangesNothing)
{
    Run(
        [&]
        {
            // Each setter is read back through each getter, so 3 setters, 6 texts and 4 getters
            // make 72 comparisons. The edit's own setter is left to the next test, because it also
            // cuts the text and moves the cursor.
            const uint32 aSetters[] = {Slot::hud_setLabelText, Slot::hud_setButtonText,
                                       Slot::hud_setCheckText};
            const uint32 aGetters[] = {Slot::hud_getLabelText, Slot::hud_getButtonText,
                                       Slot::hud_getCheckText, Slot::hud_getEditText};
            // Each row pairs a script value with the text expected after conversion, in the quoted
            // form Show gives a string. Numbers turn into text with few digits, so 100000000 reads
            // back as 1e+08. Nil and a boolean store an empty text, not the words nil or true.
            const struct
            {
                ScriptValue v;
                const char* pText;
            } aTexts[] = {{T("PLAY"), "\"PLAY\""},     {N(1.5f), "\"1.5\""},
                          {N(100000000), "\"1e+08\""}, {Nil(), "\"\""},
                          {B(true), "\"\""},           {T("\xC3\xA9t\xC3\xA9"), "\"\xC3\xA9t\xC3\xA9\""}};
            for (uint32 iSetter : aSetters)
                for (const auto& t : aTexts)
                {
                    // A picture takes a text as well as any kind.
                    const ScriptValue c = NewComponent(HUDElement::kTypePicture);
                    // The 0 is the number of results asked for: the text setters answer nothing,
                    // while the getters below are called for one result.
                    CallWith(iSetter, {c, t.v}, 0);
                    for (uint32 iGetter : aGetters)
                        EXPECT_EQ(t.pText, Show(CallWith(iGetter, {c}, 1))) << iSetter << " " << iGetter;
                }

            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            // The raw pointer lets the test reach the layout cache, which it both sets and reads
            // directly below.
            HUDElement* e = Component(c);
            for (uint32 iSetter : aSetters)
            {
                // The flag is raised again before each setter, so a false afterwards can come only
                // from that one call. The label's setter stores SCORE over the empty text and
                // clears the flag; the button's and the check's find SCORE already there and leave
                // it raised.
                e->oTextLayoutCache.bValid = true;
                CallWith(iSetter, {c, T("SCORE")}, 0);
                EXPECT_EQ(iSetter == aSetters[0], !e->oTextLayoutCache.bValid)
                    << "only the first is a change";
            }
        });
}

TEST_F(HUDTextComponentsBindingTest, AnEditKeepsItsMaximumLengthOfWholeCharactersAndPutsTheCursorAtTheEnd)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeEdit);
            HUDElement* e = Component(c);
            // The text is 976 characters longer than the 1024 an edit allows before a script has
            // set a maximum. The letters take one byte each, so a cursor counted in bytes and one
            // counted in characters would both read 1024.
            const std::string s2000(2000, 'x');
            Call0(Slot::hud_setEditText, {c, T(s2000.c_str())});
            EXPECT_EQ(1024u, e->sText.GetCharCount());
            EXPECT_EQ("1024", Show(Call1(Slot::hud_getEditCursorPosition, {c})));
            EXPECT_EQ("1024", Show(Call1(Slot::hud_getEditTextMaxLength, {c})));

            // The same text again keeps the cursor where it is.
            Call0(Slot::hud_setEditText, {c, T("abc")});
            // Setting a new text has just put the cursor at 3, so it is moved to 1 first;
            // otherwise a setter that always jumped to the end could not be told from one that
            // leaves the cursor alone.
            Call0(Slot::hud_setEditCursorPosition, {c, N(1)});
            Call0(Slot::hud_setEditText, {c, T("abc")});
            EXPECT_EQ("1", Show(Call1(Slot::hud_getEditCursorPosition, {c})));
            // The two readers must split the text without loss or overlap: at 1, "abc" gives "a"
            // and "bc". A position past the end is held to the length, so 9 acts like 3, with the
            // whole text before the cursor and nothing after it.
            const struct
            {
                float fCursor;
                const char* pBefore;
                const char* pAfter;
            } aAround[] = {{3, "\"abc\"", "\"\""},
                           {1, "\"a\"", "\"bc\""},
                           {0, "\"\"", "\"abc\""},
                           {9, "\"abc\"", "\"\""}};
            for (const auto& a : aAround)
            {
                Call0(Slot::hud_setEditCursorPosition, {c, N(a.fCursor)});
                EXPECT_EQ(a.pBefore, Show(Call1(Slot::hud_getEditTextBeforeCursor, {c}))) << a.fCursor;
                EXPECT_EQ(a.pAfter, Show(Call1(Slot::hud_getEditTextAfterCursor, {c}))) << a.fCursor;
            }

            // A cut at an odd length: whole characters under UTF-8, bytes
            // under the single-byte encoding.
            const std::string sAcutes = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
            // Each accented letter is the two bytes C3 A9, so the four of them take 8 bytes. With
            // a maximum of 5 and encoding 1, two letters fill 4 bytes and the fifth byte would be
            // half a letter, so it is dropped. Encoding 0 keeps all 5 bytes and ends on a lone C3.
            // Encoding 2 cuts like encoding 1, and a maximum of 8 fits the text exactly.
            const struct
            {
                float fEncoding, fMax;
                const char* pKept;
            } aCuts[] = {{1, 5, "\xC3\xA9\xC3\xA9"},
                         {1, 3, "\xC3\xA9"},
                         {2, 5, "\xC3\xA9\xC3\xA9"},
                         {0, 5, "\xC3\xA9\xC3\xA9\xC3"},
                         {1, 8, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}};
            for (const auto& k : aCuts)
            {
                const ScriptValue d = NewComponent(HUDElement::kTypeEdit);
                // Encoding and maximum have to be in place before the text, because the cut is
                // made when the text is set, by the values the edit holds at that moment.
                Call0(Slot::hud_setEditTextEncoding, {d, N(k.fEncoding)});
                Call0(Slot::hud_setEditTextMaxLength, {d, N(k.fMax)});
                Call0(Slot::hud_setEditText, {d, T(sAcutes.c_str())});
                EXPECT_EQ(std::string("\"") + k.pKept + "\"", Show(Call1(Slot::hud_getEditText, {d})))
                    << k.fEncoding << " " << k.fMax;
                // The field holds a byte offset, unlike the number a script reads under UTF-8. For
                // the row with encoding 1 and maximum 5 it is 4, the length of the kept bytes, not
                // 2, the count of letters.
                EXPECT_EQ(strlen(k.pKept), Component(d)->iEditCursorPos);
            }

            // A shorter maximum leaves the text; 65536 is 0.
            Call0(Slot::hud_setEditText, {c, T("0123456789")});
            Call0(Slot::hud_setEditTextMaxLength, {c, N(3)});
            EXPECT_EQ("\"0123456789\"", Show(Call1(Slot::hud_getEditText, {c})));
            EXPECT_EQ("3", Show(Call1(Slot::hud_getEditTextMaxLength, {c})));
            // 65536 is one more than sixteen bits can hold, and its low sixteen bits are all zero,
            // hence the 0 read back.
            Call0(Slot::hud_setEditTextMaxLength, {c, N(65536)});
            EXPECT_EQ("0", Show(Call1(Slot::hud_getEditTextMaxLength, {c})));
        });
}

TEST_F(HUDTextComponentsBindingTest, TheCursorCountsCharactersOnlyUnderUTF8AndOnlyOnEdits)
{
    Run(
        [&]
        {
            // The text is an accented letter and an a: bytes C3 A9 61, so 3 bytes and 2
            // characters. Position 1 is byte 2 under encoding 1 but byte 1, the middle of the
            // letter, under encoding 0. Position 9 stops at byte 3, which reads as 2 or as 3 by
            // encoding. 65537 wraps to 1 in sixteen bits, and -1 ends up at 0.
            const struct
            {
                float fEncoding;
                float fSet;
                uint16 iByte;
                const char* pRead;
                const char* pBefore;
            } aCases[] = {
                {1, 1, 2, "1", "\"\xC3\xA9\""},
                {0, 1, 1, "1", "\"\xC3\""},
                {1, 2, 3, "2",
                 "\"\xC3\xA9"
                 "a\""},
                {1, 9, 3, "2",
                 "\"\xC3\xA9"
                 "a\""},
                {0, 9, 3, "3",
                 "\"\xC3\xA9"
                 "a\""},
                {1, 65537, 2, "1", "\"\xC3\xA9\""},
                {1, -1, 0, "0", "\"\""},
            };
            for (const auto& k : aCases)
            {
                const ScriptValue c = NewComponent(HUDElement::kTypeEdit);
                // The encoding comes first because it decides what the position passed below
                // means: characters under UTF-8, bytes otherwise.
                Call0(Slot::hud_setEditTextEncoding, {c, N(k.fEncoding)});
                // The literal is split in two because a is a hex digit: written in one piece, the
                // escape would read as xA9a instead of the byte A9 followed by a letter.
                Call0(Slot::hud_setEditText, {c, T("\xC3\xA9"
                                                   "a")});
                Call0(Slot::hud_setEditCursorPosition, {c, N(k.fSet)});
                EXPECT_EQ(k.iByte, Component(c)->iEditCursorPos) << k.fEncoding << " " << k.fSet;
                EXPECT_EQ(k.pRead, Show(Call1(Slot::hud_getEditCursorPosition, {c})))
                    << k.fEncoding << " " << k.fSet;
                EXPECT_EQ(k.pBefore, Show(Call1(Slot::hud_getEditTextBeforeCursor, {c})));
            }

            // Other kinds: nothing moves, and the cursor readers answer 0
            // and empty texts.
            const ScriptValue l = NewComponent(HUDElement::kTypeLabel);
            Call0(Slot::hud_setLabelText, {l, T("abc")});
            // The field is written directly, since the binding refuses to move a label's cursor. A
            // value other than 0 is needed: it shows that the setter below left the field alone,
            // and that the reader's 0 is its answer for the kind and not the stored offset.
            Component(l)->iEditCursorPos = 2;
            Call0(Slot::hud_setEditCursorPosition, {l, N(0)});
            EXPECT_EQ(2, Component(l)->iEditCursorPos);
            EXPECT_EQ("0", Show(Call1(Slot::hud_getEditCursorPosition, {l})));
            EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getEditTextBeforeCursor, {l})));
            EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getEditTextAfterCursor, {l})));
        });
}

TEST_F(HUDTextComponentsBindingTest, ActionSlotsTakeOnlyActionsOfTheComponentsTree)
{
    // A second player brings a HUD tree of its own. An action made there has a valid handle of the
    // right kind, so only its tree can be the reason for a refusal.
    GamePlayer* pOther = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    ASSERT_NE(nullptr, pOther);
    Run(
        [&]
        {
            HUDAction* pA = pTree->CreateAction("A");
            HUDAction* pB = pTree->CreateAction("B");
            const ScriptValue a = Handle(pA), b = Handle(pB);
            const ScriptValue oForeign = Handle(pOther->GetHUDTree()->CreateAction("foreign"));
            // The rows name the field behind each setter. Buttons and checks share the same two
            // action fields, and the edit's changed action uses the second one. A 0 in the last
            // column means that the row has no getter to try.
            const struct
            {
                uint32 iSetter;
                HUDAction* HUDElement::*pSlot;
                uint32 iGetter;
            } aSlots[] = {
                {Slot::hud_setButtonOnClickAction, &HUDElement::pPrimaryAction,
                 Slot::hud_getButtonOnClickAction},
                {Slot::hud_setButtonOnClickedAction, &HUDElement::pSecondaryAction,
                 Slot::hud_getButtonOnClickedAction},
                {Slot::hud_setCheckOnCheckedAction, &HUDElement::pPrimaryAction, 0},
                {Slot::hud_setCheckOnUncheckedAction, &HUDElement::pSecondaryAction, 0},
                {Slot::hud_setEditOnChangedAction, &HUDElement::pSecondaryAction, 0},
            };
            for (const auto& s : aSlots)
            {
                // Every setter is tried on a button, the check's and the edit's included, so the
                // setters must go by the field and not by the component's kind. A fresh component
                // for each row starts with empty slots.
                const ScriptValue c = NewComponent(HUDElement::kTypeButton);
                HUDElement* e = Component(c);
                if (s.iGetter)
                {
                    EXPECT_EQ("nil", Show(Call1(s.iGetter, {c})));
                }
                Call0(s.iSetter, {c, a});
                EXPECT_EQ(pA, e->*s.pSlot);
                // None, another tree's, a component: the slot keeps its
                // action.
                for (const ScriptValue& v : {Nil(), oForeign, c, N(1)})
                {
                    // Nil does not clear a slot: it is refused like the foreign action, the
                    // component's own handle and the plain number. The slot is compared after each
                    // value, so a message names the one that got through.
                    Call0(s.iSetter, {c, v});
                    EXPECT_EQ(pA, e->*s.pSlot) << s.iSetter << " " << Show(v);
                }
                // Storing B over A shows that the slot can still be replaced by a valid action
                // after all the refused ones.
                Call0(s.iSetter, {c, b});
                EXPECT_EQ(pB, e->*s.pSlot);
                if (s.iGetter)
                {
                    EXPECT_EQ(pB, Action(Call1(s.iGetter, {c})));
                }
                // A valid action with no component to put it on: the component used before must
                // not receive it, so its slot still holds B.
                Call0(s.iSetter, {Nil(), a});
                EXPECT_EQ(pB, e->*s.pSlot);
            }

            // A destroyed action leaves the slot empty, so the getter does
            // not hand out a handle to it.
            const ScriptValue c = NewComponent(HUDElement::kTypeButton);
            // The action sits in the second slot when it is destroyed, so the tree has to clear
            // that pointer in the component, which is then read through the getter as nil.
            Call0(Slot::hud_setButtonOnClickedAction, {c, b});
            pTree->DestroyAction(pB);
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getButtonOnClickedAction, {c})));
        });
}

TEST_F(HUDTextComponentsBindingTest, ACheckStateRunsNoActionAndIconsComeFromThePack)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeCheck);
            HUDElement* e = Component(c);
            HUDAction* pOn = pTree->CreateAction("on");
            HUDAction* pOff = pTree->CreateAction("off");
            // Both actions are in place before the state changes, so a setter that ran one for
            // either direction would show up in the count of running actions below.
            Call0(Slot::hud_setCheckOnCheckedAction, {c, Handle(pOn)});
            Call0(Slot::hud_setCheckOnUncheckedAction, {c, Handle(pOff)});
            Call0(Slot::hud_setCheckState, {c, B(true)});
            EXPECT_EQ("true", Show(Call1(Slot::hud_getCheckState, {c})));
            // The check's state and the edit's secure mark share one flag. Code that sets one on a
            // component therefore changes what the other's reader answers, whatever the
            // component's kind.
            EXPECT_EQ("true", Show(Call1(Slot::hud_isEditSecure, {c}))) << "the same bit";
            Call0(Slot::hud_setCheckState, {c, Nil()});
            EXPECT_EQ("false", Show(Call1(Slot::hud_getCheckState, {c})));
            // The number 0 counts as true, while nil above counted as false, so a script that
            // passes 0 to uncheck a box checks it instead.
            Call0(Slot::hud_setCheckState, {c, N(0)});
            EXPECT_EQ("true", Show(Call1(Slot::hud_getCheckState, {c})));
            // One frame is run before counting, so that an action queued by the state changes
            // would have had its chance to start.
            pTree->RunOneFrame(0.1f);
            EXPECT_EQ(0u, pTree->GetRunningActionCount());

            // The rows run in order on one check, and each starts from the icons the last one
            // left. The answer tells whether this call loaded at least one icon, not whether the
            // check has icons. A missing name keeps the old icon: in row 2 the checked icon is
            // still Spark. An empty name clears it, as in row 4. In row 5 only White loads, and in
            // row 6 the path is refused while the empty name clears White.
            const struct
            {
                const char* pChecked;
                const char* pUnchecked;
                const char* pAnswer;
                bool bChecked, bUnchecked; // set after
            } aIcons[] = {
                {"Spark", "Checker", "true", true, true},
                {"NoSuchTexture", "White", "true", true, true},
                {"NoSuchTexture", "Nope", "false", true, true},
                {"", "", "false", false, false},
                {"Nope", "White", "true", false, true},
                {"../Textures/Spark", "", "false", false, false},
            };
            for (const auto& k : aIcons)
            {
                EXPECT_EQ(k.pAnswer,
                          Show(Call1(Slot::hud_setCheckIcons, {c, T(k.pChecked), T(k.pUnchecked)})))
                    << k.pChecked << " " << k.pUnchecked;
                // The checked icon is kept in pImage, the same field the label's icon uses below;
                // only the unchecked one has a field of its own.
                EXPECT_EQ(k.bChecked, e->pImage != nullptr) << k.pChecked;
                EXPECT_EQ(k.bUnchecked, e->pUncheckedIcon != nullptr) << k.pUnchecked;
            }
            EXPECT_EQ("false", Show(Call1(Slot::hud_setCheckIcons, {Nil(), T("Spark"), T("White")})));

            // The label's icon is reached by name only, outside the table.
            const ScriptValue l = NewComponent(HUDElement::kTypeLabel);
            // This function is called directly with an argument count, an argument array and a
            // place for the answer, because it has no slot to go through.
            const ScriptValue aIn[2] = {l, T("Spark")};
            ScriptValue o;
            EXPECT_EQ(1, QelX_AIScriptAPI_hud_setLabelIcon(2, aIn, &o));
            EXPECT_EQ("true", Show(o));
            ASSERT_NE(nullptr, Component(l)->pImage);
            const ScriptValue aMissing[2] = {l, T("NoSuchTexture")};
            EXPECT_EQ(1, QelX_AIScriptAPI_hud_setLabelIcon(2, aMissing, &o));
            EXPECT_EQ("false", Show(o));
            // The failed load answers false but leaves the earlier Spark in place, as the check's
            // icons do.
            EXPECT_NE(nullptr, Component(l)->pImage);
            // Clearing with an empty name answers true here, whereas the check's setter answered
            // false for two empty names.
            const ScriptValue aClear[2] = {l, T("")};
            EXPECT_EQ(1, QelX_AIScriptAPI_hud_setLabelIcon(2, aClear, &o));
            EXPECT_EQ("true", Show(o));
            EXPECT_EQ(nullptr, Component(l)->pImage);
        });
}

TEST_F(HUDTextComponentsBindingTest, BadHandlesGiveEachBindingsDefaultsAndSettersDoNothing)
{
    // The handle is made in one Run and used in the next, where it must count as bad: a handle is
    // good only for the run that made it, though the component itself lives on.
    ScriptValue oEarlier;
    Run([&] { oEarlier = NewComponent(HUDElement::kTypeEdit, "earlier"); });
    HUDElement* pEarlier = pTree->GetElementFromTag("earlier");
    // A text is stored first, so that a getter which still followed the old handle would answer
    // "keep" instead of its default.
    pEarlier->EditSetText(String("keep"));
    Run(
        [&]
        {
            // Four ways for a handle to be wrong: none at all, a number, a handle to an object of
            // another kind, and a handle left over from an earlier run.
            const ScriptValue aBad[] = {Nil(), N(1), User(), oEarlier};
            // The check's icon setter is listed among the getters because it also gives an answer.
            // The names passed along with the handle are icons that loaded for a good check above,
            // so its false can come only from the handle.
            const struct
            {
                uint32 iSlot;
                const char* pExpected;
            } aGetters[] = {
                {Slot::hud_getLabelText, "\"\""},           {Slot::hud_getButtonText, "\"\""},
                {Slot::hud_getCheckText, "\"\""},           {Slot::hud_getEditText, "\"\""},
                {Slot::hud_getButtonOnClickAction, "nil"},  {Slot::hud_getButtonOnClickedAction, "nil"},
                {Slot::hud_getCheckState, "false"},         {Slot::hud_setCheckIcons, "false"},
                {Slot::hud_getEditTextMaxLength, "0"},      {Slot::hud_isEditSecure, "false"},
                {Slot::hud_getEditCursorPosition, "0"},     {Slot::hud_getEditTextBeforeCursor, "\"\""},
                {Slot::hud_getEditTextAfterCursor, "\"\""},
            };
            for (const auto& g : aGetters)
                for (const ScriptValue& v : aBad)
                    EXPECT_EQ(g.pExpected, Show(CallWith(g.iSlot, {v, T("Spark"), T("White")}, 1)))
                        << g.iSlot << " " << Show(v);

            // The component's bytes are copied whole, so a write to a field no getter shows would
            // be caught too. Bytes behind a pointer are not part of the copy, which is why the
            // text is compared on its own at the end.
            std::vector<unsigned char> aBefore((const unsigned char*)pEarlier,
                                               (const unsigned char*)pEarlier + sizeof(HUDElement));
            const uint32 aSetters[] = {Slot::hud_setLabelText,
                                       Slot::hud_setButtonText,
                                       Slot::hud_setCheckText,
                                       Slot::hud_setEditText,
                                       Slot::hud_setButtonOnClickAction,
                                       Slot::hud_setButtonOnClickedAction,
                                       Slot::hud_setCheckState,
                                       Slot::hud_setCheckOnCheckedAction,
                                       Slot::hud_setCheckOnUncheckedAction,
                                       Slot::hud_setEditTextMaxLength,
                                       Slot::hud_setEditSecure,
                                       Slot::hud_setEditOnChangedAction,
                                       Slot::hud_setEditCursorPosition};
            for (uint32 iSlot : aSetters)
                for (const ScriptValue& v : aBad) CallWith(iSlot, {v, N(1)}, 0);
            EXPECT_TRUE(std::equal(aBefore.begin(), aBefore.end(), (const unsigned char*)pEarlier))
                << "unchanged";
            EXPECT_STREQ("keep", pEarlier->sText.GetBuffer());
        });
}

//------------------------------------------------------------------------------
// Input
//------------------------------------------------------------------------------
// A user of a running game whose input device reads SDL events on a window
// of 1000 x 1000 pixels (one pixel is 0.002 of the -1..1 span).
class HUDTextInputBindingTest : public GameSupport::OneGameTest
{
protected:
    // The order matters: the base class provides the game, which must be the current one and have
    // a player before there is a tree to send input to. The script calls are built last, on the
    // same game.
    void SetUp() override
    {
        OneGameTest::SetUp();
        pInput = HUDInput::Start();
        ASSERT_NE(nullptr, pInput);
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
        ASSERT_NE(nullptr, pUser);
        pTree = pUser->GetHUDTree();
        pCalls.reset(new ScriptCalls(pGame));
    }
    // Event logging is a static switch, so it is turned off here, or it would stay on for later
    // tests. The script calls go before the game they were built on, and the game stops being the
    // current one before the base class tears it down.
    void TearDown() override
    {
        INPDevice::SetEventLogging(false);
        pCalls.reset();
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        HUDInput::Stop(pInput);
        OneGameTest::TearDown();
    }

    // The device has to read the SDL events before the tree takes the input; the other way round,
    // the tree would act on what was read a frame earlier.
    void Frame()
    {
        pInput->Update();
        pTree->UpdateFromInput(false);
    }
    // Used after several keys or a release, where only the end result is checked. Frame is used
    // instead where the tags collected by one single step matter.
    void Frames() { HUDInput::TakeAllKeys(pInput, pTree); }
    // A component of the kind made and placed by the bindings, with its
    // action of slot 1 and of slot 2 when given.
    HUDElement* Component(HUDElement::Type eKind, uint32 iSlot1, uint32 iSlot2, const char* pTag)
    {
        // The pointer is fetched inside the run, while the handle is still good, and then outlives
        // it. Later calls turn it into a fresh handle through Script.
        HUDElement* p = nullptr;
        pCalls->Run(
            [&]
            {
                const ScriptValue c =
                    pCalls->Slot(Slot::hud_newComponent,
                                 {pCalls->HandleTo(AIStack::kHandleUser, pUser), N((float)eKind)}, 1)[0];
                // Positions and sizes are percentages of the screen, while pointer events use -1
                // to 1, so a position of 50 is 0 in pointer terms and the component sits around
                // the middle.
                pCalls->Slot0(Slot::hud_setComponentPosition, {c, N(50), N(50)});
                pCalls->Slot0(Slot::hud_setComponentSize, {c, N(40), N(20)});
                const std::string sTag(pTag);
                // The actions are tagged after the component, "b" giving "b.one" and "b.two", and
                // the tests find them again by these tags. A setter slot of 0 is skipped, and no
                // action is made for it.
                for (const auto& s :
                     {std::make_pair(iSlot1, sTag + ".one"), std::make_pair(iSlot2, sTag + ".two")})
                    if (s.first)
                        pCalls->Slot0(s.first, {c, pCalls->HandleTo(AIStack::kHandleHUDAction,
                                                                    pTree->CreateAction(s.second.c_str()))});
                p = static_cast<HUDElement*>(
                    pGame->GetAIStack()->GetTemporaryHandlePointer(c, AIStack::kHandleHUDComponent));
            });
        return p;
    }
    // Runs a piece of script on a component with a handle made for this run alone, as handles are
    // not carried from one run to the next.
    void Script(std::function<void(const ScriptValue&)> f, HUDElement* p)
    {
        pCalls->Run([&] { f(pCalls->HandleTo(AIStack::kHandleHUDComponent, p)); });
    }

    // The device is given back through HUDInput::Stop, and the player and its tree come from the
    // game, so only the script calls are owned by the fixture itself.
    INPDevice* pInput = nullptr;
    GamePlayer* pUser = nullptr;
    HUDTree* pTree = nullptr;
    std::unique_ptr<ScriptCalls> pCalls;
};

TEST_F(HUDTextInputBindingTest, ReturnOnAFocusedEditRunsItsChangedActionAndTypingDoesNot)
{
    HUDElement* pEdit = Component(HUDElement::kTypeEdit, 0, Slot::hud_setEditOnChangedAction, "edit");
    ASSERT_NE(nullptr, pEdit);
    // The edit needs the focus before anything is typed, as the keys are meant for the focused
    // component.
    Script([&](const ScriptValue& c)
           { EXPECT_EQ("true", Show(pCalls->Slot(Slot::hud_setFocus, {c}, 1)[0])); },
           pEdit);
    HUDInput::Type("ok");
    Frames();
    EXPECT_STREQ("ok", pEdit->sText.GetBuffer());
    EXPECT_FALSE(pTree->IsActionRunning(pTree->GetActionFromTag("edit.two"))) << "typing alone";

    // The press is followed by one Frame alone, so the tags collected next are those of this key
    // and not of the typing before it.
    HUDInput::Key(true, SDLK_RETURN, '\r');
    Frame();
    EXPECT_EQ("edit.two", HUDInput::CollectedTags(*pTree));
    EXPECT_TRUE(pTree->IsActionRunning(pTree->GetActionFromTag("edit.two")));
    HUDInput::Key(false, SDLK_RETURN);
    Frames();
    // Return must run the action without adding its own character, so the text is still the two
    // letters typed.
    Script([&](const ScriptValue& c)
           { EXPECT_EQ("\"ok\"", Show(pCalls->Slot(Slot::hud_getEditText, {c}, 1)[0])); },
           pEdit);
}

TEST_F(HUDTextInputBindingTest, AnEditFilledToTheLongestMaximumLengthKeepsItsCursorAtTheEnd)
{
    // Each: the maximum length the text fills, and the encoding.
    const struct
    {
        // 65535 is the largest sixteen-bit number, so a cursor stepped one past it would wrap to
        // 0; it is tried under both encodings, and 65534 is its neighbour. A maximum of 1 is the
        // other end, where one backspace leaves an empty text.
        float fMax, fEncoding;
    } aCases[] = {{65535, 0}, {65535, 1}, {65534, 0}, {1, 0}};
    for (const auto& k : aCases)
    {
        SCOPED_TRACE(std::to_string((int)k.fMax) + " bytes, encoding " + std::to_string((int)k.fEncoding));
        const uint32 n = (uint32)k.fMax;
        const std::string sFull(n, 'x');
        const std::string sShorter(n - 1, 'x');
        // The text as a script reads it, without the quotes.
        const auto Text = [&](const ScriptValue& c)
        {
            // Show puts quotes around a text, so an empty one is 2 characters long and gives an
            // empty string here. Anything shorter is returned as it is, because taking 2 from its
            // size would wrap around.
            const std::string s = Show(pCalls->Slot(Slot::hud_getEditText, {c}, 1)[0]);
            return s.size() < 2 ? s : s.substr(1, s.size() - 2);
        };
        HUDElement* pEdit = Component(HUDElement::kTypeEdit, 0, 0, "edit");
        ASSERT_NE(nullptr, pEdit);
        // The cursor, the text before it (whole or as long as what it
        // holds) and the text after it.
        const auto Around = [&](const ScriptValue& c)
        {
            // The three parts join into one short string, such as 65535 all "" with the cursor at
            // the end. When the text before the cursor is not the whole text, its length without
            // the two quotes stands in for it, so a failure message does not carry thousands of
            // letters.
            const std::string sBefore = Show(pCalls->Slot(Slot::hud_getEditTextBeforeCursor, {c}, 1)[0]);
            const std::string sText = Show(pCalls->Slot(Slot::hud_getEditText, {c}, 1)[0]);
            return Show(pCalls->Slot(Slot::hud_getEditCursorPosition, {c}, 1)[0]) + " " +
                   (sBefore == sText ? "all" : std::to_string(sBefore.size() - 2)) + " " +
                   Show(pCalls->Slot(Slot::hud_getEditTextAfterCursor, {c}, 1)[0]);
        };
        Script(
            [&](const ScriptValue& c)
            {
                pCalls->Slot0(Slot::hud_setEditTextEncoding, {c, N(k.fEncoding)});
                pCalls->Slot0(Slot::hud_setEditTextMaxLength, {c, N(k.fMax)});
                // The text is one letter too long, and that letter differs from the others: if the
                // y were kept, or an x lost, the comparison would fail. The comparison is made
                // inside EXPECT_TRUE, so a failure does not print both long texts.
                pCalls->Slot0(Slot::hud_setEditText, {c, T((sFull + "y").c_str())});
                EXPECT_TRUE(Text(c) == sFull) << "the whole text is kept";
                EXPECT_EQ(std::to_string(n) + " all \"\"", Around(c));
                // One step before the end, exactly one x must be left after the cursor. For the
                // maximum of 1 this is position 0, with nothing before the cursor.
                pCalls->Slot0(Slot::hud_setEditCursorPosition, {c, N(k.fMax - 1)});
                EXPECT_EQ(std::to_string(n - 1) + " " + std::to_string(n - 1) + " \"x\"", Around(c));
                // The cursor goes back to the end before the key is pressed, because backspace
                // takes the character before the cursor.
                pCalls->Slot0(Slot::hud_setEditCursorPosition, {c, N(k.fMax)});
                EXPECT_EQ("true", Show(pCalls->Slot(Slot::hud_setFocus, {c}, 1)[0]));
            },
            pEdit);
        HUDInput::Key(true, SDLK_BACKSPACE, 8);
        Frame();
        HUDInput::Key(false, SDLK_BACKSPACE);
        Frames();
        Script(
            [&](const ScriptValue& c)
            {
                EXPECT_TRUE(Text(c) == sShorter) << "backspace takes the last byte";
                // With a maximum of 1 the text is now empty, and the expected string is 0 all "",
                // since an empty text before the cursor equals an empty whole.
                EXPECT_EQ(std::to_string(n - 1) + " all \"\"", Around(c)) << "backspace";
            },
            pEdit);
        // The next round makes a component with the same tag, so this one is removed first and
        // does not stay on screen with the focus.
        pTree->DestroyElement(pEdit);
    }
}

TEST_F(HUDTextInputBindingTest, APressAndReleaseOnAButtonRunsItsClickThenItsClickedAction)
{
    HUDElement* pButton = Component(HUDElement::kTypeButton, Slot::hud_setButtonOnClickAction,
                                    Slot::hud_setButtonOnClickedAction, "b");
    ASSERT_NE(nullptr, pButton);
    std::vector<std::string> aCalled;
    // The pointer is first moved over the button in a frame of its own, so the press arrives with
    // the pointer already there. The spot is just off the middle, inside the button's 40 by 20
    // percent.
    HUDInput::Pointer(SDL_MOUSEMOTION, 0.1f, -0.05f);
    Frame();
    HUDInput::Pointer(SDL_MOUSEBUTTONDOWN, 0.1f, -0.05f);
    Frame();
    // The tags are collected after the press and again after the release. One string for each step
    // shows not only the order but also that the press brings the click action alone and the
    // release the clicked action alone.
    aCalled.push_back(HUDInput::CollectedTags(*pTree));
    HUDInput::Pointer(SDL_MOUSEBUTTONUP, 0.1f, -0.05f);
    Frame();
    aCalled.push_back(HUDInput::CollectedTags(*pTree));
    EXPECT_EQ((std::vector<std::string>{"b.one", "b.two"}), aCalled);
    EXPECT_TRUE(pTree->IsActionRunning(pTree->GetActionFromTag("b.one")));
    EXPECT_TRUE(pTree->IsActionRunning(pTree->GetActionFromTag("b.two")));

    // A check toggles its state before its action is queued.
    HUDElement* pCheck = Component(HUDElement::kTypeCheck, Slot::hud_setCheckOnCheckedAction,
                                   Slot::hud_setCheckOnUncheckedAction, "c");
    Script(
        [&](const ScriptValue& c) {
            // The check is moved down to 90 percent, clear of the button in the middle. In pointer
            // terms that is 90 / 50 - 1 = 0.8, the height used by the clicks below.
            pCalls->Slot0(Slot::hud_setComponentPosition, {c, N(50), N(90)});
        },
        pCheck);
    // Two full clicks on the same check: the first turns it on and must bring c.one, the second
    // turns it off and must bring c.two. The tags are collected after the release.
    for (const char* pExpected : {"c.one", "c.two"})
    {
        HUDInput::Pointer(SDL_MOUSEBUTTONDOWN, 0.0f, 0.8f);
        Frame();
        HUDInput::Pointer(SDL_MOUSEBUTTONUP, 0.0f, 0.8f);
        Frame();
        EXPECT_EQ(pExpected, HUDInput::CollectedTags(*pTree));
        Script(
            [&](const ScriptValue& c)
            {
                EXPECT_EQ(pExpected == std::string("c.one") ? "true" : "false",
                          Show(pCalls->Slot(Slot::hud_getCheckState, {c}, 1)[0]));
            },
            pCheck);
    }
}

// The input device's event log names every key and its character; while a
// secure edit is on screen it says only that a key went down or up.
TEST_F(HUDTextInputBindingTest, WhatIsTypedIntoASecureEditNeverReachesTheLog)
{
    HUDElement* pEdit = Component(HUDElement::kTypeEdit, 0, 0, "password");
    Script(
        [&](const ScriptValue& c)
        {
            // The edit is made secure before the first key is typed, since the log line is written
            // as the key is read.
            pCalls->Slot0(Slot::hud_setEditSecure, {c, B(true)});
            EXPECT_EQ("true", Show(pCalls->Slot(Slot::hud_setFocus, {c}, 1)[0]));
        },
        pEdit);
    INPDevice::SetEventLogging(true);
    // Logging is switched on and the capture opened before the typing, so the lines of all the
    // keys are in the capture.
    LogCapture oLog;
    HUDInput::Type("hunter2");
    Frames();
    // The text must still arrive in full: the masking concerns the log and not the edit.
    EXPECT_STREQ("hunter2", pEdit->sText.GetBuffer());
    int iMasked = 0;
    // The word "character" belongs to the ordinary key line, so it must not appear in any captured
    // line. The masked line is compared whole, so only presses are counted, one for each of the 7
    // characters typed.
    for (const LogLine& l : oLog.Lines())
    {
        EXPECT_EQ(std::string::npos, l.sText.find("character")) << l.sText;
        EXPECT_EQ(std::string::npos, l.sText.find("hunter2")) << l.sText;
        iMasked += l.sText == "Input: key down (secure entry)";
    }
    EXPECT_EQ(7, iMasked);

    // Hidden, or no longer secure, the keys are logged again.
    for (const auto& f :
         std::vector<std::function<void(const ScriptValue&)>>{
             [&](const ScriptValue& c) {
                 // The edit is still secure here and only hidden, so being off screen is enough
                 // for the keys to be named again.
                 pCalls->Slot0(Slot::hud_setComponentVisible, {c, B(false)});
             },
             [&](const ScriptValue& c)
             {
                 // The edit is shown again before its secure mark is removed, so in this round the
                 // missing mark is the only reason for the keys to be logged.
                 pCalls->Slot0(Slot::hud_setComponentVisible, {c, B(true)});
                 pCalls->Slot0(Slot::hud_setEditSecure, {c, B(false)});
             }})
    {
        Script(f, pEdit);
        // Lines of the earlier typing are dropped, so the count below covers this one key.
        oLog.Clear();
        HUDInput::Type("q");
        Frames();
        int iNamed = 0;
        // 113 is the character code of q. Only the start of the line is compared, so whatever
        // follows the character does not matter.
        for (const LogLine& l : oLog.Lines())
            iNamed += l.sText.rfind("Input: key 16 down, character 113", 0) == 0;
        EXPECT_EQ(1, iNamed);
    }
}

} // namespace
