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
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

class ImageUtils::JPGDecompressor : public Thread
{
public:
    JPGDecompressor();
    // The virtual members are defined here: code built with type information
    // (tests) emits the class's type data itself, as the engine is built
    // without it.
    // Waits until the thread has stopped, then frees both buffers.
    ~JPGDecompressor() override
    {
        while (IsRunning()) usleep(1000);
        Memory::FreeArray(pInput);
        Memory::FreeArray(pOutput);
    }
    void Run() override { iResult = Decode() ? 0 : 1; }
    // 0 when the last Run decoded the image, 1 when it failed or before Run.
    int32 GetResult() const { return iResult; }

    // Both buffers come from QEL_ALLOC_ARRAY (category 23) and belong to this
    // object. The owner touches them only while the thread does not run.
    uint8* pInput;
    uint32 iInputSize;
    uint8* pOutput;
    uint32 iWidth;
    uint32 iHeight;

private:
    // The buffers carry their lengths: an owner that sized them wrongly gets
    // a failure instead of a write past the output.
    bool Decode() const;

    int32 iResult;
};

} // namespace EngineCore
} // namespace Torvane
