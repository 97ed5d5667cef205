//------------------------------------------------------------------------------
// A game's edition section in the game file.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/GameEditionData.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

bool GameEditionData::Load(File& oFile)
{
    uint8 iVersion = 0;
    uint8 iCount = 0;
    oFile >> iVersion >> iCount;
    for (uint32 i = 0; i < iCount; i++)
    {
        // Each command is a 32-bit length and its bytes, which must all be
        // there.
        const uint32 iLeft = oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
        uint32 iLength = 0;
        if (iLeft >= 4) oFile >> iLength;
        if (iLeft < 4 || iLength > iLeft - 4)
        {
            Log::WarningF(Log::kCategoryLoadSave, "Game edition data cut short: %u of %u commands", i,
                          (unsigned)iCount);
            return false;
        }
        String sCommand;
        if (iLength)
        {
            Array<char> aBytes;
            if (!aBytes.Reserve(iLength) || aBytes.AddEmpty(iLength, false) < 0) return false;
            oFile.ReadBuffer(aBytes.GetItems(), 1, iLength);
            sCommand.AddData(iLength, aBytes.GetItems());
        }
        aCommands.Add(sCommand);
    }
    return true;
}

bool GameEditionData::Save(File& oFile) const
{
    oFile << kVersion << (uint8)aCommands.GetCount();
    // Only as many commands as the count byte announces.
    const uint32 n = aCommands.GetCount() & 0xFF;
    for (uint32 i = 0; i < n; i++) oFile << aCommands[i];
    return true;
}

} // namespace EngineCore
} // namespace Torvane
