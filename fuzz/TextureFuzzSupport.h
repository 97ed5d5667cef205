//------------------------------------------------------------------------------
// What the texture loader fuzz targets share: a started kernel whose graphics
// device says it is initialised but has no driver, so that a loader runs all
// its CPU work (header checks, decoding, resampling, DXT decompression, the
// software mip chain) and only the hardware upload answers false. The first
// input byte chooses the device's answers; the rest is the file.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "FuzzSupport.h"

#include <cstdint>
#include <vector>

namespace QelFuzz
{
using Torvane::EngineCore::GFXDevice;
using Torvane::EngineCore::GFXTexture;
using Torvane::EngineCore::Kernel;

inline GFXDevice* TextureDevice()
{
    static GFXDevice* pDevice = nullptr;
    if (!pDevice)
    {
        Kernel::GetInstance()->Init(Kernel::kModePlayer);
        pDevice = Kernel::GetInstance()->GetGFXDevice();
        Check(pDevice != nullptr);
        pDevice->eDriver = GFXDevice::kDriverNone;
        pDevice->bInitialized = true;
        pDevice->iMaxTextureSize = 2048;
        pDevice->iColorFormat16 = 22;
        pDevice->iColorFormat24 = 1;
        pDevice->iColorFormat32 = 3;
    }
    return pDevice;
}

// Runs one loader on the file part of the input with the device's answers
// taken from its first byte.
template <typename F>
int RunTextureLoader(const uint8_t* pData, size_t iSize, F fLoad)
{
    if (iSize < 1) return 0;
    GFXDevice* pDevice = TextureDevice();
    const uint8_t iChoice = pData[0];
    pDevice->bTextureS3TC = (iChoice & 1) != 0;
    pDevice->bTextureMipmaps = (iChoice & 2) == 0;
    pDevice->bTextureNPOT = (iChoice & 4) != 0;
    pDevice->bTexturePVRTC = pDevice->bTextureETC1 = true;
    // The file in a buffer of exactly its size, so any read past it is seen.
    std::vector<uint8_t> aFile(pData + 1, pData + iSize);
    GFXTexture* pTexture = nullptr;
    Check(GFXTexture::CreateEmpty(&pTexture));
    const bool bCreated = fLoad(*pTexture, aFile.empty() ? nullptr : aFile.data(), (uint32)aFile.size());
    // No driver: nothing can have been created.
    Check(!bCreated && pTexture->iFormat == 0 && pTexture->iHandle == 0);
    pTexture->Release();
    return 0;
}
} // namespace QelFuzz
