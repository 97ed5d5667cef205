//------------------------------------------------------------------------------
// A particle system (resource type 14, "par", version 8): every parameter of
// an emitter and nothing that changes while an effect runs. Running effects
// are GFXParticleSystemInstance objects, which read the system on every
// update, from the main thread and from the particle updater's thread.
//
// Most parameters are kept quantised to one byte, as the file stores them:
// unsigned shares are 0..255 for 0..1, signed ones -127..127 for -1..1, and
// the life time counts eighths of a second.
//
// Index:
//   creation      Create, Release, Load/Reload/Save (GFXParticleSystemFile.cpp)
//   parameters    the setters, each with the quantisation of its field
//   references    SetParticleTexture, SearchReferencedResources
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;

class GFXParticleSystem : public Resource
{
public:
    static const uint8 kFileVersion = 8;

    enum EmitterType : uint8
    {
        kEmitterTypePoint = 0,
        kEmitterTypeCone = 1,
        kEmitterTypeDisc = 2,
        kEmitterTypeRing = 3,
        kEmitterTypeSphere = 4,
        kEmitterTypeLine = 5,
    };

    enum Flag : uint32
    {
        kFlagAdditiveBlending = 0x1,
        kFlagObjectSpace = 0x2,
        kFlagAutoStart = 0x4,
        kFlagTerrainCollisions = 0x8,
        kFlagFacingUp = 0x10,
        kFlagColliderCollisions = 0x20,
        kFlagDestroyOnCollision = 0x40,
        kFlagSynchronousUpdate = 0x100,
        kFlagVelocityOriented = 0x200,
    };

    GFXParticleSystem();
    ~GFXParticleSystem() override;

    // An empty system with one reference; false, with null, when memory runs
    // out.
    static bool Create(GFXParticleSystem** ppSystem);

    void Release() override;
    bool SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn) override;
    bool Load() override;
    // Drops the texture, then loads.
    bool Reload() override;
    bool Save() override;

    //--------------------------------------------------------------------------
    // Parameters
    //--------------------------------------------------------------------------
    // Stored as given.
    void SetPriority(uint8 i) { iPriority = i; }
    void SetEmitterType(uint8 i) { iEmitterType = i; }
    // Index 0 to 2; others are ignored.
    void SetEmitterParam(uint32 iIndex, float f)
    {
        if (iIndex < 3) aEmitterParams[iIndex] = f;
    }
    void SetParticleMaxCount(uint16 i) { iMaxCount = i; }
    void SetParticleSize0(float f) { aSizes[0] = f; }
    void SetParticleSize1(float f) { aSizes[1] = f; }
    void SetParticleSize2(float f) { aSizes[2] = f; }
    void SetParticleSize3(float f) { aSizes[3] = f; }
    void SetParticleColor0(const GFXColor& c) { aColors[0] = c; }
    void SetParticleColor1(const GFXColor& c) { aColors[1] = c; }
    void SetParticleColor2(const GFXColor& c) { aColors[2] = c; }
    void SetParticleColor3(const GFXColor& c) { aColors[3] = c; }

    void SetParticleUseAdditiveBlending(bool b) { SetFlag(kFlagAdditiveBlending, b); }
    void SetSystemUseObjectTransform(bool b) { SetFlag(kFlagObjectSpace, b); }
    void SetSystemUseAutoStart(bool b) { SetFlag(kFlagAutoStart, b); }
    void SetSystemUseCollisionsWithTerrain(bool b) { SetFlag(kFlagTerrainCollisions, b); }
    void SetSystemUseFacingUpParticles(bool b) { SetFlag(kFlagFacingUp, b); }
    void SetSystemUseCollisionsWithColliders(bool b) { SetFlag(kFlagColliderCollisions, b); }
    void SetSystemDestroyParticleOnCollision(bool b) { SetFlag(kFlagDestroyOnCollision, b); }
    void SetSystemUseSynchronousUpdate(bool b) { SetFlag(kFlagSynchronousUpdate, b); }
    void SetSystemUseVelocityOrientedParticles(bool b) { SetFlag(kFlagVelocityOriented, b); }

    // Clamped to 0..1, stored as truncate(x 255).
    void SetParticleInitialyAlive(float f) { iInitiallyAlive = Share(f); }
    void SetParticleGenerationRate(float f) { iGenerationRate = Share(f); }
    void SetParticleInitialSpeed(float f) { iInitialSpeed = Share(f); }
    void SetParticleInitialSpeedRandom(float f) { iInitialSpeedRandom = Share(f); }
    void SetParticleLifeTime(float f) { iLifeTime = Share(f); }
    void SetParticleLifeTimeRandom(float f) { iLifeTimeRandom = Share(f); }
    void SetParticleGravityRandom(float f) { iGravityRandom = Share(f); }
    void SetParticleRotationSpeed(float f) { iRotationSpeed = Share(f); }
    void SetParticleRotationSpeedRandom(float f) { iRotationSpeedRandom = Share(f); }
    void SetParticleTime1(float f) { iTime1 = Share(f); }
    void SetParticleTime2(float f) { iTime2 = Share(f); }
    void SetParticleScaleRandom(float f) { iScaleRandom = Share(f); }
    // Clamped to -1..1, stored as truncate(x 127).
    void SetParticleGravity(float f) { iGravity = SignedShare(f); }
    void SetParticleFriction(float f) { iFriction = SignedShare(f); }
    // Clamped to 1..32 and 0..32.
    void SetParticleScale(float f);
    void SetParticleSoftness(float f);
    // References the new texture (null allowed) and drops the old one.
    void SetParticleTexture(GFXTexture* pNewTexture);

    GFXTexture* GetParticleTexture() const { return pTexture; }
    uint32 GetSystemFlags() const { return iSystemFlags; }
    bool HasSystemFlag(uint32 i) const { return (iSystemFlags & i) != 0; }

    // Fields, in their documented order
    uint32 iSystemFlags;
    GFXTexture* pTexture;
    uint8 iPriority;
    uint8 iEmitterType;
    float aEmitterParams[3];
    int8 iFriction;
    uint8 iInitiallyAlive;
    uint8 iGenerationRate;
    uint16 iMaxCount;
    uint8 iInitialSpeed;
    uint8 iLifeTime;
    int8 iGravity;
    uint8 iRotationSpeed;
    // Carried by the file from version 5 on; nothing reads it.
    uint8 iReserved;
    uint8 iInitialSpeedRandom;
    uint8 iLifeTimeRandom;
    uint8 iGravityRandom;
    uint8 iRotationSpeedRandom;
    uint8 iTime1;
    uint8 iTime2;
    GFXColor aColors[4];
    float aSizes[4];
    float fSoftness;
    float fScale;
    uint8 iScaleRandom;

private:
    void SetFlag(uint32 i, bool b) { iSystemFlags = b ? (iSystemFlags | i) : (iSystemFlags & ~i); }
    static uint8 Share(float f);
    static int8 SignedShare(float f);
};

} // namespace EngineCore
} // namespace Torvane
