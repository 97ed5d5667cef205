//------------------------------------------------------------------------------
// Decodes one TGA image on a worker thread.
//
// The owner fills the fields, starts the thread, polls IsRunning and takes
// the output once it answers false, then deletes the object. Nothing in the
// engine uses it today: the JPEG decoder thread is the one the loaders start.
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

class ImageUtils::TGADecompressor : public Thread
{
public:
    TGADecompressor();
    // The virtual members are defined here: code built with type information
    // (tests) emits the class's type data itself, as the engine is built
    // without it.
    // Waits until the thread has stopped, then frees both buffers.
    ~TGADecompressor() override
    {
        while (IsRunning()) usleep(1000);
        Memory::FreeArray(pInput);
        Memory::FreeArray(pOutput);
    }
    void Run() override { iResult = Decode() ? 0 : 1; }
    // 0 when the last Run decoded the image, 1 when it failed or before Run.
    int32 GetResult() const { return iResult; }

    // Both buffers come from QEL_ALLOC_ARRAY (category 23) and belong to this
    // object; the output holds width x height x the header's bytes per pixel.
    // The owner touches them only while the thread does not run.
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
