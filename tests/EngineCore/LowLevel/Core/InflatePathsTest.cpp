// Streams of known size are inflated by libdeflate, the others by zlib: both
// paths must give the same bytes and the same verdict.
//
// The test program is linked with libdeflate's zlib decoder wrapped (see
// tests/CMakeLists.txt): every stream that any test inflates through
// libdeflate, from every pack the tests build and read, is inflated by zlib as
// well and compared. A difference fails the test that caused it.
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/PakTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <libdeflate.h>
#include <string>
#include <vector>
#include <zlib.h>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{
std::atomic<uint32_t> iCrossChecked{0};

// zlib's verdict and bytes for what libdeflate was asked: exactly iRoom bytes
// when the caller takes no produced count, else at most iRoom.
bool InflateWithZlib(const void* pIn, size_t iIn, size_t iRoom, bool bExact, std::vector<uint8_t>& aOut)
{
    aOut.assign(iRoom + 1, 0);
    uLongf n = (uLongf)aOut.size();
    const int iResult = uncompress(aOut.data(), &n, static_cast<const Bytef*>(pIn), (uLong)iIn);
    aOut.resize(n);
    return iResult == Z_OK && (bExact ? n == iRoom : n <= iRoom);
}
} // namespace

extern "C" libdeflate_result __real_libdeflate_zlib_decompress(libdeflate_decompressor* pInflater, const void* pIn,
                                                               size_t iIn, void* pOut, size_t iRoom,
                                                               size_t* pProduced);

extern "C" libdeflate_result __wrap_libdeflate_zlib_decompress(libdeflate_decompressor* pInflater, const void* pIn,
                                                               size_t iIn, void* pOut, size_t iRoom,
                                                               size_t* pProduced)
{
    const libdeflate_result eResult =
        __real_libdeflate_zlib_decompress(pInflater, pIn, iIn, pOut, iRoom, pProduced);
    std::vector<uint8_t> aZlib;
    const bool bZlib = InflateWithZlib(pIn, iIn, iRoom, pProduced == nullptr, aZlib);
    const bool bOurs = eResult == LIBDEFLATE_SUCCESS;
    iCrossChecked++;
    if (bZlib != bOurs)
    {
        ADD_FAILURE() << "libdeflate says " << (int)eResult << ", zlib " << (bZlib ? "ok" : "fails") << " on a "
                      << iIn << "-byte stream into " << iRoom << " bytes";
        return eResult;
    }
    const size_t n = bOurs ? (pProduced ? *pProduced : iRoom) : 0;
    if (bOurs && (n != aZlib.size() || (n && memcmp(pOut, aZlib.data(), n) != 0)))
        ADD_FAILURE() << "libdeflate and zlib inflate a " << iIn << "-byte stream to different bytes";
    return eResult;
}

namespace
{
std::string CorpusFolder()
{
    return std::string(QEL_TEST_DATA_DIR) + "/../../fuzz/corpus";
}

std::vector<std::string> ListFiles(const std::string& sFolder)
{
    std::vector<std::string> a;
    if (DIR* pDir = opendir(sFolder.c_str()))
    {
        while (const dirent* p = readdir(pDir))
            if (p->d_name[0] != '.') a.push_back(sFolder + "/" + p->d_name);
        closedir(pDir);
    }
    return a;
}

// The size a stream inflates to by zlib's streaming inflater, or -1 when it
// is no complete zlib stream.
int64_t StreamedSize(const uint8_t* p, size_t n)
{
    z_stream o = {};
    if (inflateInit(&o) != Z_OK) return -1;
    o.next_in = const_cast<Bytef*>(p);
    o.avail_in = (uInt)n;
    uint8_t aSink[16384];
    int iResult;
    do
    {
        o.next_out = aSink;
        o.avail_out = sizeof(aSink);
        iResult = inflate(&o, Z_NO_FLUSH);
    } while (iResult == Z_OK && o.total_out < (64u << 20));
    const int64_t iSize = iResult == Z_STREAM_END ? (int64_t)o.total_out : -1;
    inflateEnd(&o);
    return iSize;
}

// Both paths on one stream with the right size and with one byte too few
// and too many.
void ExpectSamePaths(const uint8_t* p, size_t n, uint32_t iSize, const std::string& sWhere)
{
    SCOPED_TRACE(sWhere);
    for (int64_t iTry : {(int64_t)iSize, (int64_t)iSize - 1, (int64_t)iSize + 1})
    {
        if (iTry < 0) continue;
        std::vector<uint8_t> aZlib((size_t)iTry + 1), aOurs((size_t)iTry + 1);
        uint32 iProduced = (uint32)iTry + 1;
        const bool bZlib = Compressor::DecompressZLIB(p, (uint32)n, aZlib.data(), iProduced) &&
                           iProduced == (uint32)iTry;
        const bool bOurs = Compressor::DecompressZLIBToSize(p, (uint32)n, aOurs.data(), (uint32)iTry);
        ASSERT_EQ(bZlib, bOurs) << "size " << iTry;
        if (bOurs)
        {
            EXPECT_EQ(0, memcmp(aZlib.data(), aOurs.data(), (size_t)iTry));
        }
    }
}
} // namespace

TEST(InflatePaths, KnownSizeStreamsInflateAsWithZlib)
{
    const Bytes aContents[] = {Bytes(), TextBytes(1, 1), TextBytes(70000, 2), RandomBytes(70000, 3),
                               Bytes(300000, 'a'), TextBytes(1 << 20, 4)};
    for (const Bytes& s : aContents)
    {
        const Bytes sPacked = Zlib(s);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(sPacked.data());
        ExpectSamePaths(p, sPacked.size(), (uint32_t)s.size(), "whole, " + std::to_string(s.size()));
        std::vector<uint8_t> aOut(s.size() + 1);
        ASSERT_TRUE(Compressor::DecompressZLIBToSize(p, (uint32)sPacked.size(), aOut.data(), (uint32)s.size()));
        EXPECT_EQ(0, memcmp(aOut.data(), s.data(), s.size()));

        // Cut short, damaged in the header, the data or the check value, and
        // followed by bytes that are no part of it.
        for (size_t iCut : {sPacked.size() / 2, sPacked.size() - 1})
            ExpectSamePaths(p, iCut, (uint32_t)s.size(), "cut at " + std::to_string(iCut));
        for (size_t iAt : {(size_t)0, (size_t)1, sPacked.size() / 2, sPacked.size() - 1})
        {
            Bytes sBad = sPacked;
            sBad[iAt] ^= 0x10;
            ExpectSamePaths(reinterpret_cast<const uint8_t*>(sBad.data()), sBad.size(), (uint32_t)s.size(),
                            "byte " + std::to_string(iAt) + " flipped");
        }
        const Bytes sTrailing = sPacked + "tail";
        ExpectSamePaths(reinterpret_cast<const uint8_t*>(sTrailing.data()), sTrailing.size(), (uint32_t)s.size(),
                        "trailing bytes");
    }
    EXPECT_FALSE(Compressor::DecompressZLIBToSize(nullptr, 10, nullptr, 0));
}

// Every zlib stream that lies anywhere in the fuzz corpus, at every offset
// where one starts.
TEST(InflatePaths, FuzzCorpusStreamsInflateAsWithZlib)
{
    uint32_t iStreams = 0;
    for (const std::string& sSeeds : ListFiles(CorpusFolder()))
    {
        for (const std::string& sFile : ListFiles(sSeeds))
        {
            const Bytes s = ReadFileBytes(sFile);
            const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
            for (size_t i = 0; i + 2 <= s.size(); i++)
            {
                // A zlib header: deflate, a window of at most 32 KB, a check
                // that makes the 16-bit value a multiple of 31.
                if ((p[i] & 0x0F) != 8 || (p[i] >> 4) > 7 || ((p[i] << 8) | p[i + 1]) % 31) continue;
                const int64_t iSize = StreamedSize(p + i, s.size() - i);
                if (iSize < 0) continue;
                iStreams++;
                ExpectSamePaths(p + i, s.size() - i, (uint32_t)iSize, sFile + " at " + std::to_string(i));
            }
        }
    }
    EXPECT_GE(iStreams, 3u) << "the zlib seeds at least";
}

// The pack corpus mounted as the fuzz target mounts plain inputs: the
// entries that inflate go through the cross-check above.
TEST(InflatePaths, FuzzCorpusPacksReadThroughTheCrossCheck)
{
    for (const std::string& sFile : ListFiles(CorpusFolder() + "/seed-pak"))
    {
        const Bytes s = ReadFileBytes(sFile);
        if (s.empty() || (s[0] & 16)) continue;
        static const uint32_t aBaseOffsets[4] = {0, 1, 7, 37};
        const std::string sPack = testing::TempDir() + "inflate-paths.zpk";
        WriteFileBytes(sPack, s.substr(1));
        LogCapture oLog;
        PakFile oPak;
        oPak.LoadPakFile(String(sPack.c_str()), s[0] & 1, nullptr, String("gam"), aBaseOffsets[(s[0] >> 2) & 3],
                         nullptr);
        oPak.SetUsePakSystem(true);
        for (uint32 i = 0; i < oPak.GetEntryCount(); i++)
        {
            Buffer oOut;
            uint32 iSize = 0;
            oPak.OpenFile(oPak.GetEntryAt(i).sPath, &oOut, iSize, 0, 0);
        }
        std::remove(sPack.c_str());
    }
}

TEST(InflatePaths, PackReadsAreCrossChecked)
{
    FixturePack oPack;
    oPack.aEntries.push_back(ZlibEntry("a/text", TextBytes(50000, 9)));
    oPack.aEntries.push_back(ZlibEntry("a/random", RandomBytes(9000, 10)));
    const std::string sPack = testing::TempDir() + "inflate-checked.zpk";
    WriteFileBytes(sPack, WritePack(oPack));
    PakFile oPak;
    ASSERT_TRUE(oPak.LoadPakFile(String(sPack.c_str()), false, nullptr, String("gam"), 0, nullptr));
    oPak.SetUsePakSystem(true);
    const uint32_t iBefore = iCrossChecked;
    for (const FixtureEntry& e : oPack.aEntries)
    {
        Buffer oOut;
        uint32 iSize = 0;
        ASSERT_TRUE(oPak.OpenFile(String(e.sPath.c_str()), &oOut, iSize, 0, 0));
    }
    EXPECT_EQ(iBefore + 2, iCrossChecked) << "each inflated entry was compared with zlib's";
    std::remove(sPack.c_str());
}
