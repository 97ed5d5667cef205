//------------------------------------------------------------------------------
// One HTTP/1.0 exchange of the HTTP client: the request bytes, the TCP
// socket, the reply as it arrives and the caller's callbacks.
//
// The worker thread runs Connect, SendRequest and ReceiveRequest while it
// holds the HTTP client's mutex; the main thread runs ProcessRequest, which
// hands the reply to the caller's process callback. The flags that the main
// thread reads without the mutex (complete, dead, finished) are atomic: once
// a request reads complete, the worker no longer touches it.
//------------------------------------------------------------------------------
#pragma once

#include "ClientCore/Network/MessageBuilder.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <atomic>

namespace Torvane
{
namespace ClientCore
{

class NetworkManager;

class HTTPRequest
{
public:
    typedef EngineCore::int32 int32;
    typedef EngineCore::uint8 uint8;
    typedef EngineCore::uint16 uint16;
    typedef EngineCore::uint32 uint32;
    typedef EngineCore::int64 int64;
    typedef EngineCore::uint64 uint64;
    typedef EngineCore::String String;
    typedef EngineCore::Buffer Buffer;

    typedef uint32 (*ProcessCallback)(const uint8* pData, uint32 iSize, uint32 iTotal, bool bComplete,
                                      const char* pHeader, void* pUserData1, void* pUserData2);
    typedef bool (*QueryCallback)(void* pUserData1, void* pUserData2);

    enum Kind : uint32
    {
        kKindGet = 1,
        kKindPost = 2,
        kKindFilePost = 3,
    };

    enum Driver : int32
    {
        kDriverTCP = 1,
    };

    // Process callback answers; any other value means "all delivered data
    // taken" and serves as a progress mark.
    static constexpr uint32 kResultDone = 0;
    static constexpr uint32 kResultNothing = (uint32)-1;
    static constexpr uint32 kResultCannotProcess = (uint32)-2;
    static constexpr uint32 kResultWait = (uint32)-16;
    static constexpr uint32 kResultPause = (uint32)-256;
    // The size handed to the process callback for a failed request.
    static constexpr uint32 kSizeFailed = (uint32)-2;

    static constexpr uint32 kOutBufferSize = 1048576;
    static constexpr uint32 kSendPieceSize = 16384;
    // The body waits for the main thread in the reply data (a plain body is
    // read straight into it); with this much waiting, the worker leaves the
    // socket alone until the main thread has taken it (the socket buffers
    // the rest), unless the callback waits for more than it has.
    static constexpr uint32 kReplyHoldSize = 2 * kOutBufferSize;
    // The main thread hands a long body to the process callback in slices of
    // this size, for at most this long (seconds) per request and frame. A
    // callback that answers kResultWait gets all there is from then on,
    // until it takes what it is given.
    static constexpr uint32 kDeliverySlice = 32768;
    static constexpr float kDeliveryBudget = 0.0005f;
    // A reply header that runs longer than this without its blank line is
    // not an HTTP reply.
    static constexpr uint32 kMaxHeaderSize = 65536;
    // Idle limits in seconds: no header yet, complete, unknown length,
    // otherwise; and the connection and SOCKS reply waits.
    static constexpr float kIdleNoHeader = 20.0f;
    static constexpr float kIdleComplete = 2.0f;
    static constexpr float kIdleUnknownLength = 1.0f;
    static constexpr float kIdleBody = 20.0f;
    static constexpr float kConnectTimeOut = 10.0f;
    static constexpr float kProxyReplyTimeOut = 10.0f;
    // How long a request may take from its queuing to its last byte, however
    // steadily its reply trickles in (seconds), unless its sender gives it
    // a limit of its own.
    static constexpr float kDeadline = 1800.0f;
    // The largest body one reply may bring, announced or received (chunks,
    // or a body of unknown length): what a buffer and the caller's counts
    // can hold. A sender may set a lower limit for the whole body.
    static constexpr uint64 kMaxReplySize = 0x7FFFFFFFull;
    static constexpr uint64 kNoBodyLimit = ~0ull;

    HTTPRequest();
    ~HTTPRequest();

    // Null without a network manager.
    static HTTPRequest* CreateGetRequest(const String& sURL, const String& sCookie, NetworkManager* pManager);
    static HTTPRequest* CreateDataPostRequest(const String& sURL, const String& sCookie, const Buffer& oBody,
                                              NetworkManager* pManager);
    static HTTPRequest* CreateFilePostRequest(const String& sURL, const String& sCookie, const Buffer& oData,
                                              const String& sFileName, NetworkManager* pManager);

    void SetHost(const String& sHost, uint16 iPort, bool bSecure);
    void SetNetworkManager(NetworkManager* p) { pNetworkManager = p; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    void SetProtocol(int32 i) { iDriver = i; }
    int32 GetProtocol() const { return iDriver; }
    const String& GetHostName() const { return sConnectHost; }
    int32 GetHostPort() const { return iPort; }
    void SetSocket(int i) { iSocket = i; }
    int GetSocket() const { return iSocket; }

    bool Connected() const { return iSocket != -1; }
    bool IsDead() const { return bFinished.load() || bDead.load(); }
    bool IsPaused() const { return bPaused; }
    bool HasFailed() const { return bFailed; }
    bool DontUseExternalCallback() const { return bNoHostTransfers; }
    bool IsExternallyCanceled() const;

    void ResetIdleTimeOut() { oIdleTimer.Reset(); }
    bool IdleTimeOut();
    // The request's overall time is up (its idle limit aside).
    bool DeadlinePassed();
    // The limits of this request: its overall time in seconds and the
    // largest reply body it takes. A body past its limit, announced or
    // received, fails the request.
    void SetLimits(float fSeconds, uint64 iBodySize);
    void SetPaused(bool b);
    bool ResumeRequest();
    // bWhole: the whole reply data in one call, whatever its size.
    bool ProcessRequest(bool bWhole = false);
    bool SendRequest();
    bool ReceiveRequest();
    void Copy(const HTTPRequest* p);

    // Transport. pStop, when given, ends a connection wait early.
    bool Connect(const std::atomic<bool>* pStop = nullptr);
    void Disconnect();
    bool Reconnect(const std::atomic<bool>* pStop = nullptr);
    void Stop() { Disconnect(); }
    int32 SendData(Buffer& oBuffer);
    int32 ReceiveData(Buffer& oBuffer);
    bool CreateHost(uint16 iPort);
    int GetNetworkError() const { return iLastError; }

    // Whether the worker still has socket work for this request.
    bool NeedsTransport() const
    {
        return !IsDead() && !bComplete.load() && !bFailed && !bClosed && !bPaused;
    }
    // The body goes straight into the reply data.
    bool ReadsDirectly() const { return !sReplyHeader.IsEmpty() && !bChunked && iSkip == 0 && bStatusOK; }
    // False while the reply data holds as much as the worker lets wait.
    bool WantsToRead() const;
    // The last answer of the process callback asked for more than it had.
    bool WaitsForMore() const { return bWaitsForMore; }

    // Scales the idle, connection and proxy limits (tests only shorten them).
    static void SetTimeScale(float f) { fTimeScale = f; }
    static float GetTimeScale() { return fTimeScale; }

    // Fields; the HTTP client reads and writes them as the owner.
    uint32 iKind = 0;
    String sURL;
    String sHost;
    String sHeaderLines;
    String sRangeLine;
    Buffer oBody;
    String sFileName;
    ProcessCallback pProcess = nullptr;
    void* pProcessUser1 = nullptr;
    void* pProcessUser2 = nullptr;
    QueryCallback pPaused = nullptr;
    void* pPausedUser1 = nullptr;
    void* pPausedUser2 = nullptr;
    QueryCallback pCancelled = nullptr;
    void* pCancelledUser1 = nullptr;
    void* pCancelledUser2 = nullptr;
    String sReplyHeader;
    Buffer oReplyData;
    // Bytes at the front of the reply data that the callback has taken.
    uint32 iReplyOffset = 0;
    // The reply's length (Content-Length, plus the offset of a resumed
    // reply); what the process callback is told is cut at 4 GB.
    uint64 iTotal = 0;
    String sCookies;
    bool bLengthUnknown = false;
    std::atomic<bool> bComplete{false};
    bool bPaused = false;
    bool bStatusOK = true;
    bool bTransferred = false;
    bool bRedirectChecked = false;
    // Counts of a body past 4 GB stay right: a resumed request asks for
    // the rest from the processed count.
    int64 iByteCount = 0;
    int64 iProcessed = 0;
    EngineCore::Timer oIdleTimer;
    // Runs from the queuing (or the last resume) on; a copy or a redirect
    // goes on with the same start.
    EngineCore::Timer oDeadlineTimer;
    float fDeadline = kDeadline;
    uint64 iMaxBody = kNoBodyLimit;
    // The body count where this reply's body began (a resumed reply goes on
    // from what was taken before).
    int64 iReplyStart = 0;
    uint32 iLastResult = 0;
    int32 iChannel = -1;
    uint32 iServerID = 0;
    bool bSendPending = false;
    Buffer oOutBuffer;
    NetworkManager* pNetworkManager = nullptr;
    String sConnectHost;
    int32 iPort = 80;
    int32 iDriver = kDriverTCP;
    bool bSecure = false;
    int iSocket = -1;
    bool bFailed = false;
    std::atomic<bool> bFinished{false};
    std::atomic<bool> bDead{false};
    bool bNoHostTransfers = false;
    // Redirects followed to reach this request.
    uint32 iRedirects = 0;
    // The server closed the connection.
    bool bClosed = false;
    // Body bytes of a resumed request that the server sent again (it
    // ignored the range): dropped, they were taken before the pause.
    uint64 iSkip = 0;
    // The reply body comes in chunks, decoded as they arrive.
    bool bChunked = false;
    MessageBuilder::ChunkedDecoder oChunks;
    int iLastError = 0;
    // The worker left the socket alone for a full reply data: the main
    // thread wakes it once it has taken the data.
    bool bHeld = false;
    // A proxy refusal met by the worker; the main thread hands it to the
    // network manager.
    const char* pProxyError = nullptr;

private:
    // The callback answered kResultWait: it is offered everything.
    bool bWaitsForMore = false;

    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    static HTTPRequest* Create(uint32 iKind, const String& sURL, NetworkManager* pManager);
    void BuildRequestBytes();
    // Reads the status, length and coding once the header is split off.
    void ReadReplyHeader();
    void DropReplyData(bool bFree);
    void TakeReplyData(uint32 iSize);
    void AppendBody(const uint8* pData, uint32 iSize);
    // Fails the request once its body has grown past its limit.
    bool BodyOverLimit();
    bool InitAddress(bool bUseProxy, void* pAddress) const;
    bool ConnectToProxy();
    bool WaitConnected(const std::atomic<bool>* pStop);

    static float fTimeScale;
};

} // namespace ClientCore
} // namespace Torvane
