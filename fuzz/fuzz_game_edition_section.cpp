// Reads arbitrary bytes as a game file's edition section (its length word,
// its body and whatever follows), then saves the commands it read, reads
// that save and saves again.
//
// Checks: the reader leaves the cursor at the section's end whatever the
// body holds; the list never outgrows what its count byte can carry; the
// save reads back to the same commands and saves to the same bytes.
#include "EditionSectionFuzzSupport.h"

#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    static const bool bQuiet = (Log::SetWarningCallback([](int32, const char*) {}), true);
    (void)bQuiet;
    const std::string sSaved = WorkFolder("gameedition", {}) + "saved";

    GameEditionData oLoaded;
    if (!ReadEditionSection(pData, (uint32)iSize, oLoaded)) return 0;
    Check(oLoaded.GetTestScriptCommandCount() <= GameEditionData::kMaxTestScriptCommands);

    const std::string sFirst = SavedEditionSection(oLoaded, sSaved);
    GameEditionData oBack;
    Check(ReadEditionSection(Data(sFirst), (uint32)sFirst.size(), oBack));
    Check(oBack.GetTestScriptCommandCount() == oLoaded.GetTestScriptCommandCount());
    for (uint32 i = 0; i < oBack.GetTestScriptCommandCount(); i++)
        Check(oBack.GetTestScriptCommandAt(i) == oLoaded.GetTestScriptCommandAt(i));
    Check(SavedEditionSection(oBack, sSaved) == sFirst);
    return 0;
}
