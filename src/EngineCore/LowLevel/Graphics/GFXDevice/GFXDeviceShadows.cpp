//------------------------------------------------------------------------------
// Graphics device: the shadow receiver passes. The renderer's shadow manager
// renders shadow maps into the four shadow slots, then draws every receiver
// again through here: the slot maps are projected onto the receiver and the
// frame buffer is multiplied by what the stages make of them (or, in alpha
// mode, the shadow term is added into its alpha for a screen-space blur).
// The soft-shadow pass projects slot 0's colour map in screen space instead.
//
// The OpenGL ES back end sends neither coordinate generation, nor depth
// comparison, nor border colours: the projected look-ups requested here only
// reach back ends that have them. Blending, fog and polygon offset do reach
// the hardware.
//
// Sections: codes and helpers; the receiver pass; the slot stages; the
// soft-shadow pass.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

using namespace GFXDeviceCodes;

using C = GFXDeviceContext;

//------------------------------------------------------------------------------
// Codes and helpers
//------------------------------------------------------------------------------
const uint32 kSlotCount = 4;

// Generation kind of a projected look-up in the vertex configuration.
const uint8 kGenerationProjected = 3;

// A mirroring model turns its triangles' winding over.
void RequestCulledFace(C* p, const Matrix44& mModel)
{
    p->RequestState(C::kCullFaceMode, mModel.Determinant33() < 0.0f ? kCullFront : kCullBack);
}

// Binds a texture (or none); the power-of-two flag is copied and the cube
// flag cleared only when the name changes.
void BindTexture(C* p, uint32 iStage, const GFXTexture* pTexture)
{
    p->SetStageTexture(iStage, pTexture ? pTexture->iHandle : 0, pTexture ? pTexture->IsPowerOfTwo() : true);
}

// Stages from iFirst up to the last unit stop sampling.
void UnbindFrom(C* p, uint32 iFirst, uint32 iUnits)
{
    const uint32 n = iUnits < C::kStageCount ? iUnits : C::kStageCount;
    for (uint32 i = iFirst; i < n; i++)
        if (p->aStages[i].iTexture != 0) p->SetStageTexture(i, 0, true);
}

// The stage's generation matrix, with the texture-matrix field marked so
// that back ends reload it when it changed.
void SetGeneration(C* p, uint32 iStage, const float aMatrix[16])
{
    C::TextureStage& s = p->aStages[iStage];
    if (memcmp(s.mGeneration, aMatrix, sizeof(s.mGeneration)) == 0) return;
    memcpy(s.mGeneration, aMatrix, sizeof(s.mGeneration));
    s.iDirty |= 1u << C::kStageTextureMatrix;
    if (p->iStagesToApply < iStage + 1) p->iStagesToApply = iStage + 1;
}

// The stage samples the texture through the projected position: colour from
// the texture, alpha from the primary colour.
void RequestProjectedSelect(C* p, uint32 iStage)
{
    p->SetStageState(iStage, C::kStageCoordinateSource, (uint32)kSourceProjectedPosition);
    p->SetStageState(iStage, C::kStageColorOp, (uint32)kOpSelect);
    p->SetStageState(iStage, C::kStageColorArg0, (uint32)kArgTexture);
    p->SetStageState(iStage, C::kStageAlphaOp, (uint32)kOpSelect);
    p->SetStageState(iStage, C::kStageAlphaArg0, (uint32)kArgPrimary);
}

void RequestAddressingAndFilters(C* p, uint32 iStage, uint32 eAddress, uint32 eMin, uint32 eMag)
{
    p->SetStageState(iStage, C::kStageAddressU, eAddress);
    p->SetStageState(iStage, C::kStageAddressV, eAddress);
    p->SetStageState(iStage, C::kStageMinFilter, eMin);
    p->SetStageState(iStage, C::kStageMagFilter, eMag);
}

} // namespace

//------------------------------------------------------------------------------
// The receiver pass
//------------------------------------------------------------------------------

// The render state shared by the receiver and soft-shadow passes: the
// receiver's depth, offset toward the eye so it wins against itself, and a
// blend that either multiplies the frame buffer by the stages' colour or, in
// alpha mode, adds the shadow term.
static void RequestReceiverState(GFXDevice& d, C* p, bool bAlphaMode)
{
    p->RequestState(C::kFillMode, kFillSolid);
    p->RequestState(C::kPolygonOffsetFill, true);
    p->RequestState(C::kPolygonOffset, -1.0f);
    p->RequestState(C::kCullFace, true);
    p->RequestState(C::kNormalize, false);
    p->RequestState(C::kBlend, true);
    p->RequestState(C::kBlendSource, bAlphaMode ? kBlendOne : kBlendZero);
    p->RequestState(C::kBlendDestination, bAlphaMode ? kBlendOne : kBlendSourceColor);
    p->RequestState(C::kAlphaTest, false);
    p->RequestState(C::kAlphaReference, 0.0f);
    p->RequestState(C::kDepthWrite, false);
    p->RequestState(C::kFog, true);
    p->RequestState(C::kFogColor, d.oFog.cColor);
    p->RequestState(C::kFogDensity, d.oFog.fDensity);
    p->RequestState(C::kLighting, false);
    p->RequestState(C::kShadeModel, kShadeFlat);
    p->RequestState(C::kColor, GFXColor(0x000000FFu));
}

bool GFXDevice::DrawShadowBegin(bool bAlphaMode)
{
    if (C* p = C::GetCurrent())
    {
        p->Reset();
        SetupViewport(1.0f);
        p->mProjection = mProjection;
        p->mView = mView;
        RequestReceiverState(*this, p, bAlphaMode);
        for (uint32 i = 0; i < kSlotCount; i++)
        {
            if (aShadowDepthTextures[i])
                SetupShadowDepthTexture((uint8)i, i);
            else if (aShadowColorTextures[i])
                SetupShadowColorTexture((uint8)i, i);
            else
                break;
        }
    }
    bInShadow = true;
    return true;
}

bool GFXDevice::DrawShadow(bool bAlphaMode, const Vector3* /*pLightPosition*/, const Vector3* /*pLightDirection*/,
                           float /*fValue*/, float /*fDepthBias*/)
{
    // The light and the bias only feed the receiver programs, which no back
    // end of this platform runs.
    C* p = C::GetCurrent();
    if (!p) return true;
    p->mModel = mModel;
    uint32 iSlots = 0;
    while (iSlots < kSlotCount && (aShadowDepthTextures[iSlots] || aShadowColorTextures[iSlots]))
    {
        p->SetStageState(iSlots, C::kStageCoordinateSource, (uint32)kSourceProjectedPosition);
        SetGeneration(p, iSlots, aShadowMatrices[iSlots].GetElements());
        oVPUConfig.aGenerationKinds[iSlots] = kGenerationProjected;
        iSlots++;
    }
    if (iSlots == 0 && !bAlphaMode) return true;
    RequestCulledFace(p, mModel);

    // A receiver whose vertices cannot be set up is skipped. The fixed
    // pipeline fades shadows out with the fog: without it, no receiver.
    if (!SetupVPU()) return true;
    if (!bLinkedPrograms && (!SetupVPU2() || !oVPUConfig.bFog0)) return true;
    if (!bUseFragmentPrograms || bAlphaMode) p->iFragmentProgram = 0;
    DrawPrimitives();
    PostDrawCleanup();
    return true;
}

bool GFXDevice::DrawShadowEnd()
{
    if (C* p = C::GetCurrent())
    {
        for (uint32 i = 0; i < kSlotCount; i++)
            if (aShadowDepthTextures[i] && p->aStages[i].iDepthCompare)
                p->SetStageState(i, C::kStageDepthCompare, (uint32)0);
    }
    bInShadow = false;
    return true;
}

//------------------------------------------------------------------------------
// The slot stages
//------------------------------------------------------------------------------

bool GFXDevice::SetupShadowColorTexture(uint8 iSlot, uint32 iStage)
{
    C* p = C::GetCurrent();
    if (!p || iSlot >= kSlotCount || iStage >= C::kStageCount) return true;
    BindTexture(p, iStage, aShadowColorTextures[iSlot]);
    RequestAddressingAndFilters(p, iStage, kAddressBorder, kMinLinear, kMagLinear);
    RequestProjectedSelect(p, iStage);
    UnbindFrom(p, iStage + 1, iMaxTextureUnits);
    return true;
}

bool GFXDevice::SetupShadowDepthTexture(uint8 iSlot, uint32 iStage)
{
    C* p = C::GetCurrent();
    if (!p || iSlot >= kSlotCount || iStage >= C::kStageCount) return true;
    BindTexture(p, iStage, aShadowDepthTextures[iSlot]);
    RequestAddressingAndFilters(p, iStage, kAddressBorder, kMinPoint, kMagPoint);
    p->SetStageState(iStage, C::kStageMaxAnisotropy, (uint32)1);
    // Outside the map nothing is in shadow.
    p->SetStageState(iStage, C::kStageBorderColor, GFXColor(0xFFFFFFFFu));

    uint32 iFree = iStage + 1;
    if (bFixedFunction)
    {
        p->SetStageState(iStage, C::kStageDepthCompare, (uint32)1);
        RequestProjectedSelect(p, iStage);
        // The compared depth reads 1 where lit and 0 in shadow; adding the
        // shadow colour saturates the lit texels to white, which leaves the
        // multiplied frame buffer as it was.
        const uint32 n = iStage + 1;
        if (n < iMaxTextureUnits && n < C::kStageCount)
        {
            BindTexture(p, n, pDummyTexture);
            GFXColor cShadow = cShadowColor;
            cShadow.iRGBA |= 0xFFu;
            p->RequestState(C::kTextureEnvColor, cShadow);
            p->SetStageState(n, C::kStageColorOp, (uint32)kOpAdd);
            p->SetStageState(n, C::kStageColorArg0, (uint32)kArgPrevious);
            p->SetStageState(n, C::kStageColorArg1, (uint32)kArgConstant);
            p->SetStageState(n, C::kStageAlphaOp, (uint32)kOpSelect);
            p->SetStageState(n, C::kStageAlphaArg0, (uint32)kArgPrevious);
            RequestAddressingAndFilters(p, n, kAddressClamp, kMinPoint, kMagPoint);
            p->SetStageState(n, C::kStageCoordinateSource, (uint32)kSourceVertex);
            iFree = iStage + 2;
        }
    }
    UnbindFrom(p, iFree, iMaxTextureUnits);
    return true;
}

//------------------------------------------------------------------------------
// The soft-shadow pass
//------------------------------------------------------------------------------

bool GFXDevice::DrawSoftShadowBegin()
{
    GFXTexture* pTexture = aShadowColorTextures[0];
    if (!pTexture) return false;
    C* p = C::GetCurrent();
    if (!p)
    {
        bInShadow = true;
        return true;
    }
    p->Reset();
    SetupViewport(1.0f);
    p->mProjection = mProjection;
    p->mView = mView;

    // Clip space onto the texture under the target's viewport: a power-of-two
    // texture in [0, 1], otherwise in texels of a half-size copy.
    float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f;
    float fWidth = 0.0f, fHeight = 0.0f;
    if (const GFXRenderTarget* t = pRenderTarget)
    {
        x = t->GetViewportX();
        y = t->GetViewportY();
        w = t->GetViewportWidth();
        h = t->GetViewportHeight();
        fWidth = (float)t->GetWidth();
        fHeight = (float)t->GetHeight();
    }
    Matrix44 S;
    S.SetIdentity();
    if (pTexture->IsPowerOfTwo())
    {
        S.At(0, 0) = 0.5f * w;
        S.At(3, 0) = x + 0.5f * w;
        S.At(1, 1) = 0.5f * h;
        S.At(3, 1) = y + 0.5f * h;
    }
    else
    {
        S.At(0, 0) = 0.25f * fWidth * w;
        S.At(3, 0) = 0.25f * fWidth * w + 0.5f * fWidth * x;
        S.At(1, 1) = 0.25f * fHeight * h;
        S.At(3, 1) = 0.25f * fHeight * h + 0.5f * fHeight * y;
    }
    mSoftShadowMatrix = S * mProjection * mView;

    RequestReceiverState(*this, p, false);
    BindTexture(p, 0, pTexture);
    RequestAddressingAndFilters(p, 0, kAddressClamp, kMinLinear, kMagLinear);
    RequestProjectedSelect(p, 0);
    UnbindFrom(p, 1, iMaxTextureUnits);
    bInShadow = true;
    return true;
}

bool GFXDevice::DrawSoftShadow()
{
    C* p = C::GetCurrent();
    if (!p) return true;
    p->mModel = mModel;
    p->SetStageState(0, C::kStageCoordinateSource, (uint32)kSourceProjectedPosition);
    // Generation matrices are kept row after row.
    const Matrix44 g = (mSoftShadowMatrix * mModel).GetTransposed();
    SetGeneration(p, 0, g.GetElements());
    oVPUConfig.aGenerationKinds[0] = kGenerationProjected;
    RequestCulledFace(p, mModel);
    if (SetupVPU() && SetupVPU2())
    {
        p->iFragmentProgram = 0;
        DrawPrimitives();
        PostDrawCleanup();
    }
    return true;
}

bool GFXDevice::DrawSoftShadowEnd()
{
    bInShadow = false;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
