// Scene files: every version's entries read from the version that brings
// them, old files written back, bad files refused with the scene left
// cleared, identifiers and cameras as stored, and saves that load back to
// the same bytes.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFileBytes.h"
#include "EngineCore/HighLevel/Scene/SceneKernelTestSupport.h"
#include "EngineCore/HighLevel/Scene/SectorSectionBytes.h"

#include <functional>

using namespace Torvane::EngineCore;
using QelTest::SceneFiles::CameraObject;
using QelTest::SceneFiles::PlainObject;
using QelTest::SceneFiles::SceneBytes;

namespace
{

// Tests on this fixture build a file's bytes with SceneBytes, put them under the work path through
// the inherited oTree, load them into a real scene and then check three things: the scene's
// getters, the captured log, and the bytes on disk after a save. The helpers below take a bare
// scene name and add the folder and extension, so a scene kept in another folder has to go through
// oTree directly.
class SceneFileTest : public QelTest::SceneKernelTest
{
protected:
    void WriteScene(const std::string& sName, const std::string& sBytes)
    {
        oTree.Write("Scenes/" + sName + ".scn", sBytes);
    }
    std::string ReadScene(const std::string& sName) const { return oTree.Read("Scenes/" + sName + ".scn"); }
    // A small TGA under the work path's texture folder.
    void WriteTexture(const std::string& sName)
    {
        WriteFile("Resources/Textures/" + sName + ".tga",
                  QelTest::MakeTGA(2, 2, 3, QelTest::Bytes(12, 0x80), 2, false));
    }
    // Both the level and the whole text must match, so a message that differs by one character
    // counts as absent. Tests compare the result with 1 to show that a message came exactly once,
    // or with 0 to show that it did not come.
    size_t Lines(char cLevel, const std::string& sText) const
    {
        size_t n = 0;
        // The comparison binds tighter than the addition, so each line adds 0 or 1 to the count.
        for (const QelTest::LogLine& o : oLog.Lines()) n += o.cLevel == cLevel && o.sText == sText;
        return n;
    }
};

// One value of the render settings, its version of arrival, what the
// writer stores and what a scene holds when the file lacks it.
struct Field
{
    const char* pName;
    // The first version whose files hold the value; 0 marks one that is in files of every version
    // and so has no absent case.
    unsigned iFrom;
    // Returns a double so that floats, packed colours and flag bytes can share one table and one
    // comparison.
    std::function<double(const Scene&)> fGet;
    double fWritten;
    double fAbsent;

    Field(const char* p, unsigned i, std::function<double(const Scene&)> f, double w, double a)
        : pName(p), iFrom(i), fGet(f), fWritten(w), fAbsent(a)
    {
    }
};

// Builds the table that the version test walks. The written values come from a default SceneBytes,
// so a test using the table must leave the settings of its own SceneBytes at their defaults, or
// the two no longer agree.
std::vector<Field> Fields()
{
    const SceneBytes b;
    // Turns a float getter into a function on a scene. The member pointer is captured by value
    // because the returned function outlives this call.
    auto F = [](float (SceneRenderSettings::*p)() const)
    { return [p](const Scene& s) { return (double)(s.*p)(); }; };
    // The same for colour getters, compared through their packed 32-bit value.
    auto C = [](GFXColor (SceneRenderSettings::*p)() const)
    { return [p](const Scene& s) { return (double)(s.*p)().iRGBA; }; };
    typedef SceneRenderSettings S;
    // Each row's version must match the condition in SceneBytes::Bytes that writes the value: a
    // test of v > 13 there is a 14 here. For "visibility 3" that means a version 13 file must give
    // the default 0.2 and a version 14 file the stored 0.14. A new field needs its condition there
    // and its row here.
    return {
        {"visibility 1", 10, F(&S::GetVisibilityThreshold1), b.aVisibility[0], 0.025f},
        {"visibility 2", 10, F(&S::GetVisibilityThreshold2), b.aVisibility[1], 0.05f},
        {"shadow caster", 14, F(&S::GetShadowCasterMinScreenSize), b.aVisibility[2], 0.05f},
        {"visibility 3", 14, F(&S::GetVisibilityThreshold3), b.aVisibility[3], 0.2f},
        {"per-pixel", 26, F(&S::GetPerPixelLightingMinScreenSize), b.aVisibility[4], 0.03f},
        {"specular min", 26, F(&S::GetSpecularLightingMinScreenSize), b.aVisibility[5], 0.02f},
        {"specular fade", 26, F(&S::GetSpecularLightingFadeScreenSize), b.aVisibility[6], 0.05f},
        {"normal min", 26, F(&S::GetNormalMappingMinScreenSize), b.aVisibility[7], 0.03f},
        {"normal fade", 27, F(&S::GetNormalMappingFadeScreenSize), b.aVisibility[8], 0.05f},
        {"shadows fade", 28, F(&S::GetDynamicShadowsFadeDistance), b.aVisibility[9], 900.0f},
        {"shadows max", 28, F(&S::GetDynamicShadowsMaxDistance), b.aVisibility[10], 1000.0f},
        {"fog density", 0, F(&S::GetFogDensity), b.fFogDensity, 0.0f},
        {"fog colour", 0, C(&S::GetFogColor), (double)b.iFogColor, 0x808080FF},
        {"fog switches", 21, [](const Scene& s) { return (double)s.GetFogFlags(); }, (double)b.iFogFlags, 1},
        {"height fog", 21, F(&S::GetHeightFogLevel), b.fHeightFogLevel, 0.0f},
        {"height factor", 38, F(&S::GetHeightFogDensityFactor), b.fHeightFogFactor, 1.0f},
        {"fog start", 38, F(&S::GetDistanceFogStart), b.fDistanceFogStart, 0.0f},
        {"levels", 17, F(&S::GetLevelsMaster), b.aLevels[0], 0.0f},
        {"levels blue", 17, F(&S::GetLevelsBlue), b.aLevels[3], 1.0f},
        {"saturation", 17, F(&S::GetSaturationMaster), b.aSaturation[0], 0.0f},
        {"saturation blue", 17, F(&S::GetSaturationBlue), b.aSaturation[3], 0.0f},
        {"contrast", 32, F(&S::GetContrastMaster), b.fContrast, 0.0f},
        {"bloom exposure", 13, F(&S::GetBloomExposure), b.aBloom[0], 0.0f},
        {"bloom kernel", 13, F(&S::GetBloomKernelSize), b.aBloom[2], 1.0f},
        {"bloom colouring", 15, F(&S::GetBloomColoring), b.aBloom[3], 0.5f},
        // Clamped after loading, unlike every other value.
        {"motion blur", 25, F(&S::GetBloomMotionBlur), 1.0f, 0.25f},
        {"monochrome", 20, F(&S::GetMonochromeMaster), b.aMonochrome[0], 0.0f},
        {"monochrome blue", 20, F(&S::GetMonochromeBlue), b.aMonochrome[3], 1.0f},
        {"SSAO", 29, F(&S::GetSSAOMaster), b.aSSAO[0], 0.0f},
        {"SSAO distance", 29, F(&S::GetSSAODistance), b.aSSAO[4], 0.3f},
        {"outline threshold", 29, F(&S::GetDepthOutlineThreshold), b.aDepthOutline[4], 0.1f},
        {"outline thickness", 37, F(&S::GetDepthOutlineThickness), b.aDepthOutline[5], 1.0f},
        {"outline clip", 37, F(&S::GetDepthOutlineClipDistance), b.aDepthOutline[7], 9999.0f},
        {"ambient", 2, C(&S::GetAmbientColor), (double)b.iAmbient, 0x808080FF},
        {"background", 3, C(&S::GetBackgroundColor), (double)b.iBackground, 0x8C808CFF},
        {"UV offset", 23, [](const Scene& s) { return (double)s.GetBackgroundTextureUVOffset().y; },
         b.aBackgroundUV[1], 0.0f},
        {"UV scale", 23, [](const Scene& s) { return (double)s.GetBackgroundTextureUVScale().x; },
         b.aBackgroundUV[2], 1.0f},
        {"sky box", 19, C(&S::GetSkyBoxColor), (double)b.iSkyBox, 0x7F7F7FFF},
        {"shadow", 4, C(&S::GetShadowAmbientColor), (double)b.iShadow, 0x808080FF},
        {"shadow byte", 34, [](const Scene& s) { return (double)s.GetShadowNormalAttenuation(); },
         (double)b.iShadowByte, 0},
    };
}

// Writes one file per version, loads it and expects each table row to give the stored value from
// its version on and the default before it. Objects, camera, tags and the file left on disk are
// checked in the same pass.
TEST_F(SceneFileTest, EveryVersionReadsEachEntryFromTheVersionThatBringsIt)
{
    const char* aMagics[] = {"NcX", "NcI", "NcP"};
    const std::vector<Field> aFields = Fields();
    // The range ends one past 40, the version that saves write, so the last pass covers a file
    // newer than the format: it still loads, with a warning.
    for (unsigned v = 1; v <= 41; v++)
    {
        SCOPED_TRACE("version " + std::to_string(v));
        const std::string sName = "v" + std::to_string(v);
        SceneBytes b;
        b.v = v;
        // The magic rotates with the version so that the three kinds are spread over old and new
        // files.
        b.sMagic = aMagics[v % 3];
        // The same three records go into the one object list from version 7 on, and into the
        // second of seven lists before that; the count of 3 below holds either way.
        b.aObjects = {PlainObject(3), CameraObject(4), PlainObject(9)};
        b.iActiveCamera = 4;
        b.aTags = {{"cam_helper", 4}, {"putki", 9}};
        const std::string sBytes = b.Bytes();
        WriteScene(sName, sBytes);
        Scene* p = NewScene(sName.c_str());
        ASSERT_NE(nullptr, p);
        oLog.Clear();
        ASSERT_TRUE(p->Load());
        EXPECT_TRUE(p->IsLoaded());
        // The kind follows from the magic: version 3 has remainder 0, "NcX" and kind 3; version 4
        // has "NcI" and kind 2; version 5 has "NcP" and kind 1.
        EXPECT_EQ((uint8)(3 - v % 3), p->GetFileKind());

        for (const Field& f : aFields)
            EXPECT_FLOAT_EQ(v >= f.iFrom ? f.fWritten : f.fAbsent, f.fGet(*p)) << f.pName;
        ASSERT_EQ(3u, p->GetObjectCount());
        EXPECT_NE(nullptr, p->GetObjectWithID(9));
        // The camera's identifier is in the file from version 6 and the tags from version 12.
        // Before that the camera object is loaded like the others but is not made active.
        EXPECT_EQ(v >= 6 ? p->GetObjectWithID(4) : nullptr, p->GetActiveCamera());
        EXPECT_EQ(v > 11 ? p->GetObjectWithID(9) : nullptr, p->GetTaggedObject(String("putki")));
        EXPECT_EQ(v > 11 ? 2u : 0u, p->GetObjectTagCount());
        EXPECT_EQ(v > 40 ? 1u : 0u, Lines('W', "Trying to load file '" + Path("Scenes/" + sName + ".scn") +
                                                   "' which has been saved in a more recent format..."));

        // Files of the first six versions are written back at once, as
        // version 40 with their magic; later ones stay as they are.
        const std::string sNow = ReadScene(sName);
        if (v <= 6)
        {
            // The first 8 bytes are the magic's 4-byte length, its 3 letters and the version byte.
            EXPECT_EQ(QelTest::Records::Str(b.sMagic) + QelTest::Records::U8(40), sNow.substr(0, 8));
            // This reads the file that the load has just rewritten, so what follows tests the
            // conversion and not the old layout.
            p->Reload();
            // The original version still decides what is expected. A value the old file lacked was
            // saved as the scene's default, and must come back as that default although the file
            // is now version 40.
            for (const Field& f : aFields)
                EXPECT_FLOAT_EQ(v >= f.iFrom ? f.fWritten : f.fAbsent, f.fGet(*p)) << f.pName << " re-saved";
            EXPECT_EQ(3u, p->GetObjectCount());
        }
        else
            EXPECT_EQ(sBytes, sNow);
    }
}

// An old scene named with a folder part is read from the folder's scenes
// and written back there, not under the work path's own scenes.
TEST_F(SceneFileTest, AnOldSceneInAFolderIsWrittenBackWhereItWasRead)
{
    SceneBytes b;
    // Version 6 is the last one that loading writes back, so the load alone causes the save
    // checked here.
    b.v = 6;
    b.sMagic = "NcX";
    b.aObjects = {PlainObject(3)};
    oTree.Write("Pack/Scenes/Old.scn", b.Bytes());
    Scene* p = NewScene("Pack/Old");
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(p->Load());
    EXPECT_EQ(QelTest::Records::Str("NcX") + QelTest::Records::U8(40), oTree.Read("Pack/Scenes/Old.scn").substr(0, 8))
        << "written back in place";
    EXPECT_FALSE(oTree.Exists("Scenes/Pack/Old.scn")) << "nothing elsewhere";
    EXPECT_TRUE(p->Reload());
    EXPECT_EQ(1u, p->GetObjectCount());
}

TEST_F(SceneFileTest, RefusedFilesFailTheLoadAndLeaveTheSceneCleared)
{
    SceneBytes b;
    b.aObjects = {PlainObject(1), CameraObject(2)};
    b.iActiveCamera = 2;
    const std::string sGood = b.Bytes();
    // The count is held in 64 bits with negative meaning "use the real count", so 0xFFFFFFFF is
    // taken as an override. The file then announces 4294967295 objects and holds two.
    SceneBytes oHuge = b;
    oHuge.iObjectCount = 0xFFFFFFFF;
    const std::string sNotLoaded = "Scene 'x' could not be loaded";

    struct Case
    {
        const char* pWhat;
        std::string sBytes;
        std::string sWarning;
    };
    // The cuts follow the layout. Byte 7 is where the magic ends and byte 8 where the version
    // does. From the active camera on, this file has 36 bytes: 4 for the camera, 8 for the empty
    // tag section and 6 empty sections of 4. Dropping 40 therefore also cuts 4 bytes off the last
    // object record, while dropping 1 breaks the length of the edition section.
    const Case aCases[] = {
        {"bad magic", QelTest::Records::Str("NcQ") + sGood.substr(7),
         "Trying to load scene file '" + Path("Scenes/x.scn") + "' with a bad magic number"},
        {"cut in the magic", sGood.substr(0, 5),
         "Trying to load scene file '" + Path("Scenes/x.scn") + "' with a bad magic number"},
        {"header only", sGood.substr(0, 8), sNotLoaded},
        {"cut before the active camera", sGood.substr(0, sGood.size() - 40), sNotLoaded},
        {"cut in the edition entry", sGood.substr(0, sGood.size() - 1), sNotLoaded},
        {"four billion objects", oHuge.Bytes(), sNotLoaded},
    };
    Scene* p = NewScene("x");
    ASSERT_NE(nullptr, p);
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // Each case starts from a scene filled by the good file; otherwise an empty scene after
        // the failure would prove nothing.
        WriteScene("x", sGood);
        p->Reload();
        ASSERT_EQ(2u, p->GetObjectCount());
        // A colour that is neither the file's nor the default, so that finding the default again
        // below shows the settings were cleared along with the objects.
        p->SetBackgroundColor(GFXColor(0x12345678));
        WriteScene("x", c.sBytes);
        oLog.Clear();
        EXPECT_FALSE(p->Reload());
        EXPECT_EQ(1u, Lines('W', c.sWarning));
        EXPECT_FALSE(p->IsLoaded());
        EXPECT_EQ(0u, p->GetObjectCount());
        EXPECT_EQ(nullptr, p->GetActiveCamera());
        EXPECT_EQ(0x8C808CFFu, p->GetBackgroundColor().iRGBA);
    }

    // Names that would leave the work path, and no name at all.
    WriteScene("y", sGood);
    struct NameCase
    {
        const char* pName;
        const char* pWarning;
    };
    const NameCase aNames[] = {
        {"../Scenes/y", "Refusing scene name '../Scenes/y': it leaves its folder"},
        {"sub/../../y", "Refusing scene name 'sub/../../y': it leaves its folder"},
        {"/etc/y", "Refusing scene name '/etc/y': it is absolute"},
        {"", "Trying to load a scene file an empty file name"},
    };
    for (const NameCase& c : aNames)
    {
        Scene* q = nullptr;
        // The scene is allocated directly and named with SetName, so the name is first judged by
        // Load and Save themselves. It is released at the end of the pass.
        ASSERT_TRUE(QEL_ALLOC(q, true, 0));
        q->SetName(String(c.pName));
        oLog.Clear();
        EXPECT_FALSE(q->Load()) << c.pName;
        // Counted before Save runs, so the single warning belongs to the load.
        EXPECT_EQ(1u, Lines('W', c.pWarning)) << c.pName;
        EXPECT_FALSE(q->Save()) << c.pName;
        q->Release();
    }
    // No save under a refused name has overwritten the good file.
    EXPECT_EQ(sGood, ReadScene("y"));
    EXPECT_FALSE(NewScene("missing")->Load()) << "no file";
}

TEST_F(SceneFileTest, IdentifiersRecordsAndTheActiveCameraAsStored)
{
    SceneBytes b;
    // Two objects under identifier 5, a record cut short, an empty section.
    b.aObjects = {PlainObject(5), CameraObject(5), PlainObject(2), "\x01\x02\x03", ""};
    // Object 2 exists but is a plain object, so this identifier is found and still gives no active
    // camera.
    b.iActiveCamera = 2;
    // Tags of a missing object and a tag used twice are dropped.
    b.aTags = {{"a", 2}, {"b", 40}, {"a", 5}, {"c", 5}};
    WriteScene("ids", b.Bytes());
    Scene* p = NewScene("ids");
    ASSERT_TRUE(p->Load());
    // Five entries give three objects. The two unusable ones are passed over without failing the
    // load, and just one of them is reported below.
    ASSERT_EQ(3u, p->GetObjectCount());
    ASSERT_NE(nullptr, p->GetObjectWithID(6));
    EXPECT_TRUE(p->GetObjectWithID(6)->HasAttributes(Object::kTypeCamera))
        << "the second one takes the next ID";
    EXPECT_FALSE(p->GetObjectWithID(5)->HasAttributes(Object::kTypeCamera));
    EXPECT_EQ(1u, Lines('W', "Changed ID of object '' to 0x00000006"));
    EXPECT_EQ(1u, Lines('W', "Skipping an object of scene 'ids' whose record does not load"));
    EXPECT_EQ(nullptr, p->GetActiveCamera()) << "object 2 is no camera";
    // Of the four tags two survive: the first use of "a" wins over the second, "b" names a missing
    // object, and "c" goes to the plain object that kept identifier 5, not to the camera moved to
    // 6.
    EXPECT_EQ(p->GetObjectWithID(2), p->GetTaggedObject(String("a")));
    EXPECT_EQ(p->GetObjectWithID(5), p->GetTaggedObject(String("c")));
    EXPECT_EQ(2u, p->GetObjectTagCount());

    b.iActiveCamera = 6;
    b.aObjects = {PlainObject(5), CameraObject(6)};
    WriteScene("ids", b.Bytes());
    ASSERT_TRUE(p->Reload());
    EXPECT_EQ(p->GetObjectWithID(6), p->GetActiveCamera());
    // An unknown camera identifier does not fail the load. The camera made active by the previous
    // load must not survive the reload either.
    b.iActiveCamera = 77;
    WriteScene("ids", b.Bytes());
    ASSERT_TRUE(p->Reload());
    EXPECT_EQ(nullptr, p->GetActiveCamera()) << "no such object";
}

TEST_F(SceneFileTest, ASavedSceneLoadsBackToTheSameBytes)
{
    WriteTexture("bg");
    WriteTexture("sky");
    SceneBytes b;
    b.sMagic = "NcI";
    b.sBackgroundTexture = "bg";
    b.aSkyBoxTextures[0] = "sky";
    b.aSkyBoxTextures[4] = "nowhere";
    b.aObjects = {PlainObject(1), CameraObject(2), PlainObject(8)};
    b.iActiveCamera = 2;
    b.aTags = {{"cam_helper", 2}, {"obj_helper", 8}};
    // Content in the edition section keeps the "No edition data found" message away on the first
    // load. Saving writes the section empty, so the message appears on the reload.
    b.sEdition = "stale";
    WriteScene("trip", b.Bytes());

    Scene* p = NewScene("trip");
    ASSERT_TRUE(p->Load());
    EXPECT_EQ(1u, Lines('W', "Could not load skybox texture"));
    ASSERT_NE(nullptr, p->GetBackgroundTexture());
    EXPECT_EQ(String("bg"), p->GetBackgroundTexture()->GetName());
    ASSERT_NE(nullptr, p->GetSkyBoxTexture(SceneRenderSettings::kSkyBoxNegativeX));
    EXPECT_EQ(nullptr, p->GetSkyBoxTexture(SceneRenderSettings::kSkyBoxPositiveY));
    EXPECT_EQ(0u, Lines('M', "No edition data found"));

    oLog.Clear();
    ASSERT_TRUE(p->Save());
    EXPECT_EQ(1u, Lines('M', "Saved scene 'trip' ( 3 objects )"));
    // The first save normalises the file, so it cannot equal the bytes written above. The round
    // trip is tested from here: reloading this file and saving again must reproduce it.
    const std::string sFirst = ReadScene("trip");
    EXPECT_EQ(QelTest::Records::Str("NcI") + QelTest::Records::U8(40), sFirst.substr(0, 8));
    EXPECT_EQ(QelTest::Records::U32(0), sFirst.substr(sFirst.size() - 4)) << "an empty edition entry";

    ASSERT_TRUE(p->Reload());
    EXPECT_EQ(1u, Lines('M', "No edition data found"));
    EXPECT_EQ(p->GetObjectWithID(2), p->GetActiveCamera());
    EXPECT_EQ(p->GetObjectWithID(8), p->GetTaggedObject(String("obj_helper")));
    EXPECT_EQ(3u, p->GetObjectCount());
    ASSERT_TRUE(p->Save());
    EXPECT_EQ(sFirst, ReadScene("trip"));

    // The settings' part of the file is what the writer made, but for the
    // sky box's missing texture and the clamped motion blur; the resource
    // entry lists the textures the scene holds.
    SceneBytes oExpected = b;
    oExpected.aSkyBoxTextures[4].clear();
    oExpected.aResources = {{Resource::kTypeTexture, "bg"}, {Resource::kTypeTexture, "sky"}};
    oExpected.aBloom[4] = 1.0f;
    // Objects and tags are emptied to give the expected file a tail of known size, which can then
    // be cut off before the comparison.
    oExpected.aObjects.clear();
    oExpected.aTags.clear();
    oExpected.sEdition.clear();
    // An empty music list: the version and a count of 0; an empty navigation
    // mesh: the version, the precision and three counts of 0.
    oExpected.sSound = QelTest::Records::U8(1) + QelTest::Records::U32(0);
    oExpected.sNavigation = QelTest::Records::U8(6) + QelTest::Records::F32(1.0f) + QelTest::Records::U32(0) +
                            QelTest::Records::U32(0) + QelTest::Records::U32(0);
    // No lightmaps: the version and a count of 0.
    oExpected.sLightmaps = QelTest::Records::U8(2) + QelTest::Records::U32(0);
    const std::string sWritten = oExpected.Bytes();
    // What follows the settings in a file without objects: the object count,
    // the camera, the tags and the six sections after them.
    const size_t iSettings = sWritten.size() - 40 - oExpected.sSound.size() - oExpected.sNavigation.size() -
                             oExpected.sLightmaps.size();
    // The 40 bytes taken off are 4 for the object count, 4 for the camera, 8 for the tag section's
    // length and count, and 6 section lengths of 4. The contents of the three non-empty sections
    // come off as well, which leaves the part before the objects.
    EXPECT_EQ(sWritten.substr(0, iSettings), sFirst.substr(0, iSettings));

    // A camera the file does not hold is not named as the active one, nor
    // tagged: the file then loads back to the same bytes.
    p->GetObjectWithID(2)->AddFlags(Object::kFlagTemporary);
    ASSERT_TRUE(p->Save());
    const std::string sWithout = ReadScene("trip");
    // The camera is followed by the tags and six more sections, four of them
    // the empty navigation mesh, the empty music list, the empty lightmap
    // list and the sector tree built at load.
    const std::string sTags =
        QelTest::Records::U32(1) + QelTest::Records::Str("obj_helper") + QelTest::Records::U32(8);
    // The size of the sector section depends on the tree, so it is taken from the scene's own
    // sector manager instead of being written out here.
    const std::string sSectors = QelTest::Sectors::SectionFiles().Save(*p->GetSectorManager());
    const size_t iCamera = sWithout.size() - 4 * 6 - oExpected.sNavigation.size() - oExpected.sSound.size() -
                           oExpected.sLightmaps.size() - sSectors.size() - (4 + sTags.size()) - 4;
    // Counting back from the end gives the camera's offset. The compared stretch is 30 bytes: 4
    // for the camera, 4 for the tag section's length and 22 for its content, which is a count of
    // 4, a name of 4 + 10 and an identifier of 4. 0xFFFFFFFF stands for no active camera, and
    // "cam_helper" is gone.
    EXPECT_EQ(QelTest::Records::U32(0xFFFFFFFF) + QelTest::Records::Section(sTags),
              sWithout.substr(iCamera, 8 + sTags.size()));
    ASSERT_TRUE(p->Reload());
    EXPECT_EQ(2u, p->GetObjectCount());
    ASSERT_TRUE(p->Save());
    EXPECT_EQ(sWithout, ReadScene("trip"));
}

TEST_F(SceneFileTest, IdentifiersThatDriftFromTheirKeysAreMendedBeforeSaving)
{
    SceneBytes b;
    b.aObjects = {PlainObject(1), PlainObject(2)};
    WriteScene("drift", b.Bytes());
    Scene* p = NewScene("drift");
    ASSERT_TRUE(p->Load());
    // Changes the identifier inside the object while the scene still lists it under 2, so the two
    // disagree.
    p->GetObjectWithID(2)->SetID(40);
    oLog.Clear();
    // With false the check reports the mismatch and leaves it; the save below runs the repair. The
    // result is false when something was wrong.
    EXPECT_FALSE(p->CheckIntegrity(false));
    EXPECT_EQ(1u, Lines('W', "Found bad object SceneID, problem not corrected"));
    ASSERT_TRUE(p->Save());
    EXPECT_EQ(1u, Lines('W', "Found bad object SceneID, problem corrected"));
    ASSERT_NE(nullptr, p->GetObjectWithID(2));
    // The scene's key wins: the object goes back to 2 instead of being listed again under 40.
    EXPECT_EQ(2u, p->GetObjectWithID(2)->GetID());
    EXPECT_TRUE(p->CheckIntegrity(false));
}

} // namespace
