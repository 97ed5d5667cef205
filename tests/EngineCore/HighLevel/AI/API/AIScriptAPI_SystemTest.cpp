// The system package through its slots: directory listings of a real folder,
// the GPU strings and capabilities of the real offscreen device, the local
// calendar under TZ=UTC with a fixed clock, the device facts of the platform
// layer, and what opening an address starts.
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "StartUp.h"
#include "launcher/StandInEnvironment.h"
#include "support/OffscreenDevice.h"
#include "support/ScriptCalls.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ScopedEnv;
using QelTest::ScratchFolder;
using QelTest::ScriptBoolean;
using QelTest::ScriptNil;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
using QelTest::GameSupport::GameLog;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// A value of another type, or a string without a buffer, reads as an empty text, so a missing
// result shows up as a failed comparison and not as a null pointer.
std::string Text(const ScriptValue& v)
{
    return v.iType == QelX::AIVariable::kTypeString && v.pString ? v.pString : "";
}

// Keeps the table's order, so comparing the lists checks the order of a listing as well as its
// names.
std::vector<std::string> Names(const AIVariableArray& a)
{
    std::vector<std::string> s;
    for (uint32 i = 0; i < a.GetCount(); i++) s.push_back(a[i].GetStringValue());
    return s;
}

using SystemBindings = QelTest::GameSupport::OneGameTest;

// Listings come in descending byte order, "zdir" before "a.xml". The "*" filter includes
// directories but not ".hidden". An extension filter respects case and looks at the last
// extension, so "c.x.xml" matches "xml" while "b.XML" does not. A filter with a slash in it gives
// nothing, even where the path it spells exists.
TEST_F(SystemBindings, ListingsKeepToTheFolderGiven)
{
    ScratchFolder oFolder;
    const std::string d = oFolder.Path();
    for (const char* p : {"a.xml", "b.XML", ".hidden", "c.x.xml"}) std::ofstream(d + "/" + p) << "x";
    for (const char* p : {"sub1", "zdir"}) mkdir((d + "/" + p).c_str(), 0700);
    // What a filter with a folder part would reach.
    mkdir((d + "/zdir/deeper").c_str(), 0700);
    std::ofstream(d + "/zdir/secret.xml") << "x";

    QelTest::ScriptCalls c(pGame);
    const struct
    {
        bool bFiles;
        std::string sFolder;
        // Null in the rows for directories, whose slot takes no filter.
        const char* pFilter;
        std::vector<std::string> aNames;
    } aCases[] = {
        {true, d, "xml", {"c.x.xml", "a.xml"}},
        {true, "file://" + d + "/", "xml", {"c.x.xml", "a.xml"}},
        {true, d, "*", {"zdir", "sub1", "c.x.xml", "b.XML", "a.xml"}},
        {true, d, "XML", {"b.XML"}},
        {true, d + "/sub1", "*", {}},
        {true, d + "/sub1", "../zdir/*", {}},
        {true, d + "/sub1", "../zdir/xml", {}},
        {true, d, "zdir/*", {}},
        {true, d + "/nowhere", "*", {}},
        {false, d, nullptr, {"zdir", "sub1"}},
        {false, "file://" + d + "/", nullptr, {"zdir", "sub1"}},
        {false, d + "/sub1", nullptr, {}},
    };
    for (const auto& o : aCases)
    {
        AIVariableArray aTable;
        AIVariable oFirst;
        // An entry from before the call, to show that a listing is appended and that an empty one
        // leaves the table alone.
        oFirst.SetStringValue(String("kept"));
        aTable.Add(oFirst);
        c.Run(
            [&]
            {
                const ScriptValue oTable = c.HandleTo(AIStack::kHandleTable, &aTable);
                const bool bAppended =
                    o.bFiles ? c.Slot(Slot::system_findFiles,
                                      {oTable, ScriptText(o.sFolder.c_str()), ScriptText(o.pFilter)}, 1)[0]
                                   .bBoolean
                             : c.Slot(Slot::system_findDirectories, {oTable, ScriptText(o.sFolder.c_str())}, 1)[0]
                                   .bBoolean;
                // The slot answers true only when it added a name; an empty folder and a missing
                // one both give false.
                EXPECT_EQ(!o.aNames.empty(), bAppended) << o.sFolder << " " << (o.pFilter ? o.pFilter : "");
            });
        std::vector<std::string> aExpected = {"kept"};
        aExpected.insert(aExpected.end(), o.aNames.begin(), o.aNames.end());
        EXPECT_EQ(aExpected, Names(aTable)) << o.sFolder << " " << (o.pFilter ? o.pFilter : "");
    }
    // Not a table: nothing.
    c.Run([&] {
        // Nil in place of the table handle: the answer is false although the folder has files to
        // list.
        EXPECT_FALSE(c.Slot(Slot::system_findFiles, {ScriptNil(), ScriptText(d.c_str()), ScriptText("*")}, 1)[0]
                         .bBoolean);
    });
}

// Midnight plus 14400 + 300 + 6 = 14706 seconds, which makes 1704081906. The tests below expect
// both numbers.
int64 FixedClock()
{
    // 2024-01-01 04:05:06 UTC, a Monday.
    return 1704067200 + 4 * 3600 + 5 * 60 + 6;
}

// The inner block ends the life of oTZ before the last tzset, so that the C library reads the zone
// again after the override is gone.
TEST_F(SystemBindings, LocalTimeFromAFixedClockUnderUTC)
{
    {
        ScopedEnv oTZ("TZ", "UTC");
        // The C library keeps the zone it has read; without this call the change of TZ might not
        // be noticed.
        tzset();
        SystemUtils::SetClock(FixedClock);
        QelTest::ScriptCalls c(pGame);
        c.Run(
            [&]
            {
                // Compared as text, because a float cannot hold it: at this size neighbouring
                // floats are 128 seconds apart.
                EXPECT_EQ("1704081906", Text(c.Slot(Slot::system_getUnixTimestampString, {}, 1)[0]));
                const struct
                {
                    uint32 iSlot;
                    // Months count from 0, so January is 0, while days of the month count from 1.
                    // Monday is 1, and the time of day is in seconds since midnight.
                    float fValue;
                } aFields[] = {{Slot::system_getYear, 2024},     {Slot::system_getMonth, 0},
                               {Slot::system_getDayOfMonth, 1},  {Slot::system_getDayOfWeek, 1},
                               {Slot::system_getTimeOfDay, 14706}};
                for (const auto& o : aFields) EXPECT_EQ(o.fValue, c.Slot(o.iSlot, {}, 1)[0].fNumber) << o.iSlot;
            });
        // The clock is shared by the whole process and must not stay fixed for later tests.
        SystemUtils::SetClock(nullptr);
    }
    tzset();
}

// The order of the calls at the end matters: location and heading updates are switched in turn to
// show that neither switch moves the other.
TEST_F(SystemBindings, DeviceFactsComeFromThePlatformLayer)
{
    QelTest::ScriptCalls c(pGame);
    utsname oName;
    ASSERT_EQ(0, uname(&oName));
    c.Run(
        [&]
        {
            EXPECT_EQ(12.0f, c.Slot(Slot::system_getOSType, {}, 1)[0].fNumber);
            EXPECT_EQ(0.0f, c.Slot(Slot::system_getClientType, {}, 1)[0].fNumber);
            EXPECT_EQ("Palm WebOS", Text(c.Slot(Slot::system_getOSVersionString, {}, 1)[0]));
            EXPECT_EQ(SystemUtils::GetDeviceName(), Text(c.Slot(Slot::system_getDeviceName, {}, 1)[0]));
            // The device name is the host name, cut to 254 bytes.
            EXPECT_EQ(std::string(oName.nodename).substr(0, 254), Text(c.Slot(Slot::system_getDeviceName, {}, 1)[0]));
            const std::string sID = Text(c.Slot(Slot::system_getDeviceUniqueIdentifier, {}, 1)[0]);
            EXPECT_EQ(32u, sID.size()) << sID;
            const std::vector<ScriptValue> v = c.Slot(Slot::system_getOSVersion, {}, 3);
            unsigned a = 0, b = 0;
            // Takes the first two numbers of the kernel release: "5.15.0" gives 5 and 15. Both
            // stay 0 if the text does not begin that way.
            sscanf(oName.release, "%u.%u", &a, &b);
            EXPECT_EQ((float)a, v[0].fNumber);
            EXPECT_EQ((float)b, v[1].fNumber);
            EXPECT_EQ((float)SystemUtils::GetLanguage(), c.Slot(Slot::system_getOSLanguage, {}, 1)[0].fNumber);
            // One display mode on this platform: index 1 is none.
            const std::vector<ScriptValue> r = c.Slot(Slot::system_getSupportedScreenResolutionAt, {ScriptNumber(1)}, 2);
            EXPECT_TRUE(r[0].IsNil() && r[1].IsNil());
            EXPECT_EQ("", Text(c.Slot(Slot::system_getDocumentsDirectory, {}, 1)[0]));
            EXPECT_FALSE(c.Slot(Slot::system_hasPersistentStorageManager, {}, 1)[0].bBoolean);
            EXPECT_FALSE(c.Slot(Slot::system_openPersistentStorageManager, {ScriptNumber(5), ScriptNumber(6)}, 1)[0]
                             .bBoolean);
            // The heading is unknown until its updates are on, whatever the
            // location does.
            EXPECT_EQ(-1.0f, c.Slot(Slot::system_getLastKnownHeading, {}, 1)[0].fNumber);
            EXPECT_TRUE(c.Slot(Slot::system_enableLocationUpdates, {ScriptBoolean(true)}, 1)[0].bBoolean);
            EXPECT_EQ(-1.0f, c.Slot(Slot::system_getLastKnownTrueHeading, {}, 1)[0].fNumber);
            EXPECT_TRUE(c.Slot(Slot::system_enableHeadingUpdates, {ScriptBoolean(true)}, 1)[0].bBoolean);
            // The enable slots answer with the state after the call, so switching off gives false.
            // Heading updates must still be on in the next line.
            EXPECT_FALSE(c.Slot(Slot::system_enableLocationUpdates, {ScriptBoolean(false)}, 1)[0].bBoolean);
            EXPECT_TRUE(c.Slot(Slot::system_areHeadingUpdatesEnabled, {}, 1)[0].bBoolean);
            EXPECT_FALSE(c.Slot(Slot::system_enableHeadingUpdates, {ScriptBoolean(false)}, 1)[0].bBoolean);
        });
}

// A stand-in xdg-open that records the argument vector it was started with.
class OpenURLBindings : public SystemBindings
{
protected:
    // Puts the scratch opener first in PATH, moves into an empty folder, and sends the kernel's
    // requests to StartUp::OpenURL, so that a script call runs the whole path to a started
    // process.
    void SetUp() override
    {
        SystemBindings::SetUp();
        sDir = oScratch.Path();
        mkdir((sDir + "/bin").c_str(), 0700);
        mkdir((sDir + "/work").c_str(), 0700);
        // The script writes its arguments, each ended by a zero byte, to a temporary file and then
        // renames it. The rename makes a complete file appear at once, so Calls does not read one
        // half written. The process id in the name keeps the calls apart.
        std::ofstream(sDir + "/bin/xdg-open") << "#!/bin/sh\nd='" << sDir
                                              << "'\nprintf '%s\\0' \"$@\" > \"$d/tmp.$$\"\nmv \"$d/tmp.$$\" "
                                                 "\"$d/call.$$\"\n";
        chmod((sDir + "/bin/xdg-open").c_str(), 0700);
        // The system folders stay in PATH because the script needs mv.
        pPath.reset(new ScopedEnv("PATH", (sDir + "/bin:/usr/bin:/bin").c_str()));
        char aWork[4096];
        sOldWork = getcwd(aWork, sizeof(aWork)) ? aWork : "/";
        // If a shell ever ran the address, "touch y" would leave its file here, where the test
        // looks for it.
        ASSERT_EQ(0, chdir((sDir + "/work").c_str()));
        Kernel::GetInstance()->SetOpenURLCallback(
            [](const String& sURL, const String& sTarget, void*)
            { StartUp::OpenURL(sURL.GetBuffer(), sTarget.GetBuffer(), nullptr); },
            nullptr);
    }
    // Undoes SetUp in reverse, leaving the base class for last; its SetUp ran first.
    void TearDown() override
    {
        Kernel::GetInstance()->SetOpenURLCallback(nullptr, nullptr);
        chdir(sOldWork.c_str());
        pPath.reset();
        SystemBindings::TearDown();
    }
    // The argument vectors recorded so far, waiting up to 10 s for iCount.
    std::vector<std::vector<std::string>> Calls(size_t iCount)
    {
        std::vector<std::vector<std::string>> a;
        // 1000 tries with 10 ms between them. When the time is up, whatever was found is returned,
        // so callers must check the size before they index the result.
        for (int iTry = 0; iTry < 1000; iTry++)
        {
            // Each try reads the whole folder again; without this the same calls would be counted
            // twice.
            a.clear();
            for (const auto& e : std::filesystem::directory_iterator(sDir))
            {
                // Passes over the folders "bin" and "work" and the temporary files not yet
                // renamed.
                if (e.path().filename().string().rfind("call.", 0) != 0) continue;
                std::ifstream f(e.path());
                std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                std::vector<std::string> v;
                // Splits at the zero bytes that end each argument, so empty arguments and those
                // with spaces come back as they were passed.
                for (size_t i = 0, j; (j = s.find('\0', i)) != std::string::npos; i = j + 1)
                    v.push_back(s.substr(i, j - i));
                // Directory order is unspecified, so with more than one call the position in the
                // list says nothing about which came first.
                a.push_back(v);
            }
            if (a.size() >= iCount) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return a;
    }

    ScratchFolder oScratch;
    std::string sDir;
    std::string sOldWork;
    // Held by pointer so that the override can begin in SetUp and end in TearDown, not with the
    // object's own life.
    std::unique_ptr<ScopedEnv> pPath;
};

TEST_F(OpenURLBindings, OnlyWebAddressesStartTheOpenerWithOneArgument)
{
    QelTest::ScriptCalls c(pGame);
    c.Run(
        [&]
        {
            for (const char* p : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "", "-x http://a",
                                  "ftp://host/file", "/usr/bin/xterm"})
                c.Slot0(Slot::system_openURL, {ScriptText(p), ScriptText("_blank")});
        });
    // The opener runs as a process of its own, so one started by mistake needs time to leave its
    // file. Calls(0) does not wait by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Calls(0).empty()) << "none of these reached the opener";

    c.Run([&] { c.Slot0(Slot::system_openURL, {ScriptText("http://x;touch y"), ScriptText("_self")}); });
    std::vector<std::vector<std::string>> a = Calls(1);
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ((std::vector<std::string>{"http://x;touch y"}), a[0]) << "the address is one argument, no shell";
    EXPECT_FALSE(std::filesystem::exists(sDir + "/work/y"));

    // An upper-case scheme is accepted too, and the count rises to two because the first call's
    // file is still there.
    c.Run([&] { c.Slot0(Slot::system_openURL, {ScriptText("HTTPS://Example.com/a b"), ScriptText("")}); });
    a = Calls(2);
    ASSERT_EQ(2u, a.size());

    // Without a host callback the kernel says so.
    Kernel::GetInstance()->SetOpenURLCallback(nullptr, nullptr);
    GameLog oLog;
    c.Run([&] { c.Slot0(Slot::system_openURL, {ScriptText("http://a"), ScriptText("")}); });
    EXPECT_EQ(1, oLog.CountContaining("OpenURL system not available..."));
}

// The sides are set in the constructor because GoogleTest runs SetUp after it. They differ, so
// that swapped sides show, and their ratio 96 / 64 = 1.5 is exact in a float.
class GPUBindings : public QelTest::OffscreenDeviceTest
{
protected:
    GPUBindings()
    {
        iSurfaceWidth = 96;
        iSurfaceHeight = 64;
    }
};

// The inner block ends the life of the ScriptCalls object before the game it was made for is
// released.
TEST_F(GPUBindings, CapabilitiesOfTheRealDevice)
{
    Game* pGame = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pGame, true, 0) && pGame);
    {
        const std::string sExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        // The answer for capability 5 depends on the driver, so the expected value is taken from
        // the extension list of the same device.
        const bool bFBO = sExtensions.find("GL_OES_framebuffer_object") != std::string::npos;
        QelTest::ScriptCalls c(pGame);
        c.Run(
            [&]
            {
                // The slot's text is compared with the first 63 characters of the GL string; a
                // longer one is cut there.
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))).substr(0, 63),
                          Text(c.Slot(Slot::system_getGPUModelDescription, {}, 1)[0]));
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).substr(0, 63),
                          Text(c.Slot(Slot::system_getGPUDriverDescription, {}, 1)[0]));
                // Without programs only 0, 5 and 9 can be true here.
                const struct
                {
                    float fCapability;
                    // -1 gives the same answer as 0, and a number far past the list, such as 1000,
                    // gives false.
                    bool bAnswer;
                } aCases[] = {{0, true},  {-1, true}, {1, false},  {2, false},  {5, bFBO},   {9, true},
                              {3, false}, {4, false}, {6, false},  {7, false},  {8, false},  {10, false},
                              {11, false}, {12, false}, {13, false}, {14, false}, {15, false}, {16, false},
                              {1000, false}};
                for (const auto& o : aCases)
                    EXPECT_EQ(o.bAnswer,
                              c.Slot(Slot::system_getGPUCapability, {ScriptNumber(o.fCapability)}, 1)[0].bBoolean)
                        << o.fCapability;
            });
    }
    pGame->Release();
}

// A quarter turn either way swaps width and height and inverts the ratio; a half turn leaves all
// three as they were.
TEST_F(GPUBindings, TheViewportSizeTurnsWithTheViewport)
{
    Game* pGame = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pGame, true, 0) && pGame);
    {
        QelTest::ScriptCalls c(pGame);
        // Makes a new AI call each time, so the three values are read again after every change of
        // the rotation.
        const auto Size = [&]
        {
            std::vector<float> a;
            c.Run(
                [&]
                {
                    for (uint32 iSlot : {Slot::application_getCurrentUserViewportWidth,
                                         Slot::application_getCurrentUserViewportHeight,
                                         Slot::application_getCurrentUserViewportAspectRatio})
                        a.push_back(c.Slot(iSlot, {}, 1)[0].fNumber);
                });
            return a;
        };
        EXPECT_EQ((std::vector<float>{96, 64, 1.5f}), Size());
        for (int16 iRotation : {90, -90})
        {
            pDevice->iViewportRotation = iRotation;
            const std::vector<float> a = Size();
            EXPECT_EQ(64.0f, a[0]) << iRotation;
            EXPECT_EQ(96.0f, a[1]) << iRotation;
            // Compared with a tolerance, because 1 / 1.5 has no exact float and rounding may
            // differ by the way it is computed.
            EXPECT_FLOAT_EQ(1.0f / 1.5f, a[2]) << iRotation;
        }
        pDevice->iViewportRotation = 180;
        EXPECT_EQ((std::vector<float>{96, 64, 1.5f}), Size());
        pDevice->iViewportRotation = 0;
    }
    pGame->Release();
}

} // namespace
