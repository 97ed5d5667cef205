//------------------------------------------------------------------------------
// Pixel buffers in main memory.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

GFXPixelBuffer::GFXPixelBuffer()
    : iPixelCount(0), iBytesPerPixel(0), ePixelFormat(0), eLockMode(kLockNone), pPixelData(nullptr),
      pLocked(nullptr)
{
}

GFXPixelBuffer::~GFXPixelBuffer()
{
    FreePixelData();
}

// A false result leaves *ppOut null when the object cannot be allocated, but when only the pixel
// data cannot be, *ppOut still holds the buffer.
bool GFXPixelBuffer::Create(uint32 iPixelCount, uint32 iFormat, GFXPixelBuffer** ppOut)
{
    if (!ppOut) return false;
    *ppOut = nullptr;
    GFXPixelBuffer* p = nullptr;
    if (!QEL_ALLOC(p, true, 0))
    {
        Log::Error(1, "Not enougth memory to allocate pixel buffer");
        return false;
    }
    *ppOut = p;
    p->iPixelCount = iPixelCount;
    p->ePixelFormat = iFormat;
    switch (iFormat)
    {
    case kPixelFormatRGB:
    case kPixelFormatBGR:
        p->iBytesPerPixel = 3;
        break;
    case kPixelFormatRGBA:
    case kPixelFormatBGRA:
        p->iBytesPerPixel = 4;
        break;
    // Zero bytes per pixel makes the size below zero, so Create returns true with a buffer that
    // has no data and that Lock refuses.
    default:
        Log::Error(1, "Unknown pixel buffer pixel format");
        p->iBytesPerPixel = 0;
        break;
    }
    // Widened before multiplying: 0x60000000 pixels of 4 bytes need 0x180000000 bytes, which 32
    // bits would wrap to 0x80000000 and pass the limit check.
    const uint64 iBytes = (uint64)iPixelCount * p->iBytesPerPixel;
    if (iBytes == 0) return true;
    if (iBytes > 0xFFFFFFFFu || !QEL_ALLOC_ARRAY(p->pPixelData, (uint32)iBytes, false, 0))
    {
        Log::Error(1, "Not enougth memory to allocate pixel buffer data");
        return false;
    }
    return true;
}

void GFXPixelBuffer::Release()
{
    if (--iRefCount > 0) return;
    GFXPixelBuffer* p = this;
    Memory::Free(p);
}

// Locks do not nest: a second Lock replaces the pointer and mode of the first, and one Unlock
// clears both.
bool GFXPixelBuffer::Lock(uint32 iMode, uint32 iFirstPixel, uint32 iCount)
{
    if (iPixelCount == 0) Log::Warning(1, "Locking an empty pixel buffer");
    // Tested before the subtraction below, which would wrap for a start past the end.
    if (iFirstPixel > iPixelCount) return false;
    // A count of 0 means up to the end: from pixel 40 of 100 it becomes 60, and from pixel 100 it
    // stays 0 and is refused below.
    if (iCount == 0) iCount = iPixelCount - iFirstPixel;
    if ((uint64)iFirstPixel + iCount > iPixelCount) return false;
    if (!pPixelData || iCount == 0 || iBytesPerPixel == 0) return false;
    pLocked = pPixelData + (uint64)iFirstPixel * iBytesPerPixel;
    eLockMode = iMode;
    return true;
}

void GFXPixelBuffer::Unlock()
{
    pLocked = nullptr;
    eLockMode = kLockNone;
}

void GFXPixelBuffer::FreePixelData()
{
    // Drops pLocked first, so that it never points into freed data.
    Unlock();
    if (pPixelData) Memory::FreeArray(pPixelData);
}

} // namespace EngineCore
} // namespace Torvane
