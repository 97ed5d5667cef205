// The draw inputs of the graphics device in the offscreen context: the
// reference each input holds, the material overrides and their reset, the
// camera taken from the view matrix, and the clean-up after a pass.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

namespace
{

class GFXDeviceDrawTest : public QelTest::OffscreenDeviceTest
{
protected:
    static void ExpectNear(const Vector3& a, const Vector3& b, const char* pWhat)
    {
        EXPECT_NEAR(a.x, b.x, 1e-5f) << pWhat;
        EXPECT_NEAR(a.y, b.y, 1e-5f) << pWhat;
        EXPECT_NEAR(a.z, b.z, 1e-5f) << pWhat;
    }
};

} // namespace

TEST_F(GFXDeviceDrawTest, EachInputHoldsOneReferenceUntilReplacedOrDropped)
{
    GFXMaterial* pMaterial = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
    VB* pBuffer = nullptr;
    ASSERT_TRUE(VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, 3, &pBuffer));
    GFXIndexBuffer* pIndices = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 0, 3, &pIndices));
    GFXTexture* pTexture = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pTexture));

    struct Input
    {
        const char* pName;
        RefCounter* pObject;
        std::function<bool(bool)> fSet; // true: the object, false: null
        std::function<const void*()> fGet;
    };
    GFXDevice* d = pDevice;
    const Input aInputs[] = {
        {"material", pMaterial, [=](bool b) { return d->SetMaterial(b ? pMaterial : nullptr); },
         [=] { return (const void*)d->pMaterial; }},
        {"vertex source", pBuffer, [=](bool b) { return d->SetVertexSource(b ? pBuffer : nullptr); },
         [=] { return (const void*)d->pVertexSource; }},
        {"index source", pIndices, [=](bool b) { return d->SetIndexSource(b ? pIndices : nullptr); },
         [=] { return (const void*)d->pIndexSource; }},
        {"colour source", pBuffer, [=](bool b) { return d->SetColorSource(b ? pBuffer : nullptr); },
         [=] { return (const void*)d->pColorSource; }},
        {"tangent source", pBuffer, [=](bool b) { return d->SetTangentSource(b ? pBuffer : nullptr); },
         [=] { return (const void*)d->pTangentSource; }},
        {"light-map source", pBuffer, [=](bool b) { return d->SetLightMapSource(b ? pBuffer : nullptr); },
         [=] { return (const void*)d->pLightMapSource; }},
        {"light map", pTexture, [=](bool b) { return d->SetLightMap(b ? pTexture : nullptr); },
         [=] { return (const void*)d->pLightMap; }},
        {"shadow colour slot 2", pTexture, [=](bool b) { return d->SetShadowColorTexture(2, b ? pTexture : nullptr); },
         [=] { return (const void*)d->aShadowColorTextures[2]; }},
        {"shadow depth slot 3", pTexture, [=](bool b) { return d->SetShadowDepthTexture(3, b ? pTexture : nullptr); },
         [=] { return (const void*)d->aShadowDepthTextures[3]; }},
    };
    for (const Input& o : aInputs)
    {
        const int32 iBefore = o.pObject->GetRefCount();
        EXPECT_TRUE(o.fSet(true)) << o.pName;
        EXPECT_TRUE(o.fSet(true)) << o.pName;
        EXPECT_EQ(o.pObject, o.fGet()) << o.pName;
        EXPECT_EQ(iBefore + 1, o.pObject->GetRefCount()) << o.pName << ": set twice, one reference";
        EXPECT_TRUE(o.fSet(false)) << o.pName;
        EXPECT_EQ(nullptr, o.fGet()) << o.pName;
        EXPECT_EQ(iBefore, o.pObject->GetRefCount()) << o.pName << ": null gives it back";
    }

    // The device's reset drops every input with its reference.
    for (const Input& o : aInputs) o.fSet(true);
    EXPECT_EQ(5, pBuffer->GetRefCount());
    EXPECT_EQ(4, pTexture->GetRefCount());
    ASSERT_TRUE(pDevice->Reset());
    for (const Input& o : aInputs) EXPECT_EQ(nullptr, o.fGet()) << o.pName << " after the reset";
    EXPECT_EQ(1, pMaterial->GetRefCount());
    EXPECT_EQ(1, pBuffer->GetRefCount());
    EXPECT_EQ(1, pIndices->GetRefCount());
    EXPECT_EQ(1, pTexture->GetRefCount());

    // The end of a scene drops them too; the caller's references survive.
    pDevice->SetMaterial(pMaterial);
    pDevice->SetVertexSource(pBuffer);
    pDevice->EndScene();
    EXPECT_EQ(nullptr, pDevice->pMaterial);
    EXPECT_EQ(1, pMaterial->GetRefCount());
    EXPECT_EQ(1, pBuffer->GetRefCount());

    pMaterial->Release();
    pBuffer->Release();
    pIndices->Release();
    pTexture->Release();
}

TEST_F(GFXDeviceDrawTest, OverriddenMapsAndTheResetOfEveryOverride)
{
    GFXTexture* pA = nullptr;
    GFXTexture* pB = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pA));
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pB));
    struct Map
    {
        const char* pName;
        void (GFXDevice::*pSet)(Resource*, uint8);
        Resource* GFXDevice::*pMap;
        uint8 GFXDevice::*pKind;
    };
    const Map aMaps[] = {
        {"base", &GFXDevice::SetMaterialOverriddenBaseMap, &GFXDevice::pBaseMapOverride,
         &GFXDevice::iBaseMapOverrideKind},
        {"effect", &GFXDevice::SetMaterialOverriddenEffectMap, &GFXDevice::pEffectMapOverride,
         &GFXDevice::iEffectMapOverrideKind},
        {"normal", &GFXDevice::SetMaterialOverriddenNormalMap, &GFXDevice::pNormalMapOverride,
         &GFXDevice::iNormalMapOverrideKind},
        {"specular", &GFXDevice::SetMaterialOverriddenSpecularMap, &GFXDevice::pSpecularMapOverride,
         &GFXDevice::iSpecularMapOverrideKind},
    };
    int32 iHeldB = 1;
    for (const Map& o : aMaps)
    {
        (pDevice->*o.pSet)(pA, 1);
        (pDevice->*o.pSet)(pA, 2);
        EXPECT_EQ(pA, pDevice->*o.pMap) << o.pName;
        EXPECT_EQ(1, pDevice->*o.pKind) << o.pName << ": the same map keeps its kind";
        EXPECT_EQ(2, pA->GetRefCount()) << o.pName;
        (pDevice->*o.pSet)(pB, 4);
        EXPECT_EQ(4, pDevice->*o.pKind) << o.pName;
        EXPECT_EQ(1, pA->GetRefCount()) << o.pName;
        EXPECT_EQ(++iHeldB, pB->GetRefCount()) << o.pName;
    }
    EXPECT_EQ(5, pB->GetRefCount());

    // Every override set to something, then back to "no override".
    pDevice->cEmissiveOverride = pDevice->cAmbientOverride = GFXColor(0x11223344u);
    pDevice->cDiffuseOverride = pDevice->cSpecularOverride = GFXColor(0x55667788u);
    pDevice->fShininessOverride = pDevice->fShininessOverrideWeight = 0.5f;
    pDevice->fEffectIntensityOverride = pDevice->fEffectIntensityOverrideWeight = 0.5f;
    pDevice->fOpacityOverride = pDevice->fOpacityOverrideWeight = 0.5f;
    pDevice->fOpacityThresholdOverride = pDevice->fOpacityThresholdOverrideWeight = 0.5f;
    pDevice->fNormalMapStrengthOverride = pDevice->fNormalMapStrengthOverrideWeight = 0.5f;
    pDevice->vBaseMapOffset = pDevice->vEffectMapOffset = Vector2(0.25f, 0.5f);
    pDevice->vBaseMapScale = pDevice->vEffectMapScale = Vector2(2.0f, 3.0f);
    pDevice->vBaseMapRotation = pDevice->vEffectMapRotation = Vector3(0.5f, 0.5f, 1.0f);
    pDevice->ResetMaterialOverrides();
    for (const Map& o : aMaps)
    {
        EXPECT_EQ(nullptr, pDevice->*o.pMap) << o.pName;
        EXPECT_EQ(0, pDevice->*o.pKind) << o.pName;
    }
    EXPECT_EQ(1, pB->GetRefCount());
    for (GFXColor c : {pDevice->cEmissiveOverride, pDevice->cAmbientOverride, pDevice->cDiffuseOverride,
                       pDevice->cSpecularOverride})
        EXPECT_EQ(0u, c.iRGBA) << "a colour override of weight 0";
    for (float f : {pDevice->fShininessOverride, pDevice->fShininessOverrideWeight, pDevice->fEffectIntensityOverride,
                    pDevice->fEffectIntensityOverrideWeight, pDevice->fOpacityOverride,
                    pDevice->fOpacityOverrideWeight, pDevice->fOpacityThresholdOverride,
                    pDevice->fOpacityThresholdOverrideWeight, pDevice->fNormalMapStrengthOverride,
                    pDevice->fNormalMapStrengthOverrideWeight, pDevice->vBaseMapOffset.x, pDevice->vBaseMapOffset.y,
                    pDevice->vEffectMapOffset.x, pDevice->vEffectMapRotation.z, pDevice->vBaseMapRotation.x})
        EXPECT_EQ(0.0f, f);
    EXPECT_EQ(1.0f, pDevice->vBaseMapScale.x);
    EXPECT_EQ(1.0f, pDevice->vEffectMapScale.y);

    // A light-map modifier of offset 0 and scale 1 moves nothing.
    pDevice->SetLightMapMappingModifier(Vector2(0.5f, 0.0f), Vector2(1.0f, 2.0f));
    EXPECT_EQ(0x1 | 0x8, pDevice->iLightMapModifierFlags) << "offset U and scale V move";
    pDevice->SetLightMapMappingModifier(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    EXPECT_EQ(0, pDevice->iLightMapModifierFlags);

    EXPECT_TRUE(pDevice->SetTileOffsetAndScale(Vector2(0.25f, 0.75f), Vector2(4.0f, 2.0f)));
    EXPECT_EQ(0.75f, pDevice->vTileOffset.y);
    EXPECT_EQ(4.0f, pDevice->vTileScale.x);
    pA->Release();
    pB->Release();
}

TEST_F(GFXDeviceDrawTest, TheCameraComesFromTheViewMatrix)
{
    // A camera at (5, 1, 2) turned a quarter turn about y: its axes are the
    // columns of its own transform, not the unit axes.
    Quaternion q;
    q.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.5707963f);
    Matrix44 mCamera;
    mCamera.CreateTransfo(Vector3(5.0f, 1.0f, 2.0f), q);
    Matrix44 mView;
    ASSERT_TRUE(mView.SetInverse(mCamera));

    EXPECT_TRUE(pDevice->SetViewMatrix(&mView, nullptr));
    ExpectNear(Vector3(5.0f, 1.0f, 2.0f), pDevice->vCameraPosition, "position");
    ExpectNear(mCamera.GetColumn(0), pDevice->vCameraXAxis, "x axis");
    ExpectNear(mCamera.GetColumn(1), pDevice->vCameraYAxis, "y axis");
    ExpectNear(mCamera.GetColumn(2), pDevice->vCameraZAxis, "z axis");
    for (int i = 0; i < 16; i++) EXPECT_NEAR(mCamera[i], pDevice->mViewInverse[i], 1e-5f) << "inverse " << i;

    // A given inverse is taken as it is.
    Matrix44 mGiven;
    mGiven[3] = 9.0f;
    EXPECT_TRUE(pDevice->SetViewMatrix(&mView, &mGiven));
    EXPECT_EQ(9.0f, pDevice->mViewInverse[3]);

    // A view that cannot be taken apart leaves the unit axes.
    Matrix44 mFlat;
    mFlat[15] = 0.0f;
    EXPECT_TRUE(pDevice->SetViewMatrix(&mFlat, &mGiven));
    ExpectNear(Vector3(1.0f, 0.0f, 0.0f), pDevice->vCameraXAxis, "x axis of a flat view");
    ExpectNear(Vector3(0.0f, 0.0f, 1.0f), pDevice->vCameraZAxis, "z axis of a flat view");

    Matrix44 mModel;
    mModel[0] = 2.0f;
    mModel[13] = 3.0f;
    EXPECT_TRUE(pDevice->SetModelMatrix(&mModel, nullptr));
    EXPECT_EQ(2.0f, pDevice->mModel[0]);
    EXPECT_NEAR(0.5f, pDevice->mModelInverse[0], 1e-6f);
    EXPECT_NEAR(-3.0f, pDevice->mModelInverse[13], 1e-6f);
    EXPECT_TRUE(pDevice->SetModelMatrix(&mModel, &mGiven));
    EXPECT_EQ(9.0f, pDevice->mModelInverse[3]);
}

TEST_F(GFXDeviceDrawTest, CleanUpAfterAPass)
{
    struct Case
    {
        const char* pName;
        bool bVertexPrograms, bFragmentPrograms;
    };
    for (const Case& o : {Case{"fixed function", false, false}, Case{"vertex programs", true, false},
                          Case{"fragment programs", false, true}})
    {
        pDevice->bUseVertexPrograms = o.bVertexPrograms;
        pDevice->bUseFragmentPrograms = o.bFragmentPrograms;
        for (bool& b : pDevice->aPerDrawFlags) b = true;
        pDevice->fDrawOpacity = 0.5f;
        pDevice->oVPUConfig.iDirLights = 2;
        pDevice->oFPUConfig.iEffectType = 3;
        pContext->iVertexProgram = pContext->iFragmentProgram = 7;
        pContext->RequestState(C::kColorMaterial, true);
        pContext->ApplyChanges();

        pDevice->PostDrawCleanup();
        for (bool b : pDevice->aPerDrawFlags) EXPECT_FALSE(b) << o.pName;
        EXPECT_EQ(0.0f, pDevice->fDrawOpacity) << o.pName;
        EXPECT_EQ(0u, pContext->oRequested.bColorMaterial) << o.pName;
        EXPECT_TRUE(pContext->IsStateDirty(C::kColorMaterial)) << o.pName;
        EXPECT_EQ(o.bVertexPrograms ? 0u : 7u, pContext->iVertexProgram) << o.pName;
        EXPECT_EQ(o.bVertexPrograms ? 0 : 2, pDevice->oVPUConfig.iDirLights) << o.pName;
        EXPECT_EQ(o.bFragmentPrograms ? 0u : 7u, pContext->iFragmentProgram) << o.pName;
        EXPECT_EQ(o.bFragmentPrograms ? 0 : 3, pDevice->oFPUConfig.iEffectType) << o.pName;
    }
    pDevice->bUseVertexPrograms = pDevice->bUseFragmentPrograms = false;
    pContext->iVertexProgram = pContext->iFragmentProgram = 0;
}
