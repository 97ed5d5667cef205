//------------------------------------------------------------------------------
// DXT encoder thread (without an encoder on this platform).
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtilsDXTCompressor.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

ImageUtils::DXTCompressor::DXTCompressor()
    : pInput(nullptr), iWidth(0), iHeight(0), iBytesPerPixel(3), pOutput(nullptr)
{
    SetName("DXTCompressorThread");
}

ImageUtils::DXTCompressor::~DXTCompressor()
{
    while (IsRunning()) usleep(1000);
    Memory::FreeArray(pInput);
    Memory::FreeArray(pOutput);
}

} // namespace EngineCore
} // namespace Torvane
