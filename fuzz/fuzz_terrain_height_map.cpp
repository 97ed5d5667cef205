// Reads arbitrary bytes as a terrain height-map file ("hmp").
//
// The reader gets the bytes through the cache's open callback, so the buffer
// holds exactly the input and AddressSanitizer sees any read past it.
// Checks: a map that loads holds width x height values; it saves to a file
// that loads back and saves to the same bytes again; lookups, writes and
// ranges stay inside it.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/Kernel/Kernel.h"

#include <cstdint>
#include <limits>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("hmp", {"Resources/HeightMaps"});
}

void CheckShape(const TerrainHeightMap& o)
{
    Check(o.GetValues().GetCount() == (uint32)o.GetWidth() * o.GetHeight());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));

    TerrainHeightMap* p = LoadFrom<TerrainHeightMap>(pData, (uint32)iSize);
    if (!p) return 0;
    CheckShape(*p);

    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    for (float a : {0.0f, 0.37f, 1.0f, -2.0f, 3.0f, fNaN}) p->GetInterpolatedValue(a, 1.0f - a);
    float fMin = 0.0f, fMax = 0.0f;
    p->FindValueRange(fMin, fMax);

    Check(p->Save());
    p->SetValue(p->GetWidth(), 0, 1.0f);
    p->SetValue(0, p->GetHeight(), 1.0f);
    p->Release();
    const std::string sFirst = ReadFile(WorkPath() + "Resources/HeightMaps/fuzz.hmp");
    TerrainHeightMap* pAgain = LoadFrom<TerrainHeightMap>(Data(sFirst), (uint32)sFirst.size());
    Check(pAgain != nullptr);
    CheckShape(*pAgain);
    Check(pAgain->Save());
    pAgain->Release();
    Check(ReadFile(WorkPath() + "Resources/HeightMaps/fuzz.hmp") == sFirst);
    return 0;
}
