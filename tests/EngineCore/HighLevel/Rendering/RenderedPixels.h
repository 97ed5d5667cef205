// Test side of the rendering tests: pixels of the offscreen 64 x 64 frame as
// red, green and blue bytes, and their comparison within a tolerance.
#pragma once

#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace QelTest
{

typedef std::array<int, 3> RGB;

// The pixel at (x, y), the origin at the bottom left.
inline RGB ReadRGB(int x, int y)
{
    unsigned char a[4];
    OffscreenGL::ReadPixel(x, y, a);
    return RGB{a[0], a[1], a[2]};
}

// The bytes of 0xRRGGBB.
inline RGB Channels(uint32_t iRGB)
{
    return RGB{(int)(iRGB >> 16) & 255, (int)(iRGB >> 8) & 255, (int)iRGB & 255};
}

// Every channel of the pixel within the tolerance of the expected one.
inline ::testing::AssertionResult Near(const RGB& aExpected, const RGB& aPixel, int iTolerance)
{
    for (int i = 0; i < 3; i++)
        if (std::abs(aExpected[i] - aPixel[i]) > iTolerance)
            return ::testing::AssertionFailure()
                   << "pixel (" << aPixel[0] << ", " << aPixel[1] << ", " << aPixel[2] << "), expected ("
                   << aExpected[0] << ", " << aExpected[1] << ", " << aExpected[2] << ") within "
                   << iTolerance;
    return ::testing::AssertionSuccess();
}

} // namespace QelTest
