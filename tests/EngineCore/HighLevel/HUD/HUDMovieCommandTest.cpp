// HUD action commands 19 to 21 on the pack's Theora clip "Intro": a movie
// component's clip plays, pauses and stops; a component without a clip, or
// one that is gone, is left alone.
#include "HUDTestSupport.h"

#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "support/ShippedPack.h"

using namespace Torvane::EngineCore;
using QelTest::Program;

namespace
{

class HUDMovieCommandTest : public QelTest::MovieKernelTest
{
protected:
    void SetUp() override
    {
        MovieKernelTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QelTest::BuildShippedPack(oTree.Path()));
        ASSERT_TRUE(QelTest::MountShippedPack(oTree.Path()));
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
    }
    void TearDown() override
    {
        if (pTree) pTree->Release();
        MovieKernelTest::TearDown();
    }
    void Run(uint8_t iCommand, const HUDElement* E)
    {
        HUDAction* A = pTree->GetActionFromTag("movie");
        if (!A) A = pTree->CreateAction("movie");
        A->GetProgram().Empty();
        Program(A).Command(iCommand).Pointer(E).End();
        ASSERT_TRUE(pTree->CallAction(A));
        pTree->RunOneFrame(0.05f);
        EXPECT_FALSE(A->IsRunning());
    }

    HUDTree* pTree = nullptr;
};

} // namespace

TEST_F(HUDMovieCommandTest, ThePacksClipPlaysPausesAndStops)
{
    MOVMovie* pMovie = Player()->OpenMovie(String("Intro"));
    ASSERT_NE(nullptr, pMovie) << oLog.Problems();
    // The pack holds the clip packed: it arrives whole with its open, so the
    // headers are read at once, whatever the file thread is doing.
    EXPECT_FALSE(pMovie->IsNotOpen());
    EXPECT_GT(pMovie->GetVideoWidth(), 0);
    HUDElement* E = pTree->CreateElement(HUDElement::kTypeMovie, "intro");
    HUDElement* pEmpty = pTree->CreateElement(HUDElement::kTypeMovie, nullptr);
    ASSERT_TRUE(E && pEmpty);
    // The movie view takes a reference of its own; the one taken here goes.
    E->MovieSetClip(pMovie);
    pMovie->Release();

    Run(HUDAction::kCommandPlayMovie, E);
    EXPECT_TRUE(pMovie->IsPlaying());
    Step(pMovie, 0.25f);
    Run(HUDAction::kCommandPauseMovie, E);
    EXPECT_TRUE(pMovie->IsPaused());
    EXPECT_FALSE(pMovie->IsPlaying());
    Run(HUDAction::kCommandPlayMovie, E);
    EXPECT_FALSE(pMovie->IsPaused());
    EXPECT_TRUE(pMovie->IsPlaying());
    Run(HUDAction::kCommandStopMovie, E);
    EXPECT_FALSE(pMovie->IsPlaying());
    EXPECT_TRUE(pMovie->GetFlags() & MOVMovie::kFlagStopRequested);

    // No clip, and a destroyed component: nothing happens.
    Run(HUDAction::kCommandPlayMovie, pEmpty);
    pTree->DestroyElement(pEmpty);
    Run(HUDAction::kCommandPlayMovie, pEmpty);
    EXPECT_FALSE(pMovie->IsPlaying());
}
