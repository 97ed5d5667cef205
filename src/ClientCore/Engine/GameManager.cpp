//------------------------------------------------------------------------------
// Game manager: lifecycle, host requests (AI events, event hooks, HUD action
// calls, script commands), the frame that delivers them, and remote players.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/GameManager.h"

#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"
#include "ClientCore/Network/QBIN/QBINRequest.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Torvane
{
namespace ClientCore
{

using namespace EngineCore;

namespace
{

// Connects the running game with its host and with the network session. Host requests are queued
// by AddAIMetaMessage, CallHUDAction and AddLuaCommand, and RunOneFrame delivers them, so nothing
// reaches the game at the moment of the call. AI events the game flushes come back through
// GameAIMetaMessageFlush, which sends them to the session or, if they stay local, to an installed
// event hook. InitGame must have set a game before frames do any work. The destructor takes the
// callbacks back, because the game holds a pointer to this object.
const char* const kLuaCallFormat = "Lua call : %s ";

// Pushes a text as a boolean, else a number, else a string.
void PushInferred(HUDAction* pAction, const String& sText)
{
    bool b;
    float f;
    // Booleans are tested before numbers, so a text that reads as both is pushed as a boolean.
    if (sText.IsBoolean(&b))
        pAction->PushCallArgumentBoolean(b);
    else if (sText.IsFloat(&f))
        pAction->PushCallArgumentNumber(f);
    else
        pAction->PushCallArgumentString(sText.GetBuffer());
}

// Installing, removing and calling a hook all build their key here, so a change to its form
// reaches all three. Null parts count as empty.
String EventKey(const char* pModel, const char* pHandler)
{
    String s(pModel ? pModel : "");
    s += pHandler ? pHandler : "";
    return s;
}

} // namespace

//------------------------------------------------------------------------------
// Lifecycle
//------------------------------------------------------------------------------
GameManager::GameManager()
    : pNetworkManager(nullptr), pGame(nullptr), iGameID(0), iNextUserID(kFirstUserID), iEnvironmentMethod(0),
      bSavesFolderCreated(false), iMetaMessageToggle(0)
{
}

GameManager::~GameManager()
{
    if (pGame)
    {
        // Both calls need pGame, so they come before it is cleared. The callbacks must go because
        // they carry this object as their owner.
        RemoveRemotePlayers();
        InstallGameCallbacks(false);
    }
    pGame = nullptr;
    aLuaCommands.RemoveAll();
    aHUDCalls.RemoveAll();
    oEventHooks.RemoveAll();
    oEventHookUserData.RemoveAll();
    oLoadedTable.RemoveAll();
    // The network manager outlives this one only when its owner frees this
    // one first; it must not call into a freed game manager.
    if (pNetworkManager && pNetworkManager->GetGameManager() == this) pNetworkManager->SetGameManager(nullptr);
    pNetworkManager = nullptr;
}

bool GameManager::Init(NetworkManager* p)
{
    // Kept as a plain pointer; the destructor detaches from the network manager but does not free
    // it.
    pNetworkManager = p;
    return true;
}

void GameManager::SetGame(Game* p)
{
    pGame = p;
    if (!p)
    {
        iGameID = 0;
        return;
    }
    // A game without an ID of its own gets one computed from its name, so the same name gives the
    // same ID on each run.
    iGameID = p->GetGameID() ? p->GetGameID() : (Crc32::Compute(p->GetName().GetBuffer()) ^ kGameIDMask);
}

// InitGame installs and the destructor removes. Removal clears the owner along with the function,
// so the game keeps no pointer to this object in these slots.
void GameManager::InstallGameCallbacks(bool bInstall)
{
    if (!pGame) return;
    void* pOwner = bInstall ? this : nullptr;
    pGame->SetPlayerEnvironmentSaveCallback(bInstall ? GamePlayerEnvironmentSave : nullptr, pOwner);
    pGame->SetPlayerEnvironmentLoadCallback(bInstall ? GamePlayerEnvironmentLoad : nullptr, pOwner);
    pGame->SetPlayerEnvironmentVariableSaveCallback(bInstall ? GamePlayerEnvironmentSaveVariable : nullptr,
                                                    pOwner);
    pGame->SetPlayerEnvironmentVariableLoadCallback(bInstall ? GamePlayerEnvironmentLoadVariable : nullptr,
                                                    pOwner);
    pGame->SetPlayerFileSaveCallback(bInstall ? GamePlayerFileSave : nullptr, pOwner);
    pGame->SetPlayerSceneChangedCallback(bInstall ? GamePlayerSceneChanged : nullptr, pOwner);
    if (MessageManager* pMessages = pGame->GetMessageManager())
        pMessages->SetAIMessageFlushCallback(bInstall ? GameAIMetaMessageFlush : nullptr, pOwner);
}

bool GameManager::InitGame(Game* p, const String& sPackAddress)
{
    SetGame(p);
    // A null game is a valid call: it detaches the manager and drops requests that were queued for
    // the previous game.
    if (pGame)
    {
        sGameIDText.Format("%.8x", iGameID);
        sPackKey = SystemInfo::ComputeKeyFileName(sPackAddress);
        // Read once here, so the kernel's work path has to be set before this call, as
        // ClientEngine::RegisterGame does.
        sSavesFolder = Kernel::GetInstance()->GetWorkPath();
        sSavesFolder += "Saves";
        sCurrentSavesFolder = sSavesFolder;
        bSavesFolderCreated = false;
        // Installed before the game runs, so the environment, file and scene callbacks are there
        // for its first calls.
        InstallGameCallbacks(true);
        // Stopping first makes a game that was already running start afresh.
        pGame->Stop();
        pGame->Run();
    }
    else
    {
        aLuaCommands.RemoveAll();
        aHUDCalls.RemoveAll();
    }
    // Done with or without a game.
    if (QBINConnectionManager* pQBIN = pNetworkManager ? pNetworkManager->GetQBINConnectionManager() : nullptr)
        pQBIN->CreateLocalRequest();
    return true;
}

void GameManager::RemoveRemotePlayers()
{
    if (!pGame) return;
    // RemoveGamePlayerAt takes a remote player out of the list, so the index
    // steps back after each.
    for (int64 i = 0; i < (int64)pGame->GetPlayerCount(); i++)
    {
        GamePlayer* pPlayer = pGame->GetPlayerAt((uint32)i);
        if (pPlayer && !pPlayer->IsLocal())
        {
            RemoveGamePlayerAt((uint32)i);
            i--;
        }
    }
}

void GameManager::Reset(bool bReport)
{
    // Players are removed first, then the network is reset and the packs are unmounted. The game
    // pointer and the local players stay.
    RemoveRemotePlayers();
    if (pNetworkManager) pNetworkManager->Reset(bReport);
    iEnvironmentMethod = 0;
    if (FileManager* pFiles = Kernel::GetInstance()->GetFileManager()) pFiles->RemoveAllPakFile(true);
}

void GameManager::RunOneFrame()
{
    // The steps below use pGame without testing it themselves, so this check stands for them.
    if (!pGame) return;
    // A player environment that came with the network environment, or as
    // the reply of an environment request.
    if (!IsEmpty())
    {
        // The received document is held by this object itself, which is why RootElement and Empty
        // are called without a target.
        const XMLNode* pRoot = RootElement();
        if (const XMLNode* pEnvironment = pRoot ? pRoot->FirstChildElement("VE") : nullptr)
            MessageBuilder::GamePlayerEnvironmentLoad(pEnvironment, pGame);
        // Emptied even when it has no "VE" element, so that one document is looked at in one frame
        // only.
        Empty();
    }
    AnnounceLocalPlayers();
    // AI events go out before script commands, and script commands before HUD calls, whatever
    // order the host queued them in across the three.
    ProcessExternalAIMessage();
    ProcessLuaCommand();
    ProcessHUDCall();
    ProcessAudioStream();
}

QBINConnectionManager* GameManager::SessionClient() const
{
    return pNetworkManager ? pNetworkManager->GetQBINConnectionManager() : nullptr;
}

bool GameManager::InJoinedSession() const
{
    Kernel* pKernel = pNetworkManager ? pNetworkManager->GetKernel() : nullptr;
    const Kernel::NetworkInfos* r = pKernel ? pKernel->GetNetworkInfos() : nullptr;
    // Status 2 is the one value taken as joined; without network information the answer is false.
    return r && r->iCurrentSessionStatus == 2;
}

void GameManager::AnnounceLocalPlayers()
{
    // Local players beside the default one join the session as users of
    // their own, through the session's main request.
    QBINConnectionManager* pQBIN = SessionClient();
    QBINRequest* pMain = pQBIN ? pQBIN->GetLocalBufferRequest() : nullptr;
    // This runs every frame and does nothing until the session is joined and the main request's
    // client state is above 1.
    if (!pMain || !InJoinedSession() || pMain->GetClientState() <= 1) return;
    const uint32 iDefault = pGame->GetDefaultPlayerID();
    for (uint32 i = 0; i < pGame->GetPlayerCount(); i++)
    {
        const GamePlayer* pPlayer = pGame->GetPlayerAt(i);
        if (!pPlayer || !pPlayer->IsLocal() || pPlayer->GetID() == iDefault) continue;
        // Keeps the announcement to one per player. The assignment below happens before the
        // message is sent, so the next frame finds it and skips the player.
        if (pQBIN->HasAssignedBuffer(pPlayer->GetID())) continue;
        pQBIN->AssignBufferRequest(pMain, pPlayer->GetID());
        pMain->SendSystemMessage(MessageBuilder::kServerCreateUser, pPlayer->GetID(), 0, false);
    }
}

//------------------------------------------------------------------------------
// AI events
//------------------------------------------------------------------------------
bool GameManager::AddAIMetaMessage(uint32 iUserID, const char* pModel, const char* pHandler,
                                   uint32 iArgumentCount, const QelX::AIVariable* pArguments)
{
    // Checks and packs one event, then appends it to the queue being filled. False means that
    // nothing was queued, whatever the reason.
    if (!pModel || !pModel[0] || !pHandler || !pHandler[0]) return false;
    // The handler name travels as the first argument, so the caller can use one fewer than
    // kMaxArgumentCount.
    if (iArgumentCount + 1 > MessageManager::kMaxArgumentCount || (iArgumentCount && !pArguments))
        return false;

    // The arguments are packed in a scratch buffer first, because the record begins with its
    // length and that must be known before writing.
    oMetaMessageArguments.Empty(false);
    bool bOk = oMetaMessageArguments.Write_uint8(CommandBuffer::kTagString) &&
               oMetaMessageArguments.Write_string(pHandler);
    for (uint32 i = 0; bOk && i < iArgumentCount; i++)
    {
        const QelX::AIVariable& v = pArguments[i];
        switch (v.iType)
        {
        case QelX::AIVariable::kTypeNumber:
            bOk = oMetaMessageArguments.Write_uint8(CommandBuffer::kTagFloat) &&
                  oMetaMessageArguments.Write_float(v.fNumber);
            break;
        case QelX::AIVariable::kTypeString:
            // A null string is sent as an empty one.
            bOk = oMetaMessageArguments.Write_uint8(CommandBuffer::kTagString) &&
                  oMetaMessageArguments.Write_string(v.pString ? v.pString : "");
            break;
        case QelX::AIVariable::kTypeBoolean:
            bOk = oMetaMessageArguments.Write_uint8(CommandBuffer::kTagBoolean) &&
                  oMetaMessageArguments.Write_uint8(v.bBoolean ? 1 : 0);
            break;
        default:
            Log::WarningF(Log::kCategoryScripting,
                          "AI event %s.%s: argument %u is not a number, string or boolean", pModel, pHandler,
                          i + 1);
            // The queue has not been touched yet, so the event can be refused without undoing
            // anything.
            return false;
        }
    }
    if (!bOk) return false;

    // Summed in 64 bits so that the total cannot wrap before the test. The length is written as 16
    // bits, so 65535 is the largest record.
    const uint64 iLength = (uint64)strlen(pModel) + oMetaMessageArguments.GetSize() + 11;
    if (iLength > 0xFFFF)
    {
        Log::WarningF(Log::kCategoryScripting, "AI event %s.%s is too large", pModel, pHandler);
        return false;
    }
    // New events go to A while the toggle is 0 and to B while it is 1. ProcessExternalAIMessage
    // picks the buffer to send and flips the toggle.
    CommandBuffer& oTarget = iMetaMessageToggle ? oMetaMessagesB : oMetaMessagesA;
    // Remembered so that a failed write can cut the queue back to its last whole record.
    const uint32 iStart = oTarget.GetSize();
    bOk = oTarget.Write_uint16((uint32)iLength) &&
          oTarget.Write_uint8(MessageManager::kAIMessageTypeUserEvent) && oTarget.Write_uint32(iUserID) &&
          oTarget.Write_string(pModel) && oTarget.Write_uint8(iArgumentCount + 1) &&
          oTarget.AddData(oMetaMessageArguments.GetSize(), oMetaMessageArguments.GetData());
    // A record cut by a failed write would spoil the ones after it.
    if (!bOk) oTarget.SetDataSize(iStart);
    return bOk;
}

// Sends at most one buffer per frame. An event queued at toggle 0 lands in A: the next frame sends
// B, if it holds something, and flips to 1, and the frame after that sends A. At toggle 1 with A
// empty, B goes out at once.
void GameManager::ProcessExternalAIMessage()
{
    MessageManager* pMessages = pGame->GetMessageManager();
    CommandBuffer* pSend = nullptr;
    if (iMetaMessageToggle == 1 && oMetaMessagesA.GetSize())
        pSend = &oMetaMessagesA;
    else if (oMetaMessagesB.GetSize())
        pSend = &oMetaMessagesB;
    if (pSend)
    {
        if (pMessages) pMessages->SendAIMessageBuffer(*pSend);
        // Emptied even without a message manager, so events nobody can take are dropped and do not
        // pile up.
        pSend->Empty(false);
        pSend->SetReadPosition(0);
    }
    // Flipped each frame, whether or not something was sent.
    iMetaMessageToggle ^= 1;
}

bool GameManager::InstallCurrentUserEventHook(const char* pModel, const char* pHandler, EventHook pHook,
                                              void* pUserData)
{
    const String sKey = EventKey(pModel, pHandler);
    // A second hook for the same pair is refused, so replacing one means removing it first.
    if (oEventHooks.Contains(sKey)) return false;
    if (!oEventHooks.Add(sKey, pHook)) return false;
    // The two maps are kept in step: if the user data cannot be stored, the hook is taken out
    // again.
    if (!oEventHookUserData.Add(sKey, pUserData))
    {
        oEventHooks.Remove(sKey);
        return false;
    }
    return true;
}

void GameManager::RemoveCurrentUserEventHook(const char* pModel, const char* pHandler)
{
    const String sKey = EventKey(pModel, pHandler);
    oEventHooks.Remove(sKey);
    oEventHookUserData.Remove(sKey);
}

// True only when the records went to a single remote user. A scene broadcast answers false
// although it was sent, since the local players need it too.
bool GameManager::GameAIMetaMessageFlush(CommandBuffer& oRecords, void* pOwner)
{
    return pOwner && static_cast<GameManager*>(pOwner)->SendAIMetaMessage(oRecords) != 0;
}

uint32 GameManager::SendAIMetaMessage(CommandBuffer& oRecords)
{
    if (oRecords.GetSize() == 0) return 0;
    bool bSent = false;
    const uint32 iAnswer = SendToSession(oRecords, bSent);
    // The host hears of the events that stay on this machine.
    if (!bSent && oEventHooks.GetCount()) CallEventHook(oRecords);
    return iAnswer;
}

// The return value says that the records belong to a remote user alone; bSent says that they were
// passed to the session. A remote user gives 1 and true, a scene broadcast 0 and true, and a local
// target 0 and false.
uint32 GameManager::SendToSession(CommandBuffer& oRecords, bool& bSent)
{
    bSent = false;
    // Messages for remote users go to the session; everything else is
    // delivered locally.
    QBINConnectionManager* pQBIN = SessionClient();
    const NetworkInfos* pInfos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    // Nothing is sent unless the server status is 2.
    if (!pGame || !pQBIN || !pInfos || pInfos->iServerStatus != 2) return 0;
    // All bits set means that no user or no scene was named. A scene other than this value selects
    // the broadcast branch.
    uint32 iUser = 0xFFFFFFFFu, iScene = 0xFFFFFFFFu;
    if (!MessageBuilder::IsDistantAIMetaMessage(&oRecords, iUser, iScene)) return 0;
    const uint32 iSender = pGame->GetDefaultPlayerID();
    oWorkBufferB.Empty(false);
    if (iScene != 0xFFFFFFFFu)
    {
        // A scene broadcast also reaches the local players.
        if (iScene == 0) return 0;
        pQBIN->BuildAIMessage(&oRecords, iSender, iScene, &oWorkBufferB);
        // A host forwards the message to the others itself; a client passes it on through its
        // local request.
        if (pQBIN->IsHosting())
            pQBIN->ForwardBroadcast(nullptr, oWorkBufferB.GetSize(), oWorkBufferB.GetData());
        else if (QBINRequest* pLocal = pQBIN->GetLocalBufferRequest())
            pLocal->SendAIMessages(oWorkBufferB.GetSize(), oWorkBufferB.GetData());
        bSent = true;
        return 0;
    }
    const GamePlayer* pTarget = pGame->GetPlayer(iUser);
    // A user the game does not know is still tried as a remote one; the message goes out if the
    // session has a request for that ID.
    if (pTarget && pTarget->IsLocal()) return 0;
    QBINRequest* pRequest = pQBIN->GetBufferRequestForUser(iUser);
    if (!pRequest || !pQBIN->BuildAIMessage(&oRecords, iSender, iUser, &oWorkBufferB)) return 0;
    pRequest->SendAIMessages(oWorkBufferB.GetSize(), oWorkBufferB.GetData());
    bSent = true;
    return 1;
}

void GameManager::CallEventHook(const CommandBuffer& oRecords)
{
    // The record at the read position, read with the checked readers only:
    // the read position stays where it is.
    uint32 iOffset = oRecords.GetReadPosition();
    uint32 iSize = 0, iKind = 0, iUser = 0, iCount = 0;
    if (!oRecords.ReadUIntAt(iOffset, oRecords.GetSize(), 2, iSize)) return;
    // Later reads are held to the end of this record, not of the buffer, so a short record cannot
    // draw values from the one after it.
    const uint32 iEnd = iOffset + iSize;
    const char* pModel = nullptr;
    uint32 iModelLength = 0;
    if (!oRecords.ReadUIntAt(iOffset, iEnd, 1, iKind) || iKind != MessageManager::kAIMessageTypeUserEvent)
        return;
    // The count includes the handler name, so a valid record has at least one argument.
    if (!oRecords.ReadUIntAt(iOffset, iEnd, 4, iUser) ||
        !oRecords.ReadStringAt(iOffset, iEnd, pModel, iModelLength) ||
        !oRecords.ReadUIntAt(iOffset, iEnd, 1, iCount) || iCount == 0)
        return;
    CommandBuffer::Value oHandler;
    // The first value is the handler's name, as AddAIMetaMessage writes it, and must be a string.
    if (!oRecords.ReadValueAt(iOffset, iEnd, oHandler) || oHandler.iTag != CommandBuffer::kTagString) return;

    const String sKey = EventKey(pModel, oHandler.pString);
    EventHook* pHook = oEventHooks.Get(sKey);
    if (!pHook || !*pHook) return;
    void* const* ppUserData = oEventHookUserData.Get(sKey);

    uint32 n = 0;
    // Starts at 1 because the handler was value 0: a count of 3 gives the hook two arguments.
    // Those beyond kMaxHookArguments are left out.
    for (uint32 i = 1; i < iCount && n < kMaxHookArguments; i++)
    {
        CommandBuffer::Value v;
        // An unreadable value ends the list, and the hook is still called with the arguments read
        // so far.
        if (!oRecords.ReadValueAt(iOffset, iEnd, v)) break;
        // The array is a member used again for each event, so a hook must copy what it wants to
        // keep.
        QelX::AIVariable& a = aHookArguments[n++];
        if (v.iTag == CommandBuffer::kTagBoolean)
            a.SetBoolean(v.bBoolean);
        else if (v.IsNumber())
            a.SetNumber(v.GetNumber());
        else if (v.iTag == CommandBuffer::kTagString)
            a.SetString(v.pString ? v.pString : "");
        else
            a.SetNil();
    }
    (*pHook)((uint8)n, aHookArguments, ppUserData ? *ppUserData : nullptr);
    // The strings pointed into the queue, which moves on.
    for (uint32 i = 0; i < n; i++) aHookArguments[i].SetNil();
}

//------------------------------------------------------------------------------
// HUD calls and script commands
//------------------------------------------------------------------------------
bool GameManager::CallHUDAction(const char* pAction, uint32 iArgumentCount, const char* const* ppArguments)
{
    // Only queues the call; the action is looked up in ProcessHUDCall, so an unknown name still
    // returns true here.
    if (!pAction || !pAction[0]) return false;
    if (aHUDCalls.AddEmpty() < 0) return false;
    HUDCall& c = aHUDCalls.GetLast();
    c.sName = pAction;
    // Stored as given, even above the limit. ProcessHUDCall cuts it down, so surplus arguments are
    // dropped while the call itself is made.
    c.iArgumentCount = iArgumentCount;
    for (uint32 i = 0; i < kMaxCallArguments && i < iArgumentCount && ppArguments; i++)
        c.aArguments[i] = ppArguments[i] ? ppArguments[i] : "";
    return true;
}

// The arguments stay one comma-separated text until ProcessLuaCommand splits them. As with
// CallHUDAction, true means queued and not executed.
bool GameManager::AddLuaCommand(const char* pName, int16 iArgumentCount, const char* pArguments)
{
    if (!pName || !pName[0]) return false;
    if (aLuaCommands.AddEmpty() < 0) return false;
    LuaCommand& c = aLuaCommands.GetLast();
    c.sName = pName;
    // The count is signed; a negative one passes the limit test later and pushes no arguments.
    c.iArgumentCount = iArgumentCount;
    c.sArguments = pArguments ? pArguments : "";
    return true;
}

// There are three outcomes. An action is ready to receive arguments; null with bWait set means try
// again in a later frame; null without it means the request cannot be served and the caller drops
// it.
HUDAction* GameManager::FindCallableAction(const String& sName, bool& bWait)
{
    bWait = false;
    GamePlayer* pPlayer = pGame->GetDefaultPlayer();
    HUDTree* pTree = pPlayer ? pPlayer->GetHUDTree() : nullptr;
    if (!pTree)
    {
        Log::MessageF(Log::kCategoryHUD, kLuaCallFormat, "");
        return nullptr;
    }
    HUDAction* pAction = pTree->GetActionFromTag(sName.GetBuffer());
    if (!pAction)
    {
        Log::WarningF(Log::kCategoryHUD, "No Action found named %s", sName.GetBuffer());
        return nullptr;
    }
    // A running action is not called again. The caller leaves the request at the head of its
    // queue.
    if (pAction->IsRunning())
    {
        Log::MessageF(Log::kCategoryHUD, "Action %s already running", sName.GetBuffer());
        bWait = true;
        return nullptr;
    }
    // Arguments from an earlier call are cleared, so the caller's pushes start from an empty list.
    pAction->ClearCallArguments();
    return pAction;
}

// Calls are made in the order they were queued. One that must wait ends the frame's work, so those
// behind it wait too and cannot overtake it.
void GameManager::ProcessHUDCall()
{
    while (aHUDCalls.GetCount())
    {
        // A reference into the array, so it must not be used after RemoveAt.
        HUDCall& c = aHUDCalls[0];
        if (c.sName.IsEmpty())
        {
            aHUDCalls.RemoveAt(0);
            continue;
        }
        bool bWait;
        HUDAction* pAction = FindCallableAction(c.sName, bWait);
        if (bWait) return;
        if (pAction)
        {
            String sLine = c.sName;
            sLine += " : ";
            // Limits the loop to the slots that exist, since the stored count may be larger.
            const uint32 n = c.iArgumentCount < kMaxCallArguments ? c.iArgumentCount : kMaxCallArguments;
            for (uint32 i = 0; i < n; i++)
            {
                const String& s = c.aArguments[i];
                // A leading quote marks the text as a string whatever it looks like, so "12" in
                // quotes is not turned into a number.
                if (s.GetCharCount() && s.GetBuffer()[0] == '"')
                {
                    // The characters between the first and the last quote.
                    const int32 iLast = s.FindLast("\"");
                    // For "12" in quotes the last quote is at 3, so two characters are taken from
                    // position 1. A lone quote is found at 0 and gives an empty string.
                    pAction->PushCallArgumentString(iLast > 0 ? s.Mid(1, (uint32)iLast - 1).GetBuffer() : "");
                }
                else
                    PushInferred(pAction, s);
                if (i) sLine += ", ";
                sLine += s;
            }
            // The player and the tree need no test: FindCallableAction returns an action only
            // after finding both.
            pGame->GetDefaultPlayer()->GetHUDTree()->CallAction(pAction);
            Log::MessageF(Log::kCategoryHUD, kLuaCallFormat, sLine.GetBuffer());
        }
        aHUDCalls.RemoveAt(0);
    }
}

// Follows the same order and waiting rule as ProcessHUDCall but on its own queue, so a waiting
// command does not hold up HUD calls.
void GameManager::ProcessLuaCommand()
{
    while (aLuaCommands.GetCount())
    {
        LuaCommand& c = aLuaCommands[0];
        if (c.sName.IsEmpty())
        {
            aLuaCommands.RemoveAt(0);
            continue;
        }
        // Too many arguments drop the whole command, whereas a HUD call is merely cut short.
        if (c.iArgumentCount > (int16)kMaxCallArguments)
        {
            Log::Warning(Log::kCategoryHUD, "too much LUA arguments (max = 4)");
            aLuaCommands.RemoveAt(0);
            continue;
        }
        bool bWait;
        HUDAction* pAction = FindCallableAction(c.sName, bWait);
        if (bWait) return;
        if (pAction)
        {
            String sLine = c.sName;
            sLine += "(";
            const char* p = c.sArguments.GetBuffer();
            // Takes at most the declared number of pieces: "a,b,c" with a count of 2 pushes "a"
            // and "b". Quotes have no meaning here, so a comma splits the text wherever it stands.
            for (int16 i = 0; i < c.iArgumentCount; i++)
            {
                const char* pComma = strchr(p, ',');
                const uint32 iLength = pComma ? (uint32)(pComma - p) : (uint32)strlen(p);
                const String sPiece = String(p).Left(iLength);
                PushInferred(pAction, sPiece);
                if (i) sLine += ", ";
                sLine += sPiece;
                // The text may hold fewer pieces than declared; the command is then called with
                // those it has.
                if (!pComma) break;
                p = pComma + 1;
            }
            sLine += ")";
            pGame->GetDefaultPlayer()->GetHUDTree()->CallAction(pAction);
            Log::MessageF(Log::kCategoryHUD, kLuaCallFormat, sLine.GetBuffer());
        }
        aLuaCommands.RemoveAt(0);
    }
}

//------------------------------------------------------------------------------
// Players
//------------------------------------------------------------------------------
void GameManager::ProcessAudioStream()
{
    if (!pGame) return;
    // What a local player captured goes to the users on its diffusion list:
    // a host sends it to each of them, a client to the host on the player's
    // own connection. Without a session nobody listens, and it is dropped so
    // that it does not pile up.
    QBINConnectionManager* pQBIN = SessionClient();
    for (uint32 i = 0; i < pGame->GetPlayerCount(); i++)
    {
        GamePlayer* pPlayer = pGame->GetPlayerAt(i);
        if (!pPlayer || !pPlayer->IsLocal()) continue;
        uint8 iChannels = 0;
        uint16 iFrequency = 0;
        oWorkBufferA.Empty(false);
        // The capture is flushed before the session is looked at, so it is taken from the player
        // either way.
        pPlayer->FlushSoundDiffusionCaptureStream(oWorkBufferA, iChannels, iFrequency);
        const Array<uint32>& aList = pPlayer->GetSoundDiffusionList();
        if (pQBIN && oWorkBufferA.GetSize() && aList.GetCount())
        {
            const uint32 iID = pPlayer->GetID();
            // A changed list is sent ahead of the sound that depends on it. The flag is cleared
            // only after sending, so without a request it is tried again with the next captured
            // sound.
            if (pPlayer->GetFlags() & GamePlayer::kFlagSoundDiffusionListChanged)
            {
                if (QBINRequest* pBuffer = pQBIN->GetBufferRequestForUser(iID))
                {
                    pBuffer->SendSystemMessage(MessageBuilder::kServerSoundDiffusionList, iID, 0, false);
                    pPlayer->ClearSoundDiffusionListChanged();
                }
            }
            // Frequency and channel count share one 32-bit value, the frequency in the low 16
            // bits: 22050 with one channel gives 22050 + 65536 = 87586.
            pQBIN->BuildAudioStream(&oWorkBufferA, iID, 0xFFFFFFFFu, (uint32)iFrequency + (uint32)iChannels * 65536u,
                                    &oWorkBufferB);
            if (pQBIN->IsHosting())
            {
                for (uint32 j = 0; j < aList.GetCount(); j++)
                    if (QBINRequest* pTo = SessionRequestOf(aList[j]))
                        pTo->SendStream(oWorkBufferB.GetSize(), oWorkBufferB.GetData());
            }
            else if (QBINRequest* pTo = SessionRequestOf(iID))
                pTo->SendStream(oWorkBufferB.GetSize(), oWorkBufferB.GetData());
        }
        oWorkBufferA.Empty(false);
    }
}

// Prefers the user's stream request and falls back on the buffer request, so sound still gets
// through when no stream is open. Null when the user has neither.
QBINRequest* GameManager::SessionRequestOf(uint32 iUserID) const
{
    QBINConnectionManager* pQBIN = SessionClient();
    if (!pQBIN) return nullptr;
    QBINRequest* p = pQBIN->GetStreamRequestForUser(iUserID);
    return p ? p : pQBIN->GetBufferRequestForUser(iUserID);
}

void GameManager::GamePlayerSceneChanged(GamePlayer* pPlayer, void* pOwner)
{
    // A local player's scene is told to its session: code 16 with the scene,
    // 32 for none.
    GameManager* pThis = static_cast<GameManager*>(pOwner);
    // Remote players are left out because their scenes come from the session; reporting them would
    // send the news back.
    if (!pThis || !pPlayer || !pPlayer->IsLocal() || !pThis->InJoinedSession()) return;
    QBINConnectionManager* pQBIN = pThis->SessionClient();
    QBINRequest* pRequest = pQBIN ? pQBIN->GetBufferRequestForUser(pPlayer->GetID()) : nullptr;
    if (!pRequest) return;
    pRequest->SendSystemMessage(pPlayer->GetSceneID() ? MessageBuilder::kServerUserScene
                                                      : MessageBuilder::kServerUserNoScene,
                                pPlayer->GetID(), 0, false);
}

// Can be called again for a known user: a remote player then just gets the new scene. A local
// player's scene is left alone.
void GameManager::AddGamePlayer(uint32 iUserID, uint32 iSceneID)
{
    if (!pGame) return;
    GamePlayer* pPlayer = pGame->GetPlayer(iUserID);
    if (!pPlayer)
    {
        pPlayer = pGame->CreatePlayer(iUserID, 0, 0);
        if (!pPlayer) return;
        Log::MessageF(Log::kCategoryNetwork, "GameManager::AddNewGamePlayer %i, %x", (int)iUserID, iSceneID);
        // Must come before the test below, which gives the scene to remote players only.
        pPlayer->SetLocal(false);
    }
    if (!pPlayer->IsLocal()) pPlayer->SetSceneID(iSceneID);
}

// Destroys a remote player, but for a local one it only sends the leaving message; the player
// stays in the game.
void GameManager::RemoveGamePlayer(uint32 iUserID)
{
    if (!pGame) return;
    GamePlayer* pPlayer = pGame->GetPlayer(iUserID);
    if (!pPlayer) return;
    if (!pPlayer->IsLocal())
    {
        pGame->DestroyPlayer(iUserID);
        return;
    }
    // A local player leaves the session on its own connection.
    QBINConnectionManager* pQBIN = SessionClient();
    if (QBINRequest* pRequest = pQBIN ? pQBIN->GetBufferRequestForUser(iUserID) : nullptr)
        pRequest->SendSystemMessage(MessageBuilder::kServerUserLeft, 0xFFFFFFFFu, 0, false);
}

// Differs from RemoveGamePlayer for a local player: the leaving message goes over the session's
// main request and not over the player's own.
void GameManager::RemoveGamePlayerAt(uint32 iIndex)
{
    if (!pGame || iIndex >= pGame->GetPlayerCount()) return;
    GamePlayer* pPlayer = pGame->GetPlayerAt(iIndex);
    if (!pPlayer) return;
    if (!pPlayer->IsLocal())
    {
        pGame->DestroyPlayer(pPlayer->GetID());
        return;
    }
    QBINConnectionManager* pQBIN = SessionClient();
    if (QBINRequest* pMain = pQBIN ? pQBIN->GetLocalBufferRequest() : nullptr)
        pMain->SendSystemMessage(MessageBuilder::kServerUserLeft, 0xFFFFFFFFu, 0, false);
}

bool GameManager::IsLocalUser(uint32 iUserID) const
{
    // All bits set means no particular user, so it is never local.
    if (!pGame || iUserID == 0xFFFFFFFFu) return false;
    const GamePlayer* pPlayer = pGame->GetPlayer(iUserID);
    return pPlayer && pPlayer->IsLocal();
}

// Either match is enough: the ID, which SetGame may have computed from the name, or the name
// itself.
bool GameManager::IsPolymorphApplication() const
{
    if (iGameID == kRemoteControlGameID) return true;
    return pGame && pGame->GetName() == "MorvelRemote";
}

void GameManager::ChangePlayerID(uint32 iOldID, uint32 iNewID)
{
    if (!pGame || iOldID == iNewID) return;
    pGame->SetPlayerID(iOldID, iNewID);
    // Back to the base folder, with the created flag cleared as in InitGame, so nothing chosen for
    // the old ID is carried over.
    sCurrentSavesFolder = sSavesFolder;
    bSavesFolderCreated = false;
}

} // namespace ClientCore
} // namespace Torvane
