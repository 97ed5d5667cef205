//------------------------------------------------------------------------------
// The render-state cache of one render target. Exactly one context is current
// at a time (__pCurrentGFXDeviceContext).
//
// Everything the device wants from the graphics API is first written here as
// requested state with a dirty bit; ApplyChanges hands the changes to the
// back end, which sends only what is dirty, then the requested block becomes
// the applied one. Like the device, the context has no virtual functions: each
// operation that reaches the API dispatches on eDeviceDriver to the version
// named after the driver (ApplyChanges_GLES).
//
// Sections: render-state block and stage records; the context record;
// requesting state; dispatching operations; program-constant names.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

class GFXDevice;
class GFXDeviceContext;

// The context's current-context global.
extern GFXDeviceContext* __pCurrentGFXDeviceContext;

// Declares the per-driver versions of the context's operations.
#define QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(D)                                                            \
    static bool SetCurrent_##D(GFXDeviceContext* pContext);                                                  \
    bool BeginScene_##D();                                                                                   \
    bool EndScene_##D();                                                                                     \
    void Clear_##D(bool bColor, bool bDepth, bool bStencil, GFXColor cColor, bool bRed, bool bGreen,         \
                   bool bBlue, bool bAlpha);                                                                 \
    void Swap_##D();                                                                                         \
    void Flush_##D(bool bWait);                                                                              \
    void ApplyChanges_##D();                                                                                 \
    void DrawPrimitive_##D(uint32 ePrimitive, uint32 iFirstVertex, uint32 iVertexCount);                     \
    void DrawIndexedPrimitivePointer_##D(uint32 ePrimitive, uint32 iByteOffset, uint32 iIndexCount,          \
                                         uint32 eIndexType, const void* pIndices, uint32 iExtra0,            \
                                         uint32 iExtra1);                                                    \
    void DrawIndexedPrimitiveBuffer_##D(uint32 ePrimitive, uint32 iByteOffset, uint32 iIndexCount,           \
                                        uint32 eIndexType, uint32 iIndexBuffer, uint32 iExtra0,              \
                                        uint32 iExtra1);                                                     \
    void SetupStreams_##D();                                                                                 \
    void CloseStreams_##D();                                                                                 \
    void SetupShaders_##D();                                                                                 \
    void CloseShaders_##D();

class GFXDeviceContext
{
public:
    //--------------------------------------------------------------------------
    // Render-state block: 45 words, word k has dirty bit k (low mask below 32,
    // high mask bit k - 32 above). Values are the engine's own codes; only the
    // back end translates them.
    //--------------------------------------------------------------------------
    enum RenderStateField : uint32
    {
        kBlend,
        kBlendSource,
        kBlendDestination,
        kAlphaTest,
        kAlphaFunction,
        kAlphaReference,
        kColorMaterial,
        kColorWriteMask,
        kCullFace,
        kDepthTest,
        kDepthWrite,
        kFog,
        kFogColor,
        kFogDensity,
        kLighting,
        kNormalize,
        kPolygonOffsetFill,
        kStencilTest,
        kStencilWriteMask,
        kStencilFunction,
        kStencilReference,
        kStencilReadMask,
        kStencilFailOp,
        kStencilDepthPassOp,
        kStencilDepthFailOp,
        kShadeModel,
        kCullFaceMode,
        kFillMode,
        kDepthFunction,
        kPolygonOffset,
        kColor,
        kLineWidth,
        kEmissive,
        kAmbient,
        kDiffuse,
        kSpecular,
        kShininess,
        kTextureEnvColor,
        kLineSmooth,
        kFogStart,
        kFogEnd,
        kViewportX,
        kViewportY,
        kViewportWidth,
        kViewportHeight,
        kRenderStateFieldCount
    };

    struct RenderState
    {
        uint32 bBlend;
        uint32 eBlendSource;
        uint32 eBlendDestination;
        uint32 bAlphaTest;
        uint32 eAlphaFunction;
        float fAlphaReference;
        uint32 bColorMaterial;
        uint32 iColorWriteMask;
        uint32 bCullFace;
        uint32 bDepthTest;
        uint32 bDepthWrite;
        uint32 bFog;
        GFXColor cFogColor;
        float fFogDensity;
        uint32 bLighting;
        uint32 bNormalize;
        uint32 bPolygonOffsetFill;
        uint32 bStencilTest;
        uint32 iStencilWriteMask;
        uint32 eStencilFunction;
        uint32 iStencilReference;
        uint32 iStencilReadMask;
        uint32 eStencilFailOp;
        uint32 eStencilDepthPassOp;
        uint32 eStencilDepthFailOp;
        uint32 eShadeModel;
        uint32 eCullFace;
        uint32 eFillMode;
        uint32 eDepthFunction;
        float fPolygonOffset;
        GFXColor cColor;
        float fLineWidth;
        GFXColor cEmissive;
        GFXColor cAmbient;
        GFXColor cDiffuse;
        GFXColor cSpecular;
        uint32 iShininess;
        GFXColor cTextureEnvColor;
        uint32 bLineSmooth;
        float fFogStart;
        float fFogEnd;
        uint32 iViewportX;
        uint32 iViewportY;
        uint32 iViewportWidth;
        uint32 iViewportHeight;

        // Word k as its 32 bits, whatever the field's type.
        uint32 GetWord(uint32 k) const
        {
            uint32 i;
            memcpy(&i, reinterpret_cast<const uint8*>(this) + k * 4, 4);
            return i;
        }
        void SetWord(uint32 k, uint32 i) { memcpy(reinterpret_cast<uint8*>(this) + k * 4, &i, 4); }
    };

    //--------------------------------------------------------------------------
    // Texture stage. Its fields from eExtraOp0 on are 32-bit words with their
    // own dirty bit each (bit k for the k-th word); a field is compared with
    // its current value, there is no applied copy.
    //--------------------------------------------------------------------------
    enum StageField : uint32
    {
        kStageExtraOp0,
        kStageColorOp,
        kStageColorArg0,
        kStageColorArg1,
        kStageColorArg2,
        kStageExtraOp5,
        kStageExtraOp6,
        kStageAlphaOp,
        kStageAlphaArg0,
        kStageAlphaArg1,
        kStageAlphaArg2,
        kStageExtraOp11,
        kStageCoordinateSource,
        kStageAddressU,
        kStageAddressV,
        kStageMinFilter,
        kStageMagFilter,
        kStageMaxAnisotropy,
        kStageLODBias,
        kStageTextureMatrix,
        kStageDepthCompare,
        kStageBorderColor,
        kStageFieldCount
    };

    struct TextureStage
    {
        uint32 iTexture;
        uint8 bPowerOfTwo;
        uint8 bCube;
        float mGeneration[16];
        float mTexture[16];
        float mBump[4];
        uint32 iDirty;
        // Operation words of other back ends, never read on this platform.
        uint32 eExtraOp0;
        uint32 eColorOp;
        uint32 eColorArg0;
        uint32 eColorArg1;
        uint32 eColorArg2;
        uint32 eExtraOp5;
        uint32 eExtraOp6;
        uint32 eAlphaOp;
        uint32 eAlphaArg0;
        uint32 eAlphaArg1;
        uint32 eAlphaArg2;
        uint32 eExtraOp11;
        uint32 eCoordinateSource;
        uint32 eAddressU;
        uint32 eAddressV;
        uint32 eMinFilter;
        uint32 eMagFilter;
        uint32 iMaxAnisotropy;
        float fLODBias;
        uint32 bTextureMatrix;
        uint32 iDepthCompare;
        GFXColor cBorderColor;

        uint32 GetWord(uint32 k) const
        {
            uint32 i;
            memcpy(&i, reinterpret_cast<const uint8*>(&eExtraOp0) + k * 4, 4);
            return i;
        }
        void SetWord(uint32 k, uint32 i) { memcpy(reinterpret_cast<uint8*>(&eExtraOp0) + k * 4, &i, 4); }
    };

    // A vertex stream of the next draw: client memory or a buffer object.
    struct Stream
    {
        const void* pData;
        uint32 iBuffer;
        uint32 iStride;
        uint32 iOffset;
    };
    enum StreamSlot : uint32
    {
        kStreamPosition,
        kStreamNormal,
        kStreamColor,
        kStreamTexCoord0,
        kStreamTexCoord1,
        kStreamLightMapTexCoord,
        kStreamExtra0,
        kStreamExtra1,
        kStreamExtra2,
        kStreamCount
    };

    // A set-up of the back end's arrays: its count of changes to them just
    // after (0 once the set-up may no longer hold: a reset, another texture
    // on a stage), and what the set-up read besides the stage textures.
    struct StreamSetUp
    {
        uint32 iChanges;
        uint32 bLighting;
        uint32 iTextureUnits;
        Stream aStreams[kStreamCount];
    };

    struct DirLight
    {
        GFXColor cColor;
        float aDirection[3];
    };
    struct PntLight
    {
        GFXColor cColor;
        float aPosition[3];
        float fInverseRange;
    };

    static const uint32 kStageCount = 8;
    static const uint32 kConstantCount = 256;
    static const uint32 kVertexProgramConstantNameCount = 73;
    static const uint32 kFragmentProgramConstantNameCount = 141;
    static const uint32 kFragmentProgramSamplerNameCount = 8;
    // Context flag: between BeginScene and EndScene.
    static const uint32 kFlagInScene = 0x1;
    // Context flag: reset since the last application, which makes the back
    // end forget its record of what it sent.
    static const uint32 kFlagForgetSent = 0x2;
    // Context flag: reset since the last application, so the applied block
    // says nothing of what GL holds: every requested field is sent.
    static const uint32 kFlagAppliedUnknown = 0x4;

    GFXDeviceContext();

    // Requests every default state and marks everything dirty.
    void Reset();

    //--------------------------------------------------------------------------
    // Requesting state
    //--------------------------------------------------------------------------
    // Field k of the requested block becomes the word; its dirty bit is set
    // unless the word equals the applied one (after a reset it stays set
    // until the next application).
    void RequestState(uint32 k, uint32 iWord)
    {
        if (k >= kRenderStateFieldCount) return;
        oRequested.SetWord(k, iWord);
        uint32& iMask = k < 32 ? iDirtyLow : iDirtyHigh;
        const uint32 iBit = 1u << (k & 31);
        // A value requested back to what was last applied needs no sending,
        // unless a reset said GL may hold something else.
        if (iWord == oApplied.GetWord(k) && !(iFlags & kFlagAppliedUnknown))
            iMask &= ~iBit;
        else
            iMask |= iBit;
    }
    void RequestState(uint32 k, bool b) { RequestState(k, (uint32)(b ? 1 : 0)); }
    void RequestState(uint32 k, float f)
    {
        uint32 i;
        memcpy(&i, &f, 4);
        RequestState(k, i);
    }
    void RequestState(uint32 k, GFXColor c) { RequestState(k, c.iRGBA); }
    bool IsStateDirty(uint32 k) const
    {
        return k < 32 ? (iDirtyLow >> k) & 1 : (k < kRenderStateFieldCount ? (iDirtyHigh >> (k - 32)) & 1 : 0);
    }
    void SetViewport(uint32 iX, uint32 iY, uint32 iWidth, uint32 iHeight);
    // Requests the colour write mask: bit 0 red, 1 green, 2 blue, 3 alpha.
    void SetColorWriteMask(bool bRed, bool bGreen, bool bBlue, bool bAlpha);

    // Stage field of stage i: set when it differs, with the stage's dirty bit,
    // and the stages to apply raised to cover stage i. Stages past the last
    // one are ignored.
    void SetStageState(uint32 iStage, uint32 k, uint32 iWord)
    {
        if (iStage >= kStageCount || k >= kStageFieldCount) return;
        TextureStage& s = aStages[iStage];
        if (s.GetWord(k) == iWord) return;
        s.SetWord(k, iWord);
        s.iDirty |= 1u << k;
        if (iStagesToApply < iStage + 1) iStagesToApply = iStage + 1;
    }
    void SetStageState(uint32 iStage, uint32 k, float f)
    {
        uint32 i;
        memcpy(&i, &f, 4);
        SetStageState(iStage, k, i);
    }
    void SetStageState(uint32 iStage, uint32 k, GFXColor c) { SetStageState(iStage, k, c.iRGBA); }
    // Binds a hardware texture name to stage i, copying its power-of-two flag;
    // a name other than the recorded one raises the stages to apply. The
    // record is trusted: code that binds a texture outside the context binds
    // back the recorded one.
    void SetStageTexture(uint32 iStage, uint32 iTextureName, bool bPowerOfTwo)
    {
        if (iStage >= kStageCount) return;
        TextureStage& s = aStages[iStage];
        if (s.iTexture == iTextureName) return;
        s.iTexture = iTextureName;
        oStreamSetUp.iChanges = 0;
        s.bPowerOfTwo = bPowerOfTwo ? 1 : 0;
        s.bCube = 0;
        if (iStagesToApply < iStage + 1) iStagesToApply = iStage + 1;
    }

    // Constant slot 0 to 255 with its program register; other slots are
    // ignored.
    void SetVertexProgramConstant(uint32 iSlot, uint8 iRegister, float x, float y, float z, float w);
    void SetFragmentProgramConstant(uint32 iSlot, uint8 iRegister, float x, float y, float z, float w);
    bool IsVertexConstantDirty(uint32 iSlot) const
    {
        return iSlot < kConstantCount && (aDirtyVertexConstants[iSlot >> 5] >> (iSlot & 31)) & 1;
    }
    bool IsFragmentConstantDirty(uint32 iSlot) const
    {
        return iSlot < kConstantCount && (aDirtyFragmentConstants[iSlot >> 5] >> (iSlot & 31)) & 1;
    }

    bool AddDirLight(GFXColor cColor, float x, float y, float z);
    bool AddPntLight(GFXColor cColor, float x, float y, float z, float fInverseRange);

    // False for a count of 0 (the previous instanced draw stays).
    bool BeginInstancedDraw(uint32 iCount, const Matrix44* pMatrices, const uint32* pIds);
    void EndInstancedDraw();
    void Dump() {}

    //--------------------------------------------------------------------------
    // Dispatching operations
    //--------------------------------------------------------------------------
    // Makes the context (or none) current through the driver.
    static bool SetCurrent(GFXDeviceContext* pContext);
    static GFXDeviceContext* GetCurrent() { return __pCurrentGFXDeviceContext; }
    // False inside a scene; else the scene flag as the back end leaves it.
    bool BeginScene();
    // False outside a scene; true once the back end ended it.
    bool EndScene();
    bool IsInScene() const { return (iFlags & kFlagInScene) != 0; }
    void Clear(bool bColor, bool bDepth, bool bStencil, GFXColor cColor, bool bRed, bool bGreen, bool bBlue,
               bool bAlpha);
    void Swap();
    void Flush(bool bWait);
    // The back end sends the dirty fields, then the requested block becomes
    // the applied one and both masks are clear.
    void ApplyChanges();
    void DrawPrimitive(uint32 ePrimitive, uint32 iFirstVertex, uint32 iVertexCount);
    void DrawIndexedPrimitivePointer(uint32 ePrimitive, uint32 iByteOffset, uint32 iIndexCount, uint32 eIndexType,
                                     const void* pIndices, uint32 iExtra0, uint32 iExtra1);
    void DrawIndexedPrimitiveBuffer(uint32 ePrimitive, uint32 iByteOffset, uint32 iIndexCount,
                                    uint32 eIndexType, uint32 iIndexBuffer, uint32 iExtra0, uint32 iExtra1);
    // The draw's arrays are enabled and pointed at its streams; an array it
    // has no stream for is turned off. Arrays stay on after a draw, so that
    // draws from the same buffers send nothing again.
    void SetupStreams();
    // Every array off, client unit 0 active and no vertex or index buffer
    // bound; the end of a scene does it, and code that draws with GL outside
    // the context does it first.
    void CloseStreams();
    void SetupShaders();
    void CloseShaders();

    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(GL)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(GLES)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(GLES2)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(D3D)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(GX)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(GU)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(PSGL)
    // The indexed draw from the start of the buffer, when the draw before it
    // left nothing to send but the matrices: no field dirty, no reset, no
    // stage to apply, unlit, no colour material, the current colour and
    // material as sent and the arrays as the last set-up left them. Sends the
    // matrices that changed and the draw. False, sending nothing, otherwise:
    // the caller then applies and draws in full.
    bool DrawIndexedPrimitiveBufferAgain_GLES(uint32 ePrimitive, uint32 iIndexCount, uint32 eIndexType,
                                              uint32 iIndexBuffer);
    // Whether the arrays are as the last set-up left them for the streams.
    bool StreamsAsSetUp_GLES() const;
    // Parts of ApplyChanges_GLES; the units that have a texture from unit 0
    // on (the units that get texture coordinates); the units that have a
    // coordinate array at all.
    void ForgetSentStateAfterReset_GLES();
    void ApplyMatrices_GLES();
    void ApplyLights_GLES();
    void ApplyStages_GLES();
    uint32 GetTexturedUnitCount_GLES() const;
    uint32 GetClientUnitCount_GLES() const;

    //--------------------------------------------------------------------------
    // Program-constant names
    //--------------------------------------------------------------------------
    static const char* const aVertexProgramConstantNameFromSemantic[kVertexProgramConstantNameCount];
    static const char* const aFragmentProgramConstantNameFromSemantic[kFragmentProgramConstantNameCount];
    static const char* const aFragmentProgramSamplerNameFromSemantic[kFragmentProgramSamplerNameCount];
    // Index of the name (exact match), -1 when absent.
    static int32 GetVertexProgramConstantSemanticFromName(const char* pName);
    static int32 GetFragmentProgramConstantSemanticFromName(const char* pName);
    // Index of the name, 0 when absent.
    static int32 GetFragmentProgramSamplerSemanticFromName(const char* pName);

    //--------------------------------------------------------------------------
    // The context record
    //--------------------------------------------------------------------------
    // The driver every context dispatches on; the back end sets it when it
    // makes the window's context.
    static uint32 eDeviceDriver;

    // Owning device; without one the back end neither applies nor clears.
    GFXDevice* pDevice;
    // Size of the target's surface in pixels.
    uint16 iWidth;
    uint16 iHeight;
    uint32 iFlags;
    uint32 iVertexProgram;
    // Changed constants since last sent: first and one past the last, "none"
    // being -1 and 0.
    int32 iFirstDirtyVertexRegister;
    int32 iEndDirtyVertexRegister;
    int32 iFirstDirtyVertexConstant;
    int32 iEndDirtyVertexConstant;
    uint32 aDirtyVertexConstants[kConstantCount / 32];
    uint32 iFragmentProgram;
    int32 iFirstDirtyFragmentConstant;
    int32 iEndDirtyFragmentConstant;
    uint32 aDirtyFragmentConstants[kConstantCount / 32];
    // The current linked program's handle, then the addresses of its four
    // tables: words wide enough for an address.
    uintptr_t aLinkedProgramState[5];
    // Stages the next application must send: a high-water mark.
    uint32 iStagesToApply;
    Stream aStreams[kStreamCount];
    // What the back end last set its arrays up from for this context.
    StreamSetUp oStreamSetUp;
    uint16 iStreamMask0;
    uint16 iStreamMask1;
    uint32 iDirtyLow;
    uint32 iDirtyHigh;
    RenderState oRequested;
    RenderState oApplied;
    TextureStage aStages[kStageCount];
    float aVertexConstants[kConstantCount][4];
    uint8 aVertexConstantRegisters[kConstantCount];
    float aFragmentConstants[kConstantCount][4];
    uint8 aFragmentConstantRegisters[kConstantCount];
    Array<DirLight> aDirLightRecords;
    Array<PntLight> aPntLightRecords;
    Matrix44 mProjection;
    Matrix44 mView;
    Matrix44 mModel;
    const Matrix44* pInstanceMatrices;
    const uint32* pInstanceIds;
    uint32 iInstanceCount;

private:
    GFXDeviceContext(const GFXDeviceContext&) = delete;
    GFXDeviceContext& operator=(const GFXDeviceContext&) = delete;
    void ClearConstantDirtyBits();
};

static_assert(sizeof(GFXDeviceContext::RenderState) == GFXDeviceContext::kRenderStateFieldCount * 4,
              "the render-state block is 45 words");
static_assert(sizeof(GFXDeviceContext::TextureStage) -
                      offsetof(GFXDeviceContext::TextureStage, eExtraOp0) ==
                  GFXDeviceContext::kStageFieldCount * 4,
              "a stage's dirty fields are 22 words");

} // namespace EngineCore
} // namespace Torvane
