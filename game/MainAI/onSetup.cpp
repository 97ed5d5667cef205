//------------------------------------------------------------------------------
// The start of the game proper, sent by LoadAI once the intro has played:
// engine settings, then the saved progress "kpsave" read into the model (or
// made on a first start), then the statistics, the main HUD and the ride's
// models.
//
// Three outcomes of the load:
//   read      the model takes the stored values; what start-up mends in the
//             environment is saved by the next save (the main menu saves).
//   none      a first start: the defaults are written and saved.
//   unread    stored but unreadable: the file stays as it is for a later
//             start (or the player's reset) to deal with; this session runs
//             on the defaults under a name of its own, so that none of its
//             saves lands on the stored file.
//------------------------------------------------------------------------------
#include "MainAI/BuiltInSongs.h"
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <cmath>
#include <initializer_list>

namespace
{
using QelX::AIVariable;
using GameCalls::Present;
using GameCalls::Store;
using GameCalls::Stored;

const float kStartingCredits = 125000.0f;
// user.getEnvironmentLoadResult of an environment that is stored but could
// not be read.
const float kEnvironmentUnreadable = -2.0f;
// Where this session's saves go while "kpsave" cannot be read.
const char* const kUnreadSessionEnvironment = "kpsave.unread-session";

// The default song list into SonglistXML, written where the song library
// reads it: the songs folder, "Documents" under the home folder.
void WriteDefaultSongList(const MainAI& oModel)
{
    const AIVariable hList = oModel.SonglistXML();
    QelX::xml.createFromString(hList, "<rss><SONGS></SONGS></rss>");
    const AIVariable hSongs = QelX::xml.getElementFirstChildWithName(QelX::xml.getRootElement(hList), "SONGS");
    if (hSongs)
    {
        for (const BuiltInSong& o : kBuiltInSongs)
        {
            const AIVariable hSong = QelX::xml.appendElementChild(hSongs, "SONG", "nil");
            QelX::xml.appendElementAttribute(hSong, "TITLE", o.pTitle);
            QelX::xml.appendElementAttribute(hSong, "ARTIST", o.pArtist);
            QelX::xml.appendElementAttribute(hSong, "FILE", o.pFile);
            QelX::xml.appendElementAttribute(hSong, "SCORE", o.pScore);
        }
    }
    QelX::xml.send(hList, AIVariable("file://") << QelX::system.getHomeDirectory() << "/Documents/songs.xml");
}

// Items bought for a Blitz run that never started: their price goes back to
// the balance rather than being lost with the emptied slot. A balance that is
// no number is left alone, and the slots with it.
void RefundBlitzSlots()
{
    static const char* const aSlots[][2] = {
        {"firstItem", "Item1Value"}, {"SecondItem", "Item2Value"}, {"ThirdItem", "Item3Value"}};
    float fBalance = 0.0f;
    if (!GameCalls::ReadBalance(fBalance)) return;
    float fRefund = 0.0f;
    for (const auto& a : aSlots)
    {
        const AIVariable oPrice = Stored(a[1]);
        if (Present(Stored(a[0])) && oPrice.IsNumber() && oPrice.GetNumberValue() > 0.0f)
            fRefund += oPrice.GetNumberValue();
        Store(a[0], false);
        Store(a[1], 0);
    }
    if (fRefund <= 0.0f) return;
    Store("Credits", fBalance + fRefund);
    QelX::application.saveCurrentUserEnvironment();
}

// The steering's rest position as stored by the calibration: a tilt, so
// within the accelerometer's range of one g either way. Anything else (a
// hand-edited or damaged save) is brought back into that range, or taken as
// no calibration when it is not a number at all.
float StoredCentre()
{
    const float kAccelerometerRange = 1.0f;
    const AIVariable oCentre = Stored("calib");
    if (!Present(oCentre)) return 0.0f;
    const float f = oCentre.CanConvertToNumber() ? oCentre.GetNumberValue() : NAN;
    if (!std::isfinite(f))
    {
        QelX::log.warning("The stored steering centre \"calib\" is not a number: the steering takes no centre");
        return 0.0f;
    }
    if (f < -kAccelerometerRange || f > kAccelerometerRange)
    {
        QelX::log.warning("The stored steering centre \"calib\" lies beyond the accelerometer's range: it is "
                          "brought back to the range's end");
        return f < 0.0f ? -kAccelerometerRange : kAccelerometerRange;
    }
    return f;
}

void TakeStoredProgress(MainAI& o)
{
    const AIVariable oClassic = Stored("classic");
    o.nHighScore(Present(oClassic) ? oClassic : AIVariable(0));
    const AIVariable oStage1 = Stored("stage1");
    if (Present(oStage1))
        o.nHighScore(oStage1);
    else
        for (const char* p : {"stage1", "stage2", "stage3", "stage4"}) Store(p, 0);

    o.nCenter(StoredCentre());

    if (!Present(Stored("Credits"))) Store("Credits", kStartingCredits);

    if (Present(Stored("bFlipScreen")))
        o.bFlipScreen(true);
    else
    {
        o.bFlipScreen(false);
        Store("bFlipScreen", false);
    }

    const AIVariable oPlayed = Stored("nGamesPlayed");
    o.nPlayedGames(Present(oPlayed) ? oPlayed : AIVariable(0));

    const AIVariable oSounds = Stored("bSounds");
    o.bSoundOnOff(oSounds.IsNil() ? AIVariable(true) : oSounds);
    const AIVariable oMusics = Stored("bMusics");
    o.bMusicOnOff(oMusics.IsNil() ? AIVariable(true) : oMusics);

    const AIVariable oFlipControls = Stored("bFlipControls");
    const AIVariable oControls = oFlipControls.IsNil() ? AIVariable(false) : oFlipControls;
    o.bFlipControls(oControls);
    o.bFlipHandleness(oControls);

    RefundBlitzSlots();

    const AIVariable oTilt = Stored("nTiltSens");
    o.nTiltSensitivity(Present(oTilt) ? oTilt : AIVariable(1));

    if (!Present(Stored("uniqueID")))
    {
        o.CreateID();
        Store("uniqueID", o.sUniqueID());
    }

    Store("openfeint", false);
    Store("showPause", false);

    const AIVariable oCustomSongs = Stored("CUSTOMSONGS");
    if (oCustomSongs.IsNil() || oCustomSongs == 0) WriteDefaultSongList(o);
}

// The keys of a new player, in the order they are written.
void WriteDefaultProgress(const MainAI& o)
{
    Store("PlayerName", "Player");
    Store("Credits", kStartingCredits);
    Store("bSounds", true);
    Store("bMusics", true);
    Store("bFlipScreen", false);
    Store("bFlipControls", false);
    Store("nTiltSens", 1);
    Store("nGamesPlayed", 0);
    Store("nTotalTimePlayed", 0);
    Store("nHighscoresViewed", 0);
    for (const char* p : {"stage1", "stage2", "stage3", "stage4"}) Store(p, 0);
    Store("resizeScreen", false);
    Store("showPause", false);
    Store("uniqueID", o.sUniqueID());
    Store("openfeint", false);
}

void StartAfresh(MainAI& o)
{
    o.CreateID();
    QelX::application.setCurrentUserEnvironmentName("kpsave");
    WriteDefaultProgress(o);
    WriteDefaultSongList(o);
    o.nCenter(0);
    QelX::application.saveCurrentUserEnvironment();
}

// The song list is left alone too: the songs the player analysed are listed
// there, and nothing here knows whether there are any.
void RunOnDefaults(MainAI& o)
{
    QelX::log.error("The saved progress \"kpsave\" cannot be read: it is kept as it is, and this session runs on "
                    "the default settings without saving over it");
    o.CreateID();
    QelX::application.setCurrentUserEnvironmentName(kUnreadSessionEnvironment);
    WriteDefaultProgress(o);
    o.nCenter(0);
}

} // namespace

int MainAI::onSetup(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    QelX::application.setMinFrameTime(0.032f);
    // Texture anisotropy 1 (option 23), no mipmap bias (24), anisotropy
    // level 0 (1).
    QelX::application.setOption(23, 1);
    QelX::application.setOption(24, 0);
    QelX::application.setOption(1, 0);

    if (QelX::application.loadCurrentUserEnvironment("kpsave"))
        TakeStoredProgress(*this);
    else if (QelX::user.getEnvironmentLoadResult(QelX::application.getCurrentUser()) == kEnvironmentUnreadable)
        RunOnDefaults(*this);
    else
        StartAfresh(*this);

    sendEvent("onCollectData", "setup");
    sendEvent("onGameLoaded");
    LoadModelsToMemory();
    return 0;
}
