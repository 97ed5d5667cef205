/*
 * Checks SHA-1 digests and HMAC-SHA-1 against known hex texts. The one-shot Compute calls run over
 * tables of messages, and the incremental context is driven by hand through SHA1Reset, SHA1Input
 * and SHA1Result, in that order. Lengths are picked around the points where the work changes: the
 * 64-byte block, the padding, the work area and 64 KB. Messages and keys reach String through
 * c_str(), so the tables hold no zero bytes.
 */
#include "EngineCore/LowLevel/Core/Sha1.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <string>

using namespace Torvane::EngineCore;

namespace
{
// Gives n repeatable bytes of 1 to 251: the + 1 keeps zero out, because a zero byte would end the
// text when it passes through c_str(). Byte 0 is 7 + 1 = 8; byte 8 is 255 % 251 + 1 = 5. As 31 and
// 251 share no factor, the sequence repeats only after 251 bytes, out of step with the 64-byte
// blocks.
std::string LongMessage(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)((i * 31 + 7) % 251 + 1);
    return s;
}

std::string Repeat(const std::string& s, size_t n)
{
    std::string r;
    for (size_t i = 0; i < n; i++) r += s;
    return r;
}
} // namespace

TEST(Sha1, PublishedVectors)
{
    // RFC 3174 section 7.3, then a message past 64 KB.
    const struct
    {
        std::string sMessage;
        const char* pDigest;
    } aCases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {Repeat("0123456701234567012345670123456701234567012345670123456701234567", 10),
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
        {LongMessage(70000), "32aa94038fe35ade4513a6514666a45683ac22b6"},
    };
    QelTest::MemoryCheck oCheck;
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.sMessage.substr(0, 40));
        // The same message goes through both overloads, as a String and as a count with raw bytes,
        // and both must give the same lower-case hex text.
        EXPECT_STREQ(c.pDigest, Sha1::Compute(String(c.sMessage.c_str())).GetBuffer());
        EXPECT_STREQ(c.pDigest, Sha1::Compute((uint32)c.sMessage.size(),
                                              reinterpret_cast<const uint8*>(c.sMessage.data()))
                                    .GetBuffer());
    }
    oCheck.Expect();
}

TEST(Sha1, HmacPublishedVectors)
{
    // RFC 2202 section 3 (full digests), then keys around the 64-byte block
    // and messages past the 8,128-byte work area and past 64 KB.
    std::string sKey4;
    for (int i = 1; i <= 25; i++) sKey4 += (char)i;
    std::string sKey64, sKey65;
    // Bytes 1 to 64 fill one block exactly; the extra byte below makes the shortest key that has
    // to be hashed first.
    for (int i = 1; i <= 64; i++) sKey64 += (char)i;
    sKey65 = sKey64 + (char)65;
    const struct
    {
        std::string sKey;
        std::string sMessage;
        const char* pDigest;
    } aCases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {sKey4, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {sKey64, "message", "b4beab2e97b73b11b1d15db90ad8f529aa3bcb34"}, // used as it is
        {sKey65, "message", "790f6dcd7d92905d5217cba34d03c0b1259cc179"}, // hashed first
        {"key", LongMessage(8129), "ec4025d5c4e1fce7d2364eb22c760bd4e9d155f8"},
        {"key", LongMessage(70000), "e08e8fc794eecd09236ab6e0a056124743bc2642"},
    };
    QelTest::MemoryCheck oCheck;
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.sMessage.substr(0, 40));
        EXPECT_STREQ(c.pDigest,
                     Sha1::Compute(String(c.sMessage.c_str()), String(c.sKey.c_str())).GetBuffer());
    }
    oCheck.Expect();
}

TEST(Sha1, ContextRefusesInputAfterItsResult)
{
    SHA1Context oContext;
    SHA1Reset(&oContext);
    const uint8 aAbc[] = {'a', 'b', 'c'};
    SHA1Input(&oContext, aAbc, 3);
    ASSERT_EQ(1, SHA1Result(&oContext));
    // The first of the digest's five words, the same a9993e36 that opens the "abc" text above.
    EXPECT_EQ(0xA9993E36u, oContext.Intermediate_Hash[0]);
    EXPECT_EQ(1, SHA1Result(&oContext)) << "a second result pads nothing more";
    EXPECT_EQ(0xA9993E36u, oContext.Intermediate_Hash[0]);

    // After a result, only input that brings bytes spoils the context: a count of 0 leaves it
    // usable, while one byte sets Corrupted and makes each later result 0.
    SHA1Input(&oContext, aAbc, 0);
    EXPECT_EQ(1, SHA1Result(&oContext)) << "no bytes change nothing";
    SHA1Input(&oContext, aAbc, 1);
    EXPECT_EQ(1, oContext.Corrupted);
    EXPECT_EQ(0, SHA1Result(&oContext));
}

TEST(Sha1, PaddingAroundTheLengthField)
{
    // 55 bytes fit one final block; 56 to 63 need a second one.
    const struct
    {
        // The padding adds one marker byte and an eight-byte length: 55 + 9 = 64 just fits, 56 + 9
        // = 65 spills over. At 64 the message fills its block and the padding takes a whole one of
        // its own.
        size_t iLength;
        const char* pDigest;
    } aCases[] = {
        {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    };
    for (const auto& c : aCases)
    {
        const std::string s(c.iLength, 'a');
        EXPECT_STREQ(c.pDigest, Sha1::Compute(String(s.c_str())).GetBuffer()) << c.iLength;
    }
}
