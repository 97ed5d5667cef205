//------------------------------------------------------------------------------
// Device services stand-in: answers from this machine's environment, uname and
// machine id; the browser through xdg-open.
//------------------------------------------------------------------------------
#include "PDL.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to execve, so the opener runs with the engine's own environment.
extern char** environ;

namespace
{

// What the device calls were last told. The settings are only remembered here, and the PDLStandIn_
// functions read them back or change what the location calls answer.
struct StandInState
{
    bool bInitialised = false;
    int iOrientation = PDL_ORIENTATION_0;
    bool bScreenTimeout = true;
    bool bMusicPlaying = false;
    bool bLocationService = true;
    bool bTracking = false;
    // Counts every call to PDL_EnableLocationTracking, refused ones and those that switch it off
    // included.
    unsigned iTrackingCalls = 0;
    bool bHasFix = false;
    PDL_Location oFix = {0, 0, 0, -1};
};

StandInState oState;

// Copies the whole text or fails; an empty buffer is left on failure.
PDL_Err CopyWhole(const char* pText, char* pBuffer, int iBufferSize)
{
    // The buffer needs room for the closing zero: "abc" fits in 4 bytes, while with 3 the answer
    // is PDL_EBUFFERSIZE and an empty text.
    if (!pBuffer || iBufferSize <= 0) return PDL_EINVALIDINPUT;
    size_t iLength = strlen(pText);
    if (iLength >= (size_t)iBufferSize)
    {
        pBuffer[0] = 0;
        return PDL_EBUFFERSIZE;
    }
    memcpy(pBuffer, pText, iLength + 1);
    return PDL_NOERROR;
}

// Copies as much as fits.
PDL_Err CopyCut(const char* pText, char* pBuffer, int iBufferSize)
{
    if (!pBuffer || iBufferSize <= 0) return PDL_EINVALIDINPUT;
    // snprintf always ends the text with a zero: "tablet" into 4 bytes leaves "tab", and the call
    // still succeeds.
    snprintf(pBuffer, (size_t)iBufferSize, "%s", pText);
    return PDL_NOERROR;
}

// A variable set to an empty text counts as not set, so callers may read the first and last
// character without a check.
const char* NonEmptyEnv(const char* pName)
{
    const char* pValue = getenv(pName);
    return pValue && pValue[0] ? pValue : nullptr;
}

// The user's home from HOME, else from the password database.
bool GetHome(char* pOut, size_t iSize)
{
    const char* pHome = NonEmptyEnv("HOME");
    // snprintf answers the length the whole text needs. A value of iSize or more means it was cut,
    // and a cut path counts as failure.
    if (pHome) return (size_t)snprintf(pOut, iSize, "%s", pHome) < iSize;
    struct passwd oEntry;
    struct passwd* pEntry = nullptr;
    char aScratch[4096];
    // A user without an entry gives a return value of 0 and a null pEntry, so both are tested. The
    // entry's texts lie in aScratch and are copied out before it goes.
    if (getpwuid_r(getuid(), &oEntry, aScratch, sizeof(aScratch), &pEntry) != 0 || !pEntry ||
        !pEntry->pw_dir || !pEntry->pw_dir[0])
        return false;
    return (size_t)snprintf(pOut, iSize, "%s", pEntry->pw_dir) < iSize;
}

// The data folder with its trailing '/'.
bool GetDataFolder(char* pOut, size_t iSize)
{
    int iWritten;
    // The override is the whole folder, without the application id: "/tmp/q" becomes "/tmp/q/",
    // and "/tmp/q/" stays as it is. XDG_DATA_HOME counts only when absolute; a relative one falls
    // through to the home folder.
    if (const char* pOverride = NonEmptyEnv("QEL_DATA_DIR"))
    {
        size_t iLength = strlen(pOverride);
        iWritten = snprintf(pOut, iSize, "%s%s", pOverride, pOverride[iLength - 1] == '/' ? "" : "/");
    }
    else if (const char* pXdg = NonEmptyEnv("XDG_DATA_HOME"); pXdg && pXdg[0] == '/')
    {
        iWritten = snprintf(pOut, iSize, "%s/%s/", pXdg, PDL_APPLICATION_ID);
    }
    else
    {
        char aHome[1024];
        if (!GetHome(aHome, sizeof(aHome))) return false;
        iWritten = snprintf(pOut, iSize, "%s/.local/share/%s/", aHome, PDL_APPLICATION_ID);
    }
    return iWritten > 0 && (size_t)iWritten < iSize;
}

// mkdir -p with private folders; failures show later, when the folder is used.
void MakeFolders(const char* pPath)
{
    char aPath[4096];
    if ((size_t)snprintf(aPath, sizeof(aPath), "%s", pPath) >= sizeof(aPath)) return;
    // Starts after the first character so that a leading '/' is not cut to an empty name. "/a/b/"
    // makes "/a", then "/a/b"; the last mkdir then finds the folder there. Folders that exist keep
    // their permissions.
    for (char* p = aPath + 1; *p; p++)
    {
        if (*p != '/') continue;
        *p = 0;
        mkdir(aPath, 0700);
        *p = '/';
    }
    mkdir(aPath, 0700);
}

// Compares whole path parts: "a/../b" and ".." match, "a..b" and "..a/b" do not.
bool HasParentReference(const char* pName)
{
    for (const char* p = pName; *p;)
    {
        const char* pEnd = strchr(p, '/');
        size_t iLength = pEnd ? (size_t)(pEnd - p) : strlen(p);
        if (iLength == 2 && p[0] == '.' && p[1] == '.') return true;
        p += iLength;
        if (*p == '/') p++;
    }
    return false;
}

// The first executable file named pName in PATH's non-empty entries.
bool FindOnPath(const char* pName, char* pOut, size_t iSize)
{
    const char* pPath = getenv("PATH");
    if (!pPath) return false;
    for (const char* p = pPath;;)
    {
        const char* pEnd = strchr(p, ':');
        size_t iLength = pEnd ? (size_t)(pEnd - p) : strlen(p);
        // An empty entry would mean the current folder and is passed over, as is one whose joined
        // path does not fit.
        if (iLength > 0 && (size_t)snprintf(pOut, iSize, "%.*s/%s", (int)iLength, p, pName) < iSize)
        {
            struct stat oInfo;
            // Folders can pass the X_OK test too, hence the test for a regular file. stat follows
            // links, so a link to a program counts.
            if (stat(pOut, &oInfo) == 0 && S_ISREG(oInfo.st_mode) && access(pOut, X_OK) == 0) return true;
        }
        if (!pEnd) return false;
        p = pEnd + 1;
    }
}

// Closes every descriptor from iFirst to iLast (inclusive); async-signal-safe.
void CloseRange(int iFirst, int iLast)
{
    // Empty ranges happen: with the error pipe at descriptor 3, the range below it runs from 3 to
    // 2.
    if (iFirst > iLast) return;
    // A kernel without close_range makes the call fail, and the loop then closes them one by one.
    if (close_range((unsigned)iFirst, (unsigned)iLast, 0) == 0) return;
    for (int i = iFirst; i <= iLast; i++) close(i);
}

// Runs in the grandchild, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecOpener(const char* pProgram, char* const* aArguments, int iErrorPipe,
                             int iMaxDescriptor)
{
    // A session of its own takes the opener off the engine's terminal, whose signals then no
    // longer reach it.
    setsid();
    // The engine ignores SIGPIPE and its threads may block signals; an exec
    // keeps both, and the opener should start as from a fresh login.
    struct sigaction oDefault;
    memset(&oDefault, 0, sizeof(oDefault));
    oDefault.sa_handler = SIG_DFL;
    // SIGKILL and SIGSTOP refuse the change, which does no harm. The handlers go before the mask
    // is cleared, so a signal let through meets the default action and not a handler of the
    // engine.
    for (int iSignal = 1; iSignal < NSIG; iSignal++) sigaction(iSignal, &oDefault, nullptr);
    sigset_t oNone;
    sigemptyset(&oNone);
    sigprocmask(SIG_SETMASK, &oNone, nullptr);

    int iNull = open("/dev/null", O_RDONLY);
    // When descriptor 0 was closed, open already returned it and nothing needs moving. Output and
    // error stay the engine's.
    if (iNull >= 0 && iNull != STDIN_FILENO)
    {
        dup2(iNull, STDIN_FILENO);
        close(iNull);
    }
    // Files, sockets and pipes of the engine stay with the engine. The error
    // pipe closes itself on a successful exec.
    if (iErrorPipe > STDERR_FILENO)
    {
        // Closes around the pipe: with the pipe at 7, descriptors 3 to 6 and 8 to the maximum go.
        CloseRange(STDERR_FILENO + 1, iErrorPipe - 1);
        CloseRange(iErrorPipe + 1, iMaxDescriptor);
    }
    else
    {
        CloseRange(STDERR_FILENO + 1, iMaxDescriptor);
    }

    execve(pProgram, aArguments, environ);
    // Reached only when execve failed. errno is saved before write can change it.
    int iError = errno;
    ssize_t iIgnored = write(iErrorPipe, &iError, sizeof(iError));
    (void)iIgnored;
    // _exit leaves out the exit handlers and the buffered output copied from the engine, which
    // exit would run and write a second time.
    _exit(127);
}

} // namespace

//------------------------------------------------------------------------------
// Start-up and shut-down
//------------------------------------------------------------------------------
PDL_Err PDL_Init(unsigned int)
{
    oState.bInitialised = true;
    return PDL_NOERROR;
}

PDL_Err PDL_Quit()
{
    oState.bTracking = false;
    oState.bInitialised = false;
    return PDL_NOERROR;
}

//------------------------------------------------------------------------------
// Files and browser
//------------------------------------------------------------------------------
PDL_Err PDL_GetDataFilePath(const char* pFileName, char* pBuffer, int iBufferSize)
{
    if (!pFileName || !pBuffer || iBufferSize <= 0) return PDL_EINVALIDINPUT;
    // From here on, each failure leaves an empty text in the caller's buffer.
    pBuffer[0] = 0;
    // The name is joined to the folder as text, so an absolute name or a ".." part is refused to
    // keep the result below the folder.
    if (pFileName[0] == '/' || HasParentReference(pFileName)) return PDL_EINVALIDINPUT;
    char aFolder[4096];
    if (!GetDataFolder(aFolder, sizeof(aFolder))) return PDL_ESYSTEM;
    // Makes the data folder itself; subfolders named in pFileName are left to the caller.
    MakeFolders(aFolder);
    char aPath[8192];
    if ((size_t)snprintf(aPath, sizeof(aPath), "%s%s", aFolder, pFileName) >= sizeof(aPath))
        return PDL_EBUFFERSIZE;
    return CopyWhole(aPath, pBuffer, iBufferSize);
}

PDL_Err PDL_LaunchBrowser(const char* pAddress)
{
    // xdg-open would read an address that begins with '-' as an option.
    if (!pAddress || !pAddress[0] || pAddress[0] == '-') return PDL_EINVALIDINPUT;

    // Everything the children need is prepared here: after fork only
    // async-signal-safe calls are allowed (the engine has other threads).
    char aProgram[4096];
    if (!FindOnPath("xdg-open", aProgram, sizeof(aProgram))) return PDL_ENOTFOUND;
    char aName[] = "xdg-open";
    char* aArguments[] = {aName, const_cast<char*>(pAddress), nullptr};
    struct rlimit oLimit;
    // Upper bound for closing descriptors in the opener. A soft limit of 1024 gives 1023; with no
    // limit, or one of 1048576 or more, 65535 stays, so that the one-by-one loop remains short.
    int iMaxDescriptor = 65535;
    if (getrlimit(RLIMIT_NOFILE, &oLimit) == 0 && oLimit.rlim_cur != RLIM_INFINITY &&
        oLimit.rlim_cur < 1048576)
        iMaxDescriptor = (int)oLimit.rlim_cur - 1;

    int aPipe[2];
    // Close-on-exec is what reports success: a successful exec closes the write end, and the
    // parent reads the end of the pipe. A failed one sends its errno first.
    if (pipe2(aPipe, O_CLOEXEC) != 0) return PDL_ESYSTEM;

    pid_t iChild = fork();
    if (iChild < 0)
    {
        close(aPipe[0]);
        close(aPipe[1]);
        return PDL_ESYSTEM;
    }
    if (iChild == 0)
    {
        // The intermediate child: its child, the opener, is adopted by init
        // when it exits, so neither stays a zombie of ours.
        close(aPipe[0]);
        pid_t iOpener = fork();
        if (iOpener < 0) _exit(1);
        if (iOpener == 0) ExecOpener(aProgram, aArguments, aPipe[1], iMaxDescriptor);
        // Leaves at once, so the parent's waitpid is short however long the browser runs.
        _exit(0);
    }

    // Has to come before the read: while the parent holds a write end itself, the read never sees
    // the end of the pipe.
    close(aPipe[1]);
    int iStatus = 0;
    pid_t iWaited;
    do iWaited = waitpid(iChild, &iStatus, 0);
    while (iWaited < 0 && errno == EINTR);
    // Exit code 0 says that the second fork worked.
    bool bForked = iWaited == iChild && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;

    // The pipe closes without data when exec succeeded.
    int iExecError = 0;
    ssize_t iRead;
    // Waits until the opener has either started or failed.
    do iRead = read(aPipe[0], &iExecError, sizeof(iExecError));
    while (iRead < 0 && errno == EINTR);
    close(aPipe[0]);

    // Tested before iRead, because a failed second fork also closes the pipe without data and
    // would pass for success.
    if (!bForked) return PDL_ESYSTEM;
    if (iRead > 0) return PDL_ENOTFOUND;
    return PDL_NOERROR;
}

//------------------------------------------------------------------------------
// Device facts
//------------------------------------------------------------------------------
PDL_Err PDL_GetDeviceName(char* pBuffer, int iBufferSize)
{
    struct utsname oName;
    if (uname(&oName) != 0) return PDL_ESYSTEM;
    return CopyCut(oName.nodename, pBuffer, iBufferSize);
}

const char* PDL_GetHardware()
{
    // Static because the caller receives the pointer; the next call writes the same buffer again.
    static char aHardware[sizeof(utsname::machine)];
    struct utsname oName;
    if (uname(&oName) != 0) return nullptr;
    snprintf(aHardware, sizeof(aHardware), "%s", oName.machine);
    return aHardware;
}

PDL_Err PDL_GetOSVersion(PDL_OSVersion* pVersion)
{
    if (!pVersion) return PDL_EINVALIDINPUT;
    struct utsname oName;
    if (uname(&oName) != 0) return PDL_ESYSTEM;
    // "6.1.0-18-amd64": the numbers up to the first character that is neither
    // a digit nor a point; missing parts are 0.
    int32_t aNumbers[3] = {0, 0, 0};
    const char* p = oName.release;
    // "6.1.0-18-amd64" gives 6, 1 and 0. "5.15-rc1" stops at the '-' after 15 and gives 5, 15 and
    // 0.
    for (int i = 0; i < 3 && *p >= '0' && *p <= '9'; i++)
    {
        char* pEnd = nullptr;
        unsigned long iValue = strtoul(p, &pEnd, 10);
        // Held to the largest int32_t, since strtoul can return more.
        aNumbers[i] = iValue > 0x7FFFFFFFul ? 0x7FFFFFFF : (int32_t)iValue;
        p = pEnd;
        if (*p != '.') break;
        p++;
    }
    pVersion->iMajor = aNumbers[0];
    pVersion->iMinor = aNumbers[1];
    pVersion->iRevision = aNumbers[2];
    snprintf(pVersion->aName, sizeof(pVersion->aName), "%s %s", oName.sysname, oName.release);
    return PDL_NOERROR;
}

PDL_Err PDL_GetUniqueID(char* pBuffer, int iBufferSize)
{
    if (!pBuffer || iBufferSize <= 0) return PDL_EINVALIDINPUT;
    pBuffer[0] = 0;
    static const char* const aFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    for (const char* pFile : aFiles)
    {
        FILE* pIn = fopen(pFile, "re");
        if (!pIn) continue;
        char aLine[128];
        bool bRead = fgets(aLine, sizeof(aLine), pIn) != nullptr;
        fclose(pIn);
        if (!bRead) continue;
        // One line of hexadecimal digits; anything else is not an id.
        size_t iLength = strspn(aLine, "0123456789abcdefABCDEF");
        // The digits must reach the end of the line; otherwise the next file is tried.
        if (iLength == 0 || (aLine[iLength] != 0 && aLine[iLength] != '\n')) continue;
        aLine[iLength] = 0;
        // A buffer too small for the id ends the search with PDL_EBUFFERSIZE; the second file is
        // not tried.
        return CopyWhole(aLine, pBuffer, iBufferSize);
    }
    return PDL_ENOTFOUND;
}

PDL_Err PDL_GetLanguage(char* pBuffer, int iBufferSize)
{
    if (!pBuffer || iBufferSize <= 0) return PDL_EINVALIDINPUT;
    // The usual order of precedence for the language of messages: LC_ALL, LC_MESSAGES, LANG.
    const char* pLocale = NonEmptyEnv("LC_ALL");
    if (!pLocale) pLocale = NonEmptyEnv("LC_MESSAGES");
    if (!pLocale) pLocale = NonEmptyEnv("LANG");
    if (!pLocale) pLocale = "";
    // Cuts off the character set and the modifier: "fr_CA.UTF-8" gives "fr_CA", "de_DE@euro" gives
    // "de_DE".
    size_t iLength = strcspn(pLocale, ".@");
    // C and POSIX name no language. "C.UTF-8" is already down to "C" here, so it too gives an
    // empty text, with PDL_NOERROR.
    if ((iLength == 1 && pLocale[0] == 'C') || (iLength == 5 && strncmp(pLocale, "POSIX", 5) == 0))
        iLength = 0;
    snprintf(pBuffer, (size_t)iBufferSize, "%.*s", (int)iLength, pLocale);
    return PDL_NOERROR;
}

//------------------------------------------------------------------------------
// Device controls
//------------------------------------------------------------------------------
PDL_Err PDL_SetOrientation(int iOrientation)
{
    // Relies on the orientation constants forming one range from PDL_ORIENTATION_0 to
    // PDL_ORIENTATION_90.
    if (iOrientation < PDL_ORIENTATION_0 || iOrientation > PDL_ORIENTATION_90) return PDL_EINVALIDINPUT;
    oState.iOrientation = iOrientation;
    return PDL_NOERROR;
}

PDL_Err PDL_ScreenTimeoutEnable(bool bEnable)
{
    oState.bScreenTimeout = bEnable;
    return PDL_NOERROR;
}

PDL_Err PDL_NotifyMusicPlaying(bool bPlaying)
{
    oState.bMusicPlaying = bPlaying;
    return PDL_NOERROR;
}

//------------------------------------------------------------------------------
// Location
//------------------------------------------------------------------------------
PDL_Err PDL_EnableLocationTracking(bool bEnable)
{
    oState.iTrackingCalls++;
    // Only switching on can be refused; switching off works with the service disabled too.
    if (bEnable && !oState.bLocationService) return PDL_ELOCATION;
    oState.bTracking = bEnable;
    return PDL_NOERROR;
}

PDL_Err PDL_GetLocation(PDL_Location* pLocation)
{
    if (!pLocation) return PDL_EINVALIDINPUT;
    // The order decides the answer: without tracking it is PDL_ELOCATION even when a fix is set,
    // and PDL_ENOFIX means tracking runs but has no position.
    if (!oState.bTracking) return PDL_ELOCATION;
    if (!oState.bHasFix) return PDL_ENOFIX;
    *pLocation = oState.oFix;
    return PDL_NOERROR;
}

//------------------------------------------------------------------------------
// Stand-in state
//------------------------------------------------------------------------------
int PDLStandIn_GetOrientation()
{
    return oState.iOrientation;
}
bool PDLStandIn_IsScreenTimeoutEnabled()
{
    return oState.bScreenTimeout;
}
bool PDLStandIn_IsMusicPlaying()
{
    return oState.bMusicPlaying;
}
bool PDLStandIn_IsLocationTracking()
{
    return oState.bTracking;
}
unsigned PDLStandIn_GetLocationTrackingCallCount()
{
    return oState.iTrackingCalls;
}

void PDLStandIn_SetLocationServiceEnabled(bool bEnabled)
{
    oState.bLocationService = bEnabled;
    // Disabling the service ends tracking as well. Enabling it again does not resume it:
    // PDL_EnableLocationTracking must be called anew.
    if (!bEnabled) oState.bTracking = false;
}

void PDLStandIn_SetLocationFix(const PDL_Location* pFix)
{
    // Null takes the fix away. The old position stays in oFix, but bHasFix keeps PDL_GetLocation
    // from handing it out.
    oState.bHasFix = pFix != nullptr;
    if (pFix) oState.oFix = *pFix;
}
