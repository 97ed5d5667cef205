//------------------------------------------------------------------------------
// A reference-counted array of pixels in main memory: what a render target
// reads the frame into, for screenshots and drawing into pixel buffers.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace EngineCore
{

class GFXPixelBuffer : public RefCounter
{
public:
    enum PixelFormat : uint32
    {
        kPixelFormatRGB = 1,  // R, G, B
        kPixelFormatRGBA = 2, // R, G, B, A
        kPixelFormatBGR = 3,  // a further 3-byte layout that render targets do not fill
        kPixelFormatBGRA = 4, // B, G, R, A
    };

    enum LockMode : uint32
    {
        kLockNone = 0,
        kLockRead = 1,
        kLockWrite = 2,
        kLockReadWrite = 3,
    };

    // A new buffer with one reference in ppOut. False when the buffer or its
    // pixels cannot be allocated (the buffer may exist all the same).
    static bool Create(uint32 iPixelCount, uint32 iFormat, GFXPixelBuffer** ppOut);

    void Release() override;

    // Points the locked pointer at the first pixel of the range; a count of 0
    // means up to the end. A range that does not lie inside the pixels fails.
    bool Lock(uint32 iMode, uint32 iFirstPixel = 0, uint32 iPixelCount = 0);
    void Unlock();
    void FreePixelData();

    uint32 GetPixelCount() const { return iPixelCount; }
    uint8 GetBytesPerPixel() const { return iBytesPerPixel; }
    uint32 GetPixelFormat() const { return ePixelFormat; }
    uint32 GetLockMode() const { return eLockMode; }
    uint8* GetPixelData() { return pPixelData; }
    const uint8* GetPixelData() const { return pPixelData; }
    uint8* GetLockedPixels() { return pLocked; }

    GFXPixelBuffer();
    ~GFXPixelBuffer() override;

private:
    uint32 iPixelCount;
    uint8 iBytesPerPixel;
    uint32 ePixelFormat;
    uint32 eLockMode;
    uint8* pPixelData;
    uint8* pLocked;
};

} // namespace EngineCore
} // namespace Torvane
