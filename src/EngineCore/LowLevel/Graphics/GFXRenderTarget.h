//------------------------------------------------------------------------------
// A surface the graphics device draws into: on this platform the window. It
// owns the device context that caches the render state of its surface.
//
// The target also holds the resources of its full-screen effects (FSFX):
// copies of the frame's colour and depth, a chain of reduced intermediate
// textures with their render-to-texture objects, and the enable flags and
// parameters of fourteen post effects. Every effect but Levels and
// Saturation needs vertex and fragment programs, which the OpenGL ES 1.1
// device lacks: there they do nothing and answer false.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class GFXDevice;
class GFXDeviceContext;
class GFXMesh;
class GFXPixelBuffer;
class GFXTexture;

// Declares the per-driver versions of the target's operations.
#define QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(D)                                                             \
    bool CopyToPixelBuffer_##D(GFXPixelBuffer* pBuffer, uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight);

class GFXRenderTarget : public RefCounter
{
public:
    // The order of the supported and enabled flag rows.
    enum FSFXType : uint8
    {
        kFSFXBloom = 0,
        kFSFXLevels = 1,
        kFSFXSaturation = 2,
        kFSFXMotionBlur = 3,
        kFSFXMonochrome = 4,
        kFSFXDepthBlur = 5,
        kFSFXSSAO = 6,
        kFSFXDistortion = 7,
        kFSFXDepthOutline = 8,
        kFSFXContrast = 9,
        kFSFXVelocityBlur = 10,
        kFSFXDistortionMap = 11,
        kFSFXDistortionGrid = 12,
        kFSFXDistortionMesh = 13,
        kFSFXTypeCount = 14,
    };

    // Indices of the effect parameters (45, 46, 48 and 49 are read by none).
    enum FSFXParameter : uint8
    {
        kFSFXBloomIntensity = 0,
        kFSFXBloomHighPass0 = 1,
        kFSFXBloomBlurPasses = 2,
        kFSFXBloomHighPass1 = 3,
        kFSFXBloomHighPassWeight = 4,
        kFSFXLevelsStrength = 5,
        kFSFXLevelsRed = 6,
        kFSFXLevelsGreen = 7,
        kFSFXLevelsBlue = 8,
        kFSFXSaturationStrength = 9,
        kFSFXSaturationRed = 10,
        kFSFXSaturationGreen = 11,
        kFSFXSaturationBlue = 12,
        kFSFXMotionBlurFactor = 13,
        kFSFXMonochrome0 = 14,
        kFSFXDepthBlurFactor = 18,
        kFSFXSSAORange = 23,
        kFSFXDistortionFactor = 30,
        kFSFXDepthOutlineRange = 34,
        kFSFXContrastValue = 44,
        kFSFXSpare45 = 45,
        kFSFXSpare46 = 46,
        kFSFXVelocityBlurFactor = 47,
        kFSFXSpare48 = 48,
        kFSFXSpare49 = 49,
        kFSFXDistortionMapFactor = 50,
        kFSFXDistortionMeshClear = 58,
        kFSFXParameterCount = 62,
    };

    // FSFX state bits.
    enum FSFXState : uint32
    {
        kFSFXMotionHistoryEmpty = 0x1,
        kFSFXBloomHistoryEmpty = 0x2,
        kFSFXColorCopyTaken = 0x4,
        kFSFXDepthCopyTaken = 0x8,
        kFSFXCopyFlag10 = 0x10,
    };

    // Intermediate textures, in order.
    enum Intermediate : uint8
    {
        kHalfA = 0,
        kHalfB,
        kQuarterA,
        kQuarterB,
        kSixteenthA,
        kSixteenthB,
        kHalfDepth,
        kQuarterDepth,
        kSixteenthDepth,
        kIntermediateCount,
    };
    static const uint32 kRenderToTextureObjectCount = 6;
    // The smallest surface side that gets effect resources.
    static const uint16 kMinFSFXSide = 16;

    GFXRenderTarget();
    ~GFXRenderTarget() override;

    // Frees the target, and the context it owns, with the last reference.
    void Release() override;

    // Fractions of the surface: x, y, width, height (0, 0, 1, 1 at first).
    void SetViewport(float fX, float fY, float fWidth, float fHeight);
    float GetViewportX() const { return aViewport[0]; }
    float GetViewportY() const { return aViewport[1]; }
    float GetViewportWidth() const { return aViewport[2]; }
    float GetViewportHeight() const { return aViewport[3]; }
    // Fractions of the viewport that drawing into the target's own surface
    // uses (1 and 1 at first): a pass drawing a smaller picture to copy out
    // of the lower-left corner shrinks them for its time.
    void SetViewportScale(float fX, float fY)
    {
        aViewportScale[0] = fX;
        aViewportScale[1] = fY;
    }
    float GetViewportScaleX() const { return aViewportScale[0]; }
    float GetViewportScaleY() const { return aViewportScale[1]; }

    // The surface in pixels, from the context (0 without one).
    uint16 GetWidth() const;
    uint16 GetHeight() const;

    GFXDeviceContext* GetDeviceContext() const { return pContext; }
    bool GetFullScreen() const { return bFullScreen; }
    bool GetWindow() const { return bWindow; }
    uint16 GetPositionX() const { return iPosX; }
    uint16 GetPositionY() const { return iPosY; }

    // Moves a window target; true.
    bool Reposition(uint16 iX, uint16 iY);
    // Stores a new surface size; false without a context or when the size is
    // unchanged.
    bool Resize(uint16 iWidth, uint16 iHeight);
    // Render targets come from the device.
    bool Create() { return false; }
    // No anti-aliasing resolve exists on this platform.
    void PerformFSAA() {}
    bool EnableFSAASupport(bool) { return false; }

    //--------------------------------------------------------------------------
    // Full-screen effects
    //--------------------------------------------------------------------------
    // Builds (or with false drops) the effect resources for the surface size.
    bool EnableFSFXSupport(bool bEnable);
    // Whether the last EnableFSFXSupport asked for effects and succeeded.
    bool GetFSFXSupport() const { return bFSFXSupport; }
    // Stores the flag when the type is supported, else false.
    void EnableFSFX(uint8 eType, bool bEnable);
    bool IsFSFXSupported(uint8 eType) const { return eType < kFSFXTypeCount && aFSFXSupported[eType]; }
    bool IsFSFXEnabled(uint8 eType) const { return eType < kFSFXTypeCount && aFSFXEnabled[eType]; }
    void SetFSFXParameter(uint8 eParameter, float f);
    float GetFSFXParameter(uint8 eParameter) const
    {
        return eParameter < kFSFXParameterCount ? aFSFXParameters[eParameter] : 0.0f;
    }
    uint32 GetFSFXState() const { return iFSFXState; }
    // Run the enabled effects in their order; true.
    bool PerformColorBasedFSFX();
    bool PerformDepthBasedFSFX();
    // The colour the Levels and Saturation effects draw with (blend kinds 3
    // and 4), from their parameters.
    GFXColor ComputeLevelsColor() const;
    GFXColor ComputeSaturationColor() const;
    // Copies the frame into the copy once per pass (again when forced);
    // null when the copy does not exist.
    GFXTexture* GetFSFXColorCopyTexture(bool bForce);
    GFXTexture* GetFSFXDepthCopyTexture(bool bForce);
    // Drawing the copies back needs programs: false on this platform.
    bool RestoreFramebufferFromCopyTextures();
    bool RestoreFramebufferColorFromCopyTexture();
    bool RestoreFramebufferDepthFromCopyTexture();
    GFXTexture* GetFSFXColorCopy() const { return pColorCopy; }
    GFXTexture* GetFSFXDepthCopy() const { return pDepthCopy; }
    GFXTexture* GetFSFXMotionBlurTexture() const { return pMotionBlurTexture; }
    GFXTexture* GetFSFXIntermediate(uint32 i) const { return i < kIntermediateCount ? aIntermediates[i] : nullptr; }
    uint32 GetFSFXRenderToTextureObject(uint32 i) const
    {
        return i < kRenderToTextureObjectCount ? aRenderToTextureObjects[i] : 0;
    }
    // The renderer's distortion map and distortion mesh: each setter
    // references what it keeps (null allowed) and releases what it kept
    // before.
    void SetFSFXDistortionMapTexture(GFXTexture* pTexture);
    void SetFSFXDistortionMesh(GFXMesh* pMesh);
    GFXTexture* GetFSFXDistortionMapTexture() const { return pDistortionMap; }
    GFXMesh* GetFSFXDistortionMesh() const { return pDistortionMesh; }
    // The current view-projection, which the velocity blur compares with
    // the previous frame's.
    void SetFSFXVelocityBlurMatrix(const Matrix44& m) { mCurrentViewProjection = m; }
    const Matrix44& GetFSFXVelocityBlurMatrix() const { return mCurrentViewProjection; }

    // Copies the frame into the texture's level 0 (the lower-left rectangle
    // when the sizes differ); false for no texture or a depth texture.
    bool CopyToTexture(GFXTexture* pTexture);

    // Reads the rectangle (clipped to the surface) into the buffer in the
    // buffer's format, bottom row first. False without a buffer, or when the
    // clipped rectangle holds more pixels than the buffer.
    bool CopyToPixelBuffer(GFXPixelBuffer* pBuffer, uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight);

    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(GL)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(GLES)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(GLES2)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(D3D)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(GX)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(GU)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(PSGL)
    // Only the OpenGL ES version does work.
    bool CopyToTexture_GLES(GFXTexture* pTexture);

private:
    friend class GFXDevice;

    GFXDevice* Device() const;
    void ReleaseFSFXResources();
    // Runs one enabled effect; false when it cannot run here.
    bool PerformFSFX(uint8 eType);

    float aViewport[4];
    float aViewportScale[2] = {1.0f, 1.0f};
    uint16 iPosX;
    uint16 iPosY;
    // Owned: made by the device's back end together with the window target.
    GFXDeviceContext* pContext;
    bool bFullScreen;
    bool bWindow;
    bool bFSFXSupport;
    uint32 iFSFXState;
    GFXTexture* pColorCopy;
    GFXTexture* pDepthCopy;
    GFXTexture* aIntermediates[kIntermediateCount];
    GFXTexture* pDistortionMap;
    // A GFXVertexBuffer and a GFXMesh set by the renderer; released here.
    RefCounter* pDistortionGrid;
    GFXMesh* pDistortionMesh;
    GFXTexture* pMotionBlurTexture;
    uint32 aRenderToTextureObjects[kRenderToTextureObjectCount];
    Matrix44 mPreviousViewProjection;
    Matrix44 mCurrentViewProjection;
    bool aFSFXSupported[kFSFXTypeCount];
    bool aFSFXEnabled[kFSFXTypeCount];
    float aFSFXParameters[kFSFXParameterCount];
};

} // namespace EngineCore
} // namespace Torvane
