//------------------------------------------------------------------------------
// Decodes one TGA image on a worker thread.
//
// The output holds width x height x the header's bytes per pixel. Nothing in
// the engine uses it today: the JPEG decoder thread is the one the loaders
// start.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/ImageDecompressorThread.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

namespace Torvane
{
namespace EngineCore
{

class ImageUtils::TGADecompressor : public ImageDecompressorThread
{
public:
    TGADecompressor() : ImageDecompressorThread("TGADecompressorThread") {}
    ~TGADecompressor() override {}

private:
    bool Decode() const override;
};

} // namespace EngineCore
} // namespace Torvane
