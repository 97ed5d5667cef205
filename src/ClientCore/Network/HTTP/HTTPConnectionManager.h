//------------------------------------------------------------------------------
// The client's HTTP/1.0 client: requests queued by the main thread, carried
// over TCP by a worker thread, their replies handed back through process
// callbacks on the main thread.
//
// Requests wait in a queue until a frame in which nothing else happened;
// then one takes a free slot of 32 (at most the request limit busy at once
// for one server, so that a slow server holds up its own requests only) and
// the worker connects, sends and receives for it. Every request has an
// overall time besides its idle limit: a reply that trickles in never holds
// a slot for ever. Each frame the main
// thread follows redirects, delivers the body bytes received so far and ends
// requests that are complete, failed, cancelled, paused or idle too long.
//
// The process callback contract: it is called with the reply body bytes
// gathered since the last call that consumed data (null when there are
// none), their count (or kLengthRefused when the request failed or its
// status is not one the client accepts), the reply's Content-Length (0
// without one), whether the whole reply has arrived, and the reply header
// text. Its result: kResultEnd ends the request, kResultPause pauses it,
// kResultKeep keeps the bytes and offers them again with more, kResultFailed
// ends it after logging "%s cannot be processed.", -1 takes nothing, any
// other value means the bytes were consumed (a value that differs from the
// previous one counts as progress).
//
// Threads: the mutex guards the slot list and the requests' socket work. The
// main thread only ever tries it, so a frame never waits for the worker.
// Shutting down returns within about 100 ms even while a connection waits
// for a peer that never answers (a host name lookup is the one wait that
// cannot be cut short).
//------------------------------------------------------------------------------
#pragma once

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Array;
using EngineCore::Buffer;
using EngineCore::String;
using EngineCore::uint16;
using EngineCore::uint32;
using EngineCore::uint8;

class NetworkManager;
struct ServerInfos;

class HTTPConnectionManager : public EngineCore::Thread
{
public:
    typedef HTTPRequest::ProcessCallback DataCallback;
    // Pause and cancel queries.
    typedef HTTPRequest::QueryCallback QueryCallback;
    // The host's page opener: address, target, user data.
    typedef void (*OpenURLCallback)(const char* pURL, const char* pTarget, void* pUserData);

    // Results a data callback answers; every other value means "consumed".
    static constexpr uint32 kResultEnd = HTTPRequest::kResultDone;
    static constexpr uint32 kResultPause = HTTPRequest::kResultPause;
    static constexpr uint32 kResultKeep = HTTPRequest::kResultWait;
    static constexpr uint32 kResultFailed = HTTPRequest::kResultCannotProcess;
    static constexpr uint32 kResultNothing = HTTPRequest::kResultNothing;
    // The length handed over for a failed request or a refused status.
    static constexpr uint32 kLengthRefused = HTTPRequest::kSizeFailed;
    static constexpr uint32 kSlotCount = 32;
    static constexpr uint16 kMaxRequestLimit = 8;
    // Redirects followed for one request before it fails.
    static constexpr uint32 kMaxRedirects = 10;

    enum Method : uint8
    {
        kMethodGet = HTTPRequest::kKindGet,
        kMethodPost = HTTPRequest::kKindPost,
        // A multipart file upload (form field "QFile").
        kMethodBuffer = HTTPRequest::kKindFilePost,
    };

    HTTPConnectionManager();
    ~HTTPConnectionManager() override;

    void SetNetworkManager(NetworkManager* p) { pNetworkManager = p; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }

    //--------------------------------------------------------------------------
    // Requests. Null callbacks are allowed. False when the request could not
    // be queued (no network manager, empty URL, no memory).
    //--------------------------------------------------------------------------
    bool SendGetMessage(const String& sURL, const String& sCookies, DataCallback pData, void* pUserData1,
                        void* pUserData2, QueryCallback pPaused, void* pPausedUserData1,
                        void* pPausedUserData2, QueryCallback pCanceled, void* pCanceledUserData1,
                        void* pCanceledUserData2);
    // Sends the post buffer, which is emptied afterwards.
    bool SendPostMessage(const String& sURL, const String& sCookies, DataCallback pData, void* pUserData1,
                         void* pUserData2, QueryCallback pPaused, void* pPausedUserData1,
                         void* pPausedUserData2, QueryCallback pCanceled, void* pCanceledUserData1,
                         void* pCanceledUserData2);
    bool SendBuffer(const String& sURL, const String& sCookies, const Buffer& oData, const String& sFileName,
                    DataCallback pData, void* pUserData1, void* pUserData2, QueryCallback pPaused,
                    void* pPausedUserData1, void* pPausedUserData2, QueryCallback pCanceled,
                    void* pCanceledUserData1, void* pCanceledUserData2);

    //--------------------------------------------------------------------------
    // Post buffer: values are appended as they are, not encoded.
    //--------------------------------------------------------------------------
    void AddPostValue(const String& sText);
    // "&" unless the buffer is empty, the name, "=" and the value's bytes;
    // an empty name appends nothing. The size hint reserves room first.
    void AddPostValue(const String& sName, const String& sValue, uint32 iSizeHint);
    void AddPostValue(const String& sName, const Buffer& oValue, uint32 iSizeHint);
    void ClearPostBuffer() { oPostBuffer.Empty(false); }
    const Buffer& GetPostBuffer() const { return oPostBuffer; }

    //--------------------------------------------------------------------------
    // Frame and state
    //--------------------------------------------------------------------------
    // Drops every queued and running request; no callback is called. Called
    // from a process callback, it takes effect at the end of the frame.
    void Reset(bool bReport);
    // Main thread, once per frame: where replies reach their callbacks.
    void RunOneFrame();
    // Ends the request of that slot; a later frame frees it.
    void CancelHTTPConnection(int iChannel);

    // The address relative requests are resolved against; empty until set.
    const String& GetRootURL() const { return sRootURL; }
    void SetRootURL(const String& sURL) { sRootURL = sURL; }

    // Whether requests go to the host's GET and POST callbacks instead of
    // the client's own sockets. The host installs none.
    bool UsesHostRequestCallbacks() const { return false; }
    // The client's wish to use them (on at construction): the client engine
    // sets it from the client type, game option 26 from its value.
    void EnableHostRequestCallbacks(bool b) { bHostRequestCallbacks = b; }
    bool IsHostRequestCallbacksEnabled() const { return bHostRequestCallbacks; }
    // Extra header lines end with a bare LF.
    bool GetBareLFHeaders() const { return bBareLF; }

    // The request limit (per server), from the download channel and game
    // option 10.
    void SetMaxConnections(uint16 n) { iRequestLimit = n < 1 ? 1 : (n > kMaxRequestLimit ? kMaxRequestLimit : n); }
    uint16 GetMaxConnections() const { return iRequestLimit; }

    // 0 embedded client, 1 stand-alone, 2 options screen, 3 about screen;
    // the network manager's own type wins when there is one.
    void SetClientType(uint32 i) { iClientType = i; }

    // Pages are opened by the host.
    void SetHTTPOpenUrlTargetCallbackEx(OpenURLCallback p, void* pUserData)
    {
        pOpenURL = p;
        pOpenURLUserData = pUserData;
    }
    // A non-empty address goes to the host's opener with the target ("_self"
    // when empty); a "file://" address only for an embedded client.
    void OpenURL(const String& sURL, const String& sTarget);

    int GetRequestInProgressCount() const;
    int GetRequestInQueueCount() const { return (int)aQueue.GetCount(); }
    // Requests queued or in a slot.
    uint32 GetRequestCount() const { return (uint32)(GetRequestInProgressCount() + GetRequestInQueueCount()); }
    // The queue, oldest first (main thread). Dropping a queued request frees
    // it without any callback.
    HTTPRequest* GetQueuedRequest(uint32 i) const { return i < aQueue.GetCount() ? aQueue[i] : nullptr; }
    bool DropQueuedRequest(HTTPRequest* p);
    // Gives the request queued last its overall time (seconds) and the
    // largest body it takes (HTTPRequest::SetLimits); false without one.
    bool LimitLastQueued(float fSeconds, EngineCore::uint64 iMaxBody);

    // Thread body: the TCP worker.
    void Run() override;

private:
    HTTPConnectionManager(const HTTPConnectionManager&) = delete;
    HTTPConnectionManager& operator=(const HTTPConnectionManager&) = delete;

    bool Queue(HTTPRequest* pRequest, const char* pFailure, DataCallback pData, void* pUserData1, void* pUserData2,
               QueryCallback pPaused, void* pPausedUserData1, void* pPausedUserData2, QueryCallback pCanceled,
               void* pCanceledUserData1, void* pCanceledUserData2);
    // The URL with "/" when it has no path, the cookie to send and the HTTP
    // server entry the request feeds.
    void PrepareQueuing(String& sURL, String& sCookie, uint32& iServerID);
    // The HTTP server entry of a host, made when missing; null for an
    // embedded client (type 0), which keeps no cookie jars.
    ServerInfos* HTTPServerOf(const String& sHost);
    void AppendNamedValue(const String& sName, const uint8* pValue, uint32 iSize, uint32 iSizeHint);
    uint32 ClientType() const;
    // Main-thread steps of RunOneFrame.
    bool StepSlot(uint32 iChannel, HTTPRequest* r, bool bLocked);
    bool FollowRedirect(HTTPRequest* r);
    void EndWithFailure(HTTPRequest* r, bool bLogFailed, bool bLogTimeOut);
    void AuthenticationFailed();
    bool AssignOne();
    // Slots taken by requests to the same server as this one.
    uint32 BusySlotsOf(const HTTPRequest* q) const;
    // Queued requests whose time ran out before they had a slot fail.
    bool FailLateQueuedRequests();
    void ResetNow();
    void WakeWorker();
    void StopWorker();
    // The worker's side of the hand-over of the mutex to a main thread whose
    // try found it busy.
    void YieldToMainThread();
    void TCP_Run();

    HTTPRequest* aSlots[kSlotCount] = {};
    Array<HTTPRequest*> aQueue;
    NetworkManager* pNetworkManager = nullptr;
    Buffer oPostBuffer;
    String sRootURL;
    int iIdleSleep = 10;
    int iDriver = HTTPRequest::kDriverTCP;
    uint16 iRequestLimit = 1;
    uint16 iNextSlot = 0;
    bool bHostRequestCallbacks = true;
    bool bBareLF = false;
    std::atomic<bool> bStop{false};
    EngineCore::Thread::Mutex oMutex;
    // Wakes the worker out of its wait when a request takes a slot.
    int aWakePipe[2] = {-1, -1};
    // The main thread found the mutex busy: the worker leaves it free until
    // the main thread had its turn; the yield pipe tells it so.
    std::atomic<bool> bMainWaiting{false};
    // The worker waits for the mutex: the main thread, which holds it for a
    // whole frame and would take it again at once, lets it through first.
    std::atomic<bool> bWorkerWaiting{false};
    int aYieldPipe[2] = {-1, -1};
    // RunOneFrame is on the stack: a Reset waits for its end.
    bool bInFrame = false;
    bool bResetPending = false;
    uint32 iClientType = 0;
    OpenURLCallback pOpenURL = nullptr;
    void* pOpenURLUserData = nullptr;
};

} // namespace ClientCore
} // namespace Torvane
