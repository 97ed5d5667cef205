// Scene preloading through the file manager's thread: a scene and its
// textures in a pack made by the pack builder, read a few per frame, then
// loaded with nothing left to read.
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFileBytes.h"
#include "EngineCore/HighLevel/Scene/SceneKernelTestSupport.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include <chrono>
#include <thread>

using namespace Torvane::EngineCore;
using QelTest::SceneFiles::CameraObject;
using QelTest::SceneFiles::PlainObject;
using QelTest::SceneFiles::SceneBytes;

namespace
{

// Each test composes scene, texture and model files as byte strings, and MountPack turns them into
// a real pack that the file manager searches. Frame then drives StartPreloading's work to its end,
// one file manager update and one step at a time. Progress runs from 0 to 1, and the polling loops
// give up after 5000 frames, so a stalled read fails an expectation instead of hanging the run.
// Afterwards the tests load the scenes and use reference counts and resource lookups to see what
// the preloading still holds and what it has released.
class ScenePreloadingTest : public QelTest::SceneKernelTest
{
protected:
    FileManager* Files() const { return Kernel::GetInstance()->GetFileManager(); }

    // Builds a pack of the files (paths under the work path) in a folder of
    // its own and mounts it; null when that fails.
    PakFile* MountPack(const std::vector<std::pair<std::string, std::string>>& aFiles)
    {
        PakFile oBuilder;
        for (const auto& o : aFiles)
        {
            Buffer oData;
            oData.AddData((uint32)o.second.size(), o.second.data());
            // The name given here is the path under which the engine later asks for the file, so
            // it must carry the folder and the extension that the scene or resource name leaves
            // out.
            if (!oBuilder.AddFile(String(o.first.c_str()), oData, false)) return nullptr;
        }
        oTree.MakeFolder("pack");
        if (!oBuilder.BuildPakFile(String("scenes"), String(oTree.Path("pack").c_str()), false, true))
            return nullptr;
        PakFile* pPak = nullptr;
        if (!QEL_ALLOC(pPak, true, 0) || !pPak) return nullptr;
        // The pack is read back from the path the builder reports. Until AddPakFile below, nothing
        // else knows of the object, so a failed load can free it on the spot.
        if (!pPak->LoadPakFile(oBuilder.GetBuiltFilePath(), false, nullptr, String("gam"), 0, nullptr))
        {
            Memory::Free(pPak, true);
            return nullptr;
        }
        pPak->SetUsePakSystem(true);
        Files()->AddPakFile(pPak);
        return pPak;
    }
    static void Unmount(PakFile* pPak)
    {
        // The close must come first, as the free ends the object's life; the pointer is dead for
        // the caller afterwards.
        pPak->Close();
        Memory::Free(pPak, true);
    }

    // One frame as the game runs it: the file manager, then a step. Waits a
    // little between frames so that the file thread makes progress.
    float Frame(Scene* p)
    {
        Files()->Update();
        const float f = p->StepPreloading();
        // With this pause, a loop of 5000 frames waits at least five seconds in total before it
        // gives up.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return f;
    }

    static std::string Texture(uint8_t iShade)
    {
        // The 12 bytes are 2 x 2 pixels of 3 bytes, all set to the shade.
        const QelTest::Bytes a = QelTest::MakeTGA(2, 2, 3, QelTest::Bytes(12, iShade), 2, false);
        return std::string(a.begin(), a.end());
    }

};

TEST_F(ScenePreloadingTest, TenTexturesArriveOneAFrameAndTheLoadFindsThemInMemory)
{
    SceneBytes b;
    std::vector<std::pair<std::string, std::string>> aFiles;
    for (int i = 0; i < 10; i++)
    {
        const std::string sName = "t" + std::to_string(i);
        b.aResources.push_back({Resource::kTypeTexture, sName});
        // The shades run from 0 to 180 and so stay within a byte.
        aFiles.push_back({"Resources/Textures/" + sName + ".tga", Texture((uint8_t)(20 * i))});
    }
    // Only t3 and t7 are used by the scene itself; the other eight textures appear just in its
    // resource list, which lets the end of the test tell used from merely preloaded ones.
    b.sBackgroundTexture = "t3";
    b.aSkyBoxTextures[1] = "t7";
    b.aObjects = {PlainObject(1), CameraObject(2)};
    b.iActiveCamera = 2;
    aFiles.push_back({"Scenes/ride.scn", b.Bytes()});
    PakFile* pPak = MountPack(aFiles);
    ASSERT_NE(nullptr, pPak);

    Scene* p = NewScene("ride");
    // An idle scene also reports 1, so the status alone cannot tell a finished preloading from one
    // never started; IsPreloading can.
    EXPECT_EQ(1.0f, p->GetPreloadingStatus()) << "nothing to preload";
    ASSERT_TRUE(p->StartPreloading(Array<String>(), 0));
    EXPECT_TRUE(p->IsPreloading());
    EXPECT_EQ(0.0f, p->GetPreloadingStatus()) << "the scene file is being read";

    // Starting with 0 keeps back() valid and stops the first waiting frames from being recorded as
    // a change.
    std::vector<float> aSeen = {0.0f};
    for (int i = 0; i < 5000 && aSeen.back() != 1.0f; i++)
    {
        const float f = Frame(p);
        ASSERT_GE(f, 0.0f);
        // Only changes are kept, because how many frames pass while the file thread reads depends
        // on timing. Two textures arriving in one step would skip a value, say from 0.2 to 0.4,
        // and leave ten entries instead of eleven.
        if (f != aSeen.back()) aSeen.push_back(f);
    }
    const std::vector<float> aTenths = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    ASSERT_EQ(aTenths.size(), aSeen.size());
    for (size_t i = 0; i < aTenths.size(); i++) EXPECT_FLOAT_EQ(aTenths[i], aSeen[i]);
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    for (int i = 0; i < 10; i++)
        EXPECT_NE(nullptr, pFactory->SearchResource(Resource::kTypeTexture,
                                                    String(("t" + std::to_string(i)).c_str())));

    // With the pack gone only memory can answer.
    Unmount(pPak);
    // Cleared here so that the warning count covers the load alone.
    oLog.Clear();
    ASSERT_TRUE(p->Load());
    EXPECT_EQ(0u, oLog.Count('W'));
    EXPECT_EQ(2u, p->GetObjectCount());
    EXPECT_NE(nullptr, p->GetActiveCamera());
    ASSERT_NE(nullptr, p->GetBackgroundTexture());
    EXPECT_EQ(String("t3"), p->GetBackgroundTexture()->GetName());
    ASSERT_NE(nullptr, p->GetSkyBoxTexture(SceneRenderSettings::kSkyBoxNegativeY));
    EXPECT_FALSE(p->IsPreloading());
    EXPECT_EQ(1.0f, p->GetPreloadingStatus());
    // The preloading let go of what the scene does not use.
    EXPECT_EQ(nullptr, pFactory->SearchResource(Resource::kTypeTexture, String("t0")));
    EXPECT_EQ(1, p->GetBackgroundTexture()->GetRefCount()) << "the scene's own";
}

TEST_F(ScenePreloadingTest, RefusalsAndFilesWithoutResources)
{
    SceneBytes b;
    // A file of this version has no resource entry, so the preloading has nothing to fetch after
    // the scene file itself.
    b.v = 23;
    b.aObjects = {PlainObject(4)};
    PakFile* pPak =
        MountPack({{"Scenes/old.scn", b.Bytes()}, {"sub/Scenes/inner.scn", SceneBytes().Bytes()}});
    ASSERT_NE(nullptr, pPak);

    Scene* p = NewScene("old");
    ASSERT_TRUE(p->StartPreloading(Array<String>(), 3));
    oLog.Clear();
    // The refusal must leave the first preloading undisturbed: the loop below still brings that
    // one to 1.
    EXPECT_FALSE(p->StartPreloading(Array<String>(), 3));
    EXPECT_TRUE(oLog.Has('W', "Trying to preload a scene that is already preloading"));
    float f = 0.0f;
    for (int i = 0; i < 5000 && f != 1.0f; i++) f = Frame(p);
    EXPECT_EQ(1.0f, f) << "a file without a resource entry is done once read";
    ASSERT_TRUE(p->Load());
    EXPECT_EQ(1u, p->GetObjectCount());
    oLog.Clear();
    // The load has ended the preloading, so this refusal comes from the loaded state, as its
    // different warning shows.
    EXPECT_FALSE(p->StartPreloading(Array<String>(), 1));
    EXPECT_TRUE(oLog.Has('W', "Trying to preload a scene that is already loaded"));

    Scene* pNameless = NewScene("nameless");
    pNameless->SetName(String());
    oLog.Clear();
    EXPECT_FALSE(pNameless->StartPreloading(Array<String>(), 1));
    EXPECT_TRUE(oLog.Has('W', "Trying to preload a scene with an empty file name"));
    EXPECT_FALSE(pNameless->IsPreloading());

    // A scene in a folder is found under that folder's "Scenes/".
    Scene* pInner = NewScene("sub/inner");
    ASSERT_TRUE(pInner->StartPreloading(Array<String>(), 1));
    f = 0.0f;
    for (int i = 0; i < 5000 && f != 1.0f; i++) f = Frame(pInner);
    EXPECT_EQ(1.0f, f);
    EXPECT_TRUE(pInner->Load());

    // A file that is nowhere ends the preloading with nothing to hold; the
    // load then fails.
    Scene* pMissing = NewScene("missing");
    ASSERT_TRUE(pMissing->StartPreloading(Array<String>(), 1));
    f = 0.0f;
    // Unlike the loops above, this one stops at the first value other than 0, so a negative or
    // partial result would be caught by the next check.
    for (int i = 0; i < 5000 && f == 0.0f; i++) f = Frame(pMissing);
    EXPECT_EQ(1.0f, f);
    EXPECT_FALSE(pMissing->IsPreloading());
    EXPECT_FALSE(pMissing->Load());
}

TEST_F(ScenePreloadingTest, ModelsAreReadAheadAndHeldAfterTheLoad)
{
    QelTest::Records::RecordBytes oDefault;
    // The reference list is a count, then a type byte and a name for each entry.
    const std::string sReferences = QelTest::Records::U32(1) + QelTest::Records::U8(Resource::kTypeTexture) +
                                    QelTest::Records::Str("skin");
    const std::string sModel = QelTest::Records::ModelFile("NcX", 6, 0, oDefault.Bytes(), sReferences);
    SceneBytes b;
    // The scene lists only the floor; the skin can be reached solely through the crate model's own
    // references.
    b.aResources = {{Resource::kTypeTexture, "floor"}};
    PakFile* pPak = MountPack({{"Scenes/level.scn", b.Bytes()},
                               {"Models/crate.mdo", sModel},
                               {"Resources/Textures/floor.tga", Texture(10)},
                               {"Resources/Textures/skin.tga", Texture(90)}});
    ASSERT_NE(nullptr, pPak);
    ObjectModelFactory* pModels = Kernel::GetInstance()->GetObjectModelFactory();
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();

    Scene* p = NewScene("level");
    Array<String> aNames;
    // The bare model name stands for "Models/crate.mdo" in the pack.
    aNames.Add(String("crate"));
    ASSERT_TRUE(p->StartPreloading(aNames, 1));
    float f = 0.0f;
    bool bModelsPending = true;
    for (int i = 0; i < 5000 && f != 1.0f; i++)
    {
        f = Frame(p);
        if (f > 0.0f) bModelsPending = false;
        ASSERT_TRUE(f == 0.0f || !bModelsPending);
    }
    ASSERT_EQ(1.0f, f);
    EXPECT_NE(nullptr, pFactory->SearchResource(Resource::kTypeTexture, String("skin")))
        << "the model's texture";
    EXPECT_NE(nullptr, pFactory->SearchResource(Resource::kTypeTexture, String("floor")));

    // The model the game made meanwhile is held by the scene once loaded.
    ObjectModel* pCrate = pModels->GetObjectModel(String("crate"));
    ASSERT_NE(nullptr, pCrate);
    ASSERT_TRUE(p->Load());
    ASSERT_EQ(1u, p->GetHeldObjectModelCount());
    EXPECT_EQ(pCrate, p->GetHeldObjectModelAt(0));
    // One reference is the test's own from GetObjectModel, the other the scene's.
    EXPECT_EQ(2, pCrate->GetRefCount());
    // The skin was held by the preloading alone: it is gone although the model that lists it is
    // still alive.
    EXPECT_EQ(nullptr, pFactory->SearchResource(Resource::kTypeTexture, String("skin")));

    // The argument decides whether the held models are released: false keeps them, true drops the
    // scene's references and leaves only the test's.
    p->StopPreloading(false);
    EXPECT_EQ(1u, p->GetHeldObjectModelCount()) << "kept";
    p->StopPreloading(true);
    EXPECT_EQ(0u, p->GetHeldObjectModelCount());
    EXPECT_EQ(1, pCrate->GetRefCount());
    pCrate->Release();
}

} // namespace
