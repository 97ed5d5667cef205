/*
 * Checks SystemInfo against fixed expectations: file names derived from text, the choice of the
 * engine's directory, the form of the work path, the app key's memory and the machine queries. The
 * directory tests work through process-wide state, namely the Kernel singleton's work path, the
 * HOME variable and the current folder. Scope objects set the first two for a limited time, while
 * the current folder is changed and put back by hand. File names are compared both with literals
 * and with a second computation built on zlib.
 */
#include "ClientCore/Engine/SystemInfo.h"

#include "EngineCore/Kernel/Kernel.h"
#include "launcher/StandInEnvironment.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using QelTest::ScopedEnv;
using QelTest::ScratchFolder;
using Torvane::ClientCore::SystemInfo;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::String;

namespace
{

// Copies the result into a std::string before the temporary it comes from is destroyed, so callers
// may keep it.
std::string KeyFileName(const std::string& sText)
{
    return SystemInfo::ComputeKeyFileName(String(sText.c_str())).GetBuffer();
}

// The same name from zlib's CRC-32, written independently.
std::string ReferenceKeyFileName(const std::string& sText)
{
    const size_t n = sText.size();
    // The split rounds down, so "abc" is checksummed as "a" and "bc" and shares its first 8 digits
    // with "a". A single character would round to an empty first half, hence the special case that
    // puts it there whole.
    const size_t iFirst = n == 1 ? 1 : n / 2;
    const Bytef* p = reinterpret_cast<const Bytef*>(sText.data());
    unsigned long iCrc1 = n ? crc32(0, p, (uInt)iFirst) : 0;
    unsigned long iCrc2 = n >= 2 ? crc32(0, p + iFirst, (uInt)(n - iFirst)) : 0;
    // Two checksums of 8 digits, the closing "1" and the terminator: 8 + 8 + 1 + 1 = 18.
    char a[18];
    snprintf(a, sizeof(a), "%08lx%08lx1", iCrc1, iCrc2);
    return a;
}

// Sets the kernel's work path for one scope.
class ScopedWorkPath
{
public:
    explicit ScopedWorkPath(const std::string& sPath)
    {
        Kernel::GetInstance()->SetWorkPath(String(sPath.c_str()));
    }
    // Leaves an empty work path, not the one that was set before, so nested scopes would not
    // restore the outer path.
    ~ScopedWorkPath() { Kernel::GetInstance()->SetWorkPath(String()); }
};

} // namespace

TEST(SystemInfo, KeyFileNamesAreTheChecksumsOfTheTwoHalves)
{
    EXPECT_EQ("00000000000000001", KeyFileName(""));
    EXPECT_EQ("e8b7be43000000001", KeyFileName("a"));
    EXPECT_EQ("e8b7be43c2a92b381", KeyFileName("abc"));
    const std::string aTexts[] = {"ab", "abcd", "http://scores.example.com/top.xml?level=12&mode=blitz",
                                  "Saves/kpsave", std::string(3000, 'q')};
    for (const std::string& sText : aTexts)
    {
        const std::string sName = KeyFileName(sText);
        EXPECT_EQ(17u, sName.size()) << sText;
        EXPECT_EQ(ReferenceKeyFileName(sText), sName) << sText;
    }
    // Texts that differ only in their second half share the first 8 characters.
    const std::string sA = KeyFileName("http://host/file_A.xml"), sB = KeyFileName("http://host/file_B.xml");
    EXPECT_EQ(sA.substr(0, 8), sB.substr(0, 8));
    EXPECT_NE(sA, sB);
}

TEST(SystemInfo, EngineDirectoryIsTheWorkPathWithItsConfigurationElseHome)
{
    ScratchFolder oScratch;
    const std::string sWork = oScratch.Path() + "/game";
    ASSERT_EQ(0, mkdir(sWork.c_str(), 0700));
    // Declared after oScratch and so destroyed before it: the work path is reset while the scratch
    // folder object still exists.
    ScopedWorkPath oWorkPath(sWork);
    EXPECT_EQ(sWork + "/", std::string(SystemInfo::GetWorkDirectory().GetBuffer()));
    {
        // The work folder has no QelClient.cfg yet, so HOME is used, with a separator added.
        ScopedEnv oHome("HOME", "/home/user");
        EXPECT_STREQ("/home/user/", SystemInfo::GetEngineDirectory().GetBuffer());
    }
    {
        ScopedEnv oHome("HOME", nullptr);
        EXPECT_STREQ("/", SystemInfo::GetEngineDirectory().GetBuffer());
    }
    // The temporary stream closes at the end of this statement, so the file exists before the next
    // lookup.
    std::ofstream(sWork + "/QelClient.cfg") << "ResWidth=320\n";
    EXPECT_EQ(sWork + "/", std::string(SystemInfo::GetEngineDirectory().GetBuffer()));
}

TEST(SystemInfo, BeforeTheWorkPathIsSetTheCurrentFolderIsTested)
{
    ScratchFolder oScratch;
    char aOld[4096];
    ASSERT_NE(nullptr, getcwd(aOld, sizeof(aOld)));
    ASSERT_EQ(0, chdir(oScratch.Path().c_str()));
    ScopedEnv oHome("HOME", "/home/user");
    Kernel::GetInstance()->SetWorkPath(String());
    EXPECT_STREQ("/home/user/", SystemInfo::GetEngineDirectory().GetBuffer());
    std::ofstream("QelClient.cfg") << "\n";
    // The (empty) work path: the engine's files are in the current folder.
    EXPECT_STREQ("", SystemInfo::GetEngineDirectory().GetBuffer());
    // The current folder belongs to the whole process, and later tests would inherit it. The
    // checks since the change are EXPECTs, so their failure doesn't skip this line.
    ASSERT_EQ(0, chdir(aOld));
}

TEST(SystemInfo, WorkPathGetsOneTrailingSeparator)
{
    const struct
    {
        const char* pGiven;
        const char* pStored;
    } aCases[] = {{"/data/game", "/data/game/"},
                  {"/data/game/", "/data/game/"},
                  {"C:\\game\\", "C:\\game\\"},
                  {"", ""}};
    for (const auto& oCase : aCases)
    {
        ScopedWorkPath oWorkPath(oCase.pGiven);
        EXPECT_STREQ(oCase.pStored, SystemInfo::GetWorkDirectory().GetBuffer()) << oCase.pGiven;
    }
}

TEST(SystemInfo, AppKeyIsHeldOnceAndGivenBack)
{
    QelTest::MemoryCheck oCheck;
    SystemInfo::SetAppKey("first-key");
    // Replaces a key that is still held, the case in which the first key's memory could be lost.
    SystemInfo::SetAppKey("second-key");
    EXPECT_TRUE(SystemInfo::GetAppKey().IsEmpty());
    SystemInfo::SetAppKey("");
    oCheck.Expect();
    SystemInfo::SetAppKey("third-key");
    SystemInfo::SetAppKey(nullptr);
    oCheck.Expect();
}

TEST(SystemInfo, MachineQueriesGiveThisPlatformsFixedAnswers)
{
    EXPECT_EQ(1u, SystemInfo::GetNumberOfProcessors());
    for (const String& oText :
         {SystemInfo::GetProcessorType(0), SystemInfo::GetProcessorSpeed(0), SystemInfo::GetDisplaySettings(),
          SystemInfo::GetOSVersion(), SystemInfo::GetTotalRAM()})
        EXPECT_STREQ("N/A", oText.GetBuffer());
    // A non-zero start value shows whether a failed query writes to its output; the last check
    // expects 7 still.
    Torvane::EngineCore::int32 iValue = 7;
    String oValue;
    Torvane::EngineCore::uint32 iPort = 0;
    EXPECT_FALSE(SystemInfo::GetIntRegKey(0, "Software", "Value", iValue));
    EXPECT_FALSE(SystemInfo::GetStringRegKey(0, "Software", "Value", oValue));
    EXPECT_FALSE(SystemInfo::WriteIntRegKey(0, "Software", "Value", 1));
    EXPECT_FALSE(SystemInfo::WriteStringRegKey(0, "Software", "Value", "x"));
    EXPECT_FALSE(SystemInfo::GetProxySettings(oValue, iPort));
    EXPECT_EQ(7, iValue);
}
