//------------------------------------------------------------------------------
// Fonts: the resource, its file, the code pages and character maps, and the
// glyph metrics.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// 1/255 and 1/127 as the metrics are read back.
const float kByteToCell = 0.003921569f;
// Vertical offsets are signed bytes: 127 reads back as one line height, -127 as minus one.
const float kByteToLine = 0.007874016f;

// Maps a cell to its Unicode character. Null means the code page has no table, which callers have
// to handle.
const uint32* CodePageTable(uint8 eCodePage)
{
    switch (eCodePage)
    {
    case GFXFont::kCodePageANSI:
        return GFXFont_CharMap_ANSI;
    case GFXFont::kCodePageISO8859_2:
        return GFXFont_CharMap_ISO8859_2;
    case GFXFont::kCodePageISO8859_5:
        return GFXFont_CharMap_ISO8859_5;
    case GFXFont::kCodePageISO8859_6:
        return GFXFont_CharMap_ISO8859_6;
    case GFXFont::kCodePageISO8859_7:
        return GFXFont_CharMap_ISO8859_7;
    case GFXFont::kCodePageISO8859_9:
        return GFXFont_CharMap_ISO8859_9;
    case GFXFont::kCodePageISO8859_15:
        return GFXFont_CharMap_ISO8859_15;
    default:
        return nullptr;
    }
}
} // namespace

//------------------------------------------------------------------------------
// Lifecycle
//------------------------------------------------------------------------------
GFXFont::GFXFont()
    : Resource(kTypeFont), iReserved(0), eFontType(kFontTypeNone), eCodePage(kCodePageANSI),
      pStaticTexture(nullptr), iPreferredTextureSize(kDefaultPreferredTextureSize), iNextGlyphSlot(1),
      pFace(nullptr), bTexelCacheDirty(0)
{
    AddFlags(kFlagCanBeSaved);
    // 255 is a full cell, so every glyph of a static or numeric font measures 1.0 until widths are
    // loaded or set.
    memset(aWidths, 255, sizeof(aWidths));
    memset(aHeights, 255, sizeof(aHeights));
    memset(aYOffsets, 0, sizeof(aYOffsets));
    // Called directly because StaticFontSetCodePage returns early when the code page is the one
    // already set, which would leave the map empty.
    StaticFontReloadCharMap();
}

GFXFont::~GFXFont()
{
    StaticFontSetTexture(nullptr);
    DynamicFontPageDestroyAll();
    // Has to come before oFontData is emptied, as the open face still reads from those bytes.
    DynamicFontFaceClose();
    aTexelCache.RemoveAll(true);
    aPages.RemoveAll(true);
    oFontData.Empty(true);
    oCharMap.RemoveAll(true);
}

// Only the kind is set here. A static font still needs its texture and a dynamic one its font
// data.
bool GFXFont::Create(uint8 eKind, GFXFont** ppFont)
{
    *ppFont = nullptr;
    if (!QEL_ALLOC(*ppFont, true, 0) || !*ppFont)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate font");
        return false;
    }
    (*ppFont)->SetType(eKind);
    return true;
}

void GFXFont::Release()
{
    // The last reference frees the object, so no member may be touched after this point. The
    // pointer goes through a local variable because "this" can't be assigned to.
    if (--iRefCount > 0) return;
    GFXFont* pThis = this;
    Memory::Free(pThis);
}

//------------------------------------------------------------------------------
// Code pages, texture, widths
//------------------------------------------------------------------------------
void GFXFont::StaticFontSetCodePage(uint8 eNewCodePage)
{
    if (eNewCodePage == eCodePage) return;
    eCodePage = eNewCodePage;
    StaticFontReloadCharMap();
}

void GFXFont::StaticFontReloadCharMap()
{
    // Builds the inverse of the table, from Unicode character to cell. In Windows-1252 the euro
    // sign sits in cell 128, so key 0x20AC gives 128. With no table the map stays empty, and a
    // static font then gives glyph 0 for every code above 255.
    oCharMap.RemoveAll(true);
    const uint32* pTable = CodePageTable(eCodePage);
    if (!pTable) return;
    // The first mapping of a code wins: the map refuses a key it holds.
    for (uint32 c = 0; c < 256; c++) oCharMap.Add(pTable[c], (uint16)c);
}

uint32 GFXFont::StaticFontGetCharCodeFromGlyphIndex(uint8 iCell) const
{
    // Reads the table and not the map, so two cells that share a character both report it,
    // although the map only leads back to the first.
    const uint32* pTable = CodePageTable(eCodePage);
    return pTable ? pTable[iCell] : 0;
}

void GFXFont::StaticFontSetTexture(GFXTexture* pTexture)
{
    // Setting the same texture again must stop here: releasing it first could drop its last
    // reference before AddRef is reached.
    if (pTexture == pStaticTexture) return;
    if (pStaticTexture) pStaticTexture->Release();
    pStaticTexture = pTexture;
    if (pStaticTexture) pStaticTexture->AddRef();
}

void GFXFont::StaticFontSetGlyphWidth(uint8 iCell, float fWidth)
{
    // Written as a negated test so that NaN also becomes 0; a plain "less than" would let it
    // through to the cast. The cast truncates: 0.5 is stored as 127 and reads back as about 0.498.
    if (!(fWidth > 0.0f)) fWidth = 0.0f;
    if (fWidth > 1.0f) fWidth = 1.0f;
    aWidths[iCell] = (uint8)(fWidth * 255.0f);
}

//------------------------------------------------------------------------------
// Glyphs and metrics
//------------------------------------------------------------------------------
uint16 GFXFont::GetGlyphIndexFromCharCode(uint32 iCode) const
{
    switch (eFontType)
    {
    case kFontTypeStatic:
    {
        // Text below 256 is taken to be in the font's code page already.
        if (iCode < 256) return (uint16)iCode;
        const uint16* p = oCharMap.Get(iCode);
        return p ? *p : 0;
    }
    case kFontTypeDynamic:
    {
        // Control codes bypass the map and land in page 255: a line feed, 10, becomes 0xFF0A.
        // Other codes give 0 until their glyph has been generated and entered in the map.
        if (iCode <= 13) return (uint16)(kControlGlyphBase + iCode);
        const uint16* p = oCharMap.Get(iCode);
        return p ? *p : 0;
    }
    case kFontTypeNumeric:
        // Only the low byte counts. '7' (0x37) gives 7, 'A' gives 15, and a code such as 0x137 is
        // also taken as '7'.
        switch (iCode & 0xFF)
        {
        case 0x0A:
            return 16;
        case 0x0D:
            return 17;
        case 0x25:
            return 14;
        case 0x2B:
            return 11;
        case 0x2D:
            return 10;
        case 0x2E:
            return 12;
        case 0x2F:
            return 13;
        default:
        {
            const uint32 b = iCode & 0xFF;
            return (b >= 0x30 && b <= 0x39) ? (uint16)(b - 0x30) : 15;
        }
        }
    default:
        return 0;
    }
}

const GFXFont::GlyphPage* GFXFont::PageOfGlyph(uint16 iGlyph) const
{
    // The high byte is the page and the low byte the slot: 0x0203 is slot 3 of page 2. Callers
    // must expect null, both for control codes and for pages not created.
    const uint32 iPage = iGlyph >> 8;
    if (iPage == 255 || iPage >= aPages.GetCount()) return nullptr;
    return &aPages[iPage];
}

// A glyph a table has no entry for (a static cell above 255, a dynamic page
// that does not exist) measures 0: lists built by hand may hold anything.
float GFXFont::GetGlyphWidth(uint16 iGlyph) const
{
    // Both kinds share the font's own width table; dynamic glyphs keep theirs in their page.
    if (eFontType == kFontTypeStatic || eFontType == kFontTypeNumeric)
        return iGlyph < 256 ? (float)aWidths[iGlyph] * kByteToCell : 0.0f;
    if (eFontType != kFontTypeDynamic) return 0.0f;
    const GlyphPage* p = PageOfGlyph(iGlyph);
    return p ? (float)p->aWidths[iGlyph & 0xFF] * kByteToCell : 0.0f;
}

float GFXFont::GetGlyphHeight(uint16 iGlyph) const
{
    // Static and numeric glyphs fill the whole cell height. Control codes also count as one cell
    // high, although their width is 0.
    if (eFontType != kFontTypeDynamic || (iGlyph >> 8) == 255) return 1.0f;
    const GlyphPage* p = PageOfGlyph(iGlyph);
    return p ? (float)p->aHeights[iGlyph & 0xFF] * kByteToCell : 0.0f;
}

float GFXFont::GetGlyphYOffset(uint16 iGlyph) const
{
    if (eFontType != kFontTypeDynamic) return 0.0f;
    const GlyphPage* p = PageOfGlyph(iGlyph);
    return p ? (float)p->aYOffsets[iGlyph & 0xFF] * kByteToLine : 0.0f;
}

//------------------------------------------------------------------------------
// References
//------------------------------------------------------------------------------
bool GFXFont::SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                        bool bPassOn)
{
    // Reports whether the list grew. The texture is added if the filter and the modified test let
    // it through and it isn't listed yet; a negative result from Add counts as not added.
    bool bAdded = false;
    if ((eFilter == kTypeTexture || eFilter == kTypeAll) && pStaticTexture &&
        (!bModifiedOnly || pStaticTexture->HasBeenModified()))
    {
        const ResourceRef oRef = {kTypeTexture, pStaticTexture->GetName()};
        if (!aReferences.Contains(oRef) && aReferences.Add(oRef) >= 0) bAdded = true;
    }
    // Asked even when the texture itself was filtered out, since what it refers to may still match
    // the filter.
    if (pStaticTexture && pStaticTexture->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, bPassOn))
        bAdded = true;
    return bAdded;
}

//------------------------------------------------------------------------------
// File
//------------------------------------------------------------------------------
bool GFXFont::Load()
{
    // The reads below must keep the order and sizes that Save writes, with the version deciding
    // which fields are present.
    File oFile;
    uint8 iVersion = 0;
    if (!OpenForLoadAndCheckHeader(oFile, iVersion, kFileVersion)) return false;

    uint32 iKindWord = 0;
    oFile >> iKindWord;
    // A kind word of 0x0501 is kind 1, static, with code page 5.
    eFontType = (uint8)(iKindWord & 0xFF);
    StaticFontSetCodePage((uint8)((iKindWord >> 8) & 0xFF));
    oFile >> iReserved;

    if (eFontType == kFontTypeStatic || eFontType == kFontTypeNumeric)
    {
        String sName;
        oFile >> sName;
        GFXTexture* pTexture = nullptr;
        if (sName.IsEmpty())
            Log::Warning(Log::kCategoryLoadSave, "Null Texture name, discarding it.");
        else
        {
            ResourceFactory* pFactory = GetFactory();
            // The stored name is looked up with the pack name in front. A texture that can't be
            // found doesn't fail the load: the font goes on without one.
            if (pFactory)
                pTexture = static_cast<GFXTexture*>(
                    pFactory->GetResource(kTypeTexture, Kernel::GetInstance()->GetPackName() + sName));
            if (!pTexture) Log::WarningF(Log::kCategoryLoadSave, "Invalid Texture '%s', discarding it.", sName.GetBuffer());
        }
        StaticFontSetTexture(pTexture);
        // StaticFontSetTexture took a reference of its own, so the one obtained from the factory
        // is given back here.
        if (pTexture) pTexture->Release();
        // Version 1 files carry no widths; the table then keeps what it held, full cells in a new
        // font.
        if (iVersion >= 2) oFile.ReadBuffer(aWidths, 1, 256);
    }
    else if (eFontType == kFontTypeDynamic)
    {
        // Older files leave the preferred size as it was.
        if (iVersion >= 3)
        {
            // The file sets the page edge: each page costs its texture and a
            // texel cache of edge x edge texels, so the edge is bounded here.
            uint16 iEdge = 0;
            oFile >> iEdge;
            if (iEdge > kMaxPreferredTextureSize)
            {
                Log::ErrorF(Log::kCategoryLoadSave, "Font page size %u is larger than %u", (unsigned)iEdge,
                            (unsigned)kMaxPreferredTextureSize);
                oFile.Close();
                return false;
            }
            iPreferredTextureSize = iEdge;
        }
        uint32 iDataSize = 0;
        oFile >> iDataSize;
        // Compared before subtracting, so a cursor at or past the end gives 0 and not a huge
        // unsigned number.
        const uint32 iLeft = oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
        if (iDataSize > iLeft)
        {
            Log::ErrorF(Log::kCategoryLoadSave, "Font data size %u is larger than the file (%u bytes left)",
                        iDataSize, iLeft);
            oFile.Close();
            return false;
        }
        // FreeType reads the face from the data buffer itself: the face goes
        // before the bytes it was opened on.
        DynamicFontFaceClose();
        DynamicFontPageDestroyAll();
        oFontData.Empty(true);
        // The bytes are taken straight from the stream's memory at the cursor, which is why the
        // size had to be checked against the file first. A size of 0 skips this and leaves the
        // font without data.
        if (iDataSize && !oFontData.AddData(iDataSize, oFile.GetStream().GetData() + oFile.GetCursor()))
        {
            Log::Error(Log::kCategoryLoadSave, "Not enougth memory to load font data");
            oFile.Close();
            return false;
        }
        // Setting the code page may have filled the map with static cells. In a dynamic font it
        // holds generated glyphs, and the pages those pointed into are gone.
        oCharMap.RemoveAll(true);
        DynamicFontFaceOpen();
    }

    oFile.Close();
    SetModified(false);
    return true;
}

bool GFXFont::Reload()
{
    // Everything is dropped first because Load only replaces what belongs to the kind it finds in
    // the file. If Load then fails, the font is left without texture, face and pages.
    StaticFontSetTexture(nullptr);
    DynamicFontFaceClose();
    DynamicFontPageDestroyAll();
    return Load();
}

bool GFXFont::Save()
{
    // Always writes the current layout, so a font loaded from an older version is saved as version
    // 3, with its widths or page size included.
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    oFile << (uint32)((uint32)eFontType | ((uint32)eCodePage << 8));
    oFile << iReserved;
    if (eFontType == kFontTypeStatic || eFontType == kFontTypeNumeric)
    {
        // Without a texture an empty name is still written, which keeps the widths where Load
        // expects them.
        oFile << (pStaticTexture ? pStaticTexture->GetNameForSave() : String());
        oFile.WriteBuffer(aWidths, 1, 256);
    }
    else if (eFontType == kFontTypeDynamic)
    {
        oFile << iPreferredTextureSize;
        // The size goes before the bytes, as Load needs it to check and take the block.
        oFile << oFontData.GetSize();
        oFile.WriteBuffer(oFontData.GetData(), 1, oFontData.GetSize());
    }
    // A write that did not reach the disk is not a save.
    if (!oFile.Close()) return false;
    // Cleared only after a successful close, so a font whose save failed there isn't marked as
    // unmodified.
    SetModified(false);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
