//------------------------------------------------------------------------------
// JPEG worker thread.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtilsJPGDecompressor.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

ImageUtils::JPGDecompressor::JPGDecompressor()
    : pInput(nullptr), iInputSize(0), pOutput(nullptr), iWidth(0), iHeight(0), iResult(-1)
{
    SetName("JPGDecompressorThread");
    SetProcessor(4);
}

ImageUtils::JPGDecompressor::~JPGDecompressor()
{
    while (IsRunning()) usleep(1000);
    Memory::FreeArray(pInput);
    Memory::FreeArray(pOutput);
}

void ImageUtils::JPGDecompressor::Run()
{
    // The buffers carry their lengths: an owner that sized them wrongly gets
    // a failure instead of a write past the output.
    const bool bSized = Memory::GetArrayCount(pInput) >= iInputSize &&
                        (uint64)Memory::GetArrayCount(pOutput) >= (uint64)iWidth * iHeight * 3;
    iResult.store(bSized && DecompressJPG(pInput, iInputSize, iWidth, iHeight, pOutput) ? 0 : 1);
}

int32 ImageUtils::JPGDecompressor::GetResult() const
{
    return iResult.load();
}

} // namespace EngineCore
} // namespace Torvane
