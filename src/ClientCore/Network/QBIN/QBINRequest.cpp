//------------------------------------------------------------------------------
// One connection of the binary session protocol: sockets and buffers.
//------------------------------------------------------------------------------
#include "ClientCore/Network/QBIN/QBINRequest.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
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

// Reads the steady clock, so a change of the system's wall time neither fires nor delays a
// time-out. The value is meaningful as a difference between two calls, not as a date.
int64 NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Tells "nothing possible right now" from a real socket error. The send and receive paths mark the
// connection failed when this returns false, so a code missing here would drop a healthy
// connection.
bool WouldBlock(int iError)
{
    return iError == EAGAIN || iError == EWOULDBLOCK || iError == EINPROGRESS;
}

// A silent proxy must not hold the worker for ever.
constexpr int kProxyReplyTimeOutMs = 5000;
// Limit for one connect attempt in OpenSocket. TCP_Connect may spend it twice, once on the host
// and once on the proxy, and then wait for the proxy's reply: about 5 + 5 + 5 = 15 seconds at
// worst, name lookups not counted.
constexpr int kConnectTimeOutMs = 5000;

// Selects one of the three queues in Drain and DrainInput. Both test for the first two values and
// treat every other value as the stream, so a new kind needs a branch in each of them.
enum InputKind : uint32
{
    kInputAI = 0,
    kInputSystem = 1,
    kInputStream = 2,
};

} // namespace

// Both clocks start at the moment of construction, so a new request does not look idle or overdue
// for a reconnect before it has done anything.
QBINRequest::QBINRequest() : iIdleStart(NowMicroseconds()), iReconnectStart(NowMicroseconds()), sHostName("LocalHost")
{
    oWorkingBuffer.Reserve(kWorkingBufferSize);
}

QBINRequest::~QBINRequest()
{
    // Disconnect returns early when there is no network manager, which would leave an open socket
    // behind; CloseSocket covers that case. After a full Disconnect the descriptor is already -1
    // and the second call does nothing.
    Disconnect();
    CloseSocket();
    if (pSoundStream)
    {
        // The stream is taken off the device before its memory is freed, so that the device does
        // not keep a pointer to freed memory.
        if (SNDDevice* pDevice = Kernel::GetInstance()->GetSNDDevice()) pDevice->UnregisterStream(pSoundStream);
        Memory::Free(pSoundStream);
        pSoundStream = nullptr;
    }
}

QBINConnectionManager* QBINRequest::GetConnectionManager() const
{
    return pNetworkManager ? pNetworkManager->GetQBINConnectionManager() : nullptr;
}

bool QBINRequest::IsValid() const
{
    // The constructor's host name and the default port mean "no host set yet". A request needs
    // both replaced, by SetHost or TCP_CreateHost, to count as valid.
    return iHostPort != kNoPort && !(sHostName == "LocalHost");
}

void QBINRequest::SetPeerID(const String& s)
{
    sPeerID = s;
    // The atomic flag lets Connected, Receive and Send test for a peer ID without touching the
    // string. An empty ID clears it.
    bHasPeerID.store(!s.IsEmpty());
}

void QBINRequest::SetHost(const String& sHost, uint16 iPort)
{
    Log::MessageF(Log::kCategoryNone, "Connected ( %s ) :SetHost %s:%i->%s:%i", Connected() ? "true" : "false",
                  sHostName.GetBuffer(), (int)iHostPort, sHost.GetBuffer(), (int)iPort);
    // Setting the same host and port again keeps a live connection; a change of either one drops
    // it. The disconnect comes before the new values are stored, so the leaving records still go
    // out on the old connection.
    if (!(sHostName == sHost) || iHostPort != iPort)
    {
        Disconnect();
        sHostName = sHost;
        iHostPort = iPort;
    }
    // Runs even when the host is unchanged, so calling SetHost again also revives a request that
    // was given up. The killed flag is left as it is, and IsDead stays true for a killed request.
    iFailureCount.store(0);
    bDead.store(false);
    ResetReconnectTimer();
}

bool QBINRequest::IdleTimeOut() const
{
    // The clock holds microseconds, so 6,000,000 elapsed becomes 6.0 seconds and exceeds the limit
    // of 5; exactly 5.0 does not.
    return (float)(NowMicroseconds() - iIdleStart.load()) * 1e-6f > kIdleTimeOut;
}

void QBINRequest::ResetIdleTimeOut()
{
    // Restarting the idle clock also withdraws the outstanding keep-alive: consumed records prove
    // that the peer is there, so no answer is awaited any more. Receive calls this after each
    // split that consumed bytes.
    iIdleStart.store(NowMicroseconds());
    bKeepAliveOutstanding.store(false);
}

float QBINRequest::GetReconnectElapsed() const
{
    return (float)(NowMicroseconds() - iReconnectStart.load()) * 1e-6f;
}

void QBINRequest::ResetReconnectTimer() { iReconnectStart.store(NowMicroseconds()); }

//------------------------------------------------------------------------------
// Protocol dispatch
//------------------------------------------------------------------------------
bool QBINRequest::Connect() { return iProtocol == kProtocolTCP ? TCP_Connect() : false; }

// Replaces the socket alone. Unlike Disconnect it sends no leaving records and does not take the
// request out of the connection manager, so the session's queues and registration carry over to
// the new socket.
bool QBINRequest::Reconnect()
{
    if (iProtocol != kProtocolTCP) return false;
    TCP_Disconnect();
    return TCP_Connect();
}

void QBINRequest::Stop()
{
    if (iProtocol == kProtocolTCP) TCP_Disconnect();
}

bool QBINRequest::CreateHost(uint16 iPort, uint32 iAddress)
{
    return iProtocol == kProtocolTCP ? TCP_CreateHost(iPort, iAddress) : false;
}

int32 QBINRequest::SendData(Buffer* pBuffer) { return pBuffer ? SendBytes(pBuffer->GetData(), pBuffer->GetSize()) : 0; }

int32 QBINRequest::SendBytes(const uint8* pBytes, uint32 iSize)
{
    return iProtocol == kProtocolTCP ? TCP_SendBytes(pBytes, iSize) : 0;
}

int32 QBINRequest::ReceiveData(Buffer* pBuffer) { return iProtocol == kProtocolTCP ? TCP_ReceiveData(pBuffer) : 0; }

// errno belongs to the calling thread and is overwritten by later library calls, so the value is
// useful straight after a failed socket operation on the same thread.
int32 QBINRequest::GetNetworkError() const { return iProtocol == kProtocolTCP ? errno : 0; }

// Ends the session in a fixed order: queue the leaving records, unregister from the manager, send
// what is queued, then close. It does nothing without a network manager, or when there is neither
// a socket nor a peer ID, which makes a second call after a closed TCP session harmless.
void QBINRequest::Disconnect()
{
    if (!pNetworkManager || (iSocket.load() < 0 && !bHasPeerID.load())) return;
    if (bLocal.load())
    {
        GameManager* pGames = pNetworkManager->GetGameManager();
        Game* pGame = pGames ? pGames->GetGame() : nullptr;
        // Held while the records are built, because they go straight into the shared output. The
        // lock ends with this block, so the manager is called below without the output mutex held.
        ScopedLock oLock(oOutputMutex);
        for (uint32 i = 0; pGame && i < pGame->GetPlayerCount(); i++)
        {
            const GamePlayer* pPlayer = pGame->GetPlayerAt(i);
            if (pPlayer) BuildSystem(MessageBuilder::kServerUserLeft, pPlayer->GetID(), 0, &oOutput, false);
        }
    }
    if (QBINConnectionManager* pManager = GetConnectionManager()) pManager->RemoveConnection(this);
    {
        ScopedLock oLock(oOutputMutex);
        // One non-blocking attempt. Whatever the socket does not take is discarded by the next
        // line, as the connection is about to close.
        SendData(&oOutput);
        oOutput.Empty(false);
    }
    if (iProtocol == kProtocolTCP) TCP_Disconnect();
}

void QBINRequest::CloseSocket()
{
    // The exchange hands the old descriptor to one caller alone. If two threads close at once, the
    // second gets -1, so a descriptor number that the system has already reused is not closed by
    // mistake.
    const int32 iOld = iSocket.exchange(-1);
    if (iOld >= 0) close(iOld);
}

//------------------------------------------------------------------------------
// TCP
//------------------------------------------------------------------------------
bool QBINRequest::InitAddress(sockaddr_in& oAddress, bool bUseProxy)
{
    if (sHostName.GetLength() < 2 || iHostPort == 0) return false;
    String sName = sHostName;
    uint32 iPort = iHostPort;
    if (bUseProxy && pNetworkManager && !pNetworkManager->GetProxyHost().IsEmpty())
    {
        sName = pNetworkManager->GetProxyHost();
        iPort = (uint32)pNetworkManager->GetProxyPort();
    }
    in_addr_t iAddress = INADDR_NONE;
    uint32 aParts[4];
    char cEnd = 0;
    // A dotted address is taken as it is; anything else is looked up.
    if (sscanf(sName.GetBuffer(), "%u.%u.%u.%u%c", &aParts[0], &aParts[1], &aParts[2], &aParts[3], &cEnd) == 4)
        iAddress = inet_addr(sName.GetBuffer());
    if (iAddress == INADDR_NONE)
    {
        addrinfo oHints;
        memset(&oHints, 0, sizeof(oHints));
        oHints.ai_family = AF_INET;
        oHints.ai_socktype = SOCK_STREAM;
        addrinfo* pResult = nullptr;
        if (getaddrinfo(sName.GetBuffer(), nullptr, &oHints, &pResult) == 0 && pResult)
        {
            iAddress = reinterpret_cast<sockaddr_in*>(pResult->ai_addr)->sin_addr.s_addr;
            freeaddrinfo(pResult);
        }
    }
    if (iAddress == INADDR_NONE) return false;
    memset(&oAddress, 0, sizeof(oAddress));
    oAddress.sin_family = AF_INET;
    oAddress.sin_addr.s_addr = iAddress;
    oAddress.sin_port = htons((uint16)iPort);
    return true;
}

// Creates a TCP socket and connects it within the time limit. iSocket is set on success alone; on
// each failure the new descriptor is closed here, so the caller has nothing to release.
bool QBINRequest::OpenSocket(const sockaddr_in& oAddress, bool)
{
    const int iFD = socket(AF_INET, SOCK_STREAM, 0);
    if (iFD < 0) return false;
    int iOne = 1;
    setsockopt(iFD, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof(iOne));
    // The connect waits in short steps so that a worker asked to stop does
    // not sit in an unreachable host's time-out.
    const int iFlags = fcntl(iFD, F_GETFL, 0);
    fcntl(iFD, F_SETFL, iFlags | O_NONBLOCK);
    bool bConnected = connect(iFD, reinterpret_cast<const sockaddr*>(&oAddress), sizeof(oAddress)) == 0;
    if (!bConnected && errno == EINPROGRESS)
    {
        QBINConnectionManager* pManager = GetConnectionManager();
        const int64 iDeadline = NowMicroseconds() + (int64)kConnectTimeOutMs * 1000;
        // A requested stop ends the loop like a time-out does: bConnected is still false and the
        // socket is closed below. With waits of 20 ms, a stop is noticed within about that time.
        while (NowMicroseconds() < iDeadline && !(pManager && pManager->IsStopRequested()))
        {
            fd_set oWrite;
            FD_ZERO(&oWrite);
            FD_SET(iFD, &oWrite);
            timeval oWait = {0, 20000};
            const int r = select(iFD + 1, nullptr, &oWrite, nullptr, &oWait);
            if (r < 0 && errno != EINTR) break;
            if (r <= 0) continue;
            int iError = 0;
            socklen_t iLength = sizeof(iError);
            // A socket also turns writable when its connect has failed, so being writable proves
            // nothing. SO_ERROR holds the real outcome, and 0 means connected.
            bConnected = getsockopt(iFD, SOL_SOCKET, SO_ERROR, &iError, &iLength) == 0 && iError == 0;
            break;
        }
    }
    if (!bConnected)
    {
        close(iFD);
        return false;
    }
    // Restores the original blocking mode. TCP_SendBytes and TCP_ReceiveData pass MSG_DONTWAIT
    // themselves and so still do not block.
    fcntl(iFD, F_SETFL, iFlags);
    iSocket.store(iFD);
    return true;
}

// Tries the host directly, then through the proxy if one is set. Success clears both the dead and
// the failed flag; without that, Receive would keep returning false because of an earlier failure.
bool QBINRequest::TCP_Connect()
{
    sockaddr_in oAddress;
    if (InitAddress(oAddress, false) && OpenSocket(oAddress, false))
    {
        bDead.store(false);
        bFailed.store(false);
        return true;
    }
    // Separates a request without a usable host from one whose host cannot be reached. The first
    // is marked dead at once, since a proxy would not help it.
    if (sHostName.GetLength() < 2 || iHostPort == 0)
    {
        bDead.store(true);
        return false;
    }
    if (pNetworkManager && !pNetworkManager->GetProxyHost().IsEmpty())
    {
        if (InitAddress(oAddress, true) && OpenSocket(oAddress, true))
        {
            if (ConnectToProxy())
            {
                bDead.store(false);
                bFailed.store(false);
                return true;
            }
            // The proxy accepted the connection but not the request. The socket has to go, or
            // Connected would report a link that does not reach the host.
            CloseSocket();
        }
    }
    iSocket.store(-1);
    // The request stays alive, and so open to another attempt, when the network manager reports
    // that it could wake the connection; otherwise it is marked dead.
    bDead.store(!(pNetworkManager && pNetworkManager->WakeUpConnection()));
    return false;
}

// Asks the proxy, over the socket OpenSocket has just stored, to open the way to the real host.
// The exchange has the form of a SOCKS version 4 CONNECT. The caller closes the socket when this
// returns false.
bool QBINRequest::ConnectToProxy()
{
    const int32 iFD = iSocket.load();
    if (iFD < 0) return false;
    uint8 aRequest[512];
    uint32 n = 0;
    aRequest[n++] = 4;
    aRequest[n++] = 1;
    // The port goes out high byte first, whatever the machine's byte order: 8080 is 0x1F90 and is
    // sent as 0x1F, 0x90.
    aRequest[n++] = (uint8)(iHostPort >> 8);
    aRequest[n++] = (uint8)iHostPort;
    in_addr_t iAddress = inet_addr(sHostName.GetBuffer());
    if (iAddress == INADDR_NONE)
    {
        addrinfo oHints;
        memset(&oHints, 0, sizeof(oHints));
        oHints.ai_family = AF_INET;
        addrinfo* pResult = nullptr;
        if (getaddrinfo(sHostName.GetBuffer(), nullptr, &oHints, &pResult) == 0 && pResult)
        {
            iAddress = reinterpret_cast<sockaddr_in*>(pResult->ai_addr)->sin_addr.s_addr;
            freeaddrinfo(pResult);
        }
    }
    if (iAddress == 0)
    {
        const uint32 iLength = sHostName.GetCharCount() + 1;
        if (iLength > sizeof(aRequest) - n - 1) return false;
        memcpy(aRequest + n, sHostName.GetBuffer(), iLength);
        n += iLength;
    }
    else
    {
        memcpy(aRequest + n, &iAddress, 4);
        n += 4;
    }
    aRequest[n++] = 0;
    if (send(iFD, aRequest, n, MSG_NOSIGNAL) != (ssize_t)n) return false;

    uint8 aReply[16];
    uint32 iReceived = 0;
    const int64 iDeadline = NowMicroseconds() + (int64)kProxyReplyTimeOutMs * 1000;
    // TCP may deliver the reply in pieces, so each read appends after the bytes already held until
    // 8 have arrived, the proxy closes or the deadline passes.
    while (iReceived < 8 && NowMicroseconds() < iDeadline)
    {
        fd_set oRead;
        FD_ZERO(&oRead);
        FD_SET(iFD, &oRead);
        timeval oWait = {0, 10000};
        if (select(iFD + 1, &oRead, nullptr, nullptr, &oWait) <= 0) continue;
        const ssize_t r = recv(iFD, aReply + iReceived, sizeof(aReply) - iReceived, 0);
        if (r <= 0)
        {
            if (r < 0 && WouldBlock(errno)) continue;
            break;
        }
        iReceived += (uint32)r;
    }
    if (iReceived < 3) return false;
    if (aReply[1] == 90) return true;
    if (pNetworkManager) pNetworkManager->SetPendingError(String("Proxy NetworkRequest Denied"));
    return false;
}

// Opens the listening socket. Failures are logged and returned as false, and iSocket is set once
// listen has succeeded, so a half-built listener is not visible to other threads.
bool QBINRequest::TCP_CreateHost(uint16 iPort, uint32 iAddress)
{
    iHostPort = iPort;
    if (iPort == 0)
    {
        Log::Warning(Log::kCategoryNetwork, "Cannot create listener  : invalid port.");
        return false;
    }
    const int iFD = socket(AF_INET, SOCK_STREAM, 0);
    if (iFD < 0)
    {
        Log::WarningF(Log::kCategoryNetwork, "Cannot create listener (error code : %d).", errno);
        return false;
    }
    // A listener that failed half-way is closed, not kept in the request.
    int iOne = 1;
    // Lets the port be bound again while connections of an earlier listener are still in
    // TIME_WAIT; otherwise a quick restart of the host could fail in bind.
    if (setsockopt(iFD, SOL_SOCKET, SO_REUSEADDR, &iOne, sizeof(iOne)) != 0)
    {
        Log::WarningF(Log::kCategoryNetwork, "Cannot setup listener (error code : %d).", errno);
        close(iFD);
        return false;
    }
    setsockopt(iFD, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof(iOne));
    sockaddr_in oAddress;
    memset(&oAddress, 0, sizeof(oAddress));
    oAddress.sin_family = AF_INET;
    oAddress.sin_addr.s_addr = iAddress;
    oAddress.sin_port = htons(iPort);
    if (bind(iFD, reinterpret_cast<sockaddr*>(&oAddress), sizeof(oAddress)) != 0)
    {
        Log::WarningF(Log::kCategoryNetwork, "Cannot bind listener (error code : %d).", errno);
        close(iFD);
        return false;
    }
    if (listen(iFD, 1024) != 0)
    {
        Log::WarningF(Log::kCategoryNetwork, "Cannot create listener (error code : %d).", errno);
        close(iFD);
        return false;
    }
    iSocket.store(iFD);
    // Replaces the default host name with this machine's address, which also makes IsValid accept
    // a hosting request.
    sHostName = NetworkManager::GetCurrentIP();
    Log::MessageF(Log::kCategoryNetwork, "Server created on port %d.", (int)iPort);
    return true;
}

void QBINRequest::TCP_Disconnect()
{
    const int32 iFD = iSocket.exchange(-1);
    if (iFD < 0) return;
    // Shuts both directions before closing, so the connection ends even if another descriptor
    // still refers to the same socket.
    shutdown(iFD, SHUT_RDWR);
    close(iFD);
}

// Returns the bytes taken, which may be fewer than asked. 0 means that the socket is full and the
// data should be kept for later; -1 means failure, with bFailed set. MSG_NOSIGNAL turns a write to
// a closed peer into an error instead of a SIGPIPE that would end the process.
int32 QBINRequest::TCP_SendBytes(const uint8* pBytes, uint32 iSize)
{
    if (!pBytes || iSize == 0) return 0;
    const int32 iFD = iSocket.load();
    if (iFD < 0)
    {
        bFailed.store(true);
        return -1;
    }
    const ssize_t r = send(iFD, pBytes, iSize, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0)
    {
        if (WouldBlock(errno)) return 0;
        bFailed.store(true);
    }
    return (int32)r;
}

// Appends what has arrived to the buffer without waiting. A result of 0 or -1 does not by itself
// mean a lost connection, as nothing may be waiting; bFailed tells the difference. The buffer must
// not be null.
int32 QBINRequest::TCP_ReceiveData(Buffer* pBuffer)
{
    const int32 iFD = iSocket.load();
    if (iFD < 0)
    {
        bFailed.store(true);
        return -1;
    }
    int iWaiting = 0;
    if (ioctl(iFD, FIONREAD, &iWaiting) != 0) iWaiting = 0;
    if (iWaiting <= 0)
    {
        // Readable with nothing waiting: the peer closed the connection.
        char c;
        const ssize_t r = recv(iFD, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0 || (r < 0 && !WouldBlock(errno))) bFailed.store(true);
        return 0;
    }
    // Reached with a full buffer. Capacity doubles from 1 MiB through 2, 4 and 8 to 16 MiB; at 16
    // the next doubling would be 32, over the limit, and the peer is killed.
    if (pBuffer->GetCapacity() == pBuffer->GetSize())
    {
        // The bound: a peer whose bytes never make a record is dropped.
        if ((uint64)pBuffer->GetCapacity() * 2 > kMaxWorkingBufferSize ||
            !pBuffer->Reserve(pBuffer->GetCapacity() ? pBuffer->GetCapacity() * 2 : kWorkingBufferSize))
        {
            Log::WarningF(Log::kCategoryNetwork, "QBIN: %s sent %u bytes without a complete record: dropped",
                          sHostName.GetBuffer(), pBuffer->GetSize());
            bFailed.store(true);
            bKilled.store(true);
            return -1;
        }
    }
    const uint32 iFree = pBuffer->GetCapacity() - pBuffer->GetSize();
    const ssize_t r = recv(iFD, pBuffer->GetData() + pBuffer->GetSize(), iFree, MSG_DONTWAIT);
    if (r < 0)
    {
        if (!WouldBlock(errno)) bFailed.store(true);
        return (int32)r;
    }
    if (r == 0)
    {
        bFailed.store(true);
        return 0;
    }
    pBuffer->SetDataSize(pBuffer->GetSize() + (uint32)r);
    // Grows ahead of the next call when this read filled the buffer. A failed reservation is not
    // an error here, because the next call finds the buffer full and tries again.
    if (pBuffer->GetSize() == pBuffer->GetCapacity() && (uint64)pBuffer->GetCapacity() * 2 <= kMaxWorkingBufferSize)
        pBuffer->Reserve(pBuffer->GetCapacity() * 2);
    return (int32)r;
}

//------------------------------------------------------------------------------
// Worker steps
//------------------------------------------------------------------------------
bool QBINRequest::Receive()
{
    if (iSocket.load() < 0 && !bHasPeerID.load())
    {
        Connect();
        if (iSocket.load() < 0 && !bHasPeerID.load()) return false;
    }
    ReceiveData(&oWorkingBuffer);
    if (bFailed.load()) return false;
    // The set opposite to the one DrainInput reads: selector 1 gives set 0 here and set 1 there.
    // The two expressions must stay complementary, and the queueing methods below repeat this one.
    InputSet& oSet = aInputs[iInputSelector.load() == 1 ? 0 : 1];
    uint32 iConsumed;
    {
        ScopedLock oLock(oSet.oMutex);
        iConsumed = SplitWorkingBuffer(&oWorkingBuffer, &oSet.oAI, &oSet.oSystem, &oSet.oStream);
    }
    // An incomplete record stays in the working buffer and is completed by later reads. It does
    // not restart the idle clock either, so a peer that sends fragments without finishing a record
    // still counts as idle.
    if (!iConsumed) return true;
    ResetIdleTimeOut();
    // Keeps the unfinished tail: with 130 bytes held and 100 consumed, the last 30 move to the
    // front.
    if (iConsumed >= oWorkingBuffer.GetSize())
        oWorkingBuffer.Empty(false);
    else
        oWorkingBuffer.RemoveLeft(iConsumed);
    return true;
}

bool QBINRequest::Send()
{
    if (iSocket.load() < 0 && !bHasPeerID.load()) Connect();
    if (iSocket.load() < 0) return false;
    // The main thread is queueing at this moment. Returning true reports no failure, and the
    // output waits for the next step.
    if (!oOutputMutex.TryLock()) return true;
    const int32 iSent = SendData(&oOutput);
    if (iSent > 0)
    {
        // A partial send leaves the rest at the front of the queue, so the next step continues
        // with the first unsent byte.
        if ((uint32)iSent >= oOutput.GetSize())
            oOutput.Empty(false);
        else
            oOutput.RemoveLeft((uint32)iSent);
    }
    oOutput.SetReadPosition(0);
    const int32 iStreamSent = SendBytes(oStreamOutput.GetData(), oStreamOutput.GetSize());
    if (iStreamSent > 0) oStreamOutput.Consume((uint32)iStreamSent);
    oOutputMutex.Unlock();
    return !bFailed.load();
}

//------------------------------------------------------------------------------
// Queueing
//------------------------------------------------------------------------------
bool QBINRequest::LoopbackToInput(const Buffer& oRecords)
{
    // Into the set the worker fills, under its mutex: the main thread and
    // the worker both loop records back.
    Buffer oCopy;
    if (!oCopy.AddData(oRecords.GetSize(), oRecords.GetData())) return false;
    InputSet& oSet = aInputs[iInputSelector.load() == 1 ? 0 : 1];
    ScopedLock oLock(oSet.oMutex);
    SplitWorkingBuffer(&oCopy, &oSet.oAI, &oSet.oSystem, &oSet.oStream);
    return true;
}

// Queues one system message. On a local request of a hosting process the record goes to the input
// instead of a socket, so the host handles its own messages through the same path as received
// ones. A code for which nothing is built counts as success.
bool QBINRequest::SendSystemMessage(uint32 iCode, uint32 iUserID, uint32 iValue, bool bHost)
{
    Buffer oRecord;
    if (!BuildSystem(iCode, iUserID, iValue, &oRecord, bHost)) return true;
    QBINConnectionManager* pManager = GetConnectionManager();
    if (bLocal.load() && pManager && pManager->IsHosting()) return LoopbackToInput(oRecord);
    ScopedLock oLock(oOutputMutex);
    oOutput.AddData(oRecord.GetSize(), oRecord.GetData());
    return true;
}

void QBINRequest::SendAIMessages(uint32 iLength, const void* pBytes)
{
    if (!iLength || !pBytes) return;
    QBINConnectionManager* pManager = GetConnectionManager();
    if (bLocal.load() && pManager && pManager->IsHosting())
    {
        InputSet& oSet = aInputs[iInputSelector.load() == 1 ? 0 : 1];
        ScopedLock oLock(oSet.oMutex);
        oSet.oAI.AddData(iLength, pBytes);
        return;
    }
    ScopedLock oLock(oOutputMutex);
    oOutput.AddData(iLength, pBytes);
}

void QBINRequest::SendStream(uint32 iLength, const void* pBytes)
{
    if (!iLength || !pBytes) return;
    QBINConnectionManager* pManager = GetConnectionManager();
    if (bLocal.load() && pManager && pManager->IsHosting())
    {
        InputSet& oSet = aInputs[iInputSelector.load() == 1 ? 0 : 1];
        ScopedLock oLock(oSet.oMutex);
        oSet.oStream.AddData(iLength, pBytes);
        return;
    }
    // The record's own format sets the bound; one without a format word
    // gets the least.
    const uint8* pRecord = static_cast<const uint8*>(pBytes);
    uint32 iFormat = 0;
    // The format word follows the first four payload bytes, so 17 + 8 = 25 bytes are needed to
    // read it. Bytes 44 AC 02 00 (hexadecimal) give 0x0002AC44: a frequency of 44100 from the low
    // 16 bits and 2 channels from the next 8.
    if (iLength >= kHeaderSize + 8)
        iFormat = (uint32)pRecord[kHeaderSize + 4] | ((uint32)pRecord[kHeaderSize + 5] << 8) |
                  ((uint32)pRecord[kHeaderSize + 6] << 16) | ((uint32)pRecord[kHeaderSize + 7] << 24);
    const uint64 iBound = StreamBacklogBound(iFormat & 0xFFFF, (iFormat >> 16) & 0xFF);
    ScopedLock oLock(oOutputMutex);
    oStreamOutput.Append(pBytes, iLength, iBound);
}

// Takes a whole record, header included. The local path strips the 17 header bytes, because the AI
// input queue holds bare payloads, and a record with no payload is ignored there.
void QBINRequest::SendBroadcastAIMessages(uint32 iLength, const void* pBytes)
{
    if (iLength < kHeaderSize || !pBytes) return;
    const uint8* pRecord = static_cast<const uint8*>(pBytes);
    QBINConnectionManager* pManager = GetConnectionManager();
    if (bLocal.load() && pManager && pManager->IsHosting())
    {
        if (iLength == kHeaderSize) return;
        InputSet& oSet = aInputs[iInputSelector.load() == 1 ? 0 : 1];
        ScopedLock oLock(oSet.oMutex);
        oSet.oAI.AddData(iLength - kHeaderSize, pRecord + kHeaderSize);
        return;
    }
    ScopedLock oLock(oOutputMutex);
    // Taken before the append, as it is the new record's offset in the queue. With 40 bytes
    // already queued, the target field at record offset 13 is patched at bytes 53 to 56.
    const uint32 iStart = oOutput.GetSize();
    if (!oOutput.AddData(iLength, pRecord)) return;
    // While the host state is below 2, the target is overwritten with the user the connection
    // manager assigns to this request, low byte first as in the rest of the header.
    if (iHostState.load() < 2 && pManager)
    {
        const uint32 iUser = pManager->GetAssignationBuffer(this, 0);
        const uint8 a[4] = {(uint8)iUser, (uint8)(iUser >> 8), (uint8)(iUser >> 16), (uint8)(iUser >> 24)};
        oOutput.WriteDataAt(4, a, iStart + 13);
    }
}

//------------------------------------------------------------------------------
// Input drains
//------------------------------------------------------------------------------
bool QBINRequest::Drain(InputSet& oSet, uint32 iKind, Buffer& oTo)
{
    Buffer& oFrom = iKind == kInputAI ? static_cast<Buffer&>(oSet.oAI)
                    : iKind == kInputSystem ? static_cast<Buffer&>(oSet.oSystem)
                                            : oSet.oStream;
    // If the worker holds the set, the records stay where they are and a later call fetches them;
    // the main thread does not wait.
    if (!oSet.oMutex.TryLock()) return false;
    if (oFrom.GetSize())
    {
        oTo.AddData(oFrom.GetSize(), oFrom.GetData());
        oFrom.Empty(false);
    }
    oSet.oMutex.Unlock();
    return true;
}

// Moves one kind of input to the main thread's own queue and returns whether that queue holds
// anything, including bytes left from earlier calls. Main thread only, since it alone may switch
// the sets.
bool QBINRequest::DrainInput(uint32 iKind)
{
    Buffer& oTo = iKind == kInputAI ? static_cast<Buffer&>(oAIInput)
                  : iKind == kInputSystem ? static_cast<Buffer&>(oSystemInput)
                                          : oStreamInput;
    // Two passes are enough: the first empties the current set and may switch, the second drains
    // the set just gained. With selector 1, set 1 is drained; if it is then empty and set 0 has
    // data, the selector becomes 0 and set 0 is drained in the same call.
    for (uint32 iPass = 0; iPass < 2; iPass++)
    {
        const uint8 iSelector = iInputSelector.load();
        InputSet& oMine = aInputs[iSelector == 0 ? 0 : 1];
        InputSet& oOther = aInputs[iSelector == 0 ? 1 : 0];
        Drain(oMine, iKind, oTo);
        // Only an emptied set is given back to the worker; the other set is
        // looked at under its mutex, as the worker may be filling it.
        bool bSwitch = false;
        if (oMine.oMutex.TryLock())
        {
            // The test covers all three kinds. Audio still waiting in this set holds back the
            // switch even when system messages are being drained, so a set goes back to the worker
            // with nothing unread in it.
            const bool bMineEmpty = oMine.IsEmpty();
            oMine.oMutex.Unlock();
            if (bMineEmpty && oOther.oMutex.TryLock())
            {
                bSwitch = !oOther.IsEmpty();
                if (bSwitch) iInputSelector.store(iSelector == 0 ? 1 : 0);
                oOther.oMutex.Unlock();
            }
        }
        if (!bSwitch) break;
    }
    return oTo.GetSize() != 0;
}

bool QBINRequest::GetInputSystemMessages() { return DrainInput(kInputSystem); }
bool QBINRequest::GetInputAIMessages() { return DrainInput(kInputAI); }
bool QBINRequest::GetInputStream() { return DrainInput(kInputStream); }

} // namespace ClientCore
} // namespace Torvane
