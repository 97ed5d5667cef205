// Scene lightmaps: the texture size limit, textures drawn and read back in
// the offscreen context, which objects take a lightmap, the section of
// versions 1 and 2 with damaged entries skipped, the upkeep at save, resizing
// and TGA import and export.
#include "EngineCore/HighLevel/Scene/LightmapTestSupport.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace QelTest;
using namespace QelTest::Lightmaps;

namespace
{

typedef SceneLightmapManager LM;

TEST(SceneLightmapSizeLimit, OptionRoundsToNearestPowerOfTwoWithinTheDeviceMaximum)
{
    struct Case
    {
        uint32 iDevice;
        bool bGame;
        uint32 iOption;
        uint32 iLimit;
    };
    // Each row is device maximum, game present, option, expected limit. The option is rounded
    // first and capped afterwards: 5000 lies nearest 4096 and is then cut to 2048. In the last row
    // the rounded value no longer fits 32 bits and must end at the device's maximum, not wrap to
    // 0.
    const Case aCases[] = {
        {2048, true, 300, 256},       // nearer 256 than 512
        {2048, true, 384, 256},       // halfway goes down
        {2048, true, 385, 512},       //
        {2048, true, 0, 2},           // nothing asked gives 2
        {2048, true, 1, 1},           //
        {2048, true, 3, 2},           //
        {2048, true, 2048, 2048},     //
        {2048, true, 5000, 2048},     // the device is the cap
        {2048, false, 300, 2048},     // without a game only the device
        {0, true, 300, 0},            // no device: no texture at all
        {4096, true, 0xFFFFFFFF, 4096} // rounds to 2^32
    };
    for (const Case& c : aCases)
        EXPECT_EQ(c.iLimit, LM::ComputeTextureSizeLimit(c.iDevice, c.bGame, c.iOption))
            << c.iDevice << " " << c.bGame << " " << c.iOption;
}

//------------------------------------------------------------------------------
// Entries and their textures
//------------------------------------------------------------------------------
TEST_F(EditorLightmapTest, LargeLightmapGetsABoxFilteredTextureWithinTheGameLimitAndKeepsItsPixels)
{
    if (!HasTextureObjects(pDevice)) GTEST_SKIP() << "the device's back end makes no hardware textures";
    // The device has to allow more than 256, or the limit seen below could be its own and not the
    // game's.
    ASSERT_GE(pDevice->iMaxTextureSize, 512u);
    // Rounds to 256, as the table of the size limit shows.
    SetGameLightmapOption(300);
    Object* p = AddShape(7);
    // Red and green vary column by column at random, blue rises with the row.
    const uint32 w = 512, h = 256;
    // Two random bytes per column, red and green, repeated in every row. Blue is the row number,
    // which fits a byte because the height is 256. A shift by a row or column would therefore show
    // up in the comparison.
    const std::string sColumns = RandomPixels(w * 2, 11);
    std::string sPixels;
    for (uint32 y = 0; y < h; y++)
        for (uint32 x = 0; x < w; x++) sPixels += std::string{sColumns[2 * x], sColumns[2 * x + 1], (char)y};
    ASSERT_TRUE(pLightmaps->AddLightmap(7, LM::kFormatRGB24, w, h, sPixels.data()));

    const LM::Lightmap* pEntry = pLightmaps->GetLightmap(7);
    ASSERT_NE(nullptr, pEntry);
    EXPECT_EQ(w, pEntry->iWidth);
    EXPECT_EQ(h, pEntry->iHeight);
    // Only the texture is reduced. The entry keeps the full 512 x 256 image in the editor.
    EXPECT_EQ(sPixels, PixelsOf(*pEntry));
    GFXTexture* pTexture = Instance(p)->GetLightMapTexture();
    ASSERT_NE(nullptr, pTexture);
    // The entry and the mesh instance share one texture object.
    EXPECT_EQ(pEntry->pTexture, pTexture);
    EXPECT_EQ(256, pTexture->iWidth);
    EXPECT_EQ(256, pTexture->iHeight);

    const Bytes aDrawn = DrawTexture(pTexture->iHandle, 256, 256);
    int iWorst = 0;
    for (uint32 y = 0; y < 256; y++)
        for (uint32 x = 0; x < 256; x++)
        {
            const uint8_t* d = &aDrawn[(y * 256 + x) * 4];
            for (int k = 0; k < 2; k++)
            {
                // Only the width is halved, so a pixel is the mean of two neighbouring columns.
                // For x = 3 these are columns 6 and 7, whose red bytes stand at 12 and 14. The
                // casts matter because char may be signed.
                const int iBox = ((uint8_t)sColumns[4 * x + k] + (uint8_t)sColumns[4 * x + 2 + k]) / 2;
                iWorst = std::max(iWorst, std::abs(d[k] - iBox));
            }
            // The height is unchanged, so blue must equal the row number, which also checks that
            // the rows are not upside down.
            iWorst = std::max(iWorst, std::abs(d[2] - (int)y));
        }
    // One step of difference is allowed for rounding in the filter and in drawing.
    EXPECT_LE(iWorst, 1);

    // The saved entry keeps the whole image.
    const std::string sSaved = SaveSection(*pLightmaps);
    EXPECT_EQ(SectionOf(2, {Entry(7, 0, w, h, sPixels)}), sSaved);
}

TEST_F(LightmapTest, R5G6B5LightmapShowsItsDecodedColours)
{
    if (!HasTextureObjects(pDevice)) GTEST_SKIP() << "the device's back end makes no hardware textures";
    Object* p = AddShape(3);
    // Red, green, blue, white; then a mix and black.
    const uint16 aPixels[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8410, 0x0000};
    const uint8_t aExpected[][3] = {{248, 0, 0}, {0, 252, 0}, {0, 0, 248}, {248, 252, 248}, {128, 128, 128}, {0, 0, 0}};
    ASSERT_TRUE(pLightmaps->AddLightmap(3, LM::kFormatR5G6B5, 3, 2, aPixels));
    GFXTexture* pTexture = Instance(p)->GetLightMapTexture();
    ASSERT_NE(nullptr, pTexture);
    const Bytes aDrawn = DrawTexture(pTexture->iHandle, 3, 2);
    for (int i = 0; i < 6; i++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(aExpected[i][k], aDrawn[i * 4 + k]) << "pixel " << i << " channel " << k;
    // The player keeps no pixels.
    EXPECT_EQ(nullptr, pLightmaps->GetLightmap(3)->pPixels);
}

TEST_F(LightmapTest, OnlyShapesWithAMeshTakeALightmap)
{
    const std::string sPixels(2 * 2 * 3, '\x40');
    AddObject(Object::kTypeLight, 1);
    AddObject(Object::kTypeCamera, 2);
    AddObject(Object::kTypeShape, 3); // no mesh instance
    Object* pNoMesh = AddShape(4, false);
    // This object still has a mesh instance, only without a mesh, while object 3 has no instance
    // at all. Number 99 in the list below names no object.
    Instance(pNoMesh)->SetMesh(nullptr);
    // Made the same way as object 4 but left with its mesh, so the mesh alone makes the
    // difference.
    AddShape(5, false);
    for (uint32 iID : {1u, 2u, 3u, 4u, 99u})
    {
        EXPECT_FALSE(pLightmaps->AddLightmap(iID, LM::kFormatRGB24, 2, 2, sPixels.data())) << iID;
        EXPECT_EQ(nullptr, pLightmaps->GetLightmap(iID)) << iID;
    }
    EXPECT_TRUE(pLightmaps->AddLightmap(5, LM::kFormatRGB24, 2, 2, sPixels.data()));
    EXPECT_EQ(1u, pLightmaps->GetLightmapCount());

    // An identifier that can no longer take one loses the one it had.
    pScene->RemoveObject(pScene->GetObjectWithID(5), true);
    EXPECT_FALSE(pLightmaps->AddLightmap(5, LM::kFormatRGB24, 2, 2, sPixels.data()));
    EXPECT_EQ(0u, pLightmaps->GetLightmapCount());
}

TEST_F(LightmapTest, RemovalReleasesTheEntryButTheInstanceKeepsItsTexture)
{
    Object* p = AddShape(8);
    const std::string sPixels(4 * 4 * 3, '\x20');
    ASSERT_TRUE(pLightmaps->AddLightmap(8, LM::kFormatRGB24, 4, 4, sPixels.data()));
    GFXTexture* pTexture = Instance(p)->GetLightMapTexture();
    ASSERT_NE(nullptr, pTexture);
    // One reference belongs to the entry and one to the mesh instance. Removing the entry gives
    // back only the first, so the instance can go on using the texture.
    EXPECT_EQ(2, pTexture->GetRefCount());
    EXPECT_TRUE(pLightmaps->RemoveLightmap(8));
    EXPECT_FALSE(pLightmaps->RemoveLightmap(8));
    EXPECT_EQ(pTexture, Instance(p)->GetLightMapTexture());
    EXPECT_EQ(1, pTexture->GetRefCount());
}

//------------------------------------------------------------------------------
// The section
//------------------------------------------------------------------------------
TEST_F(EditorLightmapTest, SectionsOfBothVersionsLoadAndVersion2SavesTheSameBytes)
{
    AddShape(2);
    AddShape(5);
    AddShape(9);
    // The sizes follow the formats used below: three bytes per pixel for format 0, two for format
    // 1 and one for format 7.
    const std::string a = RandomPixels(4 * 2 * 3, 1), b = RandomPixels(3 * 3 * 2, 2), c = RandomPixels(5 * 1, 3);
    // Version 1 holds raw pixels and version 2 packs them into blocks. Both must give the same
    // entries.
    for (unsigned v : {1u, 2u})
    {
        SCOPED_TRACE(v);
        pLightmaps->Clear();
        const std::string sSection =
            SectionOf(v, {Entry(2, 0, 4, 2, a, v), Entry(5, 1, 3, 3, b, v), Entry(9, 7, 5, 1, c, v)});
        ASSERT_TRUE(LoadSection(*pLightmaps, sSection));
        ASSERT_EQ(3u, pLightmaps->GetLightmapCount());
        const std::string aExpected[] = {a, b, c};
        const unsigned aFormats[] = {0, 1, 7};
        for (uint32 i = 0; i < 3; i++)
        {
            const LM::Lightmap& o = pLightmaps->GetLightmapAt(i);
            EXPECT_EQ(aFormats[i], o.eFormat);
            EXPECT_EQ(aExpected[i], PixelsOf(o));
            EXPECT_NE(nullptr, o.pTexture);
        }
        // Whichever version was read, version 2 is written. The comparison is byte for byte, so
        // the order of the entries and the packing have to stay the same.
        EXPECT_EQ(SectionOf(2, {Entry(2, 0, 4, 2, a), Entry(5, 1, 3, 3, b), Entry(9, 7, 5, 1, c)}),
                  SaveSection(*pLightmaps));
    }
}

TEST_F(LightmapTest, PlayerSavesNoPixelsSoNothingComesBack)
{
    AddShape(2);
    const std::string a = RandomPixels(2 * 2 * 3, 4);
    ASSERT_TRUE(LoadSection(*pLightmaps, SectionOf(2, {Entry(2, 0, 2, 2, a)})));
    ASSERT_EQ(1u, pLightmaps->GetLightmapCount());
    // The texture is made while loading, so the player can show the lightmap although it keeps no
    // pixels.
    EXPECT_NE(nullptr, Instance(pScene->GetObjectWithID(2))->GetLightMapTexture());
    const std::string sSaved = SaveSection(*pLightmaps);
    // The saved entry keeps its identifier, format and size in pixels, but has a data size of zero
    // and no block. Loading it again therefore yields no entry.
    EXPECT_EQ(SectionOf(2, {{2, 0, 2, 2, 0, ""}}), sSaved);

    pLightmaps->Clear();
    ASSERT_TRUE(LoadSection(*pLightmaps, sSaved));
    EXPECT_EQ(0u, pLightmaps->GetLightmapCount());
}

TEST_F(EditorLightmapTest, SaveDropsTheLightmapsThatNothingShows)
{
    AddShape(1);
    Object* pLost = AddShape(2);
    AddShape(3);
    // Coordinates on a subset the mesh does not have do not count.
    Object* pBeyond = AddShape(4, false);
    // The coordinates are given for subset 1 only, which this mesh lacks, so the object counts as
    // one without any.
    GiveLightMapVB(pBeyond, 1);
    const std::string a = RandomPixels(2 * 2 * 3, 5);
    // All four are accepted here. Whether a lightmap can be shown is judged at the save, after the
    // changes below.
    for (uint32 iID = 1; iID <= 4; iID++) ASSERT_TRUE(pLightmaps->AddLightmap(iID, 0, 2, 2, a.data()));
    Instance(pLost)->ClearLightMapVBs();
    pScene->RemoveObject(pScene->GetObjectWithID(3), true);

    // Saving also changes the manager: the three dropped entries are gone from memory afterwards,
    // not just from the bytes. That is why the count is checked second.
    EXPECT_EQ(SectionOf(2, {Entry(1, 0, 2, 2, a)}), SaveSection(*pLightmaps));
    EXPECT_EQ(1u, pLightmaps->GetLightmapCount());
    EXPECT_EQ(1u, pLightmaps->GetLightmapIDAt(0));
}

TEST_F(EditorLightmapTest, DamagedEntriesAreSkippedAndTheRestLoads)
{
    AddShape(1);
    AddShape(2);
    const std::string sGood = RandomPixels(2 * 2 * 3, 6);
    // Eight bytes, where 2 x 2 pixels of 24 bits need twelve.
    const std::string sShort = sGood.substr(0, 2 * 2 * 2);
    struct Case
    {
        const char* pName;
        unsigned v;
        // The fields are identifier, format, width, height, data size and the data as stored.
        EntryBytes oBad;
        // True when the damage stays inside its own entry, so the start of the next one is still
        // known. A good entry for object 2 is then put behind it and must load.
        bool bGoodFollows;
    };
    // A block starts with its length. Cutting its last three bytes below makes that length reach
    // past the end of the section.
    const std::string sTruncatedBlock = Block(sGood);
    const Case aCases[] = {
        // A short buffer that names 24-bit pixels, raw and packed.
        {"size below the format's", 1, {1, 0, 2, 2, 8, sShort}, true},
        {"size below the format's, packed", 2, {1, 0, 2, 2, 8, Block(sShort)}, true},
        {"size above the format's", 2, {1, 1, 2, 2, 12, Block(sGood)}, true},
        // The size matches but the block holds another amount.
        {"block inflates short", 2, {1, 0, 2, 2, 12, Block(sShort)}, true},
        {"block inflates long", 2, {1, 0, 2, 2, 12, Block(sGood + sGood)}, true},
        {"block is no zlib stream", 2, {1, 0, 2, 2, 12, U32(12) + sGood}, true},
        // Nothing can follow data that runs past the section.
        {"raw data truncated", 1, {1, 0, 2, 2, 12, sGood.substr(0, 5)}, false},
        {"block truncated", 2, {1, 0, 2, 2, 12, sTruncatedBlock.substr(0, sTruncatedBlock.size() - 3)}, false},
        {"block length missing", 2, {1, 0, 2, 2, 12, "\x01\x02"}, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        pLightmaps->Clear();
        oLog.Clear();
        std::vector<EntryBytes> a = {c.oBad};
        if (c.bGoodFollows) a.push_back(Entry(2, 0, 2, 2, sGood, c.v));
        // A damaged entry never fails the load as a whole; it shows only in the missing entry and
        // in the log.
        ASSERT_TRUE(LoadSection(*pLightmaps, SectionOf(c.v, a)));
        EXPECT_EQ(nullptr, pLightmaps->GetLightmap(1));
        EXPECT_EQ(c.bGoodFollows ? 1u : 0u, pLightmaps->GetLightmapCount());
        if (c.bGoodFollows)
        {
            EXPECT_EQ(sGood, PixelsOf(*pLightmaps->GetLightmap(2)));
        }
        // Exactly one warning per damaged entry, which is why the log is cleared for each case.
        EXPECT_EQ(1u, oLog.Count('W'));
    }
}

TEST_F(EditorLightmapTest, EntryCountIsBoundedByTheSectionBytes)
{
    AddShape(1);
    const std::string sGood = RandomPixels(2 * 2 * 3, 7);
    // The header claims 0xFFFFFFFF entries but the bytes hold one. Reading has to stop where the
    // bytes end, keep that one and warn once, and not loop or reserve memory by the claimed count.
    ASSERT_TRUE(LoadSection(*pLightmaps, SectionOf(2, {Entry(1, 0, 2, 2, sGood)}, 0xFFFFFFFF)));
    EXPECT_EQ(1u, pLightmaps->GetLightmapCount());
    EXPECT_EQ(1u, oLog.Count('W'));
    // A section cut inside the header loads nothing and still succeeds.
    for (const std::string& s : {std::string("\x02"), std::string("\x02\x01\x00\x00", 4)})
    {
        pLightmaps->Clear();
        EXPECT_TRUE(LoadSection(*pLightmaps, s));
        EXPECT_EQ(0u, pLightmaps->GetLightmapCount());
    }
}

TEST_F(EditorLightmapTest, SceneFileCarriesTheSection)
{
    GiveLightMappedMaterial(AddShape(4));
    const std::string a = RandomPixels(2 * 3 * 3, 8);
    ASSERT_TRUE(pLightmaps->AddLightmap(4, 0, 2, 3, a.data()));
    File oOut;
    ASSERT_TRUE(oOut.OpenForSave(Path("scene.out").c_str(), true));
    ASSERT_TRUE(pScene->Save(oOut));
    // Copies the stream's bytes, since Discard ends the save below and the check and the second
    // scene still need them.
    const std::string sScene(reinterpret_cast<const char*>(oOut.GetStream().GetData()), oOut.GetStream().GetSize());
    oOut.Discard();
    // Framed by its size, between the sound and terrain sections.
    const std::string sFramed = Section(SectionOf(2, {Entry(4, 0, 2, 3, a)}));
    EXPECT_NE(std::string::npos, sScene.find(sFramed));

    // Read back through the scene's body into a scene whose object is there.
    Scene* pOther = NewScene("LitAgain");
    ASSERT_NE(nullptr, pOther);
    // The object has to exist before the load, because a lightmap is only taken for a shape with a
    // mesh that is in the scene.
    AddShapeTo(pOther, 4);
    WriteFile("scene.in", Bytes(sScene.begin(), sScene.end()));
    File oIn;
    ASSERT_TRUE(oIn.OpenForLoad(Path("scene.in").c_str(), true));
    EXPECT_TRUE(pOther->Load(oIn, Scene::kFileVersion));
    oIn.Close();
    const LM::Lightmap* p = pOther->GetLightmapManager()->GetLightmap(4);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(a, PixelsOf(*p));
}

//------------------------------------------------------------------------------
// Upkeep
//------------------------------------------------------------------------------
TEST_F(EditorLightmapTest, ResizeShrinksLargeRGBLightmapsOnly)
{
    Object* pBig = AddShape(1);
    pBig->CreateEditionData();
    // The name is needed for the log line checked below, which speaks of the object by name.
    pBig->GetEditionData()->SetName(String("Crate"));
    AddShape(2);
    AddShape(3);
    // One byte value throughout, so any averaging gives the same value back and the result can be
    // compared exactly.
    const std::string sBig(512 * 256 * 3, '\x50');
    // Wider than the limit of 128, so only its format spares it, whereas the third is spared by
    // its size.
    const std::string s16(512 * 4 * 2, '\x11');
    const std::string sSmall(64 * 64 * 3, '\x22');
    ASSERT_TRUE(pLightmaps->AddLightmap(1, 0, 512, 256, sBig.data()));
    ASSERT_TRUE(pLightmaps->AddLightmap(2, 1, 512, 4, s16.data()));
    ASSERT_TRUE(pLightmaps->AddLightmap(3, 0, 64, 64, sSmall.data()));
    // Kept to show that an entry that needs no resizing does not get a new texture either.
    const GFXTexture* pOldTexture = pLightmaps->GetLightmap(3)->pTexture;
    oLog.Clear();

    EXPECT_TRUE(pLightmaps->ResizeLightmaps(128));
    const LM::Lightmap* p = pLightmaps->GetLightmap(1);
    // Each side is limited on its own: 512 and 256 both become 128, so the proportions are not
    // kept.
    EXPECT_EQ(128, p->iWidth);
    EXPECT_EQ(128, p->iHeight);
    EXPECT_EQ(std::string(128 * 128 * 3, '\x50'), PixelsOf(*p));
    ASSERT_NE(nullptr, p->pTexture);
    EXPECT_EQ(128, p->pTexture->iWidth);
    // The instance must have been given the new texture along with the entry.
    EXPECT_EQ(p->pTexture, Instance(pBig)->GetLightMapTexture());
    EXPECT_TRUE(oLog.Has('M', "Resized light map from 512x256 to 128x128 for object Crate"));
    EXPECT_EQ(1u, oLog.Count('M'));
    // The 16-bit one and the small one stay as they were.
    EXPECT_EQ(512, pLightmaps->GetLightmap(2)->iWidth);
    EXPECT_EQ(s16, PixelsOf(*pLightmaps->GetLightmap(2)));
    EXPECT_EQ(pOldTexture, pLightmaps->GetLightmap(3)->pTexture);
}

//------------------------------------------------------------------------------
// TGA files
//------------------------------------------------------------------------------
TEST_F(EditorLightmapTest, TGAImportsKeepEveryPixelAndExportReadsBack)
{
    AddShape(6);
    // Odd sizes make rows of 21 bytes, so any padding of rows to a multiple of four would disturb
    // the comparison.
    const uint32 w = 7, h = 5;
    const Bytes aRGBA = RandomBytes(w * h * 4, 9);
    Bytes aRGB;
    // Drops every fourth byte. The 32-bit files are expected to import as the same RGB pixels,
    // without their alpha.
    for (size_t i = 0; i < aRGBA.size(); i += 4) aRGB.insert(aRGB.end(), aRGBA.begin() + i, aRGBA.begin() + i + 3);
    struct Case
    {
        const char* pName;
        Bytes aFile;
    };
    // In the TGA format, image type 2 is raw true colour and 10 is the same with run-length
    // packing. The last argument puts the first row at the top, and the import must turn all four
    // into the same row order.
    const Case aCases[] = {
        {"24-bit raw", MakeTGA(w, h, 3, aRGB, 2, false)},
        {"24-bit run-length, top-left", MakeTGA(w, h, 3, aRGB, 10, true)},
        {"32-bit raw", MakeTGA(w, h, 4, aRGBA, 2, false)},
        {"32-bit run-length", MakeTGA(w, h, 4, aRGBA, 10, false)},
    };
    const std::string sRGB(aRGB.begin(), aRGB.end());
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        pLightmaps->Clear();
        WriteFile("in.tga", c.aFile);
        ASSERT_TRUE(pLightmaps->ImportLightmapFromFile(6, Path("in.tga").c_str()));
        const LM::Lightmap* p = pLightmaps->GetLightmap(6);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(LM::kFormatRGB24, p->eFormat);
        EXPECT_EQ(w, p->iWidth);
        EXPECT_EQ(h, p->iHeight);
        EXPECT_EQ(sRGB, PixelsOf(*p));
    }

    ASSERT_TRUE(pLightmaps->ExportLightmapToFile(6, Path("out.tga").c_str()));
    std::ifstream oIn(Path("out.tga"), std::ios::binary);
    const std::string sFile((std::istreambuf_iterator<char>(oIn)), std::istreambuf_iterator<char>());
    // A TGA header has 18 bytes, with the image type at offset 2 and the bits per pixel at offset
    // 16. The export thus writes run-length packed 24-bit colour.
    ASSERT_GT(sFile.size(), 18u);
    EXPECT_EQ(10, sFile[2]);
    EXPECT_EQ(24, sFile[16]);
    // Removes the entry, so the pixels compared below can only come from the exported file.
    pLightmaps->Clear();
    ASSERT_TRUE(pLightmaps->ImportLightmapFromFile(6, Path("out.tga").c_str()));
    EXPECT_EQ(sRGB, PixelsOf(*pLightmaps->GetLightmap(6)));
}

TEST_F(EditorLightmapTest, ImportOverA16BitEntryKeepsItsFormatAndExportDecodesIt)
{
    AddShape(6);
    const uint16 aOld[] = {0, 0};
    ASSERT_TRUE(pLightmaps->AddLightmap(6, LM::kFormatR5G6B5, 2, 1, aOld));
    const Bytes aRGB = {255, 0, 0, 0, 0, 255};
    WriteFile("in.tga", MakeTGA(2, 1, 3, aRGB, 2, false));
    ASSERT_TRUE(pLightmaps->ImportLightmapFromFile(6, Path("in.tga").c_str()));
    const LM::Lightmap* p = pLightmaps->GetLightmap(6);
    EXPECT_EQ(LM::kFormatR5G6B5, p->eFormat);
    // The 24-bit colours are reduced to the format of the existing entry: red 255 becomes 31 in
    // the top five bits, 0xF800, and blue 255 becomes 31 in the lowest five, 0x001F.
    const uint16 aExpected[] = {0xF800, 0x001F};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aExpected), 4), PixelsOf(*p));

    ASSERT_TRUE(pLightmaps->ExportLightmapToFile(6, Path("out.tga").c_str()));
    // Without this the import would find the 16-bit entry and keep its format once more. With no
    // entry it makes a 24-bit one.
    pLightmaps->Clear();
    ASSERT_TRUE(pLightmaps->ImportLightmapFromFile(6, Path("out.tga").c_str()));
    // The way through 16 bits costs precision: 255 becomes 31 and comes back as 248, or 0xF8. The
    // length is given because the text contains zero bytes.
    EXPECT_EQ(std::string("\xF8\x00\x00\x00\x00\xF8", 6), PixelsOf(*pLightmaps->GetLightmap(6)));
}

TEST_F(EditorLightmapTest, ImportAndExportRefuseWhatTheyCannotCarry)
{
    // A shape that can take a lightmap, so the refusals below are due to the files alone.
    AddShape(6);
    // An 8-bit grey image, a missing file and a file that is no image.
    WriteFile("grey.tga", MakeTGA(2, 2, 1, Bytes(4, 9), 3, false));
    WriteFile("junk.tga", Bytes(40, 0xEE));
    for (const char* pName : {"grey.tga", "missing.tga", "junk.tga"})
    {
        EXPECT_FALSE(pLightmaps->ImportLightmapFromFile(6, Path(pName).c_str())) << pName;
        EXPECT_EQ(nullptr, pLightmaps->GetLightmap(6)) << pName;
    }
    // No entry, and a format without colour.
    EXPECT_FALSE(pLightmaps->ExportLightmapToFile(6, Path("out.tga").c_str()));
    const std::string sBytes(4, '\x33');
    // The manager accepts format 5 with its one byte per pixel, so it is the export that refuses
    // it.
    ASSERT_TRUE(pLightmaps->AddLightmap(6, 5, 2, 2, sBytes.data()));
    EXPECT_FALSE(pLightmaps->ExportLightmapToFile(6, Path("out.tga").c_str()));
}

TEST_F(LightmapTest, PlayerHasNoPixelsToExport)
{
    AddShape(6);
    const std::string a(2 * 2 * 3, '\x10');
    ASSERT_TRUE(pLightmaps->AddLightmap(6, 0, 2, 2, a.data()));
    // The entry exists, but the player let go of its pixels when it was added, so there is nothing
    // to write.
    EXPECT_FALSE(pLightmaps->ExportLightmapToFile(6, Path("out.tga").c_str()));
}

} // namespace
