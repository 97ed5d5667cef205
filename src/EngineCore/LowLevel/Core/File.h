//------------------------------------------------------------------------------
// The engine's file stream: a whole file held in memory with a cursor.
//
// Loading fills the memory from the file manager's preloaded files, the
// mounted packs, the download cache or the disk, in this order; saving
// collects the bytes and Close replaces the file on disk in one safe step.
// Values are read and written at the cursor in binary mode (raw little-endian)
// or text mode (decimal numbers, separated tokens). Reads never leave the
// data: what lies past its end reads as zero.
//
// Index:
//   opening and closing      OpenForLoad, OpenForSave, Close
//   values                   operator>> and operator<<, GetSecureString
//   raw and compressed bytes ReadBuffer, WriteBuffer, Read/WriteCompressedBuffer
//   sections                 Begin/EndWriteSection, Begin/EndReadSection
//   streaming                GetStream, LockStream, stream flags
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class Quaternion;
class Vector2;
class Vector3;
class Wave;

class File
{
public:
    struct Section
    {
        uint32 iStart;
        uint32 iSize;
    };

    // The cache may replace the path by a local file path; the progress goes
    // in as 1.0 for a whole file or 0.0 for a stream and comes back as the
    // entry's progress. True when the cache holds the file.
    typedef bool (*OpenCacheFileCallback)(String& sPath, Buffer& oBuffer, float& fProgress,
                                          uint32& iStreamOffset, uint32& iTotalSize, void* pOwner);
    typedef void (*CloseCacheFileCallback)(const String& sPath, void* pOwner);

    enum StreamFlag : uint8
    {
        kStreamFlagStreaming = 0x01, // the file thread still fills the buffer
        kStreamFlagPack = 0x02,      // the source is a pack
        kStreamFlagLocalFile = 0x04, // the source is a local file read by the file thread
        kStreamFlagCache = 0x08,     // the file is served by the cache
    };

    // Largest string GetSecureString takes by default.
    static const uint32 kNoStringLimit = 0xFFFFFFFFu;

    File();
    ~File();

    //--------------------------------------------------------------------------
    // Opening and closing
    //--------------------------------------------------------------------------
    // An open streaming file answers true unchanged; any other open file is
    // closed first. The pack argument is handed to the pack lookup only.
    bool OpenForLoad(const char* pPath, bool bBinary = true, const char* pSeparators = "",
                     bool bSkipSeparators = true, char** ppPackData = nullptr, bool bStream = false);
    // Nothing reaches the disk before Close: the previous file stays as it is
    // until the new bytes replace it whole.
    bool OpenForSave(const char* pPath, bool bBinary = true, uint32 iExpectedSize = 0);
    // A file opened for save is written here; false (and the warning "Could
    // not write file '%s'") when that fails or a write ran out of memory.
    bool Close();
    // Closes a file opened for saving without writing it: what is on disk
    // stays as it was. A file opened for loading just closes.
    void Discard();

    bool IsOpen() const { return bOpen; }
    bool IsBinary() const { return bBinary; }
    bool IsOpenForLoad() const { return bLoad; }
    const String& GetPath() const { return sPath; }
    const String& GetRequestedPath() const { return sRequestedPath; }
    uint32 GetCursor() const { return iCursor; }
    // At most to the end of the data.
    void SetCursor(uint32 i) { iCursor = i < oData.GetSize() ? i : oData.GetSize(); }
    uint32 GetSize() const { return oData.GetSize(); }
    uint32 GetTotalSize() const { return iTotalSize; }
    uint32 GetStreamOffset() const { return iStreamOffset; }
    uint8 GetStreamFlags() const { return iStreamFlags; }

    //--------------------------------------------------------------------------
    // Reading
    //--------------------------------------------------------------------------
    File& operator>>(int8& i);
    File& operator>>(uint8& i);
    File& operator>>(char& c);
    File& operator>>(int16& i);
    File& operator>>(uint16& i);
    File& operator>>(int32& i);
    File& operator>>(uint32& i);
    File& operator>>(float& f);
    File& operator>>(String& s) { return GetSecureString(s, kNoStringLimit); }
    File& operator>>(GFXColor& c);
    File& operator>>(FileUtils::FileTime& t);
    // Vectors and quaternions: their floats in member order (x, y, z, w).
    File& operator>>(Vector2& v);
    File& operator>>(Vector3& v);
    File& operator>>(Quaternion& q);
    // Type byte, a byte, a 16-bit value, then base, amplitude, phase, frequency.
    File& operator>>(Wave& w);

    // Binary: a stored length of 0 or above the maximum leaves the string
    // empty with the cursor after the length; one longer than the data that
    // remains leaves it empty with the cursor at the end. Text: one token.
    File& GetSecureString(String& s, uint32 iMaxLength);
    // Copies up to elementSize x count bytes, fewer when the data ends sooner,
    // and advances by what was copied.
    File& ReadBuffer(void* pDestination, uint32 iElementSize, uint32 iCount);
    // Decompresses a block into a destination of elementSize x count bytes and
    // moves past the block; the outcome is not reported.
    File& ReadCompressedBuffer(void* pDestination, uint32 iElementSize, uint32 iCount);

    //--------------------------------------------------------------------------
    // Writing: at the cursor, overwriting and extending the data
    //--------------------------------------------------------------------------
    File& operator<<(int8 i);
    File& operator<<(uint8 i);
    File& operator<<(char c);
    File& operator<<(int16 i);
    File& operator<<(uint16 i);
    File& operator<<(int32 i);
    File& operator<<(uint32 i);
    File& operator<<(float f);
    File& operator<<(const String& s);
    File& operator<<(const char* pText) { return *this << String(pText); }
    File& operator<<(const GFXColor& c);
    File& operator<<(const FileUtils::FileTime& t);
    // In text mode the floats are separated by one space.
    File& operator<<(const Vector2& v);
    File& operator<<(const Vector3& v);
    File& operator<<(const Quaternion& q);
    File& operator<<(const Wave& w);

    File& WriteBuffer(const void* pData, uint32 iElementSize, uint32 iCount);
    // zlib at level 9 behind a 32-bit length; the length is 0 (and nothing
    // follows) when compression fails.
    File& WriteCompressedBuffer(const void* pData, uint32 iElementSize, uint32 iCount);

    //--------------------------------------------------------------------------
    // Sections: a 32-bit size, then that many bytes. The size field has this
    // byte form in both modes.
    //--------------------------------------------------------------------------
    void BeginWriteSection();
    void EndWriteSection();
    // The size read is cut to the bytes that really follow it.
    void BeginReadSection();
    uint32 GetCurrentSectionSize() const;
    // What a read can still take: the bytes between the cursor and the end
    // of the innermost section being read, or of the data when none is open.
    uint32 GetCurrentSectionBytesLeft() const;
    // Moves past the innermost section whatever was read inside it.
    void EndReadSection();

    //--------------------------------------------------------------------------
    // Streaming
    //--------------------------------------------------------------------------
    Buffer& GetStream() { return oData; }
    // The owner of a streaming file holds the lock around each read, and
    // around each look at the size, the stream offset, the total size and
    // the stream flags, which the file thread changes under it.
    void LockStream(bool bLock);

    // The CRC the mounted packs hold for a path; 0 when none does.
    static uint32 GetCRC(const String& sPath);
    static void SetOpenCacheFileCallback(OpenCacheFileCallback pCallback, void* pOwner);
    static void SetCloseCacheFileCallback(CloseCacheFileCallback pCallback, void* pOwner);

private:
    friend class FileManager;

    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Raw bytes at the cursor; a read past the end gives zeros and still
    // advances by the whole size.
    void ReadRaw(void* pDestination, uint32 n);
    bool WriteRaw(const void* pBytes, uint32 n);
    // Grows the storage ahead of the writes so that appending stays linear.
    bool MakeRoom(uint64 iEnd);
    // Consecutive floats; in text mode one space between them.
    File& WriteFloats(const float* pValues, uint32 iCount);
    void WriteText(const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
    bool ReadTextInteger(int32& i);
    // A little-endian integer of iBytes (2 or 4) in binary mode, a decimal
    // in text mode.
    uint32 ReadInteger(uint32 iBytes);
    bool ReadTextFloat(float& f);
    uint8 ReadTextChar();
    void ReadToken(String& s);
    bool IsSeparator(uint8 c) const;
    void Advance(uint32 n);

    // One step of OpenForLoad's search: the disk file read whole, or its
    // first chunk for a stream. bCacheLocal gives a cache-served stream its
    // total as what remains from the stream offset.
    bool LoadFromDisk(const String& sFile, bool bStreamed, uint32 iChunk, bool bCacheLocal);
    // The streaming bit, read under the stream mutex.
    bool IsStreaming();

    Buffer oData;
    String sPath;
    String sRequestedPath;
    uint32 iCursor;
    uint32 iStreamOffset;
    uint32 iTotalSize;
    bool bBinary;
    bool bOpen;
    bool bCache;
    bool bLoad;
    bool bSkipSeparators;
    uint8 iLastByteRead;
    String sSeparators;
    Array<Section> aSections;
    Thread::Mutex oStreamMutex;
    uint8 iStreamFlags;
    // A write that could not get memory: the save would lose bytes, so
    // Close refuses to replace the file.
    bool bWriteFailed;

    static OpenCacheFileCallback pOpenCacheFileCallback;
    static void* pOpenCacheFileOwner;
    static CloseCacheFileCallback pCloseCacheFileCallback;
    static void* pCloseCacheFileOwner;
};

} // namespace EngineCore
} // namespace Torvane
