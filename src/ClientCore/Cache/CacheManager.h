//------------------------------------------------------------------------------
// The client's URL-keyed file cache: every pack and file the engine fetches by
// address passes through it.
//
// Each request gets a cache entry in the current game's table. Remote
// addresses ("http://", "https://", "ftp://") go to the HTTP client and their
// replies are kept in the cache folder behind a "QXC2" header, so that a
// later run can reuse them once the server's validators match; files the
// engine makes are kept behind "QEC2". Local addresses ("file://" or plain
// paths) are used in place. The kernel and the file layer reach the manager
// only through the callbacks of CacheCallbacks.h, which Init installs.
//
// Status of a file, one scale everywhere: -1 no such request, not started or
// cancelled; -2 not found or failed; 0 to 0.99 in progress; 1 ready.
//
// Threads: everything runs on the main thread, except the file layer's open
// callback, which the file thread calls for streamed files. The lock guards
// the game entry and its table against it: the main thread takes it to
// change them, never while it calls the file manager's WriteFile,
// RemoveWriteFile, Update or Reset (the file thread holds the file manager's
// write lock while it waits for this one).
//
// The client engine destroys the network manager first: requests still queued
// there hold entries of this manager as user values.
//------------------------------------------------------------------------------
#pragma once

#include "ClientCore/Cache/CacheGameEntry.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Torvane
{
namespace EngineCore
{
class Kernel;
}

namespace ClientCore
{

class NetworkManager;

class CacheManager
{
public:
    // Stored files older than this many days are removed by cleaning.
    static constexpr int32 kMaximumAgeInDays = 30;
    // A download into memory (a document a script waits for: a score reply,
    // a feed, a table) fails past this size or this time; a download into
    // the cache folder past what the cache's counts hold (its time is the
    // HTTP client's own).
    static constexpr uint32 kMaximumDocumentSize = 256u * 1024u;
    static constexpr float kDocumentDeadline = 60.0f;
    static constexpr uint32 kMaximumFileSize = 0x7FFFFFFFu;

    // Cache path: the work directory's "Cache/"; revalidation on, clear on
    // quit off, load incoming packs on; today from the local time.
    CacheManager();
    // Removes every callback it installed, then destroys the entries.
    ~CacheManager();

    //--------------------------------------------------------------------------
    // Set-up and options
    //--------------------------------------------------------------------------
    // Installs the kernel's nine cache callbacks (when a kernel is given) and
    // the file layer's open and close callbacks.
    void Init(NetworkManager* pNetworkManager, EngineCore::Kernel* pKernel);
    // The path without a "file://" prefix and trailing slash, then "/". An
    // empty path is refused: the folder would be the root.
    void SetCachePath(const String& sPath);
    const String& GetCachePath() const { return sCachePath; }
    // Drops the HTTP client's requests, empties the folder when clear on
    // quit is set and a game key was, and starts a new table for the key.
    void SetGameKey(const String& sKey);
    const String& GetGameKey() const { return sGameKey; }
    // The cache path under the kernel's work path, then SetGameKey.
    void InitGame(const String& sKey);
    void SetClearCacheOnQuit(bool bClear) { bClearOnQuit = bClear; }
    bool GetClearCacheOnQuit() const { return bClearOnQuit; }
    void UseW3CValidation(bool bUse) { bRevalidation = bUse; }
    bool GetW3CValidation() const { return bRevalidation; }
    void LoadIncomingPack(bool bLoad) { bLoadIncomingPacks = bLoad; }
    bool GetLoadIncomingPack() const { return bLoadIncomingPacks; }
    void LockCacheAccess(bool bLock);

    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    // The network manager's HTTP client, or null.
    HTTPConnectionManager* GetHTTPConnectionManager() const;
    EngineCore::Kernel* GetKernel() const;
    CacheGameEntry* GetGameEntry() const { return pGameEntry; }
    // The day of the year (0 to 365) taken at construction.
    int32 GetToday() const { return iToday; }
    // Whether the caller runs on the thread that made the manager.
    bool IsMainThread() const;
    // A name without the kernel's work path in front.
    String StripWorkPath(const String& sName) const;

    //--------------------------------------------------------------------------
    // Requests and status
    //--------------------------------------------------------------------------
    // With a data callback or user value 1 the request bypasses the cache.
    void SendFileRequest(const String& sName, const String& sURL, const String& sCookies,
                         const String& sPostData, HTTPConnectionManager::DataCallback pCallback,
                         void* pUserData1, void* pUserData2, bool bStreamed, bool bAddressedPack);
    // Creates the entry of a name and takes over what is on disk for it.
    CacheFileEntry* AddNewFileEntry(const String& sName);
    float GetCacheFileProgress(const String& sName, bool bLoad);
    float GetSendCacheFileProgress(const String& sName);
    String GetCacheFileLocalPath(const String& sName) const;
    uint32 GetCacheFileHeaderSize(const String& sName) const;
    void PauseFile(const String& sName);
    void ResumeFile(const String& sName);
    // An engine-made file: kept in memory for a "temp/" name, else written
    // behind "QEC2" in the cache folder.
    bool CreateCacheFile(const String& sName, const Buffer& oData);
    // Uploads a cached file, or copies it to a "file://" address.
    bool SendCacheFile(const String& sName, const String& sURL);
    // Deletes the entry's file (kept for temporary and local entries) and
    // the entry.
    bool RemoveCacheFile(const String& sName);

    //--------------------------------------------------------------------------
    // Maintenance
    //--------------------------------------------------------------------------
    // More than 30 days from the stamp to today, the year taken as 365 days;
    // a stamp outside 0 to 365 is too old.
    bool IsTooOld(int32 iDay) const;
    // A "QXC2" file that is not too old and whose header is whole, or a
    // "QEC2" file.
    bool IsCacheFileValid(const String& sPath) const;
    // The same on bytes already read.
    bool IsCacheFileValid(const uint8* pBytes, uint32 iCount) const;
    // Deletes every file of the cache folder (all), or the invalid ones.
    void CleanCurrentCache(bool bAll);
    void CleanCache(bool bAll);
    // Bytes held by the files of the cache folder.
    int32 GetCurrentCacheSize() const;

private:
    friend struct CacheManagerTestAccess;

    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    // Adds the entry to the table under the lock; false when it cannot.
    bool AddToTable(const String& sName, CacheFileEntry* pEntry);
    void SetEntryLocalPath(CacheEntry* pEntry, const String& sPath);
    bool CreateCacheFolder();
    // Whether the path lies inside the cache folder.
    bool IsInCacheFolder(const String& sPath) const;
    // Destroys an entry now, or keeps it until the HTTP client lets go.
    void RetireEntry(CacheFileEntry* pEntry);
    // The entry of that name for a new transfer; null when there is none or
    // when a transfer still feeds the in-memory entry there, which is then
    // retired rather than filled by both.
    CacheFileEntry* EntryForNewTransfer(const String& sName);
    void DestroyRetiredEntries();
    // Writes the bytes to a "file://" address, creating its folder.
    bool SaveToLocalAddress(const String& sURL, const uint8* pData, uint32 iSize);
    void CleanFolder(bool bAll, bool bWithFolders);

    NetworkManager* pNetworkManager;
    EngineCore::Kernel* pKernel;
    CacheGameEntry* pGameEntry;
    String sCachePath;
    String sGameKey;
    bool bFolderCreated;
    bool bRevalidation;
    bool bClearOnQuit;
    Thread::Mutex oLock;
    int32 iToday;
    bool bLoadIncomingPacks;
    // Entries removed while the HTTP client still held them.
    Array<CacheFileEntry*> aRetiredEntries;
    Thread::ThreadID iMainThreadID;
    bool bCallbacksInstalled;
};

} // namespace ClientCore
} // namespace Torvane
