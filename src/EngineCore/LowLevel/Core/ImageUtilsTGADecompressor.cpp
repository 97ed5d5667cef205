//------------------------------------------------------------------------------
// TGA worker thread.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtilsTGADecompressor.h"

namespace Torvane
{
namespace EngineCore
{

ImageUtils::TGADecompressor::TGADecompressor()
    : pInput(nullptr), iInputSize(0), pOutput(nullptr), iWidth(0), iHeight(0), iResult(1)
{
    SetName("TGADecompressorThread");
    SetProcessor(4);
}

bool ImageUtils::TGADecompressor::Decode() const
{
    uint32 w, h, n;
    if (Memory::GetArrayCount(pInput) < iInputSize || !ReadHeaderInfosTGA(pInput, iInputSize, w, h, n))
        return false;
    if ((uint64)Memory::GetArrayCount(pOutput) < (uint64)iWidth * iHeight * n) return false;
    return DecompressTGA(pInput, iInputSize, iWidth, iHeight, pOutput);
}

} // namespace EngineCore
} // namespace Torvane
