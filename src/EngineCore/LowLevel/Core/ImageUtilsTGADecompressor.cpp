//------------------------------------------------------------------------------
// TGA worker thread.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtilsTGADecompressor.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

ImageUtils::TGADecompressor::TGADecompressor()
    : pInput(nullptr), iInputSize(0), pOutput(nullptr), iWidth(0), iHeight(0), iResult(-1)
{
    SetName("TGADecompressorThread");
    SetProcessor(4);
}

ImageUtils::TGADecompressor::~TGADecompressor()
{
    while (IsRunning()) usleep(1000);
    Memory::FreeArray(pInput);
    Memory::FreeArray(pOutput);
}

void ImageUtils::TGADecompressor::Run()
{
    // The buffers carry their lengths: an owner that sized them wrongly gets
    // a failure instead of a write past the output.
    uint32 w, h, n;
    if (Memory::GetArrayCount(pInput) < iInputSize || !ReadHeaderInfosTGA(pInput, iInputSize, w, h, n) ||
        (uint64)Memory::GetArrayCount(pOutput) < (uint64)iWidth * iHeight * n)
    {
        iResult.store(1);
        return;
    }
    iResult.store(DecompressTGA(pInput, iInputSize, iWidth, iHeight, pOutput) ? 0 : 1);
}

int32 ImageUtils::TGADecompressor::GetResult() const
{
    return iResult.load();
}

} // namespace EngineCore
} // namespace Torvane
