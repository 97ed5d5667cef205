//------------------------------------------------------------------------------
// Decodes one TGA image on a worker thread.
//
// The owner fills the fields, starts the thread, polls IsRunning and takes
// the output once it answers false, then deletes the object. Nothing in the
// engine uses it today: the JPEG decoder thread is the one the loaders start.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class ImageUtils::TGADecompressor : public Thread
{
public:
    TGADecompressor();
    // Waits until the thread has stopped, then frees both buffers.
    ~TGADecompressor() override;
    void Run() override;
    // 0 when Run decoded the image, 1 when it failed, -1 before Run has
    // finished. Safe to ask while the thread runs.
    int32 GetResult() const;

    // Both buffers come from QEL_ALLOC_ARRAY (category 23) and belong to this
    // object; the output holds width x height x the header's bytes per pixel.
    // The owner touches them only while the thread does not run.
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
