//------------------------------------------------------------------------------
// The client's URL-keyed file cache.
//
// Sections: set-up and options, requests and status, engine-made files and
// uploads, maintenance.
//------------------------------------------------------------------------------
#include "ClientCore/Cache/CacheManager.h"

#include "ClientCore/Cache/CacheCallbacks.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/URLParts.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::File;
using EngineCore::FileUtils;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::ScopedLock;

namespace
{
// Maps request names to file entries, whose content lies in the cache folder, in a local file or
// in memory buffers, and moves that content over HTTP. Init routes the cache callbacks of the
// kernel and of File here. SendFileRequest finds or makes an entry and queues the transfer, and
// progress is then polled from the entry's counts. The file thread may look at the entry table, so
// changes to it are made under oLock. Queued requests carry bare entry pointers, so an entry
// removed while one is running is set aside in aRetiredEntries and not freed at once.
const char kFileScheme[] = "file://";
const uint32 kFileSchemeLength = sizeof(kFileScheme) - 1;

bool IsRemoteAddress(const String& sURL)
{
    return URLParts::Parse(sURL).IsRemote();
}

bool IsFileAddress(const String& sURL)
{
    return sURL.BeginsBy(String(kFileScheme));
}

FileManager* GetFileManager()
{
    return Kernel::GetInstance()->GetFileManager();
}

// A download or an upload that cannot be handed to the HTTP client.
void ReportNoHTTPClient(const String& sURL)
{
    Log::ErrorF(CacheEntry::kLogCategory, "%s cannot be processed: no HTTP client", sURL.GetBuffer());
}
} // namespace

//------------------------------------------------------------------------------
// Set-up and options
//------------------------------------------------------------------------------
CacheManager::CacheManager()
    : pNetworkManager(nullptr), pKernel(nullptr), pGameEntry(nullptr), bFolderCreated(false),
      bRevalidation(true), bClearOnQuit(false), iToday(0), bLoadIncomingPacks(true),
      iMainThreadID(Thread::GetCallingThreadID()), bCallbacksInstalled(false)
{
    // Gives the cache a folder until InitGame moves it under the kernel's work path.
    SetCachePath(SystemInfo::GetWorkDirectory() + "Cache");
    const time_t iNow = time(nullptr);
    tm oLocal;
    // Day of the year in local time, 0 for 1 January. AddNewFileEntry and IsTooOld compare header
    // stamps with it; it stays 0 if the conversion fails.
    if (localtime_r(&iNow, &oLocal)) iToday = oLocal.tm_yday;
}

CacheManager::~CacheManager()
{
    // The callbacks hold this object as their user data, so they are cleared before anything is
    // torn down; a later call would reach a destroyed manager.
    if (pKernel)
    {
        pKernel->SetCacheAddFileCallback(nullptr, nullptr);
        pKernel->SetCacheDeleteFileCallback(nullptr, nullptr);
        pKernel->SetCachePauseFileReceiveCallback(nullptr, nullptr);
        pKernel->SetCacheResumeFileReceiveCallback(nullptr, nullptr);
        pKernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
        pKernel->SetCacheGetFileSendStatusCallback(nullptr, nullptr);
        pKernel->SetCacheCreateFileCallback(nullptr, nullptr);
        pKernel->SetCacheSendFileCallback(nullptr, nullptr);
        pKernel->SetCacheClearCallback(nullptr, nullptr);
    }
    // Init sets these two even without a kernel, so they have a flag of their own.
    if (bCallbacksInstalled)
    {
        File::SetOpenCacheFileCallback(nullptr, nullptr);
        File::SetCloseCacheFileCallback(nullptr, nullptr);
    }
    // The table is detached under the lock, so the file thread finds either a whole table or none.
    CacheGameEntry* pOld;
    {
        ScopedLock oGuard(oLock);
        pOld = pGameEntry;
        pGameEntry = nullptr;
    }
    // Outside the lock: destroying entries withdraws their writes from the
    // file manager.
    if (pOld) Memory::Free(pOld);
    // Retired entries have already left the table, so freeing the game entry did not free them.
    DestroyRetiredEntries();
}

// Until this has run there is no HTTP client, and downloads end as failed. A null kernel is
// accepted: its callbacks are then not set, and GetKernel falls back on the global instance.
void CacheManager::Init(NetworkManager* pNetwork, Kernel* pKernelIn)
{
    pNetworkManager = pNetwork;
    pKernel = pKernelIn;
    if (pKernel)
    {
        pKernel->SetCacheAddFileCallback(CacheAddFile, this);
        pKernel->SetCacheDeleteFileCallback(CacheRemoveFile, this);
        pKernel->SetCachePauseFileReceiveCallback(CachePauseFile, this);
        pKernel->SetCacheResumeFileReceiveCallback(CacheResumeFile, this);
        pKernel->SetCacheGetFileStatusCallback(CacheGetFileStatus, this);
        pKernel->SetCacheGetFileSendStatusCallback(CacheSendFileStatus, this);
        pKernel->SetCacheCreateFileCallback(CacheCreateFile, this);
        pKernel->SetCacheSendFileCallback(CacheSendFile, this);
        pKernel->SetCacheClearCallback(CacheClear, this);
    }
    File::SetOpenCacheFileCallback(CacheOpenFile, this);
    File::SetCloseCacheFileCallback(CacheCloseFile, this);
    bCallbacksInstalled = true;
}

void CacheManager::SetCachePath(const String& sPath)
{
    String s = sPath;
    FileUtils::ConvertToValidDirectoryName(s);
    // An emptied name keeps the previous path, because adding the slash to it would make "/" the
    // cache folder.
    if (s.IsEmpty())
    {
        Log::WarningF(CacheEntry::kLogCategory, "Cache path '%s' refused", sPath.GetBuffer());
        return;
    }
    // The trailing slash is relied on elsewhere: file names are appended directly to this path,
    // and IsInCacheFolder compares against it as a prefix.
    sCachePath = s + "/";
}

void CacheManager::SetGameKey(const String& sKey)
{
    // Has to come first: queued requests carry entry pointers as callback data, and those entries
    // are freed further down.
    if (HTTPConnectionManager* pHTTP = GetHTTPConnectionManager()) pHTTP->Reset(true);
    // An empty key means no game was set, so there is nothing to clear on leaving it.
    if (bClearOnQuit && !sGameKey.IsEmpty()) CleanCurrentCache(true);
    CacheGameEntry* pNew = nullptr;
    // Without memory the manager goes on with no game entry: requests are then ignored and lookups
    // report an unknown name.
    if (!QEL_ALLOC(pNew, true, 0)) pNew = nullptr;
    if (pNew) pNew->SetFriendlyName(sKey);
    CacheGameEntry* pOld;
    {
        // Key and table change together. The new table is built before the lock is taken and the
        // old one is freed after its release, so the file thread waits only for the swap.
        ScopedLock oGuard(oLock);
        sGameKey = sKey;
        pOld = pGameEntry;
        pGameEntry = pNew;
    }
    if (pOld) Memory::Free(pOld);
    // No request is left that could hold them.
    DestroyRetiredEntries();
}

void CacheManager::InitGame(const String& sKey)
{
    // Has to precede SetCachePath, since the cleaning works on whatever folder sCachePath names at
    // that moment.
    if (bClearOnQuit && !sGameKey.IsEmpty()) CleanCurrentCache(true);
    SetCachePath(GetKernel()->GetWorkPath() + "Cache/");
    SetGameKey(sKey.IsEmpty() ? String() : sKey);
    // The path may have changed, so the next entry that needs the folder creates it again.
    bFolderCreated = false;
}

// Each call with true needs a matching call with false; until then, other threads that want oLock
// wait.
void CacheManager::LockCacheAccess(bool bLock)
{
    if (bLock)
        oLock.Lock();
    else
        oLock.Unlock();
}

HTTPConnectionManager* CacheManager::GetHTTPConnectionManager() const
{
    return pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
}

Kernel* CacheManager::GetKernel() const
{
    return pKernel ? pKernel : Kernel::GetInstance();
}

bool CacheManager::IsMainThread() const
{
    return Thread::IsSameThread(Thread::GetCallingThreadID(), iMainThreadID);
}

String CacheManager::StripWorkPath(const String& sName) const
{
    // With the work path "/data/game/", the name "/data/game/a.pak" becomes "a.pak"; a name
    // outside that path comes back unchanged.
    const String& sWorkPath = GetKernel()->GetWorkPath();
    if (sWorkPath.IsEmpty() || !sName.BeginsBy(sWorkPath)) return sName;
    return String(sName.GetBuffer() + sWorkPath.GetCharCount());
}

//------------------------------------------------------------------------------
// Requests and status
//------------------------------------------------------------------------------
bool CacheManager::AddToTable(const String& sName, CacheFileEntry* pEntry)
{
    // On false the entry still belongs to the caller, which has to free it. A missing game entry
    // gives the same result as a name in use.
    ScopedLock oGuard(oLock);
    return pGameEntry && pGameEntry->AddCacheFile(sName, pEntry);
}

void CacheManager::SetEntryLocalPath(CacheEntry* pEntry, const String& sPath)
{
    // An unchanged path returns without locking. A real change is made under the lock, since the
    // file thread may be looking at the entry.
    if (pEntry->GetLocalPath() == sPath) return;
    ScopedLock oGuard(oLock);
    pEntry->SetLocalPath(sPath);
}

bool CacheManager::CreateCacheFolder()
{
    const uint32 n = sCachePath.GetCharCount();
    // Creates the folder by its name without the trailing slash: "/w/Cache/" becomes "/w/Cache". A
    // path of one character is kept whole.
    return FileUtils::CreateDirectory(sCachePath.Left(n > 1 ? n - 1 : n));
}

bool CacheManager::IsInCacheFolder(const String& sPath) const
{
    // Cache files lie directly in the folder.
    if (!sPath.BeginsBy(sCachePath)) return false;
    const char* pRest = sPath.GetBuffer() + sCachePath.GetCharCount();
    // What follows the folder must be a plain file name. With the folder "/w/Cache/",
    // "/w/Cache/ab12" passes, while "/w/Cache/", "/w/Cache/sub/x" and "/w/Cache/.." do not.
    return pRest[0] && !strchr(pRest, '/') && strcmp(pRest, ".") != 0 && strcmp(pRest, "..") != 0;
}

String CacheManager::GetCacheFileLocalPath(const String& sName) const
{
    String sPath;
    if (IsFileAddress(sName))
        sPath = String(sName.GetBuffer() + kFileSchemeLength);
    else
        sPath = sCachePath + SystemInfo::ComputeKeyFileName(sName);
    FileUtils::ConvertToValidFileName(sPath);
    return sPath;
}

// Fetches a URL under a name, or under the URL itself when the name is empty. The reply goes to
// the caller's callback, or an entry is found complete, loaded from a local file, or given a
// queued download. Nothing is returned: a failure shows as kFailed in the entry's counts and a
// missing local file as kNotStarted.
void CacheManager::SendFileRequest(const String& sName, const String& sURL, const String& sCookies,
                                   const String& sPostData, HTTPConnectionManager::DataCallback pCallback,
                                   void* pUserData1, void* pUserData2, bool bStreamed, bool bAddressedPack)
{
    if (sURL.IsEmpty() || !pGameEntry) return;
    HTTPConnectionManager* pHTTP = GetHTTPConnectionManager();

    // The caller takes the reply itself: nothing is cached.
    if (pCallback || pUserData1)
    {
        if (!pHTTP)
        {
            ReportNoHTTPClient(sURL);
            return;
        }
        if (!sPostData.IsEmpty())
        {
            // Emptied first so that the message carries only this request's data.
            pHTTP->ClearPostBuffer();
            pHTTP->AddPostValue(sPostData);
            pHTTP->SendPostMessage(sURL, sCookies, pCallback, pUserData1, pUserData2, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
        }
        else
            pHTTP->SendGetMessage(sURL, sCookies, pCallback, pUserData1, pUserData2, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
        return;
    }

    const String sKey = sName.IsEmpty() ? sURL : sName;
    CacheFileEntry* pEntry = EntryForNewTransfer(sKey);
    if (pEntry)
    {
        // A reused entry may still carry the marks and the buffers of its last transfer, which
        // must not be mixed with the new one.
        pEntry->ClearFlag(CacheEntry::kFlagClosed | CacheEntry::kFlagCancelled);
        pEntry->ResetBuffersForRequest();
    }
    else
    {
        // This may already find the content on disk and return a complete entry, which the test
        // further down then accepts without a transfer.
        pEntry = AddNewFileEntry(sKey);
        if (!pEntry) return;
    }
    // Set before the kind is read, so that the completeness test and the choice of callback both
    // see a pack.
    if (bAddressedPack) pEntry->SetKind(CacheEntry::kKindAdditionalPack);

    // A complete pack is never fetched again.
    uint16 iKind = pEntry->GetKind();
    // An entry requested without a name is treated like a pack here. A named ordinary file is
    // requested again even when complete, and a temporary one is never skipped.
    if (iKind != CacheEntry::kKindTemporary && pEntry->HasFlag(CacheEntry::kFlagComplete) &&
        (iKind == CacheEntry::kKindPack || iKind == CacheEntry::kKindAdditionalPack || sName.IsEmpty()))
        return;

    if (!IsRemoteAddress(sURL))
    {
        String sPath = IsFileAddress(sURL) ? String(sURL.GetBuffer() + kFileSchemeLength) : sURL;
        // The path is tried as given first and then under the work path, so "a.pak" can be found
        // as the work path plus "/a.pak".
        if (!FileUtils::FileExists(sPath))
        {
            const String sTry = GetKernel()->GetWorkPath() + "/" + sPath;
            if (FileUtils::FileExists(sTry)) sPath = sTry;
        }
        // A local file has no cache header before its content, so reading starts at its first
        // byte.
        pEntry->SetHeaderSize(0);
        if (FileUtils::FileExists(sPath))
        {
            pEntry->ClearFlag(CacheEntry::kFlagHeaderDirty);
            pEntry->SetFlag(CacheEntry::kFlagLocal | CacheEntry::kFlagFinal | CacheEntry::kFlagComplete);
            SetEntryLocalPath(pEntry, sPath);
            // One of one marks the entry as finished; these are not byte counts.
            pEntry->SetReceived(1);
            pEntry->SetTotal(1);
            // The content of a temporary entry is taken from its buffers, as SendCacheFile does,
            // so the file is copied into them.
            if (iKind == CacheEntry::kKindTemporary) pEntry->LoadLastBufferFromFile(sPath);
            // Loaded once: a pack mounted twice would be searched twice.
            if (!pEntry->HasFlag(CacheEntry::kFlagLoaded) && pEntry->LoadFile())
                pEntry->SetFlag(CacheEntry::kFlagLoaded);
        }
        else
        {
            // A missing file is left neither final nor complete, so a later request passes the
            // completeness test and tries the path again.
            pEntry->ClearFlag(CacheEntry::kFlagHeaderDirty | CacheEntry::kFlagFinal |
                              CacheEntry::kFlagComplete);
            pEntry->SetFlag(CacheEntry::kFlagLocal);
            pEntry->SetTotal(0);
            pEntry->SetReceived(CacheEntry::kNotStarted);
        }
        return;
    }

    // A download is stored in the cache folder under its name's key file,
    // whatever local file the entry stood for before; a name that points
    // elsewhere ("file://...") is not downloaded over.
    const String sLocalPath = GetCacheFileLocalPath(sKey);
    if (!IsInCacheFolder(sLocalPath))
    {
        Log::ErrorF(CacheEntry::kLogCategory, "%s cannot be stored outside the cache folder ('%s')",
                    sURL.GetBuffer(), sLocalPath.GetBuffer());
        // The failed entry is final and complete as well, since its transfer is over. The kFailed
        // count is what tells it from a success, and SendCacheFile tests it.
        pEntry->SetReceived(CacheEntry::kFailed);
        pEntry->SetTotal(CacheEntry::kFailed);
        pEntry->SetFlag(CacheEntry::kFlagFinal | CacheEntry::kFlagComplete);
        return;
    }
    SetEntryLocalPath(pEntry, sLocalPath);
    // Bytes kept in memory for this path belong to the previous download and must not be served
    // for the new one.
    if (FileManager* pManager = GetFileManager()) pManager->RemovePreloadedFile(sLocalPath);
    // Dropping kFlagLocal also matters later: RemoveCacheFile deletes the file only of entries
    // without it.
    pEntry->ClearFlag(CacheEntry::kFlagLocal | CacheEntry::kFlagHeaderCompared | CacheEntry::kFlagComplete |
                      CacheEntry::kFlagFinal | CacheEntry::kFlagPreloading | CacheEntry::kFlagLoaded);
    // The reply rewrites the file from its start: its header goes first.
    pEntry->SetFlag(CacheEntry::kFlagHeaderDirty);
    pEntry->SetReceived(0);
    pEntry->SetTotal(0);
    if (bStreamed) pEntry->SetKind(CacheEntry::kKindStreamed);
    // Read again because the streamed kind may just have replaced the earlier one, and both the
    // callback and the limits depend on it.
    iKind = pEntry->GetKind();

    bool bQueued = false;
    if (pHTTP)
    {
        const bool bPack =
            sName.IsEmpty() || iKind == CacheEntry::kKindPack || iKind == CacheEntry::kKindAdditionalPack;
        const HTTPConnectionManager::DataCallback pData = bPack ? CacheProcessPackFile : CacheProcessFile;
        if (!sPostData.IsEmpty())
        {
            pHTTP->ClearPostBuffer();
            pHTTP->AddPostValue(sPostData);
            // The entry and the manager are the user data of all three callbacks, so the entry has
            // to outlive the request.
            bQueued = pHTTP->SendPostMessage(sURL, sCookies, pData, pEntry, this, CacheIsFilePaused, pEntry,
                                             this, CacheCanceledFile, pEntry, this);
        }
        else
            bQueued = pHTTP->SendGetMessage(sURL, sCookies, pData, pEntry, this, CacheIsFilePaused, pEntry,
                                            this, CacheCanceledFile, pEntry, this);
    }
    if (bQueued)
    {
        // Counted only once the request is queued. RetireEntry looks at this count to decide
        // whether the entry can be freed at once.
        pEntry->AddRequestInFlight();
        // The limits apply to the request queued last, so nothing else may be queued between it
        // and this call. Temporary entries have their own deadline and size.
        if (iKind == CacheEntry::kKindTemporary)
            pHTTP->LimitLastQueued(kDocumentDeadline, kMaximumDocumentSize);
        else
            pHTTP->LimitLastQueued(HTTPRequest::kDeadline, kMaximumFileSize);
    }
    else
    {
        // A missing HTTP client and a request the client did not accept both end here.
        ReportNoHTTPClient(sURL);
        pEntry->SetReceived(CacheEntry::kFailed);
        pEntry->SetTotal(CacheEntry::kFailed);
        pEntry->SetFlag(CacheEntry::kFlagFinal | CacheEntry::kFlagComplete);
    }
}

// Makes an entry and judges from the disk whether its content is already there. bPresent carries
// that verdict: true gives a complete entry, false one that has not started. Null means no game
// entry, no memory, or a name the table did not take; the new entry is freed in that last case.
CacheFileEntry* CacheManager::AddNewFileEntry(const String& sName)
{
    if (!pGameEntry) return nullptr;
    CacheFileEntry* pEntry = CacheGameEntry::NewCacheFile();
    if (!pEntry) return nullptr;
    pEntry->SetFriendlyName(sName);
    const uint16 iKind = pEntry->GetKind();

    bool bPresent = false;
    // Temporary and streamed entries do not take up a file left from earlier, so the disk is not
    // consulted for them.
    if (iKind != CacheEntry::kKindTemporary && iKind != CacheEntry::kKindStreamed)
    {
        const String sLocalPath = GetCacheFileLocalPath(sName);
        pEntry->SetLocalPath(sLocalPath);
        if (FileUtils::FileExists(sLocalPath))
        {
            if (IsInCacheFolder(sLocalPath))
            {
                if (pEntry->LoadCacheHTTPHeader(sLocalPath))
                {
                    // The header is dirty unless it was stamped today: with iToday at 42, a stamp
                    // of 41 sets the flag and a stamp of 42 does not.
                    pEntry->SetFlag(CacheEntry::kFlagHeaderDirty, pEntry->GetDay() != (uint32)iToday);
                    // With revalidation the server is asked first.
                    bPresent = !bRevalidation;
                }
                else if (pEntry->LoadCacheEngineHeader(sLocalPath))
                {
                    // An engine-made file did not come from a server, so it counts as present
                    // whatever bRevalidation says.
                    pEntry->ClearFlag(CacheEntry::kFlagHeaderDirty);
                    bPresent = true;
                }
            }
            else
            {
                pEntry->SetHeaderSize(0);
                // Outside the cache folder a file without an HTTP header is taken as a plain local
                // file. The local mark later keeps RemoveCacheFile from deleting it. A file that
                // does have such a header stays not present.
                if (!pEntry->LoadCacheHTTPHeader(sLocalPath))
                {
                    pEntry->ClearFlag(CacheEntry::kFlagHeaderDirty);
                    pEntry->SetFlag(CacheEntry::kFlagLocal);
                    bPresent = true;
                }
            }
        }
    }

    if (bPresent)
    {
        pEntry->SetFlag(CacheEntry::kFlagFinal | CacheEntry::kFlagComplete);
        pEntry->SetReceived(1);
        pEntry->SetTotal(1);
        if (!sGameKey.IsEmpty() && !pEntry->HasFlag(CacheEntry::kFlagLoaded))
        {
            // A load that returns false with kFlagPreloading set does not count as failed, and the
            // entry stays present. Without that flag the entry falls back to not started, so that
            // it can be requested.
            if (pEntry->LoadFile())
                pEntry->SetFlag(CacheEntry::kFlagLoaded);
            else if (!pEntry->HasFlag(CacheEntry::kFlagPreloading))
                bPresent = false;
        }
    }
    // Sets the starting state of an entry with nothing on disk, and also takes back the marks set
    // just above when the load failed.
    if (!bPresent)
    {
        pEntry->ClearFlag(CacheEntry::kFlagFinal | CacheEntry::kFlagComplete);
        pEntry->SetReceived(CacheEntry::kNotStarted);
        pEntry->SetTotal(0);
    }

    // The folder is made when the first incomplete entry needs it. If that fails the flag stays
    // false and the next such entry tries again.
    if (!pEntry->HasFlag(CacheEntry::kFlagComplete) && !bFolderCreated) bFolderCreated = CreateCacheFolder();
    // Without a game key the client engine opens packs itself.
    if ((iKind == CacheEntry::kKindPack || iKind == CacheEntry::kKindAdditionalPack) && sGameKey.IsEmpty())
        pEntry->SetFlag(CacheEntry::kFlagLoaded);

    // Added last: until now no other thread could find the entry through the table, which is why
    // its path was set without the lock.
    if (!AddToTable(sName, pEntry))
    {
        CacheGameEntry::DeleteCacheFile(pEntry);
        return nullptr;
    }
    return pEntry;
}

float CacheManager::GetCacheFileProgress(const String& sName, bool bLoad)
{
    if (!pGameEntry) return -1.0f;
    CacheFileEntry* pEntry = pGameEntry->GetCacheFile(sName);
    // Asking is enough to create the entry, so a file left in the cache can report its progress
    // before it is requested. The result is -1 only if no entry can be made or the entry itself
    // says so.
    if (!pEntry) pEntry = AddNewFileEntry(sName);
    if (!pEntry) return -1.0f;
    return pEntry->GetProgressRatio(bLoad && bLoadIncomingPacks);
}

float CacheManager::GetSendCacheFileProgress(const String& sName)
{
    // Unlike GetCacheFileProgress this creates nothing: an unknown name gives -1.
    CacheFileEntry* pEntry = pGameEntry ? pGameEntry->GetCacheFile(sName) : nullptr;
    return pEntry ? pEntry->GetSendProgressRatio() : -1.0f;
}

uint32 CacheManager::GetCacheFileHeaderSize(const String& sName) const
{
    // An unknown name gives 0, the same as an entry whose content has no header.
    CacheFileEntry* pEntry = pGameEntry ? pGameEntry->GetCacheFile(sName) : nullptr;
    return pEntry ? pEntry->GetHeaderSize() : 0;
}

void CacheManager::PauseFile(const String& sName)
{
    CacheFileEntry* pEntry = pGameEntry ? pGameEntry->GetCacheFile(sName) : nullptr;
    // Only raises the mark on the entry. Downloads are queued with CacheIsFilePaused and this
    // entry as its data, so the transfer itself is not touched here.
    if (pEntry) pEntry->SetFlag(CacheEntry::kFlagPaused);
}

void CacheManager::ResumeFile(const String& sName)
{
    CacheFileEntry* pEntry = pGameEntry ? pGameEntry->GetCacheFile(sName) : nullptr;
    if (pEntry) pEntry->ClearFlag(CacheEntry::kFlagPaused);
}

//------------------------------------------------------------------------------
// Engine-made files and uploads
//------------------------------------------------------------------------------
bool CacheManager::CreateCacheFile(const String& sName, const Buffer& oData)
{
    if (!pGameEntry) return false;
    // An entry already in the table is reused and its content replaced; null means that one has to
    // be made, and bNew remembers who owns it on the failure paths.
    CacheFileEntry* pEntry = EntryForNewTransfer(sName);
    const bool bNew = pEntry == nullptr;
    if (bNew)
    {
        pEntry = CacheGameEntry::NewCacheFile();
        if (!pEntry) return false;
    }
    pEntry->SetFriendlyName(sName);
    const bool bTemporary = pEntry->GetKind() == CacheEntry::kKindTemporary;
    const String sLocalPath = GetCacheFileLocalPath(sName);
    // Engine-made files are written into the cache folder only.
    if (!bTemporary && !IsInCacheFolder(sLocalPath))
    {
        Log::ErrorF(CacheEntry::kLogCategory, "Cache file %s cannot be created outside the cache folder",
                    sName.GetBuffer());
        // Only an entry made here is freed; an existing one belongs to the table.
        if (bNew) CacheGameEntry::DeleteCacheFile(pEntry);
        return false;
    }
    if (bNew)
    {
        // The new entry is not in the table yet, so its path needs no lock. The other branch
        // changes a listed entry and goes through SetEntryLocalPath.
        pEntry->SetLocalPath(sLocalPath);
        if (!AddToTable(sName, pEntry))
        {
            CacheGameEntry::DeleteCacheFile(pEntry);
            return false;
        }
    }
    else
        SetEntryLocalPath(pEntry, sLocalPath);
    pEntry->ClearFlag(CacheEntry::kFlagHeaderDirty);
    pEntry->SetFlag(CacheEntry::kFlagComplete);
    const uint32 iSize = oData.GetSize();

    // A temporary entry lives in its buffer alone, with no file and no header.
    if (bTemporary)
    {
        pEntry->SetReceived(iSize);
        pEntry->SetTotal(iSize);
        return pEntry->SetLastBufferData(nullptr, oData.GetData(), iSize);
    }

    if (!bFolderCreated) bFolderCreated = CreateCacheFolder();
    // The file is "QEC2" followed by the data, and the header size lets readers skip that mark.
    // Ten bytes of data make a file of 14 bytes, while received and total stay at 10.
    pEntry->SetHeaderSize(CacheEntry::kEngineHeaderSize);
    pEntry->SetReceived(iSize);
    pEntry->SetTotal(iSize);
    Buffer oFile;
    // With a single buffer the first is also the last, so the copy is the whole file. With more
    // than one, oFile is built afresh below.
    bool bSaved = pEntry->SetLastBufferData("QEC2", oData.GetData(), iSize) && pEntry->CopyFirstBuffer(oFile);
    if (pEntry->GetBufferCount() > 1)
    {
        // The bytes went to the last buffer; the first one holds older data.
        oFile.Empty(false);
        // Empty data gives a file holding only the mark, so the second AddData is skipped for size
        // 0.
        bSaved = oFile.AddData(4, "QEC2") && (iSize == 0 || oFile.AddData(iSize, oData.GetData()));
    }
    bSaved = bSaved && FileUtils::SaveFileSafely(sLocalPath.GetBuffer(), oFile.GetData(), oFile.GetSize());
    // The buffer served only to put the file together; oFile now holds the content for the
    // preloaded copy as well.
    pEntry->SetLastBufferData(nullptr, nullptr, 0);
    if (!bSaved)
    {
        Log::ErrorF(CacheEntry::kLogCategory, "Cache file '%s' of %s could not be written",
                    sLocalPath.GetBuffer(), sName.GetBuffer());
        pEntry->SetReceived(CacheEntry::kFailed);
        pEntry->SetTotal(CacheEntry::kFailed);
        return false;
    }
    if (FileManager* pManager = GetFileManager())
    {
        // An earlier copy would hide the new content.
        pManager->RemovePreloadedFile(sLocalPath);
        // The preloaded copy keeps its header, as the file on disk does, and SendCacheFile skips
        // it in both.
        pManager->AddPreloadedFile(sLocalPath, oFile.GetSize(), oFile.GetData(), 1);
    }
    pEntry->SetFlag(CacheEntry::kFlagLoaded);
    return true;
}

bool CacheManager::SaveToLocalAddress(const String& sURL, const uint8* pData, uint32 iSize)
{
    const char* pPath = sURL.GetBuffer() + kFileSchemeLength;
    const char* pSlash = strrchr(pPath, '/');
    const char* pBackslash = strrchr(pPath, '\\');
    if (pBackslash > pSlash) pSlash = pBackslash;
    if (pSlash && pSlash > pPath)
    {
        String sFolder;
        sFolder.AddData((uint32)(pSlash - pPath), pPath);
        FileUtils::CreateDirectory(sFolder);
    }
    return FileUtils::SaveFileSafely(pPath, pData, iSize);
}

bool CacheManager::SendCacheFile(const String& sName, const String& sURL)
{
    // Entries are looked up by names relative to the work path, so a full path is shortened first.
    const String sKey = StripWorkPath(sName);
    CacheFileEntry* pEntry = pGameEntry ? pGameEntry->GetCacheFile(sKey) : nullptr;
    if (!pEntry || !pEntry->HasFlag(CacheEntry::kFlagComplete) ||
        pEntry->HasFlag(CacheEntry::kFlagCancelled) || pEntry->GetReceived() == CacheEntry::kFailed)
        return false;
    HTTPConnectionManager* pHTTP = GetHTTPConnectionManager();
    const bool bFileURL = IsFileAddress(sURL);

    auto fFail = [pEntry]()
    {
        pEntry->SetSent(CacheEntry::kFailed);
        pEntry->SetSendTotal(CacheEntry::kFailed);
        return false;
    };
    auto fSaveLocally = [&](const Buffer& oContent)
    {
        // The counts are set to the full size before the write; if it fails, fFail replaces them
        // with kFailed.
        pEntry->SetSent(oContent.GetSize());
        pEntry->SetSendTotal(oContent.GetSize());
        pEntry->SetFlag(CacheEntry::kFlagSent);
        if (!SaveToLocalAddress(sURL, oContent.GetData(), oContent.GetSize())) return fFail();
        return true;
    };

    if (pEntry->GetKind() == CacheEntry::kKindTemporary)
    {
        Buffer oFirst;
        pEntry->CopyFirstBuffer(oFirst);
        if (bFileURL) return fSaveLocally(oFirst);
        pEntry->SetSent(0);
        pEntry->SetSendTotal(oFirst.GetSize());
        pEntry->ClearFlag(CacheEntry::kFlagSent);
        if (!pHTTP)
        {
            ReportNoHTTPClient(sURL);
            return fFail();
        }
        pHTTP->AddPostValue(String("QContent"), oFirst, oFirst.GetSize());
        if (!pHTTP->SendPostMessage(sURL, String(), CacheSendProcessFile, pEntry, this, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr))
            return fFail();
        pEntry->AddRequestInFlight();
        return true;
    }

    // The content without its cache header.
    const String& sLocalPath = pEntry->GetLocalPath();
    const uint32 iHeader = pEntry->GetHeaderSize();
    Buffer oContent;
    bool bRead = false;
    FileManager* pManager = GetFileManager();
    if (pManager && pManager->IsFilePreloaded(sLocalPath))
    {
        const FileManager::FileEntry* pPreloaded = pManager->GetPreloadedFile(sLocalPath);
        // Testing the size against the header first keeps the unsigned subtraction from wrapping.
        // With a header of 4, a copy of 14 bytes gives 10 bytes of content, and one of exactly 4
        // is a successful read of nothing.
        if (pPreloaded && !pPreloaded->bFailed && pPreloaded->oData.GetSize() >= iHeader)
            bRead = pPreloaded->oData.GetSize() == iHeader ||
                    oContent.AddData(pPreloaded->oData.GetSize() - iHeader,
                                     pPreloaded->oData.GetData() + iHeader);
    }
    if (!bRead)
    {
        uint32 iFileSize = 0;
        // The same rule for the file itself: shorter than its header is an error, equal to it is
        // empty content, and otherwise loading starts behind the header.
        bRead = FileUtils::GetFileSize(sLocalPath, iFileSize) && iFileSize >= iHeader &&
                (iFileSize == iHeader || oContent.LoadFromFile(sLocalPath.GetBuffer(), iHeader, 0));
    }
    if (!bRead)
    {
        Log::ErrorF(CacheEntry::kLogCategory, "Cache file '%s' of %s cannot be read", sLocalPath.GetBuffer(),
                    sKey.GetBuffer());
        return fFail();
    }

    const uint32 iClientType = pNetworkManager ? pNetworkManager->GetClientType() : 0;
    // With client type 0, which also stands for having no network manager, only content with a
    // header of the engine's size may be saved locally. Other content ends in the failure on the
    // next line.
    if (bFileURL && (iClientType != 0 || iHeader == CacheEntry::kEngineHeaderSize))
        return fSaveLocally(oContent);
    if (bFileURL) return fFail();
    if (!pHTTP)
    {
        ReportNoHTTPClient(sURL);
        return fFail();
    }
    const int32 iSlash = sKey.FindLast("/");
    // Only the part after the last slash is sent as the file name: "saves/a.dat" gives "a.dat",
    // and a key without a slash is used whole.
    const String sFileName = iSlash >= 0 ? String(sKey.GetBuffer() + iSlash + 1) : sKey;
    if (!pHTTP->SendBuffer(sURL, String(), oContent, sFileName, CacheSendProcessFile, pEntry, this, nullptr,
                           nullptr, nullptr, CacheCanceledFile, pEntry, this))
        return fFail();
    pEntry->AddRequestInFlight();
    pEntry->SetSent(0);
    pEntry->SetSendTotal(oContent.GetSize());
    pEntry->ClearFlag(CacheEntry::kFlagSent);
    return true;
}

bool CacheManager::RemoveCacheFile(const String& sName)
{
    CacheFileEntry* pEntry = pGameEntry ? pGameEntry->GetCacheFile(sName) : nullptr;
    if (!pEntry) return false;
    // A local entry stands for a file of its own, not a cache file.
    if (pEntry->GetKind() != CacheEntry::kKindTemporary && !pEntry->HasFlag(CacheEntry::kFlagLocal) &&
        !pEntry->GetLocalPath().IsEmpty())
    {
        // Pending writes go first, or one of them could bring the file back after it was deleted.
        pEntry->WithdrawWrites();
        if (FileManager* pManager = GetFileManager()) pManager->RemovePreloadedFile(pEntry->GetLocalPath());
        FileUtils::DeleteFile(pEntry->GetLocalPath());
    }
    {
        // The name has to leave the table before the entry is retired, so that the file thread
        // cannot find an entry that may be freed.
        ScopedLock oGuard(oLock);
        pGameEntry->RemoveCacheFile(sName);
    }
    RetireEntry(pEntry);
    return true;
}

// Gives the entry to reuse for a name, or null when the caller has to make one. A temporary entry
// with a request running is not reused, since the old reply could end up in the new transfer's
// buffers; it leaves the table and is retired. pGameEntry must not be null, which the callers test
// first.
CacheFileEntry* CacheManager::EntryForNewTransfer(const String& sName)
{
    CacheFileEntry* pEntry = pGameEntry->GetCacheFile(sName);
    if (!pEntry || pEntry->GetKind() != CacheEntry::kKindTemporary || !pEntry->GetRequestsInFlight()) return pEntry;
    {
        ScopedLock oGuard(oLock);
        pGameEntry->RemoveCacheFile(sName);
    }
    RetireEntry(pEntry);
    return nullptr;
}

// The entry must already be out of the table. It may be freed before this returns, so the caller
// must not use the pointer afterwards.
void CacheManager::RetireEntry(CacheFileEntry* pEntry)
{
    pEntry->SetFlag(CacheEntry::kFlagCancelled);
    // A request of the HTTP client may still hand it to a callback.
    if (pEntry->GetRequestsInFlight() && aRetiredEntries.Add(pEntry) >= 0) return;
    CacheGameEntry::DeleteCacheFile(pEntry);
}

// Frees entries whatever their count of running requests, so SetGameKey calls it only after
// resetting the HTTP client.
void CacheManager::DestroyRetiredEntries()
{
    for (uint32 i = 0; i < aRetiredEntries.GetCount(); i++)
        CacheGameEntry::DeleteCacheFile(aRetiredEntries[i]);
    aRetiredEntries.RemoveAll();
}

//------------------------------------------------------------------------------
// Maintenance
//------------------------------------------------------------------------------
bool CacheManager::IsTooOld(int32 iDay) const
{
    // A stamp no writer makes would otherwise never age.
    if (iDay < 0 || iDay > 365) return true;
    // Stamps carry no year, so a day later than today is taken as last year's: with iToday at 5, a
    // stamp of 360 gives 5 + 365 - 360 = 10 days.
    const int32 iDays = iDay <= iToday ? iToday - iDay : iToday + 365 - iDay;
    // A file of exactly the maximum age is still kept.
    return iDays > kMaximumAgeInDays;
}

bool CacheManager::IsCacheFileValid(const uint8* pBytes, uint32 iCount) const
{
    // Engine-made files are recognised by their mark and do not age. The count is tested first so
    // that the comparison stays inside the bytes read.
    if (iCount >= CacheEntry::kEngineHeaderSize && memcmp(pBytes, "QEC2", 4) == 0) return true;
    CacheEntry::HTTPHeader oHeader;
    // Bytes that do not parse as an HTTP header make the file invalid, just as an old stamp does.
    return CacheEntry::ParseHTTPHeader(pBytes, iCount, oHeader) && !IsTooOld(oHeader.iDay);
}

bool CacheManager::IsCacheFileValid(const String& sPath) const
{
    FILE* pFile = fopen(sPath.GetBuffer(), "rb");
    // A file that cannot be opened counts as invalid, so CleanFolder will try to delete it.
    if (!pFile) return false;
    uint8 aBytes[CacheEntry::kHeaderReadSize];
    // Only the start of the file is needed. A shorter file gives a smaller count, which bounds the
    // parsing.
    const uint32 iRead = (uint32)fread(aBytes, 1, sizeof(aBytes), pFile);
    fclose(pFile);
    return IsCacheFileValid(aBytes, iRead);
}

// Works on the disk alone: entries in the table keep their flags and counts even when their files
// are deleted.
void CacheManager::CleanFolder(bool bAll, bool bWithFolders)
{
    Array<String> aNames;
    FileUtils::FindFiles(sCachePath + "*", aNames);
    for (uint32 i = 0; i < aNames.GetCount(); i++)
    {
        const String sPath = sCachePath + aNames[i];
        // With bAll set the files are not examined at all, so engine-made ones go too; otherwise
        // only files that are outdated or not recognised are deleted.
        if (!bAll && IsCacheFileValid(sPath)) continue;
        // The folder asked for is the file's own path, which no longer
        // exists once the file is gone: the request removes nothing.
        if (FileUtils::DeleteFile(FileUtils::kPoolEngine, sPath) && bWithFolders)
            FileUtils::DeleteDirectory(FileUtils::kPoolEngine, sPath, true);
    }
}

void CacheManager::CleanCurrentCache(bool bAll)
{
    CleanFolder(bAll, false);
}

void CacheManager::CleanCache(bool bAll)
{
    CleanFolder(bAll, true);
}

int32 CacheManager::GetCurrentCacheSize() const
{
    Array<String> aNames;
    FileUtils::FindFiles(sCachePath + "*", aNames);
    uint64 iTotal = 0;
    for (uint32 i = 0; i < aNames.GetCount(); i++)
    {
        uint32 iSize = 0;
        // A file whose size cannot be read is left out of the sum.
        if (FileUtils::GetFileSize(sCachePath + aNames[i], iSize)) iTotal += iSize;
    }
    // The sum is kept in 64 bits and capped: three files of 1073741824 bytes add up to 3221225472,
    // which is returned as INT_MAX and not as a negative number.
    return iTotal > (uint64)INT_MAX ? INT_MAX : (int32)iTotal;
}

} // namespace ClientCore
} // namespace Torvane
