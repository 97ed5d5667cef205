//------------------------------------------------------------------------------
// The frame pass with changed viewports, cameras or targets: render maps,
// stereo eyes, tiles and pixel buffers, cube faces and panoramas, and the
// frames of a full-screen overlay movie.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

namespace Torvane
{
namespace EngineCore
{

bool Renderer::PrepareRenderMaps()
{
    return true;
}

bool Renderer::DrawStereo(Scene* pScene, float, float, uint8, bool bClear)
{
    // Both eyes see the same picture until the stereo pass is drawn.
    return Draw(pScene, bClear);
}

bool Renderer::DrawTile(Scene*, float, float, float, float, bool)
{
    return false;
}

bool Renderer::DrawToPixelBuffer(Scene*, uint16, uint16, GFXPixelBuffer*)
{
    return false;
}

bool Renderer::DrawCubeFace(Scene*, uint8, bool)
{
    return false;
}

bool Renderer::DrawPanoramic(Scene*, bool)
{
    return false;
}

bool Renderer::DrawOverlayMovie(MOVMovie*)
{
    return true;
}

bool Renderer::DrawOverlayMovieTexture(GFXTexture*)
{
    return true;
}

} // namespace EngineCore
} // namespace Torvane
