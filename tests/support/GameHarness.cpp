// The game harness (GameHarness.h): the program's start, frames, readers and
// input, for tests.
#include "support/GameHarness.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/QelClient.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "StartUp.h"
#include "support/ShippedPack.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Torvane::EngineCore;
using Torvane::ClientCore::GameManager;

namespace QelTest
{

namespace
{

// The shipped pack, built by the content tool once per test process; its
// folder goes when the process ends.
struct BuiltPack
{
    // Holds the built pack, the level documents beside it and the content tool's log, which Start
    // quotes when the build failed.
    TempTree oTree;
    // Kept apart from bBuilt so that a failed build is not repeated by each later test.
    bool bTried = false;
    bool bBuilt = false;
};

// Builds at the first call and afterwards returns the same object. Being a function static, it is
// destroyed at process exit, and its folder with it.
BuiltPack& ThePack()
{
    static BuiltPack o;
    if (!o.bTried)
    {
        o.bTried = true;
        o.bBuilt = BuildShippedPack(o.oTree.Path());
    }
    return o;
}

// Joystick 0 with the axes the test sets.
struct StandInJoystick
{
    // Static, so the values outlive a harness. Start sets them to zero again when it installs the
    // joystick.
    static inline int16_t aAxes[3] = {0, 0, 0};
    // The array's address serves as the non-null handle that says the joystick opened. GetAxis
    // ignores the handle and reads the array directly.
    static void* Open(int32 iIndex) { return iIndex == 0 ? aAxes : nullptr; }
    static void Close(void*) {}
    static int16_t GetAxis(void*, int32 i) { return i >= 0 && i < 3 ? aAxes[i] : 0; }
    static constexpr INPDevice::JoystickDriver oDriver = {Open, Close, GetAxis};
};

// The environment variables the harness sets for SDL and the language, put
// back at the end.
const char* const aSDLVariables[] = {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE",
                                     "SDL_DISKAUDIODELAY", "LANG", "LC_ALL", "LC_MESSAGES"};

// The user data is the harness's aOpenedURLs. Nothing is opened, so a test can check which
// addresses the game asked for, in order.
void RecordURL(const char* pAddress, const char*, void* pUserData)
{
    if (pAddress && pUserData) static_cast<std::vector<std::string>*>(pUserData)->push_back(pAddress);
}

// What the binding table says of each script function's body.
struct BindingBody
{
    const char* pName;
    // True when the last column of the table's row is spelled exactly Body.
    bool bBody;
};
// Turns a row of the .def file into a "package.function" name and a flag. The body column is used
// as text, so whatever it names need not be declared here.
#define QEL_API_FUNCTION(package, function, slot, id, least, most, results, body)                           \
    {#package "." #function, std::strcmp(#body, "Body") == 0},
const BindingBody aBindingBodies[] = {
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
};

} // namespace

// Start copies the pack into the second folder and gives the first to the client, so both must
// exist before it.
GameHarness::GameHarness()
{
    oTree.MakeFolder("data");
    oTree.MakeFolder("pack");
}

// Covers a test that ends early on a failed assertion: the client stops while the members it was
// given, such as oGL and aOpenedURLs, still exist.
GameHarness::~GameHarness()
{
    Stop();
}

//------------------------------------------------------------------------------
// Start and stop
//------------------------------------------------------------------------------
bool GameHarness::Start()
{
    return Start(Options());
}

// Copies the pack, saves and sets the environment, installs the test seams, starts SDL and the
// client, then runs frames until the user's models are initialized. Failures after the environment
// is saved go through Restore. If the game does not get running in time, the harness stays started
// and Stop does the cleaning up.
bool GameHarness::Start(const Options& o)
{
    // A second call on a running harness succeeds without looking at its options. Call Stop first
    // to run with others.
    if (bStarted) return true;
    // Kept for later: frames, joystick checks, pixel reads and Restore all consult these options.
    oOptions = o;
    BuiltPack& oPack = ThePack();
    // The result of one build is shared by the process, so a failed build fails each test that
    // starts the harness.
    if (!oPack.bBuilt)
    {
        ADD_FAILURE() << "the shipped pack was not built: " << oPack.oTree.Read("contenttool.log");
        return false;
    }
    std::error_code oError;
    if (o.aLeftOutOfPack.empty())
        std::filesystem::copy_file(oPack.oTree.Path("QelMain.zpk"), PackFolder() + "/QelMain.zpk",
                                   std::filesystem::copy_options::overwrite_existing, oError);
    else if (!CopyPackWithout(oPack.oTree.Path("QelMain.zpk"), o.aLeftOutOfPack))
        return false;
    // The level documents the content tool places beside the pack go with
    // it: the game fetches them from the pack's folder as files.
    namespace fs = std::filesystem;
    for (fs::directory_iterator oWalk(oPack.oTree.Path(), oError), oEnd; !oError && oWalk != oEnd;
         oWalk.increment(oError))
    {
        if (oWalk->path().extension() == ".xml")
            fs::copy_file(oWalk->path(), fs::path(PackFolder()) / oWalk->path().filename(),
                          fs::copy_options::overwrite_existing, oError);
    }
    if (oError)
    {
        ADD_FAILURE() << "the pack cannot be copied: " << oError.message();
        return false;
    }

    // SDL's drivers for this run, as the environment of a headless program;
    // they and the home folder are put back at the end.
    sSavedHome = SystemUtils::aUserHomeDirectory;
    // An empty list tells Restore that nothing was saved. It is filled before the first change to
    // the environment.
    aSavedEnvironment.clear();
    for (const char* p : aSDLVariables)
    {
        const char* pValue = getenv(p);
        // The leading "=" tells a variable that is set but empty from one that is not set: LANG=""
        // is saved as "=", a missing LANG as "". Restore skips that first character.
        aSavedEnvironment.push_back({p, pValue ? std::string("=") + pValue : std::string()});
    }
    // SDL reads these variables when it starts its video and audio, so they must be set before
    // SDL_Init.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (o.sDiskAudioFile.empty())
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    else
    {
        // SDL's disk driver writes the mixed sound to the named file instead of playing it. The
        // delay of 0 keeps it from pausing between writes.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", o.sDiskAudioFile.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
    // The language is read once and kept: it is asked again for this run
    // and after it.
    if (!o.sLanguage.empty())
    {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so they must be cleared for the chosen
        // language to count.
        setenv("LANG", o.sLanguage.c_str(), 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        SystemUtils::SetLanguage(SystemUtils::kLanguageNone);
    }

    // The test seams: the fixed frame time (the sound device's channels keep
    // it too, so that what the game hears of a sound follows the frames), the
    // joystick stand-in.
    Game::SetFixedFrameTime(o.fFrameTime);
    // Reads the frame time at each call rather than capturing it, which also lets the lambda
    // convert to a plain function pointer.
    SNDDevice::SetClockFunction([](void*) { return Game::GetFixedFrameTime(); }, nullptr);
    if (o.bJoystick)
    {
        // The axes are shared by all harnesses in the process, so values left by an earlier test
        // are cleared here.
        for (int16_t& i : StandInJoystick::aAxes) i = 0;
        INPDevice::SetJoystickDriver(&StandInJoystick::oDriver);
    }

    // SDL_INIT_NOPARACHUTE keeps SDL from installing its own handlers for fatal signals, so a
    // crash reaches the test runner as it happened.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK | SDL_INIT_NOPARACHUTE) != 0)
    {
        ADD_FAILURE() << "SDL did not start: " << SDL_GetError();
        Restore();
        return false;
    }
    // Set at once, so that the failure paths below make Restore call SDL_Quit.
    bSDLStarted = true;
    // This surface serves as the input container. Drawing goes to the separate offscreen context
    // in oGL, opened at the same size.
    SDL_Surface* pScreen = SDL_SetVideoMode(o.iWidth, o.iHeight, 0, SDL_SWSURFACE);
    if (!pScreen || !oGL.Open(o.iWidth, o.iHeight))
    {
        ADD_FAILURE() << "no window or no offscreen OpenGL ES 1.1 context";
        Restore();
        return false;
    }

    // The program's steps (launcher/main.cpp), the data folder given.
    const std::string sDataFolder = DataFolder() + "/";
    // Must come after sSavedHome is taken above, since Restore writes that copy back.
    StartUp::MapHomeToDataFolder(sDataFolder.c_str());
    if (!QelClient_Init(sDataFolder.c_str()))
    {
        ADD_FAILURE() << "the client did not start";
        Restore();
        return false;
    }
    // From here on Stop must stop and shut down the client. Earlier failures call Restore alone,
    // because there is no running client to stop.
    bStarted = true;
    // Both generators are seeded before the pack is loaded, so the game's start draws from the
    // chosen seed too.
    Math::SetRandomSeed(o.iRandomSeed);
    Math::SetGaussianRandomSeed((uint32)o.iRandomSeed);
    StartUp::StopWhenTheGameStops();
    // Graphics and input get the same rectangle, so a test can use one set of coordinates for
    // mouse events and for ReadPixel.
    QelClient_SetGraphicContainer(&oGL, 0, 0, o.iWidth, o.iHeight);
    QelClient_SetInputContainer(pScreen, 0, 0, o.iWidth, o.iHeight);
    QelClient_SetFullscreen(false);
    QelClient_SetClientType(1);
    // By default addresses are recorded in aOpenedURLs. With bBrowserLaunch the program's own
    // opener is used and that list gets nothing from this callback.
    if (o.bBrowserLaunch)
        QelClient_SetOpenURLCallback(StartUp::OpenURL, nullptr);
    else
        QelClient_SetOpenURLCallback(RecordURL, &aOpenedURLs);
    QelClient_LoadPack(nullptr, ("file://" + PackFolder() + "/QelMain.zpk").c_str(), nullptr);

    // Running: the user is there and each of its models has had its first
    // frame.
    const bool bRunning = RunUntil(
        [this]()
        {
            GamePlayer* pUser = User();
            AIController* pModels = pUser ? pUser->GetAIController() : nullptr;
            // No models yet counts as not running. Without this test the loop below would pass
            // over an empty list and report success too early.
            if (!pModels || pModels->GetAIInstanceCount() == 0) return false;
            for (uint32 i = 0; i < pModels->GetAIInstanceCount(); i++)
                if (!pModels->GetAIInstanceAt(i)->IsInitialized()) return false;
            return true;
        },
        o.iStartFrameBound);
    // The bound turns a game that hangs at start into a test failure instead of an endless run.
    if (!bRunning) ADD_FAILURE() << "the game did not run within " << o.iStartFrameBound << " frames";
    return bRunning;
}

// Mounts the shipped pack, adds the entries that stay to a second pack, builds that in a work
// folder and moves it to where Start expects QelMain.zpk. Each failure is reported to the test
// before false is returned.
bool GameHarness::CopyPackWithout(const std::string& sShipped, const std::vector<std::string>& aLeftOut)
{
    PakFile oShipped, oCopy;
    if (!oShipped.LoadPakFile(String(sShipped.c_str()), false, nullptr, String("gam"), 0, nullptr))
    {
        ADD_FAILURE() << "the shipped pack cannot be mounted";
        return false;
    }
    oShipped.SetUsePakSystem(true);
    size_t iLeftOut = 0;
    for (uint32 i = 0; i < oShipped.GetEntryCount(); i++)
    {
        const PakFile::PakFileEntry& oEntry = oShipped.GetEntryAt(i);
        const String& sPath = oEntry.sPath;
        // The whole entry path must match, letter case included. A folder name does not leave out
        // the files under it.
        if (std::find(aLeftOut.begin(), aLeftOut.end(), std::string(sPath.GetBuffer())) != aLeftOut.end())
        {
            iLeftOut++;
            continue;
        }
        Buffer oBytes;
        uint32 iSize = 0;
        // Passes the entry's stored flag on, so an entry marked as stored is added as stored
        // again.
        if (!oShipped.OpenFile(sPath, &oBytes, iSize, 0, 0) ||
            !oCopy.AddFile(sPath, oBytes, (oEntry.iFlags & PakFile::kFlagStored) != 0))
        {
            ADD_FAILURE() << "the pack entry " << sPath.GetBuffer() << " cannot be copied";
            return false;
        }
    }
    // Catches a misspelt name, which would otherwise leave the test running with the full pack:
    // two names given and one found is 1 against 2. A name listed twice fails in the same way, as
    // it matches one entry.
    if (iLeftOut != aLeftOut.size())
    {
        ADD_FAILURE() << "the shipped pack lacks some of the entries to leave out";
        return false;
    }
    // The build has its own folder, and the finished file is then renamed into the pack folder. A
    // rename needs both to be on one file system.
    oTree.MakeFolder("packwork");
    if (!oCopy.BuildPakFile(String("QelMain"), String(oTree.Path("packwork").c_str()), false, true) ||
        rename(oCopy.GetBuiltFilePath().GetBuffer(), (PackFolder() + "/QelMain.zpk").c_str()) != 0)
    {
        ADD_FAILURE() << "the pack without the left-out entries cannot be built";
        return false;
    }
    return true;
}

// May be called again or without a successful Start: bStarted guards the client, and Restore has
// guards of its own. The client goes first, while its GL context and SDL are still there.
void GameHarness::Stop()
{
    if (bStarted)
    {
        QelClient_Stop();
        QelClient_Shutdown();
        bStarted = false;
    }
    Restore();
}

// Undoes what Start set up, also when Start got only part of the way. bSDLStarted and the saved
// environment record how far it came.
void GameHarness::Restore()
{
    oGL.Close();
    if (bSDLStarted)
    {
        SDL_Quit();
        bSDLStarted = false;
    }
    INPDevice::SetJoystickDriver(nullptr);
    Game::SetFixedFrameTime(0.0f);
    SNDDevice::SetClockFunction(nullptr, nullptr);
    // Empty when Start failed before saving, or when Restore has already run. The home folder is
    // then left alone, since sSavedHome would not hold its current value.
    if (!aSavedEnvironment.empty())
    {
        snprintf(SystemUtils::aUserHomeDirectory, SystemUtils::kFolderSize, "%s", sSavedHome.c_str());
        for (const auto& a : aSavedEnvironment)
        {
            // An empty entry means the variable was not set. Otherwise "=de" gives back "de", and
            // "=" gives back an empty value.
            if (a.second.empty())
                unsetenv(a.first.c_str());
            else
                setenv(a.first.c_str(), a.second.c_str() + 1, 1);
        }
        aSavedEnvironment.clear();
        // Comes after the variables are back, so that the next query reads the restored language
        // and not the test's.
        if (!oOptions.sLanguage.empty()) SystemUtils::SetLanguage(SystemUtils::kLanguageNone);
    }
}

//------------------------------------------------------------------------------
// Frames
//------------------------------------------------------------------------------
void GameHarness::RunFrames(int n)
{
    // Ends early, without a failure, when the game stops itself. A test that needs all n frames
    // must check for that.
    for (int i = 0; i < n && bStarted && !QelClient_Stopped(); i++) RunOneFrame();
}

void GameHarness::RunOneFrame()
{
    // The game's message manager gets its flush callback when the game
    // starts; the observer goes in front of whatever is installed.
    Game* pGame = GetGame();
    MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr;
    // Checked at each frame, because the game may install its callback after the harness began
    // running frames. The comparison keeps the observer from saving itself as the next one, which
    // would make ObserveEvent call itself without end.
    if (pMessages && pMessages->GetAIMessageFlushCallback() != &GameHarness::ObserveEvent)
    {
        pNextObserver = pMessages->GetAIMessageFlushCallback();
        pNextObserverData = pMessages->GetAIMessageFlushUserData();
        pMessages->SetAIMessageFlushCallback(&GameHarness::ObserveEvent, this);
    }
    if (oOptions.bWaitForFileThread)
    {
        Kernel* pKernel = Kernel::GetInstance();
        if (FileManager* pManager = pKernel ? pKernel->GetFileManager() : nullptr)
            pManager->SetUpdateWaitsForThread(true);
    }
    // Counted before the frame runs, so events seen during it carry this frame's number.
    iFrame++;
    // One flush covers the events sent since the last frame. It comes before the frame, so they
    // are flushed ahead of the game's own work.
    if (bEventsSent)
    {
        bEventsSent = false;
        QelClient_FlushEvents();
    }
    QelClient_RunOneFrame();
}

// Reads a copy of the record's fields through its own position, stores user events and state
// changes in aEvents, then hands the queue to the callback that was installed before.
bool GameHarness::ObserveEvent(CommandBuffer& q, void* p)
{
    GameHarness& o = *static_cast<GameHarness*>(p);
    // A record (MessageManager.h): size, kind, [scene], target, model,
    // count, values; user events and state changes only.
    uint32 iAt = q.GetReadPosition(), iSize = 0, iKind = 0, iTarget = 0, iCount = 0, iModel = 0;
    const char* pModel = nullptr;
    // Compares with the bytes left instead of adding first, so a huge size cannot wrap round. With
    // iAt at 2 and 20 bytes in the queue, a size of 18 passes and 19 does not.
    if (q.ReadUIntAt(iAt, q.GetSize(), 2, iSize) && iSize <= q.GetSize() - iAt)
    {
        const uint32 iEnd = iAt + iSize;
        CommandBuffer::Value v;
        // The reads depend on their order, as each moves iAt to the next field. The first value
        // must be a string: it is the handler's name, or the state's name for a state change.
        if (q.ReadUIntAt(iAt, iEnd, 1, iKind) &&
            (iKind == MessageManager::kAIMessageTypeUserEvent ||
             iKind == MessageManager::kAIMessageTypeUserState) &&
            q.ReadUIntAt(iAt, iEnd, 4, iTarget) && q.ReadStringAt(iAt, iEnd, pModel, iModel) &&
            q.ReadUIntAt(iAt, iEnd, 1, iCount) && iCount > 0 && q.ReadValueAt(iAt, iEnd, v) &&
            v.iTag == CommandBuffer::kTagString && v.pString)
        {
            Event e;
            e.iFrame = o.iFrame;
            e.bStateChange = iKind == MessageManager::kAIMessageTypeUserState;
            // strnlen stops at the given length or at a zero byte, whichever comes first, so the
            // name comes out the same whether or not the length counts a terminator.
            e.sModel = pModel && iModel ? std::string(pModel, strnlen(pModel, iModel)) : std::string();
            e.sHandler = std::string(v.pString, strnlen(v.pString, v.iStringLength));
            // Starts at 1 because iCount includes the name already read: a count of 3 means two
            // arguments. If a value cannot be read, the event is kept with the arguments before
            // it.
            for (uint32 i = 1; i < iCount && q.ReadValueAt(iAt, iEnd, v); i++)
            {
                AIVariable a;
                if (v.iTag == CommandBuffer::kTagBoolean)
                    a.SetBooleanValue(v.bBoolean);
                else if (v.IsNumber())
                    a.SetNumberValue(v.GetNumber());
                else if (v.iTag == CommandBuffer::kTagString)
                    a.SetStringValue(String(v.pString ? v.pString : ""));
                // Arguments are kept as text in the form Describe gives, so a test compares them
                // with strings such as "'abc'" or "2.5". Objects are recorded by kind alone.
                e.aArguments.push_back(v.iTag == CommandBuffer::kTagObject ? "object" : Describe(&a));
            }
            o.aEvents.push_back(std::move(e));
        }
    }
    // Reached for other kinds and unreadable records too, so observing does not hold anything back
    // from the game.
    return o.pNextObserver ? o.pNextObserver(q, o.pNextObserverData) : false;
}

// In the order observed. State changes are left out even if a state has the handler's name.
std::vector<GameHarness::Event> GameHarness::EventsOf(const char* pHandler) const
{
    std::vector<Event> a;
    for (const Event& e : aEvents)
        if (!e.bStateChange && e.sHandler == pHandler) a.push_back(e);
    return a;
}

// For a state change, sHandler holds the state's name, so this lists the model's states in the
// order observed.
std::vector<std::string> GameHarness::StateChanges(const char* pModel) const
{
    std::vector<std::string> a;
    for (const Event& e : aEvents)
        if (e.bStateChange && e.sModel == pModel) a.push_back(e.sHandler);
    return a;
}

// Checks before each frame and once more after the last: a bound of 3 runs at most 3 frames with 4
// checks, and a bound of 0 still checks once. The condition must therefore bear being called
// repeatedly.
bool GameHarness::RunUntil(const std::function<bool()>& fCondition, int iBound)
{
    for (int i = 0; i < iBound; i++)
    {
        if (fCondition()) return true;
        if (!bStarted || QelClient_Stopped()) return false;
        RunOneFrame();
    }
    return fCondition();
}

//------------------------------------------------------------------------------
// The game and its user
//------------------------------------------------------------------------------
Game* GameHarness::GetGame() const
{
    // Null before Start and after Stop. The accessors below pass that null on, so they can be
    // called at those times and give null, false or an empty string.
    Torvane::ClientCore::ClientEngine* pEngine = bStarted ? Torvane::ClientCore::GetQelClientEngine() : nullptr;
    return pEngine ? pEngine->GetGame() : nullptr;
}

GamePlayer* GameHarness::User() const
{
    Game* pGame = GetGame();
    return pGame ? pGame->GetDefaultPlayer() : nullptr;
}

AIInstance* GameHarness::Model(const char* pModel) const
{
    GamePlayer* pUser = User();
    AIController* pModels = pUser ? pUser->GetAIController() : nullptr;
    return pModels ? pModels->GetAIInstance(ConstString(pModel)) : nullptr;
}

// False means that fCall did not run: the model is missing, has no compiled object, or refused
// CallBegin.
bool GameHarness::CallInModel(const char* pModel, const std::function<void(QelX::AIModel&)>& fCall)
{
    AIInstance* p = Model(pModel);
    if (!p || !p->GetCompiledObject() || !GetGame()) return false;
    // Between frames no game is current; the call runs as in the game's
    // frame.
    Kernel* pKernel = Kernel::GetInstance();
    Game* pWas = pKernel->GetCurrentGame();
    pKernel->SetCurrentGame(GetGame());
    const bool bBegun = p->CallBegin();
    if (bBegun)
    {
        fCall(*p->GetCompiledObject());
        p->CallEnd();
    }
    // Puts back whatever was current before, so a call made from inside a frame leaves that
    // frame's game in place.
    pKernel->SetCurrentGame(pWas);
    return bBegun;
}

std::string GameHarness::State(const char* pModel) const
{
    const AIInstance* p = Model(pModel);
    AIModel* pDescription = p ? p->GetModel() : nullptr;
    // The current state is an index into the model's state table. A negative or too large index
    // means no state, given as "".
    if (!pDescription || p->GetCurrentState() < 0 ||
        (uint32)p->GetCurrentState() >= pDescription->GetStates().GetCount())
        return "";
    return pDescription->GetStates().GetKeyAt((uint32)p->GetCurrentState()).GetBuffer();
}

const AIVariable* GameHarness::Variable(const char* pModel, const char* pVariable) const
{
    AIInstance* p = Model(pModel);
    return p ? p->GetVariable(ConstString(pVariable)) : nullptr;
}

// A missing variable or a wrong type fails the test without ending it. A missing one then reads as
// 0, so look at this failure before a later mismatch.
float GameHarness::Number(const char* pModel, const char* pVariable) const
{
    const AIVariable* p = Variable(pModel, pVariable);
    EXPECT_TRUE(p && p->GetType() == AIVariable::kTypeNumber) << pModel << "." << pVariable << " is a number";
    return p ? p->GetNumberValue() : 0.0f;
}

std::string GameHarness::Text(const char* pModel, const char* pVariable) const
{
    const AIVariable* p = Variable(pModel, pVariable);
    EXPECT_TRUE(p && p->GetType() == AIVariable::kTypeString) << pModel << "." << pVariable << " is a string";
    return p ? p->GetStringValue() : "";
}

bool GameHarness::Boolean(const char* pModel, const char* pVariable) const
{
    const AIVariable* p = Variable(pModel, pVariable);
    EXPECT_TRUE(p && p->GetType() == AIVariable::kTypeBoolean) << pModel << "." << pVariable << " is a boolean";
    return p && p->GetBooleanValue();
}

// Gives "" alike for a missing variable, one without a document and a document that cannot be
// written out.
std::string GameHarness::Xml(const char* pModel, const char* pVariable) const
{
    const AIVariable* p = Variable(pModel, pVariable);
    const XMLObject* pDocument = p ? p->GetXMLObjectValue() : nullptr;
    String s;
    if (!pDocument || !pDocument->DumpToString(s)) return "";
    return s.GetBuffer();
}

// The variable must exist and already have the value's type. A test thus cannot change a type by
// mistake, and a false result shows the wrong name or type.
bool GameHarness::SetVariable(const char* pModel, const char* pVariable, const Value& oValue)
{
    AIInstance* p = Model(pModel);
    AIVariable* pTarget = p ? p->GetVariable(ConstString(pVariable)) : nullptr;
    if (!pTarget || pTarget->GetType() != oValue.iType) return false;
    if (oValue.iType == AIVariable::kTypeNumber)
        pTarget->SetNumberValue(oValue.fNumber);
    else if (oValue.iType == AIVariable::kTypeBoolean)
        pTarget->SetBooleanValue(oValue.bBoolean);
    else
        pTarget->SetStringValue(String(oValue.sText.c_str()));
    return true;
}

bool GameHarness::SendEvent(const char* pModel, const char* pHandler, std::initializer_list<Value> aArguments)
{
    std::vector<QelX::AIVariable> a;
    for (const Value& o : aArguments)
    {
        // 1 marks a number and 3 a boolean, as in WriteEnvironment. Everything else goes as text.
        if (o.iType == 1)
            a.emplace_back(o.fNumber);
        else if (o.iType == 3)
            a.emplace_back(o.bBoolean);
        else
            a.emplace_back(o.sText.c_str());
    }
    // The count is passed in 8 bits, so an event can carry at most 255 arguments.
    const bool bQueued =
        QelClient_SendEventToCurrentUser(pModel, pHandler, (uint8_t)a.size(), a.empty() ? nullptr : a.data());
    // Keeps an earlier true: an event that was refused must not cancel the flush owed to one
    // already queued.
    bEventsSent = bEventsSent || bQueued;
    return bQueued;
}

//------------------------------------------------------------------------------
// Saved environments
//------------------------------------------------------------------------------
const AIVariable* GameHarness::Environment(const char* pKey) const
{
    // Reads the running user's value in memory. StoredValue reads the one in the save file, and
    // the two can differ until the game saves.
    GamePlayer* pUser = User();
    return pUser ? pUser->GetEnvironmentVariable(String(pKey)) : nullptr;
}

std::string GameHarness::SavePath(const char* pName) const
{
    // WriteEnvironment writes to this same place inside the data folder, so the two must change
    // together.
    return DataFolder() + "/Saves/" + pName + ".qvs";
}

bool GameHarness::ReadEnvironment(const char* pName, std::vector<std::pair<std::string, std::string>>& aOut) const
{
    return ReadEnvironmentFile(SavePath(pName), aOut);
}

bool GameHarness::ReadEnvironmentFile(const std::string& sPath, std::vector<std::pair<std::string, std::string>>& aOut)
{
    // Cleared first, so a failed read leaves an empty list and not the entries of an earlier one.
    aOut.clear();
    std::ifstream oIn(sPath, std::ios::binary);
    if (!oIn) return false;
    // The extra parentheses round the first argument matter: without them the line would declare a
    // function.
    const std::string sBytes((std::istreambuf_iterator<char>(oIn)), std::istreambuf_iterator<char>());
    GameManager::VariableTable oTable;
    if (!GameManager::ReadPlayerEnvironmentFile((const uint8*)sBytes.data(), (uint32)sBytes.size(), oTable))
        return false;
    for (uint32 i = 0; i < oTable.GetCount(); i++)
        aOut.push_back({oTable.GetKeyAt(i).GetBuffer(), Describe(&oTable.GetAt(i))});
    return true;
}

std::string GameHarness::StoredValue(const char* pName, const char* pKey) const
{
    std::vector<std::pair<std::string, std::string>> a;
    // An unreadable file, a missing key and a stored nil all give "nil". Use ReadEnvironment to
    // tell a missing file apart.
    if (!ReadEnvironment(pName, a)) return "nil";
    for (const auto& o : a)
        if (o.first == pKey) return o.second;
    return "nil";
}

// Builds a save file as the game would find it: one form byte, four bytes of unpacked size, then
// the zlib data. A failed ASSERT leaves this function alone, so the caller's test goes on.
void GameHarness::WriteEnvironment(const char* pName, const std::vector<std::pair<std::string, Value>>& aValues)
{
    GameManager::VariableTable oTable;
    for (const auto& o : aValues)
    {
        AIVariable v;
        if (o.second.iType == 1)
            v.SetNumberValue(o.second.fNumber);
        else if (o.second.iType == 3)
            v.SetBooleanValue(o.second.bBoolean);
        else
            v.SetStringValue(String(o.second.sText.c_str()));
        ASSERT_TRUE(oTable.Add(String(o.first.c_str()), v)) << o.first;
    }
    Buffer oContent;
    ASSERT_TRUE(GameManager::BuildPlayerEnvironmentContent(oTable, oContent));
    // Room for data that does not shrink, where zlib's output is slightly larger than its input:
    // 10000 bytes get 10000 + 10 + 64 = 10074.
    std::string sPacked(oContent.GetSize() + oContent.GetSize() / 1000 + 64, '\0');
    // Goes in as the room available and comes back as the packed length, which the substr below
    // relies on.
    uint32 iPacked = (uint32)sPacked.size();
    ASSERT_TRUE(Compressor::CompressZLIB(oContent.GetData(), oContent.GetSize(), &sPacked[0], iPacked));
    std::string sFile(1, (char)GameManager::kFormBinary);
    // The unpacked size, lowest byte first: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; i++) sFile += (char)(oContent.GetSize() >> (8 * i));
    sFile += sPacked.substr(0, iPacked);
    oTree.Write(std::string("data/Saves/") + pName + ".qvs", sFile);
}

// The common text form for observed arguments and stored values, so both compare as strings.
std::string GameHarness::Describe(const AIVariable* p)
{
    if (!p) return "nil";
    char a[64];
    switch (p->GetType())
    {
    case AIVariable::kTypeNumber:
        // %g keeps six significant digits, so 1234567 reads 1.23457e+06. Close numbers can look
        // equal here; Number gives the exact value.
        snprintf(a, sizeof(a), "%g", p->GetNumberValue());
        return a;
    case AIVariable::kTypeString:
        // The quotes tell the string '5' from the number 5, and 'true' from a boolean.
        return std::string("'") + p->GetStringValue() + "'";
    case AIVariable::kTypeBoolean:
        return p->GetBooleanValue() ? "true" : "false";
    case AIVariable::kTypeTable:
        return "table";
    case AIVariable::kTypeObject:
        return "object";
    case AIVariable::kTypeHashTable:
        return "hashtable";
    case AIVariable::kTypeXML:
        return "xml";
    default:
        return "nil";
    }
}

//------------------------------------------------------------------------------
// HUD and scene
//------------------------------------------------------------------------------
HUDTree* GameHarness::Hud() const
{
    GamePlayer* pUser = User();
    return pUser ? pUser->GetHUDTree() : nullptr;
}

HUDElement* GameHarness::Component(const char* pTag) const
{
    HUDTree* p = Hud();
    return p ? p->GetElementFromTag(pTag) : nullptr;
}

HUDAction* GameHarness::Action(const char* pTag) const
{
    HUDTree* p = Hud();
    return p ? p->GetActionFromTag(pTag) : nullptr;
}

bool GameHarness::IsVisible(const char* pTag) const
{
    const HUDElement* p = Component(pTag);
    // A missing component also gives false, so a test that something is hidden should check
    // Component as well.
    return p && p->IsVisible();
}

Scene* GameHarness::UserScene() const
{
    GamePlayer* pUser = User();
    return pUser ? pUser->GetScene() : nullptr;
}

Object* GameHarness::TaggedObject(const char* pTag) const
{
    Scene* p = UserScene();
    return p ? p->GetTaggedObject(String(pTag)) : nullptr;
}

//------------------------------------------------------------------------------
// Input
//------------------------------------------------------------------------------
void GameHarness::Push(SDL_Event& o)
{
    // This puts the event in SDL's queue and no more. Frames must run afterwards for the game to
    // react.
    EXPECT_EQ(0, SDL_PushEvent(&o)) << "SDL's event queue is full";
}

namespace
{

// Zeroed first so that the fields not set here hold no stray values. The coordinates become 16-bit
// unsigned, so they must not be negative: -1 would arrive as 65535.
SDL_Event MouseButtonEvent(Uint8 iType, Uint8 iState, int x, int y, uint8_t iButton)
{
    SDL_Event o;
    memset(&o, 0, sizeof(o));
    o.type = iType;
    o.button.button = iButton;
    o.button.state = iState;
    o.button.x = (Uint16)x;
    o.button.y = (Uint16)y;
    return o;
}

SDL_Event FocusEvent(Uint8 iGain)
{
    SDL_Event o;
    memset(&o, 0, sizeof(o));
    o.type = SDL_ACTIVEEVENT;
    o.active.gain = iGain;
    // Reports the window's visibility and its keyboard focus together in one event.
    o.active.state = SDL_APPACTIVE | SDL_APPINPUTFOCUS;
    return o;
}

} // namespace

// Carries its own position and sends no motion event. A test that needs the pointer to arrive
// first calls MouseMove before it.
void GameHarness::MousePress(int x, int y, uint8_t iButton)
{
    SDL_Event o = MouseButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_PRESSED, x, y, iButton);
    Push(o);
}

// The relative movement and the button state stay zero, so a drag is seen as a drag only through
// the press and release around it.
void GameHarness::MouseMove(int x, int y)
{
    SDL_Event o;
    memset(&o, 0, sizeof(o));
    o.type = SDL_MOUSEMOTION;
    o.motion.x = (Uint16)x;
    o.motion.y = (Uint16)y;
    Push(o);
}

void GameHarness::MouseRelease(int x, int y, uint8_t iButton)
{
    SDL_Event o = MouseButtonEvent(SDL_MOUSEBUTTONUP, SDL_RELEASED, x, y, iButton);
    Push(o);
}

void GameHarness::Key(bool bDown, SDLKey iSymbol, uint16_t iCharacter)
{
    SDL_Event o;
    memset(&o, 0, sizeof(o));
    o.type = bDown ? SDL_KEYDOWN : SDL_KEYUP;
    o.key.keysym.sym = iSymbol;
    // SDL 1.2 gives the character with the press only.
    o.key.keysym.unicode = bDown ? iCharacter : 0;
    Push(o);
}

// Presses and releases one key per byte. 'A' becomes shift down, key a with the character A, key a
// up, shift up. Other characters that need shift, such as '!', are sent without it.
void GameHarness::Type(const char* pText)
{
    for (const char* p = pText; *p; p++)
    {
        const unsigned char c = (unsigned char)*p;
        const bool bShift = std::isupper(c) != 0;
        // SDL 1.2's key symbols for ASCII characters equal the character codes, with letters in
        // lower case.
        const SDLKey iSymbol = (SDLKey)std::tolower(c);
        if (bShift) Key(true, SDLK_LSHIFT);
        Key(true, iSymbol, c);
        Key(false, iSymbol);
        if (bShift) Key(false, SDLK_LSHIFT);
    }
}

void GameHarness::SetJoystickAxes(int16_t x, int16_t y, int16_t z)
{
    EXPECT_TRUE(oOptions.bJoystick) << "the harness was started without a joystick";
    // The values hold until the next call. They are polled through GetAxis, so no SDL event is
    // pushed.
    StandInJoystick::aAxes[0] = x;
    StandInJoystick::aAxes[1] = y;
    StandInJoystick::aAxes[2] = z;
}

void GameHarness::LoseFocus()
{
    SDL_Event o = FocusEvent(0);
    Push(o);
}

void GameHarness::GainFocus()
{
    SDL_Event o = FocusEvent(1);
    Push(o);
}

//------------------------------------------------------------------------------
// Pixels and bindings
//------------------------------------------------------------------------------
void GameHarness::ReadPixel(int x, int y, unsigned char aRGBA[4])
{
    // Pixels are read from whichever context is current, so the harness's own is selected first.
    oGL.MakeCurrent();
    // Callers count rows from the top, OpenGL from the bottom: with a height of 480, row 0 becomes
    // 479 and row 479 becomes 0.
    OffscreenGL::ReadPixel(x, oOptions.iHeight - 1 - y, aRGBA);
}

// Returns the names without a body, separated by spaces, so comparing with "" checks the whole
// list and a failure shows what is missing.
std::string GameHarness::MissingBindings(std::initializer_list<const char*> aNames)
{
    std::string s;
    for (const char* pName : aNames)
    {
        // Starts as false, so a name absent from the table is reported just like one whose row has
        // no body.
        bool bBody = false;
        for (const BindingBody& o : aBindingBodies)
            if (std::strcmp(o.pName, pName) == 0) bBody = o.bBody;
        if (!bBody) s += (s.empty() ? "" : " ") + std::string(pName);
    }
    return s;
}

} // namespace QelTest
