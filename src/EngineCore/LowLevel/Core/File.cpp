//------------------------------------------------------------------------------
// File stream: opening search, byte forms of both modes, sections and blocks.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

// Hooks to the download cache, shared by all File objects and each paired with an owner pointer
// handed back on the call. OpenForLoad asks the open hook after the preloaded files and the packs
// and before the disk; Close calls the other hook for a file the cache served. Whatever the
// source, the bytes land in oData, and the value operators then work on that memory through
// iCursor, so the disk is written only when Close dumps a file opened for saving.
File::OpenCacheFileCallback File::pOpenCacheFileCallback = nullptr;
void* File::pOpenCacheFileOwner = nullptr;
File::CloseCacheFileCallback File::pCloseCacheFileCallback = nullptr;
void* File::pCloseCacheFileOwner = nullptr;

namespace
{
// A text number is parsed from a copy of at most this many characters.
const uint32 kNumberWindow = 128;

// The same six characters that strtol and strtof skip in the C locale. The callers skip them
// beforehand so that a long run of white space does not use up the kNumberWindow copy.
bool IsTextSpace(uint8 c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Shifts instead of a memory copy keep the stored order the same on any host: 0x1234 becomes the
// bytes 34 12.
void PutLE16(uint8* p, uint16 i)
{
    p[0] = (uint8)i;
    p[1] = (uint8)(i >> 8);
}

void PutLE32(uint8* p, uint32 i)
{
    p[0] = (uint8)i;
    p[1] = (uint8)(i >> 8);
    p[2] = (uint8)(i >> 16);
    p[3] = (uint8)(i >> 24);
}

uint16 GetLE16(const uint8* p)
{
    return (uint16)(p[0] | (p[1] << 8));
}

// Each byte is widened to uint32 before its shift; a byte of 0x80 or more shifted by 24 as a plain
// int would run into the sign bit.
uint32 GetLE32(const uint8* p)
{
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

// memcpy is the well-defined way to reinterpret the bits; a pointer cast would break the aliasing
// rules. Together with BitsFloat it lets a binary float travel as a 32-bit integer without losing
// a bit.
uint32 FloatBits(float f)
{
    uint32 i;
    memcpy(&i, &f, 4);
    return i;
}

float BitsFloat(uint32 i)
{
    float f;
    memcpy(&f, &i, 4);
    return f;
}
} // namespace

File::File()
    : iCursor(0), iStreamOffset(0), iTotalSize(0), bBinary(false), bOpen(false), bCache(false), bLoad(false),
      bSkipSeparators(true), iLastByteRead(0), iStreamFlags(0), bWriteFailed(false)
{
}

// A file still open for saving is written here, and the outcome is lost. Call Close first to learn
// whether the save worked, or Discard to drop it.
File::~File()
{
    Close();
}

//------------------------------------------------------------------------------
// Opening and closing
//------------------------------------------------------------------------------
bool File::LoadFromDisk(const String& sFile, bool bStreamed, uint32 iChunk, bool bCacheLocal)
{
    // A whole read takes its total from the bytes that arrived. A stream has only its first chunk
    // in memory, so its total has to come from the file's size on disk.
    if (!bStreamed)
    {
        if (!oData.LoadFromFile(sFile.GetBuffer(), 0, 0)) return false;
        iTotalSize = oData.GetSize();
        return true;
    }
    uint32 iFileSize;
    if (!FileUtils::GetFileSize(sFile, iFileSize)) return false;
    if (!oData.LoadFromFile(sFile.GetBuffer(), iStreamOffset, iChunk)) return false;
    // With a file of 1000 bytes and a stream offset of 300, a cache-local stream gets a total of
    // 700, and any other stream gets 1000. An offset at or past the file's size gives 0 instead of
    // wrapping round.
    iTotalSize = bCacheLocal ? (iFileSize > iStreamOffset ? iFileSize - iStreamOffset : 0) : iFileSize;
    return true;
}

// Tries one source after another until one sets bOpen; each later step is guarded by that flag, so
// the order of the blocks is the order of priority. Joining the file thread's list is left until
// the end, when the path, flags, offset and buffer are settled.
bool File::OpenForLoad(const char* pPath, bool bBinaryMode, const char* pSeparators, bool bSkip,
                       char** ppPackData, bool bStream)
{
    if (!pPath || !pPath[0]) return false;
    if (bOpen)
    {
        // A stream in progress is left alone, arguments included: the new path and mode are not
        // looked at. Resetting the fields below would pull the buffer from under the file thread.
        if (IsStreaming()) return true;
        Close();
    }
    bBinary = bBinaryMode;
    sSeparators = pSeparators ? pSeparators : "";
    bSkipSeparators = bSkip;
    bLoad = true;
    bCache = false;
    bWriteFailed = false;
    iCursor = iStreamOffset = iTotalSize = 0;
    iStreamFlags = 0;
    sPath = pPath;
    sRequestedPath = pPath;
    aSections.RemoveAll(false);
    // The storage may be kept here for the next load, while the failure path at the end empties
    // with true.
    oData.Empty(false);

    Kernel* pKernel = Kernel::GetInstance();
    FileManager* pManager = pKernel->GetFileManager();
    // Only the file thread fills a stream after its first chunk: without a
    // file manager the file is read whole instead.
    const bool bStreamed = bStream && pManager;
    const uint32 iChunk = pManager ? pManager->GetStreamChunkSize() : 0;
    bool bJoinStreams = false;
    bool bFromDisk = false;

    // Preloaded files. The table hands a file over once and whole: a stream
    // takes it all, as no later chunk could come from there.
    if (pManager && pManager->OpenPreloadedFile(sPath, &oData, 0, 0))
    {
        // No streaming flag is set and bJoinStreams stays false, so the file thread never sees
        // this file even when a stream was asked for.
        bOpen = true;
        iTotalSize = oData.GetSize();
    }

    // Mounted packs, newest first.
    if (!bOpen && pManager)
    {
        uint32 iSize = 0;
        if (pManager->OpenFileInPackFile(sPath, &oData, iSize, ppPackData, bStreamed ? iStreamOffset : 0,
                                         bStreamed ? iChunk : 0))
        {
            bOpen = true;
            // The pack lookup may report a size of its own, which for a stream can exceed the
            // first chunk now in oData. A reported 0 falls back to the bytes received.
            iTotalSize = iSize ? iSize : oData.GetSize();
            if (bStreamed)
            {
                iStreamFlags |= kStreamFlagStreaming | kStreamFlagPack;
                // The offset moves on by what has been loaded, so it marks where the next chunk
                // starts in the source.
                iStreamOffset += oData.GetSize();
                bJoinStreams = true;
            }
        }
    }

    // The download cache.
    if (!bOpen && pOpenCacheFileCallback)
    {
        // The callback gets the buffer, the stream offset and the total size by reference, and
        // these are the fields the stream mutex guards.
        ScopedLock oLock(oStreamMutex);
        float fProgress = bStreamed ? 0.0f : 1.0f;
        if (pOpenCacheFileCallback(sPath, oData, fProgress, iStreamOffset, iTotalSize, pOpenCacheFileOwner))
        {
            bOpen = true;
            if (bStreamed) iStreamFlags |= kStreamFlagStreaming;
            // Both conditions are needed to take the answer as a local copy: some progress, and a
            // path the callback has changed. Otherwise the entry is served by the cache itself and
            // the else branch marks it so.
            if (fProgress > 0.0f && sPath != sRequestedPath)
            {
                // The cache answered with a local copy of the file.
                bool bLocal = false;
                if (pManager && pManager->OpenPreloadedFile(sPath, &oData, bStreamed ? iStreamOffset : 0,
                                                            bStreamed ? iChunk : 0))
                    bLocal = true;
                else if (FileUtils::FileExists(sPath))
                    bLocal = LoadFromDisk(sPath, bStreamed, iChunk, true);
                if (bLocal)
                    iStreamFlags |= kStreamFlagLocalFile | kStreamFlagCache;
                else
                {
                    iStreamFlags &= (uint8) ~(kStreamFlagLocalFile | kStreamFlagCache);
                    // A whole file whose local copy cannot be loaded counts as not found, so the
                    // disk steps below still run. A stream stays open without the two source
                    // flags.
                    if (!bStreamed) bOpen = false;
                }
            }
            else
            {
                iStreamFlags |= kStreamFlagCache;
                iStreamFlags &= (uint8)~kStreamFlagLocalFile;
            }
            if (bOpen && bStreamed)
            {
                iStreamOffset += oData.GetSize();
                bJoinStreams = true;
            }
        }
        else
            sPath = sRequestedPath;
        // Remembered so that Close notifies the cache only for a file that came from it.
        bCache = bOpen;
    }

    // The disk, as given.
    if (!bOpen && FileUtils::FileExists(sPath) && LoadFromDisk(sPath, bStreamed, iChunk, false))
    {
        bOpen = bFromDisk = true;
    }

    // The disk under the work path.
    const String& sWorkPath = pKernel->GetWorkPath();
    if (!bOpen && !sWorkPath.IsEmpty())
    {
        const int32 iAt = sPath.FindFirst(sWorkPath.GetBuffer());
        // A path that does not contain the work path is tried once with the work path in front.
        if (iAt < 0)
        {
            const String sTry = sWorkPath + sPath;
            if (FileUtils::FileExists(sTry) && LoadFromDisk(sTry, bStreamed, iChunk, false))
            {
                sPath = sTry;
                bOpen = bFromDisk = true;
            }
        }
        else
        {
            // Drop one leading folder after the work path at a time.
            const String sInside(sPath.GetBuffer() + iAt + sWorkPath.GetCharCount());
            const char* pRest = sInside.GetBuffer();
            // With a work path of "/w/" and a path of "/w/a/b/c.txt", the tries are "/w/b/c.txt"
            // and then "/w/c.txt". The full path is not repeated, as the step before this one has
            // already tried it as given.
            while (const char* pSlash = strchr(pRest, '/'))
            {
                pRest = pSlash + 1;
                const String sTry = sWorkPath + pRest;
                if (FileUtils::FileExists(sTry) && LoadFromDisk(sTry, bStreamed, iChunk, false))
                {
                    // sPath takes the path that worked, while sRequestedPath keeps the caller's,
                    // so GetPath and GetRequestedPath can differ after a load.
                    sPath = sTry;
                    bOpen = bFromDisk = true;
                    break;
                }
            }
        }
    }

    if (bFromDisk && bStreamed)
    {
        iStreamFlags |= kStreamFlagStreaming | kStreamFlagLocalFile;
        iStreamOffset += oData.GetSize();
        bJoinStreams = true;
    }
    // The file thread fills a stream only up to its buffer's capacity and
    // ends it only when a read finds nothing while room is left: a first
    // chunk that held the whole file, or all there was of a growing one,
    // would leave no room and the stream would never end or grow. The
    // read-ahead window is a whole chunk (a failed reservation keeps what
    // there is).
    if (bOpen && bJoinStreams && oData.GetCapacity() < iChunk) oData.Reserve(iChunk);
    // Outside the stream mutex: the stream list's lock comes first.
    if (bOpen && bJoinStreams) pManager->AddStreamFile(this);

    if (bFromDisk && pManager && pManager->GetPreloadBudget() > 0 &&
        pKernel->GetMode() == Kernel::kModePlayer)
        pManager->AddPreloadedFile(sPath, oData.GetSize(), oData.GetData(), 1);

    if (!bOpen) oData.Empty(true);
    return bOpen;
}

// Prepares an empty buffer and checks that the target can be written before any value is
// collected. A refusal shows up here and not only at Close.
bool File::OpenForSave(const char* pPath, bool bBinaryMode, uint32 iExpectedSize)
{
    if (bOpen) Close();
    if (!pPath || !pPath[0]) return false;
    bBinary = bBinaryMode;
    bLoad = false;
    bCache = false;
    bWriteFailed = false;
    iCursor = iStreamOffset = iTotalSize = 0;
    iStreamFlags = 0;
    sPath = pPath;
    sRequestedPath = pPath;
    aSections.RemoveAll(false);
    oData.Empty(true);
    // The expected size is a hint. A failed reservation is retried with half the size, up to eight
    // times: 1000, 500, 250 and so on. If none succeeds the save still goes on, as MakeRoom grows
    // the buffer on demand.
    for (uint32 i = 0, n = iExpectedSize; i < 8 && n; i++, n /= 2)
    {
        if (oData.Reserve(n)) break;
    }
    FileManager* pManager = Kernel::GetInstance()->GetFileManager();
    // OpenForLoad looks at the preloaded files first, so an entry left there would hide the newly
    // saved bytes from a later load.
    if (pManager) pManager->RemovePreloadedFile(sPath);
    bOpen = FileUtils::FileWritable(FileUtils::kPoolFiles, sPath);
    if (!bOpen) oData.Empty(true);
    return bOpen;
}

bool File::IsStreaming()
{
    // The file thread clears the bit under the stream mutex.
    ScopedLock oLock(oStreamMutex);
    // The answer is a snapshot: the lock is gone on return, and the file thread may clear the bit
    // right after.
    return (iStreamFlags & kStreamFlagStreaming) != 0;
}

// The order matters: leave the stream list first, then take the stream mutex, write, and only then
// empty the buffer. Closing a file that is not open answers true, so a second call does nothing.
bool File::Close()
{
    if (!bOpen) return true;
    // A file the thread no longer streams has already left its list; one it
    // still streams is only touched by it until RemoveStreamFile returns.
    const bool bStreaming = IsStreaming();
    if (bStreaming)
    {
        FileManager* pManager = Kernel::GetInstance()->GetFileManager();
        // Called without the stream mutex held, in keeping with the lock order in OpenForLoad,
        // where the list's lock comes first.
        if (pManager) pManager->RemoveStreamFile(this);
    }
    bool bOk = true;
    {
        ScopedLock oLock(oStreamMutex);
        iStreamFlags &= (uint8)~kStreamFlagStreaming;
        if (!bLoad)
        {
            // An earlier failed write stops the dump altogether, so a file with bytes missing
            // never replaces the one on disk.
            bOk = !bWriteFailed && oData.DumpToFile(sPath.GetBuffer());
            if (!bOk) Log::WarningF(Log::kCategoryLoadSave, "Could not write file '%s'", sPath.GetBuffer());
        }
        oData.Empty(true);
        if (bCache && pCloseCacheFileCallback) pCloseCacheFileCallback(sPath, pCloseCacheFileOwner);
        bCache = false;
        bOpen = false;
        bWriteFailed = false;
        aSections.RemoveAll();
    }
    return bOk;
}

void File::Discard()
{
    if (bOpen && !bLoad)
    {
        // Close writes only what was opened for saving.
        oData.Empty(true);
        // Posing as a loaded file makes Close skip the dump and still do the rest of its cleanup.
        bLoad = true;
    }
    Close();
}

uint32 File::GetCRC(const String& sPath)
{
    FileManager* pManager = Kernel::GetInstance()->GetFileManager();
    return pManager ? pManager->GetCRCInPackFile(sPath) : 0;
}

// Passing null switches the cache step of OpenForLoad off. The owner is stored untouched and comes
// back as the callback's last argument.
void File::SetOpenCacheFileCallback(OpenCacheFileCallback pCallback, void* pOwner)
{
    pOpenCacheFileCallback = pCallback;
    pOpenCacheFileOwner = pOwner;
}

void File::SetCloseCacheFileCallback(CloseCacheFileCallback pCallback, void* pOwner)
{
    pCloseCacheFileCallback = pCallback;
    pCloseCacheFileOwner = pOwner;
}

// Each call with true needs its own call with false from the same thread, since nothing here
// releases the mutex on its own.
void File::LockStream(bool bLock)
{
    if (bLock)
        oStreamMutex.Lock();
    else
        oStreamMutex.Unlock();
}

//------------------------------------------------------------------------------
// Raw bytes
//------------------------------------------------------------------------------
void File::Advance(uint32 n)
{
    iCursor = n > 0xFFFFFFFFu - iCursor ? 0xFFFFFFFFu : iCursor + n;
}

// With 2 bytes left, a 4-byte read copies 2, zeroes the other 2 and still moves the cursor by 4.
// The destination is therefore always fully set, and later reads stay past the end and give zeros
// too.
void File::ReadRaw(void* pDestination, uint32 n)
{
    const uint32 iSize = oData.GetSize();
    const uint32 iAvailable = iCursor < iSize ? iSize - iCursor : 0;
    const uint32 iCopied = n < iAvailable ? n : iAvailable;
    if (iCopied) memcpy(pDestination, oData.GetData() + iCursor, iCopied);
    if (iCopied < n) memset(static_cast<uint8*>(pDestination) + iCopied, 0, n - iCopied);
    Advance(n);
}

// Grows by half: a capacity of 1000 asked to hold 1001 bytes becomes 1500, and small buffers start
// at 256. When the generous size cannot be had, the exact size is tried before giving up. Ends
// beyond 32 bits are refused, as sizes and cursors are uint32.
bool File::MakeRoom(uint64 iEnd)
{
    if (iEnd > 0xFFFFFFFFu) return false;
    const uint32 iCapacity = oData.GetCapacity();
    if (iEnd <= iCapacity) return true;
    uint64 iWanted = (uint64)iCapacity + iCapacity / 2;
    if (iWanted < iEnd) iWanted = iEnd;
    if (iWanted < 256) iWanted = 256;
    if (iWanted > 0xFFFFFFFFu) iWanted = 0xFFFFFFFFu;
    return oData.Reserve((uint32)iWanted) || oData.Reserve((uint32)iEnd);
}

bool File::WriteRaw(const void* pBytes, uint32 n)
{
    if (n == 0) return true;
    const uint64 iEnd = (uint64)iCursor + n;
    if (!MakeRoom(iEnd))
    {
        // The flag outlives this call, so chained operators need not check each write; Close
        // reports the failure.
        bWriteFailed = true;
        return false;
    }
    // A cursor moved past the end by reads leaves a gap: it holds zeros.
    const uint32 iSize = oData.GetSize();
    if (iCursor > iSize)
    {
        // MakeRoom has already secured storage up to iEnd, which lies past the cursor, so the gap
        // fits. It must be cleared before the size is raised over it, or stale memory would end up
        // in the file.
        memset(oData.GetData() + iSize, 0, iCursor - iSize);
        oData.SetDataSize(iCursor);
    }
    if (!oData.WriteDataAt(n, pBytes, iCursor))
    {
        bWriteFailed = true;
        return false;
    }
    iCursor = (uint32)iEnd;
    return true;
}

// Unlike ReadRaw, a short read neither fills the rest with zeros nor moves past the end. The copy
// is counted in bytes, so it can stop in the middle of an element; compare GetCursor before and
// after to learn how much came.
File& File::ReadBuffer(void* pDestination, uint32 iElementSize, uint32 iCount)
{
    if (!pDestination || iElementSize == 0 || iCount == 0) return *this;
    const uint64 iWanted = (uint64)iElementSize * iCount;
    const uint32 iSize = oData.GetSize();
    const uint32 iAvailable = iCursor < iSize ? iSize - iCursor : 0;
    const uint32 iCopied = iWanted < iAvailable ? (uint32)iWanted : iAvailable;
    if (iCopied) memcpy(pDestination, oData.GetData() + iCursor, iCopied);
    iCursor += iCopied;
    return *this;
}

File& File::WriteBuffer(const void* pData, uint32 iElementSize, uint32 iCount)
{
    if (!pData || iElementSize == 0 || iCount == 0) return *this;
    // Multiplied in 64 bits so that a large element count cannot wrap to a small size and pass the
    // check below.
    const uint64 iBytes = (uint64)iElementSize * iCount;
    if (iBytes > 0xFFFFFFFFu)
    {
        bWriteFailed = true;
        return *this;
    }
    WriteRaw(pData, (uint32)iBytes);
    return *this;
}

File& File::WriteCompressedBuffer(const void* pData, uint32 iElementSize, uint32 iCount)
{
    const uint64 iBytes = (uint64)iElementSize * iCount;
    // Room for data that does not shrink, as zlib output can be slightly larger than its input:
    // 10000 bytes reserve 10000 + 10 + 32 = 10042.
    const uint64 iRoom = iBytes + iBytes / 1000 + 32;
    uint32 iPacked = 0;
    Buffer oPacked;
    if (pData && iBytes > 0 && iRoom <= 0xFFFFFFFFu && oPacked.Reserve((uint32)iRoom))
    {
        // Goes in as the capacity and comes back as the packed size; a failure sets it to 0, which
        // is the length then stored.
        iPacked = (uint32)iRoom;
        if (!Compressor::CompressZLIB(pData, (uint32)iBytes, oPacked.GetData(), iPacked)) iPacked = 0;
    }
    uint8 aLength[4];
    // The length field is written even when nothing was packed, so ReadCompressedBuffer always
    // finds one and the data after it stays aligned.
    PutLE32(aLength, iPacked);
    WriteRaw(aLength, 4);
    if (iPacked) WriteRaw(oPacked.GetData(), iPacked);
    return *this;
}

File& File::ReadCompressedBuffer(void* pDestination, uint32 iElementSize, uint32 iCount)
{
    uint8 aLength[4];
    ReadRaw(aLength, 4);
    const uint32 iPacked = GetLE32(aLength);
    const uint32 iSize = oData.GetSize();
    const uint32 iAvailable = iCursor < iSize ? iSize - iCursor : 0;
    // A stored length larger than the remaining data is cut to what is there, so the decompressor
    // is not given bytes past the end of the buffer.
    const uint32 iStored = iPacked < iAvailable ? iPacked : iAvailable;
    const uint64 iWanted = (uint64)iElementSize * iCount;
    if (pDestination && iStored && iWanted)
    {
        uint32 iOut = iWanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)iWanted;
        Compressor::DecompressZLIB(oData.GetData() + iCursor, iStored, pDestination, iOut);
    }
    // Skips the block by its stored length whether or not it was decompressed, stopping at the end
    // of the data. A cursor already past the end stays where it is and is not pulled back.
    if (iPacked >= iAvailable)
        iCursor = iCursor < iSize ? iSize : iCursor;
    else
        iCursor += iPacked;
    return *this;
}

//------------------------------------------------------------------------------
// Text forms
//------------------------------------------------------------------------------
void File::WriteText(const char* pFormat, ...)
{
    char aText[64];
    va_list oArguments;
    va_start(oArguments, pFormat);
    const int iLength = vsnprintf(aText, sizeof(aText), pFormat, oArguments);
    va_end(oArguments);
    if (iLength <= 0) return;
    // vsnprintf returns the length the full text would have had, so a result of 64 or more means
    // that 63 characters were kept. The formats used here fit: the largest float with "%.3f" takes
    // 44 characters with its sign.
    WriteRaw(aText, (uint32)iLength < sizeof(aText) ? (uint32)iLength : (uint32)sizeof(aText) - 1);
}

bool File::ReadTextInteger(int32& i)
{
    // As "%d" would: leading white space, an optional sign, decimal digits;
    // the data carries no terminator, so the number is parsed from a copy.
    const uint32 iSize = oData.GetSize();
    const uint8* pData = oData.GetData();
    while (iCursor < iSize && IsTextSpace(pData[iCursor])) iCursor++;
    char aNumber[kNumberWindow + 1];
    const uint32 iAvailable = iCursor < iSize ? iSize - iCursor : 0;
    const uint32 n = iAvailable < kNumberWindow ? iAvailable : kNumberWindow;
    if (n) memcpy(aNumber, pData + iCursor, n);
    aNumber[n] = 0;
    char* pEnd = aNumber;
    errno = 0;
    const long iValue = n ? strtol(aNumber, &pEnd, 10) : 0;
    // No character was consumed, so this is no number: the value becomes 0 and the cursor stays on
    // the offending text, past the white space.
    if (pEnd == aNumber)
    {
        i = 0;
        return false;
    }
    // Where long has 64 bits a value can exceed int32 and is clamped: "3000000000" reads as
    // 2147483647.
    i = iValue > INT32_MAX ? INT32_MAX : iValue < INT32_MIN ? INT32_MIN : (int32)iValue;
    // Moves by the characters strtol used, not by the copied window, so the text after the number
    // is still there to read.
    iCursor += (uint32)(pEnd - aNumber);
    return true;
}

// Works like ReadTextInteger, but with the wider syntax of strtof, so an exponent as in "1e3" is
// taken too.
bool File::ReadTextFloat(float& f)
{
    const uint32 iSize = oData.GetSize();
    const uint8* pData = oData.GetData();
    while (iCursor < iSize && IsTextSpace(pData[iCursor])) iCursor++;
    char aNumber[kNumberWindow + 1];
    const uint32 iAvailable = iCursor < iSize ? iSize - iCursor : 0;
    const uint32 n = iAvailable < kNumberWindow ? iAvailable : kNumberWindow;
    if (n) memcpy(aNumber, pData + iCursor, n);
    aNumber[n] = 0;
    char* pEnd = aNumber;
    const float fValue = n ? strtof(aNumber, &pEnd) : 0.0f;
    if (pEnd == aNumber)
    {
        f = 0.0f;
        return false;
    }
    f = fValue;
    iCursor += (uint32)(pEnd - aNumber);
    return true;
}

// The end of the data answers 255, the same as a stored byte 255; callers that must tell them
// apart have to compare the cursor with the size.
uint8 File::ReadTextChar()
{
    if (iCursor >= oData.GetSize())
    {
        iLastByteRead = 255;
        return 255;
    }
    iLastByteRead = oData.GetData()[iCursor++];
    return iLastByteRead;
}

// The search is bounded by the character count, so the string's terminator is not part of the set
// and a zero byte in the data does not end a token.
bool File::IsSeparator(uint8 c) const
{
    const uint32 n = sSeparators.GetCharCount();
    return n && memchr(sSeparators.GetBuffer(), c, n) != nullptr;
}

// With separators ",;" and the data ",,ab;c", the two commas are skipped, "ab" is returned and the
// cursor ends on "c". When bSkipSeparators is off, a leading separator ends the token at once and
// the result is empty.
void File::ReadToken(String& s)
{
    const uint32 iSize = oData.GetSize();
    const uint8* pData = oData.GetData();
    if (bSkipSeparators)
    {
        while (iCursor < iSize && pData[iCursor] != 255 && IsSeparator(pData[iCursor])) iCursor++;
    }
    const uint32 iStart = iCursor < iSize ? iCursor : iSize;
    uint32 iEnd = iStart;
    // The token ends at a separator or a byte 255, both passed over, or at
    // the end of the data.
    while (iCursor < iSize)
    {
        const uint8 c = pData[iCursor++];
        iLastByteRead = c;
        if (c == 255 || IsSeparator(c)) break;
        // Moved only after a character that belongs to the token, so the separator that ends the
        // loop is consumed but not copied.
        iEnd = iCursor;
    }
    s.Empty();
    if (iEnd > iStart) s.AddData(iEnd - iStart, reinterpret_cast<const char*>(pData + iStart));
}

//------------------------------------------------------------------------------
// Reading values
//------------------------------------------------------------------------------
File& File::operator>>(uint8& i)
{
    if (bBinary)
        ReadRaw(&i, 1);
    else
        i = ReadTextChar();
    return *this;
}

File& File::operator>>(int8& i)
{
    uint8 u;
    *this >> u;
    i = (int8)u;
    return *this;
}

File& File::operator>>(char& c)
{
    uint8 u;
    *this >> u;
    c = (char)u;
    return *this;
}

// In text mode the signed result is reinterpreted, so "-1" gives 0xFFFFFFFF. The 16-bit operators
// keep the low half: "70000" becomes 4464.
uint32 File::ReadInteger(uint32 iBytes)
{
    if (!bBinary)
    {
        int32 iValue;
        ReadTextInteger(iValue);
        return (uint32)iValue;
    }
    uint8 a[4] = {0, 0, 0, 0};
    ReadRaw(a, iBytes);
    return iBytes == 2 ? GetLE16(a) : GetLE32(a);
}

File& File::operator>>(uint16& i)
{
    i = (uint16)ReadInteger(2);
    return *this;
}

File& File::operator>>(int16& i)
{
    uint16 u;
    *this >> u;
    i = (int16)u;
    return *this;
}

File& File::operator>>(uint32& i)
{
    i = ReadInteger(4);
    return *this;
}

File& File::operator>>(int32& i)
{
    uint32 u;
    *this >> u;
    i = (int32)u;
    return *this;
}

File& File::operator>>(float& f)
{
    if (bBinary)
        f = BitsFloat(ReadInteger(4));
    else
        ReadTextFloat(f);
    return *this;
}

File& File::operator>>(GFXColor& c)
{
    return *this >> c.iRGBA;
}

File& File::operator>>(FileUtils::FileTime& t)
{
    return *this >> t.iYear >> t.iMonth >> t.iDayOfWeek >> t.iDay >> t.iHour >> t.iMinute >> t.iSecond >>
           t.iMillisecond;
}

File& File::operator>>(Vector2& v)
{
    return *this >> v.x >> v.y;
}

File& File::operator>>(Vector3& v)
{
    return *this >> v.x >> v.y >> v.z;
}

File& File::operator>>(Quaternion& q)
{
    return *this >> q.x >> q.y >> q.z >> q.w;
}

File& File::operator>>(Wave& w)
{
    // Read through a local byte because the enum's own size need not be one byte.
    uint8 iType = 0;
    *this >> iType >> w.iReserved0 >> w.iReserved1 >> w.fBase >> w.fAmplitude >> w.fPhase >> w.fFrequency;
    w.iType = (Wave::Type)iType;
    return *this;
}

File& File::GetSecureString(String& s, uint32 iMaxLength)
{
    s.Empty();
    if (!bBinary)
    {
        // The maximum length is not applied to a token in text mode.
        ReadToken(s);
        return *this;
    }
    uint8 aLength[4];
    ReadRaw(aLength, 4);
    const uint32 iLength = GetLE32(aLength);
    // This test comes before the one against the remaining data, so an over-limit length leaves
    // the cursor right behind the length field even when the data is shorter.
    if (iLength == 0 || iLength > iMaxLength) return *this;
    const uint32 iSize = oData.GetSize();
    const uint32 iAvailable = iCursor < iSize ? iSize - iCursor : 0;
    if (iLength > iAvailable)
    {
        // A length from damaged data: nothing is taken and the reader ends.
        if (iCursor < iSize) iCursor = iSize;
        return *this;
    }
    s.AddData(iLength, reinterpret_cast<const char*>(oData.GetData() + iCursor));
    iCursor += iLength;
    return *this;
}

//------------------------------------------------------------------------------
// Writing values
//------------------------------------------------------------------------------
File& File::operator<<(uint8 i)
{
    // "%c" in text mode: the byte itself, as in binary mode.
    WriteRaw(&i, 1);
    return *this;
}

File& File::operator<<(int8 i)
{
    return *this << (uint8)i;
}

File& File::operator<<(char c)
{
    return *this << (uint8)c;
}

// Text mode writes the digits alone. Two numbers in a row would run together, so the caller has to
// put a separator between them.
File& File::operator<<(uint16 i)
{
    if (bBinary)
    {
        uint8 a[2];
        PutLE16(a, i);
        WriteRaw(a, 2);
    }
    else
        WriteText("%d", (int)i);
    return *this;
}

File& File::operator<<(int16 i)
{
    if (bBinary) return *this << (uint16)i;
    WriteText("%d", (int)i);
    return *this;
}

File& File::operator<<(uint32 i)
{
    if (bBinary)
    {
        uint8 a[4];
        PutLE32(a, i);
        WriteRaw(a, 4);
    }
    else
        WriteText("%d", (int)(int32)i);
    return *this;
}

File& File::operator<<(int32 i)
{
    return *this << (uint32)i;
}

File& File::operator<<(float f)
{
    if (bBinary) return *this << FloatBits(f);
    // Text keeps three decimals, so 1.23456 comes back as 1.235; only binary mode preserves a
    // float exactly.
    WriteText("%.3f", (double)f);
    return *this;
}

File& File::WriteFloats(const float* pValues, uint32 iCount)
{
    for (uint32 i = 0; i < iCount; i++)
    {
        // The space goes between values and not after the last one, so whatever follows in text
        // mode needs a separator from the caller.
        if (i && !bBinary) WriteRaw(" ", 1);
        *this << pValues[i];
    }
    return *this;
}

File& File::operator<<(const Vector2& v)
{
    const float a[2] = {v.x, v.y};
    return WriteFloats(a, 2);
}

File& File::operator<<(const Vector3& v)
{
    const float a[3] = {v.x, v.y, v.z};
    return WriteFloats(a, 3);
}

File& File::operator<<(const Quaternion& q)
{
    const float a[4] = {q.x, q.y, q.z, q.w};
    return WriteFloats(a, 4);
}

File& File::operator<<(const Wave& w)
{
    return *this << (uint8)w.iType << w.iReserved0 << w.iReserved1 << w.fBase << w.fAmplitude << w.fPhase
                 << w.fFrequency;
}

// Binary "abc" is stored as 03 00 00 00 and then the three characters, with no terminator. Text
// has no length, so GetSecureString finds the end only by a separator, a byte 255 or the end of
// the data.
File& File::operator<<(const String& s)
{
    const uint32 n = s.GetCharCount();
    if (bBinary)
    {
        uint8 a[4];
        PutLE32(a, n);
        WriteRaw(a, 4);
    }
    WriteRaw(s.GetBuffer(), n);
    return *this;
}

File& File::operator<<(const GFXColor& c)
{
    return *this << c.iRGBA;
}

File& File::operator<<(const FileUtils::FileTime& t)
{
    // The order has to match operator>>, with the day of the week before the day. In binary mode
    // the eight fields take 16 bytes.
    const uint16 aFields[8] = {t.iYear, t.iMonth,  t.iDayOfWeek, t.iDay,
                               t.iHour, t.iMinute, t.iSecond,    t.iMillisecond};
    for (uint32 i = 0; i < 8; i++)
    {
        if (i && !bBinary) WriteRaw(" ", 1);
        *this << aFields[i];
    }
    return *this;
}

//------------------------------------------------------------------------------
// Sections
//------------------------------------------------------------------------------
void File::BeginWriteSection()
{
    Section oSection = {iCursor, 0};
    aSections.Add(oSection);
    const uint8 aPlaceholder[4] = {0, 0, 0, 0};
    WriteRaw(aPlaceholder, 4);
}

void File::EndWriteSection()
{
    if (aSections.IsEmpty()) return;
    Section& oSection = aSections.GetLast();
    const uint64 iContentStart = (uint64)oSection.iStart + 4;
    // A section started at 10 has its content at 14; with the cursor at 34 the size is 20. An
    // inner section counts in full towards the outer one, size field included. Move the cursor
    // back before this call and the size shrinks with it.
    oSection.iSize = iCursor > iContentStart ? (uint32)(iCursor - iContentStart) : 0;
    uint8 aSize[4];
    PutLE32(aSize, oSection.iSize);
    // Patched in place without touching the cursor. The check covers a placeholder that could not
    // be written for lack of memory.
    if ((uint64)oSection.iStart + 4 <= oData.GetSize()) oData.WriteDataAt(4, aSize, oSection.iStart);
    const uint64 iEnd = iContentStart + oSection.iSize;
    iCursor = iEnd < oData.GetSize() ? (uint32)iEnd : oData.GetSize();
    aSections.RemoveLast();
}

void File::BeginReadSection()
{
    Section oSection = {iCursor, 0};
    uint8 aSize[4];
    ReadRaw(aSize, 4);
    const uint32 iSize = oData.GetSize();
    const uint32 iAvailable = iCursor < iSize ? iSize - iCursor : 0;
    // iAvailable is measured after the size field was read, so it counts content bytes only.
    const uint32 iStored = GetLE32(aSize);
    oSection.iSize = iStored < iAvailable ? iStored : iAvailable;
    aSections.Add(oSection);
}

uint32 File::GetCurrentSectionSize() const
{
    return aSections.IsEmpty() ? 0 : aSections.GetLast().iSize;
}

uint32 File::GetCurrentSectionBytesLeft() const
{
    uint64 iEnd = oData.GetSize();
    if (!aSections.IsEmpty())
    {
        const Section& oSection = aSections.GetLast();
        // A section at 10 with size 20 ends at 34, so a cursor at 30 leaves 4 bytes. A cursor at
        // or past the end gives 0.
        const uint64 iSectionEnd = (uint64)oSection.iStart + 4 + oSection.iSize;
        if (iSectionEnd < iEnd) iEnd = iSectionEnd;
    }
    return iCursor < iEnd ? (uint32)(iEnd - iCursor) : 0;
}

void File::EndReadSection()
{
    if (aSections.IsEmpty()) return;
    const Section& oSection = aSections.GetLast();
    const uint64 iEnd = (uint64)oSection.iStart + 4 + oSection.iSize;
    // Jumps to the section's end from its start and size, so a reader that took too little, or ran
    // past the end, still continues at the same place. This lets older readers skip fields they do
    // not know.
    iCursor = iEnd < oData.GetSize() ? (uint32)iEnd : oData.GetSize();
    aSections.RemoveLast();
}

} // namespace EngineCore
} // namespace Torvane
