// The editor overlay's frame: its queued draws checked by the pixels they
// leave in the offscreen target, the display-mode gate, the prepare-draw
// callbacks' order and the frame with nothing to show.
#include "EditionOverlayTestSupport.h"

namespace
{

using namespace QelTest;
using namespace Torvane::EngineCore;

class RendererEditionManagerTest : public EditionOverlayTest
{
};

//------------------------------------------------------------------------------
// Queues and the display mode
//------------------------------------------------------------------------------
TEST_F(RendererEditionManagerTest, DisplayModeThreeKeepsBothQueuesForTheNextFrame)
{
    pOverlay->QueryDraw3DLine(Vector3(-1, 0, -5), Vector3(1, 0, -5), GFXColor(0xFFFFFFFFu));
    pOverlay->QueryDraw2DText("x", Vector2(0, 0), 0.1f, GFXColor(0xFFFFFFFFu));
    pRenderer->SetDisplayMode(Renderer::kDisplayModeNoOverlays);
    EXPECT_FALSE(pOverlay->Draw(pScene, pCamera));
    Frame();
    EXPECT_EQ(1u, pOverlay->Get3DQueryCount());
    EXPECT_EQ(1u, pOverlay->Get2DQueryCount());

    pRenderer->SetDisplayMode(0);
    Frame();
    EXPECT_EQ(0u, pOverlay->Get3DQueryCount());
    EXPECT_EQ(0u, pOverlay->Get2DQueryCount());
}

} // namespace
