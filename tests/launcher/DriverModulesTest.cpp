// The GL driver stays loaded once a context has brought it in, so that the
// exit-time leak checker names its frames whatever the stack unwinder.
#include "Platform/DriverModules.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(DriverModules, WhatTheDriverLoadedOutlivesItsDisplay)
{
    const std::vector<std::string> aBefore = DriverModules::List();
    std::vector<std::string> aDriver;
    {
        QelTest::OffscreenGL oGL;
        ASSERT_TRUE(oGL.Open(8, 8));
        for (const std::string& s : DriverModules::List())
            if (std::find(aBefore.begin(), aBefore.end(), s) == aBefore.end()) aDriver.push_back(s);
    }
    // The driver may have been loaded (and kept) by an earlier test of this
    // process; alone, this test sees it come in.
    const bool bDriverWasLoaded = std::any_of(aBefore.begin(), aBefore.end(), [](const std::string& s)
                                              { return s.find("_dri.so") != std::string::npos; });
    if (!bDriverWasLoaded)
    {
        EXPECT_FALSE(aDriver.empty()) << "opening a context loads the driver";
    }
    const std::vector<std::string> aAfter = DriverModules::List();
    for (const std::string& s : aDriver)
        EXPECT_NE(aAfter.end(), std::find(aAfter.begin(), aAfter.end(), s)) << s << " was unloaded";
}
