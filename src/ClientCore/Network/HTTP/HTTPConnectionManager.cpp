//------------------------------------------------------------------------------
// The client's HTTP/1.0 client: the request queue and the post buffer.
//------------------------------------------------------------------------------
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Memory;

HTTPConnectionManager::HTTPConnectionManager() : iNextSerial(1) {}

HTTPConnectionManager::~HTTPConnectionManager()
{
    Reset(false);
}

void HTTPConnectionManager::OpenURL(const String& sURL, const String& sTarget)
{
    if (sURL.IsEmpty() || !pOpenURL) return;
    if (sURL.BeginsBy(String("file://")) && iClientType != 0) return;
    pOpenURL(sURL.GetBuffer(), sTarget.IsEmpty() ? "_self" : sTarget.GetBuffer(), pOpenURLUserData);
}

HTTPConnectionManager::Request* HTTPConnectionManager::QueueRequest(
    Method eMethod, const String& sURL, const String& sCookies, DataCallback pData, void* pUserData1,
    void* pUserData2, QueryCallback pPaused, void* pPausedUserData1, void* pPausedUserData2,
    QueryCallback pCanceled, void* pCanceledUserData1, void* pCanceledUserData2)
{
    if (sURL.IsEmpty()) return nullptr;
    Request* pRequest = nullptr;
    if (!QEL_ALLOC(pRequest, true, 0) || !pRequest) return nullptr;
    pRequest->iSerial = iNextSerial++;
    pRequest->eMethod = eMethod;
    pRequest->sURL = sURL;
    pRequest->sCookies = sCookies;
    pRequest->pDataCallback = pData;
    pRequest->pDataUserData1 = pUserData1;
    pRequest->pDataUserData2 = pUserData2;
    pRequest->pPausedCallback = pPaused;
    pRequest->pPausedUserData1 = pPausedUserData1;
    pRequest->pPausedUserData2 = pPausedUserData2;
    pRequest->pCanceledCallback = pCanceled;
    pRequest->pCanceledUserData1 = pCanceledUserData1;
    pRequest->pCanceledUserData2 = pCanceledUserData2;
    if (aRequests.Add(pRequest) < 0)
    {
        Memory::Free(pRequest);
        return nullptr;
    }
    return pRequest;
}

bool HTTPConnectionManager::SendGetMessage(const String& sURL, const String& sCookies, DataCallback pData,
                                           void* pUserData1, void* pUserData2, QueryCallback pPaused,
                                           void* pPausedUserData1, void* pPausedUserData2,
                                           QueryCallback pCanceled, void* pCanceledUserData1,
                                           void* pCanceledUserData2)
{
    return QueueRequest(kMethodGet, sURL, sCookies, pData, pUserData1, pUserData2, pPaused, pPausedUserData1,
                        pPausedUserData2, pCanceled, pCanceledUserData1, pCanceledUserData2) != nullptr;
}

bool HTTPConnectionManager::SendPostMessage(const String& sURL, const String& sCookies, DataCallback pData,
                                            void* pUserData1, void* pUserData2, QueryCallback pPaused,
                                            void* pPausedUserData1, void* pPausedUserData2,
                                            QueryCallback pCanceled, void* pCanceledUserData1,
                                            void* pCanceledUserData2)
{
    Request* pRequest =
        QueueRequest(kMethodPost, sURL, sCookies, pData, pUserData1, pUserData2, pPaused, pPausedUserData1,
                     pPausedUserData2, pCanceled, pCanceledUserData1, pCanceledUserData2);
    if (!pRequest) return false;
    if (oPostBuffer.GetSize() && !pRequest->oBody.AddData(oPostBuffer.GetSize(), oPostBuffer.GetData()))
    {
        EndRequest(pRequest);
        return false;
    }
    return true;
}

bool HTTPConnectionManager::SendBuffer(const String& sURL, const String& sCookies, const Buffer& oData,
                                       const String& sFileName, DataCallback pData, void* pUserData1,
                                       void* pUserData2, QueryCallback pPaused, void* pPausedUserData1,
                                       void* pPausedUserData2, QueryCallback pCanceled,
                                       void* pCanceledUserData1, void* pCanceledUserData2)
{
    Request* pRequest =
        QueueRequest(kMethodBuffer, sURL, sCookies, pData, pUserData1, pUserData2, pPaused, pPausedUserData1,
                     pPausedUserData2, pCanceled, pCanceledUserData1, pCanceledUserData2);
    if (!pRequest) return false;
    pRequest->sFileName = sFileName;
    if (oData.GetSize() && !pRequest->oBody.AddData(oData.GetSize(), oData.GetData()))
    {
        EndRequest(pRequest);
        return false;
    }
    return true;
}

void HTTPConnectionManager::AddPostValue(const String& sText)
{
    if (!sText.IsEmpty()) oPostBuffer.AddData(sText.GetCharCount(), sText.GetBuffer());
}

void HTTPConnectionManager::AppendNamedValue(const String& sName, const uint8* pValue, uint32 iSize)
{
    if (sName.IsEmpty()) return;
    if (oPostBuffer.GetSize()) oPostBuffer.AddData(1, "&");
    oPostBuffer.AddData(sName.GetCharCount(), sName.GetBuffer());
    oPostBuffer.AddData(1, "=");
    if (iSize) oPostBuffer.AddData(iSize, pValue);
}

void HTTPConnectionManager::AddPostValue(const String& sName, const String& sValue, uint32)
{
    AppendNamedValue(sName, reinterpret_cast<const uint8*>(sValue.GetBuffer()), sValue.GetCharCount());
}

void HTTPConnectionManager::AddPostValue(const String& sName, const Buffer& oValue, uint32)
{
    AppendNamedValue(sName, oValue.GetData(), oValue.GetSize());
}

void HTTPConnectionManager::Reset(bool)
{
    for (uint32 i = 0; i < aRequests.GetCount(); i++) Memory::Free(aRequests[i]);
    aRequests.RemoveAll();
}

bool HTTPConnectionManager::EndRequest(Request* pRequest)
{
    for (uint32 i = 0; i < aRequests.GetCount(); i++)
    {
        if (aRequests[i] != pRequest) continue;
        aRequests.RemoveAt(i);
        Memory::Free(pRequest);
        return true;
    }
    return false;
}

} // namespace ClientCore
} // namespace Torvane
