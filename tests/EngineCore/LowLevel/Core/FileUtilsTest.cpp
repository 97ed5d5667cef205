/*
 * Exercises the static file functions of FileUtils against real files and folders. Most tests
 * build their own TempTree, call FileUtils with paths inside it, then check both the return value
 * and what is left on disk, since a call can fail and still change something. Success and failure
 * paths sit side by side in one test, so later checks often depend on the files that earlier steps
 * left behind. The tests use POSIX calls such as symlink, chmod and utimes to set up states that
 * FileUtils is then asked about. The persistent pool test is different: it works on static fields
 * of FileUtils rather than on files.
 */
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/EndedProcess.h"
#include "support/LogCapture.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TempTree;

namespace
{
// Joins the names with single spaces in array order, so one string comparison checks the count,
// the names and their order together. An empty array gives "". Names that contain a space would be
// ambiguous here.
std::string Joined(const Array<String>& a)
{
    std::string s;
    for (uint32 i = 0; i < a.GetCount(); i++) s += (i ? " " : "") + std::string(a[i].GetBuffer());
    return s;
}

// Bridges the std::string paths of TempTree to the String that FileUtils takes. The conversion
// goes through c_str(), so text after an embedded zero byte would be lost.
String S(const std::string& s)
{
    return String(s.c_str());
}

// The day of the week comes last here because it is rarely given, while FileTime holds it third,
// between month and day. Months count from 0, so Time(2011, 3, 5, ...) is 5 April 2011.
// Milliseconds are always 0.
FileUtils::FileTime Time(uint16 iYear, uint16 iMonth, uint16 iDay, uint16 iHour, uint16 iMinute,
                         uint16 iSecond, uint16 iDayOfWeek = 0)
{
    // The initialiser is positional: a change in the order of the FileTime fields would silently
    // shift these values, as they all are plain numbers.
    return FileUtils::FileTime{iYear, iMonth, iDayOfWeek, iDay, iHour, iMinute, iSecond, 0};
}
} // namespace

TEST(FileUtils, QueriesOnFilesAndFolders)
{
    TempTree oTree;
    oTree.Write("a.txt", "123456789");
    oTree.Write("empty", "");
    oTree.MakeFolder("sub");

    EXPECT_TRUE(FileUtils::FileExists(S(oTree.Path("a.txt"))));
    EXPECT_FALSE(FileUtils::FileExists(S(oTree.Path("missing"))));
    EXPECT_FALSE(FileUtils::FileExists(String()));
    EXPECT_TRUE(FileUtils::DirectoryExists(S(oTree.Path("sub"))));
    EXPECT_TRUE(FileUtils::DirectoryExists(FileUtils::kPoolEngine, S(oTree.Path("sub"))));
    EXPECT_FALSE(FileUtils::DirectoryExists(S(oTree.Path("a.txt"))));

    // Starts at a value that is not the expected size, so the 9 below shows that the call wrote
    // its result.
    uint32 iSize = 7;
    EXPECT_TRUE(FileUtils::GetFileSize(S(oTree.Path("a.txt")), iSize));
    EXPECT_EQ(9u, iSize);
    EXPECT_FALSE(FileUtils::GetFileSize(S(oTree.Path("missing")), iSize));
    EXPECT_FALSE(FileUtils::GetFileSize(String(), iSize));

    // Starts at neither expected value. The empty file is checked second, when the variable still
    // holds the first CRC, so the 0 must have been written by that call.
    uint32 iCrc = 1;
    EXPECT_TRUE(FileUtils::ComputeFileCrc32(S(oTree.Path("a.txt")), iCrc));
    EXPECT_EQ(0xCBF43926u, iCrc) << "the standard check value of \"123456789\"";
    EXPECT_TRUE(FileUtils::ComputeFileCrc32(S(oTree.Path("empty")), iCrc));
    EXPECT_EQ(0u, iCrc) << "the CRC-32 of no bytes";
    EXPECT_FALSE(FileUtils::ComputeFileCrc32(S(oTree.Path("missing")), iCrc));
}

// Checks that the sizes of a whole tree are summed with links taken as entries of their own. The
// folder is measured once empty and once filled, and paths that are not folders must fail.
TEST(FileUtils, DirectorySizeCountsEveryDepthAndFollowsNoLink)
{
    TempTree oTree;
    oTree.MakeFolder("d");
    // A non-zero start shows that an empty folder sets the result to 0 rather than leaving it
    // alone.
    uint32 iSize = 99;
    EXPECT_TRUE(FileUtils::GetDirectorySize(FileUtils::kPoolFiles, S(oTree.Path("d")), iSize));
    EXPECT_EQ(0u, iSize);

    // The three files hold 5, 3 and 1 bytes, which gives the 9 in the sum below. None of the
    // folders d/x, d/x/y and d/x/y/z adds a size of its own.
    oTree.Write("d/a", "12345");
    oTree.Write("d/x/b", "123");
    oTree.Write("d/x/y/z/c", "1");
    // A link back up the tree would make a following walk endless.
    ASSERT_EQ(0, symlink(oTree.Path("d").c_str(), oTree.Path("d/x/loop").c_str()));
    EXPECT_TRUE(FileUtils::GetDirectorySize(FileUtils::kPoolFiles, S(oTree.Path("d")), iSize));
    // The size lstat reports for a symbolic link is the length of the path stored in it. The link
    // was made with the full path of "d", so that path's length is what it adds to the total.
    const uint32 iLinkSize = (uint32)oTree.Path("d").size();
    EXPECT_EQ(9u + iLinkSize, iSize) << "files at every depth, the link counted as itself";

    EXPECT_FALSE(FileUtils::GetDirectorySize(FileUtils::kPoolFiles, S(oTree.Path("d/a")), iSize));
    EXPECT_FALSE(FileUtils::GetDirectorySize(FileUtils::kPoolFiles, String(), iSize));
}

// Stamps a file with known times, converts the same moment with localtime_r, and compares field by
// field. The expected values therefore follow the time zone of the machine and hold in any zone.
TEST(FileUtils, FileTimesAreLocalTimes)
{
    TempTree oTree;
    oTree.Write("f", "x");
    const time_t iWhen = 1300000000; // a fixed moment in March 2011
    // utimes takes the access time first and the modification time second. Keeping them 60 seconds
    // apart shows up any mix-up between the two getters.
    const timeval aTimes[2] = {{iWhen - 60, 0}, {iWhen, 0}};
    ASSERT_EQ(0, utimes(oTree.Path("f").c_str(), aTimes));
    tm oLocal;
    localtime_r(&iWhen, &oLocal);

    FileUtils::FileTime oTime;
    ASSERT_TRUE(FileUtils::GetFileLastWriteTime(S(oTree.Path("f")), oTime));
    // tm_year counts from 1900 while iYear is the full year. The month needs no such shift,
    // because both sides count it from 0.
    EXPECT_EQ(oLocal.tm_year + 1900, oTime.iYear);
    EXPECT_EQ(oLocal.tm_mon, oTime.iMonth);
    EXPECT_EQ(oLocal.tm_wday, oTime.iDayOfWeek);
    EXPECT_EQ(oLocal.tm_mday, oTime.iDay);
    EXPECT_EQ(oLocal.tm_hour, oTime.iHour);
    EXPECT_EQ(oLocal.tm_min, oTime.iMinute);
    EXPECT_EQ(oLocal.tm_sec, oTime.iSecond);
    EXPECT_EQ(0, oTime.iMillisecond);

    FileUtils::FileTime oAccess;
    ASSERT_TRUE(FileUtils::GetFileLastAccessTime(S(oTree.Path("f")), oAccess));
    // The delta is the first time minus the second, in seconds: the access time lies a minute
    // before the write time, hence -60.
    EXPECT_EQ(-60, FileUtils::DeltaFileTime(oAccess, oTime));
    // Only success is checked for the creation time, as utimes has no way to set it. The call
    // reuses oAccess, whose access time is no longer needed.
    EXPECT_TRUE(FileUtils::GetFileCreationTime(S(oTree.Path("f")), oAccess));
    EXPECT_FALSE(FileUtils::GetFileLastWriteTime(S(oTree.Path("missing")), oTime));
    EXPECT_FALSE(FileUtils::GetFileLastWriteTime(String(), oTime));
    // oTime was also passed to the two failing calls above, so this check relies on them leaving a
    // past time in it. The sign is that of now minus the given time.
    EXPECT_GT(FileUtils::DeltaFileTimeFromNow(oTime), 0) << "a time in the past is positive";
}

// Covers the order of two times, the order under a tolerance, and the difference in seconds. None
// of it touches the disk.
TEST(FileUtils, CompareAndDeltaOfFileTimes)
{
    const struct
    {
        FileUtils::FileTime a, b;
        int32 iCompare;
    } aCases[] = {
        {Time(2011, 3, 5, 10, 0, 0), Time(2011, 3, 5, 10, 0, 0), 0},
        {Time(2011, 3, 5, 10, 0, 0, 1), Time(2011, 3, 5, 10, 0, 0, 4),
         0}, // the day of the week is not compared
        {Time(2012, 0, 1, 0, 0, 0), Time(2011, 11, 31, 23, 59, 59), 1},
        {Time(2011, 3, 5, 10, 0, 1), Time(2011, 3, 5, 10, 0, 2), -1},
        {Time(2011, 2, 30, 0, 0, 0), Time(2011, 3, 1, 0, 0, 0), -1},
    };
    // Each pair is compared both ways round, and the swapped call must give the negated result. In
    // the third pair the year decides first: January 2012 is later than December 2011 although its
    // month, 0, is smaller than 11.
    for (const auto& c : aCases)
    {
        EXPECT_EQ(c.iCompare, FileUtils::CompareFileTime(c.a, c.b));
        EXPECT_EQ(-c.iCompare, FileUtils::CompareFileTime(c.b, c.a));
    }

    // Within the tolerance of a field the next field decides.
    const FileUtils::FileTime oTolerance = Time(0, 0, 0, 0, 0, 2);
    // The tolerance is inclusive: seconds 3 and 1 differ by 2, which equals the tolerance, so they
    // count as equal. The next case differs by 3 and is decided by its sign.
    EXPECT_EQ(0,
              FileUtils::CompareFileTime(Time(2011, 3, 5, 10, 0, 3), Time(2011, 3, 5, 10, 0, 1), oTolerance));
    EXPECT_EQ(1,
              FileUtils::CompareFileTime(Time(2011, 3, 5, 10, 0, 4), Time(2011, 3, 5, 10, 0, 1), oTolerance));
    EXPECT_EQ(-1,
              FileUtils::CompareFileTime(Time(2011, 3, 5, 10, 0, 1), Time(2011, 3, 5, 10, 0, 4), oTolerance));
    // The tolerance is 0 for hours, so 9 against 10 settles the result at -1. The seconds, 9
    // against 1, would point the other way but are no longer looked at.
    EXPECT_EQ(-1,
              FileUtils::CompareFileTime(Time(2011, 3, 5, 9, 0, 9), Time(2011, 3, 5, 10, 0, 1), oTolerance));

    // One hour, one minute and one second apart, which is 3661 seconds. The next check goes back
    // exactly one day and must come out negative.
    EXPECT_EQ(3600 + 60 + 1,
              FileUtils::DeltaFileTime(Time(2011, 5, 5, 11, 1, 1), Time(2011, 5, 5, 10, 0, 0)));
    EXPECT_EQ(-86400, FileUtils::DeltaFileTime(Time(2011, 5, 4, 12, 0, 0), Time(2011, 5, 5, 12, 0, 0)));
}

// Walks from paths with missing parents to paths that cannot be made. The log capture spans the
// whole test, so the warning counts also show which calls stay silent.
TEST(FileUtils, CreateDirectoryBuildsEachMissingParent)
{
    TempTree oTree;
    QelTest::LogCapture oLog;
    oTree.MakeFolder("a");
    EXPECT_TRUE(FileUtils::CreateDirectory(S(oTree.Path("a/b/c"))));
    EXPECT_TRUE(oTree.Exists("a/b/c"));
    EXPECT_TRUE(oLog.Texts('W').empty()) << "existing parents are passed silently";
    // The trailing slash must not count as one more, nameless folder to create.
    EXPECT_TRUE(FileUtils::CreateDirectory(FileUtils::kPoolEnvironments, S(oTree.Path("x/y/"))));
    EXPECT_TRUE(oTree.Exists("x/y"));
    // Asking for a folder that is already there is a success, so callers need not test for it
    // first.
    EXPECT_TRUE(FileUtils::CreateDirectory(S(oTree.Path("a/b/c"))));
    EXPECT_FALSE(FileUtils::CreateDirectory(String()));

    // A file in the way: the failure is logged and reported.
    oTree.Write("file", "x");
    EXPECT_FALSE(FileUtils::CreateDirectory(S(oTree.Path("file/sub"))));
    // The count runs from the start of the test. Being exactly 1, it also proves that the existing
    // folder and the empty path before it logged no warning. The 20 in the text is ENOTDIR on
    // Linux: a parent in the path is a file.
    ASSERT_EQ(1u, oLog.Texts('W').size());
    EXPECT_EQ("Could not create directory: '" + oTree.Path("file/sub") + "' (errno: 20)", oLog.Texts('W')[0]);

    // Clears the earlier warning so that the count of 1 below belongs to the overlong path alone.
    oLog.Clear();
    EXPECT_FALSE(FileUtils::CreateDirectory(S(oTree.Path(std::string(1100, 'n')))));
    EXPECT_EQ(1u, oLog.Texts('W').size()) << "a path longer than the work buffer fails with a warning";
}

// Each pattern is a folder, a slash and then either * or *.extension. The call returns whether any
// name matched, and a folder that does not exist gives the same answer as one without a match.
TEST(FileUtils, FindFilesFiltersByExtensionInDescendingOrder)
{
    TempTree oTree;
    oTree.Write("d/a.txt", "");
    oTree.Write("d/b.dat", "");
    oTree.Write("d/x.DAT", "");
    oTree.Write("d/.abc", "");
    oTree.Write("d/.ab", "");
    oTree.MakeFolder("d/c");

    // Expected names are in descending byte order, so "x.DAT" comes first and the dot name last.
    // The * also lists the sub-folder c, and it lists ".abc" but leaves out ".ab". Extensions are
    // case-sensitive: *.dat and *.DAT find different files.
    const struct
    {
        const char* pPattern;
        bool bFound;
        const char* pNames;
    } aCases[] = {
        {"d/*", true, "x.DAT c b.dat a.txt .abc"},
        {"d/*.dat", true, "b.dat"},
        {"d/*.DAT", true, "x.DAT"},
        {"d/*.txt", true, "a.txt"},
        {"d/*.png", false, ""},
        {"missing/*", false, ""},
    };
    for (const auto& c : aCases)
    {
        Array<String> aNames;
        EXPECT_EQ(c.bFound, FileUtils::FindFiles(S(oTree.Path(c.pPattern)), aNames)) << c.pPattern;
        EXPECT_EQ(c.pNames, Joined(aNames)) << c.pPattern;
    }

    // The two failing calls share the array with the successful one further down. The final "kept
    // a.txt" thus also shows that they added nothing to it.
    Array<String> aNames;
    EXPECT_FALSE(FileUtils::FindFiles(String("no-folder-part"), aNames));
    EXPECT_FALSE(FileUtils::FindFiles(String(), aNames));
    // Names are appended to what the array holds.
    aNames.Add(String("kept"));
    EXPECT_TRUE(FileUtils::FindFiles(S(oTree.Path("d/*.txt")), aNames));
    EXPECT_EQ("kept a.txt", Joined(aNames));
}

// Lists direct children only, in descending order: "inner" lies one level deeper and is left out,
// and so is the plain file. Hidden folders are listed, but not the entries "." and "..".
TEST(FileUtils, FindDirectoriesListsSubFoldersOnly)
{
    TempTree oTree;
    oTree.MakeFolder("d/alpha");
    oTree.MakeFolder("d/beta/inner");
    oTree.MakeFolder("d/.hidden");
    oTree.Write("d/file", "");
    Array<String> aNames;
    EXPECT_TRUE(FileUtils::FindDirectories(S(oTree.Path("d")), aNames));
    EXPECT_EQ("beta alpha .hidden", Joined(aNames));

    // One array is passed to all the calls below, so the single count of 0 at the end covers each
    // of them. A folder without sub-folders gives false, just like a path that is no folder.
    Array<String> aNone;
    EXPECT_FALSE(FileUtils::FindDirectories(S(oTree.Path("d/alpha")), aNone));
    EXPECT_FALSE(FileUtils::FindDirectories(S(oTree.Path("d/file")), aNone));
    EXPECT_FALSE(FileUtils::FindDirectories(String(), aNone));
    EXPECT_FALSE(FileUtils::FindFilesInDirectory(FileUtils::kPoolFiles, S(oTree.Path("d")), aNone));
    EXPECT_EQ(0u, aNone.GetCount());
}

// The steps run from one file to the whole tree, and each relies on what the previous one left.
// The file outside the tree, reachable through a link inside it, shows whether a recursive delete
// strays.
TEST(FileUtils, DeleteRemovesFilesAndTreesButNothingBehindLinks)
{
    TempTree oTree;
    oTree.Write("outside/keep.txt", "keep");
    oTree.Write("t/a.txt", "a");
    oTree.Write("t/sub/b.txt", "b");
    oTree.Write("t/sub/deeper/c.txt", "c");
    ASSERT_EQ(0, symlink(oTree.Path("outside").c_str(), oTree.Path("t/sub/link").c_str()));

    EXPECT_TRUE(FileUtils::DeleteFile(S(oTree.Path("t/a.txt"))));
    EXPECT_FALSE(oTree.Exists("t/a.txt"));
    // Deleting a file that is already gone counts as success. DeleteDirectory differs: further
    // down, a missing folder gives false.
    EXPECT_TRUE(FileUtils::DeleteFile(FileUtils::kPoolEngine, S(oTree.Path("t/a.txt")))) << "already gone";

    // The last argument asks for a recursive delete. Without it a folder that still has entries is
    // refused and its content stays, which the next check confirms.
    EXPECT_FALSE(FileUtils::DeleteDirectory(S(oTree.Path("t")), false)) << "not empty";
    EXPECT_TRUE(oTree.Exists("t/sub/b.txt"));
    EXPECT_FALSE(FileUtils::DeleteDirectory(S(oTree.Path("t/sub/link")), true)) << "a link is not a folder";
    // The tree still holds t/sub/link at this point. The recursive delete has to remove the link
    // itself, or t could not go, without entering the folder it names.
    EXPECT_TRUE(FileUtils::DeleteDirectory(FileUtils::kPoolEngine, S(oTree.Path("t")), true));
    EXPECT_FALSE(oTree.Exists("t"));
    EXPECT_EQ("keep", oTree.Read("outside/keep.txt")) << "the link's target is untouched";

    oTree.MakeFolder("empty");
    EXPECT_TRUE(FileUtils::DeleteDirectory(S(oTree.Path("empty")), false));
    EXPECT_FALSE(oTree.Exists("empty"));
    EXPECT_FALSE(FileUtils::DeleteDirectory(S(oTree.Path("missing")), true));
    EXPECT_FALSE(FileUtils::DeleteDirectory(S(oTree.Path("outside/keep.txt")), true));
}

TEST(FileUtils, CopyFileKeepsOrReplacesTheDestination)
{
    TempTree oTree;
    std::string sBig(300000, 0);
    // i * 7 alone would repeat every 256 bytes, so the term i / 251 shifts the pattern as it goes
    // on. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in a char. A block copied twice or
    // to the wrong place would therefore show in the comparison.
    for (size_t i = 0; i < sBig.size(); i++) sBig[i] = (char)(i * 7 + i / 251);
    oTree.Write("src.bin", sBig);
    oTree.Write("other.bin", "other");
    // Uses bits that a newly created file would not normally get, so that a match on the copy
    // means they were carried over.
    ASSERT_EQ(0, chmod(oTree.Path("src.bin").c_str(), 0640));

    EXPECT_TRUE(FileUtils::CopyFile(S(oTree.Path("src.bin")), S(oTree.Path("copy.bin"))));
    EXPECT_EQ(sBig, oTree.Read("copy.bin"));
    struct stat oStat;
    ASSERT_EQ(0, stat(oTree.Path("copy.bin").c_str(), &oStat));
    // The mask drops the file type bits, which st_mode holds together with the permissions.
    EXPECT_EQ(0640u, oStat.st_mode & 0777) << "the copy keeps the permission bits";

    EXPECT_FALSE(FileUtils::CopyFile(S(oTree.Path("other.bin")), S(oTree.Path("copy.bin")), false));
    EXPECT_EQ(sBig, oTree.Read("copy.bin")) << "without overwriting the destination stays";
    EXPECT_TRUE(FileUtils::CopyFile(S(oTree.Path("other.bin")), S(oTree.Path("copy.bin")), true));
    EXPECT_EQ("other", oTree.Read("copy.bin"));

    // Three ways to fail: no source, a folder as source, and a destination whose folder does not
    // exist. The listing at the end also proves that none of them left an "x" behind.
    EXPECT_FALSE(FileUtils::CopyFile(S(oTree.Path("missing")), S(oTree.Path("x")), true));
    oTree.MakeFolder("folder");
    EXPECT_FALSE(FileUtils::CopyFile(S(oTree.Path("folder")), S(oTree.Path("x")), true));
    EXPECT_FALSE(FileUtils::CopyFile(S(oTree.Path("other.bin")), S(oTree.Path("no/such/x")), true));
    EXPECT_EQ("copy.bin folder other.bin src.bin", oTree.List()) << "no temporary file is left behind";
}

// Copies into a destination whose parents are missing, then repeats the copy with and without
// overwriting, and finally tries pairs of folders that must be refused.
TEST(FileUtils, CopyDirectoryContentCopiesTheTree)
{
    TempTree oTree;
    oTree.Write("src/a.txt", "a");
    oTree.Write("src/sub/b.txt", "b");
    oTree.Write("src/sub/deep/c.txt", "c");
    oTree.MakeFolder("src/emptyfolder");
    // The link is there only to be left out of the copy; its target is not read by this test.
    ASSERT_EQ(0, symlink("/etc/hostname", oTree.Path("src/link").c_str()));

    EXPECT_TRUE(FileUtils::CopyDirectoryContent(S(oTree.Path("src")), S(oTree.Path("dst/new")), false));
    EXPECT_EQ("a.txt emptyfolder sub", oTree.List("dst/new")) << "links are not copied";
    EXPECT_EQ("b", oTree.Read("dst/new/sub/b.txt"));
    EXPECT_EQ("c", oTree.Read("dst/new/sub/deep/c.txt"));

    oTree.Write("src/a.txt", "changed");
    // Without overwriting, files that already exist make the whole call report false, and they
    // keep their old bytes. The changed source text lets the two outcomes be told apart.
    EXPECT_FALSE(FileUtils::CopyDirectoryContent(S(oTree.Path("src")), S(oTree.Path("dst/new")), false));
    EXPECT_EQ("a", oTree.Read("dst/new/a.txt"));
    EXPECT_TRUE(FileUtils::CopyDirectoryContent(S(oTree.Path("src")), S(oTree.Path("dst/new")), true));
    EXPECT_EQ("changed", oTree.Read("dst/new/a.txt"));

    // The destination lies inside the source, so a copy would keep finding the folders it had just
    // made. The same folder as source and destination is refused as well.
    EXPECT_FALSE(FileUtils::CopyDirectoryContent(S(oTree.Path("src")), S(oTree.Path("src/sub/into")), true))
        << "a folder is never copied into itself";
    EXPECT_FALSE(FileUtils::CopyDirectoryContent(S(oTree.Path("src")), S(oTree.Path("src")), true));
    EXPECT_FALSE(FileUtils::CopyDirectoryContent(S(oTree.Path("missing")), S(oTree.Path("d2")), true));
}

TEST(FileUtils, NamesWithShellCharactersAreTakenLiterally)
{
    // Nothing here goes through a shell: these names are plain names.
    TempTree oTree;
    const std::string aNames[] = {"semi;touch pwned", "$(touch pwned)", "`touch pwned`",
                                  "quote ' \" space", "star*",          "pipe | and &"};
    // Takes each name through create, save, copy, tree copy and delete, as both a folder name and
    // a file name. If any step expanded or split a name, the files would not be found under it
    // again.
    for (const std::string& sName : aNames)
    {
        const std::string sFolder = oTree.Path("f/" + sName);
        EXPECT_TRUE(FileUtils::CreateDirectory(S(sFolder))) << sName;
        ASSERT_TRUE(FileUtils::SaveFileSafely((sFolder + "/" + sName).c_str(), "x", 1)) << sName;
        EXPECT_TRUE(FileUtils::CopyFile(S(sFolder + "/" + sName), S(sFolder + "/copy"))) << sName;
        EXPECT_TRUE(FileUtils::CopyDirectoryContent(S(sFolder), S(oTree.Path("g/" + sName)), false)) << sName;
        EXPECT_EQ("x", oTree.Read("g/" + sName + "/copy")) << sName;
        EXPECT_TRUE(FileUtils::DeleteDirectory(S(sFolder), true)) << sName;
        EXPECT_FALSE(oTree.Exists("f/" + sName)) << sName;
    }
    // A shell would run touch in the working directory of the process, so that place is checked as
    // well as the tree.
    EXPECT_FALSE(oTree.Exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// Saves over the same path with shorter and empty content, then tries targets that must fail, and
// ends with permissions, links and the Buffer helpers.
TEST(FileUtils, SafeSaveReplacesWholeFiles)
{
    TempTree oTree;
    const std::string sPath = oTree.Path("save.bin");
    ASSERT_TRUE(FileUtils::SaveFileSafely(sPath.c_str(), "first", 5));
    EXPECT_EQ("first", oTree.Read("save.bin"));
    // Three bytes over five: the result must be exactly "2nd", with no tail of "first" left over.
    ASSERT_TRUE(FileUtils::SaveFileSafely(sPath.c_str(), "2nd", 3));
    EXPECT_EQ("2nd", oTree.Read("save.bin"));
    // A null pointer is accepted only with a size of 0, and it leaves an empty file. With a size
    // of 4 it is refused further down.
    ASSERT_TRUE(FileUtils::SaveFileSafely(sPath.c_str(), nullptr, 0));
    EXPECT_EQ("", oTree.Read("save.bin"));

    EXPECT_FALSE(FileUtils::SaveFileSafely(nullptr, "x", 1));
    EXPECT_FALSE(FileUtils::SaveFileSafely("", "x", 1));
    EXPECT_FALSE(FileUtils::SaveFileSafely(sPath.c_str(), nullptr, 4));
    EXPECT_FALSE(FileUtils::SaveFileSafely(oTree.Path("no/folder/x").c_str(), "x", 1));
    oTree.MakeFolder("taken");
    EXPECT_FALSE(FileUtils::SaveFileSafely(oTree.Path("taken").c_str(), "x", 1))
        << "a folder is not replaced";
    EXPECT_EQ("save.bin taken", oTree.List()) << "no temporary file is left behind";

    // A saved file keeps its permission bits, and a link keeps pointing at
    // the file it names, which receives the bytes.
    ASSERT_EQ(0, chmod(sPath.c_str(), 0600));
    // The bits have to be carried over on purpose, because the save works through a temporary file
    // that takes the place of the old one.
    ASSERT_TRUE(FileUtils::SaveFileSafely(sPath.c_str(), "private", 7));
    struct stat oStat;
    ASSERT_EQ(0, stat(sPath.c_str(), &oStat));
    EXPECT_EQ(0600u, oStat.st_mode & 0777);
    oTree.Write("real/target.cfg", "old");
    ASSERT_EQ(0, symlink(oTree.Path("real/target.cfg").c_str(), oTree.Path("link.cfg").c_str()));
    ASSERT_TRUE(FileUtils::SaveFileSafely(oTree.Path("link.cfg").c_str(), "new", 3));
    // lstat looks at the link itself; stat would follow it and could not tell whether the save had
    // replaced the link by a plain file.
    ASSERT_EQ(0, lstat(oTree.Path("link.cfg").c_str(), &oStat));
    EXPECT_TRUE(S_ISLNK(oStat.st_mode));
    EXPECT_EQ("new", oTree.Read("real/target.cfg"));
    EXPECT_EQ("target.cfg", oTree.List("real"));

    // The whole-file helpers go the same way.
    Buffer oBuffer;
    // The size comes first and leaves out the terminating zero, so exactly the four letters are
    // stored and read back.
    ASSERT_TRUE(oBuffer.AddData(4, "load"));
    EXPECT_TRUE(FileUtils::SaveFileBuffer(FileUtils::kPoolEngine, S(sPath), oBuffer));
    Buffer oBack;
    EXPECT_TRUE(FileUtils::LoadFileBuffer(FileUtils::kPoolEngine, S(sPath), oBack));
    EXPECT_EQ("load", std::string((const char*)oBack.GetData(), oBack.GetSize()));
}

// Saves cut short by a kill leave "<file>.tmp<process>.<n>" beside the file:
// those of a process that is gone (or of this one) go, and nothing else does.
TEST(FileUtils, LeftoverTemporariesOfSavesGoAndNothingElse)
{
    // A process that has ended, and one that runs.
    const pid_t iGone = QelTest::EndedProcessId();
    // The names below are built from this number, so the test stops here if no ended process could
    // be had.
    ASSERT_GT(iGone, 0);
    const std::string sGone = std::to_string(iGone), sMine = std::to_string(getpid()),
                      sRunning = std::to_string(getppid());

    TempTree oTree;
    oTree.Write("Saves/kpsave.qvs", "whole");
    const std::vector<std::string> aLeftovers = {"kpsave.qvs.tmp" + sGone + ".0", "kpsave.qvs.tmp" + sGone + ".17",
                                                 "kpsave.qvs.tmp" + sMine + ".3"};
    // Removal needs the exact file name, ".tmp", digits, a dot and digits to the end. Each entry
    // here breaks one part of that: a letter after the number, no second part, a dot before the
    // digits, an empty number, no process number, or a different file name before ".tmp". The
    // first has the right form but belongs to a running process.
    const std::vector<std::string> aKept = {
        "kpsave.qvs.tmp" + sRunning + ".2", // a save in progress elsewhere
        "kpsave.qvs.tmp" + sGone + ".1x", "kpsave.qvs.tmp" + sGone, "kpsave.qvs.tmp." + sGone,
        "kpsave.qvs.tmp" + sGone + ".", "kpsave.qvs.tmpx.1", "kpsave.qvs.bak", "kpsave.qvs.unreadable-1",
        "other.qvs.tmp" + sGone + ".0", "xkpsave.qvs.tmp" + sGone + ".0", "kpsave.qvsx.tmp" + sGone + ".0",
    };
    for (const std::string& s : aLeftovers) oTree.Write("Saves/" + s, "part");
    for (const std::string& s : aKept) oTree.Write("Saves/" + s, "keep");
    // A folder of the same pattern is no temporary file.
    oTree.MakeFolder("Saves/kpsave.qvs.tmp" + sGone + ".9");

    // The three are the entries of aLeftovers. The folder matches the pattern by name but is
    // neither removed nor counted.
    EXPECT_EQ(3u, FileUtils::RemoveLeftoverTemporaries(oTree.Path("Saves/kpsave.qvs").c_str()));
    std::vector<std::string> aLeft = aKept;
    aLeft.push_back("kpsave.qvs");
    aLeft.push_back("kpsave.qvs.tmp" + sGone + ".9");
    // TempTree lists names in sorted order, separated by spaces, so the expected names are sorted
    // before they are joined.
    std::sort(aLeft.begin(), aLeft.end());
    std::string sExpected;
    for (const std::string& s : aLeft) sExpected += (sExpected.empty() ? "" : " ") + s;
    EXPECT_EQ(sExpected, oTree.List("Saves"));
    EXPECT_EQ("whole", oTree.Read("Saves/kpsave.qvs"));

    // Through a link, beside the file it names, where the saves put them.
    oTree.Write("real/target.cfg", "old");
    oTree.Write("real/target.cfg.tmp" + sGone + ".4", "part");
    ASSERT_EQ(0, symlink(oTree.Path("real/target.cfg").c_str(), oTree.Path("link.cfg").c_str()));
    EXPECT_EQ(1u, FileUtils::RemoveLeftoverTemporaries(oTree.Path("link.cfg").c_str()));
    EXPECT_EQ("target.cfg", oTree.List("real"));
    // A missing folder and an empty path count as nothing removed, not as an error the caller has
    // to tell apart.
    EXPECT_EQ(0u, FileUtils::RemoveLeftoverTemporaries(oTree.Path("no/folder/x").c_str()));
    EXPECT_EQ(0u, FileUtils::RemoveLeftoverTemporaries(""));
}

// Asks whether a path could be written, for existing and new files. The question must leave no
// trace, so content and folder listing are checked after the calls.
TEST(FileUtils, WritableLeavesTheFileAsItIs)
{
    TempTree oTree;
    oTree.Write("old.txt", "precious");
    oTree.MakeFolder("folder");
    EXPECT_TRUE(FileUtils::FileWritable(FileUtils::kPoolFiles, S(oTree.Path("old.txt"))));
    EXPECT_EQ("precious", oTree.Read("old.txt")) << "the test does not empty the file";
    EXPECT_TRUE(FileUtils::FileWritable(FileUtils::kPoolEnvironments, S(oTree.Path("new.txt"))));
    EXPECT_FALSE(oTree.Exists("new.txt"));
    EXPECT_EQ("folder old.txt", oTree.List()) << "no probe file is left behind";

    // The same path has just been accepted with kPoolEnvironments, so it is the pool value 3 that
    // makes this call fail.
    EXPECT_FALSE(FileUtils::FileWritable((FileUtils::Pool)3, S(oTree.Path("new.txt"))));
    EXPECT_FALSE(FileUtils::FileWritable(FileUtils::kPoolFiles, S(oTree.Path("folder"))));
    EXPECT_FALSE(FileUtils::FileWritable(FileUtils::kPoolFiles, S(oTree.Path("no/such/file"))));
    EXPECT_FALSE(FileUtils::FileWritable(FileUtils::kPoolFiles, String()));
}

// Both conversions are held to the same table and change the String in place. A second table
// checks which names count as valid.
TEST(FileUtils, FileNames)
{
    const struct
    {
        const char* pIn;
        const char* pOut;
    } aCases[] = {
        {"file://Saves/", "Saves"},
        {"/", "/"},
        {"", ""},
        {"file://", ""},
        {"a/b//", "a/b/"},
        {"file:///", "/"},
        {"Saves", "Saves"},
        {"file:///x/", "/x"},
        {"file://file:///", "file:///"},
    };
    for (const auto& c : aCases)
    {
        String s(c.pIn);
        FileUtils::ConvertToValidFileName(s);
        EXPECT_STREQ(c.pOut, s.GetBuffer()) << c.pIn;
        String d(c.pIn);
        FileUtils::ConvertToValidDirectoryName(d);
        EXPECT_STREQ(c.pOut, d.GetBuffer()) << c.pIn;
    }

    // The empty name counts as valid, so callers that need a name must check for that themselves.
    // The last entry is one non-ASCII letter in UTF-8, two bytes, and is refused.
    const struct
    {
        const char* pName;
        bool bValid;
    } aNames[] = {{"", true},     {"Level_01", true}, {"a.b", false},
                  {"a b", false}, {"x/y", false},     {"\xC3\xA9", false}};
    for (const auto& c : aNames) EXPECT_EQ(c.bValid, FileUtils::IsValidFileName(String(c.pName))) << c.pName;
}

// The setters store into static fields of FileUtils, so the values set here outlive the test
// within the process. The queries in the middle are held to fixed answers.
TEST(FileUtils, PersistentPoolKeepsValuesAndAnswersFixed)
{
    EXPECT_TRUE(FileUtils::SetPersistentPoolUserID(7));
    EXPECT_EQ(7u, FileUtils::iPersistentPoolUserID);
    EXPECT_TRUE(FileUtils::SetPersistentPoolNuiSkeletonTrackingID(9));
    EXPECT_EQ(9u, FileUtils::iPersistentPoolNuiSkeletonTrackingID);
    EXPECT_TRUE(FileUtils::SetPersistentPoolProductParentalLevel(3));
    EXPECT_EQ(3, FileUtils::iPersistentPoolProductParentalLevel);

    // 19 characters go in and 15 stay, as the last of the 16 bytes holds the terminating zero. The
    // details text below is cut the same way, from 2000 characters to 1023.
    EXPECT_TRUE(FileUtils::SetPersistentPoolProductID(String("0123456789abcdefXYZ")));
    EXPECT_STREQ("0123456789abcde", FileUtils::aPersistentPoolProductID) << "cut at the buffer's 16 bytes";
    const std::string sLong(2000, 'd');
    EXPECT_TRUE(FileUtils::SetPersistentPoolSavedataDetails(S(sLong)));
    EXPECT_EQ(1023u, strlen(FileUtils::aPersistentPoolSavedataDetails));
    EXPECT_TRUE(FileUtils::SetPersistentPoolProductName(String("Qel")));
    EXPECT_STREQ("Qel", FileUtils::aPersistentPoolProductName);
    EXPECT_TRUE(FileUtils::SetPersistentPoolSavedataTitle(String("Title")));
    EXPECT_STREQ("Title", FileUtils::aPersistentPoolSavedataTitle);

    EXPECT_FALSE(FileUtils::HasPersistentPoolManager());
    EXPECT_FALSE(FileUtils::StartPersistentPoolManager());
    EXPECT_FALSE(FileUtils::IsPersistentPoolManagerRunning());
    EXPECT_FALSE(FileUtils::IsPersistentPoolBusy());
    EXPECT_TRUE(FileUtils::CheckPersistentPoolDevice());
    EXPECT_TRUE(FileUtils::CheckPersistentPoolStorageSpace(String("x")));
    EXPECT_TRUE(FileUtils::CheckPersistentPoolStorageWriteAccess());
    EXPECT_TRUE(FileUtils::CheckPersistentPoolFileExistence(String("x")));
    EXPECT_TRUE(FileUtils::CheckPersistentPoolFileValidity(String("x")));

    // Sets the result and the busy flag directly to stage an operation in progress. While busy,
    // clearing is refused and the 5 stays; once the flag is down the same call succeeds and the
    // result becomes 0.
    FileUtils::iPersistentPoolLastOperationResult = 5;
    FileUtils::bPersistentPoolBusy = true;
    EXPECT_FALSE(FileUtils::ClearPersistentPoolLastOperationResult());
    EXPECT_EQ(5u, FileUtils::GetPersistentPoolLastOperationResult());
    FileUtils::bPersistentPoolBusy = false;
    EXPECT_TRUE(FileUtils::ClearPersistentPoolLastOperationResult());
    EXPECT_EQ(0u, FileUtils::GetPersistentPoolLastOperationResult());
}

TEST(FileUtils, ListingsGiveBackTheirMemory)
{
    TempTree oTree;
    // Forty names make the array grow while it is filled. The files are written before the memory
    // check starts, so this setup is not part of what it measures.
    for (int i = 0; i < 40; i++) oTree.Write("d/file" + std::to_string(i) + ".txt", "x");
    QelTest::MemoryCheck oCheck;
    {
        // The inner block ends the life of the array before the check is evaluated; otherwise its
        // memory would still be in use at that point.
        Array<String> aNames;
        EXPECT_TRUE(FileUtils::FindFiles(S(oTree.Path("d/*")), aNames));
        EXPECT_EQ(40u, aNames.GetCount());
        EXPECT_TRUE(FileUtils::CopyDirectoryContent(S(oTree.Path("d")), S(oTree.Path("e")), false));
        EXPECT_TRUE(FileUtils::DeleteDirectory(S(oTree.Path("e")), true));
    }
    oCheck.Expect();
}
