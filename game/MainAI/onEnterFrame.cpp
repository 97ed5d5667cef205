// The ride's heartbeat, once per frame before the state's loop: the Blitz
// particles, the camera's shake, the loading ball, the rewind of the camera
// path before a run, the track generator of the mode, the hand-over from the
// intro to the level's music, then the camera and the clocks.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

namespace
{
using QelX::AIVariable;

const unsigned char kParentSpace = 1;
const unsigned char kLocalSpace = 2;

// The level clock of the procedural generator wraps after this.
const float kLevelTimeWrap = 10.0f;
// The camera path rewinds this many key frames per frame before a run.
const float kRewindStep = 2.0f;
// A Blitz run starts once the rewind has passed this key frame.
const float kDistanceStartKeyFrame = 30.0f;

float Number(const AIVariable& v)
{
    return v.GetNumberValue();
}
} // namespace

int MainAI::onEnterFrame(int, const AIVariable*, AIVariable*)
{
    if (mbIsPaused() == true) return 0;
    const float dt = Number(QelX::application.getLastFrameTime());

    if (bMoveParticles() == true)
    {
        const AIVariable hParticles = hBlitzParticles();
        QelX::object.translate(hParticles, 0, 0, -40.0f * dt, kParentSpace);
        if (bMoveParticlesReverse() == true) QelX::object.translate(hParticles, 0, 0, 30.0f * dt, kParentSpace);
    }

    if (bCameraShake() == true && nShakeTimer() > 0.0f)
    {
        const float fTimer = Number(nShakeTimer());
        const AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
        const float a = fTimer * 0.001f;
        QelX::object.translate(hCamera, a * Number(QelX::math.sin(fTimer * 15000.0f)), 0, 0, kLocalSpace);
        QelX::object.translate(hCamera, 0, a * Number(QelX::math.cos(fTimer * 10000.0f)), 0, kLocalSpace);
        nShakeTimer(QelX::math.max(fTimer - dt, 0.0f));
    }

    if (bRollLoader() == true)
    {
        const float fTurn = Number(nLoadingRotation()) + 1.0f;
        nLoadingRotation(fTurn);
        QelX::hud.setComponentRotation(GameCalls::Component(getUser(), "Game.LoadingBall"), 15.0f * fTurn);
    }

    if (bCreateObstacles() == true)
    {
        bRollLoader(true);
        QelX::animation.setPlaybackKeyFrameBegin(oCamHelp(), 0, nCamPos());
    }

    if (bResetClassicMode() == true)
    {
        bRollLoader(true);
        nCamPos(Number(nCamPos()) + kRewindStep);
        QelX::animation.setPlaybackKeyFrameBegin(oCamHelp(), 0, nCamPos());
        if (bXMLread() == true)
        {
            bXMLread(false);
            bResetClassicMode(false);
            postEvent(0.1f, "onStartClassicMode");
        }
    }

    if (bResetDistanceMode() == true)
    {
        bRollLoader(true);
        nCamPos(Number(nCamPos()) + kRewindStep);
        QelX::animation.setPlaybackKeyFrameBegin(oCamHelp(), 0, nCamPos());
        if (nCamPos() > kDistanceStartKeyFrame)
        {
            bResetDistanceMode(false);
            postEvent(0.1f, "onStartDistanceMode");
        }
    }

    // The camera turns once a frame, below, on the level's first pass as on
    // the others: the turn adds to the mover's angle and acts only while the
    // camera moves, so a second call here on the first pass would steer twice
    // as fast there.

    if (bMoveCamera() != true) return 0;
    if (bMainMenu() == false)
    {
        const AIVariable sMode = sGameMode();
        float fLevelTime = Number(nLevelTime()) + dt;
        if (fLevelTime > kLevelTimeWrap) fLevelTime = 0.0f;
        nLevelTime(fLevelTime);

        if (bStartGenerating() == true && sMode == "distance") GenerateLevel();

        if (bStartGeneratingAudioData() == true && sMode == "classic")
        {
            const float fAudioTime = Number(nAudioTime()) + dt;
            nAudioTime(fAudioTime);
            if (fAudioTime > Number(nAudioResetTime()))
            {
                nAudioTime(0);
                // The step table turns over: its first step goes to the end.
                // An empty table has nothing to turn (and must not gain a
                // nil entry each time).
                const AIVariable hSteps = tAudioTimeTable();
                if (QelX::table.getSize(hSteps) > 0.0f)
                {
                    const AIVariable oFirst = QelX::table.getFirst(hSteps);
                    QelX::table.removeFirst(hSteps);
                    QelX::table.add(hSteps, oFirst);
                }
            }
            GenerateAudioLevel();
        }

        if (bStartGeneratingAudioData() == true && sMode == "songmode")
        {
            const float fAudioTime = Number(nAudioTime()) + dt;
            nAudioTime(fAudioTime);
            if (fAudioTime >= Number(nAudioResetTime()) && bLevelEndCreated() == false)
            {
                postEvent(3.0f, "onCreateLevelEnd");
                bLevelEndCreated(true);
            }
            CreateSongLevel();
        }

        if (QelX::application.getCurrentUserScene())
        {
            // The intro is over: the level's own music takes over, and the
            // song-driven generator with it.
            if (bFirstLoop() == true && oCamHelp() && bLevelIntro() == false)
            {
                sendEvent("onPlayMusics", 0, false);
                bStartGeneratingAudioData(true);
                bLevelIntro(true);
            }
            if (bLoopMusic() == true) bStartGeneratingAudioData(true);
        }
    }

    RotateCamera();
    UpdateTime();
    return 0;
}
