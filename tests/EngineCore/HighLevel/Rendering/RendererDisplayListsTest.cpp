// The camera pass's display lists and render queues over scenes built in the
// test: which queue each shape subset, particle emitter and light reaches,
// with which flags, priority and order; the comparison functions' keys; the
// light records; a light list that cannot grow; and a second pass that
// allocates nothing.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/CameraPassTestSupport.h"
#include "EngineCore/HighLevel/Rendering/OcclusionQueryStandIn.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/MemoryFailureTest.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>
#include <functional>

using namespace Torvane::EngineCore;

namespace
{

using Q = Renderer;

// Builds small scenes with the fixture's helpers, runs a camera pass over them, usually through
// Frame, and then reads the renderer's queues, light lists and managers back by object pointer.
// The results belong to the latest pass, so a check has to follow the frame it is about and come
// before the next one. The scene, camera, device and renderer come from the base fixture and stay
// the same through a test, so a case that changes one of them has to set it for its own needs or
// put it back. Two tests need no such pass or go beyond it: the comparison functions are called
// directly on hand-made entries, and the allocation tests hook or count memory requests round a
// draw.
class DisplayListsTest : public QelTest::CameraPassTest
{
protected:
    // The allocation hook is cleared before the base class tears down. An ASSERT that leaves a
    // test while the hook is set would otherwise let it refuse requests made during the teardown
    // or by the next test.
    void TearDown() override
    {
        SetMemoryFailureTest(nullptr);
        QelTest::CameraPassTest::TearDown();
    }

    // A shape of a unit cube straight ahead at the distance.
    Object* Ahead(Scene* pIn, float fDistance, GFXMaterial* pMaterial, uint32 iVertices = 4)
    {
        return AddShape(pIn, Vector3(0.0f, 0.0f, -fDistance), NewCube(iVertices), pMaterial);
    }
    // A mesh of two subsets, one ahead of the camera and one behind it.
    GFXMesh* NewFrontAndBackMesh()
    {
        // With the object near the origin the mesh's whole box surrounds the camera, so the object
        // passes its own visibility test and just the test of the single subset can drop the one
        // behind.
        return NewMesh({{4, Vector3(-0.5f, -0.5f, -10.5f), Vector3(0.5f, 0.5f, -9.5f)},
                        {4, Vector3(-0.5f, -0.5f, 9.5f), Vector3(0.5f, 0.5f, 10.5f)}});
    }
    // An sfx object at the position with two emitters of a system of the
    // priority: the first has live particles after three frames, the second
    // was stopped at once.
    Object* AddSfx(Scene* pIn, const Vector3& vAt, uint8 iPriority, GFXParticleSystemInstance** ppLive = nullptr)
    {
        GFXParticleSystem* pSystem = static_cast<GFXParticleSystem*>(
            pKernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeParticleSystem));
        // ASSERT_NE needs a function that returns void, so this helper records the failure with
        // EXPECT_NE and returns null. Callers check the result before they use the object.
        EXPECT_NE(nullptr, pSystem);
        if (!pSystem) return nullptr;
        aResources.push_back(pSystem);
        pSystem->SetPriority(iPriority);
        Object* p = AddObject(pIn, Object::kTypeSfx, vAt);
        if (!p) return nullptr;
        ObjectSfxAttributes* pSfx = static_cast<ObjectSfxAttributes*>(p->GetAttributes(Object::kTypeSfx));
        GFXParticleSystemInstance* pLive = pSfx->CreateParticleEmitter(pSystem);
        // Stopped before its first frame, this emitter has nothing alive when the pass runs.
        // Exactly one entry for the object then shows that the pass looks at the particles and not
        // at the number of emitters.
        pSfx->CreateParticleEmitter(pSystem)->Stop();
        // The updater is flushed after the object's frame and before the second update. Keep that
        // order: callers read the particle count and the object's bounding sphere as soon as this
        // returns, and both must reflect the simulated 3/60 of a second.
        for (int f = 0; f < 3; f++)
        {
            p->Update(false);
            p->RunOneFrame(1.0f / 60.0f, nullptr);
            pKernel->GetParticleSystemUpdater()->Flush();
            p->Update(false);
        }
        if (ppLive) *ppLive = pLive;
        return p;
    }
    // The objects of a queue, in its order.
    std::vector<Object*> Objects(Renderer::Queue e) const
    {
        // Returning the whole queue lets a test compare it with a vector in one go, which checks
        // the count, the members and the order together.
        std::vector<Object*> a;
        for (uint32 i = 0; i < Count(*pRenderer, e); i++) a.push_back(At(*pRenderer, e, i).pObject);
        return a;
    }
};

//------------------------------------------------------------------------------
// Queues
//------------------------------------------------------------------------------
TEST_F(DisplayListsTest, EachSceneFillsTheQueuesWithItsEntriesInTheirOrder)
{
    ASSERT_TRUE(pDevice->bShapeSortOption) << "this device sorts opaque geometry by material first";
    struct Case
    {
        const char* pName;
        // Builds the scene; the check runs after one frame of it.
        std::function<void(Scene*)> fnBuild;
        std::function<void()> fnCheck;
    };
    // The lambdas capture these by reference: a builder fills them and the check of the same case
    // reads them after the frame. The loop clears o between cases, while m and pLive are set by
    // the cases that use them.
    std::vector<Object*> o;
    std::vector<GFXMaterial*> m;
    GFXParticleSystemInstance* pLive = nullptr;
    const Case aCases[] = {
        {"an instance opacity of 254 makes an opaque material transparent",
         [&](Scene* s) {
             o = {Ahead(s, 10.0f, NewMaterial())};
             Instance(o[0]).iOpacity = 254;
         },
         [&] {
             EXPECT_EQ(0u, Count(*pRenderer, Q::kQueueOpaqueShapes));
             ASSERT_EQ(1u, Count(*pRenderer, Q::kQueueTransparentShapes));
             EXPECT_EQ(o[0], At(*pRenderer, Q::kQueueTransparentShapes, 0).pObject);
         }},
        {"an occluder sorts before a nearer subset of a higher material priority",
         [&](Scene* s) {
             // Distance and material priority both favour the second shape (5 against 20 units,
             // 200 against 127), so the first can lead only because of the option set on its
             // instance.
             o = {Ahead(s, 20.0f, NewMaterial(127)), Ahead(s, 5.0f, NewMaterial(200))};
             Instance(o[0]).iRenderingOptions = 0x01;
         },
         [&] {
             EXPECT_EQ(o, Objects(Q::kQueueOpaqueShapes));
             // The entry carries 256 instead of the material's 127, which puts it above the 200 of
             // the other. That value does not fit in eight bits, so the entry's priority field
             // must stay wider than a byte.
             EXPECT_EQ(256, At(*pRenderer, Q::kQueueOpaqueShapes, 0).iPriority);
             EXPECT_EQ(200, At(*pRenderer, Q::kQueueOpaqueShapes, 1).iPriority);
         }},
        {"32 vertices batch, 33 do not, nor 32 faded to 0.9999",
         [&](Scene* s) {
             GFXMaterial* pMat = NewMaterial();
             // One mesh holds a subset on each side of the vertex limit, under the same material.
             // The separate cube has 32 vertices as well, so its fade is all that can keep it from
             // batching.
             o = {AddShape(s, Vector3(0, 0, -10),
                           NewMesh({{32, Vector3(-1, -1, -1), Vector3(1, 1, 1)},
                                    {33, Vector3(-1, -1, -1), Vector3(1, 1, 1)}}),
                           pMat),
                  Ahead(s, 30.0f, pMat, 32)};
             Fade(o[1], 0.9999f);
         },
         [&] {
             // The faded cube is also transparent: 0.9999 of full opacity.
             ASSERT_EQ(2u, Count(*pRenderer, Q::kQueueOpaqueShapes));
             ASSERT_EQ(1u, Count(*pRenderer, Q::kQueueTransparentShapes));
             const RenderInfo aEntries[3] = {At(*pRenderer, Q::kQueueOpaqueShapes, 0),
                                             At(*pRenderer, Q::kQueueOpaqueShapes, 1),
                                             At(*pRenderer, Q::kQueueTransparentShapes, 0)};
             for (const RenderInfo& e : aEntries)
             {
                 // The faded cube's entry also has subset index 0, so the object must be compared
                 // too. Of the three entries just the unfaded 32-vertex one may carry the flag.
                 const bool b32 = e.pObject == o[0] && e.iSubsetIndex == 0;
                 EXPECT_EQ(b32 ? RenderInfo::kFlagBatchable : 0, e.iFlags) << "subset " << e.iSubsetIndex;
                 EXPECT_EQ(GFXVertexBuffer::kFormatPNT, e.iVertexFormat);
             }
             EXPECT_EQ(o[1], aEntries[2].pObject);
             EXPECT_FLOAT_EQ(0.9999f, aEntries[2].fFadeFactor);
         }},
        {"a subset behind the camera is culled, but not a billboard's or a skinned mesh's",
         [&](Scene* s) {
             GFXMaterial* pMat = NewMaterial();
             GFXSkeleton* pSkeleton = nullptr;
             ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
             aResources.push_back(pSkeleton);
             ASSERT_TRUE(pSkeleton->AddEmptyJoint(String("Root")));
             pSkeleton->ComputeAbsoluteValues();
             GFXMesh* pSkinned = NewFrontAndBackMesh();
             pSkinned->SetSkeleton(pSkeleton);
             o = {AddShape(s, Vector3(0, 0, 0), NewFrontAndBackMesh(), pMat),
                  AddShape(s, Vector3(0.1f, 0, 0), NewFrontAndBackMesh(), pMat),
                  AddShape(s, Vector3(0.2f, 0, 0), pSkinned, pMat)};
             // The option and the skinning data belong to the shape's mesh instance, so both are
             // set after AddShape has made it. The skeleton has to be on the mesh before
             // SetupSkinningData is called.
             Instance(o[1]).iRenderingOptions = 0x02;
             ASSERT_TRUE(Instance(o[2]).SetupSkinningData());
         },
         [&] {
             // Entries are counted per object because their order is not the point here. A plain
             // shape keeps the subset ahead, while the other two keep both: a box stored with the
             // mesh does not tell where turned or skinned vertices end up.
             uint32 aSubsets[3] = {0, 0, 0};
             for (uint32 i = 0; i < Count(*pRenderer, Q::kQueueOpaqueShapes); i++)
                 for (int k = 0; k < 3; k++)
                     if (At(*pRenderer, Q::kQueueOpaqueShapes, i).pObject == o[k]) aSubsets[k]++;
             EXPECT_EQ(1u, aSubsets[0]) << "plain";
             EXPECT_EQ(2u, aSubsets[1]) << "billboard";
             EXPECT_EQ(2u, aSubsets[2]) << "skinned";
         }},
        {"opaque subsets group by material, then nearer first; transparent ones farthest first",
         [&](Scene* s) {
             m = {NewMaterial(), NewMaterial()};
             // By distance alone the opaque shapes would come out as o[0], o[1], o[2]. The middle
             // one has the other material, so grouping has to move it to one end. The transparent
             // shapes are added at 5, 15 and 10 units, an order that is neither the expected one
             // nor its reverse.
             o = {Ahead(s, 5.0f, m[0]), Ahead(s, 10.0f, m[1]), Ahead(s, 15.0f, m[0])};
             for (float d : {5.0f, 15.0f, 10.0f})
             {
                 o.push_back(Ahead(s, d, NewMaterial()));
                 Instance(o.back()).iOpacity = 200;
             }
         },
         [&] {
             // Materials are ordered by address, and the allocator decides which of the two is
             // lower, so the expected order is worked out at run time. Within m[0] the shape at 5
             // units still precedes the one at 15.
             const bool bFirstMaterialLower = (uintptr_t)m[0] < (uintptr_t)m[1];
             const std::vector<Object*> aOpaque =
                 bFirstMaterialLower ? std::vector<Object*>{o[0], o[2], o[1]} : std::vector<Object*>{o[1], o[0], o[2]};
             EXPECT_EQ(aOpaque, Objects(Q::kQueueOpaqueShapes));
             EXPECT_EQ((std::vector<Object*>{o[4], o[5], o[3]}), Objects(Q::kQueueTransparentShapes));
         }},
        {"an emitter without a live particle gives no entry",
         [&](Scene* s) {
             Object* p = AddSfx(s, Vector3(0, 0, -10), 90, &pLive);
             ASSERT_NE(nullptr, p);
             ASSERT_GT(pLive->GetParticleCount(), 0u);
             o = {p};
         },
         [&] {
             EXPECT_EQ(0u, Count(*pRenderer, Q::kQueueParticlesBeforeOcean));
             ASSERT_EQ(1u, Count(*pRenderer, Q::kQueueParticlesAfterOcean));
             const RenderInfo& e = At(*pRenderer, Q::kQueueParticlesAfterOcean, 0);
             // The entry points at the emitter instance that is to be drawn, while pObject names
             // the sfx object that owns it.
             EXPECT_EQ(pLive, e.pRenderable);
             EXPECT_EQ(o[0], e.pObject);
             EXPECT_EQ(90, e.iPriority);
         }},
        {"a light at fade 0.5 has its channels halved and truncated",
         [&](Scene* s) {
             // The colour's bytes are 255, 101, 3 and 1. Halved they are 127.5, 50.5, 1.5 and 0.5,
             // which truncate to 127, 50, 1 and 0, or 0x7F320100. Each has a fraction of one half,
             // so rounding up would change all four bytes, the last one included.
             o = {AddLight(s, Vector3(0, 0, -10), GFXLight::kTypePoint, 0xFF650301u, ObjectLightAttributes::kFlagMarked)};
             Fade(o[0], 0.5f);
         },
         [&] {
             ASSERT_EQ(1u, pRenderer->GetLightCount());
             ASSERT_EQ(1u, pRenderer->GetVisibleLightObjectCount());
             EXPECT_EQ(o[0], pRenderer->GetVisibleLightObjectAt(0));
             const GFXLight& l = pRenderer->GetLightAt(0);
             EXPECT_EQ(0x7F320100u, l.cColor.iRGBA);
             EXPECT_EQ(GFXLight::kTypePoint, l.eType);
             // The unary plus turns the constant into a plain value, so EXPECT_EQ does not bind a
             // reference to the constant itself.
             EXPECT_EQ(+GFXLight::kFlagMarked, l.iFlags);
             EXPECT_EQ(-10.0f, l.vPosition.z);
             EXPECT_FLOAT_EQ(1.0f, l.fInverseRange);
         }},
        {"a directional light behind the camera is listed, a point light there is not",
         [&](Scene* s) {
             o = {AddLight(s, Vector3(0, 0, 50), GFXLight::kTypePoint, 0xFFFFFFFFu),
                  AddLight(s, Vector3(0, 0, 50), GFXLight::kTypeDirectional, 0xFFFFFFFFu)};
         },
         [&] {
             ASSERT_EQ(1u, pRenderer->GetLightCount());
             EXPECT_EQ(o[1], pRenderer->GetVisibleLightObjectAt(0));
             EXPECT_EQ(GFXLight::kTypeDirectional, pRenderer->GetLightAt(0).eType);
             // It shines along its -Z axis.
             EXPECT_FLOAT_EQ(-1.0f, pRenderer->GetLightAt(0).vPosition.z);
         }},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        o.clear();
        // A new scene for each case keeps the shapes and lights of earlier cases out of the
        // counts.
        Scene* s = NewScene();
        ASSERT_NE(nullptr, s);
        c.fnBuild(s);
        // An ASSERT that fails inside a builder leaves only that lambda. Without this test the
        // frame and the check would go on with a half-built scene and an incomplete o.
        if (HasFatalFailure()) return;
        Frame(s);
        c.fnCheck();
    }
}

// A surface that refracts the framebuffer can show only what has already been drawn there, so
// effects on the far side of the water from the camera have to come before it. The water lies at
// height 0, with one emitter 2 units above it and one 2 units below.
TEST_F(DisplayListsTest, SfxBeyondARefractingSurfaceDrawBeforeTheOcean)
{
    ASSERT_TRUE(pScene->CreateOcean(4, 1.0f, 4.0f));
    pScene->GetOcean().vCenter.y = 0.0f;
    Object* pAbove = AddSfx(pScene, Vector3(0, 2, -10), 127);
    Object* pBelow = AddSfx(pScene, Vector3(0, -2, -12), 127);
    ASSERT_TRUE(pAbove && pBelow);
    // Guards the premise of the cases: after the simulated frames the two bounding spheres must
    // still be centred on opposite sides of the water.
    ASSERT_GT(pAbove->GetBoundingSphere().oCenter.y, 0.0f);
    ASSERT_LT(pBelow->GetBoundingSphere().oCenter.y, 0.0f);
    struct Case
    {
        const char* pName;
        bool bFramebufferRefraction;
        float fCameraHeight;
        // Drawn before the ocean.
        Object* pBefore;
    };
    // At the water's height the camera counts as under it.
    const Case aCases[] = {
        {"a camera above the water", true, 0.5f, pBelow},
        {"a camera at the water's height", true, 0.0f, pAbove},
        {"a camera under the water", true, -0.5f, pAbove},
        {"a refraction map instead of the frame", false, 0.5f, nullptr},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        SceneOcean& o = pScene->GetOcean();
        // The ocean is shared by all the cases, so the flag is set or cleared explicitly each time
        // and its other flags are kept.
        o.iFlags = c.bFramebufferRefraction ? (o.iFlags | SceneOcean::kFlagFramebufferRefraction)
                                            : (o.iFlags & ~SceneOcean::kFlagFramebufferRefraction);
        pCamera->GetTransform().SetTranslation(Vector3(0, c.fCameraHeight, 0), Transform::kSpaceGlobal);
        Frame(pScene);
        Object* pAfter = c.pBefore == pAbove ? pBelow : pAbove;
        const std::vector<Object*> aBefore = c.pBefore ? std::vector<Object*>{c.pBefore} : std::vector<Object*>{};
        // Without framebuffer refraction both emitters land in the later queue. From a camera at
        // height 0.5 the squared distances to the objects' positions are 6.25 + 144 = 150.25 for
        // the lower and 2.25 + 100 = 102.25 for the upper, so the lower one comes first.
        const std::vector<Object*> aAfter =
            c.pBefore ? std::vector<Object*>{pAfter} : std::vector<Object*>{pBelow, pAbove};
        EXPECT_EQ(aBefore, Objects(Q::kQueueParticlesBeforeOcean));
        EXPECT_EQ(aAfter, Objects(Q::kQueueParticlesAfterOcean)) << "farther first";
    }
}

TEST_F(DisplayListsTest, ComparisonsOrderByTheirKeysAndAddressesAsUnsignedNumbers)
{
    // Addresses that differ by more than 2^32 and whose difference has the
    // low half of an opposite sign: a cut-down difference would turn them.
    Object* pLow = reinterpret_cast<Object*>((uintptr_t)0x0000000100000010ull);
    // High minus low is 0x1FFFFFFF0. Cut to 32 bits it becomes 0xFFFFFFF0, which is -16 as a
    // signed number and would rank the higher address first. These pointers lead to no object: the
    // comparisons may use them as numbers but must not follow them.
    Object* pHigh = reinterpret_cast<Object*>((uintptr_t)0x0000000300000000ull);
    GFXMaterial* pMatLow = reinterpret_cast<GFXMaterial*>((uintptr_t)0x0000000100000010ull);
    GFXMaterial* pMatHigh = reinterpret_cast<GFXMaterial*>((uintptr_t)0x0000000300000000ull);
    // Fields not passed in are zero in both entries, so they cannot affect a result. The distance
    // is given already squared: 4 and 9 stand for 2 and 3 units.
    auto E = [](uint16 iPriority, float d, Object* pObject, uint32 iSubset, GFXMaterial* pMat) {
        RenderInfo e = {};
        e.iPriority = iPriority;
        e.fSquaredDistance = d;
        e.pObject = pObject;
        e.iSubsetIndex = iSubset;
        e.pMaterial = pMat;
        return e;
    };
    typedef int (*Compare)(const void*, const void*);
    struct Case
    {
        const char* pName;
        Compare fn;
        RenderInfo a, b;
        // The sign of compare(a, b).
        int iSign;
    };
    // Where a case names a deciding key, lower keys that differ mostly pull the other way. In the
    // first, a wins on priority 200 against 100 although it is farther, has the higher address and
    // the higher subset. The equal case differs in material alone, which the plain opaque
    // comparison must ignore.
    const Case aCases[] = {
        {"opaque: priority first", RenderInfo_SortFunc, E(200, 9, pHigh, 1, nullptr), E(100, 1, pLow, 0, nullptr), -1},
        {"opaque: nearer first", RenderInfo_SortFunc, E(1, 4, pHigh, 0, nullptr), E(1, 9, pLow, 0, nullptr), -1},
        {"opaque: lower object", RenderInfo_SortFunc, E(1, 4, pHigh, 0, nullptr), E(1, 4, pLow, 9, nullptr), 1},
        {"opaque: lower subset", RenderInfo_SortFunc, E(1, 4, pLow, 2, nullptr), E(1, 4, pLow, 3, nullptr), -1},
        {"opaque: equal", RenderInfo_SortFunc, E(1, 4, pLow, 2, pMatLow), E(1, 4, pLow, 2, pMatHigh), 0},
        {"by material: material before distance", RenderInfo_SortFunc_FirstByMaterial, E(1, 1, pLow, 0, pMatHigh),
         E(1, 9, pLow, 0, pMatLow), 1},
        {"by material: then nearer", RenderInfo_SortFunc_FirstByMaterial, E(1, 1, pHigh, 0, pMatLow),
         E(1, 9, pLow, 0, pMatLow), -1},
        {"by material: priority first", RenderInfo_SortFunc_FirstByMaterial, E(2, 9, pLow, 0, pMatHigh),
         E(1, 1, pLow, 0, pMatLow), -1},
        {"transparent: farther first", RenderInfoWithAlpha_SortFunc, E(1, 9, pHigh, 0, nullptr),
         E(1, 4, pLow, 0, nullptr), -1},
        {"transparent: lower object", RenderInfoWithAlpha_SortFunc, E(1, 4, pLow, 5, nullptr),
         E(1, 4, pHigh, 0, nullptr), -1},
        {"particles: farther first", RenderInfo_SortFunc_Particles, E(1, 4, pLow, 0, nullptr),
         E(1, 9, pHigh, 0, nullptr), 1},
        {"particles: the subset is no key", RenderInfo_SortFunc_Particles, E(1, 4, pLow, 0, nullptr),
         E(1, 4, pLow, 7, nullptr), 0},
        {"trails: distance is no key", RenderInfo_SortFunc_Trails, E(1, 1, pHigh, 0, nullptr),
         E(1, 9, pLow, 0, nullptr), 1},
        {"trails: priority first", RenderInfo_SortFunc_Trails, E(3, 1, pHigh, 0, nullptr), E(1, 9, pLow, 0, nullptr),
         -1},
        // A distance that is not a number has a rank of its own, so that the
        // order stays one a sort can rely on: after every number when nearer
        // goes first, before when farther does, and equal to another such.
        {"opaque: not a number after numbers", RenderInfo_SortFunc, E(1, NAN, pLow, 0, nullptr),
         E(1, 9, pHigh, 0, nullptr), 1},
        {"opaque: two not a number: by object", RenderInfo_SortFunc, E(1, NAN, pHigh, 0, nullptr),
         E(1, NAN, pLow, 0, nullptr), 1},
        {"by material: not a number after numbers", RenderInfo_SortFunc_FirstByMaterial, E(1, NAN, pLow, 0, pMatLow),
         E(1, INFINITY, pHigh, 0, pMatLow), 1},
        {"transparent: not a number first", RenderInfoWithAlpha_SortFunc, E(1, NAN, pHigh, 0, nullptr),
         E(1, 9, pLow, 0, nullptr), -1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // Both directions are checked because a sort needs compare(b, a) to be the opposite of
        // compare(a, b). Plain less-than tests on a distance that is not a number are false both
        // ways and would break this. Just the sign is compared, as the size of the result carries
        // no meaning.
        const int ab = c.fn(&c.a, &c.b), ba = c.fn(&c.b, &c.a);
        EXPECT_EQ(c.iSign, (ab > 0) - (ab < 0));
        EXPECT_EQ(-c.iSign, (ba > 0) - (ba < 0));
    }
}

TEST_F(DisplayListsTest, ScreenSizeIsTheBoxDiagonalOverItsDistanceAtMostOne)
{
    // tan(fov) = 0.5: the factor 1 / (2 tan) is 1.
    struct Case
    {
        const char* pName;
        Vector3 vAt;
        float fHalfSide;
        float fSize;
    };
    // A unit cube has a diagonal of sqrt(3), so 10 units away the size is about 0.173, whether it
    // lies ahead or behind. A box centred on the camera has distance zero and must give 0 instead
    // of dividing by it. The box of half side 20 has a diagonal of about 69.3, which over 5 units
    // is about 13.9 and is cut to 1.
    const Case aCases[] = {
        {"a unit cube 10 ahead", Vector3(0, 0, -10), 0.5f, std::sqrt(3.0f) / 10.0f},
        {"a unit cube 10 behind", Vector3(0, 0, 10), 0.5f, std::sqrt(3.0f) / 10.0f},
        {"round the camera", Vector3(0, 0, 0), 0.5f, 0.0f},
        {"a large box near by", Vector3(0, 0, -5), 20.0f, 1.0f},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        const Vector3 h(c.fHalfSide, c.fHalfSide, c.fHalfSide);
        Object* p = AddShape(pScene, c.vAt, NewMesh({{4, -h, h}}), NewMaterial());
        Frame(pScene);
        EXPECT_NEAR(c.fSize, Camera(pCamera).ComputeScreenSize(p), 1e-6f);
        // The cube behind the camera is culled and has no entry, so the loop may run zero times.
        // The value from the camera above is checked in any case.
        for (uint32 i = 0; i < Count(*pRenderer, Q::kQueueOpaqueShapes); i++)
        {
            const RenderInfo& e = At(*pRenderer, Q::kQueueOpaqueShapes, i);
            EXPECT_EQ(p, e.pObject);
            EXPECT_NEAR(c.fSize, e.fScreenSize, 1e-6f);
        }
        // Taken out again so that the next case's frame queues its own object alone.
        pScene->RemoveObject(p, true);
    }
}

//------------------------------------------------------------------------------
// Lists and managers
//------------------------------------------------------------------------------
TEST_F(DisplayListsTest, MainViewsHandTheManagersTheirShareAndCountsStayPaired)
{
    RendererShadowManager* pShadows = pRenderer->GetShadowManager();
    RendererOcclusionManager* pOcclusion = pRenderer->GetOcclusionManager();
    ASSERT_TRUE(pShadows && pOcclusion);
    pShadows->Enable(true);
    // Two shapes share this material, one in view and one behind the camera. The other shapes have
    // materials without these settings, so the shadow lists can hold none but these two.
    GFXMaterial* pCasting = NewMaterial();
    pCasting->SetDynLightingShadowCaster(true);
    pCasting->SetDynLightingShadowReceiver(true);
    Object* pInside = Ahead(pScene, 10.0f, pCasting);
    Object* pBehind = AddShape(pScene, Vector3(0, 0, 10), NewCube(), pCasting);
    Object* pNeverOccluded = Ahead(pScene, 12.0f, NewMaterial());
    pNeverOccluded->AddFlags(Object::kFlagNeverOccluded);
    Object* pSun = AddLight(pScene, Vector3(0, 0, 0), GFXLight::kTypeDirectional, 0xFFFFFFFFu,
                            ObjectLightAttributes::kFlagCastsShadows);
    // An occluder makes the pass submit its queries, to a device that has
    // them.
    Object* pOccluder = Ahead(pScene, 20.0f, NewMaterial());
    Instance(pOccluder).iRenderingOptions |= GFXMeshInstance::kRenderingOptionDrawOrder;
    QelTest::ScriptedOcclusionQueries oQueries(pDevice);
    Frame(pScene);

    // Receivers must be seen; casters need not be.
    ASSERT_EQ(1u, pShadows->GetShadowReceiverCount());
    EXPECT_EQ(pInside, pShadows->GetShadowReceiverAt(0));
    ASSERT_EQ(2u, pShadows->GetShadowCasterCount());
    EXPECT_TRUE(pShadows->GetShadowCasterAt(0) == pBehind || pShadows->GetShadowCasterAt(1) == pBehind);
    ASSERT_EQ(1u, pShadows->GetShadowLightCount());
    EXPECT_EQ(pSun, pShadows->GetShadowLightAt(0));
    // Queries: the shapes in the frustum that can be occluded, occluders
    // aside; the light's box holds the camera, so it gets none.
    EXPECT_EQ(1u, pOcclusion->GetPendingQueryCount());
    EXPECT_TRUE(pOcclusion->HasPendingQuery(pInside));
    EXPECT_TRUE(pOcclusion->HasSeenOccluder());
    // These are pInside, pNeverOccluded and pOccluder: being exempt from queries does not take a
    // shape off the visible list.
    EXPECT_EQ(3u, pRenderer->GetVisibleShapeObjectCount());

    // Passes into render maps or mirrors run while a full-screen HUD hides
    // the main view: they add nothing to the shadow lists it alone empties.
    for (int i = 0; i < 5; i++) ASSERT_TRUE(pRenderer->SetupDisplayLists(pCamera, false));
    // Five passes make any leak plain: a light added by each would give 6 here instead of 1.
    ASSERT_EQ(1u, pShadows->GetShadowLightCount());
    EXPECT_EQ(pSun, pShadows->GetShadowLightAt(0));
    EXPECT_EQ(2u, pShadows->GetShadowCasterCount());
    EXPECT_EQ(1u, pShadows->GetShadowReceiverCount());
    Frame(pScene);
    EXPECT_EQ(1u, pShadows->GetShadowLightCount()) << "the next main view lists it once";

    // A light record that cannot be stored takes its light out of the
    // visible list too: the two are read index for index.
    static size_t iRefusedSize = 0;
    {
        // The size of the first block an array of lights asks for depends on how the array grows,
        // so it is measured and not written down. The hook returns false to let the request
        // through and just notes its size. The variable is static because a lambda without
        // captures can still use it.
        Array<GFXLight> aProbe;
        SetMemoryFailureTest([](uint32 iSize, uint8, const char*, uint32) {
            iRefusedSize = iSize;
            return false;
        });
        aProbe.Add(GFXLight());
        SetMemoryFailureTest(nullptr);
    }
    // A size of zero would mean the hook saw no request, and the draw below would then pass
    // without anything having been refused.
    ASSERT_NE(0u, iRefusedSize);
    Scene* s = NewScene();
    ASSERT_NE(nullptr, s);
    AddLight(s, Vector3(0, 0, -10), GFXLight::kTypePoint, 0xFFFFFFFFu);
    Renderer* pFresh = nullptr;
    // The fixture's renderer has already stored a light and may have room for another without
    // allocating. A new one has to request the block during its first pass.
    ASSERT_TRUE(QEL_ALLOC(pFresh, true, 0));
    // Returning true makes a request fail. Matching the exact size leaves the pass's requests of
    // other sizes alone, so the draw as a whole is still expected to succeed. The hook is cleared
    // straight after it, since the second draw must get its memory.
    SetMemoryFailureTest([](uint32 iSize, uint8, const char*, uint32) { return iSize == iRefusedSize; });
    const bool bDrawn = pFresh->Draw(s, true);
    SetMemoryFailureTest(nullptr);
    EXPECT_TRUE(bDrawn);
    EXPECT_EQ(0u, pFresh->GetLightCount());
    EXPECT_EQ(0u, pFresh->GetVisibleLightObjectCount());
    ASSERT_TRUE(pFresh->Draw(s, true));
    EXPECT_EQ(1u, pFresh->GetLightCount()) << "the next pass lists it again";
    EXPECT_EQ(1u, pFresh->GetVisibleLightObjectCount());
    Memory::Free(pFresh);
}

// Four projectors stand at the same place, and just the first meets every condition. The others
// fail one each: a colour whose last byte, the alpha, is zero, no map, and a fade of 0.
TEST_F(DisplayListsTest, ProjectorsWithAColourAndAMapAreListedWithTheirFadeWhereTheDeviceHasThem)
{
    GFXTexture* pTexture =
        static_cast<GFXTexture*>(pKernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture));
    ASSERT_NE(nullptr, pTexture);
    aResources.push_back(pTexture);
    auto AddProjector = [&](uint32 iColor, bool bMap) {
        Object* p = AddObject(pScene, Object::kTypeProjector, Vector3(0, 0, -10));
        ObjectProjectorAttributes* a = static_cast<ObjectProjectorAttributes*>(p->GetAttributes(Object::kTypeProjector));
        a->SetColor(GFXColor(iColor));
        if (bMap) a->SetMapAsTexture(pTexture);
        p->Update(true);
        return p;
    };
    Object* pFaded = AddProjector(0x7F7F7FFFu, true);
    Fade(pFaded, 0.5f);
    AddProjector(0x7F7F7F00u, true);
    AddProjector(0x7F7F7FFFu, false);
    Object* pFadedOut = AddProjector(0x7F7F7FFFu, true);
    Fade(pFadedOut, 0.0f);

    // The device is the fixture's, so its own setting is kept and put back after both values have
    // been tried.
    const bool bHad = pDevice->bProjectors;
    for (bool bProjectors : {false, true})
    {
        SCOPED_TRACE(bProjectors ? "with projectors" : "without");
        pDevice->bProjectors = bProjectors;
        Frame(pScene);
        ASSERT_EQ(bProjectors ? 1u : 0u, pRenderer->GetVisibleProjectorObjectCount());
        // The visible list is empty in this round, so there is no index 0 to read.
        if (!bProjectors) continue;
        EXPECT_EQ(pFaded, pRenderer->GetVisibleProjectorObjectAt(0));
        // Exact equality is fine here because 0.5 has an exact binary form.
        EXPECT_EQ(0.5f, pRenderer->GetProjectorFadeFactorAt(0));
    }
    pDevice->bProjectors = bHad;
}

// The first frame may grow the lists. From then on a pass over an unchanged scene must empty and
// refill them within the storage they already have.
TEST_F(DisplayListsTest, ASecondPassOverTheSameSceneAllocatesNothing)
{
    pRenderer->GetShadowManager()->Enable(true);
    GFXMaterial* pMaterial = NewMaterial();
    pMaterial->SetDynLightingShadowCaster(true);
    for (int i = 0; i < 12; i++)
    {
        Object* p = Ahead(pScene, 5.0f + i, pMaterial);
        // Indices 0, 3, 6 and 9 become transparent, which gives the 4 transparent and 8 opaque
        // entries asserted below. All twelve shapes get a curve, whichever queue their cube goes
        // to.
        if (i % 3 == 0) Instance(p).iOpacity = 128;
        Shape(p).AddCurve();
    }
    for (int i = 0; i < 6; i++)
        AddLight(pScene, Vector3(0, 0, -5.0f - i), GFXLight::kTypePoint, 0xFFFFFFFFu,
                 ObjectLightAttributes::kFlagCastsShadows);
    Frame(pScene);
    ASSERT_EQ(8u, Count(*pRenderer, Q::kQueueOpaqueShapes));
    ASSERT_EQ(4u, Count(*pRenderer, Q::kQueueTransparentShapes));
    ASSERT_EQ(12u, Count(*pRenderer, Q::kQueueCurves));
    ASSERT_EQ(6u, pRenderer->GetLightCount());

    // This is the engine's own block count, compared after an ordinary pass and again after the
    // one without shapes. The counter further down watches the second of these more closely.
    const int32 iBlocks = Memory::GetAllocCount();
    EXPECT_TRUE(pRenderer->Draw(pCamera, nullptr, nullptr));
    EXPECT_EQ(iBlocks, Memory::GetAllocCount());
    // The GL driver allocates for every draw it is given: the pass whose
    // every allocation is counted draws no shapes.
    pRenderer->SetDisplayMode(2);
    QelTest::AllocationCounter oCounter;
    const bool bDrawn = pRenderer->Draw(pCamera, nullptr, nullptr);
    // The count is read before any EXPECT runs, since the test framework may allocate too and
    // would add to it.
    const unsigned long iMallocs = oCounter.Count();
    pRenderer->SetDisplayMode(0);
    EXPECT_TRUE(bDrawn);
    EXPECT_EQ(iBlocks, Memory::GetAllocCount());
    if (oCounter.IsAvailable())
    {
        EXPECT_EQ(0u, iMallocs);
    }
    // The counts equal those of the first frame. Lists that were added to without being emptied
    // would hold 24 opaque entries after three passes. They also show that the display mode used
    // above still fills the queues.
    EXPECT_EQ(8u, Count(*pRenderer, Q::kQueueOpaqueShapes)) << "emptied and filled again";
    EXPECT_EQ(12u, Count(*pRenderer, Q::kQueueCurves));
    EXPECT_EQ(6u, pRenderer->GetLightCount());
    EXPECT_EQ(12u, pRenderer->GetShadowManager()->GetShadowCasterCount());
    EXPECT_EQ(6u, pRenderer->GetShadowManager()->GetShadowLightCount());
}

} // namespace
