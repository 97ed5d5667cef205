//------------------------------------------------------------------------------
// The configuration file: reading, lookups and the safe save.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/Config.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Buffer;
using EngineCore::FileUtils;
using EngineCore::Kernel;
using EngineCore::Log;

namespace
{
// Holds settings as an ordered table of text pairs and moves them between memory and a file. Load
// reads the file and passes it to Parse, which cuts it into lines; AddLine splits each one and
// trims both halves. The getters and setters go through Find, so they agree on which entry a key
// means. Only the first iEntryCount slots count as filled, and changes stay in memory until Save
// is called.
bool IsTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// Works on a length, not a terminator, so it can take a slice of a larger text. Blanks inside
// stay: " a b " becomes "a b", and a slice of nothing but blanks becomes empty.
String Trimmed(const char* p, uint32 n)
{
    while (n && IsTrimmed(p[0]))
    {
        p++;
        n--;
    }
    while (n && IsTrimmed(p[n - 1])) n--;
    String s;
    s.AddData(n, p);
    return s;
}
} // namespace

Config::Config(bool bLoad, const String& sName) : iEntryCount(0)
{
    // The name is kept even when nothing is loaded, since Save writes to it later.
    sFileName = sName.IsEmpty() ? GetDefaultConfigFile() : sName;
    if (bLoad) Load(sFileName);
}

String Config::GetDefaultConfigFile()
{
    const String& sWorkPath = Kernel::GetInstance()->GetWorkPath();
    if (sWorkPath.IsEmpty()) return String();
    return sWorkPath + "QelClient.cfg";
}

int32 Config::Load(const String& sName)
{
    if (sName.IsEmpty()) return 0;
    Buffer oBuffer;
    if (!FileUtils::LoadFileBuffer(FileUtils::kPoolEngine, sName, oBuffer)) return iEntryCount;
    return Parse(reinterpret_cast<const char*>(oBuffer.GetData()), oBuffer.GetSize());
}

int32 Config::Parse(const char* pData, uint32 n)
{
    // The old entries go before the null test, so null data leaves an empty table.
    for (uint32 i = 0; i < kMaxEntries; i++)
    {
        aEntries[i].sKey.Empty();
        aEntries[i].sValue.Empty();
    }
    iEntryCount = 0;
    if (!pData) return 0;

    // A line feed ends a line that holds something; on an empty line it is
    // the line's first byte instead (trimming drops it again). Bytes after
    // the last line feed are not read.
    uint32 iStart = 0;
    for (uint32 i = 0; i < n; i++)
    {
        // For "a=1\n\nb=2\n" the feed at 3 ends the first line. The one at 4 equals iStart and is
        // passed over, so the next line is "\nb=2", four bytes long, and its key is trimmed to
        // "b".
        if (pData[i] != '\n' || i == iStart) continue;
        AddLine(pData + iStart, i - iStart);
        iStart = i + 1;
    }
    return iEntryCount;
}

void Config::AddLine(const char* pLine, uint32 iLength)
{
    if (iLength == 0 || pLine[0] == '[') return;
    // The line is not terminated, so the search is bounded by its length. The first '=' splits it:
    // "a=b=c" gives key "a" and value "b=c".
    const char* pEqual = static_cast<const char*>(memchr(pLine, '=', iLength));
    if (!pEqual || iEntryCount >= (int32)kMaxEntries) return;
    const uint32 iKeyLength = (uint32)(pEqual - pLine);
    aEntries[iEntryCount].sKey = Trimmed(pLine, iKeyLength);
    // What remains after the key and the '=': "ab = 5" has length 6 and key length 3, leaving the
    // 2 bytes " 5".
    aEntries[iEntryCount].sValue = Trimmed(pEqual + 1, iLength - iKeyLength - 1);
    iEntryCount++;
}

int32 Config::Save()
{
    // Parse keeps no skipped lines, so section headers of a loaded file are not written back.
    if (sFileName.IsEmpty()) return 0;
    Buffer oText;
    for (int32 i = 0; i < iEntryCount; i++)
    {
        const String& sKey = aEntries[i].sKey;
        const String& sValue = aEntries[i].sValue;
        oText.AddData(sKey.GetCharCount(), sKey.GetBuffer());
        oText.AddData(1, "=");
        oText.AddData(sValue.GetCharCount(), sValue.GetBuffer());
        oText.AddData(1, "\n");
    }
    if (!FileUtils::SaveFileBuffer(FileUtils::kPoolEngine, sFileName, oText))
        Log::WarningF(Log::kCategoryNone, "Could not write file '%s'", sFileName.GetBuffer());
    // The count is returned after a failed write as well; the warning in the log is the only sign
    // of it.
    return iEntryCount;
}

int32 Config::Find(const char* pKey) const
{
    if (!pKey) return -1;
    const String sKey(pKey);
    for (int32 i = 0; i < iEntryCount; i++)
    {
        if (aEntries[i].sKey == sKey) return i;
    }
    return -1;
}

int32 Config::ParseInt(const char* pText)
{
    if (!pText) return 0;
    // Read in 64 bits so that the overflow can be seen: "3000000000" comes back as 2147483647.
    const long long iValue = strtoll(pText, nullptr, 10);
    if (iValue > INT_MAX) return INT_MAX;
    if (iValue < INT_MIN) return INT_MIN;
    return (int32)iValue;
}

bool Config::GetIntValue(const char* pKey, int32& iValue) const
{
    const int32 i = Find(pKey);
    if (i < 0) return false;
    // An entry that holds no digits still counts as found and gives 0.
    iValue = ParseInt(aEntries[i].sValue.GetBuffer());
    return true;
}

bool Config::GetStringValue(const char* pKey, String& sValue) const
{
    const int32 i = Find(pKey);
    if (i < 0) return false;
    sValue = aEntries[i].sValue;
    return true;
}

bool Config::SetStringValue(const char* pKey, const String& sValue)
{
    const int32 i = Find(pKey);
    // An existing key is replaced even when the table is full; the limit applies to new keys only.
    if (i >= 0)
    {
        aEntries[i].sValue = sValue;
        return true;
    }
    // Find answers -1 for a null key as well, so the null test here keeps it from being appended.
    if (!pKey || iEntryCount >= (int32)kMaxEntries) return false;
    aEntries[iEntryCount].sKey = pKey;
    aEntries[iEntryCount].sValue = sValue;
    iEntryCount++;
    return true;
}

bool Config::SetIntValue(const char* pKey, int32 iValue)
{
    return SetStringValue(pKey, String(iValue));
}

} // namespace ClientCore
} // namespace Torvane
