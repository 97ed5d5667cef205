//------------------------------------------------------------------------------
// The shadow maps of each source: cascaded orthographic maps for directional
// lights, one perspective map per point-light face, and the pieces of the
// trapezoidal maps (the frustum's corners, the trapezoid round them in the
// light's projected plane and the matrix that squares it).
//
// Light view matrices look down -Z from the light, built from the inverse of
// the source's rotation; shadow texture matrices are bias x projection x
// view.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cmath>
#include <initializer_list>

namespace Torvane
{
namespace EngineCore
{

namespace
{

const int32 kDebugCategory = 1;
const float kNearZero = 0.000001f;
// The start values of running extremes over floats.
const float kRunningMaxStart = 1.1754944e-38f;
const float kRunningMinStart = 3.4028235e38f;
// A vertical line's slope.
const double kVerticalSlope = 1e10;

// Split fractions by cascade count (row) and cascade index.
const float kSplitTable[4][4] = {
    {1.0f, 0.0f, 0.0f, 0.0f},
    {0.25f, 1.0f, 0.0f, 0.0f},
    {0.1f, 0.45f, 1.0f, 0.0f},
    {0.05f, 0.25f, 0.55f, 1.0f},
};

// How far behind the shadowed volume the light stands, in half diagonals.
const float kLightBackOff = 32.0f;
// Margins of a cascade's light extent (each side) and depth range (each end).
const float kExtentMargin = 0.05f;
const float kDepthMargin = 0.1f;

// Point faces see a quarter turn each way.
const float kPointFaceAngle = 0.7853982f;
const float kPointFaceNear = 0.01f;

// Trapezoid half-widths in the light's projected plane.
const float kMinNearHalfWidth = 0.075f;
const float kMaxNearHalfWidth = 0.3f;
const float kMinHalfWidthGrowth = 0.01f;
const float kMaxFarHalfWidth = 0.51f;

// Colours of the trapezoid's debug lines: the trapezoid, the near and far
// faces of the frustum, and the casters' box.
const GFXColor kTrapezoidColor(0xff11ffffu);
const GFXColor kFrustumNearColor(0x11ffffffu);
const GFXColor kFrustumFarColor(0xffff11ffu);
const GFXColor kCastersBoxColor(0x11ff11ffu);

const ObjectCameraAttributes* CameraOf(const Object* p)
{
    return p ? static_cast<const ObjectCameraAttributes*>(p->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// The eight corners of a box: bit 0 picks the maximum x, bit 1 y, bit 2 z.
void GetBoxCorners(const Box& b, Vector3 aOut[8])
{
    for (uint32 i = 0; i < 8; i++)
        aOut[i] = Vector3((i & 1) ? b.oMax.x : b.oMin.x, (i & 2) ? b.oMax.y : b.oMin.y, (i & 4) ? b.oMax.z : b.oMin.z);
}

// The eight corners of a frustum, near face then far face, each face going
// bottom-left, bottom-right, top-right, top-left. Corners where the planes
// meet in no single point are left as they were.
void GetFrustumCorners(const Frustum& f, Vector3 aOut[8])
{
    const Plane* p = f.aPlanes;
    const Plane* aFaces[2] = {&p[Frustum::kPlaneNear], &p[Frustum::kPlaneFar]};
    for (uint32 i = 0; i < 2; i++)
    {
        Vector3* c = aOut + 4 * i;
        aFaces[i]->ComputeIntersectionPoint(p[Frustum::kPlaneBottom], p[Frustum::kPlaneLeft], c[0]);
        aFaces[i]->ComputeIntersectionPoint(p[Frustum::kPlaneBottom], p[Frustum::kPlaneRight], c[1]);
        aFaces[i]->ComputeIntersectionPoint(p[Frustum::kPlaneTop], p[Frustum::kPlaneRight], c[2]);
        aFaces[i]->ComputeIntersectionPoint(p[Frustum::kPlaneTop], p[Frustum::kPlaneLeft], c[3]);
    }
}

// The camera frustum with its near and far planes across the view direction
// at the two distances from the camera.
void CutFrustum(Frustum& oOut, const Frustum& oCamera, const Vector3& vPosition, const Vector3& vDirection,
                float fNear, float fFar)
{
    oOut = oCamera;
    oOut.aPlanes[Frustum::kPlaneNear].Set(vDirection, vPosition + vDirection * fNear);
    oOut.aPlanes[Frustum::kPlaneFar].Set(-vDirection, vPosition + vDirection * fFar);
}

// A light's view matrix: from the eye, turned by the inverse of the light's
// rotation (its scalar part negated), so that the light looks down -Z.
Matrix44 LightView(const Vector3& vEye, const Quaternion& qRotation)
{
    const Quaternion qInverse(qRotation.x, qRotation.y, qRotation.z, -qRotation.w);
    Matrix44 m;
    m.CreateTransfo(Vector3(), qInverse);
    m.CreateTransfo(-m.TransformVector33(vEye), qInverse);
    return m;
}

// A light view whose translation moves in whole texels.
Matrix44 SnappedLightView(const Vector3& vEye, const Quaternion& qRotation, float fTexel)
{
    Matrix44 m = LightView(vEye, qRotation);
    for (int i = 12; i < 15; i++) m[i] = Math::Round(m[i] / fTexel, 0) * fTexel;
    return m;
}

// Light-space extent in x and y of points.
void Extend2D(Vector2& vMin, Vector2& vMax, const Vector3& p)
{
    vMin.x = std::fmin(vMin.x, p.x);
    vMin.y = std::fmin(vMin.y, p.y);
    vMax.x = std::fmax(vMax.x, p.x);
    vMax.y = std::fmax(vMax.y, p.y);
}

// Draws the casters of maps 0 to the count minus 1, saving the frame buffer's
// colour around them when the device loses it in off-screen rendering.
void DrawCastersOfMaps(RendererShadowManager& m, uint32 iSource, uint32 iMapCount, bool& bAllDrawn)
{
    GFXDevice* d = m.GetRenderer()->GetDevice();
    bAllDrawn = true;
    if (!d->bSaveColorAroundOffscreen)
    {
        for (uint32 i = 0; i < iMapCount; i++) bAllDrawn = m.DrawShadowCasters(iSource, i) && bAllDrawn;
        return;
    }
    const Matrix44 mView = d->mView, mViewInverse = d->mViewInverse, mProjection = d->mProjection;
    GFXRenderTarget* pTarget = d->GetMainRenderTarget();
    float aViewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (pTarget)
    {
        aViewport[0] = pTarget->GetViewportX();
        aViewport[1] = pTarget->GetViewportY();
        aViewport[2] = pTarget->GetViewportWidth();
        aViewport[3] = pTarget->GetViewportHeight();
        pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
        pTarget->GetFSFXColorCopyTexture(true);
    }
    for (uint32 i = 0; i < iMapCount; i++) bAllDrawn = m.DrawShadowCasters(iSource, i) && bAllDrawn;
    if (pTarget)
    {
        pTarget->RestoreFramebufferColorFromCopyTexture();
        pTarget->SetViewport(aViewport[0], aViewport[1], aViewport[2], aViewport[3]);
    }
    d->SetViewMatrix(&mView, &mViewInverse);
    d->mProjection = mProjection;
}

} // namespace

//------------------------------------------------------------------------------
// 2D line meeting points
//------------------------------------------------------------------------------
void RendererShadowManager::INTERSECT(Vector3& oOut, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                      const Vector3& p3)
{
    const float d = (p0.x - p1.x) * (p2.y - p3.y) - (p0.y - p1.y) * (p2.x - p3.x);
    if (std::fabs(d) < kNearZero)
    {
        Log::Warning(kDebugCategory, "prout");
        oOut.Set(0.0f, 0.0f, 0.0f);
        return;
    }
    const float a = p0.x * p1.y - p1.x * p0.y;
    const float b = p2.x * p3.y - p3.x * p2.y;
    oOut.Set((a * (p2.x - p3.x) - (p0.x - p1.x) * b) / d, (a * (p2.y - p3.y) - (p0.y - p1.y) * b) / d, 0.0f);
}

bool RendererShadowManager::Intersect_Lines(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                                            float y3, float& fX, float& fY)
{
    // Slope and intercept of each line; a vertical line gets a slope so steep
    // that its intercept pins its x. The meeting y is read on the flatter
    // line, which loses nothing to the steep slope.
    const double m1 = x1 != x0 ? ((double)y1 - y0) / ((double)x1 - x0) : kVerticalSlope;
    const double m2 = x3 != x2 ? ((double)y3 - y2) / ((double)x3 - x2) : kVerticalSlope;
    if (m1 == m2) return false;
    const double b1 = y0 - m1 * x0;
    const double b2 = y2 - m2 * x2;
    const double x = (b2 - b1) / (m1 - m2);
    fX = (float)x;
    fY = (float)(std::fabs(m1) <= std::fabs(m2) ? m1 * x + b1 : m2 * x + b2);
    return true;
}

//------------------------------------------------------------------------------
// Cascaded shadow maps
//------------------------------------------------------------------------------
bool RendererShadowManager::CSM_Prepare(uint32 iSource)
{
    if (!BuildShadowCasterList(iSource) || !ComputeShadowCastersBoundingBox(iSource)) return false;
    CSM_ComputeViewFrustumNearFar(iSource);
    CSM_ComputeSplitDistances(iSource);
    ShadowSource& s = aSources[iSource];
    s.iMapCount = 0;
    const uint32 iCascades = iCascadeCount < kMaxMaps ? iCascadeCount : kMaxMaps;
    for (uint32 c = 0; c < iCascades; c++)
    {
        if (!CSM_ComputeLightMatrices(iSource, c)) break;
        s.iMapCount++;
    }
    return true;
}

void RendererShadowManager::CSM_ComputeViewFrustumNearFar(uint32 iSource)
{
    ShadowSource& s = aSources[iSource];
    const ObjectCameraAttributes* c = CameraOf(pCamera);
    const float n = c ? c->fNear : 0.0f, f = c ? c->fFar : 0.0f;
    if (bFixedResolution)
    {
        s.fShadowNear = n;
        s.fShadowFar = n + fMaxDistance;
    }
    else
    {
        // Signed distances of the receivers' box corners beyond the near plane.
        Vector3 aCorners[8];
        GetBoxCorners(oReceiversBox, aCorners);
        float dMin = kRunningMinStart, dMax = kRunningMaxStart;
        for (const Vector3& p : aCorners)
        {
            const float d = oCameraFrustum.aPlanes[Frustum::kPlaneNear].GetDistance(p);
            dMin = std::fmin(dMin, d);
            dMax = std::fmax(dMax, d);
        }
        s.fShadowNear = n + std::fmax(dMin, 0.0f);
        s.fShadowFar = n + Math::Min(dMax, fMaxDistance, f);
    }
    CutFrustum(s.oShadowedRangeFrustum, oCameraFrustum, vCameraPosition, vCameraDirection, s.fShadowNear,
               s.fShadowFar);
}

void RendererShadowManager::CSM_ComputeSplitDistances(uint32 iSource)
{
    ShadowSource& s = aSources[iSource];
    const uint32 k = iCascadeCount < kMaxMaps ? iCascadeCount : kMaxMaps;
    if (k == 0) return;
    const float N = s.fShadowNear, fRange = s.fShadowFar - N;
    // Half the table's fractions and half an even split, at least i + 1
    // units beyond the shadow near distance.
    for (uint32 i = 0; i < k; i++)
        s.aSplitDistances[i] = N + std::fmax((float)(i + 1), 0.5f * fRange * kSplitTable[k - 1][i] +
                                                                 0.5f * fRange * (float)(i + 1) / (float)k);
}

void RendererShadowManager::CSM_ComputeViewFrustum(uint32 iSource, uint32 iCascade)
{
    ShadowSource& s = aSources[iSource];
    const float fNear = iCascade == 0 ? s.fShadowNear : s.aSplitDistances[iCascade - 1];
    CutFrustum(s.aViewFrustumSlices[iCascade], oCameraFrustum, vCameraPosition, vCameraDirection, fNear,
               s.aSplitDistances[iCascade]);
}

void RendererShadowManager::CSM_ComputeViewFrustumPoints(uint32 iSource, uint32 iCascade)
{
    ShadowSource& s = aSources[iSource];
    GetFrustumCorners(s.aViewFrustumSlices[iCascade], s.aSliceCorners[iCascade]);
}

bool RendererShadowManager::CSM_ComputeLightMatrices(uint32 iSource, uint32 iCascade)
{
    CSM_ComputeViewFrustum(iSource, iCascade);
    CSM_ComputeViewFrustumPoints(iSource, iCascade);
    ComputeViewFrustumBoundingBox(iSource, iCascade);
    ShadowSource& s = aSources[iSource];
    if (s.iKind != ShadowSource::kKindDirectional) return false;

    // The light stands far behind the slice, looking along its direction.
    const Box& oSlice = s.aSliceBoxes[iCascade];
    const Vector3 vEye = oSlice.GetCenter() - s.vDirection * (kLightBackOff * 0.5f * oSlice.GetDiagonal());
    const Vector3* pSlice = s.aSliceCorners[iCascade];
    const float fSize = std::fmax(pSlice[0].DistTo(pSlice[6]), pSlice[4].DistTo(pSlice[6]));

    // Under fixed resolution the map moves in whole texels, so that its
    // texels stay put on the ground while the camera moves. A slice of no
    // size has no texel to snap to.
    Matrix44& mView = s.aLightViewMatrices[iCascade];
    const float fTexel = fSize / (float)iBufferSize;
    mView = bFixedResolution && fTexel > 0.0f ? SnappedLightView(vEye, s.qRotation, fTexel)
                                              : LightView(vEye, s.qRotation);

    Vector3 aCasters[8], aSlice[8];
    GetBoxCorners(oCastersBox, aCasters);
    for (uint32 i = 0; i < 8; i++)
    {
        aCasters[i] = mView.TransformVector44(aCasters[i]);
        aSlice[i] = mView.TransformVector44(pSlice[i]);
    }

    Vector2 vMin, vMax;
    if (bFixedResolution)
    {
        vMin = Vector2(-0.5f * fSize, -0.5f * fSize);
        vMax = Vector2(0.5f * fSize, 0.5f * fSize);
    }
    else
    {
        // Where the slice and the casters overlap, seen from the light.
        Vector2 vSliceMin(aSlice[0].x, aSlice[0].y), vSliceMax = vSliceMin;
        Vector2 vCastersMin(aCasters[0].x, aCasters[0].y), vCastersMax = vCastersMin;
        for (uint32 i = 1; i < 8; i++)
        {
            Extend2D(vSliceMin, vSliceMax, aSlice[i]);
            Extend2D(vCastersMin, vCastersMax, aCasters[i]);
        }
        vMin = Vector2(std::fmax(vSliceMin.x, vCastersMin.x), std::fmax(vSliceMin.y, vCastersMin.y));
        vMax = Vector2(std::fmin(vSliceMax.x, vCastersMax.x), std::fmin(vSliceMax.y, vCastersMax.y));
        if (!pRenderer->GetDevice()->bTextureBorderColor)
        {
            const Vector2 vMargin = (vMax - vMin) * kExtentMargin;
            vMin -= vMargin;
            vMax += vMargin;
        }
    }

    // Depth: from the nearest of all points to the farthest slice corner.
    float zn = kRunningMinStart, zf = kRunningMaxStart;
    for (uint32 i = 0; i < 8; i++)
    {
        zn = Math::Min(zn, -aCasters[i].z, -aSlice[i].z);
        zf = std::fmax(zf, -aSlice[i].z);
    }
    const float fDepthRange = std::fmax(1.0f, zf - zn);

    Matrix44& mProjection = s.aLightProjectionMatrices[iCascade];
    mProjection.CreateOrtho(vMin, vMax, zn - kDepthMargin * fDepthRange, zf + kDepthMargin * fDepthRange, false);
    s.aShadowTextureMatrices[iCascade] = mTextureBias * (mProjection * mView);
    s.aLightFrustums[iCascade].Setup(mView, mProjection);
    return true;
}

bool RendererShadowManager::CSM_Draw(uint32 iSource)
{
    bool bCastersDrawn;
    DrawCastersOfMaps(*this, iSource, aSources[iSource].iMapCount, bCastersDrawn);
    return DrawShadows(iSource);
}

//------------------------------------------------------------------------------
// Point-light faces
//------------------------------------------------------------------------------
bool RendererShadowManager::PSM_Prepare(uint32 iSource)
{
    return BuildShadowCasterList(iSource) && ComputeShadowCastersBoundingBox(iSource) &&
           TSM_ComputeLightMatrices(iSource);
}

bool RendererShadowManager::PSM_Draw(uint32 iSource)
{
    return DrawShadowCasters(iSource, 0) && DrawShadows(iSource);
}

bool RendererShadowManager::TSM_ComputeLightMatrices(uint32 iSource)
{
    ShadowSource& s = aSources[iSource];
    Vector3 vEye;
    float fAngle, fNear, fFar;
    if (s.iKind == ShadowSource::kKindPointFace)
    {
        vEye = s.vPosition;
        fAngle = kPointFaceAngle;
        fNear = kPointFaceNear;
        fFar = s.fRange;
    }
    else if (s.iKind == ShadowSource::kKindDirectional)
    {
        // A narrow view from far behind the casters.
        const float r = 0.5f * oCastersBox.GetDiagonal();
        vEye = oCastersBox.GetCenter() - s.vDirection * (kLightBackOff * r);
        fAngle = std::atan(1.1f * r / (kLightBackOff * r));
        fNear = kLightBackOff * r - 3.0f * r;
        fFar = 3.0f * (kLightBackOff * r + 1.25f * r);
    }
    else
        return false;

    Matrix44& mView = s.aLightViewMatrices[0];
    Matrix44& mProjection = s.aLightProjectionMatrices[0];
    mView = LightView(vEye, s.qRotation);
    mProjection.CreatePersp(fAngle, fAngle, fNear, fFar, false);
    s.aShadowTextureMatrices[0] = mTextureBias * (mProjection * mView);
    s.aLightFrustums[0].Setup(mView, mProjection);
    return true;
}

//------------------------------------------------------------------------------
// Trapezoidal shadow maps
//------------------------------------------------------------------------------
bool RendererShadowManager::TSM_Prepare(uint32 iSource)
{
    return PSM_Prepare(iSource);
}

bool RendererShadowManager::TSM_Draw(uint32 iSource)
{
    bool bCastersDrawn;
    DrawCastersOfMaps(*this, iSource, 1, bCastersDrawn);
    if (!bCastersDrawn) return false;
    return DrawShadows(iSource);
}

void RendererShadowManager::TSM_ComputeViewFrustumPoints(uint32 iSource)
{
    // The camera's frustum, its far plane pulled in to the casters' corner
    // farthest from the camera.
    Frustum oFrustum = oCameraFrustum;
    Plane& oFar = oFrustum.aPlanes[Frustum::kPlaneFar];
    Vector3 aCorners[8];
    GetBoxCorners(oCastersBox, aCorners);
    float dMin = kRunningMinStart;
    for (const Vector3& p : aCorners) dMin = std::fmin(dMin, oFar.GetDistance(p));
    oFar.fD -= dMin;
    GetFrustumCorners(oFrustum, aSources[iSource].aSliceCorners[0]);
}

void RendererShadowManager::TSM_ComputeLightPostPerspectiveTrapezoidal(uint32 iSource, Object*, Vector3& t0,
                                                                       Vector3& t1, Vector3& t2, Vector3& t3)
{
    const ShadowSource& s = aSources[iSource];

    // Everything in the light's projected plane.
    const Matrix44 L = s.aLightProjectionMatrices[0] * s.aLightViewMatrices[0];
    Vector3 p[8], aCasters[8];
    GetBoxCorners(oCastersBox, aCasters);
    for (uint32 i = 0; i < 8; i++)
    {
        p[i] = L.TransformVector44(s.aSliceCorners[0][i]);
        p[i].z = 0.0f;
        aCasters[i] = L.TransformVector44(aCasters[i]);
        aCasters[i].z = 0.0f;
    }

    // The frustum's axis from the near centre to the far centre, and the
    // direction across it.
    Vector3 n = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
    Vector3 f = (p[4] + p[5] + p[6] + p[7]) * 0.25f;
    const Vector3 a = (f - n).GetNormalized();
    const Vector3 vSide(-a.y, a.x, 0.0f);

    // The near line moves up to the casters when all of them lie beyond it.
    float e = kRunningMinStart;
    for (const Vector3& c : aCasters) e = std::fmin(e, a.Dot(c - n));
    n += a * std::fmax(e, 0.0f);

    // The far line moves out past the far corners' feet on the axis.
    float g = 0.0f;
    for (uint32 i = 4; i < 8; i++) g = std::fmax(g, f.DistTo(n + a * a.Dot(p[i] - n)));
    f += a * g;

    // Each side edge of the frustum, cut by the far line and the near line.
    const Vector3 vBase = f + vSide, vTop = n + vSide;
    static const uint32 aEdges[4][2] = {{6, 3}, {7, 2}, {5, 0}, {4, 1}};
    for (const auto& oEdge : aEdges)
    {
        Vector3& u = p[oEdge[0]];
        Vector3& v = p[oEdge[1]];
        const Vector3 oU = u, oV = v;
        Intersect_Lines(oU.x, oU.y, oV.x, oV.y, f.x, f.y, vBase.x, vBase.y, u.x, u.y);
        Intersect_Lines(oU.x, oU.y, oV.x, oV.y, n.x, n.y, vTop.x, vTop.y, v.x, v.y);
    }

    float wn = kMinNearHalfWidth;
    for (uint32 i : {3u, 2u, 0u, 1u}) wn = std::fmax(wn, p[i].DistToLine(n, f));
    float wf = wn + kMinHalfWidthGrowth;
    for (uint32 i : {6u, 7u, 5u, 4u}) wf = std::fmax(wf, p[i].DistToLine(n, f));
    wn = std::fmin(wn, kMaxNearHalfWidth);
    wf = std::fmin(wf, kMaxFarHalfWidth);

    t0 = f + vSide * wf;
    t1 = f - vSide * wf;
    t2 = n - vSide * wn;
    t3 = n + vSide * wn;
}

bool RendererShadowManager::TSM_ComputeLightTrapezoidalMatrix(uint32 iSource, Object* pCameraObject)
{
    ShadowSource& s = aSources[iSource];
    Vector3 t0, t1, t2, t3;
    TSM_ComputeLightPostPerspectiveTrapezoidal(iSource, pCameraObject, t0, t1, t2, t3);

    RendererEditionManager* pOverlay = pRenderer ? pRenderer->GetEditionManager() : nullptr;
    const ObjectCameraAttributes* c = CameraOf(pCameraObject);
    if (bDebug && pOverlay && c)
    {
        // The trapezoid and the frustum's projected corners, taken back to
        // world space through the camera, and the casters' box.
        const Matrix44 L = s.aLightProjectionMatrices[0] * s.aLightViewMatrices[0];
        Vector3 aTrapezoid[4] = {t0, t1, t2, t3}, aFrustum[8], aBox[8];
        for (Vector3& v : aTrapezoid) c->UnProjectPoint(v, v);
        for (uint32 i = 0; i < 8; i++)
        {
            Vector3 v = L.TransformVector44(s.aSliceCorners[0][i]);
            v.z = 0.0f;
            c->UnProjectPoint(aFrustum[i], v);
        }
        GetBoxCorners(oCastersBox, aBox);
        for (uint32 i = 0; i < 4; i++)
        {
            const uint32 j = (i + 1) % 4;
            pOverlay->QueryDraw3DLine(aTrapezoid[i], aTrapezoid[j], kTrapezoidColor);
            pOverlay->QueryDraw3DLine(aFrustum[i], aFrustum[j], kFrustumNearColor);
            pOverlay->QueryDraw3DLine(aFrustum[4 + i], aFrustum[4 + j], kFrustumFarColor);
            pOverlay->QueryDraw3DLine(aFrustum[i], aFrustum[4 + i], kFrustumFarColor);
        }
        for (uint32 i = 0; i < 8; i++)
            for (uint32 k = 1; k < 8; k <<= 1)
                if (!(i & k)) pOverlay->QueryDraw3DLine(aBox[i], aBox[i | k], kCastersBoxColor);
    }

    // The apex where the legs meet.
    Vector3 A;
    INTERSECT(A, t0, t3, t1, t2);

    // Linear forms of the plane, as coefficients of x, y and 1.
    struct Form
    {
        float x, y, c;
        float At(const Vector3& p) const { return x * p.x + y * p.y + c; }
    };
    const Vector3 h = (t2 - t3) * 0.5f;
    const Form W = {h.y, -h.x, -h.y * A.x + h.x * A.y};
    const Form X0 = {h.x, h.y, -(h.x * A.x + h.y * A.y)};
    // w is 1 on the near edge.
    const float fW2 = W.At(t2);
    const Form w = {W.x / fW2, W.y / fW2, W.c / fW2};
    // X is 1 at t2 and -1 at t3.
    const float k = -(X0.At(t2) + X0.At(t3)) / (W.At(t2) + W.At(t3));
    const float fX2 = X0.At(t2) + k * fW2;
    const Form X = {(X0.x + k * W.x) / fX2, (X0.y + k * W.y) / fX2, (X0.c + k * W.c) / fX2};
    // Y / w is +1 on the near edge and -1 on the far one.
    const float w0 = w.At(t0), w2 = w.At(t2);
    const float q = -0.5f * ((w0 + 1.0f) / w0 + (w2 + 1.0f) / w2);
    const float r = -w0 / ((w0 + 1.0f) + q * w0);
    const Form Y = {r * (1.0f + q) * w.x, r * (1.0f + q) * w.y, r * (1.0f + (1.0f + q) * w.c)};

    // Row-major, applied to the row vector (x, y, z, 1).
    Matrix44& m = s.aTrapezoidMatrices[0];
    m.SetZero();
    m[0] = X.x;
    m[4] = X.y;
    m[12] = X.c;
    m[1] = Y.x;
    m[5] = Y.y;
    m[13] = Y.c;
    m[3] = w.x;
    m[7] = w.y;
    m[15] = w.c;
    m[10] = 1.0f;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
