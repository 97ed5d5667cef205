//------------------------------------------------------------------------------
// One connection of the binary session protocol: to a server, from a client
// to this host, or one of the two local requests that stand for the local
// game.
//
// Record layout (17-byte header, little-endian):
//   0 magic "QMN3"/"QMS3"   4 kind   5 u32 payload length   9 u32 user id
//   13 u32 command code (system), target (AI messages) or 0 (audio)
//
// Threads: the connection manager's worker runs Receive, Send and the
// connection operations they trigger; the main thread queues records, drains
// the input and processes it. The worker splits received records into one of
// two input sets under that set's mutex while the main thread drains the
// other one; the main thread alone switches sets, and only try-locks, so a
// frame never waits for a socket. The output is queued under the output
// mutex, which the worker only try-locks.
//
// QBINRequestRecords.cpp holds the record building, splitting and
// processing; QBINRequest.cpp the sockets and buffers.
//------------------------------------------------------------------------------
#pragma once

#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/QBIN/QBINStreamOutput.h"
#include "EngineCore/Kernel/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

struct sockaddr_in;

namespace Torvane
{
namespace EngineCore
{
class SNDStream;
}

namespace ClientCore
{

class NetworkManager;
class QBINConnectionManager;

// Adds a table entry, or replaces the one of that key.
template <typename Table, typename K, typename V>
inline bool PutEntry(Table& o, const K& k, const V& v)
{
    return o.Set(k, v) || o.Add(k, v);
}

class QBINRequest
{
public:
    typedef EngineCore::uint8 uint8;
    typedef EngineCore::uint16 uint16;
    typedef EngineCore::uint32 uint32;
    typedef EngineCore::int32 int32;
    typedef EngineCore::int64 int64;
    typedef EngineCore::uint64 uint64;
    typedef EngineCore::String String;
    typedef EngineCore::Buffer Buffer;
    typedef EngineCore::CommandBuffer CommandBuffer;

    // Mode bits: keep-alive supervision, AI messages, audio stream.
    static constexpr uint8 kModeKeepAlive = 1;
    static constexpr uint8 kModeAIMessages = 2;
    static constexpr uint8 kModeStream = 4;
    static constexpr uint16 kNoPort = 0xFFFF;
    static constexpr uint32 kProtocolTCP = 1;

    static constexpr uint32 kHeaderSize = 17;
    static constexpr uint8 kKindSystem = 'S';
    static constexpr uint8 kKindClient = 'T';
    static constexpr uint8 kKindHost = 'Y';
    static constexpr uint8 kKindMessage = 'M';
    static constexpr uint8 kKindBroadcast = 'B';
    static constexpr uint8 kKindEveryPlayer = 'C';
    static constexpr uint8 kKindAudio = 'N';
    static constexpr uint8 kUserMarker = 'U';
    // Working buffer reserved at first, and the most it may hold: a peer
    // whose bytes never form a record within it is dropped.
    static constexpr uint32 kWorkingBufferSize = 0x100000;
    static constexpr uint32 kMaxWorkingBufferSize = 16 * 0x100000;
    static constexpr float kIdleTimeOut = 5.0f;

    QBINRequest();
    // Disconnects (taking the request out of the manager), frees the sound
    // stream and the buffers.
    ~QBINRequest();

    //--------------------------------------------------------------------------
    // State
    //--------------------------------------------------------------------------
    bool HasFailed() const { return bFailed.load(); }
    bool IsLocal() const { return bLocal.load(); }
    void SetLocal(bool b) { bLocal.store(b); }
    bool IsDead() const { return bKilled.load() || bDead.load(); }
    void Kill() { bKilled.store(true); }
    void SetDead(bool b) { bDead.store(b); }
    bool IsKilled() const { return bKilled.load(); }
    bool Connected() const { return iSocket.load() >= 0 || bHasPeerID.load(); }
    bool IsValid() const;
    uint8 GetMode() const { return iMode.load(); }
    void SetMode(uint8 i) { iMode.store(i); }
    uint8 GetClientState() const { return iClientState.load(); }
    void SetClientState(uint8 i) { iClientState.store(i); }
    uint8 GetHostState() const { return iHostState.load(); }
    void SetHostState(uint8 i) { iHostState.store(i); }
    bool IsKeepAliveOutstanding() const { return bKeepAliveOutstanding.load(); }
    void SetKeepAliveOutstanding() { bKeepAliveOutstanding.store(true); }
    uint32 GetFailureCount() const { return iFailureCount.load(); }
    void AddFailure() { iFailureCount.fetch_add(1); }
    void ClearFailures() { iFailureCount.store(0); }

    const String& GetPeerID() const { return sPeerID; }
    void SetPeerID(const String& s);
    int32 GetSocket() const { return iSocket.load(); }
    void SetSocket(int32 i) { iSocket.store(i); }
    Buffer* GetWorkingBuffer() { return &oWorkingBuffer; }
    void SetNetworkManager(NetworkManager* p) { pNetworkManager = p; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    QBINConnectionManager* GetConnectionManager() const;
    const String& GetHostName() const { return sHostName; }
    uint16 GetHostPort() const { return iHostPort; }
    void SetProtocol(uint32 i) { iProtocol = i; }
    uint32 GetProtocol() const { return iProtocol; }

    // Logs the change; a different host or port disconnects first. Clears
    // the failures and the dead flag and restarts the reconnect clock.
    void SetHost(const String& sHost, uint16 iPort);

    //--------------------------------------------------------------------------
    // Sockets, by protocol (only TCP has a back end)
    //--------------------------------------------------------------------------
    bool Connect();
    bool Reconnect();
    void Disconnect();
    void Stop();
    // Listens on the port of one IPv4 address (network order), or of every
    // address (0).
    bool CreateHost(uint16 iPort, uint32 iAddress = 0);
    int32 SendData(Buffer* pBuffer);
    int32 SendBytes(const uint8* pBytes, uint32 iSize);
    int32 ReceiveData(Buffer* pBuffer);
    int32 GetNetworkError() const;
    bool InitAddress(sockaddr_in& oAddress, bool bUseProxy);
    bool ConnectToProxy();
    // Closes the socket without the leaving records (the peer is gone).
    void CloseSocket();

    // Worker steps.
    bool Receive();
    bool Send();

    //--------------------------------------------------------------------------
    // Queueing (main thread; the worker forwards AI records through them)
    //--------------------------------------------------------------------------
    bool SendSystemMessage(uint32 iCode, uint32 iUserID, uint32 iValue, bool bHost);
    void SendAIMessages(uint32 iLength, const void* pBytes);
    // Audio records for the peer; what it does not read in time is bounded
    // as the played stream is (StreamBacklogBound), the oldest going first.
    void SendStream(uint32 iLength, const void* pBytes);
    void SendBroadcastAIMessages(uint32 iLength, const void* pBytes);

    //--------------------------------------------------------------------------
    // Input drains (main thread)
    //--------------------------------------------------------------------------
    bool GetInputSystemMessages();
    bool GetInputAIMessages();
    bool GetInputStream();
    CommandBuffer& GetSystemInput() { return oSystemInput; }
    CommandBuffer& GetAIInput() { return oAIInput; }
    Buffer& GetStreamInput() { return oStreamInput; }
    // The queued output; the caller holds the output mutex or owns both ends.
    CommandBuffer& GetOutput() { return oOutput; }
    QBINStreamOutput& GetStreamOutput() { return oStreamOutput; }
    EngineCore::Thread::Mutex& GetOutputMutex() { return oOutputMutex; }

    bool IdleTimeOut() const;
    void ResetIdleTimeOut();
    float GetReconnectElapsed() const;
    void ResetReconnectTimer();

    //--------------------------------------------------------------------------
    // Records (QBINRequestRecords.cpp)
    //--------------------------------------------------------------------------
    // Appends the system record of the code (sometimes two); false when
    // nothing was appended.
    bool BuildSystem(uint32 iCode, uint32 iUserID, uint32 iValue, Buffer* pOut, bool bHost);
    // Splits the complete records at the source's front into the queues; the
    // bytes consumed, which the caller drops.
    uint32 SplitWorkingBuffer(Buffer* pSource, CommandBuffer* pAI, CommandBuffer* pSystem, Buffer* pStream);
    void ProcessSystem();
    void ProcessAIMessages();
    void ProcessStream();
    EngineCore::SNDStream* GetSoundStream() const { return pSoundStream; }

    // The first magic at or after iFrom: the manager's, else "QMS3", else
    // "QMN3"; -1 when none.
    static int64 FindMagic(const uint8* pData, uint64 iSize, uint64 iFrom, const char* pOwnMagic);
    // The most audio, in bytes, that may wait for a listener of a stream of
    // the format: two seconds of 16-bit samples, and never less than 64 KiB.
    static uint64 StreamBacklogBound(uint32 iFrequency, uint32 iChannels);

private:
    // Appends received audio to the sound stream within a bounded backlog;
    // takes the stream's locks itself.
    void AppendBoundedAudio(uint32 iAudio, const uint8* pAudio);
    QBINRequest(const QBINRequest&) = delete;
    QBINRequest& operator=(const QBINRequest&) = delete;

    struct InputSet
    {
        CommandBuffer oAI;
        CommandBuffer oSystem;
        Buffer oStream;
        EngineCore::Thread::Mutex oMutex;
        bool IsEmpty() const { return !oAI.GetSize() && !oSystem.GetSize() && !oStream.GetSize(); }
    };

    bool TCP_Connect();
    bool TCP_CreateHost(uint16 iPort, uint32 iAddress);
    void TCP_Disconnect();
    int32 TCP_SendBytes(const uint8* pBytes, uint32 iSize);
    int32 TCP_ReceiveData(Buffer* pBuffer);
    bool OpenSocket(const sockaddr_in& oAddress, bool bProxy);
    bool LoopbackToInput(const Buffer& oRecords);
    // Moves the worker input of one kind to the main-thread input.
    bool DrainInput(uint32 iKind);
    static bool Drain(InputSet& oSet, uint32 iKind, Buffer& oTo);
    bool IsHostDirected(bool bHost) const;
    void ForwardBroadcast(const uint8* pRecord, uint32 iLength);
    void DeliverToPlayers(const uint8* pPayload, uint32 iLength, uint32 iTarget, bool bAll, CommandBuffer* pAI);
    void ProcessSystemRecord(uint8 iKind, uint32 iUser, uint32 iCode, const uint8* pPayload, uint32 iLength);

    std::atomic<bool> bKeepAliveOutstanding{false};
    std::atomic<bool> bLocal{true};
    std::atomic<uint8> iMode{0};
    std::atomic<uint8> iClientState{0};
    std::atomic<uint8> iHostState{0};
    Buffer oWorkingBuffer;
    // Monotonic microseconds of the last restart.
    std::atomic<int64> iIdleStart;
    std::atomic<int64> iReconnectStart;
    std::atomic<uint32> iFailureCount{0};
    CommandBuffer oSystemInput;
    CommandBuffer oAIInput;
    Buffer oStreamInput;
    Buffer oScratch;
    InputSet aInputs[2];
    // 0: the main thread drains set 0 and the worker fills set 1.
    std::atomic<uint8> iInputSelector{1};
    CommandBuffer oOutput;
    EngineCore::Thread::Mutex oOutputMutex;
    QBINStreamOutput oStreamOutput;
    EngineCore::SNDStream* pSoundStream = nullptr;
    // The format the sound stream was registered with.
    uint16 iStreamFrequency = 0;
    uint8 iStreamChannels = 0;
    NetworkManager* pNetworkManager = nullptr;
    String sHostName;
    uint16 iHostPort = kNoPort;
    uint32 iProtocol = kProtocolTCP;
    String sPeerID;
    std::atomic<bool> bHasPeerID{false};
    std::atomic<int32> iSocket{-1};
    std::atomic<bool> bFailed{false};
    std::atomic<bool> bKilled{false};
    std::atomic<bool> bDead{false};
};

} // namespace ClientCore
} // namespace Torvane
