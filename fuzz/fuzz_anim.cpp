// Reads arbitrary bytes as an animation clip ("ani") when the first byte is
// even, else as an animation bank ("anb"), in player mode, where clips bake.
//
// The reader gets the bytes through the cache's open callback, so the buffer
// holds exactly the input and AddressSanitizer sees any read past it. A bank
// that names the clip "fuzz" gets the same bytes as that clip.
// Checks: what loads saves to bytes that load back and save to the same
// bytes again; every track of a clip evaluates at odd cursors, and a baked
// track holds one key per frame of its range.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cstdint>
#include <limits>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("ani", {"Resources/AnimClips", "Resources/AnimBanks"});
}

void EvaluateTrack(const AnimTrack& o)
{
    const AnimCurve& c = o.GetCurve();
    const float aCursors[] = {-1.0f,    0.0f, 0.5f,  7.9f,
                              65535.5f, 4e9f, 1e30f, std::numeric_limits<float>::quiet_NaN()};
    for (float t : aCursors)
    {
        Vector3 v;
        Quaternion q;
        float f;
        Vector2 v2;
        Vector4 v4;
        c.Evaluate(t, v);
        c.Evaluate(t, q);
        c.EvaluateInternal(t, f);
        c.EvaluateInternal(t, v2);
        c.EvaluateInternal(t, v4);
        uint32 lo, hi;
        if (c.FindKeyInterval(t, lo, hi))
            Check((lo == AnimCurve::kNoKey || lo < c.GetKeyCount()) &&
                  (hi == AnimCurve::kNoKey || hi < c.GetKeyCount()) && hi != lo);
    }
}

void RunClip(const uint8_t* pData, uint32 iSize)
{
    AnimClip* p = LoadAndRoundTrip<AnimClip>(pData, iSize, WorkPath() + "Resources/AnimClips/fuzz.ani");
    if (!p) return;
    uint64_t iBaked = 0;
    for (uint32 i = 0; i < p->GetChannelCount(); i++)
    {
        const AnimChannel& oChannel = p->GetChannelAt(i);
        for (uint32 j = 0; j < oChannel.GetTrackCount(); j++) EvaluateTrack(oChannel.GetTrackAt(j));
        for (uint32 iType = 1; iType <= 3; iType++)
        {
            const AnimTrack* pBaked = oChannel.GetTrack(iType, true);
            if (!pBaked) continue;
            EvaluateTrack(*pBaked);
            const AnimCurve& c = pBaked->GetCurve();
            if (!c.IsBaked()) continue;
            Check(c.GetKeyCount() == c.GetLastBakedFrame() - c.GetFirstBakedFrame() + 1);
            iBaked += c.GetKeyCount();
        }
    }
    Check(iBaked <= AnimClip::kMaxBakedFrameCount);
    p->Release();
}

void RunBank(const uint8_t* pData, uint32 iSize)
{
    AnimBank* p = LoadAndRoundTrip<AnimBank>(pData, iSize, WorkPath() + "Resources/AnimBanks/fuzz.anb");
    if (!p) return;
    for (uint32 i = 0; i < p->GetClipCount(); i++) Check(p->GetClipAt(i) != nullptr);
    p->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));
    if (iSize == 0 || iSize > 0xFFFFFFFFu) return 0;
    if ((pData[0] & 1) == 0)
        RunClip(pData + 1, (uint32)(iSize - 1));
    else
        RunBank(pData + 1, (uint32)(iSize - 1));
    return 0;
}
