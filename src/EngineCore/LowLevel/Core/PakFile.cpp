//------------------------------------------------------------------------------
// Pack archive: mounting, entry lookup and entry reads.
//
// File layout (little-endian):
//   header   version(1) name length = 8 (4) name(8) check(4) count(4) table end(4)
//   table    per entry: path length n(4) path(n) offset(4) stored(4) size(4)
//            crc(4) flags(2); scrambled with the check value from phase 0
//   data     from the table end; each entry's stored bytes at table end + offset
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
uint32 ReadU32(const uint8* p)
{
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

uint16 ReadU16(const uint8* p)
{
    return (uint16)(p[0] | (p[1] << 8));
}

uint32 Minimum(uint32 a, uint32 b)
{
    return a < b ? a : b;
}

// "\" becomes "/" and one trailing "/" goes; the new length.
uint32 ConvertInPlace(char* pText, uint32 iLength)
{
    for (uint32 i = 0; i < iLength; i++)
    {
        if (pText[i] == '\\') pText[i] = '/';
    }
    if (iLength && pText[iLength - 1] == '/') pText[--iLength] = 0;
    return iLength;
}

// Two paths can share a CRC-32: a key only finds the entry when its path is
// the one asked for.
bool HasPath(const PakFile::PakFileEntry& oEntry, const char* pPath, uint32 iLength)
{
    return oEntry.sPath.GetCharCount() == iLength && memcmp(oEntry.sPath.GetBuffer(), pPath, iLength) == 0;
}

// Where the first entry with a CRC lies, and whether another offset has come
// with the same CRC since: decides the unique-CRC flag without comparing
// every pair of entries.
struct CrcPlacement
{
    uint32 iFirstOffset;
    bool bSeveralOffsets;
};
} // namespace

PakFile::PakFile()
    : pFile(nullptr), iVersion(5), iCheckValue(0), iBaseOffset(0), iDataStart(0), iFileSize(0),
      bUsePakSystem(false), pEntries(nullptr), iBuildEntryCount(0), iBuildWrittenSize(0)
{
    // Without its table a pack mounts and finds nothing.
    QEL_ALLOC(pEntries, true, 0);
}

void PakFile::Destroy()
{
    Close();
    Memory::Free(pEntries);
}

//------------------------------------------------------------------------------
// Scrambling
//------------------------------------------------------------------------------
void PakFile::ApplyKey(uint8* pBytes, uint32 iCount, uint32 iKey, uint32 iPhase)
{
    if (!pBytes || iCount == 0) return;
    // The key repeats every 4 bytes, so 8 bytes of it in stream order serve
    // every aligned step of 8.
    uint8 aPattern[8];
    for (uint32 i = 0; i < 8; i++) aPattern[i] = (uint8)(iKey >> (8 * ((iPhase + i) & 3)));
    uint64 iPattern;
    memcpy(&iPattern, aPattern, 8);
    uint32 i = 0;
    for (; i + 8 <= iCount; i += 8)
    {
        uint64 iWord;
        memcpy(&iWord, pBytes + i, 8);
        iWord ^= iPattern;
        memcpy(pBytes + i, &iWord, 8);
    }
    for (; i < iCount; i++) pBytes[i] ^= aPattern[i & 7];
}

//------------------------------------------------------------------------------
// Mounting
//------------------------------------------------------------------------------
bool PakFile::ReadHeaderAndTable(FILE* pFile, const char* pPath, bool bKeyed, uint32 iBaseOffset,
                                 Header& oHeader, Buffer& oTable)
{
    oHeader.iFileSize = _FSIZE(pFile);
    if ((uint64)iBaseOffset + iHeaderSize > oHeader.iFileSize)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : file too small for a pack header", pPath);
        return false;
    }
    uint8 aHeader[iHeaderSize];
    if (_FREAD(aHeader, 1, iHeaderSize, pFile, iBaseOffset) != iHeaderSize)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : cannot read the header", pPath);
        return false;
    }
    oHeader.iVersion = aHeader[0];
    const uint32 iNameLength = ReadU32(aHeader + 1);
    if (iNameLength != kNameFieldLength)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : bad header (name field of %u bytes)", pPath,
                    iNameLength);
        return false;
    }
    oHeader.iCheckValue = ReadU32(aHeader + 13);
    oHeader.iEntryCount = ReadU32(aHeader + 17);
    oHeader.iTableEnd = ReadU32(aHeader + 21);
    // A table end inside the header would make the table length negative.
    if (oHeader.iTableEnd < iHeaderSize || (uint64)iBaseOffset + oHeader.iTableEnd > oHeader.iFileSize)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : entry table ends at %u, outside the file", pPath,
                    oHeader.iTableEnd);
        return false;
    }

    const uint32 iTableLength = oHeader.iTableEnd - iHeaderSize;
    oTable.Empty(false);
    if (!oTable.Reserve(iTableLength)) return false;
    oTable.SetDataSize(iTableLength);
    if (iTableLength &&
        _FREAD(oTable.GetData(), 1, iTableLength, pFile, iBaseOffset + iHeaderSize) != iTableLength)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : cannot read the entry table", pPath);
        return false;
    }
    ApplyKey(oTable.GetData(), iTableLength, oHeader.iCheckValue, 0);

    if (oHeader.iVersion >= 2)
    {
        uint32 iCheck = Crc32::Compute(iTableLength, oTable.GetData());
        if (bKeyed) iCheck += kKeyedPackConstant;
        if (iCheck != oHeader.iCheckValue)
        {
            Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : entry table check failed", pPath);
            return false;
        }
    }
    return true;
}

bool PakFile::ReadRecord(const Buffer& oTable, uint32& iCursor, uint64 iDataStart, uint32 iFileSize,
                         PakFileEntry& oEntry, const char* pPackPath)
{
    const uint8* pTable = oTable.GetData();
    const uint64 iTableLength = oTable.GetSize();
    if ((uint64)iCursor + 4 > iTableLength)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : entry table truncated", pPackPath);
        return false;
    }
    const uint32 n = ReadU32(pTable + iCursor);
    if ((uint64)iCursor + n + 22 > iTableLength)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : entry table truncated", pPackPath);
        return false;
    }
    const uint8* pRecord = pTable + iCursor + 4;
    oEntry.sPath.Empty();
    oEntry.sPath.AddData(n, reinterpret_cast<const char*>(pRecord));
    oEntry.iOffset = ReadU32(pRecord + n);
    oEntry.iStoredSize = ReadU32(pRecord + n + 4);
    oEntry.iSize = ReadU32(pRecord + n + 8);
    oEntry.iCRC = ReadU32(pRecord + n + 12);
    oEntry.iFlags = ReadU16(pRecord + n + 16);
    oEntry.iSourceCRC = 0;
    // A stored entry is its bytes as they are: a size that differs would hand
    // out more or fewer bytes than the entry holds.
    if ((oEntry.iFlags & kFlagStored) && oEntry.iStoredSize != oEntry.iSize)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : stored entry '%s' has %u bytes but a size of %u",
                    pPackPath, oEntry.sPath.GetBuffer(), oEntry.iStoredSize, oEntry.iSize);
        return false;
    }
    // Offsets count from the data start, not from the pack's first byte.
    if (iDataStart + oEntry.iOffset + oEntry.iStoredSize > iFileSize)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : entry '%s' lies past the end of the file", pPackPath,
                    oEntry.sPath.GetBuffer());
        return false;
    }
    iCursor += n + 22;
    return true;
}

bool PakFile::LoadPakFile(const String& sPathIn, bool bKeyed, String* pGameName, String sGameExtension,
                          uint32 iBase, String* pPluginFolder)
{
    if (sPathIn.IsEmpty() || !pEntries) return false;
    if (pFile) Close();
    sPath = sPathIn;
    pFile = fopen(sPath.GetBuffer(), "rb");
    if (!pFile)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : cannot open the file", sPath.GetBuffer());
        return false;
    }
    iBaseOffset = iBase;

    Header oHeader = {};
    Buffer oTable;
    if (!ReadHeaderAndTable(pFile, sPath.GetBuffer(), bKeyed, iBase, oHeader, oTable))
    {
        iFileSize = oHeader.iFileSize;
        return false;
    }
    iFileSize = oHeader.iFileSize;
    iVersion = oHeader.iVersion;
    iCheckValue = oHeader.iCheckValue;
    iDataStart = iBase + oHeader.iTableEnd;

    const uint32 iPrefixLength = pGameName ? pGameName->GetCharCount() : 0;
    String sGamePrefix;
    if (pGameName) sGamePrefix = *pGameName;
    String sGameFile;
    bool bGameFound = false;
    Array<String> aManifests;
    IntegerHashTable<CrcPlacement> oPlacements;

    uint32 iCursor = 0;
    for (uint32 i = 0; i < oHeader.iEntryCount; i++)
    {
        PakFileEntry oEntry;
        if (!ReadRecord(oTable, iCursor, iDataStart, iFileSize, oEntry, sPath.GetBuffer())) return false;

        oEntry.iFlags |= kFlagUniqueCRC;
        CrcPlacement* pPlacement = oPlacements.Get(oEntry.iCRC);
        if (pPlacement && (pPlacement->bSeveralOffsets || pPlacement->iFirstOffset != oEntry.iOffset))
            oEntry.iFlags &= ~kFlagUniqueCRC;

        const String& sEntryPath = oEntry.sPath;
        const uint32 iKey = Crc32::Compute(sEntryPath.GetCharCount(), sEntryPath.GetBuffer());
        if (!pEntries->Add(iKey, oEntry)) continue;

        if (!pPlacement)
            oPlacements.Add(oEntry.iCRC, CrcPlacement{oEntry.iOffset, false});
        else if (pPlacement->iFirstOffset != oEntry.iOffset)
            pPlacement->bSeveralOffsets = true;

        if (sEntryPath.BeginsBy("Plugins") && sEntryPath.EndsBy("Manifest.xml")) aManifests.Add(sEntryPath);

        if (pGameName && !bGameFound && sEntryPath.EndsBy(sGameExtension))
        {
            const uint32 iLength = sEntryPath.GetCharCount();
            const uint32 iFrom = Minimum(iPrefixLength, iLength);
            const uint32 iCut = sGameExtension.GetCharCount() + 1;
            uint32 iTo = iLength >= iCut ? iLength - iCut : 0;
            if (iTo < iFrom) iTo = iFrom;
            pGameName->Empty();
            pGameName->AddData(iTo - iFrom, sEntryPath.GetBuffer() + iFrom);
            Log::MessageF(Log::kCategoryDebug, "Found entry for : %s", pGameName->GetBuffer());
            bGameFound = true;
        }
    }
    if (pGameName && !bGameFound) pGameName->Empty();

    if (pPluginFolder)
    {
        if (aManifests.GetCount())
        {
            if (bGameFound) sGameFile = sGamePrefix + *pGameName + "." + sGameExtension;
            ExtractPlugins(aManifests, *pPluginFolder, bKeyed, bGameFound ? &sGameFile : nullptr);
            *pPluginFolder += "Plugins/";
        }
        else
            pPluginFolder->Empty();
    }
    return true;
}

bool PakFile::IsValid(const String& sPath, bool bKeyed, uint32 iBaseOffset)
{
    if (sPath.IsEmpty()) return false;
    FILE* pFile = fopen(sPath.GetBuffer(), "rb");
    if (!pFile)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Pack '%s' : cannot open the file", sPath.GetBuffer());
        return false;
    }
    Header oHeader = {};
    Buffer oTable;
    bool bValid = ReadHeaderAndTable(pFile, sPath.GetBuffer(), bKeyed, iBaseOffset, oHeader, oTable);
    const uint64 iDataStart = (uint64)iBaseOffset + oHeader.iTableEnd;
    uint32 iCursor = 0;
    PakFileEntry oEntry;
    for (uint32 i = 0; bValid && i < oHeader.iEntryCount; i++)
        bValid = ReadRecord(oTable, iCursor, iDataStart, oHeader.iFileSize, oEntry, sPath.GetBuffer());
    fclose(pFile);
    return bValid;
}

void PakFile::Close()
{
    // First, so that no thread looks the pack up while it closes.
    FileManager* pManager = Kernel::GetInstance()->GetFileManager();
    if (pManager) pManager->RemovePakFile(this);
    if (pEntries) pEntries->RemoveAll();
    if (pFile)
    {
        {
            ScopedLock oLock(oReadMutex);
            fclose(pFile);
            pFile = nullptr;
        }
        Log::MessageF(Log::kCategoryNone, "Closed PAK '%s'", sPath.GetBuffer());
    }
}

//------------------------------------------------------------------------------
// Lookup
//------------------------------------------------------------------------------
void PakFile::ConvertToValidFileName(String& sName)
{
    const uint32 n = sName.GetCharCount();
    if (n == 0) return;
    Buffer oText;
    if (!oText.AddData(n + 1, sName.GetBuffer())) return;
    const uint32 iLength = ConvertInPlace(reinterpret_cast<char*>(oText.GetData()), n);
    if (iLength == n && memcmp(oText.GetData(), sName.GetBuffer(), n) == 0) return;
    sName.Empty();
    sName.AddData(iLength, reinterpret_cast<const char*>(oText.GetData()));
}

const PakFile::PakFileEntry* PakFile::FindEntry(const char* pPath, uint32 iLength) const
{
    if (!bUsePakSystem || !pPath || !pEntries) return nullptr;
    const String& sWorkPath = Kernel::GetInstance()->GetWorkPath();
    const uint32 iWorkLength = sWorkPath.GetCharCount();
    if (iWorkLength && iLength >= iWorkLength &&
        String::FindFirstIn(pPath, iLength + 1, sWorkPath.GetBuffer(), 0, String::kNoPosition, true, false) >=
            0)
    {
        pPath += iWorkLength;
        iLength -= iWorkLength;
    }
    const uint32 iKey = Crc32::Compute(iLength, pPath);
    const PakFileEntry* pEntry = pEntries->Get(iKey);
    if (pEntry && HasPath(*pEntry, pPath, iLength)) return pEntry;

    // The converted form is built on the stack: the file thread looks up
    // without allocating.
    char aConverted[kPathCapacity];
    if (iLength == 0 || iLength >= sizeof(aConverted)) return nullptr;
    memcpy(aConverted, pPath, iLength);
    aConverted[iLength] = 0;
    const uint32 iConvertedLength = ConvertInPlace(aConverted, iLength);
    const uint32 iConvertedKey = Crc32::Compute(iConvertedLength, aConverted);
    if (iConvertedKey == iKey) return nullptr;
    pEntry = pEntries->Get(iConvertedKey);
    return pEntry && HasPath(*pEntry, aConverted, iConvertedLength) ? pEntry : nullptr;
}

uint32 PakFile::GetEntryCount() const
{
    return pEntries ? pEntries->GetCount() : 0;
}

PakFile::PakFileEntry* PakFile::GetPakFileEntry(uint32 iKey)
{
    return pEntries ? pEntries->Get(iKey) : nullptr;
}

const PakFile::PakFileEntry& PakFile::GetEntryAt(uint32 iIndex) const
{
    return pEntries->GetAt(iIndex);
}

bool PakFile::GetLengthFile(const String& sPathIn, uint32& iStoredSize, uint32& iSize)
{
    const PakFileEntry* pEntry = FindEntry(sPathIn.GetBuffer(), sPathIn.GetCharCount());
    if (!pEntry) return false;
    iStoredSize = pEntry->iStoredSize;
    iSize = pEntry->iSize;
    return true;
}

bool PakFile::GetLengthFile(const PathString& sPathIn, uint32& iStoredSize, uint32& iSize)
{
    const PakFileEntry* pEntry = FindEntry(sPathIn.GetBuffer(), sPathIn.GetLength() - 1);
    if (!pEntry) return false;
    iStoredSize = pEntry->iStoredSize;
    iSize = pEntry->iSize;
    return true;
}

uint32 PakFile::GetCRCFile(const String& sPathIn)
{
    const PakFileEntry* pEntry = FindEntry(sPathIn.GetBuffer(), sPathIn.GetCharCount());
    if (!pEntry || !(pEntry->iFlags & kFlagUniqueCRC)) return 0;
    return pEntry->iCRC;
}

//------------------------------------------------------------------------------
// Entry reads
//------------------------------------------------------------------------------
uint32 PakFile::GetEntryPhase(const PakFileEntry& oEntry) const
{
    // Before version 4 the entries continue the table's key stream, which
    // starts right after the header.
    if (iVersion >= 4) return 0;
    return (oEntry.iOffset + (iDataStart - iBaseOffset) - iHeaderSize) & 3;
}

// Only bytes that lie in the pack as the file holds them can be read a part
// at a time.
bool PakFile::LiesAsStored(const PakFileEntry& oEntry)
{
    return (oEntry.iFlags & kFlagStored) != 0 || oEntry.iStoredSize == oEntry.iSize;
}

bool PakFile::ReadStoredBytes(const PakFileEntry& oEntry, uint32 iFrom, uint32 iCount, uint8* pDestination)
{
    if (iCount == 0) return true;
    // Checked at mount time for the whole entry; checked again because the
    // range is the caller's.
    const uint64 iPosition = (uint64)iDataStart + oEntry.iOffset + iFrom;
    if (iPosition + iCount > iFileSize || (uint64)iFrom + iCount > oEntry.iStoredSize) return false;
    ScopedLock oLock(oReadMutex);
    if (!pFile) return false;
    return _FREAD(pDestination, 1, iCount, pFile, (uint32)iPosition) == iCount;
}

bool PakFile::OpenFile(const String& sPathIn, Buffer* pOutput, uint32& iSize, uint32 iOffset, uint32 iLength)
{
    if (!pOutput) return false;
    const PakFileEntry* pEntry = FindEntry(sPathIn.GetBuffer(), sPathIn.GetCharCount());
    if (!pEntry) return false;
    return ReadEntry(*pEntry, nullptr, pOutput, iSize, iOffset, iLength, false);
}

bool PakFile::StaticOpenFile(const PathString& sPathIn, Buffer* pWork, Buffer* pOutput, uint32 iOffset,
                             uint32 iLength)
{
    if (!pWork || !pOutput) return false;
    const PakFileEntry* pEntry = FindEntry(sPathIn.GetBuffer(), sPathIn.GetLength() - 1);
    if (!pEntry) return false;
    if (pWork->GetCapacity() < pEntry->iStoredSize || pOutput->GetCapacity() < pEntry->iSize ||
        iOffset >= pEntry->iStoredSize)
        return false;
    uint32 iSize = 0;
    return ReadEntry(*pEntry, pWork, pOutput, iSize, iOffset, iLength, true);
}

bool PakFile::StaticReadFilePart(const PathString& sPathIn, Buffer* pOutput, uint32 iOffset, uint32 iLength)
{
    if (!pOutput || iOffset == 0 || iVersion < 5) return false;
    const PakFileEntry* pEntry = FindEntry(sPathIn.GetBuffer(), sPathIn.GetLength() - 1);
    if (!pEntry || !LiesAsStored(*pEntry)) return false;
    return ReadPartial(*pEntry, nullptr, pOutput, iOffset, iLength, true);
}

bool PakFile::ReadEntry(const PakFileEntry& oEntry, Buffer* pWork, Buffer* pOutput, uint32& iSize,
                        uint32 iOffset, uint32 iLength, bool bStatic)
{
    // A packed entry is unpacked whole: a stream's first chunk is all of it.
    if ((iOffset || iLength) && iVersion >= 5 && LiesAsStored(oEntry))
    {
        if (!ReadPartial(oEntry, pWork, pOutput, iOffset, iLength, bStatic)) return false;
        iSize = oEntry.iSize;
        return true;
    }

    const uint32 n = oEntry.iStoredSize;
    const bool bStoredFlag = (oEntry.iFlags & kFlagStored) != 0;
    // An entry flagged as stored is returned as it lies: read it straight
    // into the output when that may allocate.
    Buffer oWork;
    Buffer* pStored = bStatic ? pWork : (bStoredFlag ? pOutput : &oWork);
    if (!bStatic) pStored->Empty(false);
    if (pStored->GetCapacity() < n && (bStatic || !pStored->Reserve(n))) return false;
    pStored->SetDataSize(n);
    uint8* pBytes = pStored->GetData();
    if (!ReadStoredBytes(oEntry, 0, n, pBytes))
    {
        pStored->Empty(false);
        return false;
    }

    // Version-5 stored entries are scrambled over their first 4,096 bytes
    // only; from version 4 on, a CRC that fails one form is tried with the other.
    const uint32 iPhase = GetEntryPhase(oEntry);
    bool bHeadOnly = iVersion >= 5 && bStoredFlag && n > kStoredScrambleLength;
    ApplyKey(pBytes, bHeadOnly ? kStoredScrambleLength : n, iCheckValue, iPhase);
    uint32 iCRC = Crc32::Compute(n, pBytes);
    if (iCRC != oEntry.iCRC && iVersion >= 4 && n > kStoredScrambleLength)
    {
        ApplyKey(pBytes, bHeadOnly ? kStoredScrambleLength : n, iCheckValue, iPhase);
        bHeadOnly = !bHeadOnly;
        ApplyKey(pBytes, bHeadOnly ? kStoredScrambleLength : n, iCheckValue, iPhase);
        iCRC = Crc32::Compute(n, pBytes);
    }
    if (iCRC != oEntry.iCRC)
    {
        if (!bStatic) Log::Warning(Log::kCategoryLoadSave, "PakFile::OpenFile : Open file CRC Check failed");
        pStored->Empty(false);
        return false;
    }

    // Stored bytes go out as they are. Entries flagged as stored are never
    // handed to a decompressor, which would refuse them.
    if (bHeadOnly || bStoredFlag)
    {
        if (pStored != pOutput)
        {
            if (bStatic && pOutput->GetCapacity() < n) return false;
            pOutput->Empty(false);
            if (!pOutput->AddData(n, pBytes)) return false;
        }
        iSize = n;
        return true;
    }

    const uint64 iLimit = (uint64)n * kMaximumCompressionRatio + 1024;
    bool bDone = oEntry.iSize <= iLimit && oEntry.iSize < 0xFFFFFFFFu;
    uint32 iProduced = 0;
    if (bDone)
    {
        if (!bStatic) bDone = pOutput->Reserve(oEntry.iSize + 1);
        pOutput->Empty(false);
    }
    if (bDone)
    {
        const uint32 iRoom = bStatic ? pOutput->GetCapacity() : oEntry.iSize + 1;
        iProduced = iRoom;
        // A stream that ends early or runs long does not hold this entry.
        bDone = iVersion < 3 && Compressor::DecompressUCL(pBytes, n, pOutput->GetData(), iProduced) &&
                iProduced == oEntry.iSize;
        // The builder writes version 1 when it does not scramble, with zlib
        // entries like every pack it writes: old entries that are not NRV2B
        // are tried as zlib.
        if (!bDone)
        {
            iProduced = oEntry.iSize;
            bDone = iRoom >= oEntry.iSize &&
                    Compressor::DecompressZLIBToSize(pBytes, n, pOutput->GetData(), oEntry.iSize);
        }
    }
    if (!bDone)
    {
        pOutput->Empty(false);
        if (!bStatic)
        {
            Log::Warning(Log::kCategoryLoadSave,
                         "PakFile::OpenFile : Decompression failed - file must be corrupted");
            Log::Message(Log::kCategoryLoadSave, "Decompression failed - file must be corrupted");
        }
        return false;
    }
    pOutput->SetDataSize(iProduced);
    iSize = oEntry.iSize;
    return true;
}

bool PakFile::ReadPartial(const PakFileEntry& oEntry, Buffer* pWork, Buffer* pOutput, uint32 iOffset,
                          uint32 iLength, bool bStatic)
{
    (void)pWork;
    const uint32 n = oEntry.iStoredSize;
    if (iOffset == 0)
    {
        // The first chunk: its head is unscrambled, as a version-5 stored
        // entry was scrambled over its first 4,096 bytes only.
        uint32 iCount = Minimum(iLength, n);
        if (bStatic) iCount = Minimum(iCount, pOutput->GetCapacity());
        if (iCount == 0) return false;
        pOutput->Empty(false);
        if (!bStatic && !pOutput->Reserve(iCount)) return false;
        pOutput->SetDataSize(iCount);
        if (!ReadStoredBytes(oEntry, 0, iCount, pOutput->GetData()))
        {
            pOutput->Empty(false);
            return false;
        }
        ApplyKey(pOutput->GetData(), Minimum(iCount, kStoredScrambleLength), iCheckValue,
                 GetEntryPhase(oEntry));
        return true;
    }
    if (iOffset < kPartialReadMinimumOffset || iOffset >= n) return false;

    // Later chunks lie unscrambled and are appended.
    uint32 iCount = Minimum(n - iOffset, iLength);
    const uint32 iHave = pOutput->GetSize();
    if (bStatic) iCount = Minimum(iCount, pOutput->GetCapacity() - iHave);
    if (iCount == 0) return false;
    if (!pOutput->AddData(iCount, nullptr)) return false;
    if (!ReadStoredBytes(oEntry, iOffset, iCount, pOutput->GetData() + iHave))
    {
        pOutput->SetDataSize(iHave);
        return false;
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
