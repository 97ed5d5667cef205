//------------------------------------------------------------------------------
// Graphics device: texture projectors (their records and material), the
// stencil mask of interlaced stereo, and instanced occlusion queries.
//
// A projector is drawn as an extra pass over an object: its map projected
// from the projector's position, faded by a ramp texture beyond its clip
// distances. The stereo mask inverts the stencil of every second row (or
// column) with lines drawn from the 2D buffer, so that each eye's view can
// be drawn through its half of the stencil.
//
// Sections: projector records and resources; projector blending; projector
// passes and occlusion queries; stereo mask.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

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

// Side of the two ramp textures, in texels.
const uint32 kRampSize = 32;
// The 2D buffer holds at least this many vertices for the mask.
const uint32 kStereoMaskVertices = 4096;

const float kHalfPi = 1.5707963f;

// Texture effect type and fog colour of each projector blend mode; mode 0
// keeps the device's fog colour.
const uint8 kProjectorEffectTypes[4] = {8, 9, 2, 9};
const uint32 kProjectorFogColors[4] = {0, 0xFFFFFFFFu, 0x000000FFu, 0x7F7F7FFFu};

// Lock option of an append into the 2D buffer: the rest is kept.
const uint8 kLockOptionAppend = 2;

Resource* CreateTemporary(Resource::Type eType)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    return pFactory ? pFactory->CreateTemporaryResource(eType) : nullptr;
}

// A ramp: rows 1 to 30 of the colour, the first and last rows clear black,
// so that whatever samples the ramp fades out at both ends.
GFXTexture* CreateRamp(uint8 iGrey)
{
    GFXTexture* p = static_cast<GFXTexture*>(CreateTemporary(Resource::kTypeTexture));
    if (!p) return nullptr;
    uint8 aTexels[kRampSize * kRampSize * 4];
    for (uint32 y = 0; y < kRampSize; y++)
    {
        const bool bEdge = y == 0 || y == kRampSize - 1;
        for (uint32 x = 0; x < kRampSize; x++)
        {
            uint8* t = aTexels + (y * kRampSize + x) * 4;
            t[0] = t[1] = t[2] = bEdge ? 0 : iGrey;
            t[3] = bEdge ? 0 : 255;
        }
    }
    p->CreateColor32(kRampSize, kRampSize, 0, 0, GFXColor(0u), aTexels, 3, 1);
    return p;
}

bool IsNearIdentity(const Quaternion& q)
{
    return std::fabs(q.x) < 1e-6f && std::fabs(q.y) < 1e-6f && std::fabs(q.z) < 1e-6f &&
           std::fabs(q.w - 1.0f) < 1e-6f;
}

// The generation matrix of a stage: the context keeps it row after row, the
// transpose of the engine's column layout.
void SetGeneration(C* p, uint32 iStage, const Matrix44& m)
{
    const Matrix44 t = m.GetTransposed();
    C::TextureStage& s = p->aStages[iStage];
    if (memcmp(s.mGeneration, t.GetElements(), sizeof(s.mGeneration)) == 0) return;
    memcpy(s.mGeneration, t.GetElements(), sizeof(s.mGeneration));
    s.iDirty |= 1u << C::kStageTextureMatrix;
    if (p->iStagesToApply < iStage + 1) p->iStagesToApply = iStage + 1;
}

// Writes one position of the 2D buffer as floats or 16.16 fixed point.
void WritePosition(uint8* p, bool bFixed, float x, float y)
{
    if (bFixed)
    {
        const int32 a[3] = {Math::ToFixed(x), Math::ToFixed(y), 0};
        memcpy(p, a, sizeof(a));
    }
    else
    {
        const float a[3] = {x, y, 0.0f};
        memcpy(p, a, sizeof(a));
    }
}

} // namespace

//------------------------------------------------------------------------------
// Projector records and resources
//------------------------------------------------------------------------------
void GFXDevice::AddProjector(const Matrix44* pWorldToProjector, const Matrix44* pProjection, float fClipMin,
                             float fClipMax, GFXMaterial::TextureMapType eMapType, Resource* pMap, GFXColor cColor,
                             uint8 iBlendMode)
{
    if (!pWorldToProjector || !pProjection) return;
    GFXProjector o;
    o.mWorldToProjector = *pWorldToProjector;
    o.mProjection = *pProjection;
    o.fClipMin = fClipMin;
    o.fClipMax = fClipMax;
    o.cColor = cColor;
    o.iBlendMode = iBlendMode;
    o.eMapType = eMapType;
    o.pMap = pMap;
    aProjectors.Add(o);
}

bool GFXDevice::CreateProjectorMaterial()
{
    if (!pProjectorTextureA) pProjectorTextureA = CreateRamp(255);
    if (!pProjectorTextureB) pProjectorTextureB = CreateRamp(127);
    if (!pProjectorMaterial)
    {
        pProjectorMaterial = static_cast<GFXMaterial*>(CreateTemporary(Resource::kTypeMaterial));
        if (GFXMaterial* m = pProjectorMaterial)
        {
            m->cEmissive = GFXColor::FromBytes(127, 127, 127, 255);
            m->cAmbient = m->cDiffuse = m->cSpecular = GFXColor(0u);
            m->SetUseDepthWrite(false);
            m->SetTextureEffectType(2);
            m->SetTextureAddressingMode(GFXMaterial::kTextureAddressingModeClamp);
            m->SetTextureFilteringMode(4);
            if (m->CreateEffectMap0Modifier()) m->GetEffectMap0Modifier()->iMappingKind = 5;
            if (m->CreateEffectMap1Modifier()) m->GetEffectMap1Modifier()->iMappingKind = 4;
        }
    }
    return true;
}

bool GFXDevice::CheckProjectorMaterial()
{
    if (!pProjectorMaterial) CreateProjectorMaterial();
    // A material that could not be made is no success: the passes would
    // draw with whatever material the object had.
    return pProjectorMaterial != nullptr;
}

void GFXDevice::ReleaseProjectorMaterial()
{
    if (pProjectorMaterial) pProjectorMaterial->Release();
    if (pProjectorTextureA) pProjectorTextureA->Release();
    if (pProjectorTextureB) pProjectorTextureB->Release();
    pProjectorMaterial = nullptr;
    pProjectorTextureA = pProjectorTextureB = nullptr;
}

//------------------------------------------------------------------------------
// Projector blending
//------------------------------------------------------------------------------
void GFXDevice_Draw_SetupProjectorAlphaBlending(GFXDeviceContext* pContext, uint8 iBlendMode)
{
    if (!pContext) return;
    static const uint32 aFactors[4][2] = {
        {kBlendSourceAlpha, kBlendInverseSourceAlpha}, // 0: blended by the projector's alpha
        {kBlendZero, kBlendSourceColor},               // 1: multiplies what is there
        {kBlendSourceAlpha, kBlendOne},                // 2: adds light
        {kBlendDestinationColor, kBlendSourceColor},   // 3: modulates by two
    };
    if (iBlendMode > 3) return;
    pContext->RequestState(C::kBlendSource, aFactors[iBlendMode][0]);
    pContext->RequestState(C::kBlendDestination, aFactors[iBlendMode][1]);
}

//------------------------------------------------------------------------------
// Projector passes and occlusion queries
//------------------------------------------------------------------------------
void GFXDevice::DrawProjectorPasses(float fDepthBiasAsked)
{
    if (aProjectors.GetCount() == 0 || !pProjectorMaterial) return;
    bAdditivePass = true;
    fDepthBias = -1.0f - fDepthBiasAsked;
    aPassDirLights.RemoveAll(false);
    aPassPointLights.RemoveAll(false);
    aPassMarkedPointLights.RemoveAll(false);
    // The object's material steps aside without a change of reference: it
    // comes back below.
    GFXMaterial* pKept = pMaterial;
    pMaterial = pProjectorMaterial;
    ResetMaterialOverrides();

    for (uint32 i = 0; i < aProjectors.GetCount(); i++)
    {
        const GFXProjector& o = aProjectors[i];
        const uint8 iMode = o.iBlendMode;
        if (iMode <= 3)
        {
            SetMaterialOverriddenBaseMap(o.pMap, o.eMapType);
            SetMaterialOverriddenEffectMap(iMode == 3 ? pProjectorTextureB : pProjectorTextureA,
                                           GFXMaterial::kTextureMapTypeTexture);
            pProjectorMaterial->SetTextureEffectType(kProjectorEffectTypes[iMode]);
            // Modes 0 and 2 take the projector's colour at full weight; 1 and
            // 3 weight it by its alpha.
            GFXColor c = o.cColor;
            if (iMode == 0 || iMode == 2) c = GFXColor::FromBytes(c.GetRed(), c.GetGreen(), c.GetBlue(), 255);
            cEmissiveOverride = c;
            fOpacityOverride = (float)o.cColor.GetAlpha() / 255.0f;
            fOpacityOverrideWeight = 1.0f;
        }
        if (!SetupRS() || !SetupVPU() || !SetupFPU() || !SetupVPU2()) continue;
        C* p = C::GetCurrent();
        if (!p) continue;

        p->RequestState(C::kBlend, true);
        p->RequestState(C::kAlphaTest, !bVendorIsImagination);
        p->RequestState(C::kFogColor, iMode == 0 || iMode > 3 ? oFog.cColor : GFXColor(kProjectorFogColors[iMode]));
        p->RequestState(C::kAlphaReference, 0.0f);
        p->RequestState(C::kDepthWrite, false);
        GFXDevice_Draw_SetupProjectorAlphaBlending(p, iMode);

        // Stage 0: the map, from the projector's clip space into texture
        // space.
        Matrix44 mBias;
        mBias.At(0, 0) = mBias.At(1, 1) = 0.5f;
        mBias.At(3, 0) = mBias.At(3, 1) = 0.5f;
        SetGeneration(p, 0, mBias * o.mProjection * o.mWorldToProjector * mModel);
        p->SetStageState(0, C::kStageCoordinateSource, kSourceProjectedPosition);
        p->SetStageState(0, C::kStageAddressU, kAddressBorder);
        p->SetStageState(0, C::kStageAddressV, kAddressBorder);

        // Stage 1: the ramp along the projector's depth, its black first and
        // last rows just beyond the clip distances.
        const float fRange = o.fClipMax - o.fClipMin;
        const float fDelta = fRange / (float)kRampSize;
        const float fSpan = fRange + 2.0f * fDelta;
        const float k = std::fabs(fSpan) < 1e-6f ? 0.0f : 1.0f / fSpan;
        Matrix44 mRamp;
        mRamp.At(1, 1) = -k;
        mRamp.At(3, 1) = -k * (o.fClipMin - fDelta);
        Quaternion q;
        q.SetAngles(kHalfPi, 0.0f, 0.0f);
        Matrix44 mTurn;
        if (!IsNearIdentity(q)) mTurn.CreateRotation(q);
        SetGeneration(p, 1, mRamp * mTurn * o.mWorldToProjector * mModel);
        p->SetStageState(1, C::kStageCoordinateSource, kSourcePosition);
        p->SetStageState(1, C::kStageMinFilter, kMinPoint);
        p->SetStageState(1, C::kStageMagFilter, kMagPoint);

        DrawPrimitives();
        PostDrawCleanup();
    }

    pMaterial = pKept;
    ResetMaterialOverrides();
    bAdditivePass = false;
}

bool GFXDevice::SubmitInstancedOcclusionQueries(uint32 iCount, const Matrix44* pMatrices, const uint32* pQueries)
{
    if (pOcclusionQueryBackEnd) return pOcclusionQueryBackEnd->SubmitInstanced(*this, iCount, pMatrices, pQueries);
    C* p = C::GetCurrent();
    if (!p || !p->BeginInstancedDraw(iCount, pMatrices, pQueries)) return false;
    mModel.SetIdentity();
    mModelInverse.SetIdentity();
    const bool bDrawn = Draw(false, false, kDrawPassAll, 1.0f, 0.0f, 1.0f);
    p->EndInstancedDraw();
    return bDrawn;
}

//------------------------------------------------------------------------------
// Stereo mask
//------------------------------------------------------------------------------
bool GFXDevice::PrepareStencilForStereoRendering(bool bInterlaceRows)
{
    C* p = C::GetCurrent();
    if (!p || !pRenderTarget || !pRenderTarget->GetDeviceContext()) return false;
    if (!Check2DRenderingBuffer(kStereoMaskVertices)) return false;

    p->Reset();
    SetupViewport(1.0f);
    mModel.SetIdentity();
    mView.SetIdentity();
    // Pixels, shifted by half a pixel: a line on whole coordinates then runs
    // through the centres of its row (or column). On the boundary between
    // two rows the rasterizer would pick either, and the first line could
    // fall off the target.
    mProjection.CreateOrtho(Vector2(-0.5f, -0.5f), Vector2(fViewportWidth - 0.5f, fViewportHeight - 0.5f), -1.0f,
                            1.0f, false);
    SetupRS_Matrices();

    const uint32 n = bInterlaceRows ? iViewportHeight : iViewportWidth;
    const uint32 iCount = n & ~1u;
    // A target taller (or wider) than the buffer's first size gets a buffer
    // that holds its whole mask, rather than lines written past its end. It
    // grows before the streams take its memory.
    const bool bFits = iCount <= kStereoMaskVertices || Check2DRenderingBuffer(iCount);

    SetIndexSource(nullptr);
    SetColorSource(nullptr);
    SetTangentSource(nullptr);
    SetVertexSource(o2DBuffer.pBuffer);
    SetupVPU_Streams();

    // Every covered pixel fails the test, which inverts its stencil value.
    p->RequestState(C::kColorWriteMask, (uint32)0);
    p->RequestState(C::kDepthTest, false);
    p->RequestState(C::kDepthWrite, false);
    p->RequestState(C::kStencilTest, true);
    p->RequestState(C::kStencilWriteMask, 0xFFFFFFFFu);
    p->RequestState(C::kStencilFailOp, kStencilInvert);
    p->RequestState(C::kStencilDepthFailOp, kStencilKeep);
    p->RequestState(C::kStencilDepthPassOp, kStencilKeep);
    p->RequestState(C::kStencilFunction, kStencilNever);
    p->RequestState(C::kStencilReference, (uint32)1);
    p->RequestState(C::kStencilReadMask, (uint32)1);

    if (!bFixedFunction && !SetupSpecialLinkedProgram(9, 64)) return false;

    VB* pBuffer = o2DBuffer.pBuffer;
    if (iCount > 0 && bFits)
    {
        uint32 iStart = o2DBuffer.iNextFree;
        uint8 iOption = kLockOptionAppend;
        if ((uint64)iStart + iCount >= pBuffer->GetVertexCount())
        {
            iStart = 0;
            iOption = VB::kLockOptionDiscard;
        }
        if (pBuffer->Lock(VB::kLockModeWrite, iStart, iCount, iOption))
        {
            const int32 iPosition = pBuffer->GetComponentOffset(VB::kComponentPosition);
            const bool bFixed = pBuffer->UsesFixedPointValues();
            uint8* v = pBuffer->GetLockedData();
            const uint32 iStride = pBuffer->GetStride();
            for (uint32 i = 0; i < n / 2 && iPosition >= 0; i++)
            {
                const float f = (float)(2 * i);
                uint8* a = v + (2 * i) * iStride + iPosition;
                uint8* b = a + iStride;
                if (bInterlaceRows)
                {
                    WritePosition(a, bFixed, 0.0f, f);
                    WritePosition(b, bFixed, fViewportWidth, f);
                }
                else
                {
                    WritePosition(a, bFixed, f, 0.0f);
                    WritePosition(b, bFixed, f, fViewportHeight);
                }
            }
            pBuffer->Unlock();
            ePrimitiveType = 3;
            o2DBuffer.iRangeStart = iStart;
            o2DBuffer.iNextFree = iStart + iCount;
            const bool bWasIn2D = bIn2D;
            bIn2D = true;
            DrawPrimitives();
            bIn2D = bWasIn2D;
        }
    }

    SetIndexSource(nullptr);
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetMaterial(nullptr);
    PostDrawCleanup();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
