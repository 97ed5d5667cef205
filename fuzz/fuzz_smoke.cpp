// Keeps the fuzz build honest until the first parser's target exists: feeds
// arbitrary bytes to String construction and comparison.
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    std::string s(reinterpret_cast<const char*>(pData), iSize);
    String a(s.c_str());
    String b;
    b.AddData((uint32)iSize, reinterpret_cast<const char*>(pData));
    (void)a.CompareFast(b);
    (void)a.FindFirst("a", 0, String::kNoPosition, false, true);
    return 0;
}
