// The scene package's background, sky box, ambient light, fog, colour effects
// and rendering thresholds through their slots: what each setter stores and
// each getter answers, the textures a name finds or not, and, drawn by the
// renderer in the offscreen ES 1.1 context, the clear colour and the fog the
// bindings set.
#include "EngineCore/HighLevel/AI/API/SceneScriptTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"
#include "EngineCore/HighLevel/Rendering/ShapePassTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace QelX::AIEngineAPISlot;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
using QelTest::SceneScripts::ResultsAre;

namespace
{

//------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------
using SceneRenderingScriptTest = QelTest::SceneScripts::SceneScriptTest;

// A setter with its inputs after the scene, then a getter and what it answers.
struct SettingStep
{
    const char* pWhat;
    // Zero skips the setter, so the step only reads what the steps before it left in the scene.
    uint32 iSetter;
    // Each float becomes one script number, pushed in this order after the scene handle.
    std::vector<float> aSet;
    uint32 iGetter;
    int iResults;
    // The results as text, separated by spaces and compared with a tolerance of 1e-6, so byte
    // fractions are written to about eight digits: 127/255 as 0.49803922.
    const char* pExpected;
};

// The steps run in order on one scene with no reset between them, so a value set by one step is
// still there for later ones. Reordering a table can therefore change what its read-only steps
// expect.
void RunSteps(const ScriptValue& hScene, const std::vector<SettingStep>& aSteps)
{
    for (const SettingStep& s : aSteps)
    {
        // Names the step in a failure, since every step goes through the same expectation.
        SCOPED_TRACE(s.pWhat);
        if (s.iSetter)
        {
            std::vector<ScriptValue> a{hScene};
            for (float f : s.aSet) a.push_back(ScriptNumber(f));
            QelTest::SceneScripts::CallSlot(s.iSetter, a, 0);
        }
        EXPECT_TRUE(ResultsAre(QelTest::SceneScripts::CallSlot(s.iGetter, {hScene}, s.iResults),
                               s.pExpected, 1e-6f));
    }
}

// The setters turn each float into a byte by saturating to 0..1, scaling by 255 and dropping the
// fraction, and the getters give the byte divided by 255. So 0.25 becomes 63.75, is stored as 63
// and reads back as 0.24705882, not 0.25.
TEST_F(SceneRenderingScriptTest, ColoursSaturateTheirBytesAndTheBackgroundKeepsItsOpacityApart)
{
    // Red is the top byte and opacity the lowest: 0x10, 0x20 and 0x30 read back as 16/255, 32/255
    // and 48/255 in the second step, after the opacity alone has been changed.
    pScene->SetBackgroundColor(GFXColor(0x10203040u));
    // The low byte starts at 0x10, not full, so that the check at the end can tell whether the
    // script's fog colour replaces the opacity too.
    pScene->SetFogColor(GFXColor(0x11223310u));
    // The order matters here. The opacity of .5 must still be there after the background colour is
    // set, and only the last step raises it to 1, which is why the background ends with an opacity
    // byte of 255.
    const std::vector<SettingStep> aSteps = {
        {"opacity .5 is 127/255", scene_setBackgroundOpacity, {.5f}, scene_getBackgroundOpacity, 1, "0.49803922"},
        {"the colour bytes unchanged by it", 0, {}, scene_getBackgroundColor, 3,
         "0.0627451 0.1254902 0.1882353"},
        {"above 1 and below 0 saturate", scene_setBackgroundColor, {1.2f, -0.3f, .5f}, scene_getBackgroundColor, 3,
         "1 0 0.49803922"},
        {"the opacity unchanged by it", 0, {}, scene_getBackgroundOpacity, 1, "0.49803922"},
        {"200 is far above 1: 255", scene_setSkyBoxColor, {200, 0.25f, 1}, scene_getSkyBoxColor, 3,
         "1 0.24705882 1"},
        {"ambient", scene_setAmbientColor, {0.1f, 0.2f, 0.3f}, scene_getAmbientColor, 3,
         "0.09803922 0.2 0.29803922"},
        {"shadow ambient", scene_setShadowAmbientColor, {-200, 2, 0.5f}, scene_getShadowAmbientColor, 3,
         "0 1 0.49803922"},
        {"fog colour", scene_setFogColor, {1, 0.5f, 0}, scene_getFogColor, 3, "1 0.49803922 0"},
        {"opacity above 1", scene_setBackgroundOpacity, {7}, scene_getBackgroundOpacity, 1, "1"},
    };
    Run([&] { RunSteps(SceneHandle(pScene), aSteps); });
    // What the scene holds: opaque colours, the fog's opacity whatever it was.
    EXPECT_EQ(GFXColor::FromBytes(255, 0, 127, 255), pScene->GetBackgroundColor());
    // 0.25 x 255 is 63.75, cut to 63 rather than rounded to 64.
    EXPECT_EQ(GFXColor::FromBytes(255, 63, 255, 255), pScene->GetSkyBoxColor());
    EXPECT_EQ(GFXColor::FromBytes(0, 255, 127, 255), pScene->GetShadowAmbientColor());
    // The opacity byte was 0x10 before the script call, so 255 shows that setting the fog colour
    // makes it opaque, unlike the background colour setter, which leaves the opacity alone.
    EXPECT_EQ(GFXColor::FromBytes(255, 127, 0, 255), pScene->GetFogColor());
}

// Inputs lie outside the usual ranges on purpose, to show which setters clamp. A fog density of -2
// comes back as -2, while the colour effects are limited: a saturation of 2 becomes 1 and one of
// -1 becomes 0.
TEST_F(SceneRenderingScriptTest, NumbersAreStoredAsTheyComeAndTheColourEffectsClamped)
{
    const std::vector<SettingStep> aSteps = {
        {"fog density", scene_setFogDensity, {0.3f}, scene_getFogDensity, 1, "0.3"},
        {"fog density, negative", scene_setFogDensity, {-2}, scene_getFogDensity, 1, "-2"},
        {"distance fog start", scene_setDistanceFogStart, {12}, scene_getDistanceFogStart, 1, "12"},
        {"height fog level", scene_setHeightFogLevel, {-3}, scene_getHeightFogLevel, 1, "-3"},
        {"height fog factor", scene_setHeightFogDensityFactor, {0.7f}, scene_getHeightFogDensityFactor, 1, "0.7"},
        {"levels: master first, red 3 to 2, master 3 to 1", scene_setColorLevels, {3, 0.5f, -1, 3},
         scene_getColorLevels, 4, "2 0.5 0 1"},
        {"saturation 0..1", scene_setColorSaturation, {2, 0.25f, -1, 0.5f}, scene_getColorSaturation, 4,
         "1 0.25 0 0.5"},
        {"monochrome 0..1", scene_setMonochromeFilter, {0.2f, 0.4f, 0.6f, 9}, scene_getMonochromeFilter, 4,
         "0.2 0.4 0.6 1"},
        {"contrast -5 to -1", scene_setColorContrast, {-5}, scene_getColorContrast, 1, "-1"},
        {"contrast 150 to 100", scene_setColorContrast, {150}, scene_getColorContrast, 1, "100"},
        {"bloom 4 to 3", scene_setBloomIntensity, {4}, scene_getBloomIntensity, 1, "3"},
        {"bloom threshold 0..1", scene_setBloomThreshold, {-1}, scene_getBloomThreshold, 1, "0"},
        {"bloom colouring 0..1", scene_setBloomColoring, {0.6f}, scene_getBloomColoring, 1, "0.6"},
        {"bloom motion blur 0..1", scene_setBloomMotionBlurFactor, {5}, scene_getBloomMotionBlurFactor, 1, "1"},
        {"per-pixel lighting", scene_setPerPixelLightingMinScreenSize, {0.07f}, scene_getPerPixelLightingMinScreenSize,
         1, "0.07"},
        {"normal mapping", scene_setNormalMappingMinScreenSize, {-0.5f}, scene_getNormalMappingMinScreenSize, 1,
         "-0.5"},
        {"normal mapping fade", scene_setNormalMappingFadeScreenSize, {3}, scene_getNormalMappingFadeScreenSize, 1,
         "3"},
        {"specular", scene_setSpecularLightingMinScreenSize, {0.01f}, scene_getSpecularLightingMinScreenSize, 1,
         "0.01"},
        {"specular fade", scene_setSpecularLightingFadeScreenSize, {0.02f}, scene_getSpecularLightingFadeScreenSize, 1,
         "0.02"},
        {"shadows fade", scene_setDynamicShadowsFadeDistance, {40}, scene_getDynamicShadowsFadeDistance, 1, "40"},
        {"shadows -10, unclamped", scene_setDynamicShadowsMaxDistance, {-10}, scene_getDynamicShadowsMaxDistance, 1,
         "-10"},
        {"occluded size", scene_setPotentiallyOccludedObjectMaxSize, {12345}, scene_getPotentiallyOccludedObjectMaxSize,
         1, "12345"},
    };
    Run([&] { RunSteps(SceneHandle(pScene), aSteps); });
    // Two of the inputs were 3 and came back as 2 and 1. The getter's four numbers do not say
    // which is red and which is master, so the scene is asked for each by itself.
    EXPECT_EQ(2.0f, pScene->GetLevelsRed());
    EXPECT_EQ(1.0f, pScene->GetLevelsMaster());
    // Read from the scene as well, so that a clamp in the setter could not be hidden by the
    // getter.
    EXPECT_EQ(-10.0f, pScene->GetDynamicShadowsMaxDistance());
}

class SceneTexturesScriptTest : public SceneRenderingScriptTest
{
protected:
    // The resource table's room for the names is made before the count.
    void WarmUp() override
    {
        ResourceFactory& oFactory = *Kernel::GetInstance()->GetResourceFactory();
        std::vector<Resource*> a;
        // All eight are kept until the loop ends, so they exist together, one more than the seven
        // textures the test creates.
        for (int i = 0; i < 8; i++)
            a.push_back(oFactory.CreatePersistantResource(Resource::kTypeTexture, String(("Warm" + std::to_string(i)).c_str())));
        for (Resource* p : a)
            if (p) p->Release();
    }
};

TEST_F(SceneTexturesScriptTest, TexturesFoundByNameAMissingBackgroundKeepsTheOldAndAMissingFaceClears)
{
    // The test keeps the reference each creation gives it until the last loop, where a count of 1
    // shows that the scene holds none.
    ResourceFactory& oFactory = *Kernel::GetInstance()->GetResourceFactory();
    std::vector<GFXTexture*> aTextures;
    // The background comes first, so the texture for script face i is at index i + 1 in the checks
    // below.
    for (const char* p : {"Back", "Face0", "Face1", "Face2", "Face3", "Face4", "Face5"})
    {
        aTextures.push_back(static_cast<GFXTexture*>(oFactory.CreatePersistantResource(Resource::kTypeTexture, String(p))));
        ASSERT_NE(nullptr, aTextures.back());
    }
    Run([&] {
        const ScriptValue s = SceneHandle(pScene);
        Call0(scene_setBackgroundTexture, {s, ScriptText("Back")});
        EXPECT_EQ(aTextures[0], pScene->GetBackgroundTexture());
        for (const char* p : {"Missing", "../Back", "/Back"})
        {
            Call0(scene_setBackgroundTexture, {s, ScriptText(p)});
            EXPECT_EQ(aTextures[0], pScene->GetBackgroundTexture()) << p;
        }
        Call0(scene_setBackgroundTextureUVOffset, {s, ScriptNumber(0.25f), ScriptNumber(-1)});
        Call0(scene_setBackgroundTextureUVScale, {s, ScriptNumber(2), ScriptNumber(3)});
        // Modes are cut to whole numbers and keep their low 8 bits: 257 is stored as 1 and 2.9 as
        // 2.
        Call0(scene_setBackgroundTextureAddressingMode, {s, ScriptNumber(257), ScriptNumber(2.9f)});
        // A negative number becomes 0 and does not wrap to 252, as the low 8 bits of -4 would.
        Call0(scene_setBackgroundTextureFilteringMode, {s, ScriptNumber(-4)});

        // Script faces 0 to 5 are -Z, +X, +Z, -X, +Y, -Y.
        const SceneRenderSettings::SkyBoxFace aFaces[] = {
            SceneRenderSettings::kSkyBoxNegativeZ, SceneRenderSettings::kSkyBoxPositiveX,
            SceneRenderSettings::kSkyBoxPositiveZ, SceneRenderSettings::kSkyBoxNegativeX,
            SceneRenderSettings::kSkyBoxPositiveY, SceneRenderSettings::kSkyBoxNegativeY};
        const char* aNames[] = {"Face0", "Face1", "Face2", "Face3", "Face4", "Face5"};
        for (int i = 0; i < 6; i++)
        {
            Call0(scene_setSkyBoxFaceMap, {s, ScriptNumber((float)i), ScriptText(aNames[i])});
            EXPECT_EQ(aTextures[(size_t)i + 1], pScene->GetSkyBoxTexture(aFaces[i])) << i;
        }
        Call0(scene_setSkyBoxFaceMap, {s, ScriptNumber(6), ScriptText("")});
        // 262 is 256 + 6, so its low 8 bits give face 6, which is past the last one. The name is a
        // real texture's, so a number clamped to 5 or wrapped round to another face would show up
        // as Face0 in the wrong place.
        Call0(scene_setSkyBoxFaceMap, {s, ScriptNumber(262), ScriptText("Face0")});
        for (int i = 0; i < 6; i++) EXPECT_EQ(aTextures[(size_t)i + 1], pScene->GetSkyBoxTexture(aFaces[i])) << "face 6";
        Call0(scene_setSkyBoxFaceMap, {s, ScriptNumber(0), ScriptText("")});
        Call0(scene_setSkyBoxFaceMap, {s, ScriptNumber(1), ScriptText("Missing")});
        // Face2 exists and is on this face already, yet the name with a path in front does not
        // find it, and the face is cleared. A background name that finds nothing leaves the old
        // texture in place instead.
        Call0(scene_setSkyBoxFaceMap, {s, ScriptNumber(2), ScriptText("../Face2")});
        EXPECT_EQ(nullptr, pScene->GetSkyBoxTexture(aFaces[0]));
        EXPECT_EQ(nullptr, pScene->GetSkyBoxTexture(aFaces[1]));
        EXPECT_EQ(nullptr, pScene->GetSkyBoxTexture(aFaces[2]));
        // Clearing three faces leaves the others as they were: index 4 is Face3.
        EXPECT_EQ(aTextures[4], pScene->GetSkyBoxTexture(aFaces[3]));
        Call0(scene_setBackgroundTexture, {s, ScriptText("")});
        EXPECT_EQ(nullptr, pScene->GetBackgroundTexture());
    });
    EXPECT_EQ(Vector2(0.25f, -1), pScene->GetBackgroundTextureUVOffset());
    EXPECT_EQ(Vector2(2, 3), pScene->GetBackgroundTextureUVScale());
    EXPECT_EQ(1, pScene->GetBackgroundTextureWrapU());
    EXPECT_EQ(2, pScene->GetBackgroundTextureWrapV());
    EXPECT_EQ(0, pScene->GetBackgroundTextureFilteringMode());
    // Faces 3 to 5 still have their textures. All six are emptied before the counts are read, so
    // that the one reference left can only be the test's own. The index here is the enum's order,
    // not the script's, which makes no difference when every face is cleared.
    for (int i = 0; i < 6; i++) pScene->SetSkyBoxTexture((SceneRenderSettings::SkyBoxFace)i, nullptr);
    for (GFXTexture* p : aTextures)
    {
        EXPECT_EQ(1, p->GetRefCount()) << "no reference left behind";
        p->Release();
    }
}

//------------------------------------------------------------------------------
// Pixels
//------------------------------------------------------------------------------
class SceneRenderingPixelsTest : public QelTest::ShapePassTest
{
protected:
    void SetUp() override
    {
        ShapePassTest::SetUp();
        // A failed assertion in the base SetUp returns only from that function, so this one has to
        // stop by itself before it makes a game.
        if (HasFatalFailure()) return;
        QEL_ALLOC(pGame, true, 0);
        ASSERT_NE(nullptr, pGame);
        pCalls.reset(new QelTest::ScriptCalls(pGame));
    }
    void TearDown() override
    {
        // The script calls were built on the game, so they go before it, and the base's own
        // teardown comes last. GoogleTest runs TearDown even after a failed SetUp, hence the null
        // test on the game.
        pCalls.reset();
        if (pGame) pGame->Release();
        pGame = nullptr;
        ShapePassTest::TearDown();
    }
    // The setter through its slot with the scene and the numbers.
    void Set(uint32 iSlot, std::vector<float> a)
    {
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pCalls->Run([&] {
            std::vector<ScriptValue> aIn{pCalls->HandleTo(AIStack::kHandleScene, pScene)};
            for (float f : a) aIn.push_back(ScriptNumber(f));
            QelTest::SceneScripts::CallSlot(iSlot, aIn, 0);
        });
    }

    // Holds one reference, released in TearDown; null when SetUp stopped early.
    Game* pGame = nullptr;
    std::unique_ptr<QelTest::ScriptCalls> pCalls;
};

TEST_F(SceneRenderingPixelsTest, TheBackgroundColourSetByScriptIsTheFramesClearColour)
{
    // Two different colours in turn, so the second frame cannot pass on what the first one left
    // behind.
    for (const QelTest::RGB& c : {QelTest::RGB{0x20, 0x80, 0xF0}, QelTest::RGB{255, 0, 127}})
    {
        // The setter drops fractions, so a quotient that lands just under its byte would lose a
        // whole step. Adding 0.001 is about a quarter of a byte: 0x80 becomes 128.255 and is
        // stored as 128. For 255 the sum is above 1 and saturates.
        Set(scene_setBackgroundColor, {c[0] / 255.0f + 0.001f, c[1] / 255.0f + 0.001f, c[2] / 255.0f + 0.001f});
        Frame(pScene);
        for (const auto& p : {std::pair<int, int>{0, 0}, {32, 32}, {63, 63}})
            EXPECT_TRUE(QelTest::Near(c, QelTest::ReadRGB(p.first, p.second), 0)) << p.first << ", " << p.second;
    }
}

TEST_F(SceneRenderingPixelsTest, FogSetByScriptDarkensAFarQuadByTheFogFormula)
{
    // Both depths used below, 10 and 30, lie between these two planes.
    Camera(pCamera).fNear = 1.0f;
    Camera(pCamera).fFar = 100.0f;
    pScene->SetFogFlags(0x01);
    GFXMaterial* pMaterial = NewUnlit(0x604020);
    pMaterial->SetUseFog(true);
    Object* pQuad = AddShape(pScene, Vector3(0.0f, 0.0f, -10.0f), NewQuad(4.0f), pMaterial);
    ASSERT_NE(nullptr, pQuad);
    // With no density the fog factor is exp(0) = 1, so this frame gives the quad's own colour, the
    // base for the expected values.
    Set(scene_setFogDensity, {0.0f});
    Frame(pScene);
    const QelTest::RGB aPlain = QelTest::ReadRGB(32, 32);
    // The quad shows, each channel short of white, so that fog can move it.
    for (int c = 0; c < 3; c++) ASSERT_TRUE(aPlain[c] > 20 && aPlain[c] < 235) << aPlain[c];
    ASSERT_NE(aPlain, QelTest::ReadRGB(1, 1)) << "the quad, not the background";
    // Far and farther: exp(-density x depth) of the quad, the rest fog.
    for (float fDepth : {10.0f, 30.0f})
    {
        SCOPED_TRACE(fDepth);
        pQuad->GetTransform().SetTranslation(Vector3(0, 0, -fDepth), Transform::kSpaceGlobal);
        pQuad->Update(true);
        Set(scene_setFogColor, {0.1f, 0.2f, 0.3f});
        Set(scene_setFogDensity, {0.04f});
        Frame(pScene);
        const float f = std::exp(-0.04f * fDepth);
        // The fog colour 0.1, 0.2, 0.3 as the setter stores it: 25.5, 51 and 76.5 with the
        // fractions dropped.
        const int aFog[3] = {25, 51, 76};
        QelTest::RGB aExpected;
        // The factor is about 0.670 at depth 10 and 0.301 at depth 30. A plain channel of 96 with
        // fog 25 would give 64.4 + 8.2, so 73, and then 28.9 + 17.5, so 46. The comparison allows
        // 2 either way.
        for (int c = 0; c < 3; c++) aExpected[c] = (int)std::lround(aPlain[c] * f + aFog[c] * (1.0f - f));
        EXPECT_TRUE(QelTest::Near(aExpected, QelTest::ReadRGB(32, 32), 2));
    }
}

} // namespace
