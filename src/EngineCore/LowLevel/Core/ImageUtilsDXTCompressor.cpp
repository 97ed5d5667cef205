//------------------------------------------------------------------------------
// DXT encoder thread (without an encoder on this platform).
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtilsDXTCompressor.h"

namespace Torvane
{
namespace EngineCore
{

ImageUtils::DXTCompressor::DXTCompressor()
    : pInput(nullptr), iWidth(0), iHeight(0), iBytesPerPixel(3), pOutput(nullptr)
{
    SetName("DXTCompressorThread");
}

} // namespace EngineCore
} // namespace Torvane
