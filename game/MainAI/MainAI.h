//------------------------------------------------------------------------------
// MainAI: the game's main model. It runs for the user from the splash screen
// on: the menus, the saved progress, the on-line services and the ride. Its
// states, handlers and variables come from content/models/MainAI.def; each
// handler's code lives in a source file of its own in this folder, each
// model function beside the handlers that use it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

class MainAI : public QelX::AIModel
{
#define QEL_GAME_MODEL_LIST "models/MainAI.def"
#include "GameModelMembers.inc"
#undef QEL_GAME_MODEL_LIST

public:
    // Model functions (no table row), called directly by the handlers.

    // Extends sUniqueID to 32 random letters and digits (CreateID.cpp).
    void CreateID();
    // Keeps the ride's obstacle and collectible models loaded between runs
    // (LoadModelsToMemory.cpp).
    void LoadModelsToMemory();
    // Gives back its activity to the component a swipe made inactive
    // (MenuInput.cpp).
    void RestoreSwipeProtectedComponent();
    // A quick tap on the song list: the song of the selected row is chosen
    // and its page shown; the blank first row chooses nothing (ChooseSong.cpp).
    void ChooseSong(const QelX::AIVariable& hList, const QelX::AIVariable& nItem);

    // The ride: level loading, the run's start and intro, pause and clocks.

    // Whether an event of the intro, whose marks (the intro's number, the
    // run count) start at argument iFirst, still belongs to the intro now
    // playing; an event without the marks does (LevelIntro.cpp).
    bool IsIntroEventCurrent(int iArgumentCount, const QelX::AIVariable* pArguments, int iFirst) const;
    // What a dropped intro event still owes: the start page of an intro
    // that was left goes (LevelIntro.cpp).
    void DropIntroEvent(int iArgumentCount, const QelX::AIVariable* pArguments, int iFirst) const;

    // The ride: song levels and their analysis documents.
    // The level document in hAudioXML into the level tables, the song's
    // title, artist and tempo, and the random generator reseeded for the
    // level; true when it gave at least one step (AudioDocuments.cpp).
    bool ParseAudioXml();
    // The next step of the song mode's roll pattern in use
    // (AudioDocuments.cpp).
    void GetSongPattern();
    // A row of the top list: the name and the text's leading digits
    // (AudioDocuments.cpp).
    void GetNewMarkerData(const QelX::AIVariable& sName, const QelX::AIVariable& sText);
    // Leaves the level load for the menu, the cause logged
    // (LoadLevelAudioData.cpp).
    void GiveUpLevelDocument(const QelX::AIVariable& sCause);

    // The ride: restart, reset, game over and replay.

    // Whether a delayed event of a run's end, whose marks (the intro count,
    // the run count) start at argument iFirst, belongs to the run now in
    // place; an event without the marks does (RunEnd.cpp).
    bool IsRunEndEventCurrent(int iArgumentCount, const QelX::AIVariable* pArguments, int iFirst) const;
    // The delayed event posted with the marks of the run now in place
    // (RunEnd.cpp).
    void PostRunEndEvent(float fDelay, const char* pHandler);
    void PostRunEndEvent(float fDelay, const char* pHandler, const QelX::AIVariable& v);
    // The ride frozen at its end: the paths and their sound stopped, the
    // game-over panel on its way in, the level's objects gone; the game over
    // follows a second later (RunEnd.cpp).
    void StopTheRide();
    // The song's level end reached: the stage cleared, then the ride stopped
    // (onEndSongMode.cpp).
    void EndSongMode();


    // The ride: steering, the camera and particles.
    // Rolls the camera round the tube by the steering value, on the frames
    // of a run (RotateCamera.cpp).
    void RotateCamera();
    // The tilt the accelerometer reported last (onJoypadMove.cpp): what the
    // calibration samples, whether or not a move came since it began.
    float fLastTilt = 0.0f;

    // The ride: collection, colours, score, hits and bonuses.
    // Puts every segment of the collection indicator back to its unlit
    // picture (CollectionDisplay.cpp).
    void ResetCollectColors();
    // Shows the bank multiplier, at most 4 in the Blitz mode
    // (CollectionDisplay.cpp).
    void updateScoreInBank();
    // Shows the score as it is (CollectionDisplay.cpp).
    void UpdateScore();
    // One step of the tunnel's colour cycle, and outside the song mode the
    // next step posted (onCycleColors.cpp).
    void CycleColors();
    // A hit outside the Classic mode: a shield item absorbs it, or it halves
    // the Blitz power and breaks the series and the bank (onHitWall.cpp).
    void CheckBlitzHit();
    // What a counted collection of the kind gains in the mode: score, Blitz
    // power, time or the Zephron mode's items (onHitColor.cpp).
    void CollectionGain(const QelX::AIVariable& nKind);


    // The ride: in-run audio, track assembly and the frame driver.

    // Merges the pieces waiting in the three merge tables into the level's,
    // the level end's and the tunnel's objects, then starts the level's
    // intro (TrackAssembly.cpp).
    void CombineElements();
    // Destroys the oldest generated object when the level holds its limit
    // of them, so that a long run keeps a steady object count
    // (TrackAssembly.cpp).
    void CheckLevelSize();
    // Destroys every generated object of the level (TrackAssembly.cpp).
    void ClearLevel();
    // The run's clocks: the score of a Classic or song run, the Blitz
    // distance, time budget, countdown and time-out (UpdateTime.cpp).
    void UpdateTime();
    // The Blitz power: its bars, the ship's speed and the Zephron mode
    // (BlitzSpeed.cpp).
    void UpdateSpeed();

    // The ride: the procedural track generator and the Blitz barriers.

    // One frame of the Blitz track: the barriers first, then a collectible
    // when the level clock is in one of its slots (BlitzTrack.cpp).
    void GenerateLevel();
    // A barrier across the tube at the even whole seconds of the level clock
    // (BlitzTrack.cpp).
    void CreateBlitzBarriers();
    // The collect-kind table of the mode and the ten rolls in shuffled
    // order (BlitzTrack.cpp).
    void CreateCollectableTable();

    // The ride: the song-mode and Classic stage track generators.
    // A Classic stage's next step, once the stage clock reaches it: its
    // piece on the object path (ClassicTrack.cpp).
    void GenerateAudioLevel();
    // The piece of the step at the heads of the stage's tables, placed and
    // the tables turned over (ClassicTrack.cpp).
    void PlaceClassicStep(const QelX::AIVariable& hScene, const QelX::AIVariable& hPath);
    // The steps of a pass that ended which are still to be placed, a few a
    // frame, from the heads of the stage's tables (ClassicTrack.cpp); a new
    // level document forgets them.
    int iClassicStepsOwed = 0;
    // A song-mode frame: the ship's speed, the bass hits, the beat flares and
    // the steps the song clock reaches (SongTrack.cpp).
    void CreateSongLevel();
    // The song-mode wall cycle: a wall across the tube in its second half
    // (SongTrack.cpp).
    void CreateSongWalls();
    // A bass hit: a hoop, or every 40 hits a ring of diamonds (SongTrack.cpp).
    void CreateBassSnareFX();


    // The menus: level selection, the trophy room, credits, Blitz items and
    // the song library.

    // A menu carousel: the screen's selected index S (read and written), its
    // target T and count N, the exponent of its easing and the size of the
    // label at the centre, and the screen's own work: on every frame of a
    // step before the labels move, and at rest on the new index. A screen
    // that places its labels its own way gives that too (MenuCarousel.cpp).
    struct MenuCarouselScreen
    {
        QelX::AIVariable (MainAI::*pSelected)() const;
        void (MainAI::*pSetSelected)(const QelX::AIVariable&) const;
        float fTarget;
        float fCount;
        float fExponent;
        float fCentreSize;
        void (MainAI::*pDuringStep)();
        void (MainAI::*pAtRest)(float k);
        void (MainAI::*pPlaceLabels)(bool bForward, float fSelected, float f);
    };
    // One frame of the carousel (MenuCarousel.cpp).
    void RunMenuCarousel(const MenuCarouselScreen& o);
    // The level selection's work during a step and at rest
    // (LevelSelection.cpp).
    void LevelSelectionDuringStep();
    void LevelSelectionAtRest(float k);
    // The trophy room's OK button at rest (TrophyRoom.cpp).
    void TrophyRoomAtRest(float k);
    // The Blitz menu's buy buttons during a step and at rest (BlitzMenu.cpp).
    void BlitzMenuDuringStep();
    void BlitzMenuAtRest(float k);
    // The balance label of the open menu page (BlitzMenu.cpp).
    void updateCredits();
    // The items chosen in the Blitz menu taken into a run: 5 seconds more
    // for each time item, each item's purchase counted (LoadLevel.cpp).
    void TakeBlitzItems();
    // The song list made ready for its rows: emptied, its columns and
    // heights set, the blank first row added (SongLibrary.cpp).
    void PrepareSongList(bool bScrollToTop);

    // The menus: settings and pause screens.

    // Fills the open settings screen from the settings (SettingsScreen.cpp).
    void ConfigureSettings();

    // On-line scores, score tables, statistics and the message feed.

    // Submits the finished run's score, starts the statistics upload and
    // waits a second for the reply (ScoreSubmission.cpp).
    void SendHighScore();
    // The score server's reply: ranks, rewards, labels, panels.
    void ParseXmlScoreData();
    // Shows each all-time place the running score climbs, one a frame.
    void CheckIngameRanking();
    // Uploads the statistics of the group in sLastStats (Statistics.cpp).
    void UploadStatistics();
    // Notes that one of the services' states was entered, so that a change
    // queued before it can tell (ScoreSubmission.cpp).
    void CountServiceStateEntry();
    // The feed's messages into the tables; a new message (MessageFeed.cpp).
    void ParseMessages();
    void NewMessage();
};
