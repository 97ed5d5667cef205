//------------------------------------------------------------------------------
// SHA-1 digest (FIPS 180-1, in the structure of RFC 3174) and HMAC-SHA1
// (RFC 2104). Digest texts are lower-case hexadecimal.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

struct SHA1Context
{
    uint32 Intermediate_Hash[5];
    uint32 Length_Low; // message length in bits
    uint32 Length_High;
    uint8 Message_Block[64];
    int16 Message_Block_Index;
    uint8 Computed;
    uint8 Corrupted;
};

void SHA1Reset(SHA1Context* pContext);
void SHA1Input(SHA1Context* pContext, const uint8* pBytes, uint32 iLength);
void SHA1ProcessMessageBlock(SHA1Context* pContext);
void SHA1PadMessage(SHA1Context* pContext);
// 1 with the digest in Intermediate_Hash; 0 when the context is corrupted.
int32 SHA1Result(SHA1Context* pContext);

class Sha1
{
public:
    // 40 characters; empty when the context was corrupted.
    static String Compute(uint32 iLength, const uint8* pBytes);
    static String Compute(const String& sMessage);
    // HMAC-SHA1 of the message under the key.
    static String Compute(const String& sMessage, const String& sKey);
};

} // namespace EngineCore
} // namespace Torvane
