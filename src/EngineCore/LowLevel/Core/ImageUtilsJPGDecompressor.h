//------------------------------------------------------------------------------
// Decodes one JPEG image on a worker thread, for the JPEG texture loader.
//
// The owner copies the file into pInput, reads the size with the memory
// form of ReadHeaderInfosJPG, allocates pOutput (width x height x 3 bytes)
// and starts the thread; when the thread cannot be started it calls Run
// itself. Once IsRunning answers false it takes the output (R, G, B, bottom
// line first) and deletes the object, which frees both buffers.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class ImageUtils::JPGDecompressor : public Thread
{
public:
    JPGDecompressor();
    // Waits until the thread has stopped, then frees both buffers.
    ~JPGDecompressor() override;
    void Run() override;
    // 0 when Run decoded the image, 1 when it failed, -1 before Run has
    // finished. Safe to ask while the thread runs.
    int32 GetResult() const;

    // Both buffers come from QEL_ALLOC_ARRAY (category 23) and belong to this
    // object. The owner touches them only while the thread does not run.
    uint8* pInput;
    uint32 iInputSize;
    uint8* pOutput;
    uint32 iWidth;
    uint32 iHeight;

private:
    std::atomic<int32> iResult;
};

} // namespace EngineCore
} // namespace Torvane
