//------------------------------------------------------------------------------
// Graphics device: 2D mode and filled or outlined rectangles in the 2D space
// of -1 to 1, drawn from client memory with the shape's colour.
//
// Textured and rotated shapes need the device's texture and dynamic-buffer
// resources; until a shape is given a texture the device draws the plain
// colour, which is all the blend-to-colour fade asks for.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

namespace Torvane
{
namespace EngineCore
{

bool GFXDevice::Draw2DBegin(bool, float fAspect)
{
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext) return false;
    pContext->Reset();
    RemoveAllLights();
    mView.SetIdentity();
    mProjection.CreateOrtho(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), -1.0f, 1.0f, false);
    pContext->mView.SetIdentity();
    pContext->mModel.SetIdentity();
    pContext->mProjection = mProjection;
    pIndexSource = nullptr;
    pColorSource = pTangentSource = nullptr;
    SetupViewport(fAspect);

    typedef GFXDeviceContext C;
    pContext->RequestState(C::kShadeModel, (uint32)0x8000000);
    pContext->RequestState(C::kAlphaTest, false);
    pContext->RequestState(C::kAlphaReference, 0.0f);
    pContext->RequestState(C::kColorWriteMask, (uint32)15);
    pContext->RequestState(C::kDepthTest, false);
    pContext->RequestState(C::kDepthWrite, false);
    pContext->RequestState(C::kLighting, false);
    pContext->RequestState(C::kBlend, true);
    pContext->RequestState(C::kBlendSource, (uint32)0x100);
    pContext->RequestState(C::kBlendDestination, (uint32)0x200);
    pContext->RequestState(C::kCullFace, false);
    pContext->RequestState(C::kFog, false);
    pContext->RequestState(C::kColorMaterial, false);
    pContext->RequestState(C::kNormalize, false);
    pContext->RequestState(C::kPolygonOffsetFill, false);
    pContext->RequestState(C::kLineSmooth, true);
    bIn2D = true;
    return true;
}

bool GFXDevice::Draw2DEnd()
{
    if (GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent())
        pContext->RequestState(GFXDeviceContext::kLineSmooth, false);
    pIndexSource = nullptr;
    pVertexSource = pColorSource = nullptr;
    pMaterial = nullptr;
    for (bool& b : aPerDrawFlags) b = false;
    fDrawOpacity = 0.0f;
    bIn2D = false;
    return true;
}

bool GFXDevice::Draw2DRectangle(const Vector2& p0, const Vector2& p1, float, bool bFilled, GFXColor cColor,
                                uint8 iBlendKind, GFXTexture*, float, float, float, float, float, float, float,
                                float, bool, bool, uint8)
{
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext || !bIn2D) return true;

    // Stages that cannot scale colours get them doubled here instead.
    if (!bCombineForColors && !bFragmentPrograms && !bColorScaleInStages)
    {
        auto Double = [](uint8 c) -> uint8 { return c >= 128 ? 255 : (uint8)(c * 2); };
        cColor = GFXColor::FromBytes(Double(cColor.GetRed()), Double(cColor.GetGreen()), Double(cColor.GetBlue()),
                                     cColor.GetAlpha());
    }

    typedef GFXDeviceContext C;
    if (iBlendKind != 0 || !bFilled || cColor.GetAlpha() < 255)
    {
        pContext->RequestState(C::kBlend, true);
        GFXDevice_Draw2D_SetupAlphaBlending(iBlendKind);
    }
    else
    {
        pContext->RequestState(C::kBlend, false);
        pContext->RequestState(C::kAlphaTest, false);
    }
    pContext->RequestState(C::kColor, cColor);
    pContext->RequestState(C::kEmissive, cColor);
    pContext->RequestState(C::kTextureEnvColor, cColor);

    // An outline closes on its first corner.
    const float aVertices[5][3] = {
        {p0.x, p0.y, 0.0f}, {p1.x, p0.y, 0.0f}, {p1.x, p1.y, 0.0f}, {p0.x, p1.y, 0.0f}, {p0.x, p0.y, 0.0f}};
    GFXDeviceContext::Stream& oPosition = pContext->aStreams[GFXDeviceContext::kStreamPosition];
    oPosition.pData = aVertices;
    oPosition.iBuffer = 0;
    oPosition.iStride = sizeof(aVertices[0]);
    oPosition.iOffset = 0;
    pContext->ApplyChanges();
    const uint32 iCount = bFilled ? 4 : 5;
    // The context draws take GL primitive codes: a fan (6) or a line strip (3).
    pContext->DrawPrimitive(bFilled ? 6u : 3u, 0, iCount);
    // The vertices live on this stack frame only.
    oPosition = GFXDeviceContext::Stream{};
    iDrawCalls++;
    iTriangles += bFilled ? 2 : 0;
    iVertices += iCount;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
