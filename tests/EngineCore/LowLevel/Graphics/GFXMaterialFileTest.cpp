// The material file: bodies of old versions written by the fixture writer,
// the version-20 round trip through the engine's own Save, and the reads
// that damaged or unknown files must not get wrong.
#include "GFXMaterialTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace QelTest;
using Torvane::EngineCore::Wave;

namespace
{

class MaterialFileTest : public MaterialKernelTest
{
protected:
    // Phase and frequency are the same in every wave; type, base and amplitude are what tell the
    // waves apart in the checks.
    static Wave MakeWave(uint8 iType, float fBase, float fAmplitude)
    {
        Wave w;
        w.iType = iType;
        w.fBase = fBase;
        w.fAmplitude = fAmplitude;
        w.fPhase = 0.25f;
        w.fFrequency = 2.0f;
        return w;
    }
};

// Each row changes a default body, writes it in the row's version, loads it and checks the fields.
// A row often sets a value that its version does not carry, so that a default after loading shows
// it was not taken over.
TEST_F(MaterialFileTest, OldVersionsTable)
{
    struct Case
    {
        const char* pWhat;
        uint8 iVersion;
        std::function<void(MaterialBody&)> fBody;
        // An ASSERT in here leaves only this function, so the loop still goes on to release the
        // material.
        std::function<void(GFXMaterial&)> fCheck;
    };
    // The bases all differ, so a wave read into the wrong slot shows. The record's order is offset
    // U, offset V, scale U, scale V, then the fifth. The array stands before the table because two
    // rows capture it by reference.
    const Wave aWaves[5] = {MakeWave(1, 0.5f, 0.1f), MakeWave(2, 0.25f, 0.2f), MakeWave(3, 2.0f, 0.3f),
                            MakeWave(4, 3.0f, 0.4f), MakeWave(5, 7.0f, 0.5f)};
    const Case aCases[] = {
        {"v11 shininess float, depth write forced", 11,
         [](MaterialBody& b) {
             b.iFlags = 0;
             // Old versions store these as floats that load as bytes: 0.5 times 255 is 127.5, cut
             // to 127. The opacity of 2.0 has to be limited first, since 510 cut to a byte would
             // give 254 and not 255.
             b.fShininess = 0.5f;
             b.fOpacity = 2.0f;
             b.iRenderPriority = 9;
         },
         [](GFXMaterial& m) {
             EXPECT_EQ(m.iShininess, 127);
             EXPECT_EQ(m.iOpacity, 255);
             EXPECT_EQ(m.iRenderPriority, 9);
             // The file's flags are 0, so bit 0x20 was added by the load.
             EXPECT_EQ(m.GetMaterialFlags(), 0x20u);
         }},
        {"v5 skips a word, effect type 1", 5,
         [](MaterialBody& b) {
             b.iAddressing = 2;
             b.iFiltering = 3;
             // The colour, addressing and filtering values show that reading is still in step
             // after the skipped word.
             b.aColors[2] = 0x11223344u;
         },
         [](GFXMaterial& m) {
             EXPECT_EQ(m.GetTextureEffectType(), 1);
             for (uint8 i = 0; i < 5; i++) EXPECT_EQ(m.GetTextureEffectParameter(i), 1.0f);
             EXPECT_EQ(m.cDiffuse.iRGBA, 0x11223344u);
             EXPECT_EQ(m.GetTextureAddressingMode(), 2);
             EXPECT_EQ(m.GetTextureFilteringMode(), 3);
         }},
        {"v7 counts effect types from 0; records of five waves", 7,
         [&](MaterialBody& b) {
             b.iEffectType = 1;
             b.iFlags = 0x20 | 0x100;
             // Kind 6 and components 15 are passed in but both load as 0: a version 7 record holds
             // the five waves alone.
             b.aModifiers = {ModifierRecord(7, 6, 15, aWaves)};
         },
         [](GFXMaterial& m) {
             EXPECT_EQ(m.GetTextureEffectType(), 1);
             const GFXMaterial::TextureMappingModifier* p = m.GetEffectMap0Modifier();
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->iMappingKind, 0);
             EXPECT_EQ(p->iAnimatedComponents, 0);
             EXPECT_EQ(p->oOffsetU.fBase, 0.5f);
             EXPECT_EQ(p->oOffsetV.fBase, 0.25f);
             EXPECT_EQ(p->oScaleU.fBase, 2.0f);
             EXPECT_EQ(p->oScaleV.fBase, 3.0f);
             EXPECT_EQ(p->oFifth.fBase, 7.0f);
             EXPECT_EQ(p->oFifth.iType, 5);
             EXPECT_EQ(m.GetEffectMap1Modifier(), nullptr);
             // Only 0x100 was set, so the one record belongs to effect map 0 and effect map 1
             // stays without a modifier.
             EXPECT_EQ(m.GetMaterialFlags() & 0x300u, 0x100u);
         }},
        {"v16 reads parameter 4 but no surface ID", 16,
         [](MaterialBody& b) {
             b.aParameters[4] = 0.75f;
             // Set although version 16 has no place for it: the material must keep 0, while the
             // opacity threshold still arrives as 17.
             b.iSurfaceID = 42;
             b.iOpacityThreshold = 17;
         },
         [](GFXMaterial& m) {
             EXPECT_EQ(m.GetTextureEffectParameter(4), 0.75f);
             EXPECT_EQ(m.iSurfaceID, 0);
             EXPECT_EQ(m.iOpacityThreshold, 17);
         }},
        {"v17 reads both", 17,
         [](MaterialBody& b) {
             b.aParameters[4] = 0.75f;
             b.iSurfaceID = 42;
         },
         [](GFXMaterial& m) {
             EXPECT_EQ(m.GetTextureEffectParameter(4), 0.75f);
             EXPECT_EQ(m.iSurfaceID, 42);
         }},
        {"v18 effect type 3: parameter 0 back to 1", 18,
         [](MaterialBody& b) {
             b.iEffectType = 3;
             // For effect type 3 in this version the stored 0.25 is dropped in favour of 1, while
             // parameter 1 next to it is kept. The next row has the same value under type 5, where
             // it survives.
             b.aParameters[0] = 0.25f;
             b.aParameters[1] = 0.5f;
             b.iFresnel = 0x10203040u;
         },
         [](GFXMaterial& m) {
             EXPECT_EQ(m.GetTextureEffectParameter(0), 1.0f);
             EXPECT_EQ(m.GetTextureEffectParameter(1), 0.5f);
             EXPECT_EQ(m.cFresnel.iRGBA, 0x10203040u);
             EXPECT_EQ(m.GetMaterialFlags2(), 0x1u);
         }},
        {"v18 effect type 5 keeps parameter 0", 18,
         [](MaterialBody& b) {
             b.iEffectType = 5;
             b.aParameters[0] = 0.25f;
         },
         [](GFXMaterial& m) { EXPECT_EQ(m.GetTextureEffectParameter(0), 0.25f); }},
        {"v20 second word and full records", 20,
         [&](MaterialBody& b) {
             // Bit 0x20 is left out on purpose: unlike version 11, version 20 must not add it, so
             // the flags come back as exactly 0x200. That bit alone also sends the single record
             // to effect map 1.
             b.iFlags = 0x200;
             b.iFlags2 = 0x20;
             b.aModifiers = {ModifierRecord(20, 3, 9, aWaves)};
             // Shininess is a whole number in this version, so 3 comes back as 3 with no scaling.
             b.iShininess = 3;
             b.iDepthOffset = 4;
         },
         [](GFXMaterial& m) {
             EXPECT_EQ(m.GetMaterialFlags(), 0x200u);
             EXPECT_EQ(m.GetMaterialFlags2(), 0x20u);
             EXPECT_EQ(m.iShininess, 3);
             EXPECT_EQ(m.iDepthOffset, 4);
             const GFXMaterial::TextureMappingModifier* p = m.GetEffectMap1Modifier();
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->iMappingKind, 3);
             EXPECT_EQ(p->iAnimatedComponents, 9);
             EXPECT_EQ(p->oScaleV.fAmplitude, 0.4f);
         }},
        // Before version 7 no record follows a modifier flag: the flag goes.
        {"v5 modifier flag without a record", 5,
         [](MaterialBody& b) {
             b.iFlags = 0x300;
             // A value other than 0, to show that the remaining fields are still read correctly
             // when the flags are dropped.
             b.iAddressing = 1;
         },
         [](GFXMaterial& m) {
             EXPECT_EQ(m.GetMaterialFlags() & 0x300u, 0u);
             EXPECT_EQ(m.GetEffectMap0Modifier(), nullptr);
             EXPECT_EQ(m.GetEffectMap1Modifier(), nullptr);
             EXPECT_EQ(m.GetTextureAddressingMode(), 1);
         }},
    };
    int i = 0;
    for (const Case& o : aCases)
    {
        MaterialBody oBody;
        o.fBody(oBody);
        // Every row gets a file and material name of its own, Case0 onwards.
        const std::string sName = "Case" + std::to_string(i++);
        WriteMaterial(sName.c_str(), o.iVersion, oBody);
        // Cleared for each row, so the check for an empty problem list below speaks for this row
        // alone.
        oLog.Clear();
        GFXMaterial* p = LoadMaterial(sName.c_str());
        ASSERT_NE(p, nullptr) << o.pWhat << "\n" << oLog.Problems();
        // Names the row in failures reported from inside fCheck, which does not know it.
        SCOPED_TRACE(o.pWhat);
        o.fCheck(*p);
        EXPECT_EQ(oLog.Problems(), "");
        p->Release();
    }
}

TEST_F(MaterialFileTest, Version20RoundTripsByteForByte)
{
    // The sources must exist under these names before the load, which looks them up. Each pointer
    // from Make is one reference that the test owns and releases at the end.
    GFXPixelMap* pPixelMap = Make<GFXPixelMap>(Resource::kTypePixelMap, "Canvas");
    Resource* pClip = Make(Resource::kTypeTextureClip, "Flow");
    Resource* pTexture = Make(Resource::kTypeTexture, "Rock");
    MaterialBody b;
    b.iEffectType = 7;
    b.aParameters[0] = 0.5f;
    b.aParameters[3] = -2.0f;
    b.aParameters[4] = 0.125f;
    // Effect map 0 a texture, effect map 1 a clip, then a modifier on each.
    b.iFlags = 0x1 | 0x40000 | 0x300 | 0x80 | 0x10000000;
    b.iFlags2 = 0x21;
    b.aColors[0] = 0x01020304u;
    b.aColors[3] = 0xFFEEDDCCu;
    b.iShininess = 200;
    b.iOpacity = 100;
    b.iRenderPriority = 3;
    b.iDepthOffset = 2;
    b.iOpacityThreshold = 50;
    b.iSurfaceID = 6;
    b.iAddressing = 1;
    b.iFiltering = 2;
    // Names stand in the order of the maps, effect map 0 before effect map 1, and the modifier
    // records below follow the same order.
    b.aNames = {"Rock", "Flow"};
    const Wave aWaves[5] = {MakeWave(1, 0.5f, 0.1f), MakeWave(2, 0.25f, 0.2f), MakeWave(3, 2.0f, 0.3f),
                            MakeWave(4, 3.0f, 0.4f), MakeWave(6, 7.0f, 0.5f)};
    b.aModifiers = {ModifierRecord(20, 2, 5, aWaves), ModifierRecord(20, 8, 15, aWaves)};
    b.iFresnel = 0x80808080u;
    // Kept in memory, because Save writes over the same file and the result is compared with these
    // bytes.
    const std::string sWritten = MaterialFileBytes(20, b);
    oTree.Write("Resources/Materials/Round.mat", sWritten);

    GFXMaterial* p = LoadMaterial("Round");
    ASSERT_NE(p, nullptr) << oLog.Problems();
    // Pointers are compared, so the material must use the very objects made above and not copies
    // of them.
    EXPECT_EQ(p->GetEffectMap0(), pTexture);
    EXPECT_EQ(p->GetEffectMap1(), pClip);
    EXPECT_EQ(p->GetEffectMap1Type(), GFXMaterial::kTextureMapTypeTextureClip);
    ASSERT_TRUE(p->Save());
    EXPECT_EQ(oTree.Read("Resources/Materials/Round.mat"), sWritten);

    // A pixel map in effect map 0 instead, saved by the engine and read back.
    p->SetEffectMap0PixelMap(pPixelMap);
    ASSERT_TRUE(p->Save());
    const std::string sSaved = oTree.Read("Resources/Materials/Round.mat");
    // Reload reads the file just saved. Saving once more must give the same bytes, which shows
    // that the pixel map survives both directions.
    ASSERT_TRUE(p->Reload());
    EXPECT_EQ(p->GetEffectMap0(), pPixelMap);
    // The texture bit of effect map 0 has to go when a pixel map takes its place, or the next load
    // would look for a texture of that name.
    EXPECT_EQ(p->GetMaterialFlags() & 0x1u, 0u);
    ASSERT_TRUE(p->Save());
    EXPECT_EQ(oTree.Read("Resources/Materials/Round.mat"), sSaved);
    // Reload gave the first load's references back.
    EXPECT_EQ(pTexture->GetRefCount(), 1);
    // One reference is the test's and one the material's. The texture is down to the test's own,
    // since the pixel map replaced it.
    EXPECT_EQ(pClip->GetRefCount(), 2);
    p->Release();
    EXPECT_EQ(pClip->GetRefCount(), 1);
    EXPECT_EQ(pPixelMap->GetRefCount(), 1);
    pPixelMap->Release();
    pClip->Release();
    pTexture->Release();
}

TEST_F(MaterialFileTest, ClipInEffectMap1WritesOneName)
{
    Resource* pClip = Make(Resource::kTypeTextureClip, "Flow");
    MaterialBody b;
    // The texture bit of effect map 1 stays set beside the clip's: the clip
    // row alone is read and written.
    b.iFlags = 0x20 | 0x2 | 0x40000;
    // One name for two flag bits: a reader that also followed the texture bit would look for a
    // second name and lose its place.
    b.aNames = {"Flow"};
    WriteMaterial("Clip1", 20, b);
    GFXMaterial* p = LoadMaterial("Clip1");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetEffectMap1(), pClip);
    // Loading clears the texture bit 0x2, so only the clip's bit is left to be saved.
    EXPECT_EQ(p->GetMaterialFlags() & 0x40002u, 0x40000u);
    ASSERT_TRUE(p->Save());
    p->Release();
    const std::string s = oTree.Read("Resources/Materials/Clip1.mat");
    // Header 8, fixed body 53, one name of 4 + 4, Fresnel 4.
    EXPECT_EQ(s.size(), 8u + 53u + 8u + 4u);
    pClip->Release();
}

TEST_F(MaterialFileTest, NewMaterialSavesAndLoadsEqual)
{
    GFXMaterial* p = NewMaterial("Plain");
    ASSERT_TRUE(p->Save());
    GFXMaterial* q = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&q));
    q->SetName(String("Plain"));
    ASSERT_TRUE(q->Load());
    // Never loaded or saved: comparing it with q shows that a saved default material comes back
    // with the defaults, apart from any comparison with p.
    GFXMaterial* pFresh = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&pFresh));
    EXPECT_TRUE(q->Compare(pFresh));
    EXPECT_TRUE(q->Compare(p));
    p->Release();
    q->Release();
    pFresh->Release();
}

TEST_F(MaterialFileTest, MissingSourcesWarnAndLoadStillSucceeds)
{
    MaterialBody b;
    b.iFlags = 0x20 | 0x1 | 0x4 | 0x8;
    b.iFlags2 = 0x1 | 0x8;
    // Normal and specular names are consumed without a look outside the
    // editor when the device lacks fragment programs.
    b.aNames = {"Gone", "NoCanvas", "Normal", "Specular"};
    // Read after the names, so a name left unread or read twice would change this value.
    b.iFresnel = 0x01020304u;
    WriteMaterial("Holes", 20, b);
    GFXMaterial* p = LoadMaterial("Holes");
    ASSERT_NE(p, nullptr);
    // Exactly one warning for each missing source, and the load succeeds all the same.
    EXPECT_EQ(oLog.Count('W', "Could not load texture : 'Gone'"), 1) << oLog.Problems();
    EXPECT_EQ(oLog.Count('W', "Could not load pixel map : 'NoCanvas'"), 1) << oLog.Problems();
    EXPECT_EQ(oLog.Problems().find("Normal"), std::string::npos) << oLog.Problems();
    EXPECT_EQ(p->GetEffectMap0(), nullptr);
    // A map whose source is missing ends up with type none, so the type never promises a map that
    // is null.
    EXPECT_EQ(p->GetEffectMap0Type(), GFXMaterial::kTextureMapTypeNone);
    EXPECT_EQ(p->GetEffectMap1Type(), GFXMaterial::kTextureMapTypeNone);
    EXPECT_EQ(p->GetNormalMapType(), GFXMaterial::kTextureMapTypeNone);
    // What follows the skipped names is read in place.
    EXPECT_EQ(p->cFresnel.iRGBA, 0x01020304u);
    p->Release();
}

TEST_F(MaterialFileTest, DamagedOrNewerFilesAreRefused)
{
    GFXMaterial* p = NewMaterial("Bad");
    // A value unlike the default, to show that a refused load leaves the fields as they were.
    p->iSurfaceID = 77;

    // Newer than 20: refused by the header check, fields kept.
    oTree.Write("Resources/Materials/Bad.mat", MaterialFileBytes(21, MaterialBody()));
    EXPECT_FALSE(p->Load());
    EXPECT_EQ(oLog.Count('E', "Trying to load resource file 'Bad' which has been saved in a more recent format"), 1)
        << oLog.Problems();
    EXPECT_EQ(p->iSurfaceID, 77);

    // Cut inside the fixed fields, or inside a modifier record.
    MaterialBody b;
    b.iFlags = 0x100;
    // Default waves will do, since only the length of the record matters for the cuts.
    const Wave aWaves[5];
    b.aModifiers = {ModifierRecord(20, 1, 1, aWaves)};
    const std::string sWhole = MaterialFileBytes(20, b);
    // Header 8 and fixed body 53 make 61 bytes, so 20 ends well inside the fixed part and 60 one
    // byte before its end. The other two cuts are counted from the end of the file, the last
    // losing just 2 bytes.
    for (size_t iCut : {(size_t)20, (size_t)60, sWhole.size() - 10, sWhole.size() - 2})
    {
        // Without this the count of 1 below would include errors from earlier cuts.
        oLog.Clear();
        oTree.Write("Resources/Materials/Bad.mat", sWhole.substr(0, iCut));
        // The same material is used for each cut, so a refused load must leave it able to try
        // again.
        EXPECT_FALSE(p->Load()) << iCut;
        EXPECT_EQ(oLog.Count('E', "Trying to load corrupted resource file 'Bad'"), 1) << iCut << oLog.Problems();
    }
    p->Release();
}

} // namespace
