// The edition-section targets' common steps: a section read from bytes
// whose cursor must end at the section's end, and a record saved as a
// section.
#pragma once

#include "FuzzSupport.h"

#include "EngineCore/LowLevel/Core/File.h"

#include <cstdint>
#include <string>

namespace QelFuzz
{

// Reads the section at the start of the bytes into o, as its owner does (no
// body read from an empty section), and checks the cursor ends at the
// section's end, cut to the data. False when the bytes cannot be opened.
template <typename T>
bool ReadEditionSection(const uint8_t* pData, uint32 iSize, T& o)
{
    using Torvane::EngineCore::File;
    File oFile;
    if (!OpenRecord(oFile, pData, iSize)) return false;
    oFile.BeginReadSection();
    if (oFile.GetCurrentSectionSize() != 0) o.Load(oFile);
    oFile.EndReadSection();
    if (iSize >= 4)
    {
        const uint64_t iStored =
            (uint64_t)pData[0] | (uint64_t)pData[1] << 8 | (uint64_t)pData[2] << 16 | (uint64_t)pData[3] << 24;
        Check(oFile.GetCursor() == (iStored + 4 < iSize ? iStored + 4 : iSize));
    }
    oFile.Close();
    return true;
}

// The record saved as a section: its length word and its body.
template <typename T>
std::string SavedEditionSection(const T& o, const std::string& sPath)
{
    using Torvane::EngineCore::File;
    File oFile;
    Check(oFile.OpenForSave(sPath.c_str(), true));
    oFile.BeginWriteSection();
    Check(o.Save(oFile));
    oFile.EndWriteSection();
    const std::string s(reinterpret_cast<const char*>(oFile.GetStream().GetData()), oFile.GetStream().GetSize());
    oFile.Discard();
    return s;
}

} // namespace QelFuzz
