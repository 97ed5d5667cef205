//------------------------------------------------------------------------------
// One HTTP/1.0 exchange: creation, the worker's socket side and the main
// thread's delivery to the process callback.
//
// Sockets are non-blocking: the worker only reads and writes what select
// reported ready, and a connection or proxy wait is bounded and gives up as
// soon as the client stops, so that shutting the client down never waits
// for a peer that does not answer.
//------------------------------------------------------------------------------
#include "ClientCore/Network/HTTP/HTTPRequest.h"

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Log;
using EngineCore::Memory;

// Scales the idle limits, the deadline and the connect and proxy waits alike: with 0.1 a limit of
// 30 seconds passes after 3.
float HTTPRequest::fTimeScale = 1.0f;

namespace
{

const EngineCore::int32 kLogCategoryHTTP = 102;
// Reads never go below this much free room.
const EngineCore::uint32 kMinReadRoom = 65536;

// EINTR counts as not ready as well: an interrupted call moved no data, so the caller leaves its
// buffers as they are and tries again on a later round instead of failing the request.
bool WouldBlock(int iError)
{
    return iError == EAGAIN || iError == EWOULDBLOCK || iError == EINTR;
}

bool MakeRoom(EngineCore::Buffer& o, EngineCore::uint32 n)
{
    return MessageBuilder::MakeRoom(o, n);
}

bool IsDottedQuad(const char* p)
{
    // Four dot-separated numbers and nothing else.
    int iParts = 0;
    while (*p)
    {
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9') p++;
        iParts++;
        if (*p == '.')
        {
            p++;
            if (!*p) return false;
        }
        else if (*p)
            return false;
    }
    return iParts == 4;
}

// The IPv4 address of a name, in network order; false when it has none.
bool ResolveIPv4(const char* pName, in_addr& oOut)
{
    // A literal address needs no lookup, so it never waits for the resolver.
    if (IsDottedQuad(pName)) return inet_pton(AF_INET, pName, &oOut) == 1;
    // The hints keep the list to IPv4 stream entries, which is what makes the cast to sockaddr_in
    // below valid. The first entry is taken, and its address is copied out before the list is
    // freed.
    addrinfo oHints;
    memset(&oHints, 0, sizeof(oHints));
    oHints.ai_family = AF_INET;
    oHints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    if (getaddrinfo(pName, nullptr, &oHints, &pList) != 0 || !pList) return false;
    oOut = reinterpret_cast<sockaddr_in*>(pList->ai_addr)->sin_addr;
    freeaddrinfo(pList);
    return true;
}

void SetNoDelay(int iSocket)
{
    int iOn = 1;
    setsockopt(iSocket, IPPROTO_TCP, TCP_NODELAY, &iOn, sizeof(iOn));
}

// A null pointer means that nobody can ask for a stop, so the waits then end by their own limits
// only.
bool StopAsked(const std::atomic<bool>* pStop)
{
    return pStop && pStop->load();
}

} // namespace

HTTPRequest::HTTPRequest() {}

HTTPRequest::~HTTPRequest()
{
    Stop();
}

//------------------------------------------------------------------------------
// Creation
//------------------------------------------------------------------------------
HTTPRequest* HTTPRequest::Create(uint32 iNewKind, const String& sNewURL, NetworkManager* pManager)
{
    if (!pManager) return nullptr;
    HTTPRequest* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    p->iKind = iNewKind;
    p->sURL = sNewURL;
    p->pNetworkManager = pManager;
    String sHostPart;
    // Minus one is below the lowest valid port, so InitAddress and Connect refuse a request whose
    // port was never filled in.
    int iHostPort = -1;
    bool bHostSecure = false;
    NetworkManager::GetHTTPHostName(sNewURL, sHostPart, iHostPort, bHostSecure);
    // The host is kept twice: sHost is what the message names, sConnectHost is where the socket
    // goes. SetHost changes only the second, so a request can be sent to another machine and still
    // ask for the host in its URL.
    p->sHost = sHostPart;
    p->sConnectHost = sHostPart;
    p->iPort = iHostPort;
    p->bSecure = bHostSecure;
    return p;
}

namespace
{
bool BareLF(NetworkManager* pManager)
{
    const HTTPConnectionManager* pHTTP = pManager ? pManager->GetHTTPConnectionManager() : nullptr;
    return pHTTP && pHTTP->GetBareLFHeaders();
}
// Without a connection manager the answer is true, so bNoHostTransfers stays false for a request
// made in that state.
bool UseHostTransfers(NetworkManager* pManager)
{
    const HTTPConnectionManager* pHTTP = pManager ? pManager->GetHTTPConnectionManager() : nullptr;
    return !pHTTP || pHTTP->IsHostRequestCallbacksEnabled();
}
} // namespace

HTTPRequest* HTTPRequest::CreateGetRequest(const String& sNewURL, const String& sCookie, NetworkManager* pManager)
{
    HTTPRequest* p = Create(kKindGet, sNewURL, pManager);
    if (!p) return nullptr;
    MessageBuilder::PrepareHTTPHeader_Get(sNewURL, sCookie, pManager->GetSourcePage(), BareLF(pManager),
                                          &p->sHeaderLines);
    // The header lines must be in place first, because the message is assembled from them. The
    // parts are kept after that, so that a resumed request can be built again.
    p->BuildRequestBytes();
    p->bSendPending = true;
    p->bNoHostTransfers = !UseHostTransfers(pManager);
    return p;
}

HTTPRequest* HTTPRequest::CreateDataPostRequest(const String& sNewURL, const String& sCookie, const Buffer& oData,
                                                NetworkManager* pManager)
{
    HTTPRequest* p = Create(kKindPost, sNewURL, pManager);
    if (!p) return nullptr;
    MessageBuilder::PrepareHTTPHeader_Post(sNewURL, sCookie, pManager->GetSourcePage(), oData, BareLF(pManager),
                                           &p->sHeaderLines, &p->oBody);
    p->BuildRequestBytes();
    p->bSendPending = true;
    const bool bSoap = oData.GetSize() && oData.FindData(5, "<soap", 0) >= 0;
    p->bNoHostTransfers = bSoap && !sNewURL.Contains(String("https://")) && !UseHostTransfers(pManager);
    return p;
}

HTTPRequest* HTTPRequest::CreateFilePostRequest(const String& sNewURL, const String& sCookie, const Buffer& oData,
                                                const String& sNewFileName, NetworkManager* pManager)
{
    HTTPRequest* p = Create(kKindFilePost, sNewURL, pManager);
    if (!p) return nullptr;
    p->sFileName = sNewFileName;
    MessageBuilder::PrepareHTTPHeader_FilePost(sNewURL, sCookie, pManager->GetSourcePage(), oData, sNewFileName,
                                               BareLF(pManager), &p->sHeaderLines, &p->oBody);
    p->BuildRequestBytes();
    p->bSendPending = true;
    p->bNoHostTransfers = false;
    return p;
}

// Rebuilds the whole outgoing message from the stored parts. sRangeLine is added to a local copy,
// so building twice does not pile up range lines in sHeaderLines.
void HTTPRequest::BuildRequestBytes()
{
    oOutBuffer.Empty(false);
    String sLines = sHeaderLines;
    sLines += sRangeLine;
    if (iKind == kKindGet)
        MessageBuilder::BuildHTTPMessage_Get(sURL, sHost, sLines, &oOutBuffer);
    else
        MessageBuilder::BuildHTTPMessage_Post(sURL, sHost, sLines, oBody, &oOutBuffer);
}

void HTTPRequest::SetHost(const String& sNewHost, uint16 iNewPort, bool bNewSecure)
{
    sConnectHost = sNewHost;
    iPort = iNewPort;
    bSecure = bNewSecure;
    // A request given up as dead gets another chance, since the verdict belonged to the former
    // address.
    bDead.store(false);
}

// Without a callback the request counts as not cancelled.
bool HTTPRequest::IsExternallyCanceled() const
{
    return pCancelled && pCancelled(pCancelledUser1, pCancelledUser2);
}

void HTTPRequest::Copy(const HTTPRequest* p)
{
    if (!p || p == this) return;
    iKind = p->iKind;
    sURL = p->sURL;
    sHost = p->sHost;
    sHeaderLines = p->sHeaderLines;
    sRangeLine = p->sRangeLine;
    oBody = p->oBody;
    sFileName = p->sFileName;
    pProcess = p->pProcess;
    pProcessUser1 = p->pProcessUser1;
    pProcessUser2 = p->pProcessUser2;
    pPaused = p->pPaused;
    pPausedUser1 = p->pPausedUser1;
    pPausedUser2 = p->pPausedUser2;
    pCancelled = p->pCancelled;
    pCancelledUser1 = p->pCancelledUser1;
    pCancelledUser2 = p->pCancelledUser2;
    sReplyHeader = p->sReplyHeader;
    oReplyData = p->oReplyData;
    iReplyOffset = p->iReplyOffset;
    iTotal = p->iTotal;
    sCookies = p->sCookies;
    bLengthUnknown = p->bLengthUnknown;
    // Atomics cannot be assigned from one another, so the flags go over by load and store. Each is
    // copied on its own; the copy as a whole is not one atomic step.
    bComplete.store(p->bComplete.load());
    bPaused = p->bPaused;
    bStatusOK = p->bStatusOK;
    bTransferred = p->bTransferred;
    iByteCount = p->iByteCount;
    iProcessed = p->iProcessed;
    iLastResult = p->iLastResult;
    iServerID = p->iServerID;
    bSendPending = p->bSendPending;
    oOutBuffer = p->oOutBuffer;
    pNetworkManager = p->pNetworkManager;
    sConnectHost = p->sConnectHost;
    iPort = p->iPort;
    iDriver = p->iDriver;
    bSecure = p->bSecure;
    // A socket has one owner: the copy connects anew.
    iSocket = -1;
    bFailed = p->bFailed;
    bFinished.store(p->bFinished.load());
    bDead.store(p->bDead.load());
    bNoHostTransfers = p->bNoHostTransfers;
    iRedirects = p->iRedirects;
    bClosed = p->bClosed;
    iSkip = p->iSkip;
    bChunked = p->bChunked;
    oChunks = p->oChunks;
    bWaitsForMore = p->bWaitsForMore;
    // The copy starts its idle time anew but takes over the running deadline timer, so copying a
    // request does not give it more time overall.
    oIdleTimer.Reset();
    oDeadlineTimer = p->oDeadlineTimer;
    fDeadline = p->fDeadline;
    iMaxBody = p->iMaxBody;
    iReplyStart = p->iReplyStart;
}

//------------------------------------------------------------------------------
// Main thread
//------------------------------------------------------------------------------
bool HTTPRequest::IdleTimeOut()
{
    oIdleTimer.Update();
    const float fLimit = sReplyHeader.IsEmpty() ? kIdleNoHeader
                         : bComplete.load()     ? kIdleComplete
                         : bLengthUnknown && !bChunked ? kIdleUnknownLength
                                                : kIdleBody;
    return oIdleTimer.GetElapsed() > fLimit * fTimeScale;
}

// Bounds the transfer as a whole. Incoming data restarts the idle timer but not this one, so a
// peer that sends a byte now and then still runs into it.
bool HTTPRequest::DeadlinePassed()
{
    oDeadlineTimer.Update();
    return oDeadlineTimer.GetElapsed() > fDeadline * fTimeScale;
}

void HTTPRequest::SetLimits(float fSeconds, uint64 iBodySize)
{
    fDeadline = fSeconds;
    iMaxBody = iBodySize;
}

bool HTTPRequest::BodyOverLimit()
{
    // Two limits on two counts. The reply limit covers what this connection brought, so the start
    // offset is taken off; the body limit covers the whole body, resumed parts included. After
    // resuming at 1000, a count of 1500 is 500 for the first and 1500 for the second.
    const bool bReplyTooLong = (uint64)(iByteCount - iReplyStart) > kMaxReplySize;
    // An announced total over the limit is refused before the body has arrived; without one the
    // running count has to reach the limit first.
    const bool bBodyTooLong = (uint64)iByteCount > iMaxBody || (!bLengthUnknown && iTotal > iMaxBody);
    if (!bReplyTooLong && !bBodyTooLong) return false;
    const uint64 iLimit = bBodyTooLong ? iMaxBody : kMaxReplySize;
    Log::ErrorF(kLogCategoryHTTP, "%s: the reply is larger than the %llu bytes allowed", sURL.GetBuffer(),
                (unsigned long long)iLimit);
    bStatusOK = false;
    return true;
}

// Pausing gives up the connection and prepares a fresh request for the rest; resuming lets that
// request go out. Setting the state it already has changes nothing, so repeated calls do not
// restart the timers.
void HTTPRequest::SetPaused(bool b)
{
    if (b == bPaused) return;
    bPaused = b;
    Disconnect();
    ResetIdleTimeOut();
    bFinished.store(false);
    // A resumed transfer has its whole time again.
    if (!b) oDeadlineTimer.Reset();
    if (!b) return;
    // An empty header tells ReceiveRequest that a new reply is due. Were the old one kept, the
    // next status line would be read as body.
    sReplyHeader.Empty();
    if (iByteCount != 0)
    {
        // The server sends the rest from what the caller has taken.
        sRangeLine.Format("Range: bytes=%lld-\r\n", (long long)iProcessed);
    }
    // Bytes that came in but were not taken are thrown away, and the server sends them again. With
    // 5000 received and 3000 taken, the new request asks for "bytes=3000-" and the other 2000 come
    // a second time.
    oReplyData.Empty(false);
    iReplyOffset = 0;
    oChunks.Reset();
    bChunked = false;
    bWaitsForMore = false;
    bClosed = false;
    bFailed = false;
    iSkip = 0;
    bComplete.store(false);
    BuildRequestBytes();
    // This comes after BuildRequestBytes, so that the bytes waiting to be sent are those with the
    // new range line.
    bSendPending = true;
}

// Asks the paused callback whether to stay paused; without a callback the request resumes. Returns
// true when it is running again.
bool HTTPRequest::ResumeRequest()
{
    const bool bStay = pPaused && pPaused(pPausedUser1, pPausedUser2);
    SetPaused(bStay);
    return !bPaused;
}

void HTTPRequest::DropReplyData(bool bFree)
{
    oReplyData.Empty(bFree);
    iReplyOffset = 0;
}

// Taking bytes only moves the offset, which spares a memory move per slice. The buffer is emptied
// once the offset reaches its end, so the offset never points past the data between calls.
void HTTPRequest::TakeReplyData(uint32 iSize)
{
    iReplyOffset += iSize;
    if (iReplyOffset >= oReplyData.GetSize()) DropReplyData(false);
}

// Returns true when the request is over for the caller: the callback said done or cannot process,
// or there is no callback and the header has come. With false the caller is expected back, and
// what was not taken is offered again.
bool HTTPRequest::ProcessRequest(bool bWhole)
{
    if (!pProcess)
    {
        // With no callback the body has no taker, so it is freed and only the cookies are kept.
        // That has to wait for the header, which holds them.
        if (sReplyHeader.IsEmpty()) return false;
        DropReplyData(true);
        MessageBuilder::ParseHTTPMessage(sReplyHeader, MessageBuilder::kFieldCookies, &sCookies);
        return true;
    }
    // A long body goes to the callback in slices, as many as the frame's
    // share of time allows: the caller sees what it would see had the bytes
    // come in smaller pieces, and a frame never swallows megabytes at once.
    EngineCore::Timer oSpent;
    for (;;)
    {
        const uint32 iPending = oReplyData.GetSize() - iReplyOffset;
        const bool bAll = bWhole || bWaitsForMore || iPending <= kDeliverySlice;
        // A failed reply is reported through the special size kSizeFailed with a null pointer and
        // no body bytes. bLast is true then, so the callback sees the failure once per call and
        // not once per slice.
        const uint32 iSize = !bStatusOK ? kSizeFailed : (bAll ? iPending : kDeliverySlice);
        const uint8* pData = bStatusOK && iSize ? oReplyData.GetData() + iReplyOffset : nullptr;
        // The complete flag reaches the callback only with the final slice. Two and a half slices
        // pending on a complete reply give two calls without the flag and a third, for the
        // remaining half, with it.
        const bool bLast = !bStatusOK || iSize == iPending;
        // The callback takes a 32-bit total: 0 stands for unknown, and anything larger than 32
        // bits is shown as the highest value instead of wrapping to a small one.
        const uint32 iShownTotal = bLengthUnknown ? 0 : iTotal > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32)iTotal;
        const uint32 iAnswer = pProcess(pData, iSize, iShownTotal, bComplete.load() && bLast,
                                        sReplyHeader.GetBuffer(), pProcessUser1, pProcessUser2);
        // kSizeFailed is a mark and not a count, so after a failure nothing is added to
        // iProcessed, which later serves as the resume offset.
        const uint32 iTaken = bStatusOK ? iSize : 0;
        bool bOver = false, bMore = false;
        switch (iAnswer)
        {
        case kResultDone:
            iProcessed += iTaken;
            bComplete.store(true);
            MessageBuilder::ParseHTTPMessage(sReplyHeader, MessageBuilder::kFieldCookies, &sCookies);
            DropReplyData(true);
            bOver = true;
            break;
        case kResultNothing:
            // Only a change of answer restarts the idle time. A callback that keeps answering
            // "nothing" does not keep the request alive by doing so.
            if (iAnswer != iLastResult) ResetIdleTimeOut();
            break;
        case kResultCannotProcess:
            Log::WarningF(kLogCategoryHTTP, "%s cannot be processed.", sURL.GetBuffer());
            iProcessed += iTaken;
            DropReplyData(true);
            bOver = true;
            break;
        case kResultWait:
            // Nothing is taken here, so the same bytes come again together with those that follow.
            // When the length is unknown the timer runs on, and waiting alone does not hold such a
            // request open.
            if (!bLengthUnknown) ResetIdleTimeOut();
            // The callback wants more than it was given (a reader of whole
            // documents waits for the last byte): from now on it is offered
            // all there is, starting with what is there already.
            bMore = !bWaitsForMore && !bLast;
            // Set after bMore, which needs the old value: the first wait repeats the call at once
            // with all that is pending, and a second wait leaves the loop until more has arrived.
            bWaitsForMore = true;
            break;
        case kResultPause:
            // The caller took what it was given before it paused: the resume
            // offset counts those bytes, or they would arrive twice.
            iProcessed += iTaken;
            // Both counts are settled before SetPaused, which writes iProcessed into the range
            // line and empties the reply data.
            TakeReplyData(iTaken);
            bWaitsForMore = false;
            // Every byte is in: there is nothing left to pause.
            if (!bComplete.load())
                SetPaused(true);
            else if (iAnswer != iLastResult)
                ResetIdleTimeOut();
            break;
        default:
            iProcessed += iTaken;
            TakeReplyData(iTaken);
            bWaitsForMore = false;
            if (iAnswer != iLastResult) ResetIdleTimeOut();
            bMore = !bLast;
            break;
        }
        iLastResult = iAnswer;
        if (!bMore) return bOver;
        oSpent.Update();
        // The time is checked after a slice, so every call delivers at least one however small the
        // budget is. The rest stays pending for the next call.
        if (oSpent.GetElapsed() >= kDeliveryBudget) return false;
    }
}

//------------------------------------------------------------------------------
// Worker thread
//------------------------------------------------------------------------------
bool HTTPRequest::SendRequest()
{
    if (!Connected() && !Connect()) return false;
    const int32 n = SendData(oOutBuffer);
    if (bFailed) return false;
    if (n > 0)
    {
        if ((uint32)n < oOutBuffer.GetSize())
            oOutBuffer.RemoveLeft((uint32)n);
        else
        {
            bSendPending = false;
            // The same buffer collects the reply header later. It must be empty by then, or the
            // request's own bytes would be parsed as the start of the reply.
            oOutBuffer.Empty(false);
        }
        // Sent bytes are counted here for the time being; ReadReplyHeader sets the count back
        // before body bytes are added.
        iByteCount += n;
    }
    ResetIdleTimeOut();
    return true;
}

// Runs once per reply, when its header is whole. It settles status, coding, length and resume
// offset, and must run before AppendBody, which relies on all of them.
void HTTPRequest::ReadReplyHeader()
{
    bool bAccepted = false;
    MessageBuilder::ParseHTTPMessage(sReplyHeader, MessageBuilder::kFieldStatusAccepted, &bAccepted);
    bStatusOK = bAccepted;
    const uint32 iCode = MessageBuilder::GetHTTPStatusCode(sReplyHeader);

    bool bChunkedCoding = false;
    MessageBuilder::ParseHTTPMessage(sReplyHeader, MessageBuilder::kFieldChunked, &bChunkedCoding);
    bChunked = bChunkedCoding;
    oChunks.Reset();

    String sLength;
    iTotal = 0;
    bLengthUnknown = true;
    // A chunked body is framed by its chunks, so Content-Length is ignored for it and the length
    // stays unknown until the last chunk.
    if (!bChunked && MessageBuilder::GetHTTPField(sReplyHeader, "Content-Length", &sLength))
    {
        // Digits only and a size a buffer can hold: a negative or absurd
        // length would make the client wait for, or keep, what never comes.
        uint64 iLength = 0;
        bool bValid = !sLength.IsEmpty();
        for (const char* p = sLength.GetBuffer(); bValid && *p; p++)
        {
            bValid = *p >= '0' && *p <= '9';
            iLength = iLength * 10 + (uint64)(*p - '0');
            // Checked after each digit, so the loop stops long before a long row of digits could
            // overflow the 64-bit value.
            if (iLength > kMaxReplySize) bValid = false;
        }
        if (!bValid)
        {
            Log::WarningF(kLogCategoryHTTP, "%s: refused Content-Length %s", sURL.GetBuffer(), sLength.GetBuffer());
            bStatusOK = false;
        }
        else
        {
            iTotal = iLength;
            bLengthUnknown = false;
        }
    }

    iByteCount = 0;
    iSkip = 0;
    if (!sRangeLine.IsEmpty() && bStatusOK)
    {
        // Take 1000 bytes processed of 5000. A 206 announces the missing 4000, so the count starts
        // at 1000 and the total becomes 5000. A 200 sends all 5000 again, so the count starts at 0
        // and the first 1000 are skipped.
        if (iCode == 206)
        {
            // The rest of the body: counts and total go on from the offset.
            iByteCount = iProcessed;
            if (!bLengthUnknown) iTotal += (uint64)iProcessed;
        }
        else if (iCode == 200)
            iSkip = (uint64)iProcessed;
    }
    iReplyStart = iByteCount;
    // Refuses an announced length that is too large before any of the body is stored.
    if (bStatusOK) BodyOverLimit();
}

// Takes raw body bytes, undoes the chunking, drops what a resumed request already has and adds the
// rest to the reply data. On failure it clears bStatusOK, which makes ReceiveRequest end the
// request.
void HTTPRequest::AppendBody(const uint8* pData, uint32 iSize)
{
    if (!iSize) return;
    // The decoded bytes go to the reply data; those a resumed request had
    // taken already (the server ignored the range) are dropped.
    Buffer oDecoded;
    // Chunks are decoded straight into the reply data unless bytes must be skipped; then they go
    // through a separate buffer, because skipping counts decoded bytes and not raw ones. The
    // choice holds for the whole call, even if iSkip reaches 0 below.
    Buffer& oTarget = bChunked && iSkip ? oDecoded : oReplyData;
    const uint32 iBefore = oTarget.GetSize();
    if (bChunked)
    {
        const MessageBuilder::ChunkedResult e = oChunks.Feed(pData, iSize, &oTarget);
        if (e == MessageBuilder::kChunkedMalformed)
        {
            Log::WarningF(kLogCategoryHTTP, "%s: malformed chunked body", sURL.GetBuffer());
            bStatusOK = false;
            return;
        }
        if (&oTarget == &oDecoded)
        {
            pData = oDecoded.GetData();
            iSize = oDecoded.GetSize();
        }
    }
    if (iSkip && iSize)
    {
        // With 1000 to skip and 1500 at hand, 1000 are dropped and 500 go on. Dropped bytes are
        // counted too, since the total of a full reply includes them.
        const uint32 iDropped = iSkip < iSize ? (uint32)iSkip : iSize;
        iSkip -= iDropped;
        iByteCount += iDropped;
        pData += iDropped;
        iSize -= iDropped;
    }
    // Feed has already stored these bytes, so only the growth of the buffer is counted; adding
    // them again would double the body.
    if (bChunked && &oTarget == &oReplyData)
        iByteCount += oReplyData.GetSize() - iBefore;
    else if (iSize)
    {
        if (!MakeRoom(oReplyData, iSize) || !oReplyData.AddData(iSize, pData))
        {
            bStatusOK = false;
            return;
        }
        iByteCount += iSize;
    }
    // The last chunk is in: the body's length is known now.
    if (bChunked && oChunks.IsComplete() && bLengthUnknown)
    {
        // Setting the total to the count makes the completeness test in ReceiveRequest succeed,
        // the same way as for a body of announced length.
        iTotal = (uint64)iByteCount;
        bLengthUnknown = false;
    }
    if (bStatusOK) BodyOverLimit();
}

// One reading step of the worker: connect if needed, read once, file the bytes as header or body,
// and decide whether the reply has ended. Returns true when the request is finished, be it well or
// badly.
bool HTTPRequest::ReceiveRequest()
{
    if (!Connected() && !Connect()) return false;
    const bool bHadHeader = !sReplyHeader.IsEmpty();
    // A plain body goes straight where the main thread delivers it from: one
    // copy less, and reads as large as the socket holds. The reply data
    // keeps its room from one delivery to the next; what was delivered
    // leaves its front only when the room runs short.
    const bool bDirect = ReadsDirectly();
    // While enough is waiting for delivery the socket is left unread. TCP's own flow control then
    // slows the server, and memory use stays bounded.
    if (bHadHeader && !WantsToRead()) return bComplete.load();
    // What was delivered leaves the front of the reply data once its room
    // runs short.
    if (bHadHeader && oReplyData.GetCapacity() - oReplyData.GetSize() < kMinReadRoom && iReplyOffset)
    {
        oReplyData.RemoveLeft(iReplyOffset);
        iReplyOffset = 0;
    }
    int32 n;
    if (bDirect)
    {
        if (oReplyData.GetCapacity() < kReplyHoldSize && !oReplyData.Reserve(kReplyHoldSize))
        {
            bFailed = true;
            iLastError = ENOMEM;
            n = -1;
        }
        else
            n = ReceiveData(oReplyData);
    }
    else
    {
        // Header bytes and chunked data go through this buffer, since they have to be parsed
        // before they may join the reply data.
        if (oOutBuffer.GetCapacity() < kOutBufferSize) oOutBuffer.Reserve(kOutBufferSize);
        n = ReceiveData(oOutBuffer);
    }

    bool bComplete2 = false;
    if (n <= 0)
    {
        if (bFailed)
        {
            // A broken connection ends the request now, not after the idle
            // time-out.
            Log::WarningF(kLogCategoryHTTP, "%s: connection error %d", sURL.GetBuffer(), iLastError);
            bStatusOK = false;
            bComplete2 = true;
        }
        else if (bClosed)
        {
            // A close ends a chunked body too early, because a complete one has already ended the
            // request at its last chunk. A body of unknown length without chunks has no other end
            // mark, so for it the close is the normal finish and the status stays good.
            if (bHadHeader && bChunked)
            {
                if (bStatusOK)
                    Log::WarningF(kLogCategoryHTTP, "%s: connection closed inside the chunked body",
                                  sURL.GetBuffer());
                bStatusOK = false;
            }
            else if (bHadHeader && !bLengthUnknown && (uint64)iByteCount < iTotal)
            {
                // What came is only part of the announced body.
                Log::WarningF(kLogCategoryHTTP, "%s: connection closed after %lld of %llu bytes",
                              sURL.GetBuffer(), (long long)iByteCount, (unsigned long long)iTotal);
                bStatusOK = false;
            }
            else if (!bHadHeader)
            {
                Log::WarningF(kLogCategoryHTTP, "%s: connection closed without a reply header", sURL.GetBuffer());
                bStatusOK = false;
            }
            bComplete2 = true;
        }
        else
            return bComplete.load();
    }
    else if (bDirect)
    {
        iByteCount += n;
        BodyOverLimit();
    }
    else if (bHadHeader)
    {
        AppendBody(oOutBuffer.GetData(), oOutBuffer.GetSize());
        oOutBuffer.Empty(false);
    }
    else
    {
        // The header may come in pieces: its bytes stay until the blank line.
        String sHeader;
        Buffer oRest;
        if (MessageBuilder::SplitHTTPMessage(oOutBuffer, &sHeader, &oRest) && !sHeader.IsEmpty())
        {
            sReplyHeader = sHeader;
            oOutBuffer.Empty(false);
            ReadReplyHeader();
            // The read that completed the header may have brought the start of the body. Those
            // bytes must go in now, as they will not come from the socket again.
            if (bStatusOK) AppendBody(oRest.GetData(), oRest.GetSize());
        }
        else if (oOutBuffer.GetSize() > kMaxHeaderSize)
        {
            Log::WarningF(kLogCategoryHTTP, "%s: no HTTP reply header", sURL.GetBuffer());
            sReplyHeader = "HTTP/1.0 502 Bad Reply\r\n\r\n";
            oOutBuffer.Empty(false);
            bStatusOK = false;
        }
    }
    // This also ends a reply with Content-Length 0 right after its header: the count 0 has reached
    // the total 0, and no further read is needed.
    if (!sReplyHeader.IsEmpty() && !bLengthUnknown && (uint64)iByteCount >= iTotal) bComplete2 = true;
    // A refused reply: its body is of no use.
    if (!sReplyHeader.IsEmpty() && !bStatusOK) bComplete2 = true;
    ResetIdleTimeOut();
    // Read before the request is handed over: once it is complete, the main
    // thread's frame may end it and write the status.
    const bool bEnded = !bStatusOK || bComplete2;
    if (bComplete2)
    {
        // The socket is closed before the flag is stored. A thread that sees bComplete as true
        // also sees everything written before it, the closed socket included.
        Disconnect();
        bComplete.store(true);
    }
    return bEnded;
}

//------------------------------------------------------------------------------
// Transport
//------------------------------------------------------------------------------
bool HTTPRequest::WantsToRead() const
{
    // Before the body, after a refused status, and while the callback waits
    // for more than it has, the socket is read whatever waits.
    if (sReplyHeader.IsEmpty() || !bStatusOK || bWaitsForMore) return true;
    // Only undelivered bytes count against the hold size, and room for one smallest read must be
    // left over.
    return oReplyData.GetSize() - iReplyOffset + kMinReadRoom <= kReplyHoldSize;
}

// Fills pAddress, which must point to a sockaddr_in, with the proxy's address or the target's own.
// It returns false for a missing host, a port outside 1 to 65535 or a name without an IPv4
// address.
bool HTTPRequest::InitAddress(bool bUseProxy, void* pAddress) const
{
    if (sConnectHost.IsEmpty() || iPort < 1) return false;
    const bool bProxy = bUseProxy && pNetworkManager && !pNetworkManager->GetProxyHost().IsEmpty();
    const String& sName = bProxy ? pNetworkManager->GetProxyHost() : sConnectHost;
    const int32 iNamePort = bProxy ? pNetworkManager->GetProxyPort() : iPort;
    if (iNamePort < 1 || iNamePort > 65535) return false;
    in_addr oIP;
    if (!ResolveIPv4(sName.GetBuffer(), oIP)) return false;
    sockaddr_in* p = static_cast<sockaddr_in*>(pAddress);
    memset(p, 0, sizeof(*p));
    p->sin_family = AF_INET;
    p->sin_addr = oIP;
    p->sin_port = htons((uint16)iNamePort);
    return true;
}

bool HTTPRequest::WaitConnected(const std::atomic<bool>* pStop)
{
    // Counted in polls of 20 ms so that a stop is noticed within about one step. A limit of 5
    // seconds gives 251 steps; the added one keeps at least one poll even at a tiny time scale.
    const int iSteps = (int)(kConnectTimeOut * fTimeScale * 1000.0f / 20.0f) + 1;
    for (int i = 0; i < iSteps && !StopAsked(pStop); i++)
    {
        pollfd o = {iSocket, POLLOUT, 0};
        const int r = poll(&o, 1, 20);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0)
        {
            int iError = 0;
            socklen_t iLength = sizeof(iError);
            // A socket turns writable when its connect fails as well, so being writable proves
            // nothing. SO_ERROR holds the actual outcome, 0 for connected.
            if (getsockopt(iSocket, SOL_SOCKET, SO_ERROR, &iError, &iLength) != 0) iError = errno;
            iLastError = iError;
            return iError == 0;
        }
    }
    return false;
}

namespace
{
// A non-blocking TCP socket connecting to the address; -1 on failure.
int OpenSocket(const sockaddr_in& oAddress, int& iError)
{
    const int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s < 0)
    {
        iError = errno;
        return -1;
    }
    fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK);
    SetNoDelay(s);
    // A non-blocking connect normally reports EINPROGRESS, which is no failure: WaitConnected sees
    // it through. On a real error the descriptor is closed here, so the caller owns a socket only
    // when the result is not -1.
    if (connect(s, reinterpret_cast<const sockaddr*>(&oAddress), sizeof(oAddress)) == 0 || errno == EINPROGRESS)
        return s;
    iError = errno;
    close(s);
    return -1;
}
} // namespace

// Tries the target directly, then through the proxy. The caller must hold no open socket, since
// the new descriptor overwrites iSocket; Reconnect closes it first, and SendRequest and
// ReceiveRequest ask Connected.
bool HTTPRequest::Connect(const std::atomic<bool>* pStop)
{
    if (iDriver != kDriverTCP) return false;
    sockaddr_in oAddress;
    if (InitAddress(false, &oAddress))
    {
        iSocket = OpenSocket(oAddress, iLastError);
        if (iSocket >= 0)
        {
            if (WaitConnected(pStop))
            {
                bDead.store(false);
                return true;
            }
            Disconnect();
        }
    }
    else if (sConnectHost.IsEmpty() || iPort < 1)
    {
        bDead.store(true);
        return false;
    }

    Disconnect();
    // A secure request never takes the proxy route. A stop is checked before the address lookup so
    // that no second attempt begins while the client shuts down.
    if (!bSecure && pNetworkManager && !pNetworkManager->GetProxyHost().IsEmpty() && !StopAsked(pStop) &&
        InitAddress(true, &oAddress))
    {
        iSocket = OpenSocket(oAddress, iLastError);
        if (iSocket >= 0)
        {
            if (WaitConnected(pStop) && ConnectToProxy())
            {
                bDead.store(false);
                return true;
            }
            Disconnect();
        }
    }

    iSocket = -1;
    // When the manager reports that it could wake the connection, bDead is left as it was and a
    // later attempt remains possible.
    if (!pNetworkManager || !pNetworkManager->WakeUpConnection()) bDead.store(true);
    return false;
}

// Runs the proxy handshake on a socket that is already connected to the proxy. After true, the
// same socket carries the HTTP bytes as if it led to the target.
bool HTTPRequest::ConnectToProxy()
{
    in_addr oTarget;
    oTarget.s_addr = 0;
    const bool bResolved = ResolveIPv4(sConnectHost.GetBuffer(), oTarget);
    // SOCKS 4: version, CONNECT, port (high byte first), address, empty user
    // id; a name the client cannot resolve goes by name (SOCKS 4a).
    Buffer oPacket;
    // Port 8080 becomes the bytes 31 and 144, since 31 * 256 + 144 = 8080. The address needs no
    // such split, as it is already in network order.
    const uint8 aStart[4] = {4, 1, (uint8)((iPort >> 8) & 0xFF), (uint8)(iPort & 0xFF)};
    oPacket.AddData(4, aStart);
    const uint32 iAddress = bResolved ? oTarget.s_addr : 0;
    if (iAddress != 0)
        oPacket.AddData(4, &iAddress);
    else
    {
        // An address of the form 0.0.0.x with x not zero tells a SOCKS 4a proxy that the host name
        // follows, after the user id and closed by a zero byte.
        const uint8 aInvalid[4] = {0, 0, 0, 1};
        oPacket.AddData(4, aInvalid);
    }
    oPacket.AddData(1, "");
    if (iAddress == 0) oPacket.AddData(sConnectHost.GetCharCount() + 1, sConnectHost.GetBuffer());

    uint32 iSent = 0;
    for (int iTry = 0; iTry < 3 && iSent < oPacket.GetSize(); iTry++)
    {
        const ssize_t n =
            send(iSocket, oPacket.GetData() + iSent, oPacket.GetSize() - iSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && !WouldBlock(errno)) return false;
        if (n > 0) iSent += (uint32)n;
        if (iSent < oPacket.GetSize()) usleep(iTry ? 10000 : 0);
    }

    // The reply is eight bytes; the second says whether the proxy grants.
    uint8 aReply[8];
    uint32 iReceived = 0;
    const int iSteps = (int)(kProxyReplyTimeOut * fTimeScale * 1000.0f / 20.0f) + 1;
    // The reply may arrive in pieces, so reading goes on until all eight bytes are in, the proxy
    // closes or the steps run out.
    for (int i = 0; i < iSteps && iReceived < sizeof(aReply); i++)
    {
        pollfd o = {iSocket, POLLIN, 0};
        const int r = poll(&o, 1, 20);
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        const ssize_t n = recv(iSocket, aReply + iReceived, sizeof(aReply) - iReceived, MSG_DONTWAIT);
        if (n < 0 && !WouldBlock(errno)) return false;
        if (n == 0) break;
        if (n > 0) iReceived += (uint32)n;
    }
    // Code 90 is the SOCKS 4 answer for a granted request.
    if (iReceived >= 3 && aReply[1] == 90) return true;
    pProxyError = iReceived >= 3 ? "Proxy NetworkRequest Denied" : "Proxy NetworkRequest Timeout";
    return false;
}

// May be called at any time and repeatedly: the -1 left behind makes the next call return at once,
// so a descriptor number the system has since reused is not closed by mistake.
void HTTPRequest::Disconnect()
{
    if (iSocket == -1) return;
    shutdown(iSocket, SHUT_RDWR);
    close(iSocket);
    iSocket = -1;
}

bool HTTPRequest::Reconnect(const std::atomic<bool>* pStop)
{
    Disconnect();
    return Connect(pStop);
}

// Sends at most one piece from the front and leaves the buffer unchanged; SendRequest removes what
// went out. A result of -1 is final only if bFailed is set as well.
HTTPRequest::int32 HTTPRequest::SendData(Buffer& oBuffer)
{
    if (!oBuffer.GetSize()) return 0;
    if (iSocket == -1)
    {
        bFailed = true;
        return -1;
    }
    const uint32 n = oBuffer.GetSize() < kSendPieceSize ? oBuffer.GetSize() : kSendPieceSize;
    // MSG_NOSIGNAL turns a write to a closed connection into an error code; without it the SIGPIPE
    // signal would by default end the process.
    const ssize_t r = send(iSocket, oBuffer.GetData(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0)
    {
        iLastError = errno;
        if (!WouldBlock(iLastError)) bFailed = true;
        return -1;
    }
    return (int32)r;
}

// Appends one read behind the data already in the buffer. A positive result is the number of bytes
// added, 0 means the server closed, and -1 means not ready unless bFailed is set.
HTTPRequest::int32 HTTPRequest::ReceiveData(Buffer& oBuffer)
{
    if (iSocket == -1)
    {
        bFailed = true;
        return -1;
    }
    if (oBuffer.GetCapacity() - oBuffer.GetSize() < kMinReadRoom && !MakeRoom(oBuffer, kMinReadRoom))
    {
        bFailed = true;
        return -1;
    }
    const uint32 iRoom = oBuffer.GetCapacity() - oBuffer.GetSize();
    const ssize_t r = recv(iSocket, oBuffer.GetData() + oBuffer.GetSize(), iRoom, MSG_DONTWAIT);
    if (r < 0)
    {
        iLastError = errno;
        if (!WouldBlock(iLastError)) bFailed = true;
        return -1;
    }
    // Readable with nothing to read: the server closed the connection.
    if (r == 0)
    {
        bClosed = true;
        return 0;
    }
    // recv wrote past the recorded size, so the size has to be raised for the new bytes to count
    // as data.
    oBuffer.SetDataSize(oBuffer.GetSize() + (uint32)r);
    return (int32)r;
}

// Turns this object into a listener on all local addresses. Each failure closes the new socket
// again, and the old one is given up only after listen has succeeded.
bool HTTPRequest::CreateHost(uint16 iNewPort)
{
    iPort = iNewPort;
    if (iNewPort == 0)
    {
        Log::Warning(Log::kCategoryNetwork, "Cannot create listener  : invalid port.");
        return false;
    }
    const int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s < 0)
    {
        iLastError = errno;
        Log::WarningF(Log::kCategoryNetwork, "Cannot create listener (error code : %d).", iLastError);
        return false;
    }
    int iOn = 1;
    // Lets the port be bound again while connections of an earlier listener are still in
    // TIME_WAIT; otherwise a quick restart could fail at bind.
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn)) != 0)
    {
        iLastError = errno;
        Log::WarningF(Log::kCategoryNetwork, "Cannot setup listener (error code : %d).", iLastError);
        close(s);
        return false;
    }
    sockaddr_in oAddress;
    memset(&oAddress, 0, sizeof(oAddress));
    oAddress.sin_family = AF_INET;
    oAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    oAddress.sin_port = htons(iNewPort);
    if (bind(s, reinterpret_cast<sockaddr*>(&oAddress), sizeof(oAddress)) != 0)
    {
        iLastError = errno;
        Log::WarningF(Log::kCategoryNetwork, "Cannot bind listener (error code : %d).", iLastError);
        close(s);
        return false;
    }
    if (listen(s, 1024) != 0)
    {
        iLastError = errno;
        Log::WarningF(Log::kCategoryNetwork, "Cannot create listener (error code : %d).", iLastError);
        close(s);
        return false;
    }
    Disconnect();
    iSocket = s;
    sConnectHost = NetworkManager::GetCurrentIP();
    Log::MessageF(Log::kCategoryNetwork, "Server created on port %d.", (int)iNewPort);
    return true;
}

} // namespace ClientCore
} // namespace Torvane
