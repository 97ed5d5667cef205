//------------------------------------------------------------------------------
// Graphics device: texture mapping modifiers. A map's modifier may have the
// device generate its coordinates from the vertex position, and animates its
// offset and scale with waves over the device time; the renderer adds an
// offset, a scale and a rotation per mesh subset. One stage's coordinate
// source, generation matrix and texture matrix come out of it.
//
// The OpenGL ES back end sends the texture matrix but has no coordinate
// generation: the source and generation matrix are requested for back ends
// and vertex programs that read them.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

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

// Generation kinds of the vertex-unit configuration.
enum : uint8
{
    kGenerationKind1 = 1,
    kGenerationPlanar = 2,
    kGenerationProjected = 3,
};

// Bits of a modifier's animated components.
enum : uint8
{
    kAnimatedOffsetU = 0x1,
    kAnimatedOffsetV = 0x2,
    kAnimatedScaleU = 0x4,
    kAnimatedScaleV = 0x8,
};

// The mathematical row r of a column-layout matrix.
void GetRow(const Matrix44& m, int r, float aRow[4])
{
    for (int c = 0; c < 4; c++) aRow[c] = m.At(c, r);
}

// Writes the stage's matrix (generation or texture) when it differs, marking
// the texture-matrix field dirty so that the back end reloads it.
void SetStageMatrix(C* pContext, uint32 iStage, float* pStored, const float aMatrix[16])
{
    if (memcmp(pStored, aMatrix, 16 * sizeof(float)) == 0) return;
    memcpy(pStored, aMatrix, 16 * sizeof(float));
    C::TextureStage& s = pContext->aStages[iStage];
    s.iDirty |= 1u << C::kStageTextureMatrix;
    if (pContext->iStagesToApply < iStage + 1) pContext->iStagesToApply = iStage + 1;
}

} // namespace

Matrix44 GFXDevice::ComputeTileMatrix() const
{
    Matrix44 oTile;
    oTile.SetIdentity();
    oTile.At(0, 0) = vTileScale.x;
    oTile.At(3, 0) = vTileOffset.x;
    oTile.At(1, 1) = vTileScale.y;
    oTile.At(3, 1) = vTileOffset.y;
    return oTile;
}

void GFXDevice::SetupTextureMappingModifier(const GFXMaterial::TextureMappingModifier* pModifier,
                                            const Vector2& vOffset, const Vector2& vScale, const Vector3& vRotation,
                                            uint32 iStage)
{
    C* pContext = C::GetCurrent();
    if (!pContext || iStage >= C::kStageCount) return;
    C::TextureStage& s = pContext->aStages[iStage];

    // 1. Generation from the vertex position.
    const uint8 iKind = pModifier ? pModifier->iMappingKind : 0;
    if (iKind >= 1 && iKind <= 8)
    {
        // Rows s, t, r, q of the generation, as rows of source matrices.
        float aRows[4][4] = {};
        uint32 eSource = kSourcePosition;
        uint8 iGeneration = kGenerationPlanar;
        static const int aPlanarRows[3][4] = {{0, 1, 2, 3}, {1, 2, 2, 3}, {0, 2, 2, 3}};
        if (iKind == 1)
        {
            eSource = kSourceMappingKind1;
            iGeneration = kGenerationKind1;
        }
        else if (iKind == 5)
        {
            // Clip space to texture space, then into the current tile.
            Matrix44 oBias;
            oBias.SetIdentity();
            oBias.At(0, 0) = 0.5f;
            oBias.At(3, 0) = 0.5f;
            oBias.At(1, 1) = 0.5f;
            oBias.At(3, 1) = 0.5f;
            const Matrix44 g = ComputeTileMatrix() * oBias * mProjection * mView * mModel;
            for (int r = 0; r < 4; r++) GetRow(g, r, aRows[r]);
            eSource = kSourceProjectedPosition;
            iGeneration = kGenerationProjected;
        }
        else
        {
            // Kinds 2 to 4 project the world position, 6 to 8 the object's.
            Matrix44 oIdentity;
            const Matrix44& m = iKind <= 4 ? mModel : oIdentity;
            const int* pRows = aPlanarRows[(iKind <= 4 ? iKind - 2 : iKind - 6)];
            for (int r = 0; r < 4; r++) GetRow(m, pRows[r], aRows[r]);
        }
        pContext->SetStageState(iStage, C::kStageCoordinateSource, eSource);
        if (iKind != 1) SetStageMatrix(pContext, iStage, s.mGeneration, &aRows[0][0]);
        oVPUConfig.aGenerationKinds[iStage] = iGeneration;
    }

    // 2. Nothing moves the coordinates: the caller's texture matrix stays.
    const uint8 iAnimated = pModifier ? pModifier->iAnimatedComponents : 0;
    const float fAngle = vRotation.z;
    if (iAnimated == 0 && vOffset.x == 0.0f && vOffset.y == 0.0f && vScale.x == 1.0f && vScale.y == 1.0f &&
        std::fabs(fAngle) < Math::kEpsilon)
        return;

    // 3. The animated values at the device time.
    const float t = fTime;
    const float su = vScale.x * ((iAnimated & kAnimatedScaleU) ? pModifier->oScaleU.Evaluate(t) : 1.0f);
    const float sv = vScale.y * ((iAnimated & kAnimatedScaleV) ? pModifier->oScaleV.Evaluate(t) : 1.0f);
    const float ou = vOffset.x + ((iAnimated & kAnimatedOffsetU) ? pModifier->oOffsetU.Evaluate(t) : 0.0f);
    const float ov = vOffset.y + ((iAnimated & kAnimatedOffsetV) ? pModifier->oOffsetV.Evaluate(t) : 0.0f);

    // 4. u' = su u + ou, v' = sv v + ov; with a rotation about the centre
    // (cu, cv), the offset moves the coordinates before they turn:
    // u' = su (cos du + sin dv) + cu, v' = sv (-sin du + cos dv) + cv with
    // du = u - cu + ou, dv = v - cv + ov.
    Matrix44 m;
    m.SetIdentity();
    if (std::fabs(fAngle) < Math::kEpsilon)
    {
        m[0] = su;
        m[5] = sv;
        m[12] = ou;
        m[13] = ov;
    }
    else
    {
        const float c = std::cos(fAngle), n = std::sin(fAngle);
        const float cu = vRotation.x, cv = vRotation.y;
        const float du = ou - cu, dv = ov - cv;
        m[0] = su * c;
        m[4] = su * n;
        m[1] = -sv * n;
        m[5] = sv * c;
        m[12] = su * (c * du + n * dv) + cu;
        m[13] = sv * (-n * du + c * dv) + cv;
    }

    // 5. The stage transforms its coordinates by it.
    SetStageMatrix(pContext, iStage, s.mTexture, m.GetElements());
    pContext->SetStageState(iStage, C::kStageTextureMatrix, (uint32)1);
    oVPUConfig.aTextureMatrix[iStage] = 1;
}

bool GFXDevice::SetLightMapMappingModifier(const Vector2& vOffset, const Vector2& vScale)
{
    // Only components that move the coordinates become (constant) waves.
    auto Constant = [this](uint32 iWave, uint8 iBit, float fValue) {
        Wave& w = aLightMapModifiers[iWave];
        w.iType = Wave::kTypeConstant;
        w.fAmplitude = 0.0f;
        w.fBase = fValue;
        iLightMapModifierFlags |= iBit;
    };
    iLightMapModifierFlags = 0;
    if (vScale.x != 1.0f) Constant(0, kAnimatedScaleU, vScale.x);
    if (vScale.y != 1.0f) Constant(1, kAnimatedScaleV, vScale.y);
    if (vOffset.x != 0.0f) Constant(2, kAnimatedOffsetU, vOffset.x);
    if (vOffset.y != 0.0f) Constant(3, kAnimatedOffsetV, vOffset.y);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
