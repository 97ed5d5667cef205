//------------------------------------------------------------------------------
// The projector part of an object (type bit 0x200): it casts a picture onto
// the geometry in front of the object (its -Z axis), like a slide projector.
// The picture is a texture, a texture clip, a render map, a movie or a pixel
// map, held by one reference. The part keeps the projection (perspective or
// orthographic, with its clip distances), its matrix and its frustum in
// global space, which the renderer culls with and hands to the graphics
// device, with a tint whose alpha is the projection's opacity.
//
// The frustum follows the object: it is rebuilt on every object update. The
// object's box from this part is the frustum's.
//
// Section (none in records before version 38):
//   flags                                      uint32
//   near clip, far clip, aspect, field of      5 x float32
//   view, orthographic size
//   colour                                     GFXColor
//   blend mode, map kind                       uint8 each
//   map name                                   string, empty without map
//   clip mask                                  uint16, version 47 on
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

namespace Torvane
{
namespace EngineCore
{

class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class GFXTextureClip;
class MOVMovie;

class ObjectProjectorAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32
    {
        kFlagOrthographic = 0x01,
        // Projects only onto its own parent object.
        kFlagParentOnly = 0x02,
        // Projects only onto objects below its own parent.
        kFlagParentDescendantsOnly = 0x04,
        kFlagNotOnShapes = 0x08,
        kFlagNotOnTerrain = 0x10,
    };

    static const uint8 kFirstSectionVersion = 38;
    static const uint8 kClipMaskVersion = 47;
    static constexpr float kMinClip = 0.001f;
    static constexpr float kMinFov = 0.001f;

    ObjectProjectorAttributes();
    ~ObjectProjectorAttributes() override;

    //--------------------------------------------------------------------------
    // The map: the same resource again changes nothing; any other releases
    // the current one, and a null one leaves the kind 0.
    //--------------------------------------------------------------------------
    void SetMapAsUnknown();
    void SetMapAsTexture(GFXTexture* p);
    void SetMapAsTextureClip(GFXTextureClip* p);
    void SetMapAsRenderMap(GFXRenderMap* p);
    void SetMapAsMovie(MOVMovie* p);
    void SetMapAsPixelMap(GFXPixelMap* p);
    GFXMaterial::TextureMapType GetMapType() const { return (GFXMaterial::TextureMapType)iMapType; }
    Resource* GetMap() const { return pMap; }

    //--------------------------------------------------------------------------
    // Settings. Those of the projection rebuild its matrix and mark the
    // owner's bounds out of date.
    //--------------------------------------------------------------------------
    void SetColor(GFXColor c) { cColor = c; }
    GFXColor GetColor() const { return cColor; }
    void SetBlendMode(uint8 i) { iBlendMode = i; }
    uint8 GetBlendMode() const { return iBlendMode; }
    // Meshes whose own mask shares a bit with it take the projection.
    void SetClipMask(uint16 i) { iClipMask = i; }
    uint16 GetClipMask() const { return iClipMask; }
    uint32 GetFlags() const { return iFlags; }
    void SetOrthographic(bool bOn);
    bool IsOrthographic() const { return (iFlags & kFlagOrthographic) != 0; }
    void SetOrthoSize(float f);
    float GetOrthoSize() const { return fOrthoSize; }
    // Kept between kMinFov and 2 pi; the half-angle of the projection.
    void SetPerspFov(float fRadians);
    float GetPerspFov() const { return fFov; }
    // A larger aspect narrows the projection horizontally.
    void SetAspect(float f);
    float GetAspect() const { return fAspect; }
    // At least kMinClip.
    void SetClipMin(float f);
    float GetClipMin() const { return fNearClip; }
    void SetClipMax(float f);
    float GetClipMax() const { return fFarClip; }
    // Whether the projection reaches anything: a far clip beyond the near
    // one. A projector without range is not drawn.
    bool HasRange() const { return fFarClip > fNearClip; }

    // The projection's matrix, then the frustum from the owner's placement.
    void UpdateProjectionMatrix();
    const Matrix44& GetProjectionMatrix() const { return oProjection; }
    // In global space: right, left, bottom, top, far, near.
    const Frustum& GetFrustum() const { return oFrustum; }

    //--------------------------------------------------------------------------
    // Part operations
    //--------------------------------------------------------------------------
    // Once attached: the matrix and frustum.
    void OnObjectChanged() override;
    // The frustum, from the owner's current placement.
    void OnObjectUpdate() override;
    // Takes the source's settings, matrix and frustum, and shares its map.
    bool Copy(const Object* pSource) override;
    // The map under its kind's resource type, and what the map references.
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bSkipModel) const override;
    // The box of the frustum's eight corners; a corner whose planes do not
    // meet (no projection of positive size and range) is the owner's global
    // position.
    bool ComputeBoundingBox(Box& oBox) const override;
    // A map that cannot be found, or a kind without a name, leaves the kind
    // 0 with a warning, so that no projection goes out without its map.
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;

    // The resource type of a map kind; kTypeNone for kinds outside 1 to 5.
    static Resource::Type GetMapResourceType(uint8 iKind);

private:
    void SetMap(Resource* p, GFXMaterial::TextureMapType eKind);
    // UpdateProjectionMatrix, then the owner's bounds are out of date.
    void Refresh();

    uint32 iFlags;
    uint16 iClipMask;
    uint8 iBlendMode;
    uint8 iMapType;
    float fNearClip;
    float fFarClip;
    float fAspect;
    float fFov;
    float fOrthoSize;
    GFXColor cColor;
    Resource* pMap;
    Matrix44 oProjection;
    Frustum oFrustum;
};

} // namespace EngineCore
} // namespace Torvane
