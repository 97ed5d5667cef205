// The shape package on the movie of a subset's first effect map, called
// through the slots on a generated Theora clip: play, pause, stop and the
// cursor as the movie's own, the colour key's tolerance byte, and which movie
// a subset has (its record's before its material's, none without material).
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Torvane::EngineCore;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// Fixture with one shape object whose mesh has two subsets. Only subset 0 is given a material, and
// that material's effect map 0 is pMovie, so subset 1 serves as the case without one. Tests drive
// the movie through the slots and check the result on the MOVMovie itself.
class ShapeMovieBindingTest : public QelTest::MovieKernelTest
{
protected:
    void SetUp() override
    {
        QelTest::MovieKernelTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested here before anything is built on it.
        if (HasFatalFailure()) return;
        QEL_ALLOC(pGame, true, 0);
        pCalls.reset(new QelTest::ScriptCalls(pGame));
        pMovie = OpenClip(QelTest::MakeClip(oRecipe));
        ASSERT_NE(nullptr, pMovie);
        pMovie->SetName(String("Clip"));
        ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
        pMaterial->SetEffectMap0Movie(pMovie);
        ASSERT_TRUE(GFXMesh::Create(&pMesh));
        pMesh->CreateSubset();
        pMesh->CreateSubset();
        // The object is created as a shape, which is what the unchecked cast of its shape
        // attributes on the next line relies on.
        pObject = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeShape, 0);
        auto* pShape = static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
        ASSERT_TRUE(pShape->CreateMeshInstance(pMesh));
        pInstance = pShape->GetMeshInstance();
        pInstance->SetMaterial(0, pMaterial);
    }
    // Undoes SetUp in reverse: the script calls go before the game they were built with, the
    // object before the mesh, material and movie it uses, and the base last. The null checks
    // matter because a failed ASSERT in SetUp leaves the later members null.
    void TearDown() override
    {
        pCalls.reset();
        if (pObject) pObject->Release();
        for (Resource* p : {(Resource*)pMesh, (Resource*)pMaterial, (Resource*)pMovie})
            if (p) p->Release();
        if (pGame) pGame->Release();
        QelTest::MovieKernelTest::TearDown();
    }
    // Asks the slot for exactly one result and reads it as a number; the subset index travels as a
    // float, like other script numbers.
    float Number(uint32 iSlot, uint32 iSubset)
    {
        return pCalls->Slot(iSlot, {pCalls->HandleTo(pObject), QelTest::ScriptNumber((float)iSubset)}, 1)[0].fNumber;
    }
    void Do(uint32 iSlot, uint32 iSubset)
    {
        pCalls->Slot0(iSlot, {pCalls->HandleTo(pObject), QelTest::ScriptNumber((float)iSubset)});
    }

    QelMedia::ClipRecipe oRecipe;
    Game* pGame = nullptr;
    std::unique_ptr<QelTest::ScriptCalls> pCalls;
    MOVMovie* pMovie = nullptr;
    GFXMaterial* pMaterial = nullptr;
    GFXMesh* pMesh = nullptr;
    Object* pObject = nullptr;
    // Borrowed from the shape's attributes, so TearDown doesn't release it.
    GFXMeshInstance* pInstance = nullptr;
};

} // namespace

TEST_F(ShapeMovieBindingTest, PlayPauseStopAndTheCursorActOnTheMaterialsMovie)
{
    pCalls->Run([&] {
        // Moves the cursor off zero first, so that the comparisons below can't pass merely because
        // both sides are 0.
        Step(pMovie, 0.25f);
        const float fCursor = Number(Slot::shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor, 0);
        EXPECT_GT(fCursor, 0.0f);
        EXPECT_EQ(pMovie->GetPlaybackCursorInSeconds(), fCursor);
        EXPECT_EQ(pMovie->GetPlaybackProgress(),
                  Number(Slot::shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress, 0));
        EXPECT_EQ(pMovie->GetBufferringProgress(),
                  Number(Slot::shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress, 0));

        Do(Slot::shape_pauseMeshSubsetMaterialEffectMap0Movie, 0);
        EXPECT_TRUE(pMovie->IsPaused());
        // The same quarter second that moved the cursor before; only the pause can keep it at
        // fCursor now.
        Step(pMovie, 0.25f);
        EXPECT_EQ(fCursor, Number(Slot::shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor, 0))
            << "a paused movie stands";
        Do(Slot::shape_playMeshSubsetMaterialEffectMap0Movie, 0);
        EXPECT_FALSE(pMovie->IsPaused());
        Step(pMovie, 0.25f);
        EXPECT_GT(Number(Slot::shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor, 0), fCursor);

        // Stopped, it starts again from its beginning.
        Do(Slot::shape_stopMeshSubsetMaterialEffectMap0Movie, 0);
        // No time passes in this step, so the cursor can be compared with exactly 0.
        Step(pMovie, 0.0f);
        EXPECT_EQ(0.0f, Number(Slot::shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor, 0));

        // Subset 1 has no material: no movie.
        EXPECT_EQ(-1.0f, Number(Slot::shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor, 1));
    });
}

TEST_F(ShapeMovieBindingTest, TheToleranceBecomesTheKeysAlphaByteAndANegativeOneTurnsKeyingOff)
{
    struct Case
    {
        float fTolerance;
        bool bKeyed;
        uint8 iByte;
    };
    // A tolerance of 0.5 gives 0.5 * 255 = 127.5, stored as 127: the fraction is dropped, not
    // rounded. Zero still keys. The negative row follows keyed ones, so the flag must be cleared,
    // and the last row must set it again.
    const Case kCases[] = {{0.0f, true, 0}, {0.5f, true, 127}, {-1.0f, false, 0}, {1.0f, true, 255}};
    pCalls->Run([&] {
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.fTolerance);
            pCalls->Slot0(Slot::shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor,
                          {pCalls->HandleTo(pObject), QelTest::ScriptNumber(0), QelTest::ScriptNumber(1),
                           QelTest::ScriptNumber(0.5f), QelTest::ScriptNumber(0),
                           QelTest::ScriptNumber(c.fTolerance)});
            EXPECT_EQ(c.bKeyed, (pMovie->GetFlags() & MOVMovie::kFlagColorKey) != 0);
            // With keying off the colour isn't compared, so iByte in the negative row is only a
            // filler.
            if (c.bKeyed)
            {
                // The colour (1, 0.5, 0) passed above becomes the bytes 255, 127, 0, with green
                // cut down the same way as the tolerance.
                EXPECT_EQ(GFXColor::FromBytes(255, 127, 0, c.iByte), pMovie->GetColorKey());
            }
        }
    });
}

TEST_F(ShapeMovieBindingTest, ARecordsMovieComesBeforeTheMaterialsAndNeedsAMaterialEntry)
{
    MOVMovie* pOther = OpenClip(QelTest::MakeClip(oRecipe), "other.ogg");
    ASSERT_NE(nullptr, pOther);
    // The override below finds this movie by that name.
    pOther->SetName(String("Other"));
    pCalls->Run([&] {
        // Overridden by name with kind 4 through the binding.
        pCalls->Slot0(Slot::shape_overrideMeshSubsetMaterialEffectMap0,
                      {pCalls->HandleTo(pObject), QelTest::ScriptNumber(0), QelTest::ScriptText("Other"),
                       QelTest::ScriptNumber(4)});
        // A failed ASSERT here leaves only the lambda.
        ASSERT_EQ(pOther, pInstance->GetOverriddenParams(0)->aSources[GFXMeshInstance::kMapBase]);
        Do(Slot::shape_pauseMeshSubsetMaterialEffectMap0Movie, 0);
        EXPECT_TRUE(pOther->IsPaused());
        EXPECT_FALSE(pMovie->IsPaused());

        // The same override on subset 1, which has no material: no movie.
        pInstance->SetOverriddenBaseMap(1, pOther);
        // pOther is still paused from the call on subset 0, so a play that wrongly reached it
        // would show as unpaused.
        Do(Slot::shape_playMeshSubsetMaterialEffectMap0Movie, 1);
        EXPECT_TRUE(pOther->IsPaused());
        EXPECT_EQ(-1.0f, Number(Slot::shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress, 1));
    });
    // Both subsets' overrides refer to pOther, so they are cleared before the test gives up its
    // reference.
    pInstance->ClearOverrides();
    pOther->Release();
}
