// The content tool's track and what it gives objects: a tube laid round a
// clip's line (repeated past its last key), panel and ring meshes, an
// obstacle whose panels are its mesh and its sensors, a material's effect
// map and blending, a model's and a scene object's children, a scene
// object's AI model and sound bank. Each loads back from the pack through
// the engine's loaders; a description that names what the pack lacks, or
// gives shapes that are none, stops the tool and leaves the previous pack.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "launcher/StandInEnvironment.h"
#include "support/FileContents.h"
#include "support/OffscreenGL.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace Torvane::EngineCore;
using QelTest::ReadFile;
using QelTest::RunContentTool;
using QelTest::ScratchFolder;
namespace fs = std::filesystem;
using VB = GFXVertexBuffer;

namespace
{

// A line along X bending up at its end, a tube round it, a band, an
// obstacle of two panels placed at 2 x 2 x 4, a model holding another's
// trail as its child, and a scene whose camera runs the contact model and
// holds that model, beside an object with a sound bank.
const char* const kDescription = R"(<Pack>
  <Game name="Main"><AdditionalModel name="Gate"/><AdditionalModel name="Holder"/></Game>
  <Sound name="Beep" wave="sine" from="440" to="440" seconds="0.2" amplitude="0.5" decay="0"/>
  <SoundBank name="Beeps"><Entry id="3" sound="Beep"/></SoundBank>
  <Texture name="T" format="tga" pattern="flat" size="4" color="FFFFFF"/>
  <Texture name="W" format="tga" pattern="wheel" size="8" color="FFFFFF" color2="000000"/>
  <Material name="M" texture="T" effectmap="W" effect="2" emissive="102030" opacity="0.5" additive="1"/>
  <ParticleSystem name="Burst" texture="T" emitter="sphere" max="16" rate="0" alive="1" life="1" speed="0.5"
                  autostart="0" colors="FF0000FF 00FF00FF 0000FFFF 00000000"/>
  <Trail name="Streak" texture="T" max="8" life="1" step="0.1"/>
  <AnimClip name="Line"><Channel name="path">
    <Translation keys="0: 0 0 0; 10: 10 0 0; 20: 20 2 0"/>
    <Rotation keys="0: 0 0 0; 10: 0 0 0; 20: 0 0 0"/>
  </Channel></AnimClip>
  <Mesh name="Tube" shape="pathtube" clip="Line" channel="path" from="-5" to="45" step="5" radius="2"
        segments="8" tile="10" turns="2"/>
  <Mesh name="Band" shape="ring" inner="1" outer="2" depth="0.5" segments="6"/>
  <Mesh name="Flat" shape="panels" depth="0.1" uvscale="0" panels="-1 -1 1 1"/>
  <Model name="Streaks"><Trail trail="Streak" anchor0="0 0 0" anchor1="0 1 0"/><Emitter system="Burst"
    position="0 0 0" rotation="0 0 0"/></Model>
  <Model name="Holder"><Child model="Streaks"/></Model>
  <Obstacle name="Gate" material="M" placed="2 2 4" depth="2" sensor="7" sensordepth="8"
            panels="-4 -4 4 0; -4 0 -1 4"/>
  <Scenes file="scenes.xml"/>
</Pack>)";
// SetUp writes this beside the description as scenes.xml, the name its Scenes element gives.
// Holder and Beeps must be described there, since a model or sound bank the pack lacks stops the
// tool.
const char* const kScenes = R"(<Scenes><Scene name="S">
  <Camera aimodel="CamAI"><Child model="Holder"/></Camera>
  <Object tag="helper" soundbank="Beeps"/>
</Scene></Scenes>)";

// Builds a small pack from the two descriptions above for each test, then starts the kernel on an
// offscreen device and mounts the pack. The tests fetch resources by the names in kDescription, so
// a number changed there has to be changed in the expected values too.
class ContentToolTrack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete on disk before the tool reads them.
        std::ofstream(oScratch.Path() + "/content.xml") << kDescription;
        std::ofstream(oScratch.Path() + "/scenes.xml") << kScenes;
        ASSERT_EQ(0, RunContentTool(oScratch.Path() + "/content.xml", oScratch.Path() + "/QelMain.zpk",
                                    oScratch.Path() + "/log"))
            << ReadFile(oScratch.Path() + "/log");
        // The device loads the materials' textures, which they keep only
        // once loaded.
        ASSERT_TRUE(oGL.Open(16, 16)) << "no offscreen OpenGL ES 1.1 context";
        // The device belongs to the kernel and can be reached only after Init; the pack is mounted
        // last, when both are ready to load from it.
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        // From here on TearDown has a kernel to shut down. It runs even if one of the assertions
        // below fails.
        bStarted = true;
        ASSERT_TRUE(Kernel::GetInstance()->GetGFXDevice()->Init(0, 0, 16, 16, false, true, 0, false, &oGL, false, false));
        ASSERT_TRUE(QelTest::MountShippedPack(oScratch.Path()));
        pFactory = Kernel::GetInstance()->GetResourceFactory();
    }
    void TearDown() override
    {
        // The kernel goes first, while the context its device was given is still open; closing oGL
        // before it would leave the device without one.
        if (bStarted) Kernel::GetInstance()->Shutdown();
        oGL.Close();
    }

    // Reads component iComponent of vertex i from the buffer's interleaved bytes: with a stride of
    // 32 and an offset of 12, vertex 2 is read at byte 76. The component must be present and i
    // below the vertex count, as neither is checked here.
    static Vector3 At(const VB* v, uint32 i, uint8 iComponent)
    {
        const float* f =
            reinterpret_cast<const float*>(v->GetVertexData() + i * v->GetStride() + v->GetComponentOffset(iComponent));
        // Map 1 is read as two numbers with z set to 0, so it can be compared with a Vector3. For
        // the other components a third float is read as well.
        return Vector3(f[0], f[1], iComponent == VB::kComponentTexCoord1 ? 0.0f : f[2]);
    }

    ScratchFolder oScratch;
    QelTest::OffscreenGL oGL;
    bool bStarted = false;
    ResourceFactory* pFactory = nullptr;
};

} // namespace

// Works out the line's position for each ring from the keys in kDescription, independently of the
// tool, and measures the ring's vertices against it. The rings at -5 and from 25 on lie outside
// the clip's keys, which end at 20, and so test the repeat.
TEST_F(ContentToolTrack, TheTubeLiesRoundTheLineAndGoesOnAsTheLineRepeats)
{
    GFXMesh* p = static_cast<GFXMesh*>(pFactory->GetResource(Resource::kTypeMesh, String("Tube")));
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(1u, p->GetSubsetCount());
    const VB* v = p->GetSubsetAt(0)->GetVB();
    // Asserted before the loop, since At reads map 1 without asking whether the buffer has it.
    ASSERT_TRUE(v && v->HasComponent(VB::kComponentTexCoord1));
    // Eleven rings (frames -5 to 45) of nine vertices (the seam twice).
    ASSERT_EQ(11u * 9u, v->GetVertexCount());
    // Ten gaps between the rings, eight segments round, two triangles of three indices for each:
    // 480 in all.
    EXPECT_EQ(10u * 8u * 6u, p->GetSubsetAt(0)->GetIB()->GetCount());
    for (uint32 k = 0; k < 11; k++)
    {
        // The line at frame f: repeated every 20 frames, shifted by (20, 2, 0)
        // each time; between its keys, straight.
        const float f = -5.0f + 5.0f * (float)k;
        // floor, not a cast, keeps g within 0 to 20 for negative frames. Frame -5 gives -1 turns
        // and g = 15, so the line is at (15, 1, 0) - (20, 2, 0) = (-5, -1, 0). Frame 45 gives 2
        // turns and g = 5, hence (45, 4, 0).
        const float fTurns = std::floor(f / 20.0f), g = f - 20.0f * fTurns;
        const Vector3 c =
            Vector3(g, g > 10.0f ? (g - 10.0f) * 0.2f : 0.0f, 0.0f) + Vector3(20.0f, 2.0f, 0.0f) * fTurns;
        for (uint32 j = 0; j < 9; j++)
        {
            SCOPED_TRACE("ring " + std::to_string(k) + " vertex " + std::to_string(j));
            // Vertices are stored ring by ring, nine to a ring, so ring 2 starts at vertex 18.
            const uint32 i = k * 9 + j;
            const Vector3 d = At(v, i, VB::kComponentPosition) - c;
            // The clip's rotation keys are all zero, so the rings stay square to X even where the
            // line climbs.
            EXPECT_NEAR(0.0f, d.x, 1e-4f) << "in the plane across the line";
            EXPECT_NEAR(2.0f, d.GetLength(), 1e-4f);
            // The normal points at the line.
            const Vector3 n = At(v, i, VB::kComponentNormal);
            // d is 2 long, so a unit normal turned straight at the line gives a dot product of -2,
            // and -1 after the division. A normal pointing outward would give 1.
            EXPECT_NEAR(-1.0f, n.Dot(d) / 2.0f, 1e-4f);
            // Map 0 round twice and along one a 10 units; map 1 one texel.
            const Vector3 t = At(v, i, VB::kComponentTexCoord0);
            // With turns="2", vertex 0 has 0 and vertex 8 has 2. Both lie at the same place, which
            // is why the seam needs two vertices: one can't hold both values.
            EXPECT_NEAR(2.0f * (float)j / 8.0f, t.x, 1e-5f);
            EXPECT_EQ(Vector3(0, 0, 0), At(v, i, VB::kComponentTexCoord1));
        }
    }
    p->Release();
}

TEST_F(ContentToolTrack, PanelsAndRingsAreFlatBoxesAndBands)
{
    GFXMesh* pBand = static_cast<GFXMesh*>(pFactory->GetResource(Resource::kTypeMesh, String("Band")));
    GFXMesh* pFlat = static_cast<GFXMesh*>(pFactory->GetResource(Resource::kTypeMesh, String("Flat")));
    ASSERT_TRUE(pBand && pFlat);
    const VB* b = pBand->GetSubsetAt(0)->GetVB();
    for (uint32 i = 0; i < b->GetVertexCount(); i++)
    {
        const Vector3 p = At(b, i, VB::kComponentPosition);
        // The band lies across Z, so its radius is measured in X and Y. Each vertex must sit on
        // the inner or the outer edge, with none between them.
        const float r = std::hypot(p.x, p.y);
        EXPECT_TRUE(std::fabs(r - 1.0f) < 1e-4f || std::fabs(r - 2.0f) < 1e-4f) << i;
        // The depth of 0.5 is shared evenly about z = 0, which puts each vertex at 0.25 on one
        // side or the other.
        EXPECT_NEAR(0.25f, std::fabs(p.z), 1e-5f) << i;
    }
    // Six faces of four corners, each on one texel of its map.
    const VB* f = pFlat->GetSubsetAt(0)->GetVB();
    // The faces don't share corners, so a box has 6 x 4 = 24 vertices rather than 8.
    ASSERT_EQ(24u, f->GetVertexCount());
    for (uint32 i = 0; i < f->GetVertexCount(); i++)
        EXPECT_EQ(Vector3(0, 0, 0), At(f, i, VB::kComponentTexCoord0)) << i;
    // The panel's two corners give X and Y, and the depth of 0.1 is halved to either side of z =
    // 0.
    const Box& o = pFlat->GetBoundingBox();
    EXPECT_EQ(Vector3(-1, -1, -0.05f), o.oMin);
    EXPECT_EQ(Vector3(1, 1, 0.05f), o.oMax);
    pBand->Release();
    pFlat->Release();
}

// Follows the obstacle from its model to the default object, then to that object's shape and
// sensor attributes, and last checks the material M that it wears.
TEST_F(ContentToolTrack, AnObstacleIsAShapeOfItsPanelsWithASensorForEach)
{
    ObjectModel* pModel = Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel(String("Gate"));
    ASSERT_NE(nullptr, pModel);
    const Object* p = pModel->GetDefaultObject();
    const ObjectShapeAttributes* pShape = static_cast<const ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    // Tests the chain from left to right and stops at the first null, so the lines below can go
    // through it without checks of their own.
    ASSERT_TRUE(pShape && pShape->GetMeshInstance() && pShape->GetMeshInstance()->GetMesh());
    // The description gives the obstacle no mesh of its own; the tool makes one and names it after
    // the obstacle.
    EXPECT_STREQ("Gate", pShape->GetMeshInstance()->GetMesh()->GetName().GetBuffer());
    EXPECT_STREQ("M", pShape->GetMeshInstance()->GetMaterial(0)->GetName().GetBuffer());
    // The panels divided by the placed scale: (-2, -2, -0.25) to (2, 0, 0.25)
    // and (-2, 0) to (-0.5, 2); the sensors 8 / 4 deep.
    const Box& oMesh = pShape->GetMeshInstance()->GetMesh()->GetBoundingBox();
    // The box holds both panels together: its right edge of 2 comes from the first and its top of
    // 2 from the second. The depth is 2 / 4 = 0.5, or 0.25 to either side. These values are exact
    // in binary, so they can be compared for equality.
    EXPECT_EQ(Vector3(-2, -2, -0.25f), oMesh.oMin);
    EXPECT_EQ(Vector3(2, 2, 0.25f), oMesh.oMax);
    const ObjectSensorAttributes* s = static_cast<const ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
    ASSERT_TRUE(s && s->GetSensorCount() == 2);
    // One box for each panel, in the order of the panels attribute. X and Y match the mesh, while
    // Z runs from -1 to 1, as 8 / 4 = 2 is halved about the middle.
    const Box aExpected[] = {Box(Vector3(-2, -2, -1), Vector3(2, 0, 1)), Box(Vector3(-2, 0, -1), Vector3(-0.5f, 2, 1))};
    for (uint32 i = 0; i < 2; i++)
    {
        // The obstacle has a single sensor attribute, so its sensors share the ID 7.
        EXPECT_EQ(7, s->GetSensorIDAt(i));
        EXPECT_EQ(kObjectSensorShapeTypeBox, s->GetSensorShapeTypeAt(i));
        EXPECT_EQ(aExpected[i].oMin, s->GetSensorLocalBoxAt(i).oMin) << i;
        EXPECT_EQ(aExpected[i].oMax, s->GetSensorLocalBoxAt(i).oMax) << i;
    }
    pModel->Release();

    GFXMaterial* m = static_cast<GFXMaterial*>(pFactory->GetResource(Resource::kTypeMaterial, String("M")));
    ASSERT_NE(nullptr, m);
    // Waits for the textures, as a material has its maps only once they are loaded. The loop ends
    // when the factory reports nothing left, or after 5000 tries.
    for (int i = 0; i < 5000 && pFactory->FlushPendingResources(); i++) usleep(1000);
    EXPECT_EQ(GFXMaterial::kTextureMapTypeTexture, m->GetEffectMap1Type());
    EXPECT_STREQ("W", m->GetEffectMap1()->GetName().GetBuffer());
    EXPECT_EQ(2, m->GetTextureEffectType());
    // The description writes the colour as six hex digits without alpha, and the material gets it
    // with a full alpha of 255.
    EXPECT_EQ(GFXColor::FromBytes(0x10, 0x20, 0x30, 255), m->cEmissive);
    // Half of 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(127, m->iOpacity);
    EXPECT_NE(0u, m->GetMaterialFlags() & GFXMaterial::kFlagAdditiveBlending);
    m->Release();
}

// Checks the nesting twice: first in the model Holder by itself, then in the scene, where the
// camera takes Holder as a child and brings the inner child along.
TEST_F(ContentToolTrack, ChildrenControllersAndBanksReachModelsAndSceneObjects)
{
    ObjectModel* pHolder = Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel(String("Holder"));
    ASSERT_NE(nullptr, pHolder);
    const ObjectGroupAttributes* g = pHolder->GetDefaultObject()->GetGroupAttributes();
    ASSERT_TRUE(g && g->GetSubObjectCount() == 1);
    // The one child stands for the model Streaks, whose trail and emitter both end up in its Sfx
    // attributes.
    const ObjectSfxAttributes* pSfx =
        static_cast<const ObjectSfxAttributes*>(g->GetSubObjectAt(0)->GetAttributes(Object::kTypeSfx));
    ASSERT_NE(nullptr, pSfx);
    EXPECT_EQ(1u, pSfx->GetPolygonTrailCount());
    ASSERT_EQ(1u, pSfx->GetParticleEmitterCount());
    const GFXParticleSystem* pBurst = pSfx->GetParticleEmitterAt(0)->GetParticleSystem();
    ASSERT_NE(nullptr, pBurst);
    // The description sets autostart="0", so the flag must be missing; other flags are let through
    // by the mask.
    EXPECT_EQ(0u, pBurst->GetSystemFlags() & GFXParticleSystem::kFlagAutoStart);
    pHolder->Release();

    Scene* p = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String("S"));
    // Creating the scene is not enough: its camera and tagged objects are looked up after Load has
    // succeeded.
    ASSERT_TRUE(p && p->Load());
    const Object* pCamera = p->GetActiveCamera();
    ASSERT_NE(nullptr, pCamera);
    ASSERT_NE(nullptr, pCamera->GetAIController());
    // kDescription describes no AI model called CamAI, yet the tool accepts the name and the
    // loaded controller has an instance of it.
    EXPECT_NE(nullptr, pCamera->GetAIController()->GetAIInstance("CamAI"));
    ASSERT_NE(nullptr, pCamera->GetGroupAttributes());
    ASSERT_EQ(1u, pCamera->GetGroupAttributes()->GetSubObjectCount());
    const Object* pChild = pCamera->GetGroupAttributes()->GetSubObjectAt(0);
    // Compares addresses: the child's parent must be this very camera, not the default object of
    // the model it came from.
    EXPECT_EQ(pCamera, pChild->GetParent());
    ASSERT_NE(nullptr, pChild->GetGroupAttributes()) << "the holder with its own child";
    EXPECT_EQ(1u, pChild->GetGroupAttributes()->GetSubObjectCount());
    // The helper is found by the tag given in the scene's description, as it has no other name
    // there.
    const Object* pHelper = p->GetTaggedObject(String("helper"));
    ASSERT_TRUE(pHelper && pHelper->GetSoundController() && pHelper->GetSoundController()->GetSoundBank());
    EXPECT_STREQ("Beeps", pHelper->GetSoundController()->GetSoundBank()->GetName().GetBuffer());
    p->Release();
}

TEST(ContentToolTrackErrors, BadTrackDescriptionsLeaveThePackAsItWas)
{
    // Put in front of each case, so it must be acceptable to the tool by itself: the test sees
    // that the tool stopped, not which element stopped it. The clip has no rotation on purpose, as
    // one case needs a channel without it.
    const std::string sBase = "<Game name=\"Main\"/><Texture name=\"T\" format=\"tga\" pattern=\"flat\" size=\"4\" "
                              "color=\"FFFFFF\"/><Material name=\"M\" texture=\"T\"/><AnimClip name=\"L\"><Channel "
                              "name=\"p\"><Translation keys=\"0: 0 0 0; 10: 10 0 0\"/></Channel></AnimClip>";
    const struct
    {
        // Elements added after sBase, with one mistake in each case. The numeric cases sit at or
        // well past a limit: 256 is the first value over a byte, and 0 to 100000 by 0.01 makes
        // about ten million rings. A placed scale of 0 can't divide the panels, and a child model
        // must be described before the model that holds it.
        const char* pPack;
        // Contents of scenes.xml, or null where the case needs none; the file is then not written,
        // and one file fewer is expected at the end.
        const char* pScenes;
        // Says what is wrong with the description, and is printed when a check fails to tell which
        // case it was.
        const char* pWhat;
    } aCases[] = {
        {"<Mesh name=\"U\" shape=\"pathtube\" clip=\"Nowhere\" channel=\"p\" from=\"0\" to=\"10\" step=\"1\" "
         "radius=\"1\" segments=\"8\" tile=\"1\"/>",
         nullptr, "a tube round a clip the pack lacks"},
        {"<Mesh name=\"U\" shape=\"pathtube\" clip=\"L\" channel=\"p\" from=\"0\" to=\"10\" step=\"1\" "
         "radius=\"1\" segments=\"8\" tile=\"1\"/>",
         nullptr, "a tube round a channel without rotation"},
        {"<Mesh name=\"U\" shape=\"pathtube\" clip=\"L\" channel=\"p\" from=\"10\" to=\"0\" step=\"1\" "
         "radius=\"1\" segments=\"8\" tile=\"1\"/>",
         nullptr, "a tube that ends before it starts"},
        {"<Mesh name=\"U\" shape=\"pathtube\" clip=\"L\" channel=\"p\" from=\"0\" to=\"100000\" step=\"0.01\" "
         "radius=\"1\" segments=\"64\" tile=\"1\"/>",
         nullptr, "a tube of more vertices than its indices reach"},
        {"<Mesh name=\"U\" shape=\"panels\" depth=\"1\" panels=\"1 1 0 0\"/>", nullptr, "a panel turned inside out"},
        {"<Mesh name=\"U\" shape=\"panels\" depth=\"1\" panels=\"0 0 1\"/>", nullptr, "a panel of three numbers"},
        {"<Mesh name=\"U\" shape=\"ring\" inner=\"2\" outer=\"1\" depth=\"1\" segments=\"8\"/>", nullptr,
         "a ring wider inside than out"},
        {"<Obstacle name=\"O\" material=\"Nowhere\" depth=\"1\" sensor=\"1\" sensordepth=\"1\" panels=\"0 0 1 1\"/>",
         nullptr, "an obstacle of a material the pack lacks"},
        {"<Obstacle name=\"O\" material=\"M\" depth=\"1\" sensor=\"256\" sensordepth=\"1\" panels=\"0 0 1 1\"/>",
         nullptr, "a sensor ID past a byte"},
        {"<Obstacle name=\"O\" material=\"M\" depth=\"1\" sensor=\"1\" sensordepth=\"1\" panels=\"0 0 1 1\" "
         "placed=\"1 0 1\"/>",
         nullptr, "a placed scale of nothing"},
        {"<Obstacle name=\"../O\" material=\"M\" depth=\"1\" sensor=\"1\" sensordepth=\"1\" panels=\"0 0 1 1\"/>",
         nullptr, "a path for a name"},
        {"<Model name=\"O\"/><Obstacle name=\"O\" material=\"M\" depth=\"1\" sensor=\"1\" sensordepth=\"1\" "
         "panels=\"0 0 1 1\"/>",
         nullptr, "an obstacle named as a model"},
        {"<Model name=\"A\"><Child model=\"B\"/></Model><Model name=\"B\"/>", nullptr, "a child described after"},
        {"<Material name=\"E\" texture=\"T\" effectmap=\"Nowhere\"/>", nullptr, "an effect map the pack lacks"},
        {"<Material name=\"E\" texture=\"T\" effect=\"11\"/>", nullptr, "an effect type past 10"},
        {"<ParticleSystem name=\"P\" texture=\"T\" emitter=\"cone\" max=\"8\" rate=\"1\" life=\"1\" speed=\"1\" "
         "colors=\"FF0000FF\"/>",
         nullptr, "one particle colour of four"},
        {"<Texture name=\"H\" format=\"tga\" pattern=\"wheel\" size=\"8\" color=\"FFFFFF\"/>", nullptr,
         "a wheel without its low colour"},
        {"<Scenes file=\"scenes.xml\"/>", "<Scenes><Scene name=\"S\"><Object aimodel=\"Nowhere\"/></Scene></Scenes>",
         "an AI model the pack lacks"},
        {"<Scenes file=\"scenes.xml\"/>", "<Scenes><Scene name=\"S\"><Object soundbank=\"Nowhere\"/></Scene></Scenes>",
         "a sound bank the pack lacks"},
        {"<Scenes file=\"scenes.xml\"/>", "<Scenes><Scene name=\"S\"><Object><Child model=\"Nowhere\"/></Object>"
         "</Scene></Scenes>",
         "a child of a model the pack lacks"},
    };
    for (const auto& c : aCases)
    {
        // A new folder for each case, so that files from one can't upset the count or the pack of
        // the next.
        ScratchFolder oScratch;
        const std::string sPack = oScratch.Path() + "/QelMain.zpk";
        std::ofstream(oScratch.Path() + "/content.xml") << "<Pack>" << sBase << c.pPack << "</Pack>";
        if (c.pScenes) std::ofstream(oScratch.Path() + "/scenes.xml") << c.pScenes;
        // Any text will do, as the tool should leave the file alone; it only has to be there
        // before the tool runs and be the same afterwards.
        std::ofstream(sPack) << "the previous pack";
        // EXPECT rather than ASSERT, so one failing case doesn't keep the rest from running.
        EXPECT_EQ(1, RunContentTool(oScratch.Path() + "/content.xml", sPack, oScratch.Path() + "/log")) << c.pWhat;
        EXPECT_EQ("the previous pack", ReadFile(sPack)) << c.pWhat;
        // Counts what is in the folder: content.xml, the pack and the log make 3, and scenes.xml
        // makes 4. A half-written pack left under another name would raise the count.
        EXPECT_EQ(c.pScenes ? 4 : 3, std::distance(fs::directory_iterator(oScratch.Path()), fs::directory_iterator()))
            << c.pWhat;
    }
}
