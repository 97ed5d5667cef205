// Scene copies (identifiers, hierarchies, tags, the active camera, lightmaps
// with their own coordinate buffers, the terrain, every setting and the
// ocean) and the object models made of a scene's saveable objects.
#include "EngineCore/HighLevel/Scene/LightmapTestSupport.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace QelTest;
using namespace QelTest::Lightmaps;

namespace
{

// Checks Scene::Copy and Scene::CreateObjectModel on small scenes filled by hand. The source is
// pScene, which the base fixture provides, and the destination is pCopy, which SetUp makes empty.
// The copy tests fill the source, call Copy, then find matching objects by identifier and compare
// two ways: values must be equal, while pointers to objects, textures, buffers and chunks must
// differ where the copy has to own its own. The two object model tests at the end work on pScene
// alone and read the log for the refusals.
class SceneCopyTest : public EditorLightmapTest
{
protected:
    void SetUp() override
    {
        EditorLightmapTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this test
        // the code would go on to make a scene on a half-built fixture.
        if (HasFatalFailure()) return;
        pCopy = NewScene("Copy");
        ASSERT_NE(nullptr, pCopy);
    }

    // A group taking the free objects (and the references the caller held
    // on them), added to the scene under the identifier with them.
    Object* AddGroup(uint32 iID, const std::vector<Object*>& aChildren)
    {
        Object* pGroup = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeGroup, 0);
        EXPECT_NE(nullptr, pGroup);
        for (Object* p : aChildren)
        {
            EXPECT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(p, true, (uint32)-1));
            // The group must have taken the child before this reference goes, since it may be the
            // last one the caller holds.
            p->Release();
        }
        pGroup->SetID(iID);
        EXPECT_TRUE(pScene->AddObject(pGroup, false));
        // The scene holds the group from here on, so the pointer returned is borrowed: it is good
        // while the group stays in pScene, and the caller must not release it.
        pGroup->Release();
        return pGroup;
    }
    // A free object of the kinds under the identifier; the caller holds the
    // factory's reference.
    static Object* NewChild(uint32 iType, uint32 iID)
    {
        Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(iType, 0);
        p->SetID(iID);
        return p;
    }

    // The contents of a vertex buffer as a string, so that two buffers compare with one EXPECT_EQ.
    // The length, vertex count times stride, is passed explicitly because vertex data may hold
    // zero bytes. The bytes are copied before Unlock, after which the locked pointer must not be
    // used.
    static std::string BufferBytes(GFXVertexBuffer* p)
    {
        EXPECT_TRUE(p->Lock(GFXVertexBuffer::kLockModeRead));
        const std::string s(reinterpret_cast<const char*>(p->GetLockedData()),
                            (size_t)p->GetVertexCount() * p->GetStride());
        p->Unlock();
        return s;
    }

    Scene* pCopy = nullptr;
};

TEST_F(SceneCopyTest, HierarchiesKeepTheirIdentifiersTagsAndTheActiveCamera)
{
    // A group of a shape, a light and a camera, and a camera of its own.
    AddGroup(12, {NewShape(30), NewChild(Object::kTypeLight, 41), NewChild(Object::kTypeCamera, 57)});
    // This camera stands outside the group while camera 57 is inside it, so the copy has two
    // cameras to choose from and must pick the right one as active.
    Object* pCamera = AddObject(Object::kTypeCamera, 5);
    pScene->SetActiveCamera(pCamera);
    ASSERT_TRUE(pScene->AddObjectTag(String("crowd"), 12));
    // One tag names the group and the other an object inside it, so tags are checked at both
    // levels of the hierarchy.
    ASSERT_TRUE(pScene->AddObjectTag(String("lamp"), 41));

    ASSERT_TRUE(pCopy->Copy(*pScene));
    for (uint32 iID : {5u, 12u, 30u, 41u, 57u})
    {
        const Object* a = pScene->GetObjectWithID(iID);
        const Object* b = pCopy->GetObjectWithID(iID);
        ASSERT_NE(nullptr, b) << iID;
        // The same identifier must lead to a different object, otherwise both scenes would share
        // it.
        EXPECT_NE(a, b) << iID;
        EXPECT_EQ(a->GetType(), b->GetType()) << iID;
    }
    // The group, its three children and the lone camera: objects inside a group count as objects
    // of the scene too.
    EXPECT_EQ(5u, pCopy->GetObjectCount());
    const Object* pGroup = pCopy->GetObjectWithID(12);
    ASSERT_EQ(3u, pGroup->GetGroupAttributes()->GetSubObjectCount());
    // The light was second in the list given to AddGroup, so it is expected at index 1. Comparing
    // with the lookup by identifier shows that the copied group holds the very object the copied
    // scene knows, not a second duplicate.
    EXPECT_EQ(pCopy->GetObjectWithID(41), pGroup->GetGroupAttributes()->GetSubObjectAt(1));
    EXPECT_EQ(pGroup, pCopy->GetTaggedObject(String("crowd")));
    EXPECT_EQ(pCopy->GetObjectWithID(41), pCopy->GetTaggedObject(String("lamp")));
    EXPECT_EQ(pCopy->GetObjectWithID(5), pCopy->GetActiveCamera());
    // The highest identifier in use is 57, on the camera inside the group, so the next free one is
    // 58. Children have to be counted here, or a new object could be given an identifier already
    // taken.
    EXPECT_EQ(58u, pCopy->GetNextObjectID());
    // The source is untouched.
    EXPECT_EQ(5u, pScene->GetObjectCount());
    EXPECT_EQ(pCamera, pScene->GetActiveCamera());
}

TEST_F(SceneCopyTest, CopyReplacesWhatTheSceneHeld)
{
    // The destination starts with a tagged shape that the source lacks, so anything left of it
    // after Copy would show.
    AddShapeTo(pCopy, 3);
    ASSERT_TRUE(pCopy->AddObjectTag(String("old"), 3));
    AddObject(Object::kTypeLight, 8);
    ASSERT_TRUE(pCopy->Copy(*pScene));
    EXPECT_EQ(nullptr, pCopy->GetObjectWithID(3));
    EXPECT_EQ(nullptr, pCopy->GetTaggedObject(String("old")));
    EXPECT_NE(nullptr, pCopy->GetObjectWithID(8));
    // The copied light has identifier 8, so the next one is 9.
    EXPECT_EQ(9u, pCopy->GetNextObjectID());
    // A copy of itself changes nothing.
    EXPECT_TRUE(pScene->Copy(*pScene));
    EXPECT_NE(nullptr, pScene->GetObjectWithID(8));
}

TEST_F(SceneCopyTest, LightmapsComeWithTheirOwnCoordinateBuffers)
{
    Object* pLit = AddShape(4);
    GiveLightMapVB(pLit, 0, 6, 40);
    AddShape(6); // coordinates, no lightmap
    // 8 x 4 pixels of two bytes, as R5G6B5 packs a pixel into 16 bits: 64 bytes.
    const std::string sPixels = RandomPixels(8 * 4 * 2, 12);
    ASSERT_TRUE(pLightmaps->AddLightmap(4, SceneLightmapManager::kFormatR5G6B5, 8, 4, sPixels.data()));

    ASSERT_TRUE(pCopy->Copy(*pScene));
    const SceneLightmapManager* pCopied = pCopy->GetLightmapManager();
    EXPECT_EQ(1u, pCopied->GetLightmapCount());
    EXPECT_EQ(nullptr, pCopied->GetLightmap(6));
    const SceneLightmapManager::Lightmap* p = pCopied->GetLightmap(4);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(SceneLightmapManager::kFormatR5G6B5, p->eFormat);
    EXPECT_EQ(8, p->iWidth);
    EXPECT_EQ(4, p->iHeight);
    EXPECT_EQ(sPixels, PixelsOf(*p));
    // Equal pixels in a different texture: the copy's lightmap must not lean on the source's.
    EXPECT_NE(pLightmaps->GetLightmap(4)->pTexture, p->pTexture);

    GFXMeshInstance* pFrom = Instance(pLit);
    GFXMeshInstance* pTo = Instance(pCopy->GetObjectWithID(4));
    ASSERT_NE(nullptr, pTo->GetLightMapVB(0));
    // A different buffer with the same bytes, which the next line compares.
    EXPECT_NE(pFrom->GetLightMapVB(0), pTo->GetLightMapVB(0));
    EXPECT_EQ(BufferBytes(pFrom->GetLightMapVB(0)), BufferBytes(pTo->GetLightMapVB(0)));
    // The copied shape must be drawn with the copy's own lightmap texture. Copying the instance's
    // pointer as it stands would leave it on the source's.
    EXPECT_EQ(p->pTexture, pTo->GetLightMapTexture());
}

TEST_F(SceneCopyTest, EverySettingIsTheSources)
{
    // Index 0 is the colour grading table, 1 the background and 2 to 7 the sky box faces, so there
    // is room for six faces.
    GFXTexture* aTextures[8];
    for (GFXTexture*& t : aTextures) t = NewTexture();
    typedef std::function<void(Scene&, float)> Set;
    typedef std::function<double(const Scene&)> Get;
    // One row for each setting. The getter returns a double because that holds a float, a small
    // integer and a 32-bit colour exactly, so all of them can be compared with plain equality.
    struct Setting
    {
        const char* pName;
        Set fSet;
        Get fGet;
    };
// Builds a row from the setting's name alone: QEL_FLOAT(FogDensity) calls SetFogDensity and
// GetFogDensity, and the name is also the text shown on failure.
#define QEL_FLOAT(Name) {#Name, [](Scene& s, float f) { s.Set##Name(f); }, [](const Scene& s) { return s.Get##Name(); }}
// Turns the float into a colour by taking its thousandths and multiplying so that they spread over
// all four bytes, wrapping at 32 bits. The first row gets 0.31, which gives 310 and the colour
// 0x37373736.
#define QEL_COLOR(Name)                                                                                       \
    {#Name, [](Scene& s, float f) { s.Set##Name(GFXColor((uint32)(f * 1000) * 0x01010101u)); },              \
     [](const Scene& s) { return (double)s.Get##Name().iRGBA; }}
    // A row's position decides its value, 0.31 plus 0.005 for each row before it, so two float
    // settings swapped by Copy would not match. Rows written out by hand need other types or
    // ranges. The vector getters fold both axes into 7x + y: the offset (f, -f) reads as 6f and
    // the scale (f, 2f) as 9f, so losing either axis changes the result.
    const std::vector<Setting> aSettings = {
        QEL_COLOR(FogColor), QEL_FLOAT(FogDensity), QEL_FLOAT(HeightFogLevel), QEL_FLOAT(HeightFogDensityFactor),
        QEL_FLOAT(DistanceFogStart), QEL_FLOAT(BloomExposure), QEL_FLOAT(BloomThreshold),
        {"BloomKernelSize", [](Scene& s, float f) { s.SetBloomKernelSize(1 + f); },
         [](const Scene& s) { return s.GetBloomKernelSize(); }},
        QEL_FLOAT(BloomColoring), QEL_FLOAT(BloomMotionBlur), QEL_FLOAT(LevelsMaster), QEL_FLOAT(LevelsRed),
        QEL_FLOAT(LevelsGreen), QEL_FLOAT(LevelsBlue), QEL_FLOAT(SaturationMaster), QEL_FLOAT(SaturationRed),
        QEL_FLOAT(SaturationGreen), QEL_FLOAT(SaturationBlue), QEL_FLOAT(ColorGradingMaster),
        QEL_FLOAT(ColorGradingLUTCrossfadeTime), QEL_FLOAT(MonochromeMaster), QEL_FLOAT(MonochromeRed),
        QEL_FLOAT(MonochromeGreen), QEL_FLOAT(MonochromeBlue), QEL_FLOAT(ContrastMaster), QEL_FLOAT(SSAOMaster),
        QEL_FLOAT(SSAODistance), QEL_FLOAT(SSAORed), QEL_FLOAT(SSAOGreen), QEL_FLOAT(SSAOBlue),
        QEL_FLOAT(DepthOutlineMaster), QEL_FLOAT(DepthOutlineThreshold), QEL_FLOAT(DepthOutlineThickness),
        QEL_FLOAT(DepthOutlineRed), QEL_FLOAT(DepthOutlineGreen), QEL_FLOAT(DepthOutlineBlue),
        QEL_FLOAT(DepthOutlineFadeDistance), QEL_FLOAT(DepthOutlineClipDistance), QEL_COLOR(AmbientColor),
        QEL_COLOR(ShadowAmbientColor), QEL_FLOAT(DynamicShadowsFadeDistance), QEL_FLOAT(DynamicShadowsMaxDistance),
        {"ShadowNormalAttenuation", [](Scene& s, float) { s.SetShadowNormalAttenuation(1); },
         [](const Scene& s) { return s.GetShadowNormalAttenuation(); }},
        QEL_COLOR(BackgroundColor),
        {"BackgroundTextureUVOffset", [](Scene& s, float f) { s.SetBackgroundTextureUVOffset(Vector2(f, -f)); },
         [](const Scene& s) { return s.GetBackgroundTextureUVOffset().x * 7 + s.GetBackgroundTextureUVOffset().y; }},
        {"BackgroundTextureUVScale", [](Scene& s, float f) { s.SetBackgroundTextureUVScale(Vector2(f, 2 * f)); },
         [](const Scene& s) { return s.GetBackgroundTextureUVScale().x * 7 + s.GetBackgroundTextureUVScale().y; }},
        QEL_COLOR(SkyBoxColor),
        {"BackgroundTextureWrapU", [](Scene& s, float) { s.SetBackgroundTextureWrapU(3); },
         [](const Scene& s) { return s.GetBackgroundTextureWrapU(); }},
        {"BackgroundTextureWrapV", [](Scene& s, float) { s.SetBackgroundTextureWrapV(2); },
         [](const Scene& s) { return s.GetBackgroundTextureWrapV(); }},
        {"BackgroundTextureFilteringMode", [](Scene& s, float) { s.SetBackgroundTextureFilteringMode(0); },
         [](const Scene& s) { return s.GetBackgroundTextureFilteringMode(); }},
        QEL_FLOAT(VisibilityThreshold1), QEL_FLOAT(VisibilityThreshold2), QEL_FLOAT(VisibilityThreshold3),
        QEL_FLOAT(ShadowCasterMinScreenSize), QEL_FLOAT(PerPixelLightingMinScreenSize),
        QEL_FLOAT(SpecularLightingFadeScreenSize), QEL_FLOAT(SpecularLightingMinScreenSize),
        QEL_FLOAT(NormalMappingFadeScreenSize), QEL_FLOAT(NormalMappingMinScreenSize),
    };
#undef QEL_FLOAT
#undef QEL_COLOR
    // Values inside every range and unlike any reset value.
    for (size_t i = 0; i < aSettings.size(); i++) aSettings[i].fSet(*pScene, 0.31f + 0.005f * (float)i);
    pScene->SetColorGradingLUT(aTextures[0]);
    pScene->SetBackgroundTexture(aTextures[1]);
    for (uint32 f = 0; f < SceneRenderSettings::kSkyBoxFaceCount; f++)
        pScene->SetSkyBoxTexture((SceneRenderSettings::SkyBoxFace)f, aTextures[2 + f]);
    // 0x06 lies within the low three bits that the copy takes over, while 0x40 lies outside them
    // and must stay behind.
    pScene->SetFogFlags(0x40 | 0x06);
    pScene->SetPotentiallyOccludedObjectMaxSize(5.0f);
    // An untouched scene supplies the reset values, both to show that the source was really
    // changed and to give the expected result for what Copy leaves alone.
    Scene* pFresh = NewScene("Fresh");

    ASSERT_TRUE(pCopy->Copy(*pScene));
    for (const Setting& o : aSettings)
    {
        // Without this check a setter that had no effect would let the next line pass even if Copy
        // skipped the setting.
        EXPECT_NE(o.fGet(*pFresh), o.fGet(*pScene)) << o.pName << ": the fixture must change it";
        EXPECT_EQ(o.fGet(*pScene), o.fGet(*pCopy)) << o.pName;
    }
    EXPECT_EQ(aTextures[0], pCopy->GetColorGradingLUT());
    EXPECT_EQ(aTextures[1], pCopy->GetBackgroundTexture());
    for (uint32 f = 0; f < SceneRenderSettings::kSkyBoxFaceCount; f++)
        EXPECT_EQ(aTextures[2 + f], pCopy->GetSkyBoxTexture((SceneRenderSettings::SkyBoxFace)f)) << f;
    // The three fog switches only; the potentially-occluded size stays.
    EXPECT_EQ((pFresh->GetFogFlags() & ~0x07) | 0x06, pCopy->GetFogFlags());
    EXPECT_EQ(pFresh->GetPotentiallyOccludedObjectMaxSize(), pCopy->GetPotentiallyOccludedObjectMaxSize());
    // The copy holds its own references.
    EXPECT_EQ(3, aTextures[1]->GetRefCount()) << "the test's, the source's and the copy's";
    // Gives back the test's own references; the scenes keep theirs.
    for (GFXTexture* t : aTextures) t->Release();
}

TEST_F(SceneCopyTest, OceanIsRecreatedWithTheSourcesGrid)
{
    // A reference into the source scene, so fields written through it and values set by the
    // scene's methods land in the same ocean settings.
    SceneOcean& o = pScene->GetOcean();
    o.vWind = Vector2(2.0f, -1.0f);
    o.fWavesFrequency = 0.9f;
    o.fFresnelPower = 3.0f;
    pScene->SetOceanReflectorOffset(0.75f);
    pScene->SetOceanReflectionColor(GFXColor(0x11223344u));
    pScene->SetOceanUnderwaterFogDensity(0.4f);
    pScene->SetOceanWavesAmplitude(1.5f);
    pScene->SetOceanUseFramebufferForRefraction(true);
    o.iFlags |= SceneOcean::kFlagFog;
    // Grid size, cell size and patch length, in the order they are checked below. Each is read
    // back from the copy, so an ocean recreated with other dimensions would fail.
    ASSERT_TRUE(pScene->CreateOcean(16, 0.5f, 8.0f));

    ASSERT_TRUE(pCopy->Copy(*pScene));
    ASSERT_TRUE(pCopy->HasOcean());
    const SceneOcean& c = pCopy->GetOcean();
    EXPECT_NE(o.pMeshInstance, c.pMeshInstance);
    EXPECT_EQ(16, c.iGridSize);
    EXPECT_EQ(0.5f, c.fCellSize);
    EXPECT_EQ(8.0f, c.fPatchLength);
    EXPECT_EQ(o.vWind, c.vWind);
    EXPECT_EQ(0.9f, c.fWavesFrequency);
    EXPECT_EQ(3.0f, c.fFresnelPower);
    EXPECT_EQ(0.75f, c.fReflectorOffset);
    EXPECT_EQ(0x11223344u, c.cReflectionColor.iRGBA);
    EXPECT_EQ(0.4f, c.fUnderwaterFogDensity);
    EXPECT_EQ(1.5f, c.fWavesAmplitude);
    // The whole flag word is compared, so an extra flag fails as well as a missing one. One flag
    // was set directly and the other through the scene's setter.
    EXPECT_EQ(SceneOcean::kFlagFog | SceneOcean::kFlagFramebufferRefraction, c.iFlags);

    // Without an ocean the copy has none, and drops the one it had.
    Scene* pDry = NewScene("Dry");
    // pCopy still has the ocean from the first copy, which makes this the case where Copy has to
    // remove one.
    ASSERT_TRUE(pCopy->Copy(*pDry));
    EXPECT_FALSE(pCopy->HasOcean());
}

TEST_F(SceneCopyTest, TerrainIsTheCopysOwn)
{
    // The source has no terrain yet, so this covers the empty case before the same destination is
    // copied to again.
    ASSERT_TRUE(pCopy->Copy(*pScene));
    EXPECT_EQ(nullptr, pCopy->GetTerrain());
    // A 2 x 2 grid of sloped chunks: the copy answers the same heights from
    // chunks and objects of its own.
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& oSource = *pScene->GetTerrain();
    // The heights form a plane, 0.25x - 0.5z, so the expected height at any point inside the grid
    // follows from the formula even between samples.
    TerrainSupport::BuildGrid(oSource, {2, 2, 16.0f, 9, -16.0f, -16.0f},
                              [](float x, float z) { return 0.25f * x - 0.5f * z; });
    ASSERT_TRUE(pCopy->Copy(*pScene));
    const Terrain* pTerrain = pCopy->GetTerrain();
    ASSERT_NE(nullptr, pTerrain);
    EXPECT_NE(&oSource, pTerrain);
    ASSERT_EQ(4u, pTerrain->GetChunkCount());
    for (uint32 i = 0; i < 4; i++)
    {
        EXPECT_NE(oSource.GetChunkAt(i), pTerrain->GetChunkAt(i));
        // A chunk of its own is not enough: the object it is drawn through must be separate too.
        EXPECT_NE(oSource.GetChunkAt(i)->GetObject(), pTerrain->GetChunkAt(i)->GetObject()) << i;
    }
    // The vectors' y holds the terrain's z. The expected heights are -1.5 for (-12, -3), -2.5 for
    // (5, 7.5) and 0 at the origin.
    for (const Vector2& v : {Vector2(-12, -3), Vector2(5, 7.5f), Vector2(0, 0)})
    {
        float a = 0, b = 0;
        ASSERT_TRUE(oSource.GetHeight(v.x, v.y, a));
        ASSERT_TRUE(pTerrain->GetHeight(v.x, v.y, b));
        EXPECT_FLOAT_EQ(a, b) << v.x << ", " << v.y;
        // Also checks against the formula, because two terrains that were wrong in the same way
        // would still agree with each other.
        EXPECT_NEAR(0.25f * v.x - 0.5f * v.y, b, 1e-4f);
    }
}

//------------------------------------------------------------------------------
// Object models
//------------------------------------------------------------------------------
TEST_F(SceneCopyTest, ObjectModelOfTheSaveableObjects)
{
    // None: only a temporary object.
    Object* pTemporary = AddObject(Object::kTypeLight, 1);
    pTemporary->AddFlags(Object::kFlagTemporary);
    // Emptied first, so that the warning found below must come from this call.
    oLog.Clear();
    EXPECT_EQ(nullptr, pScene->CreateObjectModel());
    EXPECT_TRUE(oLog.Has('W', "Cannot create an empty object model"));

    // Several: a group model holding them, out of the scene.
    AddShape(2);
    AddObject(Object::kTypeCamera, 3);
    ObjectModel* pModel = pScene->CreateObjectModel();
    ASSERT_NE(nullptr, pModel);
    const Object* pDefault = pModel->GetDefaultObject();
    ASSERT_NE(nullptr, pDefault);
    ASSERT_TRUE(pDefault->HasAttributes(Object::kTypeGroup));
    const ObjectGroupAttributes* pGroup = pDefault->GetGroupAttributes();
    ASSERT_EQ(2u, pGroup->GetSubObjectCount());
    // The sub-objects come in the order they were added to the scene and keep their identifiers.
    EXPECT_EQ(2u, pGroup->GetSubObjectAt(0)->GetID());
    EXPECT_EQ(3u, pGroup->GetSubObjectAt(1)->GetID());
    // The objects move into the model's group rather than being duplicated, so the scene loses
    // them. What remains in it is the temporary light.
    EXPECT_EQ(nullptr, pScene->GetObjectWithID(2));
    EXPECT_EQ(1u, pScene->GetObjectCount());
    // The caller owns a reference to the model that CreateObjectModel returns.
    pModel->Release();
}

TEST_F(SceneCopyTest, ObjectModelOfOneObject)
{
    Object* p = AddShape(2);
    ObjectModel* pModel = pScene->CreateObjectModel();
    ASSERT_NE(nullptr, pModel);
    // With a single saveable object no group is made: the model is attached to the object itself,
    // which stays in the scene, unlike the case of several.
    EXPECT_EQ(pModel, p->GetModel());
    EXPECT_NE(nullptr, pScene->GetObjectWithID(2));

    // Once it has one, another is refused.
    oLog.Clear();
    // The object still carries the first model, so the call returns null and logs a warning
    // instead of replacing it.
    EXPECT_EQ(nullptr, pScene->CreateObjectModel());
    EXPECT_TRUE(oLog.Has('W', "Cannot create an object model for an object that already have one"));
    pModel->Release();
}

} // namespace
