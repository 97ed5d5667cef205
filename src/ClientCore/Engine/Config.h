//------------------------------------------------------------------------------
// The configuration file QelClient.cfg in memory: up to 64 key=value entries
// in file order.
//
// Lines are read up to the last line feed: a last line without one is not
// read. Lines starting with '[' or without '=' are skipped; key and value are
// trimmed of blanks, tabs and line feeds (carriage returns stay). A key may
// appear twice; lookups find the first. Saving replaces the file in one safe
// step, so an interrupted save leaves the previous file whole.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::int32;
using EngineCore::String;
using EngineCore::uint32;

class Config
{
public:
    static const uint32 kMaxEntries = 64;

    // Uses the default file when the name is empty; loads it when asked.
    Config(bool bLoad, const String& sFileName);

    // The kernel's work path + "QelClient.cfg"; empty without a work path.
    static String GetDefaultConfigFile();

    // Reads the file into the entries; the entry count afterwards (unchanged
    // when the file cannot be read, 0 for an empty name).
    int32 Load(const String& sFileName);
    // Replaces the entries by those of the text; the entry count.
    int32 Parse(const char* pData, uint32 iSize);
    // Writes the entries as "key=value" lines; the entry count. An empty
    // file name writes nothing.
    int32 Save();

    const String& GetFileName() const { return sFileName; }
    int32 GetEntryCount() const { return iEntryCount; }
    const String& GetKeyAt(uint32 i) const { return aEntries[i].sKey; }
    const String& GetValueAt(uint32 i) const { return aEntries[i].sValue; }

    // False, with the output untouched, when no entry has the key. Numbers
    // read as atoi does, saturated to the 32-bit range.
    bool GetIntValue(const char* pKey, int32& iValue) const;
    bool GetStringValue(const char* pKey, String& sValue) const;
    // Replace the first entry with the key, or append one; false when all
    // 64 entries are in use.
    bool SetStringValue(const char* pKey, const String& sValue);
    bool SetIntValue(const char* pKey, int32 iValue);

    // atoi's reading of a text: blanks skipped, sign, digits, the rest
    // ignored, no digits giving 0; values beyond 32 bits saturate.
    static int32 ParseInt(const char* pText);

private:
    struct Entry
    {
        String sKey;
        String sValue;
    };

    // Index of the first entry with the key, or -1.
    int32 Find(const char* pKey) const;
    void AddLine(const char* pLine, uint32 iLength);

    String sFileName;
    int32 iEntryCount;
    Entry aEntries[kMaxEntries];
};

} // namespace ClientCore
} // namespace Torvane
