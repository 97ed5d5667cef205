// Reads arbitrary bytes as an edition file (".edf"), then saves what loaded,
// loads that save and saves again, all in memory: nothing reaches the disk.
//
// Checks: whatever loaded, even before damaged data, saves and loads back
// whole, and the second save is the first one byte for byte.
#include "FuzzSupport.h"

#include "EngineCore/EditionLevel/EditionData.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{
// The bytes the edition data saves, taken from a file opened for saving and
// then dropped unwritten.
std::string SavedBytes(const EditionData& o)
{
    File oFile;
    Check(oFile.OpenForSave((WorkFolder("edition", {}) + "saved.edf").c_str(), true));
    o.Save(oFile);
    const Buffer& b = oFile.GetStream();
    const std::string s(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
    oFile.Discard();
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    EditionData oLoaded;
    File oInput;
    if (OpenRecord(oInput, pData, (uint32)iSize)) oLoaded.Load(oInput);
    oInput.Close();

    const std::string sFirst = SavedBytes(oLoaded);
    EditionData oBack;
    File oSaved;
    Check(OpenRecord(oSaved, Data(sFirst), (uint32)sFirst.size()));
    Check(oBack.Load(oSaved));
    oSaved.Close();
    Check(oBack.GetEntryCount() == oLoaded.GetEntryCount());
    Check(SavedBytes(oBack) == sFirst);
    return 0;
}
