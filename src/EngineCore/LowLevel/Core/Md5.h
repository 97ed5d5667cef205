//------------------------------------------------------------------------------
// MD5 digest (RFC 1321) and the FreeBSD MD5 password hash ("$1$" crypt).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class Md5
{
public:
    struct MD5_CTX
    {
        uint32 state[4];
        uint32 count[2]; // bits, low word first
        uint8 buffer[64];
    };

    static void MD5Init(MD5_CTX* pContext);
    static void MD5Update(MD5_CTX* pContext, const uint8* pBytes, uint32 iLength);
    static void MD5Final(uint8 aDigest[16], MD5_CTX* pContext);
    // Two lower-case hexadecimal characters per byte and a terminator.
    static void MD5make_digest_ex(char* pText, const uint8* pDigest, uint32 iLength);

    // 32-character digest text of the string's bytes.
    static String Compute(const String& sText);

    // "$1$" + salt + "$" + 22 characters. The result lives in a static buffer
    // that the next call overwrites: one thread at a time.
    static const char* MD5Crypt(const char* pPassword, const char* pSalt);
};

} // namespace EngineCore
} // namespace Torvane
