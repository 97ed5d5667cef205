//------------------------------------------------------------------------------
// Growable byte array: the in-memory body of files, pack reads and downloads.
//
// Capacity only ever changes to the exact size asked for (no growth factor),
// so callers that append repeatedly Reserve first. The storage keeps its
// capacity in the 4 bytes just in front of the data. Also here: the stdio
// helpers the file layer reads with, and the number-to-text helpers.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <cstdio>

namespace Torvane
{
namespace EngineCore
{

class Buffer
{
public:
    // Files are read in pieces of this size so that no single read is larger.
    static const uint32 kReadPieceSize = 524288;

    Buffer() : iCapacity(0), iSize(0), pData(nullptr) {}
    Buffer(const Buffer& o);
    ~Buffer() { Realloc(0); }

    Buffer& operator=(const Buffer& o);

    uint32 GetCapacity() const { return iCapacity; }
    uint32 GetSize() const { return iSize; }
    uint8* GetData() { return pData; }
    const uint8* GetData() const { return pData; }

    bool Realloc(uint32 iNewCapacity);
    bool Reserve(uint32 n);
    void FreeExtra();
    void Empty(bool bFree = false);
    // Never above the capacity: a larger size is cut to it.
    void SetDataSize(uint32 n);

    bool AddData(uint32 n, const void* pBytes);
    bool WriteDataAt(uint32 n, const void* pBytes, uint32 iOffset);
    bool InsertDataAt(uint32 n, const void* pBytes, uint32 iOffset);
    bool InsertHoleAt(uint32 n, uint32 iOffset);
    void RemoveLeft(uint32 n);
    void RemoveMid(uint32 iFrom, uint32 iTo);
    bool Mid(uint32 iFrom, uint32 iTo, Buffer* pDestination) const;
    int32 FindData(uint32 n, const void* pPattern, uint32 iStart) const;

    bool LoadFromFile(FILE* pFile, uint32 iOffset, uint32 iCount);
    bool LoadFromFile(const char* pPath, uint32 iOffset, uint32 iCount);
    // Replaces the file through a temporary file in the same folder, so that a
    // failed write leaves the previous contents intact (FileUtils::SaveFileSafely).
    bool DumpToFile(const char* pPath) const;
    bool AppendToFile(const char* pPath) const;

    // XORs count bytes from the offset with the key, starting at key byte
    // phase mod key length; returns the phase to continue the stream with.
    uint32 ApplyKey(uint32 iKeyLength, const uint8* pKey, uint32 iOffset, uint32 iCount, uint32 iPhase);

private:
    // Whether the bytes lie inside this buffer's storage (they would move or
    // vanish while the storage changes).
    bool Overlaps(const void* pBytes, uint32 n) const;

    uint32 iCapacity;
    uint32 iSize;
    uint8* pData;
};

//------------------------------------------------------------------------------
// stdio helpers
//------------------------------------------------------------------------------
// Seeks to the offset from the start of the file, then reads; elements read.
size_t _FREAD(void* pDestination, size_t iElementSize, size_t iCount, FILE* pFile, uint32 iOffset);
// Size of the file in bytes (0 for a null file); the position is kept.
uint32 _FSIZE(FILE* pFile);

//------------------------------------------------------------------------------
// Number to text
//------------------------------------------------------------------------------
// Digits of the value in base 2 to 16, a sign only in base 10; another base
// gives the empty text. The destination holds at least 34 characters.
char* itoa(int32 iValue, char* pDestination, int32 iBase);
// Reverses first .. last (inclusive) in place.
void strreverse(char* pFirst, char* pLast);

} // namespace EngineCore
} // namespace Torvane
