// The scene package on the pack the build ships, through the slots of a real
// game, drawn by the renderer in the offscreen ES 1.1 context: stage 1's
// tagged objects, the ride's load of runtime collectibles made, tagged,
// placed and destroyed frame after frame, and a group of them combined into
// one object that draws the same pixels.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/PackCameraPassTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"
#include "support/MemoryCheck.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelX::AIEngineAPISlot;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;

namespace
{

// Runs scene slots on stage 1 and on the fixture's own scene, with collectibles made from a model
// of the pack. Run makes the game current and executes a body as one AI call; in it Call goes to a
// slot, and ObjectOf turns a returned handle back into the engine's object. Objects destroyed by a
// slot leave the scene only with the game's frame, so the load test alternates Run with
// RunOneFrame. The last test compares pixels read back before and after a group is combined.
class ScenePackScriptTest : public QelTest::PackCameraPassTest
{
protected:
    void SetUp() override
    {
        PackCameraPassTest::SetUp();
        // A failed ASSERT in the base SetUp does not stop this one by itself.
        if (HasFatalFailure()) return;
        QEL_ALLOC(pGame, true, 0);
        ASSERT_NE(nullptr, pGame);
        pCalls.reset(new QelTest::ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        if (pGame)
        {
            // Objects that a test left alive are destroyed while the game still exists to do it.
            pGame->DestroyAllRuntimeObjects();
            pGame->Release();
        }
        pGame = nullptr;
        PackCameraPassTest::TearDown();
    }

    // One AI call; the game is current again after its own frame.
    void Run(std::function<void()> f)
    {
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pCalls->Run(std::move(f));
    }
    std::vector<ScriptValue> Call(uint32 iSlot, std::initializer_list<ScriptValue> a, int iResults)
    {
        return pCalls->Slot(iSlot, a, iResults);
    }
    ScriptValue SceneHandle(Scene* p) { return pCalls->HandleTo(AIStack::kHandleScene, p); }
    Object* ObjectOf(const ScriptValue& v) const
    {
        // A result that is no handle, such as nil, gives null, so callers can assert on the object
        // alone.
        return v.IsHandle() ? static_cast<Object*>(pGame->GetAIStack()->GetTemporaryHandlePointer(
                                  v.GetHandleValue(), AIStack::kHandleObject))
                            : nullptr;
    }
    // A runtime collectible of the pack, made in the scene by the binding.
    Object* Collectible(Scene* pIn, const Vector3& vAt)
    {
        Object* p = ObjectOf(Call(scene_createRuntimeObject, {SceneHandle(pIn), ScriptText("diamondBLUE")}, 1)[0]);
        EXPECT_NE(nullptr, p);
        // A function that returns a value cannot use ASSERT, and EXPECT carries on after a
        // failure, so null is tested before the object is used.
        if (p)
        {
            p->GetTransform().SetTranslation(vAt, Transform::kSpaceGlobal);
            p->Update(true);
        }
        return p;
    }

    Game* pGame = nullptr;
    std::unique_ptr<QelTest::ScriptCalls> pCalls;
};

// Objects loaded with the stage can be found by their tags but not retagged by the slot; a
// collectible made at run time can be.
TEST_F(ScenePackScriptTest, Stage1sTaggedObjectsAndARuntimeCollectibleOfThePack)
{
    Scene* pStage = LoadScene("stage1");
    ASSERT_NE(nullptr, pStage);
    Run([&] {
        const ScriptValue s = SceneHandle(pStage);
        EXPECT_STREQ("stage1", Call(scene_getName, {s}, 1)[0].pString);
        for (const char* pTag : {"putki", "cam_helper", "obj_helper"})
        {
            const ScriptValue v = Call(scene_getTaggedObject, {s, ScriptText(pTag)}, 1)[0];
            ASSERT_NE(nullptr, ObjectOf(v)) << pTag;
            // The slot's handle has to lead to the same object that the engine finds for the tag,
            // not merely to some object.
            EXPECT_EQ(pStage->GetTaggedObject(String(pTag)), ObjectOf(v));
            EXPECT_STREQ(pTag, Call(scene_getObjectTag, {s, v}, 1)[0].pString);
            EXPECT_FALSE(Call(scene_setRuntimeObjectTag, {s, v, ScriptText("other")}, 1)[0].GetBooleanValue())
                << "loaded with the scene";
        }
        Object* p = Collectible(pStage, Vector3(0, 0, -5));
        ASSERT_NE(nullptr, p);
        EXPECT_TRUE(p->IsRuntime());
        EXPECT_STREQ("diamondBLUE", p->GetModel()->GetName().GetBuffer());
        EXPECT_TRUE(p->HasAttributes(Object::kTypeShape | Object::kTypeSensor));
        EXPECT_TRUE(Call(scene_setRuntimeObjectTag, {s, pCalls->HandleTo(p), ScriptText("gem")}, 1)[0]
                        .GetBooleanValue());
        EXPECT_EQ(p, ObjectOf(Call(scene_getTaggedObject, {s, ScriptText("gem")}, 1)[0]));
        // The count is read after the creation and already includes the collectible, so the last
        // index is the count less one. Script numbers are floats, hence the cast.
        EXPECT_EQ(p, ObjectOf(Call(scene_getObjectAt, {s, ScriptNumber((float)pStage->GetObjectCount() - 1)}, 1)[0]))
            << "listed after the stage's own objects";
    });
}

// A hundred frames make and destroy a thousand collectibles. Object count, tag count, the list
// awaiting destruction and memory must all end where they began.
TEST_F(ScenePackScriptTest, TheRidesLoadOfRuntimeObjectsLeavesTheSceneAndMemoryAsTheyWere)
{
    Scene* pStage = LoadScene("stage1");
    ASSERT_NE(nullptr, pStage);
    const int kPerFrame = 10, kFrames = 100;
    // Holds the objects of the latest frame only; they are destroyed by the frame after it.
    std::vector<Object*> aLive;
    // One frame of the ride: ten new collectibles, tagged and placed ahead,
    // and the ten of the frame before destroyed; then the game's frame end.
    auto Frame = [&](int iFrame) {
        Run([&] {
            const ScriptValue s = SceneHandle(pStage);
            std::vector<Object*> aNew;
            for (int i = 0; i < kPerFrame; i++)
            {
                Object* p = Collectible(pStage, Vector3((float)i, 0, -(float)iFrame));
                ASSERT_NE(nullptr, p);
                // Tags are unique across frames: frame 2, object 3 gives gem23. The warm-up uses
                // some of the same tags, which works because Finish destroys its objects before
                // the counted frames start.
                const std::string sTag = "gem" + std::to_string(iFrame * kPerFrame + i);
                EXPECT_TRUE(Call(scene_setRuntimeObjectTag, {s, pCalls->HandleTo(p), ScriptText(sTag.c_str())}, 1)[0]
                                .GetBooleanValue());
                aNew.push_back(p);
            }
            // The old ten go after the new ten are made, so twenty exist for a moment inside the
            // call.
            for (Object* p : aLive) Call(scene_destroyRuntimeObject, {s, pCalls->HandleTo(p)}, 0);
            aLive = aNew;
        });
        // Ends the frame, after which the destroyed objects no longer count in the scene. It must
        // follow each Run, or the counts checked below would still include them.
        ASSERT_TRUE(pGame->RunOneFrame());
    };
    auto Finish = [&]() {
        Run([&] {
            for (Object* p : aLive) Call(scene_destroyRuntimeObject, {SceneHandle(pStage), pCalls->HandleTo(p)}, 0);
        });
        // The pointers are dropped before the frame that removes their objects, so none is used
        // afterwards.
        aLive.clear();
        ASSERT_TRUE(pGame->RunOneFrame());
    };
    // The model, its resources and the tables' room are there before the
    // count starts.
    for (int i = 0; i < 3; i++) Frame(i);
    Finish();
    // Taken after the warm-up's objects are gone, so these are the stage's own numbers.
    const uint32 iObjects = pStage->GetObjectCount(), iTags = pStage->GetObjectTagCount();
    QelTest::MemoryCheck oMemory;
    for (int i = 0; i < kFrames; i++)
    {
        Frame(i);
        // Ten more than the stage's own in each frame: the new ones are there and the previous ten
        // have left.
        EXPECT_EQ(iObjects + (uint32)kPerFrame, pStage->GetObjectCount()) << "frame " << i;
    }
    Finish();
    EXPECT_EQ(iObjects, pStage->GetObjectCount());
    // No slot took the tags away, so they have to go together with their objects.
    EXPECT_EQ(iTags, pStage->GetObjectTagCount());
    EXPECT_EQ(0u, pGame->GetRuntimeObjectsAwaitingDestruction().GetCount());
    oMemory.Expect();
}

// Draws the same view twice, first from three separate parts and then from the combined object
// alone, and compares the two pixel by pixel.
TEST_F(ScenePackScriptTest, AGroupCombinedIntoOneRuntimeObjectDrawsTheSamePixelsAsItsParts)
{
    // Three collectibles under one runtime group, in front of the fixture
    // scene's camera.
    Object* pGroup = nullptr;
    std::vector<Object*> aParts;
    Run([&] {
        pGroup = ObjectOf(Call(scene_createRuntimeObject, {SceneHandle(pScene), ScriptText("")}, 1)[0]);
        ASSERT_NE(nullptr, pGroup);
        // The new object needs group attributes before parts can be added to it.
        pGroup->CreateAttributes(Object::kTypeGroup);
        for (float x : {-1.2f, 0.0f, 1.2f})
        {
            // The parts rise from left to right: x of -1.2, 0 and 1.2 give y of -0.36, 0 and 0.36.
            Object* p = Collectible(pScene, Vector3(x, 0.3f * x, -6));
            ASSERT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(p, true, ObjectGroupAttributes::kAppend));
            aParts.push_back(p);
        }
    });
    // An ASSERT inside the lambda leaves only the lambda, so the test checks here that all three
    // parts were really added.
    ASSERT_EQ(3u, aParts.size());
    // Draws a new frame and reads 64 by 64 pixels row by row, 4096 in all, so equal indices in two
    // results mean the same pixel.
    auto Pixels = [&]() {
        Frame(pScene);
        std::vector<QelTest::RGB> a;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) a.push_back(QelTest::ReadRGB(x, y));
        return a;
    };
    // The shift drops the lowest byte of the packed colour and keeps the three colour channels.
    const QelTest::RGB aBackground = QelTest::Channels(pScene->GetBackgroundColor().iRGBA >> 8);
    const std::vector<QelTest::RGB> aParted = Pixels();

    Object* pCombined = nullptr;
    Run([&] {
        pCombined = ObjectOf(
            Call(scene_combineRuntimeObjectsGroup, {SceneHandle(pScene), pCalls->HandleTo(pGroup)}, 1)[0]);
    });
    ASSERT_NE(nullptr, pCombined);
    EXPECT_TRUE(pCombined->IsRuntime());
    EXPECT_EQ(pScene, pCombined->GetScene());
    EXPECT_TRUE(pCombined->HasAttributes(Object::kTypeShape));
    EXPECT_EQ(3u, pGroup->GetGroupAttributes()->GetSubObjectCount()) << "the group stays";
    // The group still has its parts, and they would draw the same picture themselves. With them
    // hidden, only the combined object can produce the pixels.
    pGroup->GetGroupAttributes()->SetAllSubObjectsVisible(false);
    pCombined->AddFlags(Object::kFlagVisible);
    const std::vector<QelTest::RGB> aCombined = Pixels();

    int iShown = 0, iDifferent = 0;
    for (size_t i = 0; i < aParted.size(); i++)
    {
        // The wider tolerance of 8 keeps slight differences from the background from counting as a
        // collectible; the two drawings are held to 2.
        iShown += !QelTest::Near(aBackground, aParted[i], 8);
        iDifferent += !QelTest::Near(aParted[i], aCombined[i], 2);
    }
    // Without this, two empty frames would be equal and pass.
    EXPECT_LT(60, iShown) << "the collectibles cover part of the frame";
    EXPECT_EQ(0, iDifferent) << "pixels apart";
}

} // namespace
