// Feeds arbitrary bytes to the texture loader of DDS (24- and 32-bit, DXT1, DXT3, DXT5): the
// loader must refuse or decode within the bytes it has, and with no driver
// nothing is ever created.
#include "TextureFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    return QelFuzz::RunTextureLoader(pData, iSize, [](QelFuzz::GFXTexture& o, const uint8_t* p, uint32_t n)
                                     { return o.CreateFromMemoryDDS(p, n, "fuzz.dds", false); });
}
