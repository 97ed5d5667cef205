/*
 * Checks MD5 digests and the salted "$1$" password form against fixed results. DigestOf runs the
 * low-level calls in their required order, Init, Update, Final, and turns the 16 bytes into hex
 * text. Known messages go through both that path and Md5::Compute, so the two must agree. Another
 * test cuts one message into slices and expects the digest that a single update gives.
 */
#include "EngineCore/LowLevel/Core/Md5.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Torvane::EngineCore;

namespace
{
// Bytes 1 .. 251 in a pattern: a long message that a String can hold.
std::string LongMessage(size_t n)
{
    std::string s(n, 0);
    // The remainder runs from 0 to 250, and the added 1 keeps zero bytes out. A zero would end the
    // text early where a String is built from c_str(). Example: i = 0 gives 8, and i = 8 gives 255
    // % 251 + 1 = 5.
    for (size_t i = 0; i < n; i++) s[i] = (char)((i * 31 + 7) % 251 + 1);
    return s;
}

std::string DigestOf(const std::string& s)
{
    Md5::MD5_CTX oContext;
    Md5::MD5Init(&oContext);
    Md5::MD5Update(&oContext, reinterpret_cast<const uint8*>(s.data()), (uint32)s.size());
    uint8 aDigest[16];
    Md5::MD5Final(aDigest, &oContext);
    // 32 hex digits and the terminating zero.
    char aText[33];
    Md5::MD5make_digest_ex(aText, aDigest, 16);
    return aText;
}
} // namespace

TEST(Md5, PublishedVectors)
{
    // RFC 1321 appendix A.5, then messages past one block and past 64 KB.
    const struct
    {
        std::string sMessage;
        const char* pDigest;
    } aCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
        {LongMessage(70000), "8a5010e3d1e37062a2798e66ed300c05"},
    };
    // Created before the first String and asked after the loop, when the Strings made in its body
    // are gone.
    QelTest::MemoryCheck oCheck;
    for (const auto& c : aCases)
    {
        // Cut to 40 characters so that a failure does not print a million letters.
        SCOPED_TRACE(c.sMessage.substr(0, 40));
        EXPECT_EQ(c.pDigest, DigestOf(c.sMessage));
        const String sDigest = Md5::Compute(String(c.sMessage.c_str()));
        EXPECT_STREQ(c.pDigest, sDigest.GetBuffer());
    }
    oCheck.Expect();
}

TEST(Md5, PiecewiseUpdatesMatchOneUpdate)
{
    const std::string s = LongMessage(1000);
    // MD5 works on blocks of 64 bytes, so sizes around 64 leave the context's partial block nearly
    // full, exactly full or spilling over between calls.
    for (uint32 iPiece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u})
    {
        Md5::MD5_CTX oContext;
        Md5::MD5Init(&oContext);
        for (size_t i = 0; i < s.size(); i += iPiece)
        {
            // The last slice may be shorter: with pieces of 64, 15 of them cover 960 bytes and 40
            // remain.
            const uint32 n = (uint32)std::min<size_t>(iPiece, s.size() - i);
            Md5::MD5Update(&oContext, reinterpret_cast<const uint8*>(s.data()) + i, n);
        }
        uint8 aDigest[16];
        Md5::MD5Final(aDigest, &oContext);
        char aText[33];
        Md5::MD5make_digest_ex(aText, aDigest, 16);
        EXPECT_EQ(DigestOf(s), aText) << "piece " << iPiece;
    }
}

TEST(Md5, CryptMatchesTheFreeBsdForm)
{
    // Results of the system's "$1$" crypt for the same password and salt.
    const struct
    {
        const char* pPassword;
        // May carry the "$1$" prefix or not. The result repeats the salt that was really used,
        // after cutting.
        const char* pSalt;
        const char* pResult;
    } aCases[] = {
        {"password", "$1$saltstri", "$1$saltstri$qQY4WxjABChYG1ccLpfkz/"},
        {"password", "", "$1$$I2o9Z7NcvQAKp7wyCTlia0"},
        {"", "12345678", "$1$12345678$xek.CpjQUVgdf/P2N9KQf/"},
        {"pw", "$1$ab$cd", "$1$ab$b2XAKzcGJvTR.javvk3280"},              // the salt ends at '$'
        {"pw", "ab$cd", "$1$ab$b2XAKzcGJvTR.javvk3280"},                 // the prefix is optional
        {"pw", "$1$abcdefghijkl", "$1$abcdefgh$IQtUouv7y7Q9dRWkQEPCc."}, // 8 characters at most
    };
    for (const auto& c : aCases) EXPECT_STREQ(c.pResult, Md5::MD5Crypt(c.pPassword, c.pSalt)) << c.pSalt;
}
