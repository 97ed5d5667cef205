//------------------------------------------------------------------------------
// The particle system's parameters and references.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Torvane
{
namespace EngineCore
{

// The defaults are stored in file units: a byte of 128 is about half (128/255 = 0.502), times 85
// and 170 put the colour and size keys at one and two thirds of a life, and a life time of 128
// eighths is 16 seconds.
GFXParticleSystem::GFXParticleSystem()
    : Resource(kTypeParticleSystem), iSystemFlags(kFlagAutoStart), pTexture(nullptr), iPriority(127),
      iEmitterType(kEmitterTypePoint), aEmitterParams{0.0f, 0.0f, 0.0f}, iFriction(0), iInitiallyAlive(128),
      iGenerationRate(128), iMaxCount(128), iInitialSpeed(128), iLifeTime(128), iGravity(0), iRotationSpeed(0),
      iReserved(0), iInitialSpeedRandom(128), iLifeTimeRandom(128), iGravityRandom(128), iRotationSpeedRandom(128),
      iTime1(85), iTime2(170),
      aColors{GFXColor::FromBytes(255, 255, 34, 255), GFXColor::FromBytes(255, 34, 34, 255),
              GFXColor::FromBytes(34, 34, 34, 255), GFXColor::FromBytes(0, 0, 0, 0)},
      aSizes{0.1f, 1.0f, 0.5f, 0.0f}, fSoftness(0.5f), fScale(1.0f), iScaleRandom(128)
{
    AddFlags(kFlagCanBeSaved);
}

GFXParticleSystem::~GFXParticleSystem()
{
    // Gives back the texture reference through the setter, the one place that counts it.
    SetParticleTexture(nullptr);
}

bool GFXParticleSystem::Create(GFXParticleSystem** ppSystem)
{
    *ppSystem = nullptr;
    if (!QEL_ALLOC(*ppSystem, true, 0) || !*ppSystem)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate particle system");
        return false;
    }
    return true;
}

void GFXParticleSystem::Release()
{
    // The last release frees the object, so nothing may touch a member after it.
    if (--iRefCount > 0) return;
    GFXParticleSystem* pThis = this;
    Memory::Free(pThis);
}

uint8 GFXParticleSystem::Share(float f)
{
    // Truncates instead of rounding: 0.5 gives 127.5 and stores 127, and only 1.0 reaches 255.
    return (uint8)(int32)(Math::Clamp(f, 0.0f, 1.0f) * 255.0f);
}

int8 GFXParticleSystem::SignedShare(float f)
{
    // Scaling by 127 keeps the range symmetric: -1 stores -127, 0.5 stores 63, and -128 does not
    // occur.
    return (int8)(int32)(Math::Clamp(f, -1.0f, 1.0f) * 127.0f);
}

void GFXParticleSystem::SetParticleScale(float f)
{
    fScale = Math::Clamp(f, 1.0f, 32.0f);
}

void GFXParticleSystem::SetParticleSoftness(float f)
{
    fSoftness = Math::Clamp(f, 0.0f, 32.0f);
}

void GFXParticleSystem::SetParticleTexture(GFXTexture* pNewTexture)
{
    // Setting the same texture must stop here: the release below could otherwise drop its last
    // reference before AddRef takes a new one.
    if (pNewTexture == pTexture) return;
    if (pTexture) pTexture->Release();
    pTexture = pNewTexture;
    if (pTexture) pTexture->AddRef();
}

bool GFXParticleSystem::SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                                  bool /*bPassOn*/)
{
    return AddReference(pTexture, kTypeTexture, eFilter, aReferences, bModifiedOnly);
}

} // namespace EngineCore
} // namespace Torvane
