/*
 * Calls the PDL functions in this process and compares their answers with the system's own: uname,
 * the machine id file, and the folder and locale variables. Variables are set through ScopedEnv
 * objects that live for one case or test. Orientation, tracking and the location service are state
 * of the whole process, so the tests that change them end by setting them back. The browser tests
 * put a script named xdg-open on PATH and learn what was started from the files it leaves in a
 * scratch folder.
 */
#include "Platform/PDL.h"

#include "launcher/StandInEnvironment.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using QelTest::ReadFile;
using QelTest::ScopedEnv;
using QelTest::ScratchFolder;

namespace
{

// stat follows symbolic links, so a link to a folder counts; a path that cannot be read gives
// false.
bool IsFolder(const std::string& sPath)
{
    struct stat oInfo;
    return stat(sPath.c_str(), &oInfo) == 0 && S_ISDIR(oInfo.st_mode);
}

// Gives the path, or "error" and the code as text, so that one comparison covers both outcomes.
// The buffer starts full of 'x', so the path reads back right only if the call writes its own
// terminator. iSize must not exceed the buffer's 1024 bytes.
std::string DataFilePath(const char* pName, int iSize = 1023)
{
    std::vector<char> aBuffer(1024, 'x');
    PDL_Err iResult = PDL_GetDataFilePath(pName, aBuffer.data(), iSize);
    return iResult == PDL_NOERROR ? std::string(aBuffer.data()) : "error " + std::to_string(iResult);
}

} // namespace

//------------------------------------------------------------------------------
// Data folder
//------------------------------------------------------------------------------
TEST(PDL, DataFolderFollowsOverrideThenXdgThenHome)
{
    ScratchFolder oScratch;
    const std::string sRoot = oScratch.Path();
    const std::string sId = PDL_APPLICATION_ID;
    // The first two rows show that the override gets a closing slash only if it lacks one, beats
    // XDG and takes no application id; the two fallbacks do append the id.
    const struct
    {
        std::string sOverride;
        std::string sXdg;
        std::string sExpected;
    } aCases[] = {
        {sRoot + "/override", "", sRoot + "/override/"},
        {sRoot + "/override/", sRoot + "/xdg", sRoot + "/override/"},
        {"", sRoot + "/xdg", sRoot + "/xdg/" + sId + "/"},
        // XDG paths must be absolute; a relative one is ignored.
        {"", "relative/xdg", sRoot + "/home/.local/share/" + sId + "/"},
        {"", "", sRoot + "/home/.local/share/" + sId + "/"},
    };
    for (const auto& oCase : aCases)
    {
        // An empty entry in the table is passed as null, not as an empty value.
        ScopedEnv oOverride("QEL_DATA_DIR", oCase.sOverride.empty() ? nullptr : oCase.sOverride.c_str());
        ScopedEnv oXdg("XDG_DATA_HOME", oCase.sXdg.empty() ? nullptr : oCase.sXdg.c_str());
        // Set for every row, so that the fallback rows make their folders in the scratch folder
        // and not in the user's home.
        ScopedEnv oHome("HOME", (sRoot + "/home").c_str());
        EXPECT_EQ(oCase.sExpected, DataFilePath("")) << oCase.sXdg;
        // The folder is made, so that the start-up probe can write in it.
        EXPECT_TRUE(IsFolder(oCase.sExpected)) << oCase.sExpected;
        // By now the folder exists, so this also shows that finding it there is no error.
        EXPECT_EQ(oCase.sExpected + "test.dat", DataFilePath("test.dat"));
    }
}

TEST(PDL, DataFilePathKeepsFilesInTheFolderAndInTheBuffer)
{
    ScratchFolder oScratch;
    ScopedEnv oOverride("QEL_DATA_DIR", oScratch.Path().c_str());
    const std::string sFolder = oScratch.Path() + "/";
    EXPECT_EQ(sFolder + "Saves/kpsave.qvs", DataFilePath("Saves/kpsave.qvs"));
    // Two dots inside a name are harmless; only a whole component of ".." is refused.
    EXPECT_EQ(sFolder + "a..b", DataFilePath("a..b"));
    // "Saves/.." is refused although it would resolve to the data folder itself: the rule looks at
    // the components, not at where the path ends up.
    for (const char* pName : {"/etc/passwd", "..", "../x", "Saves/../../x", "Saves/.."})
        EXPECT_EQ("error " + std::to_string(PDL_EINVALIDINPUT), DataFilePath(pName)) << pName;
    EXPECT_EQ(PDL_EINVALIDINPUT, PDL_GetDataFilePath(nullptr, nullptr, 10));

    // Exactly the folder's length plus the terminator fits; one byte less not.
    const int iFits = (int)sFolder.size() + 1;
    EXPECT_EQ(sFolder, DataFilePath("", iFits));
    // The buffer is one byte longer than the size the call is told. With a folder path of 20
    // characters iFits is 21 and the call hears 20, so the last 'x' must survive.
    std::vector<char> aBuffer(iFits, 'x');
    EXPECT_EQ(PDL_EBUFFERSIZE, PDL_GetDataFilePath("", aBuffer.data(), iFits - 1));
    // A refused call leaves an empty string, not a cut path that would name another place.
    EXPECT_EQ(0, aBuffer[0]);
    EXPECT_EQ('x', aBuffer[iFits - 1]);
}

//------------------------------------------------------------------------------
// Device facts
//------------------------------------------------------------------------------
TEST(PDL, DeviceFactsComeFromUname)
{
    struct utsname oName;
    ASSERT_EQ(0, uname(&oName));

    char aName[255];
    ASSERT_EQ(PDL_NOERROR, PDL_GetDeviceName(aName, 254));
    EXPECT_STREQ(oName.nodename, aName);
    // Unlike a path, a device name is cut to fit: four bytes take three characters and the
    // terminator.
    char aShort[4];
    ASSERT_EQ(PDL_NOERROR, PDL_GetDeviceName(aShort, sizeof(aShort)));
    EXPECT_EQ(std::string(oName.nodename).substr(0, 3), aShort);

    ASSERT_NE(nullptr, PDL_GetHardware());
    EXPECT_STREQ(oName.machine, PDL_GetHardware());

    PDL_OSVersion oVersion;
    static_assert(sizeof(PDL_OSVersion) >= 268, "the caller's record holds at least 268 bytes");
    ASSERT_EQ(PDL_NOERROR, PDL_GetOSVersion(&oVersion));
    unsigned iMajor = 0, iMinor = 0, iRevision = 0;
    // Two numbers are enough. For a release such as "6.1-rc3" the scan stops after 6 and 1, and
    // iRevision keeps its 0, which the call must then report as well.
    ASSERT_GE(sscanf(oName.release, "%u.%u.%u", &iMajor, &iMinor, &iRevision), 2);
    EXPECT_EQ((int)iMajor, oVersion.iMajor);
    EXPECT_EQ((int)iMinor, oVersion.iMinor);
    EXPECT_EQ((int)iRevision, oVersion.iRevision);
    // The release only has to appear somewhere in the name, so other text may stand around it.
    EXPECT_NE(nullptr, strstr(oVersion.aName, oName.release));
}

TEST(PDL, UniqueIdIsTheMachineIdEveryTime)
{
    std::string sMachineId = ReadFile("/etc/machine-id");
    // The second place is read only when the first yields nothing.
    if (sMachineId.empty()) sMachineId = ReadFile("/var/lib/dbus/machine-id");
    if (sMachineId.empty()) GTEST_SKIP() << "this machine has no machine id";
    // Drops the line end; without one, find gives npos and substr keeps the whole text.
    sMachineId = sMachineId.substr(0, sMachineId.find('\n'));

    char aFirst[64], aSecond[64];
    ASSERT_EQ(PDL_NOERROR, PDL_GetUniqueID(aFirst, sizeof(aFirst)));
    ASSERT_EQ(PDL_NOERROR, PDL_GetUniqueID(aSecond, sizeof(aSecond)));
    EXPECT_EQ(sMachineId, aFirst);
    EXPECT_STREQ(aFirst, aSecond);

    // A cut id would be another device's: too small a buffer gets nothing.
    char aSmall[8] = "xxxxxxx";
    EXPECT_EQ(PDL_EBUFFERSIZE, PDL_GetUniqueID(aSmall, sizeof(aSmall)));
    EXPECT_EQ(0, aSmall[0]);
}

TEST(PDL, LanguageTagFollowsTheLocaleVariables)
{
    // The first variable that is set and not empty wins, in the order LC_ALL, LC_MESSAGES, LANG.
    // What follows '.' or '@' is dropped, so "sr_RS@latin" gives "sr_RS". C and POSIX name no
    // language: the call still succeeds, with an empty tag.
    const struct
    {
        const char* pAll;
        const char* pMessages;
        const char* pLang;
        const char* pExpected;
    } aCases[] = {
        {nullptr, nullptr, "fr_FR.UTF-8", "fr_FR"},
        {nullptr, nullptr, "de_DE", "de_DE"},
        {nullptr, nullptr, "sr_RS@latin", "sr_RS"},
        {nullptr, "it_IT.UTF-8", "fr_FR.UTF-8", "it_IT"},
        {"ja_JP.UTF-8", "it_IT.UTF-8", "fr_FR.UTF-8", "ja_JP"},
        {"", "", "en_US.UTF-8", "en_US"},
        {nullptr, nullptr, "C.UTF-8", ""},
        {nullptr, nullptr, "C", ""},
        {nullptr, nullptr, "POSIX", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& oCase : aCases)
    {
        ScopedEnv oAll("LC_ALL", oCase.pAll);
        ScopedEnv oMessages("LC_MESSAGES", oCase.pMessages);
        ScopedEnv oLang("LANG", oCase.pLang);
        char aTag[64];
        // Filled so that an empty tag must have been written by the call and is not left over from
        // a zeroed buffer.
        memset(aTag, 'x', sizeof(aTag));
        ASSERT_EQ(PDL_NOERROR, PDL_GetLanguage(aTag, sizeof(aTag)));
        EXPECT_STREQ(oCase.pExpected, aTag) << (oCase.pLang ? oCase.pLang : "(no LANG)");
    }
    // LC_ALL outranks whatever the surrounding environment sets. Three bytes hold "pt" and the
    // terminator, so a cut tag is still accepted here, unlike a cut id.
    ScopedEnv oAll("LC_ALL", "pt_BR.UTF-8");
    char aShort[3];
    ASSERT_EQ(PDL_NOERROR, PDL_GetLanguage(aShort, sizeof(aShort)));
    EXPECT_STREQ("pt", aShort);
}

//------------------------------------------------------------------------------
// Device controls and location
//------------------------------------------------------------------------------
TEST(PDL, ControlsAreRemembered)
{
    // PDL_ORIENTATION_0 comes last: it is the value that the refused calls below must leave in
    // place.
    for (int iCode : {PDL_ORIENTATION_90, PDL_ORIENTATION_180, PDL_ORIENTATION_270, PDL_ORIENTATION_0})
    {
        EXPECT_EQ(PDL_NOERROR, PDL_SetOrientation(iCode));
        EXPECT_EQ(iCode, PDLStandIn_GetOrientation());
    }
    EXPECT_EQ(PDL_EINVALIDINPUT, PDL_SetOrientation(4));
    EXPECT_EQ(PDL_EINVALIDINPUT, PDL_SetOrientation(-1));
    EXPECT_EQ(PDL_ORIENTATION_0, PDLStandIn_GetOrientation());

    // Each switch is turned both ways, so a getter with a fixed answer would fail one of its two
    // checks.
    EXPECT_EQ(PDL_NOERROR, PDL_ScreenTimeoutEnable(false));
    EXPECT_FALSE(PDLStandIn_IsScreenTimeoutEnabled());
    EXPECT_EQ(PDL_NOERROR, PDL_ScreenTimeoutEnable(true));
    EXPECT_TRUE(PDLStandIn_IsScreenTimeoutEnabled());

    EXPECT_EQ(PDL_NOERROR, PDL_NotifyMusicPlaying(true));
    EXPECT_TRUE(PDLStandIn_IsMusicPlaying());
    EXPECT_EQ(PDL_NOERROR, PDL_NotifyMusicPlaying(false));
    EXPECT_FALSE(PDLStandIn_IsMusicPlaying());
}

TEST(PDL, LocationTrackingRunsWithoutAFix)
{
    // The fields start with distinct values other than zero, so that a call which clears or fills
    // the record shows in the comparison below.
    PDL_Location oFix = {1, 2, 3, 4};
    const PDL_Location oUntouched = oFix;
    EXPECT_EQ(PDL_ELOCATION, PDL_GetLocation(&oFix)) << "tracking is off";

    ASSERT_EQ(PDL_NOERROR, PDL_EnableLocationTracking(true));
    EXPECT_TRUE(PDLStandIn_IsLocationTracking());
    // Tracking that is on but has no position has its own code, distinct from tracking that is
    // off.
    EXPECT_EQ(PDL_ENOFIX, PDL_GetLocation(&oFix));
    EXPECT_EQ(0, memcmp(&oUntouched, &oFix, sizeof(oFix))) << "no fix writes nothing";
    EXPECT_EQ(PDL_EINVALIDINPUT, PDL_GetLocation(nullptr));

    // Quitting the library stops tracking.
    ASSERT_EQ(PDL_NOERROR, PDL_Quit());
    EXPECT_FALSE(PDLStandIn_IsLocationTracking());
    EXPECT_EQ(PDL_ELOCATION, PDL_GetLocation(&oFix));
    // Starts the library again for the checks below and for later tests in this process.
    EXPECT_EQ(PDL_NOERROR, PDL_Init(0));

    // With the device's location service off, tracking cannot start.
    PDLStandIn_SetLocationServiceEnabled(false);
    EXPECT_EQ(PDL_ELOCATION, PDL_EnableLocationTracking(true));
    EXPECT_FALSE(PDLStandIn_IsLocationTracking());
    // Switching tracking off succeeds even while the service is disabled.
    EXPECT_EQ(PDL_NOERROR, PDL_EnableLocationTracking(false));
    // Left disabled, the service would make later attempts to start tracking in this process fail.
    PDLStandIn_SetLocationServiceEnabled(true);
}

//------------------------------------------------------------------------------
// Browser
//------------------------------------------------------------------------------
namespace
{

// A stand-in xdg-open on PATH that records, per call, its arguments (each
// followed by a zero byte), whether descriptor 57 reached it, and its signal
// ignored signals; then marks the call done.
class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sDir = oScratch.Path();
        mkdir((sDir + "/bin").c_str(), 0700);
        // printf repeats its format for each argument, which keeps the boundaries between them.
        // The files are written under tmp names, then renamed, and the .done file comes last, so
        // whoever sees it finds the other two complete. The shell's process id in the names keeps
        // calls apart.
        const std::string sScript = "#!/bin/sh\n"
                                    "d='" +
                                    sDir +
                                    "'\n"
                                    "printf '%s\\0' \"$@\" > \"$d/tmp.$$.args\"\n"
                                    "{ if [ -e /proc/$$/fd/57 ]; then echo leaked; else echo closed; fi\n"
                                    "  grep '^SigIgn' /proc/$$/status; } > \"$d/tmp.$$.info\"\n"
                                    "mv \"$d/tmp.$$.args\" \"$d/call.$$.args\"\n"
                                    "mv \"$d/tmp.$$.info\" \"$d/call.$$.info\"\n"
                                    ": > \"$d/call.$$.done\"\n";
        const std::string sOpener = sDir + "/bin/xdg-open";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before anything runs it.
        std::ofstream(sOpener) << sScript;
        chmod(sOpener.c_str(), 0700);
        std::string sPath = sDir + "/bin:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        pPath.reset(new ScopedEnv("PATH", sPath.c_str()));
    }

    // The recorded calls' file stems, waiting up to 20 s for iCount of them.
    std::vector<std::string> WaitForCalls(size_t iCount)
    {
        // Rebuilt on every pass. The wait ends as soon as iCount calls are done, but when time
        // runs out the shorter list is returned without an error, so callers check its size. An
        // iCount of 0 looks just once.
        std::vector<std::string> aCalls;
        for (int iTry = 0; iTry < 2000; iTry++)
        {
            aCalls.clear();
            for (const auto& oEntry : std::filesystem::directory_iterator(sDir))
            {
                std::string sName = oEntry.path().filename().string();
                size_t iDone = sName.rfind(".done");
                // Accepts ".done" only at the end of the name: in "call.12.done" it is found at 7,
                // and 7 + 5 is the length 12, which leaves the stem "call.12".
                if (iDone != std::string::npos && iDone + 5 == sName.size())
                    aCalls.push_back(sDir + "/" + sName.substr(0, iDone));
            }
            if (aCalls.size() >= iCount) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return aCalls;
    }

    // Call it after WaitForCalls: once a call's .done file exists, the script adds no more files
    // for that call.
    void ForgetCalls()
    {
        for (const auto& oEntry : std::filesystem::directory_iterator(sDir))
            if (oEntry.path().filename().string().rfind("call.", 0) == 0)
                std::filesystem::remove(oEntry.path());
    }

    // Members are destroyed in reverse order, so the PATH setting goes before the scratch folder
    // it points into.
    ScratchFolder oScratch;
    std::string sDir;
    std::unique_ptr<ScopedEnv> pPath;
};

// Whether a /proc status mask line such as "SigIgn:\t0...1000" holds the signal.
bool MaskHas(const std::string& sInfo, const char* pField, int iSignal)
{
    size_t i = sInfo.find(pField);
    // A missing field counts as a held signal, so that the caller's EXPECT_FALSE fails instead of
    // passing on an incomplete record.
    if (i == std::string::npos) return true;
    unsigned long long iMask = strtoull(sInfo.c_str() + i + strlen(pField), nullptr, 16);
    // Signal n is bit n - 1. SIGPIPE is 13 on Linux, so a mask of 1000 in hexadecimal, which is
    // bit 12, holds it.
    return (iMask >> (iSignal - 1)) & 1;
}

} // namespace

TEST_F(BrowserTest, AddressReachesTheOpenerAsOneUnchangedArgument)
{
    const std::string sMarker = sDir + "/started";
    // Each address would change or start something if a shell read it: the double space would
    // collapse, "*" would become file names, and the touch commands would create the marker.
    const std::string aAddresses[] = {
        "http://example.com/scores?level=3&name=Jo",
        "http://example.com/a b  c",
        "it's \"quoted\"",
        "http://x/; touch " + sMarker,
        "$(touch " + sMarker + ")",
        "`touch " + sMarker + "`",
        "x && touch " + sMarker + " | cat",
        "line\nbreak\ttab",
        "*",
    };
    for (const std::string& sAddress : aAddresses)
    {
        ASSERT_EQ(PDL_NOERROR, PDL_LaunchBrowser(sAddress.c_str())) << sAddress;
        std::vector<std::string> aCalls = WaitForCalls(1);
        ASSERT_EQ(1u, aCalls.size()) << sAddress;
        // The record must be the address and a single zero byte; a split address would show
        // further zero bytes.
        EXPECT_EQ(sAddress + '\0', ReadFile(aCalls[0] + ".args"));
        // Nothing but the opener ran: the shell words in the address did not.
        EXPECT_FALSE(std::filesystem::exists(sMarker)) << sAddress;
        // Otherwise the next round would find this call's files at once and take them for its own.
        ForgetCalls();
    }
}

TEST_F(BrowserTest, OpenerStartsCleanAndLeavesNoChildBehind)
{
    // What an engine process holds: a descriptor without close-on-exec and
    // SIGPIPE ignored. (The signal mask is reset too, but the shell running
    // the stand-in opener clears its own mask, so it cannot show here.)
    int iFile = open("/dev/null", O_RDONLY);
    ASSERT_GE(iFile, 0);
    // 57 is the number the script looks for. dup2 leaves close-on-exec clear on the copy, so exec
    // alone would not close it.
    ASSERT_EQ(57, dup2(iFile, 57));
    close(iFile);
    struct sigaction oIgnore, oOldPipe;
    memset(&oIgnore, 0, sizeof(oIgnore));
    oIgnore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &oIgnore, &oOldPipe);

    // The result is checked only after SIGPIPE and the descriptor are put back, since a failing
    // ASSERT returns at once and would leave both changed for later tests.
    PDL_Err iResult = PDL_LaunchBrowser("http://example.com/");

    sigaction(SIGPIPE, &oOldPipe, nullptr);
    close(57);
    ASSERT_EQ(PDL_NOERROR, iResult);

    // The intermediate child is reaped and the opener is not our child.
    int iStatus;
    errno = 0;
    // With -1 and ECHILD the process has no children at all; a running child would give 0 and an
    // unreaped one its process id.
    EXPECT_EQ(-1, waitpid(-1, &iStatus, WNOHANG));
    EXPECT_EQ(ECHILD, errno);

    std::vector<std::string> aCalls = WaitForCalls(1);
    ASSERT_EQ(1u, aCalls.size());
    std::string sInfo = ReadFile(aCalls[0] + ".info");
    // The script writes its verdict on the descriptor as the first line, hence position 0.
    EXPECT_EQ(0u, sInfo.find("closed\n")) << sInfo;
    // An ignored signal stays ignored across exec, so a clear bit shows that SIGPIPE was reset
    // before the opener started.
    EXPECT_FALSE(MaskHas(sInfo, "SigIgn:", SIGPIPE)) << sInfo;
}

TEST_F(BrowserTest, RefusedAddressesAndAMissingOpenerStartNothing)
{
    EXPECT_EQ(PDL_EINVALIDINPUT, PDL_LaunchBrowser(nullptr));
    EXPECT_EQ(PDL_EINVALIDINPUT, PDL_LaunchBrowser(""));
    // xdg-open would take these for options.
    EXPECT_EQ(PDL_EINVALIDINPUT, PDL_LaunchBrowser("--help"));
    EXPECT_EQ(PDL_EINVALIDINPUT, PDL_LaunchBrowser("-x"));

    {
        // Empty entries (the working directory) are not searched.
        ASSERT_EQ(0, chmod((sDir + "/bin/xdg-open").c_str(), 0600));
        ScopedEnv oPath("PATH", (sDir + "/bin::/nonexistent").c_str());
        EXPECT_EQ(PDL_ENOTFOUND, PDL_LaunchBrowser("http://example.com/"));
    }
    {
        // Found but not startable: the failed exec is reported.
        const std::string sBroken = sDir + "/broken";
        mkdir(sBroken.c_str(), 0700);
        std::ofstream(sBroken + "/xdg-open") << "#!/nonexistent/interpreter\n";
        chmod((sBroken + "/xdg-open").c_str(), 0700);
        // The file has its execute bit, so the search accepts it, but its interpreter does not
        // exist and exec fails. The caller gets the same code as for an opener that was not found.
        ScopedEnv oPath("PATH", sBroken.c_str());
        EXPECT_EQ(PDL_ENOTFOUND, PDL_LaunchBrowser("http://example.com/"));
    }
    // There is no event to wait for when nothing should happen, so an opener started by mistake
    // gets 200 ms to leave its .done file before the single look below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(WaitForCalls(0).empty());
}
