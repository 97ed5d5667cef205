//------------------------------------------------------------------------------
// Capture back end (none on this platform unless one is installed) and the
// pixel converters.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Forwards capture requests to an installed table of callbacks and converts raw camera pixels to
// three or four bytes each. The table is shared by all instances, and without one every start
// fails. A successful start sets the capturing flag, which size, image and stop requests depend
// on. The converters keep no state and write straight to the caller's buffer. The thread itself
// only sleeps until the destructor tells it to stop.
const VIDDeviceThread::CaptureBackend* pBackend = nullptr;

inline uint8 ClampByte(int32 v) { return (uint8)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Visits whole source pixels in the order the two flags ask for and hands
// each to the writer with the next destination pixel.
template <uint32 kSourceBytes, uint32 kDestinationBytes, typename Write>
void ConvertPixels(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror, bool bBottomUp,
                   uint32 iRowWidth, Write fWrite)
{
    if (!pSource || !pDestination) return;
    // Bytes that do not fill a pixel are dropped: 10 bytes of 3-byte source give 3 pixels.
    const uint32 iPixels = iLength / kSourceBytes;
    uint8* d = pDestination;
    // Mirroring and flipping together reverse the whole pixel sequence, so neither this case nor
    // the straight copy needs the row width.
    if (bMirror == bBottomUp)
    {
        // Straight, or a half turn: the whole source backwards.
        for (uint32 i = 0; i < iPixels; i++, d += kDestinationBytes)
            fWrite(pSource + (bMirror ? iPixels - 1 - i : i) * kSourceBytes, d);
        return;
    }
    if (iRowWidth == 0) return;
    // The row width counts pixels, not bytes, and an incomplete last row is left out.
    const uint32 iRows = iPixels / iRowWidth;
    for (uint32 r = 0; r < iRows; r++)
    {
        const uint32 iRow = bBottomUp ? iRows - 1 - r : r;
        for (uint32 c = 0; c < iRowWidth; c++, d += kDestinationBytes)
        {
            // With rows of 4 and two rows, the first pixel written is source pixel 3 when only
            // mirrored and source pixel 4 when only bottom-up.
            const uint32 iColumn = bMirror ? iRowWidth - 1 - c : c;
            fWrite(pSource + (iRow * iRowWidth + iColumn) * kSourceBytes, d);
        }
    }
}

inline void RGB16(const uint8* s, uint8* d)
{
    // The low byte comes first; red takes the top 5 bits, green the middle 6 and blue the low 5.
    // The shifts leave the low bits zero, so 0xFFFF becomes 248, 252, 248 rather than full white.
    const uint32 v = (uint32)s[0] | ((uint32)s[1] << 8);
    d[0] = (uint8)(((v >> 11) & 31) << 3);
    d[1] = (uint8)(((v >> 5) & 63) << 2);
    d[2] = (uint8)((v & 31) << 3);
}

inline void BGR24(const uint8* s, uint8* d)
{
    // Source and destination must not overlap: in place, the first write would destroy the byte
    // that the last one reads.
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
}
} // namespace

VIDDeviceThread::VIDDeviceThread()
    : bStop(false), bCapturing(false), bHorizontalFlip(false), pExternalStart(nullptr), pExternalStartUser(nullptr),
      pExternalStop(nullptr), pExternalStopUser(nullptr)
{
    SetName("VIDDeviceThread");
}

VIDDeviceThread::~VIDDeviceThread()
{
    // Run checks the flag between sleeps of 100 ms, so this wait can last about that long. The
    // image is emptied only after the thread has ended.
    bStop.store(true);
    while (IsRunning()) usleep(1000);
    oImage.Empty(true);
}

void VIDDeviceThread::Run()
{
    while (!bStop.load()) usleep(100000);
}

// Only the pointer is kept, so the table must stay valid while it is installed. Null removes it.
void VIDDeviceThread::SetCaptureBackend(const CaptureBackend* p) { pBackend = p; }

//------------------------------------------------------------------------------
// Capture
//------------------------------------------------------------------------------
bool VIDDeviceThread::CaptureStart(uint8 iDevice, uint16 iWidth, uint16 iHeight, uint8 iRate)
{
    // A start while capturing ignores the new arguments and returns true.
    if (!bCapturing) bCapturing = InternalCaptureStart(iDevice, iWidth, iHeight, iRate);
    return bCapturing;
}

void VIDDeviceThread::CaptureStop()
{
    // The back end's stop is thus called only after a start that succeeded.
    if (!bCapturing) return;
    InternalCaptureStop();
    bCapturing = false;
}

bool VIDDeviceThread::InternalCaptureStart(uint8 iDevice, uint16 iWidth, uint16 iHeight, uint8 iRate)
{
    return pBackend && pBackend->pStart && pBackend->pStart(iDevice, iWidth, iHeight, iRate, pBackend->pUser);
}

void VIDDeviceThread::InternalCaptureStop()
{
    if (pBackend && pBackend->pStop) pBackend->pStop(pBackend->pUser);
}

bool VIDDeviceThread::CaptureGetImageSize(uint16& iWidth, uint16& iHeight)
{
    iWidth = iHeight = 0;
    if (!bCapturing || !pBackend || !pBackend->pGetImageSize) return false;
    if (pBackend->pGetImageSize(iWidth, iHeight, pBackend->pUser)) return true;
    // Cleared again because the callback may have written sizes before failing; callers get zeros
    // with every false.
    iWidth = iHeight = 0;
    return false;
}

bool VIDDeviceThread::CaptureGetImageData(void* pDestination)
{
    if (!pDestination || !bCapturing || !pBackend || !pBackend->pGetImageData) return false;
    // The lock is held through the callback, and released whether or not it delivers an image.
    Lock();
    const bool b = pBackend->pGetImageData(pDestination, pBackend->pUser);
    Unlock();
    return b;
}

void VIDDeviceThread::ExternalSetCapturedImage(uint8, const void*, uint16, uint16, uint16, uint16) {}

//------------------------------------------------------------------------------
// Converters
//------------------------------------------------------------------------------
void VIDDeviceThread::YUVToRGB(int32 y, int32 u, int32 v, uint8* pRGB)
{
    // The factors are 16.16 fixed point, so 76283 is about 1.164. With u and v at 128, y = 16
    // gives 0 and y = 235 gives 254 in all three channels. Strong colours can leave the byte
    // range, hence the clamp.
    const int32 L = y - 16, D = u - 128, E = v - 128;
    pRGB[0] = ClampByte((76283 * L + 104595 * E) >> 16);
    pRGB[1] = ClampByte((76283 * L - 25624 * D - 53280 * E) >> 16);
    pRGB[2] = ClampByte((76283 * L + 132251 * D) >> 16);
}

void VIDDeviceThread::YUY2ToRGB24(const uint8*, uint32, uint8*, bool, bool, uint32) {}

void VIDDeviceThread::YUY2ToRGBA32(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror,
                                   bool bBottomUp, uint32 iRowWidth)
{
    // Without bBottomUp the destination is left untouched.
    if (!pSource || !pDestination || !bBottomUp) return;
    // Four bytes hold two pixels: a brightness each in bytes 0 and 2, and the shared u and v in
    // bytes 1 and 3.
    const uint32 iGroups = iLength / 4;
    uint8* d = pDestination;
    if (bMirror)
    {
        // Walking the groups backwards reverses whole rows and columns at once; the second pixel
        // of each group must then be written first.
        for (uint32 g = iGroups; g-- > 0; d += 8)
        {
            const uint8* s = pSource + g * 4;
            YUVToRGB(s[2], s[1], s[3], d);
            YUVToRGB(s[0], s[1], s[3], d + 4);
        }
        return;
    }
    // An odd width rounds down: 5 pixels count as 2 groups, or 4 pixels.
    const uint32 iGroupsPerRow = iRowWidth / 2;
    if (iGroupsPerRow == 0) return;
    const uint32 iRows = iGroups / iGroupsPerRow;
    // Starts at the last source row. At width 320 a row is 160 groups, so 640 source bytes become
    // 1280 written positions, of which each fourth keeps its old value.
    for (uint32 r = iRows; r-- > 0;)
    {
        for (uint32 c = 0; c < iGroupsPerRow; c++, d += 8)
        {
            const uint8* s = pSource + (r * iGroupsPerRow + c) * 4;
            YUVToRGB(s[0], s[1], s[3], d);
            YUVToRGB(s[2], s[1], s[3], d + 4);
        }
    }
}

void VIDDeviceThread::RGB16ToRGB24(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror,
                                   bool bBottomUp, uint32 iRowWidth)
{
    ConvertPixels<2, 3>(pSource, iLength, pDestination, bMirror, bBottomUp, iRowWidth, RGB16);
}

void VIDDeviceThread::RGB16ToRGBA32(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror,
                                    bool bBottomUp, uint32 iRowWidth)
{
    // The writer sets three bytes per pixel, so the caller must fill the fourth beforehand if it
    // matters.
    ConvertPixels<2, 4>(pSource, iLength, pDestination, bMirror, bBottomUp, iRowWidth, RGB16);
}

void VIDDeviceThread::RGB24ToRGB24(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror,
                                   bool bBottomUp, uint32 iRowWidth)
{
    // Same size in and out, but the first and third bytes of each pixel trade places.
    ConvertPixels<3, 3>(pSource, iLength, pDestination, bMirror, bBottomUp, iRowWidth, BGR24);
}

void VIDDeviceThread::RGB24ToRGB32(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror,
                                   bool bBottomUp, uint32 iRowWidth)
{
    // Swaps the same two bytes and steps over the fourth destination byte without writing it.
    ConvertPixels<3, 4>(pSource, iLength, pDestination, bMirror, bBottomUp, iRowWidth, BGR24);
}

} // namespace EngineCore
} // namespace Torvane
