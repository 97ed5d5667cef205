// Reads arbitrary bytes as an object record's edition section (its length
// word, its body and whatever follows), as the editor does, then saves what
// it read, reads that save and saves again.
//
// Checks: the reader leaves the cursor at the section's end whatever the
// body holds; a save reads back whole and saves to the same bytes.
#include "FuzzSupport.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

// Reads the section at the file's cursor into o, as an object record does;
// the cursor it leaves.
uint32 ReadSection(File& oFile, ObjectEditionData& o)
{
    oFile.BeginReadSection();
    if (oFile.GetCurrentSectionSize() != 0) o.Load(oFile);
    oFile.EndReadSection();
    return oFile.GetCursor();
}

std::string Saved(const ObjectEditionData& o, const std::string& sPath)
{
    File oFile;
    Check(oFile.OpenForSave(sPath.c_str(), true));
    oFile.BeginWriteSection();
    Check(o.Save(oFile));
    oFile.EndWriteSection();
    const std::string s(reinterpret_cast<const char*>(oFile.GetStream().GetData()), oFile.GetStream().GetSize());
    oFile.Discard();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    const std::string sSaved = WorkFolder("objectedition", {}) + "saved";

    ObjectEditionData oLoaded;
    Check(oLoaded.GetShapeEditionData() != nullptr);
    File oFile;
    if (!OpenRecord(oFile, pData, (uint32)iSize)) return 0;
    const uint32 iEnd = ReadSection(oFile, oLoaded);
    if (iSize >= 4)
    {
        const uint64 iStored = (uint64)pData[0] | (uint64)pData[1] << 8 | (uint64)pData[2] << 16 | (uint64)pData[3] << 24;
        Check(iEnd == (iStored + 4 < iSize ? iStored + 4 : iSize));
    }
    oFile.Close();

    const std::string sFirst = Saved(oLoaded, sSaved);
    ObjectEditionData oBack;
    Check(OpenRecord(oFile, Data(sFirst), (uint32)sFirst.size()));
    Check(ReadSection(oFile, oBack) == sFirst.size());
    oFile.Close();
    Check(oBack.GetFlags() == oLoaded.GetFlags());
    Check(oBack.GetName() == oLoaded.GetName());
    const ObjectShapeEditionData* pLoaded = oLoaded.GetShapeEditionData();
    const ObjectShapeEditionData* pBack = oBack.GetShapeEditionData();
    Check(pBack->GetLODCount() == pLoaded->GetLODCount());
    Check(pBack->GetFlags() == pLoaded->GetFlags());
    Check(Saved(oBack, sSaved) == sFirst);
    return 0;
}
