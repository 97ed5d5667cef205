// Materials: defaults, setters, the map slot discipline, modifiers,
// comparison and the reference search.
#include "GFXMaterialTestSupport.h"

#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace QelTest;
using Torvane::EngineCore::Array;
using Torvane::EngineCore::MOVMovie;

namespace
{

// Checks materials from three sides: the two flag words, the getters, and the reference counts of
// the sources a material holds. Materials come from New() with one reference, except in the
// reference search, which writes a material body into the test's tree and loads it through the
// factory so that its sources are looked up by name. A source made by a test starts with the
// test's own reference, so a higher count means that a slot is holding it. Steps within a test
// build on each other: each expected flag word or count depends on what the earlier calls left
// behind.
class MaterialTest : public MaterialKernelTest
{
protected:
    static GFXMaterial* New()
    {
        // The caller owns the one reference and must release it. The check is an EXPECT because
        // the ASSERT macros of googletest return without a value and cannot be used in a function
        // that returns one.
        GFXMaterial* p = nullptr;
        EXPECT_TRUE(GFXMaterial::Create(&p));
        return p;
    }
};

TEST_F(MaterialTest, Defaults)
{
    GFXMaterial* p = New();
    // Bit 5 is the one SetUseDepthWrite(false) clears in the next test, so a new material writes
    // depth.
    EXPECT_EQ(p->GetMaterialFlags(), 0x20u);
    EXPECT_EQ(p->GetMaterialFlags2(), 0x1u);
    EXPECT_EQ(p->GetTextureAddressingMode(), 0);
    EXPECT_EQ(p->GetTextureFilteringMode(), 1);
    EXPECT_EQ(p->GetTextureEffectType(), 1);
    EXPECT_EQ(p->iRenderPriority, 127);
    EXPECT_EQ(p->iShininess, 128);
    EXPECT_EQ(p->iOpacity, 255);
    // Colours are words with red in the top byte and alpha in the lowest: 0x3F3F3FFF is 63, 63, 63
    // with alpha 255.
    EXPECT_EQ(p->cAmbient.iRGBA, 0x3F3F3FFFu);
    EXPECT_EQ(p->cDiffuse.iRGBA, 0x7F7F7FFFu);
    EXPECT_EQ(p->cEmissive.iRGBA, 0x000000FFu);
    EXPECT_EQ(p->cFresnel.iRGBA, 0u);
    for (uint8 i = 0; i < 5; i++) EXPECT_EQ(p->GetTextureEffectParameter(i), 1.0f);
    EXPECT_TRUE(p->HasFlags(Resource::kFlagCanBeSaved));
    EXPECT_FALSE(p->HasEffectMap0Texture());
    p->Release();
}

TEST_F(MaterialTest, FlagAndValueSetters)
{
    GFXMaterial* p = New();
    // The inverse form implies the plain one: switching it on sets bits 30 and 31 together, and
    // switching it off takes back bit 31 alone. Switching off the plain form clears both, so bit
    // 31 does not stay set without bit 30.
    p->SetUseFresnelInvOpacity(true);
    EXPECT_EQ(p->GetMaterialFlags() & 0xC0000000u, 0xC0000000u);
    p->SetUseFresnelInvOpacity(false);
    EXPECT_EQ(p->GetMaterialFlags() & 0xC0000000u, 0x40000000u);
    p->SetUseFresnelInvOpacity(true);
    p->SetUseFresnelOpacity(false);
    EXPECT_EQ(p->GetMaterialFlags() & 0xC0000000u, 0u);

    p->SetEffectMap0AlphaMode(GFXMaterial::kTextureAlphaModeIgnore);
    EXPECT_EQ(p->GetMaterialFlags() & 0x30000000u, 0x30000000u);
    // Ignore filled both bits of the mode field, so the setter has to clear the old mode before it
    // writes the new one; merely or-ing the bits would still read back as ignore.
    p->SetEffectMap0AlphaMode(GFXMaterial::kTextureAlphaModeTest);
    EXPECT_EQ(p->GetEffectMap0AlphaMode(), GFXMaterial::kTextureAlphaModeTest);
    p->SetPreLightingType(GFXMaterial::kPreLightingTypeLightMap);
    EXPECT_TRUE(p->GetMaterialFlags() & 0x10000u);
    p->SetPreLightingType(GFXMaterial::kPreLightingTypeVertex);
    EXPECT_FALSE(p->GetMaterialFlags() & 0x10000u);
    // Flags2 starts as 0x1. Dropping the shell bit and adding the vertex alpha bit must leave
    // exactly 0x20.
    p->SetUseZShellForTransparency(false);
    p->SetUseVertexAlphaOpacity(true);
    EXPECT_EQ(p->GetMaterialFlags2(), 0x20u);
    p->SetDoubleSided(true);
    p->SetUseDepthWrite(false);
    EXPECT_EQ(p->GetMaterialFlags() & 0xA0u, 0x80u);
    // None of the setters used so far marks the material as modified.
    EXPECT_FALSE(p->HasBeenModified());

    struct
    {
        float f;
        int iExpected;
    } const aOpacities[] = {{0.5f, 127}, {1.0f, 255}, {7.0f, 255}, {-1.0f, 0}, {0.0f, 0}};
    // The opacity is clamped to 0..1 and then scaled to a byte by cutting, not rounding: 0.5 gives
    // 127.5 and is stored as 127, while 7 becomes 255 and -1 becomes 0.
    for (const auto& o : aOpacities)
    {
        p->SetOpacity(o.f);
        EXPECT_EQ(p->iOpacity, o.iExpected) << o.f;
    }

    // A script's index past the five parameters changes nothing.
    GFXMaterial* q = New();
    p->SetTextureEffectParameter(4, 0.25f);
    q->SetTextureEffectParameter(4, 0.25f);
    for (uint8 i : {5, 6, 255}) p->SetTextureEffectParameter(i, 9.0f);
    EXPECT_EQ(p->GetTextureEffectParameter(4), 0.25f);
    p->Release();
    q->Release();
}

TEST_F(MaterialTest, CompareAndModifiers)
{
    GFXMaterial* a = New();
    GFXMaterial* b = New();
    EXPECT_TRUE(a->Compare(b));
    EXPECT_FALSE(a->Compare(nullptr));
    // The nearest float is one step above 1, about 1.00000012. Comparing parameters therefore has
    // to allow a small tolerance, which 1.001 in the next step exceeds.
    a->SetTextureEffectParameter(2, 1.0000001f);
    EXPECT_TRUE(a->Compare(b));
    a->SetTextureEffectParameter(2, 1.001f);
    EXPECT_FALSE(a->Compare(b));
    a->SetTextureEffectParameter(2, 1.0f);
    // Plain fields take part in the comparison too; the value is put back so that the modifier
    // checks below start from two equal materials.
    b->iSurfaceID = 3;
    EXPECT_FALSE(a->Compare(b));
    b->iSurfaceID = 0;

    ASSERT_TRUE(a->CreateEffectMap0Modifier());
    ASSERT_TRUE(b->CreateEffectMap0Modifier());
    // Modifiers compare as pointers.
    EXPECT_FALSE(a->Compare(b));
    // A new modifier is neutral, with scales of 1 and offsets of 0, and bit 8 tells that slot 0
    // has one. Slot 1 uses bit 9.
    GFXMaterial::TextureMappingModifier* m = a->GetEffectMap0Modifier();
    EXPECT_EQ(a->GetMaterialFlags() & 0x100u, 0x100u);
    EXPECT_EQ(m->iMappingKind, 0);
    EXPECT_EQ(m->oScaleU.fBase, 1.0f);
    EXPECT_EQ(m->oScaleV.fBase, 1.0f);
    EXPECT_EQ(m->oOffsetU.fBase, 0.0f);
    EXPECT_EQ(m->oFifth.fBase, 0.0f);
    // Creating again keeps the record.
    m->iMappingKind = 4;
    EXPECT_TRUE(a->CreateEffectMap0Modifier());
    EXPECT_EQ(a->GetEffectMap0Modifier()->iMappingKind, 4);
    // Destroying the modifier must clear the pointer as well as the bit, or the comparison below
    // would still find a difference.
    a->DestroyEffectMap0Modifier();
    b->DestroyEffectMap0Modifier();
    EXPECT_EQ(a->GetMaterialFlags() & 0x100u, 0u);
    EXPECT_TRUE(a->Compare(b));
    ASSERT_TRUE(a->CreateEffectMap1Modifier());
    EXPECT_EQ(a->GetMaterialFlags() & 0x200u, 0x200u);
    a->Release();
    b->Release();
}

// Each step sets one slot; afterwards the slot holds one kind, shown by one
// flag bit, and every source holds exactly the references its slots take.
TEST_F(MaterialTest, SlotDiscipline)
{
    GFXPixelMap* pPixelMap = nullptr;
    GFXPixelMap* pOtherPixelMap = nullptr;
    MOVMovie* pMovie = nullptr;
    ASSERT_TRUE(GFXPixelMap::Create(&pPixelMap));
    ASSERT_TRUE(GFXPixelMap::Create(&pOtherPixelMap));
    ASSERT_TRUE(MOVMovie::Create(&pMovie));
    GFXMaterial* p = New();

    // One row of the walk: the call to make, then the full state expected after it. The reference
    // counts include the test's own, so 1 means that no slot holds the source. The rows run in
    // order on one material and cannot be reordered: "movie 0 over it" brings the pixel map from 2
    // back to 1 and the movie from 1 to 2.
    struct Step
    {
        const char* pWhat;
        std::function<void()> fDo;
        uint8 iType0, iType1;
        bool bFramebuffer;
        int iPixelMapRefs, iOtherPixelMapRefs, iMovieRefs;
    };
    const Step aSteps[] = {
        {"pixel map 0", [&] { p->SetEffectMap0PixelMap(pPixelMap); }, 5, 0, false, 2, 1, 1},
        {"same again", [&] { p->SetEffectMap0PixelMap(pPixelMap); }, 5, 0, false, 2, 1, 1},
        {"movie 0 over it", [&] { p->SetEffectMap0Movie(pMovie); }, 4, 0, false, 1, 1, 2},
        {"pixel map 0 over the movie", [&] { p->SetEffectMap0PixelMap(pOtherPixelMap); }, 5, 0, false, 1, 2, 1},
        {"frame buffer", [&] { p->SetEffectMap0UseFramebuffer(true); }, 0, 0, true, 1, 1, 1},
        {"movie 0 clears the frame buffer", [&] { p->SetEffectMap0Movie(pMovie); }, 4, 0, false, 1, 1, 2},
        {"same map in slot 1", [&] { p->SetEffectMap1PixelMap(pPixelMap); }, 4, 5, false, 2, 1, 2},
        {"movie 1 over it", [&] { p->SetEffectMap1Movie(pMovie); }, 4, 4, false, 1, 1, 3},
        {"null of another kind clears the slot", [&] { p->SetEffectMap1PixelMap(nullptr); }, 4, 0, false, 1, 1, 2},
        {"frame buffer off only clears its bit", [&] { p->SetEffectMap0UseFramebuffer(false); }, 4, 0, false, 1, 1, 2},
        {"movie 0 null", [&] { p->SetEffectMap0Movie(nullptr); }, 0, 0, false, 1, 1, 1},
    };
    // The bits of slot 0 are spread over both flag words, so they are counted together. Bit 4 of
    // the second word is the frame buffer, which counts as a kind here although its map type reads
    // 0.
    const uint32 iKindBits0 = 0x1 | 0x20000 | 0x2000000 | 0x8000000, iKindBits2_0 = 0x2 | 0x10;
    for (const Step& o : aSteps)
    {
        o.fDo();
        EXPECT_EQ(p->GetEffectMap0Type(), o.iType0) << o.pWhat;
        EXPECT_EQ(p->GetEffectMap1Type(), o.iType1) << o.pWhat;
        EXPECT_EQ((p->GetMaterialFlags2() & 0x10u) != 0, o.bFramebuffer) << o.pWhat;
        // The frame buffer has no source object, yet the slot must report that it has a texture.
        EXPECT_EQ(p->HasEffectMap0Texture(), o.iType0 != 0 || o.bFramebuffer) << o.pWhat;
        // At most one kind bit per slot.
        const int iBits0 = __builtin_popcount(p->GetMaterialFlags() & iKindBits0) +
                           __builtin_popcount(p->GetMaterialFlags2() & iKindBits2_0);
        EXPECT_EQ(iBits0, o.iType0 != 0 || o.bFramebuffer ? 1 : 0) << o.pWhat;
        const int iBits1 = __builtin_popcount(p->GetMaterialFlags() & (0x2 | 0x40000 | 0x4000000)) +
                           __builtin_popcount(p->GetMaterialFlags2() & (0x4 | 0x8));
        EXPECT_EQ(iBits1, o.iType1 != 0 ? 1 : 0) << o.pWhat;
        EXPECT_EQ(pPixelMap->GetRefCount(), o.iPixelMapRefs) << o.pWhat;
        EXPECT_EQ(pOtherPixelMap->GetRefCount(), o.iOtherPixelMapRefs) << o.pWhat;
        EXPECT_EQ(pMovie->GetRefCount(), o.iMovieRefs) << o.pWhat;
    }
    EXPECT_EQ(p->GetEffectMap0(), nullptr);

    // Destruction gives every reference back.
    p->SetEffectMap0PixelMap(pPixelMap);
    p->SetEffectMap1Movie(pMovie);
    // This drops the last reference to the material while both slots are filled, so its
    // destruction alone has to bring the counts back to 1.
    p->Release();
    EXPECT_EQ(pPixelMap->GetRefCount(), 1);
    EXPECT_EQ(pMovie->GetRefCount(), 1);
    pPixelMap->Release();
    pOtherPixelMap->Release();
    pMovie->Release();
}

// The kinds of the texture resources, and the texture each slot shows.
TEST_F(MaterialTest, TextureSlotsAndLookups)
{
    GFXTexture* pTexture = Make<GFXTexture>(Resource::kTypeTexture, "Rock");
    GFXTexture* aFrames[2] = {Make<GFXTexture>(Resource::kTypeTexture, "F0"),
                              Make<GFXTexture>(Resource::kTypeTexture, "F1")};
    GFXTextureClip* pClip = Make<GFXTextureClip>(Resource::kTypeTextureClip, "Flow");
    GFXRenderMap* pRenderMap = Make<GFXRenderMap>(Resource::kTypeRenderMap, "Mirror");
    GFXPixelMap* pPixelMap = Make<GFXPixelMap>(Resource::kTypePixelMap, "Canvas");
    MOVMovie* pMovie = nullptr;
    ASSERT_TRUE(MOVMovie::Create(&pMovie));
    ASSERT_TRUE(pClip && pRenderMap && pPixelMap && pTexture);
    ASSERT_TRUE(pClip->AddTexture(aFrames[0]));
    ASSERT_TRUE(pClip->AddTexture(aFrames[1]));
    // Two frames share one second, so each is shown for half of it: 0.2 falls in the first frame
    // and 0.6 in the second.
    pClip->SetDuration(1.0f);
    GFXMaterial* p = New();

    // A texture over a movie releases the movie, clears bit 27, sets bit 0.
    p->SetEffectMap0Movie(pMovie);
    EXPECT_EQ(p->GetMaterialFlags() & 0x8000001u, 0x8000000u);
    // The movie has no clip opened, so it has no frame to show although the slot is filled.
    EXPECT_EQ(p->GetEffectMap0Texture(0.0f), nullptr);
    p->SetEffectMap0Texture(pTexture);
    p->SetEffectMap0Texture(pTexture);
    EXPECT_EQ(p->GetMaterialFlags() & 0x8000001u, 0x1u);
    EXPECT_EQ(pMovie->GetRefCount(), 1);
    // Two references, the test's and the slot's: setting the same texture a second time must not
    // add another.
    EXPECT_EQ(pTexture->GetRefCount(), 2);
    EXPECT_EQ(p->GetEffectMap0Texture(5.0f), pTexture);

    p->SetEffectMap0TextureClip(pClip);
    EXPECT_EQ(pTexture->GetRefCount(), 1);
    EXPECT_EQ(p->GetMaterialFlags() & 0x20001u, 0x20000u);
    EXPECT_EQ(p->GetEffectMap0Texture(0.2f), aFrames[0]);
    EXPECT_EQ(p->GetEffectMap0Texture(0.6f), aFrames[1]);

    p->SetEffectMap0RenderMap(pRenderMap);
    EXPECT_EQ(p->GetMaterialFlags() & 0x2020000u, 0x2000000u);
    EXPECT_EQ(p->GetEffectMap0Texture(0.0f), pRenderMap->GetColorTexture());
    EXPECT_EQ(pClip->GetRefCount(), 1);

    p->SetEffectMap0PixelMap(pPixelMap);
    EXPECT_EQ(p->GetMaterialFlags() & 0x2000000u, 0u);
    // Checked first, because the comparison after it would also hold if both sides were null.
    EXPECT_NE(pPixelMap->GetTexture(), nullptr);
    EXPECT_EQ(p->GetEffectMap0Texture(0.0f), pPixelMap->GetTexture());

    p->SetEffectMap0UseFramebuffer(true);
    EXPECT_EQ(p->GetEffectMap0(), nullptr);
    EXPECT_TRUE(p->HasEffectMap0Texture());
    // The slot counts as textured, but there is no texture object to return, so a caller cannot
    // take HasEffectMap0Texture as a promise of a non-null result.
    EXPECT_EQ(p->GetEffectMap0Texture(0.0f), nullptr);
    EXPECT_EQ(pPixelMap->GetRefCount(), 1);

    // Effect map 1, normal and specular maps keep their kinds apart too.
    p->SetEffectMap1Texture(pTexture);
    p->SetEffectMap1TextureClip(pClip);
    EXPECT_EQ(p->GetMaterialFlags() & 0x40002u, 0x40000u);
    EXPECT_EQ(p->GetEffectMap1Texture(0.6f), aFrames[1]);
    p->SetNormalMapTexture(pTexture);
    p->SetNormalMapTextureClip(pClip);
    EXPECT_EQ(p->GetMaterialFlags() & 0x100004u, 0x100000u);
    // A clip as normal map shows its first texture whatever the time.
    EXPECT_EQ(p->GetNormalMapTexture(), aFrames[0]);
    // The specular slot is changed from clip to texture, the reverse of the two slots above, so
    // that both directions of the switch are covered.
    p->SetSpecularMapTextureClip(pClip);
    p->SetSpecularMapTexture(pTexture);
    EXPECT_EQ(p->GetMaterialFlags() & 0x200008u, 0x8u);
    EXPECT_EQ(p->GetSpecularMapTexture(), pTexture);
    // The texture is held by the test and the specular slot; the clip by the test, effect map 1
    // and the normal map.
    EXPECT_EQ(pTexture->GetRefCount(), 2);
    EXPECT_EQ(pClip->GetRefCount(), 3);

    // Two materials with the same sources compare equal.
    GFXMaterial* q = New();
    // This material reaches the same sources directly, while the other went through several kinds
    // per slot. Equality shows that the replaced kinds left no trace in the compared state.
    q->SetEffectMap0UseFramebuffer(true);
    q->SetEffectMap1TextureClip(pClip);
    q->SetNormalMapTextureClip(pClip);
    q->SetSpecularMapTexture(pTexture);
    EXPECT_TRUE(p->Compare(q));
    q->SetSpecularMapTexture(aFrames[0]);
    EXPECT_FALSE(p->Compare(q));

    p->Release();
    q->Release();
    EXPECT_EQ(pTexture->GetRefCount(), 1);
    EXPECT_EQ(pClip->GetRefCount(), 1);
    pMovie->Release();
    pPixelMap->Release();
    pRenderMap->Release();
    pClip->Release();
    pTexture->Release();
    aFrames[0]->Release();
    aFrames[1]->Release();
}

TEST_F(MaterialTest, ReferenceSearch)
{
    GFXPixelMap* pPixelMap = Make<GFXPixelMap>(Resource::kTypePixelMap, "Canvas");
    GFXTextureClip* pClip = Make<GFXTextureClip>(Resource::kTypeTextureClip, "Clip");
    GFXTexture* pFrame = Make<GFXTexture>(Resource::kTypeTexture, "Frame");
    ASSERT_NE(pPixelMap, nullptr);
    ASSERT_NE(pClip, nullptr);
    ASSERT_TRUE(pClip->AddTexture(pFrame));
    // Effect map 0 a texture clip, effect map 1 a pixel map.
    MaterialBody oBody;
    // The flag words say which kind of source each name stands for: 0x20000 makes slot 0 a clip,
    // and 0x8 in the second word makes slot 1 a pixel map. The names follow in slot order.
    oBody.iFlags = 0x20 | 0x20000;
    oBody.iFlags2 = 0x1 | 0x8;
    oBody.aNames = {"Clip", "Canvas"};
    WriteMaterial("Mixed", 20, oBody);
    GFXMaterial* p = LoadMaterial("Mixed");
    ASSERT_NE(p, nullptr) << oLog.Problems();
    EXPECT_EQ(p->GetEffectMap0(), pClip);
    EXPECT_EQ(p->GetEffectMap1(), pPixelMap);

    // Only-modified: the pixel map is listed exactly when it reports a change.
    Array<ResourceRef> a;
    EXPECT_TRUE(p->SearchReferencedResources(Resource::kTypePixelMap, a, false, false));
    // Emptied so that the count below shows what the only-modified search adds by itself.
    a.RemoveAll();
    EXPECT_FALSE(p->SearchReferencedResources(Resource::kTypePixelMap, a, true, false));
    EXPECT_EQ(a.GetCount(), 0u);
    pPixelMap->AddFlags(Resource::kFlagModified);
    EXPECT_TRUE(p->SearchReferencedResources(Resource::kTypePixelMap, a, true, false));
    ASSERT_EQ(a.GetCount(), 1u);
    EXPECT_EQ(a[0].eType, Resource::kTypePixelMap);
    EXPECT_EQ(std::string(a[0].sName.GetBuffer()), "Canvas");

    // A texture filter still runs the clip's own search.
    Array<ResourceRef> b;
    EXPECT_TRUE(p->SearchReferencedResources(Resource::kTypeTexture, b, false, false));
    ASSERT_EQ(b.GetCount(), 1u);
    EXPECT_EQ(std::string(b[0].sName.GetBuffer()), "Frame");
    Array<ResourceRef> c;
    EXPECT_TRUE(p->SearchReferencedResources(Resource::kTypeAll, c, false, false));
    // The three are the clip, the frame inside it and the pixel map.
    EXPECT_EQ(c.GetCount(), 3u);

    p->Release();
    pPixelMap->Release();
    pClip->Release();
    pFrame->Release();
}

} // namespace
