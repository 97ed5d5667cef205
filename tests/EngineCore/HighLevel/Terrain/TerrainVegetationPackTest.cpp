// Vegetation layers naming a texture or a model of a pack: the pack made with
// the engine's builder and mounted, the kernel's graphics device on an
// offscreen OpenGL ES 1.1 context.
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "TerrainRecordBytes.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TerrainBytes;

namespace
{

// A pack holding, under the pack name "TerrainPack/", the texture "Grass"
// (a 2 x 2 TGA) and the model "Tree".
class TerrainVegetationPackTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        if (HasFatalFailure()) return;
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        pKernel->SetWorkPath(String((oTree.Path() + "/").c_str()));
        ASSERT_TRUE(pKernel->GetGFXDevice()->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));

        oTree.MakeFolder("Models");
        ObjectModel* pModel = pKernel->GetObjectModelFactory()->CreateObjectModel(0);
        ASSERT_NE(nullptr, pModel);
        pModel->SetName(String("Tree"));
        const bool bSaved = pModel->SaveToDisk();
        pModel->Release();
        ASSERT_TRUE(bSaved);
        const std::string sModel = oTree.Read("Models/Tree.mdo");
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
        oTree.MakeFolder("build");
        const std::string sPack =
            QelTest::BuildTestPack(oTree.Path("build"), "terrain",
                                   {{"TerrainPack/Resources/Textures/Grass.tga", {sTGA, false}},
                                    {"TerrainPack/Models/Tree.mdo", {sModel, false}}});
        ASSERT_NE("", sPack);
        ASSERT_NE(nullptr, QelTest::MountTestPack(*pKernel->GetFileManager(), sPack));
    }
    void TearDown() override
    {
        Kernel::GetInstance()->Shutdown();
        QelTest::OffscreenGLTest::TearDown();
    }

    // Loads the record as the terrain file of the pack does: under its name.
    static void LoadInPack(TerrainVegetationLayer& o, const std::string& sRecord)
    {
        Kernel::GetInstance()->PushPackName(String("TerrainPack/"));
        EXPECT_TRUE(QelTest::LoadWholeRecord(o, sRecord, 37));
        Kernel::GetInstance()->PopPackName();
    }

    // A layer of the type naming the resource, with one affected chunk.
    static std::string Record(uint8 iType, const char* pName)
    {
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

    QelTest::TempTree oTree;
};

} // namespace

TEST_F(TerrainVegetationPackTest, NamesResolveUnderThePackAndCopiesShareThem)
{
    TerrainVegetationLayer oGrass;
    LoadInPack(oGrass, Record(0, "Grass"));
    GFXTexture* pTexture = oGrass.GetGrassTexture();
    ASSERT_NE(nullptr, pTexture);
    EXPECT_EQ(String("TerrainPack/Grass"), pTexture->GetName());
    EXPECT_EQ(1, pTexture->GetRefCount());

    TerrainVegetationLayer oTrees;
    LoadInPack(oTrees, Record(1, "Tree"));
    ObjectModel* pModel = oTrees.GetMeshModel();
    ASSERT_NE(nullptr, pModel);
    EXPECT_EQ(String("TerrainPack/Tree"), pModel->GetName());
    EXPECT_EQ(1, pModel->GetRefCount());
    EXPECT_EQ(nullptr, oTrees.GetGrassTexture());

    {
        TerrainVegetationLayer oGrassCopy, oTreesCopy;
        oGrassCopy.Copy(oGrass);
        oTreesCopy.Copy(oTrees);
        EXPECT_EQ(pTexture, oGrassCopy.GetGrassTexture());
        EXPECT_EQ(2, pTexture->GetRefCount());
        EXPECT_EQ(pModel, oTreesCopy.GetMeshModel());
        EXPECT_EQ(2, pModel->GetRefCount());
    }
    EXPECT_EQ(1, pTexture->GetRefCount()) << "a copy gives its reference back";
    EXPECT_EQ(1, pModel->GetRefCount());

    // The saved name is the resource's whole name.
    EXPECT_EQ(Record(0, "TerrainPack/Grass"), QelTest::SavedBytes(oGrass));
    EXPECT_EQ(Record(1, "TerrainPack/Tree"), QelTest::SavedBytes(oTrees));

    // A name the pack lacks leaves the layer without it; the rest loads.
    for (uint8 iType : {0, 1})
    {
        TerrainVegetationLayer o;
        LoadInPack(o, Record(iType, "Nothing"));
        EXPECT_EQ(nullptr, o.GetGrassTexture());
        EXPECT_EQ(nullptr, o.GetMeshModel());
        EXPECT_EQ(String("Layer"), o.GetName());
    }
}
