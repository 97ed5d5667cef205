// Reads arbitrary bytes as a particle-system file ("par") when the first
// byte is even, else as a polygon-trail file ("tra").
//
// The reader gets the bytes through the cache's open callback, so the buffer
// holds exactly the input and AddressSanitizer sees any read past it.
// Checks: what loads saves to bytes that load back and save to the same
// bytes again; an emitter or a trail over what loaded runs a few frames.
#include "FuzzSupport.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("par", {"Resources/Particles", "Resources/Trails"});
}

void RunParticleSystem(const uint8_t* pData, uint32 iSize)
{
    GFXParticleSystem* p =
        LoadAndRoundTrip<GFXParticleSystem>(pData, iSize, WorkPath() + "Resources/Particles/fuzz.par");
    if (!p) return;
    // Keeps each input quick; the count itself is not what is under test.
    if (p->iMaxCount > 256) p->iMaxCount = 256;
    p->SetSystemUseSynchronousUpdate(true);
    GFXParticleSystemInstance oEmitter;
    oEmitter.SetRandomSeed(1);
    oEmitter.SetUseKillBox(true);
    oEmitter.SetParticleSystem(p);
    oEmitter.Play();
    for (int i = 0; i < 6; i++)
    {
        oEmitter.RunOneFrame(0.2f, nullptr);
        Check(oEmitter.GetParticleCount() <= oEmitter.GetCapacity());
    }
    oEmitter.SetParticleSystem(nullptr);
    p->Release();
}

void RunTrail(const uint8_t* pData, uint32 iSize)
{
    GFXPolygonTrail* p =
        LoadAndRoundTrip<GFXPolygonTrail>(pData, iSize, WorkPath() + "Resources/Trails/fuzz.tra");
    if (!p) return;
    if (p->iMaxCount > 256) p->iMaxCount = 256;
    GFXPolygonTrailInstance oTrail;
    oTrail.SetPolygonTrail(p);
    oTrail.Play();
    for (int i = 0; i < 6; i++)
    {
        oTrail.SetAnchor0(Vector3((float)i, 0.0f, 0.0f));
        oTrail.RunOneFrame(0.2f);
        Check(oTrail.GetSegmentCount() <= oTrail.GetCapacity());
        if (i == 3) oTrail.Pause();
    }
    oTrail.SetPolygonTrail(nullptr);
    p->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));
    if (pData[0] % 2 == 0) RunParticleSystem(pData + 1, (uint32)iSize - 1);
    else RunTrail(pData + 1, (uint32)iSize - 1);
    return 0;
}
