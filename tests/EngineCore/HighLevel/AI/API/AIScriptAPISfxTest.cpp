// The sfx package called through its slots from a compiled test model, on
// real objects with an sfx part: the settings as scripts give and read them,
// placements in the three spaces, the answers for objects without the part
// and for indices past the lists, and the live-particle reads made every
// frame while the particle updater works on the emitter's next frame (run
// under ThreadSanitizer too).
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/FallingParticles.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "support/ScriptCalls.h"

#include <cmath>
#include <memory>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// Checks the sfx slots by calling them from script runs and comparing the answers with what the
// engine objects behind them hold. Each test starts with one object that has an sfx part, holding
// one particle emitter and one polygon trail both at index 0, and one object without the part. A
// slot call goes through the shared ScriptCalls, while Sfx() and Emitter() reach the same
// instances directly, so a value can be set on one side and read on the other. Queued particle
// work has to be flushed before the objects it uses are released.
class AIScriptAPISfxTest : public GameSupport::OneGameTest
{
protected:
    void WarmUp() override { WarmParticleUpdater(); }
    void SetUp() override
    {
        OneGameTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // test the setup would go on with a game that may not have been made.
        if (HasFatalFailure()) return;
        pCalls.reset(new ScriptCalls(pGame));
        pSystem = NewFallingSystem(16);
        ASSERT_TRUE(GFXPolygonTrail::Create(&pTrail));
        pObject = Objects().CreateObject(Object::kTypeSfx, 0);
        // Created with no type flags, so it is a valid object whose handle resolves but which has
        // no sfx part to find.
        pBare = Objects().CreateObject(0u, 0);
        ASSERT_NE(nullptr, pObject);
        ASSERT_NE(nullptr, pBare);
        // Off the origin on purpose: at (0, 0, 0) a global and a local point would be the same
        // numbers, and a lost conversion would not show.
        pObject->GetTransform().SetTranslation(Vector3(5.0f, 0.0f, 0.0f), Transform::kSpaceGlobal);
        pObject->Update(true);
        ASSERT_NE(nullptr, Sfx().CreateParticleEmitter(pSystem));
        ASSERT_NE(nullptr, Sfx().CreatePolygonTrail(pTrail));
    }
    void TearDown() override
    {
        // The updater works on its own thread, so its queue is emptied before the emitter and the
        // particle system it reads are released.
        Kernel::GetInstance()->GetParticleSystemUpdater()->Flush();
        // Each pointer is tested because SetUp can return early, leaving the later ones null.
        if (pObject) pObject->Release();
        if (pBare) pBare->Release();
        if (pTrail) pTrail->Release();
        if (pSystem) pSystem->Release();
        // Built on pGame, so it goes before the base class takes the game down.
        pCalls.reset();
        OneGameTest::TearDown();
    }

    // The cast holds only for an object created with kTypeSfx. Nothing is checked for null, so
    // this is for pObject after a complete SetUp, not for pBare.
    ObjectSfxAttributes& Sfx() { return *static_cast<ObjectSfxAttributes*>(pObject->GetAttributes(Object::kTypeSfx)); }
    GFXParticleSystemInstance& Emitter() { return *Sfx().GetParticleEmitterAt(0); }

    // Anything that is not a number becomes NaN, which equals nothing, not even itself. A nil
    // among the results therefore fails a vector comparison instead of passing as some number.
    static std::vector<float> Numbers(const std::vector<ScriptValue>& a)
    {
        std::vector<float> r;
        for (const ScriptValue& v : a) r.push_back(v.IsNumber() ? v.GetNumberValue() : NAN);
        return r;
    }

    std::unique_ptr<ScriptCalls> pCalls;
    // Null until SetUp fills them; the fixture keeps its own references and gives them back in
    // TearDown.
    GFXParticleSystem* pSystem = nullptr;
    GFXPolygonTrail* pTrail = nullptr;
    Object* pObject = nullptr;
    Object* pBare = nullptr;
};

} // namespace

TEST_F(AIScriptAPISfxTest, SettingsAreStoredAsTheScriptsGiveThem)
{
    ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            const ScriptValue o = c.HandleTo(pObject);
            const ScriptValue e = ScriptNumber(0);
            struct Case
            {
                // One round trip: fIn goes in through iSet, and fRead is what iGet must then
                // answer, which differs from fIn where the setter limits its input.
                uint32 iSet, iGet;
                float fIn, fRead;
            };
            // The speed factor and the scale stop at 0 from below, the generation rate is held to
            // 0..1 with NaN read as 0, and a life time of 0 becomes 0.0001. Rows run in order on
            // one emitter, and neighbouring rows of a slot expect different values: the rate reads
            // 1, then 0.25, then 0, so a setter that ignored its input would leave the previous
            // answer behind.
            const Case aCases[] = {
                {Slot::sfx_setParticleEmitterInitialSpeedFactorAt, Slot::sfx_getParticleEmitterInitialSpeedFactorAt, 2, 2},
                {Slot::sfx_setParticleEmitterInitialSpeedFactorAt, Slot::sfx_getParticleEmitterInitialSpeedFactorAt, -1, 0},
                {Slot::sfx_setParticleEmitterGenerationRateAt, Slot::sfx_getParticleEmitterGenerationRateAt, 3, 1},
                {Slot::sfx_setParticleEmitterGenerationRateAt, Slot::sfx_getParticleEmitterGenerationRateAt, 0.25f, 0.25f},
                {Slot::sfx_setParticleEmitterGenerationRateAt, Slot::sfx_getParticleEmitterGenerationRateAt, NAN, 0},
                {Slot::sfx_setParticleEmitterLifeTimeFactorAt, Slot::sfx_getParticleEmitterLifeTimeFactorAt, 0, 0.0001f},
                {Slot::sfx_setParticleEmitterLifeTimeFactorAt, Slot::sfx_getParticleEmitterLifeTimeFactorAt, 3, 3},
                {Slot::sfx_setParticleEmitterUniformScaleAt, Slot::sfx_getParticleEmitterUniformScaleAt, -1, 0},
                {Slot::sfx_setParticleEmitterUniformScaleAt, Slot::sfx_getParticleEmitterUniformScaleAt, 1.5f, 1.5f},
            };
            for (const Case& k : aCases)
            {
                c.Slot0(k.iSet, {o, e, ScriptNumber(k.fIn)});
                EXPECT_EQ(k.fRead, c.Slot(k.iGet, {o, e}, 1)[0].GetNumberValue()) << "slot " << k.iSet << " with " << k.fIn;
            }
            // The round trip above cannot show the scaling, because the getter undoes it: a script
            // that sets 2 reads 2, while the emitter holds 2 * 8 = 16.
            c.Slot0(Slot::sfx_setParticleEmitterInitialSpeedFactorAt, {o, e, ScriptNumber(2)});
            EXPECT_EQ(16.0f, Emitter().GetInitialSpeedFactor()) << "eight times the script's value";

            // The kill box as passed, min above max included; its switch.
            c.Slot0(Slot::sfx_setParticleEmitterKillBoxAt, {o, e, ScriptNumber(1), ScriptNumber(2), ScriptNumber(3),
                                                            ScriptNumber(-1), ScriptNumber(-2), ScriptNumber(-3)});
            EXPECT_EQ((std::vector<float>{1, 2, 3, -1, -2, -3}),
                      Numbers(c.Slot(Slot::sfx_getParticleEmitterKillBoxAt, {o, e}, 6)));
            // Storing a box does not turn it on; the switch is separate and still off here.
            EXPECT_FALSE(c.Slot(Slot::sfx_getParticleEmitterUseKillBoxAt, {o, e}, 1)[0].GetBooleanValue());
            c.Slot0(Slot::sfx_setParticleEmitterUseKillBoxAt, {o, e, ScriptBoolean(true)});
            EXPECT_TRUE(c.Slot(Slot::sfx_getParticleEmitterUseKillBoxAt, {o, e}, 1)[0].GetBooleanValue());
            EXPECT_TRUE(Emitter().GetOptions() & GFXParticleSystemInstance::kOptionUseKillBox);

            // Angles are degrees, negated against the engine's: (90, 0, 0)
            // and (-90, 0, 0) turn opposite ways.
            for (const float a : {90.0f, -90.0f, 30.0f})
            {
                // The last argument is the space, 2 being the one that also stores a point
                // unconverted further down.
                c.Slot0(Slot::sfx_setParticleEmitterRotationAt,
                        {o, e, ScriptNumber(a), ScriptNumber(20), ScriptNumber(-45), ScriptNumber(2)});
                Quaternion q;
                // The factor turns degrees into radians. For a = 90 the script's (90, 20, -45) is
                // expected as (-90, -20, 45) degrees, about (-1.571, -0.349, 0.785) radians.
                q.SetAngles(-a * 0.017453292f, -20 * 0.017453292f, 45 * 0.017453292f);
                EXPECT_EQ(q, Emitter().GetEmitterRotation()) << a;
                // Exported only: no slot reaches it.
                Emitter().SetEmitterRotation(Quaternion());
                // The same angles without a space argument. The rotation was overwritten just
                // before, so a match must come from this call and not from the slot call above.
                const ScriptValue aIn[5] = {o, e, ScriptNumber(a), ScriptNumber(20), ScriptNumber(-45)};
                EXPECT_EQ(0, QelX_AIScriptAPI_sfx_setParticleEmitterOrientationAt(5, aIn, nullptr));
                EXPECT_EQ(q, Emitter().GetEmitterRotation()) << a;
            }

            // Points: global (6, 1, 0) seen from the object at (5, 0, 0);
            // local as given.
            const struct
            {
                uint32 iSlot;
                // Space 0 takes the point as global: (6, 1, 0) less the object's (5, 0, 0) is
                // stored as (1, 1, 0). Space 1 gives the same here, as the fixture gives the
                // object neither a parent nor a rotation. Space 2 stores the point untouched, and
                // so does the unknown value 7.
                float fSpace;
                // Called after the slot has run, so it fetches the new value and not one captured
                // when the table was built.
                std::function<Vector3()> fRead;
                Vector3 vStored;
            } aPoints[] = {
                {Slot::sfx_setParticleEmitterTranslationAt, 0, [&] { return Emitter().GetEmitterPosition(); }, Vector3(1, 1, 0)},
                {Slot::sfx_setParticleEmitterTranslationAt, 1, [&] { return Emitter().GetEmitterPosition(); }, Vector3(1, 1, 0)},
                {Slot::sfx_setParticleEmitterTranslationAt, 2, [&] { return Emitter().GetEmitterPosition(); }, Vector3(6, 1, 0)},
                {Slot::sfx_setTrailAnchor0At, 0, [&] { return Sfx().GetPolygonTrailAt(0)->GetAnchor0(); }, Vector3(1, 1, 0)},
                {Slot::sfx_setTrailAnchor0At, 2, [&] { return Sfx().GetPolygonTrailAt(0)->GetAnchor0(); }, Vector3(6, 1, 0)},
                {Slot::sfx_setTrailAnchor1At, 0, [&] { return Sfx().GetPolygonTrailAt(0)->GetAnchor1(); }, Vector3(1, 1, 0)},
                {Slot::sfx_setTrailAnchor1At, 7, [&] { return Sfx().GetPolygonTrailAt(0)->GetAnchor1(); }, Vector3(6, 1, 0)},
            };
            for (const auto& p : aPoints)
            {
                c.Slot0(p.iSlot, {o, e, ScriptNumber(6), ScriptNumber(1), ScriptNumber(0), ScriptNumber(p.fSpace)});
                const Vector3 v = p.fRead();
                // Compared with a tolerance, since a converted point goes through the object's
                // transform and may be rounded.
                EXPECT_NEAR(p.vStored.x, v.x, 1e-5f) << "slot " << p.iSlot << " space " << p.fSpace;
                EXPECT_NEAR(p.vStored.y, v.y, 1e-5f) << "slot " << p.iSlot << " space " << p.fSpace;
                EXPECT_NEAR(p.vStored.z, v.z, 1e-5f) << "slot " << p.iSlot << " space " << p.fSpace;
            }

            // Placed as given, with no conversion (exported only).
            const ScriptValue aAt[5] = {o, e, ScriptNumber(6), ScriptNumber(1), ScriptNumber(0)};
            EXPECT_EQ(0, QelX_AIScriptAPI_sfx_setParticleEmitterPositionAt(5, aAt, nullptr));
            EXPECT_EQ(Vector3(6, 1, 0), Emitter().GetEmitterPosition());

            // Start, pause and stop, one or all.
            c.Slot0(Slot::sfx_pauseAllParticleEmitters, {o});
            EXPECT_TRUE(Emitter().IsPaused());
            c.Slot0(Slot::sfx_startParticleEmitterAt, {o, e});
            EXPECT_FALSE(Emitter().IsPaused());
            c.Slot0(Slot::sfx_pauseTrailAt, {o, e});
            EXPECT_TRUE(Sfx().GetPolygonTrailAt(0)->IsPaused());
            c.Slot0(Slot::sfx_startAllTrails, {o});
            EXPECT_FALSE(Sfx().GetPolygonTrailAt(0)->IsPaused());
            EXPECT_EQ(1.0f, c.Slot(Slot::sfx_getParticleEmitterCount, {o}, 1)[0].GetNumberValue());
            EXPECT_EQ(1.0f, c.Slot(Slot::sfx_getTrailCount, {o}, 1)[0].GetNumberValue());
        });
}

TEST_F(AIScriptAPISfxTest, ObjectsWithoutThePartAndIndicesPastTheListsGiveTheDefaults)
{
    ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            const ScriptValue o = c.HandleTo(pObject);
            const struct
            {
                // Three ways to miss: a real object without the part, no object at all, and the
                // right object with index 1 when its lists hold a single entry.
                ScriptValue oObject, oIndex;
            } aBad[] = {
                {c.HandleTo(pBare), ScriptNumber(0)},
                {ScriptNil(), ScriptNumber(0)},
                {o, ScriptNumber(1)},
            };
            for (const auto& b : aBad)
            {
                const ScriptValue x = b.oObject, i = b.oIndex;
                // A miss still has to fill all six results, with a very wide box; a nil among them
                // would turn into NaN and fail.
                EXPECT_EQ((std::vector<float>{-9999, -9999, -9999, 9999, 9999, 9999}),
                          Numbers(c.Slot(Slot::sfx_getParticleEmitterKillBoxAt, {x, i}, 6)));
                // A missing emitter answers 1 for its factors, which is neutral when multiplied.
                for (uint32 iSlot : {Slot::sfx_getParticleEmitterGenerationRateAt, Slot::sfx_getParticleEmitterUniformScaleAt,
                                     Slot::sfx_getParticleEmitterLifeTimeFactorAt,
                                     Slot::sfx_getParticleEmitterInitialSpeedFactorAt})
                    EXPECT_EQ(1.0f, c.Slot(iSlot, {x, i}, 1)[0].GetNumberValue()) << "slot " << iSlot;
                EXPECT_FALSE(c.Slot(Slot::sfx_getParticleEmitterUseKillBoxAt, {x, i}, 1)[0].GetBooleanValue());
                EXPECT_EQ(0.0f, c.Slot(Slot::sfx_getParticleEmitterAliveParticleCountAt, {x, i}, 1)[0].GetNumberValue());
                // Nil and not 0, so a script can tell a missing particle from one at the origin.
                for (const ScriptValue& v :
                     c.Slot(Slot::sfx_getParticleEmitterAliveParticlePositionAt, {x, i, ScriptNumber(0)}, 3))
                    EXPECT_TRUE(v.IsNil());
                EXPECT_TRUE(c.Slot(Slot::sfx_getParticleEmitterAliveParticleSizeAt, {x, i, ScriptNumber(0)}, 1)[0].IsNil());
                // Setters have no answer to check; 0.5 is chosen so that it can be looked for in
                // the real emitter after the loop.
                c.Slot0(Slot::sfx_setParticleEmitterGenerationRateAt, {x, i, ScriptNumber(0.5f)});
                c.Slot0(Slot::sfx_setTrailAnchor0At, {x, i, ScriptNumber(1), ScriptNumber(1), ScriptNumber(1), ScriptNumber(2)});
            }
            EXPECT_EQ(0.0f, c.Slot(Slot::sfx_getParticleEmitterCount, {c.HandleTo(pBare)}, 1)[0].GetNumberValue());
            EXPECT_EQ(0.0f, c.Slot(Slot::sfx_getTrailCount, {ScriptNumber(3)}, 1)[0].GetNumberValue());
            // Of the three rows only the last names the real object. Had index 1 been clamped to
            // 0, its 0.5 would be stored here.
            EXPECT_NE(0.5f, Emitter().GetGenerationRateFactor()) << "index 1 is past the list";
        });
}

// The count and the positions read every frame while the updater computes
// the next one: they always agree, and no read races the updater's writes.
TEST_F(AIScriptAPISfxTest, LiveParticlesReadEveryFrameWhileTheUpdaterRuns)
{
    // Particles that live a few frames and keep coming.
    pSystem->iGenerationRate = 255;
    // Set before this test queues its first frame, because the updater may read the system from
    // then on.
    pSystem->iLifeTime = 4;
    pSystem->iMaxCount = 64;
    ScriptCalls& c = *pCalls;
    GFXParticleSystemUpdater* pUpdater = Kernel::GetInstance()->GetParticleSystemUpdater();
    Emitter().RunOneFrame(1.0f / 60.0f, nullptr);
    c.Run([&] { c.Slot0(Slot::sfx_startAllParticleEmitters, {c.HandleTo(pObject)}); });
    EXPECT_FALSE(Emitter().IsPaused());
    // The sum of all counts and the largest one. At most 64 particles over 2000 frames is 128000,
    // far inside a uint32.
    uint32 iSeen = 0, iMost = 0;
    for (int iFrame = 0; iFrame < 2000; iFrame++)
    {
        // Queues this frame's update on the updater's thread, then reads
        // while it may run.
        Emitter().RunOneFrame(1.0f / 60.0f, nullptr);
        // No flush stands between queuing the frame and these reads: it would end the overlap the
        // test exists for.
        c.Run(
            [&]
            {
                const ScriptValue o = c.HandleTo(pObject);
                const ScriptValue e = ScriptNumber(0);
                const float fCount =
                    c.Slot(Slot::sfx_getParticleEmitterAliveParticleCountAt, {o, e}, 1)[0].GetNumberValue();
                const uint32 n = (uint32)fCount;
                // Goes one index past the count on purpose. With n = 3 it reads 0 to 3 and index 3
                // must be nil; with n = 0 index 0 alone is read and must be nil.
                for (uint32 i = 0; i <= n; i++)
                {
                    const std::vector<ScriptValue> p =
                        c.Slot(Slot::sfx_getParticleEmitterAliveParticlePositionAt, {o, e, ScriptNumber((float)i)}, 3);
                    const ScriptValue s =
                        c.Slot(Slot::sfx_getParticleEmitterAliveParticleSizeAt, {o, e, ScriptNumber((float)i)}, 1)[0];
                    // Position and size must turn nil exactly at the count, which fails if the
                    // particle list changes between the count and these reads.
                    ASSERT_EQ(i < n, p[0].IsNumber()) << "frame " << iFrame << ", particle " << i << " of " << n;
                    ASSERT_EQ(i < n, s.IsNumber()) << "frame " << iFrame << ", particle " << i << " of " << n;
                    if (i < n)
                    {
                        EXPECT_TRUE(std::isfinite(p[0].GetNumberValue()) && std::isfinite(p[1].GetNumberValue()));
                    }
                }
                iSeen += n;
                iMost = n > iMost ? n : iMost;
            });
        // A fatal assertion in the lambda leaves only the lambda, so the frame loop has to be
        // ended here.
        if (HasFatalFailure()) break;
        // Lets the updater catch up after frames 499, 999, 1499 and 1999; all other frames leave
        // it running.
        if (iFrame % 500 == 499) pUpdater->Flush();
    }
    pUpdater->Flush();
    // With no particle ever alive the loop would pass having compared only nils, so some must have
    // been seen.
    EXPECT_GT(iSeen, 0u);
    // The limit is the iMaxCount set at the start.
    EXPECT_LE(iMost, 64u);
}
