// The scene's render settings: ranges of the clamped setters, construction
// against reset values, what a clear keeps, and the references the texture
// setters hold.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Graphics/TextureTestSupport.h"

#include <cmath>

using namespace Torvane::EngineCore;

namespace
{

// One row of the clamp table. The member function pointers let a single loop drive settings that
// share the float signature, and a setting may take several rows to reach below, inside and above
// its range.
struct ClampCase
{
    const char* pName;
    void (SceneRenderSettings::*pSet)(float);
    float (SceneRenderSettings::*pGet)() const;
    float fIn;
    float fStored;
};

// Expands one setting name into the first three members of ClampCase, in their declared order, so
// a row cannot pair one setting's setter with another's getter.
#define QEL_SETTING(Name) #Name, &SceneRenderSettings::Set##Name, &SceneRenderSettings::Get##Name

TEST(SceneRenderSettings, SettersClampToTheirRanges)
{
    // Limits do not carry over between similar names: red levels stop at 2 but the master level at
    // 1, and master contrast runs from -1 to 100.
    const ClampCase aCases[] = {
        {QEL_SETTING(LevelsRed), 3.0f, 2.0f},
        {QEL_SETTING(LevelsGreen), -1.0f, 0.0f},
        {QEL_SETTING(LevelsMaster), 3.0f, 1.0f},
        {QEL_SETTING(ContrastMaster), -5.0f, -1.0f},
        {QEL_SETTING(ContrastMaster), 150.0f, 100.0f},
        {QEL_SETTING(ContrastMaster), 42.0f, 42.0f},
        {QEL_SETTING(BloomKernelSize), 0.0f, 1.0f},
        {QEL_SETTING(BloomKernelSize), 2.5f, 2.5f},
        {QEL_SETTING(BloomExposure), 5.0f, 3.0f},
        {QEL_SETTING(BloomMotionBlur), 1.5f, 1.0f},
        {QEL_SETTING(SaturationBlue), 0.25f, 0.25f},
        {QEL_SETTING(ColorGradingLUTCrossfadeTime), 9.0f, 8.0f},
        {QEL_SETTING(MonochromeRed), -0.5f, 0.0f},
        {QEL_SETTING(SSAODistance), 2.0f, 1.0f},
        {QEL_SETTING(DepthOutlineThickness), 10.0f, 4.0f},
        {QEL_SETTING(DepthOutlineFadeDistance), 20000.0f, 9999.0f},
        {QEL_SETTING(DepthOutlineClipDistance), -3.0f, 0.0f},
        // A NaN never reaches the renderer: it stores the low end.
        {QEL_SETTING(BloomThreshold), std::nanf(""), 0.0f},
        {QEL_SETTING(LevelsBlue), std::nanf(""), 0.0f},
    };
    SceneRenderSettings o;
    for (const ClampCase& c : aCases)
    {
        (o.*c.pSet)(c.fIn);
        // The comparison is exact, and a stored NaN would fail it, because NaN compares unequal
        // even to itself.
        EXPECT_EQ(c.fStored, (o.*c.pGet)()) << c.pName << " given " << c.fIn;
    }
}

#undef QEL_SETTING

// A scene of the started kernel, with textures to hold.
class SceneRenderSettingsTest : public QelTest::TextureKernelTest
{
protected:
    void SetUp() override
    {
        TextureKernelTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so without this check the
        // lines below would run on a kernel that may not have started.
        if (HasFatalFailure()) return;
        pScene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String("settings"));
        ASSERT_NE(nullptr, pScene);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed, so the pointer can still be null. The scene goes
        // before the base class cleans up, the reverse of the order in SetUp.
        if (pScene) pScene->Release();
        TextureKernelTest::TearDown();
    }

    Scene* pScene = nullptr;
};

TEST_F(SceneRenderSettingsTest, ANewSceneDiffersFromAClearedOneOnlyWhereTheResetDoes)
{
    // What construction and reset give differently.
    EXPECT_EQ(0x303030FFu, pScene->GetBackgroundColor().iRGBA);
    EXPECT_EQ(0x7F7F7FFFu, pScene->GetFogColor().iRGBA);
    EXPECT_EQ(0x7F7F7FFFu, pScene->GetShadowAmbientColor().iRGBA);
    // Values the clear puts back.
    pScene->SetBloomThreshold(0.1f);
    // The values set in this group differ from the ones expected after the clear (0.5 here against
    // 1.0), so a clear that skipped one would be noticed.
    pScene->SetLevelsRed(0.5f);
    pScene->SetFogDensity(0.3f);
    pScene->SetFogFlags(0x06);
    pScene->SetAmbientColor(GFXColor(0x11223344));
    pScene->SetSkyBoxColor(GFXColor(0x55667788));
    pScene->SetDynamicShadowsMaxDistance(5.0f);
    pScene->SetColorGradingMaster(0.7f);
    // Values the clear keeps.
    pScene->SetContrastMaster(3.0f);
    pScene->SetSSAOGreen(0.4f);
    pScene->SetSSAODistance(0.6f);
    pScene->SetDepthOutlineBlue(0.2f);
    // Stays inside the setter's range (at most 4), so the stored value is the one given and a
    // later difference can only come from the clear.
    pScene->SetDepthOutlineThickness(2.0f);
    pScene->SetBackgroundTextureUVOffset(Vector2(0.5f, 0.25f));
    pScene->SetBackgroundTextureUVScale(Vector2(2.0f, 3.0f));
    pScene->SetBackgroundTextureWrapU(0);
    pScene->SetBackgroundTextureFilteringMode(2);

    pScene->Clear();

    // The clear does not return to the construction colour 0x303030FF; it has a reset value of its
    // own.
    EXPECT_EQ(0x8C808CFFu, pScene->GetBackgroundColor().iRGBA);
    EXPECT_EQ(0x808080FFu, pScene->GetFogColor().iRGBA);
    EXPECT_EQ(0x808080FFu, pScene->GetShadowAmbientColor().iRGBA);
    EXPECT_EQ(0.7f, pScene->GetBloomThreshold());
    EXPECT_EQ(1.0f, pScene->GetLevelsRed());
    EXPECT_EQ(0.0f, pScene->GetFogDensity());
    EXPECT_EQ(0x01, pScene->GetFogFlags());
    EXPECT_EQ(0x808080FFu, pScene->GetAmbientColor().iRGBA);
    // The sky box resets to 0x7F per channel while fog and ambient reset to 0x80, so the grey
    // values must not be merged into one constant.
    EXPECT_EQ(0x7F7F7FFFu, pScene->GetSkyBoxColor().iRGBA);
    EXPECT_EQ(1000.0f, pScene->GetDynamicShadowsMaxDistance());
    EXPECT_EQ(0.0f, pScene->GetColorGradingMaster());

    EXPECT_EQ(3.0f, pScene->GetContrastMaster());
    EXPECT_EQ(0.4f, pScene->GetSSAOGreen());
    EXPECT_EQ(0.6f, pScene->GetSSAODistance());
    EXPECT_EQ(0.2f, pScene->GetDepthOutlineBlue());
    EXPECT_EQ(2.0f, pScene->GetDepthOutlineThickness());
    EXPECT_EQ(0.5f, pScene->GetBackgroundTextureUVOffset().x);
    EXPECT_EQ(0.25f, pScene->GetBackgroundTextureUVOffset().y);
    EXPECT_EQ(3.0f, pScene->GetBackgroundTextureUVScale().y);
    EXPECT_EQ(0, pScene->GetBackgroundTextureWrapU());
    // Wrap V was not set above: it still reads 1 beside a U of 0, which shows the two are stored
    // apart.
    EXPECT_EQ(1, pScene->GetBackgroundTextureWrapV());
    EXPECT_EQ(2, pScene->GetBackgroundTextureFilteringMode());
}

TEST_F(SceneRenderSettingsTest, TextureSlotsHoldOneReferenceAndAClearReleasesThem)
{
    // The test keeps its own reference to both textures, so a count of 1 means that no slot holds
    // them and the count can still be read after a slot lets go.
    GFXTexture* pA = NewTexture();
    GFXTexture* pB = NewTexture();
    ASSERT_NE(nullptr, pA);
    ASSERT_NE(nullptr, pB);

    pScene->SetBackgroundTexture(pA);
    EXPECT_EQ(2, pA->GetRefCount());
    // A setter that added a reference without dropping the old one would give 3 here.
    pScene->SetBackgroundTexture(pA);
    EXPECT_EQ(2, pA->GetRefCount()) << "the same texture again";
    pScene->SetBackgroundTexture(pB);
    EXPECT_EQ(1, pA->GetRefCount()) << "the former one is released";
    pScene->SetBackgroundTexture(nullptr);
    EXPECT_EQ(1, pB->GetRefCount());
    EXPECT_EQ(nullptr, pScene->GetBackgroundTexture());

    pScene->SetBackgroundTexture(pA);
    pScene->SetSkyBoxTexturePositiveX(pA);
    pScene->SetSkyBoxTextureNegativeZ(pB);
    // Two slots now hold each texture: 1 for the test plus 2 for the slots makes 3.
    pScene->SetColorGradingLUT(pB);
    EXPECT_EQ(pA, pScene->GetSkyBoxTexture(SceneRenderSettings::kSkyBoxPositiveX));
    EXPECT_EQ(pB, pScene->GetSkyBoxTexture(SceneRenderSettings::kSkyBoxNegativeZ));
    EXPECT_EQ(3, pA->GetRefCount());
    EXPECT_EQ(3, pB->GetRefCount());
    pScene->Clear();
    EXPECT_EQ(1, pA->GetRefCount());
    EXPECT_EQ(1, pB->GetRefCount());
    EXPECT_EQ(nullptr, pScene->GetSkyBoxTexture(SceneRenderSettings::kSkyBoxPositiveX));
    EXPECT_EQ(nullptr, pScene->GetColorGradingLUT());

    // A scene that goes with textures set lets go of them.
    pScene->SetSkyBoxTextureNegativeY(pA);
    pScene->Release();
    // Cleared so that TearDown does not release the scene a second time.
    pScene = nullptr;
    EXPECT_EQ(1, pA->GetRefCount());
    pA->Release();
    pB->Release();
}

} // namespace
