//------------------------------------------------------------------------------
// One connection of the binary session protocol: building, splitting and
// processing records.
//
// Everything read from a peer is read against the bytes really there, with
// 64-bit sums: a length near 2^32 never makes a record look complete, and a
// payload shorter than its code needs is skipped, never read past.
//------------------------------------------------------------------------------
#include "ClientCore/Network/QBIN/QBINRequest.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <cstring>

namespace Torvane
{
namespace ClientCore
{

using namespace EngineCore;

namespace
{

// ProcessSystemRecord treats user ids below this as placeholders: a client that connects with id 0
// to 4 while iHostState is below 2 gets a fresh id, while id 5 and above is kept.
constexpr uint32 kProvisionalUserLimit = 5;
constexpr uint32 kStreamKind = 6;

// Assembles the value byte by byte, lowest byte first, so it works at unaligned addresses and on
// hosts of either byte order. The caller must make sure that four bytes are there.
uint32 ReadU32(const uint8* p) { return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24); }

// The inverse of ReadU32, so 25 is stored as the bytes 25, 0, 0, 0. It also patches values in
// place, as DeliverToPlayers does.
void WriteU32(uint8* p, uint32 i)
{
    p[0] = (uint8)i;
    p[1] = (uint8)(i >> 8);
    p[2] = (uint8)(i >> 16);
    p[3] = (uint8)(i >> 24);
}

// Reads a payload front to back; every read is checked against its end.
struct PayloadReader
{
    // Borrowed: the bytes must outlive the reader. With a size of 0 the pointer is never followed,
    // because U8 and U32 check Left() first.
    const uint8* pData;
    uint32 iSize;
    // Must never pass iSize, or Left() would wrap round to a huge number. Code that moves it
    // directly, as the session list does, has to compare against Left() first.
    uint32 iOffset = 0;

    uint32 Left() const { return iSize - iOffset; }
    bool U8(uint32& i)
    {
        if (Left() < 1) return false;
        i = pData[iOffset++];
        return true;
    }
    // All or nothing: with fewer than four bytes left, neither the offset nor the output changes,
    // so callers set their variables to 0 beforehand.
    bool U32(uint32& i)
    {
        if (Left() < 4) return false;
        i = ReadU32(pData + iOffset);
        iOffset += 4;
        return true;
    }
};

// Writes the magic at offset 0, the kind at 4, the payload length at 5, the user at 9 and the code
// at 13. iLength counts the payload only, and the caller must append exactly that many bytes
// afterwards, since the receiver finds the next record by this length.
bool AppendHeader(Buffer* pOut, const char* pMagic, uint8 iKind, uint32 iLength, uint32 iUser, uint32 iCode)
{
    uint8 a[QBINRequest::kHeaderSize];
    memcpy(a, pMagic, 4);
    a[4] = iKind;
    WriteU32(a + 5, iLength);
    WriteU32(a + 9, iUser);
    WriteU32(a + 13, iCode);
    return pOut->AddData(sizeof(a), a);
}

const char* KindText(uint8 iKind)
{
    switch (iKind)
    {
    case 'S': return "S";
    case 'T': return "T";
    case 'Y': return "Y";
    default: return "?";
    }
}

} // namespace

// Returns the first match of the first magic that occurs at all, not the lowest position of any
// magic. If the own magic stands at 80 and another one at 20, the result is 80. The result is -1
// when nothing matches or when iFrom leaves fewer than four bytes.
int64 QBINRequest::FindMagic(const uint8* pData, uint64 iSize, uint64 iFrom, const char* pOwnMagic)
{
    // The comparison below reads four characters, so an own magic of another length is replaced by
    // the default.
    const char* aMagics[3] = {pOwnMagic && strlen(pOwnMagic) == 4 ? pOwnMagic : "QMN3", "QMS3", "QMN3"};
    if (!pData || iSize < 4) return -1;
    for (const char* pMagic : aMagics)
    {
        for (uint64 i = iFrom; i + 4 <= iSize; i++)
        {
            if (pData[i] == (uint8)pMagic[0] && memcmp(pData + i, pMagic, 4) == 0) return (int64)i;
        }
    }
    return -1;
}

//------------------------------------------------------------------------------
// Building
//------------------------------------------------------------------------------
bool QBINRequest::IsHostDirected(bool bHost) const
{
    QBINConnectionManager* pManager = GetConnectionManager();
    // Asking for the host direction is enough on a remote connection. A local one also needs this
    // process to be hosting, otherwise its records are built in the client form.
    return bHost && (!bLocal.load() || (pManager && pManager->IsHosting()));
}

// Appends one record to pOut, or two when the host reports a join or a leave. Every false return
// comes before the first header is written, so a refused code leaves pOut as it was. iValue is
// written only by the host form of the create codes, where it holds the user's old id.
bool QBINRequest::BuildSystem(uint32 iCode, uint32 iUserID, uint32 iValue, Buffer* pOut, bool bHost)
{
    QBINConnectionManager* pManager = GetConnectionManager();
    GameManager* pGames = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    if (!pOut || !pManager || !pGames) return false;
    const char* pMagic = pManager->GetMagicText();
    // AppendHeader copies exactly four bytes of this text.
    if (strlen(pMagic) != 4) return false;
    if (iUserID == QBINConnectionManager::kNoUser) iUserID = pManager->GetLocalUserID();
    const bool bHostDirected = IsHostDirected(bHost);
    // Records carry the system kind while the handshake state is 0 or 1, and the kind of their
    // direction from 2 on. The receiver relies on this: ProcessSystemRecord derives its own state
    // from the kind of the first connection record.
    uint8 iKind = bHostDirected ? (iHostState.load() <= 1 ? kKindSystem : kKindHost)
                                : (iClientState.load() <= 1 ? kKindSystem : kKindClient);
    const uint32 iApplication = pManager->GetApplicationID();
    // Only the codes that need the game read it; the worker builds the
    // others (keep-alive and connection records) from the snapshot.
    Buffer& o = *pOut;
    switch (iCode)
    {
    case MessageBuilder::kServerUserJoined:
    {
        String sSession;
        Kernel* pKernel = pNetworkManager->GetKernel();
        // The kernel's infos win whenever they exist. The network manager's own infos are read
        // only when there are none, not when the kernel's current session is merely missing.
        if (Kernel::NetworkInfos* r = pKernel ? pKernel->GetNetworkInfos() : nullptr)
        {
            const Kernel::ServerInfos* pServer = r->oServers.Get(r->iCurrentServerID);
            const Kernel::SessionInfos* pSession = pServer ? pServer->oSessions.Get(r->iCurrentSessionID) : nullptr;
            if (pSession) sSession = pSession->sName;
        }
        else if (NetworkInfos* p = pNetworkManager->GetNetworkInfos())
        {
            const ServerInfos* pServer = p->oServers.Get(p->iCurrentServerID);
            const SessionInfos* pSession = pServer ? pServer->oSessions.Get(p->iCurrentSessionID) : nullptr;
            if (pSession) sSession = pSession->sName;
        }
        if (sSession.IsEmpty()) return false;
        const uint32 n = sSession.GetCharCount();
        // The payload is the application id (4), the text size (4) and the name with its
        // terminator (n + 1), hence n + 9. A session called "Room" gives 13.
        AppendHeader(&o, pMagic, iKind, n + 9, iUserID, iCode);
        MessageBuilder::Buffer_Write_uint32(&o, iApplication);
        MessageBuilder::Buffer_Write_uint32(&o, n + 1);
        o.AddData(n + 1, sSession.GetBuffer());
        // The host's join record is followed in the same buffer by a connect record, so the
        // receiver gets the session list and player count along with it.
        if (bHostDirected) BuildSystem(MessageBuilder::kServerConnect, iUserID, iValue, pOut, bHost);
        return true;
    }
    case MessageBuilder::kServerUserLeft:
        AppendHeader(&o, pMagic, iKind, 0, iUserID, iCode);
        if (bHostDirected) BuildSystem(MessageBuilder::kServerConnect, iUserID, iValue, pOut, bHost);
        return true;
    case MessageBuilder::kServerConnect:
        if (bHostDirected)
        {
            const bool bWithUser = iHostState.load() < 2;
            // Session count (4), name size (4), "Default" with its terminator (8) and player count
            // (4) make 20. The marker byte and the user id add 5 while the host state is below 2,
            // and the client takes its new id from those last 5 bytes.
            AppendHeader(&o, pMagic, iKind, bWithUser ? 25 : 20, iUserID, iCode);
            MessageBuilder::Buffer_Write_uint32(&o, 1);
            MessageBuilder::Buffer_Write_uint32(&o, 8);
            o.AddData(8, "Default");
            const Game* pGame = pGames->GetGame();
            MessageBuilder::Buffer_Write_uint32(&o, pGame ? pGame->GetPlayerCount() : 0);
            if (bWithUser)
            {
                MessageBuilder::Buffer_Write_uint8(&o, kUserMarker);
                MessageBuilder::Buffer_Write_uint32(&o, iUserID);
            }
            return true;
        }
        AppendHeader(&o, pMagic, iKind, 4, iUserID, iCode);
        MessageBuilder::Buffer_Write_uint32(&o, iApplication);
        return true;
    case MessageBuilder::kServerUserScene:
    {
        const Game* pGame = pGames->GetGame();
        // The scene is read from the game's player, not from iValue, so the player must already
        // hold the new scene when this record is built.
        const GamePlayer* pPlayer = pGame ? pGame->GetPlayer(iUserID) : nullptr;
        if (!pPlayer) return false;
        AppendHeader(&o, pMagic, iKind, 4, iUserID, iCode);
        MessageBuilder::Buffer_Write_uint32(&o, pPlayer->GetSceneID());
        return true;
    }
    case MessageBuilder::kServerSoundDiffusionList:
    {
        const Game* pGame = pGames->GetGame();
        const GamePlayer* pPlayer = pGame ? pGame->GetPlayer(iUserID) : nullptr;
        if (!pPlayer) return false;
        const Array<uint32>& aList = pPlayer->GetSoundDiffusionList();
        // A zero word and the count come before the ids, so three listeners make 4 * (3 + 2) = 20
        // bytes. The receiver reads the first word and ignores it.
        AppendHeader(&o, pMagic, iKind, 4 * (aList.GetCount() + 2), iUserID, iCode);
        MessageBuilder::Buffer_Write_uint32(&o, 0);
        MessageBuilder::Buffer_Write_uint32(&o, aList.GetCount());
        for (uint32 i = 0; i < aList.GetCount(); i++) MessageBuilder::Buffer_Write_uint32(&o, aList[i]);
        return true;
    }
    case MessageBuilder::kServerKeepAlive:
        AppendHeader(&o, pMagic, iKind, 0, iUserID, iCode);
        // The timer starts over when the local user's keep-alive is built, and ProcessSystemRecord
        // reads the elapsed time when the answer arrives. That difference is the ping.
        if (iUserID == pManager->GetLocalUserID()) pManager->RestartPingTimer();
        return true;
    case MessageBuilder::kServerUserNoScene:
    case MessageBuilder::kServerKeepAliveAnswer:
    case MessageBuilder::kServerRefused:
        AppendHeader(&o, pMagic, iKind, 0, iUserID, iCode);
        return true;
    case MessageBuilder::kServerCreateConnection:
    case MessageBuilder::kServerCreateUser:
        if (bHostDirected)
        {
            // Nothing is built in state 1. In the other states the record goes out as kKindHost,
            // even in state 0, where iKind would still be the system kind.
            if (iHostState.load() == 1) return false;
            // State byte (1), marker (1), old id (4) and new id (4). The receiver reads the ids in
            // this order and renames the first to the second.
            AppendHeader(&o, pMagic, kKindHost, 10, iUserID, iCode);
            MessageBuilder::Buffer_Write_uint8(&o, 2);
            MessageBuilder::Buffer_Write_uint8(&o, kUserMarker);
            MessageBuilder::Buffer_Write_uint32(&o, iValue);
            MessageBuilder::Buffer_Write_uint32(&o, iUserID);
            return true;
        }
        if (iClientState.load() == 1) return false;
        AppendHeader(&o, pMagic, kKindClient, 5, iUserID, iCode);
        MessageBuilder::Buffer_Write_uint8(&o, 2);
        MessageBuilder::Buffer_Write_uint32(&o, iApplication);
        return true;
    default:
        return false;
    }
}

//------------------------------------------------------------------------------
// Splitting (worker thread, or the main thread for loopback records)
//------------------------------------------------------------------------------
void QBINRequest::ForwardBroadcast(const uint8* pRecord, uint32 iLength)
{
    // The length covers header and payload, because the record is passed on whole.
    if (QBINConnectionManager* pManager = GetConnectionManager()) pManager->ForwardBroadcast(this, iLength, pRecord);
}

// Appends one copy of the message for each chosen player and readdresses each copy. iTarget is a
// scene id here, not a user id, and bAll makes it irrelevant.
void QBINRequest::DeliverToPlayers(const uint8* pPayload, uint32 iLength, uint32 iTarget, bool bAll,
                                   CommandBuffer* pAI)
{
    QBINConnectionManager* pManager = GetConnectionManager();
    // The payload is a message-queue record: u16 size, kind, u32 target.
    if (!pManager || !pAI || iLength < 7) return;
    Array<QBINConnectionManager::PlayerEntry> aPlayers;
    pManager->CopyPlayers(aPlayers);
    for (uint32 i = 0; i < aPlayers.GetCount(); i++)
    {
        // The scene filter applies only once the client state has reached 2. Before that, every
        // player in the list gets the message.
        if (!bAll && iClientState.load() >= 2 && aPlayers[i].iSceneID != iTarget) continue;
        // The offset is kept instead of a pointer because AddData may move the storage. The data
        // pointer is fetched after the append for the same reason.
        const uint32 iStart = pAI->GetSize();
        if (!pAI->AddData(iLength, pPayload)) return;
        uint8* p = pAI->GetData() + iStart;
        // Byte 2 is the kind and bytes 3 to 6 are the target, which is why payloads under 7 bytes
        // were turned away above. The size in bytes 0 and 1 stays valid, as the copy keeps its
        // length.
        p[2] = MessageManager::kAIMessageTypeUserEvent;
        WriteU32(p + 3, aPlayers[i].iID);
    }
}

// Sorts the complete records of pSource into the output buffers and returns how many leading bytes
// are done with. pSource itself is not changed: the caller has to drop those bytes and keep the
// rest. With two whole records of 60 bytes and half of a third, the result is 120.
uint32 QBINRequest::SplitWorkingBuffer(Buffer* pSource, CommandBuffer* pAI, CommandBuffer* pSystem, Buffer* pStream)
{
    QBINConnectionManager* pManager = GetConnectionManager();
    if (!pSource || !pSource->GetSize()) return 0;
    const char* pMagic = pManager ? pManager->GetMagicText() : "QMN3";
    const uint8* pData = pSource->GetData();
    const uint64 iSize = pSource->GetSize();
    uint64 iEnd = 0;
    int64 iPosition = FindMagic(pData, iSize, 0, pMagic);
    while (iPosition >= 0)
    {
        const uint64 iAt = (uint64)iPosition;
        if (iAt + kHeaderSize > iSize) break;
        const uint32 iLength = ReadU32(pData + iAt + 5);
        // The record is not complete yet. Leaving the loop keeps it outside the returned count, so
        // it can be split again once more bytes have come in.
        if (iAt + kHeaderSize + (uint64)iLength > iSize) break;
        const uint8 iKind = pData[iAt + 4];
        // The last header field depends on the kind: a code in system records, a user id in
        // kKindMessage and a scene id in kKindBroadcast.
        const uint32 iTarget = ReadU32(pData + iAt + 13);
        const uint8* pRecord = pData + iAt;
        const uint32 iRecordSize = kHeaderSize + iLength;
        const uint8* pPayload = pRecord + kHeaderSize;
        switch (iKind)
        {
        case kKindSystem:
        case kKindClient:
        case kKindHost:
            // The header is kept, because ProcessSystem parses the record again on the main
            // thread. Messages for the game, by contrast, are stored as bare payload.
            if (pSystem) pSystem->AddData(iRecordSize, pRecord);
            break;
        case kKindAudio:
            if (pStream) pStream->AddData(iRecordSize, pRecord);
            break;
        case kKindMessage:
        {
            bool bLocalTarget = false;
            if (iTarget != QBINConnectionManager::kNoUser && pManager)
            {
                Array<QBINConnectionManager::PlayerEntry> aPlayers;
                pManager->CopyPlayers(aPlayers);
                for (uint32 i = 0; i < aPlayers.GetCount(); i++)
                    if (aPlayers[i].iID == iTarget) bLocalTarget = aPlayers[i].bLocal;
            }
            if (bLocalTarget)
            {
                if (pAI && iLength) pAI->AddData(iLength, pPayload);
            }
            else if (pManager && pManager->IsHosting())
            {
                // The host relays a message for a user elsewhere, header included, but never back
                // over the connection it came from. A process that is not hosting drops a message
                // whose target is not local.
                QBINRequest* pTo = pManager->GetBufferRequestForUser(iTarget);
                if (pTo && pTo != this) pTo->SendAIMessages(iRecordSize, pRecord);
            }
            break;
        }
        case kKindBroadcast:
            // The host passes the record on first and then serves its own players in the target
            // scene. Unlike kKindEveryPlayer below, this happens for local connections too.
            if (pManager && pManager->IsHosting()) ForwardBroadcast(pRecord, iRecordSize);
            DeliverToPlayers(pPayload, iLength, iTarget, false, pAI);
            break;
        case kKindEveryPlayer:
            if (!bLocal.load() && pManager && pManager->IsHosting()) ForwardBroadcast(pRecord, iRecordSize);
            DeliverToPlayers(pPayload, iLength, iTarget, true, pAI);
            break;
        default:
            break;
        }
        // Counts any bytes skipped before the magic as used, and records of unknown kind as well.
        // Searching on from here means that magic bytes inside a payload are not taken for a new
        // record.
        iEnd = iAt + iRecordSize;
        iPosition = FindMagic(pData, iSize, iEnd, pMagic);
    }
    return (uint32)iEnd;
}

//------------------------------------------------------------------------------
// Processing (main thread)
//------------------------------------------------------------------------------
void QBINRequest::ProcessSystem()
{
    QBINConnectionManager* pManager = GetConnectionManager();
    CommandBuffer& oIn = oSystemInput;
    if (!pManager) return;
    const char* pMagic = pManager->GetMagicText();
    uint64 iRead = oIn.GetReadPosition();
    while (oIn.GetSize() > iRead + 4)
    {
        const uint8* pData = oIn.GetData();
        const uint64 iSize = oIn.GetSize();
        const int64 iAt = FindMagic(pData, iSize, iRead, pMagic);
        if (iAt < 0 || (uint64)iAt + kHeaderSize > iSize) break;
        const uint8 iKind = pData[iAt + 4];
        const uint32 iLength = ReadU32(pData + iAt + 5);
        const uint32 iUser = ReadU32(pData + iAt + 9);
        const uint32 iCode = ReadU32(pData + iAt + 13);
        if ((uint64)iAt + kHeaderSize + iLength > iSize) break;
        ResetIdleTimeOut();
        // The record is copied: processing may queue records that change the
        // input's storage.
        Buffer oPayload;
        if (iLength) oPayload.AddData(iLength, pData + iAt + kHeaderSize);
        // Moved past the record before it is processed. It is an offset, so it stays right even if
        // the processing below makes the input's storage move. Records of other kinds are consumed
        // without effect.
        iRead = (uint64)iAt + kHeaderSize + iLength;
        if (iKind == kKindSystem || iKind == kKindClient || iKind == kKindHost)
            ProcessSystemRecord(iKind, iUser, iCode, oPayload.GetData(), iLength);
    }
    // An incomplete record at the end is moved to the front and waits for the rest of its bytes.
    // The read position therefore goes back to 0 in both cases.
    if (iRead >= oIn.GetSize())
        oIn.Empty(false);
    else if (iRead)
        oIn.RemoveLeft((uint32)iRead);
    oIn.SetReadPosition(0);
}

// Applies one record. Each code has up to two sides: as host, it updates the game, informs the
// others and answers; as client, it takes over what the host decided. Payload reads that fail end
// the case, though state set before them stays.
void QBINRequest::ProcessSystemRecord(uint8 iKind, uint32 iUser, uint32 iCode, const uint8* pPayload, uint32 iLength)
{
    QBINConnectionManager* pManager = GetConnectionManager();
    GameManager* pGames = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    NetworkInfos* pInfos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    if (!pManager || !pGames) return;
    Game* pGame = pGames->GetGame();
    // Hosting alone does not decide the side: a hosting process that gets a kKindHost record
    // handles it as a client would.
    const bool bFromClient = pManager->IsHosting() && (iKind == kKindSystem || iKind == kKindClient);
    PayloadReader r{pPayload, iLength};
    Log::MessageF(Log::kCategoryNetwork, "QBIN: system %u (%s) for user %u from %s", iCode, KindText(iKind), iUser,
                  bFromClient ? "a client" : "the host");
    const bool bLocalUser = pGames->IsLocalUser(iUser);
    switch (iCode)
    {
    case MessageBuilder::kServerUserJoined:
        if (bFromClient)
        {
            if (!bLocal.load())
            {
                // The player and its connection are registered before the join is broadcast and
                // the replies are sent, so the new user is already known by then.
                pGames->AddGamePlayer(iUser, 0);
                pManager->AssignBufferRequest(this, iUser);
            }
            pManager->BroadcastSystemMessage(MessageBuilder::kServerUserJoined, iUser, 0);
            for (uint32 i = 0; pGame && i < pGame->GetPlayerCount(); i++)
            {
                const GamePlayer* pPlayer = pGame->GetPlayerAt(i);
                if (!pPlayer) continue;
                const uint32 iID = pPlayer->GetID();
                // The join must precede the scene: a client handles the join with
                // AddGamePlayer(iUser, 0), which would otherwise come after the real scene.
                // Together these records tell the newcomer about every player in the game.
                SendSystemMessage(MessageBuilder::kServerUserJoined, iID, 0, true);
                SendSystemMessage(MessageBuilder::kServerUserScene, iID, 0, true);
            }
        }
        else if (bLocalUser)
        {
            if (pInfos) pInfos->iSessionStatus = 2;
            const GamePlayer* pPlayer = pGame ? pGame->GetPlayer(iUser) : nullptr;
            // Scene 0 stands for no scene, as kServerUserNoScene shows, so there is nothing to
            // announce then.
            if (pPlayer && pPlayer->GetSceneID()) SendSystemMessage(MessageBuilder::kServerUserScene, iUser, 0, false);
        }
        else
        {
            pGames->AddGamePlayer(iUser, 0);
            pManager->AssignBufferRequest(this, iUser);
        }
        break;
    case MessageBuilder::kServerUserLeft:
        if (bFromClient)
        {
            // A local player stays in the host's game, but the leave is broadcast either way.
            if (!bLocalUser) pGames->RemoveGamePlayer(iUser);
            pManager->BroadcastSystemMessage(MessageBuilder::kServerUserLeft, iUser, 0);
        }
        else if (bLocalUser)
        {
            if (pInfos) pInfos->iServerStatus = pInfos->iSessionStatus = 0;
            pManager->RequestDisconnect();
        }
        else
            pGames->RemoveGamePlayer(iUser);
        break;
    case MessageBuilder::kServerConnect:
        if (bFromClient)
        {
            if (iHostState.load() == 0)
            {
                // Only the first connection record settles the states. A client kind means that
                // the peer is already past the handshake (2), a system kind gives 1. Later
                // connects leave both values alone.
                iHostState.store(iKind == kKindClient ? 2 : 1);
                iClientState.store(2);
            }
            uint32 iApplication = 0;
            if (!r.U32(iApplication)) break;
            if (iApplication == pManager->GetApplicationID() || pGames->IsPolymorphApplication())
            {
                // The reply built below carries iUser, so replacing it here is how the client
                // learns its id. User 1 in state 1 gets a new one, while in state 2 it keeps 1.
                if (iHostState.load() < 2 && iUser < kProvisionalUserLimit)
                {
                    iUser = pGames->TakeNextUserID();
                    pManager->AssignBufferRequest(this, iUser);
                }
                SendSystemMessage(MessageBuilder::kServerConnect, iUser, 0, true);
            }
            else
                SendSystemMessage(MessageBuilder::kServerRefused, iUser, 0, true);
        }
        else
        {
            if (iClientState.load() == 0) iClientState.store(iKind == kKindHost ? 2 : 1);
            iHostState.store(2);
            ServerInfos* pServer = pNetworkManager->GetCurrentServerInfo();
            // Each connect record from the host replaces the session list and does not add to it.
            if (pServer) pServer->oSessions.RemoveAll();
            if (iLength >= 5)
            {
                uint32 iCount = 0;
                r.U32(iCount);
                // The count is only an upper limit. Each entry needs at least 8 bytes, so the loop
                // stops when the payload runs out: a huge count with the 20 bytes of a single
                // "Default" entry yields one session.
                for (uint32 i = 0; i < iCount; i++)
                {
                    uint32 iNameLength = 0, iUsers = 0;
                    if (!r.U32(iNameLength) || iNameLength > r.Left()) break;
                    const char* pName = reinterpret_cast<const char*>(pPayload + r.iOffset);
                    r.iOffset += iNameLength;
                    if (!r.U32(iUsers)) break;
                    String sName;
                    // The stored size includes the terminator, so "Default" comes with 8 and gives
                    // 7 characters. The limit also covers a name that has no terminator.
                    const uint32 iChars = (uint32)strnlen(pName, iNameLength);
                    if (iChars) sName.SetData(iChars, pName);
                    if (pServer)
                    {
                        SessionInfos oSession;
                        oSession.sName = sName;
                        oSession.iUserCount = iUsers;
                        // The key is the checksum of the name, so equal names share a key.
                        // BuildSystem looks up iCurrentSessionID in this same map.
                        PutEntry(pServer->oSessions, Crc32::Compute(sName.GetBuffer()), oSession);
                    }
                }
            }
            if (pInfos)
            {
                pInfos->iServerStatus = pInfos->iCurrentServerID ? 2 : 0;
                pInfos->iSessionStatus = pInfos->iCurrentSessionID ? 2 : 0;
            }
            uint32 iMarker = 0, iNewID = 0;
            // The optional last 5 bytes of the host's record. Without the marker the local user
            // keeps its id.
            if (r.Left() >= 5 && r.U8(iMarker) && iMarker == kUserMarker && r.U32(iNewID))
            {
                // Must be read before the change, because afterwards the local user goes by the
                // new id.
                const uint32 iOld = pManager->GetLocalUserID();
                pGames->ChangePlayerID(iOld, iNewID);
                // The worker builds keep-alives from the snapshot, which would go on using the old
                // id without this.
                pManager->RefreshGameSnapshot();
                pManager->AssignBufferRequest(this, iNewID);
                Log::MessageF(Log::kCategoryNetwork, "QBIN: local user %u is now user %u", iOld, iNewID);
            }
        }
        break;
    case MessageBuilder::kServerUserScene:
    {
        uint32 iScene = 0;
        if (!r.U32(iScene)) break;
        // A local player's scene is set by its own game, so a record about it changes nothing
        // here. The host still broadcasts it.
        if (!bLocalUser)
        {
            pGames->AddGamePlayer(iUser, iScene);
            pManager->AssignBufferRequest(this, iUser);
        }
        // Comes after AddGamePlayer because BuildSystem takes the scene from the player.
        if (bFromClient) pManager->BroadcastSystemMessage(MessageBuilder::kServerUserScene, iUser, 0);
        break;
    }
    case MessageBuilder::kServerUserNoScene:
        if (!bLocalUser)
        {
            pGames->AddGamePlayer(iUser, 0);
            pManager->AssignBufferRequest(this, iUser);
        }
        if (bFromClient) pManager->BroadcastSystemMessage(MessageBuilder::kServerUserNoScene, iUser, 0);
        break;
    case MessageBuilder::kServerSoundDiffusionList:
    {
        GamePlayer* pPlayer = pGame ? pGame->GetPlayer(iUser) : nullptr;
        uint32 iSkip = 0, iCount = 0;
        if (!pPlayer || pPlayer->IsLocal() || !r.U32(iSkip) || !r.U32(iCount)) break;
        // Checked before the list is emptied, so a record cut short leaves the old list in place.
        // In 32 bits a count of 0x40000001 would wrap to 4 bytes and pass.
        if ((uint64)iCount * 4 > r.Left()) break;
        pPlayer->EmptySoundDiffusionList();
        for (uint32 i = 0; i < iCount; i++)
        {
            uint32 iID = 0;
            r.U32(iID);
            pPlayer->AddUserToSoundDiffusionList(iID);
        }
        break;
    }
    case MessageBuilder::kServerKeepAlive:
        ResetIdleTimeOut();
        SendSystemMessage(MessageBuilder::kServerKeepAliveAnswer, iUser, 0, bFromClient);
        break;
    case MessageBuilder::kServerKeepAliveAnswer:
        if (!bFromClient)
        {
            if (ServerInfos* pServer = pNetworkManager->GetCurrentServerInfo())
            {
                pServer->fLastPing = pManager->GetPingElapsed();
                // A running average in which the newest ping weighs half: from 40, a ping of 60
                // gives 50, and a following 20 gives 35.
                pServer->fAveragePing = (pServer->fAveragePing + pServer->fLastPing) * 0.5f;
            }
        }
        iFailureCount.store(0);
        ResetIdleTimeOut();
        break;
    case MessageBuilder::kServerRefused:
        if (bLocalUser)
        {
            Log::Warning(Log::kCategoryNetwork, "QBIN: the host refused this application");
            if (pInfos) pInfos->iServerStatus = pInfos->iSessionStatus = 0;
            pManager->RequestDisconnect();
        }
        break;
    case MessageBuilder::kServerCreateConnection:
    case MessageBuilder::kServerCreateUser:
    {
        uint32 iFirst = 0;
        if (!r.U8(iFirst)) break;
        // The state byte is a handshake state: 0 to 2.
        const uint8 iState = (uint8)(iFirst > 2 ? 2 : iFirst);
        if (bFromClient)
        {
            if (iHostState.load() == 0)
            {
                iClientState.store(2);
                iHostState.store(iKind == kKindClient ? iState : 1);
            }
            uint32 iApplication = 0;
            if (!r.U32(iApplication)) break;
            if (iApplication == pManager->GetApplicationID() || pGames->IsPolymorphApplication())
            {
                // A new id is taken whatever the client sent, unlike in kServerConnect, where ids
                // from 5 up are kept.
                const uint32 iNewID = pGames->TakeNextUserID();
                pManager->AssignBufferRequest(this, iNewID);
                Log::MessageF(Log::kCategoryNetwork, "QBIN: client user %u becomes user %u", iUser, iNewID);
                // The client's code is echoed and its old id travels as iValue. The client needs
                // the old id to find the player to rename, and the code to know whether to join
                // afterwards.
                SendSystemMessage(iCode, iNewID, iUser, true);
            }
            else
                SendSystemMessage(MessageBuilder::kServerRefused, iUser, 0, true);
        }
        else
        {
            if (iClientState.load() == 0)
            {
                iClientState.store(iKind == kKindHost ? iState : 1);
                iHostState.store(2);
            }
            uint32 iMarker = 0, iOld = 0, iNewID = 0;
            // The reads run in order and stop at the first failure, so no id changes unless the
            // marker and both ids are present.
            if (r.U8(iMarker) && iMarker == kUserMarker && r.U32(iOld) && r.U32(iNewID))
            {
                pGames->ChangePlayerID(iOld, iNewID);
                pManager->RefreshGameSnapshot();
                pManager->AssignBufferRequest(this, iNewID);
                Log::MessageF(Log::kCategoryNetwork, "QBIN: user %u is now user %u", iOld, iNewID);
                if (iCode == MessageBuilder::kServerCreateUser)
                {
                    // Only a created user goes on to join; kServerCreateConnection ends with the
                    // new id. The join goes first for the same reason as on the host side.
                    SendSystemMessage(MessageBuilder::kServerUserJoined, iNewID, 0, false);
                    SendSystemMessage(MessageBuilder::kServerUserScene, iNewID, 0, false);
                }
            }
        }
        break;
    }
    default:
        break;
    }
}

void QBINRequest::ProcessAIMessages()
{
    GameManager* pGames = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    Game* pGame = pGames ? pGames->GetGame() : nullptr;
    MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr;
    // The whole input is handed over in one call, as the splitter has already reduced it to bare
    // message-queue records.
    if (pMessages && oAIInput.GetSize()) pMessages->SendAIMessageBuffer(oAIInput);
    // Without a game nobody reads them: they must not pile up.
    oAIInput.Empty(false);
    oAIInput.SetReadPosition(0);
}

// Two seconds of 16-bit samples, but at least 65536 bytes. 44100 Hz in stereo gives 44100 * 2 * 2
// * 2 = 352800, while 8000 Hz in mono gives 32000 and is raised to 65536.
QBINRequest::uint64 QBINRequest::StreamBacklogBound(uint32 iFrequency, uint32 iChannels)
{
    const uint64 kSeconds = 2, kSampleBytes = 2, kLeast = 65536;
    const uint64 iBytes = (uint64)iFrequency * iChannels * kSampleBytes * kSeconds;
    return iBytes > kLeast ? iBytes : kLeast;
}

// Adds the block whole or drops it whole. pSoundStream must exist, and iStreamFrequency and
// iStreamChannels must already describe this block, because the limit is computed from them.
void QBINRequest::AppendBoundedAudio(uint32 iAudio, const uint8* pAudio)
{
    // What waits to be heard: the decoded output nobody took yet (a voice
    // outside the shared mix is drained by no one here) and the input the
    // converter has not read, counted as what it decodes to. A peer that sends faster than the voice plays
    // loses the newest audio, not the memory (StreamBacklogBound). The output is looked at
    // before the input lock is taken: the converter takes them in that order.
    pSoundStream->LockOutputAudioBuffer();
    // Only the size is kept and the lock is released at once, so the two locks are never held
    // together here.
    const uint64 iDecoded = pSoundStream->GetOutputAudioBuffer().oBuffer.GetSize();
    pSoundStream->UnlockOutputAudioBuffer();
    const uint64 iMax = StreamBacklogBound(iStreamFrequency, iStreamChannels);
    pSoundStream->LockInputAudioBuffer();
    // The converter only moves its read position: what it has read goes.
    pSoundStream->ClearInputAudioBuffer();
    Buffer& oInput = pSoundStream->GetInputAudioBuffer();
    const uint32 iRead = pSoundStream->GetInputPosition();
    const uint64 iPending = oInput.GetSize() > iRead ? oInput.GetSize() - iRead : 0;
    // ADPCM input becomes four times its size once decoded.
    const uint64 iGrowth = pSoundStream->GetCodec() == SNDStream::kCodecADPCM ? 4 : 1;
    // For 8000 Hz mono ADPCM the limit is 65536. With 10000 bytes decoded and 4000 pending, a
    // block of 9000 counts as 10000 + 4 * 13000 = 62000 and is kept, while one of 10000 comes to
    // 66000 and is dropped.
    if (iDecoded + iGrowth * (iPending + iAudio) <= iMax) oInput.AddData(iAudio, pAudio);
    pSoundStream->UnlockInputAudioBuffer();
}

// Takes the complete audio records from oStreamInput. A host passes each one on to the sender's
// listeners and plays it only if one of them is local; a client plays what it receives, provided
// it knows the sender.
void QBINRequest::ProcessStream()
{
    QBINConnectionManager* pManager = GetConnectionManager();
    GameManager* pGames = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    Game* pGame = pGames ? pGames->GetGame() : nullptr;
    if (!pManager)
    {
        oStreamInput.Empty(false);
        return;
    }
    const char* pMagic = pManager->GetMagicText();
    uint64 iRead = 0;
    bool bAny = false;
    uint32 iLastSender = 0;
    while (oStreamInput.GetSize() > iRead + 4)
    {
        const uint8* pData = oStreamInput.GetData();
        const uint64 iSize = oStreamInput.GetSize();
        const int64 iAt = FindMagic(pData, iSize, iRead, pMagic);
        if (iAt < 0 || (uint64)iAt + kHeaderSize > iSize) break;
        const uint32 iLength = ReadU32(pData + iAt + 5);
        if ((uint64)iAt + kHeaderSize + iLength > iSize) break;
        const uint32 iSender = ReadU32(pData + iAt + 9);
        const uint8 iKind = pData[iAt + 4];
        const uint8* pPayload = pData + iAt + kHeaderSize;
        const uint32 iRecordSize = kHeaderSize + iLength;
        Buffer oRecord;
        oRecord.AddData(iRecordSize, pData + iAt);
        // Advanced before the checks below, so that each continue moves on to the next record and
        // does not meet the same one again.
        iRead = (uint64)iAt + iRecordSize;
        uint32 iAudio = 0, iFormat = 0;
        if (iKind != kKindAudio || iLength < 8) continue;
        iAudio = ReadU32(pPayload);
        iFormat = ReadU32(pPayload + 4);
        // The payload is the audio size (4), the format (4) and then the audio, so a payload of
        // 108 bytes can hold at most 100 bytes of sound.
        if ((uint64)iAudio + 8 > iLength) continue;
        // The low 16 bits are the frequency and the next 8 the channel count: 0x0002AC44 means
        // 44100 Hz in stereo. The top 8 bits are ignored.
        const uint16 iFrequency = (uint16)(iFormat & 0xFFFF);
        const uint8 iChannels = (uint8)((iFormat >> 16) & 0xFF);
        // A format no stream can play: nothing would ever drain its audio, so
        // it is neither kept nor passed on.
        if (iFrequency == 0 || iChannels < 1 || iChannels > 2) continue;
        // Set before the sender is looked up, so a playable format alone is enough to mark this
        // connection as a stream below.
        bAny = true;
        iLastSender = iSender;
        GamePlayer* pSender = pGame ? pGame->GetPlayer(iSender) : nullptr;
        if (pManager->IsHosting())
        {
            if (!pSender) continue;
            bool bListenerHere = false;
            const Array<uint32>& aList = pSender->GetSoundDiffusionList();
            for (uint32 i = 0; i < aList.GetCount(); i++)
            {
                if (pGames->IsLocalUser(aList[i]))
                {
                    bListenerHere = true;
                    continue;
                }
                // A listener's stream connection is preferred, with its session connection as the
                // fallback. The copied record goes out unchanged, header included.
                QBINRequest* pTo = pManager->GetStreamRequestForUser(aList[i]);
                if (!pTo) pTo = pManager->GetBufferRequestForUser(aList[i]);
                if (pTo && pTo != this) pTo->SendStream(oRecord.GetSize(), oRecord.GetData());
            }
            if (!bListenerHere) continue;
        }
        // A record without audio has still been relayed by now; it just gives nothing to play.
        if (!pSender || !iAudio) continue;
        // The stream is created at the first block to be played. If that fails, the block is lost
        // and the next one tries again.
        if (!pSoundStream && (!QEL_ALLOC(pSoundStream, true, 0) || !pSoundStream))
        {
            pSoundStream = nullptr;
            continue;
        }
        const uint8* pAudio = oRecord.GetData() + kHeaderSize + 8;
        if (iStreamFrequency == iFrequency && iStreamChannels == iChannels)
        {
            // Which object listens is the game's business: full gain both
            // sides until it says.
            pSoundStream->SetGains(SNDStream::kUnitGain, SNDStream::kUnitGain);
            AppendBoundedAudio(iAudio, pAudio);
        }
        else
        {
            SNDDevice* pDevice = Kernel::GetInstance()->GetSNDDevice();
            // A frequency of 0 means that no format has been set yet, so there is nothing to
            // unregister on the first block.
            if (pDevice && iStreamFrequency) pDevice->UnregisterStream(pSoundStream);
            // Stored before the append, which derives its limit from these two fields.
            iStreamFrequency = iFrequency;
            iStreamChannels = iChannels;
            pSoundStream->SetMode(kStreamKind);
            pSoundStream->SetAudioChannelCount(iChannels);
            pSoundStream->SetAudioFrequency(iFrequency);
            AppendBoundedAudio(iAudio, pAudio);
            // Registered last, once the mode, the format and the first audio have been dealt with.
            if (pDevice) pDevice->RegisterStream(pSoundStream);
        }
    }
    if (iRead >= oStreamInput.GetSize())
        oStreamInput.Empty(false);
    else if (iRead)
        oStreamInput.RemoveLeft((uint32)iRead);
    if (bAny)
    {
        // The connection is assigned to one sender, that of the last playable record in this pass.
        pManager->AssignStreamRequest(this, iLastSender);
        SetMode(kModeStream);
    }
}

} // namespace ClientCore
} // namespace Torvane
