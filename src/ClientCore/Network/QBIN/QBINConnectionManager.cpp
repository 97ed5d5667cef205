//------------------------------------------------------------------------------
// The client of the binary session protocol.
//------------------------------------------------------------------------------
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QBIN/QBINRequest.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <thread>
#include <initializer_list>
#include <unistd.h>

namespace Torvane
{
namespace ClientCore
{

using namespace EngineCore;

namespace
{

// The steady clock does not jump when the system time is set, so the intervals measured from
// iPingStart stay right.
int64 NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Used by the worker between passes and by callers that poll for the worker's end.
void SleepMilliseconds(int32 i) { std::this_thread::sleep_for(std::chrono::milliseconds(i)); }

// Written as four bytes, it fills both the identifier and the sequence field of the ICMP echo
// header. A reply repeats it, which is how Ping knows its own answers.
constexpr uint32 kPingIdentifier = 0x00000680;
// What Ping answers without a reply, and when no raw socket can be opened.
constexpr float kPingNoReply = -1.0f;
// Differs from kPingNoReply so that the LAN search can tell "no answer" from "not measured" and
// still try the host over TCP.
constexpr float kPingNoSocket = -2.0f;
// It is multiplied by 1000 into the microsecond field of a timeval, 250 giving 250000, so it has
// to stay below 1000.
constexpr int kProbeConnectTimeOutMs = 250;

} // namespace

// The ping timer starts here, so GetPingElapsed has a valid origin before the first ping.
QBINConnectionManager::QBINConnectionManager() : iPingStart(NowMicroseconds()) { SetName("QBINConnectionManager"); }

// The worker goes first, because it uses the accepted sockets, the host request and the connection
// list that are released after it.
QBINConnectionManager::~QBINConnectionManager()
{
    StopWorker();
    CloseAcceptedSockets();
    if (pHostRequest)
    {
        // The field is cleared before the request is freed, so it does not point at freed memory
        // at any moment. The other places that drop the host request do the same.
        QBINRequest* p = pHostRequest;
        pHostRequest = nullptr;
        Memory::Free(p);
    }
    FreeAllConnections();
}

//------------------------------------------------------------------------------
// Worker control
//------------------------------------------------------------------------------
void QBINConnectionManager::StopWorker()
{
    // The flag stays at 1 after the worker has ended, and RunOneFrame handles no records until
    // StartWorker or a direct store sets it back to 0. The wait below polls every 10 ms, so the
    // worker itself must not call this: it would wait for its own end.
    iStop.store(1);
    while (IsRunning()) SleepMilliseconds(10);
    // A worker that ended clears the connection state: now, before the
    // caller (hosting, connecting) sets it anew, not in a later frame.
    if (bConnectionEnded.exchange(false)) ClearConnectionState();
}

// Closes the sockets the worker accepted but RunOneFrame has not yet wrapped in a request; until
// then this list is their owner. Callers stop the worker first, so that no new socket arrives
// after the list is emptied.
void QBINConnectionManager::CloseAcceptedSockets()
{
    ScopedLock oLock(oAcceptedMutex);
    for (uint32 i = 0; i < aAcceptedSockets.GetCount(); i++) close(aAcceptedSockets[i]);
    aAcceptedSockets.RemoveAll(false);
}

// Takes the lock because the worker adds to the list from its own thread.
uint32 QBINConnectionManager::GetAcceptedSocketCount()
{
    ScopedLock oLock(oAcceptedMutex);
    return aAcceptedSockets.GetCount();
}

void QBINConnectionManager::StartWorker()
{
    // A worker that runs and has not been told to stop is left alone, so calling this again does
    // no harm and a running worker picks up new work by itself.
    if (iStop.load() == 0 && IsRunning()) return;
    // A worker still on its way out is waited for, or it would take the new
    // start for its own.
    while (IsRunning()) SleepMilliseconds(10);
    // Cleared before the thread starts: TCP_Run tests the flag first and would end at once on a
    // leftover 1.
    iStop.store(0);
    // The worker reads the user id from the snapshot, so it is filled before the first pass.
    RefreshGameSnapshot();
    // When no thread could be started the flag returns to 1, so the rest of the class sees a
    // stopped worker.
    if (!Start()) iStop.store(1);
}

void QBINConnectionManager::Run()
{
    // The thread lives as long as the chosen loop; an unknown protocol value ends it at once. The
    // protocol is read once here, so a change takes effect with the next start.
    switch (eProtocol)
    {
    case kProtocolTCP: TCP_Run(); break;
    case kProtocolBLT: BLT_Run(); break;
    case kProtocolPSP: PSP_Run(); break;
    case kProtocolWII: WII_Run(); break;
    default: break;
    }
}

//------------------------------------------------------------------------------
// Snapshot of the game
//------------------------------------------------------------------------------
void QBINConnectionManager::RefreshGameSnapshot()
{
    // Copies what the connections need to know of the game into atomics and a locked list, so that
    // the worker reads those and not the game. Without a game the list ends up empty and the user
    // is kNoUser.
    GameManager* pGames = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    Game* pGame = pGames ? pGames->GetGame() : nullptr;
    iApplicationID.store(pGames ? pGames->GetGameID() : 0);
    iLocalUserID.store(pGame && pGame->GetDefaultPlayer() ? pGame->GetDefaultPlayerID() : kNoUser);
    // Held while the list is rebuilt, so CopyPlayers gets either the old list or the complete new
    // one.
    ScopedLock oLock(oPlayersMutex);
    aPlayers.RemoveAll(false);
    // The test of pGame in the loop condition covers the case without a game: the old entries are
    // gone and none are added.
    for (uint32 i = 0; pGame && i < pGame->GetPlayerCount(); i++)
    {
        const GamePlayer* pPlayer = pGame->GetPlayerAt(i);
        if (!pPlayer) continue;
        PlayerEntry o;
        o.iID = pPlayer->GetID();
        o.iSceneID = pPlayer->GetSceneID();
        o.bLocal = pPlayer->IsLocal();
        aPlayers.Add(o);
    }
}

void QBINConnectionManager::CopyPlayers(Array<PlayerEntry>& aOut)
{
    // The caller gets a list of its own and can walk it after the lock is released.
    ScopedLock oLock(oPlayersMutex);
    aOut.Copy(aPlayers);
}

// One timer serves two purposes: Ping measures with it, and TCP_Pass compares it with the
// keep-alive interval. Restarting it therefore also puts off the client's next keep-alive.
void QBINConnectionManager::RestartPingTimer() { iPingStart.store(NowMicroseconds()); }

float QBINConnectionManager::GetPingElapsed() const
{
    // Seconds since the last restart: 1500000 microseconds give 1.5.
    return (float)(NowMicroseconds() - iPingStart.load()) * 1e-6f;
}

//------------------------------------------------------------------------------
// Connections
//------------------------------------------------------------------------------
int32 QBINConnectionManager::CreateLocalRequest()
{
    // Replaces the local pair: one request for records and keep-alives, one for stream data. The
    // result is 1 when both could be made; if one allocation fails the other is still listed and
    // usable, and the result is 0.
    FreeLocalRequests();
    if (!pNetworkManager) return 0;
    QBINRequest* pBuffer = nullptr;
    QBINRequest* pStream = nullptr;
    if (!QEL_ALLOC(pBuffer, true, 0)) pBuffer = nullptr;
    if (!QEL_ALLOC(pStream, true, 0)) pStream = nullptr;
    // Taken after both allocations, so the worker's pass is held up just for the setup and the
    // listing of the new requests.
    ScopedLock oLock(oConnectionMutex);
    if (pBuffer)
    {
        pBuffer->SetNetworkManager(pNetworkManager);
        pBuffer->SetProtocol(eProtocol);
        // The keep-alive mode makes this the request that TCP_Pass sends the handshake on; the
        // stream request below connects without one.
        pBuffer->SetMode(QBINRequest::kModeKeepAlive | QBINRequest::kModeAIMessages);
        aConnections.Add(pBuffer);
    }
    if (pStream)
    {
        pStream->SetNetworkManager(pNetworkManager);
        pStream->SetProtocol(eProtocol);
        pStream->SetMode(QBINRequest::kModeStream);
        aConnections.Add(pStream);
    }
    pLocalBufferRequest = pBuffer;
    pLocalStreamRequest = pStream;
    return pBuffer && pStream ? 1 : 0;
}

void QBINConnectionManager::FreeLocalRequests()
{
    // Each request leaves the tables and the list under the lock and is freed after it. The worker
    // holds the same lock for a whole pass, so it cannot still be using a request that has been
    // taken out.
    for (QBINRequest* p : {pLocalBufferRequest, pLocalStreamRequest})
    {
        if (!p) continue;
        {
            ScopedLock oLock(oConnectionMutex);
            // With false the users keep their players in the game; just the link from user to
            // connection goes.
            DropAssignments(p, false);
            aConnections.Remove(p);
        }
        Memory::Free(p);
    }
    pLocalBufferRequest = nullptr;
    pLocalStreamRequest = nullptr;
}

void QBINConnectionManager::FreeAllConnections()
{
    // The requests are freed from a copy of the list: freeing one takes it
    // out of the list.
    Array<QBINRequest*> aCopy;
    {
        ScopedLock oLock(oConnectionMutex);
        aCopy.Copy(aConnections);
        // The list and both assignment tables are emptied under one lock, so no lookup can lead to
        // a request that is about to be freed.
        aConnections.RemoveAll();
        oBufferAssignments.RemoveAll();
        oStreamAssignments.RemoveAll();
    }
    // The local requests are in the list as well and are freed by the loop below, so these
    // pointers must not outlive it.
    pLocalBufferRequest = nullptr;
    pLocalStreamRequest = nullptr;
    for (uint32 i = 0; i < aCopy.GetCount(); i++)
        if (aCopy[i]) Memory::Free(aCopy[i]);
}

// Wraps an accepted socket in a request and lists it. On null the socket still belongs to the
// caller, who has to close it, as RunOneFrame does.
QBINRequest* QBINConnectionManager::AddConnection(int32 iSocket)
{
    QBINRequest* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    p->SetNetworkManager(pNetworkManager);
    p->SetSocket(iSocket);
    p->SetProtocol(eProtocol);
    ScopedLock oLock(oConnectionMutex);
    aConnections.Add(p);
    return p;
}

// Takes every user off a connection. The caller holds oConnectionMutex. With bRemovePlayers the
// users also leave the game, and a host tells the other connections about each of them.
void QBINConnectionManager::DropAssignments(QBINRequest* pRequest, bool bRemovePlayers)
{
    GameManager* pGames = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    // Runs from the end, because RemoveAt shifts the later entries down; going forward would skip
    // the entry after each removed one.
    for (int64 i = (int64)oBufferAssignments.GetCount() - 1; i >= 0; i--)
    {
        if (oBufferAssignments.GetAt((uint32)i) != pRequest) continue;
        // The key is read before the entry is removed, since it is still needed for the message
        // and the player.
        const uint32 iUser = oBufferAssignments.GetKeyAt((uint32)i);
        oBufferAssignments.RemoveAt((uint32)i);
        if (!bRemovePlayers) continue;
        if (IsHosting()) BroadcastSystemMessage(MessageBuilder::kServerUserLeft, iUser, 0);
        if (pGames) pGames->RemoveGamePlayer(iUser);
    }
    for (int64 i = (int64)oStreamAssignments.GetCount() - 1; i >= 0; i--)
        if (oStreamAssignments.GetAt((uint32)i) == pRequest) oStreamAssignments.RemoveAt((uint32)i);
}

// Detaches a connection and removes its users' players, but does not free it: that is left to the
// caller, as in RunOneFrame.
void QBINConnectionManager::RemoveConnection(QBINRequest* pRequest)
{
    if (!pRequest) return;
    ScopedLock oLock(oConnectionMutex);
    DropAssignments(pRequest, true);
    aConnections.Remove(pRequest);
}

// Makes the request the carrier of this user's records. The table is keyed by user, so one request
// can stand under several users.
bool QBINConnectionManager::AssignBufferRequest(QBINRequest* pRequest, uint32 iUserID)
{
    if (!pRequest) return false;
    pRequest->SetMode(QBINRequest::kModeKeepAlive | QBINRequest::kModeAIMessages);
    ScopedLock oLock(oConnectionMutex);
    return PutEntry(oBufferAssignments, iUserID, pRequest);
}

bool QBINConnectionManager::AssignStreamRequest(QBINRequest* pRequest, uint32 iUserID)
{
    if (!pRequest) return false;
    // The record modes are set along with the stream mode, so a connection that already carries
    // the user's records goes on doing so when it takes the streams too.
    pRequest->SetMode(QBINRequest::kModeKeepAlive | QBINRequest::kModeAIMessages | QBINRequest::kModeStream);
    ScopedLock oLock(oConnectionMutex);
    return PutEntry(oStreamAssignments, iUserID, pRequest);
}

// Takes the user out of both tables; the connection itself stays open and listed. The answer is
// true even for a user who had no assignment.
bool QBINConnectionManager::RemoveAssignedRequest(uint32 iUserID)
{
    {
        ScopedLock oLock(oConnectionMutex);
        oBufferAssignments.Remove(iUserID);
    }
    ScopedLock oLock(oConnectionMutex);
    oStreamAssignments.Remove(iUserID);
    return true;
}

QBINRequest* QBINConnectionManager::GetBufferRequestForUser(uint32 iUserID) const
{
    QBINRequest* const* pp = oBufferAssignments.Get(iUserID);
    // A dead connection counts as none, although its table entry stays until RunOneFrame removes
    // it.
    return pp && *pp && !(*pp)->IsDead() ? *pp : nullptr;
}

QBINRequest* QBINConnectionManager::GetStreamRequestForUser(uint32 iUserID) const
{
    QBINRequest* const* pp = oStreamAssignments.Get(iUserID);
    return pp && *pp && !(*pp)->IsDead() ? *pp : nullptr;
}

// Returns the first match in list order and, unlike the lookups by user, does not leave out dead
// connections.
QBINRequest* QBINConnectionManager::GetBufferRequestFromPeerID(const String& sPeerID) const
{
    for (uint32 i = 0; i < aConnections.GetCount(); i++)
        if (aConnections[i] && aConnections[i]->GetPeerID() == sPeerID) return aConnections[i];
    return nullptr;
}

// Both lookups search the same list, so for one peer id they give the same request.
QBINRequest* QBINConnectionManager::GetStreamRequestFromPeerID(const String& sPeerID) const
{
    return GetBufferRequestFromPeerID(sPeerID);
}

// Gives the n-th user carried by a connection, counted from 0 in table order. If the table holds
// users 5 and 9 for it, n = 1 gives 9 and n = 2 gives kNoUser, which ends a caller's loop.
uint32 QBINConnectionManager::GetAssignationBuffer(const QBINRequest* pRequest, uint32 n) const
{
    for (uint32 i = 0; i < oBufferAssignments.GetCount(); i++)
    {
        if (oBufferAssignments.GetAt(i) != pRequest) continue;
        if (n == 0) return oBufferAssignments.GetKeyAt(i);
        n--;
    }
    return kNoUser;
}

// Goes by the buffer assignments, so a connection to which no user has been assigned yet hears
// nothing.
void QBINConnectionManager::BroadcastSystemMessage(uint32 iCode, uint32 iUserID, uint32 iValue)
{
    // A connection that carries several users hears the record once.
    Array<QBINRequest*> aSent;
    for (uint32 i = 0; i < oBufferAssignments.GetCount(); i++)
    {
        QBINRequest* p = oBufferAssignments.GetAt(i);
        if (!p || p->IsDead() || p->IsLocal() || !(p->GetMode() & 3) || aSent.Contains(p)) continue;
        aSent.Add(p);
        p->SendSystemMessage(iCode, iUserID, iValue, true);
    }
}

// Goes by the connection list and the stream mode, not by the stream assignments, so each remote
// stream connection gets the bytes once however many users it carries.
void QBINConnectionManager::BroadcastStream(uint32 iLength, const void* pBytes)
{
    for (uint32 i = 0; i < aConnections.GetCount(); i++)
    {
        QBINRequest* p = aConnections[i];
        if (p && !p->IsDead() && !p->IsLocal() && (p->GetMode() & QBINRequest::kModeStream))
            p->SendStream(iLength, pBytes);
    }
}

// Relays a client's broadcast to the other remote connections. The sender is left out, or it would
// get its own message back.
void QBINConnectionManager::ForwardBroadcast(const QBINRequest* pFrom, uint32 iLength, const void* pRecord)
{
    for (uint32 i = 0; i < aConnections.GetCount(); i++)
    {
        QBINRequest* p = aConnections[i];
        if (p && p != pFrom && !p->IsDead() && !p->IsLocal() && (p->GetMode() & QBINRequest::kModeAIMessages))
            p->SendBroadcastAIMessages(iLength, pRecord);
    }
}

//------------------------------------------------------------------------------
// Frame (main thread)
//------------------------------------------------------------------------------
void QBINConnectionManager::ClearConnectionState()
{
    // Clears the statuses and current ids in the environment and in the kernel's record together,
    // so the two stay in step for the mirroring. The server tables keep their entries.
    if (NetworkInfos* p = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr)
    {
        p->iServerStatus = 0;
        p->iSessionStatus = 0;
        p->iCurrentServerID = 0;
        p->iCurrentSessionID = 0;
    }
    Kernel* pKernel = pNetworkManager ? pNetworkManager->GetKernel() : nullptr;
    if (Kernel::NetworkInfos* r = pKernel ? pKernel->GetNetworkInfos() : nullptr)
    {
        r->iCurrentServerStatus = 0;
        r->iCurrentSessionStatus = 0;
        r->iCurrentServerID = 0;
        r->iCurrentSessionID = 0;
    }
}

void QBINConnectionManager::ApplyWorkerResults()
{
    // The worker leaves its results in flags and one locked string; the main thread collects them
    // here. Each flag is read with exchange, so a result is applied once even if the worker sets
    // it again meanwhile.
    if (bConnectionEnded.exchange(false)) ClearConnectionState();
    NetworkInfos* pInfos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    // The status leaving "busy" means the search is no longer wanted. The worker sees the cleared
    // flag at its next step and drops the search.
    if (iSearchPort.load() != -1 && pInfos && pInfos->iStatus != NetworkInfos::kStatusBusy) bSearchActive.store(false);
    String sFound;
    {
        ScopedLock oLock(oFoundMutex);
        // Copied and emptied under one lock, so a found server is entered once and a later one is
        // not lost.
        sFound = sFoundServer;
        sFoundServer.Empty();
    }
    if (!sFound.IsEmpty() && pInfos)
    {
        // The key comes from the address text without the port, so the same machine found again
        // gets the same key.
        const uint32 iID = Crc32::Compute(sFound.GetBuffer());
        ServerInfos oServer;
        oServer.iID = iID;
        oServer.sName = sFound;
        oServer.sDisplayName = sFound;
        oServer.iPort = iFoundPort;
        oServer.sSession = "Default";
        PutEntry(pInfos->oServers, iID, oServer);
        Log::MessageF(Log::kCategoryNetwork, "QBIN: LAN server found at %s:%d", sFound.GetBuffer(), (int)iFoundPort);
    }
    // Set after the found server was entered, so whoever sees the finished status also finds the
    // server in the table.
    if (bSearchDone.exchange(false) && pInfos) pInfos->iStatus = NetworkInfos::kStatusSearchFinished;
    // The flag is cleared even when there is no local request; the rejoin is then dropped and not
    // kept for a later connection.
    if (bRejoinPending.exchange(false) && pLocalBufferRequest)
    {
        pLocalBufferRequest->SendSystemMessage(MessageBuilder::kServerUserJoined, kNoUser, 0, false);
        pLocalBufferRequest->SendSystemMessage(MessageBuilder::kServerUserScene, kNoUser, 0, false);
    }
}

void QBINConnectionManager::RunOneFrame()
{
    // What the worker learned before it stopped is applied whatever the
    // state; the records wait while it is stopped.
    ApplyWorkerResults();
    // Done before the stop test, so the snapshot is current even while no worker runs.
    RefreshGameSnapshot();
    // While stopped, connections are neither added, processed nor freed, and a requested
    // disconnect stays pending as well.
    if (iStop.load() != 0) return;
    // The frame does not wait for the worker here: if the list is in use, the sockets are taken in
    // a later frame.
    if (oAcceptedMutex.TryLock())
    {
        for (uint32 i = 0; i < aAcceptedSockets.GetCount(); i++)
        {
            QBINRequest* p = AddConnection(aAcceptedSockets[i]);
            if (p)
                p->SetLocal(false);
            else
                close(aAcceptedSockets[i]);
        }
        // Each socket now belongs to a request or is closed, so the list is emptied without
        // closing anything.
        aAcceptedSockets.RemoveAll(false);
        oAcceptedMutex.Unlock();
    }
    // The index moves on just for a live connection. When one is removed the next slides into its
    // place, so the same index is looked at again.
    for (uint32 i = 0; i < aConnections.GetCount();)
    {
        QBINRequest* p = aConnections[i];
        if (!p || p->IsDead())
        {
            if (p)
            {
                // Order matters: the connection leaves the list and tables, the local pointers to
                // it are cleared, and it is freed last. RemoveConnection waits for the worker's
                // pass to end, so the worker no longer holds it.
                RemoveConnection(p);
                if (p == pLocalBufferRequest) pLocalBufferRequest = nullptr;
                if (p == pLocalStreamRequest) pLocalStreamRequest = nullptr;
                Memory::Free(p);
            }
            else
            {
                ScopedLock oLock(oConnectionMutex);
                aConnections.RemoveAt(i);
            }
            continue;
        }
        if (p->GetInputSystemMessages()) p->ProcessSystem();
        if (p->GetInputAIMessages()) p->ProcessAIMessages();
        if (p->GetInputStream()) p->ProcessStream();
        i++;
    }
    // Done after the loop, because SetHost frees every connection in the list the loop walks. The
    // port 0xFFFF selects its disconnect branch.
    if (bDisconnectRequested.exchange(false)) SetHost(String(), 0xFFFF);
}

//------------------------------------------------------------------------------
// Hosting and connecting
//------------------------------------------------------------------------------
int32 QBINConnectionManager::CreateHost(uint16 iPort)
{
    // Both values end hosting instead of opening a port. The host request is stopped but kept, and
    // a later call uses it again.
    if (iPort == 0 || iPort == 0xFFFF)
    {
        // The worker selects on the listener: it stops before the listener
        // closes, with the connections it accepted and nobody took.
        StopWorker();
        // Port 0 clears the stop flag without starting a worker, so RunOneFrame goes on handling
        // the connections; after 0xFFFF they rest.
        if (eProtocol == kProtocolTCP && iPort == 0) iStop.store(0);
        bHosting.store(false);
        if (pHostRequest) pHostRequest->Stop();
        CloseAcceptedSockets();
        ClearConnectionState();
        return 0;
    }
    // The worker reads the host request: it is changed only while the
    // worker is stopped.
    const bool bWasRunning = IsRunning() && iStop.load() == 0;
    StopWorker();
    if (pHostRequest)
        pHostRequest->Stop();
    else
    {
        // Made once, on the first hosting, and reused after that.
        if (!QEL_ALLOC(pHostRequest, true, 0)) pHostRequest = nullptr;
        if (!pHostRequest)
        {
            // A failed attempt gives 0, and a worker that ran before the call is started again.
            if (bWasRunning) StartWorker();
            return 0;
        }
        pHostRequest->SetNetworkManager(pNetworkManager);
        pHostRequest->SetProtocol(eProtocol);
    }
    if (!pHostRequest->CreateHost(iPort, iListenAddress))
    {
        if (bWasRunning) StartWorker();
        return 0;
    }
    // Set while the worker is stopped. From the next start TCP_Pass leaves the local requests
    // alone, and a lost connection no longer ends the worker.
    bHosting.store(true);
    String sName = pHostRequest->GetHostName();
    sName += ":";
    sName += String((int32)iPort);
    // The id is taken from name and port together: the host name "pc" with port 5354 is hashed as
    // "pc:5354", so two ports on one machine give different servers.
    const uint32 iServerID = Crc32::Compute(sName.GetBuffer());
    const uint32 iSessionID = Crc32::Compute("Default");
    // The new server is entered in the environment here and in the kernel's record below, with the
    // same ids and statuses, so both describe the same current session.
    if (NetworkInfos* p = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr)
    {
        ServerInfos oServer;
        oServer.iID = iServerID;
        oServer.sName = sName;
        oServer.iPort = iPort;
        oServer.sSession = "Default";
        SessionInfos oSession;
        oSession.sName = "Default";
        // The session goes into the server entry first; the entry is then put into the table
        // complete.
        PutEntry(oServer.oSessions, iSessionID, oSession);
        PutEntry(p->oServers, iServerID, oServer);
        p->iServerStatus = 2;
        p->iSessionStatus = 2;
        p->iCurrentServerID = iServerID;
        p->iCurrentSessionID = iSessionID;
    }
    Kernel* pKernel = pNetworkManager ? pNetworkManager->GetKernel() : nullptr;
    if (Kernel::NetworkInfos* r = pKernel ? pKernel->GetNetworkInfos() : nullptr)
    {
        Kernel::ServerInfos oServer;
        oServer.sName = sName;
        Kernel::SessionInfos oSession;
        oSession.sName = "Default";
        PutEntry(oServer.oSessions, iSessionID, oSession);
        PutEntry(r->oServers, iServerID, oServer);
        r->iCurrentServerID = iServerID;
        r->iCurrentServerStatus = 2;
        r->iCurrentSessionID = iSessionID;
        r->iCurrentSessionStatus = 2;
    }
    // A host keeps the local pair too, for its own player's records; TCP_Pass opens no socket for
    // it while hosting.
    if (!pLocalBufferRequest) CreateLocalRequest();
    for (QBINRequest* p : {pLocalBufferRequest, pLocalStreamRequest})
    {
        if (!p) continue;
        p->SetClientState(2);
        p->SetHostState(2);
    }
    RefreshGameSnapshot();
    GameManager* pGames = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    if (pGames && pGames->GetGame() && pLocalBufferRequest)
        pLocalBufferRequest->SendSystemMessage(MessageBuilder::kServerCreateConnection, kNoUser, 0, false);
    // Comes last, when the listener, both records and the local requests are ready for the worker.
    StartWorker();
    return 1;
}

// Points the client at another server, or disconnects when the host is too short or the port is
// 0xFFFF. Either way all current connections are dropped. Nothing is connected here: the worker's
// next pass finds the new requests unconnected and opens them.
void QBINConnectionManager::SetHost(const String& sNewHost, uint16 iPort)
{
    StopWorker();
    CloseAcceptedSockets();
    FreeAllConnections();
    // Made for a disconnect as well, so a local pair exists afterwards.
    CreateLocalRequest();
    sHost = sNewHost;
    iHostPort = iPort;
    if (pLocalBufferRequest) pLocalBufferRequest->SetHost(sNewHost, iPort);
    if (pLocalStreamRequest) pLocalStreamRequest->SetHost(sNewHost, iPort);
    if (sNewHost.GetLength() < 2 || iPort == 0xFFFF)
    {
        // A disconnect also gives up the listener. The worker stays stopped, and so do the records
        // in RunOneFrame.
        if (pHostRequest)
        {
            QBINRequest* p = pHostRequest;
            pHostRequest = nullptr;
            Memory::Free(p);
        }
        bHosting.store(false);
        ClearConnectionState();
        return;
    }
    StartWorker();
}

int32 QBINConnectionManager::Reset()
{
    // Read before StopWorker, which sets the flag and would make the answer false.
    const bool bWasRunning = IsRunning() && iStop.load() == 0;
    StopWorker();
    CloseAcceptedSockets();
    if (pHostRequest)
    {
        QBINRequest* p = pHostRequest;
        pHostRequest = nullptr;
        Memory::Free(p);
    }
    bHosting.store(false);
    ClearConnectionState();
    FreeAllConnections();
    // The new pair gets no host here; SetHost has to be called to connect again. The result is 1
    // when both requests could be made.
    const int32 iResult = CreateLocalRequest();
    if (bWasRunning) StartWorker();
    return iResult;
}

void QBINConnectionManager::SearchLANServerOnPort(uint16 iPort)
{
    // Cancels the search. The worker tests the port at each turn and stops searching at -1.
    if (iPort == 0xFFFF)
    {
        iSearchPort.store(-1);
        bSearchActive.store(false);
        return;
    }
    // This just records what to search for; the worker tries one address per turn, beginning with
    // host 1 of the local network.
    iSearchPort.store(iPort);
    iSearchHost.store(1);
    NetworkInfos* pInfos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    // The environment must already be marked busy when this is called, or the worker gives the
    // search up at its first step.
    bSearchActive.store(pInfos && pInfos->iStatus == NetworkInfos::kStatusBusy);
    // Port 0 forces a fresh worker. The sweep then pings the hosts but opens no connection, since
    // the probe needs a port above 0.
    if (eProtocol == kProtocolTCP && iPort == 0)
    {
        StopWorker();
        iStop.store(0);
    }
    // A worker already running is left as it is and finds the new port at its next turn.
    if (eProtocol == kProtocolTCP) StartWorker();
}

//------------------------------------------------------------------------------
// Worker
//------------------------------------------------------------------------------
void QBINConnectionManager::QueueHandshake(QBINRequest* p, bool bRejoin)
{
    // Called by the worker right after connecting. The two records are queued in this order and go
    // out with the next send.
    p->SendSystemMessage(MessageBuilder::kServerCreateConnection, kNoUser, 0, false);
    p->SendSystemMessage(MessageBuilder::kServerConnect, kNoUser, 0, false);
    // Joining again needs the session and the scene: the main thread sends
    // those.
    if (bRejoin) bRejoinPending.store(true);
}

int32 QBINConnectionManager::TCP_Run()
{
    // One turn does at most one search step, one accept and one pass over the connections, so none
    // of them can hold up the others for long. Another thread ends the loop by setting the stop
    // flag.
    while (iStop.load() == 0)
    {
        if (iSearchPort.load() != -1)
        {
            TCP_SearchLANServerOnPort();
            if (iStop.load()) break;
        }
        if (pHostRequest)
        {
            const int32 iListener = pHostRequest->GetSocket();
            // Without an open listener there is nothing left to host, so the worker ends.
            if (iListener < 0)
            {
                iStop.store(1);
                break;
            }
            fd_set oRead, oError;
            FD_ZERO(&oRead);
            FD_ZERO(&oError);
            FD_SET(iListener, &oRead);
            FD_SET(iListener, &oError);
            // Waits at most 100 microseconds, as the connections still have to be served in the
            // same turn.
            timeval oWait = {0, 100};
            if (select(iListener + 1, &oRead, nullptr, &oError, &oWait) > 0 && FD_ISSET(iListener, &oRead) &&
                !FD_ISSET(iListener, &oError))
            {
                const int iAccepted = accept(iListener, nullptr, nullptr);
                if (iAccepted >= 0)
                {
                    Log::MessageF(Log::kCategoryNetwork, "QBIN: connection accepted");
                    // The worker does not build the request itself: it hands the socket to the
                    // main thread, which does so in RunOneFrame.
                    ScopedLock oLock(oAcceptedMutex);
                    aAcceptedSockets.Add(iAccepted);
                }
            }
        }
        bool bWaiting;
        {
            ScopedLock oLock(oAcceptedMutex);
            bWaiting = aAcceptedSockets.GetCount() != 0;
        }
        // While accepted sockets wait, the pass is skipped. That leaves oConnectionMutex free for
        // the main thread, which needs it to add them to the list.
        if (!bWaiting)
        {
            // Held for the whole pass, so no request can be removed and freed while the pass works
            // with it.
            ScopedLock oLock(oConnectionMutex);
            if (aConnections.GetCount()) TCP_Pass();
        }
        // The pause adapts to the traffic: TCP_Pass sets it to 0 when sockets are busy and raises
        // it when they are quiet. No lock is held during the sleep.
        const int32 iSleep = iIdleSleep.load();
        if (iSleep > 0) SleepMilliseconds(iSleep);
    }
    // Tells the main thread that the connection is over; StopWorker or ApplyWorkerResults,
    // whichever comes first, then clears the state.
    bConnectionEnded.store(true);
    return 0;
}

// One round over the connections; the caller holds oConnectionMutex. The first loop connects,
// reconnects, sends keep-alives and gathers the sockets to watch; the second receives and sends. A
// client with no socket, no search and no retry ahead stops the worker at the end.
void QBINConnectionManager::TCP_Pass()
{
    fd_set oRead, oWrite, oError;
    FD_ZERO(&oRead);
    FD_ZERO(&oWrite);
    FD_ZERO(&oError);
    int iMax = -1;
    bool bPendingReconnect = false;
    const bool bHost = IsHosting();
    const uint32 iLocalUser = iLocalUserID.load();

    // Counts a failure and restarts the wait before the next try. Up to kMaxFailures the
    // connection lives on; one more kills it and gives true. A client then stops the worker, while
    // a host goes on for its other connections.
    auto CountFailure = [&](QBINRequest* p) {
        p->AddFailure();
        p->ResetReconnectTimer();
        if (p->GetFailureCount() > kMaxFailures)
        {
            Log::WarningF(Log::kCategoryNetwork, "QBIN: connection to %s:%d failed %u times: stopped",
                          p->GetHostName().GetBuffer(), (int)p->GetHostPort(), p->GetFailureCount());
            p->Kill();
            p->CloseSocket();
            if (!bHost) iStop.store(1);
            return true;
        }
        return false;
    };

    for (uint32 i = 0; i < aConnections.GetCount() && iStop.load() == 0; i++)
    {
        QBINRequest* p = aConnections[i];
        if (!p || p->IsDead()) continue;
        if (p->IsLocal())
        {
            // A host is its own server, so its local requests need no socket.
            if (bHost || !p->IsValid()) continue;
            // The stream connection is opened when there is something to send on it. If another
            // thread holds the output just now, it counts as empty and the next pass looks again.
            if ((p->GetMode() & QBINRequest::kModeStream) && !p->Connected())
            {
                bool bQueued = false;
                if (p->GetOutputMutex().TryLock())
                {
                    bQueued = p->GetStreamOutput().GetSize() != 0;
                    p->GetOutputMutex().Unlock();
                }
                if (!bQueued) continue;
            }
            if (!p->Connected())
            {
                if (!p->HasFailed())
                {
                    p->Connect();
                    if (p->Connected() && !p->IsDead() && (p->GetMode() & QBINRequest::kModeKeepAlive))
                    {
                        Log::MessageF(Log::kCategoryNetwork, "QBIN: connected to %s:%d",
                                      p->GetHostName().GetBuffer(), (int)p->GetHostPort());
                        // Idle time counts from the connection, not from the creation of the
                        // request.
                        p->ResetIdleTimeOut();
                        QueueHandshake(p, false);
                    }
                }
                else if (p->GetReconnectElapsed() > kReconnectDelay)
                {
                    // A lost server is tried again; each failed try counts.
                    if (p->Reconnect())
                    {
                        Log::MessageF(Log::kCategoryNetwork, "QBIN: reconnected to %s:%d",
                                      p->GetHostName().GetBuffer(), (int)p->GetHostPort());
                        p->ResetReconnectTimer();
                        p->ResetIdleTimeOut();
                        QueueHandshake(p, true);
                    }
                    else
                    {
                        // The request must not stay marked dead while tries are left, or
                        // RunOneFrame would free it. CountFailure kills it when the limit is
                        // passed.
                        p->SetDead(false);
                        if (CountFailure(p)) continue;
                    }
                }
                // Keeps the worker alive between two tries: with no open socket the end of this
                // method would otherwise stop it.
                if (!p->Connected() && !p->IsDead() && p->HasFailed()) bPendingReconnect = true;
            }
        }
        if ((p->GetMode() & QBINRequest::kModeKeepAlive) && p->Connected() && p->IdleTimeOut())
        {
            // The first idle time-out sends a keep-alive and restarts the idle timer. If the timer
            // runs out again with that one still unanswered, the other branch takes over.
            if (!p->IsKeepAliveOutstanding())
            {
                p->ResetIdleTimeOut();
                p->SendSystemMessage(MessageBuilder::kServerKeepAlive, iLocalUser, 0, false);
                p->SetKeepAliveOutstanding();
            }
            else
            {
                p->AddFailure();
                if (p->GetReconnectElapsed() < kIdleTimeOutSeconds) continue;
                if (p->GetFailureCount() > kMaxFailures)
                {
                    Log::WarningF(Log::kCategoryNetwork, "QBIN: %s:%d does not answer: stopped",
                                  p->GetHostName().GetBuffer(), (int)p->GetHostPort());
                    p->Kill();
                    p->CloseSocket();
                    if (!bHost) iStop.store(1);
                    continue;
                }
                if (p->IsLocal() && p->Reconnect())
                {
                    QueueHandshake(p, true);
                    p->ResetReconnectTimer();
                    p->ResetIdleTimeOut();
                }
            }
        }
        if (p->IsDead() || !p->Connected()) continue;
        if (!bHost && p->IsLocal() && (p->GetMode() & QBINRequest::kModeKeepAlive) &&
            GetPingElapsed() > kKeepAliveInterval)
            p->SendSystemMessage(MessageBuilder::kServerKeepAlive, iLocalUser, 0, false);
        const int32 iFD = p->GetSocket();
        // An fd_set has room for descriptors below FD_SETSIZE; FD_SET with a larger one would
        // write past its end.
        if (iFD < 0 || iFD >= FD_SETSIZE) continue;
        FD_SET(iFD, &oRead);
        FD_SET(iFD, &oError);
        // Only a connection with something to send waits for writability, or
        // every pass would wake at once.
        if (p->GetOutputMutex().TryLock())
        {
            if (p->GetOutput().GetSize() || p->GetStreamOutput().GetSize()) FD_SET(iFD, &oWrite);
            p->GetOutputMutex().Unlock();
        }
        if (iFD > iMax) iMax = iFD;
    }

    if (iMax >= 0)
    {
        // The wait is only 100 microseconds because oConnectionMutex is held meanwhile, and the
        // main thread may be waiting for it.
        timeval oWait = {0, 100};
        const int iReady = select(iMax + 1, &oRead, &oWrite, &oError, &oWait);
        if (iReady > 0)
        {
            for (uint32 i = 0; i < aConnections.GetCount() && iStop.load() == 0; i++)
            {
                QBINRequest* p = aConnections[i];
                if (p && !p->IsDead() && p->Connected())
                {
                    iIdleSleep.store(0);
                    const int32 iFD = p->GetSocket();
                    if (iFD < 0 || iFD >= FD_SETSIZE || FD_ISSET(iFD, &oError)) continue;
                    bool bFailed = false;
                    if (FD_ISSET(iFD, &oRead) && !p->Receive()) bFailed = true;
                    // Sending is tried on each connected socket without asking oWrite; the write
                    // set just wakes select when there is output. After a failed receive nothing
                    // more is sent.
                    if (!bFailed && !p->Send()) bFailed = true;
                    if (bFailed)
                    {
                        if (!p->IsLocal())
                        {
                            // A client that left cannot be called back.
                            p->Kill();
                            p->CloseSocket();
                            continue;
                        }
                        // The server's side was lost: the socket is closed, but the request stays
                        // for later tries unless the limit is passed.
                        p->CloseSocket();
                        if (!CountFailure(p)) bPendingReconnect = true;
                    }
                }
                else
                {
                    // Each unconnected entry lengthens the pause, up to 10 ms: 7 becomes 8, 8
                    // becomes 10, and 10 stays 10.
                    const int32 iSleep = iIdleSleep.load() + 1;
                    iIdleSleep.store(iSleep > 8 ? 10 : iSleep);
                }
            }
        }
        else if (iReady == 0)
            iIdleSleep.store(1);
    }
    else if (!bHost && iSearchPort.load() == -1 && !bPendingReconnect)
        iStop.store(1);
}

//------------------------------------------------------------------------------
// LAN search and ping
//------------------------------------------------------------------------------
uint32 QBINConnectionManager::GetLocalAddress()
{
    // Gives the first IPv4 address that is not loopback, in network byte order, or 0xFFFFFFFF when
    // there is none or the list cannot be read.
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0) return 0xFFFFFFFFu;
    uint32 iAddress = 0xFFFFFFFFu;
    for (ifaddrs* p = pList; p; p = p->ifa_next)
    {
        // An interface without an address has a null ifa_addr.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        const uint32 i = reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
        // The loopback address would make the sweep probe 127.0.0.x only.
        if ((ntohl(i) >> 24) == 127) continue;
        iAddress = i;
        break;
    }
    freeifaddrs(pList);
    return iAddress;
}

// The ones' complement checksum of IP and ICMP headers. The checksum field must be zero while it
// is computed. The bytes 01 02 03 sum to 0x0201 + 0x0003 = 0x0204, and the result is 0xFDFB.
uint16 QBINConnectionManager::Checksum(const uint8* pData, uint32 iSize)
{
    // The carries gather in the upper half and are folded back at the end. Folding repeats because
    // it can carry again: 0x1FFFF becomes 0x10000, then 1.
    uint32 iSum = 0;
    uint32 i = 0;
    for (; i + 1 < iSize; i += 2) iSum += (uint32)pData[i] | ((uint32)pData[i + 1] << 8);
    if (i < iSize) iSum += pData[i];
    while (iSum >> 16) iSum = (iSum & 0xFFFF) + (iSum >> 16);
    return (uint16)~iSum;
}

// Gives the round trip in seconds, 0 for the own address, or one of the two negative values.
// Addresses are in network byte order; a source of 0xFFFFFFFF means "look it up". It blocks the
// caller for up to two time-outs.
float QBINConnectionManager::Ping(uint32 iSource, uint32 iDestination, uint32 iTimeOutMs)
{
    if (iSource == 0xFFFFFFFFu) iSource = GetLocalAddress();
    if (iSource == iDestination) return 0.0f;
    const int iFD = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    // Without a raw socket (it needs privileges) nothing was measured: that
    // is a failure, not a one-second answer.
    if (iFD < 0) return kPingNoSocket;
    // Non-blocking, so the loops below can watch the stop flag and the time-out instead of hanging
    // in a call.
    fcntl(iFD, F_SETFL, fcntl(iFD, F_GETFL, 0) | O_NONBLOCK);
    float fResult = kPingNoReply;
    for (uint32 iAttempt = 0; iAttempt < 2 && iStop.load() == 0 && fResult < 0.0f; iAttempt++)
    {
        int iOne = 1;
        // Tells the system that the packet brings its own IP header, which is built below.
        setsockopt(iFD, IPPROTO_IP, IP_HDRINCL, &iOne, sizeof(iOne));
        timeval oSecond = {1, 0};
        setsockopt(iFD, SOL_SOCKET, SO_SNDTIMEO, &oSecond, sizeof(oSecond));
        setsockopt(iFD, SOL_SOCKET, SO_RCVTIMEO, &oSecond, sizeof(oSecond));
        RestartPingTimer();
        uint8 aPacket[32];
        memset(aPacket, 0, sizeof(aPacket));
        // An IPv4 header of 5 words, 20 bytes. The next bytes set the total length of 32 (20 plus
        // 12 of ICMP), the identification, a time to live of 100 and the protocol, 1 for ICMP.
        aPacket[0] = 0x45;
        aPacket[3] = 32;
        aPacket[5] = 1;
        aPacket[8] = 100;
        aPacket[9] = 1;
        memcpy(aPacket + 12, &iSource, 4);
        memcpy(aPacket + 16, &iDestination, 4);
        // Computed while bytes 10 and 11 are still zero, and stored there afterwards.
        const uint16 iIPSum = Checksum(aPacket, 20);
        memcpy(aPacket + 10, &iIPSum, 2);
        uint8* pICMP = aPacket + 20;
        // Type 8 is an echo request; the code byte stays 0.
        pICMP[0] = 8;
        const uint32 iIdentifier = kPingIdentifier;
        memcpy(pICMP + 4, &iIdentifier, 4);
        const float fSent = GetPingElapsed();
        // The send time travels as the echo's data and comes back in the reply, where it is
        // subtracted to get the round trip.
        memcpy(pICMP + 8, &fSent, 4);
        // Covers the 8 header bytes and the 4 data bytes, so it comes after both are filled in.
        const uint16 iICMPSum = Checksum(pICMP, 12);
        memcpy(pICMP + 2, &iICMPSum, 2);
        sockaddr_in oTo;
        memset(&oTo, 0, sizeof(oTo));
        oTo.sin_family = AF_INET;
        oTo.sin_addr.s_addr = iDestination;
        ssize_t iSent;
        while ((iSent = sendto(iFD, aPacket, sizeof(aPacket), 0, reinterpret_cast<sockaddr*>(&oTo), sizeof(oTo))) < 0 &&
               errno == EAGAIN && iStop.load() == 0)
            SleepMilliseconds(1);
        // Any error other than a full send buffer ends the ping without a second attempt.
        if (iSent < 0) break;
        while (iStop.load() == 0 && GetPingElapsed() * 1000.0f < (float)iTimeOutMs)
        {
            uint8 aReply[1500];
            const ssize_t r = recv(iFD, aReply, sizeof(aReply), 0);
            if (r < 0)
            {
                if (errno != EAGAIN && errno != EWOULDBLOCK) break;
                SleepMilliseconds(1);
                continue;
            }
            // A raw socket delivers the IP header too. Its length is the low half of the first
            // byte in 4-byte words: 5 gives 20, so the ICMP part starts at byte 20.
            const uint32 iHeader = (uint32)(aReply[0] & 0x0F) * 4;
            if ((uint32)r < iHeader + 12) continue;
            uint32 iReplyIdentifier;
            memcpy(&iReplyIdentifier, aReply + iHeader + 4, 4);
            uint32 iFrom;
            memcpy(&iFrom, aReply + 12, 4);
            // The socket sees ICMP traffic meant for others as well, so type 0 (echo reply), the
            // identifier and the sender must all match.
            if (aReply[iHeader] == 0 && iReplyIdentifier == kPingIdentifier && iFrom == iDestination)
            {
                float fStamp;
                memcpy(&fStamp, aReply + iHeader + 8, 4);
                fResult = GetPingElapsed() - fStamp;
                break;
            }
        }
    }
    close(iFD);
    // The time spent pinging should not count towards the client's keep-alive interval, which runs
    // on the same timer.
    RestartPingTimer();
    return fResult;
}

// Tries one host of the local network per call and moves on to the next, so TCP_Run can serve the
// connections in between. False means that the search is over.
bool QBINConnectionManager::TCP_SearchLANServerOnPort()
{
    // A cancelled search rewinds to host 1 and does not report itself done, so the status is not
    // changed to finished.
    if (!bSearchActive.load())
    {
        iSearchHost.store(1);
        iSearchPort.store(-1);
        return false;
    }
    // The whole range was tried without a find. The host number kLANSearchLastHost itself is not
    // tried.
    if (iSearchHost.load() >= kLANSearchLastHost)
    {
        iSearchPort.store(-1);
        bSearchDone.store(true);
        return false;
    }
    // In host byte order from here on. A failed lookup gives 0xFFFFFFFF, which is not private, so
    // the search then runs through without contacting anyone.
    uint32 iLocal = ntohl(GetLocalAddress());
    if (iLocal == 0) iLocal = 0x7F000001;
    const bool bPrivate = (iLocal >> 24) == 127 || (iLocal >> 24) == 10 || (iLocal >> 20) == 0xAC1 ||
                          (iLocal >> 16) == 0xC0A8;
    if (bPrivate)
    {
        if (iSearchHost.load() == 127) iSearchHost.store(128);
        const uint32 iTarget = htonl((iLocal & 0xFFFFFF00u) | iSearchHost.load());
        const int32 iPort = iSearchPort.load();
        // No raw socket means no ping: the probe alone decides.
        if (Ping(htonl(iLocal), iTarget, 250) != kPingNoReply && iPort > 0)
        {
            sockaddr_in oAddress;
            memset(&oAddress, 0, sizeof(oAddress));
            oAddress.sin_family = AF_INET;
            oAddress.sin_addr.s_addr = iTarget;
            oAddress.sin_port = htons((uint16)iPort);
            bool bReachable = false;
            const int iProbe = socket(AF_INET, SOCK_STREAM, 0);
            if (iProbe >= 0)
            {
                // Non-blocking, so an address that does not answer costs 250 ms and not the
                // system's much longer connect time-out.
                fcntl(iProbe, F_SETFL, fcntl(iProbe, F_GETFL, 0) | O_NONBLOCK);
                if (connect(iProbe, reinterpret_cast<sockaddr*>(&oAddress), sizeof(oAddress)) == 0)
                    bReachable = true;
                else if (errno == EINPROGRESS || errno == EAGAIN)
                {
                    fd_set oWrite;
                    FD_ZERO(&oWrite);
                    FD_SET(iProbe, &oWrite);
                    timeval oWait = {0, kProbeConnectTimeOutMs * 1000};
                    // A socket also turns writable when its connect fails, so SO_ERROR has to be
                    // asked: 0 means connected.
                    int iError = 0;
                    socklen_t iLength = sizeof(iError);
                    bReachable = select(iProbe + 1, nullptr, &oWrite, nullptr, &oWait) > 0 &&
                                 getsockopt(iProbe, SOL_SOCKET, SO_ERROR, &iError, &iLength) == 0 && iError == 0;
                }
                close(iProbe);
            }
            if (bReachable)
            {
                // The probe only showed that the port is open. A second, blocking connection with
                // 2-second limits now finds out what answers there.
                const int iFD = socket(AF_INET, SOCK_STREAM, 0);
                if (iFD >= 0)
                {
                    timeval oTwo = {2, 0};
                    setsockopt(iFD, SOL_SOCKET, SO_SNDTIMEO, &oTwo, sizeof(oTwo));
                    setsockopt(iFD, SOL_SOCKET, SO_RCVTIMEO, &oTwo, sizeof(oTwo));
                    // The keep-alive a fresh local request would build; built
                    // here, as the main thread may replace the local requests.
                    Buffer oRecord;
                    oRecord.AddData(4, GetMagicText());
                    // A system record of 17 bytes: the magic text (4), the kind (1), a data length
                    // of 0 (4), the sender (4) and the code (4).
                    MessageBuilder::Buffer_Write_uint8(&oRecord, 'S');
                    MessageBuilder::Buffer_Write_uint32(&oRecord, 0);
                    MessageBuilder::Buffer_Write_uint32(&oRecord, iLocalUserID.load());
                    MessageBuilder::Buffer_Write_uint32(&oRecord, MessageBuilder::kServerKeepAlive);
                    // A partly sent record counts as a failure. MSG_NOSIGNAL turns a closed peer
                    // into an error instead of a signal that would end the process.
                    if (connect(iFD, reinterpret_cast<sockaddr*>(&oAddress), sizeof(oAddress)) == 0 &&
                        send(iFD, oRecord.GetData(), oRecord.GetSize(), MSG_NOSIGNAL) == (ssize_t)oRecord.GetSize())
                    {
                        uint8 aReply[64];
                        const ssize_t r = recv(iFD, aReply, sizeof(aReply), 0);
                        // Only a peer that answers with a record of this
                        // protocol is a server.
                        if (r >= (ssize_t)QBINRequest::kHeaderSize &&
                            QBINRequest::FindMagic(aReply, (uint64)r, 0, GetMagicText()) == 0)
                        {
                            char aText[INET_ADDRSTRLEN] = {0};
                            in_addr oIn;
                            oIn.s_addr = iTarget;
                            inet_ntop(AF_INET, &oIn, aText, sizeof(aText));
                            {
                                // The main thread picks the address up in ApplyWorkerResults and
                                // enters it in the server table.
                                ScopedLock oLock(oFoundMutex);
                                sFoundServer = aText;
                                iFoundPort = iPort;
                            }
                            // The first server found ends the search; the remaining hosts are not
                            // tried.
                            iSearchPort.store(-1);
                            bSearchDone.store(true);
                        }
                    }
                    close(iFD);
                }
            }
        }
    }
    iSearchHost.fetch_add(1);
    return true;
}

//------------------------------------------------------------------------------
// Record builders
//------------------------------------------------------------------------------
bool QBINConnectionManager::BuildAudioStream(Buffer* pAudio, uint32 iUserID, uint32 iTarget, uint32 iFormat,
                                             Buffer* pOut)
{
    // Writes one complete audio record. Without an output buffer there is nothing to do, which
    // still counts as success.
    if (!pOut) return true;
    pOut->Empty(false);
    const uint32 iBytes = pAudio ? pAudio->GetSize() : 0;
    pOut->AddData(4, sMagic.GetBuffer());
    MessageBuilder::Buffer_Write_uint8(pOut, QBINRequest::kKindAudio);
    // The size word counts the audio and the two words before it, not the user and target: 100
    // bytes of audio give 108, in a record of 125 bytes.
    MessageBuilder::Buffer_Write_uint32(pOut, iBytes + 8);
    MessageBuilder::Buffer_Write_uint32(pOut, iUserID);
    MessageBuilder::Buffer_Write_uint32(pOut, iTarget);
    MessageBuilder::Buffer_Write_uint32(pOut, iBytes);
    MessageBuilder::Buffer_Write_uint32(pOut, iFormat);
    // Without audio the record still goes out, with a length of 0.
    if (iBytes) pOut->AddData(iBytes, pAudio->GetData());
    return true;
}

// Wraps the queue's record at the read position for sending. Unlike BuildAudioStream it appends to
// the output, so several records can be gathered in one buffer.
bool QBINConnectionManager::BuildAIMessage(CommandBuffer* pQueue, uint32 iSender, uint32 iTarget, Buffer* pOut)
{
    if (!pQueue) return false;
    const uint32 iAt = pQueue->GetReadPosition();
    uint32 iOffset = iAt, iSize = 0, iKind = 0;
    // Reads by offset, so a queue with an incomplete record keeps its read position. The size word
    // counts what follows it, the kind byte included.
    if (!pQueue->ReadUIntAt(iOffset, pQueue->GetSize(), 2, iSize) ||
        !pQueue->ReadUIntAt(iOffset, pQueue->GetSize(), 1, iKind))
        return false;
    // The record must be all there: its size word comes from the queue.
    if ((uint64)iAt + 2 + iSize > pQueue->GetSize()) return false;
    const uint8 iRecordKind = iKind == 17 ? QBINRequest::kKindMessage : iKind == 34 ? QBINRequest::kKindBroadcast : 0;
    if (pOut)
    {
        pOut->AddData(4, sMagic.GetBuffer());
        MessageBuilder::Buffer_Write_uint8(pOut, iRecordKind);
        // The queue's own 2-byte size word is sent along: a size of 10 gives a length of 12 and
        // copies 12 bytes.
        MessageBuilder::Buffer_Write_uint32(pOut, iSize + 2);
        MessageBuilder::Buffer_Write_uint32(pOut, iSender);
        MessageBuilder::Buffer_Write_uint32(pOut, iTarget);
        pOut->AddData(iSize + 2, pQueue->GetData() + iAt);
    }
    if (iKind == 34) return false;
    pQueue->SetReadPosition(iAt + 2 + iSize);
    return true;
}

} // namespace ClientCore
} // namespace Torvane
