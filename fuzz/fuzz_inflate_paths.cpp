// The two inflaters side by side: zlib's (streams of unknown size) and
// libdeflate's (streams whose size is known) must agree on every stream that
// zlib reads, in their verdict and in the bytes they give.
//
// Input: byte 0 = options (bit 0 composed), then for a plain input 3 bytes
// of expected size and the stream. A composed input is data that the harness
// compresses itself (byte 1 picks level and strategy, so that stored, fixed
// and dynamic blocks all occur), then patches at one place (bytes 2 to 4:
// position and new value; value 0 leaves it whole), so that the fuzzer
// reaches damaged streams of every block kind.
#include "FuzzSupport.h"

#include "EngineCore/LowLevel/Core/Compressor.h"

#include <cstdint>
#include <cstring>
#include <vector>
#include <zlib.h>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{
std::vector<uint8_t> Compose(const uint8_t* p, size_t n)
{
    if (n < 4) return {};
    const int iLevel = p[0] % 10;
    static const int aStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    const int iStrategy = aStrategies[(p[0] / 10) % 5];
    const uint32_t iPosition = (uint32_t)p[1] | ((uint32_t)p[2] << 8);
    const uint8_t iValue = p[3];
    p += 4;
    n -= 4;
    z_stream o = {};
    if (deflateInit2(&o, iLevel, Z_DEFLATED, 15, 8, iStrategy) != Z_OK) return {};
    std::vector<uint8_t> a(deflateBound(&o, (uLong)n) + 16);
    o.next_in = const_cast<Bytef*>(p);
    o.avail_in = (uInt)n;
    o.next_out = a.data();
    o.avail_out = (uInt)a.size();
    const int iResult = deflate(&o, Z_FINISH);
    a.resize(o.total_out);
    deflateEnd(&o);
    if (iResult != Z_STREAM_END) return {};
    if (iValue && !a.empty()) a[iPosition % a.size()] ^= iValue;
    return a;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 4 || iSize > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> aStream;
    uint32 iExpected;
    if (pData[0] & 1)
    {
        aStream = Compose(pData + 1, iSize - 1);
        // The size the data had, then one byte less or more.
        iExpected = (uint32)(iSize - 5);
        if (pData[0] & 2) iExpected += (pData[0] & 4) ? 1 : (iExpected ? (uint32)-1 : 0);
    }
    else
    {
        iExpected = (uint32)pData[1] | ((uint32)pData[2] << 8) | ((uint32)pData[3] << 16);
        aStream.assign(pData + 4, pData + iSize);
    }
    // No stream inflates to more than about 1,032 times its size: larger
    // expectations only cost the fuzzer time.
    if (aStream.empty() || iExpected > aStream.size() * 1032 + 1024) return 0;

    // Destinations of exactly the room each path is given, so that the
    // address sanitizer sees a write past it.
    std::vector<uint8_t> aZlib(iExpected + 1), aOurs(iExpected);
    uint32 iProduced = iExpected + 1;
    const bool bZlib = Compressor::DecompressZLIB(aStream.data(), (uint32)aStream.size(), aZlib.data(), iProduced) &&
                       iProduced == iExpected;
    const bool bOurs =
        Compressor::DecompressZLIBToSize(aStream.data(), (uint32)aStream.size(), aOurs.data(), iExpected);
    // What zlib reads, libdeflate reads to the same bytes. libdeflate also
    // reads the reserved length codes 286 and 287 and distance codes 30 and
    // 31 (as length 258 and distances past 32 KB) where zlib refuses the
    // stream; no writer emits them, and the result is still bounded and
    // checked by the Adler-32 value.
    if (bZlib) Check(bOurs);
    if (bZlib && bOurs) Check(iExpected == 0 || memcmp(aZlib.data(), aOurs.data(), iExpected) == 0);
    return 0;
}
