//------------------------------------------------------------------------------
// The free functions through which the engine reaches the cache manager.
//
// Sections: kernel callbacks, file-layer callbacks, network callbacks.
//------------------------------------------------------------------------------
#include "ClientCore/Cache/CacheCallbacks.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::FileUtils;
using EngineCore::Kernel;
using EngineCore::PakFile;

namespace
{
// A streamed read moves data only when this much room is free.
const uint32 kMinimumStreamRoom = 32768;

CacheManager* Owner(void* pOwner)
{
    return static_cast<CacheManager*>(pOwner);
}

FileManager* GetFileManager()
{
    return Kernel::GetInstance()->GetFileManager();
}

uint32 GetStreamBlockSize()
{
    FileManager* pManager = GetFileManager();
    return pManager ? pManager->GetStreamChunkSize() : FileManager::kStreamChunkSize;
}

CacheFileEntry* FindEntry(CacheManager* pManager, const String& sName)
{
    CacheGameEntry* pGame = pManager ? pManager->GetGameEntry() : nullptr;
    return pGame ? pGame->GetCacheFile(pManager->StripWorkPath(sName)) : nullptr;
}

// The file a download of the entry writes in the cache folder, if any.
void DeleteStoredFile(CacheEntry* pEntry)
{
    const uint16 iKind = pEntry->GetKind();
    if (iKind == CacheEntry::kKindStreamed || iKind == CacheEntry::kKindTemporary ||
        pEntry->HasFlag(CacheEntry::kFlagLocal) || pEntry->GetLocalPath().IsEmpty())
        return;
    // A queued write would bring the deleted file back.
    pEntry->WithdrawWrites();
    if (FileManager* pManager = GetFileManager()) pManager->RemovePreloadedFile(pEntry->GetLocalPath());
    FileUtils::DeleteFile(pEntry->GetLocalPath());
}

// The entry stays in the table; a running download stops at its next data
// or cancel callback.
void ClearEntry(CacheEntry* pEntry)
{
    pEntry->SetReceived(CacheEntry::kNotStarted);
    pEntry->SetSent(CacheEntry::kNotStarted);
    pEntry->SetTotal(0);
    pEntry->SetSendTotal(0);
    pEntry->ClearFlag(CacheEntry::kFlagLoaded | CacheEntry::kFlagPreloading);
    pEntry->SetFlag(CacheEntry::kFlagCancelled | CacheEntry::kFlagHeaderDirty);
    pEntry->FreeBuffers();
    DeleteStoredFile(pEntry);
}

// Looks the path up without the work path, then each part after a '/': an
// open of Textures/a/b.dds may be served by the entry of a/b.dds or b.dds.
CacheFileEntry* FindEntryForOpen(CacheManager* pManager, const String& sPath)
{
    CacheGameEntry* pGame = pManager->GetGameEntry();
    if (!pGame || pGame->GetCacheFileCount() == 0) return nullptr;
    String sName = pManager->StripWorkPath(sPath);
    CacheFileEntry* pEntry = pGame->GetCacheFile(sName);
    while (!pEntry)
    {
        const int32 iSlash = sName.FindFirst("/");
        if (iSlash < 0) break;
        sName = String(sName.GetBuffer() + iSlash + 1);
        pEntry = pGame->GetCacheFile(sName);
    }
    return pEntry;
}

// Serves an open of the entry, whose status is known.
bool ServeOpen(CacheEntry* pEntry, float fStatus, bool bWholeFileOnMainThread, String& sPath, Buffer& oBuffer,
               float& fProgress, uint32& iOffset, uint32& iSize)
{
    if (!pEntry->HasFlag(CacheEntry::kFlagComplete) && fStatus < fProgress) return false;
    fProgress = fStatus;
    switch (pEntry->GetKind())
    {
    case CacheEntry::kKindStreamed:
        if (pEntry->GetBufferCount())
        {
            oBuffer.Reserve(GetStreamBlockSize());
            const uint32 iRoom = oBuffer.GetCapacity() - oBuffer.GetSize();
            if (iRoom > kMinimumStreamRoom) pEntry->MoveStreamData(oBuffer, iRoom);
        }
        iSize = pEntry->GetTotal();
        return true;

    case CacheEntry::kKindTemporary:
        oBuffer.Empty(false);
        pEntry->CopyAllBuffers(oBuffer);
        iOffset = pEntry->GetHeaderSize();
        iSize = pEntry->GetTotal();
        return true;

    default:
        break;
    }

    if (bWholeFileOnMainThread)
    {
        // The file layer would read a whole local file from its first byte,
        // cache header included: the data behind the header is read here
        // instead, once nothing is left to write.
        if (pEntry->HasFlag(CacheEntry::kFlagWriting) || pEntry->GetFirstBufferSize()) return false;
        String sLocalPath = pEntry->GetLocalPath();
        const uint32 iHeader = pEntry->GetHeaderSize();
        FileManager* pManager = GetFileManager();
        bool bRead = pManager && pManager->OpenPreloadedFile(sLocalPath, &oBuffer, iHeader, 0);
        if (!bRead)
        {
            uint32 iFileSize = 0;
            oBuffer.Empty(false);
            bRead = FileUtils::GetFileSize(sLocalPath, iFileSize) && iFileSize >= iHeader &&
                    (iFileSize == iHeader || oBuffer.LoadFromFile(sLocalPath.GetBuffer(), iHeader, 0));
        }
        if (!bRead) return false;
        iOffset = iHeader;
        iSize = oBuffer.GetSize();
        return true;
    }

    iSize = pEntry->GetTotal();
    if (iOffset == 0)
    {
        iOffset = pEntry->GetHeaderSize();
        sPath = pEntry->GetLocalPath();
    }
    return true;
}

// Downloaded data, for both data callbacks.
uint32 ProcessDownload(bool bPackCallback, const uint8* pData, uint32 iLength, uint32 iTotal, bool bFinal,
                       const char* pHeader, CacheEntry* pEntry, CacheManager* pManager)
{
    if (iLength == HTTPConnectionManager::kLengthRefused)
    {
        // What a failed download holds or wrote is only part of a reply: it
        // stays neither in memory nor in the cache folder.
        const uint32 iReceived = pEntry->GetReceived();
        if (iReceived != CacheEntry::kNotStarted && iReceived != 0 && !pEntry->HasFlag(CacheEntry::kFlagCancelled))
        {
            pEntry->FreeBuffers();
            DeleteStoredFile(pEntry);
        }
        pEntry->SetFlag(CacheEntry::kFlagFinal | CacheEntry::kFlagComplete);
        pEntry->SetReceived(CacheEntry::kFailed);
        pEntry->SetTotal(CacheEntry::kFailed);
        return HTTPConnectionManager::kResultFailed;
    }
    if (pEntry->HasFlag(CacheEntry::kFlagCancelled))
    {
        pEntry->EmptyFirstBuffer(true);
        pEntry->SetReceived(0);
        pEntry->SetTotal(0);
        pEntry->ClearFlag(CacheEntry::kFlagFinal | CacheEntry::kFlagComplete);
        return HTTPConnectionManager::kResultEnd;
    }
    // A chunk the disk refused: the stored file would lack it.
    if (pEntry->GetReceived() == CacheEntry::kFailed) return HTTPConnectionManager::kResultFailed;

    const uint16 iKind = pEntry->GetKind();
    // Before the reply header has arrived the client hands an empty text:
    // there is nothing to compare yet.
    if (pHeader && *pHeader && !pEntry->HasFlag(CacheEntry::kFlagHeaderCompared))
    {
        if (!bPackCallback)
        {
            if (iKind != CacheEntry::kKindTemporary && iKind != CacheEntry::kKindStreamed)
            {
                // Without revalidation the new validators are still recorded.
                const bool bSame = pEntry->CheckCacheHeader(pHeader);
                if (pManager->GetW3CValidation())
                {
                    if (bSame)
                    {
                        pEntry->SetFlag(CacheEntry::kFlagComplete);
                        pEntry->ClearFlag(CacheEntry::kFlagHeaderDirty);
                        return HTTPConnectionManager::kResultEnd;
                    }
                    pEntry->SetFlag(CacheEntry::kFlagHeaderDirty);
                }
            }
        }
        else if (pManager->GetW3CValidation())
        {
            if (pEntry->CheckCacheHeader(pHeader))
            {
                if (PakFile::IsValid(pEntry->GetLocalPath(), false, pEntry->GetHeaderSize()))
                {
                    pEntry->SetFlag(CacheEntry::kFlagComplete);
                    pEntry->ClearFlag(CacheEntry::kFlagHeaderDirty);
                    return HTTPConnectionManager::kResultEnd;
                }
                FileUtils::DeleteFile(pEntry->GetLocalPath());
                pEntry->ClearFlag(CacheEntry::kFlagComplete);
            }
            pEntry->SetFlag(CacheEntry::kFlagHeaderDirty);
        }
    }

    if (pData && iLength > 0)
    {
        // A streamed file whose reader has closed it keeps counting but no
        // longer stores data.
        const bool bStore = !(pEntry->HasFlag(CacheEntry::kFlagClosed) && pEntry->GetBufferCount());
        if (bStore && !pEntry->AppendReceivedData(pData, iLength, GetStreamBlockSize()))
            return HTTPConnectionManager::kResultKeep;
        const bool bToDisk =
            iKind != CacheEntry::kKindTemporary && (bPackCallback || iKind != CacheEntry::kKindStreamed);
        if (bToDisk)
        {
            if (pEntry->HasFlag(CacheEntry::kFlagHeaderDirty))
            {
                // The data went out with the header.
                if (pEntry->UpdateCacheHeader((uint32)pManager->GetToday(), true))
                    pEntry->EmptyFirstBuffer(false);
            }
            else if (bFinal || pEntry->GetFirstBufferSize() > CacheEntry::kWriteThreshold)
                pEntry->WriteFirstBufferIfIdle(true);
        }
        pEntry->SetReceived(pEntry->GetReceived() + iLength);
    }

    pEntry->SetProgress(pEntry->GetReceived(), iTotal, bFinal);
    pEntry->ClearFlag(CacheEntry::kFlagComplete);
    if (pEntry->HasFlag(CacheEntry::kFlagFinal) && pEntry->GetReceived() >= pEntry->GetTotal())
        pEntry->SetFlag(CacheEntry::kFlagComplete);

    if (pEntry->HasFlag(CacheEntry::kFlagComplete)) return HTTPConnectionManager::kResultEnd;
    if (pEntry->HasFlag(CacheEntry::kFlagPaused)) return HTTPConnectionManager::kResultPause;
    return pEntry->GetReceived() + 3;
}

// The HTTP client lets go of a request that answers 0 or -2.
uint32 Finish(CacheEntry* pEntry, uint32 iResult)
{
    if (iResult == HTTPConnectionManager::kResultEnd || iResult == HTTPConnectionManager::kResultFailed)
        pEntry->EndRequestInFlight();
    return iResult;
}
} // namespace

//------------------------------------------------------------------------------
// Kernel callbacks
//------------------------------------------------------------------------------
void CacheAddFile(const String& sName, const String& sURL, const String& sPostData, bool bStreamed,
                  void* pOwner)
{
    CacheManager* pManager = Owner(pOwner);
    if (!pManager || sURL.IsEmpty()) return;
    NetworkManager* pNetwork = pManager->GetNetworkManager();
    const String sValidURL = pNetwork ? pNetwork->BuildValidUrl(sURL, String()) : sURL;
    pManager->SendFileRequest(sName.IsEmpty() ? sURL : sName, sValidURL, String(), sPostData, nullptr,
                              nullptr, nullptr, bStreamed, sName.IsEmpty());
}

bool CacheRemoveFile(const String& sName, void* pOwner)
{
    if (sName.IsEmpty()) return false;
    CacheFileEntry* pEntry = FindEntry(Owner(pOwner), sName);
    if (!pEntry) return false;
    ClearEntry(pEntry);
    return true;
}

void CachePauseFile(const String& sName, void* pOwner)
{
    if (pOwner && !sName.IsEmpty()) Owner(pOwner)->PauseFile(sName);
}

void CacheResumeFile(const String& sName, void* pOwner)
{
    if (pOwner && !sName.IsEmpty()) Owner(pOwner)->ResumeFile(sName);
}

float CacheGetFileStatus(const String& sName, void* pOwner)
{
    if (!pOwner || sName.IsEmpty()) return -1.0f;
    return Owner(pOwner)->GetCacheFileProgress(sName, true);
}

float CacheSendFileStatus(const String& sName, void* pOwner)
{
    if (!pOwner || sName.IsEmpty()) return -1.0f;
    return Owner(pOwner)->GetSendCacheFileProgress(sName);
}

bool CacheCreateFile(const String& sName, const Buffer& oData, void* pOwner)
{
    return pOwner && Owner(pOwner)->CreateCacheFile(sName, oData);
}

bool CacheSendFile(const String& sName, const String& sURL, void* pOwner)
{
    return pOwner && Owner(pOwner)->SendCacheFile(sName, sURL);
}

void CacheClear(void* pOwner)
{
    CacheManager* pManager = Owner(pOwner);
    if (!pManager) return;
    if (CacheGameEntry* pGame = pManager->GetGameEntry())
    {
        for (uint32 i = 0; i < pGame->GetCacheFileCount(); i++) ClearEntry(pGame->GetCacheFileAt(i));
    }
    pManager->CleanCurrentCache(true);
}

//------------------------------------------------------------------------------
// File-layer callbacks
//------------------------------------------------------------------------------
bool CacheOpenFile(String& sPath, Buffer& oBuffer, float& fProgress, uint32& iOffset, uint32& iSize,
                   void* pOwner)
{
    CacheManager* pManager = Owner(pOwner);
    if (!pManager) return false;
    const bool bMainThread = pManager->IsMainThread();
    pManager->LockCacheAccess(true);
    CacheFileEntry* pEntry = FindEntryForOpen(pManager, sPath);
    if (!pEntry || pEntry->HasFlag(CacheEntry::kFlagCancelled) ||
        pEntry->GetReceived() == CacheEntry::kFailed)
    {
        pManager->LockCacheAccess(false);
        return false;
    }
    pEntry->ClearFlag(CacheEntry::kFlagClosed);
    if (!bMainThread)
    {
        // The file thread: the table and the entry only while the lock is
        // held, and a status that pushes nothing to the file manager (its
        // write lock may be held by this very thread).
        const bool bServed =
            ServeOpen(pEntry, pEntry->PeekProgressRatio(), false, sPath, oBuffer, fProgress, iOffset, iSize);
        pManager->LockCacheAccess(false);
        return bServed;
    }
    // Only the main thread changes the table, so the entry stays; the status
    // may queue writes, which must not happen under the lock.
    pManager->LockCacheAccess(false);
    const bool bWholeFile = fProgress >= 1.0f;
    return ServeOpen(pEntry, pEntry->GetProgressRatio(true), bWholeFile, sPath, oBuffer, fProgress, iOffset,
                     iSize);
}

void CacheCloseFile(const String& sPath, void* pOwner)
{
    CacheFileEntry* pEntry = FindEntry(Owner(pOwner), sPath);
    if (pEntry) pEntry->SetFlag(CacheEntry::kFlagClosed);
}

//------------------------------------------------------------------------------
// Network callbacks
//------------------------------------------------------------------------------
uint32 CacheProcessFile(const uint8* pData, uint32 iLength, uint32 iTotal, bool bFinal, const char* pHeader,
                        void* pEntry, void* pOwner)
{
    CacheEntry* p = static_cast<CacheFileEntry*>(pEntry);
    if (!p || !pOwner) return HTTPConnectionManager::kResultEnd;
    return Finish(p, ProcessDownload(false, pData, iLength, iTotal, bFinal, pHeader, p, Owner(pOwner)));
}

uint32 CacheProcessPackFile(const uint8* pData, uint32 iLength, uint32 iTotal, bool bFinal,
                            const char* pHeader, void* pEntry, void* pOwner)
{
    CacheEntry* p = static_cast<CacheFileEntry*>(pEntry);
    if (!p || !pOwner) return HTTPConnectionManager::kResultEnd;
    return Finish(p, ProcessDownload(true, pData, iLength, iTotal, bFinal, pHeader, p, Owner(pOwner)));
}

uint32 CacheSendProcessFile(const uint8*, uint32 iLength, uint32, bool bFinal, const char*, void* pEntry,
                            void* pOwner)
{
    CacheEntry* p = static_cast<CacheFileEntry*>(pEntry);
    if (!p || !pOwner) return HTTPConnectionManager::kResultEnd;
    HTTPConnectionManager* pHTTP = Owner(pOwner)->GetHTTPConnectionManager();
    if (pHTTP && pHTTP->UsesHostRequestCallbacks())
    {
        // The host reports no progress of its own: the first report is the end.
        p->SetSendProgress(p->GetSendTotal(), true);
    }
    else if (iLength == HTTPConnectionManager::kLengthRefused)
    {
        p->SetSendProgress(CacheEntry::kFailed, false);
        return Finish(p, HTTPConnectionManager::kResultFailed);
    }
    else
        p->SetSendProgress(iLength, bFinal || iLength >= p->GetSendTotal());
    return Finish(p, p->HasFlag(CacheEntry::kFlagSent) ? HTTPConnectionManager::kResultEnd : iLength + 3);
}

bool CacheIsFilePaused(void* pEntry, void*)
{
    const CacheEntry* p = static_cast<CacheFileEntry*>(pEntry);
    return p && p->HasFlag(CacheEntry::kFlagPaused);
}

bool CacheCanceledFile(void* pEntry, void*)
{
    CacheEntry* p = static_cast<CacheFileEntry*>(pEntry);
    if (!p) return true;
    if (!p->HasFlag(CacheEntry::kFlagCancelled)) return false;
    // The HTTP client drops the request on this answer.
    p->EndRequestInFlight();
    return true;
}

} // namespace ClientCore
} // namespace Torvane
