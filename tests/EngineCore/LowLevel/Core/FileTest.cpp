/*
 * Checks the engine's File class by comparing the exact bytes or text it produces, reading them
 * back and following the cursor, with damaged and truncated input among the cases. Most tests
 * write through a File or place raw bytes in a temporary folder, then open that data with a File
 * and compare values, cursor and flags. The opening tests go through the sources a load can come
 * from: cache callbacks, preloaded files, packs, the disk and the work path. Work path, file
 * manager and cache callbacks are process-wide state, so scope objects install them and take them
 * out again before the next test. The saving tests rely on the target being replaced at Close, up
 * to a child process killed in the middle of a save.
 */
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/PakTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/LogCapture.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace Torvane::EngineCore;
using QelTest::TempTree;

namespace
{

// Two upper-case digits per byte with one space between bytes and none at either end, so the
// expected strings in the tests must have exactly this form: {0x0A, 0xFF} gives "0A FF". Zero
// bytes of input give an empty string.
std::string Hex(const uint8* p, size_t n)
{
    static const char aDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++)
    {
        if (i) s += ' ';
        s += aDigits[p[i] >> 4];
        s += aDigits[p[i] & 15];
    }
    return s;
}

// Copies the whole buffer whatever the cursor is. The size is passed along with the pointer, so
// zero bytes inside the data don't end the string early.
std::string Bytes(File& oFile)
{
    const Buffer& o = oFile.GetStream();
    return std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
}

std::string HexOf(File& oFile)
{
    return Hex(oFile.GetStream().GetData(), oFile.GetStream().GetSize());
}

std::string Text(const String& s)
{
    return s.GetBuffer();
}

// Work path changes are undone at the end of the test.
class WorkPath
{
public:
    // The destructor sets an empty work path, not the one that was there before, so a second
    // WorkPath inside the scope of a first would leave the first without its path.
    explicit WorkPath(const std::string& sPath) { Kernel::GetInstance()->SetWorkPath(String(sPath.c_str())); }
    ~WorkPath() { Kernel::GetInstance()->SetWorkPath(String()); }
};

// A file opened for load on exactly these bytes: the engine buffer holding
// them is allocated at their size, so any read past them is caught.
class Loaded
{
public:
    // Doesn't assert that the open worked: the result is kept in bOpened and the test has to look
    // at it before using oFile. The separators and the skip flag matter for token reads in text
    // mode.
    Loaded(const std::string& sBytes, bool bBinary, const char* pSeparators = " ", bool bSkip = true)
    {
        oTree.Write("data", sBytes);
        bOpened = oFile.OpenForLoad(oTree.Path("data").c_str(), bBinary, pSeparators, bSkip);
    }
    // Declared before oFile, so it is destroyed after it: the file is closed while its folder
    // still exists.
    TempTree oTree;
    File oFile;
    bool bOpened;
};
} // namespace

//------------------------------------------------------------------------------
// Byte forms
//------------------------------------------------------------------------------
TEST(File, BinaryByteFormsAndTheirReadBack)
{
    // Eight 16-bit fields, each written low byte first: 2011 is 0x07DB and becomes "DB 07", 59 is
    // 0x3B and becomes "3B 00". The last field, 0, is written too, which makes 16 bytes.
    const FileUtils::FileTime oTime = {2011, 4, 2, 17, 9, 30, 59, 0};
    const struct
    {
        // Each case pairs a writer with the exact bytes it must give and a reader for the same
        // type. The bytes are spelled out because a round trip alone would also pass if writer and
        // reader shared the same mistake.
        const char* pWhat;
        std::function<void(File&)> pWrite;
        const char* pHex;
        std::function<bool(File&)> pReadBack;
    } aCases[] = {
        {"uint8", [](File& f) { f << (uint8)0x7F; }, "7F",
         [](File& f)
         {
             uint8 i;
             f >> i;
             return i == 0x7F;
         }},
        {"int8", [](File& f) { f << (int8)-2; }, "FE",
         [](File& f)
         {
             int8 i;
             f >> i;
             return i == -2;
         }},
        {"uint16", [](File& f) { f << (uint16)0x1234; }, "34 12",
         [](File& f)
         {
             uint16 i;
             f >> i;
             return i == 0x1234;
         }},
        {"int16", [](File& f) { f << (int16)-2; }, "FE FF",
         [](File& f)
         {
             int16 i;
             f >> i;
             return i == -2;
         }},
        {"uint32", [](File& f) { f << (uint32)0x12345678; }, "78 56 34 12",
         [](File& f)
         {
             uint32 i;
             f >> i;
             return i == 0x12345678;
         }},
        {"int32", [](File& f) { f << (int32)-1; }, "FF FF FF FF",
         [](File& f)
         {
             int32 i;
             f >> i;
             return i == -1;
         }},
        {"float", [](File& f) { f << 1.0f << -2.5f; }, "00 00 80 3F 00 00 20 C0",
         [](File& f)
         {
             float a, b;
             f >> a >> b;
             return a == 1.0f && b == -2.5f;
         }},
        {"string abc", [](File& f) { f << String("abc"); }, "03 00 00 00 61 62 63",
         [](File& f)
         {
             String s;
             f >> s;
             return Text(s) == "abc";
         }},
        {"empty string", [](File& f) { f << String(); }, "00 00 00 00",
         [](File& f)
         {
             // Starts with a non-empty string, so the read has to clear it. A cursor of 4 shows
             // that just the length field was taken.
             String s("x");
             f >> s;
             return s.IsEmpty() && f.GetCursor() == 4;
         }},
        {"colour word, alpha byte first", [](File& f) { f << GFXColor(0x11223344); }, "44 33 22 11",
         [](File& f)
         {
             GFXColor c;
             f >> c;
             return c == GFXColor(0x11223344);
         }},
        {"file time", [oTime](File& f) { f << oTime; }, "DB 07 04 00 02 00 11 00 09 00 1E 00 3B 00 00 00",
         [oTime](File& f)
         {
             FileUtils::FileTime t;
             f >> t;
             // Compares the whole structure at once, so the trailing zero field has to come back
             // as well.
             return memcmp(&t, &oTime, sizeof(t)) == 0;
         }},
        {"vector2", [](File& f) { f << Vector2(1.0f, 2.0f); }, "00 00 80 3F 00 00 00 40",
         [](File& f)
         {
             Vector2 v;
             f >> v;
             return v.x == 1.0f && v.y == 2.0f;
         }},
        {"vector3", [](File& f) { f << Vector3(0.0f, 1.0f, -1.0f); }, "00 00 00 00 00 00 80 3F 00 00 80 BF",
         [](File& f)
         {
             Vector3 v;
             f >> v;
             return v.x == 0.0f && v.y == 1.0f && v.z == -1.0f;
         }},
        {"quaternion x y z w", [](File& f) { f << Quaternion(1.0f, 2.0f, 3.0f, 4.0f); },
         "00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 40",
         [](File& f)
         {
             Quaternion q;
             f >> q;
             return q.x == 1.0f && q.y == 2.0f && q.z == 3.0f && q.w == 4.0f;
         }},
        {"wave",
         [](File& f)
         {
             // Gives 20 bytes: two 16-bit values, then four floats in the order base, amplitude,
             // phase, frequency. The reserved value is 0x0102 rather than 0, so that its two bytes
             // "02 01" show it is written and not skipped.
             Wave w;
             w.iType = Wave::kTypeSine;
             w.iReserved1 = 0x0102;
             w.fBase = 1.0f;
             w.fAmplitude = 2.0f;
             w.fPhase = 0.0f;
             w.fFrequency = 4.0f;
             f << w;
         },
         "01 00 02 01 00 00 80 3F 00 00 00 40 00 00 00 00 00 00 80 40",
         [](File& f)
         {
             Wave w;
             f >> w;
             return w.iType == Wave::kTypeSine && w.iReserved1 == 0x0102 && w.fAmplitude == 2.0f &&
                    w.fFrequency == 4.0f;
         }},
        {"raw buffer", [](File& f) { f.WriteBuffer("\x01\x02\x03\x04\x05\x06", 2, 3); }, "01 02 03 04 05 06",
         [](File& f)
         {
             // Written as 2 by 3 and read as 3 by 2: just the product of the two numbers, 6 bytes,
             // counts, because elements are not converted or swapped.
             uint8 a[6];
             f.ReadBuffer(a, 3, 2);
             return memcmp(a, "\x01\x02\x03\x04\x05\x06", 6) == 0;
         }},
    };
    TempTree oTree;
    for (const auto& c : aCases)
    {
        File oOut;
        ASSERT_TRUE(oOut.OpenForSave(oTree.Path("v").c_str(), true));
        c.pWrite(oOut);
        // Looks at the data before Close, while it is still in the stream's buffer. The size is
        // taken here too, to compare with the cursor of the second File.
        EXPECT_EQ(c.pHex, HexOf(oOut)) << c.pWhat;
        const uint32 iWritten = oOut.GetSize();
        EXPECT_EQ(iWritten, oOut.GetCursor()) << c.pWhat;
        ASSERT_TRUE(oOut.Close());

        File oIn;
        ASSERT_TRUE(oIn.OpenForLoad(oTree.Path("v").c_str(), true)) << c.pWhat;
        EXPECT_TRUE(c.pReadBack(oIn)) << c.pWhat;
        // A reader could return the right value and still take too few or too many bytes, which
        // would shift whatever is read after it. The cursor must therefore stop exactly where the
        // writer stopped.
        EXPECT_EQ(iWritten, oIn.GetCursor()) << c.pWhat;
    }
}

TEST(File, WritesOverwriteAtTheCursorAndExtendTheData)
{
    TempTree oTree;
    File oFile;
    // The expected size of 2 bytes is just a hint: 10000 values of 4 bytes make 40000, so the
    // buffer has to grow many times over without losing data.
    ASSERT_TRUE(oFile.OpenForSave(oTree.Path("w").c_str(), true, 2));
    for (uint32 i = 0; i < 10000; i++) oFile << i;
    EXPECT_EQ(40000u, oFile.GetSize());
    EXPECT_EQ(40000u, oFile.GetCursor());
    ASSERT_TRUE(oFile.Close());
    EXPECT_EQ(40000u, oTree.Read("w").size());

    // A section's size is written over its placeholder; everything after it
    // stays.
    ASSERT_TRUE(oFile.OpenForSave(oTree.Path("w").c_str(), true));
    // Begin leaves four bytes for the size, and End fills them with 2, the count of bytes written
    // since. The cursor must then be back at the end, or the following 3 would overwrite the
    // section's own data.
    oFile.BeginWriteSection();
    oFile << (uint8)1 << (uint8)2;
    oFile.EndWriteSection();
    oFile << (uint8)3;
    EXPECT_EQ("02 00 00 00 01 02 03", HexOf(oFile));
}

TEST(File, SectionsPatchTheirSizesAndSkipWhatIsUnread)
{
    TempTree oTree;
    {
        File oOut;
        ASSERT_TRUE(oOut.OpenForSave(oTree.Path("s").c_str(), true));
        // Ten bytes in front put the section away from offset 0: its size field is at 10, its data
        // at 14 to 19, and the cursor ends at 20. A patch written to a fixed place would show up
        // here.
        oOut.WriteBuffer("0123456789", 1, 10);
        oOut.BeginWriteSection();
        oOut.WriteBuffer("abcdef", 1, 6);
        oOut.EndWriteSection();
        EXPECT_EQ(20u, oOut.GetCursor());
        EXPECT_EQ("06 00 00 00", Hex(oOut.GetStream().GetData() + 10, 4));

        // Nested: the outer size counts the inner size field.
        oOut.BeginWriteSection();
        // The outer section holds 0xAA (1 byte), the inner size field (4), the inner data (4) and
        // 0xBB (1), which is 10 or 0x0A. Sections close in reverse order of opening, so the inner
        // size is patched first.
        oOut << (uint8)0xAA;
        oOut.BeginWriteSection();
        oOut << (uint32)0x01020304;
        oOut.EndWriteSection();
        oOut << (uint8)0xBB;
        oOut.EndWriteSection();
        EXPECT_EQ("0A 00 00 00 AA 04 00 00 00 04 03 02 01 BB", Hex(oOut.GetStream().GetData() + 20, 14));
        // Lies at offset 34, outside both sections, and gives the reader something to find after
        // the last section is closed.
        oOut << (uint8)0xEE;
    }

    File oIn;
    ASSERT_TRUE(oIn.OpenForLoad(oTree.Path("s").c_str(), true));
    char aSkip[10];
    oIn.ReadBuffer(aSkip, 1, 10);
    oIn.BeginReadSection();
    EXPECT_EQ(6u, oIn.GetCurrentSectionSize());
    uint8 c;
    oIn >> c;
    EXPECT_EQ('a', c);
    // One of six bytes was read, so the cursor is at 15. Ending the section moves it to the
    // section's end, 14 + 6 = 20, which lets a reader ignore data it doesn't know.
    oIn.EndReadSection();
    EXPECT_EQ(20u, oIn.GetCursor()) << "the unread part of the section is passed over";

    oIn.BeginReadSection();
    EXPECT_EQ(10u, oIn.GetCurrentSectionSize());
    oIn >> c;
    EXPECT_EQ(9u, oIn.GetCurrentSectionBytesLeft());
    oIn.BeginReadSection();
    EXPECT_EQ(4u, oIn.GetCurrentSectionSize());
    EXPECT_EQ(4u, oIn.GetCurrentSectionBytesLeft()) << "the innermost section bounds the reads";
    // The inner section has four bytes, at offsets 29 to 32, and this reads five. The bytes left
    // must stop at 0 instead of wrapping below it.
    oIn >> c >> c >> c >> c >> c;
    EXPECT_EQ(0u, oIn.GetCurrentSectionBytesLeft()) << "a read past the section leaves nothing";
    oIn.EndReadSection();
    // Ending the inner section puts the cursor at its end, offset 33, even after reading too far.
    // The byte 0xBB of the outer section is therefore still there to read.
    EXPECT_EQ(1u, oIn.GetCurrentSectionBytesLeft());
    oIn.EndReadSection();
    EXPECT_EQ(34u, oIn.GetCursor());
    EXPECT_EQ(1u, oIn.GetCurrentSectionBytesLeft()) << "outside every section, the data's end";
    oIn >> c;
    EXPECT_EQ(0xEE, c);
    EXPECT_EQ(0u, oIn.GetCurrentSectionSize());
    oIn.EndReadSection(); // none open: nothing moves
    EXPECT_EQ(35u, oIn.GetCursor());
}

TEST(File, DamagedSectionSizesStayInsideTheData)
{
    // Sizes far beyond the data, one of them large enough to wrap a 32-bit
    // end offset.
    for (const char* pSize : {"\xE8\x03\x00\x00", "\xFF\xFF\xFF\xFF", "\xFD\xFF\xFF\xFF"})
    {
        // The length is given because the size bytes may contain zeros. The three sizes are 1000,
        // 0xFFFFFFFF and 0xFFFFFFFD. Added to the data's start at 4, the last wraps to 1 in 32
        // bits, so a plain comparison of end offsets would take it for a valid section.
        Loaded o(std::string(pSize, 4) + "wxyz", true);
        ASSERT_TRUE(o.bOpened);
        o.oFile.BeginReadSection();
        EXPECT_EQ(4u, o.oFile.GetCurrentSectionSize()) << "cut to the bytes that follow";
        o.oFile.EndReadSection();
        EXPECT_EQ(8u, o.oFile.GetCursor());
        // No size field is left to read here. The section counts as empty, and ending it must
        // leave the cursor at 8, the end of the data, not four bytes further on.
        o.oFile.BeginReadSection(); // at the end: an empty section
        EXPECT_EQ(0u, o.oFile.GetCurrentSectionSize());
        o.oFile.EndReadSection();
        EXPECT_EQ(8u, o.oFile.GetCursor());
    }
}

TEST(File, CompressedBlocks)
{
    std::vector<uint32> aValues(2500);
    // Runs of seven equal values compress well, so the check that the block is smaller than the
    // 10000 raw bytes holds.
    for (uint32 i = 0; i < aValues.size(); i++) aValues[i] = i / 7;
    TempTree oTree;
    {
        File oOut;
        ASSERT_TRUE(oOut.OpenForSave(oTree.Path("z").c_str(), true));
        oOut << (uint8)0x55;
        oOut.WriteCompressedBuffer(aValues.data(), 4, (uint32)aValues.size());
        oOut << (uint8)0x66;
        // Even with nothing to compress, the four length bytes are written, so a reader that
        // expects a block at this place stays in step.
        oOut.WriteCompressedBuffer(nullptr, 4, 10); // nothing to compress: length 0
        oOut << (uint8)0x77;

        const std::string s = Bytes(oOut);
        // The length follows the 0x55 marker at offset 1, which is not aligned for a 32-bit read,
        // hence the copy.
        uint32 iPacked;
        memcpy(&iPacked, s.data() + 1, 4);
        // Marker, length, packed data, marker, the empty block's length, marker. The markers show
        // that each block ends exactly where its length says.
        ASSERT_EQ(s.size(), 1 + 4 + iPacked + 1 + 4 + 1);
        EXPECT_LT(iPacked, 10000u);
        EXPECT_EQ("78 DA", Hex(reinterpret_cast<const uint8*>(s.data()) + 5, 2)) << "zlib header, level 9";
        // An independent decoder reads the block.
        std::vector<uint32> aCheck(aValues.size());
        // Goes in as the room in the output, in bytes, and comes back as the number of bytes
        // unpacked.
        uLongf iOut = (uLongf)(aCheck.size() * 4);
        ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(aCheck.data()), &iOut,
                                   reinterpret_cast<const Bytef*>(s.data() + 5), iPacked));
        EXPECT_EQ(aValues, aCheck);
        EXPECT_EQ("66 00 00 00 00 77", Hex(reinterpret_cast<const uint8*>(s.data()) + 5 + iPacked, 6));
    }

    File oIn;
    ASSERT_TRUE(oIn.OpenForLoad(oTree.Path("z").c_str(), true));
    uint8 c;
    oIn >> c;
    std::vector<uint32> aBack(aValues.size());
    oIn.ReadCompressedBuffer(aBack.data(), 4, (uint32)aBack.size());
    EXPECT_EQ(aValues, aBack);
    oIn >> c;
    EXPECT_EQ(0x66, c);
    // Filled with 7 to show that a block of length 0 leaves the destination as it was: the caller
    // gets no zeros and must set its own defaults. The 0x77 read afterwards shows that the length
    // field was still consumed.
    uint32 aUntouched[2] = {7, 7};
    oIn.ReadCompressedBuffer(aUntouched, 4, 2);
    EXPECT_EQ(7u, aUntouched[0]);
    oIn >> c;
    EXPECT_EQ(0x77, c);
}

TEST(File, DamagedCompressedBlocksNeverReadOrWriteOutside)
{
    std::string sBlock(600, 0);
    for (size_t i = 0; i < sBlock.size(); i++) sBlock[i] = (char)(i % 13);
    // Holds the worst-case size for the allocation first. The compress2 call then replaces it with
    // the real packed size, the one stored in the length field.
    uLongf iPacked = compressBound(600);
    std::vector<Bytef> aPacked(iPacked);
    ASSERT_EQ(Z_OK, compress2(aPacked.data(), &iPacked, (const Bytef*)sBlock.data(), 600, 9));
    std::string sLength(4, 0);
    const uint32 iStored = (uint32)iPacked;
    memcpy(&sLength[0], &iStored, 4);
    // A valid block in the form WriteCompressedBuffer gives: a 4-byte length, then the zlib data.
    // The first three cases are made by damaging it or by offering too little room for its 600
    // bytes.
    const std::string sWhole = sLength + std::string((const char*)aPacked.data(), iPacked);

    const struct
    {
        const char* pWhat;
        std::string sBytes;
        uint32 iDestination;
    } aCases[] = {
        {"cut in the middle", sWhole.substr(0, sWhole.size() / 2), 600},
        {"length beyond the data", std::string("\xFF\xFF\xFF\x7F", 4) + sWhole.substr(4), 600},
        {"destination too small", sWhole, 100},
        {"garbage", std::string("\x08\x00\x00\x00garbage!", 12), 600},
        {"only part of the length", std::string("\x05\x00", 2), 600},
    };
    for (const auto& c : aCases)
    {
        Loaded o(c.sBytes, true);
        ASSERT_TRUE(o.bOpened) << c.pWhat;
        // Sized exactly to the limit passed below, so a write past the limit also leaves the
        // allocation, where a memory checker can see it.
        std::vector<uint8> aOut(c.iDestination);
        o.oFile.ReadCompressedBuffer(aOut.data(), 1, c.iDestination);
        // The cursor may not pass the end of the data, with one exception: in the two-byte case
        // the 4-byte length is read as a whole and moves the cursor to 4.
        EXPECT_LE(o.oFile.GetCursor(), std::max<uint32>(4, (uint32)c.sBytes.size())) << c.pWhat;
    }
}

TEST(File, StringsBoundedByTheirLimitAndTheData)
{
    const struct
    {
        const char* pWhat;
        // The literals are split before "abc" because a hex escape takes in every hex digit that
        // follows: "\x00abc" would be a single escape. The explicit lengths keep the zero bytes.
        std::string sBytes;
        uint32 iMax;
        const char* pString;
        // Where the read leaves the cursor. A string above the limit is refused after its length,
        // at 4. One longer than the data moves to the data's end, at 7. A length field cut short
        // still counts as four bytes, although just two exist.
        uint32 iCursor;
    } aCases[] = {
        {"within the limit",
         std::string("\x03\x00\x00\x00"
                     "abc",
                     7),
         3, "abc", 7},
        {"above the limit",
         std::string("\x05\x00\x00\x00"
                     "hello",
                     9),
         4, "", 4},
        {"longer than the data",
         std::string("\x10\x00\x00\x00"
                     "abc",
                     7),
         0xFFFFFFFF, "", 7},
        {"huge length",
         std::string("\xFF\xFF\xFF\xFF"
                     "abc",
                     7),
         0xFFFFFFFF, "", 7},
        {"zero length",
         std::string("\x00\x00\x00\x00"
                     "abc",
                     7),
         10, "", 4},
        {"length cut short", std::string("\x03\x00", 2), 10, "", 4},
    };
    for (const auto& c : aCases)
    {
        Loaded o(c.sBytes, true);
        ASSERT_TRUE(o.bOpened) << c.pWhat;
        // Starts with other text, so a refused string has to empty the target instead of leaving
        // the old value in it.
        String s("previous");
        o.oFile.GetSecureString(s, c.iMax);
        EXPECT_EQ(c.pString, Text(s)) << c.pWhat;
        EXPECT_EQ(c.iCursor, o.oFile.GetCursor()) << c.pWhat;
    }
}

TEST(File, ReadsPastTheEndGiveZerosAndStayInside)
{
    Loaded o(std::string("\x01\x02", 2), true);
    ASSERT_TRUE(o.bOpened);
    // Starts with a pattern free of zero bytes, so bytes left untouched would show. The data 01 02
    // fills the low half and the missing high half becomes zero: 0x0201.
    uint32 i = 0xDEADBEEF;
    o.oFile >> i;
    EXPECT_EQ(0x0201u, i) << "the missing bytes read as zero";
    EXPECT_EQ(4u, o.oFile.GetCursor()) << "the cursor still advances";
    float f = 1.0f;
    o.oFile >> f;
    EXPECT_EQ(0.0f, f);
    EXPECT_EQ(8u, o.oFile.GetCursor());

    Loaded oShort("abcdef", true);
    // Zero-filled and two bytes longer than the data: eight bytes are asked for, six arrive, and
    // the zeros behind them end the string for the comparison.
    char a[8] = {};
    oShort.oFile.ReadBuffer(a, 4, 2);
    EXPECT_STREQ("abcdef", a) << "fewer bytes when the data ends sooner";
    EXPECT_EQ(6u, oShort.oFile.GetCursor()) << "advanced by what was copied";
    // An element size of 0 and a null destination both copy nothing and leave the cursor alone.
    oShort.oFile.ReadBuffer(a, 0, 5);
    oShort.oFile.ReadBuffer(nullptr, 1, 5);
    EXPECT_EQ(6u, oShort.oFile.GetCursor());
}

//------------------------------------------------------------------------------
// Text mode
//------------------------------------------------------------------------------
TEST(File, TextWritesDecimalNumbersAndBareStrings)
{
    // Text writes put nothing between two values, so the cases write their own spaces; vectors,
    // quaternions and file times do separate their parts. The value -0.0004 rounds to zero at
    // three decimals but keeps its sign, as "-0.000".
    const struct
    {
        const char* pWhat;
        std::function<void(File&)> pWrite;
        const char* pText;
    } aCases[] = {
        {"integers", [](File& f) { f << (int32)-42 << (char)' ' << (uint16)65535 << (char)' ' << (int16)-7; },
         "-42 65535 -7"},
        {"unsigned 32-bit as %d", [](File& f) { f << (uint32)0xFFFFFFFF; }, "-1"},
        {"8-bit as one character", [](File& f) { f << (uint8)'A' << (int8)'b'; }, "Ab"},
        {"float with three decimals", [](File& f) { f << 1.5f << (char)' ' << -0.0004f; }, "1.500 -0.000"},
        {"string without length", [](File& f) { f << String("abc") << String(); }, "abc"},
        {"vector3 separated by spaces", [](File& f) { f << Vector3(1.0f, 2.5f, -3.0f); },
         "1.000 2.500 -3.000"},
        {"quaternion", [](File& f) { f << Quaternion(0.0f, 0.0f, 0.0f, 1.0f); }, "0.000 0.000 0.000 1.000"},
        {"file time", [](File& f) { f << FileUtils::FileTime{2011, 4, 2, 17, 9, 30, 59, 0}; },
         "2011 4 2 17 9 30 59 0"},
        {"colour word", [](File& f) { f << GFXColor(0x000000FF); }, "255"},
    };
    TempTree oTree;
    for (const auto& c : aCases)
    {
        File oOut;
        ASSERT_TRUE(oOut.OpenForSave(oTree.Path("t").c_str(), false));
        c.pWrite(oOut);
        EXPECT_EQ(c.pText, Bytes(oOut)) << c.pWhat;
    }
}

TEST(File, TextReadsNumbersAsScanfWouldWithinTheData)
{
    // Every fixture is loaded at its exact size: AddressSanitizer reports a
    // parse that looks for a terminator past the last byte.
    const struct
    {
        const char* pText;
        int32 iFirst;
        int32 iSecond;
        // The cursor after both reads. A lone "-" is not consumed and leaves it at 0, while blanks
        // alone are passed over, to 3. "99999999999 1" is limited to INT32_MAX, but all eleven
        // digits are taken, so the second read finds the 1 and ends at 13.
        uint32 iCursor;
    } aIntegers[] = {
        {"12 -7", 12, -7, 5}, {"  42", 42, 0, 4}, {"123", 123, 0, 3}, {"\n+5\t9x", 5, 9, 5},
        {"-", 0, 0, 0},       {"", 0, 0, 0},      {"   ", 0, 0, 3},   {"99999999999 1", INT32_MAX, 1, 13},
    };
    for (const auto& c : aIntegers)
    {
        Loaded o(c.pText, false);
        if (!c.pText[0])
        {
            EXPECT_FALSE(o.bOpened) << "an empty file does not open";
            continue;
        }
        ASSERT_TRUE(o.bOpened) << c.pText;
        // Starts at -1, a value the table doesn't expect, so a read that finds no number must
        // store 0 rather than leave the variable alone.
        int32 a = -1, b = -1;
        o.oFile >> a >> b;
        EXPECT_EQ(c.iFirst, a) << c.pText;
        EXPECT_EQ(c.iSecond, b) << c.pText;
        EXPECT_EQ(c.iCursor, o.oFile.GetCursor()) << c.pText;
    }

    const struct
    {
        const char* pText;
        float fValue;
        // Shows how much of the text belongs to the number. " -1.5e2," stops before the comma, at
        // 7. "1.5e" stops at 3, because an exponent without digits is not part of the number.
        uint32 iCursor;
    } aFloats[] = {
        {"3.25", 3.25f, 4}, {" -1.5e2,", -150.0f, 7}, {"1.5e", 1.5f, 3}, {".5", 0.5f, 2}, {"x", 0.0f, 0},
    };
    for (const auto& c : aFloats)
    {
        Loaded o(c.pText, false);
        ASSERT_TRUE(o.bOpened) << c.pText;
        float f = -1.0f;
        o.oFile >> f;
        EXPECT_EQ(c.fValue, f) << c.pText;
        EXPECT_EQ(c.iCursor, o.oFile.GetCursor()) << c.pText;
    }

    // A number longer than the parse window is still read without leaving
    // the data.
    Loaded oLong(std::string(400, '7'), false);
    int32 i;
    oLong.oFile >> i;
    EXPECT_EQ(INT32_MAX, i);
    // Just an upper bound: how many of the 400 digits one read consumes is left open, so a caller
    // can't count on the cursor being behind such a number.
    EXPECT_LE(oLong.oFile.GetCursor(), 400u);

    Loaded oVector("1.000 2.500 -3.000", false);
    Vector3 v;
    oVector.oFile >> v;
    EXPECT_EQ(1.0f, v.x);
    EXPECT_EQ(2.5f, v.y);
    EXPECT_EQ(-3.0f, v.z);
}

TEST(File, TextCharactersAndTokens)
{
    Loaded o("ab", false);
    uint8 c;
    o.oFile >> c;
    EXPECT_EQ('a', c);
    // The first of these reads takes 'b' and the second finds the end. Unlike binary mode, where a
    // read past the end gives 0 and moves on, text mode gives 255 and stays, so 255 can't be told
    // from a real byte of that value.
    o.oFile >> c >> c;
    EXPECT_EQ(255, c) << "255 at the end of the data";
    EXPECT_EQ(2u, o.oFile.GetCursor()) << "without advancing";

    const struct
    {
        const char* pWhat;
        std::string sText;
        const char* pSeparators;
        // With true, leading and repeated separators are passed over, so "  abc,,def" has no empty
        // tokens. With false each separator ends a token, and the leading comma of ",abc,def"
        // gives an empty one first.
        bool bSkip;
        const char* pTokens;
    } aCases[] = {
        {"separators skipped", "  abc,,def ghi", " ,", true, "abc|def|ghi|"},
        {"separators kept", ",abc,def", ",", false, "|abc|def|"},
        {"no separators: to the end", "abc def", "", true, "abc def|"},
        {"byte 255 ends a token",
         std::string("ab\xFF"
                     "cd",
                     5),
         " ", true, "ab|cd|"},
        {"token to the end of the data", "tail", " ", true, "tail|"},
    };
    for (const auto& t : aCases)
    {
        Loaded oTokens(t.sText, false, t.pSeparators, t.bSkip);
        ASSERT_TRUE(oTokens.bOpened) << t.pWhat;
        std::string sTokens;
        // The limit of five keeps the test from hanging if a token read doesn't move the cursor.
        // The bar added after each token makes empty tokens visible in the result.
        for (int i = 0; i < 5 && oTokens.oFile.GetCursor() < oTokens.oFile.GetSize(); i++)
        {
            String s;
            oTokens.oFile >> s;
            sTokens += Text(s) + "|";
        }
        EXPECT_EQ(t.pTokens, sTokens) << t.pWhat;
    }

    // GetSecureString in text mode reads a token too.
    Loaded oSecure("word rest", false);
    String s;
    // The limit of 2 would refuse this four-letter word in binary mode. In text mode the token
    // comes back whole, so callers can't rely on the limit there.
    oSecure.oFile.GetSecureString(s, 2);
    EXPECT_EQ("word", Text(s));
}

TEST(File, TextRoundTrip)
{
    TempTree oTree;
    {
        // There is no Close call: the file is saved when oOut goes out of scope, so the block must
        // end before the file is opened for reading.
        File oOut;
        ASSERT_TRUE(oOut.OpenForSave(oTree.Path("t").c_str(), false));
        oOut << (int32)-123456 << (char)' ' << 2.75f << (char)' ' << (uint16)513 << (char)' '
             << String("name") << (char)' ';
        // These parts, like 2.75 above, are exact with three decimals, so the test can compare for
        // equality. A value such as 0.0004 would come back as 0.
        oOut << Quaternion(0.5f, -0.5f, 0.25f, 1.0f);
        // The colour has its top bit set, so this also covers a word above INT32_MAX going through
        // decimal text and back.
        oOut << (char)' ' << GFXColor(0xFF8000FF) << (char)' '
             << FileUtils::FileTime{2020, 1, 3, 4, 5, 6, 7, 0};
    }
    File oIn;
    ASSERT_TRUE(oIn.OpenForLoad(oTree.Path("t").c_str(), false, " ", true));
    int32 i;
    float f;
    uint16 w;
    String s;
    Quaternion q;
    GFXColor c;
    FileUtils::FileTime t;
    oIn >> i >> f >> w >> s;
    oIn >> q;
    oIn >> c >> t;
    EXPECT_EQ(-123456, i);
    EXPECT_EQ(2.75f, f);
    EXPECT_EQ(513, w);
    EXPECT_EQ("name", Text(s));
    EXPECT_EQ(0.5f, q.x);
    EXPECT_EQ(-0.5f, q.y);
    EXPECT_EQ(0.25f, q.z);
    EXPECT_EQ(1.0f, q.w);
    EXPECT_EQ(GFXColor(0xFF8000FF), c);
    EXPECT_EQ(2020, t.iYear);
    EXPECT_EQ(7, t.iSecond);
}

//------------------------------------------------------------------------------
// Opening
//------------------------------------------------------------------------------
TEST(File, OpenForLoadSearchesTheDiskAndTheWorkPath)
{
    TempTree oTree;
    oTree.Write("work/Resources/Textures/a.txt", "texture");
    oTree.Write("work/file.txt", "top");
    // Two files named deep.txt with different content show at which level the search stops. From
    // "Extra/Deeper/deep.txt", dropping "Extra" already finds "deeper"; a search that dropped more
    // at once would return "shallow".
    oTree.Write("work/Deeper/deep.txt", "deeper");
    oTree.Write("work/deep.txt", "shallow");
    oTree.Write("elsewhere.txt", "absolute");
    WorkPath oWork(oTree.Path("work"));
    // The path was set without a slash at its end and is answered with one, so relative names can
    // be appended directly.
    EXPECT_EQ(oTree.Path("work") + "/", Text(Kernel::GetInstance()->GetWorkPath()));

    const std::string sWork = oTree.Path("work/");
    const struct
    {
        const char* pWhat;
        std::string sPath;
        // Null means that the open must fail; otherwise this is what the file that was found
        // holds.
        const char* pContent;
        std::string sOpened;
    } aCases[] = {
        {"a path as given", oTree.Path("elsewhere.txt"), "absolute", oTree.Path("elsewhere.txt")},
        {"a relative path under the work path", "Resources/Textures/a.txt", "texture",
         sWork + "Resources/Textures/a.txt"},
        {"an extra folder is dropped", sWork + "Extra/file.txt", "top", sWork + "file.txt"},
        {"folders are dropped one at a time", sWork + "Extra/Deeper/deep.txt", "deeper",
         sWork + "Deeper/deep.txt"},
        {"several extra folders", sWork + "x/y/z/file.txt", "top", sWork + "file.txt"},
        {"missing everywhere", sWork + "Extra/none.txt", nullptr, ""},
        {"missing relative", "none.txt", nullptr, ""},
    };
    for (const auto& c : aCases)
    {
        File oFile;
        const bool bOpened = oFile.OpenForLoad(c.sPath.c_str(), true);
        EXPECT_EQ(c.pContent != nullptr, bOpened) << c.pWhat;
        EXPECT_EQ(bOpened, oFile.IsOpen()) << c.pWhat;
        if (!bOpened)
        {
            EXPECT_EQ(0u, oFile.GetSize()) << c.pWhat;
            continue;
        }
        EXPECT_EQ(c.pContent, Bytes(oFile)) << c.pWhat;
        EXPECT_EQ(c.sOpened, Text(oFile.GetPath())) << c.pWhat;
        // GetPath answers where the file was found, GetRequestedPath what the caller asked for.
        // They differ as soon as the work path or a dropped folder was used.
        EXPECT_EQ(c.sPath, Text(oFile.GetRequestedPath())) << c.pWhat;
        EXPECT_EQ(strlen(c.pContent), oFile.GetTotalSize()) << c.pWhat;
        EXPECT_EQ(0, oFile.GetStreamFlags()) << c.pWhat;
    }

    File oFile;
    EXPECT_FALSE(oFile.OpenForLoad(nullptr));
    EXPECT_FALSE(oFile.OpenForLoad(""));
    // Without a file manager a stream is read whole.
    EXPECT_TRUE(oFile.OpenForLoad("file.txt", true, "", true, nullptr, true));
    EXPECT_EQ("top", Bytes(oFile));
    EXPECT_EQ(0, oFile.GetStreamFlags());
    // Re-opening closes the previous file.
    EXPECT_TRUE(oFile.OpenForLoad("Resources/Textures/a.txt"));
    EXPECT_EQ("texture", Bytes(oFile));
    EXPECT_EQ(0u, oFile.GetCursor());
}

namespace
{
// Decides how the two callbacks below answer and records which paths were closed. It answers for
// one path at a time, and a local path takes precedence over the content held here.
struct CacheDouble
{
    std::string sServedPath; // the path the cache answers for
    std::string sContent;    // bytes it puts in the buffer itself
    std::string sLocalPath;  // when set, it answers with this local file instead
    float fProgress = 1.0f;
    int iOpenCalls = 0;
    std::vector<std::string> aClosed;
};

// The last parameter is the pointer given at registration. Path, buffer, progress and total size
// are references, through which the answer goes back: either bytes in the buffer, or a new path
// that File then has to read itself.
bool OpenFromCache(String& sPath, Buffer& oBuffer, float& fProgress, uint32&, uint32& iTotalSize,
                   void* pOwner)
{
    CacheDouble* p = static_cast<CacheDouble*>(pOwner);
    p->iOpenCalls++;
    if (Text(sPath) != p->sServedPath)
    {
        // Changes the path before refusing, on purpose: File must go on with the path it was asked
        // for, or the disk search after it would look for this text.
        sPath = "changed by a refusing cache";
        return false;
    }
    fProgress = p->fProgress;
    if (!p->sLocalPath.empty())
    {
        sPath = p->sLocalPath.c_str();
        return true;
    }
    oBuffer.AddData((uint32)p->sContent.size(), p->sContent.data());
    iTotalSize = (uint32)p->sContent.size();
    return true;
}

void CloseInCache(const String& sPath, void* pOwner)
{
    static_cast<CacheDouble*>(pOwner)->aClosed.push_back(Text(sPath));
}

// The callbacks belong to the File class and not to one object, so they apply to every open in the
// process. The destructor clears them; otherwise later tests would call into a CacheDouble that no
// longer exists.
class CacheInstalled
{
public:
    explicit CacheInstalled(CacheDouble& o)
    {
        File::SetOpenCacheFileCallback(OpenFromCache, &o);
        File::SetCloseCacheFileCallback(CloseInCache, &o);
    }
    ~CacheInstalled()
    {
        File::SetOpenCacheFileCallback(nullptr, nullptr);
        File::SetCloseCacheFileCallback(nullptr, nullptr);
    }
};
} // namespace

TEST(File, OpenForLoadAsksTheCacheBeforeTheDisk)
{
    TempTree oTree;
    oTree.Write("both.txt", "disk");
    oTree.Write("cache/local.bin", "local copy");
    CacheDouble oCache;
    // Declared after oCache, so the callbacks are removed before the object they point to is
    // destroyed.
    CacheInstalled oInstalled(oCache);

    // Served from the cache's own buffer, ahead of the disk.
    oCache.sServedPath = oTree.Path("both.txt");
    oCache.sContent = "cached";
    {
        File oFile;
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("both.txt").c_str()));
        EXPECT_EQ("cached", Bytes(oFile));
        EXPECT_EQ(File::kStreamFlagCache, oFile.GetStreamFlags());
        oFile.Close();
        ASSERT_EQ(1u, oCache.aClosed.size()) << "a file served by the cache is handed back";
        EXPECT_EQ(oTree.Path("both.txt"), oCache.aClosed[0]);
        oFile.Close();
        EXPECT_EQ(1u, oCache.aClosed.size()) << "once";
    }

    // The cache answers with a local file.
    oCache.aClosed.clear();
    // A path that the disk search can't find, so a successful open must have come through the
    // cache.
    oCache.sServedPath = "http://host/pack.bin";
    oCache.sLocalPath = oTree.Path("cache/local.bin");
    {
        File oFile;
        ASSERT_TRUE(oFile.OpenForLoad("http://host/pack.bin"));
        EXPECT_EQ("local copy", Bytes(oFile));
        EXPECT_EQ(oTree.Path("cache/local.bin"), Text(oFile.GetPath()));
        EXPECT_EQ("http://host/pack.bin", Text(oFile.GetRequestedPath()));
        EXPECT_EQ(File::kStreamFlagCache | File::kStreamFlagLocalFile, oFile.GetStreamFlags());
    }
    EXPECT_EQ(1u, oCache.aClosed.size()) << "the destructor closes";

    // A local file that is not there: not open.
    oCache.sLocalPath = oTree.Path("cache/missing.bin");
    {
        File oFile;
        // The cache says yes, but the file it names is missing. Its answer alone is not enough for
        // the open to succeed.
        EXPECT_FALSE(oFile.OpenForLoad("http://host/pack.bin"));
    }

    // A refusing cache leaves the path as asked and the disk answers.
    oCache.sServedPath = "nothing";
    {
        File oFile;
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("both.txt").c_str()));
        EXPECT_EQ("disk", Bytes(oFile));
        EXPECT_EQ(oTree.Path("both.txt"), Text(oFile.GetPath()));
        EXPECT_EQ(0, oFile.GetStreamFlags());
    }
}

TEST(File, OpenForLoadTakesPreloadedFilesThenPacksBeforeTheDisk)
{
    TempTree oTree;
    oTree.MakeFolder("packs");
    WorkPath oWork(oTree.Path("work"));
    // Two chunks and 100 bytes, so the first chunk can't be the whole song. The preloaded file is
    // longer than one chunk as well; otherwise a stream cut after its first chunk would go
    // unnoticed.
    const std::string sMusic = QelTest::RandomBytes(FileManager::kStreamChunkSize * 2 + 100, 1);
    const std::string sPreloaded = QelTest::RandomBytes(FileManager::kStreamChunkSize + 4000, 2);
    oTree.Write("work/both.txt", "disk bytes");
    oTree.Write("work/preloaded.bin", sPreloaded);
    oTree.Write("work/small.txt", "preloaded small");
    const std::string sPack = QelTest::BuildTestPack(oTree.Path("packs"), "p",
                                                     {{"both.txt", {"pack bytes", false}},
                                                      {"small.txt", {"pack small", false}},
                                                      {"Music/song.ogg", {sMusic, true}}});
    ASSERT_FALSE(sPack.empty());
    // File finds the manager through the kernel, so it must be installed before the opens below.
    // It also has to outlive oFile, which may be streaming: oFile is declared later and is
    // therefore destroyed first.
    QelTest::KernelFileManager oManager;
    PakFile* pPak = QelTest::MountTestPack(*oManager, sPack);
    ASSERT_TRUE(pPak);

    // A file in a pack and on disk gives the pack's bytes.
    File oFile;
    ASSERT_TRUE(oFile.OpenForLoad("both.txt"));
    EXPECT_EQ("pack bytes", Bytes(oFile));
    // For a file from a pack the path stays the name inside the pack, without the work path in
    // front.
    EXPECT_EQ("both.txt", Text(oFile.GetPath()));
    EXPECT_EQ(10u, oFile.GetTotalSize());
    EXPECT_EQ(0, oFile.GetStreamFlags());
    EXPECT_EQ(pPak->GetCRCFile(String("both.txt")), File::GetCRC(String("both.txt")));
    EXPECT_NE(0u, File::GetCRC(String("both.txt")));
    // 0 stands for a file without a known CRC, which is why the line before checks that the packed
    // file gives something else.
    EXPECT_EQ(0u, File::GetCRC(String("missing.txt")));

    // A preloaded file comes first, and once; then the pack again. (The
    // preload looks at the disk before the packs.)
    ASSERT_TRUE(oManager->PreloadFile(String("small.txt")));
    // The preload is finished by the manager's Update, which Pump calls in a loop; without it the
    // wait would run into its time-out.
    ASSERT_TRUE(QelTest::Pump(*oManager, [&] { return oManager->IsFilePreloaded(String("small.txt")); }));
    ASSERT_TRUE(oFile.OpenForLoad("small.txt"));
    EXPECT_EQ("preloaded small", Bytes(oFile));
    // The first open used up the preloaded copy, so the same name now leads to the pack and its
    // different content.
    ASSERT_TRUE(oFile.OpenForLoad("small.txt"));
    EXPECT_EQ("pack small", Bytes(oFile));

    // A stream of a preloaded file gets it whole: nothing else would bring
    // the rest.
    ASSERT_TRUE(oManager->PreloadFile(String("preloaded.bin")));
    ASSERT_TRUE(QelTest::Pump(*oManager, [&] { return oManager->IsFilePreloaded(String("preloaded.bin")); }));
    ASSERT_TRUE(oFile.OpenForLoad("preloaded.bin", true, "", true, nullptr, true));
    EXPECT_TRUE(Bytes(oFile) == sPreloaded);
    EXPECT_EQ(sPreloaded.size(), oFile.GetTotalSize());
    EXPECT_EQ(0, oFile.GetStreamFlags());

    // A stream from a pack starts with one chunk and joins the file thread.
    ASSERT_TRUE(oFile.OpenForLoad("Music/song.ogg", true, "", true, nullptr, true));
    // The file thread may be adding data at this moment. The lock keeps flags, size and bytes in
    // agreement while they are compared, and it must be released before Close.
    oFile.LockStream(true);
    EXPECT_EQ(File::kStreamFlagStreaming | File::kStreamFlagPack, oFile.GetStreamFlags());
    EXPECT_EQ(sMusic.size(), oFile.GetTotalSize());
    // At least one chunk rather than exactly one, since more may have arrived between the open and
    // the lock. The content is compared over whatever length is there.
    EXPECT_GE(oFile.GetSize(), FileManager::kStreamChunkSize);
    EXPECT_TRUE(Bytes(oFile) == sMusic.substr(0, oFile.GetSize()));
    oFile.LockStream(false);
    EXPECT_EQ(1u, oManager->GetStreamFileCount());
    // Returns true although the other file is not opened. To reuse a File that is streaming, Close
    // must come first, and GetPath tells which file it holds.
    EXPECT_TRUE(oFile.OpenForLoad("both.txt")) << "a streaming file stays as it is";
    EXPECT_EQ("Music/song.ogg", Text(oFile.GetPath()));
    EXPECT_TRUE(oFile.Close());
    // Close has to take the file off the manager's list, or the file thread would keep working for
    // a stream that nobody reads.
    EXPECT_EQ(0u, oManager->GetStreamFileCount());
    EXPECT_FALSE(oFile.GetStreamFlags() & File::kStreamFlagStreaming);
}

//------------------------------------------------------------------------------
// Saving
//------------------------------------------------------------------------------
TEST(File, SaveReplacesTheFileOnlyAtClose)
{
    TempTree oTree;
    oTree.Write("save.dat", "old content");
    QelTest::LogCapture oLog;
    File oFile;
    ASSERT_TRUE(oFile.OpenForSave(oTree.Path("save.dat").c_str(), true, 1 << 20));
    EXPECT_GE(oFile.GetStream().GetCapacity(), 1u << 20) << "the expected size is reserved";
    oFile << String("new");
    EXPECT_EQ("old content", oTree.Read("save.dat")) << "nothing is truncated before the save";
    EXPECT_TRUE(oFile.Close());
    // Seven bytes: the 4-byte length 3, then "new". Nothing of the longer old content remains
    // behind them.
    EXPECT_EQ(std::string("\x03\x00\x00\x00new", 7), oTree.Read("save.dat"));
    EXPECT_EQ("save.dat", oTree.List()) << "no temporary file is left behind";
    EXPECT_TRUE(oLog.Texts('W').empty());

    // A missing folder is noticed when opening, so the caller learns of it before writing data
    // that could not be saved.
    EXPECT_FALSE(oFile.OpenForSave(oTree.Path("no/folder/x").c_str(), true));
    EXPECT_FALSE(oFile.IsOpen());
    EXPECT_FALSE(oFile.OpenForSave(nullptr, true));

    // The folder vanishes before Close: the failure is logged and reported.
    oTree.MakeFolder("gone");
    ASSERT_TRUE(oFile.OpenForSave(oTree.Path("gone/x").c_str(), true));
    oFile << (uint32)1;
    // The open succeeded while the folder existed, so Close is the first point at which the
    // failure can show. Callers must check its result.
    std::filesystem::remove_all(oTree.Path("gone"));
    EXPECT_FALSE(oFile.Close());
    // Exactly one warning for the whole test, so the two refused opens above have logged none.
    ASSERT_EQ(1u, oLog.Texts('W').size());
    EXPECT_EQ("Could not write file '" + oTree.Path("gone/x") + "'", oLog.Texts('W')[0]);
    // A failed Close still leaves the File closed: the unsaved data can't be saved by calling it
    // again.
    EXPECT_FALSE(oFile.IsOpen());
}

TEST(File, OpenAndCloseGiveBackTheirMemory)
{
    TempTree oTree;
    oTree.Write("m.bin", std::string(5000, 'm'));
    // Starts after the test's own files are written. The inner block ends before Expect is called,
    // so what the destructors of the File and the String free is counted too.
    QelTest::MemoryCheck oCheck;
    {
        File oFile;
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("m.bin").c_str()));
        oFile.BeginReadSection();
        oFile.EndReadSection();
        String s;
        oFile >> s;
        // Opens over the file that is still loaded, without a Close, so the reopening itself has
        // to give back the earlier buffer.
        ASSERT_TRUE(oFile.OpenForSave(oTree.Path("n.bin").c_str(), true));
        oFile.BeginWriteSection();
        oFile.WriteCompressedBuffer(std::string(3000, 'c').data(), 1, 3000);
        oFile.EndWriteSection();
        EXPECT_TRUE(oFile.Close());
        EXPECT_FALSE(oFile.OpenForLoad(oTree.Path("missing").c_str()));
    }
    oCheck.Expect();
}

// Forks a child that saves a large file over a small one and kills it once its temporary file
// holds data. Whenever the kill lands, the target must be the complete old or the complete new
// version. A try counts as an interruption when the child died by the signal and the old version
// is still in place.
TEST(File, SaveKilledMidwayLeavesThePreviousFileWhole)
{
    // The previous file: a header with its length and CRC, then its bytes.
    TempTree oTree;
    const std::string sPath = oTree.Path("environment.sav");
    // Writes an 8-byte header, length and CRC, before the data. The fill byte marks the version:
    // 0x11 for the previous file, 0x22 for the child's.
    const auto Save = [&](uint8 iFill, uint32 iBytes)
    {
        File oFile;
        if (!oFile.OpenForSave(sPath.c_str(), true, iBytes + 8)) return false;
        std::vector<uint8> a(iBytes, iFill);
        oFile << iBytes << (uint32)crc32(0, a.data(), iBytes);
        oFile.WriteBuffer(a.data(), 1, iBytes);
        return oFile.Close();
    };
    // A file cut short fails the length test and a mixture of versions fails the CRC. The fill
    // byte goes back to the caller, who learns from it which version is on disk.
    const auto IsWhole = [&](uint8& iFill)
    {
        File oFile;
        if (!oFile.OpenForLoad(sPath.c_str(), true)) return false;
        uint32 iBytes, iCrc;
        oFile >> iBytes >> iCrc;
        if (iBytes + 8 != oFile.GetSize()) return false;
        // Points into the File's own buffer, so the CRC must be calculated before oFile goes out
        // of scope.
        const uint8* p = oFile.GetStream().GetData() + 8;
        iFill = iBytes ? p[0] : 0;
        return crc32(0, p, iBytes) == iCrc;
    };
    ASSERT_TRUE(Save(0x11, 1000));

    bool bInterrupted = false;
    for (int iTry = 0; iTry < 8 && !bInterrupted; iTry++)
    {
        // 64 MiB for the first three tries and 128 MiB afterwards: a longer write leaves more time
        // for the kill to land before the save is finished.
        const uint32 iBig = (64u << 20) << (iTry < 3 ? 0 : 1);
        const pid_t iChild = fork();
        ASSERT_GE(iChild, 0);
        if (iChild == 0)
        {
            Save(0x22, iBig);
            // Ends the child here. Returning would run the rest of the test in two processes, and
            // a normal exit would flush output buffers copied from the parent.
            _exit(0);
        }
        // Kill the child as soon as its temporary file has started to grow.
        const std::string sPrefix = "environment.sav.tmp" + std::to_string(iChild) + ".";
        // The prefix contains the child's process id, so a temporary file of another try is not
        // taken for this one's.
        bool bSeen = false;
        // With 50 microseconds of sleep per round this waits for at least ten seconds, then the
        // kill goes ahead even if no file was seen.
        for (int iWait = 0; iWait < 200000 && !bSeen; iWait++)
        {
            for (const auto& e : std::filesystem::directory_iterator(oTree.Path()))
            {
                const std::string sName = e.path().filename().string();
                std::error_code oError;
                // The child may rename the file between the listing and this call. With the error
                // code, file_size doesn't throw in that case but returns the largest value, which
                // counts as seen and ends the wait.
                if (sName.rfind(sPrefix, 0) == 0 && std::filesystem::file_size(e.path(), oError) > 0)
                    bSeen = true;
            }
            if (!bSeen) usleep(50);
        }
        kill(iChild, SIGKILL);
        int iStatus = 0;
        // Once this returns the child is gone, so the checks below look at files that no longer
        // change.
        ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));

        uint8 iFill = 0;
        ASSERT_TRUE(IsWhole(iFill)) << "the file on disk is always one whole version";
        // Both conditions are needed: a kill after the rename also ends the child by signal, but
        // leaves 0x22 in place and so did not interrupt the save.
        if (WIFSIGNALED(iStatus) && iFill == 0x11)
        {
            bInterrupted = true;
            // The half-written temporary file is what was lost, not the save.
            bool bLeftOver = false;
            for (const auto& e : std::filesystem::directory_iterator(oTree.Path()))
                if (e.path().filename().string().rfind(sPrefix, 0) == 0)
                {
                    bLeftOver = true;
                    // The kill may land after the last write and before the
                    // rename: then the temporary file is whole but unused.
                    EXPECT_LE(std::filesystem::file_size(e.path()), (uintmax_t)iBig + 8);
                    // Nothing else clears up after a killed process, and the last check expects
                    // the save to be the one file in the folder.
                    std::filesystem::remove(e.path());
                }
            EXPECT_TRUE(bLeftOver);
        }
        else
        {
            // The child finished first: put the previous version back and try
            // again with a bigger file.
            ASSERT_TRUE(Save(0x11, 1000));
        }
    }
    // Fails when all eight children finished their save first; without this, the test could pass
    // without having interrupted anything.
    EXPECT_TRUE(bInterrupted) << "no kill landed during a save";
    EXPECT_EQ("environment.sav", oTree.List());
}
