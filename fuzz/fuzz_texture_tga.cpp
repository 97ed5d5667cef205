// Feeds arbitrary bytes to the texture loader of TGA (types 2 and 10, 24 and 32 bits): the
// loader must refuse or decode within the bytes it has, and with no driver
// nothing is ever created.
#include "TextureFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    return QelFuzz::RunTextureLoader(pData, iSize, [](QelFuzz::GFXTexture& o, const uint8_t* p, uint32_t n)
                                     { return o.CreateFromMemoryTGA(p, n, "fuzz.tga"); });
}
