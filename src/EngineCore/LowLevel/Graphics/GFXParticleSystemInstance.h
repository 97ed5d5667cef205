//------------------------------------------------------------------------------
// One running particle emitter over a GFXParticleSystem: it spawns particles
// at the system's rate and shape, ages, moves, colours, sizes and turns them,
// lets them collide with the terrain and with colliders, and keeps an
// approximate bounding box for culling.
//
// The particles are double-buffered in one block of 2 x capacity records: the
// front half is what gets drawn, the back half is what an update works on,
// on the main thread or on the particle updater's thread. While an update is
// queued (state flag 0x8) the back list, its count, the emission clock, the
// spawned count, the random generator and the object frame belong to that
// job; the main thread touches only the front list and reads the done flag.
// The job reads the emitter's settings and the owner's placement as they were
// when it was queued.
// Anything that frees the storage or the system waits for a queued job.
//
// Each emitter draws its random numbers from a generator of its own (the
// engine's shared one is for the main thread only), seeded from the shared
// one when made; a given seed replays the same effect on either thread.
//
// Index:
//   particle record     GFXParticle
//   scene queries       GFXParticleSceneQueries, SetSceneQueries
//   control             Play, Pause, Stop, SetParticleSystem
//   the frame           RunOneFrame, UpdateParticles, Reinit and the steps
//   object files        Save, Load (the emitter section)
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXParticleSystem;
class Scene;
class Transform;

// One particle; also the record the device draws.
struct GFXParticle
{
    // In eighths of a second at life-time factor 1.
    float fAge;
    // World space, or the owning object's space under system flag 0x2.
    Vector3 oPosition;
    float fSize;
    GFXColor oColor;
    // Units per second.
    Vector3 oVelocity;
    uint8 iLife;
    int8 iGravity;
    uint8 iSizeFactor;
    // 65535 is one turn.
    uint16 iAngle;
    int8 iRotationSpeed;
};

// What an update asks of its scene. The scene subsystem answers through
// these; until it has a terrain and collider geometry the default answers
// "none". Called from the updater's thread too: implementations only read.
struct GFXParticleSceneQueries
{
    bool (*HasTerrain)(Scene* pScene);
    // Height and normal at (x, z) of world space; false outside the terrain.
    bool (*GetTerrainHeightAndNormal)(Scene* pScene, float x, float z, float& fHeight, Vector3& oNormal);
    // Whether the scene holds objects of the collider kind (type bit 0x80).
    bool (*HasColliders)(Scene* pScene);
    // Held around a whole update that casts rays against colliders.
    void (*LockDynamics)(Scene* pScene, bool bLock);
    // The first hit against colliders' static geometry within the length.
    bool (*LaunchRayOnObjectStaticGeomFast)(Scene* pScene, const Vector3& oOrigin, const Vector3& oDirection,
                                            float fLength, Vector3& oNormal);
};

class GFXParticleSystemInstance : public GFXRenderable
{
public:
    enum StateFlag : uint16
    {
        kStatePaused = 0x2,
        kStateReinitDue = 0x4,
        kStateUpdateQueued = 0x8,
        kStateUpdateDone = 0x10,
    };

    enum Option : uint16
    {
        kOptionUseKillBox = 0x2,
    };

    // Particles the bounding box samples besides the first.
    static const uint32 kBoundingBoxSamples = 16;

    GFXParticleSystemInstance();
    // Waits for a queued update, then frees the particles and the system.
    ~GFXParticleSystemInstance() override;

    // Null restores the default answers.
    static void SetSceneQueries(const GFXParticleSceneQueries* pQueries);

    //--------------------------------------------------------------------------
    // Control
    //--------------------------------------------------------------------------
    void Play() { iStateFlags.fetch_and((uint16)~kStatePaused); }
    void Pause() { iStateFlags.fetch_or(kStatePaused); }
    // Empties the front list; the next frame starts over, paused.
    void Stop();
    // References the new system (null allowed) and drops the old one; a
    // system without auto-start leaves the emitter empty and paused.
    void SetParticleSystem(GFXParticleSystem* pNewSystem);
    GFXParticleSystem* GetParticleSystem() const { return pSystem; }

    //--------------------------------------------------------------------------
    // The frame
    //--------------------------------------------------------------------------
    // True when the front list holds particles.
    bool RunOneFrame(float fFrameTime, Scene* pScene);
    // One update of the back list; run by RunOneFrame or by the updater.
    void UpdateParticles(float fTime, Scene* pScene);
    // The updater's answer for a job it will never run (it is going away):
    // the emitter takes its back list as it was.
    void CancelQueuedUpdate() { iStateFlags.fetch_or(kStateUpdateDone, std::memory_order_release); }
    void Reinit();
    bool CreateParticleList();
    void DestroyParticleList();
    void CreateSomeParticles(float fTime);
    void CreateOneParticle();
    void UpdateBoundingBox(float fBlend);

    // The emitter's own generator: (0, 1], and a + Rand() x (b - a), or a
    // when a and b are closer than 1e-6.
    float Rand();
    float Rand(float a, float b);
    void SetRandomSeed(int32 iSeed);

    //--------------------------------------------------------------------------
    // Settings and state
    //--------------------------------------------------------------------------
    uint16 GetStateFlags() const { return iStateFlags.load(std::memory_order_acquire); }
    bool IsPaused() const { return (GetStateFlags() & kStatePaused) != 0; }
    uint16 GetOptions() const { return iOptions; }
    void SetUseKillBox(bool b) { iOptions = b ? (iOptions | kOptionUseKillBox) : (iOptions & ~kOptionUseKillBox); }
    void SetKillBox(const Vector3& oMin, const Vector3& oMax)
    {
        oKillBoxMin = oMin;
        oKillBoxMax = oMax;
    }
    void SetEmitterPosition(const Vector3& v) { oEmitterPosition = v; }
    const Vector3& GetEmitterPosition() const { return oEmitterPosition; }
    void SetEmitterRotation(const Quaternion& q) { oEmitterRotation = q; }
    const Quaternion& GetEmitterRotation() const { return oEmitterRotation; }
    void SetGenerationRateFactor(float f) { fGenerationRateFactor = f; }
    float GetGenerationRateFactor() const { return fGenerationRateFactor; }
    void SetUniformScale(float f) { fUniformScale = f; }
    float GetUniformScale() const { return fUniformScale; }
    void SetLifeTimeFactor(float f) { fLifeTimeFactor = f; }
    float GetLifeTimeFactor() const { return fLifeTimeFactor; }
    const Vector3& GetKillBoxMin() const { return oKillBoxMin; }
    const Vector3& GetKillBoxMax() const { return oKillBoxMax; }
    void SetInitialSpeedFactor(float f) { fInitialSpeedFactor = f; }
    float GetInitialSpeedFactor() const { return fInitialSpeedFactor; }
    void SetObjectTransform(Transform* p) { pObjectTransform = p; }

    uint16 GetCapacity() const { return iCapacity; }
    uint16 GetParticleCount() const { return iFrontCount; }
    const GFXParticle* GetParticles() const { return pParticles; }
    uint16 GetSpawnedThisFrame() const { return iSpawnedThisFrame; }
    float GetPendingTime() const { return fPendingTime; }
    const Vector3& GetBoundingBoxMin() const { return oBoundingBoxMin; }
    const Vector3& GetBoundingBoxMax() const { return oBoundingBoxMax; }

    //--------------------------------------------------------------------------
    // References and object files
    //--------------------------------------------------------------------------
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn);
    bool Save(File& oFile) const;
    // True only when the system was found; the placement is read anyway.
    bool Load(File& oFile);

private:
    // What an update reads of the emitter's settings and of the owning
    // object's placement, taken on the main thread before each update: the
    // main thread may change them while a job runs.
    struct JobSettings
    {
        bool bFrame = false;
        Vector3 oOrigin;
        Vector3 aAxes[3];
        Vector3 aInverseAxes[3];
        Vector3 oEmitterPosition;
        Quaternion oEmitterRotation;
        float fGenerationRateFactor = 1.0f;
        float fUniformScale = 1.0f;
        float fLifeTimeFactor = 1.0f;
        float fInitialSpeedFactor = 8.0f;
        bool bKillBox = false;
        Vector3 oKillBoxMin;
        Vector3 oKillBoxMax;

        Vector3 ToWorldPoint(const Vector3& v) const { return oOrigin + ToWorldVector(v); }
        Vector3 ToWorldVector(const Vector3& v) const { return aAxes[0] * v.x + aAxes[1] * v.y + aAxes[2] * v.z; }
        Vector3 ToLocalVector(const Vector3& v) const
        {
            return aInverseAxes[0] * v.x + aInverseAxes[1] * v.y + aInverseAxes[2] * v.z;
        }
    };

    GFXParticleSystemInstance(const GFXParticleSystemInstance&) = delete;
    GFXParticleSystemInstance& operator=(const GFXParticleSystemInstance&) = delete;

    void WaitForQueuedUpdate();
    void TakeJobSettings();
    void CopyBackToFront();
    void CopyFrontToBack();
    void UpdateParticle(GFXParticle& o, float fTime, float fFrictionStep, uint32 iRotationUnit, float fSizeScale,
                        float k1, float k2);

    // Fields, in their documented order; the state flags are shared with the
    // updater's thread.
    std::atomic<uint16> iStateFlags;
    uint16 iOptions;
    GFXParticleSystem* pSystem;
    GFXParticle* pParticles;
    uint16 iCapacity;
    uint16 iFrontCount;
    float fEmissionClock;
    float fEmissionDelay;
    Vector3 oEmitterPosition;
    Quaternion oEmitterRotation;
    float fGenerationRateFactor;
    float fUniformScale;
    float fLifeTimeFactor;
    float fInitialSpeedFactor;
    Transform* pObjectTransform;
    Vector3 oBoundingBoxMin;
    Vector3 oBoundingBoxMax;
    Vector3 oKillBoxMin;
    Vector3 oKillBoxMax;
    GFXParticle* pBackList;
    uint16 iBackCount;
    uint16 iSpawnedThisFrame;
    float fPendingTime;

    int32 iRandomState;
    JobSettings oJob;
};

} // namespace EngineCore
} // namespace Torvane
