// Shadow maps of real casters and receivers in a real scene: the cascades'
// ranges, splits and light matrices, the point-light faces and the
// trapezoid, each against a double-precision reference built here from the
// scene's geometry (the camera's and the light's axes, the boxes), not from
// the engine's matrices.
#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "CameraPassTestSupport.h"
#include "support/LogCapture.h"

#include <array>
#include <cmath>
#include <string>

namespace Torvane
{
namespace EngineCore
{
// What the tests set that only the method choice sets in a frame.
struct RendererShadowMapsTestAccess
{
    // The tests change the count and the size between prepares, so one scene can run with several
    // cascade counts and a known texel size.
    static void SetCascadeCount(RendererShadowManager& m, uint8 n) { m.iCascadeCount = n; }
    static void SetBufferSize(RendererShadowManager& m, uint16 n) { m.iBufferSize = n; }
    static void SetDebug(RendererShadowManager& m, bool b) { m.bDebug = b; }
    // Hands out the member by reference, so a test can overwrite its planes in place before it
    // calls a single step of the manager.
    static Frustum& CameraFrustum(RendererShadowManager& m) { return m.oCameraFrustum; }
};
} // namespace EngineCore
} // namespace Torvane

namespace
{

using namespace Torvane::EngineCore;
using Access = RendererShadowMapsTestAccess;
using ShadowSource = RendererShadowManager::ShadowSource;

//------------------------------------------------------------------------------
// Double-precision reference
//------------------------------------------------------------------------------
struct V3
{
    double x = 0, y = 0, z = 0;
    // Needed because the other constructors suppress the implicit one, and std::array<V3, 8> must
    // be constructible before its corners are filled in.
    V3() {}
    V3(double a, double b, double c) : x(a), y(b), z(c) {}
    // Explicit, so that an engine vector in single precision enters the reference only where the
    // code says so and never slips into a double expression unnoticed.
    explicit V3(const Vector3& v) : x(v.x), y(v.y), z(v.z) {}
    V3 operator+(const V3& o) const { return V3(x + o.x, y + o.y, z + o.z); }
    V3 operator-(const V3& o) const { return V3(x - o.x, y - o.y, z - o.z); }
    V3 operator*(double f) const { return V3(x * f, y * f, z * f); }
    double Dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
    double Length() const { return std::sqrt(Dot(*this)); }
};

// Row-major, applied to row vectors: p' = p M.
struct M4
{
    // Zeroed on construction. Then() adds into a fresh matrix, and Ortho() and Bias() set only
    // their non-zero elements, so all three rely on it.
    std::array<double, 16> e{};
    static M4 Identity()
    {
        M4 m;
        m.e[0] = m.e[5] = m.e[10] = m.e[15] = 1;
        return m;
    }
    // This first, then o.
    M4 Then(const M4& o) const
    {
        // Each element is the row of this matrix times the column of o. With row vectors the left
        // factor acts first, so a.Then(b) applied to p equals b applied to the result of a. The
        // engine's products are written the other way round, as projection * view.
        M4 r;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                for (int k = 0; k < 4; k++) r.e[i * 4 + j] += e[i * 4 + k] * o.e[k * 4 + j];
        return r;
    }
    V3 Apply(const V3& p) const
    {
        // Takes p as a point with w = 1 and divides by the resulting w. For a view or an
        // orthographic matrix that w is 1 and the division changes nothing; for a perspective the
        // point must not lie in the plane of the eye, where w is 0.
        double o[4];
        for (int j = 0; j < 4; j++) o[j] = p.x * e[j] + p.y * e[4 + j] + p.z * e[8 + j] + e[12 + j];
        return V3(o[0] / o[3], o[1] / o[3], o[2] / o[3]);
    }
};

// The view of a frame with the given axes (world vectors) and origin.
M4 ViewOf(const V3& o, const V3& X, const V3& Y, const V3& Z)
{
    // The axes become the columns, so each output coordinate is the dot product of (p - o) with
    // one axis. With o = (0, 10, 0) and the world's axes element 13 is -10, and the point (0, 12,
    // 0) lands at y = 2. The axes must be orthonormal. What the view looks at has a negative z,
    // which is why distances below are taken as -z.
    M4 m = M4::Identity();
    const V3 a[3] = {X, Y, Z};
    for (int c = 0; c < 3; c++)
    {
        m.e[c] = a[c].x;
        m.e[4 + c] = a[c].y;
        m.e[8 + c] = a[c].z;
        m.e[12 + c] = -o.Dot(a[c]);
    }
    return m;
}

// Maps x and y of the box to -1..1 and -z from near to far to -1..1.
M4 Ortho(double x0, double y0, double x1, double y1, double n, double f)
{
    // With n = 2 and f = 6 element 10 is -0.5 and element 14 is -2: z = -2 gives 1 - 2 = -1 and z
    // = -6 gives 3 - 2 = 1. The extents may be reversed, which only turns the sign of the scale,
    // but they must not be of zero width.
    M4 m;
    m.e[0] = 2 / (x1 - x0);
    m.e[5] = 2 / (y1 - y0);
    m.e[10] = -2 / (f - n);
    m.e[12] = -(x1 + x0) / (x1 - x0);
    m.e[13] = -(y1 + y0) / (y1 - y0);
    m.e[14] = -(f + n) / (f - n);
    m.e[15] = 1;
    return m;
}

// Projected coordinates to 0..1 on every axis (all drivers but 4).
M4 Bias()
{
    // Each coordinate becomes 0.5 * v + 0.5, so -1 goes to 0 and 1 to 1. It must come after the
    // projection, as its offset is meant for projected units and not for world units.
    M4 m;
    m.e[0] = m.e[5] = m.e[10] = 0.5;
    m.e[12] = m.e[13] = m.e[14] = 0.5;
    m.e[15] = 1;
    return m;
}

// The bits of the index pick the side on each axis: 5 is binary 101, so corner 5 has the maximum
// x, the minimum y and the maximum z. This order is not that of SliceCorners(); the callers only
// take minima and maxima over the corners, so it does not matter to them.
std::array<V3, 8> CornersOf(const Box& b)
{
    std::array<V3, 8> a;
    for (int i = 0; i < 8; i++)
        a[i] = V3((i & 1) ? b.oMax.x : b.oMin.x, (i & 2) ? b.oMax.y : b.oMin.y, (i & 4) ? b.oMax.z : b.oMin.z);
    return a;
}

// A half goes down, also below zero: 2.5 gives 2, 2.6 gives 3 and -2.5 gives -3. std::round would
// take 2.5 to 3 and so put a map that lies exactly between two texels one texel away from the
// expected place.
double RoundHalfDown(double x)
{
    const double f = std::floor(x);
    return x - f > 0.5 ? f + 1 : f;
}

// The tolerance is absolute for elements up to 1 and relative above: at 1e-4 an element of 200 may
// be off by 0.02, one of 0.5 by 0.0001. Elements are paired by index, so both sides must keep the
// translation in 12 to 14.
void ExpectMatrixNear(const M4& oExpected, const Matrix44& m, double fTolerance, const std::string& sWhat)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(oExpected.e[i], m[i], fTolerance * std::fmax(1.0, std::fabs(oExpected.e[i])))
            << sWhat << " element " << i;
}

// The tolerance is absolute here, so callers with large scenes scale it themselves, as with 1e-4
// times the far distance.
void ExpectPointNear(const V3& oExpected, const Vector3& v, double fTolerance, const std::string& sWhat)
{
    EXPECT_NEAR(oExpected.x, v.x, fTolerance) << sWhat;
    EXPECT_NEAR(oExpected.y, v.y, fTolerance) << sWhat;
    EXPECT_NEAR(oExpected.z, v.z, fTolerance) << sWhat;
}

//------------------------------------------------------------------------------
// Fixture: the camera-pass scene with a ground receiver, caster cubes and one
// shadow light, gathered into the main renderer's shadow manager.
//------------------------------------------------------------------------------
class ShadowMapsTest : public QelTest::CameraPassTest
{
protected:
    void SetUp() override
    {
        QelTest::CameraPassTest::SetUp();
        // An ASSERT that fails in the base SetUp() returns only from that function. Without this
        // check the code below would go on with a scene that was not built.
        if (HasFatalFailure()) return;
        pShadows = pRenderer->GetShadowManager();
        ASSERT_NE(nullptr, pShadows);
        pMaterial = NewMaterial();
        // AddBlock() gives this one material to every block, so the flag makes each block able to
        // cast. Whether a block does cast or receive in a test is decided by the lists given to
        // Gather().
        pMaterial->SetDynLightingShadowCaster(true);
    }

    // A camera placed at the position looking at the target, with the tangent
    // of its field of view and its near and far distances.
    void PlaceCamera(const Vector3& vAt, const Vector3& vTarget, float fTan, float fNear, float fFar)
    {
        pCamera->GetTransform().SetTranslation(vAt, Transform::kSpaceGlobal);
        // The up vector is the world's Y, so the target must not lie straight above or below the
        // camera. The tests keep the two about ten units or more apart horizontally.
        pCamera->GetTransform().Target(vTarget, Vector3(0, 1, 0), 1.0f, Transform::kSpaceGlobal);
        pCamera->Update(true);
        ObjectCameraAttributes& c = Camera(pCamera);
        // The angle is in radians, from the tangent: 0.5 gives about 0.464. The matrices are
        // computed last, since they depend on the three fields set here.
        c.fFieldOfView = std::atan(fTan);
        c.fNear = fNear;
        c.fFar = fFar;
        c.ComputeMatrices(1.0f, 0.0f);
    }
    // A light of the type at the position, looking along the direction.
    Object* AddShadowLight(GFXLight::LightType eType, const Vector3& vAt, const Vector3& vDirection)
    {
        Object* p = AddLight(pScene, vAt, eType, 0xFFFFFFFFu);
        // An up vector parallel to the direction would leave the light's sideways axis undefined,
        // so steep lights use -Z instead of Y. The test is on the raw component, as the direction
        // need not be of unit length: (0.3, -1, 0.2) takes -Z, (1, -0.5, 0) takes Y.
        p->GetTransform().Target(vAt + vDirection, std::fabs(vDirection.y) > 0.9f ? Vector3(0, 0, -1) : Vector3(0, 1, 0),
                                 1.0f, Transform::kSpaceGlobal);
        p->Update(true);
        return p;
    }
    // A box-shaped shape of the scene spanning the box.
    Object* AddBlock(const Vector3& vMin, const Vector3& vMax)
    {
        // The mesh is built round its own origin and the shape is then moved to the centre. For
        // (-10, -1, -20) to (10, 0, -1) the centre is (0, -0.5, -10.5) and the mesh spans (-10,
        // -0.5, -9.5) to (10, 0.5, 9.5).
        const Vector3 vCentre = (vMin + vMax) * 0.5f;
        GFXMesh* pMesh = NewMesh({{4, vMin - vCentre, vMax - vCentre}});
        return AddShape(pScene, vCentre, pMesh, pMaterial);
    }
    // The manager gathers the light, the casters and the receivers for the
    // camera, as a camera pass does, with its receivers' box computed.
    void Gather(Object* pLight, std::initializer_list<Object*> aCasters, std::initializer_list<Object*> aReceivers)
    {
        // Starts from nothing, so a test can gather several times with other casters and only the
        // last lists count. The blocks of earlier calls stay in the scene without taking part. A
        // block may be in both lists.
        pShadows->Reset();
        pShadows->AddShadowLight(pLight);
        for (Object* p : aCasters) pShadows->AddShadowCaster(p);
        for (Object* p : aReceivers) pShadows->AddShadowReceiver(p);
        pShadows->SetCurrentCamera(pCamera);
        // A failing ASSERT returns from Gather() alone, which is why this function must return
        // void. The box has to be there before the shadow sources are prepared, as the shadowed
        // range is measured from it.
        ASSERT_TRUE(pShadows->ComputeShadowReceiversBoundingBox());
    }

    //--------------------------------------------------------------------------
    // The reference of a directional source's cascade
    //--------------------------------------------------------------------------
    struct CascadeReference
    {
        std::array<V3, 8> aCorners;
        M4 mView, mProjection, mTexture;
        // The depth from the nearest slice or caster corner to the farthest slice corner, before
        // the widening to 1 and before the margins.
        double fDepthRange;
    };
    // The slice's corners from the camera's axes and the view's half
    // extents at unit distance, near face then far face, each going
    // bottom-left, bottom-right, top-right, top-left.
    std::array<V3, 8> SliceCorners(double a, double b) const
    {
        const Transform& t = pCamera->GetTransform();
        const V3 P(t.GetTranslation(Transform::kSpaceGlobal)), X(t.GetXAxis(Transform::kSpaceGlobal)),
            Y(t.GetYAxis(Transform::kSpaceGlobal)), D = V3(t.GetZAxis(Transform::kSpaceGlobal)) * -1.0;
        const Matrix44& mProjection = Camera(pCamera).GetProjectionMatrix();
        // A perspective holds the inverse of its half extent at distance 1 in elements 0 and 5. An
        // element of 2 gives 0.5, so a face at distance 10 reaches 5 units to each side.
        const double tx = 1.0 / mProjection[0], ty = 1.0 / mProjection[5];
        // The order is part of the expectation, as corners are compared index by index. It also
        // fixes the diagonals used later: 0 to 6 runs through the whole slice, 4 to 6 across its
        // far face.
        const double aSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        std::array<V3, 8> r;
        for (int i = 0; i < 8; i++)
        {
            const double d = i < 4 ? a : b;
            r[i] = P + D * d + X * (aSigns[i % 4][0] * d * tx) + Y * (aSigns[i % 4][1] * d * ty);
        }
        return r;
    }
    // Builds what the engine should hold for the slice between distances a and b: the corners, a
    // light view looking at them from far back, the extents in that view and the resulting
    // matrices. The casters' box comes from the manager, so Gather() must have run first. With
    // bFixed the map is a square of constant size on whole texels; otherwise it is fitted to slice
    // and casters.
    CascadeReference ReferenceCascade(const Object* pLight, double a, double b, bool bFixed) const
    {
        CascadeReference o;
        o.aCorners = SliceCorners(a, b);
        V3 vMin = o.aCorners[0], vMax = o.aCorners[0];
        for (const V3& p : o.aCorners)
        {
            vMin = V3(std::fmin(vMin.x, p.x), std::fmin(vMin.y, p.y), std::fmin(vMin.z, p.z));
            vMax = V3(std::fmax(vMax.x, p.x), std::fmax(vMax.y, p.y), std::fmax(vMax.z, p.z));
        }
        const Transform& t = pLight->GetTransform();
        const V3 X(t.GetXAxis(Transform::kSpaceGlobal)), Y(t.GetYAxis(Transform::kSpaceGlobal)),
            Z(t.GetZAxis(Transform::kSpaceGlobal));
        // Half the diagonal of the slice's world box. Standing 32 times that far back along the
        // light's +Z leaves room for casters between the light and the slice, while the slice
        // itself stays in front of the eye.
        const double r = 0.5 * (vMax - vMin).Length();
        const V3 E = (vMin + vMax) * 0.5 + Z * (32.0 * r);
        o.mView = ViewOf(E, X, Y, Z);
        // Both lengths depend on the shape of the slice alone and not on where the camera stands
        // or turns, so the texel size stays constant while it moves. With half extents of 0.5, a
        // slice from 0.5 to 10.5 has diagonals of about 12.67 and 14.85, and the far face's one
        // counts.
        const double s = std::fmax((o.aCorners[0] - o.aCorners[6]).Length(), (o.aCorners[4] - o.aCorners[6]).Length());
        if (bFixed)
        {
            // Only the translation is rounded, to whole multiples of a texel. With a texel of 0.03
            // an offset of 1.0 is 33.3 texels, becomes 33 and ends as 0.99. The extents below are
            // taken in the rounded view, so the step has to come before them.
            const double fTexel = s / pShadows->GetShadowBufferSizeInUse();
            for (int i = 12; i < 15; i++) o.mView.e[i] = RoundHalfDown(o.mView.e[i] / fTexel) * fTexel;
        }
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300, cx0 = 1e300, cy0 = 1e300, cx1 = -1e300,
               cy1 = -1e300, zn = 1e300, zf = -1e300;
        for (const V3& p : o.aCorners)
        {
            const V3 q = o.mView.Apply(p);
            x0 = std::fmin(x0, q.x), y0 = std::fmin(y0, q.y), x1 = std::fmax(x1, q.x), y1 = std::fmax(y1, q.y);
            // Depths are -z, as the view looks along its negative axis. Only the slice's corners
            // set the far end, since a caster behind the slice as seen from the light cannot shade
            // it.
            zn = std::fmin(zn, -q.z), zf = std::fmax(zf, -q.z);
        }
        for (const V3& p : CornersOf(pShadows->GetCastersBox()))
        {
            const V3 q = o.mView.Apply(p);
            cx0 = std::fmin(cx0, q.x), cy0 = std::fmin(cy0, q.y), cx1 = std::fmax(cx1, q.x), cy1 = std::fmax(cy1, q.y);
            // Casters may pull the near end towards the light: one outside the slice but on the
            // light's side of it still throws its shadow in.
            zn = std::fmin(zn, -q.z);
        }
        if (bFixed)
            x0 = y0 = -s / 2, x1 = y1 = s / 2;
        else
        {
            // The map covers only where slice and casters overlap in the light's view, plus 5 % of
            // the width on each side. A slice from -4 to 4 with casters from 1 to 9 gives 1 to 4,
            // then 0.85 to 4.15. Where they do not overlap, the minimum ends up above the maximum
            // and is kept so.
            x0 = std::fmax(x0, cx0), y0 = std::fmax(y0, cy0), x1 = std::fmin(x1, cx1), y1 = std::fmin(y1, cy1);
            const double mx = 0.05 * (x1 - x0), my = 0.05 * (y1 - y0);
            x0 -= mx, x1 += mx, y0 -= my, y1 += my;
        }
        o.fDepthRange = zf - zn;
        // The widened range serves the margins only. A depth of 20 gets 2 at each end, a depth of
        // 0.4 gets 0.1 and not 0.04, so a flat scene still has a projection of some thickness.
        const double fRange = std::fmax(1.0, zf - zn);
        o.mProjection = Ortho(x0, y0, x1, y1, zn - 0.1 * fRange, zf + 0.1 * fRange);
        o.mTexture = o.mView.Then(o.mProjection).Then(Bias());
        return o;
    }
    // The shadowed range: from the receivers' nearest corner beyond the
    // camera's near plane (at least on it) to their farthest, capped at the
    // maximum distance and the far plane.
    std::pair<double, double> ReferenceRange() const
    {
        const Transform& t = pCamera->GetTransform();
        const V3 P(t.GetTranslation(Transform::kSpaceGlobal)), D = V3(t.GetZAxis(Transform::kSpaceGlobal)) * -1.0;
        const ObjectCameraAttributes& c = Camera(pCamera);
        double dMin = 1e300, dMax = 0;
        // Depths are measured along the view from the near plane. Since dMax starts at 0 and dMin
        // is raised to 0, receivers wholly behind give an empty range at the near plane, not a
        // negative one.
        for (const V3& p : CornersOf(pShadows->GetReceiversBox()))
        {
            const double d = (p - P).Dot(D) - c.fNear;
            dMin = std::fmin(dMin, d), dMax = std::fmax(dMax, d);
        }
        // Both caps also count from the near plane. With near 0.5 and far 40, a receiver reaching
        // 90 units ahead is cut to 40 and ends at 40.5; with a maximum distance of 8 one reaching
        // 30 ends at 8.5.
        return {c.fNear + std::fmax(dMin, 0.0),
                c.fNear + std::fmin(dMax, std::fmin((double)pShadows->GetShadowMaxDistance(), (double)c.fFar))};
    }
    // The split distances of k cascades over the range.
    static std::vector<double> ReferenceSplits(double N, double F, int k)
    {
        // One row for each cascade count, as shares of the range. Every row ends in 1, so the last
        // cascade reaches the end of the range.
        static const double T[4][4] = {{1}, {0.25, 1}, {0.1, 0.45, 1}, {0.05, 0.25, 0.55, 1}};
        std::vector<double> a;
        // Half the table's share plus half an even share, and never less than i + 1 units from N.
        // For four cascades from 1 to 101 the first is 2.5 + 12.5 = 15, so 16. For three from 10
        // to 12 the shares are below one unit apart and the minimum wins: 11, 12 and 13, the last
        // one past the end of the range.
        for (int i = 0; i < k; i++)
            a.push_back(N + std::fmax(i + 1, 0.5 * (F - N) * T[k - 1][i] + 0.5 * (F - N) * (i + 1) / k));
        return a;
    }

    // Editor mode, with the shadow manager and a casting material.
    void RestartInEditorModeWithShadows()
    {
        RestartInEditorMode();
        if (HasFatalFailure()) return;
        // Both pointers set by SetUp() are fetched again, so nothing after the restart goes
        // through the ones from before it.
        pShadows = pRenderer->GetShadowManager();
        pMaterial = NewMaterial();
        pMaterial->SetDynLightingShadowCaster(true);
    }

    // Belongs to the renderer; the fixture only borrows it.
    RendererShadowManager* pShadows = nullptr;
    GFXMaterial* pMaterial = nullptr;
};

//------------------------------------------------------------------------------
// Cascades
//------------------------------------------------------------------------------
TEST_F(ShadowMapsTest, SplitsBlendTheTableWithAnEvenSplitAtLeastOneUnitApart)
{
    Object* pLight = AddShadowLight(GFXLight::kTypeDirectional, Vector3(0, 10, 0), Vector3(0, -1, 0));
    Object* pGround = AddBlock(Vector3(-10, -1, -20), Vector3(10, 0, -1));
    PlaceCamera(Vector3(0, 2, 0), Vector3(0, 0, -10), 0.5f, 0.5f, 100.0f);
    Gather(pLight, {pGround}, {pGround});
    // One real prepare gives a source to work on. The cases then overwrite its range by hand and
    // call the split step alone.
    pShadows->PrepareShadowSources();
    ASSERT_GE(pShadows->GetSourceCount(), 1u);
    ShadowSource& s = pShadows->GetSource(0);

    struct Case
    {
        uint8 k;
        float N, F;
        std::vector<float> aSplits;
    };
    // Written out by hand and not taken from ReferenceSplits(), so the two check each other. In
    // the second case the first split would be 0.25 + 0.5 = 0.75 and is raised to 1; the last
    // would be 2 on either count.
    const Case aCases[] = {
        {4, 1.0f, 101.0f, {16.0f, 38.5f, 66.0f, 101.0f}},
        {2, 0.0f, 2.0f, {1.0f, 2.0f}},
        {3, 10.0f, 12.0f, {11.0f, 12.0f, 13.0f}},
        {1, 5.0f, 50.0f, {50.0f}},
    };
    for (const Case& c : aCases)
    {
        Access::SetCascadeCount(*pShadows, c.k);
        s.fShadowNear = c.N;
        s.fShadowFar = c.F;
        // A value no split can have, to show that the entries past the cascade count are left as
        // they were.
        for (float& f : s.aSplitDistances) f = -1.0f;
        pShadows->CSM_ComputeSplitDistances(0);
        for (uint32 i = 0; i < c.k; i++) EXPECT_NEAR(c.aSplits[i], s.aSplitDistances[i], 1e-4f) << (int)c.k << " " << i;
        for (uint32 i = c.k; i < RendererShadowManager::kMaxMaps; i++) EXPECT_EQ(-1.0f, s.aSplitDistances[i]);
    }
    // No cascade in use: nothing is split.
    Access::SetCascadeCount(*pShadows, 0);
    s.aSplitDistances[0] = -1.0f;
    pShadows->CSM_ComputeSplitDistances(0);
    EXPECT_EQ(-1.0f, s.aSplitDistances[0]);
}

TEST_F(ShadowMapsTest, TheShadowedRangeFollowsTheReceiversOrTheFixedDistance)
{
    Object* pLight = AddShadowLight(GFXLight::kTypeDirectional, Vector3(0, 10, 0), Vector3(0, -1, 0));
    Object* pCaster = AddBlock(Vector3(-1, 0, -6), Vector3(1, 2, -4));
    // Level and along -Z, so the distance ahead of the camera is simply -z. The table's numbers
    // can be read off the boxes, and the plane checks below can use points (0, 1, -d).
    PlaceCamera(Vector3(0, 1, 0), Vector3(0, 1, -10), 0.5f, 0.5f, 40.0f);
    Access::SetCascadeCount(*pShadows, 1);

    struct Case
    {
        const char* pWhat;
        Vector3 vMin, vMax;
        bool bFixed;
        float fMaxDistance;
        float fNear, fFar;
    };
    // The camera stands at z = 0 with its near plane at 0.5. A box from z = -3 to -12 therefore
    // gives 3 to 12, while one that reaches behind the camera starts at the near plane.
    const Case aCases[] = {
        // From the receivers: their nearest and farthest corners.
        {"receivers ahead", Vector3(-2, -1, -12), Vector3(2, 0, -3), false, 1000.0f, 3.0f, 12.0f},
        {"capped by the maximum distance", Vector3(-2, -1, -30), Vector3(2, 0, -3), false, 8.0f, 3.0f, 8.5f},
        {"capped by the far plane", Vector3(-2, -1, -90), Vector3(2, 0, -3), false, 1000.0f, 3.0f, 40.5f},
        {"receivers round the camera", Vector3(-2, -1, -12), Vector3(2, 0, 5), false, 1000.0f, 0.5f, 12.0f},
        // Wholly behind the near plane: the shadowed range is empty.
        {"receivers behind", Vector3(-2, -1, 2), Vector3(2, 0, 9), false, 1000.0f, 0.5f, 0.5f},
        // Fixed resolution: from the near plane over the maximum distance,
        // whatever the receivers.
        {"fixed, receivers ahead", Vector3(-2, -1, -12), Vector3(2, 0, -3), true, 25.0f, 0.5f, 25.5f},
        {"fixed, receivers behind", Vector3(-2, -1, 2), Vector3(2, 0, 9), true, 25.0f, 0.5f, 25.5f},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        Object* pReceiver = AddBlock(c.vMin, c.vMax);
        pShadows->EnableFixedResolution(c.bFixed);
        pShadows->SetShadowMaxDistance(c.fMaxDistance);
        Gather(pLight, {pCaster}, {pReceiver});
        pShadows->PrepareShadowSources();
        // Holds in every case, also with an empty range: the caster alone decides that the source
        // is prepared.
        ASSERT_EQ(1u, pShadows->GetPreparedSourceCount());
        const ShadowSource& s = pShadows->GetSource(0);
        EXPECT_NEAR(c.fNear, s.fShadowNear, 1e-4f);
        EXPECT_NEAR(c.fFar, s.fShadowFar, 1e-4f);
        // ReferenceRange() works from the receivers' box, which fixed resolution ignores, so it is
        // compared in the other cases only.
        if (!c.bFixed)
        {
            const auto oRange = ReferenceRange();
            EXPECT_NEAR(oRange.first, s.fShadowNear, 1e-4);
            EXPECT_NEAR(oRange.second, s.fShadowFar, 1e-4);
        }
        // The shadowed-range frustum keeps the camera's sides and moves its
        // near and far planes to the range.
        const Frustum& f = s.oShadowedRangeFrustum;
        const Frustum& oCamera = Camera(pCamera).GetFrustum();
        // Planes 0 to 3 are the sides. They are expected to be copied and not recomputed, hence
        // the exact comparison.
        for (uint32 i = 0; i < 4; i++) EXPECT_EQ(oCamera.aPlanes[i].oNormal, f.aPlanes[i].oNormal);
        EXPECT_NEAR(0.0f, f.aPlanes[Frustum::kPlaneNear].GetDistance(Vector3(0, 1, -s.fShadowNear)), 1e-4f);
        EXPECT_NEAR(0.0f, f.aPlanes[Frustum::kPlaneFar].GetDistance(Vector3(0, 1, -s.fShadowFar)), 1e-4f);
        // Points one unit past the near plane and just short of the far plane have positive
        // distances: the normals face into the frustum. A moved plane with its normal turned round
        // would still pass the two checks above.
        EXPECT_GT(f.aPlanes[Frustum::kPlaneNear].GetDistance(Vector3(0, 1, -s.fShadowNear - 1)), 0.0f);
        EXPECT_GT(f.aPlanes[Frustum::kPlaneFar].GetDistance(Vector3(0, 1, -s.fShadowFar + 0.1f)), 0.0f);
    }
}

TEST_F(ShadowMapsTest, CascadeLightMatricesMatchTheReference)
{
    Object* pGround = AddBlock(Vector3(-12, -1, -30), Vector3(12, 0, 3));
    Object* pCaster = AddBlock(Vector3(-1.5f, 0, -7), Vector3(1, 3, -5));
    Object* pFar = AddBlock(Vector3(3, 0, -22), Vector3(5, 1, -20));

    struct Case
    {
        const char* pWhat;
        Vector3 vLightDirection;
        Vector3 vCamera, vTarget;
        float fTan;
        uint8 k;
        bool bFixed;
    };
    // Between them the cases take both up vectors of AddShadowLight(), cascade counts from 2 to 4,
    // a camera that looks down or aside, and both ways of sizing the map.
    const Case aCases[] = {
        {"overhead light, four cascades", Vector3(0, -1, 0), Vector3(0, 2, 0), Vector3(0, 1, -10), 0.5f, 4, false},
        {"low oblique light, turned camera", Vector3(1, -0.4f, -0.3f), Vector3(-2, 3, 1), Vector3(1, 0, -12), 0.4f, 3,
         false},
        {"light from behind", Vector3(0.2f, -0.5f, -1), Vector3(1, 1.5f, 2), Vector3(0, 0.5f, -15), 0.7f, 2, false},
        {"fixed resolution", Vector3(0.3f, -1, 0.2f), Vector3(0.3f, 2.2f, 0.7f), Vector3(0, 0.5f, -10), 0.5f, 2, true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        Object* pLight = AddShadowLight(GFXLight::kTypeDirectional, Vector3(0, 20, 0), c.vLightDirection);
        PlaceCamera(c.vCamera, c.vTarget, c.fTan, 0.5f, 60.0f);
        Access::SetCascadeCount(*pShadows, c.k);
        pShadows->EnableFixedResolution(c.bFixed);
        pShadows->SetShadowMaxDistance(c.bFixed ? 20.0f : 1000.0f);
        Gather(pLight, {pCaster, pFar}, {pGround});
        pShadows->PrepareShadowSources();
        ASSERT_EQ(1u, pShadows->GetPreparedSourceCount());
        const ShadowSource& s = pShadows->GetSource(0);
        ASSERT_EQ(c.k, s.iMapCount);

        // With fixed resolution the range starts at the near plane, 0.5, and runs over the maximum
        // distance of 20, whatever the receivers.
        const auto oRange = c.bFixed ? std::make_pair(0.5, 20.5) : ReferenceRange();
        const std::vector<double> aSplits = ReferenceSplits(oRange.first, oRange.second, c.k);
        for (uint32 i = 0; i < c.k; i++)
        {
            SCOPED_TRACE("cascade " + std::to_string(i));
            EXPECT_NEAR(aSplits[i], s.aSplitDistances[i], 1e-4 * aSplits[i]);
            // Each slice starts where the one before ends, and the first at the start of the
            // range. The reference uses its own splits, so an error in the engine's does not carry
            // over into the expected matrices.
            const CascadeReference o = ReferenceCascade(pLight, i == 0 ? oRange.first : aSplits[i - 1], aSplits[i], c.bFixed);
            for (int j = 0; j < 8; j++) ExpectPointNear(o.aCorners[j], s.aSliceCorners[i][j], 1e-4 * 60, "corner " + std::to_string(j));
            ExpectMatrixNear(o.mView, s.aLightViewMatrices[i], 1e-4, "view");
            ExpectMatrixNear(o.mProjection, s.aLightProjectionMatrices[i], 1e-4, "projection");
            ExpectMatrixNear(o.mTexture, s.aShadowTextureMatrices[i], 1e-4, "texture");
            // The light frustum holds the middle of the map's volume and
            // not a point beyond its far end.
            Matrix44 mBack;
            // The view is the right factor, as the engine applies it first. The inverse takes
            // points of the projected cube back to the world, where the light frustum's planes
            // are.
            ASSERT_TRUE(mBack.SetInverse(s.aLightProjectionMatrices[i] * s.aLightViewMatrices[i]));
            const Vector3 vMiddle = mBack.TransformVector44(Vector3(0, 0, 0));
            // The far end of the map is at 1 in projected depth, so 1.5 lies beyond it while
            // staying in the middle sideways.
            const Vector3 vBeyond = mBack.TransformVector44(Vector3(0, 0, 1.5f));
            for (const Plane& p : s.aLightFrustums[i].aPlanes) EXPECT_GT(p.GetDistance(vMiddle), 0.0f);
            EXPECT_LT(s.aLightFrustums[i].aPlanes[Frustum::kPlaneFar].GetDistance(vBeyond), 0.0f);
        }
    }
}

TEST_F(ShadowMapsTest, CascadeEdgeCasesKeepTheMapPrepared)
{
    Object* pLight = AddShadowLight(GFXLight::kTypeDirectional, Vector3(0, 20, 0), Vector3(0, -1, 0));
    Object* pGround = AddBlock(Vector3(-12, -1, -60), Vector3(12, 0, 3));
    PlaceCamera(Vector3(0, 2, 0), Vector3(0, 1, -10), 0.5f, 0.5f, 60.0f);
    Access::SetCascadeCount(*pShadows, 2);

    // A caster in the view but beyond the first slice: that cascade's
    // extent is empty (minimum above maximum in y), and it is still made.
    Object* pFar = AddBlock(Vector3(-1, 0, -45), Vector3(1, 1, -43));
    Gather(pLight, {pFar}, {pGround});
    pShadows->PrepareShadowSources();
    ASSERT_EQ(1u, pShadows->GetPreparedSourceCount());
    // The reference stays bound to source 0 through the later prepares in this test, so each block
    // below reads the values of its own Gather().
    const ShadowSource& s = pShadows->GetSource(0);
    EXPECT_EQ(2, s.iMapCount);
    // The scale is 2 / (maximum - minimum), so a reversed axis has a negative one. The product is
    // negative only when exactly one of the two axes is reversed, whichever it is. The second
    // cascade does contain the caster, and its product is positive again.
    EXPECT_LT(s.aLightProjectionMatrices[0][5] * s.aLightProjectionMatrices[0][0], 0.0f)
        << "one axis of the first cascade's extent is reversed";
    EXPECT_GT(s.aLightProjectionMatrices[1][5] * s.aLightProjectionMatrices[1][0], 0.0f);

    // A caster wholly inside the slice fills its map but for the 5 % margin
    // on each side.
    Object* pInside = AddBlock(Vector3(-1, 0, -6), Vector3(1.5f, 2, -4));
    Gather(pLight, {pInside}, {pGround});
    pShadows->PrepareShadowSources();
    // Start values outside 0 to 1 on the wrong side, so the first corner replaces them all.
    float x0 = 9, x1 = -9, y0 = 9, y1 = -9;
    for (const V3& p : CornersOf(pInside->GetBoundingBox()))
    {
        const Vector3 t = s.aShadowTextureMatrices[0].TransformVector44(Vector3(p.x, p.y, p.z));
        x0 = std::fmin(x0, t.x), x1 = std::fmax(x1, t.x), y0 = std::fmin(y0, t.y), y1 = std::fmax(y1, t.y);
    }
    // A caster of width w gets a map of width 1.1 w and starts 0.05 w into it: 0.05 / 1.1 is about
    // 0.045, and the other side ends at 1.05 / 1.1, about 0.955.
    EXPECT_NEAR(0.05f / 1.1f, x0, 1e-4f);
    EXPECT_NEAR(1.05f / 1.1f, x1, 1e-4f);
    EXPECT_NEAR(0.05f / 1.1f, y0, 1e-4f);
    EXPECT_NEAR(1.05f / 1.1f, y1, 1e-4f);

    // A narrow view with a flat caster under an overhead light: the depth
    // range is below 1 and is widened to 1 before its 10 % margins.
    PlaceCamera(Vector3(0, 2, 0), Vector3(0, 2, -10), 0.02f, 0.5f, 60.0f);
    Object* pFlat = AddBlock(Vector3(-0.01f, 1.99f, -1.2f), Vector3(0.01f, 2.0f, -1.1f));
    Object* pNear = AddBlock(Vector3(-1, 1.8f, -2.5f), Vector3(1, 1.85f, -0.4f));
    Access::SetCascadeCount(*pShadows, 1);
    pShadows->SetShadowMaxDistance(1.5f);
    Gather(pLight, {pFlat}, {pNear});
    pShadows->PrepareShadowSources();
    ASSERT_EQ(1u, pShadows->GetPreparedSourceCount());
    // Takes the range and the split from the source itself, as they are not in question here; only
    // the projection's depth is.
    const CascadeReference o = ReferenceCascade(pLight, s.fShadowNear, s.aSplitDistances[0], false);
    // Keeps the case honest: with a depth of 1 or more the widening would not be used. At a depth
    // of 0.08 the expected scale is -2 / 0.28, about -7.1, where margins of 10 % of the depth
    // would give about -20.8.
    ASSERT_LT(o.fDepthRange, 0.5);
    ExpectMatrixNear(o.mProjection, s.aLightProjectionMatrices[0], 1e-4, "projection");
    // -2 / (depth + 0.2): the margins are 0.1 each, not 10 % of the depth.
    EXPECT_NEAR(-2.0 / (o.fDepthRange + 0.2), s.aLightProjectionMatrices[0][10], 1e-3);

    // A source without a caster is not prepared.
    Object* pBehind = AddBlock(Vector3(-1, 0, 30), Vector3(1, 1, 32));
    // Undoes the short distance of the case before, so that the refusal below is due to the caster
    // behind the camera and not to the range.
    pShadows->SetShadowMaxDistance(1000.0f);
    Gather(pLight, {pBehind}, {pGround});
    EXPECT_FALSE(pShadows->CSM_Prepare(0));
}

TEST_F(ShadowMapsTest, FixedResolutionMovesTheMapInWholeTexels)
{
    Object* pLight = AddShadowLight(GFXLight::kTypeDirectional, Vector3(0, 20, 0), Vector3(0.4f, -1, 0.3f));
    Object* pGround = AddBlock(Vector3(-12, -1, -40), Vector3(12, 0, 3));
    Object* pCaster = AddBlock(Vector3(-1, 0, -7), Vector3(1, 2, -5));
    Access::SetCascadeCount(*pShadows, 1);
    // A set size makes the texel known: the division by 512 below has to use the same number.
    Access::SetBufferSize(*pShadows, 512);
    pShadows->EnableFixedResolution(true);
    pShadows->SetShadowMaxDistance(10.0f);

    // The slice is the same size wherever the camera is: from 0.5 to 10.5.
    PlaceCamera(Vector3(0, 2, 0), Vector3(0, 1, -10), 0.5f, 0.5f, 60.0f);
    // Read from the camera, so it has to follow PlaceCamera(). The later moves shift position and
    // target alike, so the direction and the size of the slice stay the same.
    const std::array<V3, 8> aCorners = SliceCorners(0.5, 10.5);
    const double fTexel = std::fmax((aCorners[0] - aCorners[6]).Length(), (aCorners[4] - aCorners[6]).Length()) / 512.0;

    double fWorstUnsnapped = 0.0;
    // Steps in texels, most of them not whole, so that the unrounded view falls between texels.
    for (float fStep : {0.0f, 0.3f, 0.5f, 0.7f, 1.4f, 2.6f})
    {
        SCOPED_TRACE(fStep);
        const Vector3 vShift = Vector3(1.0f, 0.0f, 0.4f) * (float)(fStep * fTexel);
        PlaceCamera(Vector3(0, 2, 0) + vShift, Vector3(0, 1, -10) + vShift, 0.5f, 0.5f, 60.0f);
        Gather(pLight, {pCaster}, {pGround});
        pShadows->PrepareShadowSources();
        ASSERT_EQ(1u, pShadows->GetPreparedSourceCount());
        const Matrix44& m = pShadows->GetSource(0).aLightViewMatrices[0];
        // Asked for without rounding on purpose: it shows where the map would be, and the engine's
        // must lie within half a texel of it.
        const CascadeReference o = ReferenceCascade(pLight, 0.5, 10.5, false);
        for (int i = 12; i < 15; i++)
        {
            const double fTexels = m[i] / fTexel;
            EXPECT_NEAR(std::round(fTexels), fTexels, 0.02) << "element " << i;
            // The largest distance from a whole texel is kept over all the moves. If it stayed
            // near 0 the check for whole texels would pass without any rounding being done.
            const double fUnsnapped = o.mView.e[i] / fTexel;
            fWorstUnsnapped = std::fmax(fWorstUnsnapped, std::fabs(fUnsnapped - std::round(fUnsnapped)));
            EXPECT_NEAR(o.mView.e[i], m[i], fTexel * 0.51);
        }
    }
    EXPECT_GT(fWorstUnsnapped, 0.2) << "the camera's moves put the unsnapped map between texels";

    // A slice whose planes meet nowhere has no size: its map stays where the
    // light's view puts it, with no division by a texel of 0.
    Gather(pLight, {pCaster}, {pGround});
    pShadows->PrepareShadowSources();
    ShadowSource& s = pShadows->GetSource(0);
    // The light matrix step is called directly with the broken input, since a whole prepare would
    // fill in proper planes and corners again.
    for (Plane& p : Access::CameraFrustum(*pShadows).aPlanes) p = Plane();
    for (Vector3& v : s.aSliceCorners[0]) v = Vector3(3, 4, 5);
    ASSERT_TRUE(pShadows->CSM_ComputeLightMatrices(0, 0));
    const Matrix44& m = s.aLightViewMatrices[0];
    for (int i = 0; i < 16; i++) EXPECT_TRUE(std::isfinite(m[i])) << i;
    // With all corners at one point the slice's radius is 0, so the eye, 32 radii back, is on the
    // point itself and the view takes it to the origin.
    EXPECT_NEAR(0.0f, m.TransformVector44(Vector3(3, 4, 5)).GetLength(), 1e-4f) << "the light stands on the slice";
}

TEST_F(ShadowMapsTest, DrawingTheMapsLeavesTheDeviceAsItFoundIt)
{
    // The destructor puts the flag back on every way out of the test, also when an ASSERT returns
    // early.
    struct SaveGuard
    {
        GFXDevice* d;
        bool bOld;
        ~SaveGuard() { d->bSaveColorAroundOffscreen = bOld; }
    } oGuard{pDevice, pDevice->bSaveColorAroundOffscreen};

    Object* pLight = AddShadowLight(GFXLight::kTypeDirectional, Vector3(0, 20, 0), Vector3(0.3f, -1, 0.2f));
    Object* pGround = AddBlock(Vector3(-12, -1, -30), Vector3(12, 0, 3));
    Object* pCaster = AddBlock(Vector3(-1, 0, -7), Vector3(1, 2, -5));
    PlaceCamera(Vector3(0, 2, 0), Vector3(0, 1, -10), 0.5f, 0.5f, 60.0f);
    Access::SetCascadeCount(*pShadows, 2);
    Gather(pLight, {pCaster}, {pGround});
    pShadows->PrepareShadowSources();
    ASSERT_EQ(1u, pShadows->GetPreparedSourceCount());
    ASSERT_EQ(2, pShadows->GetSource(0).iMapCount);

    GFXRenderTarget* pTarget = pDevice->GetMainRenderTarget();
    ASSERT_NE(nullptr, pTarget);
    Matrix44 mView, mViewInverse, mProjection;
    // Far from the identity and from anything the light uses, so a matrix that is not put back
    // shows up. The comparisons below are exact, which accepts the saved values but not ones
    // recomputed with rounding.
    mView.CreateTransfo(Vector3(1, 2, 3), Quaternion(0.1f, 0.2f, 0.3f, 0.9f).Normalize());
    mViewInverse.SetInverse(mView);
    mProjection.CreatePersp(0.8f, 0.8f, 0.5f, 50.0f, false);
    // The frame buffer's colour is saved around the casters only when the
    // device loses it; either way the frame's matrices and viewport come
    // back.
    for (bool bSave : {false, true})
    {
        SCOPED_TRACE(bSave ? "colour saved" : "colour kept");
        pDevice->bSaveColorAroundOffscreen = bSave;
        pDevice->SetViewMatrix(&mView, &mViewInverse);
        pDevice->mProjection = mProjection;
        // Four different values, so that a swapped pair would be noticed as well as a lost one.
        pTarget->SetViewport(0.1f, 0.2f, 0.5f, 0.6f);
        EXPECT_TRUE(pShadows->CSM_Draw(0));
        EXPECT_TRUE(pShadows->TSM_Draw(0));
        EXPECT_EQ(mView, pDevice->mView);
        EXPECT_EQ(mViewInverse, pDevice->mViewInverse);
        EXPECT_EQ(mProjection, pDevice->mProjection);
        EXPECT_EQ(0.1f, pTarget->GetViewportX());
        EXPECT_EQ(0.2f, pTarget->GetViewportY());
        EXPECT_EQ(0.5f, pTarget->GetViewportWidth());
        EXPECT_EQ(0.6f, pTarget->GetViewportHeight());
    }
}

//------------------------------------------------------------------------------
// Point-light faces
//------------------------------------------------------------------------------
TEST_F(ShadowMapsTest, PointLightsGiveSixPerspectiveFacesOnDriverOne)
{
    // The test changes the driver twice and has several ASSERTs; the destructor restores the first
    // value whichever way it ends.
    struct DriverGuard
    {
        GFXDevice* d;
        uint32 eOld;
        ~DriverGuard() { d->eDriver = eOld; }
    } oGuard{pDevice, pDevice->eDriver};
    pDevice->eDriver = GFXDevice::kDriverGL;

    Object* pGround = AddBlock(Vector3(-12, -1, -30), Vector3(12, 0, 3));
    Object* pCaster = AddBlock(Vector3(-1, 0, -7), Vector3(1, 2, -5));
    Object* pLight = AddShadowLight(GFXLight::kTypePoint, Vector3(0.5f, 4, -6), Vector3(0.3f, -1, 0.2f));
    // The range follows the light's scale, 20 here. The scale is written straight into the
    // transform, so the update has to follow before the range is read.
    pLight->GetTransform().oScale = Vector3(20, 20, 20);
    pLight->Update(true);
    PlaceCamera(Vector3(0, 2, 0), Vector3(0, 1, -10), 0.5f, 0.5f, 60.0f);
    const float fRange = Light(pLight).GetRange();
    ASSERT_FLOAT_EQ(20.0f, fRange);

    Gather(pLight, {pCaster}, {pGround});
    pShadows->PrepareShadowSources();
    // Each face is a source of its own with a single map, unlike a directional light, whose
    // cascades share one source.
    ASSERT_EQ(6u, pShadows->GetPreparedSourceCount());

    // The step of each face, applied on the left of the rotation so far.
    Quaternion aSteps[6];
    // The steps add up. The first three quarter turns put faces 1 to 3 at 90, 180 and 270 degrees
    // from face 0, and the last two turn on from there about another axis. Face 0 keeps the
    // light's own rotation, so step 0 is left as constructed. The order of the faces is thus part
    // of what is checked.
    aSteps[1].SetAngles(0, Math::kHalfPi, 0);
    aSteps[2] = aSteps[3] = aSteps[1];
    aSteps[4].SetAngles(Math::kHalfPi, 0, 0);
    aSteps[5].SetAngles(Math::kPi, 0, 0);
    Quaternion R = pLight->GetTransform().GetRotation(Transform::kSpaceGlobal);
    const Vector3 vPosition = pLight->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    for (uint32 f = 0; f < 6; f++)
    {
        SCOPED_TRACE("face " + std::to_string(f));
        const ShadowSource& s = pShadows->GetSource(f);
        R = aSteps[f] * R;
        EXPECT_EQ(ShadowSource::kKindPointFace, s.iKind);
        EXPECT_EQ(1, s.iMapCount);
        // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1;
        // only its size counts.
        EXPECT_NEAR(std::fabs(R.Dot(s.qRotation)), 1.0f, 1e-5f) << "rotation accumulated";

        // Perspective of angle pi/4 from 0.01 to the range.
        const Matrix44& p = s.aLightProjectionMatrices[0];
        // With a range of 20 element 10 is -20.01 / 19.99, about -1.001, and element 14 is -0.4 /
        // 19.99, about -0.02. The tangent of pi/4 is 1, hence the ones in elements 0 and 5.
        const double n = 0.01, fFar = fRange;
        EXPECT_NEAR(1.0, p[0], 1e-5);
        EXPECT_NEAR(1.0, p[5], 1e-5);
        EXPECT_NEAR(-(fFar + n) / (fFar - n), p[10], 1e-5);
        EXPECT_NEAR(-1.0, p[11], 1e-6);
        EXPECT_NEAR(-2.0 * fFar * n / (fFar - n), p[14], 1e-5);
        // The face's view from the light along its rotation's -Z.
        Matrix44 mRotation;
        mRotation.CreateRotation(s.qRotation);
        const V3 X(mRotation.TransformVector33(Vector3(1, 0, 0))), Y(mRotation.TransformVector33(Vector3(0, 1, 0))),
            Z(mRotation.TransformVector33(Vector3(0, 0, 1)));
        ExpectMatrixNear(ViewOf(V3(vPosition), X, Y, Z), s.aLightViewMatrices[0], 1e-4, "view");
        // A point on the face's axis, half the range out, lands in the middle
        // of its map, inside its frustum.
        const Vector3 vAhead = vPosition - Vector3((float)Z.x, (float)Z.y, (float)Z.z) * (fRange * 0.5f);
        const Vector3 t = s.aShadowTextureMatrices[0].TransformVector44(vAhead);
        EXPECT_NEAR(0.5f, t.x, 1e-4f);
        EXPECT_NEAR(0.5f, t.y, 1e-4f);
        for (const Plane& o : s.aLightFrustums[0].aPlanes) EXPECT_GT(o.GetDistance(vAhead), 0.0f);
    }

    // A caster whose shadow cannot reach the view gives no face at all.
    Object* pBehind = AddBlock(Vector3(-1, 0, 8), Vector3(1, 1, 10));
    // The light is ahead of the camera and the caster behind it, so the shadow falls away from the
    // view.
    Object* pBehindLight = AddShadowLight(GFXLight::kTypePoint, Vector3(0, 1, -3), Vector3(0, 0, -1));
    Gather(pBehindLight, {pBehind}, {pGround});
    EXPECT_FALSE(pShadows->PrepareShadowSources());
    EXPECT_EQ(0u, pShadows->GetPreparedSourceCount());

    // On this platform's driver a point light makes no source.
    pDevice->eDriver = GFXDevice::kDriverGLES;
    // The same light, caster and receiver that gave six faces above: only the driver differs.
    Gather(pLight, {pCaster}, {pGround});
    EXPECT_FALSE(pShadows->PrepareShadowSources());
    EXPECT_EQ(0u, pShadows->GetPreparedSourceCount());
}

//------------------------------------------------------------------------------
// Trapezoids
//------------------------------------------------------------------------------
// The 2D meeting point of the lines through p0, p1 and through p2, p3.
V3 Meet(const V3& p0, const V3& p1, const V3& p2, const V3& p3)
{
    // Solves p0 + u * t for the t at which it lies on the other line, by cross products. For (0,
    // 0), (2, 2) and (0, 2), (2, 0) d is -8 and t is -4 / -8 = 0.5, so the lines meet at (1, 1).
    // The lines must not be parallel, since d is then 0. z is ignored.
    const V3 u = p1 - p0, v = p3 - p2, w = p2 - p0;
    const double d = u.x * v.y - u.y * v.x;
    const double t = (w.x * v.y - w.y * v.x) / d;
    return V3(p0.x + u.x * t, p0.y + u.y * t, 0);
}

double DistanceToLine(const V3& p, const V3& a, const V3& b)
{
    // The cross product is the area of the parallelogram on u and w, and divided by the length of
    // u it leaves the height. The line is endless, not the segment, and a and b must differ.
    const V3 u = b - a, w = p - a;
    return std::fabs(u.x * w.y - u.y * w.x) / std::sqrt(u.x * u.x + u.y * u.y);
}

TEST_F(ShadowMapsTest, TrapezoidsWrapTheViewAndSquareToTheMap)
{
    Object* pGround = AddBlock(Vector3(-12, -1, -30), Vector3(12, 0, 3));

    struct Case
    {
        const char* pWhat;
        Vector3 vLightDirection;
        Vector3 vCamera, vTarget;
        float fTan, fFar;
        Vector3 vCasterMin, vCasterMax;
    };
    const Case aCases[] = {
        {"light across the view", Vector3(1, -0.5f, 0), Vector3(0, 2, 0), Vector3(0, 1, -10), 0.5f, 30.0f,
         Vector3(-2, 0, -9), Vector3(2, 3, -3)},
        {"light from the side and behind", Vector3(0.6f, -0.7f, -0.4f), Vector3(-1, 3, 2), Vector3(2, 0, -12), 0.4f,
         25.0f, Vector3(-4, 0, -12), Vector3(3, 2, -2)},
        {"light facing the camera", Vector3(0.1f, -0.4f, 1), Vector3(0, 1.5f, 0), Vector3(0, 1, -10), 0.6f, 20.0f,
         Vector3(-1, 0, -8), Vector3(1, 4, -6)},
        {"overhead light, small caster", Vector3(0, -1, 0.05f), Vector3(0, 5, 0), Vector3(0, 0, -10), 0.3f, 15.0f,
         Vector3(-0.5f, 0, -6), Vector3(0.5f, 1, -5)},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        Object* pLight = AddShadowLight(GFXLight::kTypeDirectional, Vector3(0, 20, 0), c.vLightDirection);
        Object* pCaster = AddBlock(c.vCasterMin, c.vCasterMax);
        PlaceCamera(c.vCamera, c.vTarget, c.fTan, 0.5f, c.fFar);
        Gather(pLight, {pCaster}, {pGround});
        pShadows->PrepareShadowSources();
        ASSERT_EQ(1u, pShadows->GetPreparedSourceCount());
        ASSERT_TRUE(pShadows->TSM_Prepare(0));
        ShadowSource& s = pShadows->GetSource(0);

        // The narrow perspective from far behind the casters.
        const double r = 0.5 * V3(pShadows->GetCastersBox().oMax - pShadows->GetCastersBox().oMin).Length();
        const double fAngle = std::atan(1.1 / 32.0), n = 29 * r, f = 99.75 * r;
        const Matrix44& P = s.aLightProjectionMatrices[0];
        EXPECT_NEAR(1.0 / std::tan(fAngle), P[5], 1e-3);
        EXPECT_NEAR(1.0 / std::tan(fAngle), P[0], 1e-3);
        EXPECT_NEAR(-(f + n) / (f - n), P[10], 1e-5);
        EXPECT_NEAR(-2 * f * n / (f - n), P[14], 1e-4 * f);
        EXPECT_NEAR(0.0f, s.aLightViewMatrices[0].TransformVector44(pShadows->GetCastersBox().GetCenter()).x, 1e-3f);

        // The view's corners, the far face pulled in to the casters' farthest
        // corner.
        pShadows->TSM_ComputeViewFrustumPoints(0);
        const Transform& t = pCamera->GetTransform();
        const V3 D = V3(t.GetZAxis(Transform::kSpaceGlobal)) * -1.0, Pc(t.GetTranslation(Transform::kSpaceGlobal));
        // Nothing beyond the deepest caster corner matters to the map, so the far face is moved in
        // to it. In these cases that depth stays short of the camera's far plane.
        double fDeepest = 0;
        for (const V3& p : CornersOf(pShadows->GetCastersBox())) fDeepest = std::fmax(fDeepest, (p - Pc).Dot(D));
        const std::array<V3, 8> aCorners = SliceCorners(0.5, fDeepest);
        for (int i = 0; i < 8; i++) ExpectPointNear(aCorners[i], s.aSliceCorners[0][i], 1e-4 * c.fFar, "corner " + std::to_string(i));

        // The reference trapezoid in the light's projected plane.
        M4 L;
        // The reference trapezoid starts from the engine's light matrix, whose parts were checked
        // above. Only the construction in the plane is done anew.
        const Matrix44 mL = s.aLightProjectionMatrices[0] * s.aLightViewMatrices[0];
        for (int i = 0; i < 16; i++) L.e[i] = mL[i];
        std::array<V3, 8> p;
        // From here on all is two-dimensional: z is cleared so that lengths and dot products
        // measure in the map's plane only.
        for (int i = 0; i < 8; i++) p[i] = L.Apply(V3(s.aSliceCorners[0][i])), p[i].z = 0;
        V3 vn = (p[0] + p[1] + p[2] + p[3]) * 0.25, vf = (p[4] + p[5] + p[6] + p[7]) * 0.25;
        // The trapezoid's axis runs from the centre of the near face to that of the far face. side
        // is the axis turned a quarter to the left: (1, 0) gives (0, 1).
        const V3 a = (vf - vn) * (1.0 / (vf - vn).Length()), side(-a.y, a.x, 0);
        double e = 1e300;
        for (const V3& q : CornersOf(pShadows->GetCastersBox()))
        {
            V3 k = L.Apply(q);
            k.z = 0;
            e = std::fmin(e, a.Dot(k - vn));
        }
        // The near line moves up to the first caster corner along the axis, but never back: an
        // advance of 0.1 moves it, one of -0.3 leaves it in place.
        vn = vn + a * std::fmax(e, 0.0);
        double g = 0;
        // The far line is pushed out by the greatest distance between vf and a far corner's foot
        // on the axis, so that the corners are not cut off.
        for (int i = 4; i < 8; i++) g = std::fmax(g, (vn + a * a.Dot(p[i] - vn) - vf).Length());
        vf = vf + a * g;
        // Each pair is a far corner with the near corner of the opposite side: diagonals of the
        // view's top face (6-3, 7-2) and bottom face (5-0, 4-1). Their crossings with the far and
        // near lines replace the corners. u and v are copies because p is overwritten, and each
        // index occurs in one pair only.
        for (const auto& oEdge : {std::make_pair(6, 3), std::make_pair(7, 2), std::make_pair(5, 0), std::make_pair(4, 1)})
        {
            const V3 u = p[oEdge.first], v = p[oEdge.second];
            p[oEdge.first] = Meet(u, v, vf, vf + side);
            p[oEdge.second] = Meet(u, v, vn, vn + side);
        }
        // The near half width is at least 0.075 and the far one at least 0.01 more, so the shape
        // never turns into a rectangle or narrows towards the far side. 0.05 and 0.06 become 0.075
        // and 0.085.
        double wn = 0.075, wf = 0;
        for (int i : {3, 2, 0, 1}) wn = std::fmax(wn, DistanceToLine(p[i], vn, vf));
        for (int i : {6, 7, 5, 4}) wf = std::fmax(wf, DistanceToLine(p[i], vn, vf));
        wf = std::fmax(wf, wn + 0.01);
        // The caps come last, after the far width was set from the uncapped near one: 0.4 and 0.35
        // give 0.4 and 0.41, then 0.3 and 0.41.
        const double wnCapped = std::fmin(wn, 0.3), wfCapped = std::fmin(wf, 0.51);

        Vector3 t0, t1, t2, t3;
        pShadows->TSM_ComputeLightPostPerspectiveTrapezoidal(0, pCamera, t0, t1, t2, t3);
        // t0 and t1 are the far side, t2 and t3 the near side, and t0 and t3 lie on the same side
        // of the axis. The matrix check below depends on this order.
        ExpectPointNear(vf + side * wfCapped, t0, 1e-3, "t0");
        ExpectPointNear(vf - side * wfCapped, t1, 1e-3, "t1");
        ExpectPointNear(vn - side * wnCapped, t2, 1e-3, "t2");
        ExpectPointNear(vn + side * wnCapped, t3, 1e-3, "t3");
        const float fNearHalf = 0.5f * t2.DistTo(t3), fFarHalf = 0.5f * t0.DistTo(t1);
        EXPECT_GE(fNearHalf, 0.075f - 1e-5f);
        EXPECT_LE(fNearHalf, 0.3f + 1e-5f);
        EXPECT_GE(fFarHalf, std::fmin(wn + 0.01, 0.51) - 1e-4);
        EXPECT_LE(fFarHalf, 0.51f + 1e-5f);

        // The matrix squares the trapezoid: t0, t1 to the far corners, t2,
        // t3 to the near ones, after the division by w.
        ASSERT_TRUE(pShadows->TSM_ComputeLightTrapezoidalMatrix(0, pCamera));
        const Matrix44& m = s.aTrapezoidMatrices[0];
        const struct
        {
            // The middles of the two parallel sides are tested as well: they stay in the middle
            // only if those sides are still parallel after the mapping.
            Vector3 v;
            float x, y;
        } aMapped[] = {{t0, -1, -1}, {t1, 1, -1}, {t2, 1, 1}, {t3, -1, 1}, {(t2 + t3) * 0.5f, 0, 1}, {(t0 + t1) * 0.5f, 0, -1}};
        for (const auto& o : aMapped)
        {
            // Transformed with w kept, because the matrix is a perspective one and the division is
            // left to the comparison.
            const Vector4 q = m.TransformVector44(Vector4(o.v.x, o.v.y, 0.0f, 1.0f));
            EXPECT_NEAR(o.x, q.x / q.w, 1e-3f);
            EXPECT_NEAR(o.y, q.y / q.w, 1e-3f);
        }
        // With these elements z comes out as it went in before the division, and it adds nothing
        // to x or to w.
        EXPECT_EQ(0.0f, m[2]);
        EXPECT_EQ(0.0f, m[6]);
        EXPECT_EQ(0.0f, m[8]);
        EXPECT_EQ(1.0f, m[10]);
        EXPECT_EQ(0.0f, m[11]);
        EXPECT_EQ(0.0f, m[14]);
    }
}

TEST_F(ShadowMapsTest, TrapezoidDebugLinesGoOnlyToAnEditionOverlay)
{
    // Queues what the trapezoid matrix draws for debugging, and answers the
    // number of lines queued.
    auto Lines = [this](bool bDebug) {
        // Each call builds its own light and blocks through the fixture's current pointers, so the
        // same lambda works before and after the restart.
        Object* pLight = AddShadowLight(GFXLight::kTypeDirectional, Vector3(0, 20, 0), Vector3(1, -0.5f, 0));
        Object* pCaster = AddBlock(Vector3(-2, 0, -9), Vector3(2, 3, -3));
        Object* pGround = AddBlock(Vector3(-12, -1, -30), Vector3(12, 0, 3));
        PlaceCamera(Vector3(0, 2, 0), Vector3(0, 1, -10), 0.5f, 0.5f, 30.0f);
        Gather(pLight, {pCaster}, {pGround});
        pShadows->PrepareShadowSources();
        EXPECT_TRUE(pShadows->TSM_Prepare(0));
        pShadows->TSM_ComputeViewFrustumPoints(0);
        // The flag is on for the one call only, so the count holds that call's lines and none from
        // the preparation.
        Access::SetDebug(*pShadows, bDebug);
        EXPECT_TRUE(pShadows->TSM_ComputeLightTrapezoidalMatrix(0, pCamera));
        Access::SetDebug(*pShadows, false);
        RendererEditionManager* pOverlay = pRenderer->GetEditionManager();
        // -1 tells a missing overlay from one with no lines in it.
        return pOverlay ? (int)pOverlay->Get3DQueryCount() : -1;
    };
    // The player has no overlay: nothing to queue on, debug flag or not.
    EXPECT_EQ(-1, Lines(true));
    RestartInEditorModeWithShadows();
    if (HasFatalFailure()) return;
    EXPECT_EQ(0, Lines(false));
    // The trapezoid, the frustum's near and far faces with their sides, and
    // the casters' box.
    ASSERT_EQ(4 + 12 + 12, Lines(true));
    RendererEditionManager* pOverlay = pRenderer->GetEditionManager();
    uint32 aColours[4] = {};
    for (uint32 i = 0; i < pOverlay->Get3DQueryCount(); i++)
    {
        const RendererEditionManager::DrawQuery& o = pOverlay->Get3DQueryAt(i);
        EXPECT_EQ(RendererEditionManager::kQueryLine, o.iKind) << i;
        // Every line is matched against the four expected colours. The counts below add up to 28,
        // the number of lines queued, so none has another colour.
        for (uint32 c = 0; c < 4; c++)
            aColours[c] += o.cColor == GFXColor(std::array<uint32, 4>{0xff11ffffu, 0x11ffffffu, 0xffff11ffu, 0x11ff11ffu}[c]);
        EXPECT_TRUE(std::isfinite(o.vA.x) && std::isfinite(o.vB.y)) << i;
    }
    EXPECT_EQ(4u, aColours[0]);
    EXPECT_EQ(4u, aColours[1]);
    EXPECT_EQ(8u, aColours[2]);
    EXPECT_EQ(12u, aColours[3]);
    // The overlay's drawing takes the queued lines.
    EXPECT_TRUE(pOverlay->Draw(pScene, pCamera));
    EXPECT_EQ(0u, pOverlay->Get3DQueryCount());
}

TEST_F(ShadowMapsTest, LinesMeetInTwoDimensionsAndParallelOnesSayProut)
{
    struct Case
    {
        Vector3 p0, p1, p2, p3;
        Vector3 vExpected;
    };
    // The lines are endless: in the second case they meet at (-1, 1), outside both segments. In
    // the third the points' z differ and must not matter; y = 2x - 3 and y = 1 - x meet at x =
    // 4/3.
    const Case aCases[] = {
        {Vector3(0, 0, 0), Vector3(2, 2, 0), Vector3(0, 2, 0), Vector3(2, 0, 0), Vector3(1, 1, 0)},
        {Vector3(-1, 3, 0), Vector3(-1, 5, 0), Vector3(0, 1, 0), Vector3(4, 1, 0), Vector3(-1, 1, 0)},
        {Vector3(0.5f, -2, 7), Vector3(1.5f, 0, -3), Vector3(-3, 4, 1), Vector3(3, -2, 1), Vector3(4.0f / 3, -1.0f / 3, 0)},
    };
    QelTest::LogCapture oLog;
    for (const Case& c : aCases)
    {
        // Neither 0 nor any expected result, so an output that was never written cannot pass.
        Vector3 v(9, 9, 9);
        RendererShadowManager::INTERSECT(v, c.p0, c.p1, c.p2, c.p3);
        const V3 oExpected(c.vExpected);
        ExpectPointNear(oExpected, v, 1e-5, "meeting point");
        float x = 9, y = 9;
        EXPECT_TRUE(RendererShadowManager::Intersect_Lines(c.p0.x, c.p0.y, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y, x, y));
        EXPECT_NEAR(oExpected.x, x, 1e-5);
        EXPECT_NEAR(oExpected.y, y, 1e-4);
    }
    // Checked before the parallel case, so that the single warning counted below is known to come
    // from it.
    EXPECT_TRUE(oLog.Lines().empty());

    // Parallel legs: a warning in the debug category and the origin.
    Vector3 v(9, 9, 9);
    RendererShadowManager::INTERSECT(v, Vector3(0, 0, 0), Vector3(1, 2, 0), Vector3(3, 0, 0), Vector3(4, 2, 0));
    EXPECT_EQ(Vector3(0, 0, 0), v);
    ASSERT_EQ(1u, oLog.Lines().size());
    EXPECT_EQ('W', oLog.Lines()[0].cLevel);
    EXPECT_EQ(1, oLog.Lines()[0].iCategory);
    EXPECT_EQ("prout", oLog.Lines()[0].sText);
    // Two vertical lines never meet: the outputs stay.
    float x = 9, y = 9;
    // Here the return value reports the failure and x and y are left alone, while INTERSECT()
    // returns nothing and sets its output to the origin.
    EXPECT_FALSE(RendererShadowManager::Intersect_Lines(1, 0, 1, 5, 2, 0, 2, 5, x, y));
    EXPECT_EQ(9.0f, x);
    EXPECT_EQ(9.0f, y);
}

} // namespace
