//------------------------------------------------------------------------------
// The renderer's 2D pass over the 3D image: the players' HUD trees and free
// text queries, drawn through the device's 2D primitives.
//
// Index:
//   queues            DrawTree, DrawText, EmptyQueries, Reset
//                     (RendererHUDManager.cpp)
//   frame steps       DrawOffscreenOutputs, IsEntireScreenCovered, Draw
//                     (RendererHUDManager.cpp)
//   element drawing   DrawTreeElement and one step per part of an element
//                     (RendererHUDManagerElement.cpp)
//
// The queues live for one frame: the kernel queues each player's tree before
// the frame pass, and the last Draw of the frame (the one with release)
// gives back every tree and font it held. A stereo frame draws twice without
// release and then empties the queues.
//
// Screen space is the device's 2D space: x and y from -1 to 1 across the
// viewport, y up.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class GFXDevice;
class GFXFont;
class GFXRenderMap;
class GFXTexture;
class HUDElement;
class HUDTree;
class Renderer;

class RendererHUDManager
{
public:
    // A text queued for this frame, drawn white over a black shadow beneath
    // every tree.
    struct DrawTextQuery
    {
        // One reference held; may be null (the device's default font).
        GFXFont* pFont = nullptr;
        String sText;
        // Lower-left and upper-right corners.
        Vector2 vMin;
        Vector2 vMax;
        uint8 iAlignment = 0;
    };

    RendererHUDManager();
    // Reset, then the queues' storage goes.
    ~RendererHUDManager();

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }

    //--------------------------------------------------------------------------
    // Queues
    //--------------------------------------------------------------------------
    // Queues a tree for this frame with one reference; null and a tree
    // already queued are ignored.
    void DrawTree(HUDTree* pTree);
    // Queues a copy of the text with a reference on the font (if any).
    void DrawText(const Vector2& vMin, const Vector2& vMax, const char* pText, GFXFont* pFont,
                  unsigned char iAlignment);
    // Both release every query's font and every tree, then empty the queues
    // keeping their storage.
    void EmptyQueries();
    void Reset() { EmptyQueries(); }

    const Array<HUDTree*>& GetQueuedTrees() const { return aTrees; }
    const Array<DrawTextQuery>& GetTextQueries() const { return aTextQueries; }
    // Trees queued since the manager was made.
    unsigned GetDrawnTreeCount() const { return iDrawnTreeCount; }

    //--------------------------------------------------------------------------
    // Frame steps
    //--------------------------------------------------------------------------
    // Each queued tree's off-screen outputs into their render maps; true.
    bool DrawOffscreenOutputs();
    // A queued tree's off-screen outputs, in order. An output without a map
    // texture touches nothing.
    void DrawTreeOffscreenOutputs(HUDTree* pTree);
    // Whether one opaque top-level rectangle of a queued tree hides the whole
    // screen, so that the 3D camera pass may be skipped.
    bool IsEntireScreenCovered() const;
    // The HUD pass: text queries, then every queued tree's visible roots.
    // With release the queues are emptied afterwards.
    void Draw(bool bRelease);

    // Width over height of the frame buffer as the player sees it, refreshed
    // by every Draw (1 before the first), and its inverse (0 for a ratio too
    // small to invert).
    float GetAspectRatio() const { return fAspectRatio; }
    float GetInverseAspectRatio() const { return fInverseAspectRatio; }
    // While a stereo frame is drawn: how much wider than the frame buffer's
    // an eye's picture is (2 for eyes one above the other, 0.5 side by
    // side, 1 otherwise); the aspect ratio takes it.
    void SetStereoAspectFactor(float f) { fStereoAspectFactor = f; }
    float GetStereoAspectFactor() const { return fStereoAspectFactor; }
    // The scale handed to the device's 2D pass.
    void Set2DScale(float f) { f2DScale = f; }
    float Get2DScale() const { return f2DScale; }

    //--------------------------------------------------------------------------
    // Element drawing (RendererHUDManagerElement.cpp)
    //--------------------------------------------------------------------------
    // Draws the element and, for a container, its children. vParentOrigin is
    // the parent's centre on screen, vParentScale its half width and half
    // height, fParentOpacity its opacity (0 to 1); a root takes (0, 0),
    // (1, 1) and 1.
    void DrawTreeElement(HUDElement* pElement, const Vector2& vParentOrigin, const Vector2& vParentScale,
                         float fParentOpacity);

private:
    RendererHUDManager(const RendererHUDManager&) = delete;
    RendererHUDManager& operator=(const RendererHUDManager&) = delete;

    // What the element's steps share: its box on screen and its colours.
    struct ElementFrame;

    GFXDevice* Device() const;
    // Whether a text reaches the device as UTF-8: with that encoding, and
    // always through a dynamic font (the given one or the device's default),
    // which numbers its glyphs in the order it made them and so cannot take
    // bytes as glyph numbers.
    static bool IsTextUTF8(uint8 iEncoding, const GFXFont* pFont, const GFXDevice* pDevice);
    // The map's colour texture once it has pixels on the device; null for
    // no map, or a map not sized yet (its texture is still empty).
    static GFXTexture* MapTexture(const GFXRenderMap* pMap);
    void DrawTextQueries();
    void DrawElementBackground(const HUDElement& e, const ElementFrame& f);
    void DrawElementBorder(const HUDElement& e, const ElementFrame& f);
    void DrawElementText(const HUDElement& e, const ElementFrame& f);
    void DrawElementList(HUDElement& e, const ElementFrame& f);
    void DrawElementListScrollBar(const HUDElement& e, const ElementFrame& f, GFXColor cBackground,
                                  GFXColor cThumb, GFXColor cArrows);
    void DrawElementListRows(const HUDElement& e, const ElementFrame& f, GFXColor cForeground,
                             GFXColor cSelectedForeground, GFXColor cIcon);
    void DrawElementMedia(const HUDElement& e, const ElementFrame& f);
    void DrawElementSliderThumb(const HUDElement& e, const ElementFrame& f);
    // One primitive of the element's shape over the box; nothing for an
    // unknown shape.
    void DrawShape(const HUDElement& e, const Vector2& vMin, const Vector2& vMax, float fRotation,
                   bool bFilled, GFXColor c, GFXTexture* pTexture, const float aCuts[4],
                   const Vector2& vOffset, const Vector2& vScale, uint8 iAddressU, uint8 iAddressV);
    // A textured rectangle of the list's local space (0 to 1, y up).
    void DrawListPiece(const HUDElement& e, const ElementFrame& f, float u0, float v0, float u1, float v1,
                       GFXColor c, GFXTexture* pTexture);

    Renderer* pRenderer = nullptr;
    Array<DrawTextQuery> aTextQueries;
    Array<HUDTree*> aTrees;
    float fAspectRatio = 1.0f;
    float fInverseAspectRatio = 1.0f;
    float fStereoAspectFactor = 1.0f;
    float f2DScale = 1.0f;
    unsigned iDrawnTreeCount = 0;
    // The one clock every edit field's cursor blinks by.
    Timer oCursorClock;
    // Scratch of the secure edit field's asterisks.
    String sSecureText;
};

} // namespace EngineCore
} // namespace Torvane
