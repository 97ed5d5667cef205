// The song library: the song menu and its scrolling list, the songs file
// "songs.xml" it is read from, and the intake of a song the host has just
// analysed. Songs, their analyses and the list all live in the songs folder
// ("Documents" under the home folder, which maps to the data folder).
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"
#include "MainAI/SongFiles.h"

#include <cstring>

using GameCalls::Component;
using GameCalls::Hide;
using GameCalls::Number;
using GameCalls::Show;
using GameCalls::Store;
using GameCalls::Stored;
using GameCalls::User;
using QelX::AIVariable;

namespace
{
// HUD list component type, and the alignment codes of the list's columns.
const float kListType = 3.0f;
const float kAlignLeft = 1.0f;
const float kAlignMiddle = 4.0f;
// What the host's analysis of a song costs.
const float kAnalysisPrice = 5000.0f;
// Points a step of an analysis is worth at most.
const float kPointsPerStep = 2000.0f;
// A document still on its way after this many second passes is given up.
const int kReceiveTries = 50;
// Receive states: parsed; anything below 0 is a failure.
const float kReceived = 1.0f;

AIVariable SongsFolderAddress(const char* pFile)
{
    return AIVariable("file://") << QelX::system.getHomeDirectory() << "/Documents/" << pFile;
}

// Attribute i of an element by position, nil when it has none.
AIVariable AttributeAt(const AIVariable& hElement, int i)
{
    const AIVariable hAttribute = QelX::xml.getElementAttributeAt(hElement, i);
    return hAttribute ? QelX::xml.getAttributeValue(hAttribute) : AIVariable();
}

// A row's text: line break, tab and four blanks before each of the two
// parts, upper case.
AIVariable RowText(const AIVariable& sFirst, const AIVariable& sSecond)
{
    return QelX::string.upper(AIVariable("\n\t    ") << sFirst << "\n\t    " << sSecond);
}

void AddSongRow(const AIVariable& hList, const AIVariable& sText)
{
    const AIVariable iItem = QelX::hud.addListItem(hList, "");
    QelX::hud.setListItemIconAt(hList, iItem, 0, "music_menu_list_icon");
    QelX::hud.setListItemTextAt(hList, iItem, 1, sText);
}

const char* ReceiveFailure(float fStatus)
{
    return fStatus == -2.0f ? "is not found" : fStatus == -3.0f ? "does not parse" : "cannot be read";
}
} // namespace

int MainAI::onMusicMode(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable hUser = User();
    Hide(hUser, "Game.RedBonusTimerTXT");
    if (iArgumentCount < 1) return 0;
    const AIVariable& b = pArguments[0];
    if (b == true)
    {
        nSelectedTrophy(0);
        nMenuInterpolateFactor(0);
        nTargetTrophy(0);
        nTargetBlitzItem(0);
        SongMenu();
    }
    else if (b == false)
    {
        QelX::hud.callAction(hUser, "Game.aaaCloseTrophy");
        Idle();
    }
    else if (b == 1)
        QelX::hud.setButtonOnClickAction(Component(hUser, "LevelMenu.BackToLevelButton1"),
                                         QelX::hud.getAction(hUser, "LevelMenu.BackToMenu"));
    else if (b == 2)
        QelX::hud.callAction(hUser, "Game.PLAYSONGMODE");
    return 0;
}

int MainAI::SongMenu_onEnter(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = User();
    sGameMode("songmode");
    Hide(hUser, "Game.BackToLevelButton1");
    QelX::table.empty(SongTable());
    nMusicModeSFX(15);
    nGeneratorSpeed(12);
    bSonglistScroll(true);
    nSonglistScroll(0);
    SongPatternNumber(1);
    SongPatternCounter(0);
    QelX::table.empty(hSongModeTable());
    QelX::table.empty(SongLevelList());
    // The scores are read again with the list: rows left from an earlier
    // visit would pair each song with another's score.
    QelX::table.empty(songModeScores());
    for (int i = 1; i <= 30; i++) QelX::table.add(hSongModeTable(), i);
    QelX::user.sendEvent(hUser, "MainAI", "onUpdateShopCredits");
    Hide(hUser, "Game.GameLogo");
    if (!Component(hUser, "LevelMenu.Page"))
    {
        QelX::hud.newTemplateInstance(hUser, "SongHUD", "LevelMenu");
        const AIVariable hContainer = Component(hUser, "Game.TrophiesContainer");
        QelX::hud.setComponentContainer(Component(hUser, "LevelMenu.Page"), hContainer);
        QelX::hud.setComponentVisible(hContainer, true);
    }
    PrepareSongList(true);
    sendEvent("onGetSongListXML");
    return 0;
}

// The list eases toward its target scroll, which stays between the drag step
// and 100.
int MainAI::SongMenu_onLoop(int, const AIVariable*, AIVariable*)
{
    float t = Number(nSonglistScroll());
    const float fLow = Number(nScrollFactor());
    if (t < fLow) t = fLow;
    if (t > 100.0f) t = 100.0f;
    nSonglistScroll(t);
    const AIVariable hList = Component(User(), "LevelMenu.SongList");
    if (QelX::hud.getComponentType(hList) == kListType)
    {
        const float p = Number(QelX::hud.getListVerticalScrollPos(hList));
        float k = Number(QelX::application.getLastFrameTime()) * 100.0f;
        if (k > 1.0f) k = 1.0f;
        QelX::hud.setListVerticalScrollPos(hList, p + (t - p) * k);
    }
    return 0;
}

int MainAI::SongMenu_onLeave(int, const AIVariable*, AIVariable*)
{
    QelX::hud.destroyTemplateInstance(User(), "LevelMenu");
    SongPatternNumber(QelX::table.getFirst(hSongModeTable()));
    return 0;
}

void MainAI::PrepareSongList(bool bScrollToTop)
{
    const AIVariable hList = Component(User(), "LevelMenu.SongList");
    if (!hList) return;
    QelX::hud.removeListAllItems(hList);
    if (bScrollToTop) QelX::hud.setListVerticalScrollPos(hList, 2);
    QelX::hud.enableListFingerScrolling(hList, true);
    QelX::hud.setListItemsHeight(hList, 20);
    QelX::hud.setListTextHeight(hList, 28);
    for (int i = 0; i < 3 && Number(QelX::hud.getListColumnCount(hList)) < 3.0f; i++)
        QelX::hud.addListColumn(hList);
    QelX::hud.setListVerticalScrollBarWidth(hList, 0);
    QelX::hud.setListColumnWidthAt(hList, 0, 10);
    QelX::hud.setListColumnWidthAt(hList, 1, 90);
    for (int i = 0; i < 2; i++) QelX::hud.setListColumnTextAlignmentAt(hList, i, kAlignLeft, kAlignMiddle);
    // Row 0 stays blank: the songs start at row 1.
    QelX::hud.addListItem(hList, "");
}

int MainAI::onGetSongListXML(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const bool bSecondPass = iArgumentCount >= 1 && pArguments[0] == 1;
    QelX::xml.getReceiveStatus(SonglistXML());
    if (!bSecondPass)
    {
        QelX::xml.receive(SonglistXML(), SongsFolderAddress("songs.xml"));
        postEvent(0.1f, "onGetSongListXML", 1);
        return 0;
    }
    const AIVariable hList = Component(User(), "LevelMenu.SongList");
    const AIVariable hSongs =
        QelX::xml.getElementFirstChildWithName(QelX::xml.getRootElement(SonglistXML()), "SONGS");
    for (AIVariable hSong = hSongs ? QelX::xml.getElementFirstChildWithName(hSongs, "SONG") : AIVariable();
         hSong; hSong = QelX::xml.getElementNextSiblingWithName(hSong, "SONG"))
    {
        const AIVariable sTitle = AttributeAt(hSong, 0);
        const AIVariable sArtist = AttributeAt(hSong, 1);
        const AIVariable sFile = AttributeAt(hSong, 2);
        // The file is opened in the songs folder by its name: a row that
        // names a place elsewhere is left out.
        if (!SongFiles::IsPlainFileName(sFile.GetStringValue()))
        {
            QelX::log.warning(AIVariable("The song \"")
                              << sTitle << "\" is left out of the list: its file name \"" << sFile
                              << "\" is not a plain name of the songs folder");
            continue;
        }
        const AIVariable sScore = AttributeAt(hSong, 3);
        QelX::table.add(SongTable(), sArtist << "  -  " << sTitle);
        QelX::table.add(SongLevelList(), sFile);
        QelX::table.add(songModeScores(), sScore.IsNil() ? AIVariable(0) : sScore);
        AddSongRow(hList, RowText(QelX::string.decodeHTML(sArtist), QelX::string.decodeHTML(sTitle)));
    }
    const float n = Number(QelX::table.getSize(SongTable()));
    nScrollFactor(n < 10.0f ? 125.0f / 10.0f : 80.0f / n);
    return 0;
}

int MainAI::SongAnalyzed(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable hUser = User();
    if (iArgumentCount < 1 || pArguments[0] != 1)
    {
        QelX::xml.receive(tempxml(), SongsFolderAddress("temp.xml"));
        QelX::xml.receive(SonglistXML(), SongsFolderAddress("songs.xml"));
        postEvent(0.1f, "SongAnalyzed", 1, 1);
        return 0;
    }

    // Nothing is taken from a document before it has been read and parsed;
    // one that failed stops the intake before anything is written, so that
    // the songs file on disk stays whole.
    const float fTemp = Number(QelX::xml.getReceiveStatus(tempxml()));
    const float fList = Number(QelX::xml.getReceiveStatus(SonglistXML()));
    if (fTemp < 0.0f || fList < 0.0f)
    {
        const bool bTemp = fTemp < 0.0f;
        QelX::log.error(AIVariable("The analysed song is not taken in: ")
                        << (bTemp ? "temp.xml" : "songs.xml") << " "
                        << ReceiveFailure(bTemp ? fTemp : fList));
        return 0;
    }
    if (fTemp != kReceived || fList != kReceived)
    {
        const int iTry = iArgumentCount >= 2 ? (int)pArguments[1] : 1;
        if (iTry < kReceiveTries)
            postEvent(0.1f, "SongAnalyzed", 1, iTry + 1);
        else
            QelX::log.error(
                "The analysed song is not taken in: temp.xml and songs.xml were not read in time");
        return 0;
    }

    // The analysis is paid for: a balance that cannot pay is refused.
    float fBalance = 0.0f;
    if (!GameCalls::ReadBalance(fBalance)) return 0;
    if (fBalance < kAnalysisPrice)
    {
        QelX::log.warning("The analysed song is not taken in: the credits do not pay for it");
        Show(hUser, "LevelMenu.NoEnoughCoins");
        return 0;
    }

    const AIVariable hRoot = QelX::xml.getRootElement(tempxml());
    const AIVariable hSteps = QelX::xml.getElementFirstChild(hRoot);
    // The maximum score, 2000 a step; none without steps. Counted now: the
    // document is emptied once it is written.
    const AIVariable sScore =
        hSteps ? AIVariable("") << AIVariable(Number(QelX::xml.getElementChildCount(hSteps)) * kPointsPerStep)
               : AIVariable("");
    const AIVariable hSongPart = QelX::xml.getElementChildAt(hRoot, 1);
    const AIVariable hRecord = hSongPart ? QelX::xml.getElementFirstChild(hSongPart) : AIVariable();
    AIVariable sTitle(""), sArtist("");
    if (hRecord)
    {
        sTitle = AttributeAt(hRecord, 0);
        sArtist = AttributeAt(hRecord, 1);
        QelX::table.add(SongTable(), QelX::string.decodeHTML(sTitle)
                                         << "  -  " << QelX::string.decodeHTML(sArtist));
        AddSongRow(Component(hUser, "LevelMenu.SongList"), RowText(sArtist, sTitle));
    }

    // The analysis file first: the count of songs names it and is saved only
    // once the file is there.
    const AIVariable oCount = Stored("CUSTOMSONGS");
    const bool bFirst = oCount.IsNil() || oCount == 0;
    const AIVariable oNewCount = bFirst ? AIVariable(1) : oCount + 1;
    const AIVariable sFile = AIVariable("song") << oNewCount << ".xml";
    if (!(bool)QelX::xml.send(tempxml(), SongsFolderAddress(sFile.GetStringValue())))
    {
        QelX::log.error(AIVariable("The analysed song is not taken in: ") << sFile << " cannot be written");
        return 0;
    }
    Store("CUSTOMSONGS", oNewCount);
    QelX::application.saveCurrentUserEnvironmentVariable("CUSTOMSONGS");
    QelX::table.add(SongLevelList(), sFile);
    QelX::xml.empty(tempxml());
    if (!bFirst) nSonglistScroll(0);

    const AIVariable hSongs =
        QelX::xml.getElementFirstChildWithName(QelX::xml.getRootElement(SonglistXML()), "SONGS");
    if (hSongs)
    {
        const AIVariable hSong = QelX::xml.insertElementChildAt(hSongs, 0, "SONG", "nil");
        QelX::xml.appendElementAttribute(hSong, "TITLE", sTitle);
        QelX::xml.appendElementAttribute(hSong, "ARTIST", sArtist);
        QelX::xml.appendElementAttribute(hSong, "FILE", sFile);
        QelX::xml.appendElementAttribute(hSong, "SCORE", sScore);
        QelX::table.empty(songModeScores());
        QelX::table.empty(SongLevelList());
        QelX::table.empty(SongTable());
        PrepareSongList(false);
        QelX::application.saveCurrentUserEnvironment();
        sendEvent("onGetSongListXML");
    }
    if (!(bool)QelX::xml.send(SonglistXML(), SongsFolderAddress("songs.xml")))
        QelX::log.error("The songs file songs.xml cannot be written: the new song is not listed");

    Store("Credits", fBalance - kAnalysisPrice);
    QelX::application.saveCurrentUserEnvironment();
    QelX::user.sendEvent(hUser, "MainAI", "onUpdateShopCredits");
    return 0;
}

int MainAI::GetSongPath(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 1 || pArguments[0] != 1)
    {
        const AIVariable sFile = iArgumentCount >= 2 ? pArguments[1] : AIVariable();
        if (!SongFiles::IsPlainFileName(sFile.GetStringValue()))
        {
            QelX::log.warning(AIVariable("GetSongPath : \"")
                              << sFile << "\" is not a plain name of the songs folder");
            return 0;
        }
        QelX::xml.receive(tempTempXML(), SongsFolderAddress(sFile.GetStringValue()));
        postEvent(0.1f, "GetSongPath", 1);
        return 0;
    }
    QelX::xml.getReceiveStatus(tempTempXML());
    const AIVariable hSongPart = QelX::xml.getElementChildAt(QelX::xml.getRootElement(tempTempXML()), 1);
    if (!hSongPart) return 0;
    const AIVariable hRecord = QelX::xml.getElementFirstChild(hSongPart);
    QelX::log.message(AIVariable("GET PATH ") << QelX::xml.getElementName(hRecord));
    if (!hRecord) return 0;
    const AIVariable sPath = AttributeAt(hRecord, 2);
    QelX::log.message(AIVariable("TITLETValue ") << sPath);
    postEvent(0.0f, "iPodStop", sPath);
    return 0;
}

int MainAI::CheckIsSongValid(int, const AIVariable*, AIVariable*)
{
    Show(User(), "LevelMenu.PlayButton");
    return 0;
}

// The player is told that the host could not find the chosen song of the
// device; a built-in song is always there.
int MainAI::SongNotFound(int, const AIVariable*, AIVariable*)
{
    if (!(bool)bTolvanlinnaSong()) Show(User(), "LevelMenu.SongNotFound");
    return 0;
}

int MainAI::onMusicSFX(int, const AIVariable*, AIVariable*)
{
    const float fSet = Number(nMusicModeSFX()) + 1.0f;
    nMusicModeSFX(fSet);
    const AIVariable hButton = Component(User(), "LevelMenu.SoundFX");
    if (fSet == 16.0f)
    {
        QelX::hud.setComponentBackgroundImageUVOffset(hButton, 0.38f, 0.143f);
        sendEvent("onPlaySound", 3);
    }
    else if (fSet == 17.0f)
    {
        QelX::hud.setComponentBackgroundImageUVOffset(hButton, 0.585f, 0.143f);
        sendEvent("onPlaySound", 4);
    }
    else if (fSet == 18.0f)
    {
        QelX::hud.setComponentBackgroundImageUVOffset(hButton, 0.8f, 0.143f);
        sendEvent("onPlaySound", 5);
        nMusicModeSFX(15);
    }
    return 0;
}

// A device music player's events: this platform has none.
int MainAI::onStartIpodGame(int, const AIVariable*, AIVariable*)
{
    return 0;
}

int MainAI::iPodStop(int, const AIVariable*, AIVariable*)
{
    return 0;
}

int MainAI::iPodPlay(int, const AIVariable*, AIVariable*)
{
    return 0;
}

int MainAI::iPodPause(int, const AIVariable*, AIVariable*)
{
    return 0;
}

int MainAI::iPodLoadSong(int, const AIVariable*, AIVariable*)
{
    return 0;
}
