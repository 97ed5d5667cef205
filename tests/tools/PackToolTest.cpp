// Runs the built packtool program: build, list and cat over a folder of
// files of every kind, and its errors.
#include "EngineCore/LowLevel/Core/PakTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace QelTest;

namespace
{
// Runs the built packtool as a child process and checks it from outside, by exit code, standard
// output and standard error. Each test fills its own temporary tree, builds a pack from the tree's
// "in" folder and reads it back with cat or list. The tests share no state but the program itself.
// Within a test the order counts, since later calls read the packs that earlier ones built.
struct ToolRun
{
    // The program's own exit code, 127 when it could not be started, or 128 when it did not exit
    // normally, such as by a signal.
    int iExit;
    std::string sOut, sErr;
};

// Runs packtool with the arguments; standard output and error go to files
// so that a large output cannot fill a pipe.
ToolRun PackTool(const TempTree& oTree, const std::vector<std::string>& aArguments)
{
    const std::string sTool = std::string(QEL_BINARY_DIR) + "/bin/packtool";
    // Both files lie beside the "in" folder, not inside it, so a build never packs them. Their
    // names are fixed, so two runs in one tree must not overlap.
    const std::string sOut = oTree.Path(".out"), sErr = oTree.Path(".err");
    // The pointers borrow from sTool and aArguments, which outlive the exec. The cast is there
    // because execv takes non-const pointers, and the list must end in a null.
    std::vector<char*> aArgv;
    aArgv.push_back(const_cast<char*>(sTool.c_str()));
    for (const std::string& s : aArguments) aArgv.push_back(const_cast<char*>(s.c_str()));
    aArgv.push_back(nullptr);
    const pid_t iChild = fork();
    if (iChild == 0)
    {
        const int iOut = open(sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int iErr = open(sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(iOut, 1);
        dup2(iErr, 2);
        execv(sTool.c_str(), aArgv.data());
        // Reached only when execv fails. Plain exit would run the test program's exit handlers and
        // flush its copied stdio buffers a second time.
        _exit(127);
    }
    int iStatus = 0;
    // Waiting first means that both files are complete when they are read below.
    waitpid(iChild, &iStatus, 0);
    ToolRun o;
    o.iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128;
    o.sOut = ReadFileBytes(sOut);
    o.sErr = ReadFileBytes(sErr);
    unlink(sOut.c_str());
    unlink(sErr.c_str());
    return o;
}
} // namespace

TEST(PackTool, BuildThenCatReturnsEveryFile)
{
    // Without the program every run would end in 127, which the checks for a non-zero exit would
    // take for the expected error.
    ASSERT_EQ(0, access((std::string(QEL_BINARY_DIR) + "/bin/packtool").c_str(), X_OK))
        << "packtool is not built";
    TempTree oTree;
    // The contents range from no bytes to 3 MiB, from repetitive to random, with a deep path and a
    // space in a name. The two random.bin files are made with the same arguments.
    std::map<std::string, std::string> aFiles = {
        {"empty", ""},
        {"one", "1"},
        {"small.txt", "a small text file\n"},
        {"large/compressible.txt", TextBytes(3 << 20, 1)},
        {"large/random.bin", RandomBytes(2 << 20, 2)},
        {"random-4096", RandomBytes(4096, 3)},
        {"zeros", Bytes(1 << 20, '\0')},
        {"d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/deep file.txt", "deep"},
        {"copy/of/random.bin", RandomBytes(2 << 20, 2)},
    };
    for (const auto& o : aFiles) oTree.Write("in/" + o.first, o.second);
    oTree.MakeFolder("in/empty folder");

    const ToolRun oBuild = PackTool(oTree, {"build", oTree.Path("in"), oTree.Path("out/game.zpk")});
    // The output folder must exist.
    EXPECT_NE(0, oBuild.iExit);
    oTree.MakeFolder("out");
    const ToolRun oRebuild = PackTool(oTree, {"build", oTree.Path("in"), oTree.Path("out/game.zpk")});
    ASSERT_EQ(0, oRebuild.iExit) << oRebuild.sErr;
    EXPECT_EQ("game.zpk", oTree.List("out"));

    for (const auto& o : aFiles)
    {
        const ToolRun oCat = PackTool(oTree, {"cat", oTree.Path("out/game.zpk"), o.first});
        EXPECT_EQ(0, oCat.iExit) << o.first << oCat.sErr;
        // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of
        // content.
        EXPECT_TRUE(oCat.sOut == o.second) << o.first << ": " << oCat.sOut.size() << " bytes";
    }

    // One line per entry: path, stored size, size, CRC.
    const ToolRun oList = PackTool(oTree, {"list", oTree.Path("out/game.zpk")});
    ASSERT_EQ(0, oList.iExit) << oList.sErr;
    std::istringstream oLines(oList.sOut);
    std::string sLine;
    size_t iLines = 0;
    while (std::getline(oLines, sLine))
    {
        // A path may hold spaces, so the line is cut from its end: three steps back over spaces
        // reach the one before the stored size. For "deep file.txt 4 4 1a2b" that is the space
        // after ".txt".
        const size_t iSpace = sLine.rfind(' ', sLine.rfind(' ', sLine.rfind(' ') - 1) - 1);
        const std::string sPath = sLine.substr(0, iSpace);
        // Stops on an unknown path before aFiles[sPath] could add it to the map and upset the
        // count below. The empty folder must therefore not be listed either.
        ASSERT_TRUE(aFiles.count(sPath)) << sLine;
        unsigned iStored = 0, iSize = 0, iCrc = 0;
        ASSERT_EQ(3, sscanf(sLine.c_str() + iSpace, " %u %u %x", &iStored, &iSize, &iCrc)) << sLine;
        EXPECT_EQ(aFiles[sPath].size(), iSize) << sLine;
        iLines++;
    }
    EXPECT_EQ(aFiles.size(), iLines);

    // A keyed pack is read as keyed.
    ASSERT_EQ(0, PackTool(oTree, {"build", oTree.Path("in"), oTree.Path("out/game.zpe")}).iExit);
    EXPECT_EQ("deep", PackTool(oTree, {"cat", oTree.Path("out/game.zpe"),
                                       "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/deep file.txt"})
                          .sOut);
}

// A file whose real name holds a backslash (systemd ships such unit files)
// is read by that name; only its path inside the pack turns it into '/'.
TEST(PackTool, BuildReadsFilesByTheirRealNames)
{
    TempTree oTree;
    const std::string sName = "units/dev-disk-by\\x2dlabel.device";
    oTree.Write("in/" + sName, "unit text");
    oTree.Write("in/plain.txt", "plain");
    oTree.MakeFolder("out");
    const ToolRun oBuild = PackTool(oTree, {"build", oTree.Path("in"), oTree.Path("out/units.zpk")});
    ASSERT_EQ(0, oBuild.iExit) << oBuild.sErr;
    const ToolRun oList = PackTool(oTree, {"list", oTree.Path("out/units.zpk")});
    // The space closing the searched text shows that the path ends there and the size columns
    // follow.
    EXPECT_NE(std::string::npos, oList.sOut.find("units/dev-disk-by/x2dlabel.device ")) << oList.sOut;
    // Either spelling must find the entry: the one stored in the pack and the one with the real
    // backslash.
    for (const char* p : {"units/dev-disk-by/x2dlabel.device", "units/dev-disk-by\\x2dlabel.device"})
        EXPECT_EQ("unit text", PackTool(oTree, {"cat", oTree.Path("out/units.zpk"), p}).sOut) << p;
    EXPECT_EQ("plain", PackTool(oTree, {"cat", oTree.Path("out/units.zpk"), "plain.txt"}).sOut);
}

TEST(PackTool, Errors)
{
    TempTree oTree;
    oTree.Write("in/a", "a");
    ASSERT_EQ(0, PackTool(oTree, {"build", oTree.Path("in"), oTree.Path("p.zpk")}).iExit);

    const ToolRun oMissing = PackTool(oTree, {"cat", oTree.Path("p.zpk"), "b"});
    EXPECT_NE(0, oMissing.iExit);
    EXPECT_TRUE(oMissing.sOut.empty());
    EXPECT_NE(std::string::npos, oMissing.sErr.find("no entry 'b'")) << oMissing.sErr;

    // A damaged pack fails with the cause on standard error.
    Bytes sPack = ReadFileBytes(oTree.Path("p.zpk"));
    // One flipped bit leaves the length as it was, so only a check of the content can notice it.
    sPack[27] ^= 1;
    WriteFileBytes(oTree.Path("bad.zpk"), sPack);
    const ToolRun oBad = PackTool(oTree, {"list", oTree.Path("bad.zpk")});
    EXPECT_NE(0, oBad.iExit);
    EXPECT_NE(std::string::npos, oBad.sErr.find("entry table check failed")) << oBad.sErr;
    // The first 20 bytes end before the changed byte at index 27, so this pack fails for its
    // length alone.
    WriteFileBytes(oTree.Path("cut.zpk"), sPack.substr(0, 20));
    EXPECT_NE(0, PackTool(oTree, {"cat", oTree.Path("cut.zpk"), "a"}).iExit);

    // A wrong command line has its own exit code, 2; for the failures above any non-zero code will
    // do.
    EXPECT_EQ(2, PackTool(oTree, {"unknown"}).iExit);
    EXPECT_EQ(2, PackTool(oTree, {}).iExit);
    EXPECT_NE(0, PackTool(oTree, {"build", oTree.Path("absent"), oTree.Path("x.zpk")}).iExit);
}
