//------------------------------------------------------------------------------
// Graphics device: particle drawing. Each particle becomes a textured,
// vertex-coloured quad facing the camera (or lying flat, facing up), written
// into the particle ring buffer: six vertices a particle (C0, C1, C2, C3, C0,
// C2) as this back end has no quads. The texture coordinates of the ring are
// written once when it is made; only positions and colours are written here.
//
// A particle array larger than the ring is drawn in as many batches as it
// takes, one lock, upload and draw call each.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

using namespace GFXDeviceCodes;

// Draws particle sets in three steps: DrawParticlesBegin prepares the state and the programs or
// texture stages, DrawParticles may then run once per particle set, and DrawParticlesEnd releases
// the ring. The steps share oParticleBuffer, whose iNextFree carries the write position from batch
// to batch and from call to call. bSoftParticles, decided by whether Begin received a depth
// texture, tells DrawParticles to supply the softness constant. Texture, blend destination and
// billboard axes are chosen per call, so sets with different looks can follow one Begin.
typedef GFXDeviceContext C;
typedef GFXVertexBuffer VB;

const uint32 kParticleBufferVertices = 4096;
const uint8 kLockOptionAppend = 2;

bool IsPowerOfTwo(uint32 i)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
    // Zero is rejected separately because it would pass the bit test.
    return i && !(i & (i - 1));
}

void WriteVertex(uint8* p, const VB& o, const Vector3& v, const uint8 aColor[4])
{
    const int8 iPosition = o.GetComponentOffset(VB::kComponentPosition);
    const int8 iColor = o.GetComponentOffset(VB::kComponentColor);
    // A negative offset means the buffer lacks that component, so it is skipped. The 12 bytes are
    // three consecutive floats starting at v.x.
    if (iPosition >= 0) std::memcpy(p + iPosition, &v.x, 12);
    if (iColor >= 0) std::memcpy(p + iColor, aColor, 4);
}
} // namespace

// Binds the ring as the source of both positions and colours, without indices because shared
// corners are written out again. The blend destination is left open here, as DrawParticles picks
// it for each set.
void GFXDevice::SetupRingDraw(C* p, const DynamicBuffer& oRing, uint32 eShadeModel)
{
    SetIndexSource(nullptr);
    SetVertexSource(oRing.pBuffer);
    SetColorSource(oRing.pBuffer);
    SetTangentSource(nullptr);
    SetupViewport(1.0f);
    SetupRS();
    SetupVPU_Streams();

    p->RequestState(C::kFillMode, kFillSolid);
    p->RequestState(C::kDepthTest, true);
    p->RequestState(C::kLighting, false);
    p->RequestState(C::kBlend, true);
    p->RequestState(C::kBlendSource, kBlendSourceAlpha);
    p->RequestState(C::kAlphaTest, false);
    p->RequestState(C::kAlphaReference, 0.0f);
    // Quads lying flat can be seen from below as well as from above, so neither side may be
    // culled.
    p->RequestState(C::kCullFace, false);
    p->RequestState(C::kFog, false);
    p->RequestState(C::kShadeModel, eShadeModel);
    p->RequestState(C::kNormalize, false);
    p->RequestState(C::kPolygonOffsetFill, false);
}

bool GFXDevice::DrawParticlesBegin(GFXTexture* pDepthTexture, float fNear, float fFar)
{
    C* p = C::GetCurrent();
    if (!p) return false;
    p->Reset();
    if (!CheckParticleBuffer(kParticleBufferVertices)) return false;
    // All vertices of a particle carry the same colour, so flat shading loses nothing.
    SetupRingDraw(p, oParticleBuffer, kShadeFlat);

    // Cleared before the program set-up, so that an early return cannot leave the soft mode of a
    // previous pass switched on.
    bSoftParticles = false;
    if (pDepthTexture)
    {
        const bool bNPOT = !IsPowerOfTwo(pDepthTexture->iWidth) || !IsPowerOfTwo(pDepthTexture->iHeight);
        // Fragment program 67 replaces 66 only when the depth texture has a side that is not a
        // power of two and the device lacks support for such textures.
        if (!SetupSpecialLinkedProgram(6, bNPOT && !bTextureNPOT ? 67 : 66)) return false;
        p->SetStageTexture(1, pDepthTexture->iHandle, !bNPOT);
        p->SetStageState(1, C::kStageAddressU, kAddressClamp);
        p->SetStageState(1, C::kStageAddressV, kAddressClamp);
        // Depths must be read unfiltered: a blend of two neighbouring texels would give a depth
        // that belongs to neither surface.
        p->SetStageState(1, C::kStageMinFilter, kMinPoint);
        p->SetStageState(1, C::kStageMagFilter, kMagPoint);
        // For a stored depth d from 0 to 1, the first value plus d times the second is the
        // reciprocal of the view distance. With near 1 and far 100 they are 1 and -0.99, giving 1
        // at d = 0 and 0.01, or 1/100, at d = 1. Near and far must be non-zero and different.
        p->SetFragmentProgramConstant(0, 5, 1.0f / fNear, -(fFar - fNear) / (fFar * fNear), 1.0f / (fFar - fNear),
                                      0.0f);
        p->SetFragmentProgramConstant(1, 6, (float)pDepthTexture->iWidth, (float)pDepthTexture->iHeight, 0.0f,
                                      0.0f);
        const float x = pRenderTarget ? (float)pRenderTarget->GetPositionX() : 0.0f;
        const float y = pRenderTarget ? (float)pRenderTarget->GetPositionY() : 0.0f;
        const float w = pRenderTarget ? (float)pRenderTarget->GetWidth() : 0.0f;
        const float h = pRenderTarget ? (float)pRenderTarget->GetHeight() : 0.0f;
        // Centre of the target in pixels; the next constant holds its half size. Together they map
        // -1..1 to pixels: for a width of 800 at position 0, -1 gives 400 - 400 = 0 and 1 gives
        // 800.
        p->SetFragmentProgramConstant(2, 7, 0.5f * w + x, 0.5f * h + y, 0.0f, 0.0f);
        p->SetFragmentProgramConstant(3, 8, 0.5f * w, 0.5f * h, 1.0f, 1.0f);
        bSoftParticles = true;
    }
    else if (bFixedFunction)
    {
        if (bCombineForColors)
        {
            p->SetStageState(0, C::kStageColorOp, kOpModulate);
            p->SetStageState(0, C::kStageColorArg0, kArgTexture);
            p->SetStageState(0, C::kStageColorArg1, kArgPrimary);
            p->SetStageState(0, C::kStageAlphaOp, kOpModulate);
            p->SetStageState(0, C::kStageAlphaArg0, kArgTexture);
            p->SetStageState(0, C::kStageAlphaArg1, kArgPrimary);
            // Only stage 0 contributes, so textures left on the other stages are taken off.
            for (uint32 i = 1; i < C::kStageCount; i++) p->SetStageTexture(i, 0, false);
        }
        else if (bColorScaleInStages)
        {
            p->SetStageState(0, C::kStageColorOp, kOpModulate);
        }
    }
    else if (!SetupSpecialLinkedProgram(5, 65))
    {
        return false;
    }
    p->SetStageState(0, C::kStageAddressU, kAddressClamp);
    p->SetStageState(0, C::kStageAddressV, kAddressClamp);
    p->SetStageState(0, C::kStageMagFilter, kMagLinear);
    // Only a starting value: DrawParticles sets this filter again to suit the mip levels of each
    // texture.
    p->SetStageState(0, C::kStageMinFilter, kMinLinearMipPoint);
    p->SetStageState(0, C::kStageTextureMatrix, (uint32)0);
    p->SetStageState(0, C::kStageCoordinateSource, kSourceVertex);
    // Set last, so a Begin that failed does not count as an open particle pass.
    bInParticles = true;
    return true;
}

bool GFXDevice::DrawParticles(const GFXParticle* pParticles, uint32 iCount, GFXTexture* pTexture, bool bAdditive,
                              bool bObjectSpace, float fOpacity, bool bFacingUp, bool bRotate, bool bVelocityOriented,
                              float fSoftness)
{
    C* p = C::GetCurrent();
    VB* pBuffer = oParticleBuffer.pBuffer;
    // Having nothing to draw, or nothing to draw with, counts as success.
    if (!iCount || !pParticles || !p || !pBuffer) return true;
    const uint32 iPerParticle = bQuads ? 4 : 6;
    // Rounded down to whole particles so that none is split between batches: 4096 vertices at six
    // each give 682 particles, with four vertices unused.
    const uint32 iBatch = pBuffer->GetVertexCount() / iPerParticle;
    // A batch size of 0 would keep the loop below from ever advancing.
    if (!iBatch) return true;

    SetupRS_Matrices();
    GFXTexture* pStageTexture = pTexture ? pTexture : pDummyTexture;
    p->SetStageTexture(0, pStageTexture ? pStageTexture->iHandle : 0,
                       pStageTexture ? pStageTexture->IsPowerOfTwo() : true);
    // A texture without mip levels would be incomplete under a mip filter
    // and draw as no texture at all.
    p->SetStageState(0, C::kStageMinFilter, pTexture && pTexture->iMipCount > 1 ? kMinLinearMipPoint : kMinLinear);
    // Additive particles add to what is behind them; the others cover it in proportion to their
    // alpha.
    p->RequestState(C::kBlendDestination, bAdditive ? kBlendOne : kBlendInverseSourceAlpha);

    // A and B span the quad, and N, perpendicular to both, is the axis it spins about.
    Vector3 A, B, N;
    if (bFacingUp)
    {
        A = Vector3(0.0f, 0.0f, 1.0f);
        B = Vector3(1.0f, 0.0f, 0.0f);
        N = Vector3(0.0f, 1.0f, 0.0f);
    }
    else
    {
        A = vCameraXAxis;
        B = vCameraYAxis;
        N = vCameraZAxis;
    }
    if (bObjectSpace)
    {
        // Object-space positions still go through the model matrix, so the axes are taken through
        // its inverse first and the two cancel out. Directions need the 3x3 part only, without
        // translation.
        A = mModelInverse.TransformVector33(A);
        B = mModelInverse.TransformVector33(B);
        N = mModelInverse.TransformVector33(N);
    }
    // WriteVertex copies raw floats, which a fixed-point buffer cannot hold, so such a buffer gets
    // no particles.
    if (pBuffer->UsesFixedPointValues()) return true;

    // An iAngle of 65535 is a full turn, so 16384 is about 90 degrees.
    const float fTurn = 2.0f * Math::kPi / 65535.0f;
    const bool bFade = fOpacity < 0.999999f;
    const uint32 iStride = pBuffer->GetStride();
    // Arrays beyond one ring are drawn in further batches.
    for (uint32 iDone = 0; iDone < iCount;)
    {
        const uint32 n = iCount - iDone < iBatch ? iCount - iDone : iBatch;
        const uint32 v = n * iPerParticle;
        // A batch must be contiguous, so one that would reach the end restarts at 0 and discards
        // the old contents. With 4096 vertices and iNextFree at 4000, 20 particles need 120, and
        // 4120 forces the wrap. A batch ending exactly at the last vertex wraps too.
        const bool bWrap = oParticleBuffer.iNextFree + v >= pBuffer->GetVertexCount();
        const uint32 iFirst = bWrap ? 0 : oParticleBuffer.iNextFree;
        // When the lock fails, the remaining particles are dropped, while batches already drawn
        // stay.
        if (!pBuffer->Lock(VB::kLockModeWrite, iFirst, v, bWrap ? (uint8)VB::kLockOptionDiscard : kLockOptionAppend))
            return true;
        uint8* pOut = pBuffer->GetLockedData();
        for (uint32 i = 0; i < n; i++)
        {
            const GFXParticle& o = pParticles[iDone + i];
            Vector3 a = A, b = B;
            if (bRotate)
            {
                const float fAngle = (float)o.iAngle * fTurn;
                a = A.RotateAroundVector(N, fAngle);
                b = B.RotateAroundVector(N, fAngle);
            }
            // The axes reach from the centre to the edges, so fSize is half the side: 0.5 gives a
            // quad one unit wide.
            a *= o.fSize;
            b *= o.fSize;
            // Corners run around the outline, the order that the triangle list below and the
            // ring's prewritten texture coordinates depend on.
            Vector3 aCorners[4] = {o.oPosition - a - b, o.oPosition + a - b, o.oPosition + a + b,
                                   o.oPosition - a + b};
            if (bQuads && !bRotate && bVelocityOriented)
            {
                // Stretched along the motion: b along the velocity, a across
                // it in the billboard's plane. No motion, no quad.
                const Vector3 D = o.oVelocity.GetNormalized();
                const Vector3 u = N.Cross(D) * o.fSize, w = D * o.fSize;
                aCorners[0] = o.oPosition - u - w;
                aCorners[1] = o.oPosition - u + w;
                aCorners[2] = o.oPosition + u + w;
                aCorners[3] = o.oPosition + u - w;
            }
            GFXColor c = o.oColor;
            if (bFade) c.ScaleAF(fOpacity);
            // Red and blue trade places when the device expects vertex colours in BGRA order.
            const uint8 aColor[4] = {bVertexColorsBGRA ? c.GetBlue() : c.GetRed(), c.GetGreen(),
                                     bVertexColorsBGRA ? c.GetRed() : c.GetBlue(), c.GetAlpha()};
            // Two triangles, 0-1-2 and 3-0-2, share the diagonal 0-2 and wind the same way.
            static const uint32 aSix[6] = {0, 1, 2, 3, 0, 2};
            for (uint32 k = 0; k < iPerParticle; k++)
                WriteVertex(pOut + (i * iPerParticle + k) * iStride, *pBuffer, aCorners[bQuads ? k : aSix[k]], aColor);
        }
        pBuffer->Unlock();
        if (bSoftParticles)
        {
            // The floor of 0.001 prevents a division by zero and caps the scale at 1000; a
            // softness of 0.5 gives 2.
            const float fScale = 1.0f / (fSoftness > 0.001f ? fSoftness : 0.001f);
            p->SetFragmentProgramConstant(4, 9, fScale, 1.0f, 1.0f, 1.0f);
        }
        oParticleBuffer.iRangeStart = iFirst;
        // The next batch, or the next call, continues behind these vertices instead of overwriting
        // them.
        oParticleBuffer.iNextFree = iFirst + v;
        ePrimitiveType = bQuads ? 5 : 0;
        DrawPrimitives();
        iDone += n;
    }
    return true;
}

bool GFXDevice::DrawParticlesEnd()
{
    // Detaches the ring and clears both mode flags; the render states requested by Begin are not
    // restored here.
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    bInParticles = false;
    bSoftParticles = false;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
