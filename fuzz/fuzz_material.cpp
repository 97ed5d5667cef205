// Reads arbitrary bytes as a material file ("mat") and as a pixel-map file
// ("pmp").
//
// Both reach their reader through the cache's open callback, so the buffer
// holds exactly the input and AddressSanitizer sees any read past it.
// Checks: a material that loads saves to bytes that load back and save to
// the same bytes again; a pixel map that loads saves its size and stored
// word, and the saved file loads back to the same.
#include "FuzzSupport.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("mat", {"Resources/Materials", "Resources/PixelMaps"});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));

    if (GFXMaterial* p = LoadFrom<GFXMaterial>(pData, (uint32)iSize))
    {
        Check(p->Save());
        p->Release();
        const std::string sFirst = ReadFile(WorkPath() + "Resources/Materials/fuzz.mat");
        GFXMaterial* pAgain = LoadFrom<GFXMaterial>(Data(sFirst), (uint32)sFirst.size());
        Check(pAgain != nullptr);
        Check(pAgain->Save());
        pAgain->Release();
        Check(ReadFile(WorkPath() + "Resources/Materials/fuzz.mat") == sFirst);
    }

    if (GFXPixelMap* p = LoadFrom<GFXPixelMap>(pData, (uint32)iSize))
    {
        const uint32 iWord = p->iStoredWord;
        const uint16 w = p->GetWidth(), h = p->GetHeight();
        // No texture here: the map cannot be locked, and nothing draws.
        Check(!p->Lock());
        p->DrawRectangle(0, 0, 65535, 65535);
        p->CreateBrushFromRectangle(String("b"), 0, 0, 65535, 65535);
        Check(p->Save());
        p->Release();
        const std::string sFirst = ReadFile(WorkPath() + "Resources/PixelMaps/fuzz.pmp");
        GFXPixelMap* pAgain = LoadFrom<GFXPixelMap>(Data(sFirst), (uint32)sFirst.size());
        Check(pAgain != nullptr);
        Check(pAgain->iStoredWord == iWord && pAgain->GetWidth() == w && pAgain->GetHeight() == h);
        pAgain->Release();
    }
    return 0;
}
