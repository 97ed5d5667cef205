//------------------------------------------------------------------------------
// Graphics device: polygon trails and the ocean surface.
//
// A trail becomes one triangle strip, two vertices a live segment, oldest
// first; its width shrinks and its colour runs through the trail's three
// colours with the segments' age. A segment marked as a break ends the strip
// after it, and with texture wrapping a bridge pair carries the texture across
// the ring's end. A drawn trail holds at most kMaxTrailSegments segments (the
// newest ones) and kMaxTrailBreaks breaks; further breaks are drawn through.
//
// The ocean draws the renderer's current sources; this back end has no
// programs, so the fixed-function path runs: the projected reflection map
// blended over the vertex colours the scene's ocean update wrote.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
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

typedef GFXDeviceContext C;
typedef GFXVertexBuffer VB;

const uint32 kTrailBufferVertices = 2048;
// Must match the kind that SetupTextureMappingModifier tests for its projected branch, 5; kinds 1
// to 4 and 6 to 8 choose other coordinate sources or rows.
const uint8 kMappingProjected = 5;
const uint8 kLockOptionAppend = 2;

void WriteTrailVertex(uint8* p, const VB& o, const Vector3& v, const uint8 aColor[4], float u, float t)
{
    // A negative offset means the buffer's vertex format lacks that component, and its write is
    // skipped. The sizes are three floats, four colour bytes and two floats; memcpy puts no
    // alignment demand on the offsets.
    const int8 iPosition = o.GetComponentOffset(VB::kComponentPosition);
    const int8 iColor = o.GetComponentOffset(VB::kComponentColor);
    const int8 iCoordinates = o.GetComponentOffset(VB::kComponentTexCoord0);
    if (iPosition >= 0) std::memcpy(p + iPosition, &v.x, 12);
    if (iColor >= 0) std::memcpy(p + iColor, aColor, 4);
    const float aUV[2] = {u, t};
    if (iCoordinates >= 0) std::memcpy(p + iCoordinates, aUV, 8);
}

void BindStage(C* p, uint32 iStage, const GFXTexture* pTexture)
{
    // A null texture binds handle 0 and is reported as power of two, so callers may pass optional
    // textures unchecked.
    p->SetStageTexture(iStage, pTexture ? pTexture->iHandle : 0, pTexture ? pTexture->IsPowerOfTwo() : true);
}

bool IsPowerOfTwo(uint32 i)
{
    // Clearing the lowest set bit leaves zero for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
    // Zero would pass that test too, so it is rejected first.
    return i && !(i & (i - 1));
}
} // namespace

//------------------------------------------------------------------------------
// Trails
//------------------------------------------------------------------------------
bool GFXDevice::DrawTrailBegin()
{
    // Sets up what all trails of a batch share; DrawTrail then supplies texture, blending and
    // vertices for one trail. bInTrail is set last, so a false return leaves it as it was, though
    // some device state may already have changed.
    C* p = C::GetCurrent();
    if (!p) return false;
    p->Reset();
    // The buffer has to be checked before SetupRingDraw takes it as the source, and DrawTrail
    // later relies on oTrailBuffer.pBuffer.
    if (!CheckTrailBuffer(kTrailBufferVertices)) return false;
    SetupRingDraw(p, oTrailBuffer, kShadeSmooth);
    if (bFixedFunction)
    {
        if (bCombineForColors)
        {
            // Colour and alpha are both texture times vertex colour, so the age ramp and opacity
            // written into the vertices tint the texture. The other stages are unbound so that
            // they add nothing to the result.
            p->SetStageState(0, C::kStageColorOp, kOpModulate);
            p->SetStageState(0, C::kStageColorArg0, kArgTexture);
            p->SetStageState(0, C::kStageColorArg1, kArgPrimary);
            p->SetStageState(0, C::kStageAlphaOp, kOpModulate);
            p->SetStageState(0, C::kStageAlphaArg0, kArgTexture);
            p->SetStageState(0, C::kStageAlphaArg1, kArgPrimary);
            for (uint32 i = 1; i < C::kStageCount; i++) p->SetStageTexture(i, 0, false);
        }
    }
    else if (!SetupSpecialLinkedProgram(5, 65))
    {
        return false;
    }
    // U runs from 0 to 1 across the trail's width and is clamped, so the two edges don't bleed
    // into each other. V runs along its length and wraps. The coordinates are used just as
    // DrawTrail writes them, hence no texture matrix and no generated source.
    p->SetStageState(0, C::kStageAddressU, kAddressClamp);
    p->SetStageState(0, C::kStageAddressV, kAddressWrap);
    p->SetStageState(0, C::kStageMinFilter, kMinLinear);
    p->SetStageState(0, C::kStageMagFilter, kMagLinear);
    p->SetStageState(0, C::kStageTextureMatrix, (uint32)0);
    p->SetStageState(0, C::kStageCoordinateSource, kSourceVertex);
    bInTrail = true;
    return true;
}

bool GFXDevice::DrawTrail(const GFXPolygonTrailInstance* pInstance, float fOpacity)
{
    C* p = C::GetCurrent();
    VB* pBuffer = oTrailBuffer.pBuffer;
    const GFXPolygonTrail* pTrail = pInstance ? pInstance->GetPolygonTrail() : nullptr;
    const uint32 iCapacity = pInstance ? pInstance->GetCapacity() : 0;
    uint32 n = pInstance ? pInstance->GetSegmentCount() : 0;
    // A trail with nothing to draw is not an error, so this returns true, as do the later early
    // exits. The capacity must be non-zero because it is the divisor of the slot arithmetic below.
    if (!p || !pBuffer || !pTrail || !n || !iCapacity || !pInstance->GetSegments()) return true;
    // Only the newest segments fit the buffer.
    uint32 iSkipped = 0;
    if (n > kMaxTrailSegments)
    {
        // Skipping from the oldest end keeps the newest segments: with 10 more than the limit,
        // drawing starts 10 slots after the oldest.
        iSkipped = n - kMaxTrailSegments;
        n = kMaxTrailSegments;
    }
    // The segments live in a ring: with capacity 10, oldest slot 7 and 5 segments, the slots
    // visited are 7, 8, 9, 0 and 1.
    const uint32 iFirstSlot = (pInstance->GetOldestIndex() + iSkipped) % iCapacity;
    // Two vertices a segment, plus one spare pair for the bridge at the ring's end.
    const uint32 iReserved = 2 * n + 2;
    if (pBuffer->GetVertexCount() < iReserved) return true;
    // When the reservation would reach the buffer's end, writing restarts at vertex 0 and the old
    // contents are discarded. In a buffer of 2048 vertices, 100 segments reserve 202, so a next
    // free vertex of 1850 gives 2052 and restarts. Otherwise the range is appended after the
    // vertices of earlier draws.
    const bool bRestart = oTrailBuffer.iNextFree + iReserved >= pBuffer->GetVertexCount();
    const uint32 iFirst = bRestart ? 0 : oTrailBuffer.iNextFree;
    if (!pBuffer->Lock(VB::kLockModeWrite, iFirst, iReserved, bRestart ? (uint8)VB::kLockOptionDiscard : kLockOptionAppend))
        return true;

    SetupRS_Matrices();
    GFXTexture* pTexture = pTrail->GetTexture() ? pTrail->GetTexture() : pDummyTexture;
    BindStage(p, 0, pTexture);
    for (uint32 i = 1; i < C::kStageCount; i++) p->SetStageTexture(i, 0, false);
    // Additive trails keep the destination in full; the others fade it by the source's alpha. This
    // is requested per trail because trails of one batch may differ.
    p->RequestState(C::kBlendDestination,
                    pTrail->HasTrailFlag(GFXPolygonTrail::kFlagAdditiveBlending) ? kBlendOne : kBlendInverseSourceAlpha);

    // The middle colour's time is a byte that stands for a fraction of the life: 255 is the end of
    // life, 51 is 0.2.
    const float u = (float)pTrail->iMiddleTime / 255.0f;
    const float L = pTrail->fLifeTime;
    // The fraction of the full width that is left at the end of life; 1 keeps the width constant.
    const float f = pTrail->fEndSpacing;
    const bool bWrap = pTrail->HasTrailFlag(GFXPolygonTrail::kFlagTextureWrapping);
    // True when the drawn range passes the last slot and goes on at slot 0. From slot 7 of 10, 3
    // segments end exactly at the last slot and don't wrap; 4 do.
    const bool bRangeWraps = iFirstSlot + n > iCapacity;
    const GFXPolygonTrailInstance::Segment* pSegments = pInstance->GetSegments();
    uint8* pOut = pBuffer->GetLockedData();
    const uint32 iStride = pBuffer->GetStride();
    // Counts the vertices written so far, relative to iFirst; WritePair advances it by two.
    uint32 t = 0;
    uint32 aBreaks[kMaxTrailBreaks];
    uint32 iBreaks = 0;

    auto WritePair = [&](const GFXPolygonTrailInstance::Segment& s, float V) {
        // Age as a fraction of the life, capped at 1. A zero lifetime counts as fully aged, and
        // the negated comparison also turns a NaN into 1.
        float v = L != 0.0f ? s.fAge / L : 1.0f;
        if (!(v < 1.0f)) v = 1.0f;
        // Two linear ramps that meet at the middle colour. With u = 0.5, v = 0.25 gives half start
        // and half middle, and v = 0.75 gives half middle and half end. With u = 0 the first ramp
        // is not entered for v from 0 up, so v / u never divides by zero there.
        GFXColor c;
        if (v < u)
            c = (pTrail->oMiddleColor * v) / u + pTrail->oStartColor * (1.0f - v / u);
        else if (!(u < 1.0f))
            c = pTrail->oMiddleColor; // a middle at the end of life: no end ramp, no 0 / 0
        else
            c = (pTrail->oEndColor * (v - u)) / (1.0f - u) + pTrail->oMiddleColor * (1.0f - (v - u) / (1.0f - u));
        c.ScaleAF(fOpacity);
        // The byte order follows what the device expects of vertex colours: red and blue trade
        // places, green and alpha stay.
        const uint8 aColor[4] = {bVertexColorsBGRA ? c.GetBlue() : c.GetRed(), c.GetGreen(),
                                 bVertexColorsBGRA ? c.GetRed() : c.GetBlue(), c.GetAlpha()};
        // How far each edge moves towards the opposite anchor. At the end of life with f = 0.2, D
        // is 0.4, so both edges move in by 40% and 20% of the width remains. At v = 0 nothing
        // moves.
        const float D = 0.5f * v * (1.0f - f);
        WriteTrailVertex(pOut + t * iStride, *pBuffer, s.oAnchor0 + (s.oAnchor1 - s.oAnchor0) * D, aColor, 0.0f, V);
        WriteTrailVertex(pOut + (t + 1) * iStride, *pBuffer, s.oAnchor1 + (s.oAnchor0 - s.oAnchor1) * D, aColor, 1.0f,
                         V);
        t += 2;
    };

    for (uint32 i = 0; i < n; i++)
    {
        const uint32 k = (iFirstSlot + i) % iCapacity;
        const GFXPolygonTrailInstance::Segment& s = pSegments[k];
        // With wrapping, V belongs to the ring slot, so a segment keeps its piece of texture while
        // older ones expire. Without it, V is spread over the drawn segments from the oldest: for
        // 4 segments 0, 0.25, 0.5 and 0.75, so it shifts as the count changes.
        WritePair(s, bWrap ? (float)k / (float)iCapacity : (float)i / (float)n);
        if (s.iBreak == 1)
        {
            // The pair of this segment is already written, so t is the first vertex of the next
            // strip. Once the array is full, a break is not recorded and the strip simply
            // continues.
            if (iBreaks < kMaxTrailBreaks) aBreaks[iBreaks++] = t;
        }
        else if (bWrap && bRangeWraps && k == iCapacity - 1 && t + 2 <= iReserved)
        {
            // Slot 0 is written here with V = 1 and again by the next iteration with V = 0. With
            // capacity 10, V then runs 0.9, 1, 0, and the jump back falls between two pairs at the
            // same place, which cover no area. Without the bridge the texture would run backwards
            // from 0.9 to 0 over a visible piece. A break at the last slot needs no bridge, as no
            // strip crosses it.
            WritePair(pSegments[0], 1.0f);
        }
    }
    // The vertices must be unlocked before any draw reads them.
    pBuffer->Unlock();
    // A single pair makes no triangle. The ring's next free vertex has not been moved, so the next
    // trail reuses the space.
    if (t <= 2) return true;

    ePrimitiveType = 1;
    // The ring's range fields tell DrawPrimitives what to draw. With breaks at 6 and 10 and 14
    // vertices in all, the strips are 0 to 6, 6 to 10 and 10 to 14, all offset by iFirst.
    uint32 iDone = 0;
    for (uint32 b = 0; b < iBreaks; b++)
    {
        oTrailBuffer.iRangeStart = iFirst + iDone;
        oTrailBuffer.iNextFree = iFirst + aBreaks[b];
        DrawPrimitives();
        iDone = aBreaks[b];
    }
    oTrailBuffer.iRangeStart = iFirst + iDone;
    // This also sets where the next trail is appended: after the vertices really written, so an
    // unused bridge pair is not lost.
    oTrailBuffer.iNextFree = iFirst + t;
    // When the newest segment is itself a break, the last strip has already been drawn and nothing
    // is left here.
    if (t - iDone > 2) DrawPrimitives();
    return true;
}

bool GFXDevice::DrawTrailEnd()
{
    // Leaves no vertex or colour source set, so a draw that follows has to choose its own.
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    bInTrail = false;
    return true;
}

//------------------------------------------------------------------------------
// Ocean
//------------------------------------------------------------------------------
bool GFXDevice::DrawOcean(GFXTexture* pDepthTexture, float fDepthAttenuation, float fNear, float fFar,
                          bool bRefractFrameBuffer, GFXColor cUnderwaterFogColor, float fUnderwaterFogDensity,
                          GFXColor cSurfaceColor, GFXTexture* pReflection, GFXTexture* pRefraction,
                          GFXTexture* pNormalMap, const Vector2& vNormalMapScroll, float fNormalMapTiling,
                          GFXTexture* pFoamMap, const Vector2& vFoamMapScroll, float fFoamMapTiling,
                          float fWavesAmplitude, float fReflectionNoiseScale, float fRefractionNoiseScale,
                          float fFresnelPower, float fFresnelBias, float fSurfaceColorMaxDistance,
                          bool bWireframeMode)
{
    C* p = C::GetCurrent();
    if (!p) return true;
    p->Reset();
    // These are device members, not locals, and nothing here puts them back, so they outlive this
    // draw.
    bWireframe = bWireframeMode;
    bMirrored = false;
    fDepthBias = 0.0f;
    SetupViewport(1.0f);
    SetupRS();
    SetupVPU_Streams();

    // The surface is blended into the scene only when there is a depth texture; without one it is
    // drawn opaque. These requests follow SetupRS so that they override its choices for the same
    // states.
    p->RequestState(C::kBlend, pDepthTexture != nullptr);
    if (pDepthTexture)
    {
        p->RequestState(C::kBlendSource, kBlendSourceAlpha);
        p->RequestState(C::kBlendDestination, kBlendInverseSourceAlpha);
    }
    p->RequestState(C::kAlphaTest, false);
    p->RequestState(C::kDepthWrite, true);
    p->RequestState(C::kDepthTest, true);
    // Without culling the surface shows from below as well as from above.
    p->RequestState(C::kCullFace, false);

    // The position in this array is the stage number, and the address and filter settings below
    // rely on it: 0 reflection, 1 refraction, 2 normal map, 3 foam, 4 depth.
    GFXTexture* const aTextures[5] = {pReflection, pRefraction, pNormalMap, pFoamMap, pDepthTexture};
    for (uint32 i = 0; i < 5; i++) BindStage(p, i, aTextures[i]);
    p->SetStageState(0, C::kStageAddressU, kAddressMirror);
    p->SetStageState(0, C::kStageAddressV, kAddressMirror);
    // OpenGL ES may allow only clamping for textures whose sides are not powers of two, so a 1024
    // x 512 refraction map is mirrored and a 1280 x 720 one clamped. A missing map also takes the
    // clamped case.
    const bool bRefractionPOT =
        pRefraction && IsPowerOfTwo(pRefraction->iWidth) && IsPowerOfTwo(pRefraction->iHeight);
    p->SetStageState(1, C::kStageAddressU, bRefractionPOT ? kAddressMirror : kAddressClamp);
    p->SetStageState(1, C::kStageAddressV, bRefractionPOT ? kAddressMirror : kAddressClamp);
    for (uint32 i = 2; i < 4; i++)
    {
        p->SetStageState(i, C::kStageAddressU, kAddressWrap);
        p->SetStageState(i, C::kStageAddressV, kAddressWrap);
    }
    p->SetStageState(4, C::kStageAddressU, kAddressClamp);
    p->SetStageState(4, C::kStageAddressV, kAddressClamp);

    const uint32 iAnisotropy = iMaxAnisotropy < 16 ? iMaxAnisotropy : 16;
    for (uint32 i = 0; i < 2; i++)
    {
        p->SetStageState(i, C::kStageMinFilter, kMinLinear);
        p->SetStageState(i, C::kStageMagFilter, kMagLinear);
        p->SetStageState(i, C::kStageMaxAnisotropy, iAnisotropy);
    }
    // A mipmapped filter is chosen only when the texture has more than one level; in OpenGL a
    // texture without its full mip chain is incomplete under such a filter and does not sample
    // properly. The foam map follows the same rule.
    p->SetStageState(2, C::kStageMinFilter, pNormalMap && pNormalMap->iMipCount > 1 ? kMinLinearMipLinear : kMinLinear);
    p->SetStageState(2, C::kStageMagFilter, kMagLinear);
    p->SetStageState(2, C::kStageMaxAnisotropy, iAnisotropy);
    p->SetStageState(3, C::kStageMinFilter, pFoamMap && pFoamMap->iMipCount > 1 ? kMinLinearMipLinear : kMinLinear);
    p->SetStageState(3, C::kStageMagFilter, kMagLinear);
    p->SetStageState(3, C::kStageMaxAnisotropy, (uint32)1);
    // Depth is sampled unfiltered, since an average across an edge would be a depth that belongs
    // to neither surface.
    p->SetStageState(4, C::kStageMinFilter, kMinPoint);
    p->SetStageState(4, C::kStageMagFilter, kMagPoint);
    p->SetStageState(4, C::kStageMaxAnisotropy, (uint32)1);

    // Programs when the device uses them and both exist; a pair that exists
    // but does not link draws the surface without either setup.
    const uint64 iVertexId = pDepthTexture ? 4 : 3;
    // bRefractFrameBuffer matters only together with a depth texture: without one the pair is 3
    // and 58, with one it is 4 and either 86 or 59.
    const uint64 iFragmentId = !pDepthTexture ? 58 : (bRefractFrameBuffer ? 86 : 59);
    if (bUseVertexPrograms && bUseFragmentPrograms)
    {
        if (SetupSpecialLinkedProgram(iVertexId, iFragmentId))
        {
            // The initialisers are matched to the fields by position, and many are plain floats,
            // so a changed order in the struct would compile and silently mix the values up.
            const OceanProgramInputs o = {pDepthTexture,      fDepthAttenuation,    fNear,
                                          fFar,               bRefractFrameBuffer,  cUnderwaterFogColor,
                                          fUnderwaterFogDensity, cSurfaceColor,     vNormalMapScroll,
                                          fNormalMapTiling,   vFoamMapScroll,       fFoamMapTiling,
                                          fWavesAmplitude,    fReflectionNoiseScale, fRefractionNoiseScale,
                                          fFresnelPower,      fFresnelBias,         fSurfaceColorMaxDistance};
            SetupOceanProgramConstants(p, o);
            ePrimitiveType = 0;
            DrawPrimitives();
            return true;
        }
        if (p->iVertexProgram != 0 && p->iFragmentProgram != 0)
        {
            ePrimitiveType = 0;
            DrawPrimitives();
            return true;
        }
    }

    // The fixed-function path: the reflection map, projected from the
    // vertices, over the vertex colours by their alpha.
    p->iVertexProgram = 0;
    // This point is reached when programs are off or when at least one of the pair is missing.
    // Both handles are cleared so that a lone program is not left selected for the fixed-function
    // draw.
    p->iFragmentProgram = 0;
    GFXMaterial::TextureMappingModifier oProjected;
    oProjected.iMappingKind = kMappingProjected;
    // The neutral offset, scale and angle add no movement; the call is made for its generation
    // part. That matrix maps clip x from -w to w onto 0 to w, which is 0 to 1 after the division
    // by w, and then into the current tile.
    SetupTextureMappingModifier(&oProjected, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f), 0);
    // Interpolation yields arg0 * a + arg1 * (1 - a), with a from the third argument: a vertex
    // alpha of 0.25 shows a quarter reflection and three quarters vertex colour. The alpha output
    // is the vertex alpha alone, so the reflection map's own alpha has no effect.
    p->SetStageState(0, C::kStageColorOp, kOpInterpolate);
    p->SetStageState(0, C::kStageColorArg0, kArgTexture);
    p->SetStageState(0, C::kStageColorArg1, kArgPrimary);
    p->SetStageState(0, C::kStageColorArg2, kArgPrimary);
    p->SetStageState(0, C::kStageAlphaOp, kOpSelect);
    p->SetStageState(0, C::kStageAlphaArg0, kArgPrimary);

    ePrimitiveType = 0;
    DrawPrimitives();
    return true;
}

//------------------------------------------------------------------------------
// The programmable ocean's constants
//------------------------------------------------------------------------------
namespace
{
// Stage i's generation matrix from the rows of m, the stage marked for the
// next application when it changed; its coordinates come from the projected
// position.
void SetProjectedStage(C* p, uint32 iStage, const Matrix44& m)
{
    float aRows[16];
    // At takes the column first, so this stores mathematical rows one after another, the same
    // layout SetupTextureMappingModifier writes to mGeneration.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) aRows[r * 4 + c] = m.At(c, r);
    C::TextureStage& s = p->aStages[iStage];
    if (memcmp(s.mGeneration, aRows, sizeof(aRows)) != 0)
    {
        memcpy(s.mGeneration, aRows, sizeof(aRows));
        // The dirty bit alone is not enough: iStagesToApply must also reach past this stage. It is
        // only ever raised here, so higher stages already waiting are kept.
        s.iDirty |= 1u << C::kStageTextureMatrix;
        if (p->iStagesToApply < iStage + 1) p->iStagesToApply = iStage + 1;
    }
    // Set even when the matrix is unchanged, because the stage may have had another coordinate
    // source in between.
    p->SetStageState(iStage, C::kStageCoordinateSource, kSourceProjectedPosition);
}

float Channel(uint8 i)
{
    return (float)i / 255.0f;
}
} // namespace

void GFXDevice::SetupOceanProgramConstants(GFXDeviceContext* p, const OceanProgramInputs& o)
{
    // Clip space to texture space (the reflection flipped vertically), then
    // into the current tile; one mathematical row per constant.
    const Matrix44 oTile = ComputeTileMatrix();
    // The factors apply from right to left: model, view, then projection. The product is shared by
    // both passes of the loop.
    const Matrix44 oClip = mProjection * mView * mModel;
    for (uint32 k = 0; k < 2; k++)
    {
        Matrix44 oBias;
        oBias.SetIdentity();
        oBias.At(0, 0) = 0.5f;
        // Pass 0 is the reflection, where clip y = w maps to 0; pass 1 is the refraction, where it
        // maps to 1.
        oBias.At(1, 1) = k == 0 ? -0.5f : 0.5f;
        oBias.At(3, 0) = 0.5f;
        oBias.At(3, 1) = 0.5f;
        const Matrix44 m = oTile * oBias * oClip;
        // The rows of the two matrices interleave in the second number: 12, 16, 20, 24 for the
        // reflection and 13, 17, 21, 25 for the refraction. The first number runs on from 0 to 7.
        for (int r = 0; r < 4; r++)
            p->SetVertexProgramConstant(k * 4 + r, (uint8)((k == 0 ? 12 : 13) + 4 * r), m.At(0, r), m.At(1, r),
                                        m.At(2, r), m.At(3, r));
        SetProjectedStage(p, k, m);
    }

    // The model matrix's translation, divided by its w, gives the ocean's origin in the world; a w
    // close to zero gives the zero point instead of a division.
    const float w = mModel[15];
    const bool bW = std::fabs(w) >= 1e-6f;
    const float fHalfAmplitude = 0.5f * o.fWavesAmplitude;
    // The reciprocal of half the amplitude, never below 0.001: an amplitude of 4 gives 0.5, one of
    // 4000 would give 0.0005 and is raised to 0.001. Zero and negative amplitudes end at 0.001
    // too.
    float fInverseAmplitude = 0.001f;
    if (std::fabs(fHalfAmplitude) >= 1e-6f)
    {
        fInverseAmplitude = 1.0f / fHalfAmplitude;
        if (!(fInverseAmplitude > 0.001f)) fInverseAmplitude = 0.001f;
    }
    p->SetVertexProgramConstant(8, 64, bW ? mModel[12] / w : 0.0f, bW ? mModel[13] / w : 0.0f,
                                bW ? mModel[14] / w : 0.0f, fInverseAmplitude);
    p->SetVertexProgramConstant(9, 65, o.fNormalMapTiling, o.fFoamMapTiling, 0.0f, 1.0f);
    p->SetVertexProgramConstant(10, 66, -o.vNormalMapScroll.x, -o.vNormalMapScroll.y, 0.0f, 0.0f);
    p->SetVertexProgramConstant(11, 67, -o.vFoamMapScroll.x, -o.vFoamMapScroll.y, 0.0f, 0.0f);
    const float* h = oFog.aHeightFog;
    p->SetVertexProgramConstant(12, 68, h[0], oFog.bDistanceFog ? h[1] : 0.0f, oFog.bHeightFog ? -h[2] : -99999.0f,
                                oFog.bCombinedFog ? 1.0f : 0.0f);

    // The base-2 logarithm of e. Scaling a density by it lets a program use a base-2 exponential:
    // 2 to the power 1.442695 d equals e to the power d.
    const float kLog2e = 1.442695f;
    p->SetFragmentProgramConstant(0, 5, vCameraPosition.x, vCameraPosition.y, vCameraPosition.z, 1.0f);
    const GFXColor c = o.cSurfaceColor;
    // Alpha is sent inverted: 255 becomes 0 and 0 becomes 1.
    p->SetFragmentProgramConstant(1, 6, Channel(c.GetRed()), Channel(c.GetGreen()), Channel(c.GetBlue()),
                                  1.0f - Channel(c.GetAlpha()));
    p->SetFragmentProgramConstant(2, 7, o.fFresnelPower, o.fFresnelBias, o.fSurfaceColorMaxDistance, 1.0f);
    p->SetFragmentProgramConstant(3, 8, o.fReflectionNoiseScale,
                                  o.fRefractionNoiseScale * (o.bRefractFrameBuffer ? 2.0f : 1.0f), 0.0f, 1.0f);
    // The first two values undo the perspective depth: 1 / (x + y d) is the near distance at d = 0
    // and the far distance at d = 1. With near 1 and far 100 they are 1 and -0.99, and d = 1 gives
    // 1 / 0.01 = 100. fNear and fFar must be non-zero and differ. A depth attenuation of nearly
    // zero or less sends 9999 instead of its reciprocal.
    p->SetFragmentProgramConstant(4, 9, 1.0f / o.fNear, -(o.fFar - o.fNear) / (o.fFar * o.fNear),
                                  1.0f / (o.fFar - o.fNear),
                                  o.fDepthAttenuation > 1e-6f ? 1.0f / o.fDepthAttenuation : 9999.0f);
    if (const GFXTexture* t = o.pDepthTexture)
    {
        const bool bNormalised = (IsPowerOfTwo(t->iWidth) && IsPowerOfTwo(t->iHeight)) || bTextureNPOT;
        const float sx = bNormalised ? 1.0f : (float)t->iWidth, sy = bNormalised ? 1.0f : (float)t->iHeight;
        const float x = pRenderTarget ? (float)pRenderTarget->GetPositionX() : 0.0f;
        const float y = pRenderTarget ? (float)pRenderTarget->GetPositionY() : 0.0f;
        const float rw = pRenderTarget ? (float)pRenderTarget->GetWidth() : 0.0f;
        const float rh = pRenderTarget ? (float)pRenderTarget->GetHeight() : 0.0f;
        // The centre of the render target's rectangle, followed by half its size, both scaled by
        // sx and sy. Centre plus half size times a coordinate from -1 to 1 spans the rectangle.
        // Without a render target both are zero.
        p->SetFragmentProgramConstant(5, 10, sx * (0.5f * rw + x), sy * (0.5f * rh + y), 0.0f, 0.0f);
        p->SetFragmentProgramConstant(6, 11, sx * 0.5f * rw, sy * 0.5f * rh, 1.0f, 1.0f);
        // Nested in the depth test to match the program choice in DrawOcean, where 86 needs both
        // the depth texture and this flag.
        if (o.bRefractFrameBuffer)
        {
            const GFXColor u = o.cUnderwaterFogColor;
            p->SetFragmentProgramConstant(7, 12, Channel(u.GetRed()), Channel(u.GetGreen()), Channel(u.GetBlue()),
                                          o.fUnderwaterFogDensity * kLog2e);
        }
    }
    // Without a material, or without its fog flag, the density is sent as zero, which makes the
    // fog exponent zero whatever the distance; the colour is sent either way.
    const bool bMaterialFog = pMaterial && (pMaterial->GetMaterialFlags() & GFXMaterial::kFlagFog);
    p->SetFragmentProgramConstant(8, 13, Channel(oFog.cColor.GetRed()), Channel(oFog.cColor.GetGreen()),
                                  Channel(oFog.cColor.GetBlue()), bMaterialFog ? oFog.fDensity * kLog2e : 0.0f);
}

} // namespace EngineCore
} // namespace Torvane
