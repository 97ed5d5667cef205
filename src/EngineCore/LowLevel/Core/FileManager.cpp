//------------------------------------------------------------------------------
// File manager: mounted packs, the preload and write pipelines between the
// main thread and the file thread, and the filling of streamed files.
//
// Sections: paths, construction, packs, preloading (main thread), writing
// (main thread), streams (main thread), frame, the file thread.
//
// The file thread never makes or frees a String that the main thread made
// (the string pools belong to the main thread), never logs (the log formats
// into shared buffers) and allocates nothing except in the cache's callback.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const useconds_t kPollMicroseconds = 1000;

uint32 Minimum(uint32 a, uint32 b)
{
    return a < b ? a : b;
}

//------------------------------------------------------------------------------
// Paths
//------------------------------------------------------------------------------
// How many leading characters are the kernel's additional path, else its
// work path (0 when the path begins with neither).
uint32 RootLength(const char* pPath)
{
    const Kernel* pKernel = Kernel::GetInstance();
    const String* aRoots[] = {&pKernel->GetAdditionalPath(), &pKernel->GetWorkPath()};
    for (const String* pRoot : aRoots)
    {
        const uint32 n = pRoot->GetCharCount();
        if (n && strncmp(pPath, pRoot->GetBuffer(), n) == 0) return n;
    }
    return 0;
}

// The key of a path in the preloaded table.
String StripPath(const String& sPath)
{
    const uint32 n = RootLength(sPath.GetBuffer());
    return n ? String(sPath.GetBuffer() + n) : sPath;
}

// Whether a path as given names the stripped path.
bool SameStripped(const char* pPath, const String& sStripped)
{
    return strcmp(pPath + RootLength(pPath), sStripped.GetBuffer()) == 0;
}

// The part of the path the pack receives, or null when the pack is not
// offered the path.
const char* ReceivedPath(const PakFile* pPak, const char* pPath)
{
    const String& sMount = pPak->GetMountName();
    const uint32 n = sMount.GetCharCount();
    if (n == 0) return pPath;
    for (const char* p = strstr(pPath, sMount.GetBuffer()); p; p = strstr(p + 1, sMount.GetBuffer()))
    {
        if (p[n] == '/') return p + n + 1;
    }
    return nullptr;
}

// A fixed-size path of two parts; false (and empty) when it does not fit,
// so that a long path never leaves an older one in place.
bool SetPath(PakFile::PathString& s, const char* pFirst, const char* pSecond)
{
    s = "";
    if (strlen(pFirst) + strlen(pSecond) >= PakFile::kPathCapacity) return false;
    s = pFirst;
    s += pSecond;
    return !s.IsEmpty();
}
} // namespace

//------------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------------
void FileManager::Init()
{
    pPreloadedFiles = nullptr;
    pCurrentPreload = pCurrentWrite = nullptr;
    bPreloadStepDone = bWriteDone = false;
    bUpdateWaitsForThread = false;
    bStop.store(false);
    iPreloadedBytes = 0;
    iPreloadBudget = 0;
    iPreloadSizeLimit = kPreloadSizeLimit;
    iStreamChunkSize = kStreamChunkSize;
    SetName("FileManagerThread");
    SetPriority(-0.5f);
    SetProcessor(1);
    // Without storage the queues refuse every request.
    oPreloadQueue.Create(kQueueSlots);
    oWriteQueue.Create(kQueueSlots);
    // Without its table nothing is ever preloaded.
    QEL_ALLOC(pPreloadedFiles, true, 0);
}

void FileManager::Shutdown()
{
    // The thread ends the step it is in: each is bounded (one preload of
    // less than 1 MiB, one write, one chunk per stream).
    bStop.store(true);
    while (IsRunning()) usleep(kPollMicroseconds);

    RemoveAllPakFile(true);
    {
        ScopedLock oLock(oPreloadMutex);
        CancelPreloadLocked();
        DropPreloadedLocked();
    }
    oPreloadQueue.Destroy();
    RemoveAllStreamFile(true);
    {
        ScopedLock oLock(oWriteMutex);
        WriteOutQueueLocked();
    }
    oWriteQueue.Destroy();
    Memory::Free(pPreloadedFiles);
}

FileManager::FileEntry* FileManager::FindPreloaded(const String& sStripped) const
{
    FileEntry* const* ppEntry = pPreloadedFiles ? pPreloadedFiles->Get(sStripped) : nullptr;
    return ppEntry ? *ppEntry : nullptr;
}

FileManager::FileEntry* FileManager::NewEntry(const String& sPath)
{
    FileEntry* pEntry = nullptr;
    if (!QEL_ALLOC(pEntry, true, 0) || !pEntry) return nullptr;
    pEntry->sPath = sPath;
    return pEntry;
}

void FileManager::FreeEntry(FileEntry* pEntry)
{
    if (!pEntry) return;
    if (pEntry->pFile) fclose(pEntry->pFile);
    pEntry->pFile = nullptr;
    Memory::Free(pEntry);
}

//------------------------------------------------------------------------------
// Packs
//------------------------------------------------------------------------------
bool FileManager::AddPakFile(PakFile* pPak)
{
    if (!pPak) return false;
    {
        ScopedLock oList(oPakListMutex);
        ScopedLock oAccess(oPakAccessMutex);
        if (aPakFiles.Contains(pPak)) return true;
        if (aPakFiles.Add(pPak) < 0) return false;
    }
    ScopedLock oLock(oPreloadMutex);
    CancelPreloadLocked();
    DropPreloadedLocked();
    return true;
}

bool FileManager::RemovePakFile(PakFile* pPak)
{
    ScopedLock oList(oPakListMutex);
    ScopedLock oAccess(oPakAccessMutex);
    return aPakFiles.Remove(pPak);
}

bool FileManager::RemovePakFileAt(uint32 iIndex)
{
    ScopedLock oList(oPakListMutex);
    ScopedLock oAccess(oPakAccessMutex);
    if (iIndex >= aPakFiles.GetCount()) return false;
    aPakFiles.RemoveAt(iIndex);
    return true;
}

void FileManager::RemoveAllPakFile(bool bDelete)
{
    if (!bDelete) return;
    for (;;)
    {
        PakFile* pPak = nullptr;
        {
            ScopedLock oList(oPakListMutex);
            ScopedLock oAccess(oPakAccessMutex);
            if (aPakFiles.IsEmpty()) break;
            pPak = aPakFiles.GetLast();
            aPakFiles.RemoveLast();
        }
        // Outside the locks: closing the pack asks the kernel's manager to
        // forget it.
        Memory::Free(pPak);
    }
}

bool FileManager::OpenFileInPackFile(String& sPath, Buffer* pBuffer, uint32& iSize, char**, uint32 iOffset,
                                     uint32 iLength)
{
    if (!pBuffer || sPath.IsEmpty()) return false;
    ScopedLock oList(oPakListMutex);
    for (uint32 i = aPakFiles.GetCount(); i-- > 0;)
    {
        PakFile* pPak = aPakFiles[i];
        const char* pReceived = ReceivedPath(pPak, sPath.GetBuffer());
        if (!pReceived) continue;
        if (pReceived == sPath.GetBuffer())
        {
            if (pPak->OpenFile(sPath, pBuffer, iSize, iOffset, iLength)) return true;
            continue;
        }
        const String sReceived(pReceived);
        if (pPak->OpenFile(sReceived, pBuffer, iSize, iOffset, iLength))
        {
            sPath = sReceived;
            return true;
        }
    }
    return false;
}

uint32 FileManager::GetCRCInPackFile(const String& sPath)
{
    ScopedLock oList(oPakListMutex);
    for (uint32 i = aPakFiles.GetCount(); i-- > 0;)
    {
        const char* pReceived = ReceivedPath(aPakFiles[i], sPath.GetBuffer());
        if (!pReceived) continue;
        const uint32 iCRC = aPakFiles[i]->GetCRCFile(String(pReceived));
        if (iCRC) return iCRC;
    }
    return 0;
}

uint32 FileManager::GetSizeInPackFile(const String& sPath)
{
    ScopedLock oList(oPakListMutex);
    for (uint32 i = aPakFiles.GetCount(); i-- > 0;)
    {
        const char* pReceived = ReceivedPath(aPakFiles[i], sPath.GetBuffer());
        if (!pReceived) continue;
        uint32 iStoredSize = 0, iSize = 0;
        if (aPakFiles[i]->GetLengthFile(String(pReceived), iStoredSize, iSize)) return iSize;
    }
    return 0;
}

//------------------------------------------------------------------------------
// Preloading (main thread)
//------------------------------------------------------------------------------
bool FileManager::PreloadFile(const String& sPathIn)
{
    if (sPathIn.IsEmpty() || !Start()) return false;
    const String sPath = StripPath(sPathIn);
    FileEntry* pEntry = FindPreloaded(sPath);
    if (pEntry && pEntry != pCurrentPreload && pEntry->bDone)
    {
        ScopedLock oLock(oPreloadMutex);
        RemovePreloadedLocked(sPath);
    }
    if (IsFilePreloading(sPath)) return true;
    return oPreloadQueue.PushBack(sPath);
}

bool FileManager::IsFilePreloading(const String& sPathIn) const
{
    const String sPath = StripPath(sPathIn);
    if (pCurrentPreload && pCurrentPreload->sPath == sPath) return true;
    Queue<String>& oQueue = const_cast<Queue<String>&>(oPreloadQueue);
    for (uint32 i = 0; i < oQueue.GetCount(); i++)
    {
        if (oQueue.At(i) == sPath) return true;
    }
    return false;
}

bool FileManager::IsPreloadStepPending()
{
    ScopedLock oLock(oPreloadMutex);
    const FileEntry* pEntry = pCurrentPreload;
    if (!pEntry || pEntry->bFailed || bPreloadStepDone || pEntry->iSize == kSizeNotFound) return false;
    // The thread waits for a write of the same file, which frames move on.
    if (IsBeingWritten(pEntry->sPath)) return false;
    // As the thread takes them (ProcessAsyncLoad): the source to find, or the
    // bytes to read once Update has made room for them.
    return pEntry->iSize == 0 || pEntry->oData.GetCapacity() == pEntry->iSize;
}

bool FileManager::IsFilePreloaded(const String& sPath) const
{
    return GetPreloadedFile(sPath) != nullptr;
}

FileManager::FileEntry* FileManager::GetPreloadedFile(const String& sPath) const
{
    FileEntry* pEntry = FindPreloaded(StripPath(sPath));
    // The current preload is not done until Update ends it, so the thread
    // is through with any entry answered here.
    return pEntry && pEntry->bDone ? pEntry : nullptr;
}

bool FileManager::OpenPreloadedFile(String& sPathIn, Buffer* pBuffer, uint32 iOffset, uint32 iLength)
{
    if (!pBuffer) return false;
    const String sPath = StripPath(sPathIn);
    FileEntry* pEntry = GetPreloadedFile(sPath);
    if (!pEntry || pEntry->bFailed) return false;
    const uint32 iSize = pEntry->oData.GetSize();
    const uint32 iFrom = Minimum(iOffset, iSize);
    uint32 iCount = iSize - iFrom;
    if (iLength) iCount = Minimum(iCount, iLength);
    pBuffer->Empty(false);
    if (iCount && !pBuffer->AddData(iCount, pEntry->oData.GetData() + iFrom)) return false;

    if (iPreloadBudget == 0)
    {
        ScopedLock oLock(oPreloadMutex);
        RemovePreloadedLocked(sPath);
    }
    else if (pEntry->iUseCount < kMaximumUseCount)
        pEntry->iUseCount++;
    return true;
}

bool FileManager::AddPreloadedFile(const String& sPath, uint32 iSize, const void* pData, uint8 iPriority)
{
    ScopedLock oLock(oPreloadMutex);
    return AddPreloadedLocked(StripPath(sPath), iSize, pData, iPriority);
}

bool FileManager::AddPreloadedLocked(const String& sPath, uint32 iSize, const void* pData, uint8 iPriority)
{
    FileEntry* pEntry = FindPreloaded(sPath);
    if (iSize == 0 || iSize >= iPreloadSizeLimit)
    {
        if (pEntry) pEntry->bFailed = true;
        return false;
    }
    while (iPreloadBudget && iPreloadedBytes > iPreloadBudget && EvictOneLocked())
    {
    }
    // Eviction may have taken this path's own entry.
    pEntry = FindPreloaded(sPath);
    if (pEntry) return PrepareEntry(pEntry, iSize, pData, iPriority);

    if (!pPreloadedFiles) return false;
    pEntry = NewEntry(sPath);
    if (!pEntry) return false;
    if (iPreloadedBytes < iPreloadBudget || iPriority == 0)
    {
        if (!PrepareEntry(pEntry, iSize, pData, iPriority))
        {
            ForgetEntryBytes(pEntry);
            FreeEntry(pEntry);
            return false;
        }
    }
    else
    {
        pEntry->bDone = true;
        pEntry->bFailed = true;
    }
    if (!pPreloadedFiles->Add(sPath, pEntry))
    {
        ForgetEntryBytes(pEntry);
        FreeEntry(pEntry);
        return false;
    }
    return !pEntry->bFailed;
}

bool FileManager::PrepareEntry(FileEntry* pEntry, uint32 iSize, const void* pData, uint8 iPriority)
{
    ForgetEntryBytes(pEntry);
    pEntry->oData.Empty(pEntry->oData.GetCapacity() != iSize);
    const bool bReserved = pEntry->oData.Reserve(iSize) && pEntry->oData.GetCapacity() == iSize;
    iPreloadedBytes += pEntry->oData.GetCapacity();
    pEntry->iUseCount = iPriority;
    pEntry->bDone = pData != nullptr;
    pEntry->bFailed = !bReserved;
    if (!bReserved) return false;
    if (pData) pEntry->oData.AddData(iSize, pData);
    return true;
}

void FileManager::ForgetEntryBytes(FileEntry* pEntry)
{
    const uint32 iCapacity = pEntry->oData.GetCapacity();
    iPreloadedBytes = iPreloadedBytes > iCapacity ? iPreloadedBytes - iCapacity : 0;
}

bool FileManager::RemovePreloadedFile(const String& sPath)
{
    ScopedLock oLock(oPreloadMutex);
    if (sPath.IsEmpty()) return EvictOneLocked();
    return RemovePreloadedLocked(StripPath(sPath));
}

bool FileManager::RemovePreloadedLocked(const String& sPath)
{
    if (pCurrentPreload && pCurrentPreload->sPath == sPath) CancelPreloadLocked();
    FileEntry* pEntry = FindPreloaded(sPath);
    if (!pEntry) return false;
    pPreloadedFiles->Remove(sPath);
    ForgetEntryBytes(pEntry);
    if (!pEntry->bCallerOwned) FreeEntry(pEntry);
    return true;
}

bool FileManager::EvictOneLocked()
{
    if (iPreloadBudget == 0) return false;
    // The least used entry that a file has been opened from; one opened once
    // cannot be beaten.
    int32 iVictim = -1;
    uint32 iLowest = 0xFFFFFFFFu;
    const uint32 n = pPreloadedFiles ? pPreloadedFiles->GetCount() : 0;
    for (uint32 i = 0; i < n; i++)
    {
        const FileEntry* pEntry = pPreloadedFiles->GetAt(i);
        if (!pEntry->bDone || pEntry->bCallerOwned || pEntry->iUseCount == 0 || pEntry->iUseCount >= iLowest)
            continue;
        iVictim = (int32)i;
        iLowest = pEntry->iUseCount;
        if (iLowest == 1) break;
    }
    if (iVictim < 0) return false;
    const String sKey = pPreloadedFiles->GetKeyAt((uint32)iVictim);
    return RemovePreloadedLocked(sKey);
}

void FileManager::CancelPreloadLocked()
{
    FileEntry* pEntry = pCurrentPreload;
    if (!pEntry) return;
    pCurrentPreload = nullptr;
    bPreloadStepDone = false;
    if (FindPreloaded(pEntry->sPath) == pEntry) pPreloadedFiles->Remove(pEntry->sPath);
    ForgetEntryBytes(pEntry);
    if (!pEntry->bCallerOwned) FreeEntry(pEntry);
}

void FileManager::EndPreloadLocked()
{
    FileEntry* pEntry = pCurrentPreload;
    pEntry->oWork.Empty(true);
    if (pEntry->pFile) fclose(pEntry->pFile);
    pEntry->pFile = nullptr;
    pEntry->bDone = true;
    // A short read leaves a file that would load as a truncated one.
    const uint32 iHave = pEntry->oData.GetSize();
    if (pEntry->oData.GetCapacity() == 0 || iHave == 0 || iHave != pEntry->iSize) pEntry->bFailed = true;
    if (pEntry->bFailed)
    {
        ForgetEntryBytes(pEntry);
        pEntry->oData.Empty(true);
    }
    pCurrentPreload = nullptr;
    bPreloadStepDone = false;
}

void FileManager::DropPreloadedLocked()
{
    if (pPreloadedFiles)
    {
        for (uint32 i = 0; i < pPreloadedFiles->GetCount(); i++)
        {
            FileEntry* pEntry = pPreloadedFiles->GetAt(i);
            if (!pEntry->bCallerOwned) FreeEntry(pEntry);
        }
        pPreloadedFiles->RemoveAll();
    }
    iPreloadedBytes = 0;
}

//------------------------------------------------------------------------------
// Writing (main thread)
//------------------------------------------------------------------------------
FileManager::FileEntry* FileManager::FindQueuedWrite(const String& sPath) const
{
    Queue<FileEntry*>& oQueue = const_cast<Queue<FileEntry*>&>(oWriteQueue);
    for (uint32 i = 0; i < oQueue.GetCount(); i++)
    {
        FileEntry* pEntry = oQueue.At(i);
        if (pEntry && pEntry->sPath == sPath) return pEntry;
    }
    return nullptr;
}

bool FileManager::WriteFile(FileEntry* pEntry)
{
    if (!pEntry || !Start()) return false;
    ScopedLock oLock(oWriteMutex);
    if (oWriteQueue.IsFull()) return false;
    pEntry->bCallerOwned = true;
    pEntry->bReady = true;
    pEntry->bDone = false;
    pEntry->bFailed = false;
    return oWriteQueue.PushBack(pEntry);
}

bool FileManager::WriteFile(const String& sPath, const Buffer& oData)
{
    if (sPath.IsEmpty() || !Start()) return false;
    // Only this thread changes the queue, and the thread reads nothing but
    // the paths of queued entries: a queued entry takes the newer bytes.
    FileEntry* pQueued = FindQueuedWrite(sPath);
    if (pQueued && pQueued->bReady && !pQueued->bCallerOwned)
    {
        Buffer oCopy;
        if (oData.GetSize() && !oCopy.AddData(oData.GetSize(), oData.GetData()))
        {
            Log::ErrorF(Log::kCategoryLoadSave, "Could not write file '%s'", sPath.GetBuffer());
            return false;
        }
        pQueued->oData.Empty(true);
        pQueued->oData.AddData(oCopy.GetSize(), oCopy.GetData());
        return true;
    }
    if (oWriteQueue.IsFull()) return false;
    FileEntry* pEntry = NewEntry(sPath);
    if (!pEntry || (oData.GetSize() && !pEntry->oData.AddData(oData.GetSize(), oData.GetData())))
    {
        FreeEntry(pEntry);
        Log::ErrorF(Log::kCategoryLoadSave, "Could not write file '%s'", sPath.GetBuffer());
        return false;
    }
    pEntry->bReady = true;
    ScopedLock oLock(oWriteMutex);
    if (!oWriteQueue.PushBack(pEntry))
    {
        FreeEntry(pEntry);
        return false;
    }
    return true;
}

bool FileManager::WriteFile(const String& sPath)
{
    if (sPath.IsEmpty() || !Start()) return false;
    if (FindQueuedWrite(sPath)) return true;
    if (oWriteQueue.IsFull()) return false;
    FileEntry* pEntry = NewEntry(sPath);
    if (!pEntry) return false;
    ScopedLock oLock(oWriteMutex);
    if (!oWriteQueue.PushBack(pEntry))
    {
        FreeEntry(pEntry);
        return false;
    }
    return true;
}

FileManager::FileEntry* FileManager::GetPendingWrite(const String& sPath)
{
    return FindQueuedWrite(sPath);
}

bool FileManager::IsFileWriting(const String& sPath) const
{
    // Also asked by the cache's callback on the file thread, which holds the
    // write lock then: no lock is taken here.
    if (pCurrentWrite && pCurrentWrite->sPath == sPath) return true;
    return FindQueuedWrite(sPath) != nullptr;
}

bool FileManager::RemoveWriteFile(const String& sPath)
{
    ScopedLock oLock(oWriteMutex);
    if (pCurrentWrite && pCurrentWrite->sPath == sPath)
    {
        FileEntry* pEntry = pCurrentWrite;
        pCurrentWrite = nullptr;
        bWriteDone = false;
        pEntry->bReady = false;
        if (!pEntry->bCallerOwned) FreeEntry(pEntry);
    }
    for (uint32 i = 0; i < oWriteQueue.GetCount(); i++)
    {
        FileEntry*& pEntry = oWriteQueue.At(i);
        if (!pEntry || pEntry->sPath != sPath) continue;
        if (!pEntry->bCallerOwned) FreeEntry(pEntry);
        pEntry = nullptr;
        return true;
    }
    return false;
}

void FileManager::FinishWriteLocked(FileEntry* pEntry)
{
    if (pEntry->bFailed)
        Log::WarningF(Log::kCategoryLoadSave, "Could not write file '%s'", pEntry->sPath.GetBuffer());
    if (pEntry->bCallerOwned)
    {
        pEntry->bDone = true;
        pEntry->bReady = false;
    }
    else
        FreeEntry(pEntry);
}

void FileManager::WriteOutQueueLocked()
{
    // Data handed to the queue is written before the queue goes away: a
    // reset or a shut-down loses no save.
    if (pCurrentWrite)
    {
        if (!bWriteDone) pCurrentWrite->bFailed = !WriteEntry(*pCurrentWrite);
        FinishWriteLocked(pCurrentWrite);
        pCurrentWrite = nullptr;
        bWriteDone = false;
    }
    while (oWriteQueue.GetCount())
    {
        FileEntry* pEntry = *oWriteQueue.Front();
        oWriteQueue.PopFront();
        if (!pEntry) continue;
        // An entry still waiting for its data has nothing to write.
        pEntry->bFailed = !pEntry->bReady || !WriteEntry(*pEntry);
        FinishWriteLocked(pEntry);
    }
}

bool FileManager::WriteEntry(const FileEntry& oEntry)
{
    if (oEntry.sPath.IsEmpty()) return false;
    if (oEntry.iAppendPosition) return oEntry.oData.AppendToFile(oEntry.sPath.GetBuffer());
    return FileUtils::SaveFileSafely(oEntry.sPath.GetBuffer(), oEntry.oData.GetData(),
                                     oEntry.oData.GetSize());
}

//------------------------------------------------------------------------------
// Streams (main thread)
//------------------------------------------------------------------------------
void FileManager::AddStreamFile(File* pFile)
{
    if (!pFile) return;
    {
        ScopedLock oList(oStreamListMutex);
        if (aStreamFiles.Contains(pFile)) return;
        {
            ScopedLock oStream(pFile->oStreamMutex);
            pFile->oData.Reserve(iStreamChunkSize);
        }
        if (aStreamFiles.Add(pFile) < 0) return;
    }
    Start();
}

void FileManager::RemoveStreamFile(File* pFile)
{
    ScopedLock oList(oStreamListMutex);
    aStreamFiles.Remove(pFile);
}

void FileManager::RemoveStreamFileAt(uint32 iIndex)
{
    ScopedLock oList(oStreamListMutex);
    if (iIndex < aStreamFiles.GetCount()) aStreamFiles.RemoveAt(iIndex);
}

void FileManager::RemoveAllStreamFile(bool bReleaseMemory)
{
    ScopedLock oList(oStreamListMutex);
    aStreamFiles.RemoveAll(bReleaseMemory);
}

uint32 FileManager::GetStreamFileCount()
{
    ScopedLock oList(oStreamListMutex);
    return aStreamFiles.GetCount();
}

//------------------------------------------------------------------------------
// Frame (main thread)
//------------------------------------------------------------------------------
void FileManager::Update()
{
    if (bUpdateWaitsForThread) WaitForPreloadStep();
    UpdatePreload();
    UpdateWrite();
}

void FileManager::UpdatePreload()
{
    if (!pCurrentPreload && oPreloadQueue.GetCount())
    {
        const String sPath = *oPreloadQueue.Front();
        oPreloadQueue.PopFront();
        FileEntry* pEntry = NewEntry(sPath);
        if (!pEntry) return;
        ScopedLock oLock(oPreloadMutex);
        RemovePreloadedLocked(sPath);
        if (!pPreloadedFiles || !pPreloadedFiles->Add(sPath, pEntry))
        {
            FreeEntry(pEntry);
            return;
        }
        pCurrentPreload = pEntry;
        bPreloadStepDone = false;
        return;
    }
    if (!pCurrentPreload) return;

    ScopedLock oLock(oPreloadMutex);
    FileEntry* pEntry = pCurrentPreload;
    if (!bPreloadStepDone && !pEntry->bFailed && pEntry->iSize != 0 &&
        pEntry->iSize != pEntry->oData.GetCapacity())
    {
        // The thread found the source: make room for it here, where memory
        // is allocated, before the thread reads.
        if (pEntry->iSize == kSizeNotFound || !AddPreloadedLocked(pEntry->sPath, pEntry->iSize, nullptr, 0) ||
            (pEntry->iStoredSize && !pEntry->oWork.Reserve(pEntry->iStoredSize)))
            pEntry->bFailed = true;
    }
    if (bPreloadStepDone || pEntry->bFailed) EndPreloadLocked();
}

void FileManager::WaitForPreloadStep()
{
    const useconds_t kWaitPollMicroseconds = 100;
    const uint32 iPolls = kStepWaitSeconds * 1000000u / kWaitPollMicroseconds;
    for (uint32 i = 0; i < iPolls && IsRunning() && IsPreloadStepPending(); i++) usleep(kWaitPollMicroseconds);
}

void FileManager::UpdateWrite()
{
    if (!pCurrentWrite)
    {
        while (oWriteQueue.GetCount())
        {
            FileEntry* pEntry = *oWriteQueue.Front();
            if (pEntry && !pEntry->bReady) return;
            ScopedLock oLock(oWriteMutex);
            oWriteQueue.PopFront();
            if (!pEntry) continue;
            pCurrentWrite = pEntry;
            bWriteDone = false;
            return;
        }
        return;
    }
    // The thread holds the write lock for as long as it writes: a frame looks
    // at the flag first and takes the lock only to finish a written entry.
    if (!bWriteDone) return;
    ScopedLock oLock(oWriteMutex);
    FinishWriteLocked(pCurrentWrite);
    pCurrentWrite = nullptr;
    bWriteDone = false;
}

void FileManager::Reset()
{
    {
        ScopedLock oLock(oPreloadMutex);
        CancelPreloadLocked();
        DropPreloadedLocked();
    }
    oPreloadQueue.Empty();
    RemoveAllStreamFile(false);
    ScopedLock oLock(oWriteMutex);
    WriteOutQueueLocked();
}

//------------------------------------------------------------------------------
// The file thread
//------------------------------------------------------------------------------
void FileManager::RunLoop()
{
    while (!bStop.load())
    {
        ProcessAsyncLoad();
        if (bStop.load()) break;
        ProcessAsyncWrite();
        if (bStop.load()) break;
        ProcessAsyncStream();
        usleep(kPollMicroseconds);
    }
}

bool FileManager::IsBeingWritten(const String& sStripped)
{
    ScopedLock oLock(oWriteMutex);
    if (pCurrentWrite && SameStripped(pCurrentWrite->sPath.GetBuffer(), sStripped)) return true;
    for (uint32 i = 0; i < oWriteQueue.GetCount(); i++)
    {
        const FileEntry* pEntry = oWriteQueue.At(i);
        if (pEntry && SameStripped(pEntry->sPath.GetBuffer(), sStripped)) return true;
    }
    return false;
}

void FileManager::ProcessAsyncLoad()
{
    ScopedLock oLock(oPreloadMutex);
    FileEntry* pEntry = pCurrentPreload;
    if (!pEntry || pEntry->bFailed || bPreloadStepDone || pEntry->iSize == kSizeNotFound) return;
    // The bytes on disk are about to change: read them afterwards.
    if (IsBeingWritten(pEntry->sPath)) return;
    if (pEntry->iSize == 0)
    {
        FindPreloadSource(pEntry);
        return;
    }
    // Update has not made room yet.
    if (pEntry->oData.GetCapacity() != pEntry->iSize) return;
    if (pEntry->iStoredSize)
        ReadPreloadFromPacks(pEntry);
    else
        ReadPreloadFromDisk(pEntry);
    bPreloadStepDone = true;
}

void FileManager::FindPreloadSource(FileEntry* pEntry)
{
    const char* pPath = pEntry->sPath.GetBuffer();
    const Kernel* pKernel = Kernel::GetInstance();
    const String& sWork = pKernel->GetWorkPath();
    const String& sAdditional = pKernel->GetAdditionalPath();
    FILE* pFile = nullptr;
    // The editor's second root comes before the work path.
    if (pKernel->GetMode() == Kernel::kModeEditor && !sAdditional.IsEmpty() &&
        SetPath(sSourcePath, sAdditional.GetBuffer(), pPath))
        pFile = fopen(sSourcePath.GetBuffer(), "rb");
    if (!pFile && !sWork.IsEmpty() && SetPath(sSourcePath, sWork.GetBuffer(), pPath))
        pFile = fopen(sSourcePath.GetBuffer(), "rb");
    if (!pFile) pFile = fopen(pPath, "rb");
    if (pFile)
    {
        pEntry->pFile = pFile;
        pEntry->iSize = _FSIZE(pFile);
        // An empty file has nothing to hand over: it ends at once, as failed.
        if (pEntry->iSize == 0)
        {
            pEntry->bFailed = true;
            bPreloadStepDone = true;
        }
        return;
    }

    ScopedLock oAccess(oPakAccessMutex);
    for (uint32 i = aPakFiles.GetCount(); i-- > 0;)
    {
        const char* pReceived = ReceivedPath(aPakFiles[i], pPath);
        if (!pReceived || !SetPath(sPackPath, pReceived, "")) continue;
        uint32 iStoredSize = 0, iSize = 0;
        if (!aPakFiles[i]->GetLengthFile(sPackPath, iStoredSize, iSize)) continue;
        pEntry->iSize = iSize;
        pEntry->iStoredSize = iStoredSize;
        if (iSize == 0 || iStoredSize == 0)
        {
            pEntry->bFailed = true;
            bPreloadStepDone = true;
        }
        return;
    }
    pEntry->iSize = kSizeNotFound;
}

void FileManager::ReadPreloadFromPacks(FileEntry* pEntry)
{
    ScopedLock oAccess(oPakAccessMutex);
    for (uint32 i = aPakFiles.GetCount(); i-- > 0;)
    {
        const char* pReceived = ReceivedPath(aPakFiles[i], pEntry->sPath.GetBuffer());
        if (!pReceived || !SetPath(sPackPath, pReceived, "")) continue;
        if (aPakFiles[i]->StaticOpenFile(sPackPath, &pEntry->oWork, &pEntry->oData, 0, 0)) return;
    }
}

void FileManager::ReadPreloadFromDisk(FileEntry* pEntry)
{
    FILE* pFile = pEntry->pFile;
    if (!pFile) return;
    Buffer& oData = pEntry->oData;
    const uint32 iCapacity = oData.GetCapacity();
    uint32 iHave = 0;
    oData.Empty(false);
    if (fseeko(pFile, 0, SEEK_SET) == 0)
    {
        while (iHave < iCapacity && !bStop.load())
        {
            const size_t n =
                fread(oData.GetData() + iHave, 1, Minimum(kDiskReadPieceSize, iCapacity - iHave), pFile);
            if (n == 0) break;
            iHave += (uint32)n;
        }
        // A file that grew since its size was taken is not the file that was
        // measured: the preload fails rather than hand over a part.
        if (iHave == iCapacity && fgetc(pFile) != EOF) pEntry->bFailed = true;
    }
    oData.SetDataSize(iHave);
    fclose(pFile);
    pEntry->pFile = nullptr;
}

void FileManager::ProcessAsyncWrite()
{
    ScopedLock oLock(oWriteMutex);
    FileEntry* pEntry = pCurrentWrite;
    if (!pEntry || bWriteDone || !pEntry->bReady) return;
    pEntry->bReady = false;
    pEntry->bFailed = !WriteEntry(*pEntry);
    bWriteDone = true;
}

void FileManager::ProcessAsyncStream()
{
    ScopedLock oList(oStreamListMutex);
    for (uint32 i = 0; i < aStreamFiles.GetCount();)
    {
        File* pFile = aStreamFiles[i];
        // Only this thread clears the streaming bit, and a file in the list
        // is only freed after RemoveStreamFile: the flags are safe to read.
        const uint8 iFlags = pFile->iStreamFlags;
        bool bLeaves;
        if (!(iFlags & File::kStreamFlagStreaming))
            bLeaves = true;
        else if (iFlags & File::kStreamFlagPack)
            bLeaves = StreamFromPack(pFile);
        else if ((iFlags & File::kStreamFlagLocalFile) && !(iFlags & File::kStreamFlagCache))
            bLeaves = StreamFromLocalFile(pFile);
        else
            bLeaves = StreamFromCache(pFile);
        // A file that left may be closed and freed from here on: only its
        // address is dropped.
        if (bLeaves)
            aStreamFiles.RemoveAt(i);
        else
            i++;
    }
}

bool FileManager::StreamFromPack(File* pFile)
{
    if (!pFile->oStreamMutex.TryLock()) return false;
    Buffer& oData = pFile->oData;
    const uint32 iRoom = oData.GetCapacity() - oData.GetSize();
    bool bEnded = false;
    if (iRoom)
    {
        // The requested path, as the first chunk was found with it: the path
        // the pack received has lost any mount name.
        const uint32 iBefore = oData.GetSize();
        bool bRead = false;
        if (pFile->iStreamOffset < pFile->iTotalSize)
        {
            ScopedLock oPacks(oPakListMutex);
            const char* pPath = pFile->sRequestedPath.GetBuffer();
            for (uint32 i = aPakFiles.GetCount(); i-- > 0 && !bRead;)
            {
                const char* pReceived = ReceivedPath(aPakFiles[i], pPath);
                if (!pReceived || !SetPath(sStreamPath, pReceived, "")) continue;
                bRead = aPakFiles[i]->StaticReadFilePart(sStreamPath, &oData, pFile->iStreamOffset, iRoom);
            }
        }
        if (bRead)
            pFile->iStreamOffset += oData.GetSize() - iBefore;
        else
        {
            pFile->iStreamFlags &= (uint8)~File::kStreamFlagStreaming;
            bEnded = true;
        }
    }
    pFile->oStreamMutex.Unlock();
    return bEnded;
}

bool FileManager::ReadLocalPieces(File* pFile, uint32& iFileSize)
{
    FILE* pSource = fopen(pFile->sPath.GetBuffer(), "rb");
    if (!pSource) return true;
    iFileSize = _FSIZE(pSource);
    Buffer& oData = pFile->oData;
    bool bNothing = false;
    while (oData.GetSize() < oData.GetCapacity())
    {
        const uint32 iHave = oData.GetSize();
        const uint32 iWanted = Minimum(kDiskReadPieceSize, oData.GetCapacity() - iHave);
        const size_t n = _FREAD(oData.GetData() + iHave, 1, iWanted, pSource, pFile->iStreamOffset);
        if (n == 0)
        {
            bNothing = true;
            break;
        }
        oData.SetDataSize(iHave + (uint32)n);
        pFile->iStreamOffset += (uint32)n;
    }
    fclose(pSource);
    return bNothing;
}

bool FileManager::StreamFromLocalFile(File* pFile)
{
    if (!pFile->oStreamMutex.TryLock()) return false;
    Buffer& oData = pFile->oData;
    bool bEnded = false;
    if (oData.GetSize() < oData.GetCapacity())
    {
        uint32 iFileSize = pFile->iTotalSize;
        const bool bNothing = ReadLocalPieces(pFile, iFileSize);
        pFile->iTotalSize = iFileSize;
        if (bNothing && oData.GetSize() < oData.GetCapacity())
        {
            pFile->iStreamFlags &= (uint8)~File::kStreamFlagStreaming;
            bEnded = true;
        }
    }
    pFile->oStreamMutex.Unlock();
    return bEnded;
}

bool FileManager::StreamFromCache(File* pFile)
{
    File::OpenCacheFileCallback pCallback = File::pOpenCacheFileCallback;
    void* pOwner = File::pOpenCacheFileOwner;
    if (!pCallback) return false;
    const uint8 iFlags = pFile->iStreamFlags;

    // The cache fills the buffer from its own memory.
    if ((iFlags & File::kStreamFlagCache) && !(iFlags & File::kStreamFlagLocalFile))
    {
        if (!pFile->oStreamMutex.TryLock()) return false;
        if (pFile->oData.GetSize() < pFile->oData.GetCapacity())
        {
            // Made and freed on this thread.
            String sPath(pFile->sPath.GetBuffer());
            float fProgress = 0.0f;
            pCallback(sPath, pFile->oData, fProgress, pFile->iStreamOffset, pFile->iTotalSize, pOwner);
        }
        pFile->oStreamMutex.Unlock();
        return false;
    }

    // The cache writes the file through the write queue: it is asked while
    // no write can start, then the local file is read as far as it goes.
    ScopedLock oWrite(oWriteMutex);
    String sPath(pFile->sRequestedPath.GetBuffer());
    Buffer oUnused;
    float fProgress = 0.0f;
    uint32 iOffset = pFile->iStreamOffset, iTotal = 0;
    if (!pCallback(sPath, oUnused, fProgress, iOffset, iTotal, pOwner) || fProgress <= 0.0f) return false;
    if (!pFile->oStreamMutex.TryLock()) return false;
    bool bEnded = false;
    if (pFile->oData.GetSize() < pFile->oData.GetCapacity())
    {
        pFile->iStreamFlags |= File::kStreamFlagLocalFile;
        uint32 iFileSize = 0;
        const bool bNothing = ReadLocalPieces(pFile, iFileSize);
        pFile->iTotalSize = iTotal > iFileSize ? iTotal : iFileSize;
        if (bNothing && fProgress >= 1.0f)
        {
            pFile->iStreamFlags &= (uint8)~File::kStreamFlagStreaming;
            bEnded = true;
        }
    }
    pFile->oStreamMutex.Unlock();
    return bEnded;
}

} // namespace EngineCore
} // namespace Torvane
