//------------------------------------------------------------------------------
// OpenGL ES 1.1 back end of the device context: making a context current,
// sending the changed state, vertex streams, drawing, clearing, flushing and
// presenting.
//
// Sections: engine codes to GL; current context and scene; applying changes
// (fixed-function states, material, lights, texture stages); clearing;
// streams and draws; flush and swap.
//
// Performance rule: only dirty scalar states are sent; matrices, the current
// colour, the material ambient and diffuse, the stages' textures, environment,
// addressing and filters and the client arrays are compared with the record
// of what was last sent (GFXDeviceGL_GLES.h) and sent only when they differ.
// A reset context forgets the record, so the first application after it sends
// everything.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GFXDeviceGL_GLES.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <EGL/egl.h>

namespace Torvane
{
namespace EngineCore
{

//------------------------------------------------------------------------------
// Engine codes to GL
//------------------------------------------------------------------------------
namespace GLES
{

GLenum BlendFactor(uint32 eCode, bool bDestination)
{
    switch (eCode)
    {
    case 0x20:
        return GL_ONE;
    case 0x40:
        return bDestination ? GL_SRC_COLOR : GL_ZERO;
    case 0x80:
        return bDestination ? GL_ZERO : GL_DST_COLOR;
    case 0x100:
        return GL_SRC_ALPHA;
    case 0x200:
        return GL_ONE_MINUS_SRC_ALPHA;
    case 0x400:
        return bDestination ? GL_ONE_MINUS_SRC_COLOR : GL_ZERO;
    default:
        return GL_ZERO;
    }
}

GLenum StencilFunction(uint32 eCode)
{
    switch (eCode)
    {
    case 0x400:
        return GL_LESS;
    case 0x800:
        return GL_LEQUAL;
    case 0x1000:
        return GL_GREATER;
    case 0x2000:
        return GL_GEQUAL;
    case 0x4000:
        return GL_NEVER;
    case 0x8000:
        return GL_ALWAYS;
    case 0x10000:
        return GL_EQUAL;
    case 0x20000:
        return GL_NOTEQUAL;
    default:
        return 0;
    }
}

GLenum DepthFunction(uint32 eCode)
{
    return eCode == 0x800 ? GL_LEQUAL : (eCode == 0x1000 ? GL_GREATER : 0);
}

GLenum StencilOperation(uint32 eCode)
{
    switch (eCode)
    {
    case 0x40000:
        return GL_KEEP;
    case 0x100000:
        return GL_REPLACE;
    case 0x200000:
        return GL_INCR;
    case 0x400000:
        return GL_DECR;
    case 0x800000:
        return GL_INVERT;
    default:
        return GL_ZERO;
    }
}

GLenum CullFace(uint32 eCode)
{
    return eCode == 0x1000000 ? GL_FRONT : (eCode == 0x2000000 ? GL_BACK : 0);
}

GLenum ShadeModel(uint32 eCode)
{
    return eCode == 0x4000000 ? GL_FLAT : (eCode == 0x8000000 ? GL_SMOOTH : 0);
}

GLenum StageArgument(uint32 eCode)
{
    switch (eCode)
    {
    case 6:
        return GL_PRIMARY_COLOR;
    case 7:
        return GL_PREVIOUS;
    case 8:
        return GL_CONSTANT;
    case 9:
        return GL_TEXTURE;
    case 10:
        return GL_TEXTURE0;
    case 11:
        return GL_TEXTURE1;
    default:
        return 0;
    }
}

GLenum StageAddressing(uint32 eCode, bool bMirroredRepeat)
{
    switch (eCode)
    {
    case 19:
        return GL_REPEAT;
    case 20:
        return bMirroredRepeat ? GL_MIRRORED_REPEAT_OES : GL_REPEAT;
    case 21:
    case 22:
        return GL_CLAMP_TO_EDGE;
    default:
        return 0;
    }
}

GLenum MagnificationFilter(uint32 eCode)
{
    return eCode == 29 ? GL_NEAREST : (eCode == 30 ? GL_LINEAR : 0);
}

GLenum MinificationFilter(uint32 eMin, uint32 eMag, bool bMipmaps)
{
    const GLenum eMagFilter = MagnificationFilter(eMag);
    if (eMagFilter == 0) return 0;
    const bool bLinear = eMagFilter == GL_LINEAR;
    switch (eMin)
    {
    case 23:
    case 26:
        return eMagFilter;
    case 24:
    case 27:
        return bMipmaps ? (bLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST) : eMagFilter;
    case 25:
    case 28:
        return bMipmaps ? (bLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR) : eMagFilter;
    default:
        return 0;
    }
}

//------------------------------------------------------------------------------
// The record of what was sent
//------------------------------------------------------------------------------
namespace
{
const uint32 kUnits = GFXDeviceContext::kStageCount;
// Parameters are kept for texture names below this; others are always sent.
const uint32 kTrackedTextureNames = 4096;
const GLuint kUnknownName = 0xFFFFFFFFu;

// A client array pointer as last sent: its buffer, its address or offset and
// its stride.
struct SentPointer
{
    bool bKnown;
    GLuint iBuffer;
    const void* pAddress;
    GLsizei iStride;
};

// Known while its generation is the record's: forgetting them all is one
// increment, not a sweep of the whole table at every reset.
struct SentTextureParameters
{
    uint32 iGeneration;
    GLint iWrapS, iWrapT, iMagFilter, iMinFilter;
    bool bAnisotropy;
    GLfloat fAnisotropy;
};

enum PointerSlot : uint32
{
    kPointerVertex,
    kPointerNormal,
    kPointerColor,
    kPointerTexCoord0,
    kPointerCount = kPointerTexCoord0 + kUnits
};

struct SentState
{
    GLenum eMatrixMode; // 0: unknown
    bool bProjection, bModelView;
    float aProjection[16], aView[16], aModel[16];
    bool bColor, bAmbient, bDiffuse;
    // The colours as the engine's words: each byte is sent as its own 16.16
    // value, so equal words mean equal values sent.
    uint32 iColor, iAmbient;
    GLuint iActiveUnit, iClientUnit; // kUnknownName: unknown
    GLuint aTextures[kUnits];
    int8 aTextureEnabled[kUnits]; // -1: unknown
    bool aEnvKnown[kUnits];
    GLint aEnvMode[kUnits];
    uint32 aEnvColor[kUnits];
    GLuint iArrayBuffer, iElementBuffer;
    int8 aClientStates[kPointerCount]; // -1: unknown
    SentPointer aPointers[kPointerCount];
    // Counts every change of the two above, forgetting included; never 0.
    uint32 iArrayChanges;
    uint32 iParameterGeneration; // never 0, which no known entry holds
    SentTextureParameters aParameters[kTrackedTextureNames];
};

SentState oSent;

void ArraysChanged()
{
    if (++oSent.iArrayChanges == 0) oSent.iArrayChanges = 1;
}

void Forget(SentState& g)
{
    g.eMatrixMode = 0;
    g.bProjection = g.bModelView = g.bColor = g.bAmbient = g.bDiffuse = false;
    g.iActiveUnit = g.iClientUnit = kUnknownName;
    for (uint32 i = 0; i < kUnits; i++)
    {
        g.aTextures[i] = kUnknownName;
        g.aTextureEnabled[i] = -1;
        g.aEnvKnown[i] = false;
    }
    g.iArrayBuffer = g.iElementBuffer = kUnknownName;
    for (uint32 i = 0; i < kPointerCount; i++)
    {
        g.aClientStates[i] = -1;
        g.aPointers[i].bKnown = false;
    }
    ArraysChanged();
    if (++g.iParameterGeneration == 0)
    {
        for (SentTextureParameters& o : g.aParameters) o.iGeneration = 0;
        g.iParameterGeneration = 1;
    }
}

struct ForgetAtStart
{
    ForgetAtStart() { Forget(oSent); }
} oForgetAtStart;

// The bound texture's parameters, or null when its name is not tracked. A
// texture first met holds values no parameter has, so that each is sent.
SentTextureParameters* BoundParameters()
{
    if (oSent.iActiveUnit >= kUnits) return nullptr;
    const GLuint iName = oSent.aTextures[oSent.iActiveUnit];
    if (iName == kUnknownName || iName >= kTrackedTextureNames) return nullptr;
    SentTextureParameters& o = oSent.aParameters[iName];
    if (o.iGeneration != oSent.iParameterGeneration)
    {
        o.iWrapS = o.iWrapT = o.iMagFilter = o.iMinFilter = -1;
        o.bAnisotropy = false;
        o.iGeneration = oSent.iParameterGeneration;
    }
    return &o;
}

void EnableTexture2D(uint32 iUnit, bool bOn)
{
    if (oSent.aTextureEnabled[iUnit] == (bOn ? 1 : 0)) return;
    if (bOn)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    oSent.aTextureEnabled[iUnit] = bOn ? 1 : 0;
}

void ClientState(uint32 iSlot, GLenum eArray, bool bOn)
{
    if (oSent.aClientStates[iSlot] == (bOn ? 1 : 0)) return;
    if (bOn)
        glEnableClientState(eArray);
    else
        glDisableClientState(eArray);
    oSent.aClientStates[iSlot] = bOn ? 1 : 0;
    ArraysChanged();
}

void TexParameter(SentTextureParameters* p, GLint SentTextureParameters::*pField, GLenum eName, GLint iValue)
{
    if (p && p->*pField == iValue) return;
    glTexParameteri(GL_TEXTURE_2D, eName, iValue);
    if (p) p->*pField = iValue;
}
} // namespace

void ForgetSentState()
{
    Forget(oSent);
}

void ActiveTexture(uint32 iUnit)
{
    if (oSent.iActiveUnit == iUnit) return;
    glActiveTexture(GL_TEXTURE0 + iUnit);
    oSent.iActiveUnit = iUnit;
}

void ClientActiveTexture(uint32 iUnit)
{
    if (oSent.iClientUnit == iUnit) return;
    glClientActiveTexture(GL_TEXTURE0 + iUnit);
    oSent.iClientUnit = iUnit;
}

void BindTexture(uint32 iUnit, GLuint iName)
{
    ActiveTexture(iUnit);
    if (iUnit < kUnits && oSent.aTextures[iUnit] == iName) return;
    glBindTexture(GL_TEXTURE_2D, iName);
    if (iUnit < kUnits) oSent.aTextures[iUnit] = iName;
}

void BindBuffer(GLenum eTarget, GLuint iName)
{
    GLuint& iBound = eTarget == GL_ARRAY_BUFFER ? oSent.iArrayBuffer : oSent.iElementBuffer;
    if (iBound == iName) return;
    glBindBuffer(eTarget, iName);
    iBound = iName;
}

void MatrixMode(GLenum eMode)
{
    if (oSent.eMatrixMode == eMode) return;
    glMatrixMode(eMode);
    oSent.eMatrixMode = eMode;
}

void ForgetDeletedTexture(GLuint iName)
{
    if (iName == 0) return;
    for (uint32 i = 0; i < kUnits; i++)
        if (oSent.aTextures[i] == iName) oSent.aTextures[i] = 0;
    if (iName < kTrackedTextureNames) oSent.aParameters[iName].iGeneration = 0;
    if (GFXDeviceContext* p = GFXDeviceContext::GetCurrent())
        for (uint32 i = 0; i < GFXDeviceContext::kStageCount; i++)
            if (p->aStages[i].iTexture == iName)
            {
                p->aStages[i].iTexture = 0;
                p->oStreamSetUp.iChanges = 0;
            }
}

void ForgetDeletedBuffer(GLuint iName)
{
    if (iName == 0) return;
    if (oSent.iArrayBuffer == iName) oSent.iArrayBuffer = 0;
    if (oSent.iElementBuffer == iName) oSent.iElementBuffer = 0;
    // Arrays that read from the buffer read from none now.
    for (SentPointer& o : oSent.aPointers)
        if (o.bKnown && o.iBuffer == iName) o.bKnown = false;
    ArraysChanged();
}

void RestoreStage0Texture()
{
    const GFXDeviceContext* p = GFXDeviceContext::GetCurrent();
    BindTexture(0, p ? p->aStages[0].iTexture : 0);
}

} // namespace GLES

fixed32 fixed32::operator*(const fixed32& o) const
{
    if ((o.iValue & 0xFFFF) == 0) return fixed32::FromRaw((int32)((uint32)iValue * (uint32)(o.iValue >> 16)));
    const bool bNegative = (iValue < 0) != (o.iValue < 0);
    const uint32 a = iValue < 0 ? 0u - (uint32)iValue : (uint32)iValue;
    const uint32 b = o.iValue < 0 ? 0u - (uint32)o.iValue : (uint32)o.iValue;
    const uint32 ah = a >> 16, al = a & 0xFFFF, bh = b >> 16, bl = b & 0xFFFF;
    const uint32 r = ah * bh * 65536u + ah * bl + al * bh + (al * bl) / 65536u;
    return fixed32::FromRaw(bNegative ? (int32)(0u - r) : (int32)r);
}

namespace
{
// Every float the device sends as 16.16 (a fog density from a scene file, a
// script's light range) saturates rather than overflow; NaN sends 0.
inline GLfixed ToFixed(float f)
{
    return (GLfixed)Math::ToFixed(f);
}

inline GLfixed ChannelToFixed(uint8 c)
{
    return ToFixed(GFXColor::ToFloat(c));
}

// The colour's channels over 255 as 16.16, with the given alpha.
void ColorToFixed(GFXColor c, GLfixed aOut[4], GLfixed iAlpha)
{
    aOut[0] = ChannelToFixed(c.GetRed());
    aOut[1] = ChannelToFixed(c.GetGreen());
    aOut[2] = ChannelToFixed(c.GetBlue());
    aOut[3] = iAlpha;
}

void Enable(GLenum eCapability, uint32 bOn)
{
    if (bOn)
        glEnable(eCapability);
    else
        glDisable(eCapability);
}

const uint32 kStageColorOpBit = 1u << GFXDeviceContext::kStageColorOp;
const uint32 kStageAlphaOpBit = 1u << GFXDeviceContext::kStageAlphaOp;
const uint32 kStageLODBiasBit = 1u << GFXDeviceContext::kStageLODBias;
const uint32 kStageMatrixBit = 1u << GFXDeviceContext::kStageTextureMatrix;
} // namespace

//------------------------------------------------------------------------------
// Current context and scene
//------------------------------------------------------------------------------
bool GFXDeviceContext::SetCurrent_GLES(GFXDeviceContext* pContext)
{
    if (pContext == __pCurrentGFXDeviceContext) return true;
    // Every GL call below needs the context the program made for this thread.
    if (pContext && eglGetCurrentContext() == EGL_NO_CONTEXT) return false;
    if (GFXDeviceContext* pOld = __pCurrentGFXDeviceContext)
    {
        pOld->Reset();
        pOld->ApplyChanges();
        // Whoever draws next finds no array on.
        pOld->CloseStreams_GLES();
        pOld->Flush_GLES(false);
    }
    if (pContext)
    {
        pContext->Reset();
        pContext->ApplyChanges();
    }
    else
    {
        GLES::ForgetSentState();
    }
    return true;
}

bool GFXDeviceContext::BeginScene_GLES()
{
    static const GLfixed aAmbient[4] = {65536, 65536, 65536, 0};
    glLightModelxv(GL_LIGHT_MODEL_AMBIENT, aAmbient);
    return true;
}

bool GFXDeviceContext::EndScene_GLES()
{
    CloseStreams_GLES();
    return true;
}

//------------------------------------------------------------------------------
// Applying changes
//------------------------------------------------------------------------------
void GFXDeviceContext::ApplyChanges_GLES()
{
    if (!pDevice) return;
    const GFXDevice& d = *pDevice;
    const RenderState& r = oRequested;
    auto Dirty = [this](uint32 k) { return IsStateDirty(k); };

    if (Dirty(kViewportX) || Dirty(kViewportY) || Dirty(kViewportWidth) || Dirty(kViewportHeight))
        glViewport((GLint)r.iViewportX, (GLint)r.iViewportY, (GLsizei)r.iViewportWidth, (GLsizei)r.iViewportHeight);

    ForgetSentStateAfterReset_GLES();
    ApplyMatrices_GLES();

    // Most draws change none of the switches below.
    if (iDirtyLow | iDirtyHigh)
    {
        if (Dirty(kBlend)) Enable(GL_BLEND, r.bBlend);
        if (Dirty(kBlendSource) || Dirty(kBlendDestination))
            glBlendFunc(GLES::BlendFactor(r.eBlendSource, false), GLES::BlendFactor(r.eBlendDestination, true));
        if (Dirty(kAlphaTest)) Enable(GL_ALPHA_TEST, r.bAlphaTest);
        if (Dirty(kAlphaFunction) || Dirty(kAlphaReference))
        {
            const GLenum eFunction = GLES::DepthFunction(r.eAlphaFunction);
            if (eFunction) glAlphaFuncx(eFunction, ToFixed(r.fAlphaReference));
        }
        if (Dirty(kColorMaterial)) Enable(GL_COLOR_MATERIAL, r.bColorMaterial);
        if (Dirty(kColorWriteMask))
        {
            // Alpha is kept only in render-to-texture targets; the window's
            // alpha stays as it is.
            const bool bAlpha = (r.iColorWriteMask & 8) != 0 && d.iTextureFramebufferCurrent != 0;
            glColorMask((r.iColorWriteMask & 1) != 0, (r.iColorWriteMask & 2) != 0, (r.iColorWriteMask & 4) != 0,
                        bAlpha);
        }
        if (Dirty(kCullFace)) Enable(GL_CULL_FACE, r.bCullFace);
        if (Dirty(kCullFaceMode))
            if (const GLenum e = GLES::CullFace(r.eCullFace)) glCullFace(e);
        if (Dirty(kDepthTest)) Enable(GL_DEPTH_TEST, r.bDepthTest);
        if (Dirty(kDepthFunction))
            if (const GLenum e = GLES::DepthFunction(r.eDepthFunction)) glDepthFunc(e);
        if (Dirty(kDepthWrite)) glDepthMask(r.bDepthWrite ? GL_TRUE : GL_FALSE);
        if (Dirty(kFog)) Enable(GL_FOG, r.bFog);
        if (Dirty(kFogDensity)) glFogx(GL_FOG_DENSITY, ToFixed(r.fFogDensity));
        if (Dirty(kFogColor))
        {
            GLfixed a[4];
            ColorToFixed(r.cFogColor, a, 65536);
            glFogxv(GL_FOG_COLOR, a);
        }
        if (Dirty(kLighting)) Enable(GL_LIGHTING, r.bLighting);
        if (Dirty(kNormalize)) Enable(GL_NORMALIZE, r.bNormalize);
        if (Dirty(kStencilTest)) Enable(GL_STENCIL_TEST, r.bStencilTest);
        if (Dirty(kStencilWriteMask)) glStencilMask(r.iStencilWriteMask);
        if (Dirty(kStencilFunction) || Dirty(kStencilReference) || Dirty(kStencilReadMask))
            glStencilFunc(GLES::StencilFunction(r.eStencilFunction), (GLint)r.iStencilReference, r.iStencilReadMask);
        if (Dirty(kStencilFailOp) || Dirty(kStencilDepthPassOp) || Dirty(kStencilDepthFailOp))
            glStencilOp(GLES::StencilOperation(r.eStencilFailOp), GLES::StencilOperation(r.eStencilDepthFailOp),
                        GLES::StencilOperation(r.eStencilDepthPassOp));
        if (Dirty(kPolygonOffsetFill)) Enable(GL_POLYGON_OFFSET_FILL, r.bPolygonOffsetFill);
        if (Dirty(kPolygonOffset))
        {
            const float f = r.fPolygonOffset;
            if (d.iVendor == 2)
                glPolygonOffset(f, 0.0f);
            else if (d.iVendor == 10)
                glPolygonOffset(0.0f, 0.0f);
            else
                glPolygonOffset(f, f);
        }
        if (Dirty(kLineWidth)) glLineWidthx(ToFixed(r.fLineWidth));
        if (Dirty(kLineSmooth)) Enable(GL_LINE_SMOOTH, r.bLineSmooth);
        if (Dirty(kShadeModel))
            if (const GLenum e = GLES::ShadeModel(r.eShadeModel)) glShadeModel(e);
    }

    GLES::SentState& g = GLES::oSent;
    if (!g.bColor || g.iColor != r.cColor.iRGBA)
    {
        glColor4x(ChannelToFixed(r.cColor.GetRed()), ChannelToFixed(r.cColor.GetGreen()),
                  ChannelToFixed(r.cColor.GetBlue()), ChannelToFixed(r.cColor.GetAlpha()));
        g.iColor = r.cColor.iRGBA;
        g.bColor = true;
    }
    // With colour material on, the current colour feeds the ambient and
    // diffuse material: they are sent every time then.
    const bool bMaterialTracked = !r.bColorMaterial;
    if (!bMaterialTracked) g.bAmbient = g.bDiffuse = false;
    GLfixed aMaterial[4];
    if (Dirty(kEmissive))
    {
        ColorToFixed(r.cEmissive, aMaterial, 0);
        glMaterialxv(GL_FRONT_AND_BACK, GL_EMISSION, aMaterial);
    }
    // Its alpha is sent as 0 whatever the colour's.
    const uint32 iAmbient = r.cAmbient.iRGBA & 0xFFFFFF00u;
    if (!g.bAmbient || g.iAmbient != iAmbient)
    {
        ColorToFixed(r.cAmbient, aMaterial, 0);
        glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT, aMaterial);
        g.iAmbient = iAmbient;
        g.bAmbient = bMaterialTracked;
    }
    // The material's diffuse scales the light colours below instead.
    static const GLfixed aWhite[4] = {65536, 65536, 65536, 65536};
    if (!g.bDiffuse)
    {
        glMaterialxv(GL_FRONT_AND_BACK, GL_DIFFUSE, aWhite);
        g.bDiffuse = bMaterialTracked;
    }
    if (Dirty(kSpecular))
    {
        ColorToFixed(r.cSpecular, aMaterial, 0);
        glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, aMaterial);
    }
    if (Dirty(kShininess)) glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, (GLfixed)(r.iShininess * 65536u));

    if (r.bLighting) ApplyLights_GLES();
    ApplyStages_GLES();
}

void GFXDeviceContext::ForgetSentStateAfterReset_GLES()
{
    if (!(iFlags & kFlagForgetSent)) return;
    iFlags &= ~kFlagForgetSent;
    GLES::ForgetSentState();
}

void GFXDeviceContext::ApplyMatrices_GLES()
{
    GLES::SentState& g = GLES::oSent;
    if (!g.bProjection || memcmp(g.aProjection, mProjection.aElements, sizeof(g.aProjection)) != 0)
    {
        GLES::MatrixMode(GL_PROJECTION);
        glLoadMatrixf(mProjection.aElements);
        memcpy(g.aProjection, mProjection.aElements, sizeof(g.aProjection));
        g.bProjection = true;
    }
    if (!g.bModelView || memcmp(g.aModel, mModel.aElements, sizeof(g.aModel)) != 0 ||
        memcmp(g.aView, mView.aElements, sizeof(g.aView)) != 0)
    {
        GLES::MatrixMode(GL_MODELVIEW);
        // One load of the product: an identity view leaves the model as it is.
        static const float aIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (memcmp(mView.aElements, aIdentity, sizeof(aIdentity)) == 0)
            glLoadMatrixf(mModel.aElements);
        else
            glLoadMatrixf((mView * mModel).aElements);
        memcpy(g.aView, mView.aElements, sizeof(g.aView));
        memcpy(g.aModel, mModel.aElements, sizeof(g.aModel));
        g.bModelView = true;
    }
    GLES::MatrixMode(GL_MODELVIEW);
}

void GFXDeviceContext::ApplyLights_GLES()
{
    const RenderState& r = oRequested;
    // GL has eight light slots; lights past them are dropped rather than
    // sent to slots that do not exist.
    const uint32 iSlots = pDevice->iMaxLights < 8 ? pDevice->iMaxLights : 8;
    static const GLfixed aBlack[4] = {0, 0, 0, 0};
    static const GLfixed aSpecular[4] = {65536, 65536, 65536, 0};
    uint32 iLight = 0;
    auto SendLight = [&](GFXColor cColor, const float aVector[3], float w, float fAttenuation) {
        if (iLight >= iSlots) return;
        const GLenum eLight = GL_LIGHT0 + iLight++;
        glEnable(eLight);
        glLightxv(eLight, GL_AMBIENT, aBlack);
        const GLfixed aDiffuse[4] = {
            (fixed32::FromRaw(ChannelToFixed(cColor.GetRed())) *
             fixed32::FromRaw(ChannelToFixed(r.cDiffuse.GetRed()))).iValue,
            (fixed32::FromRaw(ChannelToFixed(cColor.GetGreen())) *
             fixed32::FromRaw(ChannelToFixed(r.cDiffuse.GetGreen()))).iValue,
            (fixed32::FromRaw(ChannelToFixed(cColor.GetBlue())) *
             fixed32::FromRaw(ChannelToFixed(r.cDiffuse.GetBlue()))).iValue,
            0};
        glLightxv(eLight, GL_DIFFUSE, aDiffuse);
        glLightxv(eLight, GL_SPECULAR, aSpecular);
        const GLfloat aPosition[4] = {aVector[0], aVector[1], aVector[2], w};
        glLightfv(eLight, GL_POSITION, aPosition);
        glLightx(eLight, GL_CONSTANT_ATTENUATION, 65536);
        glLightf(eLight, GL_LINEAR_ATTENUATION, fAttenuation);
        glLightf(eLight, GL_QUADRATIC_ATTENUATION, fAttenuation);
    };
    for (uint32 i = 0; i < aDirLightRecords.GetCount(); i++)
        SendLight(aDirLightRecords[i].cColor, aDirLightRecords[i].aDirection, 0.0f, 0.0f);
    for (uint32 i = 0; i < aPntLightRecords.GetCount(); i++)
        SendLight(aPntLightRecords[i].cColor, aPntLightRecords[i].aPosition, 1.0f, aPntLightRecords[i].fInverseRange);
    for (uint32 i = iLight; i < 8; i++) glDisable(GL_LIGHT0 + i);
}

void GFXDeviceContext::ApplyStages_GLES()
{
    const GFXDevice& d = *pDevice;
    const uint32 iUnits = d.iMaxTextureUnits < kStageCount ? d.iMaxTextureUnits : kStageCount;
    if (IsStateDirty(kTextureEnvColor)) iStagesToApply = iUnits;
    const uint32 iCount = iStagesToApply < iUnits ? iStagesToApply : iUnits;
    const GFXColor cEnv = oRequested.cTextureEnvColor;
    static const GLfloat aIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    GLES::SentState& g = GLES::oSent;
    for (uint32 i = 0; i < iCount; i++)
    {
        TextureStage& s = aStages[i];
        GLES::BindTexture(i, s.iTexture);
        // Without a texture the stage's dirty bits wait for one.
        GLES::EnableTexture2D(i, s.iTexture != 0);
        if (s.iTexture == 0) continue;
        if (s.iDirty & kStageMatrixBit)
        {
            s.iDirty &= ~kStageMatrixBit;
            GLES::MatrixMode(GL_TEXTURE);
            glLoadMatrixf(s.bTextureMatrix ? s.mTexture : aIdentity);
            GLES::MatrixMode(GL_MODELVIEW);
        }
        if (!g.aEnvKnown[i] || g.aEnvMode[i] != GL_COMBINE)
        {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            g.aEnvMode[i] = GL_COMBINE;
        }
        if (!g.aEnvKnown[i] || g.aEnvColor[i] != cEnv.iRGBA)
        {
            GLfixed aEnvColor[4];
            ColorToFixed(cEnv, aEnvColor, ChannelToFixed(cEnv.GetAlpha()));
            glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, aEnvColor);
            g.aEnvColor[i] = cEnv.iRGBA;
        }
        g.aEnvKnown[i] = true;

        if (s.iDirty & kStageColorOpBit)
        {
            s.iDirty &= ~kStageColorOpBit;
            static const GLenum aOps[5] = {GL_MODULATE, GL_MODULATE, GL_ADD, GL_INTERPOLATE, GL_REPLACE};
            if (s.eColorOp < 5)
            {
                glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, aOps[s.eColorOp]);
                glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, s.eColorOp == 1 ? 2 : 1);
            }
        }
        const uint32 aColorArgs[3] = {s.eColorArg0, s.eColorArg1, s.eColorArg2};
        const uint32 aAlphaArgs[3] = {s.eAlphaArg0, s.eAlphaArg1, s.eAlphaArg2};
        static const GLenum aColorSources[3] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB};
        static const GLenum aAlphaSources[3] = {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
        for (uint32 k = 0; k < 3; k++)
        {
            const uint32 iBit = 1u << (kStageColorArg0 + k);
            if (!(s.iDirty & iBit)) continue;
            s.iDirty &= ~iBit;
            if (const GLenum e = GLES::StageArgument(aColorArgs[k])) glTexEnvi(GL_TEXTURE_ENV, aColorSources[k], e);
        }
        if (s.iDirty & kStageAlphaOpBit)
        {
            s.iDirty &= ~kStageAlphaOpBit;
            const GLenum e = s.eAlphaOp == 0 ? GL_MODULATE
                             : s.eAlphaOp == 2 ? GL_ADD
                             : s.eAlphaOp == 4 ? GL_REPLACE
                                               : 0;
            if (e) glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, e);
        }
        for (uint32 k = 0; k < 3; k++)
        {
            const uint32 iBit = 1u << (kStageAlphaArg0 + k);
            if (!(s.iDirty & iBit)) continue;
            s.iDirty &= ~iBit;
            if (const GLenum e = GLES::StageArgument(aAlphaArgs[k])) glTexEnvi(GL_TEXTURE_ENV, aAlphaSources[k], e);
        }
        // Addressing and filters belong to the texture object.
        GLES::SentTextureParameters* t = GLES::BoundParameters();
        using P = GLES::SentTextureParameters;
        if (const GLenum e = GLES::StageAddressing(s.eAddressU, d.bTextureMirroredRepeat))
            GLES::TexParameter(t, &P::iWrapS, GL_TEXTURE_WRAP_S, (GLint)e);
        if (const GLenum e = GLES::StageAddressing(s.eAddressV, d.bTextureMirroredRepeat))
            GLES::TexParameter(t, &P::iWrapT, GL_TEXTURE_WRAP_T, (GLint)e);
        if (const GLenum eMag = GLES::MagnificationFilter(s.eMagFilter))
        {
            GLES::TexParameter(t, &P::iMagFilter, GL_TEXTURE_MAG_FILTER, (GLint)eMag);
            if (const GLenum eMin = GLES::MinificationFilter(s.eMinFilter, s.eMagFilter, d.bTextureMipmaps))
                GLES::TexParameter(t, &P::iMinFilter, GL_TEXTURE_MIN_FILTER, (GLint)eMin);
        }
        if (d.bTextureAnisotropic && (!t || !t->bAnisotropy || t->fAnisotropy != (GLfloat)s.iMaxAnisotropy))
        {
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, (GLfloat)s.iMaxAnisotropy);
            if (t)
            {
                t->bAnisotropy = true;
                t->fAnisotropy = (GLfloat)s.iMaxAnisotropy;
            }
        }
        if (d.bTextureLODBias && (s.iDirty & kStageLODBiasBit))
        {
            s.iDirty &= ~kStageLODBiasBit;
            glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, s.fLODBias);
        }
    }
    if (iCount > 0) GLES::ActiveTexture(0);
    iStagesToApply = 0;
}

//------------------------------------------------------------------------------
// Clearing
//------------------------------------------------------------------------------
void GFXDeviceContext::Clear_GLES(bool bColor, bool bDepth, bool bStencil, GFXColor cColor, bool bRed,
                                  bool bGreen, bool bBlue, bool bAlpha)
{
    if (!pDevice) return;
    GLbitfield iMask = 0;
    // The masks opened for the clear are recorded as applied and marked
    // dirty, so the next application restores the requested ones.
    if (bColor)
    {
        const bool bWriteAlpha = bAlpha && pDevice->iTextureFramebufferCurrent != 0;
        glColorMask(bRed, bGreen, bBlue, bWriteAlpha);
        oApplied.iColorWriteMask = (bRed ? 1u : 0u) | (bGreen ? 2u : 0u) | (bBlue ? 4u : 0u) | (bWriteAlpha ? 8u : 0u);
        iDirtyLow |= 1u << kColorWriteMask;
        iMask |= GL_COLOR_BUFFER_BIT;
    }
    if (bDepth)
    {
        glDepthMask(GL_TRUE);
        oApplied.bDepthWrite = 1;
        iDirtyLow |= 1u << kDepthWrite;
        iMask |= GL_DEPTH_BUFFER_BIT;
    }
    if (bStencil)
    {
        glStencilMask(0xFFFFFFFFu);
        oApplied.iStencilWriteMask = 0xFFFFFFFFu;
        iDirtyLow |= 1u << kStencilWriteMask;
        iMask |= GL_STENCIL_BUFFER_BIT;
    }
    glClearColor(GFXColor::ToFloat(cColor.GetRed()), GFXColor::ToFloat(cColor.GetGreen()),
                 GFXColor::ToFloat(cColor.GetBlue()), GFXColor::ToFloat(cColor.GetAlpha()));
    glClearDepthf(1.0f);
    glClearStencil(0);
    // Only the requested viewport is cleared, as it is drawn: a view beside
    // others (a stereo eye, a player's part of the screen) leaves theirs.
    // The scissor test is used for this clear alone.
    const RenderState& r = oRequested;
    const bool bScissor = r.iViewportWidth > 0 && r.iViewportHeight > 0;
    if (bScissor)
    {
        glEnable(GL_SCISSOR_TEST);
        glScissor((GLint)r.iViewportX, (GLint)r.iViewportY, (GLsizei)r.iViewportWidth, (GLsizei)r.iViewportHeight);
    }
    glClear(iMask);
    if (bScissor) glDisable(GL_SCISSOR_TEST);
}

//------------------------------------------------------------------------------
// Streams and draws
//------------------------------------------------------------------------------
namespace
{
bool HasStream(const GFXDeviceContext::Stream& o)
{
    return o.iBuffer != 0 || o.pData != nullptr;
}

// Points one client array at the stream (its buffer bound for the call) and
// enables it; either is skipped when GL holds it already.
template <typename Send>
void SetupArray(uint32 iSlot, GLenum eArray, const GFXDeviceContext::Stream& o, Send fSend)
{
    GLES::SentPointer& r = GLES::oSent.aPointers[iSlot];
    const void* pAddress = o.iBuffer ? reinterpret_cast<const void*>((uintptr_t)o.iOffset)
                                     : static_cast<const uint8*>(o.pData) + o.iOffset;
    if (!r.bKnown || r.iBuffer != o.iBuffer || r.pAddress != pAddress || r.iStride != (GLsizei)o.iStride)
    {
        GLES::BindBuffer(GL_ARRAY_BUFFER, o.iBuffer);
        fSend((GLsizei)o.iStride, pAddress);
        r.bKnown = true;
        r.iBuffer = o.iBuffer;
        r.pAddress = pAddress;
        r.iStride = (GLsizei)o.iStride;
        GLES::ArraysChanged();
    }
    GLES::ClientState(iSlot, eArray, true);
}

// Turns unit i's coordinate array off when it may be on.
void CloseTexCoordArray(uint32 iUnit)
{
    if (GLES::oSent.aClientStates[GLES::kPointerTexCoord0 + iUnit] == 0) return;
    GLES::ClientActiveTexture(iUnit);
    GLES::ClientState(GLES::kPointerTexCoord0 + iUnit, GL_TEXTURE_COORD_ARRAY, false);
}
} // namespace

uint32 GFXDeviceContext::GetClientUnitCount_GLES() const
{
    const uint32 iUnits = pDevice ? pDevice->iMaxTextureUnits : 1;
    return iUnits < kStageCount ? iUnits : kStageCount;
}

uint32 GFXDeviceContext::GetTexturedUnitCount_GLES() const
{
    const uint32 iUnits = GetClientUnitCount_GLES();
    uint32 n = 0;
    while (n < iUnits && aStages[n].iTexture != 0) n++;
    return n;
}

bool GFXDeviceContext::StreamsAsSetUp_GLES() const
{
    const StreamSetUp& oLast = oStreamSetUp;
    if (oLast.iChanges != GLES::oSent.iArrayChanges || oLast.bLighting != oApplied.bLighting ||
        oLast.iTextureUnits != GetClientUnitCount_GLES())
        return false;
    return memcmp(oLast.aStreams, aStreams, sizeof(aStreams)) == 0;
}

void GFXDeviceContext::SetupStreams_GLES()
{
    ForgetSentStateAfterReset_GLES();
    using namespace GLES;
    // A draw from what the last set-up read finds the arrays as it left them
    // unless something changed them since: this set-up would send nothing.
    if (StreamsAsSetUp_GLES())
    {
        if (oSent.aClientStates[kPointerColor] == 1) oSent.bColor = false;
        return;
    }
    StreamSetUp& oLast = oStreamSetUp;
    const uint32 iUnits = GetClientUnitCount_GLES();
    // Arrays stay enabled from one draw to the next: an array this draw has
    // no stream for is turned off here, so it is never read from a buffer
    // or memory of an earlier draw.
    const Stream& oPosition = aStreams[kStreamPosition];
    if (HasStream(oPosition))
        SetupArray(kPointerVertex, GL_VERTEX_ARRAY, oPosition,
                   [](GLsizei iStride, const void* p) { glVertexPointer(3, GL_FLOAT, iStride, p); });
    else
        ClientState(kPointerVertex, GL_VERTEX_ARRAY, false);
    // Normals feed the lighting alone (OpenGL ES 1.1 generates no texture
    // coordinates): an unlit draw reads none.
    const Stream& oNormal = aStreams[kStreamNormal];
    if (HasStream(oNormal) && oApplied.bLighting)
        SetupArray(kPointerNormal, GL_NORMAL_ARRAY, oNormal,
                   [](GLsizei iStride, const void* p) { glNormalPointer(GL_FLOAT, iStride, p); });
    else
        ClientState(kPointerNormal, GL_NORMAL_ARRAY, false);
    const bool bLightMap = HasStream(aStreams[kStreamLightMapTexCoord]);
    const bool bSecond = HasStream(aStreams[kStreamTexCoord1]);
    const uint32 iTextured = GetTexturedUnitCount_GLES();
    for (uint32 iUnit = 0; iUnit < iTextured; iUnit++)
    {
        uint32 iSlot = kStreamTexCoord0;
        if (bLightMap)
        {
            if (iUnit == 0)
                iSlot = kStreamLightMapTexCoord;
            else if (iUnit == 2 && bSecond)
                iSlot = kStreamTexCoord1;
        }
        else if (iUnit == 1 && bSecond)
        {
            iSlot = kStreamTexCoord1;
        }
        const Stream& o = aStreams[iSlot];
        // A unit that samples the one-colour dummy texture gets its array
        // too. Without one, the fixed-function fragment stage reads the
        // current coordinate as a constant, and Mesa then uploads and
        // compares its whole fragment state again at every change of a
        // current attribute: at every colour change between materials.
        if (HasStream(o))
        {
            ClientActiveTexture(iUnit);
            SetupArray(kPointerTexCoord0 + iUnit, GL_TEXTURE_COORD_ARRAY, o,
                       [](GLsizei iStride, const void* p) { glTexCoordPointer(2, GL_FLOAT, iStride, p); });
        }
        else
        {
            CloseTexCoordArray(iUnit);
        }
    }
    // Units past the textured ones only need their arrays off.
    for (uint32 iUnit = iTextured; iUnit < iUnits; iUnit++)
        if (oSent.aClientStates[kPointerTexCoord0 + iUnit] != 0) CloseTexCoordArray(iUnit);
    const Stream& oColor = aStreams[kStreamColor];
    if (HasStream(oColor))
    {
        SetupArray(kPointerColor, GL_COLOR_ARRAY, oColor,
                   [](GLsizei iStride, const void* p) { glColorPointer(4, GL_UNSIGNED_BYTE, iStride, p); });
        // A draw from a colour array leaves the current colour undefined.
        oSent.bColor = false;
    }
    else
    {
        ClientState(kPointerColor, GL_COLOR_ARRAY, false);
    }
    oLast.iChanges = oSent.iArrayChanges;
    oLast.bLighting = oApplied.bLighting;
    oLast.iTextureUnits = iUnits;
    memcpy(oLast.aStreams, aStreams, sizeof(aStreams));
}

void GFXDeviceContext::CloseStreams_GLES()
{
    ForgetSentStateAfterReset_GLES();
    using namespace GLES;
    ClientState(kPointerVertex, GL_VERTEX_ARRAY, false);
    ClientState(kPointerNormal, GL_NORMAL_ARRAY, false);
    ClientState(kPointerColor, GL_COLOR_ARRAY, false);
    const uint32 iUnits = GetClientUnitCount_GLES();
    for (uint32 iUnit = 0; iUnit < iUnits; iUnit++) CloseTexCoordArray(iUnit);
    ClientActiveTexture(0);
    BindBuffer(GL_ARRAY_BUFFER, 0);
    BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void GFXDeviceContext::SetupShaders_GLES() {}
void GFXDeviceContext::CloseShaders_GLES() {}

void GFXDeviceContext::DrawPrimitive_GLES(uint32 ePrimitive, uint32 iFirstVertex, uint32 iVertexCount)
{
    SetupStreams_GLES();
    glDrawArrays((GLenum)ePrimitive, (GLint)iFirstVertex, (GLsizei)iVertexCount);
}

void GFXDeviceContext::DrawIndexedPrimitivePointer_GLES(uint32 ePrimitive, uint32 iByteOffset, uint32 iIndexCount,
                                                        uint32 eIndexType, const void* pIndices, uint32, uint32)
{
    if (!pIndices) return;
    SetupStreams_GLES();
    GLES::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDrawElements((GLenum)ePrimitive, (GLsizei)iIndexCount, (GLenum)eIndexType,
                   static_cast<const uint8*>(pIndices) + iByteOffset);
}

// What ApplyChanges_GLES and SetupStreams_GLES would send for this draw is
// the model-view matrix at most: every other part of them is checked here to
// have nothing to send. A colour array leaves the current colour unknown
// after the draw, so a draw with one is never repeated this way.
bool GFXDeviceContext::DrawIndexedPrimitiveBufferAgain_GLES(uint32 ePrimitive, uint32 iIndexCount,
                                                            uint32 eIndexType, uint32 iIndexBuffer)
{
    const RenderState& r = oRequested;
    const GLES::SentState& g = GLES::oSent;
    if ((iDirtyLow | iDirtyHigh) != 0 || (iFlags & (kFlagForgetSent | kFlagAppliedUnknown)) != 0 ||
        iStagesToApply != 0 || r.bLighting || r.bColorMaterial || !g.bColor || g.iColor != r.cColor.iRGBA ||
        !g.bAmbient || g.iAmbient != (r.cAmbient.iRGBA & 0xFFFFFF00u) || !g.bDiffuse ||
        !StreamsAsSetUp_GLES())
        return false;
    ApplyMatrices_GLES();
    GLES::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, iIndexBuffer);
    glDrawElements((GLenum)ePrimitive, (GLsizei)iIndexCount, (GLenum)eIndexType, nullptr);
    return true;
}

void GFXDeviceContext::DrawIndexedPrimitiveBuffer_GLES(uint32 ePrimitive, uint32 iByteOffset, uint32 iIndexCount,
                                                       uint32 eIndexType, uint32 iIndexBuffer, uint32, uint32)
{
    SetupStreams_GLES();
    GLES::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, iIndexBuffer);
    glDrawElements((GLenum)ePrimitive, (GLsizei)iIndexCount, (GLenum)eIndexType,
                   reinterpret_cast<const void*>((uintptr_t)iByteOffset));
}

//------------------------------------------------------------------------------
// Flush and swap
//------------------------------------------------------------------------------
void GFXDeviceContext::Flush_GLES(bool)
{
    glFlush();
}

void GFXDeviceContext::Swap_GLES()
{
    const EGLDisplay pDisplay = eglGetCurrentDisplay();
    const EGLSurface pSurface = eglGetCurrentSurface(EGL_DRAW);
    if (pDisplay == EGL_NO_DISPLAY || pSurface == EGL_NO_SURFACE) return;
    // A lost context shows first here; the kernel rebuilds the objects.
    if (!eglSwapBuffers(pDisplay, pSurface) && eglGetError() == EGL_CONTEXT_LOST && pDevice)
        pDevice->SetGraphicContextLost(true);
}

} // namespace EngineCore
} // namespace Torvane
