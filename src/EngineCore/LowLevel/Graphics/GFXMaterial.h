//------------------------------------------------------------------------------
// A material (resource type 3, "mat", version 20): how a mesh subset is
// drawn. Colours, opacity and alpha test, lighting, fog and shadow roles,
// two effect maps with their sources, normal and specular maps, sampling and
// combining modes, and optional animated texture-coordinate modifiers.
//
// Each map slot holds one reference on one source; which kind of source a
// slot holds is told by the flag bits alone, and the setters keep at most
// one kind bit of a slot set. Materials are used on the main thread only.
//
// Index:
//   flags and codes      Flag, Flag2, the mode enumerations, TextureMapType
//   creation             Create, Release, Load/Save/Reload (GFXMaterialFile)
//   setters              flags, values, maps, modifiers
//   queries              HasEffectMap0Texture, Get...Texture, Compare
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class GFXTextureClip;
class MOVMovie;

class GFXMaterial : public Resource
{
public:
    static const uint8 kFileVersion = 20;
    static const uint32 kEffectParameterCount = 5;

    // First flag word.
    enum Flag : uint32
    {
        kFlagEffectMap0Texture = 0x1,
        kFlagEffectMap1Texture = 0x2,
        kFlagNormalMapTexture = 0x4,
        kFlagSpecularMapTexture = 0x8,
        kFlagSharpDynLighting = 0x10,
        kFlagDepthWrite = 0x20,
        kFlagAdditiveBlending = 0x40,
        kFlagDoubleSided = 0x80,
        kFlagEffectMap0Modifier = 0x100,
        kFlagEffectMap1Modifier = 0x200,
        kFlagFog = 0x400,
        kFlagPreLightingReceiver = 0x800,
        kFlagDynLightingReceiver = 0x1000,
        kFlagDynLightingShadowCaster = 0x2000,
        kFlagDynLightingShadowReceiver = 0x4000,
        kFlagPreLightingShadowCaster = 0x8000,
        kFlagPreLightingLightMap = 0x10000,
        kFlagEffectMap0TextureClip = 0x20000,
        kFlagEffectMap1TextureClip = 0x40000,
        kFlagPerPixelDynLighting = 0x80000,
        kFlagNormalMapTextureClip = 0x100000,
        kFlagSpecularMapTextureClip = 0x200000,
        kFlagOutline = 0x400000,
        kFlagNormalMapUseEffectMap0UVs = 0x800000,
        kFlagSpecularMapUseEffectMap0UVs = 0x1000000,
        kFlagEffectMap0RenderMap = 0x2000000,
        kFlagEffectMap1RenderMap = 0x4000000,
        kFlagEffectMap0Movie = 0x8000000,
        kFlagEffectMap0AlphaModeMask = 0x30000000,
        kFlagFresnelOpacity = 0x40000000,
        kFlagFresnelInvOpacity = 0x80000000,
    };
    static const uint32 kFlagEffectMap0AlphaModeShift = 28;

    // Second flag word.
    enum Flag2 : uint32
    {
        kFlag2ZShellForTransparency = 0x01,
        kFlag2EffectMap0PixelMap = 0x02,
        kFlag2EffectMap1Movie = 0x04,
        kFlag2EffectMap1PixelMap = 0x08,
        kFlag2EffectMap0Framebuffer = 0x10,
        kFlag2VertexAlphaOpacity = 0x20,
    };

    enum TextureAddressingMode : uint8
    {
        kTextureAddressingModeWrap = 0,
        kTextureAddressingModeClamp = 1,
        kTextureAddressingModeMirror = 2,
    };
    enum TextureFilteringMode : uint8
    {
        kTextureFilteringModeNearest = 0,
        kTextureFilteringModeBilinear = 1,
        kTextureFilteringModeTrilinear = 2,
        kTextureFilteringModeNearestNoMipmap = 3,
        kTextureFilteringModeBilinearNoMipmap = 4,
    };
    // 1 to 10; 1: effect map 1 not used.
    typedef uint8 TextureEffectType;
    // Applied when effect map 0's texture has alpha.
    enum TextureAlphaMode : uint8
    {
        kTextureAlphaModeBlend = 0,
        kTextureAlphaModeTest = 1,
        kTextureAlphaModeProgram = 2,
        kTextureAlphaModeIgnore = 3,
    };
    enum PreLightingType : uint8
    {
        kPreLightingTypeVertex = 1,
        kPreLightingTypeLightMap = 2,
    };
    // The code by which a map source travels apart from a material's flags.
    enum TextureMapType : uint8
    {
        kTextureMapTypeNone = 0,
        kTextureMapTypeTexture = 1,
        kTextureMapTypeTextureClip = 2,
        kTextureMapTypeRenderMap = 3,
        kTextureMapTypeMovie = 4,
        kTextureMapTypePixelMap = 5,
    };

    struct TextureMappingModifier
    {
        // 0 keeps the mesh's coordinates; 1 to 8 have the device make them.
        uint8 iMappingKind;
        // Bit 0 offset U, 1 offset V, 2 scale U, 3 scale V: evaluated each
        // frame; a clear bit leaves its component neutral.
        uint8 iAnimatedComponents;
        Wave oScaleU;
        Wave oScaleV;
        Wave oOffsetU;
        Wave oOffsetV;
        // Stored in the file; the device does not evaluate it.
        Wave oFifth;
    };

    GFXMaterial();
    ~GFXMaterial() override;

    // A material with the defaults and one reference; false, with null, when
    // memory runs out.
    static bool Create(GFXMaterial** ppMaterial);

    void Release() override;
    bool SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn) override;
    uint32 ComputeDeviceMemoryUsed() override { return Resource::ComputeDeviceMemoryUsed(); }
    uint32 ComputeSystemMemoryUsed() override { return Resource::ComputeSystemMemoryUsed(); }
    bool Load() override;
    bool Reload() override;
    bool Save() override;

    //--------------------------------------------------------------------------
    // Flag setters: one bit each, never a modification
    //--------------------------------------------------------------------------
    void SetUseDepthWrite(bool b) { SetFlag(kFlagDepthWrite, b); }
    void SetUseAdditiveBlending(bool b) { SetFlag(kFlagAdditiveBlending, b); }
    void SetDoubleSided(bool b) { SetFlag(kFlagDoubleSided, b); }
    void SetUseFog(bool b) { SetFlag(kFlagFog, b); }
    void SetPreLightingReceiver(bool b) { SetFlag(kFlagPreLightingReceiver, b); }
    void SetDynLightingReceiver(bool b) { SetFlag(kFlagDynLightingReceiver, b); }
    void SetDynLightingShadowCaster(bool b) { SetFlag(kFlagDynLightingShadowCaster, b); }
    void SetDynLightingShadowReceiver(bool b) { SetFlag(kFlagDynLightingShadowReceiver, b); }
    void SetPreLightingShadowCaster(bool b) { SetFlag(kFlagPreLightingShadowCaster, b); }
    void SetUsePerPixelDynLighting(bool b) { SetFlag(kFlagPerPixelDynLighting, b); }
    void SetUseSharpDynLighting(bool b) { SetFlag(kFlagSharpDynLighting, b); }
    void SetUseOutline(bool b) { SetFlag(kFlagOutline, b); }
    void SetNormalMapUseEffectMap0UVs(bool b) { SetFlag(kFlagNormalMapUseEffectMap0UVs, b); }
    void SetSpecularMapUseEffectMap0UVs(bool b) { SetFlag(kFlagSpecularMapUseEffectMap0UVs, b); }
    void SetUseZShellForTransparency(bool b) { SetFlag2(kFlag2ZShellForTransparency, b); }
    void SetUseVertexAlphaOpacity(bool b) { SetFlag2(kFlag2VertexAlphaOpacity, b); }
    // False also clears the inverted bit.
    void SetUseFresnelOpacity(bool b);
    // True also sets plain Fresnel opacity; false clears the inverted bit only.
    void SetUseFresnelInvOpacity(bool b);

    //--------------------------------------------------------------------------
    // Value setters
    //--------------------------------------------------------------------------
    void SetEffectMap0AlphaMode(TextureAlphaMode eMode);
    TextureAlphaMode GetEffectMap0AlphaMode() const
    {
        return (TextureAlphaMode)((iMaterialFlags & kFlagEffectMap0AlphaModeMask) >> kFlagEffectMap0AlphaModeShift);
    }
    // 2 selects the light map; anything else per-vertex pre-lighting.
    void SetPreLightingType(PreLightingType eType) { SetFlag(kFlagPreLightingLightMap, eType == kPreLightingTypeLightMap); }
    void SetTextureAddressingMode(uint8 iMode) { iTextureAddressingMode = iMode; }
    void SetTextureFilteringMode(uint8 iMode) { iTextureFilteringMode = iMode; }
    void SetTextureEffectType(TextureEffectType iType) { iTextureEffectType = iType; }
    // An index from 5 on is ignored.
    void SetTextureEffectParameter(uint8 iIndex, float fValue);
    float GetTextureEffectParameter(uint8 iIndex) const
    {
        return iIndex < kEffectParameterCount ? aEffectParameters[iIndex] : 0.0f;
    }
    // Clamped to 0..1, times 255, truncated.
    void SetOpacity(float fOpacity);

    //--------------------------------------------------------------------------
    // Map setters: null clears; one reference kept on what is stored
    //--------------------------------------------------------------------------
    void SetEffectMap0Texture(GFXTexture* pTexture);
    void SetEffectMap0TextureClip(GFXTextureClip* pClip);
    void SetEffectMap0RenderMap(GFXRenderMap* pRenderMap);
    void SetEffectMap0PixelMap(GFXPixelMap* pPixelMap);
    void SetEffectMap0Movie(MOVMovie* pMovie);
    // True drops every source of effect map 0: the device supplies a copy of
    // the frame buffer instead.
    void SetEffectMap0UseFramebuffer(bool bUse);
    void SetEffectMap1Texture(GFXTexture* pTexture);
    void SetEffectMap1TextureClip(GFXTextureClip* pClip);
    void SetEffectMap1RenderMap(GFXRenderMap* pRenderMap);
    void SetEffectMap1PixelMap(GFXPixelMap* pPixelMap);
    void SetEffectMap1Movie(MOVMovie* pMovie);
    void SetNormalMapTexture(GFXTexture* pTexture);
    void SetNormalMapTextureClip(GFXTextureClip* pClip);
    void SetSpecularMapTexture(GFXTexture* pTexture);
    void SetSpecularMapTextureClip(GFXTextureClip* pClip);

    //--------------------------------------------------------------------------
    // Modifiers
    //--------------------------------------------------------------------------
    bool CreateEffectMap0Modifier();
    bool CreateEffectMap1Modifier();
    void DestroyEffectMap0Modifier();
    void DestroyEffectMap1Modifier();
    TextureMappingModifier* GetEffectMap0Modifier() const { return pEffectMap0Modifier; }
    TextureMappingModifier* GetEffectMap1Modifier() const { return pEffectMap1Modifier; }

    //--------------------------------------------------------------------------
    // Queries
    //--------------------------------------------------------------------------
    // Any source, the frame buffer included. A material with none of the
    // slot's kind bits answers here, without the lookup.
    bool HasEffectMap0Texture() const
    {
        if (!(iMaterialFlags & kEffectMap0KindBits) && !(iMaterialFlags2 & kEffectMap0KindBits2))
            return (iMaterialFlags2 & kFlag2EffectMap0Framebuffer) != 0;
        return HasEffectMap0Source();
    }
    // The texture to bind at a time in seconds: a render map's colour
    // texture, a clip's frame, a pixel map's texture; null for the frame
    // buffer (the device supplies its copy) and for a movie, whose texture
    // comes with the movie decoder.
    GFXTexture* GetEffectMap0Texture(float fTime) const;
    GFXTexture* GetEffectMap1Texture(float fTime) const;
    // The texture, or a clip's first texture.
    GFXTexture* GetNormalMapTexture() const;
    GFXTexture* GetSpecularMapTexture() const;
    // The kind each slot holds, by its flags.
    TextureMapType GetEffectMap0Type() const { return GetSlotType(kSlotEffectMap0); }
    TextureMapType GetEffectMap1Type() const { return GetSlotType(kSlotEffectMap1); }
    TextureMapType GetNormalMapType() const { return GetSlotType(kSlotNormalMap); }
    TextureMapType GetSpecularMapType() const { return GetSlotType(kSlotSpecularMap); }
    Resource* GetEffectMap0() const { return aMaps[kSlotEffectMap0]; }
    Resource* GetEffectMap1() const { return aMaps[kSlotEffectMap1]; }
    Resource* GetNormalMap() const { return aMaps[kSlotNormalMap]; }
    Resource* GetSpecularMap() const { return aMaps[kSlotSpecularMap]; }
    // True only for another material with the same fields; modifiers are
    // compared as pointers.
    bool Compare(const GFXMaterial* pOther) const;

    uint32 GetMaterialFlags() const { return iMaterialFlags; }
    uint32 GetMaterialFlags2() const { return iMaterialFlags2; }
    uint8 GetTextureAddressingMode() const { return iTextureAddressingMode; }
    uint8 GetTextureFilteringMode() const { return iTextureFilteringMode; }
    TextureEffectType GetTextureEffectType() const { return iTextureEffectType; }

    //--------------------------------------------------------------------------
    // Public values, read and written directly
    //--------------------------------------------------------------------------
    uint8 iRenderPriority;
    uint8 iDepthOffset;
    uint8 iShininess;
    uint8 iOpacity;
    uint8 iOpacityThreshold;
    GFXColor cEmissive;
    GFXColor cAmbient;
    GFXColor cDiffuse;
    GFXColor cSpecular;
    GFXColor cFresnel;
    uint8 iSurfaceID;

private:
    friend struct GFXMaterialFileAccess;

    enum Slot : uint8
    {
        kSlotEffectMap0 = 0,
        kSlotEffectMap1 = 1,
        kSlotNormalMap = 2,
        kSlotSpecularMap = 3,
        kSlotCount = 4,
    };

    void SetFlag(uint32 iMask, bool b) { iMaterialFlags = b ? iMaterialFlags | iMask : iMaterialFlags & ~iMask; }
    void SetFlag2(uint32 iMask, bool b) { iMaterialFlags2 = b ? iMaterialFlags2 | iMask : iMaterialFlags2 & ~iMask; }

    // The slot discipline: any other kind in the slot (and, for effect map 0,
    // the frame buffer) is released and cleared first; the same source again
    // changes nothing.
    void SetMap(Slot eSlot, TextureMapType eType, Resource* pSource);
    TextureMapType GetSlotType(Slot eSlot) const;
    bool HasEffectMap0Source() const;
    // Every kind bit of effect map 0 in each flag word.
    static const uint32 kEffectMap0KindBits =
        kFlagEffectMap0Texture | kFlagEffectMap0TextureClip | kFlagEffectMap0RenderMap | kFlagEffectMap0Movie;
    static const uint32 kEffectMap0KindBits2 = kFlag2EffectMap0PixelMap;
    GFXTexture* GetSlotTexture(Slot eSlot, float fTime) const;
    bool HasSlotType(Slot eSlot, TextureMapType eType) const;
    // Every map released and both modifiers freed.
    void ClearMapsAndModifiers();

    // The file (GFXMaterialFile.cpp).
    void LoadMap(File& oFile, Slot eSlot, TextureMapType eType);
    void SaveMap(File& oFile, Slot eSlot) const;
    bool LoadModifier(File& oFile, uint8 iVersion, bool bEffectMap1);
    void SaveModifier(File& oFile, const TextureMappingModifier& oModifier) const;

    uint32 iMaterialFlags;
    uint32 iMaterialFlags2;
    uint8 iTextureAddressingMode;
    uint8 iTextureFilteringMode;
    TextureEffectType iTextureEffectType;
    Resource* aMaps[kSlotCount];
    TextureMappingModifier* pEffectMap0Modifier;
    TextureMappingModifier* pEffectMap1Modifier;
    float aEffectParameters[kEffectParameterCount];
};

} // namespace EngineCore
} // namespace Torvane
