//------------------------------------------------------------------------------
// The on-line score tables: the request for a board's list (answered by the
// HighScoresAI model), the all-time list a run climbs, the score screen with
// its carousel of five boards, and the platform score service's handlers,
// which have no service behind them here.
//------------------------------------------------------------------------------
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <initializer_list>
#include <cmath>

namespace
{
using QelX::AIVariable;
using GameCalls::Component;
using GameCalls::Hide;
using GameCalls::Show;

// One row per board. The address of a row in aScoreBoards also serves as the board's identity, see
// MarkTab.
struct ScoreBoard
{
    // The mode name sent to HighScoresAI with the request for a list.
    const char* pMode;
    const char* pTitle;
    const char* pTab;
};

// Board numbers 1 to 5.
const ScoreBoard aScoreBoards[] = {
    {"stage1", "GLOBAL TOP CLASSIC 01", "LevelMenu.stage1"}, {"stage2", "GLOBAL TOP CLASSIC 02", "LevelMenu.stage2"},
    {"stage3", "GLOBAL TOP CLASSIC 03", "LevelMenu.stage3"}, {"stage4", "GLOBAL TOP CLASSIC 04", "LevelMenu.stage4"},
    {"blitz", "GLOBAL TOP BLITZ", "LevelMenu.stage5"},
};
// Must equal the number of rows above; nothing checks it. The last row doubles as the fallback for
// a stage outside 1 to 4, so blitz has to stay last.
const int kBoardCount = 5;

// The board of a number 1 to 5, null for any other.
const ScoreBoard* BoardOf(const AIVariable& oNumber)
{
    // A value that is no number becomes 0, which matches no board.
    const float f = oNumber.IsNumber() ? oNumber.GetNumberValue() : 0.0f;
    // The comparison is exact, without rounding: 2 gives the row "stage2", 2.5 gives null.
    for (int i = 1; i <= kBoardCount; i++)
        if (f == (float)i) return &aScoreBoards[i - 1];
    return nullptr;
}

// A board's mark stands out (opaque) or is dimmed (half transparent over
// the dark bar).
void ColourTab(const AIVariable& hUser, const char* pTab, bool bStandsOut)
{
    QelX::hud.setComponentBackgroundColor(Component(hUser, pTab), 127, 127, 127, bStandsOut ? 255 : 127);
}

// The board's tab stands out; the others are dimmed.
void MarkTab(const AIVariable& hUser, const ScoreBoard& oBoard)
{
    // Rows are compared by address, so oBoard must refer to an element of aScoreBoards; a copy
    // would leave every tab dimmed.
    for (const ScoreBoard& o : aScoreBoards) ColourTab(hUser, o.pTab, &o == &oBoard);
}

// Being below 1, it lifts a factor between 0 and 1 at each frame: 0.5 becomes about 0.57. A step
// therefore takes less time than a plain sum of frame times would.
const float kCarouselExponent = 0.8f;

// A label of the carousel's step: its offset from the selected index, its
// x as a + b f, its z order.
struct StepLabel
{
    int iOffset;
    float fX;
    float fXPerF;
    int iZOrder;
};
// The factor f runs from 0 to 1. Going forward, the selected label slides from -15 to -50 while
// the next one slides from 85 to 50, the middle; the outer two stay parked at -75 and 150.
const StepLabel aForward[] = {{-1, -75, 0, 126}, {0, -15, -35, 127}, {1, 85, -35, 128}, {2, 150, 0, 127}};
// Going backward, the selected label slides from 50 to 150 and the one before it from 15 to 50.
const StepLabel aBackward[] = {{-2, -75, 0, 127}, {-1, 15, 35, 128}, {0, 50, 100, 127}, {1, 150, 0, 126}};
} // namespace

// Keeps the requested time, then asks for the list of the board whose number is in
// nGetOnlineScore. Callers must set that number before they send this event.
int MainAI::onGetOnlineScores(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable oTime = iArgumentCount > 0 ? pArguments[0] : AIVariable();
    QelX::log.message(AIVariable("GET MORE SCORES") << oTime);
    // Kept even if no board matches; the carousel passes it on again when it reaches another
    // board.
    sOnlineScores(oTime);
    const ScoreBoard* pBoard = BoardOf(nGetOnlineScore());
    if (!pBoard) return 0;
    QelX::user.sendEvent(getUser(), "HighScoresAI", "onChat", pBoard->pMode, oTime);
    return 0;
}

// HighScoresAI sends one event without a score before each list, then one
// per entry: each list replaces the one before.
int MainAI::onAllTimeRankingTable(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 1 || pArguments[0].IsNil())
        QelX::table.empty(aAlltimeRanking());
    else
        QelX::table.add(aAlltimeRanking(), pArguments[0]);
    return 0;
}

int MainAI::onOnlineScores(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable oOn = iArgumentCount > 0 ? pArguments[0] : AIVariable();
    bOnlineScoreOn(oOn);
    if (oOn == true)
    {
        OnlineScores();
        return 0;
    }
    Idle();
    const AIVariable hUser = getUser();
    Hide(hUser, "Game.OFFLINE");
    QelX::hud.callAction(hUser, "Game.FadeLevelContainerIn");
    Show(hUser, "Game.GameLogo");
    return 0;
}

//------------------------------------------------------------------------------
// The score screen
//------------------------------------------------------------------------------
int MainAI::OnlineScores_onEnter(int, const AIVariable*, AIVariable*)
{
    CountServiceStateEntry();
    sendEvent("onFlurry", "OnlineScores");
    const AIVariable hUser = getUser();
    // The page is built only if it is absent, so entering again does not stack a second instance.
    if (!Component(hUser, "LevelMenu.Page"))
    {
        QelX::hud.newTemplateInstance(hUser, "ScoreHUD", "LevelMenu");
        QelX::hud.setComponentContainer(Component(hUser, "LevelMenu.Page"), Component(hUser, "Game.OnlineScores"));
    }

    const AIVariable oGameCenter = GameCalls::Stored("gamecenter");
    QelX::log.message(AIVariable("GameCenter ") << oGameCenter);
    // Read on entry only: a change of "gamecenter" while the screen is open shows at the next
    // entry.
    const bool bService = GameCalls::Present(oGameCenter);
    const AIVariable hFriends = Component(hUser, "LevelMenu.friendsButtons");
    QelX::hud.setComponentActive(hFriends, bService);
    QelX::hud.setComponentOpacity(hFriends, bService ? 255 : 127);

    const AIVariable oStage = nStage();
    const float fStage = oStage.IsNumber() ? oStage.GetNumberValue() : 0.0f;
    const bool bFirst = fStage == 1.0f;
    // Exact matches only, so the cast to an index below sees nothing but 1 to 4; any other stage
    // shows the last board.
    const bool bClassic = fStage == 1.0f || fStage == 2.0f || fStage == 3.0f || fStage == 4.0f;
    Show(hUser, "LevelMenu.left", !bFirst);
    Show(hUser, "LevelMenu.right", bClassic);
    const ScoreBoard& oBoard = bClassic ? aScoreBoards[(int)fStage - 1] : aScoreBoards[kBoardCount - 1];
    QelX::hud.setLabelText(Component(hUser, "LevelMenu.SCORETXT"), oBoard.pTitle);
    ColourTab(hUser, "LevelMenu.stage1", true);
    for (const char* p : {"LevelMenu.stage2", "LevelMenu.stage3", "LevelMenu.stage4", "LevelMenu.stage5"})
        ColourTab(hUser, p, false);

    nGetOnlineScore(oStage);
    sendEvent("onGetOnlineScores", "");
    // The selection starts one above the target, which is an index from 0. With stage 3 and a
    // count of 5, the carousel starts at 3 and makes one backward step to index 2, the board of
    // stage 3.
    nSelectedScore(oStage);
    QelX::hud.callAction(hUser, "LevelMenu.ShowPage");
    nTargetScore(oStage - 1);
    return 0;
}

// Moves the carousel one index at a time toward nTargetScore. Each frame advances the factor and
// places the labels; the frame that reaches 1 commits the new index and updates title, tab, arrows
// and list.
int MainAI::OnlineScores_onLoop(int, const AIVariable*, AIVariable*)
{
    const float fSelected = nSelectedScore().GetNumberValue();
    const float fTarget = nTargetScore().GetNumberValue();
    const float fCount = nTrophyCount().GetNumberValue();
    // The negated test also stops on a count that is not a number, and keeps fmod from dividing by
    // 0.
    if (fSelected == fTarget || !(fCount >= 1.0f)) return 0;
    // Forward also when the way round the end is short: from 4 to 0 with a count of 5, the
    // distance 4 - 5 is 1, less than 2.5.
    const bool bForward = fSelected < fTarget || std::fabs(fSelected - (fTarget + fCount)) < fCount / 2.0f;
    // A backward step adds the count less one, so the result never turns negative: from 0 with a
    // count of 5 it gives 4.
    const float fNext = std::fmod(fSelected + (bForward ? 1.0f : fCount - 1.0f), fCount);

    const float fStepped = nMenuInterpolateFactor().GetNumberValue() + QelX::application.getLastFrameTime().GetNumberValue();
    // The lower clamp keeps a negative base out of pow; the upper one makes the end exactly 1,
    // which the test for a finished step relies on.
    const float fFactor = std::fmin(std::pow(std::fmax(fStepped, 0.0f), kCarouselExponent), 1.0f);

    const AIVariable hUser = getUser();
    for (const StepLabel& o : bForward ? aForward : aBackward)
    {
        // The index is not wrapped here, so near the ends a name may match no label; that row is
        // skipped.
        const AIVariable hLabel =
            QelX::hud.getComponent(hUser, AIVariable("LevelMenu.LabelLevel") << AIVariable(fSelected + (float)o.iOffset));
        if (!hLabel) continue;
        QelX::hud.setComponentPosition(hLabel, o.fX + o.fXPerF * fFactor, 50);
        QelX::hud.setComponentSize(hLabel, 100, 100);
        // The stacking order changes only in the second half of the slide.
        if (fFactor >= 0.5f) QelX::hud.setComponentZOrder(hLabel, o.iZOrder);
    }

    if (fFactor != 1.0f)
    {
        nMenuInterpolateFactor(fFactor);
        return 0;
    }
    QelX::hud.stopAction(hUser, "LevelMenu.blinkLeft");
    QelX::hud.stopAction(hUser, "LevelMenu.blinkRight");
    nSelectedScore(fNext);
    const int iIndex = (int)fNext;
    // Only a whole index with a row in aScoreBoards updates the screen; the selection itself has
    // moved either way.
    if ((float)iIndex == fNext && iIndex >= 0 && iIndex < kBoardCount)
    {
        // The middle board is reached from 1 or 3, or on entry with stage 3, and by then both
        // arrows are already shown.
        if (iIndex != 2)
        {
            Show(hUser, "LevelMenu.left", iIndex != 0);
            Show(hUser, "LevelMenu.right", iIndex != kBoardCount - 1);
        }
        if (iIndex != 0) QelX::hud.callAction(hUser, "LevelMenu.blinkLeft");
        if (iIndex != kBoardCount - 1) QelX::hud.callAction(hUser, "LevelMenu.blinkRight");
        const ScoreBoard& oBoard = aScoreBoards[iIndex];
        MarkTab(hUser, oBoard);
        QelX::hud.setLabelText(Component(hUser, "LevelMenu.SCORETXT"), oBoard.pTitle);
        // Back from an index to a board number, set before the event because its handler reads it.
        nGetOnlineScore(iIndex + 1);
        sendEvent("onGetOnlineScores", sOnlineScores());
    }
    // The next step starts its slide from the beginning.
    nMenuInterpolateFactor(0);
    return 0;
}

int MainAI::OnlineScores_onLeave(int, const AIVariable*, AIVariable*)
{
    // The song menu uses the same instance name and builds its page only if "LevelMenu.Page" is
    // absent, so this one must be gone before it opens.
    QelX::hud.destroyTemplateInstance(getUser(), "LevelMenu");
    return 0;
}

//------------------------------------------------------------------------------
// The platform score service: none on this platform
//------------------------------------------------------------------------------
int MainAI::onSubmitScoresStage1(int, const AIVariable*, AIVariable*) { return 0; }
int MainAI::onSubmitScoresStage2(int, const AIVariable*, AIVariable*) { return 0; }
int MainAI::onSubmitScoresStage3(int, const AIVariable*, AIVariable*) { return 0; }
int MainAI::onSubmitScoresStage4(int, const AIVariable*, AIVariable*) { return 0; }
int MainAI::onSubmitScoresBlitz(int, const AIVariable*, AIVariable*) { return 0; }
int MainAI::onShowLeaderboard(int, const AIVariable*, AIVariable*) { return 0; }
int MainAI::onInitGameCenter(int, const AIVariable*, AIVariable*) { return 0; }
int MainAI::onFillMarkersTable(int, const AIVariable*, AIVariable*) { return 0; }

int MainAI::onGameCenterOut(int, const AIVariable*, AIVariable*)
{
    QelX::log.message("onGameCenterOut");
    GameCalls::Store("gamecenter", 0);
    return 0;
}

int MainAI::onGameCenterLogged(int, const AIVariable*, AIVariable*)
{
    QelX::log.message("onGameCenterLogged");
    GameCalls::Store("gamecenter", 1);
    return 0;
}

int MainAI::onLoadGameCenterScores(int, const AIVariable*, AIVariable*)
{
    QelX::table.empty(tableScores());
    QelX::table.empty(tableNames());
    // The event ends in onFillMarkersTable above, which adds no rows to the two emptied tables.
    QelX::user.postEvent(getUser(), 0, "MainAI", "onFillMarkersTable");
    return 0;
}
