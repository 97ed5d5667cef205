//------------------------------------------------------------------------------
// One file that passes through the download cache: where it lives on disk,
// what kind of file it is, how far its download or upload has come, the HTTP
// validators the server gave for it, and the data that has arrived but is not
// on disk yet. Also the two cache file formats:
//
//   download ("QXC2"), little-endian:
//     "QXC2" | day of the year (int32) | header size H (uint16) |
//     L1 request name | L2 Last-Modified | L3 ETag | L4 Content-Length | 0x0A |
//     the data as received
//   each Li one byte (the string's length modulo 256) followed by Li bytes,
//   H = 15 + L1 + L2 + L3 + L4. Readers look at the first 255 bytes only and
//   refuse a header above 254 bytes.
//
//   engine-made ("QEC2"): the four bytes "QEC2", then the data.
//
// Threads: the main thread does everything, except that the file thread may
// serve a streamed file through the cache's open callback, under the cache's
// lock. The numbers and flags it reads are atomic; the buffers are guarded
// by the entry's own mutex; the local path only changes under the cache's
// lock while the entry is in the table.
//
// Index:
//   names and kinds       SetFriendlyName
//   status                SetProgress, GetProgressRatio, PeekProgressRatio
//   handing data on       LoadFile, WriteFile
//   cache file headers    CheckCacheHeader, UpdateCacheHeader,
//                         LoadCacheHTTPHeader, LoadCacheEngineHeader,
//                         ParseHTTPHeader, BuildHTTPHeader
//   buffers               AppendReceivedData ... MoveStreamData
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Array;
using EngineCore::Buffer;
using EngineCore::FileManager;
using EngineCore::int32;
using EngineCore::String;
using EngineCore::Thread;
using EngineCore::uint16;
using EngineCore::uint32;
using EngineCore::uint64;
using EngineCore::uint8;

class CacheEntry
{
public:
    enum Flag : uint32
    {
        // Handed on: a pack mounted, another file preloaded (or needing none).
        kFlagLoaded = 0x001,
        // The file manager accepted a preload of the local path.
        kFlagPreloading = 0x002,
        // A write of this entry is queued or running in the file manager.
        kFlagWriting = 0x004,
        // The file layer closed the file served from this entry.
        kFlagClosed = 0x008,
        kFlagPaused = 0x010,
        // Cleared or removed: its download must stop.
        kFlagCancelled = 0x020,
        // The last progress came from a completely received reply.
        kFlagFinal = 0x040,
        // The upload is complete.
        kFlagSent = 0x080,
        // All data is present (on disk, in memory, or the file is local).
        kFlagComplete = 0x100,
        kFlagHeaderCompared = 0x200,
        // The "QXC2" header must be (re)written before more data reaches the file.
        kFlagHeaderDirty = 0x400,
        // An ordinary local file without a cache header.
        kFlagLocal = 0x800,
    };

    enum Kind : uint16
    {
        kKindFile = 0,
        kKindPack = 1,
        // Kept in memory only, never written to disk.
        kKindTemporary = 2,
        // A movie read while it downloads, kept in memory only.
        kKindStreamed = 3,
        // A numbered pack part, or a pack requested by address alone.
        kKindAdditionalPack = 4,
    };

    // received (and sent): not started or cancelled; not found or failed.
    static constexpr uint32 kNotStarted = 0xFFFFFFFFu;
    static constexpr uint32 kFailed = 0xFFFFFFFEu;

    static constexpr uint32 kHeaderReadSize = 255;
    static constexpr uint32 kMaximumHeaderSize = 254;
    // Magic, day, size, four length bytes and the line feed.
    static constexpr uint32 kMinimumHeaderSize = 15;
    static constexpr uint32 kEngineHeaderSize = 4;
    // A download's first buffer goes to disk once it holds more than this,
    // or when the last chunk has arrived.
    static constexpr uint32 kWriteThreshold = 262144;
    // Pack, cache and player-environment messages.
    static constexpr int32 kLogCategory = 102;

    // Where a "QXC2" header's parts lie in the bytes read.
    struct HTTPHeader
    {
        uint32 iSize;
        int32 iDay;
        // Request name, Last-Modified, ETag, Content-Length.
        uint32 aOffsets[4];
        uint32 aLengths[4];
    };

    // Kind 0, the header-dirty flag only, received and sent kNotStarted,
    // every other number 0.
    CacheEntry();
    // Withdraws the entry's writes from the file manager's queue, then frees
    // the buffers.
    ~CacheEntry();

    //--------------------------------------------------------------------------
    // Names and kinds
    //--------------------------------------------------------------------------
    // Stores the request name and sets the kind from it: ".zpk" at the end
    // first, then ".s" and two digits at the end, then "temp/" in front. The
    // kind stays when none matches; answers whether one did.
    bool SetFriendlyName(const String& sName);
    const String& GetRequestName() const { return sRequestName; }
    const String& GetLocalPath() const { return sLocalPath; }
    // While the entry is in the table, under the cache's lock.
    void SetLocalPath(const String& sPath) { sLocalPath = sPath; }
    uint16 GetKind() const { return iKind.load(); }
    void SetKind(uint16 i) { iKind.store(i); }

    //--------------------------------------------------------------------------
    // Flags and numbers
    //--------------------------------------------------------------------------
    uint32 GetFlags() const { return iFlags.load(); }
    bool HasFlag(uint32 iFlag) const { return (iFlags.load() & iFlag) != 0; }
    void SetFlag(uint32 iFlag) { iFlags.fetch_or(iFlag); }
    void ClearFlag(uint32 iFlag) { iFlags.fetch_and(~iFlag); }
    void SetFlag(uint32 iFlag, bool bSet) { bSet ? SetFlag(iFlag) : ClearFlag(iFlag); }

    uint32 GetDay() const { return iDay; }
    uint16 GetHeaderSize() const { return iHeaderSize.load(); }
    void SetHeaderSize(uint16 i) { iHeaderSize.store(i); }
    const String& GetLastModified() const { return sLastModified; }
    const String& GetETag() const { return sETag; }
    const String& GetContentLength() const { return sContentLength; }

    uint32 GetReceived() const { return iReceived.load(); }
    void SetReceived(uint32 i) { iReceived.store(i); }
    uint32 GetTotal() const { return iTotal.load(); }
    void SetTotal(uint32 i) { iTotal.store(i); }
    uint32 GetSent() const { return iSent; }
    void SetSent(uint32 i) { iSent = i; }
    uint32 GetSendTotal() const { return iSendTotal; }
    void SetSendTotal(uint32 i) { iSendTotal = i; }

    // Requests of the HTTP client that hold this entry as a user value; the
    // entry outlives them (main thread only).
    uint32 GetRequestsInFlight() const { return iRequestsInFlight; }
    void AddRequestInFlight() { iRequestsInFlight++; }
    void EndRequestInFlight()
    {
        if (iRequestsInFlight) iRequestsInFlight--;
    }

    //--------------------------------------------------------------------------
    // Status: -1 not started or cancelled, -2 not found or failed, 0 to 0.99
    // in progress, 1 ready (written and, when asked, loaded).
    //--------------------------------------------------------------------------
    // Stores both numbers and sets or clears the final flag.
    void SetProgress(uint32 iReceivedBytes, uint32 iTotalBytes, bool bFinal);
    void SetSendProgress(uint32 iSentBytes, bool bComplete);
    // Main thread: may push buffered data to the file manager and load the
    // content.
    float GetProgressRatio(bool bLoad);
    // The same scale without side effects, for the file thread: a complete
    // entry with nothing left to write reads 1.0, loaded or not.
    float PeekProgressRatio();
    float GetSendProgressRatio() const;

    //--------------------------------------------------------------------------
    // Handing data on (main thread)
    //--------------------------------------------------------------------------
    // Packs are mounted in the file manager, other files preloaded; true when
    // the content is available.
    bool LoadFile();
    // Pushes the first buffer towards the disk; answers whether a write is
    // still pending.
    bool WriteFile();
    // Queues the first buffer through the entry's write entry when no write
    // of the entry is running and its header is on its way; the first buffer
    // is emptied once the file manager accepts the copy. False when nothing
    // was queued.
    bool QueueFirstBuffer(bool bKeepStorage);
    // WriteFile's step for the network: the first buffer is queued when no
    // write of the entry is pending.
    bool WriteFirstBufferIfIdle(bool bKeepStorage);
    // Withdraws every queued write of the local path from the file manager
    // and cancels the current one.
    void WithdrawWrites();

    //--------------------------------------------------------------------------
    // Cache file headers. The first three do nothing and answer true for a
    // local entry and for a temporary one.
    //--------------------------------------------------------------------------
    // Compares the reply's Last-Modified, "Etag" and Content-Length with the
    // stored ones and stores the new ones; true when the stored file can be
    // kept.
    bool CheckCacheHeader(const char* pReplyHeader);
    // Builds the entry's "QXC2" header with the day; with bWrite, queues the
    // rewrite of the whole local file behind it. False when nothing was
    // queued (the header stays due then).
    bool UpdateCacheHeader(uint32 iDayOfYear, bool bWrite);
    bool LoadCacheHTTPHeader(const String& sPath);
    bool LoadCacheEngineHeader(const String& sPath);

    // The structure of a "QXC2" header in the first bytes of a file: the
    // magic, a size from 15 to 254 that the bytes hold, the line feed at its
    // end and each string inside it. Only the bytes are looked at.
    static bool ParseHTTPHeader(const uint8* pBytes, uint32 iCount, HTTPHeader& oHeader);
    // The header for the day, the request name and the stored validators.
    void BuildHTTPHeader(uint32 iDayOfYear, Buffer& oHeader) const;
    // A Content-Length text read as a decimal number after blanks; values
    // beyond 32 bits read as 2^64 - 1, which no size equals.
    static uint64 ParseContentLength(const char* pText, uint32 iLength);
    // The value of "Name:" in a reply header, from just after the colon to
    // the next CR LF or LF (or the end); false when the field is absent.
    // Field names match with exact case.
    static bool FindReplyField(const char* pHeader, const char* pName, String& sValue);

    //--------------------------------------------------------------------------
    // Buffers, each operation under the entry's mutex
    //--------------------------------------------------------------------------
    uint32 GetBufferCount();
    // Bytes held in all buffers.
    uint32 GetBufferedSize();
    uint32 GetFirstBufferSize();
    // Appends to the last buffer when it stays within the block size, else
    // to a new buffer reserved to the block size; then drops an empty first
    // buffer other than the one just filled. False when no buffer could be
    // had (nothing stored).
    bool AppendReceivedData(const uint8* pData, uint32 iLength, uint32 iBlockSize);
    void EmptyFirstBuffer(bool bFreeStorage);
    // A new request: the first buffer emptied with its storage kept, the
    // others freed.
    void ResetBuffersForRequest();
    void FreeBuffers();
    // Replaces the last buffer's bytes (a buffer is made when there is none),
    // with the prefix in front when one is given.
    bool SetLastBufferData(const char* pPrefix, const uint8* pData, uint32 iLength);
    // The whole file into the last buffer.
    bool LoadLastBufferFromFile(const String& sPath);
    bool CopyFirstBuffer(Buffer& oOut);
    // Every buffer's bytes in order, appended to the output.
    bool CopyAllBuffers(Buffer& oOut);
    // Moves bytes from the front of the first buffer, then the second, into
    // the output, at most iRoom; a drained first buffer is freed when the
    // entry is complete and holds more, else emptied with its storage kept.
    uint32 MoveStreamData(Buffer& oOut, uint32 iRoom);

    // Test and fuzz access to the numbers a header reader sets.
    void SetValidators(const String& sLastModifiedValue, const String& sETagValue,
                       const String& sContentLengthValue);

private:
    CacheEntry(const CacheEntry&) = delete;
    CacheEntry& operator=(const CacheEntry&) = delete;

    // Refreshes the writing flag from the file manager and takes back the
    // write entry once its write is done.
    void RefreshWriting(FileManager* pManager);
    // A chunk the file manager could not write: the file on disk lacks it.
    void MarkWriteFailed();
    // Writing is pending: the flag, or buffered data of a kind that goes to
    // disk.
    bool HasPendingWrite();
    static float RatioOf(uint32 iDone, uint32 iOf);
    void RemoveEmptyFrontBuffersLocked();
    Buffer* NewBuffer(uint32 iReserve);
    static void FreeBuffer(Buffer* pBuffer);

    String sLocalPath;
    String sRequestName;
    std::atomic<uint32> iFlags;
    std::atomic<uint16> iKind;
    uint32 iDay;
    std::atomic<uint16> iHeaderSize;
    String sLastModified;
    String sETag;
    String sContentLength;
    // Oldest first; owned.
    Array<Buffer*> aBuffers;
    // Made on first use, owned; the file manager holds it while it is queued.
    FileManager::FileEntry* pWriteEntry;
    bool bWriteEntryQueued;
    Thread::Mutex oMutex;
    std::atomic<uint32> iReceived;
    std::atomic<uint32> iTotal;
    uint32 iSent;
    uint32 iSendTotal;
    uint32 iRequestsInFlight;
};

// One cached file.
class CacheFileEntry : public CacheEntry
{
};

} // namespace ClientCore
} // namespace Torvane
