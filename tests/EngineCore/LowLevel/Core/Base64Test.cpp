/*
 * Checks Base64 encoding against known texts, over all 256 byte values, and on a long input whose
 * result is compared by length and MD5 digest.
 */
#include "EngineCore/LowLevel/Core/Base64.h"
#include "EngineCore/LowLevel/Core/Md5.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
// Passes the size explicitly, so zero bytes inside the input are encoded too. The text is copied
// into the std::string before the temporary result is destroyed.
std::string Encode(const std::string& s)
{
    return Base64::Encode((uint32)s.size(), reinterpret_cast<const uint8*>(s.data())).GetBuffer();
}
} // namespace

TEST(Base64, PublishedVectors)
{
    // RFC 4648 section 10.
    const struct
    {
        const char* pIn;
        const char* pOut;
    } aCases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : aCases) EXPECT_EQ(c.pOut, Encode(c.pIn)) << c.pIn;
    // A null pointer gives empty text even with a length of 3.
    EXPECT_TRUE(Base64::Encode(3, nullptr).IsEmpty());
}

TEST(Base64, EveryByteValueAndLongInput)
{
    QelTest::MemoryCheck oCheck;
    {
        std::string sAll;
        for (int i = 0; i < 256; i++) sAll += (char)i;
        EXPECT_EQ(
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH"
            "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
            "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
            "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==",
            Encode(sAll));

        // Past the stack work area: checked by length and digest.
        std::string sLong(70000, 0);
        // Values run from 1 to 251, so the input holds no zero byte.
        for (size_t i = 0; i < sLong.size(); i++) sLong[i] = (char)((i * 31 + 7) % 251 + 1);
        const String sText =
            Base64::Encode((uint32)sLong.size(), reinterpret_cast<const uint8*>(sLong.data()));
        // 70,000 bytes make 23,333 full groups of three and one partial group: 23,334 * 4 = 93,336
        // characters.
        EXPECT_EQ(93336u, sText.GetCharCount());
        EXPECT_STREQ("898b1f318de3ed1f597f1ad1efdfb6a7", Md5::Compute(sText).GetBuffer());
    }
    oCheck.Expect();
}
