//------------------------------------------------------------------------------
// The device's programs: the six caches, the generic identifiers packed from
// the pass configurations, program files (dumped sources, preloaded compiled
// code), the debug lists, and the programmable variants of the per-pass
// steps.
//
// No back end of this platform builds a program: every create operation
// answers false, so the caches stay empty, the identifiers are 0 (the device
// reports neither vertex nor fragment programs) and the per-pass steps never
// get past their first look-up. What surrounds the back end is kept whole
// because start-up, context loss, shut-down and the script debug functions
// call it.
//
// Sections: identifiers; find or create; destroying; files; debug lists;
// per-pass steps.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cstddef>
#include <cstdio>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const int32 kLog = 2;
// Device-memory category of compiled programs.
const uint8 kProgramMemoryCategory = 19;

//------------------------------------------------------------------------------
// Identifiers
//------------------------------------------------------------------------------
// One byte field of a configuration record: where it lies in the record, its
// lowest bit in the identifier and how many bits it owns there. Flags own
// one bit and count as set when not 0.
struct IdField
{
    size_t iOffset;
    uint8 iBit;
    uint8 iWidth;
};

#define QEL_VPU(f, bit, width)                                                                               \
    {                                                                                                        \
        offsetof(GFXDevice::VPUConfig, f), bit, width                                                        \
    }
const IdField aVertexIdFields[] = {
    QEL_VPU(iSkinInfluences, 0, 3),
    QEL_VPU(iDirLights, 3, 2),
    QEL_VPU(iPointLights, 5, 2),
    QEL_VPU(iMarkedPointLights, 32, 8),
    QEL_VPU(bPreLitVertexColors, 7, 1),
    QEL_VPU(bVertexAlpha, 23, 1),
    QEL_VPU(bPerPixelLighting, 8, 1),
    QEL_VPU(bTangentSpace, 21, 1),
    QEL_VPU(bLightMap, 22, 1),
    QEL_VPU(bFog0, 24, 1),
    QEL_VPU(bFog1, 25, 1),
    QEL_VPU(bFog2, 30, 1),
    QEL_VPU(bSecondTexCoords, 26, 1),
    QEL_VPU(iLightingData, 28, 1),
    QEL_VPU(bFresnel, 29, 1),
    QEL_VPU(bVertexSpecular, 27, 1),
    QEL_VPU(aGenerationKinds[0], 9, 2),
    QEL_VPU(aGenerationKinds[1], 12, 2),
    QEL_VPU(aGenerationKinds[2], 15, 2),
    QEL_VPU(aGenerationKinds[3], 18, 2),
    QEL_VPU(aTextureMatrix[0], 11, 1),
    QEL_VPU(aTextureMatrix[1], 14, 1),
    QEL_VPU(aTextureMatrix[2], 17, 1),
    QEL_VPU(aTextureMatrix[3], 20, 1),
};
#undef QEL_VPU

#define QEL_FPU(f, bit, width)                                                                               \
    {                                                                                                        \
        offsetof(GFXDevice::FPUConfig, f), bit, width                                                        \
    }
const IdField aFragmentIdFields[] = {
    QEL_FPU(iDirLights, 32, 3),
    QEL_FPU(iPointLights, 35, 4),
    QEL_FPU(iMarkedPointLights, 39, 8),
    QEL_FPU(iEffectType, 0, 6),
    QEL_FPU(iConstant, 8, 1),
    QEL_FPU(bVertexAlpha, 6, 1),
    QEL_FPU(bFog, 9, 1),
    QEL_FPU(bAlphaTest, 30, 1),
    QEL_FPU(bSpecularMap, 14, 1),
    QEL_FPU(bNormalMap, 15, 1),
    QEL_FPU(bNormalMapAlpha, 22, 1),
    QEL_FPU(bLightMap, 21, 1),
    QEL_FPU(bSharpLighting, 16, 1),
    QEL_FPU(bPixelSpecular, 17, 1),
    QEL_FPU(bNormalMapOnBaseCoords, 18, 1),
    QEL_FPU(bSpecularMapOnBaseCoords, 19, 1),
    QEL_FPU(bAlphaMode2, 23, 1),
    QEL_FPU(bFresnelOpacity, 24, 1),
    QEL_FPU(bFresnelColor, 25, 1),
    QEL_FPU(bFresnelInverted, 26, 1),
    QEL_FPU(iReserved, 27, 1),
    QEL_FPU(bEffectWeakened, 28, 1),
    QEL_FPU(bNormalWeakened, 29, 1),
    QEL_FPU(bProjectedBaseMap, 20, 1),
    QEL_FPU(bProjectedEffectMap, 31, 1),
    QEL_FPU(bFramebufferBaseMap, 7, 1),
};
#undef QEL_FPU

// Each field is kept to its own bits: a value wider than its field would
// otherwise set the bits of its neighbours and give two different
// configurations one identifier (one program serving both).
template <uint32 kCount>
uint64 PackId(const void* pRecord, const IdField (&aFields)[kCount])
{
    const uint8* pBytes = static_cast<const uint8*>(pRecord);
    uint64 iId = 0;
    for (const IdField& f : aFields)
    {
        const uint8 v = pBytes[f.iOffset];
        const uint64 iValue = f.iWidth == 1 ? (v != 0 ? 1u : 0u) : (v & ((1u << f.iWidth) - 1u));
        iId |= iValue << f.iBit;
    }
    return iId;
}

uint32 High32(uint64 i)
{
    return (uint32)(i >> 32);
}

uint32 Low32(uint64 i)
{
    return (uint32)i;
}

uint128 MakePair(uint64 iVertexId, uint64 iFragmentId)
{
    uint128 p;
    p.w[0] = Low32(iVertexId);
    p.w[1] = High32(iVertexId);
    p.w[2] = Low32(iFragmentId);
    p.w[3] = High32(iFragmentId);
    return p;
}

// Lights per pixel for the debug list: a light count is shown as 0 or "some".
uint64 DecodeGenericVertexId(uint64 i)
{
    const bool bDir = (i >> 3) & 3;
    const bool bPoint = (i >> 5) & 3;
    const bool bMarked = (i >> 32) & 3;
    i &= ~((uint64)0xF << 3);
    i &= ~((uint64)3 << 32);
    if (bDir) i |= (uint64)1 << 3;
    if (bPoint) i |= (uint64)1 << 5;
    if (bMarked) i |= (uint64)1 << 32;
    return i;
}

uint64 DecodeGenericFragmentId(uint64 i)
{
    const bool bDir = (i >> 32) & 7;
    const bool bPoint = (i >> 35) & 0xF;
    const bool bMarked = (i >> 39) & 0xF;
    i &= ~(((uint64)3 << 32) | ((uint64)3 << 35) | ((uint64)3 << 39));
    if (bDir) i |= (uint64)1 << 32;
    if (bPoint) i |= (uint64)1 << 35;
    if (bMarked) i |= (uint64)1 << 39;
    return i;
}

//------------------------------------------------------------------------------
// Debug lists
//------------------------------------------------------------------------------
enum ListKind
{
    kListFailed,
    kListCompiled,
    kListCompiledDecoded,
};

template <class Table>
void AppendNames(String& s, const Table& oTable, char cLetter, const char* pExtension, ListKind eKind,
                 uint64 (*pDecode)(uint64))
{
    for (uint32 i = 0; i < oTable.GetCount(); i++)
    {
        const bool bFailed = oTable.GetAt(i).iHandle == GFXDevice::kProgramFailed;
        if (bFailed != (eKind == kListFailed)) continue;
        const uint64 iId = oTable.GetKeyAt(i);
        if (eKind == kListCompiledDecoded && pDecode)
        {
            const uint64 iShown = pDecode(iId);
            String sName;
            sName.Format("%c%08x%08x.%s", cLetter, High32(iShown), Low32(iShown), pExtension);
            if (s.Contains(sName)) continue;
            if (!s.IsEmpty()) s += ' ';
            s += sName;
            continue;
        }
        String sName;
        sName.Format("%s%c%08x%08x.%s", s.IsEmpty() ? "" : " ", cLetter, High32(iId), Low32(iId), pExtension);
        s += sName;
    }
}

} // namespace

//------------------------------------------------------------------------------
// Identifiers
//------------------------------------------------------------------------------
uint64 GFXDevice::GetGenericVertexProgramID(const VPUConfig& oConfig) const
{
    if (!bVertexPrograms) return 0;
    return PackId(&oConfig, aVertexIdFields);
}

uint64 GFXDevice::GetGenericFragmentProgramID(const FPUConfig& oConfig) const
{
    if (!bFragmentPrograms) return 0;
    return PackId(&oConfig, aFragmentIdFields);
}

//------------------------------------------------------------------------------
// Find or create: look up, create when missing, look up again. A record whose
// build failed stays in its cache (it is not built again) and is not usable.
//------------------------------------------------------------------------------
namespace
{
template <class Table, class Key, class Create>
auto FindOrCreate(Table& oTable, const Key& k, Create fCreate) -> decltype(oTable.Get(k))
{
    if (auto* p = oTable.Get(k)) return p;
    if (!fCreate(k)) return nullptr;
    return oTable.Get(k);
}

template <class Record>
bool UsableRecord(const Record* p)
{
    return p && GFXDevice::IsProgramHandleUsable(p->iHandle);
}

// The handle, then the addresses of the four tables.
void SetLinkedState(GFXDeviceContext* pContext, GFXDevice::LinkedProgram* p)
{
    uintptr_t* a = pContext->aLinkedProgramState;
    if (!p)
    {
        for (uint32 i = 0; i < 5; i++) a[i] = 0;
        return;
    }
    a[0] = p->iHandle;
    a[1] = reinterpret_cast<uintptr_t>(p->aTable0);
    a[2] = reinterpret_cast<uintptr_t>(p->aTable1);
    a[3] = reinterpret_cast<uintptr_t>(p->aTable2);
    a[4] = reinterpret_cast<uintptr_t>(p->aTable3);
}
} // namespace

// A record is missing for its caller when it cannot be built, and also when
// its build failed: a failed program made current would be taken for a
// working one and the caller would skip its own fallback.

bool GFXDevice::SetupSpecialLinkedProgram(uint64 iVertexId, uint64 iFragmentId)
{
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext) return false;
    const VertexProgram* pVertex =
        FindOrCreate(oSpecialVertexPrograms, iVertexId,
                     [this](uint64 k) { return CreateSpecialVertexProgram(k, nullptr); });
    if (!UsableRecord(pVertex))
    {
        pContext->iVertexProgram = 0;
        return false;
    }
    pContext->iVertexProgram = pVertex->iHandle;
    const FragmentProgram* pFragment =
        FindOrCreate(oSpecialFragmentPrograms, iFragmentId,
                     [this](uint64 k) { return CreateSpecialFragmentProgram(k, nullptr); });
    if (!UsableRecord(pFragment))
    {
        pContext->iFragmentProgram = 0;
        return false;
    }
    pContext->iFragmentProgram = pFragment->iHandle;
    if (!bLinkedPrograms) return true;
    LinkedProgram* pLinked = FindOrCreate(oSpecialLinkedPrograms, MakePair(iVertexId, iFragmentId),
                                          [this](const uint128& k) { return CreateSpecialLinkedProgram(k); });
    if (!UsableRecord(pLinked))
    {
        SetLinkedState(pContext, nullptr);
        return false;
    }
    SetLinkedState(pContext, pLinked);
    return true;
}

bool GFXDevice::SetupVPU2_PFP()
{
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext) return false;
    const uint64 iVertexId = GetGenericVertexProgramID(oVPUConfig);
    const VertexProgram* pVertex =
        FindOrCreate(oGenericVertexPrograms, iVertexId,
                     [this](uint64 k) { return CreateGenericVertexProgram(k, nullptr); });
    if (!UsableRecord(pVertex))
    {
        pContext->iVertexProgram = 0;
        return false;
    }
    pContext->iVertexProgram = pVertex->iHandle;
    if (!bLinkedPrograms) return true;
    LinkedProgram* pLinked =
        FindOrCreate(oGenericLinkedPrograms, MakePair(iVertexId, GetGenericFragmentProgramID(oFPUConfig)),
                     [this](const uint128& k) { return CreateGenericLinkedProgram(k); });
    if (!UsableRecord(pLinked))
    {
        SetLinkedState(pContext, nullptr);
        return false;
    }
    SetLinkedState(pContext, pLinked);
    return true;
}

bool GFXDevice::SetupVPU_SkinningVP()
{
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext) return false;
    // Three rows per joint from register 2; the semantic continues from
    // "uVPSkinMatrices" (72) as an array.
    for (uint32 j = 0; j < aSkinningMatrices.GetCount(); j++)
    {
        const Matrix44* pMatrix = aSkinningMatrices[j];
        if (!pMatrix) continue;
        const Matrix44& m = *pMatrix;
        for (uint32 l = 0; l < 3; l++)
        {
            const uint32 iRow = 3 * j + l;
            pContext->SetVertexProgramConstant(2 + iRow, (uint8)(72 + iRow), m[l], m[l + 4], m[l + 8],
                                               m[l + 12]);
        }
    }
    aPerDrawFlags[kPerDrawSkinningByProgram] = true;
    return true;
}

//------------------------------------------------------------------------------
// Destroying
//------------------------------------------------------------------------------
namespace
{
template <class Table, class Destroy>
void DestroyShaderRecords(Table& oTable, Destroy fDestroy)
{
    for (uint32 i = 0; i < oTable.GetCount(); i++)
    {
        auto& r = oTable.GetAt(i);
        if (!GFXDevice::IsProgramHandleUsable(r.iHandle)) continue;
        Memory::RemoveDeviceAlloc(kProgramMemoryCategory, r.iCompiledSize);
        fDestroy(r.iHandle);
        delete[] r.pSource;
        r.pSource = nullptr;
    }
}
} // namespace

void GFXDevice::DestroyVertexPrograms()
{
    auto fDestroy = [this](uint32 h) { DestroyVertexProgram(h); };
    DestroyShaderRecords(oGenericVertexPrograms, fDestroy);
    DestroyShaderRecords(oSpecialVertexPrograms, fDestroy);
    oGenericVertexPrograms.RemoveAll();
    oSpecialVertexPrograms.RemoveAll();
}

void GFXDevice::DestroyFragmentPrograms()
{
    auto fDestroy = [this](uint32 h) { DestroyFragmentProgram(h); };
    DestroyShaderRecords(oGenericFragmentPrograms, fDestroy);
    DestroyShaderRecords(oSpecialFragmentPrograms, fDestroy);
    oGenericFragmentPrograms.RemoveAll();
    oSpecialFragmentPrograms.RemoveAll();
}

void GFXDevice::DestroyLinkedPrograms()
{
    IntegerHashTable128<LinkedProgram>* aTables[] = {&oGenericLinkedPrograms, &oSpecialLinkedPrograms};
    for (auto* pTable : aTables)
        for (uint32 i = 0; i < pTable->GetCount(); i++)
            if (IsProgramHandleUsable(pTable->GetAt(i).iHandle))
                DestroyLinkedProgram(pTable->GetAt(i).iHandle);
    oGenericLinkedPrograms.RemoveAll();
    oSpecialLinkedPrograms.RemoveAll();
}

bool GFXDevice::ReloadShaders()
{
    // Linked programs first: they are made of the other two kinds.
    DestroyLinkedPrograms();
    DestroyVertexPrograms();
    DestroyFragmentPrograms();
    return true;
}

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
void GFXDevice::DumpProgramToFile(uint64 iId, const char* pSource, bool bSpecial, bool bFragment)
{
    if (!bDumpShaders) return;
    const String& sWorkPath = Kernel::GetInstance()->GetWorkPath();
    if (!FileUtils::CreateDirectory(sWorkPath + "Shaders")) return;
    String sName;
    sName.Format("%sShaders/%c%08x%08x.%s", sWorkPath.GetBuffer(), bSpecial ? 'S' : 'G', High32(iId),
                 Low32(iId), bFragment ? "fps" : "vps");
    File oFile;
    if (!oFile.OpenForSave(sName.GetBuffer(), false, 1048576)) return;
    oFile << String(pSource ? pSource : "");
    oFile.Close();
}

namespace
{
// One kind of compiled file: its pattern, log line, name format and the two
// create operations.
struct PreloadKind
{
    const char* pPattern;
    const char* pMessage;
    const char* pNameFormat;
    bool (GFXDevice::*pCreateGeneric)(uint64, const Buffer*);
    bool (GFXDevice::*pCreateSpecial)(uint64, const Buffer*);
};

const PreloadKind aPreloadKinds[] = {
    {"/*.vpo", "Loading cached vertex program: %s", "%c%08x%08x.vpo", &GFXDevice::CreateGenericVertexProgram,
     &GFXDevice::CreateSpecialVertexProgram},
    {"/*.fpo", "Loading cached fragment program: %s", "%c%08x%08x.fpo",
     &GFXDevice::CreateGenericFragmentProgram, &GFXDevice::CreateSpecialFragmentProgram},
};
} // namespace

bool GFXDevice::PreloadShaders(String sFolder)
{
    // The folder lies under the writable work path, so anyone who can write
    // there can plant a file. Its bytes go only to the create operations,
    // which on this platform answer false without reaching a driver: no
    // compiled code read from a file is ever run here, and it must stay so
    // unless such files are checked first.
    Buffer oBuffer;
    for (const PreloadKind& k : aPreloadKinds)
    {
        Array<String> aNames;
        FileUtils::FindFiles(sFolder + k.pPattern, aNames);
        for (uint32 i = 0; i < aNames.GetCount(); i++)
        {
            const String& sName = aNames[i];
            Log::MessageF(kLog, k.pMessage, sName.GetBuffer());
            if (!FileUtils::LoadFileBuffer(FileUtils::kPoolFiles, sFolder + "/" + sName, oBuffer)) continue;
            char cLetter = 0;
            unsigned int iHigh = 0, iLow = 0;
            if (sscanf(sName.GetBuffer(), k.pNameFormat, &cLetter, &iHigh, &iLow) != 3) continue;
            const uint64 iId = ((uint64)iHigh << 32) | iLow;
            if (cLetter == 'G')
                (this->*k.pCreateGeneric)(iId, &oBuffer);
            else if (cLetter == 'S')
                (this->*k.pCreateSpecial)(iId, &oBuffer);
        }
    }
    return false;
}

//------------------------------------------------------------------------------
// Debug lists
//------------------------------------------------------------------------------
String GFXDevice::GetShadersThatFailedToCompileAsString() const
{
    String s;
    AppendNames(s, oGenericVertexPrograms, 'G', "vps", kListFailed, nullptr);
    AppendNames(s, oSpecialVertexPrograms, 'S', "vps", kListFailed, nullptr);
    AppendNames(s, oGenericFragmentPrograms, 'G', "fps", kListFailed, nullptr);
    AppendNames(s, oSpecialFragmentPrograms, 'S', "fps", kListFailed, nullptr);
    return s;
}

String GFXDevice::GetShadersThatDidCompileAsString(bool bDecode) const
{
    const ListKind eGeneric = bDecode ? kListCompiledDecoded : kListCompiled;
    String s;
    AppendNames(s, oGenericVertexPrograms, 'G', "vps", eGeneric, DecodeGenericVertexId);
    AppendNames(s, oSpecialVertexPrograms, 'S', "vps", kListCompiled, nullptr);
    AppendNames(s, oGenericFragmentPrograms, 'G', "fps", eGeneric, DecodeGenericFragmentId);
    AppendNames(s, oSpecialFragmentPrograms, 'S', "fps", kListCompiled, nullptr);
    return s;
}

//------------------------------------------------------------------------------
// Per-pass steps
//------------------------------------------------------------------------------
bool GFXDevice::SetupVPU_PFP()
{
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext) return false;
    // Register 0 semantic 11 is "uVPModelMatrixRow1", register 1 semantic 36
    // "uVPHeightFogParams".
    const float* h = oFog.aHeightFog;
    if (oVPUConfig.bFog1)
    {
        pContext->SetVertexProgramConstant(0, 11, mModel[1], mModel[5], mModel[9], mModel[13]);
        pContext->SetVertexProgramConstant(1, 36, h[0], h[1], -h[2], 0.0f);
    }
    else if (oVPUConfig.bFog0)
    {
        pContext->SetVertexProgramConstant(1, 36, 0.0f, h[1], -h[2], 0.0f);
    }
    if (aPerDrawFlags[kPerDrawSkinning])
    {
        if (aPerDrawFlags[kPerDrawSkinningByProgram])
            SetupVPU_SkinningVP();
        else
            SetupVPU_SkinningC();
    }
    SetupVPU_Streams();
    return true;
}

namespace
{
float Channel(uint8 i)
{
    return GFXColor::ToFloat(i);
}

// A light's colour times the requested diffuse colour, channel by channel.
Vector3 LitColor(const GFXColor& cLight, const GFXColor& cDiffuse)
{
    return Vector3(Channel(cLight.GetRed()) * Channel(cDiffuse.GetRed()),
                   Channel(cLight.GetGreen()) * Channel(cDiffuse.GetGreen()),
                   Channel(cLight.GetBlue()) * Channel(cDiffuse.GetBlue()));
}
} // namespace

bool GFXDevice::SetupFPU_PFP()
{
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext) return false;
    const FPUConfig& F = oFPUConfig;

    // Texture stages, counted from 0.
    uint32 iStage = 0;
    if (F.bLightMap) SetupLightMapTexture(iStage++);
    const uint8 t = F.iEffectType;
    const bool bEffectFirst = t == 5 || t == 10;
    if (bEffectFirst)
    {
        SetupEffectTexture(iStage++);
        SetupBaseTexture(iStage++);
    }
    else if (t >= 2 && t <= 9)
    {
        SetupBaseTexture(iStage++);
        SetupEffectTexture(iStage++);
    }
    else if (t == 1)
    {
        SetupBaseTexture(iStage++);
    }
    if (F.bNormalMap) SetupNormalTexture(iStage++);
    if (F.bSpecularMap) SetupSpecularTexture(iStage++);

    // A frame-buffer base map on a rectangle texture is addressed in pixels.
    // Render targets keep no colour texture of their own here: their surface
    // is the frame buffer's size.
    float sx = 1.0f, sy = 1.0f;
    if (bEffectFirst && F.bFramebufferBaseMap && bTextureRectangle && pRenderTarget)
    {
        sx = (float)pRenderTarget->GetWidth();
        sy = (float)pRenderTarget->GetHeight();
    }

    const uint64 iId = GetGenericFragmentProgramID(F);
    const FragmentProgram* pProgram = FindOrCreate(
        oGenericFragmentPrograms, iId, [this](uint64 k) { return CreateGenericFragmentProgram(k, nullptr); });
    if (!UsableRecord(pProgram)) return false;
    pContext->iFragmentProgram = pProgram->iHandle;

    // "uFPAlphaParams", "uFPEffectParams", "uFPFogParams", "uFPSpecular",
    // "uFPFresnel".
    pContext->SetFragmentProgramConstant(0, 2, 0.0f, 0.0f, 0.0f, fDrawOpacity);
    pContext->SetFragmentProgramConstant(1, 0, F.fEffectFactor * sx, -(F.fEffectFactor * sy), 1.0f,
                                         F.fNormalFactor);
    const GFXColor cFog = bAdditivePass ? GFXColor(0x000000FFu) : oFog.cColor;
    pContext->SetFragmentProgramConstant(2, 1, Channel(cFog.GetRed()), Channel(cFog.GetGreen()),
                                         Channel(cFog.GetBlue()), oFog.fDensity * 1.442695f);
    const GFXColor& cSpecular = pContext->oRequested.cSpecular;
    const float w = fShininessOverrideWeight;
    const float fShininess = pMaterial ? Channel(pMaterial->iShininess) : 0.0f;
    const float s = w * fShininessOverride + fShininess * (1.0f - w);
    const float fPower = 128.0f * s;
    pContext->SetFragmentProgramConstant(3, 3, Channel(cSpecular.GetRed()), Channel(cSpecular.GetGreen()),
                                         Channel(cSpecular.GetBlue()), fPower > 1.0f ? fPower : 1.0f);
    const GFXColor cFresnel = pMaterial ? pMaterial->cFresnel : GFXColor();
    pContext->SetFragmentProgramConstant(4, 4, Channel(cFresnel.GetRed()), Channel(cFresnel.GetGreen()),
                                         Channel(cFresnel.GetBlue()), Channel(cFresnel.GetAlpha()));

    if (F.iDirLights == 0 && F.iPointLights == 0 && F.iMarkedPointLights == 0) return true;
    const GFXColor& cDiffuse = pContext->oRequested.cDiffuse;
    const Matrix44& m = mView;

    // Directional lights: direction toward the light and half vector in view
    // space, three registers each from 5.
    for (uint32 i = 0; i < F.iDirLights && i < aPassDirLights.GetCount(); i++)
    {
        const GFXLight* pLight = aPassDirLights[i];
        const Vector3& v = pLight->vPosition;
        Vector3 d(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                  m[2] * v.x + m[6] * v.y + m[10] * v.z);
        d.Normalize();
        const Vector3 L(-d.x, -d.y, -d.z);
        Vector3 H(L.x, L.y, L.z + 1.0f);
        H.Normalize();
        const Vector3 c = LitColor(pLight->cColor, cDiffuse);
        pContext->SetFragmentProgramConstant(5 + 3 * i, (uint8)(15 + 4 * i), L.x, L.y, L.z, 0.0f);
        pContext->SetFragmentProgramConstant(6 + 3 * i, (uint8)(16 + 4 * i), H.x, H.y, H.z, 0.0f);
        pContext->SetFragmentProgramConstant(7 + 3 * i, (uint8)(17 + 4 * i), c.x, c.y, c.z, 0.0f);
    }

    // Point lights, then marked point lights: view-space position and colour,
    // two registers each after the directional lights.
    uint32 n = F.iDirLights;
    uint32 r = 5 + 3 * F.iDirLights;
    const Array<GFXLight*>* aLists[] = {&aPassPointLights, &aPassMarkedPointLights};
    const uint32 aCounts[] = {F.iPointLights, F.iMarkedPointLights};
    for (uint32 iList = 0; iList < 2; iList++)
    {
        const Array<GFXLight*>& aLights = *aLists[iList];
        for (uint32 j = 0; j < aCounts[iList] && j < aLights.GetCount(); j++, n++, r += 2)
        {
            const GFXLight* pLight = aLights[j];
            const Vector3 p = m.TransformVector44(pLight->vPosition);
            const Vector3 c = LitColor(pLight->cColor, cDiffuse);
            pContext->SetFragmentProgramConstant(r, (uint8)(18 + 4 * n), p.x, p.y, p.z,
                                                 pLight->fInverseRange);
            pContext->SetFragmentProgramConstant(r + 1, (uint8)(17 + 4 * n), c.x, c.y, c.z,
                                                 pLight->fInverseRange);
        }
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
