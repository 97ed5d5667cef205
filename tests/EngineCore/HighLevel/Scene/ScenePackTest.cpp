// The game's scenes from the pack the build ships: the game references the
// menu and the seven stages, all load, and each holds the tagged objects the
// game looks for, its camera (a stage's with its sensors, its contact model
// and its two children), background and fog; the helpers play the tube's
// path and carry their sound banks; preloading a stage holds every resource
// its file lists.
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/TextureTestSupport.h"
#include "support/ShippedPack.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

class ScenePackTest : public QelTest::TextureKernelTest
{
protected:
    static void SetUpTestSuite() { QelTest::SuitePack::Build(); }
    static void TearDownTestSuite() { QelTest::SuitePack::Drop(); }

    void SetUp() override
    {
        TextureKernelTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QelTest::SuitePack::Built());
        ASSERT_TRUE(QelTest::SuitePack::Mount());
        pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
        ASSERT_NE(nullptr, pGame);
    }
    void TearDown() override
    {
        if (pGame)
        {
            pGame->UnloadAllReferencedScenes();
            pGame->Release();
        }
        TextureKernelTest::TearDown();
    }

    Game* pGame = nullptr;
};

TEST_F(ScenePackTest, TheGameLoadsItsEightScenesWithTheObjectsItLooksFor)
{
    ASSERT_EQ(8u, pGame->GetReferencedSceneCount());
    ASSERT_TRUE(pGame->LoadAllReferencedScenes()) << oLog.Texts('W').size();

    struct Expected
    {
        const char* pName;
        uint32 iBackground;
        float fFog;
        bool bStage;
    };
    const Expected aScenes[] = {{"menu", 0x141428FF, 0.01f, false},   {"stage1", 0x101830FF, 0.008f, true},
                                {"stage2", 0x281018FF, 0.008f, true}, {"stage3", 0x0C2014FF, 0.009f, true},
                                {"stage4", 0x201C08FF, 0.009f, true}, {"stage5", 0x180828FF, 0.01f, true},
                                {"stage6", 0x081C24FF, 0.009f, true}, {"stage7", 0x201008FF, 0.009f, true}};
    for (const Expected& e : aScenes)
    {
        SCOPED_TRACE(e.pName);
        Scene* p = pGame->GetReferencedScene(e.pName);
        ASSERT_NE(nullptr, p);
        EXPECT_TRUE(p->IsLoaded());
        // Each loads with the sector tree the content tool built.
        EXPECT_FALSE(oLog.Has('M', std::string("Sectorizing scene '") + e.pName + "'"));
        EXPECT_NE(0u, p->GetSectorManager()->GetSectorCount());
        EXPECT_EQ(e.iBackground, p->GetBackgroundColor().iRGBA);
        EXPECT_FLOAT_EQ(e.fFog, p->GetFogDensity());
        ASSERT_NE(nullptr, p->GetActiveCamera());
        EXPECT_TRUE(p->GetActiveCamera()->HasAttributes(Object::kTypeCamera));
        // Both helpers ride the tube's path: the clip "TubePath" on its
        // channel "path"; the camera's carries the effects, the object
        // path its watched sound.
        for (const char* pHelper : {"cam_helper", "obj_helper"})
        {
            SCOPED_TRACE(pHelper);
            const Object* pWithSound = p->GetTaggedObject(String(pHelper));
            ASSERT_NE(nullptr, pWithSound);
            ASSERT_NE(nullptr, pWithSound->GetSoundController());
            ASSERT_NE(nullptr, pWithSound->GetSoundController()->GetSoundBank());
            EXPECT_STREQ(pHelper[0] == 'c' ? "Effects" : "PathSounds",
                         pWithSound->GetSoundController()->GetSoundBank()->GetName().GetBuffer());
            const Object* pObject = p->GetTaggedObject(String(pHelper));
            ASSERT_NE(nullptr, pObject);
            const AnimController* pAnimation = pObject->GetAnimController();
            ASSERT_NE(nullptr, pAnimation);
            ASSERT_NE(nullptr, pAnimation->GetAnimBank());
            EXPECT_STREQ("TubePath", pAnimation->GetAnimBank()->GetName().GetBuffer());
            EXPECT_STREQ("path", pAnimation->GetObjectChannelName().GetBuffer());
            EXPECT_NE(0u, pAnimation->GetFlags() & AnimController::kFlagPlaybackEnabled);
            const AnimClip* pClip = pAnimation->GetAnimBank()->GetClip(pAnimation->GetClipID(0));
            ASSERT_NE(nullptr, pClip);
            EXPECT_NE(nullptr, pClip->GetChannel(pAnimation->GetObjectChannelID())) << "the clip plays the channel";
        }
        // A stage's camera carries the ride's two box sensors, 0 and 100,
        // runs the contact model, and has the collection's bursts and the
        // Blitz sparks as its children.
        const Object* pCamera = p->GetActiveCamera();
        const ObjectSensorAttributes* pSensors =
            static_cast<const ObjectSensorAttributes*>(pCamera->GetAttributes(Object::kTypeSensor));
        EXPECT_EQ(e.bStage, pSensors != nullptr);
        EXPECT_EQ(e.bStage, pCamera->GetAIController() && pCamera->GetAIController()->GetAIInstance("CamAI"));
        const ObjectGroupAttributes* pChildren = pCamera->GetGroupAttributes();
        EXPECT_EQ(e.bStage ? 2u : 0u, pChildren ? pChildren->GetSubObjectCount() : 0u);
        if (e.bStage && pChildren && pChildren->GetSubObjectCount() == 2)
        {
            for (uint32 i = 0; i < 2; i++)
            {
                const ObjectSfxAttributes* pSfx = static_cast<const ObjectSfxAttributes*>(
                    pChildren->GetSubObjectAt(i)->GetAttributes(Object::kTypeSfx));
                ASSERT_NE(nullptr, pSfx);
                EXPECT_EQ(i ? 2u : 3u, pSfx->GetParticleEmitterCount()) << "child " << i;
            }
        }
        if (pSensors)
        {
            ASSERT_EQ(2u, pSensors->GetSensorCount());
            for (uint32 i = 0; i < 2; i++)
            {
                EXPECT_EQ(i ? 100 : 0, pSensors->GetSensorIDAt(i));
                EXPECT_EQ(kObjectSensorShapeTypeBox, pSensors->GetSensorShapeTypeAt(i));
                EXPECT_EQ(kObjectSensorTypeDefault, pSensors->GetSensorTypeAt(i));
                EXPECT_TRUE(pSensors->IsSensorActiveAt(i));
            }
        }
        const Object* pTube = p->GetTaggedObject(String("putki"));
        ASSERT_NE(nullptr, pTube);
        const ObjectShapeAttributes* pShape =
            static_cast<const ObjectShapeAttributes*>(pTube->GetAttributes(Object::kTypeShape));
        ASSERT_NE(nullptr, pShape);
        ASSERT_NE(nullptr, pShape->GetMeshInstance()) << "the tube's mesh";
        // Each also holds its light; a stage's camera its two children.
        EXPECT_EQ(e.bStage ? 7u : 5u, p->GetObjectCount());
    }
}

TEST_F(ScenePackTest, PreloadingAStageHoldsEveryResourceItsFileLists)
{
    Scene* p = pGame->GetReferencedScene("stage1");
    ASSERT_NE(nullptr, p);
    ASSERT_FALSE(p->IsLoaded());

    // The file's resource entry, read as the file holds it.
    std::vector<std::pair<uint32, std::string>> aListed;
    {
        File oFile;
        uint8 iVersion = 0;
        ASSERT_TRUE(p->OpenForLoadAndCheckHeader(oFile, iVersion, Scene::kFileVersion));
        uint32 iSize = 0, iCount = 0;
        oFile >> iSize >> iCount;
        for (uint32 i = 0; i < iCount; i++)
        {
            uint8 iType = 0;
            String sName;
            oFile >> iType >> sName;
            aListed.push_back({iType, sName.GetBuffer()});
        }
        oFile.Close();
    }
    const auto Listed = [&](uint32 iType, const char* pName) {
        return std::find(aListed.begin(), aListed.end(), std::make_pair(iType, std::string(pName))) != aListed.end();
    };
    EXPECT_TRUE(Listed(Resource::kTypeMesh, "Tube"));
    EXPECT_TRUE(Listed(Resource::kTypeMaterial, "SongTube1"));
    EXPECT_TRUE(Listed(Resource::kTypeAnimBank, "TubePath"));
    EXPECT_TRUE(Listed(Resource::kTypeAIModel, "CamAI"));
    EXPECT_TRUE(Listed(Resource::kTypeSoundBank, "Effects"));
    EXPECT_TRUE(Listed(Resource::kTypeSoundBank, "PathSounds"));
    // The scene's own music list.
    EXPECT_TRUE(Listed(Resource::kTypeMusic, "stage1_music0"));
    EXPECT_TRUE(Listed(Resource::kTypeMusic, "stage1_music1"));

    ASSERT_TRUE(p->StartPreloading(Array<String>(), 1));
    float f = 0.0f;
    for (int i = 0; i < 5000 && f < 1.0f; i++)
    {
        Kernel::GetInstance()->GetFileManager()->Update();
        f = p->StepPreloading();
        ASSERT_GE(f, 0.0f);
        if (f < 1.0f) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(1.0f, f);
    EXPECT_FALSE(p->IsLoaded()) << "the preloading only reads ahead";
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // Musics load only over an open sound device, which this fixture does
    // not start: they are read ahead and then refused with a warning.
    for (const auto& o : aListed)
    {
        if (o.first == Resource::kTypeMusic) continue;
        EXPECT_NE(nullptr, pFactory->SearchResource((Resource::Type)o.first, String(o.second.c_str()))) << o.second;
    }
    p->StopPreloading(true);
}

} // namespace
