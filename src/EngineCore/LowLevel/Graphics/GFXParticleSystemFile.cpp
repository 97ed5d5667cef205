//------------------------------------------------------------------------------
// The particle system file: versions 1 to 8 are read, version 8 is written.
// After the resource header, little-endian:
//   flags u32, emitter type u8, [v3+] emitter parameters 3 x f32,
//   maximum count u16, initially alive, generation rate, initial speed and
//   its random, life time and its random, gravity (s8) and its random,
//   friction (s8), time 1, time 2 (u8 each), colours 4 x GFXColor,
//   sizes 4 x f32, texture name (String),
//   [v4+] scale f32, [v5+] reserved, rotation speed and its random (u8),
//   [v6+] priority u8, [v7+] scale random u8, [v8] softness f32.
// Fields a version lacks keep their values, except the emitter parameters of
// files before version 3, which take per-shape defaults.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
uint32 Remaining(const File& oFile)
{
    return oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
}

uint32 PeekWord(File& oFile, uint32 iOffset)
{
    const uint8* p = oFile.GetStream().GetData() + oFile.GetCursor() + iOffset;
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

// Bytes before the texture name, and after it, in a file of version v.
uint32 HeadSize(uint8 v)
{
    return 4 + 1 + (v >= 3 ? 12 : 0) + 2 + 11 + 16 + 16;
}
uint32 TailSize(uint8 v)
{
    return (v >= 4 ? 4 : 0) + (v >= 5 ? 3 : 0) + (v >= 6 ? 1 : 0) + (v >= 7 ? 1 : 0) + (v >= 8 ? 4 : 0);
}

// Files before version 3 stored no emitter parameters: each shape had its own.
void SetOldEmitterDefaults(GFXParticleSystem& o)
{
    switch (o.iEmitterType)
    {
    case GFXParticleSystem::kEmitterTypeCone: o.aEmitterParams[0] = 0.3926991f; break;
    case GFXParticleSystem::kEmitterTypeDisc:
        o.aEmitterParams[0] = -1.5707964f;
        o.aEmitterParams[1] = 50.0f;
        break;
    case GFXParticleSystem::kEmitterTypeRing:
        o.aEmitterParams[0] = -1.5707964f;
        o.aEmitterParams[1] = 7.0f;
        break;
    case GFXParticleSystem::kEmitterTypeSphere:
        o.aEmitterParams[0] = -1.0f;
        o.aEmitterParams[1] = 10.0f;
        break;
    default: break;
    }
}
} // namespace

bool GFXParticleSystem::Reload()
{
    SetParticleTexture(nullptr);
    return Load();
}

bool GFXParticleSystem::Load()
{
    File oFile;
    uint8 v = 0;
    if (!OpenForLoadAndCheckHeader(oFile, v, kFileVersion)) return false;
    if (v > kFileVersion) v = kFileVersion;
    // The whole record is checked before any field changes: a cut file
    // leaves the system as it was.
    const uint32 iHead = HeadSize(v);
    const bool bComplete = Remaining(oFile) >= iHead + 4 &&
                           Remaining(oFile) - iHead - 4 >= (uint64)PeekWord(oFile, iHead) + TailSize(v);
    if (!bComplete)
    {
        Log::WarningF(Log::kCategoryLoadSave, "Truncated particle system file '%s'", GetName().GetBuffer());
        oFile.Close();
        return false;
    }
    oFile >> iSystemFlags >> iEmitterType;
    if (v >= 3) oFile >> aEmitterParams[0] >> aEmitterParams[1] >> aEmitterParams[2];
    else SetOldEmitterDefaults(*this);
    if (v < 2) iSystemFlags |= kFlagAutoStart;
    oFile >> iMaxCount >> iInitiallyAlive >> iGenerationRate >> iInitialSpeed >> iInitialSpeedRandom >> iLifeTime >>
        iLifeTimeRandom >> iGravity >> iGravityRandom >> iFriction >> iTime1 >> iTime2;
    for (GFXColor& c : aColors) oFile >> c;
    for (float& f : aSizes) oFile >> f;
    String sTexture;
    oFile >> sTexture;
    if (v >= 4) oFile >> fScale;
    if (v >= 5) oFile >> iReserved >> iRotationSpeed >> iRotationSpeedRandom;
    if (v >= 6) oFile >> iPriority;
    if (v >= 7) oFile >> iScaleRandom;
    if (v >= 8) oFile >> fSoftness;
    oFile.Close();

    GFXTexture* pNew = nullptr;
    Resource* pFound = nullptr;
    if (!sTexture.IsEmpty())
    {
        Kernel* pKernel = Kernel::GetInstance();
        ResourceFactory* pFactory = pKernel->GetResourceFactory();
        pFound = pFactory ? pFactory->GetResource(kTypeTexture, pKernel->GetPackName() + sTexture) : nullptr;
        if (pFound && pFound->GetType() == kTypeTexture) pNew = static_cast<GFXTexture*>(pFound);
    }
    SetParticleTexture(pNew);
    if (pFound) pFound->Release();
    SetModified(false);
    return true;
}

bool GFXParticleSystem::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    oFile << iSystemFlags << iEmitterType << aEmitterParams[0] << aEmitterParams[1] << aEmitterParams[2];
    oFile << iMaxCount << iInitiallyAlive << iGenerationRate << iInitialSpeed << iInitialSpeedRandom << iLifeTime
          << iLifeTimeRandom << iGravity << iGravityRandom << iFriction << iTime1 << iTime2;
    for (const GFXColor& c : aColors) oFile << c;
    for (float f : aSizes) oFile << f;
    oFile << (pTexture ? pTexture->GetNameForSave() : String());
    oFile << fScale << iReserved << iRotationSpeed << iRotationSpeedRandom << iPriority << iScaleRandom << fSoftness;
    const bool bClosed = oFile.Close();
    if (bClosed) SetModified(false);
    return bClosed;
}

} // namespace EngineCore
} // namespace Torvane
