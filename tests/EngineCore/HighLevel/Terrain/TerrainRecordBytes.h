// Test-side writer of the terrain's records, independent of the engine's own
// writers, and the reading of a record from memory.
#pragma once

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferTestSupport.h"
#include "support/SavedBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace QelTest
{

// Little-endian values appended in order, in the engine's binary forms:
// strings as a 32-bit length without terminator, colours as their 32-bit
// RGBA word.
class TerrainBytes
{
public:
    TerrainBytes& U8(uint32_t i)
    {
        s += (char)(uint8_t)i;
        return *this;
    }
    TerrainBytes& U16(uint32_t i) { return U8(i).U8(i >> 8); }
    TerrainBytes& U32(uint32_t i) { return U16(i).U16(i >> 16); }
    TerrainBytes& F32(float f)
    {
        uint32_t i;
        memcpy(&i, &f, 4);
        return U32(i);
    }
    TerrainBytes& Floats(const std::vector<float>& a)
    {
        for (float f : a) F32(f);
        return *this;
    }
    TerrainBytes& Raw(const std::string& sBytes)
    {
        s += sBytes;
        return *this;
    }
    TerrainBytes& Name(const std::string& sName) { return U32((uint32_t)sName.size()).Raw(sName); }
    TerrainBytes& Color(uint32_t iRGBA) { return U32(iRGBA); }
    const std::string& Str() const { return s; }

private:
    std::string s;
};

// Loads the record followed by a marker; true when the load answered true.
// The reader must stop right before the marker.
template <typename T>
bool LoadWholeRecord(T& o, const std::string& sRecord, uint8_t iVersion)
{
    MemoryFile oIn(sRecord + "tail");
    const bool bLoaded = oIn.IsOpen() && o.Load(oIn.Get(), iVersion);
    EXPECT_EQ(sRecord.size(), oIn.GetCursor()) << "version " << (int)iVersion;
    return bLoaded;
}

} // namespace QelTest
