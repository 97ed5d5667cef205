/*
 * Starts Xvfb and the program as child processes, drives them with xdotool and turns xwd dumps
 * into pictures that a test can measure. StartDisplay has to succeed before StartProgram, since
 * the display name it stores goes into the environment of the program and of each tool run by
 * RunTool. WaitFor and WaitForLog then poll the screen or the log file until a condition holds. A
 * process id of -1 means that no such child is held, and whoever reaps a child sets it back to
 * that. Steps that start, stop or wait leave their reason for failing in sError.
 */
#include "support/ProgramUnderX.h"
#include "support/GameHarness.h"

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
#include <iterator>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace QelTest
{
namespace
{
using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so the time-outs built on this stay
// right.
double SecondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A file that cannot be opened reads as empty, which lets WaitForLog poll before the log exists.
std::string ReadWholeFile(const std::string& sPath)
{
    std::ifstream oIn(sPath, std::ios::binary);
    if (!oIn) return "";
    return std::string(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
}

// The environment of this process with some variables replaced.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& aSet)
{
    std::vector<std::string> a;
    for (char** p = environ; p && *p; p++)
    {
        const std::string s(*p);
        bool bReplaced = false;
        // The "=" is part of the comparison, so replacing DISPLAY drops "DISPLAY=:0" but keeps a
        // longer name such as "DISPLAY_X=1".
        for (const auto& o : aSet)
            bReplaced = bReplaced || s.compare(0, o.first.size() + 1, o.first + "=") == 0;
        if (!bReplaced) a.push_back(s);
    }
    for (const auto& o : aSet) a.push_back(o.first + "=" + o.second);
    return a;
}

// The pointers lead into the strings of a, which must stay alive and unchanged until the exec
// call. The closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& a)
{
    std::vector<char*> p;
    for (std::string& s : a) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

// Waits for the child up to the time; true with its status when it ended.
bool WaitForChild(pid_t iPid, double fSeconds, int& iStatus)
{
    const Clock::time_point t0 = Clock::now();
    for (;;)
    {
        // WNOHANG makes waitpid answer 0 while the child still runs, and a negative value when
        // there is no such child to wait for. The look comes before the time check, so a child
        // that has already ended is found even with a time of 0.
        const pid_t r = waitpid(iPid, &iStatus, WNOHANG);
        if (r == iPid) return true;
        if (r < 0) return false;
        if (SecondsSince(t0) > fSeconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void KillAndReap(pid_t& iPid)
{
    // Without this check, kill would take -1 as every process it may signal and 0 as the test's
    // own process group.
    if (iPid <= 0) return;
    int iStatus = 0;
    kill(iPid, SIGTERM);
    if (!WaitForChild(iPid, 5.0, iStatus))
    {
        // SIGKILL cannot be caught or ignored, so the wait without a time limit below comes to an
        // end.
        kill(iPid, SIGKILL);
        waitpid(iPid, &iStatus, 0);
    }
    // The caller's own variable is reset, so a second call does nothing and cannot signal a
    // process that has since been given the same id.
    iPid = -1;
}

uint32_t Big32(const std::string& s, size_t i)
{
    // The step through uint8_t prevents sign extension: a byte 0xFF held in a signed char would
    // otherwise fill all the higher bits. The bytes 00 00 04 00 give 1024. The caller makes sure
    // that i + 3 lies inside the string.
    return ((uint32_t)(uint8_t)s[i] << 24) | ((uint32_t)(uint8_t)s[i + 1] << 16) | ((uint32_t)(uint8_t)s[i + 2] << 8) |
           (uint32_t)(uint8_t)s[i + 3];
}

int MaskShift(uint32_t iMask)
{
    // Counts the zero bits below the mask: 0x00FF0000 gives 16 and 0x0000FF00 gives 8. An empty
    // mask gives 0 instead of looping for ever.
    int n = 0;
    while (iMask && !(iMask & 1u))
    {
        iMask >>= 1;
        n++;
    }
    return n;
}
} // namespace

//------------------------------------------------------------------------------
// ScreenPicture
//------------------------------------------------------------------------------
void ScreenPicture::Pixel(int x, int y, int& r, int& g, int& b) const
{
    r = g = b = 0;
    if (x < 0 || y < 0 || x >= iWidth || y >= iHeight) return;
    // Three bytes per pixel, row after row: with a width of 1024, pixel (2, 1) starts at (1024 +
    // 2) * 3 = 3078.
    const size_t i = ((size_t)y * iWidth + x) * 3;
    r = aRGB[i];
    g = aRGB[i + 1];
    b = aRGB[i + 2];
}

double ScreenPicture::Share(int x0, int y0, int x1, int y1, const std::function<bool(int, int, int)>& fTest) const
{
    int n = 0, nHits = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
        {
            int r, g, b;
            Pixel(x, y, r, g, b);
            n++;
            nHits += fTest(r, g, b) ? 1 : 0;
        }
    // Positions outside the picture count in n and are tested as black, so a box reaching over the
    // edge still divides by its full area. An empty box gives 0.
    return n ? (double)nHits / n : 0.0;
}

void ScreenPicture::Mean(int x0, int y0, int x1, int y1, double& r, double& g, double& b) const
{
    double sr = 0, sg = 0, sb = 0;
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
        {
            int pr, pg, pb;
            Pixel(x, y, pr, pg, pb);
            sr += pr;
            sg += pg;
            sb += pb;
            n++;
        }
    r = n ? sr / n : 0;
    g = n ? sg / n : 0;
    b = n ? sb / n : 0;
}

double ScreenPicture::Difference(const ScreenPicture& o, int x0, int y0, int x1, int y1, int iTolerance) const
{
    int n = 0, nDiffer = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
        {
            int r, g, b, r2, g2, b2;
            Pixel(x, y, r, g, b);
            o.Pixel(x, y, r2, g2, b2);
            n++;
            // One channel beyond the tolerance is enough. With 24, values 100 and 124 still match,
            // while 100 and 125 differ. Where only one picture covers a position, the other counts
            // as black.
            if (std::abs(r - r2) > iTolerance || std::abs(g - g2) > iTolerance || std::abs(b - b2) > iTolerance)
                nDiffer++;
        }
    return n ? (double)nDiffer / n : 0.0;
}

bool ScreenPicture::WritePPM(const std::string& sPath) const
{
    std::ofstream oOut(sPath, std::ios::binary | std::ios::trunc);
    if (!oOut) return false;
    // P6 wants exactly the layout of aRGB, three bytes per pixel from the top row down, so the
    // data follows the header in one write.
    oOut << "P6\n" << iWidth << " " << iHeight << "\n255\n";
    oOut.write((const char*)aRGB.data(), (std::streamsize)aRGB.size());
    return (bool)oOut;
}

bool ScreenPicture::ReadXWD(const std::string& s)
{
    *this = ScreenPicture();
    // The fixed part of the dump's header is 25 fields of 4 bytes; a shorter input would be read
    // past its end below. The picture is already reset, so each refusal leaves it empty.
    if (s.size() < 100) return false;
    const uint32_t iHeaderSize = Big32(s, 0);
    const uint32_t iFormat = Big32(s, 8);
    const uint32_t iWidth32 = Big32(s, 16), iHeight32 = Big32(s, 20);
    const uint32_t iByteOrder = Big32(s, 28);
    const uint32_t iBitsPerPixel = Big32(s, 44);
    const uint32_t iBytesPerLine = Big32(s, 48);
    const uint32_t iRedMask = Big32(s, 56), iGreenMask = Big32(s, 60), iBlueMask = Big32(s, 64);
    const uint32_t iColours = Big32(s, 76);
    const int kZPixmap = 2;
    if (iFormat != (uint32_t)kZPixmap || (iBitsPerPixel != 32 && iBitsPerPixel != 24)) return false;
    if (iWidth32 == 0 || iHeight32 == 0 || iWidth32 > 16384 || iHeight32 > 16384) return false;
    // The pixels come after the header, whose stated size includes the window's name, and after a
    // colour table of 12 bytes an entry. The sum is made in 64 bits so that large header values
    // cannot wrap round and pass the check.
    const uint64_t iOffset = (uint64_t)iHeaderSize + (uint64_t)iColours * 12;
    // This check keeps every index into s below in range. A 1024 x 768 dump at 32 bits has lines
    // of at least 4096 bytes, so at least 3145728 bytes must follow the offset.
    if (iBytesPerLine < iWidth32 * (iBitsPerPixel / 8) ||
        iOffset + (uint64_t)iBytesPerLine * iHeight32 > s.size())
        return false;
    iWidth = (int)iWidth32;
    iHeight = (int)iHeight32;
    aRGB.resize((size_t)iWidth * iHeight * 3);
    const int iBytes = (int)iBitsPerPixel / 8;
    for (int y = 0; y < iHeight; y++)
    {
        // Rows are stepped by the dump's own line length, as a line may be padded beyond its last
        // pixel.
        const size_t iRow = (size_t)iOffset + (size_t)y * iBytesPerLine;
        for (int x = 0; x < iWidth; x++)
        {
            uint32_t v = 0;
            for (int k = 0; k < iBytes; k++)
            {
                const uint32_t c = (uint8_t)s[iRow + (size_t)x * iBytes + k];
                // Order 0 means the lowest byte comes first: 30 20 10 00 (hex) gives 0x00102030,
                // and with a red mask of 0xFF0000 red becomes 0x10. Otherwise the first byte is
                // the highest.
                v |= iByteOrder == 0 ? c << (8 * k) : c << (8 * (iBytes - 1 - k));
            }
            uint8_t* p = &aRGB[((size_t)y * iWidth + x) * 3];
            p[0] = (uint8_t)((v & iRedMask) >> MaskShift(iRedMask));
            p[1] = (uint8_t)((v & iGreenMask) >> MaskShift(iGreenMask));
            p[2] = (uint8_t)((v & iBlueMask) >> MaskShift(iBlueMask));
        }
    }
    return true;
}

//------------------------------------------------------------------------------
// ProgramUnderX
//------------------------------------------------------------------------------
ProgramUnderX::ProgramUnderX()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array. On failure
    // sRoot stays empty, which StartDisplay reports.
    char aTemplate[] = "/tmp/qel-program-XXXXXX";
    const char* p = mkdtemp(aTemplate);
    sRoot = p ? p : "";
}

ProgramUnderX::~ProgramUnderX()
{
    // The program goes first, so that it does not lose its X server while still running. Both end
    // before the folder they write into is removed.
    StopProgram();
    StopDisplay();
    // After a failure the folder stays, with the failing step's picture and
    // the program's log and output, and the test's output says where.
    if (!sRoot.empty() && ::testing::Test::HasFailure())
    {
        fprintf(stderr, "ProgramUnderX: the program's folder is kept: %s\n", sRoot.c_str());
        return;
    }
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code oError;
    if (!sRoot.empty()) std::filesystem::remove_all(sRoot, oError);
}

bool ProgramUnderX::StartDisplay(int iWidth, int iHeight)
{
    if (sRoot.empty()) return (sError = "no temporary folder"), false;
    int aPipe[2];
    if (pipe(aPipe) != 0) return (sError = "pipe failed"), false;
    const std::string sScreen = std::to_string(iWidth) + "x" + std::to_string(iHeight) + "x24";
    // Xvfb is told the number of the pipe's write end, which stays open across the exec.
    const std::string sFd = std::to_string(aPipe[1]);
    const std::string sLog = sRoot + "/Xvfb.log";
    iDisplayPid = fork();
    if (iDisplayPid == 0)
    {
        close(aPipe[0]);
        const int iLog = open(sLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (iLog >= 0)
        {
            dup2(iLog, 1);
            dup2(iLog, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", sFd.c_str(), "-screen", "0", sScreen.c_str(), "-nolisten", "tcp",
               "-noreset", (char*)nullptr);
        // Reached only when the exec failed. _exit leaves the test's exit handlers and unflushed
        // output, copied by the fork, alone.
        _exit(127);
    }
    // With the parent's copy closed, an Xvfb that dies early ends the pipe, and the loop below
    // stops at once instead of after 30 seconds.
    close(aPipe[1]);
    if (iDisplayPid < 0)
    {
        close(aPipe[0]);
        return (sError = "fork failed"), false;
    }
    // Xvfb writes its display number and a new line once it accepts
    // clients.
    std::string sNumber;
    const Clock::time_point t0 = Clock::now();
    while (SecondsSince(t0) < 30.0)
    {
        pollfd o = {aPipe[0], POLLIN, 0};
        // Short polls of 200 ms let the loop look at its deadline even when nothing arrives.
        if (poll(&o, 1, 200) <= 0) continue;
        char c;
        const ssize_t n = read(aPipe[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        sNumber += c;
    }
    close(aPipe[0]);
    if (sNumber.empty())
    {
        sError = "Xvfb gave no display: " + ReadWholeFile(sLog);
        KillAndReap(iDisplayPid);
        return false;
    }
    sDisplay = ":" + sNumber;
    return true;
}

bool ProgramUnderX::StartProgram(const std::vector<std::pair<std::string, std::string>>& aMoreEnvironment)
{
    if (sDisplay.empty()) return (sError = "no display"), false;
    // A program that ended by itself still counts here until IsRunning has reaped it.
    if (iProgramPid > 0) return (sError = "the program runs already"), false;
    const std::string sBin = std::string(QEL_BINARY_DIR) + "/bin";
    // Each start gets its own output file, and Output reads the one of the latest number.
    const std::string sOutput = sRoot + "/program-" + std::to_string(++iStarts) + ".out";
    std::vector<std::pair<std::string, std::string>> aSet = {
        {"DISPLAY", sDisplay},
        {"SDL_VIDEODRIVER", "x11"},
        {"XDG_DATA_HOME", sRoot + "/data"},
        {"SDL_AUDIODRIVER", "disk"},
        {"SDL_DISKAUDIOFILE", sRoot + "/audio-" + std::to_string(iStarts) + ".raw"},
        // X's input method keeps a few strings for the life of the process.
        {"LSAN_OPTIONS", "suppressions=" QEL_SANITIZER_DIR "/lsan.supp:print_suppressions=0"},
    };
    aSet.insert(aSet.end(), aMoreEnvironment.begin(), aMoreEnvironment.end());
    // Built before the fork, because the child of a process with several threads should not
    // allocate memory between fork and exec.
    std::vector<std::string> aEnvironment = EnvironmentWith(aSet);
    std::vector<char*> aEnvironmentPointers = Pointers(aEnvironment);
    iProgramStatus = -1;
    iProgramPid = fork();
    if (iProgramPid == 0)
    {
        const int iOut = open(sOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (iOut >= 0)
        {
            dup2(iOut, 1);
            dup2(iOut, 2);
        }
        // The program is started by a relative name, so the folder must be changed first. Exit
        // code 126 tells a failure here from a failed exec, 127.
        if (chdir(sBin.c_str()) != 0) _exit(126);
        char aName[] = "./qel";
        char* aArguments[] = {aName, nullptr};
        execve(aName, aArguments, aEnvironmentPointers.data());
        _exit(127);
    }
    if (iProgramPid < 0) return (sError = "fork failed"), false;
    return true;
}

bool ProgramUnderX::IsRunning()
{
    if (iProgramPid <= 0) return false;
    int iStatus = 0;
    // A child's status can be collected only once, so this call, which may reap the program,
    // stores it for later messages.
    if (waitpid(iProgramPid, &iStatus, WNOHANG) == iProgramPid)
    {
        iProgramStatus = iStatus;
        iProgramPid = -1;
        return false;
    }
    return true;
}

bool ProgramUnderX::Quit(double fSeconds)
{
    if (!IsRunning()) return (sError = "the program had ended already"), false;
    kill(iProgramPid, SIGTERM);
    int iStatus = 0;
    if (!WaitForChild(iProgramPid, fSeconds, iStatus))
    {
        sError = "the program did not end after the quit";
        // Sends SIGTERM once more and, after up to 5 further seconds, SIGKILL.
        StopProgram();
        return false;
    }
    iProgramPid = -1;
    iProgramStatus = iStatus;
    if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
    {
        // The number is the raw wait status, not the exit code: on Linux, exit code 1 shows as
        // 256, a failed exec (127) as 32512 and an end by SIGKILL as 9.
        sError = "the program ended with status " + std::to_string(iStatus) + ": " + Output();
        return false;
    }
    return true;
}

bool ProgramUnderX::Kill()
{
    if (!IsRunning()) return (sError = "the program had ended already"), false;
    kill(iProgramPid, SIGKILL);
    int iStatus = 0;
    if (waitpid(iProgramPid, &iStatus, 0) != iProgramPid) return (sError = "the killed program was not reaped"), false;
    iProgramPid = -1;
    iProgramStatus = iStatus;
    return true;
}

void ProgramUnderX::StopProgram()
{
    KillAndReap(iProgramPid);
}

void ProgramUnderX::StopDisplay()
{
    KillAndReap(iDisplayPid);
}

bool ProgramUnderX::RunTool(const std::vector<std::string>& aArguments, std::string* pOutput)
{
    std::vector<std::string> aEnvironment = EnvironmentWith({{"DISPLAY", sDisplay}});
    std::vector<char*> aEnvironmentPointers = Pointers(aEnvironment);
    std::vector<std::string> aCopy = aArguments;
    std::vector<char*> aArgumentPointers = Pointers(aCopy);
    int aPipe[2] = {-1, -1};
    if (pOutput && pipe(aPipe) != 0) return false;
    const pid_t iPid = fork();
    if (iPid == 0)
    {
        if (pOutput)
        {
            dup2(aPipe[1], 1);
            close(aPipe[0]);
            close(aPipe[1]);
        }
        const int iNull = open("/dev/null", O_WRONLY);
        if (iNull >= 0)
        {
            if (!pOutput) dup2(iNull, 1);
            dup2(iNull, 2);
        }
        execvpe(aArgumentPointers[0], aArgumentPointers.data(), aEnvironmentPointers.data());
        _exit(127);
    }
    if (pOutput)
    {
        // While the parent held a write end, its reads would never see the end of the output.
        close(aPipe[1]);
        pOutput->clear();
        if (iPid > 0)
        {
            char aBuffer[65536];
            ssize_t n;
            // The output is drained before the wait: a screen dump is larger than the pipe's
            // buffer, so a tool whose output nobody reads would block and never exit.
            while ((n = read(aPipe[0], aBuffer, sizeof(aBuffer))) > 0 || (n < 0 && errno == EINTR))
                if (n > 0) pOutput->append(aBuffer, (size_t)n);
        }
        close(aPipe[0]);
    }
    // Checked only now, so that a failed fork still has its pipe closed above.
    if (iPid < 0) return false;
    int iStatus = 0;
    if (!WaitForChild(iPid, 30.0, iStatus))
    {
        kill(iPid, SIGKILL);
        waitpid(iPid, &iStatus, 0);
        return false;
    }
    return WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
}

bool ProgramUnderX::MoveTo(int x, int y)
{
    return RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
}

bool ProgramUnderX::Press(int x, int y)
{
    return MoveTo(x, y) && RunTool({"xdotool", "mousedown", "1"});
}

bool ProgramUnderX::Release(int x, int y)
{
    return MoveTo(x, y) && RunTool({"xdotool", "mouseup", "1"});
}

bool ProgramUnderX::Tap(int x, int y)
{
    // The game reads a press and its release in different frames.
    if (!Press(x, y)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    return Release(x, y);
}

bool ProgramUnderX::Swipe(int x0, int y0, int x1, int y1, int iSteps)
{
    if (!Press(x0, y0)) return false;
    for (int i = 1; i <= iSteps; i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // Multiplying before dividing keeps the integer steps even and ends exactly on the target:
        // from 100 to 300 in 8 steps, x goes 125, 150 and so on to 300.
        if (!MoveTo(x0 + (x1 - x0) * i / iSteps, y0 + (y1 - y0) * i / iSteps)) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    return Release(x1, y1);
}

bool ProgramUnderX::KeyDown(const char* pKey)
{
    return RunTool({"xdotool", "keydown", pKey});
}

bool ProgramUnderX::KeyUp(const char* pKey)
{
    return RunTool({"xdotool", "keyup", pKey});
}

ScreenPicture ProgramUnderX::Capture()
{
    ScreenPicture o;
    std::string sBytes;
    if (RunTool({"xwd", "-root", "-silent"}, &sBytes)) o.ReadXWD(sBytes);
    return o;
}

bool ProgramUnderX::WaitFor(const std::string& sName, const std::function<bool(const ScreenPicture&)>& fCondition,
                            double fSeconds)
{
    const Clock::time_point t0 = Clock::now();
    for (;;)
    {
        oLast = Capture();
        // QEL_PICTURES_DIR names a folder that keeps each step's last
        // picture, whether the step came or not.
        const char* pKeep = getenv("QEL_PICTURES_DIR");
        // An empty capture never reaches fCondition; it only costs another round.
        if (!oLast.IsEmpty() && fCondition(oLast))
        {
            if (pKeep && *pKeep) oLast.WritePPM(std::string(pKeep) + "/" + sName + ".ppm");
            return true;
        }
        // An ended program stops the wait early, as the awaited picture can no longer come.
        if (SecondsSince(t0) > fSeconds || !IsRunning())
        {
            oLast.WritePPM((pKeep && *pKeep ? std::string(pKeep) : sRoot) + "/" + sName + ".ppm");
            sError = "waited " + std::to_string((int)SecondsSince(t0)) + " s for " + sName;
            if (!IsRunning()) sError += "; the program ended with status " + std::to_string(iProgramStatus) + ": " + Output();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool ProgramUnderX::WaitForLog(const std::string& sText, double fSeconds)
{
    const Clock::time_point t0 = Clock::now();
    while (Log().find(sText) == std::string::npos)
    {
        if (SecondsSince(t0) > fSeconds) return (sError = "waited for the log line " + sText), false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string ProgramUnderX::Output() const
{
    return ReadWholeFile(sRoot + "/program-" + std::to_string(iStarts) + ".out");
}

std::string ProgramUnderX::DataFolder() const
{
    // The first part must match the XDG_DATA_HOME that StartProgram sets.
    return sRoot + "/data/com.torvane.qel";
}

std::string ProgramUnderX::Log() const
{
    return ReadWholeFile(DataFolder() + "/QelClient.log");
}

std::string ProgramUnderX::StoredValue(const char* pKey) const
{
    std::vector<std::pair<std::string, std::string>> a;
    if (!GameHarness::ReadEnvironmentFile(DataFolder() + "/Saves/kpsave.qvs", a)) return "nil";
    for (const auto& o : a)
        if (o.first == pKey) return o.second;
    return "nil";
}

} // namespace QelTest
