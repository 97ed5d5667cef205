// The finger on the keyboard. A touch on an edit field brings the keyboard
// up; a touch on a key arms it (pressed picture, preview above it), sliding
// arms the key the finger reaches, and lifting fires the armed key. Delete
// held down repeats.
#include "MainAI/GameCalls.h"
#include "VirtualKeyboard/Qel_VirtualKeyboardAndroid.h"

namespace
{
using QelX::AIVariable;

const float kComponentTypeEdit = 6.0f;
const int kOptionVirtualKeyboard = 13;
// The only variant in use once the keyboard is on, whatever the rotation.
const char* const kWantedOrientation = "Horizontal";
// Delete held down: the first repeat after 1 s, then one every 0.1 s.
const float kDeleteFirstRepeat = 1.0f;
const float kDeleteRepeat = 0.1f;
// The preview stays on screen across the width and stands above the key.
const float kPreviewLeftmost = 8.75f;
const float kPreviewRightmost = 91.05f;
const float kPreviewAbove = 60.0f;

struct UV
{
    float u, v;
};

// The kinds of key, told apart by their tags in this order, with their
// pictures (shift and symbols: off, then on) and the letter each arms (none
// for a character key, which arms its own text).
enum class Selector
{
    kNone,
    kShift,
    kSymbols
};
struct KeyKind
{
    const char* pPart;
    Selector eSelector;
    UV aPressed[2];
    UV aReleased[2];
    const char* pLetter;
};
const KeyKind kKinds[] = {
    {".Button_", Selector::kNone, {{0.859f, 0.593f}, {0.859f, 0.593f}}, {{0.859f, 0.793f}, {0.859f, 0.793f}}, nullptr},
    {".ButtonMaj", Selector::kShift, {{0.013f, 0.2f}, {0.21f, 0.2f}}, {{0.013f, 0.395f}, {0.21f, 0.395f}}, "MAJ"},
    {".ButtonAlt", Selector::kSymbols, {{0.013f, 0.2f}, {0.21f, 0.2f}}, {{0.013f, 0.395f}, {0.21f, 0.395f}}, "ALT"},
    {".ButtonSpace", Selector::kNone, {{0.495f, 0.01f}, {0.495f, 0.01f}}, {{0.002f, 0.01f}, {0.002f, 0.01f}}, " "},
    {".ButtonDelete", Selector::kNone, {{0.666f, 0.597f}, {0.666f, 0.597f}}, {{0.666f, 0.793f}, {0.666f, 0.793f}},
     "DELETE"},
    {".ButtonFinish", Selector::kNone, {{0.495f, 0.01f}, {0.495f, 0.01f}}, {{0.002f, 0.01f}, {0.002f, 0.01f}}, "OK"},
    {".ButtonAlphaNum", Selector::kNone, {{0.495f, 0.01f}, {0.495f, 0.01f}}, {{0.002f, 0.01f}, {0.002f, 0.01f}},
     "ALPHANUM"},
};

std::string Text(const AIVariable& v)
{
    return v.IsString() ? std::string(v.GetStringValue()) : std::string();
}

bool Contains(const std::string& s, const std::string& sPart)
{
    return s.find(sPart) != std::string::npos;
}

// Null for a tag that names no key.
const KeyKind* KindOf(const std::string& sTag)
{
    for (const KeyKind& o : kKinds)
        if (Contains(sTag, o.pPart)) return &o;
    return nullptr;
}

bool IsOn(const Qel_VirtualKeyboardAndroid& m, Selector e)
{
    return e == Selector::kShift ? (bool)m.bMaj() : e == Selector::kSymbols ? (bool)m.bAlt() : false;
}

// The key's picture, pressed or released; a tag that names no key changes
// nothing.
void ShowKey(const Qel_VirtualKeyboardAndroid& m, const std::string& sTag, bool bPressed)
{
    const KeyKind* p = KindOf(sTag);
    if (!p) return;
    const UV& o = (bPressed ? p->aPressed : p->aReleased)[IsOn(m, p->eSelector) ? 1 : 0];
    QelX::hud.setComponentBackgroundImageUVOffset(QelX::hud.getComponent(m.getUser(), sTag.c_str()), o.u, o.v);
}

bool IsKey(const Qel_VirtualKeyboardAndroid& m, const std::string& sTag)
{
    return Contains(sTag, m.Tag(".Button"));
}

// The key under the finger is armed by onDisplayLetter, once the template's
// own effect has started.
void ArmKeyUnderFinger(Qel_VirtualKeyboardAndroid& m, const std::string& sTag)
{
    m.sUnderButtonComponent(sTag.c_str());
    QelX::hud.callAction(m.getUser(), m.Tag(".mouseover").c_str());
    m.sendEvent("onDisplayLetter");
}
} // namespace

int Qel_VirtualKeyboardAndroid::onEnterFrame(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    if ((bool)bVirtualKeyBoardAndAndroid())
    {
        if (Text(sOriantation()) != kWantedOrientation)
        {
            QelX::hud.callAction(hUser, Tag(".init").c_str());
            sOriantation(kWantedOrientation);
            if (!Text(sTagEditComponent()).empty()) QelX::hud.callAction(hUser, Tag(".appear").c_str());
        }
        if ((bool)bFirstClickOnButton())
        {
            const std::string sUnder = Text(QelX::hud.getComponentTag(QelX::hud.getUnderCursorComponent(hUser)));
            const std::string sArmed = Text(sUnderButtonComponent());
            if (IsKey(*this, sUnder) && sUnder != sArmed)
            {
                ShowKey(*this, sArmed, false);
                ArmKeyUnderFinger(*this, sUnder);
            }
        }
    }
    if (QelX::application.getOption(kOptionVirtualKeyboard) == 1) bVirtualKeyBoardAndAndroid(true);
    return 0;
}

int Qel_VirtualKeyboardAndroid::onMouseButtonDown(int, const AIVariable*, AIVariable*)
{
    if (!(bool)bVirtualKeyBoardAndAndroid()) return 0;
    const AIVariable hUser = getUser();
    const AIVariable hUnder = QelX::hud.getUnderCursorComponent(hUser);
    if (!hUnder) return 0;
    const std::string sUnder = Text(QelX::hud.getComponentTag(hUnder));
    if (QelX::hud.getComponentType(hUnder) == kComponentTypeEdit)
    {
        sTagEditComponent(sUnder.c_str());
        const std::string sDisappear = Tag(".disappear");
        if ((bool)QelX::hud.isActionRunning(hUser, sDisappear.c_str()))
            QelX::hud.stopAction(hUser, sDisappear.c_str());
        QelX::hud.callAction(hUser, Tag(".appear").c_str());
        QelX::hud.callAction(hUser, "PauseHUD.SetNameUp");
    }
    if (IsKey(*this, sUnder))
    {
        bFirstClickOnButton(true);
        ArmKeyUnderFinger(*this, sUnder);
    }
    return 0;
}

int Qel_VirtualKeyboardAndroid::onDisplayLetter(int, const AIVariable*, AIVariable*)
{
    const std::string sArmed = Text(sUnderButtonComponent());
    if (sArmed.empty()) return 0;
    const AIVariable hUser = getUser();
    const AIVariable hPreview = QelX::hud.getComponent(hUser, Tag(".WorkButton").c_str());
    QelX::hud.setComponentVisible(hPreview, false);
    const KeyKind* pKind = KindOf(sArmed);
    if (!pKind) return 0;
    ShowKey(*this, sArmed, true);
    if (pKind->pLetter)
    {
        sLetter(pKind->pLetter);
        if (Text(sLetter()) == "DELETE") postEvent(kDeleteFirstRepeat, "onClickDelete");
        return 0;
    }
    const AIVariable hKey = QelX::hud.getComponent(hUser, sArmed.c_str());
    sLetter(QelX::hud.getButtonText(hKey));
    QelX::hud.setLabelText(hPreview, sLetter());
    const auto aPosition = QelX::hud.getComponentPosition(hKey);
    QelX::hud.setComponentPosition(hPreview, QelX::math.clamp(aPosition[0], kPreviewLeftmost, kPreviewRightmost),
                                   aPosition[1] + kPreviewAbove);
    QelX::hud.setComponentVisible(hPreview, true);
    return 0;
}

// Repeats while the finger holds the delete key. Sliding onto something that
// is no key keeps it armed, and so keeps it repeating.
int Qel_VirtualKeyboardAndroid::onClickDelete(int, const AIVariable*, AIVariable*)
{
    const std::string sArmed = Text(sUnderButtonComponent());
    if (sArmed.empty() || !Contains(sArmed, Tag(".ButtonDelete"))) return 0;
    const AIVariable hField = EditField();
    if (hField)
    {
        const std::string sText = Text(QelX::hud.getEditText(hField));
        QelX::hud.setEditText(hField, GameCalls::WithoutLastCharacter(sText.c_str()).c_str());
    }
    postEvent(kDeleteRepeat, "onClickDelete");
    return 0;
}

// The events sent here run after this handler, and see the variables as it
// leaves them.
int Qel_VirtualKeyboardAndroid::onMouseButtonUp(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    if ((bool)bFirstClickOnButton())
    {
        ShowKey(*this, Text(sUnderButtonComponent()), false);
        const std::string s = Text(sLetter());
        if (GameCalls::CharacterCount(s.c_str()) == 1 || s == "DELETE")
            sendEvent("onEnterLetter");
        else
        {
            if (s == "MAJ")
            {
                bMaj(!(bool)bMaj());
                sendEvent("onClickMaj");
            }
            else if (s == "ALT")
            {
                bAlt(!(bool)bAlt());
                sendEvent("onClickAlt");
            }
            else if (s == "ALPHANUM")
            {
                bAlpha(!(bool)bAlpha());
                sendEvent("onClickAlphaNum");
            }
            else if (s == "OK")
                sendEvent("onClickOK");
            sLetter("");
        }
        QelX::hud.setFocus(EditField());
    }
    bFirstClickOnButton(false);
    sUnderButtonComponent("");
    QelX::hud.callAction(hUser, Tag(".mouseout").c_str());
    return 0;
}
