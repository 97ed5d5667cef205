// Feeds arbitrary bytes to the texture loader of ETC (ETC1 in a PVR container): the
// loader must refuse or decode within the bytes it has, and with no driver
// nothing is ever created.
#include "TextureFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    return QelFuzz::RunTextureLoader(pData, iSize, [](QelFuzz::GFXTexture& o, const uint8_t* p, uint32_t n)
                                     { return o.CreateFromMemoryPVR(p, n, "fuzz.etc", true); });
}
