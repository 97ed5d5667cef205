//------------------------------------------------------------------------------
// What the image decoders' worker threads share: the two buffers, the size,
// the result and the wait for the thread before the buffers go.
//
// The owner fills the fields, starts the thread (or calls Run itself when the
// thread cannot be started), polls IsRunning and takes the output once it
// answers false, then deletes the object, which frees both buffers.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

class ImageDecompressorThread : public Thread
{
public:
    // The virtual members are defined here: code built with type information
    // (tests) emits the class's type data itself, as the engine is built
    // without it.
    // Waits until the thread has stopped, then frees both buffers.
    ~ImageDecompressorThread() override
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

protected:
    explicit ImageDecompressorThread(const char* pName)
        : pInput(nullptr), iInputSize(0), pOutput(nullptr), iWidth(0), iHeight(0), iResult(1)
    {
        SetName(pName);
        SetProcessor(4);
    }

    // The buffers carry their lengths: an owner that sized them wrongly gets
    // a failure instead of a write past the output.
    virtual bool Decode() const = 0;

private:
    int32 iResult;
};

} // namespace EngineCore
} // namespace Torvane
