//------------------------------------------------------------------------------
// The frame pass with changed viewports, cameras or targets: render maps,
// stereo eyes, tiles and pixel buffers, cube faces and panoramas, and the
// frames of a full-screen overlay movie. Each leaves the target's viewport,
// the camera it borrows and the device's output route and tile as it found
// them.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Guards the divisions by an aspect or a quaternion's length, and is the level above which a
// scene's bloom exposure counts as on.
const float kNearZero = 0.000001f;
const float kHalfPi = 1.5707964f;
const float kPi = 3.1415927f;
// Field of view of a cube face: a quarter turn across.
const float kCubeFaceFieldOfView = 0.7853982f;

// A null camera gives null, so callers can pass on whatever GetActiveCamera returns and test the
// attributes alone: non-null attributes prove that the camera, and the scene it came from, exist
// too.
ObjectCameraAttributes* GetCameraAttributes(Object* pCamera)
{
    return pCamera ? static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))
                   : nullptr;
}

ObjectCameraAttributes* GetActiveCameraAttributes(Scene* pScene)
{
    return GetCameraAttributes(pScene ? pScene->GetActiveCamera() : nullptr);
}

// The target's normalised viewport, put back when the saver goes.
class ViewportSaver
{
public:
    // Reads the viewport here and writes it back from the destructor, so early returns restore it
    // as well. A null target is accepted: nothing is saved or restored, and GetX and GetY then
    // give the default 0.
    explicit ViewportSaver(GFXRenderTarget* pTheTarget) : pTarget(pTheTarget)
    {
        if (!pTarget) return;
        aViewport[0] = pTarget->GetViewportX();
        aViewport[1] = pTarget->GetViewportY();
        aViewport[2] = pTarget->GetViewportWidth();
        aViewport[3] = pTarget->GetViewportHeight();
    }
    ~ViewportSaver()
    {
        if (pTarget) pTarget->SetViewport(aViewport[0], aViewport[1], aViewport[2], aViewport[3]);
    }
    float GetX() const { return aViewport[0]; }
    float GetY() const { return aViewport[1]; }

private:
    GFXRenderTarget* pTarget;
    float aViewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

// The camera's rotation (parent space) and field of view, put back (and
// the camera updated) when the saver goes.
class CameraTurnSaver
{
public:
    // Both pointers must be non-null, since the initialisers read through them; DrawCubeFace and
    // DrawPanoramic test the attributes first. Only the rotation and the field of view are kept,
    // so code that moves the camera or changes its aspect scale has to restore that itself.
    CameraTurnSaver(Object* pTheCamera, ObjectCameraAttributes* pTheAttributes)
        : pCamera(pTheCamera), pAttributes(pTheAttributes),
          qRotation(pTheCamera->GetTransform().GetRotation(Transform::kSpaceParent)),
          fFieldOfView(pTheAttributes->fFieldOfView)
    {
    }
    ~CameraTurnSaver()
    {
        // The update comes last, when both values are back, so that what the camera derives from
        // them belongs to the restored state and not to the last face drawn.
        pCamera->GetTransform().SetRotation(qRotation, Transform::kSpaceParent);
        pAttributes->fFieldOfView = fFieldOfView;
        pCamera->Update(true);
    }
    const Quaternion& GetRotation() const { return qRotation; }

private:
    Object* pCamera;
    ObjectCameraAttributes* pAttributes;
    Quaternion qRotation;
    float fFieldOfView;
};

// Takes two corners, not a corner and a size, as fractions of the whole picture; 0, 0, 1, 1 is all
// of it. Values above 1 occur when the outermost tiles of DrawToPixelBuffer reach past the
// picture's edge.
void SetScreenTile(ObjectCameraAttributes* pAttributes, float fX0, float fY0, float fX1, float fY1)
{
    pAttributes->aScreenTile[0] = fX0;
    pAttributes->aScreenTile[1] = fY0;
    pAttributes->aScreenTile[2] = fX1;
    pAttributes->aScreenTile[3] = fY1;
}

// Stereo layouts: the eyes' viewports and the aspect factor of each eye.
struct StereoLayout
{
    bool bOwnViewports;
    float aEyes[2][4];
    float fAspectFactor;
};

// The aspect factor makes up for the shape of an eye's viewport. On a 1600x900 target, half the
// height leaves 1600x450, twice as wide in proportion, hence 2; half the width leaves 800x900,
// half as wide, hence 0.5. DrawStereo applies the viewports only when bOwnViewports is set;
// otherwise both eyes use the caller's viewport.
StereoLayout GetStereoLayout(uint8 iType)
{
    switch (iType)
    {
    case 1: // one above the other
        return {true, {{0.0f, 0.5f, 1.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.5f}}, 2.0f};
    case 2: // side by side
        return {true, {{0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.0f, 0.5f, 1.0f}}, 0.5f};
    default: // interlaced, or both eyes in the same viewport
        return {false, {{0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}}, 1.0f};
    }
}

// The size of one pixel in DrawToPixelBuffer's row copies. The tile buffer is created with the
// destination's format, so one value serves both sides of the copy.
uint32 GetBytesPerPixel(uint32 iFormat)
{
    switch (iFormat)
    {
    case GFXPixelBuffer::kPixelFormatRGB:
    case GFXPixelBuffer::kPixelFormatBGR:
        return 3;
    case GFXPixelBuffer::kPixelFormatRGBA:
    case GFXPixelBuffer::kPixelFormatBGRA:
        return 4;
    default:
        return 0;
    }
}

// The half-size of a picture of aspect A letterboxed on a screen of aspect
// S, in the 2D space of -1 to 1.
Vector2 ComputeLetterboxHalfSize(float A, float S)
{
    // Fits the picture by its tighter side. A 16:9 picture on a 4:3 screen has A = 1.778 and S =
    // 1.333: it fills the width and gets the half-height 1.333 / 1.778 = 0.75. The other way round
    // it gets the half-width 0.75 and the full height. A picture aspect of 0 takes the second
    // branch and gives a width of 0.
    const float fInverseA = std::fabs(A) < kNearZero ? 0.0f : 1.0f / A;
    const float fInverseS = std::fabs(S) < kNearZero ? 0.0f : 1.0f / S;
    if (A > S) return Vector2(1.0f, S * fInverseA);
    if (A < S) return Vector2(A * fInverseS, 1.0f);
    return Vector2(1.0f, 1.0f);
}
// The overlay's frame: black over the whole target, then the picture (if
// any) letterboxed at its own proportions.
bool DrawOverlayPicture(GFXDevice* pDevice, GFXTexture* pTexture, float fPictureWidth, float fPictureHeight,
                        bool bMovie)
{
    GFXRenderTarget* pTarget = pDevice ? pDevice->GetRenderTarget() : nullptr;
    if (!pTarget) return false;
    // Has to be taken before the next line widens the viewport: the black rectangle must reach the
    // whole target, and the caller's viewport comes back on the ways out below, also when
    // Draw2DBegin fails.
    ViewportSaver oViewport(pTarget);
    pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    if (!pDevice->Draw2DBegin(false, 1.0f)) return false;

    // The overlay sets the state it depends on itself: a colour mask left by an earlier draw would
    // drop channels, and a depth test could reject the rectangles against depth still in the
    // target.
    pDevice->bWriteRed = pDevice->bWriteGreen = pDevice->bWriteBlue = pDevice->bWriteAlpha = true;
    pDevice->bDepthTest = false;
    pDevice->bDepthWrite = false;
    pDevice->Draw2DRectangle(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, true, GFXColor(0x000000FFu), 0,
                             nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, false, false, 1);
    if (pTexture)
    {
        // A picture of height 0 gets aspect 0, which the letterbox turns into a rectangle without
        // width, so only the black frame shows.
        const float fPictureAspect = fPictureHeight != 0.0f ? fPictureWidth / fPictureHeight : 0.0f;
        const float fScreenAspect = (float)pTarget->GetWidth() / (float)pTarget->GetHeight();
        const Vector2 v = ComputeLetterboxHalfSize(fPictureAspect, fScreenAspect);
        // A movie's frame fills the lower-left corner of a larger texture; a
        // plain picture is drawn upside down.
        const float fScaleU = bMovie ? fPictureWidth / pTexture->iWidth : 1.0f;
        // A 640x360 video in a 1024x512 texture gets the scales 640 / 1024 = 0.625 and 360 / 512 =
        // 0.703, which keeps the unused rest of the texture off the screen.
        const float fScaleV = bMovie ? fPictureHeight / pTexture->iHeight : -1.0f;
        pDevice->Draw2DRectangle(Vector2(-v.x, -v.y), v, 0.0f, true, GFXColor(0x7F7F7FFFu), 0, pTexture, 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, fScaleU, fScaleV, bMovie, bMovie, 1);
    }
    return pDevice->Draw2DEnd();
}
} // namespace

//------------------------------------------------------------------------------
// Render maps
//------------------------------------------------------------------------------
bool Renderer::PrepareRenderMaps()
{
    // Having nothing to draw, or no means to render to a texture, counts as done and not as
    // failed: the result is true on every path.
    if (!pCurrentScene || !pDevice || !pDevice->bRenderToTexture) return true;
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    if (!pTarget) return true;
    const bool bFlipped = pDevice->bRenderToTextureFlipped;
    const uint16 W = pTarget->GetWidth(), H = pTarget->GetHeight();

    SceneObjectIterator it(pCurrentScene);
    for (Object* pCamera = it.GetFirstObject(Object::kTypeCamera); pCamera; pCamera = it.GetNextObject())
    {
        ObjectCameraAttributes* pAttributes = GetCameraAttributes(pCamera);
        GFXRenderMap* pMap = pAttributes ? pAttributes->GetRenderMap() : nullptr;
        if (!pMap || !pCamera->IsVisible() || !pMap->GetColorTexture()) continue;

        // Comes after the visibility test, so a hidden camera costs no resize. The texture is
        // fetched again afterwards, because the one tested above need not be the map's texture
        // once its size has been adjusted.
        pMap->AdjustSizeToFrameBuffer(W, H);
        GFXTexture* pTexture = pMap->GetColorTexture();
        if (!pTexture) continue;
        // The conditions run left to right, so the texture becomes the target only when the map
        // has an object for it and the device has framebuffer objects. If enabling fails, the
        // image takes the copy path instead. Once bDirect is true, both outcomes of BeginScene
        // must reach DisableRenderToTexture, or later drawing would still land in this texture.
        const bool bDirect = pMap->GetRenderToTextureObject() && pDevice->bFramebufferObjects &&
                             pDevice->EnableRenderToTexture(pMap->GetRenderToTextureObject());

        const float fAspectScale = pAttributes->fAspectRatioScale;
        const float fEyeOffset = pAttributes->fStereoEyeOffset;
        {
            ViewportSaver oViewport(pTarget);
            // A direct image fills the target. A copied one keeps the viewport's corner and takes
            // its size from the texture: 512x512 on a 1280x720 target gives 0.4 by 0.711. A
            // texture larger than the target is held to 1, the most the frame buffer can supply.
            if (bDirect)
            {
                pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
                pAttributes->fAspectRatioScale = fAspectScale * (float)W / (float)H;
            }
            else
                pTarget->SetViewport(oViewport.GetX(), oViewport.GetY(),
                                     std::fmin(1.0f, (float)pTexture->iWidth / W),
                                     std::fmin(1.0f, (float)pTexture->iHeight / H));
            // A render map is a single picture, not one of an eye pair, so the camera's eye offset
            // is set aside for this draw and put back below together with the aspect scale.
            pAttributes->fStereoEyeOffset = 0.0f;

            if (pDevice->BeginScene(true, true, true))
            {
                // The flip holds for this one draw. The copy that may follow has to come before
                // the next camera's turn, since that one draws over the same part of the frame
                // buffer.
                pDevice->bFlipY = bFlipped;
                Draw(pCamera, nullptr, nullptr);
                pDevice->bFlipY = false;
                pDevice->EndScene();
                if (bDirect)
                    pDevice->DisableRenderToTexture();
                else
                    pTarget->CopyToTexture(pTexture);
            }
            else if (bDirect)
                pDevice->DisableRenderToTexture();
        }
        pAttributes->fAspectRatioScale = fAspectScale;
        pAttributes->fStereoEyeOffset = fEyeOffset;
    }
    return true;
}

//------------------------------------------------------------------------------
// Stereo
//------------------------------------------------------------------------------
bool Renderer::DrawStereo(Scene* pScene, float fEyeSeparation, float fFocalDistance, uint8 iType, bool bClear)
{
    GFXRenderTarget* pTarget = pDevice ? pDevice->GetRenderTarget() : nullptr;
    if (!pTarget) return false;
    Object* pCamera = pScene ? pScene->GetActiveCamera() : nullptr;
    ObjectCameraAttributes* pAttributes = GetCameraAttributes(pCamera);
    // From here on a non-null camera implies attributes, so one test covers both. Without a camera
    // the two eyes are still drawn, only without steps and offsets.
    if (!pAttributes) pCamera = nullptr;
    // Stays set while both eyes are drawn and goes back to 0 at the end. No return may be added in
    // between, or the renderer would remain in stereo.
    iStereoType = iType;

    // The interlaced types clear once for both eyes, then mark the second
    // eye's rows or columns in the stencil.
    const bool bInterlaced = iType == 3 || iType == 4;
    if (bInterlaced)
    {
        if (bClear)
        {
            pDevice->cClearColor = pScene ? pScene->GetBackgroundColor() : cDefaultClearColor;
            pDevice->Clear(true, true, true, true, pDevice->cClearColor, true, true, true, true);
        }
        pDevice->PrepareStencilForStereoRendering(iType == 3);
    }
    // An interlaced eye must not clear: the two share one viewport, so a clear by the second would
    // wipe the first eye's picture, and a cleared stencil would lose the marks just made.
    const bool bEyeClear = bInterlaced ? false : bClear;

    const StereoLayout oLayout = GetStereoLayout(iType);
    bool bOk = true;
    {
        ViewportSaver oViewport(pTarget);
        Vector3 vTranslation;
        float fAspectScale = 1.0f;
        if (pCamera)
        {
            vTranslation = pCamera->GetTransform().GetTranslation(Transform::kSpaceParent);
            fAspectScale = pAttributes->fAspectRatioScale;
            pAttributes->fAspectRatioScale = fAspectScale * oLayout.fAspectFactor;
            pAttributes->fStereoParameter = fFocalDistance;
        }
        if (pHUDManager) pHUDManager->SetStereoAspectFactor(oLayout.fAspectFactor);

        for (uint32 iEye = 0; iEye < 2; iEye++)
        {
            const float fSide = iEye == 0 ? 1.0f : -1.0f;
            if (pCamera)
            {
                // With a separation of 0.06 the first eye gets the offset 0.03 and stands at
                // -0.03; the second gets -0.03 and stands at -0.03 + 0.06 = 0.03. A step counts
                // from where the previous eye left the camera, so the order of the eyes matters.
                pAttributes->fStereoEyeOffset = fSide * fEyeSeparation * 0.5f;
                // The first eye steps half the separation left, the second
                // the whole separation right.
                const float fStep = iEye == 0 ? -0.5f * fEyeSeparation : fEyeSeparation;
                pCamera->GetTransform().Translate(Vector3(fStep, 0.0f, 0.0f), Transform::kSpaceLocal);
            }
            pDevice->SetOutputRoute((GFXDevice::OutputRoute)(iEye + 1));
            if (oLayout.bOwnViewports)
            {
                const float* v = oLayout.aEyes[iEye];
                pTarget->SetViewport(v[0], v[1], v[2], v[3]);
            }
            // Draw stands to the left of the && so that the second eye is drawn even when the
            // first one failed.
            bOk = Draw(pScene, bEyeClear) && bOk;
        }

        if (pCamera)
        {
            // The eye offset and the stereo parameter go back to 0, not to earlier values, while
            // the translation and the aspect scale come from the copies taken above. The update
            // follows them so that the camera no longer carries the second eye's state.
            pAttributes->fStereoEyeOffset = 0.0f;
            pCamera->GetTransform().SetTranslation(vTranslation, Transform::kSpaceParent);
            pAttributes->fAspectRatioScale = fAspectScale;
            pAttributes->fStereoParameter = 0.0f;
            pCamera->Update(true);
        }
        if (pHUDManager) pHUDManager->SetStereoAspectFactor(1.0f);
        pDevice->SetOutputRoute(GFXDevice::kOutputRouteDefault);
    }
    // Emptied once, after the second eye, so that the queries last through both draws.
    if (pHUDManager) pHUDManager->EmptyQueries();
    iStereoType = 0;
    return bOk;
}

//------------------------------------------------------------------------------
// Tiles and pixel buffers
//------------------------------------------------------------------------------
bool Renderer::DrawTile(Scene* pScene, float fX0, float fY0, float fX1, float fY1, bool bClear)
{
    ObjectCameraAttributes* pAttributes = GetActiveCameraAttributes(pScene);
    GFXRenderTarget* pTarget = pDevice ? pDevice->GetRenderTarget() : nullptr;
    if (!pAttributes || !pTarget) return false;

    ViewportSaver oViewport(pTarget);
    // The same tile is given in two forms: offset and size for the device, two corners for the
    // camera. The tile from 0.5, 0 to 1, 0.5 gives the offset 0.5, 0 and the scale 0.5, 0.5. Both
    // go back to the whole picture after the draw, whether it succeeded or not.
    pDevice->SetTileOffsetAndScale(Vector2(fX0, fY0), Vector2(fX1 - fX0, fY1 - fY0));
    pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    SetScreenTile(pAttributes, fX0, fY0, fX1, fY1);
    const bool bOk = Draw(pScene, bClear);
    SetScreenTile(pAttributes, 0.0f, 0.0f, 1.0f, 1.0f);
    pDevice->SetTileOffsetAndScale(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    return bOk;
}

bool Renderer::DrawToPixelBuffer(Scene* pScene, uint16 iWidth, uint16 iHeight, GFXPixelBuffer* pBuffer)
{
    GFXRenderTarget* pTarget = pDevice ? pDevice->GetRenderTarget() : nullptr;
    if (!pTarget || !pBuffer) return false;
    const uint16 W = pTarget->GetWidth(), H = pTarget->GetHeight();
    if (W == 0 || H == 0)
    {
        Log::Error(Log::kCategoryRendering, "Cannot draw into a pixel buffer through an empty render target");
        return false;
    }
    // The cast matters: two uint16 values would multiply as int, and 65535 x 65535 = 4294836225
    // only fits an unsigned 32-bit result.
    if ((uint32)iWidth * iHeight > pBuffer->GetPixelCount())
    {
        Log::ErrorF(Log::kCategoryRendering, "Pixel buffer too small for %dx%d pixels", (int)iWidth,
                    (int)iHeight);
        return false;
    }

    ViewportSaver oViewport(pTarget);
    // A picture that fits is drawn in one go: 640x360 on a 1280x720 target takes a viewport of 0.5
    // by 0.5, which is exactly the pixel area copied afterwards. A failed draw skips the copy.
    if (W >= iWidth && H >= iHeight)
    {
        pTarget->SetViewport(0.0f, 0.0f, (float)iWidth / W, (float)iHeight / H);
        return Draw(pScene, true) && pTarget->CopyToPixelBuffer(pBuffer, 0, 0, iWidth, iHeight);
    }

    // Tiles of the target's size over a canvas of whole tiles whose lower
    // left part is the picture: each tile shows its own part of the
    // picture's frustum, so the picture keeps its own proportions.
    ObjectCameraAttributes* pAttributes = GetActiveCameraAttributes(pScene);
    if (!pAttributes) return false;
    // Both counts round up. A 1920x1080 picture through an 800x600 target needs (1920 + 799) / 800
    // = 3 columns and (1080 + 599) / 600 = 2 rows.
    const uint32 n = (iWidth + W - 1) / W, m = (iHeight + H - 1) / H;
    const uint32 iBytes = GetBytesPerPixel(pBuffer->GetPixelFormat());

    GFXPixelBuffer* pTile = nullptr;
    if (!GFXPixelBuffer::Create((uint32)W * H, pBuffer->GetPixelFormat(), &pTile))
    {
        if (pTile) pTile->Release();
        return false;
    }
    pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    const float fAspectScale = pAttributes->fAspectRatioScale;
    // The factor is the target's aspect over the picture's: for 1920x1080 through 800x600 it is
    // 1.333 / 1.778 = 0.75. The tile size below is in fractions of the picture, here 0.417 by
    // 0.556, so the third column ends at 1.25, beyond the right edge.
    pAttributes->fAspectRatioScale = fAspectScale * ((float)iHeight * W) / ((float)iWidth * H);
    const float fTileWidth = (float)W / iWidth, fTileHeight = (float)H / iHeight;

    bool bOk = true;
    for (uint32 i = 0; i < n && bOk; i++)
    {
        for (uint32 j = 0; j < m && bOk; j++)
        {
            // The scene needs no test of its own here: the attributes found above came from its
            // active camera.
            if (pScene->GetBloomExposure() > kNearZero)
            {
                pTarget->EnableFSFXSupport(false);
                pTarget->EnableFSFXSupport(true);
            }
            if (!DrawTile(pScene, i * fTileWidth, j * fTileHeight, (i + 1) * fTileWidth,
                          (j + 1) * fTileHeight, true))
                continue;
            if (!pTarget->CopyToPixelBuffer(pTile, 0, 0, W, H))
            {
                bOk = false;
                break;
            }
            if (!pBuffer->Lock(GFXPixelBuffer::kLockWrite)) continue;
            if (pTile->Lock(GFXPixelBuffer::kLockRead))
            {
                // Whole rows of the tile that lie inside the picture.
                const uint32 iLeft = i * W, iBottom = j * H;
                // The last column and row are cut to the picture. In the 1920x1080 example column
                // 2 starts at 1600 and keeps 320 of its 800 pixels, and row 1 starts at 600 and
                // keeps 480 of 600. Uncut, a copy would spill into the next picture row or past
                // the buffer's end. Source rows lie W pixels apart, destination rows iWidth.
                const uint32 iColumns = iWidth - iLeft < W ? iWidth - iLeft : W;
                const uint32 iRows = iHeight - iBottom < H ? iHeight - iBottom : H;
                const uint8* pFrom = pTile->GetLockedPixels();
                uint8* pTo = pBuffer->GetLockedPixels();
                for (uint32 k = 0; k < iRows; k++)
                    memcpy(pTo + ((iBottom + k) * iWidth + iLeft) * iBytes, pFrom + k * W * iBytes,
                           iColumns * iBytes);
                pTile->Unlock();
            }
            pBuffer->Unlock();
        }
    }
    pAttributes->fAspectRatioScale = fAspectScale;
    pTile->Release();
    return bOk;
}

//------------------------------------------------------------------------------
// Cube faces and panoramas
//------------------------------------------------------------------------------
bool Renderer::DrawCubeFace(Scene* pScene, uint8 iFace, bool bClear)
{
    Object* pCamera = pScene ? pScene->GetActiveCamera() : nullptr;
    ObjectCameraAttributes* pAttributes = GetCameraAttributes(pCamera);
    GFXRenderTarget* pTarget = pDevice ? pDevice->GetRenderTarget() : nullptr;
    if (!pAttributes || !pTarget || iFace > 5) return false;

    // Faces 0 to 3 turn about the vertical axis by 0, 90, 180 and -90 degrees; faces 4 and 5 tilt
    // by 90 and -90. The angles replace the camera's rotation in parent space instead of adding to
    // it, so the faces do not depend on where the camera looks.
    static const float kFaceAngles[6][3] = {{0.0f, 0.0f, 0.0f},    {0.0f, kHalfPi, 0.0f},
                                            {0.0f, kPi, 0.0f},     {0.0f, -kHalfPi, 0.0f},
                                            {kHalfPi, 0.0f, 0.0f}, {-kHalfPi, 0.0f, 0.0f}};
    ViewportSaver oViewport(pTarget);
    CameraTurnSaver oTurn(pCamera, pAttributes);
    pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    Quaternion q;
    q.SetAngles(kFaceAngles[iFace][0], kFaceAngles[iFace][1], kFaceAngles[iFace][2]);
    pCamera->GetTransform().SetRotation(q, Transform::kSpaceParent);
    pAttributes->fFieldOfView = kCubeFaceFieldOfView;
    return Draw(pScene, bClear);
}

bool Renderer::DrawPanoramic(Scene* pScene, bool)
{
    Object* pCamera = pScene ? pScene->GetActiveCamera() : nullptr;
    ObjectCameraAttributes* pAttributes = GetCameraAttributes(pCamera);
    GFXRenderTarget* pTarget = pDevice ? pDevice->GetRenderTarget() : nullptr;
    if (!pAttributes || !pTarget) return false;

    ViewportSaver oViewport(pTarget);
    CameraTurnSaver oTurn(pCamera, pAttributes);
    // The camera's heading alone: its turn about the vertical axis.
    Quaternion qYaw = oTurn.GetRotation();
    // Dropping x and z and rescaling leaves the part of the rotation about the vertical axis. A
    // heading of 90 degrees combined with a pitch of 60 has y = w = 0.612; rescaled to length 1
    // both become 0.707, which is 90 degrees again. The length test avoids a division by nearly
    // zero, as when the camera is turned half round about a horizontal axis.
    qYaw.x = 0.0f;
    qYaw.z = 0.0f;
    if (qYaw.GetLength() > kNearZero) qYaw.Normalize();

    const float W = pTarget->GetWidth(), H = pTarget->GetHeight();
    bool bAny = false;
    for (uint32 i = 0; i < 4; i++)
    {
        pTarget->SetViewport(0.25f * i, 0.0f, 0.25f, 1.0f);
        Quaternion q;
        q.SetAngles(0.0f, i * kHalfPi, 0.0f);
        pCamera->GetTransform().SetRotation(q, Transform::kSpaceParent);
        // A strip starts from its own absolute turn and not from the strip before it, so no error
        // builds up. Both turns are about the vertical axis, so their order makes no difference.
        pCamera->GetTransform().Rotate(qYaw, Transform::kSpaceLocal);
        // Gives a strip a quarter turn across whatever the target's shape. The angle is half the
        // vertical view, as kCubeFaceFieldOfView is half a quarter turn: a strip is W / 4 wide, so
        // its height over its width is 4H / W. At 1600x400 that is 1 and the angle 0.785, as for a
        // cube face; at 1920x1080 it is 2.25 and the angle 1.153.
        pAttributes->fFieldOfView = std::atan(4.0f * H / W);
        // Only the first strip asks for a clear, so that the later ones leave the strips beside
        // them alone. Draw stands to the left of the || so that it runs for all four; the result
        // is true when at least one was drawn.
        bAny = Draw(pScene, i == 0) || bAny;
    }
    return bAny;
}

//------------------------------------------------------------------------------
// Overlay movie frames
//------------------------------------------------------------------------------
bool Renderer::DrawOverlayMovie(MOVMovie* pMovie)
{
    GFXTexture* pTexture = pMovie ? pMovie->GetTexture() : nullptr;
    // A missing movie or texture still gives a full frame, plain black, instead of leaving the
    // target as it was.
    if (!pTexture) return DrawOverlayPicture(pDevice, nullptr, 0.0f, 0.0f, true);
    return DrawOverlayPicture(pDevice, pTexture, pMovie->GetVideoWidth(), pMovie->GetVideoHeight(), true);
}

bool Renderer::DrawOverlayMovieTexture(GFXTexture* pTexture)
{
    if (!pTexture) return DrawOverlayPicture(pDevice, nullptr, 0.0f, 0.0f, false);
    // A plain picture uses its whole texture, so the texture's own size gives the proportions for
    // the letterbox.
    return DrawOverlayPicture(pDevice, pTexture, pTexture->iWidth, pTexture->iHeight, false);
}

} // namespace EngineCore
} // namespace Torvane
