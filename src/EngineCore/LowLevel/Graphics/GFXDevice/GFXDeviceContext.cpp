//------------------------------------------------------------------------------
// Device context: requested state, dirty bits, the stage high-water mark, the
// constant-name tables and the dispatch to the current driver.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Torvane
{
namespace EngineCore
{

// Keeps the render state, texture stages, program constants and lights a caller asks for, and
// hands work to the graphics back end picked by one static driver code. Requests change only the
// context's own copy and its dirty marks; ApplyChanges lets the back end act on them, then records
// the requested state as applied. Reset puts the state back to defaults and marks it all dirty, so
// the next apply starts from nothing known. Scenes, clears, draws, streams and shaders go to the
// driver's version of the same operation. The name tables at the end turn a program's constant and
// sampler names into indices.
GFXDeviceContext* __pCurrentGFXDeviceContext = nullptr;
// Shared by all contexts, not held per context. While it is kDriverNone the dispatch takes its
// default branch: void operations do nothing, BeginScene returns false and SetCurrent refuses a
// non-null context.
uint32 GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;

// Calls the version of the current driver and returns its answer; codes
// without a back end answer Fallback (nothing for void operations).
#define QEL_GFX_CONTEXT_DISPATCH(Operation, Arguments, Fallback)                                             \
    switch (eDeviceDriver)                                                                                   \
    {                                                                                                        \
    case GFXDevice::kDriverGL:                                                                               \
        return Operation##_GL Arguments;                                                                     \
    case GFXDevice::kDriverGLES:                                                                             \
        return Operation##_GLES Arguments;                                                                   \
    case GFXDevice::kDriverGLES2:                                                                            \
        return Operation##_GLES2 Arguments;                                                                  \
    case GFXDevice::kDriverD3D:                                                                              \
        return Operation##_D3D Arguments;                                                                    \
    case GFXDevice::kDriverGX:                                                                               \
        return Operation##_GX Arguments;                                                                     \
    case GFXDevice::kDriverGU:                                                                               \
        return Operation##_GU Arguments;                                                                     \
    case GFXDevice::kDriverPSGL:                                                                             \
        return Operation##_PSGL Arguments;                                                                   \
    default:                                                                                                 \
        return Fallback;                                                                                     \
    }

namespace
{
// Serves both as a dirty word with every bit set and as a stencil mask that lets every bit
// through.
const uint32 kAllOnes = 0xFFFFFFFFu;

// Multiples of 5 below 16 are 0, 5, 10 and 15, the diagonal of a 4x4 matrix, so the result is the
// same for row-major and column-major storage.
void SetIdentity(float m[16])
{
    for (uint32 i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// The defaults Reset requests; cColor, fFogStart and fFogEnd keep their value.
GFXDeviceContext::RenderState DefaultRenderState()
{
    // Value-initialised, so a field not named below starts at zero, cColor and the fog range
    // included; Reset has to put those three back itself.
    GFXDeviceContext::RenderState o{};
    // The codes are those of GFXDeviceCodes.h: source alpha and inverse source alpha, the usual
    // pair for transparency. The alpha function below, 0x1000, is kCompareGreater.
    o.eBlendSource = 0x100;
    o.eBlendDestination = 0x200;
    o.eAlphaFunction = 0x1000;
    // All four channel bits as SetColorWriteMask packs them: 1 + 2 + 4 + 8.
    o.iColorWriteMask = 15;
    // Alpha is the lowest byte of a GFXColor, so 0x000000FF is opaque black rather than a
    // transparent blue.
    o.cFogColor = GFXColor(0x000000FFu);
    o.iStencilWriteMask = kAllOnes;
    // kStencilAlways, with kStencilKeep for the three operations below: the stencil test rejects
    // nothing and leaves the buffer as it was.
    o.eStencilFunction = 0x8000;
    o.iStencilReadMask = kAllOnes;
    o.eStencilFailOp = 0x40000;
    o.eStencilDepthPassOp = 0x40000;
    o.eStencilDepthFailOp = 0x40000;
    // kShadeFlat, not smooth; the next lines are kCullBack, kFillSolid and kCompareLessEqual.
    // Less-or-equal lets a later pass at the same depth draw over an earlier one.
    o.eShadeModel = 0x4000000;
    o.eCullFace = 0x2000000;
    o.eFillMode = 0x100;
    o.eDepthFunction = 0x800;
    o.fLineWidth = 1.0f;
    o.cDiffuse = GFXColor(0x000000FFu);
    o.iShininess = 64;
    o.cTextureEnvColor = GFXColor(0x000000FFu);
    return o;
}

// Puts a stage back to a neutral setup without touching its matrices: mGeneration, mTexture and
// mBump keep what they held, and only bTextureMatrix is cleared.
void ResetStage(GFXDeviceContext::TextureStage& s)
{
    s.iTexture = 0;
    // The fields below are written directly, so the whole stage is marked dirty by hand; otherwise
    // the new values could pass for ones already sent.
    s.iDirty = kAllOnes;
    s.eExtraOp0 = 15;
    // Operation 4 is kOpSelect and argument 7 is kArgPrevious, so the stage hands on the colour it
    // receives. The alpha combiner below does the same.
    s.eColorOp = 4;
    s.eColorArg0 = s.eColorArg1 = s.eColorArg2 = 7;
    s.eExtraOp5 = 7;
    s.eExtraOp6 = 15;
    s.eAlphaOp = 4;
    s.eAlphaArg0 = s.eAlphaArg1 = s.eAlphaArg2 = 7;
    s.eExtraOp11 = 7;
    // Codes from GFXDeviceCodes.h again: kSourceVertex here, then kAddressWrap, kMinPoint and
    // kMagPoint. Filtering therefore starts as point sampling without mipmaps.
    s.eCoordinateSource = 31;
    s.eAddressU = s.eAddressV = 19;
    s.eMinFilter = 23;
    s.eMagFilter = 29;
    s.iMaxAnisotropy = 1;
    s.fLODBias = 0.0f;
    s.bTextureMatrix = 0;
    s.iDepthCompare = 0;
    s.cBorderColor = GFXColor(0u);
}

// Linear, case-sensitive search whose answer is the position in the table. On a miss or a null
// name iIndex stays untouched, so each caller sets its own "not found" value beforehand.
bool FindName(const char* const* aNames, uint32 iCount, const char* pName, int32& iIndex)
{
    if (!pName) return false;
    for (uint32 i = 0; i < iCount; i++)
    {
        if (strcmp(aNames[i], pName) == 0)
        {
            iIndex = (int32)i;
            return true;
        }
    }
    return false;
}

// Marks the slot dirty and widens [first, end) to cover it.
void MarkConstant(uint32 aBits[], int32& iFirst, int32& iEnd, uint32 iSlot)
{
    // Slot 37 sets bit 5 of word 1, since 37 >> 5 is 1 and 37 & 31 is 5.
    aBits[iSlot >> 5] |= 1u << (iSlot & 31);
    // A negative iFirst means an empty range. From [-1, 0), slot 37 gives [37, 38) and slot 10
    // then widens it to [10, 38). Slots in between may be clean, so the range only bounds the
    // search and the bits decide.
    if (iFirst < 0 || (int32)iSlot < iFirst) iFirst = (int32)iSlot;
    if ((int32)iSlot + 1 > iEnd) iEnd = (int32)iSlot + 1;
}
} // namespace

//------------------------------------------------------------------------------
// Construction and reset
//------------------------------------------------------------------------------
GFXDeviceContext::GFXDeviceContext()
    : pDevice(nullptr), iWidth(0), iHeight(0), iFlags(0), iVertexProgram(0), iFirstDirtyVertexRegister(-1),
      iEndDirtyVertexRegister(0), iFirstDirtyVertexConstant(-1), iEndDirtyVertexConstant(0),
      aDirtyVertexConstants{}, iFragmentProgram(0), iFirstDirtyFragmentConstant(-1),
      iEndDirtyFragmentConstant(0), aDirtyFragmentConstants{}, aLinkedProgramState{}, iStagesToApply(0),
      aStreams{}, oStreamSetUp{}, iStreamMask0(0), iStreamMask1(0), iDirtyLow(0), iDirtyHigh(0),
      aVertexConstants{}, aVertexConstantRegisters{}, aFragmentConstants{}, aFragmentConstantRegisters{},
      pInstanceMatrices(nullptr), pInstanceIds(nullptr), iInstanceCount(0)
{
    // Must come before Reset, which carries cColor, fFogStart and fFogEnd over from oRequested and
    // would otherwise read them uninitialised.
    oRequested = RenderState{};
    oApplied = RenderState{};
    for (TextureStage& s : aStages)
    {
        s = TextureStage{};
        SetIdentity(s.mGeneration);
        SetIdentity(s.mTexture);
        s.mBump[0] = s.mBump[3] = 1.0f;
    }
    // pDevice is still null here, so Reset finds no stages to apply and ResetStage runs on none of
    // them. The stage defaults need another Reset once pDevice is set.
    Reset();
}

// Empties the ranges to the -1 and 0 that MarkConstant expects, together with the bits. The
// constants' values and registers are kept; they merely no longer count as changed.
void GFXDeviceContext::ClearConstantDirtyBits()
{
    iFirstDirtyVertexRegister = iFirstDirtyVertexConstant = iFirstDirtyFragmentConstant = -1;
    iEndDirtyVertexRegister = iEndDirtyVertexConstant = iEndDirtyFragmentConstant = 0;
    memset(aDirtyVertexConstants, 0, sizeof(aDirtyVertexConstants));
    memset(aDirtyFragmentConstants, 0, sizeof(aDirtyFragmentConstants));
}

void GFXDeviceContext::Reset()
{
    mProjection.SetIdentity();
    mView.SetIdentity();
    mModel.SetIdentity();
    // Drops the borrowed instance pointers, so that no later draw can read arrays their owner may
    // have released.
    EndInstancedDraw();
    iVertexProgram = iFragmentProgram = 0;
    ClearConstantDirtyBits();
    memset(aLinkedProgramState, 0, sizeof(aLinkedProgramState));
    memset(aStreams, 0, sizeof(aStreams));
    oStreamSetUp.iChanges = 0;
    aDirLightRecords.RemoveAll(false);
    aPntLightRecords.RemoveAll(false);

    iStagesToApply = 0;
    if (pDevice)
    {
        // Takes the larger of the two unit limits: 16 image units and 4 texture units give 16. The
        // cap by kStageCount then keeps the loop at the end within aStages.
        const uint32 iUnits = pDevice->iMaxTextureImageUnits > pDevice->iMaxTextureUnits
                                  ? pDevice->iMaxTextureImageUnits
                                  : pDevice->iMaxTextureUnits;
        iStagesToApply = iUnits < kStageCount ? iUnits : kStageCount;
    }

    RenderState oDefault = DefaultRenderState();
    // The current colour and the fog range outlive a reset; without these copies they would fall
    // to the zeros of the default state.
    oDefault.cColor = oRequested.cColor;
    oDefault.fFogStart = oRequested.fFogStart;
    oDefault.fFogEnd = oRequested.fFogEnd;
    oRequested = oDefault;
    // oRequested was replaced as a whole instead of field by field through RequestState, so every
    // bit is set here to have all of it applied again.
    iDirtyLow = iDirtyHigh = kAllOnes;
    // Added to the flags rather than assigned, so kFlagInScene survives and a scene open during
    // the reset can still be ended. ApplyChanges later clears kFlagAppliedUnknown.
    iFlags |= kFlagForgetSent | kFlagAppliedUnknown;

    for (uint32 i = 0; i < iStagesToApply; i++) ResetStage(aStages[i]);
}

//------------------------------------------------------------------------------
// Requesting state
//------------------------------------------------------------------------------
void GFXDeviceContext::SetViewport(uint32 iX, uint32 iY, uint32 iW, uint32 iH)
{
    RequestState(kViewportX, iX);
    RequestState(kViewportY, iY);
    RequestState(kViewportWidth, iW);
    RequestState(kViewportHeight, iH);
}

void GFXDeviceContext::SetColorWriteMask(bool bRed, bool bGreen, bool bBlue, bool bAlpha)
{
    // One bit per channel: red and alpha alone give 1 | 8 = 9, all four give the default 15.
    RequestState(kColorWriteMask, (uint32)((bRed ? 1 : 0) | (bGreen ? 2 : 0) | (bBlue ? 4 : 0) | (bAlpha ? 8 : 0)));
}

// Stores the value under its slot and tracks two dirty ranges, one over slots and one over
// registers, because the two numberings are independent. A slot out of range is ignored without
// notice, and an unchanged value is still marked dirty.
void GFXDeviceContext::SetVertexProgramConstant(uint32 iSlot, uint8 iRegister, float x, float y, float z, float w)
{
    if (iSlot >= kConstantCount) return;
    float* v = aVertexConstants[iSlot];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
    aVertexConstantRegisters[iSlot] = iRegister;
    MarkConstant(aDirtyVertexConstants, iFirstDirtyVertexConstant, iEndDirtyVertexConstant, iSlot);
    // Same half-open form as the slot range: registers 12 and then 4 give [4, 13). The sum
    // iRegister + 1 is computed as int, so register 255 ends the range at 256 instead of wrapping
    // to 0.
    if (iFirstDirtyVertexRegister < 0 || iRegister < iFirstDirtyVertexRegister)
        iFirstDirtyVertexRegister = iRegister;
    if (iRegister + 1 > iEndDirtyVertexRegister) iEndDirtyVertexRegister = iRegister + 1;
}

// Works like the vertex version but tracks dirty slots only; the register is stored without a
// range of its own.
void GFXDeviceContext::SetFragmentProgramConstant(uint32 iSlot, uint8 iRegister, float x, float y, float z,
                                                  float w)
{
    if (iSlot >= kConstantCount) return;
    float* v = aFragmentConstants[iSlot];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
    aFragmentConstantRegisters[iSlot] = iRegister;
    MarkConstant(aDirtyFragmentConstants, iFirstDirtyFragmentConstant, iEndDirtyFragmentConstant, iSlot);
}

// Appends a record that stays until Reset empties the list. The direction is stored as given,
// without normalising. False means the array gave no new entry and nothing was recorded.
bool GFXDeviceContext::AddDirLight(GFXColor cColor, float x, float y, float z)
{
    const int32 i = aDirLightRecords.AddEmpty();
    if (i < 0) return false;
    DirLight& o = aDirLightRecords[(uint32)i];
    o.cColor = cColor;
    o.aDirection[0] = x;
    o.aDirection[1] = y;
    o.aDirection[2] = z;
    return true;
}

bool GFXDeviceContext::AddPntLight(GFXColor cColor, float x, float y, float z, float fInverseRange)
{
    const int32 i = aPntLightRecords.AddEmpty();
    if (i < 0) return false;
    PntLight& o = aPntLightRecords[(uint32)i];
    o.cColor = cColor;
    o.aPosition[0] = x;
    o.aPosition[1] = y;
    o.aPosition[2] = z;
    // Stored as passed; no division happens here, so the caller supplies the reciprocal itself,
    // 0.05 for a range of 20.
    o.fInverseRange = fInverseRange;
    return true;
}

// Keeps the two pointers without copying the arrays, so both must stay valid until
// EndInstancedDraw. A count of zero is refused and leaves any earlier instancing setup in place.
bool GFXDeviceContext::BeginInstancedDraw(uint32 iCount, const Matrix44* pMatrices, const uint32* pIds)
{
    if (iCount == 0) return false;
    iInstanceCount = iCount;
    pInstanceMatrices = pMatrices;
    pInstanceIds = pIds;
    return true;
}

void GFXDeviceContext::EndInstancedDraw()
{
    iInstanceCount = 0;
    pInstanceMatrices = nullptr;
    pInstanceIds = nullptr;
}

//------------------------------------------------------------------------------
// Dispatching operations
//------------------------------------------------------------------------------
bool GFXDeviceContext::SetCurrent(GFXDeviceContext* pContext)
{
    // Written out instead of using the dispatch macro, whose branches return at once and would
    // skip the update of the current pointer below.
    bool bOk = false;
    switch (eDeviceDriver)
    {
    case GFXDevice::kDriverGL:
        bOk = SetCurrent_GL(pContext);
        break;
    case GFXDevice::kDriverGLES:
        bOk = SetCurrent_GLES(pContext);
        break;
    case GFXDevice::kDriverGLES2:
        bOk = SetCurrent_GLES2(pContext);
        break;
    case GFXDevice::kDriverD3D:
        bOk = SetCurrent_D3D(pContext);
        break;
    case GFXDevice::kDriverGX:
        bOk = SetCurrent_GX(pContext);
        break;
    case GFXDevice::kDriverGU:
        bOk = SetCurrent_GU(pContext);
        break;
    case GFXDevice::kDriverPSGL:
        bOk = SetCurrent_PSGL(pContext);
        break;
    default:
        break;
    }
    // Making none current always succeeds: a context being destroyed must
    // not stay reachable whatever the driver answers.
    if (bOk || !pContext) __pCurrentGFXDeviceContext = pContext;
    // The driver's answer, not whether the pointer changed: with kDriverNone, passing null clears
    // the current context and still returns false.
    return bOk;
}

bool GFXDeviceContext::BeginScene()
{
    if (iFlags & kFlagInScene) return false;
    // The macro returns from the function around it, so the lambda confines that return and yields
    // the result. Scenes do not nest: a second BeginScene was already refused above.
    const bool bOk = [&]() -> bool { QEL_GFX_CONTEXT_DISPATCH(BeginScene, (), false) }();
    if (bOk) iFlags |= kFlagInScene;
    return (iFlags & kFlagInScene) != 0;
}

bool GFXDeviceContext::EndScene()
{
    if (!(iFlags & kFlagInScene)) return false;
    const bool bOk = [&]() -> bool { QEL_GFX_CONTEXT_DISPATCH(EndScene, (), false) }();
    // Cleared only on success. If the driver fails, the scene still counts as open and EndScene
    // can be called again.
    if (bOk) iFlags &= ~kFlagInScene;
    return (iFlags & kFlagInScene) == 0;
}

void GFXDeviceContext::Clear(bool bColor, bool bDepth, bool bStencil, GFXColor cColor, bool bRed, bool bGreen,
                             bool bBlue, bool bAlpha)
{
    // The empty last argument turns the macro's default branch into a plain return, as a void
    // function needs.
    QEL_GFX_CONTEXT_DISPATCH(Clear, (bColor, bDepth, bStencil, cColor, bRed, bGreen, bBlue, bAlpha), )
}

void GFXDeviceContext::Swap()
{
    QEL_GFX_CONTEXT_DISPATCH(Swap, (), )
}

void GFXDeviceContext::Flush(bool bWait)
{
    QEL_GFX_CONTEXT_DISPATCH(Flush, (bWait), )
}

void GFXDeviceContext::ApplyChanges()
{
    // The lambda is essential: without it the macro would return from ApplyChanges itself, and the
    // bookkeeping below would never run.
    [&] { QEL_GFX_CONTEXT_DISPATCH(ApplyChanges, (), ) }();
    // Done after the back end has run, so during the call it can still compare both states and
    // read the dirty bits. The copy is made even when no driver is set.
    oApplied = oRequested;
    iDirtyLow = iDirtyHigh = 0;
    iFlags &= ~kFlagAppliedUnknown;
}

// Passes the draw straight on: no pending state, streams or shaders are set up at this level
// first.
void GFXDeviceContext::DrawPrimitive(uint32 ePrimitive, uint32 iFirstVertex, uint32 iVertexCount)
{
    QEL_GFX_CONTEXT_DISPATCH(DrawPrimitive, (ePrimitive, iFirstVertex, iVertexCount), )
}

void GFXDeviceContext::DrawIndexedPrimitivePointer(uint32 ePrimitive, uint32 iByteOffset, uint32 iIndexCount,
                                                   uint32 eIndexType, const void* pIndices, uint32 iExtra0,
                                                   uint32 iExtra1)
{
    QEL_GFX_CONTEXT_DISPATCH(DrawIndexedPrimitivePointer,
                             (ePrimitive, iByteOffset, iIndexCount, eIndexType, pIndices, iExtra0, iExtra1), )
}

// Same as the pointer version except for the source of the indices: a buffer's number in place of
// a memory address.
void GFXDeviceContext::DrawIndexedPrimitiveBuffer(uint32 ePrimitive, uint32 iByteOffset, uint32 iIndexCount,
                                                  uint32 eIndexType, uint32 iIndexBuffer, uint32 iExtra0,
                                                  uint32 iExtra1)
{
    QEL_GFX_CONTEXT_DISPATCH(DrawIndexedPrimitiveBuffer,
                             (ePrimitive, iByteOffset, iIndexCount, eIndexType, iIndexBuffer, iExtra0, iExtra1), )
}

// No bookkeeping follows in this and the next three operations, so the macro can return directly
// without a lambda.
void GFXDeviceContext::SetupStreams()
{
    QEL_GFX_CONTEXT_DISPATCH(SetupStreams, (), )
}

void GFXDeviceContext::CloseStreams()
{
    QEL_GFX_CONTEXT_DISPATCH(CloseStreams, (), )
}

void GFXDeviceContext::SetupShaders()
{
    QEL_GFX_CONTEXT_DISPATCH(SetupShaders, (), )
}

void GFXDeviceContext::CloseShaders()
{
    QEL_GFX_CONTEXT_DISPATCH(CloseShaders, (), )
}

#undef QEL_GFX_CONTEXT_DISPATCH

//------------------------------------------------------------------------------
// Program-constant names
//------------------------------------------------------------------------------
const char* const GFXDeviceContext::aVertexProgramConstantNameFromSemantic[] = {
    "uVPModelViewRow0", "uVPModelViewRow1", "uVPModelViewRow2", "uVPModelViewRow3", "uVPModelViewITRow0",
    "uVPModelViewITRow1", "uVPModelViewITRow2", "uVPModelViewProjRow0", "uVPModelViewProjRow1",
    "uVPModelViewProjRow2", "uVPModelViewProjRow3", "uVPModelMatrixRow1", "uVPTexGen0Row0", "uVPTexGen1Row0",
    "uVPTexGen2Row0", "uVPTexGen3Row0", "uVPTexGen0Row1", "uVPTexGen1Row1", "uVPTexGen2Row1", "uVPTexGen3Row1",
    "uVPTexGen0Row2", "uVPTexGen1Row2", "uVPTexGen2Row2", "uVPTexGen3Row2", "uVPTexGen0Row3", "uVPTexGen1Row3",
    "uVPTexGen2Row3", "uVPTexGen3Row3", "uVPTexMod0Row0", "uVPTexMod1Row0", "uVPTexMod2Row0", "uVPTexMod3Row0",
    "uVPTexMod0Row1", "uVPTexMod1Row1", "uVPTexMod2Row1", "uVPTexMod3Row1", "uVPHeightFogParams", "uVPEmissive",
    "uVPShininess", "uVPSpecular", "uVPLight0Dir", "uVPLight0Half", "uVPLight0Color", "uVPLight0Pos",
    "uVPLight1Dir", "uVPLight1Half", "uVPLight1Color", "uVPLight1Pos", "uVPLight2Dir", "uVPLight2Half",
    "uVPLight2Color", "uVPLight2Pos", "uVPLight3Dir", "uVPLight3Half", "uVPLight3Color", "uVPLight3Pos",
    "uVPLight4Dir", "uVPLight4Half", "uVPLight4Color", "uVPLight4Pos", "uVPLight5Dir", "uVPLight5Half",
    "uVPLight5Color", "uVPLight5Pos", "uVPCustom0", "uVPCustom1", "uVPCustom2", "uVPCustom3", "uVPCustom4",
    "uVPCustom5", "uVPCustom6", "uVPCustom7", "uVPSkinMatrices",
};
// A name's position is its number, so inserting or reordering entries renumbers those after it.
// Five names and ten custom ones come first, which puts uFPLight0Dir at 15.
const char* const GFXDeviceContext::aFragmentProgramConstantNameFromSemantic[] = {
    "uFPEffectParams", "uFPFogParams", "uFPAlphaParams", "uFPSpecular", "uFPFresnel", "uFPCustom0",
    "uFPCustom1", "uFPCustom2", "uFPCustom3", "uFPCustom4", "uFPCustom5", "uFPCustom6", "uFPCustom7",
    "uFPCustom8", "uFPCustom9", "uFPLight0Dir", "uFPLight0Half", "uFPLight0Color", "uFPLight0Pos",
    "uFPLight1Dir", "uFPLight1Half", "uFPLight1Color", "uFPLight1Pos", "uFPLight2Dir", "uFPLight2Half",
    "uFPLight2Color", "uFPLight2Pos", "uFPLight3Dir", "uFPLight3Half", "uFPLight3Color", "uFPLight3Pos",
    "uFPLight4Dir", "uFPLight4Half", "uFPLight4Color", "uFPLight4Pos", "uFPLight5Dir", "uFPLight5Half",
    "uFPLight5Color", "uFPLight5Pos", "uFPLight6Dir", "uFPLight6Half", "uFPLight6Color", "uFPLight6Pos",
    "uFPLight7Dir", "uFPLight7Half", "uFPLight7Color", "uFPLight7Pos", "uFPLight8Dir", "uFPLight8Half",
    "uFPLight8Color", "uFPLight8Pos", "uFPLight9Dir", "uFPLight9Half", "uFPLight9Color", "uFPLight9Pos",
    "uFPLight10Dir", "uFPLight10Half", "uFPLight10Color", "uFPLight10Pos", "uFPLight11Dir", "uFPLight11Half",
    "uFPLight11Color", "uFPLight11Pos", "uFPLight12Dir", "uFPLight12Half", "uFPLight12Color", "uFPLight12Pos",
    "uFPLight13Dir", "uFPLight13Half", "uFPLight13Color", "uFPLight13Pos", "uFPLight14Dir", "uFPLight14Half",
    "uFPLight14Color", "uFPLight14Pos", "uFPLight15Dir", "uFPLight15Half", "uFPLight15Color", "uFPLight15Pos",
    "uFPLight16Dir", "uFPLight16Half", "uFPLight16Color", "uFPLight16Pos", "uFPLight17Dir", "uFPLight17Half",
    "uFPLight17Color", "uFPLight17Pos", "uFPLight18Dir", "uFPLight18Half", "uFPLight18Color", "uFPLight18Pos",
    "uFPLight19Dir", "uFPLight19Half", "uFPLight19Color", "uFPLight19Pos", "uFPLight20Dir", "uFPLight20Half",
    "uFPLight20Color", "uFPLight20Pos", "uFPLight21Dir", "uFPLight21Half", "uFPLight21Color", "uFPLight21Pos",
    "uFPLight22Dir", "uFPLight22Half", "uFPLight22Color", "uFPLight22Pos", "uFPLight23Color", "uFPLight23Pos",
    "uFPLight24Dir", "uFPLight24Half", "uFPLight24Color", "uFPLight24Pos", "uFPLight25Dir", "uFPLight25Half",
    "uFPLight25Color", "uFPLight25Pos", "uFPLight26Dir", "uFPLight26Half", "uFPLight26Color", "uFPLight26Pos",
    "uFPLight27Dir", "uFPLight27Half", "uFPLight27Color", "uFPLight27Pos", "uFPLight28Dir", "uFPLight28Half",
    "uFPLight28Color", "uFPLight28Pos", "uFPLight29Dir", "uFPLight29Half", "uFPLight29Color", "uFPLight29Pos",
    "uFPLight30Dir", "uFPLight30Half", "uFPLight30Color", "uFPLight30Pos", "uFPLight31Dir", "uFPLight31Half",
    "uFPLight31Color", "uFPLight31Pos",
};
const char* const GFXDeviceContext::aFragmentProgramSamplerNameFromSemantic[] = {
    "uFPTexture0", "uFPTexture1", "uFPTexture2", "uFPTexture3", "uFPTexture4", "uFPTexture5", "uFPTexture6",
    "uFPTexture7",
};

// Returns the table position, such as 7 for uVPModelViewProjRow0, or -1 for an unknown or null
// name. The count is a separate constant and must not exceed the table's length, or the search
// would read past its end.
int32 GFXDeviceContext::GetVertexProgramConstantSemanticFromName(const char* pName)
{
    int32 i = -1;
    FindName(aVertexProgramConstantNameFromSemantic, kVertexProgramConstantNameCount, pName, i);
    return i;
}

int32 GFXDeviceContext::GetFragmentProgramConstantSemanticFromName(const char* pName)
{
    int32 i = -1;
    FindName(aFragmentProgramConstantNameFromSemantic, kFragmentProgramConstantNameCount, pName, i);
    return i;
}

int32 GFXDeviceContext::GetFragmentProgramSamplerSemanticFromName(const char* pName)
{
    // Starts at 0 rather than -1, so an unknown or null name gives the same answer as uFPTexture0.
    int32 i = 0;
    FindName(aFragmentProgramSamplerNameFromSemantic, kFragmentProgramSamplerNameCount, pName, i);
    return i;
}

} // namespace EngineCore
} // namespace Torvane
