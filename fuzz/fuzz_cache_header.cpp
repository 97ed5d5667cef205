// Reads arbitrary bytes as a cache file: the "QXC2" and "QEC2" header readers
// on the file, the validity rule of cleaning, and the reply-header check with
// the same bytes as the server's header text.
//
// The file is written to a scratch path once per input, so the readers see it
// as they see a stored download. Checks: an accepted "QXC2" header lies inside
// the file and its strings inside the header; what the writer makes of the
// validators read back is read back the same when it fits the reader's limit;
// an accepted Content-Length equals the data's size.
#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace Torvane::ClientCore;
using QelFuzz::Check;
using Torvane::EngineCore::Buffer;
using Torvane::EngineCore::FileUtils;
using Torvane::EngineCore::String;

namespace
{
const String& ScratchPath()
{
    static const String s(("/tmp/qel-fuzz-cache-" + std::to_string(getpid())).c_str());
    return s;
}

struct RemoveScratch
{
    ~RemoveScratch() { unlink(ScratchPath().GetBuffer()); }
} oRemoveScratch;

std::string Bytes(const String& s)
{
    return std::string(s.GetBuffer(), s.GetCharCount());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    const uint32_t n = (uint32_t)iSize;
    const uint32_t iRead = n < CacheEntry::kHeaderReadSize ? n : CacheEntry::kHeaderReadSize;

    // The structure on the bytes alone.
    CacheEntry::HTTPHeader oHeader;
    const bool bStructure = CacheEntry::ParseHTTPHeader(pData, iRead, oHeader);
    if (bStructure)
    {
        Check(oHeader.iSize >= CacheEntry::kMinimumHeaderSize &&
              oHeader.iSize <= CacheEntry::kMaximumHeaderSize);
        Check(oHeader.iSize <= iRead && pData[oHeader.iSize - 1] == 0x0A);
        for (int i = 0; i < 4; i++) Check(oHeader.aOffsets[i] + oHeader.aLengths[i] <= oHeader.iSize - 1);
    }

    // The readers on the file.
    FILE* pFile = fopen(ScratchPath().GetBuffer(), "wb");
    if (!pFile) return 0;
    const bool bWritten = n == 0 || fwrite(pData, 1, n, pFile) == n;
    fclose(pFile);
    if (!bWritten) return 0;

    CacheFileEntry oEntry;
    const bool bAccepted = oEntry.LoadCacheHTTPHeader(ScratchPath());
    Check(!bAccepted || bStructure);
    if (bAccepted)
    {
        Check(oEntry.GetHeaderSize() == oHeader.iSize && oEntry.GetDay() == (uint32_t)oHeader.iDay);
        const String& sLength = oEntry.GetContentLength();
        if (!sLength.IsEmpty())
            Check(CacheEntry::ParseContentLength(sLength.GetBuffer(), sLength.GetCharCount()) ==
                  n - oHeader.iSize);

        // The writer's header of what was read, read again.
        CacheFileEntry oWriter;
        oWriter.SetFriendlyName(String("fuzz"));
        oWriter.SetValidators(oEntry.GetLastModified(), oEntry.GetETag(), oEntry.GetContentLength());
        Buffer oRebuilt;
        oWriter.BuildHTTPHeader((uint32_t)oHeader.iDay, oRebuilt);
        CacheEntry::HTTPHeader oAgain;
        if (oRebuilt.GetSize() <= CacheEntry::kMaximumHeaderSize)
        {
            Check(CacheEntry::ParseHTTPHeader(oRebuilt.GetData(), oRebuilt.GetSize(), oAgain));
            Check(oAgain.iSize == oRebuilt.GetSize());
            const char* pBase = reinterpret_cast<const char*>(oRebuilt.GetData());
            Check(std::string(pBase + oAgain.aOffsets[1], oAgain.aLengths[1]) ==
                  Bytes(oEntry.GetLastModified()));
            Check(std::string(pBase + oAgain.aOffsets[2], oAgain.aLengths[2]) == Bytes(oEntry.GetETag()));
        }
    }
    CacheFileEntry oEngine;
    Check(oEngine.LoadCacheEngineHeader(ScratchPath()) == (n >= 4 && memcmp(pData, "QEC2", 4) == 0));

    // Cleaning keeps what the readers could use.
    static CacheManager oManager;
    const bool bValid = oManager.IsCacheFileValid(ScratchPath());
    Check(bValid == oManager.IsCacheFileValid(pData, iRead));
    if (bValid && !(n >= 4 && memcmp(pData, "QEC2", 4) == 0)) Check(bStructure);

    // The same bytes as a server's reply header against what was stored.
    std::string sReply(reinterpret_cast<const char*>(pData), n);
    oEntry.SetLocalPath(ScratchPath());
    const bool bKept = oEntry.CheckCacheHeader(sReply.c_str());
    Check(!bKept || !oEntry.GetLastModified().IsEmpty() || !oEntry.GetETag().IsEmpty() ||
          !oEntry.GetContentLength().IsEmpty());
    return 0;
}
