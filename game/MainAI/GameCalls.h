//------------------------------------------------------------------------------
// Small calls the MainAI handlers share: the current user's HUD components by
// tag and the saved environment's values. Each is one engine call or two; they
// are kept here so that the handlers read as the game's steps.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"

#include <cmath>
#include <cstddef>
#include <string>

namespace GameCalls
{
using QelX::AIVariable;

inline AIVariable User()
{
    return QelX::application.getCurrentUser();
}

inline AIVariable Component(const AIVariable& hUser, const char* pTag)
{
    return QelX::hud.getComponent(hUser, pTag);
}

inline void Show(const AIVariable& hUser, const char* pTag, bool bVisible = true)
{
    QelX::hud.setComponentVisible(Component(hUser, pTag), bVisible);
}

inline void Hide(const AIVariable& hUser, const char* pTag)
{
    Show(hUser, pTag, false);
}

// A menu button that takes taps or not, and looks it: live in the menus'
// bright blue with white text, off in a deep blue with muted text.
inline void SetButtonLive(const AIVariable& hButton, bool bLive)
{
    if (bLive)
    {
        QelX::hud.setComponentBackgroundColor(hButton, 30, 70, 144, 255);
        QelX::hud.setComponentForegroundColor(hButton, 127, 127, 127, 255);
    }
    else
    {
        QelX::hud.setComponentBackgroundColor(hButton, 14, 30, 112, 255);
        QelX::hud.setComponentForegroundColor(hButton, 90, 100, 128, 255);
    }
    QelX::hud.setComponentActive(hButton, bLive);
}

inline float Number(const AIVariable& v)
{
    return v.GetNumberValue();
}

// A stored value counts as present unless it is nil or false (0 and "" are
// present).
inline bool Present(const AIVariable& v)
{
    return (bool)v;
}

// A value of the current user's environment ("kpsave" once start-up named it).
inline AIVariable Stored(const char* pKey)
{
    return QelX::application.getCurrentUserEnvironmentVariable(pKey);
}

inline void Store(const char* pKey, const AIVariable& v)
{
    QelX::application.setCurrentUserEnvironmentVariable(pKey, v);
}

// The menus: stored numbers and the credits balance.
// A stored number, 0 when absent or not a number.
inline float StoredNumber(const char* pKey)
{
    const AIVariable v = Stored(pKey);
    return v.IsNumber() ? v.GetNumberValue() : 0.0f;
}

// The credits balance (0 when absent); false, with the cause logged, when
// "Credits" holds something other than a number: the value is the player's
// and is kept as it is, so nothing is bought, refunded or paid into it.
inline bool ReadBalance(float& fBalance)
{
    const AIVariable v = Stored("Credits");
    const bool bNumber = v.IsNumber() && std::isfinite(v.GetNumberValue());
    fBalance = bNumber ? v.GetNumberValue() : 0.0f;
    if (v.IsNil() || bNumber) return true;
    QelX::log.error(
        "The credits balance \"Credits\" is not a number: it is kept as it is, and nothing is bought, "
        "refunded or paid into it");
    return false;
}

// Settings and the on-screen keyboard.

// Texts are counted and cut by UTF-8 characters, never inside one (a lone
// continuation byte counts with the character before it).
inline bool StartsCharacter(char c)
{
    return ((unsigned char)c & 0xC0u) != 0x80u;
}

inline size_t CharacterCount(const char* p)
{
    size_t n = 0;
    for (; p && *p; p++) n += StartsCharacter(*p) ? 1 : 0;
    return n;
}

// The first n characters of the text (bytes before the first character go
// with it).
inline std::string FirstCharacters(const char* p, size_t n)
{
    if (!p || n == 0) return std::string();
    size_t iEnd = 0, iCount = 0;
    for (; p[iEnd]; iEnd++)
        if (StartsCharacter(p[iEnd]) && iCount++ == n) break;
    return std::string(p, iEnd);
}

// The text without its last character.
inline std::string WithoutLastCharacter(const char* p)
{
    const size_t n = CharacterCount(p);
    return FirstCharacters(p, n > 0 ? n - 1 : 0);
}
// The camera rig: o placed where the reference is in the world, keeping its
// own parent; and a mover (a runtime "dummy") placed on a path and hung from
// it, which the camera then hangs from.
inline void MatchGlobalPlacement(const AIVariable& o, const AIVariable& hReference)
{
    const unsigned char kGlobalSpace = 0;
    QelX::object.matchRotation(o, hReference, kGlobalSpace);
    QelX::object.matchTranslation(o, hReference, kGlobalSpace);
}

inline AIVariable NewMoverOn(const AIVariable& hScene, const AIVariable& hPath)
{
    const AIVariable hMover = QelX::scene.createRuntimeObject(hScene, "dummy");
    MatchGlobalPlacement(hMover, hPath);
    QelX::object.setParent(hMover, hPath, true);
    QelX::object.setScale(hMover, 1, 1, 1);
    return hMover;
}

} // namespace GameCalls
