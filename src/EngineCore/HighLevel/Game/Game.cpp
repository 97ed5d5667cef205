//------------------------------------------------------------------------------
// Game: construction and destruction, the lifecycle, the frame timer, the
// application messages, the overlay movie, the identifier and the lookups
// the message manager makes.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/AIScriptAPI.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Md5.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Copies the bit pattern instead of converting the value: option words are uint32, and a plain
// cast would turn 0.45f into 0.
uint32 FloatBits(float f)
{
    uint32 i;
    memcpy(&i, &f, sizeof(i));
    return i;
}

// The options the constructor applies, in the order it applies them; the
// last two hold floats.
const struct
{
    // Has to lie below kOptionCount (41), since SetOption refuses higher indices. Slots not listed
    // keep the zero that aOptions{} gave them.
    uint32 iIndex;
    uint32 iValue;
} aDefaultOptions[] = {
    {1, 1},
    {4, 0},
    {9, 0},
    {10, 1},
    {11, 2},
    {12, 0},
    {13, 0},
    {16, 4},
    {17, 1024},
    {18, 1},
    {19, 0},
    {20, 0},
    {37, 1},
    {38, 1},
    {39, 1},
    {21, 1},
    {25, 1},
    {27, 512},
    {33, 4096},
    {34, 0},
    {23, 1},
    {40, 1},
    {31, FloatBits(0.045f)},
    {32, FloatBits(0.45f)},
};

// The text digested with the game identifier into the unique identifier.
const char* const kGUIDMarker = "@Qel#";

// Frame times are in seconds. This one seeds both the frame time and its average, so readers get a
// plausible value before the first frame is measured.
const float kDefaultFrameTime = 0.03f;
const float kDefaultMinFrameTime = 0.0001f;
const float kDefaultMaxFrameTime = 0.1f;
const float kLongestMinFrameTime = 1.0f;
} // namespace

//------------------------------------------------------------------------------
// Construction and destruction
//------------------------------------------------------------------------------
Game::Game()
    : bRunning(false), bPaused(false), bRestartRequested(false), bStopRequested(false),
      pMessageManager(nullptr), pAIStack(nullptr), iDefaultPlayerID(0),
      iNextRuntimeObjectID(kFirstRuntimeObjectID), pDefaultPlayerMainObjectModel(nullptr),
      pDefaultPlayerMainCameraModel(nullptr), pEditionData(nullptr), fFrameTime(kDefaultFrameTime),
      fAverageFrameTime(kDefaultFrameTime), fTotalFrameTime(0.0f), fMinFrameTime(kDefaultMinFrameTime),
      fMaxFrameTime(kDefaultMaxFrameTime), fTimeFactor(1.0f), iFrameCount(0), aOptions{}, iGameID(0),
      iGeneralOptions(0), pOverlayMovie(nullptr), iFileFormatKind(0), iFlags(0), iPluginsForcedLoaded(0)
{
    Kernel* pKernel = Kernel::GetInstance();
    iFileFormatKind = (uint8)pKernel->GetDefaultResourceFileKind();
    // No separator is added here, so the work path has to end in one itself.
    sPluginDirectory = pKernel->GetWorkPath() + "Plugins/";

    // Both exist before the options below are applied, because applying an option may act on a
    // manager. The script stack is still null at that point.
    CreateMessageManager();
    CreateEditionData();

    for (const auto& o : aDefaultOptions) SetOption(o.iIndex, o.iValue, true);

    if (QEL_ALLOC(pAIStack, true, 11) && pAIStack)
    {
        pAIStack->LoadScriptAPI(pKernel->GetAIScriptAPI());
        pAIStack->LoadNativeAPI(pKernel->GetAINativeAPI());
    }

    // In editor mode the work path stands in for the pack directory. In other modes the directory
    // is left empty here until SetPackPath derives it.
    if (pKernel->GetMode() == Kernel::kModeEditor) sPackDirectory = pKernel->GetWorkPath();
}

Game::~Game()
{
    // An average within 1e-6 of zero is logged as 0 instead of being divided by; an average of
    // 0.04 seconds gives 25.
    Log::MessageF(Log::kCategoryNone, "Average FPS : %f",
                  fabsf(fAverageFrameTime) < 1e-6f ? 0.0 : (double)(1.0f / fAverageFrameTime));

    // The content goes first, while the message manager and the script stack still exist: players
    // and runtime objects can still be named by pending messages.
    RemoveContent();
    DestroyEditionData();
    DestroyMessageManager();

    // Unregistered even when forced.
    iPluginsForcedLoaded = 0;
    // Has to follow the clearing of iPluginsForcedLoaded, because this call does nothing while the
    // plug-ins are forced loaded.
    UnregisterAllNativePlugins();

    if (GameFactory* pFactory = GetFactory()) pFactory->RemoveGame(this);

    if (pAIStack) Memory::Free(pAIStack);
}

// Goes further than Reset, which unloads the referenced scenes but keeps the references: here the
// references and the default player's models go too, so only Load can bring them back. Players and
// runtime objects are destroyed before the models and scenes they may use.
void Game::RemoveContent()
{
    StopOverlayMovie();
    DestroyAllPlayers();
    DestroyAllRuntimeObjects();
    RemoveAllObjectModelsForcedToBeLoaded();
    RemoveAllResourcesForcedToBeLoaded();
    RemoveAllDefaultPlayerAIModels();
    SetDefaultPlayerMainObjectModel(nullptr);
    SetDefaultPlayerMainCameraModel(nullptr);
    RemoveAllReferencedScenes();
}

void Game::Release()
{
    // With two holders the first call takes the count from 2 to 1 and returns; the second reaches
    // 0 and destroys the game, so a caller must not touch the pointer after its own release.
    if (--iRefCount > 0) return;
    // A named copy, because "this" is not a modifiable pointer variable that could be passed by
    // reference.
    Game* pThis = this;
    Memory::Free(pThis);
}

GameFactory* Game::GetFactory()
{
    return Kernel::GetInstance()->GetGameFactory();
}

bool Game::CreateMessageManager()
{
    // Calling again keeps the existing manager and its queue, whereas CreateEditionData replaces
    // its record.
    if (pMessageManager) return true;
    pMessageManager = nullptr;
    if (!QEL_ALLOC(pMessageManager, false, 15) || !pMessageManager) return false;
    // The constructor needs the game as its argument, so it is run by hand on the memory just
    // allocated.
    new (pMessageManager) MessageManager(this);
    return true;
}

void Game::DestroyMessageManager()
{
    if (!pMessageManager) return;
    // Queued arguments may hold strings: cleared before the manager goes.
    pMessageManager->Reset();
    Memory::Free(pMessageManager);
}

bool Game::CreateEditionData()
{
    // A new record replaces the one the game had.
    DestroyEditionData();
    if (!QEL_ALLOC(pEditionData, true, 0) || !pEditionData)
    {
        // Leaves null after a failure, so that a later DestroyEditionData has nothing to free.
        pEditionData = nullptr;
        return false;
    }
    pEditionData->SetGame(this);
    return true;
}

void Game::DestroyEditionData()
{
    if (pEditionData) Memory::Free(pEditionData);
}

//------------------------------------------------------------------------------
// Lifecycle
//------------------------------------------------------------------------------
bool Game::Run()
{
    Kernel* pKernel = Kernel::GetInstance();
    // Only a stopped game goes through the full start. A paused one merely has its flags switched
    // here; restoring the sound and telling scripts and plug-ins is the work of Resume.
    if (!bRunning && !bPaused)
    {
        // Must come before the plug-ins are registered and the player is made, since Reset removes
        // both.
        if (!Reset()) return false;
        if (!RegisterAllNativePlugins())
            Log::Warning(Log::kCategoryGame, "Could not register all referenced native plugins !");
        // Reset has just set the default identifier to 0, so this is player 0. Its main object and
        // camera each ask for the next free runtime identifier.
        if (GamePlayer* pPlayer = CreatePlayer(iDefaultPlayerID, kNextRuntimeObjectID, kNextRuntimeObjectID))
        {
            for (uint32 i = 0; i < oScenes.GetCount(); i++)
            {
                // An entry can hold a name key without a loaded scene, hence the test.
                if (Scene* pScene = oScenes.GetAt(i).pScene) pScene->Reinit();
            }
            if (pPlayer->GetHUDTree()) pPlayer->GetHUDTree()->Reset();
            if (pPlayer->GetAIController()) pPlayer->GetAIController()->Reinit();
        }
        pKernel->SetCurrentGame(this);
        SendPluginEvent(kPluginEventRun);
        // The current game becomes null, not whatever it was before, so a caller that needs one
        // afterwards has to set it again.
        pKernel->SetCurrentGame(nullptr);
    }
    bRunning = true;
    bPaused = false;
    return true;
}

void Game::Pause()
{
    if (!bRunning || bPaused) return;
    Kernel* pKernel = Kernel::GetInstance();
    // Set before the message goes out: the AI instance lookups at the end of this file search the
    // kernel's current game and find nothing without one.
    pKernel->SetCurrentGame(this);
    SendOnApplicationWillPause();
    // Handled now, while the game still counts as running, so that scripts see the pause message
    // before the state changes.
    if (pMessageManager) pMessageManager->FlushAIMessages();
    bRunning = false;
    bPaused = true;
    if (SNDDevice* pSound = pKernel->GetSNDDevice())
    {
        pSound->Mute(true);
        pSound->Suspend(true);
    }
    SendPluginEvent(kPluginEventPause);
    pKernel->SetCurrentGame(nullptr);
}

void Game::Resume()
{
    if (!bRunning && !bPaused)
    {
        Run();
        return;
    }
    bRunning = true;
    bPaused = false;
    if (SNDDevice* pSound = Kernel::GetInstance()->GetSNDDevice())
    {
        // Undoes the two steps of Pause in reverse order, so the device is running again before it
        // is unmuted.
        pSound->Suspend(false);
        pSound->Mute(false);
    }
    SendPluginEvent(kPluginEventResume);
    SendOnApplicationHasResumed();
}

bool Game::Stop()
{
    if (bRunning || bPaused)
    {
        Kernel* pKernel = Kernel::GetInstance();
        // Kept before scripts and plug-ins are called, and needed after them to decide whether the
        // sound has to be restored.
        const bool bWasPaused = bPaused;
        pKernel->SetCurrentGame(this);
        // Drops the messages still waiting, so that the flush below deals with the quit message
        // and not with older ones.
        if (pMessageManager) pMessageManager->Reset();
        SendOnApplicationWillQuit();
        if (pMessageManager) pMessageManager->FlushAIMessages();
        SendPluginEvent(kPluginEventStop);
        pKernel->SetCurrentGame(nullptr);
        // In player mode the sound stays as the pause left it.
        SNDDevice* pSound = pKernel->GetSNDDevice();
        if (bWasPaused && pKernel->GetMode() == Kernel::kModeEditor && pSound)
        {
            pSound->Suspend(false);
            pSound->Mute(false);
        }
    }
    // Comes last because it unregisters the plug-ins and destroys the players, which had to be
    // there for the stop event and the quit message. A game already stopped gets only this step.
    return Reset();
}

bool Game::Reset()
{
    Kernel* pKernel = Kernel::GetInstance();
    oFrameTimer.Reset();
    ResetAverageFrameTimeSampleQueue(kDefaultSampleCount);

    pKernel->SetCurrentGame(this);
    // Pending messages go before the players and objects they may name.
    if (pMessageManager) pMessageManager->Reset();
    StopOverlayMovie();
    if (MOVPlayer* p = pKernel->GetMOVPlayer()) p->Reset();
    if (SNDDevice* p = pKernel->GetSNDDevice()) p->Reset();
    if (VIDDevice* p = pKernel->GetVIDDevice()) p->Reset();

    DestroyAllPlayers();
    DestroyAllRuntimeObjects();
    RemoveAllObjectModelsForcedToBeLoaded();
    RemoveAllResourcesForcedToBeLoaded();
    UnloadAllReferencedScenes();
    // Does nothing while the plug-ins are forced loaded, so forced ones survive a Reset.
    UnregisterAllNativePlugins();

    if (pAIStack) pAIStack->Reinit();
    if (FileManager* p = pKernel->GetFileManager()) p->Reset();
    pKernel->SetCurrentGame(nullptr);

    iDefaultPlayerID = 0;
    bRunning = false;
    bPaused = false;
    iFrameCount = 0;
    // Limits and factor set during the last run do not carry over to the next. The fixed frame
    // time is static and shared by all games, so it stays.
    fMinFrameTime = kDefaultMinFrameTime;
    fMaxFrameTime = kDefaultMaxFrameTime;
    fTimeFactor = 1.0f;
    fTotalFrameTime = 0.0f;
    return true;
}

bool Game::Reload()
{
    RemoveContent();
    // Lets Load start from an empty plug-in table, except for forced plug-ins, which this call
    // leaves registered.
    UnregisterAllNativePlugins();
    return Load();
}

//------------------------------------------------------------------------------
// Frame timer
//------------------------------------------------------------------------------
float Game::fFixedFrameTime = 0.0f;

void Game::UpdateFrameTimer()
{
    oFrameTimer.Update();
    AccountFrameTime(fFixedFrameTime > 0.0f ? fFixedFrameTime : oFrameTimer.GetElapsed());
}

// Scales the measured time, waits if the frame was too short, clamps the result, adds it to the
// total and feeds the ring behind the average.
void Game::AccountFrameTime(float fMeasured)
{
    // The factor comes before the clamps. With default limits, 0.016 at factor 10 becomes 0.16 and
    // is cut to 0.1; at factor 0 it is raised to 0.0001, so the total still advances slightly.
    fFrameTime = fMeasured * fTimeFactor;
    // A fixed frame time is not the clock's: waiting would only slow the test.
    if (fFrameTime < fMinFrameTime && fFixedFrameTime <= 0.0f)
    {
        // Milliseconds, truncated, slept as microseconds.
        const int32 iMilliseconds = (int32)((fMinFrameTime - fFrameTime) * 1000.0f);
        // With a minimum of 0.02 and a frame of 0.0125, 7.5 is truncated to 7 and the thread
        // sleeps 7000 microseconds. The default minimum of 0.0001 always truncates to 0, so it
        // never causes a sleep.
        if (iMilliseconds > 0) usleep((useconds_t)iMilliseconds * 1000);
    }
    fFrameTime = fFrameTime < fMaxFrameTime ? fFrameTime : fMaxFrameTime;
    // Applied after the maximum, so the minimum wins when the two conflict: minimum 0.5 and
    // maximum 0.1 give 0.5. It also accounts for the sleep, whose real length is not measured.
    fFrameTime = fFrameTime > fMinFrameTime ? fFrameTime : fMinFrameTime;
    fTotalFrameTime += fFrameTime;
    // Restarted after the sleep, so the wait is not counted again in the next frame.
    oFrameTimer.Reset();

    const uint32 iCapacity = oFrameTimeSamples.GetCapacity();
    // Without a ring there is nothing to average, so the average simply follows the last frame.
    if (iCapacity == 0)
    {
        fAverageFrameTime = fFrameTime;
        return;
    }
    if (oFrameTimeSamples.IsFull()) oFrameTimeSamples.PopFront();
    oFrameTimeSamples.PushBack(fFrameTime);

    // The first smallest and the first largest sample stay out of the mean.
    const uint32 n = oFrameTimeSamples.GetCount();
    // FLT_MIN is the smallest positive normal float, not the most negative one. It works as a
    // start because samples are clamped to a minimum that is never below 0.0001.
    float fLow = FLT_MAX, fHigh = FLT_MIN;
    uint32 iLow = 0, iHigh = 0;
    for (uint32 i = 0; i < n; i++)
    {
        const float f = oFrameTimeSamples.At(i);
        if (f < fLow)
        {
            fLow = f;
            iLow = i;
        }
        if (f > fHigh)
        {
            fHigh = f;
            iHigh = i;
        }
    }
    float fSum = 0.0f;
    uint32 iUsed = 0;
    for (uint32 i = 0; i < n; i++)
    {
        // For 0.01, 0.02, 0.03 and 0.10 the first and last are left out and the mean is 0.025.
        // When all samples are equal both indices stay 0 and just one is skipped.
        if (i == iLow || i == iHigh) continue;
        fSum += oFrameTimeSamples.At(i);
        iUsed++;
    }
    // One sample, or two different ones, leave nothing to average; the current frame time is used
    // instead.
    fAverageFrameTime = iUsed ? fSum / (float)iUsed : fFrameTime;
}

void Game::SetMinFrameTime(float f)
{
    // The main thread sleeps up to this long each frame: no more than the
    // longest frame the clock counts, and not for a value that is no number.
    if (std::isnan(f)) return;
    // For example, 0 becomes 0.0001 and 5 becomes 1.
    fMinFrameTime = f > kDefaultMinFrameTime ? (f < kLongestMinFrameTime ? f : kLongestMinFrameTime)
                                             : kDefaultMinFrameTime;
}

void Game::SetMaxFrameTime(float f)
{
    // Has no lower bound, because AccountFrameTime applies the minimum last. A NaN fails the
    // comparison and gives 1.
    fMaxFrameTime = f < 1.0f ? f : 1.0f;
}

void Game::SetFrameTimeFactor(float f)
{
    // Negative values and NaN become 0, so scaled time cannot run backwards.
    fTimeFactor = f > 0.0f ? f : 0.0f;
}

void Game::SetTotalFrameTime(float f)
{
    fTotalFrameTime = f > 0.0f ? f : 0.0f;
}

void Game::ResetAverageFrameTimeSampleQueue(uint32 n)
{
    // Three is the smallest ring that still leaves a sample once the lowest and highest are
    // dropped.
    n = n < 3 ? 3 : (n > 64 ? 64 : n);
    oFrameTimeSamples.Empty();
    // Emptying is enough when the size is unchanged, so the Reset at each start normally allocates
    // nothing.
    if (oFrameTimeSamples.GetCapacity() != n) oFrameTimeSamples.Create(n);
}

//------------------------------------------------------------------------------
// Application messages
//------------------------------------------------------------------------------
void Game::SendOnApplicationMessage(const char* pHandler)
{
    if (!pHandler) return;
    for (uint32 i = 0; i < aLocalPlayers.GetCount(); i++)
    {
        GamePlayer* pPlayer = aLocalPlayers[i];
        AIController* pController = pPlayer->GetAIController();
        // The controller and manager are tested in the loop condition, so a player without a
        // controller is passed over but still logged below.
        for (uint32 j = 0; pController && pMessageManager && j < pController->GetAIInstanceCount(); j++)
        {
            const AIInstance* pInstance = pController->GetAIInstanceAt(j);
            if (!pInstance || !pInstance->ReceivesEvent(pHandler)) continue;
            // The handler name travels as an argument of a user event, so it must be pushed before
            // the send that uses it.
            pMessageManager->PushMessageArgument(pHandler);
            pMessageManager->SendAIMessage(pPlayer, pInstance->GetModel()->GetShortName().GetBuffer(),
                                           MessageManager::kAIMessageTypeUserEvent);
        }
        Log::MessageF(Log::kCategoryGame, "Sent application message: %s to user: %d", pHandler,
                      (int)pPlayer->GetID());
    }
}

//------------------------------------------------------------------------------
// Overlay movie
//------------------------------------------------------------------------------
void Game::StopOverlayMovie()
{
    // The movie may be playing through the host, the native overlay player or a movie object, and
    // all three are told to stop. Since Reset and both play methods come here too, the host
    // function must accept a call when nothing plays.
    if (oStopOverlayExternalMovie.pFunction)
        oStopOverlayExternalMovie.pFunction(this, oStopOverlayExternalMovie.pOwner);
    MOVPlayer* pPlayer = Kernel::GetInstance()->GetMOVPlayer();
    if (pPlayer && pPlayer->GetCaps()[0]) pPlayer->StopNativeOverlayPlayer();
    if (pOverlayMovie)
    {
        pOverlayMovie->Stop();
        pOverlayMovie->Release();
        pOverlayMovie = nullptr;
    }
    sOverlayMovieName.Empty();
}

bool Game::PlayOverlayMovie(const String& sMovie)
{
    // The movie already playing is not restarted and answers true. An empty name with no movie set
    // also matches, and answers false.
    if (sMovie == sOverlayMovieName) return !sOverlayMovieName.IsEmpty();
    StopOverlayMovie();
    MOVPlayer* pPlayer = Kernel::GetInstance()->GetMOVPlayer();
    pOverlayMovie = pPlayer ? pPlayer->OpenMovie(sMovie) : nullptr;
    // The name is set only once playback has started; a movie that opens but does not play is
    // released, leaving no overlay.
    if (pOverlayMovie && pOverlayMovie->Play())
        sOverlayMovieName = sMovie;
    else if (pOverlayMovie)
    {
        pOverlayMovie->Release();
        pOverlayMovie = nullptr;
    }
    return !sOverlayMovieName.IsEmpty();
}

bool Game::PlayOverlayExternalMovie(const String& sMovie)
{
    if (sMovie == sOverlayMovieName) return !sOverlayMovieName.IsEmpty();
    StopOverlayMovie();
    MOVPlayer* pPlayer = Kernel::GetInstance()->GetMOVPlayer();
    bool bPlaying = false;
    // The first route available is the only one tried: the host function, then the native overlay
    // player, then a movie object. A host function that answers false is not followed by the
    // others.
    if (oPlayOverlayExternalMovie.pFunction)
        bPlaying = oPlayOverlayExternalMovie.pFunction(this, sMovie, oPlayOverlayExternalMovie.pOwner);
    else if (pPlayer && pPlayer->GetCaps()[0])
        bPlaying = pPlayer->StartNativeOverlayPlayer(sMovie);
    else if (pPlayer)
    {
        // Only this route sets pOverlayMovie. With the other two the name is set while the pointer
        // stays null, so users of GetOverlayMovie must allow for that.
        pOverlayMovie = pPlayer->OpenExternalMovie(sMovie);
        bPlaying = pOverlayMovie && pOverlayMovie->Play();
        if (!bPlaying && pOverlayMovie)
        {
            pOverlayMovie->Release();
            pOverlayMovie = nullptr;
        }
    }
    if (bPlaying) sOverlayMovieName = sMovie;
    return !sOverlayMovieName.IsEmpty();
}

//------------------------------------------------------------------------------
// Identity and settings
//------------------------------------------------------------------------------
String Game::GetGUID() const
{
    String sText;
    // Identifier 0x1234 is written as 0x00001234 after the marker. Changing the marker or the
    // format changes the identifier of every game.
    sText.Format("%s%#.8x", kGUIDMarker, iGameID);
    return Md5::Compute(sText);
}

void Game::SetPackPath(const String& sPath)
{
    sPackPath = sPath;
    // Done before the search, which looks only for '/'.
    sPackPath.Replace('\\', '/');
    const int32 iSlash = sPackPath.FindLastOf("/");
    // The slash is kept: "C:\Games\a.pak" gives "C:/Games/", and a bare "a.pak" gives "./".
    sPackDirectory = iSlash < 0 ? String("./") : sPackPath.Left((uint32)iSlash + 1);
}

//------------------------------------------------------------------------------
// Host callbacks
//------------------------------------------------------------------------------
void Game::SetPlayerSceneChangedCallback(PlayerSceneChangedCallback p, void* pOwner)
{
    // As with the setters below, a new pair replaces the old one. The owner is a plain pointer
    // that the game does not manage.
    oPlayerSceneChanged = {p, pOwner};
}
void Game::SetPlayerEnvironmentSaveCallback(PlayerEnvironmentCallback p, void* pOwner)
{
    oPlayerEnvironmentSave = {p, pOwner};
}
void Game::SetPlayerEnvironmentLoadCallback(PlayerEnvironmentCallback p, void* pOwner)
{
    oPlayerEnvironmentLoad = {p, pOwner};
}
void Game::SetPlayerEnvironmentVariableSaveCallback(PlayerEnvironmentVariableCallback p, void* pOwner)
{
    oPlayerEnvironmentVariableSave = {p, pOwner};
}
void Game::SetPlayerEnvironmentVariableLoadCallback(PlayerEnvironmentVariableCallback p, void* pOwner)
{
    oPlayerEnvironmentVariableLoad = {p, pOwner};
}
void Game::SetPlayerFileSaveCallback(PlayerFileSaveCallback p, void* pOwner)
{
    oPlayerFileSave = {p, pOwner};
}
void Game::SetStopCallback(StopCallback p, void* pOwner)
{
    // Only stored here; Stop does not call it.
    oStop = {p, pOwner};
}
void Game::SetPlayOverlayExternalMovieCallback(PlayOverlayExternalMovieCallback p, void* pOwner)
{
    oPlayOverlayExternalMovie = {p, pOwner};
}
void Game::SetStopOverlayExternalMovieCallback(StopOverlayExternalMovieCallback p, void* pOwner)
{
    // The destructor still reaches this function through StopOverlayMovie, so the owner must stay
    // valid until the game is gone or the callback is set to null.
    oStopOverlayExternalMovie = {p, pOwner};
}
void Game::SetOptionCallback(OptionCallback p, void* pOwner)
{
    // The constructor has applied the default options by then, so the host does not hear of those
    // through this function.
    oOption = {p, pOwner};
}

//------------------------------------------------------------------------------
// What the message manager asks: always of the current game
//------------------------------------------------------------------------------
AIInstance* Game::FindObjectAIInstance(uint32 iSceneID, uint32 iObjectID, const ConstString& oModelName)
{
    Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    if (!pGame) return nullptr;
    Object* pObject = pGame->GetObject(iObjectID, iSceneID);
    if (!pObject) return nullptr;
    // An inactive object is normally treated as having no AI; kFlagAIWhileInactive makes an
    // exception.
    const bool bCountsActive = pObject->IsActive() || pObject->HasFlags(Object::kFlagAIWhileInactive);
    if (!bCountsActive || !pObject->HasFlags(Object::kFlagHasAIController) || !pObject->GetAIController())
        return nullptr;
    return pObject->GetAIController()->GetAIInstance(oModelName);
}

AIInstance* Game::FindPlayerAIInstance(uint32 iUserID, const ConstString& oModelName)
{
    Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    GamePlayer* pPlayer = pGame ? pGame->GetPlayer(iUserID) : nullptr;
    if (!pPlayer || !pPlayer->GetAIController()) return nullptr;
    return pPlayer->GetAIController()->GetAIInstance(oModelName);
}

bool Game::GetObjectIDs(const Object* pObject, uint32& iSceneID, uint32& iObjectID)
{
    iObjectID = pObject ? pObject->GetID() : 0;
    const Scene* pScene = pObject ? pObject->GetScene() : nullptr;
    // Both outputs are written in every case. An object without a scene gets scene 0 and the
    // answer false, yet its own identifier is still filled in.
    iSceneID = pScene ? pScene->GetNameChecksum() : 0;
    return pScene != nullptr;
}

uint32 Game::GetPlayerID(const GamePlayer* pPlayer)
{
    // 0 is also the identifier of the usual default player, so the result alone does not tell a
    // null pointer from that player.
    return pPlayer ? pPlayer->GetID() : 0;
}

uint32 Game::GetSceneID(const Scene* pScene)
{
    return pScene ? pScene->GetNameChecksum() : 0;
}

} // namespace EngineCore
} // namespace Torvane
