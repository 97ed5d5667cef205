//------------------------------------------------------------------------------
// HighScoresAI: fetches a board's top list from the score server, keeps its
// names and scores, fills the score screen's list and hands every score to
// MainAI's all-time list.
//
// One fetch runs at a time. A board asked for while a fetch runs starts its
// own fetch at once; the earlier reply is not read. A fetch that has not
// answered within the services' time limit is given up.
//------------------------------------------------------------------------------
#include "HighScoresAI/HighScoresAI.h"
#include "MainAI/OnlineServices.h"

#include <cstdio>
#include <cstring>

namespace
{
using QelX::AIVariable;

// Ties a mode to its server path and its list component. StartFetch and FillHUD both look the row
// up by sMode, so a new board needs just a new row here.
struct ListBoard
{
    const char* pMode;
    const char* pPath;
    const char* pList;
};

const ListBoard aListBoards[] = {
    {"stage1", "/score/stage_1_2/", "LevelMenu.highscoreslists_stage1"},
    {"stage2", "/score/stage_2_2/", "LevelMenu.highscoreslists_stage2"},
    {"stage3", "/score/stage_3_2/", "LevelMenu.highscoreslists_stage3"},
    {"stage4", "/score/stage_4_2/", "LevelMenu.highscoreslists_stage4"},
    {"blitz", "/score/blits_2/", "LevelMenu.highscoreslists_blitz"},
};

// Returns null for a mode outside the table, including the empty one onChat stores when it gets no
// argument; callers have to test for it.
const ListBoard* BoardOf(const AIVariable& oMode)
{
    for (const ListBoard& o : aListBoards)
        if (oMode == o.pMode) return &o;
    return nullptr;
}

// The attribute's value by position, "" without one.
AIVariable AttributeText(const AIVariable& hElement, int i)
{
    const AIVariable hAttribute = QelX::xml.getElementAttributeAt(hElement, i);
    if (!hAttribute) return AIVariable("");
    const AIVariable o = QelX::xml.getAttributeValue(hAttribute);
    return o.IsString() ? o : AIVariable("");
}

// A score with thousands separators; the fraction is dropped, and a text
// that is no number counts as 0.
void FormatScore(const AIVariable& oScore, char* pOut, size_t iSize)
{
    const AIVariable oNumber = QelX::string.toNumber(oScore);
    const float f = oNumber.IsNumber() ? oNumber.GetNumberValue() : 0.0f;
    // f == f is false for NaN, and the bounds keep f inside the range of long long (about
    // 9.22e18), since converting a float outside it is undefined. Whatever fails the test becomes
    // 0.
    const long long i = f == f && f < 9.0e18f && f > -9.0e18f ? (long long)f : 0;
    // Groups below the leading one are padded to three digits: 1234567 gives "1,234,567" and 12045
    // gives "12,045". Below 1000 the whole number is padded, so 7 gives "007".
    if (i >= 1000000)
        snprintf(pOut, iSize, "%lld,%03lld,%03lld", i / 1000000, i / 1000 % 1000, i % 1000);
    else if (i >= 100000)
        snprintf(pOut, iSize, "%03lld,%03lld", i / 1000 % 1000, i % 1000);
    else if (i >= 10000)
        snprintf(pOut, iSize, "%02lld,%03lld", i / 1000 % 1000, i % 1000);
    else if (i >= 1000)
        snprintf(pOut, iSize, "%01lld,%03lld", i / 1000 % 1000, i % 1000);
    else
        snprintf(pOut, iSize, "%03lld", i % 1000);
}

// The model's current state, "" when it has none.
AIVariable CurrentState()
{
    const AIVariable oModel("HighScoresAI");
    AIVariable oState;
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::application_getCurrentUserAIState, 1, &oModel, &oState);
    return oState.IsString() ? oState : AIVariable("");
}
} // namespace

// Starts a request for the mode and time in the arguments. The tables are emptied here because
// ParseChat only appends to the names and scores. Active has to be true before the fetch is
// polled, as getXML_onLoop returns at once without it.
int HighScoresAI::onChat(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    QelX::table.empty(aPlayerNames());
    QelX::table.empty(aPlayerScores());
    QelX::table.empty(chatSummary());
    QelX::xml.empty(hMyXML());
    QelX::xml.empty(hNextXML());
    sMode(iArgumentCount > 0 ? pArguments[0] : AIVariable());
    sTime(iArgumentCount > 1 ? pArguments[1] : AIVariable());
    Active(true);
    sendEvent("onXML");
    return 0;
}

int HighScoresAI::onXML(int, const AIVariable*, AIVariable*)
{
    // Entering the state starts a fetch; a fetch already running is
    // replaced by the one asked for now.
    if (CurrentState() == "getXML")
        ReplaceFetch();
    else
        getXML();
    return 0;
}

// With Active false, getXML_onLoop stops polling even if the state is still getXML; the next
// onChat sets it again. The names and scores are kept until then.
int HighScoresAI::onQuit(int, const AIVariable*, AIVariable*)
{
    QelX::table.empty(chatSummary());
    QelX::xml.empty(hMyXML());
    Active(false);
    return 0;
}

// Any value of nFetchDocument other than 1 selects hMyXML, so an unset variable works like 0.
QelX::AIVariable HighScoresAI::FetchDocument() const
{
    return nFetchDocument() == 1 ? hNextXML() : hMyXML();
}

QelX::AIVariable HighScoresAI::OtherDocument() const
{
    return nFetchDocument() == 1 ? hMyXML() : hNextXML();
}

// Two documents let a new fetch start while the old one is still ending. With a fetch in document
// 0, a second request marks that one busy and starts in document 1. A third request finds the
// other document busy and just sets bRestartPending, which getXML_onLoop acts on once the current
// fetch has ended.
void HighScoresAI::ReplaceFetch()
{
    if (bOtherDocumentBusy() == true)
    {
        bRestartPending(true);
        return;
    }
    bOtherDocumentBusy(true);
    // After the switch the document of the replaced fetch is the one OtherDocument returns, which
    // is what bOtherDocumentBusy now refers to.
    nFetchDocument(nFetchDocument() == 1 ? 0 : 1);
    StartFetch();
}

// Reads sMode and sTime at the moment of starting, so a restart that was held back fetches the
// latest board asked for. An unknown mode starts no fetch.
void HighScoresAI::StartFetch()
{
    nFetchWait(0);
    bRestartPending(false);
    const ListBoard* pBoard = BoardOf(sMode());
    if (!pBoard) return;
    QelX::xml.empty(FetchDocument());
    QelX::xml.receive(FetchDocument(), OnlineServices::BaseAddress(OnlineServices::kScoreServer) << pBoard->pPath << sTime());
}

//------------------------------------------------------------------------------
// States
//------------------------------------------------------------------------------
int HighScoresAI::Idle_onEnter(int, const AIVariable*, AIVariable*)
{
    Active(false);
    return 0;
}

int HighScoresAI::Idle_onLoop(int, const AIVariable*, AIVariable*)
{
    return 0;
}

int HighScoresAI::Idle_onLeave(int, const AIVariable*, AIVariable*)
{
    return 0;
}

int HighScoresAI::getXML_onEnter(int, const AIVariable*, AIVariable*)
{
    StartFetch();
    return 0;
}

// Frees the other document first, then handles a pending restart, and only then polls the current
// fetch. Replies and fetches given up both end in Idle, whose onEnter clears Active.
int HighScoresAI::getXML_onLoop(int, const AIVariable*, AIVariable*)
{
    if (Active() != true) return 0;
    if (bOtherDocumentBusy() == true)
    {
        // -1: its fetch was given up when the document was emptied.
        const AIVariable oOther = QelX::xml.getReceiveStatus(OtherDocument());
        if (oOther == 1 || oOther == -2 || oOther == -3 || oOther == -1) bOtherDocumentBusy(false);
    }
    const AIVariable oStatus = QelX::xml.getReceiveStatus(FetchDocument());
    const bool bEnded = oStatus == 1 || oStatus == -2 || oStatus == -3 || oStatus == -1;
    // Tested before PollFetch so that the reply to a request since replaced is dropped instead of
    // being parsed and shown.
    if (bEnded && bRestartPending() == true)
    {
        StartFetch();
        return 0;
    }
    float fWaited = 0.0f;
    // PollFetch takes the time waited so far and hands the new total back in fWaited. It is stored
    // only while waiting; StartFetch sets it back to 0.
    const OnlineServices::FetchOutcome e = OnlineServices::PollFetch(FetchDocument(), oStatus, nFetchWait(), fWaited);
    if (e == OnlineServices::kFetchWaiting)
    {
        nFetchWait(fWaited);
        return 0;
    }
    if (e == OnlineServices::kFetchReplied)
    {
        ParseChat();
        FillHUD();
    }
    Idle();
    return 0;
}

int HighScoresAI::getXML_onLeave(int, const AIVariable*, AIVariable*)
{
    return 0;
}

//------------------------------------------------------------------------------
// The reply
//------------------------------------------------------------------------------
void HighScoresAI::ParseChat()
{
    QelX::table.empty(chatSummary());
    const AIVariable hRoot = QelX::xml.getRootElement(FetchDocument());
    // Leaves before MainAI is told to restart its all-time list, so a reply without a root element
    // does not clear that list.
    if (!hRoot) return;
    const AIVariable hUser = getUser();
    // The all-time list starts again with each list.
    QelX::user.sendEvent(hUser, "MainAI", "onAllTimeRankingTable");
    for (AIVariable hEntry = QelX::xml.getElementFirstChild(hRoot); hEntry;
         hEntry = QelX::xml.getElementNextSibling(hEntry))
    {
        // Attributes are read by position: 0 is the name, 1 the score. A missing one becomes "",
        // so both tables grow by one per element and an index means the same player in each.
        const AIVariable oScore = AttributeText(hEntry, 1);
        QelX::table.add(aPlayerNames(), AttributeText(hEntry, 0));
        QelX::table.add(aPlayerScores(), oScore);
        QelX::user.sendEvent(hUser, "MainAI", "onAllTimeRankingTable", oScore);
    }
}

void HighScoresAI::FillHUD()
{
    const ListBoard* pBoard = BoardOf(sMode());
    const AIVariable hUser = getUser();
    const AIVariable hList = pBoard ? QelX::hud.getComponent(hUser, pBoard->pList) : AIVariable();
    if (!hList)
    {
        QelX::log.warning("list not found");
        return;
    }
    QelX::hud.removeListAllItems(hList);
    QelX::hud.setListVerticalScrollPos(hList, 0);
    QelX::hud.enableListFingerScrolling(hList, true);
    QelX::hud.setListItemsHeight(hList, 10);
    QelX::hud.setListTextHeight(hList, 90);
    // Adds just the columns still lacking, so refilling a list does not widen it. The bound on i
    // ends the loop even if the count never reaches 3.
    for (int i = 0; i < 3 && QelX::hud.getListColumnCount(hList) < 3; i++) QelX::hud.addListColumn(hList);
    QelX::hud.setListVerticalScrollBarWidth(hList, 0);
    QelX::hud.setListColumnWidthAt(hList, 0, 10);
    QelX::hud.setListColumnWidthAt(hList, 1, 43);
    QelX::hud.setListColumnWidthAt(hList, 2, 50);
    QelX::hud.setListColumnTextAlignmentAt(hList, 0, 1, 0);
    QelX::hud.setListColumnTextAlignmentAt(hList, 1, 1, 0);
    QelX::hud.setListColumnTextAlignmentAt(hList, 2, 2, 0);
    QelX::hud.removeListAllItems(hList);

    // A blank row comes first, so the player of rank 1 is the list's second item.
    QelX::hud.addListItem(hList, " ");
    const AIVariable hNames = aPlayerNames();
    const AIVariable hScores = aPlayerScores();
    const int iCount = (int)QelX::table.getSize(hScores);
    for (int i = 0; i < iCount; i++)
    {
        const AIVariable oItem = QelX::hud.addListItem(hList, AIVariable("") << AIVariable(i + 1) << " ");
        // The longest text comes from a score just under 9.0e18: 13 digits and two groups of three
        // with commas, 21 characters plus the terminator.
        char aScore[48];
        FormatScore(QelX::table.getAt(hScores, i), aScore, sizeof(aScore));
        QelX::hud.setListItemTextAt(hList, oItem, 1, QelX::table.getAt(hNames, i));
        QelX::hud.setListItemTextAt(hList, oItem, 2, aScore);
    }
}
