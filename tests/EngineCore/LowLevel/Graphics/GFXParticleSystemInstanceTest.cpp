// Emitters over systems made in memory, stepped on the main thread: initial
// counts, shapes, life and its factor, colour and size keys, rotation, the
// kill box, a plane terrain with and without the destroy flag, pausing,
// rebuilding the storage, and the emitter section of object files.
#include "ParticleTestSupport.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace QelTest;
using Torvane::EngineCore::GFXParticle;
using Torvane::EngineCore::Math;
using Torvane::EngineCore::Quaternion;
using Torvane::EngineCore::Scene;

namespace
{

// Steps one emitter by hand over a particle system built in memory and checks the particles it
// holds after each frame. SetUp makes a plain system, a test changes the fields it cares about,
// Start attaches it with a seed and runs a frame of zero length, and Run advances time. The
// emitter and the system are shared by all steps of a test, so loops over cases detach the system
// and run one more frame before the next Start. That frame drops the storage, and TearDown relies
// on it too.
class ParticleEmitterTest : public ParticleKernelTest
{
protected:
    void SetUp() override
    {
        ParticleKernelTest::SetUp();
        ASSERT_TRUE(GFXParticleSystem::Create(&pSystem));
        // Updated where it runs, no spawning unless a test asks, fixed life.
        pSystem->SetSystemUseSynchronousUpdate(true);
        pSystem->iGenerationRate = 0;
        pSystem->iLifeTimeRandom = 0;
        pSystem->iInitialSpeedRandom = 0;
        pSystem->iGravityRandom = 0;
        pSystem->iScaleRandom = 0;
        pSystem->iInitiallyAlive = 255;
        pSystem->iMaxCount = 20;
    }
    void TearDown() override
    {
        // The emitter lets go of the system before the fixture gives up its own reference. The
        // frame that follows does the actual clearing, and it gets a null scene rather than
        // pScene, because a test may have pointed pScene at a local Scene that is gone by now.
        oEmitter.SetParticleSystem(nullptr);
        oEmitter.RunOneFrame(0.0f, nullptr);
        pSystem->Release();
        ParticleKernelTest::TearDown();
    }

    // Sets the system, seeds the emitter and runs the frame that makes the
    // storage.
    void Start(int32 iSeed = 7)
    {
        // The seed has to be in place before the frame, since that frame already draws the random
        // values of the initial particles. With a time step of zero they are neither aged nor
        // moved, so a test can read them exactly as they were spawned.
        oEmitter.SetParticleSystem(pSystem);
        oEmitter.SetRandomSeed(iSeed);
        oEmitter.RunOneFrame(0.0f, pScene);
    }
    // The default step of 0.25 s has an exact float value and equals two eighths of a second, the
    // unit of iLifeTime, so ages stay whole numbers and tests can name the very frame in which a
    // particle dies.
    void Run(int n, float dt = 0.25f)
    {
        for (int i = 0; i < n; i++) oEmitter.RunOneFrame(dt, pScene);
    }
    // The index must be below GetParticleCount(). The reference points into the emitter's storage,
    // so it should not be kept across a frame that may rebuild or drop that storage.
    const GFXParticle& At(uint32 i) const { return oEmitter.GetParticles()[i]; }

    // The fixture holds one reference from Create and releases it in TearDown. pScene is only
    // borrowed, and stays null unless a test sets it.
    GFXParticleSystem* pSystem = nullptr;
    GFXParticleSystemInstance oEmitter;
    Scene* pScene = nullptr;
};

TEST_F(ParticleEmitterTest, ReinitCreatesTheInitiallyAliveShare)
{
    const struct
    {
        uint8 iAlive;
        uint16 iMax;
        // The share is iMax x iAlive / 255, rounded down: 128 of 255 gives 50.2 and so 50, while 1
        // of 255 gives 0.39 and so none. A maximum of zero must work as well and gives an emitter
        // without storage.
        uint16 iExpected;
    } aCases[] = {{255, 100, 100}, {128, 100, 50}, {1, 100, 0}, {0, 100, 0}, {255, 0, 0}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << (int)c.iAlive << " of " << c.iMax);
        pSystem->iInitiallyAlive = c.iAlive;
        pSystem->iMaxCount = c.iMax;
        Start();
        EXPECT_EQ(oEmitter.GetCapacity(), c.iMax);
        EXPECT_EQ(oEmitter.GetParticleCount(), c.iExpected);
        // The return value tells whether particles are alive after the frame, so the cases with a
        // count of zero expect false.
        EXPECT_EQ(oEmitter.RunOneFrame(0.0f, nullptr), c.iExpected != 0);
        // Detaching alone is not the whole step: the capacity is checked after one more frame,
        // which gives the storage back and lets the next case start from nothing.
        oEmitter.SetParticleSystem(nullptr);
        oEmitter.RunOneFrame(0.0f, nullptr);
        EXPECT_EQ(oEmitter.GetCapacity(), 0);
    }
}

TEST_F(ParticleEmitterTest, EachShapePlacesAndAimsItsParticles)
{
    const Vector3 P(1.0f, 2.0f, 3.0f);
    // A full byte, 255 / 255, times the factor 8 gives 8 units per second.
    const float s = 8.0f; // initial speed factor 8 x full initial speed
    pSystem->iInitialSpeed = 255;
    pSystem->iMaxCount = 50;
    const float kTurn = 0.70710678f;
    struct Case
    {
        const char* pName;
        uint8 iType;
        float p0, p1;
        Quaternion q;
        // The lambdas below capture nothing, so they convert to this plain function pointer. That
        // is why the position and the speed are passed in as arguments.
        bool (*Check)(const GFXParticle&, const Vector3& P, float s);
    };
    const Case aCases[] = {
        {"point", 0, 0.0f, 0.0f, Quaternion(),
         [](const GFXParticle& o, const Vector3& P, float s) {
             return o.oPosition == P && std::fabs(o.oVelocity.GetLength() - s) < 1e-4f;
         }},
        {"cone", 1, 0.5f, 0.0f, Quaternion(),
         [](const GFXParticle& o, const Vector3& P, float s) {
             // Within p0 of -z, allowing for the parabolic sine.
             return o.oPosition == P && -o.oVelocity.z / s >= std::cos(0.5f) - 0.01f;
         }},
        {"disc", 2, 0.0f, 3.0f, Quaternion(),
         [](const GFXParticle& o, const Vector3& P, float s) {
             const Vector3 d = o.oPosition - P;
             return d.z == 0.0f && d.GetLength() <= 3.01f && std::fabs(o.oVelocity.z + s) < 1e-4f;
         }},
        {"ring", 3, 0.0f, 3.0f, Quaternion(),
         [](const GFXParticle& o, const Vector3& P, float) {
             const Vector3 d = o.oPosition - P;
             return d.z == 0.0f && std::fabs(d.GetLength() - 3.0f) < 0.02f;
         }},
        {"ring turned a quarter about x", 3, 0.0f, 3.0f, Quaternion(kTurn, 0.0f, 0.0f, kTurn),
         [](const GFXParticle& o, const Vector3& P, float s) {
             // The quarter turn takes the ring from the xy plane into the xz plane, so the offset
             // loses its y part and the velocity moves from the z axis to the y axis. Only the
             // offset from P is turned, not P itself, and either sign of y is accepted.
             const Vector3 d = o.oPosition - P;
             return std::fabs(d.y) < 1e-5f && std::fabs(d.GetLength() - 3.0f) < 0.02f &&
                    std::fabs(std::fabs(o.oVelocity.y) - s) < 1e-4f;
         }},
        {"sphere", 4, 1.0f, 2.0f, Quaternion(),
         [](const GFXParticle& o, const Vector3& P, float s) {
             // Aimed along the new position itself, the emitter's included.
             const Vector3 d = o.oPosition - P;
             // P is about 3.74 long and the sphere's radius is 2, so the new position is never
             // near zero and can be normalised.
             const Vector3 a = o.oPosition.GetNormalized() * s;
             return std::fabs(d.GetLength() - 2.0f) < 0.02f && (o.oVelocity - a).GetLength() < 1e-3f;
         }},
        {"line", 5, 0.0f, 4.0f, Quaternion(),
         [](const GFXParticle& o, const Vector3& P, float s) {
             // The second parameter is half the length: with 4 the line runs along x from -4 to +4
             // around P, and all its particles share one velocity along -z.
             const Vector3 d = o.oPosition - P;
             return d.y == 0.0f && d.z == 0.0f && std::fabs(d.x) <= 4.0f &&
                    (o.oVelocity - Vector3(0.0f, 0.0f, -s)).GetLength() < 1e-4f;
         }},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        pSystem->iEmitterType = c.iType;
        pSystem->aEmitterParams[0] = c.p0;
        pSystem->aEmitterParams[1] = c.p1;
        oEmitter.SetEmitterPosition(P);
        oEmitter.SetEmitterRotation(c.q);
        Start();
        ASSERT_EQ(oEmitter.GetParticleCount(), 50);
        // Started at opposite extremes, so the first particle sets both values.
        float fMinX = 1e9f, fMaxX = -1e9f;
        for (uint32 i = 0; i < 50; i++)
        {
            EXPECT_TRUE(c.Check(At(i), P, s)) << i;
            fMinX = std::fmin(fMinX, At(i).oPosition.x);
            fMaxX = std::fmax(fMaxX, At(i).oPosition.x);
        }
        // The shapes with extent really spread their particles.
        if (c.iType >= 2)
        {
            EXPECT_GT(fMaxX - fMinX, 1.0f);
        }
        oEmitter.SetParticleSystem(nullptr);
        oEmitter.RunOneFrame(0.0f, nullptr);
    }
}

TEST_F(ParticleEmitterTest, TheLifeTimeFactorStretchesLife)
{
    // Life 8 eighths: one second at factor 1; frames of 0.25 s age by 2.
    pSystem->iLifeTime = 8;
    for (float fFactor : {1.0f, 2.0f})
    {
        SCOPED_TRACE(fFactor);
        oEmitter.SetLifeTimeFactor(fFactor);
        Start();
        // Four frames bring the age to 8, equal to the life at factor 1, and the particles must
        // still be there. They go in the fifth frame, when the age passes the life. Factor 2
        // doubles the life to 16 eighths, or eight frames.
        const int iLastAlive = fFactor == 1.0f ? 4 : 8;
        Run(iLastAlive);
        EXPECT_EQ(oEmitter.GetParticleCount(), 20);
        Run(1);
        EXPECT_EQ(oEmitter.GetParticleCount(), 0);
        EXPECT_FALSE(oEmitter.RunOneFrame(0.25f, nullptr));
        oEmitter.SetParticleSystem(nullptr);
        oEmitter.RunOneFrame(0.0f, nullptr);
    }
}

TEST_F(ParticleEmitterTest, ColourSizeAndAngleFollowTheKeys)
{
    pSystem->iLifeTime = 8;
    // Key times are shares of the life out of 255, so key 1 is reached at 127 / 255 x 8 = 3.98
    // eighths and key 2 at the end of life.
    pSystem->iTime1 = 127;
    pSystem->iTime2 = 255;
    pSystem->aColors[0] = GFXColor::FromBytes(0, 0, 0, 255);
    pSystem->aColors[1] = GFXColor::FromBytes(255, 255, 255, 255);
    pSystem->aSizes[0] = 0.0f;
    pSystem->aSizes[1] = 1.0f;
    pSystem->fScale = 2.0f;
    pSystem->iRotationSpeed = 255;
    // Without a random part the speed has one size, 127, but its direction is still drawn for each
    // particle, so both signs are accepted below.
    pSystem->iRotationSpeedRandom = 0;
    oEmitter.SetUniformScale(1.5f);
    Start();
    ASSERT_EQ(oEmitter.GetParticleCount(), 20);
    uint16 aAngles[20];
    for (uint32 i = 0; i < 20; i++)
    {
        EXPECT_EQ(At(i).fSize, 0.0f);
        EXPECT_EQ(At(i).oColor, GFXColor::FromBytes(0, 0, 0, 255));
        EXPECT_TRUE(At(i).iRotationSpeed == 127 || At(i).iRotationSpeed == -127);
        // Start angles differ from particle to particle, so each is kept to measure the turn from
        // it.
        aAngles[i] = At(i).iAngle;
    }
    Run(1);
    // Age 2 of key time 127/255 x 8: half-way from key 0 to key 1.
    const float fFraction = 2.0f / (127.0f / 255.0f * 8.0f);
    for (uint32 i = 0; i < 20; i++)
    {
        // The fraction is about 0.502. The size is that share of the key size 1, times the
        // system's scale 2 and the emitter's 1.5, about 1.506. The colour channel is 0.502 x 255,
        // which gives 128.
        EXPECT_NEAR(At(i).fSize, fFraction * 2.0f * 1.5f, 1e-5f);
        EXPECT_EQ(At(i).oColor, GFXColor::FromBytes(128, 128, 128, 255));
        // A full-speed turn is 65535 x t units per second either way.
        const uint32 iForward = ((uint32)At(i).iAngle + 65535u - aAngles[i]) % 65535u;
        EXPECT_EQ(iForward, At(i).iRotationSpeed > 0 ? 16383u : 65535u - 16383u);
    }
}

TEST_F(ParticleEmitterTest, TheKillBoxRemovesWhatLeavesIt)
{
    // Spawning is on here, so freed places are filled again in later frames. The boxes that miss
    // the emitter must therefore empty it in each of the five frames, not just in the first.
    pSystem->iGenerationRate = 255;
    pSystem->iLifeTime = 255;
    oEmitter.SetUseKillBox(true);
    const struct
    {
        Vector3 oMin, oMax;
        bool bAlive;
    } aCases[] = {
        {Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f), true},
        {Vector3(5.0f, 5.0f, 5.0f), Vector3(6.0f, 6.0f, 6.0f), false},
        {Vector3(-1.0f, -1.0f, 0.5f), Vector3(1.0f, 1.0f, 1.0f), false},
    };
    for (const auto& c : aCases)
    {
        oEmitter.SetKillBox(c.oMin, c.oMax);
        Start();
        for (int i = 0; i < 5; i++)
        {
            Run(1, 0.05f);
            // Every particle spawned in the update died in it too.
            EXPECT_EQ(oEmitter.GetParticleCount() != 0, c.bAlive) << i;
        }
        oEmitter.SetParticleSystem(nullptr);
        oEmitter.RunOneFrame(0.0f, nullptr);
    }
}

TEST_F(ParticleEmitterTest, ParticlesMeetATerrainPlane)
{
    // Falling from y = 1 while moving along -z at 8 units per second.
    pSystem->iEmitterType = 5;
    pSystem->iInitialSpeed = 255;
    pSystem->iGravity = 127;
    pSystem->iLifeTime = 255;
    oEmitter.SetEmitterPosition(Vector3(0.0f, 1.0f, 0.0f));
    PlaneTerrain::Scope oTerrain(0.0f);
    Scene oScene;
    // The terrain is looked up only for an emitter that runs in a scene, as the last part of this
    // test shows.
    pScene = &oScene;
    using GPS = GFXParticleSystem;
    const struct
    {
        uint32 iFlags;
        const char* pName;
    } aCases[] = {
        {0, "no collisions"},
        {GPS::kFlagTerrainCollisions, "slides"},
        {GPS::kFlagTerrainCollisions | GPS::kFlagDestroyOnCollision, "dies"},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // The flags are assigned as a whole, so the synchronous flag from SetUp has to be
        // repeated. Auto-start is needed as well, because an emitter whose system lacks it begins
        // paused.
        pSystem->iSystemFlags = GPS::kFlagSynchronousUpdate | GPS::kFlagAutoStart | c.iFlags;
        Start();
        Run(6);
        const bool bDies = (c.iFlags & GPS::kFlagDestroyOnCollision) != 0;
        ASSERT_EQ(oEmitter.GetParticleCount(), bDies ? 0 : 20);
        if (!bDies)
        {
            // One particle's z can stand for all: the line lies along x, and its particles share
            // the same z and the same speed along it. One frame then moves each by 8 x 0.25 = 2
            // units.
            const float z = At(0).oPosition.z;
            Run(1);
            for (uint32 i = 0; i < 20; i++)
            {
                if (c.iFlags) EXPECT_EQ(At(i).oPosition.y, 0.0f);
                else EXPECT_LT(At(i).oPosition.y, -1.0f);
                // Sliding keeps the motion along the plane.
                EXPECT_FLOAT_EQ(At(i).oPosition.z, z - 2.0f);
            }
        }
        oEmitter.SetParticleSystem(nullptr);
        oEmitter.RunOneFrame(0.0f, nullptr);
    }
    // Without a scene nothing collides.
    pScene = nullptr;
    // The flags of the last case are still set, the destroy flag included, so a collision here
    // would remove the particles instead of letting them fall below the plane.
    pSystem->iSystemFlags |= GPS::kFlagTerrainCollisions;
    Start();
    Run(6);
    EXPECT_LT(At(0).oPosition.y, -1.0f);
}

TEST_F(ParticleEmitterTest, PausingStoppingAndRebuilding)
{
    // 255 eighths are almost 32 seconds, far longer than the test runs, so no particle dies of age
    // and the count changes only by spawning, Stop or a rebuild.
    pSystem->iLifeTime = 255;
    pSystem->iGenerationRate = 26;
    pSystem->iMaxCount = 100;
    pSystem->iInitiallyAlive = 0;
    pSystem->SetSystemUseAutoStart(false);
    Start();
    EXPECT_TRUE(oEmitter.IsPaused());
    EXPECT_EQ(oEmitter.GetParticleCount(), 0);
    // Paused and empty: time does not pile up for later.
    Run(4);
    EXPECT_EQ(oEmitter.GetPendingTime(), 0.0f);
    EXPECT_EQ(oEmitter.GetParticleCount(), 0);
    // The first particles wait for a random delay of up to a second.
    oEmitter.Play();
    // Two seconds outlast the longest first delay by a second, so some particles must have come.
    // The upper bound stays well below the maximum of 100, so a burst that fills the storage would
    // be noticed.
    Run(20, 0.1f);
    const uint16 iPlaying = oEmitter.GetParticleCount();
    EXPECT_GT(iPlaying, 0);
    EXPECT_LT(iPlaying, 30);

    // Paused with particles: they age and move, none is added.
    oEmitter.Pause();
    Run(4, 0.1f);
    EXPECT_EQ(oEmitter.GetParticleCount(), iPlaying);

    // Stop empties the emitter at once but only marks the new start as due. The next frame carries
    // it out and clears the mark.
    oEmitter.Stop();
    EXPECT_EQ(oEmitter.GetParticleCount(), 0);
    EXPECT_TRUE(oEmitter.GetStateFlags() & GFXParticleSystemInstance::kStateReinitDue);
    Run(1);
    EXPECT_FALSE(oEmitter.GetStateFlags() & GFXParticleSystemInstance::kStateReinitDue);

    // A new maximum count rebuilds the storage and starts over.
    oEmitter.Play();
    pSystem->iInitiallyAlive = 255;
    pSystem->iMaxCount = 33;
    // Nothing is called on the emitter for the new maximum. The frame itself picks up the system's
    // changed count, and the full initial share then fills all 33 places.
    Run(1);
    EXPECT_EQ(oEmitter.GetCapacity(), 33);
    EXPECT_EQ(oEmitter.GetParticleCount(), 33);
}

TEST_F(ParticleEmitterTest, TheBoundingBoxFollowsTheParticles)
{
    pSystem->iEmitterType = 5;
    pSystem->aEmitterParams[1] = 4.0f;
    oEmitter.SetEmitterPosition(Vector3(10.0f, 0.0f, 0.0f));
    // The line reaches from 6 to 14 around x = 10. The looser bounds, 9 and 11, only ask that the
    // box has real width on both sides, and the fixed seed gives the same particles in each run.
    Start();
    // Snapped at once to the sample: inside the line's extent.
    EXPECT_GE(oEmitter.GetBoundingBoxMin().x, 6.0f);
    EXPECT_LE(oEmitter.GetBoundingBoxMax().x, 14.0f);
    EXPECT_LT(oEmitter.GetBoundingBoxMin().x, 9.0f);
    EXPECT_GT(oEmitter.GetBoundingBoxMax().x, 11.0f);
    oEmitter.Stop();
    // With the emitter stopped, the box shrinks to a point at the emitter's position, not at the
    // origin, and keeps nothing of its old extent.
    Run(1);
    EXPECT_EQ(oEmitter.GetBoundingBoxMin(), Vector3(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(oEmitter.GetBoundingBoxMax(), Vector3(10.0f, 0.0f, 0.0f));
}

TEST_F(ParticleEmitterTest, TheEmitterSectionNamesItsSystem)
{
    GFXParticleSystem* pNamed = static_cast<GFXParticleSystem*>(
        Factory()->CreatePersistantResource(Resource::kTypeParticleSystem, String("FX/Fire")));
    ASSERT_NE(pNamed, nullptr);
    const std::string sPath = oTree.Path("emitter.bin");
    // The second pass saves an emitter without a system. Loading that section reports false, yet
    // it must still restore position and rotation and read the section to its end.
    for (bool bKnown : {true, false})
    {
        SCOPED_TRACE(bKnown);
        GFXParticleSystemInstance oSaved;
        oSaved.SetParticleSystem(bKnown ? pNamed : nullptr);
        oSaved.SetEmitterPosition(Vector3(1.0f, 2.0f, 3.0f));
        oSaved.SetEmitterRotation(Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
        File oOut;
        ASSERT_TRUE(oOut.OpenForSave(sPath.c_str()));
        ASSERT_TRUE(oSaved.Save(oOut));
        // A marker byte behind the section. If Load read one byte too few or too many, the next
        // read would not return it, and iAfter starts at 0 so that a failed read cannot pass
        // either.
        oOut << (uint8)0xEE;
        ASSERT_TRUE(oOut.Close());
        oSaved.SetParticleSystem(nullptr);

        File oIn;
        ASSERT_TRUE(oIn.OpenForLoad(sPath.c_str()));
        GFXParticleSystemInstance oLoaded;
        EXPECT_EQ(oLoaded.Load(oIn), bKnown);
        uint8 iAfter = 0;
        oIn >> iAfter;
        EXPECT_EQ(iAfter, 0xEE);
        // The same object is expected, not a second one of that name. The test's own reference
        // keeps it in memory while the section is loaded.
        EXPECT_EQ(oLoaded.GetParticleSystem(), bKnown ? pNamed : nullptr);
        EXPECT_EQ(oLoaded.GetEmitterPosition(), Vector3(1.0f, 2.0f, 3.0f));
        EXPECT_EQ(oLoaded.GetEmitterRotation(), Quaternion(0.0f, 0.6f, 0.0f, 0.8f));

        Array<Torvane::EngineCore::ResourceRef> a;
        EXPECT_EQ(oLoaded.SearchReferencedResources(Resource::kTypeAll, a, false, false), bKnown);
        EXPECT_EQ(a.GetCount(), bKnown ? 1u : 0u);
        oLoaded.SetParticleSystem(nullptr);
    }
    // Both emitters of each pass have let go by now, so only the reference from the creation is
    // left.
    EXPECT_EQ(pNamed->GetRefCount(), 1);
    pNamed->Release();
}

} // namespace
