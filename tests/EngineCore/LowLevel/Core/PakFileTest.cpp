/*
 * Writes packs byte by byte with the fixture helpers, mounts them through LoadPakFile and checks
 * what the reader accepts, returns and logs. A FixturePack is filled with entries, WritePack turns
 * it into bytes, and MountedFixture puts these in a scratch file and mounts it. Tests then read
 * through OpenFile, or through StaticOpenFile for the file thread's path. The builder takes no
 * part, so older versions and damaged packs can be made at will. Lookups depend on the pack's use
 * flag and on the kernel's work path, which is shared by the whole process.
 */
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include "EngineCore/LowLevel/Core/PakTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#ifdef QEL_HAVE_UCL
#include <ucl/ucl.h>
#endif

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{
// Each sample comes as a pair, ".raw" with the plain bytes and ".nrv2b" with the packed ones,
// under a folder fixed when the test is compiled.
Bytes Nrv2bFixture(const std::string& sName)
{
    return ReadFileBytes(std::string(QEL_TEST_DATA_DIR) + "/nrv2b/" + sName);
}

std::string ToString(const Buffer& o)
{
    return o.GetSize() ? std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize()) : std::string();
}

// A mounted fixture: the pack's bytes written to a scratch file.
class MountedFixture
{
public:
    // The result of the mount is kept and not asserted, because some tests expect it to fail. The
    // base offset tells the reader where in the file the pack begins.
    explicit MountedFixture(const Bytes& sPack, bool bKeyed = false, uint32 iBaseOffset = 0)
    {
        sPath = oTree.Path("fixture.zpk");
        WriteFileBytes(sPath, sPack);
        bLoaded =
            oPak.LoadPakFile(String(sPath.c_str()), bKeyed, nullptr, String("gam"), iBaseOffset, nullptr);
        // Lookups fail while this flag is off, so it is set here for all the tests using the
        // fixture.
        oPak.SetUsePakSystem(true);
    }
    // The whole entry, or "<failed>".
    std::string Read(const char* pPath)
    {
        Buffer oOut;
        // The odd starting value makes the size check below fail if a successful read leaves the
        // size unset.
        uint32 iSize = 0xDEAD;
        if (!oPak.OpenFile(String(pPath), &oOut, iSize, 0, 0)) return "<failed>";
        EXPECT_EQ(oOut.GetSize(), iSize) << pPath;
        return ToString(oOut);
    }

    // The folder is declared before the pack, so the pack is destroyed first and no longer has the
    // file open when the folder goes.
    TempTree oTree;
    std::string sPath;
    PakFile oPak;
    bool bLoaded;
};

// Restores the kernel's work path at the end of a test.
class WorkPath
{
public:
    // The initializer saves the old path before the body sets the new one. The saved value has to
    // be a String of its own, as the kernel's path changes right after.
    explicit WorkPath(const char* pPath) : sSaved(Kernel::GetInstance()->GetWorkPath())
    {
        Kernel::GetInstance()->SetWorkPath(String(pPath));
    }
    ~WorkPath() { Kernel::GetInstance()->SetWorkPath(sSaved); }

private:
    String sSaved;
};
} // namespace

//------------------------------------------------------------------------------
// Versions
//------------------------------------------------------------------------------
// Every version reads its own entries: NRV2B below 3, zlib from 3, the
// continuous key stream below 4. Odd entry lengths put later entries at every
// phase of the key.
TEST(PakFile, EveryVersionReadsItsEntries)
{
    const Bytes sText = Nrv2bFixture("text.raw"), sFar = Nrv2bFixture("far.raw");
    for (uint8_t iVersion = 1; iVersion <= 5; iVersion++)
    {
        FixturePack oPack;
        oPack.iVersion = iVersion;
        std::vector<std::pair<std::string, Bytes>> aContents;
        // Versions 1 and 2 need NRV2B data, which comes from prepared files, while the later ones
        // can be packed with zlib here. The expected raw bytes are collected next to the entries
        // in both branches.
        if (iVersion < 3)
        {
            const char* aNames[] = {"text", "far", "text", "far"};
            for (int i = 0; i < 4; i++)
            {
                FixtureEntry e;
                e.sPath = "Resources/" + std::string(aNames[i]) + std::to_string(i);
                e.sStored = Nrv2bFixture(std::string(aNames[i]) + ".nrv2b");
                // Odd indexes use the "far" sample and even ones "text", matching the order of the
                // names above.
                const Bytes& sRaw = i % 2 ? sFar : sText;
                e.iSize = (uint32_t)sRaw.size();
                oPack.aEntries.push_back(e);
                aContents.push_back({e.sPath, sRaw});
            }
        }
        else
        {
            for (int i = 0; i < 5; i++)
            {
                // Even indexes give text of 3,001, 3,003 and 3,005 bytes, odd ones random data of
                // 1,007 and 1,021 bytes, so both well and badly compressing contents are read.
                const Bytes sRaw = i % 2 ? RandomBytes(1000 + 7 * i, i) : TextBytes(3001 + i, i);
                oPack.aEntries.push_back(ZlibEntry("Resources/file" + std::to_string(i), sRaw));
                aContents.push_back({oPack.aEntries.back().sPath, sRaw});
            }
        }
        MountedFixture oMount(WritePack(oPack));
        ASSERT_TRUE(oMount.bLoaded) << "version " << (int)iVersion;
        EXPECT_EQ(iVersion, oMount.oPak.GetVersion());
        for (const auto& o : aContents)
            EXPECT_EQ(o.second, oMount.Read(o.first.c_str())) << (int)iVersion << o.first;
    }
}

#ifdef QEL_HAVE_UCL
// NRV2B entries of every size class made by the reference packer.
TEST(PakFile, Version2ReadsReferenceNrv2bEntries)
{
    // The UCL library must be initialized before its compressor is used.
    ASSERT_EQ(UCL_E_OK, ucl_init());
    FixturePack oPack;
    oPack.iVersion = 2;
    // The contents run from a single byte through random data, which hardly shrinks, to 70,000
    // equal bytes, which shrink to very little.
    std::vector<Bytes> aRaw = {Bytes(1, 'x'), TextBytes(777, 1), RandomBytes(5000, 2), TextBytes(200000, 3),
                               Bytes(70000, '\0')};
    for (size_t i = 0; i < aRaw.size(); i++)
    {
        // Data that does not compress can grow, so the output has room for the input plus an
        // eighth plus 256 bytes. For the 5,000 random bytes that is 5,000 + 625 + 256 = 5,881.
        Bytes sPacked(aRaw[i].size() + aRaw[i].size() / 8 + 256, '\0');
        ucl_uint n = (ucl_uint)sPacked.size();
        ASSERT_EQ(UCL_E_OK, ucl_nrv2b_99_compress(
                                reinterpret_cast<const ucl_bytep>(aRaw[i].data()), (ucl_uint)aRaw[i].size(),
                                reinterpret_cast<ucl_bytep>(&sPacked[0]), &n, nullptr, 10, nullptr, nullptr));
        // The compressor has put the real packed length into n. The spare room must go, or it
        // would count as part of the stored entry.
        sPacked.resize(n);
        FixtureEntry e;
        e.sPath = "n" + std::to_string(i);
        e.sStored = sPacked;
        e.iSize = (uint32_t)aRaw[i].size();
        oPack.aEntries.push_back(e);
    }
    MountedFixture oMount(WritePack(oPack));
    ASSERT_TRUE(oMount.bLoaded);
    for (size_t i = 0; i < aRaw.size(); i++)
        EXPECT_EQ(aRaw[i], oMount.Read(("n" + std::to_string(i)).c_str())) << i;
}
#endif

// The table of a version-1 pack is not checked; from version 2 on it is.
TEST(PakFile, TableCheckFromVersionTwo)
{
    for (uint8_t iVersion : {1, 2})
    {
        FixturePack oPack;
        oPack.iVersion = iVersion;
        FixtureEntry e;
        e.sPath = "a";
        e.sStored = Nrv2bFixture("text.nrv2b");
        e.iSize = (uint32_t)Nrv2bFixture("text.raw").size();
        oPack.aEntries.push_back(e);
        // The forced number replaces the check worked out from the table. Version 1 has to mount
        // and read correctly in spite of it, while version 2 has to refuse the mount and log an
        // error.
        oPack.bForceCheck = true;
        oPack.iForcedCheck = 0x12345678;
        LogCapture oLog;
        MountedFixture oMount(WritePack(oPack));
        EXPECT_EQ(iVersion == 1, oMount.bLoaded);
        if (iVersion == 1)
            EXPECT_EQ(Nrv2bFixture("text.raw"), oMount.Read("a"));
        else
            EXPECT_TRUE(oLog.Count('E'));
    }
}

// Before version 4 an entry continues the table's key stream; read with the
// phase of a later version its CRC fails.
TEST(PakFile, Version3EntryPhaseContinuesTheTable)
{
    const Bytes sRaw = TextBytes(5000, 9);
    for (bool bRightPhase : {true, false})
    {
        FixturePack oPack;
        oPack.iVersion = 3;
        // A record of 25 bytes: the entry starts at phase 1 of the key.
        FixtureEntry e = ZlibEntry("abc", sRaw);
        // The table's 25 bytes leave a remainder of 1 over the four-byte key, so version 3 reads
        // the entry from phase 1. Written at phase 0, as later versions do, the bytes come out
        // wrong.
        if (!bRightPhase) e.iPhase = 0;
        oPack.aEntries.push_back(e);
        LogCapture oLog;
        MountedFixture oMount(WritePack(oPack));
        // The mount succeeds for both phases, since it checks the table and not the entries'
        // bytes. The wrong phase shows only when the entry is read.
        ASSERT_TRUE(oMount.bLoaded);
        EXPECT_EQ(bRightPhase ? sRaw : "<failed>", oMount.Read("abc"));
        EXPECT_EQ(!bRightPhase, oLog.Has('W', "PakFile::OpenFile : Open file CRC Check failed"));
    }
}

// The check value of a keyed pack carries the keyed-pack constant.
TEST(PakFile, KeyedPacksNeedTheKeyedFlag)
{
    // All four pairings of pack and mount are tried. Only the two where both sides agree may load,
    // so a plain pack mounted as keyed must fail as well.
    for (bool bKeyedPack : {false, true})
    {
        for (bool bKeyedMount : {false, true})
        {
            FixturePack oPack;
            oPack.bKeyed = bKeyedPack;
            oPack.iKeyedConstant = PakFile::kKeyedPackConstant;
            oPack.aEntries.push_back(ZlibEntry("x", "keyed"));
            MountedFixture oMount(WritePack(oPack), bKeyedMount);
            EXPECT_EQ(bKeyedPack == bKeyedMount, oMount.bLoaded) << bKeyedPack << bKeyedMount;
            if (oMount.bLoaded)
            {
                EXPECT_EQ("keyed", oMount.Read("x"));
            }
        }
    }
}

// A pack kept inside a larger file (a cache file) starts at the base offset.
TEST(PakFile, PackAtABaseOffset)
{
    FixturePack oPack;
    oPack.iVersion = 3;
    oPack.aEntries.push_back(ZlibEntry("one", "first"));
    oPack.aEntries.push_back(ZlibEntry("two", TextBytes(999, 4)));
    // The 37 leading bytes are not a multiple of the key's four. A version-3 reader that took the
    // key phase from the position in the file and not in the pack would be off by one.
    const Bytes sFile = Bytes(37, 'H') + WritePack(oPack);
    MountedFixture oMount(sFile, false, 37);
    ASSERT_TRUE(oMount.bLoaded);
    EXPECT_EQ("first", oMount.Read("one"));
    EXPECT_EQ(TextBytes(999, 4), oMount.Read("two"));
    EXPECT_TRUE(PakFile::IsValid(String(oMount.sPath.c_str()), false, 37));
    // At offset 0 the header would be read from the filler bytes, so the same file is not a valid
    // pack there.
    EXPECT_FALSE(PakFile::IsValid(String(oMount.sPath.c_str()), false, 0));
}

//------------------------------------------------------------------------------
// Stored entries and partial reads
//------------------------------------------------------------------------------
// A version-5 stored entry is scrambled over its first 4,096 bytes: a whole
// read gives it back; partial reads give the first chunk unscrambled and
// later chunks from offset 4,097 on; offsets 1 to 4,096 are refused.
TEST(PakFile, StoredEntriesAndPartialReads)
{
    const Bytes sLarge = RandomBytes(20000, 5), sSmall = TextBytes(3000, 6);
    FixturePack oPack;
    for (const auto& o : {std::make_pair("large", sLarge), std::make_pair("small", sSmall)})
    {
        FixtureEntry e;
        e.sPath = o.first;
        e.sStored = o.second;
        e.iSize = (uint32_t)o.second.size();
        e.iFlags = PakFile::kFlagStored;
        // Only the head of the data is scrambled, to match what the reader expects of a stored
        // entry. The small one has 3,000 bytes and is therefore scrambled from end to end.
        e.bHeadOnly = true;
        oPack.aEntries.push_back(e);
    }
    // Stored without the flag: found by the second CRC check.
    FixtureEntry e = oPack.aEntries[0];
    // With the flag gone the reader first treats the entry as an ordinary one, whose CRC fails,
    // and must then try the stored form.
    e.sPath = "unflagged";
    e.iFlags = 0;
    oPack.aEntries.push_back(e);
    MountedFixture oMount(WritePack(oPack));
    ASSERT_TRUE(oMount.bLoaded);
    EXPECT_EQ(sLarge, oMount.Read("large"));
    EXPECT_EQ(sSmall, oMount.Read("small"));
    EXPECT_EQ(sLarge, oMount.Read("unflagged"));

    struct Case
    {
        uint32 iOffset, iLength;
        bool bOk;
        std::string sExpected;
    };
    // Lengths running past the end are cut: offset 15,000 with length 50,000 gives the last 5,000
    // bytes. An offset equal to the size, 20,000, is refused and does not give an empty read.
    const Case aCases[] = {
        {0, 10000, true, sLarge.substr(0, 10000)},
        {0, 100, true, sLarge.substr(0, 100)},
        {0, 50000, true, sLarge},
        {4097, 5000, true, sLarge.substr(4097, 5000)},
        {15000, 50000, true, sLarge.substr(15000)},
        {1, 100, false, ""},
        {4096, 100, false, ""},
        {20000, 10, false, ""},
    };
    for (const Case& c : aCases)
    {
        Buffer oOut;
        uint32 iSize = 0;
        EXPECT_EQ(c.bOk, oMount.oPak.OpenFile(String("large"), &oOut, iSize, c.iOffset, c.iLength))
            << c.iOffset << " " << c.iLength;
        if (!c.bOk) continue;
        EXPECT_EQ(c.sExpected, ToString(oOut)) << c.iOffset;
        // The size reported is that of the whole entry, 20,000, even when only part of it was
        // asked for.
        EXPECT_EQ(sLarge.size(), iSize);
    }
    // A stream of chunks: the first, then the rest appended.
    Buffer oOut;
    uint32 iSize = 0;
    // The first chunk covers the scrambled head, so the second can start beyond it. A read at a
    // non-zero offset adds to the buffer and keeps what is there.
    ASSERT_TRUE(oMount.oPak.OpenFile(String("large"), &oOut, iSize, 0, 8192));
    // The largest length means "up to the end", here 11,808 bytes. Added to the offset in 32 bits
    // it would wrap, as 8,192 + 0xFFFFFFFF gives 8,191, so the cut has to be made without that
    // sum.
    ASSERT_TRUE(oMount.oPak.OpenFile(String("large"), &oOut, iSize, 8192, 0xFFFFFFFF));
    EXPECT_EQ(sLarge, ToString(oOut));
}

// Before version 5 a range request is a whole read.
TEST(PakFile, PartialReadsBeforeVersion5ReadTheWholeEntry)
{
    FixturePack oPack;
    oPack.iVersion = 4;
    oPack.aEntries.push_back(ZlibEntry("z", TextBytes(9000, 7)));
    MountedFixture oMount(WritePack(oPack));
    Buffer oOut;
    uint32 iSize = 0;
    // Offset 5,000 and length 10 are ignored, and all 9,000 bytes come back.
    ASSERT_TRUE(oMount.oPak.OpenFile(String("z"), &oOut, iSize, 5000, 10));
    EXPECT_EQ(TextBytes(9000, 7), ToString(oOut));
}

// The file thread's read allocates nothing: too small buffers fail.
TEST(PakFile, StaticOpenFileUsesTheCallersBuffers)
{
    const Bytes sRaw = TextBytes(10000, 8), sStored = RandomBytes(9000, 8);
    FixturePack oPack;
    oPack.aEntries.push_back(ZlibEntry("Models/z.msh", sRaw));
    FixtureEntry e;
    e.sPath = "s";
    e.sStored = sStored;
    e.iSize = (uint32_t)sStored.size();
    e.iFlags = PakFile::kFlagStored;
    e.bHeadOnly = true;
    oPack.aEntries.push_back(e);
    MountedFixture oMount(WritePack(oPack));
    // The work buffer has to hold the packed bytes and the output buffer the raw ones. The packed
    // size is therefore the exact limit for the first in the cases below.
    const uint32 iStored = (uint32)oPack.aEntries[0].sStored.size();

    struct Case
    {
        const char* pPath;
        uint32 iWork, iOutput, iOffset, iLength;
        bool bOk;
        std::string sExpected;
    };
    // For both buffers the exact size works and one byte less fails. Length 0 asks for the whole
    // entry, and an offset equal to the packed size leaves nothing to read and is refused.
    const Case aCases[] = {
        {"Models/z.msh", iStored, 10000, 0, 0, true, sRaw},
        {"Models\\z.msh", iStored + 5, 20000, 0, 0, true, sRaw},
        {"Models/z.msh", iStored - 1, 10000, 0, 0, false, ""},
        {"Models/z.msh", iStored, 9999, 0, 0, false, ""},
        {"Models/z.msh", iStored, 10000, iStored, 0, false, ""},
        {"missing", iStored, 10000, 0, 0, false, ""},
        {"s", 9000, 9000, 0, 0, true, sStored},
        {"s", 9000, 9000, 0, 6000, true, sStored.substr(0, 6000)},
    };
    LogCapture oLog;
    for (const Case& c : aCases)
    {
        Buffer oWork, oOutput;
        // Reserve fixes the capacity before the call. The same capacity is expected after it, on
        // success and on failure alike, which shows that neither buffer was grown.
        oWork.Reserve(c.iWork);
        oOutput.Reserve(c.iOutput);
        EXPECT_EQ(c.bOk, oMount.oPak.StaticOpenFile(PakFile::PathString(c.pPath), &oWork, &oOutput, c.iOffset,
                                                    c.iLength))
            << c.pPath << " " << c.iWork << " " << c.iOutput;
        // After a failed read the output's content is left open, so it is compared on success
        // only.
        if (c.bOk)
        {
            EXPECT_EQ(c.sExpected, ToString(oOutput)) << c.pPath;
        }
        EXPECT_EQ(c.iWork, oWork.GetCapacity());
        EXPECT_EQ(c.iOutput, oOutput.GetCapacity());
    }
    // The failing cases must be silent too: the file thread's read reports through its return
    // value and logs nothing.
    EXPECT_TRUE(oLog.Lines().empty());
}

//------------------------------------------------------------------------------
// Lookup
//------------------------------------------------------------------------------
TEST(PakFile, LookupAcceptsWorkPathBackslashesAndTrailingSlash)
{
    // The work path is set before the lookups, because they cut it from the front of the absolute
    // spellings below.
    WorkPath oWork("/data/work");
    FixturePack oPack;
    oPack.aEntries.push_back(ZlibEntry("Resources/Textures/wall.tga", "wall"));
    MountedFixture oMount(WritePack(oPack));
    for (const char* p : {"Resources/Textures/wall.tga", "/data/work/Resources/Textures/wall.tga",
                          "Resources\\Textures\\wall.tga", "Resources/Textures/wall.tga/",
                          "/data/work/Resources\\Textures\\wall.tga\\"})
        EXPECT_EQ("wall", oMount.Read(p)) << p;
    // A path is matched as a whole, so leaving out the extension finds nothing.
    EXPECT_EQ("<failed>", oMount.Read("Resources/Textures/wall"));
    uint32 iStored = 0, iSize = 0;
    // The stored size is that of the packed bytes and the other that of the raw content, four for
    // "wall".
    EXPECT_TRUE(oMount.oPak.GetLengthFile(String("Resources\\Textures\\wall.tga"), iStored, iSize));
    EXPECT_EQ(oPack.aEntries[0].sStored.size(), iStored);
    EXPECT_EQ(4u, iSize);

    // With the use flag off every lookup fails.
    oMount.oPak.SetUsePakSystem(false);
    EXPECT_EQ("<failed>", oMount.Read("Resources/Textures/wall.tga"));
    EXPECT_FALSE(oMount.oPak.GetLengthFile(String("Resources/Textures/wall.tga"), iStored, iSize));
    // Zero is the answer for a path that is not found, so callers cannot tell it from an entry
    // whose CRC happens to be 0.
    EXPECT_EQ(0u, oMount.oPak.GetCRCFile(String("Resources/Textures/wall.tga")));
    Buffer oOut;
    EXPECT_FALSE(oMount.oPak.OpenFile(String("Resources/Textures/wall.tga"), nullptr, iSize, 0, 0));
}

// The conversion works in place, turning backslashes into slashes and then cutting one trailing
// slash. With two backslashes at the end, "a//" becomes "a/", as only the last one goes, and a
// lone "/" becomes empty.
TEST(PakFile, ConvertToValidFileName)
{
    const char* aCases[][2] = {{"", ""}, {"a\\b\\c", "a/b/c"}, {"a/b/", "a/b"}, {"a\\\\", "a/"}, {"/", ""}};
    for (const auto& c : aCases)
    {
        String s(c[0]);
        PakFile::ConvertToValidFileName(s);
        EXPECT_STREQ(c[1], s.GetBuffer()) << c[0];
    }
}

// The first of two records with one path wins; of two entries with one CRC
// at different offsets the later one loses its unique-CRC flag.
TEST(PakFile, DuplicatePathsAndSharedCrcs)
{
    FixturePack oPack;
    oPack.aEntries.push_back(ZlibEntry("same", "first"));
    oPack.aEntries.push_back(ZlibEntry("same", "second"));
    oPack.aEntries.push_back(ZlibEntry("copy1", "shared"));
    oPack.aEntries.push_back(ZlibEntry("copy2", "shared"));
    MountedFixture oMount(WritePack(oPack));
    ASSERT_TRUE(oMount.bLoaded);
    // Four records were written, but the repeated path adds no entry.
    EXPECT_EQ(3u, oMount.oPak.GetEntryCount());
    EXPECT_EQ("first", oMount.Read("same"));
    // The CRC is taken over the packed bytes, not the content, so the expected value is worked out
    // from the zlib stream.
    const uint32 iCrc = Crc(Zlib("shared"));
    EXPECT_EQ(iCrc, oMount.oPak.GetCRCFile(String("copy1")));
    // This 0 does not mean the entry is missing. The CRC no longer points to a single place in the
    // pack, so it is withheld, while reading the entry by path still works.
    EXPECT_EQ(0u, oMount.oPak.GetCRCFile(String("copy2")));
    EXPECT_EQ(0u, oMount.oPak.GetCRCFile(String("absent")));
    EXPECT_EQ("shared", oMount.Read("copy2"));
    // The entry is found under the CRC-32 of its path, which is a different number from the CRC of
    // its bytes.
    EXPECT_NE(nullptr, oMount.oPak.GetPakFileEntry(Crc32::Compute("copy1")));
    EXPECT_EQ(nullptr, oMount.oPak.GetPakFileEntry(Crc32::Compute("absent")));
}

// Two real paths can share a CRC-32: a lookup finds an entry only under its
// own path, also when the asked path is converted first.
TEST(PakFile, PathsSharingACrcFindOnlyTheirOwnEntry)
{
    const char* pHeld = "Textures/t29685295.tga";
    const char* pOther = "Textures/t32060020.tga";
    // The test means something only if the two paths really collide, so this is proved before
    // either is used.
    ASSERT_EQ(Crc32::Compute(pHeld), Crc32::Compute(pOther));
    FixturePack oPack;
    oPack.aEntries.push_back(ZlibEntry(pHeld, "held"));
    MountedFixture oMount(WritePack(oPack));
    ASSERT_TRUE(oMount.bLoaded);
    EXPECT_EQ("held", oMount.Read(pHeld));
    EXPECT_EQ("held", oMount.Read("Textures\\t29685295.tga"));
    // The other path is asked for as it stands and in two spellings that must be converted first,
    // so the comparison of paths has to hold after conversion as well.
    for (const char* p : {pOther, "Textures\\t32060020.tga", "Textures/t32060020.tga/"})
    {
        EXPECT_EQ("<failed>", oMount.Read(p)) << p;
        uint32 iStored = 0, iSize = 0;
        EXPECT_FALSE(oMount.oPak.GetLengthFile(String(p), iStored, iSize)) << p;
        EXPECT_EQ(0u, oMount.oPak.GetCRCFile(String(p))) << p;
        PakFile::PathString sStatic;
        sStatic = p;
        Buffer oWork, oOut;
        // The entry's content is four bytes and its stream is also well under 64, so a failure
        // here cannot come from a buffer that is too small.
        oWork.Reserve(64);
        oOut.Reserve(64);
        EXPECT_FALSE(oMount.oPak.StaticOpenFile(sStatic, &oWork, &oOut, 0, 0)) << p;
    }

    // Both paths in one pack: the first keeps the key, the second is not
    // found rather than answered with the first's bytes.
    FixturePack oBoth;
    oBoth.aEntries.push_back(ZlibEntry(pHeld, "held"));
    oBoth.aEntries.push_back(ZlibEntry(pOther, "other"));
    MountedFixture oMountBoth(WritePack(oBoth));
    ASSERT_TRUE(oMountBoth.bLoaded);
    EXPECT_EQ("held", oMountBoth.Read(pHeld));
    // Losing the second entry is the accepted outcome here: a failed read can be noticed, while
    // another file's bytes would pass as the right ones.
    EXPECT_EQ("<failed>", oMountBoth.Read(pOther));
}

// Entries sharing one offset (merged) keep the unique-CRC flag.
TEST(PakFile, MergedEntriesShareTheirCrc)
{
    FixturePack oPack;
    oPack.aEntries.push_back(ZlibEntry("a", "bytes"));
    FixtureEntry e = ZlibEntry("b", "bytes");
    // Offset 0 is where the bytes of "a" lie, so "b" carries its own record but shares that data.
    // One CRC at one place is not ambiguous, and both entries keep it.
    e.iOffset = 0;
    e.iFlags = PakFile::kFlagMerged;
    oPack.aEntries.push_back(e);
    MountedFixture oMount(WritePack(oPack));
    ASSERT_TRUE(oMount.bLoaded);
    EXPECT_EQ("bytes", oMount.Read("b"));
    EXPECT_EQ(Crc(Zlib("bytes")), oMount.oPak.GetCRCFile(String("a")));
    EXPECT_EQ(Crc(Zlib("bytes")), oMount.oPak.GetCRCFile(String("b")));
}

// The game's name: the prefix's length and the extension are cut; the first
// game entry wins.
TEST(PakFile, GameNameFromThePrefixAndExtension)
{
    FixturePack oPack;
    // This path contains the extension but does not end with it, so it must not be taken for a
    // game.
    oPack.aEntries.push_back(ZlibEntry("Resources/x.gam.txt", "no"));
    oPack.aEntries.push_back(ZlibEntry("Games/Ride.gam", "game"));
    oPack.aEntries.push_back(ZlibEntry("Games/Other.gam", "game"));
    TempTree oTree;
    WriteFileBytes(oTree.Path("p.zpk"), WritePack(oPack));
    LogCapture oLog;
    PakFile oPak;
    // The string goes in as the folder prefix and comes back as the name. From the 14 characters
    // of "Games/Ride.gam" the prefix takes 6 and the extension with its dot 4, leaving "Ride".
    String sGame("Games/");
    ASSERT_TRUE(
        oPak.LoadPakFile(String(oTree.Path("p.zpk").c_str()), false, &sGame, String("gam"), 0, nullptr));
    EXPECT_STREQ("Ride", sGame.GetBuffer());
    EXPECT_TRUE(oLog.Has('M', "Found entry for : Ride"));

    // No game in the pack: the name is emptied.
    FixturePack oNoGame;
    oNoGame.aEntries.push_back(ZlibEntry("a", "b"));
    WriteFileBytes(oTree.Path("q.zpk"), WritePack(oNoGame));
    PakFile oOther;
    // The prefix must not survive when there is no game, or a caller would take "Games/" for a
    // name.
    String sNone("Games/");
    ASSERT_TRUE(
        oOther.LoadPakFile(String(oTree.Path("q.zpk").c_str()), false, &sNone, String("gam"), 0, nullptr));
    EXPECT_TRUE(sNone.IsEmpty());
}

TEST(PakFile, CloseEmptiesAndLogs)
{
    FixturePack oPack;
    oPack.aEntries.push_back(ZlibEntry("a", "b"));
    MountedFixture oMount(WritePack(oPack));
    LogCapture oLog;
    oMount.oPak.Close();
    EXPECT_TRUE(oLog.Has('M', "Closed PAK '" + oMount.sPath + "'"));
    EXPECT_EQ(0u, oMount.oPak.GetEntryCount());
    EXPECT_EQ("<failed>", oMount.Read("a"));
    // The table check at byte 13 of the header is still known after closing, so a caller can
    // compare it with a pack once the entries are gone. Writing the same fixture twice gives the
    // same bytes.
    EXPECT_TRUE(oMount.oPak.CompareCRC(GetU32(WritePack(oPack), 13)));
}

//------------------------------------------------------------------------------
// Damaged packs
//------------------------------------------------------------------------------
// Each damage fails the mount with a logged error and nothing is read past
// the end of the file.
TEST(PakFile, DamagedPacksFailToMount)
{
    FixturePack oPack;
    oPack.iVersion = 3;
    oPack.aEntries.push_back(ZlibEntry("Games/Ride.gam", TextBytes(4000, 1)));
    oPack.aEntries.push_back(ZlibEntry("Resources/a", RandomBytes(3000, 1)));
    const Bytes sGood = WritePack(oPack);
    // The records take 4 + 14 + 18 = 36 and 4 + 11 + 18 = 33 bytes, so the table runs from 25 to
    // 94.
    const uint32 iTableEnd = GetU32(sGood, 21);

    // Rewrites the table with one entry's field changed (and a correct check).
    auto WithField = [&](size_t iEntry, int iField, uint32_t iValue)
    {
        FixturePack o = oPack;
        Bytes sPack = WritePack(o);
        Bytes sTable = sPack.substr(25, iTableEnd - 25);
        const uint32 iKey = GetU32(sPack, 13);
        // Scrambling is its own inverse. The same call with the table's check value as key opens
        // the table here and closes it again below under the new check.
        Scramble(sTable, 0, sTable.size(), iKey, 0);
        size_t c = 0;
        // Each record is a four-byte path length, the path and 18 more bytes, so reaching a record
        // means walking over the ones before it. Record 1 starts at 36.
        for (size_t i = 0; i < iEntry; i++) c += 4 + GetU32(sTable, c) + 18;
        // Field -1 is the path length itself, 0 the offset and 1 the stored size. The offset of
        // entry 1 is at 36 + 4 + 11 = 51.
        const size_t iAt = iField < 0 ? c : c + 4 + GetU32(sTable, c) + 4 * (size_t)iField;
        for (int k = 0; k < 4; k++) sTable[iAt + k] = (char)(iValue >> (8 * k));
        // The check must fit the changed table and also serves as its key. Without a new one the
        // mount would stop at the check and never reach the damaged field.
        const uint32 iCheck = Crc(sTable);
        Scramble(sTable, 0, sTable.size(), iCheck, 0);
        Bytes sOut = sPack.substr(0, 25) + sTable;
        for (int k = 0; k < 4; k++) sOut[13 + k] = (char)(iCheck >> (8 * k));
        // The data keeps the old key stream: only the mount matters here.
        return sOut + sPack.substr(iTableEnd);
    };
    // Overwrites four header bytes, low byte first. The table check does not cover the header, so
    // nothing has to be worked out again.
    auto Patched = [&](size_t iAt, uint32_t iValue)
    {
        Bytes s = sGood;
        for (int k = 0; k < 4; k++) s[iAt + k] = (char)(iValue >> (8 * k));
        return s;
    };
    Bytes sBadCrc = sGood;
    // Byte 30 lies inside the table, and one flipped bit there is enough to make its check fail.
    sBadCrc[30] ^= 0x40;
    // A stored entry whose two sizes differ.
    auto StoredSized = [&](int iDifference)
    {
        FixturePack o = oPack;
        FixtureEntry e;
        e.sPath = "Resources/stored";
        e.sStored = RandomBytes(5000, 2);
        // A stored entry is not compressed, so its two sizes have to agree. Here 5,000 stored
        // bytes claim to be 4,000 or 5,001.
        e.iSize = (uint32_t)((int)e.sStored.size() + iDifference);
        e.iFlags = PakFile::kFlagStored;
        o.aEntries.push_back(e);
        return WritePack(o);
    };

    struct Case
    {
        const char* pName;
        Bytes sPack;
    };
    // The limits are tried closely, with 24 of the 25 header bytes, one byte of data missing, and
    // a table end one past the file. An offset of 0xFFFFFFFF plus the stored size wraps in 32 bits
    // to a small number, which a plain comparison of the sum would accept.
    const Case aCases[] = {
        {"empty file", ""},
        {"header cut", sGood.substr(0, 24)},
        {"table cut", sGood.substr(0, iTableEnd - 3)},
        {"data cut", sGood.substr(0, sGood.size() - 1)},
        {"bad table check", sBadCrc},
        {"name field length", Patched(1, 9)},
        {"table end inside the header", Patched(21, 10)},
        {"table end past the file", Patched(21, (uint32_t)sGood.size() + 1)},
        {"more entries than the table holds", Patched(17, 3)},
        {"a huge entry count", Patched(17, 0xFFFFFFFF)},
        {"offset past the end", WithField(1, 0, 0xFFFFFF00)},
        {"stored size past the end", WithField(0, 1, 0x7FFFFFFF)},
        {"offset and size that wrap", WithField(1, 0, 0xFFFFFFFF)},
        {"path length past the table", WithField(0, -1, 0x40000000)},
        {"stored entry with a smaller size", StoredSized(-1000)},
        {"stored entry with a larger size", StoredSized(1)},
    };
    for (const Case& c : aCases)
    {
        LogCapture oLog;
        TempTree oTree;
        WriteFileBytes(oTree.Path("bad.zpk"), c.sPack);
        PakFile oPak;
        const String sPath(oTree.Path("bad.zpk").c_str());
        String sGame("Games/"), sPlugins(oTree.Path().c_str());
        EXPECT_FALSE(oPak.LoadPakFile(sPath, false, &sGame, String("gam"), 0, &sPlugins)) << c.pName;
        // The errors are counted before IsValid runs, so the single one belongs to the mount
        // alone.
        EXPECT_EQ(1u, oLog.Count('E')) << c.pName;
        EXPECT_FALSE(PakFile::IsValid(sPath, false, 0)) << c.pName;
    }
    LogCapture oLog;
    TempTree oTree;
    WriteFileBytes(oTree.Path("good.zpk"), sGood);
    // The undamaged pack must be valid, which shows that the cases above fail because of their
    // damage and not because of the fixture. A missing file is simply not valid and logs no
    // warning.
    EXPECT_TRUE(PakFile::IsValid(String(oTree.Path("good.zpk").c_str()), false, 0));
    EXPECT_FALSE(PakFile::IsValid(String(oTree.Path("missing.zpk").c_str()), false, 0));
    EXPECT_EQ(0u, oLog.Count('W'));
}

// Damaged entry bytes fail that read with the read warnings; the pack stays
// usable.
TEST(PakFile, DamagedEntriesFailTheirRead)
{
    const Bytes sRaw = TextBytes(6000, 3);
    FixturePack oPack;
    oPack.aEntries.push_back(ZlibEntry("good", sRaw));
    // Matching CRC, but not a zlib stream.
    FixtureEntry oNotZlib;
    oNotZlib.sPath = "notzlib";
    oNotZlib.sStored = "plainly not a zlib stream";
    oNotZlib.iSize = 100;
    oPack.aEntries.push_back(oNotZlib);
    // A stream that holds fewer bytes than the entry claims, and one that
    // claims more than any zlib stream of its length can hold.
    FixtureEntry oShort = ZlibEntry("short", sRaw);
    // The entry claims 6,001 bytes while its stream holds 6,000, so the stream ends before the
    // claimed size is reached.
    oShort.iSize += 1;
    oPack.aEntries.push_back(oShort);
    FixtureEntry oHuge = ZlibEntry("huge", "x");
    // The claimed size is close to 4 GB for a stream of a few bytes.
    oHuge.iSize = 0xFFFFFFFF;
    oPack.aEntries.push_back(oHuge);
    oPack.aEntries.push_back(ZlibEntry("flipped", sRaw));
    Bytes sPack = WritePack(oPack);
    // The bit is flipped after the pack was written, so the table still holds the CRC of the
    // intact bytes and the read stops there, before decompression.
    sPack[sPack.size() - 20] ^= 1; // inside "flipped"
    MountedFixture oMount(sPack);
    ASSERT_TRUE(oMount.bLoaded);

    const char* aDecompression[] = {"notzlib", "short", "huge"};
    for (const char* p : aDecompression)
    {
        LogCapture oLog;
        EXPECT_EQ("<failed>", oMount.Read(p)) << p;
        EXPECT_TRUE(oLog.Has('W', "PakFile::OpenFile : Decompression failed - file must be corrupted")) << p;
        EXPECT_TRUE(oLog.Has('M', "Decompression failed - file must be corrupted")) << p;
    }
    LogCapture oLog;
    EXPECT_EQ("<failed>", oMount.Read("flipped"));
    EXPECT_TRUE(oLog.Has('W', "PakFile::OpenFile : Open file CRC Check failed"));
    // The sound entry is read last, after all the failures, so a file position or state left wrong
    // by one of them would show.
    EXPECT_EQ(sRaw, oMount.Read("good"));
}

// A file cut after mounting: reads fail instead of reading past its end.
TEST(PakFile, FileShortenedAfterMounting)
{
    FixturePack oPack;
    oPack.aEntries.push_back(ZlibEntry("a", RandomBytes(5000, 1)));
    const Bytes sPack = WritePack(oPack);
    MountedFixture oMount(sPack);
    ASSERT_TRUE(oMount.bLoaded);
    // The entry's bounds were checked against the full length at mounting. The last 100 bytes are
    // now gone, so only the read itself can notice it.
    WriteFileBytes(oMount.sPath, sPack.substr(0, sPack.size() - 100));
    LogCapture oLog;
    EXPECT_EQ("<failed>", oMount.Read("a"));
}

//------------------------------------------------------------------------------
// Scrambling
//------------------------------------------------------------------------------
// The pack's word-wise key equals Buffer::ApplyKey with the key's bytes.
TEST(PakFile, ApplyKeyMatchesTheBufferForm)
{
    // A length of 67 is no multiple of four or eight, so the odd bytes after the last whole word
    // are covered too.
    const Bytes sRaw = RandomBytes(67, 2);
    const uint32 iKey = 0xA1B2C3D4;
    // The key's bytes stand in little-endian order, so 0xA1B2C3D4 starts with 0xD4.
    const uint8 aKey[4] = {0xD4, 0xC3, 0xB2, 0xA1};
    // Nine phases go twice round the four-byte key and one step further, so phases beyond the
    // key's length must wrap.
    for (uint32 iPhase = 0; iPhase < 9; iPhase++)
    {
        for (uint32 n : {0u, 1u, 7u, 8u, 9u, 31u, 67u})
        {
            Buffer oExpected;
            oExpected.AddData((uint32)sRaw.size(), sRaw.data());
            oExpected.ApplyKey(4, aKey, 0, n, iPhase);
            Bytes s = sRaw;
            PakFile::ApplyKey(reinterpret_cast<uint8*>(&s[0]), n, iKey, iPhase);
            // All 67 bytes are compared, not just the first n, so writing past the requested
            // length would be caught.
            EXPECT_EQ(ToString(oExpected), s) << iPhase << " " << n;
        }
    }
}

//------------------------------------------------------------------------------
// Threads
//------------------------------------------------------------------------------
// The main thread's reads and the file thread's share one file handle: each
// seek and read holds the pack's read mutex, so neither sees the other's bytes.
TEST(PakFile, MainAndFileThreadReadTogether)
{
    FixturePack oPack;
    std::vector<Bytes> aContents;
    for (int i = 0; i < 8; i++)
    {
        // Even entries hold text of up to 30,006 bytes and odd ones random data of up to 20,007.
        // Each has its own content, so bytes taken from another entry cannot pass.
        aContents.push_back(i % 2 ? RandomBytes(20000 + i, i) : TextBytes(30000 + i, i));
        oPack.aEntries.push_back(ZlibEntry("e" + std::to_string(i), aContents.back()));
    }
    MountedFixture oMount(WritePack(oPack));
    ASSERT_TRUE(oMount.bLoaded);
    // The thread counts its failures and leaves the reporting to the main thread.
    std::atomic<int> iFileThreadFailures{0};
    std::thread oFileThread(
        [&]
        {
            Buffer oWork, oOutput;
            // The read does not grow its buffers, so both are made larger than the largest entry,
            // packed or raw, and then reused for all 800 reads.
            oWork.Reserve(40000);
            oOutput.Reserve(40000);
            for (int iPass = 0; iPass < 100; iPass++)
            {
                for (int i = 0; i < 8; i++)
                {
                    const std::string sPath = "e" + std::to_string(i);
                    // The output is compared only if the read succeeded. It has to hold this entry
                    // alone, so each read must replace what the previous one left.
                    if (!oMount.oPak.StaticOpenFile(PakFile::PathString(sPath.c_str()), &oWork, &oOutput, 0,
                                                    0) ||
                        ToString(oOutput) != aContents[i])
                        iFileThreadFailures++;
                }
            }
        });
    int iMainFailures = 0;
    // The main thread makes the same 800 reads through OpenFile at the same time, so the two kinds
    // of read compete for the file handle.
    for (int iPass = 0; iPass < 100; iPass++)
    {
        for (int i = 0; i < 8; i++)
            iMainFailures += oMount.Read(("e" + std::to_string(i)).c_str()) != aContents[i];
    }
    // The thread uses the pack, the contents and the counter by reference, so it has to end before
    // the counter is judged and before these go out of scope.
    oFileThread.join();
    EXPECT_EQ(0, iMainFailures);
    EXPECT_EQ(0, iFileThreadFailures.load());
}
