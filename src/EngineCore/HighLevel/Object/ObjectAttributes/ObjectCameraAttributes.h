//------------------------------------------------------------------------------
// The camera part of an object (type bit 0x1): what a scene is drawn through.
// It keeps the projection settings, derives the projection from them with
// the viewport's aspect and the screen's rotation, and the view side (view
// matrices and frustum) from the object's global placement on every update.
// It may draw into a render map instead of the screen, and carries the
// full-screen effect settings the renderer applies through it. A camera
// never adds to its object's bounding box.
//
// The camera section of the object record (v the record version):
//   field of view, near, far        float32 each         v >= 19
//   render map name                 string, empty: none  v >= 27
//   motion blur, depth blur,        float32 each         v >= 36
//   focus range min and max (read
//   at most 9999), distortion
//   factor, amplitude, frequency,
//   tiling
//   velocity blur                   float32              v >= 39
// The aspect scale, the distortion map and mesh settings, the screen tile
// and the stereo values are not stored.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Torvane
{
namespace EngineCore
{

class GFXMesh;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;

class ObjectCameraAttributes : public ObjectAttributes
{
public:
    enum DistortionMapKind : uint8
    {
        kDistortionMapNone = 0,
        kDistortionMapTexture = 1,
        kDistortionMapPixelMap = 5,
    };
    static constexpr float kMaxFocusRange = 9999.0f;

    ObjectCameraAttributes();
    ~ObjectCameraAttributes() override;

    //--------------------------------------------------------------------------
    // Projection and view
    //--------------------------------------------------------------------------
    // The projection for the viewport's aspect (height over width) and the
    // screen rotation in degrees (0, 90, 180 or -90), then the view side.
    void ComputeMatrices(float fAspect, float fRotation);
    const Matrix44& GetProjectionMatrix() const { return oProjection; }
    const Matrix44& GetViewMatrix() const { return oView; }
    const Matrix44& GetInverseViewMatrix() const { return oInverseView; }
    const Matrix44& GetViewProjectionMatrix() const { return oViewProjection; }
    const Matrix44& GetInverseViewProjectionMatrix() const { return oInverseViewProjection; }
    // A point of the camera's projected space taken back to world space;
    // false, with oOut unchanged, when the projection has no inverse (an
    // aspect scale or a field of view of 0 flattens it).
    bool UnProjectPoint(Vector3& oOut, const Vector3& oIn) const
    {
        if (!bInverseViewProjection) return false;
        oOut = oInverseViewProjection.TransformVector44(oIn);
        return true;
    }
    bool HasInverseViewProjection() const { return bInverseViewProjection != 0; }
    // A world point in the camera's projected space: x and y are normalised
    // screen coordinates (-1 to 1) once divided by w, which is skipped when
    // w is 0.
    void ProjectPoint(Vector3& oOut, const Vector3& oIn) const { oOut = oViewProjection.TransformVector44(oIn); }
    const Frustum& GetFrustum() const { return oFrustum; }
    // 2 tan(field of view) and its inverse (0 for a factor near 0).
    float GetFrustumWidthFactor() const { return fFrustumWidthFactor; }
    float GetInverseFrustumWidthFactor() const { return fInverseFrustumWidthFactor; }
    // The share of the view an object's world box spans, 0 to 1: its
    // diagonal over its distance from the camera, times 1 / (2 tan(field of
    // view)) as of the last update.
    float ComputeScreenSize(const Object* pObject) const;

    //--------------------------------------------------------------------------
    // Resources, one reference each
    //--------------------------------------------------------------------------
    // Drawn into the map instead of the screen while one is set.
    void SetRenderMap(GFXRenderMap* p);
    GFXRenderMap* GetRenderMap() const { return pRenderMap; }
    void SetDistortionMesh(GFXMesh* p);
    GFXMesh* GetDistortionMesh() const { return pDistortionMesh; }
    // One distortion map at a time, a texture or a pixel map; each setter
    // drops a map of the other kind, and null leaves none.
    void SetDistortionMapTexture(GFXTexture* p);
    void SetDistortionMapPixelMap(GFXPixelMap* p);
    uint8 GetDistortionMapKind() const { return iDistortionMapKind; }
    Resource* GetDistortionMap() const { return pDistortionMap; }

    //--------------------------------------------------------------------------
    // Part operations
    //--------------------------------------------------------------------------
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;
    // The stored settings and the effect values with the render map; never
    // the aspect scale, the distortion map or mesh, the tile or stereo.
    bool Copy(const Object* pSource) override;
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bSkipModel) const override;
    // The view side from the object's global placement.
    void OnObjectUpdate() override;
    // A zero box; the object never asks a camera for one.
    bool ComputeBoundingBox(Box& oBox) const override;

    // Settings, read and written directly by the renderer and the bindings.
    float fFieldOfView;
    float fAspectRatioScale;
    float fNear;
    float fFar;
    float fVelocityBlurFactor;
    float fMotionBlurFactor;
    float fDepthBlurFactor;
    float fDepthBlurFocusRangeMin;
    float fDepthBlurFocusRangeMax;
    float fDistortionFactor;
    float fDistortionAmplitude;
    float fDistortionFrequency;
    float fDistortionTiling;
    float fDistortionMapFactor;
    float fDistortionMapAmplitude;
    Vector2 oDistortionMapUVOffset;
    Vector2 oDistortionMapUVScale;
    uint8 aDistortionMapAddressingModes[2];
    uint8 bDistortionMeshEnabled;
    uint8 bDistortionMeshClear;
    uint8 aDistortionMeshClearColor[3];
    // Minimum x, minimum y, maximum x, maximum y of the part drawn.
    float aScreenTile[4];
    float fStereoEyeOffset;
    float fStereoParameter;

private:
    // Drops the distortion map whatever its kind.
    void DropDistortionMap();
    void SetDistortionMap(Resource* p, uint8 iKind);

    Matrix44 oProjection;
    Matrix44 oView;
    Matrix44 oInverseView;
    Matrix44 oViewProjection;
    Matrix44 oInverseViewProjection;
    // Whether oInverseViewProjection is the inverse: it is left as it was
    // when the inversion fails.
    uint8 bInverseViewProjection;
    float fFrustumWidthFactor;
    float fInverseFrustumWidthFactor;
    Frustum oFrustum;
    GFXRenderMap* pRenderMap;
    uint8 iDistortionMapKind;
    Resource* pDistortionMap;
    GFXMesh* pDistortionMesh;
};

} // namespace EngineCore
} // namespace Torvane
