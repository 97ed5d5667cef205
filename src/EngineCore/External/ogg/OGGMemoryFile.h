//------------------------------------------------------------------------------
// An Ogg Vorbis file held in memory, read through vorbisfile with callbacks
// over the block: a short-lived local object. The memory belongs to the
// caller and must outlive Close.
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

    // Reads up to iLength bytes of signed 16-bit little-endian PCM: the bytes
    // read when the stream ends first, -1 on a decode error.
    int32 Read(void* pDestination, uint32 iLength);

    uint32 GetChannelCount() const;
    uint32 GetFrequency() const;
    int32 GetNominalBitRate() const;
    int32 GetMinimalBitRate() const;
    int32 GetMaximalBitRate() const;
    bool IsSeakable();
    float GetLengthInSeconds();
    float GetReadCursorInSeconds();
    // -1 when not open or not seekable.
    int32 GetLengthInBytes();
    int32 GetReadCursorInBytes();
    bool SetReadCursorInBytes(uint32 iBytes);
    bool Rewind();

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
};

} // namespace EngineCore
} // namespace Torvane
