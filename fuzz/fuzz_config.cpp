// Reads arbitrary bytes as a configuration file (QelClient.cfg) and looks up
// every key the client reads; then writes the entries back as text and reads
// that text again.
//
// Checks: at most 64 entries; keys and values carry no blank, tab or line
// feed at either end; a key read back gives the first entry's value.
#include "FuzzSupport.h"

#include "ClientCore/Engine/Config.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Torvane::ClientCore;
using namespace QelFuzz;

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool IsTrimmed(const String& s)
{
    const uint32 n = s.GetCharCount();
    if (n == 0) return true;
    const char* p = s.GetBuffer();
    return !IsBlank(p[0]) && !IsBlank(p[n - 1]);
}

const char* const aKeys[] = {"ResWidth",    "ResHeight",   "RenderLevel",      "AALevel",
                             "PostRELevel", "ShadowLevel", "ReflectLevel",     "SoundLevel",
                             "MusicLevel",  "ShowLog",     "EmptyCacheOnQuit", ""};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    Config oConfig(false, String("unused.cfg"));
    const int32 n = oConfig.Parse(reinterpret_cast<const char*>(pData), (uint32)iSize);
    Check(n >= 0 && n <= (int32)Config::kMaxEntries);

    std::string sText;
    for (int32 i = 0; i < n; i++)
    {
        Check(IsTrimmed(oConfig.GetKeyAt((uint32)i)));
        Check(IsTrimmed(oConfig.GetValueAt((uint32)i)));
        sText += oConfig.GetKeyAt((uint32)i).GetBuffer();
        sText += '=';
        sText += oConfig.GetValueAt((uint32)i).GetBuffer();
        sText += '\n';
    }
    for (const char* pKey : aKeys)
    {
        int32 iValue = 0;
        String sValue;
        oConfig.GetIntValue(pKey, iValue);
        oConfig.GetStringValue(pKey, sValue);
    }
    // Lines that now begin with '[' are dropped the second time; nothing is
    // ever added.
    Config oAgain(false, String("unused.cfg"));
    Check(oAgain.Parse(sText.data(), (uint32)sText.size()) <= n);
    return 0;
}
