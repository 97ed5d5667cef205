// The bytes an engine writer puts into a file opened for save, read from the
// file's stream (nothing reaches the disk before Close).
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <gtest/gtest.h>

#include <string>

namespace QelTest
{

inline std::string WrittenBytes(Torvane::EngineCore::File& oFile)
{
    const Torvane::EngineCore::Buffer& o = oFile.GetStream();
    return std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
}

// What o.Save writes. Its answer goes to *pSaved when asked for, and is
// otherwise expected to be true.
template <typename T>
std::string SavedBytes(T& o, bool* pSaved = nullptr)
{
    TempTree oTree;
    Torvane::EngineCore::File oFile;
    EXPECT_TRUE(oFile.OpenForSave(oTree.Path("record").c_str(), true));
    const bool bSaved = o.Save(oFile);
    if (pSaved)
        *pSaved = bSaved;
    else
        EXPECT_TRUE(bSaved);
    return WrittenBytes(oFile);
}

} // namespace QelTest
