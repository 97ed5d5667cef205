/*
 * Exercises the key=value configuration file and the options object on top of it: how values are
 * read and corrected, what is written back and in which order, and when the log file opens. A test
 * writes a small file into its scratch folder, passes it through Config or OptionsManager, then
 * compares the getters or the text left on disk. Where a MemoryCheck is used, the objects under
 * test live in an inner block, so their destructors have run before Expect is called. Naming a
 * file reads it at once, and destroying the options can write that file again.
 */
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/OptionsManager.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Localization.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <string>

using namespace Torvane::ClientCore;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::Log;

namespace
{

// GoogleTest makes a new fixture object for each test, so no test shares its oTree with another.
class ConfigTest : public ::testing::Test
{
protected:
    String Path(const char* pName) const { return String(oTree.Path(pName).c_str()); }
    QelTest::TempTree oTree;
};

// The settings a file sets when it holds none of the keys.
void ExpectDefaultsExceptFullWidthRenderAndSound(const OptionsManager& o)
{
    // AALevel was set to 3 before the file was named, so the 0 expected here shows that a key
    // absent from the file goes back to its default instead of keeping the earlier value.
    EXPECT_EQ(0, o.GetAALevel());
    EXPECT_EQ(0, o.GetPostRELevel());
    EXPECT_EQ(0, o.GetShadowLevel());
    EXPECT_EQ(0, o.GetReflectLevel());
    EXPECT_EQ(100, o.GetMusicLevel());
    EXPECT_TRUE(o.GetShowLog());
    EXPECT_FALSE(o.GetEmptyCacheOnQuit());
}

} // namespace

TEST_F(ConfigTest, ValuesAreCheckedAsTheyAreRead)
{
    QelTest::MemoryCheck oCheck;
    {
        oTree.Write("a.cfg", "ResWidth=800\nRenderLevel=5\nSoundLevel=-30\n");
        OptionsManager o;
        // Both values are set before the file is named, to show that reading replaces them: the
        // sound level goes from 7 to the file's value and AALevel, which the file lacks, from 3 to
        // 0.
        o.SetSoundLevel(7);
        o.SetAALevel(3);
        o.SetSpecifigConfig(Path("a.cfg"));
        EXPECT_EQ(800, o.GetFullWidth());
        // RenderLevel=5 is out of range and gives 2. SoundLevel=-30 loses its sign and gives 30,
        // it is not cut to 0.
        EXPECT_EQ(2, o.GetRenderLevel());
        EXPECT_EQ(30, o.GetSoundLevel());
        ExpectDefaultsExceptFullWidthRenderAndSound(o);

        // One options object reads all the rows in turn, so a value left over from the row before
        // would show. AALevel=4 falls back to 0, not to the nearest level 3.
        // SoundLevel=-2147483648 has no positive counterpart in 32 bits and gives 100.
        // EmptyCacheOnQuit=2 reads as false.
        const struct
        {
            const char* pText;
            int32 iAA, iSound, iRender;
            bool bShowLog, bEmptyCache;
        } aCases[] = {
            {"AALevel = 2 \n", 2, 100, 2, true, false},
            {"AALevel=2\nShowLog=0", 2, 100, 2, true, false}, // the last line has no line feed
            {"AALevel=4\nSoundLevel=250\nRenderLevel=-1\n", 0, 100, 2, true, false},
            {"AALevel=3\r\nSoundLevel=-2147483648\nRenderLevel=1\n", 3, 100, 1, true, false},
            {"ShowLog=0\nEmptyCacheOnQuit=1\nSoundLevel=12abc\n", 0, 12, 2, false, true},
            {"\tAALevel\t=\t1\n[AALevel=3]\nno equals sign\n\n\nEmptyCacheOnQuit=2\n", 1, 100, 2, true,
             false},
            {"AALevel=1\nAALevel=2\n", 1, 100, 2, true, false}, // the first of two keys counts
        };
        for (const auto& oCase : aCases)
        {
            oTree.Write("b.cfg", oCase.pText);
            // The path is the same for each row, so naming a file again has to read it again even
            // when the name has not changed.
            o.SetSpecifigConfig(Path("b.cfg"));
            EXPECT_EQ(oCase.iAA, o.GetAALevel()) << oCase.pText;
            EXPECT_EQ(oCase.iSound, o.GetSoundLevel()) << oCase.pText;
            EXPECT_EQ(oCase.iRender, o.GetRenderLevel()) << oCase.pText;
            EXPECT_EQ(oCase.bShowLog, o.GetShowLog()) << oCase.pText;
            EXPECT_EQ(oCase.bEmptyCache, o.GetEmptyCacheOnQuit()) << oCase.pText;
        }

        // A named file that does not exist resets every read setting.
        o.SetSpecifigConfig(Path("missing.cfg"));
        // The last row left AALevel at 2, so this 0 can come only from the reset.
        EXPECT_EQ(0, o.GetAALevel());
        EXPECT_EQ(100, o.GetSoundLevel());
        EXPECT_EQ(0, o.GetFullWidth());
    }
    oCheck.Expect();
}

// Standard atoi is undefined when the number does not fit. ParseInt has to stop at the nearest
// limit instead, so 99999999999 gives 2147483647, and text without leading digits gives 0.
TEST_F(ConfigTest, NumbersReadAsAtoiWithoutOverflow)
{
    const struct
    {
        const char* pText;
        int32 iValue;
    } aCases[] = {
        {"42", 42},
        {"  -7", -7},
        {"+12abc", 12},
        {"abc", 0},
        {"", 0},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& oCase : aCases) EXPECT_EQ(oCase.iValue, Config::ParseInt(oCase.pText)) << oCase.pText;
}

TEST_F(ConfigTest, SixtyFourKeysAtMost)
{
    QelTest::MemoryCheck oCheck;
    {
        std::string sText;
        // Writes Key0 to Key69, six more than fit. The first 64 are kept, so Key63 is the last one
        // found and Key64 is dropped.
        for (int i = 0; i < 70; i++) sText += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        oTree.Write("many.cfg", sText);
        Config oConfig(true, Path("many.cfg"));
        EXPECT_EQ(64, oConfig.GetEntryCount());
        int32 iValue = -1;
        EXPECT_TRUE(oConfig.GetIntValue("Key63", iValue));
        EXPECT_EQ(63, iValue);
        EXPECT_FALSE(oConfig.GetIntValue("Key64", iValue));
        EXPECT_EQ(63, iValue) << "a missing key leaves the output";

        // The limit counts entries, not calls: a key already present can change its value in a
        // full table, while a new key is refused and must not reach the saved file.
        EXPECT_TRUE(oConfig.SetIntValue("Key5", 500)) << "replacing still works when full";
        EXPECT_FALSE(oConfig.SetIntValue("Extra", 1));
        EXPECT_EQ(64, oConfig.Save());
        const std::string sSaved = oTree.Read("many.cfg");
        EXPECT_EQ(std::string::npos, sSaved.find("Extra"));
        EXPECT_NE(std::string::npos, sSaved.find("Key5=500\n"));
        // Position 0 means that the saved file begins with these two lines, so saving keeps the
        // order of reading.
        EXPECT_EQ(0u, sSaved.find("Key0=0\nKey1=1\n"));
    }
    oCheck.Expect();
}

TEST_F(ConfigTest, SavingWritesTheElevenKeysInOrder)
{
    QelTest::MemoryCheck oCheck;
    {
        OptionsManager o;
        o.SaveRegistryState(Path("new.cfg"), false);
        EXPECT_FALSE(oTree.Exists("new.cfg")) << "without force only a file with entries is written";

        o.SetMusicLevel(40);
        o.SetEmptyCacheOnQuit(true);
        o.SetCacheSizeInMB(250);
        // The failsafe switch has no key of its own in the file. It shows as RenderLevel=1 in the
        // text below, where the level would otherwise be 2.
        o.SetForceFailsafe(true);
        o.SaveRegistryState(Path("new.cfg"), true);
        EXPECT_EQ("ResWidth=0\nResHeight=0\nRenderLevel=1\nAALevel=0\nShadowLevel=0\nPostRELevel=0\n"
                  "ReflectLevel=0\nMusicLevel=40\nSoundLevel=100\nEmptyCacheOnQuit=1\nCacheSize=250\n",
                  oTree.Read("new.cfg"));

        // Keys already in a file keep their place; others of the file stay.
        oTree.Write("old.cfg", "[Client]\nCurrentVersion = 2.1.9.4\nSoundLevel=5\n");
        o.SetSoundLevel(60);
        o.SaveRegistryState(Path("old.cfg"), false);
        // SoundLevel keeps its second place with the new value and CurrentVersion survives
        // although it is no option. The line without an equals sign and the spaces around the
        // other one are gone. The ten keys the file lacked follow in their usual order.
        EXPECT_EQ("CurrentVersion=2.1.9.4\nSoundLevel=60\nResWidth=0\nResHeight=0\nRenderLevel=1\nAALevel=0\n"
                  "ShadowLevel=0\nPostRELevel=0\nReflectLevel=0\nMusicLevel=40\nEmptyCacheOnQuit="
                  "1\nCacheSize=250\n",
                  oTree.Read("old.cfg"));
    }
    oCheck.Expect();
}

TEST_F(ConfigTest, TheLastNamedFileIsSavedOnDestructionWhenItHoldsEntries)
{
    oTree.Write("kept.cfg", "MusicLevel=10\n");
    {
        OptionsManager o;
        o.SetSpecifigConfig(Path("kept.cfg"));
        // Nothing here asks for a save. The 55 reaches the file, which held 10, when the options
        // object is destroyed at the end of the block.
        o.SetMusicLevel(55);
    }
    EXPECT_NE(std::string::npos, oTree.Read("kept.cfg").find("MusicLevel=55\n"));

    // An empty file gives no entries, so the destructor must leave it alone, even though a setting
    // was changed.
    oTree.Write("empty.cfg", "");
    {
        OptionsManager o;
        o.SetSpecifigConfig(Path("empty.cfg"));
        o.SetMusicLevel(55);
    }
    EXPECT_EQ("", oTree.Read("empty.cfg"));
}

TEST_F(ConfigTest, ASaveKilledHalfWayLeavesTheOldFileWhole)
{
    const std::string sOld = "SoundLevel=20\nMusicLevel=30\n";
    oTree.Write("user.cfg", sOld);

    // The save runs in a child process, so that the size limit and the signal strike there and the
    // test itself goes on.
    const pid_t iChild = fork();
    ASSERT_NE(-1, iChild);
    if (iChild == 0)
    {
        // The new file outgrows the size limit while it is written, and the
        // kernel stops the process there (unless whoever started the tests
        // ignored the signal).
        signal(SIGXFSZ, SIG_DFL);
        // SIGXFSZ dumps core by default; a core limit of zero keeps the killed child from leaving
        // such a file.
        struct rlimit oNoCore = {0, 0};
        setrlimit(RLIMIT_CORE, &oNoCore);
        // The child may write files of 4096 bytes at most, while the padding value alone has
        // 65536, so the save is certain to hit the limit.
        struct rlimit oLimit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &oLimit);
        Config oConfig(true, String(oTree.Path("user.cfg").c_str()));
        oConfig.SetStringValue("Padding", String(std::string(64 * 1024, 'x').c_str()));
        oConfig.Save();
        // Reached only if the save was not cut. The parent then sees a normal exit and fails.
        // _exit skips the destructors, so the child does not tear down the fixture it shares with
        // the parent.
        _exit(0);
    }
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    ASSERT_TRUE(WIFSIGNALED(iStatus)) << "the save was not interrupted";
    EXPECT_EQ(SIGXFSZ, WTERMSIG(iStatus));

    // Equal bytes mean that the save never wrote into user.cfg itself before the new text was
    // complete.
    EXPECT_EQ(sOld, oTree.Read("user.cfg"));
    OptionsManager o;
    o.SetSpecifigConfig(String(oTree.Path("user.cfg").c_str()));
    EXPECT_EQ(20, o.GetSoundLevel());
    EXPECT_EQ(30, o.GetMusicLevel());
}

TEST_F(ConfigTest, DerivedValuesAndGameOptions)
{
    QelTest::MemoryCheck oCheck;
    {
        OptionsManager o;
        EXPECT_EQ(2, o.GetRenderLevel());
        // Failsafe lowers the level from 2 to 1 but leaves a chosen 0 as it is. Soft rendering
        // gives 0 even when 2 was set.
        o.SetForceFailsafe(true);
        EXPECT_EQ(1, o.GetRenderLevel());
        o.SetRenderLevel(0);
        EXPECT_EQ(0, o.GetRenderLevel());
        o.SetRenderLevel(2);
        o.SetForceSoftRender(true);
        EXPECT_EQ(0, o.GetRenderLevel());

        EXPECT_EQ(1, o.GetAppAALevel()) << "the application's level while the user chose none";
        o.SetAALevel(3);
        EXPECT_EQ(3, o.GetAppAALevel());
        // The level was 3 through SetAALevel. The later application call decides, and its -1 comes
        // back as 1, not as a negative level.
        o.SetAppAALevel(-1);
        EXPECT_EQ(1, o.GetAppAALevel());
        o.SetAppShadowLevel(1);
        EXPECT_EQ(1, o.GetAppShadowLevel());
        o.SetShadowLevel(2);
        EXPECT_EQ(2, o.GetAppShadowLevel());

        EXPECT_FALSE(o.GetFullScreenState());
        o.SetFullScreenState(true);
        EXPECT_TRUE(o.GetFullScreenState());
        // Forbidding full screen wins over the state set to true just before.
        o.SetAllowFullScreen(false);
        EXPECT_FALSE(o.GetFullScreenState());

        EXPECT_EQ(0x000000FFu, o.GetClearColor());
        // Red takes the highest byte and the lowest is always FF here, so 0x12, 0x34 and 0x56 make
        // 0x123456FF.
        o.SetClearColor(0x12, 0x34, 0x56);
        EXPECT_EQ(0x123456FFu, o.GetClearColor());

        // Options are kept sorted by key whatever the order of setting, and a repeated key
        // replaces its value: 27, 3, 12 and 27 again give three entries, with 512 in place of 100.
        o.SetGameOption(27, 100);
        o.SetGameOption(3, 1);
        o.SetGameOption(12, 90);
        o.SetGameOption(27, 512);
        ASSERT_EQ(3u, o.GetGameOptionCount());
        EXPECT_EQ(3u, o.GetGameOptionKeyAt(0));
        EXPECT_EQ(12u, o.GetGameOptionKeyAt(1));
        EXPECT_EQ(27u, o.GetGameOptionKeyAt(2));
        EXPECT_EQ(512u, o.GetGameOptionValueAt(2));
        uint32 iValue = 7;
        EXPECT_FALSE(o.GetGameOption(4, iValue));
        EXPECT_EQ(7u, iValue);
        EXPECT_TRUE(o.GetGameOption(12, iValue));
        EXPECT_EQ(90u, iValue);
    }
    oCheck.Expect();
}

TEST_F(ConfigTest, TheLogFileOpensOnlyWhenShown)
{
    oTree.Write("client.log", "previous run\n");
    {
        OptionsManager o;
        o.SetLogPath(Path("client.log"));
        o.SetShowLog(false);
        o.OpenLog();
        EXPECT_EQ(nullptr, Log::GetOutputFile());
        o.SetShowLog(true);
        o.OpenLog();
        ASSERT_NE(nullptr, Log::GetOutputFile());
        Log::Message(1, "first line of this run");
        o.CloseLog();
        EXPECT_EQ(nullptr, Log::GetOutputFile());
    }
    // The text is read after CloseLog, so no buffered line is missed. The old run's line is gone
    // because opening starts the file anew.
    const std::string sLog = oTree.Read("client.log");
    EXPECT_EQ(std::string::npos, sLog.find("previous run"));
    EXPECT_NE(std::string::npos, sLog.find("... first line of this run\n"));
}

TEST_F(ConfigTest, InitReadsTheDefaultFileAndFillsTheKernelTexts)
{
    QelTest::MemoryCheck oCheck;
    Kernel* pKernel = Kernel::GetInstance();
    ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
    EXPECT_EQ("", std::string(Config::GetDefaultConfigFile().GetBuffer())) << "no work path, no default file";
    // The default file's path is built from the kernel's work path, so this has to come before the
    // options' Init, which reads that file.
    pKernel->SetWorkPath(Path(""));
    EXPECT_EQ(oTree.Path("QelClient.cfg"), Config::GetDefaultConfigFile().GetBuffer());
    oTree.Write("QelClient.cfg", "AALevel=2\nShowLog=0\n");
    {
        OptionsManager o;
        EXPECT_TRUE(o.Init(pKernel));
        EXPECT_EQ(pKernel, o.GetCoreKernel());
        EXPECT_EQ(2, o.GetAALevel());
        EXPECT_FALSE(o.GetShowLog());
        EXPECT_EQ(1u, o.GetDisplayModes().GetCount());
        // The French text under language 1 shows that Init also filled the kernel's translation
        // table.
        EXPECT_STREQ("Muet",
                     pKernel->GetLocalization()->GetTranslationFor(1, "Menu_Options", "Mute").GetBuffer());
    }
    // The kernel is one instance for the whole process. Without this, its memory would still be
    // held at the check and a later test would find it initialised.
    pKernel->Shutdown();
    oCheck.Expect();
}
