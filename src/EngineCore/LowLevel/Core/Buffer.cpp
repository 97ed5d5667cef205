//------------------------------------------------------------------------------
// Growable byte array, stdio helpers and number-to-text helpers.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The capacity sits in the 4 bytes in front of the data; the header is 8 bytes
// so that the data keeps an 8-byte alignment on a 64-bit target.
const uint32 kHeaderSize = 8;

uint8* AllocStorage(uint32 iCapacity)
{
    if (iCapacity > 0xFFFFFFFFu - kHeaderSize) return nullptr;
    uint8* pBlock =
        static_cast<uint8*>(Memory::OptimizedMalloc(iCapacity + kHeaderSize, 0, __FILE__, __LINE__));
    if (!pBlock) return nullptr;
    memcpy(pBlock + kHeaderSize - 4, &iCapacity, 4);
    return pBlock + kHeaderSize;
}

void FreeStorage(uint8* pData)
{
    uint32 iCapacity;
    memcpy(&iCapacity, pData - 4, 4);
    Memory::OptimizedFree(pData - kHeaderSize, iCapacity + kHeaderSize);
}
} // namespace

//------------------------------------------------------------------------------
// Storage
//------------------------------------------------------------------------------
Buffer::Buffer(const Buffer& o) : iCapacity(0), iSize(0), pData(nullptr)
{
    *this = o;
}

Buffer& Buffer::operator=(const Buffer& o)
{
    if (&o == this) return *this;
    Empty(iSize != o.iSize);
    AddData(o.iSize, o.pData);
    return *this;
}

bool Buffer::Realloc(uint32 iNewCapacity)
{
    if (iNewCapacity == iCapacity) return true;
    if (iNewCapacity == 0)
    {
        FreeStorage(pData);
        pData = nullptr;
        iCapacity = 0;
        // No bytes remain to be in use: a size kept above the capacity would
        // make the next append copy from the freed storage.
        iSize = 0;
        return true;
    }
    uint8* pNew = AllocStorage(iNewCapacity);
    if (!pNew)
    {
        Log::WarningF(0, "Not enough memory to allocate buffer (%d bytes requested)", (int)iNewCapacity);
        return false;
    }
    if (iSize > iNewCapacity) iSize = iNewCapacity;
    if (pData)
    {
        if (iSize) memcpy(pNew, pData, iSize);
        FreeStorage(pData);
    }
    pData = pNew;
    iCapacity = iNewCapacity;
    return true;
}

bool Buffer::Reserve(uint32 n)
{
    if (n == 0 || iCapacity >= n) return true;
    return Realloc(n);
}

void Buffer::FreeExtra()
{
    if (pData) Realloc(iSize);
}

void Buffer::Empty(bool bFree)
{
    iSize = 0;
    if (bFree) Realloc(0);
}

void Buffer::SetDataSize(uint32 n)
{
    iSize = n < iCapacity ? n : iCapacity;
}

bool Buffer::Overlaps(const void* pBytes, uint32 n) const
{
    if (!pData || !pBytes || n == 0) return false;
    const uint8* p = static_cast<const uint8*>(pBytes);
    return p < pData + iCapacity && p + n > pData;
}

//------------------------------------------------------------------------------
// Adding and removing bytes
//------------------------------------------------------------------------------
bool Buffer::AddData(uint32 n, const void* pBytes)
{
    if (n == 0) return true;
    if (Overlaps(pBytes, n))
    {
        Buffer oCopy;
        return oCopy.AddData(n, pBytes) && AddData(n, oCopy.pData);
    }
    const uint64 iNeeded = (uint64)iSize + n;
    if (iNeeded > 0xFFFFFFFFu) return false;
    if (iNeeded > iCapacity && !Realloc((uint32)iNeeded)) return false;
    if (pBytes) memcpy(pData + iSize, pBytes, n);
    iSize += n;
    return true;
}

bool Buffer::WriteDataAt(uint32 n, const void* pBytes, uint32 iOffset)
{
    if (!pBytes) return n == 0;
    if (iOffset == iSize) return AddData(n, pBytes);
    if (Overlaps(pBytes, n))
    {
        Buffer oCopy;
        return oCopy.AddData(n, pBytes) && WriteDataAt(n, oCopy.pData, iOffset);
    }
    const uint64 iEnd = (uint64)iOffset + n;
    if (iEnd > 0xFFFFFFFFu) return false;
    if (iEnd > iCapacity)
    {
        const uint32 iOldSize = iSize;
        if (!Realloc((uint32)iEnd)) return false;
        // Fresh storage: the gap before a write past the end holds zeros
        // rather than whatever the heap left there.
        if (iOffset > iOldSize) memset(pData + iOldSize, 0, iOffset - iOldSize);
    }
    if (n) memcpy(pData + iOffset, pBytes, n);
    if (iEnd > iSize) iSize = (uint32)iEnd;
    return true;
}

bool Buffer::InsertDataAt(uint32 n, const void* pBytes, uint32 iOffset)
{
    if (!pBytes) return n == 0;
    if (iOffset == iSize) return AddData(n, pBytes);
    if (Overlaps(pBytes, n))
    {
        Buffer oCopy;
        return oCopy.AddData(n, pBytes) && InsertDataAt(n, oCopy.pData, iOffset);
    }
    if (!InsertHoleAt(n, iOffset)) return false;
    if (n) memcpy(pData + iOffset, pBytes, n);
    return true;
}

bool Buffer::InsertHoleAt(uint32 n, uint32 iOffset)
{
    if (n == 0) return true;
    if (iOffset == iSize) return AddData(n, nullptr);
    // There is no tail to move up past the end.
    if (iOffset > iSize) return false;
    const uint64 iNeeded = (uint64)iSize + n;
    if (iNeeded > 0xFFFFFFFFu) return false;
    if (iNeeded > iCapacity && !Realloc((uint32)iNeeded)) return false;
    memmove(pData + iOffset + n, pData + iOffset, iSize - iOffset);
    iSize += n;
    return true;
}

void Buffer::RemoveLeft(uint32 n)
{
    if (n >= iSize)
    {
        iSize = 0;
        return;
    }
    if (n == 0) return;
    memmove(pData, pData + n, iSize - n);
    iSize -= n;
}

void Buffer::RemoveMid(uint32 iFrom, uint32 iTo)
{
    if (iTo > iSize) iTo = iSize;
    if (iFrom >= iTo) return;
    memmove(pData + iFrom, pData + iTo, iSize - iTo);
    iSize -= iTo - iFrom;
}

bool Buffer::Mid(uint32 iFrom, uint32 iTo, Buffer* pDestination) const
{
    if (!pDestination || iFrom > iTo || iTo > iSize) return false;
    const uint32 n = iTo - iFrom;
    if (pDestination == this)
    {
        Buffer oPart;
        if (!Mid(iFrom, iTo, &oPart)) return false;
        *pDestination = oPart;
        return pDestination->iSize == n;
    }
    if (!pDestination->Reserve(n)) return false;
    if (n) memcpy(pDestination->pData, pData + iFrom, n);
    pDestination->iSize = n;
    return true;
}

int32 Buffer::FindData(uint32 n, const void* pPattern, uint32 iStart) const
{
    if (!pPattern || iStart >= iSize || iSize < n) return -1;
    const uint8* pWhat = static_cast<const uint8*>(pPattern);
    for (uint32 i = iStart; i <= iSize - n; i++)
    {
        if (memcmp(pData + i, pWhat, n) == 0) return (int32)i;
    }
    return -1;
}

uint32 Buffer::ApplyKey(uint32 iKeyLength, const uint8* pKey, uint32 iOffset, uint32 iCount, uint32 iPhase)
{
    if (!pKey || iKeyLength == 0 || iOffset >= iSize) return iPhase;
    const uint32 n = iCount < iSize - iOffset ? iCount : iSize - iOffset;
    uint8* p = pData + iOffset;
    for (uint32 i = 0; i < n; i++) p[i] ^= pKey[(iPhase + i) % iKeyLength];
    return iPhase + n;
}

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
bool Buffer::LoadFromFile(FILE* pFile, uint32 iOffset, uint32 iCount)
{
    if (!pFile) return false;
    Empty(false);
    const uint32 iFileSize = _FSIZE(pFile);
    const bool bWholeFile = iCount == 0;
    if (bWholeFile)
    {
        if (iOffset >= iFileSize) return false;
        iCount = iFileSize - iOffset;
    }
    else
    {
        // A count taken from a damaged header must not become an allocation
        // larger than the file.
        const uint32 iAvailable = iOffset < iFileSize ? iFileSize - iOffset : 0;
        if (iCount > iAvailable) iCount = iAvailable;
        if (iCount == 0)
        {
            Empty(true);
            return false;
        }
    }
    if (!Reserve(iCount)) return false;
    SetDataSize(iCount);

    uint32 iRead = 0;
    while (iRead < iCount)
    {
        const uint32 iPiece = iCount - iRead < kReadPieceSize ? iCount - iRead : kReadPieceSize;
        const size_t iGot = _FREAD(pData + iRead, 1, iPiece, pFile, iOffset + iRead);
        if (iGot == 0) break;
        iRead += (uint32)iGot;
    }
    if (iRead == iCount) return true;
    if (bWholeFile || iRead == 0)
    {
        Empty(true);
        return false;
    }
    iSize = iRead;
    return true;
}

bool Buffer::LoadFromFile(const char* pPath, uint32 iOffset, uint32 iCount)
{
    if (!pPath) return false;
    FILE* pFile = fopen(pPath, "rb");
    if (!pFile) return false;
    const bool bOk = LoadFromFile(pFile, iOffset, iCount);
    fclose(pFile);
    return bOk;
}

namespace
{
bool WriteAll(FILE* pFile, const uint8* pData, uint32 iSize)
{
    return iSize == 0 || fwrite(pData, 1, iSize, pFile) == iSize;
}
} // namespace

bool Buffer::DumpToFile(const char* pPath) const
{
    return FileUtils::SaveFileSafely(pPath, pData, iSize);
}

bool Buffer::AppendToFile(const char* pPath) const
{
    if (!pPath) return false;
    FILE* pFile = fopen(pPath, "ab");
    if (!pFile) return false;
    bool bOk = WriteAll(pFile, pData, iSize);
    bOk = fclose(pFile) == 0 && bOk;
    return bOk;
}

size_t _FREAD(void* pDestination, size_t iElementSize, size_t iCount, FILE* pFile, uint32 iOffset)
{
    if (!pFile || fseeko(pFile, (off_t)iOffset, SEEK_SET) != 0) return 0;
    return fread(pDestination, iElementSize, iCount, pFile);
}

uint32 _FSIZE(FILE* pFile)
{
    if (!pFile) return 0;
    const off_t iSaved = ftello(pFile);
    if (iSaved < 0 || fseeko(pFile, 0, SEEK_END) != 0) return 0;
    const off_t iEnd = ftello(pFile);
    fseeko(pFile, iSaved, SEEK_SET);
    if (iEnd < 0) return 0;
    return iEnd > (off_t)0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)iEnd;
}

//------------------------------------------------------------------------------
// Number to text
//------------------------------------------------------------------------------
char* itoa(int32 iValue, char* pDestination, int32 iBase)
{
    static const char aDigits[] = "0123456789abcdef";
    if (iBase < 2 || iBase > 16)
    {
        pDestination[0] = 0;
        return pDestination;
    }
    char* p = pDestination;
    int32 iRest = iValue;
    do
    {
        // The remainder keeps the sign of the value: its magnitude is the digit,
        // which also holds for the most negative value.
        *p++ = aDigits[abs(iRest % iBase)];
        iRest /= iBase;
    } while (iRest);
    if (iValue < 0 && iBase == 10) *p++ = '-';
    strreverse(pDestination, p - 1);
    *p = 0;
    return pDestination;
}

void strreverse(char* pFirst, char* pLast)
{
    while (pFirst < pLast)
    {
        const char c = *pFirst;
        *pFirst++ = *pLast;
        *pLast-- = c;
    }
}

} // namespace EngineCore
} // namespace Torvane
