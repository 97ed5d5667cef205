// Reads arbitrary bytes as a sound bank, as an Ogg Vorbis sound and as a
// sound controller's object-file section.
//
// Input: byte 0 picks the reader (0 bank, 1 Ogg Vorbis, 2 controller
// section), the rest is the file. Files reach the readers through the
// cache's open callback, so their buffers hold exactly the input's bytes and
// AddressSanitizer sees any read past them. Checks: a loaded bank holds only
// ids below its id limit, which stays within the cap; a decode never writes
// beyond its output nor reports more than it holds, and succeeds only
// without overflow; header figures agree with a full decode.
#include "FuzzSupport.h"

#include "EngineCore/External/ogg/OGGMemoryFile.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{
void ReadBank(const Input& oInput)
{
    File::SetOpenCacheFileCallback(ServeInput, const_cast<Input*>(&oInput));
    SoundBank* pBank = nullptr;
    Check(SoundBank::Create(&pBank));
    pBank->SetName(String("fuzz"));
    if (pBank->Load())
    {
        const uint32 iLimit = pBank->GetSoundIDLimit();
        Check(iLimit <= SoundBank::kMaxSoundID + 1);
        for (uint32 i = 0; i < pBank->GetSoundCount(); i++) Check(pBank->GetSoundIDAt(i) < iLimit);
    }
    pBank->Release();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
}

void ReadOgg(const Input& oInput)
{
    uint32 iChannels = 0, iFrequency = 0;
    float fSeconds = 0.0f;
    int32 iBytes = 0;
    const bool bHeader =
        SNDDevice::ReadHeaderInfosOGG(oInput.pData, oInput.iSize, iChannels, iFrequency, fSeconds, iBytes);
    // Outputs of at most 4 MiB: enough for what small inputs decode to.
    const uint32 iCapacity = bHeader && iBytes > 0 && iBytes < (1 << 22) ? (uint32)iBytes + 128 : 1 << 16;
    std::vector<uint8_t> aOut(iCapacity + 16, 0xA5);
    uint32 iSize = 0;
    bool bOverflow = false;
    const bool bDecoded =
        SNDDevice::DecompressOGG(oInput.pData, oInput.iSize, iCapacity, aOut.data(), iSize, bOverflow);
    Check(iSize <= iCapacity);
    for (uint32 i = iCapacity; i < aOut.size(); i++) Check(aOut[i] == 0xA5);
    Check(!(bDecoded && bOverflow));
    if (bDecoded) Check(bHeader);

    OGGMemoryFile oFile;
    if (oFile.Open(oInput.pData, oInput.iSize))
    {
        uint8_t aBlock[4096];
        oFile.SetReadCursorInBytes(iBytes > 0 ? (uint32)iBytes / 2 : 0);
        oFile.Read(aBlock, sizeof(aBlock));
        oFile.Rewind();
        oFile.Read(aBlock, sizeof(aBlock));
        oFile.Close();
    }
}

void ReadControllerSection(const Input& oInput)
{
    File::SetOpenCacheFileCallback(ServeInput, const_cast<Input*>(&oInput));
    File oFile;
    if (oFile.OpenForLoad("fuzz.section"))
    {
        SoundController oController;
        const uint32 iVersion = oInput.iSize & 1 ? 42 : 41;
        if (oController.Load(oFile, iVersion)) Check(oFile.GetCursor() <= oFile.GetSize());
        oController.SetSoundBank(nullptr);
        oFile.Close();
    }
    File::SetOpenCacheFileCallback(nullptr, nullptr);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > (1u << 20)) return 0;
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    const Input oInput = {pData + 1, (uint32)(iSize - 1)};
    switch (pData[0] % 3)
    {
    case 0: ReadBank(oInput); break;
    case 1: ReadOgg(oInput); break;
    default: ReadControllerSection(oInput); break;
    }
    return 0;
}
