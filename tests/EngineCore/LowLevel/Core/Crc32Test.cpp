/*
 * Checks Crc32 against zlib, against published values and against a plain walk over its own table.
 * The table is compared with zlib's first, and the walk then serves as a second reference for
 * Compute.
 */
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

using namespace Torvane::EngineCore;

namespace
{
// The byte-wise walk over the table, as the checksum is defined.
uint32 TableWalk(const std::vector<uint8>& a)
{
    // Starting from all ones and inverting at the end makes empty input give 0. Reads
    // Crc32::aTable, so callers run Init first.
    uint32 iCrc = 0xFFFFFFFFu;
    for (uint8 b : a) iCrc = Crc32::aTable[(iCrc ^ b) & 0xFF] ^ (iCrc >> 8);
    return ~iCrc;
}
} // namespace

TEST(Crc32, TableIsTheStandardOne)
{
    Crc32::Init();
    const z_crc_t* pZlib = get_crc_table();
    for (int i = 0; i < 256; i++) ASSERT_EQ((uint32)pZlib[i], Crc32::aTable[i]) << i;
    EXPECT_EQ(0x77073096u, Crc32::aTable[1]);
    EXPECT_EQ(0x2D02EF8Du, Crc32::aTable[255]);
}

TEST(Crc32, KnownValues)
{
    const struct
    {
        const char* pText;
        uint32 iCrc;
    } aCases[] = {
        {nullptr, 0},
        {"", 0},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : aCases) EXPECT_EQ(c.iCrc, Crc32::Compute(c.pText)) << (c.pText ? c.pText : "(null)");
    // The explicit length decides, not the text: zero bytes give 0 even though "x" follows.
    EXPECT_EQ(0u, Crc32::Compute(0, "x"));
    EXPECT_EQ(0xCBF43926u, Crc32::Compute(9, "123456789"));
}

TEST(Crc32, RandomBuffersMatchZlibAndTheTable)
{
    Crc32::Init();
    std::mt19937 oRandom(42);
    std::vector<size_t> aLengths;
    for (size_t n = 1; n <= 300; n++) aLengths.push_back(n);
    for (size_t n : {1023u, 4096u, 65537u, 1000003u}) aLengths.push_back(n);
    for (size_t n : aLengths)
    {
        std::vector<uint8> a(n);
        for (auto& b : a) b = (uint8)oRandom();
        // Start at every alignment: the fast paths depend on it.
        const size_t iShift = n % 8 < n ? n % 8 : 0;
        const uint8* p = a.data() + iShift;
        const uint32 iLength = (uint32)(n - iShift);
        const uint32 iExpected = (uint32)crc32(0L, p, iLength);
        ASSERT_EQ(iExpected, Crc32::Compute(iLength, p)) << n;
        ASSERT_EQ(iExpected, TableWalk(std::vector<uint8>(p, p + iLength))) << n;
    }
}
