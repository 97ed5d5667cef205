//------------------------------------------------------------------------------
// The application package: the running game as a whole and its current user
// (the game's default player).
//
// Index:
//   users                 getCurrentUser ... flushAIEvents
//   environment           the current user's environment variables, load, save
//   AI models             getCurrentUserAIState, get/setCurrentUserAIVariable
//   scene and cameras     scene change, preloading, cameras, viewport size
//   frame clock           frame times, factor, clamps, average
//   options               getOption, setOption
//   resources and models  residency queries and forced loads
//   game and pack         name, pack directory, restart, quit, overlay
//                         movies, screen captures
//
// The bindings keep no state; every one reads the kernel's current game.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIPlayer.h"

#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

// The argument becomes the end of an unmangled symbol, so getName yields
// QelX_AIScriptAPI_application_getName and renaming a binding renames that symbol. The attributes
// let a body ignore whichever parameters it has no use for. A binding returns what its Write
// helper returns, or 0 when it puts nothing in pOut.
#define QEL_APPLICATION_BINDING(function)                                                                   \
    extern "C" int QelX_AIScriptAPI_application_##function([[maybe_unused]] int iArgumentCount,             \
                                                            [[maybe_unused]] const QelX::AIVariable* pIn,   \
                                                            [[maybe_unused]] QelX::AIVariable* pOut)

namespace
{

// Looked up afresh on each call, so no binding holds a game pointer from one call to the next. The
// result can be null, and callers pick their own neutral answer for that case.
Game* CurrentGame()
{
    return Kernel::GetInstance()->GetCurrentGame();
}

// A null user becomes nil, so a script tests the answer against nil and no handle is made for a
// null pointer. The handle kind has to match the one destroyUser resolves.
int WriteUser(QelX::AIVariable& o, GamePlayer* pUser)
{
    return pUser ? WriteHandle(o, AIStack::kHandleUser, pUser) : WriteNil(o);
}

// The same null rule as WriteUser, for bindings that answer a scene object or camera.
int WriteObject(QelX::AIVariable& o, Object* pObject)
{
    return pObject ? WriteHandle(o, AIStack::kHandleObject, pObject) : WriteNil(o);
}

// A resource type the factory knows, or kTypeNone.
Resource::Type ReadResourceType(const QelX::AIVariable& v)
{
    // The range is tested before the cast, so no number outside the enumeration becomes a Type.
    // Zero and anything from kTypeCount up turn into kTypeNone, which callers treat as nothing to
    // do or false.
    const uint32 i = ReadIndex(v);
    return i > 0 && i < Resource::kTypeCount ? (Resource::Type)i : Resource::kTypeNone;
}

//------------------------------------------------------------------------------
// The current user's viewport, from the device's current render target
//------------------------------------------------------------------------------
struct ViewportSize
{
    // These defaults are the answer when there is no device or no target: an empty size, but a
    // ratio of 1 so that a script can still divide by it.
    float fWidth = 0.0f;
    float fHeight = 0.0f;
    float fAspectRatio = 1.0f;
};

// A quarter turn either way swaps the two axes; 0 and 180 leave them in place. A null device
// counts as not turned, so callers need no test of their own.
bool IsViewportTurned(const GFXDevice* pDevice)
{
    return pDevice && (pDevice->iViewportRotation == 90 || pDevice->iViewportRotation == -90);
}

// Works out all three figures together so that width, height and ratio follow the same target,
// scale and rotation. Each viewport getter calls it anew and takes one field, so a change of
// target between two getters shows in the second.
ViewportSize GetViewportSize()
{
    ViewportSize o;
    const GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    // Between frames no target is bound: the window's then.
    const GFXRenderTarget* pTarget = pDevice ? pDevice->GetRenderTarget() : nullptr;
    if (!pTarget && pDevice) pTarget = pDevice->GetMainRenderTarget();
    if (!pTarget) return o;
    const float fSurfaceWidth = (float)pTarget->GetWidth();
    const float fSurfaceHeight = (float)pTarget->GetHeight();
    const float fScaleX = pTarget->GetViewportScaleX();
    const float fScaleY = pTarget->GetViewportScaleY();
    const bool bTurned = IsViewportTurned(pDevice);
    // Each scale stays with its own surface axis and only the results trade places. A 1920 x 1080
    // target with scales 0.5 and 1 gives 960 x 1080 unturned, and 1080 x 960 when turned.
    o.fWidth = bTurned ? fSurfaceHeight * fScaleY : fSurfaceWidth * fScaleX;
    o.fHeight = bTurned ? fSurfaceWidth * fScaleX : fSurfaceHeight * fScaleY;
    // The ratio is first taken along the surface's own axes. The test keeps zero out of the
    // divisor; when it fails, the default of 1 stays.
    if (fSurfaceWidth != 0.0f && fSurfaceHeight != 0.0f && fScaleY > 0.0f)
        o.fAspectRatio = (fSurfaceWidth * fScaleX) / (fScaleY * fSurfaceHeight);
    if (bTurned)
    {
        // Turning the viewport inverts the ratio. In the example of 1920 x 1080 with scales 0.5
        // and 1, 960 / 1080 is about 0.889 and its inverse 1.125, which equals 1080 / 960. A ratio
        // of practically zero, as from an X scale of 0, answers 0 rather than being divided by.
        const float f = o.fAspectRatio;
        o.fAspectRatio = (f < 0.000001f && f > -0.000001f) ? 0.0f : 1.0f / f;
    }
    return o;
}

// Width and height for a capture, turned with the viewport.
void ReadCaptureSize(const QelX::AIVariable* p, uint16& iWidth, uint16& iHeight)
{
    // The caller passes a pointer to the width argument, with the height right after it. Both are
    // read before the swap.
    uint32 w = ReadIndex(p[0]), h = ReadIndex(p[1]);
    if (IsViewportTurned(Kernel::GetInstance()->GetGFXDevice()))
    {
        // The script gives the size as the user sees it, while the capture takes it along the
        // surface's axes. With a quarter turn, a request for 600 x 800 goes on as 800 x 600, the
        // reverse of the swap in GetViewportSize.
        const uint32 t = w;
        w = h;
        h = t;
    }
    // Only the low 16 bits are kept, so a side has to stay at or below 65535: 70000 would arrive
    // as 4464.
    iWidth = (uint16)w;
    iHeight = (uint16)h;
}

} // namespace

//------------------------------------------------------------------------------
// Users
//------------------------------------------------------------------------------
QEL_APPLICATION_BINDING(getCurrentUser)
{
    return WriteUser(pOut[0], GetCurrentUser());
}

QEL_APPLICATION_BINDING(getUserCount)
{
    const Game* pGame = CurrentGame();
    return WriteNumber(pOut[0], pGame ? (float)pGame->GetPlayerCount() : 0.0f);
}

// Takes a position from 0 to the count less one, not a user ID; getUser is the one that takes an
// ID. A position past the end answers nil, which the test ensures before GetPlayerAt is reached.
QEL_APPLICATION_BINDING(getUserAt)
{
    const Game* pGame = CurrentGame();
    const uint32 i = ReadIndex(pIn[0]);
    return WriteUser(pOut[0], pGame && i < pGame->GetPlayerCount() ? pGame->GetPlayerAt(i) : nullptr);
}

QEL_APPLICATION_BINDING(getUser)
{
    const Game* pGame = CurrentGame();
    return WriteUser(pOut[0], pGame ? pGame->GetPlayer(ReadIndex(pIn[0])) : nullptr);
}

// The game is asked for a player under kAnyPlayerID rather than an ID from the script. If
// CreatePlayer returns null, the script gets nil.
QEL_APPLICATION_BINDING(createUser)
{
    Game* pGame = CurrentGame();
    return WriteUser(pOut[0], pGame ? pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0) : nullptr);
}

QEL_APPLICATION_BINDING(destroyUser)
{
    Game* pGame = CurrentGame();
    GamePlayer* pUser = static_cast<GamePlayer*>(ResolveHandle(pIn[0], AIStack::kHandleUser));
    // Only a local user other than the default player can be destroyed here. The default player is
    // what GetCurrentUser returns, and the current-user bindings all work on it. For a user that
    // fails a test the call does nothing, and the script is not told.
    if (!pGame || !pUser || !pUser->IsLocal() || pUser == pGame->GetDefaultPlayer()) return 0;
    pGame->DestroyPlayer(pUser->GetID());
    return 0;
}

QEL_APPLICATION_BINDING(flushAIEvents)
{
    const Game* pGame = CurrentGame();
    // A game without a message manager is passed over like a missing game.
    if (MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr) pMessages->FlushAIMessages();
    return 0;
}

//------------------------------------------------------------------------------
// Environment
//------------------------------------------------------------------------------
QEL_APPLICATION_BINDING(getCurrentUserEnvironmentName)
{
    const GamePlayer* pUser = GetCurrentUser();
    return WriteString(pOut[0], pUser ? pUser->GetEnvironmentName().GetBuffer() : "");
}

QEL_APPLICATION_BINDING(setCurrentUserEnvironmentName)
{
    if (GamePlayer* pUser = GetCurrentUser()) pUser->SetEnvironmentName(String(ReadString(pIn[0])));
    return 0;
}

QEL_APPLICATION_BINDING(setCurrentUserEnvironmentTitle)
{
    if (GamePlayer* pUser = GetCurrentUser()) pUser->SetEnvironmentTitle(String(ReadString(pIn[0])));
    return 0;
}

QEL_APPLICATION_BINDING(setCurrentUserEnvironmentDescription)
{
    if (GamePlayer* pUser = GetCurrentUser()) pUser->SetEnvironmentDescription(String(ReadString(pIn[0])));
    return 0;
}

QEL_APPLICATION_BINDING(getCurrentUserEnvironmentVariableCount)
{
    GamePlayer* pUser = GetCurrentUser();
    return WriteNumber(pOut[0], pUser ? (float)pUser->GetEnvironmentVariables().GetCount() : 0.0f);
}

QEL_APPLICATION_BINDING(getCurrentUserEnvironmentVariableNameAt)
{
    // A position past the count answers an empty name, so a script loops up to
    // getCurrentUserEnvironmentVariableCount. Removing variables inside such a loop changes the
    // count it runs against.
    return WriteEnvironmentVariableNameAt(pOut[0], GetCurrentUser(), ReadIndex(pIn[0]));
}

QEL_APPLICATION_BINDING(getCurrentUserEnvironmentVariable)
{
    return WriteEnvironmentVariable(pOut[0], GetCurrentUser(), ReadString(pIn[0]));
}

QEL_APPLICATION_BINDING(setCurrentUserEnvironmentVariable)
{
    // The result of the helper is dropped: a script learns of a refused value only through the
    // logged warning, which is why the text names the binding.
    SetEnvironmentVariable(GetCurrentUser(), ReadString(pIn[0]), pIn[1],
                           "application.setCurrentUserEnvironmentVariable : invalid variable type.");
    return 0;
}

QEL_APPLICATION_BINDING(getCurrentUserEnvironmentVariableStatus)
{
    return WriteEnvironmentVariableStatus(pOut[0], GetCurrentUser(), ReadString(pIn[0]));
}

QEL_APPLICATION_BINDING(unsetCurrentUserEnvironmentVariable)
{
    // The string can be a pattern: "level*" removes every matching variable, while "level" removes
    // just the one. A variable whose own name holds '*' is therefore treated as a pattern too.
    UnsetEnvironmentVariables(GetCurrentUser(), ReadString(pIn[0]));
    return 0;
}

QEL_APPLICATION_BINDING(clearCurrentUserEnvironment)
{
    if (GamePlayer* pUser = GetCurrentUser()) pUser->RemoveAllEnvironmentVariables();
    return 0;
}

QEL_APPLICATION_BINDING(loadCurrentUserEnvironment)
{
    GamePlayer* pUser = GetCurrentUser();
    // Without a user the right-hand side is not evaluated and the answer is false, the same as for
    // a load that fails.
    return WriteBoolean(pOut[0], pUser && pUser->LoadEnvironment(String(ReadString(pIn[0]))));
}

QEL_APPLICATION_BINDING(saveCurrentUserEnvironment)
{
    GamePlayer* pUser = GetCurrentUser();
    return WriteBoolean(pOut[0], pUser && pUser->SaveEnvironment());
}

// Handles one named variable and answers nothing, unlike loadCurrentUserEnvironment, which reports
// a boolean for the whole environment.
QEL_APPLICATION_BINDING(loadCurrentUserEnvironmentVariable)
{
    if (GamePlayer* pUser = GetCurrentUser()) pUser->LoadEnvironmentVariable(String(ReadString(pIn[0])));
    return 0;
}

QEL_APPLICATION_BINDING(saveCurrentUserEnvironmentVariable)
{
    if (GamePlayer* pUser = GetCurrentUser()) pUser->SaveEnvironmentVariable(String(ReadString(pIn[0])));
    return 0;
}

QEL_APPLICATION_BINDING(getCurrentUserEnvironmentURL)
{
    // The URL belongs to the game and not to the user object, so this answers even when the game
    // has no default player.
    const Game* pGame = CurrentGame();
    return WriteString(pOut[0], pGame ? pGame->GetCurrentPlayerEnvironmentURL().GetBuffer() : "");
}

QEL_APPLICATION_BINDING(setCurrentUserEnvironmentURL)
{
    if (Game* pGame = CurrentGame())
    {
        // URL and method are set together: a script that gives its own URL also switches the
        // method, whatever was set before.
        pGame->SetCurrentPlayerEnvironmentURL(String(ReadString(pIn[0])));
        pGame->SetCurrentPlayerEnvironmentMethod(1);
    }
    return 0;
}

namespace
{
// Returns the name by value, so the checks below do not depend on the user object. Without a user
// it is an empty string, and the checks that take a name still run with it.
String CurrentEnvironmentName()
{
    const GamePlayer* pUser = GetCurrentUser();
    return pUser ? pUser->GetEnvironmentName() : String();
}
} // namespace

QEL_APPLICATION_BINDING(checkCurrentUserEnvironmentLocalStorageValidity)
{
    return WriteBoolean(pOut[0], FileUtils::CheckPersistentPoolFileValidity(CurrentEnvironmentName()));
}

QEL_APPLICATION_BINDING(checkCurrentUserEnvironmentLocalStorageExistence)
{
    return WriteBoolean(pOut[0], FileUtils::CheckPersistentPoolFileExistence(CurrentEnvironmentName()));
}

QEL_APPLICATION_BINDING(checkCurrentUserEnvironmentLocalStorageSpace)
{
    return WriteBoolean(pOut[0], FileUtils::CheckPersistentPoolStorageSpace(CurrentEnvironmentName()));
}

// No name goes in, so the answer concerns the storage as a whole and is the same whichever user is
// current. The device check below works likewise.
QEL_APPLICATION_BINDING(checkCurrentUserEnvironmentLocalStorageWriteAccess)
{
    return WriteBoolean(pOut[0], FileUtils::CheckPersistentPoolStorageWriteAccess());
}

QEL_APPLICATION_BINDING(checkCurrentUserEnvironmentLocalStorageDevice)
{
    return WriteBoolean(pOut[0], FileUtils::CheckPersistentPoolDevice());
}

//------------------------------------------------------------------------------
// AI models
//------------------------------------------------------------------------------
QEL_APPLICATION_BINDING(getCurrentUserAIState)
{
    return WriteAIState(pOut[0], GetCurrentUser(), ReadString(pIn[0]));
}

QEL_APPLICATION_BINDING(getCurrentUserAIVariable)
{
    return WriteAIVariable(pOut[0], GetCurrentUser(), ReadString(pIn[0]), ReadString(pIn[1]));
}

QEL_APPLICATION_BINDING(setCurrentUserAIVariable)
{
    // The value goes on as it came from the script, since SetAIVariable chooses how to read it by
    // the variable's declared type. False tells the script that nothing was written.
    return WriteBoolean(pOut[0], SetAIVariable(GetCurrentUser(), ReadString(pIn[0]), ReadString(pIn[1]), pIn[2]));
}

//------------------------------------------------------------------------------
// Scene and cameras
//------------------------------------------------------------------------------
QEL_APPLICATION_BINDING(getCurrentUserScene)
{
    const GamePlayer* pUser = GetCurrentUser();
    Scene* pScene = pUser ? pUser->GetScene() : nullptr;
    return pScene ? WriteHandle(pOut[0], AIStack::kHandleScene, pScene) : WriteNil(pOut[0]);
}

QEL_APPLICATION_BINDING(getCurrentUserSceneName)
{
    const GamePlayer* pUser = GetCurrentUser();
    const Scene* pScene = pUser ? pUser->GetScene() : nullptr;
    return WriteString(pOut[0], pScene ? pScene->GetName().GetBuffer() : "");
}

QEL_APPLICATION_BINDING(getCurrentUserSceneTaggedObject)
{
    const GamePlayer* pUser = GetCurrentUser();
    const Scene* pScene = pUser ? pUser->GetScene() : nullptr;
    // A missing user, a missing scene and a tag without an object all end as nil, so a script
    // cannot tell them apart by the answer.
    return WriteObject(pOut[0], pScene ? pScene->GetTaggedObject(String(ReadString(pIn[0]))) : nullptr);
}

QEL_APPLICATION_BINDING(setCurrentUserScene)
{
    // The URL counts as given only with exactly two arguments. Null then means that the new
    // scene's terrain is left alone, whereas a second argument that yields no string becomes ""
    // and still counts as a given URL.
    const char* pTerrainURL = iArgumentCount == 2 ? ReadString(pIn[1]) : nullptr;
    return WriteBoolean(pOut[0], ChangeUserScene(GetCurrentUser(), ReadString(pIn[0]),
                                                 iArgumentCount == 2 ? (pTerrainURL ? pTerrainURL : "") : nullptr,
                                                 "Changing current user scene to : '%s'"));
}

QEL_APPLICATION_BINDING(startCurrentUserScenePreloading)
{
    // Table and count are optional, and their addresses are taken only when the script passed
    // them, so pIn is not read past its arguments. Without a count the preloading uses one step.
    return WriteBoolean(pOut[0], StartUserScenePreloading(GetCurrentUser(), ReadString(pIn[0]),
                                                          HasArgument(iArgumentCount, 2) ? &pIn[1] : nullptr,
                                                          HasArgument(iArgumentCount, 3) ? &pIn[2] : nullptr,
                                                          "Preloading current user scene : '%s'"));
}

QEL_APPLICATION_BINDING(getCurrentUserScenePreloadingStatus)
{
    const GamePlayer* pUser = GetCurrentUser();
    // Without a user the answer is -1 rather than 0, which keeps that case apart from a status of
    // zero.
    return WriteNumber(pOut[0], pUser ? pUser->GetScenePreloadingStatus() : -1.0f);
}

QEL_APPLICATION_BINDING(getCurrentUserActiveCamera)
{
    return WriteActiveCamera(pOut[0], GetCurrentUser());
}

// Answers the main camera even while another one is active; getCurrentUserActiveCamera is the one
// that prefers the active camera.
QEL_APPLICATION_BINDING(getCurrentUserMainCamera)
{
    const GamePlayer* pUser = GetCurrentUser();
    return WriteObject(pOut[0], pUser ? pUser->GetMainCamera() : nullptr);
}

QEL_APPLICATION_BINDING(getCurrentUserMainObject)
{
    const GamePlayer* pUser = GetCurrentUser();
    return WriteObject(pOut[0], pUser ? pUser->GetMainObject() : nullptr);
}

QEL_APPLICATION_BINDING(setCurrentUserActiveCamera)
{
    GamePlayer* pUser = GetCurrentUser();
    // The object must have a camera part. One without it, or a handle that does not resolve,
    // leaves the active camera as it was; clearing it takes resetCurrentUserActiveCamera.
    Object* pCamera = ResolveObjectWithPart(pIn[0], Object::kTypeCamera);
    if (pUser && pCamera) pUser->SetActiveCamera(pCamera);
    return 0;
}

QEL_APPLICATION_BINDING(resetCurrentUserActiveCamera)
{
    // With no active camera set, getCurrentUserActiveCamera falls back to the main camera.
    if (GamePlayer* pUser = GetCurrentUser()) pUser->SetActiveCamera(nullptr);
    return 0;
}

QEL_APPLICATION_BINDING(getCurrentUserViewportWidth)
{
    return WriteNumber(pOut[0], GetViewportSize().fWidth);
}

QEL_APPLICATION_BINDING(getCurrentUserViewportHeight)
{
    return WriteNumber(pOut[0], GetViewportSize().fHeight);
}

QEL_APPLICATION_BINDING(getCurrentUserViewportAspectRatio)
{
    return WriteNumber(pOut[0], GetViewportSize().fAspectRatio);
}

//------------------------------------------------------------------------------
// Frame clock
//------------------------------------------------------------------------------
QEL_APPLICATION_BINDING(getLastFrameTime)
{
    const Game* pGame = CurrentGame();
    return WriteNumber(pOut[0], pGame ? pGame->GetFrameTime() : 0.0f);
}

QEL_APPLICATION_BINDING(getAverageFrameTime)
{
    const Game* pGame = CurrentGame();
    return WriteNumber(pOut[0], pGame ? pGame->GetAverageFrameTime() : 0.0f);
}

QEL_APPLICATION_BINDING(getTotalFrameTime)
{
    const Game* pGame = CurrentGame();
    return WriteNumber(pOut[0], pGame ? pGame->GetTotalFrameTime() : 0.0f);
}

QEL_APPLICATION_BINDING(getFrameTimeFactor)
{
    const Game* pGame = CurrentGame();
    // The neutral factor is 1 and not 0, so a script that multiplies by it without a game leaves
    // its times unchanged.
    return WriteNumber(pOut[0], pGame ? pGame->GetFrameTimeFactor() : 1.0f);
}

QEL_APPLICATION_BINDING(setFrameTimeFactor)
{
    if (Game* pGame = CurrentGame()) pGame->SetFrameTimeFactor(ReadNumber(pIn[0]));
    return 0;
}

QEL_APPLICATION_BINDING(setMinFrameTime)
{
    // The number goes to the game as read, with no range test here and no comparison with the
    // maximum. The same holds for setMaxFrameTime and setFrameTimeFactor.
    if (Game* pGame = CurrentGame()) pGame->SetMinFrameTime(ReadNumber(pIn[0]));
    return 0;
}

QEL_APPLICATION_BINDING(setMaxFrameTime)
{
    if (Game* pGame = CurrentGame()) pGame->SetMaxFrameTime(ReadNumber(pIn[0]));
    return 0;
}

// Sets the total to the number given, so a script passes 0 to start over or another value to carry
// on from there.
QEL_APPLICATION_BINDING(resetTotalFrameTime)
{
    if (Game* pGame = CurrentGame()) pGame->SetTotalFrameTime(ReadNumber(pIn[0]));
    return 0;
}

QEL_APPLICATION_BINDING(resetAverageFrameTime)
{
    // The argument is read as a whole number for the sample queue, not as a time.
    if (Game* pGame = CurrentGame()) pGame->ResetAverageFrameTimeSampleQueue(ReadIndex(pIn[0]));
    return 0;
}

//------------------------------------------------------------------------------
// Options: indices past the game's table read 0 and store nothing
//------------------------------------------------------------------------------
QEL_APPLICATION_BINDING(getOption)
{
    const Game* pGame = CurrentGame();
    const uint32 i = ReadIndex(pIn[0]);
    // The bound is tested before GetOption, so an index from kOptionCount up does not reach the
    // table. Without a game the answer is the same 0, which an existing option may hold as well.
    if (!pGame || i >= Game::kOptionCount) return WriteNumber(pOut[0], 0.0f);
    return WriteNumber(pOut[0], Game::OptionToNumber(i, pGame->GetOption(i)));
}

QEL_APPLICATION_BINDING(setOption)
{
    Game* pGame = CurrentGame();
    const uint32 i = ReadIndex(pIn[0]);
    // OptionFromNumber is the counterpart of the OptionToNumber call in getOption. Both take the
    // index because the conversion depends on the option, so a change to one has to be matched in
    // the other.
    if (pGame && i < Game::kOptionCount) pGame->SetOption(i, Game::OptionFromNumber(i, ReadNumber(pIn[1])), true);
    return 0;
}

//------------------------------------------------------------------------------
// Resources and models
//------------------------------------------------------------------------------
QEL_APPLICATION_BINDING(isResourceLoaded)
{
    const Resource::Type eType = ReadResourceType(pIn[1]);
    const ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // The type is tested first, so an unknown one answers false without a lookup. The script's
    // name is built into the full resource name before the search, as in the other resource and
    // model bindings; a raw short name could miss.
    return WriteBoolean(pOut[0], eType != Resource::kTypeNone && pFactory &&
                                     pFactory->SearchResource(eType, AIScriptAPIBuildFullResourceName(
                                                                         String(ReadString(pIn[0])))));
}

// Asks the game for its additional references, whereas isResourceLoaded asks the factory. The two
// answers need not agree.
QEL_APPLICATION_BINDING(isResourceReferenced)
{
    const Game* pGame = CurrentGame();
    const Resource::Type eType = ReadResourceType(pIn[1]);
    return WriteBoolean(pOut[0], pGame && eType != Resource::kTypeNone &&
                                     pGame->HasAdditionalResourceReference(
                                         eType, AIScriptAPIBuildFullResourceName(String(ReadString(pIn[0])))));
}

QEL_APPLICATION_BINDING(forceResourceToStayLoaded)
{
    Game* pGame = CurrentGame();
    const Resource::Type eType = ReadResourceType(pIn[1]);
    // An unknown type is dropped without a message. The third argument is passed on when it is
    // false too, so the same binding serves to switch the hold on and off.
    if (pGame && eType != Resource::kTypeNone)
        pGame->ForceResourceToBeLoaded(eType, AIScriptAPIBuildFullResourceName(String(ReadString(pIn[0]))),
                                       ReadBoolean(pIn[2]));
    return 0;
}

QEL_APPLICATION_BINDING(isModelLoaded)
{
    const ObjectModelFactory* pFactory = Kernel::GetInstance()->GetObjectModelFactory();
    return WriteBoolean(pOut[0], pFactory && pFactory->SearchObjectModel(AIScriptAPIBuildFullResourceName(
                                                 String(ReadString(pIn[0])))));
}

// The model counterpart of isResourceReferenced. Models have a factory and a reference query of
// their own, so no type argument is read.
QEL_APPLICATION_BINDING(isModelReferenced)
{
    const Game* pGame = CurrentGame();
    return WriteBoolean(pOut[0], pGame && pGame->HasAdditionalObjectModelReference(
                                              AIScriptAPIBuildFullResourceName(String(ReadString(pIn[0])))));
}

QEL_APPLICATION_BINDING(forceModelToStayLoaded)
{
    // The name comes first and the switch second, one place earlier than in
    // forceResourceToStayLoaded, which has the type between them.
    if (Game* pGame = CurrentGame())
        pGame->ForceObjectModelToBeLoaded(AIScriptAPIBuildFullResourceName(String(ReadString(pIn[0]))),
                                          ReadBoolean(pIn[1]));
    return 0;
}

QEL_APPLICATION_BINDING(getResourceProperty)
{
    // No property is answered; a texture is still fetched, as callers use
    // this to have one loaded.
    if (ReadResourceType(pIn[1]) == Resource::kTypeTexture)
    {
        // Release gives back the reference that the fetch handed out. Without it, each call would
        // leave one more reference on the texture and it could not be freed.
        if (ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory())
            if (Resource* p = pFactory->GetResource(Resource::kTypeTexture,
                                                    AIScriptAPIBuildFullResourceName(String(ReadString(pIn[0])))))
                p->Release();
    }
    // The answer is nil on every path, whether or not a texture was fetched.
    return WriteNil(pOut[0]);
}

//------------------------------------------------------------------------------
// The game and its pack
//------------------------------------------------------------------------------
QEL_APPLICATION_BINDING(getName)
{
    const Game* pGame = CurrentGame();
    return WriteString(pOut[0], pGame ? pGame->GetName().GetBuffer() : "");
}

QEL_APPLICATION_BINDING(getPackDirectory)
{
    const Game* pGame = CurrentGame();
    if (!pGame) return WriteString(pOut[0], "");
    String s = pGame->GetPackDirectory();
    // Backslashes are turned first so that the trim below has just one separator to look for.
    // "C:\Games\Pack\" becomes "C:/Games/Pack/" and then "C:/Games/Pack".
    s.Replace('\\', '/');
    // Counts down past all trailing slashes, so a script can append "/" and a file name without
    // doubling it. The test for zero stops the loop on an empty string or one made only of
    // slashes, and both answer "".
    uint32 n = s.GetCharCount();
    while (n && s.GetBuffer()[n - 1] == '/') n--;
    return WriteString(pOut[0], s.Left(n).GetBuffer());
}

QEL_APPLICATION_BINDING(getUniqueIdentifier)
{
    const Game* pGame = CurrentGame();
    return WriteString(pOut[0], pGame ? pGame->GetGUID().GetBuffer() : "");
}

QEL_APPLICATION_BINDING(quit)
{
    // The stop is asked for the next frame and not carried out here, because the script that
    // called is still running inside the current game. restart works the same way.
    if (Game* pGame = CurrentGame()) pGame->StopNextFrame();
    return 0;
}

QEL_APPLICATION_BINDING(restart)
{
    if (Game* pGame = CurrentGame()) pGame->RestartNextFrame();
    return 0;
}

QEL_APPLICATION_BINDING(registerNativePlugin)
{
    Game* pGame = CurrentGame();
    // The name is passed as the script gave it, without being built into a full resource name.
    // Without a game nothing is registered and the answer is false.
    return WriteBoolean(pOut[0], pGame && pGame->RegisterNativePlugin(String(ReadString(pIn[0]))));
}

QEL_APPLICATION_BINDING(playOverlayMovie)
{
    // A movie of the pack: opened and played by the game's own overlay path.
    Game* pGame = CurrentGame();
    return WriteBoolean(pOut[0], pGame && pGame->PlayOverlayMovie(
                                              AIScriptAPIBuildFullResourceName(String(ReadString(pIn[0])))));
}

QEL_APPLICATION_BINDING(playOverlayExternalMovie)
{
    Game* pGame = CurrentGame();
    // The string goes on unchanged, unlike in playOverlayMovie, because it does not name a
    // resource of the pack.
    return WriteBoolean(pOut[0], pGame && pGame->PlayOverlayExternalMovie(String(ReadString(pIn[0]))));
}

QEL_APPLICATION_BINDING(stopOverlayMovie)
{
    if (Game* pGame = CurrentGame()) pGame->StopOverlayMovie();
    return 0;
}

QEL_APPLICATION_BINDING(isOverlayMoviePlaying)
{
    const Game* pGame = CurrentGame();
    // Playing is judged by the game's overlay movie name: a name that is not empty counts as
    // playing. Whatever ends a movie has to clear that name, or scripts waiting for the end keep
    // waiting.
    return WriteBoolean(pOut[0], pGame && !pGame->GetOverlayMovieName().IsEmpty());
}

QEL_APPLICATION_BINDING(saveCurrentUserViewportToTexture)
{
    Game* pGame = CurrentGame();
    if (!pGame) return WriteBoolean(pOut[0], false);
    uint16 iWidth, iHeight;
    // The name is argument 0, so width and height start at argument 1. ReadCaptureSize fills both
    // variables, which have no value before it.
    ReadCaptureSize(pIn + 1, iWidth, iHeight);
    return WriteBoolean(pOut[0], pGame->TakeScreenshot(String(ReadString(pIn[0])), true, iWidth, iHeight));
}

QEL_APPLICATION_BINDING(saveCurrentUserScreen)
{
    Game* pGame = CurrentGame();
    if (!pGame) return 0;
    uint16 iWidth, iHeight;
    ReadCaptureSize(pIn + 1, iWidth, iHeight);
    // The same capture call as in saveCurrentUserViewportToTexture, with the flag false in place
    // of true. Its result is dropped, so the script is not told whether the capture worked.
    pGame->TakeScreenshot(String(ReadString(pIn[0])), false, iWidth, iHeight);
    return 0;
}
