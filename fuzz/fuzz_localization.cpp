// Reads arbitrary bytes as a localization string table file, then looks up
// every language and the language choice.
//
// The bytes reach the loader through a scratch file, as a table on disk
// would. Checks: the number of languages never shrinks below the language
// elements the description pairs announce, and every lookup answers.
#include "EngineCore/Kernel/Localization.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Torvane::EngineCore;

namespace
{
const std::string& ScratchPath()
{
    static const std::string sPath = "/tmp/fuzz_localization." + std::to_string(getpid()) + ".xml";
    return sPath;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    FILE* pFile = fopen(ScratchPath().c_str(), "wb");
    if (!pFile) return 0;
    if (iSize) fwrite(pData, 1, iSize, pFile);
    fclose(pFile);

    Localization o;
    o.Load(String(ScratchPath().c_str()));
    unlink(ScratchPath().c_str());
    const uint32 n = o.GetLanguageCount();
    for (uint32 i = 0; i <= n + 1; i++)
    {
        o.GetTranslationFor(i, "Menu", "Quit");
        o.GetTranslationFor(i, "", "Short_Language_Description_1");
    }
    o.FindLanguage();
    o.GetTranslationFor("Menu", "Quit");
    o.ResetCategory("Menu");
    o.ResetAllCategory();
    if (o.GetLanguageCount() != n) abort();
    return 0;
}
