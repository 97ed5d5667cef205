// Reads arbitrary bytes as an object record's edition section (its length
// word, its body and whatever follows), as the editor does, then saves what
// it read, reads that save and saves again.
//
// Checks: the reader leaves the cursor at the section's end whatever the
// body holds; a save reads back whole and saves to the same bytes.
#include "EditionSectionFuzzSupport.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    const std::string sSaved = WorkFolder("objectedition", {}) + "saved";

    ObjectEditionData oLoaded;
    Check(oLoaded.GetShapeEditionData() != nullptr);
    if (!ReadEditionSection(pData, (uint32)iSize, oLoaded)) return 0;

    const std::string sFirst = SavedEditionSection(oLoaded, sSaved);
    ObjectEditionData oBack;
    Check(ReadEditionSection(Data(sFirst), (uint32)sFirst.size(), oBack));
    Check(oBack.GetFlags() == oLoaded.GetFlags());
    Check(oBack.GetName() == oLoaded.GetName());
    const ObjectShapeEditionData* pLoaded = oLoaded.GetShapeEditionData();
    const ObjectShapeEditionData* pBack = oBack.GetShapeEditionData();
    Check(pBack->GetLODCount() == pLoaded->GetLODCount());
    Check(pBack->GetFlags() == pLoaded->GetFlags());
    Check(SavedEditionSection(oBack, sSaved) == sFirst);
    return 0;
}
