// Reads arbitrary bytes as a game file's edition section (its length word,
// its body and whatever follows), then saves the commands it read, reads
// that save and saves again.
//
// Checks: the reader leaves the cursor at the section's end whatever the
// body holds; the list never outgrows what its count byte can carry; the
// save reads back to the same commands and saves to the same bytes.
#include "FuzzSupport.h"

#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

// Reads the section at the file's cursor into o; the cursor it leaves.
uint32 ReadSection(File& oFile, GameEditionData& o)
{
    oFile.BeginReadSection();
    o.Load(oFile);
    oFile.EndReadSection();
    return oFile.GetCursor();
}

std::string Saved(const GameEditionData& o, const std::string& sPath)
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
    static const bool bQuiet = (Log::SetWarningCallback([](int32, const char*) {}), true);
    (void)bQuiet;
    const std::string sSaved = WorkFolder("gameedition", {}) + "saved";

    GameEditionData oLoaded;
    File oFile;
    if (!OpenRecord(oFile, pData, (uint32)iSize)) return 0;
    const uint32 iEnd = ReadSection(oFile, oLoaded);
    if (iSize >= 4)
    {
        const uint64 iStored = (uint64)pData[0] | (uint64)pData[1] << 8 | (uint64)pData[2] << 16 | (uint64)pData[3] << 24;
        Check(iEnd == (iStored + 4 < iSize ? iStored + 4 : iSize));
    }
    oFile.Close();
    Check(oLoaded.GetTestScriptCommandCount() <= GameEditionData::kMaxTestScriptCommands);

    const std::string sFirst = Saved(oLoaded, sSaved);
    GameEditionData oBack;
    Check(OpenRecord(oFile, Data(sFirst), (uint32)sFirst.size()));
    Check(ReadSection(oFile, oBack) == sFirst.size());
    oFile.Close();
    Check(oBack.GetTestScriptCommandCount() == oLoaded.GetTestScriptCommandCount());
    for (uint32 i = 0; i < oBack.GetTestScriptCommandCount(); i++)
        Check(oBack.GetTestScriptCommandAt(i) == oLoaded.GetTestScriptCommandAt(i));
    Check(Saved(oBack, sSaved) == sFirst);
    return 0;
}
