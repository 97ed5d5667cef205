//------------------------------------------------------------------------------
// Graphics device: colour curves, grass blades and the editor's ground grid,
// each generated into its own dynamic vertex ring (curves and the grid share
// the curve ring) and drawn between its Begin and End.
//
// A ring range starts at the next free vertex while it fits before the end
// and at vertex 0 otherwise; the draw takes the range from the ring's
// counters while the mode flag is on. Nothing is allocated per draw; grass
// texture coordinates are written once, when its ring grows.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{

using namespace GFXDeviceCodes;

typedef GFXDeviceContext C;
typedef GFXVertexBuffer VB;
const int32 kLog = Log::kCategoryRendering;

enum : uint32
{
    // Lock option for a grass range that goes behind the vertices already written; it is passed
    // where VB::kLockOptionDiscard would go for a restart at 0.
    kLockAppend = 2,
};

// Vertices a curve or grid may ask for: a vertex buffer holds at most 2 GB,
// 16 bytes a vertex (a position and a colour) in the curve ring, so larger
// counts could never be drawn (and would wrap the ring's sums).
const uint64 kMaxRingVertices = 0x7FFFFFFFu / 16;

// The range of n vertices: behind the last one while it fits, else from 0.
uint32 ReserveRange(const GFXDevice::DynamicBuffer& o, uint32 n)
{
    // The sum is made in 64 bits so that it cannot wrap. The comparison is strict: in a ring of
    // 1024 with 512 as next free, 511 vertices go behind but 512 start again at 0. Nothing is
    // recorded here and n itself is not checked against the ring, so the caller makes sure the
    // ring holds n and stores the new counters once the range is written.
    return (uint64)o.iNextFree + n < o.pBuffer->GetVertexCount() ? o.iNextFree : 0;
}

// Both forms take 12 bytes, three 32-bit values. They are copied with memcpy because p is a plain
// byte address inside an interleaved vertex.
void WritePosition(uint8* p, bool bFixed, const Vector3& v)
{
    if (bFixed)
    {
        const int32 a[3] = {Math::ToFixed(v.x), Math::ToFixed(v.y), Math::ToFixed(v.z)};
        memcpy(p, a, sizeof(a));
        return;
    }
    const float a[3] = {v.x, v.y, v.z};
    memcpy(p, a, sizeof(a));
}

// A colour in the device's vertex colour byte order.
void WriteColor(uint8* p, bool bBGRA, GFXColor c)
{
    // Only red and blue trade places. Opaque pure red is stored as 255, 0, 0, 255 in RGBA order
    // and as 0, 0, 255, 255 in BGRA order.
    p[0] = bBGRA ? c.GetBlue() : c.GetRed();
    p[1] = c.GetGreen();
    p[2] = bBGRA ? c.GetRed() : c.GetBlue();
    p[3] = c.GetAlpha();
}

// Position and colour slots of a locked ring range.
struct RingWriter
{
    // The locked address and the layout are read once here, so a writer is made after a successful
    // Lock and used only until Unlock. Put counts from 0 at the start of the locked range, not
    // from the start of the buffer.
    RingWriter(VB* pBuffer, bool bBGRA)
        : p(pBuffer->GetLockedData()), iStride(pBuffer->GetStride()),
          iPosition(pBuffer->GetComponentOffset(VB::kComponentPosition)),
          iColor(pBuffer->GetComponentOffset(VB::kComponentColor)), bFixed(pBuffer->UsesFixedPointValues()),
          bBGRA(bBGRA)
    {
    }
    void Put(uint32 i, const Vector3& v, GFXColor c) const
    {
        // The index is widened before the multiplication, so the byte offset of a large range does
        // not wrap at 32 bits.
        uint8* q = p + (size_t)i * iStride;
        // A negative offset means the buffer has no such component, and that part of the vertex is
        // skipped. This is why the offsets are kept signed.
        if (iPosition >= 0) WritePosition(q + iPosition, bFixed, v);
        if (iColor >= 0) WriteColor(q + iColor, bBGRA, c);
    }
    uint8* p;
    uint32 iStride;
    int8 iPosition;
    int8 iColor;
    bool bFixed;
    bool bBGRA;
};

// Clears the stages from iFirst up to the smaller of the device's unit count and the context's
// eight stages. A stage that loses its texture also raises the stages to apply and voids the
// recorded array set-up, through SetStageTexture.
void UnbindTexturedStages(GFXDevice& d, C* p, uint32 iFirst)
{
    const uint32 iStages = d.iMaxTextureUnits < C::kStageCount ? d.iMaxTextureUnits : C::kStageCount;
    for (uint32 i = iFirst; i < iStages; i++)
        if (p->aStages[i].iTexture) p->SetStageTexture(i, 0, false);
}

// Where the curve ring becomes the geometry of the following draws.
void UseCurveRing(GFXDevice& d)
{
    // Without an index source the ring is drawn in vertex order. Positions and colours come from
    // the same buffer, and the callers run SetupVPU_Streams after this so that the streams follow
    // the new sources.
    d.SetIndexSource(nullptr);
    d.SetVertexSource(d.oCurveBuffer.pBuffer);
    d.SetColorSource(d.oCurveBuffer.pBuffer);
    d.SetTangentSource(nullptr);
    d.fLineWidth = 1.0f;
    d.bMirrored = false;
}

} // namespace

//------------------------------------------------------------------------------
// Curves
//------------------------------------------------------------------------------
bool GFXDevice::DrawCurveBegin()
{
    C* p = C::GetCurrent();
    // The ring is checked before the mode flag or any state changes, so a failure here leaves the
    // device as it was. 512 vertices are only a start; DrawCurve asks again for what each curve
    // needs.
    if (!p || !CheckCurveBuffer(512)) return false;
    bInCurve = true;
    UseCurveRing(*this);
    SetupViewport(1.0f);
    SetupRS();
    SetupVPU_Streams();
    UnbindTexturedStages(*this, p, 0);
    // These requests follow SetupRS, so they win over whatever it asked for in the same fields.
    // The blend destination is missing on purpose of the order of calls: it differs from curve to
    // curve and DrawCurve requests it.
    p->RequestState(C::kDepthTest, true);
    p->RequestState(C::kDepthWrite, true);
    p->RequestState(C::kLighting, false);
    p->RequestState(C::kBlend, true);
    p->RequestState(C::kBlendSource, (uint32)kBlendSourceAlpha);
    p->RequestState(C::kCullFace, false);
    p->RequestState(C::kFog, false);
    if (!bFixedFunction) return SetupSpecialLinkedProgram(52, 62);
    return true;
}

// Returns true also when there is nothing to draw or the lock fails, in which case the curve is
// skipped. False means that the subdivision count was refused or the ring could not be made large
// enough.
bool GFXDevice::DrawCurve(GFXCurve* pCurve, uint32 iSubdivisions, bool bAdditive, float fAlphaFactor)
{
    C* p = C::GetCurrent();
    if (!p || !pCurve) return true;
    Curve3& oCurve = pCurve->oCurve;
    const uint32 iPoints = oCurve.GetPointCount();
    const GFXColor cStart = pCurve->cStartColor, cEnd = pCurve->cEndColor;
    // Two points are the least that make a line, and they also keep the divisor of the curve
    // parameter above zero.
    if (iPoints < 2 || (cStart.GetAlpha() == 0 && cEnd.GetAlpha() == 0)) return true;
    const uint8 eKind = oCurve.GetType();
    if (eKind > Curve3::kTypeCatmullRom) return true;

    // A linear curve takes one vertex per control point and ignores iSubdivisions. Other types
    // take iSubdivisions steps per span plus the closing vertex: 10 subdivisions of 4 points give
    // 10 * 3 + 1 = 31. The product is made in 64 bits so that the limit test sees its true size.
    uint64 n = iPoints;
    if (eKind != Curve3::kTypeLinear)
    {
        // No subdivision would leave a single vertex at parameter 0/0; too
        // many could never fit a vertex buffer.
        n = (uint64)iSubdivisions * (iPoints - 1) + 1;
        if (iSubdivisions == 0 || n > kMaxRingVertices)
        {
            Log::WarningF(kLog, "Curve refused: %u subdivisions of %u points", iSubdivisions, iPoints);
            return false;
        }
    }

    SetupRS_Matrices();
    // The source is already weighted by its alpha. A destination factor of one adds the curve to
    // the picture, while the inverse source alpha lets it cover what is behind.
    p->RequestState(C::kBlendDestination, (uint32)(bAdditive ? kBlendOne : kBlendInverseSourceAlpha));
    p->ApplyChanges();

    // Both the address and the size are remembered, because the ring can change in either and one
    // alone would not reveal the other.
    const VB* pBefore = oCurveBuffer.pBuffer;
    const uint32 iSizeBefore = pBefore ? pBefore->GetVertexCount() : 0;
    if (!CheckCurveBuffer((uint32)n)) return false;
    VB* pBuffer = oCurveBuffer.pBuffer;
    // A grown ring may live elsewhere: the streams point at it again.
    if (pBuffer != pBefore || pBuffer->GetVertexCount() != iSizeBefore)
    {
        SetVertexSource(pBuffer);
        SetColorSource(pBuffer);
        SetupVPU_Streams();
    }
    const uint32 iCount = (uint32)n;
    const uint32 iFirst = ReserveRange(oCurveBuffer, iCount);
    // When the lock fails the counters have not moved, so the next curve finds the ring unchanged.
    if (!pBuffer->Lock(VB::kLockModeWrite, iFirst, iCount, VB::kLockOptionNone)) return true;
    const RingWriter w(pBuffer, bVertexColorsBGRA);
    // At least 1, since every path that gets here has two or more vertices.
    const float fLast = (float)(iCount - 1);
    const float s[4] = {GFXColor::ToFloat(cStart.GetRed()), GFXColor::ToFloat(cStart.GetGreen()),
                        GFXColor::ToFloat(cStart.GetBlue()), GFXColor::ToFloat(cStart.GetAlpha())};
    const float e[4] = {GFXColor::ToFloat(cEnd.GetRed()), GFXColor::ToFloat(cEnd.GetGreen()),
                        GFXColor::ToFloat(cEnd.GetBlue()), GFXColor::ToFloat(cEnd.GetAlpha())};
    for (uint32 i = 0; i < iCount; i++)
    {
        // Runs from 0 at the first vertex to 1 at the last; five vertices give 0, 0.25, 0.5, 0.75
        // and 1. On a linear curve it drives only the colour, by point number and not by distance.
        const float t = (float)i / fLast;
        const Vector3 v =
            eKind == Curve3::kTypeLinear ? oCurve.GetPointAt(i).oPosition : oCurve.Evaluate(t, true);
        const GFXColor c(s[0] + (e[0] - s[0]) * t, s[1] + (e[1] - s[1]) * t, s[2] + (e[2] - s[2]) * t,
                         s[3] + (e[3] - s[3]) * t * fAlphaFactor);
        w.Put(i, v, c);
    }
    pBuffer->Unlock();
    // The counters must be set before DrawPrimitives, which finds the range through them. A curve
    // of 31 vertices placed at 100 leaves a start of 100 and a next free vertex of 131.
    oCurveBuffer.iRangeStart = iFirst;
    oCurveBuffer.iNextFree = iFirst + iCount;
    ePrimitiveType = kPrimitiveLineStrip;
    DrawPrimitives();
    return true;
}

// Only the mode flag is dropped. The ring stays the vertex and colour source, and the requested
// states stay as they are.
bool GFXDevice::DrawCurveEnd()
{
    bInCurve = false;
    return true;
}

//------------------------------------------------------------------------------
// Grass
//------------------------------------------------------------------------------
bool GFXDevice::DrawGrassBegin()
{
    C* p = C::GetCurrent();
    if (!p) return false;
    // Reset requests every default, so it has to come before the requests below or it would undo
    // them.
    p->Reset();
    if (!CheckGrassBuffer(1024)) return false;
    SetIndexSource(nullptr);
    SetVertexSource(oGrassBuffer.pBuffer);
    SetColorSource(oGrassBuffer.pBuffer);
    SetTangentSource(nullptr);
    SetupViewport(1.0f);
    SetupRS();
    SetupVPU_Streams();

    p->RequestState(C::kFillMode, (uint32)kFillSolid);
    p->RequestState(C::kDepthTest, true);
    p->RequestState(C::kDepthWrite, true);
    p->RequestState(C::kLighting, false);
    // The reference value that goes with the test is requested by each DrawGrass.
    p->RequestState(C::kAlphaTest, true);
    p->RequestState(C::kBlend, true);
    p->RequestState(C::kBlendSource, (uint32)kBlendSourceAlpha);
    p->RequestState(C::kBlendDestination, (uint32)kBlendInverseSourceAlpha);
    p->RequestState(C::kCullFace, false);
    // A blade has the same colour at all its vertices, so nothing is lost by not interpolating it.
    p->RequestState(C::kShadeModel, (uint32)kShadeFlat);
    p->RequestState(C::kNormalize, false);
    p->RequestState(C::kPolygonOffsetFill, false);

    if (!bFixedFunction)
    {
        if (!SetupSpecialLinkedProgram(0, 65)) return false;
    }
    else if (bTextureCombine)
    {
        // The blade's texture tinted by its colour, in colour and in alpha.
        p->SetStageState(0, C::kStageColorOp, (uint32)kOpModulate);
        p->SetStageState(0, C::kStageColorArg0, (uint32)kArgTexture);
        p->SetStageState(0, C::kStageColorArg1, (uint32)kArgPrimary);
        p->SetStageState(0, C::kStageAlphaOp, (uint32)kOpModulate);
        p->SetStageState(0, C::kStageAlphaArg0, (uint32)kArgTexture);
        p->SetStageState(0, C::kStageAlphaArg1, (uint32)kArgPrimary);
        // Stage 0 is spared because DrawGrass binds the blade texture there.
        UnbindTexturedStages(*this, p, 1);
    }
    // Clamping keeps filtering at a blade's edge from picking up texels of the opposite edge.
    p->SetStageState(0, C::kStageAddressU, (uint32)kAddressClamp);
    p->SetStageState(0, C::kStageAddressV, (uint32)kAddressClamp);
    p->SetStageState(0, C::kStageMagFilter, (uint32)kMagLinear);
    p->SetStageState(0, C::kStageMinFilter, (uint32)kMinLinearMipPoint);
    // The suffix matters: a plain 0 would be ambiguous between the uint32 and float overloads.
    p->SetStageState(0, C::kStageTextureMatrix, 0u);
    // Raised last, so a Begin that returns false does not turn the mode on.
    bInGrass = true;
    return true;
}

// Places each blade on the CPU and draws in batches no larger than the ring, which is not grown
// here. It returns true on every path, including when there is nothing to draw or a lock fails.
bool GFXDevice::DrawGrass(const GFXEntityAnchor* pAnchors, uint32 iCount, GFXTexture* pTexture,
                          float fAlphaReference, float fWindAmplitude, float fWindSpeed, uint8 iFilterMode)
{
    C* p = C::GetCurrent();
    if (!p || !pAnchors || iCount == 0) return true;
    p->SetStageTexture(0, pTexture ? pTexture->iHandle : 0, pTexture ? pTexture->IsPowerOfTwo() : false);
    p->RequestState(C::kAlphaReference, fAlphaReference);
    // The row is the filter mode, the first column minification and the second magnification.
    // Modes of 5 and above have no row and keep the filters set before, at first those of
    // DrawGrassBegin.
    static const uint32 aFilters[5][2] = {{kMinPointMipPoint, kMagPoint},
                                          {kMinLinearMipPoint, kMagLinear},
                                          {kMinLinearMipLinear, kMagLinear},
                                          {kMinPoint, kMagPoint},
                                          {kMinLinear, kMagLinear}};
    if (iFilterMode < 5)
    {
        p->SetStageState(0, C::kStageMinFilter, aFilters[iFilterMode][0]);
        p->SetStageState(0, C::kStageMagFilter, aFilters[iFilterMode][1]);
    }

    VB* pBuffer = oGrassBuffer.pBuffer;
    if (!pBuffer) return true;
    const uint32 k = bQuads ? 4 : 6;
    // Whole blades only: a ring of 1024 vertices holds 256 blades as quads, or 170 as triangle
    // pairs with 4 vertices left over.
    const uint32 iBatch = pBuffer->GetVertexCount() / k;
    if (iBatch == 0) return true;
    const float fPhase = fWindSpeed * fTime;
    const bool bSway = fWindAmplitude > 0.0f && !bUseVertexPrograms;
    // A blade one unit wide and high, standing on its anchor's origin. Corners 0 and 1 are the
    // base, 2 and 3 the top; only the top sways, so the base stays put.
    static const Vector3 aCorners[4] = {Vector3(-0.5f, 0.0f, 0.0f), Vector3(0.5f, 0.0f, 0.0f),
                                        Vector3(0.5f, 1.0f, 0.0f), Vector3(-0.5f, 1.0f, 0.0f)};

    for (uint32 iDone = 0; iDone < iCount;)
    {
        // With 256 blades to a batch, 600 blades are drawn as 256, 256 and 88.
        const uint32 iBlades = iCount - iDone < iBatch ? iCount - iDone : iBatch;
        const uint32 n = iBlades * k;
        const uint32 iFirst = ReserveRange(oGrassBuffer, n);
        // Appending (the first lock of a fresh ring too) keeps what is
        // behind; restarting at 0 discards the ring.
        const bool bAppend = (uint64)oGrassBuffer.iNextFree + n < pBuffer->GetVertexCount();
        // The test for appending repeats the one in ReserveRange and must stay identical to it.
        // Otherwise a range placed at 0 could be locked as an append, over vertices that earlier
        // draws may still need.
        const uint8 eOption = bAppend ? (uint8)kLockAppend : (uint8)VB::kLockOptionDiscard;
        if (pBuffer->Lock(VB::kLockModeWrite, iFirst, n, eOption))
        {
            const RingWriter w(pBuffer, bVertexColorsBGRA);
            for (uint32 b = 0; b < iBlades; b++)
            {
                const GFXEntityAnchor& a = pAnchors[iDone + b];
                Vector3 v[4];
                for (uint32 c = 0; c < 4; c++) v[c] = a.mPlacement.TransformVector34(aCorners[c]);
                if (bSway)
                {
                    // Both displacements come from the corners before either moves.
                    const float j = std::cos(v[2].x + fPhase) * std::sin(fPhase + v[2].z) * fWindAmplitude;
                    const float l = std::sin(v[3].x + fPhase) * std::cos(fPhase + v[3].z) * fWindAmplitude;
                    // One offset is added to x, y and z alike, and it never exceeds the amplitude
                    // in size. The corner's own position enters the phase, so blades in different
                    // places do not move in step.
                    v[2] += Vector3(j, j, j);
                    v[3] += Vector3(l, l, l);
                }
                const uint32 i = b * k;
                for (uint32 c = 0; c < 4; c++) w.Put(i + c, v[c], a.cColor);
                if (k == 6)
                {
                    // The six vertices are corners 0, 1, 2, 3, 0, 2, which make the triangles
                    // 0-1-2 and 3-0-2 with the same winding. The texture coordinates are written
                    // elsewhere, so a change of this order has to be matched there.
                    w.Put(i + 4, v[0], a.cColor);
                    w.Put(i + 5, v[2], a.cColor);
                }
            }
            pBuffer->Unlock();
            oGrassBuffer.iRangeStart = iFirst;
            // The counter advances by whole blades, so the next range also starts at a blade's
            // first corner, in line with the texture coordinates.
            oGrassBuffer.iNextFree = iFirst + n;
            ePrimitiveType = bQuads ? kPrimitiveQuads : kPrimitiveTriangles;
            DrawPrimitives();
        }
        // Advances even when the lock failed: that batch is left out and the loop still ends.
        iDone += iBlades;
    }
    return true;
}

bool GFXDevice::DrawGrassEnd()
{
    // The index and tangent sources were already cleared by DrawGrassBegin.
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    bInGrass = false;
    return true;
}

//------------------------------------------------------------------------------
// Ground grid
//------------------------------------------------------------------------------
bool GFXDevice::DrawGrid(float fSpacing, uint32 iCount, GFXColor cColor, GFXColor cTenthColor, bool bShowAxes)
{
    C* p = C::GetCurrent();
    // Each step away from the centre takes 8 half segments, or 16 vertices, and the axes take 5
    // segments, or 10. A count of 10 therefore needs 170. These numbers must match the Segment
    // calls below, because the lock and the draw both rely on them.
    const uint64 n64 = 16 * (uint64)iCount + 10;
    if (!p) return false;
    // Each line is written without further checks: a count the ring could
    // never hold is refused before anything is reserved.
    if (n64 > kMaxRingVertices)
    {
        Log::WarningF(kLog, "Grid refused: %u lines", iCount);
        return false;
    }
    const uint32 n = (uint32)n64;
    // Done before Reset, so a ring that cannot be provided leaves the context's state alone.
    if (!CheckCurveBuffer(n)) return false;
    p->Reset();
    UseCurveRing(*this);
    bInCurve = true;
    SetupViewport(1.0f);
    SetupRS();
    SetupVPU_Streams();
    UnbindTexturedStages(*this, p, 0);
    p->RequestState(C::kDepthTest, true);
    p->RequestState(C::kDepthWrite, true);
    p->RequestState(C::kLighting, false);
    p->RequestState(C::kBlend, true);
    p->RequestState(C::kBlendSource, (uint32)kBlendSourceAlpha);
    p->RequestState(C::kBlendDestination, (uint32)kBlendInverseSourceAlpha);
    p->RequestState(C::kCullFace, false);
    p->RequestState(C::kFog, false);
    p->RequestState(C::kColorMaterial, true);

    VB* pBuffer = oCurveBuffer.pBuffer;
    const uint32 iFirst = ReserveRange(oCurveBuffer, n);
    if (pBuffer->Lock(VB::kLockModeWrite, iFirst, n, VB::kLockOptionNone))
    {
        const RingWriter w(pBuffer, bVertexColorsBGRA);
        // Half the side of the grid: a spacing of 2 and a count of 10 give a grid from -20 to 20
        // on x and z.
        const float g = fSpacing * (float)iCount;
        const Vector3 o(0.0f, 0.0f, 0.0f);
        uint32 i = 0;
        auto Segment = [&](const Vector3& a, const Vector3& b, GFXColor c)
        {
            w.Put(i++, a, c);
            w.Put(i++, b, c);
        };
        // Every line is two half segments, each starting at an axis.
        for (uint32 k = 1; k <= iCount; k++)
        {
            const float d = fSpacing * (float)k;
            // Steps 10, 20, 30 and so on get the second colour, on both sides of the centre.
            const GFXColor c = k % 10 == 0 ? cTenthColor : cColor;
            Segment(Vector3(0, 0, d), Vector3(g, 0, d), c);
            Segment(Vector3(d, 0, 0), Vector3(d, 0, g), c);
            Segment(Vector3(0, 0, -d), Vector3(-g, 0, -d), c);
            Segment(Vector3(-d, 0, 0), Vector3(-d, 0, -g), c);
            Segment(Vector3(0, 0, -d), Vector3(g, 0, -d), c);
            Segment(Vector3(d, 0, 0), Vector3(d, 0, -g), c);
            Segment(Vector3(0, 0, d), Vector3(-g, 0, d), c);
            Segment(Vector3(-d, 0, 0), Vector3(-d, 0, g), c);
        }
        const GFXColor cRed(1.0f, 0.0f, 0.0f, 1.0f), cGreen(0.0f, 1.0f, 0.0f, 1.0f),
            cBlue(0.0f, 0.0f, 1.0f, 1.0f);
        // The negative halves of x and z keep the grid colour even when the axes are shown; only
        // the positive halves turn red and blue.
        Segment(o, Vector3(-g, 0, 0), cTenthColor);
        Segment(o, Vector3(0, 0, -g), cTenthColor);
        Segment(o, Vector3(g, 0, 0), bShowAxes ? cRed : cTenthColor);
        Segment(o, Vector3(0, 0, g), bShowAxes ? cBlue : cTenthColor);
        // Both branches write two vertices, so the total stays at n. Without the empty segment the
        // draw would include two vertices that were never written.
        if (bShowAxes)
            Segment(o, Vector3(0, g, 0), cGreen);
        else
            Segment(o, o, GFXColor(0u));
        pBuffer->Unlock();
        oCurveBuffer.iRangeStart = iFirst;
        oCurveBuffer.iNextFree = iFirst + n;
        ePrimitiveType = kPrimitiveLines;
        DrawPrimitives();
    }
    // Cleared after the draw, which needs the flag to find the ring range, and also when the lock
    // failed.
    bInCurve = false;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
