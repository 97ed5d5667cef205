// The keyboard's pages and its text: the two instances built at start with
// the layout of the system's language, the letter, shifted, number and symbol
// pages, typing and deleting, and OK, which hands the text to the main model.
#include "MainAI/GameCalls.h"
#include "VirtualKeyboard/Qel_VirtualKeyboardAndroid.h"

namespace
{
using QelX::AIVariable;

const char* const kModelName = "Qel_VirtualKeyboardAndroid";
const char* const kVariants[] = {"Qel_VirtualKeyboardAndroidVertical", "Qel_VirtualKeyboardAndroidHorizontal"};
// Game option 13 at 1: the game wants the on-screen keyboard.
const int kOptionVirtualKeyboard = 13;
// system.getOSLanguage's code for French.
const int kLanguageFrench = 12;

void ShowPage(const AIVariable& hUser, const std::string& sTag, bool bVisible)
{
    QelX::hud.setComponentVisible(QelX::hud.getComponent(hUser, sTag.c_str()), bVisible);
}

std::string Text(const AIVariable& v)
{
    return v.IsString() ? std::string(v.GetStringValue()) : std::string();
}
} // namespace

std::string Qel_VirtualKeyboardAndroid::Variant() const
{
    return kModelName + Text(sOriantation());
}

std::string Qel_VirtualKeyboardAndroid::Tag(const char* pSuffix) const
{
    return Variant() + pSuffix;
}

AIVariable Qel_VirtualKeyboardAndroid::EditField() const
{
    return QelX::hud.getComponent(getUser(), sTagEditComponent());
}

int Qel_VirtualKeyboardAndroid::onInit(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = QelX::application.getCurrentUser();
    for (const char* p : kVariants) QelX::hud.newTemplateInstance(hUser, p, p);
    if (QelX::application.getOption(kOptionVirtualKeyboard) == 1) bVirtualKeyBoardAndAndroid(true);
    sMode(QelX::system.getOSLanguage() == kLanguageFrench ? "Azerty" : "Querty");
    for (const char* p : kVariants) ShowPage(hUser, p + (".Container" + Text(sMode())) + "Min", true);
    return 0;
}

// The armed character goes at the end, or the last character goes; a
// character is a whole UTF-8 sequence, however many bytes it takes.
int Qel_VirtualKeyboardAndroid::onEnterLetter(int, const AIVariable*, AIVariable*)
{
    const AIVariable hField = EditField();
    const std::string sArmed = Text(sLetter());
    if (hField)
    {
        const std::string sText = Text(QelX::hud.getEditText(hField));
        const std::string sNew =
            sArmed == "DELETE" ? GameCalls::WithoutLastCharacter(sText.c_str()) : sText + sArmed;
        QelX::hud.setEditText(hField, sNew.c_str());
    }
    sLetter("");
    return 0;
}

int Qel_VirtualKeyboardAndroid::onClickMaj(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    const std::string sLetters = Tag(".Container") + Text(sMode());
    const bool bUpper = (bool)bMaj();
    ShowPage(hUser, sLetters + "Maj", bUpper);
    ShowPage(hUser, sLetters + "Min", !bUpper);
    return 0;
}

int Qel_VirtualKeyboardAndroid::onClickAlt(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    const std::string sNumbers = Tag(".ContainerNum");
    const bool bSymbols = (bool)bAlt();
    ShowPage(hUser, sNumbers + "Alt", bSymbols);
    ShowPage(hUser, sNumbers + "NoAlt", !bSymbols);
    return 0;
}

int Qel_VirtualKeyboardAndroid::onClickAlphaNum(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    const std::string sLetters = Tag(".Container") + Text(sMode()) + ((bool)bMaj() ? "Maj" : "Min");
    const bool bSymbols = (bool)bAlt();
    const std::string sNumbers = Tag(".ContainerNum") + (bSymbols ? "Alt" : "NoAlt");
    const std::string sOtherNumbers = Tag(".ContainerNum") + (bSymbols ? "NoAlt" : "Alt");
    const bool bLetters = (bool)bAlpha();
    ShowPage(hUser, sNumbers, !bLetters);
    ShowPage(hUser, sOtherNumbers, false);
    ShowPage(hUser, sLetters, bLetters);
    return 0;
}

int Qel_VirtualKeyboardAndroid::onClickOK(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    QelX::user.sendEvent(hUser, "MainAI", "onPlayerName");
    QelX::hud.callAction(hUser, "PauseHUD.SetNameDown");
    QelX::hud.callAction(QelX::application.getCurrentUser(), Tag(".disappear").c_str());
    return 0;
}
