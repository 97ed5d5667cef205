//------------------------------------------------------------------------------
// Ogg Vorbis from memory through vorbisfile.
//------------------------------------------------------------------------------
#include "EngineCore/External/ogg/OGGMemoryFile.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Bytes of one sample frame of the link being read; 0 when unknown.
uint32 FrameBytes(OggVorbis_File& o)
{
    const vorbis_info* p = ov_info(&o, -1);
    return p && p->channels > 0 && p->channels <= 255 ? 2u * (uint32)p->channels : 0;
}

// A seek error that leaves the decoder unusable (a link whose decoder could
// not start, unreadable data), as opposed to a position out of range.
bool IsDecoderFailure(int iResult)
{
    return iResult < 0 && iResult != OV_EINVAL && iResult != OV_ENOSEEK;
}
} // namespace

OGGMemoryFile::OGGMemoryFile() : pInfo(nullptr), pComment(nullptr), bOpen(false), bFailed(false)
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
    bFailed = false;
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
    // vorbisfile leaves a chain positioned so that its first read starts at
    // the second link; a seek to the first sample puts it at the start.
    if (GetLinkCount() > 1 && IsDecoderFailure(ov_pcm_seek(&oVorbisFile, 0))) bFailed = true;
    return true;
}

int OGGMemoryFile::Close()
{
    if (!bOpen) return 0;
    const int iResult = ov_clear(&oVorbisFile);
    bOpen = false;
    bFailed = false;
    pInfo = nullptr;
    pComment = nullptr;
    memset(&oSource, 0, sizeof(oSource));
    memset(&oCallbacks, 0, sizeof(oCallbacks));
    return iResult;
}


int32 OGGMemoryFile::Read(void* pDestination, uint32 iLength)
{
    if (!bOpen || bFailed || !pDestination) return -1;
    if (iLength > 0x7FFFFFFFu) iLength = 0x7FFFFFFFu;
    uint32 iRead = 0;
    char* pOut = static_cast<char*>(pDestination);
    while (iRead < iLength)
    {
        // vorbisfile answers OV_EINVAL, reading nothing, when the room is
        // less than one frame: only whole frames are asked for.
        const uint32 iLeft = iLength - iRead;
        const uint32 iFrame = FrameBytes(oVorbisFile);
        if (iFrame == 0 || iLeft < iFrame) break;
        int iSection = 0;
        const long n = ov_read(&oVorbisFile, pOut + iRead, (int)(iLeft - iLeft % iFrame), 0, 2, 1, &iSection);
        if (n == 0) break;
        // The read crossed into a link of wider frames than the room left:
        // its samples wait for the next call.
        if (n == OV_EINVAL && iLeft < FrameBytes(oVorbisFile)) break;
        // OV_HOLE is a gap in the data, which a file in memory never has: it
        // counts as an error like the others.
        if (n < 0)
        {
            bFailed = true;
            return -1;
        }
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
    const long iLinks = ov_streams(&oVorbisFile);
    int64 iBytes = 0;
    for (long i = 0; i < iLinks; i++)
    {
        const ogg_int64_t iFrames = ov_pcm_total(&oVorbisFile, (int)i);
        const vorbis_info* p = ov_info(&oVorbisFile, (int)i);
        if (iFrames < 0 || !p || p->channels <= 0) return -1;
        // A length beyond 31 bits cannot be held by any sample here (and a
        // damaged granule position may claim any 64-bit count).
        const int64 iFrameBytes = 2 * (int64)p->channels;
        if (iFrames > (0x7FFFFFFF - iBytes) / iFrameBytes) return -1;
        iBytes += (int64)iFrames * iFrameBytes;
    }
    return (int32)iBytes;
}

int64 OGGMemoryFile::GetLengthInFrames()
{
    if (!IsSeakable()) return -1;
    const ogg_int64_t iFrames = ov_pcm_total(&oVorbisFile, -1);
    return iFrames < 0 ? -1 : (int64)iFrames;
}

uint32 OGGMemoryFile::GetLinkCount()
{
    if (!bOpen) return 0;
    const long n = ov_streams(&oVorbisFile);
    return n > 0 ? (uint32)n : 0;
}

bool OGGMemoryFile::HasOneFormat()
{
    const uint32 n = GetLinkCount();
    const vorbis_info* pFirst = n ? ov_info(&oVorbisFile, 0) : nullptr;
    if (!pFirst) return false;
    for (uint32 i = 1; i < n; i++)
    {
        const vorbis_info* p = ov_info(&oVorbisFile, (int)i);
        if (!p || p->channels != pFirst->channels || p->rate != pFirst->rate) return false;
    }
    return true;
}

uint32 OGGMemoryFile::GetLargestPacketFrames()
{
    const uint32 n = GetLinkCount();
    uint32 iLargest = 0;
    for (uint32 i = 0; i < n; i++)
    {
        vorbis_info* p = ov_info(&oVorbisFile, (int)i);
        const int iBlock = p && p->codec_setup ? vorbis_info_blocksize(p, 1) : 0;
        if (iBlock > 0 && (uint32)iBlock / 2 > iLargest) iLargest = (uint32)iBlock / 2;
    }
    return iLargest;
}

int32 OGGMemoryFile::GetReadCursorInBytes()
{
    if (!IsSeakable()) return 0;
    const ogg_int64_t iFrames = ov_pcm_tell(&oVorbisFile);
    const int64 iFrameBytes = 2 * (int64)GetChannelCount();
    if (iFrames < 0 || iFrameBytes == 0) return 0;
    return iFrames > 0x7FFFFFFF / iFrameBytes ? 0x7FFFFFFF : (int32)(iFrames * iFrameBytes);
}

bool OGGMemoryFile::SetReadCursorInBytes(uint32 iBytes)
{
    const uint32 iChannels = GetChannelCount();
    if (bFailed || !IsSeakable() || iChannels == 0) return false;
    if (IsDecoderFailure(ov_pcm_seek(&oVorbisFile, (ogg_int64_t)(iBytes / iChannels / 2)))) bFailed = true;
    return true;
}

bool OGGMemoryFile::Rewind()
{
    if (bFailed || !IsSeakable()) return false;
    const int iResult = ov_pcm_seek(&oVorbisFile, 0);
    if (IsDecoderFailure(iResult)) bFailed = true;
    return iResult == 0;
}

bool OGGMemoryFile::SeekToLink(uint32 i)
{
    if (bFailed || !IsSeakable() || i >= GetLinkCount()) return false;
    ogg_int64_t iFrame = 0;
    for (uint32 j = 0; j < i; j++)
    {
        const ogg_int64_t n = ov_pcm_total(&oVorbisFile, (int)j);
        if (n < 0) return false;
        iFrame += n;
    }
    const int iResult = ov_pcm_seek(&oVorbisFile, iFrame);
    if (IsDecoderFailure(iResult)) bFailed = true;
    return iResult == 0;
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
