//------------------------------------------------------------------------------
// The message box of the main menu: the feed fetched at each opening of the
// menu, shown a line at a time, and the buttons that open the game's social
// pages in the browser.
//
// A line breaks at the first blank at or after position 25 (the first line
// of a message) or 27 (the following ones); fewer than 30 characters left are
// shown whole. A line stays 2.5 seconds, a message's last line 5 seconds, and
// the next message starts a second later.
//
// Each fill of the feed replaces what the tables held, and starts a chain of
// lines of its own: a chain whose serial is no longer nMessageChain ends at
// its next step, so one chain runs at a time.
//------------------------------------------------------------------------------
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"
#include "MainAI/OnlineServices.h"

#include <initializer_list>

namespace
{
using QelX::AIVariable;
using GameCalls::Component;
using GameCalls::Hide;
using GameCalls::Show;

const char* const kGameAuthor = "ZEPHRON";
const char* const kTwitterPage = "/redirect/zephron-ingame-twitter/";
const char* const kFacebookPage = "/redirect/zephron-ingame-fb/";
const float kFirstLineBreak = 25.0f;
const float kNextLineBreak = 27.0f;
const float kWholeLineBelow = 30.0f;
const int kShownMessages = 50;

// The chain serial an event of the scroller carries as its fourth value.
bool IsCurrentChain(int iArgumentCount, const AIVariable* pArguments, const AIVariable& oChain)
{
    return iArgumentCount > 3 && pArguments[3].IsNumber() && pArguments[3] == oChain;
}

AIVariable Argument(int iArgumentCount, const AIVariable* pArguments, int i)
{
    return i < iArgumentCount ? pArguments[i] : AIVariable();
}

// The value of the first child element of that name, "" without one.
AIVariable ChildText(const AIVariable& hMessage, const char* pName)
{
    const AIVariable hChild = QelX::xml.getElementFirstChildWithName(hMessage, pName);
    if (!hChild) return AIVariable("");
    const AIVariable o = QelX::xml.getElementValue(hChild);
    return o.IsString() ? o : AIVariable("");
}
} // namespace

//------------------------------------------------------------------------------
// The feed
//------------------------------------------------------------------------------
int MainAI::GetXmlMessage_onEnter(int, const AIVariable*, AIVariable*)
{
    CountServiceStateEntry();
    nMessageWait(0);
    QelX::xml.receive(MessageXML(), OnlineServices::BaseAddress(OnlineServices::kMessageServer) << "/messages/");
    return 0;
}

int MainAI::GetXmlMessage_onLoop(int, const AIVariable*, AIVariable*)
{
    float fWaited = 0.0f;
    const OnlineServices::FetchOutcome e =
        OnlineServices::PollFetch(MessageXML(), QelX::xml.getReceiveStatus(MessageXML()), nMessageWait(), fWaited);
    if (e == OnlineServices::kFetchWaiting)
    {
        nMessageWait(fWaited);
        return 0;
    }
    if (e == OnlineServices::kFetchReplied)
    {
        ParseMessages();
    }
    Idle();
    return 0;
}

int MainAI::GetXmlMessage_onLeave(int, const AIVariable*, AIVariable*)
{
    return 0;
}

// Every message gives one entry to each table, "" for a missing text or
// author, so that the two tables stay in step. The box shows one message
// every few seconds: the feed's first kShownMessages are taken, so that a
// long feed costs the menu's frame no more than a short one.
void MainAI::ParseMessages()
{
    const AIVariable hRoot = QelX::xml.getRootElement(MessageXML());
    if (!hRoot) return;
    QelX::table.empty(MessageTable());
    QelX::table.empty(MessageNameTable());
    int iTaken = 0;
    for (AIVariable hMessage = QelX::xml.getElementFirstChild(hRoot); hMessage && iTaken < kShownMessages;
         hMessage = QelX::xml.getElementNextSiblingWithName(hMessage, "message"), iTaken++)
    {
        QelX::table.add(MessageTable(), ChildText(hMessage, "text"));
        QelX::table.add(MessageNameTable(), ChildText(hMessage, "name"));
    }
    NewMessage();
}

void MainAI::NewMessage()
{
    const AIVariable hUser = getUser();
    QelX::hud.setComponentActive(Component(hUser, "Game.MessageButton"), false);
    TempText("");
    QelX::hud.setLabelText(Component(hUser, "Game.messageTXT"), "");
    nMessageChain(nMessageChain() + 1);
    postEvent(1.0f, "onScrollTXT", 0, kFirstLineBreak, AIVariable(), nMessageChain());
    GameCalls::Store("lastSpace", 0);
    const AIVariable hBox = Component(hUser, "Game.MESSAGEBOX");
    QelX::hud.setComponentBackgroundColor(hBox, 0, 0, 0, 0);
    QelX::hud.setComponentBorderColor(hBox, 0, 127, 255, 0);
    for (const char* p : {"Game.messageRSS", "Game.messageTwitter", "Game.messageLink", "Game.messageMoreGames"})
        Hide(hUser, p);
}

//------------------------------------------------------------------------------
// The scroller: start, search position, (continuing line), chain serial
//------------------------------------------------------------------------------
int MainAI::onScrollTXT(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (!IsCurrentChain(iArgumentCount, pArguments, nMessageChain())) return 0;
    if (bMainMenu() != true) return 0;
    const AIVariable hUser = getUser();
    const AIVariable hLabel = Component(hUser, "Game.messageTXT");
    if (!hLabel) return 0;
    QelX::hud.setLabelTextHeight(hLabel, 60);
    QelX::hud.setComponentOpacity(hLabel, 0);
    QelX::hud.callAction(hUser, "Game.aaFadeMessageTxt");

    const AIVariable oText = QelX::table.getFirst(MessageTable());
    const AIVariable oStoredName = QelX::table.getFirst(MessageNameTable());
    const AIVariable oName = QelX::string.upper(AIVariable("") << oStoredName);
    const bool bOwnNews = oName == kGameAuthor;
    Show(hUser, "Game.messageRSS", bOwnNews);
    Show(hUser, "Game.messageTwitter", !bOwnNews);
    QelX::hud.setComponentActive(Component(hUser, "Game.MessageButton"), false);
    const AIVariable hBox = Component(hUser, "Game.MESSAGEBOX");
    QelX::hud.setComponentBackgroundColor(hBox, 0, 0, 0, 200);
    QelX::hud.setComponentBorderColor(hBox, 0, 0, 0, 0);

    const AIVariable oLeft = TempText();
    if (!oLeft.IsString() || !oLeft.GetStringValue()[0])
        TempText(oName << ": " << QelX::string.upper(AIVariable("") << oText));
    const AIVariable oRest = TempText();
    const AIVariable oLength = QelX::string.getLength(oRest);
    const auto aBlank = QelX::string.findFirstMatching(oRest, " ", Argument(iArgumentCount, pArguments, 1));
    AIVariable oBreak = aBlank[0] < 0 ? oLength + 1 : aBlank[0];
    const bool bLastLine = oLength < kWholeLineBelow;
    if (bLastLine) oBreak = kWholeLineBelow;

    const AIVariable oLine = QelX::string.getSubString(oRest, Argument(iArgumentCount, pArguments, 0), oBreak);
    QelX::hud.setLabelText(hLabel, oLine);
    TempText(QelX::string.replace(oRest, oLine, " "));

    if (bLastLine)
    {
        QelX::table.add(MessageTable(), oText);
        QelX::table.removeFirst(MessageTable());
        QelX::table.add(MessageNameTable(), oStoredName);
        QelX::table.removeFirst(MessageNameTable());
        postEvent(5.0f, "onNextMessageLine", AIVariable(), AIVariable(), true, nMessageChain());
    }
    else
        postEvent(2.5f, "onScrollTXT", 0, kNextLineBreak, 1, nMessageChain());
    return 0;
}

int MainAI::onNextMessageLine(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (!IsCurrentChain(iArgumentCount, pArguments, nMessageChain())) return 0;
    const AIVariable oStart = Argument(iArgumentCount, pArguments, 0);
    if (!oStart.IsNil())
    {
        QelX::hud.setLabelText(Component(getUser(), "Game.messageTXT"), "");
        sendEvent("onScrollTXT", oStart, Argument(iArgumentCount, pArguments, 1), AIVariable(), nMessageChain());
    }
    if (Argument(iArgumentCount, pArguments, 2) == true) NewMessage();
    return 0;
}

//------------------------------------------------------------------------------
// Links
//------------------------------------------------------------------------------
int MainAI::onTwitter(int, const AIVariable*, AIVariable*)
{
    sendEvent("onCollectData", "write", "twitter", 1);
    sendEvent("onFlurry", "TwitterButton");
    QelX::system.openURL(OnlineServices::BaseAddress(OnlineServices::kWebSite) << kTwitterPage, "_blank");
    return 0;
}

int MainAI::onFaceBook(int, const AIVariable*, AIVariable*)
{
    sendEvent("onCollectData", "write", "facebook", 1);
    QelX::system.openURL(OnlineServices::BaseAddress(OnlineServices::kWebSite) << kFacebookPage, "_blank");
    return 0;
}

int MainAI::onOpenUrl(int, const AIVariable*, AIVariable*)
{
    const AIVariable oAddress = GameCalls::Stored("hUrl");
    QelX::system.openURL(oAddress, "_blank");
    QelX::log.message(AIVariable("open url, ") << oAddress);
    return 0;
}

int MainAI::onFlurry(int, const AIVariable*, AIVariable*)
{
    return 0;
}

int MainAI::onGetMoreGames(int, const AIVariable*, AIVariable*)
{
    return 0;
}
