//------------------------------------------------------------------------------
// Renders, once per frame before the main view, the reflection and the
// refraction image of every visible reflector into the render maps the
// reflector names. A reflection is the scene seen from the active camera
// mirrored in the reflector's plane, cut at that plane (oblique near plane)
// and at the reflector's clip distance in front of it; a refraction is the
// scene seen from the active camera itself, cut at the reversed plane.
//
// Each image is one ordinary camera pass of the renderer through a camera
// object the manager owns, drawn straight into the map's texture through a
// framebuffer object (texture path) or into the frame buffer's corner and
// copied into the texture (copy path). While an image is drawn the renderer's
// reflection-pass or refraction-pass flag is raised (the pass then keeps only
// reflectable or refractable objects) and its fog is preset from the
// reflector's fog settings; Update lowers both again.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class Object;
class Renderer;

class RendererReflectionManager
{
public:
    RendererReflectionManager();
    // Releases the temporary camera and frees the list.
    ~RendererReflectionManager();

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }

    // Rebuilds the reflector list and draws every image of the frame; nothing
    // without a renderer, scene, device, render-to-texture support or an
    // active camera. Leaves the renderer's pass and fog-preset flags lowered,
    // the main target's viewport and the renderer's frustum those of the
    // active camera, and the temporary camera without render map. True.
    bool Update();

    // The reflectors the last Update drew, in its order: the ocean's first
    // (when the scene has one), then the scene's visible ones.
    uint32 GetReflectorCount() const { return aReflectors.GetCount(); }
    Object* GetReflectorAt(uint32 i) const { return aReflectors[i]; }
    // The camera every image is drawn through, made by the first update
    // that has a reflector to draw; null before, or when the object factory
    // could not make it.
    Object* GetTemporaryCamera() const { return pTemporaryCamera; }

private:
    RendererReflectionManager(const RendererReflectionManager&) = delete;
    RendererReflectionManager& operator=(const RendererReflectionManager&) = delete;

    // The scene's reflectors that may show this frame.
    void CollectReflectors();
    // Makes the temporary camera when it does not exist yet; false when it
    // cannot be made.
    bool CreateTemporaryCamera();
    // One image of one reflector into its map: the temporary camera's
    // placement, the far distance, clear colour and fog of the image, the
    // clip planes of the pass, and which pass it is.
    struct Image;
    void DrawImage(const Image& oImage);

    Renderer* pRenderer = nullptr;
    Array<Object*> aReflectors;
    Object* pTemporaryCamera = nullptr;
    // This frame's aspect factors of the images drawn by copy and straight
    // into textures, from the main target's viewport.
    float fCopyAspect = 1.0f;
    float fTextureAspect = 1.0f;
};

} // namespace EngineCore
} // namespace Torvane
