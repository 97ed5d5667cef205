//------------------------------------------------------------------------------
// A sound: a resource of type 12 ("snd"), a short sound file (Ogg Vorbis or
// whatever the driver decodes) that the sound device holds whole as a sample.
// The file has no engine header. With a driver that cannot take Ogg Vorbis,
// the sound decodes on a thread of its own and counts as loading meanwhile.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Torvane
{
namespace EngineCore
{

class SNDSound : public Resource
{
public:
    // Files above this size are worth a warning: sounds are held whole.
    static const uint32 kBigFileSize = 102400;

    SNDSound();
    ~SNDSound() override;

    // A new empty sound with one reference; false, with null, when memory
    // runs out.
    static bool Create(SNDSound** ppSound);

    void Release() override;
    uint32 ComputeSystemMemoryUsed() override { return Resource::ComputeSystemMemoryUsed(); }
    bool Load() override;
    bool Reload() override;
    // Nothing to write: the file is the sound.
    bool Save() override;
    bool IsLoading() override { return pDecompressor != nullptr; }
    bool FinishLoading() override;

    SNDDevice::Handle GetSampleHandle() const { return hSample; }
    // Seconds.
    float GetLength() const { return fLength; }

private:
    static SNDDevice* Device();
    void WaitForDecode();

    [[maybe_unused]] uint32 iReserved; // always 0
    SNDDevice::Handle hSample;
    float fLength;
    SNDDevice::OGGDecompressor* pDecompressor;
};

} // namespace EngineCore
} // namespace Torvane
