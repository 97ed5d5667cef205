//------------------------------------------------------------------------------
// The client of the binary session protocol: the connections to a server,
// the two local requests that stand for the local game, hosting (a listening
// socket and the connections clients open to it), the assignment of
// connections to user ids, the LAN server search and a raw ICMP ping.
//
// The socket work runs on the manager's worker thread (TCP_Run); the main
// thread hands received records to the game each frame (RunOneFrame). The
// connection mutex guards the connection list and both assignment tables:
// the worker holds it for its whole pass, the main thread takes it to change
// them and reads them without it (only the main thread changes them).
//
// The worker never touches the game or the network environment: it reads
// the local user, the application id and the players from a snapshot the
// main thread refreshes each frame, and leaves what it learns (the end of
// the connection, a LAN server found) for the main thread to apply.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/Kernel/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Torvane
{
namespace ClientCore
{

class NetworkManager;
class QBINRequest;

class QBINConnectionManager : public EngineCore::Thread
{
public:
    typedef EngineCore::uint8 uint8;
    typedef EngineCore::uint16 uint16;
    typedef EngineCore::uint32 uint32;
    typedef EngineCore::int32 int32;
    typedef EngineCore::int64 int64;
    typedef EngineCore::String String;
    typedef EngineCore::Buffer Buffer;
    typedef EngineCore::CommandBuffer CommandBuffer;

    enum Protocol : uint32
    {
        kProtocolTCP = 1,
        kProtocolBLT = 2,
        kProtocolPSP = 3,
        kProtocolWII = 4,
    };

    // What the worker may know of a player of the game.
    struct PlayerEntry
    {
        uint32 iID = 0;
        uint32 iSceneID = 0;
        bool bLocal = false;
    };

    static constexpr uint32 kNoUser = 0xFFFFFFFFu;
    static constexpr uint32 kLANSearchLastHost = 247;
    static constexpr float kKeepAliveInterval = 20.0f;
    // Seconds between two attempts to reconnect a failed connection.
    static constexpr float kReconnectDelay = 1.0f;
    static constexpr uint32 kMaxFailures = 2;
    static constexpr float kIdleTimeOutSeconds = 5.0f;

    QBINConnectionManager();
    // Stops the worker and frees every request.
    ~QBINConnectionManager() override;

    void SetNetworkManager(NetworkManager* p) { pNetworkManager = p; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    // "QMN3" for the player, "QMS3" for the editor.
    void SetMagicNumber(const String& s) { sMagic = s; }
    String GetMagicNumber() const { return sMagic; }
    const char* GetMagicText() const { return sMagic.GetBuffer(); }
    static bool IsProtocolAvailable(Protocol e) { return e == kProtocolTCP; }
    void SetProtocol(Protocol e) { eProtocol = e; }
    Protocol GetProtocol() const { return eProtocol; }

    // Thread body, by protocol.
    void Run() override;
    int32 TCP_Run();
    int32 BLT_Run() { return 0; }
    int32 PSP_Run() { return 0; }
    int32 WII_Run() { return 0; }

    // Main thread, every frame.
    void RunOneFrame();
    // Frees both local requests and, with a network manager, makes a buffer
    // request (mode 3) and a stream request (mode 4).
    int32 CreateLocalRequest();
    QBINRequest* GetLocalBufferRequest() const { return pLocalBufferRequest; }
    QBINRequest* GetLocalStreamRequest() const { return pLocalStreamRequest; }
    QBINRequest* GetHostRequest() const { return pHostRequest; }
    uint32 GetConnectionCount() const { return aConnections.GetCount(); }
    QBINRequest* GetConnectionAt(uint32 i) const { return aConnections[i]; }

    QBINRequest* AddConnection(int32 iSocket);
    void RemoveConnection(QBINRequest* pRequest);
    bool AssignBufferRequest(QBINRequest* pRequest, uint32 iUserID);
    bool AssignStreamRequest(QBINRequest* pRequest, uint32 iUserID);
    bool RemoveAssignedRequest(uint32 iUserID);
    bool HasAssignedBuffer(uint32 iUserID) const { return oBufferAssignments.Contains(iUserID); }
    QBINRequest* GetBufferRequestForUser(uint32 iUserID) const;
    QBINRequest* GetStreamRequestForUser(uint32 iUserID) const;
    QBINRequest* GetBufferRequestFromPeerID(const String& sPeerID) const;
    QBINRequest* GetStreamRequestFromPeerID(const String& sPeerID) const;
    uint32 GetAssignationBuffer(const QBINRequest* pRequest, uint32 n) const;
    void BroadcastSystemMessage(uint32 iCode, uint32 iUserID, uint32 iValue);
    void BroadcastStream(uint32 iLength, const void* pBytes);
    // Forwards an AI broadcast record to every other live, non-local
    // connection that carries AI messages (worker pass or main thread).
    void ForwardBroadcast(const QBINRequest* pFrom, uint32 iLength, const void* pRecord);

    // Starts hosting on the port, or stops it (0, 0xFFFF); 1 when hosting.
    int32 CreateHost(uint16 iPort);
    // The IPv4 address (network order) a host listens on; 0, the default,
    // listens on every address.
    void SetListenAddress(uint32 iAddress) { iListenAddress = iAddress; }
    // Connects to the server; an empty host or port 0xFFFF disconnects.
    void SetHost(const String& sHost, uint16 iPort);
    const String& GetHost() const { return sHost; }
    uint16 GetHostPort() const { return iHostPort; }
    int32 Reset();
    void SearchLANServerOnPort(uint16 iPort);
    int32 GetSearchPort() const { return iSearchPort.load(); }
    // ICMP echo time in seconds: 0 to itself, negative without an answer or
    // when no raw socket can be opened (that needs privileges).
    float Ping(uint32 iSource, uint32 iDestination, uint32 iTimeOutMs);
    // The first non-loopback IPv4 address (network order); 255.255.255.255
    // when there is none.
    static uint32 GetLocalAddress();
    // The Internet checksum.
    static uint16 Checksum(const uint8* pData, uint32 iSize);

    bool BuildAudioStream(Buffer* pAudio, uint32 iUserID, uint32 iTarget, uint32 iFormat, Buffer* pOut);
    bool BuildAIMessage(CommandBuffer* pQueue, uint32 iSender, uint32 iTarget, Buffer* pOut);

    bool IsHosting() const { return bHosting.load(); }
    // Connections the worker accepted that no frame has taken yet.
    uint32 GetAcceptedSocketCount();
    // A record asked to leave the server: done after the frame's records,
    // as it frees the connections.
    void RequestDisconnect() { bDisconnectRequested.store(true); }
    bool IsStopRequested() const { return iStop.load() != 0; }
    // Waits for the worker to leave; the connection state it leaves is
    // cleared at once.
    void StopWorker();
    void StartWorker();

    //--------------------------------------------------------------------------
    // What the worker knows of the game (refreshed by the main thread)
    //--------------------------------------------------------------------------
    void RefreshGameSnapshot();
    uint32 GetLocalUserID() const { return iLocalUserID.load(); }
    uint32 GetApplicationID() const { return iApplicationID.load(); }
    void CopyPlayers(EngineCore::Array<PlayerEntry>& aOut);
    void RestartPingTimer();
    float GetPingElapsed() const;
    EngineCore::Thread::Mutex& GetConnectionMutex() { return oConnectionMutex; }

private:
    QBINConnectionManager(const QBINConnectionManager&) = delete;
    QBINConnectionManager& operator=(const QBINConnectionManager&) = delete;

    void FreeAllConnections();
    // Closes the connections the worker accepted that no frame took.
    void CloseAcceptedSockets();
    void FreeLocalRequests();
    void ClearConnectionState();
    // Under the connection mutex.
    void DropAssignments(QBINRequest* pRequest, bool bRemovePlayers);
    void TCP_Pass();
    bool TCP_SearchLANServerOnPort();
    void QueueHandshake(QBINRequest* pRequest, bool bJoin);
    void ApplyWorkerResults();

    NetworkManager* pNetworkManager = nullptr;
    QBINRequest* pHostRequest = nullptr;
    QBINRequest* pLocalBufferRequest = nullptr;
    QBINRequest* pLocalStreamRequest = nullptr;
    EngineCore::Array<QBINRequest*> aConnections;
    EngineCore::Array<int32> aAcceptedSockets;
    EngineCore::IntegerHashTable<QBINRequest*> oBufferAssignments;
    EngineCore::IntegerHashTable<QBINRequest*> oStreamAssignments;
    EngineCore::Thread::Mutex oConnectionMutex;
    EngineCore::Thread::Mutex oAcceptedMutex;
    std::atomic<int64> iPingStart;
    std::atomic<uint8> iStop{0};
    std::atomic<bool> bHosting{false};
    std::atomic<int32> iSearchPort{-1};
    std::atomic<uint32> iSearchHost{0};
    std::atomic<int32> iIdleSleep{0};
    Protocol eProtocol = kProtocolTCP;
    String sMagic;
    String sHost;
    uint16 iHostPort = 0xFFFF;
    uint32 iListenAddress = 0;
    Buffer oScratch;

    // Snapshot of the game for the worker.
    std::atomic<uint32> iLocalUserID{kNoUser};
    std::atomic<uint32> iApplicationID{0};
    EngineCore::Array<PlayerEntry> aPlayers;
    EngineCore::Thread::Mutex oPlayersMutex;

    // Left by the worker for the main thread.
    std::atomic<bool> bConnectionEnded{false};
    std::atomic<bool> bDisconnectRequested{false};
    std::atomic<bool> bRejoinPending{false};
    int32 iFoundPort = -1;
    std::atomic<bool> bSearchActive{false};
    std::atomic<bool> bSearchDone{false};
    String sFoundServer;
    EngineCore::Thread::Mutex oFoundMutex;
};

} // namespace ClientCore
} // namespace Torvane
