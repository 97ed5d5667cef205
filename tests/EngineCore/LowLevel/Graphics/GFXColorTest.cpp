/*
 * Pins down the byte arithmetic of GFXColor: how four channels pack into one 32-bit value, how
 * floats become bytes, and what the operators and in-place operations give at their limits.
 * Expected colours are put together from whole bytes and compared as packed values, so a result
 * that is off by one in a single channel fails. The layout and the conversions come first, then a
 * table of operations held as callables, and last the rule that in-place operations change and
 * return the object they are called on.
 */
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace Torvane::EngineCore;

namespace
{
GFXColor C(uint8 r, uint8 g, uint8 b, uint8 a)
{
    return GFXColor::FromBytes(r, g, b, a);
}

struct ColorCase
{
    const char* pName;
    // Runs inside the loop, under the case's trace label, not while the table is built. Each
    // lambda's return type is deduced as a plain GFXColor, so the reference that ScaleAF or
    // FadeToColor returns on a temporary is copied before the temporary ends.
    std::function<GFXColor()> fResult;
    GFXColor cExpected;
};
} // namespace

TEST(GFXColor, LayoutAndChannelFloats)
{
    // Four different bytes, so that any two swapped channels change the packed value.
    const GFXColor c = C(0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(0x11223344u, c.iRGBA);
    // Alpha is the byte at the lowest address on this little-endian target.
    EXPECT_EQ(0x44, reinterpret_cast<const uint8*>(&c.iRGBA)[0]);
    EXPECT_EQ(0x888888FFu, C(136, 136, 136, 255).iRGBA);
    // The exact bits of 1 / 255 as a float, read through memcpy because a pointer cast would break
    // the aliasing rules.
    EXPECT_EQ(0x3B808081u, [] {
        const float f = GFXColor::ToFloat(1);
        uint32 i;
        memcpy(&i, &f, 4);
        return i;
    }());
    // Each byte must survive the trip to float and back. Under truncation, a product just below i
    // would come back as i - 1.
    for (int i = 0; i < 256; i++) EXPECT_EQ(i, GFXColor::FloatToByte(GFXColor::ToFloat((uint8)i))) << i;
}

TEST(GFXColor, OperationsGiveTheDocumentedValues)
{
    // Results are cut, not rounded: 0.5 x 255 = 127.5 gives 127, and 200 x 100 / 255 = 78.4 gives
    // 78. A fade cuts its step toward zero, not its result: from 255 to 0 half way the step is
    // -127.5, cut to -127, which leaves 128. Hence the threshold near 1: from 1 to 9 at 0.9999995
    // the step would be cut to 7 and stop at 8.
    const ColorCase aCases[] = {
        {"constructor truncates, caps and zeroes", [] { return GFXColor(0.5f, 1.0f, 1.5f, -0.2f); },
         C(127, 255, 255, 0)},
        {"constructor far out of range saturates", [] { return GFXColor(200.0f, 300.0f, -200.0f, 128.6f); },
         C(255, 255, 0, 255)},
        {"constructor with not-a-number", [] { return GFXColor(std::nanf(""), 0.0f, 0.0f, 1.0f); }, C(0, 0, 0, 255)},
        {"product halves", [] { return C(128, 128, 128, 128) * C(128, 128, 128, 128); }, C(64, 64, 64, 64)},
        {"product by 255 keeps", [] { return C(17, 200, 0, 255) * C(255, 255, 255, 255); }, C(17, 200, 0, 255)},
        {"product 200 by 100", [] { return C(200, 0, 0, 0) * C(100, 0, 0, 0); }, C(78, 0, 0, 0)},
        {"times 2 caps", [] { return C(128, 128, 128, 128) * 2.0f; }, C(255, 255, 255, 255)},
        {"times negative", [] { return C(128, 64, 32, 255) * -1.0f; }, C(0, 0, 0, 0)},
        {"divided by 2", [] { return C(255, 255, 255, 255) / 2.0f; }, C(127, 127, 127, 127)},
        {"divided by 0.5 caps", [] { return C(200, 100, 0, 255) / 0.5f; }, C(255, 200, 0, 255)},
        {"sum caps", [] { return C(240, 240, 240, 240) + C(32, 32, 32, 32); }, C(255, 255, 255, 255)},
        {"sum", [] { return C(16, 32, 48, 64) + C(1, 1, 1, 1); }, C(17, 33, 49, 65)},
        {"ScaleAF halves alpha only", [] { return C(17, 34, 51, 255).ScaleAF(0.5f); }, C(17, 34, 51, 127)},
        {"ScaleAF saturates", [] { return C(17, 34, 51, 200).ScaleAF(1000.0f); }, C(17, 34, 51, 255)},
        {"fade up half way", [] { return C(0, 0, 0, 255).FadeToColor(C(255, 255, 255, 255), 0.5f); },
         C(127, 127, 127, 255)},
        {"fade down half way", [] { return C(255, 255, 255, 255).FadeToColor(C(0, 0, 0, 255), 0.5f); },
         C(128, 128, 128, 255)},
        {"fade below the threshold", [] { return C(1, 2, 3, 4).FadeToColor(C(255, 255, 255, 255), 1e-7f); },
         C(1, 2, 3, 4)},
        {"fade above the threshold", [] { return C(1, 2, 3, 4).FadeToColor(C(9, 8, 7, 6), 0.9999995f); },
         C(9, 8, 7, 6)},
        {"fade a quarter", [] { return C(10, 20, 30, 40).FadeToColor(C(20, 20, 0, 40), 0.25f); },
         C(12, 20, 23, 40)},
        {"times not-a-number is black", [] { return C(0, 0, 0, 0) * (0.0f / std::nanf("")); }, C(0, 0, 0, 0)},
        {"times not-a-number drops every channel", [] { return C(200, 100, 50, 255) * std::nanf(""); },
         C(0, 0, 0, 0)},
        {"divided by not-a-number", [] { return C(200, 100, 50, 255) / std::nanf(""); }, C(0, 0, 0, 0)},
        {"ScaleAF by not-a-number", [] { return C(17, 34, 51, 200).ScaleAF(std::nanf("")); }, C(17, 34, 51, 0)},
        {"fade by not-a-number stays", [] { return C(1, 2, 3, 4).FadeToColor(C(9, 8, 7, 6), std::nanf("")); },
         C(1, 2, 3, 4)},
    };
    for (const ColorCase& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        const GFXColor c = o.fResult();
        EXPECT_EQ(o.cExpected.iRGBA, c.iRGBA) << std::hex << c.iRGBA;
    }
}

TEST(GFXColor, InPlaceOperationsReturnTheValue)
{
    GFXColor c = C(0, 0, 0, 255);
    // The addresses are compared as well as the values, since a returned copy would hold the same
    // colour but break chained calls.
    GFXColor& r = c.FadeToColor(C(255, 0, 0, 255), 1.0f);
    EXPECT_EQ(&c, &r);
    EXPECT_EQ(C(255, 0, 0, 255), c);
    EXPECT_EQ(&c, &c.ScaleAF(0.0f));
    EXPECT_EQ(C(255, 0, 0, 0), c);
}
