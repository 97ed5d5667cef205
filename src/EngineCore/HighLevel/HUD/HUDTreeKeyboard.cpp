//------------------------------------------------------------------------------
// The keyboard's share of the HUD tree's input frame, run before the pointer
// step: the arrow keys and Return act on the focused component, typed keys
// edit the focused edit box, and the mouse wheel scrolls the focused list.
// What it decides to call joins the pointer step's collected actions.
//
// Typing reads the device's key events in their arrival order when the
// device queues them for its readers; otherwise it reads the keys that went
// down this frame, in a fixed order, through the one-byte character table.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Unicode.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{

enum : uint32
{
    kKeyLeftShift = 28,
    kKeyRightShift = 29,
    kKeyUp = 30,
    kKeyRight = 32,
    kKeyLeft = 33,
    kKeyReturn = 35,
    kKeySpace = 36,
    kKeyStart = 39,
    kKeyEnd = 40,
    kKeyDeleteAfter = 42,
    kKeyDigits = 56,
    kKeyKeypadDigits = 66,
    kKeyBackspace = 76,
    kKeyPunctuation = 77,
    kKeyPercent = 114,
};

// Keys 77 to 111 in the one-byte encoding; 98 and 107 to 111 are the euro
// sign and the accented letters of that encoding.
const uint8 aPunctuation[] = {
    ',', '!', ':', ';', '<', '=', '>', '?', '@',           // 77..85
    '[', ']', '{', '}', '(', ')', '_', '.',                // 86..93
    '#', '/', '\\', '$', 0x80, '&', '-', '+', '*',         // 94..102
    '\'', '`', '"', '|', 0xE8, 0xE9, 0xE0, 0xE7, 0xF9,     // 103..111
};
static_assert(sizeof(aPunctuation) == 111 - kKeyPunctuation + 1, "one character per key from 77 to 111");

// The one-byte character a key types, 0 for a key that types none.
uint8 KeyCharacter(uint32 k, bool bShift)
{
    if (k < 26) return (uint8)((bShift ? 'A' : 'a') + k);
    if (k == kKeySpace) return ' ';
    if (k >= kKeyDigits && k < kKeyDigits + 10) return (uint8)('0' + (k - kKeyDigits));
    if (k >= kKeyKeypadDigits && k < kKeyKeypadDigits + 10) return (uint8)('0' + (k - kKeyKeypadDigits));
    if (k >= kKeyPunctuation && k < kKeyPunctuation + sizeof(aPunctuation)) return aPunctuation[k - kKeyPunctuation];
    if (k == kKeyPercent) return '%';
    return 0;
}

// Moves the edit cursor or removes a character; false for a key that does
// neither.
bool EditWithKey(HUDElement* pEdit, uint32 k)
{
    switch (k)
    {
    case kKeyRight: pEdit->EditIncreaseCursorPos(); return true;
    case kKeyLeft: pEdit->EditDecreaseCursorPos(); return true;
    case kKeyStart: pEdit->EditSetCursorPos(0, false); return true;
    case kKeyEnd: pEdit->EditSetCursorPos((uint16)pEdit->sText.GetCharCount(), false); return true;
    case kKeyDeleteAfter: pEdit->EditRemoveCharAfterCursor(); return true;
    case kKeyBackspace: pEdit->EditRemoveCharBeforeCursor(); return true;
    default: return false;
    }
}

// Keys a UTF-8 edit box neither edits with nor types: control, shift, the
// arrows it does not use, Escape, Return, 37, 38, Tab and Alt.
bool IgnoredInUTF8(uint32 k)
{
    return (k >= 26 && k <= 31) || k == 34 || k == kKeyReturn || k == 37 || k == 38 || k == 43 || k == 112 ||
           k == 113;
}

void TypeCharacter(HUDElement* pEdit, uint8 c)
{
    if (c) pEdit->EditAddCharAfterCursor(&c, 1);
}

} // namespace

void HUDTree::UpdateFromInput_Keyboard()
{
    const InputState& s = oInput;
    HUDElement* pFocus = oInputElements.pFocused;
    if (!s.bKeyboardHandled || !IsElementValid(pFocus)) return;

    for (uint32 k = kKeyUp; k <= kKeyLeft; k++)
        if (s.oKeysPressed.Get(k)) QueueAction(pFocus->aEventActions[HUDElement::kEventUpArrowPressed + (k - kKeyUp)]);
    if (s.oKeysPressed.Get(kKeyReturn) &&
        (pFocus->iType == HUDElement::kTypeButton || pFocus->iType == HUDElement::kTypeEdit))
        QueueAction(pFocus->pSecondaryAction);

    if (pFocus->iType == HUDElement::kTypeEdit)
    {
        const INPDevice* pDevice = Kernel::GetInstance()->GetINPDevice();
        TypeIntoEditBox(pFocus, pDevice && pDevice->IsKeyboardEventQueueHandled());
    }
    else if (pFocus->iType == HUDElement::kTypeList && (pFocus->iKindFlags & HUDElement::kListMouseWheelScrolling))
    {
        if (s.iMouseWheel > 0)
            pFocus->ListScrollUp();
        else if (s.iMouseWheel < 0)
            pFocus->ListScrollDown();
    }
}

void HUDTree::TypeIntoEditBox(HUDElement* pEdit, bool bQueued)
{
    const InputState& s = oInput;
    const bool bShift = s.oKeysDown.Get(kKeyLeftShift) || s.oKeysDown.Get(kKeyRightShift);

    if (bQueued)
    {
        const bool bUTF8 = pEdit->iTextEncoding == HUDElement::kEncodingUTF8;
        for (uint32 i = 0; i < s.aKeyboardEvents.GetCount(); i++)
        {
            const INPDevice::KeyboardEvent& e = s.aKeyboardEvents[i];
            if (!e.iDown || EditWithKey(pEdit, e.iKey)) continue;
            if (!bUTF8)
                TypeCharacter(pEdit, KeyCharacter(e.iKey, bShift));
            else if (e.iKey == kKeySpace)
                TypeCharacter(pEdit, ' ');
            else if (!IgnoredInUTF8(e.iKey) && e.iCharacter != 0)
            {
                uint8 aBytes[Unicode::kMaxEncodedSize];
                const uint32 n = Unicode::UCS2toUTF8(e.iCharacter, aBytes);
                pEdit->EditAddCharAfterCursor(aBytes, (uint8)n);
            }
        }
        return;
    }

    // Without the events the order of the frame's keys is lost: letters,
    // digits, space, punctuation, then the editing keys, each once.
    const BitField256& p = s.oKeysPressed;
    for (uint32 k = 0; k < 26; k++)
        if (p.Get(k)) TypeCharacter(pEdit, KeyCharacter(k, bShift));
    for (uint32 d = 0; d < 10; d++)
        if (p.Get(kKeyDigits + d) || p.Get(kKeyKeypadDigits + d)) TypeCharacter(pEdit, (uint8)('0' + d));
    if (p.Get(kKeySpace)) TypeCharacter(pEdit, ' ');
    for (uint32 k = kKeyPunctuation; k <= kKeyPercent; k++)
        if (p.Get(k)) TypeCharacter(pEdit, KeyCharacter(k, bShift));
    static const uint32 aEditingKeys[] = {kKeyBackspace, kKeyDeleteAfter, kKeyLeft, kKeyRight, kKeyEnd, kKeyStart};
    for (uint32 k : aEditingKeys)
        if (p.Get(k)) EditWithKey(pEdit, k);
}

} // namespace EngineCore
} // namespace Torvane
