/*
 * Builds packs from files and memory buffers, mounts the results to compare what comes back with
 * what went in, and checks builds that must fail. The usual path is one AddFile call per entry,
 * one BuildPakFile call, then the getters for the built path, size and entry count. ReadBack then
 * opens the pack with a fresh PakFile, so nothing left in the builder can stand in for bytes
 * missing from the file. Sources and packs live in a TempTree. The HOME variable and the kernel's
 * work path belong to the whole process, so changing them affects every later test.
 */
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include "EngineCore/LowLevel/Core/PakTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{
Buffer BufferOf(const Bytes& s)
{
    Buffer o;
    o.AddData((uint32)s.size(), s.data());
    return o;
}

std::string ToString(const Buffer& o)
{
    // An empty buffer gives an empty string without its data pointer being asked for.
    return o.GetSize() ? std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize()) : std::string();
}

// Reads every entry of a built pack back through the reader.
std::map<std::string, std::string> ReadBack(const std::string& sPack, bool bKeyed)
{
    std::map<std::string, std::string> aOut;
    PakFile oPak;
    // A pack that does not mount gives an empty map, which fails the callers' comparisons, as each
    // of them expects at least two entries.
    if (!oPak.LoadPakFile(String(sPack.c_str()), bKeyed, nullptr, String("gam"), 0, nullptr)) return aOut;
    // Without this flag the reads below would fail even though the pack is mounted.
    oPak.SetUsePakSystem(true);
    for (uint32 i = 0; i < oPak.GetEntryCount(); i++)
    {
        const char* pPath = oPak.GetEntryAt(i).sPath.GetBuffer();
        Buffer oBytes;
        uint32 iSize = 0;
        // A failed read is recorded under its path, so the map comparison shows which entry failed
        // and not merely that one is missing.
        aOut[pPath] = oPak.OpenFile(String(pPath), &oBytes, iSize, 0, 0) ? ToString(oBytes) : "<failed>";
    }
    return aOut;
}

// The work folder goes under the home folder: point it at a scratch tree.
// The home folder is read once per process, so the check only holds when
// this test is the first to ask for it.
class ScratchHome
{
public:
    // The scratch folder is a member, so it exists before this body runs and is still there while
    // the destructor puts HOME back.
    ScratchHome()
    {
        // The value is copied into a string before setenv runs, because that call may invalidate
        // the pointer getenv returned.
        const char* p = getenv("HOME");
        // An unset HOME and an empty HOME are different states; this flag lets the destructor
        // bring back the right one.
        bHadHome = p != nullptr;
        if (p) sSavedHome = p;
        setenv("HOME", oHome.Path().c_str(), 1);
    }
    ~ScratchHome()
    {
        if (bHadHome)
            setenv("HOME", sSavedHome.c_str(), 1);
        else
            unsetenv("HOME");
    }
    bool WorkFoldersLeft() const
    {
        String sHome;
        // A home folder cached before HOME was changed is not the scratch one. The answer is then
        // false and says nothing about leftover folders.
        if (!SystemUtils::GetCurrentUserHomeDirectory(sHome) || oHome.Path() != sHome.GetBuffer())
            return false;
        // Searching backwards from position 0 can match only at the start of the name, so a work
        // folder counts whatever follows the prefix.
        for (const auto& e : std::filesystem::directory_iterator(oHome.Path()))
            if (e.path().filename().string().rfind(".MorvelBuildPack", 0) == 0) return true;
        return false;
    }

private:
    TempTree oHome;
    bool bHadHome;
    std::string sSavedHome;
};
} // namespace

// Every kind of entry comes back byte for byte, scrambled or not, keyed or not.
TEST(PakBuilder, EveryEntryComesBack)
{
    ScratchHome oHome;
    TempTree oTree;
    // These entries are read from disk by path, while the next map goes in as buffers with the
    // stored flag set. Both forms of AddFile are covered, each with an empty entry among its
    // inputs.
    std::map<std::string, std::string> aFiles = {
        {"empty", ""},
        {"one", "x"},
        {"Resources/Text/long.txt", TextBytes(200000, 1)},
        {"Resources/Random/noise.bin", RandomBytes(100000, 2)},
        {"a/b/c/d/e/f/g/h/deep.dat", TextBytes(5000, 3)},
        {"name with spaces.txt", "spaces"},
    };
    // The sizes lie below, at and above the 4,096 bytes that a version-5 pack scrambles at the
    // head of a stored entry.
    std::map<std::string, std::string> aStored = {
        {"Stored/small.ogg", RandomBytes(3000, 4)},
        {"Stored/exact.ogg", RandomBytes(4096, 5)},
        {"Stored/large.ogg", RandomBytes(10000, 6)},
        {"Stored/empty.ogg", ""},
    };
    for (const auto& o : aFiles) oTree.Write("in/" + o.first, o.second);

    struct Case
    {
        bool bKeyed, bScramble;
        const char* pFile;
        uint8 iVersion;
    };
    // Scrambling decides the version, 5 with it and 1 without. The key decides the extension, zpe
    // with it and zpk without.
    for (const Case& c : {Case{false, true, "_Game.zpk", 5}, Case{true, true, "_Game.zpe", 5},
                          Case{false, false, "_Game.zpk", 1}, Case{true, false, "_Game.zpe", 1}})
    {
        PakFile oPak;
        for (const auto& o : aFiles)
            ASSERT_TRUE(
                oPak.AddFile(String(o.first.c_str()), String(oTree.Path("in/" + o.first).c_str()), false));
        for (const auto& o : aStored)
            ASSERT_TRUE(oPak.AddFile(String(o.first.c_str()), BufferOf(o.second), true));
        // Each case gets its own folder, as two cases share each file name: the results are
        // "outs", "outks", "out" and "outk".
        const std::string sOut =
            oTree.Path(std::string("out") + (c.bKeyed ? "k" : "") + (c.bScramble ? "s" : ""));
        // MakeFolder is given a path relative to the tree, so the root and the slash after it are
        // cut off.
        oTree.MakeFolder(sOut.substr(oTree.Path().size() + 1));
        // The leading blanks do not reach the file name, which becomes "_Game". The header holds
        // the name right-aligned in eight characters, so four blanks come before "Game" there.
        ASSERT_TRUE(oPak.BuildPakFile(String("  Game"), String(sOut.c_str()), c.bKeyed, c.bScramble));
        const std::string sPack = sOut + "/" + c.pFile;
        EXPECT_EQ(sPack, oPak.GetBuiltFilePath().GetBuffer());
        EXPECT_EQ(aFiles.size() + aStored.size(), oPak.GetBuiltEntryCount());

        const Bytes sBytes = ReadFileBytes(sPack);
        // The header takes 25 bytes: version at 0, name length at 1, eight name characters at 5,
        // table check at 13, entry count at 17 and table end at 21. Checking the length first
        // keeps the reads below inside the string.
        ASSERT_GT(sBytes.size(), 25u);
        EXPECT_EQ(c.iVersion, (uint8)sBytes[0]);
        EXPECT_EQ(8u, GetU32(sBytes, 1));
        EXPECT_EQ("    Game", sBytes.substr(5, 8));
        EXPECT_EQ(sBytes.size(), oPak.GetBuiltSize());
        // Unscrambled packs hold their table in the clear.
        EXPECT_EQ(!c.bScramble, sBytes.find("Resources/Text/long.txt") != std::string::npos);

        std::map<std::string, std::string> aExpected = aFiles;
        aExpected.insert(aStored.begin(), aStored.end());
        EXPECT_EQ(aExpected, ReadBack(sPack, c.bKeyed)) << sPack;
        EXPECT_TRUE(PakFile::IsValid(String(sPack.c_str()), c.bKeyed, 0));
        // Mounting with the wrong keyed flag shows up in the table check. Version-1 packs are not
        // held to that check, so the mismatch is asserted for the scrambled ones only.
        if (c.bScramble)
        {
            EXPECT_FALSE(PakFile::IsValid(String(sPack.c_str()), !c.bKeyed, 0));
        }
    }
    EXPECT_FALSE(oHome.WorkFoldersLeft());
}

// Entries with the same bytes are stored once; the later one in table order
// borrows the earlier one's place, and its stored form.
TEST(PakBuilder, IdenticalEntriesAreStoredOnce)
{
    TempTree oTree;
    // The two contents differ in size, 50,000 against 6,000 bytes, so the size alone tells further
    // down which group an entry belongs to.
    const Bytes sShared = TextBytes(50000, 7), sStored = RandomBytes(6000, 7);
    oTree.Write("shared.txt", sShared);
    PakFile oPak;
    ASSERT_TRUE(oPak.AddFile(String("one.txt"), String(oTree.Path("shared.txt").c_str()), false));
    ASSERT_TRUE(oPak.AddFile(String("two.txt"), BufferOf(sShared), false));
    // Each group mixes stored and compressed requests, so at least one entry per group asks for
    // another form than the one it ends up sharing.
    ASSERT_TRUE(oPak.AddFile(String("three.txt"), BufferOf(sShared), true));
    ASSERT_TRUE(oPak.AddFile(String("s1.ogg"), BufferOf(sStored), true));
    ASSERT_TRUE(oPak.AddFile(String("s2.ogg"), BufferOf(sStored), true));
    ASSERT_TRUE(oPak.AddFile(String("s3.ogg"), BufferOf(sStored), false));
    LogCapture oLog;
    ASSERT_TRUE(oPak.BuildPakFile(String("m"), String(oTree.Path().c_str()), false, true));

    // The pointers lead into the builder's own entries, so they hold only while the builder lives
    // and its table is left alone.
    std::map<std::string, const PakFile::PakFileEntry*> aFirst;
    uint32 iMerged = 0;
    for (uint32 i = 0; i < oPak.GetEntryCount(); i++)
    {
        const PakFile::PakFileEntry& e = oPak.GetEntryAt(i);
        const std::string sKind = e.iSize == sShared.size() ? "shared" : "stored";
        // The first entry met in table order owns the bytes, whatever the order of the AddFile
        // calls was.
        if (!aFirst.count(sKind))
        {
            aFirst[sKind] = &e;
            EXPECT_FALSE(e.iFlags & PakFile::kFlagMerged) << e.sPath.GetBuffer();
            continue;
        }
        iMerged++;
        const PakFile::PakFileEntry& oFirst = *aFirst[sKind];
        // The flags must match exactly: the merged flag plus the owner's stored flag. What the
        // later entry itself asked for is dropped, since its bytes exist only in the owner's form.
        EXPECT_EQ(PakFile::kFlagMerged | (oFirst.iFlags & PakFile::kFlagStored), e.iFlags)
            << e.sPath.GetBuffer();
        EXPECT_EQ(oFirst.iOffset, e.iOffset);
        EXPECT_EQ(oFirst.iStoredSize, e.iStoredSize);
        EXPECT_EQ(oFirst.iCRC, e.iCRC);
        const std::string sMessage = std::string("Merge file in package: '") + e.sPath.GetBuffer() + "' ";
        EXPECT_TRUE(oLog.Has('M', sMessage)) << sMessage;
    }
    // Six entries in two groups leave two owners and four merged ones.
    EXPECT_EQ(4u, iMerged);
    const std::string sPack = oPak.GetBuiltFilePath().GetBuffer();
    // The two 25s cancel out, so the expected size is the table end plus one copy of each content.
    // A second copy of either would make the pack larger.
    EXPECT_EQ(oPak.GetBuiltSize(), 25 + GetU32(ReadFileBytes(sPack), 21) - 25 +
                                       aFirst["shared"]->iStoredSize + aFirst["stored"]->iStoredSize);
    const std::map<std::string, std::string> aExpected = {{"one.txt", sShared},   {"two.txt", sShared},
                                                          {"three.txt", sShared}, {"s1.ogg", sStored},
                                                          {"s2.ogg", sStored},    {"s3.ogg", sStored}};
    EXPECT_EQ(aExpected, ReadBack(sPack, false));
}

// Same CRC and size do not make two files one.
TEST(PakBuilder, CrcCollisionsAreNotMerged)
{
    // Both contents are 26 bytes long: 22 characters of text and four more, random here and forged
    // below to bring the CRC to the same value.
    const Bytes sFirst = "first file of the pair" + RandomBytes(4, 1);
    const Bytes sPrefix = "other file of the pair";
    const Bytes sSecond = sPrefix + ForgeCrcSuffix(sPrefix, Crc(sFirst));
    // Without this proof that the two really collide, the test would pass without trying anything.
    ASSERT_EQ(Crc(sFirst), Crc(sSecond));
    ASSERT_EQ(sFirst.size(), sSecond.size());
    TempTree oTree;
    PakFile oPak;
    ASSERT_TRUE(oPak.AddFile(String("a"), BufferOf(sFirst), false));
    ASSERT_TRUE(oPak.AddFile(String("b"), BufferOf(sSecond), false));
    ASSERT_TRUE(oPak.BuildPakFile(String(""), String(oTree.Path().c_str()), false, true));
    // An empty pack name gives just the extension, without the underscore that other names get.
    EXPECT_EQ(oTree.Path() + "/.zpk", oPak.GetBuiltFilePath().GetBuffer());
    const std::map<std::string, std::string> aExpected = {{"a", sFirst}, {"b", sSecond}};
    EXPECT_EQ(aExpected, ReadBack(oPak.GetBuiltFilePath().GetBuffer(), false));
}

TEST(PakBuilder, AddFilePaths)
{
    TempTree oTree;
    oTree.Write("work/Resources/in.txt", "in the work folder");
    const std::string sWork = oTree.Path("work") + "/";
    const String sSaved = Kernel::GetInstance()->GetWorkPath();
    Kernel::GetInstance()->SetWorkPath(String(sWork.c_str()));

    PakFile oPak;
    LogCapture oLog;
    // An empty path is refused, and so is "/", which has nothing left once its trailing slash is
    // cut. Neither refusal logs an error, as the count of one further down shows.
    EXPECT_FALSE(oPak.AddFile(String(""), BufferOf("x"), false));
    EXPECT_FALSE(oPak.AddFile(String("/"), BufferOf("x"), false));
    // The path is converted before it becomes the entry's name, so this one is held as
    // "Resources/a.txt". The next call has the work path cut from its front.
    EXPECT_TRUE(oPak.AddFile(String("Resources\\a.txt\\"), BufferOf("a"), false));
    EXPECT_TRUE(oPak.AddFile(String((sWork + "Resources/b.txt").c_str()), BufferOf("b"), true));
    // The source is found under the work path.
    EXPECT_TRUE(oPak.AddFile(String("Resources/in.txt"), String("Resources/in.txt"), false));
    // A path already there keeps its first bytes.
    EXPECT_TRUE(oPak.AddFile(String("Resources/a.txt"), BufferOf("other"), false));
    // Four calls succeeded but only three entries exist, because the repeated path added nothing.
    EXPECT_EQ(3u, oPak.GetEntryCount());

    // A different path under the same key would silently be left out.
    const Bytes sPrefix = "Resources/c";
    Bytes sColliding;
    // The forged bytes must survive as a path: no terminator, no separator
    // that the path conversion would change.
    auto Usable = [](const Bytes& s)
    {
        return !s.empty() && s.find('\0') == std::string::npos && s.find('\\') == std::string::npos &&
               s.back() != '/';
    };
    // The string starts out empty and so unusable, which makes the body run at least once. Each
    // try puts another number into the prefix and so gets other forged bytes.
    for (uint32 iTry = 0; !Usable(sColliding); iTry++)
        sColliding = sPrefix + std::to_string(iTry) +
                     ForgeCrcSuffix(sPrefix + std::to_string(iTry), Crc("Resources/a.txt"));
    EXPECT_FALSE(oPak.AddFile(String(sColliding.c_str()), BufferOf("c"), false));
    EXPECT_EQ(1u, oLog.Count('E'));

    // An empty output folder means the work path, which therefore has to stay set until the build
    // is done.
    ASSERT_TRUE(oPak.BuildPakFile(String("w"), String(""), false, true));
    EXPECT_EQ(sWork + "_w.zpk", oPak.GetBuiltFilePath().GetBuffer());
    const std::map<std::string, std::string> aExpected = {
        {"Resources/a.txt", "a"}, {"Resources/b.txt", "b"}, {"Resources/in.txt", "in the work folder"}};
    Kernel::GetInstance()->SetWorkPath(sSaved);
    EXPECT_EQ(aExpected, ReadBack(sWork + "_w.zpk", false));
    // One byte is 1/1024 Ko, shown rounded as 0.001. A one-byte zlib stream takes nine bytes: two
    // of header, three of data and four of checksum. The whole pack is under 1,024 bytes, hence 0
    // Ko.
    EXPECT_TRUE(oLog.Has('M', "Add file to package: 'Resources/b.txt' (0.001 Ko)"));
    EXPECT_TRUE(oLog.Has('M', "Resources/a.txt compressed 1 into 9 bytes\n"));
    EXPECT_TRUE(oLog.Has('M', "ZPK file generated : 0 Ko"));
}

// A source that cannot be read, or a stop request, ends the build: no pack
// and no work folder are left behind.
TEST(PakBuilder, FailedAndStoppedBuildsLeaveNothing)
{
    ScratchHome oHome;
    TempTree oTree;
    {
        PakFile oPak;
        ASSERT_TRUE(oPak.AddFile(String("a"), BufferOf("a"), false));
        // Adding a path does not open the file, so the missing source is noticed only during the
        // build, after "a" was accepted.
        ASSERT_TRUE(oPak.AddFile(String("b"), String(oTree.Path("missing").c_str()), false));
        LogCapture oLog;
        EXPECT_FALSE(oPak.BuildPakFile(String("f"), String(oTree.Path().c_str()), false, true));
        EXPECT_TRUE(oLog.Has('W', "failed to load : '" + oTree.Path("missing") + "'"));
    }
    {
        PakFile oPak;
        ASSERT_TRUE(oPak.AddFile(String("a"), BufferOf("a"), false));
        // The stop request comes before the build starts and must still count, so starting a build
        // may not clear it.
        oPak.StopProgress();
        EXPECT_FALSE(oPak.BuildPakFile(String("s"), String(oTree.Path().c_str()), false, true));
    }
    // An empty listing covers both builds above: neither left a pack, finished or partial, in the
    // output folder.
    EXPECT_EQ("", oTree.List());
    EXPECT_FALSE(oHome.WorkFoldersLeft());

    // The progress runs over the entries.
    PakFile oPak;
    ASSERT_TRUE(oPak.AddFile(String("a"), BufferOf("a"), false));
    ASSERT_TRUE(oPak.AddFile(String("b"), BufferOf("b"), false));
    ASSERT_TRUE(oPak.BuildPakFile(String("p"), String(oTree.Path().c_str()), false, true));
    // Two entries give a maximum of two, and a finished build has reached it.
    EXPECT_EQ(2u, oPak.GetProgressMax());
    EXPECT_EQ(2u, oPak.GetProgressValue());
    EXPECT_EQ("_p.zpk", oTree.List());
}
