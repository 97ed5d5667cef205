//------------------------------------------------------------------------------
// The score submission at the end of a Classic or Blitz run, the wait for the
// score server's reply, the ranking rewards it earns, and the all-time places
// the running score climbs during a run.
//
// The reply is awaited from one second after the submission, unless the
// model has changed state in that second (the player has moved on, and the
// state entered then is left alone); the wait ends with the reply or after
// the services' time limit.
//------------------------------------------------------------------------------
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"
#include "MainAI/OnlineServices.h"

#include <cmath>

namespace
{
using QelX::AIVariable;
using GameCalls::Component;
using GameCalls::Stored;
using GameCalls::Store;

struct Board
{
    const char* pPath;   // in the request's path
    const char* pHashed; // in the check value's text
};

// Classic stages 1 to 4, then Blitz.
const Board aBoards[] = {
    {"stage_1_2", "stage_1_2"}, {"stage_2_2", "stage_2_2"}, {"stage_3_2", "stage_3_2"},
    {"stage_4_2", "stage_4_2"}, {"blits_2", "blits"},
};

const float kWeeklyReward = 1000.0f;
const float kFirstPlaceReward = 100000.0f;
const float kTopPlaceReward = 50000.0f;
const float kTopFiftyBonus = 10000.0f;
const float kLastRewardedPlace = 50.0f;

// The model's current state, "" when it has none.
AIVariable CurrentState()
{
    const AIVariable oModel("MainAI");
    AIVariable oState;
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::application_getCurrentUserAIState, 1, &oModel, &oState);
    return oState.IsString() ? oState : AIVariable("");
}

// A root attribute read as a number; nil when absent or not a number.
AIVariable NumberAttribute(const AIVariable& hRoot, const char* pName)
{
    const AIVariable hAttribute = QelX::xml.getElementAttributeWithName(hRoot, pName);
    if (!hAttribute) return AIVariable();
    const AIVariable oNumber = QelX::string.toNumber(QelX::xml.getAttributeValue(hAttribute));
    return oNumber.IsNumber() ? oNumber : AIVariable();
}

// A balance that is no number is the player's and stays as it is.
void AddCredits(const AIVariable& hUser, float fAmount)
{
    float fBalance = 0.0f;
    if (!GameCalls::ReadBalance(fBalance)) return;
    Store("Credits", fBalance + fAmount);
    QelX::application.saveCurrentUserEnvironment();
    QelX::user.sendEvent(hUser, "MainAI", "onUpdateShopCredits");
}

AIVariable Text(const AIVariable& o)
{
    return AIVariable("") << o;
}

// A place on a board: a whole number from 1. Anything else a reply gives
// (a fraction, a negative number, something past the float range) is no
// place: it earns nothing and is not shown.
bool IsPlace(const AIVariable& o)
{
    if (!o.IsNumber()) return false;
    const float f = o.GetNumberValue();
    return std::isfinite(f) && f >= 1.0f && std::floor(f) == f;
}
} // namespace

void MainAI::SendHighScore()
{
    const AIVariable oStoredName = Stored("PlayerName");
    const AIVariable oName = Text(oStoredName.IsNil() ? AIVariable("Player") : oStoredName);

    const AIVariable oMode = sGameMode();
    if (oMode == "songmode") return;
    const Board* pBoard = nullptr;
    if (oMode == "distance")
        pBoard = &aBoards[4];
    else if (oMode == "classic")
    {
        const float fStage = nStage().GetNumberValue();
        for (int i = 1; i <= 4; i++)
            if (fStage == (float)i) pBoard = &aBoards[i - 1];
    }
    // A request without a board would reach no board of the server.
    if (!pBoard)
    {
        QelX::log.warning(AIVariable("No score board for the game mode ") << oMode << " and stage " << nStage()
                                                                           << ": the score is not sent");
        return;
    }

    const AIVariable oScore = Text(Stored("sendscore"));
    const AIVariable oIdentifier = Text(Stored("uniqueID"));
    const AIVariable oHashed = OnlineServices::ScoreSalt() << pBoard->pHashed << ":" << oIdentifier << ":" << oName
                                                           << ":" << oScore;
    const AIVariable oCheck = QelX::string.getSubString(QelX::string.sha1(oHashed), 0, 16);

    QelX::xml.empty(XmlScoreData());
    AIVariable oQuery = OnlineServices::QueryPair(AIVariable(""), "app", oIdentifier);
    oQuery = OnlineServices::QueryPair(oQuery, "name", oName);
    oQuery = OnlineServices::QueryPair(oQuery, "score", oScore);
    oQuery = OnlineServices::QueryPair(oQuery, "check", oCheck);
    QelX::xml.receive(XmlScoreData(),
                      OnlineServices::BaseAddress(OnlineServices::kScoreServer) << "/score/" << pBoard->pPath << oQuery);

    UploadStatistics();

    nScoreSubmission(nScoreSubmission() + 1);
    sScoreSubmissionState(CurrentState());
    nScoreSubmissionEntries(nServiceStateEntries());
    postEvent(1.0f, "onCheckXmlScoreData", nScoreSubmission());
}

void MainAI::CountServiceStateEntry()
{
    nServiceStateEntries(nServiceStateEntries() + 1);
}

// The second after a submission: the wait for its reply starts, unless the
// model has entered another state meanwhile, or a later submission has taken
// over.
int MainAI::onCheckXmlScoreData(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 1 || !pArguments[0].IsNumber() || pArguments[0] != nScoreSubmission()) return 0;
    if (CurrentState() != sScoreSubmissionState() || nServiceStateEntries() != nScoreSubmissionEntries())
    {
        QelX::log.message("The score reply is not awaited: the game has moved on");
        OnlineServices::GiveUp(XmlScoreData());
        return 0;
    }
    nScoreWait(0);
    GetXmlScoreData();
    return 0;
}

int MainAI::GetXmlScoreData_onEnter(int, const AIVariable*, AIVariable*)
{
    CountServiceStateEntry();
    nScoreWait(0);
    return 0;
}

int MainAI::GetXmlScoreData_onLoop(int, const AIVariable*, AIVariable*)
{
    float fWaited = 0.0f;
    const OnlineServices::FetchOutcome e =
        OnlineServices::PollFetch(XmlScoreData(), QelX::xml.getReceiveStatus(XmlScoreData()), nScoreWait(), fWaited);
    if (e == OnlineServices::kFetchWaiting)
    {
        nScoreWait(fWaited);
        return 0;
    }
    if (e == OnlineServices::kFetchReplied)
    {
        ParseXmlScoreData();
    }
    Idle();
    return 0;
}

int MainAI::GetXmlScoreData_onLeave(int, const AIVariable*, AIVariable*)
{
    return 0;
}

void MainAI::ParseXmlScoreData()
{
    const AIVariable hRoot = QelX::xml.getRootElement(XmlScoreData());
    if (!hRoot) return;
    const AIVariable oWeeklyBest = NumberAttribute(hRoot, "weekly_best");
    const AIVariable oWeeklyCurrent = NumberAttribute(hRoot, "weekly_current");
    const AIVariable hWeeklyScore = QelX::xml.getElementAttributeWithName(hRoot, "weekly_score");
    const AIVariable oAllCurrent = NumberAttribute(hRoot, "all_current");
    // Whatever else answered (an error page that parsed, another document)
    // ranks nothing and earns nothing.
    if (oWeeklyBest.IsNil() && oWeeklyCurrent.IsNil() && !hWeeklyScore && oAllCurrent.IsNil())
    {
        QelX::log.warning("The score server's reply holds no ranks: nothing is granted");
        return;
    }

    const AIVariable hUser = getUser();
    const bool bBlitz = sGameMode() == "distance";
    GameCalls::Hide(hUser, "Game.CreditsAward");
    if (IsPlace(oWeeklyCurrent) && oWeeklyCurrent <= kLastRewardedPlace)
    {
        AddCredits(hUser, kWeeklyReward);
        GameCalls::Show(hUser, "Game.CreditsAward");
    }

    // The board's positions count from 0; an absent one is the first.
    const AIVariable oWeekPlace = (oWeeklyBest.IsNil() ? AIVariable(0) : oWeeklyBest) + 1;
    const bool bWeekPlace = IsPlace(oWeekPlace);
    QelX::hud.setLabelText(Component(hUser, "Game.weekRankTXT"), bWeekPlace ? Text(oWeekPlace) : AIVariable(""));
    QelX::hud.setLabelText(Component(hUser, "Game.weekScoreTXT"),
                           hWeeklyScore ? Text(QelX::xml.getAttributeValue(hWeeklyScore)) : AIVariable("0"));
    QelX::hud.callAction(hUser, "Game.aaConnectionStop");

    const AIVariable oAllTimePlace = oAllCurrent.IsNumber() ? oAllCurrent + 1 : AIVariable();
    const bool bAllTimePlace = IsPlace(oAllTimePlace);
    if (!bWeekPlace || (oAllTimePlace.IsNumber() && !bAllTimePlace))
        QelX::log.warning(AIVariable("The score server's reply gives a place that is no whole number from 1 (weekly_best ")
                          << oWeeklyBest << ", all_current " << oAllCurrent << "): it earns nothing and is not shown");
    if (bAllTimePlace && oAllTimePlace <= kLastRewardedPlace)
    {
        const bool bFirst = oAllTimePlace == 1;
        QelX::hud.setLabelText(Component(hUser, "Game.CreditsAward1"),
                               bFirst ? "100,000 CREDITS AWARDED!" : "50,000 CREDITS AWARDED!");
        AddCredits(hUser, bFirst ? kFirstPlaceReward : kTopPlaceReward);
        QelX::hud.setLabelText(Component(hUser, "Game.rankTXT"), Text(oAllTimePlace));
        AddCredits(hUser, kTopFiftyBonus);
        postEvent(bBlitz ? 4.0f : 2.5f, "onGameOverFadeAnimations", 1);
        postEvent(bBlitz ? 6.5f : 5.0f, "onGameOverFadeAnimations", 3);
    }
    else
        postEvent(bBlitz ? 4.0f : 2.5f, "onGameOverFadeAnimations", 3);

    QelX::log.message(AIVariable("weekly_best ") << (bWeekPlace ? oWeekPlace : AIVariable("none")));
    QelX::log.message(AIVariable("alltime_best ") << (bAllTimePlace ? oAllTimePlace : AIVariable("none")));
}

void MainAI::CheckIngameRanking()
{
    AIVariable oResult;
    if (sGameMode() == "classic")
        oResult = nScore();
    else if (sGameMode() == "distance")
        oResult = nDistanceMoved();
    else
        return;

    const AIVariable hUser = getUser();
    const AIVariable hLabel = Component(hUser, "Game.ingameRankTXT");
    const bool bAnimating = (bool)QelX::hud.isActionRunning(hUser, "Game.aaINGAMARANK");
    const AIVariable oPlace = nAllTimeRanking();
    if (!oPlace.IsNumber() || oPlace < 1) return;
    const AIVariable oEntry = QelX::string.toNumber(QelX::table.getAt(aAlltimeRanking(), oPlace - 1));
    if (!oResult.IsNumber() || !oEntry.IsNumber() || !(oResult > oEntry)) return;

    QelX::hud.setLabelText(hLabel, Text(oPlace));
    if (!bAnimating && bShowInGameRank() == true) QelX::hud.callAction(hUser, "Game.aaINGAMARANK");
    AIVariable oNext = oPlace - 1;
    if (oNext < 1)
    {
        oNext = 1;
        bShowInGameRank(false);
    }
    else if (oNext > 1)
        bShowInGameRank(true);
    nAllTimeRanking(oNext);
}
