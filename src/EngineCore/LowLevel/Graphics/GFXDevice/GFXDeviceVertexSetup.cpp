//------------------------------------------------------------------------------
// Graphics device: the vertex-unit steps of a fixed-function lighting pass.
// Skinned meshes are skinned on the processor into the device's skinning
// buffer, used as a ring: consecutive skinned draws append behind each other
// and only a wrap discards, so no draw waits for the previous upload. Then
// the vertex streams of the pass are bound on the current context.
//
// Performance rules: the skinning loop allocates nothing, and normals are
// skinned only for lit passes.
//
// Sections: stream helpers; software skinning; streams; the steps.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

// Lock option of an append into a ring: the rest of the buffer is kept.
const uint8 kLockOptionAppend = 2;
// At most four influences fit the weight and joint-index components.
const uint32 kMaxInfluences = 4;

//------------------------------------------------------------------------------
// Stream helpers
//------------------------------------------------------------------------------

// Binds one component of a buffer to a stream slot: its hardware buffer, or
// its system copy when it has none.
void BindStream(C* p, uint32 iSlot, const VB* pBuffer, int32 iComponentOffset, uint32 iBase, bool bFromSource)
{
    if (!pBuffer || iComponentOffset < 0) return;
    const uint32 iBuffer = pBuffer->GetHardwareBuffer();
    const void* pData = iBuffer ? nullptr : pBuffer->GetVertexData();
    if (!iBuffer && !pData) return;
    C::Stream& o = p->aStreams[iSlot];
    o.pData = pData;
    o.iBuffer = iBuffer;
    o.iStride = pBuffer->GetStride();
    o.iOffset = iBase + (uint32)iComponentOffset;
    if (pData) p->iStreamMask0 |= (uint16)(1u << iSlot);
    if (bFromSource) p->iStreamMask1 |= (uint16)(1u << iSlot);
}

inline void ReadVector3(const uint8* p, float a[3]) { memcpy(a, p, 12); }
inline void WriteVector3(uint8* p, const float a[3]) { memcpy(p, a, 12); }

// Skins n vertices of the source's layout into the target's layout: each
// influence adds weight x (joint matrix x position) while the weights last;
// the sums are taken back from the 0..255 weight scale.
void SkinVertices(const VB* pSource, const uint8* pIn, const VB* pTarget, uint8* pOut, uint32 n,
                  const Matrix44* const* aJoints, uint32 iJoints, bool bNormals, bool bSwapRedBlue)
{
    const uint32 iInStride = pSource->GetStride(), iOutStride = pTarget->GetStride();
    const int32 iPosition = pSource->GetComponentOffset(VB::kComponentPosition);
    const int32 iNormal = pSource->GetComponentOffset(VB::kComponentNormal);
    const int32 iTexCoord = pSource->GetComponentOffset(VB::kComponentTexCoord0);
    const int32 iColor = pSource->GetComponentOffset(VB::kComponentColor);
    const int32 iWeights = pSource->GetComponentOffset(VB::kComponentWeights);
    const int32 iJointIndices = pSource->GetComponentOffset(VB::kComponentJointIndices);
    const int32 iOutPosition = pTarget->GetComponentOffset(VB::kComponentPosition);
    const int32 iOutNormal = pTarget->GetComponentOffset(VB::kComponentNormal);
    const int32 iOutTexCoord = pTarget->GetComponentOffset(VB::kComponentTexCoord0);
    const int32 iOutColor = pTarget->GetComponentOffset(VB::kComponentColor);
    const bool bSkinNormals = bNormals && iNormal >= 0 && iOutNormal >= 0;
    const bool bTexCoords = iTexCoord >= 0 && iOutTexCoord >= 0;
    const bool bColors = iColor >= 0 && iOutColor >= 0;
    const uint32 iInfluences =
        pSource->GetSkinningInfluences() < kMaxInfluences ? pSource->GetSkinningInfluences() : kMaxInfluences;
    const float kScale = 1.0f / 255.0f;

    for (uint32 v = 0; v < n; v++, pIn += iInStride, pOut += iOutStride)
    {
        float p[3], q[3] = {0.0f, 0.0f, 0.0f};
        float nIn[3] = {0.0f, 0.0f, 0.0f}, nOut[3] = {0.0f, 0.0f, 0.0f};
        ReadVector3(pIn + iPosition, p);
        if (bSkinNormals) ReadVector3(pIn + iNormal, nIn);
        for (uint32 k = 0; k < iInfluences; k++)
        {
            const uint8 iWeight = pIn[iWeights + k];
            if (iWeight == 0) break;
            // A joint the skeleton does not have moves nothing.
            const uint8 iJoint = pIn[iJointIndices + k];
            if (iJoint >= iJoints || !aJoints[iJoint]) continue;
            const float* m = aJoints[iJoint]->GetElements();
            const float w = (float)iWeight;
            q[0] += w * (m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]);
            q[1] += w * (m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]);
            q[2] += w * (m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
            if (bSkinNormals)
            {
                nOut[0] += w * (m[0] * nIn[0] + m[4] * nIn[1] + m[8] * nIn[2]);
                nOut[1] += w * (m[1] * nIn[0] + m[5] * nIn[1] + m[9] * nIn[2]);
                nOut[2] += w * (m[2] * nIn[0] + m[6] * nIn[1] + m[10] * nIn[2]);
            }
        }
        for (float& f : q) f *= kScale;
        WriteVector3(pOut + iOutPosition, q);
        if (bSkinNormals)
        {
            for (float& f : nOut) f *= kScale;
            const float fLength2 = nOut[0] * nOut[0] + nOut[1] * nOut[1] + nOut[2] * nOut[2];
            if (fLength2 < 1e-10f)
            {
                nOut[0] = nOut[1] = nOut[2] = 0.0f;
            }
            else
            {
                const float fInverse = 1.0f / std::sqrt(fLength2);
                for (float& f : nOut) f *= fInverse;
            }
            WriteVector3(pOut + iOutNormal, nOut);
        }
        if (bTexCoords) memcpy(pOut + iOutTexCoord, pIn + iTexCoord, 8);
        if (bColors)
        {
            uint8* c = pOut + iOutColor;
            memcpy(c, pIn + iColor, 4);
            if (bSwapRedBlue)
            {
                const uint8 t = c[0];
                c[0] = c[2];
                c[2] = t;
            }
        }
    }
}

} // namespace

//------------------------------------------------------------------------------
// Software skinning
//------------------------------------------------------------------------------

bool GFXDevice::SetupVPU_SkinningC()
{
    bSkinnedRangeWritten = false;
    VB* pSource = pVertexSource;
    if (!pSource) return true;
    const uint32 n = pSource->GetVertexCount();
    // An empty mesh has nothing to skin (and a lock of 0 vertices would take
    // the whole buffer).
    if (n == 0)
    {
        aPerDrawFlags[kPerDrawSkinningByProgram] = false;
        return true;
    }
    if (!CheckSkinningBuffer(n)) return false;
    VB* pTarget = oSkinningBuffer.pBuffer;
    const uint32 iJoints = aSkinningMatrices.GetCount();
    const int32 iSourcePosition = pSource->GetComponentOffset(VB::kComponentPosition);
    const int32 iWeights = pSource->GetComponentOffset(VB::kComponentWeights);
    const int32 iJointIndices = pSource->GetComponentOffset(VB::kComponentJointIndices);
    if (iJoints != 0 && iSourcePosition >= 0 && iWeights >= 0 && iJointIndices >= 0 &&
        pSource->Lock(VB::kLockModeRead, 0, n))
    {
        uint32 iStart = oSkinningBuffer.iNextFree;
        uint8 iOption = kLockOptionAppend;
        if ((uint64)iStart + n >= pTarget->GetVertexCount())
        {
            iStart = 0;
            iOption = VB::kLockOptionDiscard;
        }
        if (pTarget->Lock(VB::kLockModeWrite, iStart, n, iOption))
        {
            const bool bNormals = aPassDirLights.GetCount() + aPassPointLights.GetCount() +
                                      aPassMarkedPointLights.GetCount() >
                                  0;
            SkinVertices(pSource, pSource->GetLockedData(), pTarget, pTarget->GetLockedData(), n,
                         &aSkinningMatrices[0], iJoints, bNormals, bVertexColorsBGRA);
            oSkinningBuffer.iRangeStart = iStart;
            oSkinningBuffer.iNextFree = iStart + n;
            bSkinnedRangeWritten = true;
            pTarget->Unlock();
        }
        pSource->Unlock();
    }
    aPerDrawFlags[kPerDrawSkinningByProgram] = false;
    return true;
}

//------------------------------------------------------------------------------
// Streams
//------------------------------------------------------------------------------

bool GFXDevice::SetupVPU_Streams()
{
    C* p = C::GetCurrent();
    if (!p) return true;
    for (C::Stream& o : p->aStreams) o = C::Stream{};
    p->iStreamMask0 = p->iStreamMask1 = 0;
    aPerDrawFlags[kPerDrawVertexColors] = false;
    if (!pVertexSource)
    {
        p->RequestState(C::kColorMaterial, false);
        return true;
    }
    if (bFixedPointVertices) pVertexSource->SetUseFixedPointValues(true);

    const bool bSkinnedOnCPU = aPerDrawFlags[kPerDrawSkinning] && !aPerDrawFlags[kPerDrawSkinningByProgram];
    // A skinned mesh that could not be skinned this time has no vertices of
    // its own in the ring: without a position stream nothing is drawn (the
    // previous skinned mesh's range would be).
    if (bSkinnedOnCPU && (!bSkinnedRangeWritten || !oSkinningBuffer.pBuffer))
    {
        p->RequestState(C::kColorMaterial, false);
        return true;
    }
    const VB* pGeometry = bSkinnedOnCPU ? oSkinningBuffer.pBuffer : pVertexSource;
    const uint32 iBase = bSkinnedOnCPU ? oSkinningBuffer.iRangeStart * pGeometry->GetStride() : 0;
    const bool bFromSource = !bSkinnedOnCPU;
    BindStream(p, C::kStreamPosition, pGeometry, pGeometry->GetComponentOffset(VB::kComponentPosition), iBase,
               bFromSource);
    BindStream(p, C::kStreamNormal, pGeometry, pGeometry->GetComponentOffset(VB::kComponentNormal), iBase,
               bFromSource);
    BindStream(p, C::kStreamTexCoord0, pGeometry, pGeometry->GetComponentOffset(VB::kComponentTexCoord0), iBase,
               bFromSource);
    // The skinning buffer carries no second set: its unit falls back to the first.
    if (!bSkinnedOnCPU)
        BindStream(p, C::kStreamTexCoord1, pGeometry, pGeometry->GetComponentOffset(VB::kComponentTexCoord1), iBase,
                   bFromSource);
    if (bUseVertexPrograms && aPerDrawFlags[kPerDrawSkinningByProgram])
    {
        BindStream(p, C::kStreamExtra0, pGeometry, pGeometry->GetComponentOffset(VB::kComponentWeights), iBase,
                   bFromSource);
        BindStream(p, C::kStreamExtra1, pGeometry, pGeometry->GetComponentOffset(VB::kComponentJointIndices), iBase,
                   bFromSource);
    }
    if (bUseFragmentPrograms && pTangentSource)
        BindStream(p, C::kStreamExtra2, pTangentSource, pTangentSource->GetTangentOffset(), 0,
                   pTangentSource == pVertexSource);

    const uint32 n = pVertexSource->GetVertexCount();
    const uint32 iFlags = pMaterial ? pMaterial->GetMaterialFlags() : 0;
    const bool bPreLit = (iFlags & GFXMaterial::kFlagPreLightingReceiver) != 0;
    // The light-map and colour sources are never skinned: they are read from
    // their own first vertex, and only when they cover every drawn vertex.
    if (pLightMapSource && pLightMap && bPreLit && (iFlags & GFXMaterial::kFlagPreLightingLightMap) &&
        !bAdditivePass && pLightMapSource->GetVertexCount() >= n)
    {
        const uint8 iSet =
            pLightMapSource->GetLightMapSet() == 0 ? VB::kComponentTexCoord0 : VB::kComponentTexCoord1;
        BindStream(p, C::kStreamLightMapTexCoord, pLightMapSource, pLightMapSource->GetComponentOffset(iSet), 0,
                   pLightMapSource == pVertexSource);
    }

    bool bColors = pColorSource && pColorSource->HasComponent(VB::kComponentColor) &&
                   pColorSource->GetVertexCount() >= n && !(bAdditivePass && !bUseVertexPrograms);
    if (bColors && pMaterial &&
        ((pMaterial->GetMaterialFlags2() & GFXMaterial::kFlag2VertexAlphaOpacity) ||
         pMaterial->GetTextureEffectType() == 3))
        bColors = bPreLit;
    aPerDrawFlags[kPerDrawVertexColors] = bColors;
    if (bColors)
        BindStream(p, C::kStreamColor, pColorSource, pColorSource->GetComponentOffset(VB::kComponentColor),
                   bSkinnedOnCPU ? 0 : iBase, pColorSource == pVertexSource && !bSkinnedOnCPU);
    p->RequestState(C::kColorMaterial, bColors);
    return true;
}

//------------------------------------------------------------------------------
// The steps
//------------------------------------------------------------------------------

bool GFXDevice::SetupVPUConfig()
{
    const VB* pSource = pVertexSource;
    const uint32 iJoints = aSkinningMatrices.GetCount();
    const bool bSkinning = pSource && pSource->HasComponent(VB::kComponentWeights);
    const bool bSkinningByProgram = bSkinning && bUseVertexPrograms && !bSoftwareSkinning && iJoints <= 64 &&
                                    iMaxVertexProgramConstants > iJoints * 3 + 32;
    aPerDrawFlags[kPerDrawSkinning] = bSkinning;
    aPerDrawFlags[kPerDrawSkinningByProgram] = bSkinningByProgram;

    // The per-stage fields belong to the texture-coordinate setup.
    VPUConfig& o = oVPUConfig;
    const uint32 iFlags = pMaterial ? pMaterial->GetMaterialFlags() : 0;
    const uint32 iFlags2 = pMaterial ? pMaterial->GetMaterialFlags2() : 0;
    const uint32 iDir = aPassDirLights.GetCount(), iPoint = aPassPointLights.GetCount(),
                 iMarked = aPassMarkedPointLights.GetCount();
    const bool bLights = iDir + iPoint + iMarked > 0;
    const bool bColors = pColorSource && pColorSource->HasComponent(VB::kComponentColor);
    const bool bPixel =
        bLights && bUseFragmentPrograms && (iFlags & GFXMaterial::kFlagPerPixelDynLighting) && bPixelLighting;
    const uint8 iEffectType = pMaterial ? (uint8)pMaterial->GetTextureEffectType() : 0;

    o.iSkinInfluences = bSkinningByProgram ? pSource->GetSkinningInfluences() : 0;
    o.iDirLights = (uint8)(bPixel ? 0 : iDir);
    o.iPointLights = (uint8)(bPixel ? 0 : iPoint);
    o.iMarkedPointLights = (uint8)(bPixel ? 0 : iMarked);
    o.bPreLitVertexColors = (iFlags & GFXMaterial::kFlagPreLightingReceiver) &&
                      !(iFlags & GFXMaterial::kFlagPreLightingLightMap) && !bAdditivePass && !bInShadow && bColors;
    o.bVertexAlpha = ((iFlags2 & GFXMaterial::kFlag2VertexAlphaOpacity) || iEffectType == 3) && bColors;
    o.bPerPixelLighting = bPixel;

    // Tangent space: the effect map of a bump effect, or a normal map that
    // per-pixel lights use and that its override leaves on.
    const bool bEffectMap1 = pMaterial && (pMaterial->GetEffectMap1() || pEffectMapOverride);
    const bool bNormalMap = pMaterial && (pMaterial->GetNormalMap() || pNormalMapOverride) &&
                            (fNormalMapStrengthOverrideWeight < 1.0f || fNormalMapStrengthOverride > 0.0f);
    o.bTangentSpace =
        pTangentSource && ((iEffectType == 10 && bEffectMap1) || (bPixel && iDir + iPoint > 0 && bNormalMap));

    o.bLightMap = (iFlags & GFXMaterial::kFlagPreLightingReceiver) &&
                  (iFlags & GFXMaterial::kFlagPreLightingLightMap) && !bAdditivePass && !bInShadow && pLightMap &&
                  pLightMapSource && iMaxTextureUnits >= 2;
    const bool bFog = this->bFog && oFog.fDensity > 0.0f;
    o.bFog0 = bFog && oFog.bDistanceFog;
    o.bFog1 = bFog && oFog.bHeightFog;
    o.bFog2 = o.bFog0 && o.bFog1 && oFog.bCombinedFog;
    o.bSecondTexCoords = pSource && pSource->HasComponent(VB::kComponentTexCoord1);
    o.iLightingData = bInShadow ? 1 : (iPoint + iMarked > 0 ? bPixel : 0);
    if (pMaterial && !bAdditivePass &&
        ((iFlags & GFXMaterial::kFlagFresnelOpacity) || pMaterial->cFresnel.iRGBA != 0))
        o.bFresnel = 1;
    else
        o.bFresnel = bInShadow ? bShadowNormalAttenuation : 0;
    // The specular colour counts only with lights to reflect.
    auto Specular = [this]() {
        return pMaterial ? GFXColor(pMaterial->cSpecular).FadeToColor(cSpecularOverride,
                                                                      (float)cSpecularOverride.GetAlpha() / 255.0f)
                         : GFXColor(0u);
    };
    o.bVertexSpecular = iDir + iPoint > 0 && !bPixel && (Specular().iRGBA & 0xFFFFFF00u) != 0;
    return true;
}

bool GFXDevice::SetupVPU()
{
    if (!SetupVPUConfig()) return false;
    return bUseVertexPrograms ? SetupVPU_PFP() : SetupVPU_FFP();
}

bool GFXDevice::SetupVPU2()
{
    return bUseVertexPrograms ? SetupVPU2_PFP() : SetupVPU2_FFP();
}

bool GFXDevice::SetupVPU_FFP()
{
    if (aPerDrawFlags[kPerDrawSkinning] && !aPerDrawFlags[kPerDrawSkinningByProgram]) SetupVPU_SkinningC();
    SetupVPU_Streams();
    return true;
}

bool GFXDevice::SetupVPU2_FFP()
{
    return true;
}

} // namespace EngineCore
} // namespace Torvane
