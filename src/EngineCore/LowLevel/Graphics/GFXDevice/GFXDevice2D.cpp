//------------------------------------------------------------------------------
// Graphics device: the 2D mode (HUD, overlays, fades). Draw2DBegin sets an
// orthographic space of -1 to 1, y up, turned by the viewport rotation, and a
// fixed render state; each shape then changes only its texture stages, its
// blending and its colour, writes its vertices into the 2D rendering buffer
// and draws them at once.
//
// Performance rules: shapes never allocate. The 2D rendering buffer is a
// ring: a shape appends behind the previous one while it fits and restarts at
// vertex 0 with a discard otherwise, so one buffer serves a frame of HUD
// drawing without waiting on earlier uploads. Plain rectangles do not write
// vertices at all: they scale the prebuilt unit quad.
//
// Sections: vertices and the ring; mode; shared shape set-up; shapes.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

using namespace GFXDeviceCodes;

using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

// An append into the ring keeps what the buffer holds behind it.
const uint8 kLockOptionAppend = 2;
// What Draw2DBegin makes sure the ring holds.
const uint32 kMinimumVertices = 4096;
// Special programs of the program path: the vertex program and the fragment
// programs for normalised and texel addressing, plain and for modulation.
const uint64 kVertexProgram2D = 7;
const uint64 kFragmentProgram2D = 60;
const uint64 kFragmentProgram2DTexels = 61;
const uint64 kFragmentProgram2DModulate = 84;
const uint64 kFragmentProgram2DModulateTexels = 85;
// Rounded corners: 9 points per quarter turn.
const uint32 kCornerPoints = 9;
// A quarter turn is covered by 8 steps between 9 points: 8 * pi / 16 = pi / 2, so each corner
// includes both of its end points. This value and kCornerPoints have to change together.
const float kCornerStep = 0.19634955f; // pi / 16
const float kPi = 3.1415927f;
const float kTwoPi = 6.2831855f;
const float kHalfPi = 1.5707964f;
// Ellipse arcs: 33 points.
const uint32 kArcPoints = 33;

float Clamp(float f, float fMin, float fMax)
{
    return f < fMin ? fMin : (f > fMax ? fMax : f);
}

void BindTexture(C* p, uint32 iStage, const GFXTexture* pTexture)
{
    // A null texture binds handle 0 with the power-of-two flag off, so callers can pass an
    // optional texture without testing it first.
    p->SetStageTexture(iStage, pTexture ? pTexture->iHandle : 0, pTexture ? pTexture->IsPowerOfTwo() : false);
}

} // namespace

// The parabolic sine of the rounded corners: close to sin on [-pi, pi], and
// the corners of every device come out the same.
float GFXDevice_Draw2D_FastSin(float x)
{
    // Wraps once, which is enough for the corner code: its largest argument is pi / 2 + pi / 2,
    // and rounding may push that just past pi.
    if (x > kPi) x -= kTwoPi;
    // A parabola through 0, pi / 2 and pi, with factors 4 / pi and 4 / pi^2. The fabs makes it
    // odd, so negative angles mirror positive ones. At pi / 2 it gives 2 - 1 = 1.
    const float y = 1.2732395f * x - 0.4052847f * x * std::fabs(x);
    // Pulls the parabola toward the true sine and leaves 0, 1 and -1 unchanged. At pi / 4 the
    // parabola gives 0.75, and 0.75 + 0.225 * (0.5625 - 0.75) is about 0.7078 against a sine of
    // 0.7071.
    return y + 0.225f * (y * std::fabs(y) - y);
}

//------------------------------------------------------------------------------
// Vertices and the ring
//------------------------------------------------------------------------------
void GFXDevice::Draw2DVertices::Set(uint32 i, float x, float y, float u, float v) const
{
    // i counts from the start of the range locked by Draw2DReserve, not from the start of the
    // ring, and has to stay below the count reserved there.
    uint8* p = pData + i * iStride;
    if (bFixed)
    {
        const int32 aPosition[3] = {Math::ToFixed(x), Math::ToFixed(y), 0};
        const int32 aTexCoord[2] = {Math::ToFixed(u), Math::ToFixed(v)};
        // A negative offset means that the vertex layout lacks the component, which is then
        // skipped. The bytes are copied with memcpy, so the offsets need not be aligned for the
        // value type.
        if (iPosition >= 0) memcpy(p + iPosition, aPosition, sizeof(aPosition));
        if (iTexCoord >= 0) memcpy(p + iTexCoord, aTexCoord, sizeof(aTexCoord));
    }
    else
    {
        const float aPosition[3] = {x, y, 0.0f};
        const float aTexCoord[2] = {u, v};
        if (iPosition >= 0) memcpy(p + iPosition, aPosition, sizeof(aPosition));
        if (iTexCoord >= 0) memcpy(p + iTexCoord, aTexCoord, sizeof(aTexCoord));
    }
}

// Locks room for n vertices and describes their layout in o. On true the buffer stays locked until
// Draw2DCommit, so the caller has to write all n vertices and commit the same n. On false nothing
// is left locked and Draw2DCommit must not be called.
bool GFXDevice::Draw2DReserve(uint32 n, Draw2DVertices& o)
{
    VB* pBuffer = o2DBuffer.pBuffer;
    if (!pBuffer || n == 0) return false;
    uint32 iFirst = o2DBuffer.iNextFree;
    uint8 iOption = kLockOptionAppend;
    // The sum is taken in 64 bits so that it cannot wrap. With 4096 vertices and iNextFree at
    // 4090, a 4-vertex rectangle ends at 4094 and is appended, while a 38-vertex rounded one would
    // end at 4128 and restarts at 0. A range ending exactly at the vertex count restarts too.
    if ((uint64)iFirst + n >= pBuffer->GetVertexCount())
    {
        iFirst = 0;
        iOption = VB::kLockOptionDiscard;
    }
    if (!pBuffer->Lock(VB::kLockModeWrite, iFirst, n, iOption)) return false;
    // Recorded only once the lock has succeeded, so a failed lock leaves the ring position as it
    // was. Draw2DCommit derives the next free vertex from it.
    o2DBuffer.iRangeStart = iFirst;
    o.pData = pBuffer->GetLockedData();
    o.iStride = pBuffer->GetStride();
    o.iPosition = pBuffer->GetComponentOffset(VB::kComponentPosition);
    o.iTexCoord = pBuffer->GetComponentOffset(VB::kComponentTexCoord0);
    o.bFixed = pBuffer->UsesFixedPointValues();
    return true;
}

void GFXDevice::Draw2DCommit(uint32 n, uint32 ePrimitive)
{
    // The buffer has to be unlocked before the draw call reads from it.
    o2DBuffer.pBuffer->Unlock();
    // The next shape starts right behind this one. After a restart iRangeStart is 0, so the
    // position falls back to n.
    o2DBuffer.iNextFree = o2DBuffer.iRangeStart + n;
    ePrimitiveType = ePrimitive;
    DrawPrimitives();
}

//------------------------------------------------------------------------------
// Mode
//------------------------------------------------------------------------------
bool GFXDevice::Draw2DBegin(bool bKeepOrientation, float fAspect)
{
    C* p = C::GetCurrent();
    if (!p) return false;
    p->Reset();
    // A failure here or in the program set-up below returns before bIn2D is set, so this call does
    // not open the 2D mode.
    if (!Check2DRenderingBuffer(kMinimumVertices)) return false;

    RemoveAllLights();
    mView.SetIdentity();
    mModel.SetIdentity();
    // The shapes write z as 0, which lies midway in the depth range of -1 to 1, so neither plane
    // clips them.
    mProjection.CreateOrtho(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), -1.0f, 1.0f, false);
    if (!bKeepOrientation)
    {
        // Only 90, 180 and -90 turn the projection. Any other viewport rotation keeps the angle at
        // 0 and the projection as it was created.
        float fAngle = 0.0f;
        switch (iViewportRotation)
        {
        case 90:
            fAngle = kHalfPi;
            break;
        case 180:
            fAngle = kPi;
            break;
        case -90:
            fAngle = -kHalfPi;
            break;
        default:
            break;
        }
        if (fAngle != 0.0f)
        {
            // The turn goes into the projection rather than the model matrix because every shape
            // rebuilds mModel for itself.
            Quaternion q;
            q.SetAngles(0.0f, 0.0f, fAngle);
            mProjection.Rotate(q);
        }
    }

    SetIndexSource(nullptr);
    // The ring is the standing vertex source of the 2D mode. Shapes rely on it being bound with
    // its streams set up, and the one path that swaps it out, in Draw2DRectangle, puts it back.
    SetVertexSource(o2DBuffer.pBuffer);
    SetColorSource(nullptr);
    SetTangentSource(nullptr);
    SetupViewport(fAspect);
    SetupRS();
    SetupVPU_Streams();

    p->RequestState(C::kShadeModel, kShadeSmooth);
    p->RequestState(C::kAlphaTest, false);
    p->RequestState(C::kAlphaReference, 0.0f);
    p->RequestState(C::kColorWriteMask, (uint32)15);
    p->RequestState(C::kDepthTest, false);
    p->RequestState(C::kDepthWrite, false);
    p->RequestState(C::kLighting, false);
    p->RequestState(C::kBlend, true);
    p->RequestState(C::kBlendSource, kBlendSourceAlpha);
    p->RequestState(C::kBlendDestination, kBlendInverseSourceAlpha);
    p->RequestState(C::kCullFace, false);
    p->RequestState(C::kFog, false);
    p->RequestState(C::kColorMaterial, false);
    p->RequestState(C::kNormalize, false);
    p->RequestState(C::kPolygonOffsetFill, false);
    p->RequestState(C::kLineSmooth, true);

    if (bFixedFunction && bCombineForColors)
    {
        // Colour is texture * constant * 2, so a shape colour of 128 leaves the texture nearly as
        // it is and higher values brighten it. Alpha is modulated without the factor of two, so
        // 255 is fully opaque there.
        p->SetStageState(0, C::kStageColorOp, kOpModulate2X);
        p->SetStageState(0, C::kStageColorArg0, kArgTexture);
        p->SetStageState(0, C::kStageColorArg1, kArgConstant);
        p->SetStageState(0, C::kStageAlphaOp, kOpModulate);
        p->SetStageState(0, C::kStageAlphaArg0, kArgTexture);
        p->SetStageState(0, C::kStageAlphaArg1, kArgConstant);
        for (uint32 i = 1; i < C::kStageCount; i++)
            if (p->aStages[i].iTexture != 0) p->SetStageTexture(i, 0, false);
    }
    else if (bFixedFunction && bColorScaleInStages)
    {
        // No combiner arguments are set on this path, only the doubling operation, which is why
        // Draw2DStageColor passes the colour through unchanged here as well.
        p->SetStageState(0, C::kStageColorOp, kOpModulate2X);
    }
    else if (!bFixedFunction)
    {
        // The programs are requested before the mode opens, so that a failure is reported by
        // Draw2DBegin rather than by the first shape.
        if (!CreateSpecialVertexProgram(kVertexProgram2D, nullptr) ||
            !CreateSpecialFragmentProgram(kFragmentProgram2D, nullptr) ||
            !CreateSpecialFragmentProgram(kFragmentProgram2DModulate, nullptr))
            return false;
    }
    p->SetStageState(0, C::kStageAddressU, kAddressClamp);
    p->SetStageState(0, C::kStageAddressV, kAddressClamp);
    p->SetStageState(0, C::kStageMinFilter, kMinLinear);
    p->SetStageState(0, C::kStageMagFilter, kMagLinear);
    p->SetStageState(0, C::kStageTextureMatrix, (uint32)0);

    bIn2D = true;
    return true;
}

bool GFXDevice::Draw2DEnd()
{
    // Line smoothing is switched on for the 2D mode by Draw2DBegin and must not carry over into
    // later drawing. The remaining steps run even without a current context.
    if (C* p = C::GetCurrent()) p->RequestState(C::kLineSmooth, false);
    SetIndexSource(nullptr);
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetMaterial(nullptr);
    PostDrawCleanup();
    // From here on every shape call returns at its bIn2D test until the next successful
    // Draw2DBegin.
    bIn2D = false;
    return true;
}

//------------------------------------------------------------------------------
// Shared shape set-up
//------------------------------------------------------------------------------
void GFXDevice::Draw2DBuildPlacement(const Vector2& vCentre, float fRotation)
{
    // Written afresh for each shape, so the placement of the previous one never leaks in.
    // Rotations below 1e-6 radians stop at the identity, and the vertices are then used exactly as
    // written.
    mModel.SetIdentity();
    if (std::fabs(fRotation) < 1e-6f) return;
    // Turned in a space whose x is stretched by the aspect ratio, so that the
    // turn is a true one on screen, then the stretch is taken back.
    const float a = fViewportAspectRatio;
    // The steps act on a vertex in reverse order: the centre moves to the origin, x is divided by
    // a, the turn is applied, x is multiplied by a, and the centre moves back. The centre
    // therefore stays where it is. With a = 0.5625, a point 0.5625 to the right of the centre ends
    // up 1.0 above or below it after a quarter turn.
    mModel[12] = vCentre.x;
    mModel[13] = vCentre.y;
    mModel.Scale(Vector3(a, 1.0f, 1.0f));
    Quaternion q;
    q.SetAngles(0.0f, 0.0f, fRotation);
    mModel.Rotate(q);
    // Dividing the first column by a is a scale of x by 1 / a applied before the turn, the
    // counterpart of the Scale above.
    for (int i = 0; i < 4; i++) mModel[i] /= a;
    mModel.Translate(Vector3(-vCentre.x, -vCentre.y, 0.0f));
}

GFXColor GFXDevice::Draw2DStageColor(GFXColor c) const
{
    // On these paths the doubling belongs to the stage or the program, so the colour goes out as
    // given. Doubling it here too would brighten it twice.
    if (bCombineForColors || bFragmentPrograms || bColorScaleInStages) return c;
    // Stands in for the doubling of the stages and saturates instead of wrapping: 64 becomes 128,
    // 127 becomes 254, and 128 and above become 255. Alpha is left alone, as the stages do not
    // double it either.
    auto Double = [](uint8 i) -> uint8 { return i >= 128 ? 255 : (uint8)(i * 2); };
    return GFXColor::FromBytes(Double(c.GetRed()), Double(c.GetGreen()), Double(c.GetBlue()), c.GetAlpha());
}

void GFXDevice::Draw2DSetupBlending(uint8 iBlendKind)
{
    C* p = C::GetCurrent();
    if (!p) return;
    // An opaque shape before this one may have turned blending off in SetupShape, so it is
    // requested again each time.
    p->RequestState(C::kBlend, true);
    GFXDevice_Draw2D_SetupAlphaBlending(iBlendKind);
    // Without combiners there is no second stage to prepare, and the blend function set above does
    // all the work.
    if (!bCombineForColors) return;
    if (iBlendKind == 1)
    {
        // Modulation multiplies the picture by the shape: transparent texels
        // are lightened toward white so that they leave it as it is.
        BindTexture(p, 1, pDummyTexture);
        // Interpolates between the result of stage 0 and the dummy texture with stage 0's output
        // as the weight: full weight keeps the shape's colour, zero weight gives the dummy
        // texture's. Alpha passes through from stage 0 unchanged.
        p->SetStageState(1, C::kStageColorOp, kOpInterpolate);
        p->SetStageState(1, C::kStageColorArg0, kArgPrevious);
        p->SetStageState(1, C::kStageColorArg1, kArgTexture);
        p->SetStageState(1, C::kStageColorArg2, kArgPrevious);
        p->SetStageState(1, C::kStageAlphaOp, kOpSelect);
        p->SetStageState(1, C::kStageAlphaArg0, kArgPrevious);
    }
    else
    {
        // Releases the stage a previous modulation shape may have left bound, which would
        // otherwise go on altering the colours of this shape.
        p->SetStageTexture(1, 0, false);
    }
}

namespace
{

// The set-up every filled or outlined shape shares: placement, texture on
// stage 0, blending, program and colour. False only when the program path
// cannot set its program.
bool SetupShape(GFXDevice& d, const Vector2& p0, const Vector2& p1, float fRotation, bool bFilled, GFXColor cColor,
                uint8 iBlendKind, GFXTexture* pTexture, bool bClampU, bool bClampV, uint8 iFiltering,
                bool bNormalised)
{
    // Used without a null test: the shapes that call this have already returned if there is no
    // current context or the 2D mode is closed.
    C* p = C::GetCurrent();
    // Placement is built around the uncropped centre, so a cropped shape turns about the same
    // point as the whole one. SetupRS_Matrices follows so that the new mModel takes effect.
    d.Draw2DBuildPlacement(Vector2((p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f), fRotation);
    d.SetupRS_Matrices();

    BindTexture(p, 0, pTexture ? pTexture : d.pDummyTexture);
    p->SetStageState(0, C::kStageAddressU, bClampU ? kAddressClamp : kAddressWrap);
    p->SetStageState(0, C::kStageAddressV, bClampV ? kAddressClamp : kAddressWrap);
    p->SetStageState(0, C::kStageMinFilter, iFiltering ? kMinLinear : kMinPoint);
    p->SetStageState(0, C::kStageMagFilter, iFiltering ? kMagLinear : kMagPoint);

    // Only a texture of the caller's counts for alpha: the dummy texture is
    // opaque whatever its format says.
    const bool bBlend = iBlendKind != 0 || !bFilled || cColor.GetAlpha() < 255 ||
                        (pTexture && GFXTexture::FormatHasAlpha(pTexture->iFormat));
    // Outlines always blend, even in an opaque colour, because smoothed lines carry their edge
    // coverage in alpha. A filled shape skips blending only with blend kind 0, alpha 255 and no
    // alpha in the caller's texture format.
    if (bBlend)
    {
        d.Draw2DSetupBlending(iBlendKind);
    }
    else
    {
        p->RequestState(C::kBlend, false);
        p->RequestState(C::kAlphaTest, false);
        // Stage 1 is only ever a modulation shape's: it goes here as well.
        p->SetStageTexture(1, 0, false);
    }

    if (!d.bFixedFunction)
    {
        // The fragment program has to match the unit of the coordinates the shape writes, 0 to 1
        // or texels, as well as the blend kind.
        const uint64 iFragment = bNormalised ? (iBlendKind == 1 ? kFragmentProgram2DModulate : kFragmentProgram2D)
                                             : (iBlendKind == 1 ? kFragmentProgram2DModulateTexels
                                                                : kFragmentProgram2DTexels);
        if (!d.SetupSpecialLinkedProgram(kVertexProgram2D, iFragment)) return false;
        p->SetVertexProgramConstant(0, 0x40, 0.0f, 0.0f, 0.0f, 0.0f);
        p->SetVertexProgramConstant(1, 0x41, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    const GFXColor c = d.Draw2DStageColor(cColor);
    // The colour goes to three states because the paths read it from different places. The
    // combiner set-up of Draw2DBegin, for one, multiplies by the constant colour of the texture
    // environment.
    p->RequestState(C::kColor, c);
    p->RequestState(C::kEmissive, c);
    p->RequestState(C::kTextureEnvColor, c);
    return true;
}

// Addressed in normalised coordinates: no texture, a power-of-two one, or a
// device that takes any size.
bool IsNormalised(const GFXDevice& d, const GFXTexture* pTexture)
{
    return !pTexture || pTexture->IsPowerOfTwo() || d.bTextureNPOT;
}

} // namespace

//------------------------------------------------------------------------------
// Shapes
//------------------------------------------------------------------------------
bool GFXDevice::Draw2DLine(const Vector2& p0, const Vector2& p1, GFXColor cColor, uint8 iBlendKind)
{
    C* p = C::GetCurrent();
    // A shape that cannot be drawn is dropped and still reports true. The same holds when the ring
    // cannot be locked.
    if (!p || !bIn2D) return true;
    // A line has no rotation, so its end points are taken directly in the -1 to 1 space. The
    // matrix still has to be reset, because the previous shape may have left its own placement.
    mModel.SetIdentity();
    SetupRS_Matrices();
    BindTexture(p, 0, pDummyTexture);
    // Stage 1 too: a modulation shape before the line leaves its stage.
    Draw2DSetupBlending(iBlendKind);
    const GFXColor c = Draw2DStageColor(cColor);
    p->RequestState(C::kColor, c);
    p->RequestState(C::kEmissive, c);
    p->RequestState(C::kTextureEnvColor, c);

    Draw2DVertices o;
    if (!Draw2DReserve(2, o)) return true;
    o.Set(0, p0.x, p0.y, 0.0f, 0.0f);
    o.Set(1, p1.x, p1.y, 0.0f, 0.0f);
    Draw2DCommit(2, kPrimitiveLines);
    return true;
}

bool GFXDevice::Draw2DRectangle(const Vector2& p0, const Vector2& p1, float fRotation, bool bFilled,
                                GFXColor cColor, uint8 iBlendKind, GFXTexture* pTexture, float fCropLeft,
                                float fCropRight, float fCropTop, float fCropBottom, float fOffsetU, float fOffsetV,
                                float fScaleU, float fScaleV, bool bClampU, bool bClampV, uint8 iFiltering)
{
    C* p = C::GetCurrent();
    if (!p || !bIn2D) return true;
    const bool bNormalised = IsNormalised(*this, pTexture);
    if (!SetupShape(*this, p0, p1, fRotation, bFilled, cColor, iBlendKind, pTexture, bClampU, bClampV, iFiltering,
                    bNormalised))
        return false;

    const float W = p1.x - p0.x, H = p1.y - p0.y;
    // An outline needs a fifth vertex that repeats the first, since a line strip does not close
    // itself.
    const uint32 n = bFilled ? 4 : 5;
    const uint32 ePrimitive = bFilled ? kPrimitiveFan : kPrimitiveLineStrip;
    // The quad carries fixed texture coordinates, so anything that would change them (crop,
    // offset, scale or texel addressing) needs vertices of its own, and so does a rotation.
    const bool bFast = std::fabs(fRotation) < 1e-6f && fCropLeft == 0.0f && fCropRight == 0.0f &&
                       fCropTop == 0.0f && fCropBottom == 0.0f && fOffsetU == 0.0f && fOffsetV == 0.0f &&
                       fScaleU == 1.0f && fScaleV == 1.0f && bNormalised && p2DQuadBuffer;
    if (bFast)
    {
        // The unit quad, scaled and moved onto the rectangle.
        SetVertexSource(p2DQuadBuffer);
        const uint32 iSize = p2DQuadBuffer->GetVertexCount();
        // Four vertices for the fan, five for the closed outline, and never more than the quad
        // buffer holds.
        p2DQuadBuffer->SetDrawCount(iSize < n ? iSize : n);
        mModel.SetIdentity();
        for (int i = 0; i < 4; i++)
        {
            // Scaling the first two columns maps 0 to 1 onto the width and height, and p0 becomes
            // the translation. The quad corner (1, 1) lands on p0 + (W, H), which is p1.
            mModel[i] *= W;
            mModel[4 + i] *= H;
        }
        mModel[12] = p0.x;
        mModel[13] = p0.y;
        SetupRS_Matrices();
        SetupVPU_Streams();
        ePrimitiveType = ePrimitive;
        DrawPrimitives();
        // Later shapes write into the ring and draw from the bound source, so the ring and its
        // streams have to be restored before returning.
        SetVertexSource(o2DBuffer.pBuffer);
        SetupVPU_Streams();
        return true;
    }

    // Crops are fractions of the full size and cut position and texture alike, so the picture is
    // trimmed rather than squeezed. With x from -0.5 to 0.5 and fCropLeft 0.25, x0 is -0.25 and,
    // at scale 1 and offset 0, u0 is 0.25.
    const float x0 = p0.x + fCropLeft * W, x1 = p1.x - fCropRight * W;
    const float y0 = p0.y + fCropBottom * H, y1 = p1.y - fCropTop * H;
    float u0 = fOffsetU + fCropLeft * fScaleU, u1 = fOffsetU + (1.0f - fCropRight) * fScaleU;
    float t0 = fOffsetV + fCropBottom * fScaleV, t1 = fOffsetV + (1.0f - fCropTop) * fScaleV;
    if (pTexture && !bNormalised)
    {
        u0 *= pTexture->iWidth;
        u1 *= pTexture->iWidth;
        t0 *= pTexture->iHeight;
        t1 *= pTexture->iHeight;
    }
    Draw2DVertices o;
    if (!Draw2DReserve(n, o)) return true;
    o.Set(0, x0, y0, u0, t0);
    o.Set(1, x1, y0, u1, t0);
    o.Set(2, x1, y1, u1, t1);
    o.Set(3, x0, y1, u0, t1);
    if (!bFilled) o.Set(4, x0, y0, u0, t0);
    Draw2DCommit(n, ePrimitive);
    return true;
}

bool GFXDevice::Draw2DRoundRectangle(const Vector2& p0, const Vector2& p1, float fRotation, bool bFilled,
                                     GFXColor cColor, uint8 iBlendKind, GFXTexture* pTexture, float fCropLeft,
                                     float fCropRight, float fCropTop, float fCropBottom, float fOffsetU,
                                     float fOffsetV, float fScaleU, float fScaleV, bool bClampU, bool bClampV,
                                     uint8 iFiltering, float fRadius)
{
    C* p = C::GetCurrent();
    if (!p || !bIn2D) return true;
    const float W = p1.x - p0.x, H = p1.y - p0.y;
    // Add divides by W and H, so empty rectangles are dropped here, as are those whose corners are
    // swapped. This happens before any state is changed.
    if (W < 1e-6f || H < 1e-6f) return true;
    const bool bNormalised = IsNormalised(*this, pTexture);
    if (!SetupShape(*this, p0, p1, fRotation, bFilled, cColor, iBlendKind, pTexture, bClampU, bClampV, iFiltering,
                    bNormalised))
        return false;

    const float a = fViewportAspectRatio;
    // The radius is limited by the smaller of the scaled width and the height, and rx = ry * a
    // makes the corners round on screen. With a = 0.5625 and W = H = 0.5, m is 0.28125: a radius
    // of 0.1 gives rx 0.05625 and ry 0.1, while a radius of 1 is cut to rx 0.140625 and ry 0.25,
    // half the height.
    const float m = W * a < H ? W * a : H;
    float rx, ry;
    if (W <= H)
    {
        rx = fRadius * a < m * 0.5f ? fRadius * a : m * 0.5f;
        ry = rx / a;
    }
    else
    {
        ry = fRadius < m * 0.5f ? fRadius : m * 0.5f;
        rx = ry * a;
    }

    const float x0 = p0.x + fCropLeft * W, x1 = p1.x - fCropRight * W;
    const float y0 = p0.y + fCropBottom * H, y1 = p1.y - fCropTop * H;
    float u0 = fOffsetU + fCropLeft * fScaleU, u1 = fOffsetU + (1.0f - fCropRight) * fScaleU;
    float t0 = fOffsetV + fCropBottom * fScaleV, t1 = fOffsetV + (1.0f - fCropTop) * fScaleV;
    // A texture addressed in texels takes its coordinates in texels, bounds
    // and vertices alike.
    const float fTexelsU = bNormalised ? 1.0f : (float)pTexture->iWidth;
    // pTexture cannot be null when bNormalised is false, since IsNormalised accepts a missing
    // texture. For a texture 300 by 200, coordinates of 0.5 become 150 and 100.
    const float fTexelsV = bNormalised ? 1.0f : (float)pTexture->iHeight;
    u0 *= fTexelsU;
    u1 *= fTexelsU;
    t0 *= fTexelsV;
    t1 *= fTexelsV;

    // Four corners of 9 points and the closing point make 37 vertices, and the filled fan adds its
    // centre for 38. The Add calls below must come to exactly this number.
    const uint32 n = bFilled ? 4 * kCornerPoints + 2 : 4 * kCornerPoints + 1;
    Draw2DVertices o;
    if (!Draw2DReserve(n, o)) return true;
    uint32 i = 0;
    // Texture coordinates come from the uncropped position, and then position and coordinates are
    // clamped to the crop bounds. With W = 1, fCropLeft 0.25 and no scaling, a point 0.1 from the
    // left edge moves to 0.25 and its u moves from 0.1 to 0.25.
    auto Add = [&](float x, float y) {
        const float u = (fOffsetU + (x - p0.x) / W * fScaleU) * fTexelsU;
        const float v = (fOffsetV + (y - p0.y) / H * fScaleV) * fTexelsV;
        o.Set(i++, Clamp(x, x0, x1), Clamp(y, y0, y1), Clamp(u, u0, u1), Clamp(v, t0, t1));
    };
    if (bFilled) Add((p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f);
    // Centres of the corner arcs, counter-clockwise from the top right. This order makes the end
    // of each arc connect to the start of the next along a straight edge.
    const float aCentres[4][2] = {
        {p1.x - rx, p1.y - ry}, {p0.x + rx, p1.y - ry}, {p0.x + rx, p0.y + ry}, {p1.x - rx, p0.y + ry}};
    for (uint32 iCorner = 0; iCorner < 4; iCorner++)
    {
        const float cx = aCentres[iCorner][0], cy = aCentres[iCorner][1];
        for (uint32 k = 0; k < kCornerPoints; k++)
        {
            const float t = (float)k * kCornerStep;
            // The cosine is the same approximation shifted by a quarter turn, so s and c are 0 and
            // 1 at the start of an arc and 1 and 0 at its end.
            const float s = GFXDevice_Draw2D_FastSin(t), c = GFXDevice_Draw2D_FastSin(t + kHalfPi);
            switch (iCorner)
            {
            case 0:
                // Starts on the right edge and ends on the top edge. The other cases swap s and c
                // and their signs to continue the same direction a quarter turn further on.
                Add(cx + rx * c, cy + ry * s);
                break;
            case 1:
                Add(cx - rx * s, cy + ry * c);
                break;
            case 2:
                Add(cx - rx * c, cy - ry * s);
                break;
            default:
                Add(cx + rx * s, cy - ry * c);
                break;
            }
        }
    }
    // Repeats the first point of corner 0, which closes the outline and gives the fan its last
    // triangle.
    Add(p1.x, p1.y - ry);
    Draw2DCommit(n, bFilled ? kPrimitiveFan : kPrimitiveLineStrip);
    return true;
}

bool GFXDevice::Draw2DEllipsoid(const Vector2& p0, const Vector2& p1, float fRotation, bool bFilled,
                                GFXColor cColor, uint8 iBlendKind, GFXTexture* pTexture, float, float, float, float,
                                float fOffsetU, float fOffsetV, float fScaleU, float fScaleV, bool bClampU,
                                bool bClampV, uint8 iFiltering, float fStartAngle, float fEndAngle)
{
    C* p = C::GetCurrent();
    if (!p || !bIn2D) return true;
    if (!SetupShape(*this, p0, p1, fRotation, bFilled, cColor, iBlendKind, pTexture, bClampU, bClampV, iFiltering,
                    !pTexture || pTexture->IsPowerOfTwo()))
        return false;

    const float cx = (p0.x + p1.x) * 0.5f, cy = (p0.y + p1.y) * 0.5f;
    const float rx = (p1.x - p0.x) * 0.5f, ry = (p1.y - p0.y) * 0.5f;
    // Compares the signed sweep, so only an end angle one positive turn past the start counts as
    // full.
    const bool bFullTurn = std::fabs(fEndAngle - fStartAngle - kTwoPi) < 1e-6f;
    // The extra vertex is the centre of a filled shape or the closing point of a full outline.
    // That makes 34 vertices, against 33 for an open arc.
    const uint32 n = bFilled ? kArcPoints + 1 : (bFullTurn ? kArcPoints + 1 : kArcPoints);
    Draw2DVertices o;
    if (!Draw2DReserve(n, o)) return true;
    uint32 i = 0;
    auto Add = [&](float fAngle) {
        const float c = std::cos(fAngle), s = std::sin(fAngle);
        // The texture is laid over the bounding box: angle 0 maps to the right edge with u at 1
        // and the middle to 0.5, before scale and offset.
        o.Set(i++, cx + rx * c, cy + ry * s, fOffsetU + (0.5f + 0.5f * c) * fScaleU,
              fOffsetV + (0.5f + 0.5f * s) * fScaleV);
    };
    // The centre comes first as the hub of the fan, so a partial sweep fills a pie slice.
    if (bFilled) o.Set(i++, cx, cy, fOffsetU + fScaleU * 0.5f, fOffsetV + fScaleV * 0.5f);
    // Dividing by 32 for 33 points puts the first on the start angle and the last on the end
    // angle. On a full turn they coincide, which closes the filled fan without a further vertex.
    for (uint32 k = 0; k < kArcPoints; k++)
        Add(fStartAngle + (fEndAngle - fStartAngle) * (float)k / (float)(kArcPoints - 1));
    // A full outline closes on its first point.
    if (!bFilled && bFullTurn) Add(fStartAngle);
    Draw2DCommit(n, bFilled ? kPrimitiveFan : kPrimitiveLineStrip);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
