//------------------------------------------------------------------------------
// An Ogg Vorbis file held in memory, read through vorbisfile with callbacks
// over the block: a short-lived local object. The memory belongs to the
// caller and must outlive Close.
//
// A file may chain several streams (links), each with its own format; the
// stream information is the first link's. A decoder that met an error stays
// failed until it is opened again: libvorbis must not be called once a
// link's decoder could not start (its residue decoder then divides by zero).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <vorbis/vorbisfile.h>

namespace Torvane
{
namespace EngineCore
{

class OGGMemoryFile
{
public:
    // The read position of the callbacks in a block of memory.
    struct MemorySource
    {
        const uint8* pData;
        uint32 iSize;
        uint32 iCursor;
    };

    OGGMemoryFile();
    ~OGGMemoryFile();

    bool Open(const void* pData, uint32 iSize);
    // ov_clear's result; the stream information is gone afterwards.
    int Close();
    bool IsOpen() const { return bOpen; }

    // Reads up to iLength bytes of signed 16-bit little-endian PCM in whole
    // sample frames (2 bytes x channels of the link being read): fewer when
    // the stream ends or the room left holds no whole frame; -1 on a decode
    // error, and on every call after one.
    int32 Read(void* pDestination, uint32 iLength);
    bool HasFailed() const { return bFailed; }

    uint32 GetChannelCount() const;
    uint32 GetFrequency() const;
    int32 GetNominalBitRate() const;
    int32 GetMinimalBitRate() const;
    int32 GetMaximalBitRate() const;
    bool IsSeakable();
    float GetLengthInSeconds();
    float GetReadCursorInSeconds();
    // Of every link, each at its own channel count; -1 when not open, not
    // seekable or beyond 31 bits.
    int32 GetLengthInBytes();
    // Sample frames of every link; -1 when not open or not seekable.
    int64 GetLengthInFrames();
    // Links of the chain (1 for a plain file, 0 when not open), and whether
    // they all share the first link's channel count and rate.
    uint32 GetLinkCount();
    bool HasOneFormat();
    // The most sample frames one packet of any link can add: half the long
    // block size. 0 when not open.
    uint32 GetLargestPacketFrames();
    int32 GetReadCursorInBytes();
    // Both false, without touching the decoder, once it has failed.
    bool SetReadCursorInBytes(uint32 iBytes);
    bool Rewind();
    // To the first sample of link i; false for no such link, a seek that
    // failed, or a failed decoder.
    bool SeekToLink(uint32 i);

    // vorbisfile's callbacks over a MemorySource.
    static size_t VorbisRead(void* pDestination, size_t iSize, size_t iCount, void* pSource);
    static int VorbisSeek(void* pSource, ogg_int64_t iOffset, int iWhence);
    static int VorbisClose(void* pSource);
    static long VorbisTell(void* pSource);

private:
    OGGMemoryFile(const OGGMemoryFile&) = delete;
    OGGMemoryFile& operator=(const OGGMemoryFile&) = delete;

    OggVorbis_File oVorbisFile;
    MemorySource oSource;
    ov_callbacks oCallbacks;
    vorbis_info* pInfo;
    vorbis_comment* pComment;
    bool bOpen;
    bool bFailed;
};

} // namespace EngineCore
} // namespace Torvane
