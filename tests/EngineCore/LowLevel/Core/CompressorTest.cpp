/*
 * Checks the zlib and NRV2B halves of Compressor against good streams, damaged streams and
 * destinations of tight size. Inputs come from seeded generators or fixture files, are packed by
 * zlib, by UCL or in advance, and then go through the decoder into a Destination of exact
 * capacity. Length arguments work both ways: capacity going in, bytes produced coming out, so they
 * are set again before each call. The tests that need the real UCL library as a reference are
 * built only when QEL_HAVE_UCL is defined; the fixtures cover NRV2B decoding without it.
 */
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#ifdef QEL_HAVE_UCL
#include <ucl/ucl.h>
#endif

using namespace Torvane::EngineCore;

namespace
{
typedef std::vector<uint8> Bytes;

// The standard fixes the output of mt19937 for a given seed, so a failing case can be repeated
// exactly. Each byte is the low eight bits of one draw.
Bytes RandomBytes(size_t n, uint32 iSeed)
{
    std::mt19937 oRandom(iSeed);
    Bytes a(n);
    for (auto& b : a) b = (uint8)oRandom();
    return a;
}

// Words drawn from a small vocabulary: compresses well, with far and near
// matches of every length.
Bytes TextBytes(size_t n, uint32 iSeed)
{
    // Changing, adding or reordering words changes the data behind every seed used below.
    static const char* aWords[] = {"the ",     "engine ",    "loads ",  "a ",         "pack ",
                                   "of ",      "resources ", "scene\n", "mesh ",      "and ",
                                   "texture ", "sound ",     "player ", "(1.0, 2.0) "};
    // The index is taken with a plain remainder because the standard distributions may give
    // different results from one library to another.
    std::mt19937 oRandom(iSeed);
    Bytes a;
    while (a.size() < n)
    {
        const char* p = aWords[oRandom() % (sizeof(aWords) / sizeof(aWords[0]))];
        a.insert(a.end(), p, p + strlen(p));
    }
    // The loop stops at or past n, usually in the middle of a word, so the surplus is cut to give
    // exactly n bytes.
    a.resize(n);
    return a;
}

Bytes ReadFixture(const std::string& sName)
{
    std::ifstream oFile(std::string(QEL_TEST_DATA_DIR) + "/nrv2b/" + sName, std::ios::binary);
    // A file that can't be opened gives an empty vector and no error, so callers have to check for
    // that themselves.
    return Bytes(std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>());
}

// A destination of exactly the capacity given, so that the address sanitizer
// sees any write past it.
struct Destination
{
    // For n = 0 one byte is still allocated, but iCapacity stays 0, so a decoder is told it may
    // write nothing.
    explicit Destination(uint32 n) : p(new uint8[n ? n : 1]), iCapacity(n) {}
    std::unique_ptr<uint8[]> p;
    uint32 iCapacity;
};

bool Ucl(const Bytes& aIn, Destination& oOut, uint32& iLength)
{
    // The capacity is always loaded here, so whatever the caller had in iLength is overwritten;
    // afterwards it holds what the decoder reported.
    iLength = oOut.iCapacity;
    return Compressor::DecompressUCL(aIn.data(), (uint32)aIn.size(), oOut.p.get(), iLength);
}

// Decodes with a destination of exactly the expected size.
void ExpectUclDecodes(const Bytes& aPacked, const Bytes& aExpected)
{
    Destination oOut((uint32)aExpected.size());
    uint32 iLength = 0;
    // A failed ASSERT leaves only this helper, not the test that called it. The length check comes
    // before the comparison so that bytes never written are not compared.
    ASSERT_TRUE(Ucl(aPacked, oOut, iLength));
    ASSERT_EQ(aExpected.size(), iLength);
    EXPECT_TRUE(std::equal(aExpected.begin(), aExpected.end(), oOut.p.get()));
}

// Every damaged form of a good stream fails cleanly: each shorter prefix,
// a byte appended, and a destination one byte short.
void ExpectUclRefusesDamage(const Bytes& aPacked, const Bytes& aExpected)
{
    const uint32 iSize = (uint32)aExpected.size();
    // Starts with the empty prefix and ends one byte short of the full stream. Even the longest
    // cut must fail, although most of the data has been decoded by then.
    for (size_t iCut = 0; iCut < aPacked.size(); iCut++)
    {
        const Bytes aShort(aPacked.begin(), aPacked.begin() + (ptrdiff_t)iCut);
        Destination oOut(iSize);
        uint32 iLength = 0;
        ASSERT_FALSE(Ucl(aShort, oOut, iLength)) << "cut at " << iCut;
        // A failed decode may report partial output, but never more than the destination holds.
        ASSERT_LE(iLength, iSize);
    }
    for (uint8 iExtra : {0x00, 0xFF})
    {
        Bytes aLonger = aPacked;
        aLonger.push_back(iExtra);
        Destination oOut(iSize);
        uint32 iLength = 0;
        EXPECT_FALSE(Ucl(aLonger, oOut, iLength)) << "trailing byte";
        EXPECT_EQ(iSize, iLength) << "everything before the garbage was decoded";
    }
    // Empty data has no smaller destination: iSize - 1 would wrap round to 4294967295.
    if (iSize)
    {
        Destination oOut(iSize - 1);
        uint32 iLength = 0;
        EXPECT_FALSE(Ucl(aPacked, oOut, iLength)) << "destination too small";
        EXPECT_LE(iLength, iSize - 1);
    }
}
} // namespace

//------------------------------------------------------------------------------
// zlib
//------------------------------------------------------------------------------
TEST(Compressor, ZlibRoundTripsAreExact)
{
    // Covers empty input, a single byte, and sizes just above 64 KB and at 1 MB. Random data
    // barely compresses, so it comes near the bound, while text exercises matches.
    for (size_t n : {0u, 1u, 100u, 4096u, 65543u, 1048576u})
    {
        for (int iKind = 0; iKind < 2; iKind++)
        {
            SCOPED_TRACE(testing::Message() << n << (iKind ? " text" : " random"));
            const Bytes aIn = iKind ? TextBytes(n, (uint32)n) : RandomBytes(n, (uint32)n);
            // compressBound is zlib's worst case for n bytes, so a refusal here can't be blamed on
            // lack of room.
            const uint32 iBound = (uint32)compressBound((uLong)n);
            Destination oPacked(iBound);
            uint32 iPacked = iBound;
            ASSERT_TRUE(Compressor::CompressZLIB(aIn.data(), (uint32)n, oPacked.p.get(), iPacked));

            // Byte for byte what zlib writes at level 9: stored blocks stay readable by peers.
            Bytes aReference(iBound);
            uLongf iReference = iBound;
            ASSERT_EQ(Z_OK, compress2(aReference.data(), &iReference, aIn.data(), (uLong)n, 9));
            // Equal lengths are required first, since the comparison below reads iReference bytes
            // from both buffers.
            ASSERT_EQ(iReference, iPacked);
            EXPECT_TRUE(
                std::equal(aReference.begin(), aReference.begin() + (ptrdiff_t)iReference, oPacked.p.get()));

            Destination oOut((uint32)n);
            uint32 iLength = (uint32)n;
            ASSERT_TRUE(Compressor::DecompressZLIB(oPacked.p.get(), iPacked, oOut.p.get(), iLength));
            ASSERT_EQ(n, iLength);
            EXPECT_TRUE(std::equal(aIn.begin(), aIn.end(), oOut.p.get()));
        }
    }
}

TEST(Compressor, ZlibRefusesDamagedStreamsAndSmallDestinations)
{
    const Bytes aIn = TextBytes(5000, 7);
    Bytes aPacked(compressBound(5000));
    uint32 iPacked = (uint32)aPacked.size();
    ASSERT_TRUE(Compressor::CompressZLIB(aIn.data(), 5000, aPacked.data(), iPacked));
    aPacked.resize(iPacked);

    // One byte less than the 5000 the stream unpacks to, so the decoder has to notice the very
    // last byte.
    Destination oSmall(4999);
    uint32 iLength = 4999;
    EXPECT_FALSE(Compressor::DecompressZLIB(aPacked.data(), iPacked, oSmall.p.get(), iLength));

    // The longest cuts lose only part of the four-byte check value at the end: all the data is
    // there, yet the stream must still be refused.
    for (uint32 iCut = 0; iCut < iPacked; iCut++)
    {
        Destination oOut(5000);
        iLength = 5000;
        ASSERT_FALSE(Compressor::DecompressZLIB(aPacked.data(), iCut, oOut.p.get(), iLength)) << iCut;
    }
    Bytes aBad = aPacked;
    // The low four bits of the first byte name the method, 8 for deflate. Flipping all bits turns
    // 8 into 7, which zlib doesn't accept.
    aBad[0] ^= 0xFF; // header
    Destination oOut(5000);
    iLength = 5000;
    EXPECT_FALSE(Compressor::DecompressZLIB(aBad.data(), iPacked, oOut.p.get(), iLength));
    aBad = aPacked;
    // Here all 5000 bytes decode correctly and only the final comparison of check values can fail.
    aBad[iPacked - 1] ^= 0x01; // Adler-32 check value
    iLength = 5000;
    EXPECT_FALSE(Compressor::DecompressZLIB(aBad.data(), iPacked, oOut.p.get(), iLength));
    iLength = 5000;
    EXPECT_FALSE(Compressor::DecompressZLIB(nullptr, iPacked, oOut.p.get(), iLength));

    // A zlib stream needs two header bytes and four check bytes before any data, so four bytes can
    // never be enough.
    uint32 iTiny = 4;
    uint8 aTiny[4];
    EXPECT_FALSE(Compressor::CompressZLIB(aIn.data(), 5000, aTiny, iTiny)) << "no room for the stream";
}

//------------------------------------------------------------------------------
// NRV2B
//------------------------------------------------------------------------------
TEST(Compressor, Nrv2bDecodesCommittedFixtures)
{
    for (const char* pName : {"text", "far"})
    {
        SCOPED_TRACE(pName);
        const Bytes aPacked = ReadFixture(std::string(pName) + ".nrv2b");
        const Bytes aRaw = ReadFixture(std::string(pName) + ".raw");
        // Stops on a missing fixture, which reads as empty, before it can be mistaken for a
        // decoder fault.
        ASSERT_FALSE(aPacked.empty());
        ASSERT_FALSE(aRaw.empty());
        ExpectUclDecodes(aPacked, aRaw);
        ExpectUclRefusesDamage(aPacked, aRaw);
    }
}

TEST(Compressor, Nrv2bRefusesHandMadeFaults)
{
    const struct
    {
        const char* pWhat;
        Bytes aStream;
    } aCases[] = {
        // Bits 0 (match), 1 1 (offset high part 3), 0 1 (length 1), then
        // the offset's low byte 0: offset 1 with nothing written yet.
        {"match before the start", {0x68, 0x00}},
        {"nothing at all", {}},
        {"bits announce a literal that is missing", {0x80}},
        {"all literals, no end marker", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
        // A gamma-coded offset longer than any valid one.
        {"offset past the largest", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    // 0x80 starts with a 1 bit, which announces a literal, but no byte follows. The eight 1 bits
    // of 0xFF use up the eight letters, and then there is no byte left to supply the next bit. In
    // the all-zero stream the bit that would end the offset code never comes, so the offset keeps
    // doubling.
    for (const auto& c : aCases)
    {
        Destination oOut(64);
        uint32 iLength = 64;
        EXPECT_FALSE(Ucl(c.aStream, oOut, iLength)) << c.pWhat;
        EXPECT_LE(iLength, 64u) << c.pWhat;
    }
    Destination oOut(8);
    uint32 iLength = 8;
    // A null source with a nonzero size must be refused and the length set to 0, not left at 8.
    EXPECT_FALSE(Compressor::DecompressUCL(nullptr, 4, oOut.p.get(), iLength));
    EXPECT_EQ(0u, iLength);
}

TEST(Compressor, UclCompressionIsRefusedWithAWarning)
{
    // Static because the lambda below captures nothing and can only reach variables of static
    // duration. It outlives the test, so it is cleared first in case the test is repeated.
    static std::string sWarning;
    sWarning.clear();
    Log::SetWarningCallback([](int32, const char* pText) { sWarning = pText; });
    uint8 aOut[64];
    uint32 iLength = sizeof(aOut);
    EXPECT_FALSE(Compressor::CompressUCL("abc", 3, aOut, iLength));
    // Removed before the checks, so that warnings from later tests don't end up in this string.
    Log::SetWarningCallback(nullptr);
    EXPECT_EQ("UCL compression not supported anymore, use ZLIB instead...", sWarning);
}

#ifdef QEL_HAVE_UCL
namespace
{
Bytes UclPack(const Bytes& aIn, int iLevel)
{
    // Data without matches grows: each literal costs one flag bit besides its byte, so eight take
    // nine bytes. For 65536 random bytes this reserves 65536 + 8192 + 256 = 73984.
    Bytes aOut(aIn.size() + aIn.size() / 8 + 256);
    ucl_uint iLength = (ucl_uint)aOut.size();
    const int iResult = ucl_nrv2b_99_compress(aIn.data(), (ucl_uint)aIn.size(), aOut.data(), &iLength,
                                              nullptr, iLevel, nullptr, nullptr);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(UCL_E_OK, iResult);
    aOut.resize(iLength);
    return aOut;
}

class Nrv2bReference : public testing::Test
{
protected:
    // Runs once before the first test of this fixture; UCL wants ucl_init before its other calls.
    static void SetUpTestSuite() { ASSERT_EQ(UCL_E_OK, ucl_init()); }
};
} // namespace

TEST_F(Nrv2bReference, CommittedFixturesAreTheReferenceOutput)
{
    for (const char* pName : {"text", "far"})
    {
        const Bytes aRaw = ReadFixture(std::string(pName) + ".raw");
        // The committed streams were made at level 10, so a regenerated fixture must use that
        // level too.
        EXPECT_EQ(ReadFixture(std::string(pName) + ".nrv2b"), UclPack(aRaw, 10)) << pName;
    }
}

TEST_F(Nrv2bReference, DecodesReferenceStreamsByteForByte)
{
    Bytes aMixed = TextBytes(20000, 3);
    const Bytes aNoise = RandomBytes(5000, 4);
    aMixed.insert(aMixed.end(), aNoise.begin(), aNoise.end());
    aMixed.insert(aMixed.end(), 70000, 0);
    // The second copy of the noise starts 75000 bytes after the first, 5000 of noise plus 70000
    // zeros, so matching it needs an offset too large for 16 bits.
    aMixed.insert(aMixed.end(), aNoise.begin(), aNoise.end()); // a match 70 KB back
    const struct
    {
        const char* pWhat;
        Bytes aData;
    } aCases[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"random 1 KB", RandomBytes(1024, 1)},
        {"random 64 KB", RandomBytes(65536, 2)},
        {"text 10 KB", TextBytes(10000, 5)},
        {"text 300 KB", TextBytes(300000, 6)},
        {"zeros 200 KB", Bytes(200000, 0)},
        {"mixed", aMixed},
    };
    for (const auto& c : aCases)
    {
        for (int iLevel : {1, 6, 10})
        {
            SCOPED_TRACE(testing::Message() << c.pWhat << " level " << iLevel);
            const Bytes aPacked = UclPack(c.aData, iLevel);
            ExpectUclDecodes(aPacked, c.aData);
        }
    }
    // Damage is checked on the smaller streams: each cut is one decode.
    ExpectUclRefusesDamage(UclPack(TextBytes(3000, 8), 10), TextBytes(3000, 8));
    // The packed form of empty data is just the end marker, and cutting or extending even that
    // must fail.
    ExpectUclRefusesDamage(UclPack(Bytes(), 10), Bytes());
}

TEST_F(Nrv2bReference, AgreesWithTheReferenceDecoderOnDamagedStreams)
{
    // Flipped, dropped and inserted bytes: where the reference decoder
    // succeeds, ours gives the same bytes; where it fails, ours fails too.
    const Bytes aData = TextBytes(4000, 9);
    const Bytes aPacked = UclPack(aData, 10);
    // All rounds share this one generator, so an extra draw anywhere changes the damage in every
    // later round.
    std::mt19937 oRandom(11);
    uint32 iAgreedSuccesses = 0;
    for (int iRound = 0; iRound < 3000; iRound++)
    {
        Bytes aDamaged = aPacked;
        const size_t iAt = oRandom() % aDamaged.size();
        switch (iRound % 3)
        {
        case 0:
            aDamaged[iAt] ^= (uint8)(1u << (oRandom() % 8));
            break;
        case 1:
            aDamaged.erase(aDamaged.begin() + (ptrdiff_t)iAt);
            break;
        default:
            aDamaged.insert(aDamaged.begin() + (ptrdiff_t)iAt, (uint8)oRandom());
            break;
        }
        // Between 0 and 63 bytes to spare: a damaged stream that decodes slightly longer fits in
        // some rounds and overflows in others.
        const uint32 iCapacity = (uint32)aData.size() + (uint32)(oRandom() % 64);

        // The reference decoder may look a little past both ends: give it room.
        Bytes aSource = aDamaged;
        aSource.resize(aDamaged.size() + 64, 0);
        Bytes aReference(iCapacity + 64);
        ucl_uint iReference = iCapacity;
        // The padding is not part of the declared source size, and a result longer than iCapacity
        // counts as a failure, so both decoders are judged by the same limits.
        const bool bReference =
            ucl_nrv2b_decompress_safe_8(aSource.data(), (ucl_uint)aDamaged.size(), aReference.data(),
                                        &iReference, nullptr) == UCL_E_OK &&
            iReference <= iCapacity;

        Destination oOut(iCapacity);
        uint32 iLength = 0;
        const bool bOurs = Ucl(aDamaged, oOut, iLength);
        ASSERT_EQ(bReference, bOurs) << "round " << iRound;
        ASSERT_LE(iLength, iCapacity);
        if (bOurs)
        {
            iAgreedSuccesses++;
            ASSERT_EQ(iReference, iLength);
            ASSERT_TRUE(std::equal(oOut.p.get(), oOut.p.get() + iLength, aReference.begin()))
                << "round " << iRound;
        }
    }
    // Some flips only change literal bytes: both decoders accept those.
    EXPECT_GT(iAgreedSuccesses, 0u);
}
#endif
