//------------------------------------------------------------------------------
// Graphics device: full-screen effects. Each effect covers the current
// target's viewport with the device's unit quad (or a distortion mesh or
// grid) and writes its output into the frame with the blending of a blend
// type.
//
// Every effect has the same shape: refuse a missing texture; with vertex and
// fragment programs both in use, make its special pair current (or refuse);
// set its constants; bind its textures from stage 0; set the blending; draw a
// triangle fan; undo what it changed. Without programs only the flat colour,
// the copies, alpha replicate, by-pass, the soft-shadow apply and the two
// distortions draw, through the fixed-function stages; the others answer
// false, which means nothing was drawn.
//
// Sections: codes and helpers; frame; blending and the flat colour; texture
// effects with a fixed-function form; distortions; effects of programs only;
// morphological anti-aliasing.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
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

// The programs' texture addressing: normalised coordinates for power-of-two
// sides or where the device takes any size, texels otherwise.
bool IsNormalised(const GFXDevice& d, const GFXTexture* t)
{
    return t->IsPowerOfTwo() || d.bTextureNPOT;
}

// Step 2 of every effect. With both kinds of programs the effect's pair must
// become current; without them only effects with a fixed-function form go
// on. bPrograms tells the caller which path it is on.
bool ChoosePath(GFXDevice& d, uint64 iVertex, uint64 iFragment, bool bFixedForm, bool& bPrograms)
{
    // A device using just one of the two kinds of program counts as having none and takes the
    // fixed-function path.
    bPrograms = d.bUseVertexPrograms && d.bUseFragmentPrograms;
    if (bPrograms) return d.SetupSpecialLinkedProgram(iVertex, iFragment);
    return bFixedForm;
}

// The current context of an effect that exists only as programs, once its
// pair is current; null when it cannot draw.
C* BeginProgramEffect(GFXDevice& d, uint64 iVertex, uint64 iFragment)
{
    // Passing false for the fixed form makes ChoosePath refuse whenever programs are not in use.
    C* p = C::GetCurrent();
    bool bPrograms = false;
    if (!p || !ChoosePath(d, iVertex, iFragment, false, bPrograms)) return nullptr;
    return p;
}

// The fragment program of a pair that depends on the main texture's
// addressing.
uint64 ByAddressing(const GFXDevice& d, const GFXTexture* t, uint64 iNormalised, uint64 iTexels)
{
    return IsNormalised(d, t) ? iNormalised : iTexels;
}

// Vertex slots 0 and 1 as most effects leave them: the quad's offset and
// scale, the scale in texels for a texture addressed in texels.
void SetUsualVertexConstants(const GFXDevice& d, C* p, const GFXTexture* pMain, bool bTexelScale = true)
{
    // Slots and registers move together throughout: vertex slot n goes with register 64 + n,
    // fragment slot n with register 5 + n. Effects with their own values for vertex slot 0 must
    // set them after this call, which zeroes it.
    p->SetVertexProgramConstant(0, 64, 0.0f, 0.0f, 0.0f, 0.0f);
    // A 640 by 480 texture addressed in texels gets the scale 640, 480, so quad coordinates of
    // 0..1 span the whole image. Effects passing false keep a scale of 1 and hand the sizes to the
    // fragment program instead.
    if (bTexelScale && pMain && !IsNormalised(d, pMain))
        p->SetVertexProgramConstant(1, 65, (float)pMain->iWidth, (float)pMain->iHeight, 1.0f, 1.0f);
    else
        p->SetVertexProgramConstant(1, 65, 1.0f, 1.0f, 1.0f, 1.0f);
}

void BindTexture(C* p, uint32 iStage, const GFXTexture* t)
{
    // A null texture binds handle 0, which is how effects empty a stage they have used.
    p->SetStageTexture(iStage, t ? t->iHandle : 0, t ? t->IsPowerOfTwo() : false);
}

void SetFiltering(C* p, uint32 iStage, bool bNearest)
{
    p->SetStageState(iStage, C::kStageMinFilter, (uint32)(bNearest ? kMinPoint : kMinLinear));
    p->SetStageState(iStage, C::kStageMagFilter, (uint32)(bNearest ? kMagPoint : kMagLinear));
}

void SetAddressing(C* p, uint32 iStage, uint32 eU, uint32 eV)
{
    p->SetStageState(iStage, C::kStageAddressU, eU);
    p->SetStageState(iStage, C::kStageAddressV, eV);
}

// Draws whatever vertex source is current. Effects count on DrawSfxBegin, or the end of a
// distortion, having left the unit quad there.
void DrawFan(GFXDevice& d)
{
    d.ePrimitiveType = kPrimitiveFan;
    d.DrawPrimitives();
}

// The unit quad as the vertex source, drawn as a fan of its first four
// vertices (the fifth closes its outline).
void UseQuad(GFXDevice& d)
{
    d.SetVertexSource(d.p2DQuadBuffer);
    // The draw count never exceeds what the buffer holds, and a missing quad leaves the vertex
    // source null.
    if (GFXVertexBuffer* q = d.p2DQuadBuffer)
        q->SetDrawCount(q->GetVertexCount() < 4 ? q->GetVertexCount() : 4);
}

// Without programs the stage draws its texture's colour (and, when asked,
// its alpha); put back, the stage passes the vertex colour on again.
void SampleStage0(C* p, bool bColor, bool bAlpha)
{
    p->SetStageState(0, C::kStageColorArg0, (uint32)(bColor ? kArgTexture : kArgPrevious));
    p->SetStageState(0, C::kStageAlphaArg0, (uint32)(bAlpha ? kArgTexture : kArgPrevious));
}

// Near and far as the depth programs take them.
void SetDepthRangeConstant(C* p, uint32 iSlot, uint8 iRegister, float fNear, float fFar)
{
    // With x and y of this constant, x + y * d is 1 / near at depth d = 0 and 1 / far at d = 1, so
    // its reciprocal is the distance. Near 1 and far 100 give x = 1 and y = -0.99, hence 0.01 at d
    // = 1. Near and far must be non-zero and different.
    p->SetFragmentProgramConstant(iSlot, iRegister, 1.0f / fNear, -(fFar - fNear) / (fFar * fNear),
                                  1.0f / (fFar - fNear), 0.0f);
}

// A NaN fails both comparisons and comes back unchanged.
float Clamp(float f, float fMin, float fMax)
{
    return f < fMin ? fMin : (f > fMax ? fMax : f);
}

} // namespace

//------------------------------------------------------------------------------
// Frame
//------------------------------------------------------------------------------
bool GFXDevice::DrawSfxBegin()
{
    // Sets the state that the effects build on, so it has to run before them. Without a current
    // context it answers false before changing anything.
    C* p = C::GetCurrent();
    if (!p) return false;
    p->Reset();
    RemoveAllLights();

    // The unit quad is scaled onto -1..1 and the projection picks the part
    // of it that the target's viewport shows.
    mView.SetIdentity();
    mViewInverse.SetIdentity();
    mModel.SetIdentity();
    // Scales by 2 and shifts by -1: a quad corner at 0 lands on -1 and one at 1 lands on 1. Depth
    // is flattened to 0.
    mModel[0] = 2.0f;
    mModel[5] = 2.0f;
    mModel[10] = 0.0f;
    mModel[12] = -1.0f;
    mModel[13] = -1.0f;
    mModelInverse.SetIdentity();
    // Undoes the scale and shift: 0.5 * -1 + 0.5 = 0 and 0.5 * 1 + 0.5 = 1. The flattened depth
    // cannot be recovered, so its entry is 0 here as well.
    mModelInverse[0] = 0.5f;
    mModelInverse[5] = 0.5f;
    mModelInverse[10] = 0.0f;
    mModelInverse[12] = 0.5f;
    mModelInverse[13] = 0.5f;
    // Without a render target the viewport is the whole 0..1 square.
    float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f;
    if (pRenderTarget)
    {
        x = pRenderTarget->GetViewportX();
        y = pRenderTarget->GetViewportY();
        w = pRenderTarget->GetViewportWidth();
        h = pRenderTarget->GetViewportHeight();
    }
    // Turns the 0..1 viewport into a window on the -1..1 quad. A viewport with x = 0.5 and w = 0.5
    // gives 0 to 1 horizontally, so the right half of the quad fills the target.
    const Vector2 vMin(2.0f * x - 1.0f, 2.0f * y - 1.0f);
    mProjection.CreateOrtho(vMin, Vector2(vMin.x + 2.0f * w, vMin.y + 2.0f * h), -1.0f, 1.0f, false);

    // Drops index, colour and tangent sources left by earlier drawing, so that the quad is drawn
    // with its own vertices alone. The streams are set up afterwards because they depend on these
    // choices.
    SetIndexSource(nullptr);
    UseQuad(*this);
    SetColorSource(nullptr);
    SetTangentSource(nullptr);
    SetupViewport(1.0f);
    SetupRS();
    SetupVPU_Streams();

    // The baseline for the effects: full colour writes, no depth test or write, no blending. An
    // effect that changes colour writes or depth writes puts them back to these values, so a
    // change here has to be followed there.
    p->RequestState(C::kFillMode, (uint32)kFillSolid);
    p->RequestState(C::kShadeModel, (uint32)kShadeSmooth);
    p->RequestState(C::kAlphaTest, false);
    p->SetColorWriteMask(true, true, true, true);
    p->RequestState(C::kDepthTest, false);
    p->RequestState(C::kDepthWrite, false);
    p->RequestState(C::kLighting, false);
    p->RequestState(C::kBlend, false);
    p->RequestState(C::kBlendSource, (uint32)kBlendSourceAlpha);
    p->RequestState(C::kBlendDestination, (uint32)kBlendInverseSourceAlpha);
    p->RequestState(C::kCullFace, false);
    p->RequestState(C::kFog, false);
    p->RequestState(C::kColorMaterial, false);
    p->RequestState(C::kNormalize, false);
    p->RequestState(C::kPolygonOffsetFill, false);

    // Goes no further than the units the device has or the stages the context keeps, whichever is
    // fewer.
    const uint32 iStages = iMaxTextureUnits < C::kStageCount ? iMaxTextureUnits : C::kStageCount;
    for (uint32 i = 0; i < iStages; i++)
    {
        BindTexture(p, i, nullptr);
        // Clamping keeps samples at the frame's border from wrapping round to the opposite edge.
        // Clamped addressing and linear filtering are also what effects return a stage to after
        // using something else.
        SetAddressing(p, i, kAddressClamp, kAddressClamp);
        SetFiltering(p, i, false);
        p->SetStageState(i, C::kStageTextureMatrix, 0u);
        p->SetStageState(i, C::kStageCoordinateSource, (uint32)kSourceVertex);
    }
    bInSfx = true;
    return true;
}

// Drops the sources and material used by the effects. bInSfx is cleared last, so PostDrawCleanup
// still runs with it set.
bool GFXDevice::DrawSfxEnd()
{
    SetIndexSource(nullptr);
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetMaterial(nullptr);
    PostDrawCleanup();
    bInSfx = false;
    return true;
}

//------------------------------------------------------------------------------
// Blending and the flat colour
//------------------------------------------------------------------------------
void GFXDevice::SetupSfxBlending(SfxBlendType eType, float fOpacity)
{
    // The blend helpers outside the class call this without a device object, so it looks up the
    // current context itself.
    C* p = C::GetCurrent();
    if (!p) return;
    const bool bOpaque = fOpacity >= 1.0f;
    uint32 eSource = 0, eDestination = 0;
    switch (eType)
    {
    // Source times alpha, with nothing kept of the frame. Below full opacity the result therefore
    // darkens towards black instead of letting the old frame show through.
    case kSfxBlendReplace:
        eSource = kBlendSourceAlpha;
        eDestination = kBlendZero;
        break;
    case kSfxBlendAlpha:
        eSource = kBlendSourceAlpha;
        eDestination = kBlendInverseSourceAlpha;
        break;
    // The result is frame times source. Alpha is in neither factor, so opacity has no effect
    // through the blending itself.
    case kSfxBlendMultiply:
        eSource = kBlendZero;
        eDestination = kBlendSourceColor;
        break;
    // Both products are source times frame, so the sum is twice that. A source of 0.5 leaves the
    // frame as it was; brighter values lighten it and darker ones darken it.
    case kSfxBlendMultiply2:
        eSource = kBlendDestinationColor;
        eDestination = kBlendSourceColor;
        break;
    // Adds the source, weighted by its alpha, to an untouched frame.
    case kSfxBlendAdd:
        eSource = kBlendSourceAlpha;
        eDestination = kBlendOne;
        break;
    // An unknown type leaves the present blending state in force.
    default:
        return;
    }
    // Replace and blend draw unblended at full opacity; the others always
    // combine with the frame.
    if (bOpaque && (eType == kSfxBlendReplace || eType == kSfxBlendAlpha))
    {
        p->RequestState(C::kBlend, false);
        return;
    }
    p->RequestState(C::kBlend, true);
    p->RequestState(C::kBlendSource, eSource);
    p->RequestState(C::kBlendDestination, eDestination);
}

bool GFXDevice::DrawSfxColor(GFXColor cColor, SfxBlendType eType, float fOpacity)
{
    C* p = C::GetCurrent();
    bool bPrograms = false;
    // No texture is sampled, so one program pair serves and there is no choice by addressing.
    if (!p || !ChoosePath(*this, 7, 62, true, bPrograms)) return false;
    SetUsualVertexConstants(*this, p, nullptr);
    if (!bPrograms && bCombineForColors)
    {
        p->iVertexProgram = 0;
        p->iFragmentProgram = 0;
    }
    else if (!bPrograms && bColorScaleInStages)
    {
        p->SetStageState(0, C::kStageColorOp, (uint32)kOpModulate);
    }
    // The quad has no colour stream: every vertex takes the current colour.
    const GFXColor c = cColor * fOpacity;
    p->RequestState(C::kColor, c);
    p->RequestState(C::kEmissive, c);
    BindTexture(p, 0, nullptr);
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    return true;
}

//------------------------------------------------------------------------------
// Texture effects with a fixed-function form. Without programs stage 0
// samples the effect's texture for the draw, so that what reaches the frame
// is the texture and not the vertex colour.
//------------------------------------------------------------------------------
bool GFXDevice::DrawSfxColorCopy(GFXTexture* pColor)
{
    // Copies a colour texture over the frame. Replace at opacity 1 turns blending off, so the
    // texture's alpha does not weight the result.
    C* p = C::GetCurrent();
    bool bPrograms = false;
    if (!p || !pColor || !ChoosePath(*this, 7, ByAddressing(*this, pColor, 93, 94), true, bPrograms))
        return false;
    SetUsualVertexConstants(*this, p, pColor);
    BindTexture(p, 0, pColor);
    if (!bPrograms) SampleStage0(p, true, false);
    SetupSfxBlending(kSfxBlendReplace, 1.0f);
    DrawFan(*this);
    if (!bPrograms) SampleStage0(p, false, false);
    return true;
}

// Draws a depth texture with colour writes masked off for the length of the draw, so the frame's
// colours stay as they are.
bool GFXDevice::DrawSfxDepthCopy(GFXTexture* pDepth)
{
    C* p = C::GetCurrent();
    bool bPrograms = false;
    if (!p || !pDepth || !ChoosePath(*this, 7, ByAddressing(*this, pDepth, 68, 69), true, bPrograms))
        return false;
    SetUsualVertexConstants(*this, p, pDepth);
    BindTexture(p, 0, pDepth);
    // Depths are read unfiltered: averaging across an object's edge would give a depth that
    // belongs to neither surface.
    SetFiltering(p, 0, true);
    if (!bPrograms) SampleStage0(p, true, false);
    p->SetColorWriteMask(false, false, false, false);
    p->RequestState(C::kDepthWrite, true);
    SetupSfxBlending(kSfxBlendReplace, 1.0f);
    DrawFan(*this);
    // Colour writes, depth writes and filtering go back to what DrawSfxBegin set, as the next
    // effect expects.
    p->SetColorWriteMask(true, true, true, true);
    p->RequestState(C::kDepthWrite, false);
    SetFiltering(p, 0, false);
    if (!bPrograms) SampleStage0(p, false, false);
    return true;
}

bool GFXDevice::DrawSfxColorAndDepthCopy(GFXTexture* pColor, GFXTexture* pDepth)
{
    C* p = C::GetCurrent();
    bool bPrograms = false;
    // The program and the coordinate scale follow the colour texture alone, so the depth texture
    // needs the same addressing and, when addressed in texels, the same size.
    if (!p || !pColor || !pDepth ||
        !ChoosePath(*this, 7, ByAddressing(*this, pColor, 74, 77), true, bPrograms))
        return false;
    SetUsualVertexConstants(*this, p, pColor);
    BindTexture(p, 0, pColor);
    BindTexture(p, 1, pDepth);
    SetFiltering(p, 0, true);
    SetFiltering(p, 1, true);
    if (!bPrograms) SampleStage0(p, true, false);
    p->SetColorWriteMask(true, true, true, true);
    p->RequestState(C::kDepthWrite, true);
    SetupSfxBlending(kSfxBlendReplace, 1.0f);
    DrawFan(*this);
    p->RequestState(C::kDepthWrite, false);
    SetFiltering(p, 0, false);
    SetFiltering(p, 1, false);
    // Stage 1 is emptied because effects with a single texture set stage 0 and leave the others
    // alone.
    BindTexture(p, 1, nullptr);
    if (!bPrograms) SampleStage0(p, false, false);
    return true;
}

bool GFXDevice::DrawSfxAlphaReplicate(GFXTexture* pTexture)
{
    C* p = C::GetCurrent();
    bool bPrograms = false;
    if (!p || !pTexture || !ChoosePath(*this, 7, ByAddressing(*this, pTexture, 87, 88), true, bPrograms))
        return false;
    SetUsualVertexConstants(*this, p, pTexture);
    BindTexture(p, 0, pTexture);
    if (bPrograms)
    {
        SetupSfxBlending(kSfxBlendReplace, 1.0f);
    }
    else
    {
        // White carrying the texture's alpha, written with the replace
        // blending's alpha weighting: every colour channel becomes the alpha.
        p->RequestState(C::kColor, GFXColor(0xFFFFFFFFu));
        SampleStage0(p, false, true);
        // The opacity of 0 is there to keep blending on: at 1, replace would switch it off and
        // plain white would be written. With blending on, a texel alpha of 0.25 gives 1 * 0.25 + 0
        // = 0.25 in each colour channel.
        SetupSfxBlending(kSfxBlendReplace, 0.0f);
    }
    DrawFan(*this);
    if (!bPrograms) SampleStage0(p, false, false);
    return true;
}

// Draws the texture unchanged apart from opacity and blend type. The opacity reaches the programs
// as the w of the first constant and the fixed-function path as the alpha of the current colour.
bool GFXDevice::DrawSfxByPass(GFXTexture* pTexture, SfxBlendType eType, float fOpacity)
{
    C* p = C::GetCurrent();
    bool bPrograms = false;
    if (!p || !pTexture || !ChoosePath(*this, 7, ByAddressing(*this, pTexture, 12, 13), true, bPrograms))
        return false;
    SetUsualVertexConstants(*this, p, pTexture);
    p->SetFragmentProgramConstant(0, 5, 0.0f, 0.0f, 0.0f, fOpacity);
    BindTexture(p, 0, pTexture);
    if (!bPrograms)
    {
        // The texture's colour with the opacity as its alpha.
        p->RequestState(C::kColor, GFXColor(1.0f, 1.0f, 1.0f, fOpacity));
        SampleStage0(p, true, false);
    }
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    if (!bPrograms) SampleStage0(p, false, false);
    return true;
}

// Multiplies the frame by the shadow texture after the shadow colour has been worked in, so white
// texels leave the frame alone and dark ones shade it.
bool GFXDevice::DrawSfxApplySoftShadows(GFXTexture* pSoftShadows)
{
    C* p = C::GetCurrent();
    bool bPrograms = false;
    if (!p || !pSoftShadows ||
        !ChoosePath(*this, 7, ByAddressing(*this, pSoftShadows, 89, 90), true, bPrograms))
        return false;
    SetUsualVertexConstants(*this, p, pSoftShadows);
    p->SetFragmentProgramConstant(0, 5, GFXColor::ToFloat(cShadowColor.GetRed()),
                                  GFXColor::ToFloat(cShadowColor.GetGreen()),
                                  GFXColor::ToFloat(cShadowColor.GetBlue()), 1.0f);
    BindTexture(p, 0, pSoftShadows);
    // Without programs the shadow colour lifts the texture the way the
    // fixed-function shadow receivers do: a second stage adds it as the
    // constant colour over the dummy texture.
    const bool bLift = !bPrograms && iMaxTextureUnits > 1 && pDummyTexture;
    if (!bPrograms)
    {
        SampleStage0(p, true, false);
        if (bLift)
        {
            BindTexture(p, 1, pDummyTexture);
            // Keeps the three upper bytes of the colour and sets the lowest to 255: 0x20304080
            // becomes 0x203040FF.
            p->RequestState(C::kTextureEnvColor, GFXColor((cShadowColor.iRGBA & 0xFFFFFF00u) | 0xFFu));
            // Texture plus shadow colour, limited to 1. A channel of 0.2 turns a black texel into
            // 0.2, so a full shadow keeps a fifth of the frame, while a white texel stays at 1 and
            // changes nothing.
            p->SetStageState(1, C::kStageColorOp, (uint32)kOpAdd);
            p->SetStageState(1, C::kStageColorArg0, (uint32)kArgPrevious);
            p->SetStageState(1, C::kStageColorArg1, (uint32)kArgConstant);
        }
    }
    SetupSfxBlending(kSfxBlendMultiply, 1.0f);
    DrawFan(*this);
    if (!bPrograms) SampleStage0(p, false, false);
    if (bLift)
    {
        // Returns stage 1 to passing on the result of stage 0; left adding, it would tint the
        // following fixed-function draws.
        BindTexture(p, 1, nullptr);
        p->SetStageState(1, C::kStageColorOp, (uint32)kOpSelect);
        p->SetStageState(1, C::kStageColorArg1, (uint32)kArgPrevious);
    }
    return true;
}

//------------------------------------------------------------------------------
// Distortions: the texture drawn through geometry whose texture coordinates
// say where each part of it lands.
//------------------------------------------------------------------------------
namespace
{
// Draws the texture through the caller's geometry instead of the quad, then makes the quad current
// again. pIndices may be null, in which case the vertices are taken in order; pVertices is
// required.
bool DrawDistortion(GFXDevice& d, GFXTexture* pTexture, GFXIndexBuffer* pIndices, GFXVertexBuffer* pVertices,
                    bool bMesh)
{
    C* p = C::GetCurrent();
    bool bPrograms = false;
    if (!p || !pTexture || !pVertices ||
        !ChoosePath(d, 7, ByAddressing(d, pTexture, 93, 94), true, bPrograms))
        return false;
    // Mesh coordinates must be stretched to texels when the texture is addressed that way.
    // Programs get this from vertex slot 1, so the texture matrix does it just on the
    // fixed-function path. Grid coordinates are used there as they come.
    const bool bTexelMatrix = !bPrograms && bMesh && !IsNormalised(d, pTexture);
    if (!bPrograms)
    {
        p->iVertexProgram = 0;
        p->iFragmentProgram = 0;
        SampleStage0(p, true, false);
        if (bTexelMatrix)
        {
            C::TextureStage& s = p->aStages[0];
            // Every fifth entry lies on the diagonal, so this writes an identity matrix. The next
            // lines put the width and height in as scales: for a 640 by 480 texture, coordinate
            // (1, 1) becomes (640, 480).
            for (uint32 i = 0; i < 16; i++) s.mTexture[i] = (i % 5 == 0) ? 1.0f : 0.0f;
            s.mTexture[0] = (float)pTexture->iWidth;
            s.mTexture[5] = (float)pTexture->iHeight;
            s.mTexture[10] = 0.0f;
            // The matrix is written straight into the stage and not through SetStageState, so its
            // dirty bit has to be raised by hand for the new values to be noticed.
            s.iDirty |= 1u << C::kStageTextureMatrix;
            p->SetStageState(0, C::kStageTextureMatrix, 1u);
        }
    }
    SetUsualVertexConstants(d, p, pTexture);
    BindTexture(p, 0, pTexture);
    GFXDevice::SetupSfxBlending(GFXDevice::kSfxBlendReplace, 1.0f);

    d.SetIndexSource(pIndices);
    d.SetVertexSource(pVertices);
    // The sources have just changed from the quad to the caller's geometry, so the streams are set
    // up again before drawing.
    d.SetupVPU_Streams();
    d.ePrimitiveType = kPrimitiveTriangles;
    d.DrawPrimitives();

    d.SetIndexSource(nullptr);
    // Without this the next effect's fan would be drawn from the distortion geometry.
    UseQuad(d);
    d.SetupRS();
    if (!bPrograms) SampleStage0(p, false, false);
    if (bTexelMatrix)
    {
        C::TextureStage& s = p->aStages[0];
        // Puts the identity back and marks it dirty before turning the matrix off, so a later user
        // of the stage does not inherit this texture's scale.
        for (uint32 i = 0; i < 16; i++) s.mTexture[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        s.iDirty |= 1u << C::kStageTextureMatrix;
        p->SetStageState(0, C::kStageTextureMatrix, 0u);
    }
    return true;
}
} // namespace

// Draws just the first subset of the mesh. A null mesh, or one with no subset, answers false.
bool GFXDevice::DrawSfxDistortionMesh(GFXTexture* pTexture, GFXMesh* pMesh)
{
    const GFXMeshSubset* pSubset = pMesh ? pMesh->GetSubsetAt(0) : nullptr;
    if (!pSubset) return false;
    return DrawDistortion(*this, pTexture, pSubset->GetIB(), pSubset->GetVB(), true);
}

// With no index buffer, the grid has to hold a plain triangle list, three vertices for each
// triangle.
bool GFXDevice::DrawSfxDistortionGrid(GFXTexture* pTexture, GFXVertexBuffer* pGrid)
{
    return DrawDistortion(*this, pTexture, nullptr, pGrid, false);
}

//------------------------------------------------------------------------------
// Effects of programs only: on a device without programs each answers false
// after its argument checks.
//------------------------------------------------------------------------------
namespace
{
// The blur along one axis; t is the step between samples.
bool DrawBlur(GFXDevice& d, GFXTexture* pTexture, GFXDevice::SfxBlendType eType, float fOpacity, bool bAlongV)
{
    if (!pTexture) return false;
    const bool bNormalised = IsNormalised(d, pTexture);
    C* p = BeginProgramEffect(d, bAlongV ? 2 : 1, bNormalised ? 6 : 7);
    if (!p) return false;
    float t = 1.0f;
    if (bNormalised)
    {
        const float fSide = (float)(bAlongV ? pTexture->iHeight : pTexture->iWidth);
        // A side of 256 gives a step of 1/256. A zero side gives 0, which avoids the division.
        // With texel addressing the step stays 1.
        t = fSide < 1e-6f ? 0.0f : 1.0f / fSide;
    }
    SetUsualVertexConstants(d, p, pTexture);
    // Replaces the zero offsets that SetUsualVertexConstants has just put in slot 0, so the two
    // calls cannot be swapped. The offsets lie 0.75, 1.75 and 2.75 texels out along the axis.
    p->SetVertexProgramConstant(0, 64, 0.75f * t, 1.75f * t, 2.75f * t, 0.0f);
    // The weights total 1 when the first counts once and the others twice: 0.3 + 2 * (0.2 + 0.1 +
    // 0.05) = 1. A change to one needs a matching change in the others to keep the image's
    // brightness.
    p->SetFragmentProgramConstant(0, 5, 0.3f, 0.2f, 0.1f, 0.05f);
    p->SetFragmentProgramConstant(1, 6, fOpacity, fOpacity, fOpacity, fOpacity);
    BindTexture(p, 0, pTexture);
    GFXDevice::SetupSfxBlending(eType, fOpacity);
    DrawFan(d);
    return true;
}
} // namespace

bool GFXDevice::DrawSfxBlurU(GFXTexture* pTexture, SfxBlendType eType, float fOpacity)
{
    return DrawBlur(*this, pTexture, eType, fOpacity, false);
}

bool GFXDevice::DrawSfxBlurV(GFXTexture* pTexture, SfxBlendType eType, float fOpacity)
{
    return DrawBlur(*this, pTexture, eType, fOpacity, true);
}

// A depth-aware shadow blur does not exist; without a depth texture it is
// the plain blur.
bool GFXDevice::DrawSfxShadowBlurU(GFXTexture* pTexture, SfxBlendType eType, float fOpacity,
                                   GFXTexture* pDepth, float, float, float)
{
    // Refusing here tells the caller that nothing was drawn. The three unnamed numbers play no
    // part in the plain blur.
    if (pDepth) return false;
    return DrawBlur(*this, pTexture, eType, fOpacity, false);
}

bool GFXDevice::DrawSfxShadowBlurV(GFXTexture* pTexture, SfxBlendType eType, float fOpacity,
                                   GFXTexture* pDepth, float, float, float)
{
    if (pDepth) return false;
    return DrawBlur(*this, pTexture, eType, fOpacity, true);
}

// The edge filters have no program: they succeed without drawing.
bool GFXDevice::DrawSfxSobelU(GFXTexture*, SfxBlendType, float)
{
    return true;
}

bool GFXDevice::DrawSfxSobelV(GFXTexture*, SfxBlendType, float)
{
    return true;
}

bool GFXDevice::DrawSfxHiPass(GFXTexture* pTexture, SfxBlendType eType, float fOpacity, float a, float b)
{
    if (!pTexture) return false;
    C* p = BeginProgramEffect(*this, 7, ByAddressing(*this, pTexture, 14, 15));
    if (!p) return false;
    SetUsualVertexConstants(*this, p, pTexture);
    p->SetFragmentProgramConstant(0, 5, a, a, a, fOpacity);
    // The first three are the usual luma weights for red, green and blue. They add up to 1, so
    // white keeps a brightness of 1.
    p->SetFragmentProgramConstant(1, 6, 0.299f, 0.587f, 0.114f, b);
    BindTexture(p, 0, pTexture);
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    return true;
}

bool GFXDevice::DrawSfxLuminance(GFXTexture* pTexture, SfxBlendType eType, float fOpacity)
{
    if (!pTexture) return false;
    C* p = BeginProgramEffect(*this, 7, ByAddressing(*this, pTexture, 0, 1));
    if (!p) return false;
    SetUsualVertexConstants(*this, p, pTexture);
    // The same brightness weights as in the high pass, with the opacity in the fourth component.
    p->SetFragmentProgramConstant(0, 5, 0.299f, 0.587f, 0.114f, fOpacity);
    BindTexture(p, 0, pTexture);
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    return true;
}

bool GFXDevice::DrawSfxSaturation(GFXTexture* pTexture, SfxBlendType eType, float fOpacity,
                                  GFXTexture* pSecond, float fAmount)
{
    if (!pTexture || !pSecond) return false;
    const bool bFirst = IsNormalised(*this, pTexture), bSecond = IsNormalised(*this, pSecond);
    // Each texture can be addressed either way, so there are four programs: 16 for both
    // normalised, 17 when just the first is in texels, 18 when just the second is, 19 for both.
    const uint64 iFragment = bFirst ? (bSecond ? 16 : 18) : (bSecond ? 17 : 19);
    C* p = BeginProgramEffect(*this, 7, iFragment);
    if (!p) return false;
    // One vertex scale cannot suit two textures with different addressing, so it stays at 1 and
    // both sizes go to the fragment program.
    SetUsualVertexConstants(*this, p, pTexture, false);
    p->SetFragmentProgramConstant(0, 5, fAmount, fAmount, fAmount, fOpacity);
    p->SetFragmentProgramConstant(1, 6, (float)pTexture->iWidth, (float)pTexture->iHeight,
                                  (float)pSecond->iWidth, (float)pSecond->iHeight);
    BindTexture(p, 0, pTexture);
    BindTexture(p, 1, pSecond);
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    BindTexture(p, 1, nullptr);
    return true;
}

// The amount is also the opacity of the blending.
bool GFXDevice::DrawSfxContrast(GFXTexture* pTexture, SfxBlendType eType, float fAmount)
{
    if (!pTexture) return false;
    C* p = BeginProgramEffect(*this, 7, ByAddressing(*this, pTexture, 4, 5));
    if (!p) return false;
    SetUsualVertexConstants(*this, p, pTexture);
    p->SetFragmentProgramConstant(0, 5, 0.5f, 0.5f, 0.5f, 0.5f);
    p->SetFragmentProgramConstant(1, 6, fAmount, fAmount, fAmount, fAmount);
    BindTexture(p, 0, pTexture);
    // Since the amount serves as opacity, replace and alpha draw unblended once it reaches 1.
    SetupSfxBlending(eType, fAmount);
    DrawFan(*this);
    return true;
}

bool GFXDevice::DrawSfxMonochrome(GFXTexture* pTexture, SfxBlendType eType, float fOpacity, float fRed,
                                  float fGreen, float fBlue)
{
    if (!pTexture) return false;
    C* p = BeginProgramEffect(*this, 7, ByAddressing(*this, pTexture, 2, 3));
    if (!p) return false;
    SetUsualVertexConstants(*this, p, pTexture);
    // The caller's channel weights are passed on as given, neither clamped nor made to add up to
    // 1.
    p->SetFragmentProgramConstant(0, 5, fRed, fGreen, fBlue, fOpacity);
    BindTexture(p, 0, pTexture);
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    return true;
}

bool GFXDevice::DrawSfxDistortion(GFXTexture* pTexture, SfxBlendType eType, float fOpacity, float fStrength,
                                  float fSpeed, float fScale)
{
    if (!pTexture) return false;
    C* p = BeginProgramEffect(*this, 7, ByAddressing(*this, pTexture, 28, 29));
    if (!p) return false;
    const float fTwoPi = 6.2831853f;
    // Out-of-range settings are pulled to the nearest limit and not refused. The lower limit of
    // 0.1 keeps the scale above zero.
    fStrength = Clamp(fStrength, 0.0f, 1.0f);
    fSpeed = Clamp(fSpeed, 0.0f, 10.0f);
    fScale = Clamp(fScale, 0.1f, 1000.0f);
    SetUsualVertexConstants(*this, p, pTexture, false);
    // The third value is a phase in radians, with fSpeed as full turns per unit of fTime: a speed
    // of 0.5 at time 3 gives 1.5 turns, about 9.42.
    p->SetFragmentProgramConstant(0, 5, fScale, fScale, fTime * fSpeed * fTwoPi, fStrength);
    p->SetFragmentProgramConstant(1, 6, 2.0f, -1.0f, 1.0f, 5.0f);
    p->SetFragmentProgramConstant(2, 7, (float)pTexture->iWidth, (float)pTexture->iHeight, 0.0f, 0.0f);
    BindTexture(p, 0, pTexture);
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    return true;
}

bool GFXDevice::DrawSfxDistortionMap(GFXTexture* pTexture, SfxBlendType eType, float fOpacity,
                                     float fStrength, GFXTexture* pMap, float fMapOffsetU, float fMapOffsetV,
                                     float fMapScaleU, float fMapScaleV, uint8 iClampU, uint8 iClampV)
{
    if (!pTexture || !pMap) return false;
    // Uses vertex program 8 in place of the usual 7, along with two further vertex constants for
    // the map's own offset and scale. The choice by addressing looks at the main texture alone.
    C* p = BeginProgramEffect(*this, 8, ByAddressing(*this, pTexture, 30, 31));
    if (!p) return false;
    SetUsualVertexConstants(*this, p, pTexture, false);
    p->SetVertexProgramConstant(2, 66, fMapOffsetU, fMapOffsetV, 0.0f, 0.0f);
    p->SetVertexProgramConstant(3, 67, fMapScaleU, fMapScaleV, 1.0f, 1.0f);
    p->SetFragmentProgramConstant(0, 5, (float)pTexture->iWidth, (float)pTexture->iHeight, fStrength, 0.0f);
    // A map byte of 127 is no offset.
    p->SetFragmentProgramConstant(1, 6, 2.0f, -254.0f / 255.0f, 0.0f, 0.0f);
    BindTexture(p, 0, pTexture);
    BindTexture(p, 1, pMap);
    // A value of 1 clamps that direction of the map; any other value wraps, so a scaled or moving
    // map can repeat across the screen.
    SetAddressing(p, 1, iClampU == 1 ? kAddressClamp : kAddressWrap,
                  iClampV == 1 ? kAddressClamp : kAddressWrap);
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    BindTexture(p, 1, nullptr);
    // Stage 1 may have been set to wrap, and later effects rely on the clamping from DrawSfxBegin
    // without setting it themselves.
    SetAddressing(p, 1, kAddressClamp, kAddressClamp);
    return true;
}

bool GFXDevice::DrawSfxVelocityBlur(GFXTexture* pTexture, SfxBlendType eType, float fStrength,
                                    GFXTexture* pSecond, const Matrix44& mCurrent, const Matrix44& mPrevious)
{
    if (!pTexture || !pSecond) return false;
    // Adds 1 when the main texture is in texels and 2 when the second one is, giving programs 24
    // to 27.
    const uint64 iFragment =
        24 + (IsNormalised(*this, pTexture) ? 0 : 1) + (IsNormalised(*this, pSecond) ? 0 : 2);
    C* p = BeginProgramEffect(*this, 7, iFragment);
    if (!p) return false;
    SetUsualVertexConstants(*this, p, pTexture, false);
    p->SetFragmentProgramConstant(0, 5, (float)pTexture->iWidth, (float)pTexture->iHeight,
                                  (float)pSecond->iWidth, (float)pSecond->iHeight);
    p->SetFragmentProgramConstant(1, 6, fStrength * 0.5f / 7.0f, 0.5f, 1.0f, 2.0f);
    // Sends both matrices, one constant for each value of the second index r. The current one
    // fills slots 2 to 5 and the previous one slots 6 to 9, so the two runs do not overlap.
    for (uint32 r = 0; r < 4; r++)
    {
        p->SetFragmentProgramConstant(2 + r, (uint8)(7 + r), mCurrent.At(0, r), mCurrent.At(1, r),
                                      mCurrent.At(2, r), mCurrent.At(3, r));
        p->SetFragmentProgramConstant(6 + r, (uint8)(11 + r), mPrevious.At(0, r), mPrevious.At(1, r),
                                      mPrevious.At(2, r), mPrevious.At(3, r));
    }
    BindTexture(p, 0, pTexture);
    BindTexture(p, 1, pSecond);
    // The strength goes to the program and does not act as opacity; the blending is set for full
    // opacity, so replace and alpha draw unblended.
    SetupSfxBlending(eType, 1.0f);
    DrawFan(*this);
    BindTexture(p, 1, nullptr);
    return true;
}

bool GFXDevice::DrawSfxDepthBlend(GFXTexture* pColor, SfxBlendType eType, float fOpacity, GFXTexture* pDepth,
                                  float fNear, float fFar, float d, float e)
{
    if (!pColor || !pDepth) return false;
    const uint64 iFragment =
        20 + (IsNormalised(*this, pColor) ? 0 : 1) + (IsNormalised(*this, pDepth) ? 0 : 2);
    C* p = BeginProgramEffect(*this, 7, iFragment);
    if (!p) return false;
    // Clamping keeps the reciprocals taken below from becoming negative.
    d = Clamp(d, 0.0f, 1.0f);
    e = Clamp(e, 0.0f, 1.0f);
    // Largest at e = 0.5, where it is 0.5 and its reciprocal 2. It falls to 0 at both e = 0 and e
    // = 1, where the constant below becomes 0 in place of a division by zero.
    const float fProduct = 2.0f * (1.0f - e) * e;
    SetUsualVertexConstants(*this, p, pColor, false);
    p->SetFragmentProgramConstant(0, 5, std::fabs(d) < 1e-6f ? 0.0f : 1.0f / d, d, 0.0f, fOpacity);
    p->SetFragmentProgramConstant(1, 6, std::fabs(fProduct) < 1e-6f ? 0.0f : 1.0f / fProduct, e, 1.0f,
                                  fOpacity);
    p->SetFragmentProgramConstant(2, 7, (float)pColor->iWidth, (float)pColor->iHeight, (float)pDepth->iWidth,
                                  (float)pDepth->iHeight);
    // Near and far are divided by here without a check, so the caller must pass non-zero,
    // different values.
    SetDepthRangeConstant(p, 3, 8, fNear, fFar);
    BindTexture(p, 0, pColor);
    BindTexture(p, 1, pDepth);
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    BindTexture(p, 1, nullptr);
    return true;
}

bool GFXDevice::DrawSfxDepthOutline(GFXColor cColor, SfxBlendType eType, float fOpacity, float fFactor,
                                    float fThickness, float fStart, float fEnd, GFXTexture* pDepth,
                                    float fNear, float fFar)
{
    if (!pDepth) return false;
    const bool bNormalised = IsNormalised(*this, pDepth);
    C* p = BeginProgramEffect(*this, 7, bNormalised ? 56 : 57);
    if (!p) return false;
    // Thickness to whole texels, halves rounding down, at least one.
    float T = std::ceil(fThickness - 0.5f);
    // The negated test also catches NaN, which would pass T < 1. By the rounding above, 2.5 gives
    // 2, 2.6 gives 3, and 0.3 is raised to 1.
    if (!(T >= 1.0f)) T = 1.0f;
    // Normalised addressing needs the thickness as a fraction of each side; texel addressing takes
    // the texel count directly.
    const float tx = bNormalised ? T / (float)pDepth->iWidth : T;
    const float ty = bNormalised ? T / (float)pDepth->iHeight : T;
    const float fRange = fEnd - fStart;
    SetUsualVertexConstants(*this, p, pDepth);
    SetDepthRangeConstant(p, 0, 5, fNear, fFar);
    p->SetFragmentProgramConstant(1, 6, GFXColor::ToFloat(cColor.GetRed()),
                                  GFXColor::ToFloat(cColor.GetGreen()), GFXColor::ToFloat(cColor.GetBlue()),
                                  fOpacity);
    // The start and the reciprocal of the range allow a fade from 0 at fStart to 1 at fEnd: 10 and
    // 30 give 1 / 20 = 0.05. Equal ends give 0 instead of a division by zero, and the factor is
    // held at 0.005 or more.
    p->SetFragmentProgramConstant(2, 7, fStart, std::fabs(fRange) < 1e-6f ? 0.0f : 1.0f / fRange, 1.0f,
                                  fFactor > 0.005f ? fFactor : 0.005f);
    // Four offsets towards neighbours: diagonal, horizontal, the other diagonal and vertical.
    // Their negatives are the other four of the eight neighbours, so these are enough to describe
    // opposite pairs.
    p->SetFragmentProgramConstant(3, 8, tx, ty, 0.0f, 0.0f);
    p->SetFragmentProgramConstant(4, 9, tx, 0.0f, 0.0f, 0.0f);
    p->SetFragmentProgramConstant(5, 10, tx, -ty, 0.0f, 0.0f);
    p->SetFragmentProgramConstant(6, 11, 0.0f, ty, 0.0f, 0.0f);
    BindTexture(p, 0, pDepth);
    SetFiltering(p, 0, true);
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    SetFiltering(p, 0, false);
    return true;
}

// cParameters is not drawn as a colour: its red, green and blue channels carry three separate
// settings for the program.
bool GFXDevice::DrawSfxSSAO(GFXColor cParameters, SfxBlendType eType, float fOpacity, float a,
                            GFXTexture* pDepth, float fNear, float fFar)
{
    if (!pDepth) return false;
    C* p = BeginProgramEffect(*this, 7, ByAddressing(*this, pDepth, 54, 55));
    if (!p) return false;
    SetUsualVertexConstants(*this, p, pDepth);
    // Blue sets a value from 32 to 96: 0 gives 0.5 * 64 and 1 gives 1.5 * 64. The texel size is
    // sent as a fraction of the sides for both kinds of addressing.
    p->SetFragmentProgramConstant(0, 5, (0.5f + GFXColor::ToFloat(cParameters.GetBlue())) * 64.0f,
                                  1.0f / (float)pDepth->iWidth, 1.0f / (float)pDepth->iHeight, fOpacity);
    // The first two values are the depth terms of SetDepthRangeConstant. The other two are taken
    // up by a and 2 / a, with 0 standing in when a is almost zero, so that helper cannot be used
    // here.
    p->SetFragmentProgramConstant(1, 6, 1.0f / fNear, -(fFar - fNear) / (fFar * fNear), a,
                                  std::fabs(a) < 1e-6f ? 0.0f : 2.0f / a);
    // Green runs backwards: 1 gives 0 and 0 gives -50.
    p->SetFragmentProgramConstant(2, 7, GFXColor::ToFloat(cParameters.GetRed()), 1.0f - fOpacity,
                                  -50.0f * (1.0f - GFXColor::ToFloat(cParameters.GetGreen())), 0.0f);
    BindTexture(p, 0, pDepth);
    SetupSfxBlending(eType, fOpacity);
    DrawFan(*this);
    return true;
}

//------------------------------------------------------------------------------
// Morphological anti-aliasing: the edge pass marks the pixels it keeps with
// stencil 1; the two later passes touch only those.
//------------------------------------------------------------------------------
namespace
{
// The test always passes and all three outcomes write the reference, so each pixel the program
// does not discard gets a 1. Just the lowest stencil bit is touched. Nothing here clears it, so it
// must be 0 beforehand or old marks count as edges.
void MarkEdges(C* p)
{
    p->RequestState(C::kStencilTest, true);
    p->RequestState(C::kStencilFunction, (uint32)kStencilAlways);
    p->RequestState(C::kStencilReference, 1u);
    p->RequestState(C::kStencilReadMask, 1u);
    p->RequestState(C::kStencilWriteMask, 1u);
    p->RequestState(C::kStencilFailOp, (uint32)kStencilReplace);
    p->RequestState(C::kStencilDepthFailOp, (uint32)kStencilReplace);
    p->RequestState(C::kStencilDepthPassOp, (uint32)kStencilReplace);
}

// Passes where the lowest stencil bit is 1. The zero write mask and the keep operations leave the
// marks as they are, because the last pass needs them again after the weight pass.
void KeepToEdges(C* p)
{
    p->RequestState(C::kStencilTest, true);
    p->RequestState(C::kStencilFunction, (uint32)kStencilEqual);
    p->RequestState(C::kStencilReference, 1u);
    p->RequestState(C::kStencilReadMask, 1u);
    p->RequestState(C::kStencilWriteMask, 0u);
    p->RequestState(C::kStencilFailOp, (uint32)kStencilKeep);
    p->RequestState(C::kStencilDepthFailOp, (uint32)kStencilKeep);
    p->RequestState(C::kStencilDepthPassOp, (uint32)kStencilKeep);
}

// Expects MarkEdges or KeepToEdges to have set the stencil first. The test is switched off after
// the draw so that later effects are not confined to the marked pixels.
void DrawMasked(GFXDevice& d, C* p)
{
    GFXDevice::SetupSfxBlending(GFXDevice::kSfxBlendReplace, 1.0f);
    DrawFan(d);
    p->RequestState(C::kStencilTest, false);
}

// One texel in the texture's addressing, as (x, y).
void TexelStep(const GFXDevice& d, const GFXTexture* t, float& x, float& y)
{
    // For a 1280 by 720 texture the step is 1/1280, 1/720 when normalised and 1, 1 in texels.
    const bool bNormalised = IsNormalised(d, t);
    x = bNormalised ? 1.0f / (float)t->iWidth : 1.0f;
    y = bNormalised ? 1.0f / (float)t->iHeight : 1.0f;
}
} // namespace

// First of the three passes and the one that writes the stencil marks, so it must run before the
// others on a target with the same stencil.
bool GFXDevice::DrawSfxMLAAColorEdgeDetection(GFXTexture* pColor, float fThreshold)
{
    if (!pColor) return false;
    C* p = BeginProgramEffect(*this, 51, ByAddressing(*this, pColor, 78, 79));
    if (!p) return false;
    float x, y;
    TexelStep(*this, pColor, x, y);
    SetUsualVertexConstants(*this, p, pColor);
    // Has to follow SetUsualVertexConstants, which zeroes this slot; the step lets the vertex
    // program reach neighbouring texels.
    p->SetVertexProgramConstant(0, 64, x, y, 0.0f, 0.0f);
    p->SetFragmentProgramConstant(0, 5, fThreshold, 0.0f, 0.0f, 0.0f);
    BindTexture(p, 0, pColor);
    // Unfiltered reads keep neighbouring colours from mixing, which would soften the differences
    // that are compared with the threshold.
    SetFiltering(p, 0, true);
    MarkEdges(p);
    DrawMasked(*this, p);
    return true;
}

// Second pass: takes the edges found by the first and a lookup table, and draws the weights that
// the third pass reads. It is limited to the marked pixels.
bool GFXDevice::DrawSfxMLAABlendWeightCalculation(GFXTexture* pEdges, GFXTexture* pAreaTable)
{
    if (!pEdges || !pAreaTable) return false;
    C* p = BeginProgramEffect(*this, 50, ByAddressing(*this, pEdges, 80, 81));
    if (!p) return false;
    float x, y;
    TexelStep(*this, pEdges, x, y);
    SetUsualVertexConstants(*this, p, pEdges);
    // This pass gets the texel step in a fragment constant, while the other two get it in vertex
    // slot 0.
    p->SetFragmentProgramConstant(0, 5, x, y, 0.0f, 0.0f);
    BindTexture(p, 0, pEdges);
    SetFiltering(p, 0, true);
    // The second binding of the edges is read between texels.
    BindTexture(p, 1, pEdges);
    SetFiltering(p, 1, false);
    BindTexture(p, 2, pAreaTable);
    // The table is read without filtering so that neighbouring entries do not run into each other.
    SetFiltering(p, 2, true);
    KeepToEdges(p);
    DrawMasked(*this, p);
    return true;
}

// Last pass: draws the colour texture with the weights from the second pass. Pixels without a mark
// are not written, so they keep what the target already holds.
bool GFXDevice::DrawSfxMLAANeighborhoodBlending(GFXTexture* pColor, GFXTexture* pBlendWeights)
{
    if (!pColor || !pBlendWeights) return false;
    C* p = BeginProgramEffect(*this, 51, ByAddressing(*this, pColor, 82, 83));
    if (!p) return false;
    float x, y;
    TexelStep(*this, pColor, x, y);
    SetUsualVertexConstants(*this, p, pColor);
    p->SetVertexProgramConstant(0, 64, x, y, 0.0f, 0.0f);
    BindTexture(p, 0, pColor);
    SetFiltering(p, 0, true);
    BindTexture(p, 1, pBlendWeights);
    SetFiltering(p, 1, true);
    // Still relies on the marks of the edge pass, so the stencil must not be cleared between the
    // three passes.
    KeepToEdges(p);
    DrawMasked(*this, p);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
