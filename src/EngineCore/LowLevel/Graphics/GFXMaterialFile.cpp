//------------------------------------------------------------------------------
// The material file: every version from 0 to 20 is read, version 20 is
// written. Body of version 20, after the resource header:
//   effect type (1), effect parameters 0 to 3 (4 x float), first and second
//   flag words, emissive, ambient, diffuse and specular colours (red, green,
//   blue, alpha bytes), shininess, opacity, render priority, depth offset,
//   opacity threshold, surface ID (bytes), effect parameter 4 (float),
//   addressing and filtering modes (bytes), the map names of the map table,
//   the modifier records (102 bytes each) and the Fresnel colour.
// A newer file is refused by the header check: its fields cannot be known.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

// The map table of the file, one row per name that may follow the fixed
// fields, in file order.
struct GFXMaterialFileAccess
{
    struct MapRow
    {
        uint8 eSlot;
        uint8 eType;
        // The row's name is present when this bit is set in its word...
        uint8 iWord;
        uint32 iMask;
        // ...and none of these are (first word, second word).
        uint32 iExclude0;
        uint32 iExclude1;
    };
    static const MapRow aRows[14];
};

namespace
{
typedef GFXMaterial M;

const uint8 kSlot0 = 0, kSlot1 = 1, kSlotNormal = 2, kSlotSpecular = 3;

// Each kind's resource type and the warning when it cannot be found, by
// TextureMapType.
struct KindEntry
{
    Resource::Type eType;
    const char* pWarning;
};
const KindEntry aKinds[6] = {
    {Resource::kTypeNone, ""},
    {Resource::kTypeTexture, "Could not load texture : '%s'"},
    {Resource::kTypeTextureClip, "Could not load texture clip : '%s'"},
    {Resource::kTypeRenderMap, "Could not load render map : '%s'"},
    {Resource::kTypeMovie, "Could not load movie : '%s'"},
    {Resource::kTypePixelMap, "Could not load pixel map : '%s'"},
};

uint32 Remaining(const File& oFile)
{
    return oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
}

// Bytes of a body of that version before its map names.
uint32 FixedBodySize(uint8 v)
{
    uint32 n = v <= 5 ? 4 : (v <= 13 ? 1 : 17);
    n += v >= 20 ? 8 : 4;
    n += 16;
    n += v <= 11 ? 8 : 2;
    n += (v >= 11) + (v >= 12) + (v >= 15) + (v >= 17) + (v >= 16 ? 4 : 0);
    n += v >= 4 ? 2 : 0;
    return n;
}

// A modifier record of that version: the five waves, then the kind byte from
// version 9 and the animated components from version 10.
uint32 ModifierSize(uint8 v)
{
    return 5 * Wave::kByteSize + (v >= 9) + (v >= 10);
}

GFXColor ReadColor(File& oFile)
{
    uint8 r = 0, g = 0, b = 0, a = 0;
    oFile >> r >> g >> b >> a;
    return GFXColor::FromBytes(r, g, b, a);
}

void WriteColor(File& oFile, const GFXColor& c)
{
    oFile << c.GetRed() << c.GetGreen() << c.GetBlue() << c.GetAlpha();
}

uint8 ReadUnitFloatAsByte(File& oFile)
{
    float f = 0.0f;
    oFile >> f;
    f = !(f > 0.0f) ? 0.0f : (f > 1.0f ? 1.0f : f);
    return (uint8)(int32)(f * 255.0f);
}
} // namespace

const GFXMaterialFileAccess::MapRow GFXMaterialFileAccess::aRows[14] = {
    {kSlot0, M::kTextureMapTypeTexture, 0, M::kFlagEffectMap0Texture,
     M::kFlagEffectMap0TextureClip | M::kFlagEffectMap0RenderMap | M::kFlagEffectMap0Movie,
     M::kFlag2EffectMap0PixelMap | M::kFlag2EffectMap0Framebuffer},
    {kSlot0, M::kTextureMapTypeTextureClip, 0, M::kFlagEffectMap0TextureClip, 0, 0},
    {kSlot0, M::kTextureMapTypeRenderMap, 0, M::kFlagEffectMap0RenderMap, 0, 0},
    {kSlot0, M::kTextureMapTypePixelMap, 1, M::kFlag2EffectMap0PixelMap, 0, 0},
    {kSlot0, M::kTextureMapTypeMovie, 0, M::kFlagEffectMap0Movie, 0, 0},
    {kSlot1, M::kTextureMapTypeTexture, 0, M::kFlagEffectMap1Texture,
     M::kFlagEffectMap1TextureClip | M::kFlagEffectMap1RenderMap, M::kFlag2EffectMap1Movie | M::kFlag2EffectMap1PixelMap},
    {kSlot1, M::kTextureMapTypeTextureClip, 0, M::kFlagEffectMap1TextureClip, 0, 0},
    {kSlot1, M::kTextureMapTypeRenderMap, 0, M::kFlagEffectMap1RenderMap, 0, 0},
    {kSlot1, M::kTextureMapTypePixelMap, 1, M::kFlag2EffectMap1PixelMap, 0, 0},
    {kSlot1, M::kTextureMapTypeMovie, 1, M::kFlag2EffectMap1Movie, 0, 0},
    {kSlotNormal, M::kTextureMapTypeTexture, 0, M::kFlagNormalMapTexture, M::kFlagNormalMapTextureClip, 0},
    {kSlotNormal, M::kTextureMapTypeTextureClip, 0, M::kFlagNormalMapTextureClip, 0, 0},
    {kSlotSpecular, M::kTextureMapTypeTexture, 0, M::kFlagSpecularMapTexture, M::kFlagSpecularMapTextureClip, 0},
    {kSlotSpecular, M::kTextureMapTypeTextureClip, 0, M::kFlagSpecularMapTextureClip, 0, 0},
};

namespace
{
bool RowPresent(const GFXMaterialFileAccess::MapRow& o, uint32 iFlags, uint32 iFlags2)
{
    const uint32 iWord = o.iWord ? iFlags2 : iFlags;
    return (iWord & o.iMask) && !(iFlags & o.iExclude0) && !(iFlags2 & o.iExclude1);
}
} // namespace

//------------------------------------------------------------------------------
// Maps and modifiers
//------------------------------------------------------------------------------
void GFXMaterial::LoadMap(File& oFile, Slot eSlot, TextureMapType eType)
{
    String sName;
    oFile >> sName;
    Kernel* pKernel = Kernel::GetInstance();
    if (eSlot == kSlotNormalMap || eSlot == kSlotSpecularMap)
    {
        // Only what can draw them loads normal and specular maps.
        const GFXDevice* pDevice = pKernel->GetGFXDevice();
        if (pKernel->GetMode() != Kernel::kModeEditor && !(pDevice && pDevice->bFragmentPrograms))
        {
            SetMap(eSlot, eType, nullptr);
            return;
        }
    }
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    Resource* pSource = pFactory ? pFactory->GetResource(aKinds[eType].eType, pKernel->GetPackName() + sName) : nullptr;
    SetMap(eSlot, eType, pSource);
    if (pSource) pSource->Release();
    else Log::WarningF(Log::kCategoryLoadSave, aKinds[eType].pWarning, sName.GetBuffer());
}

void GFXMaterial::SaveMap(File& oFile, Slot eSlot) const
{
    const Resource* p = aMaps[eSlot];
    oFile << (p ? p->GetNameForSave() : String());
}

bool GFXMaterial::LoadModifier(File& oFile, uint8 iVersion, bool bEffectMap1)
{
    const uint32 iSize = ModifierSize(iVersion);
    if (Remaining(oFile) < iSize) return false;
    const bool bCreated = bEffectMap1 ? CreateEffectMap1Modifier() : CreateEffectMap0Modifier();
    TextureMappingModifier* p = bEffectMap1 ? pEffectMap1Modifier : pEffectMap0Modifier;
    if (!bCreated || !p)
    {
        // The record is still there: step over it.
        uint8 aSkip[5 * Wave::kByteSize + 2];
        oFile.ReadBuffer(aSkip, 1, iSize);
        return true;
    }
    if (iVersion >= 9) oFile >> p->iMappingKind;
    if (iVersion >= 10) oFile >> p->iAnimatedComponents;
    oFile >> p->oOffsetU >> p->oOffsetV >> p->oScaleU >> p->oScaleV >> p->oFifth;
    return true;
}

void GFXMaterial::SaveModifier(File& oFile, const TextureMappingModifier& o) const
{
    oFile << o.iMappingKind << o.iAnimatedComponents;
    oFile << o.oOffsetU << o.oOffsetV << o.oScaleU << o.oScaleV << o.oFifth;
}

//------------------------------------------------------------------------------
// Load and save
//------------------------------------------------------------------------------
bool GFXMaterial::Load()
{
    File oFile;
    uint8 v = 0;
    if (!OpenForLoadAndCheckHeader(oFile, v, kFileVersion)) return false;
    if (Remaining(oFile) < FixedBodySize(v))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Trying to load corrupted resource file '%s'", GetName().GetBuffer());
        oFile.Close();
        return false;
    }
    // The flags read below describe the file's maps alone: whatever the
    // material held goes first, so no source is kept under another kind.
    ClearMapsAndModifiers();

    // 1. Effect type and parameters 0 to 3.
    if (v <= 5)
    {
        uint32 iIgnored = 0;
        oFile >> iIgnored;
        iTextureEffectType = 1;
    }
    else if (v <= 7)
    {
        // These versions counted the types from 0.
        uint8 iType = 0;
        oFile >> iType;
        iTextureEffectType = (uint8)(iType + 1);
    }
    else
    {
        oFile >> iTextureEffectType;
        if (v >= 14)
            for (uint32 i = 0; i < 4; i++) oFile >> aEffectParameters[i];
    }
    if (v <= 18 && iTextureEffectType != 5) aEffectParameters[0] = 1.0f;

    // 2 and 3. The flag words; the modifier bits are set again by the
    // records that really follow.
    oFile >> iMaterialFlags;
    if (v >= 20) oFile >> iMaterialFlags2;
    const bool bModifier0 = (iMaterialFlags & kFlagEffectMap0Modifier) != 0;
    const bool bModifier1 = (iMaterialFlags & kFlagEffectMap1Modifier) != 0;
    iMaterialFlags &= ~(uint32)(kFlagEffectMap0Modifier | kFlagEffectMap1Modifier);

    // 4 to 7. Colours and bytes.
    cEmissive = ReadColor(oFile);
    cAmbient = ReadColor(oFile);
    cDiffuse = ReadColor(oFile);
    cSpecular = ReadColor(oFile);
    if (v <= 11)
    {
        iShininess = ReadUnitFloatAsByte(oFile);
        iOpacity = ReadUnitFloatAsByte(oFile);
    }
    else
    {
        oFile >> iShininess >> iOpacity;
    }
    if (v >= 11) oFile >> iRenderPriority;
    if (v >= 12) oFile >> iDepthOffset;
    if (v >= 15) oFile >> iOpacityThreshold;
    if (v >= 16)
    {
        if (v >= 17) oFile >> iSurfaceID;
        oFile >> aEffectParameters[4];
    }
    if (v >= 4) oFile >> iTextureAddressingMode >> iTextureFilteringMode;

    // 8. Map names, each row tested on the flags as the earlier rows left
    // them.
    for (const GFXMaterialFileAccess::MapRow& o : GFXMaterialFileAccess::aRows)
        if (RowPresent(o, iMaterialFlags, iMaterialFlags2)) LoadMap(oFile, (Slot)o.eSlot, (TextureMapType)o.eType);

    // 9 and 10. Modifier records, then the Fresnel colour. Files before
    // version 7 hold no record whatever their flags say.
    bool bComplete = true;
    if (v >= 7)
    {
        if (bModifier0) bComplete = LoadModifier(oFile, v, false);
        if (bComplete && bModifier1) bComplete = LoadModifier(oFile, v, true);
    }
    if (bComplete && v >= 18)
    {
        if (Remaining(oFile) < 4) bComplete = false;
        else cFresnel = ReadColor(oFile);
    }
    // 11. Depth writing came with version 12.
    if (v <= 11) iMaterialFlags |= kFlagDepthWrite;

    oFile.Close();
    if (!bComplete)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Trying to load corrupted resource file '%s'", GetName().GetBuffer());
        return false;
    }
    SetModified(false);
    return true;
}

bool GFXMaterial::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    oFile << iTextureEffectType;
    for (uint32 i = 0; i < 4; i++) oFile << aEffectParameters[i];
    oFile << iMaterialFlags << iMaterialFlags2;
    WriteColor(oFile, cEmissive);
    WriteColor(oFile, cAmbient);
    WriteColor(oFile, cDiffuse);
    WriteColor(oFile, cSpecular);
    oFile << iShininess << iOpacity << iRenderPriority << iDepthOffset << iOpacityThreshold << iSurfaceID;
    oFile << aEffectParameters[4];
    oFile << iTextureAddressingMode << iTextureFilteringMode;
    // The flags alone tell a reader which names follow.
    for (const GFXMaterialFileAccess::MapRow& o : GFXMaterialFileAccess::aRows)
        if (RowPresent(o, iMaterialFlags, iMaterialFlags2)) SaveMap(oFile, (Slot)o.eSlot);
    const TextureMappingModifier oNeutral = {};
    if (iMaterialFlags & kFlagEffectMap0Modifier)
        SaveModifier(oFile, pEffectMap0Modifier ? *pEffectMap0Modifier : oNeutral);
    if (iMaterialFlags & kFlagEffectMap1Modifier)
        SaveModifier(oFile, pEffectMap1Modifier ? *pEffectMap1Modifier : oNeutral);
    WriteColor(oFile, cFresnel);
    const bool bClosed = oFile.Close();
    SetModified(false);
    return bClosed;
}

} // namespace EngineCore
} // namespace Torvane
