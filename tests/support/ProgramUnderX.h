//------------------------------------------------------------------------------
// The real program binary, played as a player plays it.
//
// A private X server (Xvfb, 1024 x 768 x 24) is started on a display number
// it picks itself; the program (bin/qel of this build, beside its
// QelMain.zpk) runs on it with a data folder of the test's own (kept across
// restarts, so a second start finds what the first saved) and SDL's disk
// audio driver. Input goes through xdotool as real X events (the pointer
// is a finger, keys are keys), pictures come from xwd of the whole screen,
// and the program's log and saved progress are read from its data folder.
//
// Nothing here waits for a fixed time when a condition can be watched:
// WaitFor polls the screen (or the log) until the condition holds or the
// time-out passes, so a slow machine only makes a run slower.
//
// Use:
//     QelTest::ProgramUnderX oRun;
//     ASSERT_TRUE(oRun.StartDisplay());
//     ASSERT_TRUE(oRun.StartProgram());
//     ASSERT_TRUE(oRun.WaitFor("the menu", IsMenu, 60));
//     oRun.Tap(950, 725);
//     EXPECT_TRUE(oRun.Quit(20));
//     EXPECT_EQ("125000", oRun.StoredValue("Credits"));
//------------------------------------------------------------------------------
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace QelTest
{

// A capture of the X screen: 8-bit red, green and blue per pixel, rows from
// the top.
struct ScreenPicture
{
    int iWidth = 0;
    int iHeight = 0;
    std::vector<uint8_t> aRGB;

    bool IsEmpty() const { return aRGB.empty(); }
    // Channels of a pixel; (0, 0, 0) outside the picture.
    void Pixel(int x, int y, int& r, int& g, int& b) const;
    // The share (0..1) of the box's pixels [x0, x1) x [y0, y1) for which
    // the test holds.
    double Share(int x0, int y0, int x1, int y1, const std::function<bool(int r, int g, int b)>& fTest) const;
    // The mean of each channel over the box.
    void Mean(int x0, int y0, int x1, int y1, double& r, double& g, double& b) const;
    // The share of the box's pixels that differ from the other picture's by
    // more than iTolerance in some channel.
    double Difference(const ScreenPicture& o, int x0, int y0, int x1, int y1, int iTolerance = 24) const;
    // Written as a binary PPM (for a failing step's picture).
    bool WritePPM(const std::string& sPath) const;
    // Reads an X window dump of 24 or 32 bits per pixel (ZPixmap); false
    // for anything else.
    bool ReadXWD(const std::string& sBytes);
};

class ProgramUnderX
{
public:
    ProgramUnderX();
    ~ProgramUnderX();
    ProgramUnderX(const ProgramUnderX&) = delete;
    ProgramUnderX& operator=(const ProgramUnderX&) = delete;

    // The X server; false (with the reason in Error()) when it cannot start.
    bool StartDisplay(int iWidth = 1024, int iHeight = 768);
    // The program on the display, on the test's data folder, with more
    // variables in its environment when asked.
    bool StartProgram(const std::vector<std::pair<std::string, std::string>>& aMoreEnvironment = {});
    bool IsRunning();
    // The running program's process id (-1 when none runs).
    pid_t ProgramPid() const { return iProgramPid; }
    // Ends the program at once (SIGKILL), as a power cut or a killed task
    // would; true when it was running and has been reaped.
    bool Kill();
    // A quit as the window's close or SIGTERM gives; true when the program
    // ended by itself within the time with exit status 0.
    bool Quit(double fSeconds);

    // Input (screen pixels, origin top left).
    bool Tap(int x, int y);
    bool Press(int x, int y);
    bool MoveTo(int x, int y);
    bool Release(int x, int y);
    // A press, moves in iSteps to (x1, y1), a release.
    bool Swipe(int x0, int y0, int x1, int y1, int iSteps = 8);
    // An X key by its keysym name ("Left", "Escape", "a").
    bool KeyDown(const char* pKey);
    bool KeyUp(const char* pKey);

    // The whole screen now; an empty picture when it could not be taken.
    ScreenPicture Capture();
    // Captures until fCondition holds (true) or fSeconds pass (false). The
    // last capture is kept (LastPicture) and, on a time-out, written as
    // "<sName>.ppm" into the folder that the environment variable
    // QEL_PICTURES_DIR names (which then also keeps the last picture of each
    // step that came), else beside the data folder.
    bool WaitFor(const std::string& sName, const std::function<bool(const ScreenPicture&)>& fCondition,
                 double fSeconds);
    const ScreenPicture& LastPicture() const { return oLast; }
    // Until the program's log holds the text.
    bool WaitForLog(const std::string& sText, double fSeconds);

    // The program's log (QelClient.log in its data folder), whole.
    std::string Log() const;
    // One key of the saved progress "kpsave" as the game harness describes
    // values ("nil" when unset or unreadable).
    std::string StoredValue(const char* pKey) const;
    std::string DataFolder() const;
    // What the program of the last start wrote to its standard output and
    // error.
    std::string Output() const;
    const std::string& Error() const { return sError; }

private:
    bool RunTool(const std::vector<std::string>& aArguments, std::string* pOutput = nullptr);
    void StopProgram();
    void StopDisplay();

    std::string sRoot;       // the test's temporary folder
    std::string sDisplay;    // ":N"
    pid_t iDisplayPid = -1;
    pid_t iProgramPid = -1;
    int iProgramStatus = -1;
    int iStarts = 0;
    ScreenPicture oLast;
    std::string sError;
};

} // namespace QelTest
