//------------------------------------------------------------------------------
// The particle emitter: spawning, the per-particle update, the frame's
// hand-over between the front and back lists, and the emitter section of
// object files.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
//------------------------------------------------------------------------------
// Scene queries: none until the scene answers them
//------------------------------------------------------------------------------
bool NoTerrain(Scene*)
{
    return false;
}
bool NoHeight(Scene*, float, float, float&, Vector3&)
{
    return false;
}
bool NoColliders(Scene*)
{
    return false;
}
void NoLock(Scene*, bool) {}
bool NoHit(Scene*, const Vector3&, const Vector3&, float, Vector3&)
{
    return false;
}

// The default table keeps the pointer below from being null, so the update can call through it
// without a test.
const GFXParticleSceneQueries oNoSceneQueries = {NoTerrain, NoHeight, NoColliders, NoLock, NoHit};
std::atomic<const GFXParticleSceneQueries*> pSceneQueries{&oNoSceneQueries};

//------------------------------------------------------------------------------
// Parabolic sine and cosine, for -pi..pi
//------------------------------------------------------------------------------
float FastSin(float x)
{
    // The parabola 4/pi x - 4/pi² x|x| meets the sine at 0, ±pi/2 and ±pi, and the second line
    // bends it closer in between. For x = pi/6 the parabola gives 0.5556, and 0.5556 + 0.225
    // (0.3086 - 0.5556) gives 0.5. Outside -pi..pi the result is meaningless.
    const float y = 1.2732395f * x - 0.4052847f * x * std::fabs(x);
    return y + 0.225f * (y * std::fabs(y) - y);
}

float FastCos(float x)
{
    // The cosine is the sine a quarter turn ahead. The wrap keeps the argument in FastSin's range:
    // pi becomes 3/2 pi, then -pi/2, and gives -1.
    x += Math::kHalfPi;
    if (x > Math::kPi) x -= 2.0f * Math::kPi;
    return FastSin(x);
}

// The four constants belong together: 16807 x 127773 + 2836 = 2147483647. Changing one alone
// breaks the overflow-free multiplication in Rand.
const int32 kRandModulus = 2147483647;
const int32 kRandMultiplier = 16807;
const int32 kSchrageQuotient = 127773;
const int32 kSchrageRemainder = 2836;

void GrowBox(Vector3& oMin, Vector3& oMax, const Vector3& v)
{
    for (int i = 0; i < 3; i++)
    {
        if (v[i] < oMin[i]) oMin[i] = v[i];
        if (v[i] > oMax[i]) oMax[i] = v[i];
    }
}

// Sides outside the stored box are taken at once, sides inside are reached
// by the fraction.
void BlendBox(Vector3& oMin, Vector3& oMax, const Vector3& oSampleMin, const Vector3& oSampleMax, float f)
{
    // With a fraction of 0.1, a lower side at 0 moves to 1 for a sample at 10, but jumps straight
    // to -5 for a sample at -5. A fraction of 1 replaces the stored box by the sample.
    for (int i = 0; i < 3; i++)
    {
        oMin[i] = oSampleMin[i] < oMin[i] ? oSampleMin[i] : oMin[i] + f * (oSampleMin[i] - oMin[i]);
        oMax[i] = oSampleMax[i] > oMax[i] ? oSampleMax[i] : oMax[i] + f * (oSampleMax[i] - oMax[i]);
    }
}
} // namespace

//------------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------------
GFXParticleSystemInstance::GFXParticleSystemInstance()
    : iStateFlags(0), iOptions(0), pSystem(nullptr), pParticles(nullptr), iCapacity(0), iFrontCount(0),
      fEmissionClock(0.0f), fEmissionDelay(0.0f), fGenerationRateFactor(1.0f), fUniformScale(1.0f),
      fLifeTimeFactor(1.0f), fInitialSpeedFactor(8.0f), pObjectTransform(nullptr),
      oKillBoxMin(-9999.0f, -9999.0f, -9999.0f), oKillBoxMax(9999.0f, 9999.0f, 9999.0f), pBackList(nullptr),
      iBackCount(0), iSpawnedThisFrame(0), fPendingTime(0.0f), iRandomState(1)
{
    // Seeds from the engine's shared generator, so that emitters do not all run through the same
    // sequence.
    SetRandomSeed((int32)(Math::Rand() * 2147483646.0f));
}

GFXParticleSystemInstance::~GFXParticleSystemInstance()
{
    // The list goes first because destroying it waits for a queued job, and that job still reads
    // the system released next.
    DestroyParticleList();
    if (pSystem) pSystem->Release();
}

void GFXParticleSystemInstance::SetSceneQueries(const GFXParticleSceneQueries* pQueries)
{
    // Null brings back the default table, which answers every query with false.
    pSceneQueries.store(pQueries ? pQueries : &oNoSceneQueries);
}

//------------------------------------------------------------------------------
// Random numbers: the engine's minimal standard generator, one per emitter
//------------------------------------------------------------------------------
void GFXParticleSystemInstance::SetRandomSeed(int32 iSeed)
{
    // Folds any seed into 1..2147483646. Zero must not become the state, since multiplying it
    // yields zero for ever: a seed of 2147483647 folds to 0 and becomes 1, and -1 becomes
    // 2147483646.
    int64 iState = (int64)iSeed % kRandModulus;
    if (iState < 0) iState += kRandModulus;
    iRandomState = iState ? (int32)iState : 1;
}

float GFXParticleSystemInstance::Rand()
{
    // Computes state x 16807 mod 2147483647 in 32 bits. Up to 127773 the product still fits (at
    // most 2147480811). Larger states use Schrage's split into quotient and remainder, whose
    // difference stays in range and needs at most one correction by the modulus.
    int32 iSeed = iRandomState;
    if (iSeed > kSchrageQuotient)
    {
        iSeed = kRandMultiplier * (iSeed % kSchrageQuotient) - kSchrageRemainder * (iSeed / kSchrageQuotient);
        if (iSeed <= 0) iSeed += kRandModulus;
    }
    else
    {
        iSeed = (kRandMultiplier * iSeed) % kRandModulus;
    }
    iRandomState = iSeed;
    // The factor is 2 to the power of -31. The result is above 0 but can be exactly 1, because the
    // largest states round up to 2147483648 as a float. Callers that turn it into an index have to
    // clamp.
    return (float)(uint32)iSeed * 4.656612873077392578125e-10f;
}

float GFXParticleSystemInstance::Rand(float a, float b)
{
    // Equal bounds return without drawing, so a random share of zero uses up no number and shifts
    // the sequence of the draws that follow.
    if (std::fabs(b - a) < 1e-6f) return a;
    return a + Rand() * (b - a);
}

//------------------------------------------------------------------------------
// Control
//------------------------------------------------------------------------------
void GFXParticleSystemInstance::Stop()
{
    // Emptying the front list takes effect at once, while a running job is left alone. The reinit
    // flag makes the next frame wait for that job and discard its particles, and the pause flag
    // keeps that restart from spawning new ones. The flags are changed atomically because the job
    // sets its own bit in the same word.
    iFrontCount = 0;
    iStateFlags.fetch_or(kStatePaused | kStateReinitDue);
}

void GFXParticleSystemInstance::SetParticleSystem(GFXParticleSystem* pNewSystem)
{
    if (pNewSystem == pSystem) return;
    // A queued job reads the system: it must not go away under it.
    WaitForQueuedUpdate();
    if (pSystem) pSystem->Release();
    pSystem = pNewSystem;
    if (pSystem) pSystem->AddRef();
    // A system without auto start leaves the emitter in the state Stop does. With auto start and
    // an unchanged maximum count the present particles live on under the new system; a different
    // count makes RunOneFrame rebuild the list.
    if (pSystem && !pSystem->HasSystemFlag(GFXParticleSystem::kFlagAutoStart))
    {
        iFrontCount = 0;
        iStateFlags.fetch_or(kStatePaused | kStateReinitDue);
    }
}

void GFXParticleSystemInstance::WaitForQueuedUpdate()
{
    for (;;)
    {
        // Polls once a millisecond until no job is queued or the queued one is done. The acquire
        // load pairs with the release at the end of UpdateParticles, so the job's particles are
        // visible afterwards. Calling this from inside the job would never return, as the done
        // flag is set last.
        const uint16 i = iStateFlags.load(std::memory_order_acquire);
        if (!(i & kStateUpdateQueued) || (i & kStateUpdateDone)) return;
        usleep(1000);
    }
}

void GFXParticleSystemInstance::TakeJobSettings()
{
    // Copies what the main thread may change while a job runs, so that one job sees one consistent
    // set. It may be called only while no job is running: Reinit waits first, and RunOneFrame
    // checks the flags.
    JobSettings& o = oJob;
    o.oEmitterPosition = oEmitterPosition;
    o.oEmitterRotation = oEmitterRotation;
    o.fGenerationRateFactor = fGenerationRateFactor;
    o.fUniformScale = fUniformScale;
    o.fLifeTimeFactor = fLifeTimeFactor;
    o.fInitialSpeedFactor = fInitialSpeedFactor;
    o.bKillBox = (iOptions & kOptionUseKillBox) != 0;
    o.oKillBoxMin = oKillBoxMin;
    o.oKillBoxMax = oKillBoxMax;
    o.bFrame = pObjectTransform != nullptr;
    // Without a transform the origin and axes keep old values; users test the frame flag before
    // they convert anything.
    if (!pObjectTransform) return;
    o.oOrigin = Vector3();
    pObjectTransform->LocalToGlobal(o.oOrigin, true, true, true, true);
    // Records where the transform takes each unit vector, in both directions, so that the job
    // converts with these copies and does not touch the transform object.
    for (int i = 0; i < 3; i++)
    {
        Vector3 v, w;
        v[i] = 1.0f;
        w[i] = 1.0f;
        pObjectTransform->LocalToGlobal(v, false, true, true, true);
        pObjectTransform->GlobalToLocal(w, false, true, true, true);
        o.aAxes[i] = v;
        o.aInverseAxes[i] = w;
    }
}

//------------------------------------------------------------------------------
// Storage
//------------------------------------------------------------------------------
bool GFXParticleSystemInstance::CreateParticleList()
{
    // One block holds both lists: a maximum count of 128 allocates 256 particles, with the back
    // list starting at index 128. A count of zero or a failed allocation leaves no list and a
    // capacity of 0, and RunOneFrame tries again on its next call.
    DestroyParticleList();
    iCapacity = pSystem ? pSystem->iMaxCount : 0;
    if (iCapacity && !QEL_ALLOC_ARRAY(pParticles, 2u * iCapacity, true, 0)) pParticles = nullptr;
    if (!pParticles)
    {
        iCapacity = 0;
        return false;
    }
    pBackList = pParticles + iCapacity;
    return true;
}

void GFXParticleSystemInstance::DestroyParticleList()
{
    // The job writes into the block freed below, so it has to finish first.
    WaitForQueuedUpdate();
    if (pParticles) Memory::FreeArray(pParticles);
    pParticles = nullptr;
    pBackList = nullptr;
    iCapacity = 0;
    iFrontCount = 0;
    iBackCount = 0;
    // The finished job's result has gone with the list, so it must not be collected later. The
    // pause and reinit flags survive.
    iStateFlags.fetch_and((uint16) ~(kStateUpdateQueued | kStateUpdateDone));
}

void GFXParticleSystemInstance::CopyBackToFront()
{
    // The caller makes sure that no job is running. The halves cannot overlap, as neither count
    // exceeds the capacity.
    if (iBackCount) std::memcpy((void*)pParticles, pBackList, iBackCount * sizeof(GFXParticle));
    iFrontCount = iBackCount;
}

void GFXParticleSystemInstance::CopyFrontToBack()
{
    // The job works on this copy, so the front list can still be read while it runs.
    if (iFrontCount) std::memcpy((void*)pBackList, pParticles, iFrontCount * sizeof(GFXParticle));
    iBackCount = iFrontCount;
}

void GFXParticleSystemInstance::Reinit()
{
    // The job changes the back list, the emission clock and the random state, all of which are
    // reset or used below.
    WaitForQueuedUpdate();
    fEmissionClock = 0.0f;
    // An emitter that starts empty waits a random part of a second before emitting, so equal
    // emitters started together do not spawn in step. One with initial particles starts its clock
    // without delay.
    fEmissionDelay = pSystem && pSystem->iInitiallyAlive > 0 ? 0.0f : Rand(0.0f, 1.0f);
    iFrontCount = 0;
    iBackCount = 0;
    iSpawnedThisFrame = 0;
    fPendingTime = 0.0f;
    if (pSystem && pParticles && !IsPaused())
    {
        // CreateOneParticle reads the job settings and not the members, so they have to be fresh
        // before the first spawn.
        TakeJobSettings();
        // The share applies to the capacity: 128/255 of 128 particles is 64.25, which spawns 64.
        const uint32 n = (uint32)((float)pSystem->iInitiallyAlive / 255.0f * (float)iCapacity);
        for (uint32 i = 0; i < n && iBackCount < iCapacity; i++) CreateOneParticle();
        CopyBackToFront();
    }
    // A fraction of 1 drops the old box instead of blending from it.
    UpdateBoundingBox(1.0f);
    iStateFlags.fetch_and((uint16)~kStateReinitDue);
}

//------------------------------------------------------------------------------
// Spawning
//------------------------------------------------------------------------------
void GFXParticleSystemInstance::CreateSomeParticles(float fTime)
{
    if (!pSystem || !pBackList) return;
    // The rate is a share of the maximum count per second. With the defaults, 128/255 x 128 gives
    // about 64 particles a second, an interval of 0.0156 seconds.
    const float fRate = oJob.fGenerationRateFactor * (float)pSystem->iGenerationRate / 255.0f;
    if (iBackCount < iCapacity && fRate > 1e-6f)
    {
        const float fInterval = 1.0f / (fRate * (float)pSystem->iMaxCount);
        // Each spawn takes one interval off the clock, so the remainder carries over and the rate
        // does not depend on the frame time.
        while (fInterval < fEmissionClock - fEmissionDelay && iBackCount < iCapacity)
        {
            CreateOneParticle();
            fEmissionClock -= fInterval;
        }
    }
    // The time is added after the loop, so particles due within this step appear in the next
    // update. The clock also runs while the list is full, and places that come free are then
    // refilled at once.
    fEmissionClock += fTime;
}

void GFXParticleSystemInstance::CreateOneParticle()
{
    // Builds the particle around the emitter position with -z as the main direction, then turns it
    // by the emitter's rotation and, if needed, moves it into the world. It is appended to the
    // back list, so outside the job it may run only when no job does.
    if (!pSystem || !pBackList || iBackCount >= iCapacity) return;
    const GFXParticleSystem& s = *pSystem;
    GFXParticle& o = pBackList[iBackCount];
    const float p0 = s.aEmitterParams[0], p1 = s.aEmitterParams[1];
    const Vector3& P = oJob.oEmitterPosition;
    Vector3 v;
    switch (s.iEmitterType)
    {
    case GFXParticleSystem::kEmitterTypeCone:
    {
        // The first angle opens away from the -z axis by up to the first parameter, the second
        // turns around that axis.
        const float a = Rand() * p0;
        const float b = Rand(-Math::kPi, Math::kPi);
        o.oPosition = P;
        v = Vector3(FastSin(a) * FastSin(b), FastSin(a) * FastCos(b), -FastCos(a));
        break;
    }
    case GFXParticleSystem::kEmitterTypeDisc:
    case GFXParticleSystem::kEmitterTypeRing:
    {
        // A disc draws its radius up to the second parameter, a ring uses it as it is. The first
        // parameter tilts the velocity away from -z: at -pi/2 the sine is -1 and the cosine 0, so
        // the particles move towards the centre.
        const float r = s.iEmitterType == GFXParticleSystem::kEmitterTypeDisc ? Rand() * p1 : p1;
        const float b = Rand(-Math::kPi, Math::kPi);
        o.oPosition = P + Vector3(r * FastCos(b), r * FastSin(b), 0.0f);
        v = Vector3(FastSin(p0) * FastCos(b), FastSin(p0) * FastSin(b), -FastCos(p0));
        break;
    }
    case GFXParticleSystem::kEmitterTypeSphere:
    {
        const float a = Rand(-Math::kPi, Math::kPi);
        const float b = Rand(-Math::kPi, Math::kPi);
        // Two angles place the point at the distance of the second parameter. The velocity is
        // normalised below, so of the first parameter only the sign counts.
        o.oPosition = P + Vector3(FastCos(a) * FastCos(b), FastSin(a) * FastCos(b), FastSin(b)) * p1;
        v = o.oPosition * p0;
        break;
    }
    case GFXParticleSystem::kEmitterTypeLine:
        // Spreads along x by the second parameter to either side; the first tilts the velocity
        // from -z towards y.
        o.oPosition = P + Vector3(Rand(-p1, p1), 0.0f, 0.0f);
        v = Vector3(0.0f, FastSin(p0), -FastCos(p0));
        break;
    default:
    {
        o.oPosition = P;
        // Drawing into named values fixes the order of the draws, which the arguments of one call
        // would leave open.
        const float x = Rand(-1.0f, 1.0f), y = Rand(-1.0f, 1.0f), z = Rand(-1.0f, 1.0f);
        v = Vector3(x, y, z);
        break;
    }
    }
    o.fAge = 0.0f;
    // The random shares can only lower a value. A life of 128 with a random share of 128 falls
    // between 63 and 128 eighths of a second, about 8 to 16 seconds.
    o.iLife = (uint8)(int32)((float)s.iLifeTime * (1.0f - Rand(0.0f, (float)s.iLifeTimeRandom / 255.0f)));
    o.iGravity = (int8)(int32)((float)s.iGravity * (1.0f - Rand(0.0f, (float)s.iGravityRandom / 255.0f)));
    v.Normalize();
    // Direction and speed are separate: the default factor of 8 and a speed byte of 128 give about
    // 4 units a second, and a random share of 128 lowers that to 2 at the least.
    o.oVelocity = v * (oJob.fInitialSpeedFactor * (float)s.iInitialSpeed / 255.0f *
                       (1.0f - Rand(0.0f, (float)s.iInitialSpeedRandom / 255.0f)));
    // The size factor is drawn once and kept, so a particle keeps its relative size while
    // UpdateParticle moves through the size keys.
    o.iSizeFactor = (uint8)(int32)((1.0f - Rand(0.0f, (float)s.iScaleRandom / 255.0f)) * 255.0f);
    o.fSize = (float)o.iSizeFactor * s.aSizes[0] / 255.0f;
    o.oColor = s.aColors[0];
    if (s.iRotationSpeed != 0)
    {
        o.iAngle = (uint16)(int32)Rand(0.0f, 65535.0f);
        // A second draw picks the direction of turning. The particle stores only a share of the
        // speed, with a random byte of 128 a magnitude of 63 to 127; the system's own speed enters
        // in UpdateParticles.
        const float fSign = Rand(-1.0f, 1.0f);
        const float fSignValue = fSign > 0.0f ? 1.0f : (fSign < 0.0f ? -1.0f : 0.0f);
        o.iRotationSpeed =
            (int8)(int32)((1.0f - Rand(0.0f, (float)s.iRotationSpeedRandom / 255.0f)) * 127.0f * fSignValue);
    }
    else
    {
        o.iAngle = 0;
        o.iRotationSpeed = 0;
    }
    if (!oJob.oEmitterRotation.IsIdentity())
    {
        // The position turns about the emitter, not the origin, so the emitter position is taken
        // off first and added again.
        o.oPosition = P + oJob.oEmitterRotation.TransformVector(o.oPosition - P);
        o.oVelocity = oJob.oEmitterRotation.TransformVector(o.oVelocity);
    }
    // World-space particles are converted once, at birth, and then no longer follow the object.
    // Object-space ones stay local and are converted wherever world coordinates are needed.
    if (oJob.bFrame && !s.HasSystemFlag(GFXParticleSystem::kFlagObjectSpace))
    {
        o.oPosition = oJob.ToWorldPoint(o.oPosition);
        o.oVelocity = oJob.ToWorldVector(o.oVelocity);
    }
    iBackCount++;
    iSpawnedThisFrame++;
}

//------------------------------------------------------------------------------
// The update
//------------------------------------------------------------------------------
void GFXParticleSystemInstance::UpdateParticle(GFXParticle& o, float t, float fFrictionStep, uint32 iRotationUnit,
                                               float fSizeScale, float k1, float k2)
{
    const GFXParticleSystem& s = *pSystem;
    // Moves with the velocity of the previous step; gravity and friction change it for the next
    // one.
    o.oPosition += o.oVelocity * t;
    // Positive gravity pulls towards -y, in units of 1/32: a value of 32 takes one unit a second
    // off the speed each second.
    if (o.iGravity != 0) o.oVelocity.y += (float)o.iGravity * t * (-1.0f / 32.0f);
    const float fLife = (float)o.iLife;
    // Friction grows with age, from nothing at birth to the full step at the end of life. A
    // negative value speeds the particle up.
    if (std::fabs(fFrictionStep) > 1e-6f) o.oVelocity -= o.oVelocity * (fFrictionStep * o.fAge / fLife);

    // Four keys form three spans. With a life of 120 and times of 85 and 170, T1 is 40 and T2 is
    // 80; an age of 60 lies in the middle span at fraction 0.5, and default sizes 1.0 and 0.5 give
    // 0.75. The small addend prevents division by zero when a later span is empty, and an empty
    // first span is not entered.
    const float T1 = k1 * fLife, T2 = k2 * fLife;
    uint32 iKey;
    float fFraction;
    if (o.fAge < T1)
    {
        iKey = 0;
        fFraction = o.fAge / T1;
    }
    else if (o.fAge < T2)
    {
        iKey = 1;
        fFraction = (o.fAge - T1) / (T2 - T1 + 1e-6f);
    }
    else
    {
        iKey = 2;
        fFraction = (o.fAge - T2) / (fLife - T2 + 1e-6f);
    }
    o.oColor = s.aColors[iKey];
    o.oColor.FadeToColor(s.aColors[iKey + 1], fFraction);
    const float fSize = s.aSizes[iKey] + (s.aSizes[iKey + 1] - s.aSizes[iKey]) * fFraction;
    o.fSize = fSize * fSizeScale * (float)o.iSizeFactor / 255.0f;

    if (iRotationUnit)
    {
        const int32 iSpeed = o.iRotationSpeed;
        // At a system speed of 255 the unit is 65535, so a particle of share 127 runs through the
        // whole range in a second. The step is at least 1, so slow turning is not truncated away
        // in short frames.
        const float fStep = (float)(iSpeed < 0 ? -iSpeed : iSpeed) * (float)iRotationUnit / 127.0f * t;
        uint32 iStep = fStep >= 1.0f ? (fStep < 65535.0f ? (uint32)fStep : 65535u) : 1u;
        if (iSpeed > 0) o.iAngle = (uint16)(((uint32)o.iAngle + iStep) % 65535u);
        else o.iAngle = (uint16)(((uint32)o.iAngle + 65535u - iStep) % 65535u);
    }
}

void GFXParticleSystemInstance::UpdateParticles(float t, Scene* pScene)
{
    if (pSystem && pBackList)
    {
        const GFXParticleSystem& s = *pSystem;
        // The table is loaded once for the whole pass, so the lock and unlock calls go to the same
        // one even if it is replaced meanwhile.
        const GFXParticleSceneQueries& q = *pSceneQueries.load();
        // A pause stops only the births; present particles live out their time. New ones join the
        // list before the loop and get their first step in this pass.
        if (!IsPaused()) CreateSomeParticles(t);

        // A friction of 127 over 0.016 seconds gives a step of 0.256. The clamp to 1 means that a
        // long step can stop a particle but not reverse it.
        const float fFrictionStep = Math::Clamp((float)s.iFriction / 127.0f * t * 16.0f, -1.0f, 1.0f);
        // Ages count in eighths of a second like the life byte; a life time factor of 2 halves the
        // step and so doubles the life.
        const float fAgeStep = 8.0f * t / oJob.fLifeTimeFactor;
        const uint32 iRotationUnit = (uint32)(int32)((float)s.iRotationSpeed / 255.0f * 65535.0f);
        const float fSizeScale = s.fScale * oJob.fUniformScale;
        const float k1 = (float)s.iTime1 / 255.0f, k2 = (float)s.iTime2 / 255.0f;
        // The scene is asked only when the flag is set and a scene is given; a null scene switches
        // the collisions off.
        const bool bTerrain = s.HasSystemFlag(GFXParticleSystem::kFlagTerrainCollisions) && pScene &&
                              q.HasTerrain(pScene);
        const bool bColliders = s.HasSystemFlag(GFXParticleSystem::kFlagColliderCollisions) && pScene &&
                                q.HasColliders(pScene);
        const bool bDestroy = s.HasSystemFlag(GFXParticleSystem::kFlagDestroyOnCollision);
        const bool bLocal = s.HasSystemFlag(GFXParticleSystem::kFlagObjectSpace) && oJob.bFrame;
        const bool bKillBox = oJob.bKillBox;
        // The lock spans the whole loop, so no path may leave the function before the matching
        // call below it.
        if (bColliders) q.LockDynamics(pScene, true);

        uint32 i = 0;
        while (i < iBackCount)
        {
            GFXParticle& o = pBackList[i];
            o.fAge += fAgeStep;
            bool bDead = o.fAge > (float)o.iLife;
            if (!bDead && bKillBox)
            {
                // Positions are compared as stored, so for object-space particles the box counts
                // in object coordinates.
                for (int a = 0; a < 3; a++)
                    bDead = bDead || o.oPosition[a] < oJob.oKillBoxMin[a] || o.oPosition[a] > oJob.oKillBoxMax[a];
            }
            if (!bDead && bColliders)
            {
                // Casts a ray along the path of the coming step, before the particle moves. A
                // particle that hardly moves is skipped, as its direction would need a division by
                // almost zero.
                const Vector3 m = o.oVelocity * t;
                const float fLength = m.GetLength();
                Vector3 n;
                if (fLength >= 1e-6f)
                {
                    Vector3 oOrigin = o.oPosition, oDirection = m / fLength;
                    if (bLocal)
                    {
                        oOrigin = oJob.ToWorldPoint(oOrigin);
                        oDirection = oJob.ToWorldVector(oDirection).GetNormalized();
                    }
                    if (q.LaunchRayOnObjectStaticGeomFast(pScene, oOrigin, oDirection, fLength, n))
                    {
                        if (bDestroy) bDead = true;
                        else
                        {
                            if (bLocal) n = oJob.ToLocalVector(n).GetNormalized();
                            // Removes the part of the velocity along the normal, so the particle
                            // slides on: (1, -2, 0) against (0, 1, 0) becomes (1, 0, 0). This
                            // relies on a normal of unit length.
                            o.oVelocity -= n * o.oVelocity.Dot(n);
                        }
                    }
                }
            }
            if (!bDead)
            {
                UpdateParticle(o, t, fFrictionStep, iRotationUnit, fSizeScale, k1, k2);
                // Unlike the colliders, the terrain is tested after the move, against the new
                // position.
                if (bTerrain)
                {
                    const Vector3 w = bLocal ? oJob.ToWorldPoint(o.oPosition) : o.oPosition;
                    float h = 0.0f;
                    Vector3 n;
                    if (q.GetTerrainHeightAndNormal(pScene, w.x, w.z, h, n) && w.y < h)
                    {
                        if (bDestroy) bDead = true;
                        else if (bLocal)
                        {
                            // The lift is a world vector along y and has to be turned into object
                            // space before it is added.
                            o.oPosition += oJob.ToLocalVector(Vector3(0.0f, h - w.y, 0.0f));
                            n = oJob.ToLocalVector(n).GetNormalized();
                            o.oVelocity -= n * o.oVelocity.Dot(n);
                        }
                        else
                        {
                            o.oPosition.y = h;
                            o.oVelocity -= n * o.oVelocity.Dot(n);
                        }
                    }
                }
            }
            if (bDead)
            {
                // The last particle fills the hole and is processed in turn.
                pBackList[i] = pBackList[iBackCount - 1];
                // The list is not kept in order. If the dead particle is the last, it is copied
                // onto itself and the loop ends.
                iBackCount--;
                continue;
            }
            i++;
        }
        if (bColliders) q.LockDynamics(pScene, false);
    }
    // The last act of the job: from here on the main thread owns everything.
    iStateFlags.fetch_or(kStateUpdateDone, std::memory_order_release);
}

//------------------------------------------------------------------------------
// The frame
//------------------------------------------------------------------------------
bool GFXParticleSystemInstance::RunOneFrame(float dt, Scene* pScene)
{
    if (!pSystem)
    {
        DestroyParticleList();
        return false;
    }
    // A changed maximum count rebuilds the list from nothing, so the present particles are lost.
    if (!pParticles || iCapacity != pSystem->iMaxCount)
    {
        DestroyParticleList();
        if (CreateParticleList()) Reinit();
        return iFrontCount != 0;
    }
    uint16 iFlags = iStateFlags.load(std::memory_order_acquire);
    // Comes before collecting a result, so a job from before a stop or restart does not bring its
    // particles back.
    if (iFlags & kStateReinitDue)
    {
        Reinit();
        return iFrontCount != 0;
    }
    // Both flags together mean a finished job whose result has not been taken. Until then the
    // front list keeps showing the older state.
    if ((iFlags & kStateUpdateQueued) && (iFlags & kStateUpdateDone))
    {
        CopyBackToFront();
        UpdateBoundingBox(dt);
        iStateFlags.fetch_and((uint16) ~(kStateUpdateQueued | kStateUpdateDone));
    }
    // Time adds up while a job is running: if it spans two further frames of 16 ms, the next job
    // gets 48 ms with the collecting frame.
    fPendingTime += dt;
    iFlags = iStateFlags.load(std::memory_order_acquire);
    if (!(iFlags & kStateUpdateQueued))
    {
        // There is nothing to move and nothing may spawn. Dropping the time keeps a later resume
        // from starting with one huge step.
        if ((iFlags & kStatePaused) && iFrontCount == 0)
        {
            fPendingTime = 0.0f;
        }
        else
        {
            CopyFrontToBack();
            TakeJobSettings();
            // Set before the push, as the updater's thread may finish the job before the push
            // returns.
            iStateFlags.fetch_or(kStateUpdateQueued);
            GFXParticleSystemUpdater* pUpdater = Kernel::GetInstance()->GetParticleSystemUpdater();
            // Without the kernel's updater (a tool, a test) the update runs here.
            const bool bHere =
                pSystem->HasSystemFlag(GFXParticleSystem::kFlagSynchronousUpdate |
                                       GFXParticleSystem::kFlagColliderCollisions) ||
                !pUpdater;
            // Runs the same steps on this thread and takes the result in the same frame, so the
            // flags are cleared at once.
            if (bHere)
            {
                UpdateParticles(fPendingTime, pScene);
                CopyBackToFront();
                UpdateBoundingBox(dt);
                iStateFlags.fetch_and((uint16) ~(kStateUpdateQueued | kStateUpdateDone));
                fPendingTime = 0.0f;
            }
            else if (pUpdater->PushParticleSystem(this, fPendingTime, pScene))
            {
                fPendingTime = 0.0f;
            }
            else
            {
                // The push was refused: without a job the flag would block every later update. The
                // pending time is kept and goes into the next attempt.
                iStateFlags.fetch_and((uint16)~kStateUpdateQueued);
            }
        }
    }
    // The spawned count belongs to a queued job until its result is taken.
    if (!(GetStateFlags() & kStateUpdateQueued)) iSpawnedThisFrame = 0;
    return iFrontCount != 0;
}

void GFXParticleSystemInstance::UpdateBoundingBox(float f)
{
    // Draws from the generator that the job uses as well, so it may run only when no job does.
    const bool bLocal = pSystem && pSystem->HasSystemFlag(GFXParticleSystem::kFlagObjectSpace) && pObjectTransform;
    // Without particles the box shrinks to the emitter's position in the world.
    if (iFrontCount == 0 || !pParticles)
    {
        Vector3 v = oEmitterPosition;
        if (pObjectTransform) pObjectTransform->LocalToGlobal(v, true, true, true, true);
        oBoundingBoxMin = v;
        oBoundingBoxMax = v;
        return;
    }
    auto World = [&](const Vector3& p) {
        Vector3 v = p;
        if (bLocal) pObjectTransform->LocalToGlobal(v, true, true, true, true);
        return v;
    };
    // Only the first particle and some random ones are looked at, so the box is an estimate that
    // improves over the frames. It starts from a real particle and needs no extreme start values.
    Vector3 oMin = World(pParticles[0].oPosition), oMax = oMin;
    if (iFrontCount > 1)
    {
        for (uint32 i = 0; i < kBoundingBoxSamples; i++)
        {
            uint32 j = 1 + (uint32)(Rand() * (float)(iFrontCount - 1));
            // Rand can return exactly 1, which would give an index one past the end.
            if (j >= iFrontCount) j = iFrontCount - 1u;
            GrowBox(oMin, oMax, World(pParticles[j].oPosition));
        }
    }
    BlendBox(oBoundingBoxMin, oBoundingBoxMax, oMin, oMax, f);
}

//------------------------------------------------------------------------------
// References and object files
//------------------------------------------------------------------------------
bool GFXParticleSystemInstance::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                          bool bModifiedOnly, bool bPassOn)
{
    return Resource::AddReferenceAndItsOwn(pSystem, Resource::kTypeParticleSystem, eFilter, aReferences,
                                           bModifiedOnly, bPassOn);
}

bool GFXParticleSystemInstance::Save(File& oFile) const
{
    // Writes only what Load reads back, in the same order. The factors, the kill box and the
    // living particles are not stored.
    oFile.BeginWriteSection();
    oFile << (uint8)1 << (pSystem ? pSystem->GetNameForSave() : String()) << oEmitterPosition << oEmitterRotation;
    oFile.EndWriteSection();
    return true;
}

bool GFXParticleSystemInstance::Load(File& oFile)
{
    oFile.BeginReadSection();
    uint8 iVersion = 0;
    String sName;
    oFile >> iVersion >> sName;
    bool bFound = false;
    if (!sName.IsEmpty())
    {
        Kernel* pKernel = Kernel::GetInstance();
        ResourceFactory* pFactory = pKernel->GetResourceFactory();
        Resource* p =
            pFactory ? pFactory->GetResource(Resource::kTypeParticleSystem, pKernel->GetPackName() + sName) : nullptr;
        if (p && p->GetType() == Resource::kTypeParticleSystem)
        {
            // The emitter adds its own reference here, before the one from the lookup is released
            // below.
            SetParticleSystem(static_cast<GFXParticleSystem*>(p));
            bFound = true;
        }
        if (p) p->Release();
    }
    // Position and rotation are read even if the system was not found. The emitter then keeps its
    // previous system, and false reports only the missing system.
    oFile >> oEmitterPosition >> oEmitterRotation;
    oFile.EndReadSection();
    return bFound;
}

} // namespace EngineCore
} // namespace Torvane
