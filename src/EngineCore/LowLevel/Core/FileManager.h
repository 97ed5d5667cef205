//------------------------------------------------------------------------------
// Owner of the mounted packs and of the file work done off the main thread by
// the "FileManagerThread": preloaded files, streamed files and background
// writes.
//
// The main thread calls every public operation and Update once per frame;
// Update hands the next preload and the next write to the thread and finishes
// what the thread completed. The thread (Run) reads one preload, writes one
// file and fills the streamed files on each pass.
//
// Locks, always taken in this order:
//   pack list  -> pack access          (main: mounting and unmounting)
//   preload    -> pack access          (thread: finding and reading a preload)
//   preload    -> write                (thread: a preload waits for a write)
//   stream list -> a file's stream mutex (tried, never waited for)
//               -> pack list -> a pack's read mutex   (thread: pack streams)
//   stream list -> write -> the cache's own lock      (thread: cache streams)
// The main thread never takes the preload lock while it holds the write lock.
// What each lock guards is said beside the members.
//
// Index:
//   packs        AddPakFile, RemovePakFile, OpenFileInPackFile, GetCRCInPackFile
//   preloading   PreloadFile, OpenPreloadedFile, AddPreloadedFile, RemovePreloadedFile
//   writing      WriteFile, GetPendingWrite, IsFileWriting, RemoveWriteFile
//   streams      AddStreamFile, RemoveStreamFile
//   frame        Update (main thread), Run (file thread), Reset
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <cstdio>

namespace Torvane
{
namespace EngineCore
{

class File;

class FileManager : public Thread
{
public:
    // A preloaded file or a file to write. Allocated zeroed; the manager frees
    // the entries it made, never one marked caller-owned.
    struct FileEntry
    {
        String sPath;
        Buffer oData;
        // The stored bytes of a pack entry while they are decompressed.
        Buffer oWork;
        // Not 0: the write appends to the file; 0: it replaces the file.
        uint32 iAppendPosition;
        FILE* pFile;
        // 0 not known yet, kSizeNotFound no source.
        uint32 iSize;
        // Size in a pack before decompression; 0 for a disk file.
        uint32 iStoredSize;
        // Opens of a preloaded file that stayed in the table (at most 255).
        uint32 iUseCount;
        bool bFailed;
        bool bDone;
        bool bCallerOwned;
        // A write whose data is complete.
        bool bReady;
    };

    static constexpr uint32 kQueueSlots = 128;
    // Only files smaller than this are preloaded.
    static constexpr uint32 kPreloadSizeLimit = 1048576;
    // Bytes fetched by each read of a streamed file.
    static constexpr uint32 kStreamChunkSize = 524288;
    // Disk files are read in pieces of this size.
    static constexpr uint32 kDiskReadPieceSize = 262144;
    static constexpr uint32 kSizeNotFound = 0xFFFFFFFFu;
    static constexpr uint32 kMaximumUseCount = 255;
    static constexpr uint32 kStepWaitSeconds = 30;

    // Names the thread; it starts on the first preload, write or stream.
    // The constructor, the destructor and Run are defined here: code built
    // with type information (tests, tools) then emits the class's type data
    // itself, the engine being built without it.
    FileManager() { Init(); }
    // Stops the thread (waiting for the step it is in), frees the mounted
    // packs, writes out the writes still queued and frees the rest.
    ~FileManager() override { Shutdown(); }

    //--------------------------------------------------------------------------
    // Packs. Mounted packs are made with QEL_ALLOC and owned from AddPakFile
    // on; the newest mounted pack is searched first. A pack with a mount name
    // is offered only paths that hold the name followed by "/", cut after it.
    //--------------------------------------------------------------------------
    // Also drops every preloaded file that is not caller-owned: the new pack
    // may hide what they were read from. A pack already mounted stays once.
    bool AddPakFile(PakFile* pPak);
    // Forget the pack without deleting it (PakFile::Close calls this).
    bool RemovePakFile(PakFile* pPak);
    bool RemovePakFileAt(uint32 iIndex);
    // True: deletes every mounted pack; false: nothing.
    void RemoveAllPakFile(bool bDelete);
    uint32 GetPakFileCount() const { return aPakFiles.GetCount(); }
    PakFile* GetPakFileAt(uint32 iIndex) const
    {
        return iIndex < aPakFiles.GetCount() ? aPakFiles[iIndex] : nullptr;
    }

    // PakFile::OpenFile on each pack in search order; on success the path
    // becomes the one the pack received. The char** is not used.
    bool OpenFileInPackFile(String& sPath, Buffer* pBuffer, uint32& iSize, char** ppUnused, uint32 iOffset,
                            uint32 iLength);
    // The first non-zero CRC a pack holds for the path, else 0.
    uint32 GetCRCInPackFile(const String& sPath);
    // The size after decompression of the first entry found, else 0.
    uint32 GetSizeInPackFile(const String& sPath);

    //--------------------------------------------------------------------------
    // Preloading. Paths are keyed without the kernel's work path in front.
    //--------------------------------------------------------------------------
    // Queues the path for the thread; a path already preloaded is read again,
    // one already waiting or being read answers true; a full queue false.
    bool PreloadFile(const String& sPath);
    bool IsFilePreloading(const String& sPath) const;
    // On: each Update first waits (at most kStepWaitSeconds) for the thread
    // to take the step of the current preload it has pending, so that a
    // preload moves on by the same steps in the same frames however fast the
    // thread runs (replays and tests that compare sessions frame by frame).
    void SetUpdateWaitsForThread(bool bWait) { bUpdateWaitsForThread = bWait; }
    // In the table and done (a failed preload is done too).
    bool IsFilePreloaded(const String& sPath) const;
    FileEntry* GetPreloadedFile(const String& sPath) const;
    // The bytes of a done, not failed entry from the offset (at most the
    // length, when not 0) into the emptied buffer. Without a budget the entry
    // is handed over once: it leaves the table.
    bool OpenPreloadedFile(String& sPath, Buffer* pBuffer, uint32 iOffset, uint32 iLength);
    // Stores (data given) or prepares (no data) an entry of the size; sizes
    // of 0 and from the size limit on are refused.
    bool AddPreloadedFile(const String& sPath, uint32 iSize, const void* pData, uint8 iPriority);
    // A path: cancels its preload, removes its entry; true when one was
    // removed. The empty path evicts one entry under a budget (none is set).
    bool RemovePreloadedFile(const String& sPath);
    uint32 GetPreloadBudget() const { return iPreloadBudget; }
    uint32 GetPreloadSizeLimit() const { return iPreloadSizeLimit; }

    //--------------------------------------------------------------------------
    // Writing, one file at a time in queue order. A write replaces the file
    // safely (temporary file, sync, rename) or appends to it; a failure is
    // logged by Update as "Could not write file '%s'" and a caller-owned
    // entry keeps its failed flag.
    //--------------------------------------------------------------------------
    // Queues the caller's entry; the caller leaves it alone until Update has
    // marked it done.
    bool WriteFile(FileEntry* pEntry);
    // Queues a copy of the data. A path already queued gets the new data in
    // its place; a path being written now is queued again after it.
    bool WriteFile(const String& sPath, const Buffer& oData);
    // Reserves a slot without data: the queue waits at it until the caller
    // has filled the entry found by GetPendingWrite and set its ready flag.
    bool WriteFile(const String& sPath);
    // The first queued (not yet current) entry of the path.
    FileEntry* GetPendingWrite(const String& sPath);
    bool IsFileWriting(const String& sPath) const;
    // Cancels the current write of the path and removes its first queued
    // entry; true when a queued entry was found.
    bool RemoveWriteFile(const String& sPath);

    //--------------------------------------------------------------------------
    // Streams: files the thread keeps filling, one chunk at a time, while it
    // can take their stream mutex at once.
    //--------------------------------------------------------------------------
    void AddStreamFile(File* pFile);
    void RemoveStreamFile(File* pFile);
    void RemoveStreamFileAt(uint32 iIndex);
    // The bool releases the list's storage.
    void RemoveAllStreamFile(bool bReleaseMemory);
    uint32 GetStreamFileCount();
    uint32 GetStreamChunkSize() const { return iStreamChunkSize; }

    //--------------------------------------------------------------------------
    // Frame
    //--------------------------------------------------------------------------
    // Main thread, once per frame.
    void Update();
    // Cancels the preloads, empties the stream list and the preloaded table;
    // queued writes are written out first, not lost.
    void Reset();
    void Run() override { RunLoop(); }

private:
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    typedef StringHashTable<FileEntry*> PreloadTable;

    void Init();
    void Shutdown();
    void RunLoop();

    // Main thread.
    FileEntry* FindPreloaded(const String& sStripped) const;
    FileEntry* NewEntry(const String& sPath);
    void FreeEntry(FileEntry* pEntry);
    void UpdatePreload();
    void UpdateWrite();
    // Whether the thread has a step of the current preload to take (finding
    // its source, reading it): until it has, frames cannot move it on.
    bool IsPreloadStepPending();
    void WaitForPreloadStep();
    // Under the preload lock.
    bool PrepareEntry(FileEntry* pEntry, uint32 iSize, const void* pData, uint8 iPriority);
    bool AddPreloadedLocked(const String& sStripped, uint32 iSize, const void* pData, uint8 iPriority);
    bool RemovePreloadedLocked(const String& sStripped);
    bool EvictOneLocked();
    void CancelPreloadLocked();
    void EndPreloadLocked();
    void DropPreloadedLocked();
    void ForgetEntryBytes(FileEntry* pEntry);
    // Under the write lock.
    void FinishWriteLocked(FileEntry* pEntry);
    void WriteOutQueueLocked();
    FileEntry* FindQueuedWrite(const String& sPath) const;

    // File thread.
    void ProcessAsyncLoad();
    void ProcessAsyncWrite();
    void ProcessAsyncStream();
    void FindPreloadSource(FileEntry* pEntry);
    void ReadPreloadFromPacks(FileEntry* pEntry);
    void ReadPreloadFromDisk(FileEntry* pEntry);
    bool IsBeingWritten(const String& sStripped);
    // Each answers true when the file leaves the stream list.
    bool StreamFromPack(File* pFile);
    bool StreamFromLocalFile(File* pFile);
    bool StreamFromCache(File* pFile);
    // Appends from the stream offset up to the free capacity; true when the
    // last read gave nothing.
    bool ReadLocalPieces(File* pFile, uint32& iFileSize);

    // Either thread: a replace or an append of the entry's data.
    static bool WriteEntry(const FileEntry& oEntry);

    // Keys are paths without the work path; the entries, and the current
    // preload among them, are under the preload lock while the thread may
    // see them. Only the main thread changes the table itself. Held by
    // address and touched only out of line, so that the table's template
    // code is only ever built with the engine's flags.
    PreloadTable* pPreloadedFiles;
    // Main thread only.
    Queue<String> oPreloadQueue;
    // Changed by the main thread under the write lock; the thread reads the
    // paths under it.
    Queue<FileEntry*> oWriteQueue;
    // Under the stream-list lock.
    Array<File*> aStreamFiles;
    // Changed under the pack-list and pack-access locks; main-thread lookups
    // hold the pack-list lock, the thread's preload reads the pack-access lock.
    Array<PakFile*> aPakFiles;

    Thread::Mutex oPakListMutex;
    Thread::Mutex oPakAccessMutex;
    Thread::Mutex oPreloadMutex;
    Thread::Mutex oWriteMutex;
    Thread::Mutex oStreamListMutex;

    // Set by the main thread only; what they point to is under the preload
    // and write locks.
    FileEntry* pCurrentPreload;
    FileEntry* pCurrentWrite;
    // Under the preload and write locks; the main thread also reads the
    // write-done flag without the lock.
    bool bPreloadStepDone;
    // Main thread only.
    bool bUpdateWaitsForThread;
    std::atomic<bool> bWriteDone;
    std::atomic<bool> bStop;

    // Capacity held by the entries of the table.
    uint32 iPreloadedBytes;
    uint32 iPreloadBudget;
    uint32 iPreloadSizeLimit;
    uint32 iStreamChunkSize;

    // File thread only: the paths it hands to the packs and the disk.
    PakFile::PathString sSourcePath;
    PakFile::PathString sPackPath;
    PakFile::PathString sStreamPath;
};

} // namespace EngineCore
} // namespace Torvane
