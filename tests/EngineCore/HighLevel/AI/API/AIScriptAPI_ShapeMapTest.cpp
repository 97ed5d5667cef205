// The shape package on texture maps, called through the slots: what a
// material's four maps show, overrides by name and kind (the optional kind
// read only at its exact argument count), removal by an empty name, and the
// extra UV offset, scale and rotation of the two effect maps with their
// flags.
#include "EngineCore/HighLevel/AI/API/ShapeBindingTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;
using E = QelTest::Expected;
using MI = GFXMeshInstance;

namespace
{

// Sets up one shape with three subsets that share a material, plus two textures and a texture clip
// that scripts can find by name. The tests change maps through the script slots, then check them
// twice: through the script getters and in the instance's record for the subset, which holds
// sources, kinds, flags and UV values. Overrides live in those records and leave the material as
// it is. Plain getters answer the material's map and the Override getters the record's, so most
// tests need the two to differ.
class ShapeMapBindingTest : public ShapeBindingTest
{
protected:
    void SetUp() override
    {
        // Comes first, as the lines below use what the base fixture provides.
        ShapeBindingTest::SetUp();
        pOwn = Keep(static_cast<GFXTexture*>(NewNamed(Resource::kTypeTexture, "Own")));
        pStripes = Keep(static_cast<GFXTexture*>(NewNamed(Resource::kTypeTexture, "Stripes")));
        pClip = Keep(static_cast<GFXTextureClip*>(NewNamed(Resource::kTypeTextureClip, "Frames")));
        pMaterial = Keep(static_cast<GFXMaterial*>(NewNamed(Resource::kTypeMaterial, "Mapped")));
        o = NewShape(Keep(NewMesh("Three", {3, 3, 3})));
        // One material serves all three subsets, so a change to it shows on each, while an
        // override can differ from subset to subset.
        for (uint32 i = 0; i < 3; i++) Instance(o)->SetMaterial(i, pMaterial);
    }
    // Callers read through the pointer without a null check, so use it after a call that has made
    // the subset's record.
    const MI::OverriddenParams* Record(uint32 i) const { return Instance(o)->GetOverriddenParams(i); }

    GFXTexture* pOwn = nullptr;
    GFXTexture* pStripes = nullptr;
    GFXTextureClip* pClip = nullptr;
    GFXMaterial* pMaterial = nullptr;
    Object* o = nullptr;
};

} // namespace

TEST_F(ShapeMapBindingTest, TheMaterialsMapsAnswerTheirSourceAndKind)
{
    // Effect map 0 and the normal map get textures, effect map 1 a clip, and the specular map is
    // left empty to show the answer for no source.
    pMaterial->SetEffectMap0Texture(pOwn);
    pMaterial->SetEffectMap1TextureClip(pClip);
    pMaterial->SetNormalMapTexture(pStripes);
    Object* pNoMaterial = NewShape(Keep(NewMesh("Bare", {3})));
    Run([&] {
        const ScriptValue h = H(o);
        // The second result is the kind: 1 for a texture, 2 for a clip, 0 for none.
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap0, {h, N(1)}, 2), {E::S("Own"), E::N(1)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap1, {h, N(1)}, 2), {E::S("Frames"), E::N(2)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialNormalMap, {h, N(1)}, 2), {E::S("Stripes"), E::N(1)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialSpecularMap, {h, N(1)}, 2), {E::S(""), E::N(0)});
        // Past the material list, and a subset without material.
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap0, {h, N(3)}, 2), {E::S(""), E::N(0)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap0, {H(pNoMaterial), N(0)}, 2),
                      {E::S(""), E::N(0)});
        // The frame buffer's copy is no source a script can name.
        pMaterial->SetEffectMap0UseFramebuffer(true);
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap0, {h, N(1)}, 2), {E::S(""), E::N(0)});
    });
}

TEST_F(ShapeMapBindingTest, AnOverrideByNameTakesItsKindOnlyAtItsExactArgumentCount)
{
    // The material has a map of its own, so reading "Own" or "Stripes" tells whether a getter
    // looked at the material or at the override.
    pMaterial->SetEffectMap0Texture(pOwn);
    Run([&] {
        const ScriptValue h = H(o);
        // No kind: a texture, on every subset; the material keeps its own.
        Call0(Slot::shape_overrideMeshMaterialEffectMap0, {h, T("Stripes")});
        for (uint32 i = 0; i < 3; i++)
        {
            EXPECT_EQ(pStripes, Record(i)->aSources[MI::kMapBase]) << i;
            EXPECT_TRUE(Record(i)->iFlags & MI::kOverrideBaseMap) << i;
            ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap0Override, {h, N((float)i)}, 2),
                          {E::S("Stripes"), E::N(1)});
        }
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap0, {h, N(0)}, 2), {E::S("Own"), E::N(1)});
        // One reference is the fixture's and three belong to the records. A fifth would mean the
        // lookup by name had kept its own.
        EXPECT_EQ(4, pStripes->GetRefCount()) << "each record holds one, the lookup's given back";

        // Kind 2 names a clip: "Stripes" is none, nothing changes; with one
        // argument more the kind is not read and the texture is taken.
        Call0(Slot::shape_overrideMeshMaterialEffectMap1, {h, T("Stripes"), N(2)});
        EXPECT_EQ(nullptr, Record(0)->aSources[MI::kMapEffect]);
        // The mesh-wide form takes handle, name and kind, so the kind is read at three arguments.
        // Here there are four: the 2 is ignored and "Stripes" is accepted as a texture.
        pCalls->Slot(Slot::shape_overrideMeshMaterialEffectMap1, {h, T("Stripes"), N(2), N(0)}, 0);
        EXPECT_EQ(pStripes, Record(0)->aSources[MI::kMapEffect]);
        // Replaces "Stripes" with the clip on all subsets, which has to give back the three
        // references taken by the call before.
        Call0(Slot::shape_overrideMeshMaterialEffectMap1, {h, T("Frames"), N(2)});
        EXPECT_EQ(pClip, Record(2)->aSources[MI::kMapEffect]);
        // The getter for this map answers the name alone, so the kind is checked in the record.
        EXPECT_EQ(MI::kSourceTextureClip, Record(2)->aSourceKinds[MI::kMapEffect]);
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap1Override, {h, N(2)}, 1), {E::S("Frames")});
        // A kind outside 1 to 5 with a name changes nothing.
        Call0(Slot::shape_overrideMeshMaterialEffectMap1, {h, T("Stripes"), N(6)});
        EXPECT_EQ(pClip, Record(2)->aSources[MI::kMapEffect]);

        // Per subset: the kind is read at four arguments; "" removes.
        Call0(Slot::shape_overrideMeshSubsetMaterialNormalMap, {h, N(1), T("Frames"), N(2)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialNormalMapOverride, {h, N(1)}, 1), {E::S("Frames")});
        // The call named subset 1, so subset 0 has no override.
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialNormalMapOverride, {h, N(0)}, 1), {E::S("")});
        // The kind is still given as 2, but the empty name decides and the override goes.
        Call0(Slot::shape_overrideMeshSubsetMaterialNormalMap, {h, N(1), T(""), N(2)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialNormalMapOverride, {h, N(1)}, 1), {E::S("")});
        // Removal has to clear the flag and the source kind together, not just the name.
        EXPECT_FALSE(Record(1)->iFlags & MI::kOverrideNormalMap);
        EXPECT_EQ(MI::kSourceNone, Record(1)->aSourceKinds[MI::kMapNormal]);
        // Three arguments and no kind, so the name is looked up as a texture.
        Call0(Slot::shape_overrideMeshSubsetMaterialSpecularMap, {h, N(2), T("Own")});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialSpecularMapOverride, {h, N(2)}, 1), {E::S("Own")});

        // The mesh-wide empty name removes EffectMap0 everywhere.
        Call0(Slot::shape_overrideMeshMaterialEffectMap0, {h, T("")});
        for (uint32 i = 0; i < 3; i++)
            ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap0Override, {h, N((float)i)}, 2),
                          {E::S(""), E::N(0)});
    });
    // The count went from 1 to 4 with effect map 0 and to 7 with effect map 1, back to 4 when the
    // clip replaced it, and to 1 with the empty name.
    EXPECT_EQ(1, pStripes->GetRefCount()) << "every override of it was replaced or removed";
}

TEST_F(ShapeMapBindingTest, ANameTakesWhatItNamesNowAfterResourcesGoOrAreRenamed)
{
    ResourceFactory* pFactory = Resource::GetFactory();
    Run([&] {
        const ScriptValue h = H(o);
        // Overrides effect map 0 by name on the whole mesh and returns what subset 0 then holds,
        // or null once the empty name has removed it.
        const auto Overridden = [&](const char* pName) {
            Call0(Slot::shape_overrideMeshMaterialEffectMap0, {h, T(pName)});
            return Record(0)->aSources[MI::kMapBase];
        };
        // A texture that goes, and a new one under its name.
        Resource* pGone = NewNamed(Resource::kTypeTexture, "Again");
        EXPECT_EQ(pGone, Overridden("Again"));
        // The records must drop the texture before the release below; otherwise they would keep it
        // alive under the name.
        EXPECT_EQ(nullptr, Overridden(""));
        pGone->Release();
        // The same name must now lead to the new texture, so a lookup may not hold on to an
        // earlier answer.
        Resource* pAgain = NewNamed(Resource::kTypeTexture, "Again");
        EXPECT_EQ(pAgain, Overridden("Again"));
        EXPECT_EQ(nullptr, Overridden(""));
        pAgain->Release();

        // Unlisted textures answer to the names they are given.
        Resource* pFirst = Keep(pFactory->CreateTemporaryResource(Resource::kTypeTexture));
        // These two are kept by the fixture, so they stay alive through all the renaming.
        Resource* pSecond = Keep(pFactory->CreateTemporaryResource(Resource::kTypeTexture));
        pFirst->SetName("Moving");
        EXPECT_EQ(pFirst, Overridden("Moving"));
        // The first texture gives up the name before the second takes it, so each name belongs to
        // one of the two at every lookup.
        pFirst->SetName("Moved");
        pSecond->SetName("Moving");
        // The name was resolved to the first texture a moment ago and must now give the second.
        EXPECT_EQ(pSecond, Overridden("Moving"));
        EXPECT_EQ(pFirst, Overridden("Moved"));
    });
}

TEST_F(ShapeMapBindingTest, ExtraUVTransformsAreStoredWithTheirFlags)
{
    Run([&] {
        const ScriptValue h = H(o);
        // Without a record the getters answer the neutral transform.
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap0AdditionalUVScale, {h, N(0)}, 2),
                      {E::N(1), E::N(1)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap1AdditionalUVOffset, {h, N(0)}, 2),
                      {E::N(0), E::N(0)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap0AdditionalUVRotation, {h, N(0)}, 3),
                      {E::N(0), E::N(0), E::N(0)});

        // A setter and its getter, the two values to pass, and whether the record's flag should be
        // on afterwards.
        struct Case
        {
            uint32 iSet, iGet;
            float u, v;
            uint16 iFlag;
            bool bOn;
        };
        // Values very close to neutral count as neutral for the flag: an offset of 5e-7 and a
        // scale of 1.0000005 leave it off, yet the getter still answers them. The order matters
        // for the second case, which follows one that turned the same flag on and so shows it
        // being cleared. One differing axis is enough, as with 0 and 3.
        const Case kCases[] = {
            {Slot::shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset,
             Slot::shape_getMeshSubsetMaterialEffectMap0AdditionalUVOffset, 0.25f, -0.5f, MI::kOverrideBaseMapUVOffset,
             true},
            {Slot::shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset,
             Slot::shape_getMeshSubsetMaterialEffectMap0AdditionalUVOffset, 5e-7f, 0.0f, MI::kOverrideBaseMapUVOffset,
             false},
            {Slot::shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset,
             Slot::shape_getMeshSubsetMaterialEffectMap1AdditionalUVOffset, 0.0f, 3.0f, MI::kOverrideEffectMapUVOffset,
             true},
            {Slot::shape_setMeshSubsetMaterialEffectMap0AdditionalUVScale,
             Slot::shape_getMeshSubsetMaterialEffectMap0AdditionalUVScale, 2.0f, 1.0f, MI::kOverrideBaseMapUVScale, true},
            {Slot::shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale,
             Slot::shape_getMeshSubsetMaterialEffectMap1AdditionalUVScale, 1.0f, 1.0000005f,
             MI::kOverrideEffectMapUVScale, false},
            {Slot::shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale,
             Slot::shape_getMeshSubsetMaterialEffectMap1AdditionalUVScale, 1.0f, 2.0f, MI::kOverrideEffectMapUVScale,
             true},
        };
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.iSet);
            SCOPED_TRACE(c.v);
            // All cases write to subset 1, so flags and values carry over from one case to the
            // next.
            Call0(c.iSet, {h, N(1), N(c.u), N(c.v)});
            ExpectResults(Call(c.iGet, {h, N(1)}, 2), {E::N(c.u), E::N(c.v)});
            EXPECT_EQ(c.bOn, (Record(1)->iFlags & c.iFlag) != 0);
        }

        // Degrees in, radians stored, degrees out; EffectMap1's rotation has
        // no flag.
        Call0(Slot::shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation, {h, N(2), N(0.5f), N(0.5f), N(90)});
        // 90 degrees is pi / 2, about 1.5707964. The first two values are not angles and come back
        // as the 0.5 that went in.
        EXPECT_FLOAT_EQ(1.5707964f, Record(2)->oBaseMapUVRotation.z);
        EXPECT_TRUE(Record(2)->iFlags & MI::kOverrideBaseMapUVRotation);
        // The angle has been converted twice, hence the wider tolerance.
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap0AdditionalUVRotation, {h, N(2)}, 3),
                      {E::N(0.5f), E::N(0.5f), E::N(90)}, 1e-4f);
        // The angle alone decides the flag: it goes off at 0 although the other two values are
        // still 0.5.
        Call0(Slot::shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation, {h, N(2), N(0.5f), N(0.5f), N(0)});
        EXPECT_FALSE(Record(2)->iFlags & MI::kOverrideBaseMapUVRotation);
        // Compares the whole flag word, so a change to any flag by the next call is noticed.
        const uint16 iBefore = Record(2)->iFlags;
        Call0(Slot::shape_setMeshSubsetMaterialEffectMap1AdditionalUVRotation, {h, N(2), N(1), N(0), N(-45)});
        EXPECT_EQ(iBefore, Record(2)->iFlags);
        // The rotation is stored and read back even though no flag announces it.
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectMap1AdditionalUVRotation, {h, N(2)}, 3),
                      {E::N(1), E::N(0), E::N(-45)}, 1e-4f);
    });
}

TEST_F(ShapeMapBindingTest, MovieBindingsFindNoMovieBehindAPlainTexture)
{
    // There is a map, so the -1 below comes from its not being a movie and not from an empty
    // source.
    pMaterial->SetEffectMap0Texture(pOwn);
    Run([&] {
        const ScriptValue h = H(o);
        for (uint32 iSlot : {Slot::shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor,
                             Slot::shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress,
                             Slot::shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress})
            ExpectResults(Call(iSlot, {h, N(0)}, 1), {E::N(-1)});
        // Has no result to compare; the call just has to return when there is no movie to play.
        Call0(Slot::shape_playMeshSubsetMaterialEffectMap0Movie, {h, N(0)});
    });
}
