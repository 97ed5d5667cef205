// Pictures and measures shared by the image codec tests.
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Types.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace QelTest
{

typedef std::vector<uint8_t> Pixels;

// An odd-sized picture with smooth ramps in every channel, and on each row a
// flat stretch long enough for a run-length packet of 128 pixels and more.
inline Pixels Gradient(uint32_t iWidth, uint32_t iHeight, uint32_t n)
{
    Pixels a((size_t)iWidth * iHeight * n);
    for (uint32_t y = 0; y < iHeight; y++)
    {
        for (uint32_t x = 0; x < iWidth; x++)
        {
            uint8_t* p = &a[((size_t)y * iWidth + x) * n];
            const uint32_t iFlat = iWidth / 2;
            const uint32_t u = x < iFlat ? 0 : x - iFlat;
            p[0] = (uint8_t)(u * 255 / (iWidth - iFlat));
            p[1] = (uint8_t)(y * 255 / (iHeight > 1 ? iHeight - 1 : 1));
            p[2] = (uint8_t)((u + y) * 255 / (iWidth - iFlat + iHeight));
            if (n == 4) p[3] = (uint8_t)(255 - y * 3);
        }
    }
    return a;
}

// The rows in the opposite order.
inline Pixels RowsReversed(const Pixels& a, uint32_t iWidth, uint32_t iHeight, uint32_t n)
{
    Pixels b(a.size());
    const size_t iRow = (size_t)iWidth * n;
    for (uint32_t y = 0; y < iHeight; y++)
        std::copy(a.begin() + y * iRow, a.begin() + (y + 1) * iRow, b.begin() + (iHeight - 1 - y) * iRow);
    return b;
}

inline double PSNR(const Pixels& a, const Pixels& b)
{
    double fSum = 0;
    for (size_t i = 0; i < a.size(); i++) fSum += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
    if (fSum == 0) return 1000;
    return 10 * std::log10(255.0 * 255.0 / (fSum / (double)a.size()));
}

inline std::string Hex(const uint8_t* p, size_t n)
{
    std::string s;
    char a[4];
    for (size_t i = 0; i < n; i++)
    {
        snprintf(a, sizeof(a), i ? " %02X" : "%02X", p[i]);
        s += a;
    }
    return s;
}

inline std::string Hex(const Pixels& a)
{
    return Hex(a.data(), a.size());
}

// What one run of a decoder thread (TGADecompressor, JPGDecompressor) left.
struct DecoderThreadRun
{
    std::string sName;
    uint32_t iProcessor = 0;
    bool bSucceeded = false;
    Pixels aOutput;
};

// Follows the owner's protocol: the buffers go to the object, the thread
// runs (or Run is called directly when bStart is false), the output is
// taken once the thread has stopped and the object deleted with its buffers.
template <typename T>
DecoderThreadRun RunDecoderThread(const Pixels& aFile, uint32_t w, uint32_t h, uint32_t iOutputBytes,
                                  bool bStart)
{
    using Torvane::EngineCore::Memory;
    DecoderThreadRun o;
    T* pThread = nullptr;
    if (!QEL_ALLOC(pThread, true, 23)) return o;
    o.sName = pThread->GetName();
    o.iProcessor = pThread->GetProcessor();
    QEL_ALLOC_ARRAY(pThread->pInput, (uint32_t)aFile.size(), false, 23);
    memcpy(pThread->pInput, aFile.data(), aFile.size());
    pThread->iInputSize = (uint32_t)aFile.size();
    QEL_ALLOC_ARRAY(pThread->pOutput, iOutputBytes, false, 23);
    pThread->iWidth = w;
    pThread->iHeight = h;
    if (bStart)
    {
        // Start answers false when the thread has already finished.
        pThread->Start();
        while (pThread->IsRunning()) usleep(1000);
    }
    else
        pThread->Run();
    o.bSucceeded = pThread->GetResult() == 0;
    o.aOutput.assign(pThread->pOutput, pThread->pOutput + iOutputBytes);
    Memory::Free(pThread);
    return o;
}

} // namespace QelTest
