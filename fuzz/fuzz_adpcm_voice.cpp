// Decodes arbitrary bytes as an ADPCM voice stream from another player. The
// first byte picks the rate and the pace of the passes; the rest arrives in
// pieces between passes, as network records do. The input buffer grows to
// exactly what it holds, so AddressSanitizer sees any read past the bytes.
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <cstdint>
#include <cstdlib>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 2) return 0;
    static const uint16 aRates[4] = {5000, 8000, 11025, 22050};
    const uint8 iControl = pData[0];
    SNDStream s;
    s.SetMode(SNDStream::kModeDecode);
    s.SetAudioChannelCount(1);
    s.SetAudioFrequency(aRates[iControl & 3]);
    if (!s.OpenStreamForDecode(nullptr, true)) abort();
    const float fStep = 0.001f * (float)(1 + ((iControl >> 2) & 63));
    const uint8_t* p = pData + 1;
    size_t iLeft = iSize - 1;
    size_t iPiece = 1 + (size_t)(iControl >> 5) * 97;
    uint32 iFed = 0;
    for (int iPass = 0; iPass < 400 && (iLeft > 0 || iPass < 40); iPass++)
    {
        if (iLeft > 0 && (iPass & 3) == 0)
        {
            const size_t n = iPiece < iLeft ? iPiece : iLeft;
            s.LockInputAudioBuffer();
            // Drop what was consumed so that new bytes land at the end of
            // an exactly sized block.
            s.ClearInputAudioBuffer();
            Buffer& oIn = s.GetInputAudioBuffer();
            Buffer oExact;
            oExact.Reserve(oIn.GetSize() + (uint32)n);
            oExact.AddData(oIn.GetSize(), oIn.GetData());
            oExact.AddData((uint32)n, p);
            oIn = oExact;
            iFed = oIn.GetSize();
            s.UnlockInputAudioBuffer();
            p += n;
            iLeft -= n;
        }
        s.AddClockTime(fStep);
        s.BufferAndDecodeAudio();
        s.LockInputAudioBuffer();
        if (s.GetInputPosition() > s.GetInputAudioBuffer().GetSize() || s.GetInputAudioBuffer().GetSize() != iFed)
            abort();
        s.UnlockInputAudioBuffer();
        s.LockOutputAudioBuffer();
        Buffer& oOut = s.GetOutputAudioBuffer().oBuffer;
        if (oOut.GetSize() & 1) abort();
        // A consumer takes the output now and then, sometimes more than
        // there is (the mixer's owed time).
        if (iPass % 5 == 4) s.ClearOutputAudioBuffer(oOut.GetSize() + (iPass & 8));
        s.UnlockOutputAudioBuffer();
    }
    return 0;
}
