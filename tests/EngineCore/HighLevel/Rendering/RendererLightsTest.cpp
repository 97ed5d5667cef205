// Which of a pass's visible lights and projectors reach one drawn object or
// one world box, read back from the device's lists after a frame has built
// the pass's lists; and the joint matrices a skinned subset gives the device.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/ShapePassTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Each test first runs a frame, which fills the pass's lists of visible objects and their records,
// then empties the device's list, calls one of the renderer's Setup methods directly and reads
// what it put there. The emptying comes after the frame, so that what is read back stems from that
// one call.
class RendererLightsTest : public QelTest::ShapePassTest
{
protected:
    // Whether the device holds the pass's record of the light object.
    bool Given(const Object* pLight) const
    {
        // The object list and the record list run in step: the record at index i belongs to the
        // object at index i. That is how a scene object leads to the address looked for in the
        // device's lists.
        const GFXLight* pRecord = nullptr;
        for (uint32 i = 0; i < pRenderer->GetVisibleLightObjectCount(); i++)
            if (pRenderer->GetVisibleLightObjectAt(i) == pLight) pRecord = &pRenderer->GetLightAt(i);
        // EXPECT, because gtest's ASSERT macros return without a value and so do not compile in a
        // function that returns bool.
        EXPECT_NE(nullptr, pRecord) << "the light is not in the pass's list";
        // The match is by address, so a copy of the record would not count. All three lists are
        // searched, and the answer does not tell which one held the light.
        for (const Array<GFXLight*>* a : {&pDevice->aDirLights, &pDevice->aPointLights, &pDevice->aMarkedPointLights})
            for (uint32 i = 0; i < a->GetCount(); i++)
                if ((*a)[i] == pRecord) return true;
        return false;
    }
    // A created texture also goes into aResources, so the tests here do not release it themselves.
    // On failure the check is recorded and null is returned, without an entry in the list.
    GFXTexture* NewTexture()
    {
        GFXTexture* p =
            static_cast<GFXTexture*>(pKernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture));
        EXPECT_NE(nullptr, p);
        if (p) aResources.push_back(p);
        return p;
    }
};

TEST_F(RendererLightsTest, AnObjectGetsTheLightsItsMaskFlagsLinksAndSectorsLetThrough)
{
    // The shape hangs under a parent, itself under a grandparent.
    Object* pGrandParent = AddObject(pScene, 0, Vector3(0, 0, -5));
    Object* pParent = AddObject(pScene, 0, Vector3(0, 0, -5));
    Object* pShape = AddShape(pScene, Vector3(0, 0, -5), NewBox(Vector3(1, 1, 1)), NewLit());
    pParent->SetParent(pGrandParent, true);
    pShape->SetParent(pParent, true);

    using L = ObjectLightAttributes;
    // Each row is one light, and apart from type and colour a row departs from the plain "point in
    // range" light in one respect, its flag and link or its mask. The colour 0x000000FF has alpha
    // 255 but red, green and blue 0, which shows that alpha alone does not make a light count.
    const struct
    {
        const char* pName;
        GFXLight::LightType eType;
        uint32 iColor;
        uint32 iFlags;
        uint16 iClipMask;
        // The object the light is hung under, or null to leave it without a parent. The flags
        // about a light's parent are judged against this link.
        Object* pLinkedTo;
        bool bGiven;
    } aCases[] = {
        {"directional", GFXLight::kTypeDirectional, 0xFFFFFFFF, 0, 1, nullptr, true},
        {"directional without colour, alpha 255", GFXLight::kTypeDirectional, 0x000000FF, 0, 1, nullptr, false},
        {"point without colour, alpha 255", GFXLight::kTypePoint, 0x000000FF, 0, 1, nullptr, false},
        {"point in range", GFXLight::kTypePoint, 0xFFFFFFFF, 0, 1, nullptr, true},
        {"point kept apart by the device", GFXLight::kTypePoint, 0xFFFFFFFF, L::kFlagMarked, 1, nullptr, true},
        {"never lights shapes", GFXLight::kTypePoint, 0xFFFFFFFF, L::kFlagNotLightingShapes, 1, nullptr, false},
        {"clip mask apart from the shape's light mask", GFXLight::kTypePoint, 0xFFFFFFFF, 0, 2, nullptr, false},
        {"lights its parent: the shape", GFXLight::kTypePoint, 0xFFFFFFFF, L::kFlagLightsParentOnly, 1, pShape, true},
        {"lights its parent: another", GFXLight::kTypePoint, 0xFFFFFFFF, L::kFlagLightsParentOnly, 1, pParent, false},
        {"lights below its parent: the shape's parent", GFXLight::kTypePoint, 0xFFFFFFFF,
         L::kFlagLightsParentDescendantsOnly, 1, pParent, true},
        {"lights below its parent: the shape's grandparent", GFXLight::kTypePoint, 0xFFFFFFFF,
         L::kFlagLightsParentDescendantsOnly, 1, pGrandParent, true},
        {"lights below its parent: the shape itself", GFXLight::kTypePoint, 0xFFFFFFFF,
         L::kFlagLightsParentDescendantsOnly, 1, pShape, false},
        {"lights below its parent, without one", GFXLight::kTypePoint, 0xFFFFFFFF,
         L::kFlagLightsParentDescendantsOnly, 1, nullptr, false},
    };
    std::vector<Object*> aLights;
    for (const auto& c : aCases)
    {
        // The lights are placed 0.2 above the shape's centre, so a row that expects false does so
        // for its flags, mask, link or colour and not for distance.
        Object* p = AddLight(pScene, Vector3(0, 0.2f, -5), c.eType, c.iColor, c.iFlags);
        Light(p).SetClipMask(c.iClipMask);
        if (c.pLinkedTo) p->SetParent(c.pLinkedTo, true);
        p->Update(true);
        aLights.push_back(p);
    }
    pScene->UpdateAllObjects();
    Frame(pScene);
    // Even the lights that must be refused have to be in the pass's list. Otherwise a false below
    // could come from the visibility step instead of SetupLighting.
    ASSERT_EQ(sizeof(aCases) / sizeof(aCases[0]), pRenderer->GetVisibleLightObjectCount());

    pDevice->RemoveAllLights();
    // The last argument is the mask the lights are held against: rows with clip mask 1 share its
    // bit, the row with 2 does not.
    EXPECT_TRUE(pRenderer->SetupLighting(pShape, Instance(pShape).GetMesh()->GetSubsetAt(0), 1));
    for (size_t i = 0; i < aLights.size(); i++) EXPECT_EQ(aCases[i].bGiven, Given(aLights[i])) << aCases[i].pName;
    pDevice->RemoveAllLights();
}

TEST_F(RendererLightsTest, AWorldBoxGetsTheLightsThatReachIt)
{
    // The box spans x from -1 to 1; the point lights have range 1.
    using L = ObjectLightAttributes;
    // At z -5 the lights lie within the box's depth, -6 to -4, so only x and y add distance. At
    // (1.6, 1.6) both are 0.6 outside, and the root of 0.72 is 0.85, in range. At (1.75, 1.75) the
    // root of 1.125 is 1.06, out of range although each axis alone is only 0.75 away. A test per
    // axis would wrongly accept that one.
    const struct
    {
        const char* pName;
        GFXLight::LightType eType;
        uint32 iColor;
        uint32 iFlags;
        Vector3 vAt;
        bool bGiven;
    } aCases[] = {
        {"directional", GFXLight::kTypeDirectional, 0xFFFFFFFF, 0, Vector3(0, 0, -5), true},
        {"point 0.9 beside the box", GFXLight::kTypePoint, 0xFFFFFFFF, 0, Vector3(1.9f, 0, -5), true},
        {"point 1.1 beside the box", GFXLight::kTypePoint, 0xFFFFFFFF, 0, Vector3(2.1f, 0, -5), false},
        {"point 0.85 from an edge", GFXLight::kTypePoint, 0xFFFFFFFF, 0, Vector3(1.6f, 1.6f, -5), true},
        {"point 1.06 from an edge", GFXLight::kTypePoint, 0xFFFFFFFF, 0, Vector3(1.75f, 1.75f, -5), false},
        {"never lights boxes", GFXLight::kTypePoint, 0xFFFFFFFF, L::kFlagNotLightingTerrain, Vector3(0, 0, -5),
         false},
        {"never lights shapes, but boxes", GFXLight::kTypePoint, 0xFFFFFFFF, L::kFlagNotLightingShapes,
         Vector3(0, 0, -5), true},
        {"without colour", GFXLight::kTypePoint, 0x000000FF, 0, Vector3(0, 0, -5), false},
    };
    std::vector<Object*> aLights;
    for (const auto& c : aCases) aLights.push_back(AddLight(pScene, c.vAt, c.eType, c.iColor, c.iFlags));
    Frame(pScene);
    ASSERT_EQ(sizeof(aCases) / sizeof(aCases[0]), pRenderer->GetVisibleLightObjectCount());

    pDevice->RemoveAllLights();
    EXPECT_TRUE(pRenderer->SetupLighting(Box(Vector3(-1, -1, -6), Vector3(1, 1, -4))));
    for (size_t i = 0; i < aLights.size(); i++) EXPECT_EQ(aCases[i].bGiven, Given(aLights[i])) << aCases[i].pName;
    pDevice->RemoveAllLights();
}

TEST_F(RendererLightsTest, AProjectorReachesWhatItsFrustumAndMaskMeetWithItsAlphaFaded)
{
    // The capability is the driver's to report; this one has none, so the
    // test lends it.
    const bool bHad = pDevice->bProjectors;
    pDevice->bProjectors = true;
    Object* pProjector = AddObject(pScene, Object::kTypeProjector, Vector3(0, 0, -2));
    ObjectProjectorAttributes& a =
        *static_cast<ObjectProjectorAttributes*>(pProjector->GetAttributes(Object::kTypeProjector));
    // The OR turns the alpha 0x80 into 0xFF, so the colour set is 0x204060FF.
    a.SetColor(GFXColor(0x20406080u | 0xFFu));
    a.SetMapAsTexture(NewTexture());
    a.SetBlendMode(2);
    a.SetClipMax(20.0f);
    pProjector->Update(true);
    Fade(pProjector, 0.5f);
    Object* pShape = AddShape(pScene, Vector3(0, 0, -6), NewBox(Vector3(1, 1, 1)), NewLit());
    Frame(pScene);
    ASSERT_EQ(1u, pRenderer->GetVisibleProjectorObjectCount());
    GFXMeshSubset* pSubset = Instance(pShape).GetMesh()->GetSubsetAt(0);

    const struct
    {
        const char* pName;
        // A callable per row lets the shape and box overloads share one table. The lambdas capture
        // by reference and run while the test's locals still live.
        std::function<bool()> fSetup;
        bool bGiven;
    } aCases[] = {
        {"the shape", [&] { return pRenderer->SetupProjectors(pShape, pSubset, 1); }, true},
        {"the shape through another mask", [&] { return pRenderer->SetupProjectors(pShape, pSubset, 2); }, false},
        {"a box in the frustum", [&] { return pRenderer->SetupProjectors(Box(Vector3(-1, -1, -9), Vector3(1, 1, -7))); },
         true},
        {"a box behind the projector",
         [&] { return pRenderer->SetupProjectors(Box(Vector3(-1, -1, 1), Vector3(1, 1, 3))); }, false},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // Without this, the entry of an earlier row would still be counted in the next one.
        pDevice->aProjectors.RemoveAll(false);
        EXPECT_EQ(c.bGiven, c.fSetup());
        ASSERT_EQ(c.bGiven ? 1u : 0u, pDevice->aProjectors.GetCount());
        if (!c.bGiven) continue;
        const GFXDevice::GFXProjector& o = pDevice->aProjectors[0];
        // 255 times 0.5 is 127.5, cut to 127 or 0x7F; red, green and blue stay as set.
        EXPECT_EQ(0x2040607Fu, o.cColor.iRGBA) << "alpha 255 at fade 0.5";
        EXPECT_EQ(2, o.iBlendMode);
        EXPECT_EQ(a.GetMap(), o.pMap);
        EXPECT_EQ(20.0f, o.fClipMax);
        // The matrix into the projector's space is its inverse global matrix, compared element by
        // element without tolerance.
        for (int k = 0; k < 16; k++)
            EXPECT_EQ(pProjector->GetTransform().GetInverseGlobalMatrix()[k], o.mWorldToProjector[k]);
    }
    pDevice->aProjectors.RemoveAll(false);
    pDevice->bProjectors = bHad;
}

TEST_F(RendererLightsTest, ASkinnedSubsetGivesTheMatricesOfTheJointsItNames)
{
    GFXSkeleton* pSkeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
    aResources.push_back(pSkeleton);
    for (const char* p : {"A", "B", "C"}) ASSERT_TRUE(pSkeleton->AddEmptyJoint(String(p)));
    pSkeleton->ComputeAbsoluteValues();
    GFXMesh* pMesh = NewBox(Vector3(1, 1, 1));
    GFXMeshSubset* pSubset = pMesh->GetSubsetAt(0);
    // "Gone" names no joint (255); the joint at index 2 will lie past the
    // pose's table.
    for (const char* p : {"A", "Gone", "B", "C"}) ASSERT_TRUE(pSubset->AddInfluencingJoint(String(p)));
    pMesh->SetSkeleton(pSkeleton);
    Object* pSkinned = AddShape(pScene, Vector3(0, 0, -5), pMesh, NewLit());
    ASSERT_TRUE(Instance(pSkinned).SetupSkinningData());
    GFXSkinningData* pPose = Instance(pSkinned).GetSkinningData();
    ASSERT_NE(nullptr, pPose);
    ASSERT_EQ(3u, pPose->GetJointCount());
    ASSERT_EQ(255, pSubset->GetInfluencingJoint(1).iSkeletonIndex);
    // The pose now holds two joints while the skeleton still has three, so C's index 2 is out of
    // the pose's range.
    pPose->aJoints.RemoveLast();
    // The named joints in the subset's order, without the one cut off.
    std::vector<const Matrix44*> aExpected;
    for (uint32 i : {0u, 2u, 3u})
    {
        const uint8 iJoint = pSubset->GetInfluencingJoint(i).iSkeletonIndex;
        ASSERT_LT(iJoint, 3);
        // A and B, at 0 and 1, pass; C, at 2, is left out.
        if (iJoint < 2) aExpected.push_back(&pPose->GetJointAt(iJoint).oSkinningMatrix);
    }
    ASSERT_EQ(2u, aExpected.size());

    Matrix44 m;
    // A stray entry put in beforehand: if SetupSkinning added to the list without emptying it, the
    // count would be 3 instead of 2.
    pDevice->aSkinningMatrices.Add(&m);
    pRenderer->SetupSkinning(pMesh, &Instance(pSkinned), pSubset);
    ASSERT_EQ(2u, pDevice->aSkinningMatrices.GetCount());
    // Addresses are compared, since the list points into the pose's own joints. The pose must
    // therefore outlive the use of the list.
    EXPECT_EQ(aExpected[0], pDevice->aSkinningMatrices[0]);
    EXPECT_EQ(aExpected[1], pDevice->aSkinningMatrices[1]);
    EXPECT_EQ(GFXSkinningData::kLockModeNone, pPose->GetLockMode());

    // A mesh without a skeleton empties the list.
    Object* pPlain = AddShape(pScene, Vector3(0, 0, -5), NewBox(Vector3(1, 1, 1)), NewLit());
    // The list still holds the two matrices from above, so a count of 0 shows that this call
    // removed them.
    pRenderer->SetupSkinning(Instance(pPlain).GetMesh(), &Instance(pPlain), Instance(pPlain).GetMesh()->GetSubsetAt(0));
    EXPECT_EQ(0u, pDevice->aSkinningMatrices.GetCount());
}

} // namespace
