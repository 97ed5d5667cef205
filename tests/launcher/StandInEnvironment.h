// Environment variables and scratch folders for tests of the device services,
// whose answers come from the environment.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace QelTest
{

// Sets (or, with null, unsets) a variable and restores it at scope end.
class ScopedEnv
{
public:
    ScopedEnv(const char* pName, const char* pValue) : sName(pName)
    {
        const char* pOld = getenv(pName);
        bHad = pOld != nullptr;
        if (bHad) sOld = pOld;
        if (pValue)
            setenv(pName, pValue, 1);
        else
            unsetenv(pName);
    }
    ~ScopedEnv()
    {
        if (bHad)
            setenv(sName.c_str(), sOld.c_str(), 1);
        else
            unsetenv(sName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string sName;
    std::string sOld;
    bool bHad;
};

// A fresh folder under /tmp, removed with its contents at scope end.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        char aTemplate[] = "/tmp/qel-test-XXXXXX";
        const char* p = mkdtemp(aTemplate);
        EXPECT_NE(nullptr, p);
        if (p) sPath = p;
    }
    ~ScratchFolder()
    {
        if (sPath.empty()) return;
        std::error_code oError;
        std::filesystem::remove_all(sPath, oError);
        EXPECT_FALSE(oError) << oError.message();
    }
    const std::string& Path() const { return sPath; }

private:
    std::string sPath;
};

} // namespace QelTest
