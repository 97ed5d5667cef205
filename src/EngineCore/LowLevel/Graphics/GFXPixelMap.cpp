//------------------------------------------------------------------------------
// Pixel map: the resource, lock and upload, drawing, brushes, filters and
// encoding.
//
// Performance rules: drawing touches only the system-memory pixels and never
// allocates; a stamp clips once and walks the brush with a fixed stride;
// filters and uploads reuse the scratch pixels.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The pen colour is compared with this in DrawPoint_BrushFast, so that a white pen takes the brush
// pixels as they are, without a product for each one.
const GFXColor kWhite(0xFFFFFFFFu);

// The lower bound is tested first and both bounds are inclusive: Clamp(-3, 0, 9) gives 0 and
// Clamp(12, 0, 9) gives 9.
int32 Clamp(int32 v, int32 iMin, int32 iMax)
{
    return v < iMin ? iMin : (v > iMax ? iMax : v);
}

// Arrays move bitwise (see Array): the target takes the source's storage
// over without a second allocation that could fail, and the source is left
// empty.
void TakeOver(Array<GFXColor>& aTarget, Array<GFXColor>& aSource)
{
    // The target's own storage has to go first, because the bitwise copy overwrites the members
    // that refer to it.
    aTarget.RemoveAll(true);
    memcpy(static_cast<void*>(&aTarget), static_cast<const void*>(&aSource), sizeof(aTarget));
    // Without this both arrays would refer to one storage, and the end of the source's life would
    // free it under the target.
    memset(static_cast<void*>(&aSource), 0, sizeof(aSource));
}

// The JPEG encoder writes its headers and tables besides the pixels: a small
// map needs more room than its pixel bytes.
const uint32 kJPGHeaderRoom = 4096;
} // namespace

//------------------------------------------------------------------------------
// Resource
//------------------------------------------------------------------------------
GFXPixelMap::GFXPixelMap()
    : Resource(kTypePixelMap), iPenMode(kPenModeSolid), iFillMode(0), iBlendMode(kBlendModeAlpha),
      cPenColor(0xFFFFFFFFu), cFillColor(0xFFFFFFFFu), iStoredWord(0), iWidth(0), iHeight(0), pTexture(nullptr),
      iDirtyMinX(0), iDirtyMinY(0), iDirtyMaxX(0), iDirtyMaxY(0), iFlags(0)
{
    AddFlags(kFlagCanBeSaved);
    // Without a started kernel there is no texture, and the map can never be
    // sized or locked.
    if (ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory())
    {
        // The factory hands back a plain Resource, so its type is checked before the downcast. One
        // of another type is released and pTexture stays null.
        Resource* p = pFactory->CreateTemporaryResource(kTypeTexture);
        if (p && p->GetType() == kTypeTexture) pTexture = static_cast<GFXTexture*>(p);
        else if (p) p->Release();
    }
}

GFXPixelMap::~GFXPixelMap()
{
    // A script handle the running AI call holds on this map must read as
    // invalid from now on, not as freed memory.
    if (Game* pGame = Kernel::GetInstance()->GetCurrentGame())
        if (AIStack* pStack = pGame->GetAIStack()) pStack->InvalidateTemporaryHandles(this);
    if (pTexture) pTexture->Release();
    // The table holds bare pointers to brushes made by CreateEmptyBrush, so each is freed before
    // the entries are dropped.
    for (uint32 i = 0; i < oBrushes.GetCount(); i++) Memory::Free(oBrushes.GetAt(i));
    oBrushes.RemoveAll(true);
}

bool GFXPixelMap::Create(GFXPixelMap** ppPixelMap)
{
    *ppPixelMap = nullptr;
    if (!QEL_ALLOC(*ppPixelMap, true, 0) || !*ppPixelMap)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate pixel map.");
        return false;
    }
    return true;
}

void GFXPixelMap::Release()
{
    if (--iRefCount > 0) return;
    GFXPixelMap* pThis = this;
    // The object is gone after this call: no member may be touched below it.
    Memory::Free(pThis);
}

// Adds nothing to the list; the texture the map holds is a temporary one made in the constructor
// and is not reported.
bool GFXPixelMap::SearchReferencedResources(Type, Array<ResourceRef>&, bool, bool)
{
    return false;
}

// The file holds a word and the two sides but no pixels, so a loaded map starts out cleared. The
// result tells whether the header was accepted: a Resize that fails still gives true.
bool GFXPixelMap::Load()
{
    File oFile;
    uint8 iVersion = 0;
    if (!OpenForLoadAndCheckHeader(oFile, iVersion, kFileVersion)) return false;
    uint16 w = 0, h = 0;
    // The order and the field types must match what Save writes. The word is passed through
    // unchanged from Load to Save.
    oFile >> iStoredWord >> w >> h;
    // The file's size stays even when no texture of it can be made, so that
    // saving the map again keeps it; the pixels keep their own size then.
    iWidth = w;
    iHeight = h;
    Resize(w, h);
    oFile.Close();
    SetModified(false);
    return true;
}

bool GFXPixelMap::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    oFile << iStoredWord << iWidth << iHeight;
    const bool bClosed = oFile.Close();
    SetModified(false);
    return bClosed;
}

// Leaves the array with iCount zeroed pixels, or returns false. The old contents are dropped
// before the outcome is known, which is why Resize and CreateEmptyBrush fill a local array and
// hand it over with TakeOver only on success.
bool GFXPixelMap::AllocatePixels(Array<GFXColor>& a, uint32 iCount)
{
    a.RemoveAll(true);
    if (!a.Reserve(iCount)) return false;
    // A count of 0 skips both the adding and the clearing, so an empty array is a valid result.
    if (iCount && a.AddEmpty(iCount, false) < 0) return false;
    if (iCount) memset(static_cast<void*>(a.GetItems()), 0, (size_t)iCount * sizeof(GFXColor));
    return true;
}

// Changes the size and starts over with cleared pixels: nothing of the old picture is carried
// across. The sides may come out smaller than asked for, so a caller that needs the real size must
// read it from the map afterwards.
bool GFXPixelMap::Resize(uint16 iNewWidth, uint16 iNewHeight)
{
    const GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    if (pDevice && pDevice->iMaxTextureSize)
    {
        // Sides are 16 bits, so the limit is the smaller of the device's maximum and 65535. With a
        // maximum of 4096, a width of 5000 becomes 4096. A device that reports 0 sets no limit.
        const uint32 iMax = pDevice->iMaxTextureSize < 0xFFFFu ? pDevice->iMaxTextureSize : 0xFFFFu;
        if (iNewWidth >= iMax) iNewWidth = (uint16)iMax;
        if (iNewHeight >= iMax) iNewHeight = (uint16)iMax;
    }

    // The texture first: it refuses sizes the device cannot hold before any
    // memory is taken for them. When the pixels cannot be had after all, the
    // texture goes back to the map's size, so the old map stays whole.
    if (!pTexture) return false;
    uint8 iFormat = 0;
    if (!RecreateTexture(iNewWidth, iNewHeight, iFormat)) return false;
    Array<GFXColor> aNewPixels;
    // The cast makes the product unsigned: 65535 by 65535 is 4294836225, which fits an unsigned
    // 32-bit value but would overflow the int that two 16-bit operands are promoted to.
    if (!AllocatePixels(aNewPixels, (uint32)iNewWidth * iNewHeight))
    {
        uint8 iOldFormat = 0;
        // The format of the restored texture is dropped, since the byte-order flags are rewritten
        // only on the success path below.
        if (HasPixels()) RecreateTexture(iWidth, iHeight, iOldFormat);
        return false;
    }

    // Nothing from here on can fail, so the size, the pixels and the flags change together.
    iWidth = iNewWidth;
    iHeight = iNewHeight;
    // The whole map counts as changed, so the next Unlock sends the cleared pixels even when
    // nothing has been drawn.
    SetDirtyRect(0, 0, iWidth, iHeight);
    TakeOver(aPixels, aNewPixels);

    // The byte order follows from the format the texture ended up with, so it is worked out again
    // at every resize. Formats 9 and 10 set both flags, 7 and 8 only the alpha one.
    const bool bBlueFirst = iFormat == 2 || iFormat == 5 || iFormat == 6 || iFormat == 9 || iFormat == 10;
    const bool bAlphaFirst = iFormat >= 7 && iFormat <= 10;
    // Both bits are cleared before the new ones are set, or a flag of the previous format would
    // linger. The other flags, the lock among them, are kept.
    iFlags = (uint8)((iFlags & ~(kFlagBlueFirst | kFlagAlphaFirst)) | (bBlueFirst ? kFlagBlueFirst : 0) |
                     (bAlphaFirst ? kFlagAlphaFirst : 0));
    return true;
}

//------------------------------------------------------------------------------
// Lock and upload
//------------------------------------------------------------------------------
bool GFXPixelMap::Lock()
{
    // Fails while the texture has no format or its size differs from the map's, as can happen
    // after a Load whose Resize failed. A successful lock therefore also guarantees that both
    // sides are at least 1, on which the drawing code relies when it computes a last column or
    // row.
    if (!TextureMatchesMap() || !HasPixels()) return false;
    // A lock maps no memory: it is a single bit that lets the drawing methods work on the
    // system-memory pixels. Locks do not nest, so one Unlock ends however many calls to Lock came
    // before it.
    iFlags |= kFlagLocked;
    return true;
}

// All drawing done since Lock reaches the texture here in one upload, however many calls it took.
// Without a lock the call does nothing.
void GFXPixelMap::Unlock()
{
    if (!IsLocked()) return;
    if (TextureMatchesMap() && HasPixels() && IsDirty())
    {
        UploadTexture();
        // The changed area only decides whether to upload, never what.
        SetDirtyRect(iWidth, iHeight, 0, 0);
    }
    // The lock ends even when there was nothing to upload or the texture no longer matched.
    iFlags &= (uint8)~kFlagLocked;
}

// The lower bounds are inclusive and the upper ones exclusive: the single pixel at 3, 4 is stored
// as 3, 4, 4, 5.
void GFXPixelMap::SetDirtyRect(uint16 x0, uint16 y0, uint16 x1, uint16 y1)
{
    iDirtyMinX = x0;
    iDirtyMinY = y0;
    iDirtyMaxX = x1;
    iDirtyMaxY = y1;
}

// Works from the inverted rectangle that Unlock leaves behind, with the size as minimum and 0 as
// maximum, without a special case. On a map of 64 by 32 that is 64, 32, 0, 0; the point at 5, 7
// then turns it into 5, 7, 6, 8.
void GFXPixelMap::GrowDirtyRect(uint16 x0, uint16 y0, uint16 x1, uint16 y1)
{
    if (x0 < iDirtyMinX) iDirtyMinX = x0;
    if (y0 < iDirtyMinY) iDirtyMinY = y0;
    if (x1 > iDirtyMaxX) iDirtyMaxX = x1;
    if (y1 > iDirtyMaxY) iDirtyMaxY = y1;
}

// Needs no lock. Coordinates outside the map give a default colour instead of an error.
GFXColor GFXPixelMap::GetPixel(uint16 x, uint16 y) const
{
    if (x >= iWidth || y >= iHeight) return GFXColor();
    const uint32 i = (uint32)x + (uint32)y * iWidth;
    // The size test above is not enough: after a Load the map can have a size without the pixels
    // for it.
    if (i >= aPixels.GetCount()) return GFXColor();
    // The same Swap serves both ways, here from the stored byte order to a colour and in SetPixel
    // from a colour to the stored order.
    return Swap(aPixels[i]);
}

//------------------------------------------------------------------------------
// Pixels
//------------------------------------------------------------------------------
void GFXPixelMap::SetPixel(uint16 x, uint16 y, const GFXColor& cColor)
{
    // Callers pass coordinates unchecked.
    if (!IsLocked() || x >= iWidth || y >= iHeight) return;
    // Overwrites the pixel, alpha included, whatever the blend mode; blending happens only in
    // WritePixel.
    aPixels[(uint32)x + (uint32)y * iWidth] = Swap(cColor);
    // The additions cannot wrap, since x and y are below sides that are themselves 16-bit values.
    GrowDirtyRect(x, y, (uint16)(x + 1), (uint16)(y + 1));
}

void GFXPixelMap::SetPixels(const GFXColor* pColors)
{
    if (!IsLocked() || !pColors) return;
    // The source must hold as many pixels as the map. They are copied as raw bytes with no Swap,
    // so they must already be in the stored order.
    memcpy(static_cast<void*>(aPixels.GetItems()), pColors, (size_t)aPixels.GetCount() * sizeof(GFXColor));
    SetDirtyRect(0, 0, iWidth, iHeight);
}

void GFXPixelMap::SetPixels(const GFXColor* pColors, uint16 w, uint16 h)
{
    if (!IsLocked() || !pColors) return;
    // The block is placed at the top left corner, and whatever reaches past the map's right or
    // bottom edge is cut off.
    const uint16 cw = w < iWidth ? w : iWidth;
    const uint16 ch = h < iHeight ? h : iHeight;
    SetDirtyRect(0, 0, cw, ch);
    // Source and target advance by their own widths. A block of 100 by 50 on a map of 64 by 64
    // copies 50 rows of 64 pixels, moving 100 pixels on in the source and 64 in the map each time.
    for (uint32 r = 0; r < ch; r++)
        memcpy(static_cast<void*>(aPixels.GetItems() + r * iWidth), pColors + r * (uint32)w,
               (size_t)cw * sizeof(GFXColor));
}

// Applies the blend mode to one pixel. The colour must already be in the stored byte order, and
// the dirty area is left to the caller. The index is checked against the pixel count only, so a
// column past the right edge would land in the next row: callers clip their columns first.
void GFXPixelMap::WritePixel(uint32 iIndex, GFXColor cColor)
{
    if (iIndex >= aPixels.GetCount()) return;
    uint8* d = reinterpret_cast<uint8*>(&aPixels[iIndex]);
    const uint8* s = reinterpret_cast<const uint8*>(&cColor);
    switch (iBlendMode)
    {
    // Alpha is replaced along with the colour, unlike in the alpha modes below.
    case kBlendModeReplace:
        memcpy(d, s, 4);
        break;
    case kBlendModeModulate:
    {
        // The product treats the four channels alike: byte order is free.
        GFXColor c;
        memcpy(&c, d, 4);
        c = cColor * c;
        memcpy(d, &c, 4);
        break;
    }
    // Each channel, alpha included, stops at the top instead of wrapping: 200 + 100 is stored as
    // 255, not 44.
    case kBlendModeAdd:
        for (uint32 i = 0; i < 4; i++)
        {
            const uint32 v = (uint32)d[i] + s[i];
            d[i] = (uint8)(v > 255 ? 255 : v);
        }
        break;
    // The three modes blend the colour alike, weighted by the source's alpha, and differ only in
    // what becomes of the target's alpha.
    case kBlendModeAlpha:
    case kBlendModeAlphaAdd:
    case kBlendModeAlphaSubtract:
    {
        const int32 a = s[3];
        // A fully transparent source changes nothing in any of the three modes, since adding or
        // subtracting an alpha of 0 has no effect either.
        if (a == 0) break;
        // A shortcut for opaque sources: the formula below would give exactly the source colour
        // for 255.
        if (a == 255)
        {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        else
        {
            // Moves the target towards the source by a / 255. With a = 128, a target of 100 and a
            // source of 200, 12800 / 255 is 50 and the result 150. The operands are signed because
            // the difference is negative when the source is darker.
            for (uint32 i = 0; i < 3; i++) d[i] = (uint8)(d[i] + (a * ((int32)s[i] - (int32)d[i])) / 255);
        }
        // Plain alpha mode leaves the target's alpha as it was. The other two hold the result
        // within a byte: 200 + 100 gives 255 and 50 - 100 gives 0.
        if (iBlendMode == kBlendModeAlphaAdd)
            d[3] = (uint8)(d[3] + a > 255 ? 255 : d[3] + a);
        else if (iBlendMode == kBlendModeAlphaSubtract)
            d[3] = (uint8)(d[3] - a < 0 ? 0 : d[3] - a);
        break;
    }
    default:
        break;
    }
}

//------------------------------------------------------------------------------
// Points
//------------------------------------------------------------------------------
void GFXPixelMap::DrawPoint(uint16 x, uint16 y)
{
    // Drawing outside a lock is silently ignored, and so is a pen mode that is neither solid nor
    // brush.
    if (!IsLocked()) return;
    if (iPenMode == kPenModeSolid) DrawPoint_Solid(x, y);
    else if (iPenMode == kPenModeBrush) DrawPoint_Brush(x, y);
}

void GFXPixelMap::DrawPoint_Solid(uint16 x, uint16 y)
{
    // A point beyond the map lands on its last column or row.
    if (x >= iWidth) x = (uint16)(iWidth - 1);
    if (y >= iHeight) y = (uint16)(iHeight - 1);
    // Stores the pen colour directly, so the blend mode does not apply to a solid point, whereas
    // solid lines and brush stamps go through WritePixel.
    aPixels[(uint32)x + (uint32)y * iWidth] = Swap(cPenColor);
    GrowDirtyRect(x, y, (uint16)(x + 1), (uint16)(y + 1));
}

void GFXPixelMap::DrawPoint_Brush(uint16 x, uint16 y)
{
    // A pen brush that is missing, empty or incomplete makes the call do nothing.
    if (const Brush* pBrush = GetDrawableBrush(sPenBrushName)) DrawPoint_BrushFast(x, y, *pBrush);
}

// Stamps the brush so that its origin pixel falls on x, y. The visible part is worked out once as
// inclusive columns c0 to c1 and rows r0 to r1, and the loops need no further edge tests.
void GFXPixelMap::DrawPoint_BrushFast(uint16 x, uint16 y, const Brush& oBrush)
{
    const int32 w = iWidth, h = iHeight, bw = oBrush.iWidth, bh = oBrush.iHeight;
    // With x = 2, an origin of 5 and a brush 10 wide on a map 64 wide, iLeft is -3, c0 is 0, c1 is
    // 6 and bx0 is 3: map columns 0 to 6 receive brush columns 3 to 9.
    const int32 iLeft = (int32)x - oBrush.iOriginX;
    const int32 iTop = (int32)y - oBrush.iOriginY;
    // A stamp that starts beyond the right edge is pulled back to the last column and paints its
    // first column there, in line with how DrawPoint_Solid treats such points. Rows behave the
    // same way.
    const int32 c0 = Clamp(iLeft, 0, w - 1);
    const int32 c1 = iLeft + bw < w ? iLeft + bw - 1 : w - 1;
    const int32 r0 = Clamp(iTop, 0, h - 1);
    const int32 r1 = iTop + bh < h ? iTop + bh - 1 : h - 1;
    // A brush wholly before the map's first column or row paints nothing.
    if (c1 < c0 || r1 < r0) return;

    const int32 bx0 = iLeft < 0 ? -iLeft : 0;
    const int32 by0 = iTop < 0 ? -iTop : 0;
    const bool bTint = cPenColor != kWhite;
    // Brush pixels are kept in the map's stored byte order, so the tint has to be brought into
    // that order before the two are multiplied.
    const GFXColor cTint = Swap(cPenColor);
    const GFXColor* pBrushPixels = oBrush.aPixels.GetItems();
    for (int32 r = r0, by = by0; r <= r1; r++, by++)
    {
        const GFXColor* pSource = pBrushPixels + by * bw + bx0;
        uint32 iIndex = (uint32)r * (uint32)w + (uint32)c0;
        for (int32 c = c0; c <= c1; c++, pSource++, iIndex++) WritePixel(iIndex, bTint ? cTint * *pSource : *pSource);
    }
    // c1 and r1 are inclusive, while the dirty area wants exclusive upper bounds.
    GrowDirtyRect((uint16)c0, (uint16)r0, (uint16)(c1 + 1), (uint16)(r1 + 1));
}

GFXPixelMap::Brush* GFXPixelMap::GetDrawableBrush(const String& sName)
{
    if (sName.IsEmpty()) return nullptr;
    Brush* p = GetBrush(sName);
    // The count must match the sides, or a stamp would read past the brush's pixels. Refusing
    // empty brushes also keeps the remainders by brush width and height in DrawRectangle from
    // dividing by zero.
    if (!p || !p->iWidth || !p->iHeight || p->aPixels.GetCount() != (uint32)p->iWidth * p->iHeight) return nullptr;
    return p;
}

//------------------------------------------------------------------------------
// Lines
//------------------------------------------------------------------------------
void GFXPixelMap::DrawLine(uint16 x0, uint16 y0, uint16 x1, uint16 y1)
{
    if (!IsLocked()) return;
    if (iPenMode == kPenModeSolid) DrawLine_Solid(x0, y0, x1, y1);
    else if (iPenMode == kPenModeBrush) DrawLine_Brush(x0, y0, x1, y1);
}

void GFXPixelMap::DrawLine_Solid(uint16 x0, uint16 y0, uint16 x1, uint16 y1)
{
    TraceLine(x0, y0, x1, y1, nullptr);
}

void GFXPixelMap::DrawLine_Brush(uint16 x0, uint16 y0, uint16 x1, uint16 y1)
{
    if (const Brush* pBrush = GetDrawableBrush(sPenBrushName)) TraceLine(x0, y0, x1, y1, pBrush);
}

// Walks from the first point to the second with whole-number steps and an error term, plotting
// both ends. With a null brush it writes single pen pixels; otherwise it stamps the brush at every
// step. The map must be locked, which DrawLine checks.
void GFXPixelMap::TraceLine(uint16 x0, uint16 y0, uint16 x1, uint16 y1, const Brush* pBrush)
{
    // Each end is clamped by itself, so a line that leaves the map is bent rather than cut: on a
    // map of 64 by 64, a line from 0, 0 to 127, 63 is drawn to 63, 63.
    const uint16 iLastX = (uint16)(iWidth - 1), iLastY = (uint16)(iHeight - 1);
    if (x0 > iLastX) x0 = iLastX;
    if (x1 > iLastX) x1 = iLastX;
    if (y0 > iLastY) y0 = iLastY;
    if (y1 > iLastY) y1 = iLastY;
    // Covers the line itself, since WritePixel does not record changes. Brush stamps reach further
    // out and add their own area as they are drawn.
    GrowDirtyRect(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, (uint16)((x0 > x1 ? x0 : x1) + 1),
                  (uint16)((y0 > y1 ? y0 : y1) + 1));

    const GFXColor cPen = Swap(cPenColor);
    const int32 dx = (int32)x1 - x0, dy = (int32)y1 - y0;
    const int32 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const int32 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int32 x = x0, y = y0, e = 0;
    auto Plot = [&](int32 px, int32 py) {
        if (pBrush) DrawPoint_BrushFast((uint16)px, (uint16)py, *pBrush);
        else WritePixel((uint32)px + (uint32)py * iWidth, cPen);
    };
    // Steps along the longer axis, so that neighbouring points leave no gap. A line of a single
    // point also comes here and is plotted once.
    if (adx >= ady)
    {
        for (;; x += sx)
        {
            Plot(x, y);
            // Tested after plotting and before stepping, so the end point is included and the loop
            // cannot run past it.
            if (x == x1) break;
            // The error grows by twice the short side and is compared with the long side, which
            // avoids fractions. From 0, 0 to 4, 2 it reads 4, then 8, which exceeds 4 and moves y
            // on, then falls back to 0. The points are 0, 0; 1, 0; 2, 1; 3, 1; 4, 2.
            e += 2 * ady;
            if (e > adx)
            {
                y += sy;
                e -= 2 * adx;
            }
        }
    }
    else
    {
        // The same walk with the axes exchanged, for lines steeper than 45 degrees.
        for (;; y += sy)
        {
            Plot(x, y);
            if (y == y1) break;
            e += 2 * adx;
            if (e > ady)
            {
                x += sx;
                e -= 2 * ady;
            }
        }
    }
}

//------------------------------------------------------------------------------
// Rectangles
//------------------------------------------------------------------------------
void GFXPixelMap::DrawRectangle(uint16 x0, uint16 y0, uint16 x1, uint16 y1)
{
    // The corners may come in any order and both belong to the rectangle. The fill is painted
    // first, under the outline's pixels too, so a translucent pen blends over the fill.
    if (!IsLocked()) return;
    const uint16 iLastX = (uint16)(iWidth - 1), iLastY = (uint16)(iHeight - 1);
    uint16 iLeft = x0 < x1 ? x0 : x1, iRight = x0 > x1 ? x0 : x1;
    uint16 iTop = y0 < y1 ? y0 : y1, iBottom = y0 > y1 ? y0 : y1;
    // A rectangle wholly beyond the right or bottom edge shrinks to the last column or row instead
    // of vanishing.
    if (iLeft > iLastX) iLeft = iLastX;
    if (iRight > iLastX) iRight = iLastX;
    if (iTop > iLastY) iTop = iLastY;
    if (iBottom > iLastY) iBottom = iLastY;
    GrowDirtyRect(iLeft, iTop, (uint16)(iRight + 1), (uint16)(iBottom + 1));

    const uint32 w = iWidth;
    if (iFillMode == kPenModeSolid)
    {
        const GFXColor cFill = Swap(cFillColor);
        for (uint32 y = iTop; y <= iBottom; y++)
            for (uint32 x = iLeft; x <= iRight; x++) WritePixel(x + y * w, cFill);
    }
    else if (iFillMode == kPenModeBrush)
    {
        if (const Brush* pBrush = GetDrawableBrush(sFillBrushName))
        {
            // The brush tiles the map from coordinate 0, shifted by its origin.
            const GFXColor cFill = Swap(cFillColor);
            // Both are at least 1 here, because GetDrawableBrush refuses empty brushes.
            const uint32 bw = pBrush->iWidth, bh = pBrush->iHeight;
            for (uint32 y = iTop; y <= iBottom; y++)
            {
                // The pattern is tied to the map and not to the rectangle, so adjoining rectangles
                // continue it without a seam. With a brush 8 wide and an origin of 3, column 6
                // takes brush column (6 + 3) % 8 = 1.
                const GFXColor* pRow = pBrush->aPixels.GetItems() + ((y + pBrush->iOriginY) % bh) * bw;
                for (uint32 x = iLeft; x <= iRight; x++)
                    WritePixel(x + y * w, cFill * pRow[(x + pBrush->iOriginX) % bw]);
            }
        }
    }

    if (iPenMode == kPenModeSolid)
    {
        // Shared pixels are written once per pass: a translucent pen blends
        // the corners more than once.
        const GFXColor cPen = Swap(cPenColor);
        for (uint32 x = iLeft; x <= iRight; x++) WritePixel(x + iTop * w, cPen);
        // In a rectangle one pixel high this is the same row as the pass before, so that row is
        // blended twice.
        for (uint32 x = iLeft; x <= iRight; x++) WritePixel(x + iBottom * w, cPen);
        for (uint32 y = iTop; y <= iBottom; y++)
        {
            WritePixel(iLeft + y * w, cPen);
            WritePixel(iRight + y * w, cPen);
        }
    }
    else if (iPenMode == kPenModeBrush)
    {
        // The four lines run round the outline and each includes both of its ends, so the brush is
        // stamped twice at every corner.
        DrawLine_Brush(iLeft, iTop, iLeft, iBottom);
        DrawLine_Brush(iLeft, iBottom, iRight, iBottom);
        DrawLine_Brush(iRight, iBottom, iRight, iTop);
        DrawLine_Brush(iRight, iTop, iLeft, iTop);
    }
}

//------------------------------------------------------------------------------
// Brushes
//------------------------------------------------------------------------------
GFXPixelMap::Brush* GFXPixelMap::GetBrush(const String& sName)
{
    // The table gives the address of its entry, or null for an unknown name. The brush stays the
    // map's property, and the pointer is good only until DestroyBrush or the end of the map.
    Brush** pp = oBrushes.Get(sName);
    return pp ? *pp : nullptr;
}

// Makes a cleared brush or resets the one that already has this name, keeping its object so that
// the table entry stays valid. A side of 0 is accepted here, but such a brush is never drawn.
GFXPixelMap::Brush* GFXPixelMap::CreateEmptyBrush(const String& sName, uint16 w, uint16 h)
{
    Array<GFXColor> aNewPixels;
    // Allocated before the table is looked at, so a failure leaves an existing brush of this name
    // untouched.
    if (!AllocatePixels(aNewPixels, (uint32)w * h)) return nullptr;
    Brush* pBrush = GetBrush(sName);
    if (!pBrush)
    {
        if (!QEL_ALLOC(pBrush, true, 0) || !pBrush) return nullptr;
        if (!oBrushes.Add(sName, pBrush))
        {
            // The table did not take the brush, so nothing else would free it.
            Memory::Free(pBrush);
            return nullptr;
        }
    }
    pBrush->iWidth = w;
    pBrush->iHeight = h;
    // A reused brush may carry an origin that lies outside its new size.
    pBrush->iOriginX = 0;
    pBrush->iOriginY = 0;
    TakeOver(pBrush->aPixels, aNewPixels);
    return pBrush;
}

bool GFXPixelMap::CreateBrushFromRectangle(const String& sName, uint16 x0, uint16 y0, uint16 x1, uint16 y1)
{
    // The file's size may stand without pixels of it (Load): read only what
    // the pixels hold.
    if (sName.IsEmpty() || !HasPixels()) return false;
    const uint16 iLastX = (uint16)(iWidth - 1), iLastY = (uint16)(iHeight - 1);
    uint16 iLeft = x0 < x1 ? x0 : x1, iRight = x0 > x1 ? x0 : x1;
    uint16 iTop = y0 < y1 ? y0 : y1, iBottom = y0 > y1 ? y0 : y1;
    if (iLeft > iLastX) iLeft = iLastX;
    if (iRight > iLastX) iRight = iLastX;
    if (iTop > iLastY) iTop = iLastY;
    if (iBottom > iLastY) iBottom = iLastY;
    // Both corners are included: columns 10 to 13 make a brush 4 wide.
    const uint16 bw = (uint16)(iRight - iLeft + 1), bh = (uint16)(iBottom - iTop + 1);
    Brush* pBrush = CreateEmptyBrush(sName, bw, bh);
    if (!pBrush) return false;
    // Rows are copied as raw bytes, so the brush shares the map's stored byte order and can be
    // stamped back without a Swap. No lock is needed, as the map is only read.
    for (uint32 j = 0; j < bh; j++)
        memcpy(static_cast<void*>(pBrush->aPixels.GetItems() + j * bw),
               aPixels.GetItems() + (iTop + j) * (uint32)iWidth + iLeft, (size_t)bw * sizeof(GFXColor));
    return true;
}

void GFXPixelMap::SetBrushOrigin(const String& sName, uint16 x, uint16 y)
{
    Brush* pBrush = GetBrush(sName);
    if (!pBrush) return;
    // Keeps the origin inside the brush: 20 on a brush 8 wide becomes 7, and an empty side gives
    // 0. An unknown name is ignored.
    const uint16 iLastX = pBrush->iWidth ? (uint16)(pBrush->iWidth - 1) : 0;
    const uint16 iLastY = pBrush->iHeight ? (uint16)(pBrush->iHeight - 1) : 0;
    pBrush->iOriginX = x < iLastX ? x : iLastX;
    pBrush->iOriginY = y < iLastY ? y : iLastY;
}

void GFXPixelMap::DestroyBrush(const String& sName)
{
    uint32 i = 0;
    if (!oBrushes.SearchIndex(sName, i)) return;
    // Freed while the index still points at it, then taken out of the table. The pen or fill may
    // go on naming this brush; drawing with it then simply does nothing.
    Memory::Free(oBrushes.GetAt(i));
    oBrushes.RemoveAt(i);
}

bool GFXPixelMap::CreateBrushFromTexture(const String& sName, const String& sImagePath)
{
    Kernel* pKernel = Kernel::GetInstance();
    const ResourceFactory* pFactory = pKernel->GetResourceFactory();
    if (!pFactory) return false;

    // The directory part keeps its '/'; a path ending in '/' is all name.
    String sDirectory, sFile;
    if (!sImagePath.SplitAfterLastSlash(sDirectory, sFile) || sFile.IsEmpty())
    {
        sDirectory = String();
        sFile = sImagePath;
    }
    // The resource directories go between the path's own directory and the file name: "ui/dot"
    // becomes work path, "ui/", resource directory, texture directory and "dot.", and the loop
    // below adds the extension.
    const String sBase = pKernel->GetWorkPath() + sDirectory + pFactory->GetResourceDirectory() +
                         pFactory->GetDirectory(kTypeTexture) + sFile + ".";

    // The first extension that opens wins, so the order is a preference. The closing null ends the
    // search loop, and pvr is tried in player mode only.
    static const char* const aPlayerOrder[] = {"ddz", "dds", "pvr", "jpg", "tga", nullptr};
    static const char* const aOtherOrder[] = {"tga", "jpg", "dds", "ddz", nullptr};
    const char* const* pExtensions = pKernel->GetMode() == Kernel::kModePlayer ? aPlayerOrder : aOtherOrder;

    File oFile;
    const char* pFound = nullptr;
    String sPath;
    for (uint32 i = 0; pExtensions[i]; i++)
    {
        sPath = sBase + pExtensions[i];
        if (oFile.OpenForLoad(sPath.GetBuffer(), true))
        {
            pFound = pExtensions[i];
            break;
        }
    }
    if (!pFound) return false;
    if (!strcmp(pFound, "ddz"))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Could not open file '%s' : unhandled compression type",
                      sPath.GetBuffer());
        oFile.Close();
        return false;
    }

    // This refers to the file's own stream and not to a copy, so the file has to stay open until
    // the image is decoded.
    const Buffer& oData = oFile.GetStream();
    const void* pData = oData.GetData();
    const uint32 iSize = oData.GetSize();
    uint32 w = 0, h = 0, iBytesPerPixel = 0;
    bool bHeader = false;
    if (!strcmp(pFound, "tga")) bHeader = ImageUtils::ReadHeaderInfosTGA(pData, iSize, w, h, iBytesPerPixel);
    else if (!strcmp(pFound, "jpg"))
    {
        // This header reader reports no pixel size; the decoded image is taken as 3 bytes per
        // pixel.
        bHeader = ImageUtils::ReadHeaderInfosJPG(pData, iSize, w, h);
        iBytesPerPixel = 3;
    }
    else if (!strcmp(pFound, "dds")) bHeader = ImageUtils::ReadHeaderInfosDDS(pData, iSize, w, h, iBytesPerPixel);
    else bHeader = ImageUtils::ReadHeaderInfosPVR(pData, iSize, w, h, iBytesPerPixel);
    // A brush side is 16 bits; a larger image cannot become one.
    const uint64 iImageBytes = (uint64)w * h * iBytesPerPixel;
    // The sides and the 64-bit byte count are tested before anything is cast down: 65535 by 65535
    // at 4 bytes is 17179344900, which would wrap in 32 bits and lead to an allocation far too
    // small.
    if (!bHeader || !w || !h || w > 0xFFFFu || h > 0xFFFFu || iBytesPerPixel < 1 || iBytesPerPixel > 4 ||
        iImageBytes > ImageUtils::kMaxImageBytes)
    {
        oFile.Close();
        return false;
    }
    uint8* pImage = nullptr;
    if (!QEL_ALLOC_ARRAY(pImage, (uint32)iImageBytes, false, 23) || !pImage)
    {
        oFile.Close();
        return false;
    }
    memset(pImage, 0, (size_t)iImageBytes);
    // A decoder that gives up leaves part of the image cleared.
    if (!strcmp(pFound, "tga")) ImageUtils::DecompressTGA(pData, iSize, w, h, pImage);
    else if (!strcmp(pFound, "jpg")) ImageUtils::DecompressJPG(pData, iSize, w, h, pImage);
    else if (!strcmp(pFound, "dds")) ImageUtils::DecompressDDS(pData, iSize, w, h, pImage);
    else ImageUtils::DecompressPVR(pData, iSize, w, h, pImage);
    oFile.Close();

    // Made only after the file has been read and its size accepted, so an unusable file leaves an
    // existing brush of this name as it was.
    Brush* pBrush = CreateEmptyBrush(sName, (uint16)w, (uint16)h);
    if (pBrush)
    {
        // Brush pixels have 4 bytes: 3-byte images are widened, while 4-byte ones fit as they are.
        if (iBytesPerPixel == 3)
            ImageUtils::Convert(w, h, pImage, ImageUtils::kPixelFormatRGB, pBrush->aPixels.GetItems(),
                                ImageUtils::kPixelFormatRGBA);
        else if (iBytesPerPixel == 4)
            memcpy(static_cast<void*>(pBrush->aPixels.GetItems()), pImage, (size_t)iImageBytes);
    }
    Memory::FreeArray(pImage);
    return pBrush != nullptr;
}

//------------------------------------------------------------------------------
// Filters
//------------------------------------------------------------------------------
bool GFXPixelMap::CopyPixelsToScratch()
{
    // The scratch array is kept between calls and replaced only when its count no longer matches
    // the map. UploadTexture uses it as well, so its contents last only until the next filter or
    // upload.
    if (!aScratchPixels.GetCount() || aScratchPixels.GetCount() != aPixels.GetCount())
    {
        aScratchPixels.RemoveAll(true);
        if (!aScratchPixels.Reserve(aPixels.GetCount()) || aScratchPixels.AddEmpty(aPixels.GetCount(), false) < 0)
            return false;
    }
    // A filter reads neighbours that it may already have overwritten in the map, so it needs this
    // untouched copy as its source.
    memcpy(static_cast<void*>(aScratchPixels.GetItems()), aPixels.GetItems(),
           (size_t)aPixels.GetCount() * sizeof(GFXColor));
    return true;
}

namespace
{
// Each channel of each pixel becomes the sum, rows of the window outer and
// columns inner, of Weight(i, j) times the channel of the copy's pixel at
// that offset (clamped to the map), in single precision in that order.
template <typename Weight>
void Convolve(const uint8* pCopy, uint8* pOut, int32 w, int32 h, int32 r, Weight fWeight)
{
    // The work is the pixel count times 4 channels times the square of 2r + 1, so doubling the
    // radius roughly quadruples the time.
    for (int32 y = 0; y < h; y++)
    {
        for (int32 x = 0; x < w; x++)
        {
            for (int32 c = 0; c < 4; c++)
            {
                float s = 0.0f;
                for (int32 i = -r; i <= r; i++)
                {
                    // Beyond the edge the border pixels repeat: for the pixel in column 0 with r =
                    // 1, the window reads columns 0, 0 and 1.
                    const int32 sy = Clamp(y + i, 0, h - 1);
                    for (int32 j = -r; j <= r; j++)
                    {
                        const int32 sx = Clamp(x + j, 0, w - 1);
                        s += fWeight(i, j) * GFXColor::ToFloat(pCopy[(sx + sy * w) * 4 + c]);
                    }
                }
                // Weights may be anything a script passes, not-a-number included.
                const float v = !(s > 0.0f) ? 0.0f : (s > 1.0f ? 1.0f : s);
                // v lies between 0 and 1 here, so the cast stays in range. The fraction is cut and
                // not rounded: 0.5 gives 127.
                pOut[(x + y * w) * 4 + c] = (uint8)(int32)(v * 255.0f);
            }
        }
    }
}
} // namespace

void GFXPixelMap::ApplyCustomKernel(uint16 iRadius, const float* pWeights)
{
    // The weights must number (2 * iRadius + 1) squared, 9 for a radius of 1, and nothing here can
    // check that.
    if (!IsLocked() || !pWeights || !CopyPixelsToScratch()) return;
    const int32 r = iRadius, iSide = 2 * r + 1;
    // Turns offsets from -r to r into a row-by-row index: with r = 1, the weight for i = -1, j = 0
    // is number 0 * 3 + 1 = 1.
    Convolve(reinterpret_cast<const uint8*>(aScratchPixels.GetItems()), reinterpret_cast<uint8*>(aPixels.GetItems()),
             iWidth, iHeight, r, [&](int32 i, int32 j) { return pWeights[(i + r) * iSide + (j + r)]; });
}

void GFXPixelMap::ApplyFilterSharpen()
{
    if (!IsLocked()) return;
    aKernelWeights.RemoveAll(false);
    // The centre counts 2 and its eight neighbours take off 8 * 0.125 = 1, so the weights sum to 1
    // and evenly coloured areas keep their value.
    for (uint32 i = 0; i < 9; i++) aKernelWeights.Add(i == 4 ? 2.0f : -0.125f);
    // The array is short if an Add failed, and the kernel would then read past its end.
    if (aKernelWeights.GetCount() == 9) ApplyCustomKernel(1, aKernelWeights.GetItems());
}

void GFXPixelMap::ApplyFilterLaplace()
{
    if (!IsLocked()) return;
    aKernelWeights.RemoveAll(false);
    // The weights sum to 0, so an even area turns to 0 in all four channels, alpha included, and
    // only differences between neighbours remain.
    for (uint32 i = 0; i < 9; i++) aKernelWeights.Add(i == 4 ? 8.0f : -1.0f);
    if (aKernelWeights.GetCount() == 9) ApplyCustomKernel(1, aKernelWeights.GetItems());
}

// The window is clamped to the map: from every pixel, a radius of the map's
// larger side less one already reaches past each edge, and more would only
// repeat the edge pixels, with a time that grows with the radius squared
// whatever the map. Every weight is the same: none is stored.
void GFXPixelMap::ApplyFilterBox(uint16 iRadius)
{
    if (!IsLocked() || iRadius == 0 || aPixels.GetCount() == 0 || !CopyPixelsToScratch()) return;
    const int32 iMost = (iWidth > iHeight ? iWidth : iHeight) - 1;
    // On a map of 64 by 32 a radius of 200 is cut to 63. On a map of a single pixel iMost is 0,
    // and the last part keeps the radius at 1.
    const int32 r = iRadius < iMost ? iRadius : (iMost > 1 ? iMost : 1);
    // The weights together make 1, so the overall brightness stays: a radius of 1 gives each of 9
    // pixels one ninth.
    const float fWeight = 1.0f / (float)((2 * r + 1) * (2 * r + 1));
    Convolve(reinterpret_cast<const uint8*>(aScratchPixels.GetItems()), reinterpret_cast<uint8*>(aPixels.GetItems()),
             iWidth, iHeight, r, [fWeight](int32, int32) { return fWeight; });
}

//------------------------------------------------------------------------------
// Encoding
//------------------------------------------------------------------------------
bool GFXPixelMap::EncodeToTGA(Buffer& oOut)
{
    // The lock makes sure that there are pixels of the right size. The matching Unlock also
    // uploads pending changes and ends a lock the caller may have held.
    if (!Lock()) return false;
    // Computed in 64 bits and checked below before the cast to 32. A map of 64 by 64 gets at least
    // 4096 * 6 + 128 = 24704 bytes, or more if the encoder's own maximum is larger.
    uint64 iCapacity = (uint64)iWidth * iHeight * 6 + 128;
    const uint64 iMax = ImageUtils::GetCompressTGAMaxSize(iWidth, iHeight, 4);
    if (iMax > iCapacity) iCapacity = iMax;
    uint8* pEncoded = nullptr;
    if (iCapacity > 0xFFFFFFFFu || !QEL_ALLOC_ARRAY(pEncoded, (uint32)iCapacity, false, 23) || !pEncoded)
    {
        Unlock();
        return false;
    }
    // Goes in as the room available and is used afterwards as the number of bytes to append.
    uint32 iWritten = (uint32)iCapacity;
    const bool bEncoded = ImageUtils::CompressTGA(iWidth, iHeight, 4, aPixels.GetItems(), pEncoded, iWritten, true,
                                                  false);
    const bool bAdded = bEncoded && oOut.AddData(iWritten, pEncoded);
    Unlock();
    Memory::FreeArray(pEncoded);
    return bAdded;
}

bool GFXPixelMap::EncodeToJPG(Buffer& oOut)
{
    if (!Lock()) return false;
    // The encoder is given 3 bytes per pixel, so the map's alpha is not stored in the JPG.
    const uint32 iRGBBytes = (uint32)iWidth * iHeight * 3;
    const uint32 iCapacity = iRGBBytes + kJPGHeaderRoom;
    uint8* pRGB = nullptr;
    uint8* pEncoded = nullptr;
    bool bAdded = false;
    // The chain stops at the first step that fails, possibly with only one array allocated, so
    // each pointer is tested by itself before it is freed below.
    if (QEL_ALLOC_ARRAY(pRGB, iRGBBytes, false, 23) && pRGB && QEL_ALLOC_ARRAY(pEncoded, iCapacity, false, 23) &&
        pEncoded &&
        ImageUtils::Convert(iWidth, iHeight, aPixels.GetItems(), ImageUtils::kPixelFormatRGBA, pRGB,
                            ImageUtils::kPixelFormatRGB))
    {
        uint32 iWritten = iCapacity;
        if (ImageUtils::CompressJPG(iWidth, iHeight, 3, pRGB, pEncoded, iWritten, 90))
            bAdded = oOut.AddData(iWritten, pEncoded);
    }
    Unlock();
    if (pRGB) Memory::FreeArray(pRGB);
    if (pEncoded) Memory::FreeArray(pEncoded);
    return bAdded;
}

bool GFXPixelMap::SaveToTexture(const String& sName, uint16, uint16)
{
    // n serves as the number of characters: for "map.tga" it is 7, the dot is at index 3 and
    // Left(3) gives "map". Only extensions of three letters are recognised, so "a.jpeg" counts as
    // a bare name and is saved as "a.jpeg.tga".
    const uint32 n = sName.IsEmpty() ? 0 : sName.GetLength() - 1;
    const bool bHasExtension = n >= 4 && sName.GetBuffer()[n - 4] == '.';
    String sExtension("tga");
    if (bHasExtension)
    {
        sExtension = sName.Right(3);
        // Lets "TGA" match as well; the file itself keeps the spelling the caller gave.
        sExtension.ToLower();
    }
    Buffer oEncoded;
    bool bEncoded = false;
    if (sExtension == "tga") bEncoded = EncodeToTGA(oEncoded);
    else if (sExtension == "jpg") bEncoded = EncodeToJPG(oEncoded);
    // An extension other than tga or jpg also ends here, before any file is created.
    if (!bEncoded) return false;

    Kernel* pKernel = Kernel::GetInstance();
    const String sTexture = bHasExtension ? sName.Left(n - 4) : sName;
    const bool bCreated = pKernel->CreateCacheFile(bHasExtension ? sName : sName + ".tga", oEncoded);
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    // A texture of this name that the factory already knows would still show the old picture, so
    // it is reloaded, after the file has been written. The reference from GetResource is given
    // back afterwards.
    if (bCreated && pFactory && pFactory->SearchResource(kTypeTexture, sTexture))
    {
        if (Resource* pTextureResource = pFactory->GetResource(kTypeTexture, sTexture))
        {
            pTextureResource->Reload();
            pTextureResource->Release();
        }
    }
    return bCreated;
}

//------------------------------------------------------------------------------
// The texture side
//------------------------------------------------------------------------------
bool GFXPixelMap::TextureMatchesMap() const
{
    return pTexture && pTexture->iFormat != 0 && pTexture->iWidth && pTexture->iHeight &&
           pTexture->iWidth == iWidth && pTexture->iHeight == iHeight;
}

void GFXPixelMap::UploadTexture()
{
    const GFXColor* pData = aPixels.GetItems();
    if (iFlags & kFlagBlueFirst)
    {
        // Blue-first formats take red and blue exchanged.
        if (aScratchPixels.GetCount() != aPixels.GetCount())
        {
            // When no room can be had, the method returns without touching the texture.
            aScratchPixels.RemoveAll(true);
            if (!aScratchPixels.Reserve(aPixels.GetCount()) || aScratchPixels.AddEmpty(aPixels.GetCount(), false) < 0)
                return;
        }
        // The exchange goes into the scratch pixels, so the map keeps its own byte order for later
        // drawing. Bytes 10, 20, 30, 40 are sent as 30, 20, 10, 40.
        const uint8* pIn = reinterpret_cast<const uint8*>(aPixels.GetItems());
        uint8* pOut = reinterpret_cast<uint8*>(aScratchPixels.GetItems());
        for (uint32 i = 0; i < aPixels.GetCount(); i++, pIn += 4, pOut += 4)
        {
            pOut[0] = pIn[2];
            pOut[1] = pIn[1];
            pOut[2] = pIn[0];
            pOut[3] = pIn[3];
        }
        pData = aScratchPixels.GetItems();
    }
    // Sends the whole map from its top left corner, whatever the changed area was.
    pTexture->UpdateData(pData, 0, 0, iWidth, iHeight, 1);
}

// The caller must have checked that pTexture is not null. The texture is created without pixel
// data, which arrives later through UploadTexture, and iFormat is written only on success.
bool GFXPixelMap::RecreateTexture(uint16 w, uint16 h, uint8& iFormat)
{
    if (!pTexture->CreateColor32(w, h, GFXTexture::kUsageDynamic, 0, GFXColor(), nullptr, 0, 1)) return false;
    iFormat = pTexture->iFormat;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
