//------------------------------------------------------------------------------
// The font resource: type 4 ("Fonts/", "fnt", file version 3). Every text the
// HUD shows and every string the device draws in 2D goes through a font.
//
// Three kinds:
//   static   one texture of 16 x 16 glyph cells, a width per cell and a code
//            page that maps Unicode to cells;
//   numeric  one texture of 4 x 4 cells for digits and a few signs;
//   dynamic  the bytes of a font file kept in memory and rendered with
//            FreeType on demand, glyph by glyph, into pages of 256 cells.
//
// Index:
//   resource, file, code pages, metrics      GFXFont.cpp
//   dynamic glyph pages (FreeType)           GFXFontDynamic.cpp
//   glyph lists and line breaking            GFXFontGlyphList.cpp
//   code-page tables (generated)             GFXFontCharMaps.cpp
//
// fnt file after the shared header, little-endian:
//   uint32 kind word        bits 0-7 the kind, bits 8-15 the code page
//   uint32 reserved word    written back as read
//   kinds 1, 2: String texture name; uint8[256] widths (version 2 on)
//   kind 3: uint16 preferred page size (version 3 on); uint32 data size;
//           the font file's bytes
//
// Glyph indices: a static font's cell 0..255; a numeric font's 0..9 digits,
// 10 minus, 11 plus, 12 full stop, 13 slash, 14 percent, 15 other, 16 line
// feed, 17 carriage return; a dynamic font's page x 256 + slot, 0 meaning no
// glyph and page 255 holding the control codes 0..13 (no bitmap).
//
// Main thread only: the FreeType library handle shared by every font is not
// locked.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;
class Vector2;

class GFXFont : public Resource
{
public:
    enum FontType : uint8
    {
        kFontTypeNone = 0,
        kFontTypeStatic = 1,
        kFontTypeNumeric = 2,
        kFontTypeDynamic = 3,
    };

    enum CodePage : uint8
    {
        kCodePageANSI = 0, // Windows-1252
        kCodePageISO8859_2 = 2,
        kCodePageISO8859_5 = 5,
        kCodePageISO8859_6 = 6, // with Arabic presentation forms in its gaps
        kCodePageISO8859_7 = 7,
        kCodePageISO8859_9 = 9,
        kCodePageISO8859_15 = 15,
    };

    static const uint8 kFileVersion = 3;
    // Page 255 is never created: its indices are the control codes.
    static const uint16 kControlGlyphBase = 0xFF00;
    static const uint32 kMaxPageCount = 255;
    static const uint16 kDefaultPreferredTextureSize = 512;
    // The largest page edge a font file may ask for: cells of 128 texels,
    // an em four times the default one.
    static const uint16 kMaxPreferredTextureSize = 2048;
    // What the cursor carries when there is none.
    static const uint16 kNoCursor = 0xFFFF;

    struct GlyphPage
    {
        // A temporary texture resource; the page holds one reference.
        GFXTexture* pTexture;
        uint8 aWidths[256];
        uint8 aHeights[256];
        int8 aYOffsets[256];
    };

    GFXFont();
    ~GFXFont() override;

    // A new font of the kind with one reference; false with null, and the
    // error logged, when memory runs out.
    static bool Create(uint8 eKind, GFXFont** ppFont);
    // Nothing to do: the FreeType library is made on first use.
    static bool Init() { return true; }
    // Releases the shared FreeType library.
    static void Shutdown();

    //--------------------------------------------------------------------------
    // Resource operations
    //--------------------------------------------------------------------------
    void Release() override;
    bool SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn) override;
    bool Load() override;
    // Drops the texture, the face and the pages, then loads the file again.
    bool Reload() override;
    bool Save() override;

    //--------------------------------------------------------------------------
    // Kind, code page, static texture and widths
    //--------------------------------------------------------------------------
    void SetType(uint8 eKind) { eFontType = eKind; }
    uint8 GetFontType() const { return eFontType; }
    uint8 GetCodePage() const { return eCodePage; }
    uint32 GetReservedWord() const { return iReserved; }
    void SetReservedWord(uint32 i) { iReserved = i; }

    // Rebuilds the character map when the code page changes.
    void StaticFontSetCodePage(uint8 eNewCodePage);
    // The map of the current code page (empty for a code page without one).
    void StaticFontReloadCharMap();
    // The Unicode character of a cell in the current code page; 0 for none.
    uint32 StaticFontGetCharCodeFromGlyphIndex(uint8 iCell) const;
    // Takes a reference to the new texture, releases the old one.
    void StaticFontSetTexture(GFXTexture* pTexture);
    GFXTexture* GetStaticTexture() const { return pStaticTexture; }
    // Clamped to 0..1 of a cell.
    void StaticFontSetGlyphWidth(uint8 iCell, float fWidth);
    uint8 StaticFontGetGlyphWidthByte(uint8 iCell) const { return aWidths[iCell]; }

    //--------------------------------------------------------------------------
    // Glyphs and metrics (fractions of a cell; y offsets of a line height)
    //--------------------------------------------------------------------------
    uint16 GetGlyphIndexFromCharCode(uint32 iCode) const;
    float GetGlyphWidth(uint16 iGlyph) const;
    float GetGlyphHeight(uint16 iGlyph) const;
    float GetGlyphYOffset(uint16 iGlyph) const;
    uint32 GetCharMapCount() const { return oCharMap.GetCount(); }

    //--------------------------------------------------------------------------
    // Dynamic glyph pages (GFXFontDynamic.cpp)
    //--------------------------------------------------------------------------
    // Replaces the font data by the file's bytes and reopens the face; false,
    // with nothing changed, when the file cannot be read.
    bool DynamicFontImportData(const String& sPath);
    const Buffer& DynamicFontGetData() const { return oFontData; }
    bool DynamicFontFaceOpen();
    void DynamicFontFaceClose();
    bool DynamicFontHasFace() const { return pFace != nullptr; }
    // Renders every character of the text not generated yet, then uploads
    // the page being filled once. False for a font that is not dynamic.
    bool DynamicFontGenerateGlyphs(const char* pText, uint32 iLength, bool bUTF8);
    bool DynamicFontGenerateGlyph(uint32 iCode);
    bool DynamicFontPageCreate();
    void DynamicFontPageUploadTexelCache(uint32 iPage);
    void DynamicFontPageDestroy(uint32 iPage);
    void DynamicFontPageDestroyAll();
    // Appends to aPages (room for 255) the distinct pages of the glyphs, in
    // order of first use; the caller sets iPageCount, normally to 0.
    bool DynamicFontComputeGlyphListPages(const uint16* pGlyphs, uint32 iCount, uint8* aPages,
                                          uint32& iPageCount) const;
    // Rounded to the nearest power of two, ties to the lower one.
    void DynamicFontSetPreferredTextureSize(uint16 iSize);
    uint16 DynamicFontGetPreferredTextureSize() const { return iPreferredTextureSize; }
    uint16 DynamicFontGetNextGlyphSlot() const { return iNextGlyphSlot; }
    uint32 DynamicFontGetPageCount() const { return aPages.GetCount(); }
    const GlyphPage* DynamicFontGetPage(uint32 iPage) const
    {
        return iPage < aPages.GetCount() ? &aPages[iPage] : nullptr;
    }
    GFXTexture* DynamicFontGetPageTexture(uint32 iPage) const
    {
        return iPage < aPages.GetCount() ? aPages[iPage].pTexture : nullptr;
    }
    // Texels of the page being filled, bottom row first.
    const Array<GFXColor>& DynamicFontGetTexelCache() const { return aTexelCache; }

    //--------------------------------------------------------------------------
    // Glyph lists (GFXFontGlyphList.cpp): uint16 entries ended by a 0 entry
    //--------------------------------------------------------------------------
    // The buffer holds iLength + 1 entries. The cursor comes in as a byte
    // offset and goes out as a glyph index (kNoCursor for none).
    bool ConvertTextToGlyphList(uint16* pGlyphs, uint32& iCount, const char* pText, uint32 iLength, uint16& iCursor,
                                bool bUTF8) const;
    // Joined Arabic letter forms (static fonts of code page 6).
    bool ConvertGlyphListToCursive(uint16* pGlyphs, uint32 iFirst, uint32 iCount) const;
    // Reverses the run, keeping runs of digits left to right.
    bool ConvertGlyphListToRTL(uint16* pGlyphs, uint32 iFirst, uint32 iCount) const;
    // In cells.
    float ComputeGlyphListWidth(const uint16* pGlyphs, bool bFixedWidth, float fSpacing, uint32 iFirst,
                                uint32 iCount) const;
    // Breaks the list into lines of (box ratio / text size) cells by turning
    // spaces into line feeds or inserting line feeds; returns the number of
    // line feeds in the resulting list. iCapacity is the buffer's length in
    // entries: a line feed is inserted only while the list and its end
    // entry still fit, and breaking stops when it cannot. The optional
    // outputs hold iCapacity entries.
    uint32 ComputeGlyphListBreaks(uint16* pGlyphs, uint32 iCapacity, uint32& iCount, bool bFixedWidth,
                                  float fSpacing, float fLineSpacing, float fTextSize, float fBoxRatio, bool bClip,
                                  bool& bTruncated, uint16& iCursor, Vector2* pPositions, float* pWidths) const;

private:
    GFXFont(const GFXFont&) = delete;
    GFXFont& operator=(const GFXFont&) = delete;

    // A dynamic glyph's page entry, null for page 255 or a page not there.
    const GlyphPage* PageOfGlyph(uint16 iGlyph) const;
    // Removes the map entries of a destroyed page and renumbers the later
    // ones, so that every entry names a live slot.
    void DynamicFontForgetPage(uint32 iPage);

    uint32 iReserved;
    uint8 eFontType;
    IntegerHashTable<uint16> oCharMap;
    uint8 eCodePage;
    GFXTexture* pStaticTexture;
    uint8 aWidths[256];
    uint8 aHeights[256];
    int8 aYOffsets[256];
    uint16 iPreferredTextureSize;
    uint16 iNextGlyphSlot;
    Buffer oFontData;
    FT_FaceRec_* pFace;
    Array<GlyphPage> aPages;
    Array<GFXColor> aTexelCache;
    uint8 bTexelCacheDirty;

    static FT_LibraryRec_* pFreeTypeLibrary;
};

// The code-page tables, 256 Unicode characters each (GFXFontCharMaps.cpp).
extern const uint32 GFXFont_CharMap_ANSI[256];
extern const uint32 GFXFont_CharMap_ISO8859_2[256];
extern const uint32 GFXFont_CharMap_ISO8859_5[256];
extern const uint32 GFXFont_CharMap_ISO8859_6[256];
extern const uint32 GFXFont_CharMap_ISO8859_7[256];
extern const uint32 GFXFont_CharMap_ISO8859_9[256];
extern const uint32 GFXFont_CharMap_ISO8859_15[256];

} // namespace EngineCore
} // namespace Torvane
