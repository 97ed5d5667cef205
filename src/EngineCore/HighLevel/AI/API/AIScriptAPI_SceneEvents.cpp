//------------------------------------------------------------------------------
// The scene package: the users whose current scene it is, and one event sent
// to many receivers at once (every AI of every object, or every user). The
// senders only queue messages; the handlers run when the message manager
// flushes, later in the same frame.
//
// A handler takes at most the AI stack's argument count: arguments beyond it
// would make every delivery refuse the call, so they are dropped at the send
// with one warning.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
// Where the event arguments start: after the scene, model and handler.
const int kFirstEventArgument = 3;

// One send: its inputs, staged again for each receiver.
struct EventSend
{
    int iArgumentCount;
    const ScriptValue* pIn;
    const char* pHandler;
    bool bWarnedLimit;

    // Stages the handler name and the event arguments for the next message.
    void Stage(MessageManager& oMessages)
    {
        oMessages.PushMessageArgument(pHandler);
        uint32 iStaged = 0;
        for (int i = kFirstEventArgument; i < iArgumentCount; i++)
        {
            if (iStaged == AIInstance::kMaxNativeArgumentCount)
            {
                if (!bWarnedLimit)
                    Log::WarningF(Log::kCategoryScripting,
                                  "Too many event arguments (%d, max %u): the extra ones are dropped",
                                  iArgumentCount - kFirstEventArgument, (unsigned)AIInstance::kMaxNativeArgumentCount);
                bWarnedLimit = true;
                return;
            }
            iStaged += StageArgument(oMessages, i) ? 1 : 0;
        }
    }

    bool StageArgument(MessageManager& oMessages, int i) const
    {
        const ScriptValue& v = pIn[i];
        switch (__AI_API_ARGUMENT_GET_TYPE_QelX(pIn, i + 1))
        {
        case kAIArgumentNil:
            return oMessages.PushMessageArgument((const Object*)nullptr);
        case kAIArgumentBoolean:
            return oMessages.PushMessageArgument(ReadBoolean(v));
        case kAIArgumentNumber:
            return oMessages.PushMessageArgument(v.fNumber);
        case kAIArgumentString:
            return oMessages.PushMessageArgument(ReadString(v) ? ReadString(v) : "");
        case kAIArgumentHandle:
        {
            const AIStack* pStack = GetStack();
            const AIStack::Handle oHandle = pStack ? pStack->GetTemporaryHandle(v.iHandle) : AIStack::Handle();
            if (!oHandle.pPointer) return oMessages.PushMessageArgument((const Object*)nullptr);
            if (oHandle.iKind == AIStack::kHandleObject)
                return oMessages.PushMessageArgument(static_cast<const Object*>(oHandle.pPointer));
            Log::Warning(Log::kCategoryScripting, "Unsupported handle argument type : only use object handles");
            return false;
        }
        default:
            Log::Warning(Log::kCategoryScripting, "Unsupported argument : please contact support (because it should be)");
            return false;
        }
    }
};
} // namespace

extern "C" {

int QelX_AIScriptAPI_scene_getUserCount(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetPlayerCount() : 0.0f);
}

int QelX_AIScriptAPI_scene_getUserAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    const Game* pGame = CurrentGame();
    // A user that has left the game may still be listed by the scene.
    GamePlayer* pUser = p && pGame && i < p->GetPlayerCount() ? pGame->GetPlayer(p->GetPlayerAt(i)) : nullptr;
    return pUser ? WriteHandle(pOut[0], AIStack::kHandleUser, pUser) : WriteNil(pOut[0]);
}

int QelX_AIScriptAPI_scene_sendEventToAllUsers(int iArgumentCount, const ScriptValue* pIn, ScriptValue*)
{
    const Scene* pScene = ResolveScene(pIn[0]);
    const Game* pGame = CurrentGame();
    MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr;
    if (!pScene || !pMessages) return 0;
    const char* pModel = ReadString(pIn[1]);
    if (!pModel) pModel = "";
    EventSend oSend{iArgumentCount, pIn, ReadString(pIn[2]), false};
    if (!oSend.pHandler) oSend.pHandler = "";
    // The scene's own message, for the peers of a networked game.
    oSend.Stage(*pMessages);
    pMessages->SendAIMessage(pScene, pModel, MessageManager::kAIMessageTypeSceneEvent);
    for (uint32 i = 0; i < pGame->GetPlayerCount(); i++)
    {
        const GamePlayer* pUser = pGame->GetPlayerAt(i);
        if (!pUser || !pScene->HasPlayer(pUser->GetID())) continue;
        oSend.Stage(*pMessages);
        pMessages->SendAIMessage(pUser, pModel, MessageManager::kAIMessageTypeUserEvent);
    }
    return 0;
}

int QelX_AIScriptAPI_scene_sendEventToAllObjects(int iArgumentCount, const ScriptValue* pIn, ScriptValue*)
{
    const Scene* pScene = ResolveScene(pIn[0]);
    const Game* pGame = CurrentGame();
    MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr;
    if (!pScene || !pMessages) return 0;
    const char* pModel = ReadString(pIn[1]);
    if (!pModel) pModel = "";
    EventSend oSend{iArgumentCount, pIn, ReadString(pIn[2]), false};
    if (!oSend.pHandler) oSend.pHandler = "";
    const bool bAnyModel = strcmp(pModel, "*") == 0;
    const String sHandler(oSend.pHandler);
    SceneObjectIterator it(pScene);
    for (Object* pObject = it.GetFirstObjectIn(pScene->GetFastAccessTable(Scene::kKindAIController), Object::kTypeAll);
         pObject; pObject = it.GetNextObject())
    {
        const AIController* pController = pObject->GetAIController();
        for (uint32 i = 0, n = pController ? pController->GetAIInstanceCount() : 0; i < n; i++)
        {
            AIModel* pAI = pController->GetAIInstanceAt(i)->GetModel();
            if (!pAI) continue;
            const String& sName = pAI->GetShortName();
            if (bAnyModel ? !pAI->GetHandler(sHandler) : strcmp(sName.GetBuffer(), pModel) != 0) continue;
            oSend.Stage(*pMessages);
            pMessages->SendAIMessage(pObject, sName.GetBuffer(), MessageManager::kAIMessageTypeObjectEvent);
        }
    }
    return 0;
}

} // extern "C"
