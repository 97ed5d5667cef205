/*
 * Builds a small folder tree, moves it with PathMove and compares text snapshots taken before and
 * after. MakeSaves fills the source and Describe turns a folder into sorted text, so one string
 * comparison covers names, kinds, modes, file times and contents. A snapshot of the source has to
 * be taken before the call, because a successful move leaves nothing there to describe. Loops over
 * bCopy put the same checks to Move and to CopyThenRemove, so the copying road is tested even
 * where a plain rename would do.
 */
#include "Platform/PathMove.h"

#include "launcher/StandInEnvironment.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using QelTest::ReadFile;
using QelTest::ScratchFolder;
using QelTest::WriteFile;
namespace fs = std::filesystem;

namespace
{

// A saves folder as players have it: nested folders, a file of every size
// class, a link, and modes and times that a move keeps.
void MakeSaves(const std::string& sRoot)
{
    fs::create_directories(sRoot + "/Player 1/deep;er");
    WriteFile(sRoot + "/kpsave", "level=3\n");
    WriteFile(sRoot + "/empty", "");
    std::string sLarge(200000, '\0');
    // The i / 251 term shifts the pattern from one 256-byte stretch to the next: byte 0 is 0, but
    // byte 256 is 1792 + 1, which is 1 modulo 256. A copy that repeats or swaps blocks therefore
    // changes the content hash.
    for (size_t i = 0; i < sLarge.size(); i++) sLarge[i] = (char)(i * 7 + i / 251);
    WriteFile(sRoot + "/Player 1/deep;er/big.bin", sLarge);
    // The link text is relative, so it stays the same and still resolves after the tree has moved.
    // A failed ASSERT in this helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(0, symlink("kpsave", (sRoot + "/latest").c_str()));
    ASSERT_EQ(0, chmod((sRoot + "/kpsave").c_str(), 0640));
    // Access time first, modification time second; Describe reports only the second. They are set
    // last because writing to the file would renew its modification time.
    struct timespec aTimes[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (sRoot + "/kpsave").c_str(), aTimes, 0));
}

// Every entry under the root: relative path, kind, mode, content or link text.
std::string Describe(const std::string& sRoot)
{
    // Directory iteration has no fixed order; the map sorts by relative path so that equal trees
    // give equal text.
    std::map<std::string, std::string> aEntries;
    for (auto oWalk = fs::recursive_directory_iterator(sRoot); oWalk != fs::recursive_directory_iterator();
         ++oWalk)
    {
        const std::string sPath = oWalk->path().string();
        struct stat oInfo;
        // lstat describes a link itself. With stat, "latest" would be reported as the file it
        // points to.
        lstat(sPath.c_str(), &oInfo);
        std::ostringstream oLine;
        oLine << std::oct << (oInfo.st_mode & 07777) << std::dec << " ";
        // Pipes need their own branch before the last one, since opening a pipe to read its
        // content would wait for a writer. In the last branch kpsave becomes "640 file 1234567890"
        // and a hash.
        if (S_ISLNK(oInfo.st_mode))
            oLine << "link " << fs::read_symlink(sPath).string();
        else if (S_ISDIR(oInfo.st_mode))
            oLine << "folder";
        else if (S_ISFIFO(oInfo.st_mode))
            oLine << "pipe";
        else
            oLine << "file " << oInfo.st_mtim.tv_sec << " " << std::hash<std::string>()(ReadFile(sPath));
        aEntries[fs::relative(sPath, sRoot).string()] = oLine.str();
    }
    std::string sText;
    for (const auto& oEntry : aEntries) sText += oEntry.first + ": " + oEntry.second + "\n";
    return sText;
}

// Looks at the folder's direct entries only, so callers pass the parent of the target.
bool LeftoversIn(const std::string& sFolder)
{
    for (const auto& oEntry : fs::directory_iterator(sFolder))
        if (oEntry.path().filename().string().rfind(".move-", 0) == 0) return true;
    return false;
}

// Gives 0 when stat fails, so two unreadable paths compare as the same device.
dev_t DeviceOf(const std::string& sPath)
{
    struct stat oInfo;
    return stat(sPath.c_str(), &oInfo) == 0 ? oInfo.st_dev : 0;
}

} // namespace

// Both roads give the same result: the tree at the target, the source gone.
TEST(PathMove, MovesATreeWholeByRenameAndByCopy)
{
    for (bool bCopy : {false, true})
    {
        // A new scratch folder each round, so the second road starts without the first one's
        // target.
        ScratchFolder oScratch;
        const std::string sSource = oScratch.Path() + "/Saves";
        const std::string sTarget = oScratch.Path() + "/data \"folder\"; x/Saves";
        fs::create_directories(oScratch.Path() + "/data \"folder\"; x");
        MakeSaves(sSource);
        const std::string sBefore = Describe(sSource);

        EXPECT_TRUE(bCopy ? PathMove::CopyThenRemove(sSource.c_str(), sTarget.c_str())
                          : PathMove::Move(sSource.c_str(), sTarget.c_str()))
            << strerror(errno);
        EXPECT_FALSE(fs::exists(fs::symlink_status(sSource))) << bCopy;
        EXPECT_EQ(sBefore, Describe(sTarget)) << bCopy;
        EXPECT_FALSE(LeftoversIn(oScratch.Path() + "/data \"folder\"; x")) << bCopy;
    }
}

// Whatever already stands at the target is never overwritten, and a failed
// move leaves the source whole and no partial copy behind.
TEST(PathMove, RefusalsLeaveBothSidesAsTheyWere)
{
    struct Case
    {
        const char* pName;
        bool bTargetHoldsAFile;
        bool bTargetFolder; // non-empty
        bool bSourceHoldsAPipe;
    };
    const Case aCases[] = {
        {"non-empty folder at the target", false, true, false},
        {"file at the target", true, false, false},
        {"entry without a copy in the source", false, false, true},
    };
    // Three cases by two roads, less the skipped rename of a pipe, make five runs.
    for (const Case& oCase : aCases)
    {
        for (bool bCopy : {false, true})
        {
            if (oCase.bSourceHoldsAPipe && !bCopy) continue; // a rename moves pipes too
            ScratchFolder oScratch;
            const std::string sSource = oScratch.Path() + "/Cache";
            const std::string sData = oScratch.Path() + "/data";
            const std::string sTarget = sData + "/Cache";
            fs::create_directories(sData);
            MakeSaves(sSource);
            if (oCase.bSourceHoldsAPipe)
            {
                ASSERT_EQ(0, mkfifo((sSource + "/Player 1/pipe").c_str(), 0600));
            }
            if (oCase.bTargetFolder)
            {
                fs::create_directories(sTarget);
                WriteFile(sTarget + "/older", "kept");
            }
            if (oCase.bTargetHoldsAFile) WriteFile(sTarget, "kept");
            const std::string sSourceBefore = Describe(sSource);
            // Covers the whole parent of the target, so a leftover partial copy would show as an
            // extra line. In the pipe case the parent is empty and this text must stay empty.
            const std::string sDataBefore = Describe(sData);

            EXPECT_FALSE(bCopy ? PathMove::CopyThenRemove(sSource.c_str(), sTarget.c_str())
                               : PathMove::Move(sSource.c_str(), sTarget.c_str()))
                << oCase.pName << " " << bCopy;
            EXPECT_EQ(sSourceBefore, Describe(sSource)) << oCase.pName << " " << bCopy;
            EXPECT_EQ(sDataBefore, Describe(sData)) << oCase.pName << " " << bCopy;
        }
    }
}

TEST(PathMove, EmptyFolderAtTheTargetIsReplacedAndAMissingSourceMovesNothing)
{
    ScratchFolder oScratch;
    const std::string sSource = oScratch.Path() + "/Saves";
    const std::string sTarget = oScratch.Path() + "/data/Saves";
    fs::create_directories(sTarget);
    MakeSaves(sSource);
    const std::string sBefore = Describe(sSource);
    EXPECT_TRUE(PathMove::CopyThenRemove(sSource.c_str(), sTarget.c_str()));
    EXPECT_EQ(sBefore, Describe(sTarget));

    for (bool bCopy : {false, true})
    {
        const std::string sMissing = oScratch.Path() + "/Cache";
        const std::string sTo = oScratch.Path() + "/data/Cache";
        // Cleared so that an ENOENT left by an earlier call cannot satisfy the check below.
        errno = 0;
        EXPECT_FALSE(bCopy ? PathMove::CopyThenRemove(sMissing.c_str(), sTo.c_str())
                           : PathMove::Move(sMissing.c_str(), sTo.c_str()));
        EXPECT_EQ(ENOENT, errno);
        EXPECT_FALSE(fs::exists(sTo));
    }
    EXPECT_FALSE(LeftoversIn(oScratch.Path() + "/data"));
}

// The road a real move takes between two file systems, where the machine has
// them (/dev/shm is a memory file system on most).
TEST(PathMove, MoveCrossesFileSystems)
{
    ScratchFolder oScratch;
    char aTemplate[] = "/dev/shm/qel-test-XXXXXX";
    // mkdtemp writes the final name into aTemplate, which is why that is a writable array and is
    // read only after this line.
    if (!fs::is_directory("/dev/shm") || !mkdtemp(aTemplate)) GTEST_SKIP() << "no /dev/shm";
    const std::string sOther = aTemplate;
    // On a shared device a rename would succeed and the crossing would go untested. GTEST_SKIP
    // returns from the test, so the folder is removed first.
    if (DeviceOf(sOther) == DeviceOf(oScratch.Path()))
    {
        fs::remove_all(sOther);
        GTEST_SKIP() << "/dev/shm and /tmp share a file system";
    }
    const std::string sSource = sOther + "/Saves";
    const std::string sTarget = oScratch.Path() + "/Saves";
    MakeSaves(sSource);
    const std::string sBefore = Describe(sSource);
    EXPECT_TRUE(PathMove::Move(sSource.c_str(), sTarget.c_str())) << strerror(errno);
    EXPECT_FALSE(fs::exists(sSource));
    EXPECT_EQ(sBefore, Describe(sTarget));
    EXPECT_FALSE(LeftoversIn(oScratch.Path()));
    // This folder lies outside oScratch and is removed by hand. The checks above are EXPECTs, so a
    // failed one still gets here.
    fs::remove_all(sOther);
}
