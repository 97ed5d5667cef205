//------------------------------------------------------------------------------
// System information for the client layer.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/SystemInfo.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Crc32;
using EngineCore::Kernel;
using EngineCore::Memory;

char* SystemInfo::pAppKey = nullptr;

namespace
{
// A file exists for the engine when it can be opened for reading.
bool FileExists(const String& oPath)
{
    if (oPath.IsEmpty()) return false;
    FILE* pFile = fopen(oPath.GetBuffer(), "r");
    if (!pFile) return false;
    fclose(pFile);
    return true;
}
} // namespace

String SystemInfo::GetEngineDirectory()
{
    const String& oWorkPath = Kernel::GetInstance()->GetWorkPath();
    // The name is appended without a separator, so the work path has to end in a slash for the
    // file to be found.
    if (FileExists(oWorkPath + "QelClient.cfg")) return oWorkPath;
    const char* pHome = getenv("HOME");
    // Without HOME the result is "/". This fallback is returned without checking that it holds the
    // configuration file.
    String oDirectory(pHome ? pHome : "");
    oDirectory += '/';
    return oDirectory;
}

String SystemInfo::GetWorkDirectory()
{
    return Kernel::GetInstance()->GetWorkPath();
}

String SystemInfo::ComputeKeyFileName(const String& oText)
{
    const uint32 n = oText.GetCharCount();
    const char* pText = oText.GetBuffer();
    // Both stay 0 for an empty text, and the second stays 0 for a single character, so the name
    // keeps its fixed length.
    uint32 iCrc1 = 0, iCrc2 = 0;
    if (n == 1)
    {
        iCrc1 = Crc32::Compute(1, pText);
    }
    else if (n >= 2)
    {
        iCrc1 = Crc32::Compute(n / 2, pText);
        // The second half takes the odd character: "abcde" is hashed as "ab" and "cde".
        iCrc2 = Crc32::Compute(n - n / 2, pText + n / 2);
    }
    // Two times eight hex digits, the closing "1" and the terminator make 18.
    char aName[18];
    snprintf(aName, sizeof(aName), "%.8x%.8x1", iCrc1, iCrc2);
    return String(aName);
}

void SystemInfo::SetAppKey(const char* pKey)
{
    if (pAppKey) Memory::FreeArray(pAppKey);
    pAppKey = nullptr;
    // A null or empty key therefore just clears the stored one.
    if (!pKey || !pKey[0]) return;
    // The extra byte lets the copy below include the terminator.
    const uint32 iSize = (uint32)strlen(pKey) + 1;
    if (QEL_ALLOC_ARRAY(pAppKey, iSize, false, 0)) memcpy(pAppKey, pKey, iSize);
}

} // namespace ClientCore
} // namespace Torvane
