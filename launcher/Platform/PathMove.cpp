//------------------------------------------------------------------------------
// Path moves: rename, or copy, sync and remove across file systems.
//------------------------------------------------------------------------------
#include "PathMove.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Keeps errno of the first failure across the clean-up calls that follow it.
class SavedError
{
public:
    // errno is read at construction, so the object must be declared after the failing call and
    // before the first clean-up call. The destructor puts the value back when the scope ends.
    SavedError() : iError(errno) {}
    ~SavedError() { errno = iError; }

private:
    int iError;
};

int OpenFolder(int iParent, const char* pName)
{
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, so neither the copy nor the
    // removal walks into a folder outside the tree.
    return openat(iParent, pName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool WriteAll(int iOut, const char* pData, size_t iCount)
{
    while (iCount > 0)
    {
        const ssize_t iWritten = write(iOut, pData, iCount);
        // A signal that arrives before any byte is written is no failure; the same bytes are tried
        // again.
        if (iWritten < 0 && errno == EINTR) continue;
        // A zero count is treated as failure too, as otherwise the loop could spin without
        // progress.
        if (iWritten <= 0) return false;
        // write may take less than asked: if 4096 of 65536 bytes go out, the next round starts at
        // byte 4096 with 61440 left.
        pData += iWritten;
        iCount -= (size_t)iWritten;
    }
    return true;
}

// Mode and times follow the source, as a rename would keep them.
bool FinishCopy(int iOut, const struct stat& oInfo)
{
    const struct timespec aTimes[2] = {oInfo.st_atim, oInfo.st_mtim};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644. Times are set after the content is written, since later writes would change
    // them again, and fsync comes last so that it covers mode and times as well.
    return fchmod(iOut, oInfo.st_mode & 07777) == 0 && futimens(iOut, aTimes) == 0 && fsync(iOut) == 0;
}

bool CopyFile(int iFromFolder, const char* pName, int iToFolder, const char* pToName,
              const struct stat& oInfo)
{
    const int iIn = openat(iFromFolder, pName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (iIn < 0) return false;
    // O_EXCL refuses a name that already exists. The file stays private to its owner (0600) until
    // FinishCopy gives it the source's mode.
    const int iOut = openat(iToFolder, pToName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (iOut < 0)
    {
        SavedError oKeep;
        close(iIn);
        return false;
    }
    bool bOk = true;
    // One buffer serves every call, which works because CopyFile never calls itself; two threads
    // must not copy at the same time.
    static char aBuffer[65536];
    for (;;)
    {
        const ssize_t iRead = read(iIn, aBuffer, sizeof(aBuffer));
        if (iRead < 0 && errno == EINTR) continue;
        if (iRead < 0) bOk = false;
        if (iRead <= 0) break;
        if (!WriteAll(iOut, aBuffer, (size_t)iRead))
        {
            bOk = false;
            break;
        }
    }
    bOk = bOk && FinishCopy(iOut, oInfo);
    SavedError oKeep;
    if (close(iOut) != 0 && bOk) bOk = false;
    close(iIn);
    return bOk;
}

bool CopyLink(int iFromFolder, const char* pName, int iToFolder, const char* pToName,
              const struct stat& oInfo)
{
    char aTarget[PATH_MAX];
    // readlinkat writes no terminator, so one byte is held back for the zero added below.
    const ssize_t iLength = readlinkat(iFromFolder, pName, aTarget, sizeof(aTarget) - 1);
    if (iLength < 0) return false;
    aTarget[iLength] = 0;
    if (symlinkat(aTarget, iToFolder, pToName) != 0) return false;
    const struct timespec aTimes[2] = {oInfo.st_atim, oInfo.st_mtim};
    // The link's times are a courtesy: the result is ignored and the copy counts as made without
    // them.
    utimensat(iToFolder, pToName, aTimes, AT_SYMLINK_NOFOLLOW);
    return true;
}

// Declared ahead because CopyFolder and CopyEntry call each other, once per folder level.
bool CopyEntry(int iFromFolder, const char* pName, int iToFolder, const char* pToName, int iDepth);

// Calls fEntry with each name of the listing but "." and "..". A failed entry
// ends the walk when bStopAtFailure is set, leaving its errno; false when an
// entry failed or the listing could not be read.
template <typename F>
bool ForEachEntry(DIR* pList, bool bStopAtFailure, F fEntry)
{
    bool bOk = true;
    for (;;)
    {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const struct dirent* pEntry = readdir(pList);
        if (!pEntry) return bOk && errno == 0;
        if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0) continue;
        if (fEntry(pEntry->d_name)) continue;
        bOk = false;
        if (bStopAtFailure) return false;
    }
}

bool CopyFolder(int iFromFolder, const char* pName, int iToFolder, const char* pToName,
                const struct stat& oInfo, int iDepth)
{
    // The moved entry has depth 0, so folders at depths 0 to 63 are copied and one at depth 64
    // fails the whole copy.
    if (iDepth >= PathMove::kMaximumDepth)
    {
        errno = ELOOP;
        return false;
    }
    const int iIn = OpenFolder(iFromFolder, pName);
    if (iIn < 0) return false;
    // Made with 0700 so that entries can be created inside even when the source folder is
    // read-only; its real mode follows in FinishCopy.
    if (mkdirat(iToFolder, pToName, 0700) != 0)
    {
        SavedError oKeep;
        close(iIn);
        return false;
    }
    const int iOut = OpenFolder(iToFolder, pToName);
    // On success the listing owns iIn and closedir closes it; when fdopendir fails, iIn is still
    // ours to close.
    DIR* pList = iOut >= 0 ? fdopendir(iIn) : nullptr;
    if (!pList)
    {
        SavedError oKeep;
        if (iOut >= 0) close(iOut);
        close(iIn);
        return false;
    }
    bool bOk = ForEachEntry(
        pList, true, [&](const char* pEntry) { return CopyEntry(iIn, pEntry, iOut, pEntry, iDepth + 1); });
    // Done after the entries, because creating them changes the folder's modification time.
    bOk = bOk && FinishCopy(iOut, oInfo);
    SavedError oKeep;
    close(iOut);
    closedir(pList);
    return bOk;
}

bool CopyEntry(int iFromFolder, const char* pName, int iToFolder, const char* pToName, int iDepth)
{
    struct stat oInfo;
    // Links are examined themselves, not what they point to, so they reach CopyLink.
    if (fstatat(iFromFolder, pName, &oInfo, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(oInfo.st_mode)) return CopyFile(iFromFolder, pName, iToFolder, pToName, oInfo);
    if (S_ISLNK(oInfo.st_mode)) return CopyLink(iFromFolder, pName, iToFolder, pToName, oInfo);
    if (S_ISDIR(oInfo.st_mode)) return CopyFolder(iFromFolder, pName, iToFolder, pToName, oInfo, iDepth);
    // Devices, pipes and sockets have no copy.
    errno = ENOTSUP;
    return false;
}

bool RemoveTree(int iFolder, const char* pName, int iDepth)
{
    struct stat oInfo;
    if (fstatat(iFolder, pName, &oInfo, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // A link to a folder ends here as well: the link goes and its target is untouched.
    if (!S_ISDIR(oInfo.st_mode)) return unlinkat(iFolder, pName, 0) == 0;
    if (iDepth >= PathMove::kMaximumDepth)
    {
        errno = ELOOP;
        return false;
    }
    const int iInner = OpenFolder(iFolder, pName);
    if (iInner < 0) return false;
    DIR* pList = fdopendir(iInner);
    if (!pList)
    {
        SavedError oKeep;
        close(iInner);
        return false;
    }
    // Unlike the copy, removal carries on past a failed entry and clears as much as it can.
    const bool bOk = ForEachEntry(pList, false,
                                  [&](const char* pEntry) { return RemoveTree(iInner, pEntry, iDepth + 1); });
    {
        SavedError oKeep;
        closedir(pList);
    }
    return bOk && unlinkat(iFolder, pName, AT_REMOVEDIR) == 0;
}

// The folder part of a path ("." when there is none); false when it does not
// fit or the path names no entry (empty, or ending with '/').
bool GetParentFolder(const char* pPath, char* pOut, size_t iSize)
{
    const size_t iLength = strlen(pPath);
    if (iLength == 0 || pPath[iLength - 1] == '/')
    {
        errno = EINVAL;
        return false;
    }
    // "/data/Saves" gives "/data", "/Saves" gives "/" and "Saves" gives ".".
    const char* pSlash = strrchr(pPath, '/');
    int iWritten;
    if (!pSlash)
        iWritten = snprintf(pOut, iSize, ".");
    else if (pSlash == pPath)
        iWritten = snprintf(pOut, iSize, "/");
    else
        iWritten = snprintf(pOut, iSize, "%.*s", (int)(pSlash - pPath), pPath);
    // snprintf returns the length it needed, so a value equal to iSize already means the text was
    // cut.
    if (iWritten < 0 || (size_t)iWritten >= iSize)
    {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

} // namespace

bool PathMove::Move(const char* pSource, const char* pTarget)
{
    if (!pSource || !pTarget)
    {
        errno = EINVAL;
        return false;
    }
    if (rename(pSource, pTarget) == 0) return true;
    // Only EXDEV, two different file systems, leads to the copy; other errors go straight to the
    // caller.
    if (errno != EXDEV) return false;
    return CopyThenRemove(pSource, pTarget);
}

bool PathMove::CopyThenRemove(const char* pSource, const char* pTarget)
{
    if (!pSource || !pTarget)
    {
        errno = EINVAL;
        return false;
    }
    struct stat oInfo;
    // Checked first, so a missing source fails before a work folder is made.
    if (fstatat(AT_FDCWD, pSource, &oInfo, AT_SYMLINK_NOFOLLOW) != 0) return false;

    // The copy is made in a private folder on the target's file system, so
    // that a half-made copy never stands at the target path.
    char aWork[PATH_MAX];
    if (!GetParentFolder(pTarget, aWork, sizeof(aWork))) return false;
    const size_t iParentLength = strlen(aWork);
    // Target "/data/Saves" gives "/data/.move-XXXXXX"; for "/Saves" the parent already ends with a
    // slash and none is added. mkdtemp then replaces the X's.
    const char* pSeparator = aWork[iParentLength - 1] == '/' ? "" : "/";
    if ((size_t)snprintf(aWork + iParentLength, sizeof(aWork) - iParentLength, "%s.move-XXXXXX",
                         pSeparator) >= sizeof(aWork) - iParentLength)
    {
        errno = ENAMETOOLONG;
        return false;
    }
    if (!mkdtemp(aWork)) return false;
    const int iWork = OpenFolder(AT_FDCWD, aWork);
    if (iWork < 0)
    {
        SavedError oKeep;
        rmdir(aWork);
        return false;
    }

    // Work folder and target share a parent, so this rename puts the finished copy in place in one
    // step.
    bool bPlaced =
        CopyEntry(AT_FDCWD, pSource, iWork, "entry", 0) && renameat(iWork, "entry", AT_FDCWD, pTarget) == 0;
    {
        SavedError oKeep;
        // Covers a failed copy and a failed rename alike. The work folder must be empty before
        // rmdir can remove it.
        if (!bPlaced) RemoveTree(iWork, "entry", 0);
        close(iWork);
        rmdir(aWork);
    }
    if (!bPlaced) return false;

    // The new entry's name reaches the disk before the source goes.
    char aParent[PATH_MAX];
    if (GetParentFolder(pTarget, aParent, sizeof(aParent)))
    {
        const int iParent = OpenFolder(AT_FDCWD, aParent);
        if (iParent >= 0)
        {
            fsync(iParent);
            close(iParent);
        }
    }
    // Reached only once the copy stands at the target, so until then the source is intact.
    return RemoveTree(AT_FDCWD, pSource, 0);
}
