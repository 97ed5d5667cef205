// A quick tap on the song list chooses the song of its selected row: the
// song's page shows its artist and title, its reference scores and the
// player's stars, and the ride is told which song and which stage to play.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"
#include "MainAI/SongFiles.h"

#include <cstdio>
#include <string>

using GameCalls::Component;
using GameCalls::Hide;
using GameCalls::Number;
using GameCalls::Show;
using GameCalls::Stored;
using QelX::AIVariable;

namespace
{
// A score as 1,280,000.
AIVariable Score(const AIVariable& v)
{
    const float f = Number(v);
    return QelX::string.format("%i,%03i,%03d", f / 1000000.0f, QelX::math.mod(f / 1000.0f, 1000),
                               QelX::math.mod(f, 1000));
}
} // namespace

void MainAI::ChooseSong(const AIVariable& hList, const AIVariable& nItem)
{
    // Row 0 is blank; a tap there, or with no row selected, chooses nothing.
    const float d = Number(nItem);
    if (!nItem.IsNumber() || d < 1.0f || d - 1.0f >= Number(QelX::table.getSize(SongTable()))) return;
    const float i = d - 1.0f;
    const AIVariable hUser = QelX::application.getCurrentUser();
    sendEvent("onPlaySound", 1);
    Hide(hUser, "LevelMenu.PlayButton");
    Hide(hUser, "LevelMenu.SongNotFound");
    for (const char* p :
         {"LevelMenu.bestScore", "LevelMenu.mediumScore", "LevelMenu.lowScore", "LevelMenu.yourScore"})
        QelX::hud.setLabelTextHeight(Component(hUser, p), 100);
    static const char* const aFilled[] = {"LevelMenu.star10", "LevelMenu.star11", "LevelMenu.star12",
                                          "LevelMenu.star13", "LevelMenu.star14"};
    static const char* const aEmpty[] = {"LevelMenu.starEmpty1", "LevelMenu.starEmpty2",
                                         "LevelMenu.starEmpty3", "LevelMenu.starEmpty4",
                                         "LevelMenu.starEmpty5"};
    for (int k = 0; k < 5; k++)
    {
        Hide(hUser, aFilled[k]);
        Hide(hUser, aEmpty[k]);
    }

    if (Component(hUser, "LevelMenu.levelup"))
    {
        sSongModeLevel(QelX::table.getAt(SongLevelList(), i));
        const AIVariable oMaximum = QelX::table.getAt(songModeScores(), i);
        songModeCurrentMaxScores(oMaximum);
        const float M = Number(oMaximum);
        const AIVariable oBest = Stored(sSongModeLevel().GetStringValue());
        // Each band shows what it adds over the one below; empty stars a
        // lower band showed stay under the filled ones.
        if (!oBest.IsNil())
        {
            const float B = Number(oBest);
            QelX::hud.setLabelText(Component(hUser, "LevelMenu.yourScore"), Score(oBest));
            auto ShowStars = [&](int iFilled, int iFirstEmpty)
            {
                for (int k = 0; k < iFilled; k++) Show(hUser, aFilled[k]);
                for (int k = iFirstEmpty; k < 5; k++) Show(hUser, aEmpty[k]);
            };
            if (B < M / 8.0f) ShowStars(1, 1);
            if (B >= M / 8.0f) ShowStars(2, 2);
            if (B >= M / 4.0f) ShowStars(3, 3);
            if (B >= M / 2.0f) ShowStars(4, 4);
            if (B >= M) ShowStars(5, 5);
        }
        else
        {
            QelX::hud.setLabelText(Component(hUser, "LevelMenu.yourScore"), "0,000,000");
            for (const char* p : aEmpty) Show(hUser, p);
        }
        QelX::hud.setLabelText(Component(hUser, "LevelMenu.bestScore"), Score(M));
        QelX::hud.setLabelText(Component(hUser, "LevelMenu.mediumScore"), Score(M / 4.0f));
        QelX::hud.setLabelText(Component(hUser, "LevelMenu.lowScore"), Score(M / 16.0f));

        if (const BuiltInSong* pSong = SongFiles::FindBuiltInSong(sSongModeLevel().GetStringValue()))
        {
            nTargetLevel(pSong->iTargetLevel);
            char aLine[24];
            std::snprintf(aLine, sizeof(aLine), "LEVEL %d", (int)(pSong - kBuiltInSongs) + 1);
            QelX::log.message(aLine);
            bTolvanlinnaSong(true);
            Show(hUser, "LevelMenu.PlayButton");
        }
        else
        {
            // The play button waits for the host to find the song's music.
            sendEvent("GetSongPath", 0, sSongModeLevel());
            nTargetLevel(QelX::math.roundToNearestInteger(QelX::math.random(0, 3)));
            bTolvanlinnaSong(false);
        }

        // "artist  -  title": the artist before the line break, the title
        // after it and the blank that follows it.
        const AIVariable sText =
            QelX::string.replace(QelX::string.decodeHTML(QelX::table.getAt(SongTable(), i)), " - ", "\n");
        const std::string s = sText.GetStringValue() ? sText.GetStringValue() : "";
        const size_t k = s.find('\n');
        QelX::log.message(AIVariable("") << (float)(k == std::string::npos ? -1.0f : (float)k));
        const std::string sArtist = k == std::string::npos ? s : s.substr(0, k);
        const std::string sTitle =
            k == std::string::npos || k + 2 > s.size() ? std::string() : s.substr(k + 2, 256);
        QelX::hud.setLabelText(Component(hUser, "LevelMenu.artistTXT"), QelX::string.upper(sArtist.c_str()));
        QelX::hud.setLabelText(Component(hUser, "LevelMenu.trackTxt"), sTitle.c_str());
        QelX::hud.setLabelText(Component(hUser, "LevelMenu.levelup"), "");
        QelX::hud.callAction(hUser, "LevelMenu.ShowInfoPage");
        QelX::hud.setButtonOnClickAction(Component(hUser, "LevelMenu.BackToLevelButton1"),
                                         QelX::hud.getAction(hUser, "LevelMenu.HideInfoPage"));
    }
    QelX::hud.selectListItemAt(hList, nItem, false);
}
