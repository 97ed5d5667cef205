//------------------------------------------------------------------------------
// Pack archive: the builder.
//
// Entries are added by path (AddFile) and written by BuildPakFile in table
// order: each entry's bytes are compressed (or stored), kept meanwhile in a
// work file of a private work folder, and appended after the header and
// table. Identical entries are stored once. The pack is written to a
// temporary file beside its target and renamed over it when complete.
//------------------------------------------------------------------------------
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Shifting puts the lowest byte first whatever the host's byte order: 0x01020304 is written as 04
// 03 02 01.
void PutU32(Buffer& oOut, uint32 v)
{
    const uint8 a[4] = {(uint8)v, (uint8)(v >> 8), (uint8)(v >> 16), (uint8)(v >> 24)};
    oOut.AddData(4, a);
}

void PutU16(Buffer& oOut, uint16 v)
{
    const uint8 a[2] = {(uint8)v, (uint8)(v >> 8)};
    oOut.AddData(2, a);
}

// Drops as many leading characters as the kernel's work path has when the
// path holds it.
void DropWorkPath(String& sPath)
{
    const String& sWorkPath = Kernel::GetInstance()->GetWorkPath();
    const uint32 iWorkLength = sWorkPath.GetCharCount();
    if (iWorkLength == 0 || !sPath.Contains(sWorkPath)) return;
    String sRest;
    // A path equal to the work path leaves nothing here, and AddFile then refuses the empty
    // result.
    sRest.AddData(sPath.GetCharCount() - iWorkLength, sPath.GetBuffer() + iWorkLength);
    sPath = sRest;
}

// The name is the entry's table index in decimal, so entry 12 lies in "<folder>/12". BuildPakFile
// writes the files and WritePack finds them again by this index, so the table's order must not
// change between the two.
String WorkFileName(const String& sWorkFolder, uint32 iIndex)
{
    String sName = sWorkFolder;
    sName += "/";
    sName += String(iIndex, 10);
    return sName;
}

// write may take fewer bytes than asked, so the loop goes on from where the last call stopped. A
// size of 0 succeeds without touching the data pointer.
bool WriteAll(int iFd, const uint8* pData, uint32 iSize)
{
    while (iSize)
    {
        const ssize_t iDone = write(iFd, pData, iSize);
        // A signal arrived before any byte was written: nothing is lost, and the same call is
        // repeated.
        if (iDone < 0 && errno == EINTR) continue;
        // A result of 0 counts as a failure too, otherwise the loop could spin without progress.
        if (iDone <= 0) return false;
        pData += iDone;
        iSize -= (uint32)iDone;
    }
    return true;
}

// A work folder of this build alone: two builds at once must not share or
// delete each other's work files. Under the home folder, else the temporary one.
bool CreateWorkFolder(String& sFolder)
{
    String aBases[3];
    SystemUtils::GetCurrentUserHomeDirectory(aBases[0]);
    SystemUtils::GetCurrentUserTemporaryDirectory(aBases[1]);
    aBases[2] = "/tmp";
    for (const String& sBase : aBases)
    {
        if (sBase.IsEmpty()) continue;
        String sTemplate = sBase;
        sTemplate += "/.MorvelBuildPack.XXXXXX";
        Buffer oName;
        // mkdtemp replaces the six X characters in place, so it needs a writable copy of the
        // template. The copy has to include the terminating zero, since it is read as a C string
        // below.
        if (!oName.AddData(sTemplate.GetLength(), sTemplate.GetBuffer())) return false;
        char* pName = reinterpret_cast<char*>(oName.GetData());
        // mkdtemp picks an unused name and creates the folder in one step, open to this user only.
        // A base that cannot be written to just leads to the next one.
        if (!mkdtemp(pName)) continue;
        sFolder = pName;
        return true;
    }
    return false;
}

// Deletes the work folder however the build ends.
class WorkFolder
{
public:
    ~WorkFolder()
    {
        // The path stays empty when CreateWorkFolder failed, and then there is nothing to delete.
        if (!sPath.IsEmpty()) FileUtils::DeleteDirectory(sPath, true);
    }
    String sPath;
};
} // namespace

//------------------------------------------------------------------------------
// Entries
//------------------------------------------------------------------------------
bool PakFile::AddFile(const String& sPathIn, const Buffer& oData, bool bStore)
{
    if (!pEntries) return false;
    String sEntryPath = sPathIn;
    // The path is converted first and cut second, and the key is taken from the result. The
    // overload for disk files repeats the same steps in the same order to find its entry again; a
    // change made in one place only would make that lookup miss.
    ConvertToValidFileName(sEntryPath);
    DropWorkPath(sEntryPath);
    if (sEntryPath.IsEmpty()) return false;
    const uint32 iKey = Crc32::Compute(sEntryPath.GetCharCount(), sEntryPath.GetBuffer());
    if (const PakFileEntry* pEntry = pEntries->Get(iKey))
    {
        // Another path with the same key would be left out of the pack.
        if (pEntry->sPath == sEntryPath) return true;
        Log::ErrorF(Log::kCategoryImportExport, "Cannot add '%s' to the package: its key is taken by '%s'",
                    sEntryPath.GetBuffer(), pEntry->sPath.GetBuffer());
        return false;
    }
    PakFileEntry oEntry;
    oEntry.sPath = sEntryPath;
    oEntry.oData = oData;
    // BuildPakFile fills in these numbers; until then they mean nothing.
    oEntry.iOffset = oEntry.iStoredSize = oEntry.iSize = oEntry.iCRC = oEntry.iSourceCRC = 0;
    oEntry.iFlags = bStore ? kFlagStored : 0;
    return pEntries->Add(iKey, oEntry);
}

bool PakFile::AddFile(const String& sPathIn, const String& sSourcePath, bool bStore)
{
    if (sPathIn.IsEmpty()) return false;
    // Only the path inside the pack is converted: on this system a '\\' is
    // part of a file's real name.
    String sSource = sSourcePath;
    const String& sWorkPath = Kernel::GetInstance()->GetWorkPath();
    // A source outside the work path is tried under it first, and that file wins if it exists.
    // Otherwise the path is kept as given, without a check: a missing file is noticed only when
    // BuildPakFile loads it.
    if (!sWorkPath.IsEmpty() && !sSource.BeginsBy(sWorkPath))
    {
        const String sJoined = sWorkPath + sSource;
        if (FileUtils::FileExists(sJoined)) sSource = sJoined;
    }
    // True can mean a new entry or one that was already there, so the entry is looked up again
    // below and inspected before its source is set.
    if (!AddFile(sPathIn, Buffer(), bStore)) return false;
    String sEntryPath = sPathIn;
    ConvertToValidFileName(sEntryPath);
    DropWorkPath(sEntryPath);
    PakFileEntry* pEntry = pEntries->Get(Crc32::Compute(sEntryPath.GetCharCount(), sEntryPath.GetBuffer()));
    // An entry added before keeps its own source.
    if (pEntry && pEntry->sSourcePath.IsEmpty() && pEntry->oData.GetSize() == 0)
        pEntry->sSourcePath = sSource;
    return true;
}

//------------------------------------------------------------------------------
// Building
//------------------------------------------------------------------------------
bool PakFile::LoadEntrySource(const PakFileEntry& oEntry, Buffer& oBytes) const
{
    oBytes.Empty(false);
    if (oEntry.sSourcePath.IsEmpty())
    {
        oBytes = oEntry.oData;
        // The assignment reports no result, so comparing the sizes is how an incomplete copy is
        // noticed.
        return oBytes.GetSize() == oEntry.oData.GetSize();
    }
    struct stat oStat;
    // Folders and devices are refused, and so is a file whose size does not fit the 32-bit size
    // fields.
    if (stat(oEntry.sSourcePath.GetBuffer(), &oStat) != 0 || !S_ISREG(oStat.st_mode) ||
        (uint64)oStat.st_size >= 0xFFFFFFFFu)
        return false;
    // An empty file is a valid entry with no bytes.
    if (oStat.st_size == 0) return true;
    // The comparison with the size from stat catches a short read or a file that changed size in
    // between.
    return oBytes.LoadFromFile(oEntry.sSourcePath.GetBuffer(), 0, 0) &&
           oBytes.GetSize() == (uint64)oStat.st_size;
}

// Walks the entries before this one and stops at the first with the same bytes. BuildPakFile must
// have set iSize and iSourceCRC of this entry and of the earlier ones before the call. Sources are
// not kept in memory, so an earlier file is loaded again, but only when both numbers match.
bool PakFile::FindMergeSource(uint32 iIndex, const Buffer& oBytes, uint32& iSourceIndex) const
{
    const PakFileEntry& oEntry = pEntries->GetAt(iIndex);
    for (uint32 i = 0; i < iIndex; i++)
    {
        const PakFileEntry& oEarlier = pEntries->GetAt(i);
        if (oEarlier.iSourceCRC != oEntry.iSourceCRC || oEarlier.iSize != oEntry.iSize) continue;
        // Equal CRC and size do not prove equal bytes: compare them, so that
        // a collision never gives a file another file's contents.
        Buffer oEarlierBytes;
        // An earlier source that can no longer be loaded is not an error here: the entry is simply
        // stored on its own.
        if (!LoadEntrySource(oEarlier, oEarlierBytes) || oEarlierBytes.GetSize() != oBytes.GetSize())
            continue;
        if (oBytes.GetSize() && memcmp(oEarlierBytes.GetData(), oBytes.GetData(), oBytes.GetSize()) != 0)
            continue;
        iSourceIndex = i;
        return true;
    }
    return false;
}

// Appends the entries in table order and skips merged ones, exactly as BuildPakFile did when it
// gave out the offsets. No offset is checked here, so both loops must keep the same order and the
// same skips.
bool PakFile::WritePack(const String& sTarget, const Buffer& oHead, const String& sWorkFolder, bool bScramble)
{
    // The process number separates builds of different processes, the serial those within one
    // process. O_EXCL below makes a leftover file of the same name an error instead of overwriting
    // it.
    static std::atomic<uint32> iSerial{0};
    String sTemporary = sTarget;
    sTemporary += ".tmp";
    sTemporary += String((uint32)getpid(), 10);
    sTemporary += ".";
    sTemporary += String(iSerial.fetch_add(1), 10);
    const int iFd = open(sTemporary.GetBuffer(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (iFd < 0) return false;

    bool bOk = WriteAll(iFd, oHead.GetData(), oHead.GetSize());
    uint64 iWritten = oHead.GetSize();
    Buffer oBytes;
    for (uint32 i = 0; bOk && i < pEntries->GetCount(); i++)
    {
        const PakFileEntry& oEntry = pEntries->GetAt(i);
        if (oEntry.iFlags & kFlagMerged) continue;
        oBytes.Empty(false);
        if (oEntry.iStoredSize)
        {
            bOk = oBytes.LoadFromFile(WorkFileName(sWorkFolder, i).GetBuffer(), 0, 0) &&
                  oBytes.GetSize() == oEntry.iStoredSize;
            if (!bOk) break;
        }
        // XOR with the same key and phase undoes itself, so this second pass restores the bytes
        // BuildPakFile scrambled for the work file.
        ApplyKey(oBytes.GetData(), oBytes.GetSize(), kWorkFileKey, 0);
        if (bScramble)
        {
            // A stored entry of 10,000 bytes has bytes 0 to 4,095 scrambled and the rest left
            // plain; one of 3,000 bytes is scrambled whole, as is a compressed entry of whatever
            // size. The phase starts at 0 for each entry, independent of its place in the pack.
            const bool bHeadOnly = (oEntry.iFlags & kFlagStored) && oBytes.GetSize() >= kStoredScrambleLength;
            ApplyKey(oBytes.GetData(), bHeadOnly ? kStoredScrambleLength : oBytes.GetSize(), iCheckValue, 0);
        }
        bOk = WriteAll(iFd, oBytes.GetData(), oBytes.GetSize());
        iWritten += oBytes.GetSize();
    }
    // The data must reach the disk before the rename makes it visible under the final name. The
    // calls stand left of && so that the file is also closed after an earlier failure.
    bOk = fsync(iFd) == 0 && bOk;
    bOk = close(iFd) == 0 && bOk;
    // rename replaces an existing pack in one step, so a build that fails before this leaves the
    // old pack untouched.
    if (bOk) bOk = rename(sTemporary.GetBuffer(), sTarget.GetBuffer()) == 0;
    if (!bOk)
    {
        unlink(sTemporary.GetBuffer());
        return false;
    }
    // The cast loses nothing: BuildPakFile has already refused a total above 0xFFFFFFFF.
    iBuildWrittenSize = (uint32)iWritten;
    return true;
}

// Works in two passes because the scrambling key is derived from the finished table, which holds
// the offset, size and CRC of each entry. The first pass fills in those fields and leaves the
// packed bytes in work files; only then can the key be computed and WritePack scramble the data
// with it.
bool PakFile::BuildPakFile(const String& sName, String sOutputFolder, bool bKeyed, bool bScramble)
{
    // Nothing in this method turns the flag back on, so lookups through this object fail after a
    // build, even a failed one.
    bUsePakSystem = false;
    if (!pEntries) return false;
    const char* pName = sName.GetBuffer();
    while (*pName == ' ') pName++;
    sBuildName = pName;
    // With the path "data" and the name "demo", a keyed pack becomes "data_demo.zpe"; a name that
    // is empty or only spaces gives "data.zpe".
    String sFileName = sPath;
    if (!sBuildName.IsEmpty())
    {
        sFileName += "_";
        sFileName += sBuildName;
    }
    sFileName += bKeyed ? ".zpe" : ".zpk";

    const uint32 iCount = pEntries->GetCount();
    SetProgressAction("Building packfile");
    SetProgressMax(iCount);
    SetProgressValue(0);

    WorkFolder oWorkFolder;
    if (!CreateWorkFolder(oWorkFolder.sPath))
    {
        Log::Error(Log::kCategoryImportExport, "Cannot create the package work folder");
        return false;
    }

    // Data offsets are 32-bit, counted after the header and table.
    uint64 iDataOffset = 0;
    const String& sWorkFolder = oWorkFolder.sPath;
    Buffer oBytes, oStored;
    for (uint32 i = 0; i < iCount; i++)
    {
        // A stopped build returns false without logging, and the work folder is deleted on the way
        // out.
        if (IsProgressStopped())
        {
            return false;
        }
        PakFileEntry& oEntry = pEntries->GetAt(i);
        SetProgressValue(i);
        SetProgressAction(oEntry.sPath);

        if (!LoadEntrySource(oEntry, oBytes))
        {
            Log::WarningF(Log::kCategoryImportExport, "failed to load : '%s'",
                          (oEntry.sSourcePath.IsEmpty() ? oEntry.sPath : oEntry.sSourcePath).GetBuffer());
            return false;
        }
        // Size and source CRC have to be in the table before FindMergeSource, which reads them
        // from there. Masking the flags removes a merge mark left by an earlier build with the
        // same object.
        oEntry.iSize = oBytes.GetSize();
        oEntry.iSourceCRC = Crc32::Compute(oBytes.GetSize(), oBytes.GetData());
        oEntry.iFlags &= kFlagStored;

        uint32 iSource;
        if (FindMergeSource(i, oBytes, iSource))
        {
            const PakFileEntry& oSource = pEntries->GetAt(iSource);
            // The record points at the bytes of the earlier entry, so no work file is written and
            // the data offset does not advance.
            oEntry.iOffset = oSource.iOffset;
            oEntry.iStoredSize = oSource.iStoredSize;
            oEntry.iCRC = oSource.iCRC;
            // The shared bytes are read the way they were written.
            oEntry.iFlags = kFlagMerged | (oSource.iFlags & kFlagStored);
            Log::MessageF(Log::kCategoryImportExport, "Merge file in package: '%s' ",
                          oEntry.sPath.GetBuffer());
            continue;
        }

        oStored.Empty(false);
        if (oEntry.iFlags & kFlagStored)
        {
            if (!oStored.AddData(oBytes.GetSize(), oBytes.GetData())) return false;
            Log::MessageF(Log::kCategoryImportExport, "Add file to package: '%s' (%.3f Ko)",
                          oEntry.sPath.GetBuffer(), oBytes.GetSize() / 1024.0);
        }
        else
        {
            // Data that does not compress grows slightly, so the output gets spare room: 1,000,000
            // bytes reserve 1,001,032. The sum is made in 64 bits so that a result too large for
            // 32 is refused below instead of wrapping to a small buffer.
            const uint64 iRoom = (uint64)oBytes.GetSize() + oBytes.GetSize() / 1000 + 32;
            uint32 iLength = (uint32)iRoom;
            bool bDone = iRoom <= 0xFFFFFFFFu && oStored.Reserve(iLength);
            if (bDone)
                bDone =
                    Compressor::CompressZLIB(oBytes.GetData(), oBytes.GetSize(), oStored.GetData(), iLength);
            if (!bDone)
            {
                Log::ErrorF(Log::kCategoryImportExport, "Cannot compress '%s'", oEntry.sPath.GetBuffer());
                return false;
            }
            // The compressor wrote straight into the reserved memory, so the buffer has to be told
            // its length. iLength went in as the room and came back as the compressed size.
            oStored.SetDataSize(iLength);
            Log::MessageF(Log::kCategoryImportExport, "%s compressed %lu into %lu bytes\n",
                          oEntry.sPath.GetBuffer(), (unsigned long)oBytes.GetSize(), (unsigned long)iLength);
        }
        // Taken before the work-file scrambling below, which changes the buffer in place; the
        // table's CRC must describe the plain stored bytes.
        oEntry.iCRC = Crc32::Compute(oStored.GetSize(), oStored.GetData());
        oEntry.iOffset = (uint32)iDataOffset;
        oEntry.iStoredSize = oStored.GetSize();
        iDataOffset += oStored.GetSize();
        if (iDataOffset > 0xFFFFFFFFu)
        {
            Log::Error(Log::kCategoryImportExport, "The package would be larger than 4 GB");
            return false;
        }

        ApplyKey(oStored.GetData(), oStored.GetSize(), kWorkFileKey, 0);
        const String sWorkFile = WorkFileName(sWorkFolder, i);
        FILE* pWork = fopen(sWorkFile.GetBuffer(), "wb");
        bool bWritten = pWork != nullptr;
        if (pWork)
        {
            bWritten = oStored.GetSize() == 0 ||
                       fwrite(oStored.GetData(), 1, oStored.GetSize(), pWork) == oStored.GetSize();
            // Buffered bytes may reach the disk only at fclose, so its result decides as well; it
            // comes first so that the file is closed even after a failed write.
            bWritten = fclose(pWork) == 0 && bWritten;
        }
        if (!bWritten)
        {
            Log::ErrorF(Log::kCategoryImportExport, "Cannot write the work file of '%s'",
                        oEntry.sPath.GetBuffer());
            return false;
        }
    }
    oBytes.Empty(true);
    oStored.Empty(true);

    // The table, then the header in front of it.
    Buffer oTable;
    for (uint32 i = 0; i < iCount; i++)
    {
        const PakFileEntry& oEntry = pEntries->GetAt(i);
        // A record takes 22 bytes plus the path, which is written with its length in front and no
        // terminator: "a/b.txt" gives 4 + 7 + 16 + 2 = 29 bytes. Merged entries get a full record
        // too.
        PutU32(oTable, oEntry.sPath.GetCharCount());
        oTable.AddData(oEntry.sPath.GetCharCount(), oEntry.sPath.GetBuffer());
        PutU32(oTable, oEntry.iOffset);
        PutU32(oTable, oEntry.iStoredSize);
        PutU32(oTable, oEntry.iSize);
        PutU32(oTable, oEntry.iCRC);
        PutU16(oTable, oEntry.iFlags);
    }
    // The check in the loop covered the data alone; the table's size is known only now.
    if ((uint64)iHeaderSize + oTable.GetSize() + iDataOffset > 0xFFFFFFFFu)
    {
        Log::Error(Log::kCategoryImportExport, "The package would be larger than 4 GB");
        return false;
    }
    // An unscrambled pack (version 1) has the key 0, under which the reader's
    // unscrambling changes nothing; version 1 tables are not checked.
    iCheckValue = 0;
    if (bScramble)
    {
        // The CRC is taken over the plain table and then scrambles it, so these steps cannot be
        // swapped. The keyed constant is added with wrap-around: 0x90000000 becomes 0x0A3E19C5.
        iCheckValue = Crc32::Compute(oTable.GetSize(), oTable.GetData());
        if (bKeyed) iCheckValue += kKeyedPackConstant;
        ApplyKey(oTable.GetData(), oTable.GetSize(), iCheckValue, 0);
    }
    iVersion = bScramble ? 5 : 1;
    // The fields add up to iHeaderSize: 1 for the version, 4 for the name length, 8 for the name
    // and three times 4 for check value, count and table end, 25 in all. A change to one of them
    // must change that constant.
    Buffer oHead;
    const uint8 iVersionByte = iVersion;
    oHead.AddData(1, &iVersionByte);
    PutU32(oHead, kNameFieldLength);
    char aName[kNameFieldLength + 1];
    // Width and precision are both 8, so the field is always full: "demo" is padded with four
    // spaces in front, and "adventures" is cut to "adventur".
    snprintf(aName, sizeof(aName), "%*.*s", (int)kNameFieldLength, (int)kNameFieldLength,
             sBuildName.GetBuffer());
    oHead.AddData(kNameFieldLength, aName);
    PutU32(oHead, iCheckValue);
    PutU32(oHead, iCount);
    // Counted from the start of the pack: a table of 100 bytes ends at 125, where the first
    // entry's data begins.
    PutU32(oHead, iHeaderSize + oTable.GetSize());
    oHead.AddData(oTable.GetSize(), oTable.GetData());

    if (sOutputFolder.IsEmpty()) sOutputFolder = Kernel::GetInstance()->GetWorkPath();
    String sTarget = sOutputFolder;
    if (!sTarget.IsEmpty() && !sTarget.EndsBy("/")) sTarget += "/";
    sTarget += sFileName;
    const bool bWritten = WritePack(sTarget, oHead, sWorkFolder, bScramble);
    if (!bWritten)
    {
        Log::ErrorF(Log::kCategoryImportExport, "Cannot write the package '%s'", sTarget.GetBuffer());
        return false;
    }
    // Set only after the pack is in place, so after a failed build the getters still describe the
    // last successful one.
    iBuildEntryCount = iCount;
    sBuiltFilePath = sTarget;
    SetProgressValue(iCount);
    Log::MessageF(Log::kCategoryImportExport, "ZPK file generated : %d Ko", (int)(iDataOffset / 1024));
    return true;
}

} // namespace EngineCore
} // namespace Torvane
