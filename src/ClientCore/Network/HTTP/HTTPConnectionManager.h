//------------------------------------------------------------------------------
// The client's HTTP/1.0 client: requests queued by the main thread, their
// replies handed back through data callbacks on the main thread.
//
// So far only the caller's side stands: requests (GET, form POST, multipart
// upload) are queued with their callbacks and user values, the post buffer
// is built, and Reset drops everything. Nothing is sent over the network
// yet: RunOneFrame has no connection to step, so queued requests wait.
//
// The data callback contract the transfer side keeps: it is called with the
// reply body bytes gathered since the last call that consumed data (null
// when there are none), their count (or kLengthRefused when the status line
// is not one the client accepts), the reply's Content-Length (0 without
// one), whether the whole reply has arrived, and the reply header text. Its
// result: kResultEnd ends the request, kResultPause pauses it, kResultKeep
// keeps the bytes and offers them again with more, kResultFailed ends it
// after logging "%s cannot be processed.", any other value means the bytes
// were consumed (a value that differs from the previous one counts as
// progress).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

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

class HTTPConnectionManager
{
public:
    typedef uint32 (*DataCallback)(const uint8* pData, uint32 iLength, uint32 iTotal, bool bFinal,
                                   const char* pHeader, void* pUserData1, void* pUserData2);
    // Pause and cancel queries.
    typedef bool (*QueryCallback)(void* pUserData1, void* pUserData2);
    // The host's page opener: address, target, user data.
    typedef void (*OpenURLCallback)(const char* pURL, const char* pTarget, void* pUserData);

    // Results a data callback answers; every other value means "consumed".
    static constexpr uint32 kResultEnd = 0;
    static constexpr uint32 kResultPause = (uint32)-256;
    static constexpr uint32 kResultKeep = (uint32)-16;
    static constexpr uint32 kResultFailed = (uint32)-2;
    // The length handed over for a reply whose status line is refused.
    static constexpr uint32 kLengthRefused = (uint32)-2;
    // Connection slots; Reset leaves them all empty.
    static constexpr uint32 kSlotCount = 32;

    enum Method : uint8
    {
        kMethodGet = 0,
        kMethodPost = 1,
        // A multipart file upload (form field "QFile").
        kMethodBuffer = 2,
    };

    // A queued request with everything the transfer side needs.
    struct Request
    {
        // Given in queue order, never reused: tells requests apart after
        // others were dropped.
        uint32 iSerial;
        Method eMethod;
        String sURL;
        String sCookies;
        // The post buffer of a POST, the data of an upload.
        Buffer oBody;
        // The file name of an upload.
        String sFileName;
        DataCallback pDataCallback;
        void* pDataUserData1;
        void* pDataUserData2;
        QueryCallback pPausedCallback;
        void* pPausedUserData1;
        void* pPausedUserData2;
        QueryCallback pCanceledCallback;
        void* pCanceledUserData1;
        void* pCanceledUserData2;
    };

    HTTPConnectionManager();
    ~HTTPConnectionManager();

    //--------------------------------------------------------------------------
    // Requests. Null callbacks are allowed. False when the request could not
    // be queued (no memory, empty URL).
    //--------------------------------------------------------------------------
    bool SendGetMessage(const String& sURL, const String& sCookies, DataCallback pData, void* pUserData1,
                        void* pUserData2, QueryCallback pPaused, void* pPausedUserData1,
                        void* pPausedUserData2, QueryCallback pCanceled, void* pCanceledUserData1,
                        void* pCanceledUserData2);
    // The body is a copy of the post buffer as it is now.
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
    // an empty name appends nothing. The size hint is not needed here.
    void AddPostValue(const String& sName, const String& sValue, uint32 iSizeHint);
    void AddPostValue(const String& sName, const Buffer& oValue, uint32 iSizeHint);
    void ClearPostBuffer() { oPostBuffer.Empty(false); }
    const Buffer& GetPostBuffer() const { return oPostBuffer; }

    //--------------------------------------------------------------------------
    // Frame and state
    //--------------------------------------------------------------------------
    // Drops every queued and running request. No host cancel callback can be
    // installed yet, so there is nobody to report to.
    void Reset(bool bReport);
    // Main thread, once per frame: where replies reach their callbacks.
    void RunOneFrame() {}

    // The address relative requests are resolved against; empty until set.
    const String& GetRootURL() const { return sRootURL; }
    void SetRootURL(const String& sURL) { sRootURL = sURL; }

    // Whether requests go to the host's GET and POST callbacks instead of
    // the client's own sockets. No host pair can be installed yet.
    bool UsesHostRequestCallbacks() const { return false; }
    // The client's wish to use them (on at construction): the client engine
    // sets it from the client type, game option 26 from its value.
    void EnableHostRequestCallbacks(bool b) { bHostRequestCallbacks = b; }
    bool IsHostRequestCallbacksEnabled() const { return bHostRequestCallbacks; }

    // Simultaneous connections, from the download channel and game option 10.
    void SetMaxConnections(uint16 n) { iMaxConnections = n; }
    uint16 GetMaxConnections() const { return iMaxConnections; }

    // 0 embedded client, 1 stand-alone, 2 options screen, 3 about screen.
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

    // Requests queued or running, oldest first.
    uint32 GetRequestCount() const { return aRequests.GetCount(); }
    Request* GetRequestAt(uint32 i) const { return i < aRequests.GetCount() ? aRequests[i] : nullptr; }
    // Ends a request: it leaves the list and is freed; its callbacks are not
    // called again. False when it is not in the list.
    bool EndRequest(Request* pRequest);

private:
    HTTPConnectionManager(const HTTPConnectionManager&) = delete;
    HTTPConnectionManager& operator=(const HTTPConnectionManager&) = delete;

    Request* QueueRequest(Method eMethod, const String& sURL, const String& sCookies, DataCallback pData,
                          void* pUserData1, void* pUserData2, QueryCallback pPaused, void* pPausedUserData1,
                          void* pPausedUserData2, QueryCallback pCanceled, void* pCanceledUserData1,
                          void* pCanceledUserData2);
    void AppendNamedValue(const String& sName, const uint8* pValue, uint32 iSize);

    Array<Request*> aRequests;
    Buffer oPostBuffer;
    String sRootURL;
    uint32 iNextSerial;
    bool bHostRequestCallbacks = true;
    uint16 iMaxConnections = 1;
    uint32 iClientType = 0;
    OpenURLCallback pOpenURL = nullptr;
    void* pOpenURLUserData = nullptr;
};

} // namespace ClientCore
} // namespace Torvane
