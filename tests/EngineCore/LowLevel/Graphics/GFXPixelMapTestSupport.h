// Pixel-map fixtures: a map sized and locked on its CPU pixels alone, its
// texture only described (no device behind it), for the rules that never
// reach a device.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Torvane
{
namespace EngineCore
{
// Sizes the pixels and sets the locked flag as a successful Resize and Lock
// would; the texture, when the map has one, is described at that size in
// format 3 without any device data.
struct GFXPixelMapTestAccess
{
    static void SizeAndLock(GFXPixelMap& o, uint16 w, uint16 h)
    {
        if (o.pTexture)
        {
            o.pTexture->iFormat = 3;
            o.pTexture->iWidth = w;
            o.pTexture->iHeight = h;
        }
        o.aPixels.RemoveAll(true);
        o.aPixels.Reserve((uint32)w * h);
        o.aPixels.AddEmpty((uint32)w * h, true);
        o.iWidth = w;
        o.iHeight = h;
        o.SetDirtyRect(w, h, 0, 0);
        o.iFlags |= GFXPixelMap::kFlagLocked;
    }
    static void Unlock(GFXPixelMap& o) { o.iFlags &= (uint8)~GFXPixelMap::kFlagLocked; }
};
} // namespace EngineCore
} // namespace Torvane

namespace QelTest
{

using Torvane::EngineCore::GFXColor;
using Torvane::EngineCore::GFXPixelMap;
using Torvane::EngineCore::uint16;
using Torvane::EngineCore::uint32;
using Torvane::EngineCore::uint8;

inline GFXColor RGBA(uint8 r, uint8 g, uint8 b, uint8 a)
{
    return GFXColor::FromBytes(r, g, b, a);
}

// A pixel map with one reference, released at the end of the scope.
class PixelMapHolder
{
public:
    PixelMapHolder()
    {
        GFXPixelMap::Create(&p);
        EXPECT_NE(p, nullptr);
    }
    ~PixelMapHolder()
    {
        if (p) p->Release();
    }
    // A new map: made after the kernel starts, it has a texture.
    void Renew()
    {
        if (p) p->Release();
        p = nullptr;
        GFXPixelMap::Create(&p);
        EXPECT_NE(p, nullptr);
    }
    GFXPixelMap* operator->() const { return p; }
    GFXPixelMap& operator*() const { return *p; }
    GFXPixelMap* Get() const { return p; }

    // Every pixel one colour (in word form), through the pixel array.
    void Fill(const GFXColor& c)
    {
        for (uint16 y = 0; y < p->GetHeight(); y++)
            for (uint16 x = 0; x < p->GetWidth(); x++) p->SetPixel(x, y, c);
    }

private:
    GFXPixelMap* p = nullptr;
};

inline std::ostream& operator<<(std::ostream& os, const GFXColor& c)
{
    return os << "(" << (int)c.GetRed() << ", " << (int)c.GetGreen() << ", " << (int)c.GetBlue() << ", "
              << (int)c.GetAlpha() << ")";
}

} // namespace QelTest

namespace Torvane
{
namespace EngineCore
{
inline void PrintTo(const GFXColor& c, std::ostream* os)
{
    QelTest::operator<<(*os, c);
}
} // namespace EngineCore
} // namespace Torvane
