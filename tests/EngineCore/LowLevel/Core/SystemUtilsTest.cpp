/*
 * Checks SystemUtils against values worked out independently: language choice, device identity,
 * build stamp, time, user folders, rotation and wake lock. SystemUtils keeps its answers in static
 * members that outlive a single test, so tests put them back to the unset state, a zero first byte
 * or kLanguageNone, before and after relying on them. Inputs come from ScopedEnv variables, direct
 * setters or the running system. Rotation and wake lock have their effect on the platform, so they
 * are read back through PDL.
 */
#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include "EngineCore/LowLevel/Core/Md5.h"
#include "Platform/PDL.h"
#include "launcher/StandInEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <sys/utsname.h>

using namespace Torvane::EngineCore;
using QelTest::ScopedEnv;

namespace
{

// Returns the first line of the first file that has a non-empty one. A file that is missing or
// empty makes the test fail over to the next path, and an empty result means neither had an id.
std::string MachineId()
{
    for (const char* pFile : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
    {
        std::ifstream oIn(pFile);
        std::string sLine;
        if (std::getline(oIn, sLine) && !sLine.empty()) return sLine;
    }
    return "";
}

// Repeats the derivation by hand: the marker goes in front of the platform id and the whole text
// is hashed. The buffer belongs to a temporary String, so it has to be copied into the returned
// std::string within this one statement.
std::string ExpectedIdentifier(const std::string& sPlatform)
{
    return Md5::Compute(String(("@Qel#" + sPlatform).c_str())).GetBuffer();
}

} // namespace

//------------------------------------------------------------------------------
// Language
//------------------------------------------------------------------------------
TEST(SystemUtils, LanguageTagsMapByPrefix)
{
    // Case and separator do not matter, so "EN_us" and "de-CH" both match on their first two
    // letters. Chinese needs more than the prefix: TW or Hant selects traditional, and anything
    // else starting with zh stays plain Chinese. Unknown, too short, empty and null tags all give
    // kLanguageNone.
    const struct
    {
        const char* pTag;
        SystemUtils::Language eExpected;
    } aCases[] = {
        {"EN_us", SystemUtils::kLanguageEnglish},
        {"fr_FR", SystemUtils::kLanguageFrench},
        {"fr", SystemUtils::kLanguageFrench},
        {"de-CH", SystemUtils::kLanguageGerman},
        {"al", SystemUtils::kLanguageAlbanian},
        {"nl_BE", SystemUtils::kLanguageDutch},
        {"pt_BR", SystemUtils::kLanguagePortuguese},
        {"sh", SystemUtils::kLanguageSerboCroatian},
        {"es_MX", SystemUtils::kLanguageSpanish},
        {"ur_PK", SystemUtils::kLanguageUrdu},
        {"zh-Hant-TW", SystemUtils::kLanguageChineseTraditional},
        {"zh_tw", SystemUtils::kLanguageChineseTraditional},
        {"zh_HANT", SystemUtils::kLanguageChineseTraditional},
        {"zh_CN", SystemUtils::kLanguageChinese},
        {"zh", SystemUtils::kLanguageChinese},
        {"xx", SystemUtils::kLanguageNone},
        {"e", SystemUtils::kLanguageNone},
        {"", SystemUtils::kLanguageNone},
        {nullptr, SystemUtils::kLanguageNone},
    };
    for (const auto& oCase : aCases)
    {
        // Russian is expected by no row, so a tag that left the language untouched would fail,
        // including the rows that expect kLanguageNone.
        SystemUtils::SetLanguage(SystemUtils::kLanguageRussian);
        SystemUtils::SetLanguage(oCase.pTag);
        // Reads the member directly, because GetLanguage would consult the locale whenever the
        // value is kLanguageNone.
        EXPECT_EQ(oCase.eExpected, SystemUtils::eLanguage) << (oCase.pTag ? oCase.pTag : "(null)");
    }
    SystemUtils::SetLanguage(SystemUtils::kLanguageNone);
}

TEST(SystemUtils, LanguageIsAskedOnceFromTheLocale)
{
    // Both variables outrank LANG in the usual locale lookup, so they are cleared to let LANG
    // alone decide.
    ScopedEnv oAll("LC_ALL", nullptr);
    ScopedEnv oMessages("LC_MESSAGES", nullptr);
    {
        ScopedEnv oLang("LANG", "fr_FR.UTF-8");
        // kLanguageNone doubles as the "not asked yet" mark, which makes the next GetLanguage look
        // at the environment.
        SystemUtils::SetLanguage(SystemUtils::kLanguageNone);
        EXPECT_EQ(SystemUtils::kLanguageFrench, SystemUtils::GetLanguage());
    }
    {
        // Found once, kept.
        ScopedEnv oLang("LANG", "de_DE.UTF-8");
        EXPECT_EQ(SystemUtils::kLanguageFrench, SystemUtils::GetLanguage());
    }
    {
        // No preference maps to nothing, which asks again on the next call.
        ScopedEnv oLang("LANG", "C.UTF-8");
        SystemUtils::SetLanguage(SystemUtils::kLanguageNone);
        EXPECT_EQ(SystemUtils::kLanguageNone, SystemUtils::GetLanguage());
    }
    {
        ScopedEnv oLang("LANG", "zh_TW.UTF-8");
        // No reset comes before this call on purpose. The previous answer was kLanguageNone, which
        // is not kept, so the new LANG is seen straight away.
        EXPECT_EQ(SystemUtils::kLanguageChineseTraditional, SystemUtils::GetLanguage());
    }
    SystemUtils::SetLanguage(SystemUtils::kLanguageNone);
}

//------------------------------------------------------------------------------
// Device facts
//------------------------------------------------------------------------------
TEST(SystemUtils, UniqueIdentifierIsTheMarkedDigestOfTheMachineId)
{
    const std::string sMachineId = MachineId();
    if (sMachineId.empty()) GTEST_SKIP() << "this machine has no machine id";

    // A zero first byte marks the identifier as not yet computed, so the getter has to derive it
    // afresh.
    SystemUtils::aDeviceUniqueIdentifier[0] = 0;
    const std::string sFirst = SystemUtils::GetDeviceUniqueIdentifier();
    EXPECT_TRUE(std::regex_match(sFirst, std::regex("[0-9a-f]{32}"))) << sFirst;
    // The same on every run: a function of the machine id alone.
    EXPECT_EQ(ExpectedIdentifier(sMachineId), sFirst);
    SystemUtils::aDeviceUniqueIdentifier[0] = 0;
    EXPECT_EQ(sFirst, SystemUtils::GetDeviceUniqueIdentifier());

    // A launcher may hand in the platform id itself.
    SystemUtils::SetDeviceUniqueIdentifier("device-a");
    const std::string sA = SystemUtils::GetDeviceUniqueIdentifier();
    // A supplied id goes through the same marked digest as the machine id; it is not returned as
    // given.
    EXPECT_EQ(ExpectedIdentifier("device-a"), sA);
    SystemUtils::SetDeviceUniqueIdentifier("device-b");
    EXPECT_NE(sA, SystemUtils::GetDeviceUniqueIdentifier());
    SystemUtils::SetDeviceUniqueIdentifier("");
    SystemUtils::SetDeviceUniqueIdentifier(nullptr);
    // Empty and null ids were both ignored, so the digest of "device-b" is still in place.
    EXPECT_EQ(ExpectedIdentifier("device-b"), SystemUtils::GetDeviceUniqueIdentifier());
    SystemUtils::aDeviceUniqueIdentifier[0] = 0;
}

TEST(SystemUtils, DeviceNameModelAndVersionComeFromThePlatform)
{
    struct utsname oName;
    ASSERT_EQ(0, uname(&oName));

    SystemUtils::aDeviceName[0] = 0;
    SystemUtils::aDeviceModel[0] = 0;
    // With the cached texts cleared, name and model must match the uname fields read above.
    EXPECT_STREQ(oName.nodename, SystemUtils::GetDeviceName());
    EXPECT_STREQ(oName.machine, SystemUtils::GetDeviceModel());

    SystemUtils::SetDeviceName("Living-room tablet");
    SystemUtils::SetDeviceName(nullptr);
    EXPECT_STREQ("Living-room tablet", SystemUtils::GetDeviceName());
    // Longer texts are cut to the buffer.
    const std::string sLong(400, 'm');
    SystemUtils::SetDeviceModel(sLong.c_str());
    // One place in the buffer goes to the terminator, so kTextSize - 1 characters survive. The
    // 400-character input must stay longer than that for the cut to be exercised.
    EXPECT_EQ(sLong.substr(0, SystemUtils::kTextSize - 1), SystemUtils::GetDeviceModel());
    SystemUtils::aDeviceName[0] = 0;
    SystemUtils::aDeviceModel[0] = 0;

    EXPECT_STREQ("Palm WebOS", SystemUtils::GetVersionString());
    uint32 iMajor = 99, iMinor = 99, iRevision = 99;
    ASSERT_TRUE(SystemUtils::GetVersion(iMajor, iMinor, iRevision));
    unsigned iExpectedMajor = 0, iExpectedMinor = 0;
    // Only the two leading numbers of the kernel release are needed: "5.15.0-generic" would give 5
    // and 15.
    ASSERT_EQ(2, sscanf(oName.release, "%u.%u", &iExpectedMajor, &iExpectedMinor));
    EXPECT_EQ(iExpectedMajor, iMajor);
    EXPECT_EQ(iExpectedMinor, iMinor);
    EXPECT_EQ(12, SystemUtils::GetType());
}

//------------------------------------------------------------------------------
// Build stamp and time
//------------------------------------------------------------------------------
TEST(SystemUtils, BuildStampIsDateDotTime)
{
    // The inputs have the fixed-width shape of __DATE__ and __TIME__, where a one-digit day is
    // padded with a space. Padding becomes a zero, so "Mar  8 2011" yields 20110308 and " 7:05:09"
    // yields 070509. An unknown month, wrong separators, a day without its padding or a non-digit
    // day is rejected.
    const struct
    {
        const char* pDate;
        const char* pTime;
        const char* pExpected;
    } aCases[] = {
        {"Mar  8 2011", "19:54:28", "20110308.195428"},
        {"Dec 31 1999", "00:00:00", "19991231.000000"},
        {"Jan 10 2024", " 7:05:09", "20240110.070509"},
        {"Sep 30 2031", "23:59:59", "20310930.235959"},
        {"Foo  8 2011", "19:54:28", ""},
        {"Mar  8 2011", "19-54-28", ""},
        {"Mar 8 2011", "19:54:28", ""},
        {"Mar  x 2011", "19:54:28", ""},
    };
    for (const auto& oCase : aCases)
    {
        // Exactly enough: eight date digits, a dot, six time digits and the terminator make 16.
        char aStamp[16];
        // An empty expected stamp stands for failure. The buffer starts uninitialised, so the
        // function itself must leave an empty string there when it returns false.
        EXPECT_EQ(oCase.pExpected[0] != 0,
                  SystemUtils::MakeEngineBuildString(oCase.pDate, oCase.pTime, aStamp));
        EXPECT_STREQ(oCase.pExpected, aStamp) << oCase.pDate << " " << oCase.pTime;
    }
    const std::string sBuild = SystemUtils::GetEngineBuildString();
    EXPECT_TRUE(std::regex_match(sBuild, std::regex("20[0-9]{6}\\.[0-9]{6}"))) << sBuild;
}

TEST(SystemUtils, LocalTimeKeepsTheLibraryFields)
{
    ScopedEnv oZone("TZ", "UTC");
    // Makes the C library pick up the new TZ, so this has to follow the ScopedEnv above.
    tzset();
    SystemUtils::LocalTime oTime;
    // Fills the fields with a pattern that is not zero, so the zeros expected below must have been
    // written by the call.
    memset(&oTime, 0xFF, sizeof(oTime));
    // 2012-01-01 08:30:15 UTC, a Sunday.
    ASSERT_TRUE(SystemUtils::GetLocalTime((int64)1325406615, oTime));
    // Years count from 1900, so 2012 is 112; months count from 0 for January and weekdays from 0
    // for Sunday.
    EXPECT_EQ(112, oTime.iYear);
    EXPECT_EQ(0, oTime.iMonth);
    EXPECT_EQ(0, oTime.iDayOfWeek);
    EXPECT_EQ(1, oTime.iDay);
    EXPECT_EQ(8, oTime.iHour);
    EXPECT_EQ(30, oTime.iMinute);
    EXPECT_EQ(15, oTime.iSecond);
    EXPECT_EQ(0, oTime.iMillisecond);

    const int64 iBefore = (int64)time(nullptr);
    // Bracketed by two clock readings, so a second ticking over in between does not break the
    // test.
    const int64 iNow = SystemUtils::GetTimestamp();
    EXPECT_LE(iBefore, iNow);
    EXPECT_LE(iNow, (int64)time(nullptr));
    ASSERT_TRUE(SystemUtils::GetLocalTime(oTime));
    // 124 is 2024, so this needs a machine whose clock is set.
    EXPECT_GE(oTime.iYear, 124);
}

//------------------------------------------------------------------------------
// User folders
//------------------------------------------------------------------------------
TEST(SystemUtils, HomeAndTemporaryFoldersFollowTheEnvironmentOnce)
{
    // The slash makes this kFolderSize + 1 characters long, which cannot fit even before the
    // terminator.
    const std::string sTooLong = "/" + std::string(SystemUtils::kFolderSize, 'd');
    // The result tells whether the output holds a folder afterwards, not whether the variable was
    // found: with nothing set, "/given" still returns true while an empty output returns false.
    const struct
    {
        const char* pHomeValue;
        const char* pTempValue;
        const char* pOutBefore;
        bool bExpected;
        const char* pHomeExpected;
        const char* pTempExpected;
    } aCases[] = {
        {"/home/user", "/tmp/user", "", true, "/home/user", "/tmp/user"},
        // Unset: the output stays as the caller gave it.
        {nullptr, nullptr, "", false, "", ""},
        {nullptr, nullptr, "/given", true, "/given", "/given"},
        // A folder that does not fit is not taken rather than cut.
        {sTooLong.c_str(), sTooLong.c_str(), "", false, "", ""},
    };
    for (const auto& oCase : aCases)
    {
        // Without clearing both caches, the first row's folders would answer for every later row.
        SystemUtils::aUserHomeDirectory[0] = 0;
        SystemUtils::aUserTemporaryDirectory[0] = 0;
        ScopedEnv oHome("HOME", oCase.pHomeValue);
        ScopedEnv oTemp("TEMP", oCase.pTempValue);
        String oHomeOut(oCase.pOutBefore), oTempOut(oCase.pOutBefore);
        EXPECT_EQ(oCase.bExpected, SystemUtils::GetCurrentUserHomeDirectory(oHomeOut));
        EXPECT_EQ(oCase.bExpected, SystemUtils::GetCurrentUserTemporaryDirectory(oTempOut));
        EXPECT_STREQ(oCase.pHomeExpected, oHomeOut.GetBuffer());
        EXPECT_STREQ(oCase.pTempExpected, oTempOut.GetBuffer());
    }
    {
        // The first answer stays for the process.
        SystemUtils::aUserHomeDirectory[0] = 0;
        ScopedEnv oHome("HOME", "/home/first");
        String oOut;
        SystemUtils::GetCurrentUserHomeDirectory(oOut);
        ScopedEnv oMoved("HOME", "/home/second");
        // HOME now names the second folder, but the cached first one must win.
        EXPECT_TRUE(SystemUtils::GetCurrentUserHomeDirectory(oOut));
        EXPECT_STREQ("/home/first", oOut.GetBuffer());
    }
    String oOut("kept");
    // Documents and pictures folders are not offered here: the calls fail and leave the caller's
    // text alone.
    EXPECT_FALSE(SystemUtils::GetCurrentUserDocumentsDirectory(oOut));
    EXPECT_FALSE(SystemUtils::GetCurrentUserPicturesDirectory(oOut));
    EXPECT_STREQ("kept", oOut.GetBuffer());
    SystemUtils::aUserHomeDirectory[0] = 0;
    SystemUtils::aUserTemporaryDirectory[0] = 0;
}

//------------------------------------------------------------------------------
// Device controls
//------------------------------------------------------------------------------
TEST(SystemUtils, RotationMapsToPlatformOrientation)
{
    // Row order matters, because nothing is reset between rows. The last three expect 1 only
    // because -90 was the last accepted angle; 270 is not treated as its equivalent.
    const struct
    {
        int32 iDegrees;
        int iExpected;
    } aCases[] = {
        {90, 3},
        {0, 0},
        {180, 2},
        {-90, 1},
        // Other angles are ignored: the last orientation stays.
        {270, 1},
        {45, 1},
        {-180, 1},
    };
    for (const auto& oCase : aCases)
    {
        SystemUtils::SetUserInterfaceRotation(oCase.iDegrees);
        EXPECT_EQ(oCase.iExpected, PDLStandIn_GetOrientation()) << oCase.iDegrees;
    }
    SystemUtils::SetUserInterfaceRotation(0);
}

TEST(SystemUtils, WakeLockStartsOnAndHoldsTheScreen)
{
    // Checks the initial state, so nothing earlier in the process may have released the lock. The
    // test ends with it held again, which keeps repeated runs valid.
    EXPECT_TRUE(SystemUtils::GetWakeLock());
    SystemUtils::SetWakeLock(false);
    EXPECT_FALSE(SystemUtils::GetWakeLock());
    // Lock and screen timeout are opposites: releasing one enables the other.
    EXPECT_TRUE(PDLStandIn_IsScreenTimeoutEnabled()) << "the screen may time out again";
    SystemUtils::SetWakeLock(true);
    EXPECT_TRUE(SystemUtils::GetWakeLock());
    EXPECT_FALSE(PDLStandIn_IsScreenTimeoutEnabled());
}
