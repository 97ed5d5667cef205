//------------------------------------------------------------------------------
// Material: defaults, flag and value setters, the map slots with their
// source kinds, modifiers, comparison and reference search. The file is in
// GFXMaterialFile.cpp.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Where a slot keeps the bit of one source kind: the word (0 first, 1
// second) and the mask; a zero mask means the slot takes no such kind.
struct KindBit
{
    uint8 iWord;
    uint32 iMask;
};

// Indexed by slot, then by TextureMapType 1 to 5.
constexpr KindBit aKindBits[4][6] = {
    /* effect map 0 */
    {{0, 0},
     {0, GFXMaterial::kFlagEffectMap0Texture},
     {0, GFXMaterial::kFlagEffectMap0TextureClip},
     {0, GFXMaterial::kFlagEffectMap0RenderMap},
     {0, GFXMaterial::kFlagEffectMap0Movie},
     {1, GFXMaterial::kFlag2EffectMap0PixelMap}},
    /* effect map 1 */
    {{0, 0},
     {0, GFXMaterial::kFlagEffectMap1Texture},
     {0, GFXMaterial::kFlagEffectMap1TextureClip},
     {0, GFXMaterial::kFlagEffectMap1RenderMap},
     {1, GFXMaterial::kFlag2EffectMap1Movie},
     {1, GFXMaterial::kFlag2EffectMap1PixelMap}},
    /* normal map */
    {{0, 0}, {0, GFXMaterial::kFlagNormalMapTexture}, {0, GFXMaterial::kFlagNormalMapTextureClip}, {0, 0}, {0, 0}, {0, 0}},
    /* specular map */
    {{0, 0},
     {0, GFXMaterial::kFlagSpecularMapTexture},
     {0, GFXMaterial::kFlagSpecularMapTextureClip},
     {0, 0},
     {0, 0},
     {0, 0}},
};

// Every kind bit of a slot, in each word: a slot whose bits are all clear
// holds no map, which is what most slots of most materials answer.
struct SlotBits
{
    // Indexed by KindBit::iWord: 0 is tested against iMaterialFlags, 1 against iMaterialFlags2.
    uint32 aMasks[2];
};
// Gathers one row of the table at compile time. Entries with a zero mask add nothing. For effect
// map 1 the first word collects texture, clip and render map, the second movie and pixel map.
constexpr SlotBits AllKindBits(const KindBit (&aKinds)[6])
{
    SlotBits o = {{0, 0}};
    for (const KindBit& k : aKinds) o.aMasks[k.iWord] |= k.iMask;
    return o;
}
// One entry per slot, in the order of aKindBits. Being constant, the entry for effect map 0 can be
// checked against the header in HasEffectMap0Source.
constexpr SlotBits aSlotBits[4] = {AllKindBits(aKindBits[0]), AllKindBits(aKindBits[1]), AllKindBits(aKindBits[2]),
                                   AllKindBits(aKindBits[3])};

// Shared by the two modifier creators, which set their material flag only after this has
// succeeded.
bool InitModifier(GFXMaterial::TextureMappingModifier*& p)
{
    if (!QEL_ALLOC(p, true, 0) || !p) return false;
    p->iMappingKind = 0;
    p->iAnimatedComponents = 0;
    // Every wave zero but the two scale bases.
    p->oScaleU.fBase = 1.0f;
    // A base of 1 leaves the texture's scale unchanged, where 0 would collapse it.
    p->oScaleV.fBase = 1.0f;
    return true;
}
} // namespace

//------------------------------------------------------------------------------
// Creation
//------------------------------------------------------------------------------
GFXMaterial::GFXMaterial()
    : Resource(kTypeMaterial), iRenderPriority(127), iDepthOffset(0), iShininess(128), iOpacity(255),
      iOpacityThreshold(0), cEmissive(GFXColor::FromBytes(0, 0, 0, 255)),
      cAmbient(GFXColor::FromBytes(63, 63, 63, 255)), cDiffuse(GFXColor::FromBytes(127, 127, 127, 255)),
      cSpecular(GFXColor::FromBytes(0, 0, 0, 255)), cFresnel(GFXColor::FromBytes(0, 0, 0, 0)), iSurfaceID(0),
      iMaterialFlags(kFlagDepthWrite), iMaterialFlags2(kFlag2ZShellForTransparency),
      iTextureAddressingMode(kTextureAddressingModeWrap), iTextureFilteringMode(kTextureFilteringModeBilinear),
      iTextureEffectType(1), pEffectMap0Modifier(nullptr), pEffectMap1Modifier(nullptr)
{
    // The slots must be null before the first SetMap, which releases whatever pointer it finds
    // there.
    for (uint32 i = 0; i < kSlotCount; i++) aMaps[i] = nullptr;
    for (uint32 i = 0; i < kEffectParameterCount; i++) aEffectParameters[i] = 1.0f;
    AddFlags(kFlagCanBeSaved);
}

GFXMaterial::~GFXMaterial()
{
    // Gives back the reference held by each slot and frees the two modifiers, which belong to this
    // material alone.
    ClearMapsAndModifiers();
}

// ppMaterial must not be null, as it is written before anything is tested. On failure the caller
// finds null in it.
bool GFXMaterial::Create(GFXMaterial** ppMaterial)
{
    *ppMaterial = nullptr;
    if (!QEL_ALLOC(*ppMaterial, true, 0) || !*ppMaterial)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate material");
        return false;
    }
    return true;
}

void GFXMaterial::Release()
{
    // Each holder gives up its reference here, and the last one frees the object; nothing may use
    // the material after that.
    if (--iRefCount > 0) return;
    GFXMaterial* pThis = this;
    Memory::Free(pThis);
}

// A null texture empties a slot whatever it held, because SetMap first drops a map of another
// kind. For effect map 0 this also ends the use of the framebuffer.
void GFXMaterial::ClearMapsAndModifiers()
{
    SetMap(kSlotEffectMap0, kTextureMapTypeTexture, nullptr);
    SetMap(kSlotEffectMap1, kTextureMapTypeTexture, nullptr);
    SetMap(kSlotNormalMap, kTextureMapTypeTexture, nullptr);
    SetMap(kSlotSpecularMap, kTextureMapTypeTexture, nullptr);
    DestroyEffectMap0Modifier();
    DestroyEffectMap1Modifier();
}

bool GFXMaterial::Reload()
{
    // The old maps and modifiers go first, so that their references are not lost when Load fills
    // the slots. If Load fails, they are not brought back.
    ClearMapsAndModifiers();
    return Load();
}

//------------------------------------------------------------------------------
// Setters
//------------------------------------------------------------------------------
void GFXMaterial::SetUseFresnelOpacity(bool b)
{
    // Turning the effect off clears the inverse bit as well, so these two setters never leave the
    // inverse set without the effect itself. Turning it on keeps the inverse bit as it was.
    if (b) iMaterialFlags |= kFlagFresnelOpacity;
    else iMaterialFlags &= ~(uint32)(kFlagFresnelOpacity | kFlagFresnelInvOpacity);
}

void GFXMaterial::SetUseFresnelInvOpacity(bool b)
{
    // The inverse needs the effect, so both bits are set. Turning the inverse off leaves the plain
    // effect on.
    if (b) iMaterialFlags |= kFlagFresnelOpacity | kFlagFresnelInvOpacity;
    else iMaterialFlags &= ~(uint32)kFlagFresnelInvOpacity;
}

void GFXMaterial::SetEffectMap0AlphaMode(TextureAlphaMode eMode)
{
    // The old mode is cleared before the new one goes in. The second mask cuts off a value too
    // large for the field, which would otherwise spill into neighbouring flags.
    iMaterialFlags = (iMaterialFlags & ~(uint32)kFlagEffectMap0AlphaModeMask) |
                     (((uint32)eMode << kFlagEffectMap0AlphaModeShift) & kFlagEffectMap0AlphaModeMask);
}

void GFXMaterial::SetTextureEffectParameter(uint8 iIndex, float fValue)
{
    // Scripts pass the index: only the five parameters take a value.
    if (iIndex >= kEffectParameterCount) return;
    aEffectParameters[iIndex] = fValue;
}

void GFXMaterial::SetOpacity(float fOpacity)
{
    // Written as a negated comparison so that a NaN becomes 0 too, instead of reaching the integer
    // conversion. The result is cut, not rounded: 0.5 gives 127.5 and is stored as 127, and 1
    // gives 255.
    const float f = !(fOpacity > 0.0f) ? 0.0f : (fOpacity > 1.0f ? 1.0f : fOpacity);
    iOpacity = (uint8)(int32)(f * 255.0f);
}

//------------------------------------------------------------------------------
// Map slots
//------------------------------------------------------------------------------
bool GFXMaterial::HasSlotType(Slot eSlot, TextureMapType eType) const
{
    // The table is indexed without a check, so both arguments must be enumerators it covers. A
    // kind the slot does not take has a zero mask and is answered with false, such as a movie in
    // the normal map.
    const KindBit& o = aKindBits[eSlot][eType];
    if (!o.iMask) return false;
    return ((o.iWord ? iMaterialFlags2 : iMaterialFlags) & o.iMask) != 0;
}

GFXMaterial::TextureMapType GFXMaterial::GetSlotType(Slot eSlot) const
{
    // The order the texture lookups follow; the plain texture last.
    static const TextureMapType aOrder[5] = {kTextureMapTypeRenderMap, kTextureMapTypeTextureClip,
                                             kTextureMapTypePixelMap, kTextureMapTypeMovie, kTextureMapTypeTexture};
    // Answers an empty slot with two tests instead of asking for the five kinds in turn. The
    // framebuffer bit is not among these masks, so a slot showing the framebuffer reports no map.
    const SlotBits& o = aSlotBits[eSlot];
    if (!(iMaterialFlags & o.aMasks[0]) && !(iMaterialFlags2 & o.aMasks[1])) return kTextureMapTypeNone;
    for (TextureMapType e : aOrder)
        if (HasSlotType(eSlot, e)) return e;
    return kTextureMapTypeNone;
}

// Stores a map in a slot with a reference of its own and keeps the kind bits in step with it. If
// effect map 0 holds a texture and gets a render map, the texture is released and its bit cleared,
// then the render map is stored, referenced and its bit set. A null source empties the slot.
void GFXMaterial::SetMap(Slot eSlot, TextureMapType eType, Resource* pSource)
{
    Resource*& pStored = aMaps[eSlot];
    // Another kind in the slot goes first, with its reference. The slot has
    // one pointer, so clearing every other kind bit at once is the same as
    // calling each other setter with null, without their recursion.
    bool bOtherKind = false;
    for (uint32 k = kTextureMapTypeTexture; k <= kTextureMapTypePixelMap; k++)
        if (k != eType && HasSlotType(eSlot, (TextureMapType)k)) bOtherKind = true;
    // The framebuffer is a source without a stored map, and only effect map 0 can use it. Any call
    // for this slot ends its use, even one with a null source.
    const bool bFramebuffer = eSlot == kSlotEffectMap0 && (iMaterialFlags2 & kFlag2EffectMap0Framebuffer);
    if (bOtherKind || bFramebuffer || !HasSlotType(eSlot, eType))
    {
        if (pStored) pStored->Release();
        // Cleared at once, so that the release further down does not give back the same reference
        // twice.
        pStored = nullptr;
        for (uint32 k = kTextureMapTypeTexture; k <= kTextureMapTypePixelMap; k++)
        {
            const KindBit& o = aKindBits[eSlot][k];
            if (k == eType || !o.iMask) continue;
            (o.iWord ? iMaterialFlags2 : iMaterialFlags) &= ~o.iMask;
        }
        if (bFramebuffer) iMaterialFlags2 &= ~(uint32)kFlag2EffectMap0Framebuffer;
    }
    else if (pStored == pSource && pSource)
    {
        // The same map set again changes nothing. Going on would release it before taking the new
        // reference, and that release might be the last one.
        return;
    }

    if (pStored) pStored->Release();
    pStored = pSource;
    // The slot holds this reference until another map replaces this one or the slot is cleared.
    if (pSource) pSource->AddRef();
    const KindBit& o = aKindBits[eSlot][eType];
    if (o.iMask)
    {
        // The kind bit may lie in either flag word. It follows the pointer: set with a map,
        // cleared with null. GetSlotTexture relies on that when it chooses its cast.
        uint32& iWord = o.iWord ? iMaterialFlags2 : iMaterialFlags;
        iWord = pSource ? iWord | o.iMask : iWord & ~o.iMask;
    }
}

// This and the setters that follow just name a slot and a kind; SetMap does the counting and the
// flags. Passing null empties the slot even if it holds a map of another kind.
void GFXMaterial::SetEffectMap0Texture(GFXTexture* pTexture)
{
    SetMap(kSlotEffectMap0, kTextureMapTypeTexture, pTexture);
}

void GFXMaterial::SetEffectMap0TextureClip(GFXTextureClip* pClip)
{
    SetMap(kSlotEffectMap0, kTextureMapTypeTextureClip, pClip);
}

void GFXMaterial::SetEffectMap0RenderMap(GFXRenderMap* pRenderMap)
{
    SetMap(kSlotEffectMap0, kTextureMapTypeRenderMap, pRenderMap);
}

void GFXMaterial::SetEffectMap1Texture(GFXTexture* pTexture)
{
    SetMap(kSlotEffectMap1, kTextureMapTypeTexture, pTexture);
}

void GFXMaterial::SetEffectMap1TextureClip(GFXTextureClip* pClip)
{
    SetMap(kSlotEffectMap1, kTextureMapTypeTextureClip, pClip);
}

void GFXMaterial::SetEffectMap1RenderMap(GFXRenderMap* pRenderMap)
{
    SetMap(kSlotEffectMap1, kTextureMapTypeRenderMap, pRenderMap);
}

// The normal and specular slots have setters for textures and clips only, matching the table,
// where their other kinds have no bit.
void GFXMaterial::SetNormalMapTexture(GFXTexture* pTexture)
{
    SetMap(kSlotNormalMap, kTextureMapTypeTexture, pTexture);
}

void GFXMaterial::SetNormalMapTextureClip(GFXTextureClip* pClip)
{
    SetMap(kSlotNormalMap, kTextureMapTypeTextureClip, pClip);
}

void GFXMaterial::SetSpecularMapTexture(GFXTexture* pTexture)
{
    SetMap(kSlotSpecularMap, kTextureMapTypeTexture, pTexture);
}

void GFXMaterial::SetSpecularMapTextureClip(GFXTextureClip* pClip)
{
    SetMap(kSlotSpecularMap, kTextureMapTypeTextureClip, pClip);
}

void GFXMaterial::SetEffectMap0PixelMap(GFXPixelMap* pPixelMap)
{
    SetMap(kSlotEffectMap0, kTextureMapTypePixelMap, pPixelMap);
}

void GFXMaterial::SetEffectMap0Movie(MOVMovie* pMovie)
{
    SetMap(kSlotEffectMap0, kTextureMapTypeMovie, pMovie);
}

// The pixel map and movie bits of effect map 1 are both in the second flag word, while the movie
// bit of effect map 0 is in the first. The table hides the difference from the setters.
void GFXMaterial::SetEffectMap1PixelMap(GFXPixelMap* pPixelMap)
{
    SetMap(kSlotEffectMap1, kTextureMapTypePixelMap, pPixelMap);
}

void GFXMaterial::SetEffectMap1Movie(MOVMovie* pMovie)
{
    SetMap(kSlotEffectMap1, kTextureMapTypeMovie, pMovie);
}

void GFXMaterial::SetEffectMap0UseFramebuffer(bool bUse)
{
    if (bUse)
    {
        // Empties the slot first. The order matters, because SetMap clears the framebuffer bit
        // that is set next.
        SetMap(kSlotEffectMap0, kTextureMapTypeTexture, nullptr);
        iMaterialFlags2 |= kFlag2EffectMap0Framebuffer;
    }
    else
    {
        // Clears the bit alone. A map that has been set in the meantime stays in the slot.
        iMaterialFlags2 &= ~(uint32)kFlag2EffectMap0Framebuffer;
    }
}

bool GFXMaterial::HasEffectMap0Source() const
{
    // The header repeats the kind bits of effect map 0 as constants. A change to the table without
    // a matching change there stops the build here.
    static_assert(aSlotBits[kSlotEffectMap0].aMasks[0] == kEffectMap0KindBits &&
                      aSlotBits[kSlotEffectMap0].aMasks[1] == kEffectMap0KindBits2,
                  "the header's effect map 0 bits are the table's");
    // True for the framebuffer too, although GetSlotTexture then has no stored map and returns
    // null. A true result therefore does not promise a texture.
    return GetSlotType(kSlotEffectMap0) != kTextureMapTypeNone ||
           (iMaterialFlags2 & kFlag2EffectMap0Framebuffer) != 0;
}

// Turns whatever kind of map the slot holds into the texture to use. fTime matters only for clips
// in the effect map slots.
GFXTexture* GFXMaterial::GetSlotTexture(Slot eSlot, float fTime) const
{
    Resource* p = aMaps[eSlot];
    if (!p) return nullptr;
    // The pointer is stored as a plain Resource, and the kind bit alone decides the cast. A bit
    // that did not match the stored object would make the cast wrong, so the two must change
    // together, as in SetMap.
    switch (GetSlotType(eSlot))
    {
    case kTextureMapTypeRenderMap:
        return static_cast<GFXRenderMap*>(p)->GetColorTexture();
    // The comparison below relies on the slot order, in which the effect maps come before the
    // normal and specular maps.
    case kTextureMapTypeTextureClip:
        // Normal and specular maps show a clip's first texture.
        return eSlot >= kSlotNormalMap ? static_cast<GFXTextureClip*>(p)->GetTextureAt(0)
                                       : static_cast<GFXTextureClip*>(p)->GetTextureAtTime(fTime);
    case kTextureMapTypePixelMap:
        return static_cast<GFXPixelMap*>(p)->GetTexture();
    case kTextureMapTypeMovie:
        // The movie's current frame (none before its first one).
        return p->GetType() == kTypeMovie ? static_cast<MOVMovie*>(p)->GetTexture() : nullptr;
    case kTextureMapTypeTexture:
        // No reference is added for the caller; the slot keeps the one it has.
        return static_cast<GFXTexture*>(p);
    default:
        return nullptr;
    }
}

GFXTexture* GFXMaterial::GetEffectMap0Texture(float fTime) const
{
    return GetSlotTexture(kSlotEffectMap0, fTime);
}

GFXTexture* GFXMaterial::GetEffectMap1Texture(float fTime) const
{
    return GetSlotTexture(kSlotEffectMap1, fTime);
}

GFXTexture* GFXMaterial::GetNormalMapTexture() const
{
    // The time has no effect for this slot, as a clip here gives its first texture.
    return GetSlotTexture(kSlotNormalMap, 0.0f);
}

GFXTexture* GFXMaterial::GetSpecularMapTexture() const
{
    return GetSlotTexture(kSlotSpecularMap, 0.0f);
}

//------------------------------------------------------------------------------
// Modifiers
//------------------------------------------------------------------------------
bool GFXMaterial::CreateEffectMap0Modifier()
{
    // An existing modifier is kept with its values, so calling this again does not reset it.
    if (pEffectMap0Modifier) return true;
    if (!InitModifier(pEffectMap0Modifier)) return false;
    // Set only once the modifier exists, so after a failed allocation the flag does not announce
    // one.
    iMaterialFlags |= kFlagEffectMap0Modifier;
    return true;
}

bool GFXMaterial::CreateEffectMap1Modifier()
{
    if (pEffectMap1Modifier) return true;
    if (!InitModifier(pEffectMap1Modifier)) return false;
    iMaterialFlags |= kFlagEffectMap1Modifier;
    return true;
}

void GFXMaterial::DestroyEffectMap0Modifier()
{
    Memory::Free(pEffectMap0Modifier);
    // The flag goes with the modifier, so that code testing the flag does not look for one that
    // has been freed.
    iMaterialFlags &= ~(uint32)kFlagEffectMap0Modifier;
}

void GFXMaterial::DestroyEffectMap1Modifier()
{
    Memory::Free(pEffectMap1Modifier);
    iMaterialFlags &= ~(uint32)kFlagEffectMap1Modifier;
}

//------------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------------
bool GFXMaterial::Compare(const GFXMaterial* pOther) const
{
    if (!pOther) return false;
    const GFXMaterial& o = *pOther;
    // Equal flag words also mean that both materials have the same kinds of map in their slots, so
    // the pointer comparison further down compares like with like.
    if (iMaterialFlags != o.iMaterialFlags || iMaterialFlags2 != o.iMaterialFlags2) return false;
    if (iTextureAddressingMode != o.iTextureAddressingMode || iTextureFilteringMode != o.iTextureFilteringMode ||
        iTextureEffectType != o.iTextureEffectType || iRenderPriority != o.iRenderPriority)
        return false;
    if (iDepthOffset != o.iDepthOffset || iShininess != o.iShininess || iOpacity != o.iOpacity ||
        iOpacityThreshold != o.iOpacityThreshold)
        return false;
    if (cEmissive != o.cEmissive || cAmbient != o.cAmbient || cDiffuse != o.cDiffuse || cSpecular != o.cSpecular ||
        cFresnel != o.cFresnel)
        return false;
    // Maps are compared by address: two textures with the same contents but separate objects make
    // the materials different.
    for (uint32 i = 0; i < kSlotCount; i++)
        if (aMaps[i] != o.aMaps[i]) return false;
    // Also by address. Two materials without modifiers match here; modifiers held at different
    // addresses do not, whatever their values.
    if (pEffectMap0Modifier != o.pEffectMap0Modifier || pEffectMap1Modifier != o.pEffectMap1Modifier) return false;
    // A difference below one millionth counts as equal, so 1 and 1.0000005 match while 0.5 and
    // 0.50001 do not. The negated comparison makes a NaN count as different.
    for (uint32 i = 0; i < kEffectParameterCount; i++)
        if (!(std::fabs(aEffectParameters[i] - o.aEffectParameters[i]) < 0.000001f)) return false;
    return iSurfaceID == o.iSurfaceID;
}

bool GFXMaterial::SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                            bool bPassOn)
{
    // Becomes true as soon as one slot has added something and is not reset by later slots.
    bool bAdded = false;
    auto Add = [&](Resource* p, Type eType) {
        // The filter and the modified-only choice are applied by AddReference; this function just
        // supplies each slot's map and its type.
        if (AddReference(p, eType, eFilter, aReferences, bModifiedOnly)) bAdded = true;
    };
    // Render maps, clips and movies also list what they reference.
    auto AddNested = [&](Resource* p, Type eType) {
        if (AddReferenceAndItsOwn(p, eType, eFilter, aReferences, bModifiedOnly, bPassOn)) bAdded = true;
    };
    // Each slot is listed under one kind. After SetMap at most one kind bit is set, so the order
    // of the tests does not affect the result.
    for (uint32 s = kSlotEffectMap0; s < kSlotCount; s++)
    {
        const Slot eSlot = (Slot)s;
        Resource* p = aMaps[eSlot];
        // A slot without a kind bit falls through to the plain texture branch, so AddReference is
        // also called with a null pointer for an empty slot. Effect map 0 is left out while it
        // shows the framebuffer, which is not a stored resource.
        if (HasSlotType(eSlot, kTextureMapTypeRenderMap)) AddNested(p, kTypeRenderMap);
        else if (HasSlotType(eSlot, kTextureMapTypeTextureClip)) AddNested(p, kTypeTextureClip);
        else if (HasSlotType(eSlot, kTextureMapTypeMovie)) AddNested(p, kTypeMovie);
        else if (HasSlotType(eSlot, kTextureMapTypePixelMap)) Add(p, kTypePixelMap);
        else if (eSlot != kSlotEffectMap0 || !(iMaterialFlags2 & kFlag2EffectMap0Framebuffer))
            Add(p, kTypeTexture);
    }
    return bAdded;
}

} // namespace EngineCore
} // namespace Torvane
