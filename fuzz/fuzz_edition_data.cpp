// Reads arbitrary bytes as an edition file (".edf"), then saves what loaded,
// loads that save and saves again.
//
// Checks: whatever loaded, even before damaged data, saves and loads back
// whole, and the second save is the first one byte for byte.
#include "FuzzSupport.h"

#include "EngineCore/EditionLevel/EditionData.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    const std::string& sFolder = WorkFolder("edition", {});
    const String sFirst((sFolder + "first.edf").c_str());
    const String sSecond((sFolder + "second.edf").c_str());

    Input oInput = {pData, (uint32)iSize};
    File::SetOpenCacheFileCallback(ServeInputAsOwnFile, &oInput);
    EditionData oLoaded;
    oLoaded.Load(String("fuzz.edf"));
    File::SetOpenCacheFileCallback(nullptr, nullptr);

    Check(oLoaded.Save(sFirst));
    EditionData oBack;
    Check(oBack.Load(sFirst));
    Check(oBack.GetEntryCount() == oLoaded.GetEntryCount());
    Check(oBack.Save(sSecond));
    Check(ReadFile(sFirst.GetBuffer()) == ReadFile(sSecond.GetBuffer()));
    return 0;
}
