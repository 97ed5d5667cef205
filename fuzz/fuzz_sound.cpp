// Reads arbitrary bytes as a sound bank, as an Ogg Vorbis sound and as a
// sound controller's object-file section.
//
// Input: byte 0 picks the reader (0 bank, 1 Ogg Vorbis, 2 controller
// section, 3 Ogg Vorbis with every page's checksum made right first, so that
// changed bytes reach the Vorbis decoder instead of being dropped with their
// page), the rest is the file. Files reach the readers through the cache's
// open callback, so their buffers hold exactly the input's bytes and
// AddressSanitizer sees any read past them. Checks: a loaded bank holds only
// ids below its id limit, which stays within the cap; a decode never writes
// beyond its output nor reports more than it holds, and succeeds only
// without overflow; a decoder that failed keeps answering -1 through reads,
// rewinds and seeks; the check that sounds pass before they load refuses
// what does not decode.
#include "FuzzSupport.h"

#include "EngineCore/External/ogg/OGGMemoryFile.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <ogg/ogg.h>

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
    // A caller's own output: what the header claims when that is small, else
    // 64 KiB, and overflow reported past it.
    const uint32 iCapacity = bHeader && iBytes > 0 && iBytes < (1 << 20) ? (uint32)iBytes + 128 : 1 << 16;
    std::vector<uint8_t> aOut(iCapacity + 16, 0xA5);
    uint32 iSize = 0;
    bool bOverflow = false;
    const bool bDecoded =
        SNDDevice::DecompressOGG(oInput.pData, oInput.iSize, iCapacity, aOut.data(), iSize, bOverflow);
    Check(iSize <= iCapacity);
    for (uint32 i = iCapacity; i < aOut.size(); i++) Check(aOut[i] == 0xA5);
    Check(!(bDecoded && bOverflow));
    if (bDecoded) Check(bHeader);

    // What a sound loader does: check, then decode within the claim, which
    // the check bounded by what the data can hold.
    SNDDevice::OGGHeader oHeader;
    String sReason;
    const SNDDevice::OGGVerdict eVerdict =
        SNDDevice::CheckOGG(oInput.pData, oInput.iSize, SNDDevice::kOGGCheckAll | SNDDevice::kOGGCheckLength,
                            oHeader, sReason);
    if (eVerdict == SNDDevice::kOGGUsable && oHeader.iBytes >= 0)
    {
        Buffer oPCM;
        bool bGrownOverflow = false;
        const bool bGrown = SNDDevice::DecompressOGG(oInput.pData, oInput.iSize, (uint32)oHeader.iBytes + 128, oPCM,
                                                     bGrownOverflow);
        Check(oPCM.GetSize() <= (uint32)oHeader.iBytes + 128);
        // Every packet decoded in the check: only the claim can stop it.
        Check(bGrown || bGrownOverflow);
    }
    Check(eVerdict != SNDDevice::kOGGRefused || !sReason.IsEmpty());

    OGGMemoryFile oFile;
    if (oFile.Open(oInput.pData, oInput.iSize))
    {
        uint8_t aBlock[4096];
        // Lengths that are no whole number of frames.
        int32 n = oFile.Read(aBlock, 4093);
        Check(n >= -1 && n <= 4093);
        oFile.SetReadCursorInBytes(iBytes > 0 ? (uint32)iBytes / 2 : 0);
        n = oFile.Read(aBlock, sizeof(aBlock));
        const bool bFailed = oFile.HasFailed();
        Check(bFailed == (n < 0));
        const bool bRewound = oFile.Rewind();
        n = oFile.Read(aBlock, sizeof(aBlock));
        if (bFailed) Check(!bRewound && n == -1);
        for (uint32 i = 0; i < oFile.GetLinkCount() && oFile.SeekToLink(i); i++) oFile.Read(aBlock, 1000);
        oFile.Close();
    }
}

// Every page found from the start, one after the other, gets its checksum
// set; what follows the last whole page stays as it is.
std::vector<uint8_t> WithPageChecksums(const Input& oInput)
{
    std::vector<uint8_t> a(oInput.pData, oInput.pData + oInput.iSize);
    size_t i = 0;
    while (i + 27 <= a.size() && memcmp(&a[i], "OggS", 4) == 0)
    {
        const size_t iSegments = a[i + 26];
        if (i + 27 + iSegments > a.size()) break;
        size_t iBody = 0;
        for (size_t k = 0; k < iSegments; k++) iBody += a[i + 27 + k];
        if (i + 27 + iSegments + iBody > a.size()) break;
        ogg_page oPage;
        oPage.header = &a[i];
        oPage.header_len = (long)(27 + iSegments);
        oPage.body = &a[i] + oPage.header_len;
        oPage.body_len = (long)iBody;
        ogg_page_checksum_set(&oPage);
        i += 27 + iSegments + iBody;
    }
    return a;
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
    if (iSize < 1 || iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    const Input oInput = {pData + 1, (uint32)(iSize - 1)};
    switch (pData[0] % 4)
    {
    case 0: ReadBank(oInput); break;
    case 1: ReadOgg(oInput); break;
    case 2: ReadControllerSection(oInput); break;
    default:
    {
        const std::vector<uint8_t> a = WithPageChecksums(oInput);
        ReadOgg(Input{a.data(), (uint32)a.size()});
        break;
    }
    }
    return 0;
}
