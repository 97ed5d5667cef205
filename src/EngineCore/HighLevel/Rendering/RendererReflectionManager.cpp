//------------------------------------------------------------------------------
// Reflections and refractions: the reflector list, the mirrored camera and
// the two images of every reflector.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Draws, for the reflectors the active camera can see, a mirrored image and a see-through image
// into each reflector's own render maps. Update is the entry point: it notes the main viewport,
// has CollectReflectors fill the list, then describes each picture in an Image and hands it to
// DrawImage. One temporary camera, made on first need, serves all the pictures, so DrawImage sets
// its placement and lens anew each time. Drawing borrows the main render target, the renderer's
// frustum and its pass and fog state, and these are put back before the frame goes on.
const float kNearZero = 0.000001f;

ObjectCameraAttributes* GetCameraAttributes(Object* p)
{
    // Null in gives null out, so callers can chain lookups and test only the last result. The
    // static cast relies on the attribute type asked for matching the class cast to.
    return p ? static_cast<ObjectCameraAttributes*>(p->GetAttributes(Object::kTypeCamera)) : nullptr;
}

ObjectReflectorAttributes* GetReflectorAttributes(Object* p)
{
    return p ? static_cast<ObjectReflectorAttributes*>(p->GetAttributes(Object::kTypeReflector)) : nullptr;
}

// Visible by its own flag and, when linked, by its parent's visibility.
bool IsShown(const Object* p)
{
    if (!p->HasFlags(Object::kFlagVisible)) return false;
    const Object* pParent = p->GetParent();
    return !pParent || pParent->IsVisible();
}

// The object or an ancestor clips by distance and has faded out.
bool IsFadedOut(const Object* p)
{
    // Starts at the object itself. A fade factor near zero counts only on a level that has the
    // distance clipping flag.
    for (; p; p = p->GetParent())
        if (p->HasFlags(Object::kFlagDistanceClipping) && p->GetFadeFactor() < kNearZero) return true;
    return false;
}

// Mirrors a direction in a plane through the origin; n must have unit length. With v = (1, -1, 0)
// and n = (0, 1, 0) the dot product is -1, so the result is (1, 1, 0).
Vector3 Reflect(const Vector3& v, const Vector3& n)
{
    return v - n * (2.0f * n.Dot(v));
}

Vector3 Normalized(Vector3 v)
{
    v.Normalize();
    return v;
}

// A point p lies on the plane when n.Dot(p) + d is 0, and in front of it when the sum is positive.
// The height y = 2 facing up is therefore n = (0, 1, 0), d = -2.
Plane MakePlane(const Vector3& n, float d)
{
    Plane o;
    o.oNormal = n;
    o.fD = d;
    return o;
}
} // namespace

// What one image needs beyond the temporary camera's placement.
struct RendererReflectionManager::Image
{
    GFXRenderMap* pMap;
    bool bRefraction;
    float fFar;
    GFXColor cClear;
    GFXColor cFog;
    float fFogDensity;
    float fFogLevel;
    bool bHeightFog;
    Vector3 vPosition;
    Quaternion qRotation;
    Plane oNearPlane;
    // Null for a refraction. Otherwise it points to a local of Update, so an Image must not
    // outlive the block that builds it.
    const Plane* pFarPlane;
};

RendererReflectionManager::RendererReflectionManager() {}

// Without a factory the pointer stays null and the result is false, so a later call tries again.
// Once made, the camera is kept until the destructor releases it.
bool RendererReflectionManager::CreateTemporaryCamera()
{
    if (pTemporaryCamera) return true;
    ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();
    if (pFactory) pTemporaryCamera = pFactory->CreateObject(Object::kTypeCamera, 0);
    return GetCameraAttributes(pTemporaryCamera) != nullptr;
}

RendererReflectionManager::~RendererReflectionManager()
{
    if (pTemporaryCamera) pTemporaryCamera->Release();
    pTemporaryCamera = nullptr;
    aReflectors.RemoveAll(true);
}

//------------------------------------------------------------------------------
// The reflector list
//------------------------------------------------------------------------------
void RendererReflectionManager::CollectReflectors()
{
    // Needs a renderer with a current scene, which Update has checked before calling.
    aReflectors.RemoveAll(false);
    Scene* pScene = pRenderer->GetCurrentScene();
    // The ocean's mirror takes no test: it follows the camera.
    Object* pOceanReflector = pScene->HasOcean() ? pScene->GetOcean().pReflector : nullptr;
    if (pOceanReflector) aReflectors.Add(pOceanReflector);

    const RendererOcclusionManager* pOcclusion = pRenderer->GetOcclusionManager();
    SceneObjectIterator it(pScene);
    for (Object* p = it.GetFirstObject(Object::kTypeReflector); p; p = it.GetNextObject())
    {
        // The ocean's mirror is already in the list, so skipping it here keeps it from being drawn
        // twice.
        if (p == pOceanReflector || !IsShown(p) || IsFadedOut(p) || !pRenderer->IsInFrustum(p)) continue;
        if (pOcclusion && pOcclusion->IsEnabled() && pOcclusion->IsOccluded(p)) continue;
        aReflectors.Add(p);
    }
}

//------------------------------------------------------------------------------
// The frame's images
//------------------------------------------------------------------------------
bool RendererReflectionManager::Update()
{
    // Cleared before the early returns, so a frame without images doesn't keep the previous
    // frame's reflectors.
    aReflectors.RemoveAll(false);
    Scene* pScene = pRenderer ? pRenderer->GetCurrentScene() : nullptr;
    GFXDevice* pDevice = pRenderer ? pRenderer->GetDevice() : nullptr;
    Object* pActive = pScene ? pScene->GetActiveCamera() : nullptr;
    // A missing renderer, scene or camera object all end as a null here, so the one test below
    // covers them.
    ObjectCameraAttributes* pActiveCamera = GetCameraAttributes(pActive);
    if (!pDevice || !pDevice->bRenderToTexture || !pActiveCamera) return true;
    GFXRenderTarget* pMain = pDevice->GetMainRenderTarget();
    if (!pMain) return true;

    // Must come before CollectReflectors, whose frustum test is meant for the active camera.
    pRenderer->SetViewFrustum(pActiveCamera->GetFrustum());
    const float x = pMain->GetViewportX(), y = pMain->GetViewportY();
    const float w = pMain->GetViewportWidth(), h = pMain->GetViewportHeight();
    const float W = pMain->GetWidth(), H = pMain->GetHeight();
    // Height over width of the viewport, in pixels for the copy path and in viewport fractions for
    // the texture path. A 1920 x 1080 target with w = 0.5 and h = 1 gives 1080 / 960 = 1.125 and 1
    // / 0.5 = 2.
    fCopyAspect = w <= 0.0f ? 1.0f : (H * h) / (W * w);
    fTextureAspect = std::fabs(w) < kNearZero ? 0.0f : h / w;
    const bool bFullViewport = std::fabs(x) < kNearZero && std::fabs(y) < kNearZero &&
                               std::fabs(w - 1.0f) < kNearZero && std::fabs(h - 1.0f) < kNearZero;

    CollectReflectors();
    if (aReflectors.GetCount() == 0) return true;
    if (!CreateTemporaryCamera())
    {
        Log::Warning(Log::kCategoryRendering, "Could not create the reflection camera");
        aReflectors.RemoveAll(false);
        return true;
    }
    // With a partial viewport, the images may overwrite parts of the frame buffer that this camera
    // won't redraw, so the colour is kept and restored after the loop.
    const bool bSaveColor = pDevice->bSaveColorAroundOffscreen && !bFullViewport;
    if (bSaveColor) pMain->GetFSFXColorCopyTexture(true);

    const Transform& oCamera = pActive->GetTransform();
    for (uint32 i = 0; i < aReflectors.GetCount(); i++)
    {
        ObjectReflectorAttributes* pReflector = GetReflectorAttributes(aReflectors[i]);
        // The ocean's mirror was added without a type test, so the attributes can be missing.
        if (!pReflector) continue;

        GFXRenderMap* pMap = pReflector->GetReflectionRenderMap();
        if (pMap && pMap->GetColorTexture())
        {
            const Plane oPlane = pReflector->GetPlane();
            const Vector3 n = oPlane.oNormal;
            const Vector3 P = oCamera.GetTranslation(Transform::kSpaceGlobal);
            const float fSide = n.Dot(P) + oPlane.fD;
            // A camera on the plane or behind it gets no image.
            if (fSide > kNearZero)
            {
                // Nothing farther than the clip distance in front of the
                // mirror is reflected.
                const Plane oFar = MakePlane(-n, pReflector->fReflectionClipOffset - oPlane.fD);
                // The values follow the field order of Image. For a mirror at y = 2 (d = -2) and a
                // camera at y = 5, fSide is 3 and the mirrored camera stands at 5 - 6 = -1. A clip
                // offset of 10 gives the far plane -y + 12, which keeps heights up to 12, ten
                // above the mirror.
                Image o = {pMap,
                           false,
                           pReflector->fReflectionFarClip,
                           pReflector->cReflectionClearColor,
                           pReflector->cReflectionFogColor,
                           pReflector->fReflectionFogDensity,
                           pReflector->fReflectionFogHeight,
                           (pReflector->iFlags & ObjectReflectorAttributes::kFlagReflectionFog) != 0,
                           P - n * (2.0f * fSide),
                           Quaternion(),
                           oPlane,
                           &oFar};
                // The mirrored axes turned back into a rotation: the mirror
                // image of a right-handed frame is left-handed, so its Y
                // axis is negated (the image is upside down).
                o.qRotation.SetAxis(Normalized(Reflect(oCamera.GetXAxis(Transform::kSpaceGlobal), n)),
                                    -Normalized(Reflect(oCamera.GetYAxis(Transform::kSpaceGlobal), n)),
                                    Normalized(Reflect(oCamera.GetZAxis(Transform::kSpaceGlobal), n)));
                DrawImage(o);
            }
        }

        pMap = pReflector->GetRefractionRenderMap();
        if (pMap && pMap->GetColorTexture())
        {
            const Plane oPlane = pReflector->GetPlane();
            const Vector3 P = oCamera.GetTranslation(Transform::kSpaceGlobal);
            if (oPlane.oNormal.Dot(P) + oPlane.fD > kNearZero)
            {
                // The camera stays where it is. Negating both parts of the plane turns its front
                // to the far side: for y = 2 it becomes -y + 2, positive below the surface.
                Image o = {pMap,
                           true,
                           pReflector->fRefractionFarClip,
                           pReflector->cRefractionClearColor,
                           pReflector->cRefractionFogColor,
                           pReflector->fRefractionFogDensity,
                           pReflector->fRefractionFogHeight,
                           (pReflector->iFlags & ObjectReflectorAttributes::kFlagRefractionFog) != 0,
                           P,
                           oCamera.GetRotation(Transform::kSpaceGlobal),
                           MakePlane(-oPlane.oNormal, -oPlane.fD),
                           nullptr};
                DrawImage(o);
            }
        }
        // Drawing used the temporary camera, so the active camera's frustum is set again.
        pRenderer->SetViewFrustum(pActiveCamera->GetFrustum());
    }

    if (bSaveColor)
    {
        // The restore has to cover the whole buffer, so the viewport is opened fully first and the
        // caller's is put back after it.
        pMain->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
        pMain->RestoreFramebufferColorFromCopyTexture();
        pMain->SetViewport(x, y, w, h);
    }
    return true;
}

// Needs the temporary camera to exist. If render to texture is unavailable or can't be enabled,
// the picture falls back to the frame buffer and a copy.
void RendererReflectionManager::DrawImage(const Image& o)
{
    GFXDevice* pDevice = pRenderer->GetDevice();
    GFXRenderTarget* pMain = pDevice->GetMainRenderTarget();
    Object* pActive = pRenderer->GetCurrentScene()->GetActiveCamera();
    const ObjectCameraAttributes* pActiveCamera = GetCameraAttributes(pActive);
    ObjectCameraAttributes* pCamera = GetCameraAttributes(pTemporaryCamera);
    GFXRenderMap* pMap = o.pMap;

    // Straight into the map's texture through its framebuffer object, or
    // into the frame buffer's corner and copied.
    const float x = pMain->GetViewportX(), y = pMain->GetViewportY();
    const float w = pMain->GetViewportWidth(), h = pMain->GetViewportHeight();
    bool bTexturePath = false;
    if (pDevice->bFramebufferObjects)
    {
        // Resized first, so the texture and object tested next are the ones the resize left.
        pMap->AdjustSizeToDesiredSize();
        bTexturePath = pMap->GetColorTexture() && pMap->GetRenderToTextureObject() &&
                       pDevice->EnableRenderToTexture(pMap->GetRenderToTextureObject());
    }
    if (bTexturePath)
        pMain->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    else
    {
        pMap->AdjustSizeToFrameBuffer(pMain->GetWidth(), pMain->GetHeight());
        const GFXTexture* pTexture = pMap->GetColorTexture();
        // The viewport hasn't been changed yet on this path, so there is nothing to restore.
        if (!pTexture) return;
        // Sizes are fractions of the target: a 512 x 512 texture in a 1280 x 720 target gives 0.4
        // and about 0.71. The limit of 1 keeps a larger texture from asking for more than the
        // target has.
        pMain->SetViewport(x, y, std::fmin(1.0f, (float)pTexture->iWidth / pMain->GetWidth()),
                           std::fmin(1.0f, (float)pTexture->iHeight / pMain->GetHeight()));
    }

    Transform& oTransform = pTemporaryCamera->GetTransform();
    oTransform.SetTranslation(o.vPosition, Transform::kSpaceGlobal);
    oTransform.SetRotation(o.qRotation, Transform::kSpaceGlobal);
    pTemporaryCamera->Update(true);
    // Copied for every image, so changes to the active camera's lens show up in the same frame.
    pCamera->fFieldOfView = pActiveCamera->fFieldOfView;
    pCamera->fStereoEyeOffset = pActiveCamera->fStereoEyeOffset;
    pCamera->fStereoParameter = pActiveCamera->fStereoParameter;
    pCamera->fAspectRatioScale =
        pActiveCamera->fAspectRatioScale * (bTexturePath ? fTextureAspect : fCopyAspect);
    pCamera->fFar = o.fFar;

    pDevice->cClearColor = o.cClear;
    // If the scene can't begin, nothing is drawn or copied; only the texture target and the
    // viewport are put back.
    if (pDevice->BeginScene(true, true, true))
    {
        pDevice->bFlipY = pDevice->bRenderToTextureFlipped;
        GFXDevice::FogParameters& oFog = pDevice->oFog;
        oFog.fDensity = o.fFogDensity;
        oFog.fStart = pCamera->fNear;
        oFog.fEnd = pCamera->fFar;
        oFog.cColor = o.cFog;
        oFog.aHeightFog[0] = o.fFogLevel;
        oFog.aHeightFog[2] = 0.0f;
        // Exactly one of the first two arguments is true, so the reflector's fog flag chooses
        // between two fog settings.
        pRenderer->SetFogFlags(!o.bHeightFog, o.bHeightFog, false);
        pRenderer->SetFogValues(o.fFogLevel, 1.0f, 0.0f);
        pRenderer->SetFogPreset(true);
        if (o.bRefraction)
            pRenderer->SetRefractionPass(true);
        else
            pRenderer->SetReflectionPass(true);

        pCamera->SetRenderMap(pMap);
        pRenderer->Draw(pTemporaryCamera, &o.oNearPlane, o.pFarPlane);

        // Detached at once, so the long-lived temporary camera keeps no pointer to a map belonging
        // to a reflector.
        pCamera->SetRenderMap(nullptr);
        pRenderer->SetFogPreset(false);
        // Both passes are cleared whichever was set, so neither carries over into the next image
        // or the main view.
        pRenderer->SetReflectionPass(false);
        pRenderer->SetRefractionPass(false);
        pDevice->bFlipY = false;
        pDevice->EndScene();
        if (bTexturePath)
            pDevice->DisableRenderToTexture();
        else
            pMain->CopyToTexture(pMap->GetColorTexture());
    }
    else if (bTexturePath)
        pDevice->DisableRenderToTexture();
    // Comes after the copy, which is taken while the image's own viewport is still set.
    pMain->SetViewport(x, y, w, h);
}

} // namespace EngineCore
} // namespace Torvane
