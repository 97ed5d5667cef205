// Reads arbitrary bytes as a player environment (".qvs") file, and, so that
// the content reader is reached past the zlib stream, as the uncompressed
// content of a binary file made around them.
//
// Checks: a file that reads back writes again to content that reads back to
// the same names, types and values.
#include "ClientCore/Engine/GameManager.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <vector>

using QelFuzz::Check;
using Torvane::ClientCore::GameManager;
using namespace Torvane::EngineCore;

namespace
{

bool Same(const GameManager::VariableTable& a, const GameManager::VariableTable& b)
{
    if (a.GetCount() != b.GetCount()) return false;
    for (uint32 i = 0; i < a.GetCount(); i++)
    {
        const AIVariable& x = a.GetAt(i);
        const AIVariable* y = b.Get(a.GetKeyAt(i));
        if (!y || x.GetType() != y->GetType()) return false;
        const float fx = x.GetNumberValue(), fy = y->GetNumberValue();
        if (memcmp(&fx, &fy, 4) != 0) return false;
        if (strcmp(x.GetStringValue(), y->GetStringValue()) != 0) return false;
        if (x.GetBooleanValue() != y->GetBooleanValue()) return false;
    }
    return true;
}

// Writes the table as a file and reads it back.
void CheckRoundTrip(const GameManager::VariableTable& oTable)
{
    Buffer oContent;
    Check(GameManager::BuildPlayerEnvironmentContent(oTable, oContent));
    std::vector<uint8_t> aFile(oContent.GetSize() + oContent.GetSize() / 1000 + 64 + 5);
    uint32 iPacked = (uint32)aFile.size() - 5;
    Check(Compressor::CompressZLIB(oContent.GetData(), oContent.GetSize(), aFile.data() + 5, iPacked));
    aFile[0] = GameManager::kFormBinary;
    const uint32 n = oContent.GetSize();
    memcpy(&aFile[1], &n, 4);
    GameManager::VariableTable oAgain;
    Check(GameManager::ReadPlayerEnvironmentFile(aFile.data(), iPacked + 5, oAgain));
    Check(Same(oTable, oAgain));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    GameManager::VariableTable oTable;
    if (GameManager::ReadPlayerEnvironmentFile(pData, (uint32)iSize, oTable)) CheckRoundTrip(oTable);

    // The bytes as the content of a binary file.
    std::vector<uint8_t> aFile(iSize + iSize / 1000 + 64 + 5);
    uint32 iPacked = (uint32)aFile.size() - 5;
    if (!Compressor::CompressZLIB(pData, (uint32)iSize, aFile.data() + 5, iPacked)) return 0;
    aFile[0] = GameManager::kFormBinary;
    const uint32 n = (uint32)iSize;
    memcpy(&aFile[1], &n, 4);
    GameManager::VariableTable oContent;
    if (GameManager::ReadPlayerEnvironmentFile(aFile.data(), iPacked + 5, oContent)) CheckRoundTrip(oContent);
    return 0;
}
