//------------------------------------------------------------------------------
// File-system utilities over POSIX calls, and the safe replacement of files.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

// Looks up, changes and lists files and folders, mostly reporting failure by a false return.
// SaveFileSafely and CopyFile meet in ReplaceThroughTemporary: a writer callback fills a temporary
// file, which is synced, closed and then renamed over the target. The recursive size, delete and
// copy walks extend and shorten a WalkPath in place, and both listings start from
// ReadSortedEntries. File times travel as local-time FileTime values and go back to seconds only
// to be subtracted. The persistent pool values are process-wide statics that their setters write
// without a lock.
uint32 FileUtils::iPersistentPoolUserID = 0;
uint32 FileUtils::iPersistentPoolDeviceID = 0;
uint32 FileUtils::iPersistentPoolNuiSkeletonTrackingID = 0;
uint8 FileUtils::iPersistentPoolProductParentalLevel = 0;
bool FileUtils::bPersistentPoolManagerRunning = false;
bool FileUtils::bPersistentPoolBusy = false;
uint32 FileUtils::iPersistentPoolLastOperationResult = 0;
// The texts live in fixed arrays, zero-filled at program start; the setters cut what does not fit,
// so each array always holds a terminated string.
char FileUtils::aPersistentPoolProductID[16];
char FileUtils::aPersistentPoolProductName[128];
char FileUtils::aPersistentPoolSavedataTitle[128];
char FileUtils::aPersistentPoolSavedataDetails[1024];

namespace
{
// Paths built while walking a tree; a longer one fails that walk.
const uint32 kWalkPathSize = 4096;

// A path being walked: entries are appended and cut off again in place.
struct WalkPath
{
    // Invariant: aPath is terminated at iLength, and iLength stays below kWalkPathSize. Only one
    // buffer exists per walk, so recursion does not put a new path on the stack at each level.
    char aPath[kWalkPathSize];
    uint32 iLength;

    bool Set(const char* pPath)
    {
        const size_t n = strlen(pPath);
        // Refusing n equal to the size leaves room for the terminator, which the copy of n + 1
        // bytes brings along.
        if (n >= kWalkPathSize) return false;
        memcpy(aPath, pPath, n + 1);
        iLength = (uint32)n;
        return true;
    }
    // Appends "/name"; the previous length is returned for Cut.
    bool Push(const char* pName, uint32& iPrevious)
    {
        const size_t n = strlen(pName);
        // On refusal neither the path nor iPrevious is touched, so a caller must not call Cut
        // after a failed Push. With "a/b" (length 3) and the name "c", the path becomes "a/b/c"
        // with length 5, and iPrevious is 3.
        if (iLength + 1 + n >= kWalkPathSize) return false;
        iPrevious = iLength;
        aPath[iLength] = '/';
        memcpy(aPath + iLength + 1, pName, n + 1);
        iLength += 1 + (uint32)n;
        return true;
    }
    void Cut(uint32 iPrevious)
    {
        iLength = iPrevious;
        aPath[iLength] = 0;
    }
};

bool IsDotEntry(const char* pName)
{
    // The tests run left to right and stop at the terminator, so a short name is never read past
    // its end. Names such as "..." or ".x" are ordinary entries and answer false.
    return pName[0] == '.' && (pName[1] == 0 || (pName[1] == '.' && pName[2] == 0));
}

int CompareNames(const void* a, const void* b)
{
    // qsort passes the addresses of the array's elements, which are themselves string pointers,
    // hence the double indirection.
    return strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

// The entry names of a folder in byte order, "." and ".." included as the
// system gives them. False when the folder cannot be read.
bool ReadSortedEntries(const char* pFolder, Array<String>& aNames)
{
    DIR* pDir = opendir(pFolder);
    if (!pDir) return false;
    // The names are copied at once because readdir may reuse its entry on the next call.
    Array<String> aRead;
    while (const dirent* pEntry = readdir(pDir)) aRead.Add(String(pEntry->d_name));
    closedir(pDir);

    const uint32 n = aRead.GetCount();
    // An allocation of zero pointers is avoided here; a folder that gave no names still counts as
    // read.
    if (n == 0) return true;
    const char** aOrder = nullptr;
    if (!Memory::AllocArray(aOrder, n, false, __FILE__, __LINE__)) return false;
    // Pointers are sorted instead of the String objects, since qsort moves raw bytes. They point
    // into aRead, which must stay unchanged until the names have been copied out below.
    for (uint32 i = 0; i < n; i++) aOrder[i] = aRead[i].GetBuffer();
    qsort(aOrder, n, sizeof(const char*), CompareNames);
    for (uint32 i = 0; i < n; i++) aNames.Add(String(aOrder[i]));
    Memory::FreeArray(aOrder, false);
    return true;
}

// Breaks the time down in the local time zone. The year is stored in full but the month stays
// zero-based as in tm: 15 March 2024 gives iYear 2024, iMonth 2, iDay 15. ToSeconds relies on the
// same convention.
bool ToFileTime(time_t iTime, FileUtils::FileTime& oTime)
{
    tm oLocal;
    if (!localtime_r(&iTime, &oLocal)) return false;
    oTime.iYear = (uint16)(oLocal.tm_year + 1900);
    oTime.iMonth = (uint16)oLocal.tm_mon;
    oTime.iDayOfWeek = (uint16)oLocal.tm_wday;
    oTime.iDay = (uint16)oLocal.tm_mday;
    oTime.iHour = (uint16)oLocal.tm_hour;
    oTime.iMinute = (uint16)oLocal.tm_min;
    oTime.iSecond = (uint16)oLocal.tm_sec;
    oTime.iMillisecond = 0;
    return true;
}

enum TimeKind
{
    kTimeWrite,
    kTimeAccess,
    kTimeStatusChange,
};

bool GetFileTime(const String& sPath, TimeKind eKind, FileUtils::FileTime& oTime)
{
    struct stat oStat;
    // stat follows links, so the time is that of the file a link names. oTime is left alone when
    // this fails.
    if (sPath.IsEmpty() || stat(sPath.GetBuffer(), &oStat) != 0) return false;
    const time_t iTime = eKind == kTimeWrite    ? oStat.st_mtime
                         : eKind == kTimeAccess ? oStat.st_atime
                                                : oStat.st_ctime;
    return ToFileTime(iTime, oTime);
}

// The reverse of ToFileTime: the month goes back unshifted and the year loses 1900. The day of the
// week and the milliseconds play no part in the result.
time_t ToSeconds(const FileUtils::FileTime& oTime)
{
    tm oLocal;
    memset(&oLocal, 0, sizeof(oLocal));
    oLocal.tm_year = (int)oTime.iYear - 1900;
    oLocal.tm_mon = oTime.iMonth;
    oLocal.tm_mday = oTime.iDay;
    oLocal.tm_hour = oTime.iHour;
    oLocal.tm_min = oTime.iMinute;
    oLocal.tm_sec = oTime.iSecond;
    // A negative value makes mktime work out for itself whether daylight saving time applied at
    // that local time; 0 would read summer times as standard time.
    oLocal.tm_isdst = -1;
    return mktime(&oLocal);
}

// Seconds beyond the int32 range, about 68 years either way, stick to the nearest limit instead of
// wrapping to the opposite sign.
int32 ClampSeconds(int64 iSeconds)
{
    if (iSeconds > INT32_MAX) return INT32_MAX;
    if (iSeconds < INT32_MIN) return INT32_MIN;
    return (int32)iSeconds;
}

void CopyCut(char* pDestination, uint32 iCapacity, const String& sText)
{
    // snprintf terminates within the capacity, so a 16-byte array keeps at most 15 characters. The
    // "%s" format keeps percent signs in the text from being read as conversions.
    snprintf(pDestination, iCapacity, "%s", sText.GetBuffer());
}

//------------------------------------------------------------------------------
// Safe replacement
//------------------------------------------------------------------------------
// Writes the new content into the open temporary file.
typedef bool (*ContentWriter)(int iFd, void* pUser);

bool WriteAll(int iFd, const uint8* p, size_t n)
{
    // write may take fewer bytes than asked, so the pointer and the count move on by what was
    // taken. A call interrupted by a signal before writing anything is simply repeated.
    while (n)
    {
        const ssize_t iWritten = write(iFd, p, n);
        if (iWritten < 0)
        {
            if (errno == EINTR) continue;
            return false;
        }
        p += iWritten;
        n -= (size_t)iWritten;
    }
    return true;
}

// Borrows the caller's bytes; they must stay valid until ReplaceThroughTemporary returns.
struct MemoryContent
{
    const uint8* pData;
    uint32 iSize;
};

bool WriteMemoryContent(int iFd, void* pUser)
{
    const MemoryContent* p = static_cast<const MemoryContent*>(pUser);
    // An empty content succeeds without touching the pointer, which SaveFileSafely allows to be
    // null for size 0.
    return p->iSize == 0 || WriteAll(iFd, p->pData, p->iSize);
}

bool CopyFileContent(int iFd, void* pUser)
{
    // The user pointer is the address of an open descriptor that CopyFile owns and closes. Reading
    // continues from its current position until read returns 0, the end of the file.
    const int iSource = *static_cast<const int*>(pUser);
    uint8 aPiece[65536];
    for (;;)
    {
        const ssize_t iRead = read(iSource, aPiece, sizeof(aPiece));
        if (iRead < 0)
        {
            if (errno == EINTR) continue;
            return false;
        }
        if (iRead == 0) return true;
        if (!WriteAll(iFd, aPiece, (size_t)iRead)) return false;
    }
}

// Makes the rename itself durable: the folder entry is on disk once this
// returns. Best effort, the new content is already complete either way.
// The folder part of the path ("." without one); false when it does not fit.
bool FolderOf(const char* pPath, char (&aFolder)[kWalkPathSize])
{
    // "saves/a.bin" gives "saves", "/a.bin" gives "/" and "a.bin" gives ".". The root needs its
    // own case because cutting at the slash would leave an empty path.
    const char* pSlash = strrchr(pPath, '/');
    if (!pSlash)
        snprintf(aFolder, sizeof(aFolder), ".");
    else if (pSlash == pPath)
        snprintf(aFolder, sizeof(aFolder), "/");
    else if ((size_t)(pSlash - pPath) < sizeof(aFolder))
        snprintf(aFolder, sizeof(aFolder), "%.*s", (int)(pSlash - pPath), pPath);
    else
        return false;
    return true;
}

void SyncFolderOf(const char* pPath)
{
    char aFolder[kWalkPathSize];
    if (!FolderOf(pPath, aFolder)) return;
    // A folder can be opened for reading only, and fsync on that descriptor is what flushes its
    // entries. Errors are ignored because the rename has already taken effect.
    const int iFd = open(aFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFd < 0) return;
    fsync(iFd);
    close(iFd);
}

// The final step of a copy that must not replace: fails when the path exists,
// decided atomically where the file system supports it.
bool RenameNoReplace(const char* pFrom, const char* pTo)
{
    if (renameat2(AT_FDCWD, pFrom, AT_FDCWD, pTo, RENAME_NOREPLACE) == 0) return true;
    // Only these two errors mean that the flag or the call is not supported; any other, such as
    // EEXIST, is a real refusal and must not reach the plain rename, which would replace the
    // target.
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat oStat;
    // lstat rather than stat, so a link whose target is missing also counts as an existing path.
    if (lstat(pTo, &oStat) == 0) return false;
    return rename(pFrom, pTo) == 0;
}

// The file a save of the path replaces: a link is followed to the file it
// names (into the buffer), and the temporary files go beside that one.
const char* SavedFileOf(const char* pPath, char (&aTarget)[PATH_MAX])
{
    struct stat oStat;
    // The result may point into aTarget, so the caller's buffer has to outlive it. When realpath
    // fails, as for a link to a missing file, the path itself is returned and the rename then
    // replaces the link.
    if (lstat(pPath, &oStat) == 0 && S_ISLNK(oStat.st_mode) && realpath(pPath, aTarget)) return aTarget;
    return pPath;
}

// Until the rename the target is untouched, so a failure at any earlier step leaves the old
// content in place. The writer only fills the descriptor; opening, syncing, closing and removing
// the temporary file are done here.
bool ReplaceThroughTemporary(const char* pPath, ContentWriter pWriter, void* pUser, bool bReplace,
                             mode_t iMode)
{
    if (!pPath || !pPath[0]) return false;
    // The temporary name is unique per process and call, in the target's
    // folder so that the final rename stays on one file system.
    static std::atomic<uint32> iSerial{0};
    char aTemp[kWalkPathSize];
    // Process 1234 saving "save.dat" for the first time uses "save.dat.tmp1234.0".
    // RemoveLeftoverTemporaries parses exactly this form, so the two must change together.
    const int iLength =
        snprintf(aTemp, sizeof(aTemp), "%s.tmp%ld.%u", pPath, (long)getpid(), (unsigned)iSerial.fetch_add(1));
    if (iLength < 0 || (size_t)iLength >= sizeof(aTemp)) return false;
    // O_EXCL makes the open fail if the name is already there, so no existing file is truncated or
    // written through a link. The process's umask still narrows iMode.
    const int iFd = open(aTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, iMode);
    if (iFd < 0) return false;
    bool bOk = pWriter(iFd, pUser);
    // The call stands before "&& bOk" here and below so that it runs even after a failed write;
    // otherwise the descriptor would stay open. The sync must come before the rename, or a crash
    // could leave the new name on incomplete content.
    bOk = fsync(iFd) == 0 && bOk;
    bOk = close(iFd) == 0 && bOk;
    if (bOk) bOk = bReplace ? rename(aTemp, pPath) == 0 : RenameNoReplace(aTemp, pPath);
    if (!bOk)
    {
        // Also reached when RenameNoReplace refuses because the target exists, so that a refused
        // copy leaves no temporary file behind.
        unlink(aTemp);
        return false;
    }
    SyncFolderOf(pPath);
    return true;
}

//------------------------------------------------------------------------------
// Tree walks
//------------------------------------------------------------------------------
// Links are measured as links (lstat), so no walk can loop.
void AddDirectorySize(WalkPath& oPath, uint64& iTotal)
{
    DIR* pDir = opendir(oPath.aPath);
    // A folder that cannot be opened adds nothing to the total, and neither does an entry whose
    // path grows too long; the walk goes on with the rest.
    if (!pDir) return;
    while (const dirent* pEntry = readdir(pDir))
    {
        if (IsDotEntry(pEntry->d_name)) continue;
        uint32 iPrevious;
        if (!oPath.Push(pEntry->d_name, iPrevious)) continue;
        struct stat oStat;
        if (lstat(oPath.aPath, &oStat) == 0)
        {
            // A folder counts only through its content; its own st_size is not added.
            if (S_ISDIR(oStat.st_mode))
                AddDirectorySize(oPath, iTotal);
            else
                iTotal += (uint64)oStat.st_size;
        }
        oPath.Cut(iPrevious);
    }
    closedir(pDir);
}

// Deletes depth first, since rmdir accepts only an empty folder. One failure does not stop the
// walk: everything else that can be removed goes, and the result is false.
bool RemoveTree(WalkPath& oPath)
{
    DIR* pDir = opendir(oPath.aPath);
    if (!pDir) return false;
    bool bOk = true;
    while (const dirent* pEntry = readdir(pDir))
    {
        if (IsDotEntry(pEntry->d_name)) continue;
        uint32 iPrevious;
        if (!oPath.Push(pEntry->d_name, iPrevious))
        {
            bOk = false;
            continue;
        }
        struct stat oStat;
        if (lstat(oPath.aPath, &oStat) != 0)
            bOk = false;
        else if (S_ISDIR(oStat.st_mode))
            bOk = RemoveTree(oPath) && bOk;
        else
            bOk = unlink(oPath.aPath) == 0 && bOk;
        oPath.Cut(iPrevious);
    }
    closedir(pDir);
    return rmdir(oPath.aPath) == 0 && bOk;
}

// Both paths are pushed and cut in step, so they always name the same entry on either side. A
// failed entry makes the result false but the remaining entries are still copied.
bool CopyTree(WalkPath& oSource, WalkPath& oDestination, bool bOverwrite)
{
    // An existing destination folder is accepted, so the source is merged into it. If the name
    // belongs to a file instead, the copies into it fail later.
    if (mkdir(oDestination.aPath, 0755) != 0 && errno != EEXIST) return false;
    DIR* pDir = opendir(oSource.aPath);
    if (!pDir) return false;
    bool bOk = true;
    while (const dirent* pEntry = readdir(pDir))
    {
        if (IsDotEntry(pEntry->d_name)) continue;
        uint32 iSourcePrevious, iDestinationPrevious;
        if (!oSource.Push(pEntry->d_name, iSourcePrevious))
            bOk = false;
        else
        {
            if (!oDestination.Push(pEntry->d_name, iDestinationPrevious))
                bOk = false;
            else
            {
                struct stat oStat;
                if (lstat(oSource.aPath, &oStat) != 0)
                    bOk = false;
                else if (S_ISDIR(oStat.st_mode))
                    bOk = CopyTree(oSource, oDestination, bOverwrite) && bOk;
                else if (S_ISREG(oStat.st_mode))
                    bOk = FileUtils::CopyFile(oSource.aPath, oDestination.aPath, bOverwrite) && bOk;
                oDestination.Cut(iDestinationPrevious);
            }
            oSource.Cut(iSourcePrevious);
        }
    }
    closedir(pDir);
    return bOk;
}
} // namespace

//------------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------------
bool FileUtils::FileExists(const String& sPath)
{
    // The file is really opened, so the answer is whether this process can read it, not merely
    // whether the name exists. A readable folder passes too.
    if (sPath.IsEmpty()) return false;
    const int iFd = open(sPath.GetBuffer(), O_RDONLY | O_CLOEXEC);
    if (iFd < 0) return false;
    close(iFd);
    return true;
}

bool FileUtils::DirectoryExists(const String& sPath)
{
    DIR* pDir = opendir(sPath.GetBuffer());
    if (!pDir) return false;
    closedir(pDir);
    return true;
}

bool FileUtils::DirectoryExists(Pool, const String& sPath)
{
    return DirectoryExists(sPath);
}

bool FileUtils::FileWritable(Pool ePool, const String& sPath)
{
    // The cast turns a negative pool value into a large one, so a single comparison checks both
    // ends of the range.
    if ((uint32)ePool > kPoolEnvironments || sPath.IsEmpty()) return false;
    const char* pPath = sPath.GetBuffer();
    struct stat oStat;
    // A missing file is no refusal: whether it can be created is settled by the probe below.
    if (stat(pPath, &oStat) == 0)
    {
        if (S_ISDIR(oStat.st_mode) || access(pPath, W_OK) != 0) return false;
    }
    // A save creates a new file beside the target: try exactly that.
    char aProbe[kWalkPathSize];
    const int iLength = snprintf(aProbe, sizeof(aProbe), "%s.probeXXXXXX", pPath);
    if (iLength < 0 || (size_t)iLength >= sizeof(aProbe)) return false;
    // mkostemp replaces the six X characters in aProbe itself with a unique ending, so the same
    // buffer names the file to unlink afterwards.
    const int iFd = mkostemp(aProbe, O_CLOEXEC);
    if (iFd < 0) return false;
    close(iFd);
    unlink(aProbe);
    return true;
}

bool FileUtils::GetFileSize(const String& sPath, uint32& iSize)
{
    struct stat oStat;
    if (sPath.IsEmpty() || stat(sPath.GetBuffer(), &oStat) != 0) return false;
    // Sizes that do not fit in 32 bits are reported as 0xFFFFFFFF instead of wrapping: 4294967300
    // bytes would otherwise read as 4.
    iSize = (uint64)oStat.st_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)oStat.st_size;
    return true;
}

bool FileUtils::GetDirectorySize(Pool, const String& sPath, uint32& iSize)
{
    if (sPath.IsEmpty() || !DirectoryExists(sPath)) return false;
    WalkPath oPath;
    if (!oPath.Set(sPath.GetBuffer())) return false;
    // The sum is kept in 64 bits and limited only at the end, so many files adding up to more than
    // 4 GB cannot wrap on the way.
    uint64 iTotal = 0;
    AddDirectorySize(oPath, iTotal);
    iSize = iTotal > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)iTotal;
    return true;
}

bool FileUtils::GetFileLastWriteTime(const String& sPath, FileTime& oTime)
{
    return GetFileTime(sPath, kTimeWrite, oTime);
}

bool FileUtils::GetFileLastAccessTime(const String& sPath, FileTime& oTime)
{
    return GetFileTime(sPath, kTimeAccess, oTime);
}

bool FileUtils::GetFileCreationTime(const String& sPath, FileTime& oTime)
{
    // The stat fields used here hold no creation time, so the status-change time stands in for it.
    // It also moves when permissions or the owner change.
    return GetFileTime(sPath, kTimeStatusChange, oTime);
}

bool FileUtils::ComputeFileCrc32(const String& sPath, uint32& iCrc)
{
    uint32 iSize;
    if (sPath.IsEmpty() || !GetFileSize(sPath, iSize)) return false;
    FILE* pFile = fopen(sPath.GetBuffer(), "rb");
    if (!pFile) return false;
    // An empty file is answered before the allocation, with the checksum of zero bytes.
    if (iSize == 0)
    {
        fclose(pFile);
        iCrc = Crc32::Compute(0, nullptr);
        return true;
    }
    uint8* pBytes = static_cast<uint8*>(Memory::OptimizedMalloc(iSize, 0, __FILE__, __LINE__));
    if (!pBytes)
    {
        fclose(pFile);
        return false;
    }
    // The size was taken before the file was opened, so a file that has shrunk since gives a short
    // read. That answers false and leaves iCrc unset.
    const bool bOk = _FREAD(pBytes, 1, iSize, pFile, 0) == iSize;
    if (bOk) iCrc = Crc32::Compute(iSize, pBytes);
    Memory::OptimizedFree(pBytes, iSize);
    fclose(pFile);
    return bOk;
}

//------------------------------------------------------------------------------
// Changes
//------------------------------------------------------------------------------
bool FileUtils::CreateDirectory(const String& sPath)
{
    if (sPath.IsEmpty()) return false;
    if (DirectoryExists(sPath)) return true;
    const char* pPath = sPath.GetBuffer();
    const uint32 n = sPath.GetCharCount();
    if (n >= kMaxPathLength)
    {
        Log::WarningF(Log::kCategoryDebug, "Could not create directory: '%s' (errno: %d)", pPath,
                      ENAMETOOLONG);
        return false;
    }
    // Start past the root so that neither "/" nor a drive prefix is created by itself: "/a/b"
    // starts at 1 and "C:/a" at 3.
    uint32 i = 0;
    if (n >= 2 && pPath[1] == ':')
        i = 3;
    else if (pPath[0] == '\\' || pPath[0] == '/')
        i = 1;

    char aWork[kMaxPathLength];
    // Each separator and the end of the text close one prefix. For "/a/b" (n = 4) the loop calls
    // mkdir on "/a" at i = 2 and on "/a/b" at i = 4; i has to reach n for the last part to be
    // made.
    for (; i <= n; i++)
    {
        if (i < n && pPath[i] != '/' && pPath[i] != '\\') continue;
        if (i == 0) continue;
        memcpy(aWork, pPath, i);
        aWork[i] = 0;
        // A failed prefix is logged but does not end the loop. EEXIST is also what a plain file in
        // the way gives, so only the DirectoryExists check at the end decides the result.
        if (mkdir(aWork, 0755) != 0 && errno != EEXIST)
            Log::WarningF(Log::kCategoryDebug, "Could not create directory: '%s' (errno: %d)", aWork, errno);
    }
    return DirectoryExists(sPath);
}

bool FileUtils::CreateDirectory(Pool, const String& sPath)
{
    return CreateDirectory(sPath);
}

bool FileUtils::DeleteFile(const String& sPath)
{
    if (sPath.IsEmpty()) return true;
    // A file that is already missing counts as deleted, because the state the caller asked for
    // holds.
    return unlink(sPath.GetBuffer()) == 0 || errno == ENOENT;
}

bool FileUtils::DeleteFile(Pool, const String& sPath)
{
    return DeleteFile(sPath);
}

bool FileUtils::DeleteDirectory(const String& sPath, bool bWithContent)
{
    if (sPath.IsEmpty()) return false;
    struct stat oStat;
    // A link to a folder is not the folder: nothing behind it is removed.
    if (lstat(sPath.GetBuffer(), &oStat) != 0 || !S_ISDIR(oStat.st_mode)) return false;
    if (!bWithContent) return rmdir(sPath.GetBuffer()) == 0;
    WalkPath oPath;
    if (!oPath.Set(sPath.GetBuffer())) return false;
    RemoveTree(oPath);
    // The result is whether the folder is gone, not what RemoveTree answered.
    return lstat(sPath.GetBuffer(), &oStat) != 0;
}

bool FileUtils::DeleteDirectory(Pool, const String& sPath, bool bWithContent)
{
    return DeleteDirectory(sPath, bWithContent);
}

bool FileUtils::CopyFile(const String& sSource, const String& sDestination, bool bOverwrite)
{
    if (sSource.IsEmpty() || sDestination.IsEmpty()) return false;
    struct stat oStat;
    // This early check only saves copying for nothing. A file that appears during the copy is
    // caught by RenameNoReplace at the end.
    if (!bOverwrite && lstat(sDestination.GetBuffer(), &oStat) == 0) return false;
    int iSource = open(sSource.GetBuffer(), O_RDONLY | O_CLOEXEC);
    if (iSource < 0) return false;
    // fstat asks about the open descriptor, so the type and the permission bits belong to the very
    // file being read, even if the path is replaced meanwhile.
    bool bOk = fstat(iSource, &oStat) == 0 && S_ISREG(oStat.st_mode);
    if (bOk)
        bOk = ReplaceThroughTemporary(sDestination.GetBuffer(), CopyFileContent, &iSource, bOverwrite,
                                      oStat.st_mode & 0777);
    close(iSource);
    return bOk;
}

bool FileUtils::CopyDirectoryContent(const String& sSource, const String& sDestination, bool bOverwrite)
{
    if (sSource.IsEmpty() || sDestination.IsEmpty() || !DirectoryExists(sSource)) return false;
    // A destination inside the source would be copied into itself forever.
    char aSourceReal[PATH_MAX];
    if (!realpath(sSource.GetBuffer(), aSourceReal)) return false;
    // The destination has to exist before realpath can resolve it, so it is created ahead of the
    // comparison.
    if (!CreateDirectory(sDestination)) return false;
    char aDestinationReal[PATH_MAX];
    if (!realpath(sDestination.GetBuffer(), aDestinationReal)) return false;
    const size_t iSourceLength = strlen(aSourceReal);
    // The character after the common prefix tells a child from a neighbour: with source "/data/a",
    // "/data/a/b" is refused while "/data/ab" is allowed. The root needs the extra test, since its
    // own text already ends in the slash.
    if (strncmp(aDestinationReal, aSourceReal, iSourceLength) == 0 &&
        (aDestinationReal[iSourceLength] == 0 || aDestinationReal[iSourceLength] == '/' ||
         strcmp(aSourceReal, "/") == 0))
        return false;

    WalkPath oSource, oDestination;
    if (!oSource.Set(sSource.GetBuffer()) || !oDestination.Set(sDestination.GetBuffer())) return false;
    return CopyTree(oSource, oDestination, bOverwrite);
}

bool FileUtils::LoadFileBuffer(Pool, const String& sPath, Buffer& oBuffer)
{
    return oBuffer.LoadFromFile(sPath.GetBuffer(), 0, 0);
}

bool FileUtils::SaveFileBuffer(Pool, const String& sPath, const Buffer& oBuffer)
{
    return oBuffer.DumpToFile(sPath.GetBuffer());
}

bool FileUtils::SaveFileSafely(const char* pPath, const void* pData, uint32 iSize)
{
    // Null data is accepted only with size 0, which saves an empty file.
    if (!pPath || !pPath[0] || (!pData && iSize)) return false;
    // As a write in place would: a link is followed and the file it names is
    // replaced, and a file keeps its permission bits.
    char aTarget[PATH_MAX];
    pPath = SavedFileOf(pPath, aTarget);
    struct stat oStat;
    // stat now looks at the resolved file. A new file asks for 0666, which open narrows by the
    // umask.
    const mode_t iMode = stat(pPath, &oStat) == 0 && S_ISREG(oStat.st_mode) ? (oStat.st_mode & 07777) : 0666;
    MemoryContent oContent = {static_cast<const uint8*>(pData), iSize};
    return ReplaceThroughTemporary(pPath, WriteMemoryContent, &oContent, true, iMode);
}

uint32 FileUtils::RemoveLeftoverTemporaries(const char* pPath)
{
    if (!pPath || !pPath[0]) return 0;
    char aTarget[PATH_MAX];
    pPath = SavedFileOf(pPath, aTarget);
    const char* pSlash = strrchr(pPath, '/');
    const char* pName = pSlash ? pSlash + 1 : pPath;
    const size_t iNameLength = strlen(pName);
    char aFolder[kWalkPathSize];
    WalkPath oFolder;
    if (!FolderOf(pPath, aFolder) || !oFolder.Set(aFolder)) return 0;
    DIR* pDir = opendir(oFolder.aPath);
    if (!pDir) return 0;
    uint32 iRemoved = 0;
    while (const dirent* pEntry = readdir(pDir))
    {
        const char* p = pEntry->d_name;
        // The name must match from its first character: for "save.dat", the entry
        // "save.dat.tmp1234.7" goes on to the digit checks, while "old_save.dat.tmp1234.7" is
        // skipped.
        if (strncmp(p, pName, iNameLength) != 0 || strncmp(p + iNameLength, ".tmp", 4) != 0) continue;
        p += iNameLength + 4;
        // ".tmp", the process id, ".", the save's number, and nothing more.
        long iProcess = 0;
        const char* pDigits = p;
        // At most ten digits are taken, which bounds the number; an eleventh digit then fails the
        // test for the dot and the entry is left alone.
        for (; *p >= '0' && *p <= '9' && p - pDigits < 10; p++) iProcess = iProcess * 10 + (*p - '0');
        if (p == pDigits || *p != '.') continue;
        const char* pNumber = ++p;
        while (*p >= '0' && *p <= '9') p++;
        if (p == pNumber || *p) continue;
        // Signal 0 sends nothing and only tests whether the process exists; EPERM means it does
        // but belongs to someone else. Files of a living other process are kept. Those with this
        // process's own id are removed, so this must not run while the process is saving the same
        // path.
        if ((pid_t)iProcess != getpid() && (kill((pid_t)iProcess, 0) == 0 || errno == EPERM)) continue;
        uint32 iPrevious;
        if (!oFolder.Push(pEntry->d_name, iPrevious)) continue;
        struct stat oStat;
        if (lstat(oFolder.aPath, &oStat) == 0 && S_ISREG(oStat.st_mode) && unlink(oFolder.aPath) == 0) iRemoved++;
        oFolder.Cut(iPrevious);
    }
    closedir(pDir);
    return iRemoved;
}

//------------------------------------------------------------------------------
// Listings
//------------------------------------------------------------------------------
bool FileUtils::FindFiles(const String& sPattern, Array<String>& aNames)
{
    const char* pPattern = sPattern.GetBuffer();
    const uint32 n = sPattern.GetCharCount();
    const char* pSlash = strrchr(pPattern, '/');
    if (!pSlash || n < 1) return false;

    char aFolder[kWalkPathSize];
    const size_t iFolderLength = (size_t)(pSlash - pPattern);
    if (iFolderLength >= sizeof(aFolder)) return false;
    memcpy(aFolder, pPattern, iFolderLength);
    aFolder[iFolderLength] = 0;

    // Either every entry or one three-character extension.
    char aFilter[4] = {0, 0, 0, 0};
    if (pPattern[n - 1] != '*')
    {
        if (n < 3) return false;
        memcpy(aFilter, pPattern + n - 3, 3);
    }
    const bool bEveryEntry = aFilter[0] == 0;

    Array<String> aEntries;
    if (!ReadSortedEntries(aFolder, aEntries)) return false;
    bool bAppended = false;
    // The sorted list is walked backwards, so names are appended in descending byte order, "b.txt"
    // before "a.txt". Names already in aNames stay in front.
    for (uint32 i = aEntries.GetCount(); i-- > 0;)
    {
        const String& sName = aEntries[i];
        const char* pName = sName.GetBuffer();
        const uint32 iLength = sName.GetCharCount();
        bool bTake;
        // Even when every entry is wanted, a name starting with a dot has to pass the extension
        // test. That keeps out "." and "..", which are shorter than four characters.
        if (bEveryEntry && pName[0] != '.')
            bTake = true;
        else
            bTake = iLength > 3 && pName[iLength - 4] == '.' &&
                    (bEveryEntry || memcmp(pName + iLength - 3, aFilter, 3) == 0);
        if (bTake && aNames.Add(sName) >= 0) bAppended = true;
    }
    return bAppended;
}

bool FileUtils::FindDirectories(const String& sPath, Array<String>& aNames)
{
    if (sPath.IsEmpty() || !DirectoryExists(sPath)) return false;
    Array<String> aEntries;
    if (!ReadSortedEntries(sPath.GetBuffer(), aEntries)) return false;
    WalkPath oPath;
    if (!oPath.Set(sPath.GetBuffer())) return false;
    bool bAppended = false;
    for (uint32 i = aEntries.GetCount(); i-- > 0;)
    {
        const char* pName = aEntries[i].GetBuffer();
        if (IsDotEntry(pName)) continue;
        uint32 iPrevious;
        if (!oPath.Push(pName, iPrevious)) continue;
        // Opening the entry is the test for a folder, so a link to a folder is listed and a folder
        // without read permission is not. The path is cut right afterwards, so that both ways out
        // leave it restored.
        DIR* pDir = opendir(oPath.aPath);
        oPath.Cut(iPrevious);
        if (!pDir) continue;
        closedir(pDir);
        if (aNames.Add(aEntries[i]) >= 0) bAppended = true;
    }
    return bAppended;
}

bool FileUtils::FindFilesInDirectory(Pool, const String&, Array<String>&)
{
    return false;
}

//------------------------------------------------------------------------------
// Names
//------------------------------------------------------------------------------
void FileUtils::ConvertToValidFileName(String& sName)
{
    if (sName.IsEmpty()) return;
    static const char kScheme[] = "file://";
    const uint32 iSchemeLength = sizeof(kScheme) - 1;
    if (strncmp(sName.GetBuffer(), kScheme, iSchemeLength) == 0)
    {
        const String sRest(sName.GetBuffer() + iSchemeLength);
        sName = sRest;
    }
    const uint32 n = sName.GetCharCount();
    // The length test keeps the root "/" whole. One slash at most is removed, so "a//" becomes
    // "a/".
    if (n >= 2 && sName.GetBuffer()[n - 1] == '/' && sName != "file:///")
    {
        String sCut;
        sCut.AddData(n - 1, sName.GetBuffer());
        sName = sCut;
    }
}

void FileUtils::ConvertToValidDirectoryName(String& sName)
{
    ConvertToValidFileName(sName);
}

bool FileUtils::IsValidFileName(const String& sName)
{
    // Only ASCII letters, digits and the underscore pass, so "save_01" is valid while "save.01"
    // and any path with a slash are not. The empty name is valid, since no character fails.
    for (const char* p = sName.GetBuffer(); *p; p++)
    {
        const char c = *p;
        const bool bValid =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!bValid) return false;
    }
    return true;
}

//------------------------------------------------------------------------------
// File times
//------------------------------------------------------------------------------
namespace
{
// The compared fields in order of weight; the day of the week is left out.
const uint16 FileUtils::FileTime::*const aComparedFields[] = {
    &FileUtils::FileTime::iYear,        &FileUtils::FileTime::iMonth,  &FileUtils::FileTime::iDay,
    &FileUtils::FileTime::iHour,        &FileUtils::FileTime::iMinute, &FileUtils::FileTime::iSecond,
    &FileUtils::FileTime::iMillisecond,
};
} // namespace

int32 FileUtils::CompareFileTime(const FileTime& a, const FileTime& b)
{
    // The first field that differs decides, which works because the fields run from the year down
    // to the millisecond.
    for (const auto pField : aComparedFields)
    {
        if (a.*pField < b.*pField) return -1;
        if (a.*pField > b.*pField) return 1;
    }
    return 0;
}

int32 FileUtils::CompareFileTime(const FileTime& a, const FileTime& b, const FileTime& oTolerance)
{
    for (const auto pField : aComparedFields)
    {
        // Each field has its own tolerance, with no carry between fields. With a minute tolerance
        // of 2, 10:05 against 10:03 counts as equal in minutes and the seconds decide next; with a
        // tolerance of 1 the result is 1.
        const int32 iDelta = (int32)(a.*pField) - (int32)(b.*pField);
        const int32 iTolerance = (int32)(oTolerance.*pField);
        if (iDelta < -iTolerance) return -1;
        if (iDelta > iTolerance) return 1;
    }
    return 0;
}

int32 FileUtils::DeltaFileTime(const FileTime& a, const FileTime& b)
{
    // Positive when a is the later time. The subtraction is done in 64 bits and limited
    // afterwards.
    return ClampSeconds((int64)ToSeconds(a) - (int64)ToSeconds(b));
}

int32 FileUtils::DeltaFileTimeFromNow(const FileTime& oTime)
{
    FileTime oNow;
    // 0 stands both for a failed conversion of the current time and for a time equal to now. Times
    // in the past give positive results.
    if (!ToFileTime(time(nullptr), oNow)) return 0;
    return DeltaFileTime(oNow, oTime);
}

//------------------------------------------------------------------------------
// Persistent pool
//------------------------------------------------------------------------------
bool FileUtils::SetPersistentPoolUserID(uint32 iID)
{
    iPersistentPoolUserID = iID;
    return true;
}

bool FileUtils::SetPersistentPoolNuiSkeletonTrackingID(uint32 iID)
{
    iPersistentPoolNuiSkeletonTrackingID = iID;
    return true;
}

bool FileUtils::SetPersistentPoolProductParentalLevel(uint8 iLevel)
{
    iPersistentPoolProductParentalLevel = iLevel;
    return true;
}

bool FileUtils::SetPersistentPoolProductID(const String& sText)
{
    CopyCut(aPersistentPoolProductID, sizeof(aPersistentPoolProductID), sText);
    return true;
}

bool FileUtils::SetPersistentPoolProductName(const String& sText)
{
    CopyCut(aPersistentPoolProductName, sizeof(aPersistentPoolProductName), sText);
    return true;
}

bool FileUtils::SetPersistentPoolSavedataTitle(const String& sText)
{
    CopyCut(aPersistentPoolSavedataTitle, sizeof(aPersistentPoolSavedataTitle), sText);
    return true;
}

bool FileUtils::SetPersistentPoolSavedataDetails(const String& sText)
{
    CopyCut(aPersistentPoolSavedataDetails, sizeof(aPersistentPoolSavedataDetails), sText);
    return true;
}

bool FileUtils::ClearPersistentPoolLastOperationResult()
{
    // While an operation is marked busy its result is kept and the call is refused.
    if (bPersistentPoolBusy) return false;
    iPersistentPoolLastOperationResult = 0;
    return true;
}

bool FileUtils::StaysInsideItsFolder(const char* pName)
{
    // An absolute name would ignore the folder it is meant to be joined to. Both kinds of slash
    // are treated as separators, here and in the loop.
    if (!pName || pName[0] == '/' || pName[0] == '\\') return false;
    for (const char* pPart = pName; *pPart;)
    {
        const char* pEnd = pPart;
        while (*pEnd && *pEnd != '/' && *pEnd != '\\') pEnd++;
        // Only a part that is exactly ".." is refused, so "a..b" and "..." pass. "a/../b" is
        // refused although it would end up inside, because the parts are judged one by one, by
        // text alone and without resolving links.
        if (pEnd - pPart == 2 && pPart[0] == '.' && pPart[1] == '.') return false;
        // Steps over the separator, or stays on the terminator, which ends the loop. An empty name
        // never enters the loop and answers true.
        pPart = *pEnd ? pEnd + 1 : pEnd;
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
