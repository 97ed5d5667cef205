// A test-side writer of object records and model files of any version, byte
// by byte, with the fields each version holds; and the loads and saves of
// records through files in a scratch folder.
#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace QelTest
{
namespace Records
{

inline std::string U8(unsigned n)
{
    return std::string(1, (char)n);
}
inline std::string U16(unsigned n)
{
    return std::string{(char)n, (char)(n >> 8)};
}
inline std::string U32(uint32_t n)
{
    std::string s;
    for (int i = 0; i < 4; i++) s += (char)(n >> (8 * i));
    return s;
}
inline std::string F32(float f)
{
    char a[4];
    memcpy(a, &f, 4);
    return std::string(a, 4);
}
inline std::string Str(const std::string& s)
{
    return U32((uint32_t)s.size()) + s;
}
inline std::string Section(const std::string& s)
{
    return U32((uint32_t)s.size()) + s;
}

// One record; every field holds what a new object holds unless a test says
// otherwise. The sections' contents are given without their size words.
struct RecordBytes
{
    unsigned iVersion = 49;
    uint32_t iType = 0;
    uint32_t iID = 0;
    uint32_t iFlags = 0;
    std::string sOldName;
    float fActivation = 100.0f;
    float fClipStart = 100.0f;
    float fClipEnd = 125.0f;
    float fFadeTime = 0.5f;
    uint32_t iOptions = 0x1F0002;
    float aTranslation[3] = {0, 0, 0};
    float aRotation[4] = {0, 0, 0, 1};
    float aScale[3] = {1, 1, 1};
    float aShear[3] = {0, 0, 0};
    std::string sModel;
    std::string sEdition;
    // Controllers in the record's order, then parts in bit order.
    std::vector<std::string> aSections;
    // Type and name of each linked resource.
    std::vector<std::pair<unsigned, std::string>> aLinked;

    std::string Linked() const
    {
        std::string s = U32((uint32_t)aLinked.size());
        for (const auto& o : aLinked) s += U8(o.first) + Str(o.second);
        return Section(s);
    }
    std::string Bytes() const
    {
        const unsigned v = iVersion;
        std::string s = U32(iType) + U8(v) + U8(0) + U16(0) + U32(iID) + U32(iFlags);
        if (v <= 16) s += Str(sOldName);
        if (v >= 21) s += F32(fActivation);
        if (v >= 22) s += F32(fClipStart);
        if (v >= 26) s += F32(fClipEnd) + F32(fFadeTime);
        if (v >= 10) s += U32(iOptions);
        for (float f : aTranslation) s += F32(f);
        for (float f : aRotation) s += F32(f);
        for (float f : aScale) s += F32(f);
        if (v >= 35)
            for (float f : aShear) s += F32(f);
        s += Str(sModel) + Section(sEdition);
        for (const std::string& o : aSections) s += Section(o);
        if (v >= 44) s += Linked();
        return s;
    }
};

// A model file: the referenced-resource section from version 6 and the old
// fields of the first versions, around a default object record.
inline std::string ModelFile(const std::string& sMagic, unsigned iVersion, uint32_t iValue, const std::string& sRecord,
                             const std::string& sReferences = U32(0))
{
    std::string s = Str(sMagic) + U32(0) + U8(iVersion) + U8(0) + U16(0);
    if (iVersion <= 5) s += U32(0xDEADBEEF);
    if (iVersion >= 6) s += Section(sReferences);
    s += U32(iValue);
    if (iVersion <= 3) s += Str("old");
    if (iVersion <= 4) s += F32(1) + F32(2) + F32(3) + F32(4);
    return s + Section(sRecord);
}

// Loads and saves records through files of a scratch folder.
class RecordFiles
{
public:
    // Loads the bytes into the object; iLeft receives how many bytes
    // remained after the record.
    bool Load(Torvane::EngineCore::Object& o, const std::string& sBytes, uint32_t* pLeft = nullptr)
    {
        oTree.Write("in", sBytes);
        Torvane::EngineCore::File oFile;
        EXPECT_TRUE(oFile.OpenForLoad(oTree.Path("in").c_str(), true));
        const bool b = o.Load(oFile);
        if (pLeft) *pLeft = oFile.GetSize() - oFile.GetCursor();
        oFile.Close();
        return b;
    }
    // The bytes Object::Save writes.
    std::string Save(Torvane::EngineCore::Object& o, bool* pSaved = nullptr)
    {
        Torvane::EngineCore::File oFile;
        EXPECT_TRUE(oFile.OpenForSave(oTree.Path("out").c_str(), true));
        const bool b = o.Save(oFile);
        if (pSaved) *pSaved = b;
        const Torvane::EngineCore::Buffer& r = oFile.GetStream();
        const std::string s(reinterpret_cast<const char*>(r.GetData()), r.GetSize());
        oFile.Discard();
        return s;
    }

    TempTree oTree;
};

} // namespace Records
} // namespace QelTest
