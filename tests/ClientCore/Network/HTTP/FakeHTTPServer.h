// A stand-in for the HTTP client's transfer side: it serves the requests
// queued in an HTTPConnectionManager from a table of scripted replies, on the
// calling (main) thread, before the client's own frame would assign them to
// its worker, and reads the callbacks' results as the client does:
//   - the body arrives in chunks, one chunk per step; each data call gets the
//     bytes gathered since the last call that consumed data, the reply's
//     Content-Length, the final flag and the reply header text;
//   - a status line other than 200, 204, 206, 301, 302 or 307 is handed over
//     as length -2; a -2 answer ends the request after "%s cannot be
//     processed." (category 116);
//   - 0 ends the request, -256 pauses it (the pause query is then polled
//     each step until it answers false), -16 keeps the bytes for the next
//     call with more, any other value means consumed;
//   - the cancel query is asked before each step (unless switched off):
//     true drops the request.
#pragma once

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace QelTest
{

class FakeHTTPServer
{
public:
    typedef Torvane::ClientCore::HTTPConnectionManager HTTP;
    typedef Torvane::ClientCore::HTTPRequest Request;

    struct Reply
    {
        std::string sStatus = "200 OK";
        // Header lines after the status line, each "Name: value".
        std::vector<std::string> aFields;
        std::string sBody;
        size_t iChunk = 4096;
        // Adds "Content-Length: <body size>".
        bool bContentLength = true;
    };

    // What a request looked like when the server first saw it.
    struct Seen
    {
        HTTP::Method eMethod;
        std::string sURL;
        std::string sBody;
        std::string sFileName;
    };

    explicit FakeHTTPServer(HTTP& oClient) : oClient(oClient) {}

    void Serve(const std::string& sURL, const Reply& oReply) { aReplies[sURL] = oReply; }
    // Off: only the data callback learns that a request was cancelled.
    void SetAskCancel(bool b) { bAskCancel = b; }

    // One step of every request.
    void Step()
    {
        std::vector<Request*> aNow;
        for (uint32_t i = 0; i < (uint32_t)oClient.GetRequestInQueueCount(); i++)
            aNow.push_back(oClient.GetQueuedRequest(i));
        for (auto it = aTransfers.begin(); it != aTransfers.end();)
        {
            bool bAlive = false;
            for (Request* p : aNow) bAlive = bAlive || p == it->first;
            it = bAlive ? std::next(it) : aTransfers.erase(it);
        }
        for (Request* p : aNow) StepRequest(p);
    }

    // Steps until no request is left; false after the step limit.
    bool RunUntilIdle(int iMaxSteps = 100000, const std::function<void()>& fEachStep = {})
    {
        for (int i = 0; i < iMaxSteps && oClient.GetRequestCount(); i++)
        {
            Step();
            if (fEachStep) fEachStep();
        }
        return oClient.GetRequestCount() == 0;
    }

    const std::vector<Seen>& GetSeen() const { return aSeen; }
    // Data calls made for the URL so far.
    int CallsFor(const std::string& sURL) const
    {
        auto it = aCalls.find(sURL);
        return it == aCalls.end() ? 0 : it->second;
    }
    // Every result the data callbacks answered, in order.
    const std::vector<uint32_t>& GetResults() const { return aResults; }

private:
    struct Transfer
    {
        size_t iArrived = 0;
        size_t iConsumed = 0;
        bool bPaused = false;
    };

    static bool IsAccepted(const std::string& sStatus)
    {
        for (const char* p : {"200 OK", "204 No Content", "206 Partial Content", "301 Moved Permanently",
                              "302 Found", "307 Temporary Redirect"})
            if (sStatus == p) return true;
        return false;
    }

    static std::string HeaderText(const Reply& o)
    {
        std::string s = "HTTP/1.0 " + o.sStatus + "\r\n";
        for (const std::string& sField : o.aFields) s += sField + "\r\n";
        if (o.bContentLength) s += "Content-Length: " + std::to_string(o.sBody.size()) + "\r\n";
        return s + "\r\n";
    }

    uint32_t Call(Request* p, const uint8_t* pData, uint32_t iLength, const Reply& o, bool bFinal)
    {
        aCalls[p->sURL.GetBuffer()]++;
        const std::string sHeader = HeaderText(o);
        const uint32_t iTotal = o.bContentLength ? (uint32_t)o.sBody.size() : 0;
        const uint32_t r =
            p->pProcess(pData, iLength, iTotal, bFinal, sHeader.c_str(), p->pProcessUser1, p->pProcessUser2);
        aResults.push_back(r);
        return r;
    }

    // The entry goes with the request: a later one may get its address.
    void End(Request* p)
    {
        aTransfers.erase(p);
        oClient.DropQueuedRequest(p);
    }

    // The data of a request: a multipart upload's file part, else the body.
    static std::string SentData(const Request* p)
    {
        std::string s(reinterpret_cast<const char*>(p->oBody.GetData()), p->oBody.GetSize());
        if (p->iKind != HTTP::kMethodBuffer) return s;
        const size_t iStart = s.find("\r\n\r\n");
        const size_t iEnd = s.rfind("\r\n--");
        return iStart == std::string::npos || iEnd == std::string::npos || iEnd < iStart + 4
                   ? s
                   : s.substr(iStart + 4, iEnd - iStart - 4);
    }

    void StepRequest(Request* p)
    {
        const bool bNew = aTransfers.find(p) == aTransfers.end();
        Transfer& t = aTransfers[p];
        if (bNew) aSeen.push_back({(HTTP::Method)p->iKind, p->sURL.GetBuffer(), SentData(p), p->sFileName.GetBuffer()});
        if (bAskCancel && p->pCancelled && p->pCancelled(p->pCancelledUser1, p->pCancelledUser2)) return End(p);
        if (t.bPaused)
        {
            if (p->pPaused && p->pPaused(p->pPausedUser1, p->pPausedUser2)) return;
            t.bPaused = false;
        }
        if (!p->pProcess) return End(p);

        auto itReply = aReplies.find(p->sURL.GetBuffer());
        Reply oReply;
        if (itReply != aReplies.end())
            oReply = itReply->second;
        else
            oReply.sStatus = "404 Not Found";

        if (!IsAccepted(oReply.sStatus))
        {
            const uint32_t r = Call(p, nullptr, HTTP::kLengthRefused, oReply, true);
            if (r == HTTP::kResultFailed)
                Torvane::EngineCore::Log::ErrorF(Torvane::EngineCore::Log::kCategoryNetwork,
                                                 "%s cannot be processed.", p->sURL.GetBuffer());
            return End(p);
        }

        const std::string& sBody = oReply.sBody;
        t.iArrived = std::min(sBody.size(), t.iArrived + oReply.iChunk);
        const bool bFinal = t.iArrived == sBody.size();
        const size_t n = t.iArrived - t.iConsumed;
        const uint8_t* pData = n ? reinterpret_cast<const uint8_t*>(sBody.data() + t.iConsumed) : nullptr;
        const uint32_t r = Call(p, pData, (uint32_t)n, oReply, bFinal);
        if (r == HTTP::kResultEnd) return End(p);
        if (r == HTTP::kResultFailed)
        {
            Torvane::EngineCore::Log::ErrorF(Torvane::EngineCore::Log::kCategoryNetwork,
                                             "%s cannot be processed.", p->sURL.GetBuffer());
            return End(p);
        }
        if (r == HTTP::kResultKeep) return;
        t.iConsumed = t.iArrived;
        if (r == HTTP::kResultPause) t.bPaused = true;
        // The whole reply has been taken.
        if (bFinal && r != HTTP::kResultPause) End(p);
    }

    HTTP& oClient;
    bool bAskCancel = true;
    std::map<std::string, Reply> aReplies;
    std::map<Request*, Transfer> aTransfers;
    std::vector<Seen> aSeen;
    std::map<std::string, int> aCalls;
    std::vector<uint32_t> aResults;
};

} // namespace QelTest
