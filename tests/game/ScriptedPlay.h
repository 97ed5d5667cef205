// A player's session in the game harness: the steps the real program's
// end-to-end test plays (the main menu, Classic stage 1 to its game over,
// a Blitz ride to its time-out, back to the menu each time), played here
// through the harness's input events at its fixed frame time and seed, with
// the game's own screen positions of the buttons.
//
// Each step acts and then runs frames until the game shows what a player
// must see, within a bound of game time; a step that does not come true
// says which it was (Failure()).
#pragma once

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "game/TrackRecord.h"
#include "support/GameHarness.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QelTest
{

class ScriptedPlay
{
public:
    // A point of the screen in fractions of its width and height from the
    // top left, as the menus place their buttons.
    struct Point
    {
        float fX, fY;
    };
    // The main menu's buttons (x 30 % or 70 %, rows 60 % up).
    static constexpr Point kClassic = {0.30f, 0.40f};
    static constexpr Point kBlitz = {0.70f, 0.40f};
    // The level page's green PLAY below the cards.
    static constexpr Point kPlayLevel = {0.50f, 0.90f};
    // The Blitz shop's green PLAY, bottom right.
    static constexpr Point kPlayBlitz = {0.82f, 0.90f};
    // The game-over panel's MENU button, top left once it has slid in.
    static constexpr Point kGameOverMenu = {0.10f, 0.10f};

    ScriptedPlay(GameHarness& oGame, int iWidth = 1024, int iHeight = 768, float fFrameTime = 1.0f / 30.0f)
        : oGame(oGame), iWidth(iWidth), iHeight(iHeight), fFrameTime(fFrameTime),
          iFramesPerSecond((int)std::lround(1.0f / fFrameTime))
    {
    }

    const std::string& Failure() const { return sFailure; }
    int Seconds(float f) const { return (int)(f * iFramesPerSecond) + 1; }

    //--------------------------------------------------------------------------
    // Input
    //--------------------------------------------------------------------------
    // A finger's tap: down in one frame, up a few frames later.
    void Tap(const Point& o)
    {
        const int x = (int)(o.fX * iWidth), y = (int)(o.fY * iHeight);
        oGame.MouseMove(x, y);
        oGame.MousePress(x, y);
        oGame.RunFrames(3);
        oGame.MouseRelease(x, y);
        oGame.RunFrames(2);
    }
    // An arrow key held for the time (the harness runs without a joystick,
    // so the keys tilt the device); the steering value while it was held.
    float SteeringWhileHeld(SDLKey iKey, float fSeconds)
    {
        oGame.Key(true, iKey);
        RunFor(fSeconds);
        const float f = oGame.Number("MainAI", "nRotationFactor");
        oGame.Key(false, iKey);
        RunFor(0.1f);
        return f;
    }

    //--------------------------------------------------------------------------
    // Waiting
    //--------------------------------------------------------------------------
    // Frames until the condition holds, at most the game time given; false
    // (with the step's name as the failure) when it did not come.
    bool Until(const char* pStep, const std::function<bool()>& f, float fSeconds)
    {
        if (oGame.RunUntil(f, Seconds(fSeconds))) return true;
        return Failed(pStep, fSeconds);
    }
    // Frames; during a ride the track recorder sees each.
    void RunFor(float fSeconds)
    {
        for (int i = 0, n = Seconds(fSeconds); i < n && oGame.IsStarted(); i++) Frame();
    }
    bool RideUntil(const char* pStep, const std::function<bool()>& f, float fSeconds)
    {
        for (int i = 0, n = Seconds(fSeconds); i < n && oGame.IsStarted(); i++)
        {
            if (f()) return true;
            Frame();
        }
        if (f()) return true;
        return Failed(pStep, fSeconds);
    }

    //--------------------------------------------------------------------------
    // What the game shows
    //--------------------------------------------------------------------------
    std::string Label(const char* pTag) const
    {
        const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
        return p ? std::string(p->sText.GetBuffer()) : std::string();
    }
    // The main menu at rest: its buttons' page up, nothing over it, the
    // model idle.
    bool InTheMainMenu() const
    {
        return oGame.State("MainAI") == "Idle" && oGame.IsVisible("Game.LEVELSELECTION") &&
               !oGame.IsVisible("Game.MenuContainer") && !oGame.IsVisible("Game.TrophiesContainer") &&
               !oGame.IsVisible("Game.gameOver") && !oGame.IsVisible("Game.INGAMEHUD");
    }
    // The ride runs: the camera rides, the clocks count and the ride's
    // displays are up.
    bool Riding() const
    {
        return oGame.Boolean("MainAI", "bMoveCamera") && oGame.Boolean("MainAI", "bUpdateClocks") &&
               oGame.IsVisible("Game.INGAMEHUD") && !oGame.IsVisible("Game.gameOver");
    }
    // The game-over panel has come and its buttons have slid in.
    bool GameOverPanel() const
    {
        return oGame.IsVisible("Game.gameOver") && oGame.Boolean("MainAI", "BgameOveri");
    }

    //--------------------------------------------------------------------------
    // The level's hash
    //--------------------------------------------------------------------------
    // The track recorder's hash of the pieces the ride laid out, from the
    // frame its clocks started to now; 0 before any ride.
    uint64_t LevelHash() const { return pTrack ? pTrack->Hash() : 0; }
    std::vector<Ride::TrackPiece> LevelPieces() const
    {
        return pTrack ? pTrack->Pieces() : std::vector<Ride::TrackPiece>();
    }

    //--------------------------------------------------------------------------
    // The session's steps
    //--------------------------------------------------------------------------
    // CLASSIC, stage 1, PLAY: true once the ride runs (after its intro).
    bool StartClassicStage1()
    {
        Tap(kClassic);
        if (!Until("the level page", [&] { return oGame.IsVisible("Game.MenuContainer"); }, 5)) return false;
        // The page's buttons take taps once its opening step is over; the
        // card at rest in the middle, which PLAY plays, is stage 1's.
        RunFor(1.5f);
        if (oGame.Number("MainAI", "nTargetLevel") != 0.0f)
            return (sFailure = "stage 1 is not the card at rest"), false;
        Tap(kPlayLevel);
        return RideStarts();
    }
    // BLITZ, PLAY: true once the ride runs.
    bool StartBlitz()
    {
        Tap(kBlitz);
        if (!Until("the Blitz shop", [&] { return oGame.State("MainAI") == "BlitzMenu"; }, 5)) return false;
        RunFor(1.5f);
        Tap(kPlayBlitz);
        return RideStarts();
    }
    // The ride's track is recorded from the frame its clocks start: what the
    // stage's loading and the intro lay out before is not the ride's.
    bool RideStarts()
    {
        pTrack.reset();
        if (!Until("the stage's loading", [&] { return oGame.State("MainAI") == "LoadLevel"; }, 5)) return false;
        if (!RideUntil("the ride after its intro", [&] { return Riding(); }, 40)) return false;
        pTrack.reset(new Ride::TrackRecord(oGame, fFrameTime));
        return true;
    }
    // The game-over panel's MENU: true once the main menu is back at rest.
    // The ride's track is over (LevelHash is 0 again).
    bool BackToTheMenu()
    {
        pTrack.reset();
        // The panel's buttons slide in within a second of its coming.
        RunFor(2.0f);
        Tap(kGameOverMenu);
        return Until("the main menu after the game over", [&] { return InTheMainMenu(); }, 15);
    }

private:
    // The step's failure, with the model's state and the last events it had.
    bool Failed(const char* pStep, float fSeconds)
    {
        sFailure = std::string(pStep) + " did not come within " + std::to_string((int)fSeconds) +
                   " s of game time (MainAI in state '" + oGame.State("MainAI") + "'; its last events:";
        const auto& a = oGame.Events();
        for (size_t i = a.size() > 8 ? a.size() - 8 : 0; i < a.size(); i++) sFailure += " " + a[i].sHandler;
        sFailure += ")";
        return false;
    }

    void Frame()
    {
        if (pTrack)
            pTrack->Run(1);
        else
            oGame.RunFrames(1);
    }

    GameHarness& oGame;
    int iWidth, iHeight;
    float fFrameTime;
    int iFramesPerSecond;
    std::string sFailure;
    std::unique_ptr<Ride::TrackRecord> pTrack;
};

} // namespace QelTest
