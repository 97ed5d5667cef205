//------------------------------------------------------------------------------
// A music: a resource of type 13 ("mus"), a sound file that the device plays
// as a stream from the copy of the file this resource keeps for as long as
// the stream is open. The file has no engine header.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Torvane
{
namespace EngineCore
{

class SNDMusic : public Resource
{
public:
    SNDMusic();
    ~SNDMusic() override;

    // A new empty music with one reference; false, with null, when memory
    // runs out.
    static bool Create(SNDMusic** ppMusic);

    void Release() override;
    uint32 ComputeSystemMemoryUsed() override { return Resource::ComputeSystemMemoryUsed() + oFileData.GetSize(); }
    bool Load() override;
    bool Reload() override;
    bool Save() override;

    SNDDevice::Handle GetStreamHandle() const { return hStream; }
    // Seconds; 0 when the driver does not tell (SDL_mixer).
    float GetLength() const { return fLength; }
    float GetCursor() const;

private:
    static SNDDevice* Device();
    // Reads the whole file into the file data and opens the stream on it:
    // -1 when the file cannot be opened, 0 when the stream cannot, 1.
    int32 OpenStream(bool bSkipAdditionalPath);
    // The file data may be streamed by the device; false, logged, when not.
    bool IsPlayable(const SNDDevice& oDevice);

    [[maybe_unused]] uint32 iReserved; // always 0
    Buffer oFileData;
    SNDDevice::Handle hStream;
    float fLength;
};

} // namespace EngineCore
} // namespace Torvane
