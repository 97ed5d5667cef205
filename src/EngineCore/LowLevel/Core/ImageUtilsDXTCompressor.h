//------------------------------------------------------------------------------
// Worker thread meant to encode DXT blocks off the main thread. No DXT
// encoder exists on this platform: Run does nothing and nothing creates one.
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

class ImageUtils::DXTCompressor : public Thread
{
public:
    DXTCompressor();
    // The virtual members are defined here: code built with type information
    // (tests) emits the class's type data itself, as the engine is built
    // without it.
    // Waits until the thread has stopped, then frees both buffers.
    ~DXTCompressor() override
    {
        while (IsRunning()) usleep(1000);
        Memory::FreeArray(pInput);
        Memory::FreeArray(pOutput);
    }
    void Run() override {}

    // Both buffers come from QEL_ALLOC_ARRAY and belong to this object.
    uint8* pInput;
    uint32 iWidth;
    uint32 iHeight;
    uint32 iBytesPerPixel;
    uint8* pOutput;
};

} // namespace EngineCore
} // namespace Torvane
