/*
 * Opens zlib through SharedLibrary, looks up a function and calls it, then checks that failed
 * opens, unknown names and repeated closing leave a defined state.
 */
#include "EngineCore/LowLevel/Core/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Torvane::EngineCore;

TEST(SharedLibrary, OpensLibrariesAndFindsTheirSymbols)
{
    SharedLibrary oLibrary;
    EXPECT_FALSE(oLibrary.IsOpen());
    EXPECT_EQ(nullptr, oLibrary.GetSymbol("zlibVersion")) << "nothing open";

    ASSERT_TRUE(oLibrary.Open("libz.so.1"));
    EXPECT_TRUE(oLibrary.IsOpen());
    typedef const char* (*VersionFunction)();
    const VersionFunction pVersion = reinterpret_cast<VersionFunction>(oLibrary.GetSymbol("zlibVersion"));
    ASSERT_NE(nullptr, pVersion);
    // zlibVersion returns a text such as "1.x", so its first byte shows that the address found is
    // callable.
    EXPECT_EQ('1', pVersion()[0]);
    EXPECT_EQ(nullptr, oLibrary.GetSymbol("NoSuchSymbolAnywhere"));
    EXPECT_EQ(nullptr, oLibrary.GetSymbol(nullptr));

    // A failed open leaves nothing open, also after a successful one.
    EXPECT_FALSE(oLibrary.Open("/no/such/library.so"));
    EXPECT_FALSE(oLibrary.IsOpen());
    EXPECT_FALSE(oLibrary.Open(nullptr));
    EXPECT_FALSE(oLibrary.Open(""));

    ASSERT_TRUE(oLibrary.Open("libz.so.1"));
    oLibrary.Close();
    EXPECT_FALSE(oLibrary.IsOpen());
    // Closing twice is allowed.
    oLibrary.Close();
}
