// Test-side record writer and in-memory file reading for the buffer and mesh
// tests: fixtures are built byte by byte here, independently of the engine's
// own writers.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "support/SavedBytes.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace QelTest
{

// Little-endian bytes, appended in order.
class Bytes
{
public:
    Bytes& U8(uint32_t i)
    {
        s += (char)(uint8_t)i;
        return *this;
    }
    Bytes& U16(uint32_t i) { return U8(i).U8(i >> 8); }
    Bytes& U32(uint32_t i) { return U16(i).U16(i >> 16); }
    Bytes& I32(int32_t i) { return U32((uint32_t)i); }
    Bytes& F32(float f)
    {
        uint32_t i;
        memcpy(&i, &f, 4);
        return U32(i);
    }
    Bytes& Raw(const std::string& sBytes)
    {
        s += sBytes;
        return *this;
    }
    Bytes& Text(const char* p)
    {
        // The engine's binary string: a 32-bit length with the terminator.
        const uint32_t n = (uint32_t)strlen(p) + 1;
        U32(n);
        s.append(p, n);
        return *this;
    }
    const std::string& Str() const { return s; }

private:
    std::string s;
};

// Serves one byte string to the next File::OpenForLoad through the cache
// callback, so that a reader sees exactly these bytes.
class MemoryFile
{
public:
    explicit MemoryFile(const std::string& sBytes) : s(sBytes)
    {
        Torvane::EngineCore::File::SetOpenCacheFileCallback(Serve, this);
        bOpen = oFile.OpenForLoad("memory", true);
        Torvane::EngineCore::File::SetOpenCacheFileCallback(nullptr, nullptr);
    }
    bool IsOpen() const { return bOpen; }
    Torvane::EngineCore::File& Get() { return oFile; }
    uint32_t GetCursor() const { return oFile.GetCursor(); }

private:
    static bool Serve(Torvane::EngineCore::String&, Torvane::EngineCore::Buffer& oBuffer, float& fProgress,
                      uint32_t&, uint32_t& iTotalSize, void* pOwner)
    {
        const MemoryFile* p = static_cast<const MemoryFile*>(pOwner);
        if (!p->s.empty() && !oBuffer.AddData((uint32_t)p->s.size(), p->s.data())) return false;
        fProgress = 1.0f;
        iTotalSize = (uint32_t)p->s.size();
        return true;
    }
    std::string s;
    bool bOpen = false;
    Torvane::EngineCore::File oFile;
};

} // namespace QelTest
