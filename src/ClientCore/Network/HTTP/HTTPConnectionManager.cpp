//------------------------------------------------------------------------------
// The client's HTTP/1.0 client: queuing, the main thread's frame and the TCP
// worker.
//------------------------------------------------------------------------------
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/URLParts.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <sys/select.h>
#include <unistd.h>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::int32;
using EngineCore::Log;
using EngineCore::Memory;

namespace
{
const int32 kLogCategoryHTTP = 102;
const int kMaxIdleSleep = 500;
// How long the worker leaves the mutex to a main thread that asked for it
// before it goes on anyway (a main loop that stopped calling its frames).
const int kYieldWait = 20;
// How long the worker spins for the mutex or for the main thread's turn
// before it sleeps.
const long kSpinNanoseconds = 20000;

long NanosecondsSince(const timespec& o)
{
    timespec oNow;
    clock_gettime(CLOCK_MONOTONIC, &oNow);
    return (long)(oNow.tv_sec - o.tv_sec) * 1000000000L + (oNow.tv_nsec - o.tv_nsec);
}

// Spins until the condition holds (true) or the time is up (false).
template <typename Condition>
bool SpinUntil(Condition bDone, long iNanoseconds)
{
    timespec oStart;
    clock_gettime(CLOCK_MONOTONIC, &oStart);
    for (int i = 0;; i++)
    {
        if (bDone()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if ((i & 63) == 63 && NanosecondsSince(oStart) > iNanoseconds) return bDone();
    }
}
} // namespace

namespace
{
bool OpenWakePipe(int aPipe[2])
{
    if (pipe(aPipe) != 0)
    {
        aPipe[0] = aPipe[1] = -1;
        return false;
    }
    for (int i = 0; i < 2; i++)
    {
        fcntl(aPipe[i], F_SETFL, fcntl(aPipe[i], F_GETFL, 0) | O_NONBLOCK);
        fcntl(aPipe[i], F_SETFD, FD_CLOEXEC);
    }
    return true;
}

void Signal(const int aPipe[2])
{
    if (aPipe[1] < 0) return;
    const char c = 1;
    ssize_t r = write(aPipe[1], &c, 1);
    (void)r;
}

void Drain(const int aPipe[2])
{
    if (aPipe[0] < 0) return;
    char aDrain[64];
    while (read(aPipe[0], aDrain, sizeof(aDrain)) > 0)
    {
    }
}

// Waits until the pipe has a byte or the time is up.
void WaitFor(const int aPipe[2], int iMilliseconds)
{
    if (aPipe[0] < 0) return;
    pollfd o = {aPipe[0], POLLIN, 0};
    poll(&o, 1, iMilliseconds);
    Drain(aPipe);
}

void ClosePipe(int aPipe[2])
{
    for (int i = 0; i < 2; i++)
    {
        if (aPipe[i] >= 0) close(aPipe[i]);
        aPipe[i] = -1;
    }
}
} // namespace

HTTPConnectionManager::HTTPConnectionManager()
{
    SetName("HTTPConnectionManager");
    OpenWakePipe(aWakePipe);
    OpenWakePipe(aYieldPipe);
}

HTTPConnectionManager::~HTTPConnectionManager()
{
    StopWorker();
    while (IsRunning()) usleep(10000);
    for (uint32 i = 0; i < aQueue.GetCount(); i++) Memory::Free(aQueue[i]);
    aQueue.RemoveAll();
    for (uint32 i = 0; i < kSlotCount; i++)
    {
        if (!aSlots[i]) continue;
        CancelHTTPConnection((int)i);
        Memory::Free(aSlots[i]);
        aSlots[i] = nullptr;
    }
    ClosePipe(aWakePipe);
    ClosePipe(aYieldPipe);
}

uint32 HTTPConnectionManager::ClientType() const
{
    return pNetworkManager ? pNetworkManager->GetClientType() : iClientType;
}

void HTTPConnectionManager::OpenURL(const String& sURL, const String& sTarget)
{
    if (sURL.IsEmpty() || !pOpenURL) return;
    if (sURL.BeginsBy(String("file://")) && ClientType() != 0) return;
    pOpenURL(sURL.GetBuffer(), sTarget.IsEmpty() ? "_self" : sTarget.GetBuffer(), pOpenURLUserData);
}

//------------------------------------------------------------------------------
// Queuing (main thread; only the main thread touches the queue)
//------------------------------------------------------------------------------
void HTTPConnectionManager::PrepareQueuing(String& sURL, String& sCookie, uint32& iServerID)
{
    const URLParts oURL = URLParts::Parse(sURL);
    if (oURL.sRest.IsEmpty()) sURL += "/";
    iServerID = 0;
    if (ClientType() == 0 || !pNetworkManager || !pNetworkManager->GetNetworkInfos())
    {
        sCookie.Empty();
        return;
    }
    const ServerInfos* pServer = HTTPServerOf(oURL.sHost);
    if (!pServer) return;
    iServerID = pServer->iID;
    if (sCookie.IsEmpty()) sCookie = pServer->sSession;
}

ServerInfos* HTTPConnectionManager::HTTPServerOf(const String& sHost)
{
    NetworkInfos* pInfos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    if (ClientType() == 0 || !pInfos) return nullptr;
    ServerInfos* pServer = pInfos->GetHTTPServer(sHost);
    return pServer ? pServer : pInfos->AddHTTPServer(sHost, String());
}

bool HTTPConnectionManager::Queue(HTTPRequest* p, const char* pFailure, DataCallback pData, void* pUserData1,
                                  void* pUserData2, QueryCallback pPaused, void* pPausedUserData1,
                                  void* pPausedUserData2, QueryCallback pCanceled, void* pCanceledUserData1,
                                  void* pCanceledUserData2)
{
    if (!p || aQueue.Add(p) < 0)
    {
        if (p) Memory::Free(p);
        Log::Warning(Log::kCategoryNetwork, pFailure);
        return false;
    }
    p->pProcess = pData;
    p->pProcessUser1 = pUserData1;
    p->pProcessUser2 = pUserData2;
    p->pPaused = pPaused;
    p->pPausedUser1 = pPausedUserData1;
    p->pPausedUser2 = pPausedUserData2;
    p->pCancelled = pCanceled;
    p->pCancelledUser1 = pCanceledUserData1;
    p->pCancelledUser2 = pCanceledUserData2;
    p->iDriver = iDriver;
    p->SetHost(p->sHost, (uint16)(p->iPort < 0 || p->iPort > 65535 ? 0 : p->iPort), p->bSecure);
    return true;
}

bool HTTPConnectionManager::SendGetMessage(const String& sURL, const String& sCookies, DataCallback pData,
                                           void* pUserData1, void* pUserData2, QueryCallback pPaused,
                                           void* pPausedUserData1, void* pPausedUserData2,
                                           QueryCallback pCanceled, void* pCanceledUserData1,
                                           void* pCanceledUserData2)
{
    String sFullURL = sURL, sCookie = sCookies;
    uint32 iServerID = 0;
    HTTPRequest* p = nullptr;
    if (!sURL.IsEmpty())
    {
        PrepareQueuing(sFullURL, sCookie, iServerID);
        p = HTTPRequest::CreateGetRequest(sFullURL, sCookie, pNetworkManager);
        if (p) p->iServerID = iServerID;
    }
    return Queue(p, "Failed to create HTTP Get Request.", pData, pUserData1, pUserData2, pPaused,
                 pPausedUserData1, pPausedUserData2, pCanceled, pCanceledUserData1, pCanceledUserData2);
}

bool HTTPConnectionManager::SendPostMessage(const String& sURL, const String& sCookies, DataCallback pData,
                                            void* pUserData1, void* pUserData2, QueryCallback pPaused,
                                            void* pPausedUserData1, void* pPausedUserData2,
                                            QueryCallback pCanceled, void* pCanceledUserData1,
                                            void* pCanceledUserData2)
{
    String sFullURL = sURL, sCookie = sCookies;
    uint32 iServerID = 0;
    HTTPRequest* p = nullptr;
    if (!sURL.IsEmpty())
    {
        PrepareQueuing(sFullURL, sCookie, iServerID);
        p = HTTPRequest::CreateDataPostRequest(sFullURL, sCookie, oPostBuffer, pNetworkManager);
        if (p) p->iServerID = iServerID;
    }
    // The values went with this request, whether or not it could be made.
    oPostBuffer.Empty(false);
    return Queue(p, "Failed to create HTTP Post Request.", pData, pUserData1, pUserData2, pPaused,
                 pPausedUserData1, pPausedUserData2, pCanceled, pCanceledUserData1, pCanceledUserData2);
}

bool HTTPConnectionManager::SendBuffer(const String& sURL, const String& sCookies, const Buffer& oData,
                                       const String& sFileName, DataCallback pData, void* pUserData1,
                                       void* pUserData2, QueryCallback pPaused, void* pPausedUserData1,
                                       void* pPausedUserData2, QueryCallback pCanceled,
                                       void* pCanceledUserData1, void* pCanceledUserData2)
{
    String sFullURL = sURL, sCookie = sCookies;
    uint32 iServerID = 0;
    HTTPRequest* p = nullptr;
    if (!sURL.IsEmpty())
    {
        PrepareQueuing(sFullURL, sCookie, iServerID);
        p = HTTPRequest::CreateFilePostRequest(sFullURL, sCookie, oData, sFileName, pNetworkManager);
        if (p) p->iServerID = iServerID;
    }
    return Queue(p, "Failed to create HTTP File Post Request.", pData, pUserData1, pUserData2, pPaused,
                 pPausedUserData1, pPausedUserData2, pCanceled, pCanceledUserData1, pCanceledUserData2);
}

void HTTPConnectionManager::AddPostValue(const String& sText)
{
    if (!sText.IsEmpty()) oPostBuffer.AddData(sText.GetCharCount(), sText.GetBuffer());
}

void HTTPConnectionManager::AppendNamedValue(const String& sName, const uint8* pValue, uint32 iSize,
                                             uint32 iSizeHint)
{
    if (iSizeHint) oPostBuffer.Reserve(oPostBuffer.GetSize() + iSizeHint);
    if (sName.IsEmpty()) return;
    if (oPostBuffer.GetSize()) oPostBuffer.AddData(1, "&");
    oPostBuffer.AddData(sName.GetCharCount(), sName.GetBuffer());
    oPostBuffer.AddData(1, "=");
    if (iSize) oPostBuffer.AddData(iSize, pValue);
}

void HTTPConnectionManager::AddPostValue(const String& sName, const String& sValue, uint32 iSizeHint)
{
    AppendNamedValue(sName, reinterpret_cast<const uint8*>(sValue.GetBuffer()), sValue.GetCharCount(), iSizeHint);
}

void HTTPConnectionManager::AddPostValue(const String& sName, const Buffer& oValue, uint32 iSizeHint)
{
    AppendNamedValue(sName, oValue.GetData(), oValue.GetSize(), iSizeHint);
}

bool HTTPConnectionManager::DropQueuedRequest(HTTPRequest* p)
{
    for (uint32 i = 0; i < aQueue.GetCount(); i++)
    {
        if (aQueue[i] != p) continue;
        aQueue.RemoveAt(i);
        Memory::Free(p);
        return true;
    }
    return false;
}

bool HTTPConnectionManager::LimitLastQueued(float fSeconds, EngineCore::uint64 iMaxBody)
{
    if (aQueue.IsEmpty()) return false;
    aQueue[aQueue.GetCount() - 1]->SetLimits(fSeconds, iMaxBody);
    return true;
}

int HTTPConnectionManager::GetRequestInProgressCount() const
{
    int n = 0;
    for (uint32 i = 0; i < kSlotCount; i++) n += aSlots[i] ? 1 : 0;
    return n;
}

//------------------------------------------------------------------------------
// Ending requests
//------------------------------------------------------------------------------
void HTTPConnectionManager::CancelHTTPConnection(int iChannel)
{
    if (iChannel < 0 || iChannel >= (int)kSlotCount) return;
    HTTPRequest* r = aSlots[iChannel];
    if (!r || r->bFinished.load()) return;
    NetworkInfos* pInfos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    ServerInfos* pServer = pInfos && r->iServerID ? pInfos->GetHTTPServer(r->iServerID) : nullptr;
    // The reply's cookies go to the jar of the host that set them, and to no
    // other host.
    if (ClientType() != 0 && pServer && !r->sCookies.IsEmpty())
    {
        const char* p = r->sCookies.GetBuffer();
        while (*p)
        {
            while (*p == ' ') p++;
            const char* pEnd = strchr(p, ';');
            if (!pEnd) pEnd = p + strlen(p);
            const char* pEqual = static_cast<const char*>(memchr(p, '=', (size_t)(pEnd - p)));
            if (pEqual && pEqual > p)
            {
                String sName, sEntry;
                sName.AddData((uint32)(pEqual - p), p);
                sName += "=";
                sEntry.AddData((uint32)(pEnd - p), p);
                sEntry += ";";
                // Replace the jar's entry of that name.
                String& sJar = pServer->sSession;
                int32 iAt = -1;
                for (int32 iFrom = 0; (iFrom = sJar.FindFirst(sName.GetBuffer(), (uint32)iFrom)) >= 0; iFrom++)
                {
                    if (iFrom == 0 || sJar.GetBuffer()[iFrom - 1] == ';' || sJar.GetBuffer()[iFrom - 1] == ' ')
                    {
                        iAt = iFrom;
                        break;
                    }
                }
                if (iAt >= 0)
                {
                    const int32 iSemicolon = sJar.FindFirst(";", (uint32)iAt);
                    const uint32 iStop = iSemicolon >= 0 ? (uint32)iSemicolon + 1 : sJar.GetCharCount();
                    sJar = sJar.Left((uint32)iAt) + sJar.Mid(iStop, sJar.GetCharCount() - iStop);
                }
                sJar += sEntry;
            }
            p = *pEnd ? pEnd + 1 : pEnd;
        }
    }
    r->bFinished.store(true);
}

void HTTPConnectionManager::AuthenticationFailed()
{
    NetworkInfos* pInfos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    if (pInfos && pInfos->iStatus == NetworkInfos::kStatusBusy) pInfos->iStatus = NetworkInfos::kStatusIdle;
}

void HTTPConnectionManager::EndWithFailure(HTTPRequest* r, bool bLogFailed, bool bLogTimeOut)
{
    if (bLogFailed) Log::WarningF(kLogCategoryHTTP, "%s failed", r->sURL.GetBuffer());
    r->bStatusOK = false;
    r->ProcessRequest();
    AuthenticationFailed();
    if (bLogTimeOut) Log::WarningF(kLogCategoryHTTP, "%s timeout", r->sURL.GetBuffer());
    CancelHTTPConnection(r->iChannel);
}

void HTTPConnectionManager::Reset(bool)
{
    if (bInFrame)
    {
        bResetPending = true;
        return;
    }
    ResetNow();
}

void HTTPConnectionManager::ResetNow()
{
    StopWorker();
    oMutex.Lock();
    for (uint32 i = 0; i < aQueue.GetCount(); i++) Memory::Free(aQueue[i]);
    aQueue.RemoveAll();
    for (uint32 i = 0; i < kSlotCount; i++)
    {
        if (aSlots[i]) Memory::Free(aSlots[i]);
        aSlots[i] = nullptr;
    }
    oMutex.Unlock();
    // The worker leaves its loop when it finds no request; wait for that so
    // that it does not outlive the stop flag.
    while (IsRunning()) usleep(1000);
    bStop.store(false);
}

//------------------------------------------------------------------------------
// The frame (main thread)
//------------------------------------------------------------------------------
bool HTTPConnectionManager::FollowRedirect(HTTPRequest* r)
{
    String sLocation;
    MessageBuilder::GetHTTPField(r->sReplyHeader, "Location", &sLocation);
    const int32 iSemicolon = sLocation.FindFirst(";");
    if (iSemicolon >= 0) sLocation = sLocation.Left((uint32)iSemicolon);
    sLocation.TrimLeft(" \"");
    sLocation.TrimRight(" \"");
    if (sLocation.IsEmpty()) return false;

    if (r->iRedirects >= kMaxRedirects)
    {
        Log::WarningF(kLogCategoryHTTP, "%s: more than %u redirects", r->sURL.GetBuffer(), kMaxRedirects);
        EndWithFailure(r, false, false);
        return true;
    }

    MessageBuilder::ParseHTTPMessage(r->sReplyHeader, MessageBuilder::kFieldCookies, &r->sCookies);
    HTTPRequest* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p)
    {
        EndWithFailure(r, true, false);
        return true;
    }
    p->pNetworkManager = r->pNetworkManager;
    p->iKind = r->iKind;
    p->iServerID = r->iServerID;
    p->sHeaderLines = r->sHeaderLines;
    p->oBody = r->oBody;
    p->sFileName = r->sFileName;
    p->pProcess = r->pProcess;
    p->pProcessUser1 = r->pProcessUser1;
    p->pProcessUser2 = r->pProcessUser2;
    p->pPaused = r->pPaused;
    p->pPausedUser1 = r->pPausedUser1;
    p->pPausedUser2 = r->pPausedUser2;
    p->bNoHostTransfers = r->bNoHostTransfers;
    p->iRedirects = r->iRedirects + 1;
    // The redirect goes on within the request's own limits.
    p->oDeadlineTimer = r->oDeadlineTimer;
    p->SetLimits(r->fDeadline, r->iMaxBody);
    // A location may be relative: it names a place beside the request's own
    // address ("/downloads/f.bin", "f.bin", "../f.bin", "//host/f.bin").
    p->sURL = URLParts::Resolve(r->sURL, sLocation);
    const URLParts oTarget = URLParts::Parse(p->sURL);
    if (oTarget.sRest.IsEmpty()) p->sURL += "/";
    if (oTarget.sHost.IsEmpty())
    {
        p->sHost = r->sHost;
        p->SetHost(r->sConnectHost, (uint16)r->iPort, r->bSecure);
    }
    else
    {
        p->sHost = oTarget.sHost;
        p->SetHost(oTarget.sHost, (uint16)(oTarget.iPort < 0 || oTarget.iPort > 65535 ? 0 : oTarget.iPort),
                   oTarget.bSecure);
    }
    if (p->sHost != r->sHost)
    {
        // Another host: it gets its own cookies, not those of the host that
        // redirected, and what it sets goes to its own jar.
        const ServerInfos* pServer = HTTPServerOf(p->sHost);
        p->iServerID = pServer ? pServer->iID : 0;
        MessageBuilder::SetCookieLine(&p->sHeaderLines, pServer ? pServer->sSession : String(), bBareLF);
    }
    p->iDriver = r->iDriver;
    p->oOutBuffer.Empty(false);
    if (p->iKind == HTTPRequest::kKindGet)
        MessageBuilder::BuildHTTPMessage_Get(p->sURL, p->sHost, p->sHeaderLines, &p->oOutBuffer);
    else
        MessageBuilder::BuildHTTPMessage_Post(p->sURL, p->sHost, p->sHeaderLines, p->oBody, &p->oOutBuffer);
    CancelHTTPConnection(r->iChannel);
    p->bSendPending = true;
    if (aQueue.Add(p) < 0) Memory::Free(p);
    return true;
}

// One slot's step; true when something happened.
bool HTTPConnectionManager::StepSlot(uint32 iChannel, HTTPRequest* r, bool bLocked)
{
    if (r->IsExternallyCanceled())
    {
        if (r->IsDead()) return false;
        r->bDead.store(true);
        if (bLocked || r->bComplete.load()) r->bStatusOK = false;
        CancelHTTPConnection((int)iChannel);
        return true;
    }
    const bool bComplete = r->bComplete.load();
    // A request the worker may still be working on waits for the mutex.
    if (!bLocked && !bComplete) return false;
    if (r->pProxyError && pNetworkManager)
    {
        pNetworkManager->SetPendingError(String(r->pProxyError));
        r->pProxyError = nullptr;
    }

    r->bTransferred = r->iByteCount != 0;

    if (!r->sReplyHeader.IsEmpty() && !r->bRedirectChecked)
    {
        r->bRedirectChecked = true;
        const uint32 iCode = MessageBuilder::GetHTTPStatusCode(r->sReplyHeader);
        if ((iCode == 301 || iCode == 302 || iCode == 307) && FollowRedirect(r)) return true;
    }

    if (r->bDead.load())
    {
        EndWithFailure(r, false, false);
        return true;
    }

    if (bComplete)
    {
        if (!r->bStatusOK)
        {
            EndWithFailure(r, true, false);
            return true;
        }
        if (r->ProcessRequest())
        {
            CancelHTTPConnection((int)iChannel);
            return true;
        }
        if (r->bPaused)
        {
            // Paused on its last bytes: there is nothing left to fetch.
            CancelHTTPConnection((int)iChannel);
            return true;
        }
        if (!r->IdleTimeOut()) return false;
        // Every byte is there but the caller keeps it waiting: one last
        // delivery, and a warning when the caller never took any of it.
        const bool bLogTimeOut = !r->bLengthUnknown && r->iProcessed == 0;
        r->iTotal = (EngineCore::uint64)r->iByteCount;
        r->ProcessRequest(true);
        if (bLogTimeOut) Log::WarningF(kLogCategoryHTTP, "%s timeout", r->sURL.GetBuffer());
        CancelHTTPConnection((int)iChannel);
        return true;
    }

    const bool bOver = r->ProcessRequest();
    if (r->bHeld && r->WantsToRead())
    {
        r->bHeld = false;
        WakeWorker();
    }
    if (bOver)
    {
        if (r->pProcess || (!r->sReplyHeader.IsEmpty() && r->bLengthUnknown))
        {
            CancelHTTPConnection((int)iChannel);
            return true;
        }
    }
    else if (r->bPaused)
    {
        HTTPRequest* p = nullptr;
        if (QEL_ALLOC(p, true, 0) && p)
        {
            p->Copy(r);
            p->bFinished.store(false);
            if (aQueue.Add(p) < 0) Memory::Free(p);
        }
        CancelHTTPConnection((int)iChannel);
        return true;
    }

    const bool bResetting = pNetworkManager && pNetworkManager->IsResetting();
    const bool bLate = r->DeadlinePassed();
    if (!bResetting && !bLate && !r->IdleTimeOut()) return false;
    if (bLate)
        Log::WarningF(kLogCategoryHTTP, "%s: no whole reply within %g seconds", r->sURL.GetBuffer(),
                      (double)(r->fDeadline * HTTPRequest::GetTimeScale()));
    // Stalled: whatever arrived is not the whole reply, so the caller hears
    // of a failure rather than of a short body it would take as complete.
    EndWithFailure(r, false, !r->bLengthUnknown && r->iProcessed == 0 && r->bTransferred);
    return true;
}

EngineCore::uint32 HTTPConnectionManager::BusySlotsOf(const HTTPRequest* q) const
{
    uint32 n = 0;
    for (uint32 i = 0; i < kSlotCount; i++)
    {
        const HTTPRequest* r = aSlots[i];
        if (r && r->iPort == q->iPort && r->sConnectHost == q->sConnectHost) n++;
    }
    return n;
}

bool HTTPConnectionManager::FailLateQueuedRequests()
{
    bool bHappened = false;
    for (uint32 i = 0; i < aQueue.GetCount();)
    {
        HTTPRequest* q = aQueue[i];
        if (q->bPaused || !q->DeadlinePassed())
        {
            i++;
            continue;
        }
        aQueue.RemoveAt(i);
        Log::WarningF(kLogCategoryHTTP, "%s: no slot within %g seconds", q->sURL.GetBuffer(),
                      (double)(q->fDeadline * HTTPRequest::GetTimeScale()));
        q->bStatusOK = false;
        q->ProcessRequest();
        Memory::Free(q);
        bHappened = true;
    }
    return bHappened;
}

bool HTTPConnectionManager::AssignOne()
{
    int iBusy = 0;
    for (uint32 i = 0; i < kSlotCount; i++) iBusy += aSlots[i] ? 1 : 0;
    if (iBusy >= (int)kSlotCount) return false;
    for (uint32 iQueued = 0; iQueued < aQueue.GetCount(); iQueued++)
    {
        HTTPRequest* q = aQueue[iQueued];
        if (q->IsExternallyCanceled())
        {
            aQueue.RemoveAt(iQueued);
            Memory::Free(q);
            return false;
        }
        // A server holds at most the request limit's slots: the requests to
        // another one go past those that wait for it.
        if (BusySlotsOf(q) >= iRequestLimit) continue;
        if (q->bPaused && !q->ResumeRequest()) continue;
        uint32 iChannel = iNextSlot;
        while (aSlots[iChannel]) iChannel = (iChannel + 1) % kSlotCount;
        HTTPRequest* p = nullptr;
        if (!QEL_ALLOC(p, true, 0) || !p) return false;
        p->Copy(q);
        aQueue.RemoveAt(iQueued);
        Memory::Free(q);
        p->iChannel = (int32)iChannel;
        p->ResetIdleTimeOut();
        aSlots[iChannel] = p;
        iNextSlot = (uint16)((iNextSlot + 1) % kSlotCount);
        return true;
    }
    return false;
}

void HTTPConnectionManager::RunOneFrame()
{
    if (bInFrame) return;
    bInFrame = true;
    bool bHappened = false;
    const bool bLocked = !bWorkerWaiting.load() && oMutex.TryLock();
    // A busy mutex: the worker leaves it free for the next frame. Once the
    // main thread has it, the worker hears that it may go on.
    if (!bLocked)
        bMainWaiting.store(true);
    else if (bMainWaiting.exchange(false))
        Signal(aYieldPipe);

    if (bLocked)
    {
        for (uint32 i = 0; i < kSlotCount; i++)
        {
            if (!aSlots[i] || !aSlots[i]->bFinished.load()) continue;
            Memory::Free(aSlots[i]);
            aSlots[i] = nullptr;
            bHappened = true;
        }
    }

    for (uint32 i = 0; i < kSlotCount && !bResetPending; i++)
    {
        HTTPRequest* r = aSlots[i];
        if (!r || r->bFinished.load()) continue;
        if (StepSlot(i, r, bLocked)) bHappened = true;
    }

    if (!bResetPending && FailLateQueuedRequests()) bHappened = true;
    bool bWake = false;
    if (bLocked && !bHappened && !bResetPending) bWake = AssignOne();
    // The worker runs while a request needs it; one that left just as a
    // request came is started again here.
    bool bNeeded = false;
    if (bLocked)
    {
        for (uint32 i = 0; i < kSlotCount && !bNeeded; i++) bNeeded = aSlots[i] && aSlots[i]->NeedsTransport();
    }
    if (bLocked) oMutex.Unlock();
    bInFrame = false;

    if (bResetPending)
    {
        bResetPending = false;
        ResetNow();
        return;
    }
    if (bNeeded && !bStop.load())
    {
        if (!IsRunning())
            Start();
        else if (bWake)
            WakeWorker();
    }
}

//------------------------------------------------------------------------------
// The TCP worker
//------------------------------------------------------------------------------
void HTTPConnectionManager::WakeWorker()
{
    Signal(aWakePipe);
}

void HTTPConnectionManager::StopWorker()
{
    bStop.store(true);
    Signal(aWakePipe);
    Signal(aYieldPipe);
}

void HTTPConnectionManager::YieldToMainThread()
{
    if (!bMainWaiting.load()) return;
    // A main loop that runs its frames back to back comes within
    // microseconds; one that draws a frame first is waited for asleep.
    if (SpinUntil([&] { return !bMainWaiting.load() || bStop.load(); }, kSpinNanoseconds)) return;
    Drain(aYieldPipe);
    if (!bMainWaiting.load() || bStop.load()) return;
    WaitFor(aYieldPipe, kYieldWait);
}

void HTTPConnectionManager::Run()
{
    if (iDriver == HTTPRequest::kDriverTCP) TCP_Run();
}

void HTTPConnectionManager::TCP_Run()
{
    int iSleep = iIdleSleep;
    fd_set oRead, oWrite, oError;
    // The requests and sockets of the last select: a slot may have changed
    // hands while the worker waited.
    HTTPRequest* aWatched[kSlotCount] = {};
    int aWatchedSocket[kSlotCount];
    int n = 0;
    bool bLingered = false;
    while (!bStop.load())
    {
        int iMax = -1, iCount = 0;
        // One pass under the mutex: the socket work that the last select
        // found ready, then the sets for the next one.
        // The main thread holds the mutex for a frame at most and lets the
        // worker through next: a short spin beats going to sleep on it.
        bWorkerWaiting.store(true);
        if (!SpinUntil([&] { return oMutex.TryLock(); }, kSpinNanoseconds)) oMutex.Lock();
        bWorkerWaiting.store(false);
        for (uint32 i = 0; i < kSlotCount && n > 0; i++)
        {
            HTTPRequest* r = aSlots[i];
            if (!r || r != aWatched[i] || !r->NeedsTransport() || !r->Connected()) continue;
            const int s = r->GetSocket();
            if (s != aWatchedSocket[i]) continue;
            if (FD_ISSET(s, &oError) && !FD_ISSET(s, &oRead)) continue;
            if (r->bSendPending && FD_ISSET(s, &oWrite)) r->SendRequest();
            if (r->Connected() && FD_ISSET(s, &oRead)) r->ReceiveRequest();
        }
        FD_ZERO(&oRead);
        FD_ZERO(&oWrite);
        FD_ZERO(&oError);
        for (uint32 i = 0; i < kSlotCount; i++)
        {
            aWatched[i] = nullptr;
            HTTPRequest* r = aSlots[i];
            if (bStop.load() || !r || !r->NeedsTransport()) continue;
            // A connection just made is writable (its wait saw to that): the
            // request goes out now rather than after one more select.
            if (!r->Connected() && r->Connect(&bStop) && r->bSendPending) r->SendRequest();
            const int s = r->GetSocket();
            if (s < 0 || s >= FD_SETSIZE) continue;
            if (r->WantsToRead())
                FD_SET(s, &oRead);
            else
                r->bHeld = true;
            if (r->bSendPending) FD_SET(s, &oWrite);
            FD_SET(s, &oError);
            if (s > iMax) iMax = s;
            aWatched[i] = r;
            aWatchedSocket[i] = s;
            iCount++;
        }
        oMutex.Unlock();
        n = 0;
        // The main thread delivers what arrived under this mutex and only
        // ever tries it: it gets its turn before the worker takes it again,
        // so a long body reaches its owner piece by piece.
        YieldToMainThread();

        if (iCount == 0)
        {
            // Nothing to do: wait a while for the next request rather than
            // end at once, so that a run of requests does not start a thread
            // each; an assignment or a stop wakes the wait.
            if (bLingered) break;
            bLingered = true;
            WaitFor(aWakePipe, kMaxIdleSleep);
            continue;
        }
        bLingered = false;

        if (aWakePipe[0] >= 0 && aWakePipe[0] < FD_SETSIZE)
        {
            FD_SET(aWakePipe[0], &oRead);
            if (aWakePipe[0] > iMax) iMax = aWakePipe[0];
        }
        // Waits for the sockets rather than sleeping blind: a reply is read
        // as soon as it is there, and an idle pass still costs nothing.
        timeval oWait = {iSleep / 1000, (iSleep % 1000) * 1000};
        n = select(iMax + 1, &oRead, &oWrite, &oError, &oWait);
        if (n > 0 && aWakePipe[0] >= 0 && FD_ISSET(aWakePipe[0], &oRead)) Drain(aWakePipe);
        if (n <= 0)
        {
            n = 0;
            if (iSleep < kMaxIdleSleep) iSleep++;
            continue;
        }
        iSleep = 1;
    }
}

} // namespace ClientCore
} // namespace Torvane
