// Vegetation layers naming a texture or a model of a pack: the pack made with
// the engine's builder and mounted, the kernel's graphics device on an
// offscreen OpenGL ES 1.1 context.
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "TerrainRecordBytes.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TerrainBytes;

namespace
{

// A pack holding, under the pack name "TerrainPack/", the texture "Grass"
// (a 2 x 2 TGA), the model "Tree" and the height map "Hills" (2 x 1).
class TerrainVegetationPackTest : public QelTest::OffscreenGLTest
{
protected:
    // Builds the fixture in a fixed order: the GL context, the kernel and its graphics device, the
    // resources as bytes, then the pack made from those bytes and mounted. Each stage uses what
    // the one before it set up.
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before the kernel is started on a context that may not exist.
        if (HasFatalFailure()) return;
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        // The work path is the temporary tree, which is why the model saved below turns up as
        // Models/Tree.mdo inside it.
        pKernel->SetWorkPath(String((oTree.Path() + "/").c_str()));
        ASSERT_TRUE(pKernel->GetGFXDevice()->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));

        oTree.MakeFolder("Models");
        ObjectModel* pModel = pKernel->GetObjectModelFactory()->CreateObjectModel(0);
        ASSERT_NE(nullptr, pModel);
        pModel->SetName(String("Tree"));
        // The result is kept and checked after Release, because a failing ASSERT returns at once
        // and would leave the reference held.
        const bool bSaved = pModel->SaveToDisk();
        pModel->Release();
        ASSERT_TRUE(bSaved);
        const std::string sModel = oTree.Read("Models/Tree.mdo");
        // With the loose file gone, the bytes in sModel are what remains of the model, and a later
        // lookup of "Tree" has to be answered by the pack.
        std::filesystem::remove_all(oTree.Path("Models"));

        // Uncompressed true-colour TGA, blue, green, red per pixel.
        const std::string sTGA = TerrainBytes()
                                     .Raw(std::string("\0\0\2\0\0\0\0\0\0\0\0\0", 12))
                                     .U16(2)
                                     .U16(2)
                                     .U8(24)
                                     .U8(0)
                                     .Raw(std::string(12, '\x40'))
                                     .Str();
        // Resource header (type 3, "NcX", version 0), then width, height,
        // unit size, two extra bytes, the value count and the values.
        const std::string sHills = TerrainBytes()
                                       .U32(3)
                                       .Raw("NcX")
                                       .U8(0)
                                       .U16(2)
                                       .U16(1)
                                       .U16(1)
                                       .U8(0)
                                       .U8(0)
                                       .U32(2)
                                       .Floats({1.0f, 2.0f})
                                       .Str();
        oTree.MakeFolder("build");
        // The paths in the pack start with the pack name, and the folder below it depends on the
        // kind of resource. The tests leave out folder and extension:
        // TerrainPack/Resources/Textures/Grass.tga is asked for as "TerrainPack/Grass".
        const std::string sPack =
            QelTest::BuildTestPack(oTree.Path("build"), "terrain",
                                   {{"TerrainPack/Resources/Textures/Grass.tga", {sTGA, false}},
                                    {"TerrainPack/Resources/HeightMaps/Hills.hmp", {sHills, false}},
                                    {"TerrainPack/Models/Tree.mdo", {sModel, false}}});
        ASSERT_NE("", sPack);
        ASSERT_NE(nullptr, QelTest::MountTestPack(*pKernel->GetFileManager(), sPack));
    }
    void TearDown() override
    {
        // The kernel goes first, while the offscreen context its graphics device was given still
        // exists; the base class takes that down next.
        Kernel::GetInstance()->Shutdown();
        QelTest::OffscreenGLTest::TearDown();
    }

    // Loads the record as the terrain file of the pack does: under its name.
    static void LoadInPack(TerrainVegetationLayer& o, const std::string& sRecord)
    {
        // While the pack name is pushed, a bare name in the record is looked up under it, so
        // "Grass" finds "TerrainPack/Grass". The check between push and pop is an EXPECT, which
        // does not return on failure, so the pop still runs and later loads are not affected.
        Kernel::GetInstance()->PushPackName(String("TerrainPack/"));
        EXPECT_TRUE(QelTest::LoadWholeRecord(o, sRecord, 37));
        Kernel::GetInstance()->PopPackName();
    }

    // A layer of the type naming the resource, with one affected chunk.
    static std::string Record(uint8 iType, const char* pName)
    {
        // The same bytes serve as input for loading and as the expected output of saving, so a
        // change to a field here alters both sides. The layer's own name comes last, which lets a
        // test see that the loader got through the whole record.
        return TerrainBytes()
            .U8(iType)
            .U8(0)
            .Color(0)
            .Floats(std::vector<float>(19, 0.0f))
            .Name(pName)
            .U16(1)
            .U16(0)
            .U8(0)
            .Name("Layer")
            .Str();
    }

    // Being a member of the fixture, it outlives TearDown, so the kernel has shut down before the
    // tree with its work path and the pack goes.
    QelTest::TempTree oTree;
};

} // namespace

TEST_F(TerrainVegetationPackTest, NamesResolveUnderThePackAndCopiesShareThem)
{
    TerrainVegetationLayer oGrass;
    // Type 0 makes the name in the record a grass texture; type 1, used further down, makes it a
    // mesh model.
    LoadInPack(oGrass, Record(0, "Grass"));
    GFXTexture* pTexture = oGrass.GetGrassTexture();
    ASSERT_NE(nullptr, pTexture);
    EXPECT_EQ(String("TerrainPack/Grass"), pTexture->GetName());
    // The layer is the one holder at this point. Later counts are measured from here: 2 while a
    // copy lives, 1 again after it.
    EXPECT_EQ(1, pTexture->GetRefCount());

    TerrainVegetationLayer oTrees;
    LoadInPack(oTrees, Record(1, "Tree"));
    ObjectModel* pModel = oTrees.GetMeshModel();
    ASSERT_NE(nullptr, pModel);
    EXPECT_EQ(String("TerrainPack/Tree"), pModel->GetName());
    EXPECT_EQ(1, pModel->GetRefCount());
    // A layer of type 1 fills the model and leaves the texture null.
    EXPECT_EQ(nullptr, oTrees.GetGrassTexture());

    {
        // The copies live in a block of their own so that their destructors have run before the
        // counts are read again.
        TerrainVegetationLayer oGrassCopy, oTreesCopy;
        oGrassCopy.Copy(oGrass);
        oTreesCopy.Copy(oTrees);
        // Copying shares the resource: the copy has the same pointer and adds one reference, so
        // the count goes from 1 to 2.
        EXPECT_EQ(pTexture, oGrassCopy.GetGrassTexture());
        EXPECT_EQ(2, pTexture->GetRefCount());
        EXPECT_EQ(pModel, oTreesCopy.GetMeshModel());
        EXPECT_EQ(2, pModel->GetRefCount());
    }
    EXPECT_EQ(1, pTexture->GetRefCount()) << "a copy gives its reference back";
    EXPECT_EQ(1, pModel->GetRefCount());

    // The saved name is the resource's whole name.
    EXPECT_EQ(Record(0, "TerrainPack/Grass"), QelTest::SavedBytes(oGrass));
    // The record was loaded with the bare "Tree" and is saved with "TerrainPack/Tree", so a saved
    // layer names its resource without needing a pushed pack name.
    EXPECT_EQ(Record(1, "TerrainPack/Tree"), QelTest::SavedBytes(oTrees));

    // A name the pack lacks leaves the layer without it; the rest loads.
    for (uint8 iType : {0, 1})
    {
        TerrainVegetationLayer o;
        // Both types are tried, since each looks its name up as a different kind of resource.
        LoadInPack(o, Record(iType, "Nothing"));
        EXPECT_EQ(nullptr, o.GetGrassTexture());
        EXPECT_EQ(nullptr, o.GetMeshModel());
        // The layer name follows the resource name in the record, so reading it correctly shows
        // that the failed lookup did not stop the load or shift it.
        EXPECT_EQ(String("Layer"), o.GetName());
    }
}

TEST_F(TerrainVegetationPackTest, TerrainEditingChangesReferenceCountsOnlyWhenThePointerChanges)
{
    Kernel* pKernel = Kernel::GetInstance();
    // Each of the three lookups gives the test one reference of its own, which it releases at the
    // end. This is the 1 that the counts below start from and return to.
    Resource* pGrass =
        pKernel->GetResourceFactory()->GetResource(Resource::kTypeTexture, String("TerrainPack/Grass"));
    Resource* pHills =
        pKernel->GetResourceFactory()->GetResource(Resource::kTypeHeightMap, String("TerrainPack/Hills"));
    ObjectModel* pTree = pKernel->GetObjectModelFactory()->GetObjectModel(String("TerrainPack/Tree"));
    ASSERT_NE(nullptr, pGrass);
    ASSERT_NE(nullptr, pHills);
    ASSERT_NE(nullptr, pTree);
    // The cast down is valid because the resource was asked for as a texture and is known not to
    // be null.
    GFXTexture* pTexture = static_cast<GFXTexture*>(pGrass);
    {
        Terrain t;
        uint32 k = 0;
        ASSERT_TRUE(t.AddVegetationLayer(k));
        // There are two modifiers but one vegetation layer, so index 2 lies past the end for both
        // lists, and the second modifier can still hold something after the first is removed.
        ASSERT_TRUE(t.AddGeometryModifier(k));
        ASSERT_TRUE(t.AddGeometryModifier(k));
        // Each holder: what it holds now, how a pointer is set, and the
        // count of the resource it is given.
        struct Holder
        {
            const char* pName;
            std::function<const void*()> fHeld;
            std::function<void(uint32, bool)> fSet;
            std::function<int32()> fCount;
        };
        // The lambdas capture by reference and fetch layer, modifier and count when called, so one
        // table row can be used for readings before and after an edit.
        const Holder aHolders[] = {
            {"grass texture", [&] { return (const void*)t.GetVegetationLayerAt(0)->GetGrassTexture(); },
             [&](uint32 i, bool b) { t.SetVegetationLayerGrassTextureAt(i, b ? pTexture : nullptr); },
             [&] { return pTexture->GetRefCount(); }},
            {"mesh model", [&] { return (const void*)t.GetVegetationLayerAt(0)->GetMeshModel(); },
             [&](uint32 i, bool b) { t.SetVegetationLayerMeshModelAt(i, b ? pTree : nullptr); },
             [&] { return pTree->GetRefCount(); }},
            {"modifier height map", [&] { return (const void*)t.GetGeometryModifierAt(0)->aResources[0]; },
             [&](uint32 i, bool b) { t.SetGeometryModifierResourceAt(i, 0, b ? pHills : nullptr); },
             [&] { return pHills->GetRefCount(); }},
        };
        for (const Holder& h : aHolders)
        {
            SCOPED_TRACE(h.pName);
            // A count of 1 means that the terrain does not hold this resource yet. Each row has a
            // resource of its own, so rows do not disturb each other's counts.
            ASSERT_EQ(1, h.fCount());
            h.fSet(0, true);
            EXPECT_EQ(2, h.fCount());
            // Setting the pointer that is already held must leave the count at 2; adding a
            // reference without giving one back would make it 3.
            h.fSet(0, true);
            EXPECT_EQ(2, h.fCount()) << "the same pointer again";
            h.fSet(2, false);
            EXPECT_EQ(2, h.fCount()) << "an index past the end";
            // Null empties the holder and gives its reference back, taking the count from 2 to 1.
            h.fSet(0, false);
            EXPECT_EQ(1, h.fCount());
            EXPECT_EQ(nullptr, h.fHeld());
            // The holder is left filled, so after the loop the terrain holds the texture, the
            // model and the height map once each.
            h.fSet(0, true);
        }
        // A modifier slot moved to another resource gives the first one back.
        t.SetGeometryModifierResourceAt(0, 0, pGrass);
        EXPECT_EQ(1, pHills->GetRefCount());
        // Three holders: the test, the vegetation layer and now slot 0 of the first modifier.
        EXPECT_EQ(3, pGrass->GetRefCount());
        t.SetGeometryModifierResourceAt(0, 2, pHills);
        EXPECT_EQ(1, pHills->GetRefCount()) << "slot 2 does not exist";
        // The second modifier takes the height map in its slot 1. This is the reference still
        // standing when the terrain is destroyed.
        t.SetGeometryModifierResourceAt(1, 1, pHills);
        EXPECT_EQ(2, pHills->GetRefCount());
        t.RemoveGeometryModifierAt(0);
        EXPECT_EQ(2, pGrass->GetRefCount()) << "a removed modifier releases its resources";
        // The layer held both the texture and the model, so each of them drops from 2 to 1, the
        // test's own reference.
        t.RemoveVegetationLayerAt(0);
        EXPECT_EQ(1, pGrass->GetRefCount());
        EXPECT_EQ(1, pTree->GetRefCount());
    }
    EXPECT_EQ(1, pHills->GetRefCount()) << "the terrain's destruction releases the rest";
    // These releases match the three lookups at the top and come after the terrain is gone, so
    // nothing in the terrain points at the resources any more.
    pGrass->Release();
    pHills->Release();
    pTree->Release();
}
