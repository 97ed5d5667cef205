//------------------------------------------------------------------------------
// The game harness: the whole program in the test process, headless.
//
// It starts what launcher/main.cpp starts, through the same client
// functions: SDL (dummy video, dummy or disk audio, joystick), the client
// engine with its kernel on a fresh data folder, the graphics device on an
// offscreen OpenGL ES 1.1 surface of 1024 x 768, and the shipped QelMain.zpk
// (built once per test process by the content tool, copied beside the data
// folder for each start). The game then runs its real compiled models.
//
// Each frame is one QelClient_RunOneFrame. Every game frame lasts the fixed
// frame time (no frame waits for the clock), and the engine's random
// generators start from a fixed seed, so a run replays the same way.
//
// Use:
//     QelTest::GameHarness oGame;                 // a fresh data folder
//     oGame.WriteEnvironment("kpsave", {{"Credits", 0.0f}});   // optional
//     ASSERT_TRUE(oGame.Start());                 // runs until the game runs
//     oGame.SendEvent("MainAI", "onSetup");       // or let the intro run
//     oGame.RunFrames(3);
//     EXPECT_EQ(0.0f, oGame.Number("MainAI", "nCredits"));
//     oGame.Stop();                               // as the program quits
//
//   frames      RunFrames(n), RunUntil(condition, bound): a bound is
//               required; RunUntil answers whether the condition came true
//   models      State, Number, Text, Boolean, Xml, Variable: a model
//               variable of the user's model by model name and variable
//               name; SendEvent: an event to a model of the user, as the
//               host's QelClient_SendEventToCurrentUser sends it;
//               CallInModel: a model function called in the model's call
//   saves       Environment(key): the user's environment in memory;
//               ReadEnvironment(name): what the file on disk holds;
//               WriteEnvironment(name, values): a stored file made before
//               Start; Describe: a value as text for table tests
//   HUD         Hud(), Component(tag), Action(tag), IsVisible(tag)
//   scene       UserScene(), TaggedObject(tag)
//   input       MousePress/MouseMove/MouseRelease (pixels, origin top
//               left), Key, Type, SetJoystickAxes, LoseFocus/GainFocus:
//               real SDL events (the joystick through the input device's
//               driver seam), read by the next frame
//   pixels      ReadPixel(x, y) of the last frame drawn (origin top left)
//   log         Log(): every engine log line since the harness was made
//   events      Events(): every event and state change delivered to a model
//               of the user since Start (or ClearEvents), with the frame it
//               came in, whether the handler does anything or not; Frame():
//               frames run
//   places      DataFolder(), SongsFolder(), SavePath(name), PackFolder()
//   bindings    MissingBindings({"hud.getComponent", ...}): the script
//               functions of the list that have no body yet, for tests
//               that wait for them (GTEST_SKIP)
//
// One harness runs at a time (the client interface has one engine). Pointers
// it answers are valid until the next frame.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/LogCapture.h"
#include "support/OffscreenGL.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace QelX
{
class AIModel;
}

namespace Torvane
{
namespace EngineCore
{
class AIInstance;
class CommandBuffer;
class Game;
class GamePlayer;
class HUDAction;
class HUDElement;
class HUDTree;
class Object;
class Scene;
} // namespace EngineCore
} // namespace Torvane

namespace QelTest
{

class GameHarness
{
public:
    struct Options
    {
        int iWidth = 1024;
        int iHeight = 768;
        // Seconds each game frame lasts.
        float fFrameTime = 1.0f / 30.0f;
        int32_t iRandomSeed = 1;
        // A joystick whose first three axes are the accelerometer; without
        // it the arrow keys tilt the device.
        bool bJoystick = true;
        // Not empty: SDL's disk audio driver writes the mix to this file.
        std::string sDiskAudioFile;
        // Frames Start may run before the game runs.
        int iStartFrameBound = 300;
        // Entries of the shipped pack (paths as the pack lists them, such as
        // "Scenes/stage1.scn") that this run's copy of the pack leaves out.
        std::vector<std::string> aLeftOutOfPack;
        // Not empty: the system's language for this run, as the locale
        // variable LANG gives it (such as "fr_FR.UTF-8"); LC_ALL and
        // LC_MESSAGES are unset so that LANG decides.
        std::string sLanguage;
        // The game's browser requests go to the program's own browser launch
        // (xdg-open found on PATH, started by fork and exec) instead of
        // OpenedURLs.
        bool bBrowserLaunch = false;
        // Each of the file manager's updates waits for the file thread's step
        // of a preload, so that a stage loads in the same frames however busy
        // the machine is.
        bool bWaitForFileThread = false;
    };

    // A number, a string or a boolean: a stored value, an event argument.
    struct Value
    {
        Value(float f) : iType(1), fNumber(f) {}
        Value(int i) : iType(1), fNumber((float)i) {}
        Value(bool b) : iType(3), bBoolean(b) {}
        Value(const char* p) : iType(2), sText(p) {}
        int iType;
        float fNumber = 0.0f;
        bool bBoolean = false;
        std::string sText;
    };

    GameHarness();
    ~GameHarness();
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

    //--------------------------------------------------------------------------
    // Start and stop
    //--------------------------------------------------------------------------
    // Starts the program on the data folder and runs frames until the game
    // runs with its user; false (with the reason as a test failure) when the
    // pack cannot be built or the game does not come.
    bool Start();
    bool Start(const Options& oOptions);
    // Quits as the program does: the client stops, shuts down, SDL ends.
    // The data folder stays until the harness goes.
    void Stop();
    bool IsStarted() const { return bStarted; }

    //--------------------------------------------------------------------------
    // Frames
    //--------------------------------------------------------------------------
    void RunFrames(int n);
    // Frames until the condition holds (checked before each frame), at most
    // iBound; true when it came to hold.
    bool RunUntil(const std::function<bool()>& fCondition, int iBound);

    //--------------------------------------------------------------------------
    // The game and its user
    //--------------------------------------------------------------------------
    Torvane::EngineCore::Game* GetGame() const;
    // The game's current (default) user.
    Torvane::EngineCore::GamePlayer* User() const;
    Torvane::EngineCore::AIInstance* Model(const char* pModel) const;
    // The model's current state, "" when it has none or the model is absent.
    std::string State(const char* pModel) const;
    // Null when the model or the variable is absent.
    const Torvane::EngineCore::AIVariable* Variable(const char* pModel, const char* pVariable) const;
    float Number(const char* pModel, const char* pVariable) const;
    std::string Text(const char* pModel, const char* pVariable) const;
    bool Boolean(const char* pModel, const char* pVariable) const;
    // An XML variable's document as text, "" when it is empty or absent.
    std::string Xml(const char* pModel, const char* pVariable) const;
    // Writes a model variable of the type it has (false when absent or of
    // another type), for a test that puts the game in a given situation.
    bool SetVariable(const char* pModel, const char* pVariable, const Value& oValue);
    // Queued for the user's model as the host sends it; numbers, strings and
    // booleans. Handed to the game as the next frame begins, as a host does
    // between frames: the queue alone delivers within one frame or two, by
    // the parity of the frames run since the start.
    bool SendEvent(const char* pModel, const char* pHandler,
                   std::initializer_list<Value> aArguments = {});
    // Runs the call inside an AI call of the user's model, with the model's
    // compiled object, as its handlers run: for a test that calls a model
    // function directly. False when the model is absent.
    bool CallInModel(const char* pModel, const std::function<void(QelX::AIModel&)>& fCall);

    //--------------------------------------------------------------------------
    // Saved environments
    //--------------------------------------------------------------------------
    // The user's environment variable, null when unset.
    const Torvane::EngineCore::AIVariable* Environment(const char* pKey) const;
    // The stored file of the environment, key by key as Describe writes
    // them; false when there is no readable file.
    bool ReadEnvironment(const char* pName, std::vector<std::pair<std::string, std::string>>& aOut) const;
    // The same for a stored environment file anywhere (a program run's).
    static bool ReadEnvironmentFile(const std::string& sPath,
                                    std::vector<std::pair<std::string, std::string>>& aOut);
    // One key of the stored file as Describe writes it, "nil" when unset or
    // unreadable.
    std::string StoredValue(const char* pName, const char* pKey) const;
    // Writes the environment file before Start, as the engine stores one.
    void WriteEnvironment(const char* pName, const std::vector<std::pair<std::string, Value>>& aValues);
    // "nil", "true", "false", a number in "%g", or a string in single quotes.
    static std::string Describe(const Torvane::EngineCore::AIVariable* p);

    //--------------------------------------------------------------------------
    // HUD and scene
    //--------------------------------------------------------------------------
    Torvane::EngineCore::HUDTree* Hud() const;
    Torvane::EngineCore::HUDElement* Component(const char* pTag) const;
    Torvane::EngineCore::HUDAction* Action(const char* pTag) const;
    // The component exists and its own visible flag is set.
    bool IsVisible(const char* pTag) const;
    Torvane::EngineCore::Scene* UserScene() const;
    Torvane::EngineCore::Object* TaggedObject(const char* pTag) const;

    //--------------------------------------------------------------------------
    // Input: SDL events, read by the next frame
    //--------------------------------------------------------------------------
    void MousePress(int x, int y, uint8_t iButton = SDL_BUTTON_LEFT);
    void MouseMove(int x, int y);
    void MouseRelease(int x, int y, uint8_t iButton = SDL_BUTTON_LEFT);
    void Key(bool bDown, SDLKey iSymbol, uint16_t iCharacter = 0);
    // A press and a release of each character's key.
    void Type(const char* pText);
    // Raw axes of the joystick (-32768 .. 32767); needs Options::bJoystick.
    void SetJoystickAxes(int16_t x, int16_t y, int16_t z);
    // The application loses or regains the foreground (SDL_ACTIVEEVENT); the
    // kernel pauses the game in the frame that reads the loss and resumes it
    // in the frame that reads the gain.
    void LoseFocus();
    void GainFocus();

    //--------------------------------------------------------------------------
    // Events delivered to the user's models
    //--------------------------------------------------------------------------
    struct Event
    {
        // The frame it was delivered in (Frame() counts from 1 at Start).
        int iFrame;
        std::string sModel;
        // The handler, or for a state change the state.
        std::string sHandler;
        bool bStateChange;
        // Each argument as Describe writes it.
        std::vector<std::string> aArguments;
    };
    const std::vector<Event>& Events() const { return aEvents; }
    void ClearEvents() { aEvents.clear(); }
    // The delivered events of that handler, in order.
    std::vector<Event> EventsOf(const char* pHandler) const;
    // The states the model was asked to enter, in order.
    std::vector<std::string> StateChanges(const char* pModel) const;
    // Frames run since the harness was made.
    int Frame() const { return iFrame; }

    //--------------------------------------------------------------------------
    // Pixels, log, places
    //--------------------------------------------------------------------------
    // RGBA of the last frame drawn; origin top left like the mouse.
    void ReadPixel(int x, int y, unsigned char aRGBA[4]);
    const LogCapture& Log() const { return oLog; }
    // Every address the game asked the browser to open.
    const std::vector<std::string>& OpenedURLs() const { return aOpenedURLs; }
    std::string DataFolder() const { return oTree.Path("data"); }
    // Where the song list and the player's songs live ("Documents" under
    // the data folder, which the game sees as its home folder).
    std::string SongsFolder() const { return oTree.Path("data/Documents"); }
    std::string SavePath(const char* pName) const;
    std::string PackFolder() const { return oTree.Path("pack"); }

    //--------------------------------------------------------------------------
    // Bindings
    //--------------------------------------------------------------------------
    // "package.function" of the list whose binding has no body yet, joined
    // by blanks; "" when all have one.
    static std::string MissingBindings(std::initializer_list<const char*> aNames);

private:
    void Push(SDL_Event& o);
    void Restore();
    // The shipped pack into the pack folder without those entries.
    bool CopyPackWithout(const std::string& sShipped, const std::vector<std::string>& aLeftOut);
    // One frame, with the event observer in front of the game's flush.
    void RunOneFrame();
    static bool ObserveEvent(Torvane::EngineCore::CommandBuffer& oQueue, void* pHarness);

    TempTree oTree;
    LogCapture oLog;
    OffscreenGL oGL;
    Options oOptions;
    bool bStarted = false;
    bool bSDLStarted = false;
    std::vector<std::pair<std::string, std::string>> aSavedEnvironment;
    std::string sSavedHome;
    std::vector<std::string> aOpenedURLs;
    std::vector<Event> aEvents;
    int iFrame = 0;
    // Events sent since the last frame, handed over as the next one begins.
    bool bEventsSent = false;
    // The flush callback the observer passes each record on to.
    bool (*pNextObserver)(Torvane::EngineCore::CommandBuffer&, void*) = nullptr;
    void* pNextObserverData = nullptr;
};

} // namespace QelTest
