//------------------------------------------------------------------------------
// The user package: any user of the game through a user handle.
//
// Index:
//   identity and rendering   getID ... setViewport
//   scene and cameras        getScene ... getMainObject
//   sound listener           get/setLocalSoundSource...
//   environment              the user's environment variables, load, save
//   AI models                getAIModelCount ... setAIVariable
//   events                   sendEvent, postEvent, sendEventImmediate
//   native-only              get/setEnvironmentSystemUserID
//
// Most bindings act on local users only: a remote user then counts as no
// user and gets the binding's default. The bindings keep no state.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIPlayer.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIEventArguments.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

// Turns script calls into operations on a GamePlayer, reading arguments from pIn, where the user
// handle comes first, and writing results to pOut. Each binding returns its number of results: 0
// for a plain setter, 4 for getViewport. A handle is resolved again on every call and a missing
// user is answered with a default, so scripts see no error. Scene, environment and AI model work
// that needs more than a GamePlayer call goes to shared helpers, which are also handed a null
// user. Queued events are staged in the game's MessageManager and then sent or posted, while an
// immediate event calls the handler before the binding returns.
#define QEL_USER_BINDING(function)                                                                          \
    extern "C" int QelX_AIScriptAPI_user_##function([[maybe_unused]] int iArgumentCount,                   \
                                                     [[maybe_unused]] const QelX::AIVariable* pIn,          \
                                                     [[maybe_unused]] QelX::AIVariable* pOut)

namespace
{

// The handle is looked up as kHandleUser, which is what makes the cast to GamePlayer valid.
// Bindings that also serve remote users call this directly, such as getID, getSceneName, the sound
// listener group, sendEvent and postEvent; the others go through ResolveLocalUser.
GamePlayer* ResolveUser(const QelX::AIVariable& v)
{
    return static_cast<GamePlayer*>(ResolveHandle(v, AIStack::kHandleUser));
}

// Null for a remote user.
GamePlayer* ResolveLocalUser(const QelX::AIVariable& v)
{
    GamePlayer* p = ResolveUser(v);
    // The null test must come before IsLocal. An unresolved handle and a remote user both end as
    // null, so callers need one test for the two cases.
    return p && p->IsLocal() ? p : nullptr;
}

// A missing object becomes nil, not a handle to nothing, so a script can test the result directly.
int WriteObject(QelX::AIVariable& o, Object* pObject)
{
    return pObject ? WriteHandle(o, AIStack::kHandleObject, pObject) : WriteNil(o);
}

// The listener's distances are never negative: NaN, like a negative value,
// is stored as 0.
float ReadDistance(const QelX::AIVariable& v)
{
    const float f = ReadNumber(v);
    // The comparison is written this way round because it is false for NaN, which then takes the 0
    // branch; testing f < 0.0f instead would let NaN through. So -2.5 gives 0 and 3.5 stays 3.5.
    return f > 0.0f ? f : 0.0f;
}

// The low 8 bits of an index argument.
uint8 ReadByte(const QelX::AIVariable& v)
{
    // Larger values wrap, they are not clamped: an index of 255 stays 255, 256 becomes 0 and 300
    // becomes 44.
    return (uint8)(ReadIndex(v) & 0xFF);
}

} // namespace

//------------------------------------------------------------------------------
// Identity and rendering
//------------------------------------------------------------------------------
QEL_USER_BINDING(getID)
{
    const GamePlayer* pUser = ResolveUser(pIn[0]);
    // The ID travels as a float, which holds whole numbers exactly only up to 16777216. 0 is also
    // the answer for a handle that names no user.
    return WriteNumber(pOut[0], pUser ? (float)pUser->GetID() : 0.0f);
}

QEL_USER_BINDING(isLocal)
{
    // False covers both a remote user and a handle that does not resolve; this call alone does not
    // tell them apart.
    return WriteBoolean(pOut[0], ResolveLocalUser(pIn[0]) != nullptr);
}

QEL_USER_BINDING(isRenderingEnabled)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteBoolean(pOut[0], pUser && pUser->IsRenderingEnabled());
}

QEL_USER_BINDING(enableRendering)
{
    if (GamePlayer* pUser = ResolveLocalUser(pIn[0])) pUser->SetRenderingEnabled(ReadBoolean(pIn[1]));
    return 0;
}

QEL_USER_BINDING(getRenderPriority)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteNumber(pOut[0], pUser ? (float)pUser->GetRenderPriority() : 0.0f);
}

QEL_USER_BINDING(setRenderPriority)
{
    // The priority goes through ReadByte, so only 0 to 255 can reach the user and 256 arrives as
    // 0. Without a local user nothing changes and the script is not told.
    if (GamePlayer* pUser = ResolveLocalUser(pIn[0])) pUser->SetRenderPriority(ReadByte(pIn[1]));
    return 0;
}

QEL_USER_BINDING(getClearMode)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteNumber(pOut[0], pUser ? (float)pUser->GetClearMode() : 0.0f);
}

QEL_USER_BINDING(setClearMode)
{
    // Cut to 8 bits in the same way as the render priority.
    if (GamePlayer* pUser = ResolveLocalUser(pIn[0])) pUser->SetClearMode(ReadByte(pIn[1]));
    return 0;
}

QEL_USER_BINDING(getViewport)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    // Four neutral numbers are named to match the four results below, so a script that unpacks x,
    // y, width and height gets the same shape either way.
    if (!pUser) return WriteNeutralResults(pOut, Neutral::Number, Neutral::Number, Neutral::Number, Neutral::Number);
    const GFXViewport& v = pUser->GetViewport();
    pOut[0].SetNumberValue(v.fX);
    pOut[1].SetNumberValue(v.fY);
    pOut[2].SetNumberValue(v.fWidth);
    pOut[3].SetNumberValue(v.fHeight);
    return 4;
}

QEL_USER_BINDING(setViewport)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    const float fWidth = ReadNumber(pIn[3]), fHeight = ReadNumber(pIn[4]);
    // The negated tests also refuse NaN, which a plain fWidth < 0.0f would accept. A size of 0 is
    // allowed. Only the sizes are tested: x and y are passed on as read and may be negative.
    if (!pUser || !(fWidth >= 0.0f) || !(fHeight >= 0.0f)) return WriteBoolean(pOut[0], false);
    GFXViewport v;
    v.fX = ReadNumber(pIn[1]);
    v.fY = ReadNumber(pIn[2]);
    v.fWidth = fWidth;
    v.fHeight = fHeight;
    pUser->SetViewport(&v);
    return WriteBoolean(pOut[0], true);
}

//------------------------------------------------------------------------------
// Scene and cameras
//------------------------------------------------------------------------------
QEL_USER_BINDING(getScene)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    // A scene ID of 0 means the user has no scene, so GetScene is called only when the ID is set.
    Scene* pScene = pUser && pUser->GetSceneID() ? pUser->GetScene() : nullptr;
    return pScene ? WriteHandle(pOut[0], AIStack::kHandleScene, pScene) : WriteNil(pOut[0]);
}

QEL_USER_BINDING(getSceneName)
{
    // A remote user's scene is known by its key alone.
    const GamePlayer* pUser = ResolveUser(pIn[0]);
    const Game* pGame = pUser ? pUser->GetGame() : nullptr;
    const uint32 iKey = pUser ? pUser->GetSceneID() : 0;
    // Key 0 stands for no scene, so it must not enter the search as if it were a key to match.
    if (!pGame || !iKey) return WriteString(pOut[0], "");
    // The key cannot be turned back into a name, so the key of each referenced scene's name is
    // computed and compared with the user's. A name is therefore found only while this game
    // references that scene; otherwise the script gets an empty string.
    for (uint32 i = 0; i < pGame->GetReferencedSceneCount(); i++)
    {
        const Scene* pScene = pGame->GetReferencedSceneAt(i).pScene;
        if (pScene && Game::ComputeSceneKey(pScene->GetName()) == iKey)
            return WriteString(pOut[0], pScene->GetName().GetBuffer());
    }
    return WriteString(pOut[0], "");
}

QEL_USER_BINDING(setScene)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    const char* pTerrainURL = nullptr;
    // The count includes the user handle and the scene name, so 3 means a terrain URL was passed.
    // The pointer stays null when it was left out and becomes an empty string when it was passed
    // but gives no text; ChangeUserScene can thus tell the two cases apart.
    if (iArgumentCount == 3)
    {
        pTerrainURL = ReadString(pIn[2]);
        if (!pTerrainURL) pTerrainURL = "";
    }
    return WriteBoolean(pOut[0], ChangeUserScene(pUser, ReadString(pIn[1]), pTerrainURL,
                                                 "Changing user %d scene to : '%s'"));
}

QEL_USER_BINDING(startScenePreloading)
{
    // The optional arguments are passed as pointers into pIn, null when left out, so the helper
    // can tell an omitted argument from one passed as nil. HasArgument is given the count needed,
    // one more than the index: 3 for pIn[2], 4 for pIn[3].
    return WriteBoolean(pOut[0], StartUserScenePreloading(ResolveLocalUser(pIn[0]), ReadString(pIn[1]),
                                                          HasArgument(iArgumentCount, 3) ? &pIn[2] : nullptr,
                                                          HasArgument(iArgumentCount, 4) ? &pIn[3] : nullptr,
                                                          "Preloading scene: '%s'"));
}

QEL_USER_BINDING(getScenePreloadingStatus)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    // No user gives -1 here, unlike getRenderPriority or getClearMode, which give 0.
    return WriteNumber(pOut[0], pUser ? pUser->GetScenePreloadingStatus() : -1.0f);
}

QEL_USER_BINDING(getActiveCamera)
{
    return WriteActiveCamera(pOut[0], ResolveLocalUser(pIn[0]));
}

QEL_USER_BINDING(setActiveCamera)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    Object* pCamera = ResolveObjectWithPart(pIn[1], Object::kTypeCamera);
    // Without a camera object the call returns before SetActiveCamera, so the current camera
    // stays. A script cannot clear the active camera by passing nil.
    if (!pUser || !pCamera) return WriteBoolean(pOut[0], false);
    pUser->SetActiveCamera(pCamera);
    return WriteBoolean(pOut[0], true);
}

QEL_USER_BINDING(getMainCamera)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteObject(pOut[0], pUser ? pUser->GetMainCamera() : nullptr);
}

QEL_USER_BINDING(getMainObject)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteObject(pOut[0], pUser ? pUser->GetMainObject() : nullptr);
}

//------------------------------------------------------------------------------
// Sound listener
//------------------------------------------------------------------------------
QEL_USER_BINDING(getLocalSoundSourceObject)
{
    const GamePlayer* pUser = ResolveUser(pIn[0]);
    return WriteObject(pOut[0], pUser ? pUser->GetSoundSourceObject() : nullptr);
}

QEL_USER_BINDING(setLocalSoundSourceObject)
{
    // Unlike setActiveCamera, an argument that resolves to no object is not refused: the null goes
    // on to the user as the new sound source.
    if (GamePlayer* pUser = ResolveUser(pIn[0])) pUser->SetSoundSourceObject(ResolveObject(pIn[1]));
    return 0;
}

QEL_USER_BINDING(getLocalSoundSourceReferenceDistance)
{
    const GamePlayer* pUser = ResolveUser(pIn[0]);
    return WriteNumber(pOut[0], pUser ? pUser->GetSoundSourceReferenceDistance() : 0.0f);
}

QEL_USER_BINDING(setLocalSoundSourceReferenceDistance)
{
    if (GamePlayer* pUser = ResolveUser(pIn[0])) pUser->SetSoundSourceReferenceDistance(ReadDistance(pIn[1]));
    return 0;
}

QEL_USER_BINDING(getLocalSoundSourceRolloffFactor)
{
    const GamePlayer* pUser = ResolveUser(pIn[0]);
    return WriteNumber(pOut[0], pUser ? pUser->GetSoundSourceRolloffFactor() : 0.0f);
}

QEL_USER_BINDING(setLocalSoundSourceRolloffFactor)
{
    // The rolloff factor shares the rule of the distances: negative values and NaN become 0.
    if (GamePlayer* pUser = ResolveUser(pIn[0])) pUser->SetSoundSourceRolloffFactor(ReadDistance(pIn[1]));
    return 0;
}

//------------------------------------------------------------------------------
// Environment
//------------------------------------------------------------------------------
QEL_USER_BINDING(getEnvironmentName)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    // An empty string can mean an empty name or no local user.
    return WriteString(pOut[0], pUser ? pUser->GetEnvironmentName().GetBuffer() : "");
}

QEL_USER_BINDING(getEnvironmentTitle)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteString(pOut[0], pUser ? pUser->GetEnvironmentTitle().GetBuffer() : "");
}

QEL_USER_BINDING(getEnvironmentDescription)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteString(pOut[0], pUser ? pUser->GetEnvironmentDescription().GetBuffer() : "");
}

QEL_USER_BINDING(setEnvironmentName)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    if (pUser) pUser->SetEnvironmentName(String(ReadString(pIn[1])));
    // True says that there was a local user to receive the name, not that the name differed or was
    // accepted. The title and description setters answer in the same way.
    return WriteBoolean(pOut[0], pUser != nullptr);
}

QEL_USER_BINDING(setEnvironmentTitle)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    if (pUser) pUser->SetEnvironmentTitle(String(ReadString(pIn[1])));
    return WriteBoolean(pOut[0], pUser != nullptr);
}

QEL_USER_BINDING(setEnvironmentDescription)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    if (pUser) pUser->SetEnvironmentDescription(String(ReadString(pIn[1])));
    return WriteBoolean(pOut[0], pUser != nullptr);
}

QEL_USER_BINDING(getEnvironmentVariableCount)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteNumber(pOut[0], pUser ? (float)pUser->GetEnvironmentVariables().GetCount() : 0.0f);
}

QEL_USER_BINDING(getEnvironmentVariableNameAt)
{
    return WriteEnvironmentVariableNameAt(pOut[0], ResolveLocalUser(pIn[0]), ReadIndex(pIn[1]));
}

QEL_USER_BINDING(getEnvironmentVariable)
{
    return WriteEnvironmentVariable(pOut[0], ResolveLocalUser(pIn[0]), ReadString(pIn[1]));
}

QEL_USER_BINDING(setEnvironmentVariable)
{
    // The value is handed over as the raw script variable, so its type reaches the helper, which
    // needs it to refuse unsupported types with the given message.
    return WriteBoolean(pOut[0], SetEnvironmentVariable(ResolveLocalUser(pIn[0]), ReadString(pIn[1]), pIn[2],
                                                        "user.setEnvironmentVariable : invalid variable type."));
}

QEL_USER_BINDING(getEnvironmentVariableStatus)
{
    return WriteEnvironmentVariableStatus(pOut[0], ResolveLocalUser(pIn[0]), ReadString(pIn[1]));
}

QEL_USER_BINDING(unsetEnvironmentVariable)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    UnsetEnvironmentVariables(pUser, ReadString(pIn[1]));
    // The result depends only on the user: it is true even if no variable matched the name. The
    // helper is called with a null user as well.
    return WriteBoolean(pOut[0], pUser != nullptr);
}

QEL_USER_BINDING(clearEnvironment)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    if (pUser) pUser->RemoveAllEnvironmentVariables();
    return WriteBoolean(pOut[0], pUser != nullptr);
}

QEL_USER_BINDING(loadEnvironment)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    // LoadEnvironment is reached only with a local user, so false means either no such user or a
    // false answer from the call itself. The save and single variable bindings below combine the
    // two in the same way.
    return WriteBoolean(pOut[0], pUser && pUser->LoadEnvironment(String(ReadString(pIn[1]))));
}

QEL_USER_BINDING(saveEnvironment)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteBoolean(pOut[0], pUser && pUser->SaveEnvironment());
}

QEL_USER_BINDING(loadEnvironmentVariable)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteBoolean(pOut[0], pUser && pUser->LoadEnvironmentVariable(String(ReadString(pIn[1]))));
}

QEL_USER_BINDING(saveEnvironmentVariable)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteBoolean(pOut[0], pUser && pUser->SaveEnvironmentVariable(String(ReadString(pIn[1]))));
}

QEL_USER_BINDING(getEnvironmentStatus)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    // The default is 1 here but 0 in the load and save result getters below. Keep them apart, as
    // scripts may compare these numbers.
    return WriteNumber(pOut[0], pUser ? (float)pUser->GetEnvironmentStatus() : 1.0f);
}

QEL_USER_BINDING(getEnvironmentLoadResult)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteNumber(pOut[0], pUser ? (float)pUser->GetEnvironmentLoadResult() : 0.0f);
}

QEL_USER_BINDING(getEnvironmentSaveResult)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    return WriteNumber(pOut[0], pUser ? (float)pUser->GetEnvironmentSaveResult() : 0.0f);
}

//------------------------------------------------------------------------------
// AI models
//------------------------------------------------------------------------------
QEL_USER_BINDING(getAIModelCount)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    // A user may have no AI controller, which counts as having no models.
    const AIController* pController = pUser ? pUser->GetAIController() : nullptr;
    return WriteNumber(pOut[0], pController ? (float)pController->GetAIInstanceCount() : 0.0f);
}

QEL_USER_BINDING(getAIModelNameAt)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    const AIController* pController = pUser ? pUser->GetAIController() : nullptr;
    const uint32 i = ReadIndex(pIn[1]);
    // The range test must stand before GetAIInstanceAt. With 3 instances, indices 0 to 2 are
    // looked up and 3 gives an empty name.
    const AIModel* pModel =
        pController && i < pController->GetAIInstanceCount() ? pController->GetAIInstanceAt(i)->GetModel() : nullptr;
    return WriteString(pOut[0], pModel ? pModel->GetName().GetBuffer() : "");
}

QEL_USER_BINDING(hasAIModel)
{
    return WriteBoolean(pOut[0], FindUserAIInstance(ResolveLocalUser(pIn[0]), ReadString(pIn[1])) != nullptr);
}

QEL_USER_BINDING(addAIModel)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    AIController* pController = pUser ? pUser->GetAIController() : nullptr;
    if (!pController) return WriteBoolean(pOut[0], false);
    // The script's name is first expanded to a full resource name. A null model ends the call with
    // false before the controller is touched.
    AIModel* pModel = static_cast<AIModel*>(
        GetResourceOfType(Resource::kTypeAIModel, AIScriptAPIBuildFullResourceName(String(ReadString(pIn[1])))));
    if (!pModel) return WriteBoolean(pOut[0], false);
    pController->AddAIInstance(pModel);
    // Gives back the reference that came with GetResourceOfType. It must follow AddAIInstance:
    // released earlier, the model could be freed before the controller has received it.
    pModel->Release();
    return WriteBoolean(pOut[0], true);
}

QEL_USER_BINDING(removeAIModel)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    AIController* pController = pUser ? pUser->GetAIController() : nullptr;
    if (!pController) return 0;
    const char* pName = ReadString(pIn[1]);
    const String sName(pName);
    // Only the first instance whose model has this name is considered. The loop ends at that
    // match, so the shift of later indices after a removal does not matter here.
    for (uint32 i = 0; i < pController->GetAIInstanceCount(); i++)
    {
        AIInstance* pInstance = pController->GetAIInstanceAt(i);
        const AIModel* pModel = pInstance ? pInstance->GetModel() : nullptr;
        if (!pModel || pModel->GetName() != sName) continue;
        // An instance with a handler or state under way anywhere on the
        // call stack stays: the calls above it still run its code.
        if (!AIInstance::IsOnRunningStack(pInstance)) pController->RemoveAIInstanceAt(i);
        // The search ends here whether the instance was removed or kept, and the script gets no
        // result. It can ask hasAIModel to learn which happened.
        return 0;
    }
    return 0;
}

QEL_USER_BINDING(getAIState)
{
    return WriteAIState(pOut[0], ResolveLocalUser(pIn[0]), ReadString(pIn[1]));
}

QEL_USER_BINDING(hasAIEventHandler)
{
    const AIInstance* pInstance = FindUserAIInstance(ResolveLocalUser(pIn[0]), ReadString(pIn[1]));
    AIModel* pModel = pInstance ? pInstance->GetModel() : nullptr;
    // Handlers belong to the model, the instance only leads to it. A missing user, instance, model
    // or handler each gives false.
    return WriteBoolean(pOut[0], pModel && pModel->GetHandler(String(ReadString(pIn[2]))) != nullptr);
}

QEL_USER_BINDING(getAIVariable)
{
    return WriteAIVariable(pOut[0], ResolveLocalUser(pIn[0]), ReadString(pIn[1]), ReadString(pIn[2]));
}

QEL_USER_BINDING(setAIVariable)
{
    // pIn[3] is passed unconverted, so the helper sees the type the script gave.
    return WriteBoolean(pOut[0],
                        SetAIVariable(ResolveLocalUser(pIn[0]), ReadString(pIn[1]), ReadString(pIn[2]), pIn[3]));
}

//------------------------------------------------------------------------------
// Events
//------------------------------------------------------------------------------
namespace
{

// Shared by sendEvent and postEvent, which both stage through StageEvent.
const AIEventArguments::Rules kQueuedEventRules = {
    "Unsupported handle argument type : only use object handles",
    "Unsupported argument : please contact support (because it should be)", false, false, "user.sendEvent"};

// Used twice by sendEventImmediate: for converting the arguments, and for the sender name passed
// to CallHandler.
const AIEventArguments::Rules kImmediateEventRules = {
    "user.sendEventImmediate ( ) : Unsupported handle argument type : only use object handles",
    "user.sendEventImmediate ( ) : Unsupported argument : please contact support (because it should be)", true,
    false, "user.sendEventImmediate"};

// Stages the handler's name and the event arguments from pArguments on;
// false without a game or message manager.
MessageManager* StageEvent(const char* pHandler, const QelX::AIVariable* pArguments, int iCount)
{
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr;
    // Leaves before anything is pushed, so a failed call stages nothing.
    if (!pMessages) return nullptr;
    // The handler's name goes in first and the event arguments follow; keep this order, because
    // the name is pushed as an ordinary message argument. Staging sends nothing by itself: a
    // caller that gets the manager back must go on to SendAIMessage or PostAIMessage.
    pMessages->PushMessageArgument(pHandler ? pHandler : "");
    // The test on the signed count must come before the cast. A sendEvent call with only 2
    // arguments gives 2 - 3 = -1, which would become 4294967295 as a uint32.
    if (iCount > 0) AIEventArguments::Push(*pMessages, pArguments, (uint32)iCount, kQueuedEventRules);
    return pMessages;
}

} // namespace

QEL_USER_BINDING(sendEvent)
{
    const GamePlayer* pUser = ResolveUser(pIn[0]);
    if (!pUser) return 0;
    // The layout is user, model name, handler name, then event arguments from pIn[3]; a call with
    // 5 arguments carries 2 of them. The user is tested before staging, so no arguments are left
    // behind for a user that does not exist.
    if (MessageManager* pMessages = StageEvent(ReadString(pIn[2]), pIn + 3, iArgumentCount - 3))
        pMessages->SendAIMessage(pUser, ReadString(pIn[1]), MessageManager::kAIMessageTypeUserEvent);
    return 0;
}

QEL_USER_BINDING(postEvent)
{
    const GamePlayer* pUser = ResolveUser(pIn[0]);
    if (!pUser) return 0;
    const float fDelay = ReadNumber(pIn[1]);
    // The delay at pIn[1] moves every later argument one place along compared with sendEvent: the
    // model is at pIn[2], the handler at pIn[3] and the event arguments start at pIn[4]. With 6
    // arguments, 2 belong to the event.
    if (MessageManager* pMessages = StageEvent(ReadString(pIn[3]), pIn + 4, iArgumentCount - 4))
        pMessages->PostAIMessage(pUser, ReadString(pIn[2]), MessageManager::kAIMessageTypeUserEvent, fDelay);
    return 0;
}

QEL_USER_BINDING(sendEventImmediate)
{
    // The handler is called in this process and not through the MessageManager, so the user must
    // be local, while sendEvent and postEvent also take remote users.
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    if (!pUser) return 0;
    // The values live in this call's frame: the handler may send an
    // immediate event in turn.
    AIEventArguments oArguments;
    // A count of 3 or less gives 0 event arguments, which keeps the unsigned subtraction from
    // wrapping. The conversion must come before CallHandler, which works on the converted values.
    oArguments.Convert(pIn + 3, iArgumentCount > 3 ? (uint32)(iArgumentCount - 3) : 0, kImmediateEventRules);
    const char* pHandler = ReadString(pIn[2]);
    // The model is looked up by name only now, and a user without it yields a null instance that
    // is passed on to CallHandler.
    oArguments.CallHandler(FindUserAIInstance(pUser, ReadString(pIn[1])), ConstString(pHandler ? pHandler : ""),
                           kImmediateEventRules.pSenderName);
    return 0;
}

//------------------------------------------------------------------------------
// Native-only: the system user ID word, passed as the bits of a number
//------------------------------------------------------------------------------
extern "C" int QelX_AIStack_Callback_user_getEnvironmentSystemUserID(int, const QelX::AIVariable* pIn,
                                                                     QelX::AIVariable* pOut)
{
    const GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    const uint32 iWord = pUser ? pUser->GetEnvironmentSystemUserID() : 0;
    float f;
    // The bits are copied, not the value: word 1065353216 reads as 1.0, and word 0 as 0.0. A
    // numeric cast would round large words, turning 16777217 into 16777216. Native callers must
    // copy the bits back in the same way.
    memcpy(&f, &iWord, sizeof(f));
    return WriteNumber(pOut[0], f);
}

extern "C" int QelX_AIStack_Callback_user_setEnvironmentSystemUserID(int, const QelX::AIVariable* pIn,
                                                                     QelX::AIVariable*)
{
    GamePlayer* pUser = ResolveLocalUser(pIn[0]);
    if (!pUser) return 0;
    // A number is taken straight from fNumber so that its bits arrive unchanged; ReadNumber serves
    // the other types. Some words are NaN patterns, such as 0xFFFFFFFF, so the float must not be
    // range checked or compared on the way.
    const float f = pIn[1].iType == QelX::AIVariable::kTypeNumber ? pIn[1].fNumber : ReadNumber(pIn[1]);
    uint32 iWord;
    // The reverse of the copy in the getter: 1.0 gives back 1065353216, where a cast would give 1.
    memcpy(&iWord, &f, sizeof(iWord));
    pUser->SetEnvironmentSystemUserID(iWord);
    return 0;
}
