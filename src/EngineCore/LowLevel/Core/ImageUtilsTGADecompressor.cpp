//------------------------------------------------------------------------------
// TGA worker thread.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtilsTGADecompressor.h"

namespace Torvane
{
namespace EngineCore
{

// Reads the header for its bytes per pixel, which the output check needs, and only after the input
// array has proved long enough; DecompressTGA then compares the sides with the header's.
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
