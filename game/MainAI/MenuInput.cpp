// Touch input in the menus: finger 0 arrives as the mouse. A press, moves and
// a release make a gesture: sideways swipes inside the menu band move every
// carousel one item, drags scroll the song list, a tap on the list chooses
// a song, and the button under a swiping finger is kept from firing.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

using QelX::AIVariable;
using GameCalls::Number;

namespace
{
// The band of the screen (pointer y, upwards) where carousel gestures count.
const float kBandBottom = -0.6f;
const float kBandTop = 0.7f;
// Moves lower than this never protect a button.
const float kSwipeProtectBottom = -0.3f;
// A move this far sideways in one event is a swipe, not a press.
const float kSwipeStep = 0.05f;
// Swipe lengths that move the carousels; the on-line score tables ask for a
// longer one.
const float kSwipeLength = 0.1f;
const float kScoreTablesSwipeLength = 0.45f;

bool InBand(float y)
{
    return y > kBandBottom && y < kBandTop;
}

bool IsComponentActive(const AIVariable& hComponent)
{
    AIVariable oResult;
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::hud_isComponentActive, 1, &hComponent, &oResult);
    return (bool)oResult;
}
} // namespace

// Gives back its activity to the component the swipe protection took it
// from. Only that one: a component the game made inactive stays so.
void MainAI::RestoreSwipeProtectedComponent()
{
    const AIVariable sTag = sSwipeInactiveTag();
    if (!sTag.IsString() || !*sTag.GetStringValue()) return;
    QelX::hud.setComponentActive(QelX::hud.getComponent(QelX::application.getCurrentUser(), sTag), true);
    sSwipeInactiveTag("");
}

int MainAI::onMouseButtonDown(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 3) return 0;
    nClickTime(QelX::application.getTotalFrameTime());
    bSonglistTrack(true);
    const AIVariable hList = QelX::hud.getComponent(QelX::application.getCurrentUser(), "LevelMenu.SongList");
    if (hList) nSonglistScroll(QelX::hud.getListVerticalScrollPos(hList));
    if (InBand(Number(pArguments[2])))
    {
        bMouseTrack(true);
        nMouseDelta(pArguments[1]);
        RestoreSwipeProtectedComponent();
    }
    return 0;
}

int MainAI::onMouseMove(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 4) return 0;
    const float y = Number(pArguments[1]);
    const float dx = Number(pArguments[2]);
    const float dy = Number(pArguments[3]);
    if ((bool)bSonglistScroll() && (bool)bSonglistTrack())
        nSonglistScroll(Number(nSonglistScroll()) + dy * 5.0f * Number(nScrollFactor()));

    const AIVariable hUser = QelX::application.getCurrentUser();
    const AIVariable hPage = QelX::hud.getComponent(hUser, "LevelMenu.Page");
    if (!(bool)bMoveMouse() || !(bool)bMouseTrack() || !hPage || !(bool)QelX::hud.isComponentVisible(hPage) ||
        Number(nMenuInterpolateFactor()) != 0.0f || !(y > kSwipeProtectBottom))
        return 0;
    if ((dx > kSwipeStep || dx < -kSwipeStep) && !(bool)bOnlineScoreOn())
    {
        // Remembered by its tag, which the release uses to give the activity
        // back; a component without a tag could never get it back.
        const AIVariable hUnder = QelX::hud.getUnderCursorComponent(hUser);
        const AIVariable sTag = QelX::hud.getComponentTag(hUnder);
        if (hUnder && IsComponentActive(hUnder) && sTag.IsString() && *sTag.GetStringValue())
        {
            RestoreSwipeProtectedComponent();
            QelX::hud.setComponentActive(hUnder, false);
            sSwipeInactiveTag(sTag);
        }
    }
    return 0;
}

int MainAI::onMouseButtonUp(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 3) return 0;
    bMouseTrack(false);
    bSonglistTrack(false);
    // A tap on the song list chooses the row the list selected on this
    // release: the list selects a row only when the finger lifts without
    // having scrolled it. The time since the press does not decide: it counts
    // whole frames, and the list's first frames are slow enough that a quick
    // tap then seemed a held one and left its row selected without choosing
    // it.
    const AIVariable hList = QelX::hud.getComponent(QelX::application.getCurrentUser(), "LevelMenu.SongList");
    if (hList) ChooseSong(hList, QelX::hud.getListSelectedItemAt(hList, 0));
    if (InBand(Number(pArguments[2])))
    {
        bMouseTrack(false);
        sendEvent("onCheckMouseMove", pArguments[1]);
        RestoreSwipeProtectedComponent();
    }
    return 0;
}

int MainAI::onCheckMouseMove(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 1) return 0;
    const float d = Number(nMouseDelta()) - Number(pArguments[0]);
    const float fLength = (bool)bOnlineScoreOn() ? kScoreTablesSwipeLength : kSwipeLength;
    const int iStep = d > fLength ? 1 : d < -fLength ? -1 : 0;
    if (iStep == 0) return 0;
    // Every carousel moves together; each page shows its own index.
    using Accessor = AIVariable (MainAI::*)() const;
    using Setter = void (MainAI::*)(const AIVariable&) const;
    static const struct
    {
        Accessor pTarget;
        Setter pSetTarget;
        Accessor pCount;
    } aCarousels[] = {
        {&MainAI::nTargetTrophy, &MainAI::nTargetTrophy, &MainAI::nTrophyCount},
        {&MainAI::nTargetLevel, &MainAI::nTargetLevel, &MainAI::nLevelCount},
        {&MainAI::nTargetScore, &MainAI::nTargetScore, &MainAI::nScoreCount},
        {&MainAI::nTargetBlitzItem, &MainAI::nTargetBlitzItem, &MainAI::nBlitzItemCount},
    };
    for (const auto& o : aCarousels)
    {
        float f = Number((this->*o.pTarget)()) + (float)iStep;
        const float fLast = Number((this->*o.pCount)()) - 1.0f;
        if (f > fLast) f = fLast;
        if (f < 0.0f) f = 0.0f;
        (this->*o.pSetTarget)(f);
    }
    return 0;
}

int MainAI::onMoveMouse(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount >= 1) bMoveMouse(pArguments[0]);
    return 0;
}

// Keys do nothing in the game: every control is a touch or a tilt.
int MainAI::onKeyboardKeyDown(int, const AIVariable*, AIVariable*)
{
    return 0;
}

int MainAI::onKeyboardKeyUp(int, const AIVariable*, AIVariable*)
{
    return 0;
}
