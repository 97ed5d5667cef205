//------------------------------------------------------------------------------
// JPEG worker thread.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtilsJPGDecompressor.h"

namespace Torvane
{
namespace EngineCore
{

// Makes sure both arrays are long enough before DecompressJPG works on them, since it gets no
// output size; the output product is formed in 64 bits so that large sides cannot wrap it.
bool ImageUtils::JPGDecompressor::Decode() const
{
    if (Memory::GetArrayCount(pInput) < iInputSize) return false;
    if ((uint64)Memory::GetArrayCount(pOutput) < (uint64)iWidth * iHeight * 3) return false;
    return DecompressJPG(pInput, iInputSize, iWidth, iHeight, pOutput);
}

} // namespace EngineCore
} // namespace Torvane
