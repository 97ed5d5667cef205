//------------------------------------------------------------------------------
// What the restart, the reset and the game over share: the HUD steps both
// ends of a run take, and the marks that tie a delayed event to the run that
// posted it.
//------------------------------------------------------------------------------
#pragma once

#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <initializer_list>

namespace RunEnd
{
using QelX::AIVariable;

// object package spaces
const unsigned char kGlobalSpace = 0;
// object.hasController kinds
const int kAnimationController = 2;
const int kSoundController = 5;

inline AIVariable Scene()
{
    return QelX::application.getCurrentUserScene();
}

inline AIVariable Tagged(const char* pTag)
{
    return QelX::scene.getTaggedObject(Scene(), pTag);
}

inline void SetText(const AIVariable& hUser, const char* pTag, const AIVariable& sText)
{
    QelX::hud.setLabelText(GameCalls::Component(hUser, pTag), sText);
}

inline void StopActions(const AIVariable& hUser, std::initializer_list<const char*> aTags)
{
    for (const char* p : aTags) QelX::hud.stopAction(hUser, p);
}

inline void HideAll(const AIVariable& hUser, std::initializer_list<const char*> aTags)
{
    for (const char* p : aTags) GameCalls::Hide(hUser, p);
}

// The score bank's display back to its resting grey.
inline void GreyBank(MainAI& m, const AIVariable& hUser)
{
    QelX::hud.setComponentForegroundColor(GameCalls::Component(hUser, "Game.bankScore"), 127, 127, 127, 255);
    m.updateScoreInBank();
}

// The action restarted from its beginning.
inline void RestartAction(const AIVariable& hUser, const char* pTag)
{
    if ((bool)QelX::hud.isActionRunning(hUser, pTag)) QelX::hud.stopAction(hUser, pTag);
    QelX::hud.callAction(hUser, pTag);
}
} // namespace RunEnd
