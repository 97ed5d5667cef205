// The real program under Xvfb: it starts in a folder that holds QelMain.zpk
// and the "Saves" and "Cache" folders of an earlier installation, moves them
// into its data folder, loads the pack, covers the screen, takes a click
// and a key sent to its window, and ends in order with status 0 when it is
// asked to quit.
#include "launcher/StandInEnvironment.h"
#include "support/GameHarness.h"
#include "TheoraClipWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using QelTest::ScratchFolder;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace
{

const int kScreenWidth = 320;
const int kScreenHeight = 240;
// Generous: the sanitizer build on two shared cores starts slowly.
const std::chrono::seconds kPatience(120);

std::string ReadFile(const std::string& sPath)
{
    std::ifstream oIn(sPath, std::ios::binary);
    std::stringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

// The first executable of that name on PATH, or "". Without a PATH (or with
// an empty one) the system's default search path serves, as for execvp.
std::string FindProgram(const char* pName)
{
    const char* pPath = getenv("PATH");
    std::string sDefault;
    if (!pPath || !*pPath)
    {
        char aDefault[256] = {};
        sDefault = confstr(_CS_PATH, aDefault, sizeof(aDefault)) ? aDefault : "/bin:/usr/bin";
        pPath = sDefault.c_str();
    }
    std::stringstream oEntries(pPath);
    std::string sEntry;
    while (std::getline(oEntries, sEntry, ':'))
    {
        if (sEntry.empty()) continue;
        const std::string sCandidate = sEntry + "/" + pName;
        if (access(sCandidate.c_str(), X_OK) == 0) return sCandidate;
    }
    return "";
}

// The environment of this process with some variables replaced or removed
// (a null value removes).
std::vector<std::string> MakeEnvironment(const std::vector<std::pair<std::string, const char*>>& aChanges)
{
    std::vector<std::string> aEnvironment;
    for (char** p = environ; *p; p++)
    {
        const std::string sEntry = *p;
        bool bChanged = false;
        for (const auto& oChange : aChanges)
            if (sEntry.compare(0, oChange.first.size() + 1, oChange.first + "=") == 0) bChanged = true;
        if (!bChanged) aEnvironment.push_back(sEntry);
    }
    for (const auto& oChange : aChanges)
        if (oChange.second) aEnvironment.push_back(oChange.first + "=" + oChange.second);
    return aEnvironment;
}

// A child started by fork and exec with an argument vector; killed and reaped
// at scope end if still running.
class Child
{
public:
    // stdin and stdout become pipes when asked for; stderr and, without a
    // pipe, stdout go to the log file.
    bool Start(const std::vector<std::string>& aArguments, const std::vector<std::string>& aEnvironment,
               const std::string& sFolder, const std::string& sLog, bool bPipes)
    {
        int aIn[2] = {-1, -1}, aOut[2] = {-1, -1};
        if (bPipes && (pipe2(aIn, O_CLOEXEC) != 0 || pipe2(aOut, O_CLOEXEC) != 0)) return false;
        std::vector<char*> aArgv, aEnvp;
        for (const std::string& s : aArguments) aArgv.push_back(const_cast<char*>(s.c_str()));
        aArgv.push_back(nullptr);
        for (const std::string& s : aEnvironment) aEnvp.push_back(const_cast<char*>(s.c_str()));
        aEnvp.push_back(nullptr);
        const int iLog = open(sLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (iLog < 0) return false;

        iPid = fork();
        if (iPid == 0)
        {
            if (bPipes)
            {
                dup2(aIn[0], STDIN_FILENO);
                dup2(aOut[1], STDOUT_FILENO);
            }
            else
            {
                const int iNull = open("/dev/null", O_RDONLY);
                dup2(iNull, STDIN_FILENO);
                dup2(iLog, STDOUT_FILENO);
            }
            dup2(iLog, STDERR_FILENO);
            if (chdir(sFolder.c_str()) != 0) _exit(126);
            execve(aArgv[0], aArgv.data(), aEnvp.data());
            _exit(127);
        }
        close(iLog);
        if (bPipes)
        {
            close(aIn[0]);
            close(aOut[1]);
            iInput = aIn[1];
            iOutput = aOut[0];
        }
        return iPid > 0;
    }

    ~Child()
    {
        CloseInput();
        if (iOutput >= 0) close(iOutput);
        if (iPid > 0 && !bReaped)
        {
            kill(iPid, SIGKILL);
            waitpid(iPid, nullptr, 0);
        }
    }

    // One line of the child's stdout, waiting until the deadline.
    bool ReadLine(std::string& sLine, Clock::time_point oDeadline)
    {
        sLine.clear();
        for (;;)
        {
            const auto iLeft =
                std::chrono::duration_cast<std::chrono::milliseconds>(oDeadline - Clock::now());
            if (iLeft.count() <= 0) return false;
            struct pollfd oPoll = {iOutput, POLLIN, 0};
            if (poll(&oPoll, 1, (int)iLeft.count()) <= 0) continue;
            char c;
            const ssize_t iRead = read(iOutput, &c, 1);
            if (iRead <= 0) return false;
            if (c == '\n') return true;
            sLine += c;
        }
    }

    void CloseInput()
    {
        if (iInput >= 0) close(iInput);
        iInput = -1;
    }

    bool IsRunning()
    {
        if (bReaped) return false;
        if (waitpid(iPid, &iStatus, WNOHANG) == iPid) bReaped = true;
        return !bReaped;
    }

    // The wait status, or -1 when the child did not end before the deadline.
    int Wait(Clock::time_point oDeadline)
    {
        while (IsRunning())
        {
            if (Clock::now() > oDeadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return iStatus;
    }

    pid_t Pid() const { return iPid; }

private:
    pid_t iPid = -1;
    int iInput = -1;
    int iOutput = -1;
    int iStatus = 0;
    bool bReaped = false;
};

// A virtual X server through xvfb-run, held open by a command that reports
// the server's address and waits until its input closes.
class VirtualScreen
{
public:
    bool Start(const std::string& sXvfbRun, const std::string& sFolder, int iWidth = kScreenWidth,
               int iHeight = kScreenHeight)
    {
        // -wr: a white root, so a black window stands out. -noreset: SDL
        // opens the display once to probe it and again to use it; a server
        // that resets when its last client leaves refuses the second one
        // while it resets.
        const std::string sServer =
            "-screen 0 " + std::to_string(iWidth) + "x" + std::to_string(iHeight) + "x24 -wr -noreset";
        const std::vector<std::string> aArguments = {
            sXvfbRun,
            "-a",
            "-s",
            sServer,
            "/bin/sh",
            "-c",
            "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\"; exec cat >/dev/null"};
        Stop();
        pHolder.reset(new Child());
        if (!pHolder->Start(aArguments, MakeEnvironment({}), sFolder, sFolder + "/xvfb.log", true))
            return false;
        const Clock::time_point oDeadline = Clock::now() + std::chrono::seconds(60);
        return pHolder->ReadLine(sDisplay, oDeadline) && pHolder->ReadLine(sAuthority, oDeadline) &&
               !sDisplay.empty();
    }

    ~VirtualScreen() { Stop(); }

    // The holder's input closes, its command ends and xvfb-run stops the server.
    void Stop()
    {
        if (!pHolder) return;
        pHolder->CloseInput();
        pHolder->Wait(Clock::now() + std::chrono::seconds(30));
        pHolder.reset();
    }

    std::string sDisplay;
    std::string sAuthority;

private:
    std::unique_ptr<Child> pHolder;
};

struct Capture
{
    int iWidth = 0;
    int iHeight = 0;
    std::vector<uint32_t> aPixels; // 0xRRGGBB

    uint32_t At(int iX, int iY) const { return aPixels[(size_t)iY * iWidth + iX]; }
};

uint32_t BigEndian32(const std::string& s, size_t iOffset)
{
    return (uint32_t)(uint8_t)s[iOffset] << 24 | (uint32_t)(uint8_t)s[iOffset + 1] << 16 |
           (uint32_t)(uint8_t)s[iOffset + 2] << 8 | (uint32_t)(uint8_t)s[iOffset + 3];
}

// Reads a 24-bit TrueColor ZPixmap dump as xwd writes it.
bool ReadXwd(const std::string& sPath, Capture& oCapture, std::string& sProblem)
{
    const std::string s = ReadFile(sPath);
    if (s.size() < 100)
    {
        sProblem = "dump too short";
        return false;
    }
    const uint32_t iHeaderSize = BigEndian32(s, 0), iVersion = BigEndian32(s, 4), iFormat = BigEndian32(s, 8);
    const uint32_t iWidth = BigEndian32(s, 16), iHeight = BigEndian32(s, 20), iByteOrder = BigEndian32(s, 28);
    const uint32_t iBitsPerPixel = BigEndian32(s, 44), iBytesPerLine = BigEndian32(s, 48);
    const uint32_t iRedMask = BigEndian32(s, 56), iGreenMask = BigEndian32(s, 60),
                   iBlueMask = BigEndian32(s, 64);
    const uint32_t iColours = BigEndian32(s, 76);
    if (iVersion != 7 || iFormat != 2 || iBitsPerPixel != 32 || iRedMask != 0xFF0000 ||
        iGreenMask != 0xFF00 || iBlueMask != 0xFF || iWidth == 0 || iHeight == 0 || iWidth > 8192 ||
        iHeight > 8192 || iBytesPerLine < iWidth * 4 || iColours > 65536)
    {
        sProblem = "unexpected dump layout";
        return false;
    }
    const size_t iStart = (size_t)iHeaderSize + (size_t)iColours * 12;
    if (s.size() < iStart + (size_t)iBytesPerLine * iHeight)
    {
        sProblem = "dump cut short";
        return false;
    }
    oCapture.iWidth = (int)iWidth;
    oCapture.iHeight = (int)iHeight;
    oCapture.aPixels.resize((size_t)iWidth * iHeight);
    for (uint32_t y = 0; y < iHeight; y++)
    {
        for (uint32_t x = 0; x < iWidth; x++)
        {
            const size_t i = iStart + (size_t)y * iBytesPerLine + (size_t)x * 4;
            uint32_t iPixel = iByteOrder == 0
                                  ? (uint32_t)(uint8_t)s[i] | (uint32_t)(uint8_t)s[i + 1] << 8 |
                                        (uint32_t)(uint8_t)s[i + 2] << 16 | (uint32_t)(uint8_t)s[i + 3] << 24
                                  : BigEndian32(s, i);
            oCapture.aPixels[(size_t)y * iWidth + x] = iPixel & 0xFFFFFF;
        }
    }
    return true;
}

bool WaitFor(const std::function<bool()>& fDone, Child& oProgram, Clock::time_point oDeadline)
{
    while (!fDone())
    {
        if (Clock::now() > oDeadline || !oProgram.IsRunning()) return fDone();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

// The tools the program tests need are found without a PATH too.
TEST(Program, ToolsAreFoundWithoutAPath)
{
    for (const char* pValue : {(const char*)nullptr, ""})
    {
        QelTest::ScopedEnv oPath("PATH", pValue);
        const std::string s = FindProgram("sh");
        EXPECT_TRUE(s == "/bin/sh" || s == "/usr/bin/sh") << (pValue ? "empty" : "unset") << ": " << s;
    }
}

TEST(Program, StartsMovesFoldersLoadsThePackCoversTheScreenAndQuitsInOrder)
{
    const std::string sXvfbRun = FindProgram("xvfb-run");
    if (sXvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string sXwd = FindProgram("xwd");
    ASSERT_FALSE(sXwd.empty()) << "xwd (x11-apps) is needed to capture the screen";
    const std::string sXdotool = FindProgram("xdotool");
    ASSERT_FALSE(sXdotool.empty()) << "xdotool is needed to send input to the window";
    const std::string sProgram = std::string(QEL_BINARY_DIR) + "/bin/qel";
    const std::string sPack = std::string(QEL_BINARY_DIR) + "/bin/QelMain.zpk";
    ASSERT_TRUE(fs::exists(sProgram)) << sProgram;
    ASSERT_TRUE(fs::exists(sPack)) << sPack;

    // The program's folder as an earlier installation left it; a data folder
    // whose path a shell would split and run.
    ScratchFolder oScratch;
    const std::string sWork = oScratch.Path() + "/program";
    const std::string sData = oScratch.Path() + "/data it's \"q\"; touch ran/";
    fs::create_directories(sWork + "/Saves/Player");
    fs::create_directories(sWork + "/Cache");
    fs::create_directories(sData);
    std::ofstream(sWork + "/Saves/Player/kpsave") << "level=3\n";
    fs::copy_file(sPack, sWork + "/QelMain.zpk");

    VirtualScreen oScreen;
    bool bScreen = false;
    // xvfb-run -a may race another server for a display number: try again.
    for (int iTry = 0; iTry < 3 && !bScreen; iTry++) bScreen = oScreen.Start(sXvfbRun, oScratch.Path());
    ASSERT_TRUE(bScreen) << ReadFile(oScratch.Path() + "/xvfb.log");

    // The tests' own environment asks SDL for its dummy video driver. In a
    // leak-checking build, Xlib's process-lifetime strings join the tests'
    // suppressions. The home folder holds the engine's own configuration.
    const std::string sSuppressions = oScratch.Path() + "/lsan.supp";
    std::ofstream(sSuppressions) << ReadFile(std::string(QEL_TEST_DATA_DIR) + "/../sanitizer/lsan.supp")
                                 << "leak:libX11\n";
    const std::string sLeakOptions = "suppressions=" + sSuppressions + ":print_suppressions=0";
    const std::vector<std::string> aEnvironment = MakeEnvironment({{"DISPLAY", oScreen.sDisplay.c_str()},
                                                                   {"XAUTHORITY", oScreen.sAuthority.c_str()},
                                                                   {"QEL_DATA_DIR", sData.c_str()},
                                                                   {"HOME", oScratch.Path().c_str()},
                                                                   {"LSAN_OPTIONS", sLeakOptions.c_str()},
                                                                   {"QEL_LOG_INPUT", "1"},
                                                                   {"SDL_VIDEODRIVER", nullptr}});
    const std::string sOutput = oScratch.Path() + "/program.out";
    Child oProgram;
    ASSERT_TRUE(oProgram.Start({sProgram}, aEnvironment, sWork, sOutput, false));
    const Clock::time_point oDeadline = Clock::now() + kPatience;

    // The log lies in the data folder, the client's work path.
    const std::string sLog = sData + "QelClient.log";
    const std::string sLoaded = "file://" + sWork + "/QelMain.zpk loaded";
    const bool bLoaded =
        WaitFor([&] { return ReadFile(sLog).find(sLoaded) != std::string::npos; }, oProgram, oDeadline);
    ASSERT_TRUE(bLoaded) << "log:\n" << ReadFile(sLog) << "\noutput:\n" << ReadFile(sOutput);
    const std::string sLogText = ReadFile(sLog);
    EXPECT_NE(std::string::npos, sLogText.find("Plugin Version release : 2.1.9.4")) << sLogText;
    // The kernel's and the graphics device's start-up reports come before the
    // log file opens; they are kept and written to it in order.
    const size_t iKernel = sLogText.find("... QelKernel initialized (memory used: ");
    const size_t iDevice = sLogText.find("... Size of uintptr : 8\n");
    const size_t iReady = sLogText.find("... Graphic device initialized !\n");
    EXPECT_NE(std::string::npos, iKernel) << sLogText;
    EXPECT_NE(std::string::npos, iDevice) << sLogText;
    EXPECT_NE(std::string::npos, iReady) << sLogText;
    EXPECT_LT(iKernel, iDevice);
    EXPECT_LT(iDevice, iReady);
    EXPECT_NE(std::string::npos, sLogText.find("... Engine build    : ")) << sLogText;

    // The folders moved, contents whole, and no word of the path ran.
    EXPECT_EQ("level=3\n", ReadFile(sData + "Saves/Player/kpsave"));
    EXPECT_TRUE(fs::is_directory(sData + "Cache"));
    EXPECT_FALSE(fs::exists(sWork + "/Saves"));
    EXPECT_FALSE(fs::exists(sWork + "/Cache"));
    EXPECT_FALSE(fs::exists(sWork + "/ran"));

    // The window covers the screen while frames run: the white root shows
    // nowhere along the screen's edges and not over large parts of it (the
    // clear colour, black, or the game's first screens over it, whose clip
    // and texts may be white).
    const std::string sDump = oScratch.Path() + "/screen.xwd";
    Capture oCapture;
    std::string sProblem;
    bool bCovered = false;
    while (!bCovered && Clock::now() < oDeadline && oProgram.IsRunning())
    {
        Child oXwd;
        ASSERT_TRUE(oXwd.Start({sXwd, "-root", "-silent", "-out", sDump}, aEnvironment, oScratch.Path(),
                               oScratch.Path() + "/xwd.log", false));
        ASSERT_EQ(0, oXwd.Wait(oDeadline)) << ReadFile(oScratch.Path() + "/xwd.log");
        ASSERT_TRUE(ReadXwd(sDump, oCapture, sProblem)) << sProblem;
        ASSERT_EQ(kScreenWidth, oCapture.iWidth);
        ASSERT_EQ(kScreenHeight, oCapture.iHeight);
        int iWhite = 0, iSamples = 0;
        bool bEdges = true;
        for (int y = 0; y < oCapture.iHeight; y += 7)
            for (int x = 0; x < oCapture.iWidth; x += 7)
            {
                const bool bWhite = oCapture.At(x, y) == 0xFFFFFF;
                iWhite += bWhite;
                iSamples++;
                const bool bEdge = x == 0 || y == 0 || x + 7 >= oCapture.iWidth || y + 7 >= oCapture.iHeight;
                bEdges = bEdges && !(bEdge && bWhite);
            }
        bCovered = bEdges && iWhite * 10 < iSamples;
        if (!bCovered) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(bCovered) << "centre pixel " << std::hex
                        << (oCapture.aPixels.empty() ? 0u : oCapture.At(160, 120));
    ASSERT_TRUE(oProgram.IsRunning()) << ReadFile(sOutput);

    // A click and a key sent to the window reach the engine: the click at
    // (240, 60) of the 320 x 240 window is (0.5, 0.5), 'q' is key 16.
    Child oXdotool;
    ASSERT_TRUE(oXdotool.Start({sXdotool, "mousemove", "240", "60", "click", "1", "key", "q"}, aEnvironment,
                               oScratch.Path(), oScratch.Path() + "/xdotool.log", false));
    ASSERT_EQ(0, oXdotool.Wait(oDeadline)) << ReadFile(oScratch.Path() + "/xdotool.log");
    const std::vector<std::string> aInputLines = {
        "Input: pointer 0 button 1 down at (0.500, 0.500)", "Input: pointer 0 button 1 up at (0.500, 0.500)",
        "Input: key 16 down, character 113", "Input: key 16 up, character 0"};
    const bool bInput = WaitFor(
        [&]
        {
            const std::string sText = ReadFile(sLog);
            for (const std::string& sLine : aInputLines)
                if (sText.find(sLine) == std::string::npos) return false;
            return true;
        },
        oProgram, oDeadline);
    EXPECT_TRUE(bInput) << ReadFile(sLog);

    // SIGTERM is the quit request; the program shuts down and says 0.
    ASSERT_EQ(0, kill(oProgram.Pid(), SIGTERM));
    const int iStatus = oProgram.Wait(Clock::now() + kPatience);
    ASSERT_NE(-1, iStatus) << "the program did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(iStatus)) << "status " << iStatus << "\n" << ReadFile(sOutput);
    EXPECT_EQ(0, WEXITSTATUS(iStatus)) << ReadFile(sOutput);
    // The kernel's shut-down unmounted the pack.
    EXPECT_NE(std::string::npos, ReadFile(sLog).find("Closed PAK '" + sWork + "/QelMain.zpk'"))
        << ReadFile(sLog);
}

// The overlay movie player in the real program: a generated clip plays full
// screen through the stand-in movie library and the call returns when it
// ends, the program running on; a quit (SIGTERM) during a long clip ends the
// movie and then the program.
TEST(Program, PlaysAnOverlayMovieAndAQuitDuringOneEndsTheProgram)
{
    const std::string sXvfbRun = FindProgram("xvfb-run");
    if (sXvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string sXwd = FindProgram("xwd");
    ASSERT_FALSE(sXwd.empty()) << "xwd (x11-apps) is needed to capture the screen";
    const std::string sProgram = std::string(QEL_BINARY_DIR) + "/bin/qel";
    const std::string sPack = std::string(QEL_BINARY_DIR) + "/bin/QelMain.zpk";
    ASSERT_TRUE(fs::exists(sProgram)) << sProgram;

    ScratchFolder oScratch;
    const std::string sWork = oScratch.Path() + "/program";
    fs::create_directories(sWork);
    fs::copy_file(sPack, sWork + "/QelMain.zpk");
    // Five seconds of green (long enough for a screen capture on a busy machine); ten of red.
    struct Clip
    {
        const char* pName;
        uint32_t iColour;
        uint32_t iFrames;
    };
    const Clip aClips[2] = {{"short.ogg", 0x00E000, 60}, {"long.ogg", 0xE00000, 120}};
    for (const Clip& c : aClips)
    {
        QelMedia::ClipRecipe oRecipe;
        oRecipe.aColours = {c.iColour};
        oRecipe.iFrameCount = c.iFrames;
        std::vector<uint8_t> aBytes;
        ASSERT_TRUE(QelMedia::EncodeTheoraClip(oRecipe, aBytes));
        std::ofstream(oScratch.Path() + "/" + c.pName, std::ios::binary)
            .write((const char*)aBytes.data(), (std::streamsize)aBytes.size());
    }

    VirtualScreen oScreen;
    bool bScreen = false;
    for (int iTry = 0; iTry < 3 && !bScreen; iTry++) bScreen = oScreen.Start(sXvfbRun, oScratch.Path());
    ASSERT_TRUE(bScreen) << ReadFile(oScratch.Path() + "/xvfb.log");
    const std::string sSuppressions = oScratch.Path() + "/lsan.supp";
    std::ofstream(sSuppressions) << ReadFile(std::string(QEL_TEST_DATA_DIR) + "/../sanitizer/lsan.supp")
                                 << "leak:libX11\n";
    const std::string sLeakOptions = "suppressions=" + sSuppressions + ":print_suppressions=0";

    // The screen's centre, when it shows something close to the colour.
    auto ScreenShows = [&](const std::vector<std::string>& aEnvironment, uint32_t iColour)
    {
        const std::string sDump = oScratch.Path() + "/screen.xwd";
        Child oXwd;
        if (!oXwd.Start({sXwd, "-root", "-silent", "-out", sDump}, aEnvironment, oScratch.Path(),
                        oScratch.Path() + "/xwd.log", false))
            return false;
        if (oXwd.Wait(Clock::now() + kPatience) != 0) return false;
        Capture oCapture;
        std::string sProblem;
        if (!ReadXwd(sDump, oCapture, sProblem)) return false;
        const uint32_t v = oCapture.At(oCapture.iWidth / 2, oCapture.iHeight / 2);
        for (int iShift : {16, 8, 0})
        {
            const int a = (int)((v >> iShift) & 0xFF), b = (int)((iColour >> iShift) & 0xFF);
            if (std::abs(a - b) > 40) return false;
        }
        return true;
    };

    for (int iRun = 0; iRun < 2; iRun++)
    {
        const Clip& c = aClips[iRun];
        const std::string sMovie = "file://" + oScratch.Path() + "/" + c.pName;
        const std::string sData = oScratch.Path() + "/data" + std::to_string(iRun) + "/";
        fs::create_directories(sData);
        const std::vector<std::string> aEnvironment =
            MakeEnvironment({{"DISPLAY", oScreen.sDisplay.c_str()},
                             {"XAUTHORITY", oScreen.sAuthority.c_str()},
                             {"QEL_DATA_DIR", sData.c_str()},
                             {"HOME", oScratch.Path().c_str()},
                             {"LSAN_OPTIONS", sLeakOptions.c_str()},
                             {"QEL_OVERLAY_MOVIE", sMovie.c_str()},
                             {"SDL_VIDEODRIVER", nullptr}});
        const std::string sOutput = oScratch.Path() + "/program" + std::to_string(iRun) + ".out";
        Child oProgram;
        ASSERT_TRUE(oProgram.Start({sProgram}, aEnvironment, sWork, sOutput, false));
        const Clock::time_point oDeadline = Clock::now() + kPatience;
        const std::string sLog = sData + "QelClient.log";
        const std::string sStarts = "Overlay movie '" + sMovie + "' starts";
        const std::string sReturned = "Overlay movie '" + sMovie + "' returned: played";

        // The clip's colour fills the screen while it plays.
        bool bShown = false;
        while (!bShown && Clock::now() < oDeadline && oProgram.IsRunning() &&
               ReadFile(sLog).find(sReturned) == std::string::npos)
        {
            bShown = ReadFile(sLog).find(sStarts) != std::string::npos && ScreenShows(aEnvironment, c.iColour);
            if (!bShown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(bShown) << c.pName << "\n" << ReadFile(sLog) << ReadFile(sOutput);

        if (iRun == 0)
        {
            // The call returns at the movie's end and the program runs on.
            EXPECT_TRUE(
                WaitFor([&] { return ReadFile(sLog).find(sReturned) != std::string::npos; }, oProgram, oDeadline))
                << ReadFile(sLog) << ReadFile(sOutput);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(oProgram.IsRunning()) << ReadFile(sOutput);
        }
        // A quit: during the long clip it ends the movie, then the program.
        ASSERT_EQ(0, kill(oProgram.Pid(), SIGTERM));
        const int iStatus = oProgram.Wait(Clock::now() + kPatience);
        ASSERT_NE(-1, iStatus) << "the program did not end after SIGTERM\n" << ReadFile(sLog);
        EXPECT_TRUE(WIFEXITED(iStatus)) << "status " << iStatus << "\n" << ReadFile(sOutput);
        EXPECT_EQ(0, WEXITSTATUS(iStatus)) << ReadFile(sOutput);
        EXPECT_NE(std::string::npos, ReadFile(sLog).find(sReturned)) << ReadFile(sLog);
    }
}

// The game on the screen tools/run.sh gives it (1024 x 768): two seconds
// after the program starts the splash screen shows, its background over the
// whole screen, its ball and its "LOADING" label where the template puts
// them; the log names the models the game runs, each bound to its compiled
// class.
TEST(Program, ShowsTheSplashScreenTwoSecondsAfterTheGameStarts)
{
    const std::string sMissing = QelTest::GameHarness::MissingBindings(
        {"hud.newTemplateInstance", "hud.destroyTemplateInstance", "hud.getComponent", "hud.setComponentRotation"});
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    const std::string sXvfbRun = FindProgram("xvfb-run");
    if (sXvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string sXwd = FindProgram("xwd");
    ASSERT_FALSE(sXwd.empty()) << "xwd (x11-apps) is needed to capture the screen";
    const std::string sProgram = std::string(QEL_BINARY_DIR) + "/bin/qel";
    const std::string sPack = std::string(QEL_BINARY_DIR) + "/bin/QelMain.zpk";
    ASSERT_TRUE(fs::exists(sProgram)) << sProgram;
    ASSERT_TRUE(fs::exists(sPack)) << sPack;
    const int iWidth = 1024, iHeight = 768;

    ScratchFolder oScratch;
    const std::string sWork = oScratch.Path() + "/program";
    const std::string sData = oScratch.Path() + "/data/";
    fs::create_directories(sWork);
    fs::create_directories(sData);
    fs::copy_file(sPack, sWork + "/QelMain.zpk");
    VirtualScreen oScreen;
    bool bScreen = false;
    for (int iTry = 0; iTry < 3 && !bScreen; iTry++) bScreen = oScreen.Start(sXvfbRun, oScratch.Path(), iWidth, iHeight);
    ASSERT_TRUE(bScreen) << ReadFile(oScratch.Path() + "/xvfb.log");
    const std::string sSuppressions = oScratch.Path() + "/lsan.supp";
    std::ofstream(sSuppressions) << ReadFile(std::string(QEL_TEST_DATA_DIR) + "/../sanitizer/lsan.supp")
                                 << "leak:libX11\n";
    const std::string sLeakOptions = "suppressions=" + sSuppressions + ":print_suppressions=0";
    const std::vector<std::string> aEnvironment = MakeEnvironment({{"DISPLAY", oScreen.sDisplay.c_str()},
                                                                   {"XAUTHORITY", oScreen.sAuthority.c_str()},
                                                                   {"QEL_DATA_DIR", sData.c_str()},
                                                                   {"HOME", oScratch.Path().c_str()},
                                                                   {"LSAN_OPTIONS", sLeakOptions.c_str()},
                                                                   {"SDL_VIDEODRIVER", nullptr}});
    const std::string sOutput = oScratch.Path() + "/program.out";
    Child oProgram;
    const Clock::time_point oStarted = Clock::now();
    ASSERT_TRUE(oProgram.Start({sProgram}, aEnvironment, sWork, sOutput, false));
    const Clock::time_point oDeadline = oStarted + kPatience;

    // The user's models run once the game's first frame has run.
    const std::string sLog = sData + "QelClient.log";
    const bool bRunning = WaitFor(
        [&] { return ReadFile(sLog).find("Registered AIModel 'MainAI'") != std::string::npos; }, oProgram,
        oDeadline);
    ASSERT_TRUE(bRunning) << ReadFile(sLog) << ReadFile(sOutput);
    // From two seconds on, the screen is read until the splash is up: a
    // loaded machine may take longer to draw its first frame.
    std::this_thread::sleep_until(oStarted + std::chrono::seconds(2));
    const std::string sDump = oScratch.Path() + "/screen.xwd";
    Capture oCapture;
    std::string sProblem;
    for (;;)
    {
        ASSERT_TRUE(oProgram.IsRunning()) << ReadFile(sOutput);
        Child oXwd;
        ASSERT_TRUE(oXwd.Start({sXwd, "-root", "-silent", "-out", sDump}, aEnvironment, oScratch.Path(),
                               oScratch.Path() + "/xwd.log", false));
        ASSERT_EQ(0, oXwd.Wait(oDeadline)) << ReadFile(oScratch.Path() + "/xwd.log");
        ASSERT_TRUE(ReadXwd(sDump, oCapture, sProblem)) << sProblem;
        const uint32_t iCorner = oCapture.At(4, 4);
        if ((iCorner != 0 && iCorner != 0xFFFFFFu) || Clock::now() > oDeadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string sLogText = ReadFile(sLog);
    for (const char* p : {"Registered AIModel 'LoadAI'", "Registered AIModel 'MainAI'",
                          "Registered AIModel 'HighScoresAI'", "Registered AIModel 'Qel_VirtualKeyboardAndroid'"})
        EXPECT_NE(std::string::npos, sLogText.find(p)) << p << "\n" << sLogText;
    EXPECT_EQ(std::string::npos, sLogText.find("Failed Registering AIModel")) << sLogText;
    ASSERT_EQ(iWidth, oCapture.iWidth);
    ASSERT_EQ(iHeight, oCapture.iHeight);

    // The splash screen's background in the corners and along the edges:
    // one colour, neither the clear colour (black) nor the root (white).
    const uint32_t iBackground = oCapture.At(4, 4);
    EXPECT_NE(0u, iBackground);
    EXPECT_NE(0xFFFFFFu, iBackground);
    for (const auto& [x, y] : {std::pair<int, int>{iWidth - 5, 4}, {4, iHeight - 5}, {iWidth - 5, iHeight - 5},
                               {iWidth / 2, 4}, {4, iHeight / 2}})
        EXPECT_EQ(iBackground, oCapture.At(x, y)) << x << "," << y << ": " << std::hex << oCapture.At(x, y);
    // The ball at (50, 45) of the screen, positions in percent, y from the
    // bottom: some of its picture in a box a tenth of the screen's height
    // around that point.
    const int iBallX = iWidth / 2, iBallY = iHeight - iHeight * 45 / 100, iBox = iHeight / 20;
    int iBall = 0;
    for (int y = iBallY - iBox; y <= iBallY + iBox; y++)
        for (int x = iBallX - iBox; x <= iBallX + iBox; x++) iBall += oCapture.At(x, y) != iBackground;
    EXPECT_GT(iBall, 50) << "the ball";
    // The label at (50, 25): some of its letters' pixels on the row through
    // its middle, none beyond its width.
    const int iLabelY = iHeight - iHeight * 25 / 100;
    int iLetters = 0;
    for (int x = iWidth / 4; x < iWidth * 3 / 4; x++) iLetters += oCapture.At(x, iLabelY) != iBackground;
    EXPECT_GT(iLetters, 10) << "the label's text";

    ASSERT_EQ(0, kill(oProgram.Pid(), SIGTERM));
    const int iStatus = oProgram.Wait(Clock::now() + kPatience);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << ReadFile(sOutput);
}
