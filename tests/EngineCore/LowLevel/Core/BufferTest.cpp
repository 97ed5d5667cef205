/*
 * Exercises Buffer, a growable byte array, through its storage handling, editing, searching, key
 * scrambling and file input and output, and then two free text helpers, itoa and strreverse. Tests
 * seed a buffer with Fill, apply one operation and compare the bytes through Contents; many cases
 * sit in tables whose rows hold the arguments and the expected result. File tests work inside a
 * TempFolder, with WriteFile and ReadFile going round Buffer so that its own file code is checked
 * independently.
 */
#include "EngineCore/LowLevel/Core/Buffer.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
// Passes the size explicitly, so zero bytes inside the buffer are kept and compared instead of
// ending the string.
std::string Contents(const Buffer& o)
{
    return std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
}

// Replaces the contents but keeps the storage, since Empty() without an argument leaves the
// capacity alone. ASSERT_TRUE needs a function returning void, and on failure it leaves only Fill,
// so the calling test carries on.
void Fill(Buffer& o, const std::string& s)
{
    o.Empty();
    ASSERT_TRUE(o.AddData((uint32)s.size(), s.data()));
}

// A scratch folder removed with its files at the end of the test.
class TempFolder
{
public:
    TempFolder()
    {
        // Must be a writable array, because mkdtemp replaces the X characters in place.
        char aTemplate[] = "/tmp/qel-buffer-XXXXXX";
        sPath = mkdtemp(aTemplate);
    }
    ~TempFolder()
    {
        // Files go first because rmdir removes only an empty folder. A registered name that was
        // never created just makes unlink fail, which is ignored.
        for (const std::string& s : aCreated) unlink(s.c_str());
        rmdir(sPath.c_str());
    }
    // Registers the name for removal but creates nothing, so a test can also use it to get the
    // path of a file that does not exist. Files made without it would keep the folder from being
    // removed.
    std::string File(const std::string& sName)
    {
        aCreated.push_back(sPath + "/" + sName);
        return aCreated.back();
    }
    std::vector<std::string> List() const
    {
        std::vector<std::string> a;
        DIR* p = opendir(sPath.c_str());
        // A folder that cannot be opened gives an empty list.
        while (dirent* e = p ? readdir(p) : nullptr)
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) a.push_back(e->d_name);
        if (p) closedir(p);
        return a;
    }
    std::string sPath;
    std::vector<std::string> aCreated;
};

void WriteFile(const std::string& sPath, const std::string& s)
{
    FILE* p = fopen(sPath.c_str(), "wb");
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(s.size(), fwrite(s.data(), 1, s.size(), p));
    fclose(p);
}

std::string ReadFile(const std::string& sPath)
{
    std::string s;
    FILE* p = fopen(sPath.c_str(), "rb");
    // The marker keeps an absent file distinct from an empty one, which gives "".
    if (!p) return "<missing>";
    char a[4096];
    size_t n;
    while ((n = fread(a, 1, sizeof(a), p)) > 0) s.append(a, n);
    fclose(p);
    return s;
}
} // namespace

TEST(Buffer, CapacityIsAlwaysTheExactSizeAsked)
{
    // The check is created before the inner block and evaluated after it, when the buffers
    // declared inside have already been destroyed.
    QelTest::MemoryCheck oCheck;
    {
        Buffer o;
        EXPECT_EQ(nullptr, o.GetData());
        ASSERT_TRUE(o.AddData(10, nullptr)) << "a null source only extends the size";
        EXPECT_EQ(10u, o.GetSize());
        EXPECT_EQ(10u, o.GetCapacity());
        ASSERT_TRUE(o.AddData(5, "abcde"));
        EXPECT_EQ(15u, o.GetCapacity());
        EXPECT_TRUE(o.AddData(0, nullptr));

        ASSERT_TRUE(o.Reserve(100));
        EXPECT_EQ(100u, o.GetCapacity());
        EXPECT_TRUE(o.Reserve(50));
        EXPECT_EQ(100u, o.GetCapacity()) << "reserving less changes nothing";
        o.FreeExtra();
        EXPECT_EQ(15u, o.GetCapacity());
        // Only the bytes from 10 on are compared; what the first ten hold after adding from null
        // is not tested.
        EXPECT_EQ("abcde", Contents(o).substr(10));

        Fill(o, "0123456789");
        // Shrinking below the size cuts the contents too: 10 bytes become the first 4.
        ASSERT_TRUE(o.Realloc(4));
        EXPECT_EQ("0123", Contents(o));
        EXPECT_EQ(4u, o.GetCapacity());
        o.SetDataSize(9);
        EXPECT_EQ(4u, o.GetSize()) << "the size never exceeds the capacity";

        // Realloc(0) gives up the storage altogether, yet the buffer can be filled again
        // afterwards.
        ASSERT_TRUE(o.Realloc(0));
        EXPECT_EQ(nullptr, o.GetData());
        EXPECT_EQ(0u, o.GetCapacity());
        EXPECT_EQ(0u, o.GetSize()) << "no bytes are in use without storage";
        ASSERT_TRUE(o.AddData(3, "xyz"));
        EXPECT_EQ("xyz", Contents(o));

        o.Empty();
        EXPECT_EQ(0u, o.GetSize());
        EXPECT_EQ(3u, o.GetCapacity());
        // With true the storage goes as well, taking the capacity from 3 to 0, while the plain
        // call above kept it.
        o.Empty(true);
        EXPECT_EQ(0u, o.GetCapacity());
        o.FreeExtra();
        EXPECT_EQ(nullptr, o.GetData());
    }
    oCheck.Expect();
}

TEST(Buffer, WritesInsertsAndRemovals)
{
    QelTest::MemoryCheck oCheck;
    {
        // Each case starts from "0123456789".
        const struct
        {
            const char* pWhat;
            // Lambdas without captures convert to this plain function pointer. The write and
            // insert calls take count, source and position in that order, so WriteDataAt(3, "abc",
            // 2) replaces bytes 2 to 4. The cases that pass o.GetData() as source expect the bytes
            // as they were before the buffer grew or shifted.
            bool (*pApply)(Buffer&);
            bool bResult;
            // A std::string rather than a C string, because the gap case expects 13 bytes with two
            // zeros in the middle.
            std::string sAfter;
        } aCases[] = {
            {"write inside", [](Buffer& o) { return o.WriteDataAt(3, "abc", 2); }, true, "01abc56789"},
            {"write at the size appends", [](Buffer& o) { return o.WriteDataAt(2, "ab", 10); }, true,
             "0123456789ab"},
            {"write across the end", [](Buffer& o) { return o.WriteDataAt(3, "abc", 8); }, true,
             "01234567abc"},
            {"write past the end leaves a zero gap", [](Buffer& o) { return o.WriteDataAt(1, "a", 12); },
             true, std::string("0123456789\0\0a", 13)},
            {"write of null bytes", [](Buffer& o) { return o.WriteDataAt(2, nullptr, 0); }, false,
             "0123456789"},
            {"write of nothing from null", [](Buffer& o) { return o.WriteDataAt(0, nullptr, 3); }, true,
             "0123456789"},
            {"insert inside", [](Buffer& o) { return o.InsertDataAt(2, "ab", 3); }, true, "012ab3456789"},
            {"insert at the start", [](Buffer& o) { return o.InsertDataAt(1, "a", 0); }, true, "a0123456789"},
            {"insert at the size appends", [](Buffer& o) { return o.InsertDataAt(1, "a", 10); }, true,
             "0123456789a"},
            {"insert past the end", [](Buffer& o) { return o.InsertDataAt(1, "a", 11); }, false,
             "0123456789"},
            {"insert own bytes", [](Buffer& o) { return o.InsertDataAt(4, o.GetData() + 6, 1); }, true,
             "06789123456789"},
            {"append own bytes", [](Buffer& o) { return o.AddData(10, o.GetData()); }, true,
             "01234567890123456789"},
            {"overwrite from own bytes", [](Buffer& o) { return o.WriteDataAt(5, o.GetData(), 8); }, true,
             "0123456701234"},
            {"remove left",
             [](Buffer& o)
             {
                 o.RemoveLeft(3);
                 return true;
             },
             true, "3456789"},
            {"remove left beyond the size",
             [](Buffer& o)
             {
                 o.RemoveLeft(30);
                 return true;
             },
             true, ""},
            {"remove middle",
             [](Buffer& o)
             {
                 // The end is exclusive: bytes 2, 3 and 4 go and byte 5 stays.
                 o.RemoveMid(2, 5);
                 return true;
             },
             true, "0156789"},
            {"remove middle past the end",
             [](Buffer& o)
             {
                 // An end beyond the size is cut to it, so only bytes 8 and 9 go.
                 o.RemoveMid(8, 50);
                 return true;
             },
             true, "01234567"},
            {"remove reversed range",
             [](Buffer& o)
             {
                 // A start after the end removes nothing.
                 o.RemoveMid(5, 2);
                 return true;
             },
             true, "0123456789"},
        };
        for (const auto& c : aCases)
        {
            Buffer o;
            Fill(o, "0123456789");
            EXPECT_EQ(c.bResult, c.pApply(o)) << c.pWhat;
            EXPECT_EQ(c.sAfter, Contents(o)) << c.pWhat;
        }

        Buffer o;
        Fill(o, "0123456789");
        // Three bytes are opened at position 2, so the old byte 2 moves to 5. The hole's own
        // contents are not checked.
        ASSERT_TRUE(o.InsertHoleAt(3, 2));
        EXPECT_EQ(13u, o.GetSize());
        EXPECT_EQ("01", Contents(o).substr(0, 2));
        EXPECT_EQ("23456789", Contents(o).substr(5));
        // A hole of no bytes succeeds even at a position past the end, where one byte is refused.
        EXPECT_TRUE(o.InsertHoleAt(0, 99));
        EXPECT_FALSE(o.InsertHoleAt(1, 99));
    }
    oCheck.Expect();
}

TEST(Buffer, MidFindAndCopy)
{
    QelTest::MemoryCheck oCheck;
    {
        Buffer o;
        Fill(o, "abcabcxyz");
        Buffer oPart;
        // Takes bytes 3 to 6, the end being exclusive. Unlike RemoveMid, Mid refuses a reversed
        // range or an end past the size instead of adjusting it.
        ASSERT_TRUE(o.Mid(3, 7, &oPart));
        EXPECT_EQ("abcx", Contents(oPart));
        ASSERT_TRUE(o.Mid(2, 2, &oPart));
        EXPECT_EQ(0u, oPart.GetSize());
        EXPECT_FALSE(o.Mid(5, 10, &oPart)) << "past the end";
        EXPECT_FALSE(o.Mid(5, 4, &oPart));
        Buffer oSelf;
        Fill(oSelf, "abcabcxyz");
        // Source and target are the same buffer, so the wanted bytes must survive the target being
        // rewritten.
        ASSERT_TRUE(oSelf.Mid(2, 5, &oSelf));
        EXPECT_EQ("cab", Contents(oSelf));

        const struct
        {
            const char* pPattern;
            uint32 iStart;
            // Counted from the start of the buffer, not from iStart: "abc" searched from 1 is
            // found at 3. A miss gives -1, as does a start at the size or a pattern longer than
            // the data.
            int32 iFound;
        } aFinds[] = {
            {"abc", 0, 0}, {"abc", 1, 3}, {"abc", 4, -1}, {"xyz", 0, 6},         {"xyz", 6, 6},
            {"z", 8, 8},   {"z", 9, -1},  {"q", 0, -1},   {"abcabcxyz!", 0, -1},
        };
        for (const auto& f : aFinds)
            EXPECT_EQ(f.iFound, o.FindData((uint32)strlen(f.pPattern), f.pPattern, f.iStart))
                << f.pPattern << " from " << f.iStart;
        EXPECT_EQ(-1, o.FindData(1, nullptr, 0));

        Buffer oCopy;
        Fill(oCopy, "something longer");
        oCopy = o;
        EXPECT_EQ("abcabcxyz", Contents(oCopy));
        // Assignment does not keep the larger storage: room for 16 bytes becomes exactly 9.
        EXPECT_EQ(9u, oCopy.GetCapacity());
        oCopy = oCopy;
        EXPECT_EQ("abcabcxyz", Contents(oCopy));
        Buffer oConstructed(o);
        EXPECT_EQ("abcabcxyz", Contents(oConstructed));
        Buffer oEmpty;
        oConstructed = oEmpty;
        EXPECT_EQ(0u, oConstructed.GetSize());
    }
    oCheck.Expect();
}

TEST(Buffer, ApplyKeyContinuesAcrossCalls)
{
    const uint8 aKey[4] = {0x01, 0x02, 0x04, 0x08};
    Buffer o;
    // Zero bytes make the applied key bytes directly visible in the result.
    Fill(o, std::string(6, '\0'));
    // Byte i uses key byte (3 + i) % 4. The returned phase is 3 + 6 = 9, not reduced to the key
    // length.
    EXPECT_EQ(9u, o.ApplyKey(4, aKey, 0, 6, 3));
    EXPECT_EQ(std::string("\x08\x01\x02\x04\x08\x01", 6), Contents(o)) << "key bytes 3, 0, 1, 2, 3, 0";
    // Undoing needs the same starting phase, 3, and not the 9 just returned.
    EXPECT_EQ(9u, o.ApplyKey(4, aKey, 0, 6, 3));
    EXPECT_EQ(std::string(6, '\0'), Contents(o)) << "twice restores";

    // One call over the whole range equals several calls that pass the phase on.
    Buffer oWhole, oPieces;
    Fill(oWhole, "a longer stream of bytes to scramble");
    Fill(oPieces, "a longer stream of bytes to scramble");
    // The count of 1000 is cut to the 36 bytes present.
    oWhole.ApplyKey(4, aKey, 0, 1000, 1);
    uint32 iPhase = 1;
    // Steps of 7 do not line up with the 4-byte key, so each call after the first depends on the
    // phase handed over; the last call covers a single byte.
    for (uint32 iAt = 0; iAt < oPieces.GetSize(); iAt += 7)
        iPhase = oPieces.ApplyKey(4, aKey, iAt, 7, iPhase);
    EXPECT_EQ(Contents(oWhole), Contents(oPieces));
    EXPECT_EQ(1u + oPieces.GetSize(), iPhase);
    EXPECT_EQ(5u, o.ApplyKey(4, aKey, 6, 10, 5)) << "nothing past the size";
}

TEST(Buffer, LoadFromFile)
{
    TempFolder oFolder;
    const std::string sPath = oFolder.File("data.bin");
    std::string sData(1300000, 0); // several read pieces
    // i * 7 alone repeats every 256 bytes and would hide a piece loaded at the wrong place; the i
    // / 1000 term breaks that repetition.
    for (size_t i = 0; i < sData.size(); i++) sData[i] = (char)(i * 7 + i / 1000);
    WriteFile(sPath, sData);
    const std::string sEmpty = oFolder.File("empty.bin");
    WriteFile(sEmpty, "");

    const struct
    {
        const char* pWhat;
        const std::string* pPath;
        uint32 iOffset;
        // Zero means everything from the offset to the end.
        uint32 iCount;
        bool bResult;
        // iFrom and iSize give the slice of sData expected in the buffer; failing cases expect it
        // empty.
        size_t iFrom;
        size_t iSize;
    } aCases[] = {
        {"whole file", &sPath, 0, 0, true, 0, sData.size()},
        {"rest of the file", &sPath, 1000, 0, true, 1000, sData.size() - 1000},
        {"a range", &sPath, 524000, 2000, true, 524000, 2000},
        {"range cut at the end", &sPath, 1299000, 5000, true, 1299000, 1000},
        {"offset at the size", &sPath, 1300000, 0, false, 0, 0},
        {"range past the end", &sPath, 1300001, 10, false, 0, 0},
        {"empty file", &sEmpty, 0, 0, false, 0, 0},
    };
    QelTest::MemoryCheck oCheck;
    for (const auto& c : aCases)
    {
        Buffer o;
        // Old contents must be gone after every load, including a failed one.
        Fill(o, "old");
        EXPECT_EQ(c.bResult, o.LoadFromFile(c.pPath->c_str(), c.iOffset, c.iCount)) << c.pWhat;
        ASSERT_EQ(c.iSize, o.GetSize()) << c.pWhat;
        // Comparing inside EXPECT_TRUE keeps a failure from printing over a million bytes.
        EXPECT_TRUE(Contents(o) == sData.substr(c.iFrom, c.iSize)) << c.pWhat;
    }
    Buffer o;
    // The casts choose between the path and FILE* overloads, which a bare nullptr would leave
    // ambiguous.
    EXPECT_FALSE(o.LoadFromFile((const char*)nullptr, 0, 0));
    EXPECT_FALSE(o.LoadFromFile((FILE*)nullptr, 0, 0));
    EXPECT_FALSE(o.LoadFromFile(oFolder.File("missing").c_str(), 0, 0));
    // This buffer is still in scope at the check, so its storage is released by hand.
    o.Empty(true);
    oCheck.Expect();

    FILE* pFile = fopen(sPath.c_str(), "rb");
    ASSERT_NE(nullptr, pFile);
    fseek(pFile, 77, SEEK_SET);
    EXPECT_EQ(1300000u, _FSIZE(pFile));
    EXPECT_EQ(77, ftell(pFile)) << "the position is kept";
    char a[4];
    // Reads 2 items of 2 bytes from absolute offset 10, whatever the current position, and returns
    // the number of items.
    EXPECT_EQ(2u, _FREAD(a, 2, 2, pFile, 10));
    EXPECT_EQ(sData.substr(10, 4), std::string(a, 4));
    fclose(pFile);
    EXPECT_EQ(0u, _FSIZE(nullptr));
}

TEST(Buffer, DumpReplacesAndAppendExtends)
{
    TempFolder oFolder;
    const std::string sPath = oFolder.File("out.bin");
    Buffer o;
    Fill(o, "first");
    ASSERT_TRUE(o.DumpToFile(sPath.c_str()));
    EXPECT_EQ("first", ReadFile(sPath));
    // Shorter than "first", so bytes left from the earlier dump would show up.
    Fill(o, "2nd");
    ASSERT_TRUE(o.DumpToFile(sPath.c_str()));
    EXPECT_EQ("2nd", ReadFile(sPath));
    ASSERT_TRUE(o.AppendToFile(sPath.c_str()));
    EXPECT_EQ("2nd2nd", ReadFile(sPath));
    EXPECT_EQ(1u, oFolder.List().size()) << "no temporary file is left behind";

    Buffer oEmpty;
    // An empty buffer is a valid dump and leaves an empty file.
    ASSERT_TRUE(oEmpty.DumpToFile(sPath.c_str()));
    EXPECT_EQ("", ReadFile(sPath));

    EXPECT_FALSE(o.DumpToFile(nullptr));
    EXPECT_FALSE(o.AppendToFile(nullptr));
    EXPECT_FALSE(o.DumpToFile((oFolder.sPath + "/no/such/folder").c_str()));
    EXPECT_FALSE(o.AppendToFile((oFolder.sPath + "/no/such/folder").c_str()));

    // A write that cannot complete leaves the old file as it was.
    ASSERT_TRUE(o.DumpToFile(sPath.c_str()));
    // Writes to /dev/full fail for lack of space; systems without the device skip this step.
    if (access("/dev/full", W_OK) == 0)
    {
        Buffer oBig;
        ASSERT_TRUE(oBig.AddData(1 << 20, nullptr));
        EXPECT_FALSE(oBig.AppendToFile("/dev/full")) << "a failed write is reported";
    }
    // Without write permission on the folder, no entry can be created or renamed in it, although
    // out.bin itself could still be opened for writing. The dump is expected to fail here and
    // leave that file untouched.
    chmod(oFolder.sPath.c_str(), 0500);
    if (access(oFolder.sPath.c_str(), W_OK) != 0) // not when running as root
    {
        Fill(o, "lost");
        EXPECT_FALSE(o.DumpToFile(sPath.c_str()));
        EXPECT_EQ("2nd", ReadFile(sPath));
    }
    // Restores write permission, which the TempFolder destructor needs to delete the file.
    chmod(oFolder.sPath.c_str(), 0700);
}

TEST(Buffer, NumberToText)
{
    const struct
    {
        int32 iValue;
        // Bases 2 to 16 appear with text, while 1 and 17 give an empty string. The sign is written
        // in base 10 only; in other bases -255 becomes its magnitude, "ff". The smallest int32 is
        // included because its magnitude, 2147483648, does not fit in an int32.
        int32 iBase;
        const char* pText;
    } aCases[] = {
        {0, 10, "0"},
        {255, 16, "ff"},
        {-255, 16, "ff"},
        {-255, 10, "-255"},
        {255, 17, ""},
        {5, 1, ""},
        {5, 2, "101"},
        {-2147483647 - 1, 10, "-2147483648"},
        {-2147483647 - 1, 2, "10000000000000000000000000000000"},
        {123456789, 10, "123456789"},
    };
    for (const auto& c : aCases)
    {
        // Room for the longest result, 32 binary digits and the terminator.
        char aText[40];
        // With no zero byte in the array beforehand, the terminator has to come from itoa.
        memset(aText, 'x', sizeof(aText));
        EXPECT_STREQ(c.pText, itoa(c.iValue, aText, c.iBase)) << c.iValue << " base " << c.iBase;
    }
    char aWord[] = "abcde";
    // Both pointers are inclusive: "bcd" turns into "dcb". Equal pointers, as below, change
    // nothing.
    strreverse(aWord + 1, aWord + 3);
    EXPECT_STREQ("adcbe", aWord);
    strreverse(aWord, aWord);
    EXPECT_STREQ("adcbe", aWord);
}
