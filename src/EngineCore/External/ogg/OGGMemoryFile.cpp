//------------------------------------------------------------------------------
// Ogg Vorbis from memory through vorbisfile.
//------------------------------------------------------------------------------
#include "EngineCore/External/ogg/OGGMemoryFile.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

OGGMemoryFile::OGGMemoryFile() : pInfo(nullptr), pComment(nullptr), bOpen(false)
{
    memset(&oVorbisFile, 0, sizeof(oVorbisFile));
    memset(&oSource, 0, sizeof(oSource));
    memset(&oCallbacks, 0, sizeof(oCallbacks));
}

OGGMemoryFile::~OGGMemoryFile()
{
    if (bOpen) Close();
}

bool OGGMemoryFile::Open(const void* pData, uint32 iSize)
{
    if (bOpen) Close();
    oSource.pData = static_cast<const uint8*>(pData);
    oSource.iSize = pData ? iSize : 0;
    oSource.iCursor = 0;
    oCallbacks.read_func = VorbisRead;
    oCallbacks.seek_func = VorbisSeek;
    oCallbacks.close_func = VorbisClose;
    oCallbacks.tell_func = VorbisTell;
    if (ov_open_callbacks(&oSource, &oVorbisFile, nullptr, 0, oCallbacks) != 0)
    {
        // vorbisfile has released what it took; nothing is left open.
        memset(&oVorbisFile, 0, sizeof(oVorbisFile));
        return false;
    }
    bOpen = true;
    pInfo = ov_info(&oVorbisFile, -1);
    pComment = ov_comment(&oVorbisFile, -1);
    return true;
}

int OGGMemoryFile::Close()
{
    if (!bOpen) return 0;
    const int iResult = ov_clear(&oVorbisFile);
    bOpen = false;
    pInfo = nullptr;
    pComment = nullptr;
    memset(&oSource, 0, sizeof(oSource));
    memset(&oCallbacks, 0, sizeof(oCallbacks));
    return iResult;
}

int32 OGGMemoryFile::Read(void* pDestination, uint32 iLength)
{
    if (!bOpen) return -1;
    uint32 iRead = 0;
    char* pOut = static_cast<char*>(pDestination);
    while (iRead < iLength)
    {
        int iSection = 0;
        const long n = ov_read(&oVorbisFile, pOut + iRead, (int)(iLength - iRead), 0, 2, 1, &iSection);
        if (n == 0) break;
        // OV_HOLE is a gap in the data, which a file in memory never has: it
        // counts as an error like the others.
        if (n < 0) return -1;
        iRead += (uint32)n;
    }
    return (int32)iRead;
}

uint32 OGGMemoryFile::GetChannelCount() const
{
    return pInfo ? (uint32)pInfo->channels : 0;
}

uint32 OGGMemoryFile::GetFrequency() const
{
    return pInfo ? (uint32)pInfo->rate : 0;
}

int32 OGGMemoryFile::GetNominalBitRate() const
{
    return pInfo ? (int32)pInfo->bitrate_nominal : 0;
}

int32 OGGMemoryFile::GetMinimalBitRate() const
{
    return pInfo ? (int32)pInfo->bitrate_lower : 0;
}

int32 OGGMemoryFile::GetMaximalBitRate() const
{
    return pInfo ? (int32)pInfo->bitrate_upper : 0;
}

bool OGGMemoryFile::IsSeakable()
{
    return bOpen && ov_seekable(&oVorbisFile) != 0;
}

float OGGMemoryFile::GetLengthInSeconds()
{
    if (!IsSeakable()) return 0.0f;
    const double f = ov_time_total(&oVorbisFile, -1);
    return f > 0.0 ? (float)f : 0.0f;
}

float OGGMemoryFile::GetReadCursorInSeconds()
{
    if (!IsSeakable()) return 0.0f;
    const double f = ov_time_tell(&oVorbisFile);
    return f > 0.0 ? (float)f : 0.0f;
}

int32 OGGMemoryFile::GetLengthInBytes()
{
    if (!IsSeakable()) return -1;
    const ogg_int64_t iFrames = ov_pcm_total(&oVorbisFile, -1);
    if (iFrames < 0) return -1;
    const ogg_int64_t iBytes = iFrames * GetChannelCount() * 2;
    // A length beyond 32 bits cannot be held by any sample here.
    return iBytes > 0x7FFFFFFF ? -1 : (int32)iBytes;
}

int32 OGGMemoryFile::GetReadCursorInBytes()
{
    if (!IsSeakable()) return 0;
    const ogg_int64_t iFrames = ov_pcm_tell(&oVorbisFile);
    if (iFrames < 0) return 0;
    const ogg_int64_t iBytes = iFrames * GetChannelCount() * 2;
    return iBytes > 0x7FFFFFFF ? 0x7FFFFFFF : (int32)iBytes;
}

bool OGGMemoryFile::SetReadCursorInBytes(uint32 iBytes)
{
    const uint32 iChannels = GetChannelCount();
    if (!IsSeakable() || iChannels == 0) return false;
    ov_pcm_seek(&oVorbisFile, (ogg_int64_t)(iBytes / iChannels / 2));
    return true;
}

bool OGGMemoryFile::Rewind()
{
    return IsSeakable() && ov_pcm_seek(&oVorbisFile, 0) == 0;
}

//------------------------------------------------------------------------------
// Callbacks
//------------------------------------------------------------------------------
size_t OGGMemoryFile::VorbisRead(void* pDestination, size_t iSize, size_t iCount, void* pSource)
{
    MemorySource& o = *static_cast<MemorySource*>(pSource);
    if (o.iCursor >= o.iSize || iSize == 0) return 0;
    const size_t iLeft = o.iSize - o.iCursor;
    // Counted in bytes, as vorbisfile asks with an item size of 1.
    const size_t n = iCount > iLeft / iSize ? iLeft : iSize * iCount;
    memcpy(pDestination, o.pData + o.iCursor, n);
    o.iCursor += (uint32)n;
    return n;
}

int OGGMemoryFile::VorbisSeek(void* pSource, ogg_int64_t iOffset, int iWhence)
{
    MemorySource& o = *static_cast<MemorySource*>(pSource);
    ogg_int64_t iTarget = o.iCursor;
    switch (iWhence)
    {
    case SEEK_SET: iTarget = iOffset; break;
    case SEEK_CUR: iTarget = (ogg_int64_t)o.iCursor + iOffset; break;
    case SEEK_END: iTarget = (ogg_int64_t)o.iSize + iOffset; break;
    default: return -1;
    }
    if (iTarget < 0) iTarget = 0;
    if (iTarget > (ogg_int64_t)o.iSize) iTarget = o.iSize;
    o.iCursor = (uint32)iTarget;
    return 0;
}

int OGGMemoryFile::VorbisClose(void*)
{
    // The memory belongs to the caller.
    return 1;
}

long OGGMemoryFile::VorbisTell(void* pSource)
{
    return (long)static_cast<MemorySource*>(pSource)->iCursor;
}

} // namespace EngineCore
} // namespace Torvane
