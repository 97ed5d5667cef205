//------------------------------------------------------------------------------
// Decodes one JPEG image on a worker thread, for the JPEG texture loader.
//
// The owner copies the file into pInput, reads the size with the memory
// form of ReadHeaderInfosJPG, allocates pOutput (width x height x 3 bytes)
// and starts the thread; the output is R, G, B, bottom line first.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/ImageDecompressorThread.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

namespace Torvane
{
namespace EngineCore
{

class ImageUtils::JPGDecompressor : public ImageDecompressorThread
{
public:
    JPGDecompressor() : ImageDecompressorThread("JPGDecompressorThread") {}
    ~JPGDecompressor() override {}

private:
    bool Decode() const override;
};

} // namespace EngineCore
} // namespace Torvane
