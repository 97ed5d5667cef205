//------------------------------------------------------------------------------
// An editable image: 32-bit pixels in system memory paired with a texture of
// the same size (resource type 24, "pmp", version 1). Scripts, the client
// API and the video capture lock it, draw with a pen, a fill and named
// brushes, filter it and unlock it; unlocking uploads the pixels.
//
// Pixels and brush pixels hold their bytes red, green, blue, alpha in memory
// order, the reverse of a GFXColor word; colours given as GFXColor words are
// byte-swapped before they are written.
//
// Every write stays inside the pixel array: coordinates beyond the map are
// clamped or ignored, brush stamps are clipped, and the pixel count always
// matches the size whenever the map can be locked.
//
// Index:
//   resource            Create, Load, Save, Resize
//   lock and upload     Lock, Unlock
//   drawing             SetPixel(s), DrawPoint, DrawLine, DrawRectangle
//   brushes             CreateEmptyBrush, CreateBrushFrom..., SetBrushOrigin
//   filters             ApplyCustomKernel and the presets
//   encoding            EncodeToTGA, EncodeToJPG, SaveToTexture
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class Buffer;
class GFXTexture;

class GFXPixelMap : public Resource
{
public:
    static const uint8 kFileVersion = 1;

    enum PenMode : uint8
    {
        kPenModeNone = 0,
        kPenModeSolid = 1,
        kPenModeBrush = 2,
    };
    // Fill modes share the pen's codes; 0 fills nothing.
    enum BlendMode : uint8
    {
        kBlendModeAlpha = 0,        // alpha blend, the pixel keeps its alpha
        kBlendModeReplace = 1,
        kBlendModeModulate = 2,
        kBlendModeAdd = 3,
        kBlendModeAlphaAdd = 4,     // alpha blend, alphas added
        kBlendModeAlphaSubtract = 5 // alpha blend, the written alpha subtracted
    };
    enum Flag : uint8
    {
        kFlagBlueFirst = 0x1,  // the texture stores blue first (formats 2, 5, 6, 9, 10)
        kFlagAlphaFirst = 0x2, // the texture stores alpha first (formats 7 to 10)
        kFlagLocked = 0x4,
    };

    struct Brush
    {
        uint16 iWidth;
        uint16 iHeight;
        // The brush pixel placed on the point drawn; inside the brush.
        uint16 iOriginX;
        uint16 iOriginY;
        // Row-major, width x height, in the pixels' byte order.
        Array<GFXColor> aPixels;
    };

    GFXPixelMap();
    ~GFXPixelMap() override;

    // A new empty map with one reference; false, with null, when memory runs
    // out.
    static bool Create(GFXPixelMap** ppPixelMap);

    void Release() override;
    // A pixel map references nothing.
    bool SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn) override;
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    // Sides at or above the device's largest texture side become it. On
    // failure the map keeps its size, pixels and texture.
    bool Resize(uint16 iNewWidth, uint16 iNewHeight);

    //--------------------------------------------------------------------------
    // Lock and upload
    //--------------------------------------------------------------------------
    // Only while the texture matches the map.
    bool Lock();
    // Uploads the whole map when anything changed; always unlocks.
    void Unlock();
    bool IsLocked() const { return (iFlags & kFlagLocked) != 0; }

    //--------------------------------------------------------------------------
    // Drawing, while locked
    //--------------------------------------------------------------------------
    // No blending; coordinates outside the map are ignored.
    void SetPixel(uint16 x, uint16 y, const GFXColor& cColor);
    // A whole map's worth of entries, already in pixel byte order.
    void SetPixels(const GFXColor* pColors);
    // A block of w x h entries into the top-left corner.
    void SetPixels(const GFXColor* pColors, uint16 w, uint16 h);
    void DrawPoint(uint16 x, uint16 y);
    void DrawLine(uint16 x0, uint16 y0, uint16 x1, uint16 y1);
    void DrawRectangle(uint16 x0, uint16 y0, uint16 x1, uint16 y1);
    // The one place where the blend mode acts; the colour in pixel order.
    void WritePixel(uint32 iIndex, GFXColor cColor);

    //--------------------------------------------------------------------------
    // Brushes: with or without the lock
    //--------------------------------------------------------------------------
    // The named brush reset to w x h, origin (0, 0), transparent black; null
    // when the table or the pixels cannot grow.
    Brush* CreateEmptyBrush(const String& sName, uint16 w, uint16 h);
    bool CreateBrushFromRectangle(const String& sName, uint16 x0, uint16 y0, uint16 x1, uint16 y1);
    // From an image file of the texture folders (tga, jpg, dds, pvr).
    bool CreateBrushFromTexture(const String& sName, const String& sImagePath);
    void SetBrushOrigin(const String& sName, uint16 x, uint16 y);
    void DestroyBrush(const String& sName);
    // Null when there is no brush of that name.
    Brush* GetBrush(const String& sName);
    uint32 GetBrushCount() const { return oBrushes.GetCount(); }

    //--------------------------------------------------------------------------
    // Filters, while locked; they leave the changed area alone
    //--------------------------------------------------------------------------
    // (2r + 1)^2 weights, row by row.
    void ApplyCustomKernel(uint16 iRadius, const float* pWeights);
    void ApplyFilterSharpen();
    void ApplyFilterLaplace();
    // A radius past the map's larger side less one is taken as that.
    void ApplyFilterBox(uint16 iRadius);
    void ApplyFilterGaussian(uint16) {}
    void ApplyFilterMedian() {}
    void ApplyFilterSobel() {}

    //--------------------------------------------------------------------------
    // Encoding: each locks and ends unlocked
    //--------------------------------------------------------------------------
    // Appends a run-length 32-bit TGA (blue, green, red, alpha).
    bool EncodeToTGA(Buffer& oOut);
    // Appends a JPEG of quality 90.
    bool EncodeToJPG(Buffer& oOut);
    // "name.tga" or "name.jpg" (no extension: tga) into the cache, then a
    // loaded texture of that name reloads.
    bool SaveToTexture(const String& sName, uint16 iUnused0 = 0, uint16 iUnused1 = 0);

    //--------------------------------------------------------------------------
    // Fields
    //--------------------------------------------------------------------------
    uint16 GetWidth() const { return iWidth; }
    uint16 GetHeight() const { return iHeight; }
    GFXTexture* GetTexture() const { return pTexture; }
    const Array<GFXColor>& GetPixels() const { return aPixels; }
    Array<GFXColor>& GetPixels() { return aPixels; }
    uint8 GetFlags() const { return iFlags; }
    // Min x, min y, max x, max y; max exclusive.
    void GetDirtyRect(uint16& x0, uint16& y0, uint16& x1, uint16& y1) const
    {
        x0 = iDirtyMinX;
        y0 = iDirtyMinY;
        x1 = iDirtyMaxX;
        y1 = iDirtyMaxY;
    }
    // The pixel's four bytes red, green, blue, alpha as a GFXColor word;
    // transparent black outside the pixels. Reads need no lock.
    GFXColor GetPixel(uint16 x, uint16 y) const;

    // Written directly by the script package.
    uint8 iPenMode;
    uint8 iFillMode;
    uint8 iBlendMode;
    GFXColor cPenColor;
    GFXColor cFillColor;
    String sPenBrushName;
    String sFillBrushName;
    // Read from and written to the file; nothing else uses it.
    uint32 iStoredWord;

private:
    friend struct GFXPixelMapTestAccess;

    // Between a word and the pixels' byte order.
    static GFXColor Swap(const GFXColor& c)
    {
        const uint32 v = c.iRGBA;
        return GFXColor((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
    }
    bool HasPixels() const { return iWidth && iHeight && aPixels.GetCount() == (uint32)iWidth * iHeight; }
    bool IsDirty() const { return !(iDirtyMinX >= iDirtyMaxX && iDirtyMinY >= iDirtyMaxY); }
    void GrowDirtyRect(uint16 x0, uint16 y0, uint16 x1, uint16 y1);
    void SetDirtyRect(uint16 x0, uint16 y0, uint16 x1, uint16 y1);
    // Pixels of the new size, cleared; false when memory runs out.
    static bool AllocatePixels(Array<GFXColor>& a, uint32 iCount);
    // The pixels into the scratch pixels, which filters read from.
    bool CopyPixelsToScratch();

    void DrawPoint_Solid(uint16 x, uint16 y);
    void DrawPoint_Brush(uint16 x, uint16 y);
    void DrawPoint_BrushFast(uint16 x, uint16 y, const Brush& oBrush);
    void DrawLine_Solid(uint16 x0, uint16 y0, uint16 x1, uint16 y1);
    void DrawLine_Brush(uint16 x0, uint16 y0, uint16 x1, uint16 y1);
    // Bresenham over clamped endpoints; each point solid or stamped.
    void TraceLine(uint16 x0, uint16 y0, uint16 x1, uint16 y1, const Brush* pBrush);
    // A brush that can be drawn: pixels matching its non-zero size.
    Brush* GetDrawableBrush(const String& sName);

    // The texture side: whether it exists and matches the map, the upload,
    // and its re-creation at a new size (its format out).
    bool TextureMatchesMap() const;
    void UploadTexture();
    bool RecreateTexture(uint16 w, uint16 h, uint8& iFormat);

    uint16 iWidth;
    uint16 iHeight;
    GFXTexture* pTexture;
    Array<GFXColor> aPixels;
    uint16 iDirtyMinX;
    uint16 iDirtyMinY;
    uint16 iDirtyMaxX;
    uint16 iDirtyMaxY;
    uint8 iFlags;
    // The table owns the brushes.
    StringHashTable<Brush*> oBrushes;
    // Reordered copy for uploads, source copy for filters.
    Array<GFXColor> aScratchPixels;
    Array<float> aKernelWeights;
};

} // namespace EngineCore
} // namespace Torvane
