// The draw inputs of the graphics device in the offscreen context (the
// reference each input holds, the material overrides and their reset, the
// camera taken from the view matrix, the clean-up after a pass) and the
// draw: its passes under the light limits, the fallback of a pass the driver
// cannot take, lit and skinned pixels, projector passes and instanced
// occlusion queries, and a draw repeated under another model matrix.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/GLCallCounter.h"
#include "support/LogCapture.h"
#include "support/OffscreenDevice.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

namespace
{

class GFXDeviceDrawTest : public QelTest::OffscreenDeviceTest
{
protected:
    // Compares with a small tolerance, because the camera axes come out of a float quaternion and
    // a matrix inverse and are not exact.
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

    // One row of the table. The closures hide the different setter and field types, so a single
    // loop can put all inputs through the same steps.
    struct Input
    {
        const char* pName;
        RefCounter* pObject;
        std::function<bool(bool)> fSet; // true: the object, false: null
        std::function<const void*()> fGet;
    };
    GFXDevice* d = pDevice;
    // pBuffer stands in four rows and pTexture in three. The counts after all inputs are set
    // together, further down, follow from that.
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
        // The count is taken anew for each row. Since a row ends by setting null, the objects
        // shared between rows start from the same count again.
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
    // The creator's reference and four inputs make 5. For the texture it is the creator's and
    // three inputs, so 4.
    EXPECT_EQ(5, pBuffer->GetRefCount());
    EXPECT_EQ(4, pTexture->GetRefCount());
    ASSERT_TRUE(pDevice->Reset());
    for (const Input& o : aInputs) EXPECT_EQ(nullptr, o.fGet()) << o.pName << " after the reset";
    // A count of 1 is the reference from Create, which the test still owes and gives back at the
    // end.
    EXPECT_EQ(1, pMaterial->GetRefCount());
    EXPECT_EQ(1, pBuffer->GetRefCount());
    EXPECT_EQ(1, pIndices->GetRefCount());
    EXPECT_EQ(1, pTexture->GetRefCount());

    // The end of a scene drops them too; the caller's references survive.
    pDevice->SetMaterial(pMaterial);
    pDevice->SetVertexSource(pBuffer);
    // Material and vertex source were set again after the reset, so the counts of 1 below show
    // that EndScene itself returned the references.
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
    // Pointers to members name the setter, the map field and the kind field, so the four overrides
    // run through one loop without four copies of it.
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
    // Starts with the creator's reference to pB. A row leaves pB set in its override, so the count
    // grows to 2, 3, 4 and 5.
    int32 iHeldB = 1;
    for (const Map& o : aMaps)
    {
        (pDevice->*o.pSet)(pA, 1);
        (pDevice->*o.pSet)(pA, 2);
        EXPECT_EQ(pA, pDevice->*o.pMap) << o.pName;
        // The second call passes the same map with kind 2. It changes nothing: the kind stays 1
        // and no second reference is taken.
        EXPECT_EQ(1, pDevice->*o.pKind) << o.pName << ": the same map keeps its kind";
        EXPECT_EQ(2, pA->GetRefCount()) << o.pName;
        (pDevice->*o.pSet)(pB, 4);
        EXPECT_EQ(4, pDevice->*o.pKind) << o.pName;
        // Replacing pA by pB gives back the override's reference to pA, so the next row starts
        // with pA at 1 again.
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
    // The four references held by the overrides are returned by the reset, so 5 falls to the
    // creator's 1.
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
    // Scales go back to 1 and not to 0, as 1 is the value that leaves a map coordinate unchanged.
    EXPECT_EQ(1.0f, pDevice->vBaseMapScale.x);
    EXPECT_EQ(1.0f, pDevice->vEffectMapScale.y);

    // A light-map modifier of offset 0 and scale 1 moves nothing.
    pDevice->SetLightMapMappingModifier(Vector2(0.5f, 0.0f), Vector2(1.0f, 2.0f));
    // Offset (0.5, 0) sets the bit for U only, and scale (1, 2) the bit for V only: 0x1 | 0x8 =
    // 0x9. An offset of 0 and a scale of 1 leave their bits clear.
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
    // The angle is in radians, a quarter of a full turn.
    q.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.5707963f);
    Matrix44 mCamera;
    mCamera.CreateTransfo(Vector3(5.0f, 1.0f, 2.0f), q);
    Matrix44 mView;
    // The view matrix is the inverse of the camera's own transform. Inverting it again must
    // therefore give mCamera back, which the checks below compare with.
    ASSERT_TRUE(mView.SetInverse(mCamera));

    // Null for the second argument makes the device work out the inverse itself.
    EXPECT_TRUE(pDevice->SetViewMatrix(&mView, nullptr));
    ExpectNear(Vector3(5.0f, 1.0f, 2.0f), pDevice->vCameraPosition, "position");
    ExpectNear(mCamera.GetColumn(0), pDevice->vCameraXAxis, "x axis");
    ExpectNear(mCamera.GetColumn(1), pDevice->vCameraYAxis, "y axis");
    ExpectNear(mCamera.GetColumn(2), pDevice->vCameraZAxis, "z axis");
    for (int i = 0; i < 16; i++) EXPECT_NEAR(mCamera[i], pDevice->mViewInverse[i], 1e-5f) << "inverse " << i;

    // A given inverse is taken as it is.
    Matrix44 mGiven;
    // The marked matrix is not the inverse of mView, so finding the 9 again proves that the
    // argument was stored and not recomputed.
    mGiven[3] = 9.0f;
    EXPECT_TRUE(pDevice->SetViewMatrix(&mView, &mGiven));
    EXPECT_EQ(9.0f, pDevice->mViewInverse[3]);

    // A view that cannot be taken apart leaves the unit axes.
    Matrix44 mFlat;
    // A default matrix is the identity. With element 15 at 0 its determinant is 0, so it has no
    // inverse. The axes were those of the turned camera until now, so unit axes show that they
    // were really rewritten.
    mFlat[15] = 0.0f;
    EXPECT_TRUE(pDevice->SetViewMatrix(&mFlat, &mGiven));
    ExpectNear(Vector3(1.0f, 0.0f, 0.0f), pDevice->vCameraXAxis, "x axis of a flat view");
    ExpectNear(Vector3(0.0f, 0.0f, 1.0f), pDevice->vCameraZAxis, "z axis of a flat view");

    Matrix44 mModel;
    mModel[0] = 2.0f;
    // The model scales x by 2 and moves y by 3. Its inverse scales x by 1/2 and moves y by -3, as
    // y itself is not scaled.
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
        // All flags are raised first, so one that the clean-up missed would still be true.
        for (bool& b : pDevice->aPerDrawFlags) b = true;
        pDevice->fDrawOpacity = 0.5f;
        pDevice->oVPUConfig.iDirLights = 2;
        pDevice->oFPUConfig.iEffectType = 3;
        // 7 is only a marker. A program field that the clean-up leaves alone keeps it, and one it
        // unbinds goes to 0.
        pContext->iVertexProgram = pContext->iFragmentProgram = 7;
        pContext->RequestState(C::kColorMaterial, true);
        // Colour material has to be on in the applied state. Only then does the clean-up's request
        // for off differ from it and count as dirty.
        pContext->ApplyChanges();

        pDevice->PostDrawCleanup();
        for (bool b : pDevice->aPerDrawFlags) EXPECT_FALSE(b) << o.pName;
        EXPECT_EQ(0.0f, pDevice->fDrawOpacity) << o.pName;
        EXPECT_EQ(0u, pContext->oRequested.bColorMaterial) << o.pName;
        // The clean-up only requests the change. The state stays dirty until the next ApplyChanges
        // sends it.
        EXPECT_TRUE(pContext->IsStateDirty(C::kColorMaterial)) << o.pName;
        // A program and its configuration are cleared only in the mode that uses them. With vertex
        // programs on, these become 0 while the fragment side keeps 7 and 3, and the other way
        // round.
        EXPECT_EQ(o.bVertexPrograms ? 0u : 7u, pContext->iVertexProgram) << o.pName;
        EXPECT_EQ(o.bVertexPrograms ? 0 : 2, pDevice->oVPUConfig.iDirLights) << o.pName;
        EXPECT_EQ(o.bFragmentPrograms ? 0u : 7u, pContext->iFragmentProgram) << o.pName;
        EXPECT_EQ(o.bFragmentPrograms ? 0 : 3, pDevice->oFPUConfig.iEffectType) << o.pName;
    }
    // The device outlives the test, so the modes are switched off and the marker 7 is removed
    // before another draw could use them.
    pDevice->bUseVertexPrograms = pDevice->bUseFragmentPrograms = false;
    pContext->iVertexProgram = pContext->iFragmentProgram = 0;
}

namespace
{

// A full-target quad facing +z (the viewer), drawn as a strip, with lit
// materials and lights that shine straight at it.
class GFXDeviceDrawPassTest : public QelTest::OffscreenDeviceTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenDeviceTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so the failure is
        // checked here before the device is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, 4, &pQuad));
        ASSERT_TRUE(pQuad->Lock(VB::kLockModeWrite));
        // The order is that of a strip: bottom left, bottom right, top left, top right. With
        // identity matrices the corners are clip coordinates already, so the quad fills the
        // target.
        const float aCorners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (uint32 i = 0; i < 4; i++)
        {
            uint8* v = pQuad->GetLockedData() + i * pQuad->GetStride();
            const float p[3] = {aCorners[i][0], aCorners[i][1], 0.0f}, n[3] = {0, 0, 1};
            memcpy(v + pQuad->GetComponentOffset(VB::kComponentPosition), p, 12);
            memcpy(v + pQuad->GetComponentOffset(VB::kComponentNormal), n, 12);
        }
        pQuad->Unlock();
        ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
        // Everything but the diffuse colour is black, so what a test sees is the light it added,
        // unless it changes the material.
        pMaterial->cEmissive = pMaterial->cAmbient = pMaterial->cSpecular = GFXColor(0x000000FFu);
        pMaterial->cDiffuse = GFXColor(0x808080FFu);
        ASSERT_TRUE(pDevice->BeginScene(true, true, false));
        pDevice->ResetMaterialOverrides();
        // The setters take references of their own. The fixture keeps those from Create and
        // releases them in TearDown.
        pDevice->SetVertexSource(pQuad);
        pDevice->SetMaterial(pMaterial);
        pDevice->ePrimitiveType = 1;
        pDevice->mProjection.SetIdentity();
        pDevice->SetViewMatrix(&mIdentity, nullptr);
        pDevice->SetModelMatrix(&mIdentity, nullptr);
        // Copies eight limits as one block, starting at iMaxDirLightsVertex. This works only while
        // the eight fields stay next to each other in GFXDevice, and aLimits must change with
        // their number.
        memcpy(aLimits, &pDevice->iMaxDirLightsVertex, sizeof(aLimits));
    }
    void TearDown() override
    {
        // The device outlives the test: its lowered limits must not.
        if (pDevice) memcpy(&pDevice->iMaxDirLightsVertex, aLimits, sizeof(aLimits));
        pDevice->RemoveAllLights();
        // Reset makes the device drop its references to the quad and the material before the
        // fixture gives up its own.
        pDevice->Reset();
        if (pQuad) pQuad->Release();
        if (pMaterial) pMaterial->Release();
        QelTest::OffscreenDeviceTest::TearDown();
    }

    // Lights of each kind, coloured red only; point lights far along +z
    // without attenuation.
    void AddLights(uint32 d, uint32 p, uint32 m, uint8 iRed)
    {
        // The device was handed addresses inside aLights, so its lights are removed before clear
        // and resize destroy the old ones.
        pDevice->RemoveAllLights();
        aLights.clear();
        // The vector gets its full size before the first AddLight. Growing it light by light could
        // move the elements and leave the device with old addresses.
        aLights.resize(d + p + m);
        for (uint32 i = 0; i < d + p + m; i++)
        {
            GFXLight& o = aLights[i];
            o.cColor = GFXColor::FromBytes(iRed, 0, 0, 255);
            // The kinds follow one another: with 3, 3 and 4, lights 0 to 2 are directional, 3 to 5
            // point and 6 to 9 marked. A marked light is a point light with the flag.
            o.eType = i < d ? GFXLight::kTypeDirectional : GFXLight::kTypePoint;
            o.iFlags = i >= d + p ? GFXLight::kFlagMarked : 0;
            // For a directional light vPosition holds the direction it shines in, here against the
            // quad's normal. From 1000 units away the point lights arrive almost straight too, so
            // all kinds add the same red.
            o.vPosition = i < d ? Vector3(0.0f, 0.0f, -1.0f) : Vector3(0.0f, 0.0f, 1000.0f);
            pDevice->AddLight(&o);
        }
    }
    // Draws and answers the number of passes (draw calls) it made.
    uint32 DrawPasses(bool* pResult = nullptr, float fDepthBias = 0.0f)
    {
        // Passes add to the target, so each measurement starts from black.
        pDevice->Clear(true, true, false, true, GFXColor(0x000000FFu), true, true, true, true);
        // The device counts a draw call per pass, so the growth of the counter is the number of
        // passes.
        const uint32 iCalls = pDevice->iDrawCalls;
        const bool b = pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, fDepthBias, 1.0f);
        if (pResult) *pResult = b;
        return pDevice->iDrawCalls - iCalls;
    }
    static void Centre(unsigned char c[4]) { QelTest::OffscreenGL::ReadPixel(32, 32, c); }

    Matrix44 mIdentity;
    VB* pQuad = nullptr;
    GFXMaterial* pMaterial = nullptr;
    std::vector<GFXLight> aLights;
    uint32 aLimits[8];
};

} // namespace

TEST_F(GFXDeviceDrawPassTest, LightsAreSplitIntoPassesAndEveryLightIsDrawnOnce)
{
    // The red one light adds, drawn alone.
    unsigned char c[4];
    AddLights(1, 0, 0, 20);
    ASSERT_EQ(1u, DrawPasses());
    Centre(c);
    // Red 20 through diffuse 128/255 and a stage scale of 2 comes to about 20. Ten lights, the
    // most used below, reach about 200, so the sum is not cut off at 255.
    const int iOne = c[0];
    ASSERT_GT(iOne, 10);

    struct Case
    {
        const char* pName;
        uint32 d, p, m;
        uint32 iPasses;
        uint32 aLast[3]; // the last pass's directional, point and marked lights
    };
    // The counts follow from at most three lights of a kind and six in all per pass. Two
    // directional and seven point lights go as 2 + 3, then 3, then 1: three passes, the last with
    // one point light.
    const Case aCases[] = {
        {"four directional", 4, 0, 0, 2, {1, 0, 0}},
        {"six directional", 6, 0, 0, 2, {3, 0, 0}},
        {"two directional, seven point", 2, 7, 0, 3, {0, 1, 0}},
        {"three of each", 3, 3, 3, 2, {0, 0, 3}},
        // The first pass is full (six lights) before the marked ones get
        // their turn; four marked lights then take two passes.
        {"three, three and four marked", 3, 3, 4, 3, {0, 0, 1}},
        {"one point", 0, 1, 0, 1, {0, 1, 0}},
    };
    for (const Case& o : aCases)
    {
        AddLights(o.d, o.p, o.m, 20);
        bool bDrawn = false;
        EXPECT_EQ(o.iPasses, DrawPasses(&bDrawn, 0.5f)) << o.pName;
        EXPECT_TRUE(bDrawn) << o.pName;
        EXPECT_EQ(o.aLast[0], pDevice->aPassDirLights.GetCount()) << o.pName;
        EXPECT_EQ(o.aLast[1], pDevice->aPassPointLights.GetCount()) << o.pName;
        EXPECT_EQ(o.aLast[2], pDevice->aPassMarkedPointLights.GetCount()) << o.pName;
        const int n = (int)(o.d + o.p + o.m);
        Centre(c);
        // The tolerance is one level for each light, for the rounding in the separate passes.
        EXPECT_NEAR(n * iOne, c[0], n) << o.pName << ": every light drawn once, the passes added";
        // The bias given as 0.5 is kept as -0.5 in the first pass, and an additive pass takes off
        // 1 more. The step does not pile up: after three passes it is still -1.5.
        EXPECT_EQ(o.iPasses > 1 ? -1.5f : -0.5f, pDevice->fDepthBias) << o.pName;
        EXPECT_FALSE(pDevice->bAdditivePass) << o.pName;
    }
    EXPECT_EQ(0u, pDevice->cEmissiveOverride.iRGBA) << "the overrides come back after the passes";
    EXPECT_EQ(0u, pDevice->cAmbientOverride.iRGBA);
}

TEST_F(GFXDeviceDrawPassTest, AdditivePassesAddOnlyTheLights)
{
    // The material's own emission shows once, in the first pass; the
    // additive passes bring black emission and the lights only.
    pMaterial->cEmissive = GFXColor::FromBytes(0, 0, 30, 255);
    // The lights are red only and the emission blue only, so the two can be read from separate
    // channels.
    AddLights(1, 0, 0, 20);
    ASSERT_EQ(1u, DrawPasses());
    unsigned char aOne[4], aFour[4];
    Centre(aOne);
    ASSERT_GT(aOne[2], 20);
    // Four directional lights are one more than a pass takes, which forces the additive pass.
    AddLights(4, 0, 0, 20);
    ASSERT_EQ(2u, DrawPasses());
    Centre(aFour);
    EXPECT_NEAR(aOne[2], aFour[2], 1) << "emission of the first pass only";
    // The requested state still holds what the last pass asked for. The mask leaves out alpha,
    // which is the lowest byte.
    EXPECT_EQ(0u, pContext->oRequested.cEmissive.iRGBA & 0xFFFFFF00u) << "the last (additive) pass";
    EXPECT_EQ(0x100u, pContext->oRequested.eBlendSource);
    EXPECT_EQ(0x20u, pContext->oRequested.eBlendDestination) << "added onto the first pass";
}

TEST_F(GFXDeviceDrawPassTest, DrawsWithNothingToDrawOrThatCannotBeDrawn)
{
    unsigned char c[4];
    AddLights(2, 1, 0, 20);
    // Black diffuse and specular: unlit, one pass, whatever the lights.
    pMaterial->cDiffuse = GFXColor(0x000000FFu);
    EXPECT_EQ(1u, DrawPasses());
    // The three lights are still in the device's lists. None was chosen for the pass, as a black
    // surface has nothing to reflect.
    EXPECT_EQ(0u, pDevice->aPassDirLights.GetCount() + pDevice->aPassPointLights.GetCount());
    // ... unless an override brings colour back.
    pDevice->cDiffuseOverride = GFXColor(0x808080FFu);
    EXPECT_EQ(1u, DrawPasses());
    // Two directional lights and one point light fit in a single pass, so all three are counted in
    // the pass lists.
    EXPECT_EQ(3u, pDevice->aPassDirLights.GetCount() + pDevice->aPassPointLights.GetCount()) << "lit again";
    pDevice->cDiffuseOverride = GFXColor(0u);
    pMaterial->cDiffuse = GFXColor(0x808080FFu);

    // Invisible: an opacity override of 0 at full weight, or no opacity.
    pDevice->fOpacityOverride = 0.0f;
    pDevice->fOpacityOverrideWeight = 1.0f;
    bool bDrawn = false;
    EXPECT_EQ(0u, DrawPasses(&bDrawn));
    // Nothing to draw counts as success: the result is true although no draw call was made.
    EXPECT_TRUE(bDrawn);
    pDevice->fOpacityOverrideWeight = 0.0f;
    // This draw passes an opacity of 0 itself and so cannot go through DrawPasses. The target is
    // cleared by hand, and the black pixel afterwards shows that nothing reached it.
    pDevice->Clear(true, true, false, true, GFXColor(0x000000FFu), true, true, true, true);
    EXPECT_TRUE(pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 0.0f, 0.0f, 1.0f));
    Centre(c);
    EXPECT_EQ(0, c[0]);

    // No vertex source or no material: nothing, and true.
    pDevice->SetMaterial(nullptr);
    EXPECT_EQ(0u, DrawPasses(&bDrawn));
    EXPECT_TRUE(bDrawn);
    pDevice->SetMaterial(pMaterial);

    // Wireframe is refused on this driver before anything changes.
    pDevice->bWireframe = false;
    // Both values are set beforehand to something the refused draw does not ask for, so a change
    // made before the refusal would show.
    pDevice->fOpacity = 0.25f;
    EXPECT_FALSE(pDevice->Draw(true, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
    EXPECT_FALSE(pDevice->bWireframe);
    EXPECT_EQ(0.25f, pDevice->fOpacity);

    // The draw keeps its arguments; the line width within the device's range.
    EXPECT_TRUE(pDevice->Draw(false, true, GFXDevice::kDrawPassAll, 0.75f, 0.0f, 1e6f));
    EXPECT_TRUE(pDevice->bMirrored);
    EXPECT_EQ(0.75f, pDevice->fOpacity);
    // The width of a million is cut to the device's largest, and -3 below is raised to the
    // smallest.
    EXPECT_EQ(pDevice->fMaxLineWidth, pDevice->fLineWidth);
    EXPECT_TRUE(pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, -3.0f));
    EXPECT_EQ(pDevice->fMinLineWidth, pDevice->fLineWidth);
}

TEST_F(GFXDeviceDrawPassTest, PreLitVertexColoursAreDrawnBeforeTheLights)
{
    // Vertex colours green 100, pre-lit from vertex colours: one pass of
    // the colours alone, then the light added.
    VB* pColors = nullptr;
    ASSERT_TRUE(VB::Create(VB::kFormatColor, VB::kUsageStatic, 0, 4, &pColors));
    ASSERT_TRUE(pColors->Lock(VB::kLockModeWrite));
    for (uint32 i = 0; i < 4; i++)
    {
        const uint8 aColor[4] = {0, 100, 0, 255};
        memcpy(pColors->GetLockedData() + i * pColors->GetStride() +
                   pColors->GetComponentOffset(VB::kComponentColor),
               aColor, 4);
    }
    pColors->Unlock();
    pDevice->SetColorSource(pColors);
    // The device holds its own reference from SetColorSource, so the test can give up its one at
    // once.
    pColors->Release();
    pMaterial->SetPreLightingReceiver(true);

    AddLights(1, 0, 0, 20);
    // The light would fit in one pass. The second pass exists because the vertex colours are drawn
    // alone first.
    EXPECT_EQ(2u, DrawPasses());
    EXPECT_EQ(1u, pDevice->aPassDirLights.GetCount()) << "the light comes in the second pass";
    unsigned char c[4];
    Centre(c);
    // Green can only come from the vertex colours and red only from the light, so both passes are
    // proved by one pixel.
    EXPECT_GT(c[1], 90) << "the vertex colours";
    EXPECT_GT(c[0], 10) << "the light";

    // From a light map instead: no pass of its own.
    pMaterial->SetPreLightingType(GFXMaterial::kPreLightingTypeLightMap);
    EXPECT_EQ(1u, DrawPasses());
}

TEST_F(GFXDeviceDrawPassTest, ARepeatedDrawSetsItsArraysUpAgainOnceAnythingTouchedThem)
{
    // The unlit quad drawn whole, then repeated into the right half of the
    // view: whatever came between, the repeat draws the quad's own vertices
    // there.
    pMaterial->cEmissive = GFXColor::FromBytes(100, 0, 0, 255);
    Matrix44 mRight;
    // Half the width moved by half a unit: x from -1..1 becomes 0..1, which is pixel columns 32 to
    // 63.
    mRight[0] = 0.5f;
    mRight[12] = 0.5f;
    // Four vertices far outside the view, from client memory.
    const float aAway[4][3] = {{5, 5, 0}, {6, 5, 0}, {5, 6, 0}, {6, 6, 0}};
    const std::function<void()> fNothing = [] {};
    const struct
    {
        const char* pName;
        std::function<void()> fBetween;
    } aCases[] = {
        {"nothing", fNothing},
        {"the arrays closed, as by code that draws with GL itself", [this] { pContext->CloseStreams(); }},
        {"other vertices drawn through the context, its streams put back after",
         [this, &aAway]
         {
             // The streams are put back exactly as they were, yet GL's arrays now point at aAway.
             // Comparing the streams alone would not reveal that, so the repeat must notice the
             // draw in between.
             C::Stream aKept[C::kStreamCount];
             memcpy(aKept, pContext->aStreams, sizeof(aKept));
             // Emptying all streams first leaves only the position set, so the quad's other arrays
             // are not read along with the four foreign vertices.
             for (C::Stream& o : pContext->aStreams) o = C::Stream{};
             pContext->aStreams[C::kStreamPosition] = {aAway, 0, sizeof(aAway[0]), 0};
             pContext->DrawPrimitive(GL_TRIANGLE_STRIP, 0, 4);
             memcpy(pContext->aStreams, aKept, sizeof(aKept));
         }},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // The model matrix of the previous case is still the one for the right half, so the first
        // draw starts from the identity again.
        pDevice->SetModelMatrix(&mIdentity, nullptr);
        ASSERT_EQ(1u, DrawPasses());
        unsigned char aLeft[4], aRight[4];
        QelTest::OffscreenGL::ReadPixel(16, 32, aLeft);
        ASSERT_GT(aLeft[0], 150) << "the whole view";
        // The left half goes black here. If the repeat used the old matrix, or no vertices of its
        // own, the pixels checked below would tell.
        pDevice->Clear(true, true, false, true, GFXColor(0x000000FFu), true, true, true, true);
        c.fBetween();
        pDevice->SetModelMatrix(&mRight, nullptr);
        const uint32 iCalls = pDevice->iDrawCalls;
        EXPECT_TRUE(pDevice->DrawAgain());
        EXPECT_EQ(iCalls + 1, pDevice->iDrawCalls);
        QelTest::OffscreenGL::ReadPixel(16, 32, aLeft);
        QelTest::OffscreenGL::ReadPixel(48, 32, aRight);
        EXPECT_EQ(0, aLeft[0]);
        EXPECT_GT(aRight[0], 150) << "the quad's own vertices, in the right half";
    }
}

// A repeat of an indexed unlit draw sends its model-view matrix and the draw
// alone while nothing else changed; whatever else changed since is sent as a
// full repeat sends it, and the quad lands in the right half either way.
TEST_F(GFXDeviceDrawPassTest, ARepeatSendsOnlyItsMatrixAndDrawWhileNothingElseChanged)
{
    GFXIndexBuffer* pIndices = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 0, 4, &pIndices));
    ASSERT_TRUE(pIndices->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
    const uint16 aStrip[4] = {0, 1, 2, 3};
    memcpy(pIndices->GetLockedData(), aStrip, sizeof(aStrip));
    pIndices->Unlock();
    // SetIndexSource takes a reference, so the one from Create is released at once and the device
    // alone keeps the buffer.
    pDevice->SetIndexSource(pIndices);
    pIndices->Release();
    ASSERT_NE(0u, pDevice->pIndexSource->GetHardwareBuffer());
    pMaterial->cEmissive = GFXColor::FromBytes(100, 0, 0, 255);

    Matrix44 mLeft, mRight, mRightMirrored;
    mLeft[0] = mRight[0] = 0.5f;
    mLeft[12] = -0.5f;
    mRight[12] = 0.5f;
    mRightMirrored = mRight;
    // A scale of -0.5 still covers the right half, with x = -1 going to 1 and x = 1 going to 0.
    // The winding is reversed, so the culled face has to change.
    mRightMirrored[0] = -0.5f;
    const std::function<void()> fNothing = [] {};
    typedef std::map<std::string, unsigned long long> Calls;
    const struct
    {
        const char* pName;
        const Matrix44* pModel;
        std::function<void()> fBetween;
        Calls oAlsoSent; // at least, besides glLoadMatrixf and glDrawElements
    } aCases[] = {
        {"nothing", &mRight, fNothing, {}},
        {"a mirroring model: the other face is culled", &mRightMirrored, fNothing, {{"glCullFace", 1}}},
        {"depth writes requested the other way",
         &mRight,
         [this] { pContext->RequestState(C::kDepthWrite, !pContext->oApplied.bDepthWrite); },
         {{"glDepthMask", 1}}},
        {"another colour requested",
         &mRight,
         [this] { pContext->RequestState(C::kColor, GFXColor::FromBytes(200, 0, 0, 255)); },
         {{"glColor4x", 1}}},
        {"the arrays closed",
         &mRight,
         [this] { pContext->CloseStreams(); },
         {{"glBindBuffer", 1}, {"glEnableClientState", 1}}},
    };
    // The calls counted by name: the two a repeat always needs here, and those the cases expect in
    // addition.
    const char* aNames[] = {"glLoadMatrixf", "glDrawElements", "glCullFace",         "glDepthMask",
                            "glColor4x",     "glBindBuffer",   "glEnableClientState"};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // Into the left half: the right one stays clear for the repeat.
        pDevice->SetModelMatrix(&mLeft, nullptr);
        ASSERT_EQ(1u, DrawPasses());
        // Remembered so that the case that flips depth writes can be undone at the end of its
        // round.
        const uint32 bDepthWrite = pContext->oApplied.bDepthWrite;
        c.fBetween();
        pDevice->SetModelMatrix(c.pModel, nullptr);
        Calls oBefore;
        for (const char* p : aNames) oBefore[p] = QelTest::GLCallCount(p);
        // The total of all GL calls is kept as well, to catch one that is not in aNames.
        const unsigned long long iAll = QelTest::GLCallCount();
        EXPECT_TRUE(pDevice->DrawAgain());
        Calls oSent;
        unsigned long long iNamed = 0;
        for (const char* p : aNames)
        {
            const unsigned long long n = QelTest::GLCallCount(p) - oBefore[p];
            // Only calls that were made are entered. Reading a missing name later gives 0, which
            // then fails the check for it.
            if (n) oSent[p] = n;
            iNamed += n;
        }
        EXPECT_EQ(1u, oSent["glLoadMatrixf"]);
        EXPECT_EQ(1u, oSent["glDrawElements"]);
        // The counts in the table are lower bounds; more calls of that name are accepted.
        for (const auto& o : c.oAlsoSent) EXPECT_LE(o.second, oSent[o.first]) << o.first;
        if (c.oAlsoSent.empty())
        {
            EXPECT_EQ(2u, iNamed);
            // The total is compared before the pixel is read, because reading it back is itself a
            // GL call.
            EXPECT_EQ(2u, QelTest::GLCallCount() - iAll) << "no other call";
        }
        unsigned char aRight[4];
        QelTest::OffscreenGL::ReadPixel(48, 32, aRight);
        EXPECT_GT(aRight[0], 90);
        pContext->RequestState(C::kDepthWrite, bDepthWrite);
    }
}

TEST_F(GFXDeviceDrawPassTest, APassTooHeavyForTheDriverLowersItsLimitForGood)
{
    // With vertex programs, as on a driver that builds them, each pass needs
    // the program of its light counts. Only the listed ones exist; any other
    // cannot be built, and its pass fails.
    pDevice->bVertexPrograms = pDevice->bUseVertexPrograms = true;
    // Registers an entry for d directional and p point lights. It fills the pass lists by hand,
    // lets SetupVPUConfig derive the configuration and stores the entry under that configuration's
    // ID, where the draw will look for it.
    auto Provide = [&](uint32 d, uint32 p) {
        AddLights(d, p, 0, 20);
        pDevice->aPassDirLights = pDevice->aDirLights;
        pDevice->aPassPointLights = pDevice->aPointLights;
        // The configuration starts empty for the setup and is emptied again afterwards, so neither
        // an earlier entry nor the next draw is affected.
        pDevice->oVPUConfig = GFXDevice::VPUConfig{};
        ASSERT_TRUE(pDevice->SetupVPUConfig());
        GFXDevice::VertexProgram oProgram = {1, nullptr, 0, nullptr};
        ASSERT_TRUE(pDevice->oGenericVertexPrograms.Add(pDevice->GetGenericVertexProgramID(pDevice->oVPUConfig),
                                                        oProgram));
        pDevice->oVPUConfig = GFXDevice::VPUConfig{};
    };
    // The entries cover one or two point lights, one directional light, and no light. Three point
    // lights, one of each kind, and two directional lights are left out on purpose, for the draws
    // below.
    Provide(0, 1);
    Provide(0, 2);
    Provide(1, 0);
    Provide(0, 0);

    QelTest::LogCapture oLog;
    AddLights(0, 3, 0, 20);
    bool bDrawn = false;
    // Three point lights go into one pass at first. Its program is lacking, so the limit drops to
    // 2 and the lights are split again as 2 + 1.
    EXPECT_EQ(2u, DrawPasses(&bDrawn)) << "two and one point lights after the fallback";
    EXPECT_TRUE(bDrawn);
    EXPECT_EQ(2u, pDevice->iMaxPointLightsVertex);
    EXPECT_EQ(6u, pDevice->iMaxPointLightsPixel) << "only the current mode's limit";
    EXPECT_EQ(std::vector<std::string>{"Falling back to max 2 point vertex light(s) per pass"}, oLog.Texts('W'));
    ASSERT_EQ(1u, oLog.Lines().size());
    EXPECT_EQ(2, oLog.Lines()[0].iCategory);

    // Later draws keep the limit, without another word.
    oLog.Clear();
    // The split starts from the lowered limit now, so no pass fails and nothing is logged.
    EXPECT_EQ(2u, DrawPasses(&bDrawn));
    EXPECT_TRUE(bDrawn);
    EXPECT_EQ(0u, oLog.Count('W'));

    // One directional and one point light in a pass the driver cannot take:
    // one light per pass from then on.
    AddLights(1, 1, 0, 20);
    EXPECT_EQ(2u, DrawPasses(&bDrawn));
    EXPECT_TRUE(bDrawn);
    // With one light of each kind neither kind's own limit can go lower, so the limit on all
    // lights of a pass comes down instead.
    EXPECT_EQ(1u, pDevice->iMaxLightsVertex);
    EXPECT_TRUE(oLog.Has('W', "Falling back to max 1 vertex light(s) per pass"));

    // Two directional lights: the directional limit comes down.
    pDevice->iMaxLightsVertex = 6;
    oLog.Clear();
    AddLights(2, 0, 0, 20);
    // The limit on all lights was raised to 6 again, or the two would have been split without a
    // failure. Now they fail together in one pass, and the directional limit drops from 3 to 1.
    EXPECT_EQ(2u, DrawPasses(&bDrawn));
    EXPECT_TRUE(bDrawn);
    EXPECT_EQ(1u, pDevice->iMaxDirLightsVertex);
    EXPECT_EQ(std::vector<std::string>{"Falling back to max 1 directional vertex light(s) per pass"},
              oLog.Texts('W'));

    // A single light the driver cannot take: nothing left to lower.
    oLog.Clear();
    AddLights(0, 0, 1, 20);
    // A pass of one light cannot be split further, so the draw gives up: no draw call, false as
    // the result, and no warning about a new limit.
    EXPECT_EQ(0u, DrawPasses(&bDrawn));
    EXPECT_FALSE(bDrawn);
    EXPECT_EQ(0u, oLog.Lines().size());

    // The entries made by Provide are removed while vertex programs are still switched on. The
    // lowered limits are put back by TearDown.
    pDevice->DestroyVertexPrograms();
    pDevice->bVertexPrograms = pDevice->bUseVertexPrograms = false;
}

TEST_F(GFXDeviceDrawPassTest, OneDirectionalLightGivesTheFixedFunctionColour)
{
    // Emission (10, 10, 10), diffuse (128, 64, 32), a light of (200, 200,
    // 200) at 60 degrees from the normal (N.L = 0.5). By hand, with the
    // stages' scale of 2:
    //   red   2 x (10 + 200 x 128 / 255 x 0.5) = 120.4
    //   green 2 x (10 + 200 x  64 / 255 x 0.5) =  70.2
    //   blue  2 x (10 + 200 x  32 / 255 x 0.5) =  45.1
    pMaterial->cEmissive = GFXColor::FromBytes(10, 10, 10, 255);
    pMaterial->cDiffuse = GFXColor::FromBytes(128, 64, 32, 255);
    GFXLight oLight;
    oLight.eType = GFXLight::kTypeDirectional;
    oLight.cColor = GFXColor::FromBytes(200, 200, 200, 255);
    // The direction the light shines in. Against the normal (0, 0, 1) it gives N.L = 0.5, and the
    // x part is sin 60 degrees, which makes the length 1.
    oLight.vPosition = Vector3(-0.8660254f, 0.0f, -0.5f);
    pDevice->AddLight(&oLight);
    ASSERT_EQ(1u, DrawPasses());
    unsigned char c[4];
    Centre(c);
    EXPECT_NEAR(120, c[0], 2);
    EXPECT_NEAR(70, c[1], 2);
    EXPECT_NEAR(45, c[2], 2);
}

TEST_F(GFXDeviceDrawPassTest, ASkinnedStripBendsWhereItsSecondJointTurns)
{
    // A strip along x from -0.8 to 0.8, half a unit high; its right end
    // belongs to joint 1, turned 90 degrees about the origin, so that end
    // stands up along y instead of lying along x.
    struct Vertex
    {
        // A table for the test only. The fields are copied one at a time to the buffer's own
        // offsets, so this layout need not match the format's; uv is not copied.
        float p[3], n[3], uv[2];
        uint8 w[4], j[4];
    };
    // A weight byte of 255 is full weight, and only the first joint of a vertex counts. The last
    // two vertices name joint 1, the other four joint 0.
    const Vertex a[6] = {
        {{-0.8f, 0.25f, 0}, {0, 0, 1}, {0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}},
        {{-0.8f, -0.25f, 0}, {0, 0, 1}, {0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0.25f, 0}, {0, 0, 1}, {0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, -0.25f, 0}, {0, 0, 1}, {0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}},
        {{0.8f, 0.25f, 0}, {0, 0, 1}, {0, 0}, {255, 0, 0, 0}, {1, 0, 0, 0}},
        {{0.8f, -0.25f, 0}, {0, 0, 1}, {0, 0}, {255, 0, 0, 0}, {1, 0, 0, 0}},
    };
    VB* pStrip = nullptr;
    ASSERT_TRUE(VB::Create(VB::kFormatPNTWJ, VB::kUsageStatic, 0, 6, &pStrip));
    ASSERT_TRUE(pStrip->Lock(VB::kLockModeWrite));
    for (uint32 i = 0; i < 6; i++)
    {
        uint8* v = pStrip->GetLockedData() + i * pStrip->GetStride();
        memcpy(v + pStrip->GetComponentOffset(VB::kComponentPosition), a[i].p, 12);
        memcpy(v + pStrip->GetComponentOffset(VB::kComponentNormal), a[i].n, 12);
        memcpy(v + pStrip->GetComponentOffset(VB::kComponentWeights), a[i].w, 4);
        memcpy(v + pStrip->GetComponentOffset(VB::kComponentJointIndices), a[i].j, 4);
    }
    pStrip->Unlock();
    pDevice->SetVertexSource(pStrip);
    pStrip->Release();
    Matrix44 mTurn;
    // The matrix is stored by columns, so a point (x, y) goes to (-y, x). The right end (0.8,
    // 0.25) and (0.8, -0.25) moves to (-0.25, 0.8) and (0.25, 0.8).
    mTurn[0] = 0.0f;
    mTurn[1] = 1.0f;
    mTurn[4] = -1.0f;
    mTurn[5] = 0.0f;
    // The order of adding is the joint's number: identity for joint 0, the turn for joint 1.
    pDevice->aSkinningMatrices.Add(&mIdentity);
    pDevice->aSkinningMatrices.Add(&mTurn);
    pMaterial->cEmissive = GFXColor::FromBytes(60, 60, 60, 255);
    // The bend reverses one triangle: vertices 2, 3 and 4 become (0, 0.25), (0, -0.25) and (-0.25,
    // 0.8), which run clockwise. Drawn from one side only, it would be culled.
    pMaterial->SetDoubleSided(true);

    ASSERT_EQ(1u, DrawPasses());
    struct Probe
    {
        int x, y;
        bool bCovered;
    };
    // Pixel (32, 51) lies at about (0.02, 0.61), inside the end that now reaches up to y = 0.8.
    // Pixel (32, 60), at about y = 0.89, is already above it.
    const Probe aProbes[] = {
        {16, 32, true},  // the still half
        {32, 51, true},  // the turned half, standing up
        {48, 32, false}, // where the turned half would lie unbent
        {48, 48, false},
        {32, 60, false},
    };
    unsigned char cStill[4];
    QelTest::OffscreenGL::ReadPixel(16, 32, cStill);
    for (const Probe& o : aProbes)
    {
        unsigned char c[4];
        QelTest::OffscreenGL::ReadPixel(o.x, o.y, c);
        EXPECT_EQ(o.bCovered, c[0] > 40) << o.x << ", " << o.y << ": " << (int)c[0];
        if (o.bCovered)
        {
            // No light was added, so both halves show the emission alone and must be exactly
            // equal.
            EXPECT_EQ(cStill[0], c[0]) << o.x << ", " << o.y;
        }
    }
    // The list was given the addresses of mIdentity and mTurn, so it is emptied before mTurn goes
    // out of scope.
    pDevice->aSkinningMatrices.RemoveAll(false);
    pDevice->DestroySkinningBuffer();
}

TEST_F(GFXDeviceDrawPassTest, EachProjectorAddsAPassOfItsBlendMode)
{
    // A device with projectors, as the other back ends have; this one does
    // not, so its draws never reach them.
    GFXTexture* pMap = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pMap));
    // An easily recognised fog colour: mode 0 has to leave it as it is, while the other modes
    // bring their own.
    pDevice->oFog.cColor = GFXColor(0x12345678u);
    Matrix44 mToProjector;
    // Moves world z by -5 on the way into projector space, so the projector stands at z = 5 and
    // looks down -z.
    mToProjector[14] = -5.0f;
    const Matrix44 mProjection;
    const float fMin = 1.0f, fMax = 9.0f;

    struct Case
    {
        uint8 iMode;
        uint32 iColor;
        uint8 iEffectType;
        uint32 iSource, iDestination, iFog;
        uint8 aEmissive[3]; // the projector material's grey faded toward the colour
        uint8 iOpacity;
    };
    // Mode 1 fades a grey of 127 by the colour's alpha: 127 + (255 - 127) x 128 / 255 gives 191
    // for red, and 127 x (1 - 128 / 255) gives 63 for green and blue. Mode 0 has the same alpha
    // but keeps its colour unfaded.
    const Case aCases[] = {
        {0, 0xC8643280u, 8, 0x100, 0x200, 0x12345678u, {200, 100, 50}, 128},
        {1, 0xFF000080u, 9, 0x10, 0x40, 0xFFFFFFFFu, {191, 63, 63}, 128},
        {2, 0x00FF0040u, 2, 0x100, 0x20, 0x000000FFu, {0, 255, 0}, 64},
        {3, 0x0000FFFFu, 9, 0x80, 0x40, 0x7F7F7FFFu, {0, 0, 255}, 255},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE((int)o.iMode);
        // Projectors add up in the device, so the one of the previous case is removed to keep this
        // at a single extra pass.
        pDevice->aProjectors.RemoveAll(false);
        pDevice->AddProjector(&mToProjector, &mProjection, fMin, fMax, GFXMaterial::kTextureMapTypeTexture, pMap,
                              GFXColor(o.iColor), o.iMode);
        pDevice->bProjectorsAllowed = true;
        pDevice->bProjectors = false;
        EXPECT_EQ(1u, DrawPasses()) << "no projector pass on a device without them";
        pDevice->bProjectors = true;
        bool bDrawn = false;
        // One pass for the object and one for the projector.
        EXPECT_EQ(2u, DrawPasses(&bDrawn, 0.5f));
        EXPECT_TRUE(bDrawn);

        // Back to the object's material and no overrides.
        EXPECT_EQ(pMaterial, pDevice->pMaterial);
        EXPECT_EQ(nullptr, pDevice->pBaseMapOverride);
        EXPECT_EQ(0u, pDevice->cEmissiveOverride.iRGBA);
        EXPECT_FALSE(pDevice->bAdditivePass);
        // The projector pass gets the same extra step of -1 as an additive light pass: -0.5 - 1 =
        // -1.5.
        EXPECT_EQ(-1.5f, pDevice->fDepthBias);
        EXPECT_EQ(o.iEffectType, pDevice->pProjectorMaterial->GetTextureEffectType());

        // What the pass asked of the context.
        const C::RenderState& r = pContext->oApplied;
        // The projector pass is drawn last, so the applied state read here is still its own.
        EXPECT_EQ(1u, r.bBlend);
        EXPECT_EQ(o.iSource, r.eBlendSource);
        EXPECT_EQ(o.iDestination, r.eBlendDestination);
        EXPECT_EQ(1u, r.bAlphaTest);
        EXPECT_EQ(0.0f, r.fAlphaReference);
        EXPECT_EQ(0u, r.bDepthWrite);
        EXPECT_EQ(o.iFog, r.cFogColor.iRGBA);
        EXPECT_NEAR(o.aEmissive[0], r.cEmissive.GetRed(), 1);
        EXPECT_NEAR(o.aEmissive[1], r.cEmissive.GetGreen(), 1);
        EXPECT_NEAR(o.aEmissive[2], r.cEmissive.GetBlue(), 1);
        EXPECT_NEAR(o.iOpacity, r.cTextureEnvColor.GetAlpha(), 1) << "the colour's alpha is the opacity";

        // Stage 0 projects the map: clip space of the projector into 0..1.
        const C::TextureStage& s0 = pContext->aStages[0];
        EXPECT_EQ(36u, s0.eCoordinateSource);
        EXPECT_EQ(22u, s0.eAddressU);
        EXPECT_EQ(22u, s0.eAddressV);
        // The first two rows are 0.5 x + 0.5 and 0.5 y + 0.5, taking -1..1 to 0..1. The third
        // carries the projector's z offset of -5, at the end of the row because this matrix is
        // stored by rows.
        const float aRows0[16] = {0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0, 1, -5, 0, 0, 0, 1};
        for (int i = 0; i < 16; i++) EXPECT_NEAR(aRows0[i], s0.mGeneration[i], 1e-6f) << "row-wise " << i;

        // Stage 1 reads the ramp along the projector's depth: its first and
        // last rows (black) lie just beyond the clip distances.
        const C::TextureStage& s1 = pContext->aStages[1];
        EXPECT_EQ(35u, s1.eCoordinateSource);
        EXPECT_EQ(23u, s1.eMinFilter);
        EXPECT_EQ(29u, s1.eMagFilter);
        // Works out the ramp's second coordinate by hand from elements 4 to 7, the second row of
        // the generation matrix.
        auto RampV = [&](float fDepth) {
            // A point fDepth in front of the projector, in world space.
            const float p[4] = {0.0f, 0.0f, -fDepth + 5.0f, 1.0f};
            return s1.mGeneration[4] * p[0] + s1.mGeneration[5] * p[1] + s1.mGeneration[6] * p[2] +
                   s1.mGeneration[7] * p[3];
        };
        // With distances 1 and 9 the margin is 8 / 32 = 0.25 and the span 8 + 0.5 = 8.5. The near
        // distance falls at 0.25 / 8.5 = 0.029, the middle at 0.5 and the far one at 0.971.
        const float fDelta = (fMax - fMin) / 32.0f, fSpan = fMax - fMin + 2.0f * fDelta;
        EXPECT_NEAR(fDelta / fSpan, RampV(fMin), 1e-5f);
        EXPECT_NEAR(0.5f, RampV(0.5f * (fMin + fMax)), 1e-5f);
        EXPECT_NEAR(1.0f - fDelta / fSpan, RampV(fMax), 1e-5f);
    }

    // Wireframe, or projectors not allowed for the object: no projector pass.
    pDevice->bProjectorsAllowed = false;
    EXPECT_EQ(1u, DrawPasses());
    pDevice->bProjectorsAllowed = true;
    // Projectors are allowed and supported again here, so the single pass that follows is due to
    // the empty list alone.
    pDevice->aProjectors.RemoveAll(false);
    EXPECT_EQ(1u, DrawPasses()) << "no projector";
    pDevice->bProjectors = pDevice->bProjectorsAllowed = false;
    pMap->Release();
}

TEST_F(GFXDeviceDrawPassTest, InstancedOcclusionQueriesDrawOnceWithoutAModel)
{
    const Matrix44 aBoxes[2];
    const uint32 aQueries[2] = {4, 5};
    Matrix44 mModel;
    // A move along x that is easy to find again: it must survive the refused call and be gone
    // after the accepted one.
    mModel[12] = 3.0f;
    pDevice->SetModelMatrix(&mModel, nullptr);
    const uint32 iCalls = pDevice->iDrawCalls;
    EXPECT_FALSE(pDevice->SubmitInstancedOcclusionQueries(0, aBoxes, aQueries));
    EXPECT_EQ(3.0f, pDevice->mModel[12]) << "refused before anything changes";
    EXPECT_TRUE(pDevice->SubmitInstancedOcclusionQueries(2, aBoxes, aQueries));
    // Two boxes cost one draw call, so the boxes are drawn as instances and not one by one.
    EXPECT_EQ(iCalls + 1, pDevice->iDrawCalls);
    // The accepted call leaves the identity as model matrix and inverse. A caller that draws on
    // must set its own model matrix again.
    EXPECT_EQ(0.0f, pDevice->mModel[12]);
    EXPECT_EQ(0.0f, pDevice->mModelInverse[12]);
    // The instance count is back at 0 afterwards, so a later ordinary draw is not instanced.
    EXPECT_EQ(0u, pContext->iInstanceCount);
    uint32 iHandle = 77;
    EXPECT_FALSE(pDevice->CreateOcclusionQuery(&iHandle));
    // The handle keeps its marker 77: a query that cannot be created leaves the caller's variable
    // untouched.
    EXPECT_EQ(77u, iHandle);
}
