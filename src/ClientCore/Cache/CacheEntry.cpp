//------------------------------------------------------------------------------
// One file of the download cache and the cache file formats.
//------------------------------------------------------------------------------
#include "ClientCore/Cache/CacheEntry.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include <cstdio>
#include <cstring>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::FileUtils;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::PakFile;
using EngineCore::ScopedLock;

namespace
{
// Exactly four bytes with no terminating zero, so the code passes the length 4 to memcmp and
// AddData and does not treat them as C strings.
const char kDownloadMagic[4] = {'Q', 'X', 'C', '2'};
const char kEngineMagic[4] = {'Q', 'E', 'C', '2'};

// The result can be null. The methods here test it before use and then queue, mount or preload
// nothing.
FileManager* GetFileManager()
{
    return Kernel::GetInstance()->GetFileManager();
}

// The first bytes of a file, at most iMax; false when it cannot be opened.
bool ReadFileStart(const String& sPath, uint8* pOut, uint32 iMax, uint32& iRead)
{
    // Zeroed before the first exit, so a caller that ignores the result still sees no bytes.
    iRead = 0;
    if (sPath.IsEmpty()) return false;
    FILE* pFile = fopen(sPath.GetBuffer(), "rb");
    if (!pFile) return false;
    // A file shorter than iMax is not an error. The count comes out smaller, and the callers
    // compare it with the size they need.
    iRead = (uint32)fread(pOut, 1, iMax, pFile);
    fclose(pFile);
    return true;
}

// Puts the value together byte by byte, so the host's byte order and the pointer's alignment do
// not matter. The bytes 2C 01 00 00 give 0x12C, which is 300. Each byte is widened before its
// shift, which keeps the top one out of a signed int's sign bit.
uint32 ReadLittle32(const uint8* p)
{
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}
} // namespace

// The header-dirty flag is set from the start, so QueueFirstBuffer refuses data until
// UpdateCacheHeader has dealt with the header.
CacheEntry::CacheEntry()
    : iFlags(kFlagHeaderDirty), iKind(kKindFile), iDay(0), iHeaderSize(0), pWriteEntry(nullptr),
      bWriteEntryQueued(false), iReceived(kNotStarted), iTotal(0), iSent(kNotStarted), iSendTotal(0),
      iRequestsInFlight(0)
{
}

CacheEntry::~CacheEntry()
{
    // Withdrawing comes before the free below, because the file manager holds pWriteEntry while it
    // is queued and would otherwise be left with a dangling pointer.
    if (pWriteEntry || HasFlag(kFlagWriting)) WithdrawWrites();
    if (pWriteEntry) Memory::Free(pWriteEntry);
    FreeBuffers();
}

void CacheEntry::WithdrawWrites()
{
    FileManager* pManager = GetFileManager();
    if (pManager && !sLocalPath.IsEmpty())
    {
        // Every queued write of the path goes, so that none brings the file
        // back afterwards; the current one is cancelled.
        for (uint32 i = 0; i <= FileManager::kQueueSlots && pManager->RemoveWriteFile(sLocalPath); i++)
        {
        }
    }
    // Both marks are dropped even without a manager or a path, so the entry no longer counts as
    // writing after this call.
    bWriteEntryQueued = false;
    ClearFlag(kFlagWriting);
}

//------------------------------------------------------------------------------
// Names and kinds
//------------------------------------------------------------------------------
bool CacheEntry::SetFriendlyName(const String& sName)
{
    sRequestName = sName;
    // The order of the tests decides names that fit more than one. "temp/a.zpk" becomes a pack and
    // goes to disk, although its prefix alone would have made it temporary.
    if (sName.EndsBy(String(".zpk")))
    {
        SetKind(kKindPack);
        return true;
    }
    uint32 iStart = 0, iEnd = 0;
    if (sName.FindFirstMatching("(%.s%d%d)$", iStart, iEnd))
    {
        SetKind(kKindAdditionalPack);
        return true;
    }
    if (sName.BeginsBy(String("temp/")))
    {
        SetKind(kKindTemporary);
        return true;
    }
    return false;
}

//------------------------------------------------------------------------------
// Status
//------------------------------------------------------------------------------
void CacheEntry::SetProgress(uint32 iReceivedBytes, uint32 iTotalBytes, bool bFinal)
{
    // These are two separate stores, so a reader on another thread can see the new count beside
    // the old total. RatioOf caps its result, so even a count above the total stays at 0.99.
    iReceived.store(iReceivedBytes);
    iTotal.store(iTotalBytes);
    SetFlag(kFlagFinal, bFinal);
}

void CacheEntry::SetSendProgress(uint32 iSentBytes, bool bComplete)
{
    iSent = iSentBytes;
    SetFlag(kFlagSent, bComplete);
}

// The cap keeps 1.0 for entries that are really finished: 500 of 1000 gives 0.5, while 995 of 1000
// and 1000 of 1000 both give 0.99. A total of 0, as before the size is known, reads as 0 and
// avoids the division.
float CacheEntry::RatioOf(uint32 iDone, uint32 iOf)
{
    if (iDone == kNotStarted) return -1.0f;
    if (iOf == 0) return 0.0f;
    const float f = (float)iDone / (float)iOf;
    return f >= 0.99f ? 0.99f : f;
}

float CacheEntry::GetProgressRatio(bool bLoad)
{
    if (HasFlag(kFlagCancelled)) return -1.0f;
    // WriteFile runs as part of the test and pushes waiting data on. While it still reports a
    // write, a complete entry falls through to the capped ratio, so 1.0 is not shown before the
    // data is on disk.
    if (HasFlag(kFlagComplete) && !WriteFile())
    {
        // Tested after WriteFile, because that call may just have found out that a write failed
        // and set this value.
        if (GetReceived() == kFailed) return -2.0f;
        if (!bLoad) return 1.0f;
        // LoadFile is asked again on each poll until it answers true, and 0.99 is reported
        // meanwhile. If mounting a pack fails, this call still gives 0.99 and the next one gives
        // -2.
        if (!HasFlag(kFlagLoaded) && LoadFile()) SetFlag(kFlagLoaded);
        return HasFlag(kFlagLoaded) ? 1.0f : 0.99f;
    }
    return RatioOf(GetReceived(), GetTotal());
}

// Changes nothing, unlike WriteFile, which is why PeekProgressRatio can use it. Temporary and
// streamed entries keep their data in memory, so their filled buffers do not count as waiting for
// the disk.
bool CacheEntry::HasPendingWrite()
{
    if (HasFlag(kFlagWriting)) return true;
    const uint16 iThisKind = GetKind();
    if (iThisKind == kKindTemporary || iThisKind == kKindStreamed) return false;
    return GetFirstBufferSize() != 0;
}

float CacheEntry::PeekProgressRatio()
{
    if (HasFlag(kFlagCancelled)) return -1.0f;
    if (HasFlag(kFlagComplete) && !HasPendingWrite()) return GetReceived() == kFailed ? -2.0f : 1.0f;
    return RatioOf(GetReceived(), GetTotal());
}

float CacheEntry::GetSendProgressRatio() const
{
    if (HasFlag(kFlagSent)) return 1.0f;
    if (iSent == kFailed) return -2.0f;
    return RatioOf(iSent, iSendTotal);
}

//------------------------------------------------------------------------------
// Handing data on
//------------------------------------------------------------------------------
bool CacheEntry::LoadFile()
{
    // The content is read back from the local path, so it has to be complete and fully written
    // first. While a write is pending the answer is false and the caller asks again later.
    if (!HasFlag(kFlagComplete) || WriteFile()) return false;
    FileManager* pManager = GetFileManager();
    const uint16 iThisKind = GetKind();
    if (iThisKind == kKindPack || iThisKind == kKindAdditionalPack)
    {
        PakFile* pPak = nullptr;
        if (!QEL_ALLOC(pPak, true, 0)) pPak = nullptr;
        String sGame;
        const bool bLoaded =
            pPak && pPak->LoadPakFile(sLocalPath, false, &sGame, String("gam"), GetHeaderSize(), nullptr);
        // An ordinary pack that carries a game is refused, while an additional pack may contain
        // one.
        if (bLoaded && (sGame.IsEmpty() || iThisKind == kKindAdditionalPack) && pManager)
        {
            const uint32 n = sRequestName.GetCharCount();
            pPak->SetUsePakSystem(true);
            // Both ".zpk" and a part ending such as ".s01" are four characters long, so
            // "world.zpk" is mounted as "world". Names of four characters or fewer give an empty
            // mount name.
            pPak->SetMountName(sRequestName.Left(n > 4 ? n - 4 : 0));
            // Once accepted, the pack stays with the file manager and is not freed here. The other
            // outcomes reach the free at the end of this branch.
            if (pManager->AddPakFile(pPak))
            {
                Log::MessageF(kLogCategory, "Packfile : %s loaded from cache", sRequestName.GetBuffer());
                return true;
            }
        }
        if (bLoaded && !sGame.IsEmpty() && iThisKind == kKindPack)
            Log::MessageF(kLogCategory, "Packfile failed : %s contains a Game.", sRequestName.GetBuffer());
        else
            Log::MessageF(kLogCategory, "Packfile : %s failed to load from cache", sRequestName.GetBuffer());
        // Makes GetProgressRatio answer -2 before it gets to LoadFile again, so a bad pack is not
        // opened anew on each poll.
        SetReceived(kFailed);
        if (pPak) Memory::Free(pPak);
        return false;
    }
    if (iThisKind == kKindTemporary || iThisKind == kKindStreamed || !pManager) return true;
    // The preload is requested until the manager accepts it, then the flag prevents a second
    // request. If it is refused, the flag stays clear and the file counts as available without a
    // preload.
    if (!HasFlag(kFlagPreloading)) SetFlag(kFlagPreloading, pManager->PreloadFile(sLocalPath));
    // An accepted preload runs on its own, so the answer is false until the manager no longer
    // lists the path as preloading.
    if (HasFlag(kFlagPreloading)) return !pManager->IsFilePreloading(sLocalPath);
    return true;
}

void CacheEntry::MarkWriteFailed()
{
    Log::ErrorF(kLogCategory, "Cache file '%s' of %s could not be written", sLocalPath.GetBuffer(),
                sRequestName.GetBuffer());
    SetReceived(kFailed);
    SetTotal(kFailed);
    // The complete flag is needed for the failure to show, since the ratio functions look for
    // kFailed only on complete entries.
    SetFlag(kFlagFinal | kFlagComplete);
}

void CacheEntry::RefreshWriting(FileManager* pManager)
{
    // The write entry can be filled again only after its write is done. A failure is taken over
    // into the entry's status once, and the mark is reset so that a later use does not report it
    // again.
    if (pWriteEntry && bWriteEntryQueued && pWriteEntry->bDone)
    {
        bWriteEntryQueued = false;
        if (pWriteEntry->bFailed)
        {
            pWriteEntry->bFailed = false;
            MarkWriteFailed();
        }
    }
    // The manager is asked by path and not through pWriteEntry, so this also covers the whole-file
    // writes of UpdateCacheHeader, which do not use that entry.
    if (HasFlag(kFlagWriting) && !(pManager && pManager->IsFileWriting(sLocalPath))) ClearFlag(kFlagWriting);
}

bool CacheEntry::QueueFirstBuffer(bool bKeepStorage)
{
    FileManager* pManager = GetFileManager();
    // Data never goes to the file before its header: it would land in front.
    if (!pManager || HasFlag(kFlagHeaderDirty) || sLocalPath.IsEmpty()) return false;
    if (!pWriteEntry)
    {
        if (!QEL_ALLOC(pWriteEntry, true, 0)) pWriteEntry = nullptr;
        if (!pWriteEntry) return false;
        pWriteEntry->bCallerOwned = true;
    }
    // There is one write entry, and its path and data belong to the running write while it is
    // queued. Refilling it now would change that write's contents.
    if (bWriteEntryQueued) return false;
    pWriteEntry->sPath = sLocalPath;
    pWriteEntry->oData.Empty(false);
    // CopyFirstBuffer also succeeds when there is nothing to copy, so WriteFile and
    // WriteFirstBufferIfIdle check the size before they call this method.
    if (!CopyFirstBuffer(pWriteEntry->oData)) return false;
    pWriteEntry->iAppendPosition = GetReceived();
    if (!pManager->WriteFile(pWriteEntry)) return false;
    bWriteEntryQueued = true;
    // The network may change the first buffer from here on: the write has
    // its own copy.
    EmptyFirstBuffer(!bKeepStorage);
    SetFlag(kFlagWriting);
    return true;
}

bool CacheEntry::WriteFirstBufferIfIdle(bool bKeepStorage)
{
    // Refreshed first, so a write that finished since the last call does not hold back the next
    // one.
    RefreshWriting(GetFileManager());
    if (HasFlag(kFlagWriting) || GetFirstBufferSize() == 0) return false;
    return QueueFirstBuffer(bKeepStorage);
}

bool CacheEntry::WriteFile()
{
    FileManager* pManager = GetFileManager();
    RefreshWriting(pManager);
    const uint16 iThisKind = GetKind();
    if (iThisKind == kKindTemporary || iThisKind == kKindStreamed) return HasFlag(kFlagWriting);
    {
        // The lock covers only this block. GetFirstBufferSize and the queueing steps below take
        // the same mutex themselves.
        ScopedLock oLock(oMutex);
        if (aBuffers.IsEmpty()) return HasFlag(kFlagWriting);
        // Buffers emptied by earlier writes would hide the data behind them, because only the
        // first buffer is looked at and written.
        RemoveEmptyFrontBuffersLocked();
    }
    if (!HasFlag(kFlagWriting) && GetFirstBufferSize() != 0)
    {
        // A header the file manager refused earlier goes first, with the
        // day it was made for.
        if (HasFlag(kFlagHeaderDirty) && !HasFlag(kFlagLocal))
        {
            // UpdateCacheHeader has put the first buffer's bytes behind the new header in the same
            // write. They must be dropped here, or a later write would append them a second time.
            if (UpdateCacheHeader(iDay, true)) EmptyFirstBuffer(false);
        }
        else
            QueueFirstBuffer(false);
        // True even when the queueing was refused: the data is still in the buffer, so the caller
        // has to keep polling.
        return true;
    }
    return HasFlag(kFlagWriting);
}

//------------------------------------------------------------------------------
// Cache file headers
//------------------------------------------------------------------------------
bool CacheEntry::FindReplyField(const char* pHeader, const char* pName, String& sValue)
{
    if (!pHeader || !pName || !pName[0]) return false;
    const size_t iNameLength = strlen(pName);
    for (const char* p = strstr(pHeader, pName); p; p = strstr(p + 1, pName))
    {
        // A hit without a colon right behind the name is not the field, so the search goes on one
        // character further.
        if (p[iNameLength] != ':') continue;
        const char* pValue = p + iNameLength + 1;
        const char* pEnd = strstr(pValue, "\r\n");
        if (!pEnd) pEnd = strchr(pValue, '\n');
        if (!pEnd) pEnd = pValue + strlen(pValue);
        sValue.Empty();
        // The blank after the colon stays in the value, so "Etag: x" yields " x". Comparisons work
        // because the stored values were cut out the same way, and ParseContentLength skips blanks
        // itself.
        sValue.AddData((uint32)(pEnd - pValue), pValue);
        return true;
    }
    return false;
}

// Reading stops at the first character that is not a digit, so " 1234" gives 1234 and a text
// without digits gives 0.
uint64 CacheEntry::ParseContentLength(const char* pText, uint32 iLength)
{
    uint32 i = 0;
    while (i < iLength && (pText[i] == ' ' || pText[i] == '\t')) i++;
    uint64 iValue = 0;
    for (; i < iLength && pText[i] >= '0' && pText[i] <= '9'; i++)
    {
        iValue = iValue * 10 + (uint64)(pText[i] - '0');
        // Checked after each digit, so the value is at most 32 bits wide before the next
        // multiplication and the 64-bit arithmetic cannot wrap. "4294967296" is the smallest
        // number that ends here.
        if (iValue > 0xFFFFFFFFull) return ~0ull;
    }
    return iValue;
}

bool CacheEntry::CheckCacheHeader(const char* pReplyHeader)
{
    if (HasFlag(kFlagLocal) || GetKind() == kKindTemporary) return true;
    SetFlag(kFlagHeaderCompared);
    // A null reply is treated as an empty one. It has no Content-Length, so the result is false.
    const char* pHeader = pReplyHeader ? pReplyHeader : "";
    bool bResult = true;
    String sValue;

    if (FindReplyField(pHeader, "Last-Modified", sValue))
    {
        bResult = sValue == sLastModified;
        if (!bResult)
            Log::MessageF(Log::kCategoryNone, "CheckCacheHeader failed due to LastModified field : %s - %s",
                          sLastModified.GetBuffer(), sValue.GetBuffer());
        // Stored on a mismatch too, so that the header built for the new download carries the
        // server's current value. The ETag and the length below follow the same rule.
        sLastModified = sValue;
    }

    if (FindReplyField(pHeader, "Etag", sValue))
    {
        // A stored ETag that is empty does not count as a difference, so a server that starts
        // sending one does not invalidate the file. Last-Modified is stricter: an empty stored
        // value fails against one that is not.
        if (bResult && !sETag.IsEmpty())
        {
            bResult = sValue == sETag;
            if (!bResult)
                Log::MessageF(Log::kCategoryNone, "CheckCacheHeader failed due to ETag field : %s - %s",
                              sETag.GetBuffer(), sValue.GetBuffer());
        }
        sETag = sValue;
    }

    // The Content-Length of a partial reply covers only the range sent, so it can be compared
    // neither with the stored length nor with the file and is not stored.
    if (!strstr(pHeader, "Partial Content"))
    {
        if (!FindReplyField(pHeader, "Content-Length", sValue))
            bResult = false;
        else
        {
            bResult = bResult && sValue == sContentLength;
            sContentLength = sValue;
            if (bResult)
            {
                uint32 iFileSize = 0;
                if (!FileUtils::GetFileSize(sLocalPath, iFileSize))
                    bResult = false;
                else
                {
                    // The data on disk is the file without its cache header. With a length of 1000
                    // and a header of 62 bytes, a file of 1062 bytes matches, while one cut off at
                    // 1050 leaves 988 and fails.
                    const uint64 iExpected =
                        ParseContentLength(sContentLength.GetBuffer(), sContentLength.GetCharCount());
                    const uint32 iHeader = GetHeaderSize();
                    const uint64 iActual = iFileSize >= iHeader ? iFileSize - iHeader : ~0ull;
                    if (iExpected != iActual)
                    {
                        Log::MessageF(Log::kCategoryNone,
                                      "CheckCacheHeader failed due to ContentLength field : %i - %i",
                                      (int)iExpected, (int)(iFileSize - iHeader));
                        bResult = false;
                    }
                }
            }
        }
    }
    // Without a single stored validator nothing vouches for the file, so passing the comparisons
    // above is not enough.
    return bResult && (!sLastModified.IsEmpty() || !sETag.IsEmpty() || !sContentLength.IsEmpty());
}

void CacheEntry::BuildHTTPHeader(uint32 iDayOfYear, Buffer& oHeader) const
{
    const String* aStrings[4] = {&sRequestName, &sLastModified, &sETag, &sContentLength};
    uint32 iSize = kMinimumHeaderSize;
    // Must use the same modulo as the length bytes below, or the size field would not point at the
    // line feed that ParseHTTPHeader checks. Strings of 20, 30, 10 and 5 characters give 15 + 65 =
    // 80. The largest sum is 15 + 4 * 255 = 1035, which fits the two size bytes.
    for (const String* p : aStrings) iSize += p->GetCharCount() % 256;
    oHeader.Empty(false);
    oHeader.Reserve(iSize);
    oHeader.AddData(4, kDownloadMagic);
    // Split by shifts into little-endian order on any host, the form that ParseHTTPHeader reads
    // back.
    const uint8 aNumbers[6] = {
        (uint8)iDayOfYear, (uint8)(iDayOfYear >> 8), (uint8)(iDayOfYear >> 16), (uint8)(iDayOfYear >> 24),
        (uint8)iSize,      (uint8)(iSize >> 8)};
    oHeader.AddData(6, aNumbers);
    for (const String* p : aStrings)
    {
        // The length byte keeps the low eight bits, and exactly that many
        // bytes follow it.
        const uint8 iLength = (uint8)(p->GetCharCount() % 256);
        oHeader.AddData(1, &iLength);
        if (iLength) oHeader.AddData(iLength, p->GetBuffer());
    }
    const uint8 iLineFeed = 0x0A;
    oHeader.AddData(1, &iLineFeed);
}

bool CacheEntry::UpdateCacheHeader(uint32 iDayOfYear, bool bWrite)
{
    if (HasFlag(kFlagLocal) || GetKind() == kKindTemporary) return true;
    ClearFlag(kFlagHeaderDirty);
    Buffer oContent;
    BuildHTTPHeader(iDayOfYear, oContent);
    // Kept before the new size replaces it, because the data on disk starts behind the old header.
    // With an old header of 60 bytes, a new one of 80 and a file of 1060, the 1000 data bytes are
    // read from offset 60 and the new file has 1080.
    const uint32 iPreviousHeaderSize = GetHeaderSize();
    SetHeaderSize((uint16)oContent.GetSize());
    iDay = iDayOfYear;
    FileManager* pManager = GetFileManager();
    // Without bWrite the call ends here: size and day are set for the entry, but nothing is
    // queued.
    if (!bWrite || !pManager) return false;

    bool bFilled;
    // With data in the first buffer, the new file is the header plus that buffer, and bytes
    // already on disk are not carried over. The buffer itself stays filled, so the caller empties
    // it after success, as WriteFile does.
    if (GetFirstBufferSize())
        bFilled = CopyFirstBuffer(oContent);
    else
    {
        // The data already on disk, behind the header it had.
        Buffer oOld;
        uint32 iFileSize = 0;
        bFilled = true;
        // A missing file, or one with nothing behind its header, is no failure: the header is then
        // written alone.
        if (FileUtils::GetFileSize(sLocalPath, iFileSize) && iFileSize > iPreviousHeaderSize)
            bFilled = oOld.LoadFromFile(sLocalPath.GetBuffer(), iPreviousHeaderSize, 0) &&
                      oContent.AddData(oOld.GetSize(), oOld.GetData());
    }
    // A copy the file manager owns, written as a whole through a temporary
    // file; queued after any write of the path that is already waiting.
    if (!bFilled || !pManager->WriteFile(sLocalPath, oContent))
    {
        // Marks the header as due again, so that WriteFile retries it with the stored day and
        // QueueFirstBuffer holds data back until then.
        SetFlag(kFlagHeaderDirty);
        return false;
    }
    SetFlag(kFlagWriting);
    return true;
}

bool CacheEntry::ParseHTTPHeader(const uint8* pBytes, uint32 iCount, HTTPHeader& o)
{
    // The minimum count guarantees that the fixed fields in bytes 0 to 9 can be read before the
    // size is known.
    if (!pBytes || iCount < kMinimumHeaderSize || memcmp(pBytes, kDownloadMagic, 4) != 0) return false;
    o.iSize = (uint32)pBytes[8] | ((uint32)pBytes[9] << 8);
    o.iDay = (int32)ReadLittle32(pBytes + 4);
    // These limits come before the line feed test, which uses the size as an index.
    if (o.iSize < kMinimumHeaderSize || o.iSize > kMaximumHeaderSize || o.iSize > iCount) return false;
    if (pBytes[o.iSize - 1] != 0x0A) return false;
    // Each length byte and its string lie in front of the final line feed.
    const uint32 iStringsEnd = o.iSize - 1;
    uint32 iAt = 10;
    for (uint32 i = 0; i < 4; i++)
    {
        if (iAt >= iStringsEnd) return false;
        const uint32 iLength = pBytes[iAt];
        // Written as a subtraction so that it cannot wrap, since the test above has made sure that
        // iAt is below iStringsEnd. With iStringsEnd 20 and iAt 10, a length of 9 fills bytes 11
        // to 19 and 10 is refused. Four empty strings move iAt from 10 to 14, the line feed's
        // place in a 15-byte header.
        if (iLength > iStringsEnd - iAt - 1) return false;
        o.aOffsets[i] = iAt + 1;
        o.aLengths[i] = iLength;
        iAt += 1 + iLength;
    }
    return true;
}

bool CacheEntry::LoadCacheHTTPHeader(const String& sPath)
{
    if (HasFlag(kFlagLocal) || GetKind() == kKindTemporary) return true;
    Log::MessageF(Log::kCategoryNone, "Load cache header from file : %s", sPath.GetBuffer());
    uint8 aBytes[kHeaderReadSize];
    uint32 iRead = 0;
    HTTPHeader o;
    if (!ReadFileStart(sPath, aBytes, kHeaderReadSize, iRead) || !ParseHTTPHeader(aBytes, iRead, o))
        return false;
    // The request name in the file, string 0, is neither stored nor compared. The entry keeps the
    // name it was given.
    sLastModified.Empty();
    sLastModified.AddData(o.aLengths[1], reinterpret_cast<const char*>(aBytes + o.aOffsets[1]));
    sETag.Empty();
    sETag.AddData(o.aLengths[2], reinterpret_cast<const char*>(aBytes + o.aOffsets[2]));
    // An empty length in the header means the file size cannot be checked. The file is then
    // accepted, and the entry's own content length stays as it was.
    if (o.aLengths[3])
    {
        uint32 iFileSize = 0;
        if (!FileUtils::GetFileSize(sPath, iFileSize) || iFileSize < o.iSize) return false;
        const char* pLength = reinterpret_cast<const char*>(aBytes + o.aOffsets[3]);
        // The data behind the header must have exactly the recorded length, so a file from an
        // interrupted download is refused.
        if (ParseContentLength(pLength, o.aLengths[3]) != (uint64)(iFileSize - o.iSize)) return false;
        sContentLength.Empty();
        sContentLength.AddData(o.aLengths[3], pLength);
    }
    // Size and day are taken over only after the checks have passed, so a refused file leaves both
    // unchanged.
    SetHeaderSize((uint16)o.iSize);
    iDay = (uint32)o.iDay;
    return true;
}

bool CacheEntry::LoadCacheEngineHeader(const String& sPath)
{
    uint8 aBytes[kHeaderReadSize];
    uint32 iRead = 0;
    const bool bRead = ReadFileStart(sPath, aBytes, kHeaderReadSize, iRead);
    // Set whether or not the magic matches. The result alone tells if the file is an engine-made
    // one.
    SetHeaderSize(kEngineHeaderSize);
    return bRead && iRead >= kEngineHeaderSize && memcmp(aBytes, kEngineMagic, 4) == 0;
}

void CacheEntry::SetValidators(const String& sLastModifiedValue, const String& sETagValue,
                               const String& sContentLengthValue)
{
    sLastModified = sLastModifiedValue;
    sETag = sETagValue;
    sContentLength = sContentLengthValue;
}

//------------------------------------------------------------------------------
// Buffers
//------------------------------------------------------------------------------
Buffer* CacheEntry::NewBuffer(uint32 iReserve)
{
    Buffer* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    // When the storage cannot be had, the new buffer is freed again, so the caller gets either a
    // usable buffer or null.
    if (iReserve && !p->Reserve(iReserve))
    {
        Memory::Free(p);
        return nullptr;
    }
    return p;
}

void CacheEntry::FreeBuffer(Buffer* pBuffer)
{
    if (pBuffer) Memory::Free(pBuffer);
}

// The caller must hold oMutex. Null slots are removed along with empty buffers, and the loop stops
// at the first buffer that holds data.
void CacheEntry::RemoveEmptyFrontBuffersLocked()
{
    while (!aBuffers.IsEmpty() && (!aBuffers[0] || aBuffers[0]->GetSize() == 0))
    {
        FreeBuffer(aBuffers[0]);
        aBuffers.RemoveAt(0);
    }
}

uint32 CacheEntry::GetBufferCount()
{
    ScopedLock oLock(oMutex);
    return aBuffers.GetCount();
}

uint32 CacheEntry::GetBufferedSize()
{
    ScopedLock oLock(oMutex);
    uint32 n = 0;
    for (uint32 i = 0; i < aBuffers.GetCount(); i++) n += aBuffers[i] ? aBuffers[i]->GetSize() : 0;
    return n;
}

uint32 CacheEntry::GetFirstBufferSize()
{
    ScopedLock oLock(oMutex);
    return !aBuffers.IsEmpty() && aBuffers[0] ? aBuffers[0]->GetSize() : 0;
}

bool CacheEntry::AppendReceivedData(const uint8* pData, uint32 iLength, uint32 iBlockSize)
{
    ScopedLock oLock(oMutex);
    Buffer* pFilled = aBuffers.IsEmpty() ? nullptr : aBuffers.GetLast();
    // Added in 64 bits so that a large length cannot wrap and seem to fit. With a block size of
    // 100 and 60 bytes held, 40 more go into this buffer and 41 open a new one.
    if (pFilled && (uint64)pFilled->GetSize() + iLength <= iBlockSize)
    {
        if (!pFilled->AddData(iLength, pData)) return false;
    }
    else
    {
        // A chunk larger than the block size is not split. It gets a buffer reserved to its own
        // length.
        pFilled = NewBuffer(iLength > iBlockSize ? iLength : iBlockSize);
        if (!pFilled) return false;
        if (!pFilled->AddData(iLength, pData) || aBuffers.Add(pFilled) < 0)
        {
            FreeBuffer(pFilled);
            return false;
        }
    }
    // A first buffer that was written out and emptied would keep the newer data behind it from
    // being seen as the first. The comparison with pFilled spares the buffer that has just taken
    // the chunk.
    if (aBuffers.GetCount() > 1 && aBuffers[0] != pFilled && (!aBuffers[0] || aBuffers[0]->GetSize() == 0))
    {
        FreeBuffer(aBuffers[0]);
        aBuffers.RemoveAt(0);
    }
    return true;
}

void CacheEntry::EmptyFirstBuffer(bool bFreeStorage)
{
    ScopedLock oLock(oMutex);
    if (!aBuffers.IsEmpty() && aBuffers[0]) aBuffers[0]->Empty(bFreeStorage);
}

void CacheEntry::ResetBuffersForRequest()
{
    ScopedLock oLock(oMutex);
    while (aBuffers.GetCount() > 1)
    {
        FreeBuffer(aBuffers.GetLast());
        aBuffers.RemoveLast();
    }
    if (!aBuffers.IsEmpty() && aBuffers[0]) aBuffers[0]->Empty(false);
}

void CacheEntry::FreeBuffers()
{
    ScopedLock oLock(oMutex);
    for (uint32 i = 0; i < aBuffers.GetCount(); i++) FreeBuffer(aBuffers[i]);
    aBuffers.RemoveAll();
}

bool CacheEntry::SetLastBufferData(const char* pPrefix, const uint8* pData, uint32 iLength)
{
    ScopedLock oLock(oMutex);
    if (aBuffers.IsEmpty() || !aBuffers.GetLast())
    {
        Buffer* p = NewBuffer(0);
        if (!p) return false;
        if (aBuffers.Add(p) < 0)
        {
            FreeBuffer(p);
            return false;
        }
    }
    Buffer& oLast = *aBuffers.GetLast();
    const uint32 iPrefix = pPrefix ? (uint32)strlen(pPrefix) : 0;
    oLast.Empty(false);
    // The sum is checked in 64 bits before it is passed on as a 32-bit size. The old bytes are
    // already gone here, so a failure does not bring them back.
    if ((uint64)iPrefix + iLength > 0xFFFFFFFFull || !oLast.Reserve(iPrefix + iLength)) return false;
    if (iPrefix && !oLast.AddData(iPrefix, pPrefix)) return false;
    // pData is not touched for a length of 0, so an empty file or body can come without a pointer.
    return iLength == 0 || oLast.AddData(iLength, pData);
}

bool CacheEntry::LoadLastBufferFromFile(const String& sPath)
{
    Buffer oFile;
    uint32 iSize = 0;
    if (!FileUtils::GetFileSize(sPath, iSize)) return false;
    // An empty file skips the load and still succeeds, leaving the last buffer empty. If loading
    // fails, the last buffer keeps its old bytes, since it is replaced only afterwards.
    if (iSize && !oFile.LoadFromFile(sPath.GetBuffer(), 0, 0)) return false;
    return SetLastBufferData(nullptr, oFile.GetData(), oFile.GetSize());
}

// Appends to the output and does not clear it. UpdateCacheHeader relies on this, having put the
// header there first, while QueueFirstBuffer empties its target beforehand. Having nothing to copy
// counts as success.
bool CacheEntry::CopyFirstBuffer(Buffer& oOut)
{
    ScopedLock oLock(oMutex);
    if (aBuffers.IsEmpty() || !aBuffers[0] || aBuffers[0]->GetSize() == 0) return true;
    return oOut.AddData(aBuffers[0]->GetSize(), aBuffers[0]->GetData());
}

bool CacheEntry::CopyAllBuffers(Buffer& oOut)
{
    ScopedLock oLock(oMutex);
    for (uint32 i = 0; i < aBuffers.GetCount(); i++)
    {
        const Buffer* p = aBuffers[i];
        // If the output cannot grow, it keeps the bytes of the buffers before this one.
        if (p && p->GetSize() && !oOut.AddData(p->GetSize(), p->GetData())) return false;
    }
    return true;
}

uint32 CacheEntry::MoveStreamData(Buffer& oOut, uint32 iRoom)
{
    ScopedLock oLock(oMutex);
    if (aBuffers.IsEmpty() || !aBuffers[0] || aBuffers[0]->GetSize() == 0) return 0;
    uint32 iMoved = 0;
    // Takes from at most two buffers per call. With room for 100, a first buffer of 70 and a
    // second of 50, it moves 70 and then 30, leaving 20 in the second.
    for (uint32 i = 0; i < 2 && i < aBuffers.GetCount() && iMoved < iRoom; i++)
    {
        Buffer* p = aBuffers[i];
        if (!p || p->GetSize() == 0) continue;
        const uint32 n = p->GetSize() < iRoom - iMoved ? p->GetSize() : iRoom - iMoved;
        // The bytes leave the buffer only after the output has taken them, so a failed append
        // loses nothing and the returned count stays right.
        if (!oOut.AddData(n, p->GetData())) break;
        p->RemoveLeft(n);
        iMoved += n;
    }
    if (aBuffers[0]->GetSize() == 0)
    {
        // While the download runs, the drained buffer keeps its storage so that AppendReceivedData
        // can fill it again. Once complete it is freed, which moves the next buffer to the front.
        if (HasFlag(kFlagComplete) && aBuffers.GetCount() > 1)
        {
            FreeBuffer(aBuffers[0]);
            aBuffers.RemoveAt(0);
        }
        else
            aBuffers[0]->Empty(false);
    }
    return iMoved;
}

} // namespace ClientCore
} // namespace Torvane
